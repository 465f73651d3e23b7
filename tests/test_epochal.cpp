// Tests of the time service: civil dates to epoch seconds and back, day of
// the year, the ISO 8601 text and the year/day/millisecond split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "epochal.h"

namespace {

// Serves both as a non-finite instant and, negated, as the direction for nextafter.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct KnownDate {
    int16_t year;
    int16_t month;
    int16_t day;
    // Day of the year, counted from 1 on 1 January.
    int16_t doy;
    double epoch;  // epoch seconds of the date's midnight
};

// Day 60 is 29 February in 2092, a leap year, but 1 March in 1900 and 2100, which are not. Rows
// before 1970 have negative epochs.
const KnownDate kKnownDates[] = {
    {1970, 1, 1, 1, 0.0},
    {2000, 1, 1, 1, 946684800.0},
    {1992, 10, 13, 287, 718934400.0},
    {2091, 12, 31, 365, 3849897600.0},
    {2092, 2, 29, 60, 3855081600.0},
    {2100, 3, 1, 60, 4107542400.0},
    {2038, 1, 19, 19, 2147472000.0},
    {1969, 12, 31, 365, -86400.0},
    {1900, 1, 1, 1, -2208988800.0},
    {1900, 3, 1, 60, -2203891200.0},
};

TEST(EpochalKnownDates, MidnightEpochs) {
    for (const KnownDate &c : kKnownDates) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        // Exact comparison is right here: whole seconds of this size have an exact double.
        EXPECT_EQ(civil_to_epoch(c.year, c.month, c.day, 0.0), c.epoch);
    }
}

TEST(EpochalKnownDates, EpochsBackToDates) {
    for (const KnownDate &c : kKnownDates) {
        SCOPED_TRACE(c.epoch);
        // The fraction .75 is exact in binary, so adding the time of day and splitting it off
        // again loses nothing. For 1969-12-31 the instant is -41103.25, yet the seconds must still
        // count forward from that day's midnight.
        const double t = c.epoch + 45296.75;  // 12:34:56.75
        int16_t year = 0, month = 0, day = 0, doy = 0;
        double secs = -1.0;
        epoch_to_civil(t, &year, &month, &day, &secs);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(secs, 45296.75);
        // Reset, so that the second conversion can't pass on the values the first one left behind.
        year = 0;
        secs = -1.0;
        epoch_to_year_doy(t, &year, &doy, &secs);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(doy, c.doy);
        EXPECT_EQ(secs, 45296.75);
    }
}

// The Gregorian rule, written out here so that the tests don't lean on the calendar they check:
// 2000 is a leap year, 1900 and 2100 are not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table without a check.
int month_length(int year, int month) {
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kLengths[month - 1];
}

// Walks every day from 1900-01-01 to 2100-12-31 with a month-length table
// and checks each date against a running day count, and that every
// conversion gives the date and the seconds back.
TEST(EpochalRoundTrip, EveryDayFrom1900To2100) {
    // Each is a multiple of 1/8, so midnight + s is exact over the whole range of years, and the
    // checks below can use == without a tolerance.
    const double kSeconds[] = {0.0, 0.5, 3600.125, 43200.25, 86399.5};
    double midnight = -2208988800.0;  // 1900-01-01
    int failures = 0;
    // The failure limit is tested only between years, so a broken conversion can still report many
    // more than ten: up to five for each day of the year in which the limit is passed.
    for (int year = 1900; year <= 2100 && failures < 10; ++year) {
        int day_of_year = 0;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= month_length(year, month); ++day) {
                ++day_of_year;
                for (double s : kSeconds) {
                    const double t =
                        civil_to_epoch(static_cast<int16_t>(year), static_cast<int16_t>(month),
                                       static_cast<int16_t>(day), s);
                    int16_t y = 0, m = 0, d = 0, doy = 0, y2 = 0;
                    double secs = -1.0, secs2 = -1.0;
                    epoch_to_civil(t, &y, &m, &d, &secs);
                    epoch_to_year_doy(t, &y2, &doy, &secs2);
                    // The epoch is checked against the running count as well as the way back,
                    // since two conversions with the same error would still agree with each other.
                    const bool ok = t == midnight + s && y == year && m == month && d == day &&
                                    secs == s && y2 == year && doy == day_of_year && secs2 == s;
                    if (!ok) {
                        ++failures;
                        ADD_FAILURE()
                            << year << "-" << month << "-" << day << " + " << s << " s: epoch " << t
                            << " (want " << midnight + s << "), back " << y << "-" << m << "-" << d
                            << " " << secs << ", doy " << y2 << "/" << doy << " " << secs2;
                    }
                }
                // The day count moves on by 86400 seconds for every calendar day, without calling
                // the service, which keeps it an independent reference. It must step once per day,
                // outside the loop over the seconds.
                midnight += 86400.0;
            }
        }
    }
}

