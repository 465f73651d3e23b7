// Tests of the AVIRIS reader on the navigation road: the open with a
// navigation file, the geolocation of every pixel, the scan read, and one
// whole flight line read and closed on each road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aviris_fixture.h"
#include "epochal.h"
#include "libravel.h"
#include "testkit.h"

namespace {

namespace fx = aviris_fixture;
using ravel_test::error_prefix;
using ravel_test::regex_escape;
using ravel_test::TempDir;

// The death tests at the end put this prefix in front of each expected message. EXPECT_EXIT
// matches standard error as a regular expression, so file names joined to it go through
// regex_escape first.
const std::string kReaderError = error_prefix("read_aviris.cpp");

// Aircraft track of scan s: latitude, longitude (degrees), altitude (m).
struct TrackPoint {
    // The fields stand in the column order of the navigation file, and the brace lists that build
    // a point rely on that order too. Here utc is in decimal hours, so 14.5 means 14:30.
    double utc;
    double alt;
    double lat;
    double lon;
};

// Every value is linear in s, so a straight line fitted through the track gives the track back.
// The times are 14.5, 14.75 and 15.0 h for scans 0 to 2, exact in binary, which lets the tests
// compare times and seconds with EXPECT_EQ.
TrackPoint straight_track(int s) {
    return {14.5 + 0.25 * s, 6000.0 + 10.0 * s, 34.0 + 0.001 * s, -118.0 + 0.0005 * s};
}

std::string navigation_text(const std::vector<TrackPoint> &track) {
    std::string text;
    for (const TrackPoint &t : track) {
        char line[128];
        // Nine decimals of a degree are about a tenth of a millimetre on the ground, far below the
        // tolerances of the position checks. A line of this track takes about 50 characters, well
        // within the buffer.
        std::snprintf(line, sizeof line, "  %.6f %.3f %.9f %.9f\n", t.utc, t.alt, t.lat, t.lon);
        text += line;
    }
    return text;
}

std::vector<TrackPoint> straight_tracks(int nscan) {
    std::vector<TrackPoint> track;
    for (int s = 0; s < nscan; s++) track.push_back(straight_track(s));
    return track;
}

// A flight line without companion files: header (map keys left out, they
// are not needed here), image, <base>.gain and the navigation file.
struct NavigationLine {
    fx::FlightLine fl;
    std::string navfile;
};

// The sizes and the interleave are set before fill_defaults and the map keys are blanked after it,
// so no default can put a map key back. The track is written as given and is not checked against
// nscan.
NavigationLine write_navigation_line(const TempDir &dir, int npix, int nscan,
                                     const std::vector<TrackPoint> &track) {
    NavigationLine line;
    line.fl.npix = npix;
    line.fl.nscan = nscan;
    line.fl.interleave = "bip";
    fx::fill_defaults(line.fl);
    line.fl.rotation = "";
    line.fl.pixel_size = "";
    line.fl.northing = "";
    line.fl.easting = "";
    line.fl.utm_zone = "";
    fx::write_common(dir, line.fl);
    line.navfile = dir.file("flight.nav");
    ravel_test::write_text(line.navfile, navigation_text(track));
    return line;
}

// The empty second name leaves out the companion files, and the navigation name selects the other
// road. The caller owns the returned record and must hand it to close_aviris.
AvirisPrivateData *open_navigation(const TempDir &dir, const NavigationLine &line,
                                   const std::string &gainfile = "",
                                   std::string *printed = nullptr) {
    AvirisPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    open_aviris(fx::header_name(dir, line.fl).c_str(), "", line.navfile.c_str(), gainfile.c_str(),
                &data);
    // The captured text is fetched even when the caller does not want it, because GoogleTest
    // allows one capture of standard output at a time and the next one would abort.
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return data;
}

TEST(AvirisNavigationOpen, OpensNoCompanionFileAndFillsTheWholeFlightLine) {
    TempDir dir;
    const NavigationLine line = write_navigation_line(dir, 5, 3, straight_tracks(3));
    std::string printed;
    AvirisPrivateData *data = open_navigation(dir, line, "", &printed);
    const std::string base = fx::base_name(dir, line.fl);
    // The whole output is compared, not just parts of it, so a message about any further file
    // would fail the test as well. It also fixes the order: date, gains, image.
    EXPECT_EQ(printed,
              "Date of AVIRIS flight: Y-2015 M-6 D-1\n"
              "Reading gain information from file " +
                  base + ".gain\ngain: 2.000000 1\ngain: 4.000000 2\n" +
                  "Opening AVIRIS image file " + base + "_sc01_ort_img\n");
    EXPECT_EQ(data->have_nav, 1);
    EXPECT_EQ(data->pj, nullptr);
    EXPECT_EQ(data->spline, nullptr);
    EXPECT_EQ(data->spline_acc, nullptr);
    // Fields of the companion road stay as the zero-filled record had them.
    EXPECT_EQ(data->eph_nscan, 0);
    EXPECT_EQ(data->eph_npix, 0);
    EXPECT_EQ(data->lat0, 0.0f);
    EXPECT_EQ(data->dist_max, 0.0f);
    EXPECT_EQ(data->utmZone, 0);
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(data->utc[s], static_cast<float>(straight_track(s).utc));
        EXPECT_EQ(data->alt[s], static_cast<float>(straight_track(s).alt));
    }
    // The last scan line's time stays in the record; the calendar fields
    // keep the open's values.
    EXPECT_EQ(data->hour, 15);
    EXPECT_EQ(data->min, 0);
    EXPECT_EQ(data->sec, 0.0f);
    EXPECT_EQ(data->scan_time, civil_to_epoch(2015, 6, 1, 15 * 3600.0));
    // June 1 of a common year is day 31 + 28 + 31 + 30 + 31 + 1 = 152.
    EXPECT_EQ(data->doy, 152);
    EXPECT_EQ(data->msec, 0);
    close_aviris(data);
}

