// Where the output of ravel goes.
//
// The library writes its progress lines ("Opening AVIRIS image file ...")
// to the standard output, and hosts rely on them.  The tool keeps its own
// standard output for data: it writes through a duplicate of the original
// standard output and, while a subcommand runs, points file descriptor 1
// at the standard error (or, with --quiet, at a scratch file that is shown
// on the standard error only when the library ends the process).
#ifndef RAVEL_TOOLS_TOOL_OUTPUT_H
#define RAVEL_TOOLS_TOOL_OUTPUT_H

#include <cstdio>
#include <string>

namespace ravel_cli {

class OutputRouting {
  public:
    OutputRouting() = default;
    ~OutputRouting();
    OutputRouting(const OutputRouting &) = delete;
    OutputRouting &operator=(const OutputRouting &) = delete;

    // Duplicates the standard output as the data stream and routes file
    // descriptor 1 to the standard error, or drops what goes there when
    // quiet.  False with a message in *error when a descriptor cannot be
    // made.
    bool begin(bool quiet, std::string *error);
    // The tool's data stream (the original standard output).
    FILE *data() const { return data_; }
    // Flushes the data stream and puts file descriptor 1 back.  False with
    // a message in *error when a write to the data stream failed.
    bool end(std::string *error);

  private:
    FILE *data_ = nullptr;
    int saved_stdout_ = -1;
};

// Collects what is written to the standard error while it is active (the
// library's warning lines during an open), and passes it on to the
// standard error when it ends, or when the process ends before that (a
// library failure).
class StderrTap {
  public:
    StderrTap() = default;
    ~StderrTap() { end(); }
    StderrTap(const StderrTap &) = delete;
    StderrTap &operator=(const StderrTap &) = delete;

    // Points file descriptor 2 at a scratch file; does nothing (and so
    // collects nothing) when no scratch file can be made.
    void begin();
    // Puts file descriptor 2 back, writes what was collected to it and
    // returns it.
    std::string end();
};

// A progress bar on the standard error, "label [#####     ]  42%", drawn
// only when shown (the standard error is a terminal).
class ProgressBar {
  public:
    ProgressBar(bool shown, const char *label, long long total);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;
    void update(long long done);
    // Clears the bar.
    void finish();

  private:
    bool shown_;
    const char *label_;
    long long total_;
    int last_ = -1;
};

// True when the standard error is a terminal (where progress bars go).
bool progress_wanted();

// Writes the whole of text to out; false when the stream has failed.
bool put_text(FILE *out, const std::string &text);

// Flushes out; false with "cannot write NAME: reason" in *error when any
// write to it failed.
bool check_stream(FILE *out, const std::string &name, std::string *error);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_TOOL_OUTPUT_H
