// The METAFILE device: direct graphics written as a Windows enhanced
// metafile (EMF) by a writer of our own that follows the public record
// layout. Records are kept in memory while a file is open and written with
// their count, size and bounds in the header when it closes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dgraphics/dgraphics_int.h"
#include "devservices/truetype.h"
#include "filedev.h"
#include "win_toolkit.h"
#include "emf_records.h"

namespace {

// The stock device-default font: DejaVu Sans Mono with an em of 13 pixels.
// Its advance is 1233/2048 em for every character, its cell (ascent plus
// descent) 2384/2048 em.
constexpr int kFontEm = 13;
// The advance comes to 13 * 1233 / 2048, about 7.83 pixels. It stays fractional so that draw_text
// can round running totals, not single characters.
constexpr double kFontAdvance = kFontEm * 1233.0 / 2048.0;
const char *const kFontFace = "DejaVu Sans Mono";

using namespace kwo_emf;

// State shared by all the drawing functions. Line segments collect in points and become records in
// flush_lines, so code that adds other drawing records or changes the pen flushes first to keep
// the drawing order.
struct MfState {
  bool open = false;
  std::string file_name = "kwo.emf";
  float xsize = 17.78f, ysize = 12.7f;
  bool true_color = false;
  // This is the byte order of a DIB palette entry, which lets bitmap_info copy the table raw.
  // color_ref has to swap red and blue because a COLORREF keeps red in the low byte.
  UCHAR table[256][4];  // blue, green, red, reserved
  uint32_t pen_color = 0;
  int pen_width = 1, pen_style = 0;
  uint32_t pen_handle = 0;  // 0: the black stock pen
  // The pending polyline, in pixels with y already counted from the top.
  std::vector<std::pair<int32_t, int32_t>> points;
  Records m;
  // False makes the next select_font write a font record with a new handle. It is cleared when a
  // file opens and when SET_FONT changes the font.
  bool font_made = false;
  uint32_t font_handle = 0;
  std::string font_face;
  kwo_win::Font *font = nullptr;  // chosen with SET_FONT; NULL: the stock font
  bool no_font = false;           // the last SET_FONT made no font
  std::string tt_font;
};
MfState g;
kwo_fd::OutFile g_file;

// Dash patterns in pixels (on, off, ...), and the walk's state per style.
const int kDash[6][7] = {{0}, {2, 8}, {14, 14}, {14, 9, 2, 9}, {18, 6, 2, 6, 2, 6}, {26, 14}};
// Where a dash pattern stopped: elem indexes the pattern, even entries being drawn and odd ones
// skipped, and left is the pixels remaining in that entry. A negative left means the style has not
// been used yet.
struct DashPos {
  int elem = 0;
  double left = -1.0;
};
DashPos g_dash[6];

// Declared ahead because the functions below need the device record, while the record itself is
// built from pointers to those functions at the end.
KWO_GR_DEVICE &dev();

uint32_t handle() { return g.m.handle(); }
void add(Rec &&r) { g.m.add(std::move(r)); }
void small(uint32_t type, std::initializer_list<uint32_t> args) { g.m.small(type, args); }

// In true-colour mode the value already is a COLORREF and just loses its top byte. Otherwise it is
// an index held to 0..255, so -3 reads entry 0 and 300 reads entry 255.
uint32_t color_ref(KWO_LONG c) {
  if (g.true_color) return static_cast<uint32_t>(c) & 0xFFFFFF;
  const int i = c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
  return g.table[i][2] | (g.table[i][1] << 8) | (static_cast<uint32_t>(g.table[i][0]) << 16);
}

// Device y counts up from the bottom and metafile y down from the top. With y_size 400, y 0
// becomes 399 and y 399 becomes 0.
int32_t row(KWO_LONG y) { return static_cast<int32_t>(dev().y_size - y - 1); }

// Derives the pixel size from the size in centimetres. The resolution is truncated to whole pixels
// per centimetre before multiplying, and the product is truncated again: 37.8 pixels per cm and 10
// cm would give 370, not 378. The stock font's character cell comes out as 8 by 15.
void compute_sizes() {
  KWO_GR_DEVICE &d = dev();
  d.x_px_cm = static_cast<float>(static_cast<double>(kRefW) / kRefMmW * 10.0);
  d.y_px_cm = static_cast<float>(static_cast<double>(kRefH) / kRefMmH * 10.0);
  d.x_size = d.x_vsize = static_cast<KWO_LONG>(std::trunc(std::trunc(d.x_px_cm) * g.xsize));
  d.y_size = d.y_vsize = static_cast<KWO_LONG>(std::trunc(std::trunc(d.y_px_cm) * g.ysize));
  d.aspect = g.xsize / g.ysize;
  if (g.font) {
    d.x_ch_size = g.font->avg_width;
    d.y_ch_size = g.font->ascent + g.font->descent;
  } else {
    d.x_ch_size = static_cast<KWO_LONG>(std::lround(kFontAdvance));
    d.y_ch_size = static_cast<KWO_LONG>(std::trunc(kFontEm * 2384.0 / 2048.0));
  }
}

// The advance of one character in pixels: the chosen font's from FreeType,
// else the stock font's.
double advance(unsigned char c) {
  if (!g.font) return kFontAdvance;
  char u[3] = {static_cast<char>(c), 0, 0};
  // text_width gets UTF-8, so a Latin-1 character from 0x80 up is split into two bytes: 0xE9
  // becomes 0xC3 0xA9. The third array element keeps the string terminated.
  if (c >= 0x80) u[0] = static_cast<char>(0xC0 | (c >> 6)), u[1] = static_cast<char>(0x80 | (c & 0x3F));
  return kwo_win::text_width(g.font, u);
}

// Writes the font record once per file and font, then just selects its handle. The fields follow
// LOGFONTW: five 32-bit values, eight single bytes and 32 UTF-16 units for the face name.
void select_font() {
  if (!g.font_made) {
    Rec r(EMR_EXTCREATEFONTINDIRECTW);
    g.font_handle = handle();
    r.u32(g.font_handle);
    const kwo_win::Font *f = g.font;
    const int ppem = f ? f->ascent + f->descent - f->internal_leading : kFontEm;
    // A negative height asks Windows for an em height, a positive one for a cell height. The stock
    // font therefore goes out as -13; a chosen font with no height of its own uses ascent plus
    // descent less internal leading.
    r.i32(f && f->height ? f->height : -ppem), r.i32(0), r.i32(0), r.i32(0);
    r.i32(f && f->weight ? f->weight : 400);
    // Italic, underline, strike-out, charset, precisions, quality, pitch and family.
    const UCHAR flags[8] = {static_cast<UCHAR>(f ? f->italic : 0), static_cast<UCHAR>(f ? f->underline : 0),
                            static_cast<UCHAR>(f ? f->strikeout : 0), 0, 0, 0,
                            static_cast<UCHAR>(f ? f->quality : 0), static_cast<UCHAR>(f ? f->pitch_family : 0x31)};
    r.bytes(flags, 8);
    // Cutting the name at 31 characters leaves the last of the 32 units zero as the terminator.
    const std::string face = f ? f->face.substr(0, 31) : kFontFace;
    for (int i = 0; i < 32; ++i) r.u16(i < static_cast<int>(face.size()) ? static_cast<unsigned char>(face[i]) : 0);
    add(std::move(r));
    g.font_made = true;
    g.font_face = face;
  }
  small(EMR_SELECTOBJECT, {g.font_handle});
}

void close_mf();

// Starts a new file, finishing one that is still open. Handles are numbered per metafile, so pen
// and font handles from the previous file are forgotten here. Numbering starts at 1 because index
// 0 stands for the metafile itself.
void open_mf() {
  if (g.open) close_mf();
  g.m.recs.clear();
  g.m.bounds = Box();
  g.m.next_handle = g.m.max_handle = 1;
  g.pen_handle = 0;
  g.font_made = false;
  g.points.clear();
  compute_sizes();
  g_file.init(75, 120);
  g_file.unit = KWO_LUN_NONE;
  const std::string name = g.file_name.empty() ? "kwo.emf" : g.file_name;
  KWO_MSG_ERRSTATE err{};
  if (!kwo_fd::try_open_file(g_file, &dev(), name.c_str(), &err))
    KWO_MessageSyscode(KWO_M_GR1_MF_OPENERR, err.sys_code_type, err.sys_code, MSG_LONGJMP, name.c_str());
  // Set after the open has succeeded, so that close_mf does not try to write records to a file
  // that never opened.
  g.open = true;
  select_font();
}

void ensure_open() {
  if (!g.open) open_mf();
}

// Replaces the current pen with one of the present colour and width. Pending points must be
// flushed first, as draw_lines does, since flush_lines selects whatever pen is current. The pen is
// solid for dashed styles too; flush_lines cuts those into separate strokes.
void make_pen() {
  if (g.pen_handle) small(EMR_DELETEOBJECT, {g.pen_handle});
  Rec r(EMR_CREATEPEN);
  g.pen_handle = handle();
  r.u32(g.pen_handle);
  r.u32(0);  // PS_SOLID
  r.i32(g.pen_width), r.i32(0);
  r.u32(g.pen_color);
  add(std::move(r));
}

// Turns the pending points into records and empties the list. With fewer than two points there is
// no line, so they are dropped. Calling it with nothing pending is harmless, which lets callers
// flush freely.
void flush_lines() {
  if (!g.open || g.points.size() < 2) {
    g.points.clear();
    return;
  }
  // Selected anew for each polyline because erase and polyfill leave the null pen selected.
  small(EMR_SELECTOBJECT, {g.pen_handle ? g.pen_handle : kStockBlackPen});
  Box box;
  for (auto &p : g.points) box.add(p.first, p.second);
  g.m.bounds.add(box);
  if (g.pen_style == 0) {
    Rec r(EMR_POLYLINE16);
    box.put(r);
    r.u32(static_cast<uint32_t>(g.points.size()));
    for (auto &p : g.points) r.u16(static_cast<uint16_t>(p.first)), r.u16(static_cast<uint16_t>(p.second));
    add(std::move(r));
    // GDI leaves out the last pixel of a polyline, so it is set separately. A closed figure needs
    // no such pixel, as its end is also its start.
    if (g.points.back() != g.points.front())
      small(EMR_SETPIXELV, {static_cast<uint32_t>(g.points.back().first), static_cast<uint32_t>(g.points.back().second),
                            g.pen_color});
  } else {
    const int *pat = kDash[g.pen_style];
    // Counts the entries before the zero that ends the pattern: 2 for style 1, 4 for style 3 and 6
    // for style 4.
    int n = 0;
    while (n < 7 && pat[n]) ++n;
    DashPos &st = g_dash[g.pen_style];
    if (st.left < 0) st.left = pat[0];
    small(EMR_MOVETOEX, {static_cast<uint32_t>(g.points[0].first), static_cast<uint32_t>(g.points[0].second)});
    for (size_t i = 1; i < g.points.size(); ++i) {
      const double x0 = g.points[i - 1].first, y0 = g.points[i - 1].second;
      const double dx = g.points[i].first - x0, dy = g.points[i].second - y0;
      const double len = std::hypot(dx, dy);
      double pos = 0;
      // Each pass goes to the end of the pattern entry or of the segment, whichever is nearer. For
      // style 1 (2 on, 8 off) starting fresh, a segment from x 0 to 15 gives line to 2, move to
      // 10, line to 12, move to 15. The 5 pixels left of the gap carry over to the next segment,
      // and through g_dash to the next polyline of that style. A segment of zero length adds
      // nothing.
      while (pos < len) {
        const double step = std::min(st.left, len - pos);
        pos += step;
        st.left -= step;
        const uint32_t px = static_cast<uint32_t>(std::lround(x0 + dx * pos / len));
        const uint32_t py = static_cast<uint32_t>(std::lround(y0 + dy * pos / len));
        small(st.elem % 2 == 0 ? EMR_LINETO : EMR_MOVETOEX, {px, py});
        if (st.left <= 0) {
          st.elem = (st.elem + 1) % n;
          st.left = pat[st.elem];
        }
      }
    }
  }
  g.points.clear();
}

// Adds one segment to the pending polyline when it starts where the last one ended and the pen is
// unchanged; otherwise the old polyline is flushed and a new one begun.
int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  ensure_open();
  int width = static_cast<int>(attr->thick + 0.5f);
  // Thickness is rounded to the nearest pixel and kept within 1..100: 2.4 gives 2, and 0 gives 1.
  width = attr->thick <= 1.0f ? 1 : std::min(width, 100);
  const int style = attr->linestyle < 0 || attr->linestyle > 5 ? 0 : static_cast<int>(attr->linestyle);
  const uint32_t c = color_ref(attr->color);
  if (style != g.pen_style) {
    // The flush comes before the assignment because flush_lines reads pen_style, and the pending
    // points belong to the old style.
    flush_lines();
    g.pen_style = style;
  }
  // The limit of 256 points keeps a long curve from growing one record without end. The segment
  // that meets the limit starts the next polyline with both its end points, so the curve stays
  // joined.
  if (c != g.pen_color || width != g.pen_width || g.points.size() >= 256) {
    flush_lines();
    if (c != g.pen_color || width != g.pen_width || !g.pen_handle) {
      g.pen_color = c;
      g.pen_width = width;
      make_pen();
    }
  }
  const std::pair<int32_t, int32_t> a{static_cast<int32_t>(p0->i.x), row(p0->i.y)},
      b{static_cast<int32_t>(p1->i.x), row(p1->i.y)};
  // A segment of no length is a dot and becomes a single pixel. It is skipped if it falls on the
  // last pending point, which the polyline covers already.
  if (a == b) {
    if (g.points.empty() || g.points.back() != a) {
      small(EMR_SETPIXELV, {static_cast<uint32_t>(a.first), static_cast<uint32_t>(a.second), c});
      g.m.bounds.add(a.first, a.second);
    }
    return 0;
  }
  if (!g.points.empty() && g.points.back() == a) {
    g.points.push_back(b);
  } else {
    flush_lines();
    g.points.push_back(a);
    g.points.push_back(b);
  }
  return 0;
}

