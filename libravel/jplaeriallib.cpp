// Reader toolkit shared by the AVIRIS and PRISM readers and exported for the
// host's other readers: header tag-line parsing, flight-line base names,
// scan-line radiance readers and the Earth position and angle helpers.
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "commonware.h"
#include "libravel.h"
#include "ravel_alloc.h"
#include "ravel_fail.h"

namespace {

// ---- Header text parsing ----------------------------------------------

// Size of every tag-line copy: at most 1023 characters and the terminator.
constexpr std::size_t kTagLineSize = 1024;
// Size of the line buffer of the stream readers and of each token they
// deliver: at most 499 characters and the terminator.
constexpr int kHeaderLineSize = 500;

// Line copy of checkTagLine; its value text lives here until the next call.
char tagLineCopy[kTagLineSize];
// Line copy of checknspTagLine, likewise.
char nspTagLineCopy[kTagLineSize];
// The value text that checkTagLine handed back last.
char *result = nullptr;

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

// Reads the next header line, at most 499 characters, into line (of
// kHeaderLineSize bytes) and trims it.  Ends the process when the stream
// has no more lines.
void read_header_line(FILE *fp, char *line) {
    if (std::fgets(line, kHeaderLineSize, fp) == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "unable to read all of the required metadata from aviris/prism file\n");
    }
    strip_whitespace(line);
}

// The base-name cut of name: the position of the first underscore of the
// last path component, found by walking from the terminator back to
// position 1 and stopping at the first "/".  Returns false when there is
// none (an empty name, no underscore, or an underscore only at position 0).
bool base_name_cut(const char *name, std::size_t *cut) {
    const std::size_t length = std::strlen(name);
    bool found = false;
    for (std::size_t position = length; position >= 1; --position) {
        if (name[position] == '/') break;
        if (name[position] == '_') {
            *cut = position;
            found = true;
        }
    }
    return found;
}

// New heap text holding the first length characters of name.
char *copy_base_name(const char *name, std::size_t length) {
    auto *base = static_cast<char *>(std::malloc(length + 1));
    if (base == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate the base name of %s\n", name);
    }
    std::memcpy(base, name, length);
    base[length] = '\0';
    return base;
}

// ---- Scan-line radiance readers ---------------------------------------

// Where the value of pixel i in band j of the nkeep kept bands goes.
enum class OutputLayout {
    kBandMajor,   // j * npix + i: one row per band
    kPixelMajor,  // i * nkeep + j: one group per pixel
};

// Number of elements of one record, npix * nfile, checked so that it is
// never negative and fits in an int (the count returned and reported).
std::size_t record_elements(int32_t npix, int32_t nfile) {
    std::size_t count = 0;
    if (!ravel::size_product(npix, nfile, &count) ||
        count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "Invalid scan-line size: %d pixels by %d bands per record\n", npix, nfile);
    }
    return count;
}

// Byte offset of record recnum (from 1) of record_bytes bytes, or false
// when it lies beyond the largest offset a file can have.
bool record_offset(int32_t recnum, std::size_t record_bytes, off_t *offset) {
    const auto index = static_cast<int64_t>(recnum) - 1;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(index, static_cast<int64_t>(record_bytes), &bytes)) return false;
    *offset = static_cast<off_t>(bytes);
    return true;
}

// Radiance of one raw value: value / gain in float64, rounded to float32;
// FILL_LT for a value of 0 or below (a not-a-number is divided like a
// positive value and stays not-a-number).
// The quotient is formed for every value and then chosen, so that the
// compiler can turn the loops over a record into vector code.
template <typename Element>
float radiance(Element value, double gain) {
    const auto quotient = static_cast<float>(static_cast<double>(value) / gain);
    return value <= 0 ? FILL_LT : quotient;
}

