// Constants of the tool's own geometry: pi, the degree, and the WGS84
// ellipsoid in metres (wgs84::metres: semi-major axis, squared eccentricity).
#ifndef RAVEL_TOOLS_GEOMETRY_CONSTANTS_H
#define RAVEL_TOOLS_GEOMETRY_CONSTANTS_H

#include "ellipsoid.h"

namespace ravel_cli {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180.0;
inline constexpr double kEquatorRadius = wgs84::metres::kSemiMajor;
inline constexpr double kEccentricity2 = wgs84::metres::kEccentricitySquared;

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_GEOMETRY_CONSTANTS_H
