// Tests of the ravel tool: synthetic flight lines read end to end on every
// road, the agreement of the two AVIRIS roads, the info, dump and quicklook
// subcommands, and the exit status of bad command lines.
#include <gtest/gtest.h>

#ifndef RAVEL_WITHOUT_TOOL

#include <fcntl.h>
#include <netcdf.h>
#include <png.h>
#include <proj.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "epochal.h"
#include "flight_line.h"
#include "granule_products.h"
#include "ravel_cli.h"
#include "spectra.h"
#include "synth_common.h"
#include "synth_granule.h"
#include "test_sinks.h"
#include "testkit.h"
#include "waypath.h"

// Checks the tool at two levels: by calling its functions inside the test process, and by running
// the built program as a child whose exit status and output are kept. Small flight lines or
// granules are first written into temporary folders and identified into a FlightLineFiles, which
// the reader and the subcommands take. Their results are then held against values reached by
// another path, such as the raw bytes of the files, a map projection or direct calls of the
// reader. A FlightLine answers for the scan it read last, so read() comes before the pixel
// accessors.
extern char **environ;

namespace {

using ravel_cli::FlightLine;
using ravel_cli::FlightLineFiles;
using ravel_cli::SynthOptions;
using ravel_cli::SynthResult;

// The product is 17.4 m. It serves as the expected step per scan in the test of the two AVIRIS
// roads and as the largest distance allowed there between their centre pixels.
constexpr double kAvirisPixel = 20000.0 * 0.00087;  // metres
// One degree of arc on a sphere of 6371 km radius: 6371000 x pi / 180 is about 111195.
// offset_metres() applies it directly to latitude and scales it by the cosine of the latitude for
// longitude.
constexpr double kMetresPerDegree = 111195.0;
constexpr double kPi = 3.14159265358979323846;

// Everything a road yields for one pixel of one scan.
struct PixelView {
    // Positions stay in double. Near longitude -121.8 a float32 moves in steps of 2^-17 degrees,
    // about 0.7 m on the ground at these latitudes. read_road() fills this struct by position in a
    // braced list, so swapping two of the float members would exchange angles without any compile
    // error.
    double lon, lat;
    float senz, sena, solz, sola;
    float radiance0;
};

// A copy of a whole flight line, independent of the reader that produced it, so that two roads of
// one line can be compared after both readers are closed.
struct RoadView {
    int scans = 0;
    int pixels = 0;
    std::vector<PixelView> pixel;  // scan * pixels + pixel
    std::vector<double> time;      // per scan
    const PixelView &at(int s, int p) const {
        // Row-major lookup without a bounds check; with 25 pixels, at(2, 3) is element 2 x 25 + 3
        // = 53. The scan is widened before the multiplication so that the product is not formed in
        // int.
        return pixel[static_cast<std::size_t>(s) * pixels + p];
    }
};

// Opens a flight line, reads every scan in order and closes it.
RoadView read_road(const std::string &name) {
    FlightLineFiles files;
    std::string reason;
    // A fatal gtest assertion can return from a void function only, so this helper, which returns
    // a value, records the failure with EXPECT and goes on.
    EXPECT_TRUE(ravel_cli::identify_flight_line(name, &files, &reason)) << reason;
    RoadView view;
    // The constructor opens the line and throws LibraryFailure when it cannot, so the loop below
    // runs only on an open line. Leaving the function destroys the object, after the values have
    // been copied into view.
    FlightLine line(files);
    view.scans = line.scans();
    view.pixels = line.pixels();
    for (int s = 0; s < view.scans; ++s) {
        // The accessors take a pixel but no scan: they answer for the scan read last. Reading must
        // therefore come before the copies below, and the copies before the next read.
        line.read(s);
        view.time.push_back(line.time());
        for (int p = 0; p < view.pixels; ++p) {
            view.pixel.push_back({line.lon(p), line.lat(p), line.sensor_zenith(p),
                                  line.sensor_azimuth(p), line.solar_zenith(p),
                                  line.solar_azimuth(p), line.radiance(0, p)});
        }
    }
    return view;
}

SynthResult synth(bool aviris, const std::string &dir, int lines, int samples, int bands,
                  bool nav) {
    // Options not set here keep their defaults, among them the name of the line. Later tests rely
    // on that default and spell out companion files such as f190925t01p00r07rdn_e.gain. With nav
    // set, the AVIRIS result also carries the processing header of the navigation road.
    SynthOptions options;
    options.dir = dir;
    options.lines = lines;
    options.samples = samples;
    options.bands = bands;
    options.nav = nav;
    SynthResult result;
    std::string error;
    const bool ok = aviris ? ravel_cli::synth_aviris(options, &result, &error)
                           : ravel_cli::synth_prism(options, &result, &error);
    EXPECT_TRUE(ok) << error;
    return result;
}

// East and north metres of b from a (small distances).
void offset_metres(double lon_a, double lat_a, double lon_b, double lat_b, double *east,
                   double *north) {
    // Treats the ground as flat around point a, with the meridians narrowed by the cosine of its
    // latitude. At latitude 36.8, 0.001 degrees is about 89 m eastward and 111 m northward. The
    // approximation suits the few kilometres of these lines, not long distances.
    const double degree = 3.14159265358979323846 / 180.0;
    *east = (lon_b - lon_a) * kMetresPerDegree * std::cos(lat_a * degree);
    *north = (lat_b - lat_a) * kMetresPerDegree;
}

double angle_difference(double a, double b) {
    // Folds the difference into 0 to 180 degrees so that angles on either side of north compare as
    // close. For 359.9 and 0.1 the remainder is 359.8, and 360 minus that gives 0.2. The remainder
    // also removes whole turns when the inputs use different ranges.
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// ---- The two AVIRIS roads of one synthetic flight line -----------------

class AvirisRoadsTest : public ::testing::TestWithParam<int> {};

// One synthetic line is written with the files of both roads and read once through each processing
// header. The test first checks the companion road against the planned track, then compares the
// two roads scan by scan and pixel by pixel.
TEST_P(AvirisRoadsTest, CompanionAndNavigationRoadsAgree) {
    const int samples = GetParam();
    // Long enough (3.5 km) for a grid rotated to the true heading instead of
    // the grid heading (0.7 degrees apart here) to drift off by pixels.
    const int lines = 200;
    ravel_test::TempDir dir;
    const SynthResult files = synth(true, dir.path(), lines, samples, 6, true);
    const RoadView companion = read_road(files.process_header);
    const RoadView navigation = read_road(files.process_header_nav);
    // Fatal checks, because RoadView::at() has no bounds check: a road that yields too few scans
    // has to stop the test here rather than send the loops past the end of its vectors.
    ASSERT_EQ(companion.scans, lines);
    ASSERT_EQ(navigation.scans, lines);
    ASSERT_EQ(companion.pixels, samples);

    // For 25 samples this is pixel 12. For 24 it is pixel 11, the left one of the middle pair,
    // where samples / 2 would give 12.
    const int centre = (samples - 1) / 2;
    const PixelView &first = companion.at(0, centre);
    const PixelView &last = companion.at(lines - 1, centre);
    double track_e = 0.0, track_n = 0.0;
    offset_metres(first.lon, first.lat, last.lon, last.lat, &track_e, &track_n);
    // The aircraft flies the planned true heading (the grid is turned by the
    // zone's convergence, 0.7 degrees here), one pixel size per scan.
    const double heading = std::atan2(track_e, track_n) * 180.0 / 3.14159265358979323846;
    // Passing east before north to atan2 makes the result a compass heading, clockwise from north:
    // a track due east gives atan2(1, 0) = 90 degrees and one due north gives 0.
    EXPECT_NEAR(heading, ravel_cli::kAvirisHeading, 0.1);
    // 200 scans have 199 steps between them, so the expected length is 199 x 17.4 = 3462.6 m. The
    // allowance is one percent of the full line, 34.8 m.
    EXPECT_NEAR(std::hypot(track_e, track_n), (lines - 1) * kAvirisPixel,
                0.01 * lines * kAvirisPixel);

    for (int s = 0; s < lines; ++s) {
        // The trace adds the scan number to any failure in this pass of the loop, so the checks
        // below need not repeat it.
        SCOPED_TRACE("scan " + std::to_string(s));
        EXPECT_NEAR(companion.time[s], navigation.time[s], 1e-3);
        const PixelView &c = companion.at(s, centre);
        const PixelView &n = navigation.at(s, centre);
        double de = 0.0, dn = 0.0;
        offset_metres(c.lon, c.lat, n.lon, n.lat, &de, &dn);
        EXPECT_LT(std::hypot(de, dn), kAvirisPixel) << "centre pixels apart";
        for (int p = 0; p < samples; ++p) {
            // Increasing pixel numbers lie to the left of the flight direction
            // on both roads: the cross product track x (pixel - centre) > 0.
            if (p != centre) {
                // Both roads are judged against the companion road's track, so a navigation grid
                // running the other way fails too. For a track due north (0, 1) and a pixel to the
                // west (-1, 0), the product is 0 x 0 - 1 x -1 = 1, hence left. The centre pixel is
                // skipped because its offset from itself is zero and has no side.
                for (const RoadView *road : {&companion, &navigation}) {
                    double e = 0.0, no = 0.0;
                    offset_metres(road->at(s, centre).lon, road->at(s, centre).lat,
                                  road->at(s, p).lon, road->at(s, p).lat, &e, &no);
                    const double cross = track_e * no - track_n * e;
                    EXPECT_EQ(cross > 0.0, p > centre) << "pixel " << p;
                }
            }
            // Solar angles agree, except where the observation file had a
            // missing value that the reader filled.
            const bool filled_solz = s == ravel_cli::kMissingAngleScan && p == samples - 1;
            if (!filled_solz) {
                // Compared through angle_difference(), so that values on either side of the 0/360
                // seam do not count as far apart.
                EXPECT_LT(angle_difference(companion.at(s, p).solz, navigation.at(s, p).solz), 0.1)
                    << "pixel " << p;
            }
            EXPECT_LT(angle_difference(companion.at(s, p).sola, navigation.at(s, p).sola), 0.1)
                << "pixel " << p;
            // Same image on both roads, zero counts where synth put them.
            EXPECT_EQ(companion.at(s, p).radiance0, navigation.at(s, p).radiance0);
            const bool fill = s == ravel_cli::kFillScan && p < ravel_cli::kFillPixels;
            // Comparing two booleans checks both directions: a zero count must turn into the fill
            // value, and no other pixel of band 0 may carry it. The line above already requires
            // the two roads to be equal, so testing the companion road covers both.
            EXPECT_EQ(companion.at(s, p).radiance0 == FILL_LT, fill) << "pixel " << p;
        }
    }
}

// An odd and an even number of pixels: the centre pixel differs from
// samples / 2 only for the even one.
INSTANTIATE_TEST_SUITE_P(Samples, AvirisRoadsTest, ::testing::Values(25, 24));

// ---- PRISM -------------------------------------------------------------

TEST(PrismSynthTest, ReadsEndToEndWithPlausibleGeometry) {
    ravel_test::TempDir dir;
    const int lines = 20;
    const int samples = 16;
    // The last argument is false because a PRISM line has no navigation variant; the tool refuses
    // --nav for this instrument.
    const SynthResult files = synth(false, dir.path(), lines, samples, 12, false);
    const RoadView view = read_road(files.header);
    ASSERT_EQ(view.scans, lines);
    ASSERT_EQ(view.pixels, samples);
    // The line ends on 20:15:00 UTC, as the header's EndTime says.
    std::ostringstream end;
    end << ravel_cli::iso_time(view.time.back());
    // The comparison takes in the milliseconds, so a last scan that was off by as little as a
    // millisecond would show in the text.
    EXPECT_EQ(end.str(), "2019-10-02T20:15:00.000Z");
    EXPECT_LT(view.time.front(), view.time.back());
    for (int s = 0; s < lines; ++s) {
        for (int p = 0; p < samples; ++p) {
            const PixelView &v = view.at(s, p);
            // These windows are about 5 km wide to either side. They confirm that the line lies in
            // the right place with longitude and latitude not exchanged, but they do not test the
            // position of single pixels.
            EXPECT_NEAR(v.lat, 36.78, 0.05);
            EXPECT_NEAR(v.lon, -121.775, 0.05);
            EXPECT_GT(v.solz, 30.0f);
            EXPECT_LT(v.solz, 55.0f);
            EXPECT_LT(v.senz, 5.0f);
            // PRISM has one fill pixel, the last of the fill scan, where the AVIRIS line has a run
            // of them at the start of the scan.
            const bool fill = s == ravel_cli::kFillScan && p == samples - 1;
            EXPECT_EQ(v.radiance0 == FILL_LT, fill);
            if (!fill) {
                EXPECT_GT(v.radiance0, 0.0f);
            }
        }
        // The aircraft flies above pixel samples / 2: the sensor zenith is
        // smallest there.
        EXPECT_LT(view.at(s, samples / 2).senz, view.at(s, 0).senz);
        // With 16 samples the smallest zenith is expected at pixel 8, whereas the AVIRIS roads use
        // (samples - 1) / 2, which would be 7. Only the two edges are compared with it, so this
        // does not prove a steady rise in between.
        EXPECT_LT(view.at(s, samples / 2).senz, view.at(s, samples - 1).senz);
    }
}

// ---- AVIRIS-NG ---------------------------------------------------------

SynthResult synth_ng(const std::string &dir, int lines, int samples, int bands) {
    // AVIRIS-NG lines have no navigation variant, so this helper takes no such flag and leaves the
    // option at its default.
    SynthOptions options;
    options.dir = dir;
    options.lines = lines;
    options.samples = samples;
    options.bands = bands;
    SynthResult result;
    std::string error;
    EXPECT_TRUE(ravel_cli::synth_aviris_ng(options, &result, &error)) << error;
    return result;
}

// The float64 values of an image written band interleaved by line.
std::vector<double> read_doubles(const std::string &path) {
    const std::string bytes = ravel_test::read_text(path);
    // The size comes from the file, and the division drops a trailing fragment: 20 bytes give 2
    // values. Callers therefore compare the number of values with the dimensions they expect
    // before indexing.
    std::vector<double> values(bytes.size() / sizeof(double));
    // Copying the bytes avoids reading doubles through a char pointer, which need not be aligned
    // for them. The values are taken in the byte order of the machine, without swapping.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// Three sources are held against one another: what FlightLine returns, the doubles stored in the
// location and observation images, and direct calls of the time, Sun and look-angle routines.
// Agreement shows that synth wrote what the routines give and that the reader hands it on
// unchanged.
TEST(AvirisNgSynthTest, ReadsBackAgainstTheServicesThatMadeIt) {
    constexpr int kLines = 14;
    constexpr int kSamples = 9;
    ravel_test::TempDir dir;
    const SynthResult made = synth_ng(dir.path(), kLines, kSamples, 6);
    FlightLineFiles files;
    std::string reason;
    ASSERT_TRUE(ravel_cli::identify_flight_line(made.header, &files, &reason)) << reason;
    ASSERT_EQ(files.instrument, ravel_cli::Instrument::kAvirisNg);
    // The start of the line, from its name angYYYYMMDDtHHNNSS.
    const std::string leaf = ravel_cli::leaf_name(made.header);
    // The fixed offsets below hold only for a name of this shape: 3 letters, 8 digits of date, the
    // letter t and 6 digits of time put the suffix at position 18. Both checks are fatal, because
    // a shorter name would make substr() or stoi() throw.
    ASSERT_EQ(leaf.compare(0, 3, "ang"), 0) << leaf;
    ASSERT_EQ(leaf.compare(18, 6, "_rdn_v"), 0) << leaf;
    // For ang20191002t184613 the pieces are 2019, 10 and 02, and the time of day is 18 x 3600 + 46
    // x 60 + 13 = 67573 seconds.
    const double start =
        civil_to_epoch(static_cast<int16_t>(std::stoi(leaf.substr(3, 4))),
                       static_cast<int16_t>(std::stoi(leaf.substr(7, 2))),
                       static_cast<int16_t>(std::stoi(leaf.substr(9, 2))),
                       std::stoi(leaf.substr(12, 2)) * 3600.0 +
                           std::stoi(leaf.substr(14, 2)) * 60.0 + std::stoi(leaf.substr(16, 2)));
    // The location and observation images share the name of the radiance header up to _img.hdr, so
    // cutting that ending gives a stem to which _loc and _obs can be added.
    const std::string stem = made.header.substr(0, made.header.size() - std::strlen("_img.hdr"));
    const std::vector<double> loc = read_doubles(stem + "_loc");
    const std::vector<double> obs = read_doubles(stem + "_obs");
    // The location image has three bands: longitude, latitude and ground elevation. With 14 lines
    // of 9 samples it must hold 378 values, and the observation image with 11 bands must hold
    // 1386.
    ASSERT_EQ(loc.size(), static_cast<std::size_t>(kLines) * 3 * kSamples);
    ASSERT_EQ(obs.size(), static_cast<std::size_t>(kLines) * 11 * kSamples);
    // Band interleaved by line: the bands of one scan follow each other, each as a run of pixels.
    // loc_at(2, 1, 4), a latitude, is value (2 x 3 + 1) x 9 + 4 = 67.
    auto loc_at = [&](int s, int b, int p) { return loc[(s * 3 + b) * kSamples + p]; };
    // Band numbers count from zero here. Band 0 is the path length, 2 the sensor zenith, 9 the UTC
    // hours and 10 the Earth-Sun distance.
    auto obs_at = [&](int s, int b, int p) { return obs[(s * 11 + b) * kSamples + p]; };

    // The test calls sun_vector() and flight_position() itself, so this initialisation has to stay
    // ahead of the loop.
    init_geo_constants();
    FlightLine line(files);
    ASSERT_EQ(line.scans(), kLines);
    ASSERT_EQ(line.pixels(), kSamples);
    const int centre = kSamples / 2;
    std::vector<double> centre_lon, centre_lat, times;
    int fill_pixels = 0;
    double step = 0.0;
    for (int s = 0; s < kLines; ++s) {
        SCOPED_TRACE("scan " + std::to_string(s));
        line.read(s);
        times.push_back(line.time());
        // Times: the start of the name, then one scan period per line.
        if (s == 0) {
            EXPECT_NEAR(line.time(), start, 1e-6);
        }
        // The scan period is measured from the first two scans instead of being written into the
        // test. The check below thus holds for scans 0 and 1 through the start time and this
        // definition, and becomes a real test of even spacing from scan 2 on.
        if (s == 1) step = line.time() - start;
        EXPECT_NEAR(line.time(), start + s * step, 1e-6);
        // The UTC band and the Earth-Sun distance of libepochal and libwaypath.
        EXPECT_NEAR(obs_at(s, 9, centre), ravel_cli::utc_hours(line.time()), 1e-9);
        int16_t year = 0, doy = 0;
        double secs = 0.0;
        epoch_to_year_doy(line.time(), &year, &doy, &secs);
        // epoch_to_year_doy() writes 16-bit integers while sun_vector() reads through pointers to
        // 32-bit ones, so the values are widened into variables of their own.
        int32_t year32 = year, doy32 = doy;
        float sun_unit[3];
        float distance = 0.0f;
        sun_vector(&year32, &doy32, &secs, sun_unit, &distance);
        // Only the distance is compared. The unit vector of this call is not used; the solar
        // angles below start from sun_position() instead.
        EXPECT_NEAR(obs_at(s, 10, centre), distance, 1e-6);
        // The reader's altitude (elevation + path length x cos zenith at the
        // centre pixel) is the flight altitude, to the float32 of the record.
        EXPECT_NEAR(line.altitude(), ravel_cli::synth_aviris_ng_altitude(s), 1e-3);
        centre_lon.push_back(line.lon(centre));
        centre_lat.push_back(line.lat(centre));
        float sun[3];
        // The Sun is placed once per scan, because the pixels of a scan share one time.
        ravel_cli::sun_position(line.time(), sun);
        float aircraft_ground[3];
        for (int p = 0; p < kSamples; ++p) {
            SCOPED_TRACE("pixel " + std::to_string(p));
            // An invalid position marks a fill pixel. It must lie in the fill scan and carry the
            // fill in its angle and radiance as well. The rest of the loop is then skipped,
            // because angles computed for a fill position would mean nothing.
            if (!ravel_cli::valid_position(line.lon(p), line.lat(p))) {
                // The few fill pixels of synth: every value of the pixel.
                ++fill_pixels;
                EXPECT_EQ(s, ravel_cli::kFillScan);
                EXPECT_EQ(line.sensor_zenith(p), static_cast<float>(AVNG_FILL));
                EXPECT_EQ(line.radiance(0, p), FILL_LT);
                continue;
            }
            // Positions are the location image's, nothing recomputed.
            EXPECT_EQ(line.lon(p), loc_at(s, 0, p));
            EXPECT_EQ(line.lat(p), loc_at(s, 1, p));
            // The angles toward the Sun and toward the aircraft above the
            // centre pixel, as libwaypath gives them for this ground point
            // (the aircraft placed the ground's elevation lower).
            float solz = 0.0f, sola = 0.0f, senz = 0.0f, sena = 0.0f;
            ravel_cli::look_angles(sun, line.lon(p), line.lat(p), &solz, &sola);
            EXPECT_NEAR(line.solar_zenith(p), solz, 1e-4);
            EXPECT_NEAR(line.solar_azimuth(p), sola, 1e-4);
            // The look angles take a ground point by longitude and latitude alone. To keep the
            // height difference right, the aircraft is lowered by the elevation of this pixel: for
            // an aircraft at 5000 m over ground at 100 m, it is placed at 4900 m.
            flight_position(static_cast<float>(line.lat(centre)),
                            static_cast<float>(line.lon(centre)),
                            static_cast<float>(line.altitude() - loc_at(s, 2, p)), aircraft_ground);
            ravel_cli::look_angles(aircraft_ground, line.lon(p), line.lat(p), &senz, &sena);
            EXPECT_NEAR(line.sensor_zenith(p), senz, 2e-3);
            // Straight below the aircraft the direction toward it has no stable azimuth, since a
            // tiny shift of position turns it anywhere. The centre pixel is therefore tested by
            // its zenith alone.
            if (p != centre) {
                EXPECT_LT(angle_difference(line.sensor_azimuth(p), sena), 0.05);
            }
            // Nadir at the centre pixel; 20 m off it, seen from 5 km, the
            // zenith is about 0.23 degrees.
            EXPECT_GE(line.sensor_zenith(p), 0.0f);
            EXPECT_LT(line.sensor_zenith(p), p == centre ? 0.05f : 0.5f);
            // Every pixel's own altitude is the flight altitude too.
            EXPECT_NEAR(loc_at(s, 2, p) + obs_at(s, 0, p) * std::cos(obs_at(s, 2, p) * kPi / 180.0),
                        ravel_cli::synth_aviris_ng_altitude(s), 1e-6);
        }
    }
    // The expected count is capped at the centre, 4 for 9 samples, so the fill stops short of the
    // centre pixel. The checks of altitude and of track above use that pixel in every scan and
    // need it to be valid.
    EXPECT_EQ(fill_pixels, std::min(ravel_cli::kFillPixels, centre));
    // The track: the planned true heading, one pixel (5 m) per scan, and
    // pixels 5 m apart increasing to the left of the flight direction.
    double track_e = 0.0, track_n = 0.0;
    offset_metres(centre_lon.front(), centre_lat.front(), centre_lon.back(), centre_lat.back(),
                  &track_e, &track_n);
    EXPECT_NEAR(std::atan2(track_e, track_n) / kPi * 180.0, ravel_cli::kAvirisNgHeading, 0.2);
    // Between the first and last of 14 scans lie 13 steps of 5 m, so 65 m are expected, give or
    // take 0.7 m.
    EXPECT_NEAR(std::hypot(track_e, track_n), (kLines - 1) * 5.0, 0.05 * kLines);
    double across_e = 0.0, across_n = 0.0;
    // Makes the last scan the current one, so that the across-track vector is taken at the end of
    // the track whatever was read before.
    line.read(kLines - 1);
    offset_metres(line.lon(centre), line.lat(centre), line.lon(kSamples - 1),
                  line.lat(kSamples - 1), &across_e, &across_n);
    // From pixel 4 to pixel 8 are four steps of 5 m, so 20 m are expected, give or take 0.45 m.
    EXPECT_NEAR(std::hypot(across_e, across_n), (kSamples - 1 - centre) * 5.0, 0.05 * kSamples);
    // East of the track times north of the offset, minus the reverse, is positive when the offset
    // points to the left of the flight direction.
    EXPECT_GT(track_e * across_n - track_n * across_e, 0.0)
        << "pixel numbers do not increase to the left";
}

// ---- info, dump, quicklook on a small AVIRIS flight line ---------------

// Output of a subcommand, written into a temporary file.
class Capture {
  public:
    // tmpfile() gives a stream open for both writing and reading, whose file vanishes when it is
    // closed. It returns null on failure, hence the test in the destructor.
    Capture() : fp_(std::tmpfile()) {}
    ~Capture() {
        if (fp_ != nullptr) std::fclose(fp_);
    }
    // The object owns its stream. A copy would close the same stream a second time, so copying is
    // ruled out.
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    FILE *stream() { return fp_; }
    std::string text() {
        // Pending output has to reach the file before the same stream is read, and the position
        // has to go back to the start, because writing left it at the end. C requires such a flush
        // or repositioning between writing and reading on one stream.
        std::fflush(fp_);
        std::rewind(fp_);
        std::string all;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, fp_)) > 0) all.append(buffer, n);
        return all;
    }

