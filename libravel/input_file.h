// Checks of the files the readers open by name.
#ifndef RAVEL_INPUT_FILE_H
#define RAVEL_INPUT_FILE_H

#include <cstdio>
#include <memory>

namespace ravel {

// Ends the process (status 1) with a "-E-" line "<kind> <name> is a
// directory" when the open stream fp is a directory: on Linux a directory
// opens as a stream whose first read fails, which would otherwise read as
// an empty or short file.
void require_not_directory(FILE *fp, const char *kind, const char *name);

// Fails (status 1) with a "-E-" line "<kind> <name> is not a regular file"
// when name exists and is neither a regular file nor a directory (a FIFO, a
// device, a socket): a FIFO without a writer would block the open that
// follows and a device such as /dev/zero never ends.  A name that does not
// exist, or a directory, is left to the open and its own checks.
void require_regular_input(const char *name, const char *kind);

// Opens name for reading as std::fopen(name, mode) would, without blocking
// on a FIFO: the file is opened without waiting and looked at first.
// Returns nullptr (errno set) when it cannot be opened, for the caller to
// report; fails with the "is a directory" or "is not a regular file" line
// of kind when it is not a regular file.
FILE *open_input(const char *name, const char *mode, const char *kind);

// Opens name for reading as std::fopen(name, "r") would, but without
// waiting for a writer when name is a FIFO: a FIFO that no process writes
// to then reads as empty instead of blocking the open.  Any kind of file is
// accepted.  Returns nullptr (errno set) when it cannot be opened.
FILE *open_without_waiting(const char *name);

// Closes a stream held by a unique_ptr.
struct FileCloser {
    void operator()(FILE *fp) const noexcept {
        if (fp != nullptr) std::fclose(fp);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace ravel

#endif  // RAVEL_INPUT_FILE_H
