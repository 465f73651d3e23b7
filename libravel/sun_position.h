// The sun's position for the readers' angle computations.
#ifndef RAVEL_SUN_POSITION_H
#define RAVEL_SUN_POSITION_H

namespace ravel {

// The sun on the Earth-fixed axes, in kilometres, at an instant (epoch
// seconds): the unit sun vector of the navigation services for the
// instant's year, day of the year and seconds of the day, each component
// multiplied by 1.496e8 in float32.
void sun_position_km(double epoch_seconds, float sun[3]);

}  // namespace ravel

#endif  // RAVEL_SUN_POSITION_H
