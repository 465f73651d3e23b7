// The AVIRIS reader: processing-header check, open (header metadata, then
// either the navigation file or the companion files, the gains and the
// image), per-scan read and close.
//
// A flight line is held whole in memory: five float32 and two float64
// arrays of nscan x npix elements (36 bytes per pixel) plus one altitude
// per scan line; the radiance buffer holds one scan line.
#include <gsl/gsl_fit.h>
#include <gsl/gsl_sort_double.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "c_shell.h"
#include "commonware.h"
#include "epochal.h"
#include "header_part.h"
#include "image_extent.h"
#include "input_file.h"
#include "layout_warnings.h"
#include "libravel.h"
#include "map_info.h"
#include "navigation_scans.h"
#include "ravel_alloc.h"
#include "ravel_core.h"
#include "ravel_fail.h"
#include "reader_state.h"
#include "toolkit.h"
#include "utm_transform.h"
#include "waypath.h"

namespace ravel {
namespace c_impl {
void get_nav_data(const char *navfile, int32_t nscan, int32_t npix, AvirisPrivateData *data);
void aviris4vexa_proj4_convert(AvirisPrivateData *data, int n, double *x, double *y);
int close_aviris(AvirisPrivateData *data);
}  // namespace c_impl
}  // namespace ravel

namespace {

// The toolkit as the library calls it: failures raised, the state in force.
using ravel::c_impl::checkTagLine;
using ravel::c_impl::checkTagLine_f;

// The byte-order decision, last good hour and gap-filling angles live in
// the reader state in force (reader_state.h): one per process for the C
// interface, one per flight line for callers of the core that want it.
ravel::AvirisState &aviris_state() { return ravel::current_state().aviris; }

// Header lines are read with this buffer: at most 499 characters a line.
constexpr int kLineSize = 500;
static_assert(kLineSize == ravel::kAvirisHeaderLines.size, "a header line copy holds one part");
// Angles at or below this value are missing.
constexpr int kAngleFill = -9999;
// Map coordinates that come out not-a-number.
constexpr double kCoordinateFill = -999.0;
// Aircraft altitudes (metres above the ellipsoid) a navigation file may
// give: beyond them the aircraft would be underground or in space.
constexpr float kLowestAltitude = -1000.0f;
constexpr float kHighestAltitude = 100000.0f;
// UTC hours at or past this value are no time of the flight line's day or
// the next.
constexpr float kLastUtcHour = 48.0f;
// Bands of the observation geometry file, and the ones copied out of it.
constexpr int kObsBands = 10;
constexpr int kObsSensorAzimuth = 1;
constexpr int kObsSensorZenith = 2;
constexpr int kObsSolarAzimuth = 3;
constexpr int kObsSolarZenith = 4;
constexpr int kObsUtc = 9;
// Values per ephemeris record: lon, lat, elevation and three unused.
constexpr int kEphValues = 6;
// Angle in radians between the views of neighbouring pixels.
constexpr double kPixelViewStep = 0.00087;

using ravel::truncate_to_int32;

// Owners of what an open acquires, so that a failure on any path releases it.
using ravel::FilePtr;
struct FreeDeleter {
    void operator()(void *memory) const noexcept { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// ---- Processing header ------------------------------------------------------

// Splits "key <blank> = <blank> value" the way the scan "%s = %s" does: the
// key is the first run of non-blank characters, white space must follow it,
// then an "=", then (after optional white space) the value, the next run of
// non-blank characters.  Writes NUL terminators into line; returns false
// when the line has another form.
bool split_key_value(char *line, char **key, char **value) {
    char *p = line;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '\0') return false;
    char *key_start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) p++;
    char *key_end = p;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
    if (*p != '=') return false;
    p++;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '\0') return false;
    char *value_start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) p++;
    *p = '\0';
    *key_end = '\0';
    *key = key_start;
    *value = value_start;
    return true;
}

// True when the first whitespace-delimited token of line contains word.
bool first_token_contains(char *line, const char *word) {
    char *p = line;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == '\0') return false;
    char *start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) p++;
    *p = '\0';
    return std::strstr(start, word) != nullptr;
}

// Copies value into a caller's buffer of size bytes, zero-filling the rest.
void copy_name(char *buffer, const char *value, int size) {
    std::strncpy(buffer, value, static_cast<std::size_t>(size));
}

// ---- ENVI header ------------------------------------------------------------

// The eleven keys whose lines the header loop waits for.
enum TrackedKey {
    kKeyLines,
    kKeySamples,
    kKeyBands,
    kKeyInterleave,
    kKeyRotation,
    kKeyPixelSize,
    kKeyNorthing,
    kKeyEasting,
    kKeyUtmZone,
    kKeyWavelength,
    kKeyFwhm,
    kTrackedKeys
};

// Texts kept from the header lines: the last value text of each numeric
// key, for the error message of a dimension that is not a positive number
// or a map value that is not finite; the "map info" line; which warnings
// have been given.
struct HeaderTexts {
    bool have_map_info;
    char map_info[kLineSize];
    ravel::LayoutWarnings layout_warnings;
    char lines[kLineSize];
    char samples[kLineSize];
    char bands[kLineSize];
    char rotation[kLineSize];
    char pixel_size[kLineSize];
    char northing[kLineSize];
    char easting[kLineSize];
};

// Reads a "%d" value: leading white space, an optional sign and digits.
// Returns false (and leaves *out alone) when there is no number or it
// does not fit an int32.
bool read_int_value(const char *text, int32_t *out) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

void remember_text(char *buffer, const char *value) {
    std::snprintf(buffer, kLineSize, "%s", value);
}

// Which message a list that runs past AV_MAXBANDS entries gives.
enum class ListLimit { kMaxBands, kAvMaxBands };

// Ends the process for a list entry past AV_MAXBANDS.
[[noreturn]] void fail_list_limit(ListLimit limit, const AvirisPrivateData *data) {
    if (limit == ListLimit::kMaxBands) {
        RAVEL_FAIL(ravel::kStatusFailure, "number of bands (%d) from AVIRIS file > maxBands (%d)\n",
                   data->numBands, AV_MAXBANDS);
    }
    RAVEL_FAIL(ravel::kStatusFailure, "number of bands (%d) from AVIRIS file > AV_MAXBANDS (%d)\n",
               data->numBands, AV_MAXBANDS);
}

// The text after the line's "{" when the key's own line holds list values
// (the ENVI form "key = { v0 , v1 , ... }", as tools write it), else
// nullptr: the list starts on the next line, one entry per line.
const char *inline_list_values(const char *line) {
    const char *brace = std::strchr(line, '{');
    if (brace == nullptr) return nullptr;
    const char *rest = brace + 1;
    while (*rest != '\0' && std::isspace(static_cast<unsigned char>(*rest))) rest++;
    return *rest == '\0' ? nullptr : brace + 1;
}

// Reads the list whose key stands on line.  store(i, v) keeps entry i.
//
// Written one entry per line after the key's line (the line ends at "{"):
// each line's first token is the entry's value (strtod, 0 when not a
// number), up to and including the line whose second token is exactly "}".
// Written ENVI's way, with values on the key's line: comma-separated
// values, over as many parts and lines as they take, up to the "}".
// whole tells whether line ended its header line.
template <typename Store>
void read_list(ravel::HeaderLines *lines, const char *line, bool whole,
               const AvirisPrivateData *data, ListLimit limit, Store store) {
    const char *values = inline_list_values(line);
    if (values != nullptr) {
        int i = 0;
        ravel::read_brace_list(lines, values, whole, [&](const char *value) {
            if (i >= AV_MAXBANDS) fail_list_limit(limit, data);
            store(i, std::strtod(value, nullptr));
            i++;
        });
        return;
    }
    // Entries one per line: the rest of an over-long key line is no entry.
    lines->drop_rest();
    char second[kLineSize];
    char first[kLineSize];
    for (int i = 0;; i++) {
        ravel::c_impl::readWavInfo_jpl(lines->stream(), second, first);
        if (i >= AV_MAXBANDS) fail_list_limit(limit, data);
        store(i, std::strtod(first, nullptr));
        if (std::strcmp(second, "}") == 0) return;
    }
}

