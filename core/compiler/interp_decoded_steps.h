// The steps the decoded form's loop (interp_decoded_loop.cpp) takes inline:
// the method and call sites' tests and frames, the typed FOR and arithmetic
// steps, subscripts, the FOREACH rounds and the returns into a waiting
// caller. Included by the loop's file alone.
#pragma once
#include "compiler/frame_fast.h"
#include "compiler/frame_planned.h"
#include "compiler/interp_act.h"
#include "compiler/interp_const.h"
#include "compiler/interp_decoded.h"
#include "compiler/interp_decoded_loop.h"
#include "compiler/interp_reg.h"
#include "compiler/interp_int.h"
#include "compiler/interp_method.h"
#include "compiler/interp_scalar.h"
#include "compiler/method_cache.h"
#include "compiler/tag_fetch.h"
#include "objects/collection_direct.h"
#include "objects/heap_fast.h"
#include "values/structref_quick.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kwo_interp {

using namespace kwo_decoded;

namespace {

// The method cached_method finds for recv at a decoded call site, made again
// into the site's guess.
__attribute__((noinline)) PROBLK *site_method_slow(MethodSite *site, KWO_VARIABLE *recv, KWO_IDENT *id, bool fn,
                                                   KWO_HEAPVAR **hv) {
  PROBLK *r = cached_method(recv, id, fn, hv);
  if (r) *site = {(*hv)->value.value.s.sdef, r, kwo_method_generation, getter_shape(r)};
  return r;
}

// SELF of the new frame f: the receiver's object in its own cell, counted
// once more (the cells are empty; nothing has run in it yet).
inline void self_bind(KWO_FRAME *f, const KWO_VARIABLE *recv, KWO_HEAPVAR *hv) {
  KWO_VARIABLE *cell = &f->locals[0];
  cell->type = TYP_OBJREF;
  cell->value.hvid = recv->value.hvid;
  f->params[0] = cell;
  kwo_heap::take_ref(hv);
}

// The frame of compiled method r for the argc arguments ending at sp (the
// receiver first, a variable holding the live object hv), made as a compiled
// routine's call makes it; null (nothing done) when the general way must.
// SELF becomes the new frame's own cell holding a reference of its own, as
// binding a constant copy makes it: the receiver's slot is bound by
// reference to a stand-in first (no count taken there), then the cell is
// filled and the reference taken on the record already found. Inline in the
// decoded loop's method entry (measured: fewer steps than out of it).
inline __attribute__((always_inline)) KWO_VARIABLE **method_frame(PROBLK *r, int argc, UCHAR **npc, KWO_VARIABLE **sp, bool fn,
                                                      KWO_HEAPVAR *hv) {
  KWO_VARIABLE **base = sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  KWO_VARIABLE stand{};
  base[0] = &stand;
  set_sysrtn(nullptr);
  KWO_VARIABLE **nsp = kwo_frame::call_plain(r, argc, npc, sp, fn, true);
  if (!nsp) {
    base[0] = recv;
    return nullptr;
  }
  self_bind(KWO_FrameCurrent, recv, hv);
  return nsp;
}

// method_frame for a site whose guess found r fit (kwo_frame::site_fit): the
// decoded call, SELF bound as method_frame binds it. Answers the new frame,
// or null (nothing done) when the common call must make it.
// (The receiver's slot is not bound: SELF's cell is filled after the
// other arguments are.)
template <class Failed>
inline __attribute__((always_inline)) KWO_FRAME *method_decoded(PROBLK *r, int argc, KWO_FRAME *caller,
                                                                 KWO_VARIABLE **&sp, KWO_HEAPVAR *hv,
                                                                 const Failed &failed) {
  KWO_VARIABLE *recv = sp[1 - argc];
  KWO_FRAME *f = kwo_frame::call_decoded(r, caller, argc, sp, failed, 1);
  if (__builtin_expect(!f, 0)) return nullptr;
  self_bind(f, recv, hv);
  return f;
}

// The site's guess for recv at a decoded call site while the object's
// instance definition (which fixes its class and tags) and the lookup
// generation are the guess's, so no lookup is made; null otherwise
// (site_method_slow then). Comparing the definition's address is sound: an
// object's instance definition is its class's named one, freed only by a
// session reset, which moves the generation.
inline __attribute__((always_inline)) PROBLK *site_method(MethodSite *site, KWO_VARIABLE *recv, KWO_HEAPVAR **hv) {
  if (site->generation == kwo_method_generation && recv->type == TYP_OBJREF &&
      !(recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY)) && recv->value.hvid) {
    KWO_HEAPVAR *h = kwo_heap::find_fast(recv->value.hvid);
    if (h && (h->flags & (KWO_HV_OBJECT | KWO_HV_RESTORED)) == KWO_HV_OBJECT && (h->value.flags & VAR_STRUCT) &&
        h->value.value.s.sdef == site->sdef) {
      *hv = h;
      return site->routine;
    }
  }
  return nullptr;
}

