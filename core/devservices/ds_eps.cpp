// The Encapsulated PostScript page writer: header, prolog (with the Gouraud
// triangle procedures when smooth triangles were captured), the page walk
// over the sorted keys of a capture, and the trailer. Everything goes out
// through the WriteVectorText slot, in lines ending CR LF.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "ds_eps_util.h"
#include "ds_vector_walk.h"
#include "kwo.h"
#include "kwo/files.h"
#include "kwo/ds_services.h"
#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"

namespace {

using kwo_vec::Out;
using kwo_vec::fmt;

// "%g %g OP" without printf: the points of a long line are most of a file,
// and printf's exact decimal conversion was most of the time writing them.
// to_chars with the same precision gives the same characters.
char *put_g(char *p, float v) {
  // to_chars stops within the 24 bytes it is given: six significant digits, a sign, a point and an
  // exponent come to about a dozen characters, so its error result is not looked at.
  return std::to_chars(p, p + 24, static_cast<double>(v), std::chars_format::general, 6).ptr;
}
std::string xy_op(float x, float y, const char *op) {
  // Two numbers, a blank and one of the short operators used below fit in 64 bytes. A longer
  // operator string would need a larger buffer, since the copy is not bounded.
  char b[64];
  char *p = put_g(b, x);
  *p++ = ' ';
  p = put_g(p, y);
  const size_t n = std::strlen(op);
  std::memcpy(p, op, n);
  return std::string(b, static_cast<size_t>(p - b) + n);
}

// One font family: a requested name that starts with prefix, in any case, gets one of the four
// names. KWO_PsFontName computes the index as 1 for bold plus 2 for italic, so the order of the
// names is fixed.
struct PsFontRow {
  const char *prefix;
  const char *names[4];  // regular, bold, italic, bold italic
};
const PsFontRow kPsFonts[] = {
    {"monospace symbol", {"Cousine-Symbol", "Cousine-Symbol", "Cousine-Symbol", "Cousine-Symbol"}},
    {"helvetica", {"Arimo", "Arimo-Bold", "Arimo-Italic", "Arimo-BoldItalic"}},
    {"courier", {"Cousine", "Cousine-Bold", "Cousine-Italic", "Cousine-BoldItalic"}},
    {"times", {"Tinos", "Tinos-Bold", "Tinos-Italic", "Tinos-BoldItalic"}},
    {"symbol", {"Tinos-Symbol", "Tinos-Symbol", "Tinos-Symbol", "Tinos-Symbol"}},
    {"dejavusans", {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"}},
    {"dejavusymbol", {"DejaVuSymbol", "DejaVuSymbol", "DejaVuSymbol", "DejaVuSymbol"}},
};

// PostScript names of the font commands 3 to 20.
const char *const kCommandFonts[21] = {"0",
                                       "1",
                                       "2",
                                       "Helvetica",
                                       "Helvetica Bold",
                                       "Helvetica Italic",
                                       "Helvetica Bold Italic",
                                       "Times",
                                       "Times Italic",
                                       "Symbol",
                                       "DejaVuSans",
                                       "Courier",
                                       "Courier Italic",
                                       "Courier Bold",
                                       "Courier Bold Italic",
                                       "Times Bold",
                                       "Times Bold Italic",
                                       "DejaVuSans Bold",
                                       "DejaVuSans Italic",
                                       "DejaVuSans Bold Italic",
                                       "DejaVuSymbol"};

// Looks for word anywhere in s, ignoring case. It need not stand alone, so "bold" is also found in
// "SemiBold".
bool has_word(const char *s, const char *word) {
  const size_t n = std::strlen(word);
  for (; *s; ++s)
    if (strncasecmp(s, word, n) == 0) return true;
  return false;
}

// ---- the PostScript page

struct Page : kwo_vec::WalkState, kwo_vec::Writer, kwo_vec::Pen {
  Out &out;
  bool cmyk;
  bool font_iso = false;  // the selected font is re-encoded to Latin-1
  Page(KWO_DS_CONTEXT *c, Out &o) : WalkState(c), out(o), cmyk((c->vectorOptions & KWO_VEC_CMYK) != 0) {}

  // Lets the shared walk see that output has failed; Out keeps the flag.
  bool ok() const override { return out.ok; }

  // The operands alone, without an operator, so that both set_color and the vertex arrays of a
  // smooth triangle can use them: three numbers for RGB, four for CMYK.
  std::string color_words(const float c[3]) const {
    if (!cmyk) return fmt("%g %g %g", c[0], c[1], c[2]);
    float k[4];
    kwo_vec::cmyk_of(c, k);
    return fmt("%g %g %g %g", k[0], k[1], k[2], k[3]);
  }
  void set_color(const float c[3]) override {
    // The colour operator goes out only on a change, which keeps long runs of one colour short.
    if (is_current(c)) return;
    out.put(color_words(c) + (cmyk ? " K\r\n" : " R\r\n"));
    // The RGB value is remembered even when CMYK was written, because callers compare in RGB.
    std::memcpy(color, c, sizeof color);
  }
  void move(float x, float y) override { out.put(xy_op(x, y, " M\r\n")); }
  void step(float x, float y) override { out.put(xy_op(x, y, " L S\r\n")); }
  // Stroking also empties the PostScript path, so a new M has to follow before the next L. There
  // is no line end here; the next operator continues on the same line.
  void restart() override { out.put("S "); }
  void line(float x, float y) override { out.put(xy_op(x, y, " L\r\n")); }

  void view_begin(const int32_t r[4]) override {
    // Saves the graphics state and clips to the rectangle with corners (r[0], r[1]) and (r[2],
    // r[3]). The last N is needed because clip leaves the path in place, and it would otherwise be
    // joined to the first drawing.
    out.put(fmt("GS N %d %d M %d %d L %d %d L %d %d L CP clip N\r\n", r[0], r[1], r[2], r[1], r[2], r[3], r[0], r[3]));
  }
  void view_end() override {
    out.put("GR\r\n");
    // The grestore has brought back the colour, font and line settings from before view_begin, so
    // what the page remembers as current must be dropped or a needed operator would be skipped.
    reset();
  }
  void view_fill(const int32_t r[4], const float c[3]) override {
    set_color(c);
    out.put(fmt("%d %d M %d %d L %d %d L %d %d L CP F\r\n", r[0], r[1], r[2], r[1], r[2], r[3], r[0], r[3]));
  }

  void key_color(const float c[3]) override { set_color(c); }
  void line_width(float w) override { out.put(fmt("%g setlinewidth\r\n", w)); }
  void line_style(int32_t p, int32_t f) override {
    // All sixteen bits set is a solid line, written as an empty dash array.
    if (p == 0xFFFF) {
      out.put("[] 0 setdash\r\n");
      return;
    }
    // An empty pattern has no runs to write; the dash in force stays.
    if (p == 0) return;
    int32_t runs[17], offset = 0;
    // Runs and offset are both stretched by the repeat factor f. Pattern 0x00FF with f = 2 has
    // runs 8 and 8 and gives "[ 16 16 ] 0 setdash".
    const int n = KWO_PsDashArray(static_cast<uint32_t>(p), runs, &offset);
    std::string s = "[ ";
    for (int i = 0; i < n; ++i) s += fmt("%d ", runs[i] * f);
    s += fmt("] %d setdash\r\n", offset * f);
    out.put(s);
  }

  void point(const KWO_VECTOR_KEY &k) override {
    const float *v = k.token + 1;
    // point_size is a diameter, while arc wants a radius.
    out.put(fmt("%g %g %g 0 360 arc fill\r\n", v[0], v[1], point_size / 2));
  }

  void line(const KWO_VECTOR_KEY &k) override {
    const float *v0 = k.token + 1;
    move(v0[0], v0[1]);
    const float *l0, *l1;
    // The page is passed twice: as the state of the walk and as the Pen whose move, step, line and
    // restart write the path. The end pointers l0 and l1 are not used here.
    kwo_vec::walk_chain(*this, k, (ctx->vectorOptions & KWO_VEC_SHADING) != 0, *this, &l0, &l1);
    // Strokes whatever part of the chain is still an open path.
    out.put("S\r\n");
  }

  void triangle(const KWO_VECTOR_KEY &k, bool) override {
    // The three vertices lie one after another, V floats each, behind two leading floats of the
    // token. With V == 7 a vertex carries its own colour and alpha; otherwise its fourth float is
    // the value the colour depends on.
    const float *v[3] = {k.token + 2, k.token + 2 + V, k.token + 2 + 2 * V};
    // A triangle with alpha 0 at all three corners is left out. One corner above 0 is enough to
    // draw it, and then it is opaque.
    if (V == 7 && alpha(v[0]) == 0 && alpha(v[1]) == 0 && alpha(v[2]) == 0) return;
    float c[3][3];
    for (int i = 0; i < 3; ++i) vertex_color(v[i], c[i]);
    // With equal corners a plain fill gives the same picture in one line, without running the
    // recursive procedure. Indexed vertices are compared by their value, before any colour lookup.
    const bool same = V == 7 ? (std::memcmp(c[0], c[1], sizeof c[0]) == 0 && std::memcmp(c[1], c[2], sizeof c[0]) == 0)
                             : (v[0][3] == v[1][3] && v[1][3] == v[2][3]);
    if (smooth() && !same) {
      // GT takes the three x values first, then the three y values, then one colour array for each
      // corner. gouraud_prolog reads its operands by these positions, so both must change
      // together.
      std::string s = fmt("[%g %g %g %g %g %g] ", v[0][0], v[1][0], v[2][0], v[0][1], v[1][1], v[2][1]);
      for (int i = 0; i < 3; ++i) s += "[" + color_words(c[i]) + "] ";
      out.put(s + "GT\r\n");
      // GT sets colours inside the PostScript interpreter, so the remembered colour no longer
      // matches and the next set_color has to write its operator.
      forget_color();
      return;
    }
    // A flat triangle takes the colour of its first vertex with KWO_VEC_SHADING and of its third
    // without.
    set_color((ctx->vectorOptions & KWO_VEC_SHADING) ? c[0] : c[2]);
    out.put(fmt("%g %g M %g %g L %g %g L CP F\r\n", v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1]));
  }

  void select_font(const char *requested, float size, const char *op, bool save) {
    char ps[80];
    // The mapped name, not the requested one, is the key of the font list, so two requests that
    // map to the same font share one entry and one font file.
    KWO_PsFontName(requested, ps);
    if (!KWO_PsFontListHas(ctx->psFontList, ps)) {
      // The font file once per document, when one ships; the name serves anyway.
      KWO_PsIncludeFontFile(ps, ctx, MSG_SUPPRESS, out.errstate);
      KWO_PsFontListAdd(ctx, ps, MSG_SUPPRESS, nullptr);
    }
    // STDFONT and ISOFONT both expect the size below the name on the stack. With save a gsave
    // comes first, and the caller owes the matching GR.
    out.put(fmt("%s%g /%s %s\r\n", save ? "GS " : "", size, ps, op));
  }

  // Characters beyond ASCII written as codes (the text object's UTF-8 and
  // formatting commands both end as runs of codes).
  static bool codes_beyond_ascii(const KWO_DS_TEXT_CACHE *t) {
    for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) {
      if (!(s->flags & KWO_DS_TEXT_CODES) || !s->text) continue;
      // length counts bytes, four for each code; an incomplete group at the end is ignored. memcpy
      // is used because the text need not be aligned for a 32-bit read.
      for (int32_t i = 0; i + 4 <= s->length; i += 4) {
        uint32_t cp;
        std::memcpy(&cp, s->text + i, 4);
        if (cp >= 0x80) return true;
      }
    }
    return false;
  }

  void text(const KWO_VECTOR_KEY &k, const KWO_DS_TEXT_CACHE *t) override {
    const float *v = k.token + 1;
    float f, size;
    kwo_vec::text_sizes(t, &f, &size);
    // Text beyond ASCII is re-encoded to ISO Latin-1 (ISOFONT selects it).
    const bool iso = (ctx->vectorOptions & KWO_VEC_ISOLATIN1) || kwo_vec::needs_latin1(t->text) || codes_beyond_ascii(t);
    const char *op = iso ? "ISOFONT" : "STDFONT";
    // A change of encoding selects the font again too.
    if (t->length > 0 && t->text && t->text[0] &&
        (std::strcmp(t->fontName, font) != 0 || t->fontSize != font_size || t->fontScale != font_scale ||
         iso != font_iso)) {
      // Without save: this font stays selected for the following text keys, and so it is
      // remembered in the fields below.
      select_font(t->fontName, size, op, false);
      font_iso = iso;
      std::snprintf(font, sizeof font, "%s", t->fontName);
      font_size = t->fontSize;
      font_scale = t->fontScale;
    }
    // Declared outside the loop because place_runs gets its address, and the runs it returns may
    // point to it.
    KWO_DS_TEXT_SUBSTRING whole;
    for (const kwo_vec::PlacedRun &r : kwo_vec::place_runs(t, v, &whole)) {
      const KWO_DS_TEXT_SUBSTRING *s = r.run;
      bool opened = false;
      if (s->fontCommand >= 3 && s->fontCommand <= 20) {
        // The table is only valid for 3 to 20, hence the test. The font of the command is not
        // remembered, because the GR at the end of the run brings back the one selected before.
        select_font(kCommandFonts[s->fontCommand], size, op, true);
        opened = true;
      }
      // The string is pushed first and waits on the operand stack; M and concat take only their
      // own operands, and T finally shows it. A plain run reads "(abc)", then "10 20 M T".
      out.put(kwo_vec::ps_string(s->text, s->length, (s->flags & KWO_DS_TEXT_CODES) != 0) + "\r\n");
      // M stands before concat, so the position is in page coordinates and the matrix turns or
      // stretches only the glyphs around it.
      std::string line = fmt("%g %g M", r.x, r.y);
      if (!r.identity) {
        // One GS for each run is enough: if the font command has already saved the state, the
        // matrix goes into the same level, and a single GR closes both.
        if (!opened) line += " GS";
        opened = true;
        line += fmt(" [%g %g %g %g 0 0] concat", r.m[0], r.m[1], r.m[2], r.m[3]);
      }
      line += " T";
      if (opened) line += " GR";
      out.put(line + "\r\n");
    }
  }

  void image(const KWO_VECTOR_KEY &k, const KWO_VECTOR_IMAGE *im) override {
    if (im->width <= 0 || im->height <= 0 || !im->pixels) return;
    const float *v = k.token + 1;
    const bool lum = im->format == 2 || im->format == 3;
    // Must agree with what image_bytes writes for each pixel, or the interpreter would read the
    // wrong amount of data. A luminance picture of 10 by 4 pixels gives 40 bytes, or 160 as CMYK.
    const int comps = cmyk ? 4 : (lum ? 1 : 3);
    const std::string bytes = kwo_vec::image_bytes(im, cmyk);
    out.put("gsave\r\n");
    out.put(fmt("%g %g translate\r\n", v[0], v[1]));
    // The image operators fill the unit square, so it is moved to the raster position and scaled
    // to the drawn size.
    out.put(fmt("%g %g scale\r\n", im->drawnWidth, im->drawnHeight));
    out.put(fmt("%d %d 8\r\n", im->width, im->height));
    // This matrix puts the first row of pixels at the bottom, the order in which image_bytes goes
    // through them.
    out.put(fmt("[%d 0 0 %d 0 %d]\r\n", im->width, im->height, 0));
    out.put("currentfile /ASCII85Decode filter\r\n");
    // The word false says that all components come interleaved from one data source.
    out.put(fmt("false %d colorimage\r\n", comps));
    out.put(kwo_vec::ascii85(reinterpret_cast<const UCHAR *>(bytes.data()), static_cast<int64_t>(bytes.size()), 239));
    out.put("grestore\r\n");
  }
};

}  // namespace

