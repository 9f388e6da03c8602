// Polygon shading: SET_SHADING's light-source record, the shade computation
// (flat and Gouraud light shading), and POLYSHADE, which renders a polygon
// list into a BYTE image with hidden surfaces removed scanline by scanline,
// or hands the shaded polygons to the z-buffer device's fill.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kwo.h"
#include "shade_int.h"

namespace kwo_dg {

// KWO_Message with MSG_LONGJMP does not return, so a refused size never reaches the
// multiplication. The running product starts at 1 and is multiplied only by values of at least 1,
// so the division that tests for overflow cannot divide by zero.
size_t checked_size(const char *what, std::initializer_list<long long> dims) {
  size_t total = 1;
  for (long long d : dims) {
    if (d < 1) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, (std::string(what) + " must have a size of at least 1.").c_str());
    const auto ud = static_cast<unsigned long long>(d);
    // Compares against the quotient because the product itself would wrap: with total at 2^40, a
    // next dimension above 2^24 - 1 is refused where size_t has 64 bits.
    if (ud > std::numeric_limits<size_t>::max() / total)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, (std::string(what) + " size is too large.").c_str());
    total *= static_cast<size_t>(ud);
  }
  return total;
}

// With planes at 1 the array gets two dimensions and the third entry of dims goes unused. The data
// starts as zeros, which is what a pixel no polygon covers keeps unless the caller fills a
// background first. The pointer stays usable only while out, or whoever takes the variable from
// it, keeps the variable.
UCHAR *make_byte_image(TmpOwner &out, const char *what, long long w, long long h, long long planes) {
  checked_size(what, {w, h, planes});
  const KWO_MEMINT dims[3] = {static_cast<KWO_MEMINT>(w), static_cast<KWO_MEMINT>(h), static_cast<KWO_MEMINT>(planes)};
  return reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, planes > 1 ? 3 : 2, dims, KWO_ARR_INI_ZERO, &out.v));
}

namespace {
// State that lasts between calls: set_shading writes it and renderers read it through
// shade_activate.
ShadeParams g_lasting;
}  // namespace

// Returned by value, so a renderer can change method, top or mesh for one call without altering
// the lasting record.
ShadeParams shade_activate() { return g_lasting; }

// Must run after top has been set for the call and before any shade is computed, since offset and
// scale are derived from it.
void shade_scale(ShadeParams &p, const KWO_GR_DEVICE *dev) {
  if (p.top == 0) {
    // A top of 0 means not given. A device of 200 colours yields 199; 256 colours yield 255, which
    // is above the limit and becomes 254.
    p.top = dev->n_colors - 1;
    if (p.top < 2 || p.top > 254) p.top = 254;
  }
  // Equal VALUES, as in the default 0,0 pair, select the automatic range. For top 254 the offset
  // is trunc(50.8) = 50 and the scale 204 / 0.9 = 226.67, so full brightness is reached at a light
  // cosine of 0.9 and anything beyond is cut at top.
  if (p.values[0] == p.values[1]) {
    p.offset = static_cast<int>(std::trunc(p.top * 0.2));
    p.scale = static_cast<float>((p.top - p.offset) / 0.9);
  } else {
    // VALUES of 20 and 220 give offset 20 and scale 200, so a cosine of 0.5 shades flat to 120.
    // The pair does not change top, which still caps the result.
    p.offset = p.values[0];
    p.scale = static_cast<float>(p.values[1] - p.values[0]);
  }
}

namespace {

// Normalises v when its squared length is positive and not exactly 1;
// answers the squared length.
double normalise(float v[3]) {
  // Summed in double so that squaring float components loses no precision. A zero vector is left
  // as it is, and callers test the returned value to detect it.
  const double l2 = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2];
  if (l2 > 0 && l2 != 1.0) {
    const double l = std::sqrt(l2);
    for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / l);
  }
  return l2;
}

inline double dot(const float a[3], const float b[3]) {
  return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

}  // namespace

// Cross product of p1 - p0 and p2 - p0, so the order of the points sets the sign. (0,0), (1,0),
// (0,1) at equal depth give n = (0,0,1), facing the viewer; swapping the last two gives -1 in z,
// which shade_compute treats as facing away.
bool shade_normal3(const float p0[3], const float p1[3], const float p2[3], float n[3]) {
  const double x0 = p0[0], y0 = p0[1], z0 = p0[2], x1 = p1[0], y1 = p1[1], z1 = p1[2], x2 = p2[0], y2 = p2[1],
               z2 = p2[2];
  n[0] = static_cast<float>((z1 - z2) * y0 + (z2 - z0) * y1 + (z0 - z1) * y2);
  n[1] = static_cast<float>(-((z1 - z2) * x0 + (z2 - z0) * x1 + (z0 - z1) * x2));
  n[2] = static_cast<float>((y1 - y2) * x0 + (y2 - y0) * x1 + (y0 - y1) * x2);
  return normalise(n) > 0;
}

