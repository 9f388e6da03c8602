// The short way of the interpreter's commonest structure references: one tag
// of one structure (or of an object's instance data inside a method) holding
// a plain scalar. Not exported.
#pragma once
#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/types.h"
#include "objects/heap_fast.h"

namespace kwo_struct {

// The address of tag id's data in base, a one-element structure or an object
// reference whose instance data is visible, with the tag's record; null when
// the reference needs the general chain (which also reports every error).
UCHAR *quick_tag(KWO_VARIABLE *base, KWO_IDENT *id, KWO_STRUCTDEF_TAG **tag_out);

// KWO_StructRefBegin(base, ..., write_error) and KWO_StructRefTag(id) in one
// step when quick_tag finds the tag; false (nothing done) otherwise.
bool quick_begin_tag(KWO_VARIABLE *base, KWO_IDENT *id, int write_error);
// The same for one element: base[index].id of a plain scalar tag of a
// structure array (of_base), or base.id[index] of an array tag of plain
// values in a structure as quick_tag finds it; index from 0 within the bound.
// The short chain's data is the element's; false (nothing done) otherwise.
bool quick_begin_element(KWO_VARIABLE *base, KWO_IDENT *id, KWO_MEMINT index, bool of_base, int write_error);

// KWO_StructRefStore(value, 1) when the running chain is a short one
// (quick_begin_tag's) whose tag takes value as it is and whose base still
// has its shape; false (nothing done) when the general store must run.
bool quick_store(KWO_VARIABLE *value);
// The data of the running short chain's tag (its type into *type) for a
// fetch that keeps the chain open; null when the general fetch must run.
UCHAR *quick_data(int *type);
// KWO_StructRefIncDec(1, op) on a running short chain; false (nothing done)
// when the general step must run.
bool quick_incdec(int op);

// sv when it is a one-element structure in memory, else null.
inline KWO_VARIABLE *one_struct(KWO_VARIABLE *sv) {
  if (sv->type != TYP_STRUCT || (sv->flags & VAR_FILE) || !(sv->flags & VAR_STRUCT) ||
      sv->value.s.arr->n_elts != 1)
    return nullptr;
  return sv;
}

// The one-element structure in memory whose tags base.name reads the short
// way: base itself, or an object's instance data inside a method (where it is
// visible); null otherwise.
// (*object: the object's heap variable then.)
inline KWO_VARIABLE *quick_holder(KWO_VARIABLE *base, KWO_HEAPVAR **object = nullptr) {
  if (base->type != TYP_OBJREF) return one_struct(base);
  KWO_FRAME *f = KWO_FrameCurrent;
  if ((base->flags & VAR_NOT_SCALAR) || !base->value.hvid || !f || !f->routine ||
      !(f->routine->flags & PROBLK_F_METHOD))
    return nullptr;
  KWO_HEAPVAR *hv = kwo_heap::find_fast(base->value.hvid);
  if (object) *object = hv;
  return hv ? one_struct(&hv->value) : nullptr;
}

// The record of tag id of def (the identifier itself, as the compiler
// interned it), or null. guess is the index the caller found last (checked
// here, so any value is safe) and is updated when the tag is found elsewhere.
inline KWO_STRUCTDEF_TAG *find_tag(KWO_STRUCTDEF *def, KWO_IDENT *id, int32_t *guess) {
  int32_t g = *guess;
  if ((uint32_t)g < (uint32_t)def->ntags && def->tags[g].id == id) return &def->tags[g];
  int32_t i = 0;
  while (i < def->ntags && def->tags[i].id != id) i++;
  if (i == def->ntags) return nullptr;
  *guess = i;
  return &def->tags[i];
}

// The same when the tag holds a plain scalar, else null.
inline KWO_STRUCTDEF_TAG *scalar_tag(KWO_STRUCTDEF *def, KWO_IDENT *id, int32_t *guess) {
  KWO_STRUCTDEF_TAG *t = find_tag(def, id, guess);
  if (!t || t->var.type == TYP_STRUCT || (t->var.flags & VAR_NOT_SCALAR)) return nullptr;
  return t;
}

}  // namespace kwo_struct
