// The rounds of a loop run by its body's steps: a FOR loop (by its step), a
// FOREACH loop over a plain numeric array (by its usual step), a WHILE loop
// or one closed by GOTO (by its jump back) or a REPEAT loop (by its test
// that goes back) whose body is plain arithmetic on scalars (the typed
// operators, tests and jumps, CASE and SWITCH labels, ++ and --, numbers
// stored, unary operators, && and ||, typed array elements read and
// stored, structure tags read and stored, the built-in functions the call
// entry computes itself, system variables, loops of those inside) runs as a list of small
// steps on the cells its entries name, found when the rounds begin, instead
// of entry by entry through the loop's dispatch. Each step checks the types
// its entry's handler checks, every round; anything else hands back to that
// entry, which then runs as it always does. Rounds end at the round's
// boundary when the attention word asks (an interrupt, a timer, a step or
// the floating-point check). Only the loop's file includes this.
#pragma once
#include "compiler/interp_decoded_steps.h"
#include "compiler/interp_decoded_calls.h"

namespace kwo_interp {

namespace {

// The most entries a body run this way has.
constexpr int kRoundsMax = 128;

struct RoundStep;
// A step's work: 0 when done, 1 when it branches (to its target), -1 when
// its operands are not what it takes (the round hands back at its entry).
using RoundFn = int (*)(const RoundStep &);
struct RoundStep {
  mutable RoundFn fn;  // (a CASE label's step turns into its selector type's)
  KWO_VARIABLE *l, *r, *d;  // the operands and the destination
  KWO_VARIABLE *e;          // a second subscript
  bool d_slot;              // the destination is a slot's scratch cell
  bool mixed;               // operands of other types may be converted (no retyped constant)
  uint16_t target;          // the step a branch goes to (n: the loop's end; kLeave: out)
  uint8_t tc;               // an operator's type: the one its handler computes in
  uint8_t op;               // the stored opcode
  uint8_t flip;             // a comparison's value negated (its ~ taken with it)
  bool skip;                // a comparison steps over the entry after it
  bool andor;               // a comparison takes the && or || test after it,
  bool and_jump;            // an && (else ||)
  uint16_t next;            // where a step that took the step after it goes on (its 2)
  uint16_t cmpk;            // a comparison's typed kind (0: not one)
  int32_t c;                // the entry's destination word (a unary operator's)
  char *const *bases;       // the loop's bases, for the words
  DIns *entry;              // the entry the step stands for
  DIns *leave;              // a branch out of the loop: its target
  CallSide *side;           // a built-in function's call
  const KWO_IDENT *id;      // a tag's name
  UCHAR *statement;         // its statement's boundary
  // A tag step's or a chain's begin's structure definition met last and
  // what its tag is there: the tag's data offset, its type, and for an
  // element its stride and the tag array's bound.
  mutable const KWO_STRUCTDEF *sdef;
  mutable int64_t off, stride, bound;
  mutable uint8_t ttc;
  // A step is a chain's begin or a step of a chain: what each keeps
  // shares one place.
  union {
    // A chain's begin: the data its tag stands at and the tag's type,
    // found each round.
    struct {
      mutable UCHAR *cdata;
      mutable int16_t ctype;
      bool local;  // the chain's base is a local variable
    };
    // A step of a statement's chain: the chain's begin.
    const RoundStep *chain;
  };
  // The entry a step hands back at: its own, or for the steps of a
  // statement's chain its begin's.
  DIns *back;
  // A slot's place on the operand stack (a CASE selector's, a flush's
  // first), where a named cell waits when its scratch cell is marked.
  KWO_VARIABLE **stk;
  // A CASE label that is a constant: its value in the selector's type, once
  // the step met a selector of a typed type.
  bool kconst;
  mutable uint64_t kbits;
  // An operator's typed handler number; for two operators made one step
  // (round_arith2), the first's value's slot and the second's entry.
  uint16_t kind;
  bool fused;
  KWO_VARIABLE *mid;
  DIns *back2;
};
constexpr uint16_t kLeave = 0xffff;

// A destination that takes a plain value of type TC as it stands.
template <int TC>
KWO_HOT bool round_dest_ok(const RoundStep &s) {
  return s.d_slot || head_of(s.d) == TC || plain_into(s.d);
}

// The two operands as T, as the typed handler of type TC reads them.
template <int Op, class T, int TC>
KWO_HOT bool round_operands(const RoundStep &s, T *x, T *y) {
  const uint16_t hl = head_of(s.l), hr = head_of(s.r);
  if (__builtin_expect(((hl ^ TC) | (hr ^ TC)) == 0, 1)) {
    *x = value_as<T>(s.l);
    *y = value_as<T>(s.r);
    return true;
  }
  if ((hl | hr) < 16 && s.mixed && (*g_mixed)[Op - OP_ADD][hl * 16 + hr] == TC) {
    *x = hl == TC ? value_as<T>(s.l) : converted<T>(s.l, hl);
    *y = hr == TC ? value_as<T>(s.r) : converted<T>(s.r, hr);
    return true;
  }
  return false;
}

template <int Op, class T, int TC>
int round_arith(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y) || !round_dest_ok<TC>(s), 0)) return -1;
  put_scalar(s.d, TC, arith<Op, T>(x, y));
  return 0;
}

// Two operators of one type, the second taking the first's value from its
// slot ("c = c + (i mod 7)"), as one step: the value kept between them, not
// stored. Op is the first; the second's operator is op, its other operand e
// (on the left when flip) and its destination d. The first's operands not
// as its handler takes them: back at its entry (-1); the second's: the
// first's value into its slot (mid) and back at the second's entry (-2).
// (The first operator's part of both: the second's operands a and b, or -1
// or -2 as above; Dest: the second stores into d.)
template <int Op, class T, int TC, bool Dest>
KWO_HOT int round_first(const RoundStep &s, T *a, T *b) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y), 0)) return -1;
  const T z = arith<Op, T>(x, y);
  if (__builtin_expect(head_of(s.e) != TC || (Dest && !round_dest_ok<TC>(s)), 0)) {
    put_scalar(s.mid, TC, z);
    return -2;
  }
  const T w = value_as<T>(s.e);
  *a = s.flip ? w : z;
  *b = s.flip ? z : w;
  return 0;
}
template <int Op, class T, int TC>
int round_arith2(const RoundStep &s) {
  T a, b;
  if (const int r = round_first<Op, T, TC, true>(s, &a, &b)) return r;
  T v;
  switch (s.op) {
    case OP_ADD: v = arith<OP_ADD, T>(a, b); break;
    case OP_SUB: v = arith<OP_SUB, T>(a, b); break;
    case OP_MUL: v = arith<OP_MUL, T>(a, b); break;
    case OP_DIV: v = arith<OP_DIV, T>(a, b); break;
    case OP_MOD: v = arith<OP_MOD, T>(a, b); break;
    case OP_MIN: v = arith<OP_MIN, T>(a, b); break;
    case OP_MAX: v = arith<OP_MAX, T>(a, b); break;
    case OP_AND: v = arith<OP_AND, T>(a, b); break;
    case OP_OR: v = arith<OP_OR, T>(a, b); break;
    default:
      if constexpr (!std::is_floating_point_v<T>) v = arith<OP_XOR, T>(a, b);
      else v = a;  // (no XOR handler of a float type is chosen)
      break;
  }
  put_scalar(s.d, TC, v);
  return 0;
}

// An operator and a test of its value against another operand of its type
// ("if (i mod 3) eq 0"), as one step: on when true, the test's branch when
// false. Op is the operator; the test's comparison is op, its other operand
// e (on the left when flip). As round_arith2, -1 and -2.
template <int Op, class T, int TC>
int round_arith_test(const RoundStep &s) {
  T a, b;
  if (const int r = round_first<Op, T, TC, false>(s, &a, &b)) return r;
  bool t;
  switch (s.op) {
    case OP_EQ: t = compare<OP_EQ, T>(a, b); break;
    case OP_NE: t = compare<OP_NE, T>(a, b); break;
    case OP_LE: t = compare<OP_LE, T>(a, b); break;
    case OP_LT: t = compare<OP_LT, T>(a, b); break;
    case OP_GE: t = compare<OP_GE, T>(a, b); break;
    default: t = compare<OP_GT, T>(a, b); break;
  }
  return t ? 0 : 1;
}

// A test: on when true, its branch when false.
template <int Op, class T, int TC>
int round_test(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y), 0)) return -1;
  return compare<Op, T>(x, y) ? 0 : 1;
}

// A comparison's BYTE into its destination (a truth or ~ after it taken
// with it: that entry stepped over).
template <int Op, class T, int TC>
int round_compare(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y) || !round_dest_ok<TYP_BYTE>(s), 0)) return -1;
  put_scalar(s.d, TYP_BYTE, (uint8_t)((uint8_t)compare<Op, T>(x, y) ^ s.flip));
  return s.skip ? 1 : 0;
}

// A comparison whose value the && or || test after it takes (as the
// entries take it): on past the test (2), or the test's branch with the
// value in the slot the test leaves it in, which is the comparison's own.
template <int Op, class T, int TC>
int round_compare_andor(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y), 0)) return -1;
  const bool t = compare<Op, T>(x, y);
  if (s.and_jump == t) return 2;
  put_scalar(s.d, TYP_BYTE, (uint8_t)t);
  return 1;
}
// A comparison (its ~ with it) whose value only IF's test takes: on past
// the test when true (2), the test's branch when false.
template <int Op, class T, int TC>
int round_compare_jump(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y), 0)) return -1;
  return compare<Op, T>(x, y) != (bool)s.flip ? 2 : 1;
}

