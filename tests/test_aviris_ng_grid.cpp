// Tests of orthorectified AVIRIS-NG lines: grid rows read against PROJ's
// places of the grid and the fixture's values, in every layout; the names
// the files are found under; the real grid headers; and each failure.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "libravel.h"
#include "ng_fixture.h"
#include "ng_grid_fixture.h"
#include "testkit.h"

namespace {

using namespace ng_grid;  // NOLINT(google-build-using-namespace)
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

const std::string kRealHeaders = std::string(RAVEL_SOURCE_DIR) + "/tests/data/";

// Opens a line while holding back what is printed: standard output is dropped and standard error
// goes to *errors if given. Both captures must be ended, as GoogleTest allows only one of each at
// a time. The returned pointer must equal the one stored through the second argument. The caller
// owns the record and ends it with close_aviris_ng.
AvirisNgPrivateData *open_quietly(const std::string &header, std::string *errors = nullptr) {
    AvirisNgPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AvirisNgPrivateData *result = open_aviris_ng(header.c_str(), &data);
    testing::internal::GetCapturedStdout();
    const std::string warned = testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = warned;
    EXPECT_EQ(result, data);
    return data;
}

// ---- Grid rows --------------------------------------------------------

struct GridCase {
    const char *label;
    double rotation;
    double tie_x, tie_y;
    const char *interleave[4];  // rdn, obs, glt, loc
    bool big_endian[4];
    int npix;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failures in place of
// the struct's bytes.
void PrintTo(const GridCase &c, std::ostream *os) { *os << c.label; }

class AvirisNgGrid : public testing::TestWithParam<GridCase> {};

// Builds a line from the case's fields, opens it without a warning and checks rows 1 to 4, the
// ones with data. Each row is checked twice: expect_row starts from the map info and allows 1e-7
// degree, which catches a wrong grid; expect_plain_places starts from the record's numbers and
// allows no difference, which catches a changed order of arithmetic.
TEST_P(AvirisNgGrid, ReadsEveryRowAgainstTheGridAndTheFiles) {
    const GridCase &c = GetParam();
    TempDir dir;
    GridLine g;
    g.rotation = c.rotation;
    g.tie_x = c.tie_x;
    g.tie_y = c.tie_y;
    g.npix = c.npix;
    for (int k = 0; k < 4; k++) {
        g.interleave[k] = c.interleave[k];
        g.big_endian[k] = c.big_endian[k];
    }
    make_headers(&g);
    std::string errors;
    AvirisNgPrivateData *d = open_quietly(write_grid(dir, g), &errors);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(d->grid, 1);
    EXPECT_EQ(d->have_altitude, 1);
    EXPECT_EQ(d->utm_zone, 11);
    EXPECT_EQ(d->pixel_size, 5.2);
    EXPECT_EQ(d->rotation, c.rotation);
    EXPECT_EQ(d->npix, g.npix);
    EXPECT_EQ(d->nscan, g.nscan);
    const GridPlaces places(g.zone);
    // The step from row 2 back to row 1 makes the test fail for a reader that can only go forward
    // or that carries values over from the row before.
    for (int s : {2, 1, 3, 4}) {
        EXPECT_EQ(read_aviris_ng(d, s), 0);
        expect_row(d, g, s, places, true);
        expect_plain_places(d, s);
    }
    close_aviris_ng(d);
}

// Over the whole table each of the four images appears in bil, bip and bsq. In TieInsideTheGrid
// pixel 0 of row 0 lies at u = 0.5 - 2.5 = -2 and v = 0.5 - 1 = -0.5 from the tie point, so a
// reader that took the tie for the corner would be out by 2.5 pixels and a row. The wide cases
// cover an odd and an even width.
const GridCase kGridCases[] = {
    {"Rotated30", 30.0, 1.0, 1.0, {"bil", "bil", "bip", "bil"}, {false, false, false, false}, 7},
    {"NotRotated", 0.0, 1.0, 1.0, {"bsq", "bsq", "bip", "bip"}, {false, false, false, false}, 7},
    {"RotatedBack42",
     -42.0,
     1.0,
     1.0,
     {"bip", "bip", "bil", "bsq"},
     {false, false, false, false},
     7},
    {"TieInsideTheGrid",
     30.0,
     3.5,
     2.0,
     {"bil", "bil", "bsq", "bil"},
     {false, false, false, false},
     7},
    {"BigEndian", 30.0, 1.0, 1.0, {"bil", "bip", "bip", "bil"}, {true, true, true, true}, 7},
    // Rows of a width where a faster placing between converted points
    // would show in the last bits.
    {"WideRotated30",
     30.0,
     1.0,
     1.0,
     {"bil", "bil", "bip", "bil"},
     {false, false, false, false},
     203},
    {"WideRotated135",
     135.0,
     2.0,
     1.0,
     {"bil", "bsq", "bip", "bil"},
     {false, false, false, false},
     64},
};

INSTANTIATE_TEST_SUITE_P(Forms, AvirisNgGrid, testing::ValuesIn(kGridCases),
                         [](const testing::TestParamInfo<GridCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// Rows 0 and nscan - 1 have no pixel: they take the time of the nearest row
// with one, and fill everywhere else; their pixels keep their grid places.
TEST(AvirisNgGridRows, PaddingRowsTakeTheNearestRowsTime) {
    TempDir dir;
    const GridLine g = default_grid();
    AvirisNgPrivateData *d = open_quietly(write_grid(dir, g));
    const GridPlaces places(g.zone);
    // Taken from the date in the file name and not from the record's start_time, so the day itself
    // is checked as well, which expect_row's own midnight cannot do.
    const double midnight = midnight_of(2019, 9, 23);
    for (int s : {0, g.nscan - 1}) {
        read_aviris_ng(d, s);
        expect_row(d, g, s, places, true);
        const int nearest = s == 0 ? 1 : g.nscan - 2;
        // Row 1's centre pixel is padding: its centre-most is the one after.
        const int centre = nearest == 1 ? g.npix / 2 + 1 : g.npix / 2;
        // Row 0 borrows from row 1, whose pixel 3 is padding, so pixel 4 counts: 18.25 + 0.001 +
        // 0.0004 = 18.2514 hours. Row 5 borrows from row 4, pixel 3: 18.2543 hours.
        EXPECT_EQ(d->scan_time, midnight + g.utc(nearest, centre) * 3600.0) << s;
        EXPECT_EQ(d->alt, -9999.0f);
        for (int p = 0; p < g.npix; p++) EXPECT_EQ(d->pixel_time[p], AVNG_FILL);
    }
    close_aviris_ng(d);
}

// Threads of this process, as the kernel lists them.
std::size_t process_threads() {
    // Each thread has one entry in this folder; the dot entries are left out. A running process
    // has at least one thread, so 0 means that the folder could not be read, and the caller's
    // ASSERT_GT turns that into a failure instead of a comparison of 0 with 0.
    std::size_t count = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') count++;
    }
    closedir(tasks);
    return count;
}

// A wide row is converted on the calling thread: an open record leaves
// the process with the threads it had, so a host may fork between reads.
TEST(AvirisNgGridRows, WideRowsStartNoThread) {
    TempDir dir;
    GridLine g = default_grid();
    g.npix = 203;
    make_headers(&g);
    // Counted before the open, so that threads started by the open and kept would show as well as
    // those of a read.
    const std::size_t before = process_threads();
    ASSERT_GT(before, 0U);
    AvirisNgPrivateData *d = open_quietly(write_grid(dir, g));
    ASSERT_NE(d, nullptr);
    const GridPlaces places(g.zone);
    for (int s : {1, 2}) {
        ASSERT_EQ(read_aviris_ng(d, s), 0);
        expect_row(d, g, s, places, true);
        EXPECT_EQ(process_threads(), before) << s;
    }
    close_aviris_ng(d);
}

// The names the files of a grid line are found under, and what is
// known without the lookup table or the location image.
TEST(AvirisNgGridNames, FindsTheFilesUnderEveryName) {
    // An empty name stands for a file that is not written. altitude is true only where both the
    // lookup table and the location image are there: the table leads from a grid pixel to its raw
    // pixel, and the location image has the ground elevation of that raw pixel, so one without the
    // other gives no altitude.
    const struct {
        const char *label;
        const char *rdn, *obs, *glt, *loc;
        bool altitude;
    } cases[] = {
        {"Versioned", "ang20190923t181500_rdn_v2p9_img", "ang20190923t181500_rdn_v2p9_obs_ort",
         "ang20190923t181500_rdn_v2p9_glt", "ang20190923t181500_rdn_v2p9_loc", true},
        {"LaterReadme", "ang20190923t181500_rdn_v2p9_img", "ang20190923t181500_obs_ort",
         "ang20190923t181500_ort_glt", "ang20190923t181500_rdn_v2p9_loc", true},
        {"TopofluxExample", "ang20190923t181500_2rdn_img", "ang20190923t181500_obs_ort",
         "ang20190923t181500_2rdn_glt", "ang20190923t181500_2rdn_loc", true},
        {"Subset", "ang20190923t181500_rdn_7000-7010", "ang20190923t181500_obs_ort_7000-7010",
         "ang20190923t181500_glt_7000-7010", "ang20190923t181500_loc_7000-7010", true},
        {"SubsetObservation", "ang20190923t181500_rdn_7000-7010",
         "ang20190923t181500_obs_7000-7010", "ang20190923t181500_ort_glt",
         "ang20190923t181500_loc_7000-7010", true},
        {"NoLookupTable", "ang20190923t181500_rdn_v2p9_img", "ang20190923t181500_rdn_v2p9_obs_ort",
         "", "ang20190923t181500_rdn_v2p9_loc", false},
        {"NoLocation", "ang20190923t181500_rdn_v2p9_img", "ang20190923t181500_rdn_v2p9_obs_ort",
         "ang20190923t181500_rdn_v2p9_glt", "", false},
    };
    for (const auto &c : cases) {
        TempDir dir;
        GridLine g = default_grid();
        g.rdn = c.rdn;
        g.obs = c.obs;
        g.glt = c.glt;
        g.loc = c.loc;
        std::string errors;
        const std::string header = write_grid(dir, g);
        AvirisNgPrivateData *d = open_quietly(header, &errors);
        ASSERT_NE(d, nullptr) << c.label;
        // The record keeps the image's path without .hdr; comparing it shows under which name the
        // file was found.
        EXPECT_EQ(std::string(d->obs.name), dir.file(c.obs)) << c.label;
        EXPECT_EQ(d->have_altitude, c.altitude ? 1 : 0) << c.label;
        if (c.altitude) {
            EXPECT_EQ(errors, "") << c.label;
            EXPECT_EQ(std::string(d->glt.name), dir.file(c.glt)) << c.label;
        } else {
            EXPECT_NE(errors.find("-W- "), std::string::npos) << c.label;
            EXPECT_NE(errors.find(header +
                                  ": no lookup table and location image: altitude is not known\n"),
                      std::string::npos)
                << c.label << errors;
        }
        read_aviris_ng(d, 3);
        expect_row(d, g, 3, GridPlaces(g.zone), c.altitude);
        close_aviris_ng(d);
    }
}

// The ISOFIT subset names of a line in sensor geometry open on the raw road.
TEST(AvirisNgGridNames, OpensTheSubsetNamesOfALineInSensorGeometry) {
    TempDir dir;
    ng_fixture::NgLine line = ng_fixture::default_line(4, 3, 2);
    line.name = "ang20170323t202244";
    ng_fixture::make_headers(&line);
    const char *names[] = {"ang20170323t202244_rdn_7000-7010", "ang20170323t202244_loc_7000-7010",
                           "ang20170323t202244_obs_7000-7010"};
    const ng_fixture::File files[] = {ng_fixture::File::kRdn, ng_fixture::File::kLoc,
                                      ng_fixture::File::kObs};
    // The arrays run in step with line.header, where 1 is the location image and 2 the observation
    // image; in GridLine's arrays 1 is the observation image.
    for (int k = 0; k < 3; k++) {
        std::string text;
        for (const std::string &l : line.header[k]) text += l + "\n";
        ravel_test::write_text(dir.file(std::string(names[k]) + ".hdr"), text);
        const std::string bytes = ng_fixture::image_bytes(line, files[k]);
        ravel_test::write_bytes(dir.file(names[k]), bytes.data(), bytes.size());
    }
    AvirisNgPrivateData *d = open_quietly(dir.file(std::string(names[0]) + ".hdr"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->grid, 0);
    EXPECT_EQ(std::string(d->loc.name), dir.file(names[1]));
    for (int s = 0; s < 3; s++) {
        read_aviris_ng(d, s);
        ng_fixture::expect_scan(d, line, s);
    }
    close_aviris_ng(d);
}

// The real grid headers (30 x 25, 425 bands, bsq, no rotation, wavelengths
// only in the band names, no fwhm) over a small synthetic image.
TEST(AvirisNgGridReal, OpensTheRealGridHeaders) {
    TempDir dir;
    GridLine g;
    g.rdn = "ang20160910t185702_2rdn_img";
    g.obs = "ang20160910t185702_obs_ort";
    g.glt = "";
    g.loc = "";
    // These fields repeat what the real header texts say. write_grid makes the image bytes, and
    // expect_row the expected values, from the fields, so both have to agree with the headers.
    // make_headers is not called here, as it would overwrite the real texts.
    g.npix = 30;
    g.nscan = 25;
    g.nbands = 425;
    g.rotation = 0.0;
    g.easting = 353128.751647949;
    g.northing = 3813729.76806641;
    g.pixel = 15.0;
    g.interleave[0] = "bsq";
    g.interleave[1] = "bsq";
    // The whole file goes in as one entry; write_grid only puts a line end after each entry, so
    // the text arrives otherwise unchanged.
    g.header[0] = {ravel_test::read_text(kRealHeaders + "isofit/ang20160910t185702_2rdn_img.hdr")};
    g.header[1] = {
        ravel_test::read_text(kRealHeaders + "isofit/ang20160910t185702_obs_ortdem_mod.hdr")};
    std::string errors;
    AvirisNgPrivateData *d = open_quietly(write_grid(dir, g), &errors);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(errors.find("-W- "), std::string::npos) << errors;
    EXPECT_NE(errors.find(g.rdn + ".hdr: no \"fwhm\": band widths are not known\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("altitude is not known"), std::string::npos) << errors;
    EXPECT_EQ(d->numBands, 425);
    EXPECT_EQ(d->wave[0], 376.44f);
    EXPECT_EQ(d->wave[424], 2500.12f);
    // The header gives no widths: none is made up.
    for (int b = 0; b < d->numBands; b++) EXPECT_EQ(d->fwhm[b], -9999.0f) << b;
    EXPECT_EQ(d->utm_zone, 11);
    EXPECT_EQ(d->rotation, 0.0);
    const GridPlaces places(11);
    for (int s : {1, 12, 23}) {
        read_aviris_ng(d, s);
        expect_row(d, g, s, places, false);
    }
    close_aviris_ng(d);
}

// ---- The tool's synthetic grid line ------------------------------------

#ifdef RAVEL_TOOL_PATH

// Runs the tool with words (each quoted); its standard output, and its
// exit status in *status.
std::string run_tool(const std::vector<std::string> &words, int *status) {
    // Single quotes keep the shell from reading spaces and special signs in a word. A single quote
    // inside a word would end the quoting early, so no word may hold one.
    std::string command = std::string("'") + RAVEL_TOOL_PATH + "'";
    for (const std::string &word : words) command += " '" + word + "'";
    command += " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return "";
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    // pclose waits for the shell that ran the tool, so it comes after the output is read to its
    // end. WEXITSTATUS has a meaning only after a normal exit; otherwise the status is -1, as it
    // is when popen fails.
    const int result = pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
}

template <typename T>
std::vector<T> read_values(const std::string &path) {
    const std::string bytes = ravel_test::read_text(path);
    // Whole elements only: 20 bytes read as double give 2 values and the last 4 bytes are dropped,
    // so callers check the size they expect. The bytes are taken in the machine's own order, and
    // memcpy avoids reading them through a wrongly aligned pointer.
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// The synthetic grid line of the tool, written once into a folder of its own.
class SynthGridLine : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // GoogleTest makes a new fixture object for each test, so the folder hangs on a static
        // pointer. It is made once before the first test, shared by the suite and deleted after
        // the last; a test may add files of its own but must leave the line's files as they are.
        dir_ = new TempDir;
        int status = 0;
        run_tool({"synth", "aviris-ng", dir_->path(), "--grid", "--lines", "48", "--samples", "36",
                  "--bands", "6"},
                 &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string &suffix) {
        return dir_->file("ang20191002t184613_rdn_v2r2_" + suffix);
    }
    static TempDir *dir_;
};

TempDir *SynthGridLine::dir_ = nullptr;

// The grid of the written "map info", read from the header's text.
GridLine grid_of_header(const std::string &header) {
    const std::string text = ravel_test::read_text(header);
    const std::size_t at = text.find("map info = {");
    // Only the map info's fields are filled in; the sizes and the rest keep GridLine's defaults,
    // which do not describe this line. That is enough for GridPlaces::centre, which reads no
    // others.
    GridLine g;
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return g;
    char hemisphere[16] = {0};
    // Eight values are stored: two tie numbers, easting, northing, one pixel size, zone,
    // hemisphere and rotation. %*f skips the second pixel size and does not count. %15[^,] reads
    // up to the comma and leaves room for the closing null in 16 characters.
    const int got = std::sscanf(text.c_str() + at,
                                "map info = {UTM, %lf, %lf, %lf, %lf, %lf, %*f, %d, %15[^,], "
                                "WGS-84, units=Meters, rotation=%lf}",
                                &g.tie_x, &g.tie_y, &g.easting, &g.northing, &g.pixel, &g.zone,
                                hemisphere, &g.rotation);
    EXPECT_EQ(got, 8) << text.substr(at, 160);
    EXPECT_STREQ(hemisphere, "North");
    return g;
}

// Every row against what made it: PROJ's conversion of the grid, the
// obs_ort's angles and times, and the altitude the flight flew at (the
// ground elevation under the centre-most pixel from the raw location
// image through the lookup table, plus the path length's vertical).
TEST_F(SynthGridLine, ReadsBackAgainstTheGridAndTheImages) {
    const GridLine g = grid_of_header(file("img.hdr"));
    EXPECT_EQ(g.rotation, 30.0);
    AvirisNgPrivateData *d = open_quietly(file("img.hdr"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->grid, 1);
    EXPECT_EQ(d->have_altitude, 1);
    EXPECT_EQ(d->utm_zone, g.zone);
    EXPECT_EQ(d->rotation, 30.0);
    const auto m = static_cast<std::size_t>(d->npix);
    const auto obs = read_values<double>(file("obs_ort"));
    const auto glt = read_values<int32_t>(file("glt"));
    const auto loc = read_values<double>(file("loc"));
    // The images are indexed by computed offsets below, so their sizes have to be right first: 11
    // bands and 2 bands on the grid, and 3 bands on the raw 36 samples by 48 lines that
    // SetUpTestSuite asked for.
    ASSERT_EQ(obs.size(), m * 11 * static_cast<std::size_t>(d->nscan));
    ASSERT_EQ(glt.size(), m * 2 * static_cast<std::size_t>(d->nscan));
    const std::size_t raw_samples = 36;
    ASSERT_EQ(loc.size(), raw_samples * 3 * 48);
    const GridPlaces places(g.zone);
    const double midnight = midnight_of(2019, 10, 2);
    int padding_rows = 0;
    std::vector<bool> column_used(m, false);
    for (int j = 0; j < d->nscan; j++) {
        ASSERT_EQ(read_aviris_ng(d, j), 0);
        // The row's offset in an image of one band. In a bil image of n bands the row starts at
        // row * n, and band b of pixel p is b * m + p further on. With m = 50, band 9 of pixel 3
        // in row 2 is at 100 * 11 + 450 + 3 = 1553.
        const std::size_t row = static_cast<std::size_t>(j) * m;
        int timed = 0;
        for (std::size_t p = 0; p < m; p++) {
            double lon = 0.0;
            double lat = 0.0;
            places.centre(g, j, static_cast<int>(p), &lon, &lat);
            EXPECT_NEAR(d->lon[p], lon, 1e-7) << j << " " << p;
            EXPECT_NEAR(d->lat[p], lat, 1e-7) << j << " " << p;
            auto band = [&](int b) {
                return obs[(row * 11) + static_cast<std::size_t>(b) * m + p];
            };
            auto fill_or = [](double v) { return v == -9999.0 ? -9999.0f : static_cast<float>(v); };
            EXPECT_EQ(d->sena[p], fill_or(band(1))) << j << " " << p;
            EXPECT_EQ(d->senz[p], fill_or(band(2))) << j << " " << p;
            EXPECT_EQ(d->sola[p], fill_or(band(3))) << j << " " << p;
            EXPECT_EQ(d->solz[p], fill_or(band(4))) << j << " " << p;
            EXPECT_EQ(d->pixel_time[p],
                      band(9) == -9999.0 ? AVNG_FILL : midnight + band(9) * 3600.0)
                << j << " " << p;
            // The first band of the table holds the raw sample, 0 for none. The table and the
            // observation image must agree on which pixels have data.
            const bool raw = glt[row * 2 + p] != 0;
            EXPECT_EQ(raw, band(9) != -9999.0) << j << " " << p;
            if (raw) {
                timed++;
                column_used[p] = true;
            }
        }
        expect_plain_places(d, j);
        if (timed == 0) {
            padding_rows++;
            EXPECT_EQ(d->alt, -9999.0f) << j;
            continue;
        }
        // The centre-most pixel with a time, and its raw pixel.
        std::size_t centre = m;
        // The same walk as in expect_row, here on the table's entries, with m standing for not
        // found. step goes no further than m / 2, so the unsigned m / 2 - step cannot wrap below
        // 0.
        for (std::size_t step = 0; step <= m / 2 && centre == m; step++) {
            if (m / 2 + step < m && glt[row * 2 + m / 2 + step] != 0) {
                centre = m / 2 + step;
            } else if (step > 0 && glt[row * 2 + m / 2 - step] != 0) {
                centre = m / 2 - step;
            }
        }
        ASSERT_LT(centre, m);
        EXPECT_EQ(d->scan_time, d->pixel_time[centre]) << j;
        const auto sample = static_cast<std::size_t>(glt[row * 2 + centre] - 1);
        const auto line = static_cast<std::size_t>(glt[row * 2 + m + centre] - 1);
        const double elevation = loc[line * raw_samples * 3 + 2 * raw_samples + sample];
        const double path = obs[row * 11 + centre];
        const double zenith = obs[row * 11 + 2 * m + centre];
        EXPECT_NEAR(d->alt, elevation + path * std::cos(zenith * 0.017453292519943295), 0.01) << j;
        // The synthetic Twin Otter flies at 5000 m, 1.5 m up and down over
        // 900 lines.
        const double flown =
            5000.0 + 1.5 * std::sin(2.0 * M_PI * static_cast<double>(line) / 900.0);
        // This check needs nothing from the images but the raw line number. The 48 lines cover
        // only 47 / 900 of the wave, so the height runs from 5000 m to at most 5000.48 m, changing
        // by about 0.01 m a line.
        EXPECT_NEAR(d->alt, flown, 0.01) << j;
    }
    // Padding rows (at least the first and the last two) and columns.
    EXPECT_GE(padding_rows, 4);
    EXPECT_FALSE(column_used[0]);
    EXPECT_FALSE(column_used[1]);
    EXPECT_FALSE(column_used[m - 1]);
    close_aviris_ng(d);
}

// GDAL places the pixel centres of the synthetic radiance where the reader
// does.
TEST_F(SynthGridLine, GdalTransformGivesTheSameCentres) {
    if (access("/usr/bin/gdaltransform", X_OK) != 0) GTEST_SKIP() << "no gdaltransform";
    AvirisNgPrivateData *d = open_quietly(file("img.hdr"));
    ASSERT_NE(d, nullptr);
    const std::string points = dir_->file("points.txt");
    std::string text;
    const int rows[] = {0, d->nscan / 2, d->nscan - 1};
    const int pixels[] = {0, d->npix / 3, d->npix - 1};
    for (int j : rows) {
        // GDAL counts pixels and lines from 0 at the outer corner of the image, so the centre of
        // pixel p in row j is p.5, j.5.
        for (int p : pixels) text += std::to_string(p) + ".5 " + std::to_string(j) + ".5\n";
    }
    ravel_test::write_text(points, text);
    const std::string command =
        "/usr/bin/gdaltransform -t_srs '+proj=longlat +datum=WGS84 "
        "+no_defs' -output_xy '" +
        file("img") + "' < '" + points + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<double, double>> gdal;
    double lon = 0.0;
    double lat = 0.0;
    while (std::fscanf(pipe, "%lf %lf", &lon, &lat) == 2) gdal.emplace_back(lon, lat);
    pclose(pipe);
    // 3 rows by 3 pixels. The error output is joined to the pipe, so a message ahead of or among
    // the numbers stops the reading of pairs and shows here as a lower count.
    ASSERT_EQ(gdal.size(), 9u);
    std::size_t k = 0;
    // The pairs carry no labels: k fits them only as long as these loops run in the order in which
    // the points were written.
    for (int j : rows) {
        read_aviris_ng(d, j);
        for (int p : pixels) {
            EXPECT_NEAR(d->lon[p], gdal[k].first, 1e-7) << j << " " << p;
            EXPECT_NEAR(d->lat[p], gdal[k].second, 1e-7) << j << " " << p;
            k++;
        }
    }
    close_aviris_ng(d);
}

// ravel info names the map grid; dump and quicklook read the grid line.
TEST_F(SynthGridLine, TheToolShowsTheMapGrid) {
    int status = 0;
    const std::string info = run_tool({"info", file("img.hdr")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("geometry from the map grid"), std::string::npos) << info;
    EXPECT_NE(info.find("Map grid      UTM zone 10 North, 5 m pixels, rotated 30 degrees\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("(pixel centres of the map grid)"), std::string::npos) << info;
    // The padding rows have no altitude: the range is that of the others.
    EXPECT_NE(info.find("Altitude      50"), std::string::npos) << info;
    const std::string json = run_tool({"info", "--format", "json", file("img.hdr")}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("\"map_grid\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"rotation_deg\": 30.0"), std::string::npos) << json;

    AvirisNgPrivateData *d = open_quietly(file("img.hdr"));
    ASSERT_NE(d, nullptr);
    const int scan = d->nscan / 2;
    // The record holds one row at a time, so the last read has to be that of the row compared with
    // the dump.
    for (int s = 0; s <= scan; s++) read_aviris_ng(d, s);
    const std::string pixel = std::to_string(d->npix / 2);
    const std::string dump = run_tool({"dump", "--scan", std::to_string(scan), "--pixels", pixel,
                                       "--bands", "0", file("img.hdr")},
                                      &status);
    EXPECT_EQ(status, 0);
    char expected[64];
    // The newline put in front for the search ties the match to the start of a line: the pixel,
    // then longitude and latitude, both rounded to 7 decimals.
    std::snprintf(expected, sizeof expected, "%s,%.7f,%.7f,", pixel.c_str(), d->lon[d->npix / 2],
                  d->lat[d->npix / 2]);
    EXPECT_NE(dump.find(std::string("\n") + expected), std::string::npos) << dump << expected;
    close_aviris_ng(d);

    const std::string png = dir_->file("quicklook.png");
    run_tool({"quicklook", file("img.hdr"), png}, &status);
    EXPECT_EQ(status, 0);
    const std::string bytes = ravel_test::read_text(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0);
}

#endif  // RAVEL_TOOL_PATH

// ---- Failures ---------------------------------------------------------

struct GridFailure {
    const char *label;
    // Runs on a line whose headers are already made. Changing a field that stands in a header
    // needs make_headers again, or a direct change of the header text; changing image values alone
    // needs neither.
    std::function<void(GridLine *)> spoil;
    int status;
    const char *message;  // "@" stands for the folder
    int scan;             // -2: the open fails
};

void PrintTo(const GridFailure &c, std::ostream *os) { *os << c.label; }

class AvirisNgGridDeathTest : public testing::TestWithParam<GridFailure> {};

// Runs only inside EXPECT_EXIT, in a child that is expected to end before the call returns, so the
// record is not closed.
void open_and_forget(const std::string &header) {
    AvirisNgPrivateData *data = nullptr;
    open_aviris_ng(header.c_str(), &data);
}

void read_and_forget(AvirisNgPrivateData *data, int scan) { read_aviris_ng(data, scan); }

TEST_P(AvirisNgGridDeathTest, EndsTheProcessWithOneLine) {
    const GridFailure &c = GetParam();
    TempDir dir;
    GridLine g = default_grid();
    c.spoil(&g);
    const std::string header = write_grid(dir, g);
    std::string text;
    for (const char *m = c.message; *m != '\0'; m++) {
        if (*m == '@') {
            text += dir.path();
        } else {
            text += *m;
        }
    }
    // The text holds dots, brackets and quotes that must match as they stand, so it is escaped,
    // after the folder has been put in for each "@". EXPECT_EXIT searches the child's error output
    // for the pattern.
    const std::string message = error_prefix("read_aviris_ng.cpp") + regex_escape(text);
    // -2 stands for a failure in the open itself. Otherwise the open has to succeed in this
    // process, and the read fails in the child that EXPECT_EXIT makes, so the record here stays
    // open and is closed afterwards.
    if (c.scan == -2) {
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(c.status), message);
        return;
    }
    AvirisNgPrivateData *d = open_quietly(header);
    ASSERT_NE(d, nullptr);
    EXPECT_EXIT(read_and_forget(d, c.scan), testing::ExitedWithCode(c.status), message);
    close_aviris_ng(d);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Changes the radiance header alone; the other headers keep the default map info. A later
// make_headers would undo the change.
void set_map_info(GridLine *g, const std::string &text) {
    for (auto &l : g->header[0]) {
        if (l.compare(0, 8, "map info") == 0) l = text;
    }
}

// In LookupTableBeyondTheRawImage the first pixel with data is pixel 1 of row 1: sample (1 + 1) %
// 5 + 1 = 3 and line (2 + 1) % 9 + 1 + 9 = 13, the numbers in the message.
const GridFailure kGridFailures[] = {
    {"NoObservationOnTheGrid", [](GridLine *g) { g->obs = ""; }, 255,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: no observation image on its map grid beside it (tried "
     "@/ang20190923t181500_rdn_v2p9_obs_ort.hdr, @/ang20190923t181500_obs_ort.hdr)\n",
     -2},
    {"ObservationOfOtherLines",
     [](GridLine *g) {
         // The image gets 5 rows as well, so it agrees with its own header and differs only from
         // the radiance image's 6.
         g->obs_rows = 5;
         make_headers(g);
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_obs_ort.hdr: \"lines\" is 5, but the radiance header "
     "@/ang20190923t181500_rdn_v2p9_img.hdr has 6\n",
     -2},
    {"LookupTableOfOtherLines",
     [](GridLine *g) {
         g->glt_rows = 7;
         make_headers(g);
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_glt.hdr: \"lines\" is 7, but the radiance header "
     "@/ang20190923t181500_rdn_v2p9_img.hdr has 6\n",
     -2},
    {"LookupTableBeyondTheRawImage", [](GridLine *g) { g->glt_line_shift = 9; }, 1,
     "@/ang20190923t181500_rdn_v2p9_glt row 1 pixel 1: raw sample 3 line 13 lies outside the 5 "
     "samples x 9 lines of @/ang20190923t181500_rdn_v2p9_loc\n",
     -2},
    {"NotUtm",
     [](GridLine *g) {
         set_map_info(g, "map info = {Geographic Lat/Lon, 1, 1, -117.5, 34.5, 1e-4, 1e-4, WGS-84}");
     },
     1,
     "AVIRIS-NG header @/ang20190923t181500_rdn_v2p9_img.hdr: map info projection \"Geographic "
     "Lat/Lon\" is not supported: only UTM is read\n",
     -2},
    {"SouthernGrid",
     [](GridLine *g) {
         set_map_info(g, "map info = {UTM, 1, 1, 353128.75, 3813729.77, 5, 5, 11, South, WGS-84}");
     },
     1,
     "AVIRIS-NG header @/ang20190923t181500_rdn_v2p9_img.hdr: map info hemisphere \"South\" is not "
     "supported: only North is read\n",
     -2},
    {"NotWgs84",
     [](GridLine *g) {
         set_map_info(g, "map info = {UTM, 1, 1, 353128.75, 3813729.77, 5, 5, 11, North, NAD27}");
     },
     1,
     "AVIRIS-NG header @/ang20190923t181500_rdn_v2p9_img.hdr: map info datum \"NAD27\" is not "
     "supported: only WGS-84 is read\n",
     -2},
    {"GridOutsideTheZone",
     [](GridLine *g) {
         // The centre of pixel 0 is 2.5 m from the corner each way: 353131.25 is shown as 353131,
         // and 1e20 - 2.5 is still 1e20 in a double.
         set_map_info(g, "map info = {UTM, 1, 1, 353128.75, 1e20, 5, 5, 11, North, WGS-84}");
     },
     1,
     "AVIRIS-NG header @/ang20190923t181500_rdn_v2p9_img.hdr: the map grid puts pixel 0 of row 0 "
     "at (353131, 1e+20), which is no position in UTM zone 11\n",
     -2},
    {"TimeNotANumber",
     [](GridLine *g) {
         // Band 9 is the time. The value sits in the image, so no header changes; the open has to
         // succeed, and the failure comes with the read of row 3.
         g->plants.push_back({ng_fixture::File::kObs, 3, 4, 9, kNaN});
     },
     1, "@/ang20190923t181500_rdn_v2p9_obs_ort scan 3 pixel 4: UTC time is not a finite number\n",
     3},
    {"ZenithNotANumber",
     [](GridLine *g) {
         g->plants.push_back({ng_fixture::File::kObs, 2, 1, 2, kNaN});
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_obs_ort scan 2 pixel 1: to-sensor zenith is not a finite "
     "number\n",
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, AvirisNgGridDeathTest, testing::ValuesIn(kGridFailures),
                         [](const testing::TestParamInfo<GridFailure> &param_info) {
                             return std::string(param_info.param.label);
                         });

}  // namespace
