// Tests of the PRISM reader: the open (flight-line name, header keys, lists,
// map info), the scan read (time, map grid, angles, radiance) and the close.
//
// Every test writes its flight line (a "prm...t..._rdn_ort.hdr" header and a
// small float32 image) into a temporary folder.  Map coordinates are checked
// against PROJ's cs2cs command, run as a separate process.
#include <gtest/gtest.h>
#include <proj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "epochal.h"
#include "libravel.h"
#include "proj_seam.h"
#include "testkit.h"
#include "waypath.h"

namespace {

using proj_seam::disarm_planted;
using proj_seam::plant_coordinate;
using proj_seam::recorded_inputs;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// Planted as a conversion result to stand for a failed coordinate. It equals nothing, itself
// included, so the tests compare what the reader puts in its place, -9999, and do not look for the
// value itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Turns the result of std::atan into degrees, the unit in which the record keeps its angles.
const double kDegreesPerRadian = 57.29577951308232;

// ---- Fixture flight lines ---------------------------------------------

// A flight line to write: the name gives the date and start time, the
// header lines are written as they stand, the image holds nscan records of
// npix x nbands float32 values in host byte order.
struct FlightLine {
    // Only the suffixes "_rdn_ort.hdr" and "_rdn_ort" are added to this when the files are
    // written, so a test may put existing subfolders in front of it.
    std::string name = "prm20200615t170500";
    // default_flight builds the header text from these values once. Changing npix, nscan, nbands
    // or bip afterwards alters only the image, and the header keeps announcing the old shape.
    int npix = 5;
    int nscan = 4;
    int nbands = 3;
    bool bip = false;
    std::vector<std::string> header;
    int image_records = -1;  // records written; -1 for nscan
};

// The radiance stored for scan s, pixel i, band b: distinct and positive,
// except one zero that must come back as FILL_LT.
float image_value(int scan, int pixel, int band) {
    // The zero sits away from the edges of the record, at scan 1, pixel 1, band 0. Tests that
    // compare this entry have to expect FILL_LT, while the others can compare with the returned
    // value directly.
    if (scan == 1 && pixel == 1 && band == 0) return 0.0f;
    // Scan 3, pixel 2, band 1 gives 1 + 300 + 20 + 1 + 0.25 = 322.25. Values stay distinct as long
    // as pixel and band are both below 10; in wider fixtures some repeat, so those prove less
    // about position. The quarter is exact in binary, which lets the tests compare with plain
    // equality.
    return static_cast<float>(1 + scan * 100 + pixel * 10 + band) + 0.25f;
}

// The rotation is written with one decimal, so 90.0 gives "rotation=90.0}". The blanks after the
// commas matter: the progress-line test expects the pieces of this line to be echoed with them.
std::string map_info_line(double rotation) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "map info = {UTM, 1.000, 1.000, 500000.000, 4000000.000, 30.0, 30.0, 11, North, "
                  "WGS-84, units=Meters, rotation=%.1f}",
                  rotation);
    return line;
}

// The usual header of the fixture; "EndTime" comes last, so the parse
// stops there.
std::vector<std::string> default_header(int npix, int nscan, int nbands, bool bip) {
    // Tests rely on this order: they overwrite entry 0, insert lists at position 3 (before
    // "lines") and a second "lines" at position 5 (after "bands"), and insert before the last
    // entry. The two lists hold three values whatever nbands is, so the fixtures with 1, 4 or 285
    // bands also show that list length and band count may differ.
    return {"ENVI",
            "description = {PRISM radiance fixture}",
            "samples = " + std::to_string(npix),
            "lines = " + std::to_string(nscan),
            "bands = " + std::to_string(nbands),
            "header offset = 0",
            "data type = 4",
            std::string("interleave = ") + (bip ? "bip" : "bil"),
            "byte order = 0",
            map_info_line(0.0),
            "wavelength units = Micrometers",
            "wavelength = {0.40, 0.50, 0.60}",
            "fwhm = {0.010, 0.011, 0.012}",
            "Alt = 10.0",
            "EndTime = 1715"};
}

FlightLine default_flight(int npix = 5, int nscan = 4, int nbands = 3, bool bip = false) {
    FlightLine flight;
    flight.npix = npix;
    flight.nscan = nscan;
    flight.nbands = nbands;
    flight.bip = bip;
    flight.header = default_header(npix, nscan, nbands, bip);
    return flight;
}

// Replaces the header line that starts with prefix.
void replace_line(FlightLine *flight, const std::string &prefix, const std::string &line) {
    for (std::string &entry : flight->header) {
        // The first match wins, so the prefix has to be specific enough. "wavelength" alone would
        // hit "wavelength units", which comes earlier, and callers therefore pass "wavelength =".
        // An entry shorter than the prefix simply does not match.
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = line;
            return;
        }
    }
    // This marks the test as failed but does not stop it; the test goes on with the header
    // unchanged.
    ADD_FAILURE() << "no header line starts with " << prefix;
}

void remove_line(FlightLine *flight, const std::string &prefix) {
    for (auto it = flight->header.begin(); it != flight->header.end(); ++it) {
        if (it->compare(0, prefix.size(), prefix) == 0) {
            // Erasing invalidates the iterator, so the loop has to be left at once and may not
            // step on to the next entry.
            flight->header.erase(it);
            return;
        }
    }
    ADD_FAILURE() << "no header line starts with " << prefix;
}

std::vector<float> image_values(const FlightLine &flight) {
    // A count below nscan writes an image shorter than the header announces. The header text does
    // not follow this field.
    const int records = flight.image_records < 0 ? flight.nscan : flight.image_records;
    std::vector<float> values;
    for (int s = 0; s < records; s++) {
        for (int k = 0; k < flight.npix * flight.nbands; k++) {
            // k is the position within one scan's record. With 5 pixels and 3 bands, k = 6 is
            // pixel 1 of band 1 in the band-by-line layout, where each band's whole row comes
            // first, but pixel 2 of band 0 in the band-by-pixel layout, where a pixel's bands lie
            // together.
            const int pixel = flight.bip ? k / flight.nbands : k % flight.npix;
            const int band = flight.bip ? k % flight.nbands : k / flight.npix;
            values.push_back(image_value(s, pixel, band));
        }
    }
    return values;
}

// Writes the header and the image into dir; returns the header path.
std::string write_flight_line(const TempDir &dir, const FlightLine &flight) {
    std::string text;
    for (const std::string &line : flight.header) text += line + "\n";
    const std::string header = dir.file(flight.name + "_rdn_ort.hdr");
    ravel_test::write_text(header, text);
    // The image carries the header's name without ".hdr", because the open derives the image path
    // from the header path and is given nothing else to find it by.
    ravel_test::write_values(dir.file(flight.name + "_rdn_ort"), image_values(flight));
    return header;
}

// Opens quietly: the open's progress lines are captured and returned.
PrismPrivateData *open_quietly(const std::string &header, std::string *output = nullptr) {
    PrismPrivateData *data = nullptr;
    // The captured text has to be fetched right after the open, since the test framework allows
    // one stdout capture at a time. An open that is expected to end the process does not come
    // through here; the death tests use open_and_forget.
    testing::internal::CaptureStdout();
    PrismPrivateData *result = open_prism(header.c_str(), &data);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output != nullptr) *output = printed;
    // The open hands the record back twice, as its return value and through the pointer argument,
    // and both must be the same record. The caller owns it and has to pass it to close_prism.
    EXPECT_EQ(result, data);
    return data;
}

// Epoch seconds of a UTC date and time, from the C library.
double utc_epoch(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // The C library counts years from 1900 and months from 0, so June 2020 is stored as 120 and 5.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC. mktime would apply the time zone of the machine, and the
    // expected times would shift with it.
    return static_cast<double>(timegm(&fields));
}

// Longitude and latitude of UTM points, converted by PROJ's cs2cs.
std::vector<std::pair<double, double>> cs2cs_utm(
    const TempDir &dir, int zone, const std::vector<std::pair<double, double>> &points) {
    // All points go through one run of the command, and its output lines come back in input order,
    // so converted[i] belongs to points[i].
    std::string input;
    char row[128];
    for (const auto &point : points) {
        std::snprintf(row, sizeof row, "%.6f %.6f\n", point.first, point.second);
        input += row;
    }
    const std::string file = dir.file("cs2cs_input.txt");
    ravel_test::write_text(file, input);
    // Twelve decimals of a degree are printed so that the rounding of the text stays far below the
    // 1e-9 degrees the callers tolerate.
    const std::string command = "cs2cs +proj=utm +zone=" + std::to_string(zone) +
                                " +datum=WGS84 +to +proj=longlat +datum=WGS84 -f %.12f < " + file;
    std::vector<std::pair<double, double>> converted;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return converted;
    }
    double lon = 0.0;
    double lat = 0.0;
    double height = 0.0;
    // Each output line holds longitude, latitude and height; the height is read only to keep the
    // scan aligned. A line that is not three numbers ends the loop, so a point that could not be
    // converted shows up as a wrong count below.
    while (std::fscanf(pipe, "%lf %lf %lf", &lon, &lat, &height) == 3) {
        converted.emplace_back(lon, lat);
    }
    pclose(pipe);
    // This check does not stop the caller, which therefore has to compare the size once more
    // before it indexes the result.
    EXPECT_EQ(converted.size(), points.size()) << command;
    return converted;
}