namespace kwo_vec {

// printf formatting into a string of any length. Short results need one pass over the stack
// buffer; longer ones are formatted again at their exact size. A formatting error gives an empty
// string.
std::string fmt(const char *f, ...) {
  char small[256];
  va_list ap;
  va_start(ap, f);
  va_list again;
  // vsnprintf uses up its argument list, so the second pass needs a copy taken before the first.
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof small, f, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return std::string();
  }
  // A result of 255 characters still fits; 256 would leave no room for the terminator.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<size_t>(n));
  }
  std::string s(static_cast<size_t>(n), '\0');
  // The size includes the terminator, which lands on the string's own closing null.
  std::vsnprintf(s.data(), s.size() + 1, f, again);
  va_end(again);
  return s;
}

void Out::put(const std::string &s) {
  // The first failure sticks: later calls write nothing, so callers can put a whole sequence and
  // test ok once at the end.
  if (!ok) return;
  if (!ctx->dist || !ctx->dist->WriteVectorText) {
    // Without a writer in the destination the default one is called directly.
    ok = KWO_VectorWriteText(ctx, s.c_str(), MSG_SUPPRESS, errstate);
    return;
  }
  ok = ctx->dist->WriteVectorText(ctx, s.c_str(), MSG_SUPPRESS, errstate) != 0;
}

