// Tests of the PRISM reader through the reader core: a failed open comes
// back as a value (the C interface's status and line, nothing written and
// nothing left behind), and flight lines with their own states are
// independent of each other.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libravel.h"
#include "prism_fixture.h"
#include "ravel_core.h"
#include "reader_state.h"
#include "test_sinks.h"
#include "testkit.h"

namespace {

using ravel_test::regex_escape;
using ravel_test::TempDir;

// The files of one written flight line.
struct Flight {
    // Both members are paths. The damage steps remove, replace or rewrite the files behind them
    // after write_flight has returned.
    std::string header;
    std::string image;
};

// The fixture's flight line, its header text edited by replacing the text
// old (when given) with new_text.
Flight write_flight(const TempDir &dir, const std::string &old_text = "",
                    const std::string &new_text = "") {
    Flight flight;
    const std::string base = dir.file(prism_fixture::kName);
    flight.header = base + "_rdn_ort.hdr";
    flight.image = base + "_rdn_ort";
    std::string text = prism_fixture::header_text();
    if (!old_text.empty()) {
        // Only the first occurrence is replaced. The function returns a value, so ASSERT_NE cannot
        // be used here; the miss is recorded with EXPECT_NE, and the second test keeps replace()
        // from throwing on npos.
        const std::size_t at = text.find(old_text);
        EXPECT_NE(at, std::string::npos) << old_text;
        if (at != std::string::npos) text.replace(at, old_text.size(), new_text);
    }
    ravel_test::write_text(flight.header, text);
    prism_fixture::write_image(flight.image);
    return flight;
}

// Makes a damage step for a header that is already on disk: it reads the text back, swaps the
// first old_text for new_text and writes the file again. An empty new_text deletes the passage, as
// NoEndTime does with a whole line and its newline.
std::function<void(const Flight &)> header_edit(const std::string &old_text,
                                                const std::string &new_text) {
    // The strings are captured by value because the returned function outlives the arguments,
    // which are temporaries in damage_cases().
    return [old_text, new_text](const Flight &flight) {
        std::string text = ravel_test::read_text(flight.header);
        const std::size_t at = text.find(old_text);
        // A failed ASSERT leaves only this lambda. The test goes on with an undamaged header and
        // then stops where it asserts that the open failed.
        ASSERT_NE(at, std::string::npos) << old_text;
        text.replace(at, old_text.size(), new_text);
        ravel_test::write_text(flight.header, text);
    };
}

// Makes a damage step that puts something other than a regular file under the header's or the
// image's name. A plain blocking open of a pipe without a writer waits, and /dev/zero has no end,
// so a reader that took either for a regular file could hang instead of failing.
std::function<void(const Flight &)> replaced_by(bool header, bool fifo) {
    return [header, fifo](const Flight &flight) {
        const std::string &target = header ? flight.header : flight.image;
        // The regular file has to go first: mkfifo and symlink both fail when the name already
        // exists.
        ASSERT_EQ(std::remove(target.c_str()), 0);
        if (fifo) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink("/dev/zero", target.c_str()), 0);
        }
    };
}

struct DamageCase {
    // Also the last part of the test's name, so it must be unique among the cases and made of
    // letters, digits or underscores.
    const char *label;
    std::function<void(const Flight &)> damage;
    int status;  // as the C interface ends the process: -1 shows as 255
    // Where the C interface prints its line before the process ends. The test needs it because a
    // death test matches standard error only.
    ravel::Stream stream;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.label; }

// Runs up to the closing brace of the map info list, so whatever replaces it has to close the list
// again.
const std::string kMapInfoEnd = "WGS-84, units=Meters, rotation=0.0}";