// Builds the lines that the open prints for a list, numbered from 0, so a test can search for the
// whole block at once.
std::string list_print_lines(const char *label, const std::vector<double> &header_values) {
    std::string lines;
    char line[64];
    for (std::size_t i = 0; i < header_values.size(); i++) {
        // The value is narrowed to float first and scaled in double afterwards, the same steps the
        // stored values are compared against. 0.40 becomes 0.40000000596 as a float and so prints
        // as 400.000006, not 400.000000.
        std::snprintf(line, sizeof line, "i=%zu %s=%f\n", i, label,
                      static_cast<double>(static_cast<float>(header_values[i])) * 1000.0);
        lines += line;
    }
    return lines;
}

// ---- The open ---------------------------------------------------------

TEST(PrismOpen, ReadsTheFlightLineNameAndTheHeader) {
    TempDir dir;
    const std::string header = write_flight_line(dir, default_flight());
    PrismPrivateData *data = open_quietly(header);
    ASSERT_NE(data, nullptr);

    EXPECT_EQ(data->year, 2020);
    EXPECT_EQ(data->month, 6);
    EXPECT_EQ(data->day, 15);
    // 2020 is a leap year: January to May have 31 + 29 + 31 + 30 + 31 = 152 days, and June 15 is
    // day 167.
    EXPECT_EQ(data->doy, 167);
    // The start as milliseconds of its day: 17:05:00 is 61,500 seconds, hence 61,500,000.
    EXPECT_EQ(data->msec, (17 * 3600 + 5 * 60) * 1000);
    EXPECT_EQ(data->hour, 17);
    EXPECT_EQ(data->min, 5);
    EXPECT_EQ(data->sec, 0.0f);
    EXPECT_EQ(data->start_time, utc_epoch(2020, 6, 15, 17, 5, 0));
    EXPECT_EQ(data->end_time, utc_epoch(2020, 6, 15, 17, 15, 0));

    EXPECT_EQ(data->npix, 5);
    EXPECT_EQ(data->nscan, 4);
    EXPECT_EQ(data->numBands, 3);
    EXPECT_EQ(data->interleave, 1);
    // The header gives 10.0 and the record holds 3.048. The factor is the float 0.3048f widened to
    // double, and the product is narrowed at the end; using the double 0.3048 could change the
    // last bit and break the exact comparison.
    EXPECT_EQ(data->alt, static_cast<float>(10.0 * static_cast<double>(0.3048f)));
    EXPECT_EQ(data->easting, 500000.0);
    EXPECT_EQ(data->northing, 4000000.0);
    EXPECT_EQ(data->pixSize, 30.0);
    EXPECT_EQ(data->utmZone, 11);
    EXPECT_EQ(data->rotation, 0.0);

    const double waves[] = {0.40, 0.50, 0.60};
    const double fwhms[] = {0.010, 0.011, 0.012};
    for (int b = 0; b < 3; b++) {
        // The record keeps doubles, but with float precision from the header value and multiplied
        // by 1000. Comparing with 400.0 would fail, because 0.40 is not exact as a float.
        EXPECT_EQ(data->wave[b], static_cast<double>(static_cast<float>(waves[b])) * 1000.0);
        EXPECT_EQ(data->fwhm[b], static_cast<double>(static_cast<float>(fwhms[b])) * 1000.0);
        EXPECT_EQ(data->gain[b], 1.0);
    }
    // The header names three bands, so entries 0 to 2 become 1.0 and the entry after them has to
    // stay untouched.
    EXPECT_NE(data->gain[3], 1.0);
    EXPECT_NE(data->pr_fp, nullptr);
    EXPECT_NE(data->pj, nullptr);
    close_prism(data);
}

// The whole output is compared as one string, so an added, missing or reordered progress line
// fails here even when the record itself is right.
TEST(PrismOpen, PrintsItsProgressLinesInOrder) {
    TempDir dir;
    const FlightLine flight = default_flight();
    const std::string header = write_flight_line(dir, flight);
    std::string printed;
    PrismPrivateData *data = open_quietly(header, &printed);
    close_prism(data);

    const std::string base = dir.file(flight.name);
    // The base name is the header path up to "_rdn_ort.hdr". The map-info pieces are cut at commas
    // only: piece 0 keeps the key and the opening brace, the last keeps the closing brace, and the
    // others keep the blank after the comma, which is why two blanks follow ">>1)".
    const std::string expected = "2)getinbasename=" + base + "\n" +
                                 "Date of prism flight: 2020-06-15T17:05:00.000Z\n"
                                 "samples=5\n"
                                 "lines=4\n"
                                 "numBands=3\n"
                                 "Interleave=1\n"
                                 ">>0) map info = {UTM\n"
                                 ">>1)  1.000\n"
                                 ">>2)  1.000\n"
                                 ">>3)  500000.000\n"
                                 ">>4)  4000000.000\n"
                                 ">>5)  30.0\n"
                                 ">>6)  30.0\n"
                                 ">>7)  11\n"
                                 ">>8)  North\n"
                                 ">>9)  WGS-84\n"
                                 ">>10)  units=Meters\n"
                                 ">>11)  rotation=0.0}\n"
                                 "Rotation/easting/northing/pixsize/utmzone="
                                 "0.000000/500000.000000/4000000.000000/30.000000/11\n" +
                                 list_print_lines("wave", {0.40, 0.50, 0.60}) +
                                 list_print_lines("fwhm", {0.010, 0.011, 0.012}) +
                                 "Altitude=3.048000\n"
                                 "End hour=17 minute=15\n"
                                 "End Time=2020-06-15T17:15:00.000Z\n"
                                 "Opening prism image file " +
                                 base + "_rdn_ort\n";
    EXPECT_EQ(printed, expected);
}

TEST(PrismOpen, TriesTheFirstLineAndStopsAtTheLineCompletingTheItems) {
    TempDir dir;
    FlightLine flight = default_flight();
    remove_line(&flight, "lines =");
    // The key now stands in the very first line. A reader that skipped this line as a mere format
    // mark would end up without a line count, and the open would end the process.
    flight.header[0] = "lines = 4";
    // Never read: "EndTime" completes the required items before it.
    flight.header.push_back("lines = 9");
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->nscan, 4);
    close_prism(data);
}

// A zero counts as not read yet, so the later line still supplies the count. With no later line
// the open fails, which the ZeroLines case covers.
TEST(PrismOpen, TakesAPositiveLinesValueAfterAZeroOne) {
    TempDir dir;
    FlightLine flight = default_flight();
    replace_line(&flight, "lines =", "lines = 0");
    // Position 5 lies right after "bands", hence behind the zero line and before "EndTime", where
    // the parse ends.
    flight.header.insert(flight.header.begin() + 5, "lines = 4");
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->nscan, 4);
    close_prism(data);
}

// 285 bands is the largest count accepted; the TooManyBands case shows that 286 is refused.
// Reading a scan as well proves that the scan arrays have room for such a record.
TEST(PrismOpen, AcceptsTheBandLimit) {
    TempDir dir;
    const FlightLine flight = default_flight(2, 2, PR_MAXBANDS, true);
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->numBands, PR_MAXBANDS);
    EXPECT_EQ(data->gain[PR_MAXBANDS - 1], 1.0);
    read_prism(data, 1);
    // Pixel 1, band 284 lies at 1 * 285 + 284 = 569, the last of the 570 values of this two-pixel
    // record, so a short read or a short array would show here.
    EXPECT_EQ(data->Lt[PR_MAXBANDS + 284], image_value(1, 1, 284));
    close_prism(data);
}

TEST(PrismOpen, OpensAFlightLineUnderALongPath) {
    TempDir dir;
    std::string folder = dir.path();
    // Eight folders of 200 characters and a slash each add 1608 characters to the path. Each name
    // stays below the usual limit of 255 for one component, so it is the length of the whole path
    // that is tested.
    for (int depth = 0; depth < 8; depth++) {
        folder += "/" + std::string(200, static_cast<char>('a' + depth));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    FlightLine flight = default_flight();
    // write_flight_line puts the temporary folder in front of the name again, so that part and its
    // slash are cut off here and the nested folders become part of the name.
    flight.name = folder.substr(dir.path().size() + 1) + "/" + flight.name;
    const std::string header = write_flight_line(dir, flight);
    std::string printed;
    PrismPrivateData *data = open_quietly(header, &printed);
    EXPECT_NE(printed.find("Opening prism image file " + folder + "/prm20200615t170500_rdn_ort\n"),
              std::string::npos);
    EXPECT_EQ(data->start_time, utc_epoch(2020, 6, 15, 17, 5, 0));
    EXPECT_EQ(read_prism(data, 3), 0);
    EXPECT_EQ(data->Lt[0], image_value(3, 0, 0));
    close_prism(data);
}

// With a single band the entry next to it shows where the filling stops.
TEST(PrismOpen, SetsOnlyTheGainsOfItsBands) {
    TempDir dir;
    const FlightLine flight = default_flight(3, 2, 1);
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->gain[0], 1.0);
    EXPECT_NE(data->gain[1], 1.0);
    close_prism(data);
}

