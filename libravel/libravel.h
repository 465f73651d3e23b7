/*
 * libravel: readers of the calibrated-radiance flight lines of the AVIRIS,
 * PRISM and AVIRIS-NG airborne imaging spectrometers, and the toolkit they
 * share.
 *
 * The library serves a host Level-1 framework: the host opens a flight
 * line, reads it one scan line at a time and closes it.  Every record that
 * an open returns is owned by the library and released by the matching
 * close; the host only reads it.  Failures are not returned: a reader that
 * meets a missing file, a short read, a failed allocation or incomplete
 * metadata writes one "-E- <source> line <n>: ..." line and ends the
 * process (status 255 for a file that cannot be opened, 1 otherwise).
 *
 * The library keeps module state (the tag-line copies, the AVIRIS gap
 * filling statics, the PRISM scan-line arrays): one flight line per reader
 * at a time, on one thread.
 */
#ifndef LIBRAVEL_H
#define LIBRAVEL_H

#include <gsl/gsl_spline.h>
#include <proj.h>
#include <stdint.h>
#include <stdio.h>

#include "ravel_export.h"
#include "ravel_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Radiance stored for a raw value of 0 or below. */
#define FILL_LT (-32767.0f)
/* Band limit of the AVIRIS reader: size of wave, fwhm and gain. */
#define AV_MAXBANDS 224
/* Band limit of the PRISM reader: size of wave, fwhm and gain. */
#define PR_MAXBANDS 285

/*
 * One AVIRIS flight line.  Created by open_aviris, released by close_aviris.
 * Flight-line arrays are indexed scan * npix + pixel; Lt is band-major
 * (band * npix + pixel) and holds the current scan line only.
 */
typedef struct {
    int32_t year;        /* calendar year, four digits */
    int32_t day;         /* day of the month */
    int32_t month;       /* month, 1-12 */
    int32_t doy;         /* day of the year */
    int32_t msec;        /* milliseconds of the day */
    int32_t hour;        /* UTC hour of the current scan */
    int32_t min;         /* minute of the current scan */
    float sec;           /* seconds of the current scan */
    int32_t npix;        /* pixels per scan line ("samples") */
    int32_t nscan;       /* scan lines ("lines") */
    int32_t eph_nscan;   /* ephemeris records ("lines" of <base>_obs.hdr) */
    int32_t eph_npix;    /* "samples" of <base>_obs.hdr, kept for the host */
    float *sena;         /* sensor azimuth, nscan * npix, degrees */
    float *senz;         /* sensor zenith, nscan * npix, degrees */
    float *sola;         /* solar azimuth, nscan * npix, degrees */
    float *solz;         /* solar zenith, nscan * npix, degrees */
    float *utc;          /* UTC decimal hours, nscan * npix (navigation road: first nscan) */
    float lat0;          /* latitude of the first ephemeris record, degrees */
    float lon0;          /* longitude of the first ephemeris record, degrees */
    float dist_min;      /* smallest distance of an ephemeris record from the first */
    float dist_max;      /* largest distance of an ephemeris record from the first */
    float *Lt;           /* radiance of the current scan, numBands * npix, band-major */
    float *gain_inv;     /* 1 / gain per band when read from <base>.gain, else NULL */
    float *alt;          /* aircraft altitude per scan line, metres, nscan */
    float *wave;         /* band centre wavelengths, AV_MAXBANDS */
    float *fwhm;         /* band widths, AV_MAXBANDS */
    PJ *pj;              /* UTM zone -> longitude/latitude; NULL on the navigation road */
    float easting;       /* map easting of the upper-left pixel, metres */
    float northing;      /* map northing of the upper-left pixel, metres */
    float rotation;      /* grid rotation, degrees */
    float pixSize;       /* pixel size, metres */
    double *gain;        /* per-band divisor of the raw counts, AV_MAXBANDS */
    double *lon;         /* longitude, nscan * npix, degrees */
    double *lat;         /* latitude, nscan * npix, degrees */
    double scan_time;    /* epoch seconds of the current scan */
    int32_t utmZone;     /* UTM zone number */
    int32_t numBands;    /* bands, at most AV_MAXBANDS */
    int32_t interleave;  /* 0 = bip, 1 = bil */
    int32_t orientation; /* -1 when the rotation exceeds 45 degrees, else 1 */
    int32_t have_nav;    /* 1 when the geometry came from a navigation file */
    int32_t have_gains;  /* 1 once the gains are settled */
    FILE *av_fp;         /* the radiance image, "rb" */
    gsl_spline *spline;  /* elevation over distance; NULL on the navigation road */
    gsl_interp_accel *spline_acc; /* the spline's accelerator, or NULL */
} AvirisPrivateData;