// -x, NOT x, ~x of a plain number of type TC, as the unary entry makes them.
template <class T, int TC>
int round_unary(const RoundStep &s) {
  if (__builtin_expect(!number_scalar(s.l) || (head_of(s.l) & ~kLooseHead) != TC, 0)) return -1;
  return unary_typed<T>(s.op, TC, s.l, s.c, s.bases) ? 0 : -1;
}
int round_truth(const RoundStep &s) {
  const int t = plain_truth(s.l, true);
  if (t < 0 || !round_dest_ok<TYP_BYTE>(s)) return -1;
  put_scalar(s.d, TYP_BYTE, (uint8_t)t);
  return 0;
}
// IF's test: on when true, its branch when false.
int round_truth_jump(const RoundStep &s) {
  const int t = plain_truth(s.l, s.op == OP_JUMP_FALSE_PRED);
  if (t < 0) return -1;
  return t ? 0 : 1;
}
// && and ||: on, or the branch with the truth in the slot it leaves (d).
int round_andor(const RoundStep &s) {
  const int t = plain_truth(s.l, true);
  if (t < 0) return -1;
  if ((s.op == OP_AND_JUMP) == (t != 0)) return 0;
  put_scalar(s.d, TYP_BYTE, (uint8_t)t);
  return 1;
}

// x = a[i] (a[i, j]) and a[i] = x (a[i, j] = x) of an array of type TC.
template <class T, int TC>
int round_read(const RoundStep &s) {
  if (__builtin_expect((head_of(s.l) & ~kReadArrayLoose) != (TC | kArrayHead), 0)) return -1;
  const KWO_ARRAY *arr = s.l->value.arr;
  int64_t off;
  if (!(s.e ? index2_in(arr, s.r, s.e, &off) : index_in(s.r, arr->n_elts, &off)) || !round_dest_ok<TC>(s)) return -1;
  T x;
  std::memcpy(&x, arr->data + off * (int64_t)sizeof(T), sizeof x);
  put_scalar(s.d, TC, x);
  return 0;
}
template <class T, int TC>
int round_write(const RoundStep &s) {
  if (__builtin_expect(((head_of(s.d) & ~kStoreArrayLoose) != (TC | kArrayHead)) |
                           ((head_of(s.l) & ~kLooseHead) != TC), 0))
    return -1;
  KWO_ARRAY *arr = s.d->value.arr;
  int64_t off;
  if (!(s.e ? index2_in(arr, s.r, s.e, &off) : index_in(s.r, arr->n_elts, &off))) return -1;
  std::memcpy(arr->data + off * (int64_t)sizeof(T), &s.l->value, sizeof(T));
  return 0;
}

// A built-in function of one number the call entry computes itself (ISHFT
// of two), into the call's destination as that entry puts it.
// A built-in function's value into its destination, with the state the
// common call leaves after it.
template <class T>
inline void round_call_done(const CallSide *cs, int tc, T x, char *const *bases) {
  KWO_InterpFunctionCall = true;
  KWO_InterpCallPosition = cs->resume;
  set_sysrtn(nullptr);
  put_result((int32_t)cs->dest, tc, x, bases);
}
RoundFn round_builtin_of(const CallSide *cs, const KWO_VARIABLE *v);
int round_builtin(const RoundStep &s) {
  CallSide *cs = s.side;
  KWO_ALLTYPES qx;
  const int qt = cs->quick == Q_ISHFT ? quick_ishft(cs, s.l, s.r, &qx) : quick_builtin(cs, s.l, &qx);
  if (__builtin_expect(qt == 0 || !dest_ok((int32_t)cs->dest, qt, s.bases), 0)) return -1;
  // An argument of a type whose step is its own (one in a slot, which the
  // rounds' start could not tell, or one whose type changed): that step
  // from the next round on. (Found before the value goes in: the argument's
  // slot may be the value's.)
  if (cs->quick == Q_MATH || cs->quick == Q_CONV) s.fn = round_builtin_of(cs, s.l);
  round_call_done(cs, qt, qx, s.bases);
  return 0;
}
// The built-ins of one argument loops call most, as the rounds began with
// them: a math function of a plain DOUBLE or FLOAT (its scalar kernel) and
// a type conversion of a plain number of the type met then. Any other
// argument, a built-in disabled or profiled meanwhile, or a destination
// that does not take the value: the general step.
template <class T, int TC>
int round_math(const RoundStep &s) {
  const CallSide *cs = s.side;
  if (__builtin_expect(head_of(s.l) != TC || !quick_open(cs) || !dest_ok((int32_t)cs->dest, TC, s.bases), 0))
    return round_builtin(s);
  const T x = value_as<T>(s.l);
  if constexpr (TC == TYP_DOUBLE) round_call_done(cs, TC, kwo_ops::u_scalar_d[cs->quick_arg](x), s.bases);
  else round_call_done(cs, TC, kwo_ops::u_scalar_f[cs->quick_arg](x), s.bases);
  return 0;
}

template <class S, int SC, class D, int DC>
int round_conv(const RoundStep &s) {
  const CallSide *cs = s.side;
  if (__builtin_expect(head_of(s.l) != SC || !quick_open(cs) || !dest_ok((int32_t)cs->dest, DC, s.bases), 0))
    return round_builtin(s);
  round_call_done(cs, DC, kwo_values::cvt<S, D>(value_as<S>(s.l)), s.bases);
  return 0;
}
template <class S, int SC>
RoundFn round_conv_to(int to) {
  switch (to) {
#define KWO_ROUND_CONV_TO(tc, n, T) \
  case tc: return round_conv<S, SC, T, tc>;
    KWO_DT_TYPES(KWO_ROUND_CONV_TO)
#undef KWO_ROUND_CONV_TO
    default: return nullptr;
  }
}
// The step of built-in call cs whose argument is v when the rounds begin.
RoundFn round_builtin_of(const CallSide *cs, const KWO_VARIABLE *v) {
  const uint16_t h = head_of(v);
  if (cs->quick == Q_MATH && h == TYP_DOUBLE && kwo_ops::u_scalar_d[cs->quick_arg]) return round_math<double, TYP_DOUBLE>;
  if (cs->quick == Q_MATH && h == TYP_FLOAT && kwo_ops::u_scalar_f[cs->quick_arg]) return round_math<float, TYP_FLOAT>;
  if (cs->quick == Q_CONV && typed_type(cs->quick_arg) && h != cs->quick_arg) {
    RoundFn f = nullptr;
    switch (h) {
#define KWO_ROUND_CONV(tc, n, T) \
  case tc: f = round_conv_to<T, tc>(cs->quick_arg); break;
      KWO_DT_TYPES(KWO_ROUND_CONV)
#undef KWO_ROUND_CONV
      default: break;
    }
    if (f) return f;
  }
  return round_builtin;
}

// A system variable of a plain number kept in its record's storage (r: the
// record's storage, tc its type), into the slot.
int round_sysvar(const RoundStep &s) {
  KWO_ALLTYPES x{};
  copy_elt(&x, s.r, kEltSize[s.tc]);
  put_scalar(s.d, s.tc, x);
  return 0;
}

