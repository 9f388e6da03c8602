// SMOOTH: boxcar (moving-average) smoothing with an odd width per dimension.
// The means are running window sums along lines, one dimension after another;
// when the first two smoothed dimensions have equal widths the first pass
// smooths whole planes with a square box. Ends of lines are left unsmoothed,
// or the line is extended by truncation, wrapping, mirroring or zeros.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

constexpr int kTruncate = 1, kWrap = 2, kZero = 4, kMirror = 8;

// ---- Element types ----

// Integer accumulation: Acc is the accumulator as the type defines it (signed
// or unsigned, 32 or 64 bits); sums wrap, done on the unsigned counterpart.
template <typename E, typename A>
struct IntElt {
  using Elt = E;
  using Acc = A;
  using U = std::make_unsigned_t<A>;
  static A add(A a, A b) { return static_cast<A>(static_cast<U>(a) + static_cast<U>(b)); }
  static A sub(A a, A b) { return static_cast<A>(static_cast<U>(a) - static_cast<U>(b)); }
  static A mul(A a, KWO_MEMINT k) { return static_cast<A>(static_cast<U>(a) * static_cast<U>(k)); }
  static A of(E v) { return static_cast<A>(v); }
  static E mean(A s, KWO_MEMINT w) { return static_cast<E>(s / static_cast<A>(w)); }
};

using IByte = IntElt<UCHAR, int32_t>;
using IInt = IntElt<KWO_INT, int32_t>;
using IUInt = IntElt<KWO_UINT, int32_t>;
using ILong = IntElt<KWO_LONG, int32_t>;
using IULong = IntElt<KWO_ULONG, uint32_t>;
using ILong64 = IntElt<KWO_LONG64, int64_t>;
using IULong64 = IntElt<KWO_ULONG64, uint64_t>;

template <typename E>
inline bool fin(E v) {
  return std::isfinite(v);
}

// Everything a line or plane kernel needs besides its data pointers.
struct Ctx {
  char *buf;        // line buffer: circular buffers and column sums (16 bytes per entry)
  int64_t *counts;  // per-column counts of finite values
  char *ebuf;       // edge buffer
  int nan;
  double missing;
  int mode;
  KWO_MEMINT y0 = -1, y1 = -1;  // integer plane kernels: the band of rows to do (-1: all)
};

// ---- Line kernels ----

// Width 1: a copy; floating values that are not finite become MISSING with NAN.
template <typename E>
void line_copy(const E *in, E *out, KWO_MEMINT n, KWO_MEMINT s, const Ctx &c) {
  for (KWO_MEMINT j = 0; j < n; j++) {
    E v = in[j * s];
    if constexpr (std::is_floating_point_v<E>) {
      if (c.nan && !fin(v)) v = static_cast<E>(c.missing);
    }
    out[j * s] = v;
  }
}

// Row 0, integers: ends copied, elements h .. n-h-1 smoothed.
template <typename T>
void line0_int(const typename T::Elt *in, typename T::Elt *out, KWO_MEMINT n, KWO_MEMINT s, KWO_MEMINT w,
               const Ctx &c) {
  using E = typename T::Elt;
  using A = typename T::Acc;
  if (w == 1) return line_copy(in, out, n, s, c);
  const KWO_MEMINT h = w / 2;
  E *slot = reinterpret_cast<E *>(c.buf);
  A S = 0;
  for (KWO_MEMINT j = 0; j <= h; j++) {
    const E v = in[j * s];
    out[j * s] = v;
    slot[j] = v;
    S = T::add(S, T::of(v));
    if (j < h) out[(n - h + j) * s] = in[(n - h + j) * s];
  }
  for (KWO_MEMINT j = h + 1; j <= 2 * h; j++) S = T::add(S, T::of(in[j * s]));
  KWO_MEMINT p = 0;
  for (KWO_MEMINT i = h; i <= n - h - 2; i++) {
    out[i * s] = T::mean(S, w);
    const E leaving = slot[p];
    slot[p] = in[(i + 1) * s];
    S = T::add(S, T::sub(T::of(in[(i + h + 1) * s]), T::of(leaving)));
    if (++p == h + 1) p = 0;
  }
  out[(n - h - 1) * s] = T::mean(S, w);
}

// Floating mean of S over C values; MISSING for an empty window under NAN.
template <typename E>
inline E fmean(double S, double C, const Ctx &c) {
  if (c.nan && C == 0) return static_cast<E>(c.missing);
  return static_cast<E>(S / C);
}

