// Files that appear whole or not at all, and the signals that stop an
// export.
#include "staged_files.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ravel_cli {
namespace {

// The handler stores into this and ordinary code reads it, hence volatile and sig_atomic_t.
volatile std::sig_atomic_t stop_received = 0;

extern "C" void note_stop(int signal_number) { stop_received = signal_number; }

// One saved set serves the whole process, so StopSignals objects must not overlap: a second would
// save note_stop as the earlier handler.
struct sigaction previous_int {};
struct sigaction previous_term {};
struct sigaction previous_xfsz {};

}  // namespace

StagedFiles::~StagedFiles() { discard(); }

std::string StagedFiles::stage(const std::string &final_path) {
    const std::filesystem::path path(final_path);
    // With pid 42, "out/a.nc" becomes "out/.a.nc.partial-42"; sharing the folder lets rename
    // replace the final file in one step.
    const std::string staged = (path.parent_path() / ("." + path.filename().string() + ".partial-" +
                                                      std::to_string(getpid())))
                                   .string();
    entries_.push_back({staged, final_path});
    return staged;
}

bool StagedFiles::commit(std::string *error) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (std::rename(entries_[i].staged.c_str(), entries_[i].final_path.c_str()) != 0) {
            *error = "cannot rename " + entries_[i].staged + " to " + entries_[i].final_path +
                     ": " + std::strerror(errno);
            // Entries before i already carry their final names; if i is 2, those two stay in place
            // and discard unlinks the rest.
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i));
            discard();
            return false;
        }
    }
    entries_.clear();
    return true;
}

void StagedFiles::discard() {
    // The unlink result is ignored, so a staged name whose file was never created does no harm.
    for (const Entry &entry : entries_) unlink(entry.staged.c_str());
    entries_.clear();
}

StopSignals::StopSignals() {
    // Cleared before the handlers go in, so a signal arriving right after installation is not
    // lost.
    stop_received = 0;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
}

int stop_signal() { return static_cast<int>(stop_received); }

}  // namespace ravel_cli
