// The volume ray caster: rays from the far end toward the eye through the
// BOUNDS box, composited with integer table arithmetic, on the calling
// thread or in bands of whole rows over the thread pool. Bands start on
// the row grid y0 + k*ys and the fill pass runs once afterwards, so the
// picture does not depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "vol.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The per-sample steps are inlined into the ray loops.
#if defined(__GNUC__)
#define VOL_INLINE inline __attribute__((always_inline))
#else
#define VOL_INLINE inline
#endif

namespace vol {
namespace {

constexpr double kNoSample = -999999.0;

// Per-value tables: 256 entries (one sample) or 65536 (a pair k = i0 + 256 i1).
struct Tables {
  UCHAR *a, *t, *vis, *r, *g, *b;
  float *w;
};
// One block holding the arrays of a table set of n entries.
struct TableBlock {
  UCHAR *mem = nullptr;
  Tables tab{};
  bool make(size_t n) {
    mem = static_cast<UCHAR *>(KWO_MemAllocQuiet(n * (6 + sizeof(float))));
    if (!mem) return false;
    tab = {mem, mem + n, mem + 2 * n, mem + 3 * n, mem + 4 * n, mem + 5 * n, reinterpret_cast<float *>(mem + 6 * n)};
    return true;
  }
  TableBlock() = default;
  TableBlock(const TableBlock &) = delete;
  TableBlock &operator=(const TableBlock &) = delete;
  ~TableBlock() {
    if (mem) KWO_MemFree(mem);
  }
};

struct Rect {
  int x0, y0, x1, y1;
  float zmin, zmax;
};

void mat_vec(const double m[16], const double v[4], double out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2] + m[4 * r + 3] * v[3];
}

// igVolumeScreenRect.
Rect screen_rect(const KWO_LONG b[6], const double f[16], int w, int h) {
  Rect r{w, h, 0, 0, 100.0f, -100.0f};
  bool first = true;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    const double c[4] = {static_cast<double>((i & 1) ? b[3] + 1 : b[0]), static_cast<double>((i & 2) ? b[4] + 1 : b[1]),
                         static_cast<double>((i & 4) ? b[5] + 1 : b[2]), 1.0};
    double o[4];
    mat_vec(f, c, o);
    const double aw = std::fabs(o[3]);
    if (aw != 1.0 && aw != 0.0)
      for (int k = 0; k < 3; ++k) o[k] /= aw;
    const double p[3] = {(o[0] + 1) * 0.5 * w, (o[1] + 1) * 0.5 * h, (o[2] + 1) * 0.5};
    for (int k = 0; k < 3; ++k) {
      lo[k] = first ? p[k] : std::min(lo[k], p[k]);
      hi[k] = first ? p[k] : std::max(hi[k], p[k]);
    }
    first = false;
  }
  // Truncation through int64, bounded, so a huge or NaN corner stays defined.
  auto trunc_i = [](double v, int lo_, int hi_) {
    if (!(v == v)) return lo_;
    if (v < lo_) return lo_;
    if (v > hi_) return hi_;
    return static_cast<int>(static_cast<int64_t>(v));
  };
  r.x0 = std::max(0, std::min(r.x0, trunc_i(lo[0], -1, w)));
  r.y0 = std::max(0, std::min(r.y0, trunc_i(lo[1], -1, h)));
  r.x1 = std::min(w - 1, std::max(r.x1, trunc_i(hi[0], -1, w)));
  r.y1 = std::min(h - 1, std::max(r.y1, trunc_i(hi[1], -1, h)));
  r.zmin = std::min(r.zmin, static_cast<float>(lo[2]));
  r.zmax = std::max(r.zmax, static_cast<float>(hi[2]));
  return r;
}

int clampi(int64_t v, int64_t n) { return static_cast<int>(v < 0 ? 0 : (v >= n ? n - 1 : v)); }
int64_t trunc64(double v) { return (v == v && std::fabs(v) < 9e18) ? static_cast<int64_t>(v) : 0; }

// igVolumeSampleTrilinear.
int sample_trilinear(const UCHAR *d, const KWO_LONG n[3], const double p[3]) {
  int64_t b[3], u[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    const double fl = std::floor(p[k]);
    b[k] = clampi(trunc64(fl), n[k]);
    if (p[k] < n[k] - 1) {
      f[k] = static_cast<float>(p[k] - fl);
      u[k] = clampi(b[k] + 1, n[k]);
    } else {
      f[k] = 0;
      u[k] = b[k];
    }
  }
  const int64_t sx = 1, sy = n[0], sz = int64_t{n[0]} * n[1];
  auto at = [&](int64_t x, int64_t y, int64_t z) { return static_cast<float>(d[x * sx + y * sy + z * sz]); };
  const float fx = static_cast<float>(f[0]), fy = static_cast<float>(f[1]), fz = static_cast<float>(f[2]);
  auto lx = [&](int64_t y, int64_t z) { return at(b[0], y, z) + (at(u[0], y, z) - at(b[0], y, z)) * fx; };
  const float y0 = lx(b[1], b[2]) + (lx(u[1], b[2]) - lx(b[1], b[2])) * fy;
  const float y1 = lx(b[1], u[2]) + (lx(u[1], u[2]) - lx(b[1], u[2])) * fy;
  return static_cast<int>(y0 + (y1 - y0) * fz);
}

// The voxel index of a coordinate, truncated and kept inside 0..n-1 (a
// NaN gives 0): the planes keep samples inside, this keeps reads inside.
inline int64_t voxel_of(double p, int64_t n) {
  if (!(p >= 0)) return 0;
  if (p >= static_cast<double>(n)) return n - 1;
  return static_cast<int64_t>(p);
}

VOL_INLINE int sample_nearest(const UCHAR *d, const KWO_LONG n[3], const double p[3]) {
  const int64_t x = voxel_of(p[0], n[0]), y = voxel_of(p[1], n[1]), z = voxel_of(p[2], n[2]);
  return d[x + (y + z * n[1]) * n[0]];
}