// The start is 23:55 on the last day of the year and "0005" is earlier on the clock, so the end
// moves on by one day and takes month and year with it: 2021-01-01 00:05, ten minutes after the
// start.
TEST(PrismOpen, TakesAnEndTimeBeforeTheStartOnTheNextDay) {
    TempDir dir;
    FlightLine flight = default_flight();
    flight.name = "prm20201231t235500";
    replace_line(&flight, "EndTime", "EndTime = 0005");
    const std::string header = write_flight_line(dir, flight);
    std::string printed;
    PrismPrivateData *data = open_quietly(header, &printed);
    EXPECT_EQ(data->start_time, utc_epoch(2020, 12, 31, 23, 55, 0));
    EXPECT_EQ(data->end_time, utc_epoch(2021, 1, 1, 0, 5, 0));
    EXPECT_NE(printed.find("End hour=0 minute=5\nEnd Time=2021-01-01T00:05:00.000Z\n"),
              std::string::npos)
        << printed;
    // The day of year stays that of the start, December 31 of a leap year, although the end lies
    // in the next year.
    EXPECT_EQ(data->doy, 366);
    close_prism(data);
}

// The end lies on the next day only when its hour and minute come before
// the start's: "EndTime" has no seconds, so an end in the start's minute is
// not a crossing of midnight.
TEST(PrismOpen, PutsTheEndOnTheNextDayOnlyBeforeTheStartMinute) {
    // With a start at 17:05:30, "1705" stays on the same day even though it lands 30 seconds
    // before the start; "1704" is an earlier minute and moves to June 16. A start at 23:59:59 with
    // "0000" gives midnight at the beginning of the next day.
    const struct {
        const char *name;
        const char *end_line;
        double end_time;
    } cases[] = {
        {"prm20200615t170530", "EndTime = 1705", utc_epoch(2020, 6, 15, 17, 5, 0)},
        {"prm20200615t170530", "EndTime = 1704", utc_epoch(2020, 6, 16, 17, 4, 0)},
        {"prm20200615t170530", "EndTime = 1706", utc_epoch(2020, 6, 15, 17, 6, 0)},
        {"prm20200615t235959", "EndTime = 0000", utc_epoch(2020, 6, 16, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        TempDir dir;
        FlightLine flight = default_flight();
        flight.name = c.name;
        replace_line(&flight, "EndTime", c.end_line);
        PrismPrivateData *data = open_quietly(write_flight_line(dir, flight));
        EXPECT_EQ(data->end_time, c.end_time) << c.name << " " << c.end_line;
        close_prism(data);
    }
}

TEST(PrismOpen, KeepsTheStartMinuteForAnEndTimeWithoutMinutes) {
    TempDir dir;
    FlightLine flight = default_flight();
    // The two digits are read as the hour. No minute follows, so the minute 5 of the start is kept
    // and the end is 18:05.
    replace_line(&flight, "EndTime", "EndTime = 18");
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->end_time, utc_epoch(2020, 6, 15, 18, 5, 0));
    close_prism(data);
}

// Map-info lines: the pieces keep their leading blanks, and empty pieces
// between adjacent commas do not count.
struct MapInfoCase {
    const char *label;
    const char *line;
    double easting, northing, pix_size, rotation;
    int zone;
};

// The test framework finds this by argument lookup and prints the label in failure messages;
// without it the raw bytes of the struct would be shown.
void PrintTo(const MapInfoCase &c, std::ostream *os) { *os << c.label; }

class PrismMapInfo : public testing::TestWithParam<MapInfoCase> {};

TEST_P(PrismMapInfo, ReadsTheGrid) {
    const MapInfoCase &c = GetParam();
    TempDir dir;
    FlightLine flight = default_flight();
    // Just this line changes, and the rest of the header stays valid, so a failing open points at
    // the map info.
    replace_line(&flight, "map info", c.line);
    const std::string header = write_flight_line(dir, flight);
    PrismPrivateData *data = open_quietly(header);
    EXPECT_EQ(data->easting, c.easting);
    EXPECT_EQ(data->northing, c.northing);
    EXPECT_EQ(data->pixSize, c.pix_size);
    EXPECT_EQ(data->rotation, c.rotation);
    EXPECT_EQ(data->utmZone, c.zone);
    close_prism(data);
}

// Each number here is exact in binary, so plain equality is enough. The AdjacentCommas line also
// leaves out the datum, and the open still has to accept it; a datum that is given must be WGS-84,
// as the refusal tests below show.
const MapInfoCase kMapInfoCases[] = {
    {"Rotated",
     "map info = {UTM, 1, 1, 512345.5, 4012345.25, 2.5, 2.5, 12, North, WGS-84, units=Meters, "
     "rotation=75.0}",
     512345.5, 4012345.25, 2.5, 75.0, 12},
    {"AdjacentCommas",
     "map info = {UTM,, 1, 1, 500100, 4000200,, 5, 5, 11, North, units=Meters, rotation=-12.5}",
     500100.0, 4000200.0, 5.0, -12.5, 11},
    {"BlankAroundRotation",
     "map info = {UTM, 1, 1, 500000, 4000000, 3, 3, 11, North, WGS-84, units=Meters, rotation = "
     "30}",
     500000.0, 4000000.0, 3.0, 30.0, 11},
};

INSTANTIATE_TEST_SUITE_P(Lines, PrismMapInfo, testing::ValuesIn(kMapInfoCases),
                         [](const testing::TestParamInfo<MapInfoCase> &param_info) {
                             // The label becomes part of the test's name, so labels must be unique
                             // and made of letters, digits and underscores, without blanks.
                             return std::string(param_info.param.label);
                         });

// Wavelength and fwhm lists: one line or continued, every comma-separated
// number read whole.
struct ListCase {
    // The line fields hold header lines as they are written to the file; waves and fwhms hold the
    // numbers expected from them, before the narrowing to float and the scaling by 1000.
    const char *label;
    std::vector<std::string> wave_lines;
    std::vector<std::string> fwhm_lines;
    std::vector<double> waves;
    std::vector<double> fwhms;
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.label; }

class PrismLists : public testing::TestWithParam<ListCase> {};

TEST_P(PrismLists, StoreAndPrintEveryValue) {
    const ListCase &c = GetParam();
    TempDir dir;
    FlightLine flight = default_flight();
    remove_line(&flight, "wavelength =");
    remove_line(&flight, "fwhm");
    // The lists come before the keys after them, so lines inside a
    // continued list are never mistaken for keys.
    auto at = flight.header.begin() + 3;
    // An insertion may move the vector's storage, so the position is taken anew from the returned
    // iterator, which points at the first inserted line. Adding the number of lines puts the fwhm
    // list directly behind the wavelength list.
    at = flight.header.insert(at, c.wave_lines.begin(), c.wave_lines.end()) +
         static_cast<long>(c.wave_lines.size());
    flight.header.insert(at, c.fwhm_lines.begin(), c.fwhm_lines.end());
    const std::string header = write_flight_line(dir, flight);
    std::string printed;
    PrismPrivateData *data = open_quietly(header, &printed);

    for (std::size_t i = 0; i < c.waves.size(); i++) {
        EXPECT_EQ(data->wave[i], static_cast<double>(static_cast<float>(c.waves[i])) * 1000.0) << i;
    }
    for (std::size_t i = 0; i < c.fwhms.size(); i++) {
        EXPECT_EQ(data->fwhm[i], static_cast<double>(static_cast<float>(c.fwhms[i])) * 1000.0) << i;
    }
    // Both blocks are searched as one string, which also proves that nothing is printed between
    // the two lists and that their order is kept.
    EXPECT_NE(printed.find(list_print_lines("wave", c.waves) + list_print_lines("fwhm", c.fwhms)),
              std::string::npos)
        << printed;
    // The index one past the expected list must not appear. For a list of five values "i=5 wave="
    // would mean that a value was split in two or that an extra one was made up.
    EXPECT_EQ(printed.find("i=" + std::to_string(c.waves.size()) + " wave="), std::string::npos);
    EXPECT_EQ(printed.find("i=" + std::to_string(c.fwhms.size()) + " fwhm="), std::string::npos);
    EXPECT_EQ(data->nscan, 4);  // the keys after the lists are still read
    close_prism(data);
}

// count values 0.400, 0.401, ... as the header text gives them.
std::vector<double> first_values(int count) {
    std::vector<double> values;
    char number[32];
    for (int i = 0; i < count; i++) {
        // The value goes through its three-decimal text and back, so it equals what reading the
        // header gives. The computed 0.4 + 0.001 * i can differ from that in its last bits.
        std::snprintf(number, sizeof number, "%.3f", 0.4 + 0.001 * i);
        values.push_back(std::strtod(number, nullptr));
    }
    return values;
}

std::string list_text(const std::vector<double> &values) {
    // No comma is put at either end of the text, so a caller that splits a list over several lines
    // adds the one between the parts itself.
    std::string text;
    char number[32];
    for (std::size_t i = 0; i < values.size(); i++) {
        std::snprintf(number, sizeof number, "%s%.3f", i == 0 ? "" : ", ", values[i]);
        text += number;
    }
    return text;
}

// LongList offers 300 values on purpose, and the expected lists end at 285: the surplus is read
// past and neither stored nor printed. Its wavelength line has 14 + 2098 + 1 = 2113 characters and
// fits the line buffer, so the cut inside a value is left to a test of its own.
const ListCase kListCases[] = {
    {"NoBlankAfterFirstComma",
     {"wavelength = {0.4,0.5, 0.6}"},
     {"fwhm = {0.01,0.02,0.03}"},
     {0.4, 0.5, 0.6},
     {0.01, 0.02, 0.03}},
    {"Exponents",
     {"wavelength = {4.0e-1, 5.5E-1}"},
     {"fwhm = {1e-2, 2.5e-2}"},
     {0.4, 0.55},
     {0.01, 0.025}},
    {"ClosingBraceAfterLastComma",
     {"wavelength = {0.4, 0.5, }"},
     {"fwhm = {0.01, 0.02,}"},
     {0.4, 0.5},
     {0.01, 0.02}},
    {"ContinuedOverLines",
     {"wavelength = {", "0.400, 0.410,", "  0.420 ,0.430", ",0.440}"},
     {"fwhm = {0.010,", "0.011}"},
     {0.400, 0.410, 0.420, 0.430, 0.440},
     {0.010, 0.011}},
    {"LongList",
     {"wavelength = {" + list_text(first_values(300)) + "}"},
     {"fwhm = {", list_text(first_values(150)) + ",", list_text(first_values(150)) + "}"},
     first_values(PR_MAXBANDS),
     [] {
         // The second fwhm line starts over at 0.400, so the expected list is 150 values followed
         // by the first 135 of the same series, 285 in all.
         std::vector<double> values = first_values(150);
         const std::vector<double> more = first_values(PR_MAXBANDS - 150);
         values.insert(values.end(), more.begin(), more.end());
         return values;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Forms, PrismLists, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// A one-line list longer than the header line buffer (4289 characters) is
// read in parts; the value that the cut between two parts splits is read
// whole, and no value is lost or added.
TEST(PrismOpen, ReadsAListValueSplitByTheLineBuffer) {
    std::vector<double> waves;
    std::string line = "wavelength = {";
    char number[32];
    for (int i = 0; i < PR_MAXBANDS; i++) {
        // Fourteen decimals make each value 16 characters wide, or 18 with comma and blank, so the
        // place of the buffer's cut can be worked out. After the 14 characters of the key,
        // character 4289 falls 9 characters into value 237, which is 0.69259258995844. Read as two
        // pieces it would give 0.6925925 and 8995844, one wrong value and one too many.
        std::snprintf(number, sizeof number, "%.14f", 0.4 + 0.00123456789012 * i);
        waves.push_back(std::strtod(number, nullptr));
        line += (i == 0 ? "" : ", ") + std::string(number);
    }
    line += "}";
    // The first part ends inside a value, between two of its digits.
    ASSERT_GT(line.size(), 4289u);
    // These two checks guard the fixture: if the key, the number format or the buffer length
    // changes, the cut may fall on a comma or a blank, and the test would pass without testing the
    // split.
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(line[4288])));
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(line[4289])));

    TempDir dir;
    FlightLine flight = default_flight();
    replace_line(&flight, "wavelength =", line);
    std::string printed;
    PrismPrivateData *data = open_quietly(write_flight_line(dir, flight), &printed);
    for (int i = 0; i < PR_MAXBANDS; i++) {
        EXPECT_EQ(data->wave[i], static_cast<double>(static_cast<float>(waves[i])) * 1000.0) << i;
    }
    EXPECT_NE(printed.find(list_print_lines("wave", waves)), std::string::npos);
    EXPECT_EQ(printed.find("i=285 wave="), std::string::npos);
    close_prism(data);
}

