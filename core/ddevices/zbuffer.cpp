// The Z device: direct graphics rendered off screen into a pixel buffer of 8
// or 24 bits per pixel and an optional 16-bit depth buffer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "devservices/truetype.h"
#include "dgraphics/dgraphics_int.h"
#include "kwo.h"
#include "kwo/hershey.h"

namespace {

// Keeps an off-screen picture in one state record and draws on it through the operations of a
// device record. The buffers are made by the first call that needs them, so each drawing or
// transfer operation starts with alloc_buffers; a new size or layout discards the picture.
// Polygons are scan-converted at once or queued in a batch and filled in bands of rows, thin lines
// are walked pixel by pixel, and thick ones come back as polygons. With depth buffering on, a
// pixel is drawn when its depth is at least the stored one; its bytes then pass the write mask and
// graphics function.
constexpr int16_t kFar = -32765;

// The vectors hold data only while have is true, and depths stays empty when depth_off is set. inv
// is the complement of mask, and plain caches "copy with a full mask", so a change of function or
// mask must be followed by update_plain.
struct ZState {
  std::vector<UCHAR> pixels;
  std::vector<int16_t> depths;
  bool have = false;
  int bpp = 1;
  int function = 0;  // 0 copy, 1 and, 2 or, 3 exclusive or
  bool depth_off = false;
  UCHAR mask[3] = {255, 255, 255}, inv[3] = {0, 0, 0};
  bool plain = true;
  bool decomposed = true;
  KWO_LONG clip[4] = {0, 0, 639, 479};
};
ZState z;

// Line-style records: position, pen down, pixels left, then the runs ending with 0.
KWO_LONG g_styles[6][13] = {{0, 1, 0, 0},
                            {0, 1, 1, 1, 3, 0},
                            {0, 1, 7, 7, 7, 0},
                            {0, 1, 7, 7, 3, 1, 3, 0},
                            {0, 1, 9, 9, 3, 1, 3, 1, 3, 1, 3, 0},
                            {0, 1, 13, 13, 7, 0}};
// The untouched records, copied in make_z before a line can advance the working ones;
// reset_session restores from here.
KWO_LONG g_styles_init[6][13];

// Internal function number to the language's number; the switch on SET_GRAPHICS_FUNCTION in
// device_keywords is its inverse, so the two must change together.
int lang_function(int f) { return f == 0 ? 3 : f == 1 ? 1 : f == 2 ? 7 : 6; }
const char *function_name(int f) { return f == 0 ? "Copy" : f == 1 ? "And" : f == 2 ? "Or" : "Xor"; }

void update_plain() { z.plain = z.function == 0 && z.mask[0] == 255 && z.mask[1] == 255 && z.mask[2] == 255; }

// Declared early because the device record is built from the functions below and can be defined
// only after them.
KWO_GR_DEVICE &dev();

// Swapping with empty vectors gives the memory back; clear() would keep the capacity.
void free_buffers() {
  std::vector<UCHAR>().swap(z.pixels);
  std::vector<int16_t>().swap(z.depths);
  z.have = false;
}

// Does nothing when the buffers exist, so callers may call it freely. New pixels are 0 and new
// depths are at the far plane. A buffer that cannot be had ends in a message that jumps out.
void alloc_buffers() {
  if (z.have) return;
  KWO_GR_DEVICE &d = dev();
  const size_t w = static_cast<size_t>(d.x_size), h = static_cast<size_t>(d.y_size);
  // Buffers larger than the machine's memory would only be paged out or
  // end the process while they are filled: refuse them.
  const double bytes = static_cast<double>(w) * static_cast<double>(h) * (z.bpp + (z.depth_off ? 0 : 2));
  // The sizes are compared as doubles, where a product too large for an integer cannot wrap round
  // to a small one.
  const double phys = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (bytes > phys || bytes > static_cast<double>(std::numeric_limits<size_t>::max() / 2))
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "Z buffer");
  try {
    z.pixels.assign(w * h * static_cast<size_t>(z.bpp), 0);
    if (!z.depth_off) z.depths.assign(w * h, kFar);
  } catch (const std::bad_alloc &) {
    // The pixels may have been allocated before the depths failed; drop them so that no half-made
    // pair stays.
    free_buffers();
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "Z buffer");
  }
  // Set last, so a failure above leaves the state as "no buffers".
  z.have = true;
}

// Frees first, so the old and new buffers are not held together. The picture is lost.
void remake() {
  free_buffers();
  alloc_buffers();
}

// Bits outside the mask keep the old value in each function. With d 0xAB, s 0xCD and mask 0x0F:
// copy gives 0xAD, and 0xA9, or 0xAF, exclusive or 0xA6.
inline UCHAR apply(UCHAR d, UCHAR s, int c) {
  const UCHAR m = z.mask[c], iv = z.inv[c];
  switch (z.function) {
    case 0: return static_cast<UCHAR>((s & m) | (d & iv));
    case 1: return static_cast<UCHAR>(d & (s | iv));
    case 2: return static_cast<UCHAR>(d | (s & m));
    default: return static_cast<UCHAR>(d ^ (s & m));
  }
}

// The colour of a drawing call as buffer components.
void colour_of(KWO_LONG color, UCHAR out[3]) {
  // With one byte per pixel only out[0] is set; callers that pass out on must have given the rest
  // a value.
  if (z.bpp == 1) {
    out[0] = static_cast<UCHAR>(color & 0xFF);
  } else if (z.decomposed) {
    // The lowest byte is the first component: 0x0000FF becomes 255, 0, 0.
    out[0] = static_cast<UCHAR>(color & 0xFF);
    out[1] = static_cast<UCHAR>((color >> 8) & 0xFF);
    out[2] = static_cast<UCHAR>((color >> 16) & 0xFF);
  } else {
    // Outside the table the index is clamped, not wrapped: with 256 entries 300 reads entry 255,
    // and -5 reads entry 0.
    KWO_LONG i = color < 0 ? 0 : color;
    if (i > dev().table_size - 1) i = dev().table_size - 1;
    KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
    out[0] = cm->r[i];
    out[1] = cm->g[i];
    out[2] = cm->b[i];
  }
}

// idx counts pixels, not bytes. It is not checked against the buffer, so the caller must have
// clipped.
inline void put(size_t idx, const UCHAR c[3]) {
  UCHAR *p = &z.pixels[idx * static_cast<size_t>(z.bpp)];
  if (z.plain) {
    for (int k = 0; k < z.bpp; ++k) p[k] = c[k];
  } else {
    for (int k = 0; k < z.bpp; ++k) p[k] = apply(p[k], c[k], k);
  }
}

// Maps 0..1 to -32765..32765, larger being nearer: 0.5 gives 0 and 0.25 gives -16382. Depth 0
// equals kFar, so it still passes the test against a cleared buffer.
int16_t depth_of(float zz) {
  double v = zz;
  if (!(v >= 0.0)) v = 0.0;  // NaN and negatives clamp to the far plane
  if (v > 1.0) v = 1.0;
  return static_cast<int16_t>(std::trunc(v * 65530.0 - 32765.0));
}


