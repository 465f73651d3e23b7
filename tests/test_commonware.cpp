// Tests of the utility service: white-space stripping, byte flipping and the
// host byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "commonware.h"

namespace {

// Pairs an input with the exact text the buffer must hold afterwards. The texts are literals, so
// the test copies each one before the call, which writes into its argument.
struct StripCase {
    const char *text;
    const char *stripped;
};

TEST(CommonwareStrip, RemovesLeadingAndTrailingWhiteSpaceInPlace) {
    // Blanks between words have to survive: "  inner \t blanks  kept " loses two blanks in front
    // and one behind, nothing else. The texts made only of white space must end as an empty
    // string, the case where a scan from either end meets no other character to stop at.
    const StripCase kCases[] = {
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\t\r\n\v\fab c\f\v\n\r\t", "ab c"},
        {"lines = 512\r\n", "lines = 512"},
        {"  inner \t blanks  kept ", "inner \t blanks  kept"},
        {"x", "x"},
        {" x", "x"},
        {"x ", "x"},
        {"", ""},
        {" ", ""},
        {" \t\r\n\v\f  ", ""},
    };
    for (const StripCase &c : kCases) {
        // The quotation marks make leading and trailing blanks visible in a failure report.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // A buffer of exactly the text's size, so that a write past its end
        // shows under the address sanitizer.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        strip_whitespace(buffer.data());
        EXPECT_STREQ(buffer.data(), c.stripped);
    }
}

// A null address runs to a normal end instead of a crash.
TEST(CommonwareNullDeathTest, NullBuffersAreLeftAlone) {
    // The statement runs in a child process, and std::exit(0) is reached only when the call has
    // returned. A crash would end the child by a signal, which ExitedWithCode(0) does not accept.
    // The empty pattern puts no demand on the error output.
    EXPECT_EXIT(
        {
            strip_whitespace(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            byteflip_array(nullptr, 2, 4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CommonwareByteflip, TwoByteElements) {
    unsigned char bytes[] = {0x01, 0x02, 0xA0, 0xB0, 0xFF, 0x00};
    const unsigned char want[] = {0x02, 0x01, 0xB0, 0xA0, 0x00, 0xFF};
    // The last argument counts elements, not bytes: 3 elements of 2 bytes cover the whole array of
    // 6.
    byteflip_array(bytes, 2, 3);
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
}

TEST(CommonwareByteflip, FourByteElements) {
    unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4};
    const unsigned char want[] = {0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1};
    byteflip_array(bytes, 4, 2);
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
}

// A 16-bit count and a float written in the other byte order read back right
// after the flip.
TEST(CommonwareByteflip, FlipsValuesOfTheOtherByteOrder) {
    std::vector<int16_t> counts = {1234, -2, 0, 32767};
    std::vector<float> floats = {1.5f, -0.25f, 3.0e5f};
    std::vector<int16_t> want_counts = counts;
    std::vector<float> want_floats = floats;
    byteflip_array(counts.data(), 2, static_cast<int>(counts.size()));
    byteflip_array(floats.data(), 4, static_cast<int>(floats.size()));
    // Guards the round trip below: a flip that did nothing would also give back the original
    // values. 1234 is 0x04D2 and turns into 0xD204, which reads as -11772; the 0 stays 0, so only
    // the vectors as a whole can be compared.
    EXPECT_NE(counts, want_counts);
    byteflip_array(counts.data(), 2, static_cast<int>(counts.size()));
    byteflip_array(floats.data(), 4, static_cast<int>(floats.size()));
    EXPECT_EQ(counts, want_counts);
    EXPECT_EQ(floats, want_floats);
}

TEST(CommonwareByteflip, OnlyTheCountedElementsChange) {
    unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const unsigned char want[] = {0x02, 0x01, 0x03, 0x04, 0x05, 0x06};
    byteflip_array(bytes, 2, 1);
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
}

// Every element count, with the buffer starting on an odd address, against
// a byte-by-byte reversal: 16-bit elements go four at a time, so counts
// around multiples of four and the bytes after the last element matter.
TEST(CommonwareByteflip, EveryCountMatchesAByteByByteReversal) {
    for (int size : {2, 4}) {
        for (int count = 0; count <= 11; ++count) {
            SCOPED_TRACE(std::to_string(size) + " x " + std::to_string(count));
            // One byte in front gives the odd start. The largest flip covers 11 x 4 = 44 bytes
            // from index 1, so at least the last 4 of the 49 bytes stay outside every flip.
            std::vector<unsigned char> storage(1 + 12 * 4);
            for (std::size_t i = 0; i < storage.size(); ++i) {
                // Seven is odd, so the 49 values remain distinct after the cut to 8 bits, and a
                // byte in the wrong place always shows.
                storage[i] = static_cast<unsigned char>(i * 7 + 1);
            }
            std::vector<unsigned char> want = storage;
            for (int e = 0; e < count; ++e) {
                unsigned char *element = want.data() + 1 + e * size;
                // Swapping half the bytes with their mirror image reverses the element: for size 4
                // the pairs are 0 with 3 and 1 with 2.
                for (int b = 0; b < size / 2; ++b) std::swap(element[b], element[size - 1 - b]);
            }
            byteflip_array(storage.data() + 1, size, count);
            // Compares the whole storage, so a write before the first element or after the last
            // one fails too.
            EXPECT_EQ(storage, want);
        }
    }
}

struct NoFlipCase {
    int size;
    int count;
};

TEST(CommonwareByteflip, NonPositiveCountOrSizeLeavesTheBufferAlone) {
    // The pair {1, 4} has a positive size and count, but a single byte reversed is itself.
    const NoFlipCase kCases[] = {{2, 0}, {4, -3}, {1, 4}, {0, 4}, {-2, 2}};
    for (const NoFlipCase &c : kCases) {
        SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
        unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
        const unsigned char want[] = {0x01, 0x02, 0x03, 0x04};
        byteflip_array(bytes, c.size, c.count);
        EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
    }
}

TEST(CommonwareByteflip, OtherSizesAreReversedWhole) {
    unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Three elements of 3 bytes take 9 of the 11 bytes, so 10 and 11 stay where they are.
    const unsigned char want[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 10, 11};
    byteflip_array(bytes, 3, 3);
    EXPECT_EQ(std::memcmp(bytes, want, sizeof want), 0);
    unsigned char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char want_eight[] = {8, 7, 6, 5, 4, 3, 2, 1};
    byteflip_array(eight, 8, 1);
    EXPECT_EQ(std::memcmp(eight, want_eight, sizeof want_eight), 0);
}

TEST(CommonwareHostByteOrder, MatchesTheLayoutOfAnIntegerInMemory) {
    const uint32_t value = 0x01020304u;
    unsigned char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    const int little_endian = bytes[0] == 0x04 ? 1 : 0;
    // Rules out mixed layouts, for which the 1 or 0 worked out above would have no meaning.
    ASSERT_TRUE(bytes[0] == 0x04 || bytes[0] == 0x01);
    EXPECT_EQ(host_byte_order(), little_endian);
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    EXPECT_EQ(host_byte_order(), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 0);
#endif
}

}  // namespace
