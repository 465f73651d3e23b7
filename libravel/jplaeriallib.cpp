// Placeholder until the module is written.
#include "libravel.h"