// Row 0, FLOAT and DOUBLE.
template <typename E>
void line0_float(const E *in, E *out, KWO_MEMINT n, KWO_MEMINT s, KWO_MEMINT w, const Ctx &c) {
  if (w == 1) return line_copy(in, out, n, s, c);
  const KWO_MEMINT h = w / 2;
  E *slot = reinterpret_cast<E *>(c.buf);
  double S = 0, C = 0;
  auto copy_end = [&](KWO_MEMINT j) {
    E v = in[j * s];
    if (c.nan && !fin(v)) v = static_cast<E>(c.missing);
    out[j * s] = v;
  };
  auto enter = [&](E v) {
    if (!c.nan || fin(v)) {
      S += v;
      C += 1;
    }
  };
  for (KWO_MEMINT j = 0; j <= h; j++) {
    const E v = in[j * s];
    slot[j] = v;
    enter(v);
    copy_end(j);
    if (j < h) copy_end(n - h + j);
  }
  for (KWO_MEMINT j = h + 1; j <= 2 * h; j++) enter(in[j * s]);
  KWO_MEMINT p = 0;
  for (KWO_MEMINT i = h; i <= n - h - 2; i++) {
    out[i * s] = fmean<E>(S, C, c);
    const E leaving = slot[p];
    slot[p] = in[(i + 1) * s];
    const E entering = in[(i + h + 1) * s];
    if (!c.nan) {
      S += static_cast<E>(entering - leaving);
    } else {
      if (fin(entering)) {
        S += entering;
        C += 1;
      }
      if (fin(leaving)) {
        S -= leaving;
        C -= 1;
      }
    }
    if (++p == h + 1) p = 0;
  }
  out[(n - h - 1) * s] = fmean<E>(S, C, c);
}

// The extension of a line beyond its ends, read from copies made before the
// kernel writes anything (the kernels work in place).
template <typename E>
struct Extension {
  const E *first;  // in[0 .. h-1]
  const E *last;   // in[n-1], in[n-2], ... (h values)
  E in0, inl;
  KWO_MEMINT n;
  int mode;
  // E(j) for -h <= j < 0 or n <= j < n + h.
  E at(KWO_MEMINT j) const {
    switch (mode) {
      case kWrap:
        return j < 0 ? last[-j - 1] : first[j - n];
      case kMirror:
        return j < 0 ? first[-j - 1] : last[j - n];
      case kZero:
        return E(0);
      default:
        return j < 0 ? in0 : inl;
    }
  }
};

template <typename E>
Extension<E> make_extension(const E *in, KWO_MEMINT n, KWO_MEMINT s, KWO_MEMINT h, const Ctx &c) {
  E *first = reinterpret_cast<E *>(c.ebuf);
  E *last = first + h;
  for (KWO_MEMINT k = 0; k < h; k++) {
    first[k] = in[k * s];
    last[k] = in[(n - 1 - k) * s];
  }
  return Extension<E>{first, last, in[0], in[(n - 1) * s], n, c.mode};
}

// Row 2, integers: every element smoothed with the line extended.
template <typename T>
void line2_int(const typename T::Elt *in, typename T::Elt *out, KWO_MEMINT n, KWO_MEMINT s, KWO_MEMINT w,
               const Ctx &c) {
  using E = typename T::Elt;
  using A = typename T::Acc;
  if (w == 1) return line_copy(in, out, n, s, c);
  const KWO_MEMINT h = w / 2;
  const Extension<E> ext = make_extension(in, n, s, h, c);
  auto V = [&](KWO_MEMINT j) { return (j < 0 || j >= n) ? ext.at(j) : in[j * s]; };
  A S = 0;
  for (KWO_MEMINT j = -h; j <= h; j++) S = T::add(S, T::of(V(j)));
  E *slot = reinterpret_cast<E *>(c.buf);
  KWO_MEMINT p = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const E leaving = i < h ? ext.at(i - h) : slot[p];
    slot[p] = in[i * s];
    if (i == n - 1) {
      out[i * s] = T::mean(S, w);
      break;
    }
    const E entering = V(i + h + 1);
    out[i * s] = T::mean(S, w);
    S = T::add(S, T::sub(T::of(entering), T::of(leaving)));
    if (++p == h) p = 0;
  }
}

