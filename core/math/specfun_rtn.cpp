// Special functions and random numbers.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_specfun_routines(void) {}
