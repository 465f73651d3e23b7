// ravel export: a flight line as ENVI radiance, location and observation
// files in the layout of imaging-spectrometer L1B products, and as a CF
// NetCDF-4 file.
//
// The flight line is read once, scan by scan, and each scan is written as
// it comes (the NetCDF variables a few scans at a time, one chunk), so the
// memory used beyond what the open holds does not grow with the number of
// scans.  Fill values are written as -9999, and a derived value that needs
// a fill value is -9999 itself.
#include <netcdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "epochal.h"
#include "export_bands.h"
#include "flight_line.h"
#include "ravel_cli.h"
#include "synth_common.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

constexpr int kChunkScans = 4;    // scans per NetCDF chunk
constexpr int kDeflateLevel = 1;  // with the shuffle filter

std::string join(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::string number_text(double value, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The current UTC time as ISO 8601 text.
std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Text of the source files of a flight line, for headers and attributes.
std::string source_files(const FlightLineFiles &files) {
    std::vector<std::string> names = {files.given};
    for (const std::string *name : {&files.hdr, &files.img, &files.nav, &files.gain}) {
        if (!name->empty() && *name != files.given) names.push_back(*name);
    }
    return join(names, ", ");
}

// ---- ENVI -------------------------------------------------------------

// One ENVI image written scan by scan, band interleaved by line.
class EnviImage {
  public:
    explicit EnviImage(const std::string &path) : out_(path, "wb") {}
    template <typename T>
    void write_scan(const std::vector<T> &values) {
        out_.write(values.data(), sizeof(T), values.size());
    }
    bool finish(std::string *error) { return out_.finish(error); }

  private:
    OutFile out_;
};

// An ENVI list "{a, b, c}" of numbers or of names.
std::string envi_list(const std::vector<std::string> &items) {
    return "{" + join(items, ", ") + "}";
}

bool write_envi_header(const std::string &path, const std::string &description, int samples,
                       int lines, int bands, int data_type,
                       const std::vector<std::string> &band_names,
                       const std::vector<std::string> &extra, std::string *error) {
    OutFile out(path, "w");
    out.print("ENVI\n");
    out.print("description = {%s}\n", description.c_str());
    out.print("samples = %d\nlines = %d\nbands = %d\n", samples, lines, bands);
    out.print("header offset = 0\nfile type = ENVI Standard\ndata type = %d\n", data_type);
    out.print("interleave = bil\nbyte order = 0\n");
    out.print("data ignore value = -9999\n");
    for (const std::string &line : extra) out.print("%s\n", line.c_str());
    out.print("band names = %s\n", envi_list(band_names).c_str());
    return out.finish(error);
}

// ---- NetCDF -----------------------------------------------------------

// A NetCDF-4 file that remembers its first failure.
class NetcdfFile {
  public:
    explicit NetcdfFile(const std::string &path) : path_(path) {
        check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_));
        if (status_ != NC_NOERR) id_ = -1;
    }
    ~NetcdfFile() {
        if (id_ >= 0) nc_close(id_);
    }
    NetcdfFile(const NetcdfFile &) = delete;
    NetcdfFile &operator=(const NetcdfFile &) = delete;

    int id() const { return id_; }
    bool ok() const { return status_ == NC_NOERR; }
    void check(int status) {
        if (status_ == NC_NOERR && status != NC_NOERR) status_ = status;
    }
    int group(const char *name) {
        int group_id = -1;
        if (ok()) check(nc_def_grp(id_, name, &group_id));
        return group_id;
    }
    void text(int where, int var, const char *name, const std::string &value) {
        if (ok()) check(nc_put_att_text(where, var, name, value.size(), value.c_str()));
    }
    void number(int where, int var, const char *name, double value) {
        if (ok()) check(nc_put_att_double(where, var, name, NC_DOUBLE, 1, &value));
    }
    void number_float(int where, int var, const char *name, float value) {
        if (ok()) check(nc_put_att_float(where, var, name, NC_FLOAT, 1, &value));
    }
    void integer(int where, int var, const char *name, int value) {
        if (ok()) check(nc_put_att_int(where, var, name, NC_INT, 1, &value));
    }
    // A variable with deflate, shuffle and the given chunk sizes.
    int variable(int where, const char *name, nc_type type, const std::vector<int> &dims,
                 const std::vector<std::size_t> &chunks, const char *long_name, const char *units) {
        int var = -1;
        if (!ok()) return var;
        check(nc_def_var(where, name, type, static_cast<int>(dims.size()), dims.data(), &var));
        if (!ok()) return var;
        check(nc_def_var_chunking(where, var, NC_CHUNKED, chunks.data()));
        check(nc_def_var_deflate(where, var, 1, 1, kDeflateLevel));
        // Every chunk is written once, whole or (1-D variables) in a few
        // pieces in order: a cache of two chunks is enough, and keeps the
        // memory of the export from growing with the number of scans.
        std::size_t chunk_bytes = type == NC_DOUBLE ? 8 : 4;
        for (std::size_t n : chunks) chunk_bytes *= n;
        check(nc_set_var_chunk_cache(where, var, 2 * chunk_bytes, 7, 1.0f));
        text(where, var, "long_name", long_name);
        if (units != nullptr) text(where, var, "units", units);
        return var;
    }
    bool finish(std::string *error) {
        if (id_ >= 0) {
            check(nc_close(id_));
            id_ = -1;
        }
        if (ok()) return true;
        *error = "cannot write " + path_ + ": " + nc_strerror(status_);
        return false;
    }

  private:
    std::string path_;
    int id_ = -1;
    int status_ = NC_NOERR;
};

