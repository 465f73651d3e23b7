// Small L1B granule pairs for the fuzz driver, written with netCDF-C from a
// script that the fuzzed bytes make up.
//
// EMIT: radiance (downtrack 4, crosstrack 6, bands 3) float32 contiguous,
// sensor_band_parameters/wavelengths and fwhm, location/lon, lat, elev,
// and the observation granule's obs (downtrack, crosstrack, 11).  AVIRIS-3:
// radiance/radiance (wavelength 4, lines 5, samples 6) float32 chunked 2 x 2
// x 4 and deflated, radiance/wavelength and fwhm, root lon, lat, elev, and
// observation_parameters/<quantity> (lines, samples) float64 chunked 2 x 4.
// Every variable has _FillValue -9999, and pixel 0 of scan 0 holds it.
//
// A script is text lines, then optionally a NUL byte and binary patches:
//   global NAME TEXT     sets a text attribute of the radiance granule
//   sglobal NAME TEXT    the same as a string attribute
//   nglobal NAME NUMBER  the same as a float64 attribute
//   delglobal NAME       removes it
//   dim NAME N           the dimension's size in both granules (0: unlimited)
//   odim NAME N          in the observation granule only
//   fill VAR NUMBER      the _FillValue (nan, inf, -inf taken), or "none"
//   type VAR TYPE        int8 ... float64, char, string
//   dims VAR D1,D2,...   the variable's dimensions
//   chunk VAR C1,C2,...  chunked storage; "contig VAR" contiguous
//   deflate VAR LEVEL    compression (0: none)
//   endian VAR big       big-endian storage (little, native)
//   rename VAR NAME      a variable or a group ("location") under another name
//   drop VAR             leaves out a variable or a group
//   format FILE KIND     FILE rdn or obs, KIND nc4, nc4classic, classic, 64bit
//   leaf FILE NAME       the file's name (no folder)
// VAR is the variable's path in the layout ("location/lon", "radiance",
// "observation_parameters/utc_time").  A patch is 11 bytes: a selector
// (low 7 bits: the variable, in layout order; bit 7: write the first 4
// value bytes as a float32), a little-endian 16-bit flat index into the
// variable, and 8 bytes of the value (a float64 unless bit 7).
//
// The scan lines stay at most kMaxLines and the other dimensions at most
// 512 (a larger granule only takes longer to read); a large variable is
// stored chunked, with values written in its first corner only, so the
// files stay small.
#ifndef RAVEL_FUZZ_GRANULE_WRITER_H
#define RAVEL_FUZZ_GRANULE_WRITER_H

#include <cstddef>
#include <string>
#include <vector>

namespace ravel_fuzz {

enum class GranuleLayout { kEmit, kAviris3 };

constexpr std::size_t kMaxLines = 64;

// Writes the granule pair of layout under folder (with its final '/') as
// the script says; *radiance receives the radiance granule's path.  False
// when a file cannot be created at all.
bool write_granule(GranuleLayout layout, const unsigned char *script, std::size_t size,
                   const std::string &folder, std::string *radiance);

// Seed scripts: the valid layout as written with no line, and scripts that
// exercise each kind of line.
struct GranuleSeed {
    const char *name;
    std::string script;
};
std::vector<GranuleSeed> granule_seeds(GranuleLayout layout);

}  // namespace ravel_fuzz

#endif  // RAVEL_FUZZ_GRANULE_WRITER_H
