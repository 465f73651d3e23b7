// Tests of the L1B granule reader: synthetic EMIT, AVIRIS-3 and AVIRIS-NG
// granules (written by the tool's synth writers in the archives' layouts)
// read back scan by scan against the values stored in the files, read
// independently here through netCDF-C, bit for bit; the time and altitude
// against the services that made them; a crossing of midnight either way;
// every failure of the open and the read with its exact line; two records
// read on two threads at once; and the same values seen by xarray.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "epochal.h"
#include "granule_products.h"
#include "libravel.h"
#include "ravel_cli.h"
#include "ravel_core.h"
#include "reader_state.h"
#include "synth_granule.h"
#include "test_sinks.h"
#include "testkit.h"

namespace {

using ravel_cli::GranuleKind;
using ravel_cli::GranuleOptions;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Granules and their stored values -----------------------------------

struct Granule {
    // Paths of the two files of one granule. The tests open rdn only; the reader finds obs by
    // itself, so both have to stay in one directory under names that belong together.
    std::string rdn;
    std::string obs;
};

// Returns the radiance file first and the observation file second, in the order synth_granule
// lists them. The checks here are EXPECTs because the function returns a value; with fewer than
// two files at() throws, so no test goes on with half a granule.
Granule write_granule(GranuleKind kind, const GranuleOptions &options) {
    ravel_cli::SynthResult result;
    std::string error;
    EXPECT_TRUE(ravel_cli::synth_granule(kind, options, &result, &error)) << error;
    EXPECT_EQ(result.files.size(), 2u);
    return Granule{result.files.at(0), result.files.at(1)};
}

// The sizes default to numbers that differ from one another, 8 lines, 9 samples and 5 bands, and
// can be set one by one where a test needs other shapes.
GranuleOptions small_options(const std::string &dir, int lines = 8, int samples = 9,
                             int bands = 5) {
    GranuleOptions options;
    options.dir = dir;
    options.lines = lines;
    options.samples = samples;
    options.bands = bands;
    return options;
}

// The netCDF id of a group path ("" for the root) of an open file.
int group_of(int file, const std::string &group) {
    // A group that is not found is recorded as a failure and leaves id at -1, which the netCDF
    // calls that follow refuse in turn.
    if (group.empty()) return file;
    int id = -1;
    EXPECT_EQ(nc_inq_grp_full_ncid(file, group.c_str(), &id), NC_NOERR) << group;
    return id;
}

// Every value of a variable, as double (float32 values convert exactly).
std::vector<double> stored(const std::string &path, const std::string &group,
                           const std::string &name) {
    // The values come back as the file holds them, in the file's own dimension order: a stored
    // -9999 stays -9999 here, and it is for the tests to turn it into the fill they expect of the
    // reader.
    int file = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &file), NC_NOERR) << path;
    const int g = group_of(file, group);
    int var = -1;
    EXPECT_EQ(nc_inq_varid(g, name.c_str(), &var), NC_NOERR) << name;
    int ndims = 0;
    int dims[8] = {};
    nc_inq_varndims(g, var, &ndims);
    nc_inq_vardimid(g, var, dims);
    // Starting from 1 makes the product of the dimension lengths right for a scalar too, which
    // holds one value. For 9 lines, 11 samples and 6 bands it becomes 594.
    std::size_t total = 1;
    for (int d = 0; d < ndims; ++d) {
        std::size_t length = 0;
        // The dimension may be defined in a parent group, as those of grouped variables often are;
        // netCDF resolves its id from the variable's group just the same.
        nc_inq_dimlen(g, dims[d], &length);
        total *= length;
    }
    std::vector<double> values(total);
    EXPECT_EQ(nc_get_var_double(g, var, values.data()), NC_NOERR);
    nc_close(file);
    return values;
}

// Runs edit on the file opened for writing.
void edit(const std::string &path, const std::function<void(int)> &change) {
    int file = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR) << path;
    // An ASSERT that fails inside change returns from change alone, so the file is still closed
    // below and the failure stays recorded with the test.
    change(file);
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// The attribute takes the characters of value without a terminating null, since its length is
// given as value.size().
void put_text(int file, const char *name, const std::string &value) {
    ASSERT_EQ(nc_put_att_text(file, NC_GLOBAL, name, value.size(), value.c_str()), NC_NOERR);
}

// index needs one entry for each dimension of the variable, in the file's order, because netCDF
// reads as many as the variable has. {5, 4} on location/lon is scan 5, pixel 4. netCDF converts
// the double to the type the variable is stored in.
void put_value(int file, const std::string &group, const std::string &name,
               std::vector<std::size_t> index, double value) {
    const int g = group_of(file, group);
    int var = -1;
    ASSERT_EQ(nc_inq_varid(g, name.c_str(), &var), NC_NOERR) << name;
    ASSERT_EQ(nc_put_var1_double(g, var, index.data(), &value), NC_NOERR);
}

// As put_value, but the value is handed over as a float, so nothing is converted on the way into a
// float32 variable such as the radiance. The tests plant NaN and the infinities this way.
void put_float(int file, const std::string &group, const std::string &name,
               std::vector<std::size_t> index, float value) {
    const int g = group_of(file, group);
    int var = -1;
    ASSERT_EQ(nc_inq_varid(g, name.c_str(), &var), NC_NOERR) << name;
    ASSERT_EQ(nc_put_var1_float(g, var, index.data(), &value), NC_NOERR);
}

// ---- The layouts read back --------------------------------------------------

struct LayoutCase {
    const char *label;
    GranuleKind kind;
    int lines, samples, bands;
    // Handed to GranuleOptions before the granule is written, as midnight is. The comparison of
    // the positions does not depend on it: they must equal the stored values exactly in either
    // type.
    bool float32_positions;
    bool midnight;
    const char *instrument;
};

// The sizes of a row differ from one another so that swapped dimensions show up as wrong values.
// In emit_wide, 203 samples are 25 groups of 8 with 3 left over, or two groups of 96 with 11 left
// over, and 21 bands are two groups of 8 with 5 left over, so both whole blocks and remainders
// occur along each of the two dimensions.
const LayoutCase kLayouts[] = {
    {"emit", GranuleKind::kEmit, 9, 11, 6, false, false, L1B_INSTRUMENT_EMIT},
    {"emit_midnight", GranuleKind::kEmit, 10, 7, 4, false, true, L1B_INSTRUMENT_EMIT},
    // Whole blocks of 8 x 8 and of 96 pixels, and the values beyond them.
    {"emit_wide", GranuleKind::kEmit, 4, 203, 21, false, false, L1B_INSTRUMENT_EMIT},
    {"aviris3", GranuleKind::kAviris3, 9, 11, 6, false, false, L1B_INSTRUMENT_AVIRIS3},
    {"aviris3_float32_positions", GranuleKind::kAviris3, 7, 6, 3, true, false,
     L1B_INSTRUMENT_AVIRIS3},
    {"aviris3_midnight", GranuleKind::kAviris3, 10, 7, 4, false, true, L1B_INSTRUMENT_AVIRIS3},
    // More than one chunk along every dimension of the radiance.
    {"aviris3_many_chunks", GranuleKind::kAviris3, 260, 258, 52, false, false,
     L1B_INSTRUMENT_AVIRIS3},
    {"aviris_ng", GranuleKind::kAvirisNg, 6, 8, 5, false, false, L1B_INSTRUMENT_AVIRIS_NG},
};

// The stored values of a granule, arranged as the reader hands them over:
// per scan, band-major radiance; per scan, positions and quantities.
struct StoredGranule {
    std::vector<double> radiance;  // [scan][band][pixel]
    // Indexed [scan][pixel] in one flat vector: pixel p of scan l is element l * samples + p, as
    // in quantity below.
    std::vector<double> lon, lat, elev;
    std::vector<double> quantity[6];  // path, sena, senz, sola, solz, utc: [scan][pixel]
    std::vector<double> wave, fwhm;
};