std::vector<DamageCase> damage_cases() {
    using ravel::Stream;
    // Each case spoils one thing in a flight that is otherwise whole, so the status and stream
    // belong to that fault alone. ImageShort, for example, leaves five floats where four scans of
    // three bands need at least 12, even at one pixel across.
    return {
        {"MissingHeader", [](const Flight &f) { std::remove(f.header.c_str()); }, -1,
         Stream::kStandardError},
        {"MissingImage", [](const Flight &f) { std::remove(f.image.c_str()); }, -1,
         Stream::kStandardError},
        {"HeaderPipe", replaced_by(true, true), 1, Stream::kStandardError},
        {"HeaderDevice", replaced_by(true, false), 1, Stream::kStandardError},
        {"ImagePipe", replaced_by(false, true), 1, Stream::kStandardError},
        {"ImageDevice", replaced_by(false, false), 1, Stream::kStandardError},
        {"ImageShort",
         [](const Flight &f) { ravel_test::write_values(f.image, std::vector<float>(5, 1.0f)); }, 1,
         Stream::kStandardError},
        {"NoEndTime", header_edit("EndTime = 1715\n", ""), 1, Stream::kStandardError},
        {"TooManyBands", header_edit("bands = 3", "bands = 286"), 1, Stream::kStandardError},
        {"InterleaveBsq", header_edit("interleave = bil", "interleave = bsq"), 1,
         Stream::kStandardError},
        {"AltInSpace", header_edit("Alt = 10.0", "Alt = 1e30"), 1, Stream::kStandardError},
        {"SouthHemisphere", header_edit("North", "South"), 1, Stream::kStandardError},
        {"TwoPixelSizes", header_edit("30.0, 30.0", "30.0, 15.0"), 1, Stream::kStandardError},
        {"MapInfoWithoutRotation", header_edit(kMapInfoEnd, "WGS-84, units=Meters}"), -1,
         Stream::kStandardOutput},
        {"ZoneZero", header_edit(" 11, North", " 0, North"), 1, Stream::kStandardOutput},
        {"EastingBeyondTheGrid", header_edit("500000.000", "1e20"), 1, Stream::kStandardError},
    };
}

// Runs in the child process of the death test. A line meant for standard output is sent to
// standard error, where EXPECT_EXIT can match it. Nothing is closed afterwards because open_prism
// is expected to end the process; if it returned, the death test would fail.
void open_with_the_c_interface(const std::string &header, bool stdout_line) {
    if (stdout_line) ravel_test::stdout_to_stderr();
    PrismPrivateData *data = nullptr;
    open_prism(header.c_str(), &data);
}

// Holds nothing of its own: directory, sink and state are made inside the test body, so no case
// sees what another left.
class PrismCoreDamageTest : public testing::TestWithParam<DamageCase> {};

// The core hands back the status and line with which the C interface ends
// the process, writes nothing and leaves the out-parameter NULL.
TEST_P(PrismCoreDamageTest, HandsBackTheFailureOfTheCInterface) {
    const DamageCase &c = GetParam();
    TempDir dir;
    const Flight flight = write_flight(dir);
    c.damage(flight);

    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    // Starts as a non-null address that is never followed. Had it started as nullptr, the later
    // check could not tell an open that clears the pointer from one that leaves it alone.
    PrismPrivateData *data = reinterpret_cast<PrismPrivateData *>(&sink);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ravel::Outcome outcome = ravel::core::open_prism(state, flight.header.c_str(), &data);
    // Both captures are collected before the first assertion that can leave the test, since
    // GoogleTest allows only one running capture per stream.
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, "");
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.stream, c.stream);
    EXPECT_NE(outcome.line.find(outcome.message), std::string::npos) << outcome.line;
    // The state was new, so null pointers here mean that the failed open left no working arrays
    // behind and named no owner.
    EXPECT_EQ(state.prism.lon, nullptr);
    EXPECT_EQ(state.prism.owner, nullptr);

    const bool on_stdout = outcome.stream == ravel::Stream::kStandardOutput;
    // The same damaged files are opened a second time, now in a child process. An exit status
    // keeps only its low eight bits, so -1 & 0xff gives the 255 that the parent sees. The line is
    // escaped because it is matched as a regular expression.
    EXPECT_EXIT(open_with_the_c_interface(flight.header, on_stdout),
                testing::ExitedWithCode(c.status & 0xff), regex_escape(outcome.line));
}

INSTANTIATE_TEST_SUITE_P(Lines, PrismCoreDamageTest, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase> &param_info) {
                             // The label ends the full test name, as in
                             // Lines/PrismCoreDamageTest.HandsBackTheFailureOfTheCInterface/ZoneZero.
                             return std::string(param_info.param.label);
                         });

