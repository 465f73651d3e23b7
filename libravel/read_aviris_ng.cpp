// AVIRIS-NG reader: open a flight line in sensor geometry from the header of
// its radiance image, read it scan line by scan line, close it.
//
// A flight line is three ENVI images of the same lines and samples:
//   <line>_rdn_<version>_img  radiance, float32, bands of the spectrum
//   <line>_rdn_<version>_loc  longitude, latitude, elevation, float64
//   <line>_rdn_<version>_obs  path length, four angles, ..., UTC time, float64
// where <line> is "angYYYYMMDDtHHNNSS", the date and UTC start of the line.
// Every header value that sizes a read or an array is checked at the open,
// against the other headers and the images' sizes, before anything large is
// allocated.  Each scan read then takes the scan's record of each image with
// one pread (one per band for a bsq image) into buffers of one scan line, so
// memory does not grow with the length of the line.  The reader keeps no
// module state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c_shell.h"
#include "commonware.h"
#include "envi_header.h"
#include "epochal.h"
#include "flight_name.h"
#include "libravel.h"
#include "map_info.h"
#include "ravel_alloc.h"
#include "ravel_core.h"
#include "ravel_fail.h"
#include "ravel_target.h"
#include "scan_clock.h"
#include "utm_transform.h"

namespace {

// ---- Product constants ------------------------------------------------

constexpr int kInterleaveBip = 0;
constexpr int kInterleaveBil = 1;
constexpr int kInterleaveBsq = 2;

// ENVI data types of the three images.
constexpr int kDataTypeFloat32 = 4;
constexpr int kDataTypeFloat64 = 5;
constexpr int kDataTypeInt32 = 3;

// Bands of the lookup table: raw sample and raw line of each grid pixel.
constexpr int kGltBands = 2;
constexpr int kGltSample = 0;
constexpr int kGltLine = 1;

// Bands of the location image.
constexpr int kLocLongitude = 0;
constexpr int kLocLatitude = 1;
constexpr int kLocElevation = 2;
// Bands of the observation image that the record hands over.
constexpr int kObsPathLength = 0;
constexpr int kObsSensorAzimuth = 1;
constexpr int kObsSensorZenith = 2;
constexpr int kObsSolarAzimuth = 3;
constexpr int kObsSolarZenith = 4;
constexpr int kObsUtc = 9;

// One scan line of one image may take at most this many bytes (a full-width
// radiance line of 425 bands takes about 1 MB).  A larger one comes from a
// header that does not describe an AVIRIS-NG line, and is refused before it
// is allocated.
constexpr int64_t kMaxScanLineBytes = int64_t{256} * 1024 * 1024;

// Ranges outside which a value of the location or observation image is not
// a position, an angle or a time: refused instead of handed over.
constexpr double kMaxLongitude = 360.0;
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxAngle = 360.0;
constexpr double kMaxMetres = 1.0e7;  // elevation and path length
constexpr double kMaxUtcHours = 24.0;

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;
// A UTC time lies on the day that brings it within this many hours of the
// start of the line: one far below the start lies on the next day (the line
// crossed midnight), one far above it on the day before (the name's start
// came just after midnight, the first pixels just before it).
constexpr double kMidnightWrapHours = 12.0;

// The flight-line name "angYYYYMMDDtHHNNSS": its prefix and its length.
constexpr const char *kLinePrefix = "ang";
constexpr std::size_t kLineNameLength = 3 + ravel::kFlightStampLength;

// Longest part of a header value quoted in a message.
#define AVNG_QUOTE "%.64s"

// ---- Names ------------------------------------------------------------

// The names of a flight line's files, from the radiance header's name.  Two
// forms are read:
//   <fl><part>rdn<part>_img.hdr  the deliveries' names ("_rdn_v2p9_img",
//                                "_2rdn_img"): the siblings are <stem>_loc,
//                                <stem>_obs, ..., stem being the radiance
//                                image's name without "_img";
//   <fl>_rdn_<tail>.hdr          a subset ("_rdn_7000-7010"): the siblings
//                                are <fl>_loc_<tail>, <fl>_obs_<tail>, ...
// where <fl> = "angYYYYMMDDtHHNNSS" is the flight id, the first 18
// characters of the last path component.
struct LineNames {
    std::string rdn_header, rdn_image;
    std::string folder;  // directory part, "/" kept; empty for none
    std::string flight;  // angYYYYMMDDtHHNNSS
    std::string stem;    // path of the radiance image without "_img" (first form)
    std::string tail;    // "_<tail>" of a subset (second form), empty otherwise
    bool subset = false;
    bool says_ort = false;  // the radiance name holds "_ort"

    // A sibling image of the raw road, "loc" or "obs".
    std::string sibling(const char *kind) const {
        if (subset) return folder + flight + "_" + kind + tail;
        return stem + "_" + kind;
    }
};

bool ends_with(const std::string &text, const char *suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The names of the flight line's files from the radiance header's name, and
// the flight-line start from its last path component.
LineNames line_names(const char *header, ravel::FlightStart *start) {
    const char *component = ravel::last_path_component(header);
    const std::string name = header;
    const std::string leaf = component;
    const ravel::FlightNameStatus found = ravel::parse_flight_name(component, kLinePrefix, start);
    LineNames names;
    bool named = found != ravel::FlightNameStatus::kNotAFlightName && ends_with(leaf, ".hdr") &&
                 leaf.size() > kLineNameLength + std::strlen(".hdr") &&
                 leaf[kLineNameLength] == '_';
    if (named) {
        // What stands between the flight id and ".hdr", from its "_".
        const std::string rest =
            leaf.substr(kLineNameLength, leaf.size() - kLineNameLength - std::strlen(".hdr"));
        const std::size_t rdn = rest.find("rdn");
        if (ends_with(rest, "_img") && rdn != std::string::npos &&
            rdn + std::strlen("rdn") <= rest.size() - std::strlen("_img")) {
            names.stem = name.substr(0, name.size() - std::strlen("_img.hdr"));
        } else if (rest.compare(0, 5, "_rdn_") == 0 && rest.size() > 5) {
            names.subset = true;
            names.tail = rest.substr(std::strlen("_rdn"));
        } else {
            named = false;
        }
        names.says_ort = rest.find("_ort") != std::string::npos;
    }
    if (!named) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s is not the name of an AVIRIS-NG radiance header "
                   "(angYYYYMMDDtHHNNSS_rdn_<version>_img.hdr)\n",
                   header);
    }
    if (found == ravel::FlightNameStatus::kInvalidDate) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the flight-line name %.18s holds no valid date and UTC time\n", header,
                   component);
    }
    names.rdn_header = name;
    names.rdn_image = name.substr(0, name.size() - std::strlen(".hdr"));
    names.folder = name.substr(0, name.size() - leaf.size());
    names.flight = leaf.substr(0, kLineNameLength);
    return names;
}

