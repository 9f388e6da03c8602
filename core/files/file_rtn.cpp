// File routines.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_fileroutines_routines(void) {}