struct YearLength {
    int16_t year;
    int16_t days;
};

TEST(EpochalLeapYears, LastDayOfYearAndDayAfterFebruary28) {
    // The years 1900 and 2100 are divisible by 4 but are not leap years; 2000 is one, as it is
    // divisible by 400.
    const YearLength kYears[] = {{1992, 366}, {2000, 366}, {2092, 366}, {1996, 366},
                                 {1900, 365}, {2091, 365}, {2100, 365}, {2001, 365}};
    for (const YearLength &c : kYears) {
        SCOPED_TRACE(c.year);
        int16_t year = 0, doy = 0;
        double secs = -1.0;
        epoch_to_year_doy(civil_to_epoch(c.year, 12, 31, 0.0), &year, &doy, &secs);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(doy, c.days);
        // The day after 28 February is 29 February in a leap year, 1 March
        // otherwise.
        int16_t month = 0, day = 0;
        // 86400 seconds past the midnight of 28 February is the next midnight: 29 February in
        // 1992, 1 March in 1900.
        epoch_to_civil(civil_to_epoch(c.year, 2, 28, 86400.0), &year, &month, &day, &secs);
        EXPECT_EQ(month, c.days == 366 ? 2 : 3);
        EXPECT_EQ(day, c.days == 366 ? 29 : 1);
    }
}

// A date with seconds outside 0 to 86400, and the date and seconds that the same instant should
// split into.
struct RunOn {
    int16_t year, month, day;
    double secs;
    int16_t want_year, want_month, want_day;
    double want_secs;
};

TEST(EpochalSecondsRunOn, IntoFollowingAndPrecedingDays) {
    // Seconds may be negative or span many days. From 1970-01-01, -86400.5 goes back one day and
    // half a second more, to 1969-12-30 at 86399.5. From 2091-12-31, 367 days are one to reach
    // 2092-01-01 and 366 for that leap year, which gives 2093-01-01.
    const RunOn kCases[] = {
        {2000, 1, 1, 86400.0, 2000, 1, 2, 0.0},
        {2000, 1, 1, 2 * 86400.0 + 5.0, 2000, 1, 3, 5.0},
        {2000, 12, 31, 86400.0 + 1.5, 2001, 1, 1, 1.5},
        {2000, 2, 28, 2 * 86400.0, 2000, 3, 1, 0.0},
        {2000, 1, 1, -1.0, 1999, 12, 31, 86399.0},
        {1970, 1, 1, -86400.5, 1969, 12, 30, 86399.5},
        {2091, 12, 31, 86400.0 * 367, 2093, 1, 1, 0.0},
    };
    for (const RunOn &c : kCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day) + " + " + std::to_string(c.secs));
        const double t = civil_to_epoch(c.year, c.month, c.day, c.secs);
        // Both sides come from the same function, so this shows only that the two spellings agree;
        // the split below ties the instant to the expected date.
        EXPECT_EQ(t, civil_to_epoch(c.want_year, c.want_month, c.want_day, c.want_secs));
        int16_t year = 0, month = 0, day = 0;
        double secs = -1.0;
        epoch_to_civil(t, &year, &month, &day, &secs);
        EXPECT_EQ(year, c.want_year);
        EXPECT_EQ(month, c.want_month);
        EXPECT_EQ(day, c.want_day);
        EXPECT_EQ(secs, c.want_secs);
    }
}

// Instants just before a midnight, where t / 86400 rounds up to a whole day,
// still belong to the earlier day with seconds below 86400.
TEST(EpochalSplit, InstantsJustBeforeMidnight) {
    const double kMidnights[] = {946684800.0, 86400.0, -86400.0, -2208988800.0, 3849897600.0};
    for (double midnight : kMidnights) {
        SCOPED_TRACE(midnight);
        // The closest double below the midnight, also for negative instants, as the step is
        // towards minus infinity.
        const double t = std::nextafter(midnight, -kInfinity);
        int16_t year = 0, doy = 0, year_at = 0, doy_at = 0;
        double secs = -1.0, secs_at = -1.0;
        epoch_to_year_doy(t, &year, &doy, &secs);
        epoch_to_year_doy(midnight, &year_at, &doy_at, &secs_at);
        EXPECT_EQ(secs_at, 0.0);
        EXPECT_GE(secs, 0.0);
        EXPECT_LT(secs, 86400.0);
        // The day of the year is passed as a day of January and runs on through the months, so it
        // leads back to the same instant without a month. For the midnight of 2000-01-01 the day
        // is 365 of 1999, and day 366 in the next check rolls over to the new year.
        EXPECT_EQ(civil_to_epoch(year, 1, doy, secs), t);
        EXPECT_EQ(civil_to_epoch(year, 1, static_cast<int16_t>(doy + 1), 0.0), midnight);
    }
}