// Row 2, FLOAT and DOUBLE.
template <typename E>
void line2_float(const E *in, E *out, KWO_MEMINT n, KWO_MEMINT s, KWO_MEMINT w, const Ctx &c) {
  if (w == 1) return line_copy(in, out, n, s, c);
  const KWO_MEMINT h = w / 2;
  const Extension<E> ext = make_extension(in, n, s, h, c);
  auto V = [&](KWO_MEMINT j) { return (j < 0 || j >= n) ? ext.at(j) : in[j * s]; };
  double S = 0, C = 0;
  for (KWO_MEMINT j = -h; j <= h; j++) {
    const E v = V(j);
    if (!c.nan || fin(v)) {
      S += v;
      C += 1;
    }
  }
  E *slot = reinterpret_cast<E *>(c.buf);
  KWO_MEMINT p = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const E leaving = i < h ? ext.at(i - h) : slot[p];
    slot[p] = in[i * s];
    const E m = fmean<E>(S, C, c);
    if (i == n - 1) {
      out[i * s] = m;
      break;
    }
    const E entering = V(i + h + 1);
    out[i * s] = m;
    if (!c.nan) {
      S += static_cast<E>(entering - leaving);
    } else {
      if (fin(leaving)) {
        S -= leaving;
        C -= 1;
      }
      if (fin(entering)) {
        S += entering;
        C += 1;
      }
    }
    if (++p == h) p = 0;
  }
}

// ---- Plane kernels ----

// Row 1, integers: box means of the interior; h outer rows and columns copied.
template <typename T>
void plane1_int(const typename T::Elt *in, typename T::Elt *out, KWO_MEMINT nx, KWO_MEMINT ny, KWO_MEMINT w,
                const Ctx &c) {
  using E = typename T::Elt;
  using A = typename T::Acc;
  const KWO_MEMINT h = w / 2;
  const A ww = T::mul(A(1), w * w);
  A *col = reinterpret_cast<A *>(c.buf);
  // A band of rows starts from column sums formed afresh; integer sums wrap
  // the same way whatever the order, so bands give the same result.
  const KWO_MEMINT b0 = c.y0 < 0 ? h : c.y0, b1 = c.y1 < 0 ? ny - h : c.y1;
  for (KWO_MEMINT x = 0; x < nx; x++) {
    A s = 0;
    for (KWO_MEMINT y = b0 - h; y <= b0 + h; y++) s = T::add(s, T::of(in[y * nx + x]));
    col[x] = s;
  }
  for (KWO_MEMINT y = 0; y < h; y++) {
    if (b0 == h) std::memcpy(out + y * nx, in + y * nx, nx * sizeof(E));
    if (b1 == ny - h) std::memcpy(out + (ny - h + y) * nx, in + (ny - h + y) * nx, nx * sizeof(E));
  }
  for (KWO_MEMINT y = b0; y < b1; y++) {
    const E *ir = in + y * nx;
    E *orow = out + y * nx;
    for (KWO_MEMINT x = 0; x < h; x++) {
      orow[x] = ir[x];
      orow[nx - h + x] = ir[nx - h + x];
    }
    A t = 0;
    for (KWO_MEMINT x = 0; x < w - 1; x++) t = T::add(t, col[x]);
    for (KWO_MEMINT x = h; x <= nx - h - 1; x++) {
      t = T::add(t, col[x + h]);
      orow[x] = static_cast<E>(t / ww);
      t = T::sub(t, col[x - h]);
    }
    if (y < ny - h - 1) {
      const E *enter = in + (y + h + 1) * nx, *leave = in + (y - h) * nx;
      for (KWO_MEMINT x = 0; x < nx; x++) col[x] = T::add(col[x], T::sub(T::of(enter[x]), T::of(leave[x])));
    }
  }
}

