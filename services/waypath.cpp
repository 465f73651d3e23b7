// libwaypath: navigation and sun geometry on WGS84.
//
// Earth-fixed axes: origin at the Earth's centre, x toward longitude 0 on
// the equator, y toward 90 degrees east, z toward the north pole, in
// kilometres.  Angles at the interface are in degrees; everything inside is
// computed in double precision and rounded to float only on output.
//
// The sun comes from the Solar Position Algorithm of Reda and Andreas
// (NREL, 2004): the Earth's heliocentric longitude, latitude and radius from
// the truncated VSOP87 periodic terms, nutation in longitude and obliquity
// from the 63-term IAU 1980 series, aberration, and the apparent sidereal
// time at Greenwich.  Its stated uncertainty is +/-0.0003 degrees in the
// solar zenith and azimuth for the years -2000 to 6000.
#include "waypath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ellipsoid.h"
#include "epochal.h"

namespace {

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

// WGS84 from its defining constants, kilometres.
constexpr double kSemiMajor = wgs84::kSemiMajorKm;
constexpr double kSemiMinor = wgs84::kSemiMinorKm;
constexpr double kEcc2 = wgs84::kEccentricitySquared;
constexpr double kOneMinusEcc2 = wgs84::kOneMinusEccentricitySquared;
constexpr double kEcc4 = kEcc2 * kEcc2;

// Fill values of a view that does not meet the Earth.
constexpr float kFillLonLat = -999.0f;
constexpr float kFillAngle = -9999.0f;

// Days from 1970-01-01 to 2000-01-01 (the J2000 epoch is that day at noon).
constexpr double kDaysTo2000 = 10957.0;

struct Vec3 {
    double x, y, z;
};

double dot(const Vec3 &u, const Vec3 &v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

// Reduces an angle in degrees to 0 <= angle < 360.
double wrap_degrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

// Rounds an azimuth in [0, 360) to float, keeping it below 360 when the
// rounding reaches 360 (a value just below 360 is the same direction as 0).
float azimuth_to_float(double azimuth) {
    float rounded = static_cast<float>(azimuth);
    if (rounded >= 360.0f) {
        rounded = 0.0f;
    }
    return rounded;
}

// ---------------------------------------------------------------------------
// Calendar and time scales
// ---------------------------------------------------------------------------

// TAI - UTC in whole seconds from the first day of the month named.
struct LeapStep {
    int year;
    int month;
    int tai_minus_utc;
};

constexpr LeapStep kLeapSteps[] = {
    {1972, 1, 10}, {1972, 7, 11}, {1973, 1, 12}, {1974, 1, 13}, {1975, 1, 14}, {1976, 1, 15},
    {1977, 1, 16}, {1978, 1, 17}, {1979, 1, 18}, {1980, 1, 19}, {1981, 7, 20}, {1982, 7, 21},
    {1983, 7, 22}, {1985, 7, 23}, {1988, 1, 24}, {1990, 1, 25}, {1991, 1, 26}, {1992, 7, 27},
    {1993, 7, 28}, {1994, 7, 29}, {1996, 1, 30}, {1997, 7, 31}, {1999, 1, 32}, {2006, 1, 33},
    {2009, 1, 34}, {2012, 7, 35}, {2015, 7, 36}, {2017, 1, 37},
};

// TAI - UTC on the UTC day counted from 1970-01-01.  Before 1972 the first
// step's 10 s is kept; after the last known leap second its value is held.
int tai_minus_utc(int64_t day) {
    int seconds = kLeapSteps[0].tai_minus_utc;
    for (const LeapStep &step : kLeapSteps) {
        if (day >= days_from_civil(step.year, step.month, 1)) {
            seconds = step.tai_minus_utc;
        }
    }
    return seconds;
}

// ---------------------------------------------------------------------------
// Earth heliocentric coordinates: truncated VSOP87 periodic terms.
// Each term is A cos(B + C tau), tau in Julian millennia of TT from J2000;
// a coordinate is (S0 + S1 tau + S2 tau^2 + ...) / 1e8 radians (or AU).
// ---------------------------------------------------------------------------

struct PeriodicTerm {
    double amplitude;
    double phase;
    double frequency;
};

constexpr PeriodicTerm kL0[] = {
    {175347046.0, 0.0, 0.0},       {3341656.0, 4.6692568, 6283.07585},
    {34894.0, 4.6261, 12566.1517}, {3497.0, 2.7441, 5753.3849},
    {3418.0, 2.8289, 3.5231},      {3136.0, 3.6277, 77713.7715},
    {2676.0, 4.4181, 7860.4194},   {2343.0, 6.1352, 3930.2097},
    {1324.0, 0.7425, 11506.7698},  {1273.0, 2.0371, 529.691},
    {1199.0, 1.1096, 1577.3435},   {990.0, 5.233, 5884.927},
    {902.0, 2.045, 26.298},        {857.0, 3.508, 398.149},
    {780.0, 1.179, 5223.694},      {753.0, 2.533, 5507.553},
    {505.0, 4.583, 18849.228},     {492.0, 4.205, 775.523},
    {357.0, 2.92, 0.067},          {317.0, 5.849, 11790.629},
    {284.0, 1.899, 796.298},       {271.0, 0.315, 10977.079},
    {243.0, 0.345, 5486.778},      {206.0, 4.806, 2544.314},
    {205.0, 1.869, 5573.143},      {202.0, 2.458, 6069.777},
    {156.0, 0.833, 213.299},       {132.0, 3.411, 2942.463},
    {126.0, 1.083, 20.775},        {115.0, 0.645, 0.98},
    {103.0, 0.636, 4694.003},      {102.0, 0.976, 15720.839},
    {102.0, 4.267, 7.114},         {99.0, 6.21, 2146.17},
    {98.0, 0.68, 155.42},          {86.0, 5.98, 161000.69},
    {85.0, 1.3, 6275.96},          {85.0, 3.67, 71430.7},
    {80.0, 1.81, 17260.15},        {79.0, 3.04, 12036.46},
    {75.0, 1.76, 5088.63},         {74.0, 3.5, 3154.69},
    {74.0, 4.68, 801.82},          {70.0, 0.83, 9437.76},
    {62.0, 3.98, 8827.39},         {61.0, 1.82, 7084.9},
    {57.0, 2.78, 6286.6},          {56.0, 4.39, 14143.5},
    {56.0, 3.47, 6279.55},         {52.0, 0.19, 12139.55},
    {52.0, 1.33, 1748.02},         {51.0, 0.28, 5856.48},
    {49.0, 0.49, 1194.45},         {41.0, 5.37, 8429.24},
    {41.0, 2.4, 19651.05},         {39.0, 6.17, 10447.39},
    {37.0, 6.04, 10213.29},        {37.0, 2.57, 1059.38},
    {36.0, 1.71, 2352.87},         {36.0, 1.78, 6812.77},
    {33.0, 0.59, 17789.85},        {30.0, 0.44, 83996.85},
    {30.0, 2.74, 1349.87},         {25.0, 3.16, 4690.48},
};

constexpr PeriodicTerm kL1[] = {
    {628331966747.0, 0.0, 0.0},   {206059.0, 2.678235, 6283.07585},
    {4303.0, 2.6351, 12566.1517}, {425.0, 1.59, 3.523},
    {119.0, 5.796, 26.298},       {109.0, 2.966, 1577.344},
    {93.0, 2.59, 18849.23},       {72.0, 1.14, 529.69},
    {68.0, 1.87, 398.15},         {67.0, 4.41, 5507.55},
    {59.0, 2.89, 5223.69},        {56.0, 2.17, 155.42},
    {45.0, 0.4, 796.3},           {36.0, 0.47, 775.52},
    {29.0, 2.65, 7.11},           {21.0, 5.34, 0.98},
    {19.0, 1.85, 5486.78},        {19.0, 4.97, 213.3},
    {17.0, 2.99, 6275.96},        {16.0, 0.03, 2544.31},
    {16.0, 1.43, 2146.17},        {15.0, 1.21, 10977.08},
    {12.0, 2.83, 1748.02},        {12.0, 3.26, 5088.63},
    {12.0, 5.27, 1194.45},        {12.0, 2.08, 4694.0},
    {11.0, 0.77, 553.57},         {10.0, 1.3, 6286.6},
    {10.0, 4.24, 1349.87},        {9.0, 2.7, 242.73},
    {9.0, 5.64, 951.72},          {8.0, 5.3, 2352.87},
    {6.0, 2.65, 9437.76},         {6.0, 4.67, 4690.48},
};

constexpr PeriodicTerm kL2[] = {
    {52919.0, 0.0, 0.0},    {8720.0, 1.0721, 6283.0758}, {309.0, 0.867, 12566.152},
    {27.0, 0.05, 3.52},     {16.0, 5.19, 26.3},          {16.0, 3.68, 155.42},
    {10.0, 0.76, 18849.23}, {9.0, 2.06, 77713.77},       {7.0, 0.83, 775.52},
    {5.0, 4.66, 1577.34},   {4.0, 1.03, 7.11},           {4.0, 3.44, 5573.14},
    {3.0, 5.14, 796.3},     {3.0, 6.05, 5507.55},        {3.0, 1.19, 242.73},
    {3.0, 6.12, 529.69},    {3.0, 0.31, 398.15},         {3.0, 2.28, 553.57},
    {2.0, 4.38, 5223.69},   {2.0, 3.75, 0.98},
};

constexpr PeriodicTerm kL3[] = {
    {289.0, 5.844, 6283.076}, {35.0, 0.0, 0.0},     {17.0, 5.49, 12566.15}, {3.0, 5.2, 155.42},
    {1.0, 4.72, 3.52},        {1.0, 5.3, 18849.23}, {1.0, 5.97, 242.73},
};

constexpr PeriodicTerm kL4[] = {
    {114.0, 3.142, 0.0},
    {8.0, 4.13, 6283.08},
    {1.0, 3.84, 12566.15},
};

constexpr PeriodicTerm kL5[] = {
    {1.0, 3.14, 0.0},
};

constexpr PeriodicTerm kB0[] = {
    {280.0, 3.199, 84334.662}, {102.0, 5.422, 5507.553}, {80.0, 3.88, 5223.69},
    {44.0, 3.7, 2352.87},      {32.0, 4.0, 1577.34},
};

constexpr PeriodicTerm kB1[] = {
    {9.0, 3.9, 5507.55},
    {6.0, 1.73, 5223.69},
};

constexpr PeriodicTerm kR0[] = {
    {100013989.0, 0.0, 0.0},        {1670700.0, 3.0984635, 6283.07585},
    {13956.0, 3.05525, 12566.1517}, {3084.0, 5.1985, 77713.7715},
    {1628.0, 1.1739, 5753.3849},    {1576.0, 2.8469, 7860.4194},
    {925.0, 5.453, 11506.77},       {542.0, 4.564, 3930.21},
    {472.0, 3.661, 5884.927},       {346.0, 0.964, 5507.553},
    {329.0, 5.9, 5223.694},         {307.0, 0.299, 5573.143},
    {243.0, 4.273, 11790.629},      {212.0, 5.847, 1577.344},
    {186.0, 5.022, 10977.079},      {175.0, 3.012, 18849.228},
    {110.0, 5.055, 5486.778},       {98.0, 0.89, 6069.78},
    {86.0, 5.69, 15720.84},         {86.0, 1.27, 161000.69},
    {65.0, 0.27, 17260.15},         {63.0, 0.92, 529.69},
    {57.0, 2.01, 83996.85},         {56.0, 5.24, 71430.7},
    {49.0, 3.25, 2544.31},          {47.0, 2.58, 775.52},
    {45.0, 5.54, 9437.76},          {43.0, 6.01, 6275.96},
    {39.0, 5.36, 4694.0},           {38.0, 2.39, 8827.39},
    {37.0, 0.83, 19651.05},         {37.0, 4.9, 12139.55},
    {36.0, 1.67, 12036.46},         {35.0, 1.84, 2942.46},
    {33.0, 0.24, 7084.9},           {32.0, 0.18, 5088.63},
    {32.0, 1.78, 398.15},           {28.0, 1.21, 6286.6},
    {28.0, 1.9, 6279.55},           {26.0, 4.59, 10447.39},
};

constexpr PeriodicTerm kR1[] = {
    {103019.0, 1.10749, 6283.07585},
    {1721.0, 1.0644, 12566.1517},
    {702.0, 3.142, 0.0},
    {32.0, 1.02, 18849.23},
    {31.0, 2.84, 5507.55},
    {25.0, 1.32, 5223.69},
    {18.0, 1.42, 1577.34},
    {10.0, 5.91, 10977.08},
    {9.0, 1.42, 6275.96},
    {9.0, 0.27, 5486.78},
};

constexpr PeriodicTerm kR2[] = {
    {4359.0, 5.7846, 6283.0758}, {124.0, 5.579, 12566.152}, {12.0, 3.14, 0.0},
    {9.0, 3.63, 77713.77},       {6.0, 1.87, 5573.14},      {3.0, 5.47, 18849.23},
};

constexpr PeriodicTerm kR3[] = {
    {145.0, 4.273, 6283.076},
    {7.0, 3.92, 12566.15},
};

constexpr PeriodicTerm kR4[] = {
    {4.0, 2.56, 6283.08},
};

struct Series {
    const PeriodicTerm *terms;
    std::size_t count;
};

template <std::size_t N>
constexpr Series series_of(const PeriodicTerm (&terms)[N]) {
    return Series{terms, N};
}

constexpr Series kLongitudeSeries[] = {series_of(kL0), series_of(kL1), series_of(kL2),
                                       series_of(kL3), series_of(kL4), series_of(kL5)};
constexpr Series kLatitudeSeries[] = {series_of(kB0), series_of(kB1)};
constexpr Series kRadiusSeries[] = {series_of(kR0), series_of(kR1), series_of(kR2), series_of(kR3),
                                    series_of(kR4)};

// Sum of A cos(B + C tau) over one series.
double sum_terms(const Series &series, double tau) {
    double sum = 0.0;
    for (std::size_t i = 0; i < series.count; ++i) {
        const PeriodicTerm &term = series.terms[i];
        sum += term.amplitude * std::cos(term.phase + term.frequency * tau);
    }
    return sum;
}

// (S0 + S1 tau + S2 tau^2 + ...) / 1e8, by Horner's rule from the highest
// power down.
template <std::size_t N>
double evaluate_coordinate(const Series (&series)[N], double tau) {
    double value = 0.0;
    for (std::size_t i = N; i-- > 0;) {
        value = value * tau + sum_terms(series[i], tau);
    }
    return value / 1.0e8;
}

// ---------------------------------------------------------------------------
// Nutation (IAU 1980): 63 terms.  The argument is the sum of the multiples
// of D (mean elongation of the Moon from the Sun), M (mean anomaly of the
// Sun), M' (mean anomaly of the Moon), F (Moon's argument of latitude) and
// Omega (longitude of the Moon's ascending node).  Longitude term
// (a + b T) sin(argument), obliquity term (c + d T) cos(argument), in units
// of 0.0001 arcsecond, T in Julian centuries of TT from J2000.
// ---------------------------------------------------------------------------

struct NutationTerm {
    int d, m, m_moon, f, omega;
    double a, b, c, d_rate;
};

constexpr NutationTerm kNutation[] = {
    {0, 0, 0, 0, 1, -171996.0, -174.2, 92025.0, 8.9},
    {-2, 0, 0, 2, 2, -13187.0, -1.6, 5736.0, -3.1},
    {0, 0, 0, 2, 2, -2274.0, -0.2, 977.0, -0.5},
    {0, 0, 0, 0, 2, 2062.0, 0.2, -895.0, 0.5},
    {0, 1, 0, 0, 0, 1426.0, -3.4, 54.0, -0.1},
    {0, 0, 1, 0, 0, 712.0, 0.1, -7.0, 0.0},
    {-2, 1, 0, 2, 2, -517.0, 1.2, 224.0, -0.6},
    {0, 0, 0, 2, 1, -386.0, -0.4, 200.0, 0.0},
    {0, 0, 1, 2, 2, -301.0, 0.0, 129.0, -0.1},
    {-2, -1, 0, 2, 2, 217.0, -0.5, -95.0, 0.3},
    {-2, 0, 1, 0, 0, -158.0, 0.0, 0.0, 0.0},
    {-2, 0, 0, 2, 1, 129.0, 0.1, -70.0, 0.0},
    {0, 0, -1, 2, 2, 123.0, 0.0, -53.0, 0.0},
    {2, 0, 0, 0, 0, 63.0, 0.0, 0.0, 0.0},
    {0, 0, 1, 0, 1, 63.0, 0.1, -33.0, 0.0},
    {2, 0, -1, 2, 2, -59.0, 0.0, 26.0, 0.0},
    {0, 0, -1, 0, 1, -58.0, -0.1, 32.0, 0.0},
    {0, 0, 1, 2, 1, -51.0, 0.0, 27.0, 0.0},
    {-2, 0, 2, 0, 0, 48.0, 0.0, 0.0, 0.0},
    {0, 0, -2, 2, 1, 46.0, 0.0, -24.0, 0.0},
    {2, 0, 0, 2, 2, -38.0, 0.0, 16.0, 0.0},
    {0, 0, 2, 2, 2, -31.0, 0.0, 13.0, 0.0},
    {0, 0, 2, 0, 0, 29.0, 0.0, 0.0, 0.0},
    {-2, 0, 1, 2, 2, 29.0, 0.0, -12.0, 0.0},
    {0, 0, 0, 2, 0, 26.0, 0.0, 0.0, 0.0},
    {-2, 0, 0, 2, 0, -22.0, 0.0, 0.0, 0.0},
    {0, 0, -1, 2, 1, 21.0, 0.0, -10.0, 0.0},
    {0, 2, 0, 0, 0, 17.0, -0.1, 0.0, 0.0},
    {2, 0, -1, 0, 1, 16.0, 0.0, -8.0, 0.0},
    {-2, 2, 0, 2, 2, -16.0, 0.1, 7.0, 0.0},
    {0, 1, 0, 0, 1, -15.0, 0.0, 9.0, 0.0},
    {-2, 0, 1, 0, 1, -13.0, 0.0, 7.0, 0.0},
    {0, -1, 0, 0, 1, -12.0, 0.0, 6.0, 0.0},
    {0, 0, 2, -2, 0, 11.0, 0.0, 0.0, 0.0},
    {2, 0, -1, 2, 1, -10.0, 0.0, 5.0, 0.0},
    {2, 0, 1, 2, 2, -8.0, 0.0, 3.0, 0.0},
    {0, 1, 0, 2, 2, 7.0, 0.0, -3.0, 0.0},
    {-2, 1, 1, 0, 0, -7.0, 0.0, 0.0, 0.0},
    {0, -1, 0, 2, 2, -7.0, 0.0, 3.0, 0.0},
    {2, 0, 0, 2, 1, -7.0, 0.0, 3.0, 0.0},
    {2, 0, 1, 0, 0, 6.0, 0.0, 0.0, 0.0},
    {-2, 0, 2, 2, 2, 6.0, 0.0, -3.0, 0.0},
    {-2, 0, 1, 2, 1, 6.0, 0.0, -3.0, 0.0},
    {2, 0, -2, 0, 1, -6.0, 0.0, 3.0, 0.0},
    {2, 0, 0, 0, 1, -6.0, 0.0, 3.0, 0.0},
    {0, -1, 1, 0, 0, 5.0, 0.0, 0.0, 0.0},
    {-2, -1, 0, 2, 1, -5.0, 0.0, 3.0, 0.0},
    {-2, 0, 0, 0, 1, -5.0, 0.0, 3.0, 0.0},
    {0, 0, 2, 2, 1, -5.0, 0.0, 3.0, 0.0},
    {-2, 0, 2, 0, 1, 4.0, 0.0, 0.0, 0.0},
    {-2, 1, 0, 2, 1, 4.0, 0.0, 0.0, 0.0},
    {0, 0, 1, -2, 0, 4.0, 0.0, 0.0, 0.0},
    {-1, 0, 1, 0, 0, -4.0, 0.0, 0.0, 0.0},
    {-2, 1, 0, 0, 0, -4.0, 0.0, 0.0, 0.0},
    {1, 0, 0, 0, 0, -4.0, 0.0, 0.0, 0.0},
    {0, 0, 1, 2, 0, 3.0, 0.0, 0.0, 0.0},
    {0, 0, -2, 2, 2, -3.0, 0.0, 0.0, 0.0},
    {-1, -1, 1, 0, 0, -3.0, 0.0, 0.0, 0.0},
    {0, 1, 1, 0, 0, -3.0, 0.0, 0.0, 0.0},
    {0, -1, 1, 2, 2, -3.0, 0.0, 0.0, 0.0},
    {2, -1, -1, 2, 2, -3.0, 0.0, 0.0, 0.0},
    {0, 0, 3, 2, 2, -3.0, 0.0, 0.0, 0.0},
    {2, -1, 0, 2, 2, -3.0, 0.0, 0.0, 0.0},
};

// Nutation in longitude and in obliquity, degrees, T in Julian centuries of
// TT from J2000.
void nutation(double t, double *delta_psi, double *delta_epsilon) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Fundamental arguments, degrees.
    const double d = 297.85036 + 445267.111480 * t - 0.0019142 * t2 + t3 / 189474.0;
    const double m = 357.52772 + 35999.050340 * t - 0.0001603 * t2 - t3 / 300000.0;
    const double m_moon = 134.96298 + 477198.867398 * t + 0.0086972 * t2 + t3 / 56250.0;
    const double f = 93.27191 + 483202.017538 * t - 0.0036825 * t2 + t3 / 327270.0;
    const double omega = 125.04452 - 1934.136261 * t + 0.0020708 * t2 + t3 / 450000.0;

    double psi = 0.0;
    double epsilon = 0.0;
    for (const NutationTerm &term : kNutation) {
        const double argument =
            (term.d * d + term.m * m + term.m_moon * m_moon + term.f * f + term.omega * omega) *
            kRadiansPerDegree;
        psi += (term.a + term.b * t) * std::sin(argument);
        epsilon += (term.c + term.d_rate * t) * std::cos(argument);
    }
    // 0.0001 arcsecond -> degrees.
    *delta_psi = psi / 36000000.0;
    *delta_epsilon = epsilon / 36000000.0;
}

// Mean obliquity of the ecliptic (Laskar 1986), degrees; u in units of
// 10000 Julian years of TT from J2000.
double mean_obliquity(double u) {
    constexpr double kCoefficients[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                                        -39.05,    7.12,     27.87, 5.79,    2.45};
    constexpr std::size_t kCount = sizeof(kCoefficients) / sizeof(kCoefficients[0]);
    double arcseconds = 0.0;
    for (std::size_t i = kCount; i-- > 0;) {
        arcseconds = arcseconds * u + kCoefficients[i];
    }
    return arcseconds / 3600.0;
}

// Apparent geocentric position of the sun.
struct ApparentSun {
    double longitude;      // apparent ecliptic longitude of date, degrees
    double latitude;       // geocentric ecliptic latitude, degrees
    double obliquity;      // true obliquity of the ecliptic, degrees
    double sidereal_time;  // apparent sidereal time at Greenwich, degrees
    double distance;       // Earth-sun distance, AU
};

// days_ut: days of UT from J2000.0 (2000-01-01 12:00); days_tt: the same
// instant in TT.
ApparentSun apparent_sun(double days_ut, double days_tt) {
    const double centuries_ut = days_ut / 36525.0;
    const double centuries_tt = days_tt / 36525.0;
    const double millennia_tt = centuries_tt / 10.0;

    // Earth heliocentric coordinates, then geocentric sun.
    const double earth_longitude =
        wrap_degrees(evaluate_coordinate(kLongitudeSeries, millennia_tt) * kDegreesPerRadian);
    const double earth_latitude =
        evaluate_coordinate(kLatitudeSeries, millennia_tt) * kDegreesPerRadian;
    const double radius = evaluate_coordinate(kRadiusSeries, millennia_tt);

    const double sun_longitude = wrap_degrees(earth_longitude + 180.0);
    const double sun_latitude = -earth_latitude;

    double delta_psi = 0.0;
    double delta_epsilon = 0.0;
    nutation(centuries_tt, &delta_psi, &delta_epsilon);
    const double obliquity = mean_obliquity(millennia_tt / 10.0) + delta_epsilon;

    // Annual aberration: -20.4898 arcseconds at 1 AU.
    const double aberration = -20.4898 / (3600.0 * radius);

    // Mean sidereal time at Greenwich (IAU 1982), then the equation of the
    // equinoxes.
    const double mean_sidereal = 280.46061837 + 360.98564736629 * days_ut +
                                 0.000387933 * centuries_ut * centuries_ut -
                                 centuries_ut * centuries_ut * centuries_ut / 38710000.0;
    const double sidereal =
        wrap_degrees(mean_sidereal) + delta_psi * std::cos(obliquity * kRadiansPerDegree);

    ApparentSun sun{};
    sun.longitude = sun_longitude + delta_psi + aberration;
    sun.latitude = sun_latitude;
    sun.obliquity = obliquity;
    sun.sidereal_time = sidereal;
    sun.distance = radius;
    return sun;
}

// ---------------------------------------------------------------------------
// Ellipsoid geometry
// ---------------------------------------------------------------------------

// Geodetic latitude and longitude (radians) and height (km) of an
// Earth-fixed point, by Vermeille's closed form (2002), exact for every
// point outside a small region around the Earth's centre.
struct Geodetic {
    double latitude;
    double longitude;
    double height;
};

Geodetic geodetic_from_cartesian(double x, double y, double z) {
    const double rho2 = x * x + y * y;
    const double p = rho2 / (kSemiMajor * kSemiMajor);
    const double q = kOneMinusEcc2 * z * z / (kSemiMajor * kSemiMajor);
    const double r = (p + q - kEcc4) / 6.0;
    const double s = kEcc4 * p * q / (4.0 * r * r * r);
    const double t = std::cbrt(1.0 + s + std::sqrt(s * (2.0 + s)));
    const double u = r * (1.0 + t + 1.0 / t);
    const double v = std::sqrt(u * u + kEcc4 * q);
    const double w = kEcc2 * (u + v - q) / (2.0 * v);
    const double k = std::sqrt(u + v + w * w) - w;
    const double d = k * std::sqrt(rho2) / (k + kEcc2);
    const double dz = std::sqrt(d * d + z * z);

    Geodetic point{};
    point.latitude = 2.0 * std::atan(z / (d + dz));
    point.longitude = std::atan2(y, x);
    point.height = (k + kEcc2 - 1.0) / k * dz;
    return point;
}

// The local vertical frame at a point of the ellipsoid: east, north and up
// (the ellipsoid normal) as Earth-fixed unit vectors, from the sines and
// cosines of the geodetic latitude and longitude.
struct LocalFrame {
    double sin_lat, cos_lat, sin_lon, cos_lon;
};

LocalFrame frame_from_angles(double latitude, double longitude) {
    return LocalFrame{std::sin(latitude), std::cos(latitude), std::sin(longitude),
                      std::cos(longitude)};
}

Vec3 east_of(const LocalFrame &f) { return Vec3{-f.sin_lon, f.cos_lon, 0.0}; }
Vec3 north_of(const LocalFrame &f) {
    return Vec3{-f.sin_lat * f.cos_lon, -f.sin_lat * f.sin_lon, f.cos_lat};
}
Vec3 up_of(const LocalFrame &f) {
    return Vec3{f.cos_lat * f.cos_lon, f.cos_lat * f.sin_lon, f.sin_lat};
}

// Zenith (from the normal, 0 to 180) and azimuth (clockwise from north,
// 0 <= azimuth < 360) in degrees of the direction v seen in the frame.
void direction_angles(const LocalFrame &f, const Vec3 &v, double *zenith, double *azimuth) {
    // Component along the local meridian plane's horizontal radius.
    const double radial = f.cos_lon * v.x + f.sin_lon * v.y;
    const double east = f.cos_lon * v.y - f.sin_lon * v.x;
    const double north = f.cos_lat * v.z - f.sin_lat * radial;
    const double up = f.cos_lat * radial + f.sin_lat * v.z;
    const double horizontal = std::sqrt(east * east + north * north);
    *zenith = std::atan2(horizontal, up) * kDegreesPerRadian;
    // Straight up or down (no horizontal part) has azimuth 0, whatever the
    // signs of the zero components.
    double az = horizontal > 0.0 ? std::atan2(east, north) * kDegreesPerRadian : 0.0;
    if (az < 0.0) {
        az += 360.0;
    }
    *azimuth = az;
}

// Earth-fixed position (km) of geodetic latitude, longitude (radians) and
// height (km).
Vec3 cartesian_from_geodetic(const LocalFrame &f, double height) {
    const double n = kSemiMajor / std::sqrt(1.0 - kEcc2 * f.sin_lat * f.sin_lat);
    const double horizontal = (n + height) * f.cos_lat;
    return Vec3{horizontal * f.cos_lon, horizontal * f.sin_lon,
                (n * kOneMinusEcc2 + height) * f.sin_lat};
}

void store_fill(float *lon, float *lat, float *solz, float *sola, float *senz, float *sena) {
    *lon = kFillLonLat;
    *lat = kFillLonLat;
    *solz = kFillAngle;
    *sola = kFillAngle;
    *senz = kFillAngle;
    *sena = kFillAngle;
}

}  // namespace

