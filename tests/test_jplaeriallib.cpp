// Tests of the reader toolkit: tag lines, header stream readers, base
// names, scan-line radiance readers, Earth positions and the angle pick.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "libravel.h"
#include "scan_readers.h"
#include "testkit.h"

namespace {

using ravel_test::error_prefix;
using ravel_test::regex_escape;

// Turns a returned C string into a value that gtest can compare and print, keeping a null pointer
// (no value) apart from an empty string. The text is copied, so later calls that reuse the
// function's storage do not alter it.
std::optional<std::string> as_optional(const char *text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// ---- Tag lines ----------------------------------------------------------

// A line of pad characters with text placed so that its last character
// stands at index last.
std::string line_ending_at(const std::string &head, const std::string &text, std::size_t last) {
    // The padding fills whatever head and text leave of last + 1 characters. With "v = ", "key"
    // and last 1022 that is 1023 - 4 - 3 = 1016 spaces. The sizes are unsigned, so last + 1 must
    // be at least the two lengths together or the count wraps.
    return head + std::string(last + 1 - head.size() - text.size(), ' ') + text;
}

// One input line and key with the value that the three functions tested on it must agree on.
struct TagCase {
    const char *label;
    std::string line;
    const char *key;
    std::optional<std::string> value;  // nullopt: no value
};

std::vector<TagCase> tag_cases() {
    // The long cases fix the limit of 1023 characters, indexes 0 to 1022. A key whose last
    // character stands at 1022 is still whole, while one ending at 1023 loses its "y" and is not
    // found. In the cut value "lines = " takes 8 characters, so 1015 of the 2000 sevens remain.
    // Note also that "lines =" gives no value but "lines = " gives an empty one.
    return {
        {"plain", "lines = 1000", "lines", "1000"},
        {"other key", "lines = 1000", "samples", std::nullopt},
        {"key in a longer phrase", "wavelength units = Nanometers", "wavelength", "Nanometers"},
        {"run of equals", "x == y", "x", "y"},
        {"leading equals", "==lines = 5", "lines", "5"},
        {"nothing after equals", "lines =", "lines", std::nullopt},
        {"blank after equals", "lines = ", "lines", ""},
        {"key after equals", "a = lines", "lines", "lines"},
        {"no equals", "lines 1000", "lines", std::nullopt},
        {"only equals", "===", "=", std::nullopt},
        {"second equals ends value", "map info = {UTM, 1, 1, units=Meters}", "map info",
         "{UTM, 1, 1, units"},
        {"white space trimmed", "  bands\t=\t 12 \r\n", "bands", "12"},
        {"key ends at 1022", line_ending_at("v = ", "key", 1022), "key", "key"},
        {"key ends at 1023", line_ending_at("v = ", "key", 1023), "key", std::nullopt},
        {"value cut at 1023", "lines = " + std::string(2000, '7'), "lines",
         std::string(1023 - 8, '7')},
    };
}

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// TagCase. Failures then show the label instead of the raw bytes of the struct.
void PrintTo(const TagCase &c, std::ostream *os) { *os << c.label; }

class TagLineTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagLineTest, CheckTagLineYieldsTrimmedValue) {
    const TagCase &c = GetParam();
    // The call gets a copy, so that the check below can compare it with the untouched text of the
    // case.
    const std::string line = c.line;
    EXPECT_EQ(as_optional(checkTagLine(line.c_str(), c.key)), c.value);
    EXPECT_EQ(line, c.line);  // the caller's line is not changed
}

TEST_P(TagLineTest, CheckTagLineMYieldsTheSameValueInsideTheBuffer) {
    const TagCase &c = GetParam();
    // The junk fill exposes a function that counts on the buffer being zeroed beforehand. 1024
    // bytes hold the 1023 characters kept and the terminator.
    std::vector<char> buffer(1024, '#');
    const char *value = checkTagLine_m(c.line.c_str(), buffer.data(), c.key);
    EXPECT_EQ(as_optional(value), c.value);
    if (value != nullptr) {
        // The value must point into the caller's buffer and not into storage of the library. The
        // upper bound is strict because even an empty value needs its terminator inside the
        // buffer.
        EXPECT_GE(value, buffer.data());
        EXPECT_LT(value, buffer.data() + buffer.size());
    }
}

TEST_P(TagLineTest, ConvertersGiveMinus999WithoutValue) {
    const TagCase &c = GetParam();
    if (c.value.has_value()) {
        // The converters see the same value text ("Nanometers" reads as NaN).
        const auto expected = static_cast<float>(std::strtod(c.value->c_str(), nullptr));
        const float got = checkTagLine_f(c.line.c_str(), c.key);
        // NaN is unequal to itself, so it needs a check of its own. strtod accepts a leading "nan"
        // in either case, which is how "Nanometers" gets here.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, expected);
        }
        // Comparing with strtol plus the same narrowing also covers the 1015 sevens: strtol stops
        // at LONG_MAX, and with a 64-bit long the cast to 32 bits leaves -1.
        EXPECT_EQ(checkTagLine_i(c.line.c_str(), c.key),
                  static_cast<int32_t>(std::strtol(c.value->c_str(), nullptr, 10)));
    } else {
        EXPECT_EQ(checkTagLine_f(c.line.c_str(), c.key), -999.0f);
        EXPECT_EQ(checkTagLine_i(c.line.c_str(), c.key), -999);
    }
}