// ---- Failures of the open ---------------------------------------------

void open_and_forget(const std::string &header) {
    // The record is neither checked nor closed, because the open is expected to end the process
    // before it returns. Should it return after all, the death test reports that.
    PrismPrivateData *data = nullptr;
    open_prism(header.c_str(), &data);
}

void open_and_forget_stdout_to_stderr(const std::string &header) {
    // A death test matches its pattern against stderr alone. For messages written to stdout the
    // stream is redirected in the child process first, or the pattern would find nothing.
    ravel_test::stdout_to_stderr();
    open_and_forget(header);
}

enum class Edit { kReplace, kRemove, kAppend };

// One change to a valid header, with the exit status and message it must lead to. The status is
// part of the expectation because the failures differ in it: some end with 1, others with 255.
struct OpenFailureCase {
    const char *label;
    Edit edit;
    const char *prefix;  // the header line edited
    const char *line;    // its replacement, or the line appended
    bool on_stdout;
    int status;
    std::string message;  // regular expression
};

void PrintTo(const OpenFailureCase &c, std::ostream *os) { *os << c.label; }

// The test framework runs suites whose name ends in DeathTest before the others, so that they
// start their child processes while the program still has few threads. New exit tests should keep
// this ending.
class PrismOpenDeathTest : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(PrismOpenDeathTest, EndsTheProcess) {
    const OpenFailureCase &c = GetParam();
    TempDir dir;
    FlightLine flight = default_flight();
    switch (c.edit) {
        case Edit::kReplace:
            replace_line(&flight, c.prefix, c.line);
            break;
        case Edit::kRemove:
            remove_line(&flight, c.prefix);
            break;
        case Edit::kAppend:
            flight.header.emplace_back(c.line);
            break;
    }
    const std::string header = write_flight_line(dir, flight);
    if (c.on_stdout) {
        // The open runs in a child process, so its exit does not end the test program. The files
        // are written before that, in the parent, and the pattern may match anywhere in the
        // child's stderr.
        EXPECT_EXIT(open_and_forget_stdout_to_stderr(header), testing::ExitedWithCode(c.status),
                    c.message);
    } else {
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(c.status), c.message);
    }
}

// This has to stay above the table that uses it: within one source file such objects are
// initialized in the order of their definitions, and the table copies this string when it is
// built.
const std::string kMetadata = error_prefix("read_prism.cpp") +
                              "unable to read all of the required metadata from prism file\n";

// Each entry breaks one thing. 286 is the first band count over the limit. OnlyWavelengthUnits
// shows that "wavelength units" does not count as the list, and the next entry that the key needs
// its blank before the equals sign. A list without a closing brace is not taken as read. Zone 0
// passes the parse and fails later, when the projection is set up, because UTM zones run from 1 to
// 60.
const OpenFailureCase kOpenFailures[] = {
    {"TooManyBands", Edit::kReplace, "bands", "bands = 286", false, 1,
     error_prefix("read_prism.cpp") + "number of bands \\(286\\) from prism file > maxBands " +
         "\\(285\\)\n"},
    {"ZeroLines", Edit::kReplace, "lines", "lines = 0", false, 1, kMetadata},
    {"NoEndTime", Edit::kRemove, "EndTime", "", false, 1, kMetadata},
    {"NoAlt", Edit::kRemove, "Alt", "", false, 1, kMetadata},
    {"OnlyWavelengthUnits", Edit::kRemove, "wavelength =", "", false, 1, kMetadata},
    {"WavelengthWithoutBlankBeforeEquals", Edit::kReplace,
     "wavelength =", "wavelength= {0.4, 0.5, 0.6}", false, 1, kMetadata},
    {"ListNeverClosed", Edit::kReplace, "fwhm", "fwhm = {0.01, 0.02,", false, 1, kMetadata},
    {"InterleaveBsq", Edit::kReplace, "interleave", "interleave = bsq", false, 1,
     "Interleave = bsq is not supported\n"},
    {"MapInfoWithoutRotation", Edit::kReplace, "map info",
     "map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 11, North, WGS-84, units=Meters}", true, 255,
     regex_escape("Rotation angle expected in line: map info = {UTM, 1, 1, 500000, 4000000, 30, "
                  "30, 11, North, WGS-84, units=Meters}\n")},
    {"ZoneZero", Edit::kReplace, "map info",
     "map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 0, North, WGS-84, units=Meters, "
     "rotation=0}",
     true, 1, "Error - PRISM first PROJ projection failed to init\n"},
};

