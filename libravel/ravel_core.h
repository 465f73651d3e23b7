// The reader core for C++ callers: every reader's open, scan read and close
// with its failure handed back as a value.
//
// The exported C functions (libravel.h) are a shell over these: they use
// the process state and end the process on a failure.  A caller of the core
// chooses the state (and with it the sink of the readers' lines) of each
// call; a flight line opened with a state must be read and closed with the
// same state.  A failed open releases everything it acquired and leaves the
// out-parameter NULL; a failed read leaves the record open, to be closed.
//
// Not part of the installed interface: the tool, the Python package and the
// tests link the library's objects (the ravel_core target).
#ifndef RAVEL_CORE_H
#define RAVEL_CORE_H

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "libravel.h"
#include "ravel_fail.h"
#include "reader_state.h"

namespace ravel {

// What a core call came to.
struct Outcome {
    // False when the call failed; the fields below then describe it.
    bool ok = true;
    // The exit status the C interface ends the process with.
    int status = 0;
    // The whole line the C interface writes ("-E- <file> line <n>: ...\n").
    std::string line;
    // The line's message, without prefix and line end.
    std::string message;
    // The stream the C interface writes the line to.
    Stream stream = Stream::kStandardError;
    // Source position that raised it (empty and 0 for lines without prefix).
    std::string file;
    int source_line = 0;

    static Outcome from(const Failure &failure);
};

// Runs body with state in force; a failure it raises becomes the outcome.
template <typename Body>
Outcome run_core(ReaderState &state, Body &&body) {
    try {
        StateScope scope(state);
        std::forward<Body>(body)();
        return Outcome();
    } catch (const Failure &failure) {
        return Outcome::from(failure);
    } catch (const std::bad_alloc &) {
        return Outcome::from(out_of_memory_failure());
    }
}

namespace core {

// AVIRIS: checkAvProcessFile, open_aviris, read_aviris, close_aviris.
// Names as in libravel.h; an empty name means "not given".  The names a
// processing header gives are set only when *is_process_file comes back
// true.  read_aviris puts the C function's result (0, or 1 for a short
// radiance read) in *result when given.
Outcome check_aviris_process_file(ReaderState &state, const char *filename, std::string *hdrfile,
                                  std::string *imgfile, std::string *navfile, std::string *gainfile,
                                  bool *is_process_file);
Outcome open_aviris(ReaderState &state, const char *hdrfile, const char *imgfile,
                    const char *navfile, const char *gainfile, AvirisPrivateData **data);
Outcome read_aviris(ReaderState &state, AvirisPrivateData *data, int32_t scan,
                    int *result = nullptr);
void close_aviris(ReaderState &state, AvirisPrivateData *data);

// What the AVIRIS companion road's read of scan hands on to the next read
// (AvirisCarried), from the state before it, without reading: the same
// rules as read_aviris.  The row of scan must be as the open left it, since
// a read fills the row's gaps in place.  A caller that reads scans out of
// order puts the carried state of each scan in force (AvirisCarried::put)
// before reading it, and gets the values of a read in order.
AvirisCarried companion_carry(const AvirisCarried &before, const AvirisPrivateData *data,
                              int32_t scan);

// PRISM.
Outcome open_prism(ReaderState &state, const char *filename, PrismPrivateData **data);
Outcome read_prism(ReaderState &state, PrismPrivateData *data, int32_t scan);
void close_prism(ReaderState &state, PrismPrivateData *data);

// AVIRIS-NG.
Outcome open_aviris_ng(ReaderState &state, const char *header, AvirisNgPrivateData **data);
Outcome read_aviris_ng(ReaderState &state, AvirisNgPrivateData *data, int32_t scan);
void close_aviris_ng(ReaderState &state, AvirisNgPrivateData *data);

// L1B granules (EMIT, AVIRIS-3, AVIRIS-NG).
Outcome open_l1b_granule(ReaderState &state, const char *path, L1bGranuleData **data);
Outcome read_l1b_granule(ReaderState &state, L1bGranuleData *data, int32_t scan);
void close_l1b_granule(ReaderState &state, L1bGranuleData *data);

// The per-pixel geometry of a granule beyond the record's fields: the
// eleven quantities of the observation granule, numbered in the order of
// the AVIRIS-NG observation image (and of the EMIT obs bands), and the
// radiance granule's ground elevation.
enum class GranuleGeometry {
    kPathLength = 0,    // m
    kSensorAzimuth,     // degrees clockwise from north
    kSensorZenith,      // degrees
    kSolarAzimuth,      // degrees clockwise from north
    kSolarZenith,       // degrees
    kSolarPhase,        // degrees
    kSlope,             // degrees
    kAspect,            // degrees clockwise from north
    kCosineI,           // 1
    kUtcTime,           // decimal hours, as stored
    kEarthSunDistance,  // AU
    kElevation          // m, the radiance granule's elev
};
constexpr int kGranuleObservationQuantities = 11;
// The observation granule's variable names of the eleven quantities (the
// AVIRIS-3 and AVIRIS-NG group observation_parameters), in GranuleGeometry
// order.
extern const char *const kGranuleObservationNames[kGranuleObservationQuantities];

// Writes the row of quantity of the current scan (the one the last
// successful read_l1b_granule read) into values: data->npix float64
// values, AVNG_FILL (-9999) where the granule holds the variable's
// _FillValue or a value that is not finite.  values belongs to the caller
// and must hold data->npix doubles; the record stays the library's and is
// not changed.  The elevation, the path length, the four angles and the
// UTC time come from what the read holds (no file access); the solar
// phase, slope, aspect, cosine(i) and Earth-Sun distance of an AVIRIS-3 or
// AVIRIS-NG granule are read from the observation granule when asked
// (one hyperslab, under the reader's netCDF lock, kept for further calls
// on the same scan), and an EMIT granule's from the obs line the read
// holds.  A granule without such a variable (older products), or an EMIT
// obs of fewer bands than the quantity's, gives AVNG_FILL for every pixel
// and no failure.  Fails (the record left as it is) when no scan has been
// read, or when the variable is there but of another type or shape, or
// cannot be read.
Outcome l1b_granule_row(ReaderState &state, L1bGranuleData *data, GranuleGeometry quantity,
                        double *values);

}  // namespace core
}  // namespace ravel

#endif  // RAVEL_CORE_H