// The guess of method site dp for built-in method sys, found for recv (a
// variable holding a live object, cached_builtin): the method's direct
// form, when it has one for the call.
__attribute__((noinline)) void site_builtin(DIns *dp, KWO_VARIABLE *recv, KWO_SYSFUN_DEF2 *sys) {
  MethodSite &m = dp->msite;
  const KWO_STRUCTDEF *sdef = kwo_heap::find_fast(recv->value.hvid)->value.value.s.sdef;
  if (m.direct && m.sdef == sdef && m.generation == kwo_method_generation) return;
  int32_t handle = 0;
  if (int d = kwo_coll::direct_method(sys, const_cast<KWO_STRUCTDEF *>(sdef), dp->argc, dp->fn, &handle))
    m = {sdef, nullptr, kwo_method_generation, false, static_cast<uint8_t>(d), handle};
}

// The call at method site dp of the built-in its guess names, while the
// guess holds for the receiver (site_method found its record hv and no
// compiled method), done on the object's store as the built-in's
// positional form does it; the operand stack's new top, or null (nothing
// done) when the common call must make it (the stack's overflow guard
// written, the routine profiled, no store, a failure to report). Nothing
// runs: the receiver needs no hold.
__attribute__((noinline)) KWO_VARIABLE **direct_builtin(DIns *dp, KWO_VARIABLE **sp, KWO_HEAPVAR *hv) {
  MethodSite &m = dp->msite;
  if (!m.direct) return nullptr;
  const kwo_coll::DirectMethod &form = kwo_coll::g_direct_methods[m.direct - 1];
  KWO_SYSFUN_DEF2 *sys = form.routine;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if ((seg && *seg->end != nullptr) || (sys->flags & KWO_SYSFUN_DEF_F_PROFILED)) return nullptr;
  KWO_LONG64 store;
  std::memcpy(&store, hv->value.value.s.arr->data + m.handle, sizeof store);
  if (!store) return nullptr;
  const int argc = dp->argc;
  KWO_VARIABLE **base = sp - argc + 1;
  // (Named in a message as the common call names it.)
  KWO_InterpSP = sp;
  g_decoded_pos = {dp->at, sp};
  set_sysrtn(sys);
  KWO_VARIABLE *res = nullptr;
  if (!form.run(store, base, &res)) {
    set_sysrtn(nullptr);
    return nullptr;
  }
  // (One argument after the receiver at most, so no temporary twice.)
  if (argc == 2 && base[1] != res) kwo_op::free_temp_fast(base[1]);
  set_sysrtn(nullptr);
  if (!dp->fn) return base - 1;
  *base = res;
  return base;
}

// Before a method call the decoded call does not make (the getter's, the
// common call's): false when the stack's overflow guard is written, as the
// stored form's call tests it; else the position and the call's kind set.
inline bool method_common(const DIns *dp, KWO_VARIABLE **sp) {
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && *seg->end != nullptr) return false;
  KWO_InterpSP = sp;
  g_decoded_pos = {dp->at, sp};
  KWO_InterpFunctionCall = dp->fn;
  return true;
}

// The decoded FOR step without an increment on a local loop variable of
// type T (type code TC) kept in place, as the stored step takes it; *go
// tells whether another round runs. False (nothing done) when the set-up is
// not of that type or the variable is no longer a plain scalar of it.
template <class T, int TC>
inline __attribute__((always_inline)) bool for_step_typed(UCHAR *init, char *dloc, uint64_t dlim, bool *go) {
  uint32_t head;
  int64_t off;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + 16, 8);
  // Bytes 0 to 3: the set-up without increment, a local variable, ascending
  // (always, without increment), the loop's type.
  if (__builtin_expect(head != ((uint32_t)OP_FOR_INIT | 0x10100u | ((uint32_t)TC << 24)) || (uint64_t)off >= dlim, 0))
    return false;
  auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  // (The variable's type and flags bytes: the loop's type and none.)
  uint16_t tf;
  std::memcpy(&tf, var, 2);
  if (__builtin_expect(tf != TC, 0)) return false;
  T v, lim;
  std::memcpy(&v, &var->value, sizeof v);
  std::memcpy(&lim, init + 24, sizeof lim);
  if constexpr (std::is_floating_point_v<T>) {
    *go = std::isgreaterequal(lim - v, (T)1);
    v = (T)(v + (T)1);
  } else {
    *go = v < lim;
    using U = std::make_unsigned_t<T>;
    v = (T)(U)((U)v + (U)1);
  }
  std::memcpy(&var->value, &v, sizeof v);
  return true;
}

