// The short way of the interpreter's commonest structure references: one tag
// of one structure (or of an object's instance data inside a method) holding
// a plain scalar. Not exported.
#pragma once
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/types.h"
#include "kwo/objects.h"
#include "objects/heap_fast.h"
#include "compiler/hot_inline.h"

// Whether class cls inherits KWO_OBJECT, found and kept in its flags
// (operators/overload.cpp).
bool kwo_class_overloads_slow(KWO_OBJDEF *cls);

namespace kwo_struct {

// Structure definitions freed so far: what was kept by a definition's
// address (a tag's offset in it) may be another's once this moved.
extern __attribute__((visibility("hidden"))) uint64_t g_defs_freed;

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

// A statement "v.name = x" (or "v.name[i] = x", "v[i].name = x", with
// their op= and ++ forms) whose chain the decoded form notes instead of
// beginning it: what its short chain would hold. The chain is begun for
// real (pending_open) before anything else needs it: code that could
// make a frame, a step of the stored form, a general store.
struct Pending {
  const void *site;   // the entry that noted it (null: nothing pending)
  const void *close;  // the entry that ends the statement's chain
  const void *fetch;  // the entry of its op= fetch (null: none)
  // Noted at "v.name[expr]"'s begin, before its subscript is known: the
  // chain to begin is KWO_StructRefBegin's of base; the fields below are
  // filled when the subscript comes.
  bool at_begin;
  bool local;         // base is a local variable
  int write_error;
  KWO_VARIABLE *base;
  KWO_VARIABLE *sv;   // the structure written
  KWO_STRUCTDEF *sdef;
  KWO_MEMINT n;       // its element count
  KWO_MEMINT off;     // the byte offset of the data in sv's data
  KWO_MEMINT index;   // the element selected (level 1: of sv, 2: of the tag)
  KWO_HVID hvid;      // the heap variable whose value sv is (0: none)
  int32_t tag;        // the tag's index in sdef
  int16_t type;       // the tag's type: a number of 1 to 8 bytes
  int8_t level;
};

// Notes the chain quick_begin_tag (element < 0) or quick_begin_element
// (of_base as there) would begin at base, for a tag of a number of 1 to 8
// bytes that is no boolean; false (nothing noted) otherwise. local: base is
// a local variable of the running frame (no heap variable's value).
// Begins the noted chain as quick_begin_tag or quick_begin_element would
// have begun it when it was noted; nothing is pending after.
void pending_open(Pending *p);

// The noted chain's data when its structure still has the shape it had
// (as a begun chain checks its base), else null.
KWO_HOT UCHAR *pending_data(const Pending &p) {
  KWO_VARIABLE *b = p.sv;
  if (p.hvid) {
    KWO_HEAPVAR *hv = kwo_heap::find_fast(p.hvid);
    if (!hv || &hv->value != b) return nullptr;
  }
  if (b->type != TYP_STRUCT || !(b->flags & VAR_STRUCT) || !b->value.s.arr || b->value.s.sdef != p.sdef ||
      b->value.s.arr->n_elts != p.n)
    return nullptr;
  return b->value.s.arr->data + p.off;
}

// sv when it is a one-element structure in memory, else null.
KWO_HOT KWO_VARIABLE *one_struct(KWO_VARIABLE *sv) {
  if (sv->type != TYP_STRUCT || (sv->flags & VAR_FILE) || !(sv->flags & VAR_STRUCT) ||
      sv->value.s.arr->n_elts != 1)
    return nullptr;
  return sv;
}

// Whether a method walks the instance data of the object base refers to (a
// scalar reference to a live object): unless the object overloads operators
// and base is neither SELF nor a variable named SELF...; such an object's
// tags are its properties.
bool walks_instance(KWO_VARIABLE *base);
// Whether a chain at base (a scalar object reference) reads and writes the
// object's properties (GETPROPERTY, SETPROPERTY): an overloading object
// whose instance data the running routine does not walk.
bool property_base(KWO_VARIABLE *base);
// Property id of obj (a scalar object reference) read into a new temporary,
// or set to value (left to the caller).
KWO_VARIABLE *property_get(KWO_VARIABLE *obj, KWO_IDENT *id);
void property_set(KWO_VARIABLE *obj, KWO_IDENT *id, KWO_VARIABLE *value);
// Whether the class of the object whose instance structure has definition
// sdef overloads operators; true when the definition names no class (the
// full test then decides).
KWO_HOT bool class_overloads(const KWO_STRUCTDEF *sdef) {
  KWO_OBJDEF *cls = sdef->object;
  if (!cls) return true;
  if (cls->flags & KWO_OBJDEF_OVERLOADS_KNOWN) return (cls->flags & KWO_OBJDEF_OVERLOADS) != 0;
  return kwo_class_overloads_slow(cls);
}
// Whether base is the running method's SELF.
KWO_HOT bool self_cell(const KWO_VARIABLE *base) {
  KWO_FRAME *f = KWO_FrameCurrent;
  return f && f->n_params > 0 && f->params && f->params[0] == base;
}

// The one-element structure in memory whose tags base.name reads the short
// way: base itself, or an object's instance data inside a method (where it is
// visible and walked, see walks_instance); null otherwise.
// (*object: the object's heap variable then.)
// method: whether the running frame is a method's (the caller may know it
// without looking at the frame); self: the caller knows base is SELF.
KWO_HOT KWO_VARIABLE *quick_holder_in(KWO_VARIABLE *base, bool method, KWO_HEAPVAR **object = nullptr,
                                      bool self = false) {
  if (base->type != TYP_OBJREF) return one_struct(base);
  if ((base->flags & VAR_NOT_SCALAR) || !base->value.hvid || !method) return nullptr;
  KWO_HEAPVAR *hv = kwo_heap::find_fast(base->value.hvid);
  if (!hv) return nullptr;
  KWO_VARIABLE *sv = one_struct(&hv->value);
  // (A class that overloads nothing is walked from any base: the SELF test
  // only for those that do.)
  if (sv && !self && class_overloads(sv->value.s.sdef) && !self_cell(base) && !walks_instance(base)) return nullptr;
  if (object) *object = hv;
  return sv;
}
KWO_HOT bool frame_is_method() {
  KWO_FRAME *f = KWO_FrameCurrent;
  return f && f->routine && (f->routine->flags & PROBLK_F_METHOD);
}
KWO_HOT KWO_VARIABLE *quick_holder(KWO_VARIABLE *base, KWO_HEAPVAR **object = nullptr) {
  return quick_holder_in(base, base->type == TYP_OBJREF && frame_is_method(), object);
}

// The record of tag id of def (the identifier itself, as the compiler
// interned it), or null. guess is the index the caller found last (checked
// here, so any value is safe) and is updated when the tag is found elsewhere.
KWO_HOT KWO_STRUCTDEF_TAG *find_tag(KWO_STRUCTDEF *def, KWO_IDENT *id, int32_t *guess) {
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

// The chains running at once at most (a deeper one is refused by name).
constexpr int kChainLimit = 49;

// Notes the chain quick_begin_tag (element < 0) or quick_begin_element
// (of_base as there) would begin at base, for a tag of a number of 1 to 8
// bytes that is no boolean; false (nothing noted) otherwise. local: base is
// a local variable of the running frame (no heap variable's value).
KWO_HOT bool pending_note(Pending *p, KWO_VARIABLE *base, bool local, KWO_IDENT *id, KWO_MEMINT element,
                         bool of_base, int32_t *guess) {
  if (KWO_InterpRefDepth >= kChainLimit) return false;
  KWO_HEAPVAR *hv = nullptr;
  KWO_VARIABLE *sv = of_base ? base : quick_holder(base, &hv);
  if (!sv || sv->type != TYP_STRUCT || (sv->flags & VAR_FILE) || !(sv->flags & VAR_STRUCT) || !sv->value.s.arr)
    return false;
  KWO_STRUCTDEF *def = sv->value.s.sdef;
  const KWO_MEMINT n = sv->value.s.arr->n_elts;
  KWO_STRUCTDEF_TAG *t = find_tag(def, id, guess);
  if (!t || (t->var.flags & (VAR_BOOLEAN | VAR_FILE | VAR_STRUCT))) return false;
  static_assert(TYP_ULONG64 == 15, "types");
  // Bytes of the numbers a tag may hold here, by type (0: none of them).
  constexpr uint64_t sizes = (1ull << (4 * TYP_BYTE)) | (2ull << (4 * TYP_INT)) | (4ull << (4 * TYP_LONG)) |
                             (4ull << (4 * TYP_FLOAT)) | (8ull << (4 * TYP_DOUBLE)) | (2ull << (4 * TYP_UINT)) |
                             (4ull << (4 * TYP_ULONG)) | (8ull << (4 * TYP_LONG64)) | (8ull << (4 * TYP_ULONG64));
  const unsigned type = t->var.type;
  const KWO_MEMINT size = type < 16 ? (KWO_MEMINT)((sizes >> (4 * type)) & 15) : 0;
  if (!size) return false;
  KWO_MEMINT at = 0;
  int level = 0;
  if (element < 0) {
    // base.tag, as quick_begin_tag takes it: a scalar tag.
    if (t->var.flags & VAR_NOT_SCALAR) return false;
  } else {
    if (((t->var.flags & VAR_ARRAY) != 0) == of_base) return false;
    if (element >= (of_base ? n : t->var.value.arr->n_elts)) return false;
    at = element * (of_base ? def->length : size);
    level = of_base ? 1 : 2;
  }
  p->sv = sv;
  p->sdef = def;
  p->n = n;
  p->off = t->offset + at;
  p->index = element < 0 ? 0 : element;
  // (As a begun chain finds it: a local's cell is no heap variable's value.)
  if (!hv && !local) hv = KWO_HeapVarFromVar(sv);
  p->hvid = hv ? hv->id : 0;
  p->tag = (int32_t)(t - def->tags);
  p->type = (int16_t)type;
  p->level = (int8_t)level;
  return true;
}

}  // namespace kwo_struct
