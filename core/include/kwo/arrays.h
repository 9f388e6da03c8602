/* Array routines: element counts and the min-max search. */
#ifndef KWO_ARRAYS_H
#define KWO_ARRAYS_H

#include "kwo/types.h"
#include "kwo/runtime.h" /* KWO_TPOOL_PARAMS */

KWO_BEGIN_DECLS

/* Element count of a value: 0 undefined, n_elts for an array (or, with
 * count_file_vars, a file variable), the _OVERLOADSIZE count for an
 * overloading object, else 1. */
KWO_EXPORT KWO_MEMINT KWO_NElements(KWO_VARIABLE *v, int count_file_vars);
/* The same from a type code, flag byte and descriptor; never calls methods. */
KWO_EXPORT KWO_MEMINT KWO_NElementsFromDesc(int type, int flags, KWO_ARRAY *arr, int count_file_vars);

/* Addresses of the minimum and maximum elements of a simple-typed value
 * (first occurrence on ties); nan: pass over non-finite values; tp: thread-pool
 * parameters or null. The addresses lie inside the value's data. */
KWO_EXPORT void KWO_VarMinMax(KWO_VARIABLE *var, char **min_elt, char **max_elt, int nan, KWO_TPOOL_PARAMS *tp);

/* Matrix products. The engine computes first # second (## with poundpound set);
 * tmode bit 0 transposes the first operand, bit 1 the second; nan: non-finite
 * values count as 0; noblas: never use BLAS_GEMM; tp: thread-pool overrides or null. */
KWO_EXPORT KWO_VARIABLE *KWO_MatrixMultiply(KWO_VARIABLE *a, KWO_VARIABLE *b, int poundpound, int tmode, int nan,
                                            int noblas, KWO_TPOOL_PARAMS *tp);
/* The # (transpose 0) and ## (transpose 1) operators; frees temporary operands. */
KWO_EXPORT KWO_VARIABLE *KWO_OpMatrixMultiply(KWO_VARIABLE *left, KWO_VARIABLE *right, int transpose);
/* R[i*nCols + j] = sum over k < inner of Q[i*inner + k] * P[k*nCols + j]. */
KWO_EXPORT void KWO_MatrixMult_d(KWO_MEMINT nCols, KWO_MEMINT inner, KWO_MEMINT nRows, const double *P,
                                 const double *Q, double *R);
KWO_EXPORT void KWO_MatrixMult(KWO_MEMINT nCols, KWO_MEMINT inner, KWO_MEMINT nRows, const float *P, const float *Q,
                               float *R);

/* Rearrangement: TRANSPOSE as an entry for other areas, and the two-dimensional
 * rotate-and-transpose engine (code bit 0 reverses rows, bit 1 columns, bit 2 transposes). */
KWO_EXPORT KWO_VARIABLE *KWO_transpose(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_ArrayRotate(KWO_VARIABLE *var, int code);

/* Array comparison flags and engines. */
#define KWO_ARRCMP_NO_TYPECONV 0x1
#define KWO_ARRCMP_NOT_EQUAL 0x2
#define KWO_ARRCMP_QUIET 0x4
#define KWO_ARRCMP_NAN 0x8
#define KWO_ARRCMP_DIFFERENT_LENGTHS 0x400
KWO_EXPORT unsigned char KWO_ArrayCompare(KWO_VARIABLE *left, KWO_VARIABLE *right, int flags, KWO_VARIABLE *tolerance);
KWO_EXPORT unsigned char KWO_ArrayCompareInternal(int type, const void *left, const void *right, KWO_MEMINT nleft,
                                                  KWO_MEMINT nright, int left_array, int right_array, int flags);
KWO_EXPORT unsigned char KWO_ArrayCompareInternalTolerance(int type, const void *left, const void *right,
                                                           KWO_MEMINT nleft, KWO_MEMINT nright, int left_array,
                                                           int right_array, int flags, const void *tolerance);

/* Subscripts of the elements of var in ascending order, as a LONG or LONG64
 * temporary vector. index_mode: 0 automatic, 1 LONG only, 2 LONG64;
 * compare_fn: name of a function of the language comparing two elements, or
 * null; limit: when 0 < *limit < n only the first *limit elements take part;
 * stable: equal elements keep their subscript order. */
KWO_EXPORT KWO_VARIABLE *KWO_SortIndices(KWO_VARIABLE *var, int index_mode, const char *compare_fn,
                                         KWO_LONG64 *limit, int stable);
/* Element-wise three-way comparison of two values (INT -1, 0, 1). */
KWO_EXPORT KWO_VARIABLE *KWO_VarCompare(int argc, KWO_VARIABLE *argv[], char *argk);
/* BYTSCL: linear scaling of an array into bytes 0..TOP. */
KWO_EXPORT KWO_VARIABLE *KWO_CvtBytscl(int argc, KWO_VARIABLE *argv[], char *argk);
/* Engine of BYTSCL: min and max (DOUBLE) are used when their present flags are set. */
KWO_EXPORT KWO_VARIABLE *KWO_BytsclArray(KWO_VARIABLE *var, int top, int min_present, double min, int max_present,
                                         double max, int nan, KWO_TPOOL_PARAMS *tp);
/* HISTOGRAM: counts of the elements of an array in equal-width bins. */
KWO_EXPORT KWO_VARIABLE *KWO_histogram(int argc, KWO_VARIABLE *argv[], char *argk);

/* Engines of RUNNING_STATS and RUNNING_COVARIANCE: one pass over n elements of
 * the given type, merged into the state in place (stats: mean, variance, count;
 * covariance: the 7-element state vector). nan: skip non-finite values. */
KWO_EXPORT void execute_running_stats_fcn(int type, const char *data, KWO_MEMINT n, double *mean, double *var,
                                          double *count, int nan, KWO_TPOOL_PARAMS *tp);
KWO_EXPORT void execute_running_covariance_fcn(int type, const char *x, const char *y, KWO_MEMINT n, double *state,
                                               int nan, KWO_TPOOL_PARAMS *tp);

/* CONJ: the complex conjugate (a non-complex argument is made COMPLEX or DCOMPLEX first). */
KWO_EXPORT KWO_VARIABLE *KWO_conj(int argc, KWO_VARIABLE *argv[], char *argk);

/* 1 when the exponent field of x is not all ones (x neither infinite nor NaN),
 * else 0. Reads the bit pattern; raises no floating-point exception. The C
 * library declares the same function, hence the matching noexcept. */
#ifdef __cplusplus
#define KWO_FINITE_NOEXCEPT noexcept
#else
#define KWO_FINITE_NOEXCEPT
#endif
KWO_EXPORT int finite(double x) KWO_FINITE_NOEXCEPT;

KWO_END_DECLS

#endif
