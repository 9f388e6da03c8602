/* Binary and unary operators, thread splitting of element-wise work, subscripts, concatenation, increment and decrement. */
#ifndef KWO_OPERATORS_H
#define KWO_OPERATORS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ======================= Kernel tables ======================= */

/* Binary kernel: result[i] = op(left[i or 0], right[i or 0]). ltype/rtype are the
 * operands' own type codes before conversion. */
typedef void (*KWO_BINOP_KERNEL)(const void *left, const void *right, void *result, KWO_ULONG64 count,
                                 int left_stride, int right_stride, int left_type, int right_type);
/* Unary kernel: result[i] = op(source[i]); source and result may be the same memory. */
typedef void (*KWO_UNOP_KERNEL)(const void *source, void *result, KWO_ULONG64 count);
/* Overload entry in the OBJREF slot of the negation, NOT and ~ tables: called as
 * entry(source cell, result cell, 0) for an object with overloads. */

/* A per-type table of kernels indexed by type code (16 entries). The power
 * operator's table has 225 entries indexed by KWO_BINOP_PAIR. */
typedef KWO_SYSRTN_GENERIC KWO_KernelTable[KWO_NUM_TYPES];

/* Index of an ordered pair of types 1..15 in every pair table. */
#define KWO_BINOP_PAIR(l, r) ((int)(l) + 15 * (int)(r) - 16)
#define KWO_BINOP_NPAIRS 225

/* Operator records. */
typedef struct {
  const UCHAR *result_type;
  const UCHAR *kernel_slot;
  const UCHAR *left_conv;
  const UCHAR *right_conv;
} KWO_OPREC;

typedef struct {
  const UCHAR *result_type;
  const UCHAR *left_conv;
  const UCHAR *right_conv;
} KWO_POWREC;

typedef struct {
  UCHAR result_type[KWO_NUM_TYPES];
  UCHAR conv_type[KWO_NUM_TYPES];
} KWO_UNOPREC;

