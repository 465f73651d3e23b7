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

void read_brace_list(HeaderLines *lines, const char *first, bool first_whole,
                     const std::function<void(const char *value)> &on_value) {
    std::string value;
    const char *text = first;
    bool whole = first_whole;
    for (;;) {
        for (const char *c = text; *c != '\0'; c++) {
            if (*c == '}') {
                finish_value(&value, on_value);
                // The rest of the closing line belongs to the list.
                while (!whole && lines->next_part()) whole = lines->whole();
                return;
            }
            if (*c == ',') {
                finish_value(&value, on_value);
            } else if (value.size() < kMaxValueLength) {
                value.push_back(*c);
            }
        }
        if (!lines->next_part()) {
            RAVEL_FAIL(kStatusFailure,
                       "unable to read all of the required metadata from aviris/prism file\n");
        }
        whole = lines->whole();
        text = lines->part();
    }
}

}  // namespace ravel
