// A synthetic PRISM flight line: prm<yyyymmdd>t<hhmmss>_rdn_ort.hdr with its
// float32 radiance image <base>_rdn_ort.
//
// Geometry.  A Twin Otter flies a straight line at 20,000 ft over the coast
// at Moss Landing, Monterey Bay.  The reader's grid puts pixel i of scan s at
//   x = E + cos t i d + sin t s d,   y = N + i sin t d - cos t s d,
// the pixel axis t counter-clockwise from map east and the scan axis 90
// degrees clockwise from it.  The scan axis points along the flight, (sin t,
// -cos t) = (sin h, cos h) for the grid heading h, so t = 180 degrees - h;
// increasing pixel numbers lie to the left of the track, as for AVIRIS.
// Pixel samples / 2 lies on the track (the reader places the aircraft above
// it).  The reader interpolates the scan times between the start in the
// file name (whole seconds) and "EndTime" (whole minutes), so the line is
// made to end on a whole minute.
#include <cmath>
#include <cstdint>
#include <vector>

#include "flight_geometry.h"
#include "geometry_constants.h"
#include "ravel_cli.h"
#include "spectra.h"
#include "synth_common.h"
#include "tool_output.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

constexpr double kFeet = 0.3048;
constexpr double kAltitudeKft = 20.0;  // thousands of feet, as the header holds it
constexpr double kViewStep = 0.00097;  // radians between neighbouring pixels
constexpr int kEndHour = 20;
constexpr int kEndMinute = 15;
constexpr double kLongestLine = 8.0 * 3600.0;  // seconds; longer lines scan faster

FlightPlan prism_plan() {
    FlightPlan plan{};
    plan.place = "coast at Moss Landing, Monterey Bay, California";
    plan.start_lat = 36.7800;
    plan.start_lon = -121.7850;
    plan.heading = kPrismHeading;
    plan.altitude = kAltitudeKft * 1000.0 * kFeet;
    plan.ground_speed = 65.0;
    plan.pixel = plan.altitude * kViewStep;
    plan.year = 2019;
    plan.month = 10;
    plan.day = 2;
    plan.utm_zone = 10;
    return plan;
}

}  // namespace

