/*
 * Loads an ENVI header into key and value entries and converts single values to numbers and lists.
 * read checks the file, takes in its text under a size limit and passes it to parse, which fills
 * entries_ in the order keys first appear and index_ with each key's position there. Both are
 * cleared at the start of read and parse, so one object can be used again, and a failure status
 * leaves them empty. The free functions keep no state: a caller looks an entry up with find and
 * then converts its value.
 */
#include "envi_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "header_lines.h"

namespace ravel {

namespace {

// A fixed set instead of isspace, so that the result does not depend on the locale.
constexpr char kBlanks[] = " \t\r\n\v\f";

// strchr also finds the terminating NUL of kBlanks, so without the first test a NUL byte would
// count as white space.
bool is_blank(char c) { return c != '\0' && std::strchr(kBlanks, c) != nullptr; }

std::string trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Lower case, runs of white space as single blanks, no blank at either end.
std::string normalised_key(const std::string &text) {
    std::string key;
    bool pending_blank = false;
    for (const char c : text) {
        if (is_blank(c)) {
            // Blanks before the key leave this false, and blanks after it are never followed by a
            // character that writes them out. So " Byte \t Order " becomes "byte order".
            pending_blank = !key.empty();
            continue;
        }
        if (pending_blank) key += ' ';
        pending_blank = false;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

}  // namespace

EnviStatus EnviHeader::read(const char *path, std::string *problem) {
    entries_.clear();
    index_.clear();
    // Opened without waiting (a FIFO would wait for a writer) and read only
    // when it is a regular file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return EnviStatus::kCannotOpen;
    }
    struct stat status {};
    // The test is made on the open descriptor, not on the path, so the file examined is the one
    // that is read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        *problem = "the header is not a regular file";
        return EnviStatus::kMalformed;
    }
    // Closed however the read ends, also when the text cannot be grown.
    std::unique_ptr<FILE, int (*)(FILE *)> stream(fdopen(fd, "rb"), &std::fclose);
    if (stream == nullptr) {
        // A failed fdopen does not take over the descriptor, so it is closed by hand here; after a
        // success fclose closes it with the stream.
        close(fd);
        *problem = "the header cannot be read";
        return EnviStatus::kMalformed;
    }
    FILE *fp = stream.get();
    // At most one byte more than a header may hold is read, so that a huge
    // file, or a device that never ends, is told apart without reading it.
    std::string text;
    char chunk[65536];
    bool failed = false;
    while (text.size() <= kEnviHeaderMaxBytes) {
        // After 256 full chunks the text holds exactly 16777216 bytes, the limit. The loop then
        // runs once more with want = 1, and that one byte shows whether the file is too large.
        const std::size_t want = std::min(sizeof chunk, kEnviHeaderMaxBytes + 1 - text.size());
        const std::size_t got = std::fread(chunk, 1, want, fp);
        text.append(chunk, got);
        if (got < want) {
            // A short count means either the end of the file or an error. ferror has to be asked
            // while the stream is still open, before the reset below.
            failed = std::ferror(fp) != 0;
            break;
        }
    }
    stream.reset();
    if (failed) {
        *problem = "the header cannot be read";
        return EnviStatus::kMalformed;
    }
    if (text.size() > kEnviHeaderMaxBytes) {
        *problem = "the header is larger than the " + std::to_string(kEnviHeaderMaxBytes) +
                   " bytes an ENVI header may take";
        return EnviStatus::kMalformed;
    }
    return parse(text, problem);
}

EnviStatus EnviHeader::parse(const std::string &text, std::string *problem) {
    entries_.clear();
    index_.clear();
    // Whole lines, however long, from the header's text.
    HeaderLines lines(text);
    std::string line;
    const auto next = [&lines, &line] {
        if (!lines.next_line()) return false;
        line = lines.text();
        return true;
    };
    // Trimming lets "ENVI\r" from a file with CRLF line ends pass, but the word itself must be in
    // capitals. Empty text fails here too.
    if (!next() || trimmed(line) != "ENVI") {
        *problem = "not an ENVI header (its first line is not \"ENVI\")";
        return EnviStatus::kMalformed;
    }
    while (next()) {
        // Only the first "=" splits the line; later ones stay in the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        EnviEntry entry;
        entry.key = normalised_key(line.substr(0, equals));
        entry.line = lines.line_number();
        if (entry.key.empty()) continue;
        std::string value = trimmed(line.substr(equals + 1));
        if (!value.empty() && value[0] == '{') {
            entry.braced = true;
            std::string inside = value.substr(1);
            std::size_t close = inside.find('}');
            while (close == std::string::npos) {
                if (!next()) {
                    *problem = "header line " + std::to_string(entry.line) + ": the \"{\" of \"" +
                               entry.key + "\" is never closed with \"}\"";
                    entries_.clear();
                    index_.clear();
                    return EnviStatus::kMalformed;
                }
                inside += '\n';
                // The text before this point is known to hold no "}", so the search starts at the
                // added line and a list over many lines is not scanned again from its start.
                const std::size_t joined = inside.size();
                inside += line;
                close = inside.find('}', joined);
            }
            value = trimmed(inside.substr(0, close));
        }
        entry.value = std::move(value);
        // The last entry of a key wins: an earlier one is replaced in place.
        const auto found = index_.find(entry.key);
        if (found != index_.end()) {
            // The whole entry is replaced, line number included, but it keeps the position of the
            // key's first occurrence, so index_ stays right.
            entries_[found->second] = std::move(entry);
        } else {
            // The size before push_back is the index the new entry will get. The key must be
            // copied into index_ first, because the move empties the entry.
            index_.emplace(entry.key, entries_.size());
            entries_.push_back(std::move(entry));
        }
    }
    return EnviStatus::kOk;
}

// The pointer leads into entries_, so it is valid only until the next read or parse of this
// header.
const EnviEntry *EnviHeader::find(const char *key) const {
    const auto found = index_.find(key);
    return found != index_.end() ? &entries_[found->second] : nullptr;
}

bool envi_parse_int(const std::string &text, int64_t *value) {
    const std::string number = trimmed(text);
    if (number.empty()) return false;
    std::size_t position = (number[0] == '+' || number[0] == '-') ? 1 : 0;
    if (position == number.size()) return false;
    // strtoll would skip blanks after which a sign may follow and would stop quietly at other
    // text, so the form is checked here first; "1.5" and "+ 3" are refused.
    for (std::size_t k = position; k < number.size(); ++k) {
        if (number[k] < '0' || number[k] > '9') return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(number.c_str(), &end, 10);
    // 9223372036854775808 is one above the largest value, sets ERANGE and is refused. *value is
    // left unchanged on each false return.
    if (errno == ERANGE || end != number.c_str() + number.size()) return false;
    *value = static_cast<int64_t>(parsed);
    return true;
}

bool envi_parse_double(const std::string &text, double *value) {
    const std::string number = trimmed(text);
    if (number.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    const double parsed = std::strtod(number.c_str(), &end);
    // "nan" and "inf" are read to their end without an error, which is why isfinite is needed as
    // well. An underflow is refused too where strtod reports it as ERANGE.
    if (end != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

bool envi_split_list(const std::string &text, std::vector<std::string> *items,
                     std::size_t *bad_item) {
    items->clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const bool last = comma == std::string::npos;
        items->push_back(trimmed(text.substr(start, last ? std::string::npos : comma - start)));
        if (last) break;
        start = comma + 1;
    }
    // "{a, b, }" ends with an empty item that is not one; "{}" holds none.
    if (items->back().empty()) items->pop_back();
    // Only one empty item was dropped above, so "," still holds one and fails with *bad_item 0,
    // while "a,,b" fails with 1.
    for (std::size_t k = 0; k < items->size(); ++k) {
        if ((*items)[k].empty()) {
            *bad_item = k;
            items->clear();
            return false;
        }
    }
    return true;
}

// Must agree with envi_split_list on what the last item is: "a, b, " has two commas, so the count
// reaches 3 and the blank tail brings it back to 2. Empty text goes from 1 to 0.
std::size_t envi_count_list_items(const std::string &text) {
    std::size_t count = 1;
    std::size_t last_comma = std::string::npos;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ',') {
            ++count;
            last_comma = k;
        }
    }
    // The last item, after the last comma (or the whole text), left empty.
    const std::size_t tail = last_comma == std::string::npos ? 0 : last_comma + 1;
    if (text.find_first_not_of(kBlanks, tail) == std::string::npos) --count;
    return count;
}

}  // namespace ravel
