/* Array routines: element counts. */
#ifndef KWO_ARRAYS_H
#define KWO_ARRAYS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Element count of a value: 0 undefined, n_elts for an array (or, with
 * count_file_vars, a file variable), the _OVERLOADSIZE count for an
 * overloading object, else 1. */
KWO_EXPORT KWO_MEMINT KWO_NElements(KWO_VARIABLE *v, int count_file_vars);
/* The same from a type code, flag byte and descriptor; never calls methods. */
KWO_EXPORT KWO_MEMINT KWO_NElementsFromDesc(int type, int flags, KWO_ARRAY *arr, int count_file_vars);

KWO_END_DECLS

#endif
