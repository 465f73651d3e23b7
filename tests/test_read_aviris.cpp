// Tests of the AVIRIS reader on the companion road: the processing-header
// check, the header parse, the companion files and gains of the open, the
// scan read and the close.
//
// The reader keeps module state (the last good hour, the angle gap-filling
// state) across reads and flight lines.  Tests whose outcome depends on
// that state run their statement in a freshly started process (death-test
// style "threadsafe"), so they hold whatever order the tests run in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "aviris_fixture.h"
#include "epochal.h"
#include "libravel.h"
#include "proj_seam.h"
#include "testkit.h"
#include "waypath.h"

namespace {

namespace fx = aviris_fixture;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// These prefixes name the source file that is expected to report the error. They are joined into
// patterns that EXPECT_EXIT matches as regular expressions, so any path or value appended to them
// has to go through regex_escape, and literal brackets have to be escaped by hand.
const std::string kReaderError = error_prefix("read_aviris.cpp");
const std::string kToolkitError = error_prefix("header_tag_lines.cpp");
const std::string kScanReaderError = error_prefix("scan_line_readers.cpp");

// Replaces the one occurrence of from in text.
std::string replace_once(const std::string &text, const std::string &from, const std::string &to) {
    // Takes the first match and does not check that it is the last one, so a caller passes text
    // long enough to be unique in the header.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture text lacks: " << from;
    // EXPECT_NE records the failure but does not leave the function, and ASSERT_NE cannot be used
    // in a function that returns a value. Without this return, npos would reach the substr calls
    // below.
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Runs body in a newly started copy of this test program, so that the
// reader's module state starts from its initial values; the child exits 0
// when body recorded no failure.
void in_fresh_process(const std::function<void()> &body) {
    // In this style the child starts the program again and runs the current test from its
    // beginning up to the death statement. Reader calls placed ahead of in_fresh_process in a test
    // would therefore run in the child too and change the state, so the tests call it first.
    // GoogleTest restores its flags after each test, so the style does not leak into later ones.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail inside body are recorded in the child alone. The exit status carries
    // them to the parent, which fails when it is not 0. Output is sent to standard error because
    // that is the stream a death test captures and shows.
    EXPECT_EXIT(
        {
            ravel_test::stdout_to_stderr();
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Processing header --------------------------------------------------

TEST(AvirisProcessHeader, YieldsTheFourNames) {
    // The text covers five rules at once. The mark may sit inside a longer first token, a key may
    // match as part of a longer word (hdrfile_imgfile sets the image name), a line without a
    // spaced equals sign is skipped, blanks around the value are dropped, and the last match wins.
    TempDir dir;
    const std::string name = dir.file("flight.txt");
    ravel_test::write_text(name,
                           "x_AVIRIS_PREPROC_HDR_v2 extra\n"
                           "hdrfile_imgfile = both\n"
                           "hdrfile = a.hdr\n"
                           "navfile = first-and-longer.nav\n"
                           "this line is not a pair\n"
                           "imgfile=not-split\n"
                           "  gainfile =  my.gain  \n"
                           "navfile = second.nav\n");
    char buffers[4][64];
    // A non-zero filler makes untouched bytes visible. With a zeroed buffer, the check of the tail
    // below would pass even if the function wrote nothing after the name.
    std::memset(buffers, '#', sizeof buffers);
    EXPECT_EQ(checkAvProcessFile(name.c_str(), buffers[0], buffers[1], buffers[2], buffers[3], 64),
              1);
    // Listed in the order of the buffer arguments: header, image, navigation, gain. The image
    // stays "both" because "imgfile=not-split" has no blanks around its equals sign.
    const char *expected[] = {"a.hdr", "both", "second.nav", "my.gain"};
    for (int b = 0; b < 4; b++) {
        SCOPED_TRACE(expected[b]);
        // EXPECT_STREQ stops at the first zero byte, so it cannot see the tail. A plain string
        // copy of "second.nav" (10 characters) over "first-and-longer.nav" (20) would pass here
        // and still leave "onger.nav" in bytes 11 to 19.
        EXPECT_STREQ(buffers[b], expected[b]);
        // The copy fills the rest of the buffer with zero bytes, so nothing
        // of an earlier, longer value is left behind.
        const std::string rest(buffers[b] + std::strlen(expected[b]), buffers[b] + 64);
        EXPECT_EQ(rest, std::string(rest.size(), '\0'));
    }
}

TEST(AvirisProcessHeader, AnythingElseYieldsZero) {
    TempDir dir;
    struct Case {
        const char *label;
        const char *text;
    };
    // The mark counts only in the first token of the first line: after a blank line, or as the
    // second token, it does not. The ENVI case also carries a hdrfile pair, which must not be
    // picked up when the mark is absent.
    const Case cases[] = {
        {"ENVI header", "ENVI\nhdrfile = a.hdr\n"},
        {"empty file", ""},
        {"blank first line", "\n AVIRIS_PREPROC_HDR\n"},
        {"mark in the second token", "ENVI AVIRIS_PREPROC_HDR\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = dir.file("input.txt");
        ravel_test::write_text(name, c.text);
        char hdr[32] = "caller";
        char img[32] = "x";
        char nav[32] = "x";
        char gain[32] = "x";
        EXPECT_EQ(checkAvProcessFile(name.c_str(), hdr, img, nav, gain, 32), 0);
        // On the answer 0 the first buffer keeps what the caller put there, while the other three
        // are emptied. A change that clears or fills all four alike would break this.
        EXPECT_STREQ(hdr, "caller");
        EXPECT_STREQ(img, "");
        EXPECT_STREQ(nav, "");
        EXPECT_STREQ(gain, "");
    }
}

// A FIFO that no process writes to and an endless device are no processing
// headers, and asking must not wait: each check runs in a child under an
// alarm and reports its answer as the exit status.
TEST(AvirisProcessHeaderDeathTest, FilesThatAreNotRegularAnswerAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each name would trap a plain read in its own way: opening the FIFO for reading blocks until
    // a writer appears, and /dev/zero never delivers an end of line. /dev/null ends at once and
    // has no first token.
    for (const std::string &name : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        // The expected status 0 is the function's own answer passed to exit. If the check hangs,
        // SIGALRM kills the child after 10 seconds. That is death by signal and not an exit with a
        // code, so the test fails instead of waiting forever.
        EXPECT_EXIT(
            {
                alarm(10);
                char buffers[4][64] = {};
                std::exit(checkAvProcessFile(name.c_str(), buffers[0], buffers[1], buffers[2],
                                             buffers[3], 64));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A FIFO that a process writes a processing header into is read as it
// comes.  The writer's end is open before the check and closed (ending the
// text) only a while after the check has started reading.
TEST(AvirisProcessHeader, FifoWithAWriterIsRead) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading and writing lets open return on Linux although no reader exists yet; a
    // write-only open would block here, before the check is even called.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string text = "AVIRIS_PREPROC_HDR\nhdrfile = a.hdr\n";
    // The 35 bytes fit in the pipe's buffer, so the write completes with nobody reading.
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // While this descriptor is open the reader gets no end of file, so it has to wait through the
    // 300 ms after taking the text. The close must come from another thread because this one is
    // inside the check by then.
    std::thread closer([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(writer);
    });
    char buffers[4][64] = {};
    EXPECT_EQ(checkAvProcessFile(fifo.c_str(), buffers[0], buffers[1], buffers[2], buffers[3], 64),
              1);
    // A std::thread that is still joinable when destroyed terminates the program, so the join
    // comes before anything can leave the test.
    closer.join();
    EXPECT_STREQ(buffers[0], "a.hdr");
}

TEST(AvirisProcessHeaderDeathTest, MissingFile) {
    TempDir dir;
    const std::string name = dir.file("absent.txt");
    char buffers[4][16] = {};
    // Throughout these tests "unable to open" goes with status 255, while files that open but hold
    // unusable content end with status 1.
    EXPECT_EXIT(
        checkAvProcessFile(name.c_str(), buffers[0], buffers[1], buffers[2], buffers[3], 16),
        ::testing::ExitedWithCode(255),
        kReaderError + "unable to open " + regex_escape(name) + "\n");
}

// ---- Header parse -------------------------------------------------------

TEST(AvirisHeader, ReadsDimensionsMapGridListsAndDate) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->nscan, 3);
    EXPECT_EQ(data->npix, 4);
    EXPECT_EQ(data->numBands, 2);
    // 1 stands for "bil", the interleave of the default header; a header without the key leaves 0.
    EXPECT_EQ(data->interleave, 1);
    EXPECT_EQ(data->utmZone, 11);
    EXPECT_FLOAT_EQ(data->easting, 500000.0f);
    EXPECT_FLOAT_EQ(data->northing, 4000000.0f);
    EXPECT_FLOAT_EQ(data->pixSize, 15.0f);
    EXPECT_FLOAT_EQ(data->rotation, 0.0f);
    EXPECT_EQ(data->orientation, 1);
    EXPECT_FLOAT_EQ(data->wave[0], 400.0f);
    EXPECT_FLOAT_EQ(data->wave[1], 410.0f);
    EXPECT_FLOAT_EQ(data->fwhm[1], 9.5f);
    // The date comes from the base name even though the header name has a
    // directory part.
    EXPECT_EQ(data->year, 2015);
    EXPECT_EQ(data->month, 6);
    EXPECT_EQ(data->day, 1);
    // June 1 of a common year: 31 + 28 + 31 + 30 + 31 = 151 days come before it, so it is day 152.
    EXPECT_EQ(data->doy, 152);
    // The open takes the date from the name but no time of day. Hour, minute, second and msec stay
    // 0 until a scan is read.
    EXPECT_EQ(data->msec, 0);
    EXPECT_EQ(data->hour, 0);
    EXPECT_EQ(data->min, 0);
    EXPECT_EQ(data->sec, 0.0f);
    EXPECT_EQ(data->have_nav, 0);
    EXPECT_EQ(data->have_gains, 1);
    close_aviris(data);
}

TEST(AvirisHeader, TwoDigitYears) {
    struct Case {
        const char *stem;
        int year;
        int doy;
    };
    // The two stems sit on either side of the century boundary: 92 becomes 1992 and 91 becomes
    // 2091. The day of year follows the resulting year, so June 1 is day 153 in the leap year 1992
    // and day 152 in 2091.
    for (const Case &c :
         {Case{"f920601t01p00r05rdn_b", 1992, 153}, Case{"f910601t01p00r05rdn_b", 2091, 152}}) {
        SCOPED_TRACE(c.stem);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.stem = c.stem;
        fx::write_companion(dir, fl);
        std::string printed;
        AvirisPrivateData *data = fx::open_companion(dir, fl, &printed);
        EXPECT_EQ(data->year, c.year);
        EXPECT_EQ(data->doy, c.doy);
        EXPECT_NE(printed.find("Date of AVIRIS flight: Y-" + std::to_string(c.year) + " M-6 D-1\n"),
                  std::string::npos);
        close_aviris(data);
    }
}

TEST(AvirisHeader, OrientationTurnsAbove45Degrees) {
    struct Case {
        const char *rotation;
        int orientation;
    };
    // Exactly 45 still gives 1, so the comparison is strict. A change to "greater or equal" would
    // be caught by the first case.
    for (const Case &c : {Case{"45", 1}, Case{"45.5", -1}}) {
        SCOPED_TRACE(c.rotation);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.rotation = c.rotation;
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        EXPECT_EQ(data->orientation, c.orientation);
        close_aviris(data);
    }
}

TEST(AvirisHeader, BandLimitAndDefaultGains) {
    // 224 bands and lists of 224 entries are accepted; without <base>.gain
    // the open warns and takes 300, 600 and 1200 by band range.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.npix = 1;
    fl.nbands = 224;
    // Called after the dimensions are set and before single fields are changed. The other tests
    // keep the same order when they alter a size or the interleave.
    fx::fill_defaults(fl);
    fl.gain_pairs.clear();
    fx::write_companion(dir, fl);
    // The warning goes to standard error, so it is captured around the open alone. The open has to
    // return normally here, unlike for the other companion files, whose absence ends the process.
    testing::internal::CaptureStderr();
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        warned.find("unable to open " + fx::base_name(dir, fl) + ".gain\n  Will assume gains.\n"),
        std::string::npos)
        << warned;
    EXPECT_EQ(data->numBands, 224);
    // Band values are 400 + 10 × band, so the last of the 224 entries, at index 223, is 400 + 2230
    // = 2630.
    EXPECT_FLOAT_EQ(data->wave[223], 400.0f + 2230.0f);
    // In these tests gain_inv is set when <base>.gain supplies the gains and stays null for
    // assumed gains, a header list or a named gain file. Code that uses it has to allow for null
    // even though have_gains is 1.
    EXPECT_EQ(data->gain_inv, nullptr);
    EXPECT_EQ(data->have_gains, 1);
    // Both ends of each range are sampled, counting bands from 0: 0 to 109 take 300, 110 to 159
    // take 600, and 160 to 223 take 1200.
    const std::pair<int, double> expected[] = {{0, 300.0},   {109, 300.0},  {110, 600.0},
                                               {159, 600.0}, {160, 1200.0}, {223, 1200.0}};
    for (const auto &[band, gain] : expected) EXPECT_EQ(data->gain[band], gain) << band;
    close_aviris(data);
}

TEST(AvirisHeader, ListLineWithoutSeparatorIsEntryZero) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    // Dropping the comma leaves the number as the only token on its line. The line still uses up
    // its place in the list, so 410 remains entry 1 and does not move to entry 0.
    const std::string header =
        replace_once(fx::header_text(fl), "wavelength = {\n  400 ,\n", "wavelength = {\n  400\n");
    // write_companion has already written a header under this name. The altered text must be
    // written after it, or the open would see the unaltered one.
    ravel_test::write_text(fx::header_name(dir, fl), header);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->wave[0], 0.0f);
    EXPECT_FLOAT_EQ(data->wave[1], 410.0f);
    EXPECT_FLOAT_EQ(data->fwhm[0], 9.5f);
    close_aviris(data);
}

TEST(AvirisHeader, KeysMatchAnywhereInTheLineAndOneLineMayMatchSeveral) {
    struct Case {
        const char *label;
        // Serves as the fixture's scan count and as the expected result, so the companion files
        // are written for as many lines as the header announces.
        int nscan;
        std::string from, to;
        std::vector<float> wave, fwhm;
    };
    // These rebuild the two lists exactly as header_text writes them for two bands. If the spacing
    // or the default values change in one place only, replace_once reports the missing text.
    const std::string wave_list = fx::list_text("wavelength", fx::band_values(2, 400.0, 10.0));
    const std::string fwhm_list = fx::list_text("fwhm", fx::band_values(2, 9.5, 0.0));
    const Case cases[] = {
        // The units line starts the list, so the real key line is its
        // first entry (value 0) and is not tried as a key.
        {"a wavelength units line starts a list",
         3,
         "wavelength = {\n",
         "wavelength units = Nanometers\nwavelength = {\n",
         {0.0f, 400.0f, 410.0f},
         {9.5f, 9.5f}},
        // The three dimensions are the exception: only their own key sets
        // them, so these lines change nothing.
        {"a dimension is set only by its own key",
         4,
         "lines = 4\nsamples = 4\n",
         "lines = 4\nsamples = 4\nlines samples = 9\ndefault bands = 7\n",
         {400.0f, 410.0f},
         {9.5f, 9.5f}},
        // After the wavelength list the fwhm key is tried on the same line
        // and reads its own list from the lines after the first one.
        {"the keys after a list are tried on its line",
         3,
         wave_list + fwhm_list,
         "wavelength fwhm = {\n  400 ,\n  410 }\n  7.5 ,\n  8.5 }\n",
         {400.0f, 410.0f},
         {7.5f, 8.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.nscan = c.nscan;
        fx::fill_defaults(fl);
        fx::write_companion(dir, fl);
        ravel_test::write_text(fx::header_name(dir, fl),
                               replace_once(fx::header_text(fl), c.from, c.to));
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        EXPECT_EQ(data->nscan, c.nscan);
        EXPECT_EQ(data->npix, 4);
        EXPECT_EQ(data->numBands, 2);
        // The length compared is that of the expected list and not numBands. In the first case
        // three entries are filled although the header announces two bands. Exact comparison works
        // because values such as 9.5 and 410 have exact float representations.
        EXPECT_EQ(std::vector<float>(data->wave, data->wave + c.wave.size()), c.wave);
        EXPECT_EQ(std::vector<float>(data->fwhm, data->fwhm + c.fwhm.size()), c.fwhm);
        close_aviris(data);
    }
}

TEST(AvirisHeader, OptionalMapKeysMayBeMissing) {
    // Fields the header does not give stay 0 in the zero-filled record.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.interleave = "";
    fl.rotation = "";
    fl.pixel_size = "";
    fl.northing = "";
    fl.easting = "";
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->interleave, 0);
    EXPECT_EQ(data->rotation, 0.0f);
    // A header with a rotation gives 1 or -1, so 0 means that no rotation was read. It is not the
    // same as a rotation of 0 degrees, which gives 1.
    EXPECT_EQ(data->orientation, 0);
    EXPECT_EQ(data->pixSize, 0.0f);
    EXPECT_EQ(data->northing, 0.0f);
    EXPECT_EQ(data->easting, 0.0f);
    close_aviris(data);
}

TEST(AvirisHeader, GainListBeforeTheLastKeySettlesTheGains) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.gain_list = fx::GainList::kBeforeLastKey;
    // These differ from the 2 and 4 that <base>.gain holds, so the values found in the record show
    // which source was used.
    fl.header_gains = {3.0, 5.0};
    fx::write_companion(dir, fl);  // <base>.gain exists but is not read
    std::string printed;
    AvirisPrivateData *data = fx::open_companion(dir, fl, &printed);
    EXPECT_EQ(data->have_gains, 1);
    EXPECT_EQ(data->gain[0], 3.0);
    EXPECT_EQ(data->gain[1], 5.0);
    EXPECT_EQ(data->gain_inv, nullptr);
    // The values alone would not show whether the companion file was opened and then ignored. The
    // missing message shows that the step was skipped.
    EXPECT_EQ(printed.find("Reading gain information"), std::string::npos) << printed;
    close_aviris(data);
}

TEST(AvirisHeader, GainListAfterAllElevenKeysIsNotRead) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.gain_list = fx::GainList::kAfterAllKeys;
    // Same gains as in the test above, now placed behind the last required key. The parse has
    // stopped by then, so 3 and 5 must not appear and the open falls back on <base>.gain.
    fl.header_gains = {3.0, 5.0};
    fx::write_companion(dir, fl);
    std::string printed;
    AvirisPrivateData *data = fx::open_companion(dir, fl, &printed);
    EXPECT_EQ(data->gain[0], 2.0);  // from <base>.gain
    EXPECT_EQ(data->gain[1], 4.0);
    ASSERT_NE(data->gain_inv, nullptr);
    // The inverse of the second gain: 1 / 4 = 0.25, which a float holds exactly.
    EXPECT_EQ(data->gain_inv[1], 0.25f);
    EXPECT_NE(printed.find("Reading gain information"), std::string::npos);
    close_aviris(data);
}

struct HeaderFailure {
    const char *label;
    // A function and not a finished text, because the table is built before the test has a flight
    // line to derive the header from.
    std::function<std::string(const fx::FlightLine &)> header;  // the header text
    int status;
    std::string message;  // regular expression on the standard error
};

// With a count of 225 this gives a list one entry longer than the 224 bands the record accepts.
std::vector<double> many(int count) { return fx::band_values(count, 400.0, 1.0); }

std::vector<HeaderFailure> header_failures() {
    const std::string required =
        kReaderError + "unable to read all of the required metadata from AVIRIS file\n";
    // The strings are captured by value because the returned functions outlive this call and the
    // temporaries passed to it. Capturing by reference would leave them dangling when the test
    // runs the table.
    const auto with = [](const std::string &from, const std::string &to) {
        return [from, to](const fx::FlightLine &fl) {
            return replace_once(fx::header_text(fl), from, to);
        };
    };
    // The pattern "[^\n]*" stands for the header's name, which is unknown here because each case
    // gets its own directory. It cannot run past the end of the line, so key and value must be in
    // the same message.
    const auto not_positive = [](const std::string &key, const std::string &value) {
        return kReaderError + "AVIRIS header [^\n]*: \"" + key + "\" value \"" +
               regex_escape(value) + "\" is not a positive number\n";
    };
    const std::string default_fwhm = fx::list_text("fwhm", fx::band_values(2, 9.5, 0.0));
    const std::string default_wave = fx::list_text("wavelength", fx::band_values(2, 400.0, 10.0));
    // Removing "ENVI" moves the next line into first place, where it is skipped, so a required key
    // goes missing. The cases with a list of 225 report the 2 bands of the header and not the
    // length of the list. The gain list is put ahead of "UTM zone" so that the parse reaches it
    // before it has all its keys. 99999999999 does not fit in a 32-bit int (largest 2147483647)
    // and is refused with the same message as 0, -4 and a word.
    return {
        {"first line not examined", with("ENVI\n", ""), 1, required},
        {"bands above 224", with("bands = 2\n", "bands = 225\n"), 1,
         kReaderError + "number of bands \\(225\\) from AVIRIS file > maxBands \\(224\\)\n"},
        {"interleave bsq", with("interleave = bil\n", "interleave = bsq\n"), 1,
         "(^|\n)Interleave = bsq is not supported\n"},
        {"wavelength list of 225", with(default_wave, fx::list_text("wavelength", many(225))), 1,
         kReaderError + "number of bands \\(2\\) from AVIRIS file > maxBands \\(224\\)\n"},
        {"fwhm list of 225", with(default_fwhm, fx::list_text("fwhm", many(225))), 1,
         kReaderError + "number of bands \\(2\\) from AVIRIS file > maxBands \\(224\\)\n"},
        {"gain list of 225",
         with("UTM zone", fx::list_text("data gain values", many(225)) + "UTM zone"), 1,
         kReaderError + "number of bands \\(2\\) from AVIRIS file > AV_MAXBANDS \\(224\\)\n"},
        {"end of file inside fwhm", with(default_fwhm, "fwhm = {\n  9.5 ,\n"), 1,
         kToolkitError + "unable to read all of the required metadata from aviris/prism file\n"},
        {"fwhm missing", with(default_fwhm, ""), 1, required},
        {"lines zero", with("lines = 3\n", "lines = 0\n"), 1, not_positive("lines", "0")},
        {"samples negative", with("samples = 4\n", "samples = -4\n"), 1,
         not_positive("samples", "-4")},
        {"bands not a number", with("bands = 2\n", "bands = many\n"), 1,
         not_positive("bands", "many")},
        {"lines too large", with("lines = 3\n", "lines = 99999999999\n"), 1,
         not_positive("lines", "99999999999")},
    };
}

TEST(AvirisHeaderDeathTest, FailuresOfTheHeader) {
    for (const HeaderFailure &c : header_failures()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        // Replaces the intact header after the full set of files is in place, so the header is the
        // one thing wrong in each case.
        ravel_test::write_text(fx::header_name(dir, fl), c.header(fl));
        // The open runs in the child process, so this pointer stays null in the test itself and
        // there is nothing to close.
        AvirisPrivateData *data = nullptr;
        EXPECT_EXIT(open_aviris(fx::header_name(dir, fl).c_str(), "", "", "", &data),
                    ::testing::ExitedWithCode(c.status), c.message);
    }
}

TEST(AvirisHeaderDeathTest, NamesWithoutBaseOrDate) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = nullptr;
    // No underscore in the last path component.
    const std::string plain = dir.file("f150601t01.hdr");
    ravel_test::write_text(plain, fx::header_text(fl));
    EXPECT_EXIT(open_aviris(plain.c_str(), "", "", "", &data), ::testing::ExitedWithCode(255),
                kReaderError + "Not a avalid AVIRIS file " + regex_escape(plain) + "\n");
    // The base name does not start with f, a year, a month and a day.
    const std::string undated = dir.file("x150601t01p00r05rdn_b_sc01_ort_img.hdr");
    ravel_test::write_text(undated, fx::header_text(fl));
    EXPECT_EXIT(
        open_aviris(undated.c_str(), "", "", "", &data), ::testing::ExitedWithCode(1),
        kReaderError + "unable to read the flight date from " + regex_escape(undated) + "\n");
    // The header itself is missing.
    const std::string absent = fx::header_name(dir, fl) + ".missing";
    EXPECT_EXIT(open_aviris(absent.c_str(), "", "", "", &data), ::testing::ExitedWithCode(255),
                kReaderError + "unable to open " + regex_escape(absent) + "\n");
}

// ---- Companion files and gains ------------------------------------------

TEST(AvirisCompanionOpen, ReadsEveryCompanionFileThenTheGainsAndTheImage) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.senz[5] = -9999.0f;  // copied as is; filled only by the scan read
    fx::write_companion(dir, fl);
    std::string printed;
    AvirisPrivateData *data = fx::open_companion(dir, fl, &printed);
    const std::string base = fx::base_name(dir, fl);
    // The whole output is compared, not a part of it, so this also pins the order of the steps:
    // date, ephemeris, observation geometry, gains, image. The gain lines count bands from 1,
    // while the record counts them from 0.
    EXPECT_EQ(printed,
              "Date of AVIRIS flight: Y-2015 M-6 D-1\n"
              "Reading lon/lat/elev information from file " +
                  base + "_lonlat_eph\n" +
                  "Reading sensor and solar angles information from file " + base + "_obs_ort\n" +
                  "Reading gain information from file " + base + ".gain\n" +
                  "gain: 2.000000 1\ngain: 4.000000 2\n" + "Opening AVIRIS image file " + base +
                  "_sc01_ort_img\n");
    EXPECT_NE(data->pj, nullptr);
    EXPECT_NE(data->spline, nullptr);
    EXPECT_NE(data->spline_acc, nullptr);
    EXPECT_NE(data->av_fp, nullptr);
    // The 7 ephemeris records and the 6 values in each come from the observation header and not
    // from the flight line's own 3 lines and 4 samples.
    EXPECT_EQ(data->eph_nscan, 7);
    EXPECT_EQ(data->eph_npix, 6);
    // The position of the first record is kept as a float. Distances along the ephemeris are
    // measured from this rounded point, which the altitude tests further down depend on.
    EXPECT_EQ(data->lon0, static_cast<float>(fl.ephemeris[0].lon));
    EXPECT_EQ(data->lat0, static_cast<float>(fl.ephemeris[0].lat));
    EXPECT_EQ(data->gain[0], 2.0);
    EXPECT_EQ(data->gain_inv[0], 0.5f);
    for (std::size_t k = 0; k < fl.utc.size(); k++) {
        // Exact equality holds because the values are copied as floats without arithmetic. Index 5
        // of senz also shows that the missing value passes through the open unchanged.
        EXPECT_EQ(data->utc[k], fl.utc[k]);
        EXPECT_EQ(data->senz[k], fl.senz[k]);
        EXPECT_EQ(data->sena[k], fl.sena[k]);
        EXPECT_EQ(data->solz[k], fl.solz[k]);
        EXPECT_EQ(data->sola[k], fl.sola[k]);
    }
    close_aviris(data);
}

TEST(AvirisCompanionOpen, NamedGainFileReplacesTheCompanionGains) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.gain_list = fx::GainList::kBeforeLastKey;
    fl.header_gains = {2.0, 9.0};
    fx::write_companion(dir, fl);
    const std::string gains = dir.file("named.gain");
    // Each line belongs to the band at its position: the first sets band 0, the second is no
    // number and is passed over without shifting the rest, and the third lies beyond the two bands
    // and has no effect. So 7 must not turn up in band 1.
    ravel_test::write_text(gains, "  3.5  \nnot a number\n7\n");
    AvirisPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    open_aviris(fx::header_name(dir, fl).c_str(), "", "", gains.c_str(), &data);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(data->gain[0], 3.5);
    EXPECT_EQ(data->gain[1], 9.0);  // a line without a number leaves the band as it was
    EXPECT_EQ(data->gain_inv, nullptr);
    EXPECT_EQ(data->have_gains, 1);
    // <base>.gain exists here as well. The named file has the highest precedence, ahead of the
    // header's list, and the companion file is not read.
    EXPECT_EQ(printed.find("Reading gain information"), std::string::npos) << printed;
    EXPECT_NE(data->spline, nullptr);
    close_aviris(data);
}