// The decoded kind of the FOR step without increment for a loop of type t,
// D_EXIT for the types the stored step takes.
inline int for_step_kind(int t) {
  switch (t) {
    case TYP_LONG: return D_FOR_LONG;
    case TYP_LONG64: return D_FOR_LONG64;
    case TYP_INT: return D_FOR_INT;
    case TYP_DOUBLE: return D_FOR_DOUBLE;
    case TYP_FLOAT: return D_FOR_FLOAT;
    default: return D_EXIT;
  }
}

// "x = l op r" or "x op= r" of a D_ARITH entry on scalars of type T (type
// code TC) without flags (r may be a constant of the code), x one of them
// or a cell already of that type: the result goes into x in place, as the
// general operator and the store give it (integers wrap). False (nothing
// done) for other types, flags or operators; D_ARITH's general way gives x
// its type the first time. With Add, the entry is known to be "x += y" on
// locals.
template <class T, int TC, bool Add = false>
inline __attribute__((always_inline)) bool arith_in_place(const DIns *dp, char *dloc) {
  auto *l = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
  // (With Add, x is l.)
  auto *x = Add ? l : reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
  // (A constant's cell lies unaligned in the code: read by bytes.)
  const UCHAR *rc = Add || !dp->rk ? reinterpret_cast<const UCHAR *>(dloc + dp->o2) : dp->rk;
  uint16_t lt, rt, xt = TC;
  std::memcpy(&lt, l, 2);
  std::memcpy(&rt, rc, 2);
  if (!Add) {
    rt &= (uint16_t)~(VAR_CONSTANT << 8);
    std::memcpy(&xt, x, 2);
  }
  if (__builtin_expect(lt != TC || rt != TC || xt != TC, 0)) return false;
  T a, b, v;
  std::memcpy(&a, &l->value, sizeof a);
  std::memcpy(&b, rc + offsetof(KWO_VARIABLE, value), sizeof b);
  // (Additions first: the commonest operator is tested first.)
  const int op = dp->op;
  if (Add || __builtin_expect(op == OP_ADD, 1)) {
    if constexpr (std::is_floating_point_v<T>) v = a + b;
    else v = wrap_op<T>(OP_ADD, a, b);
  } else if (op == OP_SUB) {
    if constexpr (std::is_floating_point_v<T>) v = a - b;
    else v = wrap_op<T>(OP_SUB, a, b);
  } else if (op == OP_MUL) {
    if constexpr (std::is_floating_point_v<T>) v = a * b;
    else v = wrap_op<T>(OP_MUL, a, b);
  } else if (std::is_floating_point_v<T> && op == OP_DIV) {
    v = a / b;
  } else {
    return false;
  }
  std::memcpy(&x->value, &v, sizeof v);
  return true;
}

// The decoded kind D_ARITH entry e takes for a left operand of type t,
// D_ARITH itself for the others.
inline int arith_kind(const DIns *e, int t) {
  switch (t) {
    case TYP_LONG: return e->op == OP_ADD && !e->rk && e->ox == e->o1 ? D_ADD_LONG : D_ARITH_LONG;
    case TYP_LONG64: return D_ARITH_LONG64;
    case TYP_INT: return D_ARITH_INT;
    case TYP_DOUBLE: return D_ARITH_DOUBLE;
    case TYP_FLOAT: return D_ARITH_FLOAT;
    default: return D_ARITH;
  }
}

// Byte size of an element of the numeric types whose elements the decoded
// form reads and stores by scalar subscripts; 0 for the others.
constexpr size_t plain_element_size(int t) {
  switch (t) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_LONG64: case TYP_ULONG64: case TYP_DOUBLE: return 8;
    default: return 0;
  }
}

// The element of array var that k (1 or 2) scalar integer subscripts at
// first select, all of them in range, into *off; false for anything else
// (other types, negative or out-of-range values, a pair on an array that
// has not two dimensions), which the general path decides and reports.
inline bool plain_element_offset(const KWO_VARIABLE *var, KWO_VARIABLE *const *first, int k, int64_t *off) {
  const KWO_ARRAY *arr = var->value.arr;
  if (k == 2 && arr->n_dim != 2) return false;
  int64_t o = 0, stride = 1;
  for (int i = 0; i < k; i++) {
    const KWO_VARIABLE *s = first[i];
    if (s->flags & (VAR_NOT_SCALAR | VAR_NULL)) return false;
    int64_t ix;
    switch (s->type) {
      case TYP_LONG: ix = s->value.l; break;
      case TYP_INT: ix = s->value.i; break;
      case TYP_LONG64: ix = s->value.l64; break;
      case TYP_BYTE: ix = s->value.c; break;
      case TYP_UINT: ix = s->value.ui; break;
      case TYP_ULONG: ix = s->value.ul; break;
      default: return false;
    }
    int64_t bound = k == 1 ? arr->n_elts : arr->dim[i];
    if ((uint64_t)ix >= (uint64_t)bound) return false;
    o += ix * stride;
    stride *= bound;
  }
  *off = o;
  return true;
}

