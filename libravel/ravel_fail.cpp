/*
 * Turns printf-style arguments into text and routes it either into a thrown Failure or to the sink
 * of the current reader state. The variadic functions share one path: format_text expands the
 * arguments, then prefixed adds tag, file and line where the caller wants them. Failing calls
 * leave by exception and touch no sink, while warnings, progress and detail return to the caller.
 */
#include "ravel_fail.h"

#include <cstdarg>
#include <utility>
#include <vector>

#include "reader_state.h"

namespace ravel {

// file is kept as a bare pointer, so it must outlive the Failure, as a __FILE__ literal does.
Failure::Failure(int status, Stream stream, std::string line, std::string message, const char *file,
                 int source_line)
    : status_(status),
      stream_(stream),
      line_(std::move(line)),
      message_(std::move(message)),
      file_(file),
      source_line_(source_line) {}

std::string format_text(const char *format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets the copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return std::string();
    // length excludes the closing NUL: 511 characters fit in small, while 512 would be cut and go
    // to a 513-byte vector instead.
    if (static_cast<std::size_t>(length) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(length));
    }
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<std::size_t>(length));
}

namespace {

// The message without the line end that closes it.
std::string without_line_end(const std::string &text) {
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}

std::string prefixed(const char *tag, const char *file, int line, const std::string &message) {
    char prefix[64];
    // Only the number is formatted into the fixed buffer; file is joined as a string, so a long
    // path is not cut.
    std::snprintf(prefix, sizeof prefix, " line %d: ", line);
    return std::string(tag) + " " + file + prefix + message;
}

}  // namespace

void fail_at(const char *file, int line, int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_text(format, args);
    va_end(args);
    std::string text = prefixed("-E-", file, line, message);
    throw Failure(status, Stream::kStandardError, std::move(text), without_line_end(message), file,
                  line);
}

void fail_plain(FILE *stream, int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_text(format, args);
    va_end(args);
    const Stream where = stream == stdout ? Stream::kStandardOutput : Stream::kStandardError;
    // Stripped before the throw because message is moved there, and the order in which arguments
    // are evaluated is not fixed.
    std::string stripped = without_line_end(message);
    throw Failure(status, where, std::move(message), std::move(stripped), nullptr, 0);
}

void warn_at(const char *file, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = format_text(format, args);
    va_end(args);
    current_state().sink().warning(prefixed("-W-", file, line, message));
}

void progress(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    current_state().sink().progress(text);
}

void detail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    current_state().sink().detail(text);
}

Failure out_of_memory_failure() {
    try {
        // Throwing and catching here gives the failure the same prefix and stripped message as one
        // raised by a reader.
        RAVEL_FAIL(kStatusFailure, "unable to allocate memory\n");
    } catch (const Failure &failure) {
        return failure;
    }
}

}  // namespace ravel