// Reads record recnum (counting from 1) of npix pixels by nfile bands of
// Element values from fp, byte-swaps it when swap is set, and stores the
// first nkeep bands as value / gain[band] into Lt in the given layout.
// A value of 0 or below becomes FILL_LT; the test "value <= 0" lets a
// not-a-number float through, which stays not-a-number after the division.
// The division is done in float64 and rounded once to float32.
// Returns npix * nfile; a short read ends the process.
template <typename Element>
int read_scan_record(float *Lt, int32_t recnum, int32_t npix, const double *gain, int32_t nkeep,
                     int32_t nfile, int32_t interleave, bool swap, OutputLayout layout, FILE *fp) {
    const std::size_t count = record_elements(npix, nfile);
    const int wanted = static_cast<int>(count);
    if (nkeep > nfile) {
        RAVEL_FAIL(ravel::kStatusFailure, "Cannot keep %d bands of a record of %d bands\n", nkeep,
                   nfile);
    }
    if (interleave != 0 && interleave != 1) {
        RAVEL_FAIL(ravel::kStatusFailure, "Unsupported interleave code %d (0 = bip, 1 = bil)\n",
                   interleave);
    }
    if (recnum < 1) {
        RAVEL_FAIL(ravel::kStatusFailure, "Record number %d is below the first record 1\n", recnum);
    }

    const std::size_t record_bytes = count * sizeof(Element);
    off_t offset = 0;
    if (!record_offset(recnum, record_bytes, &offset)) {
        // No file reaches that far: nothing of the record can be read.
        RAVEL_FAIL(ravel::kStatusFailure, "Wrong Lt data read size: want %d got %d\n", wanted, 0);
    }

    auto *buffer = static_cast<Element *>(std::malloc(record_bytes == 0 ? 1 : record_bytes));
    if (buffer == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "Out of Memory allocating buffer array.\n");
    }
    (void)fseeko(fp, offset, SEEK_SET);
    const std::size_t got = std::fread(buffer, sizeof(Element), count, fp);
    if (got < count) {
        std::free(buffer);
        RAVEL_FAIL(ravel::kStatusFailure, "Wrong Lt data read size: want %d got %d\n", wanted,
                   static_cast<int>(got));
    }
    if (swap) byteflip_array(buffer, static_cast<int>(sizeof(Element)), wanted);

    // Every kept value is stored once; the loops walk the output in its own
    // order (bands outside for band-major, pixels outside for pixel-major)
    // so that it is written sequentially.  The values do not depend on the
    // order.
    const auto pixels = static_cast<std::size_t>(npix);
    const auto stored = static_cast<std::size_t>(nfile);
    const std::size_t kept = nkeep > 0 ? static_cast<std::size_t>(nkeep) : 0;
    const bool by_pixel = interleave == 0;
    auto element = [&](std::size_t i, std::size_t j) {
        return by_pixel ? buffer[i * stored + j] : buffer[j * pixels + i];
    };
    if (layout == OutputLayout::kBandMajor && !by_pixel) {
        // Band rows in, band rows out: one contiguous pass per band.
        for (std::size_t j = 0; j < kept; ++j) {
            const Element *source = buffer + j * pixels;
            float *row = Lt + j * pixels;
            const double band_gain = gain[j];
            for (std::size_t i = 0; i < pixels; ++i) row[i] = radiance(source[i], band_gain);
        }
    } else if (layout == OutputLayout::kBandMajor) {
        for (std::size_t j = 0; j < kept; ++j) {
            float *row = Lt + j * pixels;
            for (std::size_t i = 0; i < pixels; ++i) row[i] = radiance(element(i, j), gain[j]);
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            float *group = Lt + i * kept;
            for (std::size_t j = 0; j < kept; ++j) group[j] = radiance(element(i, j), gain[j]);
        }
    }
    std::free(buffer);
    return wanted;
}

// ---- Geometry helpers --------------------------------------------------

// WGS84: semi-minor axis b (km), squared eccentricity e^2 and 1 - e^2.
constexpr double kSemiMinorAxisKm = 6356.752298215968;
constexpr double kEccentricitySquared = 0.00669438499958795;
constexpr double kOneMinusEccentricitySquared = 0.993305615000412;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Angles of a geodetic point in radians and the ellipsoid radius below it.
struct EllipsoidPoint {
    double phi;  // geodetic latitude
    double lam;  // longitude
    double psi;  // geocentric latitude
    double r;    // ellipsoid radius at psi, km
};

// Geocentric latitude psi = atan(tan(phi) * (1 - e^2)); the ellipsoid radius
// r = b / sqrt(1 - e^2 cos^2 psi), whose radicand is never below 1 - e^2.
EllipsoidPoint ellipsoid_point(float lat, float lon) {
    EllipsoidPoint point{};
    point.phi = static_cast<double>(lat) * kRadiansPerDegree;
    point.lam = static_cast<double>(lon) * kRadiansPerDegree;
    point.psi = std::atan(std::tan(point.phi) * kOneMinusEccentricitySquared);
    const double cos_psi = std::cos(point.psi);
    point.r = kSemiMinorAxisKm / std::sqrt(1.0 - kEccentricitySquared * (cos_psi * cos_psi));
    return point;
}

