// A small AVIRIS flight line written by the tests: the ENVI-style header,
// the companion files <base>_obs.hdr, <base>_lonlat_eph, <base>_obs_ort and
// <base>.gain, a navigation file and the big-endian radiance image.
//
// Default flight line: 3 scan lines of 4 pixels and 2 bands, "bil", a map
// grid in UTM zone 11 with its upper-left pixel at (500000, 4000000) and
// 15 m pixels, no rotation.  Every pixel has UTC 17.25 h and valid angles.
// The ephemeris puts record k on the centre column at northing
// 4000000 + (2 - k) * 15 with elevation 4000 + 7 k, so that the centre
// pixel of scan s sits exactly on record s + 2.
#ifndef RAVEL_AVIRIS_FIXTURE_H
#define RAVEL_AVIRIS_FIXTURE_H

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "libravel.h"
#include "testkit.h"

namespace aviris_fixture {

struct EphemerisRecord {
    double lon;
    double lat;
    double elevation;
};

struct LonLat {
    double lon;
    double lat;
};

// Where the header's "data gain values" list stands.
enum class GainList { kNone, kBeforeLastKey, kAfterAllKeys };

struct FlightLine {
    int npix = 4;
    int nscan = 3;
    int nbands = 2;
    std::string stem = "f150601t01p00r05rdn_b";  // the base name's last component
    std::string interleave = "bil";
    std::string rotation = "0";
    std::string pixel_size = "15";
    std::string northing = "4000000";
    std::string easting = "500000";
    std::string utm_zone = "11";  // also the zone of the default ephemeris
    GainList gain_list = GainList::kNone;
    std::vector<double> header_gains;  // the "data gain values" entries

    // Observation geometry, nscan * npix each (index scan * npix + pixel).
    std::vector<float> utc, senz, sena, solz, sola;
    std::vector<EphemerisRecord> ephemeris;
    // Raw counts, record after record, in the file's interleave.
    std::vector<int16_t> counts;
    // <base>.gain pairs (gain, band number); not written when empty.
    std::vector<std::pair<double, int>> gain_pairs;

    double east() const { return std::stod(easting); }
    double north() const { return std::stod(northing); }
    double pix() const { return std::stod(pixel_size); }
};

// Longitude and latitude of a UTM point, through the same PROJ transform
// the reader builds.
inline LonLat utm_to_lonlat(int zone, double x, double y) {
    char source[128];
    std::snprintf(source, sizeof source,
                  "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84 +units=m +no_defs ", zone);
    PJ *first = proj_create_crs_to_crs(PJ_DEFAULT_CTX, source,
                                       "+proj=longlat +ellps=WGS84 +datum=WGS84", nullptr);
    PJ *pj = proj_normalize_for_visualization(PJ_DEFAULT_CTX, first);
    proj_destroy(first);
    PJ_COORD geo = proj_trans(pj, PJ_FWD, proj_coord(x, y, 0.0, HUGE_VAL));
    proj_destroy(pj);
    return {geo.v[0], geo.v[1]};
}

// Count of scan s, band j, pixel i in the default image.
inline int16_t default_count(int s, int j, int i) {
    return static_cast<int16_t>(1000 * s + 100 * j + i + 1);
}

// Index of (pixel i, band j) inside one record.
inline std::size_t record_index(const FlightLine &fl, int i, int j) {
    if (fl.interleave == "bip") return static_cast<std::size_t>(i * fl.nbands + j);
    return static_cast<std::size_t>(j * fl.npix + i);
}

// Refills every per-pixel and per-record table of fl from its dimensions.
inline void fill_defaults(FlightLine &fl) {
    const std::size_t pixels = static_cast<std::size_t>(fl.nscan) * fl.npix;
    fl.utc.assign(pixels, 17.25f);
    fl.senz.assign(pixels, 0.0f);
    fl.sena.assign(pixels, 90.0f);
    fl.solz.assign(pixels, 30.0f);
    fl.sola.assign(pixels, 180.0f);
    for (std::size_t k = 0; k < pixels; k++) fl.senz[k] = 5.0f + static_cast<float>(k % fl.npix);

    const int zone = std::stoi(fl.utm_zone);
    const double x = fl.east() + (fl.npix / 2) * fl.pix();
    fl.ephemeris.clear();
    for (int k = 0; k < fl.nscan + 4; k++) {
        const LonLat point = utm_to_lonlat(zone, x, fl.north() + (2 - k) * fl.pix());
        fl.ephemeris.push_back({point.lon, point.lat, 4000.0 + 7.0 * k});
    }

    const std::size_t record = static_cast<std::size_t>(fl.npix) * fl.nbands;
    fl.counts.assign(record * fl.nscan, 0);
    for (int s = 0; s < fl.nscan; s++) {
        for (int j = 0; j < fl.nbands; j++) {
            for (int i = 0; i < fl.npix; i++) {
                fl.counts[s * record + record_index(fl, i, j)] = default_count(s, j, i);
            }
        }
    }
    fl.gain_pairs.clear();
    for (int j = 0; j < fl.nbands; j++) fl.gain_pairs.emplace_back(2.0 * (j + 1), j + 1);
}

inline FlightLine default_flight_line() {
    FlightLine fl;
    fill_defaults(fl);
    return fl;
}

// A header list: the key line, then one entry per line, the last one
// closed by "}".
inline std::string list_text(const std::string &key, const std::vector<double> &values) {
    std::string text = key + " = {\n";
    for (std::size_t i = 0; i < values.size(); i++) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "  %.10g %s\n", values[i],
                      i + 1 == values.size() ? "}" : ",");
        text += entry;
    }
    return text;
}