// v.name, v.name = x, and v.name[i] or v[i].name read. Where v is a
// structure in memory of the definition the step met last, the tag's data
// is found from what the step kept; anything else takes the entry's way,
// and what it finds for a structure is kept.
// (b: a structure whose data the step reads or writes as it stands.)
KWO_HOT bool round_tag_known(const RoundStep &s, const KWO_VARIABLE *b, uint8_t not_flags) {
  return b->type == TYP_STRUCT && (b->flags & (VAR_FILE | VAR_STRUCT | not_flags)) == VAR_STRUCT &&
         b->value.s.sdef == s.sdef && !kwo_property_store_pending;
}
// (bound < 0: the tag is an array of plain numbers, its bound its own.)
void round_tag_keep(const RoundStep &s, const KWO_VARIABLE *b, int64_t bound) {
  const KWO_STRUCTDEF *def = b->value.s.sdef;
  for (int32_t k = 0; k < def->ntags; k++)
    if (def->tags[k].id == s.id) {
      s.sdef = def;
      s.off = def->tags[k].offset;
      s.ttc = def->tags[k].var.type;
      s.stride = def->length;
      s.bound = bound < 0 ? def->tags[k].var.value.arr->n_elts : bound;
      return;
    }
}
KWO_HOT void round_tag_put(const RoundStep &s, const UCHAR *src) {
  switch (kEltSize[s.ttc]) {
    case 8: { uint64_t x; std::memcpy(&x, src, 8); put_scalar(s.d, s.ttc, x); break; }
    case 4: { uint32_t x; std::memcpy(&x, src, 4); put_scalar(s.d, s.ttc, x); break; }
    case 2: { uint16_t x; std::memcpy(&x, src, 2); put_scalar(s.d, s.ttc, x); break; }
    default: put_scalar(s.d, s.ttc, *src);
  }
}
// (The entries' ways, apart so that the steps' own stay small.)
__attribute__((noinline)) int round_tag_fetch_slow(const RoundStep &s) {
  if (!tag_fetch_into(s.entry, s.l, s.bases)) return -1;
  if (kwo_struct::one_struct(s.l)) round_tag_keep(s, s.l, 1);
  return 0;
}
__attribute__((noinline)) int round_tag_store_slow(const RoundStep &s) {
  if (!tag_store_from(s.entry, s.d, s.l)) return -1;
  if (kwo_struct::one_struct(s.d)) round_tag_keep(s, s.d, 1);
  return 0;
}
int round_tag_fetch(const RoundStep &s) {
  KWO_VARIABLE *b = s.l;
  if (__builtin_expect(round_tag_known(s, b, VAR_TEMPORARY) && b->value.s.arr->n_elts == 1 &&
                           (s.d_slot || head_of(s.d) == s.ttc || plain_into(s.d)), 1)) {
    round_tag_put(s, b->value.s.arr->data + s.off);
    return 0;
  }
  return round_tag_fetch_slow(s);
}
int round_tag_store(const RoundStep &s) {
  KWO_VARIABLE *b = s.d;
  const KWO_VARIABLE *v = s.l;
  if (__builtin_expect(round_tag_known(s, b, VAR_CONSTANT | VAR_TEMPORARY) && b->value.s.arr->n_elts == 1 &&
                           number_scalar(v) && v->type == s.ttc, 1)) {
    UCHAR *dst = b->value.s.arr->data + s.off;
    switch (kEltSize[s.ttc]) {
      case 8: std::memcpy(dst, &v->value, 8); break;
      case 4: std::memcpy(dst, &v->value, 4); break;
      case 2: std::memcpy(dst, &v->value, 2); break;
      default: *dst = v->value.c;
    }
    return 0;
  }
  return round_tag_store_slow(s);
}
__attribute__((noinline)) int round_tag_element_slow(const RoundStep &s) {
  KWO_VARIABLE *b = s.l;
  if (!tag_element_into(s.entry, s.id, b, s.r, s.bases)) return -1;
  if (s.entry->aux == 6) {
    round_tag_keep(s, b, 0);
  } else if (kwo_struct::one_struct(b)) {
    // (The tag is an array of plain numbers: tag_element_into found it.)
    round_tag_keep(s, b, -1);
  }
  return 0;
}
int round_tag_element(const RoundStep &s) {
  KWO_VARIABLE *b = s.l;
  int64_t ix;
  if (__builtin_expect(round_tag_known(s, b, VAR_TEMPORARY) && scalar_index(s.r, &ix) &&
                           (s.d_slot || head_of(s.d) == s.ttc || plain_into(s.d)), 1)) {
    const KWO_ARRAY *arr = b->value.s.arr;
    if (s.entry->aux == 5) {
      if (arr->n_elts == 1 && (uint64_t)ix < (uint64_t)s.bound) {
        round_tag_put(s, arr->data + s.off + ix * (int64_t)kEltSize[s.ttc]);
        return 0;
      }
    } else if ((uint64_t)ix < (uint64_t)arr->n_elts) {
      round_tag_put(s, arr->data + s.off + ix * s.stride);
      return 0;
    }
  }
  return round_tag_element_slow(s);
}

// A statement "v.name op= x", "v.name[i] = ...", "v[i].name = ..." (or
// with ++, --): its begin notes where the tag's data is, as the chain
// entry notes it; the op= fetch reads it, the store or the step writes it.
// Nothing between them but steps into slots, so a step that cannot go on
// hands back at the begin, whose entry then runs the statement again.
// (Where the base is a structure in memory of the definition the begin
// met last, the tag's data is found from what it kept: v.name and
// v.name[i] of one structure, v[i].name of an element.)
__attribute__((noinline)) int round_chain_begin_slow(const RoundStep &s, int64_t ix) {
  const DIns *e = s.entry;
  kwo_struct::Pending q;
  if (!kwo_struct::pending_note(&q, s.l, s.local, const_cast<KWO_IDENT *>(s.id), ix, e->aux == 8, tag_guess_at(e->at)))
    return -1;
  s.cdata = q.sv->value.s.arr->data + q.off;
  s.ctype = q.type;
  if (q.sv == s.l) {
    const KWO_STRUCTDEF_TAG &t = q.sdef->tags[q.tag];
    s.sdef = q.sdef;
    s.off = t.offset;
    s.ttc = (uint8_t)q.type;
    s.stride = e->aux == 8 ? q.sdef->length : (int64_t)kEltSize[q.type];
    s.bound = e->aux == 7 ? t.var.value.arr->n_elts : 0;
  }
  return 0;
}
int round_chain_begin(const RoundStep &s) {
  const DIns *e = s.entry;
  const KWO_VARIABLE *b = s.l;
  if (kwo_property_store_pending || (b->flags & (VAR_CONSTANT | VAR_TEMPORARY))) return -1;
  int64_t ix = -1;
  if (e->aux != 1 && (!scalar_index(s.r, &ix) || ix < 0)) return -1;
  if (__builtin_expect(s.ttc && round_tag_known(s, b, 0) && KWO_InterpRefDepth < kwo_struct::kChainLimit, 1)) {
    const KWO_ARRAY *arr = b->value.s.arr;
    const int64_t n = e->aux == 8 ? (int64_t)arr->n_elts : e->aux == 7 ? s.bound : 1;
    if (arr && (e->aux == 8 || arr->n_elts == 1) && ix < n) {
      s.cdata = arr->data + s.off + (ix < 0 ? 0 : ix * s.stride);
      s.ctype = s.ttc;
      return 0;
    }
  }
  return round_chain_begin_slow(s, ix);
}
int round_chain_fetch(const RoundStep &s) {
  return data_result(s.chain->cdata, s.chain->ctype, s.c, s.bases) ? 0 : -1;
}
int round_chain_store(const RoundStep &s) {
  const KWO_VARIABLE *v = s.l;
  const int t = s.chain->ctype;
  if (!number_scalar(v) || v->type != t) return -1;
  copy_elt(s.chain->cdata, &v->value, kEltSize[t]);
  return 0;
}
int round_chain_incdec(const RoundStep &s) {
  KWO_VarIncrementData(s.chain->ctype, s.chain->cdata, 1, s.op == OP_TAGREF_INC ? 1 : 0);
  return 0;
}
// The tag's name of chain begin e (aux 1: v.name, 7: v.name[i], 8:
// v[i].name), when its tag's instruction follows it as the chain entry
// takes it; else null.
inline KWO_IDENT *chain_begin_id(const DIns *e) {
  if (e->aux == 1)
    return e[1].at == e->at + 1 && e[2].at >= e->at + 17 ? static_cast<KWO_IDENT *>(kwo_code_ptr(e->at + 1, 8))
                                                          : nullptr;
  if (e->aux == 7) {
    const UCHAR *tag = e[1].at;
    return tag[0] == OP_TAG_SUBSCRIPT && e[2].at >= tag + 24
               ? static_cast<KWO_IDENT *>(kwo_code_ptr(tag, KWO_OFF_TAGSUB_PTR))
               : nullptr;
  }
  const UCHAR *tag = e->at + 8;
  return e[1].at == tag && e[2].at >= tag + 16 ? static_cast<KWO_IDENT *>(kwo_code_ptr(tag, 8)) : nullptr;
}

int round_jump(const RoundStep &) { return 1; }
// An entry whose handler is not one of the above this time.
int round_back(const RoundStep &) { return -1; }

template <class T, int TC, bool Up>
int round_incdec(const RoundStep &s) {
  if (__builtin_expect(head_of(s.d) != TC, 0)) return -1;
  const T v = value_as<T>(s.d);
  put_scalar(s.d, TC, Up ? arith<OP_ADD, T>(v, (T)1) : arith<OP_SUB, T>(v, (T)1));
  return 0;
}

int round_assign(const RoundStep &s) {
  // (The usual case first: a number into a variable of its own type, whose
  // head stays.)
  const uint16_t hl = head_of(s.l) & ~kLooseHead;
  if (__builtin_expect(hl == head_of(s.d) && typed_type(hl) && s.l != s.d, 1)) {
    std::memcpy(&s.d->value, &s.l->value, sizeof s.d->value);
    return 0;
  }
  if (__builtin_expect(!number_scalar(s.l) || !plain_into(s.d) || s.l == s.d, 0)) return -1;
  const KWO_ALLTYPES x = s.l->value;
  put_scalar(s.d, s.l->type, x);
  return 0;
}

// A CASE or SWITCH label against the selector (r), as its entry takes
// them: on when equal, its branch when not. A named selector waits in its
// slot itself (its scratch cell marked): the variable there is read.
int round_case(const RoundStep &s);
// The same for a constant label (its value in the selector's type TC in
// kbits) and a plain selector of type TC; anything else as above.
template <class T, int TC>
int round_case_k(const RoundStep &s) {
  const KWO_VARIABLE *sel = s.r;
  if ((head_of(sel) & 0xff) == kScratchMark && s.stk) sel = *s.stk;
  if (__builtin_expect(head_of(sel) != TC, 0)) return round_case(s);
  T k;
  std::memcpy(&k, &s.kbits, sizeof k);
  return value_as<T>(sel) == k ? 0 : 1;
}
int round_case(const RoundStep &s) {
  const KWO_VARIABLE *sel = s.r;
  if ((head_of(sel) & 0xff) == kScratchMark && s.stk) {
    sel = *s.stk;
    if (sel->flags & VAR_TEMPORARY) return -1;
  }
  const uint16_t hl = head_of(s.l) & ~kLooseHead, hs = head_of(sel) & ~kLooseHead;
  int eq = -1;
  switch (hs) {
#define KWO_ROUND_CASE(tc, n, T)                                                \
  case tc:                                                                      \
    eq = case_equal<T>(sel, s.l, hl);                                           \
    if (eq >= 0 && s.kconst) {                                                  \
      /* (the label's value kept, for the rounds' selectors of this type) */   \
      const T k = converted<T>(s.l, hl);                                        \
      s.kbits = 0;                                                              \
      std::memcpy(&s.kbits, &k, sizeof k);                                      \
      s.fn = round_case_k<T, tc>;                                               \
    }                                                                           \
    break;
    KWO_DT_TYPES(KWO_ROUND_CASE)
#undef KWO_ROUND_CASE
    default: break;
  }
  return eq == 1 ? 0 : eq == 0 ? 1 : -1;
}

