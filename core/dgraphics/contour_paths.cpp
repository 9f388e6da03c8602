// Contour paths: the stored path list and its order by area, the region
// fill, the polygon fill of one level, the cell-by-cell fill, the PATH_INFO
// and PATH_XY outputs and the binary path file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "contour_int.h"
#include "kwo/mapproj.h"
#include "kwo/registry.h"
#include "kwo/units.h"

namespace kwo_contour {

namespace {

// Shoelace formula, positive for counter-clockwise paths. The first point is paired with the last,
// so the path need not repeat its start: (0,0), (1,0), (1,1), (0,1) gives 1.
template <class T> double area_of(const T *x, const T *y, int n) {
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const int j = i == 0 ? n - 1 : i - 1;
    sum += static_cast<double>(x[j]) * y[i] - static_cast<double>(x[i]) * y[j];
  }
  return sum / 2.0;
}

// The height of a path: the ZVALUE data height, else its level value.
double path_height(int level) {
  const State &s = state();
  return s.zvalue_given ? s.zdata : s.levels[static_cast<size_t>(level)];
}

// Paints one polygon with the attributes of level b (the colour is already
// in the attribute): solid, or lines over a background-coloured polygon when
// C_ORIENTATION or C_SPACING is given. draw(fill, routine) hands the polygon
// to a fill routine.
template <class Draw> void paint(int b, Draw draw) {
  // Runs draw once for a solid fill and up to twice for a line fill. Each run gets a freshly
  // cleared fill record, because a callback may leave fields such as z set; the style and
  // thickness put into s.attr stay there afterwards.
  State &s = state();
  KWO_GR_DEVICE *dev = s.dev;
  s.attr.linestyle = static_cast<KWO_LONG>(level_linestyle(b));
  const float th = level_thick(b);
  s.attr.thick = th > 0.0f ? th : 1.0f;
  KWO_LONG spacing;
  const LevelList &sp = s.spacing;
  if (s.spacing_given && sp.n > 0)
    spacing = static_cast<KWO_LONG>(static_cast<const float *>(sp.data)[b % sp.n] * dev->x_px_cm);
  else
    spacing = dev->x_vsize / 128;
  KWO_GR_FILL &fill = s.fill;
  std::memset(&fill, 0, sizeof fill);
  fill.attr = &s.attr;
  if ((s.orientation_given || s.spacing_given) && spacing != 0) {
    // The background polygon hides what larger paths painted earlier, which would otherwise show
    // between the lines. Pen plotters and noerase go without it. The band's colour is put back
    // before the lines are drawn.
    if (!s.noerase && !(dev->flags & KWO_GR_PEN_PLOTTER)) {
      const KWO_LONG colour = s.attr.color;
      s.attr.color = s.background;
      draw(fill, s.polyfill);
      s.attr.color = colour;
      std::memset(&fill, 0, sizeof fill);
      fill.attr = &s.attr;
    }
    fill.style = 1;
    const LevelList &o = s.orientation;
    const double deg = (s.orientation_given && o.n > 0) ? static_cast<const float *>(o.data)[b % o.n] : 0.0;
    fill.value.lines.orientation = static_cast<float>(deg * 3.14159265358979323846 / 180.0);
    fill.value.lines.spacing = spacing;
    draw(fill, KWO_PolyfillSoftware);
  } else {
    draw(fill, s.polyfill);
  }
  // The record is shared state; clearing it drops the pointer to the caller's local z values.
  std::memset(&fill, 0, sizeof fill);
}

// Fills one polygon of n points in data coordinates (longitudes and
// latitudes on a map) at height z with the attributes of level b.
void fill_polygon(const double *px, const double *py, int n, double z, int b) {
  State &s = state();
  if (s.map) {
    paint(b, [&](KWO_GR_FILL &fill, KWO_GR_POLYFILL routine) { KWO_MapClipPolygons(px, py, z, n, &fill, routine); });
    return;
  }
  std::vector<KWO_LONG> xs, ys;
  std::vector<double> zs;
  xs.reserve(static_cast<size_t>(n));
  ys.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    KWO_GR_PT a, d;
    a.d = {px[i], py[i], z, 1.0};
    KWO_GraphConvertCoord(&a, KWO_COORD_DATA, &d, KWO_COORD_IDEVICE, 1, &s.attr);
    xs.push_back(d.i.x);
    ys.push_back(d.i.y);
    zs.push_back(d.i.z);
  }
  // With a z-buffer the polygon is not clipped here; otherwise clipping may leave fewer than three
  // corners, and then nothing is painted.
  if (!s.zbuf3d && s.attr.clip) kwo_dg::clip_polygon(xs, ys, zs, 1, s.attr.clip);
  if (xs.size() <= 2) return;
  const std::vector<float> zf(zs.begin(), zs.end());
  // paint may call this twice, for the background and for the lines, and both runs need the
  // unrotated vertices.
  paint(b, [&](KWO_GR_FILL &fill, KWO_GR_POLYFILL routine) {
    // The routine may rewrite the vertices (line fill rotates them).
    std::vector<KWO_LONG> xw = xs, yw = ys;
    if (s.zbuf3d) fill.z = const_cast<float *>(zf.data());
    routine(xw.data(), yw.data(), static_cast<int>(xw.size()), &fill);
  });
}

}  // namespace

