// Where the output of ravel goes.
//
// The tool keeps its own standard output for data: it writes through a
// duplicate of the original standard output and, while a subcommand runs,
// points file descriptor 1 at the standard error (or, with --quiet, at a
// scratch file that is shown on the standard error only when the library
// fails), so that nothing else written to the standard output inside the
// process reaches the data.  The library's own lines go through the sink
// of each flight line (flight_line.h).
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
    // Writes what the scratch file of --quiet collected to the standard
    // error (when a failure of the library ends the subcommand).
    void reveal_dropped();
    // Flushes the data stream and puts file descriptor 1 back.  False with
    // a message in *error when a write to the data stream failed.
    bool end(std::string *error);

  private:
    FILE *data_ = nullptr;
    int saved_stdout_ = -1;
    int quiet_scratch_ = -1;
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