TEST(AvirisNavigationOpen, CentreViewLooksDownOnTheTrack) {
    // Pixel (npix - 1) / 2 looks straight down; the views either side of it
    // are symmetric, with one more on the positive side for an even npix.
    for (int npix : {4, 5}) {
        SCOPED_TRACE(npix);
        TempDir dir;
        const NavigationLine line = write_navigation_line(dir, npix, 3, straight_tracks(3));
        AvirisPrivateData *data = open_navigation(dir, line);
        // For 4 pixels this is 3 / 2 = 1, with one pixel before it and two after; for 5 pixels it
        // is 2, with two on either side. The neighbours at nadir - 1 and nadir + 1 therefore exist
        // in both cases.
        const int nadir = (npix - 1) / 2;
        for (int s = 0; s < 3; s++) {
            const std::size_t row = static_cast<std::size_t>(s) * npix;
            // The tolerance of 2e-5 degrees is about two metres. It has to cover rounding to
            // float, whose steps are about 4e-6 near 34 degrees and 8e-6 near 118 degrees.
            EXPECT_NEAR(data->lat[row + nadir], straight_track(s).lat, 2e-5);
            EXPECT_NEAR(data->lon[row + nadir], straight_track(s).lon, 2e-5);
            EXPECT_NEAR(data->senz[row + nadir], 0.0f, 1e-2);
            EXPECT_NEAR(data->senz[row + nadir - 1], data->senz[row + nadir + 1], 1e-3);
            EXPECT_GT(data->senz[row + nadir - 1], 0.03f);  // one step of 0.00087 rad
            // The last pixel is two steps from the centre view for both widths, so its zenith
            // angle exceeds the neighbour's by about one step, 0.05 degrees.
            EXPECT_GT(data->senz[row + npix - 1], data->senz[row + nadir + 1] + 0.03f);
            // The array holds doubles, but the positions in it have float precision: a round trip
            // through float must change nothing.
            EXPECT_EQ(data->lat[row], static_cast<double>(static_cast<float>(data->lat[row])));
            EXPECT_GT(data->solz[row], 0.0f);
            EXPECT_LT(data->solz[row], 90.0f);
        }
        close_aviris(data);
    }
}