double path_area(const double *x, const double *y, int n) { return area_of(x, y, n); }

namespace {

// The signed spherical area (square degrees) by the excesses of the
// triangles each edge forms with the north pole (L'Huilier's theorem).
template <class T> double sphere_area_of(const T *lon, const T *lat, int n) {
  if (n < 3) return 0.0;
  const double r = 3.14159265358979323846 / 180.0, half_pi = 3.14159265358979323846 / 2;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const int j = i + 1 < n ? i + 1 : 0;
    const double lon1 = lon[i] * r, lon2 = lon[j] * r, lat1 = lat[i] * r, lat2 = lat[j] * r;
    // An edge along a meridian points at the pole and encloses no area with it.
    if (lon1 == lon2) continue;
    const double hav = (1 - std::cos(lon2 - lon1)) / 2 * std::cos(lat1) * std::cos(lat2) + (1 - std::cos(lat2 - lat1)) / 2;
    // Rounding can push hav slightly outside 0 to 1, where the square root or the arcsine would
    // give NaN.
    const double c = 2 * std::asin(std::sqrt(std::min(1.0, std::max(0.0, hav))));
    const double a = half_pi - lat1, b = half_pi - lat2, sh = (a + b + c) / 2;
    const double e = 4 * std::atan(std::sqrt(
                             std::fabs(std::tan(sh / 2) * std::tan((sh - a) / 2) * std::tan((sh - b) / 2) * std::tan((sh - c) / 2))));
    // Edges toward higher longitude add and the others subtract, so a box from 0 to 10 degrees
    // each way, taken counter-clockwise, comes out positive as in area_of.
    sum += lon1 > lon2 ? -e : e;
  }
  return sum * 3282.806350011744;
}

template <class T> double area_here(const T *x, const T *y, int n) {
  return state().map ? sphere_area_of(x, y, n) : area_of(x, y, n);
}

}  // namespace

double path_area_sphere(const double *lon, const double *lat, int n) { return sphere_area_of(lon, lat, n); }

// Each stored path holds a separately allocated block that the vector does not free, so this must
// run before the list is dropped. The swap also returns the list's own memory.
void paths_free() {
  State &s = state();
  for (StoredPath &p : s.paths) KWO_MemFree(p.pts);
  std::vector<StoredPath>().swap(s.paths);
}

