// The volume ray caster: rays from the far end toward the eye through the
// BOUNDS box, composited with integer table arithmetic, on the calling
// thread or in bands of whole rows over the thread pool. Bands start on
// the row grid y0 + k*ys and the fill pass runs once afterwards, so the
// picture does not depend on the number of threads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vol.h"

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

inline int sample_nearest(const UCHAR *d, const KWO_LONG n[3], const double p[3]) {
  const int64_t x = voxel_of(p[0], n[0]), y = voxel_of(p[1], n[1]), z = voxel_of(p[2], n[2]);
  return d[x + (y + z * n[1]) * n[0]];
}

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
  return true;
}

bool unproject(const double inv[16], double x, double y, double z, double out[3], double *wout = nullptr) {
  const double v[4] = {x, y, z, 1.0};
  double o[4];
  mat_vec(inv, v, o);
  if (o[3] == 0) return false;
  for (int k = 0; k < 3; ++k) out[k] = o[k] / o[3];
  if (wout) *wout = o[3];
  return true;
}

// One pixel's ray: composited into image[p] and depth[p].
void cast_pixel(const Request &q, const Setup &s, int x, int y, const ShadeArgs &shade, bool shading) {
  const Record &v = q.vol;
  const int sel = select_of(v.flags);
  const int comp = v.composite;
  const int64_t p = static_cast<int64_t>(y) * q.w + x;
  const double z = q.depth ? q.depth[p] : std::min<double>(s.rect.zmax, 1.0);
  const double xn = static_cast<double>(x) / q.w * 2 - 1, yn = static_cast<double>(y) / q.h * 2 - 1, zn = 2 * z - 1;
  double A[3], B[3], C[3], W = 0;
  if (!unproject(q.inverse, xn, yn, zn, A, &W) || !unproject(q.inverse, xn, yn, zn - 1, B) ||
      !unproject(q.inverse, xn, yn, -1, C))
    return;
  const bool ortho = W == 1.0;
  double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const double L = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
  double k = -1;
  if (L > 0) {
    for (double &d : D) d /= L;
    k = -1 / L;
  }
  const double step = v.step[2];
  const double S[3] = {step * D[0], step * D[1], step * D[2]};
  const double T = std::sqrt((C[0] - A[0]) * (C[0] - A[0]) + (C[1] - A[1]) * (C[1] - A[1]) + (C[2] - A[2]) * (C[2] - A[2]));
  double tmin = 0, tmax = T;
  for (int i = 0; i < s.nplanes; ++i) {
    const double *pl = s.planes[i];
    double den = D[0] * pl[0] + D[1] * pl[1] + D[2] * pl[2];
    if (std::fabs(den) <= 1e-6) den = 0;
    const double num = pl[0] * A[0] + pl[1] * A[1] + pl[2] * A[2] + pl[3];
    if (den == 0) {
      if (num <= 0) return;
    } else if (den > 0) {
      tmin = std::max(tmin, -num / den);
    } else {
      tmax = std::min(tmax, -num / den);
    }
  }
  if (!(tmin < tmax)) return;
  const UCHAR *bg = q.background;
  int m[3] = {0, 0, 0};
  int64_t total = 0;
  float sum[3] = {static_cast<float>(bg[0]), static_cast<float>(bg[1]), static_cast<float>(bg[2])};
  if (!s.grey && (comp == 0 || comp == 1))
    for (int c = 0; c < 3; ++c) m[c] = bg[c];
  int j = (comp == 0 || comp == 2) ? 255 : 0;
  double u = kNoSample, last[3] = {0, 0, 0};
  double P[3] = {A[0] + tmin * D[0], A[1] + tmin * D[1], A[2] + tmin * D[2]};
  double t = tmin;
  const KWO_LONG *n = v.limits;
  const bool tri = (v.flags & kInterpolate) != 0;
  auto sample = [&](const UCHAR *d) { return tri ? sample_trilinear(d, n, P) : sample_nearest(d, n, P); };
  do {
    if (v.edm) {
      const int e = sample_nearest(v.edm, n, P);
      if (e) {
        for (int c = 0; c < 3; ++c) P[c] += e * S[c];
        t += e * step;
        continue;
      }
    }
    int idx, raw, col[3];
    if (sel == 2) {
      const int r = sample(q.data[0]), g = sample(q.data[1]), b = sample(q.data[2]);
      idx = sample(q.data[3]);
      raw = idx;
      col[0] = s.tab.r[r];
      col[1] = s.tab.g[g];
      col[2] = s.tab.b[b];
    } else {
      raw = sample(q.data[0]);
      idx = sel == 1 ? raw + 256 * sample(q.data[1]) : raw;
      col[0] = s.tab.r[idx];
      col[1] = s.tab.g[idx];
      col[2] = s.tab.b[idx];
    }
    if (s.tab.vis[idx]) {
      const int a = s.tab.a[idx], tau = s.tab.t[idx];
      if (shading) {
        const float pos[3] = {static_cast<float>(P[0]), static_cast<float>(P[1]), static_cast<float>(P[2])};
        shade_sample(col, shade, pos, static_cast<float>(zn + t * k));
      }
      bool accept = true;
      switch (comp) {
        case 0:
          for (int c = 0; c < 3; ++c)
            m[c] = sel == 2 ? q.div255[m[c] * tau + col[c] * a] : ((m[c] * tau + col[c] * a) >> 8);
          j = q.div255[j * tau];
          break;
        case 1:
          accept = a >= j;
          if (accept) {
            for (int c = 0; c < 3; ++c) m[c] = col[c];
            j = a;
          }
          break;
        case 2:
          for (int c = 0; c < 3; ++c) sum[c] = sum[c] * s.tab.w[idx] + static_cast<float>(col[c]);
          j = j * tau / 255;
          break;
        default:
          total += raw;
          j += 1;
          break;
      }
      if (accept) {
        u = t;
        std::memcpy(last, P, sizeof last);
      }
    }
    for (int c = 0; c < 3; ++c) P[c] += S[c];
    t += step;
  } while (t < tmax);
  UCHAR *px = q.image + 4 * p;
  auto put = [&](int r, int g, int b) {
    px[0] = static_cast<UCHAR>(std::min(r, 255));
    px[1] = static_cast<UCHAR>(s.grey ? px[0] : std::min(g, 255));
    px[2] = static_cast<UCHAR>(s.grey ? px[0] : std::min(b, 255));
  };
  switch (comp) {
    case 0:
      put(m[0], m[1], m[2]);
      px[3] = static_cast<UCHAR>(j);
      break;
    case 1:
      put(m[0], m[1], m[2]);
      if (j > 0) px[3] = 0;
      break;
    case 2: {
      auto ch = [](float f) { return static_cast<int>(std::min(f, 255.0f)); };
      put(ch(sum[0]), ch(sum[1]), ch(sum[2]));
      px[3] = static_cast<UCHAR>(std::min(j, 255));
      break;
    }
    default:
      if (j > 0) {
        const int g = static_cast<int>(static_cast<double>(total) / j);
        px[0] = px[1] = px[2] = static_cast<UCHAR>(std::min(g, 255));
        px[3] = 0;
      } else if (!(v.flags & kZeroSkip)) {
        px[3] = 0;
      }
      break;
  }
  if (q.depth && u != kNoSample) {
    if (ortho) {
      q.depth[p] = static_cast<float>((zn + u * k + 1) * 0.5);
    } else {
      const double c4[4] = {last[0], last[1], last[2], 1.0};
      double o[4];
      mat_vec(q.forward, c4, o);
      if (o[3] != 0) q.depth[p] = static_cast<float>((o[2] / o[3] + 1) * 0.5);
    }
  }
}

}  // namespace

