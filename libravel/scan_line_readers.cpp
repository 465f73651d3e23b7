// Scan-line radiance readers of the reader toolkit: one headerless record
// of 16-bit counts or 32-bit floats, band interleaved by pixel or by line,
// divided by the band gains into the caller's radiance buffer.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "c_shell.h"
#include "commonware.h"
#include "libravel.h"
#include "ravel_alloc.h"
#include "ravel_fail.h"
#include "ravel_target.h"
#include "toolkit.h"

namespace {

// ---- Scan-line radiance readers ---------------------------------------

// Where the value of pixel i in band j of the nkeep kept bands goes.
enum class OutputLayout {
    kBandMajor,   // j * npix + i: one row per band
    kPixelMajor,  // i * nkeep + j: one group per pixel
};

// Number of elements of one record, npix * nfile, checked so that it is
// never negative and fits in an int (the count returned and reported).
std::size_t record_elements(int32_t npix, int32_t nfile) {
    std::size_t count = 0;
    if (!ravel::size_product(npix, nfile, &count) ||
        count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        RAVEL_FAIL(ravel::kStatusFailure,
                   "Invalid scan-line size: %d pixels by %d bands per record\n", npix, nfile);
    }
    return count;
}

// Byte offset of record recnum (from 1) of record_bytes bytes, or false
// when it lies beyond the largest offset a file can have.
bool record_offset(int32_t recnum, std::size_t record_bytes, off_t *offset) {
    const auto index = static_cast<int64_t>(recnum) - 1;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(index, static_cast<int64_t>(record_bytes), &bytes)) return false;
    *offset = static_cast<off_t>(bytes);
    return true;
}

