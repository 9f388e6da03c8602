// Contour tracing on grids: point validity, edge crossings, the current path
// (start, append, hand-over) shared with the irregular tracer and the cell
// fill, and the grid tracer itself.
#include <cmath>
#include <cstring>

#include "contour_int.h"

namespace kwo_contour {

namespace {
// The one state behind state(), shared by tracing, storing and drawing; a contour call must
// therefore finish before another begins.
State g_state;
}

State &state() { return g_state; }

// Swapping with empty vectors hands their memory back, where clear would keep it. The grid and
// connectivity pointers are only forgotten, not freed.
void state_release() {
  State &s = g_state;
  paths_free();
  s.n = 0;
  std::vector<float>().swap(s.xf);
  std::vector<float>().swap(s.yf);
  std::vector<double>().swap(s.xd);
  std::vector<double>().swap(s.yd);
  std::vector<float>().swap(s.arc);
  std::vector<std::string>().swap(s.labels);
  std::vector<float>().swap(s.widths);
  std::vector<short>().swap(s.clabels);
  std::vector<double>().swap(s.levels);
  s.grid = nullptr;
  s.conn = nullptr;
  s.conn_n = 0;
  s.unit = 0;
  s.option = 0;
  s.interrupted = 0;
}

// Asks KWO_BailOut on one call out of the given number, which must be at least 1. Once an
// interrupt is seen the flag sticks, so later polls answer 1 without asking again.
int poll_interrupt(int every) {
  State &s = g_state;
  if (s.interrupted) return 1;
  if (++s.poll % every == 0 && KWO_BailOut(0)) s.interrupted = 1;
  return s.interrupted;
}

namespace {
template <class T> const T *cast(const void *p) { return static_cast<const T *>(p); }

// The point at fraction f of the great circle from (lon0, lat0) to (lon1,
// lat1), in degrees.
void great_circle(double lon0, double lat0, double lon1, double lat1, double f, double &lon, double &lat) {
  const double r = 3.14159265358979323846 / 180.0;
  const double a[3] = {std::cos(lat0 * r) * std::cos(lon0 * r), std::cos(lat0 * r) * std::sin(lon0 * r),
                       std::sin(lat0 * r)};
  const double b[3] = {std::cos(lat1 * r) * std::cos(lon1 * r), std::cos(lat1 * r) * std::sin(lon1 * r),
                       std::sin(lat1 * r)};
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  d = d > 1 ? 1 : (d < -1 ? -1 : d);
  const double w = std::acos(d), sw = std::sin(w);
  const double ka = sw > 1e-12 ? std::sin((1 - f) * w) / sw : 1 - f, kb = sw > 1e-12 ? std::sin(f * w) / sw : f;
  const double p[3] = {ka * a[0] + kb * b[0], ka * a[1] + kb * b[1], ka * a[2] + kb * b[2]};
  lon = std::atan2(p[1], p[0]) / r;
  lat = std::atan2(p[2], std::hypot(p[0], p[1])) / r;
}

// Lists shorter than the levels repeat: with 3 entries level 7 uses entry 1.
int64_t wrap(int j, int64_t n) { return n > 0 ? j % n : 0; }
}  // namespace

KWO_ULONG level_color(int j) {
  const State &s = g_state;
  if (!s.colors.data || s.colors.n == 0) return s.color_default;
  return cast<KWO_ULONG>(s.colors.data)[wrap(j, s.colors.n)];
}
float level_thick(int j) {
  const State &s = g_state;
  if (!s.thick.data || s.thick.n == 0) return s.thick_default;
  return cast<float>(s.thick.data)[wrap(j, s.thick.n)];
}
KWO_ULONG level_linestyle(int j) {
  const State &s = g_state;
  if (!s.linestyle.data || s.linestyle.n == 0) return s.linestyle_default;
  return cast<KWO_ULONG>(s.linestyle.data)[wrap(j, s.linestyle.n)];
}

double value_at(KWO_MEMINT p) {
  const Grid &g = *g_state.grid;
  return g.dbl ? cast<double>(g.z)[p] : cast<float>(g.z)[p];
}

// A grid index p stands for column p % nx and row p / nx: with nx = 5, p = 13 is column 3 of row
// 2. Kind 0 uses that number as the coordinate, kind 1 a vector per axis, others a full array. T
// must match the grid's stored type.
template <class T> void point_location(KWO_MEMINT p, double &x, double &y) {
  const Grid &g = *g_state.grid;
  if (g.irregular) {
    x = cast<T>(g.x)[p];
    y = cast<T>(g.y)[p];
    return;
  }
  const KWO_MEMINT i = p % g.nx, j = p / g.nx;
  x = g.xkind == 0 ? static_cast<double>(i) : cast<T>(g.x)[g.xkind == 1 ? i : p];
  y = g.ykind == 0 ? static_cast<double>(j) : cast<T>(g.y)[g.ykind == 1 ? j : p];
}

// Marks the points usable for tracing and returns 1 if all are, which lets the grid tracer skip
// its pass for holes. Values equal to the given minimum or maximum stay valid.
int valid_mask(const Grid &g, std::vector<uint8_t> &valid) {
  const State &s = g_state;
  const KWO_MEMINT n = g.irregular ? g.np : static_cast<KWO_MEMINT>(g.nx) * g.ny;
  valid.assign(static_cast<size_t>(n), 0);
  int all = 1;
  for (KWO_MEMINT p = 0; p < n; ++p) {
    const double v = value_at(p);
    double x, y;
    if (g.dbl)
      point_location<double>(p, x, y);
    else
      point_location<float>(p, x, y);
    const bool ok = std::isfinite(v) && !(s.max_given && v > s.max_value) && !(s.min_given && v < s.min_value) &&
                    std::isfinite(x) && std::isfinite(y);
    valid[static_cast<size_t>(p)] = ok ? 1 : 0;
    if (!ok) all = 0;
  }
  return all;
}

// The crossing of level g on the edge a-b; the fraction is kept inside the
// edge so that rounding never places a point beyond its end points.
template <class T> void interp(KWO_MEMINT a, KWO_MEMINT b, int g, double &x, double &y) {
  const double v = g_state.levels[static_cast<size_t>(g)];
  double ax, ay;
  point_location<T>(a, ax, ay);
  const T za = cast<T>(g_state.grid->z)[a];
  if (a == b || static_cast<T>(v) == za) {
    x = ax, y = ay;
    return;
  }
  double bx, by;
  point_location<T>(b, bx, by);
  const T zb = cast<T>(g_state.grid->z)[b];
  if (static_cast<T>(v) == zb) {
    x = bx, y = by;
    return;
  }
  T f = (static_cast<T>(v) - za) / (zb - za);
  // Written as a negation so that NaN also ends up as 0.
  if (!(f >= T(0))) f = T(0);
  if (f > T(1)) f = T(1);
  if (g_state.map) {
    great_circle(ax, ay, bx, by, static_cast<double>(f), x, y);
    return;
  }
  x = static_cast<T>(ax + f * static_cast<T>(bx - ax));
  y = static_cast<T>(ay + f * static_cast<T>(by - ay));
}

// Sets colour, style, thickness and height for the level, then stores the first crossing. Anything
// left of an earlier path is discarded, so that one must have been finished with PT_CLOSE or
// PT_END.
template <class T> void path_start(int g, KWO_MEMINT a, KWO_MEMINT b) {
  State &s = g_state;
  s.n = 0;
  s.level = g;
  const double v = s.levels[static_cast<size_t>(g)];
  if (s.unit) {
    s.hdr.type = 0;
    s.hdr.n = 0;
    s.hdr.level = static_cast<int16_t>(g);
    s.hdr.value = v;
  }
  s.attr.color = static_cast<KWO_LONG>(level_color(g));
  s.attr.linestyle = static_cast<KWO_LONG>(level_linestyle(g));
  s.attr.thick = level_thick(g);
  if (!s.zvalue_given) {
    s.zdata = v;
    const KWO_AXIS *az = s.attr.az;
    s.znorm = az ? static_cast<float>(az->s[0] + az->s[1] * v) : 0.0f;
  }
  double x, y;
  interp<T>(a, b, g, x, y);
  path_add<T>(x, y, PT_START);
}

// Stores a point, dropping repeats and merging straight runs, and at PT_CLOSE or PT_END hands the
// path on. The order of the tests decides where: the file if a unit is set, else the path store
// for fills or path output, else drawing.
template <class T> void path_add(double xin, double yin, int code) {
  State &s = g_state;
  std::vector<T> &px = path_xs<T>(), &py = path_ys<T>();
  if (static_cast<size_t>(s.n) + 1 >= px.size()) {
    const size_t cap = px.empty() ? 512 : px.size() * 2;
    px.resize(cap);
    py.resize(cap);
    if (s.labelled || (s.option & OPT_DOWNHILL)) s.arc.resize(cap + 1);
  }
  // At a pole every longitude is the same point: it is stored as 0.
  if (s.map && (yin >= 90.0 || yin <= -90.0)) xin = 0.0;
  const T x = static_cast<T>(xin), y = static_cast<T>(yin);
  int n = s.n;
  px[static_cast<size_t>(n)] = x;
  py[static_cast<size_t>(n)] = y;
  // A repeated point is written but not counted, so the next point overwrites it.
  bool counted = code == PT_START || n == 0 || x != px[static_cast<size_t>(n - 1)] || y != py[static_cast<size_t>(n - 1)];
  if (counted) {
    if (n >= 2 && !s.map) {
      const size_t a = static_cast<size_t>(n - 2), m = static_cast<size_t>(n - 1), c = static_cast<size_t>(n);
      // The cross product is 0 when the last three points lie on one line; the middle one is then
      // replaced, so (0,0), (1,0), (2,0) becomes (0,0), (2,0). Maps are left out because a
      // straight run in longitude and latitude can be curved once projected.
      if ((py[a] - py[m]) * (px[c] - px[m]) - (px[a] - px[m]) * (py[c] - py[m]) == T(0)) {
        px[m] = px[c];
        py[m] = py[c];
        --n;
      }
    }
    ++n;
  }
  s.n = n;
  if (code == PT_CLOSE || code == PT_END) {
    if (s.unit)
      path_write<T>(code);
    else if ((s.option & OPT_FILL) || s.paths_out)
      path_store<T>(code);
    else
      draw_path<T>();
    s.n = 0;
  }
}

template <class T> void add_crossing(KWO_MEMINT L, KWO_MEMINT H, int g, int code) {
  double x, y;
  interp<T>(L, H, g, x, y);
  path_add<T>(x, y, code);
}

template <class T> void add_location(KWO_MEMINT p, int code) {
  double x, y;
  point_location<T>(p, x, y);
  path_add<T>(x, y, code);
}

// Answers 1 if the coordinates mirror the data. For irregular points one reversed axis does so,
// while two cancel out. For a grid the area of points 0, 1 and 1 + nx tells by its sign, which
// takes at least two columns and two rows.
uint8_t orientation() {
  State &s = g_state;
  const Grid &g = *s.grid;
  if (g.irregular) {
    const KWO_AXIS *ax = s.attr.ax, *ay = s.attr.ay;
    const bool nx = ax && ax->s[1] < 0, ny = ay && ay->s[1] < 0;
    return static_cast<uint8_t>(nx != ny);
  }
  double x[3], y[3];
  const KWO_MEMINT pts[3] = {0, 1, 1 + g.nx};
  for (int k = 0; k < 3; ++k) {
    if (g.dbl)
      point_location<double>(pts[k], x[k], y[k]);
    else
      point_location<float>(pts[k], x[k], y[k]);
  }
  return static_cast<uint8_t>((s.map ? path_area_sphere(x, y, 3) : path_area(x, y, 3)) < 0);
}

namespace {

// The grid tracer's tables and work arrays for one call.
template <class T> struct GridTracer {
  State &s = g_state;
  const Grid &g = *g_state.grid;
  const T *z = static_cast<const T *>(g_state.grid->z);
  KWO_MEMINT nx = g.nx, ny = g.ny, N = nx * ny;
  std::vector<uint8_t> valid, bcode, marks;
  // Both are indexed by border code. start_nb leads counter-clockwise along the border of the
  // index grid, walk clockwise.
  KWO_MEMINT start_nb[16] = {}, walk[16] = {};
  // Indexed by dir(): the offset one step to the left of that direction, the side where the next
  // cell lies. It uses nx, so it must be declared after it.
  KWO_MEMINT step[4] = {-nx, 1, nx, -1};
  const uint8_t outside[4] = {2, 4, 8, 1};
  const uint8_t edge_test[4] = {8, 1, 2, 4};
  int all_valid = 1;
  T v = 0;
  int pass = 0;

  GridTracer() {
    start_nb[1] = -nx, start_nb[2] = 1, start_nb[3] = 1, start_nb[4] = nx, start_nb[6] = nx, start_nb[8] = -1,
    start_nb[9] = -nx, start_nb[12] = -1;
    walk[1] = nx, walk[2] = -1, walk[3] = nx, walk[4] = -nx, walk[6] = -1, walk[8] = 1, walk[9] = 1, walk[12] = -nx;
    all_valid = valid_mask(g, valid);
    bcode.assign(static_cast<size_t>(N), 0);
    for (KWO_MEMINT p = 0; p < N; ++p) {
      const KWO_MEMINT i = p % nx, j = p / nx;
      uint8_t c = 0;
      if (i == 0) c |= 1;
      if (j == 0) c |= 2;
      if (i == nx - 1) c |= 4;
      if (j == ny - 1) c |= 8;
      bcode[static_cast<size_t>(p)] = c;
    }
    marks.assign(static_cast<size_t>((2 * N + 14) / 8), 0);
  }

  bool ok(KWO_MEMINT p) const { return valid[static_cast<size_t>(p)] != 0; }
  // A value equal to the level counts as high, as in cell_polygon.
  bool hi(KWO_MEMINT p) const { return z[p] >= v; }
  // The next boundary point clockwise.
  auto next_boundary() const {
    return [this](KWO_MEMINT p) { return p + walk[bcode[static_cast<size_t>(p)]]; };
  }
  // Names an edge by its lower point, odd for a neighbour in the row and even for one in the
  // column, the same from both ends: with nx = 10, edge 12-13 is bit 25 and 12-22 bit 24. In a
  // grid one column wide a step of 1 leads to the next row.
  static KWO_MEMINT bit(KWO_MEMINT a, KWO_MEMINT b, KWO_MEMINT nx) {
    const KWO_MEMINT m = a < b ? a : b, d = a < b ? b - a : a - b;
    return d == 1 && nx != 1 ? 2 * m + 1 : 2 * m;
  }
  bool marked(KWO_MEMINT a, KWO_MEMINT b) const {
    const KWO_MEMINT k = bit(a, b, nx);
    return (marks[static_cast<size_t>(k / 8)] >> (k % 8)) & 1;
  }
  void mark(KWO_MEMINT a, KWO_MEMINT b) {
    const KWO_MEMINT k = bit(a, b, nx);
    marks[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
  }
  int dir(KWO_MEMINT from, KWO_MEMINT to) const {
    const KWO_MEMINT d = to - from;
    if (d == 1) return 2;
    if (d == nx) return 3;
    if (d == -1) return 0;
    return 1;
  }
  void add_interp(KWO_MEMINT L, KWO_MEMINT H, int level, int code) { add_crossing<T>(L, H, level, code); }

  // Steps from cell to cell over edges with low end L and high end H, keeping the high side on the
  // right. It ends on meeting a marked edge, leaving the grid or running into invalid points.
  void follow(int level, KWO_MEMINT L, KWO_MEMINT H) {
    path_start<T>(level, L, H);
    for (KWO_MEMINT guard = 0; guard <= 4 * N + 8; ++guard) {
      // Tested before marking, or the starting edge would close the path at once.
      if (marked(L, H)) {
        s.hdr.type = 1;
        add_interp(L, H, level, PT_CLOSE);
        return;
      }
      mark(L, H);
      add_interp(L, H, level, PT_APPEND);
      const int d = dir(L, H);
      if (outside[d] & bcode[static_cast<size_t>(H)]) {
        // For fills and closed paths walk_boundary takes over at the border, and the loop goes on
        // if it returns true. Paths begun at holes in pass 1 just end here.
        if ((s.option & (OPT_FILL | OPT_CLOSED)) && pass != 1) {
          if (walk_boundary<T>(L, H, v, 2 * (nx + ny), next_boundary(), [this](KWO_MEMINT p) { return ok(p); }))
            continue;
          return;
        }
        add_interp(L, H, level, PT_END);
        return;
      }
      const KWO_MEMINT N1 = H + step[d];
      const int dp = dir(H, L);
      const KWO_MEMINT N2 = (edge_test[dp] & bcode[static_cast<size_t>(L)]) ? L : L - step[dp];
      // The path leaves between H and a low N1, between L and a high N2, or else through the far
      // edge. In a saddle the first two both hold; the first wins and the two high corners stay
      // apart, as in the split of cell_polygon.
      if (ok(N1) && !hi(N1)) {
        L = N1;
      } else if (ok(N2) && hi(N2)) {
        H = N2;
      } else if (ok(N1) && ok(N2)) {
        L = N2;
        H = N1;
      } else {
        add_interp(L, H, level, PT_END);
        return;
      }
    }
    add_interp(L, H, level, PT_END);
  }

  void candidate(int level, KWO_MEMINT p, KWO_MEMINT t) {
    if (!ok(p) || !ok(t) || hi(p) == hi(t) || marked(p, t)) return;
    const KWO_MEMINT H = hi(p) ? p : t, L = hi(p) ? t : p;
    // The next cell would lie outside the grid: a path can end at this edge but not begin.
    if (outside[dir(L, H)] & bcode[static_cast<size_t>(H)]) return;
    follow(level, L, H);
  }

  bool bad(KWO_MEMINT p) const { return !ok(p); }
  // Pass 1: whether the cell beyond the edge below (or left of) p cannot
  // hand a path to that edge.
  bool keep_below(KWO_MEMINT p) const {
    // Paths cross this edge toward lower columns if p is high and toward higher ones if it is low,
    // so the cell examined is the one behind: at p + 1 for a high p, at p - 1 for a low one.
    if (hi(p)) {
      const KWO_MEMINT a = p + 1, b = p - nx + 1;
      return (bad(a) && (bad(b) || !hi(b))) || (ok(a) && bad(b) && hi(a));
    }
    const KWO_MEMINT a = p - 1, b = p - nx - 1;
    return (bad(a) && (bad(b) || hi(b))) || (ok(a) && bad(b) && !hi(a));
  }
  bool keep_left(KWO_MEMINT p) const {
    if (hi(p)) {
      const KWO_MEMINT a = p - nx, b = p - nx - 1;
      return (bad(a) && (bad(b) || !hi(b))) || (ok(a) && bad(b) && hi(a));
    }
    const KWO_MEMINT a = p + nx, b = p + nx - 1;
    return (bad(a) && (bad(b) || hi(b))) || (ok(a) && bad(b) && !hi(a));
  }

  void run() {
    // Background point: the lowest valid boundary point.
    KWO_MEMINT bg = -1;
    for (KWO_MEMINT p = 0; p < N; ++p)
      if (bcode[static_cast<size_t>(p)] && ok(p) && (bg < 0 || z[p] < z[bg])) bg = p;
    const int nlev = static_cast<int>(s.levels.size());
    for (int level = 0; level < nlev && !s.interrupted; ++level) {
      v = static_cast<T>(s.levels[static_cast<size_t>(level)]);
      std::fill(marks.begin(), marks.end(), 0);
      // The order matters: paths from the border first, then those from holes, then the loops left
      // inside. Starting with the interior could begin an open path in its middle.
      pass = 0;
      for (KWO_MEMINT p = 0; p < N && !s.interrupted; ++p) {
        const uint8_t c = bcode[static_cast<size_t>(p)];
        if (!c) {
          // With nx = 10, the interior point 11 sets p to 18 and the loop's increment makes it 19,
          // a border point again.
          p = (p / nx) * nx + nx - 2;  // straight to the row's last column
          continue;
        }
        if (poll_interrupt(4096)) break;
        candidate(level, p, p + start_nb[c]);
      }
      if (!all_valid) {
        pass = 1;
        for (KWO_MEMINT p = 0; p < N && !s.interrupted; ++p) {
          const KWO_MEMINT i = p % nx, j = p / nx;
          if ((p & 4095) == 0 && poll_interrupt(1)) break;
          if (!ok(p) || i == 0 || j == 0) continue;
          if (i != nx - 1 && keep_below(p)) candidate(level, p, p - nx);
          if (j != ny - 1 && keep_left(p)) candidate(level, p, p - 1);
        }
      }
      pass = 2;
      for (KWO_MEMINT p = 0; p < N && !s.interrupted; ++p) {
        // Interrupts are polled every 4096 cells.
        if ((p & 4095) == 0 && poll_interrupt(1)) break;
        // Closed loops in the interior are left by now; testing two edges of each interior point
        // finds them, and the marks keep a loop from being traced twice.
        if (bcode[static_cast<size_t>(p)] || !ok(p)) continue;
        candidate(level, p, p - nx);
        candidate(level, p, p - 1);
      }
    }
    background_path<T>(bg, 2 * (nx + ny), next_boundary());
  }
};

}  // namespace

template <class T> void trace_grid() {
  // The constructor builds its tables from the shared state, so the grid must be set before this
  // runs.
  GridTracer<T> t;
  t.run();
}

template void point_location<float>(KWO_MEMINT, double &, double &);
template void point_location<double>(KWO_MEMINT, double &, double &);
template void interp<float>(KWO_MEMINT, KWO_MEMINT, int, double &, double &);
template void interp<double>(KWO_MEMINT, KWO_MEMINT, int, double &, double &);
template void path_start<float>(int, KWO_MEMINT, KWO_MEMINT);
template void path_start<double>(int, KWO_MEMINT, KWO_MEMINT);
template void path_add<float>(double, double, int);
template void path_add<double>(double, double, int);
template void add_crossing<float>(KWO_MEMINT, KWO_MEMINT, int, int);
template void add_crossing<double>(KWO_MEMINT, KWO_MEMINT, int, int);
template void add_location<float>(KWO_MEMINT, int);
template void add_location<double>(KWO_MEMINT, int);
template void trace_grid<float>();
template void trace_grid<double>();

}  // namespace kwo_contour
