// Placeholder until the module is written.
#include "commonware.h"
