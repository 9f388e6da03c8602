// Structure reference chains: the interpreter evaluates a.b[i].c by beginning
// a chain at a base value, taking one step per tag (each with an optional
// selection by subscripts), then fetching, storing or incrementing.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/heap.h"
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

using namespace kwo_struct;

namespace {

const int kMaxChains = 49;
const int kMaxEntries = 100;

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
};

// The chain depth is the interpreter's structure-reference depth, which each
// recovery point restores for the frame it resumes.
Chain *g_chains[kMaxChains];

Chain *cur() { return g_chains[KWO_InterpRefDepth - 1]; }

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
  KWO_VARIABLE **top = subs + nops - 1;
  en.keep_dim = mask != 0 || KWO_SubscriptHasArray(n_subs, (KWO_SUBSCRIPT_MASK)mask, top);
  KWO_VARIABLE *r = KWO_SubscriptGeneral(holder, top, n_subs, (KWO_SUBSCRIPT_MASK)mask, nullptr, 0);
  if (!r)
    en.sel_null = true;
  else
    en.sel = r;
}

void pop_chain() {
  Chain *c = cur();
  for (int i = 0; i <= c->last; i++)
    if (c->e[i].sel && (c->e[i].sel->flags & VAR_TEMPORARY)) KWO_Deltmp(c->e[i].sel);
  if (c->attr && (c->attr->flags & VAR_TEMPORARY)) KWO_Deltmp(c->attr);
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

// Addresses of the selected elements of the last entry, in result order.
void collect(Chain *c, int i, UCHAR *addr, std::vector<UCHAR *> &out) {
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

std::vector<UCHAR *> leaves(Chain *c) {
  std::vector<UCHAR *> out;
  UCHAR *base = c->data;
  if (c->last == 0)
    collect(c, 0, base, out);
  else
    collect(c, 0, base, out);
  return out;
}

KWO_STRUCTDEF *entry_def(const Entry &en) { return en.cell.type == TYP_STRUCT ? en.cell.value.s.sdef : nullptr; }

}  // namespace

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
  KWO_HVID heap_id = 0;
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
  Entry &en = c->e[0];
  en = Entry{};
  en.cell = *base;
  if (base->type == TYP_STRUCT)
    c->data = data_address ? data_address : base->value.s.arr->data;
  else
    c->data = (base->flags & VAR_ARRAY) ? base->value.arr->data : reinterpret_cast<UCHAR *>(&base->value);
  KWO_InterpRefDepth++;
  if (base->type != TYP_STRUCT && !(base->flags & VAR_NULL) && n_subs) KWO_MessageVE_STRUC_REQ(base, MSG_LONGJMP);
  select(en, base, n_subs, subs_mask, subs);
  if (out_consumed) *out_consumed = 0;
}

void KWO_StructRefTag(KWO_IDENT *tag, int n_subs, uint32_t subs_mask, KWO_VARIABLE *subs[], int *out_consumed) {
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
  Entry &prev = c->e[c->last];
  if (prev.cell.type == TYP_OBJREF && c->last == 1 && !prev.sel) {
    // s.obj.x: the chain restarts at the object's instance data.
    KWO_VARIABLE *ref = KWO_StructRefFetch(0, 0);
    KWO_VARIABLE *inst = object_instance(ref, nullptr);
    KWO_Deltmp(ref);
    if (!inst) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, prev.name->name);
    c->last = 0;
    c->e[0] = Entry{};
    c->e[0].cell = *inst;
    c->data = inst->value.s.arr->data;
    c->base = inst;
  } else if (prev.cell.type == TYP_OBJREF && c->last > 1) {
    KWO_Message(KWO_M_OBJ_OVL_NOSTRUCTNEST, MSG_LONGJMP);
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
  if (n_subs) {
    KWO_VARIABLE holder = t->var;
    if (!(holder.flags & VAR_ARRAY)) holder.flags = 0;
    select(en, &holder, n_subs, subs_mask, subs);
  }
}

KWO_VARIABLE *KWO_StructRefFetch(int free_base, int pop) {
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
  if (c->attr) {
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
    std::vector<UCHAR *> src = leaves(c);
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
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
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
  std::vector<UCHAR *> dst = leaves(c);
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

void KWO_StructRefIncDec(int pop, int op) {
  Chain *c = cur();
  struct PopGuard {
    int pop;
    ~PopGuard() {
      if (pop) pop_chain();
    }
  } guard{pop};
  if (c->attr) KWO_Message(KWO_M_VAR_ATTRNOMODIFY, MSG_LONGJMP);
  if (c->write_error) KWO_Message(c->write_error, MSG_LONGJMP, "Structure reference");
  if (c->base && (c->base->flags & VAR_TEMPORARY)) KWO_Message(KWO_M_WRITE_TO_TEMP, MSG_LONGJMP, "Structure reference");
  Entry &last = c->e[c->last];
  int type = last.cell.type;
  std::vector<UCHAR *> dst = leaves(c);
  if (!KWO_TYPE_IS_NUMERIC(type)) {
    KWO_VARIABLE tmp = last.cell;
    tmp.flags = 0;
    KWO_MessageVarError(type == TYP_STRING ? KWO_M_NOSTRING : type == TYP_STRUCT ? KWO_M_NOSTRUCT : KWO_M_NOPTR, &tmp,
                        MSG_LONGJMP);
  }
  for (UCHAR *p : dst) {
    switch (type) {
      case TYP_BYTE: *p = (UCHAR)(*p + op); break;
      case TYP_INT: { auto *q = reinterpret_cast<KWO_INT *>(p); *q = (KWO_INT)(uint16_t)((uint16_t)*q + (uint16_t)op); break; }
      case TYP_UINT: { auto *q = reinterpret_cast<KWO_UINT *>(p); *q = (KWO_UINT)(*q + op); break; }
      case TYP_LONG: { auto *q = reinterpret_cast<KWO_LONG *>(p); *q = (KWO_LONG)((uint32_t)*q + (uint32_t)op); break; }
      case TYP_ULONG: { auto *q = reinterpret_cast<KWO_ULONG *>(p); *q = *q + (KWO_ULONG)op; break; }
      case TYP_LONG64: { auto *q = reinterpret_cast<KWO_LONG64 *>(p); *q = (KWO_LONG64)((uint64_t)*q + (uint64_t)(int64_t)op); break; }
      case TYP_ULONG64: { auto *q = reinterpret_cast<KWO_ULONG64 *>(p); *q = *q + (KWO_ULONG64)(int64_t)op; break; }
      case TYP_FLOAT: *reinterpret_cast<float *>(p) += (float)op; break;
      case TYP_DOUBLE: *reinterpret_cast<double *>(p) += (double)op; break;
      case TYP_COMPLEX: reinterpret_cast<KWO_COMPLEX *>(p)->r += (float)op; break;
      case TYP_DCOMPLEX: reinterpret_cast<KWO_DCOMPLEX *>(p)->r += (double)op; break;
      default: break;
    }
  }
}

KWO_VARIABLE *KWO_StructGetTagValue(KWO_VARIABLE *var, KWO_IDENT *tag) {
  if (var->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(var, MSG_LONGJMP);
  KWO_StructRefBegin(var, 0, 0, nullptr, nullptr, nullptr, KWO_M_SYSV_NOWRT);
  KWO_StructRefTag(tag, 0, 0, nullptr, nullptr);
  return KWO_StructRefFetch(0, 1);
}

}  // extern "C"
