// value methods of every value.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_variablemethods_routines(void) {}
