// COMPUTEMASK and CONTAINSPOINTS of a region: the region drawn in a mask
// plane (points, path, polygon through the edge lists, or its section with
// the plane), optionally as run lengths; points classified against the
// closed polygon on the region's plane.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "roi_int.h"

using og::Tmp;

namespace roi {

// Turns a region into a byte mask or a run-length list, and classifies points against its polygon.
// For a mask, this keyword list becomes the table g_mask, mask_setup reads the keywords into a
// MaskSetup, make_raster wraps the target bytes, and the drawing helpers fill them. A region in
// the mask plane is drawn as it is, and one in another plane leaves only its section. Row -1 means
// the whole mask, while run lengths go through one reused line that is encoded and cleared after
// each row. Point tests take an edge index for flat regions and walk the outline otherwise.
const KWO_OG_PROP kMaskProps[] = {{"DIMENSIONS", KWO_OG_SET, nullptr, nullptr},
                                  {"INITIALIZE", KWO_OG_SET, nullptr, nullptr},
                                  {"LOCATION", KWO_OG_SET, nullptr, nullptr},
                                  {"MASK_IN", KWO_OG_SET, nullptr, nullptr},
                                  {"MASK_RULE", KWO_OG_SET, nullptr, nullptr},
                                  {"PIXEL_CENTER", KWO_OG_SET, nullptr, nullptr},
                                  {"PLANE_NORMAL", KWO_OG_SET, nullptr, nullptr},
                                  {"PLANE_XAXIS", KWO_OG_SET, nullptr, nullptr},
                                  {"RUN_LENGTH", KWO_OG_SET, nullptr, nullptr},
                                  {nullptr, 0, nullptr, nullptr}};

// MASK_IN is read first because its dimensions override DIMENSIONS. Refused values long-jump out,
// so the caller gets a usable MaskSetup only on a normal return.
void mask_setup(KWO_OG_CALL *call, MaskSetup &m) {
  KWO_VARIABLE *in = KWO_ogKw(call, "MASK_IN");
  if (in) {
    KWO_VarEnsureSimple(in);
    if (!(in->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(in, MSG_LONGJMP);
    if (in->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, "MASK_IN");
  }
  kw_doubles(call, "LOCATION", 2, 3, m.L);
  double dims[2];
  if (in) {
    m.width = in->value.arr->dim[0], m.height = in->value.arr->dim[1];
  } else if (kw_doubles(call, "DIMENSIONS", 2, 2, dims)) {
    // The test is written as a negated conjunction so that NaN, which fails each comparison, is
    // refused too. The upper limit keeps the casts below within int64; a size of 2.9 becomes 2.
    if (!(dims[0] >= 1 && dims[1] >= 1 && dims[0] < 9.2e18 && dims[1] < 9.2e18))
      KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSIONS");
    m.width = static_cast<int64_t>(dims[0]), m.height = static_cast<int64_t>(dims[1]);
  }
  // 0 clears the mask, 1 fills it with 255, and other values leave the bytes alone. The default of
  // -1 therefore keeps the contents of MASK_IN.
  KWO_LONG64 init = in ? -1 : 0;
  if (KWO_VARIABLE *v = KWO_ogKw(call, "INITIALIZE")) init = og::long64_of(v);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "MASK_RULE")) {
    KWO_LONG64 rule = og::long64_of(v);
    // Only 0..2 have a meaning; an interior region would need a boundary
    // buffer that other values never get.
    if (rule < 0 || rule > 2) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "MASK_RULE");
    m.rule = static_cast<int>(rule);
  }
  double pc[2] = {0, 0};
  kw_doubles(call, "PIXEL_CENTER", 2, 2, pc);
  m.origin[0] = static_cast<float>(pc[0]), m.origin[1] = static_cast<float>(pc[1]);
  double nn[3] = {0, 0, 1}, xa[3];
  if (kw_doubles(call, "PLANE_NORMAL", 3, 3, nn)) {
    // The normal is rounded to float precision before it is normalised, so 0.1 enters as about
    // 0.1000000015. A zero vector skips the division and stays zero.
    for (double &x : nn) x = static_cast<float>(x);
    double l2 = nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2];
    if (l2 > 0 && l2 != 1.0)
      for (double &x : nn) x /= std::sqrt(l2);
  }
  kw_doubles(call, "PLANE_XAXIS", 3, 3, xa);
  if (KWO_VARIABLE *v = KWO_ogKw(call, "RUN_LENGTH")) m.run_length = og::long64_of(v) != 0;
  std::copy(nn, nn + 3, m.n);
  // Rows 0 and 1 of M give a point's x and y in the mask frame, and row 2 gives its depth across
  // the plane.
  plane_rotation(m.n, m.M);
  // w makes n.p + w zero for points p on the mask plane: the normal (0,0,1) through (0,0,5) gives
  // -5. coplanar compares it with the region's fourth plane term.
  m.w = -(m.n[0] * m.L[0] + m.n[1] * m.L[1] + m.n[2] * m.L[2]);
  double ML[3];
  for (int k = 0; k < 3; k++) ML[k] = m.M[3 * k] * m.L[0] + m.M[3 * k + 1] * m.L[1] + m.M[3 * k + 2] * m.L[2];
  // LOCATION is kept in rotated form because section_t rotates vertices without subtracting it: C
  // is then the depth of the mask plane, and base is what mark_section takes off later.
  m.base[0] = ML[0], m.base[1] = ML[1], m.C = ML[2];
  // A run-length call leaves here with target and bytes still null, so MASK_IN contributes only
  // its dimensions. The size product is taken in double because the int64 product could overflow.
  if (m.run_length) {
    // Run starts are 32-bit: a larger mask cannot be encoded.
    if (static_cast<double>(m.width) * static_cast<double>(m.height) > 4294967296.0)
      KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "RUN_LENGTH");
    return;
  }
  if (in) {
    // A named BYTE variable is filled in place; anything else is copied so
    // constants and shared values stay as they were.
    const bool own = in->type == TYP_BYTE && !(in->flags & (VAR_TEMPORARY | VAR_CONSTANT));
    if (own) {
      m.target = in;
    } else {
      KWO_VARIABLE *c = KWO_VarTypeConvert(in, TYP_BYTE);
      // Getting the input itself back means it was already BYTE but temporary or constant, so its
      // bytes are copied into a new array and later writes do not reach it.
      if (c == in) {
        KWO_MEMINT d[2] = {m.width, m.height};
        KWO_MakeTempArray(TYP_BYTE, 2, d, KWO_ARR_INI_NOP, &c);
        std::memcpy(c->value.arr->data, in->value.arr->data, static_cast<size_t>(m.width * m.height));
      }
      m.target = c;
    }
    m.bytes = m.target->value.arr->data;
    // This runs once the target is chosen, so it clears either the caller's own variable or the
    // copy. The other branch needs no such step because its array is created zeroed.
    if (init == 0) std::memset(m.bytes, 0, static_cast<size_t>(m.width * m.height));
  } else {
    KWO_MEMINT d[2] = {m.width, m.height};
    m.bytes = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, d, KWO_ARR_INI_ZERO, &m.target));
  }
  if (init == 1) std::memset(m.bytes, 255, static_cast<size_t>(m.width * m.height));
}

