// The AVIRIS-NG reader through the core: a damaged flight line gives back
// the status and line the C interface ends the process with, and writes
// nothing itself; a failed open leaves no descriptor and no byte behind;
// flight lines with their own state read right side by side.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ng_fixture.h"
#include "ravel_core.h"
#include "test_sinks.h"
#include "testkit.h"

namespace {

using namespace ng_fixture;  // NOLINT(google-build-using-namespace)
using ravel_test::TempDir;

// What the C interface did with one call in a child process: its exit
// status and what it wrote on each stream.
struct CRun {
    // Stays -1 when the child could not be started or died of a signal. A real exit status lies in
    // 0 to 255, so -1 cannot be mistaken for one.
    int exit_code = -1;
    std::string out, err;
};

// Forks, points the child's two output streams at files in dir and runs the call there, so a call
// that ends the process ends just the child. A call that returns gives exit code 0. The parent
// reads the files after the child has ended, when their text is complete.
CRun run_in_child(const TempDir &dir, const std::function<void()> &call) {
    const std::string out = dir.file("c.stdout");
    const std::string err = dir.file("c.stderr");
    // Text still in the stdio buffers would be copied into the child by fork and flushed into its
    // files, so it would turn up in run.out as if the call had written it.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 99 marks a child whose streams could not be redirected; it leaves before the call runs.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(99);
        call();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit runs no exit handlers and flushes no stdio buffers, so the test program's own
        // cleanup does not run a second time in the child. That is why the two flushes above are
        // needed.
        _exit(0);
    }
    CRun run;
    int status = 0;
    // The order matters: waitpid runs only after a fork that worked, and status is looked at only
    // once waitpid has filled it. A child killed by a signal also lands here, with the failure
    // recorded and exit_code left at -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "the child did not end by itself";
        return run;
    }
    run.exit_code = WEXITSTATUS(status);
    run.out = ravel_test::read_text(out);
    run.err = ravel_test::read_text(err);
    return run;
}

// Open descriptors of this process.
int descriptor_count() {
    // The count takes in the entries "." and ".." and the descriptor opendir itself holds. These
    // are the same on every call, so the difference between two counts is what carries meaning,
    // not the number itself. -1 means the folder could not be read.
    DIR *folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    int count = 0;
    while (readdir(folder) != nullptr) count++;
    closedir(folder);
    return count;
}

// Negative, so it cannot collide with a scan number in the scan field of a case.
const int kOpen = -2;
// The helpers below build file names from this stem, so it has to match the names write_line gives
// the files of default_line(). If the two drift apart, the unlink in remove_file fails.
const char *const kStem = "ang20190923t181500_rdn_v2p9";

// A damaged flight line: how the fixture is spoiled before it is written,
// what is done to its files after, the scan whose read fails (kOpen: the
// open fails) and a part of the message that says what is wrong.
struct DamagedCase {
    // Becomes part of the test's name, so it has to be unique and made of characters googletest
    // accepts there: letters, digits and underscores.
    const char *label;
    // Called without a check, so it must hold a function; unspoiled serves for the cases that
    // change nothing before the write.
    std::function<void(NgLine *)> spoil;
    // May be nullptr: write_damaged tests it before the call.
    std::function<void(const TempDir &)> after;
    int scan;
    // Has to be found in the core's message. It is a fragment, because the full text also holds
    // paths that differ from run to run.
    const char *says;
};

// Googletest finds this by argument-dependent lookup and prints the label for a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const DamagedCase &c, std::ostream *os) { *os << c.label; }

std::string file_of(const TempDir &dir, const char *suffix) {
    return dir.file(std::string(kStem) + suffix);
}

// An ASSERT leaves just the function it stands in. After a failed unlink the lambdas below still
// go on to make their replacement, but the test is already marked as failed.
void remove_file(const TempDir &dir, const char *suffix) {
    ASSERT_EQ(unlink(file_of(dir, suffix).c_str()), 0) << suffix;
}

