// Helpers shared by the palette and pattern classes.
#include "og_palette_util.h"

namespace og_attr {

// The result is the only handle to the value, so the caller must store it in a field that drop
// later clears.
KWO_HVID keep(KWO_VARIABLE *tmp) {
  og::Tmp guard(tmp);
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, tmp, KWO_HVNEW_MOVE | KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  return hv->id;
}

void drop(KWO_HVID *field) {
  KWO_HVID id = *field;
  *field = 0;
  // The lookup allows for an id whose heap variable is already gone, so drop can be called
  // repeatedly.
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

KWO_VARIABLE *held(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  // An undefined value counts as absent, so callers need only one null test.
  return hv && hv->value.type != TYP_UNDEFINED ? &hv->value : nullptr;
}

int set_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *) {
  drop(og::ref(self, "UVALUE"));
  if (v->type == TYP_UNDEFINED) return 1;
  // Without the move flag that keep uses, the caller's variable retains its value.
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  *og::ref(self, "UVALUE") = hv->id;
  return 1;
}

KWO_VARIABLE *get_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *out, KWO_OG_CALL *) {
  if (!out) return nullptr;  // the ALL structure has no UVALUE tag
  // The answer is written into the caller's variable, so an expression or constant is refused.
  if (out->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(out, MSG_LONGJMP);
  KWO_Delvar(out);
  if (KWO_VARIABLE *v = held(*og::ref(self, "UVALUE"))) KWO_VarCopy(v, out);
  return nullptr;
}

void settle(KWO_HEAPVAR *self, std::initializer_list<const char *> tags) {
  // Objects that were not restored return at once, which makes it cheap for every method to call
  // this.
  if (!(self->flags & KWO_HV_RESTORED)) return;
  for (const char *t : tags)
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(*og::ref(self, t))) hv->flags |= KWO_HV_EXEMPT;
  og::settle_restored(self);
}

KWO_MEMINT count_of(KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }

}  // namespace og_attr
