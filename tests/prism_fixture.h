// A small PRISM flight line written by the tests: an ENVI-style header and
// its float32 image, 4 scan lines of 5 pixels and 3 bands, "bil", on a UTM
// zone 11 grid at (500000, 4000000) with 30 m pixels, flown at 10,000 ft
// from 17:05:00 to 17:15 UTC on 15 June 2020.
#ifndef RAVEL_PRISM_FIXTURE_H
#define RAVEL_PRISM_FIXTURE_H

#include <string>
#include <vector>

#include "testkit.h"

namespace prism_fixture {

constexpr int kLines = 4;
constexpr int kSamples = 5;
constexpr int kBands = 3;
// The flight-line name: the date and start time.
constexpr const char *kName = "prm20200615t170500";

inline std::string header_text() {
    return "ENVI\n"
           "samples = 5\n"
           "lines = 4\n"
           "bands = 3\n"
           "interleave = bil\n"
           "map info = {UTM, 1.000, 1.000, 500000.000, 4000000.000, 30.0, 30.0, 11, North, "
           "WGS-84, units=Meters, rotation=0.0}\n"
           "wavelength = {0.40, 0.50, 0.60}\n"
           "fwhm = {0.010, 0.011, 0.012}\n"
           "Alt = 10.0\n"
           "EndTime = 1715\n";
}

// Image values: 1.0, 1.5, 2.0, ... in file order, all positive.
inline void write_image(const std::string &path) {
    std::vector<float> values;
    for (int k = 0; k < kLines * kSamples * kBands; k++) {
        values.push_back(1.0f + 0.5f * static_cast<float>(k));
    }
    ravel_test::write_values(path, values);
}

}  // namespace prism_fixture

#endif  // RAVEL_PRISM_FIXTURE_H
