/*
 * Produces the contents of two small synthetic flight lines, AVIRIS and PRISM, and writes them
 * under fixed relative names. Text functions return strings that a caller can also use without
 * writing them, and the image and ephemeris functions compute their values from scan, band and
 * pixel indices. Everything reaches the disk through write_file, whose false travels up the &&
 * chains of the two flight-line functions. The dimension constants tie images and headers
 * together.
 */
#include "flight_line.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ravel_fuzz {

const char *const kAvirisHeader = "f150601t01p00r05rdn_b_sc01_ort_img.hdr";
const char *const kAvirisImage = "f150601t01p00r05rdn_b_sc01_ort_img";
// Prefix of the companion files: write_ephemeris and write_observation_geometry append
// "_lonlat_eph" and "_obs_ort" to it, while the image, observation header and base gain names
// spell it out and have to be changed with it.
const char *const kAvirisBase = "f150601t01p00r05rdn_b";
const char *const kAvirisObsHeader = "f150601t01p00r05rdn_b_obs.hdr";
const char *const kAvirisBaseGain = "f150601t01p00r05rdn_b.gain";
const char *const kAvirisNamedGain = "named.gain";
const char *const kAvirisNavigation = "flight.nav";
const char *const kAvirisProcessing = "flight_preproc.txt";
const char *const kPrismHeader = "prm20200615t170500_rdn_ort.hdr";
const char *const kPrismImage = "prm20200615t170500_rdn_ort";

