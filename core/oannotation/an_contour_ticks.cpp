// Downhill ticks of line contours: the geometry range and anisotropy
// factors, the downhill direction at a polyline segment, and the ticks
// spaced along every polyline of a level.
#include <cmath>

#include "kwo/an_contour.h"

namespace kwo_contour_og {

namespace {

// Position (column, row, value or the geometry point) of input vertex i.
void point_of(const KWO_CONTOUR_INPUT &in, int64_t i, double p[3]) {
  // Geometry formats 3 and 4 store a point for each vertex. Otherwise the position follows from
  // the index, counted along rows of in.n columns: with in.n = 5, vertex 7 is column 2, row 1, and
  // its data value serves as z.
  if (in.gformat == 3 || in.gformat == 4) {
    for (int c = 0; c < 3; ++c) p[c] = in.geom(i, c);
    return;
  }
  p[0] = static_cast<double>(i % in.n);
  p[1] = static_cast<double>(i / in.n);
  p[2] = in.value(i);
}

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// A zero vector stays zero, which avoids a division by zero when a segment or reference offset has
// no length.
void unit(double v[3]) {
  const double n = norm(v);
  if (n > 0)
    for (int c = 0; c < 3; ++c) v[c] /= n;
}

// The grid vertex next to a segment whose end sits on a vertex, on its
// lower-valued side.
int64_t grid_reference(const KWO_CONTOUR_INPUT &in, const KWO_CONTOUR_VERTEX &ka, const KWO_CONTOUR_VERTEX &kb,
                       const double pa[3], const double pb[3]) {
  const int64_t nx = in.n, ny = in.m;
  // The small nudge keeps a position that rounding left just below a whole number on its own
  // vertex: 2.9999999999 becomes 3, not 2.
  const auto col = [&](double x) { return static_cast<int64_t>(std::floor(x + 1e-9)); };
  if (std::fabs(pa[0] - pb[0]) < 1e-12) {  // along a column
    const int64_t c = col(pa[0]), r = col(std::fmin(pa[1], pb[1]));
    const int64_t here = r * nx + c;
    // On a border column there is a neighbour on one side, so it is taken whatever its value. The
    // caller compares that value with the level and turns the direction if it lies uphill.
    if (c == 0) return here + 1;
    if (c == nx - 1) return here - 1;
    return in.value(here - 1) < in.value(here + 1) ? here - 1 : here + 1;
  }
  if (std::fabs(pa[1] - pb[1]) < 1e-12) {  // along a row
    const int64_t r = col(pa[1]), c = col(std::fmin(pa[0], pb[0]));
    const int64_t here = r * nx + c;
    if (r == 0) return here + nx;
    if (r == ny - 1) return here - nx;
    return in.value(here + nx) < in.value(here - nx) ? here + nx : here - nx;
  }
  // Slanted: the smaller-valued of the two other corners of its cell.
  const int64_t c = col(std::fmin(pa[0], pb[0])), r = col(std::fmin(pa[1], pb[1]));
  const int64_t ll = r * nx + c;
  const int64_t corners[4] = {ll, ll + 1, ll + nx, ll + nx + 1};
  int64_t best = -1;
  for (int64_t q : corners) {
    // Corners named in the keys of the two ends are passed over, and the bounds test comes before
    // the value is read. If no corner remains, ka.second is the fallback.
    if (q == ka.first || q == ka.second || q == kb.first || q == kb.second) continue;
    if (q < 0 || q >= nx * ny) continue;
    if (best < 0 || in.value(q) < in.value(best)) best = q;
  }
  return best >= 0 ? best : ka.second;
}

}  // namespace

void igContourDataRange(const KWO_CONTOUR_INPUT &in, double mn[3], double mx[3]) {
  for (int c = 0; c < 3; ++c) {
    mn[c] = INFINITY;
    mx[c] = -INFINITY;
  }
  const int64_t n = static_cast<int64_t>(in.n) * in.m;
  // Zero extents here make igContourAnisotropy hand back the aniso factors unchanged.
  if (in.gformat == 1) {
    for (int c = 0; c < 3; ++c) mn[c] = mx[c] = 0;
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    double p[3];
    point_of(in, i, p);
    for (int c = 0; c < 3; ++c)
      if (std::isfinite(p[c])) {
        mn[c] = std::fmin(mn[c], p[c]);
        mx[c] = std::fmax(mx[c], p[c]);
      }
  }
  // An axis without a finite value still has +infinity as minimum and -infinity as maximum; it
  // fails this test and becomes the range 0 to 0.
  for (int c = 0; c < 3; ++c)
    if (!(mn[c] <= mx[c])) mn[c] = mx[c] = 0;
}

void igContourAnisotropy(const double mn[3], const double mx[3], const double aniso[3], double f[3]) {
  double d = 0;
  // The largest extent sets the scale, so extents 10, 5 and 0 with aniso 1 give factors 1, 2 and
  // 1. A flat axis keeps its aniso value because its extent can't be a divisor.
  for (int c = 0; c < 3; ++c) d = std::fmax(d, mx[c] - mn[c]);
  if (d == 0) d = 1;
  for (int c = 0; c < 3; ++c) {
    const double e = mx[c] - mn[c];
    f[c] = e == 0 ? aniso[c] : aniso[c] * d / e;
  }
}

void igContourDownhillDirection(const KWO_CONTOUR_INPUT &in, const KWO_CONTOUR_LEVEL &lv, int32_t a, int32_t b,
                                const double f[3], double start[3], double dir[3], double down[3]) {
  const KWO_CONTOUR_VERTEX &ka = lv.vertices[static_cast<size_t>(a)], &kb = lv.vertices[static_cast<size_t>(b)];
  const double *pa = &lv.coords[3 * static_cast<size_t>(a)], *pb = &lv.coords[3 * static_cast<size_t>(b)];
  int64_t r;
  // Find a grid vertex r off the segment whose value tells which side is lower. A vertex shared by
  // the edges of both ends serves directly; the grid search is left for ends that sit on vertices.
  if (ka.first == kb.first || ka.first == kb.second) r = ka.first;
  else if (ka.second == kb.second || ka.second == kb.first) r = ka.second;
  else if (in.vformat == 1 || in.vformat == 3) r = ka.second;
  else if (ka.fraction > 0 && ka.fraction < 1 && kb.fraction > 0 && kb.fraction < 1) r = ka.second;
  else {
    double ga[3], gb[3];  // grid positions of the two ends
    igContourKeyGridPosition(ka, in.n, ga[0], ga[1]);
    igContourKeyGridPosition(kb, in.n, gb[0], gb[1]);
    ga[2] = gb[2] = 0;
    r = grid_reference(in, ka, kb, ga, gb);
  }
  double pr[3];
  point_of(in, r, pr);
  const double w = in.value(r);
  double s[3], v[3];
  for (int c = 0; c < 3; ++c) {
    start[c] = pa[c];
    s[c] = (pb[c] - pa[c]) * f[c];
    v[c] = (pr[c] - pa[c]) * f[c];
  }
  unit(s);
  unit(v);
  const double along = v[0] * s[0] + v[1] * s[1] + v[2] * s[2];
  // Removing the part of v along the segment leaves the perpendicular towards r: s = (1, 0, 0) and
  // v = (0.6, 0.8, 0) give (0, 0.8, 0), then (0, 1, 0) as a unit vector.
  for (int c = 0; c < 3; ++c) down[c] = v[c] - along * s[c];
  unit(down);
  // A reference at or above the level lies uphill, so the direction is turned round.
  if (w >= lv.low)
    for (int c = 0; c < 3; ++c) down[c] = -down[c];
  // The two results use different spaces: dir stays in scaled space and must be divided by f when
  // stepping along it, while down is already back in data units.
  for (int c = 0; c < 3; ++c) {
    dir[c] = s[c];
    down[c] /= f[c];
  }
}

void igContourDownhillDirectionMap(const KWO_CONTOUR_LEVEL &lv, int32_t a, int32_t b, const double f[3],
                                   double start[3], double dir[3], double down[3]) {
  const double *pa = &lv.coords[3 * static_cast<size_t>(a)], *pb = &lv.coords[3 * static_cast<size_t>(b)];
  for (int c = 0; c < 3; ++c) {
    start[c] = pa[c];
    dir[c] = (pb[c] - pa[c]) * f[c];
  }
  unit(dir);
  // No data value is consulted: the side follows from the order of a and b. With factors 1, a
  // segment along +x gives (0, -1, 0).
  down[0] = dir[1] / f[0];
  down[1] = -dir[0] / f[1];
  down[2] = 0;
}

void igContourLevelTicks(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, const double f[3], double interval,
                         double len, bool projected, const std::vector<std::vector<double>> *gaps) {
  lv.ticks.clear();
  if (lv.coords.empty() || !(interval > 0)) return;
  const std::vector<int32_t> &conn = lv.conn;
  size_t next_line = 0;  // non-empty entries, as the label records count them
  for (size_t i = 0; i < conn.size();) {
    const int32_t n = conn[i];
    // A negative count, or one that runs past the end of the list, ends the walk and keeps the
    // ticks made so far.
    if (n < 0 || i + 1 + static_cast<size_t>(n) > conn.size()) break;
    const int32_t *p = &conn[i + 1];
    i += 1 + static_cast<size_t>(n);
    if (n == 0) continue;
    const size_t line = next_line++;
    // The label gaps of this line: pairs of fractions of its plain length.
    const std::vector<double> *cut = gaps && line < gaps->size() && !(*gaps)[line].empty() ? &(*gaps)[line] : nullptr;
    auto plain = [&](int32_t k) {
      const double *a = &lv.coords[3 * static_cast<size_t>(p[k])], *b = &lv.coords[3 * static_cast<size_t>(p[k + 1])];
      double seg[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      return norm(seg);
    };
    double total = 0, walked = 0;
    if (cut)
      for (int32_t k = 0; k + 1 < n; ++k) total += plain(k);
    auto in_gap = [&](double at) {
      if (!cut || !(total > 0)) return false;
      const double t = at / total;
      for (size_t g = 0; g + 1 < cut->size(); g += 2)
        if (t >= (*cut)[g] && t <= (*cut)[g + 1]) return true;
      return false;
    };
    // The distance to the next tick carries over between segments. With interval 3 and two
    // segments of length 4, ticks fall at 0 and 3 on the first and at 2 on the second.
    double d = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
      const double *a = &lv.coords[3 * static_cast<size_t>(p[k])], *b = &lv.coords[3 * static_cast<size_t>(p[k + 1])];
      double seg[3];
      for (int c = 0; c < 3; ++c) seg[c] = (b[c] - a[c]) * f[c];
      const double S = norm(seg);
      if (S == 0) continue;
      double start[3], dir[3], down[3];
      bool made = false;
      while (d < S) {
        if (!made) {
          if (projected) igContourDownhillDirectionMap(lv, p[k], p[k + 1], f, start, dir, down);
          else igContourDownhillDirection(in, lv, p[k], p[k + 1], f, start, dir, down);
          made = true;
        }
        // d is a scaled length but the gaps are fractions of plain length, so the share d / S of
        // the segment is converted before the test. A tick inside a gap is skipped without
        // shifting the later ones.
        if (!cut || !in_gap(walked + d / S * plain(k))) {
          for (int c = 0; c < 3; ++c) {
            const double base = start[c] + dir[c] * d / f[c];
            lv.ticks.push_back(base);
          }
          // Size minus 3 reaches the matching coordinate of the base just stored, because the list
          // grows by one in each pass. A tick is thus six doubles, base then tip.
          for (int c = 0; c < 3; ++c) lv.ticks.push_back(lv.ticks[lv.ticks.size() - 3] + down[c] * len);
        }
        d += interval;
      }
      d -= S;
      if (cut) walked += plain(k);
    }
  }
}

}  // namespace kwo_contour_og