void cmyk_of(const float rgb[3], float out[4]) {
  // Black is the part common to all three inks. RGB (0.5, 0.25, 0) has the complements 0.5, 0.75
  // and 1, so k = 0.5, and the remaining inks become 0, 0.5 and 1.
  const float k = std::min(1 - rgb[0], std::min(1 - rgb[1], 1 - rgb[2]));
  out[3] = k;
  // For pure black 1 - k is zero; all inks are set to 1 instead of dividing by it.
  for (int i = 0; i < 3; ++i) out[i] = k == 1.0f ? 1.0f : (1 - rgb[i] - k) / (1 - k);
}

// True as soon as one byte has its high bit set, which in UTF-8 means a character beyond ASCII. A
// null string needs nothing.
bool needs_latin1(const char *s) {
  if (!s) return false;
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return true;
  return false;
}

// UTF-8 to ISO Latin-1; a character outside it becomes '?'.
static std::string to_latin1(const char *s, int32_t n) {
  std::string r;
  for (int32_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      // Joins five bits of the lead byte with six of the next: C3 A9 gives 0xE9. Two-byte
      // sequences reach up to 0x7FF, so the result is still tested against 256.
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      r += cp < 256 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      // Longer sequences lie beyond Latin-1 and are skipped whole, giving one '?' each. A stray
      // continuation byte, or a lead byte cut off at the end, counts as one byte, so the loop
      // always moves on.
      int len = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      r += '?';
      i += len;
    }
  }
  return r;
}