// Appends a pair, length then start index in the whole mask, for each stretch of nonzero bytes.
// With width 10 and row 2, set pixels 3 to 5 give 3, 23. A run ends at the end of its row even if
// the next row continues it, and an empty row adds nothing.
void Runs::append(const UCHAR *line, int64_t width, int64_t row) {
  for (int64_t x = 0; x < width;) {
    if (!line[x]) {
      x++;
      continue;
    }
    int64_t s = x;
    while (x < width && line[x]) x++;
    v.push_back(static_cast<KWO_ULONG>(x - s));
    v.push_back(static_cast<KWO_ULONG>(row * width + s));
  }
}

KWO_VARIABLE *Runs::result() const {
  // An empty list is answered as a scalar 0, so callers see a vector only when there is at least
  // one pair.
  if (v.empty()) return KWO_GettmpLong(0);
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_ULONG, static_cast<KWO_MEMINT>(v.size()), KWO_ARR_INI_NOP, &r);
  std::memcpy(d, v.data(), v.size() * sizeof(KWO_ULONG));
  return r;
}

// Compares two planes whose normals may point opposite ways. The mask plane (0,0,1) with w = -5
// and a region plane (0,0,-1,5) are both z = 5: the normals cancel, so the offsets must cancel as
// well. The tolerances are absolute, which suits normals of unit length.
bool coplanar(const MaskSetup &m, const double pl[4]) {
  const double *n = m.n;
  double c[3] = {n[1] * pl[2] - n[2] * pl[1], n[2] * pl[0] - n[0] * pl[2], n[0] * pl[1] - n[1] * pl[0]};
  bool par = std::fabs(c[0]) < 1e-8 && std::fabs(c[1]) < 1e-8 && std::fabs(c[2]) < 1e-8;
  if (!par) return false;
  bool opposite = std::fabs(n[0] + pl[0]) < 1e-8 && std::fabs(n[1] + pl[1]) < 1e-8 && std::fabs(n[2] + pl[2]) < 1e-8;
  return opposite ? std::fabs(m.w + pl[3]) < 1e-8 : std::fabs(m.w - pl[3]) < 1e-8;
}

