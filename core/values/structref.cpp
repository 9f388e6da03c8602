// Structure reference chains: the interpreter evaluates a.b[i].c by beginning
// a chain at a base value, taking one step per tag (each with an optional
// selection by subscripts), then fetching, storing or incrementing.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/operators.h"
#include "kwo/registry.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "compiler/opcodes.h"
#include "runtime/longjump.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "values/struct_internal.h"
#include "values/structref_quick.h"

using namespace kwo_struct;

namespace {

const int kMaxChains = kwo_struct::kChainLimit;
const int kMaxEntries = 100;
// Subscript operands an overloading object's brackets may wait for.
const int kMaxPending = 24;

struct Entry {
  KWO_VARIABLE cell;      // describes the value at this step
  KWO_IDENT *name;        // tag name (null for the base)
  KWO_MEMINT offset;      // tag offset inside an element of the previous entry
  KWO_VARIABLE *sel;      // LONG64 element indices selected, or null
  bool sel_null;          // the selection is empty (!NULL)
  bool keep_dim;          // the selection keeps its dimension for one element
};

struct Chain {
  int last;
  Entry e[kMaxEntries];
  UCHAR *data;            // data of the base
  int write_error;
  KWO_VARIABLE *base;
  KWO_VARIABLE *attr;     // a static value attribute that replaced the chain
  // A chain base.tag set up the short way: a copy of the tag's record (the
  // definition may go while the stored value is computed) and the tag's data;
  // e[] is filled only when an operation needs the general way (see cur()).
  bool quick;
  KWO_STRUCTDEF_TAG quick_tag;
  UCHAR *quick_data;
  // A short chain to one element: 1 when the base's element quick_index is
  // selected (base[i].tag), 2 when the tag's (base.tag[i]); 0 for none.
  int quick_level;
  KWO_MEMINT quick_index;
  // What the structure base looked like when the chain began: the value the
  // chain writes may be computed by code that replaces or frees the base
  // (u.a = f(u)), so the data address is checked again before it is used.
  KWO_STRUCTDEF *base_sdef;
  KWO_MEMINT base_n;
  KWO_MEMINT data_off;
  // The heap variable whose value the base is (0 for any other cell): the
  // code may free it, and its record may then hold another heap variable.
  KWO_HVID base_heap;
  // An object with operator overloading the chain has reached (null: none),
  // as a reference of the chain's own: the next tag is its pending property,
  // subscripts wait (copies of their operands) for its bracket methods.
  KWO_VARIABLE *obj;
  bool obj_in_tag;        // the reference was read from the last entry's tag
  KWO_IDENT *prop;
  int psub_k;
  uint32_t psub_mask;
  int psub_n;
  KWO_VARIABLE *psub[kMaxPending];
  // A value the chain took as its base (a property's or a bracket method's
  // result), freed with the chain.
  KWO_VARIABLE *owned;
};

// The chain holds no object and no value of its own.
void clear_held(Chain *c) {
  c->obj = nullptr;
  c->prop = nullptr;
  c->psub_k = 0;
  c->psub_n = 0;
  c->owned = nullptr;
}

void free_if_temp(KWO_VARIABLE *v) {
  if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

// Frees what the chain holds; never raises.
void drop_held(Chain *c) {
  free_if_temp(c->obj);
  for (int i = 0; i < c->psub_n; i++) free_if_temp(c->psub[i]);
  free_if_temp(c->owned);
  clear_held(c);
}

// Notes the base of a chain whose data lies in a structure variable's array
// (known: the heap variable whose value it is, when the caller found it).
void note_base(Chain *c, KWO_HEAPVAR *known = nullptr) {
  KWO_VARIABLE *b = c->base;
  if (b && b->type == TYP_STRUCT && (b->flags & VAR_STRUCT) && b->value.s.arr) {
    c->base_sdef = b->value.s.sdef;
    c->base_n = b->value.s.arr->n_elts;
    c->data_off = c->data - b->value.s.arr->data;
    KWO_HEAPVAR *hv = known ? known : KWO_HeapVarFromVar(b);
    c->base_heap = hv ? hv->id : 0;
  } else {
    c->base_sdef = nullptr;
  }
}

// The base may have been replaced, freed or given another shape since the
// chain began. The same definition and element count keep every offset and
// selection of the chain in bounds, so the chain follows the base's current
// data; anything else is refused.
// Whether the base of chain c (one noted by note_base) keeps the shape the
// chain began with.
bool base_holds(const Chain *c) {
  KWO_VARIABLE *b = c->base;
  KWO_HEAPVAR *hv = c->base_heap ? kwo_heap::find_fast(c->base_heap) : nullptr;
  bool alive = !c->base_heap || (hv && &hv->value == b);
  return alive && b->type == TYP_STRUCT && (b->flags & VAR_STRUCT) && b->value.s.arr &&
         b->value.s.sdef == c->base_sdef && b->value.s.arr->n_elts == c->base_n;
}

// Follows the base's current data when it holds its shape; false otherwise
// (nothing changed).
bool follow_base(Chain *c) {
  if (!c->base_sdef) return true;
  if (!base_holds(c)) return false;
  UCHAR *now = c->base->value.s.arr->data + c->data_off;
  if (now != c->data) {
    if (c->quick) c->quick_data = now + (c->quick_data - c->data);
    c->data = now;
  }
  return true;
}

void revalidate(Chain *c) {
  if (follow_base(c)) return;
  c->base_sdef = nullptr;
  c->data = nullptr;
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
              "Structure reference: the structure was replaced while the reference was being evaluated.");
}

// The chain depth is the interpreter's structure-reference depth, which each
// recovery point restores for the frame it resumes.
Chain *g_chains[kMaxChains];

// The running chain as it stands. An operation on a chain comes only after
// its beginning; without one, compiled code went astray, which is reported
// instead of reading outside the chain table.
Chain *top() {
  int d = KWO_InterpRefDepth;
  if (d < 1 || d > kMaxChains || !g_chains[d - 1])
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Structure reference without a beginning");
  return g_chains[d - 1];
}

// The running chain with its entries filled in.
Chain *cur() {
  Chain *c = top();
  if (c->quick) {
    c->quick = false;
    const KWO_STRUCTDEF_TAG *t = &c->quick_tag;
    c->e[0] = Entry{};
    c->e[0].cell = *c->base;
    Entry &en = c->e[1];
    en = Entry{};
    en.cell = t->var;
    en.name = t->id;
    en.offset = t->offset;
    if (c->quick_level) {
      // The one element, selected as a scalar subscript selects it.
      KWO_MEMINT one = 1;
      KWO_VARIABLE *sel;
      auto *k = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempArray(TYP_LONG64, 1, &one, KWO_ARR_INI_NOP, &sel));
      *k = c->quick_index;
      c->e[c->quick_level - 1].sel = sel;
    }
  }
  return c;
}