// Makes a PostScript string literal, parentheses included. n is a length in bytes in both forms.
std::string ps_string(const char *text, int32_t n, bool codes) {
  std::string raw;
  if (codes) {
    // A run of 32-bit character codes: those of ISO Latin-1 as their byte.
    for (int32_t i = 0; i + 4 <= n; i += 4) {
      uint32_t cp;
      std::memcpy(&cp, text + i, 4);
      raw += cp < 256 ? static_cast<char>(cp) : '?';
    }
  } else {
    raw = to_latin1(text, n);
  }
  std::string s = "(";
  for (unsigned char c : raw) {
    // Parentheses and the backslash have a meaning inside a literal and need a backslash in front.
    if (c == '(' || c == ')' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      // Control and high bytes go out in octal, so the file stays plain ASCII: 0xE9 becomes \351.
      // Always three digits, or a digit that follows in the text would be read as part of the
      // code.
      s += fmt("\\%03o", c);
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + ")";
}

// The 2 by 2 matrix that carries glyph axes to the page: the x and y parts of projection times
// model view, scaled by half the viewport and divided by f. (a, b) is the image of the x axis and
// (c, d) that of the y axis, the order concat expects. With p(0,0) = 2 / vw, an identity model
// view and f = 1, a is 1.
void text_matrix(const KWO_DS_TEXT_CACHE *t, double f, double *a, double *b, double *c, double *d) {
  const float *P = t->projection, *M = t->modelView;
  const double vw = t->viewport[2], vh = t->viewport[3];
  // Column-major matrices: element (row r, column c) at [c * 4 + r].
  auto p = [&](int r, int col) { return static_cast<double>(P[col * 4 + r]); };
  auto mv = [&](int r, int col) { return static_cast<double>(M[col * 4 + r]); };
  double e[4];
  e[0] = (p(0, 0) * mv(0, 0) + p(0, 1) * mv(1, 0)) * vw / (2 * f);
  e[1] = (p(1, 0) * mv(0, 0) + p(1, 1) * mv(1, 0)) * vh / (2 * f);
  e[2] = (p(0, 0) * mv(0, 1) + p(0, 1) * mv(1, 1)) * vw / (2 * f);
  e[3] = (p(1, 0) * mv(0, 1) + p(1, 1) * mv(1, 1)) * vh / (2 * f);
  for (double &x : e) {
    // Rounding noise is snapped to exact 0 and 1, so upright text gives a clean identity matrix.
    if (std::fabs(x) < 1e-5) x = 0;
    if (std::fabs(x - 1) < 1e-5) x = 1;
  }
  *a = e[0];
  *b = e[1];
  *c = e[2];
  *d = e[3];
}

// Unpacks the picture row by row into the tightly packed samples the image operator reads: four
// bytes a pixel for CMYK, one for luminance, otherwise three.
std::string image_bytes(const KWO_VECTOR_IMAGE *im, bool cmyk) {
  const bool lum = im->format == 2 || im->format == 3;
  // Bytes per source pixel: one for formats 1 and 2, two for 3, three for 4 and four for the rest.
  // Bytes behind the colour samples are stepped over.
  const int in = im->format == 1 || im->format == 2 ? 1 : im->format == 3 ? 2 : im->format == 4 ? 3 : 4;
  // A mask of zero counts as no mask, so every channel stays on.
  const uint32_t mask = static_cast<uint32_t>(im->channelMask ? im->channelMask : 0xFFFFFF);
  std::string out;
  out.reserve(static_cast<size_t>(im->width) * im->height * (cmyk ? 4 : 3));
  for (int32_t r = 0; r < im->height; ++r) {
    // Rows are found by the stride, which may be larger than the pixels need; the offset is
    // computed in 64 bits for large pictures.
    const UCHAR *row = im->pixels + static_cast<int64_t>(r) * im->stride;
    for (int32_t x = 0; x < im->width; ++x) {
      const UCHAR *p = row + static_cast<int64_t>(x) * in;
      UCHAR rgb[3];
      if (im->format == 1) {
        // The palette is planar, 256 entries for each channel: index 5 reads entries 5, 261 and
        // 517. Without a palette the index itself serves as a gray level.
        for (int i = 0; i < 3; ++i) rgb[i] = im->palette ? im->palette[i * 256 + p[0]] : p[0];
      } else if (lum) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
      } else {
        for (int i = 0; i < 3; ++i) rgb[i] = p[i];
      }
      // A channel that is masked out becomes 0 and is not dropped, so the number of samples stays
      // the same.
      if (!(mask & 0xFF0000)) rgb[0] = 0;
      if (!(mask & 0x00FF00)) rgb[1] = 0;
      if (!(mask & 0x0000FF)) rgb[2] = 0;
      if (cmyk) {
        UCHAR k4[4];
        cmyk_bytes(rgb, k4);
        out.append(reinterpret_cast<char *>(k4), 4);
      } else if (lum) {
        out += static_cast<char>(rgb[0]);
      } else {
        out.append(reinterpret_cast<char *>(rgb), 3);
      }
    }
  }
  return out;
}

// The byte form of cmyk_of, with integer division rounding down. RGB (128, 64, 0) has the
// complements 127, 191 and 255, so k = 127 and the inks are 0, 127 and 255.
void cmyk_bytes(const UCHAR rgb[3], UCHAR out[4]) {
  const int c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
  const int k = std::min(c, std::min(m, y));
  // Black would divide by zero below; like cmyk_of it gets every ink in full.
  if (k == 255) {
    out[0] = out[1] = out[2] = out[3] = 255;
    return;
  }
  out[0] = static_cast<UCHAR>((c - k) * 255 / (255 - k));
  out[1] = static_cast<UCHAR>((m - k) * 255 / (255 - k));
  out[2] = static_cast<UCHAR>((y - k) * 255 / (255 - k));
  out[3] = static_cast<UCHAR>(k);
}

// Encodes groups of four bytes as five base-85 digits, and ends with the marker that closes the
// decode filter. line_len must be above zero, because the size estimate divides by it.
std::string ascii85(const UCHAR *data, int64_t n, int line_len) {
  std::string s;
  s.reserve(static_cast<size_t>(n / 4 * 5 + n / line_len * 2 + 16));
  int col = 0;
  auto emit = [&](char c) {
    s += c;
    // Line ends are not counted as characters and may fall inside a group; the decode filter skips
    // white space.
    if (++col == line_len) {
      s += "\r\n";
      col = 0;
    }
  };
  for (int64_t i = 0; i < n; i += 4) {
    const int64_t left = n - i;
    const int take = left >= 4 ? 4 : static_cast<int>(left);
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) v = (v << 8) | (j < take ? data[i + j] : 0u);
    // The short form is only for a complete group of zeros. A shorter last group is spelled out,
    // since its number of digits tells the decoder how many bytes it holds.
    if (take == 4 && v == 0) {
      emit('z');
      continue;
    }
    char g[5];
    for (int j = 4; j >= 0; --j) {
      g[j] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    // A last group of k bytes, padded with zeros, is written as k + 1 digits. The single byte 0x41
    // gives the digits 20 and 75, written "5l".
    for (int j = 0; j < take + 1; ++j) emit(g[j]);
  }
  s += "~>\r\n";
  return s;
}

std::string header(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, bool cmyk, bool fonts) {
  char when[64] = "Thu Jan  1 00:00:00 1970";
  const std::time_t now = std::time(nullptr);
  std::tm tmv{};
  // If the local time cannot be had, the preset text stays, so the comment always has a date.
  if (localtime_r(&now, &tmv)) std::strftime(when, sizeof when, "%a %b %d %T %Y", &tmv);
  (void)ctx;
  // Plain strings carry their percent signs as they stand; those that pass through fmt have to
  // double them.
  std::string s = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
  s += fmt("%%%%Creator: KWO %s\r\n", KWO_Version_String());
  s += fmt("%%%%CreationDate: %s\r\n", when);
  s += fmt("%%%%Title: %s\r\n", "KWO Clipboard");
  s += fmt("%%%%BoundingBox: 0 0 %d %d\r\n", w, h);
  if (cmyk) s += "%%LanguageLevel: 2\r\n";
  // Promises the font list at the end, since the fonts are known only after the page has been
  // walked. KWO_PsWriteDocument writes it into the trailer.
  if (fonts) s += "%%DocumentFonts: (atend)\r\n";
  s += "%%EndComments\r\n";
  return s;
}

std::string gray_fallback() {
  // Defines colorimage only for interpreters that lack it. The substitute drops the component
  // count and the flag, and bwproc averages each RGB triple to one gray byte for image: 30, 60 and
  // 90 give 60.
  return "/bwproc { dup length 3 idiv string 0 1 2 index length 1 sub {\r\n"
         " 2 index 1 index 3 mul get 3 index 2 index 3 mul 1 add get add\r\n"
         " 3 index 2 index 3 mul 2 add get add 3 idiv 2 index 3 1 roll put } for exch pop } bind def\r\n"
         "/colorimage where { pop } { /colorimage { pop pop /rgbproc exch def\r\n"
         " { rgbproc 768 string readstring pop bwproc } image } bind def } ifelse\r\n";
}

}  // namespace kwo_vec