bool synth_prism(const SynthOptions &options, SynthResult *result, std::string *error) {
    if (!make_folder(options.dir, error)) return false;
    init_geo_constants();
    FlightPlan plan = prism_plan();
    const UtmZone zone(plan.utm_zone);
    if (!zone.ok()) {
        *error = "PROJ cannot make the UTM zone 10 transform";
        return false;
    }
    const int lines = options.lines;
    const int samples = options.samples;

    // Times: whole seconds from the start to EndTime.
    double end_seconds = kEndHour * 3600.0 + kEndMinute * 60.0;
    const double flown = (lines - 1) * plan.pixel / plan.ground_speed;
    const double duration = std::fmax(1.0, std::round(std::fmin(flown, kLongestLine)));
    plan.start_seconds = end_seconds - duration;
    if (options.start_seconds >= 0) {
        // A start of the user's choice: the line ends at the next whole
        // minute after its flight time, as EndTime gives it.
        plan.start_seconds = options.start_seconds;
        end_seconds = std::ceil((plan.start_seconds + duration) / 60.0) * 60.0;
        if (end_seconds >= 86400.0) {
            *error = "a PRISM line starting then would end after midnight";
            return false;
        }
    }
    const int end_hour = static_cast<int>(end_seconds) / 3600;
    const int end_minute = static_cast<int>(end_seconds) / 60 % 60;
    const int start = static_cast<int>(plan.start_seconds);
    char stem[64];
    std::snprintf(stem, sizeof stem, "prm%04d%02d%02dt%02d%02d%02d", plan.year, plan.month,
                  plan.day, start / 3600, start / 60 % 60, start % 60);

    const GridTrack track = grid_track(plan, zone);
    double rotation = 180.0 - track.grid_heading;
    if (rotation < 0.0) rotation += 360.0;
    const double t = rotation * kPi / 180.0;
    const int centre = samples / 2;
    const double easting = track.easting - std::cos(t) * centre * plan.pixel;
    const double northing = track.northing - std::sin(t) * centre * plan.pixel;

    *result = SynthResult{};
    const std::string base = options.dir + "/" + stem;
    result->header = base + "_rdn_ort.hdr";
    result->image = base + "_rdn_ort";
    result->files = {result->header, result->image};

    const std::vector<double> wave = band_centres(options.bands, 350.0, 1050.0);
    const double spacing = options.bands > 1 ? (1050.0 - 350.0) / (options.bands - 1) : 3.5;
    {
        OutFile out(result->header, "w");
        out.print("ENVI\n");
        out.print("description = {synthetic PRISM radiance written by ravel synth}\n");
        out.print("samples = %d\nlines = %d\nbands = %d\n", samples, lines, options.bands);
        out.print("header offset = 0\ndata type = 4\ninterleave = bil\nbyte order = 0\n");
        out.print("Alt = %.3f\n", kAltitudeKft);
        out.print("EndTime = %02d%02d\n", end_hour, end_minute);
        out.print("wavelength units = Micrometers\n");
        out.print("wavelength = {");
        for (std::size_t b = 0; b < wave.size(); ++b) {
            out.print("%s%.5f", b > 0 ? ", " : "", wave[b] / 1000.0);
        }
        out.print("}\nfwhm = {");
        for (std::size_t b = 0; b < wave.size(); ++b) {
            out.print("%s%.5f", b > 0 ? ", " : "", std::fmax(3.5, spacing) / 1000.0);
        }
        out.print("}\n");
        out.print(
            "map info = {UTM, 1, 1, %.3f, %.3f, %.4f, %.4f, %d, North, WGS-84, "
            "units=Meters, rotation=%.6f}\n",
            easting, northing, plan.pixel, plan.pixel, plan.utm_zone, rotation);
        if (!out.finish(error)) return false;
    }

    const SpectralTables tables = make_spectral_tables(wave);
    const double start_epoch = flight_epoch(plan, plan.start_seconds);
    const double end_epoch = flight_epoch(plan, end_seconds);
    OutFile image(result->image, "wb");
    std::vector<Surface> surfaces;
    std::vector<double> easting_row(static_cast<std::size_t>(samples));
    std::vector<double> northing_row(static_cast<std::size_t>(samples));
    std::vector<float> radiance(static_cast<std::size_t>(options.bands) * samples);
    ScanAtmosphere atmosphere;
    ProgressBar bar(options.progress, "writing scans", lines);
    for (int s = 0; s < lines; ++s) {
        bar.update(s + 1);
        // The Sun over the scan line's centre at the reader's scan time.
        const double epoch = (end_epoch - start_epoch) * s / (lines - 1) + start_epoch;
        const double x = easting + std::cos(t) * centre * plan.pixel + std::sin(t) * s * plan.pixel;
        const double y =
            northing + centre * std::sin(t) * plan.pixel - std::cos(t) * s * plan.pixel;
        double lon = 0.0;
        double lat = 0.0;
        zone.to_lonlat(x, y, &lon, &lat);
        float sun[3];
        sun_position(epoch, sun);
        float solz = 0.0f;
        float sola = 0.0f;
        look_angles(sun, lon, lat, &solz, &sola);
        atmosphere_for_scan(tables, std::cos(solz * kPi / 180.0), &atmosphere);
        for (int p = 0; p < samples; ++p) {
            easting_row[p] = easting + std::cos(t) * p * plan.pixel + std::sin(t) * s * plan.pixel;
            northing_row[p] =
                northing + p * std::sin(t) * plan.pixel - std::cos(t) * s * plan.pixel;
        }
        scan_surfaces(easting_row, northing_row, &surfaces);
        const bool fill_scan = s == std::min(kFillScan, lines - 1);
        for (int b = 0; b < options.bands; ++b) {
            for (int p = 0; p < samples; ++p) {
                float value = static_cast<float>(
                    noisy_radiance(surface_radiance(tables, atmosphere, surfaces[p], b), s, p, b));
                if (!(value > 0.0f)) value = 1e-4f;
                if (fill_scan && p == samples - 1) value = 0.0f;
                radiance[static_cast<std::size_t>(b) * samples + p] = value;
            }
        }
        image.write(radiance.data(), sizeof(float), radiance.size());
    }
    if (!image.finish(error)) return false;

    char text[256];
    std::snprintf(text, sizeof text,
                  "PRISM over the %s, %04d-%02d-%02d %02d:%02d:%02d-%02d:%02d UTC, Twin Otter at "
                  "%.0f ft, heading %.1f deg (grid %.2f deg), %.2f m pixels",
                  plan.place.c_str(), plan.year, plan.month, plan.day, start / 3600,
                  start / 60 % 60, start % 60, end_hour, end_minute, kAltitudeKft * 1000.0,
                  plan.heading, track.grid_heading, plan.pixel);
    result->description = text;
    return true;
}

}  // namespace ravel_cli
