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

// Flag 0x02 selects one byte per pixel, otherwise pixels are packed eight to a byte. Coordinates
// are not checked here, so callers must bring them into the page first.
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

// Row callback of the polygon scan; user is the SpanUser set up by KWO_RasterPolyfill.
void span(int xa, int xb, int y, void *user) {
  auto *u = static_cast<SpanUser *>(user);
  KWO_RASTER_BITMAP *bm = u->bm;
  if (y < 0 || y >= bm->height) return;
  xa = std::max(xa, 0);
  xb = std::min<int>(xb, bm->width - 1);
  if (xb < xa) return;
  KWO_GR_FILL *f = u->fill;
  if (f->style == 2 && f->value.pattern) {
    // The pattern repeats from the page origin, not from the polygon, so neighbouring fills line
    // up: with width 4, x 10 reads column 2. Zero pattern bytes leave the page as it is.
    const KWO_LONG pw = f->extra.size.width > 0 ? f->extra.size.width : 1;
    const KWO_LONG ph = f->extra.size.height > 0 ? f->extra.size.height : 1;
    for (int x = xa; x <= xb; ++x)
      if (f->value.pattern[(y % ph) * pw + x % pw]) set_pixel(bm, x, y, true);
    return;
  }
  // Colour 0, or a missing attribute record, clears the pixels instead of setting them.
  const bool on = f->attr && f->attr->color != 0;
  for (int x = xa; x <= xb; ++x) set_pixel(bm, x, y, on);
}

// The bitmap the thick-line fill callback draws into.
KWO_RASTER_BITMAP *g_thick_target = nullptr;

// The callback signature has no room for a bitmap, so KWO_RasterDraw must set g_thick_target
// before the thick line is drawn.
void thick_fill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  KWO_RasterPolyfill(x, y, n, fill, g_thick_target);
}

}  // namespace