// The NetCDF variables and the slab of scans not yet written.
struct NetcdfLayout {
    int geolocation = -1, observation = -1, scan_lines = -1, bands_group = -1;
    int time = -1, altitude = -1, longitude = -1, latitude = -1;
    int angles[4] = {-1, -1, -1, -1};  // sensor zenith, sensor azimuth, solar zenith, azimuth
    int radiance = -1;
    // AVIRIS-NG: the location and observation bands that the four angles
    // leave out (kOwnGeometry), or -1.
    int own[6] = {-1, -1, -1, -1, -1, -1};
    // The slab: up to kChunkScans scans.
    int first = 0;  // output scan of the slab's first scan
    int count = 0;  // scans held
    std::vector<double> time_values, altitude_values, lon, lat;
    std::vector<float> angle_values[4];
    std::vector<float> radiance_values;  // [band][slab scan][pixel]
    std::vector<double> own_values[6];
};

// The bands of an AVIRIS-NG line's own location (image 0) and observation
// (image 1) images that the NetCDF file holds beside the angles, in the
// geolocation_data group, as the images hold them.
struct OwnGeometry {
    int image;
    int band;
    const char *name;
    const char *long_name;
    const char *units;
};
const OwnGeometry kOwnGeometry[6] = {
    {0, 2, "elevation", "ground elevation of the pixel, from the location image", "m"},
    {1, 0, "path_length",
     "distance from the ground point to the sensor, from the observation image", "m"},
    {1, 5, "solar_phase", "angle between the directions to the sensor and to the sun", "degrees"},
    {1, 6, "slope", "slope of the ground", "degrees"},
    {1, 7, "aspect", "aspect of the ground, clockwise from true north", "degrees"},
    {1, 8, "cosine_i", "cosine of the solar incidence angle on the ground", "1"}};

const char *const kAngleNames[4] = {"sensor_zenith", "sensor_azimuth", "solar_zenith",
                                    "solar_azimuth"};
const char *const kAngleStandardNames[4] = {"sensor_zenith_angle", "sensor_azimuth_angle",
                                            "solar_zenith_angle", "solar_azimuth_angle"};
const char *const kAngleLongNames[4] = {
    "sensor zenith angle at the ground point", "sensor azimuth angle, clockwise from true north",
    "solar zenith angle at the ground point", "solar azimuth angle, clockwise from true north"};

