// ENVI header text read line by line: the one line reader of every header
// parse.
//
// Headers are read in one of two ways.  Whole lines, however long, from
// header text held in memory (the AVIRIS-NG and tool parse).  Or, as the
// classic AVIRIS and PRISM readers read them, in parts of a fixed buffer
// from a stream: a line longer than the buffer arrives in several parts,
// and when a reader asks for the next line the unread parts of the current
// one are passed over, so that the tail of an over-long line is never taken
// for a line of its own.  A list reader asks for the next part instead, and
// so reads a list that tools write on one long line ("wavelength = {
// 365.9298 , 375.5940 , ... }") to its end.  Reading never fails: the end
// of the header is a result, for each reader to judge.
#ifndef RAVEL_HEADER_LINES_H
#define RAVEL_HEADER_LINES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ravel {

// How the parts of a stream's lines are cut.
enum class LineCut {
    // A part ends its line when its text ends in the line end, or the file
    // ends after it (the AVIRIS header and its lists).
    kEndsAtLineEnd,
    // A part ends its line also when its text is shorter than the buffer
    // allows (the PRISM header).
    kEndsWhenShort,
};

// The line buffer of a stream's parts: each part holds at most size - 1
// characters, read as the C library's fgets reads them.
struct HeaderLineMode {
    LineCut cut;
    int size;
};

// The classic readers' line buffers: AVIRIS lines are read 499 characters
// a part, PRISM lines 4289.
constexpr HeaderLineMode kAvirisHeaderLines = {LineCut::kEndsAtLineEnd, 500};
constexpr HeaderLineMode kPrismHeaderLines = {LineCut::kEndsWhenShort, 4290};

class HeaderLines {
  public:
    // The lines of fp in parts cut by mode (a size below 2 reads as 2).  fp
    // stays the caller's.
    HeaderLines(FILE *fp, HeaderLineMode mode);

    // The lines of text, whole: split at "\n" (a "\r" before it stays part
    // of the line).  A last line without "\n" counts; the empty rest after
    // a last "\n" does not.  text must outlive the reader.
    explicit HeaderLines(const std::string &text);

    HeaderLines(const HeaderLines &) = delete;
    HeaderLines &operator=(const HeaderLines &) = delete;

    // Reads the first part of the next line; the unread parts of the
    // current line are read and passed over first.  False at the end of the
    // header.
    bool next_line();

    // Reads the next part as it comes: the rest of the current line, or the
    // first part of the next line when the current one has ended.  False at
    // the end of the header.
    bool next_part();

    // Reads and drops the rest of the current line character by character,
    // up to and including its line end (or the end of the file).
    void drop_rest();

    // The current part as NUL-terminated text, which the caller may change
    // in place (trim it, for instance) until the next read.
    char *part() { return buffer_.data(); }

    // The current part's bytes, all of them (a line of header text may hold
    // a NUL byte).
    std::string text() const { return std::string(buffer_.data(), length_); }

    // True when the current part ends its line.
    bool whole() const { return whole_; }

    // Number (from 1) of the line the current part belongs to.
    int line_number() const { return line_; }

    // The stream, for a reader that reads on from the start of a line with
    // functions of its own.  Null for header text.
    FILE *stream() const { return fp_; }

  private:
    bool read_stream_part();
    bool read_text_line();

    FILE *fp_ = nullptr;
    const std::string *text_ = nullptr;
    std::size_t text_start_ = 0;
    HeaderLineMode mode_ = kAvirisHeaderLines;
    std::vector<char> buffer_;
    std::size_t length_ = 0;
    bool whole_ = true;
    int line_ = 0;
};

}  // namespace ravel

#endif  // RAVEL_HEADER_LINES_H
