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
#include <cmath>
#include <cstdint>
#include <vector>

#include "export_bands.h"
#include "flight_geometry.h"
#include "geometry_constants.h"
#include "ravel_cli.h"
#include "spectra.h"
#include "synth_common.h"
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

// Ground elevation (m above the ellipsoid) at a UTM point: 0 over the sea,
// rising inland from the shore towards about 45 m with low undulations.
double ground_elevation(double easting, double northing) {
    const double inland = easting - coast_easting(northing);
    if (inland <= 0.0) return 0.0;
    return 45.0 * (1.0 - std::exp(-inland / 2000.0)) + 4.0 * (1.0 - std::exp(-inland / 300.0)) *
                                                           std::sin(easting / 350.0) *
                                                           std::cos(northing / 420.0);
}

// Slope (degrees) and aspect (degrees clockwise from grid north, the
// direction the ground faces downhill) of the ground at a UTM point.
void ground_slope(double easting, double northing, double *slope, double *aspect) {
    constexpr double kStep = 1.0;  // metres
    const double de = (ground_elevation(easting + kStep, northing) -
                       ground_elevation(easting - kStep, northing)) /
                      (2.0 * kStep);
    const double dn = (ground_elevation(easting, northing + kStep) -
                       ground_elevation(easting, northing - kStep)) /
                      (2.0 * kStep);
    const double gradient = std::hypot(de, dn);
    *slope = std::atan(gradient) / kDegree;
    *aspect = gradient > 0.0 ? std::atan2(-de, -dn) / kDegree : 0.0;
}

double wrap_degrees(double value) {
    value = std::fmod(value, 360.0);
    return value < 0.0 ? value + 360.0 : value;
}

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

}  // namespace

double synth_aviris_ng_altitude(int scan) {
    return aviris_ng_plan().altitude + 1.5 * std::sin(2.0 * kPi * scan / 900.0);
}