// Rows 0 .. ny-1 of a pixel loop split over the thread pool when it has
// threads and the transfer is large enough (pixels against the pool's
// minimum); each row is written by one thread only, so the result is that
// of one thread. f(first row, end row) must not raise messages.
struct RowWork {
  // Borrowed from the caller of for_rows, as is what the function captures; the bands share this
  // one object.
  const std::function<void(KWO_LONG, KWO_LONG)> *f;
  KWO_LONG ja, jb;
};

KWO_LONG64 row_work(void *arg) {
  auto *w = static_cast<RowWork *>(arg);
  if (w && w->jb > w->ja) (*w->f)(w->ja, w->jb);
  return 0;
}

// When the pool is not used or answers zero, the calling thread runs the whole range itself.
void for_rows(KWO_LONG ny, size_t pixels, const std::function<void(KWO_LONG, KWO_LONG)> &f) {
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  // Capped at the size of the items array below.
  const int nt = std::min(st.nthreads, 64);
  // At least as many rows as threads, so that no band is empty.
  if (nt > 1 && !st.failed && ny >= nt && KWO_TpoolUseThreads(static_cast<KWO_LONG64>(pixels), nullptr)) {
    RowWork items[64];
    // Each band ends where the next begins: 10 rows on 4 threads give 0-2, 2-5, 5-7 and 7-10, ends
    // excluded. The product is taken in 64 bits because rows times thread number could overflow.
    for (int t = 0; t < nt; ++t)
      items[t] = {&f, static_cast<KWO_LONG>(static_cast<KWO_LONG64>(ny) * t / nt),
                  static_cast<KWO_LONG>(static_cast<KWO_LONG64>(ny) * (t + 1) / nt)};
    if (KWO_TpoolDoWork(row_work, nt, items, sizeof(RowWork), nullptr, MSG_RET, nullptr)) return;
  }
  f(0, ny);
}

// ---------------------------------------------------------------- polygons

struct Edge {
  // An edge counts from row ylow up to, but not including, yhigh. Two edges meeting at a vertex in
  // the middle of a side thus give one crossing on that row, not two.
  KWO_LONG ylow, yhigh;
  double q0[8], dq[8];  // x, depth, three colour components, u, v, w at ylow and per scanline
};

struct Act {
  // Points into FillScratch::edges, which must not grow or be reordered once edges become active.
  const Edge *e;
  double q[8];
};

// Edge and active lists of one filling thread, kept between calls: SHADE_SURF
// and POLYSHADE fill millions of small polygons one at a time.
struct FillScratch {
  std::vector<Edge> edges;
  std::vector<Act> active;
};

