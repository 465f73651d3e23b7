// L1B granule reader: open a NetCDF-4 radiance granule in sensor geometry
// and the observation granule beside it, read them scan line by scan line,
// close them.
//
// Two layouts:
//   EMIT       EMIT_L1B_RAD_<v>_<start>_<orbit>_<scene>.nc: root "radiance"
//              (downtrack, crosstrack, bands) float32, stored contiguous;
//              "sensor_band_parameters/wavelengths" and "fwhm"; group
//              "location" with "lon", "lat", "elev" (downtrack, crosstrack).
//              EMIT_L1B_OBS_<same>.nc: root "obs" (downtrack, crosstrack,
//              11 quantities).
//   granule    AVIRIS-3 and AVIRIS-NG, <line>_<scene>_L1B_RDN_<hash>_RDN.nc:
//              "radiance/radiance" (wavelength, lines, samples) float32,
//              chunked across bands, lines and samples and compressed;
//              "radiance/wavelength" and "fwhm"; root "lon", "lat",
//              "elev" (lines, samples).  <line>_<scene>_L1B_ORT_<hash>_OBS.nc:
//              group "observation_parameters", one (lines, samples)
//              variable per quantity.
// The eleven observation quantities are those of the AVIRIS-NG obs image,
// in its order; the reader hands over path length (for the altitude), the
// four angles and the UTC time in decimal hours, whose date is that of the
// radiance's time_coverage_start.
//
// Everything a read uses is looked up and checked at the open.  A read
// takes the scan's hyperslab of each variable (one scan line in memory).
// A radiance chunked across lines is read a row of chunks at a time into
// one block, and the other chunked variables get a chunk cache of one row
// of chunks, so reading every scan in order decompresses each chunk once.
// netCDF is not thread-safe: every netCDF call is made under one lock of
// the whole library, and each record keeps its own ids and buffers.
#include <dirent.h>
#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "c_shell.h"
#include "epochal.h"
#include "l1b_granule.h"
#include "libravel.h"
#include "ravel_alloc.h"
#include "ravel_core.h"
#include "ravel_fail.h"
#include "scan_clock.h"

namespace {

// ---- Product constants ------------------------------------------------

// Quantities of the observation granule that the record hands over, and
// their band in the EMIT obs variable (from 0).
enum Quantity { kPathLength, kSensorAzimuth, kSensorZenith, kSolarAzimuth, kSolarZenith, kUtc };
constexpr int kQuantities = 6;
constexpr int kEmitObsBand[kQuantities] = {0, 1, 2, 3, 4, 9};
constexpr int kEmitObsBandsUsed = 10;  // bands 0 to 9 must be there
const char *const kQuantityWhat[kQuantities] = {"path length",      "to-sensor azimuth",
                                                "to-sensor zenith", "to-sun azimuth",
                                                "to-sun zenith",    "UTC time"};

enum Position { kLongitude, kLatitude, kElevation };
constexpr int kPositions = 3;
const char *const kPositionName[kPositions] = {"lon", "lat", "elev"};

// Fill of the products, used when a variable carries no _FillValue.
constexpr double kProductFill = -9999.0;

// One scan line of one variable may take at most this many bytes.  A
// larger one does not come from these instruments.
constexpr int64_t kMaxScanLineBytes = int64_t{256} * 1024 * 1024;
// A block of radiance lines, or the chunk cache of one variable, holds at
// most this many bytes: the 256 lines of every band of a real AVIRIS-3
// radiance take 359 MB.  A radiance whose row of chunks takes more is read
// line by line through a cache this large, which stays correct but
// decompresses some chunks more than once.
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{420} * 1024 * 1024;

// Pixels of the EMIT radiance read and transposed at a time: a whole line
// of the instrument (1242 pixels of 285 bands take 1.4 MB) in one read.
constexpr std::size_t kEmitBlockPixels = 2048;

// Ranges outside which a value is not a position, an angle or a time.
constexpr double kMaxLongitude = 360.0;
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxAngle = 360.0;
constexpr double kMaxMetres = 1.0e7;  // elevation and path length
constexpr double kMaxUtcHours = 24.0;

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;
// A time of day is put on the day that brings it within this of the start.
constexpr double kHalfDaySeconds = 43200.0;

// Longest part of an attribute quoted in a message.
#define L1B_QUOTE "%.64s"

// ---- The lock around netCDF -------------------------------------------

// Recursive, so that an owner closing an id while the lock is held (on the
// way out of a failing open) does not deadlock.
std::recursive_mutex &netcdf_lock() {
    static std::recursive_mutex lock;
    return lock;
}
using NetcdfGuard = std::lock_guard<std::recursive_mutex>;

// One open netCDF file, closed by its owner.
struct NetcdfFile {
    std::string path;
    int id = -1;

    NetcdfFile() = default;
    NetcdfFile(const NetcdfFile &) = delete;
    NetcdfFile &operator=(const NetcdfFile &) = delete;
    ~NetcdfFile() { close(); }
    void close() {
        if (id < 0) return;
        const NetcdfGuard guard(netcdf_lock());
        nc_close(id);
        id = -1;
    }
};

// One variable that the reads use.
struct Variable {
    const NetcdfFile *file = nullptr;
    int group = -1;    // netCDF id of the group that holds it
    int id = -1;       // its variable id
    std::string name;  // its path in the file, "location/lon"
    nc_type type = NC_NAT;
    std::vector<std::size_t> shape;
    double fill = kProductFill;
};

// An observation quantity that the reads do not use (solar phase, slope,
// aspect, cosine(i), Earth-Sun distance of the granule layout), looked up
// and read only when a caller asks for its row.
struct LateQuantity {
    enum { kUnknown, kMissing, kPresent } state = kUnknown;
    Variable variable;
    std::vector<double> line;
    int64_t scan = -1;  // the scan line holds, -1 for none
};

}  // namespace

// The reader's part of a record.
struct L1bGranuleReader {
    bool emit = false;
    NetcdfFile rdn;
    NetcdfFile obs;
    Variable radiance;
    Variable positions[kPositions];
    // The EMIT obs variable, or one variable per quantity.
    Variable emit_obs;
    Variable quantities[kQuantities];
    int32_t emit_obs_bands = 0;
    float radiance_fill = static_cast<float>(kProductFill);
    double start_midnight = 0.0;  // epoch seconds of 00:00 of the start's day

    // Scan-line buffers: the EMIT radiance as stored (pixel-major), the
    // positions, the EMIT obs line as stored, and each quantity.
    std::vector<float> radiance_line;
    std::vector<double> position_line[kPositions];
    std::vector<double> emit_obs_line;
    std::vector<double> quantity_line[kQuantities];

    // A contiguous EMIT radiance in the host's float32 is read with pread
    // from its place in the file, bypassing the netCDF call per block.
    int radiance_fd = -1;
    int64_t radiance_offset = -1;

    // A radiance (bands, lines, samples) chunked across lines is read a row
    // of chunks at a time into block: block_lines lines of every band, the
    // first of them block_first (-1 before the first read).
    std::size_t block_lines = 0;
    int64_t block_first = -1;
    std::unique_ptr<float[]> block;

    // The scan the last successful read read (-1: none), and the
    // observation quantities read on request, by their obs band.
    int64_t scan_read = -1;
    LateQuantity late[ravel::core::kGranuleObservationQuantities];

    L1bGranuleReader() = default;
    L1bGranuleReader(const L1bGranuleReader &) = delete;
    L1bGranuleReader &operator=(const L1bGranuleReader &) = delete;
    ~L1bGranuleReader() {
        if (radiance_fd >= 0) close(radiance_fd);
    }
};

namespace {

// ---- Lookups ----------------------------------------------------------

std::string netcdf_text(int status) { return nc_strerror(status); }

void open_netcdf(const std::string &path, NetcdfFile *file) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0 || !S_ISREG(node.st_mode)) {
        RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", path.c_str());
    }
    file->path = path;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &file->id);
    if (status != NC_NOERR) {
        file->id = -1;
        RAVEL_FAIL(ravel::kStatusFailure, "%s: not a NetCDF-4 granule (%s)\n", path.c_str(),
                   netcdf_text(status).c_str());
    }
}

int find_group(const NetcdfFile &file, const char *group) {
    int id = -1;
    if (nc_inq_grp_ncid(file.id, group, &id) != NC_NOERR) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the group \"%s\" is missing\n", file.path.c_str(),
                   group);
    }
    return id;
}

