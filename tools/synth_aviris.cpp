// A synthetic AVIRIS flight line: the ENVI header and its big-endian 16-bit
// image, the companion files of the ortho product (observation header,
// ephemeris, observation geometry, gains), the processing headers and, on
// request, a navigation file.
//
// Geometry.  The ER-2 flies a straight line at 20 km along the east shore of
// Monterey Bay.  The ortho grid is a UTM zone 10 grid rotated to the
// heading: pixel p of scan s lies at
//   x = (cos t p d + E) - sin t s d,   y = (N - p sin t d) - cos t s d,
// with t the rotation (the pixel axis t clockwise from map east, the scan
// axis 90 degrees further), d the pixel size and (E, N) the upper-left
// pixel.  The scan axis points along the flight, (-sin t, -cos t) = (sin h,
// cos h) for the grid heading h, so t = h + 180 degrees, and increasing
// pixel numbers lie to the left of the track.  The pixel size is the ground
// spacing of the sensor at nadir, altitude x 0.00087 rad, and one scan line
// is flown per pixel size.  Pixel (samples - 1) / 2 of every scan lies on
// the track; the navigation file puts the aircraft above it.
#include <cmath>
#include <cstdint>
#include <vector>

#include "flight_geometry.h"
#include "ravel_cli.h"
#include "spectra.h"
#include "synth_common.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

constexpr double kViewStep = 0.00087;  // radians between neighbouring pixels
constexpr float kMissing = -9999.0f;
constexpr int kObsBands = 10;

FlightPlan aviris_plan() {
    FlightPlan plan{};
    plan.place = "east shore of Monterey Bay, California";
    plan.start_lat = 36.6400;
    plan.start_lon = -121.7900;
    plan.heading = kAvirisHeading;
    plan.altitude = 20000.0;
    plan.ground_speed = 205.0;
    plan.pixel = plan.altitude * kViewStep;
    plan.year = 2019;
    plan.month = 9;
    plan.day = 25;
    plan.start_seconds = 19.0 * 3600.0 + 30.0 * 60.0;
    plan.utm_zone = 10;
    return plan;
}

// Gain of a band: counts per radiance unit, lower where the Sun is bright.
double band_gain(double wavelength_nm) {
    if (wavelength_nm < 1300.0) return 300.0;
    if (wavelength_nm < 1900.0) return 600.0;
    return 1200.0;
}

// Aircraft altitude over the scan number: level flight with a few metres of
// slow porpoising.
double aircraft_altitude(const FlightPlan &plan, double scan) {
    return plan.altitude + 3.0 * std::sin(2.0 * 3.14159265358979323846 * scan / 700.0);
}

// The map grid as the header stores it (float32 values) and the grid
// arithmetic of the reader on them.
struct MapGrid {
    float easting;
    float northing;
    float pixel;
    float rotation;
    double cos_t;
    double sin_t;

    void point(double p, double s, double *x, double *y) const {
        *x = (cos_t * p * pixel + easting) - sin_t * s * pixel;
        *y = (northing - p * sin_t * pixel) - cos_t * s * pixel;
    }
};

MapGrid make_grid(const GridTrack &track, double pixel, int samples) {
    double rotation = track.grid_heading + 180.0;
    if (rotation >= 360.0) rotation -= 360.0;
    const double t = rotation * 3.14159265358979323846 / 180.0;
    const int centre = (samples - 1) / 2;
    MapGrid grid{};
    grid.easting = static_cast<float>(track.easting - std::cos(t) * centre * pixel);
    grid.northing = static_cast<float>(track.northing + std::sin(t) * centre * pixel);
    grid.pixel = static_cast<float>(pixel);
    grid.rotation = static_cast<float>(rotation);
    const double t_read = degrees_to_radians(static_cast<double>(grid.rotation));
    grid.cos_t = std::cos(t_read);
    grid.sin_t = std::sin(t_read);
    return grid;
}

// Per-scan track: the ground point under the aircraft, and the aircraft
// position that the navigation road turns into that ground point.
struct Track {
    std::vector<double> ground_lat, ground_lon;  // pixel (samples - 1) / 2
    std::vector<double> lat, lon;                // aircraft (navigation file)
    std::vector<double> altitude;                // metres
    std::vector<double> epoch;                   // scan time
};

