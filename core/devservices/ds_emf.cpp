// The enhanced-metafile page writer: the captured keys of a vector draw
// (neither PostScript nor PDF) as EMF records of the METAFILE device's
// builder, written to the file or put on the clipboard as "image/emf".
// Page y runs down from the output rectangle's top; the feedback origin is
// bottom left.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "ddevices/emf_records.h"
#include "devservices/truetype.h"
#include "ds_eps_util.h"
#include "ds_vector_walk.h"
#include "kwo.h"
#include "kwo/ds_emf.h"
#include "kwo/ds_vector.h"
#include "kwo/hershey.h"
#include "values/fp_to_int.h"

namespace {

using namespace kwo_emf;

// Windows pen style bits, combined by OR in make_pen. Without the user style the low bits stay 0,
// which is a solid pen.
constexpr uint32_t kPsGeometric = 0x10000, kPsEndcapSquare = 0x100, kPsUserStyle = 7;

// Device units as the x86 conversion gives them (toward zero; NaN and
// values out of range: the most negative integer), and sums of them
// wrapping as 32-bit coordinates do: a degenerate or huge transform still
// writes defined records.
int32_t trunc32(double v) { return kwo_values::fp_to_i32(v); }
// Goes through 64 bits so that values from 2^31 up to 2^32 - 1 keep their size; larger ones keep
// their low 32 bits.
uint32_t trunc_u32(double v) { return static_cast<uint32_t>(kwo_values::fp_to_i64(v)); }
int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }

// Packs a colour with red in the lowest byte, as Windows expects. {1, 0.5, 0} gives 255, 127 and
// 0, so 0x007FFF; a NaN component becomes 0 in fmax.
uint32_t color_of(const float c[3]) {
  uint32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    const float f = std::fmin(std::fmax(c[i], 0.0f), 1.0f);
    v |= static_cast<uint32_t>(std::trunc(f * 255)) << (8 * i);
  }
  return v;
}

// UTF-8 (or a run of 32-bit codes) as UTF-16 code units; chars gets each
// character's code and the bytes it took.
struct RunChar {
  uint32_t code;
  // Byte offset and byte count within the substring's text, so that char_advance can measure
  // exactly these bytes.
  int32_t at, bytes;
};
// Each character is recorded once in chars even when it makes two code units, so the two lengths
// differ after a surrogate pair; run_advances makes up for that.
std::u16string utf16(const KWO_DS_TEXT_SUBSTRING *s, std::vector<RunChar> *chars = nullptr) {
  std::u16string out;
  int32_t at = 0, took = 0;
  auto put = [&](uint32_t cp) {
    if (chars) chars->push_back({cp, at, took});
    // U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  };
  const auto *p = reinterpret_cast<const unsigned char *>(s->text);
  const int32_t n = s->length;
  if (s->flags & KWO_DS_TEXT_CODES) {
    // A tail shorter than four bytes is ignored. The codes are copied out with memcpy because the
    // text need not be aligned.
    for (int32_t i = 0; i + 4 <= n; i += 4) {
      uint32_t cp;
      std::memcpy(&cp, p + i, 4);
      at = i, took = 4;
      put(cp);
    }
    return out;
  }
  for (int32_t i = 0; i < n;) {
    const unsigned c = p[i];
    // A stray continuation byte matches no lead pattern and gets length 1. It, and a sequence that
    // runs past the end, yields U+FFFD and advances by one byte.
    const int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (len == 1 || i + len > n) {
      at = i, took = 1;
      put(c < 0x80 ? c : 0xFFFD);
      ++i;
      continue;
    }
    // The shift leaves the payload bits of the lead byte: for E2 82 AC the mask is 0x0F, and 2,
    // 0x02 and 0x2C join to 0x20AC.
    uint32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    at = i, took = len;
    put(cp);
    i += len;
  }
  return out;
}

// The advance of one character of a run in ems of the run's font: a vector
// font's measure, the TrueType service's advance, or the FreeType face's
// unscaled advance. -1 when the font answers none.
double char_advance(const KWO_DS_TEXT_SUBSTRING *s, const RunChar &c) {
  double em = 0;
  // The font field holds either a small vector font number, 1 to 63, or a pointer-sized handle.
  if (s->font > 0 && s->font < 64) {
    // A vector font number.
    const bool codes = (s->flags & KWO_DS_TEXT_CODES) != 0;
    // The code page is state of the vector font module, so it is set for this measurement and put
    // to 0 before returning.
    KWO_hersh_SetCodePage(codes ? 1 : -1);
    double box[8];
    KWO_hershStringExtent(static_cast<int>(s->font), s->text + c.at, c.bytes, 0, box);
    KWO_hersh_SetCodePage(0);
    return box[2];
  }
  // The TrueType service is asked first; the handle is taken for a FreeType face when the service
  // gives no answer, so this order matters.
  if (KWO_tt_Advance(reinterpret_cast<const void *>(s->font), c.code, &em)) return em;
  auto face = reinterpret_cast<FT_Face>(s->font);
  if (!face || face->units_per_EM == 0) return -1;
  FT_UInt g = FT_Get_Char_Index(face, c.code);
  // Symbol fonts often map their glyphs from 0xF000 up, so code 0x61 is tried again as 0xF061. If
  // that fails too, g stays 0 and the missing-glyph advance is used.
  if (!g) g = FT_Get_Char_Index(face, c.code | 0xF000u);  // Symbol fonts
  FT_Fixed adv = 0;
  // FT_LOAD_NO_SCALE gives font units, so 1024 in a face of 2048 units per em returns 0.5.
  if (FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &adv) != 0) return -1;
  return static_cast<double>(adv) / face->units_per_EM;
}