// The volume's extent with its strides and the upper sample limits, for
// the per-sample reads: inside the box the trilinear read skips the
// clamping of the general one (same arithmetic, same result).
struct Grid {
  KWO_LONG n[3] = {1, 1, 1};
  double hi[3] = {0, 0, 0};
  int64_t sy = 1, sz = 1;
  void init(const KWO_LONG lim[3]) {
    for (int k = 0; k < 3; ++k) {
      n[k] = lim[k];
      hi[k] = static_cast<double>(lim[k] - 1);
    }
    sy = n[0];
    sz = int64_t{n[0]} * n[1];
  }
  VOL_INLINE int nearest(const UCHAR *d, const double p[3]) const { return sample_nearest(d, n, p); }
  VOL_INLINE int trilinear(const UCHAR *d, const double p[3]) const {
    if (!(p[0] >= 0 && p[1] >= 0 && p[2] >= 0 && p[0] < hi[0] && p[1] < hi[1] && p[2] < hi[2]))
      return sample_trilinear(d, n, p);
    const int64_t x = static_cast<int64_t>(p[0]), y = static_cast<int64_t>(p[1]), z = static_cast<int64_t>(p[2]);
    const float fx = static_cast<float>(p[0] - static_cast<double>(x));
    const float fy = static_cast<float>(p[1] - static_cast<double>(y));
    const float fz = static_cast<float>(p[2] - static_cast<double>(z));
    const UCHAR *c = d + x + y * sy + z * sz;
#if defined(__SSE2__)
    // The four x lerps at once, then the two y lerps: the same single
    // precision operations as below, four lanes wide.
    const int64_t yz = sy + sz;
    const __m128 lo = _mm_cvtepi32_ps(_mm_setr_epi32(c[0], c[sy], c[sz], c[yz]));
    const __m128 up = _mm_cvtepi32_ps(_mm_setr_epi32(c[1], c[sy + 1], c[sz + 1], c[yz + 1]));
    const __m128 l = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(up, lo), _mm_set1_ps(fx)));  // l00 l10 l01 l11
    const __m128 a = _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 0, 2, 0));                    // l00 l01
    const __m128 b = _mm_shuffle_ps(l, l, _MM_SHUFFLE(3, 1, 3, 1));                    // l10 l11
    const __m128 yy = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(fy)));     // y0 y1
    const float y0 = _mm_cvtss_f32(yy), y1 = _mm_cvtss_f32(_mm_shuffle_ps(yy, yy, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<int>(y0 + (y1 - y0) * fz);
#else
    auto lx = [&](int64_t o) {
      const float a = c[o], b = c[o + 1];
      return a + (b - a) * fx;
    };
    const float l00 = lx(0), l10 = lx(sy), l01 = lx(sz), l11 = lx(sy + sz);
    const float y0 = l00 + (l10 - l00) * fy;
    const float y1 = l01 + (l11 - l01) * fy;
    return static_cast<int>(y0 + (y1 - y0) * fz);
#endif
  }
};

// igVolumeFillSkipped over one channel of stride `stride` elements.
template <typename T, typename Inc>
void fill_channel(T *base, int stride, int w, const Rect &r, int xs, int ys, Inc inc) {
  auto px = [&](int x, int y) -> T & { return base[(static_cast<int64_t>(y) * w + x) * stride]; };
  int last_row = r.y0;
  for (int c = r.y0; c <= r.y1; c += ys) {
    last_row = c;
    for (int d = r.x0; d < r.x1; d += xs) {
      const int e = d + xs;
      if (e <= r.x1) {
        for (int k = 1; k < xs; ++k) px(d + k, c) = inc(px(d, c), px(e, c), k, xs);
      } else {
        // Past the last cast column the row keeps that column's value.
        for (int k = d + 1; k <= r.x1; ++k) px(k, c) = px(d, c);
      }
    }
    if (c == r.y0) continue;
    const int p = c - ys;
    for (int x = r.x0; x <= r.x1; ++x)
      for (int k = 1; k < ys; ++k) px(x, p + k) = inc(px(x, p), px(x, c), k, ys);
  }
  (void)last_row;
}

}  // namespace

void fill_skipped(UCHAR *image, float *depth, int w, int x0, int y0, int x1, int y1, int xs, int ys) {
  const Rect r{x0, y0, x1, y1, 0, 0};
  if (xs < 1 || ys < 1 || x1 < x0 || y1 < y0) return;
  for (int ch = 0; ch < 4; ++ch)
    fill_channel<UCHAR>(image + ch, 4, w, r, xs, ys, [](UCHAR a, UCHAR b, int k, int n) {
      const int step = (int{b} - int{a}) / n;  // truncation toward zero
      return static_cast<UCHAR>(a + k * step);
    });
  if (depth)
    fill_channel<float>(depth, 1, w, r, xs, ys, [](float a, float b, int k, int n) {
      const float step = (b - a) / static_cast<float>(n);
      float v = a;
      for (int i = 0; i < k; ++i) v += step;
      return v;
    });
}