// Row 1, floating types (F the part type, P the parts per element, 1 or 2),
// one plane shared over the thread pool: every column's running sums evolve
// in row order on their own (bands of columns work on chunks of rows and keep
// a snapshot of each row's sums), then bands of rows run their horizontal
// passes from the snapshots, so any split gives the same bits.
template <typename F, int P>
void plane1_float_shared(const F *in, F *out, KWO_MEMINT nx, KWO_MEMINT ny, KWO_MEMINT w, bool nan,
                         double missing) {
  const KWO_MEMINT h = w / 2;
  const F ww = static_cast<F>(w * w);
  const F miss = static_cast<F>(missing);
  // Rows per chunk: about 2^21 sums, so that each round of the pool has work.
  const KWO_MEMINT R = std::clamp<KWO_MEMINT>((KWO_MEMINT(1) << 21) / nx, 16, ny);
  TmpGuard gc, gn, gs, gk;
  F *col = scratch<F>(gc, nx * P);
  int64_t *cnt = scratch<int64_t>(gn, nx);
  F *snap = scratch<F>(gs, R * nx * P);
  int64_t *snapc = scratch<int64_t>(gk, nan ? R * nx : 1);
  auto ok = [&](const F *e) {
    for (int k = 0; k < P; k++)
      if (!fin(e[k])) return false;
    return true;
  };
  auto copy_elt = [&](KWO_MEMINT i) {
    const F *e = in + i * P;
    F *o = out + i * P;
    const bool bad = nan && !ok(e);
    for (int k = 0; k < P; k++) o[k] = bad ? miss : e[k];
  };
  auto none = [](int) {};
  split_rows(nx, nx * w, none, [&](KWO_MEMINT x0, KWO_MEMINT x1, int) {
    for (KWO_MEMINT x = x0; x < x1; x++) {
      F sum[P] = {};
      int64_t n = 0;
      for (KWO_MEMINT y = 0; y < w; y++) {
        const F *e = in + (y * nx + x) * P;
        if (nan && !ok(e)) continue;
        for (int k = 0; k < P; k++) sum[k] += e[k];
        n++;
      }
      for (int k = 0; k < P; k++) col[x * P + k] = sum[k];
      cnt[x] = n;
    }
  });
  for (KWO_MEMINT y = 0; y < h; y++)
    for (KWO_MEMINT x = 0; x < nx; x++) {
      copy_elt(y * nx + x);
      copy_elt((ny - h + y) * nx + x);
    }
  for (KWO_MEMINT y0 = h; y0 <= ny - h - 1; y0 += R) {
    const KWO_MEMINT y1 = std::min(y0 + R, ny - h);
    split_rows(nx, (y1 - y0) * nx * 2, none, [&](KWO_MEMINT x0, KWO_MEMINT x1, int) {
      for (KWO_MEMINT y = y0; y < y1; y++) {
        for (KWO_MEMINT x = x0; x < x1; x++) {
          F *cs = col + x * P;
          for (int k = 0; k < P; k++) snap[((y - y0) * nx + x) * P + k] = cs[k];
          if (nan) snapc[(y - y0) * nx + x] = cnt[x];
          if (y >= ny - h - 1) continue;
          const F *e = in + ((y + h + 1) * nx + x) * P, *l = in + ((y - h) * nx + x) * P;
          if (!nan) {
            if (P == 1) {
              cs[0] += static_cast<F>(e[0] - l[0]);
            } else {
              for (int k = 0; k < P; k++) cs[k] += e[k];
              for (int k = 0; k < P; k++) cs[k] -= l[k];
            }
          } else {
            if (ok(e)) {
              for (int k = 0; k < P; k++) cs[k] += e[k];
              cnt[x]++;
            }
            if (ok(l)) {
              for (int k = 0; k < P; k++) cs[k] -= l[k];
              cnt[x]--;
            }
          }
        }
      }
    });
    split_rows(y1 - y0, (y1 - y0) * nx * 2, none, [&](KWO_MEMINT r0, KWO_MEMINT r1, int) {
      for (KWO_MEMINT y = y0 + r0; y < y0 + r1; y++) {
        const F *cr = snap + (y - y0) * nx * P;
        const int64_t *cc = nan ? snapc + (y - y0) * nx : cnt;  // counts only matter with NAN
        for (KWO_MEMINT x = 0; x < h; x++) {
          copy_elt(y * nx + x);
          copy_elt(y * nx + nx - h + x);
        }
        F t[P] = {};
        int64_t tc = 0;
        for (KWO_MEMINT x = 0; x < w - 1; x++) {
          for (int k = 0; k < P; k++) t[k] += cr[x * P + k];
          tc += cc[x];
        }
        for (KWO_MEMINT x = h; x <= nx - h - 1; x++) {
          for (int k = 0; k < P; k++) t[k] += cr[(x + h) * P + k];
          tc += cc[x + h];
          F *o = out + (y * nx + x) * P;
          if (!nan) {
            for (int k = 0; k < P; k++) o[k] = t[k] / ww;
          } else if (tc == 0) {
            for (int k = 0; k < P; k++) o[k] = miss;
          } else {
            const F d = static_cast<F>(tc);
            for (int k = 0; k < P; k++) o[k] = t[k] / d;
          }
          for (int k = 0; k < P; k++) t[k] -= cr[(x - h) * P + k];
          tc -= cc[x - h];
        }
      }
    });
  }
}

