// The method call sites' shared steps: the compiled method a call on an
// object finds in the lookup cache, and the getter answered without a
// frame. Used by the call sequence and the decoded form. Not exported.
#pragma once
#include "compiler/hot_inline.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"
#include "objects/heap_fast.h"

namespace kwo_interp {

// Each file of the loop has its own copy of these helpers, so that each
// inlines them as the loop did when it was one file.
namespace {

// Whether the instance structure of heap record hv has the tag id.
inline bool instance_has_tag(const KWO_HEAPVAR *hv, const KWO_IDENT *id) {
  if (!(hv->value.flags & VAR_STRUCT) || !hv->value.value.s.sdef) return false;
  const KWO_STRUCTDEF *sd = hv->value.value.s.sdef;
  for (int i = 0; i < sd->ntags; i++)
    if (sd->tags[i].id == id) return true;
  return false;
}

// The routine in the lookup cache's slot for a method call on recv, a
// variable holding one live object (its record in *hv, the slot's flags in
// *fl), or null. A function call inside a method (which may stand for a tag
// reference) is left to the general path. A restored object gets its first
// use (its _OVERLOADONRESTORE) here with first_use, as the lookup gives it;
// without, it is left to the general path.
KWO_HOT void *cached_slot(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function,
                                                        bool first_use, KWO_HEAPVAR **hv, int *fl) {
  if (recv->type != TYP_OBJREF || (recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY)) || !recv->value.hvid)
    return nullptr;
  KWO_HEAPVAR *h = kwo_heap::find_fast(recv->value.hvid);
  if (h && (h->flags & KWO_HV_RESTORED)) {
    if (!first_use) return nullptr;
    KWO_ObjRestoredFirstUse(h);
    h = KWO_HeapVarHashFind(recv->value.hvid);
  }
  if (!h) return nullptr;
  if (is_function) {
    // Inside a method, o->name(...) of an object whose instance has a tag
    // "name" may stand for that tag's subscripted reference: the general
    // path decides.
    PROBLK *caller = KWO_FrameCurrent->routine;
    if (caller && (caller->flags & PROBLK_F_METHOD) && instance_has_tag(h, id)) return nullptr;
  }
  KWO_OBJDEF *cls = kwo_method_record_class(h);
  if (!cls) return nullptr;
  *fl = 0;
  void *r = kwo_method_slot_hit(cls, id, is_function ? 1 : 0, fl);
  *hv = h;
  return r;
}

// The compiled routine of a method call on recv (cached_slot, a restored
// object's first use made) whose class's method is in the lookup cache, or
// null.
KWO_HOT PROBLK *cached_method(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function,
                                                            KWO_HEAPVAR **hv) {
  KWO_HEAPVAR *h = nullptr;
  int fl = 0;
  auto *r = static_cast<PROBLK *>(cached_slot(recv, id, is_function, true, &h, &fl));
  if (!r || (fl & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) || !r->code) return nullptr;
  *hv = h;
  return r;
}

// The built-in method (a collection's ADD, say) that a method call on recv
// finds in the lookup cache (cached_slot, an object waiting for its first
// use after a restore left alone); null for anything else (a compiled
// method, _OVERLOADMETHOD, a routine of a module not yet loaded, a static
// method).
inline KWO_SYSFUN_DEF2 *cached_builtin(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function) {
  KWO_HEAPVAR *h = nullptr;
  int fl = 0;
  auto *sys = static_cast<KWO_SYSFUN_DEF2 *>(cached_slot(recv, id, is_function, false, &h, &fl));
  if (!sys || (fl & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) != KWO_METHOD_FOUND_BUILTIN ||
      (sys->flags & (KWO_SYSFUN_DEF_F_NOTDONE | KWO_SYSFUN_DEF_F_STATIC)))
    return nullptr;
  return sys;
}

// The shape of a getter's code (below) less what a breakpoint or the
// profiler changes (the line instructions, the profiled flag), which the
// getter test itself looks at every call.
inline bool getter_shape(PROBLK *r) {
  UCHAR *c = r->code;
  return c && r->code_len >= 44 && r->nparams == 1 && !(r->flags & PROBLK_F_KEYWORDS) &&
         (r->flags & PROBLK_F_FUNCTION) && c[20] == OP_PUSH_PARAM && kwo_code_u16(c, 22) == 0 &&
         c[24] == OP_TAGREF_BEGIN && c[25] == OP_TAG && c[41] == OP_TAGREF_FETCH && c[42] == 1 && c[43] == OP_RETURN;
}

// A function method whose whole code is `return, self.name` (its first line,
// the statement, the push of SELF, the one-step fetch and the return), with
// no parameter but SELF and no keywords, answers the fetch site in its code;
// null for any other routine. A breakpoint changes the line instructions,
// so a routine with one never matches. shaped: getter_shape(r) is known.
inline UCHAR *getter_fetch_site(PROBLK *r, bool shaped = false) {
  UCHAR *c = r->code;
  if ((!shaped && !getter_shape(r)) || (r->flags & PROBLK_F_PROFILED) || c[0] != OP_LINE_FILE || c[16] != OP_LINE)
    return nullptr;
  return c + 24;
}

}  // namespace

// x = o->name() of a getter answered at the call without a frame (in
// interp_call.cpp); false when the call must go the ordinary way (nothing
// done).
__attribute__((visibility("hidden"))) bool getter_call(PROBLK *r, KWO_HEAPVAR *hv, KWO_VARIABLE **sp,
                                                        bool shaped = false);

// The call of built-in method sys (cached_builtin) with the argc entries on
// top of the operand stack at sp, the receiver first: its object is held
// for the call, as the general method call holds it (in interp_call.cpp);
// false when the routine unwound the frames, as sysrtn_call.
__attribute__((visibility("hidden"))) bool builtin_method_call(KWO_VARIABLE **&sp, KWO_SYSFUN_DEF2 *sys, int argc,
                                                                bool is_function, UCHAR *next);

}  // namespace kwo_interp
