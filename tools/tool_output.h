// Where the output of ravel goes.
//
// The standard output carries the tool's own output only: the readers write
// nothing there, their lines go through the sink of each flight line
// (flight_line.h) to the standard error.
#ifndef RAVEL_TOOLS_TOOL_OUTPUT_H
#define RAVEL_TOOLS_TOOL_OUTPUT_H

#include <cstdio>
#include <string>

namespace ravel_cli {

// The data stream of one subcommand, checked once it is done.
class OutputRouting {
  public:
    // The tool's data stream (the standard output).
    FILE *data() const { return stdout; }
    // Flushes the data stream.  False with a message in *error when a write
    // to it failed.
    bool end(std::string *error);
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
