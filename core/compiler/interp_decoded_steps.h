// The steps the decoded form's loop (interp_decoded_loop.cpp) takes inline:
// operands and results, statement boundaries, the FOR and FOREACH rounds,
// subscripts and tags, and the method and call sites' tests and frames.
// Included by the loop's file and by its slow paths' file, which does not
// call every routine here (those are marked [[maybe_unused]]).
#pragma once
#include "compiler/hot_inline.h"
#include "compiler/for_step.h"
#include "collections/direct_method.h"
#include "compiler/frame_fast.h"
#include "compiler/frame_planned.h"
#include "compiler/interp_act.h"
#include "compiler/interp_const.h"
#include "compiler/interp_decoded.h"
#include "compiler/interp_decoded_loop.h"
#include "compiler/interp_decoded_ops.h"
#include "operators/incdec_step.h"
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

// ---- Operands and results ----

// The cell an operand word names in the running frame, from the places'
// bases, each less its place number (bases[P_LOCAL] the locals, [P_PARAM]
// the parameter pointers, [P_CONST] the form's pool, [P_SLOT] the frame's
// first scratch cell).
KWO_HOT char *operand_at(uint32_t w, char *const *bases) { return bases[place_of(w)] + w; }
KWO_HOT KWO_VARIABLE *operand_cell(uint32_t w, char *const *bases) {
  char *p = operand_at(w, bases);
  if (by_pointer(place_of(w))) return *reinterpret_cast<KWO_VARIABLE **>(p);
  return reinterpret_cast<KWO_VARIABLE *>(p);
}
// A place's base itself.
KWO_HOT char *base_of(Place pl, char *const *bases) { return bases[pl] + pl; }
// What the loop keeps for base b of place pl (made by integers: a place
// with no cells may have no base).
KWO_HOT char *biased_base(const void *b, Place pl) {
  return reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(b) - pl);
}

// A named cell a plain number may be stored into as it stands: no constant,
// temporary, array, structure, file, dynamic or heap value.
inline bool plain_into(const KWO_VARIABLE *v) { return plain_target(v); }
// Whether a value of type tc may be put into v as it stands: v already holds
// a plain tc (head and flags as put_scalar leaves them) or nothing to release.
KWO_HOT bool takes_plain(const KWO_VARIABLE *v, int tc) { return head_of(v) == tc || plain_into(v); }

// The result of a typed handler (type tc, value x) into the entry's
// destination c: its slot's scratch cell, or a local or a parameter holding
// a plain value. False when the destination holds something a store must
// release (the general store then).
template <class T>
KWO_HOT bool put_result(int32_t c, int tc, T x, char *const *bases) {
  const uint32_t w = (uint32_t)c;
  char *p = operand_at(w, bases);
  if (__builtin_expect(place_of(w) == P_SLOT, 1)) {
    put_scalar(reinterpret_cast<KWO_VARIABLE *>(p), tc, x);
    return true;
  }
  KWO_VARIABLE *v = by_pointer(place_of(w)) ? *reinterpret_cast<KWO_VARIABLE **>(p) : reinterpret_cast<KWO_VARIABLE *>(p);
  if (__builtin_expect(!takes_plain(v, tc), 0)) return false;
  put_scalar(v, tc, x);
  return true;
}

// Whether the destination c takes a plain value of type tc as it stands
// (put_result answers true for it).
KWO_HOT bool dest_ok(int32_t c, int tc, char *const *bases) {
  const uint32_t w = (uint32_t)c;
  if (place_of(w) == P_SLOT) return true;
  const KWO_VARIABLE *v = operand_cell(w, bases);
  return takes_plain(v, tc);
}
// The same in frame f (not running).
KWO_HOT bool dest_ok_in(uint32_t w, int tc, const KWO_FRAME *f) {
  if (place_of(w) == P_SLOT) return true;
  if (place_of(w) == P_REF) return false;
  const KWO_VARIABLE *v = place_of(w) == P_PARAM ? f->params[param_of(w)]
                                                 : reinterpret_cast<const KWO_VARIABLE *>(reinterpret_cast<const char *>(f->locals) + value_of(w));
  return takes_plain(v, tc);
}