void define_netcdf(NetcdfFile *nc, NetcdfLayout *layout, const FlightLine &line, int scans) {
    const int pixels = line.pixels();
    const int bands = line.bands();
    int dim_scans = -1, dim_pixels = -1, dim_bands = -1;
    nc->check(nc_def_dim(nc->id(), "number_of_scans", static_cast<std::size_t>(scans), &dim_scans));
    nc->check(
        nc_def_dim(nc->id(), "pixels_per_line", static_cast<std::size_t>(pixels), &dim_pixels));
    nc->check(nc_def_dim(nc->id(), "number_of_bands", static_cast<std::size_t>(bands), &dim_bands));
    const std::size_t chunk_scans = static_cast<std::size_t>(std::min(kChunkScans, scans));
    const std::size_t chunk_line = static_cast<std::size_t>(std::min(1024, scans));
    const std::size_t chunk_pixels = static_cast<std::size_t>(pixels);
    const std::size_t chunk_bands = static_cast<std::size_t>(bands);

    layout->bands_group = nc->group("sensor_band_parameters");
    const int g = layout->bands_group;
    const int wave = nc->variable(g, "wavelength", NC_DOUBLE, {dim_bands}, {chunk_bands},
                                  "band centre wavelength", "nm");
    const int fwhm = nc->variable(g, "fwhm", NC_DOUBLE, {dim_bands}, {chunk_bands},
                                  "full width at half maximum of the band", "nm");
    const int gain = nc->variable(g, "gain", NC_DOUBLE, {dim_bands}, {chunk_bands},
                                  "divisor of the band's raw values", nullptr);
    nc->text(g, gain, "comment",
             line.has_geometry_files()
                 ? "1: the image is stored as calibrated radiance, read without gains"
                 : "radiance = raw value / gain; the gains from the " + line.gain_source());
    std::vector<double> values(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) values[b] = line.wavelength(b);
    if (nc->ok()) nc->check(nc_put_var_double(g, wave, values.data()));
    for (int b = 0; b < bands; ++b) values[b] = line.fwhm(b);
    if (nc->ok()) nc->check(nc_put_var_double(g, fwhm, values.data()));
    for (int b = 0; b < bands; ++b) values[b] = line.gain(b);
    if (nc->ok()) nc->check(nc_put_var_double(g, gain, values.data()));

    layout->scan_lines = nc->group("scan_line_attributes");
    const int s = layout->scan_lines;
    layout->time = nc->variable(s, "time", NC_DOUBLE, {dim_scans}, {chunk_line},
                                "time of the scan line", "seconds since 1970-01-01T00:00:00Z");
    nc->text(s, layout->time, "standard_name", "time");
    nc->text(s, layout->time, "calendar", "standard");
    layout->altitude = nc->variable(s, "altitude", NC_DOUBLE, {dim_scans}, {chunk_line},
                                    "aircraft altitude above the WGS84 ellipsoid", "m");
    nc->text(s, layout->altitude, "standard_name", "height_above_reference_ellipsoid");

    layout->geolocation = nc->group("geolocation_data");
    const int geo = layout->geolocation;
    const bool own = line.has_geometry_files();
    const std::vector<int> grid = {dim_scans, dim_pixels};
    const std::vector<std::size_t> grid_chunks = {chunk_scans, chunk_pixels};
    layout->longitude = nc->variable(
        geo, "longitude", NC_DOUBLE, grid, grid_chunks,
        own ? "longitude of the pixel" : "longitude of the pixel corner", "degrees_east");
    layout->latitude = nc->variable(geo, "latitude", NC_DOUBLE, grid, grid_chunks,
                                    own ? "latitude of the pixel" : "latitude of the pixel corner",
                                    "degrees_north");
    nc->text(geo, layout->longitude, "standard_name", "longitude");
    nc->text(geo, layout->latitude, "standard_name", "latitude");
    for (int var : {layout->longitude, layout->latitude}) {
        if (nc->ok()) nc->check(nc_def_var_fill(geo, var, NC_FILL, &kFill));
    }
    nc->number(geo, layout->longitude, "valid_min", -180.0);
    nc->number(geo, layout->longitude, "valid_max", 360.0);
    nc->number(geo, layout->latitude, "valid_min", -90.0);
    nc->number(geo, layout->latitude, "valid_max", 90.0);
    const float fill = static_cast<float>(kFill);
    for (int a = 0; a < 4; ++a) {
        layout->angles[a] = nc->variable(geo, kAngleNames[a], NC_FLOAT, grid, grid_chunks,
                                         kAngleLongNames[a], "degrees");
        nc->text(geo, layout->angles[a], "standard_name", kAngleStandardNames[a]);
        if (nc->ok()) nc->check(nc_def_var_fill(geo, layout->angles[a], NC_FILL, &fill));
        nc->number_float(geo, layout->angles[a], "valid_min", a % 2 == 0 ? 0.0f : -180.0f);
        nc->number_float(geo, layout->angles[a], "valid_max", a % 2 == 0 ? 180.0f : 360.0f);
        nc->text(geo, layout->angles[a], "coordinates", "longitude latitude");
    }

    if (own) {
        for (int i = 0; i < 6; ++i) {
            layout->own[i] = nc->variable(geo, kOwnGeometry[i].name, NC_DOUBLE, grid, grid_chunks,
                                          kOwnGeometry[i].long_name, kOwnGeometry[i].units);
            if (nc->ok()) nc->check(nc_def_var_fill(geo, layout->own[i], NC_FILL, &kFill));
            nc->text(geo, layout->own[i], "coordinates", "longitude latitude");
        }
    }

    layout->observation = nc->group("observation_data");
    const int obs = layout->observation;
    layout->radiance = nc->variable(obs, "radiance", NC_FLOAT, {dim_bands, dim_scans, dim_pixels},
                                    {chunk_bands, chunk_scans, chunk_pixels},
                                    "at-sensor spectral radiance", kRadianceUnit);
    if (nc->ok()) nc->check(nc_def_var_fill(obs, layout->radiance, NC_FILL, &fill));
    // An AVIRIS-NG radiance may be slightly negative (noise over dark
    // ground), real data that a valid_min of 0 would mask.
    if (!line.has_geometry_files()) nc->number_float(obs, layout->radiance, "valid_min", 0.0f);

    const std::size_t slab = static_cast<std::size_t>(kChunkScans) * pixels;
    layout->lon.assign(slab, kFill);
    layout->lat.assign(slab, kFill);
    for (auto &angle : layout->angle_values) angle.assign(slab, fill);
    if (own) {
        for (auto &own_band : layout->own_values) own_band.assign(slab, kFill);
    }
    layout->radiance_values.assign(slab * static_cast<std::size_t>(bands), fill);
    layout->time_values.assign(kChunkScans, kFill);
    layout->altitude_values.assign(kChunkScans, kFill);
}