// True when path names something that exists.
bool exists(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The first of the candidate images whose header exists, or "".
std::string first_present(const std::vector<std::string> &candidates) {
    for (const std::string &image : candidates) {
        if (exists(image + ".hdr")) return image;
    }
    return "";
}

// The names under which the files of a map grid are looked for, in order.
std::vector<std::string> observation_on_grid_names(const LineNames &names) {
    const std::string flight = names.folder + names.flight;
    if (names.subset) {
        return {flight + "_obs_ort" + names.tail, flight + "_obs" + names.tail,
                flight + "_obs_ort"};
    }
    return {names.stem + "_obs_ort", flight + "_obs_ort"};
}

std::vector<std::string> lookup_table_names(const LineNames &names) {
    const std::string flight = names.folder + names.flight;
    if (names.subset) return {flight + "_glt" + names.tail, flight + "_ort_glt"};
    return {names.stem + "_glt", flight + "_ort_glt"};
}

// ---- Headers ----------------------------------------------------------

// What the reader takes from one image's header.
struct RasterHeader {
    std::string path;
    ravel::EnviHeader text;
    int32_t samples = 0;
    int32_t lines = 0;
    int32_t bands = 0;
    int32_t data_type = 0;
    int32_t interleave = 0;
    int32_t byte_order = 0;
    int64_t offset = 0;
    bool have_ignore = false;
    double ignore = 0.0;
};

const ravel::EnviEntry &required_entry(const RasterHeader &header, const char *key) {
    const ravel::EnviEntry *entry = header.text.find(key);
    if (entry == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the header has no \"%s\"\n", header.path.c_str(),
                   key);
    }
    return *entry;
}

int64_t whole_number(const RasterHeader &header, const ravel::EnviEntry &entry, int64_t lowest,
                     int64_t highest) {
    int64_t value = 0;
    if (!ravel::envi_parse_int(entry.value, &value) || value < lowest || value > highest) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"%s\" is \"" AVNG_QUOTE "\", not a whole number from %lld to %lld\n",
                   header.path.c_str(), entry.key.c_str(), entry.value.c_str(),
                   static_cast<long long>(lowest), static_cast<long long>(highest));
    }
    return value;
}

int32_t dimension(const RasterHeader &header, const char *key) {
    return static_cast<int32_t>(whole_number(header, required_entry(header, key), 1, INT32_MAX));
}

// Reads and checks one header: dimensions, data type, interleave, byte
// order, header offset and data ignore value.
void read_raster_header(const std::string &path, RasterHeader *header) {
    header->path = path;
    std::string problem;
    switch (header->text.read(path.c_str(), &problem)) {
        case ravel::EnviStatus::kOk:
            break;
        case ravel::EnviStatus::kCannotOpen:
            RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", path.c_str());
        case ravel::EnviStatus::kMalformed:
            RAVEL_FAIL(ravel::kStatusFailure, "%s: %s\n", path.c_str(), problem.c_str());
    }
    header->samples = dimension(*header, "samples");
    header->lines = dimension(*header, "lines");
    header->bands = dimension(*header, "bands");
    header->data_type =
        static_cast<int32_t>(whole_number(*header, required_entry(*header, "data type"), 1, 15));
    header->byte_order =
        static_cast<int32_t>(whole_number(*header, required_entry(*header, "byte order"), 0, 1));
    const ravel::EnviEntry *offset = header->text.find("header offset");
    header->offset = offset != nullptr ? whole_number(*header, *offset, 0, INT64_MAX) : 0;

    const ravel::EnviEntry &interleave = required_entry(*header, "interleave");
    std::string code = interleave.value;
    for (char &c : code) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (code == "bip") {
        header->interleave = kInterleaveBip;
    } else if (code == "bil") {
        header->interleave = kInterleaveBil;
    } else if (code == "bsq") {
        header->interleave = kInterleaveBsq;
    } else {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"interleave\" is \"" AVNG_QUOTE "\", not bil, bip or bsq\n", path.c_str(),
                   interleave.value.c_str());
    }

    const ravel::EnviEntry *ignore = header->text.find("data ignore value");
    if (ignore != nullptr) {
        if (!ravel::envi_parse_double(ignore->value, &header->ignore)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: \"data ignore value\" is \"" AVNG_QUOTE "\", not a finite number\n",
                       path.c_str(), ignore->value.c_str());
        }
        header->have_ignore = true;
    }
}

// A raw-geometry image beside a radiance without "map info" is refused
// when it lies on a map grid: the two do not belong to one flight line.
void refuse_map_grid(const RasterHeader &header, const RasterHeader &radiance) {
    if (header.text.find("map info") != nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the header has \"map info\", but the radiance header %s has none\n",
                   header.path.c_str(), radiance.path.c_str());
    }
}

// What each image must hold.
struct ImageKind {
    const char *what;       // "radiance", "location", "observation"
    int32_t data_type;      // ENVI data type
    const char *type_name;  // "float32", "float64"
    int32_t bands;          // bands it must have, or 0 for any number
    int32_t element_size;   // bytes per value
};

const ImageKind kRadianceKind = {"radiance", kDataTypeFloat32, "float32", 0, 4};
const ImageKind kLocationKind = {"location", kDataTypeFloat64, "float64", AVNG_LOC_BANDS, 8};
const ImageKind kObservationKind = {"observation", kDataTypeFloat64, "float64", AVNG_OBS_BANDS, 8};
const ImageKind kLookupTableKind = {"lookup table", kDataTypeInt32, "int32", kGltBands, 4};

void check_kind(const RasterHeader &header, const ImageKind &kind) {
    if (header.data_type != kind.data_type) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"data type\" is %d, but an AVIRIS-NG %s image holds %s (data type = %d)\n",
                   header.path.c_str(), header.data_type, kind.what, kind.type_name,
                   kind.data_type);
    }
    if (kind.bands != 0 && header.bands != kind.bands) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"bands\" is %d, but an AVIRIS-NG %s image holds %d bands\n",
                   header.path.c_str(), header.bands, kind.what, kind.bands);
    }
    // Both are at most INT32_MAX and the element 8 bytes: no overflow.
    const int64_t record = static_cast<int64_t>(header.samples) * header.bands * kind.element_size;
    if (record > kMaxScanLineBytes) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: a scan line of %d samples x %d bands x %d bytes takes %lld bytes, more "
                   "than the %lld a scan line may take\n",
                   header.path.c_str(), header.samples, header.bands, kind.element_size,
                   static_cast<long long>(record), static_cast<long long>(kMaxScanLineBytes));
    }
}

// The location and observation images cover the radiance image's grid.
void check_same_grid(const RasterHeader &header, const RasterHeader &radiance) {
    if (header.samples != radiance.samples) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"samples\" is %d, but the radiance header %s has %d\n",
                   header.path.c_str(), header.samples, radiance.path.c_str(), radiance.samples);
    }
    if (header.lines != radiance.lines) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: \"lines\" is %d, but the radiance header %s has %d\n", header.path.c_str(),
                   header.lines, radiance.path.c_str(), radiance.lines);
    }
}

// Factor from the header's wavelength unit to nanometres.
double nanometres_per_unit(const RasterHeader &header) {
    const ravel::EnviEntry *units = header.text.find("wavelength units");
    if (units == nullptr) return 1.0;
    std::string unit = units->value;
    for (char &c : unit) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (unit == "nanometers" || unit == "nm") return 1.0;
    if (unit == "micrometers" || unit == "um") return 1000.0;
    RAVEL_FAIL(ravel::kStatusFailure,
               "%s: \"wavelength units\" is \"" AVNG_QUOTE "\", not Nanometers or Micrometers\n",
               header.path.c_str(), units->value.c_str());
}