  private:
    FILE *fp_;
};

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    // getline() yields no part after a final separator. A text that ends in a newline therefore
    // gives no empty last row, but an empty last field of a CSV row is dropped as well: "a,,"
    // gives "a" and one empty string. An empty text gives no parts at all.
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The header value of "key = value".
double header_value(const std::string &header, const std::string &key) {
    for (const std::string &line : split(header, '\n')) {
        // The key must start the line and be followed by " = ", which accounts for the 3 added
        // characters. The first such line wins, and stod() reads the leading number and ignores
        // any text behind it.
        if (line.compare(0, key.size() + 3, key + " = ") == 0)
            return std::stod(line.substr(key.size() + 3));
    }
    // A missing key marks the test as failed but still returns a number, because a function with a
    // return value cannot use a fatal assertion. The errors that follow in the caller then stem
    // from the zero.
    ADD_FAILURE() << "no " << key;
    return 0.0;
}

// Each test starts from a newly written line of 12 scans, 10 samples and 5 bands. The expected
// values are worked out from the image, the gain file and the map grid of the header, so the
// reader is not checked against itself.
class ToolCommandsTest : public ::testing::Test {
  protected:
    static constexpr int kLines = 12;
    static constexpr int kSamples = 10;
    static constexpr int kBands = 5;

    void SetUp() override {
        result_ = synth(true, dir_.path(), kLines, kSamples, kBands, false);
        std::string reason;
        ASSERT_TRUE(ravel_cli::identify_flight_line(result_.process_header, &files_, &reason))
            << reason;
    }

    // Radiance straight from the image: the big-endian count of (scan, band,
    // pixel) in band-interleaved-by-line order over the gain of the band.
    double image_radiance(int scan, int band, int pixel) const {
        std::ifstream image(result_.image, std::ios::binary);
        // The offset counts 2-byte values. For scan 5, band 3, pixel 2 it is ((5 x 5 + 3) x 10 +
        // 2) x 2 = 564 bytes.
        image.seekg(((static_cast<long>(scan) * kBands + band) * kSamples + pixel) * 2);
        unsigned char bytes[2] = {0, 0};
        image.read(reinterpret_cast<char *>(bytes), 2);
        // The count is put together from its bytes, high one first, so the result does not depend
        // on the byte order of the machine. Going through the unsigned type to the signed one
        // keeps negative counts: the bytes FF FE form 65534, which becomes -2.
        const auto count = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
        // Every band of this short line lies below 1300 nm or above: the
        // gain file says which.
        const std::vector<std::string> gains =
            split(ravel_test::read_text(dir_.file("f190925t01p00r07rdn_e.gain")), '\n');
        // The gain file has one line per band, and the number that starts the line is the gain.
        // Radiance is the count divided by it.
        return count / std::stod(gains[static_cast<std::size_t>(band)]);
    }

    // Longitude and latitude of a pixel from the header's map grid.
    void grid_lonlat(int scan, int pixel, double *lon, double *lat) const {
        const std::string header = ravel_test::read_text(result_.header);
        const double e = header_value(header, "Easting");
        const double n = header_value(header, "Northing");
        const double d = header_value(header, "pixel size");
        const double t = header_value(header, "rotation angle") * 3.14159265358979323846 / 180.0;
        // The header gives the map position of scan 0, pixel 0, from which the grid is turned by
        // the rotation angle. Pixels advance along (cos t, -sin t) and scans along (-sin t, -cos
        // t). At t = 0 and a pixel size of 17.4 m, one pixel moves 17.4 m east and one scan 17.4 m
        // south.
        const double x = e + std::cos(t) * pixel * d - std::sin(t) * scan * d;
        const double y = n - std::sin(t) * pixel * d - std::cos(t) * scan * d;
        PJ *raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, "+proj=utm +zone=10 +datum=WGS84",
                                         "+proj=longlat +datum=WGS84", nullptr);
        // Normalising fixes the order of the coordinates as easting, northing and longitude,
        // latitude, whatever the axis order of the systems. It returns a second object and leaves
        // the first alive, so both are destroyed at the end.
        PJ *pj = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
        const PJ_COORD out = proj_trans(pj, PJ_FWD, proj_coord(x, y, 0.0, 0.0));
        *lon = out.lp.lam;
        *lat = out.lp.phi;
        proj_destroy(pj);
        proj_destroy(raw);
    }

    ravel_test::TempDir dir_;
    SynthResult result_;
    FlightLineFiles files_;
};

