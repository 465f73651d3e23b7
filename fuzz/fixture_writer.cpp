/*
 * Builds small synthetic flight lines of three kinds in memory and writes them as files into the
 * current folder. The text functions return header, gain and navigation contents, while the image
 * functions fill a vector by formula; both end in write_file, which reports failure as false. The
 * three write_..._flight_line functions chain these steps and stop at the first failure. Image
 * sizes and most header counts come from the same constants, but several lists and data types are
 * literals that have to be kept in step by hand.
 */
#include "fixture_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ravel_fuzz {

// The companion names are written out in full, yet they depend on each other: the image is
// kAvirisBase plus "_sc01_ort_img", and the observation header and base gain add "_obs.hdr" and
// ".gain" to it. A new base has to be changed in all of them. The extern declarations in the
// included header give these const pointers external linkage.
const char *const kAvirisHeader = "f150601t01p00r05rdn_b_sc01_ort_img.hdr";
const char *const kAvirisImage = "f150601t01p00r05rdn_b_sc01_ort_img";
const char *const kAvirisBase = "f150601t01p00r05rdn_b";
const char *const kAvirisObsHeader = "f150601t01p00r05rdn_b_obs.hdr";
const char *const kAvirisBaseGain = "f150601t01p00r05rdn_b.gain";
const char *const kAvirisNamedGain = "named.gain";
const char *const kAvirisNavigation = "flight.nav";
const char *const kAvirisProcessing = "flight_preproc.txt";
const char *const kPrismHeader = "prm20200615t170500_rdn_ort.hdr";
const char *const kPrismImage = "prm20200615t170500_rdn_ort";
// write_aviris_ng_flight_line repeats these three names without ".hdr" for the images, so a rename
// has to reach both places.
const char *const kNgRadianceHeader = "ang20190923t181500_rdn_v2p9_img.hdr";
const char *const kNgLocationHeader = "ang20190923t181500_rdn_v2p9_loc.hdr";
const char *const kNgGeometryHeader = "ang20190923t181500_rdn_v2p9_obs.hdr";

namespace {

constexpr int kAvirisPixels = 4;
constexpr int kAvirisScans = 3;
constexpr int kAvirisBands = 2;
// Two records before the first scan line and two after the last: with 3 scans, record 2 falls on
// scan 0, record 4 on scan 2, and records 5 and 6 lie beyond.
constexpr int kEphemerisRecords = kAvirisScans + 4;

constexpr int kPrismPixels = 5;
constexpr int kPrismScans = 4;
constexpr int kPrismBands = 3;

constexpr int kNgPixels = 5;
constexpr int kNgScans = 4;
constexpr int kNgBands = 3;
constexpr int kNgLocationBands = 3;
// Has to agree with the bands in ng_geometry and with the eleven names in ng_geometry_header_text.
constexpr int kNgGeometryBands = 11;

// A header list: the key line, then one entry per line, the last one
// closed by "}".
std::string list_text(const char *key, double first, double step, int count) {
    // For key "wavelength", first 400, step 10 and count 2 the text is "wavelength = {", then "
    // 400 ,", then "  410 }", each on its own line. The closing brace comes with the last entry,
    // so count must be at least 1.
    std::string text = std::string(key) + " = {\n";
    for (int i = 0; i < count; i++) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "  %.10g %s\n", first + step * i,
                      i + 1 == count ? "}" : ",");
        text += entry;
    }
    return text;
}

// Ephemeris: record k on the centre column, k scan lines above the first
// scan line's centre pixel less two (UTM zone 11, easting 500000 + 2 x 15,
// northing 4000000 + (2 - k) x 15), elevation 4000 + 7 k; three unused
// values per record.  The longitudes and latitudes are PROJ's conversion of
// those points, written out so that the driver does not touch PROJ before
// its fork point (every run would then pay for tearing PROJ down).
bool write_ephemeris() {
    // The latitude falls by about 0.000135 degrees from one record to the next, which is the 15 m
    // of one scan line. If the grid's origin, zone or pixel size changes, this table has to be
    // worked out again.
    constexpr double kLonLat[kEphemerisRecords][2] = {
        {-116.99966652719365, 36.144988570128952}, {-116.99966652776605, 36.144853334242775},
        {-116.99966652833845, 36.144718098353508}, {-116.99966652891082, 36.144582862461206},
        {-116.99966652948322, 36.144447626565828}, {-116.99966653005559, 36.144312390667402},
        {-116.99966653062796, 36.144177154765913},
    };
    std::vector<double> values;
    for (int k = 0; k < kEphemerisRecords; k++) {
        // Six doubles a record, 7 x 6 x 8 = 336 bytes in all, with elevations from 4000 to 4042.
        values.insert(values.end(),
                      {kLonLat[k][0], kLonLat[k][1], 4000.0 + 7.0 * k, 0.0, 0.0, 0.0});
    }
    return write_file(std::string(kAvirisBase) + "_lonlat_eph", values.data(),
                      values.size() * sizeof(double));
}

