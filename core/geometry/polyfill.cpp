// The polygon scan converter and POLYFILLV: a closed polygon with integer
// corners becomes horizontal spans of the pixels whose centres lie inside
// (even-odd rule), delivered row by row from the bottom up, left to right.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

struct Edge {
  KWO_LONG64 ytop;  // first row the side no longer crosses
  KWO_LONG64 ylow;  // row of the lower end
  float slope;      // change of x per row
  float x;          // crossing of the current row's centre line, shifted by -0.5
};

// Polygons this small keep their edges on the stack.
constexpr int kSmall = 15;

// Float crossing to a column: the ceiling (left ends) or floor (right ends),
// held in 64 bits so that no conversion overflows.
inline KWO_LONG64 col_of(float v, bool up) {
  const double d = up ? std::ceil(static_cast<double>(v)) : std::floor(static_cast<double>(v));
  if (!(d > -9.0e18)) return std::numeric_limits<KWO_LONG64>::min() / 2;
  if (!(d < 9.0e18)) return std::numeric_limits<KWO_LONG64>::max() / 2;
  return static_cast<KWO_LONG64>(d);
}

inline int clamp_int(KWO_LONG64 v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// A float's bits as an unsigned key in the float's order.
inline uint32_t key_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

inline float float_of(uint32_t k) {
  const uint32_t b = (k & 0x80000000u) ? (k & 0x7fffffffu) : ~k;
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Sorts the crossings of one row: small rows by insertion, large ones by a
// radix sort of their keys (a row of a polygon with many long sides holds
// a large share of all its sides).
void sort_crossings(std::vector<float> &xs, std::vector<uint32_t> &keys, std::vector<uint32_t> &tmp) {
  const size_t n = xs.size();
  if (n <= 64) {
    for (size_t i = 1; i < n; ++i) {
      const float v = xs[i];
      size_t j = i;
      while (j > 0 && xs[j - 1] > v) {
        xs[j] = xs[j - 1];
        --j;
      }
      xs[j] = v;
    }
    return;
  }
  keys.resize(n);
  tmp.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = key_of(xs[i]);
  size_t count[4][256] = {};
  for (uint32_t k : keys)
    for (int b = 0; b < 4; ++b) ++count[b][(k >> (8 * b)) & 0xff];
  uint32_t *src = keys.data(), *dst = tmp.data();
  for (int b = 0; b < 4; ++b) {
    size_t *c = count[b];
    if (c[(src[0] >> (8 * b)) & 0xff] == n) continue;  // one value of this byte: nothing moves
    size_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      const size_t t = c[v];
      c[v] = sum;
      sum += t;
    }
    for (size_t i = 0; i < n; ++i) dst[c[(src[i] >> (8 * b)) & 0xff]++] = src[i];
    std::swap(src, dst);
  }
  for (size_t i = 0; i < n; ++i) xs[i] = float_of(src[i]);
}

// The spans of one row from its crossings: pairs of consecutive crossings in
// ascending order, from the ceiling of the first to the floor of the second.
// A span depends only on those two columns, so crossings are ordered by the
// key 2 floor(x) + (x not whole): every crossing of one key gives the same
// columns, and the order among them does not matter. Keys of a narrow range
// are counted (linear in the crossings); others are sorted by value.
struct RowSpans {
  std::vector<float> xs;
  std::vector<uint32_t> keys, tmp;
  std::vector<KWO_LONG64> count;

  void emit(int na, const float *ax, int r, KWO_POLYFILL_SPAN_CB cb, void *ud) {
    if (na < 2) return;
    double lo = ax[0], hi = ax[0];
    for (int i = 1; i < na; ++i) {
      lo = std::min(lo, static_cast<double>(ax[i]));
      hi = std::max(hi, static_cast<double>(ax[i]));
    }
    const KWO_LONG64 range = 2 * (static_cast<KWO_LONG64>(std::floor(hi)) - static_cast<KWO_LONG64>(std::floor(lo))) + 2;
    if (na > 64 && lo > -1e15 && hi < 1e15 && range <= 4 * static_cast<KWO_LONG64>(na) + 4096) {
      counted(na, ax, r, static_cast<KWO_LONG64>(std::floor(lo)), range, cb, ud);
      return;
    }
    xs.assign(ax, ax + na);
    sort_crossings(xs, keys, tmp);
    for (int i = 0; i + 1 < na; i += 2) {
      const KWO_LONG64 lx = col_of(xs[static_cast<size_t>(i)], true), rx = col_of(xs[static_cast<size_t>(i) + 1], false);
      if (rx >= lx) cb(clamp_int(lx), clamp_int(rx), r, ud);
    }
  }

  void counted(int na, const float *ax, int r, KWO_LONG64 base, KWO_LONG64 range, KWO_POLYFILL_SPAN_CB cb, void *ud) {
    count.assign(static_cast<size_t>(range), 0);
    for (int i = 0; i < na; ++i) {
      const double v = ax[i], f = std::floor(v);
      ++count[static_cast<size_t>(2 * (static_cast<KWO_LONG64>(f) - base) + (v != f ? 1 : 0))];
    }
    bool open = false;  // a left end waits for its right end
    KWO_LONG64 left = 0;
    for (KWO_LONG64 k = 0; k < range; ++k) {
      KWO_LONG64 m = count[static_cast<size_t>(k)];
      if (m == 0) continue;
      const KWO_LONG64 c = base + (k >> 1), up = c + (k & 1);  // floor and ceiling of these crossings
      if (open) {
        if (c >= left) cb(clamp_int(left), clamp_int(c), r, ud);
        open = false;
        --m;
      }
      if (c >= up)  // whole crossings: each pair among them is the one-column span c
        for (KWO_LONG64 p = m / 2; p > 0; --p) cb(clamp_int(c), clamp_int(c), r, ud);
      if (m & 1) {
        open = true;
        left = up;
      }
    }
  }
};

// x after m single-precision additions of s, done one by one as the row walk
// does; once an addition leaves x unchanged no later one changes it, so a
// far-off corner (a NaN or huge coordinate converted to LONG) costs at most
// the additions until the crossing settles.
inline float advance(float x, float s, KWO_LONG64 m) {
  for (KWO_LONG64 j = 0; j < m; j++) {
    const float nx = x + s;
    if (nx == x) break;
    x = nx;
  }
  return x;
}

// Rows from the lowest edge start up to, not including, row_stop (rows at or
// above it get no spans, so a caller that drops them can stop there); rows
// below row_start get no spans either, and are crossed without a row-by-row
// walk where the sides' crossings stop changing (see advance). The
// crossings of each row are ordered afresh (RowSpans): keeping one order
// from row to row costs a move for every pair of sides that cross, which is
// quadratic for polygons whose sides cross often. The active sides are kept
// as arrays of crossing, slope and end row.
void scan(Edge *edges, int ne, int step, KWO_LONG64 row_start, KWO_LONG64 row_stop, KWO_POLYFILL_SPAN_CB cb,
          void *ud) {
  std::sort(edges, edges + ne, [](const Edge &a, const Edge &b) { return a.ylow < b.ylow; });
  std::vector<float> ax(static_cast<size_t>(ne)), as(static_cast<size_t>(ne));
  std::vector<KWO_LONG64> at(static_cast<size_t>(ne));
  RowSpans spans;
  int na = 0, next = 0;
  KWO_LONG64 r = edges[0].ylow;
  while ((next < ne || na > 0) && r < row_stop) {
    if (na == 0 && edges[next].ylow > r) {  // skip rows with nothing active
      r = edges[next].ylow;
      if (r >= row_stop) break;
    }
    for (; next < ne && edges[next].ylow == r; ++next, ++na) {
      ax[static_cast<size_t>(na)] = edges[next].x;
      as[static_cast<size_t>(na)] = edges[next].slope;
      at[static_cast<size_t>(na)] = edges[next].ytop;
    }
    if (r < row_start) {
      // Up to the first row with spans, or the next side to start: sides
      // ending on the way are dropped, the others moved up.
      KWO_LONG64 to = row_start;
      if (next < ne) to = std::min(to, edges[next].ylow);
      int k = 0;
      for (int i = 0; i < na; i++) {
        if (at[static_cast<size_t>(i)] <= to) continue;
        ax[static_cast<size_t>(k)] = advance(ax[static_cast<size_t>(i)], as[static_cast<size_t>(i)], to - r);
        as[static_cast<size_t>(k)] = as[static_cast<size_t>(i)];
        at[static_cast<size_t>(k)] = at[static_cast<size_t>(i)];
        k++;
      }
      na = k;
      r = to;
      continue;
    }
    if (step == 1 || r % step == 0) spans.emit(na, ax.data(), static_cast<int>(r), cb, ud);
    // Advance: drop the edges ending here, move the others up one row.
    int k = 0;
    for (int i = 0; i < na; i++) {
      if (at[static_cast<size_t>(i)] == r + 1) continue;
      ax[static_cast<size_t>(k)] = ax[static_cast<size_t>(i)] + as[static_cast<size_t>(i)];
      as[static_cast<size_t>(k)] = as[static_cast<size_t>(i)];
      at[static_cast<size_t>(k)] = at[static_cast<size_t>(i)];
      k++;
    }
    na = k;
    r++;
  }
}

// The converter with row limits: rows below row_start and from row_stop up
// get no spans.
void polyfill_scan(const KWO_LONG *x, const KWO_LONG *y, int n, int step, KWO_LONG64 row_start, KWO_LONG64 row_stop,
                   KWO_POLYFILL_SPAN_CB callback, void *user_data) {
  if (n < 3) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
  if (step < 1) step = 1;
  Edge small_edges[kSmall];
  std::vector<Edge> big_edges;
  Edge *edges = small_edges;
  if (n > kSmall) {
    big_edges.resize(static_cast<size_t>(n));
    edges = big_edges.data();
  }
  int ne = 0;
  for (int i = 0; i < n; i++) {
    const int j = i + 1 < n ? i + 1 : 0;
    KWO_LONG64 x0 = x[i], y0 = y[i], x1 = x[j], y1 = y[j];
    if (y0 == y1) continue;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    Edge &e = edges[ne++];
    e.ylow = y0;
    e.ytop = y1;
    e.slope = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
    e.x = static_cast<float>(static_cast<double>(static_cast<float>(x0)) + 0.5 * static_cast<double>(e.slope) - 0.5);
  }
  if (ne < 2) return;
  scan(edges, ne, step, row_start, row_stop, callback, user_data);
}

}  // namespace

