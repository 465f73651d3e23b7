// Tests of the header line reader (an internal module of the library,
// compiled into this program): streams read in parts of a fixed buffer,
// with the tail of an over-long line passed over or read on, and header
// text read in whole lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "header_lines.h"
#include "testkit.h"

namespace {

using ravel::HeaderLineMode;
using ravel::HeaderLines;
using ravel::LineCut;
using ravel_test::TempDir;

// One call on the reader and what it must give.
enum class Call { kLine, kPart, kDrop };
struct Step {
    Call call;
    bool read;         // the result of kLine and kPart
    std::string part;  // the part's bytes after the call (when read)
    bool whole;        // whole() after the call (when read)
    int line;          // line_number() after the call (when read)
};

struct StreamCase {
    const char *name;
    HeaderLineMode mode;
    std::string text;
    std::vector<Step> steps;
};

constexpr HeaderLineMode kEndsAt8 = {LineCut::kEndsAtLineEnd, 8};
constexpr HeaderLineMode kShort8 = {LineCut::kEndsWhenShort, 8};

const std::string kLong = std::string(510 - 12, 'd') + "samples = 4\n";  // 510 characters
const std::string kPrismLong = std::string(4300, 'x') + ", lines = 9\n";

const std::vector<StreamCase> kStreamCases = {
    {"ShortLinesAreWhole",
     kEndsAt8,
     "ab\ncd\n",
     {{Call::kLine, true, "ab\n", true, 1},
      {Call::kLine, true, "cd\n", true, 2},
      {Call::kLine, false, "", true, 2}}},
    {"LastLineWithoutLineEndIsWhole",
     kEndsAt8,
     "ab\ncd",
     {{Call::kLine, true, "ab\n", true, 1}, {Call::kLine, true, "cd", true, 2}}},
    {"TailOfALongLineIsNoLine",
     kEndsAt8,
     "abcdefghijkl = 4\nnext\n",
     {{Call::kLine, true, "abcdefg", false, 1},
      {Call::kLine, true, "next\n", true, 2},
      {Call::kLine, false, "", true, 2}}},
    {"PartsReadTheTailOn",
     kEndsAt8,
     "abcdefghijkl\nnext\n",
     {{Call::kLine, true, "abcdefg", false, 1},
      {Call::kPart, true, "hijkl\n", true, 1},
      {Call::kPart, true, "next\n", true, 2}}},
    {"DropReadsToTheLineEnd",
     kEndsAt8,
     "abcdefghijklmnopq\nnext\n",
     {{Call::kLine, true, "abcdefg", false, 1},
      {Call::kDrop, false, "", false, 0},
      {Call::kPart, true, "next\n", true, 2}}},
    {"LineThatFillsTheBufferLeavesItsLineEndBehind",
     kEndsAt8,
     "abcdefg\nnext\n",
     {{Call::kLine, true, "abcdefg", false, 1}, {Call::kLine, true, "next\n", true, 2}}},
    {"LineThatFillsTheBufferAtTheEndOfTheFile",
     kEndsAt8,
     "ab\nabcdefg",
     {{Call::kLine, true, "ab\n", true, 1},
      {Call::kLine, true, "abcdefg", false, 2},
      {Call::kLine, false, "", true, 2}}},
    // A NUL byte shortens the text of a part: it does not end its line
    // when only a line end does, and does when a short part does.
    {"NulByteInAPartThatMustEndInALineEnd",
     kEndsAt8,
     std::string("ab\0cd\nnext\n", 11),
     {{Call::kLine, true, "ab", false, 1}, {Call::kPart, true, "next\n", true, 1}}},
    {"NulByteInAShortPart",
     kShort8,
     std::string("ab\0cd\nnext\n", 11),
     {{Call::kLine, true, "ab", true, 1}, {Call::kLine, true, "next\n", true, 2}}},
    {"ShortPartsEndAtTheLineEndToo",
     kShort8,
     "abcdefghij\nnext\n",
     {{Call::kLine, true, "abcdefg", false, 1},
      {Call::kPart, true, "hij\n", true, 1},
      {Call::kLine, true, "next\n", true, 2}}},
    {"AvirisLineOf510Characters",
     ravel::kAvirisHeaderLines,
     "ENVI\n" + kLong + "bands = 2\n",
     {{Call::kLine, true, "ENVI\n", true, 1},
      {Call::kLine, true, kLong.substr(0, 499), false, 2},
      {Call::kLine, true, "bands = 2\n", true, 3}}},
    {"AvirisListReadOverParts",
     ravel::kAvirisHeaderLines,
     kLong + "bands = 2\n",
     {{Call::kLine, true, kLong.substr(0, 499), false, 1},
      {Call::kPart, true, kLong.substr(499), true, 1},
      {Call::kPart, true, "bands = 2\n", true, 2}}},
    {"PrismLineOf4312Characters",
     ravel::kPrismHeaderLines,
     kPrismLong + "bands = 2\n",
     {{Call::kLine, true, kPrismLong.substr(0, 4289), false, 1},
      {Call::kLine, true, "bands = 2\n", true, 2}}},
    {"PrismPartsOfOneLine",
     ravel::kPrismHeaderLines,
     kPrismLong,
     {{Call::kLine, true, kPrismLong.substr(0, 4289), false, 1},
      {Call::kPart, true, kPrismLong.substr(4289), true, 1},
      {Call::kPart, false, "", true, 1}}},
    {"EmptyFile", kEndsAt8, "", {{Call::kLine, false, "", true, 0}}},
};

class StreamLines : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamLines, GivesEachPartAsTheModeCutsIt) {
    const StreamCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("header");
    ravel_test::write_bytes(path, c.text.data(), c.text.size());
    const std::unique_ptr<FILE, int (*)(FILE *)> fp(std::fopen(path.c_str(), "r"), &std::fclose);
    ASSERT_NE(fp, nullptr);
    HeaderLines lines(fp.get(), c.mode);
    EXPECT_EQ(lines.stream(), fp.get());
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const Step &step = c.steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        if (step.call == Call::kDrop) {
            lines.drop_rest();
            EXPECT_TRUE(lines.whole());
            continue;
        }
        const bool read = step.call == Call::kLine ? lines.next_line() : lines.next_part();
        ASSERT_EQ(read, step.read);
        EXPECT_EQ(lines.text(), step.part);
        EXPECT_EQ(lines.whole(), step.whole);
        EXPECT_EQ(lines.line_number(), step.line);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamLines, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase> &param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- Header text in whole lines -----------------------------------------

struct TextCase {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
};

const std::vector<TextCase> kTextCases = {
    {"LinesWithoutTheirLineEnds", "ENVI\nlines = 2\n", {"ENVI", "lines = 2"}},
    {"CarriageReturnStays", "ENVI\r\nlines = 2\r\n", {"ENVI\r", "lines = 2\r"}},
    {"LastLineWithoutLineEnd", "a\nb", {"a", "b"}},
    {"BlankLinesCount", "a\n\n\nb\n", {"a", "", "", "b"}},
    {"NoText", "", {}},
    {"OneLineEnd", "\n", {""}},
    {"NulByteKept", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}},
    {"LongLineWhole", std::string(20000, 'w') + "\nx\n", {std::string(20000, 'w'), "x"}},
};

class TextLines : public testing::TestWithParam<TextCase> {};

TEST_P(TextLines, GivesEveryLineWhole) {
    const TextCase &c = GetParam();
    HeaderLines lines(c.text);
    EXPECT_EQ(lines.stream(), nullptr);
    std::vector<std::string> got;
    while (lines.next_line()) {
        EXPECT_TRUE(lines.whole());
        got.push_back(lines.text());
        EXPECT_EQ(lines.line_number(), static_cast<int>(got.size()));
        // The NUL-terminated text is the line up to its first NUL byte.
        EXPECT_EQ(std::string(lines.part()), got.back().substr(0, got.back().find('\0')));
        lines.drop_rest();  // nothing to drop in a whole line
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_FALSE(lines.next_part());
}

INSTANTIATE_TEST_SUITE_P(Cases, TextLines, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase> &param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(TextLinesPart, CanBeTrimmedInPlace) {
    const std::string text = "  lines = 2  \n";
    HeaderLines lines(text);
    ASSERT_TRUE(lines.next_line());
    char *part = lines.part();
    part[11] = '\0';
    EXPECT_STREQ(lines.part(), "  lines = 2");
    EXPECT_EQ(text, "  lines = 2  \n");  // the text itself stays as it was
}

}  // namespace
