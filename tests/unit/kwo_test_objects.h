// Objects made and destroyed from unit tests, as OBJ_NEW and OBJ_DESTROY
// would, with the test holding one reference to each object it made.
#pragma once
#include "kwo.h"

namespace kwo_test {

inline KWO_HVID new_object(const char *cls) {
  KWO_VARIABLE *name = KWO_StrToSTRING(cls);
  KWO_VARIABLE *argv[1] = {name};
  KWO_VARIABLE *r = KWO_ObjNew(1, argv, nullptr);
  KWO_Deltmp(name);
  KWO_HVID id = r->value.hvid;
  KWO_HeapVarHashFind(id)->refcount++;  // the test holds the reference
  KWO_Deltmp(r);
  return id;
}

// Destroys the object; one already gone is left alone.
inline void destroy(KWO_HVID id) {
  if (!KWO_HeapVarHashFind(id)) return;
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  KWO_VARIABLE *argv[1] = {&v};
  KWO_ObjDestroy(1, argv, nullptr);
}

}  // namespace kwo_test