// Scan conversion of a checked polygon on the rows r0 .. r1-1 only. Rows
// are independent of each other (the order of the crossings on a row is a
// total order), so filling a polygon in bands of rows gives the pixels of
// filling it whole. Polls for interrupts only on the main thread; answers
// false when interrupted.
bool fill_rows(const KWO_LONG *x, const KWO_LONG *y, int n, const KWO_GR_FILL *fill, KWO_LONG r0, KWO_LONG r1,
               FillScratch &sc, bool main_thread) {
  KWO_GR_DEVICE &d = dev();
  const KWO_LONG w = d.x_size, h = d.y_size;
  // Without a buffer or without vertex depths the fill neither tests nor writes depths.
  const bool depth = !z.depth_off && !z.depths.empty() && fill->z;
  // Style numbers outside 2..4 fall back to a solid fill.
  const int style = (fill->style >= 2 && fill->style <= 4) ? static_cast<int>(fill->style) : 0;
  const bool image = style == 4 && fill->image_coord;
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  // Vertex quantities.
  auto vert = [&](int i, double q[8]) {
    q[0] = x[i];
    q[1] = 0.0;
    if (depth) {
      double zz = fill->z_double ? static_cast<const double *>(fill->z)[i] : static_cast<const float *>(fill->z)[i];
      // Written as a negation so that NaN also becomes 0. The mapping is that of depth_of, but
      // kept as a double for the interpolation.
      if (!(zz >= 0.0)) zz = 0.0;
      if (zz > 1.0) zz = 1.0;
      q[1] = std::trunc(zz * 65530.0 - 32765.0);
    }
    q[2] = q[3] = q[4] = 0.0;
    if (style == 3) {
      const KWO_LONG c = fill->colors[i];
      // Direct colours are interpolated by component; an index is interpolated as one number,
      // since splitting it into bytes would mean nothing.
      if (z.bpp == 3 && z.decomposed) {
        q[2] = c & 0xFF;
        q[3] = (c >> 8) & 0xFF;
        q[4] = (c >> 16) & 0xFF;
      } else {
        q[2] = c;
      }
    }
    q[5] = q[6] = 0.0;
    q[7] = 1.0;
    if (image) {
      // Weighted image coordinates: dividing by the interpolated weight
      // later gives perspective-correct texturing.
      const double wgt = fill->perspective ? fill->perspective[i] : 1.0;
      q[5] = fill->image_coord[2 * i] * wgt;
      q[6] = fill->image_coord[2 * i + 1] * wgt;
      q[7] = wgt;
    }
  };
  std::vector<Edge> &edges = sc.edges;
  edges.clear();
  edges.reserve(static_cast<size_t>(n));
  KWO_LONG ymin = y[0], ymax = y[0];
  for (int i = 0; i < n; ++i) {
    // The last vertex joins the first, so the polygon need not be closed by the caller.
    const int j = (i + 1) % n;
    if (y[i] < ymin) ymin = y[i];
    if (y[i] > ymax) ymax = y[i];
    // A horizontal edge adds no crossing, and its zero height would be the divisor below.
    if (y[i] == y[j]) continue;
    // The edge is turned so that it starts at its lower row, whichever way round the polygon runs;
    // its steps are then per row upwards.
    const int lo = y[i] < y[j] ? i : j, hi = lo == i ? j : i;
    Edge e;
    e.ylow = y[lo];
    e.yhigh = y[hi];
    double a[8], b[8];
    vert(lo, a);
    vert(hi, b);
    // Subtracted as doubles, since the difference of two extreme coordinates may not fit the
    // integer type.
    const double dy = static_cast<double>(e.yhigh) - static_cast<double>(e.ylow);
    for (int k = 0; k < 8; ++k) {
      e.q0[k] = a[k];
      e.dq[k] = (b[k] - a[k]) / dy;
    }
    edges.push_back(e);
  }
  // In order of starting row, the loop below can take up edges with one index that only moves
  // forward.
  std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.ylow < b.ylow; });
  std::vector<Act> &active = sc.active;
  active.clear();
  size_t next = 0;
  UCHAR solid[3] = {0, 0, 0};
  // One colour serves the whole fill, so it is worked out once, before the rows.
  if (style == 0) colour_of(fill->attr->color, solid);
  // The quantities this fill interpolates: depth, colour components, the
  // weighted image coordinates.
  int used[7], nused = 0;
  if (depth) used[nused++] = 1;
  if (style == 3) {
    used[nused++] = 2;
    if (z.bpp == 3 && z.decomposed) used[nused++] = 3, used[nused++] = 4;
  }
  if (image) used[nused++] = 5, used[nused++] = 6, used[nused++] = 7;
  // Row ymax itself is left out: a polygon from y 2 to y 5 fills rows 2, 3 and 4. Polygons that
  // share a horizontal side therefore do not both draw its row.
  const KWO_LONG top = std::min(std::min(ymax, h), r1);
  for (KWO_LONG row = std::max<KWO_LONG>(std::max<KWO_LONG>(ymin, 0), r0); row < top; ++row) {
    while (next < edges.size() && edges[next].ylow <= row) active.push_back({&edges[next++], {}});
    // Finished edges are squeezed out in place. In a band that starts inside the polygon, the
    // first row also takes up edges that ended above r0, and they leave again here.
    size_t kept = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      if (active[i].e->yhigh <= row) continue;
      if (kept != i) active[kept] = active[i];
      ++kept;
    }
    active.resize(kept);
    if (active.size() < 2) continue;
    // Looked at on rows divisible by 1024 to keep it cheap; rows already filled stay in the
    // buffer.
    if (main_thread && (row & 1023) == 0 && KWO_BailOut(0)) return false;
    // Crossings first: the other quantities are needed only on rows where a
    // span covers a pixel (thin polygons have many empty rows).
    for (Act &a : active) a.q[0] = a.e->q0[0] + static_cast<double>(row - a.e->ylow) * a.e->dq[0];
    // At equal x the edge with the smaller slope comes first, since it is the left one on the next
    // row. The edge's address settles full ties, which makes the order total as the bands require.
    auto left_of = [](const Act &a, const Act &b) {
      return a.q[0] < b.q[0] ||
             (a.q[0] == b.q[0] && (a.e->dq[0] < b.e->dq[0] || (a.e->dq[0] == b.e->dq[0] && a.e < b.e)));
    };
    // The common case, convex polygons, needs one comparison instead of a sort.
    if (active.size() == 2) {
      if (left_of(active[1], active[0])) std::swap(active[0], active[1]);
    } else {
      std::sort(active.begin(), active.end(), left_of);
    }
    // Crossings are taken in pairs, the even-odd rule: the inside lies between the 1st and 2nd,
    // the 3rd and 4th and so on.
    for (size_t k = 0; k + 1 < active.size(); k += 2) {
      const double xl = active[k].q[0], xr = active[k + 1].q[0];
      // Pixels lie on whole x values: a span from 2.3 to 5.7 covers 3, 4 and 5.
      double first = xl >= 0 ? std::ceil(xl) : std::trunc(xl);
      if (first < 0) first = 0;
      double last = std::trunc(xr);
      if (last > w - 1) last = w - 1;
      // A sliver between two pixel positions, such as 2.3 to 2.7, covers nothing.
      if (last < first) continue;
      // Now that a pixel is certain, bring both ends' other quantities to this row, computed from
      // the edge's start so that rounding does not build up.
      for (size_t m = k; m <= k + 1; ++m) {
        Act &a = active[m];
        const double t = static_cast<double>(row - a.e->ylow);
        for (int u = 0; u < nused; ++u) a.q[used[u]] = a.e->q0[used[u]] + t * a.e->dq[used[u]];
      }
      const double *l = active[k].q, *r = active[k + 1].q;
      // A very narrow span would divide by almost nothing; it takes the left edge's values
      // throughout.
      const bool flat = xr - xl < 1e-4 || first == last;
      double step[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      if (!flat)
        for (int u = 0; u < nused; ++u) step[used[u]] = (r[used[u]] - l[used[u]]) / (xr - xl);
      for (KWO_LONG px = static_cast<KWO_LONG>(first); px <= static_cast<KWO_LONG>(last); ++px) {
        // Measured from the exact crossing, not from the first pixel: with xl 2.3, pixel 3 lies
        // 0.7 along the span.
        const double t = flat ? 0.0 : static_cast<double>(px) - xl;
        const size_t idx = static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(px);
        int16_t dv = 0;
        if (depth) {
          dv = static_cast<int16_t>(l[1] + t * step[1]);
          // Equal depths pass, so of two coplanar polygons the later one shows.
          if (dv < z.depths[idx]) continue;
        }
        UCHAR c[3] = {solid[0], solid[1], solid[2]};
        if (style == 0) {
        } else if (style == 3) {
          if (z.bpp == 3 && z.decomposed) {
            for (int q = 0; q < 3; ++q) {
              // Rounded and then clamped, because a conversion of an out-of-range double to a byte
              // is undefined.
              const double v = std::floor(l[2 + q] + t * step[2 + q] + 0.5);
              c[q] = static_cast<UCHAR>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
          } else {
            const double v = std::trunc(l[2] + t * step[2]);
            // Truncated rather than rounded, so an index rises only when the next one is fully
            // reached; clamped before the conversion for the same reason as the components.
            KWO_LONG ix = static_cast<KWO_LONG>(v < 0 ? 0 : (v > 2147483647.0 ? 2147483647.0 : v));
            if (z.bpp == 1) {
              // An index buffer keeps the low byte, so 300 is stored as 44, while the branch below
              // clamps to the table.
              c[0] = static_cast<UCHAR>(ix & 0xFF);
            } else {
              if (ix > d.table_size - 1) ix = d.table_size - 1;
              c[0] = cm->r[ix], c[1] = cm->g[ix], c[2] = cm->b[ix];
            }
          }
        } else {
          const KWO_LONG pw = fill->extra.size.width, ph = fill->extra.size.height;
          // Channel counts other than 3 are read as one value per texel, given out three times.
          const int ch = fill->channels == 3 ? 3 : 1;
          double tex[3];
          auto texel = [&](KWO_LONG tx, KWO_LONG ty, double out[3]) {
            const UCHAR *t = fill->value.pattern + (static_cast<size_t>(ty) * static_cast<size_t>(pw) + static_cast<size_t>(tx)) * ch;
            for (int q = 0; q < 3; ++q) out[q] = t[ch == 3 ? q : 0];
          };
          if (style == 2) {
            // The pattern is anchored at the buffer's corner and not at the polygon, so
            // neighbouring polygons continue it without a seam.
            texel(px % pw, row % ph, tex);
          } else {
            // Undoes the weighting done at the vertices. Halfway between coordinate 0 with weight
            // 1 and coordinate 10 with weight 3, the sums are 15 and 2, giving 7.5 instead of 5.
            const double wv = l[7] + t * step[7];
            const double u = wv != 0 ? (l[5] + t * step[5]) / wv : 0.0, v = wv != 0 ? (l[6] + t * step[6]) / wv : 0.0;
            if (fill->interp) {
              double fu = u < 0 ? 0 : (u > pw - 1 ? pw - 1 : u), fv = v < 0 ? 0 : (v > ph - 1 ? ph - 1 : v);
              const KWO_LONG x0 = static_cast<KWO_LONG>(fu), y0 = static_cast<KWO_LONG>(fv);
              // In the last column or row the neighbour is the texel itself, so nothing past the
              // image is read.
              const KWO_LONG x1 = x0 + 1 < pw ? x0 + 1 : x0, y1 = y0 + 1 < ph ? y0 + 1 : y0;
              const double ax = fu - x0, ay = fv - y0;
              double a[3], b[3], cc[3], dd[3];
              texel(x0, y0, a), texel(x1, y0, b), texel(x0, y1, cc), texel(x1, y1, dd);
              for (int q = 0; q < 3; ++q)
                tex[q] = (a[q] * (1 - ax) + b[q] * ax) * (1 - ay) + (cc[q] * (1 - ax) + dd[q] * ax) * ay;
            } else {
              // The nearest texel. A coordinate equal to the width is allowed by polyfill, so it
              // is clamped: with width 4, u 4 reads column 3.
              KWO_LONG tx = static_cast<KWO_LONG>(std::floor(u + 0.5)), ty = static_cast<KWO_LONG>(std::floor(v + 0.5));
              tx = tx < 0 ? 0 : (tx > pw - 1 ? pw - 1 : tx);
              ty = ty < 0 ? 0 : (ty > ph - 1 ? ph - 1 : ty);
              texel(tx, ty, tex);
            }
            // Left out when the three values all lie below the threshold. This comes before the
            // depth is stored, so what is drawn later behind the hole can still show through it.
            if (fill->transparent && tex[0] < fill->transparent && tex[1] < fill->transparent &&
                tex[2] < fill->transparent)
              continue;
          }
          UCHAR tb[3];
          for (int q = 0; q < 3; ++q) tb[q] = static_cast<UCHAR>(tex[q] < 0 ? 0 : (tex[q] > 255 ? 255 : tex[q]));
          // A one-channel texture gives grey with direct colours and the plain index with one byte
          // per pixel; the colour table is looked up only for 24 bits without decomposed colour.
          if (ch == 3 || z.bpp == 1 || z.decomposed) {
            c[0] = tb[0], c[1] = tb[1], c[2] = tb[2];
          } else {
            KWO_LONG ix = tb[0];
            if (ix > d.table_size - 1) ix = d.table_size - 1;
            c[0] = cm->r[ix], c[1] = cm->g[ix], c[2] = cm->b[ix];
          }
        }
        if (depth) z.depths[idx] = dv;
        put(idx, c);
      }
    }
  }
  return true;
}