KWO_MEMINT entry_total(const Entry &en) {
  if (en.cell.flags & VAR_ARRAY) return en.cell.value.arr->n_elts;
  return 1;
}

KWO_MEMINT entry_count(const Entry &en) {
  if (en.sel_null) return 0;
  if (en.sel) return en.sel->value.arr->n_elts;
  return entry_total(en);
}

KWO_MEMINT entry_elt_size(const Entry &en) {
  if (en.cell.type == TYP_STRUCT) return en.cell.value.s.sdef->length;
  return KWO_TypeSizeFunc(en.cell.type);
}

KWO_MEMINT entry_index(const Entry &en, KWO_MEMINT k) {
  if (en.sel) return reinterpret_cast<KWO_LONG64 *>(en.sel->value.arr->data)[k];
  return k;
}

// Applies a subscript list to the value described by an entry.
void select(Entry &en, KWO_VARIABLE *holder, int n_subs, uint32_t mask, KWO_VARIABLE *subs[]) {
  if (!n_subs) return;
  int nops = KWO_SubscriptOperandCount(n_subs, (int32_t)mask);
  // Subscripts that take no operands ([*]) come without an operand list; the
  // subscript code still forms its operand pointers from the top.
  KWO_VARIABLE *no_operands[2] = {nullptr, nullptr};
  if (!subs) subs = no_operands + 1;
  KWO_VARIABLE **top = subs + nops - 1;
  en.keep_dim = mask != 0 || KWO_SubscriptHasArray(n_subs, (KWO_SUBSCRIPT_MASK)mask, top);
  KWO_VARIABLE *r = KWO_SubscriptGeneral(holder, top, n_subs, (KWO_SUBSCRIPT_MASK)mask, nullptr, 0);
  if (!r)
    en.sel_null = true;
  else
    en.sel = r;
}

// Runs from guards on the way out of an operation: it never raises.
void pop_chain() {
  if (KWO_InterpRefDepth < 1) return;
  Chain *c = g_chains[KWO_InterpRefDepth - 1];
  if (c->quick) {
    c->quick = false;
    KWO_InterpRefDepth--;
    return;
  }
  for (int i = 0; i <= c->last; i++)
    if (c->e[i].sel && (c->e[i].sel->flags & VAR_TEMPORARY)) KWO_Deltmp(c->e[i].sel);
  if (c->attr && (c->attr->flags & VAR_TEMPORARY)) KWO_Deltmp(c->attr);
  if (c->base == c->owned) c->base = nullptr;
  drop_held(c);
  KWO_InterpRefDepth--;
}

// The value attributes (LENGTH, TNAME, ...) answer where no tag of that name exists.
bool attr_known(KWO_IDENT *id) { return KWO_VarAttrIsKnown(id) != 0; }

KWO_VARIABLE *attr_value(KWO_VARIABLE *v, KWO_IDENT *id) { return KWO_VarAttrGet(v, id); }

// Dimensions of the result of a fetch, collected from the last entry back.
int result_dims(Chain *c, KWO_MEMINT *dims, bool *any_null) {
  int nd = 0;
  *any_null = false;
  for (int i = c->last; i >= 0; i--) {
    Entry &en = c->e[i];
    if (en.sel_null) *any_null = true;
    KWO_MEMINT cnt = entry_count(en);
    bool is_last = i == c->last;
    bool contributes = cnt > 1;
    if (!contributes && is_last && en.cell.type != TYP_STRUCT) {
      if ((!en.sel && i > 0 && (en.cell.flags & VAR_ARRAY)) || (en.sel && en.keep_dim)) contributes = true;
    }
    if (!contributes) continue;
    KWO_ARRAY *src = en.sel ? en.sel->value.arr : ((en.cell.flags & VAR_ARRAY) ? en.cell.value.arr : nullptr);
    if (!src) continue;
    for (int d = 0; d < src->n_dim; d++) {
      if (nd >= KWO_MAX_ARRAY_DIM) KWO_Message_BADARRDNUM(MSG_LONGJMP);
      dims[nd++] = src->dim[d];
    }
  }
  while (nd > 1 && dims[nd - 1] == 1) nd--;
  return nd;
}

// Addresses of the selected elements of the last entry, in result order; a
// few are kept in place, more go to the heap.
class Leaves {
 public:
  void push_back(UCHAR *p) {
    if (n_ < kInline) {
      inline_[n_++] = p;
      return;
    }
    if (n_ == kInline) more_.assign(inline_, inline_ + kInline);
    more_.push_back(p);
    n_++;
  }
  size_t size() const { return n_; }
  UCHAR *operator[](size_t k) const { return n_ <= kInline ? inline_[k] : more_[k]; }
  UCHAR *const *begin() const { return n_ <= kInline ? inline_ : more_.data(); }
  UCHAR *const *end() const { return begin() + n_; }

 private:
  static constexpr size_t kInline = 8;
  UCHAR *inline_[kInline];
  std::vector<UCHAR *> more_;
  size_t n_ = 0;
};

