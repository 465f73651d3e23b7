// The UTM-to-geographic transform of both readers.
#ifndef RAVEL_UTM_TRANSFORM_H
#define RAVEL_UTM_TRANSFORM_H

#include <proj.h>

namespace ravel {

// Builds the transform from UTM zone `zone` on WGS84 (metres) to longitude
// and latitude on WGS84 (degrees), normalised so that longitude comes
// first.  The caller owns the result (proj_destroy).  When PROJ cannot
// create or normalise it, fails (status 1) with "Error - <instrument>
// first PROJ projection failed to init" (or "... visualization ...") for
// the standard output.  The transform lives in the PROJ context of the
// state in force (ReaderState::proj_context), which must outlive it.
PJ *create_utm_transform(int zone, const char *instrument);

// Converts n map points in place: x holds eastings on entry and longitudes
// on return, y northings and latitudes.  Each point goes through
// proj_trans as (x, y, 0, +infinity); what PROJ yields is stored, error
// values included.  n <= 0 does nothing.
void convert_map_points(PJ *pj, int n, double *x, double *y);

// True when the map point (x, y) is a position of the transform's zone: it
// converts to finite longitude and latitude that convert back to within a
// millimetre of the point.  PROJ answers some points far outside any UTM
// grid (a northing of 1e20) with finite values that are no position at
// all; the round trip tells them apart.
bool map_point_converts(PJ *pj, double x, double y);

}  // namespace ravel

#endif  // RAVEL_UTM_TRANSFORM_H