TEST(AvirisNavigationOpen, ScatteredPositionsFollowTheFittedLines) {
    // Offsets +d, -d, -d, +d about a straight line have a fit of slope 0
    // and intercept 0: the geolocation follows the line, not the file.
    const double d = 0.01;
    std::vector<TrackPoint> track = straight_tracks(4);
    // The offsets sum to d - d - d + d = 0, and weighted by scan number to 0 - d - 2d + 3d = 0, so
    // a least-squares line through the points is the undisturbed track.
    const double offsets[] = {d, -d, -d, d};
    for (int s = 0; s < 4; s++) {
        // The shift of 0.01 degrees is 500 times the tolerance used below, so a reader that took
        // the positions straight from the file would fail clearly.
        track[s].lat += offsets[s];
        track[s].lon -= offsets[s];
    }
    // Lines after the first nscan are ignored, whatever they hold.
    TempDir dir;
    NavigationLine line = write_navigation_line(dir, 3, 4, track);
    ravel_test::write_text(line.navfile, navigation_text(track) + "not a navigation line\n");
    AvirisPrivateData *data = open_navigation(dir, line);
    for (int s = 0; s < 4; s++) {
        EXPECT_NEAR(data->lat[s * 3 + 1], straight_track(s).lat, 2e-5) << s;
        EXPECT_NEAR(data->lon[s * 3 + 1], straight_track(s).lon, 2e-5) << s;
    }
    close_aviris(data);
}