void collect(Chain *c, int i, UCHAR *addr, Leaves &out) {
  Entry &en = c->e[i];
  KWO_MEMINT n = entry_count(en), sz = entry_elt_size(en);
  for (KWO_MEMINT k = 0; k < n; k++) {
    UCHAR *p = addr + entry_index(en, k) * sz;
    if (i == c->last)
      out.push_back(p);
    else
      collect(c, i + 1, p + c->e[i + 1].offset, out);
  }
}

void leaves(Chain *c, Leaves &out) { collect(c, 0, c->data, out); }

KWO_STRUCTDEF *entry_def(const Entry &en) { return en.cell.type == TYP_STRUCT ? en.cell.value.s.sdef : nullptr; }

// The address of the only element a chain selects, or null when it selects
// none or several.
UCHAR *single_leaf(Chain *c) {
  UCHAR *p = c->data;
  for (int i = 0; i <= c->last; i++) {
    const Entry &en = c->e[i];
    if (en.sel || en.sel_null || entry_total(en) != 1) return nullptr;
    if (i) p += en.offset;
  }
  return p;
}

// The store into the chain's own entries (KWO_StructRefStore past objects).
void store_plain(Chain *c, KWO_VARIABLE *value);

bool overloading(KWO_VARIABLE *v) { return v->type == TYP_OBJREF && KWO_ObjHasOverloads(v); }

// Whether a variable is SELF, or named as it (SELF...), whose instance data
// a method walks even when the object overloads operators.
bool self_named(KWO_VARIABLE *cell) {
  if (self_cell(cell)) return true;
  const char *name = KWO_VarName(cell);
  return name && strncasecmp(name, "SELF", 4) == 0;
}

// A temporary copy of v that leaves v as it is (a temporary too).
KWO_VARIABLE *copy_of(KWO_VARIABLE *v) {
  struct Keep {
    KWO_VARIABLE *v;
    UCHAR tmp;
    ~Keep() { v->flags |= tmp; }
  } keep{v, (UCHAR)(v->flags & VAR_TEMPORARY)};
  v->flags &= (UCHAR)~VAR_TEMPORARY;
  KWO_VARIABLE *d = KWO_Gettmp();
  KWO_VarCopy(v, d);
  return d;
}

// A scalar reference to the object a one-element reference names.
KWO_VARIABLE *object_ref(KWO_VARIABLE *v) {
  KWO_HVID id = (v->flags & VAR_NOT_SCALAR) ? *reinterpret_cast<KWO_HVID *>(v->value.arr->data) : v->value.hvid;
  return KWO_GettmpObjRef(id);
}

// The chain goes on at an overloading object (ref, a reference of the
// chain's own); in_tag: ref was read from the last entry's tag.
void hold_object(Chain *c, KWO_VARIABLE *ref, bool in_tag) {
  c->obj = ref;
  c->obj_in_tag = in_tag;
  c->prop = nullptr;
  c->psub_k = 0;
  c->psub_n = 0;
}

// Keeps subscripts for the held object's bracket methods.
void hold_subscripts(Chain *c, int n_subs, uint32_t mask, KWO_VARIABLE *subs[]) {
  int nops = KWO_SubscriptOperandCount(n_subs, (int32_t)mask);
  if (nops > kMaxPending) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Structure reference: too many object subscripts");
  c->psub_k = n_subs;
  c->psub_mask = mask;
  for (int i = 0; i < nops; i++) {
    c->psub[i] = copy_of(subs[i]);
    c->psub_n = i + 1;
  }
}

// The chain starts again at v, a temporary it now owns (a value read
// through it): an overloading object is held for its properties and
// brackets, any other object's instance data is walked, other values are
// the new base.
void restart(Chain *c, KWO_VARIABLE *v) {
  for (int i = 0; i <= c->last; i++) {
    free_if_temp(c->e[i].sel);
    c->e[i].sel = nullptr;
  }
  // A temporary base handed to the chain goes now: v holds what it needs.
  if (c->base && c->base != c->owned && (c->base->flags & VAR_TEMPORARY)) KWO_Deltmp(c->base);
  c->base = nullptr;
  drop_held(c);
  c->owned = v;
  c->last = 0;
  c->e[0] = Entry{};
  c->base_sdef = nullptr;
  if (overloading(v)) {
    c->base = v;
    c->e[0].cell = *v;
    c->data = nullptr;
    hold_object(c, object_ref(v), false);
    return;
  }
  KWO_VARIABLE *base = v;
  if (v->type == TYP_OBJREF) {
    base = object_instance(v, nullptr);
    if (!base) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(v));
  }
  c->base = base;
  c->e[0].cell = *base;
  if (base->type == TYP_STRUCT)
    c->data = base->value.s.arr->data;
  else
    c->data = (base->flags & VAR_ARRAY) ? base->value.arr->data : reinterpret_cast<UCHAR *>(&base->value);
  note_base(c);
}

// Applies a tag's subscripts to the base a restart gave.
void restart_subscripts(Chain *c, int n_subs, uint32_t mask, KWO_VARIABLE *subs[]) {
  if (!n_subs) return;
  if (c->obj) {
    hold_subscripts(c, n_subs, mask, subs);
    return;
  }
  if (c->base->type == TYP_STRUCT && (c->base->flags & VAR_FILE)) KWO_MessageVE_NOFILE(c->base, MSG_LONGJMP);
  select(c->e[0], c->base, n_subs, mask, subs);
}

// The held object's bracket method on the waiting subscripts: its right
// side (value null; answers the value) or its left side storing value.
KWO_VARIABLE *bracket(Chain *c, KWO_VARIABLE *value) {
  KWO_VARIABLE *ops[kMaxPending + 1] = {nullptr};
  for (int i = 0; i < c->psub_n; i++) ops[i + 1] = copy_of(c->psub[i]);
  // (The call frees the copies; [*] takes no operand.)
  int used = 0;
  return KWO_OverloadBracketsCall(c->obj, c->psub_k, (KWO_SUBSCRIPT_MASK)c->psub_mask, ops + c->psub_n, &used, value);
}

}  // namespace

