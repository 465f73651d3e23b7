// The calendar fields of a scan record from its epoch seconds.
#ifndef RAVEL_SCAN_CLOCK_H
#define RAVEL_SCAN_CLOCK_H

#include <cstdint>

#include "epochal.h"

namespace ravel {

// Sets year, month, day, doy, msec (truncated), hour, min and sec of a
// record (the AVIRIS-NG and L1B granule records share these fields) from
// its scan_time, through the time services' calendar of the instant.
template <typename Record>
void set_scan_clock(Record *data) {
    constexpr double kSecondsPerHour = 3600.0;
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t doy = 0;
    double seconds = 0.0;
    epoch_to_civil(data->scan_time, &year, &month, &day, &seconds);
    epoch_to_year_doy(data->scan_time, &year, &doy, &seconds);
    data->year = year;
    data->month = month;
    data->day = day;
    data->doy = doy;
    data->msec = static_cast<int32_t>(seconds * 1000.0);
    data->hour = static_cast<int32_t>(seconds / kSecondsPerHour);
    const double rest = seconds - data->hour * kSecondsPerHour;
    data->min = static_cast<int32_t>(rest / 60.0);
    data->sec = static_cast<float>(rest - data->min * 60.0);
}

}  // namespace ravel

#endif  // RAVEL_SCAN_CLOCK_H
