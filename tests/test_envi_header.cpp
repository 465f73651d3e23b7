// Tests of the ENVI header text parse (an internal module of the library,
// compiled into this program): real AVIRIS-NG headers, the forms of keys,
// values and lists, malformed headers, and the number and list helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "envi_header.h"
#include "testkit.h"

namespace {

using ravel::EnviEntry;
using ravel::EnviHeader;
using ravel::EnviStatus;
using ravel_test::TempDir;

// The real headers kept in the repository (tests/data, with their sources).
const std::string kRealHeaders = std::string(RAVEL_SOURCE_DIR) + "/tests/data/";

std::string value_of(const EnviHeader &header, const char *key) {
    const EnviEntry *entry = header.find(key);
    return entry != nullptr ? entry->value : "<none>";
}

// A missing key returns an empty list without failing, just as "{}" does, so a caller that cares
// must check the size or call find() itself. A list that doesn't split records a non-fatal failure
// with the key and the index of the bad item, and the test runs on.
std::vector<std::string> list_of(const EnviHeader &header, const char *key) {
    std::vector<std::string> items;
    std::size_t bad = 0;
    const EnviEntry *entry = header.find(key);
    if (entry == nullptr) return items;
    EXPECT_TRUE(ravel::envi_split_list(entry->value, &items, &bad)) << key << " item " << bad;
    return items;
}

// ---- Real headers -----------------------------------------------------

struct RealHeaderCase {
    // Relative to kRealHeaders. The part before the first '.' also becomes the test's name, so it
    // must differ from row to row.
    const char *file;
    // Compared as text with what the header holds, not as numbers: "10" would not match "010".
    const char *samples, *lines, *bands, *interleave, *data_type;
    bool map_info;
    const char *list_key;  // the per-band list the header holds
    std::size_t list_size;
    const char *first_item, *last_item;
    const char *ignore;  // "data ignore value", or "<none>"
};

// googletest finds this overload by argument-dependent lookup and shows the file name for a
// failing parameter instead of the bytes of the struct.
void PrintTo(const RealHeaderCase &c, std::ostream *os) { *os << c.file; }

class EnviRealHeader : public testing::TestWithParam<RealHeaderCase> {};

TEST_P(EnviRealHeader, ReadsEveryKeyTheReaderNeeds) {
    const RealHeaderCase &c = GetParam();
    EnviHeader header;
    std::string problem;
    // Fatal on failure, since each check below needs the entries. The temporary path string lives
    // until the end of the full expression, so its c_str() stays valid during the call.
    ASSERT_EQ(header.read((kRealHeaders + c.file).c_str(), &problem), EnviStatus::kOk) << problem;
    EXPECT_EQ(value_of(header, "samples"), c.samples);
    EXPECT_EQ(value_of(header, "lines"), c.lines);
    EXPECT_EQ(value_of(header, "bands"), c.bands);
    EXPECT_EQ(value_of(header, "interleave"), c.interleave);
    EXPECT_EQ(value_of(header, "data type"), c.data_type);
    EXPECT_EQ(value_of(header, "byte order"), "0");
    EXPECT_EQ(value_of(header, "header offset"), "0");
    EXPECT_EQ(value_of(header, "file type"), "ENVI Standard");
    EXPECT_EQ(header.find("map info") != nullptr, c.map_info);
    EXPECT_EQ(value_of(header, "data ignore value"), c.ignore);
    const std::vector<std::string> items = list_of(header, c.list_key);
    // Fatal, because front() and back() of an empty vector are undefined.
    ASSERT_EQ(items.size(), c.list_size);
    EXPECT_EQ(items.front(), c.first_item);
    EXPECT_EQ(items.back(), c.last_item);
    // A multi-line description is one entry and hides no key.
    const EnviEntry *description = header.find("description");
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->braced);
    // An '=' here would mean that the description had swallowed a "key = value" line. This holds
    // for the headers of the table, not for the format: the forms test below has a description
    // with '=' inside its braces.
    EXPECT_EQ(description->value.find('='), std::string::npos);
}

