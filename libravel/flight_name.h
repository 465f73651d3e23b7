// The date and UTC start of a flight line from its name.
//
// JPL names a flight line "<prefix>YYYYMMDDtHHMMSS" ("ang20170323t202244",
// "prm20200615t170500"): the instrument's prefix, the date and the UTC time
// of the first scan.  One parser reads that form for every reader; each
// reader says what a name that does not hold it means.
#ifndef RAVEL_FLIGHT_NAME_H
#define RAVEL_FLIGHT_NAME_H

#include <cstddef>
#include <cstdint>

#include "ravel_fail.h"

namespace ravel {

// Characters of "YYYYMMDDtHHMMSS" after the prefix.
constexpr std::size_t kFlightStampLength = 15;

// The start of a flight line as its name gives it.
struct FlightStart {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    // Epoch seconds of the start (epochal's count, UTC).
    double epoch = 0.0;
};

// What parse_flight_name found.
enum class FlightNameStatus {
    kOk,
    // The text does not start with prefix, eight digits, 't', six digits.
    kNotAFlightName,
    // It does, but the digits give no calendar date or no time of day.
    kInvalidDate,
};

// Reads "<prefix>YYYYMMDDtHHMMSS" at the start of name (what follows it is
// the caller's).  On kOk fills *start, epoch included; otherwise leaves it
// unchanged.
FlightNameStatus parse_flight_name(const char *name, const char *prefix, FlightStart *start);

// The last path component of path (path itself when it has no '/').
const char *last_path_component(const char *path);

}  // namespace ravel

// The flight start of name, or the caller's failure: a "-E-" line naming
// the caller's source position with the formatted message and status, when
// the name does not hold a valid "<prefix>YYYYMMDDtHHMMSS".
#define RAVEL_FLIGHT_START_OR_FAIL(name, prefix, start, status, ...) \
    do {                                                             \
        if (::ravel::parse_flight_name((name), (prefix), (start)) != \
            ::ravel::FlightNameStatus::kOk) {                        \
            RAVEL_FAIL((status), __VA_ARGS__);                       \
        }                                                            \
    } while (false)

#endif  // RAVEL_FLIGHT_NAME_H
