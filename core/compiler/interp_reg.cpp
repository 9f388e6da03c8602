// The decoder's register pass: the typed handler of each entry that takes
// two operands, picked for where its operands are.
#include "compiler/interp_reg.h"

#include <algorithm>
#include <cstddef>

namespace kwo_decoded {

namespace {

// The place of a fused entry's operand k (its source in argc), or false when
// a typed handler cannot name it: a local outside the cells every frame of
// r has, a parameter r does not have, a constant that is no plain INT or
// LONG scalar (its value into *imm).
bool operand_place(const DIns *push, unsigned src, uint32_t o, PROBLK *r, RegPlace *place, int64_t *imm) {
  switch (src) {
    case SRC_PARAM:
      *place = RP_PARAM;
      return (int32_t)o < r->nparams;
    case SRC_LOCAL: {
      const uint64_t cells = (uint64_t)std::max(r->nlocals, r->nparams);
      *place = RP_LOCAL;
      return o % sizeof(KWO_VARIABLE) == 0 && o / sizeof(KWO_VARIABLE) < cells;
    }
    default: {
      // The cell lies in the code, unaligned: read by bytes.
      KWO_VARIABLE c;
      std::memcpy(&c, push->at + (int32_t)o, sizeof c);
      *place = RP_CONST;
      if ((c.flags & ~VAR_CONSTANT) != 0) return false;
      if (c.type == TYP_LONG) *imm = c.value.l;
      else if (c.type == TYP_INT) *imm = c.value.i;
      else return false;
      return true;
    }
  }
}

}  // namespace

uint8_t reg_operator(const DIns &e, int64_t *imm) {
  if (e.reg == 0) return 0;
  if (e.kind == D_CMP_JUMP_OPS) {
    switch (e.op) {
      case OP_EQ: return 0b010;
      case OP_NE: return 0b101;
      case OP_LE: return 0b011;
      case OP_LT: return 0b001;
      case OP_GE: return 0b110;
      default: return 0b100;
    }
  }
  // (x - k as x + -k: the same LONG bits.)
  const bool k_right = e.kind == D_RETURN_TAG_OP ? ((e.argc >> 8) & 3) == SRC_CONST : ((e.argc >> 2) & 3) == SRC_CONST;
  if (e.op == OP_SUB && k_right) {
    *imm = -*imm;
    return OP_ADD;
  }
  return e.op;
}

uint8_t reg_shape(const DIns &e, const DIns *next1, PROBLK *r, int64_t *imm) {
  RegPlace a, b;
  if (e.kind == D_BINOP)
    return e.op == OP_ADD || e.op == OP_SUB || e.op == OP_MUL ? (uint8_t)R_BINOP_TT : 0;
  // RETURN, p of a parameter.
  if (e.kind == D_PUSH_PARAM && e.next == 1 && next1->kind == D_RETURN && next1->op == OP_RETURN &&
      (int32_t)e.o1 < r->nparams && (r->flags & PROBLK_F_FUNCTION))
    return (uint8_t)R_RETV_P;
  if (e.kind == D_RETURN_TAG_OP) {
    // The tag on the left, the other operand pushed four entries on.
    if ((e.argc & (kTagLeft | kTagStack)) != kTagLeft || !(e.op == OP_ADD || e.op == OP_SUB || e.op == OP_MUL) ||
        !operand_place(&e + 4, (e.argc >> 8) & 3, e.o1, r, &b, imm))
      return 0;
#define KWO_REG_TAG_PICK(s, p) \
  if (b == p) return (uint8_t)R_TAG_##s;
    KWO_REG_TAG_SHAPES(KWO_REG_TAG_PICK)
#undef KWO_REG_TAG_PICK
    return 0;
  }
  bool cmp = e.kind == D_CMP_JUMP_OPS;
  if (!cmp && e.kind != D_OP_CALL && e.kind != D_RETURN_OP) return 0;
  if (cmp ? !(e.op >= OP_EQ && e.op <= OP_GT) : !(e.op == OP_ADD || e.op == OP_SUB || e.op == OP_MUL)) return 0;
  if (!operand_place(&e, e.argc & 3, e.o1, r, &a, imm) || !operand_place(next1, (e.argc >> 2) & 3, e.o2, r, &b, imm) ||
      a == RP_CONST)
    return 0;
  // The kinds of one shape follow each other: compare, call argument, return.
  const int which = cmp ? 0 : e.kind == D_OP_CALL ? 1 : 2;
#define KWO_REG_PICK(s, pa, pb) \
  if (a == pa && b == pb) return (uint8_t)(R_CMP_##s + which);
  KWO_REG_SHAPES(KWO_REG_PICK)
#undef KWO_REG_PICK
  return 0;
}

namespace {

// The poll of LongRounds every every rounds: false when the attention word
// (less the floating-point check) asks the round to wait, *left then the
// rounds to the next poll.
inline __attribute__((always_inline)) bool round_may_go(uint32_t &n, const LongRounds &lr) {
  if (__builtin_expect(--n != 0, 1)) return true;
  n = lr.every;
  if (__builtin_expect((KWO_InterpAttention.word & ~(uint64_t)0xffff) == 0, 1)) return true;
  *lr.left = n;
  return false;
}

// Where an operand of LongRounds' body is read each round: the value x got
// last round, the loop variable's, or a value no round changes.
enum RoundSource { FROM_X, FROM_VAR, FIXED };

template <int Op, int A, int B>
bool rounds_of(const LongRounds &lr, int32_t fa, int32_t fb) {
  // The loop variable and x live in registers and are stored each round;
  // nothing else runs in between that could read or change them.
  int32_t v, acc;
  std::memcpy(&v, &lr.var->value, 4);
  std::memcpy(&acc, &lr.x->value, 4);
  uint32_t n = *lr.left;
  for (;;) {
    const bool go = v < lr.lim;
    v = (int32_t)((uint32_t)v + 1u);
    std::memcpy(&lr.var->value, &v, 4);
    if (__builtin_expect(!go, 0)) break;
    if (!round_may_go(n, lr)) return false;
    const uint32_t a = (uint32_t)(A == FROM_X ? acc : A == FROM_VAR ? v : fa);
    const uint32_t b = (uint32_t)(B == FROM_X ? acc : B == FROM_VAR ? v : fb);
    acc = (int32_t)(Op == OP_ADD ? a + b : Op == OP_SUB ? a - b : a * b);
    std::memcpy(&lr.x->value, &acc, 4);
  }
  *lr.left = n;
  return true;
}

template <int Op>
bool rounds_for(const LongRounds &lr, int a, int b, int32_t fa, int32_t fb) {
#define KWO_ROUNDS_B(A)                                     \
  switch (b) {                                              \
    case FROM_X: return rounds_of<Op, A, FROM_X>(lr, fa, fb); \
    case FROM_VAR: return rounds_of<Op, A, FROM_VAR>(lr, fa, fb); \
    default: return rounds_of<Op, A, FIXED>(lr, fa, fb);    \
  }
  switch (a) {
    case FROM_X: KWO_ROUNDS_B(FROM_X)
    case FROM_VAR: KWO_ROUNDS_B(FROM_VAR)
    default: KWO_ROUNDS_B(FIXED)
  }
#undef KWO_ROUNDS_B
}

}  // namespace

bool long_rounds(const LongRounds &lr) {
  // x the loop variable itself: its cell is both, read and written as the
  // entries do.
  if (lr.x == lr.var) {
    uint32_t n = *lr.left;
    for (;;) {
      int32_t v, a, b;
      std::memcpy(&v, &lr.var->value, 4);
      const bool go = v < lr.lim;
      v = (int32_t)((uint32_t)v + 1u);
      std::memcpy(&lr.var->value, &v, 4);
      if (__builtin_expect(!go, 0)) break;
      if (!round_may_go(n, lr)) return false;
      std::memcpy(&a, &lr.l->value, 4);
      std::memcpy(&b, lr.rc + offsetof(KWO_VARIABLE, value), 4);
      const uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
      const int32_t r = (int32_t)(lr.op == OP_ADD ? ua + ub : lr.op == OP_SUB ? ua - ub : ua * ub);
      std::memcpy(&lr.x->value, &r, 4);
    }
    *lr.left = n;
    return true;
  }
  const auto *rv = reinterpret_cast<const KWO_VARIABLE *>(lr.rc);
  const int a = lr.l == lr.x ? FROM_X : lr.l == lr.var ? FROM_VAR : FIXED;
  const int b = lr.r_const ? FIXED : rv == lr.x ? FROM_X : rv == lr.var ? FROM_VAR : FIXED;
  int32_t fa, fb;
  std::memcpy(&fa, &lr.l->value, 4);
  std::memcpy(&fb, lr.rc + offsetof(KWO_VARIABLE, value), 4);
  switch (lr.op) {
    case OP_ADD: return rounds_for<OP_ADD>(lr, a, b, fa, fb);
    case OP_SUB: return rounds_for<OP_SUB>(lr, a, b, fa, fb);
    default: return rounds_for<OP_MUL>(lr, a, b, fa, fb);
  }
}

}  // namespace kwo_decoded
