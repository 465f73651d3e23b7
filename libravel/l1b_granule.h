// The throwing forms of the L1B granule reader, for the C shell and the
// core (ravel_core.h).  A failed open releases everything it acquired and
// leaves *data NULL.
#ifndef RAVEL_L1B_GRANULE_H
#define RAVEL_L1B_GRANULE_H

#include <cstdint>

#include "libravel.h"

namespace ravel {
namespace c_impl {

L1bGranuleData *open_l1b_granule(const char *path, L1bGranuleData **data);
int read_l1b_granule(L1bGranuleData *data, int32_t scan);
int close_l1b_granule(L1bGranuleData *data);

}  // namespace c_impl
}  // namespace ravel

#endif  // RAVEL_L1B_GRANULE_H
