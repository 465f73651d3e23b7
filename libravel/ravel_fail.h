// Process-ending failure reports of the readers, and their warnings.
//
// The library does not return failures to the host: a reader that cannot
// go on writes one line and ends the process.  Every such line goes
// through these two functions so that the streams are flushed and the
// status is applied the same way everywhere.
#ifndef RAVEL_FAIL_H
#define RAVEL_FAIL_H

#include <cstdio>

namespace ravel {

// Exit status for a file that cannot be opened (shows as 255).
constexpr int kStatusOpen = -1;
// Exit status for every other failure.
constexpr int kStatusFailure = 1;

// Writes "-E- <file> line <line>: " and the formatted message to the
// standard error, flushes both streams and exits with status.
[[noreturn]] void fail_at(const char *file, int line, int status, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes "-W- <file> line <line>: " and the formatted message to the
// standard error (after flushing the standard output, so that the lines
// keep their order) and goes on.
void warn_at(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the formatted message, without prefix, to stream, flushes both
// streams and exits with status.  For the few failure lines that carry no
// "-E-" prefix.
[[noreturn]] void fail_plain(FILE *stream, int status, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace ravel

// Ends the process with a "-E-" line naming this source file and line.
#define RAVEL_FAIL(status, ...) ::ravel::fail_at(__FILE__, __LINE__, (status), __VA_ARGS__)
// Writes a "-W-" line naming this source file and line, and goes on.
#define RAVEL_WARN(...) ::ravel::warn_at(__FILE__, __LINE__, __VA_ARGS__)

#endif  // RAVEL_FAIL_H
