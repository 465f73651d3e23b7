// The angle picker of the reader toolkit: the value before the first value
// of an array above a threshold.
#include "c_shell.h"
#include "libravel.h"
#include "toolkit.h"

namespace {

// The walk of the angle pickers: the candidate starts as start; before
// value i the candidate is remembered, then value i becomes the candidate.
// The first value above the threshold (or not a number) ends the walk with
// the remembered candidate; without one the last value is the result.
template <typename Value>
Value pick_before_first_above(const Value *values, int n, Value threshold, Value start) {
    Value candidate = start;
    for (int i = 0; i < n; ++i) {
        const Value previous = candidate;
        candidate = values[i];
        if (!(candidate <= threshold)) return previous;
    }
    return candidate;
}

}  // namespace

namespace ravel {
namespace c_impl {

// The candidate starts as value 0, so a stop at value 0 yields value 0, and
// with n <= 0 the result is value 0: the array holds at least one value.
double getValidAngle(double *values, int n, int threshold) {
    return pick_before_first_above(values, n, static_cast<double>(threshold), values[0]);
}

}  // namespace c_impl
}  // namespace ravel

// ---- The C interface: a shell over the functions above --------------------

extern "C" {

double getValidAngle(double *values, int n, int threshold) {
    return ravel::c_shell([&] { return ravel::c_impl::getValidAngle(values, n, threshold); });
}

}  // extern "C"
