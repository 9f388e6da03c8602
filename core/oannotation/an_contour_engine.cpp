// Contour engine: level values, the vertex store with its sorted key index,
// line segments and filled bands of triangles, the mesh segment walk, grid
// line tracing and the coordinates of the vertex keys.
#include <algorithm>
#include <cmath>

#include "kwo/an_contour.h"
#include "kwo/axisunits.h"

namespace kwo_contour_og {

// Vertices, the sorted index and adjacency go together, because the index and the links hold
// vertex numbers. The bounds low and high are left as they were; igContourComputeAll sets them
// after this call.
void KWO_CONTOUR_LEVEL::clear() {
  built = 0;
  vertices.clear();
  coords.clear();
  adjacency.clear();
  conn.clear();
  sorted.clear();
  currentEntry = 0;
  polyCount = 0;
}

// A table in zv wins over the raw arrays. Formats 3 and 4 hold three numbers per point with z
// last, so point 2 reads element 8; otherwise the element is i itself. The float array is
// preferred to the double one.
double KWO_CONTOUR_INPUT::value(int64_t i) const {
  if (zv) return zv[i];
  if (vformat == 3 || vformat == 4) return vf ? vf[3 * i + 2] : vd[3 * i + 2];
  return vf ? vf[i] : vd[i];
}

// Compares pointers, not contents: a copy of the value array passed as geometry still counts as
// separate.
bool KWO_CONTOUR_INPUT::separate_geometry() const {
  return !((vf && vf == gf) || (vd && vd == gd));
}

// A validity table, when set, replaces all the tests below it. Otherwise z must be finite and
// within minval to maxval, both ends included. Geometry is tested for NaN only when it sits in its
// own array, and an infinite coordinate passes.
bool KWO_CONTOUR_INPUT::valid(int64_t i) const {
  if (validity) return validity[i] != 0;
  const double z = value(i);
  if (!std::isfinite(z) || z < minval || z > maxval) return false;
  if (!separate_geometry()) return true;
  if (gformat == 3 || gformat == 4) {
    for (int k = 0; k < 3; ++k)
      if (std::isnan(geom(i, k))) return false;
  } else if (gformat == 2) {
    const double g = gf ? gf[i] : gd[i];
    if (std::isnan(g)) return false;
  }
  return true;
}

// Splits both indices of the key into column (remainder) and row (integer quotient), then
// interpolates. With nx = 5, the key {7, 12, 0.25} runs from (2, 1) to (2, 2) and gives x = 2, y =
// 1.25. nx must not be zero.
void igContourKeyGridPosition(const KWO_CONTOUR_VERTEX &k, int32_t nx, double &x, double &y) {
  const double xa = k.first % nx, xb = k.second % nx, ya = k.first / nx, yb = k.second / nx;
  x = xa + (xb - xa) * k.fraction;
  y = ya + (yb - ya) * k.fraction;
}

// Orders by edge first and by position along the edge last, so the crossings of one edge are
// neighbours in a sorted list.
int igContourKeyCompareExact(const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b) {
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  if (a.second != b.second) return a.second < b.second ? -1 : 1;
  if (a.fraction != b.fraction) return a.fraction < b.fraction ? -1 : 1;
  return 0;
}

// Same order as the exact comparison, but fractions less than 0.001 apart count as equal: 0.5 and
// 0.5004 on one edge are the same crossing. trace_records sorts and looks up with it.
int igContourCompareVertexKeys(const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b) {
  if (a.first != b.first) return a.first < b.first ? -1 : 1;
  if (a.second != b.second) return a.second < b.second ? -1 : 1;
  if (std::fabs(a.fraction - b.fraction) < 0.001) return 0;
  return a.fraction < b.fraction ? -1 : 1;
}

// Given levels are returned unchanged. Otherwise the axis tick routine supplies the start, count
// and interval for the value range.
std::vector<double> igContourLevelValues(bool levels_given, const std::vector<double> &given, bool nlevels_given,
                                         int nlevels, double minval, double maxval) {
  if (levels_given) return given;
  int count = 0, minor = 0;
  const double range[2] = {minval, maxval};
  double rout[2], ticks[2], interval = 0.0;
  igAxisNiceTicks(0, 1, &count, 0, &minor, 0, range, rout, ticks, &interval);
  // A requested count keeps the tick range and spreads the levels evenly over it: ticks from 0 to
  // 10 with nlevels 5 give 0, 2.5, 5, 7.5 and 10. With one level the interval is 0, which avoids
  // dividing by zero and leaves just ticks[0].
  if (nlevels_given) {
    count = nlevels;
    interval = nlevels < 2 ? 0.0 : (ticks[1] - ticks[0]) / (nlevels - 1);
  }
  // A negative count would turn into a huge size in the cast below.
  if (count < 0) count = 0;
  std::vector<double> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = ticks[0] + i * interval;
  return v;
}

// The list is a run of entries, each a count followed by that many vertex numbers. {3, 0, 1, 2, 0,
// 2, 3, 4} yields 2, since the zero-length entry in the middle is stepped over but not counted. A
// negative count, or one reaching past the end, stops the walk and keeps the total so far.
int32_t igContourCountEntries(const std::vector<int32_t> &conn) {
  int32_t n = 0;
  const size_t len = conn.size();
  for (size_t i = 0; i < len;) {
    const int32_t c = conn[i];
    if (c < 0 || i + 1 + static_cast<size_t>(c) > len) break;
    if (c > 0) ++n;
    i += 1 + static_cast<size_t>(c);
  }
  return n;
}

namespace {

// Measures the fraction from the other end when the indices swap, so the point stays the same: {9,
// 4, 0.25} becomes {4, 9, 0.75}. Without one form per edge, two triangles sharing an edge would
// create two vertices there.
KWO_CONTOUR_VERTEX normalised(KWO_CONTOUR_VERTEX k) {
  if (k.first > k.second) {
    std::swap(k.first, k.second);
    k.fraction = 1.0 - k.fraction;
  }
  return k;
}

// Binary search of the sorted index; position = vertex number when found,
// else the insertion position.
bool search_vertex(const KWO_CONTOUR_LEVEL &lv, KWO_CONTOUR_VERTEX &key, int32_t &position, bool ignore_fraction) {
  // Changes the caller's key, so that what is later inserted at the returned position is in the
  // form the index is sorted by.
  key = normalised(key);
  // Both bounds are exclusive: entries up to lo are below the key and entries from hi on are above
  // it. The starting values -1 and size are never read.
  int32_t lo = -1, hi = static_cast<int32_t>(lv.sorted.size());
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    const KWO_CONTOUR_VERTEX &k = lv.vertices[static_cast<size_t>(lv.sorted[static_cast<size_t>(mid)])];
    int c;
    // With ignore_fraction, any vertex on the same edge is a match. That suits mesh lines, where
    // the store serves a single level and an edge is crossed at most once.
    if (k.first != key.first) c = k.first < key.first ? -1 : 1;
    else if (k.second != key.second) c = k.second < key.second ? -1 : 1;
    else if (ignore_fraction || k.fraction == key.fraction) c = 0;
    else c = k.fraction < key.fraction ? -1 : 1;
    if (c > 0) hi = mid;
    else if (c < 0) lo = mid;
    else {
      position = lv.sorted[static_cast<size_t>(mid)];
      return true;
    }
  }
  position = hi;
  return false;
}

// Vertices are appended, so their numbers stay fixed and can be kept in conn and adjacency. The
// index shifts instead: positions searched for earlier may be stale after this call.
int32_t insert_vertex(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_VERTEX &key, int32_t position) {
  const auto num = static_cast<int32_t>(lv.vertices.size());
  lv.vertices.push_back(key);
  lv.sorted.insert(lv.sorted.begin() + position, num);
  return num;
}

// A band meets its vertices again soon after making them (in the next cell
// or row), near the end of the sorted index: the search gallops back from
// there before it halves. Keys are unique, so the vertex found and the
// insertion position are those of a search of the whole index.
int32_t find_or_add_vertex(KWO_CONTOUR_LEVEL &lv, KWO_CONTOUR_VERTEX key) {
  key = normalised(key);
  auto cmp = [&](int32_t at) {  // igContourKeyCompareExact, inlined
    const KWO_CONTOUR_VERTEX &k = lv.vertices[static_cast<size_t>(lv.sorted[static_cast<size_t>(at)])];
    if (k.first != key.first) return k.first < key.first ? -1 : 1;
    if (k.second != key.second) return k.second < key.second ? -1 : 1;
    return k.fraction == key.fraction ? 0 : k.fraction < key.fraction ? -1 : 1;
  };
  const auto n = static_cast<int32_t>(lv.sorted.size());
  // With 100 entries and a key belonging at 90, the probes are 99, 98, 96, 92 and 84, and the
  // halving then works between 84 and 92. A key above the last entry costs one comparison.
  int32_t hi = n, lo = n - 1, step = 1;  // hi is n or not below the key; lo is -1 or below it
  while (lo >= 0 && cmp(lo) >= 0) {
    hi = lo;
    lo -= step;
    // The step stops growing at 2^29, which keeps the subtraction above within 32 bits.
    step = step < (1 << 29) ? 2 * step : step;
  }
  // A long step can jump past the front; -1 is the bound meaning that nothing lies below the key.
  if (lo < -1) lo = -1;
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (cmp(mid) >= 0) hi = mid;
    else lo = mid;
  }
  // hi is now the first entry not below the key, so it is either the key itself or the place to
  // insert it.
  if (hi < n && cmp(hi) == 0) return lv.sorted[static_cast<size_t>(hi)];
  return insert_vertex(lv, key, hi);
}

