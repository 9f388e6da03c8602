// Declarations shared by the class, object and overload sources of the object system.
#pragma once

#include "kwo.h"

namespace kwo_obj {

// The class record of a class name identifier in "Objects", or null.
KWO_OBJDEF *find_class(KWO_IDENT *name);
// The upper-case identifier of a text, found only (never added); null when unknown.
KWO_IDENT *find_ident_upper(const char *text, int len);
// The first heap id of an OBJREF value (scalar or first element).
KWO_HVID first_id(KWO_VARIABLE *v);
// "<ObjHeapVar%u>" or "<NullObject>" (pointer = 0), "<PtrHeapVar%u>" or "<NullPointer>" (pointer = 1).
const char *heap_name(KWO_HVID id, int pointer);

// OBJ_NEW in steps, for a class whose definition is at hand: the new
// instance's record (count 1); INIT run on it and the result (a null
// reference when INIT fails); the result of an instance made without the
// INIT dispatch.
KWO_HEAPVAR *new_base(KWO_STRUCTDEF *sdef);
KWO_VARIABLE *new_finish(KWO_HEAPVAR *hv, int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *made_ref(KWO_HVID id);

}  // namespace kwo_obj

// Registers the default methods of the base class KWO_OBJECT (operators/overload.cpp).
void kwo_register_kwo_object_methods(void);