// Polygons queued while a batch is open (solid or per-vertex colour fills
// with depths, as SHADE_SURF and POLYSHADE draw them), drawn together with
// the rows split over the thread pool.
struct Batch {
  bool open = false;
  struct Poly {
    // Offset of the polygon's first vertex, the same in x, y, zs and colors, which are therefore
    // kept at equal length.
    size_t at;
    int n;
    int style;
    KWO_LONG color;
  };
  std::vector<Poly> polys;
  std::vector<KWO_LONG> x, y, colors;
  std::vector<float> zs;
};
Batch g_batch;

// Draws the queue in the order it was filled. Each band goes through the whole list, so equal
// depths are settled as if the polygons had been drawn one by one.
void batch_flush() {
  Batch &b = g_batch;
  if (b.polys.empty()) return;
  const KWO_LONG h = dev().y_size;
  auto draw = [&](KWO_LONG ja, KWO_LONG jb, bool main_thread) {
    // One scratch per thread, since bands are filled at the same time.
    static thread_local FillScratch sc;
    for (const Batch::Poly &p : b.polys) {
      KWO_GR_ATTR attr;
      std::memset(&attr, 0, sizeof attr);
      attr.color = p.color;
      // A minimal fill is rebuilt from the queue; its pointers reach into the batch's arrays,
      // which must not change until the bands are done.
      KWO_GR_FILL fill;
      std::memset(&fill, 0, sizeof fill);
      fill.attr = &attr;
      fill.style = static_cast<KWO_ULONG>(p.style);
      fill.z = b.zs.data() + p.at;
      if (p.style == 3) fill.colors = b.colors.data() + p.at;
      if (!fill_rows(b.x.data() + p.at, b.y.data() + p.at, p.n, &fill, ja, jb, sc, main_thread)) return;
    }
  };
  // Empties the queue on each way out, an interrupt included, so that no polygon is drawn twice.
  // The arrays keep their capacity for the next batch.
  struct Clear {
    Batch &b;
    ~Clear() {
      b.polys.clear();
      b.x.clear(), b.y.clear(), b.colors.clear(), b.zs.clear();
    }
  } clear{b};
  // The pool's threads do not look for interrupts, so look once before the work is handed out.
  if (KWO_BailOut(0)) return;
  // The covered pixels are not known beforehand, so the size given is an estimate from the vertex
  // count. Polling is allowed only when the range is whole, which means that it was not split and
  // runs on the calling thread.
  for_rows(h, b.x.size() * 64, [&](KWO_LONG ja, KWO_LONG jb) { draw(ja, jb, ja == 0 && jb == h); });
}

// Copies vertices, depths and colours, so the caller may reuse its arrays. Write mask, graphics
// function and decomposed mode are not copied: they are read when the batch is flushed. False
// means that the polygon was not taken and must be drawn by the caller.
bool batch_add(const KWO_LONG *x, const KWO_LONG *y, int n, const KWO_GR_FILL *fill) {
  Batch &b = g_batch;
  const bool depth = !z.depth_off && !z.depths.empty();
  if (!b.open || !depth || !fill->z || fill->z_double || (fill->style != 0 && fill->style != 3)) return false;
  const size_t at = b.x.size();
  b.polys.push_back({at, n, static_cast<int>(fill->style), fill->attr->color});
  b.x.insert(b.x.end(), x, x + n);
  b.y.insert(b.y.end(), y, y + n);
  const float *zf = static_cast<const float *>(fill->z);
  b.zs.insert(b.zs.end(), zf, zf + n);
  if (fill->style == 3) b.colors.insert(b.colors.end(), fill->colors, fill->colors + n);
  else b.colors.resize(b.colors.size() + static_cast<size_t>(n));
  // At 1048576 vertices the queue is drawn early, which bounds its memory; the batch stays open.
  if (b.x.size() >= (1u << 20)) batch_flush();
  return true;
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  // Must come first: the batch and the scan conversion both look at whether depths exist to decide
  // on depth testing.
  alloc_buffers();
  if (n < 3) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
  const int style = (fill->style >= 2 && fill->style <= 4) ? static_cast<int>(fill->style) : 0;
  if (style == 3 && !fill->colors) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "colour fill without colours");
  if (style == 4 && !fill->image_coord) return;
  // The scan conversion divides by the pattern's size and reads its texels without a check, so a
  // missing or empty pattern draws nothing.
  if ((style == 2 || style == 4) && (!fill->value.pattern || fill->extra.size.width <= 0 || fill->extra.size.height <= 0)) return;
  if (style == 4) {
    const double pw = fill->extra.size.width, ph = fill->extra.size.height;
    for (int i = 0; i < n; ++i) {
      const double u = fill->image_coord[2 * i], v = fill->image_coord[2 * i + 1];
      // Width and height themselves are accepted. The negated form also refuses NaN, for which
      // each comparison is false.
      if (!(u >= 0.0 && u <= pw && v >= 0.0 && v <= ph))
        KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "IMAGE_COORDINATES");
    }
  }
  if (batch_add(x, y, n, fill)) return;
  // Kept between calls so that small polygons do not allocate each time.
  static FillScratch sc;
  fill_rows(x, y, n, fill, 0, dev().y_size, sc, true);
}


