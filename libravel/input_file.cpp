#include "input_file.h"

#include <sys/stat.h>

#include "ravel_fail.h"

namespace ravel {

void require_not_directory(FILE *fp, const char *kind, const char *name) {
    struct stat status = {};
    if (fstat(fileno(fp), &status) == 0 && S_ISDIR(status.st_mode)) {
        RAVEL_FAIL(kStatusFailure, "%s %s is a directory\n", kind, name);
    }
}

}  // namespace ravel