// True when the text of line before its first "=", without the white space
// around it, is exactly word.  The three dimensions are taken only from
// such a line: "default bands = {29, 19, 9}" (as ENVI tools write it) or a
// description that mentions "samples" is no dimension.
bool key_is_exactly(const char *line, const char *word) {
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) return false;
    const char *start = line;
    while (start < equals && std::isspace(static_cast<unsigned char>(*start))) start++;
    const char *end = equals;
    while (end > start && std::isspace(static_cast<unsigned char>(end[-1]))) end--;
    const std::size_t length = std::strlen(word);
    return static_cast<std::size_t>(end - start) == length &&
           std::strncmp(start, word, length) == 0;
}

// The value of a dimension key on line, or nullptr.
const char *dimension_value(const char *line, const char *key) {
    return key_is_exactly(line, key) ? checkTagLine(line, key) : nullptr;
}

// Tries every key on one stripped header line, in the order of the keys,
// each by itself.  A list key reads its entries from the following lines.
// Returns true when a list was read, which leaves the stream at the start
// of a line (the rest of the key's line is read with the list).
bool parse_header_line(ravel::HeaderLines *lines, const char *line, bool whole,
                       AvirisPrivateData *data, bool *seen, HeaderTexts *texts) {
    const char *value = nullptr;
    bool read_a_list = false;
    if ((value = dimension_value(line, "lines")) != nullptr) {
        remember_text(texts->lines, value);
        read_int_value(value, &data->nscan);
        seen[kKeyLines] = true;
    }
    if ((value = dimension_value(line, "samples")) != nullptr) {
        remember_text(texts->samples, value);
        read_int_value(value, &data->npix);
        seen[kKeySamples] = true;
    }
    if ((value = dimension_value(line, "bands")) != nullptr) {
        remember_text(texts->bands, value);
        read_int_value(value, &data->numBands);
        if (data->numBands > AV_MAXBANDS) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "number of bands (%d) from AVIRIS file > maxBands (%d)\n", data->numBands,
                       AV_MAXBANDS);
        }
        seen[kKeyBands] = true;
    }
    if ((value = checkTagLine(line, "interleave")) != nullptr) {
        if (std::strstr(value, "bip") != nullptr) {
            data->interleave = 0;
        } else if (std::strstr(value, "bil") != nullptr) {
            data->interleave = 1;
        } else {
            ravel::fail_plain(stderr, ravel::kStatusFailure, "Interleave = %s is not supported\n",
                              value);
        }
        seen[kKeyInterleave] = true;
    }
    if ((value = checkTagLine(line, "rotation angle")) != nullptr) {
        remember_text(texts->rotation, value);
        data->rotation = checkTagLine_f(line, "rotation angle");
        data->orientation = data->rotation > 45.0f ? -1 : 1;
        seen[kKeyRotation] = true;
    }
    if ((value = checkTagLine(line, "pixel size")) != nullptr) {
        remember_text(texts->pixel_size, value);
        data->pixSize = checkTagLine_f(line, "pixel size");
        seen[kKeyPixelSize] = true;
    }
    if ((value = checkTagLine(line, "Northing")) != nullptr) {
        remember_text(texts->northing, value);
        data->northing = checkTagLine_f(line, "Northing");
        seen[kKeyNorthing] = true;
    }
    if ((value = checkTagLine(line, "Easting")) != nullptr) {
        remember_text(texts->easting, value);
        data->easting = checkTagLine_f(line, "Easting");
        seen[kKeyEasting] = true;
    }
    if ((value = checkTagLine(line, "UTM zone")) != nullptr) {
        read_int_value(value, &data->utmZone);
        seen[kKeyUtmZone] = true;
    }
    if (checkTagLine(line, "wavelength") != nullptr) {
        read_list(lines, line, whole, data, ListLimit::kMaxBands,
                  [data](int i, double v) { data->wave[i] = static_cast<float>(v); });
        seen[kKeyWavelength] = true;
        read_a_list = true;
    }
    if (checkTagLine(line, "data gain values") != nullptr) {
        read_list(lines, line, whole, data, ListLimit::kAvMaxBands,
                  [data](int i, double v) { data->gain[i] = v; });
        data->have_gains = 1;
        read_a_list = true;
    }
    if (checkTagLine(line, "fwhm") != nullptr) {
        read_list(lines, line, whole, data, ListLimit::kMaxBands,
                  [data](int i, double v) { data->fwhm[i] = static_cast<float>(v); });
        seen[kKeyFwhm] = true;
        read_a_list = true;
    }
    // The map grid of headers written without the description keys.
    if (checkTagLine(line, "map info") != nullptr) {
        texts->have_map_info = true;
        remember_text(texts->map_info, line);
    }
    return read_a_list;
}

// The image as this reader reads it: big-endian 16-bit signed counts from
// the first byte of the file.
constexpr ravel::ImageLayout kImageLayout = {"AVIRIS",
                                             "1",
                                             "1 (big-endian)",
                                             "as big-endian 16-bit counts",
                                             "2",
                                             "2 (16-bit signed integers)",
                                             "16-bit signed integers"};

// Ends the process unless a dimension read from a header is positive.
void require_positive(const char *file, const char *key, int32_t value, const char *text) {
    if (value <= 0) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS header %s: \"%s\" value \"%s\" is not a positive number\n", file, key,
                   text);
    }
}

// The map grid from an ENVI "map info" line:
//   { UTM , x , y , easting , northing , size x , size y , zone , North ,
//     WGS-84 [, units=Meters] [, rotation=r] }
// (x, y) is the image position, counting from 1 at the upper-left corner of
// the first pixel, whose map coordinates are (easting, northing).  The grid
// origin of the record is the corner of pixel (1, 1): the tie point moved
// back by x - 1 pixels along the pixel axis and y - 1 along the scan axis.
// ENVI's rotation turns the grid counter-clockwise; the record's rotation
// angle turns it clockwise, so rotation angle = -r.
void read_map_info(const char *hdrfile, const char *line, AvirisPrivateData *data) {
    const ravel::MapInfo info = ravel::read_map_info(RAVEL_HERE, "AVIRIS", hdrfile, line);
    const double rotation = info.rotation;
    const double x = info.x;
    const double y = info.y;
    const double tie_easting = info.easting;
    const double tie_northing = info.northing;
    const double size = info.pixel_size;
    const long zone = info.zone;

    // The record's grid, x = (cos t p size + easting) - sin t s size and
    // y = (northing - p sin t size) - cos t s size, put through the tie
    // point at pixel axis p = x - 1 and scan axis s = y - 1.
    const double angle = -rotation;
    const double theta = degrees_to_radians(angle);
    const double p = x - 1.0;
    const double s = y - 1.0;
    const double easting = tie_easting - (std::cos(theta) * p * size - std::sin(theta) * s * size);
    const double northing =
        tie_northing + (p * std::sin(theta) * size + std::cos(theta) * s * size);
    data->rotation = static_cast<float>(angle);
    data->orientation = data->rotation > 45.0f ? -1 : 1;
    data->pixSize = static_cast<float>(size);
    data->easting = static_cast<float>(easting);
    data->northing = static_cast<float>(northing);
    data->utmZone = static_cast<int32_t>(zone);
    if (!std::isfinite(data->easting) || !std::isfinite(data->northing) ||
        !std::isfinite(data->pixSize) || !std::isfinite(data->rotation)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS header %s: map info \"%s\" gives a grid beyond float32 numbers\n",
                   hdrfile, line);
    }
}

// Ends the process unless a map value read from a header is finite.
void require_finite(const char *file, const char *key, bool seen, float value, const char *text) {
    if (seen && !std::isfinite(value)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS header %s: \"%s\" value \"%s\" is not a finite number\n", file, key,
                   text);
    }
}