// Slots fill in order and a third neighbour is ignored. Where more than two segments meet, a link
// can therefore exist on one side only, and join_segments has to cope with a missing return link.
void link(KWO_CONTOUR_LEVEL &lv, int32_t a, int32_t b) {
  Adjacency &x = lv.adjacency[static_cast<size_t>(a)];
  if (x.count < 2) x.slot[x.count++] = b;
}

// Adds the missing end points and links the two ends. The positions from both searches stay usable
// as long as at most one vertex is inserted.
void add_segment(KWO_CONTOUR_LEVEL &lv, KWO_CONTOUR_VERTEX ka, KWO_CONTOUR_VERTEX kb) {
  int32_t pa, pb;
  const bool fa = search_vertex(lv, ka, pa, true);
  const bool fb = search_vertex(lv, kb, pb, true);
  auto fresh = [&](const KWO_CONTOUR_VERTEX &k, int32_t pos) {
    const int32_t n = insert_vertex(lv, k, pos);
    // Adjacency runs parallel to vertices: a new vertex needs its empty record at the same number
    // before link can index it.
    lv.adjacency.push_back(Adjacency{{-1, -1}, 0});
    return n;
  };
  int32_t a, b;
  if (fa && fb) {
    a = pa;
    b = pb;
  } else if (fa) {
    a = pa;
    b = fresh(kb, pb);
  } else if (fb) {
    b = pb;
    a = fresh(ka, pa);
  } else {
    b = fresh(kb, pb);
    search_vertex(lv, ka, pa, true);  // the index moved
    a = fresh(ka, pa);
  }
  // A segment that starts and ends at one vertex would make the walk step from a vertex to itself.
  if (a == b) return;
  link(lv, a, b);
  link(lv, b, a);
}

