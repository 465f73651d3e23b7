// ravel quicklook: a true-colour PNG of a flight line, one image row per
// scan line, pixel 0 on the left.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flight_line.h"
#include "ravel_cli.h"
#include "tool_output.h"

namespace ravel_cli {
namespace {

constexpr double kLowPercentile = 0.02;
constexpr double kHighPercentile = 0.98;
// Radiance is linear in light; a display gamma lifts the dark water and
// shadows out of the black.
constexpr double kDisplayGamma = 1.8;
constexpr std::size_t kMostSamples = 4000000;  // values kept for the percentiles

bool usable(float value) { return std::isfinite(value) && value != FILL_LT; }

// The value below which a fraction of the usable values lies, estimated
// from at most kMostSamples of them taken at even steps.
double percentile(const std::vector<float> &values, int channel, double fraction) {
    const std::size_t count = values.size() / 3;
    const std::size_t stride = count > kMostSamples ? count / kMostSamples + 1 : 1;
    std::vector<float> kept;
    for (std::size_t i = 0; i < count; i += stride) {
        const float value = values[i * 3 + static_cast<std::size_t>(channel)];
        if (usable(value)) kept.push_back(value);
    }
    if (kept.empty()) return 0.0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(kept.size() - 1));
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(at), kept.end());
    return kept[at];
}

// Writes 8-bit RGB rows with libpng.  Only trivially destructible locals
// live here, since libpng reports errors by a long jump back to this frame.
bool write_png(FILE *fp, int width, int height, unsigned char *const *rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rows[y]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int quicklook_command(const FlightLineFiles &files, const std::string &png_path,
                      const std::vector<int> &bands, FILE *out, bool progress) {
    FlightLine line(files);
    int rgb[3] = {line.nearest_band(640.0), line.nearest_band(550.0), line.nearest_band(460.0)};
    if (bands.size() == 3) {
        for (int c = 0; c < 3; ++c) {
            if (bands[c] < 0 || bands[c] >= line.bands()) {
                std::fprintf(stderr,
                             "ravel quicklook: band %d is outside the flight line (0 to %d)\n",
                             bands[c], line.bands() - 1);
                return kStatusUsage;
            }
            rgb[c] = bands[c];
        }
    }
    line.release_progress();
    const int width = line.pixels();
    const int height = line.scans();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<float> values(pixels * 3);
    ProgressBar bar(progress, "reading scans", height);
    for (int s = 0; s < height; ++s) {
        line.read(s);
        bar.update(s + 1);
        for (int p = 0; p < width; ++p) {
            const std::size_t at = (static_cast<std::size_t>(s) * width + p) * 3;
            for (int c = 0; c < 3; ++c) values[at + c] = line.radiance(rgb[c], p);
        }
    }

    bar.finish();

    // Robust stretch: the 2nd percentile of each channel goes to black, the
    // 98th to full brightness, then the display gamma; a pixel with a fill value in any of its
    // three bands is black.
    double low[3];
    double high[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = percentile(values, c, kLowPercentile);
        high[c] = percentile(values, c, kHighPercentile);
        if (!(high[c] > low[c])) high[c] = low[c] + 1.0;
    }
    std::vector<unsigned char> image(pixels * 3, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float *v = &values[i * 3];
        if (!usable(v[0]) || !usable(v[1]) || !usable(v[2])) continue;
        for (int c = 0; c < 3; ++c) {
            const double scaled = (v[c] - low[c]) / (high[c] - low[c]);
            const double clamped = std::min(1.0, std::max(0.0, scaled));
            const double shown = std::pow(clamped, 1.0 / kDisplayGamma);
            image[i * 3 + c] = static_cast<unsigned char>(std::lround(shown * 255.0));
        }
    }
    std::vector<unsigned char *> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = &image[static_cast<std::size_t>(y) * width * 3];

    FILE *fp = std::fopen(png_path.c_str(), "wb");
    if (fp == nullptr) {
        std::fprintf(stderr, "ravel quicklook: cannot write %s: %s\n", png_path.c_str(),
                     std::strerror(errno));
        return kStatusToolFailure;
    }
    const bool written = write_png(fp, width, height, rows.data());
    if (std::fclose(fp) != 0 || !written) {
        std::fprintf(stderr, "ravel quicklook: cannot write %s\n", png_path.c_str());
        return kStatusToolFailure;
    }
    std::fprintf(out,
                 "\nQuicklook     %s: %d x %d pixels, red band %d (%.2f nm), green band %d "
                 "(%.2f nm), blue band %d (%.2f nm)\n",
                 png_path.c_str(), width, height, rgb[0], line.wavelength(rgb[0]), rgb[1],
                 line.wavelength(rgb[1]), rgb[2], line.wavelength(rgb[2]));
    return 0;
}

}  // namespace ravel_cli