// Row 3, integers: the plane extended by repeating its edge rows and columns.
template <typename T>
void plane3_int(const typename T::Elt *in, typename T::Elt *out, KWO_MEMINT nx, KWO_MEMINT ny, KWO_MEMINT w,
                const Ctx &c) {
  using E = typename T::Elt;
  using A = typename T::Acc;
  const KWO_MEMINT h = w / 2;
  const A ww = T::mul(A(1), w * w);
  A *col = reinterpret_cast<A *>(c.buf);
  const KWO_MEMINT b0 = c.y0 < 0 ? 0 : c.y0, b1 = c.y1 < 0 ? ny : c.y1;
  for (KWO_MEMINT x = 0; x < nx; x++) {
    A s = 0;
    for (KWO_MEMINT dy = -h; dy <= h; dy++)
      s = T::add(s, T::of(in[std::clamp<KWO_MEMINT>(b0 + dy, 0, ny - 1) * nx + x]));
    col[x] = s;
  }
  for (KWO_MEMINT y = b0; y < b1; y++) {
    if (y > b0) {
      const E *enter = in + std::min(y + h, ny - 1) * nx, *leave = in + std::max<KWO_MEMINT>(y - h - 1, 0) * nx;
      for (KWO_MEMINT x = 0; x < nx; x++) col[x] = T::add(col[x], T::sub(T::of(enter[x]), T::of(leave[x])));
    }
    A t = T::mul(col[0], h + 1);
    for (KWO_MEMINT x = 1; x <= h; x++) t = T::add(t, col[x]);
    E *orow = out + y * nx;
    for (KWO_MEMINT x = 0; x < nx; x++) {
      orow[x] = static_cast<E>(t / ww);
      t = T::add(t, T::sub(col[std::min(x + h + 1, nx - 1)], col[std::max<KWO_MEMINT>(x - h, 0)]));
    }
  }
}

// Line extension of a coordinate for row 4 (not used for the zero mode).
inline KWO_MEMINT extend(KWO_MEMINT i, KWO_MEMINT n, int mode) {
  if (i >= 0 && i < n) return i;
  if (mode == kWrap) return i < 0 ? i + n : i - n;
  if (mode == kMirror) return i < 0 ? -i - 1 : 2 * n - 1 - i;
  return i < 0 ? 0 : n - 1;
}

// Row 4, integers: every element the truncated box mean of the extended plane.
// Partial sums of w elements (columns of the box, or rows of it in the left and
// right bands) are formed in the type's accumulator and added into a 64-bit
// total; corner boxes are summed element by element into the total.
template <typename T>
void plane4_int(const typename T::Elt *in, typename T::Elt *out, KWO_MEMINT nx, KWO_MEMINT ny, KWO_MEMINT w,
                const Ctx &c) {
  using E = typename T::Elt;
  using A = typename T::Acc;
  using Tot = std::conditional_t<std::is_same_v<E, KWO_ULONG64>, uint64_t, int64_t>;
  using TU = uint64_t;
  const KWO_MEMINT h = w / 2;
  const Tot ww = static_cast<Tot>(w * w);
  const bool zero = c.mode == kZero;
  auto P = [&](KWO_MEMINT x, KWO_MEMINT y) -> A {
    if (x >= 0 && x < nx && y >= 0 && y < ny) return T::of(in[y * nx + x]);
    if (zero) return 0;
    return T::of(in[extend(y, ny, c.mode) * nx + extend(x, nx, c.mode)]);
  };
  auto tadd = [](Tot t, A v) { return static_cast<Tot>(static_cast<TU>(t) + static_cast<TU>(static_cast<Tot>(v))); };
  auto tsub = [](Tot t, A v) { return static_cast<Tot>(static_cast<TU>(t) - static_cast<TU>(static_cast<Tot>(v))); };
  A *part = reinterpret_cast<A *>(c.buf);
  // Partial sums of a line of len positions, then the running total across
  // them from position h to len-h-1; put(i, mean) stores each result.
  auto running = [&](KWO_MEMINT len, auto partial, auto put) {
    for (KWO_MEMINT i = 0; i < len; i++) part[i] = partial(i);
    Tot t = 0;
    for (KWO_MEMINT i = 0; i < w - 1; i++) t = tadd(t, part[i]);
    for (KWO_MEMINT i = h; i <= len - h - 1; i++) {
      t = tadd(t, part[i + h]);
      put(i, static_cast<E>(t / ww));
      t = tsub(t, part[i - h]);
    }
  };
  // Top band, interior block and bottom band: columns h .. nx-h-1, from the
  // column sums of each row's box rows.
  for (KWO_MEMINT y = 0; y < ny; y++)
    running(
        nx,
        [&](KWO_MEMINT x) {
          A s = 0;
          for (KWO_MEMINT dy = -h; dy <= h; dy++) s = T::add(s, P(x, y + dy));
          return s;
        },
        [&](KWO_MEMINT x, E v) { out[y * nx + x] = v; });
  // Left and right bands: rows h .. ny-h-1, from the row sums of each column's box columns.
  for (KWO_MEMINT b = 0; b < 2 * h; b++) {
    const KWO_MEMINT x = b < h ? b : nx - 2 * h + b;
    running(
        ny,
        [&](KWO_MEMINT y) {
          A s = 0;
          for (KWO_MEMINT dx = -h; dx <= h; dx++) s = T::add(s, P(x + dx, y));
          return s;
        },
        [&](KWO_MEMINT y, E v) { out[y * nx + x] = v; });
  }
  // Corners.
  for (KWO_MEMINT by = 0; by < 2 * h; by++) {
    const KWO_MEMINT y = by < h ? by : ny - 2 * h + by;
    for (KWO_MEMINT bx = 0; bx < 2 * h; bx++) {
      const KWO_MEMINT x = bx < h ? bx : nx - 2 * h + bx;
      Tot t = 0;
      for (KWO_MEMINT dy = -h; dy <= h; dy++)
        for (KWO_MEMINT dx = -h; dx <= h; dx++) t = tadd(t, P(x + dx, y + dy));
      out[y * nx + x] = static_cast<E>(t / ww);
    }
  }
}