TEST_F(ToolCommandsTest, InfoSummarisesTheFlightLine) {
    Capture out;
    ASSERT_EQ(ravel_cli::info_command(files_, out.stream(), false), 0);
    const std::string text = out.text();
    EXPECT_NE(text.find("Instrument    AVIRIS, geometry from the companion files\n"),
              std::string::npos)
        << text;
    // The label, its padding and the line break are all part of the text looked for, so the layout
    // is checked too and 12 cannot be found inside a larger number. These sizes give the totals
    // further down: 12 x 10 x 5 = 600 values, of which 3 x 5 = 15 are fill.
    EXPECT_NE(text.find("Lines         12\n"), std::string::npos);
    EXPECT_NE(text.find("Samples       10\n"), std::string::npos);
    EXPECT_NE(text.find("Bands         5, 365.00 to 2497.00 nm\n"), std::string::npos);
    EXPECT_NE(text.find("Start         2019-09-25T19:30:00.000Z\n"), std::string::npos);
    // Three pixels of zero counts in every band; five missing angles.
    EXPECT_NE(text.find("radiance 15 of 600 values; angles missing at open 5"), std::string::npos);
    double lon = 0.0, lat = 0.0;
    grid_lonlat(0, 0, &lon, &lat);
    char corner[96];
    // The corner is computed by PROJ from the header and printed in the format of the summary.
    // Since text is compared, the tool must agree to the sixth decimal, about 0.1 m on the ground.
    std::snprintf(corner, sizeof corner, "scan 0, pixel 0           %11.6f %11.6f", lon, lat);
    EXPECT_NE(text.find(corner), std::string::npos) << corner << "\n" << text;
}

TEST_F(ToolCommandsTest, DumpCsvGivesThePixelsOfTheScan) {
    ravel_cli::DumpOptions options;
    // The pixel range includes both ends, so pixels 2 to 4 give three rows after the heading, four
    // in all. The two bands are apart from each other, which shows that the columns follow the
    // request and not a run of neighbouring bands.
    options.scan = 5;
    options.first_pixel = 2;
    options.last_pixel = 4;
    options.bands = {0, 3};
    Capture out;
    ASSERT_EQ(ravel_cli::dump_command(files_, options, out.stream()), 0);
    const std::vector<std::string> rows = split(out.text(), '\n');
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              "pixel,longitude,latitude,sensor_zenith,sensor_azimuth,solar_zenith,solar_azimuth,"
              "altitude_m,time,band_0_365.00nm,band_3_1964.00nm");
    for (int p = 2; p <= 4; ++p) {
        SCOPED_TRACE("pixel " + std::to_string(p));
        // Row 0 is the heading and the first pixel is 2, so pixel p stands in row p - 1.
        const std::vector<std::string> cells = split(rows[p - 1], ',');
        // Nine fixed columns come before the bands, so the two requested bands are cells 9 and 10.
        ASSERT_EQ(cells.size(), 11u);
        EXPECT_EQ(std::stoi(cells[0]), p);
        double lon = 0.0, lat = 0.0;
        grid_lonlat(5, p, &lon, &lat);
        // The allowance of 2e-7 degrees is about 2 cm on the ground, tight enough to expose a
        // shift by a fraction of a pixel or too few printed decimals.
        EXPECT_NEAR(std::stod(cells[1]), lon, 2e-7);
        EXPECT_NEAR(std::stod(cells[2]), lat, 2e-7);
        EXPECT_NEAR(std::stod(cells[5]), 38.2, 0.5);  // solar zenith at 19:30 UTC
        EXPECT_NEAR(std::stod(cells[7]), 20000.0, 5.0);
        // Only the part down to whole seconds is compared, because scan 5 lies within the first
        // second of the line and the fraction differs from scan to scan.
        EXPECT_EQ(cells[8].substr(0, 19), "2019-09-25T19:30:00");
        EXPECT_NEAR(std::stod(cells[9]), image_radiance(5, 0, p), 1e-5);
        EXPECT_NEAR(std::stod(cells[10]), image_radiance(5, 3, p), 1e-5);
    }
}

// A fill value is what pandas and JSON readers take as missing: an empty
// CSV field, JSON null; --fill keeps a number of the user's choice.
TEST_F(ToolCommandsTest, DumpShowsFillValuesAsMissingOrTheChosenNumber) {
    struct Case {
        ravel_cli::DumpFormat format;
        bool fill_number;
        double fill;
        const char *want;
    };
    // Each expected text reaches to the end of its row or document, which pins the last value
    // printed. In CSV the time ends in Z, so "Z," followed by a line break is an empty band field.
    // The fill number of the cases without fill_number is not to be used.
    const Case cases[] = {
        {ravel_cli::DumpFormat::kJson, false, 0.0, "\"radiance\": [null]}\n  ]\n}\n"},
        {ravel_cli::DumpFormat::kJson, true, -9999.0, "\"radiance\": [-9999]}\n  ]\n}\n"},
        {ravel_cli::DumpFormat::kCsv, false, 0.0, "Z,\n"},
        {ravel_cli::DumpFormat::kCsv, true, -1.5, "Z,-1.5\n"},
    };
    for (const Case &c : cases) {
        ravel_cli::DumpOptions options;
        // Pixel 0 of the fill scan is the only pixel dumped and band 1 the only band, so the
        // output holds a single radiance and that one is fill.
        options.scan = ravel_cli::kFillScan;
        options.last_pixel = 0;
        options.bands = {1};
        options.format = c.format;
        options.fill_number = c.fill_number;
        options.fill = c.fill;
        Capture out;
        ASSERT_EQ(ravel_cli::dump_command(files_, options, out.stream()), 0);
        const std::string text = out.text();
        EXPECT_NE(text.find(c.want), std::string::npos) << c.want << "\n" << text;
        EXPECT_EQ(text.find("-32767"), std::string::npos) << text;
        if (c.format == ravel_cli::DumpFormat::kJson) {
            // The scan is written out as a number here, so this check holds only as long as
            // kFillScan is 2.
            EXPECT_NE(text.find("\"scan\": 2,"), std::string::npos) << text;
            EXPECT_NE(text.find("\"bands\": [{\"band\": 1, \"wavelength_nm\": 898.0000}]"),
                      std::string::npos);
        }
    }
}

// ---- info, dump, quicklook on a small AVIRIS-NG flight line ------------

// The RGB pixels of a PNG that must be width x height; empty, with a test
// failure, when it cannot be read or has another size.
std::vector<unsigned char> read_rgb(const std::string &png, int width, int height) {
    // libpng's simplified interface expects a zeroed structure with the version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << png;
        return {};
    }
    if (image.width != static_cast<png_uint_32>(width) ||
        image.height != static_cast<png_uint_32>(height)) {
        ADD_FAILURE() << png << " is " << image.width << " x " << image.height << ", not " << width
                      << " x " << height;
        // After the header has been read the structure holds memory of libpng, which finishing the
        // read would release. Leaving early because of the size means releasing it here.
        png_image_free(&image);
        return {};
    }
    // Setting the format makes libpng convert to three 8-bit channels, whatever the file stores.
    // It must be set before the buffer is allocated, because PNG_IMAGE_SIZE derives the size from
    // it.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the callers rely on when they compute
    // positions as (scan x width + pixel) x 3.
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot decode " << png;
        return {};
    }
    return rgb;
}

// The quicklook in png of a line of lines x samples: black wherever
// fill(scan, pixel) says the line holds fill, and lit on more than half of
// its pixels.
void expect_fill_black(const std::string &png, int lines, int samples,
                       const std::function<bool(int, int)> &fill) {
    const std::vector<unsigned char> rgb = read_rgb(png, samples, lines);
    // read_rgb() has already reported the reason. Stopping here keeps the loops from indexing an
    // empty vector.
    ASSERT_FALSE(rgb.empty());
    long long lit = 0;
    for (int s = 0; s < lines; ++s) {
        for (int p = 0; p < samples; ++p) {
            const std::size_t at = (static_cast<std::size_t>(s) * samples + p) * 3;
            const int sum = rgb[at] + rgb[at + 1] + rgb[at + 2];
            // The check runs one way: fill must be black, while a black pixel elsewhere is not an
            // error by itself.
            if (fill(s, p)) {
                EXPECT_EQ(sum, 0) << "scan " << s << " pixel " << p;
            }
            lit += sum > 0 ? 1 : 0;
        }
    }
    // Without this count a picture that was black throughout would pass the test above. For 8
    // scans of 12 pixels at least 49 must be lit.
    EXPECT_GT(lit, lines * samples / 2);
}

// As for the AVIRIS commands, each test works on a newly written line. Here the radiance is
// already stored as float32, so the tests can compare the tool's numbers with the files directly,
// without a gain.
class AvirisNgCommandsTest : public ::testing::Test {
  protected:
    static constexpr int kLines = 8;
    static constexpr int kSamples = 12;
    static constexpr int kBands = 6;

    void SetUp() override {
        made_ = synth_ng(dir_.path(), kLines, kSamples, kBands);
        std::string reason;
        ASSERT_TRUE(ravel_cli::identify_flight_line(made_.header, &files_, &reason)) << reason;
        // The stem leads to the location and observation images beside the radiance header.
        stem_ = made_.header.substr(0, made_.header.size() - std::strlen("_img.hdr"));
    }

    // A float32 of the radiance image (little-endian, band interleaved by line).
    float image_value(int scan, int band, int pixel) const {
        // The whole image is read again for each value, which is affordable for 8 x 12 x 6 values
        // of 4 bytes. The bytes are copied into the float as they stand, so the test assumes a
        // little-endian machine.
        const std::string bytes = ravel_test::read_text(made_.image);
        float value = 0.0f;
        std::memcpy(
            &value,
            bytes.data() + ((static_cast<std::size_t>(scan) * kBands + band) * kSamples + pixel) *
                               sizeof(float),
            sizeof value);
        return value;
    }

    ravel_test::TempDir dir_;
    SynthResult made_;
    FlightLineFiles files_;
    std::string stem_;
};

TEST_F(AvirisNgCommandsTest, InfoSummarisesTheFlightLine) {
    Capture text_out;
    ASSERT_EQ(ravel_cli::info_command(files_, text_out.stream(), false), 0);
    const std::string text = text_out.text();
    // The bounds start reversed, so the first altitude replaces both. The range is taken over all
    // scans, as the summary has to do.
    double low = 1e9, high = -1e9;
    for (int s = 0; s < kLines; ++s) {
        low = std::min(low, ravel_cli::synth_aviris_ng_altitude(s));
        high = std::max(high, ravel_cli::synth_aviris_ng_altitude(s));
    }
    char altitude[64];
    std::snprintf(altitude, sizeof altitude, "Altitude      %.1f to %.1f m\n", low, high);
    // The fill line sums over the whole flight line: 8 x 12 x 6 = 576 values, of which 3 x 6 = 18
    // are fill, and 3 x 4 = 12 angles. None of them is counted as missing at open, unlike for
    // AVIRIS.
    const std::string expected[] = {
        "Instrument    AVIRIS-NG, geometry from the location and observation files\n",
        "Bands         6, 380.00 to 2510.00 nm\n",
        "Gains         none (calibrated radiance); radiance in uW cm-2 sr-1 nm-1\n",
        "Start         2019-10-02T18:46:13.000Z\n",
        "Corners       longitude    latitude (pixels, as the location file)\n", altitude,
        // Three fill pixels of six bands, four angles and a position each.
        "Fill values   radiance 18 of 576 values; angles missing at open 0 (filled by the reader "
        "0), missing after reading 12; positions invalid 3\n"};
    for (const std::string &line : expected) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // The same summary as JSON. Its altitude is held to 1 mm, where the text above rounds to a
    // decimetre.
    Capture json_out;
    ASSERT_EQ(
        ravel_cli::info_command(files_, json_out.stream(), false, ravel_cli::InfoFormat::kJson), 0);
    const nlohmann::json summary = nlohmann::json::parse(json_out.text());
    EXPECT_EQ(summary["instrument"], "AVIRIS-NG");
    EXPECT_EQ(summary["gain_source"], "none (calibrated radiance)");
    EXPECT_EQ(summary["geometry_road"], "location and observation files");
    EXPECT_EQ(summary["fill_values"]["radiance"], 18);
    EXPECT_NEAR(summary["altitude_m"]["min"].get<double>(), low, 1e-3);
}

TEST_F(AvirisNgCommandsTest, DumpGivesTheFilesValues) {
    ravel_cli::DumpOptions options;
    options.scan = 5;
    options.last_pixel = 2;
    // The first and the last band, so that an error in stepping from band to band would show in
    // the second one.
    options.bands = {0, kBands - 1};
    Capture out;
    ASSERT_EQ(ravel_cli::dump_command(files_, options, out.stream()), 0);
    const std::vector<std::string> rows = split(out.text(), '\n');
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              "pixel,longitude,latitude,sensor_zenith,sensor_azimuth,solar_zenith,solar_azimuth,"
              "altitude_m,time,band_0_380.00nm,band_5_2510.00nm");
    const std::vector<double> loc = read_doubles(stem_ + "_loc");
    const std::vector<double> obs = read_doubles(stem_ + "_obs");
    for (int p = 0; p <= 2; ++p) {
        SCOPED_TRACE("pixel " + std::to_string(p));
        // Pixels start at 0 and the heading takes row 0, so pixel p is in row p + 1.
        const std::vector<std::string> cells = split(rows[p + 1], ',');
        ASSERT_EQ(cells.size(), 11u);
        EXPECT_NEAR(std::stod(cells[1]), loc[(5 * 3 + 0) * kSamples + p], 1e-7);
        EXPECT_NEAR(std::stod(cells[2]), loc[(5 * 3 + 1) * kSamples + p], 1e-7);
        // The columns do not follow the order of the observation bands. Cell 3, the sensor zenith,
        // is band 2 of the image counted from zero, and cell 6, the solar azimuth, is band 3.
        EXPECT_NEAR(std::stod(cells[3]), obs[(5 * 11 + 2) * kSamples + p], 1e-4);
        EXPECT_NEAR(std::stod(cells[6]), obs[(5 * 11 + 3) * kSamples + p], 1e-4);
        EXPECT_NEAR(std::stod(cells[7]), ravel_cli::synth_aviris_ng_altitude(5), 0.01);
        EXPECT_EQ(cells[8].substr(0, 19), "2019-10-02T18:46:13");
        // Radiance as stored.
        EXPECT_FLOAT_EQ(std::stof(cells[9]), image_value(5, 0, p));
        // EXPECT_FLOAT_EQ allows 4 units in the last place, so the CSV has to print enough digits
        // to bring back the stored float32 almost exactly.
        EXPECT_FLOAT_EQ(std::stof(cells[10]), image_value(5, kBands - 1, p));
    }
}

TEST_F(AvirisNgCommandsTest, QuicklookShowsFillBlack) {
    const std::string png = dir_.file("look.png");
    Capture out;
    // The empty braces ask for the default options, so the tool chooses the bands itself.
    ASSERT_EQ(ravel_cli::quicklook_command(files_, png, {}, out.stream()), 0);
    expect_fill_black(png, kLines, kSamples, [](int s, int p) {
        return s == ravel_cli::kFillScan && p < ravel_cli::kFillPixels;
    });
}

// The map point of (scan, pixel) from the AVIRIS header's grid.
void grid_point(const std::string &header, int scan, int pixel, double *x, double *y) {
    // The same grid as in ToolCommandsTest::grid_lonlat(), but the result stays in UTM metres,
    // because surface_at() and coast_easting() take map coordinates.
    const double e = header_value(header, "Easting");
    const double n = header_value(header, "Northing");
    const double d = header_value(header, "pixel size");
    const double t = header_value(header, "rotation angle") * 3.14159265358979323846 / 180.0;
    *x = e + std::cos(t) * pixel * d - std::sin(t) * scan * d;
    *y = n - std::sin(t) * pixel * d - std::cos(t) * scan * d;
}