// Reads the ENVI-style header: dimensions, interleave, map grid, and the
// wavelength, fwhm and (optional) gain lists.  Lines are read 499 characters
// a part; the rest of a longer line is dropped (unless a list on it reads
// on), so that its tail never reads as a line.
void parse_header(const char *hdrfile, AvirisPrivateData *data) {
    const FilePtr file(ravel::open_input(hdrfile, "r", "AVIRIS header"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", hdrfile);
    ravel::HeaderLines lines(file.get(), ravel::kAvirisHeaderLines);

    bool seen[kTrackedKeys] = {};
    HeaderTexts texts = {};
    // Each line is tried from a copy of its own: a list on it reads its
    // further parts with the reader's buffer, and the keys after the list
    // are still tried on the line.
    char line[kLineSize];
    // The first line (the "ENVI" mark) is not examined.
    if (lines.next_line()) {
        lines.drop_rest();
        // The loop stops as soon as every tracked key has been seen.
        for (;;) {
            bool all_seen = true;
            for (bool key_seen : seen) all_seen = all_seen && key_seen;
            if (all_seen) break;
            if (!lines.next_line()) break;
            const bool whole = lines.whole();
            std::snprintf(line, sizeof line, "%s", lines.part());
            strip_whitespace(line);
            RAVEL_WARN_ON_IMAGE_LAYOUT(kImageLayout, hdrfile, line, &texts.layout_warnings);
            const bool read_a_list = parse_header_line(&lines, line, whole, data, seen, &texts);
            if (!read_a_list) lines.drop_rest();
        }
        // The rest of the header sets nothing; it is only looked at for
        // the layout warnings.
        while (lines.next_line()) {
            lines.drop_rest();
            char *rest = lines.part();
            strip_whitespace(rest);
            RAVEL_WARN_ON_IMAGE_LAYOUT(kImageLayout, hdrfile, rest, &texts.layout_warnings);
        }
    }

    // Without any of the description keys of the map grid, the grid comes
    // from "map info".
    if (texts.have_map_info && !seen[kKeyRotation] && !seen[kKeyPixelSize] && !seen[kKeyNorthing] &&
        !seen[kKeyEasting] && !seen[kKeyUtmZone]) {
        read_map_info(hdrfile, texts.map_info, data);
    }

    if (!seen[kKeyLines] || !seen[kKeySamples] || !seen[kKeyBands] || !seen[kKeyWavelength] ||
        !seen[kKeyFwhm]) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to read all of the required metadata from AVIRIS file\n");
    }
    require_positive(hdrfile, "lines", data->nscan, texts.lines);
    require_positive(hdrfile, "samples", data->npix, texts.samples);
    require_positive(hdrfile, "bands", data->numBands, texts.bands);
    // A map value of nan or inf (or one beyond float32) would put every
    // pixel of the flight line at an invented position.
    require_finite(hdrfile, "rotation angle", seen[kKeyRotation], data->rotation, texts.rotation);
    require_finite(hdrfile, "pixel size", seen[kKeyPixelSize], data->pixSize, texts.pixel_size);
    require_finite(hdrfile, "Northing", seen[kKeyNorthing], data->northing, texts.northing);
    require_finite(hdrfile, "Easting", seen[kKeyEasting], data->easting, texts.easting);
}

// Flight date from the base name's last path component, "fYYMMDD...".
void set_flight_date(const char *hdrfile, const char *base, AvirisPrivateData *data) {
    const char *slash = std::strrchr(base, '/');
    const char *component = slash != nullptr ? slash + 1 : base;
    short yy = 0;
    short mm = 0;
    short dd = 0;
    if (std::sscanf(component, "f%2hd%2hd%2hd", &yy, &mm, &dd) != 3) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to read the flight date from %s\n", hdrfile);
    }
    // Two-digit years 92-99 are 1992-1999, 00-91 are 2000-2091.
    const int year = yy >= 92 ? 1900 + yy : 2000 + yy;
    data->month = mm;
    data->day = dd;
    data->hour = 0;
    data->min = 0;
    data->sec = 0.0f;
    data->have_nav = 0;
    data->have_gains = 0;
    civil_to_year_doy_msec(year, data->month, data->day, 0, 0, 0, &data->year, &data->doy,
                           &data->msec);
    ravel::progress("Date of AVIRIS flight: Y-%d M-%d D-%d\n", year, data->month, data->day);
}

// Allocates the flight-line arrays, zero-filled.
void allocate_flight_line(AvirisPrivateData *data) {
    std::size_t pixels = 0;
    std::size_t radiance = 0;
    if (!ravel::size_product(data->nscan, data->npix, &pixels) ||
        !ravel::size_product(data->numBands, data->npix, &radiance)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS flight line of %d lines by %d samples is too large\n", data->nscan,
                   data->npix);
    }
    data->sena = ravel::alloc_zeroed_large<float>(pixels);
    data->senz = ravel::alloc_zeroed_large<float>(pixels);
    data->sola = ravel::alloc_zeroed_large<float>(pixels);
    data->solz = ravel::alloc_zeroed_large<float>(pixels);
    data->utc = ravel::alloc_zeroed_large<float>(pixels);
    data->Lt = ravel::alloc_zeroed<float>(radiance);
    data->lon = ravel::alloc_zeroed_large<double>(pixels);
    data->lat = ravel::alloc_zeroed_large<double>(pixels);
    data->alt = ravel::alloc_zeroed<float>(static_cast<std::size_t>(data->nscan));
    if (data->sena == nullptr || data->senz == nullptr || data->sola == nullptr ||
        data->solz == nullptr || data->utc == nullptr || data->Lt == nullptr ||
        data->lon == nullptr || data->lat == nullptr || data->alt == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to allocate sensor and solar angle data for AVIRIS\n");
    }
}

// ---- Companion files --------------------------------------------------------

// An observation-header count: strtod truncated toward zero to int32.
// Returns false when the value does not fit an int32.
bool read_count_value(const char *text, int32_t *out) {
    const double value = std::strtod(text, nullptr);
    if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Reads eph_nscan ("lines") and eph_npix ("samples") from <base>_obs.hdr.
void read_observation_header(const char *base, AvirisPrivateData *data) {
    const Owned<char> owned_name(ravel::derived_name(base, "_obs.hdr"));
    const char *name = owned_name.get();
    FilePtr file(ravel::open_input(name, "r", "AVIRIS observation header"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name);
    FILE *fp = file.get();

    char key[kLineSize];
    char value[kLineSize];
    char lines_text[kLineSize] = "";
    bool lines_ok = false;
    bool have_lines = false;
    bool have_samples = false;
    while (!have_lines || !have_samples) {
        ravel::c_impl::readNextLine_jpl(fp, key, value);
        if (std::strcmp(key, "lines") == 0) {
            remember_text(lines_text, value);
            lines_ok = read_count_value(value, &data->eph_nscan);
            have_lines = true;
        }
        if (std::strcmp(key, "samples") == 0) {
            // Kept for the host only: the library never uses it.
            data->eph_npix = truncate_to_int32(std::strtod(value, nullptr));
            have_samples = true;
        }
    }
    file.reset();

    // The altitude spline is cubic: it needs at least three ephemeris records.
    if (!lines_ok || data->eph_nscan < 3) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS observation header %s: \"lines\" value \"%s\" is below 3\n", name,
                   lines_text);
    }
}