// Frees the k subscripts at first that are temporaries (one pushed twice
// once).
inline void free_subscripts(KWO_VARIABLE **first, int k) {
  free_temp(first[0]);
  if (k == 2 && first[1] != first[0]) free_temp(first[1]);
}

// a[i] or a[i, j] of a numeric array (not a temporary) by k scalar integer
// subscripts in range under the operand-stack top sp, the element pushed as
// a temporary of its type in their place: the new top, or null (nothing
// done) for any other subscript. (Out of line: the decoded loop's other
// entries keep their registers.)
__attribute__((noinline)) KWO_VARIABLE **element_fetch_quick(UCHAR *at, KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *var = sp[0];
  KWO_VARIABLE **first = sp - k;
  size_t sz;
  int64_t off;
  if ((var->flags & ~(VAR_CONSTANT | VAR_DYNAMIC)) != VAR_ARRAY || !(sz = plain_element_size(var->type)) ||
      !plain_element_offset(var, first, k, &off))
    return nullptr;
  KWO_InterpSP = sp;
  if (!kwo_temp::g_free) g_decoded_pos = {at, sp};
  KWO_VARIABLE *t = kwo_temp::gettmp();
  t->type = var->type;
  t->flags = VAR_TEMPORARY;
  std::memcpy(&t->value, var->value.arr->data + off * (int64_t)sz, sz);
  free_subscripts(first, k);
  *first = t;
  return first;
}

// a[i] = x or a[i, j] = x, x a scalar of the numeric array's type: the new
// top, or null (nothing done) for any other store.
__attribute__((noinline)) KWO_VARIABLE **element_store_quick(KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *target = sp[0], *value = sp[-1];
  KWO_VARIABLE **first = sp - 1 - k;
  size_t sz;
  int64_t off;
  if ((target->flags & ~VAR_DYNAMIC) != VAR_ARRAY || value->type != target->type ||
      (value->flags & (VAR_NOT_SCALAR | VAR_NULL)) || !(sz = plain_element_size(target->type)) ||
      !plain_element_offset(target, first, k, &off))
    return nullptr;
  std::memcpy(target->value.arr->data + off * (int64_t)sz, &value->value, sz);
  free_temp(value);
  free_subscripts(first, k);
  return first - 1;
}

// s[i] of a string array (not a temporary) by one scalar integer subscript
// in range, its text copied into a temporary the statement owns, or o[key]
// of a collection whose class keeps the built-in bracket methods, on its
// native store: the new top, or null (nothing done) for any other subscript.
// A missing key or a list position out of range is reported as the
// bracket method reports it, at the position the caller set.
__attribute__((noinline)) KWO_VARIABLE **element_fetch_other(KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *var = sp[0];
  KWO_VARIABLE **first = sp - k;
  KWO_VARIABLE *res;
  int64_t off;
  if (var->type == TYP_STRING) {
    if ((var->flags & ~(VAR_CONSTANT | VAR_DYNAMIC)) != VAR_ARRAY || !plain_element_offset(var, first, k, &off))
      return nullptr;
    res = kwo_temp::gettmp();
    res->type = TYP_STRING;
    res->flags = VAR_TEMPORARY | VAR_DYNAMIC;
    std::memcpy(&res->value.str, var->value.arr->data + off * (int64_t)sizeof(KWO_STRING), sizeof(KWO_STRING));
    if (res->value.str.slen) KWO_StrDup(&res->value.str, 1);
  } else if (var->type != TYP_OBJREF || k != 1 || (var->flags & (VAR_NOT_SCALAR | VAR_TEMPORARY | VAR_FILE)) ||
             !kwo_coll::direct_fetch(var, first[0], &res)) {
    return nullptr;
  }
  free_subscripts(first, k);
  *first = res;
  return first;
}

// The cell a push entry e pushes (a local of the frame, a parameter, a
// constant); null for any other entry.
inline KWO_VARIABLE *pushed_cell(const DIns &e, KWO_FRAME *df, char *dloc, uint64_t dlim) {
  if (e.next != 1) return nullptr;
  switch (e.kind) {
    case kwo_decoded::D_PUSH_LOCAL: return e.o1 < dlim ? reinterpret_cast<KWO_VARIABLE *>(dloc + e.o1) : nullptr;
    case kwo_decoded::D_PUSH_PARAM: return (int32_t)e.o1 < df->n_params ? df->params[e.o1] : &df->locals[e.o1];
    case kwo_decoded::D_PUSH_CONST: return const_cell(e.at + (int32_t)e.o1);
    default: return nullptr;
  }
}