// The EXTTEXTOUTW spacing of a run: each UTF-16 unit's advance in logical
// units at the em height given (a surrogate pair's second unit 0), rounded
// along the run so that no error piles up. A font that answers no advance
// spreads the laid-out width evenly.
std::vector<uint32_t> run_advances(const KWO_DS_TEXT_SUBSTRING *s, const std::vector<RunChar> &chars, size_t units,
                                   double em_height, double width) {
  std::vector<double> adv;
  for (const RunChar &c : chars) {
    const double a = char_advance(s, c);
    // One character without an advance discards the whole list, which the size test below then
    // sees as a mismatch.
    if (a < 0) {
      adv.clear();
      break;
    }
    adv.push_back(a * em_height);
    if (c.code >= 0x10000) adv.push_back(0);
  }
  std::vector<uint32_t> dx;
  if (adv.size() != units) {
    // Differences of truncated running positions add up to the whole truncated width: 10 over 3
    // units gives 3, 3, 4.
    for (size_t i = 0; i < units; ++i)
      dx.push_back(trunc_u32(std::trunc(width * (i + 1) / units) - std::trunc(width * i / units)));
    return dx;
  }
  double pen = 0;
  for (double a : adv) {
    const double next = pen + a;
    // Rounds positions rather than advances: three advances of 3.4 put the pen at 3.4, 6.8 and
    // 10.2, giving 3, 4 and 3. A step that would go backwards is written as 0.
    const double d = std::round(next) - std::round(pen);
    dx.push_back(d > 0 ? trunc_u32(d) : 0);
    pen = next;
  }
  return dx;
}

}  // namespace

// The dash array of a 16-bit stipple, bit 0 first: a leading 0 when bit 0
// is off, the runs of equal bits, a 0 to make the count even, all times
// the factor above 1.
std::vector<uint32_t> KWO_EmfStyleArray(uint32_t pattern, int32_t factor) {
  std::vector<uint32_t> out;
  // Entries alternate dash and gap and begin with a dash, so a pattern that begins with a gap
  // needs an empty dash first. 0x00FF gives 8, 8; 0xF0F0 gives 0, 4, 4, 4, 4 and then the closing
  // 0.
  if (!(pattern & 1)) out.push_back(0);
  int bit = 0;
  while (bit < 16) {
    const uint32_t v = (pattern >> bit) & 1;
    uint32_t run = 0;
    while (bit < 16 && ((pattern >> bit) & 1) == v) ++run, ++bit;
    out.push_back(run);
  }
  if (out.size() % 2) out.push_back(0);
  if (factor > 1)
    for (uint32_t &e : out) e *= static_cast<uint32_t>(factor);
  return out;
}

