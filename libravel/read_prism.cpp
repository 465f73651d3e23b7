// PRISM reader: open a flight line from its ENVI-style header, read it scan
// line by scan line, close it.
//
// PRISM flight lines carry no per-pixel geometry.  The open takes the start
// time from the flight-line name ("prmYYYYMMDDtHHMMSS"), the end time, the
// altitude and the map grid from the header; each scan read interpolates
// the scan time, lays the scan line out on the map grid, converts it to
// longitude and latitude, places the aircraft at the header altitude above
// the centre pixel and computes every pixel's sensor and solar angles.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "c_shell.h"
#include "commonware.h"
#include "epochal.h"
#include "flight_name.h"
#include "header_lines.h"
#include "image_extent.h"
#include "input_file.h"
#include "layout_warnings.h"
#include "libravel.h"
#include "map_info.h"
#include "ravel_alloc.h"
#include "ravel_core.h"
#include "ravel_fail.h"
#include "reader_state.h"
#include "toolkit.h"
#include "utm_transform.h"
#include "waypath.h"

namespace ravel {
namespace c_impl {
int close_prism(PrismPrivateData *data);
void prism_proj4_convert(PrismPrivateData *data, int n, double *x, double *y);
}  // namespace c_impl
}  // namespace ravel

namespace {

// Header lines are read in pieces of at most this many bytes less one.
constexpr int kLineBufferSize = 4290;
static_assert(kLineBufferSize == ravel::kPrismHeaderLines.size,
              "a header line copy holds one part");

// Characters that, without a "{" on the line, lead the first list value.
constexpr char kWaveKeyCharacters[] = "wavelength = {";
constexpr char kFwhmKeyCharacters[] = "fwhm = {";

// Altitude scale of the header's "Alt" (the float32 value of 0.3048).
constexpr float kAltitudeScale = 0.3048f;
// Map coordinates that converted to not-a-number, or to PROJ's error value,
// become this value.
constexpr double kMissingCoordinate = -9999.0;

constexpr double kSecondsPerDay = 86400.0;
// Aircraft altitudes (km above the ellipsoid) a header may give: beyond
// them the aircraft would be underground or in space.
constexpr float kLowestAltitudeKm = -1.0f;
constexpr float kHighestAltitudeKm = 100.0f;
// The last hour and minute of a time of day.
constexpr int kLastHour = 23;
constexpr int kLastMinute = 59;
// Wavelengths above this many micrometres are plainly given in nanometers.
constexpr double kLargestMicrometres = 100.0;

// Date and time of the flight-line start, as read from its name.  The
// "EndTime" key reads into hour and minute (a part that does not read as a
// number keeps what they hold).
struct FlightClock {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The thirteen items the header must provide before the parse stops.
struct RequiredItems {
    bool lines = false;
    bool samples = false;
    bool alt = false;
    bool end_time = false;
    bool bands = false;
    bool interleave = false;
    bool wave = false;
    bool fwhm = false;
    bool easting = false;
    bool northing = false;
    bool pix_size = false;
    bool utm_zone = false;
    bool rotation = false;

