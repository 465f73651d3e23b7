// The sun's position for the readers' angle computations.
#ifndef RAVEL_SUN_POSITION_H
#define RAVEL_SUN_POSITION_H

namespace ravel {

// The sun on the Earth-fixed axes, in kilometres, at an instant (epoch
// seconds): the km position of the navigation services' sun_at_epoch (the
// unit sun vector, each component multiplied by 1.496e8 in float32).
void sun_position_km(double epoch_seconds, float sun[3]);

}  // namespace ravel

#endif  // RAVEL_SUN_POSITION_H