// Builds the cubic spline of aircraft elevation over the great-circle
// distance (degrees) from the first record of <base>_lonlat_eph.
void read_ephemeris(const char *base, AvirisPrivateData *data) {
    const Owned<char> owned_name(ravel::derived_name(base, "_lonlat_eph"));
    const char *name = owned_name.get();
    ravel::progress("Reading lon/lat/elev information from file %s\n", name);

    const auto count = static_cast<std::size_t>(data->eph_nscan);
    std::size_t nvalues = 0;
    if (!ravel::size_product(data->eph_nscan, kEphValues, &nvalues)) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate lat/lon data for aviris\n");
    }
    const FilePtr file(ravel::open_input(name, "rb", "ephemeris"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name);
    FILE *fp = file.get();
    // A "lines" value far beyond the file is the same short read, found
    // before room for it is allocated.
    struct stat status = {};
    if (fstat(fileno(fp), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) / sizeof(double) < nvalues) {
        ravel::fail_plain(stdout, ravel::kStatusFailure,
                          "Wrong data read size: want %zu got %zu in file %s\n", nvalues,
                          static_cast<std::size_t>(status.st_size) / sizeof(double), name);
    }
    const Owned<double> owned_elevation(ravel::alloc_zeroed<double>(count));
    const Owned<double> owned_distance(ravel::alloc_zeroed<double>(count));
    const Owned<double> owned_records(ravel::alloc_zeroed<double>(nvalues));
    double *elevation = owned_elevation.get();
    double *distance = owned_distance.get();
    const double *records = owned_records.get();
    if (elevation == nullptr || distance == nullptr || records == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate lat/lon data for aviris\n");
    }
    const std::size_t got = std::fread(owned_records.get(), sizeof(double), nvalues, fp);
    if (got < nvalues) {
        ravel::fail_plain(stdout, ravel::kStatusFailure,
                          "Wrong data read size: want %zu got %zu in file %s\n", nvalues, got,
                          name);
    }

    data->spline = gsl_spline_alloc(gsl_interp_cspline, count);
    data->spline_acc = gsl_interp_accel_alloc();
    if (data->spline == nullptr || data->spline_acc == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate lat/lon data for aviris\n");
    }

    // Record layout: longitude, latitude, elevation, then three unused
    // values.  A position or elevation that is no number would give the
    // spline no order or every altitude a not-a-number.
    for (std::size_t i = 0; i < count; i++) {
        const double *record = records + i * kEphValues;
        if (!std::isfinite(record[0]) || !std::isfinite(record[1]) || !std::isfinite(record[2])) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "ephemeris %s record %zu: its longitude, latitude or elevation is not a "
                       "finite number\n",
                       name, i);
        }
        // The same bounds as the navigation file's altitudes: an elevation
        // beyond them would give every scan an invented altitude.
        if (!(record[2] >= static_cast<double>(kLowestAltitude) &&
              record[2] <= static_cast<double>(kHighestAltitude))) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "ephemeris %s record %zu: its elevation %.10g is outside -1000 to 100000 "
                       "metres\n",
                       name, i, record[2]);
        }
    }
    data->lon0 = static_cast<float>(records[0]);
    data->lat0 = static_cast<float>(records[1]);
    for (std::size_t i = 0; i < count; i++) {
        const double *record = records + i * kEphValues;
        elevation[i] = record[2];
        distance[i] = great_circle_angle(record[1], record[0], static_cast<double>(data->lat0),
                                         static_cast<double>(data->lon0));
    }
    gsl_sort2(distance, 1, elevation, 1, count);
    data->dist_min = static_cast<float>(distance[0]);
    // The second-largest distance: a centre pixel beyond it takes the
    // altitude there.
    data->dist_max = static_cast<float>(distance[count - 2]);

    // The spline's abscissae must increase strictly; GSL would abort otherwise.
    for (std::size_t i = 1; i < count; i++) {
        if (!(distance[i] > distance[i - 1])) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "ephemeris %s: two records lie at the same distance from the first "
                       "record; the altitude spline needs strictly increasing distances\n",
                       name);
        }
    }
    gsl_spline_init(data->spline, distance, elevation, count);
}

// Copies the sensor and solar angles and the UTC time of every pixel from
// <base>_obs_ort, one scan line (ten bands of npix float32) per read.
void read_observation_geometry(const char *base, AvirisPrivateData *data) {
    const Owned<char> owned_name(ravel::derived_name(base, "_obs_ort"));
    const char *name = owned_name.get();
    ravel::progress("Reading sensor and solar angles information from file %s\n", name);
    const FilePtr file(ravel::open_input(name, "rb", "observation geometry"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name);
    FILE *fp = file.get();

    const auto npix = static_cast<std::size_t>(data->npix);
    std::size_t nvalues = 0;
    if (!ravel::size_product(kObsBands, data->npix, &nvalues)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to allocate sensor and solar angle data for AVIRIS\n");
    }
    const Owned<float> owned_scan_line(ravel::alloc_zeroed<float>(nvalues));
    float *scan_line = owned_scan_line.get();
    if (scan_line == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to allocate sensor and solar angle data for AVIRIS\n");
    }
    const float *band_sena = scan_line + kObsSensorAzimuth * npix;
    const float *band_senz = scan_line + kObsSensorZenith * npix;
    const float *band_sola = scan_line + kObsSolarAzimuth * npix;
    const float *band_solz = scan_line + kObsSolarZenith * npix;
    const float *band_utc = scan_line + kObsUtc * npix;
    for (std::size_t s = 0; s < static_cast<std::size_t>(data->nscan); s++) {
        const std::size_t got = std::fread(scan_line, sizeof(float), nvalues, fp);
        if (got < nvalues) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "AVIRIS Wrong sensor and solar data read size: want %zu got %zu\n", nvalues,
                       got);
        }
        const std::size_t row = s * npix;
        std::memcpy(data->sena + row, band_sena, npix * sizeof(float));
        std::memcpy(data->senz + row, band_senz, npix * sizeof(float));
        std::memcpy(data->sola + row, band_sola, npix * sizeof(float));
        std::memcpy(data->solz + row, band_solz, npix * sizeof(float));
        std::memcpy(data->utc + row, band_utc, npix * sizeof(float));
    }
}

// ---- Map grid ---------------------------------------------------------------

// The header's map grid: the grid origin (the upper-left pixel), the pixel
// size and the rotation; the pixel axis points `rotation` degrees clockwise
// from map east, the scan axis 90 degrees further.  Pixel p of scan s lies at
//   x = (cos t * p * size + easting) - sin t * s * size
//   y = (northing - p * sin t * size) - cos t * s * size
// in float64 on the widened float32 fields.
struct MapGrid {
    explicit MapGrid(const AvirisPrivateData *data)
        : cos_t(std::cos(degrees_to_radians(static_cast<double>(data->rotation)))),
          sin_t(std::sin(degrees_to_radians(static_cast<double>(data->rotation)))),
          size(data->pixSize),
          easting(data->easting),
          northing(data->northing) {}

    void point(double p, double s, double *x, double *y) const {
        *x = (cos_t * p * size + easting) - sin_t * s * size;
        *y = (northing - p * sin_t * size) - cos_t * s * size;
    }

    double cos_t;
    double sin_t;
    double size;
    double easting;
    double northing;
};

// Ends the process unless the four corner pixels of the flight line lie at
// positions of the UTM zone: finite map values far outside any grid (an
// easting, northing or pixel size of 1e20) would otherwise give every scan
// invented positions.
void require_grid_positions(const char *hdrfile, const AvirisPrivateData *data) {
    const MapGrid grid(data);
    const int32_t pixels[] = {0, data->npix - 1};
    const int32_t scans[] = {0, data->nscan - 1};
    for (int32_t s : scans) {
        for (int32_t p : pixels) {
            double x = 0.0;
            double y = 0.0;
            grid.point(p, s, &x, &y);
            if (!ravel::map_point_converts(data->pj, x, y)) {
                RAVEL_FAIL(ravel::kStatusFailure,
                           "AVIRIS header %s: the map grid puts pixel %d of scan %d at (%g, %g), "
                           "which is no position in UTM zone %d\n",
                           hdrfile, p, s, x, y, data->utmZone);
            }
        }
    }
}

// ---- Gains ------------------------------------------------------------------