namespace {

// Faces of the special-font commands 3 to 20 of a text run in metafiles.
struct CommandFont {
  const char *face;
  int32_t weight;
  bool italic;
};
// Indexed by the command less 3, so command 12 picks entry 9, Courier New italic. The table must
// keep 18 entries to match the range tested in text().
const CommandFont kCommandFonts[18] = {
    {"Helvetica", 400, false},   {"Helvetica", 700, false},   {"Helvetica", 400, true},    {"Helvetica", 700, true},
    {"Times", 400, false},       {"Times", 400, true},        {"Symbol", 400, false},      {"Symbol", 400, false},
    {"Courier New", 400, false}, {"Courier New", 400, true},  {"Courier New", 700, false}, {"Courier New", 700, true},
    {"Times", 700, false},       {"Times", 700, true},        {"Helvetica", 400, false},   {"Helvetica", 400, false},
    {"Helvetica", 400, false},   {"Helvetica", 400, false}};

// The pixel size along x (0) or y (1) in 0.01 mm, as every vector writer
// reads the context's resolution; 96 pixels an inch when it has none.
double pixel_size(const KWO_DS_CONTEXT *ctx, int axis) {
  return ctx->vectorResolution[axis] > 0 ? ctx->vectorResolution[axis] : 2540.0 / 96;
}

// Collects one page. It is at once the walker's state, the Writer that receives drawn items and
// the Pen that receives the steps of a line chain. Drawing calls append to the record list m and
// grow its bounds. The fields for current objects mirror what a player of the records would have
// selected, so that unchanged state is not written again. Call set_up before the walk and
// tear_down after it.
struct EmfPage : kwo_vec::WalkState, kwo_vec::Writer, kwo_vec::Pen {
  Records m;
  // Q scales page coordinates to logical units; B is the page height from which y is measured
  // downwards.
  double Q, B;
  // Read by the walker through ok(); clearing it ends the walk.
  bool good = true;
  bool too_large = false;  // an image no record can hold: the walk stopped
  // Objects made and selected; 0: none yet.
  uint32_t fill = 0, fill_color = 0, dot = 0, dot_color = 0, pen = 0;
  // 0xFFFF is a solid line, for which make_pen writes no dash array.
  uint32_t pen_color = 0, pen_width = 1, pen_pattern = 0xFFFF, pen_factor = 1;
  // A selected value of 0 matches no created handle, so the next select() writes its record.
  uint32_t selected_brush = 0, selected_pen = 0, font = 0, text_color = 0xFFFFFFFF;
  bool text_color_set = false;
  std::string font_key;
  std::vector<int32_t> path;  // the polyline being collected
  // The colour the collected polyline will get when it is flushed.
  float chain_color[3] = {0, 0, 0};

  EmfPage(KWO_DS_CONTEXT *c, double q, double b) : WalkState(c), Q(q), B(b) {}

  // Adds a half and truncates, so 20.6 becomes 21.
  int32_t X(double x) const { return trunc32(x * Q + 0.5); }
  int32_t Y(double y) const { return trunc32((B - y) * Q + 0.5); }

  bool ok() const override { return good; }

  // current must be the tracker for the object's kind, selected_brush or selected_pen, since the
  // record itself does not tell them apart.
  void select(uint32_t h, uint32_t *current) {
    if (*current == h) return;
    m.small(EMR_SELECTOBJECT, {h});
    *current = h;
  }
  // GDI does not delete an object while it is selected, so a tracked brush or pen is first swapped
  // for a stock one.
  void replace(uint32_t *h) {
    if (!*h) return;
    if (selected_brush == *h) m.small(EMR_SELECTOBJECT, {0x80000000}), selected_brush = 0;  // WHITE_BRUSH
    if (selected_pen == *h) m.small(EMR_SELECTOBJECT, {kStockNullPen}), selected_pen = kStockNullPen;
    m.small(EMR_DELETEOBJECT, {*h});
    *h = 0;
  }
  // Keeps the handle while the colour stays the same, otherwise deletes the old brush and makes a
  // new one. Fills and points pass separate slots, so alternating between them does not rebuild a
  // brush each time.
  uint32_t brush(uint32_t *h, uint32_t *color, uint32_t want) {
    if (!*h || *color != want) {
      replace(h);
      *h = m.handle();
      Rec r(EMR_CREATEBRUSHINDIRECT);
      r.u32(*h), r.u32(0), r.u32(want), r.u32(0);
      m.add(std::move(r));
      *color = want;
    }
    return *h;
  }
  // Builds a pen from the current colour, width and pattern. It does not select it; the caller
  // does that with the new handle.
  void make_pen() {
    replace(&pen);
    pen = m.handle();
    std::vector<uint32_t> style;
    uint32_t kind = kPsGeometric | kPsEndcapSquare;
    if (pen_pattern != 0xFFFF) {
      kind |= kPsUserStyle;
      style = KWO_EmfStyleArray(pen_pattern, static_cast<int32_t>(pen_factor));
    }
    Rec r(EMR_EXTCREATEPEN);
    // The four zeros after the handle are the offsets and sizes of a brush bitmap, which this pen
    // does not have.
    r.u32(pen), r.u32(0), r.u32(0), r.u32(0), r.u32(0);
    r.u32(kind), r.u32(pen_width), r.u32(0), r.u32(pen_color), r.u32(0);
    r.u32(static_cast<uint32_t>(style.size()));
    for (uint32_t e : style) r.u32(e);
    m.add(std::move(r));
  }
  void add_box(const Box &b) { m.bounds.add(b); }

