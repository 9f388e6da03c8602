// KWOgrPlot data: the vertex array made from the data arguments and the
// DATAY/DATAX keywords, and the line record built from it (NSUM averages,
// the value window, polar points, the cut to XRANGE/YRANGE and the step
// styles).
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cerrno>
#include <cmath>
#include <new>

#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_plot.h"
#include "op_util.h"

namespace {

using namespace op_plot;

KWO_LONG flags_of(KWO_HEAPVAR *s) { return *og::lng(s, "PLOTFLAGS"); }
double dtag(KWO_HEAPVAR *s, const char *t) { return *static_cast<double *>(KWO_ogTag(s, t)); }
double *drange(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }

// Meant for float and double alone, as the size of T decides the type code.
template <typename T> constexpr int type_of() { return sizeof(T) == 8 ? TYP_DOUBLE : TYP_FLOAT; }
// A plain cast of the array's memory: nothing compares T with the variable's type, so the caller
// must have converted the variable or tested its type first.
template <typename T> T *data_as(KWO_VARIABLE *v) { return reinterpret_cast<T *>(op::data_of(v)); }

// The z every point gets when the array is made.
double z_of(KWO_HEAPVAR *s) { return (flags_of(s) & kUseZ) ? dtag(s, "ZVALUE") : 0.0; }

// Converts both arguments to T, takes the shorter count (5 y values with 3 x values give 3 points)
// and gathers the ranges while it fills the triples.
template <typename T>
KWO_VARIABLE *make_vertices_t(KWO_VARIABLE *x, KWO_VARIABLE *y, double zd, int32_t *np, double mn[3], double mx[3]) {
  // Tested before ty and tx exist, so this long jump leaves the function with neither of them
  // constructed.
  for (KWO_VARIABLE *a : {y, x})
    if (a && !(a->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(a));
  op::TmpVar ty, tx;
  KWO_VARIABLE *yc = ty.hold(y, KWO_VarTypeConvert(y, type_of<T>()));
  KWO_VARIABLE *xc = x ? tx.hold(x, KWO_VarTypeConvert(x, type_of<T>())) : nullptr;
  int32_t n = static_cast<int32_t>(op::count_of(yc));
  if (xc && op::count_of(xc) < n) n = static_cast<int32_t>(op::count_of(xc));
  const T *yv = data_as<T>(yc), *xv = xc ? data_as<T>(xc) : nullptr;
  const T z = static_cast<T>(zd);
  KWO_VARIABLE *res = nullptr;
  const KWO_MEMINT dims[2] = {3, n};
  T *out = reinterpret_cast<T *>(KWO_MakeTempArray(type_of<T>(), 2, dims, KWO_ARR_INI_NOP, &res));
  double ylo = 0, yhi = 0;
  // The y range starts at the first finite y, so leading NaN values cannot spoil the comparisons
  // below; with no finite y it stays 0 to 0.
  for (int32_t i = 0; i < n; ++i)
    if (std::isfinite(static_cast<double>(yv[i]))) {
      ylo = yhi = yv[i];
      break;
    }
  // The x range counts every x given, even where y is not finite. For x = 1, 9, 3 and y = 2, NaN,
  // 4 the range is 1 to 9, though point 1 is stored with x = 0.
  double xlo = xv ? xv[0] : 0, xhi = xv ? xv[0] : (n - 1);
  for (int32_t i = 0; i < n; ++i) {
    const bool fin = std::isfinite(static_cast<double>(yv[i]));
    T xi = static_cast<T>(i);
    if (xv) {
      if (xv[i] < xlo) xlo = xv[i];
      if (xv[i] > xhi) xhi = xv[i];
      xi = fin ? xv[i] : T(0);
    }
    if (fin) {
      if (yv[i] < ylo) ylo = yv[i];
      if (yv[i] > yhi) yhi = yv[i];
    }
    out[3 * i] = xi;
    // A y that is not finite is stored unchanged; build_t later recognises it and marks the point
    // invalid.
    out[3 * i + 1] = yv[i];
    out[3 * i + 2] = z;
  }
  mn[0] = xlo, mn[1] = ylo, mn[2] = z;
  mx[0] = xhi, mx[1] = yhi, mx[2] = z;
  *np = n;
  return res;
}

// The value of a keyword converted to T, or null after a refusal.
template <typename T> KWO_VARIABLE *converted(KWO_VARIABLE *v, op::TmpVar &tmp, KWO_OG_CALL *c) {
  // Conversion errors are suppressed and caught in st, so that a failure becomes a refusal in the
  // call. The caller supplies tmp because the result is used after this function returns.
  KWO_MSG_ERRSTATE st{};
  KWO_VARIABLE *r = KWO_VarTypeConvertErrstate(v, type_of<T>(), MSG_SUPPRESS, &st);
  if (!r) {
    og_gr::refuse_state(c, st);
    return nullptr;
  }
  return tmp.hold(v, r);
}

bool data_array(KWO_VARIABLE *v, const char *kw, KWO_OG_CALL *c) {
  if (!(v->flags & VAR_ARRAY)) {
    op::refuse(c, KWO_M_NOTARRAY, kw);
    return false;
  }
  // Point counts and indices of the line record are int32_t, so a longer array is refused before
  // anything narrows its count.
  if (v->value.arr->n_elts > INT32_MAX) {
    op::refuse(c, KWO_M_NOMEMINT64, kw);
    return false;
  }
  return true;
}

// The x of point i of a vertex array of either type.
double x_at(KWO_VARIABLE *d, KWO_MEMINT i) {
  return d->type == TYP_DOUBLE ? data_as<double>(d)[3 * i] : data_as<float>(d)[3 * i];
}
// Three elements make a point. Null or a scalar gives 0, which lets set_datay_t ask before any
// DATA is set.
KWO_MEMINT points_of(KWO_VARIABLE *d) { return d && (d->flags & VAR_ARRAY) ? d->value.arr->n_elts / 3 : 0; }

template <typename T> int set_datay_t(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  op::TmpVar tv;
  KWO_VARIABLE *yc = converted<T>(v, tv, c);
  if (!yc) return 0;
  const KWO_MEMINT n = op::count_of(yc);
  KWO_VARIABLE *res = nullptr;
  const KWO_MEMINT dims[2] = {3, n};
  T *out = reinterpret_cast<T *>(KWO_MakeTempArray(type_of<T>(), 2, dims, KWO_ARR_INI_NOP, &res));
  og::Tmp guard(res);
  KWO_VARIABLE *old = og_attr::held(*og::ref(s, "DATA"));
  // The old x values survive only if there is one for each new y. With 10 old points, 4 new values
  // keep the first four x; 12 new values get the indices 0 to 11 throughout. The old array must be
  // read before DATA is replaced below.
  const bool keep_x = points_of(old) >= n;
  const T *y = data_as<T>(yc);
  const T z = static_cast<T>(z_of(s));
  for (KWO_MEMINT i = 0; i < n; ++i) {
    out[3 * i] = keep_x ? static_cast<T>(x_at(old, i)) : static_cast<T>(i);
    out[3 * i + 1] = y[i];
    out[3 * i + 2] = z;
  }
  *og::ref(s, "DATA") = igGraphicSetData(s, res, 1);
  return 1;
}

// T is the type of x; the type of d is tested on its own. Only the first element of each triple is
// written, so y and z stay as they are.
template <typename T> void put_x(KWO_VARIABLE *d, const T *x, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; ++i) {
    if (d->type == TYP_DOUBLE)
      data_as<double>(d)[3 * i] = static_cast<double>(x[i]);
    else
      data_as<float>(d)[3 * i] = static_cast<float>(x[i]);
  }
}

// ---- the line record

template <typename T> struct Pt {
  T x, y, z;
};

// Cuts segments and appends the result to the vertices and the polyline list. In L.conn each
// polyline is a count followed by its vertex indices, and -1 ends the list: polylines of 3 and 2
// vertices give 3,0,1,2,2,3,4,-1. Segments must come in drawing order, with finish last.
template <typename T> struct Builder {
  LineData &L;
  std::vector<T> &line;
  bool cut_x, cut_y;
  T xlo, xhi, ylo, yhi;
  // On a cut axis these hold the given range and do not change; on an uncut axis they start
  // inverted and grow with each appended vertex.
  double lx[2], ly[2];  // the line's own ranges
  int32_t cur = 0;      // the count entry of the current polyline
  bool overflow_said = false;

  // What is left of one segment, two vertices at most. newline says that they start a new polyline
  // instead of continuing the current one.
  struct Out {
    Pt<T> v[2];
    int n = 0;
    bool newline = false;
    void put(const Pt<T> &p) { v[n++] = p; }
  };

  // Callers pass points on different sides of the limit, so the divisor is not zero. The cut
  // coordinate is set to the limit itself, free of rounding. From (0,0) to (4,8) with x cut at 1,
  // y is 0 + 8 / 4 * 1 = 2.
  static Pt<T> cross(const Pt<T> &p, const Pt<T> &c, int axis, T at) {
    if (axis == 0) return {at, static_cast<T>(p.y + (c.y - p.y) / (c.x - p.x) * (at - p.x)), c.z};
    return {static_cast<T>(p.x + (c.x - p.x) / (c.y - p.y) * (at - p.y)), at, c.z};
  }
  // -1 below, 0 inside, 1 above.
  static int side(T v, T lo, T hi) { return v < lo ? -1 : (v > hi ? 1 : 0); }

  // Cut of one segment on one axis.
  static Out cut1(const Pt<T> *p, const Pt<T> &c, int axis, T lo, T hi, bool pair) {
    Out o;
    auto val = [axis](const Pt<T> &q) { return axis == 0 ? q.x : q.y; };
    const int sc = side(val(c), lo, hi);
    const int sp = p ? side(val(*p), lo, hi) : 2;  // 2: no previous point
    if (sc == 0) {
      if (sp == 2) {
        o.put(c);
        o.newline = true;
      } else if (sp == 0) {
        if (pair) o.put(*p);
        o.put(c);
      } else {
        o.put(cross(*p, c, axis, sp < 0 ? lo : hi));
        o.put(c);
        o.newline = true;
      }
      return o;
    }
    if (sp == 2 || sp == sc) return o;
    if (sp == 0) {
      if (pair) o.put(*p);
      o.put(cross(*p, c, axis, sc < 0 ? lo : hi));
      return o;
    }
    // From one side across the window to the other.
    o.put(cross(*p, c, axis, sp < 0 ? lo : hi));
    o.put(cross(*p, c, axis, sc < 0 ? lo : hi));
    o.newline = true;
    return o;
  }

  // Cuts on y first, then cuts what remains on x. A piece that the y cut started anew has a first
  // vertex not yet in the list, hence pair is true for it.
  Out cut(const Pt<T> *p, const Pt<T> &c) const {
    Out r;
    if (cut_y) {
      r = cut1(p, c, 1, ylo, yhi, false);
    } else {
      r.put(c);
      r.newline = p == nullptr;
    }
    if (r.n == 0 || !cut_x) return r;
    if (r.newline && r.n == 1) return cut1(nullptr, r.v[0], 0, xlo, xhi, true);
    if (r.newline) {
      Out x = cut1(&r.v[0], r.v[1], 0, xlo, xhi, true);
      // cut1 sees a start inside the x window and would continue the old polyline. Example: y from
      // 0, x up to 15, segment (0,-10) to (20,10). The y cut leaves (10,0) to (20,10), the x cut
      // (10,0) to (15,5), and this must still begin a new polyline.
      x.newline = true;
      return x;
    }
    return cut1(p, r.v[0], 0, xlo, xhi, false);
  }

  void append(const Out &o) {
    if (o.n == 0) return;
    if (o.newline) {
      // A polyline needs two vertices. If the current one has fewer, its count entry is used
      // again, so a lone vertex stays in the vertex array but no polyline refers to it.
      if (L.conn[cur] > 1) {
        L.conn[L.conn_len] = 0;
        cur = L.conn_len++;
      } else {
        L.conn[cur] = 0;
        L.conn_len = cur + 1;
      }
    }
    for (int i = 0; i < o.n; ++i) {
      if (L.line_count >= L.line_cap || L.conn_len >= L.conn_cap) {
        if (!overflow_said) KWO_Message(KWO_M_INTERR, MSG_RET, "Plot Data Allocation Error");
        overflow_said = true;
        return;
      }
      const Pt<T> &v = o.v[i];
      ++L.conn[cur];
      L.conn[L.conn_len++] = L.line_count;
      T *at = &line[3 * static_cast<size_t>(L.line_count++)];
      at[0] = v.x, at[1] = v.y, at[2] = v.z;
      if (!cut_x) lx[0] = v.x < lx[0] ? v.x : lx[0], lx[1] = v.x > lx[1] ? v.x : lx[1];
      if (!cut_y) ly[0] = v.y < ly[0] ? v.y : ly[0], ly[1] = v.y > ly[1] ? v.y : ly[1];
    }
  }
  void segment(const Pt<T> *p, const Pt<T> &c) { append(cut(p, c)); }

  // Ends the list with -1, which overwrites the count of a last polyline with fewer than two
  // vertices. If nothing was drawn, the list is just -1 with length 1.
  void finish() {
    if (L.conn[cur] > 1) {
      L.conn[L.conn_len++] = -1;
    } else {
      L.conn[cur] = -1;
      L.conn_len = cur + 1;
    }
  }
};

// Declared without a general body; only the float and double versions below exist.
template <typename T> std::vector<T> &points_vec(LineData &L);
template <> std::vector<float> &points_vec<float>(LineData &L) { return L.pf; }
template <> std::vector<double> &points_vec<double>(LineData &L) { return L.pd; }
template <typename T> std::vector<T> &line_vec(LineData &L);
template <> std::vector<float> &line_vec<float>(LineData &L) { return L.lf; }
template <> std::vector<double> &line_vec<double>(LineData &L) { return L.ld; }

// Sizes the record's arrays for d points (kept when large enough).
template <typename T> void size_record(LineData &L, int32_t d, bool steps) {
  // e is the number of segments. Each may add two vertices and three list entries (a count and two
  // indices), plus one -1 at the end. Four points give 3 segments, 6 vertices and 10 entries; with
  // steps 7 segments, 14 and 22.
  const int64_t e = steps ? 2 * (static_cast<int64_t>(d) - 1) + 1 : static_cast<int64_t>(d) - 1;
  const int64_t f = e < 1 ? 1 : e;
  L.line_cap = 2 * f;
  L.conn_cap = 3 * f + 1;
  std::vector<T> &pts = points_vec<T>(L), &line = line_vec<T>(L);
  // The arrays only grow here, so their size is no point count: L.points, L.line_count and
  // L.conn_len tell how much is in use.
  if (pts.size() < 3 * static_cast<size_t>(d)) pts.resize(3 * static_cast<size_t>(d));
  if (line.size() < 3 * static_cast<size_t>(L.line_cap)) line.resize(3 * static_cast<size_t>(L.line_cap));
  if (L.flags.size() < static_cast<size_t>(d)) L.flags.resize(static_cast<size_t>(d));
  if (L.conn.size() < static_cast<size_t>(L.conn_cap)) L.conn.resize(static_cast<size_t>(L.conn_cap));
}

template <typename T> void build_t(KWO_HEAPVAR *s, LineData &L, KWO_VARIABLE *data) {
  const KWO_LONG fl = flags_of(s);
  const int32_t v = static_cast<int32_t>(points_of(data));
  KWO_LONG nsum = *og::lng(s, "NSUM");
  if (nsum < 1) nsum = 1;
  // The last group may be short: 10 points with NSUM 4 give 3 groups of 4, 4 and 2, and each sum
  // is divided by its own group's size.
  const int32_t d = v < 1 ? 0 : static_cast<int32_t>(std::min<double>(v, std::ceil(static_cast<double>(v) / nsum)));
  size_record<T>(L, d, (fl & kSteps) != 0);
  L.precision = sizeof(T) == 8 ? 1 : 0;
  L.points = d;
  L.line_count = 0;
  const T z = static_cast<T>(z_of(s));
  const double maxv = dtag(s, "MAXVAL"), minv = dtag(s, "MINVAL");
  const T *src = data_as<T>(data);
  std::vector<T> &pts = points_vec<T>(L);
  // Averages, the value window and the polar points.
  bool any = false;
  double r[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t g = 0; g < d; ++g) {
    const int64_t first = static_cast<int64_t>(g) * nsum;
    const int64_t last = std::min<int64_t>(first + nsum, v);
    double sx = 0, sy = 0;
    bool ok = true;
    // One value that is not finite makes its whole group invalid, so summing can stop there.
    for (int64_t i = first; i < last && ok; ++i) {
      const double x = src[3 * i], y = src[3 * i + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) ok = false;
      sx += x, sy += y;
    }
    const double n = static_cast<double>(last - first);
    double x = sx / n, y = sy / n;
    // The window tests the average, not the single values, and does so before the polar
    // conversion, where y is still the angle.
    ok = ok && !std::isnan(y) && minv <= y && y <= maxv;
    T *p = &pts[3 * static_cast<size_t>(g)];
    L.flags[g] = ok ? 1 : 0;
    if (!ok) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    if (fl & kPolar) {
      const double rad = x, ang = y;
      x = rad * std::cos(ang), y = rad * std::sin(ang);
    }
    p[0] = static_cast<T>(x), p[1] = static_cast<T>(y), p[2] = z;
    // The first valid point seeds the range, so the zeros stored for invalid points never enter
    // it.
    if (!any) {
      r[0] = r[1] = p[0], r[2] = r[3] = p[1];
      any = true;
    }
    r[0] = p[0] < r[0] ? p[0] : r[0], r[1] = p[0] > r[1] ? p[0] : r[1];
    r[2] = p[1] < r[2] ? p[1] : r[2], r[3] = p[1] > r[3] ? p[1] : r[3];
  }
  if (any) r[4] = r[5] = z;

  // The initialisers follow the order of Builder's fields; a field added there must be matched
  // here.
  Builder<T> b{L, line_vec<T>(L), (fl & kCutX) != 0, (fl & kCutY) != 0, 0, 0, 0, 0, {DBL_MAX, -DBL_MAX},
               {DBL_MAX, -DBL_MAX}};
  const double *xr = drange(s, "XRANGE"), *yr = drange(s, "YRANGE");
  // The limits are narrowed to T to be compared with vertices of the same precision.
  if (b.cut_x) b.xlo = static_cast<T>(xr[0]), b.xhi = static_cast<T>(xr[1]), b.lx[0] = xr[0], b.lx[1] = xr[1];
  if (b.cut_y) b.ylo = static_cast<T>(yr[0]), b.yhi = static_cast<T>(yr[1]), b.ly[0] = yr[0], b.ly[1] = yr[1];
  // Opens the first count entry, which append reads through cur before it adds anything.
  L.conn[0] = 0;
  L.conn_len = 1;
  auto P = [&](int32_t g) {
    const T *p = &pts[3 * static_cast<size_t>(g)];
    return Pt<T>{p[0], p[1], p[2]};
  };
  // Indices outside the array count as invalid, so the first point starts a run without a special
  // case.
  auto valid = [&](int32_t g) { return g >= 0 && g < d && L.flags[g] != 0; };
  if (!(fl & kSteps)) {
    for (int32_t g = 0; g < d; ++g) {
      if (!valid(g)) continue;
      const Pt<T> c = P(g);
      if (valid(g - 1)) {
        const Pt<T> p = P(g - 1);
        b.segment(&p, c);
      } else {
        b.segment(nullptr, c);
      }
    }
  } else {
    const bool hist = (fl & kHistogram) != 0;
    // Half the x distance of the first two neighbouring valid points. It stays 0 without
    // kExtStairs, and then start and end of a run keep their own x.
    T half = 0;
    if (fl & kExtStairs)
      for (int32_t g = 0; g + 1 < d; ++g)
        if (valid(g) && valid(g + 1)) {
          half = static_cast<T>((P(g + 1).x - P(g).x) / 2);
          break;
        }
    // The end of a run at its last point p (q the point before it).
    auto end_of = [&](int32_t g) {
      Pt<T> e = P(g);
      e.x = hist ? static_cast<T>(e.x + (e.x - P(g - 1).x)) : static_cast<T>(e.x + half);
      return e;
    };
    // k is the end of the last riser, where the next tread begins.
    Pt<T> k{};
    bool have_k = false;
    for (int32_t g = 0; g < d; ++g) {
      if (valid(g) && !valid(g - 1)) {
        Pt<T> st = P(g);
        if (fl & kExtStairs) st.x = static_cast<T>(st.x - half);
        b.segment(nullptr, st);
        have_k = false;
      } else if (valid(g)) {
        const Pt<T> p = P(g - 1), c = P(g);
        // The riser stands midway between the points, or at the new point for a histogram. For
        // (0,1) and (2,5), stairs go (0,1), (1,1), (1,5), (2,5); a histogram goes (0,1), (2,1),
        // (2,5), (4,5), its last step as wide as the one before.
        const T mx = hist ? c.x : static_cast<T>((p.x + c.x) / 2);
        const Pt<T> m{mx, p.y, p.z}, m2{mx, c.y, c.z};
        b.segment(have_k ? &k : &p, m);
        b.segment(&m, m2);
        k = m2;
        have_k = true;
      } else if (valid(g - 1) && have_k) {
        b.segment(&k, end_of(g - 1));
        have_k = false;
      }
    }
    // The loop closes a run when it meets an invalid point, so a run that reaches the last point
    // is closed here.
    if (d > 1 && valid(d - 1) && have_k) b.segment(&k, end_of(d - 1));
  }
  b.finish();
  // Called after all segments, since uncut ranges grow with them. The graphic gets the range of
  // the cut line, the record that of all valid points: x from 0 to 10 with a cut to 2 and 5 gives
  // 2 to 5 here and 0 to 10 in L.range.
  igGraphicSetXYZRange(s, b.lx[0], b.lx[1], b.ly[0], b.ly[1], z, z);
  for (int i = 0; i < 6; ++i) L.range[i] = r[i];
}

}  // namespace