// A list of one finite number per band, each multiplied by scale in
// float64 and then rounded to float32.  The count is checked against the
// items the header text holds before anything of "bands" size is made.
std::vector<float> read_band_list(const RasterHeader &header, const char *key, double scale) {
    const ravel::EnviEntry &entry = required_entry(header, key);
    const std::size_t count = ravel::envi_count_list_items(entry.value);
    if (count != static_cast<std::size_t>(header.bands)) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: \"%s\" holds %zu values for %d bands\n",
                   header.path.c_str(), key, count, header.bands);
    }
    std::vector<std::string> items;
    std::size_t bad = 0;
    if (!ravel::envi_split_list(entry.value, &items, &bad)) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: item %zu of \"%s\" is empty\n", header.path.c_str(),
                   bad + 1, key);
    }
    std::vector<float> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); i++) {
        double value = 0.0;
        if (!ravel::envi_parse_double(items[i], &value) || !(std::fabs(value) <= FLT_MAX / scale)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: item %zu of \"%s\" is \"" AVNG_QUOTE "\", not a finite number\n",
                       header.path.c_str(), i + 1, key, items[i].c_str());
        }
        values.push_back(static_cast<float>(value * scale));
    }
    return values;
}

// ---- Images -----------------------------------------------------------

char *copy_text(const std::string &text) {
    char *copy = ravel::join_text(text.c_str(), "");
    if (copy == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate the file name %s\n", text.c_str());
    }
    return copy;
}

// Fills image from its header, opens the image and checks that its size is
// exactly what the header describes.
void open_image(const std::string &name, const RasterHeader &header, int32_t element_size,
                AvirisNgImage *image) {
    image->name = copy_text(name);
    image->bands = header.bands;
    image->interleave = header.interleave;
    const bool file_big_endian = header.byte_order == 1;
    const bool host_big_endian = host_byte_order() == 0;
    image->swap = file_big_endian != host_big_endian ? 1 : 0;
    image->element_size = element_size;
    image->have_ignore = header.have_ignore ? 1 : 0;
    image->ignore = header.ignore;
    image->offset = header.offset;

    // Without waiting: a FIFO would wait for a writer (and is refused below).
    image->fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (image->fd < 0) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", name.c_str());
    struct stat status {};
    if (fstat(image->fd, &status) != 0) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to read the size of %s: %s\n", name.c_str(),
                   std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s is not a regular file\n", name.c_str());
    }

    int64_t record = 0;
    int64_t data = 0;
    int64_t total = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(header.samples), header.bands, &record) ||
        __builtin_mul_overflow(record, element_size, &record) ||
        __builtin_mul_overflow(record, static_cast<int64_t>(header.lines), &data) ||
        __builtin_add_overflow(data, header.offset, &total)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: %d lines x %d samples x %d bands x %d bytes after a header offset of %lld "
                   "do not fit in a file\n",
                   name.c_str(), header.lines, header.samples, header.bands, element_size,
                   static_cast<long long>(header.offset));
    }
    if (static_cast<int64_t>(status.st_size) != total) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s holds %lld bytes, but its header describes %lld (%d lines x %d samples x "
                   "%d bands x %d bytes after a header offset of %lld)\n",
                   name.c_str(), static_cast<long long>(status.st_size),
                   static_cast<long long>(total), header.lines, header.samples, header.bands,
                   element_size, static_cast<long long>(header.offset));
    }
    image->record_bytes = record;
}

void close_image(AvirisNgImage *image) noexcept {
    if (image->fd >= 0) close(image->fd);
    image->fd = -1;
    std::free(image->name);
    image->name = nullptr;
    std::free(image->record);
    image->record = nullptr;
}

// Reads bytes at offset of the image into buffer; a read error or the end
// of the file before them ends the process.
void read_exactly(const AvirisNgImage &image, int32_t scan, void *buffer, std::size_t bytes,
                  int64_t offset) {
    auto *bytes_out = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(image.fd, bytes_out + done, bytes - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            RAVEL_FAIL(ravel::kStatusFailure, "unable to read scan %d of %s: %s\n", scan,
                       image.name, std::strerror(errno));
        }
        if (got == 0) {
            RAVEL_FAIL(ravel::kStatusFailure, "%s ends inside scan %d: %zu of %zu bytes read\n",
                       image.name, scan, done, bytes);
        }
        done += static_cast<std::size_t>(got);
    }
}

// The scan's record of the image into buffer (record_bytes), laid out as a
// bil record for a bsq image: band b of the scan at b * samples values.
void read_scan_record(const AvirisNgImage &image, int32_t scan, int32_t nscan, void *buffer) {
    const auto record = static_cast<std::size_t>(image.record_bytes);
    if (image.interleave != kInterleaveBsq) {
        read_exactly(image, scan, buffer, record, image.offset + scan * image.record_bytes);
        return;
    }
    const int64_t band_bytes = image.record_bytes / image.bands;
    auto *bands_out = static_cast<unsigned char *>(buffer);
    for (int32_t b = 0; b < image.bands; b++) {
        const int64_t row = static_cast<int64_t>(b) * nscan + scan;
        read_exactly(image, scan, bands_out + b * band_bytes, static_cast<std::size_t>(band_bytes),
                     image.offset + row * band_bytes);
    }
}

// ---- Scan decode ------------------------------------------------------

// Bit pattern of a float32 not-a-number: the ignore pattern when there is
// none, since every not-a-number is fill anyway.
constexpr uint32_t kQuietNaN = 0x7fc00000u;

// Bit patterns of the radiance's data ignore value rounded to float32 (the
// value a float32 image holds for it): both zeros when it is zero; a
// not-a-number (already fill) when there is none or it is beyond float32.
struct IgnoreBits {
    uint32_t first;
    uint32_t second;
};

IgnoreBits radiance_ignore_bits(const AvirisNgImage &image) {
    if (image.have_ignore == 0 || !(std::fabs(image.ignore) <= FLT_MAX)) {
        return {kQuietNaN, kQuietNaN};
    }
    const auto value = static_cast<float>(image.ignore);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = 0x80000000u;
    return {bits, (bits & ~sign) == 0 ? bits ^ sign : bits};
}

// True when a stored radiance is fill: not finite, or the ignore value.
inline bool radiance_is_fill(uint32_t bits, IgnoreBits ignore) {
    return (bits & 0x7f800000u) == 0x7f800000u || bits == ignore.first || bits == ignore.second;
}

// Radiances checked per block: a block without fill (nearly every one) is
// only read, a block with fill is then rewritten value by value.
constexpr std::size_t kFillBlock = 256;

// Whether values start to end hold fill, as a branch-free reduction that the
// compiler turns into vector code: each test gives all ones or zero, the
// vector compare's own result.  Compares is how many ignore patterns are
// tested besides the not-finite test: 0 when there is no ignore value (its
// pattern is a not-a-number), 1 for one pattern, 2 for both zeros.
template <int Compares>
__attribute__((always_inline)) inline uint32_t block_fill(const unsigned char *values,
                                                          std::size_t start, std::size_t end,
                                                          IgnoreBits ignore) {
    uint32_t any = 0;
    for (std::size_t i = start; i < end; i++) {
        uint32_t bits = 0;
        std::memcpy(&bits, values + i * 4, 4);
        uint32_t hit = (bits & 0x7f800000u) == 0x7f800000u ? ~0u : 0u;
        if (Compares >= 1) hit |= bits == ignore.first ? ~0u : 0u;
        if (Compares >= 2) hit |= bits == ignore.second ? ~0u : 0u;
        any |= hit;
    }
    return any;
}

// The blocks are taken from the last to the first: the values that the read
// wrote last are the ones still in the nearest cache.
template <int Compares>
__attribute__((always_inline)) inline void replace_fill_blocks(unsigned char *values,
                                                               std::size_t count, IgnoreBits ignore,
                                                               uint32_t fill) {
    for (std::size_t end = count; end > 0;) {
        const std::size_t start = end > kFillBlock ? end - kFillBlock : 0;
        if (block_fill<Compares>(values, start, end, ignore) != 0) {
            for (std::size_t i = start; i < end; i++) {
                uint32_t bits = 0;
                std::memcpy(&bits, values + i * 4, 4);
                if (radiance_is_fill(bits, ignore)) std::memcpy(values + i * 4, &fill, 4);
            }
        }
        end = start;
    }
}