// The pixels of a one-pixel line from p0 to p1 (both inside the buffer),
// Bresenham's walk with the depth interpolated linearly from end to end and
// the line style's pattern advanced per pixel (st, NULL for solid lines).
// Fast: solid, plain copy, one byte per pixel.
template <bool Depth, bool Fast>
void line_pixels(const KWO_GR_PT *p0, const KWO_GR_PT *p1, KWO_LONG w, const UCHAR c[3], KWO_LONG *st) {
  const KWO_LONG x0 = p0->i.x, y0 = p0->i.y, x1 = p1->i.x, y1 = p1->i.y;
  const KWO_LONG dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const KWO_LONG sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  // The longer side sets the number of steps, and both end points are drawn.
  const KWO_LONG n = (dx > dy ? dx : dy) + 1;
  const double z0 = Depth ? depth_of(p0->i.z) : 0.0, z1 = Depth ? depth_of(p1->i.z) : 0.0;
  // A single point has no length to divide by.
  const double dz = n > 1 ? (z1 - z0) / static_cast<double>(n - 1) : 0.0;
  // From (0,0) to (3,1), err starts at 1 and the walk draws (0,0), (1,0), (2,1) and (3,1).
  KWO_LONG err = (dx > dy ? dx : -dy) / 2;
  UCHAR *pix = z.pixels.data();
  int16_t *dep = Depth ? z.depths.data() : nullptr;
  const UCHAR colour = c[0];
  // A running index; a line at one depth compares against a constant.
  const ptrdiff_t step_x = sx, step_y = sy * static_cast<ptrdiff_t>(w);
  // Signed, because the steps may be negative. After the last pixel it may point outside the
  // buffer, but it is not used again.
  ptrdiff_t idx = static_cast<ptrdiff_t>(y0) * static_cast<ptrdiff_t>(w) + x0;
  const bool flat = dz == 0.0;
  const int16_t dflat = static_cast<int16_t>(z0);
  for (KWO_LONG k = 0; k < n; ++k) {
    bool draw = true;
    // Style 1 has runs 1 and 3. After one drawn pixel the count reaches 0, the pen lifts and 3 is
    // loaded; after three skipped ones the 0 that follows sends the position back to the first
    // run. The number of runs must be even, or the pen would be reversed on the next round.
    if (!Fast && st) {
      draw = st[1] != 0;
      if (--st[2] <= 0) {
        st[1] = !st[1];
        st[0] = st[3 + st[0] + 1] ? st[0] + 1 : 0;
        st[2] = st[3 + st[0]];
      }
    }
    if (draw) {
      bool visible = true;
      if (Depth) {
        const int16_t dv = flat ? dflat : static_cast<int16_t>(z0 + dz * static_cast<double>(k));
        // The same rule as for polygons: equal depths draw, so a line added later at a surface's
        // exact depth is visible. Skipped dashes leave the depth alone.
        visible = dv >= dep[idx];
        if (visible) dep[idx] = dv;
      }
      if (visible) {
        if (Fast) pix[idx] = colour;
        else put(static_cast<size_t>(idx), c);
      }
    }
    const KWO_LONG e = err;
    // Both tests use the value saved before either update, so one step can move in x and y
    // together.
    if (e > -dx) {
      err -= dy;
      idx += step_x;
    }
    if (e < dy) {
      err += dx;
      idx += step_y;
    }
  }
}

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  alloc_buffers();
  KWO_GR_DEVICE &d = dev();
  const KWO_LONG w = d.x_size, h = d.y_size;
  auto outside = [&](KWO_GR_PT *p) { return p->i.x < 0 || p->i.x > w - 1 || p->i.y < 0 || p->i.y > h - 1; };
  // Clipping is done only when an end lies outside; it may redirect both pointers, hence their
  // addresses are passed.
  if (outside(p0) || outside(p1)) {
    if (!KWO_GraphClipLine(&p0, &p1, z.clip[0], z.clip[1], z.clip[2], z.clip[3])) return 0;
    // line_pixels has no bounds checks, so a line still not inside after clipping is dropped.
    if (outside(p0) || outside(p1)) return 0;
  }
  if (attr->thick > 1.0f) {
    // Thick strokes of vector text get capped ends so that their joints close.
    const int unit = attr->thick > 6.0f && KWO_hershIsDrawingText() ? -1 : 1;
    // The stroke is turned into polygons that come back through polyfill, so fills and thick lines
    // share one path to the buffer.
    KWO_RasterDrawThick(p0->i.x, p0->i.y, p0->i.z, p1->i.x, p1->i.y, p1->i.z, attr, polyfill, unit);
    return 0;
  }
  UCHAR c[3] = {0, 0, 0};
  colour_of(attr->color, c);
  const bool depth = !z.depth_off && !z.depths.empty();
  KWO_LONG style = attr->linestyle;
  // Styles above 5 are drawn as 5; 0 and below are solid.
  if (style > 5) style = 5;
  // The live record, not a copy: the dash pattern goes on from one segment to the next, so a curve
  // of short pieces stays evenly dashed.
  KWO_LONG *st = style >= 1 ? g_styles[style] : nullptr;
  // Solid lines in plain copy mode take loops without the per-pixel tests.
  if (!st && z.plain && z.bpp == 1) {
    if (depth) line_pixels<true, true>(p0, p1, w, c, nullptr);
    else line_pixels<false, true>(p0, p1, w, c, nullptr);
  } else {
    if (depth) line_pixels<true, false>(p0, p1, w, c, st);
    else line_pixels<false, false>(p0, p1, w, c, st);
  }
  return 0;
}

