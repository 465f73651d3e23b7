/*
 * Creates a uniquely named temporary folder and registers one removal routine for both normal exit
 * and two signals. The caller's ScratchFolder is shared through a single pointer, so it must
 * outlive the exit handlers, and its lists must name whatever is to be deleted.
 */
#include "scratch_folder.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench_kit {

namespace {

ScratchFolder *registered = nullptr;

// Restoring the default action and raising the signal again lets the process end by that signal,
// as its parent expects.
void remove_on_signal(int signal_number) {
    remove_scratch_folder();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

}  // namespace

void remove_scratch_folder() {
    // The flag is set before the first deletion, so a second call returns at once.
    if (registered == nullptr || registered->removed || registered->root.empty()) return;
    registered->removed = true;
    for (const std::string &file : registered->files) (void)unlink(file.c_str());
    for (const std::string &folder : registered->folders) (void)rmdir(folder.c_str());
    (void)rmdir(registered->root.c_str());
}

bool make_scratch_folder(const char *program, ScratchFolder *folder) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/ravel-" +
                          program + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable, terminated copy; pattern
    // stays intact for the message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", program, pattern.c_str(),
                     std::strerror(errno));
        return false;
    }
    folder->root = name.data();
    registered = folder;
    std::atexit(remove_scratch_folder);
    (void)std::signal(SIGINT, remove_on_signal);
    (void)std::signal(SIGTERM, remove_on_signal);
    return true;
}

}  // namespace bench_kit
