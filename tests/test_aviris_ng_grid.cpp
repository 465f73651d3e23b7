// Tests of orthorectified AVIRIS-NG lines: grid rows read against PROJ's
// places of the grid and the fixture's values, in every layout; the names
// the files are found under; the real grid headers; and each failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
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

void PrintTo(const GridCase &c, std::ostream *os) { *os << c.label; }

class AvirisNgGrid : public testing::TestWithParam<GridCase> {};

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
    for (int s : {2, 1, 3, 4}) {
        EXPECT_EQ(read_aviris_ng(d, s), 0);
        expect_row(d, g, s, places, true);
        expect_plain_places(d, s);
    }
    close_aviris_ng(d);
}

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
    const double midnight = midnight_of(2019, 9, 23);
    for (int s : {0, g.nscan - 1}) {
        read_aviris_ng(d, s);
        expect_row(d, g, s, places, true);
        const int nearest = s == 0 ? 1 : g.nscan - 2;
        // Row 1's centre pixel is padding: its centre-most is the one after.
        const int centre = nearest == 1 ? g.npix / 2 + 1 : g.npix / 2;
        EXPECT_EQ(d->scan_time, midnight + g.utc(nearest, centre) * 3600.0) << s;
        EXPECT_EQ(d->alt, -9999.0f);
        for (int p = 0; p < g.npix; p++) EXPECT_EQ(d->pixel_time[p], AVNG_FILL);
    }
    close_aviris_ng(d);
}

// The names the files of a grid line are found under, and what is
// known without the lookup table or the location image.
TEST(AvirisNgGridNames, FindsTheFilesUnderEveryName) {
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
    g.npix = 30;
    g.nscan = 25;
    g.nbands = 425;
    g.rotation = 0.0;
    g.easting = 353128.751647949;
    g.northing = 3813729.76806641;
    g.pixel = 15.0;
    g.interleave[0] = "bsq";
    g.interleave[1] = "bsq";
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

// ---- Failures ---------------------------------------------------------

struct GridFailure {
    const char *label;
    std::function<void(GridLine *)> spoil;
    int status;
    const char *message;  // "@" stands for the folder
    int scan;             // -2: the open fails
};

void PrintTo(const GridFailure &c, std::ostream *os) { *os << c.label; }

class AvirisNgGridDeathTest : public testing::TestWithParam<GridFailure> {};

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
    const std::string message = error_prefix("read_aviris_ng.cpp") + regex_escape(text);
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

void set_map_info(GridLine *g, const std::string &text) {
    for (auto &l : g->header[0]) {
        if (l.compare(0, 8, "map info") == 0) l = text;
    }
}

const GridFailure kGridFailures[] = {
    {"NoObservationOnTheGrid", [](GridLine *g) { g->obs = ""; }, 255,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: no observation image on its map grid beside it (tried "
     "@/ang20190923t181500_rdn_v2p9_obs_ort.hdr, @/ang20190923t181500_obs_ort.hdr)\n",
     -2},
    {"ObservationOfOtherLines",
     [](GridLine *g) {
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
         set_map_info(g, "map info = {UTM, 1, 1, 353128.75, 1e20, 5, 5, 11, North, WGS-84}");
     },
     1,
     "AVIRIS-NG header @/ang20190923t181500_rdn_v2p9_img.hdr: the map grid puts pixel 0 of row 0 "
     "at (353131, 1e+20), which is no position in UTM zone 11\n",
     -2},
    {"TimeNotANumber",
     [](GridLine *g) {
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
