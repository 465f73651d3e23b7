// Tests of the AVIRIS-NG reader: the open (names, the three headers, the
// images' sizes), the scan read (positions, angles, time, altitude,
// radiance, fill) in every interleave and byte order, and each failure.
//
// Every test writes its flight line into a temporary folder: three headers
// in the form of the real products' (lists on one line, "header offset = 0",
// "byte order = 0", band names) and three images whose every value is known,
// so that what a read hands over is checked bit for bit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "epochal.h"
#include "libravel.h"
#include "ng_fixture.h"
#include "testkit.h"

namespace {

using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;
using namespace ng_fixture;  // NOLINT(google-build-using-namespace)

// These two are planted into the images as values that no header can name as fill. In the radiance
// they test what is handed over, in the geometry they must end the read.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The real headers kept in the repository (tests/data, with their sources).
const std::string kRealHeaders = std::string(RAVEL_SOURCE_DIR) + "/tests/data/";

// The reader hands the record back twice, as its result and through the pointer argument, and this
// helper checks that both agree. The caller owns the record and closes it with close_aviris_ng.
AvirisNgPrivateData *open_quietly(const std::string &header, std::string *output = nullptr) {
    AvirisNgPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    AvirisNgPrivateData *result = open_aviris_ng(header.c_str(), &data);
    // Fetching the text also ends the capture, so it is done whether or not the caller asked for
    // the output.
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output != nullptr) *output = printed;
    EXPECT_EQ(result, data);
    return data;
}

// ---- The open ---------------------------------------------------------

TEST(AvirisNgOpen, FillsTheFlightLineFields) {
    TempDir dir;
    const NgLine line = default_line(6, 3, 4);
    std::string printed;
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line), &printed);
    EXPECT_EQ(d->npix, 6);
    EXPECT_EQ(d->nscan, 3);
    EXPECT_EQ(d->numBands, 4);
    for (int b = 0; b < 4; b++) {
        char text[32];
        // The expected number is parsed from text with two decimals, the form the header holds.
        // The sum itself, such as 376.86 + 5.01, may differ from the parsed 381.87 in its last bit
        // and would make an exact comparison fragile.
        std::snprintf(text, sizeof text, "%.2f", 376.86 + 5.01 * b);
        EXPECT_EQ(d->wave[b], static_cast<float>(std::strtod(text, nullptr))) << b;
        std::snprintf(text, sizeof text, "%.2f", 5.57 + 0.01 * b);
        EXPECT_EQ(d->fwhm[b], static_cast<float>(std::strtod(text, nullptr))) << b;
    }
    // The start comes from the name alone, ang20190923t181500: 18:15:00 UTC on 23 September 2019.
    // Until a scan is read, the scan time equals it.
    EXPECT_EQ(d->start_time, utc_midnight(2019, 9, 23) + 18 * 3600 + 15 * 60);
    EXPECT_EQ(d->scan_time, d->start_time);
    EXPECT_EQ(d->year, 2019);
    EXPECT_EQ(d->month, 9);
    EXPECT_EQ(d->day, 23);
    // The months before September have 243 days in a common year, and 243 + 23 = 266.
    EXPECT_EQ(d->doy, 266);
    EXPECT_EQ(d->hour, 18);
    EXPECT_EQ(d->min, 15);
    EXPECT_EQ(d->sec, 0.0f);
    // Here msec counts from midnight, not within the second: 65700 s make 65700000 ms.
    EXPECT_EQ(d->msec, (18 * 3600 + 15 * 60) * 1000);
    EXPECT_EQ(d->rdn.interleave, 1);
    EXPECT_EQ(d->rdn.record, nullptr);  // bil radiance is read straight into Lt
    EXPECT_EQ(d->loc.bands, 3);
    EXPECT_EQ(d->obs.bands, 11);
    // One scan record holds every band of every pixel of a line: 6 * 11 * 8 = 528 bytes for the
    // float64 observation and 6 * 4 * 4 = 96 for the float32 radiance.
    EXPECT_EQ(d->obs.record_bytes, 6 * 11 * 8);
    EXPECT_EQ(d->rdn.record_bytes, 6 * 4 * 4);
    EXPECT_EQ(d->rdn.swap, 0);
    EXPECT_EQ(d->loc.have_ignore, 1);
    EXPECT_EQ(d->loc.ignore, -9999.0);
    EXPECT_EQ(std::string(d->obs.name), dir.file("ang20190923t181500_rdn_v2p9_obs"));
    EXPECT_NE(printed.find("Date of AVIRIS-NG flight: 2019-09-23T18:15:00.000Z\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(close_aviris_ng(d), 0);
    // Closing a null pointer is allowed and counts as success, so a caller can close without a
    // test of its own.
    EXPECT_EQ(close_aviris_ng(nullptr), 0);
}

TEST(AvirisNgOpen, ReadsWavelengthsInMicrometresAsNanometres) {
    TempDir dir;
    NgLine line = default_line();
    // The comma and blank before the closing brace must not count as a fourth, empty item. The
    // fwhm list below is spread over several lines, which the header reader has to join.
    replace_line(&line, File::kRdn, "wavelength =", "wavelength = {0.37686, 0.38187, 0.38688 ,}");
    replace_line(&line, File::kRdn, "fwhm =", "fwhm = {\n0.00557,\n0.00558,\n0.00559}");
    // The key is written with capitals on purpose: keys are matched without regard to case.
    line.header[0].emplace_back("Wavelength Units = Micrometers");
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    const double waves[] = {0.37686, 0.38187, 0.38688};
    const double widths[] = {0.00557, 0.00558, 0.00559};
    for (int b = 0; b < 3; b++) {
        // The scaling is done in double and narrowed to float once at the end. Narrowing first and
        // multiplying afterwards could change the last bit, and the comparison is exact.
        EXPECT_EQ(d->wave[b], static_cast<float>(waves[b] * 1000.0)) << b;
        EXPECT_EQ(d->fwhm[b], static_cast<float>(widths[b] * 1000.0)) << b;
    }
    close_aviris_ng(d);
}

// The real products' headers drive the reader: a fixture line whose three
// headers are the real texts (10 x 10, 425 bands, bil, no ignore value).
TEST(AvirisNgOpen, ReadsALineWithTheRealHeaders) {
    TempDir dir;
    NgLine line = default_line(10, 10, 425);
    // The name sets the start to 20:22:44, that is 20.3789 h. It has to agree with the times given
    // further down, or the scans could be put on another day.
    line.name = "ang20170323t202244";
    const char *real[] = {"isofit/ang20170323t202244_rdn_7000-7010.hdr",
                          "isofit/ang20170323t202244_loc_7000-7010.hdr",
                          "isofit/ang20170323t202244_obs_7000-7010.hdr"};
    for (int k = 0; k < 3; k++) {
        line.header[k].clear();
        std::string text = ravel_test::read_text(kRealHeaders + real[k]);
        ASSERT_FALSE(text.empty()) << real[k];
        // The whole header text becomes a single entry of the list. Its final newline is dropped
        // so that it ends like the one-line entries of the other tests.
        if (text.back() == '\n') text.pop_back();
        line.header[k].push_back(text);
    }
    // The first scan is at 20:22:44.4, just after the start in the name, and each further scan is
    // 0.36 s later.
    line.utc = [](int s) { return 20.379 + s * 0.0001; };
    line.plants.push_back({File::kRdn, 4, 3, 200, -9999.0});  // no ignore value: data
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    EXPECT_EQ(d->numBands, 425);
    EXPECT_EQ(d->wave[0], 376.86f);
    EXPECT_EQ(d->wave[424], 2500.54f);
    EXPECT_EQ(d->fwhm[424], 6.03f);
    EXPECT_EQ(d->rdn.have_ignore, 0);
    EXPECT_EQ(d->obs.have_ignore, 0);
    read_aviris_ng(d, 4);
    // Radiance is stored band by band, so band 200 of pixel 3 in a line of 10 pixels is at 200 *
    // 10 + 3 = 2003.
    EXPECT_EQ(d->Lt[200 * 10 + 3], -9999.0f);
    line.plants.clear();
    for (int p = 0; p < 10; p++) {
        EXPECT_EQ(d->lon[p], loc_value(4, p, 0));
        EXPECT_EQ(d->senz[p], static_cast<float>(obs_value(line, 4, p, 2)));
    }
    // The hours are summed in the same order as in the lambda above, so both sides round alike and
    // can be compared exactly.
    EXPECT_EQ(d->scan_time, utc_midnight(2017, 3, 23) + (20.379 + 4 * 0.0001) * 3600.0);
    close_aviris_ng(d);
}

// ---- The scan read ----------------------------------------------------

struct LayoutCase {
    // In each array the entries are for the radiance, the location and the observation image, in
    // that order.
    const char *label;
    const char *interleave[3];
    bool big_endian[3];
    int header_offset[3];
};

// GoogleTest finds this function by argument-dependent lookup and prints the label for a failed
// case. Without it, the report would show the raw bytes of the struct.
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.label; }

class AvirisNgLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(AvirisNgLayout, HandsOverEveryValueBitForBit) {
    const LayoutCase &c = GetParam();
    TempDir dir;
    NgLine line = default_line(5, 4, 3);
    for (int k = 0; k < 3; k++) {
        line.interleave[k] = c.interleave[k];
        line.big_endian[k] = c.big_endian[k];
        line.header_offset[k] = c.header_offset[k];
    }
    // The headers are built from the fields set above, so this call must follow them and come
    // before the line is written. Otherwise the headers would describe a different layout from the
    // images.
    make_headers(&line);
    // Fill and a not-a-number in the radiance, fill in the geometry.
    line.plants = {{File::kRdn, 1, 2, 0, -9999.0}, {File::kRdn, 2, 4, 2, kNaN},
                   {File::kRdn, 3, 0, 1, -kInf},   {File::kLoc, 2, 0, 0, -9999.0},
                   {File::kLoc, 2, 4, 1, -9999.0}, {File::kObs, 3, 1, 2, -9999.0}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    // A swap of 1 means that the file's byte order differs from the host's. With big-endian files
    // giving 1, this expectation holds on a little-endian machine.
    EXPECT_EQ(d->rdn.swap, c.big_endian[0] ? 1 : 0);
    EXPECT_EQ(d->obs.swap, c.big_endian[2] ? 1 : 0);
    const double midnight = utc_midnight(2019, 9, 23);
    // The scans are read out of order. A reader that merely went on from its last position would
    // pass with 0, 1, 2, 3 and fail here, as would one that left values of an earlier scan in the
    // record.
    for (int s : {0, 3, 1, 2}) {
        EXPECT_EQ(read_aviris_ng(d, s), 0);
        expect_scan(d, line, s);
        expect_time(d, midnight, line.utc(s), false, 2019, 9, 23, 266);
    }
    close_aviris_ng(d);
}

// The cases mix the layouts between the three files, so that a setting of one file cannot be used
// for another unnoticed. One interleave is in capitals and must be accepted. Offsets such as 1 and
// 3 are not multiples of the sample size, so the values do not start at an aligned place in the
// file.
const LayoutCase kLayoutCases[] = {
    {"AllBil", {"bil", "bil", "bil"}, {false, false, false}, {0, 0, 0}},
    {"BipObservation", {"bil", "bil", "bip"}, {false, false, false}, {0, 0, 0}},
    {"BipRadianceBsqLocation", {"bip", "bsq", "bip"}, {false, false, false}, {0, 0, 0}},
    {"BsqRadianceBipLocation", {"bsq", "BIP", "bsq"}, {false, false, false}, {0, 0, 0}},
    {"BigEndianAll", {"bil", "bil", "bil"}, {true, true, true}, {0, 0, 0}},
    {"BigEndianBipRadiance", {"bip", "bil", "bip"}, {true, false, true}, {0, 0, 0}},
    {"HeaderOffsets", {"bil", "bsq", "bip"}, {false, false, false}, {12, 8, 1}},
    {"HeaderOffsetsBsqRadiance", {"bsq", "bil", "bsq"}, {false, true, false}, {3, 0, 24}},
};

// The label becomes the last part of the test's name, so labels must be unique and made of letters
// and digits, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Files, AvirisNgLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST(AvirisNgScan, CrossesMidnightIntoTheNextYear) {
    TempDir dir;
    NgLine line = default_line(3, 4, 2);
    line.name = "ang20201231t235959";
    // 23:59:59.64, midnight, then 0.36 s and 0.72 s past it.
    line.utc = [](int s) { return s == 0 ? 23.9999 : (s - 1) * 0.0001; };
    make_headers(&line);
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    const double midnight = utc_midnight(2020, 12, 31);
    read_aviris_ng(d, 0);
    // The arguments are the midnight of the start's day, the scan's hour, whether the scan belongs
    // to the next day, and the expected date with its day of the year. It is 366 here because 2020
    // is a leap year.
    expect_time(d, midnight, 23.9999, false, 2020, 12, 31, 366);
    EXPECT_EQ(d->hour, 23);
    EXPECT_EQ(d->min, 59);
    for (int s = 1; s < 4; s++) {
        read_aviris_ng(d, s);
        expect_time(d, midnight, line.utc(s), true, 2021, 1, 1, 1);
        EXPECT_EQ(d->hour, 0);
    }
    // Scan 3 is at 0.0002 h, which is 0.72 s. This check counts from the new day's midnight and so
    // does not depend on expect_time.
    EXPECT_EQ(d->scan_time, utc_midnight(2021, 1, 1) + 0.72);
    close_aviris_ng(d);
}

