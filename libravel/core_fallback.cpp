// The reader core's open, read and close over the throwing forms of the
// readers, each run with the caller's state in force.
//
// A failed open closes the record it had begun, so that the caller is left
// with nothing to release.
#include <cstring>
#include <string>
#include <vector>

#include "ravel_core.h"

namespace ravel {
namespace c_impl {

// size is the capacity of each of the four name buffers, and check_aviris_process_file passes 4096
// for all of them. Of the results, only 1 is taken there to mean a process file.
int checkAvProcessFile(const char *filename, char *hdrfile, char *imgfile, char *navfile,
                       char *gainfile, int size);
// Besides returning the record, the opens take the address of the caller's pointer, through which
// a record already begun can be seen after a failure.
AvirisPrivateData *open_aviris(const char *hdrfile, const char *imgfile, const char *navfile,
                               const char *gainfile, AvirisPrivateData **data);
int read_aviris(AvirisPrivateData *data, int32_t scan);
int close_aviris(AvirisPrivateData *data);
PrismPrivateData *open_prism(const char *filename, PrismPrivateData **data);
int read_prism(PrismPrivateData *data, int32_t scan);
int close_prism(PrismPrivateData *data);
AvirisNgPrivateData *open_aviris_ng(const char *header, AvirisNgPrivateData **data);
int read_aviris_ng(AvirisNgPrivateData *data, int32_t scan);
int close_aviris_ng(AvirisNgPrivateData *data);

}  // namespace c_impl

namespace {

// Runs an open; on a failure closes what it left in *data.
template <typename Record, typename Open, typename Close>
Outcome open_record(ReaderState &state, Record **data, Open open, Close close) {
    *data = nullptr;
    // When open() throws, the assignment of its result does not happen, so *data keeps what the
    // open itself stored through the same pointer, or the nullptr set above.
    Outcome outcome = run_core(state, [&] { *data = open(); });
    // A failure before any record was stored leaves nothing to close. Otherwise *data is cleared
    // before the close runs, so the caller never holds a pointer to a record being released.
    if (!outcome.ok && *data != nullptr) {
        Record *partial = *data;
        *data = nullptr;
        // The Outcome of this close is dropped, so that the caller gets the failure of the open
        // and not that of the clean-up.
        run_core(state, [&] { close(partial); });
    }
    return outcome;
}

// The name given, or an empty name for a null pointer.
const char *given(const char *name) { return name != nullptr && name[0] != '\0' ? name : ""; }

}  // namespace

namespace core {

// Writes all four names and the flag whether or not the check succeeds, so none of the output
// pointers may be null. On a failure the flag is false whatever the names hold.
Outcome check_aviris_process_file(ReaderState &state, const char *filename, std::string *hdrfile,
                                  std::string *imgfile, std::string *navfile, std::string *gainfile,
                                  bool *is_process_file) {
    constexpr int kNameSize = 4096;
    // Filled with NULs, so that a name the check never writes comes out as an empty string.
    std::vector<char> hdr(kNameSize, '\0');
    std::vector<char> img(kNameSize, '\0');
    std::vector<char> nav(kNameSize, '\0');
    std::vector<char> gain(kNameSize, '\0');
    int found = 0;
    Outcome outcome = run_core(state, [&] {
        found = c_impl::checkAvProcessFile(filename, hdr.data(), img.data(), nav.data(),
                                           gain.data(), kNameSize);
    });
    *is_process_file = outcome.ok && found == 1;
    // strnlen stops at the buffer's end, so a name that fills all 4096 bytes without a NUL is
    // still copied within bounds.
    hdrfile->assign(hdr.data(), strnlen(hdr.data(), hdr.size()));
    imgfile->assign(img.data(), strnlen(img.data(), img.size()));
    navfile->assign(nav.data(), strnlen(nav.data(), nav.size()));
    gainfile->assign(gain.data(), strnlen(gain.data(), gain.size()));
    return outcome;
}

// Only the image, navigation and gain names may be null, and they then reach the reader as empty
// names. The header name is passed on as it is.
Outcome open_aviris(ReaderState &state, const char *hdrfile, const char *imgfile,
                    const char *navfile, const char *gainfile, AvirisPrivateData **data) {
    return open_record(
        state, data,
        [&] {
            return c_impl::open_aviris(hdrfile, given(imgfile), given(navfile), given(gainfile),
                                       data);
        },
        [](AvirisPrivateData *record) { c_impl::close_aviris(record); });
}

// The reader's int result is not passed on; the caller learns of a failure from the Outcome alone.
Outcome read_aviris(ReaderState &state, AvirisPrivateData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_aviris(data, scan); });
}

// The record pointer comes by value, so the caller's own copy is not cleared and must not be used
// after this call.
void close_aviris(ReaderState &state, AvirisPrivateData *data) {
    run_core(state, [&] { c_impl::close_aviris(data); });
}

Outcome open_prism(ReaderState &state, const char *filename, PrismPrivateData **data) {
    return open_record(
        state, data, [&] { return c_impl::open_prism(filename, data); },
        [](PrismPrivateData *record) { c_impl::close_prism(record); });
}

Outcome read_prism(ReaderState &state, PrismPrivateData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_prism(data, scan); });
}

void close_prism(ReaderState &state, PrismPrivateData *data) {
    run_core(state, [&] { c_impl::close_prism(data); });
}

Outcome open_aviris_ng(ReaderState &state, const char *header, AvirisNgPrivateData **data) {
    return open_record(
        state, data, [&] { return c_impl::open_aviris_ng(header, data); },
        [](AvirisNgPrivateData *record) { c_impl::close_aviris_ng(record); });
}

Outcome read_aviris_ng(ReaderState &state, AvirisNgPrivateData *data, int32_t scan) {
    return run_core(state, [&] { c_impl::read_aviris_ng(data, scan); });
}

void close_aviris_ng(ReaderState &state, AvirisNgPrivateData *data) {
    run_core(state, [&] { c_impl::close_aviris_ng(data); });
}

}  // namespace core
}  // namespace ravel
