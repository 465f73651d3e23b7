// Tests of the navigation and sun services: the sun's position against
// published solar positions, local zenith and azimuth, great-circle angles,
// aircraft position and axes, and the geolocation of views from the
// aircraft against an independent ray-ellipsoid intersection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "epochal.h"
#include "waypath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// WGS84, kilometres, written out independently of the service.
constexpr double kA = 6378.137;
constexpr double kInvFlattening = 298.257223563;
constexpr double kB = kA * (1.0 - 1.0 / kInvFlattening);
constexpr double kE2 = (kA * kA - kB * kB) / (kA * kA);

constexpr float kSunDistanceKm = 149600000.0f;

struct V3 {
    double x, y, z;
};

V3 operator+(const V3 &a, const V3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3 &a, const V3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, const V3 &a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(const V3 &a, const V3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3 &a, const V3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a) { return (1.0 / norm(a)) * a; }
V3 from_float(const float *v) { return {v[0], v[1], v[2]}; }
// Angle between two directions, degrees (atan2 form, good for tiny angles).
double angle_between(const V3 &a, const V3 &b) {
    return std::atan2(norm(cross(a, b)), dot(a, b)) / kDeg;
}

// Geodetic (degrees, km) to Earth-fixed (km).
V3 ecef(double lat, double lon, double h) {
    const double phi = lat * kDeg;
    const double lam = lon * kDeg;
    const double n = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
    return {(n + h) * std::cos(phi) * std::cos(lam), (n + h) * std::cos(phi) * std::sin(lam),
            (n * (1.0 - kE2) + h) * std::sin(phi)};
}

// Earth-fixed to geodetic by fixed-point iteration on the latitude.
struct LatLonH {
    double lat, lon, h;
};
LatLonH geodetic(const V3 &p) {
    const double rho = std::hypot(p.x, p.y);
    double phi = std::atan2(p.z, rho * (1.0 - kE2));
    double n = kA;
    for (int i = 0; i < 20; ++i) {
        n = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
        phi = std::atan2(p.z + kE2 * n * std::sin(phi), rho);
    }
    const double h =
        std::fabs(phi) < 1.0 ? rho / std::cos(phi) - n : p.z / std::sin(phi) - n * (1.0 - kE2);
    return {phi / kDeg, std::atan2(p.y, p.x) / kDeg, h};
}

V3 up_at(double lat, double lon) {
    return {std::cos(lat * kDeg) * std::cos(lon * kDeg),
            std::cos(lat * kDeg) * std::sin(lon * kDeg), std::sin(lat * kDeg)};
}
V3 east_at(double lon) { return {-std::sin(lon * kDeg), std::cos(lon * kDeg), 0.0}; }
V3 north_at(double lat, double lon) { return cross(up_at(lat, lon), east_at(lon)); }

// Signed difference of two azimuths, degrees, in [-180, 180).
double azimuth_difference(double a, double b) {
    return std::fmod(std::fmod(a - b + 180.0, 360.0) + 360.0, 360.0) - 180.0;
}

// Day of the year of a Gregorian date.
int32_t day_of_year(int year, int month, int day) {
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

// Greenwich mean sidereal time (IAU 1982 expression), degrees, at a Julian
// day of UT.
double mean_sidereal_degrees(double jd_ut) {
    const double t = (jd_ut - 2451545.0) / 36525.0;
    const double theta = 280.46061837 + 360.98564736629 * (jd_ut - 2451545.0) +
                         0.000387933 * t * t - t * t * t / 38710000.0;
    return std::fmod(std::fmod(theta, 360.0) + 360.0, 360.0);
}

// Equation of the equinoxes from the two-term nutation (good to about
// 0.5 arcseconds), degrees.
double equation_of_equinoxes_degrees(double jd) {
    const double t = (jd - 2451545.0) / 36525.0;
    const double omega = (125.04452 - 1934.136261 * t) * kDeg;
    const double sun = (280.4665 + 36000.7698 * t) * kDeg;
    const double moon = (218.3165 + 481267.8813 * t) * kDeg;
    const double dpsi_arcsec = -17.20 * std::sin(omega) - 1.32 * std::sin(2.0 * sun) -
                               0.23 * std::sin(2.0 * moon) + 0.21 * std::sin(2.0 * omega);
    const double eps = 23.4393 * kDeg;
    return dpsi_arcsec * std::cos(eps) / 3600.0;
}

// Calls the sun service for a calendar instant (UTC).
V3 sun_at(int year, int month, int day, double secs, float *distance = nullptr) {
    int32_t y = year;
    int32_t d = day_of_year(year, month, day);
    float v[3] = {0.0f, 0.0f, 0.0f};
    float r = 0.0f;
    sun_vector(&y, &d, &secs, v, &r);
    if (distance != nullptr) {
        *distance = r;
    }
    return from_float(v);
}

// The sun in kilometres, scaled in float the way the readers do it.
void sun_position_km(const V3 &unit_vector, float out[3]) {
    out[0] = static_cast<float>(unit_vector.x) * kSunDistanceKm;
    out[1] = static_cast<float>(unit_vector.y) * kSunDistanceKm;
    out[2] = static_cast<float>(unit_vector.z) * kSunDistanceKm;
}

// ---------------------------------------------------------------------------
// Sun
// ---------------------------------------------------------------------------

TEST(SunReference, GreenwichSiderealTimeOfMeeusExample12a) {
    // 1987 April 10, 0h UT: 13h10m46.3668s.  Checks the reference sidereal
    // time used by the right-ascension cases below.
    const double expected = (13.0 + 10.0 / 60.0 + 46.3668 / 3600.0) * 15.0;
    EXPECT_NEAR(mean_sidereal_degrees(2446895.5), expected, 1e-7);
}

// Published apparent right ascension and declination of the sun; the
// service's Earth-fixed vector is compared with them turned by the
// sidereal time of the test's own reference.
struct ApparentPlace {
    const char *name;
    int year, month, day;
    double utc_secs;     // seconds of the UTC day
    double jd_ut;        // the same instant as a Julian day of UT
    double ra_deg;       // apparent right ascension
    double dec_deg;      // apparent declination
    double distance_au;  // Earth-sun distance
};

const ApparentPlace kApparentPlaces[] = {
    // Meeus, Astronomical Algorithms, Example 25.b: 1992 October 13.0 TD,
    // which is 59.184 s earlier in UTC.  RA 13h13m30.749s,
    // dec -7d47'01.74", R 0.99760775 AU.
    {"Meeus 25.b", 1992, 10, 12, 86400.0 - 59.184, 2448908.5 - 59.184 / 86400.0,
     (13.0 + 13.0 / 60.0 + 30.749 / 3600.0) * 15.0, -(7.0 + 47.0 / 60.0 + 1.74 / 3600.0),
     0.99760775},
    // NREL SPA paper example: 2003 October 17, 19:30:30 UTC.  Geocentric
    // RA 202.22741, dec -9.31434, R 0.9965422974 AU.
    {"NREL SPA example", 2003, 10, 17, 70230.0, 2452930.312847222, 202.22741, -9.31434,
     0.9965422974},
};

// The Earth-fixed direction of a published place: its right ascension
// turned by the test's own sidereal time, and its declination.
V3 published_direction(const ApparentPlace &c) {
    const double sidereal = mean_sidereal_degrees(c.jd_ut) + equation_of_equinoxes_degrees(c.jd_ut);
    const double hour_lon = (c.ra_deg - sidereal) * kDeg;
    return V3{std::cos(c.dec_deg * kDeg) * std::cos(hour_lon),
              std::cos(c.dec_deg * kDeg) * std::sin(hour_lon), std::sin(c.dec_deg * kDeg)};
}

// A unit sun vector and distance from the service against a published place.
void expect_published_place(const ApparentPlace &c, const V3 &sun, float distance) {
    EXPECT_LT(angle_between(sun, published_direction(c)), 0.001);
    EXPECT_NEAR(std::asin(sun.z) / kDeg, c.dec_deg, 0.0003);
    EXPECT_NEAR(norm(sun), 1.0, 1e-6);
    EXPECT_NEAR(distance, c.distance_au, 2e-6);
}

TEST(SunVector, MatchesPublishedApparentPlaces) {
    for (const ApparentPlace &c : kApparentPlaces) {
        SCOPED_TRACE(c.name);
        float distance = 0.0f;
        const V3 sun = sun_at(c.year, c.month, c.day, c.utc_secs, &distance);
        expect_published_place(c, sun, distance);
    }
}

TEST(SunVector, TopocentricSunOfTheSpaExample) {
    // 2003 October 17, 12:30:30 local time at -7 h; latitude 39.742476,
    // longitude -105.1786.  Without refraction the topocentric zenith is
    // 50.12793 and the azimuth 194.34024 degrees.
    const V3 sun = sun_at(2003, 10, 17, 70230.0);
    float sun_km[3];
    sun_position_km(sun, sun_km);
    float zenith = 0.0f;
    float azimuth = 0.0f;
    zenith_azimuth(sun_km, &zenith, &azimuth, -105.1786f, 39.742476f);
    EXPECT_NEAR(zenith, 50.12793, 0.003);
    EXPECT_NEAR(azimuth, 194.34024, 0.003);
}

// Equinoxes (UTC, to the minute): the apparent sun crosses the equator, so
// its declination is zero within the minute's rounding (0.00014 degrees)
// and the sun's ecliptic latitude (under 0.0003 degrees).
struct Equinox {
    int year, month, day, hour, minute;
};

const Equinox kEquinoxes[] = {
    {1996, 3, 20, 8, 3},   {2000, 3, 20, 7, 35},  {2001, 3, 20, 13, 31}, {2010, 3, 20, 17, 32},
    {2012, 3, 20, 5, 14},  {2016, 3, 20, 4, 30},  {2019, 3, 20, 21, 58}, {2020, 3, 20, 3, 50},
    {2021, 9, 22, 19, 21}, {2022, 9, 23, 1, 4},   {2023, 3, 20, 21, 24}, {2023, 9, 23, 6, 50},
    {2024, 3, 20, 3, 6},   {2024, 9, 22, 12, 44},
};

TEST(SunVector, DeclinationIsZeroAtTheEquinoxes) {
    for (const Equinox &e : kEquinoxes) {
        SCOPED_TRACE(std::to_string(e.year) + "-" + std::to_string(e.month));
        const V3 sun = sun_at(e.year, e.month, e.day, e.hour * 3600.0 + e.minute * 60.0);
        EXPECT_NEAR(std::asin(sun.z) / kDeg, 0.0, 0.0006);
    }
}

TEST(SunVector, SunIsOverheadAtTheSubsolarPoint) {
    // The ground point whose ellipsoid normal points at the sun sees it at
    // the zenith, up to the parallax there (well under 0.001 degrees).
    const V3 instants[] = {{2003, 290, 70230.0}, {2015, 172, 43200.0}, {2090, 355, 3600.0}};
    for (const V3 &when : instants) {
        int32_t y = static_cast<int32_t>(when.x);
        int32_t d = static_cast<int32_t>(when.y);
        double secs = when.z;
        float v[3];
        float r = 0.0f;
        sun_vector(&y, &d, &secs, v, &r);
        const V3 sun = from_float(v);
        const float lat = static_cast<float>(std::atan2(sun.z, std::hypot(sun.x, sun.y)) / kDeg);
        const float lon = static_cast<float>(std::atan2(sun.y, sun.x) / kDeg);
        float sun_km[3];
        sun_position_km(sun, sun_km);
        float zenith = -1.0f;
        float azimuth = -1.0f;
        zenith_azimuth(sun_km, &zenith, &azimuth, lon, lat);
        EXPECT_LT(zenith, 0.001) << y << " " << d;
        // From the opposite point the sun is straight below.
        zenith_azimuth(sun_km, &zenith, &azimuth, lon > 0.0f ? lon - 180.0f : lon + 180.0f, -lat);
        EXPECT_GT(zenith, 179.99) << y << " " << d;
    }
}

// ---------------------------------------------------------------------------
// Zenith and azimuth
// ---------------------------------------------------------------------------

struct LocalDirection {
    const char *name;
    double north, east, up;  // direction in the ground point's local frame
    double zenith, azimuth;
};

const LocalDirection kLocalDirections[] = {
    {"north", 1.0, 0.0, 0.0, 90.0, 0.0},
    {"east", 0.0, 1.0, 0.0, 90.0, 90.0},
    {"south", -1.0, 0.0, 0.0, 90.0, 180.0},
    {"west", 0.0, -1.0, 0.0, 90.0, 270.0},
    {"north-east, 30 degrees up", 0.5 * std::cos(30.0 * kDeg) * std::sqrt(2.0),
     0.5 * std::cos(30.0 * kDeg) * std::sqrt(2.0), std::sin(30.0 * kDeg), 60.0, 45.0},
    {"south-west, 10 degrees down", -0.5 * std::cos(10.0 * kDeg) * std::sqrt(2.0),
     -0.5 * std::cos(10.0 * kDeg) * std::sqrt(2.0), -std::sin(10.0 * kDeg), 100.0, 225.0},
};

// The sun at an epoch second is sun_vector at the year, day of the year
// and seconds of the day that epoch_to_year_doy gives, with the unit vector
// scaled to kilometres in float32: to the bit, on instants around midnights,
// leap days, before 1970 and past the leap-second table, and for an instant
// that is not a number.
TEST(SunAtEpoch, GivesTheCalendarSplitSunToTheBit) {
    const double kEpochs[] = {
        0.0,                          // 1970-01-01 00:00
        -1.0,                         // 1969-12-31 23:59:59
        -86400.0 * 365.0 + 43200.25,  // 1969-01-01 12:00:00.25
        951825600.0,                  // 2000-02-29 12:00
        951868799.999,                // 2000-02-29 23:59:59.999
        1066419030.0,                 // 2003-10-17 19:30:30
        1433116800.0 + 53000.5,       // 2015-06-01, an AVIRIS day
        1483228799.5,                 // 2016-12-31 23:59:59.5, before a leap second
        4107542400.0 + 3600.0,        // 2100-03-01 01:00
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (const double epoch : kEpochs) {
        SCOPED_TRACE("epoch " + std::to_string(epoch));
        int16_t year16 = 0;
        int16_t doy16 = 0;
        double secs = 0.0;
        epoch_to_year_doy(epoch, &year16, &doy16, &secs);
        int32_t year = year16;
        int32_t doy = doy16;
        float unit[3] = {0.0f, 0.0f, 0.0f};
        float distance = 0.0f;
        sun_vector(&year, &doy, &secs, unit, &distance);
        float km[3];
        for (int k = 0; k < 3; ++k) km[k] = unit[k] * kSunDistanceKm;

        SunAtEpoch sun{};
        sun_at_epoch(epoch, &sun);
        EXPECT_EQ(std::memcmp(sun.unit, unit, sizeof unit), 0);
        EXPECT_EQ(std::memcmp(sun.km, km, sizeof km), 0);
        EXPECT_EQ(std::memcmp(&sun.distance, &distance, sizeof distance), 0);
        if (std::isfinite(epoch)) {
            EXPECT_NEAR(norm(from_float(sun.unit)), 1.0, 1e-6);
            EXPECT_GT(sun.distance, 0.98f);
            EXPECT_LT(sun.distance, 1.02f);
        }
    }
}

// The published apparent places again, asked for by epoch second.
TEST(SunAtEpoch, MatchesPublishedApparentPlaces) {
    for (const ApparentPlace &c : kApparentPlaces) {
        SCOPED_TRACE(c.name);
        SunAtEpoch at{};
        sun_at_epoch(civil_to_epoch(static_cast<int16_t>(c.year), static_cast<int16_t>(c.month),
                                    static_cast<int16_t>(c.day), c.utc_secs),
                     &at);
        expect_published_place(c, from_float(at.unit), at.distance);
        EXPECT_LT(angle_between(from_float(at.km), published_direction(c)), 0.001);
        EXPECT_NEAR(norm(from_float(at.km)), 1.496e8, 1.496e8 * 1e-6);
    }
}

TEST(ZenithAzimuth, CardinalDirectionsAtSeveralPlaces) {
    const double places[][2] = {{34.2, -118.17}, {-45.0, 170.0}, {70.0, 20.0}, {0.0, 0.0}};
    for (const auto &place : places) {
        const double lat = place[0];
        const double lon = place[1];
        const V3 ground = ecef(lat, lon, 0.0);
        for (const LocalDirection &c : kLocalDirections) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(lat));
            const V3 dir =
                c.north * north_at(lat, lon) + c.east * east_at(lon) + c.up * up_at(lat, lon);
            const V3 target = ground + 200.0 * dir;
            float pos[3] = {static_cast<float>(target.x), static_cast<float>(target.y),
                            static_cast<float>(target.z)};
            float zenith = 0.0f;
            float azimuth = 0.0f;
            zenith_azimuth(pos, &zenith, &azimuth, static_cast<float>(lon),
                           static_cast<float>(lat));
            EXPECT_NEAR(zenith, c.zenith, 1e-3);
            EXPECT_NEAR(azimuth_difference(azimuth, c.azimuth), 0.0, 1e-3);
            EXPECT_GE(azimuth, 0.0f);
            EXPECT_LT(azimuth, 360.0f);
        }
    }
}

TEST(ZenithAzimuth, StraightUpAndDownHaveAzimuthZero) {
    float above[3] = {6478.137f, 0.0f, 0.0f};
    float below[3] = {6000.0f, 0.0f, 0.0f};
    float zenith = -1.0f;
    float azimuth = -1.0f;
    zenith_azimuth(above, &zenith, &azimuth, 0.0f, 0.0f);
    EXPECT_NEAR(zenith, 0.0, 1e-4);
    EXPECT_EQ(azimuth, 0.0f);
    zenith_azimuth(below, &zenith, &azimuth, 0.0f, 0.0f);
    EXPECT_NEAR(zenith, 180.0, 1e-4);
    EXPECT_EQ(azimuth, 0.0f);
}

TEST(ZenithAzimuth, AzimuthJustWestOfNorthStaysBelow360) {
    // Azimuth -6e-7 degrees: 359.9999994 rounds to 360.0f, reported as 0.
    float pos[3] = {6378.137f, -1.0e-6f, 100.0f};
    float zenith = 0.0f;
    float azimuth = -1.0f;
    zenith_azimuth(pos, &zenith, &azimuth, 0.0f, 0.0f);
    EXPECT_LT(azimuth, 360.0f);
    EXPECT_EQ(azimuth, 0.0f);
}

// One ground frame serves several directions: each gives the bits of its own
// zenith_azimuth call, and the frame holds the ground point's angles and
// position.
TEST(ZenithAzimuth, SharedGroundFrameGivesTheSingleCallsBits) {
    const float places[][2] = {{36.8f, -121.79f}, {-45.0f, 170.0f}, {89.9f, -10.0f}, {0.0f, 0.0f}};
    float sun[3] = {-0.3f * kSunDistanceKm, -0.9f * kSunDistanceKm, 0.2f * kSunDistanceKm};
    for (const auto &place : places) {
        const float lat = place[0];
        const float lon = place[1];
        SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon));
        GroundFrame frame{};
        ground_frame(lon, lat, &frame);
        EXPECT_EQ(frame.sin_lat, std::sin(static_cast<double>(lat) * kDeg));
        EXPECT_EQ(frame.cos_lon, std::cos(static_cast<double>(lon) * kDeg));
        const V3 ground = ecef(lat, lon, 0.0);
        EXPECT_NEAR(norm(V3{frame.x, frame.y, frame.z} - ground), 0.0, 1e-9);

        // The aircraft 6 km above a point a little east of the pixel.
        const V3 above = ecef(lat, lon + 0.01f, 6.0);
        float sensor[3] = {static_cast<float>(above.x), static_cast<float>(above.y),
                           static_cast<float>(above.z)};
        for (float *target : {sensor, sun}) {
            float zenith = 0.0f;
            float azimuth = 0.0f;
            float frame_zenith = 1.0f;
            float frame_azimuth = 1.0f;
            zenith_azimuth(target, &zenith, &azimuth, lon, lat);
            frame_zenith_azimuth(&frame, target, &frame_zenith, &frame_azimuth);
            EXPECT_EQ(frame_zenith, zenith);
            EXPECT_EQ(frame_azimuth, azimuth);
        }
    }
}

