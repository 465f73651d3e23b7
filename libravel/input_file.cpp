#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ravel_fail.h"

namespace ravel {

namespace {

// The failure of a name that is neither a regular file nor a directory.
[[noreturn]] void fail_not_regular(const char *kind, const char *name) {
    RAVEL_FAIL(kStatusFailure, "%s %s is not a regular file\n", kind, name);
}

}  // namespace

void require_not_directory(FILE *fp, const char *kind, const char *name) {
    struct stat status = {};
    if (fstat(fileno(fp), &status) == 0 && S_ISDIR(status.st_mode)) {
        RAVEL_FAIL(kStatusFailure, "%s %s is a directory\n", kind, name);
    }
}

void require_regular_input(const char *name, const char *kind) {
    struct stat status = {};
    if (stat(name, &status) != 0) return;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) fail_not_regular(kind, name);
}

FILE *open_without_waiting(const char *name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Reads wait again from here on: a FIFO with a writer is read as it
    // comes, one without a writer ends at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, "r");
    if (fp == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return fp;
}

FILE *open_input(const char *name, const char *mode, const char *kind) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer.  The flag is taken off again before the stream reads.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        close(fd);
        RAVEL_FAIL(kStatusFailure, "%s %s is a directory\n", kind, name);
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        fail_not_regular(kind, name);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return fp;
}

}  // namespace ravel