// o[s[i]] and o[s[i]] = x at dp, s[i] of a string array as
// element_fetch_other takes it and o a local collection read or stored on
// its native store: the key is looked up in the array's own text, which
// nothing changes before the operation is done (a new key is copied into
// the store), instead of a copy. The read is the three entries at dp (s[i],
// the push of o, its subscript); when the next two assign the value to a
// plain local v, a number goes straight into v. The store is four (s[i],
// the push of x, a local, parameter or constant, the push of o, its
// subscript store). *used is the count of entries done; the new top, or
// null (nothing done) for any other sequence.
__attribute__((noinline)) KWO_VARIABLE **keyed_access(const DIns *dp, KWO_VARIABLE **sp, KWO_FRAME *df, char *dloc,
                                                      uint64_t dlim, int *used) {
  KWO_VARIABLE *var = sp[0];
  KWO_VARIABLE **first = sp - 1;
  // (Each entry is looked at only past a push: the form ends in an exit entry.)
  const bool read = dp[1].kind == kwo_decoded::D_PUSH_LOCAL && dp[2].kind == kwo_decoded::D_SUBSCRIPT;
  const bool store = !read && pushed_cell(dp[1], df, dloc, dlim) && dp[2].kind == kwo_decoded::D_PUSH_LOCAL &&
                     dp[3].kind == kwo_decoded::D_SUBSCRIPT_STORE;
  const DIns &push = dp[store ? 2 : 1], &op = dp[store ? 3 : 2];
  int64_t off;
  if ((!read && !store) || push.next != 1 || push.o1 >= dlim || op.argc != 1 ||
      (var->flags & ~(VAR_CONSTANT | VAR_DYNAMIC)) != VAR_ARRAY || !plain_element_offset(var, first, 1, &off))
    return nullptr;
  KWO_VARIABLE *value = store ? pushed_cell(dp[1], df, dloc, dlim) : nullptr;
  KWO_VARIABLE *obj = reinterpret_cast<KWO_VARIABLE *>(dloc + push.o1);
  if (obj->type != TYP_OBJREF ||
      (obj->flags & (VAR_NOT_SCALAR | VAR_TEMPORARY | VAR_FILE | (store ? VAR_CONSTANT : 0))))
    return nullptr;
  KWO_VARIABLE key{};
  key.type = TYP_STRING;
  std::memcpy(&key.value.str, var->value.arr->data + off * (int64_t)sizeof(KWO_STRING), sizeof(KWO_STRING));
  key.value.str.stype &= ~KWO_STRING_DYNAMIC;
  if (store) {
    if (!kwo_coll::direct_store(obj, &key, value, false, true)) return nullptr;
    free_subscripts(first, 1);
    *used = 4;
    return first - 1;
  }
  KWO_VARIABLE *into = nullptr;
  if (dp[3].kind == kwo_decoded::D_PUSH_LOCAL && dp[3].next == 1 && dp[3].o1 < dlim &&
      dp[4].kind == kwo_decoded::D_ASSIGN) {
    into = reinterpret_cast<KWO_VARIABLE *>(dloc + dp[3].o1);
    if (!plain_target(into)) into = nullptr;
  }
  KWO_VARIABLE *res;
  if (!kwo_coll::direct_fetch(obj, &key, &res, true, into)) return nullptr;
  free_subscripts(first, 1);
  if (res == into) {
    *used = 5;
    return first - 1;
  }
  *used = 3;
  *first = res;
  return first;
}

// o[key] = x of a collection whose class keeps the built-in bracket methods,
// on its native store (a temporary key or value gives its contents): the
// new top, or null (nothing done) for any other store.
__attribute__((noinline)) KWO_VARIABLE **element_store_other(KWO_VARIABLE **sp, int k) {
  KWO_VARIABLE *target = sp[0];
  KWO_VARIABLE **first = sp - 1 - k;
  if (target->type != TYP_OBJREF || k != 1 ||
      (target->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY | VAR_FILE)) ||
      !kwo_coll::direct_store(target, first[0], sp[-1], true))
    return nullptr;
  free_subscripts(first, k);
  return first - 1;
}

