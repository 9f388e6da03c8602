// value methods of integers, pointers and numbers.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_numbermethods_routines(void) {}
