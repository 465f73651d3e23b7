// Flight-line base names of the reader toolkit: the header name cut at the
// first underscore of its last path component.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "c_shell.h"
#include "libravel.h"
#include "ravel_fail.h"
#include "toolkit.h"

namespace {

// The base-name cut of name: the position of the first underscore of the
// last path component, found by walking from the terminator back to
// position 1 and stopping at the first "/".  Returns false when there is
// none (an empty name, no underscore, or an underscore only at position 0).
bool base_name_cut(const char *name, std::size_t *cut) {
    const std::size_t length = std::strlen(name);
    bool found = false;
    for (std::size_t position = length; position >= 1; --position) {
        if (name[position] == '/') break;
        if (name[position] == '_') {
            *cut = position;
            found = true;
        }
    }
    return found;
}

// New heap text holding the first length characters of name.
char *copy_base_name(const char *name, std::size_t length) {
    auto *base = static_cast<char *>(std::malloc(length + 1));
    if (base == nullptr) {
        RAVEL_FAIL(ravel::kStatusFailure, "unable to allocate the base name of %s\n", name);
    }
    std::memcpy(base, name, length);
    base[length] = '\0';
    return base;
}

}  // namespace

namespace ravel {
namespace c_impl {

char *getinbasename_av(const char *filename) {
    std::size_t cut = 0;
    if (!base_name_cut(filename, &cut)) return nullptr;
    // The cut underscore and the character after it stay, unless the
    // underscore ends the name.
    const std::size_t length = std::strlen(filename);
    return copy_base_name(filename, cut + 2 < length ? cut + 2 : length);
}

char *getinbasename(const char *filename) {
    std::size_t cut = 0;
    char *base = nullptr;
    if (base_name_cut(filename, &cut)) base = copy_base_name(filename, cut);
    detail("2)getinbasename=%s\n", base != nullptr ? base : "(null)");
    return base;
}

}  // namespace c_impl
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

char *getinbasename_av(const char *filename) {
    return ravel::c_shell([&] { return ravel::c_impl::getinbasename_av(filename); });
}

char *getinbasename(const char *filename) {
    return ravel::c_shell([&] { return ravel::c_impl::getinbasename(filename); });
}

}  // extern "C"