/*
 * One PRISM flight line.  Created by open_prism (or createPrivateData_pr),
 * released by close_prism.  The per-pixel arrays hold the current scan line;
 * Lt is pixel-major (pixel * numBands + band).
 */
typedef struct {
    int32_t year;       /* calendar year */
    int32_t day;        /* day of the month */
    int32_t month;      /* month, 1-12 */
    int32_t doy;        /* day of the year of the flight-line start */
    int32_t msec;       /* milliseconds of the day at the flight-line start */
    int32_t hour;       /* UTC hour: of the start after the open, of the scan after a read */
    int32_t min;        /* minute, likewise */
    float sec;          /* seconds, likewise */
    double start_time;  /* epoch seconds of the flight-line start */
    double end_time;    /* epoch seconds of the flight-line end */
    int32_t npix;       /* pixels per scan line ("samples") */
    int32_t nscan;      /* scan lines ("lines") */
    float *sena;        /* sensor azimuth, npix, degrees */
    float *senz;        /* sensor zenith, npix, degrees */
    float *sola;        /* solar azimuth, npix, degrees */
    float *solz;        /* solar zenith, npix, degrees */
    float *utc;         /* UTC decimal hours of the current scan, npix */
    double *gain;       /* per-band divisor, PR_MAXBANDS (1.0 for the first numBands) */
    double *lon;        /* longitude, npix, degrees (-9999 where not a number) */
    double *lat;        /* latitude, npix, degrees (-9999 where not a number) */
    double scan_time;   /* epoch seconds of the current scan */
    double *wave;       /* band centre wavelengths x 1000, PR_MAXBANDS */
    double *fwhm;       /* band widths x 1000, PR_MAXBANDS */
    PJ *pj;             /* UTM zone -> longitude/latitude */
    double easting;     /* map easting of the grid origin, metres */
    double northing;    /* map northing of the grid origin, metres */
    double rotation;    /* grid rotation, degrees */
    double pixSize;     /* pixel size, metres */
    int32_t utmZone;    /* UTM zone number */
    int32_t numBands;   /* bands, 1 to PR_MAXBANDS */
    int32_t interleave; /* 0 = bip, 1 = bil */
    float *Lt;          /* radiance of the current scan, npix * numBands, pixel-major */
    FILE *pr_fp;        /* the radiance image <base>_rdn_ort, "rb" */
    float alt;          /* aircraft altitude, kilometres, not metres ("Alt" x 0.3048) */
} PrismPrivateData;

/* Value handed over by the AVIRIS-NG reader for a position, an angle or an
 * altitude that its file marks as fill ("data ignore value"). */
#define AVNG_FILL (-9999.0)
/* Bands of the AVIRIS-NG location file: longitude, latitude, elevation. */
#define AVNG_LOC_BANDS 3
/* Bands of the AVIRIS-NG observation file: path length, to-sensor azimuth
 * and zenith, to-sun azimuth and zenith, solar phase, slope, aspect,
 * cosine(i), UTC time, Earth-Sun distance, in this order. */
#define AVNG_OBS_BANDS 11

/*
 * One of the three images of an AVIRIS-NG flight line (radiance, location,
 * observation geometry) as its ENVI header describes it.  Part of
 * AvirisNgPrivateData; the reader's own, the host only reads it.
 */