    bool all_seen() const {
        return lines && samples && alt && end_time && bands && interleave && wave && fwhm &&
               easting && northing && pix_size && utm_zone && rotation;
    }
};

// Reads the next part of the header, the continuation of a long line
// included (a list goes on in it), into line and strips its surrounding
// white space; the end of the header before every required item is seen
// ends the open.  Returns false when the part ends inside a longer line,
// whose rest comes with the next read.
bool read_header_line(ravel::HeaderLines *header, char *line) {
    if (!header->next_part()) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to read all of the required metadata from prism file\n");
    }
    std::snprintf(line, kLineBufferSize, "%s", header->part());
    strip_whitespace(line);
    return header->whole();
}

// Reads the first part of the next header line into line and strips it:
// the rest of a line longer than the buffer is passed over, so text inside
// it is never taken for a line of its own.  Returns false at the end of the
// header.
bool next_header_line(ravel::HeaderLines *header, char *line) {
    if (!header->next_line()) return false;
    std::snprintf(line, kLineBufferSize, "%s", header->part());
    strip_whitespace(line);
    return true;
}

// Stores the numbers among the comma-separated pieces of text into values,
// from entry *count on, each rounded to float32 and multiplied by 1000.  A
// piece that holds no number (an empty piece, a lone "}") is not a value.
// At most PR_MAXBANDS values are stored; later ones are ignored.
void store_list_values(char *text, const char *label, double *values, int *count) {
    char *position = nullptr;
    for (char *piece = strtok_r(text, ",", &position); piece != nullptr;
         piece = strtok_r(nullptr, ",", &position)) {
        strip_whitespace(piece);
        char *end = nullptr;
        const double number = std::strtod(piece, &end);
        if (end == piece) continue;
        if (*count >= PR_MAXBANDS) return;
        const float value = static_cast<float>(number);
        values[*count] = static_cast<double>(value) * 1000.0;
        ravel::detail("i=%d %s=%f\n", *count, label, values[*count]);
        ++*count;
    }
}

// Moves the piece after the last comma of text, the start of a value that
// the next part of a long line finishes, into unfinished and ends text at
// that comma.  unfinished holds kLineBufferSize bytes; the piece is shorter
// than the part it comes from.
void hold_unfinished_piece(char *text, char *unfinished) {
    char *comma = std::strrchr(text, ',');
    if (comma == nullptr) return;
    std::memcpy(unfinished, comma + 1, std::strlen(comma + 1) + 1);
    *comma = '\0';
}

// Reads a "wavelength" or "fwhm" list that starts on line.  The values
// follow the line's "{" (without one, the leading characters of the key
// text are skipped).  A list that the line opens and does not close goes on
// over the following header lines up to the one holding the "}".  The line
// is split in place at its commas.  whole tells whether line is a whole
// header line: a longer one arrives in parts, and a value cut between two
// parts is joined again before it is read.
void read_value_list(ravel::HeaderLines *header, char *line, bool whole, const char *key_characters,
                     const char *label, double *values) {
    char *brace = std::strchr(line, '{');
    char *text = brace != nullptr ? brace + 1 : line + std::strspn(line, key_characters);
    const bool continued = brace != nullptr && std::strchr(brace, '}') == nullptr;
    char unfinished[kLineBufferSize] = "";
    if (continued && !whole) hold_unfinished_piece(text, unfinished);
    int count = 0;
    store_list_values(text, label, values, &count);
    if (!continued) return;

    char more[kLineBufferSize];
    // The unfinished piece of the previous part, then the next part.
    char joined[2 * kLineBufferSize];
    bool closed = false;
    while (!closed) {
        const bool more_whole = read_header_line(header, more);
        closed = std::strchr(more, '}') != nullptr;
        std::snprintf(joined, sizeof joined, "%s%s", unfinished, more);
        unfinished[0] = '\0';
        if (!closed && !more_whole) hold_unfinished_piece(joined, unfinished);
        store_list_values(joined, label, values, &count);
    }
}

// Ends the process when an integer value of the header does not fit an
// int32: a cast would silently keep its low 32 bits ("lines = 4294967308"
// would read as 12).  The text is read as the integer keys read it (strtol,
// base 10); text without a number is left to them.
void require_int32(const char *filename, const char *key, const char *text) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text) return;
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "PRISM header %s: \"%s\" value \"%s\" does not fit a 32-bit integer\n", filename,
                   key, text);
    }
}

// True when the key of line, its text before the first "=" without the
// surrounding blanks, is exactly word: "default bands = 3" is no "bands".
bool key_is(const char *line, const char *word) {
    const char *equals = std::strchr(line, '=');
    if (equals == nullptr) return false;
    const char *start = line + std::strspn(line, " \t");
    const char *end = equals;
    while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
    const std::size_t length = std::strlen(word);
    return static_cast<std::size_t>(end - start) == length &&
           std::strncmp(start, word, length) == 0;
}

// The value of a dimension key ("lines", "samples", "bands") on a line
// whose key is exactly that word; -999 on any other line.  The value must
// fit an int32.
int32_t dimension(const char *filename, const char *line, const char *key) {
    if (!key_is(line, key)) return -999;
    const char *text = ravel::c_impl::checkTagLine(line, key);
    if (text != nullptr) require_int32(filename, key, text);
    return ravel::c_impl::checkTagLine_i(line, key);
}

