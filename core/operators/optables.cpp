// Type tables of the binary and power operators, the operator records, and
// shared helpers of the operator code.
#include "operators/ops_internal.h"

namespace {
// The codes 1 to 15 also index the tables below as code - 1, so they cannot be renumbered on their
// own. The entry 0 means no result in the result tables and leave the operand alone in the
// conversion tables.
enum : UCHAR { _ = 0, B = 1, I = 2, L = 3, F = 4, D = 5, C = 6, S = 7, St = 8, DC = 9, P = 10, O = 11, UI = 12,
               UL = 13, L64 = 14, UL64 = 15 };

// Rows: left operand type 1..15; columns: right operand type 1..15.
constexpr UCHAR kResult[15][15] = {
    /* BYTE    */ {B, I, L, F, D, C, B, _, DC, P, O, UI, UL, L64, UL64},
    /* INT     */ {I, I, L, F, D, C, I, _, DC, P, O, I, UL, L64, UL64},
    /* LONG    */ {L, L, L, F, D, C, L, _, DC, P, O, L, L, L64, UL64},
    /* FLOAT   */ {F, F, F, F, D, C, F, _, DC, P, O, F, F, F, F},
    /* DOUBLE  */ {D, D, D, D, D, DC, D, _, DC, P, O, D, D, D, D},
    /* COMPLEX */ {C, C, C, C, DC, C, C, _, DC, P, O, C, C, C, C},
    /* STRING  */ {B, I, L, F, D, C, S, _, DC, P, O, UI, UL, L64, UL64},
    /* STRUCT  */ {_, _, _, _, _, _, _, _, _, _, O, _, _, _, _},
    /* DCOMPLEX*/ {DC, DC, DC, DC, DC, DC, DC, _, DC, P, O, DC, DC, DC, DC},
    /* POINTER */ {P, P, P, P, P, P, P, _, P, P, O, P, P, P, P},
    /* OBJREF  */ {O, O, O, O, O, O, O, O, O, O, O, O, O, O, O},
    /* UINT    */ {UI, UI, L, F, D, C, UI, _, DC, P, O, UI, UL, L64, UL64},
    /* ULONG   */ {UL, UL, UL, F, D, C, UL, _, DC, P, O, UL, UL, L64, UL64},
    /* LONG64  */ {L64, L64, L64, F, D, C, L64, _, DC, P, O, L64, L64, L64, L64},
    /* ULONG64 */ {UL64, UL64, UL64, F, D, C, UL64, _, DC, P, O, UL64, UL64, UL64, UL64},
};

// An integer base keeps its own type under any integer exponent, so BYTE ^ LONG stays BYTE where
// kResult gives LONG. A STRING paired with an integer type makes the power FLOAT.
constexpr UCHAR kPow[15][15] = {
    /* BYTE    */ {B, B, B, F, D, C, F, _, DC, P, O, B, B, B, B},
    /* INT     */ {I, I, I, F, D, C, F, _, DC, P, O, I, I, I, I},
    /* LONG    */ {L, L, L, F, D, C, F, _, DC, P, O, L, L, L, L},
    /* FLOAT   */ {F, F, F, F, D, C, F, _, DC, P, O, F, F, F, F},
    /* DOUBLE  */ {D, D, D, D, D, DC, D, _, DC, P, O, D, D, D, D},
    /* COMPLEX */ {C, C, C, C, DC, C, C, _, DC, P, O, C, C, C, C},
    /* STRING  */ {F, F, F, F, D, C, F, _, DC, P, O, F, F, F, F},
    /* STRUCT  */ {_, _, _, _, _, _, _, _, _, _, _, _, _, _, _},
    /* DCOMPLEX*/ {DC, DC, DC, DC, DC, DC, DC, _, DC, P, O, DC, DC, DC, DC},
    /* POINTER */ {P, P, P, P, P, P, P, _, P, _, O, P, P, P, P},
    /* OBJREF  */ {O, O, O, O, O, O, O, _, O, O, O, O, O, O, O},
    /* UINT    */ {UI, UI, UI, F, D, C, F, _, DC, P, O, UI, UI, UI, UI},
    /* ULONG   */ {UL, UL, UL, F, D, C, F, _, DC, P, O, UL, UL, UL, UL},
    /* LONG64  */ {L64, L64, L64, F, D, C, F, _, DC, P, O, L64, L64, L64, L64},
    /* ULONG64 */ {UL64, UL64, UL64, F, D, C, F, _, DC, P, O, UL64, UL64, UL64, UL64},
};

// Exponent conversion of the power operator (_ = keep).
constexpr UCHAR kPowRight[15][15] = {
    /* BYTE    */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* INT     */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* LONG    */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* FLOAT   */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* DOUBLE  */ {L, L, _, D, _, DC, D, _, _, _, _, L, _, _, _},
    /* COMPLEX */ {L, L, _, C, DC, _, C, _, _, _, _, L, _, _, _},
    /* STRING  */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* STRUCT  */ {_, _, _, _, _, _, _, _, _, _, _, _, _, _, _},
    /* DCOMPLEX*/ {L, L, _, DC, DC, DC, DC, _, _, _, _, L, _, _, _},
    /* POINTER */ {P, P, P, P, P, P, P, _, P, _, _, P, P, P, P},
    /* OBJREF  */ {O, O, O, O, O, O, O, _, O, O, _, O, O, O, O},
    /* UINT    */ {L, L, _, _, _, _, F, _, _, _, _, L, _, _, _},
    /* ULONG   */ {UL, L, _, _, _, _, F, _, _, _, _, UL, _, _, _},
    /* LONG64  */ {L64, L64, L64, _, _, _, F, _, _, _, _, UL64, UL64, _, _},
    /* ULONG64 */ {UL64, L64, L64, _, _, _, F, _, _, _, _, UL64, UL64, _, _},
};

// A comparison of operands without a structure answers BYTE, whatever type they are compared in;
// that common type comes from kResult.
constexpr UCHAR cmp_type(int l, int r) {
  if (l == St || r == St) return (l == O && r == St) ? O : _;
  return B;
}
constexpr UCHAR cmp3_type(int l, int r) { return (l == St || r == St) ? _ : I; }
// For these pairs kResult gives OBJREF, yet the structure must not be converted to one, so both
// conversion functions return 0 for them.
constexpr bool struct_obj(int l, int r) { return (l == St && r == O) || (l == O && r == St); }
// Returns 0 when the left operand already has the common type, and also when the pair has no
// common type, so only the result table tells the two apart. INT with LONG gives LONG here and 0
// in right_conv.
constexpr UCHAR left_conv(int l, int r) {
  UCHAR t = kResult[l - 1][r - 1];
  return (struct_obj(l, r) || t == l) ? (UCHAR)0 : t;
}
// Reads the same cell as left_conv, so once both conversions are done the operands share one type:
// DOUBLE with BYTE gives 0 on the left and DOUBLE here.
constexpr UCHAR right_conv(int l, int r) {
  UCHAR t = kResult[l - 1][r - 1];
  return (struct_obj(l, r) || t == r) ? (UCHAR)0 : t;
}
// Only the base is brought to the result type. The exponent has a table of its own because it need
// not reach that type: FLOAT ^ INT is FLOAT, but its exponent becomes LONG and stays an integer.
constexpr UCHAR pow_left(int l, int r) {
  UCHAR t = kPow[l - 1][r - 1];
  return t == l ? (UCHAR)0 : t;
}

// Flat tables: index = left + 15 * right - 16 (left varies fastest).
#define KL(i) ((i) % 15 + 1)
// Index 31 is 31 % 15 + 1 = 2 on the left and 31 / 15 + 1 = 3 on the right, INT with LONG; the
// other way, 2 + 15 * 3 - 16 = 31.
#define KR(i) ((i) / 15 + 1)
#define ROW15(f, b) f(b + 0), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), f(b + 7), f(b + 8), \
    f(b + 9), f(b + 10), f(b + 11), f(b + 12), f(b + 13), f(b + 14)
// The bases step by 15, one for each right type, which gives 225 initializers in index order; an
// array declared with fewer slots would not compile.
#define ALL225(f) ROW15(f, 0), ROW15(f, 15), ROW15(f, 30), ROW15(f, 45), ROW15(f, 60), ROW15(f, 75), \
    ROW15(f, 90), ROW15(f, 105), ROW15(f, 120), ROW15(f, 135), ROW15(f, 150), ROW15(f, 165), ROW15(f, 180), \
    ROW15(f, 195), ROW15(f, 210)
#define E_RES(i) kResult[KL(i) - 1][KR(i) - 1]
#define E_CMP(i) cmp_type(KL(i), KR(i))
#define E_CMP3(i) cmp3_type(KL(i), KR(i))
#define E_LC(i) left_conv(KL(i), KR(i))
#define E_RC(i) right_conv(KL(i), KR(i))
#define E_POW(i) kPow[KL(i) - 1][KR(i) - 1]
#define E_PLC(i) pow_left(KL(i), KR(i))
#define E_PRC(i) kPowRight[KL(i) - 1][KR(i) - 1]
}  // namespace