// NOT x (not_op) or -x of a plain number of type T, by the kernels' rules:
// integers wrap, NOT of a float is its logical negation in its own type.
template <class T>
KWO_HOT T unary_value(bool not_op, T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return not_op ? (x == 0 ? (T)1 : (T)0) : -x;
  } else {
    using U = std::make_unsigned_t<T>;
    return not_op ? (T)~x : (T)(U)(0u - (uint64_t)(U)x);
  }
}
// Whether operator op's tables give a plain number of typed type tc its
// own result (~: a BYTE) without a conversion.
inline bool unary_own(int op, int tc) {
  if (op == OP_LNOT) return KWO_UnOpRecLogical.result_type[tc] == TYP_BYTE && KWO_UnOpRecLogical.conv_type[tc] == tc;
  const KWO_UNOPREC &rec = op == OP_NOT ? KWO_UnOpRecNot : KWO_UnOpRecSame;
  return (op == OP_NOT || op == OP_NEG) && rec.result_type[tc] == tc && rec.conv_type[tc] == tc;
}
// -x, NOT x and ~x of a plain number x of typed type tc (C type T) into
// destination c, by the kernels' rules (integers wrap, NOT of a float is
// its logical negation in its own type, ~ gives a BYTE), when the
// operator's tables give that result type without a conversion; false
// (nothing done) otherwise.
template <class T>
KWO_HOT bool unary_typed(int op, int tc, const KWO_VARIABLE *v, int32_t c, char *const *bases) {
  const T x = value_as<T>(v);
  const int rt = op == OP_LNOT ? TYP_BYTE : tc;
  if (!unary_own(op, tc) || !dest_ok(c, rt, bases)) return false;
  if (op == OP_LNOT) return put_result(c, TYP_BYTE, (uint8_t)(x == 0), bases);
  return put_result(c, tc, unary_value(op == OP_NOT, x), bases);
}

// ---- The choice of a typed handler ----

// A constant operand converted once to the type the operator computes in
// sits in the pool cell after the one as written; the entry's aux bits 0x40
// (a) and 0x80 (b) say it names that copy.
inline void unretype(DIns *dp) {
  g_entry_edits++;
  if (dp->aux & 0x40) dp->a = operand(P_CONST, value_of(dp->a) - (uint32_t)sizeof(KWO_VARIABLE));
  if (dp->aux & 0x80) dp->b = operand(P_CONST, value_of(dp->b) - (uint32_t)sizeof(KWO_VARIABLE));
  dp->aux &= 0x3f;
}
inline void retype(DIns *dp, KWO_VARIABLE *k, int to, bool left) {
  g_entry_edits++;
  KWO_VARIABLE *copy = k + 1;
  KWO_ALLTYPES v{};
  KWO_ConvertRun(&k->value, &v, 1, k->type, to, KWO_CONVERT_NORMAL);
  copy->type = (UCHAR)to;
  copy->flags = 0;
  copy->flags2 = 0;
  copy->value = v;
  uint32_t &w = left ? dp->a : dp->b;
  w = operand(P_CONST, value_of(w) + (uint32_t)sizeof(KWO_VARIABLE));
  dp->aux |= left ? 0x40 : 0x80;
}

// The typed handler of binary entry dp (a compare-and-branch one: branch)
// for its plain numeric operands l and r; a constant of another type than
// the other operand's is converted once when the operator converts it so.
// 0: none (the scalar way).
[[maybe_unused]] __attribute__((noinline)) int choose_binop(DIns *dp, KWO_VARIABLE *l, KWO_VARIABLE *r, bool branch) {
  const int op = dp->at[0];
  int tl = l->type, tr = r->type;
  // ^ has handlers of its own, by the base's type; no constant is retyped
  // for it (x^2 multiplies, x^2.0 does not).
  if (op == OP_POW) return branch ? 0 : typed_pow_kind(tl, tr);
  // (The handlers' mixed way reads the table.)
  (void)mixed_types();
  if (tl != tr) {
    if (place_of(dp->b) == P_CONST && !(dp->aux & 0x80) && typed_binop_kind(op, tl, branch) &&
        constant_takes(op, tr, tl, false)) {
      retype(dp, r, tl, false);
      tr = tl;
    } else if (place_of(dp->a) == P_CONST && !(dp->aux & 0x40) && typed_binop_kind(op, tr, branch) &&
               constant_takes(op, tl, tr, true)) {
      retype(dp, l, tr, true);
      tl = tr;
    }
  }
  if (tl == tr) return typed_binop_kind(op, tl, branch);
  // Variables of two types: the handler of the type the pair computes in,
  // which converts them (its mixed way).
  if (op < OP_ADD || op > OP_GT || tl >= 16 || tr >= 16) return 0;
  const int t = mixed_types()[op - OP_ADD][tl * 16 + tr];
  return t ? typed_binop_kind(op, t, branch) : 0;
}

// ---- Statement boundaries ----

// The first two bytes of a boundary's stored instruction as its entry last
// passed them (in the entry's c): its opcode, no breakpoint, and the
// executed bit set.
__attribute__((noinline)) bool line_settle(DIns *e) {
  UCHAR *s = e->at;
  if (s[0] != OP_LINE && s[0] != OP_LINE_FILE) return false;
  s[1] |= 0x1;
  uint16_t w;
  std::memcpy(&w, s, 2);
  g_entry_edits++;
  e->c = w;
  return true;
}
// Marks the boundary at e executed: false when its opcode changed (a
// breakpoint set since).
inline bool line_passed(DIns *e) {
  uint16_t w;
  std::memcpy(&w, e->at, 2);
  return __builtin_expect(w == (uint16_t)e->c, 1) || line_settle(e);
}

