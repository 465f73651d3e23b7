// A synthetic AVIRIS-NG flight line in sensor geometry: the radiance image
// ang<yyyymmdd>t<hhmmss>_rdn_<version>_img (float32) and beside it the
// location image _loc (longitude, latitude, elevation, float64) and the
// observation image _obs (eleven float64 bands), each with its ENVI header
// written the way the real headers are (lists on one line, "header offset
// = 0", "byte order = 0", band interleaved by line, named bands).
//
// Geometry.  A Twin Otter flies a straight line at 5,000 m over the coast at
// Moss Landing, Monterey Bay.  The ground point under the aircraft at scan s
// lies s pixel sizes along the grid heading h from the start point; pixel p
// of the scan lies (p - samples / 2) pixel sizes to the left of the track,
// along (-cos h, sin h) in the UTM grid, so that pixel samples / 2 (where the
// reader takes the altitude) is the nadir pixel.  Inland the ground rises
// gently from the shore, so the location image carries a real elevation and
// the observation image a real slope and aspect.
//
// Every angle comes from libwaypath: the to-sun angles toward the sun of
// sun_at_epoch, the to-sensor angles toward the aircraft's Earth-fixed
// position (flight_position), seen from the ground point, which stands at
// the ground elevation: the aircraft is placed elevation metres lower over
// a ground point at height 0, which gives the same direction.  The path
// length is (altitude - elevation) / cos(to-sensor zenith) of the stored
// zenith, the definition under which the reader's elevation + path length
// x cos(zenith) gives back the aircraft altitude.  The UTC time (decimal
// hours, one value per scan line) comes from libepochal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export_bands.h"
#include "flight_geometry.h"
#include "geometry_constants.h"
#include "ravel_cli.h"
#include "spectra.h"
#include "synth_common.h"
#include "synth_ground.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

constexpr double kViewStep = 0.001;  // radians between neighbouring pixels
// The images' "data ignore value" is kFill, the -9999 of the exports.
constexpr double kFirstNm = 380.0;
constexpr double kLastNm = 2510.0;
constexpr const char *kVersion = "v2r2";

FlightPlan aviris_ng_plan() {
    FlightPlan plan{};
    plan.place = "coast at Moss Landing, Monterey Bay, California";
    plan.start_lat = 36.7606;
    plan.start_lon = -121.7880;
    plan.heading = kAvirisNgHeading;
    plan.altitude = 5000.0;
    plan.ground_speed = 60.0;
    plan.pixel = plan.altitude * kViewStep;
    plan.year = 2019;
    plan.month = 10;
    plan.day = 2;
    plan.start_seconds = 18.0 * 3600.0 + 46.0 * 60.0 + 13.0;
    plan.utm_zone = 10;
    return plan;
}

// The ground: 0 over the sea, rising inland from the shore towards about
// 45 m with low undulations.
constexpr CoastalGround kGround{45.0, 2000.0, 4.0, 300.0, 350.0, 420.0};

// An ENVI list of numbers on one line, as the real headers have them.
void print_list(OutFile *out, const char *key, const std::vector<double> &values) {
    out->print("%s = {", key);
    for (std::size_t i = 0; i < values.size(); ++i) {
        out->print("%s%.6f", i > 0 ? ", " : "", values[i]);
    }
    out->print("}\n");
}

void print_header_start(OutFile *out, const char *description, int samples, int lines, int bands,
                        int data_type) {
    out->print("ENVI\ndescription = {%s}\n", description);
    out->print("samples = %d\nlines = %d\nbands = %d\n", samples, lines, bands);
    out->print("header offset = 0\nfile type = ENVI Standard\ndata type = %d\n", data_type);
    out->print("interleave = bil\nbyte order = 0\ndata ignore value = -9999\n");
}

void print_band_names(OutFile *out, const char *const *names, int count) {
    out->print("band names = {");
    for (int i = 0; i < count; ++i) out->print("%s%s", i > 0 ? ", " : "", names[i]);
    out->print("}\n");
}

// The flight of the synthetic line and the raw geometry of each of its
// scan lines: ground points, location and observation values.
// The sample line's flight plan, starting at the asked time of day when
// --name gave one.
FlightPlan aviris_ng_plan(const SynthOptions &options) {
    FlightPlan plan = aviris_ng_plan();
    if (options.start_seconds >= 0) plan.start_seconds = options.start_seconds;
    return plan;
}