// Observation geometry: per scan line ten bands of npix float32 (path
// length, sensor azimuth, sensor zenith, solar azimuth, solar zenith, four
// unused, UTC).
bool write_observation_geometry() {
    // 3 scans x 10 bands x 4 pixels gives 120 floats, 480 bytes. Bands without an assignment below
    // stay zero, the path length among them.
    std::vector<float> values;
    for (int s = 0; s < kAvirisScans; s++) {
        for (int band = 0; band < 10; band++) {
            for (int p = 0; p < kAvirisPixels; p++) {
                float v = 0.0f;
                if (band == 1) v = 90.0f;
                // The only band that varies: 5, 6, 7 and 8 degrees across the four pixels.
                if (band == 2) v = 5.0f + static_cast<float>(p);
                if (band == 3) v = 180.0f;
                if (band == 4) v = 30.0f;
                if (band == 9) v = 17.25f;
                values.push_back(v);
            }
        }
    }
    return write_file(std::string(kAvirisBase) + "_obs_ort", values.data(),
                      values.size() * sizeof(float));
}

// Image: count 1000 s + 100 j + i + 1 for scan s, band j, pixel i, band
// interleaved by line, most significant byte first.
bool write_aviris_image() {
    std::vector<unsigned char> bytes;
    for (int s = 0; s < kAvirisScans; s++) {
        for (int j = 0; j < kAvirisBands; j++) {
            for (int i = 0; i < kAvirisPixels; i++) {
                // The largest count is 2000 + 100 + 3 + 1 = 2104, so it is also positive when read
                // as a signed 16-bit value. Scan 1, band 1, pixel 2 gives 1103, written as the
                // bytes 0x04 0x4f.
                const auto count = static_cast<uint16_t>(1000 * s + 100 * j + i + 1);
                // Splitting the value by shifts gives the same file on every host, matching "byte
                // order = 1" in the ENVI header text.
                bytes.push_back(static_cast<unsigned char>(count >> 8));
                bytes.push_back(static_cast<unsigned char>(count & 0xff));
            }
        }
    }
    return write_file(kAvirisImage, bytes.data(), bytes.size());
}

// Image: value 1 + 100 s + 10 i + b + 0.25 for scan s, pixel i, band b,
// band interleaved by line, host byte order.
bool write_prism_image() {
    std::vector<float> values;
    for (int s = 0; s < kPrismScans; s++) {
        for (int b = 0; b < kPrismBands; b++) {
            for (int i = 0; i < kPrismPixels; i++) {
                // Scan 1, pixel 2, band 1 gives 1 + 100 + 20 + 1 + 0.25 = 122.25. Quarters of this
                // size are exact in a float, so a reader's result can be compared without a
                // tolerance.
                values.push_back(static_cast<float>(1 + 100 * s + 10 * i + b) + 0.25f);
            }
        }
    }
    return write_file(kPrismImage, values.data(), values.size() * sizeof(float));
}

// AVIRIS-NG images, band interleaved by line, in the host's byte order
// (little-endian, as the headers say): value(s, p, b) for scan s, pixel p,
// band b.
template <typename T, typename Value>
bool write_ng_image(const char *name, int bands, Value value) {
    // T is named by the caller and must match the header's data type: float for 4, double for 5.
    // Value is deduced, so both a lambda and a plain function can be passed.
    std::vector<T> values;
    for (int s = 0; s < kNgScans; s++) {
        for (int b = 0; b < bands; b++) {
            for (int p = 0; p < kNgPixels; p++) values.push_back(static_cast<T>(value(s, p, b)));
        }
    }
    return write_file(name, values.data(), values.size() * sizeof(T));
}

// Location: longitude, latitude, elevation.  Observation: path length,
// to-sensor azimuth and zenith, to-sun azimuth and zenith, five more, UTC
// hours (3.6 s a scan line), Earth-Sun distance.
double ng_location(int s, int p, int b) {
    // Dividing by 3000.0 and the like keeps the arithmetic in double; integer division would give
    // zero for these small indices.
    if (b == 0) return -122.0 + p / 3000.0 + s / 7000.0;
    if (b == 1) return 37.0 + p / 9000.0 - s / 5000.0;
    // Any band other than 0 and 1 ends here: scan 3, pixel 4 gives 120 + 5 + 1 = 126.
    return 120.0 + p * 1.25 + s / 3.0;
}

