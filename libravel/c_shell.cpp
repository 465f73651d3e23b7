#include "c_shell.h"

#include <cstdio>
#include <cstdlib>

namespace ravel {

void end_process(const Failure &failure) {
    const std::string &line = failure.line();
    // A "-E-" line follows the standard output's pending lines; the lines
    // without prefix are written as they come, as they always were.
    if (failure.file() != nullptr) std::fflush(stdout);
    FILE *stream = failure.stream() == Stream::kStandardOutput ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(failure.status());
}

}  // namespace ravel
