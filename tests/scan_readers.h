// The five exported scan-line radiance readers as one table, for the
// tests that run every case through each of them.
#ifndef RAVEL_TESTS_SCAN_READERS_H
#define RAVEL_TESTS_SCAN_READERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "libravel.h"

namespace ravel_test {

enum class Element { kInt16, kFloat32 };
enum class Layout { kBandMajor, kPixelMajor };

using ScanReader = int (*)(float *, int32_t, int32_t, double *, int32_t, int32_t, int32_t, int32_t,
                           FILE *);

// readBinScanLine_int2 keeps every band: it takes nkeep as its single band
// count, so it is only called where nkeep equals nfile (-1 otherwise).
inline int read_int2_all_bands(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                               int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    EXPECT_EQ(nkeep, nfile) << "readBinScanLine_int2 keeps every band";
    return nkeep == nfile
               ? readBinScanLine_int2(Lt, recnum, npix, gain, nfile, interleave, swap, fp)
               : -1;
}

struct ScanReaderCase {
    const char *name;   // the exported function
    const char *label;  // its test-name suffix
    ScanReader read;
    Element element;
    Layout layout;
    bool keeps_every_band;
};

inline void PrintTo(const ScanReaderCase &reader, std::ostream *os) { *os << reader.label; }

inline const ScanReaderCase kScanReaders[] = {
    {"readBinScanLine4vexa_int2", "vexa_int2", readBinScanLine4vexa_int2, Element::kInt16,
     Layout::kBandMajor, false},
    {"readBinScanLine4Vexp_float", "Vexp_float", readBinScanLine4Vexp_float, Element::kFloat32,
     Layout::kBandMajor, false},
    {"readBinScanLine_sub_int2", "sub_int2", readBinScanLine_sub_int2, Element::kInt16,
     Layout::kPixelMajor, false},
    {"readBinScanLine_int2", "int2", read_int2_all_bands, Element::kInt16, Layout::kPixelMajor,
     true},
    {"readBinScanLine_float", "float", readBinScanLine_float, Element::kFloat32,
     Layout::kPixelMajor, false},
};

}  // namespace ravel_test

#endif  // RAVEL_TESTS_SCAN_READERS_H