// The first band without a positive finite gain, or -1 when every band
// has one.  A gain of 0 (a band the source left out) would make every
// radiance of the band infinite.
int first_band_without_gain(const AvirisPrivateData *data) {
    for (int i = 0; i < data->numBands; i++) {
        if (!(data->gain[i] > 0.0 && std::isfinite(data->gain[i]))) return i;
    }
    return -1;
}

// The first band whose gain is so small that the radiance of the largest
// count (32767 / gain) would overflow float32 to infinity, or -1.
int first_band_with_overflowing_gain(const AvirisPrivateData *data) {
    for (int i = 0; i < data->numBands; i++) {
        if (static_cast<double>(INT16_MAX) / data->gain[i] > static_cast<double>(FLT_MAX)) {
            return i;
        }
    }
    return -1;
}

// Ends the process for a gain so small that radiances overflow; source
// names the gain file or the header's list.
void require_no_overflow(const char *source, const AvirisPrivateData *data) {
    const int band = first_band_with_overflowing_gain(data);
    if (band >= 0) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the gain %g of band %d is so small that radiances overflow to infinity\n",
                   source, data->gain[band], band);
    }
}

// Ends the process unless the gain file `name` gave every band a gain.
void require_file_gains(const char *name, const AvirisPrivateData *data) {
    const int band = first_band_without_gain(data);
    if (band >= 0) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS gain file %s gives no positive finite gain for band %d (bands 0 to "
                   "%d)\n",
                   name, band, data->numBands - 1);
    }
    const std::string source = std::string("AVIRIS gain file ") + name;
    require_no_overflow(source.c_str(), data);
}

// Ends the process unless the header's "data gain values" gave every band
// a gain.
void require_header_gains(const char *hdrfile, const AvirisPrivateData *data) {
    const int band = first_band_without_gain(data);
    if (band >= 0) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "AVIRIS header %s: \"data gain values\" gives no positive finite gain for band "
                   "%d (bands 0 to %d)\n",
                   hdrfile, band, data->numBands - 1);
    }
    const std::string source = std::string("AVIRIS header ") + hdrfile + ": \"data gain values\"";
    require_no_overflow(source.c_str(), data);
}