TEST(AvirisNgScan, KeepsTheStartDayForTimesLessThanHalfADayBelowTheStart) {
    TempDir dir;
    NgLine line = default_line(3, 2, 2);
    line.name = "ang20190923t181500";
    // A time before the start (a clock a little behind the name), and one
    // just under 12 hours below it: both of the start's day.
    line.utc = [](int s) { return s == 0 ? 18.2 : 6.2501; };
    make_headers(&line);
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    const double midnight = utc_midnight(2019, 9, 23);
    read_aviris_ng(d, 0);
    expect_time(d, midnight, 18.2, false, 2019, 9, 23, 266);
    read_aviris_ng(d, 1);
    expect_time(d, midnight, 6.2501, false, 2019, 9, 23, 266);
    close_aviris_ng(d);
}

// A line named as starting just after midnight whose first pixels were
// taken just before it: those lie on the day before, within seconds of the
// start, not a day later.  Each pixel's own time follows the same rule.
TEST(AvirisNgScan, PutsTimesJustBeforeAMidnightStartOnTheDayBefore) {
    TempDir dir;
    NgLine line = default_line(3, 3, 2);
    line.name = "ang20210101t000001";
    // The start is 00:00:01, about 0.00028 h. Scan 0 is far more than 12 hours above it and so
    // belongs to the day before, while scans 1 and 2 are at 1.08 s and 1.44 s after midnight.
    line.utc = [](int s) { return s == 0 ? 23.9999 : (s - 1) * 0.0001 + 0.0003; };
    make_headers(&line);
    // Scan 0 now holds three kinds of time: pixel 0 before midnight, pixel 1 fill, and pixel 2 at
    // 0.72 s after midnight. The day must therefore be chosen for each pixel and not once for the
    // scan.
    line.plants = {{File::kObs, 0, 2, 9, 0.0002}, {File::kObs, 0, 1, 9, -9999.0}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    const double new_year = utc_midnight(2021, 1, 1);
    read_aviris_ng(d, 0);
    // The old reading put 23.9999 h on the start's day, a day after this.
    expect_time(d, utc_midnight(2020, 12, 31), 23.9999, false, 2020, 12, 31, 366);
    // Scan 0 is 0.36 s before midnight and the start 1 s after it, 1.36 s in all. Seconds since
    // 1970 have steps of about 2.4e-7 in a double at this size, so the difference needs a
    // tolerance.
    EXPECT_NEAR(d->start_time - d->scan_time, 1.36, 1e-6);
    EXPECT_EQ(d->pixel_time[0], utc_midnight(2020, 12, 31) + 23.9999 * 3600.0);
    EXPECT_EQ(d->pixel_time[1], AVNG_FILL);
    EXPECT_EQ(d->pixel_time[2], new_year + 0.0002 * 3600.0);
    for (int s = 1; s < 3; s++) {
        read_aviris_ng(d, s);
        expect_time(d, new_year, line.utc(s), false, 2021, 1, 1, 1);
        for (int p = 0; p < 3; p++) EXPECT_EQ(d->pixel_time[p], d->scan_time) << s << " " << p;
    }
    close_aviris_ng(d);
}

TEST(AvirisNgScan, TakesTheTimeOfTheFirstPixelThatIsNotFill) {
    TempDir dir;
    NgLine line = default_line(4, 2, 2);
    // The first two pixels have no time. Pixels 2 and 3 differ, so the expected 18.5 h shows that
    // the first usable pixel is taken and not the last one or a mean.
    line.plants = {{File::kObs, 1, 0, 9, -9999.0},
                   {File::kObs, 1, 1, 9, -9999.0},
                   {File::kObs, 1, 2, 9, 18.5},
                   {File::kObs, 1, 3, 9, 18.6}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    read_aviris_ng(d, 1);
    EXPECT_EQ(d->scan_time, utc_midnight(2019, 9, 23) + 18.5 * 3600.0);
    close_aviris_ng(d);
}

// The altitude is taken at npix / 2, or at the nearest pixel that is not
// fill (after before before), or is fill.
TEST(AvirisNgScan, TakesTheAltitudeAtTheCentreOrTheNearestPixelThatIsNotFill) {
    const struct {
        const char *label;
        int npix;
        std::vector<Plant> plants;  // of scan 0
        int pixel;                  // where the altitude comes from, -1 for none
    } cases[] = {
        {"OddCentre", 5, {}, 2},
        {"EvenCentre", 4, {}, 2},
        {"OnePixel", 1, {}, 0},
        {"CentreElevationFill", 5, {{File::kLoc, 0, 2, 2, -9999.0}}, 3},
        {"CentreAndAfterFill",
         5,
         {{File::kObs, 0, 2, 0, -9999.0}, {File::kObs, 0, 3, 2, -9999.0}},
         1},
        {"OnlyTheFirstPixel",
         4,
         {{File::kLoc, 0, 1, 2, -9999.0},
          {File::kLoc, 0, 2, 2, -9999.0},
          {File::kObs, 0, 3, 0, -9999.0}},
         0},
        {"EveryPixelFill", 2, {{File::kLoc, 0, 0, 2, -9999.0}, {File::kObs, 0, 1, 2, -9999.0}}, -1},
    };
    for (const auto &c : cases) {
        // Each case gets a folder of its own, so no file of the case before can be picked up.
        TempDir dir;
        NgLine line = default_line(c.npix, 2, 2);
        line.plants = c.plants;
        AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
        read_aviris_ng(d, 0);
        // When no pixel serves, the altitude is fill and the read still succeeds.
        if (c.pixel < 0) {
            EXPECT_EQ(d->alt, -9999.0f) << c.label;
        } else {
            const double elevation = value_of(line, File::kLoc, 0, c.pixel, 2);
            const double path = value_of(line, File::kObs, 0, c.pixel, 0);
            const double zenith = value_of(line, File::kObs, 0, c.pixel, 2);
            // The altitude is the ground elevation plus the vertical part of the path to the
            // sensor, path * cos(zenith). It is worked out in double and narrowed once, as the
            // exact comparison requires.
            EXPECT_EQ(d->alt,
                      static_cast<float>(elevation + path * std::cos(zenith * kRadiansPerDegree)))
                << c.label;
            // The check above uses the same formula as the reader. This one holds the result
            // against a plain number, so a planted or near-zero value cannot pass on both sides.
            EXPECT_GT(d->alt, 19000.0f) << c.label;
        }
        close_aviris_ng(d);
    }
}

// Fill is whatever each header's "data ignore value" names; it is handed
// over as AVNG_FILL (FILL_LT for radiance), never as the file's value.
TEST(AvirisNgScan, HandsOverEachFilesIgnoreValueAsFill) {
    TempDir dir;
    NgLine line = default_line();
    // The three files get three different ignore values, so a value taken from the wrong header
    // would leave some of the plants below unrecognised.
    replace_line(&line, File::kRdn, "data ignore value", "data ignore value = -5.5");
    replace_line(&line, File::kLoc, "data ignore value", "data ignore value = 1e30");
    replace_line(&line, File::kObs, "data ignore value", "data ignore value = -1");
    line.plants = {{File::kRdn, 1, 0, 2, -5.5}, {File::kRdn, 1, 1, 2, -9999.0},
                   {File::kLoc, 1, 0, 0, 1e30}, {File::kLoc, 1, 1, 1, 1e30},
                   {File::kLoc, 1, 2, 2, 1e30}, {File::kObs, 1, 0, 1, -1.0},
                   {File::kObs, 1, 1, 2, -1.0}, {File::kObs, 1, 2, 3, -1.0},
                   {File::kObs, 1, 3, 4, -1.0}, {File::kObs, 1, 4, 9, -1.0}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    read_aviris_ng(d, 1);
    EXPECT_EQ(d->Lt[2 * 5 + 0], FILL_LT);
    EXPECT_EQ(d->Lt[2 * 5 + 1], -9999.0f);  // not this file's fill: data
    EXPECT_EQ(d->lon[0], AVNG_FILL);
    // Fill belongs to a single value, not to the pixel: the longitude of pixel 0 is fill while its
    // latitude is handed over unchanged.
    EXPECT_EQ(d->lat[0], loc_value(1, 0, 1));
    EXPECT_EQ(d->lat[1], AVNG_FILL);
    EXPECT_EQ(d->sena[0], -9999.0f);
    EXPECT_EQ(d->senz[1], -9999.0f);
    EXPECT_EQ(d->sola[2], -9999.0f);
    EXPECT_EQ(d->solz[3], -9999.0f);
    EXPECT_EQ(d->senz[0], static_cast<float>(obs_value(line, 1, 0, 2)));
    // The centre's elevation is fill: the altitude of pixel 3.
    const double path = obs_value(line, 1, 3, 0);
    EXPECT_EQ(d->alt,
              static_cast<float>(loc_value(1, 3, 2) +
                                 path * std::cos(obs_value(line, 1, 3, 2) * kRadiansPerDegree)));
    // Only pixel 4 lacks a time, so the scan keeps the time of pixel 0.
    EXPECT_EQ(d->scan_time, utc_midnight(2019, 9, 23) + line.utc(1) * 3600.0);
    close_aviris_ng(d);
}

// Without a "data ignore value" no radiance is fill: -9999 is handed over.
// (In the geometry it would be a value out of range, and refused.)
TEST(AvirisNgScan, HandsOverIgnoreLikeRadiancesWhenTheHeaderHasNoIgnoreValue) {
    TempDir dir;
    NgLine line = default_line();
    remove_line(&line, File::kRdn, "data ignore value");
    line.plants = {{File::kRdn, 0, 1, 1, -9999.0}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    read_aviris_ng(d, 0);
    // The index is 1 * 5 + 1, band 1 and pixel 1, in a line of five pixels.
    EXPECT_EQ(d->Lt[1 * 5 + 1], -9999.0f);
    close_aviris_ng(d);
}

// A radiance ignore value is compared as the float32 the image holds for
// it: "-9999.1" names the float32 nearest to it.
TEST(AvirisNgScan, ComparesTheRadianceIgnoreValueInFloat32) {
    TempDir dir;
    NgLine line = default_line();
    replace_line(&line, File::kRdn, "data ignore value", "data ignore value = -9999.1");
    // The nearest float32 to -9999.1 is not equal to the double -9999.1, so a comparison in double
    // would miss the fill of pixel 3. Pixel 4 is close to the ignore value but different, and must
    // stay data.
    line.plants = {{File::kRdn, 0, 3, 0, -9999.1}, {File::kRdn, 0, 4, 0, -9999.0}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    read_aviris_ng(d, 0);
    EXPECT_EQ(d->Lt[3], FILL_LT);
    EXPECT_EQ(d->Lt[4], -9999.0f);
    EXPECT_EQ(d->Lt[2], radiance_value(0, 2, 0));
    close_aviris_ng(d);
}

TEST(AvirisNgScan, TreatsAZeroIgnoreValueAsBothZeros) {
    TempDir dir;
    NgLine line = default_line();
    // Positive and negative zero compare equal but have different bits, so a comparison of the
    // bytes would miss one of them. The third plant becomes the smallest float32 above zero and
    // shows that nothing near zero is taken for fill.
    replace_line(&line, File::kRdn, "data ignore value", "data ignore value = 0");
    line.plants = {
        {File::kRdn, 0, 0, 0, 0.0}, {File::kRdn, 0, 1, 0, -0.0}, {File::kRdn, 0, 2, 0, 1e-45}};
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    read_aviris_ng(d, 0);
    EXPECT_EQ(d->Lt[0], FILL_LT);
    EXPECT_EQ(d->Lt[1], FILL_LT);
    EXPECT_EQ(d->Lt[2], static_cast<float>(1e-45));
    close_aviris_ng(d);
}

// Run under valgrind --leak-check=full: a whole flight line, every scan.
TEST(AvirisNgLifecycle, OpensReadsEveryScanAndCloses) {
    TempDir dir;
    // The three sizes all differ, so exchanged dimensions would show. Changing the observation to
    // bip lets the run cover a rearranged image beside one in bil.
    NgLine line = default_line(7, 6, 5);
    line.interleave[2] = "bip";
    make_headers(&line);
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    for (int s = 0; s < line.nscan; s++) {
        EXPECT_EQ(read_aviris_ng(d, s), 0);
        expect_scan(d, line, s);
    }
    EXPECT_EQ(close_aviris_ng(d), 0);
}

// ---- Failures ---------------------------------------------------------

// A failure: how the line is spoiled, the exit status and the message, in
// which "@" stands for the folder of the line.
struct FailureCase {
    const char *label;
    // This changes the healthy default line in memory before any file is written, so each case
    // starts from the same good state.
    std::function<void(NgLine *)> spoil;
    // The value is 1 for contents that are refused and 255 for a file that cannot be opened, which
    // is exit status -1 as the system reports it.
    int status;
    const char *message;
    int scan;  // -2: the open fails; otherwise the read of this scan
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

// This gives EXPECT_EXIT a single statement with its own pointer. The record is not closed,
// because the open is expected to end the child process before it returns.
void open_and_forget(const std::string &header) {
    AvirisNgPrivateData *data = nullptr;
    open_aviris_ng(header.c_str(), &data);
}

void read_and_forget(AvirisNgPrivateData *data, int scan) { read_aviris_ng(data, scan); }

// The folder is put in before the escape, so that special characters in its path are escaped too.
// The prefix stays outside the escape because it is joined as a pattern.
std::string expected_message(const std::string &message, const std::string &folder) {
    std::string text;
    for (char c : message) {
        if (c == '@') {
            text += folder;
        } else {
            text += c;
        }
    }
    return error_prefix("read_aviris_ng.cpp") + regex_escape(text);
}

// The suite name ends in DeathTest because GoogleTest runs such suites before the others, while
// the process is least likely to have started threads.
class AvirisNgDeathTest : public testing::TestWithParam<FailureCase> {};

TEST_P(AvirisNgDeathTest, EndsTheProcessWithOneLine) {
    const FailureCase &c = GetParam();
    TempDir dir;
    NgLine line = default_line();
    // The order matters: the files must be written after the change, and the folder's path is
    // needed for the expected message.
    c.spoil(&line);
    const std::string header = write_line(dir, line);
    const std::string message = expected_message(c.message, dir.path());
    if (c.scan == -2) {
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(c.status), message);
        return;
    }
    // This open runs in the parent and must succeed, which shows that the fault is met only by the
    // read. The read then dies in a child process, so the parent's record is still good and is
    // closed below.
    AvirisNgPrivateData *d = open_quietly(header);
    EXPECT_EXIT(read_and_forget(d, c.scan), testing::ExitedWithCode(c.status), message);
    close_aviris_ng(d);
}

// The value is -2 and not -1, because -1 is itself a scan number that one of the cases reads.
const int kOpen = -2;

// The default line has 4 lines, 5 samples and 3 bands, which gives the sizes in the messages: 240
// bytes of radiance, 480 of location and 4 * 5 * 11 * 8 = 1760 of observation. In the case of a
// size beyond any file, the header offset leaves 107 bytes up to the largest 64-bit value, so
// adding the 240 must be caught before it overflows.
const FailureCase kFailures[] = {
    // Names.
    {"OrthorectifiedNameWithoutMapInfo",
     [](NgLine *l) { rename_line(l, "ang20190923t181500", "v2p9_ort"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_ort_img.hdr: the name says orthorectified (\"_ort\"), but the "
     "header has no \"map info\"\n",
     kOpen},
    {"NotAFlightLineName", [](NgLine *l) { rename_line(l, "ang2019092t181500x", "v2p9"); }, 1,
     "@/ang2019092t181500x_rdn_v2p9_img.hdr is not the name of an AVIRIS-NG radiance header "
     "(angYYYYMMDDtHHNNSS_rdn_<version>_img.hdr)\n",
     kOpen},
    {"NoValidDate", [](NgLine *l) { rename_line(l, "ang20190229t181500", "v2p9"); }, 1,
     "@/ang20190229t181500_rdn_v2p9_img.hdr: the flight-line name ang20190229t181500 holds no "
     "valid date and UTC time\n",
     kOpen},
    {"NoValidTime", [](NgLine *l) { rename_line(l, "ang20190923t186000", "v2p9"); }, 1,
     "@/ang20190923t186000_rdn_v2p9_img.hdr: the flight-line name ang20190923t186000 holds no "
     "valid date and UTC time\n",
     kOpen},
    // Headers.
    {"MapInfoInRadiance",
     [](NgLine *l) {
         // With map info the reader looks for an observation image on the same grid. There is none
         // in the folder, so this counts as a file that cannot be opened and has status 255.
         l->header[0].emplace_back(
             "map info = {UTM, 1, 1, 353128.75, 3813729.77, 15, 15, 11, North,WGS-84}");
     },
     255,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: no observation image on its map grid beside it (tried "
     "@/ang20190923t181500_rdn_v2p9_obs_ort.hdr, @/ang20190923t181500_obs_ort.hdr)\n",
     kOpen},
    {"MapInfoInObservation",
     [](NgLine *l) {
         // Here the radiance header has no map info, so the fault is the disagreement between two
         // headers rather than the key itself.
         l->header[2].emplace_back(
             "map info = { UTM , 1 , 1 , 0 , 0 , 15 , 15 , 11 , North , WGS-84 }");
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: the header has \"map info\", but the radiance header "
     "@/ang20190923t181500_rdn_v2p9_img.hdr has none\n",
     kOpen},
    {"NotEnvi", [](NgLine *l) { l->header[1][0] = "ENVI HEADER"; }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: not an ENVI header (its first line is not \"ENVI\")\n",
     kOpen},
    {"BraceNeverClosed",
     [](NgLine *l) { edit(l, File::kObs, "Earth-sun", "Earth-sun distance (AU),"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: header line 12: the \"{\" of \"band names\" is never "
     "closed with \"}\"\n",
     kOpen},
    {"NoSamples", [](NgLine *l) { remove_line(l, File::kRdn, "samples"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: the header has no \"samples\"\n", kOpen},
    {"ZeroLines", [](NgLine *l) { edit(l, File::kRdn, "lines", "lines = 0"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: \"lines\" is \"0\", not a whole number from 1 to "
     "2147483647\n",
     kOpen},
    {"SamplesBeyondInt32",
     [](NgLine *l) { edit(l, File::kLoc, "samples", "samples = 2147483648"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: \"samples\" is \"2147483648\", not a whole number "
     "from 1 to 2147483647\n",
     kOpen},
    {"BandsNotANumber", [](NgLine *l) { edit(l, File::kObs, "bands", "bands = eleven"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: \"bands\" is \"eleven\", not a whole number from 1 "
     "to 2147483647\n",
     kOpen},
    {"ByteOrderTwo", [](NgLine *l) { edit(l, File::kRdn, "byte order", "byte order = 2"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: \"byte order\" is \"2\", not a whole number from 0 "
     "to 1\n",
     kOpen},
    {"NoByteOrder", [](NgLine *l) { remove_line(l, File::kLoc, "byte order"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: the header has no \"byte order\"\n", kOpen},
    {"NegativeHeaderOffset",
     [](NgLine *l) { edit(l, File::kObs, "header offset", "header offset = -8"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: \"header offset\" is \"-8\", not a whole number from "
     "0 to 9223372036854775807\n",
     kOpen},
    {"UnknownInterleave", [](NgLine *l) { edit(l, File::kRdn, "interleave", "interleave = bis"); },
     1, "@/ang20190923t181500_rdn_v2p9_img.hdr: \"interleave\" is \"bis\", not bil, bip or bsq\n",
     kOpen},
    {"IgnoreValueNotFinite",
     [](NgLine *l) { edit(l, File::kLoc, "data ignore value", "data ignore value = nan"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: \"data ignore value\" is \"nan\", not a finite "
     "number\n",
     kOpen},
    {"RadianceOfFloat64", [](NgLine *l) { edit(l, File::kRdn, "data type", "data type = 5"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: \"data type\" is 5, but an AVIRIS-NG radiance image "
     "holds float32 (data type = 4)\n",
     kOpen},
    {"LocationOfFloat32", [](NgLine *l) { edit(l, File::kLoc, "data type", "data type = 4"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: \"data type\" is 4, but an AVIRIS-NG location image "
     "holds float64 (data type = 5)\n",
     kOpen},
    {"LocationOfFourBands", [](NgLine *l) { edit(l, File::kLoc, "bands", "bands = 4"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: \"bands\" is 4, but an AVIRIS-NG location image "
     "holds 3 bands\n",
     kOpen},
    {"ObservationOfTenBands", [](NgLine *l) { edit(l, File::kObs, "bands", "bands = 10"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: \"bands\" is 10, but an AVIRIS-NG observation image "
     "holds 11 bands\n",
     kOpen},
    {"LocationOfOtherSamples", [](NgLine *l) { edit(l, File::kLoc, "samples", "samples = 6"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: \"samples\" is 6, but the radiance header "
     "@/ang20190923t181500_rdn_v2p9_img.hdr has 5\n",
     kOpen},
    {"ObservationOfOtherLines", [](NgLine *l) { edit(l, File::kObs, "lines", "lines = 3"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs.hdr: \"lines\" is 3, but the radiance header "
     "@/ang20190923t181500_rdn_v2p9_img.hdr has 4\n",
     kOpen},
    {"WavelengthsForOtherBands",
     [](NgLine *l) { edit(l, File::kRdn, "wavelength", "wavelength = {376.86,381.87}"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: \"wavelength\" holds 2 values for 3 bands\n", kOpen},
    {"NoFwhm", [](NgLine *l) { remove_line(l, File::kRdn, "fwhm"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: the header has no \"fwhm\"\n", kOpen},
    {"FwhmItemNotANumber",
     [](NgLine *l) { edit(l, File::kRdn, "fwhm", "fwhm = {5.57, 5.58nm, 5.59}"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: item 2 of \"fwhm\" is \"5.58nm\", not a finite "
     "number\n",
     kOpen},
    {"WavelengthItemEmpty",
     [](NgLine *l) { edit(l, File::kRdn, "wavelength", "wavelength = {376.86,,381.87}"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: item 2 of \"wavelength\" is empty\n", kOpen},
    {"WavelengthUnitsUnknown",
     [](NgLine *l) { l->header[0].emplace_back("wavelength units = Angstrom"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: \"wavelength units\" is \"Angstrom\", not Nanometers "
     "or Micrometers\n",
     kOpen},
    // Files and sizes.
    {"EmptyRadianceHeader", [](NgLine *l) { l->header[0] = {}; }, 1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: not an ENVI header (its first line is not \"ENVI\")\n",
     kOpen},
    {"RadianceShortByOneByte", [](NgLine *l) { l->extra_bytes[0] = -1; }, 1,
     "@/ang20190923t181500_rdn_v2p9_img holds 239 bytes, but its header describes 240 (4 lines x "
     "5 samples x 3 bands x 4 bytes after a header offset of 0)\n",
     kOpen},
    {"LocationLongByOneByte", [](NgLine *l) { l->extra_bytes[1] = 1; }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc holds 481 bytes, but its header describes 480 (4 lines x "
     "5 samples x 3 bands x 8 bytes after a header offset of 0)\n",
     kOpen},
    {"ObservationHeaderOffsetNotInFile",
     [](NgLine *l) { edit(l, File::kObs, "header offset", "header offset = 8"); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs holds 1760 bytes, but its header describes 1768 (4 lines "
     "x 5 samples x 11 bands x 8 bytes after a header offset of 8)\n",
     kOpen},
    {"SizeBeyondAnyFile",
     [](NgLine *l) { edit(l, File::kRdn, "header offset", "header offset = 9223372036854775700"); },
     1,
     "@/ang20190923t181500_rdn_v2p9_img: 4 lines x 5 samples x 3 bands x 4 bytes after a header "
     "offset of 9223372036854775700 do not fit in a file\n",
     kOpen},
    {"ScanLineTooLarge",
     [](NgLine *l) {
         // All three headers get the same width, or the reader could stop at unequal samples
         // instead. A radiance line then takes 30000000 * 3 * 4 = 360000000 bytes, above the limit
         // of 268435456, which is 256 MiB.
         for (File f : {File::kRdn, File::kLoc, File::kObs}) {
             edit(l, f, "samples", "samples = 30000000");
         }
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_img.hdr: a scan line of 30000000 samples x 3 bands x 4 bytes "
     "takes 360000000 bytes, more than the 268435456 a scan line may take\n",
     kOpen},
    {"LocationScanLineTooLarge",
     [](NgLine *l) {
         // This width is chosen between two limits: a radiance line takes 240000000 bytes and
         // passes, while a location line has 8 bytes a value, takes 480000000 and is refused.
         for (File f : {File::kRdn, File::kLoc, File::kObs}) {
             edit(l, f, "samples", "samples = 20000000");
         }
     },
     1,
     "@/ang20190923t181500_rdn_v2p9_loc.hdr: a scan line of 20000000 samples x 3 bands x 8 bytes "
     "takes 480000000 bytes, more than the 268435456 a scan line may take\n",
     kOpen},
    // Scan reads.
    {"ScanBelowZero", [](NgLine *) {}, 1,
     "scan -1 is outside the scan lines 0 to 3 of the AVIRIS-NG flight line\n", -1},
    {"ScanBeyondTheLine", [](NgLine *) {}, 1,
     "scan 4 is outside the scan lines 0 to 3 of the AVIRIS-NG flight line\n", 4},
    {"LongitudeNotANumber", [](NgLine *l) { plant(l, File::kLoc, 2, 1, 0, kNaN); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc scan 2 pixel 1: longitude is not a finite number\n", 2},
    {"ElevationInfinite", [](NgLine *l) { plant(l, File::kLoc, 3, 4, 2, -kInf); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc scan 3 pixel 4: elevation is not a finite number\n", 3},
    {"UtcTimeNotANumber", [](NgLine *l) { plant(l, File::kObs, 0, 0, 9, kNaN); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs scan 0 pixel 0: UTC time is not a finite number\n", 0},
    {"SensorZenithInfinite", [](NgLine *l) { plant(l, File::kObs, 1, 2, 2, kInf); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs scan 1 pixel 2: to-sensor zenith is not a finite number\n",
     1},
    {"LatitudeBeyondThePole", [](NgLine *l) { plant(l, File::kLoc, 1, 3, 1, 90.5); }, 1,
     "@/ang20190923t181500_rdn_v2p9_loc scan 1 pixel 3: latitude 90.5 lies outside -90 to 90\n", 1},
    {"SolarAzimuthBeyondFloat32", [](NgLine *l) { plant(l, File::kObs, 2, 0, 3, 1e300); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs scan 2 pixel 0: to-sun azimuth 1e+300 lies outside -360 "
     "to 360\n",
     2},
    {"UtcTimeNegative", [](NgLine *l) { plant(l, File::kObs, 3, 2, 9, -0.5); }, 1,
     "@/ang20190923t181500_rdn_v2p9_obs scan 3 pixel 2: UTC time -0.5 lies outside 0 to 24\n", 3},
    {"EveryUtcTimeFill",
     [](NgLine *l) {
         // Every pixel has to be planted, since a single usable time would be taken for the scan
         // and the read would succeed.
         for (int p = 0; p < l->npix; p++) plant(l, File::kObs, 1, p, 9, -9999.0);
     },
     1, "@/ang20190923t181500_rdn_v2p9_obs scan 1: the UTC time of every pixel is fill\n", 1},
};

// Each row of the table becomes a test of its own, named by its label, so one failing row neither
// hides nor stops the others.
INSTANTIATE_TEST_SUITE_P(Cases, AvirisNgDeathTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// Files that cannot be opened: status -1 (255).
TEST(AvirisNgOpenDeathTest, NeedsEveryFile) {
    const struct {
        const char *missing;  // suffix of the file removed
    } cases[] = {{"_img.hdr"}, {"_loc.hdr"}, {"_obs.hdr"}, {"_img"}, {"_loc"}, {"_obs"}};
    // A fresh flight line is written for every round, so exactly one file is missing each time.
    for (const auto &c : cases) {
        TempDir dir;
        const std::string header = write_line(dir, default_line());
        const std::string gone = dir.file(std::string("ang20190923t181500_rdn_v2p9") + c.missing);
        // The removal is asserted because a mistyped suffix would leave the flight line whole, and
        // the failure reported below would then be misleading.
        ASSERT_EQ(unlink(gone.c_str()), 0) << gone;
        EXPECT_EXIT(
            open_and_forget(header), testing::ExitedWithCode(255),
            error_prefix("read_aviris_ng.cpp") + regex_escape("unable to open " + gone + "\n"))
            << c.missing;
    }
}

// An image that is not a regular file is refused at once, without waiting
// for a writer of a FIFO.
TEST(AvirisNgOpenDeathTest, ReadsOnlyRegularImages) {
    TempDir dir;
    const std::string header = write_line(dir, default_line());
    const std::string loc = dir.file("ang20190923t181500_rdn_v2p9_loc");
    // The image has to go first, because mkfifo fails when the name already exists. The header
    // stays in place, so only the kind of file is wrong.
    ASSERT_EQ(unlink(loc.c_str()), 0);
    ASSERT_EQ(mkfifo(loc.c_str(), 0600), 0);
    EXPECT_EXIT(
        open_and_forget(header), testing::ExitedWithCode(1),
        error_prefix("read_aviris_ng.cpp") + regex_escape(loc + " is not a regular file\n"));
}

// An image cut after the open: the read meets its end.
TEST(AvirisNgScanDeathTest, NeedsTheWholeScanRecord) {
    TempDir dir;
    const NgLine line = default_line();
    AvirisNgPrivateData *d = open_quietly(write_line(dir, line));
    const std::string obs = dir.file("ang20190923t181500_rdn_v2p9_obs");
    // A scan record takes 5 * 11 * 8 = 440 bytes. The cut keeps three of them, 1320 bytes, and 100
    // bytes of the fourth. It comes after the open because the open compares the file's size with
    // the header and would refuse the short image.
    ASSERT_EQ(truncate(obs.c_str(), 3 * 5 * 11 * 8 + 100), 0);
    // Scan 2 ends at byte 1320, inside what is left. Reading it in the parent shows that the cut
    // harms only the scan it goes through.
    read_aviris_ng(d, 2);  // still whole
    EXPECT_EXIT(read_and_forget(d, 3), testing::ExitedWithCode(1),
                error_prefix("read_aviris_ng.cpp") +
                    regex_escape(obs + " ends inside scan 3: 100 of 440 bytes read\n"));
    // The failed read ended only the child process, so the parent still has an open record to
    // release.
    close_aviris_ng(d);
}

}  // namespace