namespace {

// The Gouraud triangle procedures for n colour components (3 RGB, 4 CMYK).
std::string gouraud_prolog(bool cmyk) {
  // The suffix keeps the names of the two colour models apart.
  const char *sfx = cmyk ? "CMYK" : "";
  const int n = cmyk ? 4 : 3;
  std::string s = "% smooth-shaded triangles: split at the edge midpoints while the colours differ\r\n";
  // Colours are on a scale of 0 to 1, and every split halves the differences. A full step of 1
  // goes through 0.5, 0.25 and 0.125 to 0.0625, so it is split four times, into 256 flat pieces.
  s += "/threshold 0.1 def\r\n";
  s += fmt("/triangle%s { /tc exch def /tp exch def tc aload pop %s N tp 0 get tp 3 get M\r\n"
           " tp 1 get tp 4 get L tp 2 get tp 5 get L CP F } bd\r\n",
           sfx, cmyk ? "setcmykcolor" : "setrgbcolor");
  s += "/computediff1 { sub abs threshold ge } bd\r\n";
  // The loop limit of a PostScript for is inclusive, hence n - 1. The results are joined with or,
  // so one component that differs enough causes a split.
  s += fmt("/computediff3%s { /cb exch def /ca exch def false 0 1 %d { dup ca exch get exch cb exch get\r\n"
           " computediff1 or } for } bd\r\n",
           sfx, n - 1);
  s += fmt("/middlecolor%s { /cb exch def /ca exch def [ 0 1 %d { dup ca exch get exch cb exch get add 2 div } for ] } bd\r\n",
           sfx, n - 1);
  s += fmt("/gouraudtriangle%s { /gc3 exch def /gc2 exch def /gc1 exch def /gp exch def\r\n", sfx);
  s += fmt(" gc1 gc2 computediff3%s gc2 gc3 computediff3%s gc1 gc3 computediff3%s or or {\r\n", sfx, sfx, sfx);
  s += "  /x1 gp 0 get def /x2 gp 1 get def /x3 gp 2 get def /y1 gp 3 get def /y2 gp 4 get def /y3 gp 5 get def\r\n"
       "  /ax x1 x2 add 2 div def /ay y1 y2 add 2 div def /bx x2 x3 add 2 div def /by y2 y3 add 2 div def\r\n"
       "  /cx x1 x3 add 2 div def /cy y1 y3 add 2 div def\r\n";
  s += fmt("  /ca1 gc1 gc2 middlecolor%s def /cb1 gc2 gc3 middlecolor%s def /cc1 gc1 gc3 middlecolor%s def\r\n", sfx,
           sfx, sfx);
  // The operands of all four smaller triangles are pushed before the first call. The recursion
  // redefines x1, ax, ca1 and the others, so values read after a call would belong to another
  // triangle.
  s += "  [x1 ax cx y1 ay cy] gc1 ca1 cc1 [ax x2 bx ay y2 by] ca1 gc2 cb1\r\n"
       "  [cx bx x3 cy by y3] cc1 cb1 gc3 [ax bx cx ay by cy] ca1 cb1 cc1\r\n";
  s += fmt("  gouraudtriangle%s gouraudtriangle%s gouraudtriangle%s gouraudtriangle%s\r\n", sfx, sfx, sfx, sfx);
  // Once the corners are close enough, the piece is filled with the average of their colours.
  s += fmt(" } { gp [ 0 1 %d { dup gc1 exch get exch dup gc2 exch get exch gc3 exch get add add 3 div } for ]\r\n"
           "  triangle%s } ifelse } def\r\n",
           n - 1, sfx);
  // One name for both colour models, so Page::triangle need not tell them apart.
  s += fmt("/GT /gouraudtriangle%s ld\r\n", sfx);
  return s;
}

double unit_scale(double pixel_size) {
  // Pixel sizes are in hundredths of a millimetre, 2540 to the inch, against 72 points: 25.4 gives
  // 0.72.
  const double s = pixel_size * 72.0 / 2540.0;
  // Nearly 1 counts as exactly 1, which lets the caller leave out the scale line.
  return std::fabs(s - 1.0) <= 0.001 ? 1.0 : s;
}

}  // namespace

