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

// Writes "<tag> <file> line <line>: " and the message to the standard
// error, after the standard output's pending lines.
void write_prefixed(const char *tag, const char *file, int line, const char *format, va_list args) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s %s line %d: ", tag, file, line);
    std::vfprintf(stderr, format, args);
}

}  // namespace

void fail_at(const char *file, int line, int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_prefixed("-E-", file, line, format, args);
    va_end(args);
    finish(status);
}

void warn_at(const char *file, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_prefixed("-W-", file, line, format, args);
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
