// THIN: skeletonisation of a two-dimensional image by directional peeling
// (east, south, west, north sub-passes), with optional pruning of end points
// and neighbour counts. Decisions within a sub-pass see the marks made
// earlier in the same sub-pass, so the work stays sequential.
#include <cstring>
#include <vector>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

struct ThinKw {
  int free_required;
  KWO_LONG neighbor_count;
  KWO_LONG prune;
};

KWO_KWDEF g_thin_kw[] = {
    {"NEIGHBOR_COUNT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(ThinKw, neighbor_count)},
    {"PRUNE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(ThinKw, prune)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

enum { E, SE, S, SW, W, NW, N, NE };

KWO_VARIABLE *thin_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ThinKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_thin_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *image = pargs[0];
  TmpGuard gi;
  const KWO_ARRAY *a = byte_image_2d(image, gi);
  // Both dimensions must be at least 5, so a 4-pixel side is refused and a 5-pixel side passes.
  if (a->dim[0] <= 4 || a->dim[1] <= 4)
    KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "5 or greater", KWO_VarName(image));
  const KWO_MEMINT nx = a->dim[0], ny = a->dim[1];
  KWO_VARIABLE *res;
  UCHAR *o = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, a->dim, KWO_ARR_INI_ZERO, &res));
  const UCHAR *in = a->data;
  // Offsets follow the enum order, with S one row further on: for nx = 10, off[S] is 10 and
  // off[NW] is -11. They are applied to interior pixels only, which keeps the lookups inside the
  // array.
  const KWO_MEMINT off[8] = {1, nx + 1, nx, nx - 1, -1, -nx - 1, -nx, -nx + 1};
  // Spans [first, last] of the rows holding foreground.
  std::vector<KWO_MEMINT> span;
  // The outer rows and columns stay 0 whatever the input holds, so peeling treats them as
  // background.
  for (KWO_MEMINT y = 1; y + 1 < ny; y++) {
    KWO_MEMINT first = -1, last = -1;
    for (KWO_MEMINT x = 1; x + 1 < nx; x++) {
      const KWO_MEMINT i = y * nx + x;
      o[i] = in[i] ? 1 : 0;
      if (o[i]) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first >= 0) {
      span.push_back(first);
      span.push_back(last);
    }
  }
  if (span.empty()) return res;
  // A span may include background between its ends, so each body tests o[i] itself. Later steps
  // only clear or re-mark foreground, so the spans stay valid without an update.
  auto each = [&](auto body) {
    for (size_t r = 0; r < span.size(); r += 2)
      for (KWO_MEMINT i = span[r]; i <= span[r + 1]; i++) body(i);
  };
  bool marked = true;
  while (marked) {
    marked = false;
    for (int dir : {E, S, W, N}) {
      each([&](KWO_MEMINT i) {
        // 1 is undecided, 2 is kept for good, 3 awaits removal and 0 is background; a pixel marked
        // 2 is not examined again.
        if (o[i] != 1 || o[i + off[dir]] != 0) return;
        bool n[8];
        for (int k = 0; k < 8; k++) n[k] = o[i + off[k]] != 0;
        UCHAR keep = 0;
        // Foreground above and below but none directly left or right: removing the pixel could cut
        // the link. The next test is the same for left and right.
        if (!n[E] && !n[W] && (n[SE] || n[S] || n[SW]) && (n[NW] || n[N] || n[NE])) {
          keep = 1;
        } else if (!n[S] && !n[N] && (n[SW] || n[W] || n[NW]) && (n[NE] || n[E] || n[SE])) {
          keep = 1;
        } else {
          // A kept diagonal neighbour joined only through this pixel.
          const int diag[4][3] = {{NE, N, E}, {SE, S, E}, {SW, S, W}, {NW, N, W}};
          for (const auto &dg : diag) {
            if (o[i + off[dg[0]]] != 2 || n[dg[1]] || n[dg[2]]) continue;
            bool other = false;
            for (int k = 0; k < 8; k++)
              if (k != dg[0] && k != dg[1] && k != dg[2] && n[k]) other = true;
            if (other) {
              keep = 1;
              break;
            }
          }
        }
        if (keep) {
          o[i] = 2;
        } else {
          // The mark 3 stays non-zero until the sub-pass ends, so later pixels still count this
          // one as a neighbour. Only removals set marked, so the outer loop stops after a round
          // that removes nothing.
          o[i] = 3;
          marked = true;
        }
      });
      each([&](KWO_MEMINT i) {
        if (o[i] == 3) o[i] = 0;
      });
    }
  }
  auto neighbours = [&](KWO_MEMINT i) {
    int c = 0;
    for (int k = 0; k < 8; k++) c += o[i + off[k]] != 0;
    return c;
  };
  if (kw.prune) {
    bool deleted = true;
    while (deleted) {
      deleted = false;
      each([&](KWO_MEMINT i) {
        // Removal is immediate, so one sweep can unravel a line: in an isolated row of four, the
        // first three pixels go in turn, and the last, now with 0 neighbours, stays.
        if (o[i] && neighbours(i) == 1) {
          o[i] = 0;
          deleted = true;
        }
      });
    }
  }
  if (kw.neighbor_count)
    each([&](KWO_MEMINT i) {
      // Counting in place works because the stored value is at least 1, so pixels visited later
      // still see this one as foreground.
      if (o[i]) o[i] = static_cast<UCHAR>(1 + neighbours(i));
    });
  return res;
}

}  // namespace

void kwo_image_register_thin(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(thin_rtn), "THIN", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
