// FOR and FOREACH loops, CASE tests, reference chains and static value
// attributes. Loop instructions keep their state inside themselves: the
// variable's location, the converted limit and increment, the key.
#include "compiler/for_step.h"
#include "compiler/interp_int.h"
#include "compiler/tag_fetch.h"
#include "objects/collection_direct.h"
#include "values/structref_quick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>
#include <type_traits>

int32_t kwo_tag_guess[256];

namespace kwo_op {
namespace {

KWO_VARIABLE *loop_var(UCHAR *init) {
  if (init[1] == 1) {
    int64_t off;
    std::memcpy(&off, init + kForVar, 8);
    return kwo_frame_local(KWO_FrameCurrent, off, true);
  }
  return static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, kForVar));
}

void cache_var(UCHAR *ins, KWO_VARIABLE *v) {
  KWO_FRAME *f = KWO_FrameCurrent;
  char *lo = reinterpret_cast<char *>(f->locals);
  char *p = reinterpret_cast<char *>(v);
  if (p >= lo && p < lo + (int64_t)f->n_locals * (int64_t)sizeof(KWO_VARIABLE)) {
    ins[1] = 1;
    int64_t off = p - lo;
    std::memcpy(ins + kForVar, &off, 8);
  } else {
    ins[1] = 0;
    kwo_code_set_ptr(ins, kForVar, v);
  }
}

void convert_in_place(KWO_VARIABLE *v, int type) {
  KWO_ALLTYPES t{};
  KWO_ConvertRun(&v->value, &t, 1, v->type, type, KWO_CONVERT_NORMAL);
  v->value = t;
  v->type = (UCHAR)type;
}

bool string_negative(KWO_VARIABLE *s) {
  const char *p = s->value.str.slen ? s->value.str.s : "";
  while (*p == ' ' || *p == '\t') p++;
  return *p == '-';
}

template <class T>
bool skip_test(T v, T lim, const T *inc, bool up) {
  if constexpr (std::is_floating_point_v<T>) {
    // Quiet comparisons: a NaN raises no floating-point exception.
    if (!inc) return std::isgreater(v, lim);
    return std::isless(*inc, (T)0) ? std::isless(v, lim) : std::isgreater(v, lim);
  } else if constexpr (std::is_unsigned_v<T>) {
    if (!inc) return v > lim;
    return up ? v > lim : v < lim;
  } else {
    if (!inc) return v > lim;
    return *inc < 0 ? v < lim : v > lim;
  }
}

template <class T>
bool dispatch_skip(UCHAR *init, KWO_VARIABLE *var, bool has_inc) {
  T v, lim, inc;
  std::memcpy(&v, &var->value, sizeof(T));
  std::memcpy(&lim, init + kForLimit, sizeof(T));
  if (has_inc) std::memcpy(&inc, init + kForInc, sizeof(T));
  return skip_test<T>(v, lim, has_inc ? &inc : nullptr, init[2] == 1);
}

template <class T>
bool dispatch_step(UCHAR *init, KWO_VARIABLE *var, bool has_inc) {
  T v, lim, inc;
  std::memcpy(&v, &var->value, sizeof(T));
  std::memcpy(&lim, init + kForLimit, sizeof(T));
  if (has_inc) std::memcpy(&inc, init + kForInc, sizeof(T));
  bool go = for_advance<T>(v, lim, has_inc ? &inc : nullptr, init[2] == 1);
  std::memcpy(&var->value, &v, sizeof(T));
  return go;
}

template <template <class> class F>
bool by_type(int type, UCHAR *init, KWO_VARIABLE *var, bool has_inc) {
  switch (type) {
    case TYP_BYTE: return F<uint8_t>::run(init, var, has_inc);
    case TYP_INT: return F<int16_t>::run(init, var, has_inc);
    case TYP_UINT: return F<uint16_t>::run(init, var, has_inc);
    case TYP_LONG: return F<int32_t>::run(init, var, has_inc);
    case TYP_ULONG: return F<uint32_t>::run(init, var, has_inc);
    case TYP_LONG64: return F<int64_t>::run(init, var, has_inc);
    case TYP_ULONG64: return F<uint64_t>::run(init, var, has_inc);
    case TYP_FLOAT: return F<float>::run(init, var, has_inc);
    case TYP_DOUBLE: return F<double>::run(init, var, has_inc);
    default: KWO_VarTypeError(var, 1 << type, 0, 0, 0); return false;
  }
}
template <class T>
struct SkipF {
  static bool run(UCHAR *i, KWO_VARIABLE *v, bool h) { return dispatch_skip<T>(i, v, h); }
};
template <class T>
struct StepF {
  static bool run(UCHAR *i, KWO_VARIABLE *v, bool h) { return dispatch_step<T>(i, v, h); }
};

double limit_magnitude(KWO_VARIABLE *lim) { return std::fabs(KWO_DoubleScalar(lim)); }