// Writes one text record with explicit spacing for each character and returns the width in pixels.
// The spacing makes playback follow the widths measured here.
int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  ensure_open();
  flush_lines();
  if (g.no_font) KWO_Message(KWO_M_GR1_MF_NOHDWRFONT, MSG_LONGJMP);
  select_font();
  small(EMR_SETTEXTALIGN, {24});  // TA_BASELINE
  small(EMR_SETTEXTCOLOR, {color_ref(attr->color)});
  const size_t n = std::strlen(s);
  // ends[i] is the unrounded distance from the start of the string to character i; ends[n] is the
  // full width.
  std::vector<double> ends(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) ends[i + 1] = ends[i] + advance(static_cast<unsigned char>(s[i]));
  const int width = static_cast<int>(std::trunc(ends[n]));
  // The frame hands text positions in device units as floats.
  const int32_t x = static_cast<int32_t>(std::trunc(p->f.x) - std::trunc(width * text->alignment)),
                y = row(static_cast<KWO_LONG>(p->f.y));
  Rec r(EMR_EXTTEXTOUTW);
  Box box;
  box.add(x, y - dev().y_ch_size);
  box.add(x + width, y);
  g.m.bounds.add(box);
  box.put(r);
  r.u32(1);  // GM_COMPATIBLE
  r.f32(1.0f), r.f32(1.0f);
  r.i32(x), r.i32(y);
  r.u32(static_cast<uint32_t>(n));
  // The string starts after 76 bytes of fixed fields, and the spacing array starts at the next
  // multiple of 4. Five characters take 10 bytes, rounded up to 12, so the array starts at 88.
  // pad4 below has to add the same padding, and a field added to the record would change the 76.
  const uint32_t off_string = 76, off_dx = off_string + static_cast<uint32_t>((2 * n + 3) / 4 * 4);
  r.u32(off_string);
  r.u32(0);
  r.i32(0), r.i32(0), r.i32(-1), r.i32(-1);
  r.u32(off_dx);
  for (size_t i = 0; i < n; ++i) r.u16(static_cast<unsigned char>(s[i]));  // ISO Latin-1 to UTF-16
  r.pad4();
  // Differences of truncated totals keep rounding errors from piling up. In the stock font five
  // characters get 7, 8, 8, 8, 8, which add up to the 39 of width, where truncating each advance
  // would give 35.
  for (size_t i = 0; i < n; ++i)
    r.u32(static_cast<uint32_t>(std::trunc(ends[i + 1]) - std::trunc(ends[i])));
  add(std::move(r));
  return width;
}