// One gain per line ("%lf"), line i for band i, at most numBands lines.
void read_named_gains(const char *gainfile, AvirisPrivateData *data) {
    FilePtr file(ravel::open_input(gainfile, "r", "gain file"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", gainfile);
    char line[kLineSize];
    for (int i = 0; i < data->numBands && std::fgets(line, kLineSize, file.get()) != nullptr; i++) {
        strip_whitespace(line);
        std::sscanf(line, "%lf", &data->gain[i]);
    }
    file.reset();
    data->have_gains = 1;
    require_file_gains(gainfile, data);
}

// Default gains: 300 for bands 0-109, 600 for 110-159, 1200 from 160 on.
double default_gain(int band) {
    if (band < 110) return 300.0;
    if (band < 160) return 600.0;
    return 1200.0;
}

// Gains from <base>.gain (pairs "gain band"), or the defaults when the
// file is missing.
void read_companion_gains(const char *base, AvirisPrivateData *data) {
    const Owned<char> owned_name(ravel::derived_name(base, ".gain"));
    const char *name = owned_name.get();
    ravel::progress("Reading gain information from file %s\n", name);
    FilePtr file(ravel::open_input(name, "r", "gain file"));
    if (file != nullptr) {
        FILE *fp = file.get();
        data->gain_inv = ravel::alloc_zeroed<float>(static_cast<std::size_t>(data->numBands));
        if (data->gain_inv == nullptr) {
            RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate gain data for AVIRIS\n");
        }
        for (int i = 0; i < data->numBands; i++) {
            double gain = 0.0;
            int band = 0;
            if (std::fscanf(fp, "%lf %d", &gain, &band) < 1) break;
            data->gain[i] = gain;
            data->gain_inv[i] = static_cast<float>(1.0 / gain);
            ravel::detail("gain: %lf %d\n", gain, band);
        }
        file.reset();
        require_file_gains(name, data);
    } else {
        // A notice only: the open goes on with the default gains.  Its line
        // keeps the form the readers have always written for it.
        ravel::current_state().sink().warning("-E- " + std::string(__FILE__) + " line " +
                                              std::to_string(__LINE__) + ": unable to open " +
                                              name + "\n  Will assume gains.\n");
        for (int i = 0; i < data->numBands; i++) data->gain[i] = default_gain(i);
    }
    data->have_gains = 1;
}

// ---- Scan read --------------------------------------------------------------

// Decimal UTC hour v split into hour, minute and seconds:
// f = (v - hour) * 60, min = trunc(f), sec = (f - min) * 60, in float32.
void split_minutes_seconds(float v, int32_t hour, int32_t *min, float *sec) {
    const float f = (v - static_cast<float>(hour)) * 60.0f;
    *min = truncate_to_int32(f);
    *sec = (f - static_cast<float>(*min)) * 60.0f;
}

// Navigation road: the scan's time from its stored UTC hour.
void set_navigation_scan_time(AvirisPrivateData *data, int32_t scan) {
    const float v = data->utc[scan];
    data->hour = truncate_to_int32(v);
    split_minutes_seconds(v, data->hour, &data->min, &data->sec);
    data->scan_time =
        civil_to_epoch(static_cast<int16_t>(data->year), static_cast<int16_t>(data->month),
                       static_cast<int16_t>(data->day),
                       data->hour * 3600.0 + data->min * 60.0 + static_cast<double>(data->sec));
}

// The first usable UTC value of a companion row (a whole hour of 0 or
// more, below 48 hours) and its hour; false when the row has none.
bool first_usable_utc(const float *utc, int32_t npix, float *value, int32_t *hour) {
    for (int32_t p = 0; p < npix; p++) {
        const int32_t h = truncate_to_int32(utc[p]);
        if (h >= 0 && utc[p] < kLastUtcHour) {
            *value = utc[p];
            *hour = h;
            return true;
        }
    }
    return false;
}

// Companion road: the hour of the first pixel whose UTC value truncates to
// 0 or more and lies below 48 hours, else the last good hour with 0
// minutes and 0 seconds.
void set_companion_scan_time(AvirisPrivateData *data, std::size_t row) {
    float v = 0.0f;
    int32_t hour = 0;
    if (first_usable_utc(data->utc + row, data->npix, &v, &hour)) {
        data->hour = hour;
        split_minutes_seconds(v, hour, &data->min, &data->sec);
    } else {
        data->hour = truncate_to_int32(aviris_state().last_good_hour);
        data->min = 0;
        data->sec = 0.0f;
    }
    aviris_state().last_good_hour = data->hour;

    civil_to_year_doy_msec(data->year, data->month, data->day, data->hour, data->min,
                           truncate_to_int32(data->sec), &data->year, &data->doy, &data->msec);
    const int64_t whole =
        static_cast<int64_t>(data->hour) * 3600 + static_cast<int64_t>(data->min) * 60;
    data->scan_time =
        civil_to_epoch(static_cast<int16_t>(data->year), static_cast<int16_t>(data->month),
                       static_cast<int16_t>(data->day),
                       static_cast<double>(whole) + static_cast<double>(data->sec));
}

// True for an angle that is present: above the fill threshold and a number.
bool is_valid_angle(float angle) { return angle > static_cast<float>(kAngleFill); }

// True for an angle counted as missing: at or below the fill.
bool is_missing_angle(float angle) { return angle <= static_cast<float>(kAngleFill); }

// The carried angle after a row: the row's first valid angle when the row
// has a missing angle to fill and a valid one, else the carried angle.
float angle_carried_past(const float *row_start, int32_t npix, float carried) {
    int32_t first_valid = 0;
    while (first_valid < npix && !is_valid_angle(row_start[first_valid])) first_valid++;
    if (first_valid == npix) return carried;
    for (int32_t p = 0; p < npix; p++) {
        if (is_missing_angle(row_start[p])) return row_start[first_valid];
    }
    return carried;
}

// Fills the missing angles (at or below -9999) of one scan's row: each
// takes the first valid angle of the row, which becomes the carried state
// of the array; a row without a valid angle takes the carried state (still
// missing until a valid angle has been seen).  A not-a-number angle is
// neither missing nor valid and stays as it is.
void fill_missing_angles(float *row_start, int32_t npix, float *state) {
    *state = angle_carried_past(row_start, npix, *state);
    for (int32_t p = 0; p < npix; p++) {
        if (is_missing_angle(row_start[p])) row_start[p] = *state;
    }
}

// Map coordinates of the scan's pixels on the header's grid (MapGrid); a
// coordinate that is not a number becomes the coordinate fill.
void compute_map_row(AvirisPrivateData *data, int32_t scan, std::size_t row) {
    const MapGrid grid(data);
    const double s = scan;
    for (int32_t p = 0; p < data->npix; p++) {
        double x = 0.0;
        double y = 0.0;
        grid.point(p, s, &x, &y);
        if (std::isnan(x)) x = kCoordinateFill;
        if (std::isnan(y)) y = kCoordinateFill;
        data->lon[row + p] = x;
        data->lat[row + p] = y;
    }
}

// PROJ's error value (HUGE_VAL) for a point it cannot convert is no
// position: such a longitude or latitude becomes the coordinate fill.
void fill_unconverted_points(double *lon, double *lat, int32_t npix) {
    for (int32_t p = 0; p < npix; p++) {
        if (!std::isfinite(lon[p])) lon[p] = kCoordinateFill;
        if (!std::isfinite(lat[p])) lat[p] = kCoordinateFill;
    }
}

// Aircraft altitude of the scan: the spline at the centre pixel's distance
// from the first ephemeris record, clamped to [dist_min, dist_max].
void set_companion_altitude(AvirisPrivateData *data, int32_t scan, std::size_t row) {
    const std::size_t centre = row + static_cast<std::size_t>(data->npix / 2);
    const auto d = static_cast<float>(great_circle_angle(data->lat[centre], data->lon[centre],
                                                         static_cast<double>(data->lat0),
                                                         static_cast<double>(data->lon0)));
    float used = d;
    if (d > data->dist_max) {
        ravel::progress(
            "lat/lon > range of wgs coordinates - using altitude of nearest neighbor\n");
        used = data->dist_max;
    } else if (d < data->dist_min) {
        ravel::progress(
            "lat/lon < range of wgs coordinates - using altitude of nearest neighbor\n");
        used = data->dist_min;
    }
    // dist_min and dist_max are float32 roundings of the abscissae; keep the
    // value inside the spline's own domain so that GSL never sees it outside.
    double x = used;
    const double x_first = data->spline->x[0];
    const double x_last = data->spline->x[data->spline->size - 1];
    if (x < x_first) {
        x = x_first;
    } else if (x > x_last) {
        x = x_last;
    }
    data->alt[scan] = static_cast<float>(gsl_spline_eval(data->spline, x, data->spline_acc));
}

// ---- Navigation file --------------------------------------------------------

// Ends the process unless one navigation line holds a usable time and
// position: every value finite, the UTC hour in [0, 48) (a flight line may
// run past midnight into the next day), latitude and longitude in degrees.
void require_navigation_values(const char *navfile, int32_t line, float utc, float alt,
                               double latitude, double longitude) {
    const char *problem = nullptr;
    if (!std::isfinite(utc)) {
        problem = "UTC hour is not a finite number";
    } else if (!(utc >= 0.0f && utc < kLastUtcHour)) {
        problem = "UTC hour is outside 0 to 48";
    } else if (!std::isfinite(alt)) {
        problem = "altitude is not a finite number";
    } else if (!(alt >= kLowestAltitude && alt <= kHighestAltitude)) {
        problem = "altitude is outside -1000 to 100000 metres";
    } else if (!std::isfinite(latitude)) {
        problem = "latitude is not a finite number";
    } else if (!(latitude >= -90.0 && latitude <= 90.0)) {
        problem = "latitude is outside -90 to 90 degrees";
    } else if (!std::isfinite(longitude)) {
        problem = "longitude is not a finite number";
    } else if (!(longitude >= -360.0 && longitude <= 360.0)) {
        problem = "longitude is outside -360 to 360 degrees";
    }
    if (problem != nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "navigation file %s line %d: the %s\n", navfile, line,
                   problem);
    }
}

// Fails unless line, just read with the line buffer, is the whole line
// number number of the navigation file: the rest of a longer line would
// otherwise be read as the next scan's record and shift every later scan.
// A line that fills the buffer is whole when its line end (or the end of
// the file) comes next; the line end is then consumed.
void require_whole_navigation_line(const char *navfile, int32_t number, const char *line,
                                   FILE *fp) {
    const std::size_t length = std::strlen(line);
    if ((length > 0 && line[length - 1] == '\n') || length + 1 < kLineSize) return;
    const int next = std::fgetc(fp);
    if (next == '\n' || next == EOF) return;
    RAVEL_FAIL(ravel::kStatusFailure, "navigation file %s line %d is longer than %d characters\n",
               navfile, number, kLineSize - 1);
}

// Reads the first nscan lines of the navigation file: UTC hour, altitude
// and the two horizontal coordinates of each scan line.
void read_navigation_lines(const char *navfile, FILE *fp, int32_t nscan, AvirisPrivateData *data,
                           double *index, double *column3, double *column4) {
    char line[kLineSize];
    for (int32_t i = 0; i < nscan; i++) {
        if (std::fgets(line, kLineSize, fp) == nullptr) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "navigation file %s ends at line %d: %d lines are needed\n", navfile, i,
                       nscan);
        }
        require_whole_navigation_line(navfile, i + 1, line, fp);
        strip_whitespace(line);
        if (std::sscanf(line, "%f %f %lf %lf ", &data->utc[i], &data->alt[i], &column3[i],
                        &column4[i]) != 4) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "navigation file %s line %d does not hold four numbers\n", navfile, i + 1);
        }
        require_navigation_values(navfile, i + 1, data->utc[i], data->alt[i], column3[i],
                                  column4[i]);
        index[i] = i;
    }
}

// The record of an open under way: closed with everything it holds, and
// the host's pointer to it cleared, unless the open completes (release).
class OpeningRecord {
  public:
    OpeningRecord(AvirisPrivateData *record, AvirisPrivateData **out)
        : record_(record), out_(out) {}
    ~OpeningRecord() {
        if (record_ == nullptr) return;
        if (out_ != nullptr && *out_ == record_) *out_ = nullptr;
        ravel::c_impl::close_aviris(record_);
    }
    OpeningRecord(const OpeningRecord &) = delete;
    OpeningRecord &operator=(const OpeningRecord &) = delete;

    AvirisPrivateData *get() const { return record_; }
    AvirisPrivateData *release() {
        AvirisPrivateData *record = record_;
        record_ = nullptr;
        return record;
    }

  private:
    AvirisPrivateData *record_;
    AvirisPrivateData **out_;
};

}  // namespace

// ---- Exported functions -----------------------------------------------------