double ng_geometry(int s, int p, int b) {
    // Bands 0, 1, 2 and 4 vary across the line; 3 and 9 change only from scan to scan.
    switch (b) {
        case 0:
            return 19500.0 + p * 3.3 + s / 9.0;
        case 1:
            return 100.0 + p / 7.0;
        case 2:
            return 3.0 + p / 3.0;
        case 3:
            return 150.0 + s / 11.0;
        case 4:
            return 35.0 + p / 13.0;
        case 9:
            return 18.25 + s * 0.001;
        case 10:
            return 1.0034;
        default:
            // Bands 5 to 8 get the constants 5.5 to 8.5, so each can be told from its neighbours.
            return 0.5 + b;
    }
}

std::string ng_common_header(const char *suffix, int bands, int type) {
    // Holds the keys the three headers share and ends after a complete line, so each caller can
    // append its own lists. suffix goes only into the description, while bands and type must
    // describe the image written beside the header.
    return std::string(
               "ENVI\ndescription = {\nflines//ang20190923t181500_rdn_v2p9/"
               "ang20190923t181500_rdn_v2p9") +
           suffix + "}\nsamples = " + std::to_string(kNgPixels) +
           "\nlines   = " + std::to_string(kNgScans) + "\nbands   = " + std::to_string(bands) +
           "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " + std::to_string(type) +
           "\ninterleave = bil\nbyte order = 0\n";
}

}  // namespace

std::string aviris_header_text(bool with_map_keys) {
    std::string text = "ENVI\n";
    text += "lines = " + std::to_string(kAvirisScans) + "\n";
    text += "samples = " + std::to_string(kAvirisPixels) + "\n";
    text += "bands = " + std::to_string(kAvirisBands) + "\n";
    text += "interleave = bil\n";
    // Without these keys the text carries no grid at all. With them, easting, northing, zone and
    // pixel size are the ones the ephemeris table was computed for.
    if (with_map_keys) {
        text += "rotation angle = 0\n";
        text += "pixel size = 15\n";
        text += "Northing = 4000000\n";
        text += "Easting = 500000\n";
        text += "UTM zone = 11\n";
    }
    text += list_text("wavelength", 400.0, 10.0, kAvirisBands);
    text += list_text("fwhm", 9.5, 0.0, kAvirisBands);
    return text;
}

std::string aviris_envi_header_text() {
    // Describes the image of write_aviris_image: data type 2 is ENVI's 16-bit signed integer and
    // byte order 1 is most significant byte first. The two lists are literals, so they need a new
    // entry if kAvirisBands grows. write_aviris_flight_line does not write this text; a caller has
    // to put it in place of the other header.
    return "ENVI\n"
           "description = {AVIRIS radiance fixture}\n"
           "samples = " +
           std::to_string(kAvirisPixels) + "\nlines = " + std::to_string(kAvirisScans) +
           "\nbands = " + std::to_string(kAvirisBands) +
           "\n"
           "header offset = 0\n"
           "data type = 2\n"
           "interleave = bil\n"
           "byte order = 1\n"
           "map info = {UTM, 1.000, 1.000, 500000.000, 4000000.000, 15.0, 15.0, 11, North, "
           "WGS-84, units=Meters, rotation=0.0}\n"
           "wavelength = { 400.0, 410.0 }\n"
           "fwhm = { 9.5, 9.5 }\n";
}

std::string aviris_obs_header_text() {
    // The line count is that of the ephemeris records, 7, not of the image's 3 scans; the 6
    // samples equal the doubles in one record.
    return "ENVI\nsamples = 6\nlines = " + std::to_string(kEphemerisRecords) + "\nbands = 3\n";
}

// One line per band, with the band's number after the gain; the named gain file below has the gain
// alone.
std::string aviris_base_gain_text() { return "2.000000 1\n4.000000 2\n"; }

std::string aviris_named_gain_text() { return "2.5\n3.5\n"; }

std::string aviris_navigation_text() {
    std::string text;
    for (int s = 0; s < kAvirisScans; s++) {
        char line[128];
        // Scan 2 gives "  15.000000 6020.000 34.002000000 -117.999000000". The steps are constant,
        // so the track is straight.
        std::snprintf(line, sizeof line, "  %.6f %.3f %.9f %.9f\n", 14.5 + 0.25 * s,
                      6000.0 + 10.0 * s, 34.0 + 0.001 * s, -118.0 + 0.0005 * s);
        text += line;
    }
    return text;
}

// The two flags drop the navfile and gainfile lines independently, so a caller can make all four
// combinations. The file names have no folder.
std::string aviris_processing_text(bool navigation, bool named_gain) {
    std::string text = "AVIRIS_PREPROC_HDR\n";
    text += std::string("hdrfile = ") + kAvirisHeader + "\n";
    text += std::string("imgfile = ") + kAvirisImage + "\n";
    if (navigation) text += std::string("navfile = ") + kAvirisNavigation + "\n";
    if (named_gain) text += std::string("gainfile = ") + kAvirisNamedGain + "\n";
    return text;
}