// Counts the entries of /proc/self/fd. The count includes "." and ".." and the descriptor that
// opendir itself holds, so it is too high by the same three each time and only the comparison of
// two counts means anything.
std::size_t open_descriptors() {
    std::size_t count = 0;
    DIR *fds = opendir("/proc/self/fd");
    // Zero stands for a directory that could not be opened; a listing that works has at least the
    // entries named above.
    if (fds == nullptr) return 0;
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

// Failing opens of every kind leave no descriptor behind (and, in the
// sanitizer build, no allocation).
TEST(PrismCore, AThousandFailingOpensLeaveNoDescriptor) {
    TempDir dir;
    const std::vector<DamageCase> cases = damage_cases();
    // One directory per case, because write_flight gives its files the same names each time. The
    // vector must live to the end of the test, as the headers are paths into it.
    std::vector<TempDir> dirs(cases.size());
    std::vector<std::string> headers;
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Flight flight = write_flight(dirs[i]);
        cases[i].damage(flight);
        headers.push_back(flight.header);
    }
    ravel_test::KeepingSink sink;
    // One round first: PROJ keeps its database open from its first use on.
    for (const std::string &header : headers) {
        ravel::ReaderState state(sink);
        PrismPrivateData *data = nullptr;
        ravel::core::open_prism(state, header.c_str(), &data);
    }
    const std::size_t before = open_descriptors();
    // Without this check two failed listings would compare as 0 == 0 and the test would pass
    // without having counted.
    ASSERT_GT(before, 0u);
    for (int n = 0; n < 1000; n++) {
        // State and record pointer last for one round only, so both descriptor counts are taken
        // while no reader state is alive.
        ravel::ReaderState state(sink);
        PrismPrivateData *data = nullptr;
        // Goes round the 16 cases in turn: n = 16 is back at the first, and 1000 = 62 * 16 + 8
        // gives the first eight cases one open more than the rest.
        const std::string &header = headers[static_cast<std::size_t>(n) % headers.size()];
        const ravel::Outcome outcome = ravel::core::open_prism(state, header.c_str(), &data);
        ASSERT_FALSE(outcome.ok) << header;
        ASSERT_EQ(data, nullptr);
    }
    EXPECT_EQ(open_descriptors(), before);
}

// What one scan read leaves in the record.
struct ScanRead {
    double scan_time;
    // Copies of the record's arrays, so a snapshot stays valid after the next read and after the
    // close.
    std::vector<double> lon, lat;
    std::vector<float> senz, sena, solz, sola, lt;

    bool operator==(const ScanRead &o) const {
        // Exact comparison without a tolerance: the same file read twice must give the same
        // values. A NaN anywhere makes a snapshot unequal even to itself.
        return scan_time == o.scan_time && lon == o.lon && lat == o.lat && senz == o.senz &&
               sena == o.sena && solz == o.solz && sola == o.sola && lt == o.lt;
    }
};

ScanRead snapshot(const PrismPrivateData *data) {
    const auto npix = static_cast<std::size_t>(data->npix);
    // Lt holds one value for each pixel and band, the other arrays one for each pixel. For the
    // narrow line that is 3 * 2 = 6 against 3.
    const auto values = npix * static_cast<std::size_t>(data->numBands);
    return {data->scan_time,
            std::vector<double>(data->lon, data->lon + npix),
            std::vector<double>(data->lat, data->lat + npix),
            std::vector<float>(data->senz, data->senz + npix),
            std::vector<float>(data->sena, data->sena + npix),
            std::vector<float>(data->solz, data->solz + npix),
            std::vector<float>(data->sola, data->sola + npix),
            std::vector<float>(data->Lt, data->Lt + values)};
}

// A second flight line, narrower than the fixture's and on another grid.
Flight write_narrow_flight(const TempDir &dir) {
    Flight flight;
    const std::string base = dir.file("prm20210704t201000");
    flight.header = base + "_rdn_ort.hdr";
    flight.image = base + "_rdn_ort";
    // Interleave, UTC zone and rotation all differ from the fixture's, so a setting that crossed
    // over from the other line would change the result. The line count is the same, which lets one
    // list of scan numbers serve both lines.
    ravel_test::write_text(flight.header,
                           "ENVI\n"
                           "samples = 3\n"
                           "lines = 4\n"
                           "bands = 2\n"
                           "interleave = bip\n"
                           "map info = {UTM, 1, 1, 612000.0, 4100000.0, 5.0, 5.0, 12, North, "
                           "WGS-84, units=Meters, rotation=30.0}\n"
                           "wavelength = {0.45, 0.55}\n"
                           "fwhm = {0.010, 0.011}\n"
                           "Alt = 20.0\n"
                           "EndTime = 2020\n");
    std::vector<float> values;
    // The 24 values count up from 100 in bip order, band fastest. Scan 1, pixel 2, band 1 is k =
    // (1 * 3 + 2) * 2 + 1 = 11, so it holds 111.
    for (int k = 0; k < 4 * 3 * 2; k++) values.push_back(100.0f + static_cast<float>(k));
    ravel_test::write_values(flight.image, values);
    return flight;
}