namespace kwo_struct {

bool walks_instance(KWO_VARIABLE *base) { return !KWO_ObjHasOverloads(base) || self_named(base); }

bool property_base(KWO_VARIABLE *base) {
  if (base->type != TYP_OBJREF || (base->flags & VAR_NOT_SCALAR) || !base->value.hvid || !KWO_ObjHasOverloads(base))
    return false;
  return !(instance_data_visible() && walks_instance(base));
}

KWO_VARIABLE *property_get(KWO_VARIABLE *obj, KWO_IDENT *id) {
  std::string argk(1, '\0');
  argk += id->name;
  argk.push_back('\0');
  // The keyword's variable is a cell of this step; its value moves into the
  // result.
  KWO_VARIABLE out{};
  KWO_VARIABLE *args[1] = {&out};
  try {
    KWO_ObjCallMethodByString("GETPROPERTY", obj->value.hvid, nullptr, 1, args, argk.data());
  } catch (...) {
    if (out.type != TYP_UNDEFINED) KWO_Delvar(&out);
    throw;
  }
  KWO_VARIABLE *r = KWO_Gettmp();
  UCHAR tf = r->flags;
  *r = out;
  r->flags |= tf;
  if (r->type == TYP_UNDEFINED) r->flags |= VAR_NULL;
  return r;
}

void property_set(KWO_VARIABLE *obj, KWO_IDENT *id, KWO_VARIABLE *value) {
  std::string argk(1, '\0');
  argk += id->name;
  argk.push_back('\0');
  KWO_VARIABLE *args[1] = {value};
  KWO_ObjCallMethodByString("SETPROPERTY", obj->value.hvid, nullptr, 1, args, argk.data());
}

UCHAR *quick_tag(KWO_VARIABLE *base, KWO_IDENT *id, KWO_STRUCTDEF_TAG **tag_out) {
  KWO_VARIABLE *sv = quick_holder(base);
  if (!sv) return nullptr;
  int32_t guess = 0;
  KWO_STRUCTDEF_TAG *t = scalar_tag(sv->value.s.sdef, id, &guess);
  if (!t) return nullptr;
  *tag_out = t;
  return sv->value.s.arr->data + t->offset;
}

namespace {

// A short chain at tag t of structure sv (the value of heap variable hv, or
// of none), at byte `at` past the tag's first data (level, index: the
// element selected, see Chain).
void begin_short(KWO_VARIABLE *sv, KWO_HEAPVAR *hv, const KWO_STRUCTDEF_TAG *t, int level, KWO_MEMINT index,
                 KWO_MEMINT at, int write_error) {
  if (!g_chains[KWO_InterpRefDepth]) g_chains[KWO_InterpRefDepth] = new Chain();
  Chain *c = g_chains[KWO_InterpRefDepth];
  c->last = 1;
  c->write_error = write_error;
  c->base = sv;
  c->attr = nullptr;
  c->data = sv->value.s.arr->data;
  c->quick = true;
  c->quick_tag = *t;
  c->quick_data = c->data + t->offset + at;
  c->quick_level = level;
  c->quick_index = index;
  clear_held(c);
  note_base(c, hv);
  KWO_InterpRefDepth++;
}

}  // namespace

bool quick_begin_tag(KWO_VARIABLE *base, KWO_IDENT *id, int write_error) {
  if (KWO_InterpRefDepth >= kMaxChains) return false;
  KWO_HEAPVAR *hv = nullptr;
  KWO_VARIABLE *sv = quick_holder(base, &hv);
  if (!sv) return false;
  int32_t guess = 0;
  KWO_STRUCTDEF_TAG *t = scalar_tag(sv->value.s.sdef, id, &guess);
  if (!t) return false;
  begin_short(sv, hv, t, 0, 0, 0, write_error);
  return true;
}

bool quick_begin_element(KWO_VARIABLE *base, KWO_IDENT *id, KWO_MEMINT index, bool of_base, int write_error) {
  if (KWO_InterpRefDepth >= kMaxChains || index < 0) return false;
  KWO_HEAPVAR *hv = nullptr;
  KWO_VARIABLE *sv = of_base ? base : quick_holder(base, &hv);
  if (!sv || sv->type != TYP_STRUCT || (sv->flags & VAR_FILE) || !(sv->flags & VAR_STRUCT) || !sv->value.s.arr)
    return false;
  KWO_STRUCTDEF *def = sv->value.s.sdef;
  int32_t first = 0;
  KWO_STRUCTDEF_TAG *t = find_tag(def, id, &first);
  if (!t || t->var.type == TYP_STRUCT || t->var.type == TYP_UNDEFINED || (t->var.flags & (VAR_BOOLEAN | VAR_FILE)))
    return false;
  // base[i].tag of a scalar tag, or base.tag[i] of an array tag.
  if (((t->var.flags & VAR_ARRAY) != 0) == of_base) return false;
  const KWO_MEMINT bound = of_base ? sv->value.s.arr->n_elts : t->var.value.arr->n_elts;
  if (index >= bound) return false;
  begin_short(sv, hv, t, of_base ? 1 : 2, index,
              index * (of_base ? def->length : (KWO_MEMINT)KWO_TypeSizeFunc((unsigned)t->var.type)), write_error);
  return true;
}

void pending_open(Pending *p) {
  p->site = nullptr;
  if (p->at_begin) {
    p->at_begin = false;
    KWO_StructRefBegin(p->base, 0, 0, nullptr, nullptr, nullptr, p->write_error);
    return;
  }
  if (KWO_InterpRefDepth >= kMaxChains) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Structure reference depth");
  if (!g_chains[KWO_InterpRefDepth]) g_chains[KWO_InterpRefDepth] = new Chain();
  Chain *c = g_chains[KWO_InterpRefDepth];
  c->last = 1;
  c->write_error = 0;
  c->base = p->sv;
  c->attr = nullptr;
  c->quick = true;
  c->quick_level = p->level;
  c->quick_index = p->index;
  clear_held(c);
  c->base_sdef = p->sdef;
  c->base_n = p->n;
  c->data_off = 0;
  c->base_heap = p->hvid;
  if (UCHAR *d = pending_data(*p)) {
    c->data = p->sv->value.s.arr->data;
    c->quick_tag = p->sdef->tags[p->tag];
    c->quick_data = d;
  } else {
    // The structure was replaced since the chain was noted (its definition
    // may have gone): the chain's next step reports it, as a chain begun
    // then reports a base that lost its shape.
    c->base_n = -1;
    c->data = nullptr;
    c->quick_tag = KWO_STRUCTDEF_TAG{};
    c->quick_data = nullptr;
  }
  KWO_InterpRefDepth++;
}

namespace {

// The running chain when it is a short one of a tag that is no boolean,
// whose base keeps its shape (its data found again); null otherwise.
// Writing through it also wants it writable (write).
Chain *running_quick(bool write) {
  const int d = KWO_InterpRefDepth;
  if (d < 1 || d > kMaxChains || !g_chains[d - 1]) return nullptr;
  Chain *c = g_chains[d - 1];
  if (!c->quick || (c->quick_tag.var.flags & VAR_BOOLEAN)) return nullptr;
  if (write && (c->write_error || !c->base || (c->base->flags & VAR_TEMPORARY))) return nullptr;
  return follow_base(c) ? c : nullptr;
}

// A short chain's store of a scalar of the tag's own type (not for a
// boolean tag, whose values are made 0 or 1) on a chain that may be
// written; false when the general store must run.
bool store_quick(Chain *q, KWO_VARIABLE *value, int pop) {
  KWO_STRUCTDEF_TAG *t = &q->quick_tag;
  if (t->var.type != value->type || (value->flags & (VAR_NOT_SCALAR | VAR_NULL)) || (t->var.flags & VAR_BOOLEAN) ||
      q->write_error || (q->base->flags & VAR_TEMPORARY) || value->type == TYP_UNDEFINED)
    return false;
  // (The old value goes after the chain is closed.)
  kwo_heap::StoreHold hold;
  switch (value->type) {
    case TYP_LONG: std::memcpy(q->quick_data, &value->value.l, sizeof(KWO_LONG)); break;
    case TYP_LONG64: std::memcpy(q->quick_data, &value->value.l64, sizeof(KWO_LONG64)); break;
    case TYP_DOUBLE: std::memcpy(q->quick_data, &value->value.d, sizeof(double)); break;
    default: KWO_DataCopyOwned(q->quick_data, reinterpret_cast<UCHAR *>(&value->value), &t->var, 1); break;
  }
  if (pop) pop_chain();
  return true;
}

}  // namespace

bool quick_store(KWO_VARIABLE *value) {
  Chain *c = running_quick(true);
  return c && store_quick(c, value, 1);
}

UCHAR *quick_data(int *type) {
  const Chain *c = running_quick(false);
  if (!c) return nullptr;
  *type = c->quick_tag.var.type;
  return c->quick_data;
}

bool quick_incdec(int op) {
  const Chain *c = running_quick(true);
  if (!c) return false;
  switch (c->quick_tag.var.type) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE: case TYP_UINT: case TYP_ULONG:
    case TYP_LONG64: case TYP_ULONG64:
      break;
    default:
      // (The general step refuses the others by their name.)
      return false;
  }
  KWO_VarIncrementData(c->quick_tag.var.type, c->quick_data, 1, op > 0 ? 1 : 0);
  pop_chain();
  return true;
}

}  // namespace kwo_struct

