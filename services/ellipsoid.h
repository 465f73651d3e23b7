// The WGS84 ellipsoid, in the three forms that the geometry of this tree
// computes with.  Each form keeps the exact values its users have always had,
// so every stored and computed result stays the same to the bit:
//
// - wgs84::        the ellipsoid from its defining constants, the
//                  semi-major axis a = 6378.137 km and the flattening
//                  f = 1 / 298.257223563, with b, e^2 and 1 - e^2 derived
//                  from them in float64 (libwaypath's navigation and sun).
// - wgs84::toolkit the reader toolkit's Earth-centred positions (getPosVec,
//                  getPosVecR): the semi-minor axis b and e^2 as the decimals
//                  6356.752298215968 km and 0.00669438499958795.  They give
//                  the same equatorial radius b / sqrt(1 - e^2) = 6378.137 km,
//                  but b lies 1.6 cm below the derived a (1 - f) and e^2 lies
//                  5.0e-9 above f (2 - f).
// - wgs84::metres  the tool's own geometry: a in metres and e^2 rounded to
//                  14 decimals (0.00669437999014, where f (2 - f) is
//                  0.0066943799901413165).
//
// C++ only; used inside the tree and not installed.
#ifndef RAVEL_SERVICES_ELLIPSOID_H
#define RAVEL_SERVICES_ELLIPSOID_H

namespace wgs84 {

// Defining constants and what float64 derives from them, kilometres.
inline constexpr double kSemiMajorKm = 6378.137;
inline constexpr double kFlattening = 1.0 / 298.257223563;
inline constexpr double kSemiMinorKm = kSemiMajorKm * (1.0 - kFlattening);
// First eccentricity squared e^2 = f (2 - f), and 1 - e^2 = (b / a)^2.
inline constexpr double kEccentricitySquared = kFlattening * (2.0 - kFlattening);
inline constexpr double kOneMinusEccentricitySquared = 1.0 - kEccentricitySquared;

namespace toolkit {

// The reader toolkit's WGS84: semi-minor axis (km), e^2 and 1 - e^2 as
// written decimals.
inline constexpr double kSemiMinorKm = 6356.752298215968;
inline constexpr double kEccentricitySquared = 0.00669438499958795;
inline constexpr double kOneMinusEccentricitySquared = 0.993305615000412;
static_assert(kOneMinusEccentricitySquared == 1.0 - kEccentricitySquared,
              "the toolkit's 1 - e^2 is its e^2 taken from 1");

}  // namespace toolkit

namespace metres {

// The tool's WGS84: semi-major axis in metres and e^2 to 14 decimals.
inline constexpr double kSemiMajor = 6378137.0;
inline constexpr double kEccentricitySquared = 0.00669437999014;

}  // namespace metres

}  // namespace wgs84

#endif  // RAVEL_SERVICES_ELLIPSOID_H
