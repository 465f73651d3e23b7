// Earth-centred positions of the reader toolkit: a geodetic point on the
// WGS84 ellipsoid as a position vector in kilometres.
#include <cmath>

#include "c_shell.h"
#include "ellipsoid.h"
#include "libravel.h"
#include "toolkit.h"

namespace {

// ---- Geometry helpers --------------------------------------------------

// The toolkit's WGS84: semi-minor axis b (km), squared eccentricity e^2 and
// 1 - e^2.
using wgs84::toolkit::kEccentricitySquared;
using wgs84::toolkit::kOneMinusEccentricitySquared;
using wgs84::toolkit::kSemiMinorKm;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Angles of a geodetic point in radians and the ellipsoid radius below it.
struct EllipsoidPoint {
    double phi;  // geodetic latitude
    double lam;  // longitude
    double psi;  // geocentric latitude
    double r;    // ellipsoid radius at psi, km
};

// Geocentric latitude psi = atan(tan(phi) * (1 - e^2)); the ellipsoid radius
// r = b / sqrt(1 - e^2 cos^2 psi), whose radicand is never below 1 - e^2.
EllipsoidPoint ellipsoid_point(float lat, float lon) {
    EllipsoidPoint point{};
    point.phi = static_cast<double>(lat) * kRadiansPerDegree;
    point.lam = static_cast<double>(lon) * kRadiansPerDegree;
    point.psi = std::atan(std::tan(point.phi) * kOneMinusEccentricitySquared);
    const double cos_psi = std::cos(point.psi);
    point.r = kSemiMinorKm / std::sqrt(1.0 - kEccentricitySquared * (cos_psi * cos_psi));
    return point;
}

}  // namespace

namespace ravel {
namespace c_impl {

// ---- Geometry helpers --------------------------------------------------

// Earth-centred position (km): the ellipsoid point at geocentric latitude
// psi and radius r, plus the height h along the geodetic vertical
// (cos lam cos phi, sin lam cos phi, sin phi).
void getPosVec(double pos[3], float lat, float lon, float height) {
    const EllipsoidPoint p = ellipsoid_point(lat, lon);
    const auto h = static_cast<double>(height);
    pos[0] = (std::cos(p.psi) * std::cos(p.lam)) * p.r + (std::cos(p.lam) * std::cos(p.phi)) * h;
    pos[1] = (std::cos(p.psi) * std::sin(p.lam)) * p.r + (std::sin(p.lam) * std::cos(p.phi)) * h;
    pos[2] = std::sin(p.psi) * p.r + h * std::sin(p.phi);
}

// The same position with the distance from the polar axis formed first:
// s = cos psi r + cos phi h, then x = cos lam s and y = s sin lam.
void getPosVecR(double pos[3], float lat, float lon, float height) {
    const EllipsoidPoint p = ellipsoid_point(lat, lon);
    const auto h = static_cast<double>(height);
    const double s = std::cos(p.psi) * p.r + std::cos(p.phi) * h;
    pos[0] = std::cos(p.lam) * s;
    pos[1] = s * std::sin(p.lam);
    pos[2] = p.r * std::sin(p.psi) + h * std::sin(p.phi);
}

}  // namespace c_impl
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

void getPosVec(double pos[3], float lat, float lon, float height) {
    ravel::c_shell([&] { ravel::c_impl::getPosVec(pos, lat, lon, height); });
}

void getPosVecR(double pos[3], float lat, float lon, float height) {
    ravel::c_shell([&] { ravel::c_impl::getPosVecR(pos, lat, lon, height); });
}

}  // extern "C"