// ---------------------------------------------------------------------------
// Great-circle angle and degrees
// ---------------------------------------------------------------------------

struct GreatCircleCase {
    const char *name;
    double lat, lon, lat_ref, lon_ref;
    double expected;
    double tolerance;
};

const GreatCircleCase kGreatCircleCases[] = {
    {"same point", 34.2, -118.17, 34.2, -118.17, 0.0, 0.0},
    {"quarter along the equator", 0.0, 0.0, 0.0, 90.0, 90.0, 1e-12},
    {"equator to pole", 0.0, 45.0, 90.0, 0.0, 90.0, 1e-12},
    {"antipodes", 10.0, 20.0, -10.0, -160.0, 180.0, 1e-9},
    {"near antipodes", 10.0, 20.0, -10.0, -159.99, 180.0 - 0.01 * std::cos(10.0 * kDeg), 1e-6},
    // About 1.1 m of latitude: an acos of a dot product is off by percents.
    {"1e-5 degrees of latitude", 40.0, -105.0, 40.00001, -105.0, 1e-5, 1e-14},
    // 2e-5 degrees of longitude at 60 degrees: half of it on the sphere.
    {"2e-5 degrees of longitude at 60N", 60.0, 10.0, 60.0, 10.00002, 1e-5, 1e-13},
    // Meeus Example 17.a: Arcturus and Spica are 32.7930 degrees apart.
    {"Arcturus to Spica", 19.1825, 213.9154, -11.1614, 201.2983, 32.7930, 1e-4},
};

