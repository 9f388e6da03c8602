// Operator overloading: the test that decides whether an operand overloads, the
// body of the binary overload entries, and the call of an _OVERLOAD method.
#include "operators/ops_internal.h"
#include "operators/kernels_internal.h"

using namespace kwo_ops;

namespace {

// The class record of a live object, or null.
KWO_OBJDEF *object_class(KWO_HVID id) {
  if (id == 0) return nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return nullptr;
  KWO_VARIABLE *inst = &hv->value;
  if (!(inst->flags & VAR_STRUCT) || !inst->value.s.sdef) return nullptr;
  return inst->value.s.sdef->object;
}

bool overloads(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) return false;
  KWO_HVID id;
  if (v->flags & VAR_NOT_SCALAR) {
    if (v->value.arr->n_elts > 1) return false;
    id = *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  } else {
    id = v->value.hvid;
  }
  KWO_OBJDEF *cls = object_class(id);
  if (!cls || !KWO_ObjContainsClassByID) return false;
  KWO_IDENT *base = KWO_IdentHash("KWO_OBJECT", 0, 0x2, MSG_RET, nullptr);
  return base && KWO_ObjContainsClassByID(cls, base, MSG_RET) != 0;
}

KWO_HVID first_id(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) return *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  return v->value.hvid;
}

void call_method(const char *method, KWO_VARIABLE *obj, KWO_VARIABLE *result, int argc, KWO_VARIABLE *argv[]) {
  if (!KWO_ObjCallMethodByString) KWO_Message(KWO_M_ILLGL_OBJREF_OP, MSG_LONGJMP);
  KWO_VARIABLE *args[20];
  if (argc > 20) argc = 20;
  for (int i = 0; i < argc; i++) args[i] = argv[i];
  KWO_VARIABLE *value = nullptr;
  KWO_ObjCallMethodByString(method, first_id(obj), result ? &value : nullptr, argc, args, nullptr);
  if (result && value) KWO_VarCopy(value, result);
}

}  // namespace

extern "C" {

int KWO_ObjHasOverloads(KWO_VARIABLE *var) { return var && overloads(var) ? 1 : 0; }

void KWO_OverloadCallMethod(const char *name, KWO_VARIABLE *obj, KWO_VARIABLE *result, int argc,
                            KWO_VARIABLE *argv[]) {
  call_method(name, obj, result, argc, argv);
}

void KWO_OverloadBinaryCall(const void *left, const void *right, void *result, KWO_ULONG64 count, int a5, int a6,
                            int a7, int a8, const char *method, KWO_BINOP_KERNEL fallback) {
  if (count != 0) {
    if (fallback) {
      fallback(left, right, result, count, a5, a6, a7, a8);
      return;
    }
    KWO_Message(KWO_M_ILLGL_OBJREF_OP, MSG_LONGJMP);
    return;
  }
  KWO_VARIABLE *l = const_cast<KWO_VARIABLE *>(static_cast<const KWO_VARIABLE *>(left));
  KWO_VARIABLE *r = const_cast<KWO_VARIABLE *>(static_cast<const KWO_VARIABLE *>(right));
  KWO_VARIABLE *obj = overloads(l) ? l : r;
  KWO_VARIABLE *args[2] = {l, r};
  call_method(method, obj, static_cast<KWO_VARIABLE *>(result), 2, args);
}

}  // extern "C"
