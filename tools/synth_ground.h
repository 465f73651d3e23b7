// The ground under the synthetic sensors of AVIRIS-NG and the L1B granules:
// a coastal terrain, and each pixel's location and observation values of
// one scan line over it.
#ifndef RAVEL_TOOLS_SYNTH_GROUND_H
#define RAVEL_TOOLS_SYNTH_GROUND_H

#include <cstddef>

#include "flight_geometry.h"

namespace ravel_cli {

// Ground that is 0 m over the sea, west of coast_easting, and rises inland
// (all in metres, UTM grid):
//   h = rise (1 - exp(-d / rise_length))
//     + ripple (1 - exp(-d / ripple_length)) sin(E / east_wave) cos(N / north_wave)
// where d is the distance inland of the shore, E and N the UTM point.
struct CoastalGround {
    double rise;
    double rise_length;
    double ripple;
    double ripple_length;
    double east_wave;
    double north_wave;

    // Elevation above the ellipsoid (m) at a UTM point.
    double elevation(double easting, double northing) const;
    // Slope (degrees) and aspect (degrees clockwise from grid north, the way
    // the ground faces downhill) at a UTM point, from central differences of
    // 1 m.
    void slope(double easting, double northing, double *slope, double *aspect) const;
};

// A sensor flying a straight line in the UTM grid, one pixel size along the
// track each scan line.
struct GroundTrack {
    double easting;      // m, the ground point under the sensor at scan 0
    double northing;     // m
    double heading;      // grid heading of the track, radians
    double pixel;        // m between pixels, along and across the track
    int centre;          // the nadir pixel
    double convergence;  // degrees: true heading minus grid heading
};

// The ground track of a sensor flying grid's track at heading (degrees
// true), pixel m between pixels, samples pixels a scan line.
GroundTrack ground_track(const GridTrack &grid, double heading, double pixel, int samples);

// The n pixels of scan s, at epoch (seconds since 1970, UTC) with the
// sensor at altitude (m above the ellipsoid): pixel p lies (p - centre)
// pixel sizes to the left of the track.  Writes each pixel's UTM point
// into easting and northing, its longitude, latitude and elevation into loc
// (3 bands of n values) and its 11 observation quantities into obs (11
// bands of n values, in the observation images' band order).  The angles
// look from the ground point at its elevation toward the sensor above the
// track and toward the sun; the path length is (altitude - elevation) /
// cos(to-sensor zenith) of the float zenith, so that elevation + path
// length x cos(zenith) gives back the altitude; the aspect is turned from
// grid north to true north by the convergence.
void scan_ground(const UtmZone &zone, const CoastalGround &ground, const GroundTrack &track, int s,
                 double epoch, double altitude, std::size_t n, double *easting, double *northing,
                 double *loc, double *obs);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_SYNTH_GROUND_H
