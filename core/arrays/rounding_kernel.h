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

// ISHFT's logical shift of an unsigned bit pattern: left for s >= 0, right
// for s < 0, zero fill; counts of the width or more give 0 (computed, not
// left to the shifter).
template <class U>
inline U kwo_shift_bits(U v, KWO_LONG s) {
  constexpr int w = sizeof(U) * 8;
  if (s >= w || s <= -w) return 0;
  return s >= 0 ? static_cast<U>(v << s) : static_cast<U>(v >> -s);
}
