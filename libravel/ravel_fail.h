// Failures of the readers, and the lines they write on the way.
//
// Inside the library a reader that cannot go on throws a Failure: the exit
// status, the exact line the C interface writes for it and the source file
// and line that raised it.  The stack unwinds, so everything held on that
// path (records, streams, scratch arrays, transforms) is released by its
// owner.  The exported C functions catch it, write the line and end the
// process with the status (reader_state.h, c_shell); C++ callers of the
// core get it back as a value (ravel_core.h).
//
// Progress, detail and warning lines go to the sink of the reader state in
// force on this thread (reader_state.h): the C interface's sink writes them
// to the standard output and standard error as the readers always have.
#ifndef RAVEL_FAIL_H
#define RAVEL_FAIL_H

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>

namespace ravel {

// Exit status for a file that cannot be opened (shows as 255).
constexpr int kStatusOpen = -1;
// Exit status for every other failure.
constexpr int kStatusFailure = 1;

// The stream a failure line belongs on.
enum class Stream { kStandardOutput, kStandardError };

// One failure of a reader.
class Failure : public std::exception {
  public:
    // line: the whole text the C interface writes ("-E- <file> line <n>:
    // <message>", usually ending in a newline); message: the text after
    // the prefix, without the final newline; file/source_line: the source
    // position that raised it (nullptr and 0 for the lines without prefix).
    Failure(int status, Stream stream, std::string line, std::string message, const char *file,
            int source_line);

    int status() const noexcept { return status_; }
    Stream stream() const noexcept { return stream_; }
    const std::string &line() const noexcept { return line_; }
    const std::string &message() const noexcept { return message_; }
    const char *file() const noexcept { return file_; }
    int source_line() const noexcept { return source_line_; }
    const char *what() const noexcept override { return line_.c_str(); }

  private:
    int status_;
    Stream stream_;
    std::string line_;
    std::string message_;
    const char *file_;
    int source_line_;
};

// Throws the Failure of a "-E- <file> line <line>: " line with the
// formatted message, destined for the standard error.
[[noreturn]] void fail_at(const char *file, int line, int status, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Throws the Failure of a line without prefix, destined for stream
// (stdout or stderr).  For the few failure lines that carry no "-E-".
[[noreturn]] void fail_plain(FILE *stream, int status, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes "-W- <file> line <line>: " and the formatted message to the
// current sink's warnings, and goes on.
void warn_at(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the formatted progress line ("Opening AVIRIS image file ...") to
// the current sink.
void progress(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes the formatted detail line (the readers' trace of what they parsed,
// such as "2)getinbasename=..." or one line per list value) to the current
// sink, which may drop it.
void detail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The failure of an allocation that threw std::bad_alloc.
Failure out_of_memory_failure();

// The text of printf-style arguments.
std::string format_text(const char *format, va_list args);

}  // namespace ravel

// Throws the failure of a "-E-" line naming this source file and line.
#define RAVEL_FAIL(status, ...) ::ravel::fail_at(__FILE__, __LINE__, (status), __VA_ARGS__)
// Writes a "-W-" line naming this source file and line, and goes on.
#define RAVEL_WARN(...) ::ravel::warn_at(__FILE__, __LINE__, __VA_ARGS__)

#endif  // RAVEL_FAIL_H
