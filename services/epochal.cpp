// libepochal: conversions between civil dates and epoch seconds.
//
// Dates are on the proleptic Gregorian calendar and every day has 86400 s
// (no leap seconds).  All calendar arithmetic is done on whole day numbers
// in 64-bit integers (days since 1970-01-01); floating point enters only when
// seconds are added to, or taken from, the epoch of a midnight.
#include "epochal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr double kSecondsPerDayF = 86400.0;
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Floor division and the matching non-negative remainder for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a < 0) {
        --q;
    }
    return q;
}

int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

struct CivilDate {
    int64_t year;
    int64_t month;
    int64_t day;
};

// Inverse of days_from_civil for a day number counted from 1970-01-01.
CivilDate civil_from_days(int64_t days) {
    const int64_t z = days + 719468;  // days from 0000-03-01
    const int64_t era = floor_div(z, 146097);
    const int64_t day_of_era = z - era * 146097;  // [0, 146096]
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) /
        365;  // [0, 399]
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;                   // [0, 11]
    CivilDate date;
    date.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    date.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

// Day numbers of the first and the last day whose year fits the int16 year
// fields of the outputs.
int64_t first_representable_day() { return days_from_civil(INT16_MIN, 1, 1); }
int64_t last_representable_day() { return days_from_civil(INT16_MAX, 12, 31); }

// An instant split into its day number and the seconds since that day's
// midnight, 0 <= seconds < 86400.  valid is false for an instant that is not
// finite or whose year does not fit an int16.
struct DaySplit {
    bool valid;
    int64_t days;
    double seconds;
};

// Epoch seconds of the midnight that begins a day: an exact float64, a whole
// number far below 2^53.
double midnight_epoch(int64_t days) { return static_cast<double>(days * kSecondsPerDay); }

// The day is the one whose midnight is the last at or before t.  floor(t /
// 86400) may land one day off next to a midnight because the quotient is
// rounded, so the guess is checked against the exact midnights on both sides.
// The seconds of the day are then t minus that midnight, which loses nothing
// beyond what t itself carries, except for a t so close below 0 that 86400 + t
// rounds to 86400: it stays on its day with the largest seconds below 86400.
DaySplit split_epoch(double t) {
    DaySplit split{false, 0, kNotANumber};
    if (!std::isfinite(t)) {
        return split;
    }
    const double day_guess = std::floor(t / kSecondsPerDayF);
    if (day_guess < static_cast<double>(first_representable_day()) - 1.0 ||
        day_guess > static_cast<double>(last_representable_day()) + 1.0) {
        return split;
    }
    int64_t days = static_cast<int64_t>(day_guess);
    if (t < midnight_epoch(days)) {
        --days;
    } else if (t >= midnight_epoch(days + 1)) {
        ++days;
    }
    if (days < first_representable_day() || days > last_representable_day()) {
        return split;
    }
    double seconds = t - midnight_epoch(days);
    if (seconds >= kSecondsPerDayF) {
        seconds = std::nextafter(kSecondsPerDayF, 0.0);
    }
    split.valid = true;
    split.days = days;
    split.seconds = seconds;
    return split;
}

// Room for "-32768-12-31T23:59:59.999Z" and more.
thread_local char iso_text[48];

}  // namespace

// Days from 1970-01-01 to year-month-day.
//
// The year is counted from 1 March so that the leap day falls at its end;
// a 400-year era has 146097 days.  Within an era, year_of_era 0..399 and the
// day of that shifted year from the month: (153 * m' + 2) / 5 gives the days
// before month m' (m' = 0 for March ... 11 for February).  719468 is the day
// number of 1970-01-01 counted from 0000-03-01.
//
// A month outside 1..12 moves the year by whole years first; a day outside
// the month runs on (or back) day by day.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    if (month <= 2) {
        year -= 1;
    }
    const int64_t era = floor_div(year, 400);
    const int64_t year_of_era = year - era * 400;                         // [0, 399]
    const int64_t shifted_month = month > 2 ? month - 3 : month + 9;      // [0, 11]
    const int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;  // from 1 March
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

double civil_to_epoch(int16_t year, int16_t month, int16_t day, double secs) {
    const int64_t days = days_from_civil(year, month, day);
    return midnight_epoch(days) + secs;
}

// An instant that is not finite, or whose year would not fit an int16, gives
// year 0, day of the year 0 and NaN seconds.
void epoch_to_year_doy(double t, int16_t *year, int16_t *doy, double *secs) {
    const DaySplit split = split_epoch(t);
    if (!split.valid) {
        *year = 0;
        *doy = 0;
        *secs = kNotANumber;
        return;
    }
    const CivilDate date = civil_from_days(split.days);
    *year = static_cast<int16_t>(date.year);
    *doy = static_cast<int16_t>(split.days - days_from_civil(date.year, 1, 1) + 1);
    *secs = split.seconds;
}

// An instant that is not finite, or whose year would not fit an int16, gives
// year, month and day 0 and NaN seconds.
void epoch_to_civil(double t, int16_t *year, int16_t *month, int16_t *day, double *secs) {
    const DaySplit split = split_epoch(t);
    if (!split.valid) {
        *year = 0;
        *month = 0;
        *day = 0;
        *secs = kNotANumber;
        return;
    }
    const CivilDate date = civil_from_days(split.days);
    *year = static_cast<int16_t>(date.year);
    *month = static_cast<int16_t>(date.month);
    *day = static_cast<int16_t>(date.day);
    *secs = split.seconds;
}

// Every code letter gives the same text: ISO 8601 UTC with milliseconds,
// "YYYY-MM-DDTHH:MM:SS.sssZ".  The milliseconds are rounded to nearest (half
// away from zero); a rounding that reaches 86400.000 s carries into the next
// day, so 23:59:59.9996 prints as 00:00:00.000 of the following date.  An
// instant that is not finite or lies outside the years -32768..32767 gives
// "invalid time".
const char *epoch_to_iso_text(double t, char code) {
    (void)code;
    DaySplit split = split_epoch(t);
    if (!split.valid) {
        std::snprintf(iso_text, sizeof iso_text, "invalid time");
        return iso_text;
    }
    constexpr int64_t kMillisecondsPerDay = kSecondsPerDay * 1000;
    int64_t msec_of_day = static_cast<int64_t>(std::round(split.seconds * 1000.0));
    if (msec_of_day >= kMillisecondsPerDay) {
        msec_of_day -= kMillisecondsPerDay;
        ++split.days;
    }
    const CivilDate date = civil_from_days(split.days);
    const int64_t msec = msec_of_day % 1000;
    const int64_t second = msec_of_day / 1000 % 60;
    const int64_t minute = msec_of_day / 60000 % 60;
    const int64_t hour = msec_of_day / 3600000;
    std::snprintf(iso_text, sizeof iso_text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(hour),
                  static_cast<long long>(minute), static_cast<long long>(second),
                  static_cast<long long>(msec));
    return iso_text;
}

// The day of the year counts from 1 January of the given year, so a month or
// day out of range runs on past the year's end (or back before its start).
// The milliseconds are computed in 64 bits and stored as their low 32 bits.
void civil_to_year_doy_msec(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second, int32_t *year_out, int32_t *doy, int32_t *msec) {
    const int64_t day_of_year = days_from_civil(year, month, day) - days_from_civil(year, 1, 1) + 1;
    const int64_t msec_of_day = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000;
    *year_out = year;
    *doy = static_cast<int32_t>(day_of_year);
    *msec = static_cast<int32_t>(msec_of_day);
}
