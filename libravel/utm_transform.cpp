#include "utm_transform.h"

#include <cmath>
#include <cstdio>

#include "ravel_fail.h"
#include "reader_state.h"

namespace ravel {
PJ *create_utm_transform(int zone, const char *instrument) {
    // The source definition keeps its trailing blank: it is the text PROJ
    // has always been given for these flight lines.
    char source[1024];
    std::snprintf(source, sizeof source,
                  "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84 +units=m +no_defs ", zone);
    // The state's context: its own lines' transforms only (a caller with a
    // sink of its own hears nothing from PROJ, only the reader's failure
    // line).
    PJ_CONTEXT *context = current_state().proj_context();
    PJ *first =
        proj_create_crs_to_crs(context, source, "+proj=longlat +ellps=WGS84 +datum=WGS84", nullptr);
    if (first == nullptr) {
        fail_plain(stdout, kStatusFailure, "Error - %s first PROJ projection failed to init\n",
                   instrument);
    }
    PJ *normalised = proj_normalize_for_visualization(context, first);
    if (normalised == nullptr) {
        proj_destroy(first);
        fail_plain(stdout, kStatusFailure,
                   "Error - %s visualization PROJ projection failed to init\n", instrument);
    }
    proj_destroy(first);
    return normalised;
}

bool map_point_converts(PJ *pj, double x, double y) {
    constexpr double kToleranceMetres = 1e-3;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const PJ_COORD geo = proj_trans(pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
    if (!std::isfinite(geo.v[0]) || !std::isfinite(geo.v[1])) return false;
    const PJ_COORD back = proj_trans(pj, PJ_INV, geo);
    return std::fabs(back.v[0] - x) <= kToleranceMetres &&
           std::fabs(back.v[1] - y) <= kToleranceMetres;
}

void convert_map_points(PJ *pj, int n, double *x, double *y) {
    for (int i = 0; i < n; i++) {
        PJ_COORD map = proj_coord(x[i], y[i], 0.0, HUGE_VAL);
        PJ_COORD geo = proj_trans(pj, PJ_FWD, map);
        x[i] = geo.v[0];
        y[i] = geo.v[1];
    }
}

}  // namespace ravel