std::string prism_header_text() {
    // The wavelength and fwhm lists are literals of three entries and have to follow kPrismBands.
    // Data type 4 and byte order 0 stand for the little-endian floats of write_prism_image.
    return "ENVI\n"
           "description = {PRISM radiance fixture}\n"
           "samples = " +
           std::to_string(kPrismPixels) + "\nlines = " + std::to_string(kPrismScans) +
           "\nbands = " + std::to_string(kPrismBands) +
           "\n"
           "header offset = 0\n"
           "data type = 4\n"
           "interleave = bil\n"
           "byte order = 0\n"
           "map info = {UTM, 1.000, 1.000, 500000.000, 4000000.000, 30.0, 30.0, 11, North, "
           "WGS-84, units=Meters, rotation=0.0}\n"
           "wavelength units = Micrometers\n"
           "wavelength = {0.40, 0.50, 0.60}\n"
           "fwhm = {0.010, 0.011, 0.012}\n"
           "Alt = 10.0\n"
           "EndTime = 1715\n";
}

std::string ng_radiance_header_text() {
    // Type 4 pairs with write_ng_image<float>; the location and geometry headers pass 5 for their
    // doubles.
    return ng_common_header("_img", kNgBands, 4) +
           "wavelength = {376.86,381.87,386.88}\nfwhm = {5.57,5.58,5.59}\n"
           "data ignore value = -9999\n";
}

std::string ng_location_header_text() {
    return ng_common_header("_loc", kNgLocationBands, 5) +
           "band names = {\nLongitude (WGS-84),\nLatitude (WGS-84),\nElevation (m)}\n"
           "data ignore value = -9999\n";
}

std::string ng_geometry_header_text() {
    // The names stand in the order of the band numbers in ng_geometry: UTC Time is the tenth name
    // and belongs to band 9.
    return ng_common_header("_obs", kNgGeometryBands, 5) +
           "band names = {\nPath length (m),\nTo-sensor azimuth (0 to 360 degrees cw from N),\n"
           "To-sensor zenith (0 to 90 degrees from zenith),\n"
           "To-sun azimuth (0 to 360 degrees cw from N),\n"
           "To-sun zenith (0 to 90 degrees from zenith),\nSolar phase,\nSlope,\nAspect,\n"
           "Cosine(i),\nUTC Time,\nEarth-sun distance (AU)}\ndata ignore value = -9999\n";
}

bool write_file(const std::string &name, const void *bytes, std::size_t size) {
    FILE *fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) return false;
    // The result is kept instead of returning at once, so that the file is closed after a short
    // write too. A size of zero makes an empty file and succeeds.
    const bool written = std::fwrite(bytes, 1, size, fp) == size;
    // fclose flushes the buffer, so a full disk may show up only here; its result therefore counts
    // as much as that of fwrite.
    return std::fclose(fp) == 0 && written;
}

bool write_text(const std::string &name, const std::string &text) {
    return write_file(name, text.data(), text.size());
}

bool write_aviris_flight_line() {
    // The && chain stops at the first failure and leaves the files written before it in place. The
    // map keys, navigation file and named gain are all switched on here.
    return write_text(kAvirisHeader, aviris_header_text(true)) && write_aviris_image() &&
           write_text(kAvirisObsHeader, aviris_obs_header_text()) && write_ephemeris() &&
           write_observation_geometry() && write_text(kAvirisBaseGain, aviris_base_gain_text()) &&
           write_text(kAvirisNamedGain, aviris_named_gain_text()) &&
           write_text(kAvirisNavigation, aviris_navigation_text()) &&
           write_text(kAvirisProcessing, aviris_processing_text(true, true));
}

bool write_prism_flight_line() {
    return write_text(kPrismHeader, prism_header_text()) && write_prism_image();
}

bool write_aviris_ng_flight_line() {
    // The sum is made in integers and divided as a double: scan 3, pixel 4, band 2 gives 342 / 7 -
    // 2, about 46.86. Sums below 14 come out negative, which happens on pixels 0 and 1 of scan 0.
    const auto radiance = [](int s, int p, int b) { return (s * 100 + p * 10 + b) / 7.0 - 2.0; };
    return write_text(kNgRadianceHeader, ng_radiance_header_text()) &&
           write_text(kNgLocationHeader, ng_location_header_text()) &&
           write_text(kNgGeometryHeader, ng_geometry_header_text()) &&
           write_ng_image<float>("ang20190923t181500_rdn_v2p9_img", kNgBands, radiance) &&
           write_ng_image<double>("ang20190923t181500_rdn_v2p9_loc", kNgLocationBands,
                                  ng_location) &&
           write_ng_image<double>("ang20190923t181500_rdn_v2p9_obs", kNgGeometryBands, ng_geometry);
}

}  // namespace ravel_fuzz