// Replaces the fill among count radiances in host byte order, in place.  It
// reads every value once and writes only fill.  The function has a second
// build for processors with AVX2, chosen when the library is loaded: the
// same integer operations on twice as many values at a time, with the same
// results.
RAVEL_TARGET_CLONES void replace_radiance_fill(unsigned char *values, std::size_t count,
                                               IgnoreBits ignore, uint32_t fill) {
    if (ignore.first == kQuietNaN) {
        replace_fill_blocks<0>(values, count, ignore, fill);
    } else if (ignore.first == ignore.second) {
        replace_fill_blocks<1>(values, count, ignore, fill);
    } else {
        replace_fill_blocks<2>(values, count, ignore, fill);
    }
}

// Puts count radiances into host byte order, in place (a byte shuffle per
// vector in the AVX2 build, the same results).
RAVEL_TARGET_CLONES void swap_radiances(unsigned char *values, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) {
        uint32_t bits = 0;
        std::memcpy(&bits, values + i * 4, 4);
        bits = __builtin_bswap32(bits);
        std::memcpy(values + i * 4, &bits, 4);
    }
}

// Radiance of the scan into Lt, band-major, from the record as the file
// holds it (in Lt itself for bil and bsq, in rdn.record for bip).  The
// values are handled as their bit patterns, so that the passes are plain
// integer loops that the compiler turns into vector code.
void decode_radiance(AvirisNgPrivateData *data) {
    const AvirisNgImage &rdn = data->rdn;
    const IgnoreBits ignore = radiance_ignore_bits(rdn);
    uint32_t fill = 0;
    const float fill_value = FILL_LT;
    std::memcpy(&fill, &fill_value, sizeof fill);
    const auto npix = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    auto *target = reinterpret_cast<unsigned char *>(data->Lt);

    if (rdn.interleave == kInterleaveBip) {
        // Pixel groups to band rows.
        const auto *source = static_cast<const unsigned char *>(rdn.record);
        for (std::size_t b = 0; b < bands; b++) {
            unsigned char *row = target + b * npix * 4;
            for (std::size_t p = 0; p < npix; p++) {
                std::memcpy(row + p * 4, source + (p * bands + b) * 4, 4);
            }
        }
    }
    if (rdn.swap != 0) swap_radiances(target, npix * bands);
    replace_radiance_fill(target, npix * bands, ignore, fill);
}

// Puts the float64 record of a location or observation image into host
// byte order, in place.
void to_host_order(AvirisNgImage *image) {
    if (image->swap == 0) return;
    auto *bytes = static_cast<unsigned char *>(image->record);
    const auto count = static_cast<std::size_t>(image->record_bytes) / 8;
    for (std::size_t i = 0; i < count; i++) {
        uint64_t bits = 0;
        std::memcpy(&bits, bytes + i * 8, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(bytes + i * 8, &bits, 8);
    }
}

// Value of pixel p in band b of a float64 record in host order.
inline double record_value(const AvirisNgImage &image, int32_t npix, int32_t p, int b) {
    const auto *values = static_cast<const double *>(image.record);
    const std::size_t index =
        image.interleave == kInterleaveBip
            ? static_cast<std::size_t>(p) * static_cast<std::size_t>(image.bands) + b
            : static_cast<std::size_t>(b) * static_cast<std::size_t>(npix) + p;
    return values[index];
}

inline bool is_fill(const AvirisNgImage &image, double value) {
    return image.have_ignore != 0 && value == image.ignore;
}

// Ends the process for a value of the location or observation image that
// is not a position, an angle or a time.  Kept out of the checks' line.
[[noreturn]] __attribute__((noinline, cold)) void refuse_value(const AvirisNgImage &image,
                                                               int32_t scan, int32_t p,
                                                               const char *what, double value,
                                                               double lowest, double highest) {
    if (!std::isfinite(value)) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s scan %d pixel %d: %s is not a finite number\n",
                   image.name, scan, p, what);
    }
    RAVEL_FAIL(ravel::kStatusFailure, "%s scan %d pixel %d: %s %.9g lies outside %g to %g\n",
               image.name, scan, p, what, value, lowest, highest);
}

// A value of the location or observation image that the record hands over:
// AVNG_FILL for fill; otherwise it must be finite and within -limit to limit
// (0 to limit when not_negative).
inline double checked_value(const AvirisNgImage &image, int32_t npix, int32_t scan, int32_t p,
                            int b, const char *what, double limit, bool not_negative) {
    const double value = record_value(image, npix, p, b);
    if (is_fill(image, value)) return AVNG_FILL;
    const double lowest = not_negative ? 0.0 : -limit;
    // Also false for a not-a-number.
    if (!(value >= lowest && value <= limit)) {
        refuse_value(image, scan, p, what, value, lowest, limit);
    }
    return value;
}

// The day of the start of a line: its midnight (epoch seconds) and the
// start's hour of that day.
struct LineDay {
    double midnight = 0.0;
    double start_hours = 0.0;
};

LineDay line_day(double start_time) {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    double start_seconds = 0.0;
    epoch_to_civil(start_time, &year, &month, &day, &start_seconds);
    LineDay line;
    line.midnight = civil_to_epoch(year, month, day, 0.0);
    line.start_hours = start_seconds / kSecondsPerHour;
    return line;
}

// Epoch seconds of a UTC time (decimal hours, 0 to 24) of the line: on the
// start's day, the day after or the day before, whichever brings it within
// 12 hours of the start.
inline double epoch_of_utc(const LineDay &day, double utc) {
    double seconds = utc * kSecondsPerHour;
    if (utc < day.start_hours - kMidnightWrapHours) {
        seconds += kSecondsPerDay;
    } else if (utc > day.start_hours + kMidnightWrapHours) {
        seconds -= kSecondsPerDay;
    }
    return day.midnight + seconds;
}

// Positions and angles of every pixel of the scan, and the time of each
// pixel; returns the UTC time of the scan (decimal hours), the first that
// is not fill.
double decode_geometry(AvirisNgPrivateData *data, int32_t scan, const LineDay &day) {
    const AvirisNgImage &loc = data->loc;
    const AvirisNgImage &obs = data->obs;
    const int32_t npix = data->npix;
    bool have_time = false;
    double utc = 0.0;
    for (int32_t p = 0; p < npix; p++) {
        data->lon[p] =
            checked_value(loc, npix, scan, p, kLocLongitude, "longitude", kMaxLongitude, false);
        data->lat[p] =
            checked_value(loc, npix, scan, p, kLocLatitude, "latitude", kMaxLatitude, false);
        checked_value(loc, npix, scan, p, kLocElevation, "elevation", kMaxMetres, false);
        checked_value(obs, npix, scan, p, kObsPathLength, "path length", kMaxMetres, false);
        data->sena[p] = static_cast<float>(checked_value(obs, npix, scan, p, kObsSensorAzimuth,
                                                         "to-sensor azimuth", kMaxAngle, false));
        data->senz[p] = static_cast<float>(checked_value(obs, npix, scan, p, kObsSensorZenith,
                                                         "to-sensor zenith", kMaxAngle, false));
        data->sola[p] = static_cast<float>(checked_value(obs, npix, scan, p, kObsSolarAzimuth,
                                                         "to-sun azimuth", kMaxAngle, false));
        data->solz[p] = static_cast<float>(
            checked_value(obs, npix, scan, p, kObsSolarZenith, "to-sun zenith", kMaxAngle, false));
        const double time =
            checked_value(obs, npix, scan, p, kObsUtc, "UTC time", kMaxUtcHours, true);
        // A time that is not fill lies within 0 to 24 hours: never AVNG_FILL.
        data->pixel_time[p] = time == AVNG_FILL ? AVNG_FILL : epoch_of_utc(day, time);
        if (!have_time && time != AVNG_FILL) {
            utc = time;
            have_time = true;
        }
    }
    if (!have_time) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s scan %d: the UTC time of every pixel is fill\n",
                   obs.name, scan);
    }
    return utc;
}