template <class T> void path_store(int code) {
  State &s = state();
  // An open path has no inside, so a fill run drops it.
  if ((s.option & OPT_FILL) && code == PT_END) return;
  std::vector<T> &px = path_xs<T>(), &py = path_ys<T>();
  int n = s.n;
  if (n >= 2) {
    const double dx = static_cast<double>(px[0]) - px[static_cast<size_t>(n - 1)];
    const double dy = static_cast<double>(py[0]) - py[static_cast<size_t>(n - 1)];
    if (dx * dx + dy * dy <= 1e-12) --n;
  }
  if (n < 2) return;
  // One block holds all x values and then all y values; readers find y at index n + i.
  const size_t bytes = 2 * static_cast<size_t>(n) * sizeof(T);
  KWO_MSG_ERRSTATE err{};
  void *pts = KWO_MemAllocErrstate(bytes, "contour paths", MSG_SUPPRESS, &err);
  if (!pts) {
    // The throw jumps out of this function, so the stored paths are freed before it.
    paths_free();
    KWO_MessageThrowErrstate(MSG_LONGJMP, &err);
    return;
  }
  T *d = static_cast<T *>(pts);
  std::memcpy(d, px.data(), static_cast<size_t>(n) * sizeof(T));
  std::memcpy(d + n, py.data(), static_cast<size_t>(n) * sizeof(T));
  // Without OPT_FILL the area is 0, and paths_sort then keeps the order of tracing.
  StoredPath p{n, static_cast<int16_t>(s.level), static_cast<int16_t>(code),
               (s.option & OPT_FILL) ? area_here(d, d + n, n) : 0.0, pts};
  s.paths.push_back(p);
}

// Largest |area| first; paths of equal |area| keep their creation order.
void paths_sort() {
  std::vector<StoredPath> &v = state().paths;
  if (v.size() < 2) return;
  std::stable_sort(v.begin(), v.end(),
                   [](const StoredPath &a, const StoredPath &b) { return std::fabs(a.area) > std::fabs(b.area); });
}

// Big areas go first, and the smaller paths inside them are painted on top. Each path's memory is
// released as soon as it is filled, so the stored list serves for one fill only.
void fill_paths() {
  State &s = state();
  paths_sort();
  const int dbl = s.dbl;
  for (StoredPath &p : s.paths) {
    const double z = path_height(p.level);
    // A path around higher ground takes its own level's band, one around lower ground the band
    // beneath. For level 3 without reversal, a clockwise path (negative area) gets 3 and a
    // counter-clockwise one 2. With s.reversed set the signs swap.
    int b = ((p.area < 0) == (s.reversed != 0)) ? p.level - 1 : p.level;
    if (b < 0) {
      s.attr.color = s.background;
      b = 0;
    } else {
      s.attr.color = static_cast<KWO_LONG>(level_color(b));
    }
    std::vector<double> x(static_cast<size_t>(p.n)), y(static_cast<size_t>(p.n));
    for (int i = 0; i < p.n; ++i) {
      x[static_cast<size_t>(i)] = dbl ? static_cast<double *>(p.pts)[i] : static_cast<float *>(p.pts)[i];
      y[static_cast<size_t>(i)] = dbl ? static_cast<double *>(p.pts)[p.n + i] : static_cast<float *>(p.pts)[p.n + i];
    }
    // On a map the clipper takes polygons counter-clockwise.
    if (s.map && p.area < 0) {
      std::reverse(x.begin(), x.end());
      std::reverse(y.begin(), y.end());
    }
    fill_polygon(x.data(), y.data(), p.n, z, b);
    KWO_MemFree(p.pts);
    p.pts = nullptr;
  }
  s.paths.clear();
}