extern "C" void KWO_PolyfillScan(const KWO_LONG *x, const KWO_LONG *y, int n, int step,
                                 KWO_POLYFILL_SPAN_CB callback, void *user_data) {
  polyfill_scan(x, y, n, step, std::numeric_limits<KWO_LONG64>::min(), std::numeric_limits<KWO_LONG64>::max(),
                callback, user_data);
}

namespace {

// The span of row y clipped to the array, or false when nothing is left.
inline bool clip_span(int &a, int &b, int y, const KWO_POLYFILLV_REC *rec) {
  if (y < 0 || y >= rec->sy) return false;
  if (a < 0) a = 0;
  if (b > rec->sx - 1) b = rec->sx - 1;
  return a <= b;
}

template <class T> void fill_span(int a, int b, int y, void *p) {
  auto *rec = static_cast<KWO_POLYFILLV_REC *>(p);
  if (!clip_span(a, b, y, rec)) return;
  T *out = static_cast<T *>(rec->out);
  const KWO_LONG64 base = static_cast<KWO_LONG64>(y) * rec->sx;
  if (rec->run_length) {
    *out++ = static_cast<T>(static_cast<KWO_LONG64>(b) - a + 1);
    *out++ = static_cast<T>(base + a);
  } else {
    for (KWO_LONG64 c = a; c <= b; c++) *out++ = static_cast<T>(base + c);
  }
  rec->out = out;
}

// Y, then X: an array of fewer than 2^31 elements, converted to LONG.
KWO_VARIABLE *long_coords(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31)) KWO_MessageVE_NOMEMINT64(v, MSG_LONGJMP);
  return KWO_VarTypeConvert(v, TYP_LONG);
}

}  // namespace