namespace ravel {
namespace c_impl {

int checkAvProcessFile(const char *filename, char *hdrfile, char *imgfile, char *navfile,
                       char *gainfile, int size) {
    // A FIFO without a writer reads as empty, so it is no processing header
    // instead of a wait without end.
    const FilePtr file(ravel::open_without_waiting(filename));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", filename);
    FILE *fp = file.get();
    if (size > 0) {
        imgfile[0] = '\0';
        navfile[0] = '\0';
        gainfile[0] = '\0';
    }
    // Lines are read with the buffer size as the limit; with less than two
    // bytes no line and no name would fit.
    Owned<char> owned_line;
    if (size >= 2) {
        owned_line.reset(ravel::alloc_zeroed<char>(static_cast<std::size_t>(size)));
        if (owned_line == nullptr) {
            RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate a line of %d bytes to read %s\n",
                       size, filename);
        }
    }
    char *line = owned_line.get();
    if (line == nullptr || std::fgets(line, size, fp) == nullptr ||
        !first_token_contains(line, "AVIRIS_PREPROC_HDR")) {
        return 0;
    }
    while (std::fgets(line, size, fp) != nullptr) {
        strip_whitespace(line);
        char *key = nullptr;
        char *value = nullptr;
        if (!split_key_value(line, &key, &value)) continue;
        if (std::strstr(key, "hdrfile") != nullptr) copy_name(hdrfile, value, size);
        if (std::strstr(key, "navfile") != nullptr) copy_name(navfile, value, size);
        if (std::strstr(key, "gainfile") != nullptr) copy_name(gainfile, value, size);
        if (std::strstr(key, "imgfile") != nullptr) copy_name(imgfile, value, size);
    }
    return 1;
}

AvirisPrivateData *open_aviris(const char *hdrfile, const char *imgfile, const char *navfile,
                               const char *gainfile, AvirisPrivateData **data) {
    init_geo_constants();

    // ---- Stage 1: record, flight date, header, flight-line arrays ----
    // The host sees the record in *data from the start; a failure on any
    // path closes it again (with everything it holds) and clears *data.
    OpeningRecord opening(ravel::alloc_zeroed<AvirisPrivateData>(1), data);
    AvirisPrivateData *record = opening.get();
    if (record == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate private data for aviris\n");
    }
    *data = record;
    record->wave = ravel::alloc_zeroed<float>(AV_MAXBANDS);
    record->fwhm = ravel::alloc_zeroed<float>(AV_MAXBANDS);
    record->gain = ravel::alloc_zeroed<double>(AV_MAXBANDS);
    if (record->wave == nullptr || record->fwhm == nullptr || record->gain == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate scale/offset data for aviris\n");
    }

    const Owned<char> owned_base(getinbasename_av(hdrfile));
    const char *base = owned_base.get();
    if (base == nullptr || base[0] == '\0') {
        RAVEL_FAIL(ravel::kStatusOpen, "Not a avalid AVIRIS file %s\n", hdrfile);
    }
    set_flight_date(hdrfile, base, record);
    parse_header(hdrfile, record);
    const bool have_gainfile = gainfile != nullptr && gainfile[0] != '\0';
    // Gains from the header's list, unless a named gain file replaces them.
    if (record->have_gains != 0 && !have_gainfile) require_header_gains(hdrfile, record);

    // The image must hold what the header declares before any work or
    // memory in proportion to the declared dimensions is spent.
    const Owned<char> owned_image((imgfile != nullptr && imgfile[0] != '\0')
                                      ? ravel::derived_name(imgfile, "")
                                      : ravel::derived_name(base, "_sc01_ort_img"));
    const char *image = owned_image.get();
    ravel::require_image_extent(image, {"AVIRIS", hdrfile, record->nscan, record->npix,
                                        record->numBands, static_cast<int32_t>(sizeof(int16_t))});
    ravel::require_regular_input(image, "AVIRIS image");
    allocate_flight_line(record);

    // ---- Stage 2: geometry road, gains, image ----
    const bool have_navfile = navfile != nullptr && navfile[0] != '\0';
    if (have_navfile) c_impl::get_nav_data(navfile, record->nscan, record->npix, record);
    if (have_gainfile) read_named_gains(gainfile, record);
    if (!have_navfile) {
        read_observation_header(base, record);
        read_ephemeris(base, record);
        read_observation_geometry(base, record);
        record->pj = ravel::create_utm_transform(record->utmZone, "AVIRIS");
        require_grid_positions(hdrfile, record);
    }
    if (record->have_gains == 0) read_companion_gains(base, record);

    ravel::progress("Opening AVIRIS image file %s\n", image);
    record->av_fp = ravel::open_input(image, "rb", "AVIRIS image");
    if (record->av_fp == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", image);
    return opening.release();
}

void get_nav_data(const char *navfile, int32_t nscan, int32_t npix, AvirisPrivateData *data) {
    if (nscan < 2) RAVEL_FAIL(ravel::kStatusOpen, "Navigation needs at least 2 scan lines\n");
    const FilePtr file(ravel::open_input(navfile, "r", "navigation file"));
    if (file == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", navfile);
    FILE *fp = file.get();

    const auto count = static_cast<std::size_t>(nscan);
    const Owned<double> owned_index(ravel::alloc_zeroed<double>(count));
    const Owned<double> owned_column3(ravel::alloc_zeroed<double>(count));
    const Owned<double> owned_column4(ravel::alloc_zeroed<double>(count));
    double *index = owned_index.get();
    double *column3 = owned_column3.get();
    double *column4 = owned_column4.get();
    // View vector of pixel p in sensor axes: (0, -sin a, cos a) with
    // a = (p - (npix - 1) / 2) x 0.00087 rad, the division rounding toward
    // zero; sine and cosine in float64, rounded to float32.  The same for
    // every scan line, so formed once.
    const std::size_t pixels = npix > 0 ? static_cast<std::size_t>(npix) : 0;
    const Owned<float> owned_view_y(ravel::alloc_zeroed<float>(pixels));
    const Owned<float> owned_view_z(ravel::alloc_zeroed<float>(pixels));
    float *view_y = owned_view_y.get();
    float *view_z = owned_view_z.get();
    if (index == nullptr || column3 == nullptr || column4 == nullptr || view_y == nullptr ||
        view_z == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate navigation data for AVIRIS\n");
    }
    for (int32_t p = 0; p < npix; p++) {
        const int32_t steps = p - (npix - 1) / 2;
        const double a = steps * kPixelViewStep;
        view_y[p] = static_cast<float>(-std::sin(a));
        view_z[p] = static_cast<float>(std::cos(a));
    }

    read_navigation_lines(navfile, fp, nscan, data, index, column3, column4);

    // Least-squares straight lines of each horizontal coordinate over the
    // scan index; the slopes are per scan line.
    double c0_4 = 0.0;
    double c1_4 = 0.0;
    double c0_3 = 0.0;
    double c1_3 = 0.0;
    double cov00 = 0.0;
    double cov01 = 0.0;
    double cov11 = 0.0;
    double sumsq = 0.0;
    gsl_fit_linear(index, 1, column4, 1, count, &c0_4, &c1_4, &cov00, &cov01, &cov11, &sumsq);
    gsl_fit_linear(index, 1, column3, 1, count, &c0_3, &c1_3, &cov00, &cov01, &cov11, &sumsq);

    float velocity[3] = {};
    flight_velocity(static_cast<float>(c0_3), static_cast<float>(c1_3), static_cast<float>(c0_4),
                    static_cast<float>(c1_4), velocity);

    ravel::NavigationTrack track;
    track.c0_lat = c0_3;
    track.c1_lat = c1_3;
    track.c0_lon = c0_4;
    track.c1_lon = c1_4;
    for (int k = 0; k < 3; k++) track.velocity[k] = velocity[k];
    track.view_y = view_y;
    track.view_z = view_z;
    ravel::geolocate_scan_lines(data, nscan, npix, track, ravel::usable_cpus());

    data->have_nav = 1;
}

int read_aviris(AvirisPrivateData *data, int32_t scan) {
    if (scan < 0 || scan >= data->nscan) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "scan line %d is outside the AVIRIS flight line (0 to %d)\n", scan,
                   data->nscan - 1);
    }
    ravel::AvirisState &state = aviris_state();
    if (state.firstCall != 0) {
        state.firstCall = 0;
        state.swap = host_byte_order() == 1 ? 1 : 0;
    }

    if (data->have_nav != 0) {
        set_navigation_scan_time(data, scan);
    } else {
        const std::size_t row =
            static_cast<std::size_t>(scan) * static_cast<std::size_t>(data->npix);
        set_companion_scan_time(data, row);
        compute_map_row(data, scan, row);
        fill_missing_angles(data->senz + row, data->npix, &state.validSenz);
        fill_missing_angles(data->sena + row, data->npix, &state.validSena);
        fill_missing_angles(data->solz + row, data->npix, &state.validSolz);
        fill_missing_angles(data->sola + row, data->npix, &state.validSola);
        c_impl::aviris4vexa_proj4_convert(data, data->npix, data->lon + row, data->lat + row);
        fill_unconverted_points(data->lon + row, data->lat + row, data->npix);
        set_companion_altitude(data, scan, row);
    }

    const int n = c_impl::readBinScanLine4vexa_int2(data->Lt, scan + 1, data->npix, data->gain,
                                                    data->numBands, data->numBands,
                                                    data->interleave, state.swap, data->av_fp);
    return static_cast<int64_t>(n) == static_cast<int64_t>(data->npix) * data->numBands ? 0 : 1;
}

void freePrivateData_vexa(AvirisPrivateData *data) {
    float **float_arrays[] = {&data->wave, &data->fwhm, &data->sena, &data->senz,     &data->sola,
                              &data->solz, &data->utc,  &data->Lt,   &data->gain_inv, &data->alt};
    for (float **array : float_arrays) {
        std::free(*array);
        *array = nullptr;
    }
    double **double_arrays[] = {&data->gain, &data->lon, &data->lat};
    for (double **array : double_arrays) {
        std::free(*array);
        *array = nullptr;
    }
    if (data->pj != nullptr) {
        proj_destroy(data->pj);
        data->pj = nullptr;
    }
    if (data->spline != nullptr) {
        gsl_spline_free(data->spline);
        data->spline = nullptr;
    }
    if (data->spline_acc != nullptr) {
        gsl_interp_accel_free(data->spline_acc);
        data->spline_acc = nullptr;
    }
}

int close_aviris(AvirisPrivateData *data) {
    if (data == nullptr) return 0;
    c_impl::freePrivateData_vexa(data);
    if (data->av_fp != nullptr) std::fclose(data->av_fp);
    std::free(data);
    return 0;
}

void aviris4vexa_proj4_convert(AvirisPrivateData *data, int n, double *x, double *y) {
    ravel::convert_map_points(data->pj, n, x, y);
}

float getValidAngleB(float *values, int n, int threshold, float *state) {
    // The value just before the first value above the threshold (or not a
    // number); the state's value when that is value 0; the last value when
    // no value is above the threshold.
    const auto limit = static_cast<float>(threshold);
    float candidate = *state;
    float result = candidate;
    bool stopped = false;
    for (int i = 0; i < n; i++) {
        const float previous = candidate;
        candidate = values[i];
        if (!(candidate <= limit)) {
            result = previous;
            stopped = true;
            break;
        }
    }
    if (!stopped) result = candidate;
    *state = result;
    return result;
}

}  // namespace c_impl