// Crossing of edge (i, j) by L with the lower index first; false when the
// edge is not crossed.
bool crossing(const KWO_CONTOUR_INPUT &in, int32_t i, int32_t j, double L, KWO_CONTOUR_VERTEX &k) {
  // The lower end is excluded and the upper included, so an edge is crossed just when one end is
  // below L and the other is not. A flat edge never passes, which also keeps the divisor from
  // being zero. For values 10 and 20 and L = 12.5 the fraction is 0.25.
  const int32_t a = std::min(i, j), b = std::max(i, j);
  const double za = in.value(a), zb = in.value(b);
  if (!std::isfinite(za) || !std::isfinite(zb) || !std::isfinite(L)) return false;
  if (!(std::min(za, zb) < L && L <= std::max(za, zb))) return false;
  k = KWO_CONTOUR_VERTEX{a, b, (za - L) / (za - zb)};
  return true;
}

// Each corner is either below L or not, so with finite values the triangle has no crossed edge or
// exactly two. Corners 0, 5, 5 at L = 5 give two hits, and the flat edge gives none.
void triangle_segment(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, const int32_t v[3], double L) {
  KWO_CONTOUR_VERTEX hits[3];
  int n = 0;
  for (int e = 0; e < 3; ++e)
    if (crossing(in, v[e], v[(e + 1) % 3], L, hits[n])) ++n;
  if (n == 2) add_segment(lv, hits[0], hits[1]);
}