// All constants are compile-time values, so there is nothing to prepare;
// the call is kept because every open makes it.
void init_geo_constants(void) {}

double degrees_to_radians(double degrees) { return degrees * kPi / 180.0; }

// Angular distance on the sphere (the latitudes taken as spherical), in the
// atan2 form of the chord's two components: the terms that are small for
// nearby points are built from the sines of the half differences
// (haversines), so points metres apart keep full relative precision, and
// the atan2 stays exact up to the antipode.
double great_circle_angle(double lat, double lon, double lat_ref, double lon_ref) {
    const double lat1 = lat_ref * kRadiansPerDegree;
    const double lat2 = lat * kRadiansPerDegree;
    const double dlat = (lat - lat_ref) * kRadiansPerDegree;
    const double dlon = (lon - lon_ref) * kRadiansPerDegree;
    const double cos1 = std::cos(lat1);
    const double cos2 = std::cos(lat2);
    const double half_dlon = std::sin(dlon / 2.0);
    const double hav_dlon = 2.0 * half_dlon * half_dlon;  // 1 - cos(dlon)
    // Components of the second point's direction across and along the first's.
    const double east = cos2 * std::sin(dlon);
    const double north = std::sin(dlat) + std::sin(lat1) * cos2 * hav_dlon;
    const double along = std::cos(dlat) - cos1 * cos2 * hav_dlon;
    return std::atan2(std::sqrt(east * east + north * north), along) * kDegreesPerRadian;
}