/* Pair tables (225 bytes each). */
extern KWO_EXPORT const UCHAR KWO_BinOpResultType[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_BinOpCompareType[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_BinOpCompare3Type[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_BinOpLeftConv[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_BinOpRightConv[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_PowResultType[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_PowLeftConv[KWO_BINOP_NPAIRS];
extern KWO_EXPORT const UCHAR KWO_PowRightConv[KWO_BINOP_NPAIRS];

/* The records in use: arithmetic (+ - * / < > MOD AND OR XOR, two-argument ATAN),
 * comparison (EQ NE LE LT GE GT, LOGICAL_AND, LOGICAL_OR), three-way comparison, power. */
extern KWO_EXPORT const KWO_OPREC KWO_OpRecArith;
extern KWO_EXPORT const KWO_OPREC KWO_OpRecCompare;
extern KWO_EXPORT const KWO_OPREC KWO_OpRecCompare3;
extern KWO_EXPORT const KWO_POWREC KWO_PowRec;

/* Unary records. */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecSame;    /* negation, SIGNUM */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecNot;     /* NOT */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecLogical; /* ~, BOOLEAN, LOGICAL_TRUE */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecAbs;     /* ABS */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecMath;    /* ACOS .. TANH */
extern KWO_EXPORT const KWO_UNOPREC KWO_UnOpRecPhase;   /* ATAN /PHASE */

/* Directory of the 41 operator kernel tables (each points to its first entry). */
enum {
  KWO_OPK_ABS = 0, KWO_OPK_ACOS = 1, KWO_OPK_ALOG = 2, KWO_OPK_ALOG10 = 3, KWO_OPK_ALOG2 = 4, KWO_OPK_ASIN = 5,
  KWO_OPK_ATAN = 6, KWO_OPK_ATAN_PHASE = 7, KWO_OPK_COS = 8, KWO_OPK_COSH = 9, KWO_OPK_EXP = 10,
  KWO_OPK_NEG = 11, KWO_OPK_LNOT = 12, KWO_OPK_TRUTH = 13, KWO_OPK_NOT = 14, KWO_OPK_SIGNUM = 15,
  KWO_OPK_SIN = 16, KWO_OPK_SINH = 17, KWO_OPK_SQRT = 18, KWO_OPK_TAN = 19, KWO_OPK_TANH = 20,
  KWO_OPK_PLUS = 21, KWO_OPK_AND = 22, KWO_OPK_LOGICAL_AND = 23, KWO_OPK_ATAN2 = 24, KWO_OPK_DIV = 25,
  KWO_OPK_EQ = 26, KWO_OPK_GE = 27, KWO_OPK_GT = 28, KWO_OPK_LE = 29, KWO_OPK_LT = 30, KWO_OPK_MAX = 31,
  KWO_OPK_MIN = 32, KWO_OPK_MOD = 33, KWO_OPK_MUL = 34, KWO_OPK_NE = 35, KWO_OPK_OR = 36,
  KWO_OPK_LOGICAL_OR = 37, KWO_OPK_MINUS = 38, KWO_OPK_XOR = 39, KWO_OPK_POWER = 40,
  KWO_OPK_COUNT = 41
};
extern KWO_EXPORT const KWO_SYSRTN_GENERIC *KWO_OpKernelDir[KWO_OPK_COUNT];
/* The three-way comparison table (INT -1/0/1), used with KWO_OpRecCompare3. */
extern KWO_EXPORT const KWO_KernelTable KWO_OpCompare3Kernels;

/* The five refusal kernels (binary convention; the unary tables use them too). */
KWO_EXPORT void KWO_OpRefuseString(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
KWO_EXPORT void KWO_OpRefuseComplex(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
KWO_EXPORT void KWO_OpRefuseFloat(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
KWO_EXPORT void KWO_OpRefusePointer(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
KWO_EXPORT void KWO_OpRefuseObjref(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
KWO_EXPORT int KWO_OpIsRefusalKernel(KWO_SYSRTN_GENERIC k);

/* ======================= Binary operator dispatch ======================= */

/* params: a KWO_TPOOL_PARAMS record or null for the !CPU settings. reuse: bit 0 the
 * left operand's array may become the result, bit 1 the right one's. Temporary
 * operands are consumed. */
KWO_EXPORT KWO_VARIABLE *KWO_BinOpApply(const void *params, const KWO_OPREC *oprec, const KWO_SYSRTN_GENERIC *kernels,
                                        KWO_VARIABLE *left, KWO_VARIABLE *right, int reuse);
KWO_EXPORT KWO_VARIABLE *KWO_BinOpApplyPower(const void *params, const KWO_POWREC *powrec,
                                             const KWO_SYSRTN_GENERIC *kernels, KWO_VARIABLE *left,
                                             KWO_VARIABLE *right, int reuse);
/* For C callers that keep ownership of their temporaries. */
KWO_EXPORT KWO_VARIABLE *KWO_BinOpCall(const void *params, const KWO_OPREC *oprec, const KWO_SYSRTN_GENERIC *kernels,
                                       KWO_VARIABLE *left, KWO_VARIABLE *right);

/* ======================= Thread splitting and CPU ======================= */

KWO_EXPORT void KWO_TpoolRunBinary(KWO_BINOP_KERNEL kernel, int left_eff_type, int left_type, const void *left,
                                   int right_eff_type, int right_type, const void *right, int result_type,
                                   void *result, KWO_MEMINT count, int left_stride, int right_stride,
                                   const void *params);
KWO_EXPORT void KWO_ElementwiseRunThreaded(KWO_UNOP_KERNEL kernel, int source_type, const void *source,
                                           int result_type, void *result, KWO_MEMINT count, int source_strided,
                                           const void *params);

/* Work item of the binary splitter. */
typedef struct {
  KWO_BINOP_KERNEL kernel;
  const void *left;
  const void *right;
  void *result;
  KWO_LONG64 count;
  int left_stride;
  int right_stride;
  int left_type;
  int right_type;
} KWO_TPOOL_BINARY_ITEM;
typedef struct {
  KWO_UNOP_KERNEL kernel;
  const void *source;
  void *result;
  KWO_LONG64 count;
} KWO_TPOOL_UNARY_ITEM;
KWO_EXPORT KWO_LONG64 KWO_TpoolBinaryItem(void *item);

/* The CPU procedure and the !CPU hooks. */
KWO_EXPORT void KWO_Cpu(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_CpuInit(void);
KWO_EXPORT void KWO_CpuReset(void);
KWO_EXPORT void KWO_CpuPrefCommitNThreads(void);
KWO_EXPORT void KWO_CpuPrefCommitMinElts(void);
KWO_EXPORT void KWO_CpuPrefCommitMaxElts(void);

/* ======================= Unary operators ======================= */

KWO_EXPORT KWO_VARIABLE *KWO_UnaryOpApply(int argc, KWO_VARIABLE *argv[], char *argk, const void *params,
                                          const KWO_UNOPREC *unrec, const KWO_SYSRTN_GENERIC *kernels);
KWO_EXPORT KWO_VARIABLE *KWO_Boolean(int argc, KWO_VARIABLE *argv[], char *argk); /* BOOLEAN */
KWO_EXPORT KWO_VARIABLE *KWO_Abs(int argc, KWO_VARIABLE *argv[], char *argk);     /* ABS */
KWO_EXPORT double KWO_DComplexAbs(KWO_DCOMPLEX z);
/* Complex kernels shared with the power and two-argument ATAN kernels. */
KWO_EXPORT void KWO_DComplexDivide(const KWO_DCOMPLEX *a, const KWO_DCOMPLEX *b, KWO_DCOMPLEX *out);

/* ======================= Operator overloading hooks ======================= */

/* Non-zero for a scalar reference to a live object whose class inherits the
 * operator-overloading base class. */
KWO_EXPORT int KWO_ObjHasOverloads(KWO_VARIABLE *var);
/* Body of every binary overload entry: with a count, the fallback kernel (or the
 * object refusal); with count 0, the method called on the overloading operand. */
KWO_EXPORT void KWO_OverloadBinaryCall(const void *left, const void *right, void *result, KWO_ULONG64 count, int a5,
                                       int a6, int a7, int a8, const char *method, KWO_BINOP_KERNEL fallback);
/* Calls the named _OVERLOAD method of the object and stores its value in result (may be null). */
KWO_EXPORT void KWO_OverloadCallMethod(const char *name, KWO_VARIABLE *obj, KWO_VARIABLE *result, int argc,
                                       KWO_VARIABLE *argv[]);

/* ======================= Subscripts ======================= */

/* Three bits per subscript, the last subscript in bits 0-2. Codes: 0 index, 1 *,
 * 2 lo:hi, 3 lo:*, 4 lo:hi:stride, 5 lo:*:stride. */
typedef int KWO_SUBSCRIPT_MASK;
enum {
  KWO_SUBS_INDEX = 0, KWO_SUBS_ALL = 1, KWO_SUBS_RANGE = 2, KWO_SUBS_RANGE_OPEN = 3, KWO_SUBS_RANGE_STRIDE = 4,
  KWO_SUBS_RANGE_OPEN_STRIDE = 5
};
/* Strict array subscripts: flag bit of a compiled routine. */
#define KWO_PROBLK_STRICTARRSUBS 0x2000

/* Subscript operands lie on the operand stack, the first subscript's deepest;
 * top points at the topmost operand (top[0]), the one below is top[-1]. */

/* The shared descriptor that lets a scalar be subscripted as a one-element array
 * of n_dim dimensions; valid until the next call. */
KWO_EXPORT KWO_ARRAY *KWO_SubscriptScalarDesc(KWO_VARIABLE *var, int n_dim);

KWO_EXPORT KWO_VARIABLE *KWO_SubscriptExtractRange(KWO_VARIABLE *var, KWO_ARRAY *arr, UCHAR *data, int k,
                                                   KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top, int *consumed);
KWO_EXPORT KWO_VARIABLE *KWO_SubscriptGeneral(KWO_VARIABLE *var, KWO_VARIABLE **top, int k, KWO_SUBSCRIPT_MASK mask,
                                              int *consumed, int byte_offsets);
KWO_EXPORT int KWO_SubscriptHasArray(int k, KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top);
/* Whether the routine of the current frame was compiled with STRICTARRSUBS. */
KWO_EXPORT int KWO_SubscriptStrict(void);

/* ======================= Gather and scatter kernels ======================= */

typedef void (*KWO_INDEX_GATHER_KERNEL)(KWO_VARIABLE *src_var, const UCHAR *src, KWO_MEMINT elt_len,
                                        KWO_VARIABLE *index, KWO_MEMINT first, KWO_MEMINT count, int check,
                                        KWO_MEMINT n, int strict, UCHAR *result, int *error);
typedef void (*KWO_INDEX_SCATTER_KERNEL)(KWO_VARIABLE *dst_var, UCHAR *dst, KWO_MEMINT elt_len, KWO_VARIABLE *index,
                                         KWO_MEMINT count, int check, KWO_MEMINT n, int strict, const UCHAR *src,
                                         int single_source, int *error);
extern KWO_EXPORT const KWO_INDEX_GATHER_KERNEL KWO_IndexGatherKernels[15][15];
extern KWO_EXPORT const KWO_INDEX_SCATTER_KERNEL KWO_IndexScatterKernels[15][15];

typedef struct {
  KWO_INDEX_GATHER_KERNEL kernel;
  KWO_VARIABLE *src_var;
  const UCHAR *src;
  KWO_MEMINT elt_len;
  KWO_VARIABLE *index;
  KWO_MEMINT first;
  KWO_MEMINT count;
  int check;
  KWO_MEMINT n;
  int strict;
  UCHAR *result;
  int error;
} KWO_INDEX_GATHER_WORK;

KWO_EXPORT KWO_VARIABLE *KWO_IndexToLong64(KWO_VARIABLE *index, KWO_MEMINT n, int *check, int strict, int *error);
KWO_EXPORT void KWO_IndexGatherAny(KWO_VARIABLE *src_var, const UCHAR *src, KWO_MEMINT elt_len, KWO_VARIABLE *index,
                                   KWO_MEMINT first, KWO_MEMINT count, int check, KWO_MEMINT n, int strict,
                                   UCHAR *result, int *error);
KWO_EXPORT void KWO_IndexScatterAny(KWO_VARIABLE *dst_var, UCHAR *dst, KWO_MEMINT elt_len, KWO_VARIABLE *index,
                                    KWO_MEMINT count, int check, KWO_MEMINT n, int strict, const UCHAR *src,
                                    int single_source, int *error);
KWO_EXPORT KWO_LONG64 KWO_IndexGatherWorker(void *item);

/* ======================= Indexed fetch and store ======================= */

KWO_EXPORT KWO_VARIABLE *KWO_SubscriptByIndexArray(KWO_VARIABLE *src, KWO_VARIABLE *index, int check,
                                                   int consume_index);
KWO_EXPORT void KWO_SubscriptStoreByIndexArray(KWO_VARIABLE *target, KWO_VARIABLE *index, KWO_VARIABLE *value,
                                               int check);
KWO_EXPORT void KWO_ArrayInsertAt(KWO_VARIABLE *target, KWO_VARIABLE *source, const KWO_MEMINT *positions, int k,
                                  UCHAR *dest);
KWO_EXPORT KWO_VARIABLE *KWO_OverloadBracketsCall(KWO_VARIABLE *obj, int k, KWO_SUBSCRIPT_MASK mask,
                                                  KWO_VARIABLE **top, int *consumed, KWO_VARIABLE *value);
/* values: k entries, first subscript first. */
KWO_EXPORT void KWO_OverloadBracketsArgs(KWO_VARIABLE *obj, int k, KWO_SUBSCRIPT_MASK mask, KWO_VARIABLE **top,
                                         int *consumed, KWO_VARIABLE **is_range, KWO_VARIABLE **values);

/* ======================= Concatenation ======================= */

/* values[0..n-1] in order (first value deepest on the stack); none is freed. */
KWO_EXPORT KWO_VARIABLE *KWO_ArrayConcatenate(int n, KWO_VARIABLE **values, int level);

/* ======================= Increment and decrement ======================= */

KWO_EXPORT void KWO_VarIncDec(KWO_VARIABLE *var, UCHAR *data, int increment);
KWO_EXPORT void KWO_VarIncrementData(int type, void *data, KWO_MEMINT n, int increment);
KWO_EXPORT void KWO_VarIncDecCheck(KWO_VARIABLE *var, int increment);
KWO_EXPORT void KWO_VarIncrementDataIndexed(int type, void *data, const KWO_LONG64 *index, int byte_offsets,
                                            KWO_MEMINT n, int increment);
KWO_EXPORT void KWO_VarIncDecSubscripted(KWO_VARIABLE *var, KWO_VARIABLE *index, int check, int increment);

KWO_END_DECLS

#endif
