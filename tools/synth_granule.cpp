// Synthetic L1B granules: EMIT from the ISS, AVIRIS-3 (and AVIRIS-NG) from
// an aircraft, each a radiance granule and an observation granule in the
// layout of the archives' NetCDF-4 files.
//
// EMIT_L1B_RAD_001_<start>_<orbit>_<scene>.nc
//   root radiance (downtrack, crosstrack, bands) float32, contiguous;
//   sensor_band_parameters/wavelengths, fwhm (bands) float32, nm;
//   location/lon, lat, elev (downtrack, crosstrack) float64.
// EMIT_L1B_OBS_001_<same>.nc
//   root obs (downtrack, crosstrack, bands = 11) float32, contiguous;
//   sensor_band_parameters/observation_bands (strings); location as above.
// <line>_<scene>_L1B_RDN_<hash>_RDN.nc
//   radiance/radiance (wavelength, lines, samples) float32, chunked 50 x
//   256 x 256 and deflated; radiance/wavelength, fwhm (nm); root lon, lat,
//   elev (lines, samples); the grid mapping transverse_mercator.
// <line>_<scene>_L1B_ORT_<hash>_OBS.nc
//   observation_parameters/<quantity> (lines, samples) float64, one per
//   observation quantity, chunked 256 x 256 and deflated.
// Every variable's _FillValue is -9999; time_coverage_start and
// time_coverage_end are global attributes of every granule.
//
// Geometry.  The sensor flies a straight line in the UTM grid of zone 10
// over the coast of Monterey Bay, its nadir track just inland of the shore
// (the sea on one side of a wide scene), so that even a narrow scene holds
// ground of some elevation, slope and aspect; the ground point under it at
// scan s lies s pixel sizes along the grid heading from the start point, and pixel p
// (p - samples / 2) pixel sizes to the left of the track, so that pixel
// samples / 2, where the reader takes the altitude, is the nadir pixel.
// The angles come from libwaypath (toward the sun of sun_vector, and toward
// the sensor's Earth-fixed position seen from the ground point at its
// elevation); the path length is (altitude - elevation) / cos(to-sensor
// zenith) of the stored zenith, so that elevation + path length x
// cos(zenith) gives back the sensor altitude; the UTC time (decimal hours,
// one per scan line) comes from libepochal.
#include "synth_granule.h"

#include <netcdf.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "epochal.h"
#include "export_bands.h"
#include "flight_geometry.h"
#include "geometry_constants.h"
#include "ravel_core.h"
#include "spectra.h"
#include "synth_common.h"
#include "synth_ground.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {

// Writes a synthetic scene as a pair of netCDF-4 files, one scan line at a time. synth_granule
// picks the file names and builds a SceneModel from the fixed plan of the granule kind; write_emit
// or write_aviris then defines both files and, for each scan, asks the model for location,
// observation and radiance values and stores them. The model works band-major, which suits the
// AVIRIS layout directly, while the EMIT writer reorders to pixel-major. netCDF errors travel as a
// WriteFailure exception up to synth_granule, which turns them into a false return with a message.
static_assert(kObservationBands == ravel::core::kGranuleObservationQuantities,
              "the observation image holds the granule's eleven quantities");