const char *type_name(nc_type type) {
    switch (type) {
        case NC_BYTE:
            return "int8";
        case NC_UBYTE:
            return "uint8";
        case NC_CHAR:
            return "char";
        case NC_SHORT:
            return "int16";
        case NC_USHORT:
            return "uint16";
        case NC_INT:
            return "int32";
        case NC_UINT:
            return "uint32";
        case NC_INT64:
            return "int64";
        case NC_UINT64:
            return "uint64";
        case NC_FLOAT:
            return "float32";
        case NC_DOUBLE:
            return "float64";
        case NC_STRING:
            return "string";
        default:
            return "of a user-defined type";
    }
}

std::string shape_text(const std::vector<std::size_t> &shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); i++) {
        if (i > 0) text += " x ";
        text += std::to_string(shape[i]);
    }
    return text + ")";
}

// The variable name of group (-1: the root) in file, of rank dims, of
// float32 (float_only) or float32 or float64, with its fill value.
// expected names the dimensions for the message of a wrong rank.
Variable find_variable(const NetcdfFile &file, int group, const char *group_name, const char *name,
                       int rank, bool float_only, const char *expected) {
    Variable variable;
    variable.file = &file;
    variable.group = group >= 0 ? group : file.id;
    variable.name = group_name != nullptr ? std::string(group_name) + "/" + name : name;
    const char *path = file.path.c_str();
    if (nc_inq_varid(variable.group, name, &variable.id) != NC_NOERR) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the variable \"%s\" is missing\n", path,
                   variable.name.c_str());
    }
    int ndims = 0;
    int dims[NC_MAX_VAR_DIMS] = {};
    if (nc_inq_var(variable.group, variable.id, nullptr, &variable.type, &ndims, nullptr,
                   nullptr) != NC_NOERR ||
        ndims > NC_MAX_VAR_DIMS || nc_inq_vardimid(variable.group, variable.id, dims) != NC_NOERR) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the variable \"%s\" cannot be inquired\n", path,
                   variable.name.c_str());
    }
    const bool floating = variable.type == NC_FLOAT || (!float_only && variable.type == NC_DOUBLE);
    if (!floating) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the variable \"%s\" is %s, not %s\n", path,
                   variable.name.c_str(), type_name(variable.type),
                   float_only ? "float32" : "float32 or float64");
    }
    variable.shape.resize(static_cast<std::size_t>(ndims));
    for (int d = 0; d < ndims; d++) {
        if (nc_inq_dimlen(variable.group, dims[d], &variable.shape[d]) != NC_NOERR) {
            RAVEL_FAIL(ravel::kStatusFailure, "%s: the variable \"%s\" cannot be inquired\n", path,
                       variable.name.c_str());
        }
    }
    if (ndims != rank) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the variable \"%s\" has %d dimensions %s, not the %d of %s\n", path,
                   variable.name.c_str(), ndims, shape_text(variable.shape).c_str(), rank,
                   expected);
    }
    nc_type fill_type = NC_NAT;
    std::size_t fill_count = 0;
    if (nc_inq_att(variable.group, variable.id, "_FillValue", &fill_type, &fill_count) ==
            NC_NOERR &&
        fill_count == 1) {
        if (nc_get_att_double(variable.group, variable.id, "_FillValue", &variable.fill) !=
                NC_NOERR ||
            !std::isfinite(variable.fill)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: the variable \"%s\" has a _FillValue that is not a finite number\n",
                       path, variable.name.c_str());
        }
    }
    return variable;
}

// The lines and samples of a (lines, samples, ...) or (..., lines,
// samples) variable must be the radiance's.
void check_grid(const Variable &variable, std::size_t line_dim, std::size_t lines,
                std::size_t samples, const std::string &radiance_path) {
    const std::size_t got_lines = variable.shape[line_dim];
    const std::size_t got_samples = variable.shape[line_dim + 1];
    if (got_lines != lines || got_samples != samples) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the variable \"%s\" has %zu lines x %zu samples, but the radiance of %s "
                   "has %zu x %zu\n",
                   variable.file->path.c_str(), variable.name.c_str(), got_lines, got_samples,
                   radiance_path.c_str(), lines, samples);
    }
}

// A band list (wavelengths, widths) of bands values, in nm.
std::vector<float> band_list(const Variable &variable, std::size_t bands) {
    if (variable.shape[0] != bands) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the variable \"%s\" has %zu values, but the radiance has %zu bands\n",
                   variable.file->path.c_str(), variable.name.c_str(), variable.shape[0], bands);
    }
    std::vector<float> values(bands);
    if (nc_get_var_float(variable.group, variable.id, values.data()) != NC_NOERR) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s: the variable \"%s\" cannot be read\n",
                   variable.file->path.c_str(), variable.name.c_str());
    }
    for (float value : values) {
        if (!std::isfinite(value) || value < 0.0f) {
            RAVEL_FAIL(
                ravel::kStatusFailure, "%s: the variable \"%s\" holds %.9g, not a length in nm\n",
                variable.file->path.c_str(), variable.name.c_str(), static_cast<double>(value));
        }
    }
    return values;
}

// Smallest prime at or above n (n small: the chunks of one variable).
std::size_t prime_at_least(std::size_t n) {
    for (std::size_t candidate = std::max<std::size_t>(n, 2);; candidate++) {
        bool prime = true;
        for (std::size_t d = 2; d * d <= candidate; d++) {
            if (candidate % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) return candidate;
    }
}

// Gives a chunked variable a cache of one row of chunks across the scan
// lines (dimension line_dim), so that a pass over the scans in order
// decompresses each chunk once.  The cache has a slot for every chunk of
// the variable: no two chunks share one and push each other out.
void size_chunk_cache(const Variable &variable, std::size_t line_dim) {
    int storage = NC_CONTIGUOUS;
    std::vector<std::size_t> chunk(variable.shape.size());
    if (nc_inq_var_chunking(variable.group, variable.id, &storage, chunk.data()) != NC_NOERR ||
        storage != NC_CHUNKED) {
        return;
    }
    const std::size_t element = variable.type == NC_DOUBLE ? 8 : 4;
    std::size_t row_bytes = element;
    std::size_t chunks = 1;
    for (std::size_t d = 0; d < chunk.size(); d++) {
        const std::size_t size = std::max<std::size_t>(chunk[d], 1);
        const std::size_t across = (variable.shape[d] + size - 1) / size;
        chunks *= std::max<std::size_t>(across, 1);
        const std::size_t extent = d == line_dim ? size : across * size;
        row_bytes = row_bytes > kMaxChunkCacheBytes / std::max<std::size_t>(extent, 1)
                        ? kMaxChunkCacheBytes
                        : row_bytes * extent;
    }
    row_bytes = std::min(row_bytes, kMaxChunkCacheBytes);
    const std::size_t slots = prime_at_least(std::min<std::size_t>(chunks + 1, 1000003));
    if (nc_set_var_chunk_cache(variable.group, variable.id, row_bytes, slots, 1.0f) != NC_NOERR) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the chunk cache of the variable \"%s\" cannot be set to %zu bytes\n",
                   variable.file->path.c_str(), variable.name.c_str(), row_bytes);
    }
}

struct Sizes {
    std::size_t lines = 0;
    std::size_t samples = 0;
    std::size_t bands = 0;
};

// A (bands, lines, samples) radiance chunked across lines: when a row of
// chunks' lines of every band fits in kMaxChunkCacheBytes, the reads take
// such a block at once, each chunk decompressed once straight into it, and
// netCDF keeps no chunk cache of its own for the variable.  False when the
// radiance is read line by line through a chunk cache instead.
bool plan_radiance_blocks(L1bGranuleReader *reader, const Sizes &sizes) {
    const Variable &radiance = reader->radiance;
    int storage = NC_CONTIGUOUS;
    std::size_t chunk[3] = {0, 0, 0};
    if (nc_inq_var_chunking(radiance.group, radiance.id, &storage, chunk) != NC_NOERR ||
        storage != NC_CHUNKED || chunk[1] <= 1) {
        return false;
    }
    const std::size_t lines = std::min(chunk[1], sizes.lines);
    const std::size_t line_values = sizes.bands * sizes.samples;  // checked at the open
    if (lines > kMaxChunkCacheBytes / sizeof(float) / line_values) return false;
    if (nc_set_var_chunk_cache(radiance.group, radiance.id, 0, 0, 0.0f) != NC_NOERR) return false;
    reader->block.reset(new float[lines * line_values]);
    reader->block_lines = lines;
    return true;
}

// ---- Names ------------------------------------------------------------