TEST(AvirisCompanionOpenDeathTest, ShortCompanionGainFile) {
    // The pairs present are read and printed; the band without a gain then
    // ends the open instead of giving infinite radiances.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    // The pair holds the gain and a band number counted from 1, so it serves band 0. The error
    // message counts from 0, so its "band 1" is the second band, the one left without a gain.
    fl.gain_pairs = {{8.0, 1}};
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = nullptr;
    // The gain line is printed on standard output and the error on standard error. Sending both to
    // one stream lets a single pattern check that the pair is printed first, and the final "$"
    // that nothing follows the error.
    EXPECT_EXIT(
        {
            ravel_test::stdout_to_stderr();
            open_aviris(fx::header_name(dir, fl).c_str(), "", "", "", &data);
        },
        ::testing::ExitedWithCode(1),
        "gain: 8\\.000000 1\n" + kReaderError + "AVIRIS gain file " +
            regex_escape(fx::base_name(dir, fl)) +
            "\\.gain gives no positive finite gain for band 1 \\(bands 0 to 1\\)\n$");
}

TEST(AvirisCompanionOpen, ObservationHeaderKeysMustBeWholeWords) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    // "eph_lines" contains "lines" but must not set it, unlike most keys of the flight line's
    // header, which match anywhere in a line. When a key is repeated the later value counts, so
    // samples ends as 6.
    fx::write_observation_header(dir, fl,
                                 "ENVI\neph_lines = 99\nsamples = 5\nsamples = 6\nlines = 7\n");
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->eph_nscan, 7);
    EXPECT_EQ(data->eph_npix, 6);
    close_aviris(data);
}

