// Line labels and region-of-interest drawing: the drawing of LABEL_PLOTS
// (a mode of the vertex engine) places plotting symbols along a polyline at
// fixed arc-length spacing, each turned to the local direction of the line,
// and reports the line left after the last;
// KWO_GraphPathWalk walks a polyline by arc length; KWO_anFillSpan is the
// span callback of the region scan converter (DRAW_ROI itself is a mode of
// the vertex engine, its regions and joint fill in roi_draw.cpp).
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/dgraphics_label.h"
#include "kwo/mapproj.h"
#include "kwo/oannotation.h"
#include "plot_int.h"

namespace {

double seg_length(const KWO_GR_PT_DBL &a, const KWO_GR_PT_DBL &b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Vertex k of the line in device floating coordinates (in map mode the
// data point itself); false when it cannot be converted.
bool path_vertex(const KWO_PATH_SOURCE *src, KWO_MEMINT k, int coord, int map, KWO_GR_ATTR *attr, KWO_GR_PT_DBL *p) {
  const KWO_MEMINT i = src->index ? src->index[k] : k;
  KWO_GR_PT s, d;
  s.d = {src->x[i * src->sx], src->y[i * src->sy], src->z ? src->z[i * src->sz] : src->zconst, 1.0};
  if (map) {
    *p = s.d;
    return true;
  }
  if (!KWO_GraphConvertCoord(&s, coord, &d, KWO_COORD_DEVICE, 1, attr)) return false;
  *p = {d.d.x, d.d.y, d.d.z, 1.0};
  return true;
}

}  // namespace

extern "C" {

void KWO_anFillSpan(KWO_LONG64 xs, KWO_LONG64 xe, float zs, float ze, KWO_LONG y, KWO_GR_FILL *fill, short skip) {
  static kwo_dg::FillSpanState st{nullptr, nullptr, 0.0f, 0.0f, 0, {}};
  if (skip == -1 || !fill) return;
  st.fill = fill;
  st.dev = kwo_dg::require_device();
  st.c = fill->style == 1 ? fill->extra.trig.cos : 0.0f;
  st.s = fill->style == 1 ? fill->extra.trig.sin : 0.0f;
  auto clamp = [](KWO_LONG64 v) {
    return static_cast<KWO_LONG>(v > 2147483647LL ? 2147483647LL : v < -2147483647LL ? -2147483647LL : v);
  };
  kwo_dg::fill_span(&st, clamp(xs), clamp(xe), zs, ze, static_cast<int>(y));
}

int KWO_GraphPathWalk(const KWO_PATH_SOURCE *src, KWO_PATH_WALK *w, int coord, int map, KWO_GR_ATTR *attr,
                      KWO_GR_PT_DBL *out) {
  auto load = [&](KWO_GR_PT_DBL *p) {
    if (w->next >= src->n) return false;
    return path_vertex(src, w->next++, coord, map, attr, p);
  };
  if (!w->loaded) {
    if (!load(&w->p1)) return 0;
    w->p0 = w->p1;
    w->seg = 0.0;
    w->at = 0.0;
    w->loaded = 1;
  }
  double d = w->started ? w->step : w->first;
  w->started = 1;
  while (w->at + d > w->seg) {
    d -= w->seg - w->at;
    w->p0 = w->p1;
    if (!load(&w->p1)) return 0;
    w->seg = seg_length(w->p0, w->p1);
    w->at = 0.0;
  }
  w->at += d;
  const double t = w->seg > 0.0 ? w->at / w->seg : 0.0;
  *out = {w->p0.x + (w->p1.x - w->p0.x) * t, w->p0.y + (w->p1.y - w->p0.y) * t,
          w->p0.z + (w->p1.z - w->p0.z) * t, 1.0};
  return 1;
}

}  // extern "C"

namespace {

// The projected pieces of a line on a map, in device coordinates.
struct MapPieces {
  std::vector<std::vector<double>> x, y;
  const KWO_AXIS *ax, *ay;
  double xv, yv;
};

void map_piece(const double *u, const double *v, int n, void *user) {
  auto *m = static_cast<MapPieces *>(user);
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = (m->ax->s[0] + m->ax->s[1] * u[i]) * m->xv;
    y[static_cast<size_t>(i)] = (m->ay->s[0] + m->ay->s[1] * v[i]) * m->yv;
  }
  m->x.push_back(std::move(x));
  m->y.push_back(std::move(y));
}

// Length of the polyline src (device units), or -1 when a vertex cannot be
// converted.
double line_length(const KWO_PATH_SOURCE &src, int from, int map, KWO_GR_ATTR *attr) {
  double total = 0.0;
  KWO_GR_PT_DBL a{}, b{};
  for (KWO_MEMINT i = 0; i < src.n; ++i) {
    if (!path_vertex(&src, i, from, map, attr, &b)) break;
    if (i) total += seg_length(a, b);
    a = b;
  }
  return total;
}

// Symbols along one polyline; answers the count placed.
int label_line(const KWO_PATH_SOURCE &src, int from, int map, KWO_GR_ATTR *attr, const KWO_LONG *colours, int psym,
               double symscale, double first, double step) {
  KWO_PATH_WALK labels{}, dirs{};
  labels.first = first, labels.step = step;
  dirs.first = std::fmax(0.0, first - step / 2.0), dirs.step = step;
  KWO_GR_PT_DBL prev{}, at{};
  const bool have_prev = KWO_GraphPathWalk(&src, &dirs, from, map, attr, &prev) != 0;
  // The end vertex stands in where the direction walker runs out.
  KWO_GR_PT_DBL last_vertex{};
  if (src.n > 0) path_vertex(&src, src.n - 1, from, map, attr, &last_vertex);
  int count = 0;
  while (KWO_GraphPathWalk(&src, &labels, from, map, attr, &at)) {
    if (KWO_BailOut(0)) break;
    KWO_GR_PT_DBL next;
    if (!have_prev || !KWO_GraphPathWalk(&src, &dirs, from, map, attr, &next)) next = last_vertex;
    double dx = next.x - prev.x, dy = next.y - prev.y;
    const double len = std::hypot(dx, dy);
    if (len > 0.0) dx /= len, dy /= len;
    else dx = 1.0, dy = 0.0;
    const float baseline[3] = {static_cast<float>(dx), static_cast<float>(dy), 0.0f};
    float up[3];
    igTextDefaultUpdir(baseline, up);
    double m4[16];
    igTextOrientationMatrix(baseline, up, 0, 0, m4);
    const double m[4] = {m4[0], m4[1], m4[4], m4[5]};
    // A label takes the colour of the vertex that starts its segment.
    if (colours) attr->color = colours[labels.next >= 2 ? labels.next - 2 : 0];
    const double pt[3] = {at.x, at.y, at.z};
    KWO_PlotSymbol(psym, symscale, pt, KWO_COORD_DEVICE, attr, m);
    prev = next;
    ++count;
  }
  return count;
}

}  // namespace

namespace kwo_dg {

void label_plots_draw(const KWO_PATH_SOURCE &src, int from, bool map_mode, KWO_GR_ATTR *attr, const KWO_LONG *colours,
                      int psym, double symscale, const LabelSpacing &spacing, KWO_VARIABLE *excess) {
  KWO_GR_DEVICE *dev = require_device();
  // Spacing in points, turned into device units.
  double first = 4.0, step = 8.0;
  if (spacing.given) {
    if (spacing.n >= 2) {
      first = std::fmax(0.0, spacing.delta[0]);
      step = spacing.delta[1];
    } else {
      first = spacing.delta[0] / 2.0;
      step = spacing.delta[0];
    }
    if (!(step >= 0.5)) step = 0.5;
    if (!(first >= 0.0)) first = 0.0;
  }
  const double unit = 2.54 / 72.0 * dev->x_px_cm;
  first *= unit;
  step *= unit;

  // What is left of the last polyline after its last label.
  double left = 0.0;
  if (!map_mode) {
    const int count = label_line(src, from, 0, attr, colours, psym, symscale, first, step);
    left = line_length(src, from, 0, attr) - (count ? first + (count - 1) * step : 0.0);
  } else {
    // On a map the line is cut and projected; each piece is walked in
    // device coordinates.
    std::vector<double> lon(static_cast<size_t>(src.n)), lat(static_cast<size_t>(src.n));
    for (KWO_MEMINT i = 0; i < src.n; ++i) {
      lon[static_cast<size_t>(i)] = src.x[i * src.sx];
      lat[static_cast<size_t>(i)] = src.y[i * src.sy];
    }
    MapPieces pieces{{}, {}, attr->ax, attr->ay, static_cast<double>(dev->x_vsize), static_cast<double>(dev->y_vsize)};
    if (src.n > 0 && src.n <= 0x7fffffff)
      KWO_MapDrawLine(lon.data(), lat.data(), static_cast<int>(src.n), map_piece, &pieces);
    // The pieces lie at the device depth of the line's first point.
    double zdev = 0.0;
    if (src.n > 0) {
      KWO_GR_PT s, d;
      s.d = {src.x[0], src.y[0], src.z ? src.z[0] : src.zconst, 1.0};
      if (KWO_GraphConvertCoord(&s, KWO_COORD_DATA, &d, KWO_COORD_DEVICE, 1, attr)) zdev = d.d.z;
    }
    // The projected pieces no longer know their vertices: a COLOR array
    // gives them its first colour.
    if (colours && src.n > 0) attr->color = colours[0];
    for (size_t k = 0; k < pieces.x.size(); ++k) {
      KWO_PATH_SOURCE ps;
      std::memset(&ps, 0, sizeof ps);
      ps.x = pieces.x[k].data(), ps.y = pieces.y[k].data();
      ps.sx = ps.sy = 1;
      ps.zconst = zdev;
      ps.n = static_cast<KWO_MEMINT>(pieces.x[k].size());
      const int count = label_line(ps, KWO_COORD_DEVICE, 1, attr, nullptr, psym, symscale, first, step);
      left = line_length(ps, KWO_COORD_DEVICE, 1, attr) - (count ? first + (count - 1) * step : 0.0);
    }
  }
  if (excess) {
    KWO_ALLTYPES v;
    v.d = left / dev->x_px_cm * 72.0 / 2.54;
    KWO_StoreScalar(excess, TYP_DOUBLE, &v);
  }
}

void register_label_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(kwo_dg::draw_roi), "DRAW_ROI", 1, 1, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
