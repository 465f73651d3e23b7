// Headers as common tools write them (Spectral Python, GDAL, ENVI): lists
// on the key's own line, the AVIRIS map grid given only by "map info", the
// PRISM image named by the ENVI convention, and the warnings for a header
// whose image layout differs from the one the readers read.  The forms the
// readers always read are covered by their own suites and read unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aviris_fixture.h"
#include "libravel.h"
#include "prism_fixture.h"
#include "testkit.h"

namespace {

namespace fx = aviris_fixture;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// These prefixes open the patterns given to EXPECT_EXIT, which takes them as regular expressions.
// Text appended to them therefore needs its special characters escaped, as in "\\(2\\)", or has to
// pass through regex_escape.
const std::string kAvirisError = error_prefix("read_aviris.cpp");
const std::string kPartError = error_prefix("header_part.cpp");

// The default AVIRIS header with its wavelength and fwhm lists (its last
// lines) replaced by lists.
std::string header_with_lists(const fx::FlightLine &fl, const std::string &lists) {
    // The cut drops the rest of the header from the wavelength list on, so a caller's lists have
    // to supply fwhm as well as wavelength. Keys placed in front of them, such as data gain
    // values, land between the remaining keys and the lists.
    const std::string text = fx::header_text(fl);
    return text.substr(0, text.find("wavelength = {")) + lists;
}

// The default companion-road flight line, its header given.
AvirisPrivateData *open_with_header(const TempDir &dir, const fx::FlightLine &fl,
                                    const std::string &header, std::string *errors = nullptr) {
    // The companion files go first and the given header is written after them, so that header is
    // the text standing under header_name when the line is opened.
    fx::write_companion(dir, fl);
    ravel_test::write_text(fx::header_name(dir, fl), header);
    // The capture ends before the function returns, because googletest allows one stderr capture
    // at a time and a caller may start its own. Without an errors pointer the printed text is
    // dropped. The caller owns the returned data and ends it with close_aviris.
    testing::internal::CaptureStderr();
    AvirisPrivateData *data = fx::open_companion(dir, fl);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = printed;
    return data;
}

// "v0 , v1 , ..." with each value written with %.8g.
std::string joined(const std::vector<double> &values, const char *separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); i++) {
        char value[32];
        // Eight significant digits, not eight decimals: 365.12345678 is written as 365.12346. A
        // test that compares with what was read has to start from the written text, not from the
        // double.
        std::snprintf(value, sizeof value, "%.8g", values[i]);
        text += (i == 0 ? "" : separator) + std::string(value);
    }
    return text;
}

// ---- AVIRIS lists -----------------------------------------------------

struct ListForm {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as googletest requires.
    const char *label;
    const char *lists;
};

// googletest finds this overload through the namespace of ListForm and prints the label for a
// parameter instead of its raw bytes. It has to stay in the same namespace as the struct.
void PrintTo(const ListForm &c, std::ostream *os) { *os << c.label; }

class AvirisListForm : public testing::TestWithParam<ListForm> {};

TEST_P(AvirisListForm, ReadsEveryValue) {
    TempDir dir;
    const fx::FlightLine fl = fx::default_flight_line();
    AvirisPrivateData *data = open_with_header(dir, fl, header_with_lists(fl, GetParam().lists));
    // The expected numbers are exact in binary (400.5, 410.25, 9.5, 9.75), so plain equality holds
    // whichever layout they were parsed from. The third entry of both arrays must still be zero: a
    // trailing comma or a closing brace on its own line must not count as another value.
    EXPECT_EQ(data->wave[0], 400.5f);
    EXPECT_EQ(data->wave[1], 410.25f);
    EXPECT_EQ(data->wave[2], 0.0f);
    EXPECT_EQ(data->fwhm[0], 9.5f);
    EXPECT_EQ(data->fwhm[1], 9.75f);
    EXPECT_EQ(data->fwhm[2], 0.0f);
    close_aviris(data);
}

