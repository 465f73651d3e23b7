// Placeholder until the module is written.
#include "waypath.h"