// Clips the triangle to low..high by walking its outline: a corner inside the band is added, then
// the crossings on the edge to the next corner in walking order. The polygon is written straight
// into conn, its count growing as vertices are added.
void triangle_band(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, const int32_t v[3]) {
  const double low = lv.low, high = lv.high;
  const double z[3] = {in.value(v[0]), in.value(v[1]), in.value(v[2])};
  // A flat triangle lying on low is left to the band that has this value as its high, so
  // neighbouring bands don't both fill it.
  if (z[0] == low && z[1] == low && z[2] == low) return;
  lv.currentEntry = static_cast<int32_t>(lv.conn.size());
  lv.conn.push_back(0);
  auto append = [&](KWO_CONTOUR_VERTEX k) {
    lv.conn.push_back(find_or_add_vertex(lv, k));
    ++lv.conn[static_cast<size_t>(lv.currentEntry)];
  };
  for (int c = 0; c < 3; ++c) {
    const int32_t p = v[c], q = v[(c + 1) % 3];
    // A corner is stored as an edge from the point to itself, so every triangle around that point
    // finds the same vertex.
    if (low <= z[c] && z[c] <= high) append(KWO_CONTOUR_VERTEX{p, p, 0.0});
    const double zp = z[c], zq = z[(c + 1) % 3];
    if (!(std::isfinite(zp) && std::isfinite(zq) && std::isfinite(low) && std::isfinite(high)) || zp == zq) continue;
    const int32_t a = std::min(p, q), b = std::max(p, q);
    const double za = a == p ? zp : zq, zb = a == p ? zq : zp;
    auto param = [&](double L) {
      // 100 marks a bound that does not cross the edge; real crossings lie strictly between 0 and
      // 1. Bounds falling on an end are excluded because the corner itself is added above.
      return std::min(za, zb) < L && L < std::max(za, zb) ? (za - L) / (za - zb) : 100.0;
    };
    const double tl = param(low), th = param(high);
    double t[2];
    int nt = 0;
    // Puts the crossings in rising order from a to b. With low 2 and high 6, values 0 to 10 give
    // 0.2 (low), 0.6 (high); values 10 to 0 give 0.4 (high), 0.8 (low). Equal crossings are added
    // once.
    if (tl < 1 && tl < th) t[nt++] = tl;
    if (th < 1) t[nt++] = th;
    if (tl <= 1 && th < tl) t[nt++] = tl;
    // The fractions run from the lower index, but the outline is being walked from p to q.
    if (nt == 2 && q < p) std::swap(t[0], t[1]);
    for (int k = 0; k < nt; ++k) append(KWO_CONTOUR_VERTEX{a, b, t[k]});
  }
  // Fewer than three points enclose no area, so the entry is taken back. Vertices already added
  // stay in the store.
  if (lv.conn[static_cast<size_t>(lv.currentEntry)] < 3) lv.conn.resize(static_cast<size_t>(lv.currentEntry));
}

// Calls f(v[3]) for every triangle of a mesh whose three vertices are valid.
template <class F> void mesh_triangles(const KWO_CONTOUR_INPUT &in, F f) {
  std::vector<int32_t> all;
  const int32_t *list = in.poly;
  int32_t len = in.npoly;
  if (!list) {
    all.resize(static_cast<size_t>(in.n) + 1);
    all[0] = in.n;
    for (int32_t i = 0; i < in.n; ++i) all[static_cast<size_t>(i) + 1] = i;
    list = all.data();
    len = static_cast<int32_t>(all.size());
  }
  for (int64_t i = 0; i < len;) {
    int32_t count = list[i];
    if (count < 0 || i + 1 + count > len) break;
    const int32_t *e = list + i + 1;
    // Must come before count is trimmed below, or the next polygon would be read from the wrong
    // place.
    i += 1 + count;
    if (count == 0) continue;
    while (count > 2 && !in.valid(e[count - 1])) --count;
    if (count < 3) continue;
    const int32_t apex = e[count - 1];
    for (int32_t j = 0; j + 2 < count; ++j) {
      const int32_t t[3] = {e[j], e[j + 1], apex};
      // An invalid vertex inside the outline costs just the triangles that use it.
      if (in.valid(t[0]) && in.valid(t[1]) && in.valid(t[2])) f(t);
    }
  }
}

