// ENVI header brace lists read in parts: a list whose values run past one
// part or one line of a header read with a fixed line buffer
// (header_lines.h) is joined again, value by value, with memory bounded by
// one value.
#ifndef RAVEL_HEADER_PART_H
#define RAVEL_HEADER_PART_H

#include <functional>

#include "header_lines.h"

namespace ravel {

// Reads a brace list whose text begins with first, the text after the
// list's "{" in a part already read (first_whole: that part ended its
// line).  Every comma-separated value up to the closing "}" goes to
// on_value, trimmed of white space; blank values (around a trailing comma,
// between two adjacent commas, in an empty list) are skipped.  The list may
// go on over further parts and lines of lines (in the parts of their mode); after the closing "}"
// the rest of its line is read and dropped.  The end of the header inside the list ends the process
// (status 1) with the message of the toolkit's stream readers: the header ended before its metadata
// did.  A value longer than 1023 characters keeps its first 1023 (no number is that long).
void read_brace_list(HeaderLines *lines, const char *first, bool first_whole,
                     const std::function<void(const char *value)> &on_value);

}  // namespace ravel

#endif  // RAVEL_HEADER_PART_H
