// Cost of geolocating one pixel (pixel_geolocate) beside the cost of one
// PROJ conversion of a UTM point on the transform the readers build, and
// of the per-scan services.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "epochal.h"
#include "waypath.h"

namespace {

constexpr int kPixels = 677;           // a flight line's width
constexpr double kViewStep = 0.00087;  // radians between neighbouring views

// One scan line's aircraft: 20 km over southern California, heading about
// north-north-west, the sun of an afternoon in October.
struct Scan {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float attitude[3] = {0.0f, 0.0f, 0.0f};
    float row0[3] = {0.0f, 0.0f, 0.0f};
    float row1[3] = {0.0f, 0.0f, 0.0f};
    float row2[3] = {0.0f, 0.0f, 0.0f};
    // rows points at the three arrays of this same object, so a Scan has to stay where it was
    // built: the rows of a copy would still point into the source. Each benchmark that needs one
    // holds it as a local.
    float *rows[3] = {row0, row1, row2};
    float block[10] = {};
    float sun[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> views;  // kPixels views of three floats

    // Position and velocity are filled first because flight_attitude takes both. The rows and
    // block handed to it here are the ones pixel_geolocate takes later.
    Scan() : views(static_cast<std::size_t>(kPixels) * 3) {
        init_geo_constants();
        flight_velocity(34.2f, 1.2e-5f, -118.17f, -4.0e-6f, velocity);
        flight_position(34.2f, -118.17f, 20000.0f, position);
        flight_attitude(position, velocity, attitude, rows, block);
        // 2003, day 290, 19:30:30 UTC.
        SunAtEpoch at{};
        // The day of the year goes in as a day of month 1, so day 290 stands for 17 October. The
        // seconds are 19 x 3600 + 30 x 60 + 30 = 70230.
        sun_at_epoch(civil_to_epoch(2003, 1, 290, 70230.0), &at);
        for (int k = 0; k < 3; ++k) sun[k] = at.km[k];
        for (int p = 0; p < kPixels; ++p) {
            // The centre view is pixel (kPixels - 1) / 2, rounded down.
            const int centre = (kPixels - 1) / 2;
            // With 677 pixels the centre is 338, so a runs from -0.29406 at p = 0 to +0.29406 at p
            // = 676. Each view is the unit vector (0, -sin a, cos a): about (0, 0.290, 0.957) for
            // the first pixel.
            const double a = static_cast<double>(p - centre) * kViewStep;
            const std::size_t k = static_cast<std::size_t>(p) * 3;
            views[k] = 0.0f;
            views[k + 1] = static_cast<float>(-std::sin(a));
            views[k + 2] = static_cast<float>(std::cos(a));
        }
    }
};

// One iteration geolocates one pixel, so the reported time is the cost per pixel. The scan is
// built before the loop, which keeps its setup out of the measurement.
void BM_pixel_geolocate(benchmark::State &state) {
    Scan scan;
    int p = 0;
    for (auto _ : state) {
        float lon = 0.0f;
        float lat = 0.0f;
        float solz = 0.0f;
        float sola = 0.0f;
        float senz = 0.0f;
        float sena = 0.0f;
        pixel_geolocate(scan.sun, scan.position, &scan.views[static_cast<std::size_t>(p) * 3],
                        scan.block, scan.rows, &lon, &lat, &solz, &sola, &senz, &sena);
        // Marks each result as used; otherwise the compiler might drop work whose output is never
        // read.
        benchmark::DoNotOptimize(lon);
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(solz);
        benchmark::DoNotOptimize(sola);
        benchmark::DoNotOptimize(senz);
        benchmark::DoNotOptimize(sena);
        // Walks across the whole line and starts again, so the time averages over centre and edge
        // views.
        if (++p == kPixels) {
            p = 0;
        }
    }
}
BENCHMARK(BM_pixel_geolocate);

void BM_proj_trans_utm(benchmark::State &state) {
    PJ *raw = proj_create_crs_to_crs(
        PJ_DEFAULT_CTX, "+proj=utm +zone=11 +ellps=WGS84 +datum=WGS84 +units=m +no_defs ",
        "+proj=longlat +ellps=WGS84 +datum=WGS84", nullptr);
    if (raw == nullptr) {
        state.SkipWithError("proj_create_crs_to_crs failed");
        return;
    }
    // Returns a separate object with easting/northing and longitude/latitude axis order, so raw is
    // destroyed whether or not this succeeded.
    PJ *pj = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
    proj_destroy(raw);
    if (pj == nullptr) {
        state.SkipWithError("proj_normalize_for_visualization failed");
        return;
    }
    int p = 0;
    for (auto _ : state) {
        // The points lie 15 m apart on one northing, from easting 390000 to 390000 + 15 x 676 =
        // 400140.
        const PJ_COORD in = proj_coord(390000.0 + 15.0 * p, 3785000.0, 0.0, 0.0);
        const PJ_COORD out = proj_trans(pj, PJ_FWD, in);
        benchmark::DoNotOptimize(out);
        if (++p == kPixels) {
            p = 0;
        }
    }
    proj_destroy(pj);
}
BENCHMARK(BM_proj_trans_utm);

void BM_zenith_azimuth(benchmark::State &state) {
    Scan scan;
    for (auto _ : state) {
        float zenith = 0.0f;
        float azimuth = 0.0f;
        zenith_azimuth(scan.sun, &zenith, &azimuth, -118.17f, 34.2f);
        benchmark::DoNotOptimize(zenith);
        benchmark::DoNotOptimize(azimuth);
    }
}
BENCHMARK(BM_zenith_azimuth);

void BM_sun_vector(benchmark::State &state) {
    int32_t year = 2003;
    int32_t doy = 290;
    double secs = 70230.0;
    for (auto _ : state) {
        float sun[3];
        float distance = 0.0f;
        sun_vector(&year, &doy, &secs, sun, &distance);
        benchmark::DoNotOptimize(sun);
        benchmark::DoNotOptimize(distance);
    }
}
BENCHMARK(BM_sun_vector);

// The same sun from an epoch second: the calendar split and the scaling to
// kilometres beside sun_vector.
void BM_sun_at_epoch(benchmark::State &state) {
    // Computed once outside the loop, so that only sun_at_epoch is timed.
    const double epoch = civil_to_epoch(2003, 1, 290, 70230.0);
    for (auto _ : state) {
        SunAtEpoch sun{};
        sun_at_epoch(epoch, &sun);
        benchmark::DoNotOptimize(sun);
    }
}
BENCHMARK(BM_sun_at_epoch);

// Each iteration passes the same scan members that the constructor has already put through
// flight_attitude once.
void BM_flight_attitude(benchmark::State &state) {
    Scan scan;
    for (auto _ : state) {
        flight_attitude(scan.position, scan.velocity, scan.attitude, scan.rows, scan.block);
        benchmark::DoNotOptimize(scan.row0);
        benchmark::DoNotOptimize(scan.block);
    }
}
BENCHMARK(BM_flight_attitude);

}  // namespace

BENCHMARK_MAIN();