extern "C" {

void KWO_StructRefReset(void) {
  // Selections are temporaries of the unwound level; the temporary pool frees them.
  KWO_InterpRefDepth = 0;
}

void KWO_StructRefBegin(KWO_VARIABLE *base, int n_subs, uint32_t subs_mask, UCHAR *data_address, KWO_VARIABLE *subs[],
                        int *out_consumed, int write_error) {
  if (KWO_InterpRefDepth >= kMaxChains)
    KWO_Message(KWO_M_STRUC_TOODEEP, MSG_LONGJMP, base->type == TYP_STRUCT ? def_name(base->value.s.sdef) : "<Anonymous>");
  if (!g_chains[KWO_InterpRefDepth]) g_chains[KWO_InterpRefDepth] = new Chain();
  Chain *c = g_chains[KWO_InterpRefDepth];
  c->quick = false;
  clear_held(c);
  KWO_HVID heap_id = 0;
  KWO_VARIABLE *result = nullptr;
  if (base->type == TYP_OBJREF && n_subs && !(base->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(base)) {
    // o[...].tag: the chain goes on at what the brackets answer.
    int nops = KWO_SubscriptOperandCount(n_subs, (int32_t)subs_mask);
    KWO_VARIABLE *no_operands[2] = {nullptr, nullptr};
    KWO_VARIABLE **top = subs ? subs + nops - 1 : no_operands;
    result = KWO_OverloadBracketsCall(base, n_subs, (KWO_SUBSCRIPT_MASK)subs_mask, top, nullptr, nullptr);
    if (result->type == TYP_OBJREF && !overloading(result))
      KWO_Message(KWO_M_OBJ_HIDEIDATA, MSG_LONGJMP, KWO_VarName(base));
    base = result;
    n_subs = 0;
    write_error = KWO_M_WRITE_TO_TEMP;
  }
  if (base->type == TYP_OBJREF) {
    // Subscripts on an object array select the one object whose instance data is walked.
    KWO_VARIABLE *obj = base;
    KWO_VARIABLE one;
    if (n_subs) {
      int nops = KWO_SubscriptOperandCount(n_subs, (int32_t)subs_mask);
      KWO_VARIABLE *sel = KWO_SubscriptGeneral(base, subs + nops - 1, n_subs, (KWO_SUBSCRIPT_MASK)subs_mask, nullptr, 0);
      if (!sel || sel->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, base, MSG_LONGJMP);
      KWO_LONG64 k = *reinterpret_cast<KWO_LONG64 *>(sel->value.arr->data);
      KWO_Deltmp(sel);
      memset(&one, 0, sizeof one);
      one.type = TYP_OBJREF;
      one.value.hvid = reinterpret_cast<KWO_HVID *>(base->value.arr->data)[k];
      obj = &one;
      n_subs = 0;
    }
    if (overloading(obj) && !(instance_data_visible() && self_named(base))) {
      // Kept for its properties: the next tag names one.
      c->last = 0;
      c->write_error = write_error;
      c->base = base;
      c->attr = nullptr;
      c->e[0] = Entry{};
      c->e[0].cell = *obj;
      c->data = nullptr;
      c->base_sdef = nullptr;
      hold_object(c, object_ref(obj), false);
      // A temporary base goes with the chain, which a property store does
      // not refuse.
      c->owned = result ? result : (base->flags & VAR_TEMPORARY) ? base : nullptr;
      KWO_InterpRefDepth++;
      if (out_consumed) *out_consumed = 0;
      return;
    }
    KWO_VARIABLE *inst = object_instance(obj, &heap_id);
    if (!inst) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(base));
    if (!instance_data_visible()) KWO_Message(KWO_M_OBJ_HIDEIDATA, MSG_LONGJMP, KWO_VarName(base));
    base = inst;
  }
  if (base->type == TYP_STRUCT && (base->flags & VAR_FILE)) KWO_MessageVE_NOFILE(base, MSG_LONGJMP);
  c->last = 0;
  c->write_error = write_error;
  c->base = base;
  c->attr = nullptr;
  c->owned = result;
  Entry &en = c->e[0];
  en = Entry{};
  en.cell = *base;
  if (base->type == TYP_STRUCT)
    c->data = data_address ? data_address : base->value.s.arr->data;
  else
    c->data = (base->flags & VAR_ARRAY) ? base->value.arr->data : reinterpret_cast<UCHAR *>(&base->value);
  note_base(c);
  KWO_InterpRefDepth++;
  if (base->type != TYP_STRUCT && !(base->flags & VAR_NULL) && n_subs) KWO_MessageVE_STRUC_REQ(base, MSG_LONGJMP);
  select(en, base, n_subs, subs_mask, subs);
  if (out_consumed) *out_consumed = 0;
}

void KWO_StructRefTag(KWO_IDENT *tag, int n_subs, uint32_t subs_mask, KWO_VARIABLE *subs[], int *out_consumed) {
  revalidate(top());
  Chain *c = cur();
  if (out_consumed) *out_consumed = 0;
  int index = -1;
  KWO_VARIABLE *index_var = nullptr;
  if (!tag) {
    if (!subs) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "structure tag index operand missing");
    index_var = subs[0];
    index = KWO_LongScalar(index_var);
    subs++;
  }
  if (c->attr) KWO_MessageVE_STRUC_REQ(c->attr, MSG_LONGJMP);
  if (c->last + 1 >= kMaxEntries) KWO_Message(KWO_M_STRUC_TOODEEP, MSG_LONGJMP, tag ? tag->name : "");
  // A property or a bracket result is read, an object in a tag fetched,
  // and the chain restarts at it.
  if (c->obj && (c->prop || c->psub_k)) {
    if (c->last > 1) KWO_Message(KWO_M_OBJ_OVL_NOSTRUCTNEST, MSG_LONGJMP);
    restart(c, KWO_StructRefFetch(0, 0));
  } else if (!c->obj && c->e[c->last].cell.type == TYP_OBJREF && c->last == 1) {
    // s.obj.x (or s.objs[i].x): an overloading object takes the tag as its
    // property, any other has its instance data walked.
    restart(c, KWO_StructRefFetch(0, 0));
  } else if (!c->obj && c->e[c->last].cell.type == TYP_OBJREF && c->last > 1) {
    KWO_Message(KWO_M_OBJ_OVL_NOSTRUCTNEST, MSG_LONGJMP);
  }
  if (c->obj) {
    if (tag) {
      // The held object's tag is its property: o.name[...] subscripts its value.
      c->prop = tag;
      if (n_subs) {
        restart(c, property_get(c->obj, tag));
        restart_subscripts(c, n_subs, subs_mask, subs);
      }
      return;
    }
    // The index form wants its instance data.
    if (!instance_data_visible()) KWO_Message(KWO_M_OBJ_HIDEIDATA, MSG_LONGJMP, KWO_VarName(c->base));
    KWO_VARIABLE *inst = object_instance(c->obj, nullptr);
    if (!inst) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(c->base));
    // (The reference keeps the object while the chain runs.)
    if (!c->owned) c->owned = c->obj;
    else free_if_temp(c->obj);
    c->obj = nullptr;
    c->last = 0;
    c->e[0] = Entry{};
    c->e[0].cell = *inst;
    c->base = inst;
    c->data = inst->value.s.arr->data;
    note_base(c);
  }
  Entry &prev2 = c->e[c->last];
  if (prev2.cell.type != TYP_STRUCT) {
    if (tag && !n_subs && attr_known(tag)) {
      KWO_VARIABLE *v = KWO_StructRefFetch(0, 0);
      c->attr = attr_value(v, tag);
      KWO_Deltmp(v);
      return;
    }
    if (prev2.cell.type == TYP_OBJREF) KWO_Message(KWO_M_OBJ_HIDEIDATA, MSG_LONGJMP, tag ? tag->name : "");
    KWO_Message(KWO_M_STRUC_REQ, MSG_LONGJMP, c->last ? c->e[c->last].name->name : KWO_VarName(c->base));
  }
  KWO_STRUCTDEF *def = prev2.cell.value.s.sdef;
  KWO_STRUCTDEF_TAG *t = nullptr;
  if (tag) {
    for (int i = 0; i < def->ntags; i++)
      if (def->tags[i].id == tag || strcasecmp(def->tags[i].id->name, tag->name) == 0) {
        t = &def->tags[i];
        break;
      }
    if (!t) {
      if (!n_subs && attr_known(tag)) {
        KWO_VARIABLE *v = KWO_StructRefFetch(0, 0);
        c->attr = attr_value(v, tag);
        KWO_Deltmp(v);
        return;
      }
      KWO_Message(KWO_M_TAG_UNDEF, MSG_LONGJMP, tag->name, def_name(def));
    }
  } else {
    if (index < 0 || index >= def->ntags) KWO_Message(KWO_M_TAG_ILLGL, MSG_LONGJMP, KWO_VarName(index_var), def_name(def));
    t = &def->tags[index];
  }
  Entry &en = c->e[++c->last];
  en = Entry{};
  en.cell = t->var;
  en.name = t->id;
  en.offset = t->offset;
  if (n_subs && t->var.type == TYP_OBJREF && !(t->var.flags & VAR_ARRAY)) {
    // s.o[...] of an overloading object: the subscripts wait for its brackets.
    Leaves at;
    leaves(c, at);
    if (at.size() == 1) {
      KWO_VARIABLE one{};
      one.type = TYP_OBJREF;
      std::memcpy(&one.value.hvid, at[0], sizeof one.value.hvid);
      if (overloading(&one)) {
        hold_object(c, KWO_GettmpObjRef(one.value.hvid), true);
        hold_subscripts(c, n_subs, subs_mask, subs);
        return;
      }
    }
  }
  if (n_subs) {
    KWO_VARIABLE holder = t->var;
    if (!(holder.flags & VAR_ARRAY)) holder.flags = 0;
    select(en, &holder, n_subs, subs_mask, subs);
  }
}