// ---- Loops ----

// The FOR step on a local loop variable of type T (type code TC) kept in
// place, as the stored step takes it; *go tells whether another round runs.
// False (nothing done) when the set-up is not of that type or the variable
// is no longer a plain scalar of it.
// (Inline: the step's own arithmetic in place, as the loop rounds take it;
// else a step with an increment is made out of line, which keeps the
// decoded loop's code as small as its speed needs.)
template <class T, int TC, bool Step, bool Inline = false>
KWO_HOT bool for_step(UCHAR *init, char *dloc, uint64_t dlim, bool *go) {
  uint32_t head;
  int64_t off;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + kwo_op::kForVar, 8);
  // Bytes 0 to 3: the set-up, a local variable, the direction (always up
  // without increment), the loop's type.
  // (With an increment the direction byte may be either.)
  constexpr uint32_t want = Step ? ((uint32_t)OP_FOR_INIT_STEP | 0x100u | ((uint32_t)TC << 24))
                                 : ((uint32_t)OP_FOR_INIT | 0x10100u | ((uint32_t)TC << 24));
  constexpr uint32_t mask = Step ? 0xff00ffffu : 0xffffffffu;
  if (__builtin_expect((head & mask) != want || (uint64_t)off >= dlim, 0)) return false;
  auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  if (__builtin_expect(head_of(var) != TC, 0)) return false;
  T v, lim;
  std::memcpy(&v, &var->value, sizeof v);
  std::memcpy(&lim, init + kwo_op::kForLimit, sizeof lim);
  if constexpr (!Step) {
    *go = kwo_op::for_advance<T>(v, lim, nullptr, true);
  } else if constexpr (!Inline) {
    *go = kwo_op::for_step_typed(init, var);
    return true;
  } else {
    T inc;
    std::memcpy(&inc, init + kwo_op::kForInc, sizeof inc);
    *go = kwo_op::for_advance<T>(v, lim, &inc, init[2] == 1);
  }
  std::memcpy(&var->value, &v, sizeof v);
  return true;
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
// plain_element_size by type byte (a table of bytes, no range test).
constexpr auto kEltSize = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) t[(size_t)i] = (uint8_t)plain_element_size(i);
  return t;
}();