TEST(AvirisCompanionOpen, ObservationHeaderSamplesAreOnlyKept) {
    // The library never uses the observation header's "samples": 0 or a
    // negative count opens.
    for (const char *samples : {"0", "-3"}) {
        SCOPED_TRACE(samples);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        // The key must be present although its value is not used: a header that ends without
        // "samples" fails the open. Its value is neither checked nor corrected, while "lines" has
        // to be at least 3.
        fx::write_observation_header(dir, fl,
                                     std::string("ENVI\nlines = 7\nsamples = ") + samples + "\n");
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        EXPECT_EQ(data->eph_npix, std::stoi(samples));
        EXPECT_EQ(data->eph_nscan, 7);
        close_aviris(data);
    }
}

TEST(AvirisCompanionOpen, DistanceRangeEndsAtTheSecondLargest) {
    // Records on one meridian, 0, 9, 12 and 5 degrees from the first.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    // On one meridian the angle is the difference in latitude: 43 - 34 = 9, 46 - 34 = 12 and 39 -
    // 34 = 5. The records are deliberately out of order, so sorting gives 0, 5, 9, 12 and the
    // second largest is 9.
    fl.ephemeris = {
        {-117.0, 34.0, 1.0}, {-117.0, 43.0, 2.0}, {-117.0, 46.0, 3.0}, {-117.0, 39.0, 4.0}};
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->dist_min, 0.0f);
    EXPECT_NEAR(data->dist_max, 9.0f, 1e-4);
    // The record at 12 degrees stays in the spline and shapes the curve, although dist_max keeps
    // lookups at or below 9.
    EXPECT_EQ(data->spline->size, 4u);
    EXPECT_NEAR(data->spline->x[1], 5.0, 1e-4);  // sorted, elevations moved along
    // 4 is the elevation of the last record given, the one at 5 degrees. If only the distances
    // were sorted, this would still be 2.
    EXPECT_EQ(data->spline->y[1], 4.0);
    close_aviris(data);
}

