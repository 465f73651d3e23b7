// The values that ravel export writes for one scan: radiance, location and
// observation geometry, with the formulas of the derived bands.
#ifndef RAVEL_TOOLS_EXPORT_BANDS_H
#define RAVEL_TOOLS_EXPORT_BANDS_H

#include <vector>

#include "flight_line.h"

namespace ravel_cli {

// Fill value of every exported file.
constexpr double kFill = -9999.0;

constexpr int kLocationBands = 3;
constexpr int kObservationBands = 11;
extern const char *const kLocationBandNames[kLocationBands];
extern const char *const kObservationBandNames[kObservationBands];
// How the bands are made, for the header descriptions.
extern const char *const kLocationDescription;
extern const char *const kObservationDescription;
// The same for a flight line with location and observation images of its
// own (AVIRIS-NG), whose values are written as the reader holds them.
extern const char *const kOwnLocationDescription;
extern const char *const kOwnObservationDescription;
// The same for an L1B granule, whose values are its granules' own.
extern const char *const kGranuleLocationDescription;
extern const char *const kGranuleObservationDescription;
// The location bands of an orthorectified AVIRIS-NG line (map grid).
extern const char *const kGridLocationDescription;

// The radiance of the current scan, band-major (band x pixels + pixel):
// the reader's values, -9999 where the reader gave FILL_LT or a value that
// is not a finite number.
void export_radiance(const FlightLine &line, std::vector<float> *values);

// Longitude, latitude (degrees) of the pixel centres (FlightLine::
// centre_lon) and ground elevation (m) of the current scan, band-major; all three -9999 for a
// position the reader could not give.  AVIRIS and PRISM lines carry no terrain: the elevation is 0.
// An AVIRIS-NG line's elevation is its location image's band 3 (on a map grid -9999), a granule's
// its radiance granule's elev.
void export_location(const FlightLine &line, std::vector<double> *values);

// The eleven observation bands of the current scan, band-major, in the
// AVIRIS-NG order (see kObservationBandNames and the README).  For an
// AVIRIS-NG line: the reader's four angles and the observation image's
// other bands as the reader holds them, nothing computed; for a granule
// likewise from its observation granule.
void export_observation(const FlightLine &line, std::vector<double> *values);

// The aircraft altitude of the current scan in metres, or -9999.
double export_altitude(const FlightLine &line);

// Path length (m) from the ground point to a sensor at altitude metres
// above the ellipsoid seen at zenith angle senz (degrees), on a sphere of
// the local mean radius of WGS84 at latitude lat (degrees).
double path_length(double altitude, double senz, double lat);

// Angle (degrees) between the directions to the sensor and to the sun, given
// their zenith and azimuth angles in degrees.
double phase_angle(double senz, double sena, double solz, double sola);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_EXPORT_BANDS_H
