// The scan-line readers against the straightforward form of their decode,
// bit for bit: for each kept value, the byte order fixed by the swap flag,
// FILL_LT for a value of 0 or below, otherwise the value divided by its
// band's gain in float64 and rounded to float32.  The gains and values are
// chosen to reach the rounding boundaries of the division (quotients near
// a float32 half-way point, gains that are and are not float32 values, a
// gain of 1, subnormal, huge and non-finite gains, signalling and quiet
// not-a-numbers with payloads), over both interleaves, both layouts, both
// swap settings, fewer kept bands than stored, pixel and band counts on and
// off the vector widths, and streams with and without a file descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "libravel.h"
#include "scan_readers.h"
#include "testkit.h"

namespace {

using ravel_test::Element;
using ravel_test::Layout;
using Reader = ravel_test::ScanReaderCase;
const auto &kReaders = ravel_test::kScanReaders;

float float_from_bits(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Gains: float32 values (exactly), doubles that are not, 1 and its
// neighbours, and the extremes.
std::vector<double> gain_table() {
    return {
        1.0,
        300.0,
        3.0,
        7.0,
        1.1,                        // not a float32 value
        static_cast<double>(1.1f),  // its float32 neighbour
        std::nextafter(1.0, 2.0),   // 1 + 2^-52
        std::nextafter(1.0, 0.0),   // 1 - 2^-53
        static_cast<double>(std::nextafter(1.0f, 2.0f)),
        1.0 / 3.0,
        300.0000001,
        0.0001,
        static_cast<double>(std::numeric_limits<float>::denorm_min()) * 3.0,
        1e30,
        1e-30,
        1e300,
        -2.5,
        0.0,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
}

// Counts of 16-bit members: edges, values that give quotients close to a
// float32 half-way point with the gains above, and random ones.
std::vector<int16_t> count_table() {
    std::vector<int16_t> counts = {1,      2,      3,     5,     7,     10,    11,    99,
                                   100,    101,    299,   300,   301,   1023,  4095,  8191,
                                   16383,  32767,  32766, 12345, 0,     -1,    -2,    -300,
                                   -32767, -32768, 22369, 11184, 21845, 10923, 29127, 6553};
    std::mt19937 random(12);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int k = 0; k < 200; ++k) counts.push_back(static_cast<int16_t>(any(random)));
    return counts;
}

// Values of the float members: edges, not-a-numbers of both kinds with
// payloads, and random finite values over the whole exponent range.
std::vector<float> float_table() {
    std::vector<float> values = {
        1.0f,
        0.1f,
        3.0f,
        std::nextafter(1.0f, 2.0f),
        std::nextafter(1.0f, 0.0f),
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        0.0f,
        -0.0f,
        -1.0f,
        -std::numeric_limits<float>::denorm_min(),
        float_from_bits(0x7fc00000u),  // quiet not-a-number
        float_from_bits(0x7fc12345u),  // quiet, with a payload
        float_from_bits(0xffc00001u),  // negative quiet
        float_from_bits(0x7f800001u),  // signalling, smallest payload
        float_from_bits(0x7fa5a5a5u),  // signalling, with a payload
        float_from_bits(0xff812345u),  // negative signalling
        300.0f,
        299.99997f,
        16777215.0f,
        16777216.0f,
    };
    std::mt19937 random(21);
    std::uniform_int_distribution<uint32_t> bits(0u, 0x7f7fffffu);
    for (int k = 0; k < 200; ++k) values.push_back(float_from_bits(bits(random)));
    return values;
}

// The straightforward radiance of one value.
float reference_radiance(double value, double gain) {
    if (!(value > 0.0) && !std::isnan(value)) return FILL_LT;
    return static_cast<float>(value / gain);
}

// One record shape, and where each value of the table goes in it.
struct Shape {
    int npix;
    int nfile;
    int nkeep;
};

class ScanDecodeIdentity : public ::testing::Test {
  protected:
    // Raw bytes of a record of npix x nfile values in file order, the
    // logical value of pixel i, band j taken from the table at
    // (i * 7 + j * 13 + record * 5) modulo its size.
    template <typename Value>
    static Value logical(const std::vector<Value> &table, int record, int i, int j) {
        const std::size_t k = static_cast<std::size_t>(i) * 7 + static_cast<std::size_t>(j) * 13 +
                              static_cast<std::size_t>(record) * 5;
        return table[k % table.size()];
    }

    template <typename Value>
    static std::vector<unsigned char> record_bytes(const std::vector<Value> &table, int record,
                                                   const Shape &shape, int interleave,
                                                   bool reversed) {
        std::vector<unsigned char> bytes;
        const std::size_t count = static_cast<std::size_t>(shape.npix) * shape.nfile;
        bytes.resize(count * sizeof(Value));
        for (int i = 0; i < shape.npix; ++i) {
            for (int j = 0; j < shape.nfile; ++j) {
                const Value v = logical(table, record, i, j);
                unsigned char raw[sizeof(Value)];
                std::memcpy(raw, &v, sizeof v);
                const std::size_t element = interleave == 0
                                                ? static_cast<std::size_t>(i) * shape.nfile + j
                                                : static_cast<std::size_t>(j) * shape.npix + i;
                for (std::size_t b = 0; b < sizeof(Value); ++b) {
                    bytes[element * sizeof(Value) + b] = raw[reversed ? sizeof(Value) - 1 - b : b];
                }
            }
        }
        return bytes;
    }

    template <typename Value>
    void check(const Reader &reader, const std::vector<Value> &table, const Shape &shape,
               int interleave, int swap, bool memory_stream) {
        SCOPED_TRACE(std::string(reader.name) + " npix " + std::to_string(shape.npix) + " nfile " +
                     std::to_string(shape.nfile) + " nkeep " + std::to_string(shape.nkeep) +
                     " interleave " + std::to_string(interleave) + " swap " + std::to_string(swap) +
                     (memory_stream ? " memory stream" : " file"));
        const bool swaps = reader.element == Element::kFloat32 ? swap != 0 : swap == 1;
        // Record 1 holds other values; record 2 is read.
        std::vector<unsigned char> bytes = record_bytes(table, 1, shape, interleave, swaps);
        const std::vector<unsigned char> second = record_bytes(table, 2, shape, interleave, swaps);
        bytes.insert(bytes.end(), second.begin(), second.end());

        FILE *fp = nullptr;
        if (memory_stream) {
            fp = fmemopen(bytes.data(), bytes.size(), "rb");
        } else {
            const std::string path = dir_.file("img");
            ravel_test::write_bytes(path, bytes.data(), bytes.size());
            fp = std::fopen(path.c_str(), "rb");
        }
        ASSERT_NE(fp, nullptr);

        // Gain j of band j, from the table in an order that differs per shape.
        const std::vector<double> table_gains = gain_table();
        std::vector<double> gains(static_cast<std::size_t>(shape.nfile));
        for (int j = 0; j < shape.nfile; ++j) {
            gains[static_cast<std::size_t>(j)] =
                table_gains[static_cast<std::size_t>(j * 3 + shape.npix) % table_gains.size()];
        }
        const std::size_t size = static_cast<std::size_t>(shape.npix) * shape.nkeep;
        const float sentinel = 12345.0f;
        std::vector<float> lt(size + 1, sentinel);
        const int count = reader.read(lt.data(), 2, shape.npix, gains.data(), shape.nkeep,
                                      shape.nfile, interleave, swap, fp);
        EXPECT_EQ(count, shape.npix * shape.nfile);
        // The stream is left just after the record, as one read through it
        // leaves it.
        EXPECT_EQ(ftello(fp), static_cast<off_t>(second.size() * 2));
        std::fclose(fp);

        int mismatches = 0;
        for (int i = 0; i < shape.npix; ++i) {
            for (int j = 0; j < shape.nkeep; ++j) {
                const Value v = logical(table, 2, i, j);
                const float expected =
                    reference_radiance(static_cast<double>(v), gains[static_cast<std::size_t>(j)]);
                const std::size_t k = reader.layout == Layout::kBandMajor
                                          ? static_cast<std::size_t>(j) * shape.npix + i
                                          : static_cast<std::size_t>(i) * shape.nkeep + j;
                if (bits_of(lt[k]) != bits_of(expected) && ++mismatches <= 5) {
                    ADD_FAILURE() << "pixel " << i << " band " << j << " value " << +v << " gain "
                                  << gains[static_cast<std::size_t>(j)] << ": got bits 0x"
                                  << std::hex << bits_of(lt[k]) << ", expected 0x"
                                  << bits_of(expected) << std::dec;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(bits_of(lt[size]), bits_of(sentinel)) << "written past npix * nkeep";
    }

    ravel_test::TempDir dir_;
};

TEST_F(ScanDecodeIdentity, EveryMemberMatchesTheFloat64DivisionBitForBit) {
    const std::vector<int16_t> counts = count_table();
    const std::vector<float> floats = float_table();
    // Pixel and band counts on and off the vector widths (8, 16) and the
    // transpose tiles (8 x 8); fewer kept bands than stored.
    const Shape shapes[] = {{64, 24, 24}, {37, 21, 19}, {9, 17, 17}, {3, 5, 2}, {1, 20, 20}};
    for (const Reader &reader : kReaders) {
        for (const Shape &shape : shapes) {
            if (reader.keeps_every_band && shape.nkeep != shape.nfile) continue;
            for (int interleave : {0, 1}) {
                for (int swap : {0, 1, 2}) {
                    for (bool memory_stream : {false, true}) {
                        if (reader.element == Element::kInt16) {
                            check(reader, counts, shape, interleave, swap, memory_stream);
                        } else {
                            check(reader, floats, shape, interleave, swap, memory_stream);
                        }
                    }
                }
            }
        }
    }
}

// The AVIRIS and PRISM readers' own record shapes: full width, every band.
TEST_F(ScanDecodeIdentity, InstrumentShapesMatchTheFloat64Division) {
    const std::vector<int16_t> counts = count_table();
    const std::vector<float> floats = float_table();
    for (int swap : {0, 1}) {
        check(kReaders[0], counts, Shape{677, 224, 224}, 1, swap, false);
        check(kReaders[4], floats, Shape{600, 246, 246}, 1, swap, false);
    }
}

}  // namespace
