// Warnings for a header that says its image is stored otherwise than the
// reader reads it.
//
// Each reader reads its radiance image one way (a byte order, a data type,
// from the first byte of the file).  A header whose "byte order", "data
// type" or "header offset" says otherwise gets one "-W-" line per key, and
// the image is read as always.  The lines name the reader's own source file
// and line (RAVEL_WARN_ON_IMAGE_LAYOUT).
#ifndef RAVEL_LAYOUT_WARNINGS_H
#define RAVEL_LAYOUT_WARNINGS_H

namespace ravel {

// How a reader reads its image, in the words of its warnings:
//   "byte order = <v>" is not <byte_order_named>; the image is read <byte_order_read>
//   "data type = <v>" is not <data_type_named>; the image is read as <data_type_read>
struct ImageLayout {
    const char *instrument;        // "AVIRIS", "PRISM": the start of the lines
    const char *byte_order;        // the "byte order" value of the order read ("1")
    const char *byte_order_named;  // "1 (big-endian)"
    const char *byte_order_read;   // "as big-endian 16-bit counts"
    const char *data_type;         // the "data type" value of the type read ("2")
    const char *data_type_named;   // "2 (16-bit signed integers)"
    const char *data_type_read;    // "16-bit signed integers"
};

// Which warnings a header has had: each is given once.
struct LayoutWarnings {
    bool byte_order = false;
    bool data_type = false;
    bool header_offset = false;
};

// Warns, once per key, when the header line says that the image is stored
// otherwise than layout.  file and source_line are the reader's position.
void warn_on_image_layout(const char *file, int source_line, const ImageLayout &layout,
                          const char *header, const char *line, LayoutWarnings *given);

}  // namespace ravel

// warn_on_image_layout naming the calling source file and line.
#define RAVEL_WARN_ON_IMAGE_LAYOUT(...) \
    ::ravel::warn_on_image_layout(__FILE__, __LINE__, __VA_ARGS__)

#endif  // RAVEL_LAYOUT_WARNINGS_H
