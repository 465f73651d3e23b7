/*
 * libwaypath: navigation and sun geometry on WGS84.
 *
 * Earth-fixed axes: origin at the Earth's centre, x toward longitude 0 on
 * the equator, y toward 90 degrees east, z toward the north pole, in
 * kilometres.  Angles are in degrees.  A zenith angle is measured from the
 * ellipsoid normal at the ground point (0 to 180), an azimuth clockwise from
 * true north (0 <= azimuth < 360; 0 for a direction straight up or down).
 * No atmospheric refraction: the angles are geometric.
 */
#ifndef WAYPATH_H
#define WAYPATH_H

#include <stdint.h>

#ifndef RAVEL_EXPORT
#define RAVEL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Prepares the constants of the other services.  The constants are fixed at
 * build time, so the call does nothing and may be repeated; the other
 * services work whether or not it was made. */
RAVEL_EXPORT void init_geo_constants(void);

/* Unit vector from the Earth's centre toward the sun at that UTC instant
 * (year, day of the year 1-366, seconds of the day), and the Earth-sun
 * distance in astronomical units.  The apparent sun (aberration and
 * nutation included) of the NREL Solar Position Algorithm, rotated by the
 * apparent sidereal time at Greenwich; UT1 is taken equal to UTC,
 * TT - UTC = leap seconds + 32.184 s (37 leap seconds held after 2017),
 * polar motion is ignored. */
RAVEL_EXPORT void sun_vector(int32_t *year, int32_t *doy, double *secs, float sun[3],
                             float *distance);

/* Where the readers place the sun: this many kilometres along its unit
 * vector (each component multiplied in float32). */
#define WAYPATH_SUN_DISTANCE_KM 1.496e8f

/* The sun at one instant. */
typedef struct {
    float unit[3];  /* unit vector from the Earth's centre toward the sun */
    float km[3];    /* unit[k] * WAYPATH_SUN_DISTANCE_KM in float32, km */
    float distance; /* Earth-sun distance, astronomical units */
} SunAtEpoch;

/* sun_vector at an instant in epoch seconds (float64 seconds since
 * 1970-01-01 00:00 UTC, every day 86400 s): the year, day of the year and
 * seconds of the day are libepochal's epoch_to_year_doy of the instant. */
RAVEL_EXPORT void sun_at_epoch(double epoch_seconds, SunAtEpoch *sun);

/* Zenith and azimuth, seen from the ground point (geodetic lon, lat,
 * height 0), of the direction toward the Earth-fixed position pos (km).
 * With the sun placed at 1.496e8 km along its unit vector this is the
 * topocentric sun, parallax included. */
RAVEL_EXPORT void zenith_azimuth(float pos[3], float *zenith, float *azimuth, float lon, float lat);

/* The ground point of a pixel, formed once for the directions seen from it:
 * the sines and cosines of its geodetic latitude and longitude (degrees
 * converted to radians) and its Earth-fixed position (km) at height 0. */
typedef struct {
    double sin_lat, cos_lat, sin_lon, cos_lon;
    double x, y, z;
} GroundFrame;

/* Fills frame for the ground point (geodetic lon, lat, height 0). */
RAVEL_EXPORT void ground_frame(float lon, float lat, GroundFrame *frame);

/* Zenith and azimuth, seen from the frame's ground point, of the direction
 * toward pos (km): with the frame of (lon, lat) the same values, bit for
 * bit, as zenith_azimuth(pos, zenith, azimuth, lon, lat), so several
 * directions from one ground point share the frame's work. */
RAVEL_EXPORT void frame_zenith_azimuth(const GroundFrame *frame, float pos[3], float *zenith,
                                       float *azimuth);

/* Angular distance in degrees between (lat, lon) and (lat_ref, lon_ref) on
 * the sphere (atan2 form built on half-angle sines: accurate for points
 * metres apart and up to the antipode). */
RAVEL_EXPORT double great_circle_angle(double lat, double lon, double lat_ref, double lon_ref);

/* degrees * pi / 180. */
RAVEL_EXPORT double degrees_to_radians(double degrees);

/* Flight velocity from the latitude fit (intercept c0_lat, slope c1_lat
 * per scan line) and the longitude fit: velocity = (latitude change per
 * scan line, longitude change per scan line, 0), degrees.  The intercepts
 * are not used. */
RAVEL_EXPORT void flight_velocity(float c0_lat, float c1_lat, float c0_lon, float c1_lon,
                                  float velocity[3]);

/* Earth-fixed position (km) of the aircraft at geodetic latitude and
 * longitude (degrees) and altitude (metres above the ellipsoid). */
RAVEL_EXPORT void flight_position(float lat, float lon, float altitude, float position[3]);

/* Sensor axes as three Earth-fixed unit vectors in rows[0..2], and the work
 * block.
 *
 * Track axes at the aircraft: x along the track (the horizontal direction in
 * which the velocity's rates move the aircraft: latitude rate times the
 * meridional radius M + h toward north plus longitude rate times
 * (N + h) cos(lat) toward east, normalised; north when the rates are both
 * zero), z toward nadir (minus the ellipsoid normal), y = z x x (to the right
 * of the track).
 *
 * attitude = (roll, pitch, yaw), degrees, applied in that order about the
 * fixed track axes: the sensor axes are the columns of
 * Rz(yaw) Ry(pitch) Rx(roll) in track coordinates, each rotation
 * right-handed.  Positive roll lowers the right side (the nadir view turns
 * to the left), positive pitch raises the nose (the nadir view turns
 * forward), positive yaw turns the nose to the right.
 *
 * Work block (float):
 *   block[0]  aircraft geodetic latitude, degrees
 *   block[1]  aircraft geodetic longitude, degrees (-180 to 180)
 *   block[2]  aircraft height above the ellipsoid, km
 *   block[3]  track heading (azimuth of the x axis), degrees clockwise
 *             from true north, 0 <= heading < 360
 *   block[4..9] zero (unused)
 * pixel_geolocate needs nothing from the block beyond what the position and
 * the rows give; the block records the aircraft's place and heading. */
RAVEL_EXPORT void flight_attitude(float position[3], float velocity[3], float attitude[3],
                                  float **rows, float block[10]);

/* Ground point of a view vector (sensor axes) from the aircraft, and the
 * solar and sensor zenith and azimuth there.  The view becomes the
 * Earth-fixed direction d = view[0] rows[0] + view[1] rows[1] +
 * view[2] rows[2]; the ray from the aircraft meets the ellipsoid at its
 * nearer root (from an aircraft on or below the surface: the crossing of
 * the line nearest to it).  Longitude -180 to 180, geodetic latitude; the
 * solar angles are toward the sun position (km), the sensor angles toward
 * the aircraft.  A view that misses the Earth gives lon = lat = -999 and
 * the four angles -9999. */
RAVEL_EXPORT void pixel_geolocate(float sun[3], float position[3], float view[3], float block[10],
                                  float **rows, float *lon, float *lat, float *solz, float *sola,
                                  float *senz, float *sena);

#ifdef __cplusplus
}
#endif

#endif /* WAYPATH_H */