namespace {

constexpr double kSecondsPerDay = 86400.0;

// The fixed description of a scene for one granule kind. flight.pixel is not set by hand but
// derived from altitude and view_step, and both the ground spacing and the scan timing follow from
// it.
struct GranulePlan {
    FlightPlan flight;
    double view_step;  // radians between neighbouring pixels
    double first_nm;   // band centres
    double last_nm;
    const char *prefix;  // flight-line prefix: "EMIT", "AV3", "ang"
    const char *label;   // "EMIT", "AVIRIS-3", "AVIRIS-NG"
};

GranulePlan granule_plan(GranuleKind kind) {
    GranulePlan plan{};
    FlightPlan &flight = plan.flight;
    flight.utm_zone = 10;
    if (kind == GranuleKind::kEmit) {
        flight.place = "Monterey Bay, California, from the ISS";
        flight.start_lat = 36.52;
        flight.start_lon = -121.78;
        flight.heading = 38.0;
        flight.altitude = 408000.0;
        flight.ground_speed = 7180.0;
        // Dividing 60 m by the altitude makes the product at the end of this function come back to
        // a 60 m pixel, whatever altitude is set here.
        plan.view_step = 60.0 / flight.altitude;
        flight.year = 2024;
        flight.month = 10;
        flight.day = 6;
        flight.start_seconds = 16.0 * 3600.0 + 52.0 * 60.0;
        plan.first_nm = 381.0;
        plan.last_nm = 2493.0;
        plan.prefix = "EMIT";
        plan.label = "EMIT";
    } else {
        flight.place = "coast at Moss Landing, Monterey Bay, California";
        flight.start_lat = 36.7850;
        flight.start_lon = -121.7815;
        flight.heading = 352.0;
        flight.altitude = 6000.0;
        flight.ground_speed = 70.0;
        plan.view_step = 0.00056;
        flight.year = 2024;
        flight.month = 6;
        flight.day = 19;
        flight.start_seconds = 20.0 * 3600.0 + 14.0 * 60.0 + 31.0;
        plan.first_nm = 390.0;
        plan.last_nm = 2500.0;
        plan.prefix = kind == GranuleKind::kAviris3 ? "AV3" : "ang";
        plan.label = kind == GranuleKind::kAviris3 ? "AVIRIS-3" : "AVIRIS-NG";
    }
    // Must come after the branches, since it needs both factors. For the aircraft plans it gives
    // 6000 * 0.00056 = 3.36 m.
    flight.pixel = flight.altitude * plan.view_step;
    return plan;
}

// The time the platform needs to advance by one pixel, so that pixels are square on the ground: 60
// / 7180, about 0.0084 s, for EMIT and 3.36 / 70 = 0.048 s for the aircraft.
double scan_seconds(const GranulePlan &plan) {
    return plan.flight.pixel / plan.flight.ground_speed;
}

// UTC seconds of the day of scan 0 (beyond 86400 is the next day).
double first_scan_seconds(const GranulePlan &plan, const GranuleOptions &options) {
    if (!options.midnight) return plan.flight.start_seconds;
    // The midnight falls on the middle scan line (the lower middle of an
    // even count).
    const int scans_before_midnight = options.lines / 2;
    // Counts back from the end of the day. With 5 lines and the aircraft's 0.048 s per scan, scan
    // 0 is at 86400 - 2 * 0.048 = 86399.904 s and scan 2 is exactly at midnight.
    return kSecondsPerDay - scans_before_midnight * scan_seconds(plan);
}

// The ground: 0 over the sea, rising inland from the shore towards about
// 60 m with low undulations.
constexpr CoastalGround kGround{60.0, 3000.0, 5.0, 400.0, 450.0, 520.0};

// "YYYY-MM-DDTHH:MM:SS+0000" of an epoch second (whole seconds, truncated).
std::string coverage_time(double epoch) {
    int16_t year = 0, month = 0, day = 0;
    double seconds = 0.0;
    // epoch_to_civil hands back seconds of the day rather than of the minute, so the clock is
    // split off below: 60720 gives 60720 / 3600 = 16 h, 1012 % 60 = 52 min and 0 s.
    epoch_to_civil(std::floor(epoch), &year, &month, &day, &seconds);
    const int whole = static_cast<int>(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+0000", year, month, day,
                  whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// ---- netCDF writing ----------------------------------------------------

struct WriteFailure {
    std::string text;
};

// Turns a netCDF status into an exception, so the writers can issue long runs of calls without
// testing each one. Unwinding destroys the NcOut objects on the way, which closes their files.
void ok(int status, const std::string &path, const std::string &what) {
    if (status != NC_NOERR) {
        throw WriteFailure{"cannot write " + path + ": " + what + ": " + nc_strerror(status)};
    }
}

// Owns one open netCDF file and adds the path to each error message. Copying is disabled because
// two owners would close the same id. A writer must call close() itself to learn whether the last
// data got out; the destructor is the fallback for unwinding.
class NcOut {
  public:
    explicit NcOut(const std::string &path) : path_(path) {
        // If creation fails, ok throws out of the constructor, so the destructor does not run and
        // no close is attempted.
        ok(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_), path, "create");
    }
    ~NcOut() {
        // The status is dropped because this runs while an exception may already be in flight, and
        // throwing from here would end the program.
        if (id_ >= 0) nc_close(id_);
    }
    NcOut(const NcOut &) = delete;
    NcOut &operator=(const NcOut &) = delete;

    int id() const { return id_; }
    const std::string &path() const { return path_; }
    void check(int status, const std::string &what) const { ok(status, path_, what); }
    void close() {
        const int status = nc_close(id_);
        // Cleared before the status is checked: when check throws, the destructor sees -1 and does
        // not close the id a second time.
        id_ = -1;
        check(status, "close");
    }
    // The returned id stands in for the file id in later calls that define or write variables
    // inside the group. Dimensions defined at the root stay visible there, so their ids can be
    // used unchanged.
    int group(const char *name) const {
        int id = -1;
        check(nc_def_grp(id_, name, &id), std::string("group ") + name);
        return id;
    }
    // netCDF reads a length of 0 as NC_UNLIMITED, so a length has to be at least 1 to give a fixed
    // dimension, which contiguous variables require.
    int dimension(const char *name, std::size_t length) const {
        int id = -1;
        check(nc_def_dim(id_, name, length, &id), std::string("dimension ") + name);
        return id;
    }
    void text(int group, int variable, const char *name, const std::string &value) const {
        check(nc_put_att_text(group, variable, name, value.size(), value.c_str()),
              std::string("attribute ") + name);
    }
    // A variable of type over dims, with _FillValue -9999 when filled,
    // contiguous when chunk is null, else chunked and deflated.
    int variable(int group, const char *name, nc_type type, const std::vector<int> &dims,
                 const std::size_t *chunk, bool filled, const char *units) const {
        int id = -1;
        const std::string what = std::string("variable ") + name;
        check(nc_def_var(group, name, type, static_cast<int>(dims.size()), dims.data(), &id), what);
        if (chunk == nullptr) {
            check(nc_def_var_chunking(group, id, NC_CONTIGUOUS, nullptr), what);
        } else {
            // Chunked storage has to be set before deflate, because netCDF does not compress
            // contiguous variables. The arguments 0 and 1 below mean no byte shuffle and deflate
            // on.
            check(nc_def_var_chunking(group, id, NC_CHUNKED, chunk), what);
            check(nc_def_var_deflate(group, id, 0, 1, kGranuleDeflateLevel), what);
        }
        // nc_def_var_fill takes an untyped pointer and reads it as the variable's own type, so the
        // value must be stored in a matching float or double. Types other than NC_FLOAT land in
        // the double branch, so filled may be true only for those two types.
        if (filled) {
            if (type == NC_FLOAT) {
                const float fill = static_cast<float>(kFill);
                check(nc_def_var_fill(group, id, 0, &fill), what);
            } else {
                const double fill = kFill;
                check(nc_def_var_fill(group, id, 0, &fill), what);
            }
        }
        if (units != nullptr) text(group, id, "units", units);
        return id;
    }

  private:
    std::string path_;
    int id_ = -1;
};

// Smallest prime at or above n.
std::size_t prime_at_least(std::size_t n) {
    for (std::size_t c = std::max<std::size_t>(n, 2);; ++c) {
        bool prime = true;
        for (std::size_t d = 2; d * d <= c; ++d) {
            if (c % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) return c;
    }
}

// The write cache of a chunked (bands, lines, samples) variable written
// scan by scan: one row of chunks, so each chunk is compressed once.
void size_write_cache(const NcOut &out, int group, int variable, const std::size_t shape[3],
                      const std::size_t chunk[3]) {
    std::size_t bytes = 4;
    std::size_t chunks = 1;
    for (int d = 0; d < 3; ++d) {
        // Rounds up, so a partly used chunk at the edge still counts as a whole one; 600 samples
        // in chunks of 256 need 3. The chunk lengths must not be 0.
        const std::size_t across = (shape[d] + chunk[d] - 1) / chunk[d];
        chunks *= across;
        // Along lines only one chunk is kept in memory, since scans arrive in order and a finished
        // row of chunks is not touched again. The other two directions are held in full because
        // each scan crosses them entirely.
        bytes *= d == 1 ? chunk[d] : across * chunk[d];
    }
    // The slot count is prime to spread chunks over the hash table with fewer collisions. A
    // preemption of 1.0 lets fully written chunks be evicted first.
    out.check(nc_set_var_chunk_cache(group, variable, bytes, prime_at_least(chunks + 1), 1.0f),
              "radiance chunk cache");
}

// The WKT of the UTM zone (WGS84), or "" when PROJ cannot give it.
std::string utm_wkt(int zone) {
    // EPSG numbers the northern WGS84 UTM zones from 32601, so zone 10 becomes EPSG:32610.
    // Southern zones have other codes and cannot be asked for here.
    const std::string crs = "EPSG:" + std::to_string(32600 + zone);
    PJ *pj = proj_create(nullptr, crs.c_str());
    if (pj == nullptr) return "";
    const char *wkt = proj_as_wkt(nullptr, pj, PJ_WKT1_GDAL, nullptr);
    // Copied into a std::string before proj_destroy, because the text returned by PROJ belongs to
    // pj and disappears with it.
    std::string text = wkt != nullptr ? wkt : "";
    proj_destroy(pj);
    return text;
}

// Called once for each file of a pair with the same line, start and end, so that the radiance and
// observation granules carry matching attributes.
void global_attributes(const NcOut &out, const GranulePlan &plan, const std::string &line,
                       const std::string &start, const std::string &end, const char *title) {
    out.text(out.id(), NC_GLOBAL, "title", title);
    out.text(out.id(), NC_GLOBAL, "summary",
             std::string("synthetic ") + plan.label + " granule written by ravel synth over the " +
                 plan.flight.place);
    out.text(out.id(), NC_GLOBAL, "flight_line", line);
    out.text(out.id(), NC_GLOBAL, "time_coverage_start", start);
    out.text(out.id(), NC_GLOBAL, "time_coverage_end", end);
    out.text(out.id(), NC_GLOBAL, "product_version", "01");
}

// ---- One scan line of values --------------------------------------------

struct ScanValues {
    std::vector<double> location;     // kLocationBands x samples, band-major
    std::vector<double> observation;  // kObservationBands x samples, band-major
    std::vector<float> radiance;      // bands x samples, band-major
};

// Computes the scene scan by scan from a plan and the options. Check ok() before calling scan,
// since the positions depend on the UTM transform. scan is not const: it uses member buffers for
// surfaces, atmosphere and grid positions, so one model cannot serve two threads at once.
class SceneModel {
  public:
    SceneModel(GranuleKind kind, const GranuleOptions &options)
        : kind_(kind),
          options_(options),
          plan_(granule_plan(kind)),
          zone_(plan_.flight.utm_zone),
          wave_(band_centres(options.bands, plan_.first_nm, plan_.last_nm)),
          tables_(make_spectral_tables(wave_)) {
        init_geo_constants();
        track_ = grid_track(plan_.flight, zone_);
        start_epoch_ = flight_epoch(plan_.flight, 0.0) + first_scan_seconds(plan_, options);
        // Gives all bands one width, 1.1 times their spacing but at least 5.5 nm. EMIT with 285
        // bands has 2112 / 284 = 7.44 nm between centres and so 8.18 nm. A single band has no
        // spacing, so 7.5 is used to avoid dividing by zero.
        const double spacing =
            options.bands > 1 ? (plan_.last_nm - plan_.first_nm) / (options.bands - 1) : 7.5;
        fwhm_.assign(wave_.size(), std::fmax(5.5, 1.1 * spacing));
    }

    bool ok() const { return zone_.ok(); }
    const GranulePlan &plan() const { return plan_; }
    const GridTrack &track() const { return track_; }
    const std::vector<double> &wave() const { return wave_; }
    const std::vector<double> &fwhm() const { return fwhm_; }
    // Counts from the start epoch instead of adding up steps, so rounding does not build up along
    // a long scene. synth_granule_scan_epoch uses the same formula outside the model; the two must
    // be changed together.
    double scan_epoch(int s) const { return start_epoch_ + s * scan_seconds(plan_); }

    // The order of the steps matters: the ground geometry comes first, the atmosphere and surfaces
    // are derived from it, the radiance needs both, and the fill values go in last so that nothing
    // is computed from them.
    void scan(int s, ScanValues *values) {
        const int samples = options_.samples;
        const auto n = static_cast<std::size_t>(samples);
        // The nadir pixel. It sets the atmosphere of the scan, so it must hold real values; the
        // cap on the fill pixels further down relies on the same index.
        const int centre = samples / 2;
        // assign both sizes and clears the arrays, so no value of the previous scan, including its
        // fill pixels, survives into this one.
        values->location.assign(kLocationBands * n, 0.0);
        values->observation.assign(kObservationBands * n, 0.0);
        values->radiance.assign(static_cast<std::size_t>(options_.bands) * n, 0.0f);
        easting_.resize(n);
        northing_.resize(n);

        const double epoch = scan_epoch(s);
        const double altitude = synth_granule_altitude(kind_, s);
        double *loc = values->location.data();
        // Returns a reference, so the same helper reads the geometry below and writes the fill
        // values at the end.
        auto obs = [&](int b, std::size_t p) -> double & { return values->observation[b * n + p]; };
        scan_ground(zone_, kGround,
                    ground_track(track_, plan_.flight.heading, plan_.flight.pixel, samples), s,
                    epoch, altitude, n, easting_.data(), northing_.data(), loc,
                    values->observation.data());
        // One atmosphere serves the whole scan line. It is derived from observation quantity 4 of
        // the nadir pixel, which is in degrees and is converted before the cosine is taken.
        atmosphere_for_scan(tables_, std::cos(obs(4, static_cast<std::size_t>(centre)) * kDegree),
                            &atmosphere_);
        scan_surfaces(easting_, northing_, &surfaces_);
        for (int b = 0; b < options_.bands; ++b) {
            for (std::size_t p = 0; p < n; ++p) {
                // Noise may take a dark band slightly below 0: real data, kept.
                values->radiance[b * n + p] = static_cast<float>(
                    noisy_radiance(surface_radiance(tables_, atmosphere_, surfaces_[p], b), s,
                                   static_cast<int>(p), b));
            }
        }
        // Exactly one scan of a scene receives fill pixels. When the scene is too short to contain
        // kFillScan, the last scan takes its place, so small scenes still have some fill data.
        if (s == std::min(kFillScan, options_.lines - 1)) {
            // Limiting the run to centre leaves the nadir pixel untouched: with 5 samples at most
            // pixels 0 and 1 are filled, and with a single sample none is.
            const auto fill_pixels = static_cast<std::size_t>(std::min(kFillPixels, centre));
            for (std::size_t p = 0; p < fill_pixels; ++p) {
                // A filled pixel is blanked in radiance, location and observation together, so
                // both files of the pair agree on which pixels are absent.
                for (int b = 0; b < options_.bands; ++b) {
                    values->radiance[b * n + p] = static_cast<float>(kFill);
                }
                for (int b = 0; b < kLocationBands; ++b) loc[b * n + p] = kFill;
                for (int b = 0; b < kObservationBands; ++b) obs(b, p) = kFill;
            }
        }
    }

  private:
    // Members are initialised in the order declared here, not in the order of the constructor's
    // list. plan_ must stay above zone_ and wave_, and wave_ above tables_, because each is built
    // from the one before it.
    GranuleKind kind_;
    GranuleOptions options_;
    GranulePlan plan_;
    UtmZone zone_;
    GridTrack track_{};
    std::vector<double> wave_;
    std::vector<double> fwhm_;
    SpectralTables tables_;
    ScanAtmosphere atmosphere_;
    std::vector<Surface> surfaces_;
    std::vector<double> easting_;
    std::vector<double> northing_;
    double start_epoch_ = 0.0;
};

// The writers store the band centres and widths as float32, while the model keeps them in double
// for its own calculations.
std::vector<float> as_floats(const std::vector<double> &values) {
    return std::vector<float>(values.begin(), values.end());
}

// ---- EMIT ------------------------------------------------------------------

struct EmitLocation {
    int group = -1;
    int lon = -1, lat = -1, elev = -1;
};

EmitLocation emit_location(const NcOut &out, int downtrack, int crosstrack) {
    EmitLocation location;
    location.group = out.group("location");
    const std::vector<int> dims = {downtrack, crosstrack};
    location.lon =
        out.variable(location.group, "lon", NC_DOUBLE, dims, nullptr, true, "degrees_east");
    location.lat =
        out.variable(location.group, "lat", NC_DOUBLE, dims, nullptr, true, "degrees_north");
    location.elev = out.variable(location.group, "elev", NC_DOUBLE, dims, nullptr, true, "m");
    return location;
}

// Writes one scan of all three variables. The order of ids must match the band order of
// ScanValues::location, because variable b takes the samples starting at b * samples.
void put_location(const NcOut &out, const EmitLocation &location, std::size_t scan,
                  std::size_t samples, const std::vector<double> &values) {
    const std::size_t start[2] = {scan, 0};
    const std::size_t count[2] = {1, samples};
    const int ids[3] = {location.lon, location.lat, location.elev};
    for (int b = 0; b < 3; ++b) {
        out.check(
            nc_put_vara_double(location.group, ids[b], start, count, values.data() + b * samples),
            "location");
    }
}

// Defines both files completely before the scan loop, so each scan is computed once and goes to
// the two files together. Errors leave as WriteFailure.
void write_emit(SceneModel &model, const GranuleOptions &options, const std::string &rdn_path,
                const std::string &obs_path, ProgressBar *bar) {
    const auto lines = static_cast<std::size_t>(options.lines);
    const auto samples = static_cast<std::size_t>(options.samples);
    const auto bands = static_cast<std::size_t>(options.bands);
    const std::string start = coverage_time(model.scan_epoch(0));
    // coverage_time drops fractions, so one second is added to keep the end from falling before
    // the last scan: a last scan at 10.4 s gives an end of 11 s instead of 10 s.
    const std::string end = coverage_time(model.scan_epoch(options.lines - 1) + 1.0);
    char flight_line[64];
    {
        int16_t y = 0, m = 0, d = 0;
        double sec = 0.0;
        // Uses the floored epoch of scan 0, as synth_granule does for the file name, so the flight
        // line attribute and the name show the same second.
        epoch_to_civil(std::floor(model.scan_epoch(0)), &y, &m, &d, &sec);
        const int whole = static_cast<int>(sec);
        std::snprintf(flight_line, sizeof flight_line, "emit%04d%02d%02dt%02d%02d%02d_o28007_s004",
                      y, m, d, whole / 3600, whole / 60 % 60, whole % 60);
    }

    NcOut rdn(rdn_path);
    const int r_down = rdn.dimension("downtrack", lines);
    const int r_cross = rdn.dimension("crosstrack", samples);
    const int r_bands = rdn.dimension("bands", bands);
    global_attributes(rdn, model.plan(), flight_line, start, end,
                      "EMIT L1B At-Sensor Calibrated Radiance and Geolocation Data");
    rdn.text(rdn.id(), NC_GLOBAL, "crosstrack_orientation", "as seen on ground");
    rdn.text(rdn.id(), NC_GLOBAL, "day_night_flag", "Day");
    const int radiance = rdn.variable(rdn.id(), "radiance", NC_FLOAT, {r_down, r_cross, r_bands},
                                      nullptr, true, "uW/cm^2/SR/nm");
    rdn.text(rdn.id(), radiance, "long_name", "Radiance Data");
    const int band_group = rdn.group("sensor_band_parameters");
    const int wavelengths =
        rdn.variable(band_group, "wavelengths", NC_FLOAT, {r_bands}, nullptr, false, "nm");
    const int fwhm = rdn.variable(band_group, "fwhm", NC_FLOAT, {r_bands}, nullptr, false, "nm");
    const EmitLocation r_location = emit_location(rdn, r_down, r_cross);
    // There is no nc_enddef call before this first data write: a netCDF-4 file created without the
    // classic model leaves and re-enters define mode by itself.
    rdn.check(nc_put_var_float(band_group, wavelengths, as_floats(model.wave()).data()), "wave");
    rdn.check(nc_put_var_float(band_group, fwhm, as_floats(model.fwhm()).data()), "fwhm");

    NcOut obs(obs_path);
    const int o_down = obs.dimension("downtrack", lines);
    const int o_cross = obs.dimension("crosstrack", samples);
    const int o_bands = obs.dimension("bands", kObservationBands);
    global_attributes(obs, model.plan(), flight_line, start, end, "EMIT L1B Observation Data");
    const int obs_var =
        obs.variable(obs.id(), "obs", NC_FLOAT, {o_down, o_cross, o_bands}, nullptr, true, nullptr);
    const int obs_bands_group = obs.group("sensor_band_parameters");
    const int names = obs.variable(obs_bands_group, "observation_bands", NC_STRING, {o_bands},
                                   nullptr, false, nullptr);
    const EmitLocation o_location = emit_location(obs, o_down, o_cross);
    {
        // nc_put_var_string wants an array of C string pointers. The names go in by band index, so
        // entry b labels column b of the obs variable.
        const char *texts[kObservationBands];
        for (int b = 0; b < kObservationBands; ++b) texts[b] = kObservationBandNames[b];
        obs.check(nc_put_var_string(obs_bands_group, names, texts), "observation_bands");
    }

    ScanValues values;
    // Scratch for one scan in the file's dimension order, allocated once outside the loop.
    std::vector<float> pixel_major(samples * bands);
    std::vector<float> obs_line(samples * kObservationBands);
    for (int s = 0; s < options.lines; ++s) {
        bar->update(s + 1);
        model.scan(s, &values);
        for (std::size_t p = 0; p < samples; ++p) {
            for (std::size_t b = 0; b < bands; ++b) {
                // Swaps band-major for pixel-major order, as bands is the fastest dimension in the
                // file. With 4 samples and 3 bands, pixel 2 of band 1 moves from index 1 * 4 + 2 =
                // 6 to 2 * 3 + 1 = 7.
                pixel_major[p * bands + b] = values.radiance[b * samples + p];
            }
            for (int b = 0; b < kObservationBands; ++b) {
                obs_line[p * kObservationBands + b] =
                    static_cast<float>(values.observation[b * samples + p]);
            }
        }
        const auto scan = static_cast<std::size_t>(s);
        const std::size_t start3[3] = {scan, 0, 0};
        const std::size_t count_rdn[3] = {1, samples, bands};
        const std::size_t count_obs[3] = {1, samples, kObservationBands};
        rdn.check(nc_put_vara_float(rdn.id(), radiance, start3, count_rdn, pixel_major.data()),
                  "radiance");
        obs.check(nc_put_vara_float(obs.id(), obs_var, start3, count_obs, obs_line.data()), "obs");
        put_location(rdn, r_location, scan, samples, values.location);
        put_location(obs, o_location, scan, samples, values.location);
    }
    // Explicit closes report data that fails to reach the disk at the end. Left to the
    // destructors, such an error would go unnoticed and the scene would count as written.
    rdn.close();
    obs.close();
}

// ---- AVIRIS-3 and AVIRIS-NG -----------------------------------------------

void write_aviris(SceneModel &model, const GranuleOptions &options, const std::string &line_id,
                  const std::string &rdn_path, const std::string &obs_path, ProgressBar *bar) {
    const auto lines = static_cast<std::size_t>(options.lines);
    const auto samples = static_cast<std::size_t>(options.samples);
    const auto bands = static_cast<std::size_t>(options.bands);
    const std::string start = coverage_time(model.scan_epoch(0));
    const std::string end = coverage_time(model.scan_epoch(options.lines - 1) + 1.0);
    const std::size_t shape[3] = {bands, lines, samples};
    // netCDF rejects a chunk longer than a fixed dimension, so small scenes shrink it: with 100
    // lines, a chunk length of 256 along lines becomes 100.
    const std::size_t chunk[3] = {std::min(kGranuleRadianceChunk[0], bands),
                                  std::min(kGranuleRadianceChunk[1], lines),
                                  std::min(kGranuleRadianceChunk[2], samples)};
    const std::size_t grid_chunk[2] = {std::min(kGranuleGridChunk[0], lines),
                                       std::min(kGranuleGridChunk[1], samples)};

    NcOut rdn(rdn_path);
    const int r_wave = rdn.dimension("wavelength", bands);
    const int r_lines = rdn.dimension("lines", lines);
    const int r_samples = rdn.dimension("samples", samples);
    global_attributes(rdn, model.plan(), line_id, start, end,
                      (std::string(model.plan().label) + " L1B calibrated radiance").c_str());
    rdn.text(rdn.id(), NC_GLOBAL, "scene", "000");
    // This choice also decides which nc_put_vara call the loop uses for the positions. The
    // observation quantities stay double in either case.
    const nc_type position_type = options.float32_positions ? NC_FLOAT : NC_DOUBLE;
    const char *position_units[3] = {"degrees_east", "degrees_north", "m"};
    int positions[3];
    for (int b = 0; b < 3; ++b) {
        // The names, position_units and the bands of ScanValues::location share one order:
        // longitude, latitude, elevation.
        positions[b] =
            rdn.variable(rdn.id(),
                         b == 0   ? "lon"
                         : b == 1 ? "lat"
                                  : "elev",
                         position_type, {r_lines, r_samples}, grid_chunk, true, position_units[b]);
    }
    int mapping = -1;
    // A scalar variable with no dimensions. No value is stored in it; it exists to hold the
    // attributes that describe the projection.
    rdn.check(nc_def_var(rdn.id(), "transverse_mercator", NC_BYTE, 0, nullptr, &mapping),
              "transverse_mercator");
    rdn.text(rdn.id(), mapping, "grid_mapping_name", "transverse_mercator");
    rdn.text(rdn.id(), mapping, "spatial_ref", utm_wkt(model.plan().flight.utm_zone));
    {
        char transform[160];
        std::snprintf(transform, sizeof transform, "%.3f %.4f 0 %.3f 0 -%.4f",
                      model.track().easting, model.plan().flight.pixel, model.track().northing,
                      model.plan().flight.pixel);
        rdn.text(rdn.id(), mapping, "GeoTransform", transform);
    }
    const int group = rdn.group("radiance");
    const int radiance = rdn.variable(group, "radiance", NC_FLOAT, {r_wave, r_lines, r_samples},
                                      chunk, true, "uW nm-1 cm-2 sr-1");
    const int wavelength =
        rdn.variable(group, "wavelength", NC_FLOAT, {r_wave}, nullptr, false, "nm");
    const int fwhm = rdn.variable(group, "fwhm", NC_FLOAT, {r_wave}, nullptr, false, "nm");
    // Each write below covers a single line of every band, so a chunk is complete only after many
    // scans. Without a cache for a full row of chunks, partly filled ones would be compressed,
    // read back and compressed again.
    size_write_cache(rdn, group, radiance, shape, chunk);
    rdn.check(nc_put_var_float(group, wavelength, as_floats(model.wave()).data()), "wavelength");
    rdn.check(nc_put_var_float(group, fwhm, as_floats(model.fwhm()).data()), "fwhm");

    NcOut obs(obs_path);
    const int o_lines = obs.dimension("lines", lines);
    const int o_samples = obs.dimension("samples", samples);
    global_attributes(obs, model.plan(), line_id, start, end,
                      (std::string(model.plan().label) + " L1B observation geometry").c_str());
    obs.text(obs.id(), NC_GLOBAL, "scene", "000");
    const int parameters = obs.group("observation_parameters");
    // Units by quantity index, in step with kGranuleObservationNames. A change in the order of the
    // quantities has to be made here as well.
    static const char *const kUnits[kObservationBands] = {
        "m",       "degrees", "degrees", "degrees", "degrees", "degrees",
        "degrees", "degrees", "1",       "hours",   "AU"};
    int quantities[kObservationBands];
    for (int b = 0; b < kObservationBands; ++b) {
        quantities[b] = obs.variable(parameters, ravel::core::kGranuleObservationNames[b],
                                     NC_DOUBLE, {o_lines, o_samples}, grid_chunk, true, kUnits[b]);
    }

    ScanValues values;
    // Used only when the positions are stored as float32; otherwise the double rows go to netCDF
    // directly.
    std::vector<float> floats(samples);
    for (int s = 0; s < options.lines; ++s) {
        bar->update(s + 1);
        model.scan(s, &values);
        const auto scan = static_cast<std::size_t>(s);
        // Selects line scan in all bands and samples. The file order is wavelength, lines,
        // samples, so with one line the band-major array already has the right layout and needs no
        // reordering.
        const std::size_t start3[3] = {0, scan, 0};
        const std::size_t count3[3] = {bands, 1, samples};
        rdn.check(nc_put_vara_float(group, radiance, start3, count3, values.radiance.data()),
                  "radiance");
        const std::size_t start2[2] = {scan, 0};
        const std::size_t count2[2] = {1, samples};
        for (int b = 0; b < 3; ++b) {
            const double *row = values.location.data() + b * samples;
            if (options.float32_positions) {
                for (std::size_t p = 0; p < samples; ++p) floats[p] = static_cast<float>(row[p]);
                rdn.check(nc_put_vara_float(rdn.id(), positions[b], start2, count2, floats.data()),
                          "position");
            } else {
                rdn.check(nc_put_vara_double(rdn.id(), positions[b], start2, count2, row),
                          "position");
            }
        }
        for (int b = 0; b < kObservationBands; ++b) {
            obs.check(nc_put_vara_double(parameters, quantities[b], start2, count2,
                                         values.observation.data() + b * samples),
                      ravel::core::kGranuleObservationNames[b]);
        }
    }
    // As in write_emit, close here so that errors from flushing the cached chunks reach the
    // caller.
    rdn.close();
    obs.close();
}

}  // namespace

// The altitude swings on a sine with a period of 900 scans: scan 0 is at the plan's altitude and
// scan 225 at the peak, 408040 m for EMIT and 6001.5 m for the aircraft. SceneModel::scan takes
// its altitude from here, so the geometry follows the same curve.
double synth_granule_altitude(GranuleKind kind, int scan) {
    const GranulePlan plan = granule_plan(kind);
    // The ISS drifts by tens of metres over a scene, an aircraft porpoises
    // by a metre or two.
    const double swing = kind == GranuleKind::kEmit ? 40.0 : 1.5;
    return plan.flight.altitude + swing * std::sin(2.0 * kPi * scan / 900.0);
}

// Gives the time of a scan without building a SceneModel and its tables. Scans after midnight need
// no special case, because an epoch simply runs on into the next day.
double synth_granule_scan_epoch(GranuleKind kind, const GranuleOptions &options, int scan) {
    const GranulePlan plan = granule_plan(kind);
    return flight_epoch(plan.flight, 0.0) + first_scan_seconds(plan, options) +
           scan * scan_seconds(plan);
}

// Returns false with a message on failure. A failure of the folder or the projection leaves
// *result alone; a write failure comes later, when *result already holds the file paths but no
// description yet.
bool synth_granule(GranuleKind kind, const GranuleOptions &options, SynthResult *result,
                   std::string *error) {
    if (!make_folder(options.dir, error)) return false;
    SceneModel model(kind, options);
    if (!model.ok()) {
        *error = "PROJ cannot make the UTM zone 10 transform";
        return false;
    }
    int16_t year = 0, month = 0, day = 0;
    double seconds = 0.0;
    // The stamp comes from scan 0, so with the midnight option the names and the description carry
    // the date and time just before the day changes.
    epoch_to_civil(std::floor(model.scan_epoch(0)), &year, &month, &day, &seconds);
    const int whole = static_cast<int>(seconds);
    char stamp[64];
    *result = SynthResult{};
    std::string rdn_name;
    std::string obs_name;
    std::string line_id;
    // The two families differ in more than the prefix: EMIT stamps use a capital T and the
    // aircraft ones a small t. line_id stays unset for EMIT, whose writer makes its own flight
    // line text.
    if (kind == GranuleKind::kEmit) {
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d", year, month, day,
                      whole / 3600, whole / 60 % 60, whole % 60);
        rdn_name = std::string("EMIT_L1B_RAD_001_") + stamp + "_2428007_004.nc";
        obs_name = std::string("EMIT_L1B_OBS_001_") + stamp + "_2428007_004.nc";
    } else {
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02dt%02d%02d%02d", year, month, day,
                      whole / 3600, whole / 60 % 60, whole % 60);
        line_id = std::string(model.plan().prefix) + stamp;
        rdn_name = line_id + "_000_L1B_RDN_3f2a9c1e_RDN.nc";
        obs_name = line_id + "_000_L1B_ORT_3f2a9c1e_OBS.nc";
    }
    result->header = options.dir + "/" + rdn_name;
    result->image = result->header;
    // The order is fixed: radiance first, observation second. The writer calls below pick the
    // paths by these indices.
    result->files = {result->header, options.dir + "/" + obs_name};
    ProgressBar bar(options.progress, "writing scans", options.lines);
    try {
        // By the time the handler below runs, unwinding has already closed any file the writer had
        // open.
        if (kind == GranuleKind::kEmit) {
            write_emit(model, options, result->files[0], result->files[1], &bar);
        } else {
            write_aviris(model, options, line_id, result->files[0], result->files[1], &bar);
        }
    } catch (const WriteFailure &failure) {
        *error = failure.text;
        return false;
    }
    char text[256];
    // The altitude shown is the plan's nominal one, without the swing added per scan. snprintf
    // cuts the text at 255 characters if the place name is long.
    std::snprintf(text, sizeof text,
                  "%s over the %s, %04d-%02d-%02d from %02d:%02d:%02d UTC, at %.0f m, heading "
                  "%.1f deg, %.2f m pixels",
                  model.plan().label, model.plan().flight.place.c_str(), year, month, day,
                  whole / 3600, whole / 60 % 60, whole % 60, model.plan().flight.altitude,
                  model.plan().flight.heading, model.plan().flight.pixel);
    result->description = text;
    return true;
}

}  // namespace ravel_cli