KWO_VARIABLE *KWO_StructRefFetch(int free_base, int pop) {
  revalidate(top());
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
  // A chain that stays open (the value is fetched before a store or an
  // increment through the same chain) keeps its base and its attribute: the
  // store that follows must still see both.
  if (!pop) free_base = 0;
  if (c->base && c->base == c->owned) free_base = 0;
  if (c->obj) {
    KWO_VARIABLE *r = c->prop ? property_get(c->obj, c->prop) : c->psub_k ? bracket(c, nullptr)
                                                                          : KWO_GettmpObjRef(c->obj->value.hvid);
    if (free_base && c->base && (c->base->flags & VAR_TEMPORARY)) {
      KWO_Deltmp(c->base);
      c->base = nullptr;
    }
    return r;
  }
  if (c->attr) {
    if (!pop) {
      KWO_VARIABLE *a = KWO_Gettmp();
      KWO_VarCopy(c->attr, a);
      return a;
    }
    KWO_VARIABLE *a = c->attr;
    c->attr = nullptr;
    if (free_base && c->base && (c->base->flags & VAR_TEMPORARY)) KWO_Deltmp(c->base);
    return a;
  }
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  bool any_null;
  int nd = result_dims(c, dims, &any_null);
  Entry &last = c->e[c->last];
  KWO_VARIABLE *r;
  if (any_null) {
    r = KWO_GettmpNULL();
  } else {
    Leaves src;
    leaves(c, src);
    KWO_MEMINT n = (KWO_MEMINT)src.size();
    KWO_MEMINT sz = entry_elt_size(last);
    UCHAR *out;
    KWO_STRUCTDEF *sdef = entry_def(last);
    if (sdef) {
      if (nd == 0) {
        nd = 1;
        dims[0] = 1;
      }
      out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(sdef, nd, dims, &r, 0));
    } else if (nd == 0) {
      r = KWO_Gettmp();
      r->type = last.cell.type;
      out = reinterpret_cast<UCHAR *>(&r->value);
    } else {
      out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(last.cell.type, nd, dims, KWO_ARR_INI_NOP, &r));
    }
    for (KWO_MEMINT k = 0; k < n; k++) memcpy(out + k * sz, src[(size_t)k], (size_t)sz);
    if (sdef) {
      KWO_StructDataIncrRef(sdef, out, n);
      KWO_StructDataDupStrings(sdef, out, n);
    } else if (last.cell.type == TYP_STRING) {
      KWO_StrDup(reinterpret_cast<KWO_STRING *>(out), n);
      if (nd == 0 && (r->value.str.stype & KWO_STRING_DYNAMIC)) r->flags |= VAR_DYNAMIC;
    } else if (last.cell.type == TYP_POINTER || last.cell.type == TYP_OBJREF) {
      KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(out), n);
    }
    if (last.cell.flags & VAR_BOOLEAN) r->flags |= VAR_BOOLEAN;
  }
  if (free_base && c->base && (c->base->flags & VAR_TEMPORARY)) {
    KWO_Deltmp(c->base);
    c->base = nullptr;
  }
  return r;
}