// Map grid from a "map info" line: pieces 3, 4, 5 and 7 of its comma split
// are the easting, northing, pixel size and UTM zone; the text after
// "rotation=" is the grid rotation in degrees.
void read_map_info(const char *filename, const char *line, PrismPrivateData *data,
                   RequiredItems *seen) {
    ravel::PrismState &state = ravel::current_state().prism;
    std::free(state.dupline);
    state.dupline = strdup(line);
    if (state.dupline == nullptr) RAVEL_FAIL(ravel::kStatusOpen, "Memory allocation failure.\n");

    char *position = nullptr;
    int index = 0;
    for (char *piece = strtok_r(state.dupline, ",", &position); piece != nullptr;
         piece = strtok_r(nullptr, ",", &position), ++index) {
        ravel::detail(">>%d) %s\n", index, piece);
        switch (index) {
            case 3:
                data->easting = std::strtod(piece, nullptr);
                seen->easting = true;
                break;
            case 4:
                data->northing = std::strtod(piece, nullptr);
                seen->northing = true;
                break;
            case 5:
                data->pixSize = std::strtod(piece, nullptr);
                seen->pix_size = true;
                break;
            case 7:
                require_int32(filename, "map info", piece);
                data->utmZone = static_cast<int32_t>(std::strtol(piece, nullptr, 10));
                seen->utm_zone = true;
                break;
            default:
                break;
        }
    }

    const char *rotation = ravel::c_impl::checknspTagLine(line, "rotation");
    if (rotation == nullptr) {
        ravel::fail_plain(stdout, ravel::kStatusOpen, "Rotation angle expected in line: %s\n",
                          line);
    }
    data->rotation = std::strtod(rotation, nullptr);
    ravel::progress("Rotation/easting/northing/pixsize/utmzone=%f/%lf/%lf/%lf/%d\n", data->rotation,
                    data->easting, data->northing, data->pixSize, data->utmZone);
    seen->rotation = true;
    ravel::require_placeable_map_info(RAVEL_HERE, "PRISM", filename, line);
}

// End time from the "EndTime" value "HHMM" on the start's calendar day; an
// end whose hour and minute come before the start's lies on the next day
// (the flight line crossed midnight UTC).  "EndTime" has no seconds, so an
// end in the start's own minute stays on the start's day.
void read_end_time(const char *filename, const char *value, FlightClock *clock,
                   PrismPrivateData *data) {
    std::sscanf(value, "%2d%2d", &clock->hour, &clock->minute);
    if (clock->hour < 0 || clock->hour > kLastHour || clock->minute < 0 ||
        clock->minute > kLastMinute) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "PRISM header %s: \"EndTime\" value \"%s\" is not a time of day (HHMM)\n",
                   filename, value);
    }
    ravel::progress("End hour=%d minute=%d\n", clock->hour, clock->minute);
    data->end_time = civil_to_epoch(
        static_cast<int16_t>(clock->year), static_cast<int16_t>(clock->month),
        static_cast<int16_t>(clock->day), clock->hour * 3600.0 + clock->minute * 60.0);
    // The record's hour and min still hold the start's.
    const long end_minute_of_day = clock->hour * 60L + clock->minute;
    const long start_minute_of_day = data->hour * 60L + data->min;
    if (end_minute_of_day < start_minute_of_day) data->end_time += kSecondsPerDay;
    ravel::progress("End Time=%s\n", epoch_to_iso_text(data->end_time, 'G'));
}

// What the header says of its image beyond the keys the reader takes:
// which layout warnings have been given, and the wavelength units.
struct LayoutNotes {
    ravel::LayoutWarnings given;
    bool nanometers = false;
    char units[kLineBufferSize] = "";
};

// Warns, once per key, when a header line says that the image is stored
// otherwise than the reader reads it: 32-bit floats in the host's byte
// order from the first byte of the file.  The image is read as always.
// Notes whether the wavelengths are said to be in nanometers.
void note_image_layout(const char *filename, const char *line, LayoutNotes *notes) {
    const bool little_endian = host_byte_order() == 1;
    const ravel::ImageLayout layout = {
        "PRISM",
        little_endian ? "0" : "1",
        little_endian ? "the host's byte order (0)" : "the host's byte order (1)",
        "in the host's byte order",
        "4",
        "4 (32-bit floats)",
        "32-bit floats"};
    RAVEL_WARN_ON_IMAGE_LAYOUT(layout, filename, line, &notes->given);
    const char *value = ravel::c_impl::checkTagLine(line, "wavelength units");
    if (value != nullptr) {
        std::snprintf(notes->units, sizeof notes->units, "%s", value);
        notes->nanometers = strncasecmp(value, "nanometer", 9) == 0;
    }
}

