// WATERSHED: immersion segmentation of a two-dimensional image. Interior
// pixels are sorted by gray level and flooded level by level; every new
// local minimum starts a basin, pixels where basins meet become 0.
#include <cstdint>
#include <cstring>

#include "image/image_int.h"
#include "kwo/image.h"

using namespace kwo_image;

namespace {

struct WsKw {
  int free_required;
  KWO_LONG connectivity;
  KWO_LONG boundary;
  KWO_LONG long_;
  KWO_VARIABLE *nregions;
};

KWO_KWDEF g_ws_kw[] = {
    {"BOUNDARY_INITIALIZE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(WsKw, boundary)},
    {"CONNECTIVITY", TYP_LONG, 1, 0, nullptr, KWO_IM_OFF(WsKw, connectivity)},
    {"LONG", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(WsKw, long_)},
    {"NREGIONS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_IM_OFF(WsKw, nregions)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// U: the label word (16 or 32 bits); states above the label limit.
template <typename U>
uint64_t flood(const UCHAR *img, U *out, KWO_MEMINT nx, KWO_MEMINT ny, int conn) {
  // All states lie above LIMIT, so they cannot be mistaken for labels. With 16 bits, labels run
  // from 1 to 65530 and the states take 65532 to 65535; 0 marks a pixel where basins meet.
  const U UNVISITED = static_cast<U>(~U(0)), BORDER = static_cast<U>(-4), MASK = static_cast<U>(-2),
          INQUEUE = static_cast<U>(-3), LIMIT = static_cast<U>(-6);
  const KWO_MEMINT n = nx * ny;
  for (KWO_MEMINT i = 0; i < n; i++) out[i] = UNVISITED;
  // The BORDER frame lets the neighbour loops run without bounds checks: it is neither a label,
  // nor 0, nor MASK, so the flood passes over it.
  for (KWO_MEMINT x = 0; x < nx; x++) out[x] = out[(ny - 1) * nx + x] = BORDER;
  for (KWO_MEMINT y = 0; y < ny; y++) out[y * nx] = out[y * nx + nx - 1] = BORDER;
  // The four edge neighbours come first, so conn = 4 simply uses the front half of the table.
  const KWO_MEMINT offs[8] = {-nx, 1, nx, -1, -nx + 1, nx + 1, nx - 1, -nx - 1};
  // Counting sort of the interior by level, stable in scan order.
  KWO_MEMINT start[257] = {};
  for (KWO_MEMINT y = 1; y + 1 < ny; y++)
    for (KWO_MEMINT x = 1; x + 1 < nx; x++) start[img[y * nx + x] + 1]++;
  // Afterwards level h occupies sorted[start[h]] up to, but not including, sorted[start[h + 1]].
  // For levels 5, 5 and 7, start[5] is 0, start[6] and start[7] are 2, and start[8] is 3.
  for (int h = 0; h < 256; h++) start[h + 1] += start[h];
  const KWO_MEMINT m = start[256];
  TmpGuard gs, gq;
  KWO_MEMINT *sorted = scratch<KWO_MEMINT>(gs, m);
  KWO_MEMINT pos[256];
  // Filling advances a copy, because start must keep the level bounds for the flood below.
  std::memcpy(pos, start, sizeof pos);
  for (KWO_MEMINT y = 1; y + 1 < ny; y++)
    for (KWO_MEMINT x = 1; x + 1 < nx; x++) {
      const KWO_MEMINT i = y * nx + x;
      sorted[pos[img[i]]++] = i;
    }
  // FIFO: a pixel is appended only from MASK, so at most once per level
  // step; a ring of n entries suffices.
  KWO_MEMINT *queue = scratch<KWO_MEMINT>(gq, n + 1);
  KWO_MEMINT head = 0, count = 0;
  const KWO_MEMINT cap = n + 1;
  auto push = [&](KWO_MEMINT p) {
    queue[(head + count) % cap] = p;
    count++;
  };
  auto pop = [&]() {
    const KWO_MEMINT p = queue[head];
    head = (head + 1) % cap;
    count--;
    return p;
  };
  auto is_label = [&](U v) { return v != 0 && v <= LIMIT; };
  U label = 0;
  uint64_t basins = 0;
  bool merge = false;
  for (int h = 0; h < 256; h++) {
    if (start[h] == start[h + 1]) continue;
    for (KWO_MEMINT s = start[h]; s < start[h + 1]; s++) {
      const KWO_MEMINT p = sorted[s];
      // No pixel of this level has a label yet, so only basins and meeting pixels of lower levels
      // can seed the queue.
      out[p] = MASK;
      for (int k = 0; k < conn; k++) {
        const U v = out[p + offs[k]];
        if (v == 0 || is_label(v)) {
          out[p] = INQUEUE;
          push(p);
          break;
        }
      }
    }
    // First-in, first-out order grows the lower basins one step at a time, so a plateau between
    // two of them is divided by distance.
    while (count) {
      const KWO_MEMINT p = pop();
      for (int k = 0; k < conn; k++) {
        const KWO_MEMINT q = p + offs[k];
        const U v = out[q];
        if (is_label(v)) {
          if (out[p] == INQUEUE) {
            out[p] = v;
          } else if (is_label(out[p]) && out[p] != v) {
            out[p] = 0;
            // merge tells the two kinds of 0 apart. A 0 copied from a neighbour may still give way
            // to a label; a 0 caused by two different labels is final. Neighbours 0, 3, 5, 3 take
            // the pixel through 0, 3, 0, and the last 3 changes nothing.
            merge = false;
          } else if (out[p] == 0 && merge) {
            out[p] = v;
          }
        } else if (v == 0) {
          if (out[p] == INQUEUE) {
            out[p] = 0;
            merge = true;
          }
        } else if (v == MASK) {
          // The state changes before the push, so another neighbour cannot queue the same pixel
          // again.
          out[q] = INQUEUE;
          push(q);
        }
      }
    }
    for (KWO_MEMINT s = start[h]; s < start[h + 1]; s++) {
      const KWO_MEMINT p = sorted[s];
      // A pixel still at MASK was not reached from any lower basin, so it belongs to a new
      // minimum. Its whole connected plateau is labelled before the scan moves on, which gives the
      // plateau one label.
      if (out[p] != MASK) continue;
      // The label stops at LIMIT so that it never runs into the states, while basins goes on
      // counting.
      if (label < LIMIT) label++;
      basins++;
      out[p] = label;
      push(p);
      while (count) {
        const KWO_MEMINT r = pop();
        for (int k = 0; k < conn; k++) {
          const KWO_MEMINT q = r + offs[k];
          if (out[q] == MASK) {
            out[q] = label;
            push(q);
          }
        }
      }
    }
  }
  // The frame still holds BORDER, which must not appear in the result.
  for (KWO_MEMINT x = 0; x < nx; x++) out[x] = out[(ny - 1) * nx + x] = 0;
  for (KWO_MEMINT y = 0; y < ny; y++) out[y * nx] = out[y * nx + nx - 1] = 0;
  return basins;
}

KWO_VARIABLE *watershed_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  WsKw kw;
  std::memset(&kw, 0, sizeof kw);
  // The default is set before the keywords are processed, so that a given CONNECTIVITY replaces
  // it.
  kw.connectivity = 4;
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_ws_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *image = pargs[0];
  TmpGuard gi;
  const KWO_ARRAY *a = byte_image_2d(image, gi);
  // Three elements each way leave at least one interior pixel to flood.
  if (a->dim[0] < 3 || a->dim[1] < 3) KWO_MessageVarError(KWO_M_TOOFEWELTS, image, MSG_LONGJMP);
  if (kw.connectivity != 4 && kw.connectivity != 8)
    KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, "CONNECTIVITY", "Must be 4 or 8");
  // The border of the image is never read by the flood, so clearing it
  // (BOUNDARY_INITIALIZE) cannot change the result; the argument is not touched.
  const KWO_MEMINT nx = a->dim[0], ny = a->dim[1];
  KWO_VARIABLE *res;
  // The array can start uninitialised because flood first writes every element. Its element type
  // must match the word size chosen for flood below.
  char *out = KWO_MakeTempArray(kw.long_ ? TYP_LONG : TYP_INT, 2, a->dim, KWO_ARR_INI_NOP, &res);
  const UCHAR *in = a->data;
  uint64_t basins;
  if (kw.long_)
    basins = flood(in, reinterpret_cast<uint32_t *>(out), nx, ny, static_cast<int>(kw.connectivity));
  else
    basins = flood(in, reinterpret_cast<uint16_t *>(out), nx, ny, static_cast<int>(kw.connectivity));
  if (kw.nregions) KWO_VarCopy(KWO_GettmpULong(static_cast<KWO_ULONG>(basins)), kw.nregions);
  return res;
}

}  // namespace

void kwo_image_register_watershed(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(watershed_rtn), "WATERSHED", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