namespace {

// The bands of the polygon of corners c[0..m-1] between levels lo and hi.
template <class T> void cell_polygon(const KWO_MEMINT *c, int m, int lo, int hi) {
  State &s = state();
  const T *z = static_cast<const T *>(s.grid->z);
  const std::vector<double> &lev = s.levels;
  const int nlev = static_cast<int>(lev.size());
  double zmin = z[c[0]], zmax = z[c[0]];
  for (int i = 1; i < m; ++i) {
    zmin = std::min(zmin, static_cast<double>(z[c[i]]));
    zmax = std::max(zmax, static_cast<double>(z[c[i]]));
  }
  if (zmax < lev[0]) return;
  double upper = hi + 1 < nlev ? lev[static_cast<size_t>(hi + 1)] : std::numeric_limits<double>::max();
  // Bands run downward so that each lower bound becomes the next band's upper one. Bands above the
  // polygon are skipped, and the loop ends once upper is at or below the lowest corner.
  for (int k = hi; k >= lo; --k) {
    const double lower = lev[static_cast<size_t>(k)];
    if (lower > zmax) {
      upper = lower;
      continue;
    }
    if (upper <= zmin) return;
    if (m == 4) {
      bool a[4];
      for (int i = 0; i < 4; ++i) a[i] = z[c[i]] >= lower;
      // In a saddle high and low corners alternate. The cell is split along the diagonal that
      // joins its low corners, which keeps the high ones apart; corners 5, 1, 5, 1 with lower = 3
      // split along c[1]-c[3]. Triangles skip this test, so the recursion goes one level deep.
      if (a[0] == a[2] && a[1] == a[3] && a[0] != a[1]) {
        const KWO_MEMINT t1[3] = {c[0], c[1], a[0] ? c[3] : c[2]};
        const KWO_MEMINT t2[3] = {a[0] ? c[1] : c[2], a[0] ? c[2] : c[3], a[0] ? c[3] : c[0]};
        cell_polygon<T>(t1, 3, k, k);
        cell_polygon<T>(t2, 3, k, k);
        upper = lower;
        continue;
      }
    }
    std::vector<double> px, py;
    auto crossing = [&](KWO_MEMINT a, KWO_MEMINT b, int level) {
      double x, y;
      interp<T>(a, b, level, x, y);
      px.push_back(x);
      py.push_back(y);
    };
    for (int i = 0; i < m; ++i) {
      const KWO_MEMINT a = c[i], b = c[(i + 1) % m];
      const double za = z[a], zb = z[b];
      // The band is half-open, so a corner exactly on a level belongs to one band.
      if (lower <= za && za < upper) {
        double x, y;
        point_location<T>(a, x, y);
        px.push_back(x);
        py.push_back(y);
      }
      const bool has_upper = k + 1 < nlev;
      // Falling edges meet the upper level first, rising ones the lower; in another order the
      // outline would cross itself. From 1 to 5 with a band of 2 to 4, the crossing at 2 is added,
      // then the one at 4. A corner equal to lower is not added as a crossing because it enters as
      // a data corner.
      if (za > zb) {
        if (has_upper && za >= upper && zb < upper) crossing(a, b, k + 1);
        if (za >= lower && zb < lower && za != lower) crossing(a, b, k);
      } else if (za < zb) {
        if (za < lower && zb >= lower && zb != lower) crossing(a, b, k);
        if (has_upper && za < upper && zb >= upper) crossing(a, b, k + 1);
      }
    }
    if (px.size() >= 3) {
      s.attr.color = static_cast<KWO_LONG>(level_color(k));
      const double zh = s.zvalue_given ? s.zdata : lower;
      fill_polygon(px.data(), py.data(), static_cast<int>(px.size()), zh, k);
    }
    upper = lower;
  }
}

}  // namespace