class NgScene {
  public:
    NgScene(const SynthOptions &options, const UtmZone &zone)
        : plan_(aviris_ng_plan(options)),
          zone_(zone),
          samples_(options.samples),
          track_(grid_track(plan_, zone)),
          h_(track_.grid_heading * kDegree),
          centre_(options.samples / 2),
          scan_seconds_(plan_.pixel / plan_.ground_speed),
          start_epoch_(flight_epoch(plan_, plan_.start_seconds)) {}

    const FlightPlan &plan() const { return plan_; }
    const GridTrack &track() const { return track_; }
    double heading() const { return h_; }  // grid heading, radians
    int centre() const { return centre_; }

    // Raw scan s: the ground point of each pixel, and the location and
    // observation values in band-interleaved-by-line order.
    void scan(int s, double *easting, double *northing, double *loc, double *obs) const {
        const auto n = static_cast<std::size_t>(samples_);
        const double epoch = start_epoch_ + s * scan_seconds_;
        const double altitude = synth_aviris_ng_altitude(s);
        scan_ground(zone_, kGround, ground_track(track_, plan_.heading, plan_.pixel, samples_), s,
                    epoch, altitude, n, easting, northing, loc, obs);
    }

  private:
    FlightPlan plan_;
    const UtmZone &zone_;
    int samples_;
    GridTrack track_;
    double h_;
    int centre_;
    double scan_seconds_;
    double start_epoch_;
};

std::string stem_name(const FlightPlan &plan) {
    const int start = static_cast<int>(plan.start_seconds);
    char text[64];
    std::snprintf(text, sizeof text, "ang%04d%02d%02dt%02d%02d%02d_rdn_%s", plan.year, plan.month,
                  plan.day, start / 3600, start / 60 % 60, start % 60, kVersion);
    return text;
}

std::string line_description(const FlightPlan &plan, const GridTrack &track) {
    const int start = static_cast<int>(plan.start_seconds);
    char text[256];
    std::snprintf(text, sizeof text,
                  "AVIRIS-NG over the %s, %04d-%02d-%02d from %02d:%02d:%02d UTC, Twin Otter at "
                  "%.0f m, heading %.1f deg (grid %.2f deg), %.2f m pixels",
                  plan.place.c_str(), plan.year, plan.month, plan.day, start / 3600,
                  start / 60 % 60, start % 60, plan.altitude, plan.heading, track.grid_heading,
                  plan.pixel);
    return text;
}

bool write_radiance_header(const std::string &path, const char *description, int samples, int lines,
                           const std::vector<double> &wave, const std::string &map_info,
                           std::string *error) {
    const int bands = static_cast<int>(wave.size());
    const double spacing = bands > 1 ? (kLastNm - kFirstNm) / (bands - 1) : 5.0;
    const std::vector<double> fwhm(wave.size(), std::fmax(5.5, 1.1 * spacing));
    OutFile out(path, "w");
    print_header_start(&out, description, samples, lines, bands, 4);
    if (!map_info.empty()) out.print("%s\n", map_info.c_str());
    out.print("wavelength units = Nanometers\n");
    print_list(&out, "wavelength", wave);
    print_list(&out, "fwhm", fwhm);
    return out.finish(error);
}

bool write_named_header(const std::string &path, const char *description, int samples, int lines,
                        int data_type, const char *const *names, int bands,
                        const std::string &map_info, std::string *error) {
    OutFile out(path, "w");
    print_header_start(&out, description, samples, lines, bands, data_type);
    if (!map_info.empty()) out.print("%s\n", map_info.c_str());
    print_band_names(&out, names, bands);
    return out.finish(error);
}

// The map grid of a grid line: rotated kGridRotation degrees, pixels of
// the raw pixel size, covering every raw ground point with kGridPadding
// rows and columns of padding on each side.  Its corner is the one the
// written "map info" gives, read back from its own text, so that the grid
// a reader computes is the one written here.
constexpr double kGridRotation = 30.0;
constexpr int kGridPadding = 2;

struct MapGrid {
    double easting = 0.0;  // outer corner of the first pixel
    double northing = 0.0;
    double pixel = 0.0;
    int samples = 0;
    int lines = 0;
    std::string map_info;

    void centre(int i, int j, double *x, double *y) const {
        const double theta = kGridRotation * kDegree;
        const double pixel_e = std::cos(theta) * pixel;
        const double pixel_n = std::sin(theta) * pixel;
        const double u = i + 0.5;
        const double v = j + 0.5;
        *x = easting + u * pixel_e + v * pixel_n;
        *y = northing + u * pixel_n - v * pixel_e;
    }
};