// Tries every key on one header line, in order; one line may serve several.
void parse_header_line(const char *filename, ravel::HeaderLines *header, char *line, bool whole,
                       FlightClock *clock, PrismPrivateData *data, RequiredItems *seen) {
    int32_t number = dimension(filename, line, "lines");
    if (number > 0) {
        data->nscan = number;
        ravel::progress("lines=%d\n", data->nscan);
        seen->lines = true;
    }
    number = dimension(filename, line, "samples");
    if (number > 0) {
        data->npix = number;
        ravel::progress("samples=%d\n", data->npix);
        seen->samples = true;
    }
    const char *value = ravel::c_impl::checkTagLine(line, "Alt");
    if (value != nullptr) {
        // "Alt" in thousands of feet gives kilometres.
        data->alt =
            static_cast<float>(std::strtod(value, nullptr) * static_cast<double>(kAltitudeScale));
        ravel::progress("Altitude=%lf\n", static_cast<double>(data->alt));
        // A nan or inf altitude (or one beyond float32) would put the
        // aircraft nowhere and every angle of the flight line with it; one
        // outside the atmosphere, underground or in space.
        if (!std::isfinite(data->alt)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "PRISM header %s: \"Alt\" value \"%s\" is not a finite number\n", filename,
                       value);
        }
        if (!(data->alt >= kLowestAltitudeKm && data->alt <= kHighestAltitudeKm)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "PRISM header %s: \"Alt\" value \"%s\" puts the aircraft at %g km, "
                       "outside -1 to 100 km\n",
                       filename, value, static_cast<double>(data->alt));
        }
        seen->alt = true;
    }
    value = ravel::c_impl::checkTagLine(line, "EndTime");
    if (value != nullptr) {
        read_end_time(filename, value, clock, data);
        seen->end_time = true;
    }
    number = dimension(filename, line, "bands");
    if (number > 0) {
        data->numBands = number;
        if (number > PR_MAXBANDS) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "number of bands (%d) from prism file > maxBands (%d)\n", number,
                       PR_MAXBANDS);
        }
        ravel::progress("numBands=%d\n", data->numBands);
        seen->bands = true;
    }
    value = ravel::c_impl::checkTagLine(line, "interleave");
    if (value != nullptr) {
        if (std::strstr(value, "bip") != nullptr) {
            data->interleave = 0;
        } else if (std::strstr(value, "bil") != nullptr) {
            data->interleave = 1;
        } else {
            ravel::fail_plain(stderr, ravel::kStatusFailure, "Interleave = %s is not supported\n",
                              value);
        }
        ravel::progress("Interleave=%d\n", data->interleave);
        seen->interleave = true;
    }
    if (ravel::c_impl::checkTagLine(line, "wavelength =") != nullptr) {
        read_value_list(header, line, whole, kWaveKeyCharacters, "wave", data->wave);
        seen->wave = true;
    }
    if (ravel::c_impl::checkTagLine(line, "fwhm") != nullptr) {
        read_value_list(header, line, whole, kFwhmKeyCharacters, "fwhm", data->fwhm);
        seen->fwhm = true;
    }
    if (ravel::c_impl::checkTagLine(line, "map info") != nullptr)
        read_map_info(filename, line, data, seen);
}

// Reads header lines until every required item is seen; the lines after
// the one that completes them are not read.
void parse_header(const char *filename, FILE *fp, char *line, FlightClock *clock,
                  PrismPrivateData *data) {
    ravel::HeaderLines header(fp, ravel::kPrismHeaderLines);
    RequiredItems seen;
    LayoutNotes notes;
    while (!seen.all_seen()) {
        if (!next_header_line(&header, line)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "unable to read all of the required metadata from prism file\n");
        }
        const bool whole = header.whole();
        note_image_layout(filename, line, &notes);
        parse_header_line(filename, &header, line, whole, clock, data, &seen);
    }
    // The rest of the header sets nothing; it is only looked at for the
    // layout warnings.
    while (next_header_line(&header, line)) note_image_layout(filename, line, &notes);
    if (notes.nanometers && data->wave[0] > kLargestMicrometres * 1000.0) {
        RAVEL_WARN(
            "PRISM header %s: the wavelengths are in nanometers (\"wavelength units = %s\"); the "
            "stored wave and fwhm values are the header's times 1000\n",
            filename, notes.units);
    }
}

// Flight-line date and start time from the last path component of the base
// name, "prmYYYYMMDDtHHMMSS"; sets the record's start fields.
void read_flight_start(const char *filename, const char *base, FlightClock *clock,
                       PrismPrivateData *data) {
    ravel::FlightStart start;
    RAVEL_FLIGHT_START_OR_FAIL(ravel::last_path_component(base), "prm", &start,
                               ravel::kStatusFailure,
                               "unable to read the flight-line start time from %s\n", filename);
    clock->year = start.year;
    clock->month = start.month;
    clock->day = start.day;
    clock->hour = start.hour;
    clock->minute = start.minute;
    clock->second = start.second;
    data->hour = clock->hour;
    data->min = clock->minute;
    data->month = clock->month;
    data->day = clock->day;
    data->sec = static_cast<float>(clock->second);
    civil_to_year_doy_msec(clock->year, clock->month, clock->day, clock->hour, clock->minute,
                           clock->second, &data->year, &data->doy, &data->msec);
    data->start_time = start.epoch;
    ravel::progress("Date of prism flight: %s\n", epoch_to_iso_text(data->start_time, 'G'));
}