// Promotes an INT or LONG loop variable so that the limit fits.
void promote(KWO_VARIABLE *var, KWO_VARIABLE *lim) {
  int lt = lim->type;
  if (var->type == TYP_INT) {
    if (lt == TYP_LONG) {
      int32_t l = lim->value.l;
      if (l < -32768 || l > 32767) convert_in_place(var, TYP_LONG);
    } else if (lt == TYP_FLOAT || lt == TYP_DOUBLE) {
      if (limit_magnitude(lim) > 32767) convert_in_place(var, lt);
    } else if (lt == TYP_LONG64 || lt == TYP_STRING) {
      int64_t l = KWO_Long64Scalar(lim);
      if (l < -32768 || l > 32767) convert_in_place(var, TYP_LONG64);
    }
  }
  if (var->type == TYP_LONG) {
    if (lt == TYP_FLOAT) {
      if (limit_magnitude(lim) > 2147483648.0) convert_in_place(var, TYP_FLOAT);
    } else if (lt == TYP_DOUBLE) {
      if (limit_magnitude(lim) > 2147483647.0) convert_in_place(var, TYP_DOUBLE);
    } else if (lt == TYP_LONG64 || lt == TYP_STRING) {
      int64_t l = KWO_Long64Scalar(lim);
      if (l < INT32_MIN || l > INT32_MAX) convert_in_place(var, TYP_LONG64);
    }
  }
}