// The usual round of a FOREACH loop (no key variable) over a plain numeric
// array of 1 to 8 byte elements into a local element variable that holds
// the previous element: the key in the set-up instruction moves on and the
// next element goes in, and the element variable is the answer. Null
// (nothing done) for every other step, which kwo_op::foreach_next_quick and
// the stored form take. Size 0 takes any of the plain types; Size 1 to 8
// only elements of type want (of that size).
static_assert(std::endian::native == std::endian::little, "the FOREACH round reads bytes in pairs and fours");
static_assert(sizeof(KWO_ALLTYPES) == 16, "the FOREACH round writes a scalar value as two eight-byte halves");
// plain_element_size by type byte, for the FOREACH round and the subscript entries (a table of bytes, no range test).
constexpr auto kForeachEltSize = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) t[(size_t)i] = (uint8_t)plain_element_size(i);
  return t;
}();
template <int Size>
inline KWO_VARIABLE *foreach_step_usual(UCHAR *init, char *dloc, uint64_t dlim, unsigned want = 0) {
  int64_t off, k;
  uint32_t head;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + 16, 8);
  std::memcpy(&k, init + 48, 8);
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, 24));
  // Bytes 0 to 2: the keyless set-up, a local element variable, no flag but
  // the hidden copy's.
  if ((head & 0xfeffffu) != ((uint32_t)OP_FOREACH_INIT | 0x100u) || init[40] != TYP_LONG64 || (uint64_t)off >= dlim)
    return nullptr;
  auto *elem = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  // The type and flags bytes of both cells at once: the element a scalar of
  // the array's type (no flags), the collection an array of plain numbers.
  uint16_t et, ct;
  std::memcpy(&et, elem, 2);
  std::memcpy(&ct, coll, 2);
  if ((Size ? et != want : et > 0xff) ||
      (ct & (uint16_t)(((VAR_NOT_SCALAR | VAR_BOOLEAN) << 8) | 0xff)) != (uint16_t)((VAR_ARRAY << 8) | et))
    return nullptr;
  const KWO_ARRAY *arr = coll->value.arr;
  if ((uint64_t)k + 1 >= (uint64_t)arr->n_elts) return nullptr;
  k++;
  const UCHAR *d = arr->data;
  uint64_t v;
  // (COMPLEX and DCOMPLEX, 8 and 16 bytes of two parts, are the out-of-line
  // step's.)
  switch (Size ? Size : kForeachEltSize[et]) {
    case 4: { uint32_t x; std::memcpy(&x, d + 4 * k, 4); v = x; break; }
    case 8: std::memcpy(&v, d + 8 * k, 8); break;
    case 2: { uint16_t x; std::memcpy(&x, d + 2 * k, 2); v = x; break; }
    case 1: v = d[k]; break;
    default: return nullptr;
  }
  const uint64_t zero = 0;
  std::memcpy(&elem->value, &v, 8);
  std::memcpy(reinterpret_cast<char *>(&elem->value) + 8, &zero, 8);
  std::memcpy(init + 48, &k, 8);
  return elem;
}

// The round a FOREACH loop takes after one over elements of type t.
inline DecodedKind foreach_sized_round(int t) {
  switch (kForeachEltSize[(UCHAR)t]) {
    case 1: return D_FOREACH_ROUND1;
    case 2: return D_FOREACH_ROUND2;
    case 4: return D_FOREACH_ROUND4;
    default: return D_FOREACH_ROUND8;
  }
}

// Decoded callers one activation keeps waiting for their callee's RETURN;
// deeper calls run stored.
constexpr int kDecodedDepth = 128;

// The stand-in result a fused RETURN hands to the common return, which takes
// a constant back as it is; its value is never read (the entry keeps the
// value itself), so that code run while the locals go may use it too.
KWO_VARIABLE g_return_cell = {TYP_LONG, VAR_CONSTANT, 0, {}};

// The cell an operand of a fused call or return shape names (operand k, at
// entry dp[k]); null for a local outside the frame, which the push entries
// leave to the stored form.
inline KWO_VARIABLE *fused_operand(const DIns *dp, int k, uint32_t o, KWO_FRAME *df, char *dloc, uint64_t dlim) {
  // (Tests in a row, parameters first: fewer steps than a jump table.)
  unsigned src = (dp->argc >> (2 * k)) & 3;
  if (src == kwo_decoded::SRC_PARAM) return (int32_t)o < df->n_params ? df->params[o] : &df->locals[o];
  if (src == kwo_decoded::SRC_LOCAL) return o < dlim ? reinterpret_cast<KWO_VARIABLE *>(dloc + o) : nullptr;
  return const_cell(dp[k].at + (int32_t)o);
}

