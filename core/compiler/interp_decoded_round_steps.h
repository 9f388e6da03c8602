// The steps a loop's rounds run (interp_decoded_rounds.h): what each step
// keeps of its entry, and the steps themselves, one small function each
// over the cells its entry names, checking the types the entry's handler
// checks. Only the loop's file includes this, through the rounds' file.
#pragma once
#include "compiler/interp_decoded_steps.h"
#include "compiler/interp_decoded_calls.h"

#include <utility>
#include <vector>

namespace kwo_interp {

namespace {

// The most entries a body run this way has.
constexpr int kRoundsMax = 128;

struct RoundStep;
// A step's work: 0 when done, 1 when it branches (to its target), -1 when
// its operands are not what it takes (the round hands back at its entry;
// -2 at the second entry of two made one step), -3 at an entry no step
// stands for (the round goes on entry by entry there); 3 + k goes on at
// step k.
using RoundFn = int (*)(const RoundStep &);
// A step as the rounds run it: its work, then straight on to the step
// that comes next (a tail call), so that a round's steps run without
// coming back to the loop between them (RoundRun: what they share). It
// comes back with the loop's end, a step before it (a branch back, for
// the loop to poll), or null when the round handed back or left.
struct RoundRun;
using RoundGo = const RoundStep *(*)(const RoundStep *, RoundRun *);
RoundGo round_go_of(RoundFn f);
// The steps of an operator made for one pair of operand types: alone,
// followed by a second operator (round_arith2) and by a test of its value
// (round_arith_test).
struct PairFns {
  RoundFn step, then, test;
};
struct RoundStep {
  mutable RoundFn fn;  // (a CASE label's step turns into its selector type's)
  mutable RoundGo go;  // fn as the rounds run it (round_go_of)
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
  // An operator made for one pair of operand types, one its own and the
  // other converted (round_pair_pick): the pair's heads, left | right << 16
  // (0: made for its own type).
  mutable uint32_t pair;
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
  union {
    struct {
      mutable int64_t off, stride, bound;
    };
    // A chain of CASE labels' first (case_head) whose labels of an integer
    // type lie within 15 of each other: where each value from the least
    // (case_lo) on goes (as round_case_table answers), the others where
    // the last label branches (case_at[15]); made for the selector type
    // case_tc (0: not yet; case_tc | 0x80: not so for that type).
    struct {
      mutable int64_t case_lo;
      mutable uint8_t case_at[16];
    };
  };
  mutable uint8_t ttc;
  mutable uint8_t case_tc;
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
  // The last pair of operand heads of other types an operator took
  // (round_operands).
  mutable uint16_t mhl, mhr;
  // CASE or SWITCH labels on one selector, each a constant of a typed
  // type, the next one where the one before branches when not equal
  // (case_link: this one's branch goes to the next of them), three or more:
  // the first (case_head) tries them all in one step (round_case_table).
  // Each keeps its own number in next, and its value in the type ttc in
  // kbits.
  bool case_head, case_link;
};
constexpr uint16_t kLeave = 0xffff;
// What a step's usual form gives when it meets anything else (operands of
// other types, a pair not met): its whole form runs instead, apart.
constexpr int kRoundSlow = -100;

// How a run of rounds ended.
enum RoundsEnd { R_OFF, R_DONE, R_ATTENTION, R_BACK, R_STEP, R_LEAVE, R_OUT };
struct RoundsOut {
  RoundsEnd how;
  DIns *entry;  // R_BACK: the entry to go on at; R_LEAVE: the branch's target
  int rounds;   // the rounds run
};

// What a round's steps share as they run: the body's steps, the step that
// ran last, and where a round that hands back or leaves says so.
struct RoundRun {
  const RoundStep *steps;
  const RoundStep *last;
  KWO_FRAME *df;
  RoundsOut *o;
};
// (A round handed back at step s (r -1, -2 or -3) or left by its branch.)
__attribute__((noinline, cold)) const RoundStep *round_handed(const RoundStep *s, int r, RoundRun *c) {
  c->df->statement = s->statement;
  *c->o = {r == -3 ? R_OUT : R_BACK, r == -2 ? s->back2 : s->back, 0};
  return nullptr;
}
__attribute__((noinline, cold)) const RoundStep *round_left(const RoundStep *s, RoundRun *c) {
  c->df->statement = s->statement;
  *c->o = {R_LEAVE, s->leave, 0};
  return nullptr;
}
// Where step s goes after its work gave r (see RoundFn): on to the step
// that comes next, or back to the loop for a step before it (the loop
// polls there) or for a round handed back or left.
KWO_HOT const RoundStep *round_went(const RoundStep *s, int r, RoundRun *c) {
  c->last = s;
  const RoundStep *to;
  if (__builtin_expect(r == 0, 1)) {
    to = s + 1;
    return to->go(to, c);
  }
  if (r < 0) return round_handed(s, r, c);
  if (r == 1) {
    if (__builtin_expect(s->target == kLeave, 0)) return round_left(s, c);
    to = c->steps + s->target;
  } else if (r == 2) {
    to = c->steps + s->next;  // (on past the step after it, which it took)
  } else {
    to = c->steps + (r - 3);  // (a chain of CASE labels: on at the step it found)
  }
  if (__builtin_expect(to <= s, 0)) return to;
  return to->go(to, c);
}
// Step F as the rounds run it, F's work made here.
template <RoundFn F>
const RoundStep *round_go(const RoundStep *s, RoundRun *c) {
  return round_went(s, F(*s), c);
}
// The same, never made inside the step that goes on to it: a step's whole
// form, for its usual form to go on to with nothing kept (a tail call).
template <RoundFn F>
__attribute__((noinline)) const RoundStep *round_go_apart(const RoundStep *s, RoundRun *c) {
  return round_went(s, F(*s), c);
}
// A step whose usual form Fast gives kRoundSlow for anything else, which
// its whole form Slow then takes.
template <RoundFn Fast, RoundFn Slow>
KWO_HOT const RoundStep *round_go_fast_body(const RoundStep *s, RoundRun *c) {
  const int r = Fast(*s);
  if (__builtin_expect(r == kRoundSlow, 0)) return round_go_apart<Slow>(s, c);
  return round_went(s, r, c);
}
template <RoundFn Fast, RoundFn Slow>
const RoundStep *round_go_fast(const RoundStep *s, RoundRun *c) {
  return round_go_fast_body<Fast, Slow>(s, c);
}
// Any other step: its work called.
const RoundStep *round_go_any(const RoundStep *s, RoundRun *c) {
  return round_went(s, s->fn(*s), c);
}
int round_back(const RoundStep &);
// The loop's end, after the body's last step: a step of its own there.
const RoundStep *round_go_end(const RoundStep *s, RoundRun *) { return s; }
void round_end_at(RoundStep *s) {
  *s = RoundStep{};
  s->fn = round_back;
  s->go = round_go_end;
}


// A destination that takes a plain value of type TC as it stands.
template <int TC>
KWO_HOT bool round_dest_ok(const RoundStep &s) {
  return s.d_slot || takes_plain(s.d, TC);
}

// A plain number of type h (a typed type) as T, as the conversion engine
// converts it; a BYTE, INT or LONG into a wider signed integer or a
// floating type that holds it exactly by a plain cast.
template <class T>
KWO_HOT T widened(const KWO_VARIABLE *v, uint16_t h) {
  constexpr bool fl = std::is_floating_point_v<T>;
  constexpr bool si = std::is_integral_v<T> && std::is_signed_v<T>;
  if constexpr ((si && sizeof(T) > 1) || fl)
    if (h == TYP_BYTE) return (T)value_as<uint8_t>(v);
  if constexpr ((si && sizeof(T) > 2) || fl)
    if (h == TYP_INT) return (T)value_as<int16_t>(v);
  if constexpr ((si && sizeof(T) > 4) || std::is_same_v<T, double>)
    if (h == TYP_LONG) return (T)value_as<int32_t>(v);
  return converted<T>(v, h);
}

// The two operands as T, as the typed handler of type TC reads them. A
// pair of other types the table computes in TC is kept (mhl, mhr), so
// that the next round meeting it again reads the table no more.
template <int Op, class T, int TC>
KWO_HOT bool round_operands(const RoundStep &s, T *x, T *y) {
  const uint16_t hl = head_of(s.l), hr = head_of(s.r);
  if (__builtin_expect(((hl ^ TC) | (hr ^ TC)) == 0, 1)) {
    *x = value_as<T>(s.l);
    *y = value_as<T>(s.r);
    return true;
  }
  if (hl != s.mhl || hr != s.mhr) {
    if ((hl | hr) >= 16 || !s.mixed || (*g_mixed)[Op - OP_ADD][hl * 16 + hr] != TC) return false;
    s.mhl = hl;
    s.mhr = hr;
  }
  *x = hl == TC ? value_as<T>(s.l) : widened<T>(s.l, hl);
  *y = hr == TC ? value_as<T>(s.r) : widened<T>(s.r, hr);
  return true;
}

// A plain step of an operator or test (own: its function; which: its form,
// 0 alone, 1 followed by an operator, 2 by a test) meeting operands of a
// pair of types that has steps of its own: that pair's step from now on.
void round_pair_learn(const RoundStep &s, RoundFn own, int which);
// Whether both operands are plain numbers of type TC, the usual case.
template <int TC>
KWO_HOT bool heads_are(const RoundStep &s) {
  return head_of(s.l) == TC && head_of(s.r) == TC;
}

// Step F's usual form, where both operands are of type TC (kRoundSlow
// else, for the rounds to run F whole).
template <RoundFn F, int TC>
KWO_HOT int round_if_heads(const RoundStep &s) {
  return heads_are<TC>(s) ? F(s) : kRoundSlow;
}

// A family's step for operands of its own type (name, by its body
// name_body), and apart the one for operands of other types (name_mixed,
// which takes the steps of a pair met, in form which: round_pair_learn),
// so that the usual step stays small.
#define KWO_ROUND_FORMS(name, which)                                                         \
  template <int Op, class T, int TC>                                                         \
  int name(const RoundStep &s) {                                                             \
    return name##_body<Op, T, TC, 0>(s);                                                     \
  }                                                                                          \
  template <int Op, class T, int TC>                                                         \
  __attribute__((noinline)) int name##_mixed(const RoundStep &s) {                           \
    if (head_of(s.l) != s.mhl || head_of(s.r) != s.mhr) round_pair_learn(s, name<Op, T, TC>, which); \
    return name##_body<Op, T, TC, -1>(s);                                                    \
  }

// A typed type's C type, by its code.
template <int H>
struct CTypeOf;
#define KWO_ROUND_CTYPE(tc, n, T) \
  template <>                     \
  struct CTypeOf<tc> {            \
    using type = T;               \
  };
KWO_DT_TYPES(KWO_ROUND_CTYPE)
#undef KWO_ROUND_CTYPE

// Whether step s, made for the pair of heads s.pair (one of the operator's
// type TC, the other of type H, which the mixed table computes in TC), meets
// that pair; a step made so takes any other pair the general way (its form
// for H 0, by a tail call).
KWO_HOT bool pair_met(const RoundStep &s) {
  return ((uint32_t)head_of(s.l) | (uint32_t)head_of(s.r) << 16) == s.pair;
}
// The operands as T: for H 0 (or -1, the form apart for other types) the
// general way (false: not as the handler takes them); else those of the
// pair the step met, the other converted as the conversion engine
// converts it.
template <int Op, class T, int TC, int H>
KWO_HOT bool round_pair(const RoundStep &s, T *x, T *y) {
  if constexpr (H <= 0) {
    return round_operands<Op, T, TC>(s, x, y);
  } else {
    using S = typename CTypeOf<H>::type;
    *x = head_of(s.l) == TC ? value_as<T>(s.l) : kwo_values::cvt<S, T>(value_as<S>(s.l));
    *y = head_of(s.r) == TC ? value_as<T>(s.r) : kwo_values::cvt<S, T>(value_as<S>(s.r));
    return true;
  }
}

template <int Op, class T, int TC>
int round_arith(const RoundStep &s);
template <int Op, class T, int TC>
int round_arith_mixed(const RoundStep &s);
template <int Op, class T, int TC, int H, bool Apart = false>
KWO_HOT int round_arith_body(const RoundStep &s) {
  if constexpr (H == 0)
    if (__builtin_expect(!heads_are<TC>(s), 0)) return Apart ? kRoundSlow : round_arith_mixed<Op, T, TC>(s);
  if constexpr (H > 0)
    if (__builtin_expect(!pair_met(s), 0)) return Apart ? kRoundSlow : round_arith<Op, T, TC>(s);
  T x, y;
  if (__builtin_expect(!round_pair<Op, T, TC, H>(s, &x, &y) || !round_dest_ok<TC>(s), 0)) return -1;
  put_scalar(s.d, TC, arith<Op, T>(x, y));
  return 0;
}
KWO_ROUND_FORMS(round_arith, 0)

// x ^ e as the ^ entries compute it (typed_pow); other operands back at
// the entry.
template <class T, int TC>
KWO_HOT int round_pow(const RoundStep &s) {
  T z;
  if (__builtin_expect(!round_dest_ok<TC>(s) || !typed_pow<T, TC>(s.l, s.r, &z), 0)) return -1;
  put_scalar(s.d, TC, z);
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
template <int Op, class T, int TC, bool Dest, int H>
KWO_HOT int round_first(const RoundStep &s, T *a, T *b) {
  T x, y;
  if (__builtin_expect(!round_pair<Op, T, TC, H>(s, &x, &y), 0)) return -1;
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
int round_arith2(const RoundStep &s);
template <int Op, class T, int TC>
int round_arith2_mixed(const RoundStep &s);
template <int Op, class T, int TC, int H, bool Apart = false>
KWO_HOT int round_arith2_body(const RoundStep &s) {
  if constexpr (H == 0)
    if (__builtin_expect(!heads_are<TC>(s), 0)) return Apart ? kRoundSlow : round_arith2_mixed<Op, T, TC>(s);
  if constexpr (H > 0)
    if (__builtin_expect(!pair_met(s), 0)) return Apart ? kRoundSlow : round_arith2<Op, T, TC>(s);
  T a, b;
  if (const int r = round_first<Op, T, TC, true, H>(s, &a, &b)) return r;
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
KWO_ROUND_FORMS(round_arith2, 1)

// An operator and a test of its value against another operand of its type
// ("if (i mod 3) eq 0"), as one step: on when true, the test's branch when
// false. Op is the operator; the test's comparison is op, its other operand
// e (on the left when flip). As round_arith2, -1 and -2.
template <int Op, class T, int TC>
int round_arith_test(const RoundStep &s);
template <int Op, class T, int TC>
int round_arith_test_mixed(const RoundStep &s);
template <int Op, class T, int TC, int H, bool Apart = false>
KWO_HOT int round_arith_test_body(const RoundStep &s) {
  if constexpr (H == 0)
    if (__builtin_expect(!heads_are<TC>(s), 0)) return Apart ? kRoundSlow : round_arith_test_mixed<Op, T, TC>(s);
  if constexpr (H > 0)
    if (__builtin_expect(!pair_met(s), 0)) return Apart ? kRoundSlow : round_arith_test<Op, T, TC>(s);
  T a, b;
  if (const int r = round_first<Op, T, TC, false, H>(s, &a, &b)) return r;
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
KWO_ROUND_FORMS(round_arith_test, 2)

// A test: on when true, its branch when false.
template <int Op, class T, int TC>
int round_test(const RoundStep &s);
template <int Op, class T, int TC>
int round_test_mixed(const RoundStep &s);
template <int Op, class T, int TC, int H, bool Apart = false>
KWO_HOT int round_test_body(const RoundStep &s) {
  if constexpr (H == 0)
    if (__builtin_expect(!heads_are<TC>(s), 0)) return Apart ? kRoundSlow : round_test_mixed<Op, T, TC>(s);
  if constexpr (H > 0)
    if (__builtin_expect(!pair_met(s), 0)) return Apart ? kRoundSlow : round_test<Op, T, TC>(s);
  T x, y;
  if (__builtin_expect(!round_pair<Op, T, TC, H>(s, &x, &y), 0)) return -1;
  return compare<Op, T>(x, y) ? 0 : 1;
}
KWO_ROUND_FORMS(round_test, 0)
#undef KWO_ROUND_FORMS

// A comparison's BYTE into its destination (a truth or ~ after it taken
// with it: that entry stepped over).
template <int Op, class T, int TC>
KWO_HOT int round_compare(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y) || !round_dest_ok<TYP_BYTE>(s), 0)) return -1;
  put_scalar(s.d, TYP_BYTE, (uint8_t)((uint8_t)compare<Op, T>(x, y) ^ s.flip));
  return s.skip ? 1 : 0;
}

// A comparison whose value the && or || test after it takes (as the
// entries take it): on past the test (2), or the test's branch with the
// value in the slot the test leaves it in, which is the comparison's own.
template <int Op, class T, int TC>
KWO_HOT int round_compare_andor(const RoundStep &s) {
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
KWO_HOT int round_compare_jump(const RoundStep &s) {
  T x, y;
  if (__builtin_expect(!round_operands<Op, T, TC>(s, &x, &y), 0)) return -1;
  return compare<Op, T>(x, y) != (bool)s.flip ? 2 : 1;
}

KWO_HOT int round_truth(const RoundStep &s) {
  const int t = plain_truth(s.l, true);
  if (t < 0 || !round_dest_ok<TYP_BYTE>(s)) return -1;
  put_scalar(s.d, TYP_BYTE, (uint8_t)t);
  return 0;
}
// IF's test: on when true, its branch when false.
KWO_HOT int round_truth_jump(const RoundStep &s) {
  const int t = plain_truth(s.l, s.op == OP_JUMP_FALSE_PRED);
  if (t < 0) return -1;
  return t ? 0 : 1;
}
// && and ||: on, or the branch with the truth in the slot it leaves (d).
KWO_HOT int round_andor(const RoundStep &s) {
  const int t = plain_truth(s.l, true);
  if (t < 0) return -1;
  if ((s.op == OP_AND_JUMP) == (t != 0)) return 0;
  put_scalar(s.d, TYP_BYTE, (uint8_t)t);
  return 1;
}

// x = a[i] (a[i, j]) and a[i] = x (a[i, j] = x) of an array of type TC.
// (D: the subscripts, 1 or 2; 0: as the step has them, s.e a second.)
template <class T, int TC, int D = 0>
KWO_HOT bool round_index(const RoundStep &s, const KWO_ARRAY *arr, int64_t *off) {
  const bool two = D == 0 ? s.e != nullptr : D == 2;
  return two ? index2_in(arr, s.r, s.e, off) : index_in(s.r, arr->n_elts, off);
}
template <class T, int TC, int D = 0>
KWO_HOT int round_read(const RoundStep &s) {
  if (__builtin_expect((head_of(s.l) & ~kReadArrayLoose) != (TC | kArrayHead), 0)) return -1;
  const KWO_ARRAY *arr = s.l->value.arr;
  int64_t off;
  if (!round_index<T, TC, D>(s, arr, &off) || !round_dest_ok<TC>(s)) return -1;
  T x;
  std::memcpy(&x, arr->data + off * (int64_t)sizeof(T), sizeof x);
  put_scalar(s.d, TC, x);
  return 0;
}
template <class T, int TC, int D = 0>
KWO_HOT int round_write(const RoundStep &s) {
  if (__builtin_expect(((head_of(s.d) & ~kStoreArrayLoose) != (TC | kArrayHead)) |
                           ((head_of(s.l) & ~kLooseHead) != TC), 0))
    return -1;
  KWO_ARRAY *arr = s.d->value.arr;
  int64_t off;
  if (!round_index<T, TC, D>(s, arr, &off)) return -1;
  std::memcpy(arr->data + off * (int64_t)sizeof(T), &s.l->value, sizeof(T));
  return 0;
}
// The read (store) step of type tc made for the subscripts it has (two:
// s.e), or null.
RoundFn round_sub_of(int tc, bool store, bool two) {
  switch (tc) {
#define KWO_ROUND_SUB(c, n, T) \
  case c: return store ? (two ? round_write<T, c, 2> : round_write<T, c, 1>) : (two ? round_read<T, c, 2> : round_read<T, c, 1>);
    KWO_DT_TYPES(KWO_ROUND_SUB)
#undef KWO_ROUND_SUB
    default: return nullptr;
  }
}

// A built-in function of one number the call entry computes itself (ISHFT
// of two), into the call's destination as that entry puts it.
// A built-in function's value into its destination, with the state the
// common call leaves after it.
inline void round_call_done(const CallSide *cs, int tc, const KWO_ALLTYPES &x, char *const *bases) {
  KWO_InterpFunctionCall = true;
  KWO_InterpCallPosition = cs->resume;
  set_sysrtn(nullptr);
  value_result(x, tc, (int32_t)cs->dest, bases);
}
// The same for a typed step, its destination's cell found as the rounds
// began (s.d; round_dest_ok tested it).
template <int TC, class T>
KWO_HOT void round_call_put(const RoundStep &s, T x) {
  KWO_InterpFunctionCall = true;
  KWO_InterpCallPosition = s.side->resume;
  set_sysrtn(nullptr);
  put_scalar(s.d, TC, x);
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
  if (cs->quick == Q_MATH || cs->quick == Q_CONV) {
    const RoundFn f = round_builtin_of(cs, s.l);
    if (f != s.fn) {
      s.fn = f;
      s.go = round_go_of(f);
    }
  }
  round_call_done(cs, qt, qx, s.bases);
  return 0;
}
// The built-ins of one argument loops call most, as the rounds began with
// them: a math function of a plain DOUBLE or FLOAT (its scalar kernel) and
// a type conversion of a plain number of the type met then. Any other
// argument, a built-in disabled or profiled meanwhile, or a destination
// that does not take the value: the general step.
// (Apart: kRoundSlow there instead, for the rounds to run the whole step.)
template <class T, int TC, bool Apart = false>
KWO_HOT int round_math(const RoundStep &s) {
  const CallSide *cs = s.side;
  if (__builtin_expect(head_of(s.l) != TC || !quick_open(cs) || !round_dest_ok<TC>(s), 0))
    return Apart ? kRoundSlow : round_builtin(s);
  const T x = value_as<T>(s.l);
  if constexpr (TC == TYP_DOUBLE) round_call_put<TC>(s, kwo_ops::u_scalar_d[cs->quick_arg](x));
  else round_call_put<TC>(s, kwo_ops::u_scalar_f[cs->quick_arg](x));
  return 0;
}

// N_ELEMENTS, the count a LONG, as the call entry counts: an object (whose
// class may answer the count), a value on the operand stack or a count
// beyond LONG the general step.
template <bool Apart = false>
KWO_HOT int round_nelem(const RoundStep &s) {
  KWO_MEMINT n;
  if (__builtin_expect(!plain_count(s.l, &n) || (KWO_ULONG64)n >= 0x80000000ULL || !quick_open(s.side) ||
                           !round_dest_ok<TYP_LONG>(s), 0))
    return Apart ? kRoundSlow : round_builtin(s);
  round_call_put<TYP_LONG>(s, (int32_t)n);
  return 0;
}

template <class S, int SC, class D, int DC, bool Apart = false>
KWO_HOT int round_conv(const RoundStep &s) {
  const CallSide *cs = s.side;
  if (__builtin_expect(head_of(s.l) != SC || !quick_open(cs) || !round_dest_ok<DC>(s), 0))
    return Apart ? kRoundSlow : round_builtin(s);
  round_call_put<DC>(s, kwo_values::cvt<S, D>(value_as<S>(s.l)));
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
// ISHFT of a plain integer of type TC by a count of type KC (BYTE, INT or
// LONG: their values are the count as LONG) as the routine's kernel shifts
// it; anything else, the general step.
template <class T, int TC, class K, int KC>
KWO_HOT int round_ishft_body(const RoundStep &s) {
  const CallSide *cs = s.side;
  if (__builtin_expect(head_of(s.l) != TC || head_of(s.r) != KC || !quick_open(cs) || !round_dest_ok<TC>(s), 0))
    return round_builtin(s);
  using U = std::make_unsigned_t<T>;
  round_call_put<TC>(s, (T)kwo_shift_bits<U>((U)value_as<T>(s.l), (KWO_LONG)value_as<K>(s.r)));
  return 0;
}
RoundFn round_ishft_of(const KWO_VARIABLE *v, const KWO_VARIABLE *k);

// The step of built-in call cs whose argument is v when the rounds begin.
RoundFn round_builtin_of(const CallSide *cs, const KWO_VARIABLE *v) {
  const uint16_t h = head_of(v);
  if (cs->quick == Q_NELEM) return round_nelem<>;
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
KWO_HOT int round_sysvar(const RoundStep &s) {
  put_data(s.d, s.tc, s.r);
  return 0;
}

// v.name, v.name = x, and v.name[i] or v[i].name read. Where v is a
// structure in memory of the definition the step met last, the tag's data
// is found from what the step kept; anything else takes the entry's way,
// and what it finds for a structure is kept.
// (b: a structure whose data the step reads or writes as it stands.)
KWO_HOT bool round_tag_known(const RoundStep &s, const KWO_VARIABLE *b, uint8_t not_flags) {
  return b->type == TYP_STRUCT && (b->flags & (VAR_FILE | VAR_STRUCT | not_flags)) == VAR_STRUCT &&
         b->value.s.sdef == s.sdef;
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
KWO_HOT void round_tag_put(const RoundStep &s, const UCHAR *src) { put_data(s.d, s.ttc, src); }
// (The entries' ways, apart so that the steps' own stay small.)
__attribute__((noinline)) int round_tag_fetch_slow(const RoundStep &s) {
  if (!tag_fetch_into(s.entry, s.l, s.bases, kwo_struct::frame_is_method())) return -1;
  if (kwo_struct::one_struct(s.l)) round_tag_keep(s, s.l, 1);
  return 0;
}
__attribute__((noinline)) int round_tag_store_slow(const RoundStep &s) {
  if (!tag_store_from(s.entry, s.d, s.l, kwo_struct::frame_is_method())) return -1;
  if (kwo_struct::one_struct(s.d)) round_tag_keep(s, s.d, 1);
  return 0;
}
// Step Usual, or where it gives kRoundSlow, Slow.
template <RoundFn Usual, RoundFn Slow>
KWO_HOT int round_usual_or(const RoundStep &s) {
  const int r = Usual(s);
  return r == kRoundSlow ? Slow(s) : r;
}
// (The usual forms give kRoundSlow where the entry's way is needed: the
// rounds run that apart.)
KWO_HOT int round_tag_fetch_usual(const RoundStep &s) {
  KWO_VARIABLE *b = s.l;
  if (__builtin_expect(round_tag_known(s, b, VAR_TEMPORARY) && b->value.s.arr->n_elts == 1 &&
                           (s.d_slot || takes_plain(s.d, s.ttc)), 1)) {
    round_tag_put(s, b->value.s.arr->data + s.off);
    return 0;
  }
  return kRoundSlow;
}
KWO_HOT int round_tag_fetch(const RoundStep &s) { return round_usual_or<round_tag_fetch_usual, round_tag_fetch_slow>(s); }
KWO_HOT int round_tag_store_usual(const RoundStep &s) {
  KWO_VARIABLE *b = s.d;
  const KWO_VARIABLE *v = s.l;
  if (__builtin_expect(round_tag_known(s, b, VAR_CONSTANT | VAR_TEMPORARY) && b->value.s.arr->n_elts == 1 &&
                           number_scalar(v) && v->type == s.ttc, 1)) {
    copy_elt(b->value.s.arr->data + s.off, &v->value, kEltSize[s.ttc]);
    return 0;
  }
  return kRoundSlow;
}
KWO_HOT int round_tag_store(const RoundStep &s) { return round_usual_or<round_tag_store_usual, round_tag_store_slow>(s); }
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
KWO_HOT int round_tag_element_usual(const RoundStep &s) {
  KWO_VARIABLE *b = s.l;
  int64_t ix;
  if (__builtin_expect(round_tag_known(s, b, VAR_TEMPORARY) && scalar_index(s.r, &ix) &&
                           (s.d_slot || takes_plain(s.d, s.ttc)), 1)) {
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
  return kRoundSlow;
}
KWO_HOT int round_tag_element(const RoundStep &s) { return round_usual_or<round_tag_element_usual, round_tag_element_slow>(s); }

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
KWO_HOT int round_chain_begin(const RoundStep &s) {
  const DIns *e = s.entry;
  const KWO_VARIABLE *b = s.l;
  if (b->flags & (VAR_CONSTANT | VAR_TEMPORARY)) return -1;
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
KWO_HOT int round_chain_fetch(const RoundStep &s) {
  return data_result(s.chain->cdata, s.chain->ctype, s.c, s.bases) ? 0 : -1;
}
KWO_HOT int round_chain_store(const RoundStep &s) {
  const KWO_VARIABLE *v = s.l;
  const int t = s.chain->ctype;
  if (!number_scalar(v) || v->type != t) return -1;
  copy_elt(s.chain->cdata, &v->value, kEltSize[t]);
  return 0;
}
int round_chain_incdec(const RoundStep &s) {
  incdec_data(s.chain->ctype, s.chain->cdata, s.op == OP_TAGREF_INC);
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
// An entry no step stands for, in a loop's body: the round goes on entry
// by entry from there (R_OUT), and the loop's step (its jump back, its
// test) starts the rounds again.
int round_out(const RoundStep &) { return -3; }

template <class T, int TC, bool Up>
KWO_HOT int round_incdec(const RoundStep &s) {
  if (__builtin_expect(head_of(s.d) != TC, 0)) return -1;
  const T v = value_as<T>(s.d);
  put_scalar(s.d, TC, Up ? arith<OP_ADD, T>(v, (T)1) : arith<OP_SUB, T>(v, (T)1));
  return 0;
}

KWO_HOT int round_assign(const RoundStep &s) {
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
// A constant label's value in the selector's type TC (kept in kbits).
template <class T, int TC>
KWO_HOT T case_label(const RoundStep &t) {
  if (__builtin_expect(t.ttc != TC, 0)) {
    const T k = converted<T>(t.l, head_of(t.l) & ~kLooseHead);
    t.kbits = 0;
    std::memcpy(&t.kbits, &k, sizeof k);
    t.ttc = (uint8_t)TC;
  }
  T k;
  std::memcpy(&k, &t.kbits, sizeof k);
  return k;
}
// The same for a constant label (its value in the selector's type TC in
// kbits) and a plain selector of type TC; anything else as above.
// (Apart: kRoundSlow for anything else, for the rounds to run the whole step.)
template <class T, int TC, bool Apart = false>
KWO_HOT int round_case_k(const RoundStep &s) {
  const KWO_VARIABLE *sel = s.r;
  if ((head_of(sel) & 0xff) == kScratchMark && s.stk) sel = *s.stk;
  if (__builtin_expect(head_of(sel) != TC, 0)) return Apart ? kRoundSlow : round_case(s);
  // (Through case_label: the first of a chain may have kept the value in
  // another type since, trying the labels for a selector of that type.)
  return value_as<T>(sel) == case_label<T, TC>(s) ? 0 : 1;
}
// (An integer as a key whose differences are those of the values.)
template <class T>
KWO_HOT uint64_t case_key(T v) {
  if constexpr (std::is_signed_v<T>) return (uint64_t)(int64_t)v;
  else return (uint64_t)v;
}
// The table of a chain whose head is s, for selectors of type TC (an
// integer type), when its labels are close enough.
template <class T, int TC>
__attribute__((noinline)) void case_table_make(const RoundStep &s) {
  s.case_tc = (uint8_t)(TC | 0x80);
  const RoundStep *const base = &s - s.next;
  uint64_t keys[15];
  uint8_t to[15];
  int n = 0;
  uint64_t lo = 0;
  for (const RoundStep *t = &s;;) {
    if (n == 15) return;
    keys[n] = case_key<T>(case_label<T, TC>(*t));
    to[n] = (uint8_t)(3 + t->next + 1);
    if (n == 0 || keys[n] < lo) lo = keys[n];
    n++;
    if (!t->case_link) {
      s.case_at[15] = (uint8_t)(3 + t->target);
      break;
    }
    t = base + t->target;
  }
  for (int i = 0; i < n; i++)
    if (keys[i] - lo >= 15) return;
  for (int k = 0; k < 15; k++) s.case_at[k] = s.case_at[15];
  // (The first label of a value in the chain's order decides, as the
  // labels tried in turn do.)
  for (int i = n - 1; i >= 0; i--) s.case_at[keys[i] - lo] = to[i];
  s.case_lo = (int64_t)lo;
  s.case_tc = (uint8_t)TC;
}
// The labels of a chain (case_chain) tried in turn against a plain selector
// of type TC: on at the step after the first equal one, else where the
// last branches (by the table, where there is one).
template <class T, int TC, bool Apart = false>
KWO_HOT int round_case_table(const RoundStep &s) {
  const KWO_VARIABLE *sel = s.r;
  if ((head_of(sel) & 0xff) == kScratchMark && s.stk) sel = *s.stk;
  if (__builtin_expect(head_of(sel) != TC, 0)) return Apart ? kRoundSlow : round_case(s);
  const T v = value_as<T>(sel);
  if constexpr (std::is_integral_v<T>) {
    if (__builtin_expect(s.case_tc != TC, 0) && s.case_tc != (TC | 0x80)) case_table_make<T, TC>(s);
    if (__builtin_expect(s.case_tc == TC, 1)) {
      const uint64_t k = case_key<T>(v) - (uint64_t)s.case_lo;
      return s.case_at[k < 15 ? k : 15];
    }
  }
  const RoundStep *const base = &s - s.next;
  const RoundStep *t = &s;
  for (;;) {
    if (v == case_label<T, TC>(*t)) return 3 + t->next + 1;
    if (!t->case_link) return 3 + t->target;
    t = base + t->target;
  }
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
      s.ttc = (uint8_t)tc;                                                      \
      s.fn = s.case_head ? round_case_table<T, tc> : round_case_k<T, tc>;       \
      s.go = round_go_of(s.fn);                                                 \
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
KWO_HOT int round_pop(const RoundStep &s) {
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
  t[P_POW_##n] = round_pow<T, tc>;                                                                 \
  t[S_RD_##n] = round_read<T, tc>;                                                                 \
  t[S_WR_##n] = round_write<T, tc>;
    KWO_DT_TYPES(KWO_ROUND_FNS)
#undef KWO_ROUND_FNS
    return t;
  }();
  return k > 0 && k < T_KINDS ? table[(size_t)k] : nullptr;
}

// Step F, then a branch to the step's target: F followed by an
// unconditional jump forward (a CASE branch's last statement).
template <RoundFn F>
KWO_HOT int round_then(const RoundStep &s) {
  const int r = F(s);
  return r == 0 ? 1 : r;
}
// The step of that kind for step f: the assignment, ++ and --, and the
// arithmetic operators; null for others.
RoundFn round_then_of(RoundFn f) {
  static const auto table = [] {
    std::vector<std::pair<RoundFn, RoundFn>> t;
    t.emplace_back(round_assign, round_then<round_assign>);
#define KWO_ROUND_THEN(tc, n, T)                                                            \
  t.emplace_back(round_incdec<T, tc, true>, round_then<round_incdec<T, tc, true>>);         \
  t.emplace_back(round_incdec<T, tc, false>, round_then<round_incdec<T, tc, false>>);       \
  t.emplace_back(round_arith<OP_ADD, T, tc>, round_then<round_arith<OP_ADD, T, tc>>);       \
  t.emplace_back(round_arith<OP_SUB, T, tc>, round_then<round_arith<OP_SUB, T, tc>>);       \
  t.emplace_back(round_arith<OP_MUL, T, tc>, round_then<round_arith<OP_MUL, T, tc>>);
    KWO_DT_TYPES(KWO_ROUND_THEN)
#undef KWO_ROUND_THEN
    return t;
  }();
  for (const auto &[from, to] : table)
    if (from == f) return to;
  return nullptr;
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

// The pairs of types whose operators have steps of their own: (the
// operator's type, its name, its C type, the other operand's type). The
// ones programs mix most: a smaller integer or a FLOAT with a wider type.
#define KWO_ROUND_PAIRS(X)                                                                              \
  X(TYP_INT, int, int16_t, TYP_BYTE)                                                                    \
  X(TYP_LONG, long, int32_t, TYP_BYTE) X(TYP_LONG, long, int32_t, TYP_INT)                              \
  X(TYP_LONG64, long64, int64_t, TYP_INT) X(TYP_LONG64, long64, int64_t, TYP_LONG)                      \
  X(TYP_FLOAT, float, float, TYP_BYTE) X(TYP_FLOAT, float, float, TYP_INT) X(TYP_FLOAT, float, float, TYP_LONG) \
  X(TYP_DOUBLE, double, double, TYP_BYTE) X(TYP_DOUBLE, double, double, TYP_INT)                        \
  X(TYP_DOUBLE, double, double, TYP_LONG) X(TYP_DOUBLE, double, double, TYP_FLOAT)

// The steps made for a pair (the forms above for H), each a function of
// its own in a section of its own, after the library's code: the loop's
// code stays where it was, as its speed depends on where its branches fall.
// (A section is not given to a template's instances, hence the names.)
#define KWO_PAIR_SECTION __attribute__((section("kwo_round_steps"), noinline))
// (Each with its way as the rounds run it: go_ before its name.)
#define KWO_PAIR_FN(name, body)                                                                           \
  KWO_PAIR_SECTION int name(const RoundStep &s) { return body(s); }                                       \
  KWO_PAIR_SECTION const RoundStep *go_##name(const RoundStep *s, RoundRun *c) {                          \
    return round_went(s, body(*s), c);                                                                    \
  }
// (An operator's: its usual form, the general one of its type apart.)
#define KWO_PAIR_OP_FN(name, body, gen, Op, T, TC, H)                                                     \
  KWO_PAIR_SECTION int name(const RoundStep &s) { return body<Op, T, TC, H>(s); }                         \
  KWO_PAIR_SECTION const RoundStep *go_##name(const RoundStep *s, RoundRun *c) {                          \
    return round_go_fast_body<body<Op, T, TC, H, true>, gen<Op, T, TC>>(s, c);                            \
  }
#define KWO_PAIR_ARITH_FNS(TC, n, T, H, op)                                                         \
  KWO_PAIR_OP_FN(pair_##op##_##n##_##H, round_arith_body, round_arith, OP_##op, T, TC, H)           \
  KWO_PAIR_OP_FN(pair2_##op##_##n##_##H, round_arith2_body, round_arith2, OP_##op, T, TC, H)        \
  KWO_PAIR_OP_FN(pairt_##op##_##n##_##H, round_arith_test_body, round_arith_test, OP_##op, T, TC, H)
#define KWO_PAIR_TEST_FN(TC, n, T, H, op) \
  KWO_PAIR_OP_FN(pairj_##op##_##n##_##H, round_test_body, round_test, OP_##op, T, TC, H)
#define KWO_PAIR_FNS(TC, n, T, H)                                                                    \
  KWO_PAIR_ARITH_FNS(TC, n, T, H, ADD) KWO_PAIR_ARITH_FNS(TC, n, T, H, SUB)                          \
  KWO_PAIR_ARITH_FNS(TC, n, T, H, MUL) KWO_PAIR_ARITH_FNS(TC, n, T, H, DIV)                          \
  KWO_PAIR_TEST_FN(TC, n, T, H, EQ) KWO_PAIR_TEST_FN(TC, n, T, H, NE) KWO_PAIR_TEST_FN(TC, n, T, H, LE) \
  KWO_PAIR_TEST_FN(TC, n, T, H, LT) KWO_PAIR_TEST_FN(TC, n, T, H, GE) KWO_PAIR_TEST_FN(TC, n, T, H, GT)
KWO_ROUND_PAIRS(KWO_PAIR_FNS)
#define KWO_ISHFT_FNS(tc, n, T)                                              \
  KWO_PAIR_FN(ishft_##n##_b, (round_ishft_body<T, tc, uint8_t, TYP_BYTE>))   \
  KWO_PAIR_FN(ishft_##n##_i, (round_ishft_body<T, tc, int16_t, TYP_INT>))    \
  KWO_PAIR_FN(ishft_##n##_l, (round_ishft_body<T, tc, int32_t, TYP_LONG>))
KWO_DT_INTS(KWO_ISHFT_FNS)
#undef KWO_ISHFT_FNS
#undef KWO_PAIR_FN
#undef KWO_PAIR_OP_FN
#undef KWO_PAIR_FNS
#undef KWO_PAIR_TEST_FN
#undef KWO_PAIR_ARITH_FNS
#undef KWO_PAIR_SECTION

// The steps of typed kind k (+ - * / or a compare-and-branch) made for an
// operand of type h beside one of the kind's own type, or null.
struct PairEntry {
  uint32_t key;  // the kind << 8 | the other operand's type
  PairFns fns;
  RoundGo go[3];  // their ways as the rounds run them
};
#define KWO_ROUND_PAIR_ARITH(TC, n, T, H, op)                                                  \
  {(uint32_t)T_##op##_##n << 8 | H,                                                            \
   {pair_##op##_##n##_##H, pair2_##op##_##n##_##H, pairt_##op##_##n##_##H},                    \
   {go_pair_##op##_##n##_##H, go_pair2_##op##_##n##_##H, go_pairt_##op##_##n##_##H}},
#define KWO_ROUND_PAIR_TEST(TC, n, T, H, op) \
  {(uint32_t)J_##op##_##n << 8 | H, {pairj_##op##_##n##_##H, nullptr, nullptr}, {go_pairj_##op##_##n##_##H, nullptr, nullptr}},
#define KWO_ROUND_PAIR(TC, n, T, H)                                                                   \
  KWO_ROUND_PAIR_ARITH(TC, n, T, H, ADD) KWO_ROUND_PAIR_ARITH(TC, n, T, H, SUB)                     \
  KWO_ROUND_PAIR_ARITH(TC, n, T, H, MUL) KWO_ROUND_PAIR_ARITH(TC, n, T, H, DIV)                     \
  KWO_ROUND_PAIR_TEST(TC, n, T, H, EQ) KWO_ROUND_PAIR_TEST(TC, n, T, H, NE)                         \
  KWO_ROUND_PAIR_TEST(TC, n, T, H, LE) KWO_ROUND_PAIR_TEST(TC, n, T, H, LT)                         \
  KWO_ROUND_PAIR_TEST(TC, n, T, H, GE) KWO_ROUND_PAIR_TEST(TC, n, T, H, GT)
const PairEntry kPairSteps[] = {KWO_ROUND_PAIRS(KWO_ROUND_PAIR)};
#undef KWO_ROUND_PAIR
#undef KWO_ROUND_PAIR_TEST
#undef KWO_ROUND_PAIR_ARITH
#undef KWO_ROUND_PAIRS
const PairEntry *round_pair_of(int k, int h) {
  const uint32_t key = (uint32_t)k << 8 | (uint32_t)h;
  for (const PairEntry &e : kPairSteps)
    if (e.key == key) return &e;
  return nullptr;
}
// The steps of typed kind k made for the pair of operand types step s has
// now, when one is its own type and the mixed table computes the pair in
// it (null: none).
const PairEntry *round_pair_met(const RoundStep &s, int k) {
  const uint16_t hl = head_of(s.l), hr = head_of(s.r);
  const uint8_t op = round_arith_of(k).op;
  if (!s.mixed || !op || (hl == s.tc) == (hr == s.tc) || (hl | hr) >= 16 ||
      (*g_mixed)[op - OP_ADD][hl * 16 + hr] != s.tc)
    return nullptr;
  return round_pair_of(k, hl == s.tc ? hr : hl);
}
// Step s as the form which (0 alone, 1 followed by an operator, 2 by a
// test) of the pair's steps e: false when the pair has no such form.
bool round_pair_take(const RoundStep &s, const PairEntry &e, int which) {
  const RoundFn fs[3] = {e.fns.step, e.fns.then, e.fns.test};
  if (!fs[which]) return false;
  s.fn = fs[which];
  s.go = e.go[which];
  s.pair = (uint32_t)head_of(s.l) | (uint32_t)head_of(s.r) << 16;
  return true;
}
// (Called for a pair not met last: round_operands keeps the last in mhl, mhr.)
void round_pair_learn(const RoundStep &s, RoundFn own, int which) {
  if (s.fn != own) return;
  if (const PairEntry *e = round_pair_met(s, s.kind)) round_pair_take(s, *e, which);
}
// Step s of typed kind k made for the pair of operand types it meets as
// the plan is made (the step keeps the general way for any other pair).
void round_pair_pick(RoundStep &s, int k) {
  if (const PairEntry *e = round_pair_met(s, k)) round_pair_take(s, *e, 0);
}
// The ISHFT step of a value v and a count k of the types they have when
// the rounds begin (the general step for other types).
RoundFn round_ishft_of(const KWO_VARIABLE *v, const KWO_VARIABLE *k) {
  const uint16_t hk = head_of(k);
  const int ki = hk == TYP_BYTE ? 0 : hk == TYP_INT ? 1 : hk == TYP_LONG ? 2 : -1;
  if (ki < 0) return round_builtin;
  switch (head_of(v)) {
#define KWO_ISHFT_OF(tc, n, T) \
  case tc: {                                                     \
    static const RoundFn by_count[] = {ishft_##n##_b, ishft_##n##_i, ishft_##n##_l}; \
    return by_count[ki];                                          \
  }
    KWO_DT_INTS(KWO_ISHFT_OF)
#undef KWO_ISHFT_OF
    default: return round_builtin;
  }
}

// The steps of step p made for its pair (null: p was made for its type).
const PairFns *pair_fns_of(const RoundStep &p) {
  if (!p.pair) return nullptr;
  const uint32_t hl = p.pair & 0xffff, hr = p.pair >> 16;
  const PairEntry *e = round_pair_of(p.kind, hl == p.tc ? hr : hl);
  return e ? &e->fns : nullptr;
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

int round_unary_first(const RoundStep &s);
// -x, NOT x or ~x (operator Op) of a plain number of type TC, whose
// operator table gives TC's own result (~: a BYTE) without a conversion,
// as the unary entry makes them: the value straight into the destination.
// An operand of another type chooses again.
// (Apart: kRoundSlow for an operand of another type, for the rounds to run
// the whole step.)
template <int Op, class T, int TC, bool Apart = false>
KWO_HOT int round_unary_op(const RoundStep &s) {
  if (__builtin_expect((head_of(s.l) & ~kLooseHead) != TC, 0)) return Apart ? kRoundSlow : round_unary_first(s);
  constexpr int RT = Op == OP_LNOT ? TYP_BYTE : TC;
  if (__builtin_expect(!round_dest_ok<RT>(s), 0)) return -1;
  const T x = value_as<T>(s.l);
  if constexpr (Op == OP_LNOT) put_scalar(s.d, TYP_BYTE, (uint8_t)(x == 0));
  else put_scalar(s.d, TC, unary_value(Op == OP_NOT, x));
  return 0;
}
RoundFn round_unary_of(int op, int tc) {
  // (Any other operator or type: the entry's own way, which converts.)
  if (tc <= 0 || tc >= 16 || !unary_own(op, tc)) return round_back;
  switch (tc) {
#define KWO_ROUND_UNARY(c, n, T)                                \
  case c:                                                       \
    if (op == OP_LNOT) return round_unary_op<OP_LNOT, T, c>;    \
    if (op == OP_NOT) return round_unary_op<OP_NOT, T, c>;      \
    return round_unary_op<OP_NEG, T, c>;
    KWO_DT_TYPES(KWO_ROUND_UNARY)
#undef KWO_ROUND_UNARY
    default: return nullptr;
  }
}
// A unary operator's first run in the rounds: the step of its operand's
// type then (an operand in a slot holds its value only once the steps
// before it ran).
int round_unary_first(const RoundStep &s) {
  const RoundFn fn = number_scalar(s.l) ? round_unary_of(s.op, head_of(s.l) & ~kLooseHead) : nullptr;
  if (!fn) return -1;
  s.fn = fn;
  s.go = round_go_of(fn);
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
#define KWO_ROUND_TAG_KINDS(c, n, T) add(G_RD_##n, c);
    KWO_DT_TYPES(KWO_ROUND_TAG_KINDS)
#undef KWO_ROUND_TAG_KINDS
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

// Whether h is one of the typed tag reads (D_TAG_FETCH's after its first
// run), which the rounds take as the tag read.
bool typed_tag_read(const void *h, void *const *handlers) {
  uint8_t tc;
  const int k = handler_kind(h, handlers, &tc);
  return k >= G_RD_byte && k <= G_RD_double;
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

// How a FOR loop of type t without an increment, its variable var at the
// start and its limit set up at init, may run by its body's steps: rounds
// enough that finding the steps pays (kRoundsTry), a few more (kRoundsShort:
// only steps kept from before) or too few (kRoundsFew).
uint8_t rounds_tier(int t, const KWO_VARIABLE *var, const UCHAR *init) {
  constexpr double kFew = 12, kShort = 3;
  double left;
  switch (t) {
#define KWO_ROUNDS_MANY(c, n, T)                           \
  case c: {                                                \
    T lim;                                                 \
    std::memcpy(&lim, init + kwo_op::kForLimit, sizeof lim); \
    left = (double)lim - (double)value_as<T>(var);         \
    break;                                                 \
  }
    KWO_DT_TYPES(KWO_ROUNDS_MANY)
#undef KWO_ROUNDS_MANY
    default: return kRoundsTry;
  }
  return left >= kFew ? kRoundsTry : left >= kShort ? kRoundsShort : kRoundsFew;
}

}  // namespace

}  // namespace kwo_interp