// UTC instant -> UT1 (taken equal to UTC) and TT = UTC + (TAI - UTC) +
// 32.184 s.  The apparent sun (right ascension and declination of date) is
// rotated about the pole by the apparent sidereal time at Greenwich into the
// Earth-fixed axes; polar motion is ignored.
void sun_vector(int32_t *year, int32_t *doy, double *secs, float sun[3], float *distance) {
    const int64_t day = days_from_civil(*year, 1, 1) + static_cast<int64_t>(*doy) - 1;
    const double days_ut = (static_cast<double>(day) - kDaysTo2000) + (*secs - 43200.0) / 86400.0;
    const double tt_minus_utc = static_cast<double>(tai_minus_utc(day)) + 32.184;
    const double days_tt = days_ut + tt_minus_utc / 86400.0;

    const ApparentSun apparent = apparent_sun(days_ut, days_tt);

    // Ecliptic of date -> true equator and equinox of date.
    const double lambda = apparent.longitude * kRadiansPerDegree;
    const double beta = apparent.latitude * kRadiansPerDegree;
    const double epsilon = apparent.obliquity * kRadiansPerDegree;
    const double cos_beta = std::cos(beta);
    const double sin_beta = std::sin(beta);
    const double ecl_x = cos_beta * std::cos(lambda);
    const double ecl_y = cos_beta * std::sin(lambda);
    const double eq_x = ecl_x;
    const double eq_y = ecl_y * std::cos(epsilon) - sin_beta * std::sin(epsilon);
    const double eq_z = ecl_y * std::sin(epsilon) + sin_beta * std::cos(epsilon);

    // Rotate by the Greenwich apparent sidereal time about the pole.
    const double theta = apparent.sidereal_time * kRadiansPerDegree;
    const double cos_theta = std::cos(theta);
    const double sin_theta = std::sin(theta);
    sun[0] = static_cast<float>(eq_x * cos_theta + eq_y * sin_theta);
    sun[1] = static_cast<float>(eq_y * cos_theta - eq_x * sin_theta);
    sun[2] = static_cast<float>(eq_z);
    *distance = static_cast<float>(apparent.distance);
}

