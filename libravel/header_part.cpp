#include "header_part.h"

#include <cstring>
#include <string>
#include <vector>

#include "commonware.h"
#include "ravel_fail.h"

namespace ravel {

namespace {

// The longest value kept: far more than any number needs.
constexpr std::size_t kMaxValueLength = 1023;

// Hands the value collected so far to on_value, trimmed, unless it is blank.
void finish_value(std::string *value, const std::function<void(const char *)> &on_value) {
    std::vector<char> text(value->begin(), value->end());
    text.push_back('\0');
    strip_whitespace(text.data());
    if (text[0] != '\0') on_value(text.data());
    value->clear();
}

}  // namespace

bool read_header_part(FILE *fp, char *part, int size) {
    if (std::fgets(part, size, fp) == nullptr) {
        RAVEL_FAIL(kStatusFailure,
                   "unable to read all of the required metadata from aviris/prism file\n");
    }
    const std::size_t length = std::strlen(part);
    return (length > 0 && part[length - 1] == '\n') || std::feof(fp) != 0;
}

void read_brace_list(FILE *fp, const char *first, bool first_whole, int part_size,
                     const std::function<void(const char *value)> &on_value) {
    std::vector<char> part(static_cast<std::size_t>(part_size > 1 ? part_size : 2));
    std::string value;
    const char *text = first;
    bool whole = first_whole;
    for (;;) {
        for (const char *c = text; *c != '\0'; c++) {
            if (*c == '}') {
                finish_value(&value, on_value);
                // The rest of the closing line belongs to the list.
                while (!whole && std::fgets(part.data(), static_cast<int>(part.size()), fp)) {
                    const std::size_t length = std::strlen(part.data());
                    whole = (length > 0 && part[length - 1] == '\n') || std::feof(fp) != 0;
                }
                return;
            }
            if (*c == ',') {
                finish_value(&value, on_value);
            } else if (value.size() < kMaxValueLength) {
                value.push_back(*c);
            }
        }
        whole = read_header_part(fp, part.data(), static_cast<int>(part.size()));
        text = part.data();
    }
}

void skip_line_tail(FILE *fp) {
    for (;;) {
        const int c = std::fgetc(fp);
        if (c == EOF || c == '\n') return;
    }
}

}  // namespace ravel
