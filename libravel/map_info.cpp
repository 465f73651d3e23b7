/*
 * Parses the UTM "map info" list of an image header and refuses grids other than north-hemisphere
 * WGS-84 in metres with square pixels. read_map_info is strict: it splits the braces' contents by
 * position, settles projection, count, hemisphere, datum and units, and then converts the
 * coordinates into a MapInfo. require_placeable_map_info goes through the same kind of line
 * leniently, returns nothing and objects only to values that are present and wrong. Both report
 * through fail_unsupported, which does not return, so each step can rely on the checks before it.
 */
#include "map_info.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ravel_fail.h"

namespace ravel {
namespace {

// Ends the open for a "map info" value the readers cannot take.
[[noreturn]] void fail_unsupported(SourcePlace at, const char *instrument, const char *header,
                                   const char *part, const char *value, const char *supported) {
    fail_at(at.file, at.line, kStatusFailure,
            "%s header %s: map info %s \"%s\" is not supported: only %s is read\n", instrument,
            header, part, value, supported);
}

// The number a "map info" value holds; fails when it holds no finite number.
double finite_number(SourcePlace at, const char *instrument, const char *header,
                     const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number; text after a number is ignored, so
    // "30 m" gives 30. An overflowing number becomes infinity, which isfinite turns away together
    // with "nan".
    if (end == text.c_str() || !std::isfinite(value)) {
        fail_at(at.file, at.line, kStatusFailure,
                "%s header %s: map info value \"%s\" is not a finite number\n", instrument, header,
                text.c_str());
    }
    return value;
}

bool same_word(const std::string &text, const char *word) {
    return strcasecmp(text.c_str(), word) == 0;
}

bool is_wgs84(const std::string &text) {
    return same_word(text, "WGS-84") || same_word(text, "WGS84");
}

std::string trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// True when piece is "key [blanks] = value"; *value receives the trimmed
// value text.
bool key_value(const std::string &piece, const char *key, std::string *value) {
    const std::size_t length = std::strlen(key);
    if (strncasecmp(piece.c_str(), key, length) != 0) return false;
    // The search starts right after the key, so the key must be a whole word: "units = Meters"
    // finds '=' at index 6, while "unitsize=1" stops at the 'i' and does not match.
    const std::size_t equals = piece.find_first_not_of(" \t", length);
    if (equals == std::string::npos || piece[equals] != '=') return false;
    *value = trimmed(piece.substr(equals + 1));
    return true;
}

bool is_key_value(const std::string &piece) { return piece.find('=') != std::string::npos; }

// The number in text when it reads as one from its first character.
bool leading_number(const std::string &text, double *value) {
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

}  // namespace

MapInfo read_map_info(SourcePlace at, const char *instrument, const char *header,
                      const char *line) {
    const char *open = std::strchr(line, '{');
    const char *close = open != nullptr ? std::strchr(open, '}') : nullptr;
    if (close == nullptr) {
        fail_at(at.file, at.line, kStatusFailure,
                "%s header %s: map info \"%s\" is not one list closed on its line\n", instrument,
                header, line);
    }
    std::vector<std::string> values;
    std::string value;
    // The loop includes the closing brace so that the last value is stored too. Empty values keep
    // their place, which the fixed indices below rely on, and even "{}" yields one empty value, so
    // values[0] exists.
    for (const char *c = open + 1; c <= close; c++) {
        if (*c == ',' || *c == '}') {
            values.push_back(trimmed(value));
            value.clear();
        } else {
            value.push_back(*c);
        }
    }
    // Tested before the count, so a short list of another projection is reported by its
    // projection, not its length.
    if (!same_word(values[0], "UTM")) {
        fail_unsupported(at, instrument, header, "projection", values[0].c_str(), "UTM");
    }
    if (values.size() < 10) {
        fail_at(at.file, at.line, kStatusFailure,
                "%s header %s: map info \"%s\" holds %zu values; a UTM map info has at least 10\n",
                instrument, header, line, values.size());
    }
    if (!same_word(values[8], "North")) {
        fail_unsupported(at, instrument, header, "hemisphere", values[8].c_str(), "North");
    }
    if (!is_wgs84(values[9])) {
        fail_unsupported(at, instrument, header, "datum", values[9].c_str(), "WGS-84");
    }
    MapInfo info;
    for (std::size_t i = 10; i < values.size(); i++) {
        if (strncasecmp(values[i].c_str(), "units=", 6) == 0 &&
            !same_word(values[i].substr(6), "Meters")) {
            fail_unsupported(at, instrument, header, "units", values[i].c_str(), "units=Meters");
        }
        // The key with its '=' is nine characters, so "rotation=15" passes on "15"; a repeated
        // entry overwrites the earlier one.
        if (strncasecmp(values[i].c_str(), "rotation=", 9) == 0) {
            info.rotation = finite_number(at, instrument, header, values[i].substr(9));
        }
    }
    info.x = finite_number(at, instrument, header, values[1]);
    info.y = finite_number(at, instrument, header, values[2]);
    info.easting = finite_number(at, instrument, header, values[3]);
    info.northing = finite_number(at, instrument, header, values[4]);
    info.pixel_size = finite_number(at, instrument, header, values[5]);
    const double size_y = finite_number(at, instrument, header, values[6]);
    // The numbers are compared, not their text, so "30" and "30.0" agree.
    if (info.pixel_size != size_y) {
        const std::string sizes = values[5] + " and " + values[6];
        fail_unsupported(at, instrument, header, "pixel sizes", sizes.c_str(),
                         "one size for both axes");
    }
    // strtol stops at the first non-digit and gives 0 when there are no digits, so "11N" is zone
    // 11 and "N" is refused. The range check on the long comes before the narrowing to int.
    const long zone = std::strtol(values[7].c_str(), nullptr, 10);
    if (zone < 1 || zone > 60) {
        fail_unsupported(at, instrument, header, "UTM zone", values[7].c_str(), "zones 1 to 60");
    }
    info.zone = static_cast<int>(zone);
    return info;
}

void require_placeable_map_info(SourcePlace at, const char *instrument, const char *header,
                                const char *line) {
    const char *open = std::strchr(line, '{');
    const char *start = open != nullptr ? open + 1 : std::strchr(line, '=');
    if (start == nullptr) return;
    if (open == nullptr) ++start;
    const char *end = std::strchr(start, '}');
    const std::string list = end != nullptr ? std::string(start, end) : std::string(start);

    std::vector<std::string> pieces;
    // For "UTM,,1" the pieces start at 0, 4 and 5; the second is empty and dropped, so the indices
    // below count only the pieces kept. An empty list gives no pieces.
    for (std::size_t at_piece = 0; at_piece <= list.size();) {
        std::size_t comma = list.find(',', at_piece);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at_piece) pieces.push_back(trimmed(list.substr(at_piece, comma - at_piece)));
        at_piece = comma + 1;
    }
    if (pieces.empty()) return;

