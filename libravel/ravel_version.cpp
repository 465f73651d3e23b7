// The version of the library that is loaded, for hosts that compare it with
// the version of the header they were compiled against.
#include "libravel.h"

const char *ravel_version(void) { return RAVEL_VERSION_STRING; }