extern "C" {

void KWO_RasterPolyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill, KWO_RASTER_BITMAP *bm) {
  if (n < 3 || !bm || !bm->data) return;
  // Clamping works on copies, which leaves the caller's vertices unchanged. On a page 100 wide, a
  // vertex at x 150 moves to 99.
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
    // The end points go on unclamped, since clamping them here would turn the line;
    // KWO_RasterPolyfill clamps the finished corners. The previous target is put back afterwards.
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
  // Integer error stepping: one step along the longer axis per pixel, and one along the shorter
  // whenever err is not negative. From (0,0) to (4,2) this gives (0,0), (1,1), (2,1), (3,2),
  // (4,2). Both ends are drawn, and equal ends give one pixel.
  KWO_LONG err = 2 * minor - major, x = x0, y = y0;
  for (KWO_LONG i = 0; i <= major; ++i) {
    // The style advances for gap pixels too, and those keep their old content.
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

namespace {

// The thresholds run from 1 to 252, so a value of 0 is never on and 255 always is.
const UCHAR kOrderedMatrix[8][8] = {{1, 128, 32, 160, 8, 136, 40, 168},   {192, 64, 224, 96, 200, 72, 232, 104},
                                    {48, 176, 16, 144, 56, 184, 24, 152}, {240, 112, 168, 80, 248, 120, 176, 88},
                                    {24, 140, 44, 172, 4, 132, 36, 164},  {204, 76, 236, 108, 196, 68, 228, 100},
                                    {60, 188, 28, 144, 52, 180, 20, 148}, {252, 124, 180, 92, 244, 116, 172, 84}};

bool get_pixel(const KWO_RASTER_BITMAP *bm, KWO_LONG x, KWO_LONG y) {
  if (bm->flags & 0x02) return bm->data[static_cast<size_t>(y) * bm->bytes_per_row + x] != 0;
  return (bm->data[static_cast<size_t>(y) * bm->bytes_per_row + x / 8] & bm->bit_masks[x & 7]) != 0;
}

}  // namespace

extern "C" {

// The order must match the method numbers tested in KWO_Dither. An index out of range gives the
// first name.
const char *KWO_DitherMethodNamesFunc(int index) {
  static const char *const names[4] = {"Reverse", "Threshold", "Floyd-Steinberg", "Ordered"};
  return index >= 0 && index <= 3 ? names[index] : names[0];
}

// Methods 1 to 3 turn image bytes into bitmap pixels; method 0 goes the other way and writes 255
// or 0 into the image.
void KWO_Dither(UCHAR *image, KWO_LONG row_len, KWO_LONG rows, KWO_RASTER_BITMAP *bm, KWO_LONG x0, KWO_LONG y0,
                KWO_TV_REC *img) {
  if (x0 < 0 || y0 < 0 || row_len <= 0 || rows < 1 || x0 + row_len > bm->width || y0 + rows > bm->height)
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Image coordinates in bitmap");
  const int method = static_cast<int>(bm->dither_method);
  if (method < 0 || method > 3) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Illegal dither method");
  // Without a record, or with zero strides, the image is taken as tightly packed rows.
  const KWO_LONG64 ps = img && img->pixel_stride ? img->pixel_stride : 1;
  const KWO_LONG64 ls = img && img->line_stride ? img->line_stride : row_len * ps;
  const bool order = img && img->order;
  const bool invert = (bm->flags & 0x01) != 0;
  // The last partial byte of each row is ORed in; every other pixel of the
  // region is overwritten.
  const KWO_LONG x_end = x0 + row_len, or_from = (bm->flags & 0x02) ? x_end : (x_end & ~KWO_LONG{7});
  std::vector<int> err_a, err_b;
  if (method == 2) {
    // The extra element at each end takes the error spread past the row's edges, so pixel i sits
    // at index i + 1 and needs no edge test.
    err_a.assign(static_cast<size_t>(row_len) + 2, 0);
    err_b.assign(static_cast<size_t>(row_len) + 2, 0);
  }
  for (KWO_LONG k = 0; k < rows; ++k) {
    const KWO_LONG by = y0 + rows - 1 - k;
    // Bitmap rows are visited from the highest y down. With order set, image row 0 lands on bitmap
    // row y0 + rows - 1, otherwise on y0.
    const KWO_LONG src_row = order ? k : rows - 1 - k;
    UCHAR *src = image + src_row * ls;
    if (method == 0) {
      for (KWO_LONG i = 0; i < row_len; ++i) src[i * ps] = get_pixel(bm, x0 + i, by) ? 255 : 0;
      continue;
    }
    if (method == 2) {
      // The errors gathered for the next row become the current ones, and the other buffer must be
      // cleared before it collects again.
      std::swap(err_a, err_b);
      std::fill(err_b.begin(), err_b.end(), 0);
    }
    for (KWO_LONG i = 0; i < row_len; ++i) {
      int v = src[i * ps];
      if (invert) v = 255 - v;
      bool on;
      if (method == 1) {
        on = v >= bm->threshold;
      } else if (method == 3) {
        on = v >= kOrderedMatrix[(y0 + 1 + k) & 7][(row_len - 1 - i) & 7];
      } else {
        // Errors are stored in sixteenths and divided only when read. A value of 100 stays off and
        // sends 700 to the right; the next 100 becomes 43 + 100 = 143, turns on and passes on
        // -112.
        int w = err_a[static_cast<size_t>(i) + 1] / 16 + v;
        on = w >= 128;
        if (on) w -= 255;
        err_a[static_cast<size_t>(i) + 2] += w * 7;
        err_b[static_cast<size_t>(i)] += w * 3;
        err_b[static_cast<size_t>(i) + 1] += w * 5;
        err_b[static_cast<size_t>(i) + 2] += w;
      }
      const KWO_LONG x = x0 + i;
      // With packed pixels, x0 0 and row_len 13, pixels 0 to 7 are set or cleared, while 8 to 12
      // can only be set.
      if (on || x < or_from) set_pixel(bm, x, by, on);
    }
  }
}

// Swaps rows and columns: source pixel (a + k, i) goes to destination (i, k), so with a 16, (20,
// 3) lands on (3, 4). The source is read as packed bits; the destination may have either layout.
void KWO_BitmapLandscape(KWO_RASTER_BITMAP *src, KWO_RASTER_BITMAP *dst, KWO_LONG a) {
  std::fill(dst->data, dst->data + static_cast<size_t>(dst->height) * dst->bytes_per_row, UCHAR{0});
  const KWO_LONG n = std::min(dst->height, src->width - a);
  for (KWO_LONG i = 0; i < src->height && i < dst->width; ++i) {
    const UCHAR *row = src->data + static_cast<size_t>(i) * src->bytes_per_row;
    for (KWO_LONG k = 0; k < n;) {
      const KWO_LONG x = a + k;
      // An empty source byte is skipped whole, which is valid only when x is at the byte's first
      // pixel.
      if ((x & 7) == 0 && row[x / 8] == 0) {
        k += 8;
        continue;
      }
      if (row[x / 8] & src->bit_masks[x & 7]) set_pixel(dst, i, k, true);
      ++k;
    }
  }
}

}  // extern "C"
