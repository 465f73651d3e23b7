// A seam on PROJ's proj_trans for the test programs that link it.
//
// PROJ never turns finite map coordinates into a not-a-number or its error
// value for one pixel alone, so these programs replace proj_trans: every
// call goes to PROJ's own function, and while a planted value is armed the
// converted coordinate of one chosen point (counted in conversion order
// from the arming) is replaced.  The inputs handed to proj_trans can also
// be recorded.
#ifndef RAVEL_PROJ_SEAM_H
#define RAVEL_PROJ_SEAM_H

#include <utility>
#include <vector>

namespace proj_seam {

// From now on, the component (0 longitude, 1 latitude) of converted point
// number `point` becomes value.
void plant_coordinate(int point, int component, double value);
void disarm_planted();

// While set, the map coordinates handed to proj_trans are appended here.
extern std::vector<std::pair<double, double>> *recorded_inputs;

}  // namespace proj_seam

#endif  // RAVEL_PROJ_SEAM_H
