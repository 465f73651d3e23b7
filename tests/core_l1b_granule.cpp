// Tests of the L1B granule reader's core form: failures come back as
// outcomes with the exact line, a failed open leaves the record NULL and
// releases every netCDF id and descriptor (a thousand failing opens leave
// /proc/self/fd as it was), progress lines go to the caller's sink, and a
// failed read leaves the record to be closed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ravel_core.h"
#include "testkit.h"

namespace {

using ravel_test::TempDir;

// Three different sizes, so a mix-up of lines, samples and bands shows as a wrong shape or a wrong
// value.
constexpr std::size_t kLines = 4;
constexpr std::size_t kSamples = 5;
constexpr std::size_t kBands = 3;

// The ASSERT leaves just this helper: after a failed netCDF call the caller goes on, with the test
// already marked as failed.
void check(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// The order of dims is the storage order, the last one varying fastest.
int def_var(int group, const char *name, nc_type type, std::vector<int> dims) {
    int id = -1;
    check(nc_def_var(group, name, type, static_cast<int>(dims.size()), dims.data(), &id));
    return id;
}

// A small EMIT radiance granule and its observation granule with obs_samples
// samples, every value of which is known.
struct EmitPair {
    std::string rdn;
    std::string obs;
};

// The defaults give a pair that opens and reads. Each of the other arguments spoils one thing: the
// width of the observation granule, the start time, or the presence of the observation values.
EmitPair write_emit(const TempDir &dir, std::size_t obs_samples = kSamples,
                    const char *start = "2024-10-06T16:52:00+0000", bool obs_written = true) {
    EmitPair pair;
    pair.rdn = dir.file("EMIT_L1B_RAD_001_20241006T165200_2428007_004.nc");
    // Differs from the radiance name in OBS for RAD alone. The reader is given just the radiance
    // path and derives this one from it, so the two names must stay in step.
    pair.obs = dir.file("EMIT_L1B_OBS_001_20241006T165200_2428007_004.nc");
    int file = -1;
    check(nc_create(pair.rdn.c_str(), NC_NETCDF4 | NC_CLOBBER, &file));
    int down = -1, cross = -1, bands = -1;
    check(nc_def_dim(file, "downtrack", kLines, &down));
    check(nc_def_dim(file, "crosstrack", kSamples, &cross));
    check(nc_def_dim(file, "bands", kBands, &bands));
    // strlen leaves out the terminating zero, so the attribute holds the text alone.
    check(nc_put_att_text(file, NC_GLOBAL, "time_coverage_start", std::strlen(start), start));
    const int radiance = def_var(file, "radiance", NC_FLOAT, {down, cross, bands});
    int band_group = -1, location = -1;
    check(nc_def_grp(file, "sensor_band_parameters", &band_group));
    const int wave = def_var(band_group, "wavelengths", NC_FLOAT, {bands});
    const int fwhm = def_var(band_group, "fwhm", NC_FLOAT, {bands});
    check(nc_def_grp(file, "location", &location));
    int positions[3];
    const char *names[3] = {"lon", "lat", "elev"};
    for (int i = 0; i < 3; ++i)
        positions[i] = def_var(location, names[i], NC_DOUBLE, {down, cross});
    std::vector<float> values(kLines * kSamples * kBands);
    // Each element gets its own value, a multiple of 0.25 that a float holds exactly, so a test
    // can compare with equality and tell which element was read.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.25f * static_cast<float>(i);
    check(nc_put_var_float(file, radiance, values.data()));
    const float waves[kBands] = {450.0f, 550.0f, 650.0f};
    const float widths[kBands] = {7.5f, 7.5f, 7.5f};
    check(nc_put_var_float(band_group, wave, waves));
    check(nc_put_var_float(band_group, fwhm, widths));
    const double position_value[3] = {-121.9, 36.6, 12.0};
    for (int i = 0; i < 3; ++i) {
        std::vector<double> grid(kLines * kSamples, position_value[i]);
        check(nc_put_var_double(location, positions[i], grid.data()));
    }
    // Closed before the same variable takes the id of the second file; otherwise the first id
    // would be lost and its file left open.
    check(nc_close(file));

    check(nc_create(pair.obs.c_str(), NC_NETCDF4 | NC_CLOBBER, &file));
    check(nc_def_dim(file, "downtrack", kLines, &down));
    check(nc_def_dim(file, "crosstrack", obs_samples, &cross));
    check(nc_def_dim(file, "bands", 11, &bands));
    const int obs = def_var(file, "obs", NC_FLOAT, {down, cross, bands});
    if (!obs_written) {
        // One chunk, never written: the file does not hold the values.
        const std::size_t chunk[3] = {kLines, obs_samples, 11};
        // The chunk layout has to be set before any data is written. Reading a chunk that was not
        // written gives fill values and no error, so the netCDF read itself would not reveal the
        // gap.
        check(nc_def_var_chunking(file, obs, NC_CHUNKED, chunk));
        check(nc_close(file));
        return pair;
    }
    std::vector<float> geometry(kLines * obs_samples * 11);
    const float quantity[11] = {408000.0f, 100.0f, 4.0f, 150.0f, 40.0f, 0, 0, 0, 1, 16.87f, 1};
    // The 11 quantities are the fastest dimension, so i % 11 gives every pixel of every line the
    // same set. Element 0 is the 408000 and element 2 the angle of 4 degrees from which the
    // altitude is checked below.
    for (std::size_t i = 0; i < geometry.size(); ++i) geometry[i] = quantity[i % 11];
    check(nc_put_var_float(file, obs, geometry.data()));
    check(nc_close(file));
    return pair;
}

// Includes "." and ".." and the descriptor opendir holds, so two counts can be compared, but one
// alone is not the number of open files.
std::size_t open_descriptors() {
    std::size_t count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// A sink that keeps the lines it is given.
struct KeptLines : ravel::Sink {
    // One entry per call, so a test can check the number of calls as well as their text.
    std::vector<std::string> progress_lines;
    void progress(const std::string &text) override { progress_lines.push_back(text); }
    void detail(const std::string &) override {}
    void warning(const std::string &) override {}
};

TEST(L1bGranuleCore, OpensReadsAndClosesWithTheLinesInTheCallersSink) {
    TempDir dir;
    const EmitPair pair = write_emit(dir);
    KeptLines lines;
    ravel::ReaderState state(lines);
    L1bGranuleData *d = nullptr;
    const ravel::Outcome opened = ravel::core::open_l1b_granule(state, pair.rdn.c_str(), &d);
    ASSERT_TRUE(opened.ok) << opened.line;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(lines.progress_lines.size(), 2u);
    EXPECT_EQ(lines.progress_lines[1],
              "Opening EMIT granules " + pair.rdn + " and " + pair.obs + "\n");
    // The record keeps the last scan read, 3, for the checks below. Its Lt runs band after band,
    // so band 2, pixel 4 is at 2 x 5 + 4 = 14, while the file keeps the bands of a pixel together.
    // The expected value is 0.25 x 59 = 14.75.
    for (int scan = 0; scan < d->nscan; ++scan) {
        ASSERT_TRUE(ravel::core::read_l1b_granule(state, d, scan).ok);
    }
    // Scan 3, band 2, pixel 4: element (3 x 5 + 4) x 3 + 2 of the radiance.
    EXPECT_EQ(d->Lt[2 * kSamples + 4], 0.25f * ((3 * 5 + 4) * 3 + 2));
    // Surface height plus the vertical part of the path to the sensor: 12 + 408000 x cos(4
    // degrees), about 407018.13. The long factor turns degrees into radians.
    EXPECT_NEAR(d->alt, 12.0 + 408000.0 * std::cos(4.0 * 0.017453292519943295), 0.05);
    ravel::core::close_l1b_granule(state, d);
}

struct FailingOpen {
    const char *label;
    // In the cases below, -1 goes with a granule that cannot be opened and 1 with one whose
    // content is refused.
    int status;
    // Compared as a whole, so a change of wording in the reader has to be made here too.
    std::string message;  // with the granule names filled in
    std::string path;
};

TEST(L1bGranuleCore, AThousandFailingOpensReleaseEverything) {
    TempDir dir;
    TempDir other;
    TempDir bad_time;
    const EmitPair good = write_emit(dir);
    const EmitPair narrow = write_emit(other, kSamples + 1);
    const EmitPair late = write_emit(bad_time, kSamples, "2024-10-06 at noon");
    TempDir unwritten;
    const EmitPair empty = write_emit(unwritten, kSamples, "2024-10-06T16:52:00+0000", false);
    const std::string missing_obs = dir.file("EMIT_L1B_RAD_001_20240101T000000_0000000_000.nc");
    // Gives a sound radiance granule a name for which no observation granule exists. From here on
    // good.rdn names no file.
    std::rename(good.rdn.c_str(), missing_obs.c_str());
    const FailingOpen cases[] = {
        {"missing", -1, "unable to open " + dir.file("nothing.nc"), dir.file("nothing.nc")},
        {"no observation", -1,
         "unable to open the observation granule of " + missing_obs + ": tried " +
             dir.file("EMIT_L1B_OBS_001_20240101T000000_0000000_000.nc"),
         missing_obs},
        {"other samples", 1,
         narrow.obs + ": the variable \"obs\" has 4 lines x 6 samples, but the radiance of " +
             narrow.rdn + " has 4 x 5",
         narrow.rdn},
        {"not a time", 1,
         late.rdn +
             ": the global attribute \"time_coverage_start\" is \"2024-10-06 at noon\", not a "
             "time (YYYY-MM-DDTHH:MM:SS+0000)",
         late.rdn},
        {"obs never written", 1,
         empty.obs + ": the variable \"obs\" (4 x 5 x 11) holds 0 of its 1 chunks: the granule is "
                     "truncated or damaged",
         empty.rdn},
    };
    KeptLines lines;
    ravel::ReaderState state(lines);
    // Taken once the granules are written and closed, so the 250 x 5 = 1250 opens below are all
    // that can change the count.
    const std::size_t before = open_descriptors();
    for (int round = 0; round < 250; ++round) {
        for (const FailingOpen &c : cases) {
            // Starts as an address that is not NULL and not a record, so the check for NULL proves
            // that the open itself sets it. It must not be read through or closed.
            L1bGranuleData *d = reinterpret_cast<L1bGranuleData *>(&lines);
            const ravel::Outcome outcome = ravel::core::open_l1b_granule(state, c.path.c_str(), &d);
            ASSERT_FALSE(outcome.ok) << c.label;
            EXPECT_EQ(d, nullptr) << c.label;
            EXPECT_EQ(outcome.status, c.status) << c.label;
            EXPECT_EQ(outcome.message, c.message) << c.label;
            EXPECT_EQ(outcome.stream, ravel::Stream::kStandardError);
            EXPECT_EQ(outcome.file, "libravel/read_l1b_granule.cpp");
        }
    }
    EXPECT_EQ(open_descriptors(), before);
    // These failures are all found before the open reports any progress; a successful open writes
    // two lines.
    EXPECT_TRUE(lines.progress_lines.empty());
}

TEST(L1bGranuleCore, AFailedReadLeavesTheRecordToClose) {
    TempDir dir;
    const EmitPair pair = write_emit(dir);
    int file = -1;
    check(nc_open(pair.obs.c_str(), NC_WRITE, &file));
    int obs = -1;
    check(nc_inq_varid(file, "obs", &obs));
    // Scan 2, pixel 1, quantity 2, the to-sensor zenith. The 720 written there lies outside the
    // accepted -360 to 360.
    const std::size_t index[3] = {2, 1, 2};
    const float zenith = 720.0f;
    check(nc_put_var1_float(file, obs, index, &zenith));
    check(nc_close(file));

    ravel::ReaderState state;
    L1bGranuleData *d = nullptr;
    // The open succeeds despite the bad angle, because the value is checked when its scan is read.
    ASSERT_TRUE(ravel::core::open_l1b_granule(state, pair.rdn.c_str(), &d).ok);
    EXPECT_TRUE(ravel::core::read_l1b_granule(state, d, 1).ok);
    const ravel::Outcome failed = ravel::core::read_l1b_granule(state, d, 2);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.message, pair.obs +
                                  " scan 2 pixel 1: to-sensor zenith (variable \"obs\") 720 lies "
                                  "outside -360 to 360");
    // The record stays usable after the failure: a good scan still reads, and the caller still has
    // to close it.
    EXPECT_TRUE(ravel::core::read_l1b_granule(state, d, 3).ok);
    ravel::core::close_l1b_granule(state, d);
}

}  // namespace
