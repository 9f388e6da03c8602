// Drawing into the page bitmaps of the raster devices: thin lines with line
// styles, thick lines as filled quadrilaterals, and polygons with solid or
// pattern spans. Coordinates are clamped into the page, so nothing is ever
// written outside it.
#include <algorithm>
#include <cstdlib>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/geometry.h"

namespace {

void set_pixel(KWO_RASTER_BITMAP *bm, KWO_LONG x, KWO_LONG y, bool on) {
  if (bm->flags & 0x02) {
    bm->data[static_cast<size_t>(y) * bm->bytes_per_row + x] = on ? 255 : 0;
    return;
  }
  UCHAR &b = bm->data[static_cast<size_t>(y) * bm->bytes_per_row + x / 8];
  if (on)
    b |= bm->bit_masks[x & 7];
  else
    b &= static_cast<UCHAR>(~bm->bit_masks[x & 7]);
}

KWO_LONG clamp(KWO_LONG v, KWO_LONG hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

struct SpanUser {
  KWO_RASTER_BITMAP *bm;
  KWO_GR_FILL *fill;
};

void span(int xa, int xb, int y, void *user) {
  auto *u = static_cast<SpanUser *>(user);
  KWO_RASTER_BITMAP *bm = u->bm;
  if (y < 0 || y >= bm->height) return;
  xa = std::max(xa, 0);
  xb = std::min<int>(xb, bm->width - 1);
  if (xb < xa) return;
  KWO_GR_FILL *f = u->fill;
  if (f->style == 2 && f->value.pattern) {
    const KWO_LONG pw = f->extra.size.width > 0 ? f->extra.size.width : 1;
    const KWO_LONG ph = f->extra.size.height > 0 ? f->extra.size.height : 1;
    for (int x = xa; x <= xb; ++x)
      if (f->value.pattern[(y % ph) * pw + x % pw]) set_pixel(bm, x, y, true);
    return;
  }
  const bool on = f->attr && f->attr->color != 0;
  for (int x = xa; x <= xb; ++x) set_pixel(bm, x, y, on);
}

// The bitmap the thick-line fill callback draws into.
KWO_RASTER_BITMAP *g_thick_target = nullptr;

void thick_fill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  KWO_RasterPolyfill(x, y, n, fill, g_thick_target);
}

}  // namespace

extern "C" {

void KWO_RasterPolyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill, KWO_RASTER_BITMAP *bm) {
  if (n < 3 || !bm || !bm->data) return;
  std::vector<KWO_LONG> cx(x, x + n), cy(y, y + n);
  for (int i = 0; i < n; ++i) {
    cx[i] = clamp(cx[i], bm->width - 1);
    cy[i] = clamp(cy[i], bm->height - 1);
  }
  SpanUser u{bm, fill};
  KWO_PolyfillScan(cx.data(), cy.data(), n, 1, span, &u);
}

void KWO_RasterDraw(KWO_LONG x0, KWO_LONG y0, KWO_LONG x1, KWO_LONG y1, KWO_GR_ATTR *attr, KWO_RASTER_BITMAP *bm) {
  if (!bm || !bm->data) return;
  if (attr->thick > 1.0f) {
    KWO_RASTER_BITMAP *saved = g_thick_target;
    g_thick_target = bm;
    KWO_RasterDrawThick(x0, y0, 0.0f, x1, y1, 0.0f, attr, thick_fill, static_cast<int>(bm->dash_unit));
    g_thick_target = saved;
    return;
  }
  x0 = clamp(x0, bm->width - 1);
  x1 = clamp(x1, bm->width - 1);
  y0 = clamp(y0, bm->height - 1);
  y1 = clamp(y1, bm->height - 1);
  const KWO_LONG dx = std::labs(x1 - x0), dy = std::labs(y1 - y0);
  const KWO_LONG sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  const bool xmajor = dx >= dy;
  const KWO_LONG major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
  const int style = attr->linestyle >= 1 ? static_cast<int>(attr->linestyle) : 0;
  const int unit = bm->dash_unit < 0 ? static_cast<int>(-bm->dash_unit) : (bm->dash_unit ? static_cast<int>(bm->dash_unit) : 1);
  const bool on = attr->color != 0;
  KWO_LONG err = 2 * minor - major, x = x0, y = y0;
  for (KWO_LONG i = 0; i <= major; ++i) {
    if (!style || kwo_dg::raster_style_step(style, unit)) set_pixel(bm, x, y, on);
    if (xmajor)
      x += sx;
    else
      y += sy;
    if (err >= 0) {
      if (xmajor)
        y += sy;
      else
        x += sx;
      err += 2 * minor - 2 * major;
    } else {
      err += 2 * minor;
    }
  }
}

}  // extern "C"