inline std::vector<double> band_values(int nbands, double first, double step) {
    std::vector<double> values;
    for (int j = 0; j < nbands; j++) values.push_back(first + step * j);
    return values;
}

inline std::string header_text(const FlightLine &fl) {
    std::string text = "ENVI\n";
    text += "lines = " + std::to_string(fl.nscan) + "\n";
    text += "samples = " + std::to_string(fl.npix) + "\n";
    text += "bands = " + std::to_string(fl.nbands) + "\n";
    if (!fl.interleave.empty()) text += "interleave = " + fl.interleave + "\n";
    if (!fl.rotation.empty()) text += "rotation angle = " + fl.rotation + "\n";
    if (!fl.pixel_size.empty()) text += "pixel size = " + fl.pixel_size + "\n";
    if (!fl.northing.empty()) text += "Northing = " + fl.northing + "\n";
    if (!fl.easting.empty()) text += "Easting = " + fl.easting + "\n";
    if (fl.gain_list == GainList::kBeforeLastKey) {
        text += list_text("data gain values", fl.header_gains);
    }
    if (!fl.utm_zone.empty()) text += "UTM zone = " + fl.utm_zone + "\n";
    text += list_text("wavelength", band_values(fl.nbands, 400.0, 10.0));
    text += list_text("fwhm", band_values(fl.nbands, 9.5, 0.0));
    if (fl.gain_list == GainList::kAfterAllKeys) {
        text += list_text("data gain values", fl.header_gains);
    }
    return text;
}

// Navigation file of nscan scan lines: UTC (decimal hours), altitude (m),
// latitude and longitude (degrees) of each.
inline std::string navigation_text(int nscan) {
    std::string text;
    for (int s = 0; s < nscan; s++) {
        char row[128];
        std::snprintf(row, sizeof row, "%.4f %.1f %.6f %.6f\n", 17.25 + 0.001 * s, 6000.0 + s,
                      36.0 + 0.0002 * s, -121.0 + 0.0001 * s);
        text += row;
    }
    return text;
}

inline std::string base_name(const ravel_test::TempDir &dir, const FlightLine &fl) {
    return dir.file(fl.stem);
}
inline std::string header_name(const ravel_test::TempDir &dir, const FlightLine &fl) {
    return base_name(dir, fl) + "_sc01_ort_img.hdr";
}
inline std::string image_name(const ravel_test::TempDir &dir, const FlightLine &fl) {
    return base_name(dir, fl) + "_sc01_ort_img";
}