// Clears the page by painting a rectangle with a brush of the background colour. Earlier records
// stay in memory and in the file; the rectangle is simply drawn over them. The null pen keeps the
// current line pen from outlining it.
void erase(KWO_GR_ATTR *attr) {
  ensure_open();
  flush_lines();
  const uint32_t c = color_ref(attr->color);
  small(EMR_SETBKCOLOR, {c});
  Rec br(EMR_CREATEBRUSHINDIRECT);
  const uint32_t h = handle();
  br.u32(h), br.u32(0), br.u32(c), br.u32(0);
  add(std::move(br));
  small(EMR_SELECTOBJECT, {h});
  small(EMR_SELECTOBJECT, {kStockNullPen});
  const KWO_GR_DEVICE &d = dev();
  small(EMR_RECTANGLE, {0, 0, static_cast<uint32_t>(d.x_size), static_cast<uint32_t>(d.y_size)});
  g.m.bounds.add(0, 0);
  g.m.bounds.add(static_cast<int32_t>(d.x_size), static_cast<int32_t>(d.y_size));
  small(EMR_DELETEOBJECT, {h});
}

// A BITMAPINFOHEADER and the device's colour table.
void bitmap_info(Rec &r, int32_t w, int32_t h, int bits, uint32_t image_bytes) {
  r.u32(40), r.i32(w), r.i32(h), r.u16(1), r.u16(static_cast<uint16_t>(bits)), r.u32(0), r.u32(image_bytes);
  r.i32(0), r.i32(0), r.u32(bits == 8 ? 256 : 0), r.u32(0);
  if (bits == 8) r.bytes(&g.table[0][0], sizeof g.table);
}