namespace {

template <class T>
void mark_points_t(const T *v, int64_t n, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row) {
  auto *data = static_cast<UCHAR *>(ra.data);
  for (int64_t i = 0; i < n; i++) {
    double d[3] = {v[3 * i] - m.L[0], v[3 * i + 1] - m.L[1], v[3 * i + 2] - m.L[2]};
    double px = m.M[0] * d[0] + m.M[1] * d[1] + m.M[2] * d[2], py = m.M[3] * d[0] + m.M[4] * d[1] + m.M[5] * d[2];
    int64_t c = trunc64(px - ra.originX + 0.5), r = trunc64(py - ra.originY + 0.5);
    if (c < 0 || c >= ra.width) continue;
    if (row < 0 && r >= 0 && r < ra.height) data[r * ra.width + c] = 255;
    if (row >= 0 && r == row) data[c] = 255;
  }
}

// Draws the n - 1 segments between successive vertices and does not join the last to the first. A
// single vertex therefore draws nothing.
template <class T>
void draw_path_t(const T *v, int64_t n, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row) {
  KWO_AN_CLIP clip{0, 0, ra.width - 1, ra.height - 1};
  auto map = [&](int64_t i, float p[2]) {
    double d[3] = {v[3 * i] - m.L[0], v[3 * i + 1] - m.L[1], v[3 * i + 2] - m.L[2]};
    // Coordinates are subtracted and rotated in double and narrowed to float only at the end, so a
    // large LOCATION cancels before precision is lost.
    p[0] = static_cast<float>(m.M[0] * d[0] + m.M[1] * d[1] + m.M[2] * d[2]);
    p[1] = static_cast<float>(m.M[3] * d[0] + m.M[4] * d[1] + m.M[5] * d[2]);
  };
  for (int64_t i = 1; i < n; i++) {
    float a[2], b[2];
    map(i - 1, a), map(i, b);
    KWO_AN_EDGE e;
    // A segment for which no edge could be made is passed over, and the rest of the path is still
    // drawn.
    if (!KWO_anMakeEdge(&e, 1, 0, a[0], a[1], 0, b[0], b[1], 0, nullptr, nullptr, &ra, nullptr)) continue;
    KWO_anDrawEdge(&e, row >= 0, row, &clip, static_cast<UCHAR *>(ra.data), nullptr, &ra);
  }
}

// Collects where the outline crosses the mask plane, as x, y, z triples in the rotated frame with
// LOCATION not yet removed. The outline is treated as closed for each region type.
template <class T>
void section_t(const T *v, int64_t n, int type, const MaskSetup &m, std::vector<double> &out) {
  std::vector<double> q(static_cast<size_t>(3 * n));
  for (int64_t i = 0; i < n; i++)
    for (int k = 0; k < 3; k++)
      q[3 * i + k] = m.M[3 * k] * v[3 * i] + m.M[3 * k + 1] * v[3 * i + 1] + m.M[3 * k + 2] * v[3 * i + 2];
  auto edge = [&](int64_t ia, int64_t ib) {
    const double *a = &q[3 * ia], *b = &q[3 * ib];
    // An edge at constant depth has no single crossing, and the division for t below would be by
    // zero.
    if (b[2] == a[2]) return;
    if (!((m.C >= a[2] && m.C <= b[2]) || (m.C >= b[2] && m.C <= a[2]))) return;
    double t = (m.C - a[2]) / (b[2] - a[2]);
    // For depths 2 and 6 with C = 3, t is 0.25 and the point lies a quarter of the way along. A
    // vertex on the plane is taken only as the start of an edge (t = 0); t = 1 adds nothing,
    // because the next edge starts at that vertex. Type 0 has no real edges, so it keeps vertices
    // only.
    if (t == 0.0) {
      out.insert(out.end(), a, a + 3);
    } else if (t > 0.0 && t < 1.0 && type != 0) {
      // The point is kept in the store's precision.
      for (int k = 0; k < 3; k++) out.push_back(static_cast<T>(a[k] + t * (b[k] - a[k])));
    }
  };
  for (int64_t i = 1; i < n; i++) edge(i - 1, i);
  if (n > 0) edge(n - 1, 0);
}

// A digital line between two pixels, drawn symmetrically from both ends:
// at each major step from the nearer end the minor offset is the exact one
// rounded half up, so both directions give one set of pixels. Only the
// major coordinates inside 0..span-1 are visited, so far ends stay cheap.
template <class Plot>
void mask_draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width, int64_t height, Plot plot) {
  // The ends can lie up to about 8e18 from zero on either side, so their difference can exceed 64
  // bits; the products in minor are larger still.
  const __int128 dx = static_cast<__int128>(x1) - x0, dy = static_cast<__int128>(y1) - y0;
  const bool steep = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
  // a is the axis with the larger extent and b the other one, with x taken on a tie. Ordering the
  // ends by a lets the loop run upwards whichever way the line was given.
  __int128 a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) std::swap(a0, a1), std::swap(b0, b1);
  const __int128 len = a1 - a0, db = b1 - b0, sgn = db < 0 ? -1 : 1, adb = db < 0 ? -db : db;
  auto minor = [&](__int128 a) {
    // The major extent is the larger, so a length of 0 means both ends are the same pixel;
    // returning here avoids a division by zero.
    if (len == 0) return b0;
    __int128 i = a - a0, j = a1 - a;
    // For (0,0) to (4,2), steps 1 and 2 count from the near end and step 3 from the far end, each
    // with an offset of 1, giving rows 0, 1, 1, 1, 2.
    return i <= j ? b0 + sgn * ((2 * i * adb + len) / (2 * len)) : b1 - sgn * ((2 * j * adb + len) / (2 * len));
  };
  const __int128 span = steep ? height : width;
  const __int128 from = a0 > 0 ? a0 : 0, to = a1 < span - 1 ? a1 : span - 1;
  for (__int128 a = from; a <= to; a++) {
    __int128 b = minor(a);
    // Minor values this far out are off the raster anyway, and skipping them keeps the casts to
    // int64 in range.
    if (b < -(__int128{1} << 62) || b > (__int128{1} << 62)) continue;
    steep ? plot(static_cast<int64_t>(b), static_cast<int64_t>(a)) : plot(static_cast<int64_t>(a), static_cast<int64_t>(b));
  }
}

}  // namespace