// The record's arrays for one scan line of npix pixels by numBands bands.
void allocate_scan_arrays(PrismPrivateData *data) {
    std::size_t radiance_count = 0;
    if (!ravel::size_product(data->npix, data->numBands, &radiance_count)) {
        RAVEL_FAIL(ravel::kStatusFailure, "PRISM scan line of %d pixels by %d bands is too large\n",
                   data->npix, data->numBands);
    }
    const auto npix = static_cast<std::size_t>(data->npix);
    data->sena = ravel::alloc_zeroed<float>(npix);
    data->senz = ravel::alloc_zeroed<float>(npix);
    data->sola = ravel::alloc_zeroed<float>(npix);
    data->solz = ravel::alloc_zeroed<float>(npix);
    data->utc = ravel::alloc_zeroed<float>(npix);
    data->lon = ravel::alloc_zeroed<double>(npix);
    data->lat = ravel::alloc_zeroed<double>(npix);
    data->Lt = ravel::alloc_zeroed<float>(radiance_count);
    if (data->sena == nullptr || data->senz == nullptr || data->sola == nullptr ||
        data->solz == nullptr || data->utc == nullptr || data->lon == nullptr ||
        data->lat == nullptr || data->Lt == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to allocate the PRISM sensor and solar angle data\n");
    }
}

// Replaces the scan-line working arrays of the state in force with a pair
// of npix entries for the record of the newest open.  The new pair is made
// before the old one is released, so a failure leaves the old one whole.
void replace_module_arrays(const PrismPrivateData *record) {
    const auto npix = static_cast<std::size_t>(record->npix);
    std::unique_ptr<double, decltype(&std::free)> lon(ravel::alloc_zeroed<double>(npix), std::free);
    std::unique_ptr<double, decltype(&std::free)> lat(ravel::alloc_zeroed<double>(npix), std::free);
    if (lon == nullptr || lat == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to allocate the PRISM scan-line coordinate arrays\n");
    }
    ravel::PrismState &state = ravel::current_state().prism;
    std::free(state.lon);
    std::free(state.lat);
    state.lon = lon.release();
    state.lat = lat.release();
    state.module_npix = npix;
    state.owner = record;
}

// A stream closed when its owner goes.
struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens the file name of the open's kind ("PRISM header", "PRISM image")
// for reading.  A file that cannot be opened fails with "unable to open";
// a directory, a pipe or a device is no header or image and fails naming
// it, without waiting for a writer on a pipe or reading a device forever.
File open_regular_file(const char *kind, const char *name, const char *mode) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name);
    File fp(fdopen(fd, mode));
    if (fp == nullptr) {
        ::close(fd);
        RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name);
    }
    ravel::require_not_directory(fp.get(), kind, name);
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s %s is not a regular file\n", kind, name);
    }
    // Reads of a regular file never wait; the flag only kept the open from
    // waiting.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fp;
}

// The radiance image: <base>_rdn_ort, or else, by the ENVI convention, the
// header's own name without ".hdr" (prm..._rdn_<version>_img beside its
// _img.hdr).  When neither exists the open ends naming both.
std::string choose_image(const char *filename, const char *base) {
    const std::string image = std::string(base) + "_rdn_ort";
    struct stat status = {};
    if (stat(image.c_str(), &status) == 0) return image;
    const std::string header = filename;
    const std::string suffix = ".hdr";
    if (header.size() <= suffix.size() ||
        header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return image;
    }
    const std::string envi_image = header.substr(0, header.size() - suffix.size());
    if (envi_image == image) return image;
    if (stat(envi_image.c_str(), &status) != 0) {
        RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s or %s\n", image.c_str(),
                   envi_image.c_str());
    }
    return envi_image;
}

// Scan time (epoch seconds) of scan s, interpolated between the start and
// the end of the flight line.
double interpolate_scan_time(const PrismPrivateData *data, int32_t scan) {
    if (data->nscan == 1) return data->start_time;
    return (data->end_time - data->start_time) * static_cast<double>(scan) /
               static_cast<double>(data->nscan - 1) +
           data->start_time;
}