// Gives the reference for the tests with two lines: one state, one record, the scans read in
// order, so that the index in the result is the scan number.
std::vector<ScanRead> read_alone(const Flight &flight) {
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    PrismPrivateData *data = nullptr;
    const ravel::Outcome opened = ravel::core::open_prism(state, flight.header.c_str(), &data);
    EXPECT_TRUE(opened.ok) << opened.line;
    std::vector<ScanRead> reads;
    // A failed open gives an empty vector, which the size check in
    // TwoLinesWithTheirOwnStatesReadInTurn catches before anything is indexed.
    if (!opened.ok) return reads;
    for (int32_t scan = 0; scan < data->nscan; scan++) {
        EXPECT_TRUE(ravel::core::read_prism(state, data, scan).ok);
        reads.push_back(snapshot(data));
    }
    ravel::core::close_prism(state, data);
    return reads;
}

// Two flight lines open at once, each with its own state, read in turn
// scan by scan, give what each gives read alone.
TEST(PrismCore, TwoLinesWithTheirOwnStatesReadInTurn) {
    TempDir dir_a;
    TempDir dir_b;
    const Flight wide = write_flight(dir_a);
    const Flight narrow = write_narrow_flight(dir_b);
    const std::vector<ScanRead> wide_alone = read_alone(wide);
    const std::vector<ScanRead> narrow_alone = read_alone(narrow);
    ASSERT_EQ(wide_alone.size(), 4u);
    ASSERT_EQ(narrow_alone.size(), 4u);
    // If both lines gave the same values, mixing them up would go unnoticed and the comparisons
    // below would prove nothing.
    ASSERT_FALSE(wide_alone[1] == narrow_alone[1]);

    // Both states write to this one sink; what is kept apart is the reader state, not the output.
    ravel_test::KeepingSink sink;
    ravel::ReaderState state_a(sink);
    ravel::ReaderState state_b(sink);
    PrismPrivateData *a = nullptr;
    PrismPrivateData *b = nullptr;
    ASSERT_TRUE(ravel::core::open_prism(state_a, wide.header.c_str(), &a).ok);
    // The narrower line opens last: with one state it would own the
    // working arrays, too short for the wide line.
    ASSERT_TRUE(ravel::core::open_prism(state_b, narrow.header.c_str(), &b).ok);
    // Jumps back, ahead and back again, so each read has to find its scan by number and cannot
    // lean on the scan read before it.
    const int32_t order[] = {3, 0, 2, 1};
    for (int32_t scan : order) {
        const ravel::Outcome read_a = ravel::core::read_prism(state_a, a, scan);
        ASSERT_TRUE(read_a.ok) << read_a.line;
        EXPECT_TRUE(snapshot(a) == wide_alone[static_cast<std::size_t>(scan)]) << scan;
        const ravel::Outcome read_b = ravel::core::read_prism(state_b, b, scan);
        ASSERT_TRUE(read_b.ok) << read_b.line;
        EXPECT_TRUE(snapshot(b) == narrow_alone[static_cast<std::size_t>(scan)]) << scan;
    }
    ravel::core::close_prism(state_a, a);
    ravel::core::close_prism(state_b, b);
}

// Two flight lines, each with its own state, read on two threads at the
// same time give what each gives read alone: nothing the reads use, PROJ's
// context included, is shared between states.
TEST(PrismCore, TwoLinesOnTwoThreadsAtOnceReadAsAlone) {
    TempDir dir_a;
    TempDir dir_b;
    // The references are read before the threads start and are not changed afterwards, so both
    // threads can use them without a lock.
    const Flight flights[2] = {write_flight(dir_a), write_narrow_flight(dir_b)};
    const std::vector<ScanRead> alone[2] = {read_alone(flights[0]), read_alone(flights[1])};
    constexpr int kRounds = 50;
    // Each thread writes only the element of its own index, so plain ints are enough; the main
    // thread reads them after both joins.
    int mismatches[2] = {0, 0};
    int failures[2] = {0, 0};
    const auto read_rounds = [&](int k) {
        ravel_test::KeepingSink sink;
        ravel::ReaderState state(sink);
        PrismPrivateData *data = nullptr;
        // Failures are counted and left for the main thread to judge. The return also keeps data
        // from being used after a failed open.
        if (!ravel::core::open_prism(state, flights[k].header.c_str(), &data).ok) {
            failures[k]++;
            return;
        }
        for (int round = 0; round < kRounds; round++) {
            for (int32_t scan = 0; scan < data->nscan; scan++) {
                if (!ravel::core::read_prism(state, data, scan).ok) failures[k]++;
                // The comparison runs after a failed read as well, so one bad scan can raise both
                // counts.
                if (!(snapshot(data) == alone[k][static_cast<std::size_t>(scan)])) {
                    mismatches[k]++;
                }
            }
        }
        ravel::core::close_prism(state, data);
    };
    std::thread first(read_rounds, 0);
    std::thread second(read_rounds, 1);
    // The lambda captures by reference, so both threads must have ended before the arrays go out
    // of scope. Destroying a thread that was not joined would end the process.
    first.join();
    second.join();
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(failures[k], 0) << "line " << k;
        EXPECT_EQ(mismatches[k], 0) << "line " << k;
    }
}