// Altitude of the aircraft at pixel p, metres: elevation + path length x
// cos(to-sensor zenith), from the files' float64 values.  False when one of
// the three is fill.
bool pixel_altitude(const AvirisNgPrivateData *data, int32_t p, float *altitude) {
    const double elevation = record_value(data->loc, data->npix, p, kLocElevation);
    const double path = record_value(data->obs, data->npix, p, kObsPathLength);
    const double zenith = record_value(data->obs, data->npix, p, kObsSensorZenith);
    if (is_fill(data->loc, elevation) || is_fill(data->obs, path) || is_fill(data->obs, zenith)) {
        return false;
    }
    *altitude = static_cast<float>(elevation + path * std::cos(zenith * kRadiansPerDegree));
    return true;
}

// Altitude of the scan: at pixel npix / 2, or when that is fill at the
// nearest pixel that is not (the one after it before the one before it);
// AVNG_FILL when every pixel is fill.
float scan_altitude(const AvirisNgPrivateData *data) {
    const int32_t centre = data->npix / 2;
    float altitude = 0.0f;
    for (int32_t step = 0; step <= centre; step++) {
        if (centre + step < data->npix && pixel_altitude(data, centre + step, &altitude)) {
            return altitude;
        }
        if (step > 0 && pixel_altitude(data, centre - step, &altitude)) return altitude;
    }
    return static_cast<float>(AVNG_FILL);
}

// ---- The map grid -----------------------------------------------------

// The radiance header's "map info" as the line the map-info parser reads:
// a braced value on one line.
std::string map_info_line(const ravel::EnviEntry &entry) {
    std::string line = "map info = ";
    if (entry.braced) line += "{";
    for (char c : entry.value) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    if (entry.braced) line += "}";
    return line;
}

// Map coordinates of the centre of pixel i of grid row j.  The pixel axis
// points rotation degrees counter-clockwise from map east, the row axis 90
// degrees clockwise from it (down the image), as ENVI and GDAL lay out a
// rotated grid; (easting, northing) is the outer corner of the first pixel.
struct GridAxes {
    explicit GridAxes(const AvirisNgPrivateData *data)
        : pixel_e(std::cos(data->rotation * kRadiansPerDegree) * data->pixel_size),
          pixel_n(std::sin(data->rotation * kRadiansPerDegree) * data->pixel_size),
          easting(data->easting),
          northing(data->northing) {}

    void centre(double i, double j, double *x, double *y) const {
        const double u = i + 0.5;
        const double v = j + 0.5;
        *x = easting + u * pixel_e + v * pixel_n;
        *y = northing + u * pixel_n - v * pixel_e;
    }

    double pixel_e;  // map step of one pixel along the pixel axis
    double pixel_n;
    double easting;
    double northing;
};

// The grid of the radiance header's "map info" into the record, the
// transform made, and the four corner pixels checked to lie in the zone.
void read_grid(const RasterHeader &rdn, const ravel::EnviEntry &entry, AvirisNgPrivateData *data) {
    const std::string line = map_info_line(entry);
    const ravel::MapInfo info =
        ravel::read_map_info(RAVEL_HERE, "AVIRIS-NG", rdn.path.c_str(), line.c_str());
    data->utm_zone = info.zone;
    data->pixel_size = info.pixel_size;
    data->rotation = info.rotation;
    // The tie point (x, y) counts from 1 at the outer corner of the first
    // pixel: that corner lies x - 1 pixels back along the pixel axis and
    // y - 1 back along the row axis.
    const double theta = info.rotation * kRadiansPerDegree;
    const double pixel_e = std::cos(theta) * info.pixel_size;
    const double pixel_n = std::sin(theta) * info.pixel_size;
    const double p = info.x - 1.0;
    const double r = info.y - 1.0;
    data->easting = info.easting - p * pixel_e - r * pixel_n;
    data->northing = info.northing - p * pixel_n + r * pixel_e;
    data->map_info = copy_text(entry.braced ? "{" + entry.value + "}" : entry.value);
    data->pj = ravel::create_utm_transform(data->utm_zone, "AVIRIS-NG");

    const GridAxes axes(data);
    const int32_t pixels[] = {0, rdn.samples - 1};
    const int32_t rows[] = {0, rdn.lines - 1};
    for (int32_t j : rows) {
        for (int32_t i : pixels) {
            double x = 0.0;
            double y = 0.0;
            axes.centre(i, j, &x, &y);
            if (!ravel::map_point_converts(data->pj, x, y)) {
                RAVEL_FAIL(ravel::kStatusFailure,
                           "AVIRIS-NG header %s: the map grid puts pixel %d of row %d at (%g, "
                           "%g), which is no position in UTM zone %d\n",
                           rdn.path.c_str(), i, j, x, y, data->utm_zone);
            }
        }
    }
}

// Wavelengths of a grid line's radiance: its "wavelength" list, or, in
// headers that give none, its "band names" ("376.44 Nanometers", ...).
std::vector<float> grid_wavelengths(const RasterHeader &header, double scale) {
    if (header.text.find("wavelength") != nullptr) {
        return read_band_list(header, "wavelength", scale);
    }
    const ravel::EnviEntry *names = header.text.find("band names");
    if (names == nullptr) required_entry(header, "wavelength");
    std::vector<std::string> items;
    std::size_t bad = 0;
    if (!ravel::envi_split_list(names->value, &items, &bad) ||
        items.size() != static_cast<std::size_t>(header.bands)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the header has no \"wavelength\", and its \"band names\" are not one "
                   "wavelength per band\n",
                   header.path.c_str());
    }
    std::vector<float> values;
    values.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); i++) {
        const char *text = items[i].c_str();
        char *end = nullptr;
        const double value = std::strtod(text, &end);
        std::string unit = end;
        const std::size_t first = unit.find_first_not_of(" \t");
        unit = first == std::string::npos ? "" : unit.substr(first);
        for (char &c : unit) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        double factor = 0.0;
        if (unit == "nanometers" || unit == "nm") factor = 1.0;
        if (unit == "micrometers" || unit == "um") factor = 1000.0;
        if (end == text || factor == 0.0 || !(std::fabs(value) <= FLT_MAX / factor)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: the header has no \"wavelength\", and item %zu of \"band names\" is "
                       "\"" AVNG_QUOTE "\", not a wavelength in Nanometers or Micrometers\n",
                       header.path.c_str(), i + 1, text);
        }
        values.push_back(static_cast<float>(value * factor));
    }
    return values;
}