namespace op_plot {

LineData *line_of(KWO_HEAPVAR *s) {
  // The tag keeps the pointer as a 64-bit integer, with 0 for no record.
  return reinterpret_cast<LineData *>(static_cast<intptr_t>(*static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LINEDATA"))));
}

void free_line(KWO_HEAPVAR *s) {
  delete line_of(s);
  *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LINEDATA")) = 0;
}

void build_line(KWO_HEAPVAR *s) {
  // The caches point into the arrays about to change.
  KWO_MSG_ERRSTATE st{};
  KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
  KWO_VARIABLE *data = og_attr::held(*og::ref(s, "DATA"));
  // Without usable data an existing record is left as it was; only the caches are gone.
  if (!data || !(data->flags & VAR_ARRAY) || (data->type != TYP_FLOAT && data->type != TYP_DOUBLE)) return;
  *og::lng(s, "PRECISION") = data->type == TYP_DOUBLE ? 1 : 0;
  LineData *L = line_of(s);
  try {
    if (!L) {
      // The tag takes the pointer before the arrays are built, so free_line in the handler below
      // finds the record if one of them cannot be allocated.
      L = new LineData;
      *static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LINEDATA")) = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(L));
    }
    if (data->type == TYP_DOUBLE) {
      L->pf.clear(), L->lf.clear();
      build_t<double>(s, *L, data);
    } else {
      L->pd.clear(), L->ld.clear();
      build_t<float>(s, *L, data);
    }
  } catch (const std::bad_alloc &) {
    free_line(s);
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, MSG_RET, nullptr, "Plot line array");
  }
}

KWO_VARIABLE *make_vertices(KWO_VARIABLE *x, KWO_VARIABLE *y, double z, int precision, int32_t *n, double mn[3],
                            double mx[3]) {
  return precision ? make_vertices_t<double>(x, y, z, n, mn, mx) : make_vertices_t<float>(x, y, z, n, mn, mx);
}

// PRECISION changes only after success, so a refusal leaves it in step with the old DATA. This
// function does not call build_line itself.
int set_datay(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_LONG precision, KWO_OG_CALL *c) {
  if (!data_array(v, "DATAY", c)) return 0;
  if (!(precision ? set_datay_t<double>(s, v, c) : set_datay_t<float>(s, v, c))) return 0;
  *og::lng(s, "PRECISION") = precision;
  return 1;
}

// DATA must be set first, and the counts must match exactly, unlike make_vertices, which takes the
// shorter one.
bool datax_ok(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!*og::ref(s, "DATA")) {
    op::refuse(c, KWO_M_GR2_SURFNODATA, "DATAX", "Y");
    return false;
  }
  if (!data_array(v, "DATAX", c)) return false;
  KWO_VARIABLE *d = og_attr::held(*og::ref(s, "DATA"));
  if (!d || !(d->flags & VAR_ARRAY)) {
    op::refuse(c, KWO_M_OBJREF_BAD, "KWOgrPlot data");
    return false;
  }
  if (op::count_of(v) != points_of(d)) {
    op::refuse(c, KWO_M_POLYFILL_BADXY);
    return false;
  }
  return true;
}

// Writes into the array that DATA already holds, so the array's own type chooses the conversion.
// Converting comes before writing, and a refused value leaves the points unchanged.
int set_datax(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!datax_ok(s, v, c)) return 0;
  KWO_VARIABLE *d = og_attr::held(*og::ref(s, "DATA"));
  op::TmpVar tv;
  if (d->type == TYP_DOUBLE) {
    KWO_VARIABLE *xc = converted<double>(v, tv, c);
    if (!xc) return 0;
    put_x(d, data_as<double>(xc), op::count_of(xc));
  } else {
    KWO_VARIABLE *xc = converted<float>(v, tv, c);
    if (!xc) return 0;
    put_x(d, data_as<float>(xc), op::count_of(xc));
  }
  // The array changed in place while the DATA reference stayed the same, so other users of it have
  // to be told.
  igGraphicNotifyDataSharers(s);
  return 1;
}

}  // namespace op_plot