bool starts_with(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string &text, const char *suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool all_digits(const std::string &text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool all_hex(const std::string &text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; i++) {
        if (std::strchr("0123456789abcdefABCDEF", text[i]) == nullptr || text[i] == '\0') {
            return false;
        }
    }
    return true;
}

// What the radiance granule's name says.
struct GranuleName {
    bool emit = false;
    const char *instrument = nullptr;    // from the flight-line prefix, or nullptr
    std::string folder;                  // with its final '/', or ""
    std::vector<std::string> obs_names;  // observation names to try, in order
    std::string obs_pattern;             // a name form also looked for in folder, or ""
    std::string obs_prefix;              // the form's fixed start and end
    std::string obs_suffix;
};

// The flight-line id "angYYYYMMDDtHHNNSS" / "AV3YYYYMMDDtHHNNSS" is this long.
constexpr std::size_t kLineIdLength = 18;

GranuleName granule_name(const char *path) {
    const std::string full = path;
    const std::size_t slash = full.rfind('/');
    GranuleName name;
    name.folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? full : full.substr(slash + 1);

    const std::size_t rad = leaf.find("_L1B_RAD_");
    if (starts_with(leaf, "EMIT_") && rad != std::string::npos && ends_with(leaf, ".nc")) {
        name.emit = true;
        name.instrument = L1B_INSTRUMENT_EMIT;
        std::string obs = leaf;
        obs.replace(rad, std::strlen("_L1B_RAD_"), "_L1B_OBS_");
        name.obs_names.push_back(name.folder + obs);
        return name;
    }

    // <line>_<scene>_L1B_RDN_<hash>_RDN.nc
    const std::size_t rdn = leaf.find("_L1B_RDN_");
    if (rdn == std::string::npos || !ends_with(leaf, "_RDN.nc") ||
        rdn + std::strlen("_L1B_RDN_") + std::strlen("_RDN.nc") > leaf.size()) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s is not the name of an L1B radiance granule "
                   "(EMIT_L1B_RAD_<version>_<start>_<orbit>_<scene>.nc or "
                   "<line>_<scene>_L1B_RDN_<hash>_RDN.nc)\n",
                   path);
    }
    const bool line_id = leaf.size() > kLineIdLength && all_digits(leaf, 3, 8) && leaf[11] == 't' &&
                         all_digits(leaf, 12, 6);
    if (line_id && starts_with(leaf, "ang")) name.instrument = L1B_INSTRUMENT_AVIRIS_NG;
    if (line_id && (starts_with(leaf, "AV3") || starts_with(leaf, "av3"))) {
        name.instrument = L1B_INSTRUMENT_AVIRIS3;
    }
    const std::string head = leaf.substr(0, rdn);  // <line>_<scene>
    const std::string hash =
        leaf.substr(rdn + std::strlen("_L1B_RDN_"),
                    leaf.size() - rdn - std::strlen("_L1B_RDN_") - std::strlen("_RDN.nc"));
    name.obs_names.push_back(name.folder + head + "_L1B_ORT_" + hash + "_OBS.nc");
    // The ENVI deliveries name the geometry products without the scene.
    const bool scene = head.size() == kLineIdLength + 4 && head[kLineIdLength] == '_' &&
                       all_digits(head, kLineIdLength + 1, 3);
    if (scene) {
        name.obs_names.push_back(name.folder + head.substr(0, kLineIdLength) + "_L1B_ORT_" + hash +
                                 "_OBS.nc");
    }
    // The geometry product may carry a hash of its own.
    name.obs_prefix = head + "_L1B_ORT_";
    name.obs_suffix = "_OBS.nc";
    name.obs_pattern = name.folder + name.obs_prefix + "<hash>" + name.obs_suffix;
    return name;
}

bool regular_file(const std::string &path) {
    struct stat node {};
    return stat(path.c_str(), &node) == 0 && S_ISREG(node.st_mode);
}

// The observation granule beside the radiance: the first name that exists,
// or the only file of the name form; fails listing every name tried.
std::string find_observation(const char *path, const GranuleName &name) {
    for (const std::string &candidate : name.obs_names) {
        if (regular_file(candidate)) return candidate;
    }
    std::vector<std::string> matches;
    if (!name.obs_pattern.empty()) {
        DIR *dir = opendir(name.folder.empty() ? "." : name.folder.c_str());
        if (dir != nullptr) {
            const std::unique_ptr<DIR, int (*)(DIR *)> owner(dir, closedir);
            const std::size_t fixed = name.obs_prefix.size() + name.obs_suffix.size();
            while (const dirent *entry = readdir(dir)) {
                const std::string leaf = entry->d_name;
                if (leaf.size() == fixed + 8 && starts_with(leaf, name.obs_prefix.c_str()) &&
                    ends_with(leaf, name.obs_suffix.c_str()) &&
                    all_hex(leaf, name.obs_prefix.size(), 8) && regular_file(name.folder + leaf)) {
                    matches.push_back(name.folder + leaf);
                }
            }
        }
        if (matches.size() == 1) return matches[0];
    }
    std::string tried;
    for (const std::string &candidate : name.obs_names) {
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    if (!name.obs_pattern.empty()) {
        tried += ", " + name.obs_pattern;
        if (matches.size() > 1) tried += " (" + std::to_string(matches.size()) + " of them)";
    }
    RAVEL_FAIL(ravel::kStatusOpen, "unable to open the observation granule of %s: tried %s\n", path,
               tried.c_str());
}

// ---- Global attributes --------------------------------------------------

// A global text attribute (char or string), or false when it is absent.
bool global_text(const NetcdfFile &file, const char *attribute, std::string *text) {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(file.id, NC_GLOBAL, attribute, &type, &length) != NC_NOERR) return false;
    if (type == NC_CHAR) {
        text->assign(length, '\0');
        if (length > 0 && nc_get_att_text(file.id, NC_GLOBAL, attribute, &(*text)[0]) != NC_NOERR) {
            return false;
        }
        while (!text->empty() && text->back() == '\0') text->pop_back();
        return true;
    }
    if (type == NC_STRING && length == 1) {
        char *value = nullptr;
        if (nc_get_att_string(file.id, NC_GLOBAL, attribute, &value) != NC_NOERR) return false;
        *text = value != nullptr ? value : "";
        nc_free_string(1, &value);
        return true;
    }
    RAVEL_FAIL(ravel::kStatusFailure, "%s: the global attribute \"%s\" is %s, not text\n",
               file.path.c_str(), attribute, type_name(type));
}

int days_in_month(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Digits of text at *at (count of them), or -1.
int take_digits(const std::string &text, std::size_t *at, std::size_t count) {
    if (!all_digits(text, *at, count)) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; i++) value = value * 10 + (text[*at + i] - '0');
    *at += count;
    return value;
}

bool take_char(const std::string &text, std::size_t *at, const char *choices) {
    if (*at >= text.size() || std::strchr(choices, text[*at]) == nullptr) return false;
    ++*at;
    return true;
}

// Epoch seconds of "YYYY-MM-DDTHH:MM:SS[.fff][Z|+HHMM|+HH:MM|-HHMM|-HH:MM]"
// (a blank for the T), and the epoch seconds of 00:00 UTC of its day.
bool parse_time(const std::string &text, double *epoch, double *midnight) {
    std::size_t at = 0;
    const int year = take_digits(text, &at, 4);
    if (year < 1 || !take_char(text, &at, "-")) return false;
    const int month = take_digits(text, &at, 2);
    if (month < 1 || month > 12 || !take_char(text, &at, "-")) return false;
    const int day = take_digits(text, &at, 2);
    if (day < 1 || day > days_in_month(year, month) || !take_char(text, &at, "T ")) return false;
    const int hour = take_digits(text, &at, 2);
    if (hour < 0 || hour > 23 || !take_char(text, &at, ":")) return false;
    const int minute = take_digits(text, &at, 2);
    if (minute < 0 || minute > 59 || !take_char(text, &at, ":")) return false;
    const int second = take_digits(text, &at, 2);
    if (second < 0 || second > 60) return false;
    double fraction = 0.0;
    if (take_char(text, &at, ".")) {
        double scale = 0.1;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10.0;
            at++;
        }
        if (at == first) return false;
    }
    double offset = 0.0;
    if (take_char(text, &at, "Z")) {
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const double sign = text[at] == '-' ? -1.0 : 1.0;
        at++;
        const int hours = take_digits(text, &at, 2);
        take_char(text, &at, ":");
        const int minutes = take_digits(text, &at, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
        offset = sign * (hours * kSecondsPerHour + minutes * 60.0);
    }
    if (at != text.size()) return false;
    const double local_midnight = civil_to_epoch(
        static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day), 0.0);
    *epoch = local_midnight + hour * kSecondsPerHour + minute * 60.0 + second + fraction - offset;
    // The UTC day of the start.
    *midnight = std::floor(*epoch / kSecondsPerDay) * kSecondsPerDay;
    return true;
}

// ---- Scan reads -------------------------------------------------------