// Rearranges what stored() returns, with plain loops that share no code with the reader, so that
// an error in the reader's own reordering cannot also be in the expected values. The caller passes
// the sizes the granule was written with.
StoredGranule stored_granule(GranuleKind kind, const Granule &g, int lines, int samples,
                             int bands) {
    StoredGranule s;
    const auto n = static_cast<std::size_t>(samples);
    const auto nb = static_cast<std::size_t>(bands);
    if (kind == GranuleKind::kEmit) {
        const std::vector<double> rad = stored(g.rdn, "", "radiance");  // [scan][pixel][band]
        s.radiance.resize(rad.size());
        for (int l = 0; l < lines; ++l) {
            for (std::size_t p = 0; p < n; ++p) {
                for (std::size_t b = 0; b < nb; ++b) {
                    // Swaps pixel and band within a scan. With 11 samples and 6 bands, scan 1,
                    // pixel 2, band 3 is read from (1 * 11 + 2) * 6 + 3 = 81 and goes to (1 * 6 +
                    // 3) * 11 + 2 = 101.
                    s.radiance[(l * nb + b) * n + p] = rad[(l * n + p) * nb + b];
                }
            }
        }
        s.lon = stored(g.rdn, "location", "lon");
        s.lat = stored(g.rdn, "location", "lat");
        s.elev = stored(g.rdn, "location", "elev");
        const std::vector<double> obs = stored(g.obs, "", "obs");  // [scan][pixel][11]
        // Places along the last dimension of obs, in the order of StoredGranule::quantity. The UTC
        // time is at place 9, so the list jumps from 4 to 9; the places it passes over are
        // compared by the GranuleGeometryRows tests.
        const int bands_used[6] = {0, 1, 2, 3, 4, 9};
        for (int q = 0; q < 6; ++q) {
            s.quantity[q].resize(static_cast<std::size_t>(lines) * n);
            for (std::size_t i = 0; i < s.quantity[q].size(); ++i) {
                // i counts pixels over the whole granule and each pixel holds 11 values side by
                // side, so the UTC time of pixel 20 is element 20 * 11 + 9 = 229.
                s.quantity[q][i] = obs[i * 11 + bands_used[q]];
            }
        }
        s.wave = stored(g.rdn, "sensor_band_parameters", "wavelengths");
        s.fwhm = stored(g.rdn, "sensor_band_parameters", "fwhm");
    } else {
        const std::vector<double> rad = stored(g.rdn, "radiance", "radiance");  // [band][scan][p]
        s.radiance.resize(rad.size());
        for (std::size_t b = 0; b < nb; ++b) {
            for (int l = 0; l < lines; ++l) {
                for (std::size_t p = 0; p < n; ++p) {
                    // Here the band is the slowest dimension in the file. With 9 lines and 11
                    // samples, band 3, scan 1, pixel 2 is read from (3 * 9 + 1) * 11 + 2 = 310,
                    // and with 6 bands it goes to the same element 101 as in the EMIT case.
                    s.radiance[(l * nb + b) * n + p] = rad[(b * lines + l) * n + p];
                }
            }
        }
        // In this layout the positions are variables of the root group, while the radiance and its
        // band lists lie in the group "radiance".
        s.lon = stored(g.rdn, "", "lon");
        s.lat = stored(g.rdn, "", "lat");
        s.elev = stored(g.rdn, "", "elev");
        // The order has to be that of StoredGranule::quantity, since the tests pick the angles by
        // their index, 1 to 4.
        const char *names[6] = {"path_length",    "to_sensor_azimuth", "to_sensor_zenith",
                                "to_sun_azimuth", "to_sun_zenith",     "utc_time"};
        for (int q = 0; q < 6; ++q)
            s.quantity[q] = stored(g.obs, "observation_parameters", names[q]);
        s.wave = stored(g.rdn, "radiance", "wavelength");
        s.fwhm = stored(g.rdn, "radiance", "fwhm");
    }
    return s;
}

class GranuleLayouts : public testing::TestWithParam<LayoutCase> {};

// Checks what the open fills in first, then reads the scans in order and compares each with the
// stored values while it is the current one. Radiance, positions and angles must be equal exactly;
// times and altitudes are compared within a tolerance with the functions of the synthetic writer.
TEST_P(GranuleLayouts, EveryScanReadsBackTheStoredValues) {
    const LayoutCase &c = GetParam();
    TempDir dir;
    GranuleOptions options = small_options(dir.path(), c.lines, c.samples, c.bands);
    // The same options are used again below to ask for the expected times, so they must not change
    // once the granule is written.
    options.float32_positions = c.float32_positions;
    options.midnight = c.midnight;
    const Granule g = write_granule(c.kind, options);
    const StoredGranule s = stored_granule(c.kind, g, c.lines, c.samples, c.bands);

    L1bGranuleData *d = nullptr;
    // ASSERT_EQ takes both arguments by reference and compares them after the call, so d is
    // already the pointer the open stored: the returned record and the stored one must be the
    // same.
    ASSERT_EQ(open_l1b_granule(g.rdn.c_str(), &d), d);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->instrument, c.instrument);
    EXPECT_EQ(d->rdn_name, g.rdn);
    EXPECT_EQ(d->obs_name, g.obs);
    ASSERT_EQ(d->npix, c.samples);
    ASSERT_EQ(d->nscan, c.lines);
    ASSERT_EQ(d->numBands, c.bands);
    for (int b = 0; b < c.bands; ++b) {
        // The stored value was widened to double, so it is narrowed to float here before the exact
        // comparison.
        EXPECT_EQ(d->wave[b], static_cast<float>(s.wave[b]));
        EXPECT_EQ(d->fwhm[b], static_cast<float>(s.fwhm[b]));
    }
    // The start is time_coverage_start: the first scan's second.
    const double first = ravel_cli::synth_granule_scan_epoch(c.kind, options, 0);
    EXPECT_EQ(d->start_time, std::floor(first));
    // Before the first read no scan has a time yet, and the record's scan time stands at the
    // start.
    EXPECT_EQ(d->scan_time, d->start_time);

    const auto n = static_cast<std::size_t>(c.samples);
    const auto nb = static_cast<std::size_t>(c.bands);
    // Decimal hours in float32 (EMIT) hold a time to a few milliseconds.
    const double time_tolerance = c.kind == GranuleKind::kEmit ? 0.01 : 1e-6;
    const double altitude_tolerance = c.kind == GranuleKind::kEmit ? 0.5 : 0.01;
    // Counts over all scans, not for each one; the total is checked after the loop.
    int fill_pixels = 0;
    // Lies below every epoch these granules have, so the first scan passes the check that times
    // increase.
    double previous = -1.0;
    for (int scan = 0; scan < c.lines; ++scan) {
        // The arrays of the record hold one scan at a time, so everything about this scan is
        // compared before the next read.
        ASSERT_EQ(read_l1b_granule(d, scan), 0);
        for (std::size_t p = 0; p < n; ++p) {
            const std::size_t i = scan * n + p;
            // The comparisons within the loops are fatal, so the first wrong value ends the test
            // instead of repeating itself for thousands of pixels. Positions are compared as
            // doubles, without narrowing, and a fill position is expected as the file has it.
            ASSERT_EQ(d->lon[p], s.lon[i]) << scan << " " << p;
            ASSERT_EQ(d->lat[p], s.lat[i]);
            ASSERT_EQ(d->sena[p], static_cast<float>(s.quantity[1][i]));
            ASSERT_EQ(d->senz[p], static_cast<float>(s.quantity[2][i]));
            ASSERT_EQ(d->sola[p], static_cast<float>(s.quantity[3][i]));
            ASSERT_EQ(d->solz[p], static_cast<float>(s.quantity[4][i]));
            // The longitude alone decides whether a pixel counts as fill; such a pixel must have
            // the fill as its time instead of a time worked out from the stored number.
            const bool fill = s.lon[i] == -9999.0;
            fill_pixels += fill ? 1 : 0;
            if (fill) {
                EXPECT_EQ(d->pixel_time[p], AVNG_FILL);
            } else {
                EXPECT_NEAR(d->pixel_time[p],
                            ravel_cli::synth_granule_scan_epoch(c.kind, options, scan),
                            time_tolerance);
            }
            for (std::size_t b = 0; b < nb; ++b) {
                const double value = s.radiance[(scan * nb + b) * n + p];
                // Lt holds the current scan with the band as the slower index: with 11 samples,
                // band 3, pixel 2 is element 3 * 11 + 2 = 35. The scan number enters only the
                // index into the stored values.
                ASSERT_EQ(d->Lt[b * n + p], value == -9999.0 ? FILL_LT : static_cast<float>(value))
                    << scan << " " << p << " " << b;
            }
        }
        // The scan takes the time of its middle pixel, which is index 5 of 11 samples and index 4
        // of 8.
        EXPECT_EQ(d->scan_time, d->pixel_time[n / 2]);
        // This also holds in the midnight layouts, where the stored hours fall from nearly 24 to
        // nearly 0: without the change of day the time would go back by 86400 s.
        EXPECT_GT(d->scan_time, previous);
        previous = d->scan_time;
        EXPECT_NEAR(d->alt, ravel_cli::synth_granule_altitude(c.kind, scan), altitude_tolerance);
        // The calendar fields follow the scan time.
        int16_t year = 0, month = 0, day = 0;
        double seconds = 0.0;
        // seconds is the second of the day, so the hour is the whole part of seconds / 3600: 45000
        // s gives 12.
        epoch_to_civil(d->scan_time, &year, &month, &day, &seconds);
        EXPECT_EQ(d->year, year);
        EXPECT_EQ(d->month, month);
        EXPECT_EQ(d->day, day);
        EXPECT_EQ(d->hour, static_cast<int>(seconds / 3600.0));
    }
    // Makes sure the branch for fill pixels was taken as often as the writer made such pixels. The
    // writer's number is limited to half a line, which for 7 samples is at most 3.
    EXPECT_EQ(fill_pixels, std::min(ravel_cli::kFillPixels, c.samples / 2));
    if (c.midnight) {
        // The last scan lies on the day after the start.
        int16_t year = 0, month = 0, day = 0;
        double seconds = 0.0;
        epoch_to_civil(d->start_time, &year, &month, &day, &seconds);
        // The record still holds the last scan read. Adding 1 to the day is enough because the
        // synthetic granules do not cross midnight at the end of a month.
        EXPECT_EQ(d->day, day + 1);
        EXPECT_EQ(d->hour, 0);
    }
    EXPECT_EQ(close_l1b_granule(d), 0);
}