template <class T> void cell_fill() {
  State &s = state();
  const Grid &g = *s.grid;
  std::vector<uint8_t> valid;
  valid_mask(g, valid);
  const int last = static_cast<int>(s.levels.size()) - 1;
  if (last < 0) return;
  if (!g.irregular) {
    const KWO_MEMINT nx = g.nx;
    for (KWO_MEMINT j = 0; j + 1 < g.ny; ++j) {
      for (KWO_MEMINT i = 0; i + 1 < nx; ++i) {
        if (poll_interrupt(2048)) return;
        const KWO_MEMINT p = i + j * nx;
        const KWO_MEMINT corners[4] = {p, p + 1, p + 1 + nx, p + nx};
        KWO_MEMINT c[4];
        int m = 0;
        for (KWO_MEMINT q : corners)
          if (valid[static_cast<size_t>(q)]) c[m++] = q;
        // One invalid corner leaves a triangle to fill; two leave nothing.
        if (m >= 3) cell_polygon<T>(c, m, 0, last);
      }
    }
    return;
  }
  const KWO_LONG *L = s.conn;
  for (KWO_MEMINT k = 0; k < g.np; ++k) {
    if (poll_interrupt(2048)) return;
    if (!valid[static_cast<size_t>(k)]) continue;
    // L[k] to L[k + 1] - 1 are the places in the same array that hold the neighbours of point k;
    // each two in succession, the last wrapping to the first, form a triangle with k.
    const KWO_LONG f = L[k], e = L[k + 1];
    for (KWO_LONG a = f; a < e; ++a) {
      const KWO_MEMINT p = L[a], q = L[a + 1 < e ? a + 1 : f];
      // A triangle can turn up at each of its three points and is painted at the lowest: 2, 5, 9
      // is handled at k = 2.
      if (p == k || q == k || p <= k || q <= k) continue;
      if (!valid[static_cast<size_t>(p)] || !valid[static_cast<size_t>(q)]) continue;
      const KWO_MEMINT c[3] = {k, p, q};
      cell_polygon<T>(c, 3, 0, last);
    }
  }
}

// The records and the points are written in the same sorted order, which the offsets rely on. With
// no paths the two variables are left untouched.
void paths_to_variables(KWO_VARIABLE *info, KWO_VARIABLE *xy, int path_double) {
  State &s = state();
  paths_sort();
  if (s.paths.empty()) return;
  KWO_MEMINT total = 0;
  for (const StoredPath &p : s.paths) total += p.n;
  const int dbl = s.dbl;
  if (info) {
    KWO_STRUCTDEF *sd = path_double ? KWO_StructDefContourDblPath() : KWO_StructDefContourPath();
    KWO_VARIABLE *tmp = nullptr;
    char *data = KWO_MakeTempStructVector(sd, static_cast<KWO_MEMINT>(s.paths.size()), &tmp, 1);
    KWO_MEMINT off[6];
    // Fields are written at the offsets of the definition's tags, so its tag order must be type,
    // high or low, level, count, offset and value.
    for (int t = 0; t < 6; ++t) off[t] = sd->tags[t].offset;
    KWO_MEMINT running = 0;
    for (size_t k = 0; k < s.paths.size(); ++k) {
      const StoredPath &p = s.paths[k];
      char *e = data + static_cast<KWO_MEMINT>(k) * sd->length;
      const UCHAR type = p.code == PT_CLOSE ? 1 : 0, hl = p.area < 0 ? 1 : 0;
      const short level = p.level;
      // The offset counts points, not bytes: paths of 10, 7 and 5 points start at 0, 10 and 17.
      // Without xy it is 0.
      const KWO_LONG n = p.n, o = xy ? static_cast<KWO_LONG>(running) : 0;
      std::memcpy(e + off[0], &type, 1);
      std::memcpy(e + off[1], &hl, 1);
      std::memcpy(e + off[2], &level, sizeof level);
      std::memcpy(e + off[3], &n, sizeof n);
      std::memcpy(e + off[4], &o, sizeof o);
      const double v = s.levels[static_cast<size_t>(p.level)];
      if (path_double) {
        std::memcpy(e + off[5], &v, sizeof v);
      } else {
        const float f = static_cast<float>(v);
        std::memcpy(e + off[5], &f, sizeof f);
      }
      running += p.n;
    }
    KWO_VarCopy(tmp, info);
  }
  if (xy) {
    const KWO_MEMINT dims[2] = {2, total};
    KWO_VARIABLE *tmp = nullptr;
    char *out = KWO_MakeTempArray(path_double ? TYP_DOUBLE : TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &tmp);
    KWO_MEMINT k = 0;
    for (const StoredPath &p : s.paths) {
      const double z = path_height(p.level);
      for (int i = 0; i < p.n; ++i, ++k) {
        double x = dbl ? static_cast<double *>(p.pts)[i] : static_cast<float *>(p.pts)[i];
        double y = dbl ? static_cast<double *>(p.pts)[p.n + i] : static_cast<float *>(p.pts)[p.n + i];
        if (!(s.option & OPT_DATA_COORDS)) {
          KWO_GR_PT a, d;
          a.d = {x, y, z, 1.0};
          KWO_GraphConvertCoord(&a, KWO_COORD_DATA, &d, KWO_COORD_NORMAL, 1, &s.attr);
          x = d.d.x;
          y = d.d.y;
        }
        if (path_double) {
          reinterpret_cast<double *>(out)[2 * k] = x;
          reinterpret_cast<double *>(out)[2 * k + 1] = y;
        } else {
          reinterpret_cast<float *>(out)[2 * k] = static_cast<float>(x);
          reinterpret_cast<float *>(out)[2 * k + 1] = static_cast<float>(y);
        }
      }
    }
    KWO_VarCopy(tmp, xy);
  }
}