// In each row list_size equals the number of bands, as the list named by list_key has one item per
// band. A new row must keep to that or name another list with its own size.
const RealHeaderCase kRealHeaderCases[] = {
    {"isofit/ang20170323t202244_rdn_7000-7010.hdr", "10", "10", "425", "bil", "4", false,
     "wavelength", 425, "376.86", "2500.54", "<none>"},
    {"isofit/ang20170323t202244_loc_7000-7010.hdr", "10", "10", "3", "bil", "5", false,
     "band names", 3, "Longitude (WGS-84)", "Elevation (m)", "<none>"},
    {"isofit/ang20170323t202244_obs_7000-7010.hdr", "10", "10", "11", "bil", "5", false,
     "band names", 11, "Path length (m)", "Earth-sun distance (AU)", "<none>"},
    {"isofit/ang20160910t185702_2rdn_img.hdr", "30", "25", "425", "bsq", "4", true, "band names",
     425, "376.44 Nanometers", "2500.12 Nanometers", "-9999"},
    {"isofit/ang20160910t185702_obs_ortdem_mod.hdr", "30", "25", "11", "bsq", "5", true,
     "band names", 11, "Path length (m)", "Earth-sun distance (AU)", "-9999"},
    {"pycoal/ang20150422t163638_corr_v1e_img_987_654.hdr", "1", "1", "432", "bip", "4", true,
     "wavelength", 432, "346.2995778", "2505.0363678", "<none>"},
};

