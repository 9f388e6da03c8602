// KWOgrText layout and drawing: one device text per string on each
// destination, kept in its graphics cache with the font it was made for;
// the automatic character size from the view volume and the screen
// resolution; DRAWSELF placing each string at its location in its frame.
#include <cmath>
#include <cstring>
#include <limits>

#include "an_text.h"
#include "devservices/ds_freetype.h"
#include "kwo/dgraphics.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"
#include "kwo/igcolor.h"
#include "kwo/oannotation.h"
#include "kwo/og_font.h"
#include "kwo/og_view.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "wintoolkit/monitors.h"

namespace {

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
using an_text::flags;

// Logical pixels per inch of the display, read once per session.
int g_logpixels[2] = {0, 0};

// The first element doubles as the not-yet-read mark, so the units scale is asked for until it
// yields a nonzero value. The scale is pixels per millimetre, hence 25.4: a scale of 3.78 gives
// 96.012 and rounds to 96, which is also the fallback when no positive scale comes back.
void screen_resolution(int out[2]) {
  if (!g_logpixels[0]) {
    float x = 0, y = 0;
    KWO_WinWidgetUnitsScale(nullptr, &x, &y);
    g_logpixels[0] = x > 0 ? static_cast<int>(std::lround(x * 25.4)) : 96;
    g_logpixels[1] = y > 0 ? static_cast<int>(std::lround(y * 25.4)) : 96;
  }
  out[0] = g_logpixels[0];
  out[1] = g_logpixels[1];
}

// Elements 0, 5, 10 and 15 are the diagonal. The test is exact, so a matrix that is off by
// rounding counts as a real transform and takes the general path in the callers.
bool is_identity(const double m[16]) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5 == 0) ? 1.0 : 0.0)) return false;
  return true;
}

// The point gets a w of 1, so a translation moves it. The resulting w is dropped without a
// division, which suits only matrices that leave w at 1. The input is copied before the result is
// written.
void transform(const double p[3], const double m[16], double out[3]) {
  const double in[4] = {p[0], p[1], p[2], 1.0};
  double o[4];
  KWO_MMPointMatMult_d(in, o, 1, m, 0);
  std::memcpy(out, o, 3 * sizeof(double));
}

// The length of a difference, small components relative to their
// coordinates taken as 0; not positive or not finite: the machine epsilon.
double span(const double a[3], const double b[3]) {
  double d[3];
  double big = 0;
  for (int i = 0; i < 3; ++i) {
    d[i] = b[i] - a[i];
    const double ref_mag = std::max(std::fabs(a[i]), std::fabs(b[i]));
    // Rounding noise left by a matrix product would otherwise pass for a length: between 1000000
    // and 1000000.000000001 the ratio is about 1e-15, so that component counts as 0.
    if (ref_mag > 0 && std::fabs(d[i]) / ref_mag < 1e-14) d[i] = 0;
    big = std::max(big, std::fabs(d[i]));
  }
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Squaring large components can overflow although the length itself is representable. Dividing
  // by the largest first avoids it: for (3e200, 4e200, 0) q is 0.5625 + 1, its root 1.25, and the
  // length 5e200.
  if (!std::isfinite(len) && big > 0 && std::isfinite(big)) {
    double q = 0;
    for (double x : d) q += (x / big) * (x / big);
    len = big * std::sqrt(q);
  }
  // The negated comparison also catches NaN. A result above 0 matters because igTextGetLayout
  // takes stored character dimensions that are not positive as a request to compute them again.
  if (!(len > 0) || !std::isfinite(len)) len = std::numeric_limits<double>::epsilon();
  return len;
}

struct Setup {
  KWO_HEAPVAR *text, *dest, *view;
  DIST *dist;
  KWO_DS_CONTEXT *dev;
  float vp[4];
};

// Normalised viewport points to the view volume (near, far and midpoint).
void view_offsets(const Setup &su, const float pts[][3], int n, double out[][2][3], double dims[3]) {
  // The volume is asked for with the banded flag cleared, so that it is the one of the whole
  // destination. The flag word is put back at once because later steps test the same flag.
  const uint32_t saved = su.dev->flags;
  su.dev->flags &= ~static_cast<uint32_t>(KWO_DS_BANDED);
  double vol[6];
  igViewGetVolume(su.view, su.dest, vol, 1);
  su.dev->flags = saved;
  const double l = vol[0], r = vol[1], b = vol[2], t = vol[3], nr = vol[4], fr = vol[5];
  const bool persp = *og::lng(su.view, "PROJECTION") == 2;
  dims[0] = r - l;
  dims[1] = t - b;
  dims[2] = fr - nr;
  if (persp) {
    const double *eye = dbl(su.view, "EYE");
    // In perspective the depth is scaled by the near plane's relative distance from the eye: an
    // eye at z 4 with the near clip at 1 gives k = 0.75. An eye at z 0 would divide by zero and
    // uses 1.
    const double k = eye[2] != 0 ? (eye[2] - dbl(su.view, "ZCLIP")[0]) / eye[2] : 1.0;
    dims[2] = k * fr - k * nr;
  }
  for (int i = 0; i < n; ++i) {
    // Maps -1 to the lower edge of the volume and 1 to the upper one: for -1 the x sum is (-(r -
    // l) + l + r) / 2, which is l.
    const double xo = (pts[i][0] * (r - l) + l + r) / 2, yo = (pts[i][1] * (t - b) + b + t) / 2;
    out[i][0][0] = xo;
    out[i][0][1] = yo;
    out[i][0][2] = nr;
    if (persp && nr != 0) {
      // Perspective lines fan out from the eye, so the far point is the near one scaled by fr /
      // nr: with near 2 and far 10, an x of 1 becomes 5. Near and far are distances here, hence
      // the negated z values. A parallel projection keeps x and y and uses them as z directly.
      out[i][1][0] = xo * fr / nr;
      out[i][1][1] = yo * fr / nr;
      out[i][0][2] = -nr;
      out[i][1][2] = -fr;
    } else {
      out[i][1][0] = xo;
      out[i][1][1] = yo;
      out[i][1][2] = fr;
    }
  }
}