// Reads the record_bytes bytes at offset of fp into buffer with one read
// call and returns the number of bytes that arrived.  A stream on a file
// descriptor that can seek is read with pread, past its stdio buffer, and
// left positioned just after what was read, as a read through the stream
// leaves it; any other stream (a pipe, a memory stream) is read through
// stdio from wherever the seek could put it.
std::size_t read_record_bytes(FILE *fp, off_t offset, void *buffer, std::size_t record_bytes) {
    const int fd = fileno(fp);
    if (fd >= 0 && fseeko(fp, offset, SEEK_SET) == 0) {
        auto *bytes = static_cast<unsigned char *>(buffer);
        std::size_t done = 0;
        while (done < record_bytes) {
            const ssize_t got =
                pread(fd, bytes + done, record_bytes - done, offset + static_cast<off_t>(done));
            if (got > 0) {
                done += static_cast<std::size_t>(got);
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        (void)fseeko(fp, offset + static_cast<off_t>(done), SEEK_SET);
        return done;
    }
    (void)fseeko(fp, offset, SEEK_SET);
    return std::fread(buffer, 1, record_bytes, fp);
}

// How a band's values are divided by its gain.  Each form gives, for every
// value, the float64 quotient rounded to float32:
//   kUnit    the gain is 1.0 and value / 1.0 is the value itself (a
//            not-a-number float comes out quieted, as from the division);
//   kSingle  the gain is exactly a float32 value: the quotient of two
//            float32 values formed in float64 (53 bits, more than
//            2 x 24 + 2) and rounded to float32 is the correctly rounded
//            float32 quotient, so the division is done in float32;
//   kDouble  any other gain: the division in float64, rounded once.
enum class GainForm { kUnit, kSingle, kDouble };

GainForm gain_form(double gain) {
    if (gain == 1.0) return GainForm::kUnit;
    if (static_cast<double>(static_cast<float>(gain)) == gain) return GainForm::kSingle;
    return GainForm::kDouble;
}

// Raw element k of a record, byte-reversed when Swap is set.
template <bool Swap>
inline int16_t load_element(const int16_t *source, std::size_t k) {
    uint16_t raw = 0;
    std::memcpy(&raw, source + k, sizeof raw);
    if (Swap) raw = __builtin_bswap16(raw);
    return static_cast<int16_t>(raw);
}

template <bool Swap>
inline float load_element(const float *source, std::size_t k) {
    uint32_t raw = 0;
    std::memcpy(&raw, source + k, sizeof raw);
    if (Swap) raw = __builtin_bswap32(raw);
    float value = 0.0f;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// value / 1.0: a count converts exactly; a float is itself.  For a float
// the sum value + 0 gives it, and sets the quiet bit of a not-a-number as
// the float64 round trip and division do (the values that + 0 would change,
// -0 and the negatives, become FILL_LT).
inline float unit_quotient(int16_t value) { return static_cast<float>(value); }

inline float unit_quotient(float value) { return value + 0.0f; }

// Radiance of n consecutive elements of source (one band row) into row:
// FILL_LT for a value of 0 or below, the quotient by gain otherwise (the
// test lets a not-a-number float through, which stays not-a-number).  The
// quotient is formed for every value and then chosen, so that the loops
// become vector code.
template <bool Swap, GainForm Form, typename Element>
inline __attribute__((always_inline)) void decode_run(float *row, const Element *source,
                                                      std::size_t n, double gain) {
    const auto single_gain = static_cast<float>(gain);
    for (std::size_t i = 0; i < n; ++i) {
        const Element value = load_element<Swap>(source, i);
        float quotient = 0.0f;
        if (Form == GainForm::kUnit) {
            quotient = unit_quotient(value);
        } else if (Form == GainForm::kSingle) {
            quotient = static_cast<float>(value) / single_gain;
        } else {
            quotient = static_cast<float>(static_cast<double>(value) / gain);
        }
        row[i] = value <= 0 ? FILL_LT : quotient;
    }
}

template <typename Element>
inline __attribute__((always_inline)) void decode_run_any(float *row, const Element *source,
                                                          std::size_t n, double gain, bool swap) {
    switch (gain_form(gain)) {
        case GainForm::kUnit:
            if (swap) {
                decode_run<true, GainForm::kUnit>(row, source, n, gain);
            } else {
                decode_run<false, GainForm::kUnit>(row, source, n, gain);
            }
            break;
        case GainForm::kSingle:
            if (swap) {
                decode_run<true, GainForm::kSingle>(row, source, n, gain);
            } else {
                decode_run<false, GainForm::kSingle>(row, source, n, gain);
            }
            break;
        case GainForm::kDouble:
            if (swap) {
                decode_run<true, GainForm::kDouble>(row, source, n, gain);
            } else {
                decode_run<false, GainForm::kDouble>(row, source, n, gain);
            }
            break;
    }
}

// One band row of counts or floats decoded; compiled for AVX2 and for the
// baseline x86-64, the version chosen at load time by the processor.
RAVEL_TARGET_CLONES void decode_row(float *row, const int16_t *source, std::size_t n, double gain,
                                    bool swap) {
    decode_run_any(row, source, n, gain, swap);
}

RAVEL_TARGET_CLONES void decode_row(float *row, const float *source, std::size_t n, double gain,
                                    bool swap) {
    decode_run_any(row, source, n, gain, swap);
}

// Radiance of one raw value by its band's gain form (as decode_run).
template <typename Element>
inline float decode_value(Element value, double gain, GainForm form) {
    float quotient = 0.0f;
    if (form == GainForm::kUnit) {
        quotient = unit_quotient(value);
    } else if (form == GainForm::kSingle) {
        quotient = static_cast<float>(value) / static_cast<float>(gain);
    } else {
        quotient = static_cast<float>(static_cast<double>(value) / gain);
    }
    return value <= 0 ? FILL_LT : quotient;
}

// Vectors of eight values at any element-aligned address, for the tiles
// that turn band rows into pixel groups.
typedef float Float8 __attribute__((vector_size(32), aligned(4), may_alias));
typedef int32_t Int8 __attribute__((vector_size(32), aligned(4), may_alias));
typedef uint32_t Bits8 __attribute__((vector_size(32), aligned(4), may_alias));
typedef int16_t Count8 __attribute__((vector_size(16), aligned(2), may_alias));
typedef uint16_t Raw8 __attribute__((vector_size(16), aligned(2), may_alias));
typedef double Double4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));

// Eight raw values of a band row as floats (counts convert exactly),
// byte-reversed first when Swap is set.
template <bool Swap>
inline __attribute__((always_inline)) void load8(const int16_t *source, Float8 *values) {
    Raw8 raw = *reinterpret_cast<const Raw8 *>(source);
    if (Swap) raw = static_cast<Raw8>((raw << 8) | (raw >> 8));
    *values = __builtin_convertvector(reinterpret_cast<Count8 &>(raw), Float8);
}

template <bool Swap>
inline __attribute__((always_inline)) void load8(const float *source, Float8 *values) {
    Bits8 raw = *reinterpret_cast<const Bits8 *>(source);
    if (Swap) {
        raw = (raw >> 24) | ((raw >> 8) & 0x0000ff00u) | ((raw << 8) & 0x00ff0000u) | (raw << 24);
    }
    *values = reinterpret_cast<Float8 &>(raw);
}

// The radiance of eight values of one band in place, by the band's gain
// form: the same operations as decode_value, eight lanes at a time.
template <GainForm Form>
inline __attribute__((always_inline)) void decode8(Float8 &values, double gain) {
    const Float8 v = values;
    Float8 quotient = v;
    if (Form == GainForm::kUnit) {
        const Float8 zero = {};
        quotient = v + zero;
    } else if (Form == GainForm::kSingle) {
        quotient = v / static_cast<float>(gain);
    } else {
        const Float4 low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        const Float4 high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
        const Float4 low_quotient =
            __builtin_convertvector(__builtin_convertvector(low, Double4) / gain, Float4);
        const Float4 high_quotient =
            __builtin_convertvector(__builtin_convertvector(high, Double4) / gain, Float4);
        quotient = __builtin_shufflevector(low_quotient, high_quotient, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    const Float8 fill = {FILL_LT, FILL_LT, FILL_LT, FILL_LT, FILL_LT, FILL_LT, FILL_LT, FILL_LT};
    const Float8 zero = {};
    values = v <= zero ? fill : quotient;
}

inline __attribute__((always_inline)) void decode8(Float8 &values, double gain, GainForm form) {
    switch (form) {
        case GainForm::kUnit:
            decode8<GainForm::kUnit>(values, gain);
            break;
        case GainForm::kSingle:
            decode8<GainForm::kSingle>(values, gain);
            break;
        case GainForm::kDouble:
            decode8<GainForm::kDouble>(values, gain);
            break;
    }
}

// The tile of rows r0..r7 (eight vectors of eight pixels) transposed into
// eight pixel groups of eight bands at out, out + stride, ...
inline __attribute__((always_inline)) void store_transposed(float *out, std::size_t stride,
                                                            const Float8 &v0, const Float8 &v1,
                                                            const Float8 &v2, const Float8 &v3,
                                                            const Float8 &v4, const Float8 &v5,
                                                            const Float8 &v6, const Float8 &v7) {
    const Float8 t0 = __builtin_shufflevector(v0, v1, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t1 = __builtin_shufflevector(v0, v1, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 t2 = __builtin_shufflevector(v2, v3, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t3 = __builtin_shufflevector(v2, v3, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 t4 = __builtin_shufflevector(v4, v5, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t5 = __builtin_shufflevector(v4, v5, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 t6 = __builtin_shufflevector(v6, v7, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 t7 = __builtin_shufflevector(v6, v7, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const Float8 u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const Float8 u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const Float8 u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const Float8 u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    // One pointer stepped from group to group keeps the register count low.
    float *group = out;
    *reinterpret_cast<Float8 *>(group) = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    group += stride;
    *reinterpret_cast<Float8 *>(group) = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    group += stride;
    *reinterpret_cast<Float8 *>(group) = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    group += stride;
    *reinterpret_cast<Float8 *>(group) = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    group += stride;
    *reinterpret_cast<Float8 *>(group) =
        __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    group += stride;
    *reinterpret_cast<Float8 *>(group) =
        __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
    group += stride;
    *reinterpret_cast<Float8 *>(group) =
        __builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
    group += stride;
    *reinterpret_cast<Float8 *>(group) =
        __builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The tiles of the eight band rows at row (gains gain[0..7]) over the
// first columns pixels (whole tiles), every row by its own form, or by Form
// for all when Uniform is set.
template <bool Swap, bool Uniform, GainForm Form, typename Element>
inline __attribute__((always_inline)) void decode_band_block(
    float *target, std::size_t stride, const Element *row, std::size_t columns, const double *gain,
    const GainForm *forms, std::size_t columns_in_tiles) {
    for (std::size_t c = 0; c < columns_in_tiles; c += 8) {
        Float8 v0;
        Float8 v1;
        Float8 v2;
        Float8 v3;
        Float8 v4;
        Float8 v5;
        Float8 v6;
        Float8 v7;
        const Element *in = row + c;
        load8<Swap>(in, &v0);
        load8<Swap>(in += columns, &v1);
        load8<Swap>(in += columns, &v2);
        load8<Swap>(in += columns, &v3);
        load8<Swap>(in += columns, &v4);
        load8<Swap>(in += columns, &v5);
        load8<Swap>(in += columns, &v6);
        load8<Swap>(in += columns, &v7);
        if (Uniform) {
            decode8<Form>(v0, gain[0]);
            decode8<Form>(v1, gain[1]);
            decode8<Form>(v2, gain[2]);
            decode8<Form>(v3, gain[3]);
            decode8<Form>(v4, gain[4]);
            decode8<Form>(v5, gain[5]);
            decode8<Form>(v6, gain[6]);
            decode8<Form>(v7, gain[7]);
        } else {
            decode8(v0, gain[0], forms[0]);
            decode8(v1, gain[1], forms[1]);
            decode8(v2, gain[2], forms[2]);
            decode8(v3, gain[3], forms[3]);
            decode8(v4, gain[4], forms[4]);
            decode8(v5, gain[5], forms[5]);
            decode8(v6, gain[6], forms[6]);
            decode8(v7, gain[7], forms[7]);
        }
        store_transposed(target + c * stride, stride, v0, v1, v2, v3, v4, v5, v6, v7);
    }
}

// Decodes the first rows band rows of a bil record (row r of columns
// values at source + r * columns) into target as pixel groups (pixel c at
// target + c * rows), eight bands by eight pixels at a time: the eight
// rows of a tile are decoded as vectors and transposed with shuffles.
// Edges outside whole tiles are decoded one value at a time.
template <bool Swap, typename Element>
inline __attribute__((always_inline)) void decode_tiles(float *target, const Element *source,
                                                        std::size_t rows, std::size_t columns,
                                                        const double *gain) {
    const std::size_t full_rows = rows - rows % 8;
    const std::size_t full_columns = columns - columns % 8;
    // Band blocks outside, pixels inside: the eight rows of a block are
    // read in order.
    for (std::size_t r = 0; r < full_rows; r += 8) {
        GainForm forms[8];
        bool uniform = true;
        for (std::size_t k = 0; k < 8; ++k) {
            forms[k] = gain_form(gain[r + k]);
            uniform = uniform && forms[k] == forms[0];
        }
        float *out = target + r;
        const Element *row = source + r * columns;
        const double *gains = gain + r;
        if (!uniform) {
            decode_band_block<Swap, false, GainForm::kDouble>(out, rows, row, columns, gains, forms,
                                                              full_columns);
        } else if (forms[0] == GainForm::kUnit) {
            decode_band_block<Swap, true, GainForm::kUnit>(out, rows, row, columns, gains, forms,
                                                           full_columns);
        } else if (forms[0] == GainForm::kSingle) {
            decode_band_block<Swap, true, GainForm::kSingle>(out, rows, row, columns, gains, forms,
                                                             full_columns);
        } else {
            decode_band_block<Swap, true, GainForm::kDouble>(out, rows, row, columns, gains, forms,
                                                             full_columns);
        }
    }
    for (std::size_t r = full_rows; r < rows; ++r) {
        const GainForm form = gain_form(gain[r]);
        for (std::size_t c = 0; c < full_columns; ++c) {
            target[c * rows + r] =
                decode_value(load_element<Swap>(source, r * columns + c), gain[r], form);
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const GainForm form = gain_form(gain[r]);
        for (std::size_t c = full_columns; c < columns; ++c) {
            target[c * rows + r] =
                decode_value(load_element<Swap>(source, r * columns + c), gain[r], form);
        }
    }
}

// Band rows of counts or floats into pixel groups; compiled for AVX2 and
// for the baseline x86-64, the version chosen at load time.
RAVEL_TARGET_CLONES void decode_pixel_groups(float *target, const int16_t *source, std::size_t rows,
                                             std::size_t columns, const double *gain, bool swap) {
    if (swap) {
        decode_tiles<true>(target, source, rows, columns, gain);
    } else {
        decode_tiles<false>(target, source, rows, columns, gain);
    }
}

RAVEL_TARGET_CLONES void decode_pixel_groups(float *target, const float *source, std::size_t rows,
                                             std::size_t columns, const double *gain, bool swap) {
    if (swap) {
        decode_tiles<true>(target, source, rows, columns, gain);
    } else {
        decode_tiles<false>(target, source, rows, columns, gain);
    }
}

// Radiance of one value by the straightforward form, for the layouts that
// gather their values across the record.
template <typename Element>
float radiance(Element value, double gain) {
    const auto quotient = static_cast<float>(static_cast<double>(value) / gain);
    return value <= 0 ? FILL_LT : quotient;
}

// A block of memory released when it goes out of scope.
struct ScratchBuffer {
    void *data = nullptr;
    explicit ScratchBuffer(std::size_t bytes) : data(std::malloc(bytes == 0 ? 1 : bytes)) {}
    ~ScratchBuffer() { std::free(data); }
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;
};

// Reads record recnum (counting from 1) of npix pixels by nfile bands of
// Element values from fp, byte-swapped when swap is set, and stores the
// first nkeep bands as value / gain[band] into Lt in the given layout.
// A value of 0 or below becomes FILL_LT; the test "value <= 0" lets a
// not-a-number float through, which stays not-a-number after the division.
// Every stored value is the float64 quotient rounded once to float32.
// Returns npix * nfile; a short read ends the process.
template <typename Element>
int read_scan_record(float *Lt, int32_t recnum, int32_t npix, const double *gain, int32_t nkeep,
                     int32_t nfile, int32_t interleave, bool swap, OutputLayout layout, FILE *fp) {
    const std::size_t count = record_elements(npix, nfile);
    const int wanted = static_cast<int>(count);
    if (nkeep > nfile) {
        RAVEL_FAIL(ravel::kStatusFailure, "Cannot keep %d bands of a record of %d bands\n", nkeep,
                   nfile);
    }
    if (interleave != 0 && interleave != 1) {
        RAVEL_FAIL(ravel::kStatusFailure, "Unsupported interleave code %d (0 = bip, 1 = bil)\n",
                   interleave);
    }
    if (recnum < 1) {
        RAVEL_FAIL(ravel::kStatusFailure, "Record number %d is below the first record 1\n", recnum);
    }

    const std::size_t record_bytes = count * sizeof(Element);
    off_t offset = 0;
    if (!record_offset(recnum, record_bytes, &offset)) {
        // No file reaches that far: nothing of the record can be read.
        RAVEL_FAIL(ravel::kStatusFailure, "Wrong Lt data read size: want %d got %d\n", wanted, 0);
    }

    const auto pixels = static_cast<std::size_t>(npix);
    const auto stored = static_cast<std::size_t>(nfile);
    const std::size_t kept = nkeep > 0 ? static_cast<std::size_t>(nkeep) : 0;
    const bool by_pixel = interleave == 0;
    ScratchBuffer scratch(record_bytes);
    if (scratch.data == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "Out of Memory allocating buffer array.\n");
    }
    auto *buffer = static_cast<Element *>(scratch.data);
    const std::size_t got = read_record_bytes(fp, offset, buffer, record_bytes) / sizeof(Element);
    if (got < count) {
        std::free(scratch.data);
        scratch.data = nullptr;
        RAVEL_FAIL(ravel::kStatusFailure, "Wrong Lt data read size: want %d got %d\n", wanted,
                   static_cast<int>(got));
    }

    if (!by_pixel && layout == OutputLayout::kBandMajor) {
        // Band rows in and out: each kept row is decoded in one contiguous
        // pass, with the byte swap folded in.
        for (std::size_t j = 0; j < kept; ++j) {
            decode_row(Lt + j * pixels, buffer + j * pixels, pixels, gain[j], swap);
        }
        return wanted;
    }
    if (!by_pixel) {
        // Band rows in, pixel groups out: decoded and transposed in tiles.
        decode_pixel_groups(Lt, buffer, kept, pixels, gain, swap);
        return wanted;
    }

    // Pixel groups in: the values are gathered by the output's own order
    // (bands outside for band-major, pixels outside for pixel-major) so
    // that it is written sequentially.
    if (swap) byteflip_array(buffer, static_cast<int>(sizeof(Element)), wanted);
    if (layout == OutputLayout::kBandMajor) {
        for (std::size_t j = 0; j < kept; ++j) {
            float *row = Lt + j * pixels;
            for (std::size_t i = 0; i < pixels; ++i) {
                row[i] = radiance(buffer[i * stored + j], gain[j]);
            }
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            float *group = Lt + i * kept;
            const Element *source = buffer + i * stored;
            for (std::size_t j = 0; j < kept; ++j) group[j] = radiance(source[j], gain[j]);
        }
    }
    return wanted;
}

}  // namespace

namespace ravel {
namespace c_impl {

// ---- Scan-line radiance readers ---------------------------------------

int readBinScanLine_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nbands,
                         int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nbands, nbands, interleave, swap == 1,
                                     OutputLayout::kPixelMajor, fp);
}

int readBinScanLine_sub_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                             int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap == 1,
                                     OutputLayout::kPixelMajor, fp);
}

int readBinScanLine_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                          int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<float>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap != 0,
                                   OutputLayout::kPixelMajor, fp);
}

int readBinScanLine4vexa_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                              int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<int16_t>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap == 1,
                                     OutputLayout::kBandMajor, fp);
}

int readBinScanLine4Vexp_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                               int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return read_scan_record<float>(Lt, recnum, npix, gain, nkeep, nfile, interleave, swap != 0,
                                   OutputLayout::kBandMajor, fp);
}

}  // namespace c_impl
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

int readBinScanLine_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nbands,
                         int32_t interleave, int32_t swap, FILE *fp) {
    return ravel::c_shell([&] {
        return ravel::c_impl::readBinScanLine_int2(Lt, recnum, npix, gain, nbands, interleave, swap,
                                                   fp);
    });
}

int readBinScanLine_sub_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                             int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return ravel::c_shell([&] {
        return ravel::c_impl::readBinScanLine_sub_int2(Lt, recnum, npix, gain, nkeep, nfile,
                                                       interleave, swap, fp);
    });
}

int readBinScanLine_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                          int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return ravel::c_shell([&] {
        return ravel::c_impl::readBinScanLine_float(Lt, recnum, npix, gain, nkeep, nfile,
                                                    interleave, swap, fp);
    });
}

int readBinScanLine4vexa_int2(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                              int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return ravel::c_shell([&] {
        return ravel::c_impl::readBinScanLine4vexa_int2(Lt, recnum, npix, gain, nkeep, nfile,
                                                        interleave, swap, fp);
    });
}

int readBinScanLine4Vexp_float(float *Lt, int32_t recnum, int32_t npix, double *gain, int32_t nkeep,
                               int32_t nfile, int32_t interleave, int32_t swap, FILE *fp) {
    return ravel::c_shell([&] {
        return ravel::c_impl::readBinScanLine4Vexp_float(Lt, recnum, npix, gain, nkeep, nfile,
                                                         interleave, swap, fp);
    });
}

}  // extern "C"