INSTANTIATE_TEST_SUITE_P(Headers, PrismOpenDeathTest, testing::ValuesIn(kOpenFailures),
                         [](const testing::TestParamInfo<OpenFailureCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST(PrismOpenNameDeathTest, RejectsANameWithoutUnderscore) {
    TempDir dir;
    const std::string header = dir.file("prm20200615t170500.hdr");
    // The file holds just its first word. If the name were not refused before the keys are read,
    // the message would be about missing metadata, and the pattern would not match.
    ravel_test::write_text(header, "ENVI\n");
    EXPECT_EXIT(
        open_and_forget(header), testing::ExitedWithCode(255),
        error_prefix("read_prism.cpp") + regex_escape("Not a avalid prism file " + header + "\n"));
}

TEST(PrismOpenNameDeathTest, ReadsTheStartFromTheLastPathComponentOnly) {
    // The directory looks like a flight line; the file name does not.
    TempDir dir;
    const std::string folder = dir.file("prm20200615t170500_x");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A reader that searched the whole path would find a valid date and time in the folder name,
    // go on, and fail with the metadata message. The expected message therefore proves which part
    // of the path was used.
    const std::string header = folder + "/flight_rdn_ort.hdr";
    ravel_test::write_text(header, "ENVI\n");
    EXPECT_EXIT(
        open_and_forget(header), testing::ExitedWithCode(1),
        error_prefix("read_prism.cpp") +
            regex_escape("unable to read the flight-line start time from " + header + "\n"));
}

TEST(PrismOpenNameDeathTest, RejectsAStartTimeWithMissingNumbers) {
    TempDir dir;
    FlightLine flight = default_flight();
    // The digits after the "t" give hour 17 and minute 05 but no seconds. The rest of the flight
    // line is valid, so the missing number is the one reason to fail.
    flight.name = "prm20200615t1705";
    const std::string header = write_flight_line(dir, flight);
    EXPECT_EXIT(
        open_and_forget(header), testing::ExitedWithCode(1),
        error_prefix("read_prism.cpp") +
            regex_escape("unable to read the flight-line start time from " + header + "\n"));
}

TEST(PrismOpenNameDeathTest, ReportsAMissingHeader) {
    TempDir dir;
    // The name is well formed, so it passes the name checks and the failure comes from opening the
    // file, which does not exist.
    const std::string header = dir.file("prm20200615t170500_rdn_ort.hdr");
    EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(255),
                error_prefix("read_prism.cpp") + regex_escape("unable to open " + header + "\n"));
}

TEST(PrismOpenNameDeathTest, ReportsAMissingImage) {
    TempDir dir;
    const FlightLine flight = default_flight();
    const std::string header = write_flight_line(dir, flight);
    const std::string image = dir.file(flight.name + "_rdn_ort");
    // The header stays complete, so the open gets through the whole parse before it looks for the
    // image. The message must name the image and not the header.
    ASSERT_EQ(std::remove(image.c_str()), 0);
    EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(255),
                error_prefix("read_prism.cpp") + regex_escape("unable to open " + image + "\n"));
}

// ---- The scan read ----------------------------------------------------

// Opens, reads one scan quietly and keeps the record for the test.
class PrismScan : public testing::Test {
  protected:
    void TearDown() override {
        // The planted value is held outside the fixture. A test that ends early at a failed
        // assertion would otherwise leave it armed for the next one.
        disarm_planted();
        // The pointer is still null when a test failed before its open. The record is closed here,
        // before the members are destroyed, so the image file is closed by the time the temporary
        // folder goes away.
        if (data_ != nullptr) close_prism(data_);
    }

    // The previous record is not closed here. A test that opens more than once has to call
    // close_prism on data_ first, or the old record is lost.
    PrismPrivateData *open(const FlightLine &flight) {
        data_ = open_quietly(write_flight_line(dir_, flight));
        return data_;
    }

    void read(int scan) { EXPECT_EQ(read_prism(data_, scan), 0); }

    TempDir dir_;
    PrismPrivateData *data_ = nullptr;
};

// Four scans spread over the ten minutes from start to end, both ends included: the step is 600 /
// (4 - 1) = 200 seconds, so scan 1 is at 17:08:20 and scan 3 at the end time.
TEST_F(PrismScan, InterpolatesTheScanTime) {
    open(default_flight());
    const double start = utc_epoch(2020, 6, 15, 17, 5, 0);
    const struct {
        int scan;
        double time;
        int minute;
        float second;
    } cases[] = {{0, start, 5, 0.0f}, {1, start + 200.0, 8, 20.0f}, {3, start + 600.0, 15, 0.0f}};
    for (const auto &c : cases) {
        read(c.scan);
        EXPECT_DOUBLE_EQ(data_->scan_time, c.time) << c.scan;
        EXPECT_EQ(data_->year, 2020);
        EXPECT_EQ(data_->month, 6);
        EXPECT_EQ(data_->day, 15);
        EXPECT_EQ(data_->hour, 17);
        EXPECT_EQ(data_->min, c.minute) << c.scan;
        EXPECT_FLOAT_EQ(data_->sec, c.second) << c.scan;
        // Hours of the day as a decimal number, the same for all pixels of a scan. Scan 1 gives 17
        // + 8/60 + 20/3600, about 17.1389.
        const auto hours = static_cast<float>(17.0 + c.minute / 60.0 + c.second / 3600.0);
        for (int i = 0; i < data_->npix; i++) EXPECT_FLOAT_EQ(data_->utc[i], hours) << i;
        // Day of year and milliseconds keep describing the start of the flight line, while hour,
        // minute and second move with the scan.
        EXPECT_EQ(data_->doy, 167);
        EXPECT_EQ(data_->msec, (17 * 3600 + 5 * 60) * 1000);
    }
    // The last case of the loop was the last scan. Its time must equal the end exactly, without a
    // rounding error from the interpolation.
    EXPECT_EQ(data_->scan_time, data_->end_time);
}

TEST_F(PrismScan, GivesTheOnlyScanTheStartTime) {
    // With one scan the number of steps between scans is zero, and a plain division by it would
    // not give a usable time.
    open(default_flight(5, 1));
    read(0);
    EXPECT_EQ(data_->scan_time, data_->start_time);
    EXPECT_EQ(data_->min, 5);
    EXPECT_EQ(data_->utc[0], static_cast<float>(17.0 + 5 / 60.0));
}

// The scans fall at 23:55:00, 23:58:20, 00:01:40 and 00:05:00. Time has to keep growing across
// midnight, which fails if the end is taken on the start's own day.
TEST_F(PrismScan, CrossesMidnightWithIncreasingTimes) {
    FlightLine flight = default_flight();
    flight.name = "prm20201231t235500";
    replace_line(&flight, "EndTime", "EndTime = 0005");
    open(flight);
    double previous = -1.0;
    for (int scan = 0; scan < 4; scan++) {
        read(scan);
        EXPECT_GT(data_->scan_time, previous);
        previous = data_->scan_time;
    }
    EXPECT_EQ(data_->year, 2021);
    EXPECT_EQ(data_->month, 1);
    EXPECT_EQ(data_->day, 1);
    EXPECT_EQ(data_->hour, 0);
    EXPECT_EQ(data_->min, 5);
    // The calendar fields have moved on to January 1, 2021, but the day of year still belongs to
    // the start. Code that needs the scan's own day must derive it from scan_time.
    EXPECT_EQ(data_->doy, 366);
}

// The record's longitudes and latitudes against cs2cs of the grid points.
void expect_grid(const TempDir &dir, const PrismPrivateData *data,
                 const std::vector<std::pair<double, double>> &map_points) {
    // Zone 11 is fixed here, so the flight lines checked with this helper must use that zone in
    // their map info.
    const auto expected = cs2cs_utm(dir, 11, map_points);
    // A mismatch leaves this helper but not the calling test; what matters is that the loop below
    // does not index past the shorter list.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(data->npix));
    for (int i = 0; i < data->npix; i++) {
        // 1e-9 degrees of latitude is about a tenth of a millimetre on the ground, tight enough to
        // catch a wrong datum or a shift by a pixel.
        EXPECT_NEAR(data->lon[i], expected[i].first, 1e-9) << i;
        EXPECT_NEAR(data->lat[i], expected[i].second, 1e-9) << i;
    }
}

TEST_F(PrismScan, LaysUnrotatedPixelsEastAndScansSouth) {
    open(default_flight());
    read(2);
    std::vector<std::pair<double, double>> points;
    // Scan 2 lies two rows of 30 m south, at northing 3999940, and the eastings run from 500000 to
    // 500120. The first pixel of scan 0 is the map origin itself, with no half-pixel offset.
    for (int i = 0; i < 5; i++) points.emplace_back(500000.0 + i * 30.0, 4000000.0 - 2 * 30.0);
    expect_grid(dir_, data_, points);
}

TEST_F(PrismScan, LaysPixelsNorthAndScansEastAtRotation90) {
    FlightLine flight = default_flight();
    replace_line(&flight, "map info", map_info_line(90.0));
    open(flight);
    read(3);
    std::vector<std::pair<double, double>> points;
    // At 90 degrees the cosine vanishes and the sine is 1: pixels step north by 30 m, and scan 3
    // lies 90 m east of the origin. The cosine computed from the rounded angle is not exactly
    // zero, but what it adds is far below the tolerance.
    for (int i = 0; i < 5; i++) points.emplace_back(500000.0 + 3 * 30.0, 4000000.0 + i * 30.0);
    expect_grid(dir_, data_, points);
}