// Each pixel of the picture is traced to its map point, the scene is asked what covers that point,
// and the colour is compared with what that cover should look like. A picture that was mirrored or
// shifted would show the colours in the wrong places.
TEST(QuicklookTest, ShowsTheSurfacesWhereTheyLieOnTheGround) {
    // A full-width swath: ocean, beach and fields all lie within it.
    constexpr int kLines = 30;
    constexpr int kSamples = 160;
    ravel_test::TempDir dir;
    const SynthResult result = synth(true, dir.path(), kLines, kSamples, 40, false);
    FlightLineFiles files;
    std::string reason;
    // Here the image header is the file given, where ToolCommandsTest gives the processing header.
    // Either one identifies the line.
    ASSERT_TRUE(ravel_cli::identify_flight_line(result.header, &files, &reason)) << reason;
    const std::string png = dir.file("look.png");
    Capture out;
    ASSERT_EQ(ravel_cli::quicklook_command(files, png, {}, out.stream()), 0);

    const std::vector<unsigned char> rgb = read_rgb(png, kSamples, kLines);
    ASSERT_FALSE(rgb.empty());
    auto pixel = [&](int scan, int p, int channel) {
        return static_cast<int>(rgb[(static_cast<std::size_t>(scan) * kSamples + p) * 3 + channel]);
    };
    // The zero counts are black.
    for (int p = 0; p < ravel_cli::kFillPixels; ++p) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(ravel_cli::kFillScan, p, c), 0);
    }
    // Open ocean is dark and blue over red, beach sand bright, green crops
    // greener than red, wherever the scene puts them on the ground.
    const std::string header = ravel_test::read_text(result.header);
    int seen[3] = {0, 0, 0};
    // Starts after the fill scan, whose black pixels would break the rules for colour.
    for (int s = ravel_cli::kFillScan + 1; s < kLines; ++s) {
        for (int p = 0; p < kSamples; ++p) {
            double x = 0.0, y = 0.0;
            grid_point(header, s, p, &x, &y);
            const ravel_cli::Surface surface = ravel_cli::surface_at(x, y);
            const int r = pixel(s, p, 0), g = pixel(s, p, 1), b = pixel(s, p, 2);
            // The distance from the shore to the point is positive on the seaward, western side.
            // Water within 300 m of the shore is left out, so only open ocean has to be dark and
            // blue.
            if (surface.cover == ravel_cli::Cover::kOcean &&
                ravel_cli::coast_easting(y) - x > 300.0) {
                EXPECT_GT(b, r) << "ocean at scan " << s << " pixel " << p;
                // The sum of three channels below 3 x 128 means an average below the middle of the
                // scale. For the beach the average must exceed 160, which leaves a gap between
                // dark and bright.
                EXPECT_LT(r + g + b, 3 * 128) << "ocean at scan " << s << " pixel " << p;
                ++seen[0];
            } else if (surface.cover == ravel_cli::Cover::kBeach) {
                EXPECT_GT(r + g + b, 3 * 160) << "beach at scan " << s << " pixel " << p;
                ++seen[1];
            } else if (surface.cover == ravel_cli::Cover::kCrop && surface.weight > 0.7) {
                // Crop pixels with a weight of 0.7 or less are passed over without a check and are
                // not counted.
                EXPECT_GT(g, r) << "crop at scan " << s << " pixel " << p;
                ++seen[2];
            }
        }
    }
    // The checks in the loop say nothing about a cover that never occurs. These counts make sure
    // that ocean, beach and crop were each met at least once.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

TEST(SceneTest, BothInstrumentsSeeTheSameGround) {
    // The same coast under AVIRIS and PRISM: each line's scene follows the
    // ground, so the shore crosses both swaths, and a long line does not
    // repeat itself.
    ravel_test::TempDir dir;
    // Each instrument gets a folder of its own. Four lines are enough, because only the first scan
    // is looked at; the width of 160 samples is what brings both water and land into view.
    const SynthResult aviris = synth(true, dir.file("a"), 4, 160, 3, false);
    const SynthResult prism = synth(false, dir.file("p"), 4, 160, 3, false);
    for (const std::string &name : {aviris.header, prism.header}) {
        SCOPED_TRACE(name);
        FlightLineFiles files;
        std::string reason;
        ASSERT_TRUE(ravel_cli::identify_flight_line(name, &files, &reason)) << reason;
        FlightLine line(files);
        line.read(0);
        // The reverse of the projection in grid_lonlat(): the reader gives longitude and latitude,
        // and the scene needs easting and northing.
        PJ *raw = proj_create_crs_to_crs(PJ_DEFAULT_CTX, "+proj=longlat +datum=WGS84",
                                         "+proj=utm +zone=10 +datum=WGS84", nullptr);
        PJ *pj = proj_normalize_for_visualization(PJ_DEFAULT_CTX, raw);
        int ocean = 0;
        int land = 0;
        for (int p = 0; p < line.pixels(); ++p) {
            const PJ_COORD at = proj_trans(pj, PJ_FWD, proj_coord(line.lon(p), line.lat(p), 0, 0));
            // Whatever is not ocean counts as land, the beach included. The two counts therefore
            // add up to the number of pixels.
            const bool sea =
                ravel_cli::surface_at(at.xy.x, at.xy.y).cover == ravel_cli::Cover::kOcean;
            ocean += sea ? 1 : 0;
            land += sea ? 0 : 1;
        }
        proj_destroy(pj);
        proj_destroy(raw);
        // More than 5 of the 160 pixels on each side show that the shore runs through the swath
        // and does not merely touch its edge.
        EXPECT_GT(ocean, 5);
        EXPECT_GT(land, 5);
    }
    // Along 60 km of coast the shore's offset from its straight course
    // never comes back to a whole period.
    std::vector<double> offsets;
    // 600 points 100 m apart cover the 60 km. Each offset is relative to the first point, so
    // offsets[0] is 0.
    for (int k = 0; k < 600; ++k) {
        const double n = 4055000.0 + 100.0 * k;
        offsets.push_back(ravel_cli::coast_easting(n) - ravel_cli::coast_easting(4055000.0));
    }
    int repeats = 0;
    // Tries repeat lengths from 1 km to 29.9 km. At a true period the shore gains the same amount
    // over every stretch of that length, so all differences equal the one at k = 0. Comparing
    // differences instead of values also catches a pattern repeated along a slanting course. A lag
    // counts as a repeat if all points agree within 1 m, and the inner loop stops at the first
    // that does not.
    for (int lag = 10; lag < 300; ++lag) {
        bool same = true;
        for (int k = 0; k + lag < 600 && same; ++k) {
            same = std::fabs((offsets[k + lag] - offsets[k]) - (offsets[lag] - offsets[0])) < 1.0;
        }
        repeats += same ? 1 : 0;
    }
    EXPECT_EQ(repeats, 0);
}

TEST(SceneTest, SensorNoiseIsModest) {
    // The noise is sampled over a grid of 200 x 100 positions with the third argument fixed. Its
    // mean must be near 0 and its mean square near 1, that is, unit variance. For independent
    // values the mean of 20000 would scatter by about 0.007, so an allowance of 0.05 leaves ample
    // room.
    double sum = 0.0;
    double squares = 0.0;
    constexpr int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        const double v = ravel_cli::sensor_noise(i / 100, i % 100, 7);
        sum += v;
        squares += v * v;
    }
    EXPECT_NEAR(sum / kCount, 0.0, 0.05);
    EXPECT_NEAR(squares / kCount, 1.0, 0.05);
    // The same arguments must give the same noise, so that a line can be written again
    // identically. A change of the third argument alone must change the value.
    EXPECT_EQ(ravel_cli::sensor_noise(3, 4, 5), ravel_cli::sensor_noise(3, 4, 5));
    EXPECT_NE(ravel_cli::sensor_noise(3, 4, 5), ravel_cli::sensor_noise(3, 4, 6));
}

// ---- The executable: exit statuses -------------------------------------

struct Outcome {
    // The exit status of the child, or -1 when it could not be started or did not exit by itself,
    // for instance after a signal. An exit status lies between 0 and 255, so -1 cannot be taken
    // for one.
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the tool with arguments, its standard output into stdout_path (a
// file of dir when empty) and its standard error into a file of dir.
Outcome run_tool(const std::vector<std::string> &arguments, const ravel_test::TempDir &dir,
                 const std::string &stdout_path = "") {
    const std::string out = stdout_path.empty() ? dir.file("tool.out") : stdout_path;
    const std::string err = dir.file("tool.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions are carried out in the child before the program starts, so the streams of the
    // test process are left alone. O_TRUNC matters because the runs of one test share these file
    // names: without it a short output could keep the tail of an earlier one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv holds pointers into these strings. The list must be complete before the pointers are
    // taken, since a later insertion could move the strings, and it must outlive the spawn call.
    std::vector<std::string> words = {RAVEL_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    // The argument list ends with a null pointer, as posix_spawn() requires.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, RAVEL_TOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns an error number instead of setting errno. There is no child to wait
    // for in that case.
    if (spawned != 0) return {-1, "", "spawn failed"};
    int status = 0;
    // The output files are complete only when the child has ended, so the wait comes before
    // reading them.
    waitpid(pid, &status, 0);
    // When the caller chose the target of the standard output, out stays empty and the target is
    // not read back: it may be a device such as /dev/full.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            stdout_path.empty() ? ravel_test::read_text(out) : "", ravel_test::read_text(err)};
}

// A flight line of 4 scans, 4 samples and 3 bands stands beside files that only resemble one.
// Inputs live in lines_ and outputs in work_, so what a run writes does not turn up next to the
// line it reads.
class ToolArgumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        result_ = synth(true, lines_.path(), 4, 4, 3, false);
        ravel_test::write_text(lines_.file("notes.txt"), "not a flight line\n");
        // These files hold nothing but the first line of an ENVI header. Two are headers of other
        // images of a line, one has an extra .txt ending, and one has a date of seven digits.
        for (const char *name :
             {"ang20191002t184613_rdn_v2r2_obs.hdr", "ang20191002t184613_rdn_v2r2_loc.hdr",
              "ang20191002t184613_rdn_v2r2_img.hdr.txt", "ang2019100t184613_rdn_v2r2_img.hdr"}) {
            ravel_test::write_text(lines_.file(name), "ENVI\n");
        }
    }
    ravel_test::TempDir lines_;
    ravel_test::TempDir work_;
    SynthResult result_;
};

TEST_F(ToolArgumentsTest, BadCommandLinesGiveStatusTwo) {
    const std::string hdr = result_.header;
    const std::string out = work_.file("out");
    // The line has scans 0 to 3, pixels 0 to 3 and bands 0 to 2. Scan 4, the ranges ending in 4
    // and band 3 are therefore each just one past the end, where a comparison off by one would let
    // them through. The other rows cover missing, malformed, repeated and unknown arguments.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", lines_.file("missing.hdr")},
        {"info", lines_.file("notes.txt")},
        {"info", hdr, "--bogus"},
        {"synth"},
        {"synth", "lidar", out},
        {"synth", "aviris", out, "--lines", "2"},
        {"synth", "aviris", out, "--lines", "ten"},
        {"synth", "aviris", out, "--lines"},
        {"synth", "aviris", out, "--bands", "225"},
        {"synth", "prism", out, "--bands", "286"},
        {"synth", "prism", out, "--nav"},
        {"synth", "aviris", out, "--samples", "4097"},
        {"synth", "aviris", out, "--lines", "100000", "--samples", "4000"},
        {"synth", "aviris", lines_.file("notes.txt")},
        {"dump", hdr},
        {"dump", hdr, "--scan", "-1"},
        {"dump", hdr, "--scan", "1", "--scan", "2"},
        {"dump", hdr, "--scan", "4"},
        {"dump", hdr, "--scan", "0", "--pixels", "3:1"},
        {"dump", hdr, "--scan", "0", "--pixels", "2:4"},
        {"dump", hdr, "--scan", "0", "--bands", "3"},
        {"dump", hdr, "--scan", "0", "--bands", "1,,2"},
        {"dump", hdr, "--scan", "0", "--format", "xml"},
        {"quicklook", hdr},
        {"quicklook", hdr, work_.file("a.png"), "--bands", "1,2"},
        {"quicklook", hdr, work_.file("a.png"), "--bands", "0,1,3"},
        {"quicklook", hdr, work_.file("no/such/folder/a.png")},
        {"info", hdr, "--format", "xml"},
        {"export", hdr},
        {"export", hdr, out, "--format", "tiff"},
        {"export", hdr, out, "--scans", "3:1"},
        {"export", hdr, out, "--scans", "0:4"},
        {"export", hdr, lines_.file("notes.txt")},
        {"export", hdr, out, "--name", "a/b"},
        {"info", lines_.path()},
        {"info", result_.image},
        // AVIRIS-NG: a header of the line that is not its radiance header,
        // a name that is not one, and too many bands for synth.
        {"info", lines_.file("ang20191002t184613_rdn_v2r2_obs.hdr")},
        {"info", lines_.file("ang20191002t184613_rdn_v2r2_img.hdr.txt")},
        {"info", lines_.file("ang2019100t184613_rdn_v2r2_img.hdr")},
        {"export", lines_.file("ang20191002t184613_rdn_v2r2_loc.hdr"), out},
        {"synth", "aviris-ng", out, "--bands", "426"},
        {"synth", "aviris-ng", out, "--nav"},
        {"--bogus", "info", hdr},
    };
    for (const std::vector<std::string> &arguments : cases) {
        // Joins the words so that a failure shows the whole command line that caused it.
        std::string shown;
        for (const std::string &word : arguments) shown += " " + word;
        const Outcome outcome = run_tool(arguments, work_);
        EXPECT_EQ(outcome.status, 2) << "ravel" << shown << "\n" << outcome.err;
        // Every message has to begin with the name of the tool. The standard output must stay
        // empty even then, so that a program reading it never takes an error for data.
        EXPECT_EQ(outcome.err.compare(0, 5, "ravel"), 0) << shown << "\n" << outcome.err;
        // Nothing of the library reaches the standard output.
        EXPECT_EQ(outcome.out, "") << shown;
    }
}

TEST_F(ToolArgumentsTest, HelpAndVersionGoToTheStandardOutput) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},         {"synth", "--help"},     {"info", "--help"},
        {"dump", "--help"}, {"quicklook", "--help"}, {"export", "--help"}};
    for (const std::vector<std::string> &arguments : cases) {
        const Outcome outcome = run_tool(arguments, work_);
        EXPECT_EQ(outcome.status, 0) << arguments[0];
        // The general help must name the tool, and the help of a subcommand the subcommand too:
        // {"synth", "--help"} looks for "Usage: ravel synth".
        const std::string usage =
            "Usage: ravel" + (arguments.size() > 1 ? " " + arguments[0] : std::string());
        EXPECT_NE(outcome.out.find(usage), std::string::npos) << outcome.out;
    }
    const Outcome version = run_tool({"--version"}, work_);
    EXPECT_EQ(version.status, 0);
    // The 6 stands for the length of "ravel ", so the comparison covers the name and the version
    // and nothing behind them.
    EXPECT_EQ(version.out.compare(0, 6 + std::strlen(RAVEL_VERSION_STRING),
                                  std::string("ravel ") + RAVEL_VERSION_STRING),
              0)
        << version.out;
    // One line of versions, nothing of a library's build text.
    EXPECT_EQ(version.out.find_first_of("$\t"), std::string::npos) << version.out;
    EXPECT_EQ(version.out.substr(version.out.size() - 2), ")\n") << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    // A standard output that cannot take the text is a failed write.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"export", "--help"}}) {
        // On Linux every write to /dev/full fails for want of space. The status must then be 1, as
        // opposed to 2 for a bad command line.
        const Outcome full = run_tool(arguments, work_, "/dev/full");
        EXPECT_EQ(full.status, 1) << arguments[0];
        EXPECT_NE(full.err.find("ravel: cannot write the standard output"), std::string::npos)
            << full.err;
    }
}

