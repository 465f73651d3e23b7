// Geometry of a synthetic flight line: a straight track in the UTM grid,
// times, the sun, and the services of libwaypath that the readers use.
#ifndef RAVEL_TOOLS_FLIGHT_GEOMETRY_H
#define RAVEL_TOOLS_FLIGHT_GEOMETRY_H

#include <proj.h>

#include <cstdint>
#include <string>

namespace ravel_cli {

// Conversions between longitude/latitude on WGS84 (degrees) and one UTM
// zone (metres), through PROJ.
class UtmZone {
  public:
    explicit UtmZone(int zone);
    ~UtmZone();
    UtmZone(const UtmZone &) = delete;
    UtmZone &operator=(const UtmZone &) = delete;

    bool ok() const { return pj_ != nullptr; }
    int zone() const { return zone_; }
    void to_grid(double lon, double lat, double *easting, double *northing) const;
    void to_lonlat(double easting, double northing, double *lon, double *lat) const;

  private:
    int zone_;
    PJ *pj_ = nullptr;  // longitude/latitude -> UTM, longitude first
};

// What a synthetic flight line is flown like.
struct FlightPlan {
    std::string place;     // where, in words
    double start_lat;      // degrees, the track's first point (under the aircraft)
    double start_lon;      // degrees
    double heading;        // true heading, degrees clockwise from north
    double altitude;       // metres above the WGS84 ellipsoid (ground at height 0)
    double ground_speed;   // metres per second
    double pixel;          // ground spacing of pixels and of scan lines, metres
    int year, month, day;  // UTC date
    double start_seconds;  // UTC seconds of the day of scan 0
    int utm_zone;
};

// The straight track in the grid: the ground point under the aircraft at
// scan s is (easting + s pixel sin(grid heading), northing + s pixel
// cos(grid heading)).
struct GridTrack {
    double easting;       // metres, scan 0
    double northing;      // metres, scan 0
    double grid_heading;  // degrees clockwise from grid north
};

// The track of plan in zone: the start point projected, and the heading in
// the grid taken from the start point and a point 1 km ahead along the true
// heading (so the grid convergence of the zone is accounted for).
GridTrack grid_track(const FlightPlan &plan, const UtmZone &zone);

// Epoch seconds of plan's date at seconds of the day.
double flight_epoch(const FlightPlan &plan, double seconds_of_day);

// The Sun's position in Earth-fixed kilometres at an epoch second: the km
// position of libwaypath's sun_at_epoch, as the readers place it.
void sun_position(double epoch, float sun[3]);

// Zenith and azimuth (degrees) at ground point (lon, lat) toward an
// Earth-fixed position (km).
void look_angles(const float position[3], double lon, double lat, float *zenith, float *azimuth);

// The ground point that the navigation road of the AVIRIS reader finds
// under an aircraft at (lat, lon, altitude metres) for the nadir view
// (0, 0, 1), flying with per-scan rates (lat_rate, lon_rate) degrees.  Uses
// flight_velocity, flight_position, flight_attitude and pixel_geolocate.
void navigation_nadir(double lat, double lon, double altitude, double lat0, double lat_rate,
                      double lon0, double lon_rate, const float sun[3], double *ground_lat,
                      double *ground_lon);

// Decimal hours of an epoch second within its UTC day.
double utc_hours(double epoch);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_FLIGHT_GEOMETRY_H