// Writes the slab's scans and empties it.
void flush_slab(NetcdfFile *nc, NetcdfLayout *layout, int pixels, int bands) {
    if (layout->count == 0 || !nc->ok()) {
        layout->first += layout->count;
        layout->count = 0;
        return;
    }
    const std::size_t first = static_cast<std::size_t>(layout->first);
    const std::size_t count = static_cast<std::size_t>(layout->count);
    const std::size_t line_start[1] = {first};
    const std::size_t line_count[1] = {count};
    nc->check(nc_put_vara_double(layout->scan_lines, layout->time, line_start, line_count,
                                 layout->time_values.data()));
    nc->check(nc_put_vara_double(layout->scan_lines, layout->altitude, line_start, line_count,
                                 layout->altitude_values.data()));
    const std::size_t grid_start[2] = {first, 0};
    const std::size_t grid_count[2] = {count, static_cast<std::size_t>(pixels)};
    nc->check(nc_put_vara_double(layout->geolocation, layout->longitude, grid_start, grid_count,
                                 layout->lon.data()));
    nc->check(nc_put_vara_double(layout->geolocation, layout->latitude, grid_start, grid_count,
                                 layout->lat.data()));
    for (int a = 0; a < 4; ++a) {
        nc->check(nc_put_vara_float(layout->geolocation, layout->angles[a], grid_start, grid_count,
                                    layout->angle_values[a].data()));
    }
    for (int i = 0; i < 6; ++i) {
        if (layout->own[i] < 0) continue;
        nc->check(nc_put_vara_double(layout->geolocation, layout->own[i], grid_start, grid_count,
                                     layout->own_values[i].data()));
    }
    // The slab holds kChunkScans scans per band: a full slab is the whole
    // chunk in one call, a short last slab goes band by band.
    if (layout->count == kChunkScans) {
        const std::size_t start[3] = {0, first, 0};
        const std::size_t size[3] = {static_cast<std::size_t>(bands), count,
                                     static_cast<std::size_t>(pixels)};
        nc->check(nc_put_vara_float(layout->observation, layout->radiance, start, size,
                                    layout->radiance_values.data()));
    } else {
        for (int b = 0; b < bands && nc->ok(); ++b) {
            const std::size_t start[3] = {static_cast<std::size_t>(b), first, 0};
            const std::size_t size[3] = {1, count, static_cast<std::size_t>(pixels)};
            nc->check(nc_put_vara_float(
                layout->observation, layout->radiance, start, size,
                layout->radiance_values.data() +
                    static_cast<std::size_t>(b) * kChunkScans * static_cast<std::size_t>(pixels)));
        }
    }
    layout->first += layout->count;
    layout->count = 0;
}

}  // namespace