// ---- The core: the same functions with the failure handed back -----------

namespace core {

namespace {

// Room for each name a processing header gives.
constexpr int kProcessNameSize = 4096;

void assign_name(std::string *out, const std::vector<char> &name) {
    if (out != nullptr) *out = name.data();
}

}  // namespace

Outcome check_aviris_process_file(ReaderState &state, const char *filename, std::string *hdrfile,
                                  std::string *imgfile, std::string *navfile, std::string *gainfile,
                                  bool *is_process_file) {
    if (is_process_file != nullptr) *is_process_file = false;
    std::vector<char> hdr(kProcessNameSize, '\0');
    std::vector<char> img(kProcessNameSize, '\0');
    std::vector<char> nav(kProcessNameSize, '\0');
    std::vector<char> gain(kProcessNameSize, '\0');
    int found = 0;
    Outcome outcome = run_core(state, [&] {
        found = c_impl::checkAvProcessFile(filename, hdr.data(), img.data(), nav.data(),
                                           gain.data(), kProcessNameSize);
    });
    if (!outcome.ok) return outcome;
    // strncpy leaves a name of the whole buffer unterminated.
    for (std::vector<char> *name : {&hdr, &img, &nav, &gain}) name->back() = '\0';
    if (is_process_file != nullptr) *is_process_file = found != 0;
    if (found != 0) {
        assign_name(hdrfile, hdr);
        assign_name(imgfile, img);
        assign_name(navfile, nav);
        assign_name(gainfile, gain);
    }
    return outcome;
}

Outcome open_aviris(ReaderState &state, const char *hdrfile, const char *imgfile,
                    const char *navfile, const char *gainfile, AvirisPrivateData **data) {
    AvirisPrivateData *record = nullptr;
    Outcome outcome =
        run_core(state, [&] { c_impl::open_aviris(hdrfile, imgfile, navfile, gainfile, &record); });
    if (data != nullptr) *data = outcome.ok ? record : nullptr;
    return outcome;
}

Outcome read_aviris(ReaderState &state, AvirisPrivateData *data, int32_t scan, int *result) {
    int n = 0;
    Outcome outcome = run_core(state, [&] { n = c_impl::read_aviris(data, scan); });
    if (result != nullptr) *result = n;
    return outcome;
}

void close_aviris(ReaderState &state, AvirisPrivateData *data) {
    const StateScope scope(state);
    c_impl::close_aviris(data);
}

}  // namespace core
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

int checkAvProcessFile(const char *filename, char *hdrfile, char *imgfile, char *navfile,
                       char *gainfile, int size) {
    return ravel::c_shell([&] {
        return ravel::c_impl::checkAvProcessFile(filename, hdrfile, imgfile, navfile, gainfile,
                                                 size);
    });
}

AvirisPrivateData *open_aviris(const char *hdrfile, const char *imgfile, const char *navfile,
                               const char *gainfile, AvirisPrivateData **data) {
    return ravel::c_shell(
        [&] { return ravel::c_impl::open_aviris(hdrfile, imgfile, navfile, gainfile, data); });
}

void get_nav_data(const char *navfile, int32_t nscan, int32_t npix, AvirisPrivateData *data) {
    ravel::c_shell([&] { ravel::c_impl::get_nav_data(navfile, nscan, npix, data); });
}

int read_aviris(AvirisPrivateData *data, int32_t scan) {
    return ravel::c_shell([&] { return ravel::c_impl::read_aviris(data, scan); });
}

void freePrivateData_vexa(AvirisPrivateData *data) {
    ravel::c_shell([&] { ravel::c_impl::freePrivateData_vexa(data); });
}

int close_aviris(AvirisPrivateData *data) {
    return ravel::c_shell([&] { return ravel::c_impl::close_aviris(data); });
}

void aviris4vexa_proj4_convert(AvirisPrivateData *data, int n, double *x, double *y) {
    ravel::c_shell([&] { ravel::c_impl::aviris4vexa_proj4_convert(data, n, x, y); });
}

float getValidAngleB(float *values, int n, int threshold, float *state) {
    return ravel::c_shell(
        [&] { return ravel::c_impl::getValidAngleB(values, n, threshold, state); });
}

}  // extern "C"

namespace ravel::core {

AvirisCarried companion_carry(const AvirisCarried &before, const AvirisPrivateData *data,
                              int32_t scan) {
    const std::size_t row = static_cast<std::size_t>(scan) * static_cast<std::size_t>(data->npix);
    AvirisCarried after = before;
    float utc = 0.0f;
    int32_t hour = truncate_to_int32(before.last_good_hour);
    first_usable_utc(data->utc + row, data->npix, &utc, &hour);
    after.last_good_hour = hour;
    after.senz = angle_carried_past(data->senz + row, data->npix, before.senz);
    after.sena = angle_carried_past(data->sena + row, data->npix, before.sena);
    after.solz = angle_carried_past(data->solz + row, data->npix, before.solz);
    after.sola = angle_carried_past(data->sola + row, data->npix, before.sola);
    return after;
}

}  // namespace ravel::core