// A negative instant too close to 0 for 86400 + t to be represented stays on
// 1969-12-31, with the largest seconds below 86400.
TEST(EpochalSplit, TinyNegativeInstantStaysOnTheEarlierDay) {
    // Doubles just below 86400 are about 1.5e-11 apart, so 86400 - 1e-13 rounds to 86400, a second
    // that the earlier day doesn't have. The last value is the negative number closest to zero.
    for (double t : {-1e-300, -1e-13, -std::nextafter(0.0, 1.0)}) {
        SCOPED_TRACE(t);
        int16_t year = 0, month = 0, day = 0;
        double secs = -1.0;
        epoch_to_civil(t, &year, &month, &day, &secs);
        EXPECT_EQ(year, 1969);
        EXPECT_EQ(month, 12);
        EXPECT_EQ(day, 31);
        EXPECT_EQ(secs, std::nextafter(86400.0, 0.0));
        // The text rounds to milliseconds and so carries into 1970, while the split into fields
        // stays on 1969-12-31. The two may differ in date for the same instant.
        EXPECT_STREQ(epoch_to_iso_text(t, 'G'), "1970-01-01T00:00:00.000Z");
    }
}

TEST(EpochalSplit, NonFiniteInstantGivesZeroFieldsAndNaNSeconds) {
    // The last two are finite but far outside the int16 years: -1e13 seconds is more than 300000
    // years before 1970. They must give the same result as NaN and the infinities.
    const double kInstants[] = {std::numeric_limits<double>::quiet_NaN(), kInfinity, -kInfinity,
                                1e300, -1e13};
    for (double t : kInstants) {
        SCOPED_TRACE(t);
        // The fields start at 1 and the seconds at 0, so the expected zeros and NaN must have been
        // written by the call.
        int16_t year = 1, month = 1, day = 1, doy = 1;
        double secs = 0.0;
        epoch_to_civil(t, &year, &month, &day, &secs);
        EXPECT_EQ(year, 0);
        EXPECT_EQ(month, 0);
        EXPECT_EQ(day, 0);
        EXPECT_TRUE(std::isnan(secs));
        year = 1;
        secs = 0.0;
        epoch_to_year_doy(t, &year, &doy, &secs);
        EXPECT_EQ(year, 0);
        EXPECT_EQ(doy, 0);
        EXPECT_TRUE(std::isnan(secs));
        EXPECT_STREQ(epoch_to_iso_text(t, 'G'), "invalid time");
    }
}

struct IsoCase {
    double t;
    const char *text;
};

TEST(EpochalIsoText, FormatsAndMillisecondCarry) {
    // The instant is rounded to the millisecond before it is split, so a carry can reach any
    // field: 59.9996 becomes 00:01:00.000, and the last 0.0004 seconds of 2091 already read
    // 2092-01-01. With 59.9994 there is no carry.
    const IsoCase kCases[] = {
        {0.0, "1970-01-01T00:00:00.000Z"},
        {946684800.0 + 3661.5, "2000-01-01T01:01:01.500Z"},
        {718934400.0 + 63000.0 + 12.3456, "1992-10-13T17:30:12.346Z"},
        {59.9996, "1970-01-01T00:01:00.000Z"},
        {59.9994, "1970-01-01T00:00:59.999Z"},
        {3849897600.0 + 86399.9996, "2092-01-01T00:00:00.000Z"},
        {3849897600.0 + 86399.999, "2091-12-31T23:59:59.999Z"},
        {-0.0004, "1970-01-01T00:00:00.000Z"},
        {-0.001, "1969-12-31T23:59:59.999Z"},
        {-2208988800.0, "1900-01-01T00:00:00.000Z"},
        {4133894400.0 + 86399.0, "2100-12-31T23:59:59.000Z"},
    };
    for (const IsoCase &c : kCases) {
        SCOPED_TRACE(c.t);
        EXPECT_STREQ(epoch_to_iso_text(c.t, 'G'), c.text);
    }
}

TEST(EpochalIsoText, EveryCodeGivesTheSameTextInTheServiceBuffer) {
    const char *first = epoch_to_iso_text(946684800.0, 'G');
    EXPECT_STREQ(first, "2000-01-01T00:00:00.000Z");
    for (char code : {'g', 'L', 'X', '\0'}) {
        // Compares the addresses, not the texts: each call returns the same buffer. The text
        // behind "first" has therefore changed from 2000 to 1992, and a caller must copy a result
        // it wants to keep past the next call.
        EXPECT_EQ(epoch_to_iso_text(718934400.0, code), first);
        EXPECT_STREQ(first, "1992-10-13T00:00:00.000Z");
    }
}