namespace {

// The effective x and y steps: RENDER_STEP truncated (bounded, so a huge
// step stays an int), doubled at quality 1.
void pixel_steps(const Record &v, int quality, int *xs, int *ys) {
  auto one = [](float f) { return f >= 1 && f < 1e6f ? static_cast<int>(f) : (f >= 1e6f ? 1000000 : 1); };
  *xs = one(v.step[0]);
  *ys = one(v.step[1]);
  if (quality == 1) {
    *xs *= 2;
    *ys *= 2;
  }
}

struct Setup {
  Tables tab{};
  int sel = 0;
  Grid grid;
  UCHAR one[256 * 6] = {};
  float one_w[256] = {};
  bool grey = true;
  int xs = 1, ys = 1;
  int nplanes = 0;
  double planes[12][4] = {};
  Rect rect{};
};

bool grey_table(const UCHAR *t) {
  for (int i = 0; i < 256; ++i)
    if (t[i] != t[256 + i] || t[i] != t[512 + i]) return false;
  return true;
}

// Kernel set-up shared by the three kernels; false when the kernel fails.
bool set_up(const Request &q, UCHAR *pair_mem, Setup &s) {
  const Record &v = q.vol;
  const int sel = select_of(v.flags);
  const bool skip = (v.flags & kZeroSkip) != 0;
  const UCHAR *c0 = v.colors, *c1 = v.colors + 768, *o0 = v.opacity, *o1 = v.opacity + 256;
  if (sel == 1) {
    if (!pair_mem) return false;
    const size_t n = 65536;
    s.tab = {pair_mem, pair_mem + n, pair_mem + 2 * n, pair_mem + 3 * n, pair_mem + 4 * n, pair_mem + 5 * n,
             reinterpret_cast<float *>(pair_mem + 6 * n)};
    for (int i1 = 0; i1 < 256; ++i1)
      for (int i0 = 0; i0 < 256; ++i0) {
        const int k = i0 + 256 * i1;
        const UCHAR a = q.div255[o0[i0] * o1[i1]];
        s.tab.a[k] = a;
        s.tab.t[k] = static_cast<UCHAR>(255 - a);
        s.tab.vis[k] = (skip && a == 0) ? 0 : 1;
        s.tab.r[k] = q.div255[c0[i0] * c1[i1]];
        s.tab.g[k] = q.div255[c0[256 + i0] * c1[256 + i1]];
        s.tab.b[k] = q.div255[c0[512 + i0] * c1[512 + i1]];
        s.tab.w[k] = 1.0f - a / 255.0f;
      }
  } else {
    UCHAR *m = s.one;
    s.tab = {m, m + 256, m + 512, m + 768, m + 1024, m + 1280, s.one_w};
    for (int i = 0; i < 256; ++i) {
      s.tab.a[i] = o0[i];
      s.tab.t[i] = static_cast<UCHAR>(255 - o0[i]);
      s.tab.vis[i] = (skip && o0[i] == 0) ? 0 : 1;
      s.tab.r[i] = c0[i];
      s.tab.g[i] = c0[256 + i];
      s.tab.b[i] = c0[512 + i];
      s.tab.w[i] = 1.0f - o0[i] / 255.0f;
    }
  }
  s.grey = sel != 2 && grey_table(c0) && (sel != 1 || grey_table(c1));
  if (s.grey && q.light)
    s.grey = std::memcmp(q.light, q.light + kLightEntries, kLightEntries * sizeof(int32_t)) == 0 &&
             std::memcmp(q.light, q.light + 2 * kLightEntries, kLightEntries * sizeof(int32_t)) == 0;
  if (v.composite == 3 && (!s.grey || sel == 2)) return false;
  pixel_steps(v, q.quality, &s.xs, &s.ys);
  const KWO_LONG *b = v.bounds;
  const double box[6][4] = {{1, 0, 0, -(b[0] + 0.01)},      {0, 1, 0, -(b[1] + 0.01)},
                            {0, 0, 1, -(b[2] + 0.01)},      {-1, 0, 0, b[3] + 1 - 0.01},
                            {0, -1, 0, b[4] + 1 - 0.01},    {0, 0, -1, b[5] + 1 - 0.01}};
  auto add = [&](double a0, double a1, double a2, double a3) {
    if (s.nplanes >= 12) return;
    double *p = s.planes[s.nplanes++];
    p[0] = a0;
    p[1] = a1;
    p[2] = a2;
    p[3] = a3;
  };
  for (const auto &p : box) add(p[0], p[1], p[2], p[3]);
  for (int i = 0; i < v.ncut && i < 6; ++i) add(v.cut[4 * i], v.cut[4 * i + 1], v.cut[4 * i + 2], v.cut[4 * i + 3]);
  for (int i = 0; i < q.nclip && i < 6; ++i) add(q.clip[i][0], q.clip[i][1], q.clip[i][2], q.clip[i][3]);
  s.rect = screen_rect(b, q.forward, q.w, q.h);
  s.sel = sel;
  s.grid.init(v.limits);
  return true;
}

// The three points of a pixel's ray share x and y: the first two terms of
// each row's sum are made once (the sums keep their order, so the results
// are those of a whole matrix-vector product).
struct PixelRows {
  double xy[4];
  PixelRows(const double inv[16], double x, double y) {
    for (int r = 0; r < 4; ++r) xy[r] = inv[4 * r] * x + inv[4 * r + 1] * y;
  }
};

bool unproject(const double inv[16], const PixelRows &pr, double z, double out[3], double *wout = nullptr) {
  double o[4];
  for (int r = 0; r < 4; ++r) o[r] = pr.xy[r] + inv[4 * r + 2] * z + inv[4 * r + 3] * 1.0;
  if (o[3] == 0) return false;
  if (o[3] == 1.0) {  // parallel views: x / 1 is x, without the three divisions
    for (int k = 0; k < 3; ++k) out[k] = o[k];
  } else {
    for (int k = 0; k < 3; ++k) out[k] = o[k] / o[3];
  }
  if (wout) *wout = o[3];
  return true;
}

// One pixel's ray in voxel space: from A along the unit direction D (S is
// one step), the samples at tmin, tmin + step, ... below tmax.
struct Ray {
  double A[3], D[3], S[3];
  double tmin, tmax, k, zn;
  bool ortho;
};

bool ray_of(const Request &q, const Setup &s, int x, int y, Ray &r) {
  const int64_t p = static_cast<int64_t>(y) * q.w + x;
  const double z = q.depth ? q.depth[p] : std::min<double>(s.rect.zmax, 1.0);
  const double xn = static_cast<double>(x) / q.w * 2 - 1, yn = static_cast<double>(y) / q.h * 2 - 1, zn = 2 * z - 1;
  double B[3], C[3], W = 0;
  const PixelRows pr(q.inverse, xn, yn);
  if (!unproject(q.inverse, pr, zn, r.A, &W) || !unproject(q.inverse, pr, zn - 1, B) ||
      !unproject(q.inverse, pr, -1, C))
    return false;
  const double *A = r.A;
  double *D = r.D;
  r.ortho = W == 1.0;
  r.zn = zn;
  for (int c = 0; c < 3; ++c) D[c] = B[c] - A[c];
  const double L = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
  r.k = -1;
  if (L > 0) {
    for (int c = 0; c < 3; ++c) D[c] /= L;
    r.k = -1 / L;
  }
  const double step = q.vol.step[2];
  for (int c = 0; c < 3; ++c) r.S[c] = step * D[c];
  const double T = std::sqrt((C[0] - A[0]) * (C[0] - A[0]) + (C[1] - A[1]) * (C[1] - A[1]) + (C[2] - A[2]) * (C[2] - A[2]));
  double tmin = 0, tmax = T;
  for (int i = 0; i < s.nplanes; ++i) {
    const double *pl = s.planes[i];
    double den = D[0] * pl[0] + D[1] * pl[1] + D[2] * pl[2];
    if (std::fabs(den) <= 1e-6) den = 0;
    const double num = pl[0] * A[0] + pl[1] * A[1] + pl[2] * A[2] + pl[3];
    if (den == 0) {
      if (num <= 0) return false;
    } else if (den > 0) {
      tmin = std::max(tmin, -num / den);
    } else {
      tmax = std::min(tmax, -num / den);
    }
  }
  r.tmin = tmin;
  r.tmax = tmax;
  return tmin < tmax;
}

// The running state of one ray's composite.
struct Accum {
  int m[3];
  int j;
  int64_t total;
  float sum[3];
  double u;
  double last[3];
};

void accum_init(const Request &q, const Setup &s, Accum &a) {
  const UCHAR *bg = q.background;
  const int comp = q.vol.composite;
  a.m[0] = a.m[1] = a.m[2] = 0;
  if (!s.grey && (comp == 0 || comp == 1))
    for (int c = 0; c < 3; ++c) a.m[c] = bg[c];
  a.total = 0;
  for (int c = 0; c < 3; ++c) a.sum[c] = static_cast<float>(bg[c]);
  a.j = (comp == 0 || comp == 2) ? 255 : 0;
  a.u = kNoSample;
  a.last[0] = a.last[1] = a.last[2] = 0;
}

// One visible sample of table entry idx (raw: the first volume's value),
// colour col, at ray parameter t and position P.
template <int Comp>
VOL_INLINE void accum_step(const Request &q, const Setup &s, Accum &acc, int idx, int raw, const int col[3], double t,
                       const double P[3]) {
  const int a = s.tab.a[idx], tau = s.tab.t[idx];
  bool accept = true;
  // A grey picture shows channel 0 alone: the others are not kept.
  if constexpr (Comp == 0) {
    if (s.sel == 2) {
      for (int c = 0; c < 3; ++c) acc.m[c] = div255(acc.m[c] * tau + col[c] * a);
    } else {
      acc.m[0] = (acc.m[0] * tau + col[0] * a) >> 8;
      if (!s.grey) {
        acc.m[1] = (acc.m[1] * tau + col[1] * a) >> 8;
        acc.m[2] = (acc.m[2] * tau + col[2] * a) >> 8;
      }
    }
    acc.j = div255(acc.j * tau);
  } else if constexpr (Comp == 1) {
    accept = a >= acc.j;
    if (accept) {
      for (int c = 0; c < 3; ++c) acc.m[c] = col[c];
      acc.j = a;
    }
  } else if constexpr (Comp == 2) {
    const float w = s.tab.w[idx];
    acc.sum[0] = acc.sum[0] * w + static_cast<float>(col[0]);
    if (!s.grey) {
      acc.sum[1] = acc.sum[1] * w + static_cast<float>(col[1]);
      acc.sum[2] = acc.sum[2] * w + static_cast<float>(col[2]);
    }
    acc.j = acc.j * tau / 255;
  } else {
    acc.total += raw;
    acc.j += 1;
  }
  if (accept && q.depth) {  // only a depth write reads them
    acc.u = t;
    acc.last[0] = P[0];
    acc.last[1] = P[1];
    acc.last[2] = P[2];
  }
}

// The composite into image[p] and its depth.
void accum_finish(const Request &q, const Setup &s, const Accum &acc, const Ray &ray, int64_t p) {
  const int comp = q.vol.composite;
  UCHAR *px = q.image + 4 * p;
  auto put = [&](int r, int g, int b) {
    px[0] = static_cast<UCHAR>(std::min(r, 255));
    px[1] = static_cast<UCHAR>(s.grey ? px[0] : std::min(g, 255));
    px[2] = static_cast<UCHAR>(s.grey ? px[0] : std::min(b, 255));
  };
  const int j = acc.j;
  switch (comp) {
    case 0:
      put(acc.m[0], acc.m[1], acc.m[2]);
      px[3] = static_cast<UCHAR>(j);
      break;
    case 1:
      put(acc.m[0], acc.m[1], acc.m[2]);
      if (j > 0) px[3] = 0;
      break;
    case 2: {
      auto ch = [](float f) { return static_cast<int>(std::min(f, 255.0f)); };
      put(ch(acc.sum[0]), ch(acc.sum[1]), ch(acc.sum[2]));
      px[3] = static_cast<UCHAR>(std::min(j, 255));
      break;
    }
    default:
      if (j > 0) {
        const int g = static_cast<int>(static_cast<double>(acc.total) / j);
        px[0] = px[1] = px[2] = static_cast<UCHAR>(std::min(g, 255));
        px[3] = 0;
      } else if (!(q.vol.flags & kZeroSkip)) {
        px[3] = 0;
      }
      break;
  }
  if (q.depth && acc.u != kNoSample) {
    if (ray.ortho) {
      q.depth[p] = static_cast<float>((ray.zn + acc.u * ray.k + 1) * 0.5);
    } else {
      const double c4[4] = {acc.last[0], acc.last[1], acc.last[2], 1.0};
      double o[4];
      mat_vec(q.forward, c4, o);
      if (o[3] != 0) q.depth[p] = static_cast<float>((o[2] / o[3] + 1) * 0.5);
    }
  }
}

// The sample at P: its table entry, first-volume value and (shaded)
// colour; false when the entry is not visible.
template <bool Tri>
VOL_INLINE bool sample_at(const Request &q, const Setup &s, const Ray &ray, const double P[3], double t,
                          const ShadeArgs &shade, bool shading, int &idx, int &raw, int col[3]) {
  const Grid &g = s.grid;
#define sample(d) (Tri ? g.trilinear((d), P) : g.nearest((d), P))
  if (s.sel == 2) {
    const int r = sample(q.data[0]), gr = sample(q.data[1]), b = sample(q.data[2]);
    idx = sample(q.data[3]);
    raw = idx;
    col[0] = s.tab.r[r];
    col[1] = s.tab.g[gr];
    col[2] = s.tab.b[b];
  } else {
    raw = sample(q.data[0]);
    idx = s.sel == 1 ? raw + 256 * sample(q.data[1]) : raw;
    col[0] = s.tab.r[idx];
    col[1] = s.tab.g[idx];
    col[2] = s.tab.b[idx];
  }
#undef sample
  if (!s.tab.vis[idx]) return false;
  if (shading) {
    const float pos[3] = {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
    shade_sample(col, shade, pos, static_cast<float>(ray.zn + t * ray.k));
  }
  return true;
}

// Alpha blending forgets what lies far enough behind: each step maps the
// running colour and transmittance through a non-decreasing function, so
// when the near part of a ray sends the smallest and the largest state to
// the same result, every state the far part could hand it ends there too.
// The near part (the last `guess` samples, at the positions the whole walk
// gives) is cast from both bounds; when they meet, the far part is never
// sampled. Otherwise the ray is cast whole and the guess grows. The
// picture does not depend on the guess.
template <bool Tri>
bool blend_near(const Request &q, const Setup &s, const Ray &ray, const ShadeArgs &shade, bool shading, int &guess,
                int64_t p) {
  const double step = q.vol.step[2], tmax = ray.tmax;
  int64_t n = 0;
  for (double t = ray.tmin;;) {  // the sample count of the whole walk
    ++n;
    t += step;
    if (!(t < tmax)) break;
  }
  if (n <= guess + 8) {  // a short ray is cast whole; the guess eases off so that long ones try again
    guess = std::max(16, guess - guess / 8);
    return false;
  }
  double P[3] = {ray.A[0] + ray.tmin * ray.D[0], ray.A[1] + ray.tmin * ray.D[1], ray.A[2] + ray.tmin * ray.D[2]};
  double t = ray.tmin;
  const double *S = ray.S;
  for (int64_t i = n - guess; i > 0; --i) {
    for (int c = 0; c < 3; ++c) P[c] += S[c];
    t += step;
  }
  Accum lo, hi;
  accum_init(q, s, lo);
  lo.m[0] = lo.m[1] = lo.m[2] = 0;
  lo.j = 0;
  hi = lo;
  hi.m[0] = hi.m[1] = hi.m[2] = 255;
  hi.j = 255;
  const int channels = s.grey && s.sel != 2 ? 1 : 3;
  auto same = [&] {
    for (int c = 0; c < channels; ++c)
      if (lo.m[c] != hi.m[c]) return false;
    return lo.j == hi.j;
  };
  bool met = false;
  int64_t done = 0;
  do {
    int idx, raw, col[3];
    if (sample_at<Tri>(q, s, ray, P, t, shade, shading, idx, raw, col)) {
      accum_step<0>(q, s, lo, idx, raw, col, t, P);
      if (!met) {
        accum_step<0>(q, s, hi, idx, raw, col, t, P);
        met = same();
        if (met) guess = static_cast<int>(std::max<int64_t>(16, (done + 1) * 5 / 4 + 8));
      }
    }
    ++done;
    for (int c = 0; c < 3; ++c) P[c] += S[c];
    t += step;
  } while (t < tmax);
  if (!met) {
    guess = static_cast<int>(std::min<int64_t>(n, int64_t{guess} * 2));
    return false;
  }
  const Accum out = lo;
  accum_finish(q, s, out, ray, p);
  return true;
}

// One pixel's ray: composited into image[p] and depth[p]. `guess` is the
// near-part length of blend_near (null: cast whole).
template <int Comp, bool Tri>
void cast_pixel(const Request &q, const Setup &s, int x, int y, const ShadeArgs &shade, bool shading,
                int *guess = nullptr) {
  Ray ray;
  if (!ray_of(q, s, x, y, ray)) return;
  const Record &v = q.vol;
  const int64_t p = static_cast<int64_t>(y) * q.w + x;
  if constexpr (Comp == 0)
    if (guess && !v.edm && !q.plain && blend_near<Tri>(q, s, ray, shade, shading, *guess, p)) return;
  Accum acc;
  accum_init(q, s, acc);
  const double *S = ray.S;
  const double step = v.step[2], tmax = ray.tmax;
  double P[3] = {ray.A[0] + ray.tmin * ray.D[0], ray.A[1] + ray.tmin * ray.D[1], ray.A[2] + ray.tmin * ray.D[2]};
  double t = ray.tmin;
  do {
    if (v.edm) {
      const int e = s.grid.nearest(v.edm, P);
      if (e) {
        for (int c = 0; c < 3; ++c) P[c] += e * S[c];
        t += e * step;
        continue;
      }
    }
    int idx, raw, col[3];
    if (sample_at<Tri>(q, s, ray, P, t, shade, shading, idx, raw, col))
      accum_step<Comp>(q, s, acc, idx, raw, col, t, P);
    for (int c = 0; c < 3; ++c) P[c] += S[c];
    t += step;
  } while (t < tmax);
  const Accum out = acc;  // the loop's state stays in registers
  accum_finish(q, s, out, ray, p);
}

// Rays parallel to a voxel axis read one column of the volume each;
// neighbouring rays that start and end alike share their sample positions,
// so a run of them is walked slice by slice (memory order along the row)
// with the same arithmetic as one ray at a time.
struct Run {
  int axis = -1;
  std::vector<double> pos, tpar;  // the shared samples: axis coordinate, ray parameter
  std::vector<int64_t> base;      // per ray: the voxel offset of the other two axes
  std::vector<Ray> rays;
  std::vector<int64_t> xs;  // per ray: its pixel
  std::vector<Accum> acc;
  std::vector<int16_t> best;
  std::vector<UCHAR> best8;
  int guess = 64;  // the near-part length of blend_near
  std::vector<int> best_k;
  std::vector<UCHAR> vals;  // one slice's sample per ray
  // Trilinear runs: per ray the corner offsets and fractions of the two
  // other axes, and two cached planes of the z runs' in-plane reads.
  std::vector<int64_t> o00, o10, o01, o11;
  std::vector<float> f0, f1;
  std::vector<float> plane[2];
  std::vector<size_t> seg;  // ends of the stretches of rays one voxel apart (trilinear: with equal corners and fractions)
  int64_t plane_z[2] = {-1, -1};
};

// The axis a ray runs along, or -1.
int ray_axis(const Ray &r) {
  for (int a = 0; a < 3; ++a)
    if (r.S[(a + 1) % 3] == 0 && r.S[(a + 2) % 3] == 0 && r.S[a] != 0) return a;
  return -1;
}

bool same_samples(const Ray &a, const Ray &b, int axis) {
  return a.tmin == b.tmin && a.tmax == b.tmax && a.S[axis] == b.S[axis] &&
         a.A[axis] + a.tmin * a.D[axis] == b.A[axis] + b.tmin * b.D[axis];
}

// dst[i] = max(dst[i], src[i]) over n bytes, sixteen at a time.
void max_bytes(UCHAR *dst, const UCHAR *src, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_max_epu8(a, b));
  }
#endif
  for (; i < n; ++i) dst[i] = std::max(dst[i], src[i]);
}