void erase(KWO_GR_ATTR *attr) {
  alloc_buffers();
  // Depths go back to the far plane whatever the channel, mask or function; these govern pixels
  // only.
  if (!z.depths.empty() && !z.depth_off) std::fill(z.depths.begin(), z.depths.end(), kFar);
  // Or and exclusive or with 0 change nothing, so the pixel loop can be skipped.
  if (attr->color == 0 && (z.function == 2 || z.function == 3)) return;
  UCHAR c[3] = {0, 0, 0};
  colour_of(attr->color, c);
  const size_t n = z.pixels.size() / static_cast<size_t>(z.bpp);
  // Channels 1 to 3 erase one component and leave the other two; a higher number has by now
  // cleared only the depths.
  if (z.bpp == 3 && attr->channel > 0) {
    if (attr->channel > 3) return;
    const int k = attr->channel - 1;
    for (size_t i = 0; i < n; ++i) {
      UCHAR &p = z.pixels[i * 3 + static_cast<size_t>(k)];
      p = z.plain ? c[k] : apply(p, c[k], k);
    }
    return;
  }
  // Only in plain mode: with a mask or another function the old bits count and must go through
  // put.
  if (attr->color == 0 && z.plain) {
    std::fill(z.pixels.begin(), z.pixels.end(), 0);
    return;
  }
  for (size_t i = 0; i < n; ++i) put(i, c);
}


// One routine for both directions: write non-zero stores data in the buffer, zero fills data from
// it. The tests that raise messages come before the row loops, which may run on pool threads.
void rw_pixels(UCHAR *data, KWO_LONG x0, KWO_LONG y0, KWO_LONG nx, KWO_LONG ny, int write, KWO_TV_REC *tv) {
  alloc_buffers();
  KWO_GR_DEVICE &d = dev();
  const KWO_LONG w = d.x_size, h = d.y_size;
  // The sums are taken in 64 bits, so a large offset plus size cannot wrap and pass. Nothing is
  // clipped: a rectangle reaching outside is refused.
  if (x0 < 0 || y0 < 0 || nx < 0 || ny < 0 || static_cast<KWO_LONG64>(x0) + nx > w ||
      static_cast<KWO_LONG64>(y0) + ny > h)
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "image coordinates");
  if (tv->channel < 0 || tv->channel > 4) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Channel");
  // With order set, the first row of data is the highest row: y0 10 and ny 3 give rows 12, 11, 10.
  auto row_of = [&](KWO_LONG j) -> size_t {
    const KWO_LONG yy = tv->order ? y0 + ny - 1 - j : y0 + j;
    return static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(x0);
  };
  // With one byte per pixel a non-zero channel means the depth buffer; with three, channels 1 to 3
  // are colours and 4 is the depth.
  const bool depth_transfer = (z.bpp == 1 && tv->channel != 0) || (z.bpp == 3 && tv->channel == 4);
  if (depth_transfer) {
    if (z.depth_off || z.depths.empty()) KWO_Message(KWO_M_Z_NOTACTIVE, MSG_LONGJMP);
    if (tv->elt_size != 2) KWO_Message(KWO_M_Z_WORDS, MSG_LONGJMP);
    auto *words = reinterpret_cast<int16_t *>(data);
    // Depth words are copied as they are, in rows of nx without strides, past the mask, the
    // function and the depth test.
    for (KWO_LONG j = 0; j < ny; ++j) {
      int16_t *zrow = &z.depths[row_of(j)];
      int16_t *drow = words + static_cast<size_t>(j) * static_cast<size_t>(nx);
      if (write)
        std::memcpy(zrow, drow, static_cast<size_t>(nx) * 2);
      else
        std::memcpy(drow, zrow, static_cast<size_t>(nx) * 2);
    }
    return;
  }
  if (tv->elt_size != 1) KWO_Message(KWO_M_Z_BYTES, MSG_LONGJMP);
  // A stride of 0 stands for packed data: one element per pixel and nx per line.
  const KWO_LONG64 cs = tv->chan_stride, ps = tv->pixel_stride ? tv->pixel_stride : 1,
                   ls = tv->line_stride ? tv->line_stride : nx;
  const size_t pixels = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  UCHAR *buf = z.pixels.data();
  if (z.bpp == 1) {
    for_rows(ny, pixels, [&](KWO_LONG ja, KWO_LONG jb) {
      for (KWO_LONG j = ja; j < jb; ++j) {
        UCHAR *zrow = buf + row_of(j);
        UCHAR *drow = data + j * ls;
        if (!write) {
          if (ps == 1) std::memcpy(drow, zrow, static_cast<size_t>(nx));
          else for (KWO_LONG i = 0; i < nx; ++i) drow[i * ps] = zrow[i];
          // A TRUE read of index pixels gives each index in all three
          // channels: the result array is not cleared beforehand.
          if (cs)
            for (KWO_LONG i = 0; i < nx; ++i) drow[i * ps + cs] = drow[i * ps + 2 * cs] = zrow[i];
        } else if (z.plain && ps == 1) {
          std::memcpy(zrow, drow, static_cast<size_t>(nx));
        } else {
          // The mask and function apply to transfers as they do to drawing, here byte by byte.
          for (KWO_LONG i = 0; i < nx; ++i) zrow[i] = z.plain ? drow[i * ps] : apply(zrow[i], drow[i * ps], 0);
        }
      }
    });
    return;
  }
  const bool truecolour = cs != 0;
  // The three layouts accepted are channels by pixel (1), by line (nx) and by whole image (nx
  // times ny).
  if (write && truecolour && cs != 1 && cs != nx && cs != static_cast<KWO_LONG64>(nx) * ny)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unexpected stride");
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  const KWO_LONG last = d.table_size - 1;
  const bool one_channel = tv->channel >= 1 && tv->channel <= 3;
  // Pixel-interleaved rows of all three channels are the buffer's own layout.
  const bool interleaved = truecolour && cs == 1 && ps == 3 && !one_channel;
  for_rows(ny, pixels, [&](KWO_LONG ja, KWO_LONG jb) {
    for (KWO_LONG j = ja; j < jb; ++j) {
      UCHAR *zrow = buf + row_of(j) * 3;
      UCHAR *drow = data + j * ls;
      // A plain copy can take whole rows; a write under a mask or another function needs the old
      // bytes and goes pixel by pixel.
      if (interleaved && (z.plain || !write)) {
        if (write) std::memcpy(zrow, drow, static_cast<size_t>(nx) * 3);
        else std::memcpy(drow, zrow, static_cast<size_t>(nx) * 3);
        continue;
      }
      for (KWO_LONG i = 0; i < nx; ++i) {
        UCHAR *px = zrow + i * 3;
        UCHAR *at = drow + i * ps;
        if (write) {
          UCHAR c[3];
          if (truecolour) {
            c[0] = at[0];
            c[1] = at[cs];
            c[2] = at[2 * cs];
          } else if (z.decomposed) {
            // One channel without a colour table gives grey.
            c[0] = c[1] = c[2] = at[0];
          } else {
            // Bytes past the table's end take its last entry: with 100 colours, 180 reads entry
            // 99.
            const KWO_LONG ix = at[0] > last ? last : at[0];
            c[0] = cm->r[ix];
            c[1] = cm->g[ix];
            c[2] = cm->b[ix];
          }
          for (int k = 0; k < 3; ++k) {
            // A write to one channel leaves the other two components as they were.
            if (one_channel && k != tv->channel - 1) continue;
            px[k] = z.plain ? c[k] : apply(px[k], c[k], k);
          }
        } else if (truecolour) {
          at[0] = px[0];
          at[cs] = px[1];
          at[2 * cs] = px[2];
        } else if (one_channel) {
          at[0] = px[tv->channel - 1];
        } else {
          // Without a channel the largest of the three components is given: 10, 200, 30 reads as
          // 200.
          const UCHAR m = px[0] > px[1] ? px[0] : px[1];
          at[0] = m > px[2] ? m : px[2];
        }
      }
    }
  });
}

