#include "utm_transform.h"

#include <cmath>
#include <cstdio>

#include "ravel_fail.h"
#include "reader_state.h"

namespace ravel {
namespace {

// Turns the default context's log off for its lifetime when asked to.
class QuietProj {
  public:
    explicit QuietProj(bool quiet)
        : quiet_(quiet),
          level_(quiet ? proj_log_level(PJ_DEFAULT_CTX, PJ_LOG_NONE) : PJ_LOG_NONE) {}
    ~QuietProj() {
        if (quiet_) proj_log_level(PJ_DEFAULT_CTX, level_);
    }
    QuietProj(const QuietProj &) = delete;
    QuietProj &operator=(const QuietProj &) = delete;

  private:
    bool quiet_;
    PJ_LOG_LEVEL level_;
};

}  // namespace

PJ *create_utm_transform(int zone, const char *instrument) {
    // The source definition keeps its trailing blank: it is the text PROJ
    // has always been given for these flight lines.
    char source[1024];
    std::snprintf(source, sizeof source,
                  "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84 +units=m +no_defs ", zone);
    // PROJ's own diagnostics go to the standard error; a caller with a sink
    // of its own gets the reader's failure line instead.
    const QuietProj quiet(&current_state().sink() != &standard_sink());
    PJ *first = proj_create_crs_to_crs(PJ_DEFAULT_CTX, source,
                                       "+proj=longlat +ellps=WGS84 +datum=WGS84", nullptr);
    if (first == nullptr) {
        fail_plain(stdout, kStatusFailure, "Error - %s first PROJ projection failed to init\n",
                   instrument);
    }
    PJ *normalised = proj_normalize_for_visualization(PJ_DEFAULT_CTX, first);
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
