// Placeholder until the module is written.
#include "epochal.h"