// The value of SELF.name (the tag fetch at dp->init, its index last found
// in dp->ox) copied into *tv when the one-step fetch would take it and it
// is a number held in the cell alone; false otherwise (nothing done).
// dp->msite holds the object's instance definition the index was found in
// and the lookup generation then: that definition stays as it is until a
// session reset, which moves the generation, so the index needs no test
// while both are the same. (A structure SELF was assigned is looked at
// each time: an anonymous definition may be freed and another made at its
// address.)
inline bool self_tag_scalar(KWO_VARIABLE *self, DIns *dp, KWO_VARIABLE *tv) {
  KWO_VARIABLE *sv = kwo_struct::quick_holder(self);
  if (!sv) return false;
  KWO_STRUCTDEF *def = sv->value.s.sdef;
  KWO_STRUCTDEF_TAG *t;
  if (def == dp->msite.sdef && dp->msite.generation == kwo_method_generation) {
    t = &def->tags[dp->ox];
  } else {
    // (The scan may move the index even when it fails: the definition it
    // was found in is forgotten first.)
    dp->msite.sdef = nullptr;
    auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->init + 1, 8));
    t = kwo_struct::scalar_tag(def, id, reinterpret_cast<int32_t *>(&dp->ox));
    if (!t) return false;
    // (The last field tells self_tag_long that the tag is a LONG.)
    if (self->type == TYP_OBJREF) dp->msite = {def, nullptr, kwo_method_generation, t->var.type == TYP_LONG};
  }
  const UCHAR *src = sv->value.s.arr->data + t->offset;
  std::memset(tv, 0, sizeof *tv);
  switch (t->var.type) {
    case TYP_BYTE: std::memcpy(&tv->value, src, 1); break;
    case TYP_INT: case TYP_UINT: std::memcpy(&tv->value, src, 2); break;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: std::memcpy(&tv->value, src, 4); break;
    case TYP_LONG64: case TYP_ULONG64: case TYP_DOUBLE: std::memcpy(&tv->value, src, 8); break;
    default: return false;
  }
  tv->type = t->var.type;
  tv->flags = (UCHAR)(t->var.flags & VAR_BOOLEAN);
  return true;
}

// The RETURN of a value made here may take the common return into a
// decoded caller waiting to store it in a local (back): the checks of the
// RETURN entry and those of the common return (which then takes a constant
// result back as it is). A caller that goes on with the value in an
// expression takes the stored RETURN's temporary, which costs less there.
// A frame with a caller waiting here (depth) was made by D_call or D_method:
// it has a caller whose resume point that call set, and is not the main frame.
// The operands are where the frame's began (sp): no segment pushed since
// holds them, and the common return's alignment test holds.
// (frame_return_held and frame_has_rare both hold while the rare byte is
// clear. A RETURN of a value is a function's, and a frame the decoded form
// waits on is not profiled: a profiler switch moves the generation.)
inline bool return_value_direct(const KWO_FRAME *f, DIns *const *waiting, int depth, KWO_VARIABLE **sp) {
  return depth && waiting[depth - 1]->kind == kwo_decoded::D_STORE_RESULT && !f->rare && sp == f->sp_base;
}

// return_value_direct for a caller that may go on with the value in an
// expression (D_return_value gives it a temporary).
inline bool return_value_any(const KWO_FRAME *f, int depth, KWO_VARIABLE **sp) {
  return depth && !f->rare && sp == f->sp_base;
}

// A returned scalar the caller does not store at once: the temporary the
// stored RETURN hands back, in place of the cell at the top.
inline KWO_VARIABLE **return_value_temp(KWO_VARIABLE **sp, const Quick &q, UCHAR *npc) {
  --sp;
  KWO_InterpSP = sp;
  if (!kwo_temp::g_free) g_decoded_pos = {npc, sp};
  KWO_VARIABLE *t = kwo_temp::gettmp();
  t->flags = VAR_TEMPORARY;
  t->flags2 = 0;
  store_scalar(t, q);
  *++sp = t;
  KWO_InterpSP = sp;
  return sp;
}


// The first two bytes of a boundary's stored instruction as its entry last
// passed them (in the entry's ox): its opcode, no breakpoint, and the
// executed bit set.
__attribute__((noinline)) bool line_settle(DIns *e) {
  UCHAR *s = e->at;
  if (s[0] != e->op) return false;
  s[1] |= 0x1;
  uint16_t w;
  std::memcpy(&w, s, 2);
  e->ox = w;
  return true;
}

// Marks the boundary at e executed: false when its opcode changed (a
// breakpoint set since). Anything else that changes those bytes (the
// executed bit cleared by a coverage reset) takes line_settle again.
inline bool line_passed(DIns *e) {
  uint16_t w;
  std::memcpy(&w, e->at, 2);
  return __builtin_expect(w == e->ox, 1) || line_settle(e);
}

