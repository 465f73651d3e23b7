/*
 * Reads the start of a flight line from its name, as calendar fields and as epoch seconds.
 * parse_flight_name checks the shape, converts fixed slices of the stamp, checks their ranges and
 * writes *start only when all have passed. It expects the prefix at the very first character, so a
 * path has to go through last_path_component first.
 */
#include "flight_name.h"

#include <cstring>

#include "epochal.h"

namespace ravel {
namespace {

bool all_digits(const char *text, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Needs text that all_digits has accepted; up to nine digits fit an int32_t, and the calls here
// use at most four.
int32_t digits_value(const char *text, std::size_t count) {
    int32_t value = 0;
    for (std::size_t i = 0; i < count; i++) value = value * 10 + (text[i] - '0');
    return value;
}

int32_t days_in_month(int32_t year, int32_t month) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

FlightNameStatus parse_flight_name(const char *name, const char *prefix, FlightStart *start) {
    const std::size_t skip = std::strlen(prefix);
    if (std::strncmp(name, prefix, skip) != 0) return FlightNameStatus::kNotAFlightName;
    const char *stamp = name + skip;
    // The digit tests stop at the first character that is not a digit, so a
    // shorter name (its terminating NUL) is never read past.
    if (!all_digits(stamp, 8) || stamp[8] != 't' || !all_digits(stamp + 9, 6)) {
        return FlightNameStatus::kNotAFlightName;
    }
    FlightStart found;
    found.year = digits_value(stamp, 4);
    found.month = digits_value(stamp + 4, 2);
    found.day = digits_value(stamp + 6, 2);
    found.hour = digits_value(stamp + 9, 2);
    found.minute = digits_value(stamp + 11, 2);
    found.second = digits_value(stamp + 13, 2);
    // The month is tested before days_in_month is called, so "00" or "13" never indexes outside
    // its table. A second of 60 is refused.
    if (found.year < 1 || found.month < 1 || found.month > 12 || found.day < 1 ||
        found.day > days_in_month(found.year, found.month) || found.hour > 23 ||
        found.minute > 59 || found.second > 59) {
        return FlightNameStatus::kInvalidDate;
    }
    // The last argument is the second of the day: 20:22:44 gives 73364.
    found.epoch = civil_to_epoch(static_cast<int16_t>(found.year),
                                 static_cast<int16_t>(found.month), static_cast<int16_t>(found.day),
                                 found.hour * 3600.0 + found.minute * 60.0 + found.second);
    *start = found;
    return FlightNameStatus::kOk;
}

// The result points into path, and is empty when path ends in '/'.
const char *last_path_component(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace ravel