// Band widths of a grid line's radiance: its "fwhm" list, or, in headers
// that give none, AVNG_FILL for every band (the file does not say them),
// said once on the standard error.
std::vector<float> grid_widths(const RasterHeader &header, double scale, std::size_t bands) {
    if (header.text.find("fwhm") != nullptr) return read_band_list(header, "fwhm", scale);
    RAVEL_WARN("%s: no \"fwhm\": band widths are not known\n", header.path.c_str());
    return std::vector<float>(bands, static_cast<float>(AVNG_FILL));
}

// Value k of grid pixel p in a record of the lookup table read into
// buffer, in host order.
inline int32_t glt_value(const AvirisNgImage &glt, const int32_t *record, int32_t npix, int32_t p,
                         int k) {
    const std::size_t index = glt.interleave == kInterleaveBip
                                  ? static_cast<std::size_t>(p) * kGltBands + k
                                  : static_cast<std::size_t>(k) * npix + p;
    int32_t value = record[index];
    if (glt.swap != 0)
        value = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
    return value;
}

// Raw position of a lookup-table value: its absolute value (a negative one
// marks an infilled pixel), 0 for none; -1 when it lies outside 1 to count.
inline int64_t raw_index(int32_t value, int32_t count) {
    const int64_t index = value < 0 ? -static_cast<int64_t>(value) : value;
    return index <= count ? index : -1;
}

// Checks every entry of the lookup table against the raw image's samples
// and lines, one grid row at a time.
void check_lookup_table(const AvirisNgPrivateData *data) {
    const AvirisNgImage &glt = data->glt;
    std::vector<int32_t> record(static_cast<std::size_t>(data->npix) * kGltBands);
    for (int32_t j = 0; j < data->nscan; j++) {
        read_scan_record(glt, j, data->nscan, record.data());
        for (int32_t p = 0; p < data->npix; p++) {
            const int32_t sample = glt_value(glt, record.data(), data->npix, p, kGltSample);
            const int32_t line = glt_value(glt, record.data(), data->npix, p, kGltLine);
            if (raw_index(sample, data->raw_samples) < 0 || raw_index(line, data->raw_lines) < 0) {
                RAVEL_FAIL(ravel::kStatusFailure,
                           "%s row %d pixel %d: raw sample %d line %d lies outside the %d samples "
                           "x %d lines of %s\n",
                           glt.name, j, p, sample, line, data->raw_samples, data->raw_lines,
                           data->loc.name);
            }
        }
    }
}

// Reads one value of bytes at offset of image into value, in host order.
void read_one(const AvirisNgImage &image, int32_t scan, int64_t offset, void *value,
              std::size_t bytes) {
    read_exactly(image, scan, value, bytes, offset);
    if (image.swap == 0) return;
    auto *raw = static_cast<unsigned char *>(value);
    for (std::size_t i = 0; i < bytes / 2; i++) {
        const unsigned char c = raw[i];
        raw[i] = raw[bytes - 1 - i];
        raw[bytes - 1 - i] = c;
    }
}

// Byte offset of value (line, sample, band) in an image of samples x lines.
int64_t value_offset(const AvirisNgImage &image, int64_t samples, int64_t lines, int64_t line,
                     int64_t sample, int64_t band) {
    int64_t index = 0;
    if (image.interleave == kInterleaveBip) {
        index = (line * samples + sample) * image.bands + band;
    } else if (image.interleave == kInterleaveBil) {
        index = (line * image.bands + band) * samples + sample;
    } else {
        index = (band * lines + line) * samples + sample;
    }
    return image.offset + index * image.element_size;
}

// Ground elevation under grid pixel p of row j: the location image's band 3
// at the raw pixel of the lookup table.  False when the table has no pixel
// there or the elevation is fill.
bool grid_elevation(const AvirisNgPrivateData *data, int32_t j, int32_t p, double *elevation) {
    const AvirisNgImage &glt = data->glt;
    int32_t entry[kGltBands] = {0, 0};
    for (int k = 0; k < kGltBands; k++) {
        read_one(glt, j, value_offset(glt, data->npix, data->nscan, j, p, k), &entry[k], 4);
    }
    // Checked against the raw image at the open.
    const int64_t sample = raw_index(entry[kGltSample], data->raw_samples);
    const int64_t line = raw_index(entry[kGltLine], data->raw_lines);
    if (sample <= 0 || line <= 0) return false;
    const AvirisNgImage &loc = data->loc;
    double value = 0.0;
    read_one(
        loc, j,
        value_offset(loc, data->raw_samples, data->raw_lines, line - 1, sample - 1, kLocElevation),
        &value, 8);
    if (is_fill(loc, value)) return false;
    if (!(std::fabs(value) <= kMaxMetres)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s line %lld sample %lld (under row %d pixel %d): elevation %.9g is not a "
                   "finite number from %g to %g\n",
                   loc.name, static_cast<long long>(line - 1), static_cast<long long>(sample - 1),
                   j, p, value, -kMaxMetres, kMaxMetres);
    }
    *elevation = value;
    return true;
}

// Altitude of the aircraft over grid pixel p of row j: elevation + path
// length x cos(to-sensor zenith); AVNG_FILL when one of them is not known.
float grid_altitude(const AvirisNgPrivateData *data, int32_t j, int32_t p) {
    if (data->have_altitude == 0) return static_cast<float>(AVNG_FILL);
    const double path = record_value(data->obs, data->npix, p, kObsPathLength);
    const double zenith = record_value(data->obs, data->npix, p, kObsSensorZenith);
    double elevation = 0.0;
    if (is_fill(data->obs, path) || is_fill(data->obs, zenith) ||
        !grid_elevation(data, j, p, &elevation)) {
        return static_cast<float>(AVNG_FILL);
    }
    return static_cast<float>(elevation + path * std::cos(zenith * kRadiansPerDegree));
}

// The centre-most pixel of the row whose time is not fill (npix / 2, then
// the one after it before the one before it), or -1.
int32_t centre_most_timed(const AvirisNgImage &obs, int32_t npix) {
    const int32_t centre = npix / 2;
    for (int32_t step = 0; step <= centre; step++) {
        if (centre + step < npix &&
            !is_fill(obs, record_value(obs, npix, centre + step, kObsUtc))) {
            return centre + step;
        }
        if (step > 0 && !is_fill(obs, record_value(obs, npix, centre - step, kObsUtc))) {
            return centre - step;
        }
    }
    return -1;
}

// The UTC time (decimal hours) of the nearest row to row j that has one
// (the one after before the one before), for a row without any pixel.
double nearest_row_time(const AvirisNgPrivateData *data, int32_t j) {
    AvirisNgImage other = data->obs;
    std::vector<double> record(static_cast<std::size_t>(data->npix) * AVNG_OBS_BANDS);
    other.record = record.data();
    for (int32_t step = 1; step < data->nscan; step++) {
        for (int32_t row : {j + step, j - step}) {
            if (row < 0 || row >= data->nscan) continue;
            read_scan_record(other, row, data->nscan, other.record);
            to_host_order(&other);
            const int32_t p = centre_most_timed(other, data->npix);
            if (p >= 0) {
                return checked_value(other, data->npix, row, p, kObsUtc, "UTC time", kMaxUtcHours,
                                     true);
            }
        }
    }
    RAVEL_FAIL(ravel::kStatusFailure, "%s: the UTC time of every pixel is fill\n", data->obs.name);
}

// Converts n map points with PROJ, in place: each point as proj_trans
// converts it alone (height 0, no time), in one call over the row.
void convert_points(PJ *pj, double *x, double *y, std::size_t n) {
    proj_trans_generic(pj, PJ_FWD, x, sizeof(double), n, y, sizeof(double), n, nullptr, 0, 0,
                       nullptr, 0, 0);
}