TEST(AvirisCompanionOpen, CallerImageNameIsUsedUnchanged) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    const std::string image = dir.file("other.img");
    fx::write_image(dir, fl, image);
    // With the default image gone, an open that ignored the caller's name would end the process
    // here.
    std::remove(fx::image_name(dir, fl).c_str());
    AvirisPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    open_aviris(fx::header_name(dir, fl).c_str(), image.c_str(), "", "", &data);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Opening AVIRIS image file " + image + "\n"), std::string::npos);
    // Reading a scan shows that the named file is really the one open, not just the one printed.
    EXPECT_EQ(read_aviris(data, 0), 0);
    close_aviris(data);
}

// One way to damage a complete set of companion files, with the exit status and message the open
// must then give. A case spoils as little as it can, so that no earlier check ends the open first.
struct CompanionFailure {
    const char *label;
    std::function<void(const TempDir &, const fx::FlightLine &)> spoil;
    const char *gainfile;  // the gain file name, relative to dir ("" for none)
    int status;
    // Takes the base name as an argument because the messages contain paths in a directory that
    // exists only once the test runs.
    std::function<std::string(const std::string &base)> message;
    // A death test matches standard error alone, so a message printed on standard output has to be
    // redirected before the open or the pattern would find nothing.
    bool on_stdout;
};