// igVolumeCastSingle / Pair / RGBA: one band of rows (all of them with
// tn = 0). Answers 1 or 0.
int cast_band(const Request &q, UCHAR *pair_mem, int ti, int tn) {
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
  int first = r.y0, last = r.y1;
  if (tn > 0) {
    const int rows = ((r.y1 - r.y0 + 1) / s.ys) / tn;
    const int band = s.ys * rows;
    first = r.y0 + ti * band;
    if (ti < tn - 1) last = first + band - 1;
  }
  for (int y = first; y <= last; y += s.ys) {
    for (int x = r.x0; x <= r.x1; x += s.xs) cast_pixel(q, s, x, y, shade, shading);
    if (tn == 0 && KWO_BailOut(0)) break;
  }
  if (tn == 0 && (s.xs != 1 || s.ys != 1)) fill_skipped(q.image, q.depth, q.w, r.x0, r.y0, r.x1, r.y1, s.xs, s.ys);
  return 1;
}

namespace {

struct ThreadBlock {
  const Request *req;
  UCHAR *pair_mem;
  int index, count;
  int result;  // the band's own answer: the pool hands blocks to threads in its own order
};

KWO_LONG64 thread_entry(void *arg) {
  auto *b = static_cast<ThreadBlock *>(arg);
  const int sel = select_of(b->req->vol.flags);
  b->result = (sel < 0 || sel > 2) ? 0 : cast_band(*b->req, b->pair_mem, b->index, b->count);
  return b->result;
}

constexpr size_t kPairBytes = 65536 * (6 + sizeof(float));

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
    std::vector<ThreadBlock> blocks(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) blocks[i] = {&q, pairs ? pairs + kPairBytes * i : nullptr, i, threads, 0};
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
    int xs = 1, ys = 1;
    pixel_steps(q.vol, q.quality, &xs, &ys);
    if (q.quality != 0 && (xs != 1 || ys != 1)) {
      const Rect r = screen_rect(q.vol.bounds, q.forward, q.w, q.h);
      fill_skipped(q.image, q.depth, q.w, r.x0, r.y0, r.x1, r.y1, xs, ys);
    }
    return 1;
  }
  if (sel == 1) {
    TableBlock pair;
    if (!pair.make(65536)) return 0;
    return cast_band(q, pair.mem, 0, 0);
  }
  return cast_band(q, nullptr, 0, 0);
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