TEST(GreatCircleAngle, KnownDistances) {
    for (const GreatCircleCase &c : kGreatCircleCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(great_circle_angle(c.lat, c.lon, c.lat_ref, c.lon_ref), c.expected,
                    c.tolerance);
        EXPECT_NEAR(great_circle_angle(c.lat_ref, c.lon_ref, c.lat, c.lon), c.expected,
                    c.tolerance);
    }
}

TEST(DegreesToRadians, ScalesByPiOver180) {
    EXPECT_DOUBLE_EQ(degrees_to_radians(180.0), kPi);
    EXPECT_DOUBLE_EQ(degrees_to_radians(-90.0), -kPi / 2.0);
    EXPECT_EQ(degrees_to_radians(0.0), 0.0);
}

TEST(InitGeoConstants, RepeatedCallsChangeNothing) {
    const V3 before = sun_at(2003, 10, 17, 70230.0);
    init_geo_constants();
    init_geo_constants();
    const V3 after = sun_at(2003, 10, 17, 70230.0);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    EXPECT_EQ(before.z, after.z);
}

// ---------------------------------------------------------------------------
// Aircraft position, velocity and axes
// ---------------------------------------------------------------------------

TEST(FlightPosition, AxesAndHeights) {
    float p[3];
    flight_position(0.0f, 0.0f, 0.0f, p);
    EXPECT_FLOAT_EQ(p[0], 6378.137f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    flight_position(90.0f, 0.0f, 0.0f, p);
    EXPECT_FLOAT_EQ(p[2], 6356.752314245f);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 0.0, 1e-9);
    flight_position(0.0f, 90.0f, 10000.0f, p);
    EXPECT_FLOAT_EQ(p[1], 6388.137f);
    EXPECT_NEAR(p[0], 0.0, 1e-9);
    // Off the axes: the round trip through an iterated inverse.
    flight_position(-33.9f, 151.2f, 4000.0f, p);
    const LatLonH back = geodetic(from_float(p));
    EXPECT_NEAR(back.lat, -33.9, 1e-5);
    EXPECT_NEAR(back.lon, 151.2, 1e-5);
    EXPECT_NEAR(back.h, 4.0, 1e-3);
}

