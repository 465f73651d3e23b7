// libcommonware: white-space stripping and byte-order chores.
#include "commonware.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Blank, tab, line feed, vertical tab, form feed, carriage return: the white
// space of the "C" locale, tested without the locale so that the result never
// depends on the host's settings.
bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void reverse_bytes(unsigned char *element, size_t size) {
    size_t low = 0;
    size_t high = size - 1;
    while (low < high) {
        const unsigned char byte = element[low];
        element[low] = element[high];
        element[high] = byte;
        ++low;
        --high;
    }
}

}  // namespace

void strip_whitespace(char *text) {
    if (text == nullptr) {
        return;
    }
    size_t begin = 0;
    while (text[begin] != '\0' && is_white_space(text[begin])) {
        ++begin;
    }
    size_t end = begin + std::strlen(text + begin);
    while (end > begin && is_white_space(text[end - 1])) {
        --end;
    }
    const size_t length = end - begin;
    if (begin > 0) {
        std::memmove(text, text + begin, length);
    }
    text[length] = '\0';
}

// Elements of any size are reversed end for end; a size of 1 or less, a count
// of 0 or less, or a null buffer leaves the buffer untouched.
void byteflip_array(void *buffer, int size, int count) {
    if (buffer == nullptr || size <= 1 || count <= 0) {
        return;
    }
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    const size_t element_size = static_cast<size_t>(size);
    const size_t element_count = static_cast<size_t>(count);
    // The 16- and 32-bit elements of the radiance images take the
    // processor's byte-swap instruction; memcpy keeps unaligned buffers
    // well defined.
    if (size == 2) {
        // Four elements at a time: swap the two bytes of each 16-bit lane
        // of a 64-bit word.
        constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
        size_t i = 0;
        for (; i + 4 <= element_count; i += 4) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + i * 2, 8);
            word = ((word >> 8) & kLowBytes) | ((word & kLowBytes) << 8);
            std::memcpy(bytes + i * 2, &word, 8);
        }
        for (; i < element_count; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, bytes + i * 2, 2);
            value = __builtin_bswap16(value);
            std::memcpy(bytes + i * 2, &value, 2);
        }
        return;
    }
    if (size == 4) {
        for (size_t i = 0; i < element_count; ++i) {
            uint32_t value = 0;
            std::memcpy(&value, bytes + i * 4, 4);
            value = __builtin_bswap32(value);
            std::memcpy(bytes + i * 4, &value, 4);
        }
        return;
    }
    for (size_t i = 0; i < element_count; ++i) {
        reverse_bytes(bytes + i * element_size, element_size);
    }
}

// Looks at the first byte in memory of a 16-bit 1: it is the low byte on a
// little-endian host.
int host_byte_order(void) {
    const uint16_t one = 1;
    unsigned char first_byte = 0;
    std::memcpy(&first_byte, &one, 1);
    return first_byte == 1 ? 1 : 0;
}