// The label becomes part of the test's name, so labels must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, GranuleLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// Radiances that are not finite become FILL_LT as the fill does; small
// negative ones are data.
TEST(GranuleRadiance, ValuesThatAreNotFiniteBecomeFillAndNegativesStay) {
    const double kInf = std::numeric_limits<double>::infinity();
    for (GranuleKind kind : {GranuleKind::kEmit, GranuleKind::kAviris3}) {
        TempDir dir;
        // 20 samples are two groups of 8 with 4 left over and 17 bands are two groups of 8 with 1
        // left over. The planted values can therefore lie inside whole blocks, beyond them in one
        // dimension, or beyond them in both, as pixel 17 of band 16 does.
        const Granule g = write_granule(kind, small_options(dir.path(), 3, 20, 17));
        const bool emit = kind == GranuleKind::kEmit;
        // (pixel, band, value, handed over): inside an 8 x 8 block and beyond.
        const struct {
            // Planted in scan 1 in each case. Both layouts use the same list, and only the order
            // of the indexes differs when the values are written.
            std::size_t pixel, band;
            double value;
            float expected;
        } plants[] = {{3, 2, kNaN, FILL_LT}, {9, 5, kInf, FILL_LT},     {17, 16, -kInf, FILL_LT},
                      {4, 6, -0.03, -0.03f}, {19, 1, -9999.0, FILL_LT}, {10, 16, kNaN, FILL_LT}};
        edit(g.rdn, [&](int file) {
            for (const auto &plant : plants) {
                // EMIT stores [scan][pixel][band] and AVIRIS-3 [band][scan][pixel]; the 1 in each
                // index list is the scan that is read back below.
                if (emit) {
                    put_float(file, "", "radiance", {1, plant.pixel, plant.band},
                              static_cast<float>(plant.value));
                } else {
                    put_float(file, "radiance", "radiance", {plant.band, 1, plant.pixel},
                              static_cast<float>(plant.value));
                }
            }
        });
        L1bGranuleData *d = nullptr;
        // A failed open ends the process, as the failure tests show, so d needs no check before it
        // is used.
        open_l1b_granule(g.rdn.c_str(), &d);
        read_l1b_granule(d, 1);
        for (const auto &plant : plants) {
            // With 20 samples in a line, band 5, pixel 9 is element 5 * 20 + 9 = 109 of Lt,
            // whichever layout the file has.
            EXPECT_EQ(d->Lt[plant.band * 20 + plant.pixel], plant.expected)
                << plant.pixel << " " << plant.band;
        }
        close_l1b_granule(d);
    }
}

// With time_coverage_start after midnight, the scans before it belong to
// the day before.
TEST(GranuleMidnight, ScansBeforeAStartAfterMidnightLieOnTheDayBefore) {
    for (GranuleKind kind : {GranuleKind::kEmit, GranuleKind::kAviris3}) {
        TempDir dir;
        GranuleOptions options = small_options(dir.path(), 10, 5, 3);
        options.midnight = true;
        const Granule g = write_granule(kind, options);
        const double last = ravel_cli::synth_granule_scan_epoch(kind, options, options.lines - 1);
        // One second after the midnight that the granule crosses: 7 October for EMIT and 20 June
        // for AVIRIS-3, the day on which the last scan lies.
        const std::string later =
            "2024-" + std::string(kind == GranuleKind::kEmit ? "10-07" : "06-20") + "T00:00:01Z";
        // Guards the premise of the test: floor(last / 86400) * 86400 is the midnight before the
        // last scan, and that scan must come within the first second after it. Then all scans lie
        // before the new start, some on its day and some on the day before.
        ASSERT_LT(last, std::floor(last / 86400.0) * 86400.0 + 1.0);
        // Only the attribute changes; the times of the pixels stay as written. The open must come
        // after this, since it is the open that reads the start.
        edit(g.rdn, [&](int file) { put_text(file, "time_coverage_start", later); });
        L1bGranuleData *d = nullptr;
        open_l1b_granule(g.rdn.c_str(), &d);
        EXPECT_EQ(d->start_time, std::floor(last / 86400.0) * 86400.0 + 1.0);
        for (int scan = 0; scan < options.lines; ++scan) {
            read_l1b_granule(d, scan);
            // A scan placed on the wrong day would be off by 86400 s, far outside either
            // tolerance, so this comparison tests the choice of the day as well as the time.
            EXPECT_NEAR(d->scan_time, ravel_cli::synth_granule_scan_epoch(kind, options, scan),
                        kind == GranuleKind::kEmit ? 0.01 : 1e-6)
                << scan;
        }
        close_l1b_granule(d);
    }
}

// Two records read scan by scan on two threads at once give what each
// gives alone.
TEST(GranuleThreads, TwoRecordsReadOnTwoThreadsMatchTheirReadsAlone) {
    TempDir dir_a;
    TempDir dir_b;
    const Granule a = write_granule(GranuleKind::kEmit, small_options(dir_a.path(), 30, 12, 8));
    const Granule b = write_granule(GranuleKind::kAviris3, small_options(dir_b.path(), 30, 12, 8));
    // Captures nothing and opens a record of its own on each call, so two calls share no data
    // through this test. The results go only into the vectors the caller passes in.
    auto read_all = [](const std::string &path, std::vector<float> *radiance,
                       std::vector<double> *lon) {
        L1bGranuleData *d = nullptr;
        open_l1b_granule(path.c_str(), &d);
        // The number of radiances in one scan: 12 samples by 8 bands make 96 floats.
        const std::size_t line = static_cast<std::size_t>(d->npix) * d->numBands;
        // The scans are read four times to lengthen the span in which both threads are reading.
        // Only the first round is kept, so each vector ends with one copy of the granule.
        for (int round = 0; round < 4; ++round) {
            for (int scan = 0; scan < d->nscan; ++scan) {
                read_l1b_granule(d, scan);
                if (round > 0) continue;
                // Copied at once, because the next read puts another scan into the same arrays.
                radiance->insert(radiance->end(), d->Lt, d->Lt + line);
                lon->insert(lon->end(), d->lon, d->lon + d->npix);
            }
        }
        close_l1b_granule(d);
    };
    std::vector<float> alone_a, alone_b, together_a, together_b;
    std::vector<double> lon_alone_a, lon_alone_b, lon_together_a, lon_together_b;
    // The reads for reference are finished before either thread starts.
    read_all(a.rdn, &alone_a, &lon_alone_a);
    read_all(b.rdn, &alone_b, &lon_alone_b);
    std::thread first(read_all, a.rdn, &together_a, &lon_together_a);
    std::thread second(read_all, b.rdn, &together_b, &lon_together_b);
    // Both threads write to vectors of this function, so they have to be joined before the vectors
    // are compared or go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(together_a, alone_a);
    EXPECT_EQ(together_b, alone_b);
    EXPECT_EQ(lon_together_a, lon_alone_a);
    EXPECT_EQ(lon_together_b, lon_alone_b);
}