std::vector<CompanionFailure> companion_failures() {
    const auto remove = [](const std::string &suffix) {
        return [suffix](const TempDir &dir, const fx::FlightLine &fl) {
            std::remove((fx::base_name(dir, fl) + suffix).c_str());
        };
    };
    const auto unable = [](const std::string &suffix) {
        return [suffix](const std::string &base) {
            return kReaderError + "unable to open " + regex_escape(base + suffix) + "\n";
        };
    };
    // Two cases give this text without a first line "ENVI" or without one of the keys. "lines = 2"
    // is recognised on the very first line, unlike in the flight line's header, whose first line
    // is skipped.
    const auto obs_header = [](const std::string &text) {
        return [text](const TempDir &dir, const fx::FlightLine &fl) {
            fx::write_observation_header(dir, fl, text);
        };
    };
    // The cases cover the files in the order the open needs them. In the one with a named gain
    // file the observation header is removed too, and the message must name the gain file, which
    // shows that it is read first.
    return {
        {"observation header missing", remove("_obs.hdr"), "", 255, unable("_obs.hdr"), false},
        {"ephemeris missing", remove("_lonlat_eph"), "", 255, unable("_lonlat_eph"), false},
        {"observation geometry missing", remove("_obs_ort"), "", 255, unable("_obs_ort"), false},
        {"image missing", remove("_sc01_ort_img"), "", 255, unable("_sc01_ort_img"), false},
        {"named gain file missing, read before the companion files", remove("_obs.hdr"),
         "absent.gain", 255,
         [](const std::string &base) {
             // Keeps the trailing slash, so the gain file's name can be appended directly.
             const std::string dir = base.substr(0, base.rfind('/') + 1);
             return kReaderError + "unable to open " + regex_escape(dir + "absent.gain") + "\n";
         },
         false},
        {"observation header ends early", obs_header("ENVI\nlines = 7\n"), "", 1,
         [](const std::string &) {
             return kToolkitError +
                    "unable to read all of the required metadata from aviris/prism file\n";
         },
         false},
        {"fewer than three ephemeris records", obs_header("lines = 2\nsamples = 6\n"), "", 1,
         [](const std::string &base) {
             return kReaderError + "AVIRIS observation header " + regex_escape(base) +
                    "_obs\\.hdr: \"lines\" value \"2\" is below 3\n";
         },
         false},
        {"ephemeris one value short",
         [](const TempDir &dir, const fx::FlightLine &fl) {
             // The observation header announces 7 records of 6 values, so 42 doubles are wanted
             // and 41 are written.
             std::vector<double> values(41, 0.0);
             ravel_test::write_values(fx::base_name(dir, fl) + "_lonlat_eph", values);
         },
         "", 1,
         [](const std::string &base) {
             return "Wrong data read size: want 42 got 41 in file " + regex_escape(base) +
                    "_lonlat_eph\n";
         },
         true},
        {"two records at the same distance",
         [](const TempDir &dir, const fx::FlightLine &fl) {
             // Works on a copy because the flight line is passed as const. Records 2 and 3 then
             // share a position and so have equal distances, which an interpolating spline cannot
             // take as two abscissas.
             fx::FlightLine twin = fl;
             twin.ephemeris[3] = twin.ephemeris[2];
             fx::write_ephemeris(dir, twin);
         },
         "", 1,
         [](const std::string &base) {
             return kReaderError + "ephemeris " + regex_escape(base) +
                    "_lonlat_eph: two records lie at the same distance from the first record; "
                    "the altitude spline needs strictly increasing distances\n";
         },
         false},
        {"observation geometry one value short",
         [](const TempDir &dir, const fx::FlightLine &fl) {
             // A scan needs 40 floats, 10 for each of the 4 pixels. With 119 values the first two
             // scans are complete and the third gets 39, which is the count in the message.
             std::vector<float> values(3 * 40 - 1, 1.0f);
             ravel_test::write_values(fx::base_name(dir, fl) + "_obs_ort", values);
         },
         "", 1,
         [](const std::string &) {
             return kReaderError + "AVIRIS Wrong sensor and solar data read size: want 40 got 39\n";
         },
         false},
        {"UTM zone that PROJ rejects",
         [](const TempDir &dir, const fx::FlightLine &fl) {
             // Only the header is written again. The ephemeris and geometry files keep the default
             // content, so the projection is what fails.
             fx::FlightLine bad = fl;
             bad.utm_zone = "99";
             fx::write_header(dir, bad);
         },
         "", 1,
         [](const std::string &) {
             return std::string("Error - AVIRIS first PROJ projection failed to init\n");
         },
         true},
    };
}