// Calendar fields of the scan time, and the scan's UTC decimal hours into
// every entry of utc.
void set_scan_clock(PrismPrivateData *data) {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    double seconds = 0.0;
    epoch_to_civil(data->scan_time, &year, &month, &day, &seconds);
    data->year = year;
    data->month = month;
    data->day = day;
    data->hour = static_cast<int32_t>(seconds / 3600.0);
    seconds = seconds - data->hour * 3600;
    data->min = static_cast<int32_t>(seconds / 60.0);
    data->sec = static_cast<float>(seconds - data->min * 60);

    const auto hours = static_cast<float>(data->hour + data->min / 60.0 + data->sec / 3600.0);
    for (int32_t i = 0; i < data->npix; i++) data->utc[i] = hours;
}

// The header's map grid: origin (pixel 0 of scan 0), pixel size and
// rotation.  The pixel axis points rotation degrees counter-clockwise from
// east and the scan axis 90 degrees clockwise from it; pixel i of scan s
// lies at
//   x = easting  + cos(rot) * i * p + sin(rot) * s * p
//   y = northing + i * sin(rot) * p - cos(rot) * s * p
struct MapGrid {
    explicit MapGrid(const PrismPrivateData *data)
        : cos_theta(std::cos(degrees_to_radians(data->rotation))),
          sin_theta(std::sin(degrees_to_radians(data->rotation))),
          p(data->pixSize),
          easting(data->easting),
          northing(data->northing) {}

    void point(double i, double s, double *x, double *y) const {
        *x = easting + cos_theta * i * p + sin_theta * s * p;
        *y = northing + i * sin_theta * p - cos_theta * s * p;
    }

    double cos_theta;
    double sin_theta;
    double p;
    double easting;
    double northing;
};

// Map x and y (metres) of every pixel of scan s into lon and lat.
void lay_out_scan_line(const PrismPrivateData *data, int32_t scan, double *lon, double *lat) {
    const MapGrid grid(data);
    const auto s = static_cast<double>(scan);
    for (int32_t pixel = 0; pixel < data->npix; pixel++) {
        grid.point(static_cast<double>(pixel), s, &lon[pixel], &lat[pixel]);
    }
}

// Ends the process unless the four corner pixels of the flight line lie at
// positions of the UTM zone: map values far outside any grid (a northing
// of 1e20, which PROJ answers with a finite point) would otherwise give
// every scan invented positions.  A corner that is not a number is left to
// the scan read's centre-pixel rule.
void require_grid_positions(const char *filename, const PrismPrivateData *data) {
    const MapGrid grid(data);
    const int32_t pixels[] = {0, data->npix - 1};
    const int32_t scans[] = {0, data->nscan - 1};
    for (int32_t scan : scans) {
        for (int32_t pixel : pixels) {
            double x = 0.0;
            double y = 0.0;
            grid.point(pixel, scan, &x, &y);
            if (std::isnan(x) || std::isnan(y)) continue;
            if (!ravel::map_point_converts(data->pj, x, y)) {
                RAVEL_FAIL(ravel::kStatusFailure,
                           "PRISM header %s: the map grid puts pixel %d of scan %d at (%g, %g), "
                           "which is no position in UTM zone %d\n",
                           filename, pixel, scan, x, y, data->utmZone);
            }
        }
    }
}

// A record that its creator still holds: when the creation fails on the
// way, the record is closed (with everything that hangs off it) and the
// out-parameter that received it is set back to NULL.
class RecordGuard {
  public:
    RecordGuard(PrismPrivateData *record, PrismPrivateData **out) : record_(record), out_(out) {
        if (out_ != nullptr) *out_ = record_;
    }
    ~RecordGuard() {
        if (record_ == nullptr) return;
        ravel::c_impl::close_prism(record_);
        if (out_ != nullptr) *out_ = nullptr;
    }
    RecordGuard(const RecordGuard &) = delete;
    RecordGuard &operator=(const RecordGuard &) = delete;

    PrismPrivateData *get() const { return record_; }
    PrismPrivateData *release() {
        PrismPrivateData *record = record_;
        record_ = nullptr;
        return record;
    }

  private:
    PrismPrivateData *record_;
    PrismPrivateData **out_;
};

}  // namespace

