// The exported C functions as a shell over the core.
//
// c_shell runs a core call with the process state in force.  When the call
// fails it writes the failure's line where the C interface always wrote it
// (after the standard output's pending lines) and ends the process with
// the failure's status: the host never sees a failure returned.
#ifndef RAVEL_C_SHELL_H
#define RAVEL_C_SHELL_H

#include <new>
#include <utility>

#include "ravel_fail.h"
#include "reader_state.h"

namespace ravel {

// Writes the failure's line to its stream, flushes both streams and ends
// the process with its status.
[[noreturn]] void end_process(const Failure &failure);

template <typename Body>
auto c_shell(Body &&body) -> decltype(body()) {
    try {
        StateScope scope(process_state());
        return std::forward<Body>(body)();
    } catch (const Failure &failure) {
        end_process(failure);
    } catch (const std::bad_alloc &) {
        end_process(out_of_memory_failure());
    }
}

}  // namespace ravel

#endif  // RAVEL_C_SHELL_H