extern "C" {

void KWO_PsFontName(const char *requested, char out[80]) {
  const char *name = requested ? requested : "";
  for (const PsFontRow &row : kPsFonts) {
    // The first row whose prefix fits wins, so the order of the table matters if prefixes overlap.
    if (strncasecmp(name, row.prefix, std::strlen(row.prefix)) != 0) continue;
    const char *rest = name + std::strlen(row.prefix);
    // "Helvetica Bold Italic" leaves " Bold Italic" after the prefix, giving 1 + 2 = 3 and so
    // Arimo-BoldItalic. Oblique counts as italic.
    const int col = (has_word(rest, "bold") ? 1 : 0) + (has_word(rest, "italic") || has_word(rest, "oblique") ? 2 : 0);
    std::snprintf(out, 80, "%s", row.names[col]);
    return;
  }
  // Other names are turned into one PostScript word: blanks go, the first '*' becomes '-' and
  // later ones vanish, so "My Font*Bold*Italic" becomes MyFont-BoldItalic. At most 79 characters
  // are kept; a null name gives an empty string.
  int n = 0;
  bool star = false;
  for (const char *p = name; *p && n < 79; ++p) {
    if (*p == ' ') continue;
    if (*p == '*') {
      if (!star) out[n++] = '-';
      star = true;
      continue;
    }
    out[n++] = *p;
  }
  out[n] = 0;
}

int KWO_PsIncludeFontFileFrom(const char *root, const char *name, KWO_DS_CONTEXT *ctx, int action,
                               KWO_MSG_ERRSTATE *errstate) {
  char path[KWO_PATH_BUFSIZE];
  const char *sub[] = {"resource", "fonts", "ps"};
  KWO_FilePathFromRoot(0, path, root, name, "pfa", 3, sub);
  std::FILE *f = std::fopen(path, "rb");
  // Having no font file is an ordinary case and gives no message.
  if (!f) return 0;
  char line[1025];
  int ok = 1;
  // The same choice of writer as in Out::put. A line of the file longer than the buffer simply
  // goes out in several pieces.
  auto write = ctx->dist && ctx->dist->WriteVectorText ? ctx->dist->WriteVectorText : KWO_VectorWriteText;
  while (ok && std::fgets(line, sizeof line, f)) ok = write(ctx, line, action, errstate);
  std::fclose(f);
  return ok;
}

int KWO_PsIncludeFontFile(const char *name, KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  return KWO_PsIncludeFontFileFrom(KWO_FilePathDistDir(), name, ctx, action, errstate);
}

// Compares whole entries of the blank-separated list: "Arimo" is not found in "Arimo-Bold ".
int KWO_PsFontListHas(const char *list, const char *name) {
  if (!list || !name) return 0;
  const size_t n = std::strlen(name);
  for (const char *p = list; *p;) {
    const char *blank = std::strchr(p, ' ');
    const size_t len = blank ? static_cast<size_t>(blank - p) : std::strlen(p);
    if (len == n && std::strncmp(p, name, n) == 0) return 1;
    if (!blank) break;
    p = blank + 1;
  }
  return 0;
}

int KWO_PsFontListAdd(KWO_DS_CONTEXT *ctx, const char *name, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx->psFontList) return 1;  // no font list: text of a non-PostScript document
  // Two more bytes, for the blank behind the name and the terminator.
  const size_t used = std::strlen(ctx->psFontList), need = used + std::strlen(name) + 2;
  if (need > static_cast<size_t>(ctx->psFontListCapacity)) {
    // Doubling starts from the present capacity, which must be above zero when there is a list.
    size_t cap = static_cast<size_t>(ctx->psFontListCapacity);
    while (cap < need) cap *= 2;
    char *grown = static_cast<char *>(KWO_MemAllocErrstate(cap, "realloc PS font list", action, errstate));
    // On failure the old list stays valid and unchanged.
    if (!grown) return 0;
    std::memcpy(grown, ctx->psFontList, used + 1);
    KWO_MemFree(ctx->psFontList);
    ctx->psFontList = grown;
    ctx->psFontListCapacity = static_cast<int32_t>(cap);
  }
  std::strcat(ctx->psFontList, name);
  std::strcat(ctx->psFontList, " ");
  return 1;
}