// ---- Failures --------------------------------------------------------------

void open_and_forget(const std::string &path) {
    L1bGranuleData *d = nullptr;
    // Expected not to return. The exit status 0 below is one that no failure case expects, so an
    // open that succeeds by mistake makes the death test fail.
    open_l1b_granule(path.c_str(), &d);
    std::exit(0);
}

void read_and_forget(const std::string &path, int scan) {
    L1bGranuleData *d = nullptr;
    // For these cases the open must succeed and the read must end the process. An open that failed
    // instead would print another line and be noticed by the message.
    open_l1b_granule(path.c_str(), &d);
    read_l1b_granule(d, scan);
    close_l1b_granule(d);
    std::exit(0);
}

struct FailureCase {
    const char *label;
    GranuleKind kind;
    // Changes the granules; returns the name to open.
    std::function<std::string(const Granule &, const std::string &dir)> change;
    int scan;  // -1: the open fails; else the read of this scan
    // The status as the reader gives it to exit. The system keeps its low 8 bits, so -1 arrives as
    // 255, and the test masks it the same way.
    int status;
    // The message after the prefix, given the granules.
    std::function<std::string(const Granule &)> message;
};

// What change_variable puts in place of the variable it changes.
enum class Replacement {
    kNothing,    // the variable is left out
    kInt32,      // an int32 variable of its dimensions
    kUnwritten,  // a float32 variable of its dimensions, contiguous and never written
};

// Copies one group and then calls itself for its subgroups. prefix is the path of the group with a
// slash at its end, and empty for the root, so that prefix + name can be compared with changed.
// Dimensions are defined before variables, and a group before its subgroups, because a variable
// needs the dimensions of its own group and of the groups above it to exist in the copy.
void copy_group(int in, int out, const std::string &prefix, const std::string &changed,
                Replacement replacement) {
    int count = 0;
    // Used in turn for the ids of dimensions, variables and subgroups, so a group may have at most
    // 64 of each. Every call has its own array, so the recursion does not disturb the loop over
    // the subgroups.
    int ids[64] = {};
    // The final 0 leaves out the dimensions of parent groups. With them, each subgroup would
    // define dimensions of its own that hide those of the root.
    nc_inq_dimids(in, &count, ids, 0);
    for (int i = 0; i < count; ++i) {
        char name[NC_MAX_NAME + 1] = {};
        std::size_t length = 0;
        nc_inq_dim(in, ids[i], name, &length);
        int id = -1;
        ASSERT_EQ(nc_def_dim(out, name, length, &id), NC_NOERR);
    }
    int attributes = 0;
    nc_inq_natts(in, &attributes);
    for (int i = 0; i < attributes; ++i) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_attname(in, NC_GLOBAL, i, name);
        ASSERT_EQ(nc_copy_att(in, NC_GLOBAL, name, out, NC_GLOBAL), NC_NOERR);
    }
    nc_inq_varids(in, &count, ids);
    for (int i = 0; i < count; ++i) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_varname(in, ids[i], name);
        nc_type type = NC_NAT;
        nc_inq_vartype(in, ids[i], &type);
        // nc_copy_var does not copy strings; the reader reads none.
        if (type == NC_STRING) continue;
        // Compares the whole path, so "radiance/radiance" changes the variable in that group and
        // "radiance" one in the root.
        if (prefix + name != changed) {
            // Copies the definition, attributes and values in one call. In a netCDF-4 file
            // definitions and data may alternate, so no explicit change between define and data
            // mode is needed before the next variable.
            ASSERT_EQ(nc_copy_var(in, ids[i], out), NC_NOERR) << name;
        } else if (replacement != Replacement::kNothing) {
            int ndims = 0;
            int dims[8] = {};
            nc_inq_varndims(in, ids[i], &ndims);
            nc_inq_vardimid(in, ids[i], dims);
            for (int d = 0; d < ndims; ++d) {
                char dim[NC_MAX_NAME + 1] = {};
                // Dimension ids belong to one file, so each is looked up again in the copy by its
                // name; the lookup also searches the parent groups. dims then holds the ids of the
                // copy.
                nc_inq_dimname(in, dims[d], dim);
                ASSERT_EQ(nc_inq_dimid(out, dim, &dims[d]), NC_NOERR);
            }
            int id = -1;
            const bool int32 = replacement == Replacement::kInt32;
            // The replacement keeps the name and the shape and gets neither attributes nor values,
            // so what the reader meets is a wrong type or missing data, not a missing variable.
            ASSERT_EQ(nc_def_var(out, name, int32 ? NC_INT : NC_FLOAT, ndims, dims, &id), NC_NOERR);
            if (!int32) {
                // Contiguous storage is what makes the reader count bytes rather than chunks. As
                // nothing is written, the file holds 0 of the 8 x 6 x 3 x 4 = 576 bytes that the
                // expected message names.
                ASSERT_EQ(nc_def_var_chunking(out, id, NC_CONTIGUOUS, nullptr), NC_NOERR);
            }
        }
    }
    nc_inq_grps(in, &count, ids);
    for (int i = 0; i < count; ++i) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_grpname(ids[i], name);
        int group = -1;
        ASSERT_EQ(nc_def_grp(out, name, &group), NC_NOERR);
        // For the group "location" of the root the prefix becomes "location/".
        copy_group(ids[i], group, prefix + name + "/", changed, replacement);
    }
}

// Rewrites the granule at path with the variable changed ("location/elev")
// replaced as replacement says (netCDF-4 cannot rename a variable of these
// files in place).
void change_variable(const std::string &path, const std::string &changed, Replacement replacement) {
    // Written beside the granule and renamed over it once both files are closed, so the rename
    // stays within one directory and the reader finds the changed file under the name it expects.
    const std::string copy = path + ".copy";
    int in = -1;
    int out = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &in), NC_NOERR);
    ASSERT_EQ(nc_create(copy.c_str(), NC_NETCDF4 | NC_CLOBBER, &out), NC_NOERR);
    // A path in changed that matches no variable would give an unchanged copy, and the failure
    // case would then see no failure, so it has to be written exactly as in the file.
    copy_group(in, out, "", changed, replacement);
    ASSERT_EQ(nc_close(out), NC_NOERR);
    nc_close(in);
    std::filesystem::rename(copy, path);
}

// A float32 variable of a file written by write_unwritten: its group ("" for
// the root), name and dimensions (indexes into the file's dimensions).
struct UnwrittenVariable {
    const char *group;
    const char *name;
    std::vector<int> dims;
};

// The variables of an AVIRIS-3 radiance granule for write_unwritten, over
// the dimensions wavelength (0), lines (1) and samples (2).
std::vector<UnwrittenVariable> aviris3_radiance_variables() {
    return {{"radiance", "radiance", {0, 1, 2}},
            {"radiance", "wavelength", {0}},
            {"radiance", "fwhm", {0}},
            {"", "lon", {1, 2}},
            {"", "lat", {1, 2}},
            {"", "elev", {1, 2}}};
}