bool is_loop_type(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_UINT: case TYP_LONG: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
    case TYP_FLOAT: case TYP_DOUBLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

UCHAR *for_init(UCHAR *pc, KWO_VARIABLE **&sp) {
  bool has_inc = pc[0] == OP_FOR_INIT_STEP;
  int len = has_inc ? KWO_LEN_FOR_INIT_STEP : KWO_LEN_FOR_INIT;
  KWO_VARIABLE *inc = has_inc ? sp[0] : nullptr;
  KWO_VARIABLE *lim = has_inc ? sp[-1] : sp[0];
  KWO_VARIABLE *var = has_inc ? sp[-2] : sp[-1];
  KWO_VARIABLE *start = has_inc ? sp[-3] : sp[-2];
  sp -= has_inc ? 4 : 3;
  if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(var, MSG_LONGJMP);
  KWO_VarCopy(start, var);
  if (var->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(var, MSG_LONGJMP);
  if (lim->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(lim, MSG_LONGJMP);
  if (inc && (inc->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTSCALAR(inc, MSG_LONGJMP);
  if (lim->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(lim, MSG_LONGJMP);
  if (inc && inc->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(inc, MSG_LONGJMP);
  promote(var, lim);
  int t = var->type;
  if (!is_loop_type(t)) KWO_VarTypeError(var, 1 << t, 0, 0, 0);
  cache_var(pc, var);
  pc[3] = (UCHAR)t;
  pc[2] = 1;
  std::memset(pc + kForLimit, 0, 16);
  KWO_ConvertRun(&lim->value, pc + kForLimit, 1, lim->type, t, KWO_CONVERT_NORMAL);
  if (inc) {
    std::memset(pc + kForInc, 0, 16);
    bool uns = KWO_TYPE_IS_UNSIGNED(t) || t == TYP_BYTE;
    if (uns && inc->type != t) {
      bool neg = inc->type == TYP_STRING ? string_negative(inc) : KWO_DoubleScalar(inc) < 0;
      if (neg) {
        pc[2] = 0;
        // Store the magnitude.
        KWO_VARIABLE mag{};
        mag.type = TYP_DOUBLE;
        mag.value.d = std::fabs(KWO_DoubleScalar(inc));
        if (inc->type == TYP_LONG64 || inc->type == TYP_ULONG64 || inc->type == TYP_LONG || inc->type == TYP_INT) {
          mag.type = TYP_LONG64;
          int64_t x = KWO_Long64Scalar(inc);
          mag.value.l64 = x == INT64_MIN ? INT64_MAX : (x < 0 ? -x : x);
        }
        KWO_ConvertRun(&mag.value, pc + kForInc, 1, mag.type, t, KWO_CONVERT_NORMAL);
      } else {
        KWO_ConvertRun(&inc->value, pc + kForInc, 1, inc->type, t, KWO_CONVERT_NORMAL);
      }
    } else {
      KWO_ConvertRun(&inc->value, pc + kForInc, 1, inc->type, t, KWO_CONVERT_NORMAL);
    }
  }
  free_if_temp(lim);
  if (inc) free_if_temp(inc);
  bool skip = by_type<SkipF>(t, pc, var, has_inc);
  if (skip) return pc + kwo_code_i32(pc, 4) + 8;
  return pc + len;
}

UCHAR *for_next(UCHAR *pc) {
  UCHAR *init = pc + kwo_code_i32(pc, 4);
  bool has_inc = init[0] == OP_FOR_INIT_STEP;
  KWO_VARIABLE *var = loop_var(init);
  if (!var) KWO_Message(KWO_M_BAD_FOR, MSG_LONGJMP);
  if (var->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(var, MSG_LONGJMP);
  if (var->type == TYP_UNDEFINED) KWO_Message(KWO_M_BAD_FOR, MSG_LONGJMP);
  int t = init[3];
  if (var->type != t) {
    if (!is_loop_type(var->type)) KWO_VarTypeError(var, 1 << var->type, 0, 0, 0);
    convert_in_place(var, t);
  }
  bool go = by_type<StepF>(t, init, var, has_inc);
  if (go) return init + (has_inc ? KWO_LEN_FOR_INIT_STEP : KWO_LEN_FOR_INIT);
  return pc + 8;
}

bool for_step_typed(UCHAR *init, KWO_VARIABLE *var) {
  return by_type<StepF>(init[3], init, var, init[0] == OP_FOR_INIT_STEP);
}

UCHAR *case_test(UCHAR *pc, KWO_VARIABLE **&sp) {
  KWO_VARIABLE *label = sp[0];
  KWO_VARIABLE *sel = sp[-1];
  for (KWO_VARIABLE *v : {label, sel}) {
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    if (v->flags & VAR_STRUCT) KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
    if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  }
  auto data = [](KWO_VARIABLE *v) -> UCHAR * {
    return (v->flags & VAR_ARRAY) ? v->value.arr->data : reinterpret_cast<UCHAR *>(&v->value);
  };
  int t = sel->type;
  KWO_ALLTYPES a{}, b{};
  std::memcpy(&a, data(sel), (size_t)KWO_TypeSizeFunc(t));
  if (label->type == t) {
    std::memcpy(&b, data(label), (size_t)KWO_TypeSizeFunc(t));
    if (t == TYP_STRING) KWO_StrDup(&b.str, 1);
  } else {
    KWO_ConvertRun(data(label), &b, 1, label->type, t, KWO_CONVERT_NORMAL);
  }
  bool eq = false;
  switch (t) {
    case TYP_BYTE: eq = a.c == b.c; break;
    case TYP_INT: eq = a.i == b.i; break;
    case TYP_UINT: eq = a.ui == b.ui; break;
    case TYP_LONG: eq = a.l == b.l; break;
    case TYP_ULONG: eq = a.ul == b.ul; break;
    case TYP_LONG64: eq = a.l64 == b.l64; break;
    case TYP_ULONG64: eq = a.ul64 == b.ul64; break;
    case TYP_FLOAT: eq = a.f == b.f; break;
    case TYP_DOUBLE: eq = a.d == b.d; break;
    case TYP_COMPLEX: eq = a.cmp.r == b.cmp.r && a.cmp.i == b.cmp.i; break;
    case TYP_DCOMPLEX: eq = a.dcmp.r == b.dcmp.r && a.dcmp.i == b.dcmp.i; break;
    case TYP_STRING: eq = KWO_StrCmp(&a.str, &b.str) == 0; break;
    case TYP_POINTER: case TYP_OBJREF: eq = a.hvid == b.hvid; break;
    default: KWO_VarTypeError(sel, 1 << t, 0, 0, 0);
  }
  if (t == TYP_STRING) KWO_StrDelete(&b.str, 1);
  sp--;
  free_if_temp(label);
  if (eq) {
    sp--;
    free_if_temp(sel);
    return pc + 8;
  }
  return pc + kwo_code_i32(pc, 4);
}

// ---- FOREACH ----
namespace {
enum { FE_COLL = 24, FE_KEY = 32, FE_IKEY_TYPE = 40, FE_IKEY = 48 };

KWO_MEMINT coll_count(KWO_VARIABLE *c) {
  return (c->flags & VAR_NOT_SCALAR) ? c->value.arr->n_elts : 1;
}

// Bytes of one element of the numeric types whose scalar value lives in the
// cell alone, by type code; 0 for the others.
constexpr uint8_t kPlainEltSize[256] = {0, 1, 2, 4, 4, 8, 8, 0, 0, 16, 0, 0, 2, 4, 8, 8};
inline int plain_elt_size(int t) { return kPlainEltSize[(UCHAR)t]; }

// Element i of a plain numeric array (coll's flags tested by the caller)
// of element size size goes straight into an element variable whose value
// owns nothing: the same scalar the subscript and the copy of store_element
// would make. False (nothing done) for other element variables.
inline bool store_plain_element(KWO_VARIABLE *coll, int size, KWO_MEMINT i, KWO_VARIABLE *elem) {
  if ((elem->flags & ~VAR_BOOLEAN) != 0 || (elem->type != TYP_UNDEFINED && !kPlainEltSize[elem->type])) return false;
  elem->type = coll->type;
  elem->flags = 0;
  elem->flags2 = 0;
  std::memset(&elem->value, 0, sizeof elem->value);
  const UCHAR *from = coll->value.arr->data + i * size;
  // (Each size its own fixed copy: no call for a few bytes.)
  switch (size) {
    case 1: std::memcpy(&elem->value, from, 1); break;
    case 2: std::memcpy(&elem->value, from, 2); break;
    case 4: std::memcpy(&elem->value, from, 4); break;
    case 8: std::memcpy(&elem->value, from, 8); break;
    default: std::memcpy(&elem->value, from, 16); break;
  }
  return true;
}

// The element size of a plain numeric array, 0 for other collections.
inline int plain_array_elt_size(const KWO_VARIABLE *coll) {
  return (coll->flags & (VAR_NOT_SCALAR | VAR_BOOLEAN)) == VAR_ARRAY ? kPlainEltSize[coll->type] : 0;
}

void store_element(KWO_VARIABLE *coll, KWO_MEMINT i, KWO_VARIABLE *elem) {
  int size = plain_array_elt_size(coll);
  if (size && store_plain_element(coll, size, i, elem)) return;
  if (coll->flags & VAR_NOT_SCALAR) {
    KWO_VARIABLE *t = KWO_SubscriptByIndexArray(coll, KWO_GettmpLong64(i), 0, 1);
    KWO_VarCopy(t, elem);
  } else {
    KWO_VarCopy(coll, elem);
  }
}

// The name of a FOREACH loop's hidden variable of that kind: by the slot the
// compiler gave the loop; code made without slots numbers by the frame's count.
std::string hidden_name(const UCHAR *init, const char *kind, int count) {
  uint32_t slot = kwo_code_u32(init, KWO_OFF_FOREACH_SLOT);
  char buf[64];
  if (slot) std::snprintf(buf, sizeof buf, "%s%s%u", "_KWO_HIDDEN_WBV_", kind, slot - 1);
  else std::snprintf(buf, sizeof buf, "%s%s%1.1d", "_KWO_HIDDEN_WBV_", kind, count % 10);
  return buf;
}

// Flags of byte 2 of the set-up instruction.
enum { FE_HIDDEN_COLL = 0x1, FE_SELF_ITER = 0x2, FE_HIDDEN_KEY = 0x4 };

void hidden_delete(UCHAR *init) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (init[2] & FE_HIDDEN_COLL) {
    KWO_VARIABLE *h = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_COLL));
    if (h) KWO_Delvar(h);
  }
  if (init[2] & FE_HIDDEN_KEY) {
    KWO_VARIABLE *h = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_KEY));
    if (h) KWO_Delvar(h);
  }
  if (f->foreach_count) f->foreach_count--;
}

// The key lives in a variable (the key form, or the hidden key of a
// self-iterating object) or in the instruction itself.
bool key_in_var(UCHAR *init, bool keyed) { return keyed || (init[2] & FE_HIDDEN_KEY); }

KWO_VARIABLE *key_cell(UCHAR *init, bool keyed, KWO_VARIABLE *internal) {
  if (key_in_var(init, keyed)) return static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_KEY));
  internal->type = init[FE_IKEY_TYPE];
  internal->flags = 0;
  std::memcpy(&internal->value, init + FE_IKEY, 16);
  return internal;
}

void key_save(UCHAR *init, bool keyed, KWO_VARIABLE *internal) {
  if (key_in_var(init, keyed)) return;
  init[FE_IKEY_TYPE] = internal->type;
  std::memcpy(init + FE_IKEY, &internal->value, 16);
}

// A scalar object whose class inherits the overloading base and has the
// function method _OVERLOADFOREACH iterates itself.
bool self_iterating(KWO_VARIABLE *coll) {
  if ((coll->flags & VAR_NOT_SCALAR) || !KWO_ObjHasOverloads(coll)) return false;
  KWO_OBJDEF *cls = KWO_ObjClassOf(KWO_HeapVarHashFind(coll->value.hvid));
  if (!cls) return false;
  KWO_IDENT *m = KWO_IdentHash("_OVERLOADFOREACH", 0, 0, MSG_LONGJMP, nullptr);
  int flags = 0;
  return KWO_ObjMethodFind(nullptr, cls, m, 1, &flags) != nullptr;
}

// True when the result of _OVERLOADFOREACH asks for another pass: any
// non-zero integer or real; a zero ends the loop; other types are refused.
bool foreach_result_goes_on(KWO_VARIABLE *r) {
  const void *p = &r->value;
  if (r->flags & VAR_FILE) KWO_MessageVE_NOFILE(r, MSG_LONGJMP);
  if (r->flags & VAR_NOT_SCALAR) {
    if (r->value.arr->n_elts != 1 || (r->flags & VAR_STRUCT)) {
      KWO_Message(KWO_M_NOT1ELT, MSG_LONGJMP, KWO_VarName(r));
    }
    p = r->value.arr->data;
  }
  KWO_ALLTYPES v{};
  std::memcpy(&v, p, std::min<size_t>(sizeof v, (size_t)KWO_TypeSizeFunc(r->type)));
  switch (r->type) {
    case TYP_BYTE: return v.c != 0;
    case TYP_INT: return v.i != 0;
    case TYP_UINT: return v.ui != 0;
    case TYP_LONG: return v.l != 0;
    case TYP_ULONG: return v.ul != 0;
    case TYP_LONG64: return v.l64 != 0;
    case TYP_ULONG64: return v.ul64 != 0;
    case TYP_FLOAT: return !(v.f == 0.0f);
    case TYP_DOUBLE: return !(v.d == 0.0);
    case TYP_UNDEFINED: KWO_MessageVE_UNDEFVAR(r, MSG_LONGJMP); break;
    default: KWO_VarTypeError(r, 1 << r->type, 0, 0, 0); break;
  }
  // A type without a message of its own.
  KWO_Message(KWO_M_OBJ_OVLILLEGALVALUE, MSG_LONGJMP, "_overloadForeach", KWO_VarName(r));
  return false;
}

// One step of a self-iterating object: _OVERLOADFOREACH(object, element, key).
bool foreach_call(KWO_VARIABLE *coll, KWO_VARIABLE *elem, KWO_VARIABLE *key) {
  KWO_VARIABLE *res = KWO_Gettmp();
  struct ResGuard {
    KWO_VARIABLE *r;
    ~ResGuard() { KWO_Deltmp(r); }
  } guard{res};
  KWO_VARIABLE *args[2] = {elem, key};
  KWO_OverloadCallMethod("_OVERLOADFOREACH", coll, res, 2, args);
  return foreach_result_goes_on(res);
}

// One step of a self-iterating object: a collection on its native store,
// any other through the method.
bool foreach_step(KWO_VARIABLE *coll, KWO_VARIABLE *elem, KWO_VARIABLE *key) {
  int step = kwo_coll::direct_step(coll, elem, key);
  return step >= 0 ? step != 0 : foreach_call(coll, elem, key);
}
}  // namespace

UCHAR *foreach_init(UCHAR *pc, KWO_VARIABLE **&sp) {
  bool keyed = pc[0] == OP_FOREACH_INIT_KEY;
  KWO_VARIABLE *key = keyed ? sp[0] : nullptr;
  KWO_VARIABLE *coll = keyed ? sp[-1] : sp[0];
  KWO_VARIABLE *elem = keyed ? sp[-2] : sp[-1];
  sp -= keyed ? 3 : 2;
  UCHAR *skip = pc + 8 + kwo_code_u32(pc, 4);
  if ((coll->flags & VAR_NULL) ||
      ((coll->type == TYP_POINTER || coll->type == TYP_OBJREF) && !(coll->flags & VAR_NOT_SCALAR) &&
       coll->value.hvid == 0)) {
    free_if_temp(coll);
    return skip;
  }
  if (coll->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(coll, MSG_LONGJMP);
  if (elem->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(elem, MSG_LONGJMP);
  pc[2] = 0;
  cache_var(pc, elem);
  KWO_FRAME *f = KWO_FrameCurrent;
  KWO_FrameCold(f)->foreach_count++;
  if (coll->flags & VAR_TEMPORARY) {
    std::string name = hidden_name(pc, "foreach_", f->foreach_count);
    KWO_VARIABLE *h = KWO_FindNamedVariable(name.c_str(), 1);
    KWO_VarCopy(coll, h);
    coll = h;
    pc[2] |= 0x1;
  }
  kwo_code_set_ptr(pc, FE_COLL, coll);
  if (keyed) kwo_code_set_ptr(pc, FE_KEY, key);
  if (self_iterating(coll)) {
    pc[2] |= FE_SELF_ITER;
    KWO_VARIABLE *k = key;
    if (!keyed) {
      // The keyless form keeps the key the method hands back in a hidden
      // variable of the frame, so that keys of any type (strings, heap
      // references, arrays) survive between steps and are released with it.
      k = KWO_FindNamedVariable(hidden_name(pc, "foreachkey_", f->foreach_count).c_str(), 1);
      kwo_code_set_ptr(pc, FE_KEY, k);
      pc[2] |= FE_HIDDEN_KEY;
    }
    KWO_Delvar(k);
    if (!foreach_step(coll, elem, k)) {
      hidden_delete(pc);
      return skip;
    }
    return pc + KWO_LEN_FOREACH_INIT;
  }
  if (coll_count(coll) == 0) {
    hidden_delete(pc);
    return skip;
  }
  KWO_VARIABLE internal{};
  KWO_VARIABLE *k = key_cell(pc, keyed, &internal);
  KWO_StoreScalarZero(k, TYP_LONG64);
  key_save(pc, keyed, &internal);
  store_element(coll, 0, elem);
  return pc + KWO_LEN_FOREACH_INIT;
}

UCHAR *foreach_next(UCHAR *pc) {
  UCHAR *init = pc + kwo_code_i32(pc, 4);
  bool keyed = init[0] == OP_FOREACH_INIT_KEY;
  KWO_VARIABLE *elem = loop_var(init);
  if (!elem) KWO_Message(KWO_M_BAD_FOR, MSG_LONGJMP);
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_COLL));
  KWO_VARIABLE internal{};
  KWO_VARIABLE *k = key_cell(init, keyed, &internal);
  // The collection variable may have changed in the body: only a live
  // overloading object goes on iterating itself.
  if ((init[2] & FE_SELF_ITER) && !(coll->flags & VAR_NOT_SCALAR)) {
    // A collection steps on its native store; any other overloading object
    // through its _OVERLOADFOREACH.
    int step = kwo_coll::direct_step(coll, elem, k);
    if (step < 0 && KWO_ObjHasOverloads(coll)) step = foreach_call(coll, elem, k) ? 1 : 0;
    if (step > 0) return init + KWO_LEN_FOREACH_INIT;
    if (step == 0) {
      hidden_delete(init);
      return pc + 8;
    }
  }
  if (k->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(k, MSG_LONGJMP);
  KWO_MEMINT n = coll_count(coll);
  bool end = false;
  KWO_MEMINT next = 0;
  switch (k->type) {
    case TYP_BYTE: k->value.c++; end = k->value.c == 0; next = k->value.c; break;
    case TYP_INT: k->value.i = (KWO_INT)(KWO_UINT)(k->value.i + 1); end = k->value.i < 0; next = k->value.i; break;
    case TYP_UINT: k->value.ui++; end = k->value.ui == 0; next = k->value.ui; break;
    case TYP_LONG: end = k->value.l == INT32_MAX; k->value.l = (KWO_LONG)((KWO_ULONG)k->value.l + 1); next = k->value.l; break;
    case TYP_ULONG: k->value.ul++; end = k->value.ul == 0; next = k->value.ul; break;
    case TYP_LONG64: end = k->value.l64 == INT64_MAX; k->value.l64 = (KWO_LONG64)((KWO_ULONG64)k->value.l64 + 1); next = k->value.l64; break;
    case TYP_ULONG64: k->value.ul64++; end = k->value.ul64 == 0 || k->value.ul64 > (uint64_t)INT64_MAX; next = (KWO_MEMINT)k->value.ul64; break;
    case TYP_FLOAT: k->value.f += 1; next = (KWO_MEMINT)k->value.f; break;
    case TYP_DOUBLE: k->value.d += 1; next = (KWO_MEMINT)k->value.d; break;
    default: KWO_VarTypeError(k, 1 << k->type, 0, 0, 0);
  }
  key_save(init, keyed, &internal);
  if (end || next >= n || next < 0) {
    hidden_delete(init);
    return pc + 8;
  }
  store_element(coll, next, elem);
  return init + KWO_LEN_FOREACH_INIT;
}

namespace {

// The element variable of a FOREACH loop for the quick steps: a local
// within locals_size bytes or a cell of its own; null for a local beyond.
KWO_VARIABLE *foreach_elem(UCHAR *init, char *locals, uint64_t locals_size) {
  if (init[1] != 1) return static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, kForVar));
  int64_t off;
  std::memcpy(&off, init + kForVar, 8);
  return (uint64_t)off < locals_size ? reinterpret_cast<KWO_VARIABLE *>(locals + off) : nullptr;
}

}  // namespace