// The map coordinates handed to the conversion, to the last bit, in their
// written order of operations:
//   x = easting + cos(t) * i * p + sin(t) * s * p
//   y = northing + i * sin(t) * p - cos(t) * s * p
TEST_F(PrismScan, FollowsTheWrittenOrderOfOperations) {
    FlightLine flight = default_flight(5, 8);
    replace_line(&flight, "map info",
                 "map info = {UTM, 1, 1, 500123.37, 4000456.91, 29.7, 29.7, 11, North, WGS-84, "
                 "units=Meters, rotation=33.3}");
    open(flight);
    // The angle comes from the library's own conversion and not from a constant, so both sides
    // start from the same bits.
    const double theta = degrees_to_radians(33.3);
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    const double p = 29.7;
    int grouping_differs = 0;
    for (int scan = 0; scan < flight.nscan; scan++) {
        std::vector<std::pair<double, double>> inputs;
        // From here on the conversion's inputs are noted in this list. The pointer has to be
        // cleared before the list goes out of scope at the end of the pass, and before the first
        // assertion that could leave the test.
        recorded_inputs = &inputs;
        read(scan);
        recorded_inputs = nullptr;
        // One pair for each pixel, in pixel order; the comparison below indexes by pixel and
        // depends on this.
        ASSERT_EQ(inputs.size(), 5u);
        const double s = scan;
        for (int pixel = 0; pixel < 5; pixel++) {
            const double i = pixel;
            const double x = 500123.37 + c * i * p + sn * s * p;
            const double y = 4000456.91 + i * sn * p - c * s * p;
            EXPECT_EQ(inputs[pixel].first, x) << scan << " " << pixel;
            EXPECT_EQ(inputs[pixel].second, y) << scan << " " << pixel;
            // Counts the points where adding the two offsets first gives another result than
            // adding them to the easting one by one. If there were none, the exact comparisons
            // above could not tell the two orders apart.
            if (500123.37 + (c * i * p + sn * s * p) != x) ++grouping_differs;
        }
    }
    // Other groupings give other bits here, so a change of order is seen.
    EXPECT_GT(grouping_differs, 0);
}

TEST_F(PrismScan, ConvertsWithBothPrismConverters) {
    open(default_flight());
    // The converters work in place: metres of easting and northing go in, degrees of longitude and
    // latitude come out in the same arrays. Each converter therefore needs its own copy of the
    // points.
    double x1[] = {500000.0, 512000.0};
    double y1[] = {4000000.0, 3990000.0};
    double x2[] = {500000.0, 512000.0};
    double y2[] = {4000000.0, 3990000.0};
    prism_proj4_convert(data_, 2, x1, y1);
    prism4vexa_proj4_convert(data_, 2, x2, y2);
    const auto expected = cs2cs_utm(dir_, 11, {{500000.0, 4000000.0}, {512000.0, 3990000.0}});
    ASSERT_EQ(expected.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(x1[i], expected[i].first, 1e-9);
        EXPECT_NEAR(y1[i], expected[i].second, 1e-9);
        // The two converters must agree to the last bit, while agreement with the external command
        // is held to the tolerance only.
        EXPECT_EQ(x2[i], x1[i]);
        EXPECT_EQ(y2[i], y1[i]);
    }
}

// The sensor and solar angles of every pixel, against the services.
void expect_angles_from_services(const PrismPrivateData *data, int centre) {
    double position[3];
    // Latitude comes first in this call but second in zenith_azimuth below. Both coordinates are
    // narrowed to float before the call; passing the doubles could change the last bits of the
    // vector and break the exact comparison.
    getPosVec(position, static_cast<float>(data->lat[centre]),
              static_cast<float>(data->lon[centre]), data->alt);
    float sensor[3];
    for (int k = 0; k < 3; k++) sensor[k] = static_cast<float>(position[k]);

    int16_t year16 = 0;
    int16_t doy16 = 0;
    double seconds = 0.0;
    // Year and day are derived from the scan's time and not taken from the record's day of year,
    // which stays at the start and would be wrong after midnight. The results are 16-bit, and
    // sun_vector takes pointers to 32-bit values, so they are copied into wider variables.
    epoch_to_year_doy(data->scan_time, &year16, &doy16, &seconds);
    int32_t year = year16;
    int32_t doy = doy16;
    float sun[3];
    float distance = 0.0f;
    sun_vector(&year, &doy, &seconds, sun, &distance);
    // The scaling is done in float, component by component, so the sun vector can match the
    // reader's bit for bit. The distance that sun_vector returns plays no part in the expected
    // angles.
    for (float &component : sun) component *= 149600000.0f;

    for (int i = 0; i < data->npix; i++) {
        // The coordinates are taken from the record as they stand. A pixel whose latitude was
        // replaced by -9999 is therefore expected to have the angles that follow from -9999, not
        // to be skipped.
        const auto lon = static_cast<float>(data->lon[i]);
        const auto lat = static_cast<float>(data->lat[i]);
        float zenith = 0.0f;
        float azimuth = 0.0f;
        zenith_azimuth(sensor, &zenith, &azimuth, lon, lat);
        EXPECT_EQ(data->senz[i], zenith) << i;
        EXPECT_EQ(data->sena[i], azimuth) << i;
        zenith_azimuth(sun, &zenith, &azimuth, lon, lat);
        EXPECT_EQ(data->solz[i], zenith) << i;
        EXPECT_EQ(data->sola[i], azimuth) << i;
    }
}

// The parameter comes in through WithParamInterface because PrismScan is already a test fixture;
// deriving from TestWithParam as well would bring in a second copy of the framework's base class.
class PrismCentre : public PrismScan, public testing::WithParamInterface<int> {};

TEST_P(PrismCentre, PlacesTheAircraftAboveTheCentrePixel) {
    const int npix = GetParam();
    open(default_flight(npix));
    read(1);
    const int centre = 2;  // npix / 2 for both 4 and 5
    expect_angles_from_services(data_, centre);
    // Straight above the centre, 3 km up, 30 m pixels.
    EXPECT_LT(data_->senz[centre], 0.05f);
    // From the centre outwards the zenith angle has to grow strictly on both sides. An aircraft
    // placed over a neighbouring pixel would break this on one side.
    for (int i = centre + 1; i < npix; i++) EXPECT_GT(data_->senz[i], data_->senz[i - 1]) << i;
    for (int i = centre - 1; i >= 0; i--) EXPECT_GT(data_->senz[i], data_->senz[i + 1]) << i;
    // One pixel beside the centre is 30 m away at a height of 3048 m, which gives atan(30 / 3048),
    // about 0.564 degrees.
    EXPECT_NEAR(data_->senz[centre + 1], std::atan(30.0 / 3048.0) * kDegreesPerRadian, 0.02);
    // Mid-morning local time in June at 36 degrees north.
    for (int i = 0; i < npix; i++) {
        // Scan 1 is at about 17:08 UTC near 117 degrees west, a little after nine by the sun. It
        // stands at middle height in the east, so the azimuth lies around 90 degrees.
        EXPECT_GT(data_->solz[i], 20.0f);
        EXPECT_LT(data_->solz[i], 60.0f);
        EXPECT_GT(data_->sola[i], 60.0f);
        EXPECT_LT(data_->sola[i], 120.0f);
    }
}

// An even and an odd width: for 4 pixels there is no true middle, and the test fixes that pixel 2
// is the one chosen.
INSTANTIATE_TEST_SUITE_P(Widths, PrismCentre, testing::Values(4, 5));

TEST_F(PrismScan, ReadsTheScansRecordPixelMajor) {
    const struct {
        bool bip;
        int scan;
    } cases[] = {{false, 0}, {false, 1}, {false, 3}, {true, 0}, {true, 1}, {true, 3}};
    for (const auto &c : cases) {
        const FlightLine flight = default_flight(5, 4, 3, c.bip);
        // Each pass opens a new flight line into the same member, so the record of the pass before
        // is closed here; the last one is left to TearDown.
        if (data_ != nullptr) close_prism(data_);
        open(flight);
        read(c.scan);
        for (int i = 0; i < 5; i++) {
            for (int b = 0; b < 3; b++) {
                const float raw = image_value(c.scan, i, b);
                // Scan 1 contains the zero, which must come back as FILL_LT in both layouts. Scans
                // 0 and 3 are the first and last records of the file.
                const float want = raw > 0.0f ? raw : FILL_LT;
                // In memory the bands of a pixel lie together whatever the file's layout is. Pixel
                // 4, band 0 is Lt[12], although in the band-by-line file it is the fifth value of
                // the record.
                EXPECT_EQ(data_->Lt[i * 3 + b], want)
                    << "bip " << c.bip << " scan " << c.scan << " pixel " << i << " band " << b;
            }
        }
    }
}

// Copy of what a scan read fills.
struct ScanContents {
    // The values are copied out because the next read fills the same record again; keeping
    // pointers would compare a scan with itself.
    double scan_time;
    int32_t year, month, day, hour, min;
    float sec;
    std::vector<double> lon, lat;
    std::vector<float> senz, sena, solz, sola, utc, Lt;

