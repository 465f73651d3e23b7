// Checks of a radiance image against the dimensions its header declares.
//
// A header is hand-edited text: a "samples" of twenty million costs the
// open memory and geolocation work in proportion to that number before a
// single byte of the image is read.  Comparing the image's size with the
// declared extent first turns such a header into one clear failure.
#ifndef RAVEL_IMAGE_EXTENT_H
#define RAVEL_IMAGE_EXTENT_H

#include <cstdint>

namespace ravel {

// The dimensions a header declares for a headerless raster of
// lines x samples x bands elements of element_size bytes.
struct DeclaredExtent {
    const char *instrument;  // "AVIRIS", "PRISM": the start of the messages
    const char *header;      // header file that declares the dimensions
    int32_t lines;
    int32_t samples;
    int32_t bands;
    int32_t element_size;
};

// Ends the process (status 1) with a "-E-" line naming the image, its size
// and the size the header needs when the image named `image` is a directory
// or a regular file shorter than the declared extent.  An image that does
// not exist, or is not a regular file (a pipe, a device), is left to the
// open that follows; a longer image is accepted.
void require_image_extent(const char *image, const DeclaredExtent &extent);

}  // namespace ravel

#endif  // RAVEL_IMAGE_EXTENT_H