TEST(AvirisCompanionOpenDeathTest, FailuresOfTheCompanionFiles) {
    for (const CompanionFailure &c : companion_failures()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        // Spoiling comes after the full set has been written, since write_companion would
        // otherwise put the missing or damaged file back.
        c.spoil(dir, fl);
        const std::string gainfile = c.gainfile[0] != '\0' ? dir.file(c.gainfile) : "";
        AvirisPrivateData *data = nullptr;
        EXPECT_EXIT(
            {
                if (c.on_stdout) ravel_test::stdout_to_stderr();
                open_aviris(fx::header_name(dir, fl).c_str(), "", "", gainfile.c_str(), &data);
            },
            ::testing::ExitedWithCode(c.status), c.message(fx::base_name(dir, fl)));
    }
}

// ---- Scan read ----------------------------------------------------------

TEST(AvirisCompanionRead, RadianceOfEachRecordInBothInterleaves) {
    for (const char *interleave : {"bil", "bip"}) {
        SCOPED_TRACE(interleave);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.interleave = interleave;
        fx::fill_defaults(fl);
        // Number of values in one scan: 2 bands × 4 pixels. Adding it to a record index moves to
        // scan 1.
        const std::size_t record = 8;
        // Zero and negative counts are both "no data". They sit at different pixels and bands, so
        // a mistake in the interleave order would put the fill in the wrong place.
        fl.counts[record + fx::record_index(fl, 0, 0)] = 0;   // scan 1, pixel 0, band 0
        fl.counts[record + fx::record_index(fl, 1, 1)] = -5;  // scan 1, pixel 1, band 1
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        for (int s : {0, 1, 2}) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(read_aviris(data, s), 0);
            testing::internal::GetCapturedStdout();
            for (int j = 0; j < 2; j++) {
                for (int i = 0; i < 4; i++) {
                    // record_index finds the count in the file's interleave, while Lt is laid out
                    // band after band for both. The default gains are 2 and 4, so a count of 8 in
                    // band 1 gives 8 / 4 = 2, and a count of 0 or less gives FILL_LT.
                    const double count = fl.counts[s * record + fx::record_index(fl, i, j)];
                    const float expected =
                        count > 0 ? static_cast<float>(count / (2.0 * (j + 1))) : FILL_LT;
                    EXPECT_EQ(data->Lt[j * 4 + i], expected)
                        << "scan " << s << " band " << j << " pixel " << i;
                }
            }
        }
        close_aviris(data);
    }
}

TEST(AvirisCompanionRead, TimeFromTheFirstUsableValue) {
    struct Case {
        const char *label;
        std::vector<float> row;
        int hour;
        int min;
        float sec;
    };
    // Hours are decimal: 17.25 is 17:15 and 9.75 is 9:45. 3.0e9 is larger than a 32-bit int can
    // hold and is passed over like NaN. -0.5 is accepted: the hour truncates to 0 and the rest
    // becomes -30 minutes. The fractions are exact in binary, so the seconds come out as exactly
    // 0.
    const Case cases[] = {
        {"default", {17.25f, 17.25f, 17.25f, 17.25f}, 17, 15, 0.0f},
        {"after three missing values", {-9999.0f, -9999.0f, -9999.0f, 17.5f}, 17, 30, 0.0f},
        {"not a number skipped", {NAN, 3.0e9f, 9.75f, 1.0f}, 9, 45, 0.0f},
        {"a value between -1 and 0 is hour 0", {-0.5f, 17.25f, 17.25f, 17.25f}, 0, -30, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        // Rows have four pixels, so scan 1 starts at index 4. Scans 0 and 2 keep their default
        // times.
        std::copy(c.row.begin(), c.row.end(), fl.utc.begin() + 4);  // scan 1
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        read_aviris(data, 1);
        EXPECT_EQ(data->hour, c.hour);
        EXPECT_EQ(data->min, c.min);
        EXPECT_EQ(data->sec, c.sec);
        EXPECT_EQ(data->year, 2015);
        EXPECT_EQ(data->doy, 152);
        // For 17:15 this is (17 × 60 + 15) × 60000 = 62100000. For -0.5 it is -1800000, half an
        // hour before midnight of the flight date, and scan_time goes back by the same amount.
        EXPECT_EQ(data->msec, (c.hour * 60 + c.min) * 60000);
        EXPECT_EQ(data->scan_time,
                  civil_to_epoch(2015, 6, 1, c.hour * 3600.0 + c.min * 60.0 + c.sec));
        close_aviris(data);
    }
}

TEST(AvirisCompanionRead, HourFallsBackOnTheLastGoodHour) {
    in_fresh_process([] {
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.nscan = 5;
        fx::fill_defaults(fl);
        // Scans 0, 2 and 4 have no usable time, so what they report depends entirely on the reads
        // before them. Scans 1 and 3 set the hour they fall back on.
        const float missing[] = {-9999.0f, -9999.0f, -9999.0f, -9999.0f};
        const float late[] = {-9999.0f, -9999.0f, -9999.0f, 17.5f};
        const float early[] = {-0.5f, 3.0f, 3.0f, 3.0f};
        std::copy(missing, missing + 4, fl.utc.begin());
        std::copy(late, late + 4, fl.utc.begin() + 4);
        std::copy(missing, missing + 4, fl.utc.begin() + 8);
        std::copy(early, early + 4, fl.utc.begin() + 12);
        std::copy(missing, missing + 4, fl.utc.begin() + 16);
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        struct Step {
            int scan;
            int hour;
            int min;
        };
        // No read has set the hour yet: 18 h, with 0 minutes and 0 seconds.
        for (const Step &step :
             {Step{0, 18, 0}, Step{1, 17, 30}, Step{2, 17, 0}, Step{3, 0, -30}, Step{4, 0, 0}}) {
            SCOPED_TRACE(step.scan);
            read_aviris(data, step.scan);
            EXPECT_EQ(data->hour, step.hour);
            EXPECT_EQ(data->min, step.min);
            EXPECT_EQ(data->sec, 0.0f);
            EXPECT_EQ(data->msec, (step.hour * 60 + step.min) * 60000);
            EXPECT_EQ(data->scan_time,
                      civil_to_epoch(2015, 6, 1, step.hour * 3600.0 + step.min * 60.0));
        }
        close_aviris(data);

        // The next flight line inherits the hour of the last read.
        TempDir other;
        // Index 12 is the first pixel of scan 3, where -0.5 stood before.
        fl.utc[12] = 16.5f;
        fx::write_companion(other, fl);
        data = fx::open_companion(other, fl);
        // Scan 3 is read ahead of scan 0, so the fallback follows the order of the reads and not
        // the order of the scans.
        read_aviris(data, 3);
        read_aviris(data, 0);
        EXPECT_EQ(data->hour, 16);
        close_aviris(data);
    });
}

TEST(AvirisCompanionRead, MissingAnglesTakeTheFirstValidAngleOfTheirRow) {
    in_fresh_process([] {
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        // The limit lies at -9999: that value and those below it count as missing, while -9998.5
        // is kept as an angle.
        const float some_valid[] = {10.0f, -9999.0f, -9998.5f, NAN};
        const float gap_first[] = {-9999.0f, 11.0f, -9999.0f, 12.0f};
        const float all_missing[] = {-9999.0f, -9999.0f, -10000.0f, -9999.0f};
        const float sets_state[] = {-10000.0f, 3.0f, 4.0f, 5.0f};
        std::copy(some_valid, some_valid + 4, fl.senz.begin());
        std::copy(gap_first, gap_first + 4, fl.sena.begin());
        std::copy(all_missing, all_missing + 4, fl.solz.begin());
        std::copy(sets_state, sets_state + 4, fl.sola.begin() + 4);
        std::copy(all_missing, all_missing + 4, fl.sola.begin() + 8);
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);

        // Scan 0: a gap takes the first valid angle of its row, also a gap
        // before it; a value above -9999 and a not-a-number stay.  A row
        // without a valid angle, before any valid angle has been seen,
        // stays missing (never 0, the sun overhead).
        read_aviris(data, 0);
        // Only three values are compared as a list. NaN is unequal to itself, so the fourth needs
        // the isnan check.
        EXPECT_EQ(std::vector<float>(data->senz, data->senz + 3),
                  (std::vector<float>{10.0f, 10.0f, -9998.5f}));
        EXPECT_TRUE(std::isnan(data->senz[3]));
        // Both gaps take 11, the first valid angle of the row, and not the nearest one: the gap at
        // pixel 2 would look the same, but the gap at pixel 0 has no valid angle before it.
        EXPECT_EQ(std::vector<float>(data->sena, data->sena + 4),
                  (std::vector<float>{11.0f, 11.0f, 11.0f, 12.0f}));
        // The -10000 at pixel 2 also comes out as -9999, the value every gap receives while solz
        // has no valid angle to carry. The valid angles that senz and sena have in this scan must
        // not be used for solz.
        EXPECT_EQ(std::vector<float>(data->solz, data->solz + 4),
                  (std::vector<float>{-9999.0f, -9999.0f, -9999.0f, -9999.0f}));
        for (int p = 0; p < 4; p++) {
            // Missing angles must leave the positions alone: pixel p lies 15 × p metres east of
            // the tie point.
            const fx::LonLat expected = fx::utm_to_lonlat(11, 500000.0 + 15.0 * p, 4000000.0);
            EXPECT_EQ(data->lon[p], expected.lon);
            EXPECT_EQ(data->lat[p], expected.lat);
        }
        // Scan 1 fills sola's gap with 3, which becomes sola's carried
        // state; scan 2, without a valid sola, takes it everywhere.
        read_aviris(data, 1);
        EXPECT_EQ(data->sola[4], 3.0f);
        read_aviris(data, 2);
        EXPECT_EQ(std::vector<float>(data->sola + 8, data->sola + 12),
                  (std::vector<float>{3.0f, 3.0f, 3.0f, 3.0f}));
        // Gaps are filled in the record itself, so the second read meets 3 where -9999 stood and
        // has to give the same result.
        read_aviris(data, 2);  // the replaced values are found again
        EXPECT_EQ(data->sola[9], 3.0f);
        close_aviris(data);

        // The state carries over to the next flight line.
        TempDir other;
        fx::FlightLine next = fx::default_flight_line();
        std::copy(all_missing, all_missing + 4, next.sola.begin());
        fx::write_companion(other, next);
        data = fx::open_companion(other, next);
        read_aviris(data, 0);
        EXPECT_EQ(data->sola[1], 3.0f);
        // This row was not altered in the new flight line, so its own angle has to come through.
        // Carried angles fill gaps and do not replace valid values.
        EXPECT_EQ(data->senz[1], 6.0f);
        close_aviris(data);
    });
}

