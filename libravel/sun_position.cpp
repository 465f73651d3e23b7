#include "sun_position.h"

#include <cstdint>

#include "epochal.h"
#include "waypath.h"

namespace ravel {

namespace {

// Sun distance in kilometres that scales the unit sun vector.
constexpr float kSunDistanceKm = 1.496e8f;

}  // namespace

void sun_position_km(double epoch_seconds, float sun[3]) {
    int16_t year16 = 0;
    int16_t doy16 = 0;
    double seconds = 0.0;
    epoch_to_year_doy(epoch_seconds, &year16, &doy16, &seconds);
    int32_t year = year16;
    int32_t doy = doy16;
    float distance = 0.0f;  // not used
    sun_vector(&year, &doy, &seconds, sun, &distance);
    for (int k = 0; k < 3; k++) sun[k] = sun[k] * kSunDistanceKm;
}

}  // namespace ravel