    explicit ScanContents(const PrismPrivateData *d)
        : scan_time(d->scan_time),
          year(d->year),
          month(d->month),
          day(d->day),
          hour(d->hour),
          min(d->min),
          sec(d->sec),
          lon(d->lon, d->lon + d->npix),
          lat(d->lat, d->lat + d->npix),
          senz(d->senz, d->senz + d->npix),
          sena(d->sena, d->sena + d->npix),
          solz(d->solz, d->solz + d->npix),
          sola(d->sola, d->sola + d->npix),
          utc(d->utc, d->utc + d->npix),
          Lt(d->Lt, d->Lt + static_cast<std::ptrdiff_t>(d->npix) * d->numBands) {}

    bool operator==(const ScanContents &o) const {
        // Exact equality throughout, since repeating a read has to give the same bits. A copy that
        // holds a not-a-number would not equal even itself.
        return scan_time == o.scan_time && year == o.year && month == o.month && day == o.day &&
               hour == o.hour && min == o.min && sec == o.sec && lon == o.lon && lat == o.lat &&
               senz == o.senz && sena == o.sena && solz == o.solz && sola == o.sola &&
               utc == o.utc && Lt == o.Lt;
    }
};

TEST_F(PrismScan, ReadsScansInAnyOrder) {
    open(default_flight(5, 8));
    // The order 7, 3, 7 goes backwards and then forwards over a gap. A reader that counted on the
    // file position left by the previous call would return another record the second time.
    read(7);
    const ScanContents first(data_);
    read(3);
    const ScanContents other(data_);
    read(7);
    EXPECT_TRUE(ScanContents(data_) == first);
    // Shows that the comparison can tell two scans apart; without it the check above could pass
    // for contents that do not change at all.
    EXPECT_FALSE(other == first);
}

// Planted conversion results: a not-a-number, or PROJ's error value
// HUGE_VAL, away from the centre becomes -9999 in both arrays and the pixel
// still gets its angles.
struct PlantedCase {
    const char *label;
    int npix;
    int pixel;
    // 0 plants the value in the longitude of the pixel, 1 in its latitude.
    int component;
    double value;
};

void PrintTo(const PlantedCase &c, std::ostream *os) { *os << c.label; }

class PrismPlanted : public PrismScan, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PrismPlanted, ReplacesNotANumberAwayFromTheCentre) {
    const PlantedCase &c = GetParam();
    open(default_flight(c.npix));
    read(1);
    // The undisturbed read of the same scan is the reference, so later differences come from the
    // planted value alone.
    const ScanContents clean(data_);
    // The planted value stays in force for later conversions until it is disarmed, so just the one
    // read stands between the two calls.
    plant_coordinate(c.pixel, c.component, c.value);
    read(1);
    disarm_planted();
    const double *changed = c.component == 0 ? data_->lon : data_->lat;
    const double *kept = c.component == 0 ? data_->lat : data_->lon;
    const std::vector<double> &kept_clean = c.component == 0 ? clean.lat : clean.lon;
    EXPECT_EQ(changed[c.pixel], -9999.0);
    // The other coordinate of the pixel keeps its good value; the reader replaces the failed
    // component, not the pair.
    EXPECT_EQ(kept[c.pixel], kept_clean[c.pixel]);
    // The aircraft's position comes from the centre pixel, so a failed pixel elsewhere must not
    // move it, and the angles of the other pixels stay as they were.
    expect_angles_from_services(data_, c.npix / 2);
    for (int i = 0; i < c.npix; i++) {
        if (i == c.pixel) continue;
        EXPECT_EQ(data_->lon[i], clean.lon[i]) << i;
        EXPECT_EQ(data_->senz[i], clean.senz[i]) << i;
    }
}

// In the four-pixel case pixel 1 is the left neighbour of the centre, pixel 2. Were the centre
// taken as (4 - 1) / 2 = 1, the read would end the process there instead of storing -9999.
const PlantedCase kPlantedCases[] = {
    {"LatitudeOfFirstPixel", 5, 0, 1, kNaN},
    {"LongitudeOfLastPixel", 5, 4, 0, kNaN},
    {"LatitudeBesideTheCentreOfFour", 4, 1, 1, kNaN},
    {"ProjErrorLatitudeOfFirstPixel", 5, 0, 1, HUGE_VAL},
    {"ProjErrorLongitudeOfLastPixel", 5, 4, 0, -HUGE_VAL},
};

INSTANTIATE_TEST_SUITE_P(Pixels, PrismPlanted, testing::ValuesIn(kPlantedCases),
                         [](const testing::TestParamInfo<PlantedCase> &param_info) {
                             return std::string(param_info.param.label);
                         });

// ---- The release ------------------------------------------------------

TEST(PrismRelease, ReleasesARecordOfTheConstructor) {
    // The constructor makes the three per-band arrays. The scan arrays, the image file and the
    // projection are still null, and the release has to cope with that.
    PrismPrivateData *data = createPrivateData_pr(PR_MAXBANDS);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->wave, nullptr);
    ASSERT_NE(data->fwhm, nullptr);
    ASSERT_NE(data->gain, nullptr);
    EXPECT_EQ(data->sena, nullptr);
    EXPECT_EQ(data->Lt, nullptr);
    EXPECT_EQ(data->pr_fp, nullptr);
    EXPECT_EQ(data->pj, nullptr);
    data->wave[PR_MAXBANDS - 1] = 1.0;  // every entry is writable
    freePrivateData_pr(data);
    // The record can still be read after this release, so the call frees what it points to and not
    // the record itself. The pointers are set to null, which is what lets close_prism run on the
    // same record without freeing anything twice.
    EXPECT_EQ(data->wave, nullptr);
    EXPECT_EQ(data->pr_fp, nullptr);
    EXPECT_EQ(close_prism(data), 0);
    // Closing a record that was never opened on a file has to succeed too.
    EXPECT_EQ(close_prism(createPrivateData_pr(3)), 0);
}

// Run under valgrind --leak-check=full: a whole flight line, every scan.
TEST(PrismFlightLine, OpensReadsEveryScanAndCloses) {
    TempDir dir;
    const FlightLine flight = default_flight(6, 5, 4, true);
    PrismPrivateData *data = open_quietly(write_flight_line(dir, flight));
    for (int scan = 0; scan < flight.nscan; scan++) {
        EXPECT_EQ(read_prism(data, scan), 0);
        // The last value of the record: pixel 5, band 3 at 5 * 4 + 3 = 23 of 24 entries.
        EXPECT_EQ(data->Lt[(flight.npix - 1) * flight.nbands + 3],
                  image_value(scan, flight.npix - 1, 3));
        EXPECT_GT(data->lat[0], 36.0);
    }
    EXPECT_EQ(close_prism(data), 0);
}

// ---- The angle pick ---------------------------------------------------

TEST(PrismAnglePick, PicksLikeGetValidAngleB) {
    const struct {
        std::vector<float> values;
        float state;
        float expected;
    } cases[] = {
        {{-9999.0f, -9999.0f, 5.0f, 6.0f}, 1.5f, -9999.0f},
        {{5.0f, -9999.0f}, 1.5f, 1.5f},
        {{-9999.0f, -10000.0f}, 1.5f, -10000.0f},
        {{-9999.0f, std::nanf(""), 3.0f}, 1.5f, -9999.0f},
        {{}, 2.5f, 2.5f},
    };
    for (const auto &c : cases) {
        std::vector<float> values = c.values;
        // Each function receives its own copy of the state, because the pick is written back
        // through the pointer. With a shared one the second call would start from the first call's
        // result.
        float state = c.state;
        float state_b = c.state;
        const float picked =
            getValidTapirAngle(values.data(), static_cast<int>(values.size()), -9999, &state);
        // The pick is both returned and left in the state. With an empty list there is nothing to
        // take and the incoming state, 2.5, comes back; in the {5, -9999} case it is likewise the
        // incoming 1.5 that is returned.
        EXPECT_EQ(picked, c.expected);
        EXPECT_EQ(state, c.expected);
        EXPECT_EQ(picked,
                  getValidAngleB(values.data(), static_cast<int>(values.size()), -9999, &state_b));
    }
}

// ---- Failures of the scan read ----------------------------------------

void read_and_forget(PrismPrivateData *data, int scan) { read_prism(data, scan); }

class PrismScanDeathTest : public PrismScan {};

TEST_F(PrismScanDeathTest, RejectsScanNumbersOutsideTheFlightLine) {
    open(default_flight());
    EXPECT_EXIT(read_and_forget(data_, -1), testing::ExitedWithCode(1),
                error_prefix("read_prism.cpp") +
                    "scan -1 is outside the scan lines 0 to 3 of the PRISM flight line\n");
    EXPECT_EXIT(read_and_forget(data_, 4), testing::ExitedWithCode(1),
                error_prefix("read_prism.cpp") +
                    "scan 4 is outside the scan lines 0 to 3 of the PRISM flight line\n");
}