// Fills a polygon with either a pattern brush, for style 2 with a pattern present, or a solid
// brush in the fill's colour. The brush is made for this one polygon.
void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  ensure_open();
  flush_lines();
  uint32_t h = handle();
  if (fill->style == 2 && fill->value.pattern) {
    const int32_t w = fill->extra.size.width, ph = fill->extra.size.height;
    // DIB rows are padded to a multiple of 4 bytes, so a pattern 5 pixels wide takes 8 bytes a
    // row.
    const uint32_t stride = static_cast<uint32_t>((w + 3) / 4 * 4);
    Rec r(EMR_CREATEDIBPATTERNBRUSHPT);
    // The fixed fields take 32 bytes: type and size, then these six values. The bitmap header
    // therefore starts at 32 and the pixels follow its palette.
    r.u32(h), r.u32(0), r.u32(32), r.u32(40 + 1024), r.u32(32 + 40 + 1024), r.u32(stride * static_cast<uint32_t>(ph));
    // A negative height marks the rows as stored from the top down, so pattern row 0 is the top
    // one.
    bitmap_info(r, w, -ph, 8, stride * static_cast<uint32_t>(ph));
    const KWO_LONG top = dev().n_colors - 1;
    for (int32_t j = 0; j < ph; ++j) {
      for (int32_t i = 0; i < w; ++i) r.b.push_back(static_cast<UCHAR>(std::min<KWO_LONG>(fill->value.pattern[j * w + i], top)));
      for (uint32_t i = static_cast<uint32_t>(w); i < stride; ++i) r.b.push_back(0);
    }
    add(std::move(r));
  } else {
    Rec r(EMR_CREATEBRUSHINDIRECT);
    r.u32(h), r.u32(0), r.u32(color_ref(fill->attr->color)), r.u32(0);
    add(std::move(r));
  }
  small(EMR_SELECTOBJECT, {h});
  small(EMR_SELECTOBJECT, {kStockNullPen});
  Rec r(EMR_POLYGON16);
  Box box;
  for (int i = 0; i < n; ++i) box.add(static_cast<int32_t>(x[i]), row(y[i]));
  g.m.bounds.add(box);
  box.put(r);
  r.u32(static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) r.u16(static_cast<uint16_t>(x[i])), r.u16(static_cast<uint16_t>(row(y[i])));
  add(std::move(r));
  small(EMR_DELETEOBJECT, {h});
}