// The working arrays belong to the newest open of the state: closing an
// older record keeps them, closing their own record releases them, and a
// failed open leaves them to the record that made them.
TEST(PrismCore, CloseReleasesTheWorkingArraysOfItsOwnOpen) {
    TempDir dir_a;
    TempDir dir_b;
    TempDir dir_c;
    const Flight first = write_flight(dir_a);
    const Flight second = write_flight(dir_b);
    // The broken header is complete except for its hemisphere, the same edit as the
    // SouthHemisphere case.
    const Flight broken = write_flight(dir_c, "North", "South");
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    PrismPrivateData *older = nullptr;
    PrismPrivateData *newer = nullptr;
    ASSERT_TRUE(ravel::core::open_prism(state, first.header.c_str(), &older).ok);
    EXPECT_EQ(state.prism.owner, older);
    ASSERT_TRUE(ravel::core::open_prism(state, second.header.c_str(), &newer).ok);
    EXPECT_EQ(state.prism.owner, newer);
    ASSERT_NE(state.prism.lon, nullptr);

    PrismPrivateData *failed = nullptr;
    EXPECT_FALSE(ravel::core::open_prism(state, broken.header.c_str(), &failed).ok);
    EXPECT_EQ(state.prism.owner, newer);
    // An unchanged owner pointer does not show that the arrays are still usable; a read through
    // the newer record does.
    EXPECT_TRUE(ravel::core::read_prism(state, newer, 2).ok);

    // The order of the two closes matters: the older record must go while the newer one owns the
    // arrays, or the case of closing a record that is not the owner would not be reached.
    ravel::core::close_prism(state, older);
    EXPECT_EQ(state.prism.owner, newer);
    EXPECT_NE(state.prism.lon, nullptr);
    ravel::core::close_prism(state, newer);
    EXPECT_EQ(state.prism.owner, nullptr);
    EXPECT_EQ(state.prism.lon, nullptr);
    EXPECT_EQ(state.prism.lat, nullptr);
    // The recorded size has to be reset together with the pointers, so that it does not describe
    // arrays that are gone.
    EXPECT_EQ(state.prism.module_npix, 0u);
}

// Through the core, the lines the C interface writes go to the state's
// sink: progress, the parse trace as detail lines and the warnings.
TEST(PrismCore, WritesItsLinesToTheSinkOfItsState) {
    TempDir dir;
    // The added line makes the open warn but not fail, so one open yields progress, detail and
    // warning lines together.
    const Flight flight =
        write_flight(dir, "interleave = bil\n", "interleave = bil\ndata type = 5\n");
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    PrismPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ravel::Outcome opened = ravel::core::open_prism(state, flight.header.c_str(), &data);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened.ok) << opened.line;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, "");
    EXPECT_NE(sink.progress_lines.find("Opening prism image file " + flight.image + "\n"),
              std::string::npos);
    // The parse trace must be absent from the progress lines as well as present in the detail
    // lines checked next.
    EXPECT_EQ(sink.progress_lines.find("i=0 wave="), std::string::npos);
    EXPECT_NE(sink.detail_lines.find("i=0 wave=400.000006\n"), std::string::npos)
        << sink.detail_lines;
    EXPECT_NE(sink.detail_lines.find(">>0) map info = {UTM\n"), std::string::npos);
    // A full match covers all the text in warnings, so a second warning would fail it too. The
    // source line number is matched as any digits, which lets read_prism.cpp change without
    // touching this test.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        sink.warnings, "-W- libravel/read_prism\\.cpp line [0-9]+: PRISM header " +
                           regex_escape(flight.header) +
                           ": \"data type = 5\" is not 4 \\(32-bit floats\\); the image is read "
                           "as 32-bit floats\n"))
        << sink.warnings;
    ravel::core::close_prism(state, data);
}

}  // namespace
