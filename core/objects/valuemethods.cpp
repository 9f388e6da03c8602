// Rules shared by all value methods: class names of values and the check of
// per-element arguments.
#include "objects/valuemethods_int.h"

extern "C" KWO_EXPORT const char *KWO_ValueClassName(int type) {
  static const char *const names[KWO_NUM_TYPES] = {
      "KWO_UNDEFINED", "KWO_BYTE",     "KWO_INT",    "KWO_LONG",  "KWO_FLOAT", "KWO_DOUBLE",
      "KWO_COMPLEX",   "KWO_STRING",   "KWO_STRUCT", "KWO_DCOMPLEX", "KWO_POINTER", "KWO_OBJREF",
      "KWO_UINT",      "KWO_ULONG",    "KWO_LONG64", "KWO_ULONG64"};
  return (unsigned)type < KWO_NUM_TYPES ? names[type] : "KWO_UNDEFINED";
}

namespace kwo_vm {

void check_per_element(KWO_VARIABLE *arg, KWO_MEMINT n_receiver) {
  KWO_MEMINT n = n_elts(arg);
  if (n != 1 && n != n_receiver) KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, KWO_VarName(arg));
}

}  // namespace kwo_vm
