#include "image_extent.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ravel_fail.h"

namespace ravel {

namespace {

// Decimal text of an unsigned 128-bit count (the declared extent of three
// int32 dimensions and an element size can exceed 64 bits).
std::string decimal_text(unsigned __int128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

void require_image_extent(const char *image, const DeclaredExtent &extent) {
    struct stat status = {};
    if (stat(image, &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        RAVEL_FAIL(kStatusFailure, "%s image %s is a directory, not a radiance image\n",
                   extent.instrument, image);
    }
    if (!S_ISREG(status.st_mode)) return;

    // Each factor is at most 2^31, so the product stays below 2^126.
    const auto needed = static_cast<unsigned __int128>(extent.lines < 0 ? 0 : extent.lines) *
                        static_cast<unsigned __int128>(extent.samples < 0 ? 0 : extent.samples) *
                        static_cast<unsigned __int128>(extent.bands < 0 ? 0 : extent.bands) *
                        static_cast<unsigned __int128>(extent.element_size);
    const auto held = static_cast<unsigned __int128>(status.st_size < 0 ? 0 : status.st_size);
    if (held < needed) {
        RAVEL_FAIL(kStatusFailure,
                   "%s image %s holds %s bytes, but header %s declares %d lines x %d samples x "
                   "%d bands of %d bytes: %s bytes\n",
                   extent.instrument, image, decimal_text(held).c_str(), extent.header,
                   extent.lines, extent.samples, extent.bands, extent.element_size,
                   decimal_text(needed).c_str());
    }
}

}  // namespace ravel