// The lambda keeps the pointer, not a copy of the text, so suffix must outlive it. The string
// literals in kDamaged do.
std::function<void(const TempDir &)> missing(const char *suffix) {
    return [suffix](const TempDir &dir) { remove_file(dir, suffix); };
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here. A reader
// that opened it before looking at the file type would hang instead of failing.
std::function<void(const TempDir &)> fifo(const char *suffix) {
    return [suffix](const TempDir &dir) {
        remove_file(dir, suffix);
        ASSERT_EQ(mkfifo(file_of(dir, suffix).c_str(), 0600), 0);
    };
}

// /dev/zero opens without trouble and has no end, so a reader looking for the end of the file
// would not stop. The symbolic link also means that the type of its target is what has to be
// checked.
std::function<void(const TempDir &)> dev_zero(const char *suffix) {
    return [suffix](const TempDir &dir) {
        remove_file(dir, suffix);
        ASSERT_EQ(symlink("/dev/zero", file_of(dir, suffix).c_str()), 0);
    };
}

// On Linux a folder can be opened read-only and fails at the first read, so a successful open
// alone does not show that there is an image.
std::function<void(const TempDir &)> folder(const char *suffix) {
    return [suffix](const TempDir &dir) {
        remove_file(dir, suffix);
        ASSERT_EQ(mkdir(file_of(dir, suffix).c_str(), 0700), 0);
    };
}

// Calling an empty std::function throws, so the cases without a change to the fixture use this
// instead of nullptr.
void unspoiled(NgLine *) {}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sizes follow from the default line of 5 samples, 4 lines and 3 bands. An observation pixel takes
// 11 values of 8 bytes, so -88 cuts off one pixel and 8 adds one value, while the header still
// describes the full size. Scan 4 is the first one past the valid 0 to 3. The two planted values
// sit in the scan the case reads (2 and 3), so their open succeeds and the read has to find them.
const DamagedCase kDamaged[] = {
    {"MissingLocationHeader", unspoiled, missing("_loc.hdr"), kOpen, "unable to open"},
    {"MissingObservationHeader", unspoiled, missing("_obs.hdr"), kOpen, "unable to open"},
    {"MissingRadianceImage", unspoiled, missing("_img"), kOpen, "unable to open"},
    {"MissingObservationImage", unspoiled, missing("_obs"), kOpen, "unable to open"},
    {"LocationOfOtherSamples", [](NgLine *l) { edit(l, File::kLoc, "samples", "samples = 6"); },
     nullptr, kOpen, "but the radiance header"},
    {"ObservationOfOtherLines", [](NgLine *l) { edit(l, File::kObs, "lines", "lines = 3"); },
     nullptr, kOpen, "but the radiance header"},
    {"LocationOfFourBands", [](NgLine *l) { edit(l, File::kLoc, "bands", "bands = 4"); }, nullptr,
     kOpen, "holds 3 bands"},
    {"WavelengthsForOtherBands",
     [](NgLine *l) { edit(l, File::kRdn, "wavelength", "wavelength = {376.86,381.87}"); }, nullptr,
     kOpen, "holds 2 values for 3 bands"},
    {"NotEnvi", [](NgLine *l) { l->header[1][0] = "ENVI HEADER"; }, nullptr, kOpen,
     "not an ENVI header"},
    {"NotAFlightLineName", [](NgLine *l) { rename_line(l, "ang2019092t181500x", "v2p9"); }, nullptr,
     kOpen, "is not the name of an AVIRIS-NG radiance header"},
    {"NoValidDate", [](NgLine *l) { rename_line(l, "ang20190229t181500", "v2p9"); }, nullptr, kOpen,
     "holds no valid date"},
    {"FifoAsRadianceImage", unspoiled, fifo("_img"), kOpen, "is not a regular file"},
    {"FifoAsObservationImage", unspoiled, fifo("_obs"), kOpen, "is not a regular file"},
    {"DevZeroAsLocationImage", unspoiled, dev_zero("_loc"), kOpen, "is not a regular file"},
    {"DevZeroAsObservationImage", unspoiled, dev_zero("_obs"), kOpen, "is not a regular file"},
    {"FolderAsObservationImage", unspoiled, folder("_obs"), kOpen, "is not a regular file"},
    {"FifoAsLocationHeader", unspoiled, fifo("_loc.hdr"), kOpen, "not a regular file"},
    {"DevZeroAsObservationHeader", unspoiled, dev_zero("_obs.hdr"), kOpen, "not a regular file"},
    {"TruncatedRadianceImage", [](NgLine *l) { l->extra_bytes[0] = -1; }, nullptr, kOpen,
     "but its header describes"},
    {"TruncatedObservationImage", [](NgLine *l) { l->extra_bytes[2] = -88; }, nullptr, kOpen,
     "but its header describes"},
    {"LongObservationImage", [](NgLine *l) { l->extra_bytes[2] = 8; }, nullptr, kOpen,
     "but its header describes"},
    {"ScanBeyondTheLine", unspoiled, nullptr, 4, "is outside the scan lines"},
    {"LongitudeNotANumber", [](NgLine *l) { plant(l, File::kLoc, 2, 1, 0, kNaN); }, nullptr, 2,
     "longitude is not a finite number"},
    {"UtcTimeNegative", [](NgLine *l) { plant(l, File::kObs, 3, 2, 9, -0.5); }, nullptr, 3,
     "lies outside 0 to 24"},
};

// Writes the damaged line; returns its radiance header.
std::string write_damaged(const TempDir &dir, const DamagedCase &c) {
    // The order is fixed: spoil changes the line in memory, write_line puts it on disk, and after
    // works on files that must already exist.
    NgLine line = default_line();
    c.spoil(&line);
    const std::string header = write_line(dir, line);
    if (c.after) c.after(dir);
    return header;
}

class CoreAvirisNgDamaged : public testing::TestWithParam<DamagedCase> {};

// The same files go through both interfaces. What the child ended with supplies the expected
// status, error line and progress text, so the table has to hold no more than a fragment of the
// message.
TEST_P(CoreAvirisNgDamaged, GivesBackWhatTheCInterfaceEndsWith) {
    const DamagedCase &c = GetParam();
    TempDir dir;
    const std::string header = write_damaged(dir, c);

    // The C interface in a child: it ends the process.
    const CRun run = run_in_child(dir, [&] {
        AvirisNgPrivateData *data = nullptr;
        open_aviris_ng(header.c_str(), &data);
        // In a kOpen case the open should already have ended the child. If it returns, the child
        // exits with 0 and the assertion below reports it.
        if (c.scan != kOpen) read_aviris_ng(data, c.scan);
    });
    ASSERT_NE(run.exit_code, 0) << run.out << run.err;

    // The core in this process, with a state of its own.
    ravel_test::KeepingSink sink;
    // The sink is declared before the state, so it is destroyed after the state that writes to it.
    ravel::ReaderState state(sink);
    AvirisNgPrivateData *data = nullptr;
    // Both streams are caught from before the open until after the close. No assertion stands in
    // between: its message would land in the captured text, and an early return would leave the
    // capture running.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ravel::Outcome outcome = ravel::core::open_aviris_ng(state, header.c_str(), &data);
    // Kept apart because a read replaces outcome. From the ASSERT_FALSE on, outcome belongs to the
    // open in a kOpen case and to the read in the others.
    const bool opened = outcome.ok;
    const AvirisNgPrivateData *after_open = data;
    bool read_failed = false;
    if (opened && data != nullptr) {
        outcome = ravel::core::read_aviris_ng(state, data, c.scan);
        read_failed = !outcome.ok;
        // A failed read does not release the record, so it is closed here whether the read worked
        // or not.
        ravel::core::close_aviris_ng(state, data);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    if (c.scan == kOpen) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(after_open, nullptr);
    } else {
        EXPECT_TRUE(opened) << outcome.line;
        EXPECT_NE(after_open, nullptr);
        EXPECT_TRUE(read_failed);
    }

    ASSERT_FALSE(outcome.ok);
    // A parent sees just the low 8 bits of an exit status. A status of -1, for example, reaches it
    // as 255, and -1 & 0xff gives the same 255.
    EXPECT_EQ(outcome.status & 0xff, run.exit_code);
    // An exact match, so the C interface may write nothing on its error stream besides this one
    // line.
    EXPECT_EQ(outcome.line, run.err);
    EXPECT_EQ(outcome.stream, ravel::Stream::kStandardError);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    // The message must end one character before the line does, which leaves room for the closing
    // newline alone. In a line of 50 characters, a message of 30 has to start at 50 - 30 - 1 = 19.
    EXPECT_EQ(outcome.line.find(outcome.message), outcome.line.size() - outcome.message.size() - 1)
        << outcome.line;
    EXPECT_NE(outcome.file.find("read_aviris_ng.cpp"), std::string::npos) << outcome.file;
    // The lines of the open before the failure are the C interface's.
    EXPECT_EQ(sink.progress_lines, run.out);
    EXPECT_EQ(sink.warnings, "");
}

INSTANTIATE_TEST_SUITE_P(Lines, CoreAvirisNgDamaged, testing::ValuesIn(kDamaged),
                         [](const testing::TestParamInfo<DamagedCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// An image cut after the open: the read fails, the record stays open.
TEST(CoreAvirisNg, AReadOfACutImageFailsAndTheRecordCloses) {
    TempDir dir;
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    AvirisNgPrivateData *data = nullptr;
    ASSERT_TRUE(
        ravel::core::open_aviris_ng(state, write_line(dir, default_line()).c_str(), &data).ok);
    const std::string obs = file_of(dir, "_obs");
    // Cut after the open, since the open compares the file size with the header. The image keeps
    // scans 0 to 2, 3 x 440 = 1320 bytes, and 100 bytes of scan 3, which needs 5 x 11 x 8 = 440.
    ASSERT_EQ(truncate(obs.c_str(), 3 * 5 * 11 * 8 + 100), 0);
    // Scan 2 lies wholly before the cut, so it still has to read; the failure belongs to the scan
    // that is incomplete, not to the shortened file as such.
    EXPECT_TRUE(ravel::core::read_aviris_ng(state, data, 2).ok);
    const ravel::Outcome outcome = ravel::core::read_aviris_ng(state, data, 3);
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, obs + " ends inside scan 3: 100 of 440 bytes read");
    ravel::core::close_aviris_ng(state, data);
}

// The open's lines go to the caller's sink, as the C interface writes them.
TEST(CoreAvirisNg, AnOpenWritesItsLinesToTheSinkOfItsState) {
    TempDir dir;
    const std::string header = write_line(dir, default_line());
    const CRun run = run_in_child(dir, [&] {
        AvirisNgPrivateData *data = nullptr;
        open_aviris_ng(header.c_str(), &data);
        close_aviris_ng(data);
    });
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Makes sure there is text to compare: without it, two empty outputs would pass the comparison
    // at the end.
    EXPECT_NE(run.out.find("Date of AVIRIS-NG flight: "), std::string::npos) << run.out;

    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    AvirisNgPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    const ravel::Outcome outcome = ravel::core::open_aviris_ng(state, header.c_str(), &data);
    ravel::core::close_aviris_ng(state, data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(outcome.ok) << outcome.line;
    EXPECT_EQ(sink.progress_lines, run.out);
}

// Failing opens of every kind, many times over: no descriptor is left open
// (and, in the sanitizer build, no byte).
TEST(CoreAvirisNg, AThousandFailingOpensLeaveNoDescriptorBehind) {
    // The vector keeps every folder object alive for as long as its header path is in use. Held by
    // pointer, the objects stay where they are when the vector grows.
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::string> headers;
    for (const DamagedCase &c : kDamaged) {
        if (c.scan != kOpen) continue;
        dirs.push_back(std::make_unique<TempDir>());
        headers.push_back(write_damaged(*dirs.back(), c));
    }
    // Also guards the remainder below against a division by zero.
    ASSERT_FALSE(headers.empty());
    ravel_test::KeepingSink sink;
    // One state serves all the opens, so a failure must not spoil it for the next.
    ravel::ReaderState state(sink);
    // Counted after the folders and the state are made, so a later difference can come from the
    // opens alone.
    const int before = descriptor_count();
    // Turns away the -1 of an unreadable folder; two such results would be equal and pass the last
    // check.
    ASSERT_GT(before, 0);
    for (int i = 0; i < 1000; i++) {
        AvirisNgPrivateData *data = nullptr;
        // Goes round the 21 open failures in turn: 1000 = 47 x 21 + 13, so each kind comes up 47
        // or 48 times.
        const ravel::Outcome outcome = ravel::core::open_aviris_ng(
            state, headers[static_cast<std::size_t>(i) % headers.size()].c_str(), &data);
        ASSERT_FALSE(outcome.ok) << i;
        ASSERT_EQ(data, nullptr) << i;
    }
    EXPECT_EQ(descriptor_count(), before);
}

// Everything a scan read hands over.
struct Scan {
    // Holds copies, not pointers into the record, so a scan can still be compared after later
    // reads or after the close.
    std::vector<double> lon, lat;
    std::vector<float> sena, senz, sola, solz, lt;
    float alt = 0.0f;
    double scan_time = 0.0;
    int year = 0, doy = 0, msec = 0;

    // Exact comparison of floating-point values is meant: the same bytes through the same
    // arithmetic must give the same result. A NaN in a scan would make it unequal even to itself.
    bool operator==(const Scan &o) const {
        return lon == o.lon && lat == o.lat && sena == o.sena && senz == o.senz && sola == o.sola &&
               solz == o.solz && lt == o.lt && alt == o.alt && scan_time == o.scan_time &&
               year == o.year && doy == o.doy && msec == o.msec;
    }
};

// The record must have had a successful read before this. Geometry arrays are npix long and Lt is
// npix x numBands: 5 x 3 = 15 values for the first line below, 7 x 5 = 35 for the second.
Scan scan_of(const AvirisNgPrivateData *d) {
    const auto n = static_cast<std::size_t>(d->npix);
    Scan s;
    s.lon.assign(d->lon, d->lon + n);
    s.lat.assign(d->lat, d->lat + n);
    s.sena.assign(d->sena, d->sena + n);
    s.senz.assign(d->senz, d->senz + n);
    s.sola.assign(d->sola, d->sola + n);
    s.solz.assign(d->solz, d->solz + n);
    s.lt.assign(d->Lt, d->Lt + n * static_cast<std::size_t>(d->numBands));
    s.alt = d->alt;
    s.scan_time = d->scan_time;
    s.year = d->year;
    s.doy = d->doy;
    s.msec = d->msec;
    return s;
}

// Two different lines: sizes, interleaves, byte orders, dates.
NgLine first_line() {
    NgLine line = default_line(5, 4, 3);
    return line;
}

NgLine second_line() {
    NgLine line;
    line.name = "ang20201231t235000";
    line.npix = 7;
    line.nscan = 6;
    line.nbands = 5;
    line.interleave[0] = "bip";
    line.interleave[2] = "bsq";
    line.big_endian[0] = true;
    line.big_endian[1] = true;
    // Hours of the day that pass midnight: scans 0 to 2 give 23.90, 23.91 and 23.92, scans 3 to 5
    // give 0.053, 0.054 and 0.055. With the name dated 31 December 2020, scan 3 is the first of
    // 2021.
    line.utc = [](int s) { return s < 3 ? 23.9 + s * 0.01 : 0.05 + s * 0.001; };
    // Comes last, once the sizes, interleaves and byte orders that the headers describe are set.
    make_headers(&line);
    return line;
}

std::vector<Scan> read_alone(const std::string &header) {
    ravel_test::KeepingSink sink;
    ravel::ReaderState state(sink);
    AvirisNgPrivateData *data = nullptr;
    std::vector<Scan> scans;
    const ravel::Outcome opened = ravel::core::open_aviris_ng(state, header.c_str(), &data);
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    // The early return gives an empty list, which the size checks of the caller then catch.
    EXPECT_TRUE(opened.ok) << opened.line;
    if (!opened.ok) return scans;
    for (int32_t s = 0; s < data->nscan; s++) {
        EXPECT_TRUE(ravel::core::read_aviris_ng(state, data, s).ok) << s;
        scans.push_back(scan_of(data));
    }
    ravel::core::close_aviris_ng(state, data);
    return scans;
}

TEST(CoreAvirisNg, TwoLinesOpenAtOnceReadAsEachReadAlone) {
    TempDir dir_a;
    TempDir dir_b;
    const NgLine line_a = first_line();
    const NgLine line_b = second_line();
    const std::string header_a = write_line(dir_a, line_a);
    const std::string header_b = write_line(dir_b, line_b);
    const std::vector<Scan> alone_a = read_alone(header_a);
    const std::vector<Scan> alone_b = read_alone(header_b);
    // These sizes also make the indexing by scan number below valid, up to 3 for a and 5 for b.
    ASSERT_EQ(alone_a.size(), 4u);
    ASSERT_EQ(alone_b.size(), 6u);

    ravel_test::KeepingSink sink_a;
    ravel_test::KeepingSink sink_b;
    ravel::ReaderState state_a(sink_a);
    ravel::ReaderState state_b(sink_b);
    AvirisNgPrivateData *a = nullptr;
    AvirisNgPrivateData *b = nullptr;
    ASSERT_TRUE(ravel::core::open_aviris_ng(state_a, header_a.c_str(), &a).ok);
    ASSERT_TRUE(ravel::core::open_aviris_ng(state_b, header_b.c_str(), &b).ok);
    // Interleaved, each in an order of its own: a backwards, b forwards
    // then again from its middle.
    const int order_a[] = {3, 2, 1, 0, 2};
    const int order_b[] = {0, 1, 2, 3, 4, 5, 3};
    for (std::size_t k = 0; k < 7; k++) {
        // a has 5 reads and b has 7, so the last two turns belong to b alone.
        if (k < 5) {
            const int s = order_a[k];
            ASSERT_TRUE(ravel::core::read_aviris_ng(state_a, a, s).ok);
            // Two checks that find different faults: the comparison with the lone read shows state
            // leaking between the lines, while expect_scan holds the values against the fixture
            // and so shows an error common to both reads.
            EXPECT_TRUE(scan_of(a) == alone_a[static_cast<std::size_t>(s)]) << "a scan " << s;
            expect_scan(a, line_a, s);
        }
        const int s = order_b[k];
        ASSERT_TRUE(ravel::core::read_aviris_ng(state_b, b, s).ok);
        EXPECT_TRUE(scan_of(b) == alone_b[static_cast<std::size_t>(s)]) << "b scan " << s;
        expect_scan(b, line_b, s);
    }
    // The second line crossed midnight into the new year.
    EXPECT_EQ(b->year, 2021);
    // The last read of b went back from scan 5 to scan 3, already past midnight, while a must keep
    // its own year.
    EXPECT_EQ(a->year, 2019);
    ravel::core::close_aviris_ng(state_a, a);
    ravel::core::close_aviris_ng(state_b, b);
    // Each sink must hold the line naming its own folder, so the open of one line did not report
    // to the other's caller.
    EXPECT_NE(sink_a.progress_lines.find("images " + dir_a.path()), std::string::npos)
        << sink_a.progress_lines;
    EXPECT_NE(sink_b.progress_lines.find("images " + dir_b.path()), std::string::npos)
        << sink_b.progress_lines;
}

}  // namespace