// MIP over a strictly increasing opacity table: a >= j is v >= the value
// that set j, so the run keeps the best value and its sample only.
bool increasing_opacity(const Setup &s) {
  for (int i = 1; i < 256; ++i)
    if (s.tab.a[i] <= s.tab.a[i - 1]) return false;
  return true;
}

// One coordinate of a trilinear read: its lower and upper voxel and the
// fraction between them, as Grid::trilinear and sample_trilinear take them
// (the upper edge and outside clamped alike).
struct Corner {
  int64_t b, u;
  float f;
};
Corner corner_of(double p, int64_t n) {
  if (p >= 0 && p < static_cast<double>(n - 1)) {
    const int64_t b = static_cast<int64_t>(p);
    return {b, b + 1, static_cast<float>(p - static_cast<double>(b))};
  }
  const double fl = std::floor(p);
  const int64_t b = clampi(trunc64(fl), n);
  if (p < static_cast<double>(n - 1)) return {b, clampi(b + 1, n), static_cast<float>(p - fl)};
  return {b, b, 0.0f};
}

VOL_INLINE float lerp(float a, float b, float f) { return a + (b - a) * f; }

// The per-ray constants of a trilinear run: the corners of the two axes
// other than the run's (the lower one first, as the read lerps x, then y,
// then z) as offsets, and their fractions. True when every ray passes
// through voxel centres (both fractions zero).
bool trilinear_rays(const Request &q, Run &run) {
  const int axis = run.axis;
  const int64_t n[3] = {q.vol.limits[0], q.vol.limits[1], q.vol.limits[2]};
  const int64_t stride[3] = {1, n[0], n[0] * n[1]};
  const int a0 = axis == 0 ? 1 : 0, a1 = axis == 2 ? 1 : 2;
  const size_t nr = run.rays.size();
  for (auto *v : {&run.o00, &run.o10, &run.o01, &run.o11}) v->resize(nr);
  run.f0.resize(nr);
  run.f1.resize(nr);
  bool centres = true;
  for (size_t i = 0; i < nr; ++i) {
    const Corner c0 = corner_of(run.rays[i].A[a0], n[a0]), c1 = corner_of(run.rays[i].A[a1], n[a1]);
    run.o00[i] = c0.b * stride[a0] + c1.b * stride[a1];
    run.o10[i] = c0.u * stride[a0] + c1.b * stride[a1];
    run.o01[i] = c0.b * stride[a0] + c1.u * stride[a1];
    run.o11[i] = c0.u * stride[a0] + c1.u * stride[a1];
    run.f0[i] = c0.f;
    run.f1[i] = c1.f;
    centres = centres && c0.f == 0 && c1.f == 0;
  }
  run.seg.clear();
  for (size_t i = 1; i <= nr; ++i) {
    const bool along = i < nr && run.o00[i] == run.o00[i - 1] + 1 && run.o10[i] - run.o00[i] == run.o10[i - 1] - run.o00[i - 1] &&
                       run.o01[i] - run.o00[i] == run.o01[i - 1] - run.o00[i - 1] &&
                       run.o11[i] - run.o00[i] == run.o11[i - 1] - run.o00[i - 1] && run.f0[i] == run.f0[i - 1] &&
                       run.f1[i] == run.f1[i - 1];
    if (!along) run.seg.push_back(i);
  }
  run.plane_z[0] = run.plane_z[1] = -1;
  return centres;
}

