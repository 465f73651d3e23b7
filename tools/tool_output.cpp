// Where the output of ravel goes.
#include "tool_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ravel_cli {
namespace {

std::string reason(int code) { return std::strerror(code != 0 ? code : EIO); }

// A scratch file in the temporary folder, already unlinked; -1 when none
// can be made.
int scratch_file(const char *stem) {
    std::error_code code;
    std::string name = (std::filesystem::temp_directory_path(code) / stem).string() + "-XXXXXX";
    if (code) name = std::string("/tmp/") + stem + "-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

OutputRouting::~OutputRouting() {
    std::string ignored;
    end(&ignored);
}

bool OutputRouting::begin(bool quiet, std::string *error) {
    std::fflush(stdout);
    const int data_fd = dup(STDOUT_FILENO);
    if (data_fd < 0) {
        *error = "cannot duplicate the standard output: " + reason(errno);
        return false;
    }
    data_ = fdopen(data_fd, "w");
    if (data_ == nullptr) {
        close(data_fd);
        *error = "cannot open the standard output: " + reason(errno);
        return false;
    }
    saved_stdout_ = dup(STDOUT_FILENO);
    int target = STDERR_FILENO;
    if (quiet) {
        quiet_scratch_ = scratch_file("ravel-quiet");
        if (quiet_scratch_ >= 0) target = quiet_scratch_;
    }
    if (saved_stdout_ < 0 || dup2(target, STDOUT_FILENO) < 0) {
        *error = "cannot route the standard output: " + reason(errno);
        return false;
    }
    return true;
}

bool OutputRouting::end(std::string *error) {
    bool ok = true;
    std::fflush(stdout);
    if (saved_stdout_ >= 0) {
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        saved_stdout_ = -1;
    }
    if (quiet_scratch_ >= 0) {
        close(quiet_scratch_);
        quiet_scratch_ = -1;
    }
    if (data_ != nullptr) {
        ok = check_stream(data_, "the standard output", error);
        if (std::fclose(data_) != 0 && ok) {
            *error = "cannot write the standard output: " + reason(errno);
            ok = false;
        }
        data_ = nullptr;
    }
    return ok;
}

void OutputRouting::reveal_dropped() {
    std::fflush(stdout);
    if (quiet_scratch_ < 0 || lseek(quiet_scratch_, 0, SEEK_SET) != 0) return;
    std::fflush(stderr);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(quiet_scratch_, buffer, sizeof buffer)) > 0) {
        if (write(STDERR_FILENO, buffer, static_cast<std::size_t>(n)) != n) break;
    }
}

ProgressBar::ProgressBar(bool shown, const char *label, long long total)
    : shown_(shown), label_(label), total_(total) {}

void ProgressBar::update(long long done) {
    if (!shown_ || total_ <= 0) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_, filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (shown_ && last_ >= 0) std::fprintf(stderr, "\r%*s\r", 72, "");
    last_ = -1;
}

bool progress_wanted() { return isatty(STDERR_FILENO) != 0; }

bool put_text(FILE *out, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

bool check_stream(FILE *out, const std::string &name, std::string *error) {
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int code = errno;
    if (flushed && std::ferror(out) == 0) return true;
    // A write that failed earlier leaves the stream's error mark but not
    // its reason.
    *error = "cannot write " + name + (code != 0 ? ": " + reason(code) : "");
    return false;
}

}  // namespace ravel_cli
