// Header text parsing of the reader toolkit: the "key = value" tag-line
// parsers and the line readers of the classic ENVI-style headers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "c_shell.h"
#include "commonware.h"
#include "header_lines.h"
#include "libravel.h"
#include "ravel_fail.h"
#include "reader_state.h"
#include "toolkit.h"

namespace {

// ---- Header text parsing ----------------------------------------------

// Size of every tag-line copy: at most 1023 characters and the terminator.
constexpr std::size_t kTagLineSize = ravel::TagLineState::kSize;
// Size of the line buffer of the stream readers and of each token they
// deliver: at most 499 characters and the terminator.
constexpr int kHeaderLineSize = 500;
static_assert(kHeaderLineSize == ravel::kAvirisHeaderLines.size,
              "the stream readers read the AVIRIS header's parts");

// Copies at most the first 1023 characters of line into copy (which holds
// kTagLineSize bytes) and terminates it.  Nothing beyond those characters
// of line is read.
void copy_tag_line(char *copy, const char *line) {
    const std::size_t length = strnlen(line, kTagLineSize - 1);
    std::memcpy(copy, line, length);
    copy[length] = '\0';
}

// The value of key in the line copy, trimmed in place, or nullptr.
//
// The key may stand anywhere in the line.  The copy is cut into its runs of
// characters other than "=": the first run is the key side, the second the
// value; anything after a second "=" is ignored.  A line without a second
// run has no value.
char *tag_value(char *copy, const char *key) {
    if (std::strstr(copy, key) == nullptr) return nullptr;
    char *position = nullptr;
    const char *key_side = strtok_r(copy, "=", &position);
    if (key_side == nullptr) return nullptr;
    char *value = strtok_r(nullptr, "=", &position);
    if (value == nullptr) return nullptr;
    strip_whitespace(value);
    return value;
}

// Reads the next part of a header line, at most 499 characters (the rest
// of a longer line comes with the next call), into line (of
// kHeaderLineSize bytes) and trims it.  Ends the process when the stream
// has no more lines.
void read_header_line(FILE *fp, char *line) {
    ravel::HeaderLines lines(fp, ravel::kAvirisHeaderLines);
    if (!lines.next_part()) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to read all of the required metadata from aviris/prism file\n");
    }
    std::snprintf(line, kHeaderLineSize, "%s", lines.part());
    strip_whitespace(line);
}

}  // namespace

namespace ravel {
namespace c_impl {

// ---- Header text parsing ----------------------------------------------

char *checkTagLine(const char *line, const char *key) {
    // The copy and the value text live in the state in force until the
    // next call.
    TagLineState &state = current_state().tag_lines;
    copy_tag_line(state.tag_line_copy, line);
    char *value = tag_value(state.tag_line_copy, key);
    if (value == nullptr) return nullptr;
    state.result = value;
    return state.result;
}

float checkTagLine_f(const char *line, const char *key) {
    char copy[kTagLineSize];
    copy_tag_line(copy, line);
    const char *value = tag_value(copy, key);
    if (value == nullptr) return -999.0f;
    return static_cast<float>(std::strtod(value, nullptr));
}

int32_t checkTagLine_i(const char *line, const char *key) {
    char copy[kTagLineSize];
    copy_tag_line(copy, line);
    const char *value = tag_value(copy, key);
    if (value == nullptr) return -999;
    return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

char *checkTagLine_m(const char *line, char *buffer, const char *key) {
    // The whole buffer is written: the copied line, then zero bytes.
    std::memset(buffer, 0, kTagLineSize);
    copy_tag_line(buffer, line);
    return tag_value(buffer, key);
}

char *checknspTagLine(const char *line, const char *key) {
    char *copy = current_state().tag_lines.nsp_tag_line_copy;
    copy_tag_line(copy, line);
    if (std::strstr(copy, key) == nullptr) return nullptr;
    char *position = nullptr;
    for (const char *piece = strtok_r(copy, "=", &position); piece != nullptr;
         piece = strtok_r(nullptr, "=", &position)) {
        if (std::strstr(piece, key) != nullptr) return strtok_r(nullptr, "=", &position);
    }
    return nullptr;
}

void readWavInfo_jpl(FILE *fp, char *second, char *first) {
    char line[kHeaderLineSize];
    read_header_line(fp, line);
    char token1[kHeaderLineSize];
    char token2[kHeaderLineSize];
    if (std::sscanf(line, "%499s %499s", token1, token2) == 2) {
        std::memcpy(first, token1, std::strlen(token1) + 1);
        std::memcpy(second, token2, std::strlen(token2) + 1);
        strip_whitespace(first);
    } else {
        second[0] = '\0';
        first[0] = '\0';
    }
}

void readNextLine_jpl(FILE *fp, char *key, char *value) {
    char line[kHeaderLineSize];
    read_header_line(fp, line);
    char token1[kHeaderLineSize];
    char token2[kHeaderLineSize];
    if (std::sscanf(line, "%499s = %499s", token1, token2) == 2) {
        std::memcpy(key, token1, std::strlen(token1) + 1);
        std::memcpy(value, token2, std::strlen(token2) + 1);
        strip_whitespace(value);
    } else {
        key[0] = '\0';
        value[0] = '\0';
    }
}

}  // namespace c_impl
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

char *checkTagLine(const char *line, const char *key) {
    return ravel::c_shell([&] { return ravel::c_impl::checkTagLine(line, key); });
}

float checkTagLine_f(const char *line, const char *key) {
    return ravel::c_shell([&] { return ravel::c_impl::checkTagLine_f(line, key); });
}

int32_t checkTagLine_i(const char *line, const char *key) {
    return ravel::c_shell([&] { return ravel::c_impl::checkTagLine_i(line, key); });
}

char *checkTagLine_m(const char *line, char *buffer, const char *key) {
    return ravel::c_shell([&] { return ravel::c_impl::checkTagLine_m(line, buffer, key); });
}

char *checknspTagLine(const char *line, const char *key) {
    return ravel::c_shell([&] { return ravel::c_impl::checknspTagLine(line, key); });
}

void readWavInfo_jpl(FILE *fp, char *second, char *first) {
    ravel::c_shell([&] { ravel::c_impl::readWavInfo_jpl(fp, second, first); });
}

void readNextLine_jpl(FILE *fp, char *key, char *value) {
    ravel::c_shell([&] { ravel::c_impl::readNextLine_jpl(fp, key, value); });
}

}  // extern "C"
