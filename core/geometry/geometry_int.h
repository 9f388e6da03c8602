// Shared pieces of the geometry routines: keyword-record offsets and the
// guard that frees a temporary when a routine leaves, also on an unwind.
#ifndef KWO_GEOMETRY_INT_H
#define KWO_GEOMETRY_INT_H

#include <cstddef>

#include "kwo.h"

namespace kwo_geometry {

#define KWO_GEO_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_GEO_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))

struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

}  // namespace kwo_geometry

#endif