TEST(FlightVelocity, RatesOfTheFittedTrack) {
    float v[3] = {-1.0f, -1.0f, -1.0f};
    flight_velocity(34.0f, 1.5e-5f, -118.0f, -2.5e-5f, v);
    EXPECT_EQ(v[0], 1.5e-5f);
    EXPECT_EQ(v[1], -2.5e-5f);
    EXPECT_EQ(v[2], 0.0f);
}

// Fills the axes and block of an aircraft at (lat, lon, alt_m) moving at
// (dlat, dlon) degrees per scan line with the given attitude.
struct Axes {
    float row0[3], row1[3], row2[3];
    float *rows[3];
    float block[10];
    float position[3];
    Axes() : row0{}, row1{}, row2{}, rows{row0, row1, row2}, block{}, position{} {}
    Axes(const Axes &) = delete;
    Axes &operator=(const Axes &) = delete;
    void fill(double lat, double lon, double alt_m, double dlat, double dlon,
              const float attitude_in[3] = nullptr) {
        float velocity[3];
        float attitude[3] = {0.0f, 0.0f, 0.0f};
        if (attitude_in != nullptr) {
            attitude[0] = attitude_in[0];
            attitude[1] = attitude_in[1];
            attitude[2] = attitude_in[2];
        }
        flight_position(static_cast<float>(lat), static_cast<float>(lon), static_cast<float>(alt_m),
                        position);
        flight_velocity(static_cast<float>(lat), static_cast<float>(dlat), static_cast<float>(lon),
                        static_cast<float>(dlon), velocity);
        flight_attitude(position, velocity, attitude, rows, block);
    }
    V3 x() const { return from_float(row0); }
    V3 y() const { return from_float(row1); }
    V3 z() const { return from_float(row2); }
};

