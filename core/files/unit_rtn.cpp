// Unit routines.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_units_routines(void) {}