// synth --name: several sample lines of each instrument in one folder, each
// read back under its own name and start.
TEST_F(ToolArgumentsTest, SynthNamesLetOneFolderHoldSeveralLines) {
    const std::string folder = work_.file("batch");
    struct Case {
        const char *instrument;
        const char *name;
        const char *read;   // the file info reads
        const char *start;  // its start, "" when the name gives none
    };
    const Case cases[] = {
        {"aviris", "f190925t01p00r08", "f190925t01p00r08_preproc.txt", ""},
        {"aviris", "f190925t01p00r09", "f190925t01p00r09_preproc.txt", ""},
        {"prism", "prm20191002t193000", "prm20191002t193000_rdn_ort.hdr", "2019-10-02T19:30:00"},
        {"prism", "prm20191002t210000", "prm20191002t210000_rdn_ort.hdr", "2019-10-02T21:00:00"},
        {"aviris-ng", "ang20191002t170000", "ang20191002t170000_rdn_v2r2_img.hdr",
         "2019-10-02T17:00:00"},
        {"aviris-ng", "ang20191002t171500", "ang20191002t171500_rdn_v2r2_img.hdr",
         "2019-10-02T17:15:00"},
    };
    for (const Case &c : cases) {
        // All lines are written before the first one is read. A synth run that overwrote a file of
        // an earlier line would thus be noticed in the second loop.
        const Outcome made = run_tool({"-q", "synth", c.instrument, folder, "--name", c.name,
                                       "--lines", "5", "--samples", "4", "--bands", "3"},
                                      work_);
        ASSERT_EQ(made.status, 0) << c.name << "\n" << made.err;
    }
    for (const Case &c : cases) {
        const Outcome info =
            run_tool({"-q", "info", folder + "/" + c.read, "--format", "json"}, work_);
        ASSERT_EQ(info.status, 0) << c.read << "\n" << info.err;
        // AVIRIS names in this table carry no time of day, so there is no start to look for, and
        // reading them without an error is the whole check.
        if (*c.start != '\0') {
            EXPECT_NE(info.out.find(c.start), std::string::npos) << c.read << "\n" << info.out;
        }
    }
    // The refused names include a run number with one digit too few, an hour of 25 and the prefix
    // of another instrument. The message must name the instrument for which the name was meant.
    for (const auto &[instrument, name] :
         std::vector<std::pair<std::string, std::string>>{{"aviris", "f190925t01p00r7"},
                                                          {"prism", "prm20191003t193000"},
                                                          {"aviris-ng", "ang20191002t250000"},
                                                          {"prism", "ang20191002t170000"}}) {
        const Outcome refused = run_tool({"synth", instrument, folder, "--name", name}, work_);
        EXPECT_EQ(refused.status, 2) << name;
        EXPECT_NE(refused.err.find("ravel synth: --name for " + instrument), std::string::npos)
            << refused.err;
    }
}

// An AVIRIS line without its <base>.gain would be read with assumed gains:
// the tool stops unless --default-gains says that is wanted.
TEST_F(ToolArgumentsTest, MissingGainFileNeedsDefaultGains) {
    const std::string gain = lines_.file("f190925t01p00r07rdn_e.gain");
    // Without its gain file the line is complete in all other respects, so the status below can be
    // put down to the gains alone.
    ASSERT_EQ(std::remove(gain.c_str()), 0);
    const Outcome stopped = run_tool({"info", result_.header}, work_);
    EXPECT_EQ(stopped.status, 2) << stopped.err;
    // The message must give both the path that is missing and the option that allows reading
    // without it.
    EXPECT_NE(stopped.err.find("missing " + gain), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("--default-gains"), std::string::npos) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    // The option belongs to the tool as a whole and stands before the subcommand. With it the same
    // line is read, and the summary states that the gains were assumed.
    const Outcome read = run_tool({"--default-gains", "info", result_.header}, work_);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("assumed defaults"), std::string::npos) << read.out;
}

TEST_F(ToolArgumentsTest, IncompleteFlightLinesListEveryMissingFile) {
    // The image cut short and the observation geometry gone: both are
    // named, with the sizes, before the library is called.
    const std::string obs = lines_.file("f190925t01p00r07rdn_e_obs_ort");
    std::remove(obs.c_str());
    // An image that exists but is too short must be told apart from one that is absent, so it is
    // cut and not removed. 10 bytes remain of 4 x 4 x 3 x 2 = 96.
    ASSERT_EQ(truncate(result_.image.c_str(), 10), 0);
    // The processing header is used because that road needs the companion files. The observation
    // geometry expected there has 4 x 4 pixels of 10 values of 4 bytes, 640 bytes in all.
    const Outcome outcome = run_tool({"info", result_.process_header}, work_);
    EXPECT_EQ(outcome.status, 2);
    const std::string image_bytes = std::to_string(4 * 4 * 3 * 2);
    EXPECT_NE(outcome.err.find("short " + result_.image + ": 10 bytes, expected " + image_bytes),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("missing " + obs + " (expected " + std::to_string(4 * 4 * 10 * 4) +
                               " bytes)"),
              std::string::npos)
        << outcome.err;
    // Error lines of the library start with -E-. Their absence shows that the checks of the tool
    // came first.
    EXPECT_EQ(outcome.err.find("-E-"), std::string::npos) << "the library was called";
}

TEST_F(ToolArgumentsTest, IncompleteAvirisNgLinesListEveryMissingFile) {
    // A folder of its own, since the fixture's folder already holds other files with AVIRIS-NG
    // names.
    ravel_test::TempDir ng;
    const SynthResult made = synth_ng(ng.path(), 4, 3, 2);
    const std::string stem = made.header.substr(0, made.header.size() - std::strlen("_img.hdr"));
    ASSERT_EQ(truncate(made.image.c_str(), 10), 0);
    std::remove((stem + "_loc").c_str());
    std::remove((stem + "_obs.hdr").c_str());
    const Outcome outcome = run_tool({"info", made.header}, work_);
    EXPECT_EQ(outcome.status, 2);
    // One damage of each sort: an image cut short (4 x 3 x 2 x 4 = 96 bytes expected), an image
    // missing (4 x 3 x 3 x 8 = 288) and a header missing. The last is named without a size.
    const std::string lines[] = {
        "short " + made.image + ": 10 bytes, expected " + std::to_string(4 * 3 * 2 * 4),
        "missing " + stem + "_loc (expected " + std::to_string(4 * 3 * 3 * 8) + " bytes)",
        "missing " + stem + "_obs.hdr"};
    for (const std::string &line : lines) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "\n" << outcome.err;
    }
    EXPECT_EQ(outcome.err.find("-E-"), std::string::npos) << "the library was called";
}

