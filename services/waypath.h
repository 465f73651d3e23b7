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

/* Prepares the constants of the other services; may be called again. */
RAVEL_EXPORT void init_geo_constants(void);

/* Unit vector from the Earth's centre toward the sun at that UTC instant
 * (year, day of the year 1-366, seconds of the day), and the Earth-sun
 * distance in astronomical units. */
RAVEL_EXPORT void sun_vector(int32_t *year, int32_t *doy, double *secs, float sun[3],
                             float *distance);

/* Zenith and azimuth, seen from the ground point (geodetic lon, lat,
 * height 0), of the direction toward the Earth-fixed position pos (km). */
RAVEL_EXPORT void zenith_azimuth(float pos[3], float *zenith, float *azimuth, float lon,
                                 float lat);

/* Angular distance in degrees between (lat, lon) and (lat_ref, lon_ref). */
RAVEL_EXPORT double great_circle_angle(double lat, double lon, double lat_ref,
                                       double lon_ref);

/* degrees * pi / 180. */
RAVEL_EXPORT double degrees_to_radians(double degrees);

/* Flight velocity from the latitude fit (intercept c0_lat, slope c1_lat
 * per scan line) and the longitude fit. */
RAVEL_EXPORT void flight_velocity(float c0_lat, float c1_lat, float c0_lon, float c1_lon,
                                  float velocity[3]);

/* Earth-fixed position (km) of the aircraft at geodetic latitude and
 * longitude (degrees) and altitude (metres above the ellipsoid). */
RAVEL_EXPORT void flight_position(float lat, float lon, float altitude, float position[3]);

/* Sensor axes as three Earth-fixed unit vectors in rows[0..2], and the work
 * block that pixel_geolocate reads. */
RAVEL_EXPORT void flight_attitude(float position[3], float velocity[3], float attitude[3],
                                  float **rows, float block[10]);

/* Ground point of a view vector (sensor axes) from the aircraft, and the
 * solar and sensor zenith and azimuth there.  A view that misses the Earth
 * gives lon = lat = -999 and the four angles -9999. */
RAVEL_EXPORT void pixel_geolocate(float sun[3], float position[3], float view[3],
                                  float block[10], float **rows, float *lon, float *lat,
                                  float *solz, float *sola, float *senz, float *sena);

#ifdef __cplusplus
}
#endif

#endif /* WAYPATH_H */