void sun_at_epoch(double epoch_seconds, SunAtEpoch *sun) {
    int16_t year16 = 0;
    int16_t doy16 = 0;
    double seconds = 0.0;
    epoch_to_year_doy(epoch_seconds, &year16, &doy16, &seconds);
    int32_t year = year16;
    int32_t doy = doy16;
    sun_vector(&year, &doy, &seconds, sun->unit, &sun->distance);
    for (int k = 0; k < 3; ++k) {
        sun->km[k] = sun->unit[k] * WAYPATH_SUN_DISTANCE_KM;
    }
}

void ground_frame(float lon, float lat, GroundFrame *frame) {
    const LocalFrame local = frame_from_angles(static_cast<double>(lat) * kRadiansPerDegree,
                                               static_cast<double>(lon) * kRadiansPerDegree);
    const Vec3 ground = cartesian_from_geodetic(local, 0.0);
    frame->sin_lat = local.sin_lat;
    frame->cos_lat = local.cos_lat;
    frame->sin_lon = local.sin_lon;
    frame->cos_lon = local.cos_lon;
    frame->x = ground.x;
    frame->y = ground.y;
    frame->z = ground.z;
}

void frame_zenith_azimuth(const GroundFrame *frame, float pos[3], float *zenith, float *azimuth) {
    const LocalFrame local{frame->sin_lat, frame->cos_lat, frame->sin_lon, frame->cos_lon};
    const Vec3 toward{static_cast<double>(pos[0]) - frame->x,
                      static_cast<double>(pos[1]) - frame->y,
                      static_cast<double>(pos[2]) - frame->z};
    double zen = 0.0;
    double az = 0.0;
    direction_angles(local, toward, &zen, &az);
    *zenith = static_cast<float>(zen);
    *azimuth = azimuth_to_float(az);
}

