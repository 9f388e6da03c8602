// Cross-area functions used by the operators whose owners' headers do not
// declare them yet. Names and arguments as their owners document them. They
// are weak references: until an area provides them, the callers fall back.
#pragma once
#include "kwo/types.h"

extern "C" {
// ---- objects (classes and methods) ----
int KWO_ObjContainsClassByID(KWO_OBJDEF *cls, KWO_IDENT *name, int action) __attribute__((weak));
void KWO_ObjCallMethodByString(const char *method, KWO_HVID id, KWO_VARIABLE **value, int argc, KWO_VARIABLE *argv[],
                               char *argk) __attribute__((weak));
}
