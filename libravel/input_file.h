// Checks of the files the readers open by name.
#ifndef RAVEL_INPUT_FILE_H
#define RAVEL_INPUT_FILE_H

#include <cstdio>

namespace ravel {

// Ends the process (status 1) with a "-E-" line "<kind> <name> is a
// directory" when the open stream fp is a directory: on Linux a directory
// opens as a stream whose first read fails, which would otherwise read as
// an empty or short file.
void require_not_directory(FILE *fp, const char *kind, const char *name);

}  // namespace ravel

#endif  // RAVEL_INPUT_FILE_H