// Records an image, stretched to xsize by ysize when those are given. A nonzero chan_stride means
// three channels per pixel, stored as 24 bits; otherwise the pixels are 8-bit indexes into the
// colour table. The device is write-only, so a dir of 0, a read, is refused.
void write_pixels(UCHAR *data, KWO_LONG x, KWO_LONG y, KWO_LONG nx, KWO_LONG ny, int dir, KWO_TV_REC *tv) {
  if (!dir) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The METAFILE device has no pixels to read.");
  ensure_open();
  flush_lines();
  const bool rgb = tv->chan_stride != 0;
  const int bits = rgb ? 24 : 8;
  // The row size is computed in 64 bits so that the limit check below sees the true size before it
  // is cast to 32. An RGB row of 5 pixels is 15 bytes, padded to 16.
  const uint64_t stride = (static_cast<uint64_t>(nx) * (rgb ? 3 : 1) + 3) / 4 * 4;
  const uint64_t image = stride * static_cast<uint64_t>(ny);
  if (image > 0x7fff0000ull) KWO_Message(KWO_M_WIN_TVERR, MSG_LONGJMP);
  const KWO_LONG dw = tv->xsize_given ? tv->xsize : nx, dh = tv->ysize_given ? tv->ysize : ny;
  const uint32_t bmi = 40 + (bits == 8 ? 1024 : 0);
  Rec r(EMR_STRETCHDIBITS);
  // The record wants the top edge, while y gives the bottom edge from below. With y_size 400, an
  // image 100 high at y 0 has its top at row 300.
  const int32_t dx = static_cast<int32_t>(x), dy = static_cast<int32_t>(dev().y_size - dh - y);
  Box box;
  box.add(dx, dy);
  // Bounds include their last pixel, hence the -1.
  box.add(dx + static_cast<int32_t>(dw) - 1, dy + static_cast<int32_t>(dh) - 1);
  g.m.bounds.add(box);
  box.put(r);
  r.i32(dx), r.i32(dy), r.i32(0), r.i32(0), r.i32(static_cast<int32_t>(nx)), r.i32(static_cast<int32_t>(ny));
  // 80 is the length of the fixed part of the record, so the bitmap header starts there and the
  // pixels follow it.
  r.u32(80), r.u32(bmi), r.u32(80 + bmi), r.u32(static_cast<uint32_t>(image));
  r.u32(0), r.u32(0x00CC0020), r.i32(static_cast<int32_t>(dw)), r.i32(static_cast<int32_t>(dh));
  // ORDER 0 puts the first row at the bottom, as a bottom-up DIB does.
  bitmap_info(r, static_cast<int32_t>(nx), tv->order ? -static_cast<int32_t>(ny) : static_cast<int32_t>(ny), bits,
              static_cast<uint32_t>(image));
  for (KWO_LONG j = 0; j < ny; ++j) {
    const UCHAR *src = data + j * tv->line_stride;
    size_t written = 0;
    for (KWO_LONG i = 0; i < nx; ++i) {
      // The strides in tv locate each pixel and channel, so the same loop serves the different
      // ways of interleaving the channels.
      const UCHAR *px = src + i * tv->pixel_stride;
      if (rgb) {
        // A DIB stores blue, green, red, so the channels go out in reverse.
        r.b.push_back(px[2 * tv->chan_stride]), r.b.push_back(px[tv->chan_stride]), r.b.push_back(px[0]);
        written += 3;
      } else {
        r.b.push_back(px[0]);
        ++written;
      }
    }
    for (; written < stride; ++written) r.b.push_back(0);
  }
  add(std::move(r));
}