// The usual round of a FOREACH loop (no key variable) over a plain numeric
// array of 1 to 8 byte elements into a local element variable that holds
// the previous element: the key in the set-up instruction moves on and the
// next element goes in. Null (nothing done) for every other step.
static_assert(std::endian::native == std::endian::little, "the FOREACH round reads bytes in pairs and fours");
inline KWO_VARIABLE *foreach_step_usual(UCHAR *init, char *dloc, uint64_t dlim) {
  int64_t off, k;
  uint32_t head;
  std::memcpy(&head, init, 4);
  std::memcpy(&off, init + 16, 8);
  std::memcpy(&k, init + 48, 8);
  auto *coll = static_cast<KWO_VARIABLE *>(kwo_code_ptr(init, 24));
  if ((head & 0xfeffffu) != ((uint32_t)OP_FOREACH_INIT | 0x100u) || init[40] != TYP_LONG64 || (uint64_t)off >= dlim)
    return nullptr;
  auto *elem = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
  uint16_t et = head_of(elem), ct = head_of(coll);
  if (et > 0xff ||
      (ct & (uint16_t)(((VAR_NOT_SCALAR | VAR_BOOLEAN) << 8) | 0xff)) != (uint16_t)((VAR_ARRAY << 8) | et))
    return nullptr;
  const KWO_ARRAY *arr = coll->value.arr;
  if ((uint64_t)k + 1 >= (uint64_t)arr->n_elts) return nullptr;
  k++;
  const UCHAR *d = arr->data;
  uint64_t v;
  switch (kEltSize[et]) {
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

// ---- Subscripts and tags ----

// The value of scalar integer subscript s (ULONG64 and the other types
// left to the general way).
KWO_HOT bool scalar_index(const KWO_VARIABLE *s, int64_t *ix) {
  const uint16_t h = head_of(s) & ~kLooseHead;
  // (A LONG, the usual loop variable's type, before the others.)
  if (__builtin_expect(h == TYP_LONG, 1)) {
    *ix = value_as<int32_t>(s);
    return true;
  }
  switch (h) {
    case TYP_LONG: *ix = value_as<int32_t>(s); return true;
    case TYP_INT: *ix = value_as<int16_t>(s); return true;
    case TYP_LONG64: *ix = value_as<int64_t>(s); return true;
    case TYP_BYTE: *ix = value_as<uint8_t>(s); return true;
    case TYP_UINT: *ix = value_as<uint16_t>(s); return true;
    case TYP_ULONG: *ix = value_as<uint32_t>(s); return true;
    default: return false;
  }
}

// The element offset scalar subscript s selects in an array of bound
// elements (a negative one counts from the end, as the general fetch
// counts); false for anything the general way decides or reports.
KWO_HOT bool index_in(const KWO_VARIABLE *s, int64_t bound, int64_t *ix) {
  int64_t i;
  if (!scalar_index(s, &i)) return false;
  if (i < 0) i += bound;
  if ((uint64_t)i >= (uint64_t)bound) return false;
  *ix = i;
  return true;
}

// The element offset a[i, j] selects in a two-dimensional array (index_in's
// rule for each subscript).
KWO_HOT bool index2_in(const KWO_ARRAY *arr, const KWO_VARIABLE *i, const KWO_VARIABLE *j, int64_t *off) {
  int64_t oi, oj;
  if (arr->n_dim != 2 || !index_in(i, arr->dim[0], &oi) || !index_in(j, arr->dim[1], &oj)) return false;
  *off = oi + oj * arr->dim[0];
  return true;
}

// One of the two locals a[i, j] = x packs into c: i's offset in the high
// half (shift 16), j's in the low.
inline KWO_VARIABLE *local_pair(char *dloc, int32_t c, int shift) {
  return reinterpret_cast<KWO_VARIABLE *>(dloc + (((uint32_t)c >> shift) & 0xffffu));
}

// The head word of a plain array (its type added), and the flags besides
// that a read and a store take (plain_array's rule).
constexpr uint16_t kArrayHead = (uint16_t)(VAR_ARRAY << 8);
constexpr uint16_t kReadArrayLoose = (uint16_t)((VAR_DYNAMIC | VAR_CONSTANT) << 8);
constexpr uint16_t kStoreArrayLoose = (uint16_t)(VAR_DYNAMIC << 8);

// The array a subscript entry reads or stores: a named array of plain
// numbers (not a file variable, a structure or a temporary), or null.
KWO_HOT KWO_VARIABLE *plain_array(KWO_VARIABLE *v, bool store) {
  const UCHAR fl = v->flags & ~VAR_DYNAMIC;
  if ((store ? fl : (UCHAR)(fl & ~VAR_CONSTANT)) != VAR_ARRAY) return nullptr;
  return v;
}

// The plain number of type tc at src, read at its own size, handed to
// put as an unsigned number of that size. (Zeroing a 16-byte value,
// storing the number over its start and reading the 16 bytes back would
// wait for both stores to reach the cache: a read is forwarded from one
// store only.)
template <class Put>
KWO_HOT auto with_plain(const void *src, int tc, const Put &put) {
  switch (kEltSize[tc]) {
    case 8: { uint64_t x; std::memcpy(&x, src, 8); return put(x); }
    case 4: { uint32_t x; std::memcpy(&x, src, 4); return put(x); }
    case 2: { uint16_t x; std::memcpy(&x, src, 2); return put(x); }
    default: return put(*static_cast<const UCHAR *>(src));
  }
}
// The plain number of type tc at src as a scalar into cell d.
KWO_HOT void put_data(KWO_VARIABLE *d, int tc, const void *src) {
  with_plain(src, tc, [d, tc](auto x) __attribute__((always_inline)) { put_scalar(d, tc, x); });
}
// The same into the destination c.
KWO_HOT bool data_result(const UCHAR *src, int tc, int32_t c, char *const *bases) {
  return with_plain(src, tc, [c, tc, bases](auto x) __attribute__((always_inline)) { return put_result(c, tc, x, bases); });
}
// A value a kernel wrote into v (type tc) into the destination c, read at
// its own size: the kernels clear the 16 bytes, then store the number over
// their start (with_plain's reason).
KWO_HOT bool value_result(const KWO_ALLTYPES &v, int tc, int32_t c, char *const *bases) {
  if (__builtin_expect(kEltSize[tc] != 0, 1)) return data_result(reinterpret_cast<const UCHAR *>(&v), tc, c, bases);
  return put_result(c, tc, v, bases);
}
// ---- Tags ----

// The guess of the tag index for the tag entry at stored instruction at.
inline int32_t *tag_guess_at(const UCHAR *at) {
  return &kwo_tag_guess[(reinterpret_cast<uintptr_t>(at) >> 2) & 255];
}

// The site record of the tag entry at stored instruction at, and whether
// it gives tag id of definition def.
inline TagSite &tag_site_at(const UCHAR *at) {
  return g_tag_sites[(reinterpret_cast<uintptr_t>(at) >> 2) & 255];
}
KWO_HOT bool site_gives(const TagSite &e, const KWO_IDENT *id, const KWO_STRUCTDEF *def) {
  return e.id == id && e.sdef == def && e.defs_freed == kwo_struct::g_defs_freed;
}
// Record e filled from tag t (index k) of def when the tag is one a record
// may hold (TagSite's rule): whether it was.
inline bool site_fill(TagSite &e, const KWO_IDENT *id, const KWO_STRUCTDEF *def, int32_t k, int type,
                      UCHAR flags, KWO_MEMINT off) {
  constexpr uint32_t numbers = (1u << TYP_BYTE) | (1u << TYP_INT) | (1u << TYP_LONG) | (1u << TYP_FLOAT) |
                               (1u << TYP_DOUBLE) | (1u << TYP_UINT) | (1u << TYP_ULONG) | (1u << TYP_LONG64) |
                               (1u << TYP_ULONG64);
  if ((unsigned)type >= 32 || !((numbers >> type) & 1) ||
      (flags & (VAR_BOOLEAN | VAR_FILE | VAR_STRUCT | VAR_NOT_SCALAR)) || off < 0 || off > INT32_MAX)
    return false;
  e = {id, def, kwo_struct::g_defs_freed, (uint32_t)off, k, type};
  return true;
}

// The data of tag id in holder sv (a plain scalar number that is no
// boolean) and its type, for the fetch whose first instruction is at: by
// the fetch's site record or by the lookup (which fills the record); null
// when the tag is none such. (*recorded: whether the site record gives the
// tag now.) site_tag_data: the same for tag entry dp.
KWO_HOT UCHAR *site_tag_data_at(const UCHAR *at, KWO_IDENT *id, KWO_VARIABLE *sv, int *type,
                                bool *recorded = nullptr) {
  KWO_STRUCTDEF *def = sv->value.s.sdef;
  TagSite &e = tag_site_at(at);
  if (__builtin_expect(site_gives(e, id, def), 1)) {
    *type = e.type;
    if (recorded) *recorded = true;
    return sv->value.s.arr->data + e.off;
  }
  KWO_STRUCTDEF_TAG *t = kwo_struct::scalar_tag(def, id, tag_guess_at(at));
  if (!t || (t->var.flags & VAR_BOOLEAN) || !kEltSize[t->var.type]) return nullptr;
  const bool kept = site_fill(e, id, def, (int32_t)(t - def->tags), t->var.type, t->var.flags, t->offset);
  if (recorded) *recorded = kept;
  *type = t->var.type;
  return sv->value.s.arr->data + t->offset;
}
KWO_HOT UCHAR *site_tag_data(const DIns *dp, KWO_VARIABLE *sv, int *type, bool *recorded = nullptr) {
  return site_tag_data_at(dp->at, static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at + 1, 8)), sv, type, recorded);
}