// The walk that joins mesh segments into polylines.
void join_segments(KWO_CONTOUR_LEVEL &lv) {
  std::vector<int32_t> out;
  const auto nv = static_cast<int32_t>(lv.vertices.size());
  int32_t scan = 0;
  // scan is not advanced after a walk: a start in the middle of an open line still has its other
  // link, and that arm becomes a second polyline.
  while (true) {
    while (scan < nv && lv.adjacency[static_cast<size_t>(scan)].count == 0) ++scan;
    if (scan >= nv) break;
    const size_t entry = out.size();
    out.push_back(1);
    out.push_back(scan);
    int32_t cur = scan;
    while (lv.adjacency[static_cast<size_t>(cur)].count > 0) {
      Adjacency &c = lv.adjacency[static_cast<size_t>(cur)];
      // An earlier step may have emptied slot 0 while slot 1 is still in use.
      const int s = c.slot[0] != -1 ? 0 : 1;
      const int32_t nb = c.slot[s];
      c.slot[s] = -1;
      --c.count;
      Adjacency &o = lv.adjacency[static_cast<size_t>(nb)];
      for (int k = 0; k < 2; ++k)
        if (o.slot[k] == cur) {
          o.slot[k] = -1;
          --o.count;
          break;
        }
      out.push_back(nb);
      ++out[entry];
      cur = nb;
    }
  }
  lv.conn = std::move(out);
}

// One step of the grid tracer: the edge to leave through, or none.
struct Step {
  int64_t a, b;  // wide: a candidate past the grid is refused, never wrapped
  // The state the tracer enters when this edge is taken, an index into the switch in
  // trace_records.
  int state;
  // A grid point beside the step; comparing its value with L tells which side of the line is
  // higher.
  int64_t e;
  // 0 when e lies to the left of the direction of travel, 1 when to the right, with x along the
  // row and y towards higher rows.
  int d;
  // A diagonal inside a cell has no stored record, as record_grid covers just the horizontal and
  // vertical edges.
  bool diagonal;
};

}  // namespace

// Adds to what lv already holds, so the level must be cleared first.
bool igContourMeshLines(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, double L) {
  mesh_triangles(in, [&](const int32_t t[3]) { triangle_segment(lv, in, t, L); });
  join_segments(lv);
  return true;
}

namespace {

// The bands of `count` levels in one pass over the triangles: each triangle
// goes to the bands its values reach, in the same order as a pass of each
// band's own. A triangle wholly below a band's low or above its high adds
// nothing to it.
void bands_of(KWO_CONTOUR_LEVEL *levels, size_t count, const KWO_CONTOUR_INPUT &in) {
  auto each = [&](const int32_t t[3]) {
    const double z0 = in.value(t[0]), z1 = in.value(t[1]), z2 = in.value(t[2]);
    const double mn = std::min(z0, std::min(z1, z2)), mx = std::max(z0, std::max(z1, z2));
    for (size_t i = 0; i < count; ++i)
      if (!(mx < levels[i].low || mn > levels[i].high) || std::isnan(mn + mx)) triangle_band(levels[i], in, t);
  };
  if (in.vformat == 1 || in.vformat == 3) {
    mesh_triangles(in, each);
    return;
  }
  const int32_t nx = in.n, ny = in.m;
  for (int32_t r = 0; r + 1 < ny; ++r)
    for (int32_t c = 0; c + 1 < nx; ++c) {
      // Cells are split from upper left to lower right, the same diagonal the grid tracer crosses,
      // so lines and band edges agree. Both triangles wind the same way, and a bad corner ur still
      // leaves the first one.
      const int32_t ll = r * nx + c, lr = ll + 1, ul = ll + nx, ur = ul + 1;
      const int32_t t1[3] = {ll, ul, lr}, t2[3] = {lr, ul, ur};
      if (in.valid(ll) && in.valid(ul) && in.valid(lr)) each(t1);
      if (in.valid(lr) && in.valid(ul) && in.valid(ur)) each(t2);
    }
}

}  // namespace

