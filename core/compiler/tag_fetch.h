// x = v.name in one step, shared by the interpreter loop (inline) and the
// tag-chain handlers: TAGREF_BEGIN, one TAG and a one-level TAGREF_FETCH of a
// plain scalar tag of a one-element structure, or of SELF's instance data
// inside a method. Not exported.
#pragma once
#include "compiler/hot_inline.h"
#include <cstring>

#include "compiler/interp_int.h"
#include "values/structref_quick.h"

// Tag index guesses of the fetch sites, by instruction address: a guess is
// checked against the definition in hand, so a stale one costs only the search.
extern int32_t kwo_tag_guess[256];

// The fetch of tag id (at the fetch site pc) from sv, the structure holding
// base's tags (kwo_struct::quick_holder): the value replaces base on top of
// the stack. False when the tag needs the general way (nothing done).
KWO_HOT bool kwo_tag_fetch_from(UCHAR *pc, KWO_VARIABLE **sp, KWO_VARIABLE *base,
                                                             KWO_VARIABLE *sv, KWO_IDENT *id) {
  KWO_STRUCTDEF_TAG *t =
      kwo_struct::scalar_tag(sv->value.s.sdef, id, &kwo_tag_guess[(reinterpret_cast<uintptr_t>(pc) >> 2) & 255]);
  if (!t) return false;
  UCHAR *src = sv->value.s.arr->data + t->offset;
  int type = t->var.type;
  KWO_VARIABLE *r = kwo_temp::gettmp();
  r->type = (UCHAR)type;
  switch (type) {
    case TYP_LONG: std::memcpy(&r->value, src, 4); break;
    case TYP_LONG64: case TYP_DOUBLE: std::memcpy(&r->value, src, 8); break;
    default: std::memcpy(&r->value, src, (size_t)KWO_TypeSizeFunc(type)); break;
  }
  if (type == TYP_STRING) {
    KWO_StrDup(&r->value.str, 1);
    if (r->value.str.stype & KWO_STRING_DYNAMIC) r->flags |= VAR_DYNAMIC;
  } else if (type == TYP_POINTER || type == TYP_OBJREF) {
    KWO_HeapIncrRefCount(&r->value.hvid, 1);
  }
  if (t->var.flags & VAR_BOOLEAN) r->flags |= VAR_BOOLEAN;
  // A temporary structure is used up by the fetch (an object reference stays
  // with the temporary pool, as on the general way).
  if (base->type == TYP_STRUCT && (base->flags & VAR_TEMPORARY)) KWO_Deltmp(base);
  sp[0] = r;
  return true;
}

// Answers the instruction after the fetch with the value on top of the stack
// in place of the structure, or null to go the general way (nothing done).
KWO_HOT UCHAR *kwo_tag_fetch_quick(UCHAR *pc, KWO_VARIABLE **sp) {
  UCHAR *tag = pc + 1, *fin = pc + 17;
  if (tag[0] != OP_TAG || fin[0] != OP_TAGREF_FETCH || fin[1] != 1) return nullptr;
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(tag, 8));
  KWO_VARIABLE *base = sp[0];
  KWO_VARIABLE *sv = id ? kwo_struct::quick_holder(base) : nullptr;
  if (!sv || !kwo_tag_fetch_from(pc, sp, base, sv, id)) return nullptr;
  return fin + 2;
}
