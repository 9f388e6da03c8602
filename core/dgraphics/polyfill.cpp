// Polygon fill: the software fill through the device's line and pixel
// slots, clipping of polygons (with or without depths) to the clip
// rectangle, and the vertex gathering of POLYFILL.
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/geometry.h"

namespace {

using SpanState = kwo_dg::FillSpanState;

KWO_LONG round_away(double v) { return static_cast<KWO_LONG>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

void software_span(int xa, int xb, int y, void *user) {
  kwo_dg::fill_span(static_cast<SpanState *>(user), xa, xb, 0.0f, 0.0f, y);
}

constexpr double kCutMargin = 1 << 20;

// Rows far from the device draw nothing, yet the scan steps through every
// one of them: a polygon reaching out towards the clamp limit of device
// coordinates (about 2^31) would take minutes, and rotating its vertices
// for a line fill would overflow. Such a polygon is first cut, in double
// precision, to the device rectangle widened by margin on every side; the
// part over the device is unchanged. Answers false when no cut is needed
// (every vertex within the widened rectangle: such fills are as before).
bool cut_to_device(const KWO_LONG *x, const KWO_LONG *y, int n, const KWO_GR_DEVICE *dev, double margin,
                   std::vector<KWO_LONG> &ox, std::vector<KWO_LONG> &oy) {
  const double x0 = -margin, y0 = -margin, x1 = dev->x_size + margin, y1 = dev->y_size + margin;
  bool inside = true;
  for (int i = 0; i < n && inside; ++i) inside = x[i] >= x0 && x[i] <= x1 && y[i] >= y0 && y[i] <= y1;
  if (inside) return false;
  std::vector<double> px(x, x + n), py(y, y + n), qx, qy;
  // One side at a time: x >= x0, x <= x1, y >= y0, y <= y1.
  for (int side = 0; side < 4 && !px.empty(); ++side) {
    const bool on_y = side >= 2;
    const double b = side == 0 ? x0 : side == 1 ? x1 : side == 2 ? y0 : y1;
    const double sign = side % 2 == 0 ? 1.0 : -1.0;
    std::vector<double> &u = on_y ? py : px, &v = on_y ? px : py;
    qx.clear();
    qy.clear();
    const size_t m = px.size();
    for (size_t i = 0; i < m; ++i) {
      const size_t j = i == 0 ? m - 1 : i - 1;
      const bool in_i = sign * (u[i] - b) >= 0, in_j = sign * (u[j] - b) >= 0;
      if (in_i != in_j) {
        const double c = v[j] + (b - u[j]) * (v[i] - v[j]) / (u[i] - u[j]);
        qx.push_back(on_y ? c : b);
        qy.push_back(on_y ? b : c);
      }
      if (in_i) {
        qx.push_back(px[i]);
        qy.push_back(py[i]);
      }
    }
    px.swap(qx);
    py.swap(qy);
  }
  ox.clear();
  oy.clear();
  for (size_t i = 0; i < px.size(); ++i) {
    ox.push_back(round_away(px[i]));
    oy.push_back(round_away(py[i]));
  }
  return true;
}

}  // namespace

// One span of a fill from xa to xb on row y, with depths za and zb at its ends.
void kwo_dg::fill_span(FillSpanState *st, KWO_LONG xa, KWO_LONG xb, float za, float zb, int y) {
  KWO_GR_FILL *fill = st->fill;
  KWO_GR_DEVICE *dev = st->dev;
  if (fill->style == 2) {
    if (y < 0 || y >= dev->y_size) return;
    if (xa < 0) xa = 0;
    if (xb > dev->x_size - 1) xb = dev->x_size - 1;
    if (xb < xa) return;
    const KWO_LONG len = xb - xa + 1, pw = fill->extra.size.width, ph = fill->extra.size.height;
    std::vector<UCHAR> row(static_cast<size_t>(len));
    const UCHAR *src = fill->value.pattern + static_cast<size_t>(y % ph) * static_cast<size_t>(pw);
    for (KWO_LONG i = 0; i < len; ++i) row[static_cast<size_t>(i)] = src[(xa + i) % pw];
    KWO_TV_REC tv;
    std::memset(&tv, 0, sizeof tv);
    tv.line_stride = len;
    tv.pixel_stride = 1;
    tv.elt_size = 1;
    tv.channel = fill->attr->channel;
    dev->ops.rw_pixels(row.data(), xa, y, len, 1, 1, &tv);
    return;
  }
  KWO_GR_PT a, b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  if (st->c != 0.0f || st->s != 0.0f) {
    a.i.x = round_away(xa * st->c - y * st->s);
    a.i.y = round_away(xa * st->s + y * st->c);
    b.i.x = round_away(xb * st->c - y * st->s);
    b.i.y = round_away(xb * st->s + y * st->c);
  } else {
    a.i.x = xa, a.i.y = y, b.i.x = xb, b.i.y = y;
  }
  a.i.h = b.i.h = 1.0f;
  a.i.z = za;
  b.i.z = zb;
  st->toggle = !st->toggle;
  KWO_GR_PT *p0 = st->toggle ? &a : &b, *p1 = st->toggle ? &b : &a;
  if (fill->style == 0 && (dev->flags & KWO_GR_PEN_PLOTTER)) {
    if (fill->extra.trig.cos == 0.0f)
      fill->extra.trig.cos = 1.0f;
    else
      dev->ops.draw_lines(&st->last, p0, fill->attr);
    st->last = *p1;
  }
  dev->ops.draw_lines(p0, p1, fill->attr);
}

int kwo_dg::software_fill_setup(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill, FillSpanState *st) {
  KWO_GR_DEVICE *dev = st->dev;
  KWO_GR_ATTR *attr = fill->attr;
  if (fill->style == 0) {
    attr->thick = 0.0f;
    attr->linestyle = 0;
    fill->extra.trig.cos = fill->extra.trig.sin = 0.0f;
    return dev->fill_dist > 0 ? dev->fill_dist : 1;
  }
  if (fill->style == 1) {
    const float o = fill->value.lines.orientation;
    if (o != 0.0f) {
      if (fill->extra.trig.cos == 0.0f && fill->extra.trig.sin == 0.0f) {
        fill->extra.trig.cos = std::cos(o);
        fill->extra.trig.sin = std::sin(o);
      }
      st->c = fill->extra.trig.cos;
      st->s = fill->extra.trig.sin;
      for (int i = 0; i < n; ++i) {
        const double xr = x[i] * st->c + y[i] * st->s, yr = y[i] * st->c - x[i] * st->s;
        x[i] = round_away(xr);
        y[i] = round_away(yr);
      }
    }
    return fill->value.lines.spacing > 0 ? fill->value.lines.spacing : 1;
  }
  if (fill->style == 2) {
    if (!dev->ops.rw_pixels) KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
    return 1;
  }
  return 0;
}

extern "C" void KWO_PolyfillSoftware(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  SpanState st{fill, dev, 0.0f, 0.0f, 0, {}};
  KWO_GR_ATTR attr = *fill->attr;
  KWO_GR_ATTR *saved = fill->attr;
  fill->attr = &attr;
  struct Restore {
    KWO_GR_FILL *f;
    KWO_GR_ATTR *a;
    ~Restore() { f->attr = a; }
  } restore{fill, saved};
  std::vector<KWO_LONG> cx, cy;
  if (n >= 3) {
    if (cut_to_device(x, y, n, dev, kCutMargin, cx, cy)) {
      if (cx.size() < 3) return;
      x = cx.data();
      y = cy.data();
      n = static_cast<int>(cx.size());
    }
  }
  const int spacing = kwo_dg::software_fill_setup(x, y, n, fill, &st);
  if (spacing == 0) return;
  KWO_PolyfillScan(x, y, n, spacing, software_span, &st);
}

namespace kwo_dg {

// Sutherland-Hodgman clipping of a polygon (with nz values per vertex,
// interpolated at the cuts) to the rectangle x0, y0, x1, y1; points on the
// boundary are inside.
void clip_polygon(std::vector<KWO_LONG> &x, std::vector<KWO_LONG> &y, std::vector<double> &z, int nz, const KWO_LONG *r) {
  // The four sides as half-planes (left, top, right, bottom): a point is
  // inside a side when its distance is >= 0. Half-planes also clip
  // correctly against a rectangle of zero width or height.
  for (int e = 0; e < 4; ++e) {
    const size_t n = x.size();
    if (n == 0) return;
    auto side = [&](size_t i) -> double {
      switch (e) {
        case 0: return static_cast<double>(x[i]) - r[0];
        case 1: return static_cast<double>(r[3]) - y[i];
        case 2: return static_cast<double>(r[2]) - x[i];
        default: return static_cast<double>(y[i]) - r[1];
      }
    };
    std::vector<KWO_LONG> ox, oy;
    std::vector<double> oz;
    for (size_t k = 0; k < n; ++k) {
      const size_t prev = (k + n - 1) % n;
      const double sp = side(prev), sc = side(k);
      if (sp != 0 && sc != 0 && ((sp < 0) != (sc < 0))) {
        const double dx = static_cast<double>(x[k]) - x[prev], dy = static_cast<double>(y[k]) - y[prev];
        const double t = sp / (sp - sc);
        // The cut lies on the side itself; the other coordinate is truncated.
        KWO_LONG cx = static_cast<KWO_LONG>(x[prev] + t * dx), cy = static_cast<KWO_LONG>(y[prev] + t * dy);
        if (e == 0) cx = r[0];
        if (e == 2) cx = r[2];
        if (e == 1) cy = r[3];
        if (e == 3) cy = r[1];
        ox.push_back(cx);
        oy.push_back(cy);
        for (int q = 0; q < nz; ++q) oz.push_back(z[prev * nz + q] + t * (z[k * nz + q] - z[prev * nz + q]));
      }
      if (sc >= 0) {
        ox.push_back(x[k]);
        oy.push_back(y[k]);
        for (int q = 0; q < nz; ++q) oz.push_back(z[k * nz + q]);
      }
    }
    x.swap(ox);
    y.swap(oy);
    z.swap(oz);
  }
}

}  // namespace kwo_dg