bool synth_aviris_ng(const SynthOptions &options, SynthResult *result, std::string *error) {
    if (!make_folder(options.dir, error)) return false;
    init_geo_constants();
    FlightPlan plan = aviris_ng_plan();
    if (options.start_seconds >= 0) plan.start_seconds = options.start_seconds;
    const UtmZone zone(plan.utm_zone);
    if (!zone.ok()) {
        *error = "PROJ cannot make the UTM zone 10 transform";
        return false;
    }
    const int lines = options.lines;
    const int samples = options.samples;
    const int bands = options.bands;
    const GridTrack track = grid_track(plan, zone);
    const double h = track.grid_heading * kDegree;
    // True azimuth of a direction = its grid azimuth + this.
    const double convergence = plan.heading - track.grid_heading;
    const int centre = samples / 2;
    const double scan_seconds = plan.pixel / plan.ground_speed;
    const double start_epoch = flight_epoch(plan, plan.start_seconds);

    const int start = static_cast<int>(plan.start_seconds);
    char stem_name[64];
    std::snprintf(stem_name, sizeof stem_name, "ang%04d%02d%02dt%02d%02d%02d_rdn_%s", plan.year,
                  plan.month, plan.day, start / 3600, start / 60 % 60, start % 60, kVersion);
    const std::string stem = options.dir + "/" + stem_name;
    *result = SynthResult{};
    result->image = stem + "_img";
    result->header = result->image + ".hdr";
    const std::string loc_image = stem + "_loc";
    const std::string obs_image = stem + "_obs";
    result->files = {result->header, result->image,      loc_image + ".hdr",
                     loc_image,      obs_image + ".hdr", obs_image};

    const std::vector<double> wave = band_centres(bands, kFirstNm, kLastNm);
    const double spacing = bands > 1 ? (kLastNm - kFirstNm) / (bands - 1) : 5.0;
    const std::vector<double> fwhm(wave.size(), std::fmax(5.5, 1.1 * spacing));
    {
        OutFile out(result->header, "w");
        print_header_start(&out, "synthetic AVIRIS-NG radiance written by ravel synth", samples,
                           lines, bands, 4);
        out.print("wavelength units = Nanometers\n");
        print_list(&out, "wavelength", wave);
        print_list(&out, "fwhm", fwhm);
        if (!out.finish(error)) return false;
    }
    {
        OutFile out(loc_image + ".hdr", "w");
        print_header_start(&out, "synthetic AVIRIS-NG location written by ravel synth", samples,
                           lines, kLocationBands, 5);
        print_band_names(&out, kLocationBandNames, kLocationBands);
        if (!out.finish(error)) return false;
    }
    {
        OutFile out(obs_image + ".hdr", "w");
        print_header_start(&out, "synthetic AVIRIS-NG observation geometry written by ravel synth",
                           samples, lines, kObservationBands, 5);
        print_band_names(&out, kObservationBandNames, kObservationBands);
        if (!out.finish(error)) return false;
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
        const double epoch = start_epoch + s * scan_seconds;
        const double altitude = synth_aviris_ng_altitude(s);
        const double track_e = track.easting + s * plan.pixel * std::sin(h);
        const double track_n = track.northing + s * plan.pixel * std::cos(h);
        double aircraft_lon = 0.0;
        double aircraft_lat = 0.0;
        zone.to_lonlat(track_e, track_n, &aircraft_lon, &aircraft_lat);
        SunAtEpoch sun{};
        sun_at_epoch(epoch, &sun);
        const double hours = utc_hours(epoch);
        const double distance = sun.distance;
        auto obs_band = [&](int b, std::size_t p) -> double & { return obs[b * n + p]; };
        for (std::size_t p = 0; p < n; ++p) {
            const double offset = (static_cast<double>(p) - centre) * plan.pixel;
            easting[p] = track_e - offset * std::cos(h);
            northing[p] = track_n + offset * std::sin(h);
            double lon = 0.0;
            double lat = 0.0;
            zone.to_lonlat(easting[p], northing[p], &lon, &lat);
            const double elevation = ground_elevation(easting[p], northing[p]);
            float aircraft[3];
            flight_position(static_cast<float>(aircraft_lat), static_cast<float>(aircraft_lon),
                            static_cast<float>(altitude - elevation), aircraft);
            float senz = 0.0f, sena = 0.0f, solz = 0.0f, sola = 0.0f;
            look_angles(aircraft, lon, lat, &senz, &sena);
            look_angles(sun.km, lon, lat, &solz, &sola);
            double slope = 0.0;
            double aspect = 0.0;
            ground_slope(easting[p], northing[p], &slope, &aspect);
            if (slope > 0.0) aspect = wrap_degrees(aspect + convergence);
            const double cos_i = std::cos(slope * kDegree) * std::cos(solz * kDegree) +
                                 std::sin(slope * kDegree) * std::sin(solz * kDegree) *
                                     std::cos((sola - aspect) * kDegree);
            loc[p] = lon;
            loc[n + p] = lat;
            loc[2 * n + p] = elevation;
            obs_band(0, p) = (altitude - elevation) / std::cos(static_cast<double>(senz) * kDegree);
            obs_band(1, p) = sena;
            obs_band(2, p) = senz;
            obs_band(3, p) = sola;
            obs_band(4, p) = solz;
            obs_band(5, p) = phase_angle(senz, sena, solz, sola);
            obs_band(6, p) = slope;
            obs_band(7, p) = aspect;
            obs_band(8, p) = cos_i;
            obs_band(9, p) = hours;
            obs_band(10, p) = distance;
        }
        const double centre_solz = obs_band(4, static_cast<std::size_t>(centre));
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
                for (int b = 0; b < kObservationBands; ++b) obs_band(b, p) = kFill;
            }
        }
        rdn_out.write(radiance.data(), sizeof(float), radiance.size());
        loc_out.write(loc.data(), sizeof(double), loc.size());
        obs_out.write(obs.data(), sizeof(double), obs.size());
    }
    if (!rdn_out.finish(error) || !loc_out.finish(error) || !obs_out.finish(error)) return false;

    char text[256];
    std::snprintf(text, sizeof text,
                  "AVIRIS-NG over the %s, %04d-%02d-%02d from %02d:%02d:%02d UTC, Twin Otter at "
                  "%.0f m, heading %.1f deg (grid %.2f deg), %.2f m pixels",
                  plan.place.c_str(), plan.year, plan.month, plan.day, start / 3600,
                  start / 60 % 60, start % 60, plan.altitude, plan.heading, track.grid_heading,
                  plan.pixel);
    result->description = text;
    return true;
}

}  // namespace ravel_cli