// The TrueType font chosen with SET_FONT (empty: the default).
std::string g_tt_font_name;

// Filled by offset from the table below, so a field's type must agree with its entry there.
// Keywords for which 0 is a meaningful value have a _given flag; the others rely on the structure
// being cleared first.
struct ZKw {
  int free_required;
  KWO_LONG close;
  int decomposed_given;
  KWO_LONG decomposed;
  int font_given;
  KWO_VARIABLE *font;
  KWO_VARIABLE *get_decomposed, *get_function, *get_depth, *get_mask;
  int glyph_given;
  KWO_LONG glyph_cache;
  KWO_VARIABLE *char_size;
  int colors_given;
  KWO_LONG set_colors;
  KWO_LONG set_function;
  int depth_given;
  KWO_LONG set_depth;
  KWO_VARIABLE *resolution;
  int mask_given;
  KWO_LONG set_mask;
  KWO_LONG tt_font;
  int zbuf_given;
  KWO_LONG zbuf;
};

// Offsets dressed as pointers, to which the parser adds the structure's address; they must not be
// followed as they stand.
#define ZO(f) reinterpret_cast<char *>(offsetof(ZKw, f))
#define ZG(f) reinterpret_cast<int *>(offsetof(ZKw, f))
// FONT and SET_FONT share one field and one flag, so they are two names for the same request. The
// null entry ends the table.
KWO_KWDEF g_zkw[] = {
    {"CLOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, ZO(close)},
    {"DECOMPOSED", TYP_LONG, 1, 0, ZG(decomposed_given), ZO(decomposed)},
    {"FONT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, ZG(font_given), ZO(font)},
    {"GET_DECOMPOSED", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, ZO(get_decomposed)},
    {"GET_GRAPHICS_FUNCTION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, ZO(get_function)},
    {"GET_PIXEL_DEPTH", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, ZO(get_depth)},
    {"GET_WRITE_MASK", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, ZO(get_mask)},
    {"GLYPH_CACHE", TYP_LONG, 1, 0, ZG(glyph_given), ZO(glyph_cache)},
    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, ZO(char_size)},
    {"SET_COLORS", TYP_LONG, 1, 0, ZG(colors_given), ZO(set_colors)},
    {"SET_FONT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, ZG(font_given), ZO(font)},
    {"SET_GRAPHICS_FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, ZO(set_function)},
    {"SET_PIXEL_DEPTH", TYP_LONG, 1, 0, ZG(depth_given), ZO(set_depth)},
    {"SET_RESOLUTION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, ZO(resolution)},
    {"SET_WRITE_MASK", TYP_LONG, 1, 0, ZG(mask_given), ZO(set_mask)},
    {"TT_FONT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, ZO(tt_font)},
    {"Z_BUFFERING", TYP_LONG, 1, 0, ZG(zbuf_given), ZO(zbuf)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef ZO
#undef ZG

// Two LONG values of an array keyword.
void long_pair(KWO_VARIABLE *v, KWO_LONG out[2], const char *what) {
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG);
  // A scalar counts as one value and is refused; values after the second are ignored.
  const KWO_MEMINT n = (t->flags & VAR_ARRAY) ? t->value.arr->n_elts : 1;
  if (n < 2) {
    // The message jumps out, so a temporary made by the conversion has to be released before it.
    if (t != v) KWO_Deltmp(t);
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, what);
  }
  const KWO_LONG *p = reinterpret_cast<const KWO_LONG *>(t->value.arr->data);
  out[0] = p[0];
  out[1] = p[1];
  if (t != v) KWO_Deltmp(t);
}

void store_long(KWO_VARIABLE *v, KWO_LONG value, int type) {
  KWO_ALLTYPES a{};
  if (type == TYP_INT)
    a.i = static_cast<KWO_INT>(value);
  else
    a.l = value;
  KWO_StoreScalar(v, type, &a);
}

// The settings are applied in the order below. An error jumps out at its place, and what was set
// before it stays. Pixel depth, mask and function are reported before a new value is set, so one
// call can fetch the old and set the new; decomposed is reported after it.
void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  ZKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_zkw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_GR_DEVICE &d = dev();
  // Frees memory only: size, mask and function stay, and the next drawing call makes new buffers.
  if (kw.close && z.have) free_buffers();
  if (kw.resolution) {
    KWO_LONG r[2];
    long_pair(kw.resolution, r, "Resolution");
    // Asking for the present size again keeps the picture.
    if (r[0] != d.x_size || r[1] != d.y_size) {
      if (r[0] <= 1 || r[1] <= 1) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Resolution");
      d.x_size = d.x_vsize = r[0];
      d.y_size = d.y_vsize = r[1];
      // draw_lines clips against this rectangle, so it has to follow the size.
      z.clip[0] = z.clip[1] = 0;
      z.clip[2] = r[0] - 1;
      z.clip[3] = r[1] - 1;
      d.aspect = static_cast<float>(r[0]) / static_cast<float>(r[1]);
      remake();
    }
  }
  if (kw.zbuf_given) {
    const bool off = kw.zbuf == 0;
    if (off)
      d.flags &= ~KWO_GR_ZBUFFER;
    else
      d.flags |= KWO_GR_ZBUFFER;
    // Only a real change remakes the buffers; the pixels are then lost as well as the depths.
    if (off != z.depth_off) {
      z.depth_off = off;
      remake();
    }
  }
  if (kw.get_depth) store_long(kw.get_depth, z.bpp * 8, TYP_INT);
  if (kw.depth_given) {
    if (kw.set_depth != 8 && kw.set_depth != 24) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "PIXEL_SIZE");
    const int bpp = kw.set_depth / 8;
    if (bpp != z.bpp) {
      z.bpp = bpp;
      d.n_colors = bpp == 1 ? 256 : 16777216;
      // Without buffers there is nothing to convert; they will be made in the new format when
      // first needed.
      if (z.have) remake();
    }
  }
  if (kw.decomposed_given) z.decomposed = kw.decomposed != 0;
  if (kw.get_decomposed) store_long(kw.get_decomposed, z.decomposed ? 1 : 0, TYP_LONG);
  if (kw.colors_given) {
    // Colour lookups clamp to table_size - 1, so this range also bounds the entries they read.
    if (kw.set_colors < 2 || kw.set_colors > 256) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of colors");
    d.table_size = kw.set_colors;
  }
  if (kw.get_mask)
    store_long(kw.get_mask, z.bpp == 1 ? z.mask[0] : (z.mask[2] << 16) | (z.mask[1] << 8) | z.mask[0], TYP_LONG);
  if (kw.mask_given) {
    // At 24 bits 0x0000FF gives masks 255, 0, 0, so only the first component is written. At 8 bits
    // the low byte goes into all three, which keeps the test in update_plain right.
    for (int k = 0; k < 3; ++k) {
      z.mask[k] = static_cast<UCHAR>(z.bpp == 1 ? kw.set_mask & 0xFF : (kw.set_mask >> (8 * k)) & 0xFF);
      z.inv[k] = static_cast<UCHAR>(~z.mask[k]);
    }
    update_plain();
  }
  if (kw.get_function) store_long(kw.get_function, lang_function(z.function), TYP_LONG);
  // 0 cannot be told from an absent keyword and changes nothing; above that the low three bits
  // count, so 11 is taken as 3.
  if (kw.set_function) {
    switch (kw.set_function & 7) {
      case 3: z.function = 0; break;
      case 1: z.function = 1; break;
      case 7: z.function = 2; break;
      case 6: z.function = 3; break;
      default: KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Graphics Function must be (1,3,6,7)");
    }
    update_plain();
  }
  if (kw.char_size) {
    KWO_LONG c[2];
    long_pair(kw.char_size, c, "SET_CHARACTER_SIZE");
    d.x_ch_size = c[0];
    d.y_ch_size = c[1];
  }
  if (kw.glyph_given) KWO_tt_SetCacheSize(KWO_tt_GetContext(&d), static_cast<int>(kw.glyph_cache));
  if (kw.font_given) {
    const char *name = KWO_VarGetString(kw.font);
    if (!name || !*name) KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, "");
    if (!kwo_tt_select_font(KWO_tt_GetContext(&d), name)) KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, name);
    // Recorded after the font was accepted, so the help text does not name one that failed to
    // load.
    g_tt_font_name = name;
  }
}

void line(const std::string &s) { KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, s.c_str(), static_cast<uint32_t>(s.size())); }

void device_help(int, KWO_VARIABLE *[]) {
  KWO_GR_DEVICE &d = dev();
  char buf[512];
  std::snprintf(buf, sizeof buf, "\tResolution: %d x %d", d.x_size, d.y_size);
  line(buf);
  std::string b;
  if (z.have) {
    const bool zb = !z.depths.empty();
    // Widened before multiplying. At 640 x 480 with depths, 8 bits give 921600 bytes and 24 bits
    // 1536000.
    const long long total = static_cast<long long>(z.bpp + (zb ? 2 : 0)) * d.x_size * d.y_size;
    std::snprintf(buf, sizeof buf, "\tBuffers allocated: (%d-bit) %s (%lld total bytes).", z.bpp * 8,
                  zb ? "Pixels and (16-bit) Z" : "Pixels", total);
    b = buf;
  } else {
    b = "\tBuffers allocated: None (0 bytes).";
  }
  b += z.depth_off ? "\tZ Buffering: Off." : "\tZ Buffering: On.";
  line(b);
  const int f = lang_function(z.function);
  if (z.bpp == 1)
    std::snprintf(buf, sizeof buf, "\tGraphics function: %d (%s), Write Mask: %d (0x%x).", f, function_name(z.function),
                  z.mask[0], z.mask[0]);
  else
    std::snprintf(buf, sizeof buf,
                  "\tGraphics function: %d (%s), Write Mask: red: %d (0x%x) green: %d (0x%x) blue: %d (0x%x).", f,
                  function_name(z.function), z.mask[0], z.mask[0], z.mask[1], z.mask[1], z.mask[2], z.mask[2]);
  line(buf);
  if (z.bpp == 3) line(z.decomposed ? "\tDecomposed: True." : "\tDecomposed: False.");
  line("\tCurrent TrueType Font: " + (g_tt_font_name.empty() ? std::string("<default>") : g_tt_font_name));
}

void reset_session() {
  free_buffers();
  // A new record brings back each default at once, the clip rectangle and full mask included; the
  // buffers return with the next drawing call.
  z = ZState();
  // Restarts the dash patterns, which may have stopped in the middle of a run.
  std::memcpy(g_styles, g_styles_init, sizeof g_styles);
  KWO_GR_DEVICE &d = dev();
  // The TrueType font chosen with SET_FONT lives in the device's context:
  // drop both, so that text after the reset is in the default font again.
  g_tt_font_name.clear();
  KWO_tt_ReleaseContext(&d);
  d.x_size = d.x_vsize = 640;
  d.y_size = d.y_vsize = 480;
  d.x_ch_size = 8;
  d.y_ch_size = 12;
  d.n_colors = 256;
  d.aspect = 640.0f / 480.0f;
}

// Nothing to load: the drawing functions read the current table themselves, and pixels already
// stored are not changed.
void load_colors(int, int) {}

KWO_GR_DEVICE make_z() {
  KWO_GR_DEVICE d = kwo_dg::device_record("Z", 640, 480, 8, 12, 26.0f, 256, 256, 1, 0x654bc, 640.0f / 480.0f);
  d.ops.draw_lines = draw_lines;
  d.ops.erase = erase;
  d.ops.polyfill = polyfill;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = rw_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  d.ops.reset_session = reset_session;
  std::memcpy(g_styles_init, g_styles, sizeof g_styles);
  return d;
}

// Defined after the state and functions it refers to, since make_z runs during start-up and
// objects of one source are initialised in order.
KWO_GR_DEVICE g_z = make_z();
KWO_GR_DEVICE &dev() { return g_z; }

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *z_device() { return &g_z; }
}  // namespace kwo_dg

namespace kwo_dg {
bool zbuffer_takes_rgb() { return z.bpp == 3 && z.decomposed; }
// Exclusive or undoes itself when the same thing is drawn twice; copy, and and or give the same
// pixels again.
bool zbuffer_redraw_keeps_pixels() { return z.function != 3; }
void zbuffer_batch_begin() { g_batch.open = true; }
// With draw false the queue is dropped undrawn, though polygons already flushed because the queue
// was full remain in the picture.
void zbuffer_batch_end(bool draw) {
  g_batch.open = false;
  if (draw) {
    batch_flush();
  } else {
    g_batch.polys.clear();
    g_batch.x.clear(), g_batch.y.clear(), g_batch.colors.clear(), g_batch.zs.clear();
  }
}
}  // namespace kwo_dg