  // pts holds x, y pairs. The bounds take the full 32-bit values, while the points are clamped to
  // the 16 bits of the record: 40000 is stored as 32767.
  void shape(uint32_t type, const std::vector<int32_t> &pts) {
    Rec r(type);
    Box box;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) box.add(pts[i], pts[i + 1]);
    add_box(box);
    box.put(r);
    r.u32(static_cast<uint32_t>(pts.size() / 2));
    for (int32_t v : pts) r.u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767))));
    m.add(std::move(r));
  }

  // Window and viewport get equal extents, so one logical unit is one device unit. The first pen
  // is made here from the defaults, black, solid and 1 wide.
  void set_up(int32_t w, int32_t h) {
    m.small(EMR_SETMAPMODE, {8});  // MM_ANISOTROPIC
    m.small(EMR_SETWINDOWEXTEX, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
    m.small(EMR_SETVIEWPORTEXTEX, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
    m.small(EMR_SETBKMODE, {1});        // TRANSPARENT
    m.small(EMR_SETTEXTALIGN, {24});    // TA_BASELINE
    make_pen();
    select(pen, &selected_pen);
  }
  // Stock objects are selected first so that the page's own can be deleted. Clearing the trackers
  // keeps replace() from writing the same selections again.
  void tear_down() {
    m.small(EMR_SELECTOBJECT, {0x80000000});
    m.small(EMR_SELECTOBJECT, {kStockBlackPen});
    selected_brush = selected_pen = 0;
    for (uint32_t *h : {&fill, &dot, &pen, &font}) replace(h);
  }

  // Takes left, bottom, right, top and returns left, top, right, bottom. With B 200 and Q 1, {10,
  // 20, 110, 120} becomes {10, 80, 110, 180}.
  void corners(const int32_t r[4], int32_t out[4]) const {
    out[0] = X(r[0]), out[1] = Y(r[3]), out[2] = X(r[2]), out[3] = Y(r[1]);
  }
  // Saves the device state before clipping, so that view_end can undo the clip; the two records
  // must stay paired.
  void view_begin(const int32_t r[4]) override {
    int32_t c[4];
    corners(r, c);
    m.small(EMR_SAVEDC, {});
    // A GDI clip rectangle leaves out its right and bottom edges, hence the added 1.
    m.small(EMR_INTERSECTCLIPRECT,
            {static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]), static_cast<uint32_t>(c[2] + 1),
             static_cast<uint32_t>(c[3] + 1)});
    reset();
  }
  void view_end() override {
    Rec r(EMR_RESTOREDC);
    // -1 restores the most recently saved state.
    r.i32(-1);
    m.add(std::move(r));
    // The saved state had other objects selected.
    selected_brush = selected_pen = 0;
    // Text colour and font also return to their saved values, so the next text must write both
    // again.
    text_color_set = false;
    font_key.clear();
  }
  void view_fill(const int32_t r[4], const float c[3]) override {
    int32_t q[4];
    corners(r, q);
    select(brush(&fill, &fill_color, color_of(c)), &selected_brush);
    // The null pen keeps the rectangle from getting an outline.
    select(kStockNullPen, &selected_pen);
    Box b;
    b.add(q[0], q[1]), b.add(q[2], q[3]);
    add_box(b);
    // The added 1 is summed in 64 bits and wrapped, because a corner may already be the largest
    // 32-bit integer.
    m.small(EMR_RECTANGLE, {static_cast<uint32_t>(q[0]), static_cast<uint32_t>(q[1]),
                            static_cast<uint32_t>(wrap32(int64_t{q[2]} + 1)), static_cast<uint32_t>(wrap32(int64_t{q[3]} + 1))});
  }
  void point(const KWO_VECTOR_KEY &k) override {
    const float *v = k.token + 1;
    // Alpha below 1/255 draws nothing; any higher alpha is drawn opaque, as the brush carries no
    // alpha.
    if (trunc32(alpha(v) * 255) == 0) return;
    float c[3];
    vertex_color(v, c);
    select(brush(&dot, &dot_color, color_of(c)), &selected_brush);
    select(kStockNullPen, &selected_pen);
    // The radius is at least one unit, so thin points still show. At Q 1, width 4 at x 10 gives r
    // 2 and a box from 8 to 13.
    const double r = std::fmax(1.0, k.width / 2.0);
    const double Yc = (B - std::trunc(v[1] + 0.5)) * Q;
    const int32_t box[4] = {trunc32(Q * v[0] - r + 0.5), trunc32(Yc - r + 0.5),
                            wrap32(int64_t{trunc32(Q * v[0] + r + 0.5)} + 1), wrap32(int64_t{trunc32(Yc + r + 0.5)} + 1)};
    Box b;
    b.add(box[0], box[1]), b.add(box[2], box[3]);
    add_box(b);
    m.small(EMR_ELLIPSE, {static_cast<uint32_t>(box[0]), static_cast<uint32_t>(box[1]), static_cast<uint32_t>(box[2]),
                          static_cast<uint32_t>(box[3])});
  }

  // Pen steps of a chain: a polyline per run of one colour.
  void flush_path() {
    // Four integers are two points; a lone starting point writes nothing and is just cleared.
    if (path.size() >= 4) {
      const uint32_t c = color_of(chain_color);
      // A pen handle of 0 forces a new pen even in the same colour, which is how line() passes on
      // a changed width or pattern.
      if (c != pen_color || !pen) {
        pen_color = c;
        make_pen();
      }
      select(pen, &selected_pen);
      shape(EMR_POLYLINE16, path);
    }
    path.clear();
  }
  // Does not flush, so points already collected take the new colour too unless the path was ended
  // before.
  void set_color(const float c[3]) override {
    std::memcpy(chain_color, c, sizeof chain_color);
    std::memcpy(color, c, sizeof color);
  }
  // Ends the running polyline before starting a new one at this point.
  void move(float x, float y) override {
    flush_path();
    path = {X(x), Y(y)};
  }
  // Flushing empties the path, so later line() calls are ignored until the next move().
  void step(float x, float y) override {
    line(x, y);
    flush_path();
  }
  void restart() override { flush_path(); }
  void line(float x, float y) override {
    if (path.empty()) return;
    path.push_back(X(x));
    path.push_back(Y(y));
  }
  // Brings the pen attributes up to date, starts the path at the first vertex and lets walk_chain
  // call back into move, step, line and set_color.
  void line(const KWO_VECTOR_KEY &k) override {
    if (!kwo_vec::line_drawable(*this, k)) return;
    const float *v0 = k.token + 1;
    bool remake = false;
    // A negative width leaves the current one in force. Others are rounded, so 2.6 becomes 3.
    if (k.width >= 0) {
      const uint32_t w = trunc_u32(std::fmax(k.width, 0.0f) + 0.5f);
      if (w != pen_width) pen_width = w, remake = true;
    }
    int32_t p, f;
    if (k.lineStyle && new_style(k.lineStyle, &p, &f)) {
      // The pattern is cut to its 16 bits, and a factor of 0 or less counts as 1.
      pen_pattern = static_cast<uint32_t>(p) & 0xFFFF, pen_factor = static_cast<uint32_t>(f > 0 ? f : 1);
      remake = true;
    }
    if (remake) pen = 0;  // made again at the first polyline, in its colour
    float c[3];
    vertex_color(v0, c);
    set_color(c);
    path = {X(v0[0]), Y(v0[1])};
    const float *l0 = nullptr, *l1 = nullptr;
    kwo_vec::walk_chain(*this, k, smooth(), *this, &l0, &l1, true);
    // No move follows the last polyline, so it has to be written here.
    flush_path();
  }
  void triangle(const KWO_VECTOR_KEY &k, bool) override {
    const float *v = k.token + 2;  // polygon token, count, then vertices
    // Polygons with another vertex count are skipped, since the code below reads exactly three
    // vertices.
    if (k.token[1] != 3) return;
    // With 7 floats a vertex the last is alpha; the triangle is dropped when all three are 0.
    if (V == 7 && v[6] == 0 && v[V + 6] == 0 && v[2 * V + 6] == 0) return;
    float c[3];
    // The record has one flat colour, and it is taken from the third vertex.
    vertex_color(v + 2 * V, c);
    select(brush(&fill, &fill_color, color_of(c)), &selected_brush);
    select(kStockNullPen, &selected_pen);
    shape(EMR_POLYGON16, {X(v[0]), Y(v[1]), X(v[V]), Y(v[V + 1]), X(v[2 * V]), Y(v[2 * V + 1])});
  }

  // Writes one EXTTEXTOUTW record per placed run, creating a font record when the name, size,
  // angle or font command differs from the last run.
  void text(const KWO_VECTOR_KEY &k, const KWO_DS_TEXT_CACHE *t) override {
    const float *v = k.token + 1;
    if (trunc32(alpha(v) * 255) == 0) return;
    if (!t->text || !t->text[0]) return;
    float c[3];
    vertex_color(v, c);
    const uint32_t tc = color_of(c);
    if (!text_color_set || tc != text_color) {
      m.small(EMR_SETTEXTCOLOR, {tc});
      text_color = tc, text_color_set = true;
    }
    float f, size;
    kwo_vec::text_sizes(t, &f, &size);
    const int32_t height = trunc32(Q * size);
    KWO_DS_TEXT_SUBSTRING whole;
    for (const kwo_vec::PlacedRun &r : kwo_vec::place_runs(t, v, &whole)) {
      const KWO_DS_TEXT_SUBSTRING *s = r.run;
      const double sf = s->scale > 0 ? s->scale : 1.0;
      // Escapement from the run's baseline direction, in tenths of a degree.
      const double tenths = std::round(std::atan2(r.m[1], r.m[0]) * 1800.0 / M_PI);
      const int32_t esc = std::isfinite(tenths) ? trunc32(tenths) : 0;  // no direction: none
      const CommandFont *special =
          s->fontCommand >= 3 && s->fontCommand <= 20 ? &kCommandFonts[s->fontCommand - 3] : nullptr;
      // Holds what select_font depends on; a new input there must be added here, or a run would
      // reuse the wrong font.
      const std::string key = std::string(t->fontName) + "/" + std::to_string(height * sf) + "/" +
                              std::to_string(esc) + "/" + std::to_string(s->fontCommand);
      if (key != font_key) select_font(t->fontName, trunc32(height * sf), esc, special), font_key = key;
      std::vector<RunChar> chars;
      const std::u16string u = utf16(s, &chars);
      if (u.empty()) continue;
      const int32_t x = X(r.x), y = Y(r.y);
      // fmax turns a negative or NaN width into 0 before it reaches the box and the spacing.
      const double width = std::fmax(0.0, (s->inkRight - s->inkLeft) * f * Q);
      Rec rec(EMR_EXTTEXTOUTW);
      Box box;
      box.add(x, wrap32(int64_t{y} - height)), box.add(wrap32(int64_t{x} + trunc32(width)), y);
      add_box(box);
      box.put(rec);
      rec.u32(1);  // GM_COMPATIBLE
      rec.f32(1.0f), rec.f32(1.0f);
      rec.i32(x), rec.i32(y);
      const size_t n = u.size();
      rec.u32(static_cast<uint32_t>(n));
      // The fixed part of the record is 76 bytes and the string follows it, rounded up to four
      // bytes: 3 units take 6 bytes, padded to 8, so the spacing starts at 84. Adding a field
      // before the string means changing 76.
      const uint32_t off_string = 76, off_dx = off_string + static_cast<uint32_t>((2 * n + 3) / 4 * 4);
      rec.u32(off_string), rec.u32(0);
      // The right and bottom of -1 make the rectangle empty.
      rec.i32(0), rec.i32(0), rec.i32(-1), rec.i32(-1);
      rec.u32(off_dx);
      for (char16_t ch : u) rec.u16(static_cast<uint16_t>(ch));
      // Must pad exactly as off_dx was rounded above.
      rec.pad4();
      // One spacing value per UTF-16 unit, n in all, so a surrogate pair takes two.
      for (uint32_t d : run_advances(s, chars, n, trunc32(height * sf), width)) rec.u32(d);
      m.add(std::move(rec));
    }
  }
  void select_font(const char *name, int32_t height, int32_t esc, const CommandFont *special) {
    replace(&font);
    font = m.handle();
    std::string face = name ? name : "";
    for (const char *w : {"helvetica", "courier", "times", "symbol"})
      if (strncasecmp(face.c_str(), w, std::strlen(w)) == 0)
        face = std::strcmp(w, "courier") == 0 ? "Courier New" : std::string(1, static_cast<char>(std::toupper(w[0]))) + (w + 1);
    int32_t weight = 400;
    bool italic = false;
    std::string base = face;
    // Modifiers follow the first star: "Arial*Bold*Italic" gives face Arial, weight 700 and
    // italic, whatever the case of the modifiers.
    const size_t star = face.find('*');
    if (star != std::string::npos) {
      base = face.substr(0, star);
      std::string mods = face.substr(star);
      for (char &ch : mods) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (mods.find("bold") != std::string::npos) weight = 700;
      if (mods.find("italic") != std::string::npos) italic = true;
    }
    // A font command replaces the face, weight and slant taken from the name.
    if (special) base = special->face, weight = special->weight, italic = special->italic;
    Rec r(EMR_EXTCREATEFONTINDIRECTW);
    r.u32(font);
    // A negative height asks GDI for the em height rather than the cell height. The angle is
    // written twice, for the line and for the characters.
    r.i32(wrap32(-int64_t{height})), r.i32(0), r.i32(esc), r.i32(esc), r.i32(weight);
    r.b.push_back(italic ? 1 : 0), r.b.push_back(0), r.b.push_back(0), r.b.push_back(1);  // DEFAULT_CHARSET
    r.b.push_back(0), r.b.push_back(0), r.b.push_back(2), r.b.push_back(0);               // PROOF_QUALITY
    // The face name fills 32 UTF-16 units; at most 31 are used so that a terminating zero remains.
    for (size_t i = 0; i < 32; ++i) r.u16(i < base.size() && i < 31 ? static_cast<unsigned char>(base[i]) : 0);
    m.add(std::move(r));
    m.small(EMR_SELECTOBJECT, {font});
  }

  // Writes the image as an uncompressed bitmap, 8-bit grey for formats up to 3 and 24-bit colour
  // above. A second grey channel or a fourth colour channel is stepped over, so alpha is not kept.
  void image(const KWO_VECTOR_KEY &k, const KWO_VECTOR_IMAGE *im) override {
    if (im->width <= 0 || im->height <= 0 || !im->pixels) return;
    const float *v = k.token + 1;
    const bool grey = im->format <= 3;
    const int bits = grey ? 8 : 24;
    const int ch = im->format == 5 ? 4 : im->format == 4 ? 3 : im->format == 3 ? 2 : 1;
    // Bitmap rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
    const uint64_t stride = (static_cast<uint64_t>(im->width) * (bits / 8) + 3) / 4 * 4;
    const uint64_t bytes = stride * static_cast<uint64_t>(im->height);
    // Computed in 64 bits and limited here, so the 32-bit size fields below cannot overflow.
    if (bytes > 0x7fff0000ull) {
      // Never dropped unseen: the page fails with the allocation message.
      too_large = true;
      good = false;
      return;
    }
    const int32_t W = trunc32(Q * im->drawnWidth + 0.5);
    const int32_t H = trunc32(Q * im->drawnHeight + 0.5);
    // The key gives the lower left corner; the record wants the upper one, so the height is
    // subtracted.
    const int32_t dx = X(v[0]), dy = wrap32(int64_t{Y(v[1])} - H);
    // A 40-byte header, followed for grey by 256 palette entries of 4 bytes.
    const uint32_t bmi = 40 + (bits == 8 ? 1024 : 0);
    Rec r(EMR_STRETCHDIBITS);
    Box box;
    box.add(dx, dy), box.add(wrap32(int64_t{dx} + W - 1), wrap32(int64_t{dy} + H - 1));
    add_box(box);
    box.put(r);
    r.i32(dx), r.i32(dy), r.i32(0), r.i32(0), r.i32(im->width), r.i32(im->height);
    // The fixed part of the record is 80 bytes, so the header starts at 80 and the pixels right
    // after the palette.
    r.u32(80), r.u32(bmi), r.u32(80 + bmi), r.u32(static_cast<uint32_t>(bytes));
    r.u32(0), r.u32(0x00CC0020), r.i32(W), r.i32(H);
    // Converts 0.01 mm a pixel to pixels a metre; the default of 96 an inch gives 3780.
    const int32_t ppm = trunc32(100000.0 / pixel_size(ctx, 0) + 0.5);
    // A bottom-up DIB: its first row is the image's bottom row, as stored.
    r.u32(40), r.i32(im->width), r.i32(im->height), r.u16(1), r.u16(static_cast<uint16_t>(bits)), r.u32(0);
    r.u32(static_cast<uint32_t>(bytes)), r.i32(ppm), r.i32(ppm), r.u32(grey ? 256 : 0), r.u32(0);
    // The palette maps each index to the same grey level, so pixel bytes are stored unchanged.
    if (grey)
      for (int i = 0; i < 256; ++i) r.b.push_back(static_cast<UCHAR>(i)), r.b.push_back(static_cast<UCHAR>(i)),
                                    r.b.push_back(static_cast<UCHAR>(i)), r.b.push_back(0);
    const uint32_t mask = im->channelMask;
    // The mask has red in its third byte, green in the second and blue in the lowest: 0x00FF0000
    // keeps red alone. It applies to colour images; grey ones ignore it.
    const bool keep[3] = {((mask >> 16) & 0xFF) != 0, ((mask >> 8) & 0xFF) != 0, (mask & 0xFF) != 0};
    for (int32_t y = 0; y < im->height; ++y) {
      const UCHAR *row = im->pixels + static_cast<int64_t>(y) * im->stride;
      uint64_t written = 0;
      for (int32_t x = 0; x < im->width; ++x) {
        const UCHAR *p = row + static_cast<int64_t>(x) * ch;
        if (grey) {
          r.b.push_back(p[0]);
          ++written;
        } else {
          // Bitmap pixels are stored blue first, so the source order is reversed.
          r.b.push_back(keep[2] ? p[2] : 0), r.b.push_back(keep[1] ? p[1] : 0), r.b.push_back(keep[0] ? p[0] : 0);
          written += 3;
        }
      }
      for (; written < stride; ++written) r.b.push_back(0);
    }
    m.add(std::move(r));
  }
};

}  // namespace

