// The AVIRIS reader through the core: a failed open comes back as a value
// (the same status and line the C interface ends the process with), writes
// nothing to the standard streams, and releases everything it acquired;
// flight lines with their own reader states read as if each were alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "aviris_fixture.h"
#include "libravel.h"
#include "ravel_core.h"
#include "reader_state.h"
#include "test_sinks.h"
#include "testkit.h"

namespace {

namespace fx = aviris_fixture;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// The files of one written flight line; nav is empty on the companion road.
struct Line {
    std::string dir;
    // Path prefix without the image suffix. Companion file names are formed from it, so with the
    // default stem the ephemeris is base + "_lonlat_eph" and the gain file is base + ".gain".
    std::string base;
    std::string header;
    std::string image;
    std::string nav;
};

// The companion files are written for both roads; navigation only adds flight.nav and a non-empty
// nav name. Callers pass nav straight to open_aviris, where the empty string selects the companion
// road.
Line write_line(const TempDir &dir, bool navigation, const fx::FlightLine &fl) {
    fx::write_companion(dir, fl);
    // Positional initialisation: the values must stay in the order in which Line declares dir,
    // base, header, image and nav.
    Line line{dir.path(), fx::base_name(dir, fl), fx::header_name(dir, fl), fx::image_name(dir, fl),
              ""};
    if (navigation) {
        line.nav = dir.file("flight.nav");
        // One navigation row per scan line of the fixture, so the default file has three rows.
        ravel_test::write_text(line.nav, fx::navigation_text(fl.nscan));
    }
    return line;
}

// Rewrites the file with the first occurrence of old_text exchanged. The return type must be void,
// because a failing ASSERT_NE leaves the function with a plain return. In that case the file stays
// unchanged and the message names the text that was not found, so a reworded fixture header is
// reported here.
void replace_text(const std::string &path, const std::string &old_text,
                  const std::string &new_text) {
    std::string text = ravel_test::read_text(path);
    const std::size_t at = text.find(old_text);
    ASSERT_NE(at, std::string::npos) << old_text << " not in " << path;
    text.replace(at, old_text.size(), new_text);
    ravel_test::write_text(path, text);
}

// ---- Failed opens -----------------------------------------------------

struct FailedOpen {
    const char *label;
    bool navigation;
    // Runs after the files are written and before the open. It takes the Line by reference because
    // a case may change the name to be opened as well as the files on disk; message later receives
    // the same changed Line.
    std::function<void(Line &)> damage;
    // Compared as it stands with Outcome::status. A process exit code keeps only the low eight
    // bits, so for the C interface a status of -1 is expected as 255.
    int status;
    ravel::Stream stream;
    // The failure's message (without prefix and line end).
    std::function<std::string(const Line &)> message;
};

// Google Test finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FailedOpen. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FailedOpen &c, std::ostream *os) { *os << c.label; }

std::vector<FailedOpen> failed_opens() {
    using ravel::Stream;
    // Each entry starts from an undamaged default flight line and spoils one thing, so the
    // expected message can have only that cause. Labels become part of the test names and must
    // therefore be unique and made of letters, digits and underscores.
    return {
        {"MissingHeader", false, [](Line &l) { std::remove(l.header.c_str()); }, -1,
         Stream::kStandardError, [](const Line &l) { return "unable to open " + l.header; }},
        {"HeaderNameWithoutUnderscore", true, [](Line &l) { l.header = l.dir + "/flight.hdr"; }, -1,
         Stream::kStandardError,
         [](const Line &l) { return "Not a avalid AVIRIS file " + l.header; }},
        {"HeaderIsAFifo", false,
         [](Line &l) {
             // The regular file has to go first, since mkfifo fails on a name that exists. A FIFO
             // without a writer would block a plain open for reading, so the reader has to
             // recognise the file type instead of waiting.
             std::remove(l.header.c_str());
             ASSERT_EQ(mkfifo(l.header.c_str(), 0600), 0);
         },
         1, Stream::kStandardError,
         [](const Line &l) { return "AVIRIS header " + l.header + " is not a regular file"; }},
        {"InterleaveNotSupported", true,
         [](Line &l) { replace_text(l.header, "interleave = bil", "interleave = bsq"); }, 1,
         Stream::kStandardError,
         [](const Line &) { return std::string("Interleave = bsq is not supported"); }},
        {"ImageIsDevZero", false,
         [](Line &l) {
             // symlink, too, needs the name to be free. /dev/zero never reaches an end of file, so
             // a reader that tried to consume it whole would not finish; the link also shows that
             // the check looks at the target and not at the link.
             std::remove(l.image.c_str());
             ASSERT_EQ(symlink("/dev/zero", l.image.c_str()), 0);
         },
         1, Stream::kStandardError,
         [](const Line &l) { return "AVIRIS image " + l.image + " is not a regular file"; }},
        {"NavigationFileMissing", true, [](Line &l) { std::remove(l.nav.c_str()); }, -1,
         Stream::kStandardError, [](const Line &l) { return "unable to open " + l.nav; }},
        {"NavigationLineTooLong", true,
         [](Line &l) { ravel_test::write_text(l.nav, std::string(700, '1') + "\n"); }, 1,
         Stream::kStandardError,
         [](const Line &l) {
             return "navigation file " + l.nav + " line 1 is longer than 499 characters";
         }},
        {"NavigationOneScanLine", true,
         [](Line &l) { replace_text(l.header, "lines = 3", "lines = 1"); }, -1,
         Stream::kStandardError,
         [](const Line &) { return std::string("Navigation needs at least 2 scan lines"); }},
        {"ObservationHeaderMissing", false,
         [](Line &l) { std::remove((l.base + "_obs.hdr").c_str()); }, -1, Stream::kStandardError,
         [](const Line &l) { return "unable to open " + l.base + "_obs.hdr"; }},
        {"EphemerisShort", false,
         [](Line &l) { ravel_test::write_text(l.base + "_lonlat_eph", std::string(8, '\0')); }, 1,
         Stream::kStandardOutput,
         [](const Line &l) {
             // The default line has 3 + 4 = 7 ephemeris records of 6 doubles, which makes the 42
             // values wanted. The damaged file holds 8 zero bytes, which is one double.
             return "Wrong data read size: want 42 got 1 in file " + l.base + "_lonlat_eph";
         }},
        {"EphemerisElevationOutOfRange", false,
         [](Line &l) {
             // A record begins with longitude, latitude and elevation, so the elevation of record
             // 0 starts after two doubles, at byte 16. Replacing 8 bytes by 8 keeps the file
             // length, so the short-read failure can't come first.
             std::string bytes = ravel_test::read_text(l.base + "_lonlat_eph");
             const double elevation = 8e87;
             bytes.replace(2 * sizeof(double), sizeof elevation,
                           reinterpret_cast<const char *>(&elevation), sizeof elevation);
             ravel_test::write_text(l.base + "_lonlat_eph", bytes);
         },
         1, Stream::kStandardError,
         [](const Line &l) {
             return "ephemeris " + l.base +
                    "_lonlat_eph record 0: its elevation 8e+87 is outside -1000 to 100000 metres";
         }},
        {"ObservationGeometryMissing", false,
         [](Line &l) { std::remove((l.base + "_obs_ort").c_str()); }, -1, Stream::kStandardError,
         [](const Line &l) { return "unable to open " + l.base + "_obs_ort"; }},
        {"ImageMissingAtTheEnd", false, [](Line &l) { std::remove(l.image.c_str()); }, -1,
         Stream::kStandardError, [](const Line &l) { return "unable to open " + l.image; }},
    };
}

class CoreFailedOpen : public testing::TestWithParam<FailedOpen> {};

// Runs each failure twice on the same damaged files: through the core in this process, then
// through the C interface in a child process. The child sends stdout to stderr because a death
// test matches only stderr, while one case reports on standard output. Its alarm turns an open
// that hangs into death by signal, and its exit(0) is reached only if the open returns; neither
// matches the expected status.
TEST_P(CoreFailedOpen, ComesBackAsTheLineTheCInterfaceEndsWith) {
    const FailedOpen &c = GetParam();
    TempDir dir;
    Line line = write_line(dir, c.navigation, fx::default_flight_line());
    c.damage(line);

    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    // Starts as null, so the later check shows that a failed open hands out no reader data.
    AvirisPrivateData *data = nullptr;
    // Both captures must end before the expectations below, so that only the open's own output is
    // collected.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ravel::Outcome outcome =
        ravel::core::open_aviris(state, line.header.c_str(), "", line.nav.c_str(), "", &data);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.stream, c.stream);
    // Evaluated only now, after the damage, because a case may have changed line.header.
    EXPECT_EQ(outcome.message, c.message(line));
    if (c.label != std::string("MissingHeader") &&
        c.label != std::string("HeaderNameWithoutUnderscore") &&
        c.label != std::string("HeaderIsAFifo")) {
        // These cases fail after the flight date has been reported; the stem f150601... gives
        // Y-2015 M-6 D-1. The three cases left out concern the header's name or the opening of the
        // header itself, and no date line is required of them.
        EXPECT_NE(sink.progress_lines.find("Date of AVIRIS flight: Y-2015 M-6 D-1\n"),
                  std::string::npos)
            << sink.progress_lines;
    }