// The map centre of every pixel of row j into lon and lat, to be converted.
void grid_centres(AvirisNgPrivateData *data, int32_t j) {
    const GridAxes axes(data);
    for (int32_t p = 0; p < data->npix; p++) axes.centre(p, j, &data->lon[p], &data->lat[p]);
}

// Every converted centre of row j must be a position.
void check_places(const AvirisNgPrivateData *data, int32_t j) {
    for (int32_t p = 0; p < data->npix; p++) {
        if (!(std::fabs(data->lon[p]) <= kMaxLongitude) ||
            !(std::fabs(data->lat[p]) <= kMaxLatitude)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s row %d pixel %d: the map grid gives no position in UTM zone %d\n",
                       data->rdn.name, j, p, data->utm_zone);
        }
    }
}

// One grid row into the record.
void read_grid_row(AvirisNgPrivateData *data, int32_t j) {
    // Longitude and latitude of the centre of every pixel, every centre
    // converted by PROJ on the calling thread in one call over the row.
    grid_centres(data, j);
    convert_points(data->pj, data->lon, data->lat, static_cast<std::size_t>(data->npix));
    void *radiance = data->rdn.interleave == kInterleaveBip ? data->rdn.record : data->Lt;
    read_scan_record(data->rdn, j, data->nscan, radiance);
    read_scan_record(data->obs, j, data->nscan, data->obs.record);
    to_host_order(&data->obs);

    const LineDay day = line_day(data->start_time);
    const AvirisNgImage &obs = data->obs;
    const int32_t npix = data->npix;
    for (int32_t p = 0; p < npix; p++) {
        checked_value(obs, npix, j, p, kObsPathLength, "path length", kMaxMetres, false);
        data->sena[p] = static_cast<float>(checked_value(obs, npix, j, p, kObsSensorAzimuth,
                                                         "to-sensor azimuth", kMaxAngle, false));
        data->senz[p] = static_cast<float>(
            checked_value(obs, npix, j, p, kObsSensorZenith, "to-sensor zenith", kMaxAngle, false));
        data->sola[p] = static_cast<float>(
            checked_value(obs, npix, j, p, kObsSolarAzimuth, "to-sun azimuth", kMaxAngle, false));
        data->solz[p] = static_cast<float>(
            checked_value(obs, npix, j, p, kObsSolarZenith, "to-sun zenith", kMaxAngle, false));
        const double time = checked_value(obs, npix, j, p, kObsUtc, "UTC time", kMaxUtcHours, true);
        data->pixel_time[p] = time == AVNG_FILL ? AVNG_FILL : epoch_of_utc(day, time);
    }
    const int32_t centre = centre_most_timed(obs, npix);
    if (centre >= 0) {
        data->scan_time = data->pixel_time[centre];
        data->alt = grid_altitude(data, j, centre);
    } else {
        data->scan_time = epoch_of_utc(day, nearest_row_time(data, j));
        data->alt = static_cast<float>(AVNG_FILL);
    }
    decode_radiance(data);
    check_places(data, j);
    ravel::set_scan_clock(data);
}

// Opens the files of a grid line beside the radiance and fills the grid
// part of the record.
void open_grid(const LineNames &names, const RasterHeader &rdn, const ravel::EnviEntry &map_info,
               AvirisNgPrivateData *data) {
    data->grid = 1;
    read_grid(rdn, map_info, data);

    const std::vector<std::string> obs_names = observation_on_grid_names(names);
    const std::string obs_image = first_present(obs_names);
    if (obs_image.empty()) {
        std::string tried;
        for (const std::string &name : obs_names)
            tried += (tried.empty() ? "" : ", ") + name + ".hdr";
        RAVEL_FAIL(ravel::kStatusOpen,
                   "%s: no observation image on its map grid beside it (tried %s)\n",
                   rdn.path.c_str(), tried.c_str());
    }
    RasterHeader obs;
    read_raster_header(obs_image + ".hdr", &obs);
    check_kind(obs, kObservationKind);
    check_same_grid(obs, rdn);
    // Fill of the observation geometry is -9999 where the header names none.
    if (!obs.have_ignore) {
        obs.have_ignore = true;
        obs.ignore = AVNG_FILL;
    }

    const std::string glt_image = first_present(lookup_table_names(names));
    const std::string loc_image = names.sibling("loc");
    const bool have_loc = exists(loc_image + ".hdr");
    RasterHeader glt;
    RasterHeader loc;
    if (!glt_image.empty()) {
        read_raster_header(glt_image + ".hdr", &glt);
        check_kind(glt, kLookupTableKind);
        check_same_grid(glt, rdn);
    }
    if (have_loc) {
        read_raster_header(loc_image + ".hdr", &loc);
        check_kind(loc, kLocationKind);
    }
    open_image(obs_image, obs, static_cast<int32_t>(sizeof(double)), &data->obs);
    if (glt_image.empty() || !have_loc) {
        RAVEL_WARN("%s: no lookup table and location image: altitude is not known\n",
                   rdn.path.c_str());
        return;
    }
    open_image(glt_image, glt, static_cast<int32_t>(sizeof(int32_t)), &data->glt);
    open_image(loc_image, loc, static_cast<int32_t>(sizeof(double)), &data->loc);
    data->raw_samples = loc.samples;
    data->raw_lines = loc.lines;
    data->have_altitude = 1;
}

// Releases a record and everything it holds: descriptors, names, arrays.
// Every member may still be empty (an open that failed half way).
void release_record(AvirisNgPrivateData *data) noexcept {
    if (data == nullptr) return;
    close_image(&data->rdn);
    close_image(&data->loc);
    close_image(&data->obs);
    close_image(&data->glt);
    if (data->pj != nullptr) proj_destroy(data->pj);
    data->pj = nullptr;
    std::free(data->map_info);
    data->map_info = nullptr;
    std::free(data->pixel_time);
    data->pixel_time = nullptr;
    float **floats[] = {&data->wave, &data->fwhm, &data->sena, &data->senz,
                        &data->sola, &data->solz, &data->Lt};
    for (float **array : floats) {
        std::free(*array);
        *array = nullptr;
    }
    std::free(data->lon);
    std::free(data->lat);
    std::free(data);
}

// The record of an open under way, stored in the caller's *data at once.
// Unless kept, it is released when the open unwinds, and *data emptied.
class RecordGuard {
  public:
    RecordGuard(AvirisNgPrivateData *record, AvirisNgPrivateData **data)
        : record_(record), data_(data) {
        *data_ = record_;
    }
    ~RecordGuard() {
        if (record_ == nullptr) return;
        release_record(record_);
        *data_ = nullptr;
    }
    RecordGuard(const RecordGuard &) = delete;
    RecordGuard &operator=(const RecordGuard &) = delete;

    AvirisNgPrivateData *keep() noexcept {
        AvirisNgPrivateData *record = record_;
        record_ = nullptr;
        return record;
    }

  private:
    AvirisNgPrivateData *record_;
    AvirisNgPrivateData **data_;
};

}  // namespace