extern "C" void KWO_PolyfillvCountSpan(int a, int b, int y, void *p) {
  auto *rec = static_cast<KWO_POLYFILLV_REC *>(p);
  if (!clip_span(a, b, y, rec)) return;
  const KWO_LONG64 add = rec->run_length ? 2 : static_cast<KWO_LONG64>(b) - a + 1;
  if (rec->count > std::numeric_limits<KWO_LONG64>::max() - add) KWO_Message(KWO_M_POLYFILLV_OVERFLOW, MSG_LONGJMP);
  rec->count += add;
}

extern "C" void KWO_PolyfillvFillSpanLong(int a, int b, int y, void *p) { fill_span<KWO_LONG>(a, b, y, p); }
extern "C" void KWO_PolyfillvFillSpanLong64(int a, int b, int y, void *p) { fill_span<KWO_LONG64>(a, b, y, p); }

extern "C" KWO_VARIABLE *KWO_polyfillv(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *yv = long_coords(argv[1]);
  TmpGuard yg{yv != argv[1] ? yv : nullptr};
  KWO_VARIABLE *xv = long_coords(argv[0]);
  TmpGuard xg{xv != argv[0] ? xv : nullptr};
  KWO_POLYFILLV_REC rec{};
  rec.sx = KWO_LongScalar(argv[2]);
  rec.sy = KWO_LongScalar(argv[3]);
  if (rec.sx <= 0 || rec.sy <= 0) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
  const KWO_MEMINT n = xv->value.arr->n_elts;
  if (n != yv->value.arr->n_elts) KWO_Message(KWO_M_POLYFILL_BADXY, MSG_LONGJMP);
  if (n < 2) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
  if (argc > 4) rec.run_length = KWO_LongScalar(argv[4]) != 0;
  const auto *px = reinterpret_cast<const KWO_LONG *>(xv->value.arr->data);
  const auto *py = reinterpret_cast<const KWO_LONG *>(yv->value.arr->data);
  // Rows outside 0 .. Sy-1 are dropped by the callbacks: not scanned.
  polyfill_scan(px, py, static_cast<int>(n), 1, 0, rec.sy, KWO_PolyfillvCountSpan, &rec);
  if (rec.count == 0) {
    KWO_Message(KWO_M_POLYFILLV_N, MSG_INFO | KWO_MSG_ATTR_QUIET);
    return KWO_GettmpLong(-1);
  }
  const bool wide = static_cast<KWO_LONG64>(rec.sx) * rec.sy >= (static_cast<KWO_LONG64>(1) << 31);
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempVector(wide ? TYP_LONG64 : TYP_LONG, rec.count, KWO_ARR_INI_NOP, &res);
  TmpGuard rg{res};
  rec.out = data;
  polyfill_scan(px, py, static_cast<int>(n), 1, 0, rec.sy, wide ? KWO_PolyfillvFillSpanLong64 : KWO_PolyfillvFillSpanLong,
                &rec);
  rg.v = nullptr;
  return res;
}