MapGrid map_grid(const std::vector<double> &easting, const std::vector<double> &northing,
                 double pixel, int zone) {
    const double theta = kGridRotation * kDegree;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Grid coordinates (pixels along the pixel and the row axis) of every
    // raw ground point, from the first one.
    double u_low = 0.0, u_high = 0.0, v_low = 0.0, v_high = 0.0;
    for (std::size_t k = 0; k < easting.size(); ++k) {
        const double de = easting[k] - easting[0];
        const double dn = northing[k] - northing[0];
        const double u = (de * c + dn * s) / pixel;
        const double v = (de * s - dn * c) / pixel;
        u_low = std::fmin(u_low, u);
        u_high = std::fmax(u_high, u);
        v_low = std::fmin(v_low, v);
        v_high = std::fmax(v_high, v);
    }
    const double u0 = u_low - kGridPadding - 0.5;
    const double v0 = v_low - kGridPadding - 0.5;
    MapGrid grid;
    grid.pixel = pixel;
    grid.samples = static_cast<int>(std::ceil(u_high - u_low)) + 1 + 2 * kGridPadding;
    grid.lines = static_cast<int>(std::ceil(v_high - v_low)) + 1 + 2 * kGridPadding;
    char east[64];
    char north[64];
    std::snprintf(east, sizeof east, "%.6f", easting[0] + pixel * (u0 * c + v0 * s));
    std::snprintf(north, sizeof north, "%.6f", northing[0] + pixel * (u0 * s - v0 * c));
    grid.easting = std::strtod(east, nullptr);
    grid.northing = std::strtod(north, nullptr);
    char text[256];
    std::snprintf(text, sizeof text,
                  "map info = {UTM, 1.000, 1.000, %s, %s, %.6g, %.6g, %d, North, WGS-84, "
                  "units=Meters, rotation=%.8f}",
                  east, north, pixel, pixel, zone, kGridRotation);
    grid.map_info = text;
    return grid;
}

}  // namespace

double synth_aviris_ng_altitude(int scan) {
    return aviris_ng_plan().altitude + 1.5 * std::sin(2.0 * kPi * scan / 900.0);
}