// The variables the reader reads of an AVIRIS-3 observation granule for
// write_unwritten, over the dimensions lines (0) and samples (1).
std::vector<UnwrittenVariable> aviris3_observation_variables() {
    std::vector<UnwrittenVariable> observation;
    for (const char *name : {"path_length", "to_sensor_azimuth", "to_sensor_zenith",
                             "to_sun_azimuth", "to_sun_zenith", "utc_time"}) {
        observation.push_back({"observation_parameters", name, {0, 1}});
    }
    return observation;
}

// Writes a NetCDF-4 file whose variables are chunked and never written: it
// declares sizes far beyond its few KB.  Its time_coverage_start is start
// when not empty.
void write_unwritten(const std::string &path,
                     const std::vector<std::pair<const char *, std::size_t>> &dims,
                     const std::vector<UnwrittenVariable> &variables, const std::string &start) {
    int file = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &file), NC_NOERR) << path;
    // Runs parallel to dims, so a number in UnwrittenVariable::dims picks both the id and the
    // length of a dimension.
    std::vector<int> dim_ids;
    for (const auto &dim : dims) {
        int id = -1;
        ASSERT_EQ(nc_def_dim(file, dim.first, dim.second, &id), NC_NOERR) << dim.first;
        dim_ids.push_back(id);
    }
    if (!start.empty()) put_text(file, "time_coverage_start", start);
    for (const UnwrittenVariable &variable : variables) {
        int group = file;
        // The first variable that names a group creates it, and later ones find it by the inquiry.
        // An empty name leaves group at the root.
        if (variable.group[0] != '\0' &&
            nc_inq_grp_ncid(file, variable.group, &group) != NC_NOERR) {
            ASSERT_EQ(nc_def_grp(file, variable.group, &group), NC_NOERR) << variable.group;
        }
        std::vector<int> ids;
        std::vector<std::size_t> chunk;
        for (int d : variable.dims) {
            ids.push_back(dim_ids.at(static_cast<std::size_t>(d)));
            // Chunks are at most 16 long in each dimension and never longer than the dimension.
            // Sizes of 3 x 64 x 1200000 give chunks of 3 x 16 x 16, thus 1 * 4 * 75000 = 300000
            // chunks, while 8 x 6 fits into a single one. The chunk counts in the expected
            // messages follow from this.
            chunk.push_back(std::min<std::size_t>(dims.at(static_cast<std::size_t>(d)).second, 16));
        }
        int id = -1;
        ASSERT_EQ(nc_def_var(group, variable.name, NC_FLOAT, static_cast<int>(ids.size()),
                             ids.data(), &id),
                  NC_NOERR)
            << variable.name;
        // A chunk gets space in the file only when something is written into it, which is why the
        // huge declared sizes cost almost nothing.
        ASSERT_EQ(nc_def_var_chunking(group, id, NC_CHUNKED, chunk.data()), NC_NOERR);
    }
    ASSERT_EQ(nc_close(file), NC_NOERR);
}

// Writes value into every element of the variables of a file written by
// write_unwritten, so that they hold all their chunks.
void write_all(const std::string &path,
               const std::vector<std::pair<const char *, const char *>> &names, double value) {
    edit(path, [&](int file) {
        for (const auto &name : names) {
            const int g = group_of(file, name.first);
            int var = -1;
            ASSERT_EQ(nc_inq_varid(g, name.second, &var), NC_NOERR) << name.second;
            int ndims = 0;
            int dims[NC_MAX_VAR_DIMS] = {};
            ASSERT_EQ(nc_inq_var(g, var, nullptr, nullptr, &ndims, dims, nullptr), NC_NOERR);
            std::size_t total = 1;
            for (int d = 0; d < ndims; ++d) {
                std::size_t length = 0;
                ASSERT_EQ(nc_inq_dimlen(g, dims[d], &length), NC_NOERR);
                total *= length;
            }
            // Holds the whole variable in memory, so this is for small files: 3 x 8 x 6 radiances
            // are 144 values. Variables left out of names keep no chunks at all.
            const std::vector<double> values(total, value);
            ASSERT_EQ(nc_put_var_double(g, var, values.data()), NC_NOERR) << name.second;
        }
    });
}

// A file cut short within the contiguous EMIT radiance whose header says the
// file ends there, so that HDF5 opens it: the radiance (found by its first
// values) starts at offset, and the file now ends at size.
struct CutRadiance {
    // Byte of the file where the radiance begins; bytes is its full length as float32 and size is
    // the length of the file after the cut.
    std::size_t offset = 0;
    std::size_t bytes = 0;
    std::size_t size = 0;
};
// Filled in by the change of the case emit_radiance_past_the_end and read by its message, so the
// change has to run first. The offset depends on how the file was laid out and cannot be written
// into the table.
CutRadiance cut_radiance;

void cut_within_radiance(const std::string &path) {
    const std::vector<double> values = stored(path, "", "radiance");
    // The first 16 values, 64 bytes, serve as the pattern that finds the radiance in the file.
    // at() throws if there are fewer; the failure tests write 8 x 6 x 3 = 144.
    std::vector<float> head(16);
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<float>(values.at(i));
    std::string file = ravel_test::read_text(path);
    // Built with an explicit length, since the bytes of the floats may include zeros that would
    // otherwise end the string.
    const std::string needle(reinterpret_cast<const char *>(head.data()), head.size() * 4);
    const std::size_t offset = file.find(needle);
    ASSERT_NE(offset, std::string::npos);
    // Two bytes for each value of four keep the first half: of 576 bytes 288 remain, so the cut
    // falls inside the radiance and its end lies past the end of the file.
    cut_radiance = {offset, values.size() * 4, offset + values.size() * 2};
    // The whole radiance must lie in the uncut file behind the place found, otherwise the bounds
    // kept above would not describe it.
    ASSERT_LE(offset + values.size() * 4, file.size());
    // Version 2 superblock: the end-of-file address at byte 28, a checksum of
    // the 44 bytes before it at byte 44.
    ASSERT_EQ(file.compare(0, 9, "\x89HDF\r\n\x1a\n\x02"), 0);
    file.resize(cut_radiance.size);
    const auto end = static_cast<uint64_t>(cut_radiance.size);
    // Overwrites bytes 28 to 35. HDF5 stores the address with its lowest byte first, as the memory
    // of a little-endian machine has it.
    std::memcpy(&file[28], &end, sizeof end);
    using Checksum = uint32_t (*)(const void *, std::size_t, uint32_t);
    // HDF5's metadata checksum, from the library netCDF loaded.
    const auto checksum = reinterpret_cast<Checksum>(dlsym(RTLD_DEFAULT, "H5_checksum_metadata"));
    ASSERT_NE(checksum, nullptr);
    // Has to come after the new end-of-file address is in place, because those bytes are among the
    // 44 it covers. With the old checksum HDF5 would refuse the file when opening it, and the
    // reader's own check of the radiance would not be reached.
    const uint32_t sum = checksum(file.data(), 44, 0);
    std::memcpy(&file[44], &sum, sizeof sum);
    ravel_test::write_bytes(path, file.data(), file.size());
}

const std::string kPrefix = error_prefix("read_l1b_granule.cpp");