typedef struct {
    char *name;           /* path of the image: its header name without ".hdr" */
    int32_t fd;           /* read-only descriptor of the image, -1 once closed */
    int32_t bands;        /* "bands" */
    int32_t interleave;   /* "interleave": 0 = bip, 1 = bil, 2 = bsq */
    int32_t swap;         /* 1 when "byte order" differs from the host's */
    int32_t element_size; /* bytes per value: 4 (float32) or 8 (float64) */
    int32_t have_ignore;  /* 1 when the header gives "data ignore value" */
    double ignore;        /* "data ignore value" (0 when there is none) */
    int64_t offset;       /* "header offset": bytes before the first value */
    int64_t record_bytes; /* bytes of one scan line: samples x bands x element_size */
    void *record;         /* one scan line as the file holds it (record_bytes), or
                             NULL for a bil or bsq radiance, read into Lt */
} AvirisNgImage;

/*
 * One AVIRIS-NG flight line in sensor geometry: the radiance image
 * <line>_rdn_<version>_img and beside it <line>_rdn_<version>_loc and
 * <line>_rdn_<version>_obs, each with its ".hdr".  Created by
 * open_aviris_ng, released by close_aviris_ng.  Only one scan line is held:
 * every per-pixel array has npix entries and belongs to the current scan,
 * and Lt is band-major (band * npix + pixel).  Positions and angles are the
 * files' values rounded to the field's type; a value equal to its file's
 * "data ignore value" is handed over as AVNG_FILL, a radiance equal to the
 * radiance's "data ignore value" (or not finite) as FILL_LT.
 *
 * Or one orthorectified flight line (grid == 1): a radiance header with
 * "map info" puts the radiance on a UTM grid, and the observation geometry
 * on the same grid stands beside it (<stem>_obs_ort or
 * angYYYYMMDDtHHNNSS_obs_ort), with the lookup table (<stem>_glt or
 * angYYYYMMDDtHHNNSS_ort_glt) and the raw location image (<stem>_loc) when
 * they are there.  One scan is one row of the grid.
 */
typedef struct {
    int32_t year;       /* calendar year: of the start after the open, of the scan after a read */
    int32_t day;        /* day of the month, likewise */
    int32_t month;      /* month, 1-12, likewise */
    int32_t doy;        /* day of the year, likewise */
    int32_t msec;       /* milliseconds of the day, likewise (truncated) */
    int32_t hour;       /* UTC hour, likewise */
    int32_t min;        /* minute, likewise */
    float sec;          /* seconds, likewise */
    double start_time;  /* epoch seconds of the start in the name (angYYYYMMDDtHHNNSS) */
    double scan_time;   /* epoch seconds of the current scan (start_time after the open); on a
                           map grid the time of the row's centre-most pixel that has one (of
                           the nearest row that has one when none has) */
    int32_t npix;       /* pixels per scan line ("samples" of all three headers) */
    int32_t nscan;      /* scan lines ("lines" of all three headers) */
    int32_t numBands;   /* radiance bands ("bands" of the radiance header) */
    float *wave;        /* band centre wavelengths, numBands, nm */
    float *fwhm;        /* band widths, numBands, nm; AVNG_FILL for every band of a grid
                           line whose header gives no "fwhm" */
    double *lon;        /* longitude (WGS-84), npix, degrees */
    double *lat;        /* latitude (WGS-84), npix, degrees */
    float *sena;        /* to-sensor azimuth, npix, degrees clockwise from north */
    float *senz;        /* to-sensor zenith, npix, degrees */
    float *sola;        /* to-sun azimuth, npix, degrees clockwise from north */
    float *solz;        /* to-sun zenith, npix, degrees */
    float alt;          /* aircraft altitude of the scan, metres: elevation + path length x
                           cos(to-sensor zenith) at pixel npix / 2 (the nearest pixel that is
                           not fill when it is; AVNG_FILL when every pixel is); on a map grid
                           at the centre-most pixel that has a time, the elevation being that
                           of its raw pixel */
    float *Lt;          /* radiance of the current scan, numBands * npix, band-major,
                           uW cm-2 nm-1 sr-1 as stored (no gains) */
    AvirisNgImage rdn;  /* the radiance image */
    AvirisNgImage loc;  /* the location image (AVNG_LOC_BANDS float64) */
    AvirisNgImage obs;  /* the observation-geometry image (AVNG_OBS_BANDS float64); on a map
                           grid the one on the radiance's grid (<stem>_obs_ort) */
    double *pixel_time; /* epoch seconds of each pixel of the current scan, npix, from the
                           observation image's UTC time put on the day that brings it within
                           12 h of start_time; AVNG_FILL where the pixel has no time */
    int32_t grid;       /* 0 = sensor geometry, 1 = map grid (orthorectified): one scan is one
                           row of the grid, lon and lat are the centres of its pixels */
    /* The map grid (grid == 1; zero and NULL in sensor geometry). */
    int32_t utm_zone; /* UTM zone of the grid (north, WGS-84) */
    double easting;   /* map coordinates (m) of the outer corner of the first pixel */
    double northing;
    double pixel_size;     /* metres, along both axes */
    double rotation;       /* degrees counter-clockwise from map east to the pixel axis */
    char *map_info;        /* the radiance header's "map info" value as written, braces kept */
    PJ *pj;                /* UTM zone -> longitude/latitude (WGS-84) */
    int32_t have_altitude; /* 1 when the lookup table and the location image give the
                              ground elevation under each grid pixel; alt is AVNG_FILL
                              otherwise */
    int32_t raw_samples;   /* samples and lines of the location image (raw geometry), */
    int32_t raw_lines;     /*   0 without one */
    AvirisNgImage glt;     /* the lookup table: raw sample and line of each grid pixel, int32,
                              from 1, 0 for none, negative for infill (fd -1 without one);
                              on a map grid loc is the raw-geometry location image, read one
                              elevation at a time */
} AvirisNgPrivateData;