void read_hyperslab(const Variable &variable, const std::size_t *start, const std::size_t *count,
                    double *values, int32_t scan) {
    const int status = nc_get_vara_double(variable.group, variable.id, start, count, values);
    if (status != NC_NOERR) {
        RAVEL_FAIL(
            ravel::kStatusFailure, "%s: scan %d of the variable \"%s\" cannot be read (%s)\n",
            variable.file->path.c_str(), scan, variable.name.c_str(), netcdf_text(status).c_str());
    }
}

void read_hyperslab(const Variable &variable, const std::size_t *start, const std::size_t *count,
                    float *values, int32_t scan) {
    const int status = nc_get_vara_float(variable.group, variable.id, start, count, values);
    if (status != NC_NOERR) {
        RAVEL_FAIL(
            ravel::kStatusFailure, "%s: scan %d of the variable \"%s\" cannot be read (%s)\n",
            variable.file->path.c_str(), scan, variable.name.c_str(), netcdf_text(status).c_str());
    }
}

// Every variable's hyperslab of the scan, under the netCDF lock.
void read_scan_values(L1bGranuleData *data, int32_t scan) {
    L1bGranuleReader &reader = *data->reader;
    const auto npix = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    const auto line = static_cast<std::size_t>(scan);
    const NetcdfGuard guard(netcdf_lock());
    if (!reader.emit && reader.block_lines > 0) {
        // The block of lines that holds the scan, read once for all its scans.
        const std::size_t first = line - line % reader.block_lines;
        const std::size_t lines =
            std::min(reader.block_lines, static_cast<std::size_t>(data->nscan) - first);
        if (reader.block_first != static_cast<int64_t>(first)) {
            reader.block_first = -1;
            const std::size_t start[3] = {0, first, 0};
            const std::size_t count[3] = {bands, lines, npix};
            read_hyperslab(reader.radiance, start, count, reader.block.get(), scan);
            reader.block_first = static_cast<int64_t>(first);
        }
        for (std::size_t b = 0; b < bands; b++) {
            std::memcpy(data->Lt + b * npix,
                        reader.block.get() + (b * lines + (line - first)) * npix,
                        npix * sizeof(float));
        }
    } else if (!reader.emit) {
        const std::size_t start[3] = {0, line, 0};
        const std::size_t count[3] = {bands, 1, npix};
        read_hyperslab(reader.radiance, start, count, data->Lt, scan);
    }
    const std::size_t start[2] = {line, 0};
    const std::size_t count[2] = {1, npix};
    for (int q = 0; q < kPositions; q++) {
        read_hyperslab(reader.positions[q], start, count, reader.position_line[q].data(), scan);
    }
    if (reader.emit) {
        const std::size_t obs_start[3] = {line, 0, 0};
        const std::size_t obs_count[3] = {1, npix, static_cast<std::size_t>(reader.emit_obs_bands)};
        read_hyperslab(reader.emit_obs, obs_start, obs_count, reader.emit_obs_line.data(), scan);
    } else {
        for (int q = 0; q < kQuantities; q++) {
            read_hyperslab(reader.quantities[q], start, count, reader.quantity_line[q].data(),
                           scan);
        }
    }
}

// The EMIT obs line (pixel-major) into one line per quantity.
void split_emit_obs(L1bGranuleReader *reader, std::size_t npix) {
    const auto stride = static_cast<std::size_t>(reader->emit_obs_bands);
    for (int q = 0; q < kQuantities; q++) {
        double *target = reader->quantity_line[q].data();
        const double *source = reader->emit_obs_line.data() + kEmitObsBand[q];
        for (std::size_t p = 0; p < npix; p++) target[p] = source[p * stride];
    }
}

inline float radiance_value(float value, float fill) {
    return value == fill || !std::isfinite(value) ? FILL_LT : value;
}

// Pixels p0 to p1 and bands b0 to b1 of a block of the EMIT radiance
// (pixel-major, as stored in source) into target, band-major, with the fill
// replaced, one value at a time.
void transpose_values(const float *source, float *target, std::size_t npix, std::size_t bands,
                      std::size_t p0, std::size_t p1, std::size_t b0, std::size_t b1, float fill) {
    for (std::size_t b = b0; b < b1; b++) {
        for (std::size_t p = p0; p < p1; p++) {
            target[b * npix + p] = radiance_value(source[p * bands + b], fill);
        }
    }
}

#if defined(__x86_64__)
// Eight radiances with the fill and the values that are not finite replaced
// by FILL_LT (|v| <= FLT_MAX is false for an infinity and a not-a-number).
__attribute__((target("avx2"))) inline __m256 fixed_radiances(__m256 values, __m256 fill) {
    const __m256 magnitude =
        _mm256_and_ps(values, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    const __m256 bad = _mm256_or_ps(_mm256_cmp_ps(values, fill, _CMP_EQ_OQ),
                                    _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_NLE_UQ));
    return _mm256_blendv_ps(values, _mm256_set1_ps(FILL_LT), bad);
}

// The start of the 8-wide block after the one at i, of n values: the last
// block ends at n, overlapping the one before it when 8 does not divide n
// (its values are written twice, the same both times); n when done.
inline std::size_t next_block(std::size_t i, std::size_t n) {
    if (i + 16 <= n) return i + 8;
    return i + 8 < n ? n - 8 : n;
}

// Every pixel and band of a block of at least 8 pixels of a radiance of at
// least 8 bands transposed in registers, 8 x 8 at a time; *whole_pixels and
// *whole_bands say how far they reach (0 when there are fewer).
__attribute__((target("avx2"))) void transpose_blocks(const float *source, float *target,
                                                      std::size_t npix, std::size_t bands,
                                                      std::size_t pixels, float fill,
                                                      std::size_t *whole_pixels,
                                                      std::size_t *whole_bands) {
    if (pixels < 8 || bands < 8) return;
    *whole_pixels = pixels;
    *whole_bands = bands;
    const __m256 fill8 = _mm256_set1_ps(fill);
    for (std::size_t b = 0; b < bands; b = next_block(b, bands)) {
        for (std::size_t p = 0; p < pixels; p = next_block(p, pixels)) {
            const float *in = source + p * bands + b;
            __m256 r[8];
            for (std::size_t i = 0; i < 8; i++) {
                r[i] = fixed_radiances(_mm256_loadu_ps(in + i * bands), fill8);
            }
            const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
            const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
            const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
            const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
            const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
            const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
            const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
            const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
            const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
            float *out = target + b * npix + p;
            _mm256_storeu_ps(out, _mm256_permute2f128_ps(s0, s4, 0x20));
            _mm256_storeu_ps(out + npix, _mm256_permute2f128_ps(s1, s5, 0x20));
            _mm256_storeu_ps(out + 2 * npix, _mm256_permute2f128_ps(s2, s6, 0x20));
            _mm256_storeu_ps(out + 3 * npix, _mm256_permute2f128_ps(s3, s7, 0x20));
            _mm256_storeu_ps(out + 4 * npix, _mm256_permute2f128_ps(s0, s4, 0x31));
            _mm256_storeu_ps(out + 5 * npix, _mm256_permute2f128_ps(s1, s5, 0x31));
            _mm256_storeu_ps(out + 6 * npix, _mm256_permute2f128_ps(s2, s6, 0x31));
            _mm256_storeu_ps(out + 7 * npix, _mm256_permute2f128_ps(s3, s7, 0x31));
        }
    }
}
#endif

// Pixels first to first + count of the EMIT radiance line (pixel-major, as
// stored in source) into Lt, band-major, with the fill replaced.  On a
// processor with AVX2 (asked at run time) the whole 8 x 8 blocks are
// transposed in registers; the values are moved unchanged either way, so
// the result does not depend on the processor.
void transpose_radiance(const float *source, std::size_t first, std::size_t count, float *target,
                        std::size_t npix, std::size_t bands, float fill) {
    target += first;
    std::size_t whole_pixels = 0;
    std::size_t whole_bands = 0;
#if defined(__x86_64__)
    static const bool kAvx2 = __builtin_cpu_supports("avx2") != 0;
    if (kAvx2) {
        transpose_blocks(source, target, npix, bands, count, fill, &whole_pixels, &whole_bands);
    }
#endif
    transpose_values(source, target, npix, bands, 0, whole_pixels, whole_bands, bands, fill);
    transpose_values(source, target, npix, bands, whole_pixels, count, 0, bands, fill);
}

