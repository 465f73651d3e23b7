// Synthetic L1B granules in the layouts of the archives' NetCDF-4 files:
// an EMIT radiance granule with its observation granule, and an AVIRIS-3
// (or AVIRIS-NG) per-scene radiance granule with its observation granule.
#ifndef RAVEL_TOOLS_SYNTH_GRANULE_H
#define RAVEL_TOOLS_SYNTH_GRANULE_H

#include <cstddef>
#include <string>

#include "ravel_cli.h"

namespace ravel_cli {

enum class GranuleKind { kEmit, kAviris3, kAvirisNg };

struct GranuleOptions {
    std::string dir;        // folder that receives the granules (created when missing)
    int lines = 240;        // scan lines
    int samples = 160;      // pixels per scan line
    int bands = 60;         // spectral bands
    bool midnight = false;  // the scan lines cross 00:00 UTC at scan lines / 2
    // AVIRIS-3 and AVIRIS-NG: root lon, lat and elev in float32 instead of
    // float64 (the products are described both ways).
    bool float32_positions = false;
    bool progress = false;  // draw a progress bar on the standard error
};

// Band limits of the granules (the real instruments' band counts).
constexpr int kEmitMaxBands = 285;
constexpr int kAviris3MaxBands = 284;

// Chunk shape of the AVIRIS-3 and AVIRIS-NG radiance (bands, lines,
// samples), each clamped to the variable's size, and of their (lines,
// samples) variables; compressed with deflate at this level.
constexpr std::size_t kGranuleRadianceChunk[3] = {50, 256, 256};
constexpr std::size_t kGranuleGridChunk[2] = {256, 256};
constexpr int kGranuleDeflateLevel = 4;

// Writes the radiance and observation granules of kind into options.dir.
// result->header and result->image name the radiance granule; files holds
// both.  Fill: -9999 (each variable's _FillValue) in every variable at
// scan kFillScan, pixels 0 to kFillPixels - 1 (fewer when samples / 2 is
// smaller).  Returns false with a message in *error when a file cannot be
// written.
bool synth_granule(GranuleKind kind, const GranuleOptions &options, SynthResult *result,
                   std::string *error);

// Sensor altitude (metres above the WGS84 ellipsoid) over scan s of the
// synthetic granule of kind.
double synth_granule_altitude(GranuleKind kind, int scan);

// Epoch seconds of scan s of the synthetic granule (options as written).
double synth_granule_scan_epoch(GranuleKind kind, const GranuleOptions &options, int scan);

}  // namespace ravel_cli

#endif  // RAVEL_TOOLS_SYNTH_GRANULE_H