namespace ravel {
namespace c_impl {

PrismPrivateData *createPrivateData_pr(int count) {
    RecordGuard record(ravel::alloc_zeroed<PrismPrivateData>(1), nullptr);
    if (record.get() == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate private data for prism\n");
    }
    PrismPrivateData *data = record.get();
    if (count >= 0) {
        const auto entries = static_cast<std::size_t>(count);
        data->wave = ravel::alloc_zeroed<double>(entries);
        data->fwhm = ravel::alloc_zeroed<double>(entries);
        data->gain = ravel::alloc_zeroed<double>(entries);
    }
    if (data->wave == nullptr || data->fwhm == nullptr || data->gain == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate scale/offset data for prism\n");
    }
    return record.release();
}

PrismPrivateData *open_prism(const char *filename, PrismPrivateData **data) {
    const std::unique_ptr<char, decltype(&std::free)> base(ravel::c_impl::getinbasename(filename),
                                                           std::free);
    if (base == nullptr || base.get()[0] == '\0') {
        RAVEL_FAIL(ravel::kStatusOpen, "Not a avalid prism file %s\n", filename);
    }
    init_geo_constants();

    // The host holds the record from here on; a failure further on closes
    // it and takes it back.
    RecordGuard guard(ravel::alloc_zeroed<PrismPrivateData>(1), data);
    PrismPrivateData *record = guard.get();
    if (record == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate private data for Prism\n");
    }

    std::unique_ptr<char[]> line(new char[kLineBufferSize]());
    record->wave = ravel::alloc_zeroed<double>(PR_MAXBANDS);
    record->fwhm = ravel::alloc_zeroed<double>(PR_MAXBANDS);
    record->gain = ravel::alloc_zeroed<double>(PR_MAXBANDS);
    if (record->wave == nullptr || record->fwhm == nullptr || record->gain == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate scale/offset data for prism\n");
    }

    FlightClock clock;
    read_flight_start(filename, base.get(), &clock, record);

    {
        const File header = open_regular_file("PRISM header", filename, "r");
        parse_header(filename, header.get(), line.get(), &clock, record);
    }
    line.reset();

    // The image must hold what the header declares before memory in
    // proportion to the declared dimensions is spent.
    const std::string image_name = choose_image(filename, base.get());
    ravel::require_image_extent(image_name.c_str(),
                                {"PRISM", filename, record->nscan, record->npix, record->numBands,
                                 static_cast<int32_t>(sizeof(float))});

    allocate_scan_arrays(record);
    for (int32_t band = 0; band < record->numBands; band++) record->gain[band] = 1.0;

    ravel::progress("Opening prism image file %s\n", image_name.c_str());
    record->pr_fp = open_regular_file("PRISM image", image_name.c_str(), "rb").release();

    record->pj = ravel::create_utm_transform(record->utmZone, "PRISM");
    require_grid_positions(filename, record);
    replace_module_arrays(record);
    return guard.release();
}

int read_prism(PrismPrivateData *data, int32_t scan) {
    // Only scans of the flight line are read, and only into module arrays
    // wide enough for the record's scan line (they belong to the newest open).
    if (scan < 0 || scan >= data->nscan) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "scan %d is outside the scan lines 0 to %d of the PRISM flight line\n", scan,
                   data->nscan - 1);
    }
    ravel::PrismState &state = ravel::current_state().prism;
    if (data->npix < 1 || static_cast<std::size_t>(data->npix) > state.module_npix ||
        state.lon == nullptr || state.lat == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "PRISM record of %d pixels does not fit the %zu-pixel scan-line arrays of the "
                   "most recent open\n",
                   data->npix, state.module_npix);
    }

    data->scan_time = interpolate_scan_time(data, scan);
    set_scan_clock(data);

    double *lon = state.lon;
    double *lat = state.lat;
    lay_out_scan_line(data, scan, lon, lat);
    c_impl::prism_proj4_convert(data, data->npix, lon, lat);

    // PROJ's error value (HUGE_VAL) for a point it cannot convert is no
    // position, like a not-a-number.
    const int32_t centre = data->npix / 2;
    if (!(lat[centre] > -9999) || !std::isfinite(lat[centre])) {
        RAVEL_FAIL(ravel::kStatusFailure, "Don't have sensor latitude for geometry calculation\n");
    }
    if (!(lon[centre] > -9999) || !std::isfinite(lon[centre])) {
        RAVEL_FAIL(ravel::kStatusFailure, "Don't have sensor longitude for geometry calculation\n");
    }

    // Aircraft at the header altitude (km) above the centre pixel.
    double position[3];
    ravel::c_impl::getPosVec(position, static_cast<float>(lat[centre]),
                             static_cast<float>(lon[centre]), data->alt);
    float sensor[3];
    for (int k = 0; k < 3; k++) sensor[k] = static_cast<float>(position[k]);

    // Sun at 1.496e8 km along its unit vector.
    SunAtEpoch sun_at{};
    sun_at_epoch(data->scan_time, &sun_at);
    float *sun = sun_at.km;

    for (int32_t i = 0; i < data->npix; i++) {
        if (!std::isfinite(lat[i])) lat[i] = kMissingCoordinate;
        if (!std::isfinite(lon[i])) lon[i] = kMissingCoordinate;
        data->lat[i] = lat[i];
        data->lon[i] = lon[i];
        const auto pixel_lon = static_cast<float>(lon[i]);
        const auto pixel_lat = static_cast<float>(lat[i]);
        // Both directions are seen from the one ground point of the pixel.
        GroundFrame frame;
        ground_frame(pixel_lon, pixel_lat, &frame);
        frame_zenith_azimuth(&frame, sensor, &data->senz[i], &data->sena[i]);
        frame_zenith_azimuth(&frame, sun, &data->solz[i], &data->sola[i]);
    }

    ravel::c_impl::readBinScanLine_float(data->Lt, scan + 1, data->npix, data->gain, data->numBands,
                                         data->numBands, data->interleave, 0, data->pr_fp);
    return 0;
}