int foreach_next_direct(UCHAR *init, char *locals, uint64_t locals_size) {
  // foreach_next's first case alone: a collection iterating itself on its
  // native store (its key always in a variable).
  if ((init[0] != OP_FOREACH_INIT && init[0] != OP_FOREACH_INIT_KEY) || !(init[2] & FE_SELF_ITER)) return -1;
  KWO_VARIABLE *elem = foreach_elem(init, locals, locals_size);
  if (!elem) return -1;
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_COLL));
  if (coll->flags & VAR_NOT_SCALAR) return -1;
  int step = kwo_coll::direct_step(coll, elem, static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_KEY)));
  if (step == 0) hidden_delete(init);
  return step;
}

bool foreach_next_quick(UCHAR *init, char *locals, uint64_t locals_size) {
  // Self-iterating objects and their hidden keys take the general step.
  if ((init[0] != OP_FOREACH_INIT && init[0] != OP_FOREACH_INIT_KEY) || (init[2] & (FE_SELF_ITER | FE_HIDDEN_KEY)))
    return false;
  KWO_VARIABLE *elem = foreach_elem(init, locals, locals_size);
  if (!elem) return false;
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_COLL));
  int size = plain_array_elt_size(coll);
  if (!size) return false;
  KWO_VARIABLE *kv = nullptr;
  KWO_LONG64 k;
  if (init[0] == OP_FOREACH_INIT_KEY) {
    kv = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, FE_KEY));
    // (A key that is also the element variable: the general step's order.)
    if (kv == elem || kv->type != TYP_LONG64 || (kv->flags & VAR_NOT_SCALAR)) return false;
    k = kv->value.l64;
  } else {
    if (init[FE_IKEY_TYPE] != TYP_LONG64) return false;
    std::memcpy(&k, init + FE_IKEY, sizeof k);
  }
  // The last round's step (which also ends the loop's hidden state) is the
  // general one's.
  if (k < -1 || k >= coll->value.arr->n_elts - 1) return false;
  if (!store_plain_element(coll, size, k + 1, elem)) return false;
  k++;
  if (kv) kv->value.l64 = k;
  else std::memcpy(init + FE_IKEY, &k, sizeof k);
  return true;
}

}  // namespace kwo_op

