// The ground under the synthetic sensors of AVIRIS-NG and the L1B granules.
#include "synth_ground.h"

#include <cmath>

#include "export_bands.h"
#include "geometry_constants.h"
#include "spectra.h"
#include "waypath.h"

namespace ravel_cli {
namespace {

// Lays out a single scan line over a coast that follows simple formulas and computes how every
// pixel sees the sensor and the sun. ground_track fixes the straight path once; scan_ground then
// steps along it, asks CoastalGround for height and slope at each pixel, and fills the caller's
// arrays band after band. Angles are in degrees except the track heading, which is held in
// radians.
double wrap_degrees(double value) {
    value = std::fmod(value, 360.0);
    return value < 0.0 ? value + 360.0 : value;
}

}  // namespace

double CoastalGround::elevation(double easting, double northing) const {
    const double inland = easting - coast_easting(northing);
    // Both exponentials equal 1 at the shore, so the land starts at 0 m and meets the sea without
    // a step.
    if (inland <= 0.0) return 0.0;
    return rise * (1.0 - std::exp(-inland / rise_length)) +
           ripple * (1.0 - std::exp(-inland / ripple_length)) * std::sin(easting / east_wave) *
               std::cos(northing / north_wave);
}

void CoastalGround::slope(double easting, double northing, double *slope, double *aspect) const {
    constexpr double kStep = 1.0;  // metres
    const double de =
        (elevation(easting + kStep, northing) - elevation(easting - kStep, northing)) /
        (2.0 * kStep);
    const double dn =
        (elevation(easting, northing + kStep) - elevation(easting, northing - kStep)) /
        (2.0 * kStep);
    // On level ground the negated zeros would make atan2 return -180, hence the explicit 0. Ground
    // rising 0.1 m per metre eastward gives a slope of 5.71 degrees and an aspect of -90, which
    // scan_ground wraps to 270.
    const double gradient = std::hypot(de, dn);
    *slope = std::atan(gradient) / kDegree;
    *aspect = gradient > 0.0 ? std::atan2(-de, -dn) / kDegree : 0.0;
}

GroundTrack ground_track(const GridTrack &grid, double heading, double pixel, int samples) {
    GroundTrack track{};
    track.easting = grid.easting;
    track.northing = grid.northing;
    track.heading = grid.grid_heading * kDegree;
    track.pixel = pixel;
    track.centre = samples / 2;
    // This may fall far outside +-180 when the headings straddle north: 1 - 359 = -358. The wrap
    // in scan_ground absorbs it.
    track.convergence = heading - grid.grid_heading;
    return track;
}

void scan_ground(const UtmZone &zone, const CoastalGround &ground, const GroundTrack &track, int s,
                 double epoch, double altitude, std::size_t n, double *easting, double *northing,
                 double *loc, double *obs) {
    const double track_e = track.easting + s * track.pixel * std::sin(track.heading);
    const double track_n = track.northing + s * track.pixel * std::cos(track.heading);
    double sensor_lon = 0.0;
    double sensor_lat = 0.0;
    zone.to_lonlat(track_e, track_n, &sensor_lon, &sensor_lat);
    SunAtEpoch sun{};
    sun_at_epoch(epoch, &sun);
    const double hours = utc_hours(epoch);
    auto obs_band = [&](int b, std::size_t p) -> double & {
        return obs[static_cast<std::size_t>(b) * n + p];
    };
    for (std::size_t p = 0; p < n; ++p) {
        // With centre 80, 5 m pixels and a track due north, pixel 82 has offset 10 and lies 10 m
        // west.
        const double offset = (static_cast<double>(p) - track.centre) * track.pixel;
        easting[p] = track_e - offset * std::cos(track.heading);
        northing[p] = track_n + offset * std::sin(track.heading);
        double lon = 0.0;
        double lat = 0.0;
        zone.to_lonlat(easting[p], northing[p], &lon, &lat);
        const double elevation = ground.elevation(easting[p], northing[p]);
        float sensor[3];
        // look_angles takes no ground height, so the sensor is placed at its height above this
        // pixel's ground, which is why it is recomputed per pixel.
        flight_position(static_cast<float>(sensor_lat), static_cast<float>(sensor_lon),
                        static_cast<float>(altitude - elevation), sensor);
        float senz = 0.0f, sena = 0.0f, solz = 0.0f, sola = 0.0f;
        look_angles(sensor, lon, lat, &senz, &sena);
        look_angles(sun.km, lon, lat, &solz, &sola);
        double slope = 0.0;
        double aspect = 0.0;
        ground.slope(easting[p], northing[p], &slope, &aspect);
        // Level pixels keep aspect 0 instead of picking up the convergence.
        if (slope > 0.0) aspect = wrap_degrees(aspect + track.convergence);
        // Negative when the slope faces away from the sun, and not clamped. A 10 degree slope
        // facing a sun at zenith 40 gives cos 30 = 0.866.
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
        obs_band(10, p) = sun.distance;
    }
}

}  // namespace ravel_cli