// Each row starts from the granule the test writes, 8 lines by 6 samples by 3 bands, and the
// numbers in the messages follow from those sizes. The change returns the name to open, which is
// mostly the unchanged radiance; the message is given the paths from before the change, so it
// rebuilds any name that the change made.
const FailureCase kFailures[] = {
    {"missing_radiance", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) { return g.rdn + ".gone"; }, -1, -1,
     [](const Granule &g) { return "unable to open " + g.rdn + ".gone"; }},
    {"missing_emit_observation", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         std::filesystem::remove(g.obs);
         return g.rdn;
     },
     -1, -1,
     [](const Granule &g) {
         return "unable to open the observation granule of " + g.rdn + ": tried " + g.obs;
     }},
    {"missing_aviris3_observation", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         std::filesystem::remove(g.obs);
         return g.rdn;
     },
     -1, -1,
     [](const Granule &g) {
         // The expected line lists three names in the order they are tried: the name as written,
         // that name without its characters 18 to 21, and one whose first 31 characters are
         // followed by any hash.
         const std::string dir = g.obs.substr(0, g.obs.rfind('/') + 1);
         const std::string leaf = g.obs.substr(dir.size());
         return "unable to open the observation granule of " + g.rdn + ": tried " + g.obs + ", " +
                dir + leaf.substr(0, 18) + leaf.substr(22) + ", " + dir + leaf.substr(0, 31) +
                "<hash>_OBS.nc";
     }},
    {"not_a_granule_name", GranuleKind::kEmit,
     [](const Granule &g, const std::string &dir) {
         // The contents are those of a good granule, so only the name can be what the open
         // refuses.
         const std::string other = dir + "/radiance.nc";
         std::filesystem::copy_file(g.rdn, other);
         return other;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn.substr(0, g.rdn.rfind('/')) +
                "/radiance.nc is not the name of an L1B radiance granule "
                "(EMIT_L1B_RAD_<version>_<start>_<orbit>_<scene>.nc or "
                "<line>_<scene>_L1B_RDN_<hash>_RDN.nc)";
     }},
    {"observation_granule_with_another_hash", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         // The name keeps its form and gets another hash of eight characters. The line of this
         // case can only appear if the reader found and opened the renamed file: the variable
         // taken out below makes the open fail with that file's name in the message.
         std::string moved = g.obs;
         moved.replace(moved.find("3f2a9c1e"), 8, "0badf00d");
         std::filesystem::rename(g.obs, moved);
         change_variable(moved, "observation_parameters/to_sun_zenith", Replacement::kNothing);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         std::string moved = g.obs;
         moved.replace(moved.find("3f2a9c1e"), 8, "0badf00d");
         return moved + ": the variable \"observation_parameters/to_sun_zenith\" is missing";
     }},
    {"missing_group", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         edit(g.obs, [](int file) {
             // The variables are all still there under another group name, so it is the group that
             // is reported and not the first variable in it.
             const int group = group_of(file, "observation_parameters");
             ASSERT_EQ(nc_rename_grp(group, "geometry"), NC_NOERR);
         });
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) { return g.obs + ": the group \"observation_parameters\" is missing"; }},
    {"missing_emit_variable", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         change_variable(g.rdn, "location/elev", Replacement::kNothing);
         return g.rdn;
     },
     -1, 1, [](const Granule &g) { return g.rdn + ": the variable \"location/elev\" is missing"; }},
    {"missing_band_list", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         change_variable(g.rdn, "radiance/fwhm", Replacement::kNothing);
         return g.rdn;
     },
     -1, 1, [](const Granule &g) { return g.rdn + ": the variable \"radiance/fwhm\" is missing"; }},
    {"radiance_of_wrong_type", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         change_variable(g.rdn, "radiance/radiance", Replacement::kInt32);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn + ": the variable \"radiance/radiance\" is int32, not float32";
     }},
    {"obs_of_wrong_type", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         change_variable(g.obs, "obs", Replacement::kInt32);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs + ": the variable \"obs\" is int32, not float32 or float64";
     }},
    {"observation_of_other_lines", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &dir) {
         // Written into a directory of its own so that it does not replace the granule under test,
         // then copied over the observation file. Only the number of lines differs, 9 against 8.
         const Granule other =
             write_granule(GranuleKind::kAviris3, small_options(dir + "/other", 9, 6, 3));
         std::filesystem::copy_file(other.obs, g.obs,
                                    std::filesystem::copy_options::overwrite_existing);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs +
                ": the variable \"observation_parameters/path_length\" has 9 lines x 6 "
                "samples, but the radiance of " +
                g.rdn + " has 8 x 6";
     }},
    {"emit_obs_of_other_samples", GranuleKind::kEmit,
     [](const Granule &g, const std::string &dir) {
         // The EMIT counterpart, with the other dimension changed: 7 samples against 6.
         const Granule other =
             write_granule(GranuleKind::kEmit, small_options(dir + "/other", 8, 7, 3));
         std::filesystem::copy_file(other.obs, g.obs,
                                    std::filesystem::copy_options::overwrite_existing);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs + ": the variable \"obs\" has 8 lines x 7 samples, but the radiance of " +
                g.rdn + " has 8 x 6";
     }},
    {"start_that_is_not_a_time", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // Has the shape of a time, but an hour of 25, so the ranges of the fields have to be
         // checked and not only the pattern.
         edit(g.rdn,
              [](int file) { put_text(file, "time_coverage_start", "2024-10-06T25:00:00Z"); });
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn +
                ": the global attribute \"time_coverage_start\" is \"2024-10-06T25:00:00Z\", not "
                "a time (YYYY-MM-DDTHH:MM:SS+0000)";
     }},
    {"start_missing", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         edit(g.rdn, [](int file) {
             ASSERT_EQ(nc_del_att(file, NC_GLOBAL, "time_coverage_start"), NC_NOERR);
         });
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn + ": the global attribute \"time_coverage_start\" is missing";
     }},
    {"longitude_not_a_number", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // The open reads no positions that could reveal this: the case expects it to succeed and
         // the read of scan 5 to fail, naming the pixel.
         edit(g.rdn, [](int file) { put_value(file, "location", "lon", {5, 4}, kNaN); });
         return g.rdn;
     },
     5, 1,
     [](const Granule &g) {
         return g.rdn +
                " scan 5 pixel 4: longitude (variable \"location/lon\") is not a finite number";
     }},
    {"zenith_out_of_range", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         edit(g.obs, [](int file) {
             // 400.5 is exact in binary, so it appears in the message just as it is written here;
             // the same holds for 24.5 in the next case.
             put_value(file, "observation_parameters", "to_sensor_zenith", {3, 1}, 400.5);
         });
         return g.rdn;
     },
     3, 1,
     [](const Granule &g) {
         return g.obs +
                " scan 3 pixel 1: to-sensor zenith (variable "
                "\"observation_parameters/to_sensor_zenith\") 400.5 lies outside -360 to 360";
     }},
    {"emit_time_out_of_range", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // The last index, 9, is the place of the UTC time among the 11 values of a pixel, the
         // same that stored_granule reads.
         edit(g.obs, [](int file) { put_value(file, "", "obs", {6, 2, 9}, 24.5); });
         return g.rdn;
     },
     6, 1,
     [](const Granule &g) {
         return g.obs + " scan 6 pixel 2: UTC time (variable \"obs\") 24.5 lies outside 0 to 24";
     }},
    {"every_time_fill", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         edit(g.obs, [](int file) {
             // Covers all 6 samples of scan 4. Single fill times are allowed, but a scan with no
             // time at all cannot be dated.
             for (std::size_t p = 0; p < 6; ++p) {
                 put_value(file, "observation_parameters", "utc_time", {4, p}, -9999.0);
             }
         });
         return g.rdn;
     },
     4, 1, [](const Granule &g) { return g.obs + " scan 4: the UTC time of every pixel is fill"; }},
    {"emit_obs_line_beyond_the_scan_limit", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // One scan line would be 6 x 100000000 float32 values, 2.4 billion bytes, about nine
         // times the limit of 268435456. The file declares this without holding it, so the reader
         // has to refuse before it allocates the line.
         write_unwritten(g.obs, {{"downtrack", 8}, {"crosstrack", 6}, {"bands", 100000000}},
                         {{"", "obs", {0, 1, 2}}}, "");
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs +
                ": a scan line of the variable \"obs\" (8 x 6 x 100000000) takes more than the "
                "268435456 bytes a scan line may take";
     }},
    {"positions_and_observations_beyond_the_scan_limit", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         // One band of 60 million samples: its radiance line fits, the
         // float64 lines of the positions and observations do not.
         const std::vector<UnwrittenVariable> radiance = aviris3_radiance_variables();
         // The radiance line alone is 60000000 x 4 = 240000000 bytes and stays below 268435456,
         // but a single float64 line of that many samples is already 480000000. The limit has to
         // be applied to the sum.
         write_unwritten(g.rdn, {{"wavelength", 1}, {"lines", 8}, {"samples", 60000000}}, radiance,
                         "2024-06-19T20:14:31+0000");
         const std::vector<UnwrittenVariable> observation = aviris3_observation_variables();
         // Has the same lines and samples as the radiance, so a mismatch of sizes cannot be what
         // is reported.
         write_unwritten(g.obs, {{"lines", 8}, {"samples", 60000000}}, observation, "");
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn +
                ": a scan line of the variable \"radiance/radiance\" (1 x 8 x 60000000) with "
                "the positions and observations beside it takes more than the 268435456 bytes "
                "a scan line may take";
     }},
    {"radiance_chunks_missing", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         // A few KB that declare 3 x 64 x 1200000 radiances in chunks of
         // 3 x 16 x 16, of which one is written.
         const std::vector<UnwrittenVariable> radiance = aviris3_radiance_variables();
         write_unwritten(g.rdn, {{"wavelength", 3}, {"lines", 64}, {"samples", 1200000}}, radiance,
                         "2024-06-19T20:14:31+0000");
         // One value is enough to give its chunk space in the file, hence the 1 in the message. A
         // check that merely asked whether anything had been written would let this granule
         // through.
         edit(g.rdn, [](int file) { put_float(file, "radiance", "radiance", {0, 0, 0}, 1.5f); });
         const std::vector<UnwrittenVariable> observation = aviris3_observation_variables();
         write_unwritten(g.obs, {{"lines", 64}, {"samples", 1200000}}, observation, "");
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn +
                ": the variable \"radiance/radiance\" (3 x 64 x 1200000) holds 1 of its 300000 "
                "chunks: the granule is truncated or damaged";
     }},
    {"position_chunks_missing", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         const std::vector<UnwrittenVariable> radiance = aviris3_radiance_variables();
         write_unwritten(g.rdn, {{"wavelength", 3}, {"lines", 8}, {"samples", 6}}, radiance,
                         "2024-06-19T20:14:31+0000");
         // Leaves out lat and elev. The message names lat, which shows that it is examined before
         // elev and that the complete variables ahead of it pass.
         write_all(g.rdn,
                   {{"radiance", "radiance"},
                    {"radiance", "wavelength"},
                    {"radiance", "fwhm"},
                    {"", "lon"}},
                   1.0);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn +
                ": the variable \"lat\" (8 x 6) holds 0 of its 1 chunks: the granule is "
                "truncated or damaged";
     }},
    {"observation_chunks_missing", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) {
         const std::vector<UnwrittenVariable> observation = aviris3_observation_variables();
         write_unwritten(g.obs, {{"lines", 8}, {"samples", 6}}, observation, "");
         // Only to_sun_zenith is left without data, and the utc_time after it is complete, so each
         // observation variable has to be checked and not just the first or the last.
         write_all(g.obs,
                   {{"observation_parameters", "path_length"},
                    {"observation_parameters", "to_sensor_azimuth"},
                    {"observation_parameters", "to_sensor_zenith"},
                    {"observation_parameters", "to_sun_azimuth"},
                    {"observation_parameters", "utc_time"}},
                   1.0);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs +
                ": the variable \"observation_parameters/to_sun_zenith\" (8 x 6) holds 0 of "
                "its 1 chunks: the granule is truncated or damaged";
     }},
    {"emit_obs_chunks_missing", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // All of 8 x 6 x 11 lies in one chunk of the size write_unwritten chooses, so the count
         // in the message is 0 of 1.
         write_unwritten(g.obs, {{"downtrack", 8}, {"crosstrack", 6}, {"bands", 11}},
                         {{"", "obs", {0, 1, 2}}}, "");
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.obs +
                ": the variable \"obs\" (8 x 6 x 11) holds 0 of its 1 chunks: the granule is "
                "truncated or damaged";
     }},
    {"emit_radiance_never_written", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         change_variable(g.rdn, "radiance", Replacement::kUnwritten);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         return g.rdn +
                ": the variable \"radiance\" (8 x 6 x 3) holds 0 of its 576 bytes: the granule "
                "is truncated or damaged";
     }},
    {"emit_radiance_past_the_end", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // Here HDF5 still opens the file, because its header agrees with the new length, and the
         // reader itself has to notice that the radiance runs past the end.
         cut_within_radiance(g.rdn);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) {
         // The end of the range is offset + bytes, that of the full radiance, not of the half that
         // is left.
         return g.rdn + ": the variable \"radiance\" (8 x 6 x 3) lies at bytes " +
                std::to_string(cut_radiance.offset) + " to " +
                std::to_string(cut_radiance.offset + cut_radiance.bytes) +
                ", past the end of the file at " + std::to_string(cut_radiance.size) +
                " bytes: the granule is truncated or damaged";
     }},
    {"emit_radiance_truncated", GranuleKind::kEmit,
     [](const Granule &g, const std::string &) {
         // In contrast to the case before, the header still states the old length, so HDF5 refuses
         // the file at once and the message carries netCDF's own error text.
         std::filesystem::resize_file(g.rdn, std::filesystem::file_size(g.rdn) - 100);
         return g.rdn;
     },
     -1, 1,
     [](const Granule &g) { return g.rdn + ": not a NetCDF-4 granule (NetCDF: HDF error)"; }},
    {"scan_past_the_last", GranuleKind::kAviris3,
     [](const Granule &g, const std::string &) { return g.rdn; }, 8, 1,
     [](const Granule &g) {
         // With 8 lines the last scan is 7, so 8 is the first number outside and tests the bound
         // itself.
         return "scan 8 is outside the scan lines 0 to 7 of the granule " + g.rdn;
     }},
};

class GranuleFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(GranuleFailures, EndTheProcessWithTheirLine) {
    const FailureCase &c = GetParam();
    TempDir dir;
    const Granule g = write_granule(c.kind, small_options(dir.path(), 8, 6, 3));
    // Runs in this process before the message is built, because one message needs what the change
    // recorded. The death test then only opens or reads the finished files.
    const std::string path = c.change(g, dir.path());
    // kPrefix goes in as a pattern and the message is escaped, since paths and texts contain dots
    // and parentheses. The anchors demand that standard error holds this one line and nothing
    // before or after it.
    const std::string message = "^" + kPrefix + regex_escape(c.message(g)) + "\n$";
    if (c.scan < 0) {
        // Runs in a child process, because the reader ends the process when it fails; the test
        // itself goes on to the next case.
        EXPECT_EXIT(open_and_forget(path), testing::ExitedWithCode(c.status & 0xff), message);
    } else {
        EXPECT_EXIT(read_and_forget(path, c.scan), testing::ExitedWithCode(c.status & 0xff),
                    message);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, GranuleFailures, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// ---- The granule's own geometry through the core ----------------------------

// The stored rows of the twelve GranuleGeometry quantities, [scan][pixel]
// each, in GranuleGeometry order.
std::vector<std::vector<double>> stored_geometry(GranuleKind kind, const Granule &g) {
    std::vector<std::vector<double>> rows(12);
    if (kind == GranuleKind::kEmit) {
        const std::vector<double> obs = stored(g.obs, "", "obs");
        for (std::size_t q = 0; q < 11; ++q) {
            // The 11 values of a pixel lie side by side, so quantity q starts at element q and
            // recurs every 11: quantity 2 is at 2, 13, 24 and so on.
            for (std::size_t i = q; i < obs.size(); i += 11) rows[q].push_back(obs[i]);
        }
        // The twelfth quantity, the elevation, comes from the radiance granule; the other eleven
        // come from the observation granule.
        rows[11] = stored(g.rdn, "location", "elev");
    } else {
        for (std::size_t q = 0; q < 11; ++q) {
            rows[q] =
                stored(g.obs, "observation_parameters", granule_products::kObservationNames[q]);
        }
        rows[11] = stored(g.rdn, "", "elev");
    }
    return rows;
}

struct GeometryCase {
    const char *label;
    GranuleKind kind;
    // A quantity whose variable the observation granule lacks (-1: none).
    int missing;
};

const GeometryCase kGeometryCases[] = {
    {"emit", GranuleKind::kEmit, -1},
    {"aviris3", GranuleKind::kAviris3, -1},
    {"aviris_ng", GranuleKind::kAvirisNg, -1},
    {"aviris3_without_slope", GranuleKind::kAviris3, 6},
    {"aviris3_without_earth_sun_distance", GranuleKind::kAviris3, 10},
};

class GranuleGeometryRows : public testing::TestWithParam<GeometryCase> {};

// Compares all twelve quantities with rows read separately through netCDF, for each scan. A
// quantity whose variable is missing must not fail: its rows are expected to be fill throughout.
TEST_P(GranuleGeometryRows, AreTheStoredValuesWithFillAsAvngFill) {
    const GeometryCase &c = GetParam();
    TempDir dir;
    const Granule g = write_granule(c.kind, small_options(dir.path(), 6, 9, 4));
    const std::vector<std::vector<double>> rows = stored_geometry(c.kind, g);
    if (c.missing >= 0) {
        // Done after the stored rows were taken, so rows still has the values of the variable
        // removed here; the expectation below puts the fill in their place.
        change_variable(
            g.obs,
            std::string("observation_parameters/") + granule_products::kObservationNames[c.missing],
            Replacement::kNothing);
    }
    ravel_test::SilentSink sink;
    // The functions in ravel::core work on a state of their own and return an Outcome, so failures
    // can be examined here without a child process.
    ravel::ReaderState state(sink);
    L1bGranuleData *d = nullptr;
    ASSERT_TRUE(ravel::core::open_l1b_granule(state, g.rdn.c_str(), &d).ok);
    const auto n = static_cast<std::size_t>(d->npix);
    std::vector<double> row(n, 0.0);
    // The granule is open but no scan has been read, so there is no current scan to take a row
    // from, and the call must say so.
    const ravel::Outcome early =
        ravel::core::l1b_granule_row(state, d, ravel::core::GranuleGeometry::kSlope, row.data());
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.message, "l1b_granule_row: no scan of the granule " + g.rdn + " is read");

    int fill = 0;
    bool raised = false;
    // Backwards, and each quantity twice: a row is the current scan's.
    for (int scan = d->nscan - 1; scan >= 0; --scan) {
        ASSERT_TRUE(ravel::core::read_l1b_granule(state, d, scan).ok);
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t q = 0; q < 12; ++q) {
                // Overwrites what the call before left in row, so that a call which succeeds
                // without filling the row shows up as 1.0 or as wrong values.
                std::fill(row.begin(), row.end(), 1.0);
                const ravel::Outcome got = ravel::core::l1b_granule_row(
                    state, d, static_cast<ravel::core::GranuleGeometry>(q), row.data());
                ASSERT_TRUE(got.ok) << got.line;
                for (std::size_t p = 0; p < n; ++p) {
                    const double value = rows[q][static_cast<std::size_t>(scan) * n + p];
                    // The condition groups as (missing or -9999), then chooses: every pixel of the
                    // missing quantity gives AVNG_FILL, and otherwise only those stored as -9999.
                    const double expected =
                        static_cast<int>(q) == c.missing || value == -9999.0 ? AVNG_FILL : value;
                    ASSERT_EQ(row[p], expected)
                        << "scan " << scan << " quantity " << q << " pixel " << p;
                    // Counts only the elevation, quantity 11, and only in the first pass; counting
                    // in both would double the number checked after the loops.
                    if (pass == 0 && q == 11) {
                        fill += value == -9999.0 ? 1 : 0;
                        raised = raised || value > 1.0;
                    }
                }
            }
        }
    }
    EXPECT_EQ(fill, std::min(ravel_cli::kFillPixels, 9 / 2));
    // At least one elevation is above 1, so the comparison was not made on zeros and fill alone.
    EXPECT_TRUE(raised);
    ravel::core::close_l1b_granule(state, d);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GranuleGeometryRows, testing::ValuesIn(kGeometryCases),
                         [](const testing::TestParamInfo<GeometryCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// A quantity of another type fails the call, naming it; the record reads on.
TEST(GranuleGeometryRows, OfAVariableOfAnotherTypeFail) {
    TempDir dir;
    const Granule g = write_granule(GranuleKind::kAviris3, small_options(dir.path(), 4, 5, 3));
    // The open still has to succeed with this file: the type of aspect matters only when its row
    // is asked for.
    change_variable(g.obs, "observation_parameters/aspect", Replacement::kInt32);
    ravel_test::SilentSink sink;
    ravel::ReaderState state(sink);
    L1bGranuleData *d = nullptr;
    ASSERT_TRUE(ravel::core::open_l1b_granule(state, g.rdn.c_str(), &d).ok);
    ASSERT_TRUE(ravel::core::read_l1b_granule(state, d, 1).ok);
    std::vector<double> row(static_cast<std::size_t>(d->npix));
    const ravel::Outcome refused =
        ravel::core::l1b_granule_row(state, d, ravel::core::GranuleGeometry::kAspect, row.data());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, g.obs +
                                   ": the variable \"observation_parameters/aspect\" is int32, "
                                   "not float32 or float64");
    // The refused call must leave the record usable: another scan can be read and a quantity of
    // the right type still gives its row.
    EXPECT_TRUE(ravel::core::read_l1b_granule(state, d, 2).ok);
    EXPECT_TRUE(
        ravel::core::l1b_granule_row(state, d, ravel::core::GranuleGeometry::kSlope, row.data())
            .ok);
    ravel::core::close_l1b_granule(state, d);
}

