// The state the readers keep between calls, and where their lines go.
//
// The classic readers keep state from call to call: the tag-line copies of
// the header parsers, the AVIRIS byte-order decision, gap-filling angles
// and last good hour, and the PRISM scan-line working arrays.  All of it
// lives in a ReaderState.  The exported C functions use one per process
// (process_state()), exactly as the library always has; a C++ caller of the
// core (ravel_core.h) may give each flight line its own, so that lines are
// independent of each other and may be read on different threads.
//
// The state in force on a thread is set by a StateScope for the duration
// of one call; without one, it is the process state.
#ifndef RAVEL_READER_STATE_H
#define RAVEL_READER_STATE_H

#include <proj.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravel {

// Where the readers' lines go.  Each text is one line as the reader writes
// it, line end included.
class Sink {
  public:
    virtual ~Sink() = default;
    // "Opening AVIRIS image file ...", "lines=...": what the open did.
    virtual void progress(const std::string &text) = 0;
    // The readers' trace of what they parsed ("2)getinbasename=...", one
    // line per list value): written where the C interface writes it, and
    // dropped by callers that have no use for it.
    virtual void detail(const std::string &text) = 0;
    // A whole "-W- <file> line <n>: ..." line: the open goes on.
    virtual void warning(const std::string &line) = 0;
};

// The C interface's sink: progress and detail lines on the standard output,
// warnings on the standard error after the standard output's pending lines.
class StandardSink : public Sink {
  public:
    void progress(const std::string &text) override;
    void detail(const std::string &text) override;
    void warning(const std::string &line) override;
};

// The one StandardSink of the process.
Sink &standard_sink();

// Tag-line copies of checkTagLine and checknspTagLine: the value texts they
// hand back live here until the next call.
struct TagLineState {
    static constexpr std::size_t kSize = 1024;
    char tag_line_copy[kSize] = {};
    char nsp_tag_line_copy[kSize] = {};
    char *result = nullptr;
};

// The AVIRIS reader's statics, shared by every AVIRIS record of the state
// and never reset.
struct AvirisState {
    // 1 until the first scan read has decided the byte order.
    int32_t firstCall = 1;
    // 1 when the image's 16-bit counts are byte-swapped after reading.
    int32_t swap = 0;
    // Hour of the most recent companion-road scan read (a whole number);
    // the hour of a scan whose row holds no usable UTC value.
    double last_good_hour = 18.0;
    // Gap-filling state of each angle array: the most recent valid angle
    // that filled a gap of its row.  They start missing, so that a gap met
    // before any valid angle stays a gap instead of becoming 0 degrees.
    float validSenz = -9999.0f;
    float validSena = -9999.0f;
    float validSolz = -9999.0f;
    float validSola = -9999.0f;
};

// The part of AvirisState that the companion road's read of one scan hands
// to the read of the next: the hour and the four gap-filling angles, at
// first those of a new state.
struct AvirisCarried {
    double last_good_hour = AvirisState{}.last_good_hour;
    float senz = AvirisState{}.validSenz;
    float sena = AvirisState{}.validSena;
    float solz = AvirisState{}.validSolz;
    float sola = AvirisState{}.validSola;

    static AvirisCarried of(const AvirisState &state) {
        return {state.last_good_hour, state.validSenz, state.validSena, state.validSolz,
                state.validSola};
    }
    void put(AvirisState *state) const {
        state->last_good_hour = last_good_hour;
        state->validSenz = senz;
        state->validSena = sena;
        state->validSolz = solz;
        state->validSola = sola;
    }
    bool operator==(const AvirisCarried &other) const {
        return last_good_hour == other.last_good_hour && senz == other.senz && sena == other.sena &&
               solz == other.solz && sola == other.sola;
    }
};

// The PRISM reader's working arrays: map x and y of each pixel of the
// current scan, then its longitude and latitude, and the copy of the most
// recent "map info" line.  Each open that succeeds replaces them, so only
// the newest record of the state may be read; closing that record (owner)
// releases them.
struct PrismState {
    PrismState() = default;
    PrismState(const PrismState &) = delete;
    PrismState &operator=(const PrismState &) = delete;
    ~PrismState();
    // Releases the arrays and the line copy.
    void release();

    double *lon = nullptr;
    double *lat = nullptr;
    std::size_t module_npix = 0;
    char *dupline = nullptr;
    // The record whose open made the arrays (nullptr when none is open).
    const void *owner = nullptr;
};

class ReaderState {
  public:
    // A fresh state whose lines go to sink (which must outlive it).
    explicit ReaderState(Sink &sink = standard_sink()) : sink_(&sink) {}
    // Every record opened with the state must be closed before it ends:
    // their PROJ transforms live in its context.
    ~ReaderState();
    ReaderState(const ReaderState &) = delete;
    ReaderState &operator=(const ReaderState &) = delete;

    Sink &sink() const { return *sink_; }

    // The PROJ context of the transforms the readers make under this state:
    // PROJ's default context for the process state (the C interface), a
    // context of the state's own for any other, made at the first call.  A
    // PROJ context may serve one thread at a time, so flight lines of
    // different states convert coordinates on different threads at once.
    // An own context logs nothing when the sink is not the standard one:
    // PROJ's diagnostics would go straight to the standard error.
    PJ_CONTEXT *proj_context();

    TagLineState tag_lines;
    AvirisState aviris;
    PrismState prism;

  private:
    Sink *sink_;
    PJ_CONTEXT *proj_context_ = nullptr;
};

// The state of the exported C functions.
ReaderState &process_state();

// The state in force on this thread: the innermost StateScope's, or the
// process state.
ReaderState &current_state();

// Puts state in force on this thread until the scope ends.
class StateScope {
  public:
    explicit StateScope(ReaderState &state);
    ~StateScope();
    StateScope(const StateScope &) = delete;
    StateScope &operator=(const StateScope &) = delete;

  private:
    ReaderState *previous_;
};

}  // namespace ravel

#endif  // RAVEL_READER_STATE_H
