// Kernel tables of the operators, shared between the files of this folder.
#pragma once
#include "kwo/operators.h"


namespace kwo_ops {

// Vector single-precision math (vecmath.cpp); false when the processor lacks
// the instructions, and the caller runs its scalar loop.
enum class VecFloatFn { Sin, Cos, Exp, Log };
bool vec_float_math(VecFloatFn fn, const float *a, float *o, uint64_t n);
// Records an integer division by zero (atomic across pool threads).
void note_int_div_zero();
// Moves the bits recorded on pool threads into the math-error word (calling thread).
void flush_worker_math_bits();
void ptr_and(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);
void ptr_or(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt);

extern const KWO_KernelTable k_plus_tbl, k_minus_tbl, k_mul_tbl, k_div_tbl, k_mod_tbl, k_min_tbl, k_max_tbl,
    k_and_tbl, k_or_tbl, k_xor_tbl, k_eq_tbl, k_ne_tbl, k_le_tbl, k_lt_tbl, k_ge_tbl, k_gt_tbl, k_land_tbl,
    k_lor_tbl, k_atan2_tbl;
const KWO_SYSRTN_GENERIC *power_table();

// Unary tables (indices 0..20 of the directory).
extern const KWO_KernelTable u_tables[21];
// The DOUBLE and FLOAT kernels of each unary math table for one value, as
// functions: what the table's kernel computes for each element (null for
// the tables that are no math function, and for FLOAT where the kernel may
// take a vector path).
using ScalarMathD = double (*)(double);
using ScalarMathF = float (*)(float);
extern const ScalarMathD u_scalar_d[21];
extern const ScalarMathF u_scalar_f[21];
// The truth kernel of 32-bit identifiers (never overloaded).
extern const KWO_SYSRTN_GENERIC u_truth_ids;
}  // namespace kwo_ops