namespace {

constexpr int kAvirisPixels = 4;
constexpr int kAvirisScans = 3;
constexpr int kAvirisBands = 2;
// Covers two lines beyond each end of the image: record k lies on scan k - 2, so the seven records
// span scans -2 to 4 while the image has 0 to 2.
constexpr int kEphemerisRecords = kAvirisScans + 4;

constexpr int kPrismPixels = 5;
constexpr int kPrismScans = 4;
constexpr int kPrismBands = 3;

// A header list: the key line, then one entry per line, the last one
// closed by "}".
std::string list_text(const char *key, double first, double step, int count) {
    // The opening brace ends the key's line and each value gets a line of its own. A step of 0
    // repeats one value, as fwhm does with 9.5. count must be at least 1, because only the last
    // entry closes the list.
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
    // Computed for the grid in aviris_header_text, so a change of easting, northing, zone or pixel
    // size there calls for new values here. The longitude hardly moves because the records follow
    // a single easting.
    constexpr double kLonLat[kEphemerisRecords][2] = {
        {-116.99966652719365, 36.144988570128952}, {-116.99966652776605, 36.144853334242775},
        {-116.99966652833845, 36.144718098353508}, {-116.99966652891082, 36.144582862461206},
        {-116.99966652948322, 36.144447626565828}, {-116.99966653005559, 36.144312390667402},
        {-116.99966653062796, 36.144177154765913},
    };
    std::vector<double> values;
    for (int k = 0; k < kEphemerisRecords; k++) {
        // The elevation rises by 7 a record, which puts 4014 on scan 0 (record 2) and 4028 on scan
        // 2 (record 4).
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
    std::vector<float> values;
    for (int s = 0; s < kAvirisScans; s++) {
        // The band loop lies inside the scan loop, so a line's ten bands stand together before the
        // next line begins: value (s, band, p) is at index (10 s + band) x 4 + p.
        for (int band = 0; band < 10; band++) {
            for (int p = 0; p < kAvirisPixels; p++) {
                float v = 0.0f;
                if (band == 1) v = 90.0f;
                if (band == 2) v = 5.0f + static_cast<float>(p);
                if (band == 3) v = 180.0f;
                if (band == 4) v = 30.0f;
                // The same time for every pixel, 17.25 hours or 17:15.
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
                // Each scan, band and pixel has a count of its own, so a mix-up of the axes shows
                // in the values: scan 2, band 0, pixel 3 is 2004, while scan 0, band 1, pixel 3 is
                // 104.
                const auto count = static_cast<uint16_t>(1000 * s + 100 * j + i + 1);
                // The high byte goes first whatever the host's order; 2004 becomes 0x07 0xd4.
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
                // The values run from 1.25 to 1 + 300 + 40 + 2 + 0.25 = 343.25, and the file has 4
                // x 3 x 5 x 4 = 240 bytes.
                values.push_back(static_cast<float>(1 + 100 * s + 10 * i + b) + 0.25f);
            }
        }
    }
    return write_file(kPrismImage, values.data(), values.size() * sizeof(float));
}

}  // namespace

std::string aviris_header_text(bool with_map_keys) {
    std::string text = "ENVI\n";
    text += "lines = " + std::to_string(kAvirisScans) + "\n";
    text += "samples = " + std::to_string(kAvirisPixels) + "\n";
    text += "bands = " + std::to_string(kAvirisBands) + "\n";
    text += "interleave = bil\n";
    // False gives a header that is complete except for the position of the image on the ground.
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
    // Carries the same sizes, grid, wavelengths and widths as aviris_header_text(true), plus the
    // data type and byte order of the image. Its map info and lists are literals, so both texts
    // have to be edited together.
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
    // lines follows kEphemerisRecords, so the header keeps step with the ephemeris file when
    // kAvirisScans changes.
    return "ENVI\nsamples = 6\nlines = " + std::to_string(kEphemerisRecords) + "\nbands = 3\n";
}

// Has to hold one line for each of the kAvirisBands bands, as does the named gain text.
std::string aviris_base_gain_text() { return "2.000000 1\n4.000000 2\n"; }

std::string aviris_named_gain_text() { return "2.5\n3.5\n"; }

std::string aviris_navigation_text() {
    std::string text;
    for (int s = 0; s < kAvirisScans; s++) {
        char line[128];
        // The first column starts at 14.5 and grows by 0.25 a line. Nine decimals keep the 0.001
        // and 0.0005 degree steps of the last two columns exact in the text.
        std::snprintf(line, sizeof line, "  %.6f %.3f %.9f %.9f\n", 14.5 + 0.25 * s,
                      6000.0 + 10.0 * s, 34.0 + 0.001 * s, -118.0 + 0.0005 * s);
        text += line;
    }
    return text;
}

std::string aviris_processing_text(bool navigation, bool named_gain) {
    // The header and image lines are always present; navigation and named_gain each add one line.
    // Only the names are written, so the files themselves have to be created separately.
    std::string text = "AVIRIS_PREPROC_HDR\n";
    text += std::string("hdrfile = ") + kAvirisHeader + "\n";
    text += std::string("imgfile = ") + kAvirisImage + "\n";
    if (navigation) text += std::string("navfile = ") + kAvirisNavigation + "\n";
    if (named_gain) text += std::string("gainfile = ") + kAvirisNamedGain + "\n";
    return text;
}

std::string prism_header_text() {
    // Sizes come from the constants, but the map info and the three-entry lists are literals. The
    // wavelengths are in micrometres here, 0.40 to 0.60, whereas the AVIRIS texts give numbers
    // such as 400.0.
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

bool write_file(const std::string &name, const void *bytes, std::size_t size) {
    FILE *fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) return false;
    // Remembered until after fclose, so a short write neither leaks the stream nor passes as
    // success.
    const bool written = std::fwrite(bytes, 1, size, fp) == size;
    // fclose stands on the left of && because it has to run in either case; with the operands
    // swapped, a failed write would skip it.
    return std::fclose(fp) == 0 && written;
}

bool write_text(const std::string &name, const std::string &text) {
    // Writes exactly the string's characters, without a terminating null byte.
    return write_file(name, text.data(), text.size());
}

bool write_aviris_flight_line() {
    // Nine files in all. A false result can leave some of them behind, since nothing is deleted on
    // failure.
    return write_text(kAvirisHeader, aviris_header_text(true)) && write_aviris_image() &&
           write_text(kAvirisObsHeader, aviris_obs_header_text()) && write_ephemeris() &&
           write_observation_geometry() && write_text(kAvirisBaseGain, aviris_base_gain_text()) &&
           write_text(kAvirisNamedGain, aviris_named_gain_text()) &&
           write_text(kAvirisNavigation, aviris_navigation_text()) &&
           write_text(kAvirisProcessing, aviris_processing_text(true, true));
}

bool write_prism_flight_line() {
    // The header goes first, and the image is written only if that succeeded.
    return write_text(kPrismHeader, prism_header_text()) && write_prism_image();
}

}  // namespace ravel_fuzz