/* ---- AVIRIS reader ---------------------------------------------------- */

/* Tells whether filename is an AVIRIS processing header.  Returns 1 and
 * fills the image, navigation and gain name buffers (each of size bytes,
 * caller-owned) and the header name buffer from its keys; returns 0
 * otherwise, with the image, navigation and gain buffers emptied. */
RAVEL_EXPORT int checkAvProcessFile(const char *filename, char *hdrfile, char *imgfile,
                                    char *navfile, char *gainfile, int size);

/* Opens an AVIRIS flight line.  Only hdrfile is needed; an empty imgfile,
 * navfile or gainfile means "not given".  The new record is stored in *data
 * at once and returned; it belongs to the library until close_aviris. */
RAVEL_EXPORT AvirisPrivateData *open_aviris(const char *hdrfile, const char *imgfile,
                                            const char *navfile, const char *gainfile,
                                            AvirisPrivateData **data);

/* Geolocates every pixel of the flight line from a navigation file into the
 * record's arrays (which must exist) and sets have_nav. */
RAVEL_EXPORT void get_nav_data(const char *navfile, int32_t nscan, int32_t npix,
                               AvirisPrivateData *data);

/* Fills the record for scan line scan (0 to nscan - 1).  Returns 0. */
RAVEL_EXPORT int read_aviris(AvirisPrivateData *data, int32_t scan);

/* Releases every array and handle of the record (not the stream, not the
 * record itself); NULL members are skipped. */
RAVEL_EXPORT void freePrivateData_vexa(AvirisPrivateData *data);

/* Releases the record, its arrays, handles and image stream.  Returns 0. */
RAVEL_EXPORT int close_aviris(AvirisPrivateData *data);

/* ---- PRISM reader ----------------------------------------------------- */

/* Creates a zero-filled record whose wave, fwhm and gain hold count
 * doubles each (contents unset).  Released by close_prism. */
RAVEL_EXPORT PrismPrivateData *createPrivateData_pr(int count);

/* Opens a PRISM flight line from its header path.  The new record is stored
 * in *data at once and returned; it belongs to the library until
 * close_prism.  Only the most recently opened record may be read. */
RAVEL_EXPORT PrismPrivateData *open_prism(const char *filename, PrismPrivateData **data);

/* Fills the record for scan line scan (0 to nscan - 1).  Returns 0. */
RAVEL_EXPORT int read_prism(PrismPrivateData *data, int32_t scan);

/* Releases the record's arrays (not the stream, the transform or the
 * record itself); NULL arrays are skipped. */
RAVEL_EXPORT void freePrivateData_pr(PrismPrivateData *data);

/* Releases the record, its arrays, its stream and its transform.  Returns 0. */
RAVEL_EXPORT int close_prism(PrismPrivateData *data);

