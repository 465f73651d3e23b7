/*
 * Checks sizes before allocation, passes page advice to the kernel and builds heap strings. Only
 * derived_name treats a failed allocation as fatal; size_product and join_text hand failure back
 * for the caller to test.
 */
#include "ravel_alloc.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

#include "ravel_fail.h"

namespace ravel {

bool size_product(int64_t a, int64_t b, std::size_t *product) {
    if (a < 0 || b < 0) return false;
    const auto ua = static_cast<uint64_t>(a);
    const auto ub = static_cast<uint64_t>(b);
    // Dividing the limit avoids a multiplication that could wrap; zero is excluded first because
    // it cannot be the divisor.
    if (ua != 0 && ub > std::numeric_limits<std::size_t>::max() / ua) return false;
    *product = static_cast<std::size_t>(ua * ub);
    return true;
}

void advise_huge_pages(void *memory, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    if (bytes < kHugePage || start > UINTPTR_MAX - bytes) return;
    // The start rounds up and the end rounds down, so neighbouring memory is left out: 5 MiB at
    // address 3 MiB gives 4 to 8 MiB, two huge pages.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end <= first) return;
    (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

char *join_text(const char *prefix, const char *suffix) {
    const std::size_t head = std::strlen(prefix);
    const std::size_t tail = std::strlen(suffix);
    auto *text = static_cast<char *>(std::malloc(head + tail + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, prefix, head);
    std::memcpy(text + head, suffix, tail);
    text[head + tail] = '\0';
    return text;
}

char *derived_name(const char *base, const char *suffix) {
    char *name = join_text(base, suffix);
    if (name == nullptr) {
        RAVEL_FAIL(kStatusFailure, "unable to allocate the file name %s%s\n", base, suffix);
    }
    return name;
}

}  // namespace ravel
