/* ravel_record_dump: the values of every scan of a flight line as the C
 * interface's record holds them, written raw (host order) to a file, for
 * the tests that compare the Python package with the C API.
 *
 *   ravel_record_dump aviris HEADER IMAGE NAV GAIN OUT   ("-" for not given)
 *   ravel_record_dump prism HEADER OUT
 *   ravel_record_dump aviris-ng HEADER OUT
 *   ravel_record_dump granule RADIANCE_GRANULE OUT
 *
 * Per scan: time (float64), altitude (float64: AVIRIS alt[scan], PRISM
 * alt x 1000, AVIRIS-NG and granule alt), then npix float64 longitudes and latitudes,
 * npix float32 of each angle (sensor zenith, sensor azimuth, solar zenith,
 * solar azimuth) and nbands x npix float32 radiance, band by pixel.
 *
 * With OUT "-" nothing is written: the seconds the reads of every scan
 * took (open and close left out) are printed instead, for the benchmark. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "libravel.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void put(FILE *out, const void *values, size_t size, size_t count) {
    if (out == NULL) return;
    if (fwrite(values, size, count, out) != count) {
        perror("ravel_record_dump");
        exit(1);
    }
}

/* One scan of a record whose fields are one scan line (AVIRIS-NG, granules),
 * radiance band by pixel. */
static void put_scan(FILE *out, double time, double altitude, size_t npix, const double *lon,
                     const double *lat, const float *senz, const float *sena, const float *solz,
                     const float *sola, const float *radiance, size_t nbands) {
    put(out, &time, sizeof(double), 1);
    put(out, &altitude, sizeof(double), 1);
    put(out, lon, sizeof(double), npix);
    put(out, lat, sizeof(double), npix);
    put(out, senz, sizeof(float), npix);
    put(out, sena, sizeof(float), npix);
    put(out, solz, sizeof(float), npix);
    put(out, sola, sizeof(float), npix);
    put(out, radiance, sizeof(float), npix * nbands);
}

static const char *given(const char *name) { return strcmp(name, "-") == 0 ? "" : name; }

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    const char *kind = argv[1];
    const int timing = strcmp(argv[argc - 1], "-") == 0;
    FILE *out = timing ? NULL : fopen(argv[argc - 1], "wb");
    if (out == NULL && !timing) return 1;
    double reading = 0.0;
    if (strcmp(kind, "aviris") == 0 && argc == 7) {
        AvirisPrivateData *line = NULL;
        open_aviris(argv[2], given(argv[3]), given(argv[4]), given(argv[5]), &line);
        const size_t npix = (size_t)line->npix;
        for (int32_t s = 0; s < line->nscan; s++) {
            const double started = now();
            read_aviris(line, s);
            reading += now() - started;
            const size_t row = (size_t)s * npix;
            const double alt = line->alt[s];
            put(out, &line->scan_time, sizeof(double), 1);
            put(out, &alt, sizeof(double), 1);
            put(out, line->lon + row, sizeof(double), npix);
            put(out, line->lat + row, sizeof(double), npix);
            put(out, line->senz + row, sizeof(float), npix);
            put(out, line->sena + row, sizeof(float), npix);
            put(out, line->solz + row, sizeof(float), npix);
            put(out, line->sola + row, sizeof(float), npix);
            put(out, line->Lt, sizeof(float), npix * (size_t)line->numBands);
        }
        close_aviris(line);
    } else if (strcmp(kind, "prism") == 0 && argc == 4) {
        PrismPrivateData *line = NULL;
        open_prism(argv[2], &line);
        const size_t npix = (size_t)line->npix;
        const size_t nbands = (size_t)line->numBands;
        float *radiance = malloc(npix * nbands * sizeof(float));
        if (radiance == NULL) return 1;
        for (int32_t s = 0; s < line->nscan; s++) {
            const double started = now();
            read_prism(line, s);
            reading += now() - started;
            const double alt = (double)line->alt * 1000.0;
            put(out, &line->scan_time, sizeof(double), 1);
            put(out, &alt, sizeof(double), 1);
            put(out, line->lon, sizeof(double), npix);
            put(out, line->lat, sizeof(double), npix);
            put(out, line->senz, sizeof(float), npix);
            put(out, line->sena, sizeof(float), npix);
            put(out, line->solz, sizeof(float), npix);
            put(out, line->sola, sizeof(float), npix);
            for (size_t b = 0; b < nbands; b++) {
                for (size_t p = 0; p < npix; p++) radiance[b * npix + p] = line->Lt[p * nbands + b];
            }
            put(out, radiance, sizeof(float), npix * nbands);
        }
        free(radiance);
        close_prism(line);
    } else if (strcmp(kind, "aviris-ng") == 0 && argc == 4) {
        AvirisNgPrivateData *line = NULL;
        open_aviris_ng(argv[2], &line);
        const size_t npix = (size_t)line->npix;
        for (int32_t s = 0; s < line->nscan; s++) {
            const double started = now();
            read_aviris_ng(line, s);
            reading += now() - started;
            put_scan(out, line->scan_time, line->alt, npix, line->lon, line->lat, line->senz,
                     line->sena, line->solz, line->sola, line->Lt, (size_t)line->numBands);
        }
        close_aviris_ng(line);
    } else if (strcmp(kind, "granule") == 0 && argc == 4) {
        L1bGranuleData *line = NULL;
        open_l1b_granule(argv[2], &line);
        const size_t npix = (size_t)line->npix;
        for (int32_t s = 0; s < line->nscan; s++) {
            const double started = now();
            read_l1b_granule(line, s);
            reading += now() - started;
            put_scan(out, line->scan_time, line->alt, npix, line->lon, line->lat, line->senz,
                     line->sena, line->solz, line->sola, line->Lt, (size_t)line->numBands);
        }
        close_l1b_granule(line);
    } else {
        return 2;
    }
    if (timing) {
        printf("%.9f\n", reading);
        return 0;
    }
    return fclose(out) == 0 ? 0 : 1;
}