/* ---- AVIRIS-NG reader ------------------------------------------------- */

/* Opens an AVIRIS-NG flight line from the header of its radiance image,
 * <dir>/angYYYYMMDDtHHNNSS_rdn_<version>_img.hdr; the location and
 * observation images and their headers stand beside it.  Every header and
 * image size is checked here, before the scan-line arrays are allocated.
 * The new record is stored in *data at once and returned; it belongs to the
 * library until close_aviris_ng.  Records are independent of each other. */
RAVEL_EXPORT AvirisNgPrivateData *open_aviris_ng(const char *header, AvirisNgPrivateData **data);

/* Fills the record for scan line scan (0 to nscan - 1) with one read of the
 * scan's record from each of the three images.  A position, angle or time
 * of the scan that is not fill and not finite, or lies outside its range
 * (longitude -360 to 360, latitude -90 to 90, angles -360 to 360 degrees,
 * elevation and path length -1e7 to 1e7 m, UTC time 0 to 24 hours), ends
 * the process naming the image, the scan and the pixel; so does a scan
 * whose every UTC time is fill.  Returns 0. */
RAVEL_EXPORT int read_aviris_ng(AvirisNgPrivateData *data, int32_t scan);

/* Closes the images and releases the record and all it holds; NULL is left
 * alone.  Returns 0. */
RAVEL_EXPORT int close_aviris_ng(AvirisNgPrivateData *data);

/* ---- L1B granule reader ----------------------------------------------- */

/* Instruments of the L1B granules, as L1bGranuleData.instrument names them. */
#define L1B_INSTRUMENT_EMIT "EMIT"
#define L1B_INSTRUMENT_AVIRIS3 "AVIRIS-3"
#define L1B_INSTRUMENT_AVIRIS_NG "AVIRIS-NG"

/* The reader's own part of a granule record (netCDF ids, scan-line buffers). */
typedef struct L1bGranuleReader L1bGranuleReader;

/*
 * One L1B radiance granule in sensor geometry with its observation granule:
 *   EMIT:                EMIT_L1B_RAD_<v>_<start>_<orbit>_<scene>.nc and
 *                        EMIT_L1B_OBS_<v>_<start>_<orbit>_<scene>.nc;
 *   AVIRIS-3, AVIRIS-NG: <line>_<scene>_L1B_RDN_<hash>_RDN.nc and
 *                        <line>_<scene>_L1B_ORT_<hash>_OBS.nc.
 * Created by open_l1b_granule, released by close_l1b_granule.  The fields
 * have the names and meanings of AvirisNgPrivateData's: only one scan line
 * is held, every per-pixel array has npix entries and belongs to the
 * current scan, and Lt is band-major (band * npix + pixel).  Positions and
 * angles are the granules' values rounded to the field's type; a value
 * equal to its variable's _FillValue is handed over as AVNG_FILL, a
 * radiance equal to the radiance's _FillValue (or not finite) as FILL_LT.
 */
typedef struct {
    int32_t year;       /* calendar year: of the start after the open, of the scan after a read */
    int32_t day;        /* day of the month, likewise */
    int32_t month;      /* month, 1-12, likewise */
    int32_t doy;        /* day of the year, likewise */
    int32_t msec;       /* milliseconds of the day, likewise (truncated) */
    int32_t hour;       /* UTC hour, likewise */
    int32_t min;        /* minute, likewise */
    float sec;          /* seconds, likewise */
    double start_time;  /* epoch seconds of the radiance's time_coverage_start */
    double scan_time;   /* epoch seconds of the current scan (start_time after the open): the
                           UTC time of pixel npix / 2, or of the nearest pixel that is not fill */
    int32_t npix;       /* pixels per scan line (crosstrack, samples) */
    int32_t nscan;      /* scan lines (downtrack, lines) */
    int32_t numBands;   /* radiance bands */
    float *wave;        /* band centre wavelengths, numBands, nm */
    float *fwhm;        /* band widths, numBands, nm */
    double *lon;        /* longitude (WGS-84), npix, degrees */
    double *lat;        /* latitude (WGS-84), npix, degrees */
    float *sena;        /* to-sensor azimuth, npix, degrees clockwise from north */
    float *senz;        /* to-sensor zenith, npix, degrees */
    float *sola;        /* to-sun azimuth, npix, degrees clockwise from north */
    float *solz;        /* to-sun zenith, npix, degrees */
    double *pixel_time; /* epoch seconds of each pixel's UTC time, npix (AVNG_FILL for fill):
                           decimal hours on the day that puts them within 12 hours of the
                           start, so a granule may cross midnight either way */
    float alt;          /* sensor altitude of the scan, metres: elevation + path length x
                           cos(to-sensor zenith) at pixel npix / 2 (the nearest pixel that is
                           not fill when it is; AVNG_FILL when every pixel is) */
    float *Lt;          /* radiance of the current scan, numBands * npix, band-major,
                           uW cm-2 nm-1 sr-1 as stored (no gains) */
    const char *instrument;   /* L1B_INSTRUMENT_EMIT, _AVIRIS3 or _AVIRIS_NG */
    char *rdn_name;           /* path of the radiance granule, as given */
    char *obs_name;           /* path of the observation granule found beside it */
    L1bGranuleReader *reader; /* the reader's own; the host leaves it alone */
} L1bGranuleData;