// Picks the vertex type by which accessor answers. With neither, nothing is drawn and the raster
// stays as it was; the path and section calls below follow the same pattern.
void mark_points(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row) {
  if (float *f = verts_f(r)) mark_points_t(f, *r.nused, m, ra, row);
  else if (double *d = verts_d(r)) mark_points_t(d, *r.nused, m, ra, row);
}
void draw_path(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int64_t row) {
  if (float *f = verts_f(r)) draw_path_t(f, *r.nused, m, ra, row);
  else if (double *d = verts_d(r)) draw_path_t(d, *r.nused, m, ra, row);
}
void section_points(const Rec &r, const MaskSetup &m, std::vector<double> &out) {
  if (float *f = verts_f(r)) section_t(f, *r.nused, *r.type, m, out);
  else if (double *d = verts_d(r)) section_t(d, *r.nused, *r.type, m, out);
}

// Passing -LOCATION and M puts the edges in the same frame as mark_points, so polygons and points
// line up. The result is null when the store has no vertices, and callers must test for it.
KWO_AN_EDGE *polygon_list(const Rec &r, const MaskSetup &m, KWO_AN_RASTER &ra, int32_t number, int hole) {
  const double off[3] = {-m.L[0], -m.L[1], -m.L[2]};
  if (float *f = verts_f(r)) return KWO_anPrepEdgeListFloat(number, f, *r.nused, off, m.M, hole, &ra);
  if (double *d = verts_d(r)) return KWO_anPrepEdgeListDouble(number, d, *r.nused, off, m.M, hole, &ra);
  return nullptr;
}

void mark_section(const std::vector<double> &pts, const MaskSetup &m, KWO_AN_RASTER &ra, int type, int64_t row) {
  auto *data = static_cast<UCHAR *>(ra.data);
  // Crossings are placed relative to the pixel of LOCATION, both rounded separately before
  // subtracting. With origin 0 and base 10, a crossing at 12.7 rounds to 13 and lands in column 3.
  const int64_t bx = trunc64(m.base[0] - ra.originX + 0.5), by = trunc64(m.base[1] - ra.originY + 0.5);
  struct P {
    int64_t c, r;
  };
  std::vector<P> p;
  for (size_t i = 0; i + 2 < pts.size(); i += 3)
    p.push_back({trunc64(pts[i] - ra.originX + 0.5) - bx, trunc64(pts[i + 1] - ra.originY + 0.5) - by});
  auto inside = [&](const P &q) { return q.c >= 0 && q.c < ra.width && q.r >= 0 && q.r < ra.height; };
  // Points and paths enclose no area, so their crossings are marked as single pixels.
  if (type != 2) {
    for (const P &q : p) {
      if (row < 0 && inside(q)) data[q.r * ra.width + q.c] = 255;
      if (row >= 0 && q.r == row && q.c >= 0 && q.c < ra.width) data[q.c] = 255;
    }
    return;
  }
  // The crossings lie along one line, so ordering them by column plus row lets neighbours be
  // paired as the two ends of an inside stretch. Ties keep their outline order.
  std::stable_sort(p.begin(), p.end(), [](const P &a, const P &b) { return a.c + a.r < b.c + b.r; });
  auto set = [&](int64_t x, int64_t y) {
    if (x < 0 || x >= ra.width) return;
    if (row < 0 && y >= 0 && y < ra.height) data[y * ra.width + x] = 255;
    if (row >= 0 && y == row) data[x] = 255;
  };
  auto byte_at = [&](const P &q) -> UCHAR * {
    if (q.c < 0 || q.c >= ra.width) return nullptr;
    if (row < 0) return q.r >= 0 && q.r < ra.height ? &data[q.r * ra.width + q.c] : nullptr;
    return q.r == row ? &data[q.c] : nullptr;
  };
  // Pairs are taken two at a time, so a last crossing without a partner draws nothing.
  for (size_t i = 0; i + 1 < p.size(); i += 2) {
    if (row < 0 && !inside(p[i])) continue;
    UCHAR *e0 = byte_at(p[i]), *e1 = byte_at(p[i + 1]);
    // The end bytes are saved before the line is drawn, since rule 1 puts back the old values
    // instead of zeros. A pixel already set by MASK_IN or an earlier pair stays set.
    UCHAR s0 = e0 ? *e0 : 0, s1 = e1 ? *e1 : 0;
    mask_draw_line(p[i].c, p[i].r, p[i + 1].c, p[i + 1].r, ra.width, ra.height, set);
    if (ra.rule == 1) {
      // Interior only: the segment leaves out its end pixels.
      if (e1) *e1 = s1;
      if (e0) *e0 = s0;
    }
  }
}

// ---- containment

