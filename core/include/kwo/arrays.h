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

KWO_END_DECLS

#endif