TEST(AvirisCompanionRead, MapCoordinatesFollowTheRotation) {
    struct Case {
        const char *rotation;
        double dx_per_pixel, dx_per_scan, dy_per_pixel, dy_per_scan;
    };
    // With no rotation, pixels run east and scans run south. At 90 degrees, pixels run south and
    // scans run west: scan 2, pixel 3 lies at easting 500000 - 30 = 499970 and northing 4000000 -
    // 45 = 3999955.
    const Case cases[] = {
        {"0", 15.0, 0.0, 0.0, -15.0},
        {"90", 0.0, -15.0, -15.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.rotation = c.rotation;
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        testing::internal::CaptureStdout();
        read_aviris(data, 2);
        testing::internal::GetCapturedStdout();
        for (int p = 0; p < 4; p++) {
            const fx::LonLat expected =
                fx::utm_to_lonlat(11, 500000.0 + c.dx_per_pixel * p + c.dx_per_scan * 2,
                                  4000000.0 + c.dy_per_pixel * p + c.dy_per_scan * 2);
            // A tolerance is needed because the cosine of 90 degrees is not exactly 0 in floating
            // point, so the rotated coordinates differ slightly from the round numbers used here.
            EXPECT_NEAR(data->lon[8 + p], expected.lon, 1e-10) << p;
            EXPECT_NEAR(data->lat[8 + p], expected.lat, 1e-10) << p;
        }
        close_aviris(data);
    }
}

TEST(AvirisCompanionRead, PointThatProjCannotConvertBecomesMinus999) {
    // PROJ's error value for a point it cannot convert is stored as the
    // coordinate fill, not as +inf; the other pixels keep their positions.
    for (const int component : {0, 1}) {
        SCOPED_TRACE(component);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        // Armed after the open and disarmed right after the read, so the planted value meets this
        // scan alone and cannot reach a conversion in a later test or in the expected values
        // below.
        proj_seam::plant_coordinate(2, component, HUGE_VAL);
        testing::internal::CaptureStdout();
        read_aviris(data, 1);
        testing::internal::GetCapturedStdout();
        proj_seam::disarm_planted();
        // Pixel 2 of scan 1. Only the component that failed takes the fill; the other keeps its
        // converted value, as the next check shows.
        EXPECT_EQ((component == 0 ? data->lon : data->lat)[4 + 2], -999.0);
        const fx::LonLat kept = fx::utm_to_lonlat(11, 500000.0 + 30.0, 4000000.0 - 15.0);
        EXPECT_EQ((component == 0 ? data->lat : data->lon)[4 + 2],
                  component == 0 ? kept.lat : kept.lon);
        const fx::LonLat other = fx::utm_to_lonlat(11, 500000.0 + 15.0, 4000000.0 - 15.0);
        EXPECT_EQ(data->lon[4 + 1], other.lon);
        // Pixel 2 is also the centre pixel, whose position is used for the altitude. The altitude
        // must stay finite even when one of its coordinates is the fill.
        EXPECT_TRUE(std::isfinite(data->alt[1]));
        close_aviris(data);
    }
}

TEST(AvirisCompanionRead, AltitudeAtTheCentrePixel) {
    // Ephemeris records on the pixels of scan 0, elevation 1000 (p + 1);
    // the first record lies two pixels west of pixel 0.
    for (int npix : {4, 5}) {
        SCOPED_TRACE(npix);
        TempDir dir;
        fx::FlightLine fl = fx::default_flight_line();
        fl.npix = npix;
        fx::fill_defaults(fl);
        fl.ephemeris.clear();
        // Running past the last pixel keeps the centre's distance below the second-largest one,
        // where the range ends. Starting two pixels to the west makes the distances grow with p,
        // so no two records are equally far from the first.
        for (int p = -2; p <= npix; p++) {
            if (p == -1) continue;
            const fx::LonLat point = fx::utm_to_lonlat(11, 500000.0 + 15.0 * p, 4000000.0);
            fl.ephemeris.push_back({point.lon, point.lat, 1000.0 * (p + 1)});
        }
        fx::write_companion(dir, fl);
        AvirisPrivateData *data = fx::open_companion(dir, fl);
        read_aviris(data, 0);
        EXPECT_NEAR(data->alt[0], 3000.0f, 1e-2);
        close_aviris(data);
    }
}

// Distance of a point from the float32 rounding of a reference, as the
// reader measures it.
double distance_from(const fx::LonLat &point, const fx::LonLat &reference) {
    // The angle function takes latitude before longitude, the reverse of the order in LonLat.
    // Because the reference is rounded, even the distance of a point from itself is in general
    // slightly above 0.
    return great_circle_angle(point.lat, point.lon,
                              static_cast<double>(static_cast<float>(reference.lat)),
                              static_cast<double>(static_cast<float>(reference.lon)));
}

// True when the float nearest to the value lies below it. Storing such a distance as a float makes
// it slightly smaller than the double it came from.
bool rounds_down(double value) { return static_cast<double>(static_cast<float>(value)) < value; }

TEST(AvirisCompanionRead, AltitudeOnTheEphemerisAndBeyondIt) {
    // The centre of scan s lies on record s + 2 of the default ephemeris;
    // keeping records 0 to 3 makes record 2 the second-largest distance
    // (dist_max) and puts the centres of scans 1 and 2 beyond it: they take
    // the altitude at dist_max and say so.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fl.ephemeris.resize(4);
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_EQ(data->dist_max, static_cast<float>(data->spline->x[2]));
    for (int s : {0, 1, 2}) {
        SCOPED_TRACE(s);
        testing::internal::CaptureStdout();
        read_aviris(data, s);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Scan 0 lies exactly at dist_max and still counts as inside the range, so nothing may be
        // printed for it.
        if (s == 0) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed,
                      "lat/lon > range of wgs coordinates - using altitude of nearest neighbor\n");
        }
        // 4014 is the elevation of record 2. Scan 0 finds it by lying on the record and the other
        // two by being held at dist_max, so one expected value serves all three.
        EXPECT_NEAR(data->alt[s], 4000.0 + 7.0 * 2, 1e-3);
    }
    close_aviris(data);
}