namespace {

// Gives 0 when P is on the infinite line through A and B, 1 when (P-A)x(B-A) points along n, and
// -1 otherwise. For A = (0,0,0), B = (4,0,0), n = (0,0,1) and P = (1,1,0) the z component is -4,
// so the answer is -1: the left of an edge, seen from the tip of n, is negative.
int side_of_edge(const double P[3], const double A[3], const double B[3], const double n[3]) {
  double p[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]}, b[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  double w[3] = {p[1] * b[2] - p[2] * b[1], p[2] * b[0] - p[0] * b[2], p[0] * b[1] - p[1] * b[0]};
  if (w[0] == 0 && w[1] == 0 && w[2] == 0) return 0;
  for (int k = 2; k >= 0; k--) {
    // Components are tried from z down to x, and one where both vectors are zero says nothing. The
    // first other component decides, and if only one of the two is nonzero there the answer is -1.
    if (n[k] == 0 && w[k] == 0) {
      if (k == 0) return 1;
      continue;
    }
    return n[k] != 0 && w[k] != 0 && (n[k] > 0) == (w[k] > 0) ? 1 : -1;
  }
  return 1;
}

// Walks the whole outline and counts the edges met by the ray from P through vertex 0; an odd
// count is interior. n must be at least 1, since the last vertex is read first, and a null plane
// is fitted here. In the square (0,0), (4,0), (4,4), (0,4), the point (2,1) meets one edge and
// (6,1) meets two.
template <class T>
int contains_t(double x, double y, double z, const T *v, int64_t n, const double *plane_in) {
  double fitted[4];
  const double *pl = plane_in;
  if (!pl) {
    fit_plane_f_or_d(v, n, fitted);
    pl = fitted;
  }
  double s = pl[0] * x + pl[1] * y + pl[2] * z + pl[3];
  // A point farther than 1e-8 from the plane is exterior before any edge is looked at.
  if (s > 1e-8 || s < -1e-8) return 0;
  const double P[3] = {x, y, z};
  auto V = [&](int64_t i, double out[3]) {
    for (int k = 0; k < 3; k++) out[k] = static_cast<double>(v[3 * i + k]);
  };
  double q[3], p[3], a[3];
  // Starting from the last vertex makes the closing edge the first one tested.
  V(n - 1, q);
  if (P[0] == q[0] && P[1] == q[1] && P[2] == q[2]) return 3;
  V(0, a);
  int64_t count = 0;
  for (int64_t i = 0; i < n; i++) {
    V(i, p);
    if (P[0] == p[0] && P[1] == p[1] && P[2] == p[2]) return 3;
    int h = side_of_edge(P, q, p, pl);
    if (h == 0) {
      // On the edge's line, one coordinate that varies along the edge is enough to tell whether P
      // is between its ends. For the edge (0,0) to (4,0), the point (6,0) is on the line but
      // outside the range, so the walk goes on.
      if (q[0] != p[0]) {
        if (P[0] >= std::min(q[0], p[0]) && P[0] <= std::max(q[0], p[0])) return 2;
      } else if (q[1] != p[1]) {
        if (P[1] >= std::min(q[1], p[1]) && P[1] <= std::max(q[1], p[1])) return 2;
      } else if (P[0] == q[0] && P[1] == q[1]) {
        return 2;
      }
    } else {
      int l = side_of_edge(P, a, q, pl), m = side_of_edge(P, a, p, pl);
      // The two ends must fall on different sides of the ray's line, with 0 counted as the
      // negative side, so a vertex exactly on that line belongs to one side only. The sign of h
      // then keeps crossings on the ray and drops those behind P.
      if ((l > 0 && m <= 0 && h < 0) || (l <= 0 && m > 0 && h > 0)) count++;
    }
    std::copy(p, p + 3, q);
  }
  return count % 2 ? 1 : 0;
}

// Edges of a region lying in a plane z = const, bucketed by rows of y, so
// that a point in that plane meets only the edges whose y range holds it
// instead of walking them all. Away from the outline the crossing parity of
// a ray towards +x equals the walk's; a point on a vertex or an edge, or
// within rounding of an edge's line, is left to the walk itself, whose
// exact rules then decide.
struct FlatEdges {
  // Stays false on each early return of flat_edges, which sends the points to contains_t instead.
  bool usable = false;
  // z is the exact height shared by the vertices, x0 to y1 their bounding box, and per_row the
  // number of rows per unit of y.
  double z = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, per_row = 0;
  int64_t rows = 0;
  std::vector<double> xy;       // the vertices' x and y
  std::vector<int64_t> start;   // row r's edges are at[start[r] .. start[r + 1])
  std::vector<int64_t> at;      // edge i joins vertex i - 1 (n - 1 for 0) and i
};

// Small regions are walked directly: the index would not pay.
constexpr int64_t kIndexedVertices = 16;

// With y0 = 0 and 2 rows per unit over 16 rows, y = 3.7 gives row 7, and the top y = 8 gives 16,
// clamped to 15. Edges and points use this same nondecreasing mapping, so an edge whose y range
// holds a point is always listed in that point's row.
int64_t row_of(const FlatEdges &e, double y) {
  const double r = std::floor((y - e.y0) * e.per_row);
  return r < 0 ? 0 : r >= static_cast<double>(e.rows) ? e.rows - 1 : static_cast<int64_t>(r);
}

// Builds the row index in two passes over the edges, first counting and then placing. It declines
// small regions, a missing plane, vertices not at exactly one z, and coordinates that are not
// finite.
template <class T> FlatEdges flat_edges(const T *v, int64_t n, const double *pl) {
  FlatEdges e;
  if (n < kIndexedVertices || !pl || pl[2] == 0) return e;
  e.z = static_cast<double>(v[2]);
  e.xy.resize(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; i++) {
    if (static_cast<double>(v[3 * i + 2]) != e.z) return e;
    e.xy[2 * i] = static_cast<double>(v[3 * i]), e.xy[2 * i + 1] = static_cast<double>(v[3 * i + 1]);
  }
  e.x0 = e.x1 = e.xy[0], e.y0 = e.y1 = e.xy[1];
  for (int64_t i = 0; i < n; i++) {
    const double x = e.xy[2 * i], y = e.xy[2 * i + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) return e;
    e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
  }
  e.rows = std::min<int64_t>(n, 65536);
  // An outline of no height gets 0 rows per unit, which puts each edge and point in row 0. A tiny
  // height can overflow the division, and the next line declines that case.
  e.per_row = e.y1 > e.y0 ? static_cast<double>(e.rows) / (e.y1 - e.y0) : 0.0;
  if (!std::isfinite(e.per_row)) return e;
  // Counts are stored one slot up so that the running sum turns them into start offsets: 2, 0 and
  // 3 edges become 0, 2, 2, 5.
  std::vector<int64_t> count(static_cast<size_t>(e.rows) + 1, 0);
  auto span = [&](int64_t i, int64_t &r0, int64_t &r1) {
    const int64_t a = i == 0 ? n - 1 : i - 1;
    const double ya = e.xy[2 * a + 1], yb = e.xy[2 * i + 1];
    r0 = row_of(e, std::min(ya, yb)), r1 = row_of(e, std::max(ya, yb));
  };
  for (int64_t i = 0, r0, r1; i < n; i++) {
    span(i, r0, r1);
    for (int64_t r = r0; r <= r1; r++) count[static_cast<size_t>(r) + 1]++;
  }
  for (int64_t r = 0; r < e.rows; r++) count[static_cast<size_t>(r) + 1] += count[static_cast<size_t>(r)];
  // The offsets are copied out first because the second pass advances count as its write
  // positions.
  e.start = count;
  e.at.resize(static_cast<size_t>(count.back()));
  for (int64_t i = 0, r0, r1; i < n; i++) {
    span(i, r0, r1);
    for (int64_t r = r0; r <= r1; r++) e.at[static_cast<size_t>(count[static_cast<size_t>(r)]++)] = i;
  }
  e.usable = true;
  return e;
}

// The code of a point in the index's plane, or -1 when the walk must decide.
int flat_contains(const FlatEdges &e, int64_t n, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return -1;  // no row to take
  // A point outside the bounding box is exterior without a look at any edge.
  if (x < e.x0 || x > e.x1 || y < e.y0 || y > e.y1) return 0;
  const int64_t r = row_of(e, y);
  bool inside = false;
  for (int64_t k = e.start[static_cast<size_t>(r)]; k < e.start[static_cast<size_t>(r) + 1]; k++) {
    const int64_t i = e.at[static_cast<size_t>(k)], a = i == 0 ? n - 1 : i - 1;
    const double ax = e.xy[2 * a], ay = e.xy[2 * a + 1], bx = e.xy[2 * i], by = e.xy[2 * i + 1];
    if ((x == ax && y == ay) || (x == bx && y == by)) return -1;
    // A row also lists edges that pass through it above or below the point; these cannot be
    // crossed.
    if (y < std::min(ay, by) || y > std::max(ay, by)) continue;
    // The z component of side_of_edge's cross product, the same operations.
    const double p0 = x - ax, p1 = y - ay, b0 = bx - ax, b1 = by - ay;
    const double w = p0 * b1 - p1 * b0;
    // w near zero relative to its two products could have either sign after rounding, so the exact
    // walk decides. This also catches horizontal edges at the point's own y, where w is 0.
    if (std::fabs(w) <= 1e-14 * (std::fabs(p0 * b1) + std::fabs(p1 * b0))) return -1;
    // Counting an end as above only when its y is strictly greater makes a vertex shared by two
    // edges at the ray's height count consistently. For the edge (4,0) to (4,4) and the point
    // (1,2), w is -12, so the edge lies towards +x and flips the parity.
    if ((ay > y) != (by > y) && (by > ay ? w < 0 : w > 0)) inside = !inside;
  }
  return inside ? 1 : 0;
}

// The index is built once for the whole list of points. It serves only points at exactly its z;
// the others, and those it answers with -1, go through contains_t. The plane tolerance is applied
// first, as the walk does.
template <class T>
void contains_all(const Points &p, const T *v, int64_t n, const double *pl, std::vector<KWO_UINT> &codes) {
  const FlatEdges e = flat_edges(v, n, pl);
  for (int64_t i = 0; i < p.n; i++) {
    const double *q = &p.xyz[3 * i];
    int c = -1;
    if (e.usable && q[2] == e.z) {
      const double s = pl[0] * q[0] + pl[1] * q[1] + pl[2] * q[2] + pl[3];
      c = s > 1e-8 || s < -1e-8 ? 0 : flat_contains(e, n, q[0], q[1]);
    }
    codes[static_cast<size_t>(i)] = static_cast<KWO_UINT>(c >= 0 ? c : contains_t(q[0], q[1], q[2], v, n, pl));
  }
}

}  // namespace