// The ground frame and one direction from it.
void zenith_azimuth(float pos[3], float *zenith, float *azimuth, float lon, float lat) {
    GroundFrame frame;
    ground_frame(lon, lat, &frame);
    frame_zenith_azimuth(&frame, pos, zenith, azimuth);
}

// The velocity carries the rates of the fitted track: latitude and
// longitude change per scan line, in degrees.  The intercepts are not
// needed: the direction of travel is formed at each scan's own position.
void flight_velocity(float c0_lat, float c1_lat, float c0_lon, float c1_lon, float velocity[3]) {
    (void)c0_lat;
    (void)c0_lon;
    velocity[0] = c1_lat;
    velocity[1] = c1_lon;
    velocity[2] = 0.0f;
}

void flight_position(float lat, float lon, float altitude, float position[3]) {
    const LocalFrame frame = frame_from_angles(static_cast<double>(lat) * kRadiansPerDegree,
                                               static_cast<double>(lon) * kRadiansPerDegree);
    const Vec3 p = cartesian_from_geodetic(frame, static_cast<double>(altitude) / 1000.0);
    position[0] = static_cast<float>(p.x);
    position[1] = static_cast<float>(p.y);
    position[2] = static_cast<float>(p.z);
}

void flight_attitude(float position[3], float velocity[3], float attitude[3], float **rows,
                     float block[10]) {
    const Geodetic aircraft =
        geodetic_from_cartesian(static_cast<double>(position[0]), static_cast<double>(position[1]),
                                static_cast<double>(position[2]));
    const LocalFrame frame = frame_from_angles(aircraft.latitude, aircraft.longitude);
    const Vec3 east = east_of(frame);
    const Vec3 north = north_of(frame);
    const Vec3 up = up_of(frame);

    // Horizontal displacement per scan line: the latitude rate times the
    // meridional radius of curvature M toward north, the longitude rate
    // times the parallel's radius N cos(lat) toward east, both at the
    // aircraft's height.
    const double w = std::sqrt(1.0 - kEcc2 * frame.sin_lat * frame.sin_lat);
    const double prime_vertical = kSemiMajor / w;
    const double meridional = kSemiMajor * kOneMinusEcc2 / (w * w * w);
    const double step_north = static_cast<double>(velocity[0]) * (meridional + aircraft.height);
    const double step_east =
        static_cast<double>(velocity[1]) * (prime_vertical + aircraft.height) * frame.cos_lat;
    const double step = std::sqrt(step_north * step_north + step_east * step_east);
    // Without motion the track axis is taken toward north.
    double track_north = 1.0;
    double track_east = 0.0;
    if (step > 0.0 && std::isfinite(step)) {
        track_north = step_north / step;
        track_east = step_east / step;
    }

    // Track axes: x along the track, y to its right, z toward nadir.
    const Vec3 axes[3] = {
        Vec3{track_north * north.x + track_east * east.x,
             track_north * north.y + track_east * east.y,
             track_north * north.z + track_east * east.z},
        Vec3{track_north * east.x - track_east * north.x,
             track_north * east.y - track_east * north.y,
             track_north * east.z - track_east * north.z},
        Vec3{-up.x, -up.y, -up.z},
    };

    // Sensor axes in track coordinates: the columns of Rz(yaw) Ry(pitch)
    // Rx(roll), i.e. roll about x, then pitch about y, then yaw about z,
    // each about the fixed track axes.
    const double roll = static_cast<double>(attitude[0]) * kRadiansPerDegree;
    const double pitch = static_cast<double>(attitude[1]) * kRadiansPerDegree;
    const double yaw = static_cast<double>(attitude[2]) * kRadiansPerDegree;
    const double cr = std::cos(roll);
    const double sr = std::sin(roll);
    const double cp = std::cos(pitch);
    const double sp = std::sin(pitch);
    const double cy = std::cos(yaw);
    const double sy = std::sin(yaw);
    const double rotation[3][3] = {
        {cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
        {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
        {-sp, cp * sr, cp * cr},
    };
    for (int i = 0; i < 3; ++i) {
        const Vec3 axis{
            rotation[0][i] * axes[0].x + rotation[1][i] * axes[1].x + rotation[2][i] * axes[2].x,
            rotation[0][i] * axes[0].y + rotation[1][i] * axes[1].y + rotation[2][i] * axes[2].y,
            rotation[0][i] * axes[0].z + rotation[1][i] * axes[1].z + rotation[2][i] * axes[2].z};
        rows[i][0] = static_cast<float>(axis.x);
        rows[i][1] = static_cast<float>(axis.y);
        rows[i][2] = static_cast<float>(axis.z);
    }

    double heading = std::atan2(track_east, track_north) * kDegreesPerRadian;
    if (heading < 0.0) {
        heading += 360.0;
    }
    block[0] = static_cast<float>(aircraft.latitude * kDegreesPerRadian);
    block[1] = static_cast<float>(aircraft.longitude * kDegreesPerRadian);
    block[2] = static_cast<float>(aircraft.height);
    block[3] = azimuth_to_float(heading);
    for (int i = 4; i < 10; ++i) {
        block[i] = 0.0f;
    }
}

void pixel_geolocate(float sun[3], float position[3], float view[3], float block[10], float **rows,
                     float *lon, float *lat, float *solz, float *sola, float *senz, float *sena) {
    (void)block;
    // Earth-fixed view direction.
    const double v0 = view[0];
    const double v1 = view[1];
    const double v2 = view[2];
    const Vec3 d{v0 * rows[0][0] + v1 * rows[1][0] + v2 * rows[2][0],
                 v0 * rows[0][1] + v1 * rows[1][1] + v2 * rows[2][1],
                 v0 * rows[0][2] + v1 * rows[1][2] + v2 * rows[2][2]};
    const Vec3 p{position[0], position[1], position[2]};

    // Ray p + t d against the ellipsoid (x^2 + y^2) / a^2 + z^2 / b^2 = 1.
    // Scaled to the unit sphere: A t^2 + 2 B t + C = 0 with
    // A = |D|^2, B = P.D, C = |P|^2 - 1.
    constexpr double kInvA = 1.0 / kSemiMajor;
    constexpr double kInvB = 1.0 / kSemiMinor;
    const Vec3 ps{p.x * kInvA, p.y * kInvA, p.z * kInvB};
    const Vec3 ds{d.x * kInvA, d.y * kInvA, d.z * kInvB};
    const double qa = dot(ds, ds);
    const double qb = dot(ps, ds);
    const double qc = dot(ps, ps) - 1.0;
    const double discriminant = qb * qb - qa * qc;
    // Above the surface the ray must head down and meet the ellipsoid; the
    // nearer root is C / (-B + sqrt(B^2 - AC)), free of cancellation.  On or
    // below the surface the nearest crossing of the line is taken.
    if (!(qa > 0.0) || !(discriminant >= 0.0) || (qc > 0.0 && !(qb < 0.0))) {
        store_fill(lon, lat, solz, sola, senz, sena);
        return;
    }
    const double root = std::sqrt(discriminant);
    const double t = qb <= 0.0 ? qc / (root - qb) : -qc / (root + qb);
    if (!std::isfinite(t)) {
        store_fill(lon, lat, solz, sola, senz, sena);
        return;
    }
    const Vec3 g{p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};

    // Geodetic coordinates of a point on the ellipsoid: its normal is
    // parallel to (x (1 - e^2), y (1 - e^2), z), so no iteration is needed.
    const double rho = std::sqrt(g.x * g.x + g.y * g.y);
    const double radial = kOneMinusEcc2 * rho;
    const double norm = std::sqrt(radial * radial + g.z * g.z);
    const double inv_norm = 1.0 / norm;
    LocalFrame frame{g.z * inv_norm, radial * inv_norm, 0.0, 1.0};
    if (rho > 0.0) {
        const double inv_rho = 1.0 / rho;
        frame.sin_lon = g.y * inv_rho;
        frame.cos_lon = g.x * inv_rho;
    }
    *lat = static_cast<float>(std::atan2(g.z, radial) * kDegreesPerRadian);
    *lon = static_cast<float>(std::atan2(g.y, g.x) * kDegreesPerRadian);

    double zen = 0.0;
    double az = 0.0;
    const Vec3 toward_sun{static_cast<double>(sun[0]) - g.x, static_cast<double>(sun[1]) - g.y,
                          static_cast<double>(sun[2]) - g.z};
    direction_angles(frame, toward_sun, &zen, &az);
    *solz = static_cast<float>(zen);
    *sola = azimuth_to_float(az);

    // Toward the aircraft: back along the view (forward when the aircraft
    // is under the surface and the crossing lies behind it).
    direction_angles(frame, Vec3{-t * d.x, -t * d.y, -t * d.z}, &zen, &az);
    *senz = static_cast<float>(zen);
    *sena = azimuth_to_float(az);
}