// Where a contiguous float32 radiance in the host's byte order lies in the
// file, so that scans can be read from there directly; otherwise (chunked,
// another type or byte order, HDF5 cannot tell) the reads go through
// netCDF.  Called under the netCDF lock (HDF5 is not thread-safe either).
void locate_radiance(L1bGranuleReader *reader, const std::string &path, std::size_t line_bytes,
                     std::size_t lines) {
    H5E_auto2_t handler = nullptr;
    void *handler_data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &handler, &handler_data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    haddr_t offset = HADDR_UNDEF;
    bool native = false;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file >= 0) {
        const hid_t set = H5Dopen2(file, "/radiance", H5P_DEFAULT);
        if (set >= 0) {
            const hid_t type = H5Dget_type(set);
            native = type >= 0 && H5Tequal(type, H5T_NATIVE_FLOAT) > 0;
            if (type >= 0) H5Tclose(type);
            offset = H5Dget_offset(set);
            H5Dclose(set);
        }
        H5Fclose(file);
    }
    H5Eset_auto2(H5E_DEFAULT, handler, handler_data);
    if (offset == HADDR_UNDEF || !native || offset > static_cast<haddr_t>(INT64_MAX / 2)) return;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat node {};
    const auto end = static_cast<unsigned long long>(offset) +
                     static_cast<unsigned long long>(line_bytes) * lines;
    if (fstat(fd, &node) != 0 || static_cast<unsigned long long>(node.st_size) < end) {
        close(fd);
        return;
    }
    reader->radiance_fd = fd;
    reader->radiance_offset = static_cast<int64_t>(offset);
}

// ---- Storage of the variables read per scan ------------------------------

// HDF5's automatic error printing switched off while an owner lives.
struct QuietHdf5 {
    H5E_auto2_t handler = nullptr;
    void *handler_data = nullptr;
    QuietHdf5() {
        H5Eget_auto2(H5E_DEFAULT, &handler, &handler_data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    QuietHdf5(const QuietHdf5 &) = delete;
    QuietHdf5 &operator=(const QuietHdf5 &) = delete;
    ~QuietHdf5() { H5Eset_auto2(H5E_DEFAULT, handler, handler_data); }
};

// One HDF5 identifier, closed by its owner with close.
struct Hdf5Id {
    hid_t id;
    herr_t (*close)(hid_t);
    Hdf5Id(hid_t value, herr_t (*closer)(hid_t)) : id(value), close(closer) {}
    Hdf5Id(const Hdf5Id &) = delete;
    Hdf5Id &operator=(const Hdf5Id &) = delete;
    ~Hdf5Id() {
        if (id >= 0) close(id);
    }
};

[[noreturn]] void refuse_storage(const Variable &variable, const char *what) {
    RAVEL_FAIL(ravel::kStatusFailure,
               "%s: the variable \"%s\" %s %s: the granule is truncated or damaged\n",
               variable.file->path.c_str(), variable.name.c_str(),
               shape_text(variable.shape).c_str(), what);
}

// Refuses a variable whose values the file does not hold.  A chunked
// variable must have every chunk its dimensions take: HDF5 hands over the
// fill for a chunk that was never written, and walks the chunk index for
// each of them, which for a file that declares far more than it holds
// takes minutes.  The count is exact whatever the compression, and costs
// one walk of the index (a few hundred entries for a real granule).  A
// contiguous variable must have its storage, which must lie within the
// file of file_size bytes.  A compact variable lies in the file's header,
// which HDF5 has read.  The variable is left to netCDF when HDF5 cannot
// tell (a file HDF5 does not open, a name it does not find).
void check_storage(hid_t file, const Variable &variable, unsigned long long file_size) {
    const std::string path = "/" + variable.name;
    const Hdf5Id set(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    if (set.id < 0) return;
    const Hdf5Id create(H5Dget_create_plist(set.id), H5Pclose);
    if (create.id < 0) return;
    const H5D_layout_t layout = H5Pget_layout(create.id);
    if (layout == H5D_COMPACT) return;
    const std::size_t rank = variable.shape.size();
    if (layout == H5D_CHUNKED) {
        std::vector<hsize_t> chunk(std::max<std::size_t>(rank, 1));
        if (rank == 0 || H5Pget_chunk(create.id, static_cast<int>(rank), chunk.data()) !=
                             static_cast<int>(rank)) {
            return;
        }
        // Chunks the dimensions take, saturating at the largest count.
        hsize_t needed = 1;
        for (std::size_t d = 0; d < rank; d++) {
            const hsize_t size = std::max<hsize_t>(chunk[d], 1);
            const hsize_t across = (variable.shape[d] + size - 1) / size;
            if (across == 0) return;  // no values, no chunks
            needed = needed > HSIZE_UNDEF / across ? HSIZE_UNDEF : needed * across;
        }
        const Hdf5Id space(H5Dget_space(set.id), H5Sclose);
        hsize_t held = 0;
        if (space.id < 0 || H5Dget_num_chunks(set.id, space.id, &held) < 0) held = 0;
        if (held < needed) {
            char what[96];
            std::snprintf(what, sizeof what, "holds %llu of its %llu chunks",
                          static_cast<unsigned long long>(held),
                          static_cast<unsigned long long>(needed));
            refuse_storage(variable, what);
        }
        return;
    }
    // Contiguous (or external or virtual, whose values lie elsewhere).
    unsigned long long bytes = variable.type == NC_DOUBLE ? 8 : 4;
    for (std::size_t extent : variable.shape) {
        bytes = extent != 0 && bytes > ULLONG_MAX / extent ? ULLONG_MAX : bytes * extent;
    }
    const haddr_t offset = H5Dget_offset(set.id);
    const auto stored = static_cast<unsigned long long>(H5Dget_storage_size(set.id));
    if (layout != H5D_CONTIGUOUS || offset == HADDR_UNDEF || stored < bytes) {
        char what[96];
        std::snprintf(what, sizeof what, "holds %llu of its %llu bytes",
                      layout == H5D_CONTIGUOUS && offset != HADDR_UNDEF ? stored : 0ULL, bytes);
        refuse_storage(variable, what);
    }
    const auto first = static_cast<unsigned long long>(offset);
    if (first > file_size || bytes > file_size - first) {
        char what[160];
        std::snprintf(what, sizeof what,
                      "lies at bytes %llu to %llu, past the end of the file at %llu bytes", first,
                      bytes > ULLONG_MAX - first ? ULLONG_MAX : first + bytes, file_size);
        refuse_storage(variable, what);
    }
}

// Every variable of file that the reads take per scan must hold its values.
// Called under the netCDF lock (HDF5 is not thread-safe either).
void check_file_storage(const NetcdfFile &file, const std::vector<const Variable *> &variables) {
    struct stat node {};
    if (stat(file.path.c_str(), &node) != 0) return;
    const auto file_size = static_cast<unsigned long long>(node.st_size);
    const QuietHdf5 quiet;
    const Hdf5Id handle(H5Fopen(file.path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (handle.id < 0) return;
    for (const Variable *variable : variables) check_storage(handle.id, *variable, file_size);
}

// Reads bytes at offset of the radiance granule into buffer.
void read_radiance_bytes(const L1bGranuleReader &reader, void *buffer, std::size_t bytes,
                         int64_t offset, int32_t scan) {
    auto *target = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(reader.radiance_fd, target + done, bytes - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: scan %d of the variable \"%s\" cannot be read (%s)\n",
                       reader.rdn.path.c_str(), scan, reader.radiance.name.c_str(),
                       got < 0 ? std::strerror(errno) : "the file ends");
        }
        done += static_cast<std::size_t>(got);
    }
}

// The EMIT radiance of the scan into Lt, a block of pixels at a time: each
// block is read into the reader's buffer and transposed from there.
void read_emit_radiance(L1bGranuleData *data, int32_t scan) {
    L1bGranuleReader &reader = *data->reader;
    const auto npix = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    const std::size_t block = reader.radiance_line.size() / bands;
    for (std::size_t first = 0; first < npix; first += block) {
        const std::size_t count = std::min(block, npix - first);
        const std::size_t start[3] = {static_cast<std::size_t>(scan), first, 0};
        const std::size_t counts[3] = {1, count, bands};
        if (reader.radiance_fd >= 0) {
            // Within the file, checked at the open.
            const auto value =
                static_cast<int64_t>((static_cast<std::size_t>(scan) * npix + first) * bands);
            read_radiance_bytes(reader, reader.radiance_line.data(), count * bands * sizeof(float),
                                reader.radiance_offset + value * 4, scan);
        } else {
            const NetcdfGuard guard(netcdf_lock());
            read_hyperslab(reader.radiance, start, counts, reader.radiance_line.data(), scan);
        }
        transpose_radiance(reader.radiance_line.data(), first, count, data->Lt, npix, bands,
                           reader.radiance_fill);
    }
}

void replace_radiance_fill(float *values, std::size_t count, float fill) {
    for (std::size_t i = 0; i < count; i++) values[i] = radiance_value(values[i], fill);
}

// Ends the read for a value that is not a position, an angle or a time.
[[noreturn]] __attribute__((noinline, cold)) void refuse_value(const Variable &variable,
                                                               const char *what, int32_t scan,
                                                               std::size_t p, double value,
                                                               double lowest, double highest) {
    if (!std::isfinite(value)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s scan %d pixel %zu: %s (variable \"%s\") is not a finite number\n",
                   variable.file->path.c_str(), scan, p, what, variable.name.c_str());
    }
    RAVEL_FAIL(ravel::kStatusFailure,
               "%s scan %d pixel %zu: %s (variable \"%s\") %.9g lies outside %g to %g\n",
               variable.file->path.c_str(), scan, p, what, variable.name.c_str(), value, lowest,
               highest);
}

// Checks one line of values: fill, or finite within lowest to highest.
void check_line(const Variable &variable, const char *what, const double *values, std::size_t npix,
                int32_t scan, double lowest, double highest) {
    for (std::size_t p = 0; p < npix; p++) {
        const double value = values[p];
        if (value == variable.fill) continue;
        // Also false for a not-a-number.
        if (!(value >= lowest && value <= highest)) {
            refuse_value(variable, what, scan, p, value, lowest, highest);
        }
    }
}

const Variable &quantity_variable(const L1bGranuleReader &reader, int q) {
    return reader.emit ? reader.emit_obs : reader.quantities[q];
}

// The centre-most pixel for which ok(p) holds: npix / 2, then the one
// after it before the one before it; -1 when there is none.
template <typename Ok>
int64_t centre_most(int32_t npix, Ok ok) {
    const int32_t centre = npix / 2;
    for (int32_t step = 0; step <= centre; step++) {
        if (centre + step < npix && ok(centre + step)) return centre + step;
        if (step > 0 && ok(centre - step)) return centre - step;
    }
    return -1;
}

// ---- Ownership of a record under construction -------------------------

struct RecordCloser {
    void operator()(L1bGranuleData *data) const { ravel::c_impl::close_l1b_granule(data); }
};
using RecordOwner = std::unique_ptr<L1bGranuleData, RecordCloser>;

char *copy_text(const std::string &text) {
    char *copy = ravel::alloc_zeroed<char>(text.size() + 1);
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size());
    return copy;
}

// ---- The two layouts at the open ------------------------------------------

void look_up_emit(L1bGranuleReader *reader, Sizes *sizes, std::vector<float> *wave,
                  std::vector<float> *fwhm) {
    const NetcdfFile &rdn = reader->rdn;
    const NetcdfFile &obs = reader->obs;
    reader->radiance =
        find_variable(rdn, -1, nullptr, "radiance", 3, true, "(downtrack, crosstrack, bands)");
    sizes->lines = reader->radiance.shape[0];
    sizes->samples = reader->radiance.shape[1];
    sizes->bands = reader->radiance.shape[2];

    const int bands_group = find_group(rdn, "sensor_band_parameters");
    *wave = band_list(find_variable(rdn, bands_group, "sensor_band_parameters", "wavelengths", 1,
                                    false, "(bands)"),
                      sizes->bands);
    *fwhm = band_list(
        find_variable(rdn, bands_group, "sensor_band_parameters", "fwhm", 1, false, "(bands)"),
        sizes->bands);

    const int location = find_group(rdn, "location");
    for (int q = 0; q < kPositions; q++) {
        reader->positions[q] = find_variable(rdn, location, "location", kPositionName[q], 2, false,
                                             "(downtrack, crosstrack)");
        check_grid(reader->positions[q], 0, sizes->lines, sizes->samples, rdn.path);
    }

    reader->emit_obs =
        find_variable(obs, -1, nullptr, "obs", 3, false, "(downtrack, crosstrack, bands)");
    check_grid(reader->emit_obs, 0, sizes->lines, sizes->samples, rdn.path);
    if (reader->emit_obs.shape[2] < kEmitObsBandsUsed ||
        reader->emit_obs.shape[2] > static_cast<std::size_t>(INT32_MAX)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the variable \"obs\" has %zu bands, but the observation quantities take "
                   "11 (at least %d)\n",
                   obs.path.c_str(), reader->emit_obs.shape[2], kEmitObsBandsUsed);
    }
    reader->emit_obs_bands = static_cast<int32_t>(reader->emit_obs.shape[2]);
}

void look_up_granule(L1bGranuleReader *reader, Sizes *sizes, std::vector<float> *wave,
                     std::vector<float> *fwhm) {
    const NetcdfFile &rdn = reader->rdn;
    const NetcdfFile &obs = reader->obs;
    const int radiance_group = find_group(rdn, "radiance");
    reader->radiance = find_variable(rdn, radiance_group, "radiance", "radiance", 3, true,
                                     "(wavelength, lines, samples)");
    sizes->bands = reader->radiance.shape[0];
    sizes->lines = reader->radiance.shape[1];
    sizes->samples = reader->radiance.shape[2];
    *wave = band_list(
        find_variable(rdn, radiance_group, "radiance", "wavelength", 1, false, "(wavelength)"),
        sizes->bands);
    *fwhm =
        band_list(find_variable(rdn, radiance_group, "radiance", "fwhm", 1, false, "(wavelength)"),
                  sizes->bands);
    for (int q = 0; q < kPositions; q++) {
        reader->positions[q] =
            find_variable(rdn, -1, nullptr, kPositionName[q], 2, false, "(lines, samples)");
        check_grid(reader->positions[q], 0, sizes->lines, sizes->samples, rdn.path);
    }
    const int parameters = find_group(obs, "observation_parameters");
    for (int q = 0; q < kQuantities; q++) {
        reader->quantities[q] = find_variable(
            obs, parameters, "observation_parameters",
            ravel::core::kGranuleObservationNames[kEmitObsBand[q]], 2, false, "(lines, samples)");
        check_grid(reader->quantities[q], 0, sizes->lines, sizes->samples, rdn.path);
    }
}

// The instrument of a granule-layout file: from its name, else from the
// global attribute "flight_line".
const char *granule_instrument(const NetcdfFile &rdn, const GranuleName &name) {
    std::string line;
    if (global_text(rdn, "flight_line", &line)) {
        if (starts_with(line, "ang")) return L1B_INSTRUMENT_AVIRIS_NG;
        if (starts_with(line, "AV3") || starts_with(line, "av3")) return L1B_INSTRUMENT_AVIRIS3;
    }
    if (name.instrument != nullptr) return name.instrument;
    RAVEL_FAIL(ravel::kStatusFailure,
               "%s: neither the name nor the global attribute \"flight_line\" (\"" L1B_QUOTE
               "\") starts with ang or AV3\n",
               rdn.path.c_str(), line.c_str());
}

}  // namespace