namespace ravel {
namespace c_impl {

AvirisNgPrivateData *open_aviris_ng(const char *header, AvirisNgPrivateData **data) {
    auto *record = ravel::alloc_zeroed<AvirisNgPrivateData>(1);
    if (record == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate private data for AVIRIS-NG\n");
    }
    record->rdn.fd = -1;
    record->loc.fd = -1;
    record->obs.fd = -1;
    record->glt.fd = -1;
    // Until the open has succeeded a failure releases the record with all it
    // holds (names, descriptors, arrays) and empties *data.
    RecordGuard guard(record, data);

    ravel::FlightStart start;
    const LineNames names = line_names(header, &start);

    // Every header is read and checked before any image is opened.
    RasterHeader rdn;
    read_raster_header(names.rdn_header, &rdn);
    check_kind(rdn, kRadianceKind);
    const ravel::EnviEntry *map_info = rdn.text.find("map info");
    if (map_info == nullptr && names.says_ort) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the name says orthorectified (\"_ort\"), but the header has no \"map "
                   "info\"\n",
                   header);
    }
    std::vector<float> wave;
    std::vector<float> fwhm;
    record->npix = rdn.samples;
    record->nscan = rdn.lines;
    record->numBands = rdn.bands;
    if (map_info != nullptr) {
        const double scale = nanometres_per_unit(rdn);
        wave = grid_wavelengths(rdn, scale);
        fwhm = grid_widths(rdn, scale, wave.size());
        open_grid(names, rdn, *map_info, record);
    } else {
        RasterHeader loc;
        RasterHeader obs;
        read_raster_header(names.sibling("loc") + ".hdr", &loc);
        refuse_map_grid(loc, rdn);
        check_kind(loc, kLocationKind);
        check_same_grid(loc, rdn);
        read_raster_header(names.sibling("obs") + ".hdr", &obs);
        refuse_map_grid(obs, rdn);
        check_kind(obs, kObservationKind);
        check_same_grid(obs, rdn);
        const double scale = nanometres_per_unit(rdn);
        wave = read_band_list(rdn, "wavelength", scale);
        fwhm = read_band_list(rdn, "fwhm", scale);
        open_image(names.rdn_image, rdn, static_cast<int32_t>(sizeof(float)), &record->rdn);
        open_image(names.sibling("loc"), loc, static_cast<int32_t>(sizeof(double)), &record->loc);
        open_image(names.sibling("obs"), obs, static_cast<int32_t>(sizeof(double)), &record->obs);
    }
    if (record->grid != 0) {
        open_image(names.rdn_image, rdn, static_cast<int32_t>(sizeof(float)), &record->rdn);
        if (record->have_altitude != 0) check_lookup_table(record);
    }

    const auto npix = static_cast<std::size_t>(record->npix);
    const auto bands = static_cast<std::size_t>(record->numBands);
    // Within kMaxScanLineBytes, checked above: the products cannot overflow.
    const std::size_t radiance = npix * bands;
    record->wave = ravel::alloc_zeroed<float>(bands);
    record->fwhm = ravel::alloc_zeroed<float>(bands);
    record->lon = ravel::alloc_zeroed<double>(npix);
    record->lat = ravel::alloc_zeroed<double>(npix);
    record->pixel_time = ravel::alloc_zeroed<double>(npix);
    record->sena = ravel::alloc_zeroed<float>(npix);
    record->senz = ravel::alloc_zeroed<float>(npix);
    record->sola = ravel::alloc_zeroed<float>(npix);
    record->solz = ravel::alloc_zeroed<float>(npix);
    record->Lt = ravel::alloc_zeroed<float>(radiance);
    if (record->rdn.interleave == kInterleaveBip) {
        record->rdn.record = ravel::alloc_zeroed<float>(radiance);
    }
    // On a map grid the location image is read one elevation at a time.
    if (record->grid == 0) record->loc.record = ravel::alloc_zeroed<double>(npix * AVNG_LOC_BANDS);
    record->obs.record = ravel::alloc_zeroed<double>(npix * AVNG_OBS_BANDS);
    if (record->wave == nullptr || record->fwhm == nullptr || record->lon == nullptr ||
        record->lat == nullptr || record->pixel_time == nullptr || record->sena == nullptr ||
        record->senz == nullptr || record->sola == nullptr || record->solz == nullptr ||
        record->Lt == nullptr ||
        (record->rdn.interleave == kInterleaveBip && record->rdn.record == nullptr) ||
        (record->grid == 0 && record->loc.record == nullptr) || record->obs.record == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate the AVIRIS-NG scan-line arrays\n");
    }
    std::memcpy(record->wave, wave.data(), bands * sizeof(float));
    std::memcpy(record->fwhm, fwhm.data(), bands * sizeof(float));

    civil_to_year_doy_msec(start.year, start.month, start.day, start.hour, start.minute,
                           start.second, &record->year, &record->doy, &record->msec);
    record->month = start.month;
    record->day = start.day;
    record->hour = start.hour;
    record->min = start.minute;
    record->sec = static_cast<float>(start.second);
    record->start_time = start.epoch;
    record->scan_time = record->start_time;
    ravel::progress("Date of AVIRIS-NG flight: %s\n", epoch_to_iso_text(record->start_time, 'G'));
    if (record->grid == 0) {
        ravel::progress("Opening AVIRIS-NG images %s, %s and %s\n", record->rdn.name,
                        record->loc.name, record->obs.name);
        return guard.keep();
    }
    ravel::progress(
        "Opening AVIRIS-NG map grid images %s and %s (UTM zone %d, %g m pixels, rotation %g "
        "degrees)\n",
        record->rdn.name, record->obs.name, record->utm_zone, record->pixel_size, record->rotation);
    return guard.keep();
}

int read_aviris_ng(AvirisNgPrivateData *data, int32_t scan) {
    if (scan < 0 || scan >= data->nscan) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "scan %d is outside the scan lines 0 to %d of the AVIRIS-NG flight line\n", scan,
                   data->nscan - 1);
    }
    if (data->grid != 0) {
        read_grid_row(data, scan);
        return 0;
    }
    void *radiance = data->rdn.interleave == kInterleaveBip ? data->rdn.record : data->Lt;
    read_scan_record(data->rdn, scan, data->nscan, radiance);
    read_scan_record(data->loc, scan, data->nscan, data->loc.record);
    read_scan_record(data->obs, scan, data->nscan, data->obs.record);
    to_host_order(&data->loc);
    to_host_order(&data->obs);

    const LineDay day = line_day(data->start_time);
    const double utc = decode_geometry(data, scan, day);
    data->alt = scan_altitude(data);
    decode_radiance(data);
    data->scan_time = epoch_of_utc(day, utc);
    ravel::set_scan_clock(data);
    return 0;
}

int close_aviris_ng(AvirisNgPrivateData *data) {
    release_record(data);
    return 0;
}

}  // namespace c_impl

namespace core {

Outcome open_aviris_ng(ReaderState &state, const char *header, AvirisNgPrivateData **data) {
    *data = nullptr;
    return run_core(state, [&] { c_impl::open_aviris_ng(header, data); });
}

Outcome read_aviris_ng(ReaderState &state, AvirisNgPrivateData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_aviris_ng(data, scan); });
}

void close_aviris_ng(ReaderState &state, AvirisNgPrivateData *data) {
    StateScope scope(state);
    c_impl::close_aviris_ng(data);
}

}  // namespace core
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

AvirisNgPrivateData *open_aviris_ng(const char *header, AvirisNgPrivateData **data) {
    return ravel::c_shell([&] { return ravel::c_impl::open_aviris_ng(header, data); });
}

int read_aviris_ng(AvirisNgPrivateData *data, int32_t scan) {
    return ravel::c_shell([&] { return ravel::c_impl::read_aviris_ng(data, scan); });
}

int close_aviris_ng(AvirisNgPrivateData *data) {
    return ravel::c_shell([&] { return ravel::c_impl::close_aviris_ng(data); });
}

}  // extern "C"