// The walk of the angle pickers: the candidate starts as start; before
// value i the candidate is remembered, then value i becomes the candidate.
// The first value above the threshold (or not a number) ends the walk with
// the remembered candidate; without one the last value is the result.
template <typename Value>
Value pick_before_first_above(const Value *values, int n, Value threshold, Value start) {
    Value candidate = start;
    for (int i = 0; i < n; ++i) {
        const Value previous = candidate;
        candidate = values[i];
        if (!(candidate <= threshold)) return previous;
    }
    return candidate;
}

}  // namespace

// ---- Header text parsing ----------------------------------------------

char *checkTagLine(const char *line, const char *key) {
    copy_tag_line(tagLineCopy, line);
    char *value = tag_value(tagLineCopy, key);
    if (value == nullptr) return nullptr;
    result = value;
    return result;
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
    copy_tag_line(nspTagLineCopy, line);
    if (std::strstr(nspTagLineCopy, key) == nullptr) return nullptr;
    char *position = nullptr;
    for (const char *piece = strtok_r(nspTagLineCopy, "=", &position); piece != nullptr;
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

char *getinbasename_av(const char *filename) {
    std::size_t cut = 0;
    if (!base_name_cut(filename, &cut)) return nullptr;
    // The cut underscore and the character after it stay, unless the
    // underscore ends the name.
    const std::size_t length = std::strlen(filename);
    return copy_base_name(filename, cut + 2 < length ? cut + 2 : length);
}

char *getinbasename(const char *filename) {
    std::size_t cut = 0;
    char *base = nullptr;
    if (base_name_cut(filename, &cut)) base = copy_base_name(filename, cut);
    std::printf("2)getinbasename=%s\n", base != nullptr ? base : "(null)");
    return base;
}

// ---- Scan-line radiance readers ---------------------------------------

int readBinScanLine_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nbands,
                         int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nbands, nbands, interleave, swap == 1,
                                     OutputLayout::kPixelMajor, fp);
}

int readBinScanLine_sub_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                             int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap == 1,
                                     OutputLayout::kPixelMajor, fp);
}

int readBinScanLine_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                          int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<float>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap != 0,
                                   OutputLayout::kPixelMajor, fp);
}

int readBinScanLine4vexa_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                              int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap == 1,
                                     OutputLayout::kBandMajor, fp);
}

int readBinScanLine4Vexp_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                               int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<float>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap != 0,
                                   OutputLayout::kBandMajor, fp);
}

// ---- Geometry helpers --------------------------------------------------

// Earth-centred position (km): the ellipsoid point at geocentric latitude
// psi and radius r, plus the height h along the geodetic vertical
// (cos lam cos phi, sin lam cos phi, sin phi).
void getPosVec(double pos[3], float lat, float lon, float height) {
    const EllipsoidPoint p = ellipsoid_point(lat, lon);
    const auto h = static_cast<double>(height);
    pos[0] = (std::cos(p.psi) * std::cos(p.lam)) * p.r + (std::cos(p.lam) * std::cos(p.phi)) * h;
    pos[1] = (std::cos(p.psi) * std::sin(p.lam)) * p.r + (std::sin(p.lam) * std::cos(p.phi)) * h;
    pos[2] = std::sin(p.psi) * p.r + h * std::sin(p.phi);
}

// The same position with the distance from the polar axis formed first:
// s = cos psi r + cos phi h, then x = cos lam s and y = s sin lam.
void getPosVecR(double pos[3], float lat, float lon, float height) {
    const EllipsoidPoint p = ellipsoid_point(lat, lon);
    const auto h = static_cast<double>(height);
    const double s = std::cos(p.psi) * p.r + std::cos(p.phi) * h;
    pos[0] = std::cos(p.lam) * s;
    pos[1] = s * std::sin(p.lam);
    pos[2] = p.r * std::sin(p.psi) + h * std::sin(p.phi);
}

// The candidate starts as value 0, so a stop at value 0 yields value 0, and
// with n <= 0 the result is value 0: the array holds at least one value.
double getValidAngle(double *values, int n, int threshold) {
    return pick_before_first_above(values, n, static_cast<double>(threshold), values[0]);
}