// The light cosine is weakened with distance: the depth factor is 1 at z = 1, a third at z = 0 and
// zero at z = -0.5. With offset 50, scale 226.67, cosine 0.5 and z = 0.25, the factor is 0.5 and
// the shade is trunc(56.67) + 50 = 106.
int shade_vertex(const ShadeParams &p, const float n[3], double z) {
  const double d = dot(n, p.light);
  // Written as a negated test so that a NaN cosine also takes the unlit shade, as does a zero
  // normal.
  if (!(d > 0)) return p.offset;
  const double s = std::trunc(((z + 0.5) / 1.5) * (d * p.scale)) + p.offset;
  return static_cast<int>(std::min<double>(p.top, s));
}

void shade_fill_z(KWO_GR_DEVICE *dev, const KWO_GR_ATTR *attr, KWO_LONG *x, KWO_LONG *y, float *z, int n,
                  KWO_LONG *colours, KWO_LONG solid) {
  // A private copy, because the solid case below overwrites the colour and the caller reuses its
  // attributes for every polygon.
  KWO_GR_ATTR fa = *attr;
  KWO_GR_FILL fill;
  std::memset(&fill, 0, sizeof fill);
  fill.attr = &fa;
  fill.z = z;
  if (colours) {
    fill.style = 3;
    fill.colors = colours;
  } else {
    fill.style = 0;
    fa.color = solid;
  }
  // Devices without a fill of their own go through the software fill with the same arguments.
  if (dev->ops.polyfill)
    dev->ops.polyfill(x, y, n, &fill);
  else
    KWO_PolyfillSoftware(x, y, n, &fill);
}

// The leftmost point is used because a polygon's corner there cannot be a concave one. A normal
// taken at a concave corner would point the opposite way and make a front-facing polygon look
// turned away.
int shade_polygon_normal(const float (*pts)[3], int k, float n[3]) {
  int best = -1;
  float bx = 1000000.0f;
  for (int i = k - 1; i >= 0; --i)
    if (pts[i][0] < bx) bx = pts[i][0], best = i;
  // Nothing compared below the starting limit, which also happens when every x is NaN. The zero
  // normal makes the polygon count as not visible under REJECT and unlit otherwise, without the
  // degenerate message.
  if (best < 0) {
    n[0] = n[1] = n[2] = 0.0f;
    return 0;
  }
  // Neighbours wrap around: for k = 4 and best = 0 the points are 3, 0, 1. Adding k before the
  // modulo keeps the index from going negative.
  return shade_normal3(pts[(best + k - 1) % k], pts[best], pts[(best + 1) % k], n) ? 1 : -1;
}

KWO_LONG shade_colour(KWO_LONG s, const KWO_GR_DEVICE *dev) {
  const KWO_LONG c = s < 0 ? 0 : (s > 255 ? 255 : s);
  // Only a buffer of decomposed 24-bit colours takes the grey triple; an
  // 8-bit or not decomposed buffer takes the shade as a colour index (the
  // fill interpolates the value it is given, so a triple would blend its
  // three bytes, or clamp to the last index).
  return dev == z_device() && zbuffer_takes_rgb() ? c * 0x010101 : c;
}

}  // namespace kwo_dg