namespace ravel {
namespace c_impl {

L1bGranuleData *open_l1b_granule(const char *path, L1bGranuleData **data) {
    if (data != nullptr) *data = nullptr;
    if (path == nullptr || data == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "open_l1b_granule needs a granule name and a record\n");
    }
    RecordOwner record(ravel::alloc_zeroed<L1bGranuleData>(1));
    if (record == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate private data for the L1B granule\n");
    }
    record->reader = new L1bGranuleReader();
    L1bGranuleReader &reader = *record->reader;

    if (!regular_file(path)) RAVEL_FAIL(ravel::kStatusOpen, "unable to open %s\n", path);
    const GranuleName name = granule_name(path);
    const std::string obs_name = find_observation(path, name);
    reader.emit = name.emit;

    Sizes sizes;
    std::vector<float> wave;
    std::vector<float> fwhm;
    std::string start_text;
    {
        const NetcdfGuard guard(netcdf_lock());
        open_netcdf(path, &reader.rdn);
        open_netcdf(obs_name, &reader.obs);
        if (reader.emit) {
            look_up_emit(&reader, &sizes, &wave, &fwhm);
            record->instrument = L1B_INSTRUMENT_EMIT;
        } else {
            look_up_granule(&reader, &sizes, &wave, &fwhm);
            record->instrument = granule_instrument(reader.rdn, name);
        }
        if (!global_text(reader.rdn, "time_coverage_start", &start_text)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: the global attribute \"time_coverage_start\" is missing\n", path);
        }
        reader.radiance_fill = static_cast<float>(reader.radiance.fill);