extern "C" {
const UCHAR KWO_BinOpResultType[KWO_BINOP_NPAIRS] = {ALL225(E_RES)};
const UCHAR KWO_BinOpCompareType[KWO_BINOP_NPAIRS] = {ALL225(E_CMP)};
const UCHAR KWO_BinOpCompare3Type[KWO_BINOP_NPAIRS] = {ALL225(E_CMP3)};
const UCHAR KWO_BinOpLeftConv[KWO_BINOP_NPAIRS] = {ALL225(E_LC)};
const UCHAR KWO_BinOpRightConv[KWO_BINOP_NPAIRS] = {ALL225(E_RC)};
const UCHAR KWO_PowResultType[KWO_BINOP_NPAIRS] = {ALL225(E_POW)};
const UCHAR KWO_PowLeftConv[KWO_BINOP_NPAIRS] = {ALL225(E_PLC)};
const UCHAR KWO_PowRightConv[KWO_BINOP_NPAIRS] = {ALL225(E_PRC)};

const KWO_OPREC KWO_OpRecArith = {KWO_BinOpResultType, KWO_BinOpResultType, KWO_BinOpLeftConv,
                                              KWO_BinOpRightConv};
// Unlike arithmetic, the result type and the type of the work differ here: INT compared with
// DOUBLE converts the left operand to DOUBLE and still answers BYTE.
const KWO_OPREC KWO_OpRecCompare = {KWO_BinOpCompareType, KWO_BinOpResultType, KWO_BinOpLeftConv,
                                                KWO_BinOpRightConv};
const KWO_OPREC KWO_OpRecCompare3 = {KWO_BinOpCompare3Type, KWO_BinOpResultType, KWO_BinOpLeftConv,
                                                 KWO_BinOpRightConv};
const KWO_POWREC KWO_PowRec = {KWO_PowResultType, KWO_PowLeftConv, KWO_PowRightConv};
}