// Writes the finished path at once instead of storing it. px and py are converted in place, which
// does no harm because path_add empties the path after this call.
template <class T> void path_write(int code) {
  State &s = state();
  std::vector<T> &px = path_xs<T>(), &py = path_ys<T>();
  const int n = s.n;
  // Must come before the conversion below: on a map the area needs longitudes and latitudes.
  const double area = area_here(px.data(), py.data(), n);
  const uint8_t high_low = static_cast<uint8_t>((area < 0) != (s.reversed != 0));
  if (!(s.option & OPT_DATA_COORDS)) {
    for (int i = 0; i < n; ++i) {
      KWO_GR_PT a, d;
      a.d = {static_cast<double>(px[static_cast<size_t>(i)]), static_cast<double>(py[static_cast<size_t>(i)]),
             s.zdata, 1.0};
      KWO_GraphConvertCoord(&a, KWO_COORD_DATA, &d, KWO_COORD_NORMAL, 1, &s.attr);
      px[static_cast<size_t>(i)] = static_cast<T>(d.d.x);
      py[static_cast<size_t>(i)] = static_cast<T>(d.d.y);
    }
  }
  // The header is packed by hand: type at byte 0, high or low at 1, level at 2, count at 4, value
  // at 8. It takes 12 bytes for float and 16 for double.
  unsigned char head[16];
  const uint8_t type = code == PT_CLOSE ? 1 : 0;
  const int16_t level = static_cast<int16_t>(s.level);
  const int32_t count = n;
  head[0] = type;
  head[1] = high_low;
  std::memcpy(head + 2, &level, 2);
  std::memcpy(head + 4, &count, 4);
  size_t hlen;
  const double v = s.levels[static_cast<size_t>(s.level)];
  if (sizeof(T) == 8) {
    std::memcpy(head + 8, &v, 8);
    hlen = 16;
  } else {
    const float f = static_cast<float>(v);
    std::memcpy(head + 8, &f, 4);
    hlen = 12;
  }
  KWO_FILE_UNIT *u = KWO_FileUnit(s.unit);
  if (!u) return;
  KWO_SFileWrite(head, 1, static_cast<KWO_MEMINT>(hlen), u->stream, MSG_IO_LONGJMP, nullptr);
  KWO_SFileWrite(px.data(), sizeof(T), n, u->stream, MSG_IO_LONGJMP, nullptr);
  KWO_SFileWrite(py.data(), sizeof(T), n, u->stream, MSG_IO_LONGJMP, nullptr);
}

template void path_store<float>(int);
template void path_store<double>(int);
template void path_write<float>(int);
template void path_write<double>(int);
template void cell_fill<float>();
template void cell_fill<double>();

}  // namespace kwo_contour