void freePrivateData_pr(PrismPrivateData *data) {
    if (data == nullptr) return;
    double **doubles[] = {&data->gain, &data->lon, &data->lat, &data->wave, &data->fwhm};
    for (double **array : doubles) {
        std::free(*array);
        *array = nullptr;
    }
    float **floats[] = {&data->sena, &data->senz, &data->sola, &data->solz, &data->utc, &data->Lt};
    for (float **array : floats) {
        std::free(*array);
        *array = nullptr;
    }
}

int close_prism(PrismPrivateData *data) {
    if (data == nullptr) return 0;
    // The working arrays made by this record's open go with it.
    ravel::PrismState &state = ravel::current_state().prism;
    if (state.owner == data) state.release();
    c_impl::freePrivateData_pr(data);
    if (data->pr_fp != nullptr) std::fclose(data->pr_fp);
    if (data->pj != nullptr) proj_destroy(data->pj);
    std::free(data);
    return 0;
}

void prism_proj4_convert(PrismPrivateData *data, int n, double *x, double *y) {
    ravel::convert_map_points(data->pj, n, x, y);
}

void prism4vexa_proj4_convert(PrismPrivateData *data, int n, double *x, double *y) {
    ravel::convert_map_points(data->pj, n, x, y);
}

float getValidTapirAngle(float *values, int n, int threshold, float *state) {
    return getValidAngleB(values, n, threshold, state);
}

}  // namespace c_impl

namespace core {

Outcome open_prism(ReaderState &state, const char *filename, PrismPrivateData **data) {
    *data = nullptr;
    return run_core(state, [&] { c_impl::open_prism(filename, data); });
}

Outcome read_prism(ReaderState &state, PrismPrivateData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_prism(data, scan); });
}

void close_prism(ReaderState &state, PrismPrivateData *data) {
    run_core(state, [&] { c_impl::close_prism(data); });
}

}  // namespace core
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

PrismPrivateData *createPrivateData_pr(int count) {
    return ravel::c_shell([&] { return ravel::c_impl::createPrivateData_pr(count); });
}

PrismPrivateData *open_prism(const char *filename, PrismPrivateData **data) {
    return ravel::c_shell([&] { return ravel::c_impl::open_prism(filename, data); });
}

int read_prism(PrismPrivateData *data, int32_t scan) {
    return ravel::c_shell([&] { return ravel::c_impl::read_prism(data, scan); });
}

void freePrivateData_pr(PrismPrivateData *data) {
    ravel::c_shell([&] { ravel::c_impl::freePrivateData_pr(data); });
}

int close_prism(PrismPrivateData *data) {
    return ravel::c_shell([&] { return ravel::c_impl::close_prism(data); });
}

void prism_proj4_convert(PrismPrivateData *data, int n, double *x, double *y) {
    ravel::c_shell([&] { ravel::c_impl::prism_proj4_convert(data, n, x, y); });
}

void prism4vexa_proj4_convert(PrismPrivateData *data, int n, double *x, double *y) {
    ravel::c_shell([&] { ravel::c_impl::prism4vexa_proj4_convert(data, n, x, y); });
}

float getValidTapirAngle(float *values, int n, int threshold, float *state) {
    return ravel::c_shell(
        [&] { return ravel::c_impl::getValidTapirAngle(values, n, threshold, state); });
}

}  // extern "C"