// ---- xarray -------------------------------------------------------------------

// Writes what the reader hands over for every scan into raw files, and
// has xarray (both its netCDF4 and its h5netcdf engine) compare its own
// view of the granules with them.
TEST(GranuleXarray, SeesTheValuesTheReaderHandsOver) {
    for (GranuleKind kind : {GranuleKind::kEmit, GranuleKind::kAviris3}) {
        TempDir dir;
        GranuleOptions options = small_options(dir.path(), 12, 10, 7);
        // One of the two granules crosses midnight, so the times passed to xarray include a change
        // of day.
        options.midnight = kind == GranuleKind::kAviris3;
        const Granule g = write_granule(kind, options);
        L1bGranuleData *d = nullptr;
        open_l1b_granule(g.rdn.c_str(), &d);
        std::vector<double> lon, lat, times;
        std::vector<float> angles, radiance;
        for (int scan = 0; scan < d->nscan; ++scan) {
            read_l1b_granule(d, scan);
            lon.insert(lon.end(), d->lon, d->lon + d->npix);
            lat.insert(lat.end(), d->lat, d->lat + d->npix);
            times.insert(times.end(), d->pixel_time, d->pixel_time + d->npix);
            // The order sena, senz, sola, solz within each scan makes the file
            // [scan][angle][pixel]. The script that reads it relies on this order, so both have to
            // change together.
            for (float *angle : {d->sena, d->senz, d->sola, d->solz}) {
                angles.insert(angles.end(), angle, angle + d->npix);
            }
            // One scan is npix * numBands values, band by band, so the file as a whole is
            // [scan][band][pixel]: 12 x 7 x 10 values here.
            radiance.insert(radiance.end(), d->Lt, d->Lt + d->npix * d->numBands);
        }
        close_l1b_granule(d);
        // The files hold bare values without sizes or types. The ending of each name gives its
        // element type, f64 or f32, and the script takes the directory as its last argument.
        ravel_test::write_values(dir.file("lon.f64"), lon);
        ravel_test::write_values(dir.file("lat.f64"), lat);
        ravel_test::write_values(dir.file("time.f64"), times);
        ravel_test::write_values(dir.file("angles.f32"), angles);
        ravel_test::write_values(dir.file("radiance.f32"), radiance);
        const std::string command = "/usr/bin/python3 " + std::string(RAVEL_SOURCE_DIR) +
                                    "/tests/check_granule_xarray.py " +
                                    (kind == GranuleKind::kEmit ? "emit " : "aviris3 ") + g.rdn +
                                    " " + g.obs + " " + dir.path();
        // The script has to end with status 0, so a difference it reports and a script that cannot
        // be run both fail the test. dir lives until the end of this round, so the files are still
        // there while the script reads them.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

}  // namespace