// These overloads let the templates above pick the fit by vertex type.
void fit_plane_f_or_d(const float *v, int64_t n, double pl[4]) { fit_plane_f(v, n, pl); }
void fit_plane_f_or_d(const double *v, int64_t n, double pl[4]) { fit_plane_d(v, n, pl); }

int contains_f(double x, double y, double z, const float *v, int64_t n, const double *plane) {
  return contains_t(x, y, z, v, n, plane);
}
int contains_d(double x, double y, double z, const double *v, int64_t n, const double *plane) {
  return contains_t(x, y, z, v, n, plane);
}

Points read_points(int nargs, KWO_VARIABLE **args) {
  Points p;
  // The pointer refers to the argument itself or to a converted copy held by g, so g must outlive
  // its use.
  auto doubles = [](KWO_VARIABLE *v, Tmp &g) -> const double * {
    KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
    if (d != v) g.v = d;
    return (d->flags & VAR_ARRAY) ? reinterpret_cast<double *>(d->value.arr->data) : &d->value.d;
  };
  if (nargs == 1) {
    KWO_VARIABLE *v = args[0];
    if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
    const KWO_ARRAY *a = v->value.arr;
    int64_t d0;
    if (a->n_dim == 1) {
      if (a->n_elts > 3) KWO_Message(KWO_M_ARRAY_TOOMANYELTS, MSG_LONGJMP);
      // A single coordinate has no y to read.
      if (a->n_elts < 2) KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "(2,N) or (3,N)", KWO_VarName(v));
      // A single point, whether from a plain vector or from an (n,1) array, is flagged so that the
      // answer becomes a scalar.
      d0 = a->n_elts, p.n = 1, p.scalar = true;
    } else if (a->n_dim == 2) {
      d0 = a->dim[0];
      if (d0 != 2 && d0 != 3) KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "(2,N) or (3,N)", KWO_VarName(v));
      p.n = a->dim[1], p.scalar = p.n == 1;
    } else {
      KWO_Message(KWO_M_ARRAY_ONLY1OR2DIM, MSG_LONGJMP, KWO_VarName(v));
      return p;
    }
    Tmp g;
    const double *s = doubles(v, g);
    // Filling with zeros first gives two-coordinate points z = 0. In a (2,N) array, point 1 reads
    // elements 2 and 3.
    p.xyz.assign(static_cast<size_t>(3 * p.n), 0.0);
    for (int64_t i = 0; i < p.n; i++)
      for (int k = 0; k < d0; k++) p.xyz[3 * i + k] = s[d0 * i + k];
    return p;
  }
  KWO_VARIABLE *X = args[0];
  p.n = og_attr::count_of(X);
  p.scalar = p.n == 1;
  for (int a = 1; a < nargs; a++) {
    KWO_VARIABLE *o = args[a];
    // Separate coordinates must match X in count; a scalar is accepted only when X holds one
    // value, and is not spread over many points.
    bool ok = (o->flags & VAR_ARRAY) ? o->value.arr->n_elts == p.n : p.n == 1;
    if (!ok) KWO_Message(KWO_M_COUNT_MISMATCH, MSG_LONGJMP, KWO_VarName(X), KWO_VarName(o));
  }
  p.xyz.assign(static_cast<size_t>(3 * p.n), 0.0);
  for (int a = 0; a < nargs && a < 3; a++) {
    Tmp g;
    const double *s = doubles(args[a], g);
    for (int64_t i = 0; i < p.n; i++) p.xyz[3 * i + a] = s[i];
  }
  return p;
}