// The automatic character width and height per point of font size.
void automatic_dims(const Setup &su, const double recomp[16], bool glass, double out[2]) {
  KWO_HEAPVAR *d = su.dest;
  double sx = 1, sy = 1;
  KWO_GraphUnitScale(5, 0, dbl(d, "RESOLUTION"), 1.0f, 1.0f, &sx, &sy);
  // A printer's vector capture measures in its output units, not in its
  // bands' pixels.
  if (!(su.dev->flags & KWO_DS_BANDED) && su.dev->vectorScale > 0) {
    sx /= su.dev->vectorScale;
    sy /= su.dev->vectorScale;
  }
  // A point in hundredths of a millimetre: fixed on PostScript and PDF
  // pages, on the screen as many as its logical pixels per inch make.
  double px = 35.27778, py = 35.27778;
  if (!(su.dev->vectorOptions & (KWO_VEC_POSTSCRIPT | KWO_VEC_PDF))) {
    int lp[2];
    screen_resolution(lp);
    // At 96 logical pixels per inch this is 96 * 35.2778 / 72, about 47.04, against the fixed
    // 35.28 of a page. At 72 the two agree.
    px = lp[0] * 35.27777777777778 / 72;
    py = lp[1] * 35.27777777777778 / 72;
  }
  // An empty viewport counts as one pixel wide or high, so the divisions below stay finite.
  const float vw = su.vp[2] > 0 ? su.vp[2] : 1, vh = su.vp[3] > 0 ? su.vp[3] : 1;
  // The lower left corner of the viewport and the position one point size to its right and above.
  // In a viewport 400 wide, a point of 2 units lands at 2 * 2 / 400 - 1 = -0.99.
  const float pts[2][3] = {{-1, -1, 0},
                           {2 * static_cast<float>(px * sx) / vw - 1, 2 * static_cast<float>(py * sy) / vh - 1, 0}};
  double off[2][2][3], dims[3];
  view_offsets(su, pts, 2, off, dims);
  // A view volume without extent has no size per point.
  if (!(dims[0] != 0) || !(dims[1] != 0)) {
    out[0] = out[1] = std::numeric_limits<double>::epsilon();
    return;
  }
  double P[2][3];
  // Text on the glass is measured on the near plane. Other text is measured halfway between near
  // and far, where a perspective view gives a size between the two extremes.
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) P[i][c] = glass ? off[i][0][c] : (off[i][0][c] + off[i][1][c]) / 2;
  double B[3], U[3], M[16];
  if (glass) {
    for (int c = 0; c < 3; ++c) {
      B[c] = flt(su.text, "BASELINE")[c];
      U[c] = flt(su.text, "UPDIR")[c];
    }
    // Only the x and y parts can orient text on the glass. A vector without them falls back to the
    // x axis for the baseline and to the y axis for the up direction, with its z cleared.
    if (B[0] == 0 && B[1] == 0) B[0] = 1, B[2] = 0;
    if (U[0] == 0 && U[1] == 0) U[1] = 1, U[2] = 0;
  } else {
    igTextOrthoFrame(flt(su.text, "BASELINE"), flt(su.text, "UPDIR"), 0, 0, B, U);
    if (!is_identity(recomp)) {
      double inv[16], tin[16];
      // The baseline and up direction go through the transposed inverse of the graphic's
      // transform. When the matrix cannot be inverted, the frame stays as igTextOrthoFrame made
      // it.
      if (KWO_MMInvertMat_d(recomp, inv)) {
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) tin[r * 4 + c] = inv[c * 4 + r];
        double b2[3], u2[3];
        transform(B, tin, b2);
        transform(U, tin, u2);
        std::memcpy(B, b2, sizeof B);
        std::memcpy(U, u2, sizeof U);
      }
    }
  }
  igTextOrientationMatrix(B, U, 1, 0, M);
  const double r = static_cast<double>(vw) / vh;
  // The step is expressed as a fraction of the volume, with y also divided by the viewport's
  // aspect ratio, so that M turns it in a space of equal proportions. scaled_len multiplies the
  // same factors back. Without rotation they cancel: a y step of 0.1 with dims[1] = 2 and r = 2
  // becomes 0.025, then 0.025 * 2 * 2 = 0.1.
  const double dx = (P[1][0] - P[0][0]) / dims[0], dy = (P[1][1] - P[0][1]) / (r * dims[1]);
  double O[3] = {0, 0, 0}, X[3] = {dx, 0, 0}, Y[3] = {0, dy, 0};
  if (!is_identity(M)) {
    double o2[3], x2[3], y2[3];
    transform(O, M, o2);
    transform(X, M, x2);
    transform(Y, M, y2);
    std::memcpy(O, o2, sizeof O);
    std::memcpy(X, x2, sizeof X);
    std::memcpy(Y, y2, sizeof Y);
  }
  auto scaled_len = [&](const double v[3]) {
    const double a = (v[0] - O[0]) * dims[0], b = (v[1] - O[1]) * r * dims[1], c = (v[2] - O[2]) * dims[2];
    return std::sqrt(a * a + b * b + c * c);
  };
  const double cw = scaled_len(X), ch = scaled_len(Y);
  double T[16];
  KWO_MMIdentity_d(T);
  const bool m_id = is_identity(M);
  // T takes the measured width and height back to the text's own coordinates. On the glass only
  // the orientation counts; otherwise the graphic's transform is undone too. If M is the identity
  // and recomp scales by 2, a width of 0.1 becomes 0.05, so the text keeps its size on the screen
  // when its model is scaled.
  if (glass) {
    if (!m_id) std::memcpy(T, M, sizeof T);
  } else if (!(m_id && is_identity(recomp))) {
    if (m_id) {
      KWO_MMInvertMat_d(recomp, T);
    } else {
      double minv[16], prod[16];
      KWO_MMInvertMat_d(M, minv);
      if (is_identity(recomp)) std::memcpy(prod, minv, sizeof prod);
      else KWO_MMMatMult_d(recomp, minv, prod);
      KWO_MMInvertMat_d(prod, T);
    }
  }
  const double o[3] = {0, 0, 0}, xw[3] = {cw, 0, 0}, yh[3] = {0, ch, 0};
  double o2[3], x2[3], y2[3];
  transform(o, T, o2);
  transform(xw, T, x2);
  transform(yh, T, y2);
  out[0] = span(o2, x2);
  out[1] = span(o2, y2);
}

