/*
 * libepochal: time conversions.
 *
 * Epoch seconds are float64 seconds since 1970-01-01 00:00 UTC with every
 * day counted as 86400 s (no leap seconds), on the proleptic Gregorian
 * calendar.
 */
#ifndef EPOCHAL_H
#define EPOCHAL_H

#include <stdint.h>

#ifndef RAVEL_EXPORT
#define RAVEL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Days from 1970-01-01 to year-month-day (negative before it).  A month
 * outside 1-12 moves the year by whole years first; a day outside the month
 * runs on (or back) day by day, so (year, 1, doy) is day doy of the year. */
RAVEL_EXPORT int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

/* Epoch seconds of midnight of year-month-day plus secs; secs of a day or
 * more run on into the following days. */
RAVEL_EXPORT double civil_to_epoch(int16_t year, int16_t month, int16_t day, double secs);

/* Year, day of the year (1-366) and seconds of the day of an instant. */
RAVEL_EXPORT void epoch_to_year_doy(double t, int16_t *year, int16_t *doy, double *secs);

/* Year, month, day of the month and seconds of the day of an instant. */
RAVEL_EXPORT void epoch_to_civil(double t, int16_t *year, int16_t *month, int16_t *day,
                                 double *secs);

/* The instant as text.  With code 'G': ISO 8601 UTC, "YYYY-MM-DDTHH:MM:SS.sssZ".
 * The text lives in a buffer of the library, one per thread, overwritten by
 * that thread's next call; the caller never frees it. */
RAVEL_EXPORT const char *epoch_to_iso_text(double t, char code);

/* The year, the day of the year and ((hour * 60 + minute) * 60 + second) *
 * 1000 milliseconds of the day of a civil date and time. */
RAVEL_EXPORT void civil_to_year_doy_msec(int32_t year, int32_t month, int32_t day, int32_t hour,
                                         int32_t minute, int32_t second, int32_t *year_out,
                                         int32_t *doy, int32_t *msec);

#ifdef __cplusplus
}
#endif

#endif /* EPOCHAL_H */