// Clears the pointer and size after freeing, so a second call does nothing more.
extern "C" void KWO_DsHostDCClear(KWO_DS_HOST_DC *host) {
  if (!host) return;
  if (host->emf) KWO_MemFree(host->emf);
  host->emf = nullptr;
  host->emfBytes = 0;
}

// Walks the keys into records, puts the finished header in front and delivers the bytes to the
// host context, the file stream or the clipboard, in that order of preference. Returns 1 on
// success and 0 after reporting an error. Without keys it still writes an empty page.
extern "C" int KWO_EmfWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, const int32_t *size,
                                int action, KWO_MSG_ERRSTATE *errstate) {
  const int32_t w = size ? size[2] : ctx->vectorRect[2], h = size ? size[3] : ctx->vectorRect[3];
  const double Q = ctx->vectorScale > 0 ? ctx->vectorScale : 1.0;
  EmfPage page(ctx, Q, h);
  kwo_vec::Lut lut;
  if (ctx->feedbackIndexed) {
    // The page borrows the table's pointer, so lut must stay in scope until the walk is done.
    if (!lut.fetch(ctx, errstate)) return 0;
    page.lut = lut.p;
    page.lut_n = lut.n;
  }
  // Running out of memory during the walk ends in the same message as an image that is too large.
  try {
    page.set_up(trunc32(w / Q), trunc32(h / Q));
    if (keys && n > 0) kwo_vec::walk_keys(keys, n, page, page, false);
    page.tear_down();
  } catch (const std::bad_alloc &) {
    page.too_large = true;
  } catch (const std::length_error &) {
    page.too_large = true;
  }
  if (page.too_large) {
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate, "metafile");
    return 0;
  }
  // The frame in 0.01 mm, to the single precision the pixel size was given
  // in (a resolution of 0.01 cm arrives as 0.0099999998: its frame of 200
  // pixels is 2000, not 1999).
  const int32_t frame_w = trunc32(static_cast<float>(w * pixel_size(ctx, 0) / Q));
  const int32_t frame_h = trunc32(static_cast<float>(h * pixel_size(ctx, 1) / Q));
  // The header is completed last because it depends on the finished record list and its bounds.
  Rec head(EMR_HEADER);
  if (!finish(page.m, frame_w, frame_h, &head)) {
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, action, errstate, "metafile larger than 4 GiB");
    return 0;
  }
  std::vector<UCHAR> all(head.b);
  for (const Rec &r : page.m.recs) all.insert(all.end(), r.b.begin(), r.b.end());
  if (ctx->vectorTarget == 1 && ctx->metafileDC) {
    // The host's context gets the page, in place of playing it onto a DC.
    auto *host = static_cast<KWO_DS_HOST_DC *>(ctx->metafileDC);
    // The copy is made before the host is cleared, so a failed allocation leaves its earlier
    // metafile in place.
    auto *copy = static_cast<UCHAR *>(KWO_MemAllocErrstate(all.size(), "host metafile", MSG_SUPPRESS, errstate));
    if (!copy) {
      KWO_MessageThrowErrstate(action, errstate);
      return 0;
    }
    std::memcpy(copy, all.data(), all.size());
    KWO_DsHostDCClear(host);
    host->emf = copy;
    host->emfBytes = static_cast<int64_t>(all.size());
    std::memcpy(host->rect, ctx->vectorRect, sizeof host->rect);
    return 1;
  }
  if (auto *f = static_cast<std::FILE *>(ctx->vectorStream)) {
    // A short write counts as failure even if part of the page reached the stream. The stream is
    // left open for its owner.
    if (std::fwrite(all.data(), 1, all.size(), f) != all.size()) {
      KWO_MessageFileSyscode2(KWO_M_FILE_WRITERR, KWO_MSG_NO_UNIT, ctx->vectorFileName, KWO_MSG_SYSCODE_ERRNO, errno,
                              action, errstate);
      return 0;
    }
    return 1;
  }
  KWO_ClipboardPutMetafile(all.data(), static_cast<int64_t>(all.size()));
  return 1;
}