TEST_F(ToolArgumentsTest, LibraryFailuresKeepTheLibrarysStatus) {
    // A header the tool takes for complete but the reader refuses.
    std::string header = ravel_test::read_text(result_.header);
    const std::size_t at = header.find("interleave = bil\n");
    // Replacing at npos would throw, so a header without this line stops the test with a plain
    // failure.
    ASSERT_NE(at, std::string::npos);
    // The 17 characters include the line break, and both texts have the same length. Only the
    // interleave changes, so the file sizes still fit and the checks of the tool find nothing
    // amiss.
    header.replace(at, 17, "interleave = bsq\n");
    ravel_test::write_text(result_.header, header);
    const Outcome outcome = run_tool({"info", result_.header}, work_);
    // Status 1 marks a refusal by the library, where the checks of the tool end with 2.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Interleave = bsq is not supported"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(ToolArgumentsTest, AvirisNgLibraryFailuresKeepTheLibrarysStatus) {
    // A radiance header whose map info is not a whole UTM grid: the name is
    // the tool's to check, the header the reader's to refuse.
    ravel_test::TempDir ng;
    const SynthResult made = synth_ng(ng.path(), 4, 3, 2);
    // The added map info has nine entries, one fewer than the ten the reader asks for. The rest of
    // the header stays as synth wrote it.
    ravel_test::write_text(made.header, ravel_test::read_text(made.header) +
                                            "map info = {UTM, 1, 1, 0, 0, 5, 5, 10, North}\n");
    const Outcome outcome = run_tool({"info", made.header}, work_);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("-E- "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("a UTM map info has at least 10"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(ToolArgumentsTest, HeaderWarningsShowInTheSummary) {
    // A header that says its image is little-endian: the reader warns and
    // reads big-endian counts; info repeats the warning in its summary.
    std::string header = ravel_test::read_text(result_.header);
    // The statement goes in front of an existing line, so the header keeps its other entries and
    // its order.
    header.insert(header.find("interleave = "), "byte order = 0\n");
    ravel_test::write_text(result_.header, header);
    const std::string warning = "AVIRIS header " + result_.header +
                                ": \"byte order = 0\" is not 1 (big-endian); the image is read as "
                                "big-endian 16-bit counts";
    const Outcome text = run_tool({"info", result_.header}, work_);
    ASSERT_EQ(text.status, 0) << text.err;
    // The summary shows the bare message after its label, while the standard error carries it with
    // the -W- prefix and the source position.
    EXPECT_NE(text.out.find("\nWarning       " + warning + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("-W- libravel/read_aviris.cpp line "), std::string::npos) << text.err;
    EXPECT_NE(text.err.find(warning), std::string::npos) << text.err;
    const Outcome json = run_tool({"info", result_.header, "--format", "json"}, work_);
    ASSERT_EQ(json.status, 0) << json.err;
    // Comparing with an array of one element also shows that the warning is not listed twice and
    // that no other one was raised.
    EXPECT_EQ(nlohmann::json::parse(json.out)["warnings"], nlohmann::json::array({warning}));
}

TEST_F(ToolArgumentsTest, PrismHeaderByTheEnviConvention) {
    // prm..._rdn_v1k_img.hdr beside prm..._rdn_v1k_img, without _rdn_ort.
    const SynthResult prism = synth(false, lines_.path(), 3, 4, 2, false);
    // The ending _rdn_ort.hdr has 12 characters; what is left is the base name that both naming
    // styles share.
    const std::string stem = prism.header.substr(0, prism.header.size() - 12);  // _rdn_ort.hdr
    ASSERT_EQ(std::rename(prism.header.c_str(), (stem + "_rdn_v1k_img.hdr").c_str()), 0);
    ASSERT_EQ(std::rename(prism.image.c_str(), (stem + "_rdn_v1k_img").c_str()), 0);
    const Outcome outcome = run_tool({"info", stem + "_rdn_v1k_img.hdr"}, work_);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Instrument    PRISM"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("Opening prism image file " + stem + "_rdn_v1k_img\n"),
              std::string::npos)
        << outcome.err;
    // Without either image the check names both.
    ASSERT_EQ(std::remove((stem + "_rdn_v1k_img").c_str()), 0);
    // With the image gone under either name, the check cannot tell which style was meant and has
    // to mention both.
    const Outcome missing = run_tool({"info", stem + "_rdn_v1k_img.hdr"}, work_);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing " + stem + "_rdn_ort and " + stem + "_rdn_v1k_img"),
              std::string::npos)
        << missing.err;
}

TEST_F(ToolArgumentsTest, StandardOutputCarriesDataOnly) {
    const std::string hdr = result_.header;
    // The CSV alone on the standard output, the library's lines on the
    // standard error, or nowhere with --quiet.
    for (const bool quiet : {false, true}) {
        std::vector<std::string> arguments = {"dump", hdr, "--scan", "1", "--bands", "0"};
        // --quiet, like other options of the tool as a whole, goes before the subcommand.
        if (quiet) arguments.insert(arguments.begin(), "-q");
        const Outcome outcome = run_tool(arguments, work_);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> rows = split(outcome.out, '\n');
        // One heading and the four pixels of the scan.
        ASSERT_EQ(rows.size(), 5u) << outcome.out;
        EXPECT_EQ(rows[0].compare(0, 19, "pixel,longitude,lat"), 0) << rows[0];
        for (std::size_t r = 1; r < rows.size(); ++r) {
            // Nine fixed columns and one band. The heading is left out of this loop because it has
            // been checked by its text.
            EXPECT_EQ(split(rows[r], ',').size(), 10u) << rows[r];
        }
        // Comparing with !quiet checks both runs at once: the library's line must be there without
        // the option and must be gone with it.
        EXPECT_EQ(outcome.err.find("Opening AVIRIS image file") != std::string::npos, !quiet)
            << outcome.err;
        // No progress bar where the standard error is not a terminal.
        EXPECT_EQ(outcome.err.find("scans ["), std::string::npos) << outcome.err;
    }
    // "--output -" is the standard output.
    const Outcome dash = run_tool({"dump", hdr, "--scan", "0", "--output", "-"}, work_);
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.out.compare(0, 6, "pixel,"), 0) << dash.out;
    // With --quiet a failure of the library still shows all it wrote.
    std::string header = ravel_test::read_text(hdr);
    // The header is spoiled last, because every run before this one needs the line to be readable.
    header.replace(header.find("interleave = bil\n"), 17, "interleave = bsq\n");
    ravel_test::write_text(hdr, header);
    const Outcome failed = run_tool({"-q", "info", hdr}, work_);
    EXPECT_EQ(failed.status, 1);
    // This is an ordinary line of the library, not the error itself. With -q it is held back, and
    // the failure must bring it out.
    EXPECT_NE(failed.err.find("Date of AVIRIS flight"), std::string::npos) << failed.err;
}

// Runs the tool with its standard error on a terminal; returns what the
// terminal showed.
std::string run_on_terminal(const std::vector<std::string> &arguments,
                            const ravel_test::TempDir &dir, int *status) {
    int master = -1;
    int slave = -1;
    // When no terminal pair can be had, status is left as the caller set it. The callers start it
    // at -1, so this case fails their check.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
    const std::string out = dir.file("terminal.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child's standard error becomes the terminal side of the pair, so the tool sees a
    // terminal there. Its standard output still goes to a file and does not mix with the bar.
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    // The child has no use for the controlling side, which stays with the test process.
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> words = {RAVEL_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, RAVEL_TOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The test process must give up its own copy of the terminal side. While any copy is open,
    // reading from the other side does not come to an end after the child has exited.
    close(slave);
    std::string shown;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        // Once the last copy of the terminal side is closed, read() returns 0 or, on Linux, fails,
        // and either ends the loop. The reading comes before the wait, because a child that filled
        // the terminal's buffer would otherwise block while nobody reads.
        while ((n = read(master, buffer, sizeof buffer)) > 0) {
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        int raw = 0;
        waitpid(pid, &raw, 0);
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    close(master);
    return shown;
}

TEST_F(ToolArgumentsTest, ProgressBarsShowOnATerminal) {
    // All runs are quiet, which shows that -q hides the lines of the library but not the progress
    // bar. The expected text joins the label of the command to a full bar at 100%.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-q", "synth", "prism", work_.file("line")}, "writing scans ["},
        {{"-q", "info", result_.header}, "reading scans ["},
        {{"-q", "quicklook", result_.header, work_.file("look.png")}, "reading scans ["},
        {{"-q", "export", result_.header, work_.file("export")}, "exporting scans ["}};
    for (const auto &[arguments, bar] : cases) {
        // Stays -1 when the tool could not be started, so the check of the status catches that
        // too.
        int status = -1;
        const std::string shown = run_on_terminal(arguments, work_, &status);
        EXPECT_EQ(status, 0) << arguments[1] << "\n" << shown;
        EXPECT_NE(shown.find(bar + "########################################] 100%"),
                  std::string::npos)
            << arguments[1] << "\n"
            << shown;
    }
}

TEST_F(ToolArgumentsTest, WritesThatFailEndWithStatusOne) {
    // The dump with --output fails on the file it was told to write. The export writes its files
    // into an ordinary folder, so there it is the report on the standard output that cannot be
    // written.
    const std::vector<std::vector<std::string>> cases = {
        {"dump", result_.header, "--scan", "0"},
        {"info", result_.header},
        {"info", result_.header, "--format", "json"},
        {"dump", result_.header, "--scan", "0", "--output", "/dev/full"},
        {"export", result_.header, work_.file("exported")}};
    for (const std::vector<std::string> &arguments : cases) {
        const Outcome outcome = run_tool(arguments, work_, "/dev/full");
        EXPECT_EQ(outcome.status, 1) << arguments[0] << " " << arguments.back();
        EXPECT_NE(outcome.err.find("cannot write"), std::string::npos) << outcome.err;
    }
}

TEST_F(ToolArgumentsTest, InfoAsJsonForSeveralFlightLines) {
    // The PRISM line is written beside the AVIRIS one, and both go into a single command. With
    // more than one line the JSON is an array in the order of the arguments.
    const SynthResult prism = synth(false, lines_.path(), 5, 6, 4, false);
    const Outcome outcome =
        run_tool({"info", result_.process_header, prism.header, "--format", "json"}, work_);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json all = nlohmann::json::parse(outcome.out);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 2u);
    const nlohmann::json &aviris = all[0];
    EXPECT_EQ(aviris["instrument"], "AVIRIS");
    EXPECT_EQ(aviris["geometry_road"], "companion files");
    EXPECT_EQ(aviris["gain_source"], "<base>.gain");
    EXPECT_EQ(aviris["radiance_unit"], "uW cm-2 sr-1 nm-1");
    EXPECT_EQ(aviris["lines"], 4);
    EXPECT_EQ(aviris["samples"], 4);
    EXPECT_EQ(aviris["bands"], 3);
    EXPECT_EQ(aviris["start"], "2019-09-25T19:30:00.000Z");
    EXPECT_NE(aviris["pixel_convention"].get<std::string>().find("corner"), std::string::npos);
    // Two missing sensor angles at two pixels and one solar zenith: five.
    EXPECT_EQ(aviris["fill_values"]["angles_missing_at_open"], 5);
    // Each angle missing at open is afterwards either filled or still missing, so the two counts
    // must add up to the first one.
    EXPECT_EQ(aviris["fill_values"]["angles_filled"].get<long long>() +
                  aviris["fill_values"]["angles_missing_after_reading"].get<long long>(),
              5);
    // The footprint: a closed ring through the four corners.
    const nlohmann::json &ring = aviris["footprint"]["coordinates"][0];
    EXPECT_EQ(aviris["footprint"]["type"], "Polygon");
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring[0], ring[4]);
    // A point of the ring is longitude first, then latitude. Point 1 is corner 1 but point 2 is
    // corner 3: the ring does not follow the order of the corner list, since it has to go round
    // the outline.
    EXPECT_EQ(ring[1][0], aviris["corners"][1]["longitude"]);
    EXPECT_EQ(ring[2][1], aviris["corners"][3]["latitude"]);
    const nlohmann::json &box = aviris["bounding_box"];
    for (const nlohmann::json &point : ring) {
        // Tests one longitude bound and one latitude bound of the box; the other two are not
        // looked at.
        EXPECT_GE(point[0].get<double>(), box["longitude_min"].get<double>());
        EXPECT_LE(point[1].get<double>(), box["latitude_max"].get<double>());
    }
    EXPECT_EQ(all[1]["instrument"], "PRISM");
    EXPECT_EQ(all[1]["gain_source"], "unit gains");
    EXPECT_EQ(all[1]["lines"], 5);
    // The sample headers state their image as it is read: no warning.
    EXPECT_EQ(aviris["warnings"], nlohmann::json::array());
    EXPECT_EQ(all[1]["warnings"], nlohmann::json::array());
}

// The line of a header that starts with key replaced by key + value.
void set_header_value(const std::string &path, const std::string &key, const std::string &value) {
    std::string text = ravel_test::read_text(path);
    // The leading line break ties the key to the start of a line, so "lines" is not found inside a
    // longer key. A key on the very first line would not be found, but there the header has its
    // ENVI mark.
    const std::size_t at = text.find("\n" + key + " = ");
    // A fatal assertion returns from this helper only; the calling test goes on with the header
    // unchanged.
    ASSERT_NE(at, std::string::npos) << key << " in " << path;
    const std::size_t end = text.find('\n', at + 1);
    // Replaces from just after the line break before the key up to the next line break, which
    // stays. Whatever the old value was, its length does not matter.
    text.replace(at + 1, end - at - 1, key + " = " + value);
    ravel_test::write_text(path, text);
}

TEST_F(ToolArgumentsTest, DamagedHeadersAreNamedBeforeTheLibraryIsCalled) {
    // Numbers whose byte counts do not fit a file size, and one that fits
    // but is far beyond the image: status 2 with the file and the numbers,
    // and the library not called.
    constexpr const char *kHuge = "9223372036854775807";
    // Each row changes one number in one header and lists the texts that must appear in the
    // message. Everything else about the line remains valid.
    struct Row {
        const char *name;
        // Which line: 'a' the AVIRIS processing header, 'p' PRISM, 'n' AVIRIS-NG.
        char line;
        // The header (relative to the line's main header) and the key to change.
        const char *header_suffix;
        const char *key;
        std::string value;
        std::vector<std::string> expected;
    };
    const std::string obs_header = lines_.file("f190925t01p00r07rdn_e_obs.hdr");
    // The values come from three ranges. 2^63 - 1 is the largest signed 64-bit number; 2^62
    // samples times 4 lines is 2^64, which a 64-bit product would wrap to 0. 2^40 lines give 2^40
    // x 24 = 26388279066624 bytes, which still fits, so that row is reported as short and not as
    // too large.
    const std::vector<Row> rows = {
        {"aviris lines",
         'a',
         "",
         "lines",
         kHuge,
         {"too large " + result_.image + ": " + result_.header + " gives " + kHuge +
              " lines x 4 samples x 3 bands x 2 bytes, more bytes than a file can hold",
          "too large " + lines_.file("f190925t01p00r07rdn_e_obs_ort") + ": " + result_.header +
              " gives " + kHuge + " lines x 4 samples x 10 bands x 4 bytes"}},
        {"aviris samples",
         'a',
         "",
         "samples",
         "4611686018427387904",
         {"too large " + result_.image + ": ", "more bytes than a file can hold"}},
        {"aviris ephemeris records",
         'a',
         "_obs",
         "lines",
         kHuge,
         {"too large " + lines_.file("f190925t01p00r07rdn_e_lonlat_eph") + ": " + obs_header +
          " gives " + kHuge + " lines x 6 values x 8 bytes"}},
        {"aviris lines beyond the image",
         'a',
         "",
         "lines",
         "1099511627776",
         {"short " + result_.image + ": " + std::to_string(4 * 4 * 3 * 2) + " bytes, expected " +
          std::to_string(1099511627776LL * 4 * 3 * 2)}},
        {"prism lines", 'p', "", "lines", kHuge, {" gives " + std::string(kHuge) + " lines x "}},
        {"aviris-ng bands",
         'n',
         "",
         "bands",
         kHuge,
         {"too large ", " x " + std::string(kHuge) + " bands x 4 bytes"}},
    };
    for (const Row &row : rows) {
        // A new folder for each row, because the headers are changed in place and a row must not
        // see the damage of the one before.
        ravel_test::TempDir dir;
        const SynthResult prism = synth(false, dir.path(), 3, 4, 2, false);
        const SynthResult ng = synth_ng(dir.path(), 4, 3, 2);
        const SynthResult aviris = synth(true, dir.path(), 4, 4, 3, false);
        // All three lines are written in any case, and the letter selects the one to damage. The
        // reference stays valid because the three results live until the end of the pass.
        const SynthResult &made = row.line == 'a' ? aviris : row.line == 'p' ? prism : ng;
        std::string header = made.header;
        // An empty suffix means the main header of the line. The one other case is the observation
        // header, whose name starts from the default AVIRIS base.
        if (row.header_suffix[0] != '\0') {
            header = dir.file("f190925t01p00r07rdn_e" + std::string(row.header_suffix) + ".hdr");
        }
        set_header_value(header, row.key, row.value);
        // The AVIRIS line is given by its processing header, since the rows about companion files
        // need that road. The header that was changed is a different file.
        const std::string given = row.line == 'a' ? aviris.process_header : made.header;
        const Outcome outcome = run_tool({"info", given}, work_);
        EXPECT_EQ(outcome.status, 2) << row.name << "\n" << outcome.err;
        // Taken by value because the path in it is rewritten. Texts without a path pass through
        // the inner loop unchanged.
        for (std::string expected : row.expected) {
            // The rows name the files of lines_; this row's files are in dir.
            for (std::size_t at = expected.find(lines_.path()); at != std::string::npos;
                 at = expected.find(lines_.path())) {
                expected.replace(at, lines_.path().size(), dir.path());
            }
            EXPECT_NE(outcome.err.find(expected), std::string::npos)
                << row.name << ": " << expected << "\n"
                << outcome.err;
        }
        EXPECT_EQ(outcome.err.find("-E-"), std::string::npos) << row.name << ": library called";
        EXPECT_EQ(outcome.out, "") << row.name;
    }
}

TEST_F(ToolArgumentsTest, FailingDumpLeavesItsOutputUntouched) {
    // Whether the flight line fails the tool's checks, the library's open or
    // the choice of rows, an existing output file keeps what it held.
    ravel_test::TempDir refused;
    const SynthResult refused_line = synth(true, refused.path(), 4, 4, 3, false);
    // The interleave is one the reader refuses although the tool's checks accept it, which brings
    // about the failure inside the library.
    set_header_value(refused_line.header, "interleave", "bsq");
    // The three failures come at three stages. A missing header is stopped by the tool with 2, the
    // refused header by the library with 1, and scan 99 of a line with 4 scans by the check of the
    // options with 2.
    const struct {
        std::string header;
        const char *scan;
        int status;
    } rows[] = {
        {lines_.file("missing_f.hdr"), "0", 2},
        {refused_line.header, "0", 1},
        {result_.header, "99", 2},
    };
    const std::string kept = work_.file("rows.csv");
    for (const auto &row : rows) {
        // Written again before each run, so a row that destroyed the file does not make the
        // following rows fail.
        ravel_test::write_text(kept, "rows of an earlier dump\n");
        const Outcome outcome =
            run_tool({"dump", row.header, "--scan", row.scan, "--output", kept}, work_);
        EXPECT_EQ(outcome.status, row.status) << row.header << "\n" << outcome.err;
        EXPECT_EQ(ravel_test::read_text(kept), "rows of an earlier dump\n") << row.header;
    }
    // A dump that succeeds replaces it.
    const Outcome written =
        run_tool({"dump", result_.header, "--scan", "1", "--output", kept}, work_);
    ASSERT_EQ(written.status, 0) << written.err;
    // The success case is needed as well: a tool that never wrote to the file would pass all rows
    // above.
    EXPECT_EQ(ravel_test::read_text(kept).compare(0, 6, "pixel,"), 0);
    EXPECT_EQ(written.out, "");
}

TEST_F(ToolArgumentsTest, VersionNamesTheLibraryInUse) {
    // Compares the version the linked library reports with the one the tool was built for. The
    // single-line text expected below depends on the two being equal.
    EXPECT_STREQ(ravel_version(), RAVEL_VERSION_STRING);
    const std::string same = ravel_cli::version_text();
    const std::string both =
        std::string("ravel ") + RAVEL_VERSION_STRING + " (libravel " + RAVEL_VERSION_STRING + ", ";
    EXPECT_EQ(same.compare(0, both.size(), both), 0) << same;
    EXPECT_EQ(same.find('\n'), std::string::npos) << same;
    // Passing a library version by hand plays the case of a mismatch without a second library.
    const std::string other = ravel_cli::version_text("0.0.1");
    // The 18 is the length of " (libravel 0.0.1, ", added to "ravel " and the tool's own version.
    EXPECT_EQ(other.compare(0, 6 + std::strlen(RAVEL_VERSION_STRING) + 18,
                            std::string("ravel ") + RAVEL_VERSION_STRING + " (libravel 0.0.1, "),
              0)
        << other;
    // The second line, with both versions, appears only on a mismatch; for equal versions the test
    // above allows no line break.
    EXPECT_NE(other.find(std::string("\nravel was built with libravel ") + RAVEL_VERSION_STRING +
                         " but runs with libravel 0.0.1"),
              std::string::npos)
        << other;
    const Outcome shown = run_tool({"--version"}, work_);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, same + "\n");
}

TEST_F(ToolArgumentsTest, LibraryFailuresComeBackToTheTool) {
    // In the process: the open's failure is thrown with the library's line
    // and the status the user sees, and a failed open leaves nothing open.
    FlightLineFiles missing;
    // The record is filled by hand, bypassing identify_flight_line() and the check for missing
    // files, so the open itself is what fails.
    missing.instrument = ravel_cli::Instrument::kAvirisNg;
    missing.hdr = lines_.file("ang20191002t184613_rdn_v9z9_img.hdr");
    try {
        FlightLine line(missing);
        // Reached only when the constructor did not throw.
        ADD_FAILURE() << "opened a missing header";
    } catch (const ravel_cli::LibraryFailure &failure) {
        EXPECT_EQ(failure.status(), 255);
        EXPECT_EQ(failure.line().compare(0, 4, "-E- "), 0) << failure.line();
        EXPECT_NE(failure.line().find(missing.hdr), std::string::npos) << failure.line();
    }
    // The tool's own checks call the library quietly: no trace of the base
    // names it derives on either stream.
    const SynthResult prism = synth(false, lines_.path(), 3, 4, 2, false);
    FlightLineFiles files;
    std::string reason;
    ASSERT_TRUE(ravel_cli::identify_flight_line(prism.header, &files, &reason)) << reason;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The capture starts after the line has been written and identified, so whatever those steps
    // print does not count. Both streams are joined, since the check must be silent on either.
    const std::vector<std::string> problems = ravel_cli::missing_files(files);
    const std::string said =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(said, "");
}