    // The C interface writes the very same line and ends with the status.
    EXPECT_EXIT(
        {
            alarm(60);
            ravel_test::stdout_to_stderr();
            AvirisPrivateData *c_data = nullptr;
            open_aviris(line.header.c_str(), "", line.nav.c_str(), "", &c_data);
            std::exit(0);
        },
        testing::ExitedWithCode(c.status & 0xff), regex_escape(outcome.line));
}

INSTANTIATE_TEST_SUITE_P(Cases, CoreFailedOpen, testing::ValuesIn(failed_opens()),
                         [](const testing::TestParamInfo<FailedOpen> &param_info) {
                             return std::string(param_info.param.label);
                         });

// Open descriptors of the process.
int open_descriptors() {
    // The descriptor that opendir itself holds is counted too. It is part of every count, so it
    // cancels out when two results are compared. Without /proc the result is -1, which the caller
    // rejects by requiring a positive count.
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (const dirent *entry = readdir(fds)) {
        if (entry->d_name[0] != '.') count++;
    }
    closedir(fds);
    return count;
}

TEST(CoreFailedOpen, AThousandFailuresLeaveNoDescriptorBehind) {
    // Failures late in each road's open, once the header, the flight-line
    // arrays and the companion files, the transform and the spline (or the
    // navigation) have been taken: the image missing at the very end, a
    // named gain file missing after the geolocation, an elevation out of
    // range once the ephemeris file and its arrays are held.
    struct Case {
        Line line;
        const char *gain;
        int status;
    };
    TempDir dirs[3];
    Case cases[] = {
        {write_line(dirs[0], false, fx::default_flight_line()), "", -1},
        {write_line(dirs[1], true, fx::default_flight_line()), "", -1},
        {write_line(dirs[2], false, fx::default_flight_line()), "", 1},
    };
    ASSERT_EQ(std::remove(cases[0].line.image.c_str()), 0);
    // Must outlive the loop, since cases[1].gain keeps only a pointer to its characters.
    const std::string missing_gain = dirs[1].file("missing.gain");
    cases[1].gain = missing_gain.c_str();
    {
        const std::string name = cases[2].line.base + "_lonlat_eph";
        std::string bytes = ravel_test::read_text(name);
        const double elevation = -5000.0;
        // Record 4 begins at value 6 * 4 = 24 and its elevation is value 26, so the four records
        // before it are in range. The elevation -5000 lies below the lower limit of -1000 metres.
        bytes.replace((6 * 4 + 2) * sizeof(double), sizeof elevation,
                      reinterpret_cast<const char *>(&elevation), sizeof elevation);
        ravel_test::write_text(name, bytes);
    }

    ravel_test::KeepingSink sink;
    // The baseline is taken once the fixture files are written and the sink exists, so a
    // difference at the end can come only from the opens in the loop.
    const int before = open_descriptors();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 1000; i++) {
        // A new state for each attempt, destroyed at the end of the round, so whatever a failed
        // open took has to be released by then.
        ravel::ReaderState state(sink);
        // The three failures take turns: rounds 0, 3, 6 and so on use the missing image, which
        // gives it 334 of the 1000 rounds and the other two 333 each.
        const Case &c = cases[i % 3];
        AvirisPrivateData *data = nullptr;
        const ravel::Outcome outcome = ravel::core::open_aviris(state, c.line.header.c_str(), "",
                                                                c.line.nav.c_str(), c.gain, &data);
        ASSERT_FALSE(outcome.ok) << i;
        ASSERT_EQ(outcome.status, c.status) << outcome.line;
        ASSERT_EQ(data, nullptr);
        // The sink is shared by all rounds, so its text is emptied to keep it from growing.
        sink.progress_lines.clear();
        sink.detail_lines.clear();
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(CoreOpen, MissingCompanionGainsAreANoticeOnTheSink) {
    TempDir dir;
    const Line line = write_line(dir, false, fx::default_flight_line());
    ASSERT_EQ(std::remove((line.base + ".gain").c_str()), 0);
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    AvirisPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ravel::Outcome outcome =
        ravel::core::open_aviris(state, line.header.c_str(), "", "", "", &data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(outcome.ok) << outcome.line;
    ASSERT_NE(data, nullptr);
    // The fixture's own file would give band 1 a gain of 2, so 300 shows that the assumed gain was
    // used.
    EXPECT_EQ(data->gain[0], 300.0);
    EXPECT_NE(sink.warnings.find("unable to open " + line.base + ".gain\n  Will assume gains.\n"),
              std::string::npos)
        << sink.warnings;
    // rfind with position 0 can match only at the very start, so this tests that the notice begins
    // with the prefix although the open succeeded.
    EXPECT_EQ(sink.warnings.rfind("-E- ", 0), 0u) << sink.warnings;
    EXPECT_NE(sink.progress_lines.find("Opening AVIRIS image file " + line.image + "\n"),
              std::string::npos);
    ravel::core::close_aviris(state, data);
}

// ---- Independent flight lines ------------------------------------------

// What one scan read gives.
struct ScanValues {
    std::vector<float> senz, sena, solz, sola, lt;
    std::vector<double> lon, lat;
    int32_t hour = 0;
    int32_t min = 0;
    double scan_time = 0.0;
    float alt = 0.0f;

    // Compares floating-point values exactly, without a tolerance: the tests ask for identical
    // results, not close ones.
    bool operator==(const ScanValues &o) const {
        return senz == o.senz && sena == o.sena && solz == o.solz && sola == o.sola && lt == o.lt &&
               lon == o.lon && lat == o.lat && hour == o.hour && min == o.min &&
               scan_time == o.scan_time && alt == o.alt;
    }
};

// Reads one scan and copies its results out, so that later reads can't alter them. Expectations
// are used instead of assertions because the function returns a value.
ScanValues read_scan(ravel::ReaderState &state, AvirisPrivateData *data, int scan) {
    // Starts at -1 so that a read which never sets the result fails the check for 0.
    int result = -1;
    const ravel::Outcome outcome = ravel::core::read_aviris(state, data, scan, &result);
    EXPECT_TRUE(outcome.ok) << outcome.line;
    EXPECT_EQ(result, 0);
    const std::size_t n = static_cast<std::size_t>(data->npix);
    const std::size_t row = static_cast<std::size_t>(scan) * n;
    ScanValues v;
    v.senz.assign(data->senz + row, data->senz + row + n);
    v.sena.assign(data->sena + row, data->sena + row + n);
    v.solz.assign(data->solz + row, data->solz + row + n);
    v.sola.assign(data->sola + row, data->sola + row + n);
    v.lon.assign(data->lon + row, data->lon + row + n);
    v.lat.assign(data->lat + row, data->lat + row + n);
    // Lt is copied from its start, without the row offset used for the angles, because it holds
    // just the scan last read: npix values for each band.
    v.lt.assign(data->Lt, data->Lt + n * static_cast<std::size_t>(data->numBands));
    v.hour = data->hour;
    v.min = data->min;
    v.scan_time = data->scan_time;
    v.alt = data->alt[scan];
    return v;
}

// Two companion-road lines whose scans depend on the carried angles and
// hour: line A fills its gaps from valid angles and has usable times;
// line B begins with scans without a valid angle or a usable time.
fx::FlightLine line_a() {
    fx::FlightLine fl = fx::default_flight_line();
    const auto gap = [&](std::vector<float> &band, int scan, int pixel) {
        band[static_cast<std::size_t>(scan * fl.npix + pixel)] = -9999.0f;
    };
    gap(fl.senz, 0, 0);
    // Scan 1 has no valid sensor zenith of its own, so what it gets depends on what scan 0 left
    // behind.
    for (int p = 0; p < fl.npix; p++) gap(fl.senz, 1, p);
    gap(fl.sola, 2, 3);
    // A second usable time, 5.5 h after 17.25 h, makes the carried hour change within the line.
    for (int p = 0; p < fl.npix; p++) fl.utc[static_cast<std::size_t>(2 * fl.npix + p)] = 5.5f;
    return fl;
}

fx::FlightLine line_b() {
    fx::FlightLine fl = fx::default_flight_line();
    for (int p = 0; p < fl.npix; p++) {
        const auto k = static_cast<std::size_t>(p);
        fl.senz[k] = fl.sena[k] = fl.solz[k] = fl.sola[k] = -9999.0f;
        // Far outside any hour of the day, so scan 0 has to take its hour from the state.
        fl.utc[k] = 1e9f;
        // Scan 2 loses its sensor zenith as well, so after scan 1 a carried value is needed again.
        fl.senz[static_cast<std::size_t>(2 * fl.npix) + k] = -9999.0f;
    }
    fl.senz[static_cast<std::size_t>(fl.npix)] = -9999.0f;
    // A distinctive value beside the gap at pixel 0, far from the 5 to 8 degrees of the defaults,
    // so a wrongly carried angle shows up.
    fl.senz[static_cast<std::size_t>(fl.npix) + 1] = 50.0f;
    return fl;
}

struct OpenLine {
    ravel_test::KeepingSink sink;
    // state is built from sink, and members are initialised in declaration order, so sink has to
    // stay above it. It is also destroyed after state.
    ravel::ReaderState state{sink};
    AvirisPrivateData *data = nullptr;
};

void open_line(OpenLine &line, const std::string &header) {
    const ravel::Outcome outcome =
        ravel::core::open_aviris(line.state, header.c_str(), "", "", "", &line.data);
    ASSERT_TRUE(outcome.ok) << outcome.line;
}

TEST(CoreIndependentLines, InterleavedReadsEqualEachLineReadAlone) {
    TempDir dir_a;
    TempDir dir_b;
    const Line a = write_line(dir_a, false, line_a());
    const Line b = write_line(dir_b, false, line_b());
    const int nscan = 3;

    // Each line read alone, in a fresh state.
    std::vector<ScanValues> alone[2];
    const std::string headers[2] = {a.header, b.header};
    for (int k = 0; k < 2; k++) {
        OpenLine line;
        open_line(line, headers[k]);
        // The scans are read in rising order, because each read leaves angles and an hour in the
        // state for the next.
        for (int s = 0; s < nscan; s++) alone[k].push_back(read_scan(line.state, line.data, s));
        ravel::core::close_aviris(line.state, line.data);
    }
    // The fixture does depend on the carried values: B's first scan keeps
    // its gaps and the default hour alone, but not after A in one state.
    EXPECT_EQ(alone[1][0].senz[0], -9999.0f);
    EXPECT_EQ(alone[1][0].hour, 18);
    {
        OpenLine shared;
        open_line(shared, a.header);
        for (int s = 0; s < nscan; s++) read_scan(shared.state, shared.data, s);
        AvirisPrivateData *second = nullptr;
        ASSERT_TRUE(
            ravel::core::open_aviris(shared.state, b.header.c_str(), "", "", "", &second).ok);
        // Guards the main test against passing for nothing: if B's first scan came out the same
        // after A in a shared state, the interleavings below could not reveal a mix-up.
        EXPECT_FALSE(read_scan(shared.state, second, 0) == alone[1][0]);
        ravel::core::close_aviris(shared.state, second);
        ravel::core::close_aviris(shared.state, shared.data);
    }

    // Every interleaving of the two lines' scan sequences (which line reads
    // next, as a bit pattern of the six reads with three of each).
    int orders = 0;
    for (unsigned pattern = 0; pattern < 64; pattern++) {
        // Only patterns with three set bits give each line its three reads; any other would push
        // next[k] past the scans stored in alone[k].
        if (__builtin_popcount(pattern) != nscan) continue;
        orders++;
        SCOPED_TRACE("order " + std::to_string(pattern));
        OpenLine lines[2];
        open_line(lines[0], a.header);
        open_line(lines[1], b.header);
        int next[2] = {0, 0};
        for (int step = 0; step < 2 * nscan; step++) {
            // Bit number step picks the line, 0 for A and 1 for B, and next[k] keeps that line's
            // scans in order. Pattern 7 reads B's three scans and then A's; pattern 42 alternates,
            // starting with A.
            const int k = (pattern >> step) & 1U;
            const int s = next[k]++;
            EXPECT_TRUE(read_scan(lines[k].state, lines[k].data, s) == alone[k][s])
                << "line " << k << " scan " << s;
        }
        for (OpenLine &line : lines) ravel::core::close_aviris(line.state, line.data);
    }
    // Choosing which 3 of the 6 reads belong to B gives 20 orders, which confirms that the filter
    // skipped none.
    EXPECT_EQ(orders, 20);
}

// companion_carry, worked out on the rows as the open left them, hands on
// what a read in order leaves in the state, and with it a read of any scan
// alone gives that scan's value of a read in order.
TEST(CoreCompanionCarry, EqualsWhatAReadInOrderHandsOn) {
    for (const fx::FlightLine &fixture : {line_a(), line_b()}) {
        TempDir dir;
        const Line line = write_line(dir, false, fixture);
        const int nscan = 3;
        OpenLine worked;
        open_line(worked, line.header);
        // before[s] is the carried state with which scan s starts. The first entry is taken right
        // after the open, and the loop adds one per scan, so there are nscan + 1 entries.
        std::vector<ravel::AvirisCarried> before = {ravel::AvirisCarried::of(worked.state.aviris)};
        for (int s = 0; s < nscan; s++) {
            // Every carry is worked out before the first read_scan on worked, so the rows are
            // still as the open left them.
            before.push_back(ravel::core::companion_carry(before.back(), worked.data, s));
        }
        OpenLine in_order;
        open_line(in_order, line.header);
        std::vector<ScanValues> values;
        for (int s = 0; s < nscan; s++) {
            values.push_back(read_scan(in_order.state, in_order.data, s));
            const ravel::AvirisCarried after = ravel::AvirisCarried::of(in_order.state.aviris);
            // What scan s leaves behind is what scan s + 1 starts with, hence the index one
            // higher.
            EXPECT_TRUE(after == before[static_cast<std::size_t>(s) + 1]) << "after scan " << s;
        }
        // Last scan first, each from its own carried state.
        for (int s = nscan - 1; s >= 0; s--) {
            // The carried state has to be put back before each read: going backwards, the state
            // still holds what a later scan left, which is not what scan s would find in order.
            before[static_cast<std::size_t>(s)].put(&worked.state.aviris);
            EXPECT_TRUE(read_scan(worked.state, worked.data, s) ==
                        values[static_cast<std::size_t>(s)])
                << "scan " << s;
        }
        ravel::core::close_aviris(in_order.state, in_order.data);
        ravel::core::close_aviris(worked.state, worked.data);
    }
}

}  // namespace