// Turns a 16-bit stipple, lowest bit first, into the alternating on and off lengths of setdash. An
// on run must come first, so the leading k off bits move to the end and the offset makes up for
// it. Returns the number of runs, 0 for an empty pattern.
int KWO_PsDashArray(uint32_t pattern, int32_t runs[17], int32_t *offset) {
  pattern &= 0xFFFF;
  int k = 0;
  while (k < 16 && !(pattern & (1u << k))) ++k;
  int n = 0;
  if (k < 16) {
    int bit = k, run = 0;
    int cur = 1;
    for (; bit < 16; ++bit) {
      const int b = (pattern >> bit) & 1;
      if (b == cur) {
        ++run;
      } else {
        runs[n++] = run;
        run = 1;
        cur = b;
      }
    }
    runs[n++] = run;
  }
  // A final gap, if only of length 0, keeps the count even; PostScript would swap on and off at
  // each repeat of an odd array.
  if (n % 2) runs[n++] = 0;
  *offset = 0;
  // For 0x0FF0 k is 4 and the runs are 8 and 4; the gap grows to 8 and the offset is 12, so the
  // line starts with the last 4 units of the gap. The runs then add up to 16 again.
  if (k > 0 && n > 0) {
    runs[n - 1] += k;
    *offset = 16 - k;
  }
  return n;
}

char *KWO_PsAscii85(const UCHAR *data, int64_t n, int line_len, int64_t *out_len) {
  const std::string s = kwo_vec::ascii85(data, n, line_len);
  // The buffer passes to the caller, who frees it with KWO_MemFree. The length reported leaves out
  // the terminator.
  char *r = static_cast<char *>(KWO_MemAllocErrstate(s.size() + 1, "ASCII85 text", MSG_LONGJMP, nullptr));
  std::memcpy(r, s.c_str(), s.size() + 1);
  if (out_len) *out_len = static_cast<int64_t>(s.size());
  return r;
}