TEST(AvirisNavigationOpen, BothNamesOpenOnlyNavigationGainAndImage) {
    TempDir dir;
    NavigationLine line = write_navigation_line(dir, 4, 3, straight_tracks(3));
    // With the default gain file gone, the open can succeed only if it takes the gains from the
    // named file.
    std::remove((fx::base_name(dir, line.fl) + ".gain").c_str());
    const std::string gains = dir.file("named.gain");
    ravel_test::write_text(gains, "10\n20\n");
    testing::internal::CaptureStderr();
    std::string printed;
    AvirisPrivateData *data = open_navigation(dir, line, gains, &printed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(printed.find("Reading gain information"), std::string::npos) << printed;
    EXPECT_EQ(data->gain[0], 10.0);
    EXPECT_EQ(data->gain[1], 20.0);
    EXPECT_EQ(data->gain_inv, nullptr);
    close_aviris(data);
}

TEST(AvirisNavigationOpen, HeaderGainsAreKeptWithoutAnyGainFile) {
    TempDir dir;
    NavigationLine line = write_navigation_line(dir, 4, 3, straight_tracks(3));
    line.fl.gain_list = fx::GainList::kBeforeLastKey;
    // The gain file with 2 and 4 is still in the folder, so reading 9 for the second band shows
    // that the list in the header comes first. The header must be written again for the list to
    // reach the disk.
    line.fl.header_gains = {7.0, 9.0};
    fx::write_header(dir, line.fl);
    std::string printed;
    AvirisPrivateData *data = open_navigation(dir, line, "", &printed);
    EXPECT_EQ(printed.find("Reading gain information"), std::string::npos) << printed;
    EXPECT_EQ(data->gain[1], 9.0);
    EXPECT_EQ(data->gain_inv, nullptr);
    close_aviris(data);
}

TEST(AvirisNavigationRead, SetsTheScanTimeAndReadsTheRadianceOnly) {
    TempDir dir;
    const NavigationLine line = write_navigation_line(dir, 4, 3, straight_tracks(3));
    AvirisPrivateData *data = open_navigation(dir, line);
    // Three scans of four pixels: the open has already filled these arrays for the whole flight
    // line. The copies let the checks after the read show that it left them alone.
    const std::size_t pixels = 12;
    const std::vector<double> lon(data->lon, data->lon + pixels);
    const std::vector<double> lat(data->lat, data->lat + pixels);
    const std::vector<float> senz(data->senz, data->senz + pixels);
    const std::vector<float> sola(data->sola, data->sola + pixels);
    const std::vector<float> alt(data->alt, data->alt + 3);

    // The open left the record at 15:00, the time of the last scan, so 14:30 below can only come
    // from this read.
    EXPECT_EQ(read_aviris(data, 0), 0);
    EXPECT_EQ(data->hour, 14);
    EXPECT_EQ(data->min, 30);
    EXPECT_EQ(data->sec, 0.0f);
    EXPECT_EQ(data->scan_time, civil_to_epoch(2015, 6, 1, 14 * 3600.0 + 30 * 60.0));
    EXPECT_EQ(data->doy, 152);
    EXPECT_EQ(data->msec, 0);
    EXPECT_EQ(std::vector<double>(data->lon, data->lon + pixels), lon);
    EXPECT_EQ(std::vector<double>(data->lat, data->lat + pixels), lat);
    EXPECT_EQ(std::vector<float>(data->senz, data->senz + pixels), senz);
    EXPECT_EQ(std::vector<float>(data->sola, data->sola + pixels), sola);
    EXPECT_EQ(std::vector<float>(data->alt, data->alt + 3), alt);
    // Band-major radiance of the bip image, count / gain.
    EXPECT_EQ(data->Lt[0 * 4 + 3], fx::default_count(0, 0, 3) / 2.0f);
    // The index is band * npix + pixel, here 1 * 4 + 2 = 6, and the second band is divided by its
    // own gain of 4.
    EXPECT_EQ(data->Lt[1 * 4 + 2], fx::default_count(0, 1, 2) / 4.0f);

    EXPECT_EQ(read_aviris(data, 1), 0);
    EXPECT_EQ(data->hour, 14);
    EXPECT_EQ(data->min, 45);
    close_aviris(data);
}

TEST(AvirisNavigationOpenDeathTest, FailuresOfTheNavigationFile) {
    TempDir dir;
    const NavigationLine line = write_navigation_line(dir, 4, 3, straight_tracks(3));
    const std::string header = fx::header_name(dir, line.fl);
    // EXPECT_EXIT runs its statement in a child process, so this pointer stays null in the parent
    // and can be used again for each failure.
    AvirisPrivateData *data = nullptr;

    const std::string absent = dir.file("absent.nav");
    // A file that cannot be opened ends the process with status -1, seen as 255, while a file with
    // bad contents gives status 1.
    EXPECT_EXIT(open_aviris(header.c_str(), "", absent.c_str(), "", &data),
                ::testing::ExitedWithCode(255),
                kReaderError + "unable to open " + regex_escape(absent) + "\n");

    const std::string short_nav = dir.file("short.nav");
    ravel_test::write_text(short_nav, navigation_text(straight_tracks(2)));
    EXPECT_EXIT(open_aviris(header.c_str(), "", short_nav.c_str(), "", &data),
                ::testing::ExitedWithCode(1),
                kReaderError + "navigation file " + regex_escape(short_nav) +
                    " ends at line 2: 3 lines are needed\n");

    const std::string bad_nav = dir.file("bad.nav");
    std::vector<TrackPoint> track = straight_tracks(3);
    ravel_test::write_text(
        bad_nav, navigation_text({track[0]}) + "14.75 6010 34.001\n" + navigation_text({track[2]}));
    EXPECT_EXIT(open_aviris(header.c_str(), "", bad_nav.c_str(), "", &data),
                ::testing::ExitedWithCode(1),
                kReaderError + "navigation file " + regex_escape(bad_nav) +
                    " line 2 does not hold four numbers\n");

    // One scan line is too few, whether or not the file exists.
    fx::FlightLine one = line.fl;
    one.nscan = 1;
    // This overwrites the header that the cases above share, so it has to come last. Naming the
    // absent file shows that the scan count is checked before the navigation file is opened:
    // otherwise the message would be about the file.
    fx::write_header(dir, one);
    EXPECT_EXIT(open_aviris(header.c_str(), "", absent.c_str(), "", &data),
                ::testing::ExitedWithCode(255),
                kReaderError + "Navigation needs at least 2 scan lines\n");
}

// Opens, reads every scan and closes one flight line on each road; run
// under a leak checker, it shows that the close releases everything.
TEST(AvirisLifecycle, ReadsEveryScanOnBothRoads) {
    TempDir companion_dir;
    fx::FlightLine fl = fx::default_flight_line();
    fx::write_companion(companion_dir, fl);
    AvirisPrivateData *data = fx::open_companion(companion_dir, fl);
    // The capture keeps whatever the reads print out of the test log.
    testing::internal::CaptureStdout();
    for (int s = 0; s < fl.nscan; s++) EXPECT_EQ(read_aviris(data, s), 0);
    testing::internal::GetCapturedStdout();
    // After the loop the record holds the last scan, 2. Index 7 is 1 * 4 + 3, band 1 and pixel 3,
    // divided by that band's gain of 4.
    EXPECT_EQ(data->Lt[7], fx::default_count(2, 1, 3) / 4.0f);
    EXPECT_EQ(close_aviris(data), 0);

    TempDir navigation_dir;
    const NavigationLine line = write_navigation_line(navigation_dir, 4, 3, straight_tracks(3));
    // The same pointer takes the second record; the first was released by the close above and must
    // not be used again.
    data = open_navigation(navigation_dir, line);
    for (int s = 0; s < 3; s++) EXPECT_EQ(read_aviris(data, s), 0);
    EXPECT_EQ(data->hour, 15);
    EXPECT_EQ(close_aviris(data), 0);
}

}  // namespace