bool igContourBands(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in) {
  bands_of(&lv, 1, in);
  return true;
}

namespace {

// The grid-edge crossings of every level in one pass over the edges: each
// edge is tested once and handed to the levels in (min, max] of its two
// values. Every level's records come out in the cell order of a pass of its
// own.
void record_grid(const KWO_CONTOUR_INPUT &in, const std::vector<double> &levels,
                 std::vector<std::vector<KWO_CONTOUR_VERTEX>> &rec) {
  const int32_t nx = in.n, ny = in.m;
  rec.assign(levels.size(), {});
  std::vector<size_t> order;
  std::vector<double> sorted;
  // Non-finite levels are left out because NaN would break the sort order; their record lists stay
  // empty. order maps a sorted level back to its place in the input.
  for (size_t i = 0; i < levels.size(); ++i)
    if (std::isfinite(levels[i])) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return levels[a] < levels[b]; });
  for (size_t i : order) sorted.push_back(levels[i]);
  if (sorted.empty()) return;
  const double *zv = in.zv;
  const double lo_all = sorted.front(), hi_all = sorted.back();
  auto record = [&](int32_t a, int32_t b) {
    const double za = zv ? zv[a] : in.value(a), zb = zv ? zv[b] : in.value(b);
    // Quiet comparisons: NaN fails them without a floating-point exception.
    const double mn = std::fmin(za, zb), mx = std::fmax(za, zb);
    if (!std::islessgreater(za, zb) || !std::isless(mn, hi_all) || !std::islessequal(lo_all, mx)) return;
    if (!in.valid(a) || !in.valid(b) || !std::isfinite(za) || !std::isfinite(zb)) return;
    // Levels L with mn < L <= mx.
    const size_t first = static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), mn) - sorted.begin());
    for (size_t j = first; j < sorted.size() && sorted[j] <= mx; ++j) {
      const double L = sorted[j];
      rec[order[j]].push_back(KWO_CONTOUR_VERTEX{a, b, (za - L) / (za - zb)});
    }
  };
  for (int32_t r = 0; r + 1 < ny; ++r)
    for (int32_t c = 0; c + 1 < nx; ++c) {
      const int32_t ll = r * nx + c, lr = ll + 1, ul = ll + nx, ur = ul + 1;
      record(ll, ul);
      record(ll, lr);
      // Cells record their left and lower edges; the right and upper ones are added just at the
      // grid's border, so an edge is recorded once.
      if (c == nx - 2) record(lr, ur);
      if (r == ny - 2) record(ul, ur);
    }
}