// v.name of a plain scalar tag (kwo_tag_fetch_from's way, no temporary) of
// tag entry dp, base the cell of v, into its destination; false (nothing
// done) when the general way must take it.
// (method: the running frame is a method's.)
// (*typed: the tag's type when the entry's site record gives it, for the
// typed reads, else -1.)
KWO_HOT bool tag_fetch_into(const DIns *dp, KWO_VARIABLE *base, char *const *bases, bool method,
                            int *typed = nullptr) {
  if (base->flags & VAR_TEMPORARY) return false;
  // (In a method, parameter 0 is SELF.)
  KWO_VARIABLE *sv = kwo_struct::quick_holder_in(base, method, nullptr, dp->a == param_word(0));
  if (!sv) return false;
  int type;
  bool recorded;
  const UCHAR *src = site_tag_data(dp, sv, &type, &recorded);
  if (!src || !data_result(src, type, dp->c, bases)) return false;
  if (typed) *typed = recorded ? type : -1;
  return true;
}

// The one-element structure whose tag a typed tag read takes, a structure
// cell's head under kHolderMask being kHolderHead (no file variable, no
// temporary).
constexpr uint16_t kHolderMask = 0xff | ((VAR_FILE | VAR_STRUCT | VAR_TEMPORARY) << 8);
constexpr uint16_t kHolderHead = TYP_STRUCT | (VAR_STRUCT << 8);
// The one-element structure whose tag the typed tag entries take: base
// itself, or inside a method (method) the instance data of the object base
// refers to when base is SELF (self) or the class overloads nothing
// (*object, null on entry: its heap variable then); null otherwise. What
// quick_holder_in takes, less the rare holders: those go the entries'
// first way.
KWO_HOT KWO_VARIABLE *typed_holder(KWO_VARIABLE *base, bool method, bool self, KWO_HEAPVAR **object) {
  KWO_VARIABLE *sv = base;
  if (base->type == TYP_OBJREF) {
    if (__builtin_expect(head_of(base) != TYP_OBJREF || !base->value.hvid || !method, 0)) return nullptr;
    KWO_HEAPVAR *hv = kwo_heap::find_fast(base->value.hvid);
    if (__builtin_expect(!hv, 0)) return nullptr;
    sv = &hv->value;
    *object = hv;
  }
  if (__builtin_expect((head_of(sv) & kHolderMask) != kHolderHead || sv->value.s.arr->n_elts != 1, 0)) return nullptr;
  if (*object && !self && kwo_struct::class_overloads(sv->value.s.sdef)) return nullptr;
  return sv;
}