// The in-plane part of the trilinear read (the x lerps, then the y lerp)
// of every ray of a z run in planes zb and zu, two planes kept: the next
// slice usually shares one of them, whichever way the rays walk.
void z_planes(const Request &q, Run &run, int64_t zb, int64_t zu, const float *&lo, const float *&up) {
  auto find = [&](int64_t z) { return run.plane_z[0] == z ? 0 : (run.plane_z[1] == z ? 1 : -1); };
  const size_t nr = run.rays.size();
  auto make = [&](int c, int64_t z) {
    std::vector<float> &pl = run.plane[c];
    pl.resize(nr);
    const UCHAR *d = q.data[0] + z * (int64_t{q.vol.limits[0]} * q.vol.limits[1]);
    const int64_t *o00 = run.o00.data(), *o10 = run.o10.data(), *o01 = run.o01.data(), *o11 = run.o11.data();
    const float *fx = run.f0.data(), *fy = run.f1.data();
    float *out = pl.data();
    size_t i = 0;
#if defined(__SSE2__)
    if (run.seg.size() * 4 > nr) {
      // Short stretches (rays closer than a voxel, fractions alternating):
      // four rays at once from their own corners and fractions.
      for (; i + 4 <= nr; i += 4) {
        auto four = [&](const int64_t *o) {
          return _mm_cvtepi32_ps(_mm_setr_epi32(d[o[i]], d[o[i + 1]], d[o[i + 2]], d[o[i + 3]]));
        };
        const __m128 a = four(o00), b = four(o10), e = four(o01), f = four(o11);
        const __m128 vx = _mm_loadu_ps(fx + i), vy = _mm_loadu_ps(fy + i);
        const __m128 l0 = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vx));
        const __m128 l1 = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(f, e), vx));
        _mm_storeu_ps(out + i, _mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), vy)));
      }
      for (; i < nr; ++i) {
        const float l0 = lerp(d[o00[i]], d[o10[i]], fx[i]), l1 = lerp(d[o01[i]], d[o11[i]], fx[i]);
        out[i] = lerp(l0, l1, fy[i]);
      }
      run.plane_z[c] = z;
      return;
    }
