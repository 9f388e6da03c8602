// The decoder's register pass: the typed handler of each entry that takes
// two operands, picked for where its operands are.
#include "compiler/interp_reg.h"

#include <algorithm>

namespace kwo_decoded {

namespace {

// The place of a fused entry's operand k (its source in argc), or false when
// a typed handler cannot name it: a local outside the cells every frame of
// r has, a parameter r does not have, a constant that is no plain INT or
// LONG scalar (its value into *imm).
bool operand_place(const DIns &e, const DIns *next1, int k, uint32_t o, PROBLK *r, RegPlace *place, int64_t *imm) {
  switch ((e.argc >> (2 * k)) & 3) {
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
      std::memcpy(&c, (k ? next1 : &e)->at + (int32_t)o, sizeof c);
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

uint8_t reg_shape(const DIns &e, const DIns *next1, PROBLK *r, int64_t *imm) {
  bool cmp = e.kind == D_CMP_JUMP_OPS;
  if (!cmp && e.kind != D_OP_CALL && e.kind != D_RETURN_OP) return 0;
  if (cmp ? !(e.op >= OP_EQ && e.op <= OP_GT) : !(e.op == OP_ADD || e.op == OP_SUB || e.op == OP_MUL)) return 0;
  RegPlace a, b;
  if (!operand_place(e, next1, 0, e.o1, r, &a, imm) || !operand_place(e, next1, 1, e.o2, r, &b, imm) || a == RP_CONST)
    return 0;
  // The kinds of one shape follow each other: compare, call argument, return.
  const int which = cmp ? 0 : e.kind == D_OP_CALL ? 1 : 2;
#define KWO_REG_PICK(s, pa, pb) \
  if (a == pa && b == pb) return (uint8_t)(R_CMP_##s + which);
  KWO_REG_SHAPES(KWO_REG_PICK)
#undef KWO_REG_PICK
  return 0;
}

}  // namespace kwo_decoded