// Moves a point (eye space) to just inside the near clipping plane.
void to_near_plane(KWO_HEAPVAR *view, double L[3]) {
  const double zn = dbl(view, "ZCLIP")[0];
  if (*og::lng(view, "PROJECTION") == 2) {
    const double *eye = dbl(view, "EYE");
    double d[3] = {eye[0] - L[0], eye[1] - L[1], eye[2] - L[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A point at the eye, or level with it in z, has no usable line to the near plane and stays
    // where it is.
    if (len <= 0 || d[2] == 0) return;
    for (double &c : d) c /= len;
    const double t = (zn - L[2]) / d[2];
    // The step is shortened when moving towards the eye and lengthened when moving away, so both
    // end just beyond the plane as seen from the eye. With the eye at z 4 on the axis and the
    // plane at 1, a point at -1 ends at 0.99998 and one at 2 at 0.99999.
    const double k = (zn - L[2]) > 0 ? t - 1e-5 * t : t + 1e-5 * t;
    for (int c = 0; c < 3; ++c) L[c] += k * d[c];
    return;
  }
  const double delta = zn - L[2];
  L[2] += delta > 0 ? delta - 1e-5 * delta : delta + 1e-5 * delta;
}

// Strings and locations of a text as the layout and drawing read them.
struct Sources {
  // Both pointers are borrowed from the heap variables behind STRINGS and LOCATIONS, so a Sources
  // is good only while those values stay in place. It is built anew for each layout and each draw.
  KWO_VARIABLE *strings = nullptr;
  KWO_MEMINT nstrings = 0;
  const double *loc = nullptr;
  KWO_MEMINT ncoord = 3, nloc = 0;
  const char *string_at(KWO_MEMINT i) const {
    if (!strings) return "";
    const KWO_STRING *s = (strings->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(strings->value.arr->data) + i
                                                        : &strings->value.str;
    return KWO_ogText(s);
  }
  void location(KWO_MEMINT k, double L[3]) const {
    L[0] = L[1] = L[2] = 0;
    if (!loc || nloc <= 0) return;
    // Locations repeat when there are fewer of them than strings: with two locations, string 3
    // uses location 1. With two coordinates z stays 0.
    for (KWO_MEMINT c = 0; c < ncoord && c < 3; ++c) L[c] = loc[(k % nloc) * ncoord + c];
  }
};

Sources sources_of(KWO_HEAPVAR *s) {
  Sources src;
  const KWO_HVID sid = *ref(s, "STRINGS");
  KWO_VARIABLE *v = og_attr::held(sid);
  if (v && v->type == TYP_STRING) {
    src.strings = v;
    // A STRINGS id that is set but does not lead to strings leaves the count at 0, so nothing is
    // laid out. Only an id of 0 stands for one empty string.
    src.nstrings = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  } else if (!sid) {
    src.nstrings = 1;  // one empty string
  }
  KWO_VARIABLE *l = og_attr::held(*ref(s, "LOCATIONS"));
  if (l && (l->flags & VAR_ARRAY) && l->type == TYP_DOUBLE) {
    src.loc = reinterpret_cast<const double *>(l->value.arr->data);
    // The first dimension is the number of coordinates, so a plain vector of 3 is one location and
    // a [3, 5] array is five.
    src.ncoord = l->value.arr->dim[0];
    src.nloc = src.ncoord > 0 ? l->value.arr->n_elts / src.ncoord : 0;
  }
  return src;
}

// Serves as the destroy callback of the graphics cache entry and is called directly for a layout
// that never got into the cache. Empty slots are skipped, since a layout may have been made for a
// single string. The slot array shares the block with its header, so one free releases both.
void free_cache(KWO_DS_CONTEXT *dev, void *data, int action, KWO_MSG_ERRSTATE *es) {
  auto *c = static_cast<igTextCache *>(data);
  if (!c) return;
  for (int32_t i = 0; i < c->count; ++i)
    if (c->slots[i] && c->destroy) c->destroy(dev, c->slots[i], action, es);
  KWO_MemFreeErrstate(c, "text cache");
}

igTextCache *new_cache(int32_t n, int32_t font_hash, float font_size, DIST *dist, int texture) {
  // Header and slots are one block, with room for at least one slot even when there are no
  // strings.
  const size_t bytes = sizeof(igTextCache) + static_cast<size_t>(n > 0 ? n : 1) * sizeof(void *);
  KWO_MSG_ERRSTATE st{};
  auto *c = static_cast<igTextCache *>(KWO_MemAllocErrstate(bytes, "Text cache", MSG_SUPPRESS, &st));
  if (!c) {
    KWO_MessageThrowErrstate(MSG_RET, &st);
    return nullptr;
  }
  // Null slots mean not created yet: the layout fills just those, and free_cache can run on a
  // partly filled block.
  std::memset(c, 0, bytes);
  c->count = n;
  c->font_hash = font_hash;
  c->font_size = font_size;
  c->texture = texture;
  c->ft_generation = KWO_ftGeneration();
  c->destroy = dist->DestroyText;
  c->slots = reinterpret_cast<void **>(c + 1);
  return c;
}

// Width, height above the baseline and descent of a device text, in
// character heights.
void extent_of(DIST *dist, KWO_DS_CONTEXT *dev, void *slot, double out[3]) {
  // The extents start at zero, so a missing device text, or a device without an extent function,
  // measures as an empty string.
  float e[8] = {};
  if (slot && dist->GetTextExtent) dist->GetTextExtent(dev, slot, e);
  out[0] = e[KWO_TEXT_ADVANCE];
  out[1] = e[KWO_TEXT_ASCENT];
  out[2] = e[KWO_TEXT_DESCENT];
}

// Renders the device texts of a texture layout at a pixel size.
void render_images(KWO_HEAPVAR *s, const Setup &su, igTextCache *c, float pixels, int action, KWO_MSG_ERRSTATE *es) {
  // Recorded so that the next layout can tell whether the images still match the size on the
  // screen.
  c->texture_size = pixels;
  KWO_FT_RENDER_OPTIONS o{};
  o.flags = static_cast<int32_t>(*flags(s));
  // Declared outside the if because the options keep a pointer to it through the render loop
  // below. Without a FILL_COLOR the pointer stays null.
  UCHAR fill[3];
  if (KWO_VARIABLE *fc = og_attr::held(*ref(s, "FILL_COLOR"))) {
    igColor col{};
    KWO_igInitColorFromVPTR(&col, fc, 1);
    std::memcpy(fill, col.color, 3);
    o.fill = fill;
  }
  o.selection_start = *og::lng(s, "SELECTION_START");
  o.selection_length = *og::lng(s, "SELECTION_LENGTH");
  o.draw_cursor = *og::lng(s, "DRAW_CURSOR");
  for (int32_t i = 0; i < c->count; ++i)
    if (c->slots[i])
      ftRenderText(su.dev, static_cast<KWO_DS_TEXT_CACHE *>(c->slots[i]), &o, pixels, action, es);
}

}  // namespace

// Selects the font, settles the transform and character size, then looks for a usable cache entry.
// Device texts are created only for empty slots, and the data range of the graphic is renewed from
// the string corners. The returned entry belongs to the destination's cache, so callers must not
// free it. char_dims is filled before the cache is consulted, also when the entry is reused.
extern "C" igCacheEntry *igTextGetLayout(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double char_dims[2],
                                         int string_index, int *rebuilt_out, int action, KWO_MSG_ERRSTATE *es) {
  if ((s->flags & KWO_HV_RESTORED) && !igTextRestore(s, 0, MSG_RET, nullptr)) return nullptr;
  Setup su{s, dest, view, igSrcDestDist(dest), igSrcDestDev(dest), {0, 0, 0, 0}};
  if (!su.dist || !su.dev || !view) return nullptr;
  KWO_igViewGetViewport(view, dest, su.vp, 1);
  KWO_HEAPVAR *font = igTextGetFont(s);
  if (!font) return nullptr;
  // Image text needs the FreeType engine; without it the glyphs are drawn.
  const bool freetype = KWO_DSFontEngine(KWO_DS_FONT_FREETYPE)->name != nullptr;
  const int texture = freetype && *og::lng(s, "RENDER_MODE") == 0 && !(su.dev->flags & KWO_DS_FEEDBACK) &&
                      su.dev->colorModel != 1 && *og::lng(font, "HERSHEY") <= 0;
  if (!igFontSelect(font, su.dist, su.dev, texture)) return nullptr;
  const float size = *flt(font, "SIZE");
  if (!su.dist->SetFontSize(su.dev, size)) return nullptr;
  // Read only after the font and its size were selected on the device, because this value decides
  // below whether a cached layout still fits.
  const int32_t font_hash = su.dev->fontHash;
  const KWO_LONG f = *flags(s);
  const bool glass = (f & IG_TEXT_ONGLASS) != 0;
  double *cd = dbl(s, "CHAR_DIMENSIONS");
  // Written as negated comparisons so that NaN also leads to a fresh computation.
  const bool not_pos = !(cd[0] > 0) || !(cd[1] > 0);
  const bool recompute_dims = glass || (f & IG_TEXT_RECOMPUTE) || not_pos;
  const bool recompute_ctm = glass || not_pos || (f & IG_TEXT_RECOMPUTE_CTM);
  bool rebuild = false;
  double *ctm = dbl(s, "RECOMP_CTM");
  if (!(f & IG_TEXT_CTM_VALID) || recompute_ctm) {
    // A label uses the transform of the graphic that owns it. The device's draw path is passed
    // along with it for finding the matrix.
    KWO_HEAPVAR *owner = KWO_ogObject(*ref(s, "SUBPARENT"));
    KWO_igGraphicGetCTM(owner ? owner : s, nullptr, 0, ctm, reinterpret_cast<const KWO_HVID *>(su.dev->drawPath),
                        static_cast<int>(su.dev->drawPathCount));
    *flags(s) |= IG_TEXT_CTM_VALID;
    if (!texture) rebuild = true;
  }
  double e, fh;
  if (recompute_dims) {
    double wh[2];
    automatic_dims(su, ctm, glass, wh);
    if (!texture) rebuild = true;
    cd[0] = wh[0];
    cd[1] = wh[1];
    *flags(s) |= IG_TEXT_AUTO_DIMS;
    // Automatic dimensions are stored per point and multiplied by the font size: 0.01 at size 12
    // gives 0.12. Because the flag remembers this, a later size change needs no new measurement.
    // Dimensions given by the user are final and are taken as they are.
    e = wh[0] * size;
    fh = wh[1] * size;
  } else if ((f & IG_TEXT_AUTO_DIMS) || glass) {
    e = cd[0] * size;
    fh = cd[1] * size;
  } else {
    e = cd[0];
    fh = cd[1];
  }
  // The destination's scale applies to the size used here and not to the stored CHAR_DIMENSIONS,
  // so it does not build up over repeated draws.
  const double fs = *dbl(dest, "FONT_SCALE");
  e *= fs;
  fh *= fs;
  if (char_dims) {
    char_dims[0] = e;
    char_dims[1] = fh;
  }
  // Image text is rendered at its size on the screen, at most 128 pixels.
  float pixels = 0;
  if (texture) {
    // The origin and the ends of one character width and height are carried to the view to measure
    // them there. Text on the glass needs just its orientation for this; other text also goes
    // through the transform with the view included.
    double O[3] = {0, 0, 0}, X[3] = {e, 0, 0}, Y[3] = {0, fh, 0}, R[16], P[16];
    igTextOrientationMatrix(flt(s, "BASELINE"), flt(s, "UPDIR"), 0, glass ? 1 : 0, R);
    double o2[3], x2[3], y2[3];
    transform(O, R, o2);
    transform(X, R, x2);
    transform(Y, R, y2);
    if (!glass) {
      KWO_HEAPVAR *owner = KWO_ogObject(*ref(s, "SUBPARENT"));
      KWO_igGraphicGetCTM(owner ? owner : s, view, 0, P, reinterpret_cast<const KWO_HVID *>(su.dev->drawPath),
                          static_cast<int>(su.dev->drawPathCount));
      double q[4], in[4];
      for (double *v : {o2, x2, y2}) {
        std::memcpy(in, v, 3 * sizeof(double));
        in[3] = 1;
        KWO_MMPointMatMult_d(in, q, 1, P, 1);
        std::memcpy(v, q, 3 * sizeof(double));
      }
    }
    const double *vr = dbl(view, "VIEW");
    // View units become pixels by the ratio of viewport to view width: a length of 0.1 in a view 2
    // wide, shown on 400 pixels, is 20 pixels. The larger of the two directions decides the size.
    const double dxp = std::hypot(x2[0] - o2[0], x2[1] - o2[1]) * su.vp[2] / (vr[2] != 0 ? vr[2] : 1);
    const double dyp = std::hypot(y2[0] - o2[0], y2[1] - o2[1]) * su.vp[3] / (vr[3] != 0 ? vr[3] : 1);
    pixels = static_cast<float>(std::min(128.0, std::max(dxp, dyp)));
    su.dist->SetFontSize(su.dev, pixels);
  }
  KWO_MSG_ERRSTATE st{};
  igCacheEntry *entry = nullptr;
  bool size_changed = false;
  // The changed text invalidates its layouts on all destinations, as the destroy call takes just
  // the text's id. The dirty mark can therefore be cleared here, and the other destinations find
  // no entry and build their own.
  if (igGraphicGetDirty(s)) {
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
    rebuild = true;
  } else {
    entry = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, nullptr);
    if (!entry) {
      rebuild = true;
    } else {
      const auto *c = static_cast<const igTextCache *>(entry->data);
      // A new pixel size alone does not drop the entry: its device texts are kept and only their
      // images are rendered again.
      size_changed = texture && c->texture_size != pixels;
      // A texture layout whose faces went with an earlier library is remade.
      const bool stale_faces = texture && c->ft_generation != KWO_ftGeneration();
      if (c->font_hash != font_hash || c->font_size != size || c->texture != texture || stale_faces) {
        KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
        entry = nullptr;
        rebuild = true;
      }
    }
  }
  if (rebuilt_out) *rebuilt_out = (rebuild || (texture && recompute_dims)) ? 1 : 0;
  // Image text with recomputed dimensions goes on even when its entry is good, because its range
  // may have changed. Its filled slots are reused on the way.
  if (!rebuild && !(texture && recompute_dims) && entry) {
    if (size_changed) render_images(s, su, static_cast<igTextCache *>(entry->data), pixels, action, es);
    return entry;
  }

  const Sources src = sources_of(s);
  igTextCache *c = entry ? static_cast<igTextCache *>(entry->data) : nullptr;
  const bool fresh = c == nullptr;
  if (fresh) {
    c = new_cache(static_cast<int32_t>(src.nstrings), font_hash, size, su.dist, texture);
    if (!c) return nullptr;
  }
  double M[16];
  igTextOrientationMatrix(flt(s, "BASELINE"), flt(s, "UPDIR"), 0, glass ? 1 : 0, M);
  double inv_ctm[16];
  if (glass) KWO_MMInvertMat_d(ctm, inv_ctm);
  const float align = *flt(s, "ALIGNMENT"), valign = *flt(s, "VERTICAL_ALIGNMENT");
  double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  bool first = true;
  try {
    for (KWO_MEMINT j = 0; j < src.nstrings; ++j) {
      // A negative index lays out all strings. With a particular index only that slot is filled,
      // and the range set at the end covers that string alone.
      if (string_index >= 0 && j != string_index) continue;
      if (!c->slots[j]) {
        KWO_DS_TEXT_REQUEST req{src.string_at(j), (f & IG_TEXT_FORMATTING) ? 1 : 0, (f & IG_TEXT_KERNING) ? 1 : 0,
                                {align, valign}, action, es};
        c->slots[j] = su.dist->CreateText(su.dev, &req);
      }
      double ext[3];
      extent_of(su.dist, su.dev, c->slots[j], ext);
      // The box is in character heights, with the alignment point at the origin. A width of 4 with
      // alignment 0.5 runs from -2 to 2; with vertical alignment 0, an ascent of 0.8 and a descent
      // of -0.2 it runs from -0.2 to 0.8.
      const double x0 = -align * ext[0], x1 = x0 + ext[0];
      const double y0 = ext[2] - valign * ext[1], y1 = (1 - valign) * ext[1];
      const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      double L[3];
      src.location(j, L);
      // On the glass the location moves to eye space and onto the near plane, the corners are
      // added there, and each one returns through the inverse transform, so the range is in the
      // graphic's own coordinates like that of other text.
      if (glass) {
        double l2[3];
        transform(L, ctm, l2);
        to_near_plane(view, l2);
        std::memcpy(L, l2, sizeof L);
      }
      for (const auto &k : corners) {
        const double p[3] = {k[0] * e, k[1] * fh, 0};
        double q[3];
        transform(p, M, q);
        for (int i = 0; i < 3; ++i) q[i] += L[i];
        if (glass) {
          double back[3];
          transform(q, inv_ctm, back);
          std::memcpy(q, back, sizeof q);
        }
        for (int i = 0; i < 3; ++i) {
          if (first || q[i] < mn[i]) mn[i] = q[i];
          if (first || q[i] > mx[i]) mx[i] = q[i];
        }
        first = false;
      }
    }
  } catch (...) {
    // A new layout is not in the cache yet, so nobody else would release it when creating a text
    // throws. One that came from an entry still belongs to the cache and must not be freed here.
    if (fresh) free_cache(su.dev, c, MSG_SUPPRESS, nullptr);
    throw;
  }
  if (fresh) {
    // From here the cache owns the layout and releases it through free_cache. When the insertion
    // fails, ownership stays here and the layout is freed at once.
    entry = KWO_igSrcDestCacheInsert(dest, s->id, c, free_cache, nullptr, action, es);
    if (!entry) {
      free_cache(su.dev, c, MSG_SUPPRESS, nullptr);
      return nullptr;
    }
  }
  // With no string laid out there are no corners, and the previous range is left alone.
  if (!first) igGraphicSetXYZRange(s, mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
  if (texture && (rebuild || size_changed)) render_images(s, su, c, pixels, action, es);
  return entry;
}

extern "C" void igTextGetStringBox(KWO_HEAPVAR *s, int i, igCacheEntry *entry, const double cd[2], KWO_HEAPVAR *dest,
                                   double L[3], double gap, double corners[24]) {
  L[0] = L[1] = L[2] = 0;
  KWO_VARIABLE *l = og_attr::held(*ref(s, "LOCATIONS"));
  // As the layout reads them: a vector is one location, [k, n] n of them.
  const KWO_MEMINT nloc = l && (l->flags & VAR_ARRAY) && l->value.arr->dim[0] > 0
                              ? l->value.arr->n_elts / l->value.arr->dim[0]
                              : 0;
  if (l && (l->flags & VAR_ARRAY) && l->type == TYP_DOUBLE && i >= 0 && i < nloc) {
    const KWO_MEMINT k = l->value.arr->dim[0];
    const double *p = reinterpret_cast<const double *>(l->value.arr->data) + i * k;
    for (KWO_MEMINT c = 0; c < k && c < 3; ++c) L[c] = p[c];
  }
  // The location is already filled in at this point, but the corners are left untouched, so a
  // caller without a layout must not read them.
  if (!entry || !entry->data) return;
  const auto *c = static_cast<const igTextCache *>(entry->data);
  if (i < 0 || i >= c->count) return;
  double ext[3];
  extent_of(igSrcDestDist(dest), igSrcDestDev(dest), c->slots[i], ext);
  double B[3], U[3], N[3];
  igTextOrthoFrame(flt(s, "BASELINE"), flt(s, "UPDIR"), 0, (*flags(s) & IG_TEXT_ONGLASS) ? 1 : 0, B, U);
  // The normal is up cross baseline: for a baseline along x and up along y it is (0, 0, -1). The
  // first four corners lie on that side of the text, the last four opposite.
  N[0] = U[1] * B[2] - U[2] * B[1];
  N[1] = U[2] * B[0] - U[0] * B[2];
  N[2] = U[0] * B[1] - U[1] * B[0];
  const double n2 = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
  if (n2 > 0 && n2 != 1)
    for (double &x : N) x /= std::sqrt(n2);
  // Extents in character heights become lengths through the character size, and the margin follows
  // the height: a width of 4 at 0.1 is 0.4, and a height of 0.08 with gap 0.1 adds 0.008 on each
  // side.
  const double W = ext[0] * cd[0], H = ext[1] * cd[1], g = gap * H;
  const double a = *flt(s, "ALIGNMENT"), va = *flt(s, "VERTICAL_ALIGNMENT");
  for (int k = 0; k < 3; ++k) {
    const double left = L[k] - a * W * B[k] - g * B[k], right = L[k] + (1 - a) * W * B[k] + g * B[k];
    const double low = -va * H * U[k] - g * U[k], high = (1 - va) * H * U[k] + g * U[k];
    // Both faces run lower left, lower right, upper right, upper left, so corner j + 4 lies
    // opposite corner j.
    const double q[4] = {left + low, right + low, right + high, left + high};
    for (int j = 0; j < 4; ++j) {
      corners[j * 3 + k] = q[j] + g * N[k];
      corners[(j + 4) * 3 + k] = q[j] - g * N[k];
    }
  }
}

namespace an_text {

namespace {

double translation(double x, double y, double z, double m[16]) {
  KWO_MMIdentity_d(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return 0;
}

// The cell behind a string, for selection and filled backgrounds.
void draw_background(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const double ext[3]) {
  const bool fill = (*flags(s) & IG_TEXT_FILL_BACKGROUND) && (dev->flags & KWO_DS_FEEDBACK);
  if (!(dev->flags & KWO_DS_SELECTING) && !fill) return;
  const float quad[12] = {0, static_cast<float>(ext[2]), 0, static_cast<float>(ext[0]), static_cast<float>(ext[2]),
                          0, static_cast<float>(ext[0]), static_cast<float>(ext[1]), 0, 0, static_cast<float>(ext[1]),
                          0};
  const int32_t conn[5] = {4, 0, 1, 2, 3};
  KWO_DS_POLYGON poly;
  KWO_DSQuadPolygon(&poly, quad, 3, conn, nullptr);
  KWO_MSG_ERRSTATE st{};
  void *cache = dist->CreatePolygonCache ? dist->CreatePolygonCache(dev, &poly, 0, MSG_SUPPRESS, &st) : nullptr;
  if (!cache) return;
  if (fill) {
    igColor bg{};
    if (KWO_VARIABLE *fc = og_attr::held(*ref(s, "FILL_COLOR"))) {
      KWO_igInitColorFromVPTR(&bg, fc, 1);
    } else {
      // Without a FILL_COLOR the cell takes the destination's clear colour and so blends with the
      // background.
      std::memcpy(bg.color, &dev->clearColor, 4);
    }
    KWO_igSrcDestSetColor(dest, &bg);
    dist->SetLighting(dev, 0, 0);
  }
  dist->SetPrimitiveClass(dev, 2);
  dist->DrawPolygon(dev, cache, MSG_SUPPRESS, &st);
  dist->DestroyPolygonCache(dev, cache, MSG_SUPPRESS, &st);
  if (fill)
    if (KWO_VARIABLE *col = og_attr::held(*ref(s, "COLOR"))) {
      igColor fg{};
      KWO_igInitColorFromVPTR(&fg, col, 1);
      KWO_igSrcDestSetColor(dest, &fg);
    }
}

}  // namespace

// Gets the layout first, since that also selects the font on the device and settles the size. It
// then sets the drawing state and places each string with its own matrix stack level. Thickness,
// alpha and the pushed name are undone at the end, also when the loop stops early.
void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if ((s->flags & KWO_HV_RESTORED) && !igTextRestore(s, 0, MSG_RET, nullptr)) return;
  if (!KWO_ogIsA(argv[1]->value.hvid, "KWOGRSRCDEST")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  if (!KWO_ogIsA(argv[2]->value.hvid, "KWOGRVIEW")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "2", "KWOgrView");
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  KWO_HEAPVAR *view = KWO_ogSelf(argv[2]);
  KWO_MSG_ERRSTATE st{};
  double ef[2];
  igCacheEntry *entry = igTextGetLayout(s, dest, view, ef, -1, nullptr, MSG_RET, &st);
  if (!entry) return;
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  auto *c = static_cast<igTextCache *>(entry->data);
  KWO_HEAPVAR *font = igTextGetFont(s);
  const float thick = font ? *flt(font, "THICK") : 1.0f;
  // Thickness concerns vector fonts only, and is put back to 1 after the loop only when it was set
  // here.
  const bool thick_set = dev->fontKind == KWO_DS_FONT_VECTOR && thick != 1.0f;
  if (thick_set) dist->SetThickness(dev, thick);
  dist->SetLighting(dev, 0, 0);
  dist->SetShading(dev, 0);
  dist->SetPrimitiveClass(dev, 2);
  dist->SetAlpha(dev, *flt(s, "ALPHACHANNEL"));
  const Sources src = sources_of(s);
  // The text's heap id is the name reported for whatever is drawn until the matching PopName.
  dist->PushName(dev, static_cast<int32_t>(s->id));
  const KWO_LONG f = *flags(s);
  const bool glass = (f & IG_TEXT_ONGLASS) != 0;
  int32_t n = c->count - ((f & IG_TEXT_LAST_HIDDEN) ? 1 : 0);
  double M[16], inv_ctm[16];
  igTextOrientationMatrix(flt(s, "BASELINE"), flt(s, "UPDIR"), 0, glass ? 1 : 0, M);
  const double *ctm = dbl(s, "RECOMP_CTM");
  if (glass) KWO_MMInvertMat_d(ctm, inv_ctm);
  const float align = *flt(s, "ALIGNMENT"), valign = *flt(s, "VERTICAL_ALIGNMENT");
  for (int32_t i = 0; i < n; ++i) {
    // A failed push ends the loop before anything of this string is applied, so each pop below has
    // its push.
    if (!dist->PushMatrix(dev, MSG_RET, &st)) break;
    double ext[3];
    extent_of(dist, dev, c->slots[i], ext);
    double L[3];
    src.location(i, L);
    if (glass) {
      // Cancels the graphic's transform, because the location below is already in eye space.
      dist->MultMatrix(dev, inv_ctm);
      double l2[3];
      transform(L, ctm, l2);
      to_near_plane(view, l2);
      std::memcpy(L, l2, sizeof L);
    }
    double m[16];
    translation(L[0], L[1], L[2], m);
    dist->MultMatrix(dev, m);
    dist->MultMatrix(dev, M);
    KWO_MMIdentity_d(m);
    m[0] = ef[0];
    m[5] = ef[1];
    dist->MultMatrix(dev, m);
    // This last matrix acts on the glyphs first: they are shifted by the alignment, scaled to the
    // character size, turned by M and then moved to the location. A width of 4 with alignment 0.5
    // shifts by -2, and at a character width of 0.1 the string spans -0.2 to 0.2 around its
    // location.
    translation(-ext[0] * align, -ext[1] * valign, 0, m);
    dist->MultMatrix(dev, m);
    draw_background(s, dest, dist, dev, ext);
    if (!(dev->flags & KWO_DS_SELECTING) && c->slots[i]) {
      const bool triangles = (dev->flags & KWO_DS_FEEDBACK) && *og::lng(s, "RENDER_MODE") == 1;
      const uint32_t before = dev->vectorOptions;
      if (triangles) dev->vectorOptions |= 0x20;
      dist->DrawText(dev, c->slots[i], MSG_RET, &st);
      // The bit is cleared only when it was not set before, so a setting of the destination itself
      // survives.
      if (triangles && !(before & 0x20)) dev->vectorOptions &= ~0x20u;
    }
    dist->PopMatrix(dev, MSG_RET, &st);
  }
  dist->PopName(dev);
  if (thick_set) dist->SetThickness(dev, 1.0f);
  dist->SetAlpha(dev, 1.0f);
}

}  // namespace an_text

namespace {

// Overlays the device text's glyph table, so the order and types of the fields must match what the
// table holds.
struct CharEntry {
  int32_t index;
  int32_t line;
  double x, y;
};

// The character table of the first string's device text on the
// destination of a query (self, destination, ...).
const CharEntry *char_table(KWO_VARIABLE *argv[], int32_t *n) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *d = argv[1];
  if (!d || d->type != TYP_OBJREF || !KWO_ogIsA(d->value.hvid, "KWOGRSRCDEST"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  KWO_HEAPVAR *dest = KWO_ogSelf(d);
  *n = 0;
  igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, nullptr);
  if (!e || !e->data) return nullptr;
  const auto *c = static_cast<const igTextCache *>(e->data);
  if (c->count < 1 || !c->slots[0]) return nullptr;
  const auto *t = static_cast<const KWO_DS_TEXT_CACHE *>(c->slots[0]);
  if (!t->glyphLayout || t->glyphLayoutCount <= 0) return nullptr;
  *n = t->glyphLayoutCount;
  return static_cast<const CharEntry *>(t->glyphLayout);
}

double dist2(const CharEntry &e, double x, double y) { return (e.x - x) * (e.x - x) + (e.y - y) * (e.y - y); }

KWO_VARIABLE *index_at_coord(int, KWO_VARIABLE *argv[], char *) {
  int32_t n = 0;
  const CharEntry *t = char_table(argv, &n);
  const double x = KWO_DoubleScalar(argv[2]), y = KWO_DoubleScalar(argv[3]);
  int32_t best = -1;
  // The strict comparison keeps the earlier of two equally near entries. A null table comes with a
  // count of 0, so the loop is skipped and the answer is 0.
  for (int32_t i = 0; i < n; ++i)
    if (best < 0 || dist2(t[i], x, y) < dist2(t[best], x, y)) best = i;
  return KWO_GettmpLong(best < 0 ? 0 : t[best].index);
}

// Direction 0 looks for the next lower index, 1 for the next higher, 2 for the nearest entry with
// a larger y and 3 for one with a smaller y. When nothing lies that way, or the direction is
// another value, the given index comes back unchanged.
KWO_VARIABLE *index_relative(int, KWO_VARIABLE *argv[], char *) {
  int32_t n = 0;
  const CharEntry *t = char_table(argv, &n);
  const KWO_LONG index = KWO_LongScalar(argv[2]), dir = KWO_LongScalar(argv[3]);
  if (!t) return KWO_GettmpLong(0);
  KWO_LONG out = index;
  if (dir == 0 || dir == 1) {
    bool found = false;
    for (int32_t i = 0; i < n; ++i) {
      const KWO_LONG k = t[i].index;
      // Keeps the closest index on the wanted side, whatever the table's order. With indices 0, 2
      // and 5, index 2 gives 0 for direction 0 and 5 for direction 1.
      if (dir == 0 && k < index && (!found || k > out)) out = k, found = true;
      if (dir == 1 && k > index && (!found || k < out)) out = k, found = true;
    }
  } else if (dir == 2 || dir == 3) {
    // The first entry at or past the given index is the starting point, so an index between two
    // entries still works. One beyond the whole table gives 0.
    int32_t ref = -1;
    for (int32_t i = 0; i < n && ref < 0; ++i)
      if (t[i].index >= index) ref = i;
    if (ref < 0) return KWO_GettmpLong(0);
    int32_t best = -1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t dl = t[i].line - t[ref].line;
      // Only the same and the adjacent lines are considered, so one step cannot jump over a line
      // even if a farther one holds a nearer character.
      if (dl < -1 || dl > 1) continue;
      if (dir == 2 ? !(t[i].y > t[ref].y) : !(t[i].y < t[ref].y)) continue;
      if (best < 0 || dist2(t[i], t[ref].x, t[ref].y) < dist2(t[best], t[ref].x, t[ref].y)) best = i;
    }
    if (best >= 0) out = t[best].index;
  }
  return KWO_GettmpLong(out);
}

// The argument counts include the object itself, so both functions can read argv[0] to argv[3]
// without checking argc.
KWO_SYSFUN_DEF2 g_index_functions[] = {
    {OG_FN(index_at_coord), "KWOGRTEXT::GETINDEXATCOORD", 4, 4, 0, nullptr},
    {OG_FN(index_relative), "KWOGRTEXT::GETINDEXRELATIVETO", 4, 4, 0, nullptr},
};

}  // namespace

void an_text_index_init() {
  KWO_ogAddMethods(g_index_functions, 1, static_cast<int>(sizeof g_index_functions / sizeof g_index_functions[0]));
}