namespace kwo_ops {

void raise_var(int code, KWO_VARIABLE *v) {
  KWO_Message(code, MSG_LONGJMP, KWO_VarName(v));
  // Keeps the [[noreturn]] promise to the compiler. MSG_LONGJMP makes the message jump away; with
  // an action that returns, reaching this point would be undefined behaviour.
  __builtin_unreachable();
}
void raise_text(int code, const char *text) {
  KWO_Message(code, MSG_LONGJMP, text);
  __builtin_unreachable();
}
void raise_plain(int code) {
  KWO_Message(code, MSG_LONGJMP);
  __builtin_unreachable();
}

// Nothing is copied: the pointer leads into v itself or into its array, so the result holds only
// while v keeps that storage.
Data var_data(KWO_VARIABLE *v) {
  Data d;
  if (v->flags & VAR_NOT_SCALAR) {
    d.data = v->value.arr->data;
    d.n = v->value.arr->n_elts;
    d.elt = v->value.arr->elt_len;
  } else {
    d.data = reinterpret_cast<UCHAR *>(&v->value);
    d.n = 1;
    d.elt = tsize(v->type);
  }
  return d;
}

void refuse_type(KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_UNDEFINED: KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP); break;
    case TYP_STRING: KWO_MessageVE_NOSTRING(v, MSG_LONGJMP); break;
    case TYP_STRUCT: KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP); break;
    case TYP_POINTER: raise_var(KWO_M_NOPTR, v);
    case TYP_OBJREF: raise_var(KWO_M_NOOBJREF, v);
    default: break;
  }
  raise_text(KWO_M_INTERR, "unexpected type in KWO_VarIncrementData()");
}

// The pointer leads to the live record, so a write through it changes !CPU itself. Without that
// record, all callers share the one static fallback.
KWO_SYSV_CPU *cpu_settings() {
  static KWO_SYSV_CPU fallback = {0, 0, 1, 1, 100000, 0};
  KWO_SYSVAR *rec = KWO_SysvarLookupStr("!CPU");
  if (rec && rec->data) return static_cast<KWO_SYSV_CPU *>(rec->data);
  return &fallback;
}

int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads < 1 ? 1 : st.nthreads;
}

// After a bytewise copy the strings still share the source's storage and the heap ids are not yet
// counted for the copy. Call this once per copy, since a second call would count the same ids
// again.
void own_refs(int type, KWO_STRUCTDEF *sdef, UCHAR *data, KWO_MEMINT n) {
  if (n <= 0) return;
  switch (type) {
    case TYP_STRING: KWO_StrDup(reinterpret_cast<KWO_STRING *>(data), n); break;
    case TYP_POINTER:
    case TYP_OBJREF: KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(data), n); break;
    case TYP_STRUCT:
      if (sdef) {
        KWO_StructDataIncrRef(sdef, data, n);
        KWO_StructDataDupStrings(sdef, data, n);
      }
      break;
    default: break;
  }
}

}  // namespace kwo_ops
