// The element kernels of CEIL, FLOOR and ROUND into LONG and of ISHFT, for
// the callers that compute one value without the routine (the decoded
// form's entries).
#pragma once
#include "kwo.h"

// The kernel of CEIL (which 0), FLOOR (1) or ROUND (2) for a value of type
// `type` into LONG (a KWO_UNOP_KERNEL), or null for a type it does not
// round (the integer types answer the value itself).
KWO_SYSRTN_GENERIC kwo_rounding_kernel(int which, int type);

// The kernel of ISHFT without CIRCULAR for a value of type `type` shifted by
// a LONG count (a KWO_BINOP_KERNEL), or null for a type ISHFT refuses.
KWO_SYSRTN_GENERIC kwo_ishft_kernel(int type);