// The rows state the same four numbers and differ in line breaks, blanks and commas, so one test
// body serves them all. A new row has to keep these numbers.
const ListForm kListForms[] = {
    {"OneEntryPerLine", "wavelength = {\n 400.5 ,\n 410.25 }\nfwhm = {\n 9.5 ,\n 9.75 }\n"},
    {"OneLineWithBlanks", "wavelength = { 400.5 , 410.25 }\nfwhm = { 9.5 , 9.75 }\n"},
    {"OneLineWithoutBlanks", "wavelength = {400.5,410.25}\nfwhm = {9.5,9.75}\n"},
    {"OverThreeLines", "wavelength = { 400.5,\n  410.25\n}\nfwhm = {9.5,\n 9.75,\n }\n"},
    {"TrailingComma", "wavelength = { 400.5, 410.25, }\nfwhm = { 9.5, 9.75 , }\n"},
};

INSTANTIATE_TEST_SUITE_P(Forms, AvirisListForm, testing::ValuesIn(kListForms),
                         [](const testing::TestParamInfo<ListForm> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST(AvirisLongList, ValuesCutBetweenLinePartsAreJoined) {
    // 224 values of eight decimals make a line of about 4,000 characters,
    // read in parts of 499: values cut between parts must come back whole.
    TempDir dir;
    fx::FlightLine fl = fx::default_flight_line();
    // The band count is raised before fill_defaults runs; the tests in this file that resize a
    // flight line keep that order.
    fl.nbands = AV_MAXBANDS;
    fx::fill_defaults(fl);
    std::vector<double> wave;
    std::vector<double> fwhm;
    for (int j = 0; j < AV_MAXBANDS; j++) {
        // The steps give neighbouring bands different digits, so a value that is cut, lost or
        // shifted by one place shows up as a mismatch. The wavelengths run from 365.12 to about
        // 2508.68 over the 224 bands.
        wave.push_back(365.12345678 + 9.61234567 * j);
        fwhm.push_back(9.87654321 - 0.00123456 * j);
    }
    const std::string lists =
        "wavelength = { " + joined(wave, " , ") + " }\nfwhm = {" + joined(fwhm, ",") + "}\n";
    // The position of the first line end is the length of the wavelength line. Four parts of 499
    // hold 1,996 characters, so a line of more than 2,000 needs at least five parts and is cut
    // several times. Without this check a shorter number format could leave the test passing with
    // nothing cut.
    ASSERT_GT(lists.find('\n'), 2000u);
    AvirisPrivateData *data = open_with_header(dir, fl, header_with_lists(fl, lists));
    for (int j = 0; j < AV_MAXBANDS; j++) {
        // The expected value takes the same road as the header's: written with %.8g, parsed as a
        // double, then narrowed to float. Narrowing wave[j] directly could give a neighbouring
        // float, because the digits after the eighth never reach the header.
        char text[32];
        std::snprintf(text, sizeof text, "%.8g", wave[j]);
        EXPECT_EQ(data->wave[j], static_cast<float>(std::strtod(text, nullptr))) << j;
        std::snprintf(text, sizeof text, "%.8g", fwhm[j]);
        EXPECT_EQ(data->fwhm[j], static_cast<float>(std::strtod(text, nullptr))) << j;
    }
    close_aviris(data);
}

TEST(AvirisLongListDeathTest, LimitsAndTheEndOfTheHeader) {
    // One value more than AV_MAXBANDS, 225 in all, while the header itself still states 2 bands.
    // That is why the expected messages speak of 2 bands although the length of the list ends the
    // run. The names maxBands and AV_MAXBANDS in them tell the wavelength case from the gain case.
    std::vector<double> values(AV_MAXBANDS + 1, 500.0);
    const std::string too_long = "{ " + joined(values, " , ") + " }";
    const struct {
        const char *label;
        std::string lists;
        std::string message;
    } cases[] = {
        {"225 wavelengths", "wavelength = " + too_long + "\nfwhm = {9.5, 9.5}\n",
         kAvirisError + "number of bands \\(2\\) from AVIRIS file > maxBands \\(224\\)\n"},
        {"225 gains",
         "data gain values = " + too_long + "\nwavelength = {400, 410}\nfwhm = {9.5, 9.5}\n",
         kAvirisError + "number of bands \\(2\\) from AVIRIS file > AV_MAXBANDS \\(224\\)\n"},
        {"list not closed", "wavelength = {400, 410}\nfwhm = {9.5,\n 9.5,\n",
         kPartError + "unable to read all of the required metadata from aviris/prism file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        ravel_test::write_text(fx::header_name(dir, fl), header_with_lists(fl, c.lists));
        // The statement runs in a child process, so the files have to be on disk before it starts,
        // and its data pointer never reaches the parent. The case passes if open_aviris ends the
        // process with status 1 and the message appears on stderr; a normal return fails it.
        EXPECT_EXIT(
            {
                AvirisPrivateData *data = nullptr;
                open_aviris(fx::header_name(dir, fl).c_str(), "", "", "", &data);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

// ---- AVIRIS map info --------------------------------------------------

// The default header without the five description keys of the grid, with
// map_info in their place.
std::string header_with_map_info(const fx::FlightLine &fl, const std::string &map_info) {
    // The keys are blanked in a copy, so the caller's flight line keeps its grid values and can
    // still be used to write the companion files.
    fx::FlightLine bare = fl;
    bare.rotation = bare.pixel_size = bare.northing = bare.easting = bare.utm_zone = "";
    std::string text = fx::header_text(bare);
    const std::size_t lists = text.find("wavelength = {");
    return text.substr(0, lists) + map_info + "\n" + text.substr(lists);
}

// Every longitude and latitude of the flight line, scan by scan.
std::vector<double> positions(AvirisPrivateData *data) {
    std::vector<double> all;
    testing::internal::CaptureStdout();
    // The reader fills one row of the lon and lat arrays per call, so the row is copied after its
    // scan has been read. The result holds npix longitudes and then npix latitudes for scan 0, the
    // same for scan 1, and so on: scan s starts at index s * 2 * npix. Its stdout is captured and
    // dropped.
    for (int s = 0; s < data->nscan; s++) {
        read_aviris(data, s);
        const std::size_t row = static_cast<std::size_t>(s) * data->npix;
        all.insert(all.end(), data->lon + row, data->lon + row + data->npix);
        all.insert(all.end(), data->lat + row, data->lat + row + data->npix);
    }
    testing::internal::GetCapturedStdout();
    return all;
}

TEST(AvirisMapInfo, GivesTheGridOfTheDescriptionKeys) {
    // The same grid stated both ways gives the same positions bit for bit:
    // "rotation angle = 27" turns the grid clockwise, "rotation=-27.0" in
    // map info counter-clockwise.
    const struct {
        const char *rotation_angle;
        const char *map_info;
    } cases[] = {
        {"0",
         "map info = { UTM , 1 , 1 , 500000.000 , 4000000.000 , 15.0 , 15.0 , 11 , North , "
         "WGS-84 , units=Meters }"},
        {"27",
         "map info = {UTM, 1.000, 1.000, 500000.0, 4000000.0, 1.5e+01, 1.5e+01, 11, "
         "North, WGS-84, units=Meters, rotation=-27.0000}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation_angle);
        // Two directories are needed because both versions of the flight line use the same file
        // names; in one directory the second header would replace the first.
        TempDir described;
        TempDir mapped;
        fx::FlightLine fl = fx::default_flight_line();
        fl.rotation = c.rotation_angle;
        fx::fill_defaults(fl);
        fx::write_companion(described, fl);
        AvirisPrivateData *by_keys = fx::open_companion(described, fl);
        AvirisPrivateData *by_map_info =
            open_with_header(mapped, fl, header_with_map_info(fl, c.map_info));
        EXPECT_EQ(by_map_info->utmZone, 11);
        // Both readers must hold the rotation in the sense of the description key, so -27 from map
        // info has to be stored as 27. The first case has no rotation entry and must come out as
        // 0.
        EXPECT_EQ(by_map_info->rotation, by_keys->rotation);
        EXPECT_EQ(by_map_info->easting, by_keys->easting);
        EXPECT_EQ(by_map_info->northing, by_keys->northing);
        EXPECT_EQ(by_map_info->pixSize, by_keys->pixSize);
        // Vector equality compares the sizes and then every double exactly, with no tolerance: the
        // two ways of stating the grid have to lead to the same stored numbers before any position
        // is computed.
        EXPECT_EQ(positions(by_map_info), positions(by_keys));
        close_aviris(by_map_info);
        close_aviris(by_keys);
    }
}

// A one-band flight line of npix x nscan whose companion files lie under the
// grid of a real flight line (UTM zone 17, corner 663139.01, 4406866.6).
fx::FlightLine line_of_the_real_grid(int npix, int nscan) {
    // The pixel size is not set here, because the tests that use this line state 16.4 in their own
    // map info, and header_with_map_info blanks the description key anyway.
    fx::FlightLine fl = fx::default_flight_line();
    fl.npix = npix;
    fl.nscan = nscan;
    fl.nbands = 1;
    fl.utm_zone = "17";
    fl.easting = "663139.01";
    fl.northing = "4406866.6";
    fx::fill_defaults(fl);
    return fl;
}

TEST(AvirisMapInfo, TiePointAwayFromTheFirstPixel) {
    // The tie point (663139.01, 4406866.6) stands at image position
    // (11, 21): the corner of pixel 10 of scan 20.
    TempDir dir;
    // Twelve pixels by 22 scans is just enough to hold pixel 10 of scan 20 with a neighbour after
    // it on both axes.
    const fx::FlightLine fl = line_of_the_real_grid(12, 22);
    AvirisPrivateData *data = open_with_header(
        dir, fl,
        header_with_map_info(fl,
                             "map info = { UTM , 11 , 21 , 663139.010 , 4406866.600 , 16.400 "
                             ", 16.400 , 17 , North , WGS-84 , units=Meters , "
                             "rotation=-27.0000 }"));
    testing::internal::CaptureStdout();
    read_aviris(data, 20);
    testing::internal::GetCapturedStdout();
    const fx::LonLat tie = fx::utm_to_lonlat(17, 663139.01, 4406866.6);
    // Map info counts from 1 and the arrays from 0, so (11, 21) becomes pixel 10 of scan 20, index
    // 20 * 12 + 10 = 250. Rotation turns the grid about the tie point and leaves that point in
    // place, so the expected position needs no rotation. The tolerance of 2e-6 degrees is about
    // 0.2 m of latitude, far below the 16.4 m pixel.
    EXPECT_NEAR(data->lon[20 * 12 + 10], tie.lon, 2e-6);
    EXPECT_NEAR(data->lat[20 * 12 + 10], tie.lat, 2e-6);
    close_aviris(data);
}

TEST(AvirisMapInfo, CornersAgreeWithGdal) {
    // The shell returns a non-zero status when the program is not found, and the test is then
    // skipped rather than failed, so the suite also runs on machines without GDAL.
    if (std::system("gdaltransform --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gdaltransform (gdal-bin) is not installed";
    }
    // GDAL reads the same header (with the keys it needs) and image; its
    // pixel/line (0, 0) is the upper-left corner of the first pixel, the
    // position the reader gives pixel 0 of scan 0.  (GDAL moves a tie point
    // away from (1, 1) along the map axes even on a rotated grid, so the
    // rotated case keeps the tie point at (1, 1).)
    const char *cases[] = {
        "map info = { UTM , 1 , 1 , 663139.010 , 4406866.600 , 16.400 , 16.400 , 17 , North , "
        "WGS-84 , units=Meters , rotation=-27.0000 }",
        "map info = { UTM , 2.5 , 3 , 663139.010 , 4406866.600 , 16.400 , 16.400 , 17 , North , "
        "WGS-84 , units=Meters }",
    };
    // In the second header the tie point lies 1.5 pixels and 2 lines from the image corner. Pixel
    // (0, 0) therefore stands at easting 663139.01 - 1.5 * 16.4 = 663114.41 and northing 4406866.6
    // + 2 * 16.4 = 4406899.4.
    for (const char *map_info : cases) {
        SCOPED_TRACE(map_info);
        TempDir dir;
        const fx::FlightLine fl = line_of_the_real_grid(6, 5);
        AvirisPrivateData *data = open_with_header(
            dir, fl,
            header_with_map_info(fl, std::string(map_info) + "\ndata type = 2\nbyte order = 1"));
        const std::vector<double> ours = positions(data);
        close_aviris(data);

        const std::string input = dir.file("corners.txt");
        // One "pixel line" pair per row, in the same order as the corners array below. The answers
        // come back in input order, so the two lists have to be changed together.
        ravel_test::write_text(input, "0 0\n5 0\n0 4\n5 4\n");
        const std::string command = "gdaltransform -t_srs '+proj=longlat +datum=WGS84' " +
                                    fx::image_name(dir, fl) + " < " + input;
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        const int corners[4][2] = {{0, 0}, {5, 0}, {0, 4}, {5, 4}};
        for (const auto &corner : corners) {
            double lon = 0.0;
            double lat = 0.0;
            double height = 0.0;
            ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf", &lon, &lat, &height), 3) << command;
            // The index follows the layout of positions: for corner (5, 4) with 6 pixels the row
            // starts at 4 * 2 * 6 = 48, the longitude is at 53 and the latitude 6 further on, at
            // 59, the last of the 60 values.
            const std::size_t row = static_cast<std::size_t>(corner[1]) * 2 * fl.npix;
            EXPECT_NEAR(ours[row + corner[0]], lon, 2e-6) << corner[0] << " " << corner[1];
            EXPECT_NEAR(ours[row + fl.npix + corner[0]], lat, 2e-6)
                << corner[0] << " " << corner[1];
        }
        pclose(pipe);
    }
}

TEST(AvirisMapInfo, DescriptionKeysWinOverMapInfo) {
    TempDir dir;
    const fx::FlightLine fl = fx::default_flight_line();
    std::string header = fx::header_text(fl);
    // The zone, easting and pixel size in this map info differ from those of the description keys,
    // so a value taken from the wrong source shows in the checks below.
    header.insert(header.find("wavelength = {"),
                  "map info = { UTM , 1 , 1 , 1.0 , 2.0 , 3.0 , 3.0 , 17 , North , WGS-84 }\n");
    AvirisPrivateData *data = open_with_header(dir, fl, header);
    EXPECT_EQ(data->utmZone, 11);
    EXPECT_EQ(data->easting, 500000.0f);
    EXPECT_EQ(data->pixSize, 15.0f);
    close_aviris(data);
}

TEST(AvirisMapInfoDeathTest, FormsThatAreNotRead) {
    // Apart from the first, which is not UTM at all, the rows spoil one property of an otherwise
    // accepted line, so the message can be traced to that property. The message quotes the value
    // as the header writes it. Number parsers such as strtod accept "nan" and "inf", so these need
    // a check of their own.
    const struct {
        const char *map_info;
        const char *message;
    } cases[] = {
        {"map info = { Geographic Lat/Lon , 1 , 1 , -121.0 , 36.0 , 1e-4 , 1e-4 , WGS-84 }",
         "map info projection \"Geographic Lat/Lon\" is not supported: only UTM is read"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 15 , 11 , South , WGS-84 }",
         "map info hemisphere \"South\" is not supported: only North is read"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 15 , 11 , North , NAD-27 }",
         "map info datum \"NAD-27\" is not supported: only WGS-84 is read"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 15 , 11 , North , WGS-84 , "
         "units=Feet }",
         "map info units \"units=Feet\" is not supported: only units=Meters is read"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 30 , 11 , North , WGS-84 }",
         "map info pixel sizes \"15 and 30\" is not supported: only one size for both axes is "
         "read"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 15 , 61 , North , WGS-84 }",
         "map info UTM zone \"61\" is not supported: only zones 1 to 60 is read"},
        {"map info = { UTM , 1 , 1 , nan , 4000000 , 15 , 15 , 11 , North , WGS-84 }",
         "map info value \"nan\" is not a finite number"},
        {"map info = { UTM , 1 , 1 , 500000 , 4000000 , 15 , 15 , 11 , North , WGS-84 , "
         "rotation=inf }",
         "map info value \"inf\" is not a finite number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map_info);
        TempDir dir;
        const fx::FlightLine fl = fx::default_flight_line();
        fx::write_companion(dir, fl);
        ravel_test::write_text(fx::header_name(dir, fl), header_with_map_info(fl, c.map_info));
        EXPECT_EXIT(
            {
                AvirisPrivateData *data = nullptr;
                open_aviris(fx::header_name(dir, fl).c_str(), "", "", "", &data);
            },
            testing::ExitedWithCode(1),
            kAvirisError + "AVIRIS header " + regex_escape(fx::header_name(dir, fl)) + ": " +
                regex_escape(c.message) + "\n");
    }
}

// ---- Warnings ---------------------------------------------------------

// errors holds exactly the one warning of module about subject (nothing
// when warning is empty).
void expect_warning(const std::string &errors, const std::string &module,
                    const std::string &subject, const std::string &warning) {
    // An empty warning means that stderr must hold nothing at all, not merely that this warning is
    // absent.
    if (warning.empty()) {
        EXPECT_EQ(errors, "");
        return;
    }
    // The line number in the reader's source is left open as [0-9]+, so edits there do not break
    // the tests. FullMatch needs the pattern to cover the whole text, so a second warning or a
    // repeated one fails too.
    const std::string expected = "-W- libravel/" + regex_escape(module) +
                                 " line [0-9]+: " + regex_escape(subject) + ": " +
                                 regex_escape(warning) + "\n";
    EXPECT_TRUE(testing::internal::RE::FullMatch(errors, expected)) << errors;
}

TEST(AvirisLayoutWarning, NamesTheHeaderTheKeyAndWhatIsRead) {
    const struct {
        const char *lines;  // inserted before the lists, or after them
        // True puts the lines at the very end of the header, after the wavelength and fwhm lists.
        // A reader that stopped looking once it had the keys it needs would miss them there.
        bool after_every_key;
        const char *warning;
    } cases[] = {
        {"byte order = 1\ndata type = 2\nheader offset = 0\n", false, ""},
        {"byte order = 0\n", false,
         "\"byte order = 0\" is not 1 (big-endian); the image is read as big-endian 16-bit "
         "counts"},
        {"data type = 12\n", false,
         "\"data type = 12\" is not 2 (16-bit signed integers); the image is read as 16-bit "
         "signed integers"},
        {"header offset = 512\n", true,
         "\"header offset = 512\" is not 0; the image is read from its first byte"},
        {"byte order = 0\n", true,
         "\"byte order = 0\" is not 1 (big-endian); the image is read as big-endian 16-bit "
         "counts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        const fx::FlightLine fl = fx::default_flight_line();
        std::string header = fx::header_text(fl);
        header.insert(c.after_every_key ? header.size() : header.find("wavelength = {"), c.lines);
        std::string errors;
        AvirisPrivateData *data = open_with_header(dir, fl, header, &errors);
        expect_warning(errors, "read_aviris.cpp", "AVIRIS header " + fx::header_name(dir, fl),
                       c.warning);
        close_aviris(data);
    }
}

// ---- A real header re-saved by Spectral Python ------------------------

// The values of a one-line list of the header text, read independently.
std::vector<float> header_list(const std::string &text, const std::string &key) {
    std::vector<float> values;
    // Searching for the key together with " = {" passes over longer keys such as "wavelength
    // units". The 4 added to the key's length below is the length of " = {", so the list starts
    // just after the brace.
    const std::size_t start = text.find(key + " = {");
    const std::size_t end = text.find('}', start);
    std::string list = text.substr(start + key.size() + 4, end - start - key.size() - 4);
    // The walk goes from comma to comma. For "400, 410" the first comma is at 3, the second value
    // starts at 4, and strtod skips its blank. When no comma is left, substr runs to the end of
    // the list and npos ends the loop. A trailing comma would add a 0, so the list must not have
    // one.
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t comma = list.find(',', at);
        values.push_back(
            static_cast<float>(std::strtod(list.substr(at, comma - at).c_str(), nullptr)));
        at = comma == std::string::npos ? comma : comma + 1;
    }
    return values;
}

TEST(RealHeader, SpectralPythonSubsetOfAnAvirisFlightLine) {
    const std::string real = ravel_test::read_text(
        RAVEL_SOURCE_DIR "/tests/data/pycoal/f080702t01p00r08rdn_c_sc01_ort_img_123_456.hdr");
    ASSERT_FALSE(real.empty());
    // With open_with_header this flight line names and shapes the companion files, while the
    // header read is the real text. Its grid values therefore have to agree with that text.
    fx::FlightLine fl = fx::default_flight_line();
    fl.stem = "f080702t01p00r08rdn_c";
    fl.npix = 1;
    fl.nscan = 1;
    fl.nbands = AV_MAXBANDS;
    fl.interleave = "bip";
    fl.utm_zone = "17";
    fl.easting = "663139.01";
    fl.northing = "4406866.6";
    fl.pixel_size = "16.4";
    fx::fill_defaults(fl);
    const std::vector<float> wave = header_list(real, "wavelength");
    const std::vector<float> fwhm = header_list(real, "fwhm");
    ASSERT_EQ(wave.size(), 224u);
    ASSERT_EQ(fwhm.size(), 224u);

    // As saved: the grid from its description block, lists on one line each,
    // and a warning that the little-endian image is read big-endian.
    TempDir saved;
    std::string errors;
    AvirisPrivateData *data = open_with_header(saved, fl, real, &errors);
    EXPECT_EQ(std::vector<float>(data->wave, data->wave + 224), wave);
    EXPECT_EQ(std::vector<float>(data->fwhm, data->fwhm + 224), fwhm);
    EXPECT_EQ(data->interleave, 0);
    EXPECT_EQ(data->utmZone, 17);
    EXPECT_EQ(data->rotation, 27.0f);
    EXPECT_EQ(data->pixSize, 16.4f);
    EXPECT_EQ(data->easting, 663139.01f);
    // Floats between 4.2 and 8.4 million are 0.5 apart, so 4406866.6f is really 4406866.5. The f
    // suffix matters: the double 4406866.6 would not compare equal.
    EXPECT_EQ(data->northing, 4406866.6f);
    // A search for one fragment, unlike expect_warning, allows for other text on stderr.
    EXPECT_NE(errors.find("\"byte order = 0\" is not 1 (big-endian)"), std::string::npos) << errors;
    const std::vector<double> described = positions(data);
    close_aviris(data);

    // Without its description block the grid comes from its map info, to
    // the same positions.
    std::string bare = real;
    // The second argument of erase is a length, hence the subtraction. It relies on the
    // description block standing before "samples ="; everything between the two goes, and with it
    // the grid keys inside the block.
    bare.erase(bare.find("description = {"), bare.find("samples =") - bare.find("description = {"));
    TempDir resaved;
    data = open_with_header(resaved, fl, bare);
    EXPECT_EQ(data->utmZone, 17);
    EXPECT_EQ(positions(data), described);
    close_aviris(data);
}

// ---- PRISM ------------------------------------------------------------

PrismPrivateData *open_prism_quietly(const std::string &header, std::string *errors = nullptr) {
    PrismPrivateData *data = nullptr;
    // stdout and stderr can be captured at the same time, but neither twice, so a caller must not
    // have a capture of its own open. The caller ends the returned data with close_prism.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    open_prism(header.c_str(), &data);
    const std::string printed_errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    if (errors != nullptr) *errors = printed_errors;
    return data;
}

TEST(PrismEnviImageName, OpensTheImageBesideItsHeader) {
    TempDir dir;
    const std::string base = dir.file(prism_fixture::kName);
    const std::string header = base + "_rdn_v1k_img.hdr";
    ravel_test::write_text(header, prism_fixture::header_text());
    // The image is named as the header without ".hdr", and no _rdn_ort image is written, so the
    // reader has to fall back on this name. The printed line is checked to show which file it
    // opened.
    prism_fixture::write_image(base + "_rdn_v1k_img");
    PrismPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    open_prism(header.c_str(), &data);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Opening prism image file " + base + "_rdn_v1k_img\n"),
              std::string::npos)
        << printed;
    testing::internal::CaptureStdout();
    // Scans are counted from 0, so scan 3 is the fourth record. The expected 1 + 0.5 * 45 = 23.5
    // is exact in a float, which allows plain equality.
    read_prism(data, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data->Lt[0], 1.0f + 0.5f * 45);  // record 4, pixel 0, band 0
    close_prism(data);
}

TEST(PrismEnviImageNameDeathTest, NeitherImageExists) {
    TempDir dir;
    const std::string base = dir.file(prism_fixture::kName);
    const std::string header = base + "_rdn_v1k_img.hdr";
    ravel_test::write_text(header, prism_fixture::header_text());
    // No image is written here, so both names have to fail, and the message has to give both. This
    // reader leaves with status 255, where the AVIRIS cases above expect 1.
    EXPECT_EXIT(
        {
            PrismPrivateData *data = nullptr;
            open_prism(header.c_str(), &data);
        },
        testing::ExitedWithCode(255),
        error_prefix("read_prism.cpp") + "unable to open " + regex_escape(base) + "_rdn_ort or " +
            regex_escape(base) + "_rdn_v1k_img\n");
}

TEST(PrismLayoutWarning, NamesTheHeaderTheKeyAndWhatIsRead) {
    // The byte order case has the host's value, 0, written into its expected text, which is
    // little-endian in ENVI headers; the table therefore fits a little-endian host. The two
    // nanometer rows state the same unit and differ in the wavelength values alone, so the warning
    // has to depend on the values as well as on the key.
    const struct {
        const char *lines;
        const char *warning;
    } cases[] = {
        {"byte order = 0\ndata type = 4\nheader offset = 0\nwavelength units = Micrometers\n", ""},
        {"byte order = 1\n",
         "\"byte order = 1\" is not the host's byte order (0); the image is read in the host's "
         "byte order"},
        {"data type = 5\n",
         "\"data type = 5\" is not 4 (32-bit floats); the image is read as 32-bit floats"},
        {"header offset = 64\n",
         "\"header offset = 64\" is not 0; the image is read from its first byte"},
        // Nanometres stated, and values to match: stored times 1000.
        {"wavelength units = Nanometers\n@nm",
         "the wavelengths are in nanometers (\"wavelength units = Nanometers\"); the stored wave "
         "and fwhm values are the header's times 1000"},
        // Nanometres stated, micrometre values: no warning.
        {"wavelength units = Nanometers\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        std::string lines = c.lines;
        std::string header = prism_fixture::header_text();
        // "@nm" is a mark for this loop and not header text. It is cut off before the lines are
        // inserted, and it asks for the wavelength list to be rewritten in nanometers.
        const std::size_t nm = lines.find("@nm");
        if (nm != std::string::npos) {
            lines.erase(nm);
            // 18 is the length of "{0.40, 0.50, 0.60}" with its braces. It has to change with that
            // text, or the replacement would leave part of the old list behind or eat into what
            // follows.
            header.replace(header.find("{0.40, 0.50, 0.60}"), 18, "{400.0, 500.0, 600.0}");
        }
        header.insert(header.find("Alt ="), lines);
        TempDir dir;
        const std::string path = dir.file(std::string(prism_fixture::kName) + "_rdn_ort.hdr");
        ravel_test::write_text(path, header);
        prism_fixture::write_image(dir.file(std::string(prism_fixture::kName) + "_rdn_ort"));
        std::string errors;
        PrismPrivateData *data = open_prism_quietly(path, &errors);
        expect_warning(errors, "read_prism.cpp", "PRISM header " + path, c.warning);
        close_prism(data);
    }
}

}  // namespace
