/*
 * Defines proj_trans in the test program, so that calls to it arrive here before PROJ's own
 * function does the conversion. On the way in the input can be recorded; on the way out a planted
 * value can replace one component. Recording and counting apply to outermost calls only, so both
 * follow the same sequence of points.
 */
#include "proj_seam.h"

#include <dlfcn.h>
#include <proj.h>

namespace proj_seam {

namespace {

struct PlantedCoordinate {
    bool armed = false;
    int point = -1;     // which converted point is replaced
    int component = 0;  // 0 longitude, 1 latitude
    double value = 0.0;
    int converted = 0;  // points converted since arming
};

PlantedCoordinate planted;
thread_local int proj_trans_depth = 0;

}  // namespace

std::vector<std::pair<double, double>> *recorded_inputs = nullptr;

void plant_coordinate(int point, int component, double value) {
    planted = PlantedCoordinate{true, point, component, value, 0};
}

void disarm_planted() { planted = PlantedCoordinate{}; }

}  // namespace proj_seam

extern "C" __attribute__((visibility("default"))) PJ_COORD proj_trans(PJ *pj,
                                                                      PJ_DIRECTION direction,
                                                                      PJ_COORD coord) {
    using proj_seam::planted;
    using proj_seam::proj_trans_depth;
    using ProjTrans = PJ_COORD (*)(PJ *, PJ_DIRECTION, PJ_COORD);
    static const auto real = reinterpret_cast<ProjTrans>(dlsym(RTLD_NEXT, "proj_trans"));
    if (proj_trans_depth == 0 && proj_seam::recorded_inputs != nullptr) {
        proj_seam::recorded_inputs->emplace_back(coord.xy.x, coord.xy.y);
    }
    // PROJ may come back through this symbol while converting; the depth keeps such inner calls
    // from being counted as points.
    ++proj_trans_depth;
    PJ_COORD result = real(pj, direction, coord);
    --proj_trans_depth;
    if (proj_trans_depth == 0 && planted.armed) {
        if (planted.converted == planted.point) result.v[planted.component] = planted.value;
        planted.converted++;
    }
    return result;
}