/* Opens the radiance granule path and the observation granule beside it
 * (found by name; a failure lists every name tried).  Every group,
 * variable, type and dimension that the reads use, and the start time, are
 * checked here.  On success the new record is stored in *data and
 * returned; it belongs to the library until close_l1b_granule.  Records
 * are independent of each other and may be used on different threads: the
 * reader holds one library-wide lock around every netCDF call, since the
 * netCDF library itself is not thread-safe.  A compressed radiance
 * chunked across lines is read a row of chunks at a time into one block
 * (about 360 MB for a full AVIRIS-3 scene), so reading every scan in order
 * decompresses each chunk once. */
RAVEL_EXPORT L1bGranuleData *open_l1b_granule(const char *path, L1bGranuleData **data);

/* Fills the record for scan line scan (0 to nscan - 1).  A position, angle
 * or time of the scan that is not fill and not finite, or lies outside its
 * range (longitude -360 to 360, latitude -90 to 90, angles -360 to 360
 * degrees, elevation and path length -1e7 to 1e7 m, UTC time 0 to 24
 * hours), ends the process naming the granule, the variable, the scan and
 * the pixel; so does a scan whose every UTC time is fill.  Returns 0. */
RAVEL_EXPORT int read_l1b_granule(L1bGranuleData *data, int32_t scan);

/* Closes both granules and releases the record and all it holds; NULL is
 * left alone.  Returns 0. */
RAVEL_EXPORT int close_l1b_granule(L1bGranuleData *data);

/* ---- Header text parsing ---------------------------------------------- */

/* Value of key in a "key = value" line, trimmed, or NULL.  The text lives in
 * module storage and stays valid until the next checkTagLine call. */
RAVEL_EXPORT char *checkTagLine(const char *line, const char *key);
/* The value converted with strtod, as float; -999.0 when there is none. */
RAVEL_EXPORT float checkTagLine_f(const char *line, const char *key);
/* The value converted with strtol (base 10); -999 when there is none. */
RAVEL_EXPORT int32_t checkTagLine_i(const char *line, const char *key);
/* checkTagLine working in the caller's buffer of at least 1024 bytes, all
 * of which it writes; the result points into that buffer, or is NULL. */
RAVEL_EXPORT char *checkTagLine_m(const char *line, char *buffer, const char *key);
/* The untrimmed "="-piece after the first piece that contains key, or NULL.
 * Module storage, valid until the next checknspTagLine call. */
RAVEL_EXPORT char *checknspTagLine(const char *line, const char *key);
/* Reads the next line (at most 499 characters) and puts its first token into
 * first (trimmed) and its second into second, or empties both.  Ends the
 * process at the end of the stream.  Both buffers hold 500 bytes. */
RAVEL_EXPORT void readWavInfo_jpl(FILE *fp, char *second, char *first);
/* Reads the next line and splits it as "key = value" into key and value
 * (trimmed), or empties both.  Ends the process at the end of the stream.
 * Both buffers hold 500 bytes. */