namespace {

bool synth_raw_line(const SynthOptions &options, const UtmZone &zone, SynthResult *result,
                    std::string *error) {
    const NgScene scene(options, zone);
    const FlightPlan &plan = scene.plan();
    const int lines = options.lines;
    const int samples = options.samples;
    const int bands = options.bands;
    const int centre = scene.centre();

    const std::string stem = options.dir + "/" + stem_name(plan);
    *result = SynthResult{};
    result->image = stem + "_img";
    result->header = result->image + ".hdr";
    const std::string loc_image = stem + "_loc";
    const std::string obs_image = stem + "_obs";
    result->files = {result->header, result->image,      loc_image + ".hdr",
                     loc_image,      obs_image + ".hdr", obs_image};

    const std::vector<double> wave = band_centres(bands, kFirstNm, kLastNm);
    if (!write_radiance_header(result->header,
                               "synthetic AVIRIS-NG radiance written by ravel synth", samples,
                               lines, wave, "", error) ||
        !write_named_header(loc_image + ".hdr",
                            "synthetic AVIRIS-NG location written by ravel synth", samples, lines,
                            5, kLocationBandNames, kLocationBands, "", error) ||
        !write_named_header(
            obs_image + ".hdr", "synthetic AVIRIS-NG observation geometry written by ravel synth",
            samples, lines, 5, kObservationBandNames, kObservationBands, "", error)) {
        return false;
    }

    const SpectralTables tables = make_spectral_tables(wave);
    const std::size_t n = static_cast<std::size_t>(samples);
    std::vector<double> easting(n);
    std::vector<double> northing(n);
    std::vector<double> loc(kLocationBands * n);
    std::vector<double> obs(kObservationBands * n);
    std::vector<float> radiance(static_cast<std::size_t>(bands) * n);
    std::vector<Surface> surfaces;
    ScanAtmosphere atmosphere;
    // Fill pixels stay clear of the nadir pixel, whose values give the altitude.
    const int fill_pixels = std::min(kFillPixels, centre);
    const int fill_scan = std::min(kFillScan, lines - 1);

    OutFile rdn_out(result->image, "wb");
    OutFile loc_out(loc_image, "wb");
    OutFile obs_out(obs_image, "wb");
    ProgressBar bar(options.progress, "writing scans", lines);
    for (int s = 0; s < lines; ++s) {
        bar.update(s + 1);
        scene.scan(s, easting.data(), northing.data(), loc.data(), obs.data());
        const double centre_solz = obs[4 * n + static_cast<std::size_t>(centre)];
        atmosphere_for_scan(tables, std::cos(centre_solz * kDegree), &atmosphere);
        scan_surfaces(easting, northing, &surfaces);
        for (int b = 0; b < bands; ++b) {
            for (std::size_t p = 0; p < n; ++p) {
                // Noise may take a dark band slightly below 0: real data, kept.
                radiance[b * n + p] = static_cast<float>(
                    noisy_radiance(surface_radiance(tables, atmosphere, surfaces[p], b), s,
                                   static_cast<int>(p), b));
            }
        }
        if (s == fill_scan) {
            for (std::size_t p = 0; p < static_cast<std::size_t>(fill_pixels); ++p) {
                for (int b = 0; b < bands; ++b) radiance[b * n + p] = static_cast<float>(kFill);
                for (int b = 0; b < kLocationBands; ++b) loc[b * n + p] = kFill;
                for (int b = 0; b < kObservationBands; ++b) obs[b * n + p] = kFill;
            }
        }
        rdn_out.write(radiance.data(), sizeof(float), radiance.size());
        loc_out.write(loc.data(), sizeof(double), loc.size());
        obs_out.write(obs.data(), sizeof(double), obs.size());
    }
    if (!rdn_out.finish(error) || !loc_out.finish(error) || !obs_out.finish(error)) return false;
    result->description = line_description(plan, scene.track());
    return true;
}

// A grid line: the raw line's ground points, location and observation
// values, resampled to a rotated map grid by the nearest raw pixel.
// Written: the radiance and the observation geometry on the grid
// (<stem>_img, <stem>_obs_ort), the lookup table of each grid pixel's raw
// sample and line (<stem>_glt, 1-based, 0 for padding) and the raw
// location image (<stem>_loc).
bool synth_grid_line(const SynthOptions &options, const UtmZone &zone, SynthResult *result,
                     std::string *error) {
    const NgScene scene(options, zone);
    const FlightPlan &plan = scene.plan();
    const int raw_lines = options.lines;
    const int raw_samples = options.samples;
    const int bands = options.bands;
    const auto n = static_cast<std::size_t>(raw_samples);
    const std::size_t raw_pixels = n * static_cast<std::size_t>(raw_lines);

    // The raw geometry of the whole line, scan by scan (bil).
    std::vector<double> easting(raw_pixels);
    std::vector<double> northing(raw_pixels);
    std::vector<double> loc(raw_pixels * kLocationBands);
    std::vector<double> obs(raw_pixels * kObservationBands);
    for (int s = 0; s < raw_lines; ++s) {
        const std::size_t at = static_cast<std::size_t>(s) * n;
        scene.scan(s, &easting[at], &northing[at], &loc[at * kLocationBands],
                   &obs[at * kObservationBands]);
    }
    const MapGrid grid = map_grid(easting, northing, plan.pixel, zone.zone());

    const std::string stem = options.dir + "/" + stem_name(plan);
    *result = SynthResult{};
    result->image = stem + "_img";
    result->header = result->image + ".hdr";
    const std::string obs_image = stem + "_obs_ort";
    const std::string glt_image = stem + "_glt";
    const std::string loc_image = stem + "_loc";
    result->files = {result->header,     result->image, obs_image + ".hdr", obs_image,
                     glt_image + ".hdr", glt_image,     loc_image + ".hdr", loc_image};

    static const char *const kGltBandNames[] = {"GLT Sample Lookup", "GLT Line Lookup"};
    const std::vector<double> wave = band_centres(bands, kFirstNm, kLastNm);
    if (!write_radiance_header(result->header,
                               "synthetic orthorectified AVIRIS-NG radiance written by ravel "
                               "synth",
                               grid.samples, grid.lines, wave, grid.map_info, error) ||
        !write_named_header(obs_image + ".hdr",
                            "synthetic orthorectified AVIRIS-NG observation geometry written by "
                            "ravel synth",
                            grid.samples, grid.lines, 5, kObservationBandNames, kObservationBands,
                            grid.map_info, error) ||
        !write_named_header(glt_image + ".hdr",
                            "synthetic AVIRIS-NG lookup table written by ravel synth", grid.samples,
                            grid.lines, 3, kGltBandNames, 2, grid.map_info, error) ||
        !write_named_header(loc_image + ".hdr",
                            "synthetic AVIRIS-NG location written by ravel synth", raw_samples,
                            raw_lines, 5, kLocationBandNames, kLocationBands, "", error)) {
        return false;
    }

    const SpectralTables tables = make_spectral_tables(wave);
    // The atmosphere of each raw scan, made when a grid pixel first needs it.
    std::vector<ScanAtmosphere> atmospheres(static_cast<std::size_t>(raw_lines));
    std::vector<bool> have_atmosphere(static_cast<std::size_t>(raw_lines), false);
    const double h = scene.heading();
    const auto m = static_cast<std::size_t>(grid.samples);
    std::vector<int32_t> glt(2 * m);
    std::vector<double> grid_obs(kObservationBands * m);
    std::vector<float> radiance(static_cast<std::size_t>(bands) * m);
    std::vector<double> ground_e;
    std::vector<double> ground_n;
    std::vector<Surface> surfaces;

    OutFile rdn_out(result->image, "wb");
    OutFile obs_out(obs_image, "wb");
    OutFile glt_out(glt_image, "wb");
    ProgressBar bar(options.progress, "writing grid rows", grid.lines);
    for (int j = 0; j < grid.lines; ++j) {
        bar.update(j + 1);
        ground_e.clear();
        ground_n.clear();
        std::vector<std::size_t> raw_of(m, raw_pixels);  // raw pixel of each grid pixel
        for (std::size_t i = 0; i < m; ++i) {
            double x = 0.0;
            double y = 0.0;
            grid.centre(static_cast<int>(i), j, &x, &y);
            // The raw scan and pixel whose ground point is nearest.
            const double de = x - scene.track().easting;
            const double dn = y - scene.track().northing;
            const double scan = (de * std::sin(h) + dn * std::cos(h)) / plan.pixel;
            const double pixel =
                (-de * std::cos(h) + dn * std::sin(h)) / plan.pixel + scene.centre();
            const double s = std::nearbyint(scan);
            const double p = std::nearbyint(pixel);
            glt[i] = 0;
            glt[m + i] = 0;
            if (s >= 0 && s < raw_lines && p >= 0 && p < raw_samples) {
                glt[i] = static_cast<int32_t>(p) + 1;
                glt[m + i] = static_cast<int32_t>(s) + 1;
                raw_of[i] = static_cast<std::size_t>(s) * n + static_cast<std::size_t>(p);
            }
        }
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t r = raw_of[i];
            const std::size_t scan_at = r / n * n * kObservationBands;
            for (int b = 0; b < kObservationBands; ++b) {
                grid_obs[b * m + i] = r == raw_pixels ? kFill : obs[scan_at + b * n + r % n];
            }
            if (r != raw_pixels) {
                ground_e.push_back(easting[r]);
                ground_n.push_back(northing[r]);
            }
        }
        scan_surfaces(ground_e, ground_n, &surfaces);
        std::size_t next = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t r = raw_of[i];
            if (r == raw_pixels) {
                for (int b = 0; b < bands; ++b) radiance[b * m + i] = static_cast<float>(kFill);
                continue;
            }
            const std::size_t s = r / n;
            if (!have_atmosphere[s]) {
                // The raw line's atmosphere: that of its nadir pixel's sun.
                const double solz = obs[s * n * kObservationBands + 4 * n +
                                        static_cast<std::size_t>(scene.centre())];
                atmosphere_for_scan(tables, std::cos(solz * kDegree), &atmospheres[s]);
                have_atmosphere[s] = true;
            }
            const Surface &surface = surfaces[next++];
            for (int b = 0; b < bands; ++b) {
                radiance[b * m + i] = static_cast<float>(
                    noisy_radiance(surface_radiance(tables, atmospheres[s], surface, b),
                                   static_cast<int>(s), static_cast<int>(r % n), b));
            }
        }
        rdn_out.write(radiance.data(), sizeof(float), radiance.size());
        obs_out.write(grid_obs.data(), sizeof(double), grid_obs.size());
        glt_out.write(glt.data(), sizeof(int32_t), glt.size());
    }
    OutFile loc_out(loc_image, "wb");
    loc_out.write(loc.data(), sizeof(double), loc.size());
    if (!rdn_out.finish(error) || !obs_out.finish(error) || !glt_out.finish(error) ||
        !loc_out.finish(error)) {
        return false;
    }
    char text[128];
    std::snprintf(text, sizeof text, "; on a UTM grid rotated %.0f deg, %d x %d pixels",
                  kGridRotation, grid.samples, grid.lines);
    result->description = line_description(plan, scene.track()) + text;
    return true;
}

}  // namespace

bool synth_aviris_ng(const SynthOptions &options, SynthResult *result, std::string *error) {
    if (!make_folder(options.dir, error)) return false;
    init_geo_constants();
    const UtmZone zone(aviris_ng_plan().utm_zone);
    if (!zone.ok()) {
        *error = "PROJ cannot make the UTM zone 10 transform";
        return false;
    }
    return options.grid ? synth_grid_line(options, zone, result, error)
                        : synth_raw_line(options, zone, result, error);
}

}  // namespace ravel_cli