// ---- static value attributes ----
namespace {
KWO_VARIABLE *attr_get(KWO_VARIABLE *v, KWO_IDENT *id) {
  KWO_VARIABLE *r = KWO_VarAttrGet(v, id);
  if (!r) KWO_Message(KWO_M_VAR_ILLATTRIBUTE, MSG_LONGJMP, id ? id->name : "");
  return r;
}

// obj.name of an object with operator overloading (outside its instance
// data): the property is read through GETPROPERTY with the keyword NAME.
// Answers the next instruction, or null when the chain is not such a read.
UCHAR *object_property(UCHAR *pc, KWO_VARIABLE **&sp) {
  UCHAR *tag = pc + 1, *fin = pc + 17;
  KWO_VARIABLE *base = sp[0];
  if (tag[0] != OP_TAG || fin[0] != OP_TAGREF_FETCH || fin[1] != 1) return nullptr;
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(tag, 8));
  if (!id || !kwo_struct::property_base(base)) return nullptr;
  KWO_VARIABLE *r = kwo_struct::property_get(base, id);
  kwo_op::free_if_temp(base);
  sp[0] = r;
  return fin + 2;
}

bool chain_base_is_struct(KWO_VARIABLE *v) {
  return (v->flags & VAR_STRUCT) || v->type == TYP_OBJREF || (v->flags & VAR_NULL);
}