#endif
    for (const size_t end : run.seg) {
#if defined(__SSE2__)
      // A stretch of neighbouring voxels with the same fractions: four rays
      // at once, the same single-precision steps.
      if (end - i >= 4) {
        const UCHAR *p00 = d + o00[i], *p10 = d + o10[i], *p01 = d + o01[i], *p11 = d + o11[i];
        const __m128 vx = _mm_set1_ps(fx[i]), vy = _mm_set1_ps(fy[i]);
        const __m128i zero = _mm_setzero_si128();
        auto four = [&](const UCHAR *p) {
          int32_t w;
          std::memcpy(&w, p, 4);
          const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(w), zero);
          return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
        };
        const size_t n4 = (end - i) & ~size_t{3};
        for (size_t m = 0; m < n4; m += 4) {
          const __m128 a = four(p00 + m), b = four(p10 + m), e = four(p01 + m), f = four(p11 + m);
          const __m128 l0 = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vx));
          const __m128 l1 = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(f, e), vx));
          _mm_storeu_ps(out + i + m, _mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), vy)));
        }
        i += n4;
      }
#endif
      for (; i < end; ++i) {
        const float l0 = lerp(d[o00[i]], d[o10[i]], fx[i]), l1 = lerp(d[o01[i]], d[o11[i]], fx[i]);
        out[i] = lerp(l0, l1, fy[i]);
      }
    }
    run.plane_z[c] = z;
  };
  int cb = find(zb);
  if (cb < 0) {
    cb = find(zu) == 0 ? 1 : 0;
    make(cb, zb);
  }
  int cu = find(zu);
  if (cu < 0) {
    cu = 1 - cb;
    make(cu, zu);
  }
  lo = run.plane[cb].data();
  up = run.plane[cu].data();
}

// The values of slice k of a run, one per ray: the voxels of the slice
// (nearest, or trilinear reads that fall on voxel centres), else the
// trilinear reads themselves, bit for bit those of one ray at a time.
template <bool Tri>
const UCHAR *slice_values(const Request &q, Run &run, size_t k, bool contiguous, bool centres) {
  const int axis = run.axis;
  const int64_t n[3] = {q.vol.limits[0], q.vol.limits[1], q.vol.limits[2]};
  const int64_t stride[3] = {1, n[0], n[0] * n[1]};
  const size_t nr = run.rays.size();
  const UCHAR *d = q.data[0];
  UCHAR *vals = run.vals.data();
  const int64_t *base = run.base.data();
  int64_t at = voxel_of(run.pos[k], n[axis]);
  Corner ca{at, at, 0.0f};
  if constexpr (Tri) {
    ca = corner_of(run.pos[k], n[axis]);
    at = ca.b;
    base = run.o00.data();
  }
  if (!Tri || (centres && (ca.f == 0 || ca.b == ca.u))) {
    // A read at a voxel centre is that voxel (every lerp by a zero fraction).
    const UCHAR *slice = d + at * stride[axis];
    if (contiguous) return slice + base[0];
    size_t i = 0;
    for (const size_t end : run.seg) {  // stretches of neighbouring voxels (the rows of a run)
      if (end - i >= 8) {
        std::memcpy(vals + i, slice + base[i], end - i);
        i = end;
      }
      for (; i < end; ++i) vals[i] = slice[base[i]];
    }
    return vals;
  }
  if (axis == 2) {
    // A zero fraction leaves the lower plane's read (its lerp adds a zero).
    const float *lo, *up;
    z_planes(q, run, ca.b, ca.f == 0 ? ca.b : ca.u, lo, up);
    if (ca.f == 0) {
      for (size_t i = 0; i < nr; ++i) vals[i] = static_cast<UCHAR>(static_cast<int>(lo[i]));
    } else {
      size_t i = 0;
#if defined(__SSE2__)
      const __m128 vf = _mm_set1_ps(ca.f);
      auto four = [&](size_t m) {  // truncated toward zero, as the cast
        const __m128 a = _mm_loadu_ps(lo + m), b = _mm_loadu_ps(up + m);
        return _mm_cvttps_epi32(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), vf)));
      };
      for (; i + 16 <= nr; i += 16) {
        const __m128i w0 = _mm_packs_epi32(four(i), four(i + 4)), w1 = _mm_packs_epi32(four(i + 8), four(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(vals + i), _mm_packus_epi16(w0, w1));
      }
#endif
      for (; i < nr; ++i) vals[i] = static_cast<UCHAR>(static_cast<int>(lerp(lo[i], up[i], ca.f)));
    }
    return vals;
  }
  // Runs along x or y: the run's axis takes its place in the x, y, z order
  // of the lerps.
  const int64_t sb = ca.b * stride[axis], su = ca.u * stride[axis];
  const int64_t *o00 = run.o00.data(), *o10 = run.o10.data(), *o01 = run.o01.data(), *o11 = run.o11.data();
  const float *f0 = run.f0.data(), *f1 = run.f1.data();
  const float fa = ca.f;
  for (size_t i = 0; i < nr; ++i) {
    float v;
    if (axis == 0) {  // x is the run's axis; y then z off it
      const float l00 = lerp(d[sb + o00[i]], d[su + o00[i]], fa), l10 = lerp(d[sb + o10[i]], d[su + o10[i]], fa);
      const float l01 = lerp(d[sb + o01[i]], d[su + o01[i]], fa), l11 = lerp(d[sb + o11[i]], d[su + o11[i]], fa);
      v = lerp(lerp(l00, l10, f0[i]), lerp(l01, l11, f0[i]), f1[i]);
    } else {  // y is the run's axis: x off it, then y, then z
      const float l00 = lerp(d[sb + o00[i]], d[sb + o10[i]], f0[i]), l10 = lerp(d[su + o00[i]], d[su + o10[i]], f0[i]);
      const float l01 = lerp(d[sb + o01[i]], d[sb + o11[i]], f0[i]), l11 = lerp(d[su + o01[i]], d[su + o11[i]], f0[i]);
      v = lerp(lerp(l00, l10, fa), lerp(l01, l11, fa), f1[i]);
    }
    vals[i] = static_cast<UCHAR>(static_cast<int>(v));
  }
  return vals;
}

