/*
 * Compares one header line at a time with the layout a reader assumes, and notes each mismatch in
 * the caller's LayoutWarnings, which must therefore be kept across all lines of a header.
 */
#include "layout_warnings.h"

#include <cstdlib>
#include <cstring>

#include "ravel_fail.h"
#include "toolkit.h"

namespace ravel {

void warn_on_image_layout(const char *file, int source_line, const ImageLayout &layout,
                          const char *header, const char *line, LayoutWarnings *given) {
    // Points into checkTagLine's module storage, so each block must be done with it before the
    // next block's call.
    const char *value = nullptr;
    // A matching value leaves the flag clear, so a later conflicting line still warns.
    if (!given->byte_order && (value = c_impl::checkTagLine(line, "byte order")) != nullptr &&
        std::strcmp(value, layout.byte_order) != 0) {
        warn_at(file, source_line,
                "%s header %s: \"byte order = %s\" is not %s; the image is read %s\n",
                layout.instrument, header, value, layout.byte_order_named, layout.byte_order_read);
        given->byte_order = true;
    }
    // Compared as text: against "2", even "02" warns.
    if (!given->data_type && (value = c_impl::checkTagLine(line, "data type")) != nullptr &&
        std::strcmp(value, layout.data_type) != 0) {
        warn_at(file, source_line,
                "%s header %s: \"data type = %s\" is not %s; the image is read as %s\n",
                layout.instrument, header, value, layout.data_type_named, layout.data_type_read);
        given->data_type = true;
    }
    // Compared as a number: "0" and "00" pass, "128" warns.
    if (!given->header_offset && (value = c_impl::checkTagLine(line, "header offset")) != nullptr &&
        std::strtol(value, nullptr, 10) != 0) {
        warn_at(file, source_line,
                "%s header %s: \"header offset = %s\" is not 0; the image is read from its "
                "first byte\n",
                layout.instrument, header, value);
        given->header_offset = true;
    }
}

}  // namespace ravel
