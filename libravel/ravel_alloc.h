// Checked sizes and zero-filled allocation for the readers.
//
// Every array size of a flight line comes from a header value that the
// file supplies, so each product is checked before anything is allocated.
#ifndef RAVEL_ALLOC_H
#define RAVEL_ALLOC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ravel {

// *product = a * b when both are non-negative and the product fits in
// size_t; returns false otherwise (and leaves *product alone).
bool size_product(int64_t a, int64_t b, std::size_t *product);

// count zero-filled elements of T on the C heap (released with free), or
// nullptr when they cannot be allocated.  A count of 0 still yields a
// valid, distinct allocation so that nullptr always means failure.
template <typename T>
T *alloc_zeroed(std::size_t count) {
    return static_cast<T *>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
}

// Asks the kernel to back the whole 2 MiB pages inside the count bytes at
// memory with huge pages: a flight-line array that threads fill then costs
// one page fault per 2 MiB instead of one per 4 KiB.  Advice only: the
// memory and its contents stay as they are, and a kernel that does not
// take the advice changes nothing.
void advise_huge_pages(void *memory, std::size_t bytes);

// alloc_zeroed for the large arrays of a flight line: the same C heap
// allocation, with the huge-page advice.
template <typename T>
T *alloc_zeroed_large(std::size_t count) {
    T *memory = alloc_zeroed<T>(count);
    if (memory != nullptr) advise_huge_pages(memory, (count == 0 ? 1 : count) * sizeof(T));
    return memory;
}

// New heap text holding prefix followed by suffix (released with free), or
// nullptr when it cannot be allocated.
char *join_text(const char *prefix, const char *suffix);

// join_text of a file name and a suffix; ends the process (status 1) with a
// "-E-" line when the name cannot be allocated.
char *derived_name(const char *base, const char *suffix);

}  // namespace ravel

#endif  // RAVEL_ALLOC_H