template <int Comp, bool Tri>
void cast_run(const Request &q, const Setup &s, Run &run) {
  const int axis = run.axis;
  const size_t nr = run.rays.size();
  const Ray &r0 = run.rays[0];
  run.pos.clear();
  run.tpar.clear();
  {
    double pa = r0.A[axis] + r0.tmin * r0.D[axis], t = r0.tmin;
    const double sa = r0.S[axis], step = q.vol.step[2];
    do {
      run.pos.push_back(pa);
      run.tpar.push_back(t);
      pa += sa;
      t += step;
    } while (t < r0.tmax);
  }
  const int64_t n[3] = {q.vol.limits[0], q.vol.limits[1], q.vol.limits[2]};
  const int64_t stride[3] = {1, n[0], n[0] * n[1]};
  run.base.resize(nr);
  run.vals.resize(nr);
  for (size_t i = 0; i < nr; ++i) {
    const Ray &r = run.rays[i];
    int64_t b = 0;
    for (int c = 0; c < 3; ++c)
      if (c != axis) b += voxel_of(r.A[c], n[c]) * stride[c];  // P stays A off the axis
    run.base[i] = b;
  }
  const bool centres = Tri && trilinear_rays(q, run);
  const int64_t *base = Tri ? run.o00.data() : run.base.data();
  if (!Tri) {
    run.seg.clear();
    for (size_t i = 1; i <= nr; ++i)
      if (i == nr || base[i] != base[i - 1] + 1) run.seg.push_back(i);
  }
  const bool contiguous = run.seg.size() == 1 && (!Tri || centres);
  const size_t ns = run.pos.size();
  auto position = [&](size_t i, size_t k, double P[3]) {
    for (int c = 0; c < 3; ++c) P[c] = run.rays[i].A[c];
    P[axis] = run.pos[k];
  };
  auto values = [&](size_t k) { return slice_values<Tri>(q, run, k, contiguous, centres); };
  bool all_visible = true;
  for (int i = 0; i < 256; ++i) all_visible = all_visible && s.tab.vis[i];
  if (Comp == 1 && !q.depth && all_visible && increasing_opacity(s)) {
    // Without depth the winning sample's place is not needed: the run is
    // the maximum of its columns, a byte maximum over each slice.
    run.best8.resize(nr);
    UCHAR *best = run.best8.data();
    for (size_t k = 0; k < ns; ++k) {
      const UCHAR *v = values(k);
      if (k == 0)
        std::memcpy(best, v, nr);
      else
        max_bytes(best, v, nr);
    }
    for (size_t i = 0; i < nr; ++i) {
      Accum acc;
      accum_init(q, s, acc);
      const int idx = best[i];
      const int col[3] = {s.tab.r[idx], s.tab.g[idx], s.tab.b[idx]};
      double P[3];
      position(i, 0, P);
      accum_step<1>(q, s, acc, idx, idx, col, run.tpar[0], P);
      accum_finish(q, s, acc, run.rays[i], run.xs[i]);
    }
    return;
  }
  if (Comp == 1 && increasing_opacity(s)) {
    // Invisible values (zero skip) become -2, never accepted.
    int16_t val[256];
    for (int i = 0; i < 256; ++i) val[i] = s.tab.vis[i] ? static_cast<int16_t>(i) : int16_t{-2};
    run.best.assign(nr, -1);
    run.best_k.assign(nr, -1);
    int16_t *best = run.best.data();
    int *bk = run.best_k.data();
    for (size_t k = 0; k < ns; ++k) {
      const UCHAR *slice = values(k);
      const int kk = static_cast<int>(k);
      for (size_t i = 0; i < nr; ++i) {
        const int16_t v = val[slice[i]];
        const bool take = v >= best[i];
        best[i] = take ? v : best[i];
        bk[i] = take ? kk : bk[i];
      }
    }
    for (size_t i = 0; i < nr; ++i) {
      Accum acc;
      accum_init(q, s, acc);
      if (best[i] >= 0) {
        const int idx = best[i];
        const int col[3] = {s.tab.r[idx], s.tab.g[idx], s.tab.b[idx]};
        double P[3];
        position(i, static_cast<size_t>(bk[i]), P);
        accum_step<1>(q, s, acc, idx, idx, col, run.tpar[bk[i]], P);
      }
      accum_finish(q, s, acc, run.rays[i], run.xs[i]);
    }
    return;
  }
  run.acc.resize(nr);
  for (size_t i = 0; i < nr; ++i) accum_init(q, s, run.acc[i]);
  for (size_t k = 0; k < ns; ++k) {
    const UCHAR *slice = values(k);
    for (size_t i = 0; i < nr; ++i) {
      const int idx = slice[i];
      if (!s.tab.vis[idx]) continue;
      const int col[3] = {s.tab.r[idx], s.tab.g[idx], s.tab.b[idx]};
      double P[3];
      position(i, k, P);
      accum_step<Comp>(q, s, run.acc[i], idx, idx, col, run.tpar[k], P);
    }
  }
  for (size_t i = 0; i < nr; ++i) accum_finish(q, s, run.acc[i], run.rays[i], run.xs[i]);
}

// A group of `rows` cast rows from row y, each from x0 to x1 every xs
// columns. The runs go on across the rows of the group: a run of z rays
// then reads a block of each plane in memory order before the next plane
// (plane after plane of one row alone would stride through the cache).
constexpr size_t kRunRays = 16384;