// One or two named cells (l, r) into the slots they stand for (stk on),
// their scratch cells (e on) marked, as the flush entry writes them.
int round_flush(const RoundStep &s) {
  s.stk[0] = s.l;
  s.e[0].type = kScratchMark;
  if (s.r) {
    s.stk[1] = s.r;
    s.e[1].type = kScratchMark;
  }
  KWO_VARIABLE **fsp = s.stk - 1 + s.entry->depth;
  KWO_InterpSP = fsp;
  g_decoded_pos = {s.entry->at, fsp};
  return 0;
}

// A slot's value dropped: a plain number, or a named CASE selector waiting
// in it, owns nothing.
int round_pop(const RoundStep &s) {
  if (number_scalar(s.l)) return 0;
  if ((head_of(s.l) & 0xff) == kScratchMark && s.stk && !((*s.stk)->flags & VAR_TEMPORARY)) return 0;
  return -1;
}

// The step of the typed operator handler k (0: none), by the handler
// numbers' layout: for each type its arithmetic operators in order, then
// its compare-and-branch entries.
RoundFn round_fn_of(int k) {
  static const auto table = [] {
    std::array<RoundFn, T_KINDS> t{};
#define KWO_ROUND_FNS(tc, n, T)                                                                    \
  t[T_ADD_##n] = round_arith<OP_ADD, T, tc>;                                                       \
  t[T_SUB_##n] = round_arith<OP_SUB, T, tc>;                                                       \
  t[T_MUL_##n] = round_arith<OP_MUL, T, tc>;                                                       \
  t[T_DIV_##n] = round_arith<OP_DIV, T, tc>;                                                       \
  t[T_MOD_##n] = round_arith<OP_MOD, T, tc>;                                                       \
  t[T_MIN_##n] = round_arith<OP_MIN, T, tc>;                                                       \
  t[T_MAX_##n] = round_arith<OP_MAX, T, tc>;                                                       \
  t[T_AND_##n] = round_arith<OP_AND, T, tc>;                                                       \
  t[T_OR_##n] = round_arith<OP_OR, T, tc>;                                                         \
  if constexpr (!std::is_floating_point_v<T>) t[T_XOR_##n] = round_arith<OP_XOR, T, tc>;           \
  t[J_EQ_##n] = round_test<OP_EQ, T, tc>;                                                          \
  t[J_NE_##n] = round_test<OP_NE, T, tc>;                                                          \
  t[J_LE_##n] = round_test<OP_LE, T, tc>;                                                          \
  t[J_LT_##n] = round_test<OP_LT, T, tc>;                                                          \
  t[J_GE_##n] = round_test<OP_GE, T, tc>;                                                          \
  t[J_GT_##n] = round_test<OP_GT, T, tc>;                                                          \
  t[T_EQ_##n] = round_compare<OP_EQ, T, tc>;                                                       \
  t[T_NE_##n] = round_compare<OP_NE, T, tc>;                                                       \
  t[T_LE_##n] = round_compare<OP_LE, T, tc>;                                                       \
  t[T_LT_##n] = round_compare<OP_LT, T, tc>;                                                       \
  t[T_GE_##n] = round_compare<OP_GE, T, tc>;                                                       \
  t[T_GT_##n] = round_compare<OP_GT, T, tc>;                                                       \
  t[S_RD_##n] = round_read<T, tc>;                                                                 \
  t[S_WR_##n] = round_write<T, tc>;
    KWO_DT_TYPES(KWO_ROUND_FNS)
#undef KWO_ROUND_FNS
    return t;
  }();
  return k > 0 && k < T_KINDS ? table[(size_t)k] : nullptr;
}

// For the arithmetic handler k: its operator, and the steps of it followed
// by a second operator of its type (round_arith2) or by a test of its value
// (round_arith_test); for a compare-and-branch handler its comparison; 0
// and null for others.
struct ArithKind {
  uint8_t op;
  RoundFn then;   // followed by an operator
  RoundFn test;   // followed by a test
};
ArithKind round_arith_of(int k) {
  static const auto table = [] {
    std::array<ArithKind, T_KINDS> t{};
#define KWO_ROUND_ARITH2(tc, n, T)                                                               \
  t[T_ADD_##n] = {OP_ADD, round_arith2<OP_ADD, T, tc>, round_arith_test<OP_ADD, T, tc>};         \
  t[T_SUB_##n] = {OP_SUB, round_arith2<OP_SUB, T, tc>, round_arith_test<OP_SUB, T, tc>};         \
  t[T_MUL_##n] = {OP_MUL, round_arith2<OP_MUL, T, tc>, round_arith_test<OP_MUL, T, tc>};         \
  t[T_DIV_##n] = {OP_DIV, round_arith2<OP_DIV, T, tc>, round_arith_test<OP_DIV, T, tc>};         \
  t[T_MOD_##n] = {OP_MOD, round_arith2<OP_MOD, T, tc>, round_arith_test<OP_MOD, T, tc>};         \
  t[T_MIN_##n] = {OP_MIN, round_arith2<OP_MIN, T, tc>, round_arith_test<OP_MIN, T, tc>};         \
  t[T_MAX_##n] = {OP_MAX, round_arith2<OP_MAX, T, tc>, round_arith_test<OP_MAX, T, tc>};         \
  t[T_AND_##n] = {OP_AND, round_arith2<OP_AND, T, tc>, round_arith_test<OP_AND, T, tc>};         \
  t[T_OR_##n] = {OP_OR, round_arith2<OP_OR, T, tc>, round_arith_test<OP_OR, T, tc>};             \
  if constexpr (!std::is_floating_point_v<T>)                                                    \
    t[T_XOR_##n] = {OP_XOR, round_arith2<OP_XOR, T, tc>, round_arith_test<OP_XOR, T, tc>};       \
  t[J_EQ_##n].op = OP_EQ;                                                                        \
  t[J_NE_##n].op = OP_NE;                                                                        \
  t[J_LE_##n].op = OP_LE;                                                                        \
  t[J_LT_##n].op = OP_LT;                                                                        \
  t[J_GE_##n].op = OP_GE;                                                                        \
  t[J_GT_##n].op = OP_GT;
    KWO_DT_TYPES(KWO_ROUND_ARITH2)
#undef KWO_ROUND_ARITH2
    return t;
  }();
  return k > 0 && k < T_KINDS ? table[(size_t)k] : ArithKind{};
}

// The comparison steps that take the step after them, by typed kind:
// the && or || test (andor), or IF's test.
RoundFn round_compare_next_of(int k, bool andor) {
  static const auto table = [] {
    std::array<std::array<RoundFn, 2>, T_KINDS> t{};
#define KWO_ROUND_NEXT(tc, n, T)                                                                       \
  t[T_EQ_##n] = {round_compare_jump<OP_EQ, T, tc>, round_compare_andor<OP_EQ, T, tc>};                \
  t[T_NE_##n] = {round_compare_jump<OP_NE, T, tc>, round_compare_andor<OP_NE, T, tc>};                \
  t[T_LE_##n] = {round_compare_jump<OP_LE, T, tc>, round_compare_andor<OP_LE, T, tc>};                \
  t[T_LT_##n] = {round_compare_jump<OP_LT, T, tc>, round_compare_andor<OP_LT, T, tc>};                \
  t[T_GE_##n] = {round_compare_jump<OP_GE, T, tc>, round_compare_andor<OP_GE, T, tc>};                \
  t[T_GT_##n] = {round_compare_jump<OP_GT, T, tc>, round_compare_andor<OP_GT, T, tc>};
    KWO_DT_TYPES(KWO_ROUND_NEXT)
#undef KWO_ROUND_NEXT
    return t;
  }();
  return k > 0 && k < T_KINDS ? table[(size_t)k][andor] : nullptr;
}

RoundFn round_unary_of(int tc) {
  switch (tc) {
#define KWO_ROUND_UNARY(c, n, T) \
  case c: return round_unary<T, c>;
    KWO_DT_TYPES(KWO_ROUND_UNARY)
#undef KWO_ROUND_UNARY
    default: return nullptr;
  }
}
// A unary operator's first run in the rounds: the step of its operand's
// type then (an operand in a slot holds its value only once the steps
// before it ran).
int round_unary_first(const RoundStep &s) {
  const RoundFn fn = number_scalar(s.l) ? round_unary_of(head_of(s.l) & ~kLooseHead) : nullptr;
  if (!fn) return -1;
  s.fn = fn;
  return fn(s);
}

// The typed handler number (0: none) of handler h of the loop's table
// handlers, and the type it computes in (*tc): from a table of the typed
// handlers by address, made on the first call.
int handler_kind(const void *h, void *const *handlers, uint8_t *tc) {
  struct KindOf {
    const void *h;
    uint16_t k;
    uint8_t tc;
  };
  constexpr uint32_t kSlots = 1024;
  static KindOf map[kSlots];
  static void *const *built = nullptr;
  const auto slot = [](const void *p) { return (uint32_t)(((uintptr_t)p * 0x9E3779B97F4A7C15ull) >> 54) & (kSlots - 1); };
  if (built != handlers) {
    if (built) return 0;
    const auto add = [&](int k, int t) {
      uint32_t i = slot(handlers[k]);
      while (map[i].h && map[i].h != handlers[k]) i = (i + 1) & (kSlots - 1);
      map[i] = {handlers[k], (uint16_t)k, (uint8_t)t};
    };
#define KWO_ROUND_KINDS(c, n, T)                          \
  for (int k = T_ADD_##n; k <= P_POW_##n; k++) add(k, c); \
  add(S_RD_##n, c);                                       \
  add(S_WR_##n, c);
    KWO_DT_TYPES(KWO_ROUND_KINDS)
#undef KWO_ROUND_KINDS
    built = handlers;
  }
  for (uint32_t i = slot(h);; i = (i + 1) & (kSlots - 1)) {
    if (!map[i].h) return 0;
    if (map[i].h == h) {
      *tc = map[i].tc;
      return map[i].k;
    }
  }
}

RoundFn round_incdec_of(int tc, bool up) {
  switch (tc) {
#define KWO_ROUND_INCDEC(c, n, T) \
  case c: return up ? round_incdec<T, c, true> : round_incdec<T, c, false>;
    KWO_DT_TYPES(KWO_ROUND_INCDEC)
#undef KWO_ROUND_INCDEC
    default: return nullptr;
  }
}

// Whether a FOR loop of type t without an increment, its variable var at
// the start and its limit set up at init, has rounds enough that finding its
// body's steps pays.
bool rounds_many(int t, const KWO_VARIABLE *var, const UCHAR *init) {
  constexpr double kFew = 12;
  switch (t) {
#define KWO_ROUNDS_MANY(c, n, T)                           \
  case c: {                                                \
    T lim;                                                 \
    std::memcpy(&lim, init + 24, sizeof lim);              \
    return (double)lim - (double)value_as<T>(var) >= kFew; \
  }
    KWO_DT_TYPES(KWO_ROUNDS_MANY)
#undef KWO_ROUNDS_MANY
    default: return true;
  }
}

// How a run of rounds ended.
enum RoundsEnd { R_OFF, R_DONE, R_ATTENTION, R_BACK, R_STEP, R_LEAVE };
struct RoundsOut {
  RoundsEnd how;
  DIns *entry;  // R_BACK: the entry to go on at; R_LEAVE: the branch's target
  int rounds;   // the rounds run
};

// IF's test of an && or || made by steps: a branch of the && (||) test
// into IF's test of its value, false (true), goes where that test goes;
// then a comparison whose value IF's test alone takes, that test reached
// from it alone, takes the test with it.
void fuse_tests(RoundStep *steps, int n) {
  const auto test_of = [&](const RoundStep &s, int t) {
    return t < n && steps[t].fn == round_truth_jump && steps[t].l == s.d ? &steps[t] : nullptr;
  };
  for (int i = 0; i < n; i++) {
    RoundStep &s = steps[i];
    const bool and_jump = s.andor ? s.and_jump : s.op == OP_AND_JUMP;
    if (!(s.andor || s.fn == round_andor) || s.target == kLeave) continue;
    if (const RoundStep *x = test_of(s, s.target)) {
      if (and_jump) {
        s.target = x->target;
        s.leave = x->leave;
      } else {
        s.target = (uint16_t)(s.target + 1);
      }
    }
  }
  // (The branches into each step; a step is also reached from the one
  // before it unless that one always branches.)
  uint8_t into[kRoundsMax + 1] = {};
  for (int i = 0; i < n; i++) {
    const RoundStep &s = steps[i];
    if (s.target != kLeave && s.target <= n) into[s.target]++;
    if (s.andor) into[s.next]++;
  }
  for (int i = 0; i < n; i++) {
    RoundStep &s = steps[i];
    if (!s.cmpk || s.andor || !s.d_slot || s.fn == round_back) continue;
    // The test: the next step, or past the truth or ~ the comparison took
    // (that step reached from nowhere, the test from the comparison alone).
    const int t = s.skip ? s.target : s.next;
    const RoundStep *x = test_of(s, t);
    if (!x || (s.skip ? into[t] != 1 || t != i + 2 || into[i + 1] : into[t] || t != i + 1)) continue;
    s.fn = round_compare_next_of(s.cmpk, false);
    s.target = x->target;
    s.leave = x->leave;
    s.next = (uint16_t)(t + 1);
    s.skip = false;
  }
}

// The entries from body to the loop's end fe (its FOR step, the jump back
// of a WHILE or GOTO loop, the entry after a REPEAT loop's test) as steps,
// the operand cells those of the running frame (bases, its operand stack's
// slots from stack on); the count, or -1 when the body holds an entry no
// step stands for or a branch out of it backwards. (A branch back inside
// it, a loop inside, polls as the loop's own rounds do: round_body.)
// statement: the boundary in force where the body begins.
int rounds_plan(DIns *body, DIns *fe, UCHAR *statement, char *const *bases, void *const *handlers, char *dloc,
                KWO_VARIABLE **stack, RoundStep *steps) {
  if (body >= fe || fe - body > kRoundsMax) return -1;
  int idx[kRoundsMax + 1];  // entry's step number, by entry
  int n = 0;
  // A statement's chain begun and not yet ended: its begin's step, its end
  // and its op= fetch.
  int chain = -1;
  DIns *chain_end = nullptr, *chain_fetch = nullptr;
  // Entry e, an operator of the step before it's type taking that step's
  // value from its slot (w), made one step with it by fn, its operator or
  // comparison op (its other operand's cell: the one of l and r not the
  // slot's; its destination d, null for a test).
  const auto merge = [&](DIns *e, RoundStep &p, RoundFn fn, uint8_t op, uint32_t w, KWO_VARIABLE *l,
                         KWO_VARIABLE *r, KWO_VARIABLE *d, bool d_slot) {
    p.fn = fn;
    p.op = op;
    p.flip = e->b == w;
    p.e = e->b == w ? l : r;
    p.mid = p.d;
    p.d = d;
    p.d_slot = d_slot;
    p.back2 = e;
    p.fused = true;
    idx[e - body] = n - 1;
  };
  for (DIns *e = body; e < fe; e++) {
    idx[e - body] = n;
    if (e->h == handlers[K_LINE_FAST]) {
      statement = e->at;
      continue;
    }
    RoundStep &s = steps[n];
    s = RoundStep{};
    s.entry = e;
    s.back = e;
    s.statement = statement;
    s.fn = round_back;
    switch (e->kind) {
      case K_LINE:
        break;
      case K_BINOP:
        if (int k = handler_kind(e->h, handlers, &s.tc)) {
          if (RoundFn fn = round_fn_of(k)) {
            s.fn = fn;
            s.kind = (uint16_t)k;
            s.l = operand_cell(e->a, bases);
            s.r = operand_cell(e->b, bases);
            s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
            s.d = operand_cell((uint32_t)e->c, bases);
            s.mixed = !(e->aux & 0xc0);
            if (round_compare_next_of(k, false)) s.cmpk = (uint16_t)k;
            // An operator of the type of the one before it, taking that
            // one's value from its slot: the two one step.
            const ArithKind ak = round_arith_of(k);
            if (ak.op && n > 0 && chain < 0) {
              RoundStep &p = steps[n - 1];
              const ArithKind pk = round_arith_of(p.kind);
              const uint32_t w = (uint32_t)e[-1].c;
              if (p.entry == e - 1 && pk.then && !p.fused && p.tc == s.tc && p.d_slot && place_of(w) == P_SLOT &&
                  (e->a == w) != (e->b == w)) {
                merge(e, p, pk.then, ak.op, w, s.l, s.r, s.d, s.d_slot);
                continue;
              }
            }
            // A comparison's truth or ~ after it: made with it, that entry
            // stepped over (an && or || test after it runs as its own step).
            const uint8_t ao = e->aux & kAndOr;
            if (ao == kSkipTruth || ao == kSkipNot) {
              if (e + 2 > fe) return -1;
              s.skip = true;
              s.flip = ao == kSkipNot;
            } else if (ao == kAndOr && e + 1 < fe && e[1].kind == K_ANDOR_JUMP && e[1].h == handlers[K_ANDOR_JUMP] &&
                       e[1].c > 0 && s.d_slot && operand_cell(e[1].a, bases) == s.d &&
                       operand_cell(slot_word((uint32_t)e[1].depth - 1), bases) == s.d) {
              // The test taken with it: the test's own step is stepped over.
              if (RoundFn f2 = round_compare_next_of(k, true)) {
                s.fn = f2;
                s.andor = true;
                s.and_jump = e[1].at[0] == OP_AND_JUMP;
              }
            }
          }
        }
        break;
      case K_UNOP:
        if (e->h == handlers[K_UNOP]) {
          s.op = e->at[0];
          s.l = operand_cell(e->a, bases);
          s.c = e->c;
          s.bases = bases;
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.d = operand_cell((uint32_t)e->c, bases);
          s.fn = s.op == OP_TRUTH ? round_truth : round_unary_first;
        }
        break;
      case K_TRUTH_JUMP:
      case K_ANDOR_JUMP:
        if (e->c <= 0 && (e->kind == K_ANDOR_JUMP || e + e->c < body)) return -1;
        if (e->h == handlers[e->kind]) {
          s.op = e->at[0];
          s.l = operand_cell(e->a, bases);
          if (e->kind == K_ANDOR_JUMP) {
            s.d = operand_cell(slot_word((uint32_t)e->depth - 1), bases);
            s.fn = round_andor;
          } else {
            s.fn = round_truth_jump;
          }
        }
        break;
      case K_SUBSCRIPT:
        if (int k = handler_kind(e->h, handlers, &s.tc); k && k == typed_subscript_kind(s.tc, false)) {
          s.fn = round_fn_of(k);
          s.l = operand_cell(e->a, bases);
          s.r = operand_cell(e->b, bases);
          uint32_t dest;
          if (e->aux == 2) {
            s.e = operand_cell((uint32_t)e->c, bases);
            dest = slot_word((uint32_t)e->depth - 3);
          } else {
            dest = e->aux == 1 ? (uint32_t)e->c : slot_word((uint32_t)e->depth - 1);
          }
          s.d_slot = place_of(dest) == P_SLOT;
          s.d = operand_cell(dest, bases);
        }
        break;
      case K_SUBSCRIPT_STORE:
        if (e->aux == 4) return -1;  // a[i]++: its own entry
        if (int k = handler_kind(e->h, handlers, &s.tc); k && k == typed_subscript_kind(s.tc, true)) {
          s.fn = round_fn_of(k);
          s.d = operand_cell(e->a, bases);
          s.l = operand_cell(e->b, bases);
          if (e->aux == 2) {
            s.r = local_pair(dloc, e->c, 16);
            s.e = local_pair(dloc, e->c, 0);
          } else {
            s.r = operand_cell((uint32_t)e->c, bases);
          }
        }
        break;
      case K_SYSCALL: {
        CallSide *cs = side_of(e);
        if (e->h != handlers[K_SYSCALL] || !cs->quick || cs->nargw != cs->argc || cs->argc != (cs->quick == Q_ISHFT ? 2 : 1))
          return -1;
        s.side = cs;
        s.bases = bases;
        s.l = operand_cell(arg_word(cs, 0), bases);
        if (cs->quick == Q_ISHFT) s.r = operand_cell(arg_word(cs, 1), bases);
        s.fn = round_builtin_of(cs, s.l);
        break;
      }
      case K_SYSVAR: {
        // (As the entry takes it; nothing the rounds run changes the record.)
        const auto *rec = static_cast<const KWO_SYSVAR *>(kwo_code_ptr(e->at, 8));
        if (e->h != handlers[K_SYSVAR] || e->at[1] != 0 || rec->get || !rec->data || (rec->flags & KWO_SYSV_F_OWN_RESULT) ||
            (rec->variable.flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) != 0 || !kEltSize[rec->variable.type] ||
            rec->variable.type >= 16)
          return -1;
        s.tc = rec->variable.type;
        s.r = reinterpret_cast<KWO_VARIABLE *>(rec->data);
        s.d = operand_cell((uint32_t)e->c, bases);
        s.fn = round_sysvar;
        break;
      }
      case K_TAG_FETCH:
      case K_TAG_STORE:
        if (e->h == handlers[e->kind]) {
          s.id = static_cast<KWO_IDENT *>(kwo_code_ptr(e->at + 1, 8));
          s.bases = bases;
          if (e->kind == K_TAG_FETCH) {
            s.l = operand_cell(e->a, bases);
            s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
            s.d = operand_cell((uint32_t)e->c, bases);
            s.fn = round_tag_fetch;
          } else {
            s.d = operand_cell(e->a, bases);
            s.l = operand_cell(e->b, bases);
            s.fn = round_tag_store;
          }
        }
        break;
      case K_CHAIN:
        if (e->h != handlers[K_CHAIN]) return -1;
        if (e->aux == 5 || e->aux == 6) {
          // An element read on its own.
          s.l = operand_cell(e->a, bases);
          s.r = operand_cell(e->b, bases);
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.d = operand_cell((uint32_t)e->c, bases);
          s.id = tag_element_id(e);
          s.bases = bases;
          s.fn = round_tag_element;
        } else if (e->aux == 1 || e->aux == 7 || e->aux == 8) {
          // A statement's chain begun, its tag's entry with it.
          if (chain >= 0 || e->c < 2 || e + e->c >= fe || !(s.id = chain_begin_id(e))) return -1;
          s.l = operand_cell(e->a, bases);
          if (e->aux != 1) s.r = operand_cell(e->b, bases);
          s.local = place_of(e->a) == P_LOCAL;
          s.fn = round_chain_begin;
          chain = n;
          chain_end = e + e->c;
          chain_fetch = e + 2;  // (an op= statement's fetch: after the begin's tag entry)
          e++;
          idx[e - body] = n;
        } else if (chain >= 0 && e->aux == 4 && e == chain_fetch) {
          s.chain = &steps[chain];
          s.c = e->c;
          s.bases = bases;
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.fn = round_chain_fetch;
        } else if (chain >= 0 && (e->aux == 2 || e->aux == 3) && e == chain_end) {
          s.chain = &steps[chain];
          s.op = e->at[0];
          if (e->aux == 2) s.l = operand_cell(e->a, bases);
          s.fn = e->aux == 2 ? round_chain_store : round_chain_incdec;
        } else {
          return -1;
        }
        break;
      case K_CMP_JUMP:
        if (e->c <= 0 && e + e->c < body) return -1;
        if (int k = handler_kind(e->h, handlers, &s.tc)) {
          if (RoundFn fn = round_fn_of(k)) {
            s.fn = fn;
            s.l = operand_cell(e->a, bases);
            s.r = operand_cell(e->b, bases);
            s.mixed = !(e->aux & 0xc0);
            // A test of the value of the operator before it, of its type:
            // the two one step (its branch the test's).
            if (n > 0 && chain < 0) {
              RoundStep &p = steps[n - 1];
              const ArithKind pk = round_arith_of(p.kind), jk = round_arith_of(k);
              const uint32_t w = (uint32_t)e[-1].c;
              if (jk.op && p.entry == e - 1 && pk.test && !p.fused && p.tc == s.tc && p.d_slot &&
                  place_of(w) == P_SLOT && (e->a == w) != (e->b == w)) {
                merge(e, p, pk.test, jk.op, w, s.l, s.r, nullptr, false);
                continue;
              }
            }
          }
        }
        break;
      case K_JUMP:
        if ((e->c <= 0 && e + e->c < body) || e->h != handlers[K_JUMP]) return -1;
        s.fn = round_jump;
        break;
      case K_CASE_TEST:
        if (e->c <= 0) return -1;
        if (e->h == handlers[K_CASE_TEST]) {
          s.l = operand_cell(e->a, bases);
          s.r = operand_cell(e->b, bases);
          if (place_of(e->b) == P_SLOT) s.stk = stack + slot_of(e->b);
          s.kconst = place_of(e->a) == P_CONST;
          s.fn = round_case;
        }
        break;
      case K_FLUSH:
        // (Only the flush of one or two named cells; the general one's map
        // has no step.)
        if (!e->a || e->h != handlers[K_FLUSH]) return -1;
        s.l = operand_cell(e->a, bases);
        if (e->b) s.r = operand_cell(e->b, bases);
        s.stk = stack;
        s.e = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
        s.fn = round_flush;
        break;
      case K_POP:
        if (e->h == handlers[K_POP]) {
          s.l = operand_cell(e->a, bases);
          if (place_of(e->a) == P_SLOT) s.stk = stack + slot_of(e->a);
          s.fn = round_pop;
        }
        break;
      case K_INCDEC:
        if (e->h == handlers[K_INCDEC]) {
          const int op = e->at[0];
          s.d = operand_cell(e->a, bases);
          if (RoundFn fn = round_incdec_of(head_of(s.d), op == OP_INC || op == OP_INC_KEEP)) s.fn = fn;
        }
        break;
      case K_ASSIGN:
        if (e->h == handlers[K_ASSIGN]) {
          s.l = operand_cell(e->a, bases);
          s.d = operand_cell(e->b, bases);
          s.fn = round_assign;
        }
        break;
      default:
        return -1;
    }
    if (chain >= 0 && n != chain) {
      // Inside a statement's chain: steps whose values go into slots alone.
      s.back = steps[chain].entry;
      s.statement = steps[chain].statement;
      if (e == chain_end) {
        chain = -1;
      } else {
        const bool into_slot =
            e->kind == K_SYSCALL ? place_of(s.side->dest) == P_SLOT
            : e->kind == K_SYSVAR ? place_of((uint32_t)e->c) == P_SLOT
                                  : s.d_slot && !s.skip;
        if (!into_slot || (e->kind != K_BINOP && e->kind != K_UNOP && e->kind != K_SUBSCRIPT &&
                           e->kind != K_TAG_FETCH && e->kind != K_CHAIN && e->kind != K_SYSCALL &&
                           e->kind != K_SYSVAR))
          return -1;
      }
    }
    n++;
  }
  if (chain >= 0) return -1;
  idx[fe - body] = n;
  // Branches by step number (a target that is a boundary: the step after it).
  for (int i = 0; i < n; i++) {
    // (An operator and its test made one step branches as the test.)
    DIns *e = steps[i].fused && steps[i].back2->kind == K_CMP_JUMP ? steps[i].back2 : steps[i].entry;
    // (A comparison taking the && or || test after it branches as the test.)
    const bool andor = steps[i].andor;
    if (andor) e++;
    if (andor || e->kind == K_CMP_JUMP || e->kind == K_JUMP || e->kind == K_TRUTH_JUMP || e->kind == K_ANDOR_JUMP ||
        e->kind == K_CASE_TEST) {
      DIns *to = e + e->c;
      if (to < body) return -1;
      if (to <= fe) {
        steps[i].target = (uint16_t)idx[to - body];
      } else {
        steps[i].target = kLeave;
        steps[i].leave = to;
      }
    } else if (steps[i].skip)
      steps[i].target = (uint16_t)idx[e + 2 - body];
    // (Where a comparison goes on: past the test it took, or the next step.)
    if (andor || steps[i].cmpk) steps[i].next = (uint16_t)idx[e + 1 - body];
  }
  fuse_tests(steps, n);
  return n;
}

// The loop's own cells: its variable (a local of the loop's type, as the
// typed step takes it) and its limit.
struct RoundsLoop {
  UCHAR *init;
  KWO_VARIABLE *var;
  char *dloc;
  uint64_t dlim;
  bool var_written;  // a step stores into the variable
};

// The step of a loop of type T without an increment, on a variable no step
// stores into: its cell holds its type throughout (only the steps store).
template <class T>
KWO_HOT bool rounds_next(KWO_VARIABLE *var, T lim) {
  T v = value_as<T>(var);
  bool go;
  if constexpr (std::is_floating_point_v<T>) {
    go = std::isgreaterequal(lim - v, (T)1);
    v = (T)(v + (T)1);
  } else {
    go = v < lim;
    using U = std::make_unsigned_t<T>;
    v = (T)(U)((U)v + (U)1);
  }
  std::memcpy(&var->value, &v, sizeof v);
  return go;
}

// One round of the body's steps (to end): true when it reached the body's
// end; false when a step handed back or branched out of the loop, *o then
// saying where to go on (the statement set). *last: the step that ran last.
// A branch back inside the body (a loop inside, a REPEAT loop's test) is a
// round of its own: counted in *backs, and when the attention word asks,
// the branch's entry goes on instead, which polls as it branches.
KWO_HOT bool round_body(const RoundStep *steps, const RoundStep *end, const RoundStep **last, RoundsOut *o,
                        KWO_FRAME *df, int *backs = nullptr) {
  const RoundStep *s = steps;
  while (s < end) {
    const int r = s->fn(*s);
    *last = s;
    if (__builtin_expect(r == 0, 1)) {
      s++;
    } else if (r > 0) {
      if (r == 2) {
        // (On past the step after it, which it took.)
        s = steps + s->next;
        continue;
      }
      if (__builtin_expect(s->target == kLeave, 0)) {
        df->statement = s->statement;
        *o = {R_LEAVE, s->leave, 0};
        return false;
      }
      const RoundStep *to = steps + s->target;
      if (__builtin_expect(to <= s, 0)) {
        if (backs) ++*backs;
        if (attention() != 0) {
          df->statement = s->statement;
          *o = {R_BACK, s->back, 0};
          return false;
        }
      }
      s = to;
    } else {
      // (-2: the second operator of two made one step.)
      df->statement = s->statement;
      *o = {R_BACK, r == -2 ? s->back2 : s->back, 0};
      return false;
    }
  }
  return true;
}

// Rounds of the body (steps, n) and the loop's step, until the loop ends,
// the attention word asks for the round's boundary, or a step hands back.
template <class T, int TC, bool Step>
RoundsOut rounds_run(const RoundStep *steps, int n, const RoundsLoop &lp, KWO_FRAME *df) {
  int rounds = 0;
  const RoundStep *last = nullptr, *const end = steps + n;
  T lim;
  std::memcpy(&lim, lp.init + 24, sizeof lim);
  const bool own = !Step && !lp.var_written;
  for (;;) {
    RoundsOut o;
    if (__builtin_expect(!round_body(steps, end, &last, &o, df), 0)) return {o.how, o.entry, rounds};
    rounds++;
    bool go;
    if (__builtin_expect(own, 1)) {
      go = rounds_next<T>(lp.var, lim);
    } else if (__builtin_expect(!for_step<T, TC, Step>(lp.init, lp.dloc, lp.dlim, &go), 0)) {
      if (last) df->statement = last->statement;
      return {R_STEP, nullptr, rounds};
    }
    if (!go || __builtin_expect(attention() != 0, 0)) {
      if (last) df->statement = last->statement;
      return {go ? R_ATTENTION : R_DONE, nullptr, rounds};
    }
  }
}

// A body of one step "x = x op y" (or "x = y op x" of an operator whose
// order does not matter), y the loop variable or a cell no round changes:
// x and the variable are kept as values between rounds, and stored when
// the rounds end. Op one of those whose values never go wrong (no
// division), x of its type TC, the loop of type L (code LC) without an
// increment.
template <int Op, class T, int TC, class L, int LC>
RoundsOut rounds_sum(const RoundStep &s, bool from_var, T y, const RoundsLoop &lp, KWO_FRAME *df) {
  T x = value_as<T>(s.d);
  L v = value_as<L>(lp.var), lim;
  std::memcpy(&lim, lp.init + 24, sizeof lim);
  using U = std::make_unsigned_t<L>;
  int rounds = 0;
  RoundsEnd how;
  for (;;) {
    x = arith<Op, T>(x, from_var ? kwo_values::cvt<L, T>(v) : y);
    rounds++;
    const bool go = v < lim;
    v = (L)(U)((U)v + (U)1);
    if (!go) {
      how = R_DONE;
      break;
    }
    if (__builtin_expect(attention() != 0, 0)) {
      how = R_ATTENTION;
      break;
    }
  }
  put_scalar(s.d, TC, x);
  std::memcpy(&lp.var->value, &v, sizeof v);
  df->statement = s.statement;
  return {how, nullptr, rounds};
}

template <class T>
T value_as_bytes(const KWO_ALLTYPES &y) {
  T v;
  std::memcpy(&v, &y, sizeof v);
  return v;
}

using RoundsSum = RoundsOut (*)(const RoundStep &, bool, KWO_ALLTYPES, const RoundsLoop &, KWO_FRAME *);
template <int Op, class T, int TC, class L, int LC>
RoundsOut rounds_sum_of_all(const RoundStep &s, bool from_var, KWO_ALLTYPES y, const RoundsLoop &lp, KWO_FRAME *df) {
  return rounds_sum<Op, T, TC, L, LC>(s, from_var, value_as_bytes<T>(y), lp, df);
}

template <class L, int LC>
RoundsSum rounds_sum_for(int op, int tc) {
#define KWO_ROUNDS_SUM_T(c, nm, T)                                                               \
  case c:                                                                                        \
    switch (op) {                                                                                \
      case OP_ADD: return rounds_sum_of_all<OP_ADD, T, c, L, LC>;                                \
      case OP_SUB: return rounds_sum_of_all<OP_SUB, T, c, L, LC>;                                \
      case OP_MUL: return rounds_sum_of_all<OP_MUL, T, c, L, LC>;                                \
      default:                                                                                   \
        if constexpr (!std::is_floating_point_v<T>) {                                            \
          if (op == OP_AND) return rounds_sum_of_all<OP_AND, T, c, L, LC>;                       \
          if (op == OP_OR) return rounds_sum_of_all<OP_OR, T, c, L, LC>;                         \
          if (op == OP_XOR) return rounds_sum_of_all<OP_XOR, T, c, L, LC>;                       \
        }                                                                                        \
        return nullptr;                                                                          \
    }
  switch (tc) {
    KWO_DT_TYPES(KWO_ROUNDS_SUM_T)
    default: return nullptr;
  }
#undef KWO_ROUNDS_SUM_T
}

// The sum runner for a loop of type lc (the usual loop types), or null.
RoundsSum rounds_sum_runner(int op, int tc, int lc) {
  switch (lc) {
    case TYP_INT: return rounds_sum_for<int16_t, TYP_INT>(op, tc);
    case TYP_LONG: return rounds_sum_for<int32_t, TYP_LONG>(op, tc);
    case TYP_LONG64: return rounds_sum_for<int64_t, TYP_LONG64>(op, tc);
    default: return nullptr;
  }
}

// Whether the body's one step s is "x = x op y" as rounds_sum takes it:
// its runner, with *from_var and *y (y's value in x's type).
// (s a copy: its operands may be swapped.)
RoundsSum rounds_sum_plan(RoundStep &s, const RoundsLoop &lp, int op, bool *from_var, KWO_ALLTYPES *y) {
  const int tc = s.tc;
  if (s.d_slot || s.d == lp.var || head_of(s.d) != tc) return nullptr;
  const bool fl = tc == TYP_FLOAT || tc == TYP_DOUBLE;
  const bool commutes = op == OP_ADD || op == OP_MUL || (!fl && (op == OP_AND || op == OP_OR || op == OP_XOR));
  if (s.r == s.d && s.l != s.d && commutes) std::swap(s.l, s.r);
  if (s.l != s.d || s.r == s.d) return nullptr;
  const int lc = lp.init[3];
  const uint16_t hr = s.r == lp.var ? (uint16_t)lc : head_of(s.r);
  // The other operand converted as the typed handler converts it.
  if (hr != tc && (hr >= 16 || !s.mixed || (*g_mixed)[op - OP_ADD][tc * 16 + hr] != tc)) return nullptr;
  RoundsSum run = rounds_sum_runner(op, tc, lc);
  if (!run) return nullptr;
  *from_var = s.r == lp.var;
  *y = KWO_ALLTYPES{};
  if (!*from_var) {
    switch (tc) {
#define KWO_ROUNDS_Y(c, nm, T)                                                     \
  case c: {                                                                        \
    const T v = hr == c ? value_as<T>(s.r) : converted<T>(s.r, hr);                \
    std::memcpy(y, &v, sizeof v);                                                  \
    break;                                                                         \
  }
      KWO_DT_TYPES(KWO_ROUNDS_Y)
#undef KWO_ROUNDS_Y
      default: return nullptr;
    }
  }
  return run;
}

// Rounds of a loop closed by a jump back (WHILE, GOTO): the steps from the
// first again after the last, until a branch leaves the loop, the attention
// word asks for the round's boundary, or a step hands back.
RoundsOut rounds_while(const RoundStep *steps, int n, KWO_FRAME *df) {
  int rounds = 0;
  const RoundStep *last = nullptr, *const end = steps + n;
  for (;;) {
    RoundsOut o;
    if (!round_body(steps, end, &last, &o, df)) return {o.how, o.entry, rounds};
    rounds++;
    if (__builtin_expect(attention() != 0, 0)) {
      df->statement = last->statement;
      return {R_ATTENTION, nullptr, rounds};
    }
  }
}

// The rounds of the loop closed by the jump back je, from its next round
// on: R_OFF when the body is none the steps run (the jump's aux then says
// so: kJumpRoundsOff; its low bits count the runs that handed back at once).
constexpr uint8_t kJumpRoundsOff = 0x80;
__attribute__((noinline)) RoundsOut jump_rounds(DIns *je, char *const *bases, void *const *handlers, char *dloc,
                                                KWO_FRAME *df) {
  RoundStep steps[kRoundsMax];
  const int n = rounds_plan(je + je->c, je, df->statement, bases, handlers, dloc, df->sp_base + 1, steps);
  if (n <= 0) {
    je->aux = kJumpRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  RoundsOut o = rounds_while(steps, n, df);
  if ((o.how == R_BACK || o.how == R_LEAVE) && o.rounds < 4 && ++je->aux >= 8) je->aux = kJumpRoundsOff;
  return o;
}

// Whether the test je that branches back (a REPEAT loop's UNTIL) may run its
// loop's rounds by steps. Its aux keeps the runs that handed back or left
// at once: a CMP_JUMP's bits 4 and 5 (its others are the type misses and
// the retyped constants; 3 there: never), a TRUTH_JUMP's whole byte as a
// jump back's (kJumpRoundsOff: never).
constexpr uint8_t kTestRoundsOff = 0x30;
KWO_HOT bool test_rounds_on(const DIns *je) {
  return je->kind == K_CMP_JUMP ? (je->aux & kTestRoundsOff) != kTestRoundsOff : je->aux < kJumpRoundsOff;
}
void test_rounds_missed(DIns *je, bool never) {
  if (je->kind == K_CMP_JUMP)
    je->aux = (uint8_t)(never ? je->aux | kTestRoundsOff : je->aux + 0x10);
  else
    je->aux = never || je->aux + 1 >= 8 ? kJumpRoundsOff : (uint8_t)(je->aux + 1);
}

// The rounds of the REPEAT loop whose test je branches back, from its next
// round on: the steps from the loop's first entry through the test, and
// after them one that leaves the loop (where the test goes on when true).
// R_OFF when the body is none the steps run.
__attribute__((noinline)) RoundsOut test_rounds(DIns *je, char *const *bases, void *const *handlers, char *dloc,
                                                KWO_FRAME *df) {
  RoundStep steps[kRoundsMax + 1];
  const int n = rounds_plan(je + je->c, je + 1, df->statement, bases, handlers, dloc, df->sp_base + 1, steps);
  if (n <= 0) {
    test_rounds_missed(je, true);
    return {R_OFF, nullptr, 0};
  }
  RoundStep &out = steps[n];
  out = RoundStep{};
  out.fn = round_jump;
  out.target = kLeave;
  out.leave = je + 1;
  out.entry = out.back = je;
  out.statement = df->statement;
  int backs = 0;
  RoundsOut o;
  const RoundStep *last = nullptr;
  // (Every way out is a hand back or a branch out: the last step leaves.)
  if (round_body(steps, steps + n + 1, &last, &o, df, &backs)) o = {R_LEAVE, je + 1, 0};
  o.rounds = backs;
  if ((o.how == R_BACK || o.how == R_LEAVE) && backs < 4) test_rounds_missed(je, false);
  return o;
}

// Whether the FOREACH loop set up at init, its usual round just made, has
// elements enough left that finding its body's steps pays.
KWO_HOT bool foreach_many(const UCHAR *init) {
  int64_t k;
  std::memcpy(&k, init + 48, 8);
  const auto *coll = static_cast<const KWO_VARIABLE *>(kwo_code_ptr(init, 24));
  return (int64_t)coll->value.arr->n_elts - k > 12;
}

// The steps of the body of the loop whose step is fe (-1: none).
int loop_plan(DIns *fe, const LoopSide *ls, char *const *bases, void *const *handlers, char *dloc,
              KWO_FRAME *df, RoundStep *steps) {
  DIns *const body = fe + ls->body;
  return rounds_plan(body, fe, body->at, bases, handlers, dloc, df->sp_base + 1, steps);
}
// A body that keeps handing back at once runs entry by entry.
void loop_missed(LoopSide *ls, const RoundsOut &o) {
  if ((o.how == R_BACK || o.how == R_LEAVE) && o.rounds < 4 && ++ls->misses >= 8) ls->rounds = kRoundsOff;
}

// The rounds of the FOREACH loop whose step is fe, from its next round on,
// each round's element put in by the usual step (R_STEP: a step that is not
// the usual one, the loop's end included, for the entry to take).
__attribute__((noinline)) RoundsOut foreach_rounds(DIns *fe, char *const *bases, void *const *handlers, char *dloc,
                                                   uint64_t dlim, KWO_FRAME *df) {
  LoopSide *ls = loop_of(fe);
  RoundStep steps[kRoundsMax];
  const int n = loop_plan(fe, ls, bases, handlers, dloc, df, steps);
  if (n < 0) {
    ls->rounds = kRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  int rounds = 0;
  RoundsOut o;
  const RoundStep *last = nullptr;
  for (;;) {
    if (!round_body(steps, steps + n, &last, &o, df)) {
      o.rounds = rounds;
      break;
    }
    rounds++;
    if (last) df->statement = last->statement;
    if (!foreach_step_usual(ls->init, dloc, dlim)) {
      o = {R_STEP, nullptr, rounds};
      break;
    }
    if (__builtin_expect(attention() != 0, 0)) {
      o = {R_ATTENTION, nullptr, rounds};
      break;
    }
  }
  loop_missed(ls, o);
  return o;
}

using RoundsRun = RoundsOut (*)(const RoundStep *, int, const RoundsLoop &, KWO_FRAME *);
RoundsRun rounds_run_of(int tc, bool step) {
  switch (tc) {
#define KWO_ROUNDS_RUN(c, n, T) \
  case c: return step ? rounds_run<T, c, true> : rounds_run<T, c, false>;
    KWO_DT_TYPES(KWO_ROUNDS_RUN)
#undef KWO_ROUNDS_RUN
    default: return nullptr;
  }
}

// The rounds of the loop whose step is fe, from its second round on (the
// step just made, another round to run): R_OFF when the body is none the
// steps run (the loop's record then says so).
__attribute__((noinline)) RoundsOut loop_rounds(DIns *fe, char *const *bases, void *const *handlers, char *dloc,
                                                uint64_t dlim, KWO_FRAME *df) {
  LoopSide *ls = loop_of(fe);
  RoundStep steps[kRoundsMax];
  const int n = loop_plan(fe, ls, bases, handlers, dloc, df, steps);
  const bool step = ls->init[0] == OP_FOR_INIT_STEP;
  RoundsRun run = rounds_run_of(ls->init[3], step);
  if (n < 0 || !run) {
    ls->rounds = kRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  // (The typed step found the set-up and its variable as it takes them.)
  int64_t off;
  std::memcpy(&off, ls->init + 16, 8);
  RoundsLoop lp{ls->init, reinterpret_cast<KWO_VARIABLE *>(dloc + off), dloc, dlim, false};
  for (int i = 0; i < n; i++)
    if (steps[i].d == lp.var) lp.var_written = true;
  if (n == 1 && !step && steps[0].fn != round_back && steps[0].entry->kind == K_BINOP && !steps[0].fused) {
    bool from_var;
    KWO_ALLTYPES y;
    RoundStep one = steps[0];
    if (RoundsSum sum = rounds_sum_plan(one, lp, one.entry->at[0], &from_var, &y)) return sum(one, from_var, y, lp, df);
  }
  RoundsOut o = run(steps, n, lp, df);
  loop_missed(ls, o);
  return o;
}

}  // namespace

}  // namespace kwo_interp
