// Constants of the tool's own geometry: pi, the degree, and the WGS84
// ellipsoid (semi-major axis in metres, squared eccentricity).
#ifndef RAVEL_TOOLS_GEOMETRY_CONSTANTS_H
#define RAVEL_TOOLS_GEOMETRY_CONSTANTS_H

namespace ravel_cli {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180.0;
inline constexpr double kEquatorRadius = 6378137.0;
inline constexpr double kEccentricity2 = 0.00669437999014;

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_GEOMETRY_CONSTANTS_H
