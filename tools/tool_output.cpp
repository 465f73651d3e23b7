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

// Checks that output reached its stream and draws a progress bar on the standard error. Failed
// writes are reported late: put_text returns only success or failure, and check_stream, which
// OutputRouting::end calls, builds the message.
std::string reason(int code) { return std::strerror(code != 0 ? code : EIO); }

}  // namespace

bool OutputRouting::end(std::string *error) {
    return check_stream(stdout, "the standard output", error);
}

ProgressBar::ProgressBar(bool shown, const char *label, long long total)
    : shown_(shown), label_(label), total_(total) {}

void ProgressBar::update(long long done) {
    if (!shown_ || total_ <= 0) return;
    const int percent = static_cast<int>(100 * done / total_);
    // Redraws only when the whole percent changes; last_ starts at -1 so that 0% is drawn too.
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    // 42% gives 16 marks and 24 blanks.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_, filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    // Resetting last_ makes the destructor's call harmless after an explicit finish.
    if (shown_ && last_ >= 0) std::fprintf(stderr, "\r%*s\r", 72, "");
    last_ = -1;
}

bool progress_wanted() { return isatty(STDERR_FILENO) != 0; }

bool put_text(FILE *out, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

bool check_stream(FILE *out, const std::string &name, std::string *error) {
    // Cleared first so that an old errno is not reported as this flush's reason.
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