inline void write_header(const ravel_test::TempDir &dir, const FlightLine &fl) {
    ravel_test::write_text(header_name(dir, fl), header_text(fl));
}

// The radiance image: 16-bit counts, most significant byte first.
inline void write_image(const ravel_test::TempDir &dir, const FlightLine &fl,
                        const std::string &name) {
    std::vector<unsigned char> bytes;
    for (int16_t count : fl.counts) {
        const auto value = static_cast<uint16_t>(count);
        bytes.push_back(static_cast<unsigned char>(value >> 8));
        bytes.push_back(static_cast<unsigned char>(value & 0xff));
    }
    ravel_test::write_bytes(name, bytes.data(), bytes.size());
    (void)dir;
}

inline void write_gain_pairs(const std::string &name, const FlightLine &fl) {
    std::string text;
    for (const auto &[gain, band] : fl.gain_pairs) {
        text += std::to_string(gain) + " " + std::to_string(band) + "\n";
    }
    ravel_test::write_text(name, text);
}

// Header, image and <base>.gain: what both roads read.
inline void write_common(const ravel_test::TempDir &dir, const FlightLine &fl) {
    write_header(dir, fl);
    write_image(dir, fl, image_name(dir, fl));
    if (!fl.gain_pairs.empty()) write_gain_pairs(base_name(dir, fl) + ".gain", fl);
}

inline void write_observation_header(const ravel_test::TempDir &dir, const FlightLine &fl,
                                     const std::string &text) {
    ravel_test::write_text(base_name(dir, fl) + "_obs.hdr", text);
}

inline void write_ephemeris(const ravel_test::TempDir &dir, const FlightLine &fl) {
    std::vector<double> values;
    for (const EphemerisRecord &r : fl.ephemeris) {
        values.insert(values.end(), {r.lon, r.lat, r.elevation, 0.0, 0.0, 0.0});
    }
    ravel_test::write_values(base_name(dir, fl) + "_lonlat_eph", values);
}

// Observation geometry: per scan line ten bands of npix float32 (path
// length, sensor azimuth, sensor zenith, solar azimuth, solar zenith, four
// unused, UTC).
inline void write_observation_geometry(const ravel_test::TempDir &dir, const FlightLine &fl) {
    std::vector<float> values;
    for (int s = 0; s < fl.nscan; s++) {
        const auto row = [&](const std::vector<float> &band) {
            values.insert(values.end(), band.begin() + s * fl.npix,
                          band.begin() + (s + 1) * fl.npix);
        };
        const std::vector<float> zero(static_cast<std::size_t>(fl.nscan) * fl.npix, 0.0f);
        row(zero);
        row(fl.sena);
        row(fl.senz);
        row(fl.sola);
        row(fl.solz);
        for (int b = 5; b < 9; b++) row(zero);
        row(fl.utc);
    }
    ravel_test::write_values(base_name(dir, fl) + "_obs_ort", values);
}

// Every file of the companion road.
inline void write_companion(const ravel_test::TempDir &dir, const FlightLine &fl) {
    write_common(dir, fl);
    write_observation_header(
        dir, fl,
        "ENVI\nsamples = 6\nlines = " + std::to_string(fl.ephemeris.size()) + "\nbands = 3\n");
    write_ephemeris(dir, fl);
    write_observation_geometry(dir, fl);
}

// Opens the flight line of dir on the companion road (no image, navigation
// or gain name), keeping what it prints in *printed.
inline AvirisPrivateData *open_companion(const ravel_test::TempDir &dir, const FlightLine &fl,
                                         std::string *printed = nullptr) {
    AvirisPrivateData *data = nullptr;
    testing::internal::CaptureStdout();
    open_aviris(header_name(dir, fl).c_str(), "", "", "", &data);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return data;
}

}  // namespace aviris_fixture

#endif  // RAVEL_AVIRIS_FIXTURE_H