int KWO_VectorWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  // Stands in when the caller gives no error state, so that a failure can be kept until it is
  // thrown below.
  KWO_MSG_ERRSTATE local{};
  Out out{ctx, errstate ? errstate : &local};
  Page page(ctx, out);
  kwo_vec::Lut lut;
  if (!lut.fetch(ctx, out.errstate)) {
    KWO_MessageThrowErrstate(action, out.errstate);
    return 0;
  }
  // The page only borrows the colour table; lut has to live until the walk is over.
  page.lut = lut.p;
  page.lut_n = lut.n;
  out.put("N\r\n");
  // The page serves both as the state the walk reads and as the writer it calls for each key.
  kwo_vec::walk_keys(keys, n, page, page, true);
  if (!out.ok) KWO_MessageThrowErrstate(action, out.errstate);
  return out.ok ? 1 : 0;
}

int KWO_PsWriteDocument(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, const int32_t *size, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  KWO_MSG_ERRSTATE local{};
  Out out{ctx, errstate ? errstate : &local};
  const uint32_t o = ctx->vectorOptions;
  const bool cmyk = (o & KWO_VEC_CMYK) != 0;
  // A resolution that is not set counts as one pixel to a point, which also makes unit_scale
  // return 1.
  const double sx = ctx->vectorResolution[0] > 0 ? ctx->vectorResolution[0] : 35.27777777777778;
  const double sy = ctx->vectorResolution[1] > 0 ? ctx->vectorResolution[1] : 35.27777777777778;
  // The size in points, rounded to the nearest: 100 pixels of 25.4 give 72.
  const int32_t W = static_cast<int32_t>(std::floor(size[2] * 72.0 / (2540.0 / sx) + 0.5));
  const int32_t H = static_cast<int32_t>(std::floor(size[3] * 72.0 / (2540.0 / sy) + 0.5));
  out.put(kwo_vec::header(ctx, W, H, cmyk, (o & KWO_VEC_TEXT_SEEN) != 0));
  // bd and ld are defined first because the following definitions use them. The dictionary opened
  // here is closed by the end in the trailer.
  std::string p = "/KWODict dup 20 dict def load\r\nbegin\r\n/bd {bind def} bind def\r\n/ld {load def} bd\r\n";
  p += "/CP /closepath ld\r\n/F /fill ld\r\n/L /lineto ld\r\n/M /moveto ld\r\n/N /newpath ld\r\n"
       "/R /setrgbcolor ld\r\n/S /stroke ld\r\n/T /show ld\r\n/GS /gsave ld\r\n/GR /grestore ld\r\n";
  p += "/STDFONT { findfont exch scalefont setfont } bind def\r\n";
  // A font's encoding cannot be changed in place, so ISOFONT copies the dictionary without its FID
  // entry, puts in the Latin-1 encoding and defines the copy as a new font.
  p += "/ISOFONT { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\r\n"
       " /Encoding ISOLatin1Encoding def currentdict end /kwotmpfont exch definefont exch scalefont setfont } bind def\r\n";
  p += cmyk ? std::string("/K/setcmykcolor ld\r\n") : kwo_vec::gray_fallback();
  // Only a document that was captured with smooth triangles carries these procedures, and Page
  // uses GT only for those.
  if ((o & KWO_VEC_SHADING) && (o & KWO_VEC_SMOOTH_SEEN)) p += gouraud_prolog(cmyk);
  p += "%%EndProlog\r\n\r\n2.613 setmiterlimit\r\n0 setlinejoin\r\n0 setlinecap\r\n\r\ngsave\r\n";
  const double fx = unit_scale(sx), fy = unit_scale(sy);
  if (fx != 1.0 || fy != 1.0) p += kwo_vec::fmt("%g %g scale\r\n", fx, fy);
  out.put(p);
  // The page writes through an Out of its own, so its failure has to be carried over into this
  // one. Its message is suppressed and thrown once, at the end.
  if (out.ok && n > 0 && !KWO_VectorWritePage(ctx, keys, n, MSG_SUPPRESS, out.errstate)) out.ok = false;
  out.put("end\r\ngrestore\r\nshowpage\r\n%%Trailer\r\n");
  if ((o & KWO_VEC_TEXT_SEEN) && ctx->psFontList && ctx->psFontList[0]) {
    std::string list = ctx->psFontList, t;
    size_t at = 0;
    bool first = true;
    while (at < list.size()) {
      const size_t blank = list.find(' ', at);
      const std::string name = list.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
      // The first font follows the DocumentFonts keyword and the others go on continuation lines:
      // "Arimo Tinos-Bold " gives two lines, and the closing blank ends the loop.
      if (!name.empty()) t += (first ? "%%DocumentFonts: " : "%%+ ") + name + "\r\n";
      first = false;
      if (blank == std::string::npos) break;
      at = blank + 1;
    }
    out.put(t);
  }
  out.put("%%EOF\r\n");
  // The list belongs to one document and is released on success and failure alike. This comes
  // before the throw, because action may leave the function for good.
  if (ctx->psFontList) KWO_MemFree(ctx->psFontList);
  ctx->psFontList = nullptr;
  ctx->psFontListCapacity = 0;
  if (!out.ok) KWO_MessageThrowErrstate(action, out.errstate);
  return out.ok ? 1 : 0;
}

}  // extern "C"
