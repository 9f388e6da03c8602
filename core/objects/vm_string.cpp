// value methods of strings.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_stringmethods_routines(void) {}
