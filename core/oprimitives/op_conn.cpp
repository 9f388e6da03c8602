// Connectivity lists: the validator every producer and consumer of
// [n, i1 .. in, ...] lists relies on.
#include "kwo.h"
#include "kwo/oprimitives.h"

namespace {

void bad_entry(const char *why) { KWO_Message(KWO_M_GR2_BADCONNECT, MSG_RET, why); }

}  // namespace

// Walks the list by entry, where p is the index of a vertex count n and the n references follow
// it. Only polygons with at least one vertex are counted; an empty or null list is valid with a
// count of 0.
extern "C" int KWO_GrPolyMakeConnArrValid(KWO_LONG *list, KWO_MEMINT len, KWO_MEMINT nverts, KWO_MEMINT *n_poly,
                                          int stop) {
  KWO_MEMINT none = 0;
  KWO_MEMINT *npolys = n_poly ? n_poly : &none;
  *npolys = 0;
  if (len <= 0 || !list) return 1;
  for (int64_t p = 0; p < len;) {
    const int64_t n = list[p];
    if (n == -1) return 1;
    const char *why = nullptr;
    if (n < 0) {
      why = "bad vertex count";
    } else if (p + n >= len) {
      // The last reference sits at p + n, so that index must be below len. With len 4, the list
      // 3,0,1,2 gives 0 + 3 < 4 and passes, while a leading 4 is refused.
      why = "invalid final polygon";
    }
    if (why) {
      bad_entry(why);
      if (stop) return 0;
      list[p] = -1;  // the list ends here
      return 1;
    }
    bool ok = true;
    for (int64_t j = p + 1; j <= p + n; ++j)
      if (list[j] < 0 || list[j] >= nverts) {
        ok = false;
        break;
      }
    if (!ok) {
      bad_entry("invalid vertex reference");
      if (stop) return 0;
      // Zeroing keeps the list's length and the place of later entries: with nverts 3, the entry
      // 3,0,9,1 becomes four zero counts. The step below still uses the saved n.
      for (int64_t j = p; j <= p + n; ++j) list[j] = 0;  // n + 1 empty entries
    } else if (n > 0) {
      ++*npolys;
    }
    p += n + 1;
  }
  return 1;
}

extern "C" void igPolyMakeConnVarValid(KWO_HVID id, int64_t nverts, int64_t *npolys) {
  *npolys = 0;
  if (!id) return;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv) return;
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_LONG) return;
  if (v->flags & VAR_ARRAY) {
    KWO_GrPolyMakeConnArrValid(reinterpret_cast<KWO_LONG *>(v->value.arr->data), v->value.arr->n_elts, nverts, npolys,
                               0);
  } else {
    // A scalar is a list of length 1, so a positive count cannot fit and is overwritten with -1.
    KWO_GrPolyMakeConnArrValid(&v->value.l, 1, nverts, npolys, 0);
  }
}
