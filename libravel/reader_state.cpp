/*
 * Picks the reader state a call works on and manages what that state owns. StateScope sets a
 * per-thread pointer that current_state() reads, falling back to the process state. PROJ contexts
 * are made on demand and destroyed with their state.
 */
#include "reader_state.h"

#include <cstdio>
#include <cstdlib>

namespace ravel {

void StandardSink::progress(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void StandardSink::detail(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void StandardSink::warning(const std::string &line) {
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

Sink &standard_sink() {
    static StandardSink sink;
    return sink;
}

PrismState::~PrismState() { release(); }

// Nulling the pointers makes a second call harmless, as when the destructor follows an explicit
// release.
void PrismState::release() {
    std::free(lon);
    std::free(lat);
    std::free(dupline);
    lon = nullptr;
    lat = nullptr;
    dupline = nullptr;
    module_npix = 0;
    owner = nullptr;
}

namespace {

// Starts null on every thread, so a new thread does not inherit its creator's scope.
thread_local ReaderState *in_force = nullptr;

}  // namespace

ReaderState &process_state() {
    // Never destroyed: a host may still close a record from an exit
    // handler after static destructors have run.
    static ReaderState *state = new ReaderState(standard_sink());
    return *state;
}

ReaderState::~ReaderState() {
    if (proj_context_ != nullptr) proj_context_destroy(proj_context_);
}

PJ_CONTEXT *ReaderState::proj_context() {
    // Returns before proj_context_ is set, so the process state never owns a context.
    if (this == &process_state()) return PJ_DEFAULT_CTX;
    if (proj_context_ == nullptr) {
        proj_context_ = proj_context_create();
        if (proj_context_ != nullptr && sink_ != &standard_sink()) {
            proj_log_level(proj_context_, PJ_LOG_NONE);
        }
    }
    return proj_context_;
}

ReaderState &current_state() { return in_force != nullptr ? *in_force : process_state(); }

StateScope::StateScope(ReaderState &state) : previous_(in_force) { in_force = &state; }

// Nested scopes must end in reverse order, or a stale pointer is restored.
StateScope::~StateScope() { in_force = previous_; }

}  // namespace ravel
