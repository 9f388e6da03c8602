// Cross-area functions used by the compiler whose owners' headers do not
// declare them yet; names and arguments as their owners document them.
#pragma once
#include "kwo/types.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/exec.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/registry.h"
#include "kwo/interp.h"
#include "kwo/values.h"
#include "kwo/common.h"


extern "C" {
// ---- classes (objects) ----
// The class record of a name (made with create), superclass list checked.
// Weak until the object layer is linked in.
__attribute__((weak)) KWO_OBJDEF *KWO_ObjInsertDef(KWO_IDENT *name, int nsuper, KWO_IDENT **supers, int create, int action);
}