void KWO_StructRefStore(KWO_VARIABLE *value, int pop) {
  // Every element is written, and the chain closed, before the old values go.
  kwo_heap::StoreHold hold;
  Chain *q = top();
  revalidate(q);
  if (q->quick && store_quick(q, value, pop)) return;
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
  if (c->obj && (c->prop || c->psub_k)) {
    if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
    if (c->prop) {
      property_set(c->obj, c->prop, value);
      return;
    }
    KWO_HVID was = c->obj->value.hvid;
    // (The call frees the value it is given.)
    bracket(c, copy_of(value));
    // A left side that replaced the reference (a plain object's default
    // method does) puts the new one into the tag it came from.
    if (c->obj_in_tag && c->obj->value.hvid != was && !c->write_error && !(c->base->flags & VAR_TEMPORARY)) {
      KWO_VARIABLE *ref = c->obj;
      c->obj = nullptr;
      struct Free {
        KWO_VARIABLE *v;
        ~Free() { free_if_temp(v); }
      } release{ref};
      store_plain(c, ref);
    }
    return;
  }
  store_plain(c, value);
}

}  // extern "C"

namespace {

void store_plain(Chain *c, KWO_VARIABLE *value) {
  if (c->obj) KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_LONGJMP, "Structure reference");
  if (c->attr) KWO_Message(KWO_M_VAR_ATTRNOMODIFY, MSG_LONGJMP);
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
  if (c->write_error) KWO_Message(c->write_error, MSG_LONGJMP, "Structure reference");
  if (c->base && (c->base->flags & VAR_TEMPORARY)) KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_LONGJMP, "Structure reference");
  Entry &last = c->e[c->last];
  KWO_STRUCTDEF *sdef = entry_def(last);
  KWO_VARIABLE *conv = value;
  if (sdef) {
    if (value->type != TYP_STRUCT || !KWO_StructDefsMatch(sdef, value->value.s.sdef))
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, def_name(sdef), KWO_VarName(value));
  } else if (value->type != last.cell.type) {
    conv = KWO_VarTypeConvert(value, last.cell.type);
  }
  struct ConvGuard {
    KWO_VARIABLE *c, *v;
    ~ConvGuard() {
      if (c != v && (c->flags & VAR_TEMPORARY)) KWO_Deltmp(c);
    }
  } cg{conv, value};
  if (last.cell.flags & VAR_BOOLEAN) {
    if (conv == value && (value->flags & VAR_ARRAY)) {
      // Copy first so the caller's value is not changed.
      KWO_VARIABLE *t;
      char *d = KWO_MakeTempArray(TYP_BYTE, value->value.arr->n_dim, value->value.arr->dim, 1, &t);
      memcpy(d, value->value.arr->data, (size_t)value->value.arr->n_elts);
      conv = t;
      cg.c = t;
    }
    UCHAR *p = (conv->flags & VAR_ARRAY) ? conv->value.arr->data : &conv->value.c;
    KWO_MEMINT n = (conv->flags & VAR_ARRAY) ? conv->value.arr->n_elts : 1;
    if (conv == value) {
      KWO_VARIABLE *t = KWO_GettmpByte(p[0] ? 1 : 0);
      conv = t;
      cg.c = t;
    } else {
      for (KWO_MEMINT i = 0; i < n; i++) p[i] = p[i] ? 1 : 0;
    }
  }
  KWO_MEMINT vn = (conv->flags & VAR_ARRAY) ? conv->value.arr->n_elts : 1;
  UCHAR *vsrc = (conv->flags & VAR_ARRAY) ? conv->value.arr->data : reinterpret_cast<UCHAR *>(&conv->value);
  KWO_MEMINT sz = entry_elt_size(last);
  if (vn == 1) {
    if (UCHAR *d = single_leaf(c)) {
      KWO_DataCopyOwned(d, vsrc, &last.cell, 1);
      return;
    }
  }
  Leaves dst;
  leaves(c, dst);
  KWO_MEMINT L = (KWO_MEMINT)dst.size();
  KWO_MEMINT K = entry_count(last);
  KWO_MEMINT M = K ? L / K : 0;
  KWO_VARIABLE *tv = &last.cell;
  if (L == 0) return;
  if (vn == 1) {
    for (auto *d : dst) KWO_DataCopyOwned(d, vsrc, tv, 1);
  } else if (vn == L) {
    for (KWO_MEMINT k = 0; k < L; k++) KWO_DataCopyOwned(dst[(size_t)k], vsrc + k * sz, tv, 1);
  } else if (vn == K && M > 1) {
    for (KWO_MEMINT k = 0; k < L; k++) KWO_DataCopyOwned(dst[(size_t)k], vsrc + (k % K) * sz, tv, 1);
  } else if (!last.sel && (last.cell.flags & VAR_ARRAY) && M == 1 && vn < K) {
    for (KWO_MEMINT k = 0; k < vn; k++) KWO_DataCopyOwned(dst[(size_t)k], vsrc + k * sz, tv, 1);
  } else if (!last.sel && !(last.cell.flags & VAR_ARRAY) && M == 1) {
    KWO_MessageVE_NOTSCALAR(value, MSG_LONGJMP);
  } else {
    KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, "structure tag", KWO_VarName(value));
  }
}

}  // namespace

