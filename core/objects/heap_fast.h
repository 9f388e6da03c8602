// The heap lookup's common case, inline for the interpreter's method calls
// and instance-data fetches: the record found last, checked by its id (the
// record is forgotten when it leaves the table). Not exported.
#pragma once
#include "kwo/heap.h"

namespace kwo_heap {

extern KWO_HEAPVAR *g_last_found;

inline KWO_HEAPVAR *find_fast(KWO_HVID id) {
  KWO_HEAPVAR *hv = g_last_found;
  return hv && hv->id == id ? hv : KWO_HeapVarHashFind(id);
}

}  // namespace kwo_heap