// gtest accepts only letters, digits and underscores in these names and wants them unique. Other
// characters become underscores, "key ends at 1022" giving key_ends_at_1022, so two labels must
// not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Cases, TagLineTest, ::testing::ValuesIn(tag_cases()),
                         [](const auto &param_info) {
                             std::string name = param_info.param.label;
                             for (char &ch : name) {
                                 // isalnum is undefined for negative arguments, which a plain char
                                 // may hold, hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A missing key gives -999, whereas a value that does not start with a number gives 0, and text
// after the number is ignored. A real value of -999 cannot be told from a missing key.
TEST(TagLineConvertTest, FloatValues) {
    const struct {
        const char *line;
        const char *key;
        float expected;
    } cases[] = {
        {"pixel size = 2.9", "pixel size", 2.9f},
        {"lines = 100", "pixel size", -999.0f},
        {"pixel size = abc", "pixel size", 0.0f},
        {"pixel size = -999", "pixel size", -999.0f},
        {"x = 1e3 m", "x", 1000.0f},
        {"x =   -0.5abc", "x", -0.5f},
    };
    for (const auto &c : cases) EXPECT_EQ(checkTagLine_f(c.line, c.key), c.expected) << c.line;
}

// The number ends at the first character that is not a digit, so "12.7" gives 12 without rounding.
TEST(TagLineConvertTest, IntegerValues) {
    const struct {
        const char *line;
        const char *key;
        int32_t expected;
    } cases[] = {
        {"bands = 285", "bands", 285},   {"bands =", "bands", -999},   {"bands = abc", "bands", 0},
        {"bands = 12.7", "bands", 12},   {"bands = 010", "bands", 10},  // base 10, not octal
        {"bands = -999", "bands", -999},
    };
    for (const auto &c : cases) EXPECT_EQ(checkTagLine_i(c.line, c.key), c.expected) << c.line;
}

TEST(TagLineBufferTest, CheckTagLineMZeroesTheRestOfTheBuffer) {
    // The short line leaves bytes 12 to 1023 to be zeroed. The 1500 letters are cut to 1023, so
    // only the last byte, the terminator, is left to check.
    for (const std::string &line : {std::string("lines = 1000"), std::string(1500, 'q')}) {
        std::vector<char> buffer(1024, '#');
        checkTagLine_m(line.c_str(), buffer.data(), "lines");
        const std::size_t copied = std::min<std::size_t>(line.size(), 1023);
        for (std::size_t i = copied; i < buffer.size(); ++i) {
            // ASSERT stops at the first wrong byte; EXPECT could report about a thousand of them.
            ASSERT_EQ(buffer[i], '\0') << "byte " << i;
        }
        // The key side of the line stays as copied.
        EXPECT_EQ(std::string(buffer.data(), 5), line.substr(0, 5));
    }
}

// checkTagLine returns a pointer into storage that outlives the call and is used again by its next
// call. The other four functions are called in between to show that none of them writes to that
// storage.
TEST(TagLineStorageTest, EachFunctionKeepsItsOwnCopy) {
    const char *value = checkTagLine("lines = 1000", "lines");
    ASSERT_NE(value, nullptr);
    std::vector<char> buffer(1024);
    checkTagLine_m("samples = 2", buffer.data(), "samples");
    checknspTagLine("rotation = 30", "rotation");
    checkTagLine_f("bands = 4", "bands");
    checkTagLine_i("bands = 4", "bands");
    EXPECT_STREQ(value, "1000");
    // The next call of the same function replaces it.
    checkTagLine("lines = 2", "lines");
    // The old pointer shows the new value because both values start at the same offset, 8, in
    // their lines. A caller that needs a value for longer has to copy it.
    EXPECT_STREQ(value, "2");
}

// The line is cut at its equals signs, and the piece after the first one holding the key is
// returned untrimmed. In map_info "rotation" lies in the piece "Meters, rotation", so the next
// piece, "75.0}", is the result. A key in the last piece has no successor and gives no value,
// unlike checkTagLine, which returns "lines" for "a = lines".
TEST(NspTagLineTest, Cases) {
    const char *map_info =
        "map info = {UTM, 1, 1, 500, 400, 5, 5, 11, North, WGS-84, units=Meters, rotation=75.0}";
    const struct {
        const char *line;
        const char *key;
        std::optional<std::string> expected;
    } cases[] = {
        {map_info, "rotation", "75.0}"},
        {map_info, "map", " {UTM, 1, 1, 500, 400, 5, 5, 11, North, WGS-84, units"},
        {"rotation = 30", "rotation", " 30"},
        {"a = rotation", "rotation", std::nullopt},
        {"lines = 1000", "rotation", std::nullopt},
        {"a=b = c", "a=b", std::nullopt},  // a key holding "=" lies in no piece
    };
    for (const auto &c : cases) {
        EXPECT_EQ(as_optional(checknspTagLine(c.line, c.key)), c.expected) << c.line;
    }
}

// ---- Header stream readers ----------------------------------------------

struct TokenCase {
    // The line is given without its newline, which expect_tokens adds. Two empty strings mean that
    // the reader found no complete pair.
    std::string line;
    const char *first;
    const char *second;
};

// Writes the lines to a file and gives each, in order, to read; read gets
// the stream and the two 500-byte buffers filled with junk beforehand.
template <typename Read>
void expect_tokens(const std::vector<TokenCase> &cases, Read read) {
    ravel_test::TempDir dir;
    std::string text;
    // The lines share one stream, so a reader that took more or less than one line per call would
    // also spoil the cases after it.
    for (const auto &c : cases) text += c.line + "\n";
    ravel_test::write_text(dir.file("hdr"), text);
    FILE *fp = std::fopen(dir.file("hdr").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    for (const auto &c : cases) {
        char first[500];
        char second[500];
        // With junk in the buffers an empty result has to be written by the reader; it cannot be
        // left over from the set-up.
        std::memset(first, 'J', sizeof first);
        std::memset(second, 'J', sizeof second);
        // The terminator keeps the string comparisons inside the buffers even if the reader writes
        // nothing.
        first[499] = second[499] = '\0';
        read(fp, first, second);
        EXPECT_STREQ(first, c.first) << "line '" << c.line << "'";
        EXPECT_STREQ(second, c.second) << "line '" << c.line << "'";
    }
    std::fclose(fp);
}

// Tokens are split at white space only, so "980}" is a single token. With fewer than two tokens
// both outputs become empty, even though one was found; a third token is ignored.
TEST(ReadWavInfoTest, SplitsTwoTokens) {
    expect_tokens(
        {
            {"  412 ,  ", "412", ","},
            {"980 }", "980", "}"},
            {"980}", "", ""},
            {"", "", ""},
            {"a b c", "a", "b"},
            {"\t1.5\t,\r", "1.5", ","},
        },
        // The first token goes to the third argument.
        [](FILE *fp, char *first, char *second) { readWavInfo_jpl(fp, second, first); });
}

TEST(ReadWavInfoTest, LongLineIsReadIn499CharacterParts) {
    // The first call sees 499 characters of one token only; the next call
    // sees the rest of the line.
    const std::string rest(101, 'x');
    ravel_test::TempDir dir;
    ravel_test::write_text(dir.file("hdr"), std::string(600, 'x') + " y\n");
    FILE *fp = std::fopen(dir.file("hdr").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char first[500];
    char second[500];
    readWavInfo_jpl(fp, second, first);
    EXPECT_STREQ(first, "");
    EXPECT_STREQ(second, "");
    readWavInfo_jpl(fp, second, first);
    EXPECT_EQ(std::string(first), rest);
    EXPECT_STREQ(second, "y");
    std::fclose(fp);
}

// The key is one word and must be followed by white space before the equals sign; after the sign
// white space is optional. So "samples=677" is all one word, and in "data type = 4" the word
// "type" stands where the sign is expected. Both give two empty strings, as does a missing value.
TEST(ReadNextLineTest, SplitsKeyEqualsValue) {
    expect_tokens(
        {
            {"samples = 677", "samples", "677"},
            {"samples=677", "", ""},
            {"lines =1024", "lines", "1024"},
            {"data type = 4", "", ""},
            {"lines = ", "", ""},
            {"  interleave = bil  \r", "interleave", "bil"},
            {"a = b = c", "a", "b"},
        },
        [](FILE *fp, char *key, char *value) { readNextLine_jpl(fp, key, value); });
}

// gtest runs suites whose names end in DeathTest before the others, which matters because death
// tests start child processes.
class HeaderReadDeathTest : public ::testing::Test {
  protected:
    // An open stream on a file holding one line, already consumed.
    FILE *drained_stream() {
        ravel_test::write_text(dir_.file("hdr"), "lines = 1\n");
        FILE *fp = std::fopen(dir_.file("hdr").c_str(), "r");
        char key[500];
        char value[500];
        readNextLine_jpl(fp, key, value);
        return fp;
    }
    // EXPECT_EXIT matches standard error against a regular expression, so the literal text is
    // escaped first.
    static std::string message() {
        return error_prefix("header_tag_lines.cpp") +
               regex_escape("unable to read all of the required metadata from aviris/prism file\n");
    }
    // A member, not a local of drained_stream, so that the directory lasts as long as the test
    // that uses the stream.
    ravel_test::TempDir dir_;
};

TEST_F(HeaderReadDeathTest, ReadWavInfoEndsAtEndOfFile) {
    FILE *fp = drained_stream();
    ASSERT_NE(fp, nullptr);
    char a[500];
    char b[500];
    // The exit happens in a child process. The parent carries on with its own stream still open
    // and has to close it.
    EXPECT_EXIT(readWavInfo_jpl(fp, a, b), ::testing::ExitedWithCode(1), message());
    std::fclose(fp);
}

TEST_F(HeaderReadDeathTest, ReadNextLineEndsAtEndOfFile) {
    FILE *fp = drained_stream();
    ASSERT_NE(fp, nullptr);
    char a[500];
    char b[500];
    EXPECT_EXIT(readNextLine_jpl(fp, a, b), ::testing::ExitedWithCode(1), message());
    std::fclose(fp);
}

// ---- Base names ---------------------------------------------------------

struct BaseNameCase {
    // Expected results of the two functions for one path, nullopt standing for a null return. The
    // aviris result keeps the underscore and one character after it; the prism result stops before
    // the underscore.
    const char *name;
    std::optional<std::string> aviris;
    std::optional<std::string> prism;
};

// Underscores in directory names do not count, so "dir/x_y/abc" gives nothing. Neither does one at
// index 0 of the whole path: "_a_b" is cut at its second underscore. In "/_x" the underscore
// stands at index 1 and does count, leaving "/" for prism. If nothing follows the underscore, as
// in "ab_", the aviris result ends with it.
TEST(BaseNameTest, CutAtFirstUnderscoreOfLastComponent) {
    const BaseNameCase cases[] = {
        {"a_b", "a_b", "a"},
        {"ab_", "ab_", "ab"},
        {"dir/x_y/abc", std::nullopt, std::nullopt},
        {"_abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"a_b_c/", std::nullopt, std::nullopt},
        {"_a_b", "_a_b", "_a"},
        {"/_x", "/_x", "/"},
        {"dir/abc_d_sc01_ort_img.hdr", "dir/abc_d", "dir/abc"},
        {"dir/prm123t456_rdn_ort", "dir/prm123t456_r", "dir/prm123t456"},
        {"d_1/abc_def_ghi", "d_1/abc_d", "d_1/abc"},
    };
    for (const auto &c : cases) {
        char *aviris = getinbasename_av(c.name);
        EXPECT_EQ(as_optional(aviris), c.aviris) << "'" << c.name << "'";
        // The result is heap memory owned by the caller. free accepts the null pointer of the
        // cases without a name.
        std::free(aviris);

        // getinbasename also prints its result, and the test pins that text, including "(null)"
        // when there is no name. gtest allows one capture of standard output at a time, so it is
        // ended before the next case starts.
        testing::internal::CaptureStdout();
        char *prism = getinbasename(c.name);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(as_optional(prism), c.prism) << "'" << c.name << "'";
        EXPECT_EQ(printed, "2)getinbasename=" + c.prism.value_or("(null)") + "\n");
        std::free(prism);
    }
}

// ---- Scan-line radiance readers -----------------------------------------

using ravel_test::Element;
using ravel_test::Layout;
using ReaderCase = ravel_test::ScanReaderCase;
using ravel_test::kScanReaders;

// Raw bytes of values in the reader's element type, optionally with every
// element's bytes reversed.
std::vector<unsigned char> element_bytes(Element element, const std::vector<double> &values,
                                         bool reversed = false) {
    std::vector<unsigned char> bytes;
    for (double v : values) {
        unsigned char raw[4];
        std::size_t size = 0;
        if (element == Element::kInt16) {
            const auto count = static_cast<int16_t>(v);
            std::memcpy(raw, &count, sizeof count);
            size = sizeof count;
        } else {
            const auto f = static_cast<float>(v);
            std::memcpy(raw, &f, sizeof f);
            size = sizeof f;
        }
        // Reversal stays within one element, so the order of elements is kept: for a float, k = 0
        // takes raw[3] and k = 3 takes raw[0].
        for (std::size_t k = 0; k < size; ++k) bytes.push_back(raw[reversed ? size - 1 - k : k]);
    }
    return bytes;
}

// Runs each test once for every reader in kScanReaders; the reader's element type decides how the
// image bytes are written.
class ScanLineTest : public ::testing::TestWithParam<ReaderCase> {
  protected:
    // Writes the records, one after another, into a fresh image file and
    // opens it.
    FILE *open_image(const std::vector<std::vector<double>> &records, bool reversed = false) {
        std::vector<unsigned char> bytes;
        for (const auto &record : records) {
            const auto part = element_bytes(GetParam().element, record, reversed);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        ravel_test::write_bytes(dir_.file("img"), bytes.data(), bytes.size());
        FILE *fp = std::fopen(dir_.file("img").c_str(), "rb");
        // ASSERT cannot be used in a function that returns a value, so the failure is only
        // recorded here and each caller asserts the pointer again before reading.
        EXPECT_NE(fp, nullptr);
        return fp;
    }

    // Reads record recnum into an output of size values pre-filled with a
    // sentinel; checks the returned count.
    std::vector<float> read(FILE *fp, int recnum, int npix, std::vector<double> gains, int nkeep,
                            int nfile, int interleave, int swap, std::size_t size) {
        std::vector<float> lt(size, kSentinel);
        const int count = GetParam().read(lt.data(), recnum, npix, gains.data(), nkeep, nfile,
                                          interleave, swap, fp);
        // The count covers the whole record as stored in the file, not the bands kept: two pixels
        // of three bands give 6 even if only 4 values are written.
        EXPECT_EQ(count, npix * nfile);
        return lt;
    }

    // Differs from every value the tests expect as output, so an element still holding it was not
    // written.
    static constexpr float kSentinel = 12345.0f;
    ravel_test::TempDir dir_;
};

// The worked case: two pixels of three bands, two bands kept, values named
// by pixel and band (p0b0 = 11, p1b2 = 23), read from record 2 of a file
// whose record 1 holds other values.
TEST_P(ScanLineTest, WorkedCaseBothInterleaves) {
    const ReaderCase &reader = GetParam();
    const std::vector<double> other(6, 99.0);
    // Interleave 0 stores the bands of a pixel together, interleave 1 the pixels of a band
    // together. Both arrays describe the same six values.
    const std::vector<double> bip = {11, 12, 13, 21, 22, 23};
    const std::vector<double> bil = {11, 21, 12, 22, 13, 23};
    const int nkeep = reader.keeps_every_band ? 3 : 2;
    // The output order belongs to the reader and not to the file, so one expected list serves both
    // interleaves. Band-major output groups by band: 11, 21 for the first and 12, 22 for the
    // second.
    std::vector<float> expected;
    if (reader.keeps_every_band) {
        expected = {11, 12, 13, 21, 22, 23};
    } else if (reader.layout == Layout::kBandMajor) {
        expected = {11, 21, 12, 22};
    } else {
        expected = {11, 12, 21, 22};
    }
    for (int interleave : {0, 1}) {
        FILE *fp = open_image({other, interleave == 0 ? bip : bil});
        ASSERT_NE(fp, nullptr);
        // The output gets one element more than expected, so that a write just past the end hits
        // the sentinel and not foreign memory.
        const auto lt = read(fp, 2, 2, {1, 1, 1}, nkeep, 3, interleave, 0, expected.size() + 1);
        EXPECT_EQ(std::vector<float>(lt.begin(), lt.end() - 1), expected)
            << "interleave " << interleave;
        EXPECT_EQ(lt.back(), kSentinel) << "written past npix * nkeep";
        std::fclose(fp);
    }
}

TEST_P(ScanLineTest, SwapFlag) {
    const ReaderCase &reader = GetParam();
    // Byte-reversed counts 1 and 2 read unswapped as 256 and 512 (int16)
    // or as tiny positive floats.
    FILE *fp = open_image({{1, 2}}, /*reversed=*/true);
    ASSERT_NE(fp, nullptr);
    const std::vector<float> correct = {1, 2};
    const auto unswapped = read(fp, 1, 2, {1}, 1, 1, 0, 0, 2);
    EXPECT_NE(unswapped, correct);
    // The same record is read again from the same stream, which works because the reader positions
    // itself by the record number and not by where the last read ended.
    EXPECT_EQ(read(fp, 1, 2, {1}, 1, 1, 0, 1, 2), correct);
    // Flag 2: the 16-bit members swap only for 1, the float members for
    // anything but 0.
    const auto flag2 = read(fp, 1, 2, {1}, 1, 1, 0, 2, 2);
    EXPECT_EQ(flag2, reader.element == Element::kFloat32 ? correct : unswapped);
    std::fclose(fp);
}

// Zero and negative values become FILL_LT whatever their gain. With a single pixel, band-major and
// pixel-major order are the same, so one expected list fits every reader.
TEST_P(ScanLineTest, GainsAndFill) {
    const ReaderCase &reader = GetParam();
    // One pixel; band j divided by gain j in float64, then rounded.
    // 1 / 1.1 rounds differently when divided in float32 (0x1.d1745cp-1).
    std::vector<double> values = {1, 1, 0, -5, 600, -32768};
    std::vector<double> gains = {300, 1.1, 1, 1, 2, 1};
    std::vector<float> expected = {0x1.b4e81cp-9f, 0x1.d1745ep-1f, FILL_LT,
                                   FILL_LT,        300.0f,         FILL_LT};
    // These values have no int16 form. Negative zero counts as zero and is filled, while infinity
    // is above zero and is kept.
    if (reader.element == Element::kFloat32) {
        values.insert(values.end(), {-0.0, -1.5, 0.25, std::numeric_limits<double>::infinity()});
        gains.insert(gains.end(), {1, 1, 0.5, 1});
        expected.insert(expected.end(),
                        {FILL_LT, FILL_LT, 0.5f, std::numeric_limits<float>::infinity()});
    }
    const int bands = static_cast<int>(values.size());
    FILE *fp = open_image({values});
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read(fp, 1, 1, gains, bands, bands, 0, 0, expected.size()), expected);
    std::fclose(fp);
}

TEST_P(ScanLineTest, NotANumberPassesThroughFloatMembers) {
    if (GetParam().element != Element::kFloat32) GTEST_SKIP() << "integer counts";
    FILE *fp = open_image({{std::nan(""), 2}});
    ASSERT_NE(fp, nullptr);
    const auto lt = read(fp, 1, 1, {1, 1}, 2, 2, 1, 0, 2);
    // NaN must come out as NaN and not as FILL_LT. The second band shows that it does not disturb
    // its neighbours.
    EXPECT_TRUE(std::isnan(lt[0]));
    EXPECT_EQ(lt[1], 2.0f);
    std::fclose(fp);
}

TEST_P(ScanLineTest, KeepingNoBandWritesNothing) {
    if (GetParam().keeps_every_band) GTEST_SKIP() << "keeps every band";
    FILE *fp = open_image({{1, 2, 3, 4}});
    ASSERT_NE(fp, nullptr);
    // The record is still read in full, so the helper expects a count of 2 * 2 = 4 although no
    // value is kept.
    const auto lt = read(fp, 1, 2, {1, 1}, 0, 2, 0, 0, 4);
    EXPECT_EQ(lt, std::vector<float>(4, kSentinel));
    std::fclose(fp);
}

// Inherits the image helpers but forms a suite of its own, with the name ending that makes gtest
// run it early.
class ScanLineDeathTest : public ScanLineTest {
  protected:
    static std::string failure(const std::string &message) {
        return error_prefix("scan_line_readers.cpp") + regex_escape(message);
    }
};

TEST_P(ScanLineDeathTest, ShortReadEndsTheProcess) {
    const ReaderCase &reader = GetParam();
    // Two records of two pixels by three bands, then half a record.
    FILE *fp = open_image({std::vector<double>(6, 1), std::vector<double>(6, 2), {3, 3, 3}});
    ASSERT_NE(fp, nullptr);
    std::vector<float> lt(6);
    std::vector<double> gains(3, 1);
    const int nkeep = reader.keeps_every_band ? 3 : 2;
    EXPECT_EXIT(reader.read(lt.data(), 3, 2, gains.data(), nkeep, 3, 0, 0, fp),
                ::testing::ExitedWithCode(1), failure("Wrong Lt data read size: want 6 got 3\n"));
    EXPECT_EXIT(reader.read(lt.data(), 4, 2, gains.data(), nkeep, 3, 1, 0, fp),
                ::testing::ExitedWithCode(1), failure("Wrong Lt data read size: want 6 got 0\n"));
    // Record 2^30 + 1 lies 2^30 records in: a 32-bit offset would wrap to
    // the start of the file, a 64-bit one lies far past its end.
    EXPECT_EXIT(reader.read(lt.data(), (1 << 30) + 1, 2, gains.data(), nkeep, 3, 0, 0, fp),
                ::testing::ExitedWithCode(1), failure("Wrong Lt data read size: want 6 got 0\n"));
    std::fclose(fp);
}

TEST_P(ScanLineDeathTest, RecordBeyondEveryFileOffsetEndsTheProcess) {
    const ReaderCase &reader = GetParam();
    // With 2-byte elements the same offset is only about 2^62 bytes, which a signed 64-bit offset
    // can hold.
    if (reader.element != Element::kFloat32) GTEST_SKIP() << "offset fits in 64 bits";
    FILE *fp = open_image({{1}});
    ASSERT_NE(fp, nullptr);
    // (2^31 - 2) records of 4 * 1073741900 bytes lie beyond 2^63 bytes.
    float lt = 0;
    double gain = 1;
    EXPECT_EXIT(
        reader.read(&lt, std::numeric_limits<int32_t>::max(), 1073741900, &gain, 1, 1, 0, 0, fp),
        ::testing::ExitedWithCode(1), failure("Wrong Lt data read size: want 1073741900 got 0\n"));
    std::fclose(fp);
}

// Each call breaks one rule and must end before the four-element arrays are overrun.
TEST_P(ScanLineDeathTest, InvalidArgumentsEndTheProcess) {
    const ReaderCase &reader = GetParam();
    FILE *fp = open_image({{1, 2, 3, 4}});
    ASSERT_NE(fp, nullptr);
    std::vector<float> lt(4);
    std::vector<double> gains(4, 1);
    EXPECT_EXIT(reader.read(lt.data(), 1, -2, gains.data(), 2, 2, 0, 0, fp),
                ::testing::ExitedWithCode(1),
                failure("Invalid scan-line size: -2 pixels by 2 bands per record\n"));
    // Each factor is valid alone, but the product, 4.9 * 10^9, does not fit in a 32-bit int.
    EXPECT_EXIT(reader.read(lt.data(), 1, 70000, gains.data(), 70000, 70000, 0, 0, fp),
                ::testing::ExitedWithCode(1),
                failure("Invalid scan-line size: 70000 pixels by 70000 bands per record\n"));
    EXPECT_EXIT(reader.read(lt.data(), 0, 2, gains.data(), 2, 2, 0, 0, fp),
                ::testing::ExitedWithCode(1),
                failure("Record number 0 is below the first record 1\n"));
    EXPECT_EXIT(reader.read(lt.data(), 1, 2, gains.data(), 2, 2, 2, 0, fp),
                ::testing::ExitedWithCode(1),
                failure("Unsupported interleave code 2 (0 = bip, 1 = bil)\n"));
    // The limit on nkeep is checked only for readers that select bands.
    if (!reader.keeps_every_band) {
        EXPECT_EXIT(reader.read(lt.data(), 1, 2, gains.data(), 3, 2, 0, 0, fp),
                    ::testing::ExitedWithCode(1),
                    failure("Cannot keep 3 bands of a record of 2 bands\n"));
    }
    std::fclose(fp);
}

// The label becomes part of the test name unchanged, so labels in kScanReaders must be unique and
// made of letters, digits and underscores.
std::string reader_name(const ::testing::TestParamInfo<ReaderCase> &param_info) {
    return param_info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Readers, ScanLineTest, ::testing::ValuesIn(kScanReaders), reader_name);
// A derived suite does not take over the instantiation of its base, so it needs its own.
INSTANTIATE_TEST_SUITE_P(Readers, ScanLineDeathTest, ::testing::ValuesIn(kScanReaders),
                         reader_name);

// ---- Earth positions ----------------------------------------------------

constexpr double kEquatorialRadiusKm = 6378.137;
constexpr double kPolarRadiusKm = 6356.752298215968;

// Arguments are latitude and longitude in degrees and height in kilometres. The x axis leaves the
// Earth at latitude 0, longitude 0, the y axis at longitude 90 on the equator and the z axis at
// the north pole.
TEST(PosVecTest, KnownPoints) {
    double pos[3];
    getPosVec(pos, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(pos[0], kEquatorialRadiusKm, 1e-9);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_EQ(pos[2], 0.0);

    getPosVec(pos, 90.0f, 0.0f, 0.0f);
    // 90 degrees has no exact value in radians, so the cosine is about 6e-17 and x about 4e-13 km.
    // The components tested with EXPECT_EQ to be 0 come from the sine of an exact 0.
    EXPECT_NEAR(pos[0], 0.0, 1e-12);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_EQ(pos[2], kPolarRadiusKm);

    getPosVec(pos, 0.0f, 90.0f, 10.0f);
    EXPECT_NEAR(pos[0], 0.0, 1e-12);
    EXPECT_NEAR(pos[1], kEquatorialRadiusKm + 10.0, 1e-9);
    EXPECT_EQ(pos[2], 0.0);

    getPosVec(pos, -90.0f, 0.0f, 2.0f);
    EXPECT_NEAR(pos[2], -(kPolarRadiusKm + 2.0), 1e-9);
}

struct GeoPoint {
    float lat;
    float lon;
    float height;
};

// Both signs of latitude and longitude, a point near the equator and one at high latitude, so that
// sign errors and special angles show up.
const GeoPoint kGeoPoints[] = {
    {34.2f, -118.17f, 0.0f}, {-33.9f, 151.2f, 8.5f}, {45.0f, 45.0f, 1.0f},
    {78.5f, 15.6f, 20.0f},   {0.3f, -179.9f, 0.2f},  {-60.0f, -70.0f, 12.0f},
};

TEST(PosVecTest, GroundPointsLieOnTheEllipsoid) {
    // (x^2 + y^2) / a^2 + z^2 / b^2 = 1 for a point at height 0.
    for (const GeoPoint &p : kGeoPoints) {
        double pos[3];
        getPosVec(pos, p.lat, p.lon, 0.0f);
        const double a2 = kEquatorialRadiusKm * kEquatorialRadiusKm;
        const double b2 = kPolarRadiusKm * kPolarRadiusKm;
        // The sum has no unit, so 1e-12 is a relative tolerance and leaves room for a few rounding
        // errors.
        EXPECT_NEAR((pos[0] * pos[0] + pos[1] * pos[1]) / a2 + pos[2] * pos[2] / b2, 1.0, 1e-12)
            << p.lat << " " << p.lon;
    }
}

TEST(PosVecTest, HeightIsAlongTheGeodeticVertical) {
    for (const GeoPoint &p : kGeoPoints) {
        double ground[3];
        double raised[3];
        getPosVec(ground, p.lat, p.lon, 0.0f);
        getPosVec(raised, p.lat, p.lon, p.height);
        const double phi = p.lat * 0.017453292519943295;
        const double lam = p.lon * 0.017453292519943295;
        // The unit normal uses the geodetic latitude phi. A vertical built from the direction to
        // the Earth's centre would differ everywhere but at the equator and the poles.
        const double normal[3] = {std::cos(lam) * std::cos(phi), std::sin(lam) * std::cos(phi),
                                  std::sin(phi)};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(raised[k] - ground[k], p.height * normal[k], 1e-9) << k;
        }
    }
}

TEST(PosVecTest, BothOrdersAgree) {
    for (const GeoPoint &p : kGeoPoints) {
        double a[3];
        double b[3];
        getPosVec(a, p.lat, p.lon, p.height);
        getPosVecR(b, p.lat, p.lon, p.height);
        // x and y are grouped differently in the two functions and may differ by rounding, so a
        // few units in the last place are allowed. z differs only in the order of factors, which
        // does not change a product, so it must match exactly.
        EXPECT_DOUBLE_EQ(a[0], b[0]);
        EXPECT_DOUBLE_EQ(a[1], b[1]);
        EXPECT_EQ(a[2], b[2]);
    }
}

// Both functions to the last bit, each in its own order of operations:
//   getPosVec:  x = (cos psi cos lam) r + (cos lam cos phi) h,
//               y = (cos psi sin lam) r + (sin lam cos phi) h,
//               z = sin psi r + h sin phi;
//   getPosVecR: s = cos psi r + cos phi h, x = cos lam s, y = s sin lam,
//               z = r sin psi + h sin phi.
TEST(PosVecTest, FollowsEachOrderOfOperationsToTheLastBit) {
    int orders_differ = 0;
    for (const GeoPoint &p : kGeoPoints) {
        const double phi = static_cast<double>(p.lat) * 0.017453292519943295;
        const double lam = static_cast<double>(p.lon) * 0.017453292519943295;
        const double h = p.height;
        // psi is the latitude seen from the Earth's centre: tan psi = (b / a)^2 * tan phi.
        const double psi = std::atan(std::tan(phi) * 0.993305615000412);
        // Distance from the centre to the surface at psi. At the equator the root is b / a, so r
        // becomes the equatorial radius; at the pole the cosine vanishes and r is the polar
        // radius.
        const double r =
            kPolarRadiusKm / std::sqrt(1.0 - 0.00669438499958795 * (std::cos(psi) * std::cos(psi)));
        // The parentheses are part of the expected result. Regrouping gives the same value on
        // paper but can change the last bits, and the comparison below is exact.
        const double direct[3] = {
            (std::cos(psi) * std::cos(lam)) * r + (std::cos(lam) * std::cos(phi)) * h,
            (std::cos(psi) * std::sin(lam)) * r + (std::sin(lam) * std::cos(phi)) * h,
            std::sin(psi) * r + h * std::sin(phi)};
        const double s = std::cos(psi) * r + std::cos(phi) * h;
        const double radial[3] = {std::cos(lam) * s, s * std::sin(lam),
                                  r * std::sin(psi) + h * std::sin(phi)};
        double a[3];
        double b[3];
        getPosVec(a, p.lat, p.lon, p.height);
        getPosVecR(b, p.lat, p.lon, p.height);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[k], direct[k]) << p.lat << " " << p.lon << " component " << k;
            EXPECT_EQ(b[k], radial[k]) << p.lat << " " << p.lon << " component " << k;
            if (direct[k] != radial[k]) ++orders_differ;
        }
    }
    // The points tell the two orders apart, so a swap would be seen.
    EXPECT_GT(orders_differ, 0);
}

TEST(PosVecTest, NotANumberInputGivesNotANumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto get : {getPosVec, getPosVecR}) {
        double pos[3];
        get(pos, nan, 10.0f, 0.0f);
        // A NaN latitude reaches x, y and z alike, because each depends on phi. A NaN longitude
        // would not show this, since z does not use it.
        for (double component : pos) EXPECT_TRUE(std::isnan(component));
    }
}

// ---- Angle pick ---------------------------------------------------------

TEST(ValidAngleTest, ValueBeforeFirstAboveThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> values;
        int n;
        int threshold;
        double expected;
    } cases[] = {
        {{-9999, -9999, 5, 6}, 4, -9999, -9999},
        {{5, -9999}, 2, -9999, 5},  // a stop at value 0 yields value 0
        {{-9999, -10000}, 2, -9999, -10000},
        {{-9999, nan, 3}, 3, -9999, -9999},
        {{-10000, -9998.5}, 2, -9999, -10000},
        {{1, 2, 3}, 3, 2, 2},
        {{7}, 0, -9999, 7},
    };
    for (const auto &c : cases) {
        // The cases are const, so the call gets a writable copy.
        std::vector<double> values = c.values;
        EXPECT_EQ(getValidAngle(values.data(), c.n, c.threshold), c.expected)
            << "first " << c.values[0] << ", n " << c.n;
    }
}

}  // namespace