// Completes the header from the collected records and writes it ahead of them, which is why
// nothing can go to disk earlier: count, size and bounds are not known until now.
void close_mf() {
  if (!g.open) return;
  flush_lines();
  // Cleared after the flush, which needs it set, and before anything that can fail, so that a
  // later call, such as the one at exit, does not try the same file again.
  g.open = false;
  Rec h(EMR_HEADER);
  // The size goes from centimetres to the hundredths of a millimetre of an EMF frame: 1 cm is
  // 1000.
  if (!finish(g.m, static_cast<int32_t>(g.xsize * 1000), static_cast<int32_t>(g.ysize * 1000), &h))
    KWO_Message(KWO_M_GR1_MF_CLOSEERR, MSG_LONGJMP, "file larger than 4 GiB", g.file_name.c_str());
  // Frees the records and closes the file on any way out from here, exceptions included. Errors
  // are swallowed because throwing from a destructor during unwinding would end the program.
  struct Closer {
    ~Closer() {
      // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
      std::vector<Rec>().swap(g.m.recs);
      try {
        kwo_fd::close_file(g_file, &dev(), true);
      } catch (...) {
      }
    }
  } closer;
  // A failed write is the device's own message, naming the file with the
  // system's reason; the file is given up.
  KWO_MSG_ERRSTATE err{};
  bool ok = kwo_fd::try_raw(g_file, h.b.data(), h.b.size(), &err);
  for (size_t i = 0; ok && i < g.m.recs.size(); ++i)
    ok = kwo_fd::try_raw(g_file, g.m.recs[i].b.data(), g.m.recs[i].b.size(), &err);
  if (ok) ok = kwo_fd::try_flush(g_file, &err);
  std::vector<Rec>().swap(g.m.recs);
  if (!ok) {
    kwo_fd::abandon_file(g_file, &dev());
    const std::string name = g.file_name.empty() ? "kwo.emf" : g.file_name;
    KWO_MessageSyscode(KWO_M_GR1_MF_CLOSEERR, err.sys_code_type, err.sys_code, MSG_LONGJMP, name.c_str());
  }
  kwo_fd::close_file(g_file, &dev(), true);
}