KWO_VARIABLE *codes_result(const Points &p, const std::vector<KWO_UINT> &codes) {
  if (p.scalar) return KWO_GettmpUInt(codes.empty() ? 0 : codes[0]);
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_UINT, p.n, KWO_ARR_INI_ZERO, &r);
  std::memcpy(d, codes.data(), codes.size() * sizeof(KWO_UINT));
  return r;
}

namespace {
// Null until roi_mask_init has run, which must come before the first COMPUTEMASK call.
KWO_OG_TABLE *g_mask = nullptr;
}

const KWO_OG_TABLE *mask_table() { return g_mask; }


// The raster only borrows its memory from m and b, so both must outlive it. For run lengths its
// data is the one-row line buffer, otherwise the full mask. Without want_boundary the boundary
// pointer stays null.
KWO_AN_RASTER make_raster(const MaskSetup &m, MaskBuffers &b, bool want_boundary) {
  KWO_AN_RASTER ra{};
  ra.width = m.width, ra.height = m.height;
  if (m.run_length) b.line.make(m.width, "Scanline Buffer for RLE");
  ra.data = m.run_length ? static_cast<void *>(b.line.p) : static_cast<void *>(m.bytes);
  if (want_boundary) b.boundary.make(m.width, "Edge boundary mask");
  ra.boundary = b.boundary.p;
  ra.rule = m.rule;
  ra.output = 0;
  ra.originX = m.origin[0], ra.originY = m.origin[1];
  ra.singleRow = m.run_length;
  return ra;
}