// kwo_struct::pending_note's note of chain entry at's "v.name" (a scalar
// tag), by the entry's site record when it gives the holder's tag, else
// by the lookup (which fills the record).
// p noted of the scalar tag the site record e gives in sv, a one-element
// structure (hv: the object whose instance data it is, or null), as
// pending_note notes it.
KWO_HOT void note_by_site(kwo_struct::Pending *p, KWO_VARIABLE *sv, const KWO_HEAPVAR *hv, const TagSite &e) {
  p->sv = sv;
  p->sdef = sv->value.s.sdef;
  p->n = 1;
  p->off = e.off;
  p->index = 0;
  p->hvid = hv ? hv->id : 0;
  p->tag = e.tag;
  p->type = (int16_t)e.type;
  p->level = 0;
}

KWO_HOT bool site_note(kwo_struct::Pending *p, KWO_VARIABLE *base, bool local, KWO_IDENT *id, const UCHAR *at,
                       bool method) {
  TagSite &e = tag_site_at(at);
  if (KWO_InterpRefDepth < kwo_struct::kChainLimit) {
    KWO_HEAPVAR *hv = nullptr;
    KWO_VARIABLE *sv = kwo_struct::quick_holder_in(base, method, &hv);
    // (A structure that is no local's may be a heap variable's value: the
    // lookup finds which.)
    if (sv && (hv || local) && site_gives(e, id, sv->value.s.sdef)) {
      note_by_site(p, sv, hv, e);
      return true;
    }
  }
  if (!kwo_struct::pending_note(p, base, local, id, -1, false, tag_guess_at(at))) return false;
  const KWO_STRUCTDEF_TAG &t = p->sdef->tags[p->tag];
  site_fill(e, id, p->sdef, p->tag, t.var.type, t.var.flags, t.offset);
  return true;
}

// v.name = x of tag entry dp for a plain scalar tag and a plain number x of
// its type; false (nothing done) when the general way must store it.
// n bytes of a plain number's value (kEltSize's 1, 2, 4 or 8) copied by a
// move of that size, not the library's copy of any length.
KWO_HOT void copy_elt(void *dst, const void *src, size_t n) {
  switch (n) {
    case 8: std::memcpy(dst, src, 8); break;
    case 4: std::memcpy(dst, src, 4); break;
    case 2: std::memcpy(dst, src, 2); break;
    case 1: std::memcpy(dst, src, 1); break;
    default: std::memcpy(dst, src, n); break;
  }
}
// ++ or -- of one number of type tc at d (the library's step; what is no
// number, the library's increment, which refuses it). Out of line: the
// loop's code keeps its size and layout.
[[maybe_unused]] __attribute__((noinline)) void incdec_data(int tc, void *d, bool up) {
  if (!kwo_ops::step_one(tc, d, up)) KWO_VarIncrementData(tc, d, 1, up ? 1 : 0);
}

KWO_HOT bool tag_store_from(const DIns *dp, KWO_VARIABLE *base, const KWO_VARIABLE *value, bool method) {
  if ((base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) || !number_scalar(value))
    return false;
  KWO_VARIABLE *sv = kwo_struct::quick_holder_in(base, method, nullptr, dp->a == param_word(0));
  if (!sv) return false;
  int type;
  UCHAR *dst = site_tag_data(dp, sv, &type);
  if (!dst || type != value->type) return false;
  copy_elt(dst, &value->value, kEltSize[type]);
  return true;
}

// The tag's name of chain entry dp reading v.name[i] (aux 5) or v[i].name
// (aux 6).
inline KWO_IDENT *tag_element_id(const DIns *dp) {
  return static_cast<KWO_IDENT *>(dp->aux == 5 ? kwo_code_ptr(dp->at + kwo_instruction_length(dp->at + 1) + 1,
                                                              KWO_OFF_TAGSUB_PTR)
                                               : kwo_code_ptr(dp->at + 8, 8));
}