// Finishes a file still open when the program ends. Exceptions stop here so that a failed write
// cannot disturb the rest of the shutdown.
void exit_handler() {
  try {
    close_mf();
  } catch (...) {
  }
}

// Both flush entries just turn pending points into records. The disk file stays incomplete until
// close_mf.
void flush_slot() { flush_lines(); }
void flush_kw(int, KWO_VARIABLE *[], char *) { flush_lines(); }

// Copies part of the current colour map into the table, trimmed to its end: first 250 and count 10
// in a table of 256 load 6 entries. Colours already written into records do not change.
void load_colors(int first, int count) {
  const int n = std::min(count, static_cast<int>(dev().table_size) - first);
  if (n <= 0 || first < 0) return;
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  for (int i = first; i < first + n && i < 256; ++i) {
    g.table[i][0] = m->b[i];
    g.table[i][1] = m->g[i];
    g.table[i][2] = m->r[i];
    g.table[i][3] = 0;
  }
}

// Receives the parsed keywords by field offset. The _given fields tell a keyword left out from one
// passed as zero or as an empty string.
struct Kw {
  int free_required;
  KWO_LONG close_file;
  int filename_given;
  KWO_STRING filename;
  int font_given;
  KWO_STRING font;
  KWO_VARIABLE *get_current_font, *get_fontnames, *get_fontnum;
  int glyph_given;
  KWO_LONG glyph_cache;
  KWO_LONG inches, index_color;
  KWO_VARIABLE *char_size;
  KWO_LONG true_color, tt_font;
  int xsize_given;
  float xsize;
  int ysize_given;
  float ysize;
};
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
// FONT and SET_FONT fill the same two fields and so act as one keyword. A null name ends the
// table.
KWO_KWDEF g_kw[] = {
    {"CLOSE_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_file)},
    {"FILENAME", TYP_STRING, 1, 0, G(filename_given), O(filename)},
    {"FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
    {"GET_CURRENT_FONT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, O(get_current_font)},
    {"GET_FONTNAMES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, O(get_fontnames)},
    {"GET_FONTNUM", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, O(get_fontnum)},
    {"GLYPH_CACHE", TYP_LONG, 1, 0, G(glyph_given), O(glyph_cache)},
    {"INCHES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(inches)},
    {"INDEX_COLOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(index_color)},
    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
    {"SET_FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
    {"TRUE_COLOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(true_color)},
    {"TT_FONT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(tt_font)},
    {"XSIZE", TYP_FLOAT, 1, 0, G(xsize_given), O(xsize)},
    {"YSIZE", TYP_FLOAT, 1, 0, G(ysize_given), O(ysize)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

// The order of the steps matters: FILENAME comes before the size keywords, so a file they open has
// the new name, and the current font is reported after a new one has been chosen.
void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  if (kw.filename_given) {
    // Closed first, because close_mf still uses the old name in its messages. The new file opens
    // at the next drawing call or size change.
    close_mf();
    g.file_name = kwo_fd::text(kw.filename);
  }
  g.true_color = kw.true_color > 0;
  d.n_colors = g.true_color ? 16777216 : 256;
  if (kw.glyph_given) KWO_tt_SetCacheSize(KWO_tt_GetContext(&d), static_cast<int>(kw.glyph_cache));
  // When font names or their number are asked for, the font string is a search pattern and selects
  // nothing.
  if (kw.get_fontnames || kw.get_fontnum) {
    const std::string pat = kw.font_given ? kwo_fd::text(kw.font) : std::string();
    KWO_WinListFonts(nullptr, pat.c_str(), kw.get_fontnames, kw.get_fontnum, kw.tt_font != 0);
  } else if (kw.font_given) {
    const std::string name = kwo_fd::text(kw.font);
    if (kw.tt_font) {
      if (name.empty() || !kwo_tt_select_font(KWO_tt_GetContext(&d), name.c_str()))
        KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, name.c_str());
      g.tt_font = name.substr(0, 1023);
    } else {
      kwo_win::Font *f = KWO_WinFontCreate(name.c_str());
      // The old font is freed after the new one has been tried. On failure g.font is null and
      // no_font is set, which makes draw_text report an error rather than fall back to the stock
      // font.
      kwo_win::font_free(g.font);
      g.font = f;
      g.no_font = !f;
      g.font_made = false;
      if (!f) {
        KWO_Message(KWO_M_CNTLDFONT, MSG_RET, name.c_str());
        g.font_face.clear();
      } else {
        g.font_face = f->face.substr(0, 31);
        d.x_ch_size = f->avg_width;
        d.y_ch_size = f->ascent + f->descent;
      }
    }
  }
  if (kw.xsize_given || kw.ysize_given) {
    const float u = kw.inches ? 2.54f : 1.0f;
    // Both values are checked before either is stored, so a bad YSIZE does not leave a new XSIZE
    // behind.
    if (kw.xsize_given && kw.xsize <= 0.0f) KWO_Message(KWO_M_GR1_MF_BADXSIZE, MSG_LONGJMP);
    if (kw.ysize_given && kw.ysize <= 0.0f) KWO_Message(KWO_M_GR1_MF_BADYSIZE, MSG_LONGJMP);
    if (kw.xsize_given) g.xsize = kw.xsize * u;
    if (kw.ysize_given) g.ysize = kw.ysize * u;
    // A size change starts a new file, closing any open one, since one header size holds for the
    // whole file.
    open_mf();
  }
  if (kw.get_current_font) {
    KWO_VARIABLE *s = KWO_StrToSTRING(kw.tt_font ? g.tt_font.c_str() : g.no_font ? "" : g.font ? g.font_face.c_str() : kFontFace);
    KWO_VarCopy(s, kw.get_current_font);
  }
  if (kw.close_file) close_mf();
}

void device_help(int, KWO_VARIABLE *[]) {
  // Makes sure a file is open, so asking for help can itself create one.
  ensure_open();
  char b[512];
  kwo_fd::help_line("    Filename : " + g.file_name);
  std::snprintf(b, sizeof b, "    Resolution: %d dots per inch", static_cast<int>(dev().x_px_cm * 2.54));
  kwo_fd::help_line(b);
  kwo_fd::help_line(std::string("    Current Font: ") + (g.font_face.empty() ? "<default>" : g.font_face) +
                    ",\tCurrent TrueType Font: " + (g.tt_font.empty() ? std::string("<default>") : g.tt_font));
  std::snprintf(b, sizeof b, "    Size (X,Y): (%g,%g) cm., (%g,%g) in.", g.xsize, g.ysize, g.xsize / 2.54, g.ysize / 2.54);
  kwo_fd::help_line(b);
}

// Sets the defaults, with a grey ramp as colour table, and the sizes in the device record. The
// sizes are computed here because the record does not exist yet while make_mf builds it.
void reg() {
  g.file_name = "kwo.emf";
  g.xsize = 17.78f;
  g.ysize = 12.7f;
  g.pen_width = 1;
  g.pen_style = 0;
  for (int i = 0; i < 256; ++i) g.table[i][0] = g.table[i][1] = g.table[i][2] = static_cast<UCHAR>(i), g.table[i][3] = 0;
  compute_sizes();
  KWO_ExitRegister(exit_handler);
}

// Runs during static initialization to build g_dev, so it must not call dev(), whose object is not
// constructed yet. Taking the addresses of the functions is fine, as none of them runs here.
KWO_GR_DEVICE make_mf() {
  KWO_GR_DEVICE d = kwo_dg::device_record("METAFILE", -1, -1, -1, -1, -1.0f, 256, 256, 1, 0x40234, 1.0f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = erase;
  d.ops.polyfill = polyfill;
  d.ops.end_output_hook = flush_slot;
  d.ops.flush = flush_kw;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = write_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  d.ops.reg = reg;
  return d;
}

KWO_GR_DEVICE g_dev = make_mf();
KWO_GR_DEVICE &dev() { return g_dev; }

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *metafile_device() { return &g_dev; }
}  // namespace kwo_dg