// ---- L1B granules --------------------------------------------------------

// The granule reader's own record of one scan, read through the core
// without the tool, to hold the tool's output against.
struct ReaderScan {
    // One entry per pixel. The radiance has all bands of the scan in one vector, band after band,
    // so band b and pixel p are at b x pixels + p.
    std::vector<double> lon, lat;
    std::vector<float> senz, sena, solz, sola, radiance;
    double time = 0.0;
    double altitude = 0.0;
};

std::vector<ReaderScan> reader_scans(const std::string &radiance_granule) {
    ravel_test::SilentSink sink;
    // The state works through the sink and is declared after it, so it is destroyed first.
    ravel::ReaderState state(sink);
    L1bGranuleData *data = nullptr;
    const ravel::Outcome opened =
        ravel::core::open_l1b_granule(state, radiance_granule.c_str(), &data);
    EXPECT_TRUE(opened.ok) << opened.line;
    std::vector<ReaderScan> scans;
    // The expectation above does not stop the function, so the return does. Without it a failed
    // open would be followed by the use of data.
    if (!opened.ok) return scans;
    const auto n = static_cast<std::size_t>(data->npix);
    for (int s = 0; s < data->nscan; ++s) {
        const ravel::Outcome read = ravel::core::read_l1b_granule(state, data, s);
        EXPECT_TRUE(read.ok) << read.line;
        ReaderScan scan;
        // The record belongs to the reader and each read fills it anew, so the values are copied
        // before the next scan.
        scan.lon.assign(data->lon, data->lon + n);
        scan.lat.assign(data->lat, data->lat + n);
        scan.senz.assign(data->senz, data->senz + n);
        scan.sena.assign(data->sena, data->sena + n);
        scan.solz.assign(data->solz, data->solz + n);
        scan.sola.assign(data->sola, data->sola + n);
        scan.radiance.assign(data->Lt, data->Lt + n * static_cast<std::size_t>(data->numBands));
        scan.time = data->scan_time;
        scan.altitude = data->alt;
        scans.push_back(std::move(scan));
    }
    // Closing ends the life of data. What is returned holds copies and does not refer to it.
    ravel::core::close_l1b_granule(state, data);
    return scans;
}

struct GranuleCase {
    const char *name;
    ravel_cli::GranuleKind kind;
    const char *instrument;
    // Asks synth for a granule that runs across midnight, so that its last scan falls on the next
    // day.
    bool midnight;
};

const GranuleCase kGranuleCases[] = {
    {"EmitAcrossMidnight", ravel_cli::GranuleKind::kEmit, "EMIT", true},
    {"Aviris3", ravel_cli::GranuleKind::kAviris3, "AVIRIS-3", false},
};

// Runs each test for both kinds of granule. SetUp() writes the granule pair and reads it once
// through the core into scans_, which then serves as the reference for what info, dump, quicklook
// and export show.
class GranuleCommandsTest : public ::testing::TestWithParam<GranuleCase> {
  protected:
    static constexpr int kLines = 9;
    static constexpr int kSamples = 11;
    static constexpr int kBands = 7;

    void SetUp() override {
        ravel_cli::GranuleOptions options;
        options.dir = dir_.path();
        options.lines = kLines;
        options.samples = kSamples;
        options.bands = kBands;
        options.midnight = GetParam().midnight;
        std::string error;
        ASSERT_TRUE(ravel_cli::synth_granule(GetParam().kind, options, &made_, &error)) << error;
        // The tests rely on this pair and its order: files[0] is the radiance granule, files[1]
        // the observation granule.
        ASSERT_EQ(made_.files.size(), 2u);
        std::string reason;
        ASSERT_TRUE(ravel_cli::identify_flight_line(made_.header, &files_, &reason)) << reason;
        ASSERT_EQ(files_.instrument, ravel_cli::Instrument::kL1bGranule);
        scans_ = reader_scans(made_.header);
        // Fatal, because the tests index scans_ by scan number without a further check.
        ASSERT_EQ(scans_.size(), static_cast<std::size_t>(kLines));
    }

    float reader_radiance(int scan, int band, int pixel) const {
        // With 11 samples, band 2 and pixel 3 are element 2 x 11 + 3 = 25 of the scan.
        return scans_[static_cast<std::size_t>(scan)]
            .radiance[static_cast<std::size_t>(band) * kSamples + static_cast<std::size_t>(pixel)];
    }

    ravel_test::TempDir dir_;
    SynthResult made_;
    FlightLineFiles files_;
    std::vector<ReaderScan> scans_;
};

TEST_P(GranuleCommandsTest, InfoNamesTheGranulesTheirSizeAndTimes) {
    const GranuleCase &kind = GetParam();
    Capture text_out;
    ASSERT_EQ(ravel_cli::info_command(files_, text_out.stream(), false), 0);
    const std::string text = text_out.text();
    // The start and end are formatted from the times of the reader, so the test contains no dates.
    // The entry for the bands stops at the comma and leaves the wavelengths open.
    const std::string expected[] = {
        std::string("Instrument    ") + kind.instrument +
            ", geometry from the NetCDF-4 granules in sensor geometry\n",
        "Radiance      " + made_.files[0] + "\n",
        "Observation   " + made_.files[1] + "\n",
        "Lines         " + std::to_string(kLines) + "\n",
        "Samples       " + std::to_string(kSamples) + "\n",
        "Bands         " + std::to_string(kBands) + ", ",
        "Start         " + ravel_cli::iso_time(scans_.front().time) + "\n",
        "End           " + ravel_cli::iso_time(scans_.back().time) + "\n",
        "(pixels, as the radiance granule)\n"};
    for (const std::string &line : expected) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Across midnight the last scan lies on the next day.
    EXPECT_EQ(ravel_cli::iso_time(scans_.back().time).substr(0, 10) !=
                  ravel_cli::iso_time(scans_.front().time).substr(0, 10),
              kind.midnight);

    Capture json_out;
    ASSERT_EQ(
        ravel_cli::info_command(files_, json_out.stream(), false, ravel_cli::InfoFormat::kJson), 0);
    const nlohmann::json summary = nlohmann::json::parse(json_out.text());
    EXPECT_EQ(summary["instrument"], kind.instrument);
    EXPECT_EQ(summary["geometry_road"], "NetCDF-4 granules in sensor geometry");
    EXPECT_EQ(summary["files"]["radiance_granule"], made_.files[0]);
    EXPECT_EQ(summary["files"]["observation_granule"], made_.files[1]);
    EXPECT_EQ(summary["lines"], kLines);
    EXPECT_EQ(summary["samples"], kSamples);
    EXPECT_EQ(summary["bands"], kBands);
    EXPECT_EQ(summary["gain_source"], "none (calibrated radiance)");
    // The fill pixels of the fill scan: every band of each.
    const int fill_pixels = std::min(ravel_cli::kFillPixels, kSamples / 2);
    // The radiance count is per value and the position count per pixel, so three fill pixels give
    // 3 x 7 = 21 of the one and 3 of the other.
    EXPECT_EQ(summary["fill_values"]["radiance"], fill_pixels * kBands);
    EXPECT_EQ(summary["fill_values"]["positions_invalid"], fill_pixels);
}

TEST_P(GranuleCommandsTest, DumpGivesTheReadersValues) {
    // The fill scan shows the nulls, and the last scan, which lies after midnight for one of the
    // kinds, has ordinary values.
    for (const int scan : {ravel_cli::kFillScan, kLines - 1}) {
        SCOPED_TRACE("scan " + std::to_string(scan));
        ravel_cli::DumpOptions options;
        options.scan = scan;
        options.format = ravel_cli::DumpFormat::kJson;
        Capture out;
        ASSERT_EQ(ravel_cli::dump_command(files_, options, out.stream()), 0);
        const nlohmann::json dump = nlohmann::json::parse(out.text());
        EXPECT_EQ(dump["instrument"], GetParam().instrument);
        const ReaderScan &want = scans_[static_cast<std::size_t>(scan)];
        ASSERT_EQ(dump["pixels"].size(), static_cast<std::size_t>(kSamples));
        for (int p = 0; p < kSamples; ++p) {
            SCOPED_TRACE("pixel " + std::to_string(p));
            const nlohmann::json &row = dump["pixels"][static_cast<std::size_t>(p)];
            const auto at = static_cast<std::size_t>(p);
            // A fill pixel must have null for its position and angle. Its altitude is still
            // checked below, because that belongs to the scan and not to the pixel.
            if (want.lon[at] == AVNG_FILL) {
                EXPECT_TRUE(row["longitude"].is_null());
                EXPECT_TRUE(row["sensor_zenith"].is_null());
            } else {
                EXPECT_NEAR(row["longitude"].get<double>(), want.lon[at], 1e-7);
                EXPECT_NEAR(row["latitude"].get<double>(), want.lat[at], 1e-7);
                EXPECT_NEAR(row["sensor_zenith"].get<double>(), want.senz[at], 1e-4);
                EXPECT_NEAR(row["solar_azimuth"].get<double>(), want.sola[at], 1e-4);
            }
            EXPECT_NEAR(row["altitude_m"].get<double>(), want.altitude, 0.01);
            for (int b = 0; b < kBands; ++b) {
                const nlohmann::json &value = row["radiance"][static_cast<std::size_t>(b)];
                const float expected = reader_radiance(scan, b, p);
                if (expected == FILL_LT) {
                    EXPECT_TRUE(value.is_null()) << "band " << b;
                } else {
                    // The allowance grows with the value, to suit printed float32 numbers, and has
                    // a small fixed part so that it does not vanish at zero. For a radiance of 5
                    // it is about 5e-6.
                    EXPECT_NEAR(value.get<double>(), expected, 1e-6 * std::fabs(expected) + 1e-9)
                        << "band " << b;
                }
            }
        }
    }
}

TEST_P(GranuleCommandsTest, QuicklookShowsFillBlack) {
    const std::string png = dir_.file("look.png");
    Capture out;
    ASSERT_EQ(ravel_cli::quicklook_command(files_, png, {}, out.stream()), 0);
    // Fill is judged by band 0 as the reader gave it, so the test does not assume which pixels
    // synth chose.
    expect_fill_black(png, kLines, kSamples,
                      [&](int s, int p) { return reader_radiance(s, 0, p) == FILL_LT; });
}

// A variable of the exported NetCDF file, every value.
template <typename T>
std::vector<T> netcdf_values(const std::string &path, const char *name, std::size_t count) {
    // count must be the full size of the variable. The read below fetches all of it whatever the
    // length of the vector, so a smaller count would write past its end.
    std::vector<T> values(count);
    int id = -1;
    int var = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR) << path;
    EXPECT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
    // The branch is chosen at compile time, because only one of the two calls accepts the pointer
    // type of T. netCDF converts the stored type to the one requested.
    if constexpr (std::is_same_v<T, float>) {
        EXPECT_EQ(nc_get_var_float(id, var, values.data()), NC_NOERR) << name;
    } else {
        EXPECT_EQ(nc_get_var_double(id, var, values.data()), NC_NOERR) << name;
    }
    nc_close(id);
    return values;
}

TEST_P(GranuleCommandsTest, ExportHoldsTheReadersValuesInBothFormats) {
    ravel_cli::ExportOptions options;
    options.outdir = dir_.file("export");
    ravel_cli::ExportResult result;
    Capture out;
    // The result gives the paths of the files written, so the test need not rebuild their names.
    ASSERT_EQ(ravel_cli::export_command(files_, options, out.stream(), &result), 0);
    ASSERT_FALSE(result.rdn.empty());
    ASSERT_FALSE(result.netcdf.empty());
    // Named after the scene, not after the product's common prefix.
    EXPECT_NE(
        result.rdn.find(GetParam().kind == ravel_cli::GranuleKind::kEmit ? "EMIT_20" : "_000_rdn"),
        std::string::npos)
        << result.rdn;

    const std::string rdn = ravel_test::read_text(result.rdn);
    const std::vector<double> loc = read_doubles(result.loc);
    // Fatal size checks before the raw buffer is indexed: 9 x 7 x 11 floats of 4 bytes are 2772
    // bytes.
    ASSERT_EQ(rdn.size(), static_cast<std::size_t>(kLines) * kBands * kSamples * sizeof(float));
    ASSERT_EQ(loc.size(), static_cast<std::size_t>(kLines) * 3 * kSamples);
    const std::size_t cube = static_cast<std::size_t>(kLines) * kBands * kSamples;
    const std::size_t grid = static_cast<std::size_t>(kLines) * kSamples;
    const std::vector<float> nc_radiance = netcdf_values<float>(result.netcdf, "radiance", cube);
    const std::vector<double> nc_lon = netcdf_values<double>(result.netcdf, "longitude", grid);
    const std::vector<double> nc_time =
        netcdf_values<double>(result.netcdf, "time", static_cast<std::size_t>(kLines));
    const std::vector<float> nc_senz = netcdf_values<float>(result.netcdf, "sensor_zenith", grid);
    for (int s = 0; s < kLines; ++s) {
        const ReaderScan &want = scans_[static_cast<std::size_t>(s)];
        // Compared exactly, like the other values here: doubles stored as doubles and floats as
        // floats lose nothing.
        EXPECT_EQ(nc_time[static_cast<std::size_t>(s)], want.time) << "scan " << s;
        for (int p = 0; p < kSamples; ++p) {
            const auto at = static_cast<std::size_t>(p);
            const std::size_t cell = static_cast<std::size_t>(s) * kSamples + at;
            // The reader marks missing values with its own fill, which the export replaces by
            // -9999 in both formats.
            const double lon = want.lon[at] == AVNG_FILL ? -9999.0 : want.lon[at];
            EXPECT_EQ(loc[(static_cast<std::size_t>(s) * 3) * kSamples + at], lon);
            EXPECT_EQ(nc_lon[cell], lon);
            const float senz = want.senz[at] == AVNG_FILL ? -9999.0f : want.senz[at];
            EXPECT_EQ(nc_senz[cell], senz);
            for (int b = 0; b < kBands; ++b) {
                const float expected =
                    reader_radiance(s, b, p) == FILL_LT ? -9999.0f : reader_radiance(s, b, p);
                float envi = 0.0f;
                std::memcpy(
                    &envi,
                    rdn.data() + ((static_cast<std::size_t>(s) * kBands + b) * kSamples + at) *
                                     sizeof(float),
                    sizeof envi);
                EXPECT_EQ(envi, expected) << "ENVI scan " << s << " band " << b << " pixel " << p;
                // The two formats order the cube differently: ENVI by scan, band, pixel and NetCDF
                // by band, scan, pixel. Scan 1, band 2, pixel 3 is value (1 x 7 + 2) x 11 + 3 =
                // 102 in the first and (2 x 9 + 1) x 11 + 3 = 212 in the second.
                EXPECT_EQ(nc_radiance[(static_cast<std::size_t>(b) * kLines + s) * kSamples + at],
                          expected)
                    << "NetCDF scan " << s << " band " << b << " pixel " << p;
            }
        }
    }
}

