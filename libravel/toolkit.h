// The reader toolkit's functions as the readers call them: the exported C
// functions of the same names (libravel.h) are a shell over these.  They
// raise a Failure instead of ending the process and use the reader state in
// force on the thread (reader_state.h).
#ifndef RAVEL_TOOLKIT_H
#define RAVEL_TOOLKIT_H

#include <cstdint>
#include <cstdio>

namespace ravel {
namespace c_impl {

// Header text parsing (header_tag_lines.cpp).
char *checkTagLine(const char *line, const char *key);
float checkTagLine_f(const char *line, const char *key);
int32_t checkTagLine_i(const char *line, const char *key);
char *checkTagLine_m(const char *line, char *buffer, const char *key);
char *checknspTagLine(const char *line, const char *key);
void readWavInfo_jpl(FILE *fp, char *second, char *first);
void readNextLine_jpl(FILE *fp, char *key, char *value);

// Base names (base_names.cpp).
char *getinbasename_av(const char *filename);
char *getinbasename(const char *filename);

// Scan-line radiance readers (scan_line_readers.cpp).
int readBinScanLine_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nbands,
                         int32_t interleave, int32_t swap, FILE *fp);
int readBinScanLine_sub_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                             int32_t nfile, int32_t interleave, int32_t swap, FILE *fp);
int readBinScanLine_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                          int32_t nfile, int32_t interleave, int32_t swap, FILE *fp);
int readBinScanLine4vexa_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                              int32_t nfile, int32_t interleave, int32_t swap, FILE *fp);
int readBinScanLine4Vexp_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                               int32_t nfile, int32_t interleave, int32_t swap, FILE *fp);

// Earth-centred positions (geometry_helpers.cpp) and the angle picker
// (angle_pickers.cpp).
void getPosVec(double pos[3], float lat, float lon, float height);
void getPosVecR(double pos[3], float lat, float lon, float height);
double getValidAngle(double *values, int n, int threshold);

}  // namespace c_impl
}  // namespace ravel

#endif  // RAVEL_TOOLKIT_H
