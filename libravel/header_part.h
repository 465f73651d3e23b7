// ENVI header text read in parts of a fixed size: brace lists that run past
// one part or one line.
//
// The readers read their headers with fixed line buffers, so a list that
// tools write on one long line ("wavelength = { 365.9298 , 375.5940 , ...
// }") arrives in several parts.  These functions join such a list again,
// value by value, with memory bounded by one value.
#ifndef RAVEL_HEADER_PART_H
#define RAVEL_HEADER_PART_H

#include <cstdio>
#include <functional>

namespace ravel {

// Reads the next part of a header line, at most size - 1 characters, into
// part, as it stands (not trimmed).  Returns true when the part ends its
// line (it holds the line end, or the file ends after it).  At the end of
// the header the process ends (status 1) with the message of the toolkit's
// stream readers: the header ended before its metadata did.
bool read_header_part(FILE *fp, char *part, int size);

// Reads a brace list whose text begins with first, the text after the
// list's "{" in a part already read (first_whole: that part ended its
// line).  Every comma-separated value up to the closing "}" goes to
// on_value, trimmed of white space; blank values (around a trailing comma,
// between two adjacent commas, in an empty list) are skipped.  The list may
// go on over further parts and lines, which are read with parts of
// part_size bytes; after the closing "}" the rest of its line is read and
// dropped.  The end of the header inside the list ends the process as
// read_header_part does.  A value longer than 1023 characters keeps its
// first 1023 (no number is that long).
void read_brace_list(FILE *fp, const char *first, bool first_whole, int part_size,
                     const std::function<void(const char *value)> &on_value);

// Reads and drops the rest of a header line whose first part did not end
// it, up to and including its line end (or the end of the file), so that
// the tail of an over-long line is never taken for a line of its own.
void skip_line_tail(FILE *fp);

}  // namespace ravel

#endif  // RAVEL_HEADER_PART_H