    if (!same_word(pieces[0], "UTM")) {
        fail_unsupported(at, instrument, header, "projection", pieces[0].c_str(), "UTM");
    }
    double size_x = 0.0;
    double size_y = 0.0;
    // A NaN compares unequal even to itself, so the last test is what lets two NaN sizes pass. A
    // size that does not begin with a number is left unjudged.
    if (pieces.size() > 6 && leading_number(pieces[5], &size_x) &&
        leading_number(pieces[6], &size_y) && size_x != size_y &&
        !(std::isnan(size_x) && std::isnan(size_y))) {
        const std::string sizes = pieces[5] + " and " + pieces[6];
        fail_unsupported(at, instrument, header, "pixel sizes", sizes.c_str(),
                         "one size for both axes");
    }
    // A shorter list may already hold an optional entry such as "units=Meters" at this index,
    // which must not be taken for a hemisphere.
    if (pieces.size() > 8 && !is_key_value(pieces[8]) && !same_word(pieces[8], "North")) {
        fail_unsupported(at, instrument, header, "hemisphere", pieces[8].c_str(), "North");
    }
    if (pieces.size() > 9 && !is_key_value(pieces[9]) && !is_wgs84(pieces[9])) {
        fail_unsupported(at, instrument, header, "datum", pieces[9].c_str(), "WGS-84");
    }
    // Every piece is searched, since dropped or absent pieces change the index of units.
    for (const std::string &piece : pieces) {
        std::string units;
        if (key_value(piece, "units", &units) && !same_word(units, "Meters")) {
            fail_unsupported(at, instrument, header, "units", piece.c_str(), "units=Meters");
        }
    }
}

}  // namespace ravel