namespace {

using kwo_dg::ShadeParams;

// ---------------------------------------------------------------- SET_SHADING

struct SsKw {
  // Handed to KWO_KWFreeGuard right after keyword processing. The _given flags in this struct tell
  // an absent keyword from one passed as 0.
  int free_required;
  int gouraud_given;
  KWO_LONG gouraud;
  int light_given;
  float light[3];
  KWO_MEMINT light_n;
  int reject_given;
  KWO_LONG reject;
  int values_given;
  KWO_LONG values[2];
};

// The keyword tables store pointers, but here they carry field offsets that KWO_KWProcessByOffset
// applies to the struct passed to it. The tables can therefore be shared between calls while the
// values live on each caller's stack.
#define SO(f) reinterpret_cast<char *>(offsetof(SsKw, f))
#define SG(f) reinterpret_cast<int *>(offsetof(SsKw, f))
// LIGHT may have one to three elements and records how many came in light_n; VALUES takes exactly
// two, so it needs no count.
KWO_KWARRDESC g_light_desc = {SO(light), 1, 3, static_cast<KWO_MEMINT>(offsetof(SsKw, light_n))};
KWO_KWARRDESC g_values_desc = {SO(values), 2, 2, 0};
KWO_KWDEF g_ss_kw[] = {{"GOURAUD", TYP_LONG, 1, 0, SG(gouraud_given), SO(gouraud)},
                       {"LIGHT", TYP_FLOAT, 1, KWO_KWF_ARRAY, SG(light_given), reinterpret_cast<char *>(&g_light_desc)},
                       {"REJECT", TYP_LONG, 1, 0, SG(reject_given), SO(reject)},
                       {"VALUES", TYP_LONG, 1, KWO_KWF_ARRAY, SG(values_given), reinterpret_cast<char *>(&g_values_desc)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef SO
#undef SG

void set_shading(int argc, KWO_VARIABLE *argv[], char *argk) {
  SsKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_ss_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  ShadeParams &p = kwo_dg::g_lasting;
  // Starts again from the defaults, so a keyword left out of this call returns to its default and
  // does not keep the value of an earlier call. SET_SHADING without keywords therefore resets
  // everything.
  p = ShadeParams();
  if (kw.gouraud_given) p.method = kw.gouraud ? 1 : 0;
  // Missing components keep the defaults of (0,0,1): LIGHT = [1] becomes (1,0,1), normalised below
  // to about (0.707, 0, 0.707).
  if (kw.light_given)
    for (KWO_MEMINT i = 0; i < kw.light_n && i < 3; ++i) p.light[i] = kw.light[i];
  if (kw.reject_given) p.reject = kw.reject != 0;
  if (kw.values_given) p.values[0] = kw.values[0], p.values[1] = kw.values[1];
  // Normalised here once, so that the dot product with a unit normal is directly the cosine used
  // by the shade formulas. A light of (0,3,4) is stored as (0,0.6,0.8).
  const double l2 = kwo_dg::normalise(p.light), s2 = kwo_dg::normalise(p.sight);
  if (!(l2 > 0) || !(s2 > 0)) KWO_Message(KWO_M_POLYSHADE_ERR, MSG_LONGJMP, "0 length Light or Sight vector");
}

// ---------------------------------------------------------------- shades

struct Mesh {
  // Mesh only borrows the vertices and the list; both must outlive it.
  const float *v;         // x, y, depth per vertex
  size_t nv;
  const KWO_LONG *list;   // [k, i0 .. ik-1, k, ...]
  // The list 3,0,1,2,4,0,2,3,4 gives starts 0 and 4. A polygon's number is its position here, and
  // that number indexes per-polygon shades and skip flags.
  std::vector<size_t> start;  // offset of each polygon's count in list
};

// The unit normal of a polygon of the list, depth scaled by zscale.
bool polygon_normal(const Mesh &m, size_t poly, double zscale, float n[3], bool *degenerate) {
  // The entry at start is the count, so the vertex indices begin one further on.
  const KWO_LONG *ix = m.list + m.start[poly] + 1;
  const int k = static_cast<int>(m.list[m.start[poly]]);
  // Works on a copy because the scaled depths serve only the normal; vertex shading and the
  // renderer still need the unscaled ones in the mesh.
  std::vector<float> pts(3 * static_cast<size_t>(k));
  for (int j = 0; j < k; ++j) {
    const float *q = m.v + 3 * ix[j];
    // x and y are in pixels while depth is in normal units, so without the scale nearly every
    // polygon would seem to face the viewer. With a width of 512, a depth of 0.5 becomes 256.
    pts[3 * j] = q[0], pts[3 * j + 1] = q[1], pts[3 * j + 2] = static_cast<float>(q[2] * zscale);
  }
  const int r = kwo_dg::shade_polygon_normal(reinterpret_cast<const float(*)[3]>(pts.data()), k, n);
  *degenerate = r < 0;
  // A result of 0 is reported as neither valid nor degenerate.
  return r > 0;
}

// Per-polygon (method 0) or per-vertex (method 1) shades, and the polygons
// skipped as facing away; methods 2 and 3 only mark the skipped ones.
void shade_compute(const Mesh &m, const ShadeParams &p, double zscale, std::vector<KWO_LONG> &shades,
                   std::vector<char> &skip) {
  // The caller must have sized shades already: one entry per polygon for method 0, one per vertex
  // for method 1. The skip flags are rebuilt from scratch.
  const size_t np = m.start.size();
  skip.assign(np, 0);
  std::vector<float> vn;
  std::vector<int> vc;
  if (p.method == 1) {
    vn.assign(3 * m.nv, 0.0f);
    vc.assign(m.nv, 0);
  }
  // Limits the warning to the first degenerate polygon of a call; MSG_RET lets the computation
  // carry on.
  bool noted = false;
  for (size_t i = 0; i < np; ++i) {
    float n[3];
    bool degenerate = false;
    // The result is not needed: a polygon without a usable normal has a zero n, which fails the
    // visibility test under REJECT and otherwise gives a cosine of 0.
    polygon_normal(m, i, zscale, n, &degenerate);
    if (degenerate && !noted) {
      noted = true;
      const std::string text = "Polygon " + std::to_string(i) + " is degenerate, more may exist";
      KWO_Message(KWO_M_POLYSHADE_ERR, MSG_RET, text.c_str());
    }
    const bool visible = !p.reject || n[2] > 0;
    if (!visible) skip[i] = 1;
    const double d = kwo_dg::dot(n, p.light);
    // Flat shades have no depth factor, unlike shade_vertex: cosine 0.5 with offset 50 and scale
    // 226.67 gives 113 + 50 = 163. The -1 of a rejected polygon is not drawn, because its skip
    // flag is set too.
    if (p.method == 0) {
      if (!visible)
        shades[i] = -1;
      else
        shades[i] = d > 0 ? static_cast<KWO_LONG>(std::min<double>(p.top, std::trunc(d * p.scale) + p.offset)) : p.offset;
    } else if (p.method == 1 && visible && d >= 0) {
      // Adds the unit normal to each corner, so large and small polygons weigh the same. Polygons
      // turned from the viewer under REJECT, or from the light, are left out so they do not darken
      // the corners they share with lit ones.
      const KWO_LONG *ix = m.list + m.start[i] + 1;
      const int k = static_cast<int>(m.list[m.start[i]]);
      for (int j = 0; j < k; ++j) {
        for (int c = 0; c < 3; ++c) vn[3 * static_cast<size_t>(ix[j]) + c] += n[c];
        ++vc[static_cast<size_t>(ix[j])];
      }
    }
  }
  if (p.method == 1)
    for (size_t v = 0; v < m.nv; ++v) {
      float *n = &vn[3 * v];
      // Normalising the sum gives the mean direction, so the count is never divided by; it only
      // tells whether anything was added. A vertex with no contribution, or whose normals cancel,
      // keeps a zero normal and gets the offset shade.
      if (vc[v]) kwo_dg::normalise(n);
      shades[v] = kwo_dg::shade_vertex(p, n, m.v[3 * v + 2]);
    }
}

// ---------------------------------------------------------------- scanline renderer

// One polygon edge: the scanlines it crosses and x, depth and shade there.
struct Edge {
  // Values on scanline j follow from t = j - y0 times the slopes. Starting from the true end and
  // not from the first scanline keeps the fraction of a row.
  double y0, x0, z0, s0;  // at the lower end
  double dxdy, dzdy, dsdy;
  // Both ends are inclusive.
  long long first, last;  // scanlines
};

struct Crossing {
  // dx is the edge's change in x per row. It orders crossings that meet at one x and sets the
  // width of the mesh outline.
  double x, z, s, dx;
};

// The returned text points into msg, so the caller's string must live as long as the text is used.
// Skipped polygons are checked as well.
const char *validate(const Mesh &m, std::string &msg) {
  for (size_t i = 0; i < m.start.size(); ++i) {
    const KWO_LONG k = m.list[m.start[i]];
    if (k < 3) return (msg = "Polygon " + std::to_string(i) + " has less than 3 vertices").c_str();
    for (KWO_LONG j = 0; j < k; ++j) {
      const KWO_LONG ix = m.list[m.start[i] + 1 + static_cast<size_t>(j)];
      if (ix < 0 || static_cast<size_t>(ix) >= m.nv)
        return (msg = "Vertex index out of range, polygon " + std::to_string(i)).c_str();
    }
  }
  for (size_t v = 0; v < m.nv; ++v)
    for (int c = 0; c < 3; ++c) {
      const float q = m.v[3 * v + c];
      // The bound applies to depth as well as x and y, and keeps the later conversions to integer
      // scanlines and pixels in range.
      if (!std::isfinite(q) || std::fabs(q) > 16300.0f)
        return (msg = "Vertex " + std::to_string(v) + ": X,Y,Z location out of range").c_str();
    }
  return nullptr;
}

// Renders the polygons not skipped into the image, nearest in front, one
// scanline at a time with a row of depths and owners; answers an error text
// or nullptr. Interrupts end the rendering after the current row.
const char *scan_polygons(const Mesh &m, const ShadeParams &p, const std::vector<KWO_LONG> &shades,
                          const std::vector<char> &skip, long long width, long long height, UCHAR *img,
                          std::string &msg) {
  if (const char *e = validate(m, msg)) return e;
  const size_t np = m.start.size();
  // Tells whether shades is indexed by vertex or by polygon. The flat methods 0 and 3 give both
  // ends of an edge the same value.
  const bool per_vertex = p.method == 1 || p.method == 2;
  // Edges of every polygon, and each polygon's scanline range.
  std::vector<std::vector<Edge>> edges(np);
  std::vector<long long> pfirst(np), plast(np);
  // Opposite extremes, so that first stays greater than last when no polygon has a usable edge.
  long long gfirst = std::numeric_limits<long long>::max(), glast = std::numeric_limits<long long>::min();
  for (size_t i = 0; i < np; ++i) {
    if (skip[i]) continue;
    const KWO_LONG *ix = m.list + m.start[i] + 1;
    const int k = static_cast<int>(m.list[m.start[i]]);
    double ymin = 1e30, ymax = -1e30;
    for (int j = 0; j < k; ++j) {
      // The modulo closes the polygon by joining its last vertex to the first.
      const float *a = m.v + 3 * ix[j], *b = m.v + 3 * ix[(j + 1) % k];
      ymin = std::min<double>(ymin, a[1]);
      ymax = std::max<double>(ymax, a[1]);
      // Edges are stored with the lower y first whatever the polygon's direction; the shades below
      // must be picked by the same choice or they would run backwards along the edge.
      const float *lo = a[1] <= b[1] ? a : b, *hi = lo == a ? b : a;
      const double sl = per_vertex ? shades[static_cast<size_t>(lo == a ? ix[j] : ix[(j + 1) % k])] : shades[i];
      const double sh = per_vertex ? shades[static_cast<size_t>(lo == a ? ix[(j + 1) % k] : ix[j])] : shades[i];
      Edge e;
      // An edge from y = 1.01 to 4.01 crosses scanlines 2 to 4. One from 2.3 to 2.8 would have
      // first 3 and last 2, crosses none and is dropped.
      e.first = static_cast<long long>(std::ceil(lo[1]));
      e.last = static_cast<long long>(std::trunc(hi[1]));
      // A horizontal edge adds nothing, since its neighbours already bound the span, and it would
      // make dy zero in the slopes below.
      if (hi[1] == lo[1] || e.last < e.first) continue;
      const double dy = static_cast<double>(hi[1]) - lo[1];
      e.y0 = lo[1], e.x0 = lo[0], e.z0 = lo[2], e.s0 = sl;
      e.dxdy = (static_cast<double>(hi[0]) - lo[0]) / dy;
      e.dzdy = (static_cast<double>(hi[2]) - lo[2]) / dy;
      e.dsdy = (sh - sl) / dy;
      edges[i].push_back(e);
    }
    pfirst[i] = static_cast<long long>(std::ceil(ymin));
    plast[i] = static_cast<long long>(std::trunc(ymax));
    if (edges[i].empty()) continue;
    gfirst = std::min(gfirst, pfirst[i]);
    glast = std::max(glast, plast[i]);
  }
  // Nothing crosses a scanline: not an error, the image just keeps its background.
  if (gfirst > glast) return nullptr;
  // Polygons bucketed by their first scanline.
  std::vector<size_t> order;
  for (size_t i = 0; i < np; ++i)
    if (!skip[i] && !edges[i].empty()) order.push_back(i);
  // Stable, so polygons starting on the same row stay in list order. That order matters, because
  // at nearly equal depths the polygon visited first keeps the pixel.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pfirst[a] < pfirst[b]; });
  const long long r0 = std::max(gfirst, 0LL), r1 = std::min(glast, height - 1);
  std::vector<double> depth(static_cast<size_t>(width));
  std::vector<long long> owner(static_cast<size_t>(width));
  std::vector<size_t> active;
  size_t next = 0;
  // One buffer serves every call of crossings, so its contents are valid only until the next
  // polygon is asked for.
  std::vector<Crossing> cr;
  // The spans of polygon i on row j, in x order: pairs of crossings.
  auto crossings = [&](size_t i, long long j) {
    cr.clear();
    for (const Edge &e : edges[i])
      if (e.first <= j && j <= e.last) {
        const double t = static_cast<double>(j) - e.y0;
        cr.push_back({e.x0 + t * e.dxdy, e.z0 + t * e.dzdy, e.s0 + t * e.dsdy, e.dxdy});
      }
    // Two edges rising from the same point have equal x there; the one with the smaller slope runs
    // to the left and must come first for the pairing to be right.
    std::sort(cr.begin(), cr.end(), [](const Crossing &a, const Crossing &b) {
      return a.x < b.x || (a.x == b.x && a.dx < b.dx);
    });
  };
  auto span_px = [&](const Crossing &l, const Crossing &r, long long &a, long long &b) {
    // Only pixel positions inside the span count: 2.3 to 6.7 covers 3 to 6, while 2.2 to 2.8 gives
    // a = 3, b = 2, an empty span. The clip to the image width happens here, so callers may index
    // the row directly.
    a = static_cast<long long>(std::max(std::ceil(l.x), 0.0));
    b = static_cast<long long>(std::min(std::trunc(r.x), static_cast<double>(width - 1)));
  };
  for (long long j = (gfirst < 0 ? gfirst : r0); j <= r1; ++j) {
    while (next < order.size() && pfirst[order[next]] <= j) active.push_back(order[next++]);
    // A polygon leaves after its last scanline; remove_if keeps the rest in order.
    active.erase(std::remove_if(active.begin(), active.end(), [&](size_t i) { return plast[i] < j; }), active.end());
    // Rows below the image only keep the active list up to date.
    if (j < 0) continue;
    if (KWO_BailOut(0)) break;
    // Greater depth is nearer, so minus infinity lets the first polygon at a pixel win.
    std::fill(depth.begin(), depth.end(), -std::numeric_limits<double>::infinity());
    std::fill(owner.begin(), owner.end(), -1);
    // The nearest polygon at every pixel of the row.
    for (size_t i : active) {
      crossings(i, j);
      // Crossings pair up as entry and exit, which handles concave polygons with several spans on
      // a row.
      for (size_t c = 0; c + 1 < cr.size(); c += 2) {
        long long a, b;
        span_px(cr[c], cr[c + 1], a, b);
        // A span of zero width has no slope; the guard avoids the division by zero.
        const double dx = cr[c + 1].x - cr[c].x, dz = dx > 0 ? (cr[c + 1].z - cr[c].z) / dx : 0.0;
        for (long long x = a; x <= b; ++x) {
          const double z = cr[c].z + (static_cast<double>(x) - cr[c].x) * dz;
          // A later polygon must be nearer by more than 1e-5 to take the pixel. At 0.5 against
          // 0.500005 the earlier one keeps it, so rounding along shared edges does not decide the
          // owner.
          if (z > depth[static_cast<size_t>(x)] + 1e-5) depth[static_cast<size_t>(x)] = z, owner[static_cast<size_t>(x)] = static_cast<long long>(i);
        }
      }
    }
    // Each polygon paints the pixels it owns (with MESH only its outline).
    UCHAR *row = img + static_cast<size_t>(j) * static_cast<size_t>(width);
    // Painting waits for this second pass because ownership is known only when the whole row has
    // been compared. The crossings are computed again since the buffer held one polygon at a time.
    for (size_t i : active) {
      crossings(i, j);
      // The first and last rows are painted in full so that the outline is closed at the polygon's
      // lower and upper ends.
      const bool whole = !p.mesh || j == pfirst[i] || j == plast[i];
      for (size_t c = 0; c + 1 < cr.size(); c += 2) {
        const Crossing &l = cr[c], &r = cr[c + 1];
        long long a, b;
        span_px(l, r, a, b);
        if (a > b) continue;
        // The shade difference loses its fraction before the division: from 50 to 60.8 over 10
        // pixels the step is exactly 1.
        const double dx = r.x - l.x, ds = dx > 0 ? std::trunc(r.s - l.s) / dx : 0.0;
        auto paint = [&](long long from, long long to) {
          from = std::max(from, a);
          to = std::min(to, b);
          for (long long x = from; x <= to; ++x) {
            // In mesh mode too, hidden parts stay hidden: a nearer polygon owns its interior
            // pixels even though it does not paint them.
            if (owner[static_cast<size_t>(x)] != static_cast<long long>(i)) continue;
            const double s = std::trunc(l.s + (static_cast<double>(x) - l.x) * ds);
            row[x] = static_cast<UCHAR>(s < 0 ? 0 : (s > 255 ? 255 : s));
          }
        };
        if (whole) {
          paint(a, b);
        } else {
          // The strip is as wide as the edge moves in one row, so a shallow outline has no gaps. A
          // left edge at 10.2 moving 3.5 per row paints 11 to 13; a right edge at 20.6 with the
          // same slope paints 17 to 20.
          paint(a, static_cast<long long>(std::trunc(l.x + std::fabs(l.dx))));
          paint(static_cast<long long>(std::trunc(r.x - std::fabs(r.dx))), b);
        }
      }
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- POLYSHADE

struct PsKw {
  int free_required;
  // Shared by DATA, DEVICE and NORMAL, which contribute the bits 0, 1 and 2; with none set the
  // vertices are data coordinates.
  KWO_LONG coord;
  KWO_LONG mesh;
  KWO_VARIABLE *poly_shades;
  KWO_VARIABLE *shades;
  int t3d_given;
  KWO_LONG t3d;
  KWO_LONG top;
  int xsize_given;
  KWO_LONG64 xsize;
  int ysize_given;
  KWO_LONG64 ysize;
};

#define PO(f) reinterpret_cast<char *>(offsetof(PsKw, f))
#define PG(f) reinterpret_cast<int *>(offsetof(PsKw, f))
KWO_KWDEF g_ps_kw[] = {{"DATA", TYP_LONG, 1, KWO_KWF_VALUE | 0, nullptr, PO(coord)},
                       {"DEVICE", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, PO(coord)},
                       {"MESH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, PO(mesh)},
                       {"NORMAL", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, PO(coord)},
                       {"POLY_SHADES", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, PO(poly_shades)},
                       {"SHADES", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, PO(shades)},
                       {"T3D", TYP_LONG, 1, 0, PG(t3d_given), PO(t3d)},
                       {"TOP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, PO(top)},
                       {"XSIZE", TYP_LONG64, 1, 0, PG(xsize_given), PO(xsize)},
                       {"YSIZE", TYP_LONG64, 1, 0, PG(ysize_given), PO(ysize)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PO
#undef PG

[[noreturn]] void ps_error(const char *text) {
  KWO_Message(KWO_M_POLYSHADE_ERR, MSG_LONGJMP, text);
  throw 0;  // not reached: the message long-jumps
}

// Refuses what cannot serve as a numeric array before any conversion is tried. Used for the
// positional arguments and for SHADES and POLY_SHADES.
void check_simple(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, v, MSG_LONGJMP);
  if (v->type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, v, MSG_LONGJMP);
  if (v->type == TYP_STRUCT) KWO_MessageVarError(KWO_M_NOSTRUCT, v, MSG_LONGJMP);
  if (v->type == TYP_POINTER) KWO_MessageVarError(KWO_M_NOPTR, v, MSG_LONGJMP);
  if (v->type == TYP_OBJREF) KWO_MessageVarError(KWO_M_NOOBJREF, v, MSG_LONGJMP);
}

// Holds the device's virtual size at the image size while vertices convert.
struct VsizeHold {
  KWO_GR_DEVICE *d;
  KWO_LONG x, y;
  // Sizes are capped at the largest 32-bit value because the device fields are KWO_LONG while
  // XSIZE and YSIZE are 64-bit.
  VsizeHold(KWO_GR_DEVICE *dev, long long w, long long h) : d(dev), x(dev->x_vsize), y(dev->y_vsize) {
    d->x_vsize = static_cast<KWO_LONG>(std::min<long long>(w, 0x7fffffff));
    d->y_vsize = static_cast<KWO_LONG>(std::min<long long>(h, 0x7fffffff));
  }
  ~VsizeHold() { d->x_vsize = x, d->y_vsize = y; }
};

// Vertices become device coordinates first, the polygon list is checked and indexed, then shades
// are taken or computed. After that the call either fills the z-buffer and returns the byte 0, or
// returns an image of its own.
KWO_VARIABLE *polyshade(int argc, KWO_VARIABLE *argv[], char *argk) {
  ShadeParams p = kwo_dg::shade_activate();
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  kwo_dg::ensure_window(0);
  const bool zdev = (dev->flags & KWO_GR_ZBUFFER) != 0;
  KWO_PLOT_COM *pc = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, pc);
  PsKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  const int na = KWO_KWProcessByOffset(argc, argv, argk, g_ps_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // Two arguments are a (3,n) vertex array and the polygon list; four are X, Y, Z and the list.
  if (na != 2 && na != 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  const long long xsize = kw.xsize_given ? kw.xsize : dev->x_size, ysize = kw.ysize_given ? kw.ysize : dev->y_size;
  kwo_dg::checked_size("POLYSHADE image", {xsize, ysize});
  for (int i = 0; i < na; ++i) check_simple(args[i]);
  kwo_dg::Temps temps;
  size_t nv = 0;
  const double *vx, *vy, *vz;
  if (na == 2) {
    KWO_VARIABLE *v = temps.conv(args[0], TYP_DOUBLE);
    KWO_ARRAY *a = v->value.arr;
    if (a->n_dim < 2 || a->dim[0] != 3) ps_error("Vertex array must be (3,n)");
    nv = static_cast<size_t>(a->n_elts / 3);
    const double *d = reinterpret_cast<const double *>(a->data);
    // The three pointers start at neighbouring elements of one interleaved array and are stepped
    // by 3, so both argument forms share the loop below.
    vx = d, vy = d + 1, vz = d + 2;
  } else {
    KWO_VARIABLE *c[3];
    for (int k = 0; k < 3; ++k) c[k] = temps.conv(args[k], TYP_DOUBLE);
    nv = static_cast<size_t>(c[0]->value.arr->n_elts);
    if (static_cast<size_t>(c[1]->value.arr->n_elts) != nv || static_cast<size_t>(c[2]->value.arr->n_elts) != nv)
      ps_error("X,Y and Z arrays must have have same number of points");
    vx = reinterpret_cast<const double *>(c[0]->value.arr->data);
    vy = reinterpret_cast<const double *>(c[1]->value.arr->data);
    vz = reinterpret_cast<const double *>(c[2]->value.arr->data);
  }
  const size_t vstep = na == 2 ? 3 : 1;
  // A given T3D overrides the plot state in both directions: T3D = 0 turns an active
  // transformation off for this call.
  const bool t3d = kw.t3d_given ? kw.t3d != 0 : pc->t3d != 0;
  attr.t = t3d ? pc->t : nullptr;
  // DEVICE and NORMAL share one word: normal coordinates win.
  const int from = (kw.coord & 2) ? KWO_COORD_NORMAL : (kw.coord & 1) ? KWO_COORD_DEVICE : KWO_COORD_DATA;
  std::vector<float> verts(3 * nv);
  {
    VsizeHold hold(dev, xsize, ysize);
    for (size_t i = 0; i < nv; ++i) {
      KWO_GR_PT s, d;
      s.d = {vx[i * vstep], vy[i * vstep], vz[i * vstep], 1.0};
      KWO_GraphConvertCoord(&s, from, &d, KWO_COORD_DEVICE, 1, &attr);
      // A vertex exactly on a scanline would be met by both of its edges and could upset the
      // pairing of crossings, so whole values move up a little: 12.0 becomes 12.01.
      float y = static_cast<float>(d.d.y);
      if (y == std::trunc(y)) y += 0.01f;
      verts[3 * i] = static_cast<float>(d.d.x);
      verts[3 * i + 1] = y;
      verts[3 * i + 2] = static_cast<float>(d.d.z);
    }
  }
  KWO_VARIABLE *pl = temps.conv(args[na - 1], TYP_LONG);
  const KWO_LONG *list = reinterpret_cast<const KWO_LONG *>(pl->value.arr->data);
  const size_t nlist = static_cast<size_t>(pl->value.arr->n_elts);
  Mesh m{verts.data(), nv, list, {}};
  // Each step checks the count before reading its indices, and pos < nlist keeps nlist - pos - 1
  // from wrapping. After this loop every index in the list is within the vertices, which
  // shade_compute relies on.
  for (size_t pos = 0; pos < nlist;) {
    const KWO_LONG k = list[pos];
    if (k < 3 || static_cast<size_t>(k) > nlist - pos - 1) ps_error("Illegal number of vertices in polygon list");
    for (KWO_LONG j = 1; j <= k; ++j)
      if (list[pos + static_cast<size_t>(j)] < 0 || static_cast<size_t>(list[pos + static_cast<size_t>(j)]) >= nv)
        ps_error("Vertex index out of range");
    m.start.push_back(pos);
    pos += static_cast<size_t>(k) + 1;
  }
  const size_t npoly = m.start.size();
  std::vector<KWO_LONG> shades;
  // Given shades, converted to LONG: at least n of them.
  auto given = [&](KWO_VARIABLE *v, size_t n) {
    // Extra elements are ignored; the values are copied into shades, replacing what shade_compute
    // would have calculated.
    check_simple(v);
    KWO_VARIABLE *s = temps.conv(v, TYP_LONG);
    if (static_cast<size_t>(s->value.arr->n_elts) < n) KWO_Message(KWO_M_SHADE_BADSHADES, MSG_LONGJMP);
    const KWO_LONG *d = reinterpret_cast<const KWO_LONG *>(s->value.arr->data);
    shades.assign(d, d + n);
  };
  // SHADES takes precedence over POLY_SHADES when both are given.
  if (kw.shades) {
    given(kw.shades, nv);
    p.method = 2;
  } else if (kw.poly_shades) {
    given(kw.poly_shades, npoly);
    p.method = 3;
  } else {
    shades.assign(p.method == 0 ? npoly : nv, 0);
  }
  p.mesh = kw.mesh != 0;
  // An absent TOP is 0 here, which makes shade_scale derive it from the device.
  p.top = static_cast<int>(kw.top);
  kwo_dg::shade_scale(p, dev);
  // The image width serves as the depth scale for normals only; drawing uses the unscaled depths.
  const double zscale = static_cast<double>(xsize);
  std::vector<char> skip(npoly, 0);
  if (zdev) {
    // Methods 2 and 3 bring their own shades, so they need this step only to find the polygons to
    // reject; without REJECT the flags stay clear.
    if (p.method < 2 || p.reject) shade_compute(m, p, zscale, shades, skip);
    std::vector<KWO_LONG> px, py, cols;
    std::vector<float> pz;
    // The polygons are queued and drawn together over the thread pool.
    kwo_dg::ZBatch batch(true);
    for (size_t i = 0; i < npoly; ++i) {
      if (skip[i]) continue;
      if (KWO_BailOut(0)) break;
      const KWO_LONG *ix = list + m.start[i] + 1;
      const int k = static_cast<int>(list[m.start[i]]);
      px.resize(static_cast<size_t>(k)), py.resize(static_cast<size_t>(k)), pz.resize(static_cast<size_t>(k)),
          cols.resize(static_cast<size_t>(k));
      for (int j = 0; j < k; ++j) {
        const float *v = &verts[3 * static_cast<size_t>(ix[j])];
        px[static_cast<size_t>(j)] = kwo_dg::clamp_long(v[0]);
        py[static_cast<size_t>(j)] = kwo_dg::clamp_long(v[1]);
        // Depths held inside the depth range before the device converts them.
        pz[static_cast<size_t>(j)] = std::isfinite(v[2]) ? std::max(0.0f, std::min(1.0f, v[2])) : 0.0f;
        // For methods 0 and 3 cols is left unfilled and is not passed on; those polygons use one
        // solid colour instead.
        if (p.method == 1 || p.method == 2) cols[static_cast<size_t>(j)] = kwo_dg::shade_colour(shades[static_cast<size_t>(ix[j])], dev);
      }
      const bool per_vertex = p.method == 1 || p.method == 2;
      kwo_dg::shade_fill_z(dev, &attr, px.data(), py.data(), pz.data(), k, per_vertex ? cols.data() : nullptr,
                           per_vertex ? 0 : kwo_dg::shade_colour(shades[i], dev));
    }
    // Also reached after an interrupt, so polygons queued by then are still completed before the
    // call returns.
    batch.finish();
    kwo_dg::mark_pending();
    return KWO_GettmpByte(0);
  }
  kwo_dg::TmpOwner out;
  UCHAR *img = kwo_dg::make_byte_image(out, "POLYSHADE image", xsize, ysize, 1);
  // The image is already zero, so only another background needs filling in. Just the low byte is
  // used: 0x010203 fills with 3.
  if (pc->background != 0)
    std::memset(img, static_cast<int>(pc->background & 0xFF), kwo_dg::checked_size("POLYSHADE image", {xsize, ysize}));
  if (p.method < 2 || p.reject) shade_compute(m, p, zscale, shades, skip);
  std::string msg;
  if (const char *e = scan_polygons(m, p, shades, skip, xsize, ysize, img, msg)) ps_error(e);
  // Takes the variable out of its owner, whose destructor would otherwise delete the image being
  // returned.
  return out.release();
}

}  // namespace

namespace kwo_dg {
// POLYSHADE is registered for two to five positional arguments, hence the five slots of args in
// polyshade, which itself accepts only two or four. SET_SHADING takes keywords only.
void register_shade_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(polyshade), "POLYSHADE", 2, 5, K, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(set_shading), "SET_SHADING", 0, 0, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
