// Reading and clipping the elements of index arrays.
#pragma once
#include <cmath>
#include "operators/ops_internal.h"

namespace kwo_ops {

// Outcome of reading one index element against a bound n: the clipped value,
// and whether it had to be clipped.
struct Clip {
  KWO_MEMINT v;
  bool clipped;
};

inline Clip clip_signed(KWO_LONG64 v, KWO_MEMINT n) {
  if (v < 0) return {0, true};
  if (v >= n) return {n - 1, true};
  return {v, false};
}
inline Clip clip_unsigned(KWO_ULONG64 v, KWO_MEMINT n) {
  if (v >= (KWO_ULONG64)n || v >= 0x8000000000000000ULL) return {n - 1, true};
  return {(KWO_MEMINT)v, false};
}
inline Clip clip_double(double d, KWO_MEMINT n) {
  // NaN reads as -2^63, as the conversion to an integer gives it: clipped to
  // the first element, and refused under strict subscripting.
  if (std::isnan(d)) return {0, true};
  d = std::trunc(d);
  if (d < 0) return {0, true};
  if (d >= (double)n) return {n - 1, true};
  return {(KWO_MEMINT)d, false};
}

// Element j of an index array of type t.
inline Clip clip_elt(const UCHAR *data, int t, KWO_MEMINT j, KWO_MEMINT n) {
  switch (t) {
    case TYP_BYTE: return clip_unsigned(data[j], n);
    case TYP_INT: return clip_signed(reinterpret_cast<const KWO_INT *>(data)[j], n);
    case TYP_LONG: return clip_signed(reinterpret_cast<const KWO_LONG *>(data)[j], n);
    case TYP_FLOAT: return clip_double(reinterpret_cast<const float *>(data)[j], n);
    case TYP_DOUBLE: return clip_double(reinterpret_cast<const double *>(data)[j], n);
    case TYP_UINT: return clip_unsigned(reinterpret_cast<const KWO_UINT *>(data)[j], n);
    case TYP_ULONG: return clip_unsigned(reinterpret_cast<const KWO_ULONG *>(data)[j], n);
    case TYP_LONG64: return clip_signed(reinterpret_cast<const KWO_LONG64 *>(data)[j], n);
    case TYP_ULONG64: return clip_unsigned(reinterpret_cast<const KWO_ULONG64 *>(data)[j], n);
    default: return {0, false};
  }
}

inline bool index_type_ok(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE: case TYP_UINT: case TYP_ULONG:
    case TYP_LONG64: case TYP_ULONG64:
      return true;
    default:
      return false;
  }
}

}  // namespace kwo_ops
