// Strip hints: which polygons of a connectivity list continue a triangle
// strip, a triangle fan or a quadrilateral strip begun before them, so the
// renderer can send each run as one strip or fan.
#include <cstring>

#include "kwo/oprimitives.h"
#include "op_util.h"

namespace {

// Whether polygon k (at its first index) continues the run; sets the codes.
bool continues(UCHAR *hints, int64_t first, int64_t prev, int64_t p, int64_t added, const int32_t *c) {
  const int32_t n = c[p], *k = c + p + 1, *f = c + first + 1, *pv = c + prev + 1;
  switch (hints[first]) {
    case IG_HINT_ALONE:
      if (n == 3) {
        bool match = false;
        if (k[0] == f[0] && k[1] == f[2]) {
          hints[first] = IG_HINT_TFAN_FIRST;
          hints[p] = IG_HINT_TFAN_NEXT;
          match = true;
        }
        if (k[1] == f[1] && k[0] == f[2]) {
          hints[first] = IG_HINT_TSTRIP_FIRST;
          hints[p] = IG_HINT_TSTRIP_NEXT;
          match = true;
        }
        return match;
      }
      if (k[0] == f[1] && k[3] == f[2]) {
        hints[first] = IG_HINT_QSTRIP_FIRST;
        hints[p] = IG_HINT_QSTRIP_NEXT;
        return true;
      }
      return false;
    case IG_HINT_QSTRIP_FIRST:
      if (k[0] == pv[1] && k[3] == pv[2]) {
        hints[p] = IG_HINT_QSTRIP_NEXT;
        return true;
      }
      return false;
    case IG_HINT_TSTRIP_FIRST: {
      // A strip alternates its facing: odd and even members share
      // different edges of the one before.
      const bool match = (added % 2) ? (k[0] == pv[0] && k[1] == pv[2]) : (k[0] == pv[2] && k[1] == pv[1]);
      if (match) hints[p] = IG_HINT_TSTRIP_NEXT;
      return match;
    }
    case IG_HINT_TFAN_FIRST:
      if (k[0] == pv[0] && k[1] == pv[2]) {
        hints[p] = IG_HINT_TFAN_NEXT;
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

extern "C" int igPolyCacheBuildHints(KWO_DS_POLYGON *poly, int32_t *owns, int action, KWO_MSG_ERRSTATE *errstate) {
  const int32_t *c = poly->connectivity;
  const int64_t len = poly->connectivity_length;
  if (!c || poly->vertex_count < 6 || len < 12) return 1;
  if (!poly->hints) {
    auto *h = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(len), "Polygon hint list", action,
                                                         errstate));
    if (!h) return 0;
    std::memset(h, 0, static_cast<size_t>(len));
    poly->hints = h;
    *owns |= KWO_DS_POLY_OWNS_HINTS;
  }
  UCHAR *hints = poly->hints;
  int64_t first = -1, prev = -1, added = 0;
  for (int64_t p = 0; p < len;) {
    const int64_t n = c[p];
    if (n < 0) break;  // -1 ends the list; a validated list has no other
    if (p + n + 1 > len) {
      KWO_Message(KWO_M_GR2_BADCONNECT, MSG_RET, "invalid final polygon");
      break;
    }
    if (n == 0) {
      ++p;
      continue;
    }
    const bool strip_shape = n == 3 || n == 4;
    if (first < 0 || c[first] != n) {
      first = strip_shape ? p : -1;
      prev = p;
      added = 0;
    } else if (continues(hints, first, prev, p, added, c)) {
      prev = p;
      ++added;
    } else {
      first = p;
      prev = p;
      added = 0;
    }
    p += n + 1;
  }
  return 1;
}