// ---- Dispatch by type ----

enum Kind { LINE0, PLANE1, LINE2, PLANE3, PLANE4 };

template <typename T>
void run_int(Kind k, const void *in, void *out, KWO_MEMINT n, KWO_MEMINT ny, KWO_MEMINT s, KWO_MEMINT w,
             const Ctx &c) {
  using E = typename T::Elt;
  const E *i = static_cast<const E *>(in);
  E *o = static_cast<E *>(out);
  switch (k) {
    case LINE0:
      return line0_int<T>(i, o, n, s, w, c);
    case LINE2:
      return line2_int<T>(i, o, n, s, w, c);
    case PLANE1:
      return plane1_int<T>(i, o, n, ny, w, c);
    case PLANE3:
      return plane3_int<T>(i, o, n, ny, w, c);
    case PLANE4:
      return plane4_int<T>(i, o, n, ny, w, c);
  }
}

template <typename F, int P>
void run_float(Kind k, const void *in, void *out, KWO_MEMINT n, KWO_MEMINT ny, KWO_MEMINT s, KWO_MEMINT w,
               const Ctx &c) {
  const F *i = static_cast<const F *>(in);
  F *o = static_cast<F *>(out);
  switch (k) {
    case LINE0:
      for (int part = 0; part < P; part++) line0_float<F>(i + part, o + part, n, s * P, w, c);
      return;
    case LINE2:
      for (int part = 0; part < P; part++) line2_float<F>(i + part, o + part, n, s * P, w, c);
      return;
    default:  // floating planes: plane1_float_shared, or line passes with an edge mode
      return;
  }
}

typedef void (*SmoothFn)(Kind, const void *, void *, KWO_MEMINT, KWO_MEMINT, KWO_MEMINT, KWO_MEMINT, const Ctx &);

SmoothFn kernel_for(int type) {
  switch (type) {
    case TYP_BYTE:
      return run_int<IByte>;
    case TYP_INT:
      return run_int<IInt>;
    case TYP_UINT:
      return run_int<IUInt>;
    case TYP_LONG:
      return run_int<ILong>;
    case TYP_ULONG:
      return run_int<IULong>;
    case TYP_LONG64:
      return run_int<ILong64>;
    case TYP_ULONG64:
      return run_int<IULong64>;
    case TYP_FLOAT:
      return run_float<float, 1>;
    case TYP_DOUBLE:
      return run_float<double, 1>;
    case TYP_COMPLEX:
      return run_float<float, 2>;
    case TYP_DCOMPLEX:
      return run_float<double, 2>;
    default:
      return nullptr;
  }
}

// ---- The routine ----

struct SmoothKw {
  int free_required;
  int edge;
  int missing_given;
  double missing;
  KWO_LONG nan;
};