TEST_F(PrismScanDeathTest, RejectsARecordWiderThanTheNewestOpen) {
    open(default_flight(5));
    FlightLine narrow = default_flight(3);
    // A name of its own keeps the second flight line from overwriting the files of the first,
    // which is still open.
    narrow.name = "prm20200615t180000";
    // This record is held outside the fixture, so data_ keeps pointing at the older, wider one.
    // The scan-line arrays are shared by all open records and sized by the latest open: five
    // pixels no longer fit after an open with three.
    PrismPrivateData *newest = open_quietly(write_flight_line(dir_, narrow));
    EXPECT_EXIT(read_and_forget(data_, 0), testing::ExitedWithCode(1),
                error_prefix("read_prism.cpp") +
                    "PRISM record of 5 pixels does not fit the 3-pixel scan-line arrays of the "
                    "most recent open\n");
    // The newest record has to stay usable although the older one is refused.
    read_prism(newest, 0);
    EXPECT_EQ(newest->Lt[6], image_value(0, 2, 0));  // pixel 2, band 0 of 3
    close_prism(newest);
}

TEST_F(PrismScanDeathTest, NeedsTheCentreLatitude) {
    FlightLine flight = default_flight();
    // The word "nan" passes the open as a number, so the fault appears only at the first read,
    // when no pixel has a usable northing and the centre has none either.
    replace_line(&flight, "map info",
                 "map info = {UTM, 1, 1, 500000, nan, 30, 30, 11, North, WGS-84, units=Meters, "
                 "rotation=0}");
    open(flight);
    EXPECT_EXIT(
        read_and_forget(data_, 0), testing::ExitedWithCode(1),
        error_prefix("read_prism.cpp") + "Don't have sensor latitude for geometry calculation\n");
}

TEST_F(PrismScanDeathTest, NeedsTheCentreCoordinatesAfterConversion) {
    // Pixel 2 is the centre for both widths. Besides not-a-number and PROJ's error value, results
    // at or below -9999 count as missing, hence the cases -9999 and -12000. Away from the centre
    // such a pixel is merely filled; at the centre there is no aircraft position without it, and
    // the process ends.
    const struct {
        int npix;
        int component;
        double value;
        const char *message;
    } cases[] = {
        {5, 1, kNaN, "Don't have sensor latitude for geometry calculation\n"},
        {4, 1, -9999.0, "Don't have sensor latitude for geometry calculation\n"},
        {5, 0, kNaN, "Don't have sensor longitude for geometry calculation\n"},
        {4, 0, -12000.0, "Don't have sensor longitude for geometry calculation\n"},
        {5, 1, HUGE_VAL, "Don't have sensor latitude for geometry calculation\n"},
        {4, 0, HUGE_VAL, "Don't have sensor longitude for geometry calculation\n"},
    };
    for (const auto &c : cases) {
        if (data_ != nullptr) close_prism(data_);
        open(default_flight(c.npix));
        plant_coordinate(2, c.component, c.value);
        EXPECT_EXIT(read_and_forget(data_, 1), testing::ExitedWithCode(1),
                    error_prefix("read_prism.cpp") + c.message)
            << c.npix << " " << c.component;
        // The read took place in a child process, so the value is still planted in this one and
        // would disturb the next case.
        disarm_planted();
    }
}

TEST_F(PrismScanDeathTest, NeedsTheWholeRadianceRecord) {
    // An image that loses its last record after the open fails at the last
    // scan line (a shorter image fails at the open).
    FlightLine flight = default_flight();
    open(flight);
    // The shorter image is written over the file that the record has open, after the open has
    // accepted it with four scans. Scan 3 then starts exactly at the new end of the file, so of
    // the 5 * 3 = 15 values wanted none is read.
    flight.image_records = 3;
    ravel_test::write_values(dir_.file(flight.name + "_rdn_ort"), image_values(flight));
    EXPECT_EXIT(read_and_forget(data_, 3), testing::ExitedWithCode(1),
                error_prefix("scan_line_readers.cpp") + "Wrong Lt data read size: want 15 got 0\n");
}

// ---- Grids the reader cannot place, and files that are no header -------

// A map info that names a grid other than north-hemisphere UTM on WGS-84 in
// metres with square pixels fails at the open, naming the value.
TEST(PrismMapInfoDeathTest, RefusesAGridItCannotPlace) {
    const struct {
        const char *map_info;
        const char *message;
    } cases[] = {
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 11, South, WGS-84, units=Meters, "
         "rotation=0}",
         "map info hemisphere \"South\" is not supported: only North is read"},
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 11, North, NAD-83, units=Meters, "
         "rotation=0}",
         "map info datum \"NAD-83\" is not supported: only WGS-84 is read"},
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 11, North, WGS-84, units=Feet, "
         "rotation=0}",
         "map info units \"units=Feet\" is not supported: only units=Meters is read"},
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 30, 11, North, WGS-84, units = Km, "
         "rotation=0}",
         "map info units \"units = Km\" is not supported: only units=Meters is read"},
        {"map info = {UTM, 1, 1, 500000, 4000000, 30, 15, 11, North, WGS-84, units=Meters, "
         "rotation=0}",
         "map info pixel sizes \"30 and 15\" is not supported: only one size for both axes is "
         "read"},
        {"map info = {Geographic Lat/Lon, 1, 1, 500000, 4000000, 30, 30, 11, North, WGS-84, "
         "rotation=0}",
         "map info projection \"Geographic Lat/Lon\" is not supported: only UTM is read"},
    };
    // Each case gets a folder and a header of its own. The message quotes the piece without the
    // blank after the comma but keeps blanks inside it, as "units = Km" shows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map_info);
        TempDir dir;
        FlightLine flight = default_flight();
        replace_line(&flight, "map info", c.map_info);
        const std::string header = write_flight_line(dir, flight);
        // The path and the message contain dots and other characters with a meaning in regular
        // expressions, so the text is escaped before it is matched.
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(1),
                    error_prefix("read_prism.cpp") +
                        regex_escape("PRISM header " + header + ": " + c.message + "\n"));
    }
}

// A header or image that is a pipe without a writer or a device fails at
// once, naming it, instead of waiting or reading zeros.
TEST(PrismOpenNameDeathTest, RefusesAFileThatIsNotARegularFile) {
    const struct {
        const char *label;
        bool header;  // the header is replaced, else the image
        bool fifo;    // by a pipe without a writer, else by /dev/zero
    } cases[] = {
        {"header pipe", true, true},
        {"header device", true, false},
        {"image pipe", false, true},
        {"image device", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const FlightLine flight = default_flight();
        const std::string header = write_flight_line(dir, flight);
        const std::string target = c.header ? header : dir.file(flight.name + "_rdn_ort");
        // The regular file has to go first, because neither a pipe nor a link can be created under
        // a name that exists.
        ASSERT_EQ(std::remove(target.c_str()), 0);
        if (c.fifo) {
            // Opening such a pipe for reading waits until something opens it for writing. The kind
            // of file therefore has to be checked without a waiting open, or this test would hang.
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        } else {
            // The link leads to a device that delivers zeros without end, so a size or end-of-file
            // check during reading would come too late. The message has to give the path that was
            // asked for, not the target of the link.
            ASSERT_EQ(symlink("/dev/zero", target.c_str()), 0);
        }
        EXPECT_EXIT(open_and_forget(header), testing::ExitedWithCode(1),
                    error_prefix("read_prism.cpp") +
                        regex_escape(std::string(c.header ? "PRISM header " : "PRISM image ") +
                                     target + " is not a regular file\n"));
    }
}

// The part of a header line beyond the 4289 characters of the line buffer
// is never read as a line of its own, and the three dimensions come only
// from a line whose key is exactly their word.
TEST(PrismOpen, TakesKeysOnlyFromTheirOwnLines) {
    // The key and the filling make 15 + 4300 = 4315 characters, so the buffer ends 26 characters
    // before the text that each case appends. What looks like a key then sits in the second part
    // of the line.
    const std::string long_text = "description = {" + std::string(4300, 'x');
    const struct {
        const char *label;
        std::string line;  // inserted before "EndTime"
    } cases[] = {
        {"tail lines", long_text + " lines = 2}"}, {"tail samples", long_text + " samples = 4}"},
        {"tail Alt", long_text + " Alt = 20.0}"},  {"tail bands", long_text + "bands = 1}"},
        {"default bands", "default bands = 2"},    {"band lines", "band lines = 2"},
        {"sample samples", "sample samples = 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        FlightLine flight = default_flight();
        // The line goes in behind the true values and before "EndTime", where the parse ends. If
        // it were taken as a key, it would overwrite the right value, for example 4 scan lines by
        // 2, and the checks below would see it.
        flight.header.insert(flight.header.end() - 1, c.line);
        PrismPrivateData *data = open_quietly(write_flight_line(dir, flight));
        EXPECT_EQ(data->nscan, 4);
        EXPECT_EQ(data->npix, 5);
        EXPECT_EQ(data->numBands, 3);
        EXPECT_EQ(data->alt, static_cast<float>(10.0 * static_cast<double>(0.3048f)));
        close_prism(data);
    }
}

}  // namespace