extern "C" {

void KWO_StructRefIncDec(int pop, int op) {
  revalidate(top());
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
  if (c->obj && (c->prop || c->psub_k)) {
    // Read, changed and stored back through the object's methods.
    int inc = op > 0 ? 1 : 0;
    if (c->prop) {
      KWO_VARIABLE *v = property_get(c->obj, c->prop);
      struct Free {
        KWO_VARIABLE *v;
        ~Free() { free_if_temp(v); }
      } release{v};
      KWO_VarIncDec(v, nullptr, inc);
      property_set(c->obj, c->prop, v);
    } else {
      KWO_VARIABLE *v = bracket(c, nullptr);
      KWO_VarIncDec(v, nullptr, inc);
      bracket(c, v);
    }
    return;
  }
  if (c->obj) KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_LONGJMP, "Structure reference");
  if (c->attr) KWO_Message(KWO_M_VAR_ATTRNOMODIFY, MSG_LONGJMP);
  if (c->write_error) KWO_Message(c->write_error, MSG_LONGJMP, "Structure reference");
  if (c->base && (c->base->flags & VAR_TEMPORARY)) KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_LONGJMP, "Structure reference");
  Entry &last = c->e[c->last];
  int type = last.cell.type;
  int inc = op > 0 ? 1 : 0;
  // An empty run first: the kernels refuse a type they cannot change by its
  // name (a tag names no variable), before anything is selected.
  KWO_VarIncrementData(type, nullptr, 0, inc);
  Leaves dst;
  leaves(c, dst);
  for (UCHAR *p : dst) KWO_VarIncrementData(type, p, 1, inc);
}

KWO_VARIABLE *KWO_StructGetTagValue(KWO_VARIABLE *var, KWO_IDENT *tag) {
  if (var->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(var, MSG_LONGJMP);
  KWO_StructRefBegin(var, 0, 0, nullptr, nullptr, nullptr, KWO_M_SYSV_NOWRT);
  KWO_StructRefTag(tag, 0, 0, nullptr, nullptr);
  return KWO_StructRefFetch(0, 1);
}

}  // extern "C"
