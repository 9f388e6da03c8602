// OBJ_NEW, OBJ_DESTROY, OBJ_ISA, OBJ_CLASS.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_object_routines(void) {}