// Every value of a variable of a granule, read with netCDF as float64 (a
// float32 value converts exactly); group "" is the root.
std::vector<double> granule_variable(const std::string &path, const char *group, const char *name) {
    std::vector<double> values;
    int id = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR) << path;
    // Variables and their dimensions are asked for through the group that holds them. Without a
    // group name this is the file itself.
    int holder = id;
    if (group[0] != '\0') {
        EXPECT_EQ(nc_inq_grp_full_ncid(id, group, &holder), NC_NOERR) << group;
    }
    int var = -1;
    int ndims = 0;
    int dims[NC_MAX_VAR_DIMS] = {};
    EXPECT_EQ(nc_inq_varid(holder, name, &var), NC_NOERR) << name;
    EXPECT_EQ(nc_inq_var(holder, var, nullptr, nullptr, &ndims, dims, nullptr), NC_NOERR);
    // The size is the product of the dimension lengths, taken from the file. It starts at 1, so a
    // variable without dimensions counts as one value.
    std::size_t total = 1;
    for (int d = 0; d < ndims; ++d) {
        std::size_t length = 0;
        nc_inq_dimlen(holder, dims[d], &length);
        total *= length;
    }
    // The vector must have its full size before netCDF writes into it.
    values.resize(total);
    EXPECT_EQ(nc_get_var_double(holder, var, values.data()), NC_NOERR) << name;
    // Closing the file also ends the group's identifier, which needs no closing of its own.
    nc_close(id);
    return values;
}

// The granule's own ground elevation and eleven observation quantities,
// each [scan][pixel], read from its files without the reader.
struct OwnGranuleGeometry {
    std::vector<double> elevation;
    std::vector<double> quantity[11];
};

OwnGranuleGeometry own_granule_geometry(ravel_cli::GranuleKind kind, const SynthResult &made) {
    OwnGranuleGeometry own;
    if (kind == ravel_cli::GranuleKind::kEmit) {
        own.elevation = granule_variable(made.files[0], "location", "elev");
        const std::vector<double> obs = granule_variable(made.files[1], "", "obs");
        for (int q = 0; q < 11; ++q) {
            // EMIT keeps the eleven quantities of a pixel together in one variable, so quantity q
            // is every eleventh value from q on: for q = 2 the values 2, 13, 24 and so on.
            // AVIRIS-3 has a variable for each quantity, read by name below.
            for (std::size_t i = static_cast<std::size_t>(q); i < obs.size(); i += 11) {
                own.quantity[q].push_back(obs[i]);
            }
        }
    } else {
        own.elevation = granule_variable(made.files[0], "", "elev");
        for (int q = 0; q < 11; ++q) {
            own.quantity[q] = granule_variable(made.files[1], "observation_parameters",
                                               granule_products::kObservationNames[q]);
        }
    }
    return own;
}

// What an export holds of a stored value: -9999 for the fill and for a
// value that is not finite; the angles (observation bands 2 to 5) as the
// reader's float32.
double exported_own(double stored, bool angle) {
    // A stored NaN or infinity must not reach the export, so it is expected as the same -9999 as
    // the fill.
    if (stored == -9999.0 || !std::isfinite(stored)) return -9999.0;
    // Angles pass through the float32 of the reader. Narrowing the expected value in the same way
    // lets the test compare exactly: 45.1 turns into about 45.0999985 on both sides.
    return angle ? static_cast<double>(static_cast<float>(stored)) : stored;
}

TEST_P(GranuleCommandsTest, ExportHoldsTheGranulesOwnElevationAndObservations) {
    ravel_cli::ExportOptions options;
    options.outdir = dir_.file("export");
    ravel_cli::ExportResult result;
    Capture out;
    ASSERT_EQ(ravel_cli::export_command(files_, options, out.stream(), &result), 0);
    const OwnGranuleGeometry own = own_granule_geometry(GetParam().kind, made_);
    const std::size_t grid = static_cast<std::size_t>(kLines) * kSamples;
    ASSERT_EQ(own.elevation.size(), grid);
    // Checked for each quantity before the loops, which use one cell number for all of them.
    for (const std::vector<double> &quantity : own.quantity) ASSERT_EQ(quantity.size(), grid);

    // ENVI, band-interleaved by line: [scan][band][pixel].
    const std::vector<double> loc = read_doubles(result.loc);
    const std::vector<double> obs = read_doubles(result.obs);
    ASSERT_EQ(loc.size(), grid * 3);
    ASSERT_EQ(obs.size(), grid * 11);
    int fill = 0;
    bool raised = false;
    bool sloped = false;
    for (int s = 0; s < kLines; ++s) {
        for (int p = 0; p < kSamples; ++p) {
            SCOPED_TRACE("scan " + std::to_string(s) + " pixel " + std::to_string(p));
            const std::size_t cell = static_cast<std::size_t>(s) * kSamples + p;
            const std::size_t row = static_cast<std::size_t>(s) * kSamples;
            // Elevation is the third location band, two runs of pixels after the start of the
            // scan. For scan 1, pixel 0 that is value 11 x 3 + 2 x 11 = 55.
            EXPECT_EQ(loc[row * 3 + 2 * kSamples + p], exported_own(own.elevation[cell], false));
            for (int b = 0; b < 11; ++b) {
                // Counted from zero, indices 1 to 4 are the four angles. The other quantities are
                // expected with the full precision of the file.
                EXPECT_EQ(obs[row * 11 + static_cast<std::size_t>(b) * kSamples + p],
                          exported_own(own.quantity[b][cell], b >= 1 && b <= 4))
                    << "band " << b + 1;
            }
            fill += own.elevation[cell] == -9999.0 ? 1 : 0;
            // These flags record that the granule has ground above 1 m and a slope somewhere. If
            // it were flat, an export that wrote zeros would pass the comparisons above.
            raised = raised || own.elevation[cell] > 1.0;
            sloped = sloped || own.quantity[6][cell] > 0.01;
        }
    }
    // The fixture has fill, and ground that a flat export would not show.
    EXPECT_EQ(fill, std::min(ravel_cli::kFillPixels, kSamples / 2));
    EXPECT_TRUE(raised);
    EXPECT_TRUE(sloped);
    // The headers must also say where the values come from, so that a user can tell the granule's
    // own geometry from a computed one.
    EXPECT_NE(ravel_test::read_text(result.loc + ".hdr").find("radiance granule's own"),
              std::string::npos);
    EXPECT_NE(ravel_test::read_text(result.obs + ".hdr").find("observation granule's own"),
              std::string::npos);

    // NetCDF, (scan, pixel): the same values.
    const struct {
        const char *name;
        const std::vector<double> *stored;
    } kVariables[] = {{"elevation", &own.elevation},     {"path_length", &own.quantity[0]},
                      {"solar_phase", &own.quantity[5]}, {"slope", &own.quantity[6]},
                      {"aspect", &own.quantity[7]},      {"cosine_i", &own.quantity[8]}};
    for (const auto &variable : kVariables) {
        const std::vector<double> values =
            netcdf_values<double>(result.netcdf, variable.name, grid);
        for (std::size_t i = 0; i < grid; ++i) {
            // None of the variables listed is one of the four angles that the reader narrows,
            // hence false for each.
            EXPECT_EQ(values[i], exported_own((*variable.stored)[i], false))
                << variable.name << " at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GranuleCommandsTest, ::testing::ValuesIn(kGranuleCases),
                         [](const ::testing::TestParamInfo<GranuleCase> &param_info) {
                             // The name becomes part of the test's name, where gtest allows
                             // letters and digits; the entries of the table are written
                             // accordingly.
                             return std::string(param_info.param.name);
                         });

// A NetCDF-4 file with one variable and nothing of a granule.
void write_plain_netcdf(const std::string &path) {
    int id = -1;
    int dim = -1;
    int var = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "x", 2, &dim), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "v", NC_FLOAT, 1, &dim, &var), NC_NOERR);
    // Closing also ends the definition phase of a NetCDF-4 file, so no separate call is needed. No
    // values are written, because the variable's mere presence is enough.
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

TEST_F(ToolArgumentsTest, NetcdfFilesThatAreNoRadianceGranuleAreRefused) {
    ravel_test::TempDir granules;
    ravel_cli::GranuleOptions options;
    options.dir = granules.path();
    options.lines = 4;
    options.samples = 5;
    options.bands = 3;
    SynthResult emit;
    SynthResult aviris3;
    std::string error;
    ASSERT_TRUE(ravel_cli::synth_granule(ravel_cli::GranuleKind::kEmit, options, &emit, &error));
    ASSERT_TRUE(
        ravel_cli::synth_granule(ravel_cli::GranuleKind::kAviris3, options, &aviris3, &error));
    write_plain_netcdf(granules.file("plain.nc"));
    ravel_test::write_text(granules.file("text.nc"), "not netCDF\n");
    const std::string renamed = granules.file("scene.nc");
    // The radiance granule keeps its contents but loses the name from which that of its
    // observation granule is derived. emit.header still holds the old name, which the message
    // about the observation granule must give although no file has it any more.
    ASSERT_EQ(std::rename(emit.header.c_str(), renamed.c_str()), 0);
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {granules.file("plain.nc"),
         granules.file("plain.nc") + " is a NetCDF file but not an L1B granule: it holds neither"},
        {granules.file("text.nc"),
         granules.file("text.nc") + " is not an L1B granule: netCDF cannot open it ("},
        {emit.files[1], emit.files[1] +
                            " is an EMIT observation granule: give its radiance "
                            "granule " +
                            std::filesystem::path(emit.header).filename().string()},
        {aviris3.files[1], aviris3.files[1] +
                               " is an AVIRIS-3 observation granule: give its "
                               "radiance granule " +
                               std::filesystem::path(aviris3.header).filename().string()},
        {renamed, renamed + " is an EMIT radiance granule, but its observation granule is found "
                            "by the name EMIT_L1B_RAD_<version>_<start>_<orbit>_<scene>.nc"},
    };
    for (const auto &refused : cases) {
        SCOPED_TRACE(refused.path);
        const Outcome outcome = run_tool({"info", refused.path}, work_);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // rfind() with position 0 tries a match at the very start only, so the message must begin
        // with this text.
        EXPECT_EQ(outcome.err.rfind("ravel info: " + refused.line, 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find("-E-"), std::string::npos) << "the library was called";
    }
}

TEST_F(ToolArgumentsTest, MissingObservationGranuleGivesTheLibrarysLine) {
    for (const auto kind : {ravel_cli::GranuleKind::kEmit, ravel_cli::GranuleKind::kAviris3}) {
        ravel_test::TempDir granules;
        ravel_cli::GranuleOptions options;
        options.dir = granules.path();
        options.lines = 4;
        options.samples = 5;
        options.bands = 3;
        SynthResult made;
        std::string error;
        ASSERT_TRUE(ravel_cli::synth_granule(kind, options, &made, &error)) << error;
        ASSERT_EQ(std::remove(made.files[1].c_str()), 0);
        // The reader is called directly first to learn its line and status. The tool is then held
        // to exactly those, so the test need not repeat the full wording.
        ravel_test::SilentSink sink;
        ravel::ReaderState state(sink);
        L1bGranuleData *data = nullptr;
        const ravel::Outcome refused =
            ravel::core::open_l1b_granule(state, made.header.c_str(), &data);
        ASSERT_FALSE(refused.ok);
        // A failed open must leave the pointer null, so there is nothing for the caller to close.
        EXPECT_EQ(data, nullptr);
        EXPECT_NE(refused.line.find("unable to open the observation granule of"), std::string::npos)
            << refused.line;
        for (const char *command : {"info", "quicklook"}) {
            SCOPED_TRACE(command);
            std::vector<std::string> arguments = {command, made.header};
            // quicklook needs the name of a picture as well; without it the run would end as a bad
            // command line and not at the open.
            if (std::string(command) == "quicklook") arguments.push_back(work_.file("q.png"));
            const Outcome outcome = run_tool(arguments, work_);
            // A process hands on only the low eight bits of its status, so -1, for instance,
            // arrives as 255.
            EXPECT_EQ(outcome.status, refused.status & 0xFF);
            EXPECT_NE(outcome.err.find(refused.line), std::string::npos) << outcome.err;
            EXPECT_EQ(outcome.out, "");
        }
    }
}

// One message of each kind goes through a sink that shows progress and through one that hides it.
// Nothing may reach the standard output, which is kept for data.
TEST(ToolSinkTest, ShowsProgressDropsTracesAndKeepsWarnings) {
    for (const bool shown : {true, false}) {
        ravel_cli::ToolSink sink(shown);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        sink.progress("Opening prism image file x\n");
        sink.detail("2)getinbasename=x\n");
        sink.warning("-W- libravel/read_prism.cpp line 12: PRISM header h: odd\n");
        sink.warning(
            "-E- libravel/read_aviris.cpp line 9: unable to open g\n  Will assume gains.\n");
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        // The progress line depends on the setting, while both warnings are shown in either case.
        // The detail line is missing from the expected text because the sink drops it.
        EXPECT_EQ(err, std::string(shown ? "Opening prism image file x\n" : "") +
                           "-W- libravel/read_prism.cpp line 12: PRISM header h: odd\n"
                           "-E- libravel/read_aviris.cpp line 9: unable to open g\n"
                           "  Will assume gains.\n");
        // A progress line that is not shown is kept, so that it can still be brought out when the
        // library fails.
        EXPECT_EQ(sink.held(), shown ? "" : "Opening prism image file x\n");
        // Only the message marked -W- is collected, without its mark and source position. The one
        // marked -E- was shown but is not listed.
        EXPECT_EQ(sink.warnings(), std::vector<std::string>{"PRISM header h: odd"});
    }
}

TEST(ToolSinkTest, HeldLinesWaitForTheReleaseAndStayHeldWhenHidden) {
    for (const bool shown : {true, false}) {
        ravel_cli::ToolSink sink(shown);
        // From here on progress lines are kept back, even by a sink that would show them.
        sink.hold();
        ::testing::internal::CaptureStderr();
        sink.progress("Opening AVIRIS image file a\n");
        const std::string before = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(before, "") << shown;
        // Read before the release, the held text is the same for both settings. They differ only
        // in what the release does with it.
        EXPECT_EQ(sink.held(), "Opening AVIRIS image file a\n");
        ::testing::internal::CaptureStderr();
        sink.release();
        sink.progress("Reading b\n");
        const std::string after = ::testing::internal::GetCapturedStderr();
        // A sink that shows progress prints the held line first and later lines at once, which
        // keeps their order. A hidden one prints nothing and goes on collecting, as the check of
        // held() confirms.
        EXPECT_EQ(after, shown ? "Opening AVIRIS image file a\nReading b\n" : "");
        EXPECT_EQ(sink.held(), shown ? "" : "Opening AVIRIS image file a\nReading b\n");
    }
}

}  // namespace

#else

// A build without the tool then reports a skipped test with its reason, where otherwise the tests
// above would disappear without a sign.
TEST(RavelToolTest, SkippedWithoutTheTool) { GTEST_SKIP() << "built without the ravel tool"; }

#endif  // RAVEL_WITHOUT_TOOL