struct TrackCase {
    double lat, lon, alt_m, dlat, dlon;
};

const TrackCase kTracks[] = {
    {34.2, -118.17, 20000.0, 1.0e-5, 0.0},    {34.2, -118.17, 20000.0, 0.0, -2.0e-5},
    {60.0, 25.0, 9000.0, 1.0e-5, 2.0e-5},     {-33.9, 151.2, 4000.0, -3.0e-6, 1.0e-6},
    {78.0, -170.0, 12000.0, -2.0e-6, 8.0e-5}, {0.0, 0.0, 20000.0, 1.0e-5, 1.0e-5},
};

TEST(FlightAttitude, AxesAreOrthonormalAlongTheTrackAndNadir) {
    for (const TrackCase &c : kTracks) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
        Axes axes;
        axes.fill(c.lat, c.lon, c.alt_m, c.dlat, c.dlon);
        const V3 x = axes.x();
        const V3 y = axes.y();
        const V3 z = axes.z();
        EXPECT_NEAR(norm(x), 1.0, 1e-6);
        EXPECT_NEAR(norm(y), 1.0, 1e-6);
        EXPECT_NEAR(norm(z), 1.0, 1e-6);
        EXPECT_NEAR(dot(x, y), 0.0, 1e-6);
        EXPECT_NEAR(dot(y, z), 0.0, 1e-6);
        EXPECT_NEAR(dot(z, x), 0.0, 1e-6);
        // Right-handed with y = z x x.
        EXPECT_LT(angle_between(cross(z, x), y), 1e-4);

        // z is minus the ellipsoid normal at the aircraft.
        const LatLonH where = geodetic(from_float(axes.position));
        EXPECT_LT(angle_between(z, -1.0 * up_at(where.lat, where.lon)), 1e-4);

        // x is the direction of motion: the difference of positions a
        // small step apart along the track (independent of radii of
        // curvature), in double.
        const double step = 1e-3;
        const V3 ahead =
            ecef(where.lat + step * c.dlat / 1e-5, where.lon + step * c.dlon / 1e-5, where.h);
        const V3 behind =
            ecef(where.lat - step * c.dlat / 1e-5, where.lon - step * c.dlon / 1e-5, where.h);
        EXPECT_LT(angle_between(x, ahead - behind), 1e-4);

        // The block holds the aircraft's place and heading.
        EXPECT_NEAR(axes.block[0], c.lat, 1e-5);
        EXPECT_NEAR(axes.block[1], c.lon, 1e-5);
        EXPECT_NEAR(axes.block[2], c.alt_m / 1000.0, 1e-3);
        const double heading =
            std::atan2(dot(x, east_at(where.lon)), dot(x, north_at(where.lat, where.lon))) / kDeg;
        EXPECT_NEAR(axes.block[3], heading < 0.0 ? heading + 360.0 : heading, 1e-4);
    }
}