Track make_track(const FlightPlan &plan, const MapGrid &grid, const UtmZone &zone, int lines,
                 int samples) {
    Track track;
    const int centre = (samples - 1) / 2;
    const double scan_seconds = grid.pixel / plan.ground_speed;
    const double start = flight_epoch(plan, plan.start_seconds);
    for (int s = 0; s < lines; ++s) {
        double x = 0.0;
        double y = 0.0;
        grid.point(centre, s, &x, &y);
        double lon = 0.0;
        double lat = 0.0;
        zone.to_lonlat(x, y, &lon, &lat);
        track.ground_lat.push_back(lat);
        track.ground_lon.push_back(lon);
        track.altitude.push_back(aircraft_altitude(plan, s));
        track.epoch.push_back(start + s * scan_seconds);
    }
    // The navigation road fits straight lines to the aircraft latitude and
    // longitude; their rates set the flight direction of its attitude.
    const double lat_rate = (track.ground_lat.back() - track.ground_lat.front()) / (lines - 1);
    const double lon_rate = (track.ground_lon.back() - track.ground_lon.front()) / (lines - 1);
    for (int s = 0; s < lines; ++s) {
        // Move the aircraft until the navigation road's nadir view meets the
        // track (the services may place nadir off the geodetic vertical).
        double lat = track.ground_lat[s];
        double lon = track.ground_lon[s];
        float sun[3];
        sun_position(track.epoch[s], sun);
        for (int iteration = 0; iteration < 3; ++iteration) {
            double glat = 0.0;
            double glon = 0.0;
            navigation_nadir(lat, lon, track.altitude[s], track.ground_lat.front(), lat_rate,
                             track.ground_lon.front(), lon_rate, sun, &glat, &glon);
            if (glat < -900.0 || glon < -900.0) break;
            lat += track.ground_lat[s] - glat;
            lon += track.ground_lon[s] - glon;
        }
        track.lat.push_back(lat);
        track.lon.push_back(lon);
    }
    return track;
}

// Observation geometry of one scan line: ten bands of samples float32.
void observation_scan(const Track &track, const MapGrid &grid, const UtmZone &zone, int s,
                      int lines, int samples, std::vector<float> *obs) {
    obs->assign(static_cast<std::size_t>(kObsBands) * samples, 0.0f);
    auto band = [&](int b, int p) -> float & {
        return (*obs)[static_cast<std::size_t>(b) * samples + p];
    };
    // Ground points: the ends of the scan line projected, the pixels between
    // them spaced evenly (the scan line is straight in the grid; over a
    // swath the longitude/latitude line departs from it by millimetres).
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    grid.point(0, s, &x0, &y0);
    grid.point(samples - 1, s, &x1, &y1);
    double lon0 = 0.0, lat0 = 0.0, lon1 = 0.0, lat1 = 0.0;
    zone.to_lonlat(x0, y0, &lon0, &lat0);
    zone.to_lonlat(x1, y1, &lon1, &lat1);

    float aircraft[3];
    flight_position(static_cast<float>(track.lat[s]), static_cast<float>(track.lon[s]),
                    static_cast<float>(track.altitude[s]), aircraft);
    float sun[3];
    sun_position(track.epoch[s], sun);
    const float hours = static_cast<float>(utc_hours(track.epoch[s]));
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    for (int p = 0; p < samples; ++p) {
        const double f = samples > 1 ? static_cast<double>(p) / (samples - 1) : 0.0;
        const double lon = lon0 + f * (lon1 - lon0);
        const double lat = lat0 + f * (lat1 - lat0);
        float senz = 0.0f, sena = 0.0f, solz = 0.0f, sola = 0.0f;
        look_angles(aircraft, lon, lat, &senz, &sena);
        look_angles(sun, lon, lat, &solz, &sola);
        // Phase angle between the directions to the sensor and to the Sun.
        const double cos_phase =
            std::cos(senz * kDegree) * std::cos(solz * kDegree) +
            std::sin(senz * kDegree) * std::sin(solz * kDegree) * std::cos((sena - sola) * kDegree);
        band(0, p) = static_cast<float>(track.altitude[s] / std::cos(senz * kDegree));
        band(1, p) = sena;
        band(2, p) = senz;
        band(3, p) = sola;
        band(4, p) = solz;
        band(5, p) =
            static_cast<float>(std::acos(std::fmax(-1.0, std::fmin(1.0, cos_phase))) / kDegree);
        band(6, p) = 0.0f;                                          // slope: flat ground
        band(7, p) = 0.0f;                                          // aspect
        band(8, p) = static_cast<float>(std::cos(solz * kDegree));  // cosine of incidence
        band(9, p) = hours;
    }
    // A few missing values, where the reader fills them.
    if (s == std::min(kMissingAngleScan, lines - 1)) {
        for (int p = samples / 3; p < std::min(samples / 3 + 2, samples); ++p) {
            band(1, p) = kMissing;
            band(2, p) = kMissing;
        }
        band(4, samples - 1) = kMissing;
    }
    if (s == std::min(kMissingTimeScan, lines - 1)) band(9, 0) = kMissing;
}