// x = v.name of a plain scalar tag: BEGIN, TAG and FETCH at once. Answers
// the next instruction, or null to go the general way.
UCHAR *quick_fetch(UCHAR *pc, KWO_VARIABLE **&sp) { return kwo_tag_fetch_quick(pc, sp); }

}  // namespace

UCHAR *kwo_op_tag_fetch(UCHAR *pc, KWO_VARIABLE **sp) {
  // v.name of a structure, or self.name inside a method: no property routine
  // stands in, so the one-step fetch is tried at once.
  return quick_fetch(pc, sp);
}

UCHAR *kwo_op_tagref(UCHAR *pc, KWO_VARIABLE **&sp, bool &attr) {
  using kwo_op::free_if_temp;
  UCHAR op = pc[0];
  switch (op) {
    case OP_TAGREF_BEGIN: {
      if (attr) KWO_Message(KWO_M_STATIC_NOSUBSCRIPT, MSG_LONGJMP);
      if (UCHAR *next = kwo_op_tag_fetch(pc, sp)) return next;
      KWO_VARIABLE *base = sp[0];
      if (!chain_base_is_struct(base)) {
        attr = true;  // the value stays on the stack
        return pc + 1;
      }
      if (UCHAR *next = object_property(pc, sp)) return next;
      if (UCHAR *next = quick_fetch(pc, sp)) return next;
      sp--;
      int werr = (base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) ? KWO_M_WRITE_TO_TEMP : 0;
      if (pc[1] == OP_TAG) {
        // One plain tag follows: the chain is set up past it.
        auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(pc + 1, 8));
        if (id && kwo_struct::quick_begin_tag(base, id, werr)) return pc + 17;
      }
      KWO_StructRefBegin(base, 0, 0, nullptr, nullptr, nullptr, werr);
      return pc + 1;
    }
    case OP_TAGREF_BEGIN_SUBSCRIPT:
    case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR:
    case OP_TAGREF_BEGIN_SYSVAR: {
      if (op == OP_TAGREF_BEGIN_SUBSCRIPT && !attr && !chain_base_is_struct(sp[0])) {
        // (v[...]).name of a plain value: the selection answers the attribute
        // (the instruction has the layout of a subscripted fetch).
        attr = true;
        return kwo_op::subscript_fetch(pc, sp, nullptr, false);
      }
      if (op == OP_TAGREF_BEGIN_SUBSCRIPT && !attr && sp[0]->type == TYP_OBJREF &&
          !(sp[0]->flags & VAR_NOT_SCALAR)) {
        // o[...].name of one object (a LIST, a HASH, a class with overloaded
        // brackets): the brackets answer a value whose tag is then taken.
        UCHAR *next = kwo_op::subscript_fetch(pc, sp, nullptr, false);
        KWO_VARIABLE *value = sp[0];
        if (!chain_base_is_struct(value)) {
          attr = true;
          return next;
        }
        sp--;
        const int werr = (value->flags & (VAR_CONSTANT | VAR_TEMPORARY)) ? KWO_M_WRITE_TO_TEMP : 0;
        KWO_StructRefBegin(value, 0, 0, nullptr, nullptr, nullptr, werr);
        return next;
      }
      bool sys = op != OP_TAGREF_BEGIN_SUBSCRIPT;
      bool subs = op != OP_TAGREF_BEGIN_SYSVAR;
      int k = 0, n = 0;
      int32_t mask = 0;
      KWO_VARIABLE *base;
      int werr = 0;
      if (sys) {
        base = kwo_op::sysvar_cell(pc, subs ? 2 : 1, 8);
        auto *rec = static_cast<KWO_SYSVAR *>(kwo_code_ptr(pc, 8));
        if (subs && !(base->flags & VAR_NOT_SCALAR)) KWO_MessageVarError(KWO_M_NOTARRAY, base, MSG_LONGJMP);
        if (rec->variable.flags & VAR_CONSTANT) werr = KWO_M_SYSV_NOWRT;
        if (base->type == TYP_OBJREF && base->value.hvid == 0) base = KWO_SysvarGet(rec);
      } else {
        base = sp[0];
        sp--;
        if (base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) werr = KWO_M_WRITE_TO_TEMP;
      }
      KWO_VARIABLE **first = nullptr;
      if (subs) {
        k = sys ? pc[3] : pc[2];
        mask = kwo_code_i32(pc, 4);
        n = KWO_SubscriptOperandCount(k, mask);
        first = sp - n + 1;
      }
      KWO_StructRefBegin(base, k, (uint32_t)mask, nullptr, first, nullptr, werr);
      if (subs && pc[1]) {
        for (int i = 0; i < n; i++) free_if_temp(first[i]);
        sp -= n;
      }
      return pc + (sys ? 16 : 8);
    }
    case OP_TAG:
    case OP_TAG_SUBSCRIPT: {
      bool s = op == OP_TAG_SUBSCRIPT;
      auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(pc, s ? KWO_OFF_TAGSUB_PTR : 8));
      int k = s ? pc[1] : 0;
      int32_t mask = s ? kwo_code_i32(pc, 4) : 0;
      int n = s ? KWO_SubscriptOperandCount(k, mask) : 0;
      if (attr) {
        for (int i = 0; i < n; i++) free_if_temp(sp[-i]);
        sp -= n;
        KWO_VARIABLE *v = sp[0];
        if (!id) KWO_MessageVE_STRUC_REQ(v, MSG_LONGJMP);
        KWO_VARIABLE *r = attr_get(v, id);
        free_if_temp(v);
        sp[0] = r;
        return pc + (s ? 24 : 16);
      }
      // A tag given as an expression has no name: its index lies below the subscripts.
      int extra = id ? 0 : 1;
      KWO_VARIABLE **first = sp - n - extra + 1;
      KWO_StructRefTag(id, k, (uint32_t)mask, (n + extra) ? first : nullptr, nullptr);
      for (int i = 0; i < n + extra; i++) free_if_temp(first[i]);
      sp -= n + extra;
      return pc + (s ? 24 : 16);
    }
    case OP_TAGREF_FETCH:
      if (attr) {
        // A fetch that keeps the chain (v.length++, v.length += 1) leaves
        // the attribute in force for the store that follows, which refuses it.
        if (pc[1]) attr = false;
        return pc + 2;
      }
      *++sp = KWO_StructRefFetch(1, pc[1]);
      return pc + 2;
    case OP_TAGREF_STORE: {
      if (attr) {
        attr = false;
        KWO_Message(KWO_M_VAR_ATTRNOMODIFY, MSG_LONGJMP);
      }
      KWO_VARIABLE *v = *sp--;
      KWO_StructRefStore(v, pc[1]);
      free_if_temp(v);
      return pc + 2;
    }
    case OP_TAGREF_INC:
    case OP_TAGREF_DEC:
      if (attr) {
        attr = false;
        KWO_Message(KWO_M_VAR_ATTRNOMODIFY, MSG_LONGJMP);
      }
      KWO_StructRefIncDec(pc[1], op == OP_TAGREF_INC ? 1 : -1);
      return pc + 2;
    default:
      return pc + 1;
  }
}