bool trace_records(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, double L, std::vector<KWO_CONTOUR_VERTEX> &rec) {
  const int32_t nx = in.n, ny = in.m;
  const int64_t last = static_cast<int64_t>(nx) * ny - 1;
  lv.vertices.clear();
  lv.conn.clear();
  if (rec.empty()) return true;
  std::sort(rec.begin(), rec.end(), [](const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b) {
    return igContourCompareVertexKeys(a, b) < 0;
  });
  // Index of the unused record equal to k, or -1.
  auto lookup = [&](const KWO_CONTOUR_VERTEX &k) -> int64_t {
    // Compares edges alone. Used records have their fraction overwritten with -1, so including it
    // would break the order the search depends on. The check after it then rejects them, since
    // real fractions lie in 0..1.
    auto it = std::lower_bound(rec.begin(), rec.end(), k, [](const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b) {
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    });
    if (it == rec.end() || it->first != k.first || it->second != k.second) return -1;
    return igContourCompareVertexKeys(*it, k) == 0 ? it - rec.begin() : -1;
  };
  auto on_vertex = [](const KWO_CONTOUR_VERTEX &k, int32_t &v) {
    // The exact tests work because a level equal to an end value gives exactly 0 or 1.
    if (k.fraction == 0.0) v = k.first;
    else if (k.fraction == 1.0) v = k.second;
    else return false;
    return true;
  };
  auto qualifies = [&](int64_t i, int64_t j, KWO_CONTOUR_VERTEX &k) {
    if (i < 0 || j < 0 || i > last || j > last) return false;
    return crossing(in, static_cast<int32_t>(i), static_cast<int32_t>(j), L, k);
  };
  std::vector<KWO_CONTOUR_VERTEX> poly;
  // Takes an unused record as the start, traces one way, then turns the polyline round and
  // continues the other way from the same start. Records are marked used on the way.
  for (size_t s = 0; s < rec.size(); ++s) {
    if (rec[s].fraction < 0) continue;
    const KWO_CONTOUR_VERTEX S = rec[s];
    rec[s].fraction = -1;
    poly.assign(1, S);
    // Records join neighbours along a row (difference 1) or a column (difference nx, at least 2
    // here).
    const bool horizontal = S.second - S.first == 1;
    int decided = -1;  // -1 not yet, 0 keep, 1 reverse
    bool closed_end = false;
    for (int dir = 0; dir < 2 && !closed_end; ++dir) {
      int state = horizontal ? (dir == 0 ? 0 : 1) : (dir == 0 ? 2 : 3);
      int64_t G = S.first, H = S.second;
      KWO_CONTOUR_VERTEX prev = S;
      while (true) {
        bool boundary = false;
        Step c[2];
        // States 0 and 1 leave a horizontal edge towards higher and lower rows, 2 and 3 a vertical
        // edge towards higher and lower columns; these check the border first. States 4 and 5
        // leave a diagonal into the lower-left and upper-right triangle of the cell. G is always
        // the lower index of the current edge.
        switch (state) {
          case 0:
            boundary = G + nx > last;
            c[0] = {G + nx, H, 5, H, 1, true};
            c[1] = {G, G + nx, 3, G, 0, false};
            break;
          case 1:
            boundary = G - nx < 0;
            c[0] = {H - nx, G, 4, G, 1, true};
            c[1] = {H - nx, H, 2, H, 0, false};
            break;
          case 2:
            boundary = (H + 1) % nx == 0;
            c[0] = {G + 1, H, 5, H, 0, true};
            c[1] = {G, G + 1, 1, G, 1, false};
            break;
          case 3:
            boundary = G % nx == 0;
            c[0] = {G, H - 1, 4, G, 0, true};
            c[1] = {H - 1, H, 0, H, 1, false};
            break;
          case 4:
            c[0] = {G - 1, H, 3, H, 1, false};
            c[1] = {G - 1, G, 1, G, 0, false};
            break;
          default:
            c[0] = {G, H + 1, 2, G, 1, false};
            c[1] = {H, H + 1, 0, H, 0, false};
            break;
        }
        const Step *taken = nullptr;
        KWO_CONTOUR_VERTEX p{};
        if (!boundary) {
          for (const Step &cand : c)
            if (qualifies(cand.a, cand.b, p)) {
              taken = &cand;
              break;
            }
        }
        if (!taken) break;
        // The first step fixes the orientation: the line is reversed if it has lower values on its
        // left, so finished lines have the higher side on the left.
        if (decided < 0) decided = ((L > in.value(taken->e)) == (taken->d == 0)) ? 1 : 0;
        int32_t pv, nv;
        // A line through a grid point crosses several edges there; the point is kept once.
        const bool repeat = on_vertex(prev, pv) && on_vertex(p, nv) && pv == nv;
        G = p.first;
        H = p.second;
        state = taken->state;
        if (!taken->diagonal) {
          const int64_t idx = lookup(p);
          // No unused record means the line has come back to a used crossing or reached an edge
          // that was not recorded. The point is still added, so a loop ends on its starting point,
          // and the second direction is skipped.
          if (idx < 0) {
            if (!repeat) poly.push_back(p);
            closed_end = true;
            break;
          }
          rec[static_cast<size_t>(idx)].fraction = -1;
        }
        if (!repeat) poly.push_back(p);
        prev = p;
      }
      if (closed_end || dir == 1) break;
      // Brings the start to the end of the list so that the second direction can append to it; the
      // orientation flips with it.
      if (poly.size() >= 2) std::reverse(poly.begin(), poly.end());
      if (decided >= 0) decided = 1 - decided;
    }
    if (poly.size() < 2) continue;
    if (decided == 1) std::reverse(poly.begin(), poly.end());
    lv.conn.push_back(static_cast<int32_t>(poly.size()));
    for (const KWO_CONTOUR_VERTEX &k : poly) {
      lv.conn.push_back(static_cast<int32_t>(lv.vertices.size()));
      lv.vertices.push_back(k);
    }
  }
  // A lone count with nothing behind it, which igContourCountEntries reads as zero entries.
  if (lv.conn.empty()) lv.conn.push_back(1);
  return true;
}

}  // namespace