KWO_KWDEF g_smooth_kw[] = {
    {"EDGE_MIRROR", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | KWO_KWF_ZERO | kMirror), nullptr,
     KWO_IM_OFF(SmoothKw, edge)},
    {"EDGE_TRUNCATE", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | KWO_KWF_ZERO | kTruncate), nullptr,
     KWO_IM_OFF(SmoothKw, edge)},
    {"EDGE_WRAP", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | KWO_KWF_ZERO | kWrap), nullptr,
     KWO_IM_OFF(SmoothKw, edge)},
    {"EDGE_ZERO", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | KWO_KWF_ZERO | kZero), nullptr,
     KWO_IM_OFF(SmoothKw, edge)},
    {"MISSING", TYP_DOUBLE, 1, 0, KWO_IM_GIVEN(SmoothKw, missing_given), KWO_IM_OFF(SmoothKw, missing)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(SmoothKw, nan)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *smooth_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SmoothKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_smooth_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *array = pargs[0], *width = pargs[1];

  const int at = array->type;
  if ((array->flags & VAR_FILE) || at == TYP_STRUCT || at == TYP_POINTER || at == TYP_OBJREF)
    KWO_VarEnsureSimple(array);
  if (!(array->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(array, MSG_LONGJMP);
  if (at == TYP_STRING) KWO_MessageVE_NOSTRING(array, MSG_LONGJMP);
  const SmoothFn fn = kernel_for(at);
  if (!fn) KWO_VarEnsureSimple(array);
  const double missing = kw.missing_given ? kw.missing : std::numeric_limits<double>::quiet_NaN();
  const KWO_ARRAY *a = array->value.arr;

  KWO_MEMINT widths[KWO_MAX_ARRAY_DIM];
  {
    TmpGuard wg;
    KWO_VARIABLE *wv = wg.keep(KWO_VarTypeConvert(width, TYP_LONG64), width);
    KWO_MEMINT cnt;
    char *wd;
    KWO_VarGetData(wv, &cnt, &wd, 1);
    if ((wv->flags & VAR_ARRAY) && cnt != a->n_dim)
      KWO_Message(KWO_M_COUNT_MISMATCH, MSG_LONGJMP, "Array dimensions", "Width dimensions");
    const KWO_LONG64 *wl = reinterpret_cast<const KWO_LONG64 *>(wd);
    for (int i = 0; i < a->n_dim; i++) {
      const KWO_LONG64 req = cnt == 1 ? wl[0] : wl[i];
      if (cnt == 1 && a->dim[i] == 1) {
        widths[i] = 1;
        continue;
      }
      const KWO_LONG64 v = req | 1;
      if (v < 1 || v > a->dim[i]) KWO_MessageVarError(KWO_M_SMOOTH_BADWIDTH, width, MSG_LONGJMP);
      widths[i] = v;
    }
  }

  KWO_VARIABLE *res;
  char *dst = KWO_MakeTempArray(at, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);
  const char *src = reinterpret_cast<const char *>(a->data);
  const KWO_MEMINT esz = a->elt_len;

  // The smoothed dimensions: extent above 1.
  KWO_MEMINT ext[KWO_MAX_ARRAY_DIM], wid[KWO_MAX_ARRAY_DIM];
  int ns = 0;
  KWO_MEMINT hmax = 0, longest = 1;
  for (int i = 0; i < a->n_dim; i++)
    if (a->dim[i] > 1) {
      ext[ns] = a->dim[i];
      wid[ns] = widths[i];
      hmax = std::max(hmax, widths[i] / 2);
      longest = std::max(longest, a->dim[i]);
      ns++;
    }
  if (ns == 0) {  // one element: a line of one element smoothed with width 1
    ext[0] = 1;
    wid[0] = 1;
    ns = 1;
  }

  const int mode = kw.edge;
  // With an edge mode the floating plane kernels are the row-2 line kernel
  // along rows and then along columns, which the line passes below give
  // (and share over the thread pool).
  const bool planes = ns >= 2 && wid[0] == wid[1] && !(mode != 0 && is_float_type(at));
  const Kind line_kind = mode ? LINE2 : LINE0;
  const Kind plane_kind = mode == 0 ? PLANE1 : (mode == kTruncate ? PLANE3 : PLANE4);

  // Scratch per band of work: 16 bytes per entry of the line buffer and 8
  // for its counts, and the edge buffer of 2(h + 1) entries.
  const KWO_MEMINT entries = std::max(longest, hmax + 1);
  const KWO_MEMINT band_bytes = entries * 24 + 2 * (hmax + 1) * 24;
  TmpGuard gbuf;
  char *bufs = nullptr;
  const bool use_nan = kw.nan != 0 && is_float_type(at);
  auto prepare = [&](int T) { bufs = scratch<char>(gbuf, T * band_bytes); };
  auto ctx = [&](int t) {
    char *lb = bufs + t * band_bytes;
    return Ctx{lb, reinterpret_cast<int64_t *>(lb + entries * 16), lb + entries * 24, use_nan, missing, mode};
  };
  // Lines are independent: bands of lines run on the thread pool, each with
  // its own buffers, and every line is smoothed exactly as on one thread.
  auto lines = [&](Kind kind, const char *from, char *to, KWO_MEMINT count, KWO_MEMINT len, KWO_MEMINT inner,
                   KWO_MEMINT wk) {
    split_rows(count, count * len * 4, prepare, [&](KWO_MEMINT r0, KWO_MEMINT r1, int t) {
      const Ctx c = ctx(t);
      for (KWO_MEMINT r = r0; r < r1; r++) {
        const KWO_MEMINT start = (r / inner) * inner * len + r % inner;
        fn(kind, from + start * esz, to + start * esz, len, 1, inner, wk, c);
      }
    });
  };

  int next;
  if (planes) {
    const KWO_MEMINT nx = ext[0], ny = ext[1], plane = nx * ny;
    const KWO_MEMINT n = a->n_elts / plane;
    const KWO_MEMINT h = wid[0] / 2;
    const bool banded = n == 1 && !is_float_type(at) && (plane_kind == PLANE1 || plane_kind == PLANE3);
    if (is_float_type(at)) {  // plane kernel row 1; each plane shares its work out
      const bool nan = kw.nan != 0;
      for (KWO_MEMINT p = 0; p < n; p++) {
        const char *ps = src + p * plane * esz;
        char *pd = dst + p * plane * esz;
        switch (at) {
          case TYP_FLOAT:
            plane1_float_shared<float, 1>(reinterpret_cast<const float *>(ps), reinterpret_cast<float *>(pd), nx,
                                          ny, wid[0], nan, missing);
            break;
          case TYP_DOUBLE:
            plane1_float_shared<double, 1>(reinterpret_cast<const double *>(ps), reinterpret_cast<double *>(pd),
                                           nx, ny, wid[0], nan, missing);
            break;
          case TYP_COMPLEX:
            plane1_float_shared<float, 2>(reinterpret_cast<const float *>(ps), reinterpret_cast<float *>(pd), nx,
                                          ny, wid[0], nan, missing);
            break;
          default:
            plane1_float_shared<double, 2>(reinterpret_cast<const double *>(ps), reinterpret_cast<double *>(pd),
                                           nx, ny, wid[0], nan, missing);
            break;
        }
      }
    } else if (banded) {
      // One integer plane: bands of rows, each from column sums of its own.
      const KWO_MEMINT lo = plane_kind == PLANE1 ? h : 0, hi = plane_kind == PLANE1 ? ny - h : ny;
      split_rows(hi - lo, plane * 4, prepare, [&](KWO_MEMINT r0, KWO_MEMINT r1, int t) {
        Ctx c = ctx(t);
        c.y0 = lo + r0;
        c.y1 = lo + r1;
        fn(plane_kind, src, dst, nx, ny, 1, wid[0], c);
      });
    } else {
      split_rows(n, a->n_elts * 4, prepare, [&](KWO_MEMINT p0, KWO_MEMINT p1, int t) {
        const Ctx c = ctx(t);
        for (KWO_MEMINT p = p0; p < p1; p++)
          fn(plane_kind, src + p * plane * esz, dst + p * plane * esz, nx, ny, 1, wid[0], c);
      });
    }
    next = 2;
  } else {
    lines(line_kind, src, dst, a->n_elts / ext[0], ext[0], 1, wid[0]);
    next = 1;
  }
  KWO_MEMINT inner = 1;
  for (int k = 0; k < next; k++) inner *= ext[k];
  for (int k = next; k < ns; k++) {
    lines(line_kind, dst, dst, a->n_elts / ext[k], ext[k], inner, wid[k]);
    inner *= ext[k];
  }
  return res;
}

}  // namespace

void kwo_image_register_smooth(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(smooth_rtn), "SMOOTH", 2, 2, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