namespace {
// Carries the setup and buffers through the untyped pointer of the scan callbacks.
struct ScanCtx {
  const MaskSetup *m;
  MaskBuffers *b;
};
UCHAR *row_mask(void *c, int64_t row) {
  auto *s = static_cast<ScanCtx *>(c);
  // Under rule 1 no mask row is handed to the scan.
  if (s->m->rule == 1) return nullptr;
  return s->m->run_length ? s->b->line.p : s->m->bytes + row * s->m->width;
}
// Encodes the finished row and then clears the line; otherwise its pixels would show up again in
// the next row's runs. It does nothing for a full mask.
void row_done(void *c, int64_t row) {
  auto *s = static_cast<ScanCtx *>(c);
  if (!s->m->run_length) return;
  s->b->runs.append(s->b->line.p, s->m->width, row);
  s->b->line.clear();
}
}  // namespace

void scan_lists(KWO_AN_EDGE **lists, int n, const MaskSetup &m, MaskBuffers &b, KWO_AN_RASTER &ra, int64_t first,
                int64_t last) {
  // The context lives on the stack, so the callbacks may use it only during this call.
  ScanCtx ctx{&m, &b};
  KWO_anScanRows(lists, n, &ra, first, last, row_mask, row_done, &ctx);
}

// Gives rows drawn without the edge scan the same encode-and-clear step.
void encode_row(const MaskSetup &m, MaskBuffers &b, int64_t row) {
  ScanCtx ctx{&m, &b};
  row_done(&ctx, row);
}

}  // namespace roi

using namespace roi;

// Answers a scalar 0 when the region has no data or its store is gone. Otherwise it returns the
// mask or the run list, and a region without vertices returns the mask just as it was initialised.
KWO_VARIABLE *roi_computemask(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  Rec r = method_self(&call, g_mask, argc, argv, argk, KWO_OG_SET, plain);
  if (!*r.data) return KWO_GettmpLong(0);
  if (!store(r)) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOanROI data");
    return KWO_GettmpLong(0);
  }
  MaskSetup m;
  mask_setup(&call, m);
  // Only a temporary mask is owned here; a MASK_IN variable filled in place belongs to the caller
  // and must not be freed.
  Tmp target(m.target && (m.target->flags & VAR_TEMPORARY) ? m.target : nullptr);
  // The plane must be current before coplanar compares it with the mask plane.
  settle_plane(r);
  const bool interior = (*r.flags & kInterior) != 0;
  MaskBuffers b;
  const bool polygon = *r.type == 2;
  KWO_AN_RASTER ra = make_raster(m, b, polygon && (m.rule == 1 || (m.rule == 2 && interior)));
  // Run lengths redraw the region once for each row into the line buffer, while a full mask needs
  // a single pass.
  const int64_t rows = m.run_length ? m.height : 1;
  auto finish = [&]() -> KWO_VARIABLE * {
    if (m.run_length) return b.runs.result();
    // Releasing the temporary hands it to the caller; without that, the guard would free the
    // returned mask.
    return target.v ? target.release() : m.target;
  };
  if (*r.nused <= 0 || (*r.prec != 0 && *r.prec != 1)) return finish();
  if (coplanar(m, r.plane)) {
    if (*r.type == 0 || *r.type == 1) {
      for (int64_t row = 0; row < rows; row++) {
        if (*r.type == 0) mark_points(r, m, ra, m.run_length ? row : -1);
        else draw_path(r, m, ra, m.run_length ? row : -1);
        if (m.run_length) encode_row(m, b, row);
      }
    } else if (polygon) {
      KWO_AN_EDGE *list = polygon_list(r, m, ra, 0, interior);
      if (list) scan_lists(&list, 1, m, b, ra, 0, m.height - 1);
    }
    return finish();
  }
  std::vector<double> pts;
  // The crossings do not depend on the row, so they are found once and reused.
  section_points(r, m, pts);
  if (!pts.empty())
    for (int64_t row = 0; row < rows; row++) {
      mark_section(pts, m, ra, *r.type, m.run_length ? row : -1);
      if (m.run_length) encode_row(m, b, row);
    }
  return finish();
}

KWO_VARIABLE *roi_containspoints(int argc, KWO_VARIABLE *argv[], char *) {
  Rec r = rec_of(KWO_ogSelf(argv[0]));
  og_attr::settle(r.hv, {"DATA"});
  Points p = read_points(argc - 1, argv + 1);
  // Codes start at 0, so a region with no vertices or a lost store reports each point as exterior.
  std::vector<KWO_UINT> codes(static_cast<size_t>(p.n), 0);
  if (!store(r)) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, *r.data ? "KWOanROI data" : "<NullObject>");
  } else if (*r.nused > 0 && (*r.prec == 0 || *r.prec == 1)) {
    // contains_all takes the stored plane as given, so a stale one is refitted first.
    settle_plane(r);
    if (verts_f(r)) contains_all(p, verts_f(r), *r.nused, r.plane, codes);
    else contains_all(p, verts_d(r), *r.nused, r.plane, codes);
  }
  return codes_result(p, codes);
}

void roi_mask_init() {
  const KWO_OG_PROP *lists[] = {kMaskProps};
  g_mask = KWO_ogTableMake("KWOANROI", lists, 1);
}
