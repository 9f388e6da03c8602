// The heap lookup's common case, inline for the interpreter's method calls
// and instance-data fetches: the record found last, checked by its id (the
// record is forgotten when it leaves the table). Not exported.
#pragma once
#include "kwo/heap.h"

namespace kwo_heap {

extern __attribute__((visibility("hidden"))) KWO_HEAPVAR *g_last_found;
extern __attribute__((visibility("hidden"))) int g_counting_off;

inline KWO_HEAPVAR *find_fast(KWO_HVID id) {
  KWO_HEAPVAR *hv = g_last_found;
  return hv && hv->id == id ? hv : KWO_HeapVarHashFind(id);
}

// One more reference to hv, a record just found in the table: the count
// KWO_HeapIncrRefCount would move, without looking the record up again.
inline void take_ref(KWO_HEAPVAR *hv) {
  if (!g_counting_off) hv->refcount++;
}

}  // namespace kwo_heap