template <int Comp, bool Tri>
void cast_rows(const Request &q, const Setup &s, int y, int rows, const ShadeArgs &shade, bool shading, Run &run) {
  const Rect &r = s.rect;
  // Trilinear alpha blending keeps its near-part cast ray by ray.
  const bool runs = (!Tri || Comp != 0) && !shading && s.sel == 0 && !q.vol.edm && !q.plain;
  if (!runs) {
    for (int k = 0; k < rows; ++k)
      for (int x = r.x0; x <= r.x1; x += s.xs) cast_pixel<Comp, Tri>(q, s, x, y + k * s.ys, shade, shading, &run.guess);
    return;
  }
  auto flush = [&] {
    if (!run.rays.empty()) cast_run<Comp, Tri>(q, s, run);
    run.rays.clear();
    run.xs.clear();
  };
  for (int k = 0; k < rows; ++k) {
    const int yk = y + k * s.ys;
    const int64_t row = static_cast<int64_t>(yk) * q.w;
    for (int x = r.x0; x <= r.x1; x += s.xs) {
      Ray ray;
      if (!ray_of(q, s, x, yk, ray)) {
        flush();
        continue;
      }
      const int axis = ray_axis(ray);
      if (axis < 0) {
        flush();
        cast_pixel<Comp, Tri>(q, s, x, yk, shade, shading, &run.guess);
        continue;
      }
      if (!run.rays.empty() &&
          (axis != run.axis || run.rays.size() >= kRunRays || !same_samples(run.rays[0], ray, axis)))
        flush();
      run.axis = axis;
      run.rays.push_back(ray);
      run.xs.push_back(row + x);
    }
  }
  flush();
}

using RowFn = void (*)(const Request &, const Setup &, int, int, const ShadeArgs &, bool, Run &);

RowFn row_kernel(int comp, bool tri) {
  static const RowFn fns[4][2] = {{cast_rows<0, false>, cast_rows<0, true>},
                                  {cast_rows<1, false>, cast_rows<1, true>},
                                  {cast_rows<2, false>, cast_rows<2, true>},
                                  {cast_rows<3, false>, cast_rows<3, true>}};
  return fns[comp < 0 || comp > 3 ? 3 : comp][tri ? 1 : 0];
}

}  // namespace

// igVolumeCastSingle / Pair / RGBA: the groups of rows taken from `next`
// (all of them in order without it). Answers 1 or 0.
int cast_band(const Request &q, UCHAR *pair_mem, std::atomic<int> *next, int group) {
  Setup s;
  if (!set_up(q, pair_mem, s)) return 0;
  if (q.quality == 0) return 1;
  const Rect &r = s.rect;
  if (r.x1 < r.x0 || r.y1 < r.y0) return 1;
  const int sel = select_of(q.vol.flags);
  ShadeArgs shade;
  shade.grad = sel == 2 ? q.data[3] : q.data[0];
  shade.limits = q.vol.limits;
  shade.light = q.light;
  shade.cue = q.cue;
  shade.background = q.background;
  shade.options = ((q.vol.flags & kLighting) ? 1 : 0) | ((q.vol.flags & kDepthCue) ? 2 : 0);
  const bool shading = shade.options != 0 && q.vol.composite != 3;
  // Threads take the next group of cast rows as they come free: the rows
  // of a turned volume differ in length, and a thread of a loaded machine
  // may stall; no row depends on which thread casts it.
  const RowFn rows = row_kernel(static_cast<int>(q.vol.composite), (q.vol.flags & kInterpolate) != 0);
  const int64_t cast_rows_total = (int64_t{r.y1} - r.y0) / s.ys + 1;
  group = std::max(group, 1);
  const int64_t groups = (cast_rows_total + group - 1) / group;
  Run run;
  for (int64_t g = 0;; ++g) {
    if (next) g = next->fetch_add(1, std::memory_order_relaxed);
    if (g >= groups) break;
    const int64_t first = g * group;
    const int n = static_cast<int>(std::min<int64_t>(group, cast_rows_total - first));
    rows(q, s, static_cast<int>(r.y0 + first * s.ys), n, shade, shading, run);
    if (!next && KWO_BailOut(0)) break;
  }
  if (!next && (s.xs != 1 || s.ys != 1)) fill_skipped(q.image, q.depth, q.w, r.x0, r.y0, r.x1, r.y1, s.xs, s.ys);
  return 1;
}

namespace {

struct ThreadBlock {
  const Request *req;
  UCHAR *pair_mem;
  std::atomic<int> *next;
  int group;
  int result;  // the band's own answer: the pool hands blocks to threads in its own order
};

KWO_LONG64 thread_entry(void *arg) {
  auto *b = static_cast<ThreadBlock *>(arg);
  const int sel = select_of(b->req->vol.flags);
  b->result = (sel < 0 || sel > 2) ? 0 : cast_band(*b->req, b->pair_mem, b->next, b->group);
  return b->result;
}

constexpr size_t kPairBytes = 65536 * (6 + sizeof(float));
constexpr int kGroupRows = 16;

std::vector<UCHAR> division_table() {
  std::vector<UCHAR> t(65026);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<UCHAR>(i / 255);
  return t;
}

}  // namespace

int render(const Request &in, int threads) {
  const std::vector<UCHAR> div = division_table();  // the call's own
  Request q = in;
  q.div255 = div.data();
  const int sel = select_of(q.vol.flags);
  if (sel < 0 || sel > 2) return 0;
  if (threads > 1) {
    UCHAR *pairs = sel == 1 ? static_cast<UCHAR *>(KWO_MemAllocQuiet(kPairBytes * threads)) : nullptr;
    // Several groups of rows a thread, so that a stalled thread holds back
    // little of the picture.
    int xs = 1, ys = 1;
    pixel_steps(q.vol, q.quality, &xs, &ys);
    const Rect r = screen_rect(q.vol.bounds, q.forward, q.w, q.h);
    const int64_t cast_rows = r.y1 >= r.y0 ? (int64_t{r.y1} - r.y0) / ys + 1 : 0;
    const int group = static_cast<int>(std::clamp<int64_t>(cast_rows / (int64_t{threads} * 4), 1, kGroupRows));
    std::atomic<int> next{0};
    std::vector<ThreadBlock> blocks(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) blocks[i] = {&q, pairs ? pairs + kPairBytes * i : nullptr, &next, group, 0};
    struct Free {
      UCHAR *p;
      ~Free() {
        if (p) KWO_MemFree(p);
      }
    } guard{pairs};
    if (!KWO_TpoolDoWork(thread_entry, threads, blocks.data(), sizeof(ThreadBlock), nullptr, MSG_LONGJMP, nullptr))
      return render(in, 0);  // the pool gave up threading: cast here
    for (const ThreadBlock &b : blocks)
      if (b.result == 0) return 0;
    if (q.quality != 0 && (xs != 1 || ys != 1)) {
      fill_skipped(q.image, q.depth, q.w, r.x0, r.y0, r.x1, r.y1, xs, ys);
    }
    return 1;
  }
  if (sel == 1) {
    TableBlock pair;
    if (!pair.make(65536)) return 0;
    return cast_band(q, pair.mem, nullptr, kGroupRows);
  }
  return cast_band(q, nullptr, nullptr, kGroupRows);
}

int render_pooled(const Request &q) {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  const Record &v = q.vol;
  const auto per = [](double a, double b) { return static_cast<KWO_LONG64>(trunc64(a / b)); };
  const KWO_LONG64 elts = per(q.w, v.step[0]) * per(q.h, v.step[1]) * per(v.bounds[5] - v.bounds[2] + 1, v.step[2]);
  if ((v.flags & kHintThreads) && st.nthreads > 1 && KWO_TpoolUseThreads(elts, nullptr))
    return render(q, st.nthreads);
  return render(q, 0);
}

}  // namespace vol
