// Text of ENVI headers: "key = value" lines, values in braces that may go
// on over several lines, comma-separated lists, whole numbers and finite
// floating-point numbers.
//
// The parse knows no key: it hands over every entry, and the readers decide
// what they need and how each value must look.  It reports a problem as text
// instead of ending the process, so that each reader can name its own file
// and its own status.  Not exported from the library.
#ifndef RAVEL_ENVI_HEADER_H
#define RAVEL_ENVI_HEADER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ravel {

// Largest header that is read: real headers of 425-band images take about
// 10 kB, so anything near this size is not a header.
constexpr std::size_t kEnviHeaderMaxBytes = std::size_t{16} * 1024 * 1024;

// One "key = value" entry.
struct EnviEntry {
    // The key in lower case, its runs of white space made single blanks
    // (ENVI keys are not case-sensitive: "Byte Order" is "byte order").
    std::string key;
    // The value with its surrounding white space removed; for a value in
    // braces the text between "{" and "}" (line breaks kept), without them.
    std::string value;
    // True when the value stood in braces.
    bool braced = false;
    // Header line (from 1) on which the entry starts.
    int line = 0;
};

enum class EnviStatus {
    kOk,
    kCannotOpen,  // the file cannot be opened
    kMalformed,   // it can be opened but is not a readable ENVI header
};

class EnviHeader {
  public:
    // Reads the header at path.  The first line must be "ENVI"; on every
    // later line outside a brace, the text before the first "=" is the key
    // and the text after it the value.  A value that starts with "{" goes on
    // to the first "}", over as many lines as it takes; text after that "}"
    // on its line is not read.  Lines without "=" (blank lines, comments)
    // are skipped.  When a key occurs more than once the last entry wins.
    // On failure, *problem says what is wrong (without the file name).
    EnviStatus read(const char *path, std::string *problem);

    // Parses header text as read would parse a file holding it.
    EnviStatus parse(const std::string &text, std::string *problem);

    // The entry of key (lower case, single blanks), or nullptr.
    const EnviEntry *find(const char *key) const;

    const std::vector<EnviEntry> &entries() const { return entries_; }

  private:
    std::vector<EnviEntry> entries_;
    std::map<std::string, std::size_t> index_;  // key -> its entry
};

// A whole number: optional sign and decimal digits, nothing else (white
// space around them aside).  False when text is not one or it does not fit.
bool envi_parse_int(const std::string &text, int64_t *value);

// A finite floating-point number (strtod's form), nothing else around it
// but white space.  False for "nan", "inf", an overflow or other text.
bool envi_parse_double(const std::string &text, double *value);

// The comma-separated items of a list value, each without surrounding white
// space.  A last item left empty by a comma before the "}" is not an item;
// any other empty item makes the list malformed (returns false, and
// *bad_item is that item's index from 0).
bool envi_split_list(const std::string &text, std::vector<std::string> *items,
                     std::size_t *bad_item);

// The number of items envi_split_list finds in text (empty items counted),
// without making them: for a check of the count before the split.
std::size_t envi_count_list_items(const std::string &text);

}  // namespace ravel

#endif  // RAVEL_ENVI_HEADER_H