// One scan line of counts, band interleaved by line, big-endian.
void image_scan(const SpectralTables &tables, const std::vector<double> &gains, const MapGrid &grid,
                int s, int lines, int samples, double mu_s, std::vector<unsigned char> *bytes) {
    ScanAtmosphere atmosphere;
    atmosphere_for_scan(tables, mu_s, &atmosphere);
    std::vector<double> easting(static_cast<std::size_t>(samples));
    std::vector<double> northing(static_cast<std::size_t>(samples));
    for (int p = 0; p < samples; ++p) grid.point(p, s, &easting[p], &northing[p]);
    std::vector<Surface> surfaces;
    scan_surfaces(easting, northing, &surfaces);
    const int bands = static_cast<int>(gains.size());
    bytes->assign(static_cast<std::size_t>(bands) * samples * 2, 0);
    const bool fill_scan = s == std::min(kFillScan, lines - 1);
    for (int b = 0; b < bands; ++b) {
        for (int p = 0; p < samples; ++p) {
            const double radiance =
                noisy_radiance(surface_radiance(tables, atmosphere, surfaces[p], b), s, p, b);
            long count = std::lround(radiance * gains[b]);
            count = std::max(1L, std::min(32767L, count));
            if (fill_scan && p < kFillPixels) count = 0;
            const auto value = static_cast<uint16_t>(static_cast<int16_t>(count));
            const std::size_t at = (static_cast<std::size_t>(b) * samples + p) * 2;
            (*bytes)[at] = static_cast<unsigned char>(value >> 8);
            (*bytes)[at + 1] = static_cast<unsigned char>(value & 0xFF);
        }
    }
}

void write_header(OutFile *out, const SynthOptions &options, const MapGrid &grid,
                  const std::vector<double> &wave, const std::vector<double> &fwhm) {
    out->print("ENVI\n");
    out->print("description = {synthetic AVIRIS radiance written by ravel synth}\n");
    out->print("samples = %d\n", options.samples);
    out->print("lines = %d\n", options.lines);
    out->print("bands = %d\n", options.bands);
    out->print("header offset = 0\n");
    out->print("data type = 2\n");
    out->print("interleave = bil\n");
    out->print("byte order = 1\n");
    out->print("rotation angle = %.9g\n", grid.rotation);
    out->print("pixel size = %.9g\n", grid.pixel);
    out->print("Easting = %.9g\n", grid.easting);
    out->print("Northing = %.9g\n", grid.northing);
    out->print("UTM zone = 10\n");
    out->print("wavelength = {\n");
    for (std::size_t b = 0; b < wave.size(); ++b) {
        out->print("%.2f %s\n", wave[b], b + 1 < wave.size() ? "," : "}");
    }
    out->print("fwhm = {\n");
    for (std::size_t b = 0; b < fwhm.size(); ++b) {
        out->print("%.2f %s\n", fwhm[b], b + 1 < fwhm.size() ? "," : "}");
    }
}

}  // namespace