        if (sizes.lines < 1 || sizes.samples < 1 || sizes.bands < 1 ||
            sizes.lines > static_cast<std::size_t>(INT32_MAX) ||
            sizes.samples > static_cast<std::size_t>(INT32_MAX) ||
            sizes.bands > static_cast<std::size_t>(INT32_MAX)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: the variable \"%s\" is %s, not at least 1 and at most %d in each "
                       "dimension\n",
                       path, reader.radiance.name.c_str(),
                       shape_text(reader.radiance.shape).c_str(), INT32_MAX);
        }
        std::size_t line_values = 0;
        if (!ravel::size_product(static_cast<int64_t>(sizes.samples),
                                 static_cast<int64_t>(sizes.bands), &line_values) ||
            line_values > static_cast<std::size_t>(kMaxScanLineBytes / 4)) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: a scan line of the variable \"%s\" %s takes more than the %lld bytes "
                       "a scan line may take\n",
                       path, reader.radiance.name.c_str(),
                       shape_text(reader.radiance.shape).c_str(),
                       static_cast<long long>(kMaxScanLineBytes));
        }
        // Every buffer of a scan is held at once: the EMIT obs line, read as
        // float64, and per pixel the radiance, the positions and quantities
        // read as float64 and the record's arrays.
        std::size_t obs_line_bytes = 0;
        if (reader.emit &&
            (!ravel::size_product(static_cast<int64_t>(sizes.samples),
                                  int64_t{reader.emit_obs_bands} * 8, &obs_line_bytes) ||
             obs_line_bytes > static_cast<std::size_t>(kMaxScanLineBytes))) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: a scan line of the variable \"%s\" %s takes more than the %lld bytes "
                       "a scan line may take\n",
                       reader.obs.path.c_str(), reader.emit_obs.name.c_str(),
                       shape_text(reader.emit_obs.shape).c_str(),
                       static_cast<long long>(kMaxScanLineBytes));
        }
        const auto pixel_bytes = static_cast<int64_t>(
            (reader.emit ? 8 : 4) * sizes.bands + sizeof(double) * (kPositions + kQuantities + 3) +
            sizeof(float) * 4);
        std::size_t scan_bytes = 0;
        if (!ravel::size_product(static_cast<int64_t>(sizes.samples), pixel_bytes, &scan_bytes) ||
            scan_bytes > static_cast<std::size_t>(kMaxScanLineBytes) - obs_line_bytes) {
            RAVEL_FAIL(ravel::kStatusFailure,
                       "%s: a scan line of the variable \"%s\" %s with the positions and "
                       "observations beside it takes more than the %lld bytes a scan line may "
                       "take\n",
                       path, reader.radiance.name.c_str(),
                       shape_text(reader.radiance.shape).c_str(),
                       static_cast<long long>(kMaxScanLineBytes));
        }

        // Before any buffer of a scan is sized: the variables the reads
        // take must hold their values.
        std::vector<const Variable *> rdn_variables = {&reader.radiance};
        std::vector<const Variable *> obs_variables;
        for (const Variable &variable : reader.positions) rdn_variables.push_back(&variable);
        if (reader.emit) {
            obs_variables.push_back(&reader.emit_obs);
        } else {
            for (const Variable &variable : reader.quantities) obs_variables.push_back(&variable);
        }
        check_file_storage(reader.rdn, rdn_variables);
        check_file_storage(reader.obs, obs_variables);

        // The chunk caches: the radiance's lines are dimension 0 (EMIT)
        // or 1, the other variables' dimension 0.
        if (reader.emit || !plan_radiance_blocks(&reader, sizes)) {
            size_chunk_cache(reader.radiance, reader.emit ? 0 : 1);
        }
        if (reader.emit) {
            locate_radiance(&reader, path, sizes.samples * sizes.bands * sizeof(float),
                            sizes.lines);
        }
        for (const Variable &variable : reader.positions) size_chunk_cache(variable, 0);
        if (reader.emit) {
            size_chunk_cache(reader.emit_obs, 0);
        } else {
            for (const Variable &variable : reader.quantities) size_chunk_cache(variable, 0);
        }
    }
    double start_time = 0.0;
    if (!parse_time(start_text, &start_time, &reader.start_midnight)) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "%s: the global attribute \"time_coverage_start\" is \"" L1B_QUOTE
                   "\", not a time (YYYY-MM-DDTHH:MM:SS+0000)\n",
                   path, start_text.c_str());
    }

    record->npix = static_cast<int32_t>(sizes.samples);
    record->nscan = static_cast<int32_t>(sizes.lines);
    record->numBands = static_cast<int32_t>(sizes.bands);
    const std::size_t npix = sizes.samples;
    const std::size_t bands = sizes.bands;
    record->wave = ravel::alloc_zeroed<float>(bands);
    record->fwhm = ravel::alloc_zeroed<float>(bands);
    record->lon = ravel::alloc_zeroed<double>(npix);
    record->lat = ravel::alloc_zeroed<double>(npix);
    record->sena = ravel::alloc_zeroed<float>(npix);
    record->senz = ravel::alloc_zeroed<float>(npix);
    record->sola = ravel::alloc_zeroed<float>(npix);
    record->solz = ravel::alloc_zeroed<float>(npix);
    record->pixel_time = ravel::alloc_zeroed<double>(npix);
    record->Lt = ravel::alloc_zeroed<float>(npix * bands);
    record->rdn_name = copy_text(path);
    record->obs_name = copy_text(obs_name);
    if (record->wave == nullptr || record->fwhm == nullptr || record->lon == nullptr ||
        record->lat == nullptr || record->sena == nullptr || record->senz == nullptr ||
        record->sola == nullptr || record->solz == nullptr || record->pixel_time == nullptr ||
        record->Lt == nullptr || record->rdn_name == nullptr || record->obs_name == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate the L1B granule scan-line arrays\n");
    }
    std::memcpy(record->wave, wave.data(), bands * sizeof(float));
    std::memcpy(record->fwhm, fwhm.data(), bands * sizeof(float));
    if (reader.emit) {
        reader.radiance_line.resize(std::min(npix, kEmitBlockPixels) * bands);
        reader.emit_obs_line.resize(npix * static_cast<std::size_t>(reader.emit_obs_bands));
    }
    for (std::vector<double> &line : reader.position_line) line.resize(npix);
    for (std::vector<double> &line : reader.quantity_line) line.resize(npix);

    record->start_time = start_time;
    record->scan_time = start_time;
    ravel::set_scan_clock(record.get());
    ravel::progress("Date of %s granule: %s\n", record->instrument,
                    epoch_to_iso_text(record->start_time, 'G'));
    ravel::progress("Opening %s granules %s and %s\n", record->instrument, record->rdn_name,
                    record->obs_name);
    *data = record.release();
    return *data;
}

int read_l1b_granule(L1bGranuleData *data, int32_t scan) {
    if (data == nullptr || data->reader == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "read_l1b_granule needs an open granule record\n");
    }
    if (scan < 0 || scan >= data->nscan) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "scan %d is outside the scan lines 0 to %d of the granule %s\n", scan,
                   data->nscan - 1, data->rdn_name);
    }
    L1bGranuleReader &reader = *data->reader;
    const auto npix = static_cast<std::size_t>(data->npix);
    const auto bands = static_cast<std::size_t>(data->numBands);
    reader.scan_read = -1;
    read_scan_values(data, scan);
    if (reader.emit) split_emit_obs(&reader, npix);

    // Every value is checked before any is handed over.
    static const double kPositionLimit[kPositions] = {kMaxLongitude, kMaxLatitude, kMaxMetres};
    static const char *const kPositionWhat[kPositions] = {"longitude", "latitude", "elevation"};
    for (int q = 0; q < kPositions; q++) {
        check_line(reader.positions[q], kPositionWhat[q], reader.position_line[q].data(), npix,
                   scan, -kPositionLimit[q], kPositionLimit[q]);
    }
    static const double kQuantityLow[kQuantities] = {-kMaxMetres, -kMaxAngle, -kMaxAngle,
                                                     -kMaxAngle,  -kMaxAngle, 0.0};
    static const double kQuantityHigh[kQuantities] = {kMaxMetres, kMaxAngle, kMaxAngle,
                                                      kMaxAngle,  kMaxAngle, kMaxUtcHours};
    for (int q = 0; q < kQuantities; q++) {
        check_line(quantity_variable(reader, q), kQuantityWhat[q], reader.quantity_line[q].data(),
                   npix, scan, kQuantityLow[q], kQuantityHigh[q]);
    }

    auto handed = [](const Variable &variable, double value) {
        return value == variable.fill ? AVNG_FILL : value;
    };
    const Variable &utc_variable = quantity_variable(reader, kUtc);
    const double *utc = reader.quantity_line[kUtc].data();
    for (std::size_t p = 0; p < npix; p++) {
        data->lon[p] = handed(reader.positions[kLongitude], reader.position_line[kLongitude][p]);
        data->lat[p] = handed(reader.positions[kLatitude], reader.position_line[kLatitude][p]);
        data->sena[p] = static_cast<float>(handed(quantity_variable(reader, kSensorAzimuth),
                                                  reader.quantity_line[kSensorAzimuth][p]));
        data->senz[p] = static_cast<float>(handed(quantity_variable(reader, kSensorZenith),
                                                  reader.quantity_line[kSensorZenith][p]));
        data->sola[p] = static_cast<float>(handed(quantity_variable(reader, kSolarAzimuth),
                                                  reader.quantity_line[kSolarAzimuth][p]));
        data->solz[p] = static_cast<float>(
            handed(quantity_variable(reader, kSolarZenith), reader.quantity_line[kSolarZenith][p]));
        if (utc[p] == utc_variable.fill) {
            data->pixel_time[p] = AVNG_FILL;
            continue;
        }
        // The time of day on the day that puts it within 12 hours of the
        // start: a granule may cross midnight either way.
        double time = reader.start_midnight + utc[p] * kSecondsPerHour;
        if (time - data->start_time > kHalfDaySeconds) {
            time -= kSecondsPerDay;
        } else if (data->start_time - time > kHalfDaySeconds) {
            time += kSecondsPerDay;
        }
        data->pixel_time[p] = time;
    }

    const int64_t timed =
        centre_most(data->npix, [&](int32_t p) { return utc[p] != utc_variable.fill; });
    if (timed < 0) {
        RAVEL_FAIL(ravel::kStatusFailure, "%s scan %d: the UTC time of every pixel is fill\n",
                   utc_variable.file->path.c_str(), scan);
    }
    data->scan_time = data->pixel_time[timed];

    const Variable &elevation = reader.positions[kElevation];
    const Variable &path = quantity_variable(reader, kPathLength);
    const Variable &zenith = quantity_variable(reader, kSensorZenith);
    const double *elevations = reader.position_line[kElevation].data();
    const double *paths = reader.quantity_line[kPathLength].data();
    const double *zeniths = reader.quantity_line[kSensorZenith].data();
    const int64_t placed = centre_most(data->npix, [&](int32_t p) {
        return elevations[p] != elevation.fill && paths[p] != path.fill &&
               zeniths[p] != zenith.fill;
    });
    data->alt =
        placed < 0
            ? static_cast<float>(AVNG_FILL)
            : static_cast<float>(elevations[placed] +
                                 paths[placed] * std::cos(zeniths[placed] * kRadiansPerDegree));

    if (reader.emit) {
        read_emit_radiance(data, scan);
    } else {
        replace_radiance_fill(data->Lt, npix * bands, reader.radiance_fill);
    }
    ravel::set_scan_clock(data);
    reader.scan_read = scan;
    return 0;
}