bool igContourTraceGrid(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, double L) {
  std::vector<std::vector<KWO_CONTOUR_VERTEX>> rec;
  // rec gets its one list even when L is not finite, so rec[0] exists.
  record_grid(in, {L}, rec);
  return trace_records(lv, in, L, rec[0]);
}

// Needs the finished vertices and conn, since polyCount is taken from conn. With no vertices or
// geometry format 1 it returns false and built is not set. Format 2 uses grid column and row with
// the interpolated value as z; other formats interpolate all three coordinates.
bool igContourLevelCoords(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in) {
  lv.coords.clear();
  if (lv.vertices.empty() || in.gformat == 1) return false;
  lv.coords.resize(lv.vertices.size() * 3);
  const int32_t nx = in.n;
  for (size_t i = 0; i < lv.vertices.size(); ++i) {
    const KWO_CONTOUR_VERTEX &k = lv.vertices[i];
    const double t = k.fraction;
    double *o = &lv.coords[3 * i];
    if (in.gformat == 2) {
      igContourKeyGridPosition(k, nx, o[0], o[1]);
      const double za = in.value(k.first), zb = in.value(k.second);
      o[2] = za + (zb - za) * t;
    } else {
      for (int c = 0; c < 3; ++c) {
        const double ga = in.geom(k.first, c), gb = in.geom(k.second, c);
        o[c] = ga + (gb - ga) * t;
      }
    }
  }
  lv.polyCount = igContourCountEntries(lv.conn);
  lv.built = 1;
  return true;
}

std::vector<uint8_t> igContourValidity(const KWO_CONTOUR_INPUT &in) {
  const int64_t n = static_cast<int64_t>(in.n) * in.m;
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = in.valid(i) ? 1 : 0;
  return v;
}

void igContourComputeAll(std::vector<KWO_CONTOUR_LEVEL> &levels, const KWO_CONTOUR_INPUT &given,
                         const std::vector<double> &values, bool fill) {
  KWO_CONTOUR_INPUT in = given;
  // Both tables must be unset while they are rebuilt, or value and valid would answer from the
  // caller's tables. The new ones live in this call, and so does the copy pointing to them.
  in.validity = nullptr;
  in.zv = nullptr;
  const std::vector<uint8_t> validity = igContourValidity(in);
  std::vector<double> zv(validity.size());
  for (size_t i = 0; i < zv.size(); ++i) zv[i] = in.value(static_cast<int64_t>(i));
  in.validity = validity.data();
  in.zv = zv.data();
  const size_t nl = values.size();
  levels.assign(nl, KWO_CONTOUR_LEVEL{});
  // Bands lie between neighbouring values: 0, 10, 20 give two bands, and the third level stays
  // empty.
  const size_t passes = fill ? (nl > 0 ? nl - 1 : 0) : nl;
  const bool grid_lines = !fill && (in.vformat == 2 || in.vformat == 4) && in.gformat != 1;
  std::vector<std::vector<KWO_CONTOUR_VERTEX>> rec;
  if (grid_lines) record_grid(in, values, rec);
  for (size_t i = 0; i < passes; ++i) {
    KWO_CONTOUR_LEVEL &lv = levels[i];
    lv.clear();
    if (fill) {
      // Descending values still give low not above high.
      lv.low = std::min(values[i], values[i + 1]);
      lv.high = std::max(values[i], values[i + 1]);
    } else {
      lv.low = lv.high = values[i];
    }
  }
  // A vector of values without geometry has no positions: no vertices.
  if (in.gformat == 1) return;
  if (fill) bands_of(levels.data(), passes, in);
  for (size_t i = 0; i < passes; ++i) {
    KWO_CONTOUR_LEVEL &lv = levels[i];
    if (grid_lines) trace_records(lv, in, lv.low, rec[i]);
    else if (!fill && (in.vformat == 1 || in.vformat == 3)) igContourMeshLines(lv, in, lv.low);
    igContourLevelCoords(lv, in);
  }
}

}  // namespace kwo_contour_og
