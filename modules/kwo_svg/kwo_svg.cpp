// RENDER_SVG: an SVG file rasterised by librsvg into a BYTE image of
// [width, height, 4] (red, green, blue, alpha planes) or, composited over a
// background colour, [width, height, 3]. Row 0 of the result is the bottom
// row of the picture.
//
// librsvg renders through cairo into a premultiplied ARGB32 surface (native
// byte order); the module turns it into straight RGBA, picks the render size
// from the requested WIDTH and HEIGHT and the document's own size (keeping
// the aspect ratio), blends the foreground colour, composites the background
// and centres the picture in the requested output size.
//
// Before librsvg reads a document the module looks through its text for
// what librsvg cannot take: a font size beyond what its text layout can
// hold (it aborts the process) and more path points than it renders in
// reasonable time. Such documents are refused with a message.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_SVG_M_GENERIC", "%N%s."},
    {"KWO_SVG_M_FILE", "%NError opening file: %s."},
    {"KWO_SVG_M_COLOR", "%N%s must be a ULONG hex color or three-element byte array."},
};
enum { M_GENERIC = 0, M_FILE = -1, M_COLOR = -2 };
KWO_MSG_BLOCK *g_block = nullptr;

struct Keywords {
  int kw_free;
  int bg_given;
  KWO_VARIABLE *background;
  int fg_given;
  KWO_VARIABLE *foreground;
  int height_given;
  KWO_LONG height;
  int width_given;
  KWO_LONG width;
};
KWO_KWDEF keywords[] = {
    {"BACKGROUND_COLOR", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, KWO_KW_GIVEN2(Keywords, bg_given),
     KWO_KW_OFFSETOF2(Keywords, background)},
    {"FOREGROUND_COLOR", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, KWO_KW_GIVEN2(Keywords, fg_given),
     KWO_KW_OFFSETOF2(Keywords, foreground)},
    {"HEIGHT", TYP_LONG, 1, 0, KWO_KW_GIVEN2(Keywords, height_given), KWO_KW_OFFSETOF2(Keywords, height)},
    {"WIDTH", TYP_LONG, 1, 0, KWO_KW_GIVEN2(Keywords, width_given), KWO_KW_OFFSETOF2(Keywords, width)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct Rgb {
  int r, g, b;
};

// A temporary freed when the scope ends, however it ends.
struct Temp {
  KWO_VARIABLE *v = nullptr;
  ~Temp() {
    if (v) KWO_Deltmp(v);
  }
};

// A colour keyword: a scalar read as 0xRRGGBB, or three bytes red, green,
// blue; anything else is refused with the keyword's name.
Rgb colour(KWO_VARIABLE *v, const char *name) {
  if (!v || !KWO_TYPE_IS_NUMERIC(v->type))
    KWO_MessageFromBlock(g_block, M_COLOR, MSG_LONGJMP, name);
  if (!(v->flags & VAR_ARRAY)) {
    Temp t;
    KWO_VARIABLE *u = KWO_VarTypeConvert(v, TYP_ULONG);
    if (u != v) t.v = u;
    const KWO_ULONG c = u->value.ul;
    return Rgb{static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>(c & 0xff)};
  }
  if (v->value.arr->n_elts != 3) KWO_MessageFromBlock(g_block, M_COLOR, MSG_LONGJMP, name);
  Temp t;
  KWO_VARIABLE *b = KWO_VarTypeConvert(v, TYP_BYTE);
  if (b != v) t.v = b;
  const UCHAR *d = b->value.arr->data;
  return Rgb{d[0], d[1], d[2]};
}

struct HandleFree {
  void operator()(RsvgHandle *h) const { g_object_unref(h); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleFree>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

[[noreturn]] void unable() {
  KWO_MessageFromBlock(g_block, M_GENERIC, MSG_LONGJMP, "Unable to render");
  throw 0;  // not reached: the message long-jumps
}

[[noreturn]] void refuse(const std::string &why) {
  KWO_MessageFromBlock(g_block, M_GENERIC, MSG_LONGJMP, why.c_str());
  throw 0;  // not reached: the message long-jumps
}

// Bounds of what is rendered.
constexpr double kMaxFontSize = 65536;         // pixels
constexpr long kMaxPathPoints = 200000;        // coordinate pairs in d and points
constexpr size_t kMaxDocument = size_t{256} << 20;  // bytes of (inflated) text

// The document's text, inflated when it is gzip-compressed; false when the
// file cannot be read (librsvg then reports it).
bool document_text(const std::string &name, std::string *text) {
  gzFile f = gzopen(name.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    text->append(buf, static_cast<size_t>(n));
    if (text->size() > kMaxDocument) {
      gzclose(f);
      refuse("The SVG document is larger than 256 MB");
    }
  }
  gzclose(f);
  return n == 0;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Font sizes in pixels at 96 per inch (relative units against 16 pixels).
double font_pixels(const char *p) {
  char *end;
  double v = std::strtod(p, &end);
  if (end == p) return 0;
  static const struct {
    const char *unit;
    double px;
  } units[] = {{"pt", 96.0 / 72}, {"pc", 16}, {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4},
               {"rem", 16},      {"em", 16}, {"ex", 8},  {"%", 0.16}};
  for (const auto &u : units)
    if (std::strncmp(end, u.unit, std::strlen(u.unit)) == 0) return std::fabs(v) * u.px;
  return std::fabs(v);
}

// Numbers in an attribute value that ends at the quote q.
long count_numbers(const std::string &t, size_t at, char q, size_t *end) {
  long n = 0;
  char prev = ' ', prev2 = ' ';
  size_t i = at;
  for (; i < t.size() && t[i] != q; ++i) {
    const char c = t[i];
    const bool numeric = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    const bool in_number = std::isdigit(static_cast<unsigned char>(prev)) || prev == '.' ||
                           ((prev == '-' || prev == '+') && (prev2 == 'e' || prev2 == 'E'));
    if (numeric && !in_number) ++n;
    prev2 = prev;
    prev = c;
  }
  *end = i;
  return n;
}

// Refuses a document whose font sizes or path points exceed the bounds.
void check_document(const std::string &name) {
  std::string t;
  if (!document_text(name, &t)) return;
  long points = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    // A name starts after a character that is not part of a name.
    if (i > 0 && name_char(t[i - 1])) continue;
    auto is_name = [&](const char *word) {
      const size_t n = std::strlen(word);
      return t.compare(i, n, word) == 0 && (i + n >= t.size() || !name_char(t[i + n]));
    };
    const bool font = is_name("font-size");
    const bool path = !font && (is_name("d") || is_name("points"));
    if (!font && !path) continue;
    size_t j = i + (font ? 9 : t[i] == 'd' ? 1 : 6);
    while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
    if (j >= t.size() || (t[j] != '=' && !(font && t[j] == ':'))) continue;
    const bool attribute = t[j] == '=';
    ++j;
    while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
    if (font) {
      if (j < t.size() && (t[j] == '"' || t[j] == '\'')) ++j;
      const double px = font_pixels(t.c_str() + j);
      if (px > kMaxFontSize) {
        char text[96];
        std::snprintf(text, sizeof text, "Font size %g is larger than %g pixels", px, kMaxFontSize);
        refuse(text);
      }
    } else if (attribute && j < t.size() && (t[j] == '"' || t[j] == '\'')) {
      size_t end;
      points += count_numbers(t, j + 1, t[j], &end) / 2;
      if (points > kMaxPathPoints) refuse("The drawing has more than 200000 path points");
      i = end;
    }
  }
}

// The document's size in pixels: its width and height, else its viewBox;
// false when it has neither.
bool document_size(RsvgHandle *h, double *w, double *h_out) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, w, h_out) && *w > 0 && *h_out > 0) return true;
  gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle vb{};
  rsvg_handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
  if (has_vb && vb.width > 0 && vb.height > 0) {
    *w = vb.width;
    *h_out = vb.height;
    return true;
  }
  *w = *h_out = 0;
  return false;
}

// The bitmap's size for a requested width and height, each 0 meaning
// computed from the other and the aspect ratio (both 0: the document's own
// size). Computed sizes are rounded to the nearest pixel and at least 1.
void bitmap_size(RsvgHandle *h, KWO_LONG w, KWO_LONG ht, int *bw, int *bh) {
  double dw, dh;
  if (w > 0 && ht > 0) {
    *bw = static_cast<int>(w);
    *bh = static_cast<int>(ht);
    return;
  }
  if (!document_size(h, &dw, &dh)) unable();
  double rw, rh;
  if (w == 0 && ht == 0) {
    rw = dw;
    rh = dh;
  } else if (w == 0) {
    rh = static_cast<double>(ht);
    rw = rh * dw / dh;
  } else {
    rw = static_cast<double>(w);
    rh = rw * dh / dw;
  }
  rw = std::max(1.0, std::floor(rw + 0.5));
  rh = std::max(1.0, std::floor(rh + 0.5));
  if (rw > 1e9 || rh > 1e9) unable();
  *bw = static_cast<int>(rw);
  *bh = static_cast<int>(rh);
}

KWO_VARIABLE *render_svg(int argc, KWO_VARIABLE *argv[], char *argk) {
  Keywords kw{};
  KWO_KWProcessByOffset(argc, argv, argk, keywords, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *name_var = argv[0];
  if (name_var->type != TYP_STRING) KWO_MessageVE_REQSTR(name_var, MSG_LONGJMP);
  if (name_var->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(name_var, MSG_LONGJMP);
  const std::string name = KWO_VarGetString(name_var);
  const KWO_LONG W = kw.width_given ? std::max<KWO_LONG>(kw.width, 0) : 0;
  const KWO_LONG H = kw.height_given ? std::max<KWO_LONG>(kw.height, 0) : 0;
  const bool with_bg = kw.bg_given && kw.background;
  Rgb bg{255, 255, 255}, fg{0, 0, 0};
  if (with_bg) bg = colour(kw.background, "BACKGROUND_COLOR");
  if (kw.fg_given && kw.foreground) fg = colour(kw.foreground, "FOREGROUND_COLOR");

  // librsvg and cairo compute with floats; their exception flags are theirs.
  if (!name.empty()) check_document(name);
  kwo_module::LibraryFpeGuard fpe;
  GError *err = nullptr;
  Handle doc(name.empty() ? nullptr : rsvg_handle_new_from_file(name.c_str(), &err));
  if (err) g_error_free(err);
  if (!doc) KWO_MessageFromBlock(g_block, M_FILE, MSG_LONGJMP, name.c_str());
  // Physical units at the CSS resolution of 96 pixels to the inch.
  rsvg_handle_set_dpi(doc.get(), 96.0);

  // Render size: with both sizes given the picture keeps the document's
  // aspect ratio and is limited by the side that fills first.
  KWO_LONG rw = W, rh = H;
  if (W >= 1 && H >= 1) {
    double dw, dh;
    if (!document_size(doc.get(), &dw, &dh)) unable();
    if (static_cast<double>(W) / static_cast<double>(H) > dw / dh) rw = 0;
    else rh = 0;
  }
  int bw = 0, bh = 0;
  bitmap_size(doc.get(), rw, rh, &bw, &bh);

  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) unable();
  {
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    RsvgRectangle viewport{0, 0, static_cast<double>(bw), static_cast<double>(bh)};
    GError *rerr = nullptr;
    const gboolean ok = rsvg_handle_render_document(doc.get(), cr.get(), &viewport, &rerr);
    if (rerr) g_error_free(rerr);
    if (!ok || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) unable();
  }
  cairo_surface_flush(surface.get());
  doc.reset();

  const KWO_MEMINT width = W >= 1 ? W : bw, height = H >= 1 ? H : bh;
  const int channels = with_bg ? 3 : 4;
  KWO_MEMINT dims[3] = {width, height, channels};
  KWO_VARIABLE *result = nullptr;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, KWO_ARR_INI_ZERO, &result));
  const KWO_MEMINT plane = width * height;
  if (with_bg && (width != bw || height != bh)) {
    std::memset(out, bg.r, static_cast<size_t>(plane));
    std::memset(out + plane, bg.g, static_cast<size_t>(plane));
    std::memset(out + 2 * plane, bg.b, static_cast<size_t>(plane));
  }

  // The part of the bitmap that lands inside the output, centred.
  const KWO_MEMINT ox = (width - bw) / 2 - ((width - bw) < 0 && (width - bw) % 2 ? 1 : 0);
  const KWO_MEMINT oy = (height - bh) / 2 - ((height - bh) < 0 && (height - bh) % 2 ? 1 : 0);
  const UCHAR *pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // Foreground blend table per channel: c' = c + (255 - c) * f / 255.
  UCHAR blend[3][256];
  const int f[3] = {fg.r, fg.g, fg.b};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) blend[c][v] = static_cast<UCHAR>(v + (255 - v) * f[c] / 255);
  const int b[3] = {bg.r, bg.g, bg.b};
  for (int r = 0; r < bh; ++r) {
    const KWO_MEMINT y = oy + bh - 1 - r;
    if (y < 0 || y >= height) continue;
    const uint32_t *row = reinterpret_cast<const uint32_t *>(pixels + static_cast<size_t>(r) * stride);
    for (int x = 0; x < bw; ++x) {
      const KWO_MEMINT ux = ox + x;
      if (ux < 0 || ux >= width) continue;
      const uint32_t p = row[x];
      const int a = static_cast<int>(p >> 24);
      int rgb[3] = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
      // Premultiplied to straight colour, rounded as PNG writers do.
      for (int c = 0; c < 3; ++c) rgb[c] = a ? std::min(255, (rgb[c] * 255 + a / 2) / a) : 0;
      const KWO_MEMINT at = y * width + ux;
      for (int c = 0; c < 3; ++c) {
        const int v = blend[c][rgb[c]];
        out[c * plane + at] = static_cast<UCHAR>(with_bg ? ((255 - a) * b[c] + a * v) / 255 : v);
      }
      if (!with_bg) out[3 * plane + at] = static_cast<UCHAR>(a);
    }
  }
  return result;
}

// librsvg registers its types with GLib once per process: unloaded by a
// full session reset and loaded again, it would register them a second
// time and abort.
int start() {
  kwo_module::keep_loaded(reinterpret_cast<const void *>(&render_svg));
  return 1;
}

KWO_SYSFUN_DEF2 functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(render_svg), "RENDER_SVG", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

const kwo_module::Spec spec{nullptr,   0,       nullptr,   "KWO_SVG", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  start,   functions, KWO_MODULE_COUNT(functions),
                            nullptr,   0};

}  // namespace

KWO_MODULE_ENTRY(spec)
