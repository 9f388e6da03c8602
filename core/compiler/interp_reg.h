// The register form of the decoded entries that take two operands (a
// comparison and its branch, an operator made for a call's last argument, a
// RETURN of an operator): each names its operands where they are, a
// parameter's pointer, a local's cell or a constant's value read out of the
// code once, and reads them as LONG scalars with one test each. The decoder
// picks the entry's typed handler for its operands' places
// (kwo_decoded::reg_shape); a typed handler whose operands are not plain LONG
// scalars goes on in the entry's general handler, which takes every other
// type. Not exported.
#pragma once
#include <cstdint>
#include <cstring>

#include "compiler/interp_decoded.h"
#include "objects/heap_fast.h"

namespace kwo_decoded {

// Where the two operands of a typed handler are: P a parameter, L a local
// cell, K an integer constant held in the entry (the right operand only).
// The list gives each shape's name and the two places.
enum RegPlace : uint8_t { RP_PARAM, RP_LOCAL, RP_CONST };
#define KWO_REG_SHAPES(X) \
  X(pp, RP_PARAM, RP_PARAM) X(pl, RP_PARAM, RP_LOCAL) X(lp, RP_LOCAL, RP_PARAM) X(ll, RP_LOCAL, RP_LOCAL) \
  X(pk, RP_PARAM, RP_CONST) X(lk, RP_LOCAL, RP_CONST)

// RETURN, self.name op v with a LONG tag and v a LONG in place P.
#define KWO_REG_TAG_SHAPES(X) X(k, RP_CONST) X(p, RP_PARAM) X(l, RP_LOCAL)

// The typed handlers' kinds after D_KINDS' own (handlers only: the entry's
// kind stays, so that the general handler and the form's walks see it).
enum RegKind : uint8_t {
  R_BEFORE = D_KINDS - 1,
#define KWO_REG_KIND(s, a, b) R_CMP_##s, R_OPCALL_##s, R_RETOP_##s,
  KWO_REG_SHAPES(KWO_REG_KIND)
#undef KWO_REG_KIND
  R_BINOP_TT, R_RETV_P,
#define KWO_REG_TAG_KIND(s, p) R_TAG_##s,
  KWO_REG_TAG_SHAPES(KWO_REG_TAG_KIND)
#undef KWO_REG_TAG_KIND
  R_KINDS
};

// The typed handler of entry e of routine r's form (by its kind, operator,
// its operands' sources in e.argc and their offsets; next1 is the entry after
// it, the second operand's push), or 0 when its operands or operator have
// none; a constant operand's value goes into *imm. The decoder's register
// pass (interp_reg.cpp).
uint8_t reg_shape(const DIns &e, const DIns *next1, PROBLK *r, int64_t *imm);
// The typed handler's operator of entry e (DIns::rop), its constant *imm
// adjusted to it.
uint8_t reg_operator(const DIns &e, int64_t *imm);

// The operand in place P of a typed handler's entry dp: its cell, or for a
// constant null (its value is dp->imm).
template <int P>
inline __attribute__((always_inline)) const KWO_VARIABLE *reg_cell(uint32_t o, KWO_VARIABLE *const *params,
                                                                   const char *dloc) {
  if constexpr (P == RP_PARAM) return params[o];
  else if constexpr (P == RP_LOCAL) return reinterpret_cast<const KWO_VARIABLE *>(dloc + o);
  else return nullptr;
}

// The LONG values of operands A and B of entry dp (places PA and PB), widened
// to 64 bits; false when one is not a plain LONG scalar (type LONG, no flag).
template <int PA, int PB>
inline __attribute__((always_inline)) bool reg_long_pair(const DIns *dp, KWO_VARIABLE *const *params,
                                                         const char *dloc, int64_t *x, int64_t *y) {
  const KWO_VARIABLE *a = reg_cell<PA>(dp->o1, params, dloc);
  uint16_t ta;
  std::memcpy(&ta, a, 2);
  int32_t va;
  std::memcpy(&va, &a->value, 4);
  if constexpr (PB == RP_CONST) {
    if (__builtin_expect(ta != TYP_LONG, 0)) return false;
    *y = dp->imm;
  } else {
    const KWO_VARIABLE *b = reg_cell<PB>(dp->o2, params, dloc);
    uint16_t tb;
    std::memcpy(&tb, b, 2);
    if (__builtin_expect((ta ^ TYP_LONG) | (tb ^ TYP_LONG), 0)) return false;
    int32_t vb;
    std::memcpy(&vb, &b->value, 4);
    *y = vb;
  }
  *x = va;
  return true;
}

// The LONG value of the operand in place P of entry dp (its offset in o,
// a constant's value in dp->imm); false when it is not a plain LONG scalar.
template <int P>
inline __attribute__((always_inline)) bool reg_long(const DIns *dp, uint32_t o, KWO_VARIABLE *const *params,
                                                    const char *dloc, int64_t *y) {
  if constexpr (P == RP_CONST) {
    *y = dp->imm;
    return true;
  } else {
    const KWO_VARIABLE *b = reg_cell<P>(o, params, dloc);
    uint16_t tb;
    std::memcpy(&tb, b, 2);
    int32_t vb;
    std::memcpy(&vb, &b->value, 4);
    *y = vb;
    return tb == TYP_LONG;
  }
}

// The LONG tag of SELF (cell self) that the RETURN of D_RETURN_TAG_OP entry
// dp reads, while the instance's definition and the generation (gen) are
// the ones its index was found in (dp->msite, dp->ox; self_tag_scalar found
// it a scalar and noted a LONG in msite's last field): a definition fixes
// its tags' places and types. False for anything else (self_tag_scalar then).
// self_tag_long_of reads it from SELF's record hv, found already.
inline __attribute__((always_inline)) bool self_tag_long_of(const KWO_HEAPVAR *hv, const DIns *dp, uint64_t gen,
                                                            int32_t *v) {
  const KWO_VARIABLE *sv = &hv->value;
  const KWO_STRUCTDEF *def = sv->value.s.sdef;
  if (sv->type != TYP_STRUCT || (sv->flags & (VAR_FILE | VAR_STRUCT)) != VAR_STRUCT || def != dp->msite.sdef ||
      dp->msite.generation != gen || sv->value.s.arr->n_elts != 1)
    return false;
  // (The index and the tag's type were found in this definition: a scalar
  // tag, LONG when msite says so.)
  if (!dp->msite.getter_shape) return false;
  std::memcpy(v, sv->value.s.arr->data + def->tags[dp->ox].offset, 4);
  return true;
}
inline __attribute__((always_inline)) bool self_tag_long(const KWO_VARIABLE *self, const DIns *dp, uint64_t gen,
                                                         int32_t *v) {
  uint16_t ts;
  std::memcpy(&ts, self, 2);
  if (ts != TYP_OBJREF || !self->value.hvid) return false;
  const KWO_HEAPVAR *hv = kwo_heap::find_fast(self->value.hvid);
  return hv && self_tag_long_of(hv, dp, gen, v);
}

// A comparison of x and y by its results for x < y, x == y and x > y in
// bits 0 to 2 of mask (DIns::rop): no branch on the operator.
inline __attribute__((always_inline)) bool reg_compare(unsigned mask, int64_t x, int64_t y) {
  return (mask >> ((x > y) - (x < y) + 1)) & 1;
}

// The LONG bits of x op y (OP_ADD, OP_SUB or OP_MUL), wrapping as the
// operator kernels do.
inline __attribute__((always_inline)) uint64_t reg_long_arith(int op, int64_t x, int64_t y) {
  uint32_t a = (uint32_t)x, b = (uint32_t)y;
  return op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b;
}

// The rounds of a LONG FOR step (loop variable var, limit lim) whose
// settled body is one LONG "x = l op r" (op OP_ADD, OP_SUB or OP_MUL; r the
// constant or the cell at rc), every cell a LONG scalar: what the step and
// the arithmetic entry would do round after round, the cells written each
// round. Polls every every rounds, *left counting down to the next poll, as
// the FOR steps do: false when a poll found something to answer before a
// round's body, true when the loop ended.
struct LongRounds {
  KWO_VARIABLE *var;
  int32_t lim;
  const KWO_VARIABLE *l;
  const UCHAR *rc;
  bool r_const;
  KWO_VARIABLE *x;
  int op;
  uint32_t *left;
  uint32_t every;
};
__attribute__((noinline)) bool long_rounds(const LongRounds &lr);

}  // namespace kwo_decoded