TEST(FlightAttitude, EastwardAtSixtyNorthFollowsTheParallel) {
    // One velocity for a whole line: at every longitude the track axis is
    // the local east, tangent to the parallel; the y axis points south.
    for (double lon = -180.0; lon < 180.0; lon += 22.5) {
        SCOPED_TRACE(lon);
        Axes axes;
        axes.fill(60.0, lon, 10000.0, 0.0, 1.0e-4);
        EXPECT_LT(angle_between(axes.x(), east_at(lon)), 1e-4);
        EXPECT_LT(angle_between(axes.y(), -1.0 * north_at(60.0, lon)), 1e-4);
        EXPECT_NEAR(axes.block[3], 90.0, 1e-4);
    }
}

TEST(FlightAttitude, StillAircraftFacesNorth) {
    Axes axes;
    axes.fill(45.0, 10.0, 5000.0, 0.0, 0.0);
    EXPECT_LT(angle_between(axes.x(), north_at(45.0, 10.0)), 1e-4);
    EXPECT_LT(angle_between(axes.y(), east_at(10.0)), 1e-4);
}

struct AttitudeCase {
    const char *name;
    float attitude[3];  // roll, pitch, yaw, degrees
    // Expected sensor axes as combinations of the level axes (x0, y0, z0).
    double x[3], y[3], z[3];
};