struct DoyMsecCase {
    int32_t year, month, day, hour, minute, second;
    int32_t doy, msec;
};

TEST(EpochalYearDoyMsec, FillsAllThreeFields) {
    // The milliseconds count from midnight, so 17:30:00 gives 63000 s, or 63000000. Hour 24 in the
    // last row is not carried into the next day: the day stays 61 and the milliseconds reach
    // 86400000.
    const DoyMsecCase kCases[] = {
        {1992, 10, 13, 17, 30, 0, 287, 63000000}, {2000, 12, 31, 23, 59, 59, 366, 86399000},
        {2091, 12, 31, 0, 0, 1, 365, 1000},       {2092, 2, 29, 12, 0, 0, 60, 43200000},
        {2100, 3, 1, 0, 1, 0, 60, 60000},         {1900, 1, 1, 0, 0, 0, 1, 0},
        {2024, 3, 1, 24, 0, 0, 61, 86400000},
    };
    for (const DoyMsecCase &c : kCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        // Start from all bits set so that a partial write shows.
        int32_t year = -1, doy = -1, msec = -1;
        civil_to_year_doy_msec(c.year, c.month, c.day, c.hour, c.minute, c.second, &year, &doy,
                               &msec);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(doy, c.doy);
        EXPECT_EQ(msec, c.msec);
    }
}

// The day of the year agrees with the epoch conversion on every day.
TEST(EpochalYearDoyMsec, DayOfYearAgreesWithEpochConversion) {
    for (int32_t year : {1900, 1992, 2000, 2091, 2092, 2100}) {
        for (int32_t month = 1; month <= 12; ++month) {
            for (int32_t day = 1; day <= month_length(year, month); ++day) {
                int32_t year_out = 0, doy = 0, msec = 0;
                civil_to_year_doy_msec(year, month, day, 0, 0, 0, &year_out, &doy, &msec);
                int16_t y = 0, doy16 = 0;
                double secs = 0.0;
                epoch_to_year_doy(
                    civil_to_epoch(static_cast<int16_t>(year), static_cast<int16_t>(month),
                                   static_cast<int16_t>(day), 0.0),
                    &y, &doy16, &secs);
                // Fatal, so the walk ends at the first day on which the two services disagree.
                ASSERT_EQ(doy, doy16) << year << "-" << month << "-" << day;
            }
        }
    }
}

// Day numbers from 1970-01-01, beyond the int16 years of the other services
// too, and dates whose month or day lies outside its range.
TEST(EpochalDayNumbers, KnownDatesAndDatesThatRunOn) {
    // 64-bit fields, as the rows hold years beyond int16 as well as zero and negative months and
    // days.
    struct Case {
        int64_t year, month, day;
        int64_t days;
    };
    // Days count from 0 at 1970-01-01 and go negative before it. Month -11 of 2000 lies twelve
    // months before January, so it is January 1999: 10957 - 365 = 10592.
    const Case cases[] = {
        {1970, 1, 1, 0},
        {1969, 12, 31, -1},
        {2000, 1, 1, 10957},
        {2000, 2, 29, 11016},
        {2000, 3, 1, 11017},
        {1900, 3, 1, -25508},
        {1600, 2, 29, -135081},
        {2100, 2, 28, 47540},
        {2015, 6, 1, 16587},
        {1, 1, 1, -719162},
        {9999, 12, 31, 2932896},
        {100000, 1, 1, 35804722},
        // Month 13 is January of the next year, month 0 December of the last.
        {2016, 13, 1, 17167},
        {2017, 0, 31, 17166},
        {2000, -11, 1, 10592},
        // Day 0 is the last day of the month before; day 366 of a leap year
        // is its 31 December, day 367 the next 1 January.
        {2000, 3, 0, 11016},
        {2016, 1, 366, 17166},
        {2016, 1, 367, 17167},
        {1970, 1, -365, -366},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

// Every midnight of the epoch conversion is its day number times 86400.
TEST(EpochalDayNumbers, AgreeWithMidnightEpochsOnEveryDay) {
    for (int32_t year : {1899, 1900, 1969, 1970, 2000, 2091, 2092, 2100}) {
        for (int32_t month = 1; month <= 12; ++month) {
            for (int32_t day = 1; day <= month_length(year, month); ++day) {
                const double midnight =
                    civil_to_epoch(static_cast<int16_t>(year), static_cast<int16_t>(month),
                                   static_cast<int16_t>(day), 0.0);
                // Both sides are whole numbers small enough for a double to hold exactly, so they
                // must be equal to the last bit.
                ASSERT_EQ(static_cast<double>(days_from_civil(year, month, day)) * 86400.0,
                          midnight)
                    << year << "-" << month << "-" << day;
            }
        }
    }
}

}  // namespace
