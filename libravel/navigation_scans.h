// Geolocation of the scan lines of an AVIRIS flight line from its fitted
// navigation track, spread over the processor cores the process may use.
// Internal to the library (not exported).
#ifndef RAVEL_NAVIGATION_SCANS_H
#define RAVEL_NAVIGATION_SCANS_H

#include <cstdint>

#include "libravel.h"

namespace ravel {

// Truncation toward zero of a float to int32, defined for every input:
// a value that does not fit (or a not-a-number) gives INT32_MIN, the
// result the x86 conversion instruction delivers for it.
inline int32_t truncate_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The straight-line track of the navigation file and the view of each pixel.
struct NavigationTrack {
    double c0_lat = 0.0;  // latitude fit: intercept and slope per scan line
    double c1_lat = 0.0;
    double c0_lon = 0.0;  // longitude fit, likewise
    double c1_lon = 0.0;
    float velocity[3] = {};         // from flight_velocity
    const float *view_y = nullptr;  // npix view components in sensor axes
    const float *view_z = nullptr;
};

// Number of processors in the affinity mask of the calling thread (at
// least 1): a job given one core by its scheduler or by taskset gets 1.
unsigned usable_cpus();

// Geolocates scan lines 0 to nscan - 1 of npix pixels into data's lon,
// lat, senz, sena, solz and sola, from data's utc and alt, on up to
// threads threads (the calling thread included); every thread is joined
// before the call returns.  Each scan line depends only on its own inputs,
// so the arrays are the same whatever the number of threads.  The record's
// hour, min, sec and scan_time end as those of the last scan line.
void geolocate_scan_lines(AvirisPrivateData *data, int32_t nscan, int32_t npix,
                          const NavigationTrack &track, unsigned threads);

}  // namespace ravel

#endif  // RAVEL_NAVIGATION_SCANS_H
