// Geometry of a synthetic flight line.
#include "flight_geometry.h"

#include <cmath>
#include <cstdio>

#include "epochal.h"
#include "geometry_constants.h"
#include "waypath.h"

namespace ravel_cli {

// Supplies the geometry of a synthetic flight line, with PROJ and libwaypath behind calls in
// degrees and metres. A UtmZone owns one PROJ transformation for its lifetime, and grid_track uses
// it to turn a true heading into a grid heading. The other functions convert times, or narrow
// doubles to the floats that the library calls take. The constructor leaves pj_ null when PROJ
// fails, so ok() has to be checked before to_grid or to_lonlat is used.
UtmZone::UtmZone(int zone) : zone_(zone) {
    char utm[128];
    std::snprintf(utm, sizeof utm, "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84 +units=m +no_defs",
                  zone);
    PJ *raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, "+proj=longlat +ellps=WGS84 +datum=WGS84", utm,
                                     nullptr);
    if (raw == nullptr) return;
    // The normalised object takes longitude before latitude whatever axis order the definitions
    // carry. It is a new object, so raw is destroyed either way; if this step fails, pj_ is null
    // and ok() is false.
    pj_ = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
    proj_destroy(raw);
}

UtmZone::~UtmZone() {
    if (pj_ != nullptr) proj_destroy(pj_);
}

void UtmZone::to_grid(double lon, double lat, double *easting, double *northing) const {
    // HUGE_VAL in the fourth coordinate tells PROJ that no time is given.
    const PJ_COORD out = proj_trans(pj_, PJ_FWD, proj_coord(lon, lat, 0.0, HUGE_VAL));
    *easting = out.xy.x;
    *northing = out.xy.y;
}

void UtmZone::to_lonlat(double easting, double northing, double *lon, double *lat) const {
    const PJ_COORD out = proj_trans(pj_, PJ_INV, proj_coord(easting, northing, 0.0, HUGE_VAL));
    *lon = out.lp.lam;
    *lat = out.lp.phi;
}

// The point 1 km ahead: on the ellipsoid a small step d along heading h
// moves latitude by d cos h / M and longitude by d sin h / (N cos lat), with
// the meridian radius M = a (1 - e^2) / w^3 and the normal radius N = a / w,
// w = sqrt(1 - e^2 sin^2 lat).  Over 1 km this is exact to millimetres.
GridTrack grid_track(const FlightPlan &plan, const UtmZone &zone) {
    constexpr double kStep = 1000.0;  // metres
    const double phi = plan.start_lat * kDegree;
    const double w = std::sqrt(1.0 - kEccentricity2 * std::sin(phi) * std::sin(phi));
    const double meridian = kEquatorRadius * (1.0 - kEccentricity2) / (w * w * w);
    const double normal = kEquatorRadius / w;
    const double h = plan.heading * kDegree;
    const double ahead_lat = plan.start_lat + kStep * std::cos(h) / meridian / kDegree;
    const double ahead_lon =
        plan.start_lon + kStep * std::sin(h) / (normal * std::cos(phi)) / kDegree;

    GridTrack track{};
    zone.to_grid(plan.start_lon, plan.start_lat, &track.easting, &track.northing);
    double e1 = 0.0;
    double n1 = 0.0;
    zone.to_grid(ahead_lon, ahead_lat, &e1, &n1);
    // Easting goes first into atan2, which makes the angle run clockwise from grid north: a step
    // due east gives 90, one due west gives -90, which the next line turns into 270.
    track.grid_heading = std::atan2(e1 - track.easting, n1 - track.northing) / kDegree;
    if (track.grid_heading < 0.0) track.grid_heading += 360.0;
    return track;
}

double flight_epoch(const FlightPlan &plan, double seconds_of_day) {
    return civil_to_epoch(static_cast<int16_t>(plan.year), static_cast<int16_t>(plan.month),
                          static_cast<int16_t>(plan.day), seconds_of_day);
}

void sun_position(double epoch, float sun[3]) {
    SunAtEpoch at{};
    sun_at_epoch(epoch, &at);
    for (int i = 0; i < 3; ++i) sun[i] = at.km[i];
}

void look_angles(const float position[3], double lon, double lat, float *zenith, float *azimuth) {
    float pos[3] = {position[0], position[1], position[2]};
    zenith_azimuth(pos, zenith, azimuth, static_cast<float>(lon), static_cast<float>(lat));
}

void navigation_nadir(double lat, double lon, double altitude, double lat0, double lat_rate,
                      double lon0, double lon_rate, const float sun[3], double *ground_lat,
                      double *ground_lon) {
    float velocity[3];
    flight_velocity(static_cast<float>(lat0), static_cast<float>(lat_rate),
                    static_cast<float>(lon0), static_cast<float>(lon_rate), velocity);
    float position[3];
    flight_position(static_cast<float>(lat), static_cast<float>(lon), static_cast<float>(altitude),
                    position);
    float zeros[3] = {0.0f, 0.0f, 0.0f};
    float row0[3];
    float row1[3];
    float row2[3];
    float *rows[3] = {row0, row1, row2};
    // block and the three rows start uninitialised, so flight_attitude has to run before
    // pixel_geolocate reads them; it in turn needs the velocity and position computed above.
    float block[10];
    flight_attitude(position, velocity, zeros, rows, block);
    float sun_km[3] = {sun[0], sun[1], sun[2]};
    float view[3] = {0.0f, 0.0f, 1.0f};
    float glon = 0.0f;
    float glat = 0.0f;
    float solz = 0.0f;
    float sola = 0.0f;
    float senz = 0.0f;
    float sena = 0.0f;
    // Longitude comes before latitude here, the reverse of this function's own results. The solar
    // and sensor angles are required outputs that are then dropped.
    pixel_geolocate(sun_km, position, view, block, rows, &glon, &glat, &solz, &sola, &senz, &sena);
    *ground_lat = glat;
    *ground_lon = glon;
}

double utc_hours(double epoch) {
    int16_t year = 0;
    int16_t doy = 0;
    double secs = 0.0;
    epoch_to_year_doy(epoch, &year, &doy, &secs);
    // 45000 seconds into the day give 12.5.
    return secs / 3600.0;
}

}  // namespace ravel_cli
