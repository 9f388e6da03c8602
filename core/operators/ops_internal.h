// Shared helpers of the operator and subscript code.
#pragma once
#include <cstdint>
#include <cstring>
#include "kwo.h"

namespace kwo_ops {

inline int tsize(int t) { return KWO_TypeSizeFunc((unsigned)t); }
inline bool is_tmp(const KWO_VARIABLE *v) { return v && (v->flags & VAR_TEMPORARY); }
inline bool not_scalar(const KWO_VARIABLE *v) { return (v->flags & VAR_NOT_SCALAR) != 0; }
inline void free_if_tmp(KWO_VARIABLE *v) {
  if (is_tmp(v)) KWO_Deltmp(v);
}
inline const char *vname(KWO_VARIABLE *v) { return KWO_VarName(v); }

// Raise a core message naming a variable; never returns.
[[noreturn]] void raise_var(int code, KWO_VARIABLE *v);
[[noreturn]] void raise_text(int code, const char *text);
[[noreturn]] void raise_plain(int code);

// Element data, count and element length of a value; a scalar is one element
// held in the cell itself.
struct Data {
  UCHAR *data;
  KWO_MEMINT n;
  KWO_MEMINT elt;
};
Data var_data(KWO_VARIABLE *v);

// The per-type refusal message of ++/--, UNDEFINED..OBJREF.
[[noreturn]] void refuse_type(KWO_VARIABLE *v);

// Element count and dimensions of a value (a scalar: one dimension of 1).
inline KWO_MEMINT n_elts(KWO_VARIABLE *v) { return (v->flags & VAR_NOT_SCALAR) ? v->value.arr->n_elts : 1; }

// Thread-pool settings from !CPU.
KWO_SYSV_CPU *cpu_settings();
int pool_threads();

// The element-wise splitters (KWO_TpoolRunBinary, KWO_ElementwiseRunThreaded)
// with the choice of polling for a user interrupt between pieces of work: not
// when the result is a variable's own data, which must not be left half done.
void run_binary(KWO_BINOP_KERNEL kernel, int left_eff_type, int left_type, const void *left, int right_eff_type,
                int right_type, const void *right, int result_type, void *result, KWO_MEMINT count, int left_stride,
                int right_stride, const void *params, bool poll);
void run_unary(KWO_UNOP_KERNEL kernel, int source_type, const void *source, int result_type, void *result,
               KWO_MEMINT count, int source_strided, const void *params, bool poll);

// Give copied elements of a type their own references.
void own_refs(int type, KWO_STRUCTDEF *sdef, UCHAR *data, KWO_MEMINT n);

// v itself, or a temporary copy of it when its data overlap the target's
// (a store or increment through it would read what it has changed).
KWO_VARIABLE *apart_from(KWO_VARIABLE *target, KWO_VARIABLE *v);

}  // namespace kwo_ops

namespace kwo_ops {
// Stores n elements into a target, releasing what the target held and giving the
// stored elements their own references (strings, heap ids, structure contents).
void store_elements(int type, KWO_STRUCTDEF *sdef, UCHAR *dst, const UCHAR *src, KWO_MEMINT elt, KWO_MEMINT n);
}  // namespace kwo_ops