RAVEL_EXPORT void readNextLine_jpl(FILE *fp, char *key, char *value);
/* PRISM base name: the name up to the first underscore of its last path
 * component.  New heap text owned by the caller (free it), or NULL. */
RAVEL_EXPORT char *getinbasename(const char *filename);
/* AVIRIS base name: as getinbasename, keeping the underscore and the
 * character after it.  New heap text owned by the caller, or NULL. */
RAVEL_EXPORT char *getinbasename_av(const char *filename);

/* ---- Scan-line radiance readers --------------------------------------- */
/* Each reads image record recnum (from 1) of npix pixels by nfile bands,
 * keeps the first nkeep bands, stores value / gain (FILL_LT for a value of
 * 0 or below) into the caller's Lt and returns npix * nfile.  A short read
 * ends the process. */

/* int16, pixel-major, every band kept; swaps when swap == 1. */
RAVEL_EXPORT int readBinScanLine_int2(float *Lt, int32_t recnum, int32_t npix, double *gain,
                                      int32_t nbands, int32_t interleave, int32_t swap, FILE *fp);
/* int16, pixel-major, nkeep of nfile bands; swaps when swap == 1. */
RAVEL_EXPORT int readBinScanLine_sub_int2(float *Lt, int32_t recnum, int32_t npix, double *gain,
                                          int32_t nkeep, int32_t nfile, int32_t interleave,
                                          int32_t swap, FILE *fp);
/* float32, pixel-major, nkeep of nfile bands; swaps when swap != 0. */
RAVEL_EXPORT int readBinScanLine_float(float *Lt, int32_t recnum, int32_t npix, double *gain,
                                       int32_t nkeep, int32_t nfile, int32_t interleave,
                                       int32_t swap, FILE *fp);
/* int16, band-major, nkeep of nfile bands; swaps when swap == 1. */
RAVEL_EXPORT int readBinScanLine4vexa_int2(float *Lt, int32_t recnum, int32_t npix, double *gain,
                                           int32_t nkeep, int32_t nfile, int32_t interleave,
                                           int32_t swap, FILE *fp);
/* float32, band-major, nkeep of nfile bands; swaps when swap != 0. */
RAVEL_EXPORT int readBinScanLine4Vexp_float(float *Lt, int32_t recnum, int32_t npix, double *gain,
                                            int32_t nkeep, int32_t nfile, int32_t interleave,
                                            int32_t swap, FILE *fp);

/* ---- Geometry helpers ------------------------------------------------- */

/* Convert n map points (x eastings, y northings, metres) in place to
 * longitude and latitude (degrees) through the record's transform. */
RAVEL_EXPORT void aviris4vexa_proj4_convert(AvirisPrivateData *data, int n, double *x, double *y);
RAVEL_EXPORT void prism_proj4_convert(PrismPrivateData *data, int n, double *x, double *y);
RAVEL_EXPORT void prism4vexa_proj4_convert(PrismPrivateData *data, int n, double *x, double *y);

/* Earth-centred position (km) of geodetic latitude, longitude (degrees) and
 * height above the WGS84 ellipsoid (km). */
RAVEL_EXPORT void getPosVec(double pos[3], float lat, float lon, float height);
/* The same position with another order of floating-point operations. */
RAVEL_EXPORT void getPosVecR(double pos[3], float lat, float lon, float height);

/* The value before the first value above threshold (value 0 when that is
 * the first), or the last value. */
RAVEL_EXPORT double getValidAngle(double *values, int n, int threshold);
/* The value before the first value above threshold or not a number (the
 * state's value when that is the first), or the last value; also stored
 * in *state. */
RAVEL_EXPORT float getValidAngleB(float *values, int n, int threshold, float *state);
/* The same pick as getValidAngleB. */
RAVEL_EXPORT float getValidTapirAngle(float *values, int n, int threshold, float *state);

/* ---- Version ---------------------------------------------------------- */

/* "major.minor.patch" of the library that is loaded, to compare with the
 * RAVEL_VERSION_STRING a host was compiled against.  A static text. */
RAVEL_EXPORT const char *ravel_version(void);

#ifdef __cplusplus
}
#endif

#endif /* LIBRAVEL_H */