TEST(AvirisCompanionRead, AltitudeBelowTheEphemerisRange) {
    // The first record P0 is placed a hair from the centre C of scan 0 so
    // that both round to the same float32 reference Q, with P0 farther from
    // Q than C: C is then nearer than dist_min.  The grid is shifted until
    // that holds and the float32 dist_min lies below the first abscissa.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    bool found = false;
    // How a position rounds to a float depends on the position, so no single grid can be written
    // down as suitable. Moving the easting by one metre at a time tries new roundings until all
    // conditions hold.
    for (int shift = 0; shift < 2000 && !found; shift++) {
        fl.easting = std::to_string(500000 + shift);
        fx::fill_defaults(fl);
        const fx::LonLat centre = fx::utm_to_lonlat(11, 500000.0 + shift + 30.0, 4000000.0);
        const double q_lon = static_cast<float>(centre.lon);
        const double q_lat = static_cast<float>(centre.lat);
        // Puts the first record on the other side of Q, one and a half times as far away as the
        // centre. If the centre lies 0.0000002 degrees below Q, the record lies 0.0000003 above
        // it.
        const fx::LonLat first{q_lon + 1.5 * (q_lon - centre.lon),
                               q_lat + 1.5 * (q_lat - centre.lat)};
        // Both points must round to the same float pair. Otherwise Q would not be the reference
        // the reader derives from the first record, and the distances worked out here would not
        // apply.
        if (static_cast<float>(first.lon) != static_cast<float>(centre.lon) ||
            static_cast<float>(first.lat) != static_cast<float>(centre.lat)) {
            continue;
        }
        const double d_first = distance_from(first, first);
        const double d_centre = distance_from(centre, first);
        // The centre must still be nearer after both distances are rounded to float, and the float
        // of the first distance must fall below its double. The second condition is what places
        // dist_min below the first abscissa of the spline.
        if (!(static_cast<float>(d_centre) < static_cast<float>(d_first)) ||
            !rounds_down(d_first)) {
            continue;
        }
        fl.ephemeris[0] = {first.lon, first.lat, 100.0};
        // Record 2 of the default ephemeris lies on the centre of scan 0. Left in place it would
        // have the smallest distance, and the centre would no longer be below the range.
        fl.ephemeris.erase(fl.ephemeris.begin() + 1, fl.ephemeris.begin() + 3);
        found = true;
    }
    // Stops the test if no shift qualifies, since the unchanged fixture would test something else.
    ASSERT_TRUE(found);
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    EXPECT_LT(static_cast<double>(data->dist_min), data->spline->x[0]);
    testing::internal::CaptureStdout();
    read_aviris(data, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lat/lon < range of wgs coordinates - using altitude of nearest neighbor\n");
    // The elevation given to the first record. It has to come out exactly, although dist_min
    // itself lies just outside the spline.
    EXPECT_EQ(data->alt[0], 100.0f);
    close_aviris(data);
}

TEST(AvirisCompanionRead, SameScanTwiceGivesTheSameGeometry) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    read_aviris(data, 1);
    const std::vector<double> lon(data->lon + 4, data->lon + 8);
    const std::vector<double> lat(data->lat + 4, data->lat + 8);
    const float alt = data->alt[1];
    // Another scan is read in between so that state left by it would show up in the repeat of scan
    // 1. The results are compared exactly, without a tolerance.
    read_aviris(data, 0);
    read_aviris(data, 1);
    EXPECT_EQ(std::vector<double>(data->lon + 4, data->lon + 8), lon);
    EXPECT_EQ(std::vector<double>(data->lat + 4, data->lat + 8), lat);
    EXPECT_EQ(data->alt[1], alt);
    close_aviris(data);
}

TEST(AvirisCompanionReadDeathTest, ScanOutsideTheFlightLineOrImage) {
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(dir, fl);
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    // The nearest values outside the valid range 0 to 2. The reads run in child processes, so the
    // record opened here stays usable and still has to be closed.
    for (int scan : {-1, 3}) {
        EXPECT_EXIT(read_aviris(data, scan), ::testing::ExitedWithCode(1),
                    kReaderError + "scan line " + std::to_string(scan) +
                        " is outside the AVIRIS flight line \\(0 to 2\\)\n");
    }
    close_aviris(data);

    // An image that loses its last record after the open fails at the last
    // scan line (a shorter image fails at the open).
    data = fx::open_companion(dir, fl);
    // 16 counts are two scans of 8. Scan 2 starts at count 16, which is now the end of the file,
    // so the read gets 0 of 8.
    fl.counts.resize(16);
    fx::write_image(dir, fl, fx::image_name(dir, fl));
    EXPECT_EXIT(read_aviris(data, 2), ::testing::ExitedWithCode(1),
                kScanReaderError + "Wrong Lt data read size: want 8 got 0\n");
    close_aviris(data);
}

}  // namespace
