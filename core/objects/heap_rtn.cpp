// PTR_NEW, PTR_FREE, PTR_VALID, OBJ_VALID, HEAP_* routines.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_heap_routines(void) {}