// v.name[i] (aux 5) and v[i].name (aux 6) of chain entry dp, the tag id,
// of plain numbers, i a scalar from 0 within the bound: the element read
// without a chain into the destination; false (nothing done) otherwise.
KWO_HOT bool tag_element_into(const DIns *dp, const KWO_IDENT *id, KWO_VARIABLE *base, const KWO_VARIABLE *iv,
                              char *const *bases) {
  KWO_VARIABLE *sv = dp->aux == 5 ? kwo_struct::quick_holder(base) : base;
  if (!sv || sv->type != TYP_STRUCT || (sv->flags & (VAR_FILE | VAR_TEMPORARY)) != 0 || !(sv->flags & VAR_STRUCT))
    return false;
  const KWO_STRUCTDEF *def = sv->value.s.sdef;
  int32_t &g = *tag_guess_at(dp->at);
  if ((uint32_t)g >= (uint32_t)def->ntags || def->tags[g].id != id) {
    int32_t k = 0;
    while (k < def->ntags && def->tags[k].id != id) k++;
    if (k == def->ntags) return false;
    g = k;
  }
  const KWO_STRUCTDEF_TAG *t = &def->tags[g];
  const int tc = t->var.type;
  const bool tag_array = (t->var.flags & VAR_ARRAY) != 0;
  if (!kEltSize[tc] || (t->var.flags & VAR_BOOLEAN) || tag_array != (dp->aux == 5)) return false;
  const int64_t bound = dp->aux == 5 ? t->var.value.arr->n_elts : sv->value.s.arr->n_elts;
  int64_t off;
  if (!scalar_index(iv, &off) || off < 0 || off >= bound || !dest_ok(dp->c, tc, bases)) return false;
  return data_result(sv->value.s.arr->data + t->offset +
                         (dp->aux == 5 ? off * (int64_t)kEltSize[tc] : off * (int64_t)def->length),
                     tc, dp->c, bases);
}

// Reads element off of plain array v as a scalar of its type into the
// destination c.
KWO_HOT bool element_result(const KWO_VARIABLE *v, int64_t off, int32_t c,
                                                          char *const *bases) {
  const int tc = v->type;
  return data_result(v->value.arr->data + off * (int64_t)kEltSize[tc], tc, c, bases);
}

// ---- Calls ----

// Decoded callers one activation keeps waiting for their callee's RETURN;
// deeper calls run stored.
constexpr int kDecodedDepth = 128;

inline const CallSide *side_of(const DIns *dp) {
  return reinterpret_cast<const CallSide *>(reinterpret_cast<const char *>(dp) + dp->c);
}
inline CallSide *side_of(DIns *dp) { return reinterpret_cast<CallSide *>(reinterpret_cast<char *>(dp) + dp->c); }
// The side records of a CALL entry and of a METHOD entry.
inline RoutineSide *routine_side_of(DIns *dp) { return static_cast<RoutineSide *>(side_of(dp)); }
inline MethodSide *method_side_of(DIns *dp) { return static_cast<MethodSide *>(side_of(dp)); }
inline LoopSide *loop_of(DIns *dp) { return reinterpret_cast<LoopSide *>(reinterpret_cast<char *>(dp) + dp->c); }