bool synth_aviris(const SynthOptions &options, SynthResult *result, std::string *error) {
    if (!make_folder(options.dir, error)) return false;
    init_geo_constants();
    const FlightPlan plan = aviris_plan();
    const UtmZone zone(plan.utm_zone);
    if (!zone.ok()) {
        *error = "PROJ cannot make the UTM zone 10 transform";
        return false;
    }
    const int lines = options.lines;
    const int samples = options.samples;
    const GridTrack ground_track = grid_track(plan, zone);
    const double track_heading = ground_track.grid_heading;
    const MapGrid grid = make_grid(ground_track, plan.pixel, samples);
    const Track track = make_track(plan, grid, zone, lines, samples);

    const std::string stem =
        options.dir + "/f190925t01p00r" + (options.run.empty() ? std::string("07") : options.run);
    const std::string base = stem + "rdn_e";
    *result = SynthResult{};
    result->header = base + "_sc01_ort_img.hdr";
    result->image = base + "_sc01_ort_img";
    result->process_header = stem + "_preproc.txt";
    const std::string obs_header = base + "_obs.hdr";
    const std::string eph_name = base + "_lonlat_eph";
    const std::string obs_name = base + "_obs_ort";
    const std::string gain_name = base + ".gain";

    const std::vector<double> wave = band_centres(options.bands, 365.0, 2497.0);
    std::vector<double> fwhm;
    std::vector<double> gains;
    const double spacing = options.bands > 1 ? (2497.0 - 365.0) / (options.bands - 1) : 10.0;
    for (double nm : wave) {
        fwhm.push_back(std::fmax(9.5, spacing));
        gains.push_back(band_gain(nm));
    }
    const SpectralTables tables = make_spectral_tables(wave);

    {
        OutFile out(result->header, "w");
        write_header(&out, options, grid, wave, fwhm);
        if (!out.finish(error)) return false;
    }
    {
        OutFile out(gain_name, "w");
        for (std::size_t b = 0; b < gains.size(); ++b) out.print("%.1f %zu\n", gains[b], b + 1);
        if (!out.finish(error)) return false;
    }
    // Ephemeris: the aircraft every few scan lines, from two steps before the
    // first scan to two steps after the last, so that every scan's centre lies
    // inside the altitude spline's range.
    const int step = lines <= 5000 ? 1 : (lines + 4999) / 5000;
    int records = 0;
    {
        OutFile out(eph_name, "wb");
        const double lat_rate = (track.lat.back() - track.lat.front()) / (lines - 1);
        const double lon_rate = (track.lon.back() - track.lon.front()) / (lines - 1);
        for (int s = -2 * step; s <= lines - 1 + 2 * step; s += step) {
            const int near = std::max(0, std::min(lines - 1, s));
            const double record[6] = {track.lon[near] + (s - near) * lon_rate,
                                      track.lat[near] + (s - near) * lat_rate,
                                      aircraft_altitude(plan, s),
                                      0.0,
                                      0.0,
                                      0.0};
            out.write(record, sizeof(double), 6);
            ++records;
        }
        if (!out.finish(error)) return false;
    }
    {
        OutFile out(obs_header, "w");
        out.print("ENVI\ndescription = {observation geometry}\n");
        out.print("samples = %d\nlines = %d\nbands = %d\n", samples, records, kObsBands);
        out.print("header offset = 0\ndata type = 4\ninterleave = bil\nbyte order = 0\n");
        if (!out.finish(error)) return false;
    }
    {
        OutFile obs(obs_name, "wb");
        OutFile image(result->image, "wb");
        std::vector<float> angles;
        std::vector<unsigned char> counts;
        ProgressBar bar(options.progress, "writing scans", lines);
        for (int s = 0; s < lines; ++s) {
            bar.update(s + 1);
            observation_scan(track, grid, zone, s, lines, samples, &angles);
            obs.write(angles.data(), sizeof(float), angles.size());
            const int centre = (samples - 1) / 2;
            const double solz = angles[static_cast<std::size_t>(4) * samples + centre];
            const double mu_s = std::cos(solz * 3.14159265358979323846 / 180.0);
            image_scan(tables, gains, grid, s, lines, samples, mu_s, &counts);
            image.write(counts.data(), 1, counts.size());
        }
        if (!obs.finish(error) || !image.finish(error)) return false;
    }
    {
        OutFile out(result->process_header, "w");
        out.print("AVIRIS_PREPROC_HDR\n");
        out.print("hdrfile = %s\n", leaf_name(result->header).c_str());
        out.print("imgfile = %s\n", leaf_name(result->image).c_str());
        if (!out.finish(error)) return false;
    }
    result->files = {result->header, result->image,         obs_header, eph_name, obs_name,
                     gain_name,      result->process_header};
    if (options.nav) {
        result->navigation = stem + "_nav.txt";
        result->process_header_nav = stem + "_preproc_nav.txt";
        {
            OutFile out(result->navigation, "w");
            for (int s = 0; s < lines; ++s) {
                // The hours as the float32 of the observation file, so that
                // both roads read the same time.
                const float hours = static_cast<float>(utc_hours(track.epoch[s]));
                out.print("%.9g %.3f %.9f %.9f\n", hours, track.altitude[s], track.lat[s],
                          track.lon[s]);
            }
            if (!out.finish(error)) return false;
        }
        {
            OutFile out(result->process_header_nav, "w");
            out.print("AVIRIS_PREPROC_HDR\n");
            out.print("hdrfile = %s\n", leaf_name(result->header).c_str());
            out.print("imgfile = %s\n", leaf_name(result->image).c_str());
            out.print("navfile = %s\n", leaf_name(result->navigation).c_str());
            if (!out.finish(error)) return false;
        }
        result->files.push_back(result->navigation);
        result->files.push_back(result->process_header_nav);
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "AVIRIS over the %s, %04d-%02d-%02d from 19:30 UTC, ER-2 at %.0f m, heading "
                  "%.1f deg (grid %.2f deg), %.2f m pixels",
                  plan.place.c_str(), plan.year, plan.month, plan.day, plan.altitude, plan.heading,
                  track_heading, grid.pixel);
    result->description = text;
    return true;
}

}  // namespace ravel_cli
