/*
 * Runs sun_at_epoch into a local record and hands back only its km components.
 */
#include "sun_position.h"

#include "waypath.h"

namespace ravel {

void sun_position_km(double epoch_seconds, float sun[3]) {
    SunAtEpoch at{};
    sun_at_epoch(epoch_seconds, &at);
    for (int k = 0; k < 3; k++) sun[k] = at.km[k];
}

}  // namespace ravel