// The method cached_method finds for recv at a decoded call site, made again
// into the site's guess.
[[maybe_unused]] __attribute__((noinline)) PROBLK *site_method_slow(MethodSite *site, KWO_VARIABLE *recv, KWO_IDENT *id, bool fn,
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
KWO_HOT KWO_VARIABLE **method_frame(PROBLK *r, int argc, UCHAR **npc, KWO_VARIABLE **sp,
                                                                  bool fn, KWO_HEAPVAR *hv) {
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

// method_frame for a site whose guess found r fit: the decoded call, SELF
// bound as method_frame binds it. Null (nothing done) when the common call
// must make it.
template <class Failed>
KWO_HOT KWO_FRAME *method_decoded(PROBLK *r, int argc, KWO_FRAME *caller,
                                                                 KWO_VARIABLE **&sp, KWO_HEAPVAR *hv,
                                                                 const Failed &failed) {
  KWO_VARIABLE *recv = sp[1 - argc];
  KWO_FRAME *f = kwo_frame::call_decoded(r, caller, argc, sp, failed, 1);
  if (__builtin_expect(!f, 0)) return nullptr;
  self_bind(f, recv, hv);
  return f;
}

// The site's guess for recv while the object's instance definition and the
// lookup generation are the guess's; null otherwise.
KWO_HOT PROBLK *site_method(MethodSite *site, KWO_VARIABLE *recv, KWO_HEAPVAR **hv) {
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

// The guess of method site s for built-in method sys, found for recv: the
// method's direct form, when it has one for the call.
[[maybe_unused]] __attribute__((noinline)) void site_builtin(MethodSide *s, KWO_VARIABLE *recv, KWO_SYSFUN_DEF2 *sys) {
  MethodSite &m = s->msite;
  const KWO_STRUCTDEF *sdef = kwo_heap::find_fast(recv->value.hvid)->value.value.s.sdef;
  if (m.direct && m.sdef == sdef && m.generation == kwo_method_generation) return;
  int32_t handle = 0;
  if (int d = kwo_coll::direct_method(sys, const_cast<KWO_STRUCTDEF *>(sdef), s->argc, s->fn, &handle))
    m = {sdef, nullptr, kwo_method_generation, false, static_cast<uint8_t>(d), handle};
}

// The call of the built-in its guess names on the object's store, as the
// built-in's positional form does it; the operand stack's new top, or null
// (nothing done) when the common call must make it.
[[maybe_unused]] __attribute__((noinline)) KWO_VARIABLE **direct_builtin(const DIns *dp, MethodSide *s, KWO_VARIABLE **sp,
                                                        KWO_HEAPVAR *hv) {
  MethodSite &m = s->msite;
  if (!m.direct) return nullptr;
  const kwo_coll::DirectMethod &form = kwo_coll::g_direct_methods[m.direct - 1];
  KWO_SYSFUN_DEF2 *sys = form.routine;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if ((seg && *seg->end != nullptr) || (sys->flags & KWO_SYSFUN_DEF_F_PROFILED)) return nullptr;
  KWO_LONG64 store;
  std::memcpy(&store, hv->value.value.s.arr->data + m.handle, sizeof store);
  if (!store) return nullptr;
  const int argc = s->argc;
  KWO_VARIABLE **base = sp - argc + 1;
  KWO_InterpSP = sp;
  g_decoded_pos = {dp->at, sp};
  set_sysrtn(sys);
  KWO_VARIABLE *res = nullptr;
  if (!form.run(store, base, &res)) {
    set_sysrtn(nullptr);
    return nullptr;
  }
  if (argc == 2 && base[1] != res) kwo_op::free_temp_fast(base[1]);
  set_sysrtn(nullptr);
  if (!s->fn) return base - 1;
  *base = res;
  return base;
}

// Before a method call the decoded call does not make: false when the
// stack's overflow guard is written; else the position and the call's kind
// set.
inline bool method_common(const DIns *dp, const CallSide *s, KWO_VARIABLE **sp) {
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && *seg->end != nullptr) return false;
  KWO_InterpSP = sp;
  g_decoded_pos = {dp->at, sp};
  KWO_InterpFunctionCall = s->fn;
  return true;
}

// Whether a site whose guess holds for r enters r's decoded form.
KWO_HOT bool site_enters(bool fit, const PROBLK *r, int depth) {
  // (The last waiting place is kept for a callee the common call makes.)
  return fit && depth < kDecodedDepth - 1 && !(r->flags & PROBLK_F_ACTIVE);
}

// A call site's guess made again for its callee.
[[maybe_unused]] __attribute__((noinline)) void call_site_refresh(RoutineSide *s, PROBLK *r, bool method) {
  Decoded *d = call_form_slow(r, &s->cache);
  s->fit = d && s->cache.entry && !(r->flags & PROBLK_F_PROFILED) &&
                 (s->planned ? r->code != nullptr : kwo_frame::site_fit(r, s->argc, s->fn, method)) &&
                 d->local_limit <= (uint64_t)std::max(r->nlocals, r->nparams) * sizeof(KWO_VARIABLE);
  s->quick = !s->fit || method != ((r->flags & PROBLK_F_METHOD) != 0) || !d->pure || s->fn != (d->pure->out < 0) ? 0
             : s->fn                                                      ? kQuickFunction
                                                                          : kQuickProcedure;
}

// The stand-in result a RETURN of a plain number hands to the common
// return, which takes a constant back as it is; its value is never read.
[[maybe_unused]] KWO_VARIABLE g_return_cell = {TYP_LONG, VAR_CONSTANT, 0, {}};

}  // namespace

// ---- Out of line (interp_decoded_slow.cpp) ----
// Writes entry e's picture into frame f's operand stack (the slots its
// picture names, scratch cells made temporaries) and publishes it as the
// position: the operand-stack top the stored form has at e.
KWO_VARIABLE **flush_entry(const DIns *e, KWO_FRAME *f, const Decoded *d);
// The same for the slots below e's own operands (which e has taken).
KWO_VARIABLE **flush_below(const DIns *e, KWO_FRAME *f, const Decoded *d);
// The same for the top argc slots of call entry e alone: its arguments, as
// the call binds them (the callee's slots are above the caller's others).
KWO_VARIABLE **flush_args(const DIns *e, KWO_FRAME *f, const Decoded *d, int argc);
// Slots [from, to) of frame f hold their values themselves (a generic
// step's): their scratch cells are marked.
void mark_slots(KWO_FRAME *f, int from, int to);
// The entry the stored form's position pc (the operand-stack top sp, after
// a generic step) goes on at in form d: the stored instructions the picture
// names between pc and that entry are run too (pc and sp move past them).
// Null when pc is none of the form's block starts or the operand stack is
// not the picture's there.
DIns *land(Decoded *d, UCHAR *&pc, KWO_VARIABLE **&sp, bool &attr, KWO_FRAME *f);
// The stored position of the block start entry e of form d stands for (a
// loop's round, a jump's target: the picture canonical there) and the
// operand-stack top there; null when e is none.
UCHAR *block_start_of(const Decoded *d, const DIns *e, KWO_FRAME *f, KWO_VARIABLE ***sp);
// A named value of the picture (local, parameter, constant) as the flush
// writes it into a slot.
KWO_VARIABLE *picture_cell(uint32_t w, const Decoded *d, KWO_FRAME *f);

}  // namespace kwo_interp