// The last argument builds the test name from the path, up to its first '.', with every other
// character that is no letter or digit turned into '_'. So
// "isofit/ang20170323t202244_rdn_7000-7010.hdr" becomes "isofit_ang20170323t202244_rdn_7000_7010".
// googletest refuses names with characters such as '/' or '-', and duplicate names.
INSTANTIATE_TEST_SUITE_P(Files, EnviRealHeader, testing::ValuesIn(kRealHeaderCases),
                         [](const testing::TestParamInfo<RealHeaderCase> &param_info) {
                             std::string name;
                             for (const char *p = param_info.param.file; *p != '\0' && *p != '.';
                                  ++p) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values other than EOF, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// A plain TEST that takes no parameter and doesn't use the fixture class of the same name. The
// table's tests run under "Files/EnviRealHeader", so the two suites stay apart.
TEST(EnviRealHeader, KeepsTheOtherPerBandListsOfTheReflectanceHeader) {
    EnviHeader header;
    std::string problem;
    ASSERT_EQ(
        header.read((kRealHeaders + "pycoal/ang20150422t163638_corr_v1e_img_987_654.hdr").c_str(),
                    &problem),
        EnviStatus::kOk);
    EXPECT_EQ(list_of(header, "fwhm").size(), 432u);
    EXPECT_EQ(list_of(header, "bbl").size(), 432u);
    EXPECT_EQ(list_of(header, "correction factors").size(), 432u);
    EXPECT_EQ(value_of(header, "wavelength units"), "Nanometers");
    const std::vector<std::string> map = list_of(header, "map info");
    // Fatal, so that map[11] below is within the vector. That item also shows that an '=' inside a
    // list item stays part of the item.
    ASSERT_EQ(map.size(), 12u);
    EXPECT_EQ(map[11], "rotation=-66.00000000");
}

// ---- Forms ------------------------------------------------------------

TEST(EnviForms, ReadsKeysValuesAndBracesInTheirForms) {
    // Line numbers checked below count from 1 at "ENVI" and include the blank line, the comment
    // line and the lines inside braces, so adding a line here shifts them. All lines end in CRLF
    // but the last, which ends in a bare newline.
    const std::string text =
        "ENVI\r\n"
        "Description = {first line\r\n"
        "  second = line}\r\n"
        "\r\n"
        "; a comment line\r\n"
        "SAMPLES   =  12 \r\n"
        "byte   Order=1\r\n"
        "lines = 3\r\n"
        "lines = 4\r\n"
        "wavelength = {1.5, 2.5,\r\n"
        "3.5,\r\n"
        "4.5} trailing text\r\n"
        "empty list = {}\r\n"
        "no value =\r\n"
        " = 7\r\n"
        "fwhm = {0.1,0.2}\n";
    EnviHeader header;
    std::string problem;
    ASSERT_EQ(header.parse(text, &problem), EnviStatus::kOk) << problem;
    // Keys are found in lower case with each run of blanks as one: "SAMPLES   " is "samples" and
    // "byte   Order" is "byte order". Values lose their outer blanks, so "  12 " reads "12".
    EXPECT_EQ(value_of(header, "samples"), "12");
    EXPECT_EQ(value_of(header, "byte order"), "1");
    EXPECT_EQ(value_of(header, "lines"), "4");  // the last entry wins
    EXPECT_EQ(header.find("lines")->line, 9);
    // Inside braces the CRLF becomes a single newline, while the two blanks that begin the second
    // line are kept.
    EXPECT_EQ(value_of(header, "description"), "first line\n  second = line");
    EXPECT_EQ(header.find("second"), nullptr);
    // The list runs over three lines and ends at its "}", so "trailing text" adds nothing to the
    // last item.
    EXPECT_EQ(list_of(header, "wavelength"),
              (std::vector<std::string>{"1.5", "2.5", "3.5", "4.5"}));
    EXPECT_EQ(header.find("wavelength")->line, 10);
    // An entry written "{}" is braced, and one with nothing after its '=' is not; the flag tells
    // these two empty forms apart.
    EXPECT_TRUE(header.find("empty list")->braced);
    EXPECT_TRUE(list_of(header, "empty list").empty());
    EXPECT_EQ(value_of(header, "no value"), "");
    EXPECT_FALSE(header.find("no value")->braced);
    EXPECT_EQ(list_of(header, "fwhm"), (std::vector<std::string>{"0.1", "0.2"}));
    // The eight are description, samples, byte order, lines, wavelength, empty list, no value and
    // fwhm. The two "lines" entries count once, as the later replaces the earlier.
    EXPECT_EQ(header.entries().size(), 8u);  // the key-less line is no entry
}

struct MalformedCase {
    const char *label;
    std::string text;
    // The whole message, compared exactly, so a change of wording in the parser must be made here
    // too.
    const char *problem;
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.label; }

class EnviMalformed : public testing::TestWithParam<MalformedCase> {};

// Goes through a file and read(), not parse(), so the size limit and the message are checked on
// the path that a real header takes.
TEST_P(EnviMalformed, SaysWhatIsWrong) {
    const MalformedCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("x.hdr");
    ravel_test::write_text(path, c.text);
    EnviHeader header;
    std::string problem;
    EXPECT_EQ(header.read(path.c_str(), &problem), EnviStatus::kMalformed);
    EXPECT_EQ(problem, c.problem);
    EXPECT_TRUE(header.entries().empty());
}

const MalformedCase kMalformedCases[] = {
    {"Empty", "", "not an ENVI header (its first line is not \"ENVI\")"},
    {"OtherFirstLine", "samples = 3\nENVI\n",
     "not an ENVI header (its first line is not \"ENVI\")"},
    {"BraceNeverClosed", "ENVI\nsamples = 3\nwavelength = {1, 2,\n3\nlines = 2\n",
     "header line 3: the \"{\" of \"wavelength\" is never closed with \"}\""},
    {"TooLarge", "ENVI\n" + std::string(ravel::kEnviHeaderMaxBytes, ' '),
     "the header is larger than the 16777216 bytes an ENVI header may take"},
};

INSTANTIATE_TEST_SUITE_P(Texts, EnviMalformed, testing::ValuesIn(kMalformedCases),
                         [](const testing::TestParamInfo<MalformedCase> &param_info) {
                             // The label is used as the test name unchanged, so it must be unique
                             // and hold only characters that googletest takes.
                             return std::string(param_info.param.label);
                         });

TEST(EnviMalformed, ReadsAHeaderOfTheLargestSize) {
    TempDir dir;
    const std::string path = dir.file("x.hdr");
    std::string text = "ENVI\nbands = 2\n";
    // Pads the text to exactly the limit: the two lines take 15 bytes and newlines fill the rest.
    // Together with the "TooLarge" row this shows that the limit itself is still accepted.
    text += std::string(ravel::kEnviHeaderMaxBytes - text.size(), '\n');
    ravel_test::write_text(path, text);
    EnviHeader header;
    std::string problem;
    ASSERT_EQ(header.read(path.c_str(), &problem), EnviStatus::kOk) << problem;
    EXPECT_EQ(value_of(header, "bands"), "2");
}

TEST(EnviMalformed, TellsAMissingFileApart) {
    TempDir dir;
    EnviHeader header;
    std::string problem;
    EXPECT_EQ(header.read(dir.file("none.hdr").c_str(), &problem), EnviStatus::kCannotOpen);
    // The C library's text for ENOENT, so the reader passes on the system's reason for a failed
    // open.
    EXPECT_EQ(problem, "No such file or directory");
}

TEST(EnviMalformed, ReadsOnlyRegularFiles) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.hdr");
    // Nobody opens the write end, so a plain blocking open for reading would hang here. /dev/zero
    // below never comes to an end. A reader that didn't check the file type first could stall the
    // test or run to the size limit, with another message.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {dir.path(), fifo, std::string("/dev/zero")}) {
        EnviHeader header;
        std::string problem;
        EXPECT_EQ(header.read(path.c_str(), &problem), EnviStatus::kMalformed) << path;
        EXPECT_EQ(problem, "the header is not a regular file") << path;
    }
}