std::string export_name(const FlightLineFiles &files) {
    std::string leaf = leaf_name(files.hdr);
    const std::size_t underscore = leaf.find('_');
    if (underscore != std::string::npos) leaf = leaf.substr(0, underscore);
    if (leaf.size() > 3 && leaf.compare(leaf.size() - 3, 3, "rdn") == 0) {
        leaf = leaf.substr(0, leaf.size() - 3);
    }
    if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".hdr") == 0) {
        leaf = leaf.substr(0, leaf.size() - 4);
    }
    return leaf.empty() ? "flight_line" : leaf;
}

int export_command(const FlightLineFiles &files, const ExportOptions &options, FILE *out,
                   ExportResult *result) {
    FlightLine line(files);
    const int pixels = line.pixels();
    const int bands = line.bands();
    const int last = options.last_scan < 0 ? line.scans() - 1 : options.last_scan;
    if (options.first_scan < 0 || last >= line.scans() || options.first_scan > last) {
        std::fprintf(stderr, "ravel export: scans %d:%d are outside the flight line (0 to %d)\n",
                     options.first_scan, last, line.scans() - 1);
        return kStatusUsage;
    }
    line.release_progress();
    const int scans = last - options.first_scan + 1;
    std::string error;
    if (!make_folder(options.outdir, &error)) {
        std::fprintf(stderr, "ravel export: %s\n", error.c_str());
        return kStatusToolFailure;
    }
    const bool envi = options.format != ExportFormat::kNetcdf;
    const bool netcdf = options.format != ExportFormat::kEnvi;
    const std::string stem = (std::filesystem::path(options.outdir) /
                              (options.name.empty() ? export_name(files) : options.name))
                                 .string();
    ExportResult written;
    if (envi) {
        written.rdn = stem + "_rdn";
        written.loc = stem + "_loc";
        written.obs = stem + "_obs";
    }
    if (netcdf) written.netcdf = stem + "_l1b.nc";

    // ENVI images, written scan by scan.
    EnviImage *rdn = nullptr;
    EnviImage *loc = nullptr;
    EnviImage *obs = nullptr;
    std::vector<std::unique_ptr<EnviImage>> owned;
    if (envi) {
        for (const std::string *path : {&written.rdn, &written.loc, &written.obs}) {
            owned.push_back(std::make_unique<EnviImage>(*path));
        }
        rdn = owned[0].get();
        loc = owned[1].get();
        obs = owned[2].get();
    }
    std::unique_ptr<NetcdfFile> nc;
    NetcdfLayout layout;
    if (netcdf) {
        nc = std::make_unique<NetcdfFile>(written.netcdf);
        if (nc->ok()) define_netcdf(nc.get(), &layout, line, scans);
    }

    std::vector<float> rdn_scan(static_cast<std::size_t>(bands) * pixels);
    std::vector<double> loc_scan(static_cast<std::size_t>(kLocationBands) * pixels);
    std::vector<double> obs_scan(static_cast<std::size_t>(kObservationBands) * pixels);
    double lon_min = std::numeric_limits<double>::infinity();
    double lon_max = -lon_min, lat_min = lon_min, lat_max = -lon_min;
    float radiance_max = 0.0f;
    double start_time = 0.0;
    double end_time = 0.0;
    ProgressBar bar(options.progress, "exporting scans", last + 1);
    const auto started = std::chrono::steady_clock::now();
    // The scans before the first exported one are read too, as a host reads
    // them: the AVIRIS companion road fills missing angles from what the
    // earlier scans left.
    for (int s = 0; s <= last; ++s) {
        line.read(s);
        bar.update(s + 1);
        if (s < options.first_scan) continue;
        if (s == options.first_scan) start_time = line.time();
        if (s == last) end_time = line.time();
        export_radiance(line, &rdn_scan);
        export_location(line, &loc_scan);
        export_observation(line, &obs_scan);
        for (int p = 0; p < pixels; ++p) {
            if (loc_scan[p] == kFill) continue;
            lon_min = std::min(lon_min, loc_scan[p]);
            lon_max = std::max(lon_max, loc_scan[p]);
            lat_min = std::min(lat_min, loc_scan[static_cast<std::size_t>(pixels) + p]);
            lat_max = std::max(lat_max, loc_scan[static_cast<std::size_t>(pixels) + p]);
        }
        for (float value : rdn_scan) radiance_max = std::max(radiance_max, value);
        if (envi) {
            rdn->write_scan(rdn_scan);
            loc->write_scan(loc_scan);
            obs->write_scan(obs_scan);
        }
        if (netcdf && nc->ok()) {
            const int k = layout.count;
            const std::size_t row = static_cast<std::size_t>(k) * pixels;
            layout.time_values[k] = line.time();
            layout.altitude_values[k] = export_altitude(line);
            for (int p = 0; p < pixels; ++p) {
                layout.lon[row + p] = loc_scan[p];
                layout.lat[row + p] = loc_scan[static_cast<std::size_t>(pixels) + p];
                const float angles[4] = {line.sensor_zenith(p), line.sensor_azimuth(p),
                                         line.solar_zenith(p), line.solar_azimuth(p)};
                for (int a = 0; a < 4; ++a) {
                    layout.angle_values[a][row + p] =
                        valid_angle(angles[a]) ? angles[a] : static_cast<float>(kFill);
                }
            }
            if (line.has_geometry_files()) {
                for (int i = 0; i < 6; ++i) {
                    const std::vector<double> &from =
                        kOwnGeometry[i].image == 0 ? loc_scan : obs_scan;
                    std::copy_n(
                        from.begin() + static_cast<std::ptrdiff_t>(kOwnGeometry[i].band) * pixels,
                        pixels, layout.own_values[i].begin() + static_cast<std::ptrdiff_t>(row));
                }
            }
            for (int b = 0; b < bands; ++b) {
                std::copy_n(rdn_scan.begin() + static_cast<std::ptrdiff_t>(b) * pixels, pixels,
                            layout.radiance_values.begin() +
                                static_cast<std::ptrdiff_t>(
                                    (static_cast<std::size_t>(b) * kChunkScans + k) * pixels));
            }
            if (++layout.count == kChunkScans) flush_slab(nc.get(), &layout, pixels, bands);
        }
    }
    bar.finish();

    const std::string version = ravel_version();
    const std::string scan_text =
        std::to_string(options.first_scan) + " to " + std::to_string(last);
    bool ok = true;
    if (envi) {
        for (auto &image : owned) ok = image->finish(&error) && ok;
        std::vector<std::string> wave, fwhm, names;
        for (int b = 0; b < bands; ++b) {
            wave.push_back(number_text(line.wavelength(b), "%.6g"));
            fwhm.push_back(number_text(line.fwhm(b), "%.6g"));
            names.push_back("Radiance " + number_text(line.wavelength(b), "%.2f") + " nm");
        }
        const std::string origin = line.instrument_name() + std::string(" flight line ") +
                                   files.given + ", scans " + scan_text +
                                   ", read through libravel " + version + " by ravel export";
        ok = ok &&
             write_envi_header(
                 written.rdn + ".hdr",
                 "Radiance in " + std::string(kRadianceUnit) + " of the " + origin +
                     (line.has_geometry_files()
                          ? std::string(": the reader's values (stored as calibrated radiance, "
                                        "no gains)")
                          : ": the reader's values (raw values divided by the band gains, from "
                            "the " +
                                line.gain_source() + ")") +
                     "; -9999 where the reader gave a fill value",
                 pixels, scans, bands, 4, names,
                 {"wavelength units = Nanometers", "data units = " + std::string(kRadianceUnit),
                  "wavelength = " + envi_list(wave), "fwhm = " + envi_list(fwhm)},
                 &error);
        std::vector<std::string> loc_names(kLocationBandNames, kLocationBandNames + kLocationBands);
        ok = ok && write_envi_header(written.loc + ".hdr",
                                     "Location of each pixel of the " + origin + ". " +
                                         (line.has_geometry_files() ? kOwnLocationDescription
                                                                    : kLocationDescription),
                                     pixels, scans, kLocationBands, 5, loc_names, {}, &error);
        std::vector<std::string> obs_names(kObservationBandNames,
                                           kObservationBandNames + kObservationBands);
        ok = ok && write_envi_header(written.obs + ".hdr",
                                     "Observation geometry of each pixel of the " + origin + ". " +
                                         (line.has_geometry_files() ? kOwnObservationDescription
                                                                    : kObservationDescription),
                                     pixels, scans, kObservationBands, 5, obs_names, {}, &error);
        if (ok) {
            for (const std::string *path : {&written.rdn, &written.loc, &written.obs}) {
                written.files.push_back(*path);
                written.files.push_back(*path + ".hdr");
            }
        }
    }
    if (netcdf && ok) {
        flush_slab(nc.get(), &layout, pixels, bands);
        const int root = nc->id();
        NetcdfFile &f = *nc;
        f.text(root, NC_GLOBAL, "title",
               std::string(line.instrument_name()) + " L1B at-sensor radiance and geolocation");
        f.text(root, NC_GLOBAL, "Conventions", "CF-1.10, ACDD-1.3");
        f.text(root, NC_GLOBAL, "summary",
               "At-sensor spectral radiance of every band and the geolocation and viewing "
               "geometry of every pixel of an airborne imaging-spectrometer flight line, as "
               "libravel reads them.");
        f.text(root, NC_GLOBAL, "instrument", line.instrument_name());
        f.text(root, NC_GLOBAL, "platform", "aircraft");
        f.text(root, NC_GLOBAL, "processing_level", "L1B");
        f.text(root, NC_GLOBAL, "time_coverage_start", iso_time(start_time));
        f.text(root, NC_GLOBAL, "time_coverage_end", iso_time(end_time));
        if (lon_min <= lon_max) {
            f.number(root, NC_GLOBAL, "geospatial_lat_min", lat_min);
            f.number(root, NC_GLOBAL, "geospatial_lat_max", lat_max);
            f.number(root, NC_GLOBAL, "geospatial_lon_min", lon_min);
            f.number(root, NC_GLOBAL, "geospatial_lon_max", lon_max);
        }
        f.text(root, NC_GLOBAL, "geospatial_lat_units", "degrees_north");
        f.text(root, NC_GLOBAL, "geospatial_lon_units", "degrees_east");
        f.text(root, NC_GLOBAL, "source", source_files(files));
        f.text(root, NC_GLOBAL, "geometry_road", line.road());
        f.text(root, NC_GLOBAL, "gain_source", line.gain_source());
        f.text(root, NC_GLOBAL, "pixel_convention", line.pixel_convention());
        f.text(root, NC_GLOBAL, "first_scan", std::to_string(options.first_scan));
        f.text(root, NC_GLOBAL, "libravel_version", version);
        f.text(root, NC_GLOBAL, "date_created", now_text());
        f.text(root, NC_GLOBAL, "history",
               now_text() + " " + (options.command.empty() ? "ravel export" : options.command));
        f.number_float(layout.observation, layout.radiance, "valid_max", radiance_max);
        ok = f.finish(&error);
        if (ok) written.files.push_back(written.netcdf);
    }
    if (!ok) {
        std::fprintf(stderr, "ravel export: %s\n", error.c_str());
        return kStatusToolFailure;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(out, "Exported %s, scans %s (%d scans of %d pixels, %d bands) in %.2f s:\n",
                 files.given.c_str(), scan_text.c_str(), scans, pixels, bands, seconds);
    for (const std::string &file : written.files) {
        struct stat info {};
        const long long size = stat(file.c_str(), &info) == 0 ? info.st_size : 0;
        std::fprintf(out, "  %s (%lld bytes)\n", file.c_str(), size);
    }
    if (result != nullptr) *result = written;
    return 0;
}

}  // namespace ravel_cli
