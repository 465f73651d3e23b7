#include "ravel_fail.h"

#include <cstdarg>
#include <cstdlib>

namespace ravel {

namespace {

[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace

void fail_at(const char *file, int line, int status, const char *format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "-E- %s line %d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    finish(status);
}

void warn_at(const char *file, int line, const char *format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "-W- %s line %d: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void fail_plain(FILE *stream, int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
    finish(status);
}

}  // namespace ravel