int close_l1b_granule(L1bGranuleData *data) {
    if (data == nullptr) return 0;
    delete data->reader;
    data->reader = nullptr;
    float **floats[] = {&data->wave, &data->fwhm, &data->sena, &data->senz,
                        &data->sola, &data->solz, &data->Lt};
    for (float **array : floats) {
        std::free(*array);
        *array = nullptr;
    }
    std::free(data->lon);
    std::free(data->lat);
    std::free(data->pixel_time);
    std::free(data->rdn_name);
    std::free(data->obs_name);
    std::free(data);
    return 0;
}

}  // namespace c_impl

namespace core {

const char *const kGranuleObservationNames[kGranuleObservationQuantities] = {"path_length",
                                                                             "to_sensor_azimuth",
                                                                             "to_sensor_zenith",
                                                                             "to_sun_azimuth",
                                                                             "to_sun_zenith",
                                                                             "solar_phase",
                                                                             "slope",
                                                                             "aspect",
                                                                             "cosine_i",
                                                                             "utc_time",
                                                                             "earth_sun_distance"};

Outcome open_l1b_granule(ReaderState &state, const char *path, L1bGranuleData **data) {
    if (data != nullptr) *data = nullptr;
    return run_core(state, [&] { c_impl::open_l1b_granule(path, data); });
}

Outcome read_l1b_granule(ReaderState &state, L1bGranuleData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_l1b_granule(data, scan); });
}

void close_l1b_granule(ReaderState &state, L1bGranuleData *data) {
    run_core(state, [&] { c_impl::close_l1b_granule(data); });
}

namespace {

// ---- Rows of the granule geometry on request ------------------------------

// The record's quantity (kQuantities order) of an observation band, or -1
// for a band the reads do not hold.
int held_quantity(int band) {
    for (int q = 0; q < kQuantities; q++) {
        if (kEmitObsBand[q] == band) return q;
    }
    return -1;
}

// count values into values, the fill and values that are not finite
// handed over as AVNG_FILL; from every stride-th value of source.
void hand_row(const double *source, std::size_t stride, std::size_t count, double fill,
              double *values) {
    for (std::size_t p = 0; p < count; p++) {
        const double value = source[p * stride];
        values[p] = value == fill || !std::isfinite(value) ? AVNG_FILL : value;
    }
}

// The row of a quantity of the granule layout that the reads do not hold:
// looked up at the first request (missing: false), read once per scan.
bool late_row(L1bGranuleData *data, int band, const double **row, double *fill) {
    L1bGranuleReader &reader = *data->reader;
    LateQuantity &late = reader.late[band];
    const auto npix = static_cast<std::size_t>(data->npix);
    const NetcdfGuard guard(netcdf_lock());
    if (late.state == LateQuantity::kUnknown) {
        // The group of the quantities the open found.
        const int group = reader.quantities[0].group;
        int id = -1;
        if (nc_inq_varid(group, ravel::core::kGranuleObservationNames[band], &id) != NC_NOERR) {
            late.state = LateQuantity::kMissing;
        } else {
            late.variable = find_variable(reader.obs, group, "observation_parameters",
                                          ravel::core::kGranuleObservationNames[band], 2, false,
                                          "(lines, samples)");
            check_grid(late.variable, 0, static_cast<std::size_t>(data->nscan), npix,
                       reader.rdn.path);
            size_chunk_cache(late.variable, 0);
            late.line.resize(npix);
            late.state = LateQuantity::kPresent;
        }
    }
    if (late.state == LateQuantity::kMissing) return false;
    if (late.scan != reader.scan_read) {
        late.scan = -1;
        const std::size_t start[2] = {static_cast<std::size_t>(reader.scan_read), 0};
        const std::size_t count[2] = {1, npix};
        read_hyperslab(late.variable, start, count, late.line.data(),
                       static_cast<int32_t>(reader.scan_read));
        late.scan = reader.scan_read;
    }
    *row = late.line.data();
    *fill = late.variable.fill;
    return true;
}

void granule_row(L1bGranuleData *data, GranuleGeometry quantity, double *values) {
    if (data == nullptr || data->reader == nullptr || values == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "l1b_granule_row needs an open granule record and an array\n");
    }
    L1bGranuleReader &reader = *data->reader;
    if (reader.scan_read < 0) {
        RAVEL_FAIL(ravel::kStatusFailure, "l1b_granule_row: no scan of the granule %s is read\n",
                   data->rdn_name);
    }
    const auto npix = static_cast<std::size_t>(data->npix);
    if (quantity == GranuleGeometry::kElevation) {
        hand_row(reader.position_line[kElevation].data(), 1, npix,
                 reader.positions[kElevation].fill, values);
        return;
    }
    const int band = static_cast<int>(quantity);
    if (band < 0 || band >= kGranuleObservationQuantities) {
        RAVEL_FAIL(ravel::kStatusFailure, "l1b_granule_row: no quantity %d\n", band);
    }
    const int held = held_quantity(band);
    if (held >= 0) {
        hand_row(reader.quantity_line[held].data(), 1, npix, quantity_variable(reader, held).fill,
                 values);
    } else if (reader.emit) {
        if (band < reader.emit_obs_bands) {
            hand_row(reader.emit_obs_line.data() + band,
                     static_cast<std::size_t>(reader.emit_obs_bands), npix, reader.emit_obs.fill,
                     values);
        } else {
            std::fill(values, values + npix, AVNG_FILL);
        }
    } else {
        const double *row = nullptr;
        double fill = kProductFill;
        if (late_row(data, band, &row, &fill)) {
            hand_row(row, 1, npix, fill, values);
        } else {
            std::fill(values, values + npix, AVNG_FILL);
        }
    }
}

}  // namespace

Outcome l1b_granule_row(ReaderState &state, L1bGranuleData *data, GranuleGeometry quantity,
                        double *values) {
    return run_core(state, [&] { granule_row(data, quantity, values); });
}

}  // namespace core
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

L1bGranuleData *open_l1b_granule(const char *path, L1bGranuleData **data) {
    return ravel::c_shell([&] { return ravel::c_impl::open_l1b_granule(path, data); });
}

int read_l1b_granule(L1bGranuleData *data, int32_t scan) {
    return ravel::c_shell([&] { return ravel::c_impl::read_l1b_granule(data, scan); });
}

int close_l1b_granule(L1bGranuleData *data) {
    return ravel::c_shell([&] { return ravel::c_impl::close_l1b_granule(data); });
}

}  // extern "C"