// Whether a site whose guess holds for r (made in gen, the loop's
// generation: code that moves it leaves the loop, so that it is still the
// current one here) enters r's decoded form: r fits the site (its profiling
// is part of the fit: switching it moves the generation), another caller
// may wait here, and r is in no outer activation holding loop state.
inline bool site_enters(const kwo_decoded::CallCache &c, const PROBLK *r, int depth) {
  return c.fit && depth != kDecodedDepth && !(r->flags & PROBLK_F_ACTIVE);
}

// A call site's guess made again for its callee, with whether the callee
// fits the site's call (kwo_frame::site_fit for a positional one), is not
// profiled and its frame's cells cover the form's operands.
// (A method site's routine r is the one its guess found for the receiver.)
__attribute__((noinline)) void call_site_refresh(DIns *dp, PROBLK *r) {
  kwo_decoded::Decoded *d = kwo_decoded::call_form_slow(r, &dp->cache);
  // (A planned call's binding is its plan's, checked at each call.)
  bool method = dp->kind == kwo_decoded::D_METHOD;
  dp->cache.fit = d && dp->cache.entry && !(r->flags & PROBLK_F_PROFILED) &&
                  (dp->planned ? r->code != nullptr : kwo_frame::site_fit(r, dp->argc, dp->fn, method)) &&
                  d->local_limit <= (uint64_t)std::max(r->nlocals, r->nparams) * sizeof(KWO_VARIABLE);
}

// A fitting method site (argc 1: SELF alone) whose method's form starts
// with its two boundaries, passed before (marked run, no breakpoint: either
// would have moved the generation), and then RETURN, self.name op k on a
// LONG tag found before, its caller storing the value in a local x: the
// value stored in x as the method's decoded call, its boundaries and its
// return would store it (the tag read from the receiver's record hv, which
// the site found), with no frame made: nothing runs in between that could
// see one, and SELF's count would come back to where it is. False (nothing
// done) where any of those steps would go another way: attention asked, a
// free waiting for a return, a property store pending, no slot or stack
// room for the frame, a tag or a target of another kind.
inline __attribute__((always_inline)) bool tag_op_answer(const DIns *e, void *const *handlers, const PROBLK *r,
                                                         KWO_FRAME *caller, const DIns *dp, KWO_VARIABLE **sp,
                                                         const KWO_HEAPVAR *hv, uint64_t gen, char *dloc,
                                                         uint64_t dlim) {
  if (e->h != handlers[D_LINE2_FAST] || e[2].h != handlers[R_TAG_k]) return false;
  const DIns *back = dp->after;
  if (back->kind != D_STORE_RESULT || back->o1 >= dlim) return false;
  if (attention() != 0 || kwo_property_store_pending || KWO_HeapPendingFreeCount) return false;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  KWO_VARIABLE **base = sp - 1;
  if (!kwo_frame::slot_fits(KWO_FrameDepthOf(caller) + 1, nl, np) || !kwo_frame::stack_room(base, r)) return false;
  int32_t tv;
  if (!self_tag_long_of(hv, e + 2, gen, &tv)) return false;
  auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + back->o1);
  // (Mostly a LONG already: one test.)
  uint16_t hx;
  std::memcpy(&hx, x, 2);
  if (hx != TYP_LONG && !plain_target(x)) return false;
  // (The call's own trace: the operand position its return leaves.)
  KWO_InterpSP = base;
  store_scalar(x, Quick{reg_long_arith(e[2].rop, tv, e[2].imm), TYP_LONG});
  x->flags = 0;
  x->flags2 = 0;
  return true;
}

// The call entry dp, whose last argument a plain scalar (type, bits) that
// the entry before it made and did not push, when its site fits as D_call
// tests it: the callee's frame made with the value moved straight into its
// parameter. Null (nothing done) otherwise: the value is then staged and
// D_call goes on as usual.
inline __attribute__((always_inline)) KWO_FRAME *call_with_value(const DIns *dp, KWO_FRAME *df, KWO_VARIABLE **&sp,
                                                                 uint64_t gen, int depth, UCHAR type, uint64_t bits) {
  // (A planned call binds by its plan: D_call.)
  if (dp->planned) return nullptr;
  PROBLK *r = dp->callee;
  const kwo_decoded::CallCache &c = dp->cache;
  if (!(c.code == r->code && c.generation == gen && site_enters(c, r, depth))) return nullptr;
  KWO_VARIABLE **at_sp = sp;
  // (A failing binding leaves the position D_call's would: the value staged
  // on top.)
  auto failed = [dp, at_sp, type, bits] {
    at_sp[1] = kwo_temp::stage_scalar(type, bits);
    g_decoded_pos = {dp->at, at_sp + 1};
  };
  return kwo_frame::call_decoded_value(r, df, dp->argc, sp, failed, type, bits);
}

}  // namespace

}  // namespace kwo_interp