const double kC = std::cos(10.0 * kDeg);
const double kS = std::sin(10.0 * kDeg);

const AttitudeCase kAttitudeCases[] = {
    // Roll about x: y turns toward z (right side down).
    {"roll 10", {10.0f, 0.0f, 0.0f}, {1, 0, 0}, {0, kC, kS}, {0, -kS, kC}},
    // Pitch about y: x turns away from z (nose up), z toward x.
    {"pitch 10", {0.0f, 10.0f, 0.0f}, {kC, 0, -kS}, {0, 1, 0}, {kS, 0, kC}},
    // Yaw about z: x turns toward y (nose right).
    {"yaw 10", {0.0f, 0.0f, 10.0f}, {kC, kS, 0}, {-kS, kC, 0}, {0, 0, 1}},
};

TEST(FlightAttitude, RollPitchAndYawTurnTheAxes) {
    Axes level;
    level.fill(34.2, -118.17, 20000.0, 1.0e-5, 1.0e-5);
    const V3 x0 = level.x();
    const V3 y0 = level.y();
    const V3 z0 = level.z();
    auto combine = [&](const double k[3]) { return k[0] * x0 + k[1] * y0 + k[2] * z0; };
    for (const AttitudeCase &c : kAttitudeCases) {
        SCOPED_TRACE(c.name);
        Axes turned;
        turned.fill(34.2, -118.17, 20000.0, 1.0e-5, 1.0e-5, c.attitude);
        EXPECT_LT(angle_between(turned.x(), combine(c.x)), 1e-4);
        EXPECT_LT(angle_between(turned.y(), combine(c.y)), 1e-4);
        EXPECT_LT(angle_between(turned.z(), combine(c.z)), 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Geolocation of views
// ---------------------------------------------------------------------------

struct Geolocated {
    float lon, lat, solz, sola, senz, sena;
};

Geolocated geolocate(Axes &axes, float view[3], float sun_km[3]) {
    Geolocated g{};
    pixel_geolocate(sun_km, axes.position, view, axes.block, axes.rows, &g.lon, &g.lat, &g.solz,
                    &g.sola, &g.senz, &g.sena);
    return g;
}

// Where the ray from p along d first meets the ellipsoid: bisection on the
// sign of the geodetic height, bracketed by marching along the ray.
bool reference_intersection(const V3 &p, const V3 &d, V3 *ground) {
    auto above = [](const V3 &q) {
        return (q.x * q.x + q.y * q.y) / (kA * kA) + q.z * q.z / (kB * kB) > 1.0;
    };
    const V3 dir = unit(d);
    double lo = 0.0;
    double hi = 0.0;
    bool found = false;
    for (double t = 1.0; t < 20000.0; t += 1.0) {
        if (!above(p + t * dir)) {
            lo = t - 1.0;
            hi = t;
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (above(p + mid * dir) ? lo : hi) = mid;
    }
    *ground = p + lo * dir;
    return true;
}

TEST(PixelGeolocate, NadirViewLandsBelowTheAircraft) {
    const V3 sun = sun_at(2003, 10, 17, 70230.0);
    float sun_km[3];
    sun_position_km(sun, sun_km);
    for (const TrackCase &c : kTracks) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
        Axes axes;
        axes.fill(c.lat, c.lon, c.alt_m, c.dlat, c.dlon);
        float view[3] = {0.0f, 0.0f, 1.0f};
        const Geolocated g = geolocate(axes, view, sun_km);
        const LatLonH aircraft = geodetic(from_float(axes.position));
        EXPECT_NEAR(g.lat, aircraft.lat, 1e-5);
        EXPECT_NEAR(g.lon, aircraft.lon, 1e-5);
        EXPECT_NEAR(g.senz, 0.0, 1e-4);
        // The solar angles are those of the sun at the ground point.
        float solz = 0.0f;
        float sola = 0.0f;
        zenith_azimuth(sun_km, &solz, &sola, g.lon, g.lat);
        EXPECT_NEAR(g.solz, solz, 1e-4);
        EXPECT_NEAR(g.sola, sola, 1e-4);
    }
}

struct TiltCase {
    double lat, lon, dlat, dlon;
    double angle_rad;  // view angle a of (0, -sin a, cos a)
    double side;       // rough sensor azimuth from the track, or -1 to skip
};

const TiltCase kTiltCases[] = {
    // Northward: a positive angle looks left (west), so the aircraft is
    // seen toward the east from the ground point.
    {34.2, -118.17, 1.0e-5, 0.0, 0.2, 90.0},
    {34.2, -118.17, 1.0e-5, 0.0, -0.2, 270.0},
    {34.2, -118.17, 1.0e-5, 0.0, 0.5, 90.0},
    {34.2, -118.17, 1.0e-5, 0.0, 1.0, 90.0},
    // Eastward: a positive angle looks north; the aircraft is to the south.
    {60.0, 25.0, 0.0, 2.0e-5, 0.3, 180.0},
    {-33.9, 151.2, -3.0e-6, 1.0e-6, -0.4, -1.0},
    {78.0, -170.0, -2.0e-6, 8.0e-5, 0.6, -1.0},
    {0.0, 179.99, 1.0e-5, 1.0e-5, 0.02, -1.0},
};

TEST(PixelGeolocate, TiltedViewsMeetTheEllipsoidWhereTheRayDoes) {
    const V3 sun = sun_at(2003, 10, 17, 70230.0);
    float sun_km[3];
    sun_position_km(sun, sun_km);
    for (const TiltCase &c : kTiltCases) {
        SCOPED_TRACE(std::to_string(c.lat) + " a=" + std::to_string(c.angle_rad));
        Axes axes;
        axes.fill(c.lat, c.lon, 20000.0, c.dlat, c.dlon);
        float view[3] = {0.0f, static_cast<float>(-std::sin(c.angle_rad)),
                         static_cast<float>(std::cos(c.angle_rad))};
        const Geolocated g = geolocate(axes, view, sun_km);

        const V3 d = view[0] * axes.x() + view[1] * axes.y() + view[2] * axes.z();
        const V3 p = from_float(axes.position);
        V3 ground{};
        ASSERT_TRUE(reference_intersection(p, d, &ground));
        const LatLonH where = geodetic(ground);
        EXPECT_NEAR(where.h, 0.0, 1e-6);
        EXPECT_NEAR(g.lat, where.lat, 1e-5);
        EXPECT_NEAR(g.lon, where.lon, 1e-5);

        // Sensor zenith: the view angle plus the Earth's curvature between
        // the nadir point and the ground point.
        const double expected_senz = angle_between(p - ground, up_at(where.lat, where.lon));
        EXPECT_NEAR(g.senz, expected_senz, 2e-4);
        const double angle_deg = std::fabs(c.angle_rad) / kDeg;
        EXPECT_GT(g.senz, angle_deg);
        EXPECT_LT(g.senz, angle_deg + 1.0);
        // Sensor azimuth: the aircraft's direction in the ground point's
        // horizontal plane; off the cardinal direction by the convergence
        // of the great circle (a fraction of a degree).
        const V3 back = p - ground;
        const double expected_sena =
            std::atan2(dot(back, east_at(where.lon)), dot(back, north_at(where.lat, where.lon))) /
            kDeg;
        EXPECT_NEAR(azimuth_difference(g.sena, expected_sena), 0.0, 2e-4);
        if (c.side >= 0.0) {
            EXPECT_NEAR(azimuth_difference(g.sena, c.side), 0.0, 0.5);
        }
        float solz = 0.0f;
        float sola = 0.0f;
        zenith_azimuth(sun_km, &solz, &sola, g.lon, g.lat);
        EXPECT_NEAR(g.solz, solz, 1e-4);
        EXPECT_NEAR(g.sola, sola, 1e-4);
    }
}

TEST(PixelGeolocate, ViewsThatMissTheEarthGiveFillValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float views[][3] = {
        {0.0f, 0.0f, -1.0f},                        // straight up
        {1.0f, 0.0f, 0.0f},                         // level forward: passes above the horizon
        {0.0f, -std::sin(1.55f), std::cos(1.55f)},  // 88.8 degrees: beyond the horizon
        {0.0f, 0.0f, 0.0f},                         // no direction
        {nan, 0.0f, 1.0f},
    };
    float sun_km[3] = {kSunDistanceKm, 0.0f, 0.0f};
    for (const auto &v : views) {
        Axes axes;
        axes.fill(34.2, -118.17, 20000.0, 1.0e-5, 0.0);
        float view[3] = {v[0], v[1], v[2]};
        const Geolocated g = geolocate(axes, view, sun_km);
        EXPECT_EQ(g.lon, -999.0f);
        EXPECT_EQ(g.lat, -999.0f);
        EXPECT_EQ(g.solz, -9999.0f);
        EXPECT_EQ(g.sola, -9999.0f);
        EXPECT_EQ(g.senz, -9999.0f);
        EXPECT_EQ(g.sena, -9999.0f);
    }
}

TEST(PixelGeolocate, AircraftBelowTheEllipsoidSeesTheSurfaceAbove) {
    // 50 m under the ellipsoid, looking down: the nearest crossing of the
    // line of sight is straight above, so the aircraft is seen at zenith
    // 180 from there.
    Axes axes;
    axes.fill(36.5, -116.9, -50.0, 1.0e-5, 0.0);
    float view[3] = {0.0f, 0.0f, 1.0f};
    float sun_km[3] = {kSunDistanceKm, 0.0f, 0.0f};
    const Geolocated g = geolocate(axes, view, sun_km);
    EXPECT_NEAR(g.lat, 36.5, 1e-5);
    EXPECT_NEAR(g.lon, -116.9, 1e-5);
    EXPECT_NEAR(g.senz, 180.0, 1e-3);
}

}  // namespace