// ---- Numbers and lists ------------------------------------------------

TEST(EnviNumbers, ReadsWholeNumbersOnly) {
    const struct {
        const char *text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"12", true, 12},
        {" -3 ", true, -3},
        {"+7", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"1.0", false, 0},
        {"12a", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1 2", false, 0},
        {"0x10", false, 0},
    };
    // The value starts at -99 and must still be -99 after a refusal, so the parser may write its
    // output only on success. One above INT64_MAX is refused, not clamped, and "0x10" is not read
    // as hexadecimal.
    for (const auto &c : cases) {
        int64_t value = -99;
        EXPECT_EQ(ravel::envi_parse_int(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
    }
}

TEST(EnviNumbers, ReadsFiniteNumbersOnly) {
    const struct {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"-9999", true, -9999.0}, {" 2.5e-3 ", true, 2.5e-3}, {"376.86", true, 376.86},
        {"nan", false, 0.0},      {"inf", false, 0.0},        {"-Infinity", false, 0.0},
        {"1e400", false, 0.0},    {"1.5 nm", false, 0.0},     {"", false, 0.0},
    };
    // The output is left alone on a refusal, as with whole numbers. "1e400" is well formed but
    // beyond the range of a double, so it is refused and not turned into infinity. The comparison
    // is exact: the text must give the same double as the literal.
    for (const auto &c : cases) {
        double value = -99.0;
        EXPECT_EQ(ravel::envi_parse_double(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99.0) << c.text;
    }
}

TEST(EnviLists, SplitsAtCommasAndRefusesEmptyItems) {
    const struct {
        const char *text;
        bool ok;
        std::vector<std::string> items;
        // Zero-based index of the first empty item: 1 for "a,,b", 0 for ",a". It is compared only
        // in rows where the split fails.
        std::size_t bad;
        // One comma at the very end closes the last item and starts no new one, so "a,b,," counts
        // 3: "a", "b" and an empty item. Empty items count here although the split refuses them,
        // so " , " gives 1.
        std::size_t count;  // envi_count_list_items
    } cases[] = {
        {"a, b ,c", true, {"a", "b", "c"}, 0, 3},
        {" 1 , 2 ,\n 3 ,", true, {"1", "2", "3"}, 0, 3},
        {"", true, {}, 0, 0},
        {" \n ", true, {}, 0, 0},
        {"only", true, {"only"}, 0, 1},
        {"a,,b", false, {}, 1, 3},
        {",a", false, {}, 0, 2},
        {" , ", false, {}, 0, 1},
        {"a,b,,", false, {}, 2, 3},
    };
    for (const auto &c : cases) {
        // The stale item shows that the split clears the list in every case, on failure too, where
        // an empty list is expected.
        std::vector<std::string> items = {"stale"};
        std::size_t bad = 99;
        EXPECT_EQ(ravel::envi_split_list(c.text, &items, &bad), c.ok) << c.text;
        EXPECT_EQ(items, c.items) << c.text;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.text;
        }
        EXPECT_EQ(ravel::envi_count_list_items(c.text), c.count) << c.text;
    }
}

}  // namespace
