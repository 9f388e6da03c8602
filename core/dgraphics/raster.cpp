// Thick lines as filled quadrilaterals, dashed in the line styles, with
// optional hexagonal ends; shared by the raster devices.
#include <cmath>
#include <cstring>

#include "dgraphics_int.h"
#include "kwo.h"

namespace {

// Per style: next element, pen down, pixels left, then the element lengths
// ending with 0; the float remaining length of thick lines is kept beside.
struct StyleRow {
  // next is the index of the element to load when the current run ends, and left counts down the
  // run for thin lines. A pen value of 1 draws and 0 leaves a gap.
  KWO_LONG next, pen, left;
  float remaining;
  KWO_LONG elems[21];
};
// Every dashed row holds an even number of elements, so the pen is down on even indexes again
// after each wrap to the start. The rows are modified while drawing, and the dash phase carries
// over from one call to the next.
StyleRow g_rows[6] = {{1, 1, 0, 0.0f, {0}},
                      {1, 1, 1, 1.0f, {1, 4, 0}},
                      {1, 1, 7, 7.0f, {7, 7, 0}},
                      {1, 1, 7, 7.0f, {7, 3, 1, 3, 0}},
                      {1, 1, 9, 9.0f, {9, 3, 1, 3, 1, 3, 1, 3, 0}},
                      {1, 1, 13, 13.0f, {13, 7, 0}}};

// The zeroed record means style 0, a solid fill. Depths are passed on only when the current device
// has the z-buffer flag. Without a callback, the software fill works on its own copy of attr with
// thickness and line style cleared, so its spans are not drawn thick or dashed again.
void fill_poly(KWO_LONG *x, KWO_LONG *y, int n, const float *z, KWO_GR_ATTR *attr, KWO_GR_POLYFILL cb) {
  KWO_GR_FILL fill;
  std::memset(&fill, 0, sizeof fill);
  fill.attr = attr;
  KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
  if (dev && (dev->flags & KWO_GR_ZBUFFER) && z) fill.z = const_cast<float *>(z);
  if (cb)
    cb(x, y, n, &fill);
  else
    KWO_PolyfillSoftware(x, y, n, &fill);
}

// The corners follow the outline in order around the centre. With h 3, u (1,0) and n (0,1) they
// lie at (0,3), (3,1.2), (3,-1.2), (0,-3), (-3,-1.2) and (-3,1.2) from it, before truncation to
// whole pixels.
void hexagon(double cx, double cy, float cz, double ux, double uy, double nx, double ny, double h, KWO_GR_ATTR *attr,
             KWO_GR_POLYFILL cb) {
  const double px[6] = {cx + h * nx, cx + h * ux + 0.4 * h * nx, cx + h * ux - 0.4 * h * nx,
                        cx - h * nx, cx - h * ux - 0.4 * h * nx, cx - h * ux + 0.4 * h * nx};
  const double py[6] = {cy + h * ny, cy + h * uy + 0.4 * h * ny, cy + h * uy - 0.4 * h * ny,
                        cy - h * ny, cy - h * uy - 0.4 * h * ny, cy - h * uy + 0.4 * h * ny};
  KWO_LONG x[6], y[6];
  float z[6];
  for (int i = 0; i < 6; ++i) {
    x[i] = static_cast<KWO_LONG>(px[i]);
    y[i] = static_cast<KWO_LONG>(py[i]);
    z[i] = cz;
  }
  fill_poly(x, y, 6, z, attr, cb);
}

}  // namespace

namespace kwo_dg {
// Called once per pixel of a thin line. The pen state is read before the countdown, so the pixel
// that ends a run still belongs to it. Style 3 gives 7 on, 3 off, 1 on, 3 off.
bool raster_style_step(int style, int unit) {
  StyleRow &row = g_rows[style > 5 ? 5 : style];
  const bool down = row.pen != 0;
  if (--row.left <= 0) {
    row.pen = !row.pen;
    const KWO_LONG e = row.elems[row.next] ? row.next : 0;
    row.left = row.elems[e] * unit;
    row.next = row.elems[e + 1] ? e + 1 : 0;
  }
  return down;
}
}  // namespace kwo_dg

extern "C" void KWO_RasterDrawThick(KWO_LONG x0, KWO_LONG y0, float z0, KWO_LONG x1, KWO_LONG y1, float z1,
                                    KWO_GR_ATTR *attr, KWO_GR_POLYFILL cb, int dash_unit) {
  const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction to divide by, so it draws nothing, not even the ends.
  if (len == 0.0) return;
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
  const double h = (static_cast<double>(attr->thick) - 1.0) / 2.0;
  // The magnitude of dash_unit scales the dashes, with 0 taken as 1; a negative sign also asks for
  // hexagonal ends on lines thicker than 6.
  const int unit = dash_unit < 0 ? -dash_unit : (dash_unit == 0 ? 1 : dash_unit);
  const bool caps = attr->thick > 6.0f && dash_unit < 0;
  if (caps) hexagon(x0, y0, z0, ux, uy, nx, ny, h, attr, cb);
  // Draws the stretch between distances a and b from the start, with its depth interpolated along
  // the whole line. The corners go round the perimeter, so the quadrilateral does not cross
  // itself.
  auto piece = [&](double a, double b) {
    const double ax = x0 + a * ux, ay = y0 + a * uy, bx = x0 + b * ux, by = y0 + b * uy;
    const float za = static_cast<float>(z0 + (z1 - z0) * (a / len)), zb = static_cast<float>(z0 + (z1 - z0) * (b / len));
    KWO_LONG x[4] = {static_cast<KWO_LONG>(ax + h * nx), static_cast<KWO_LONG>(ax - h * nx),
                     static_cast<KWO_LONG>(bx - h * nx), static_cast<KWO_LONG>(bx + h * nx)};
    KWO_LONG y[4] = {static_cast<KWO_LONG>(ay + h * ny), static_cast<KWO_LONG>(ay - h * ny),
                     static_cast<KWO_LONG>(by - h * ny), static_cast<KWO_LONG>(by + h * ny)};
    const float z[4] = {za, za, zb, zb};
    fill_poly(x, y, 4, z, attr, cb);
  };
  KWO_LONG style = attr->linestyle;
  if (style < 1) {
    piece(0.0, len);
  } else {
    StyleRow &row = g_rows[style > 5 ? 5 : style];
    double pos = 0.0;
    while (pos < len) {
      // A run cut short by the end of the line keeps its rest for the next call: a fresh style 2
      // row on a length of 10 draws 7, skips 3 and leaves 4 of the gap.
      const double seg = row.remaining < len - pos ? row.remaining : len - pos;
      if (row.pen) piece(pos, pos + seg);
      pos += seg;
      row.remaining -= static_cast<float>(seg);
      if (row.remaining <= 0.0f) {
        row.pen = !row.pen;
        const KWO_LONG e = row.elems[row.next] ? row.next : 0;
        row.remaining = static_cast<float>(row.elems[e] * unit);
        row.next = row.elems[e + 1] ? e + 1 : 0;
      }
    }
  }
  if (caps) hexagon(x1, y1, z1, ux, uy, nx, ny, h, attr, cb);
}
