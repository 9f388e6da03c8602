// PostScript fonts and text of the PS device: the table of the 35 standard
// fonts and 19 user slots, font choice by family and style keywords or by
// name, the "!n" font mapping, the font map and metric files of the
// installation, and the device's own text with its "!" commands.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "devservices/truetype.h"
#include "ps_int.h"

namespace kwo_ps {

namespace {

// Fonts are known throughout by their index in one table of 54 slots, of which the first 35 are
// fixed and the rest are handed out by name. Keywords resolve to such an index, and select_font
// makes it current and writes it into an open page. Text is cut into pieces by parse_text and run
// through twice in draw_text, once to measure it with the font's metrics and once to write it.
// Size, current font, mapping and loaded widths sit in the shared State.
constexpr int kFonts = 54, kFirstUser = 35;
// Marks a user slot as free; font_by_name compares slot names with it.
const char *const kUndefined = "<Undefined-User-Font>";

// The order is fixed: kStyles, kFamilyDefault, the initial font and font_map in State, and the two
// exceptions in reset_fonts all refer to these positions. Index 2, for example, is Helvetica.
const char *const kStandard[kFirstUser] = {
    "NewCenturySchlbk-Italic", "Bookman-LightItalic", "Helvetica", "Courier-Bold", "Helvetica-Narrow-Bold",
    "Courier-BoldOblique", "Times-Italic", "Times-Bold", "NewCenturySchlbk-Roman", "Helvetica-Narrow-Oblique",
    "Bookman-DemiItalic", "Symbol", "Bookman-Demi", "Helvetica-BoldOblique", "Bookman-Light", "Helvetica-Oblique",
    "AvantGarde-Book", "AvantGarde-DemiOblique", "AvantGarde-BookOblique", "AvantGarde-Demi", "Helvetica-Narrow",
    "ZapfChancery-MediumItalic", "Courier-Oblique", "NewCenturySchlbk-BoldItalic", "Helvetica-Bold", "Times-Roman",
    "Times-BoldItalic", "Helvetica-Narrow-BoldOblique", "NewCenturySchlbk-Bold", "Palatino-Bold", "Courier",
    "Palatino-Italic", "Palatino-Roman", "Palatino-BoldItalic", "ZapfDingbats"};

// The metric file and, for good, the reencodable flag come from the font map, and looked_up says
// that they have been read. The two used flags collect the fonts for the resource comments of the
// page and of the document.
struct Font {
  std::string name, metric_file;
  bool looked_up = false, used_in_document = false, used_on_page = false;
  signed char reencodable = 0;
};
Font g_fonts[kFonts];

// Family and style bits to font index; the first entry of a family is its default.
struct StyleFont {
  int family, style, index;
};
// A style must match exactly: family 2 with NARROW (0x10) and BOLD (4) is 0x14 and gives index 4.
// Families 5, 7 and 8 have no entry for style 0, so naming one of them alone leads to
// kFamilyDefault and its message.
const StyleFont kStyles[] = {
    {0, 0, 35},     {1, 0, 30},    {1, 1, 22},    {1, 4, 3},     {1, 5, 5},     {2, 0, 2},     {2, 1, 15},
    {2, 4, 24},     {2, 5, 13},    {2, 0x10, 20}, {2, 0x11, 9},  {2, 0x14, 4},  {2, 0x15, 27}, {3, 0, 25},
    {3, 2, 6},      {3, 4, 7},     {3, 6, 26},    {4, 0, 8},     {4, 2, 0},     {4, 4, 28},    {4, 6, 23},
    {5, 8, 14},     {5, 0xA, 1},   {5, 0x20, 12}, {5, 0x22, 10}, {6, 0, 11},    {7, 0x40, 16}, {7, 0x20, 19},
    {7, 0x21, 17},  {7, 0x41, 18}, {8, 0x82, 21}, {9, 0, 32},    {9, 2, 31},    {9, 4, 29},    {9, 6, 33},
    {10, 0, 34}};
const int kFamilyDefault[11] = {35, 30, 2, 25, 8, 14, 11, 16, 21, 32, 34};

// Positions of the text commands: offset in digit heights and size factor.
const double kLevelOffset[6] = {0.85, -0.897, -0.419, -0.838, 0.0, 0.8};  // A B D L N U
const double kLevelSize[6] = {1.0, 1.0, 0.62, 0.62, 1.0, 0.62};
const double kLevel2Offset[2] = {0.788, -0.232};  // E I
const double kLevel2Size[2] = {0.44, 0.44};
// The position of N in "ABDLNU". parse_text derives its level values from that string, so the
// string and both level tables must keep the same order.
constexpr int kNormal = 4;

std::string ps_path(const char *file, const char *ext) {
  char path[KWO_PATH_BUFSIZE];
  const char *sub[] = {"resource", "fonts", "ps"};
  KWO_FilePathFromDist(0, path, file, ext, 3, sub);
  return path;
}

struct Stream {
  KWO_SFILE *f;
  explicit Stream(const std::string &path)
      : f(KWO_SFileOpen(KWO_MSG_NO_UNIT, path.c_str(), KWO_FA_READ, 0, 0, 0, nullptr, MSG_LONGJMP, nullptr)) {}
  ~Stream() {
    if (f) KWO_SFileClose(f, 0, nullptr, MSG_SUPPRESS, nullptr);
  }
};

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// An optional "-" and decimal digits; p moves past them.
long read_int(const char *&p) {
  p = skip_blanks(p);
  const bool neg = *p == '-';
  if (neg) ++p;
  long v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return neg ? -v : v;
}

// Fills the one width table in State, whose element 0 names the font it holds, so asking for the
// same font again costs nothing. Element 1 is the height of the digit 1, and element 2 + code is
// the width of a character.
void load_metrics(int index) {
  State &s = st();
  if (s.metrics[0] == index) return;
  std::memset(s.metrics, 0, sizeof s.metrics);
  // Marks the table as holding no font until it is complete; if loading is broken off, the next
  // call starts again rather than using half a table.
  s.metrics[0] = -1;
  Font &f = g_fonts[index];
  // Must come before the encoding test below, because reading the map also sets the reencodable
  // flag.
  if (!f.looked_up) read_font_map();
  if (!f.looked_up) KWO_Message(KWO_M_PS_NOSUCHAFM, MSG_LONGJMP, f.name.c_str());
  Stream in(ps_path(f.metric_file.c_str(), "afm"));
  char line[1025];
  auto skip_past = [&](const char *word) {
    while (KWO_SFileGets(line, sizeof line, in.f))
      if (std::strncmp(line, word, std::strlen(word)) == 0) return;
  };
  // The widths for ISOLatin1 are in a second table of the same file, so the first is passed over.
  if (s.isolatin1 && f.reencodable) skip_past("EndCharMetrics");
  skip_past("StartCharMetrics");
  while (KWO_SFileGets(line, sizeof line, in.f)) {
    const char *p = skip_blanks(line);
    if (std::strncmp(p, "EndCharMetrics", 14) == 0) break;
    if (p[0] != 'C' || (p[1] != ' ' && p[1] != '\t')) continue;
    ++p;
    const long code = read_int(p);
    // Characters outside the encoding have a negative code and no place in the table.
    if (code < 0 || code > 255) continue;
    const char *w = std::strchr(p, 'W');
    if (!w) continue;
    ++w;
    if (*w == 'X') ++w;
    // Code 49 is the digit 1, whose box gives the height that super- and subscripts are measured
    // by. The line "C 49 ; WX 556 ; N one ; B 101 0 359 703 ;" stores 703 - 0 in element 1 and 556
    // in element 51.
    if (code == 49) {
      const char *b = std::strchr(w, 'B');
      if (!b) continue;
      ++b;
      read_int(b);
      const long lower = read_int(b);
      read_int(b);
      const long upper = read_int(b);
      s.metrics[1] = static_cast<short>(upper - lower);
    }
    s.metrics[2 + code] = static_cast<short>(read_int(w));
  }
  s.metrics[0] = static_cast<short>(index);
}

int font_from_style(int family, int style) {
  for (const StyleFont &e : kStyles)
    if (e.family == family && e.style == style) return e.index;
  // An unknown combination falls back to the family's default, and a family out of range to
  // Helvetica.
  const int def = family >= 0 && family <= 10 ? kFamilyDefault[family] : 2;
  KWO_Message(KWO_M_PS_NOSUCHFONT, MSG_INFO, g_fonts[def].name.c_str());
  return def;
}

int font_by_name(const std::string &name) {
  State &s = st();
  // Case is ignored here, although the font map is later searched for the exact spelling.
  for (int i = 0; i < kFonts; ++i)
    if (strcasecmp(g_fonts[i].name.c_str(), name.c_str()) == 0) return i;
  int slot = -1;
  // A new name takes a free user slot, then one that no "!n" command maps to, and if all are
  // mapped the last slot, whose old font is lost.
  for (int i = kFirstUser; i < kFonts && slot < 0; ++i)
    if (g_fonts[i].name == kUndefined) slot = i;
  for (int i = kFirstUser; i < kFonts && slot < 0; ++i) {
    bool mapped = false;
    for (short m : s.font_map) mapped = mapped || m == i;
    if (!mapped) slot = i;
  }
  if (slot < 0) slot = kFonts - 1;
  Font &f = g_fonts[slot];
  f = Font();
  f.name = name;
  // Mapping !20 starts out on the first user slot. When that slot gets a name, the mapping moves
  // on to the next free one, so !20 does not silently become the new font.
  if (s.font_map[17] == slot && slot < kFonts - 1 && g_fonts[slot + 1].name == kUndefined) s.font_map[17] = slot + 1;
  // The cached widths belong to the font that was in this slot before.
  if (s.metrics[0] == slot) s.metrics[0] = -1;
  return slot;
}

// ---- text pieces ----

enum Kind { NONE, LEVEL, LEVEL2, SAVE, RESTORE, REVERT, FONT, IGNORE };
// One step through the text: skip bytes of command, then nchars bytes to show. An escape of 1 is a
// character that needs a backslash, 2 is the bullet; value is a level or a font index, depending
// on the kind.
struct Piece {
  int skip = 0, nchars = 0, escape = 0;
  Kind kind = NONE;
  int value = 0;
};

Piece parse_text(const char *t, bool report, int &one_char) {
  State &s = st();
  Piece p;
  // "!M" sets one_char to 1, the next visible piece is cut to one character and sets 2, and the
  // following call returns a REVERT that takes no input. "!Mab" thus gives the font, "a", the
  // REVERT and "b". Callers must go on while one_char is 2, even at the end of the text.
  if (one_char == 2) {
    one_char = 0;
    p.kind = REVERT;
    return p;
  }
  const char c = *t;
  if (c == '\\' || c == '(' || c == ')') {
    p.nchars = 1;
    p.escape = 1;
  } else if (c == '!') {
    const char n = t[1];
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(n)));
    // At the end of the text n is 0, which strchr would find as the terminator of the list, so it
    // is excluded.
    const char *lv = n ? std::strchr("ABDLNU", u) : nullptr;
    p.skip = 2;
    if (n == '!') {
      p.skip = 1;
      p.nchars = 1;
    } else if (lv) {
      p.kind = LEVEL;
      p.value = static_cast<int>(lv - "ABDLNU");
    } else if (u == 'E' || u == 'I') {
      p.kind = LEVEL2;
      p.value = u == 'I';
    } else if (u == 'S') {
      p.kind = SAVE;
    } else if (u == 'R') {
      p.kind = RESTORE;
    } else if (u == 'X') {
      p.kind = REVERT;
    } else if (u == 'W') {
      p.kind = IGNORE;
    } else if (u == 'G') {
      p.kind = FONT;
      p.value = s.font_map[8];
    } else if (u == 'M' && (t[2] == 'X' || t[2] == 'x')) {
      p.skip = 3;
      p.escape = 2;
    } else if (u == 'M') {
      p.kind = FONT;
      p.value = s.font_map[6];
      one_char = 1;
      return p;
    } else if (n >= '3' && n <= '9') {
      p.kind = FONT;
      p.value = s.font_map[n - '3'];
    } else if ((n == '1' || n == '2') && t[2] >= '0' && t[2] <= '9' && (n - '0') * 10 + (t[2] - '0') <= 20) {
      p.skip = 3;
      p.kind = FONT;
      p.value = s.font_map[(n - '0') * 10 + (t[2] - '0') - 3];
    } else {
      // An unknown command loses its "!" and the rest is shown as text. Just the measuring pass
      // reports, so the message appears once.
      if (report) KWO_Message(KWO_M_BADHERSHCH, MSG_RET, t);
      p.skip = 1;
      p.nchars = static_cast<int>(std::strcspn(t + 1, "\\()!"));
    }
  } else {
    p.nchars = static_cast<int>(std::strcspn(t, "\\()!"));
  }
  if (one_char == 1 && (p.nchars > 0 || p.escape)) {
    if (p.nchars > 1) p.nchars = 1;
    one_char = 2;
  }
  return p;
}

// Bytes a piece takes in the text.
int piece_len(const Piece &p) { return p.skip + (p.escape == 1 ? 1 : p.nchars); }

}  // namespace

void reset_fonts() {
  for (int i = 0; i < kFonts; ++i) {
    g_fonts[i] = Font();
    g_fonts[i].name = i < kFirstUser ? kStandard[i] : kUndefined;
    // Symbol (11) and ZapfDingbats (34) have encodings of their own; user fonts count as not
    // re-encodable until the font map says otherwise.
    g_fonts[i].reencodable = i < kFirstUser && i != 11 && i != 34;
  }
}

const char *font_name(int index) { return index >= 0 && index < kFonts ? g_fonts[index].name.c_str() : ""; }
bool font_reencodable(int index) { return index >= 0 && index < kFonts && g_fonts[index].reencodable; }
bool font_looked_up(int index) { return index >= 0 && index < kFonts && g_fonts[index].looked_up; }

void read_font_map() {
  Stream in(ps_path("font", "map"));
  char line[133];
  while (KWO_SFileGets(line, sizeof line, in.f)) {
    const char *p = skip_blanks(line);
    if (*p == '#' || !*p) continue;
    const size_t n1 = std::strcspn(p, " \t\r\n");
    const std::string name(p, n1);
    p = skip_blanks(p + n1);
    const size_t n2 = std::strcspn(p, " \t\r\n");
    const std::string file(p, n2);
    p = skip_blanks(p + n2);
    const long re = std::strtol(p, nullptr, 10);
    for (Font &f : g_fonts) {
      // The first line for a name wins, since the font is then marked as looked up. Names that are
      // not in the table are passed over, so after a user font is added the map has to be read
      // again, as load_metrics does.
      if (!f.looked_up && f.name == name) {
        f.metric_file = file;
        f.looked_up = true;
        f.reencodable = static_cast<signed char>(re);
        break;
      }
    }
  }
}

void select_font(int index) {
  State &s = st();
  kwo_fd::OutFile &o = out();
  // Without an open page the choice is just remembered, and begin_page calls again to write it
  // during page set-up.
  if (o.open && s.started && s.page_begun) {
    end_path();
    Font &f = g_fonts[index];
    put(3, "%%%%IncludeResource: font %s", f.name.c_str());
    // The size is converted from points to device units, as the page is scaled to these: 12 points
    // at the standard encoding give "423.333 /Helvetica STDFONT".
    put(0, "%g /%s %sFONT", s.font_size / kPtPerUnit, f.name.c_str(), s.isolatin1 && f.reencodable ? "ISO" : "STD");
    f.used_in_document = f.used_on_page = true;
  }
  s.font = index;
}

void page_resources(bool document_end) {
  bool first = true;
  for (Font &f : g_fonts) {
    // Each flag is cleared as it is reported, so the next page or document collects its fonts
    // anew.
    bool &flag = document_end ? f.used_in_document : f.used_on_page;
    if (!flag) continue;
    flag = false;
    put(3, "%s font %s", first ? (document_end ? "%%DocumentNeededResources:" : "%%PageResources:") : "%%+",
        f.name.c_str());
    first = false;
  }
}

void font_keywords(KWO_LONG glyph_given, KWO_LONG glyph_cache, float font_size, KWO_LONG family, KWO_LONG style, int font_given,
                   const std::string &font_name_kw, KWO_LONG tt_font, KWO_LONG font_index, int iso_given,
                   KWO_LONG iso) {
  State &s = st();
  KWO_GR_DEVICE &d = dev();
  // The font to select at the end, or -1 for none. Later keywords overwrite earlier ones, so a
  // font name wins over family and style.
  int n = -1;
  bool size_applied = false;
  if (glyph_given) KWO_tt_SetCacheSize(KWO_tt_GetContext(&d), static_cast<int>(glyph_cache));
  if (font_given && tt_font) {
    // A TrueType font by name: kept for the TrueType text path and HELP; the
    // PostScript font stays as it is.
    if (font_name_kw.empty() || !kwo_tt_select_font(KWO_tt_GetContext(&d), font_name_kw.c_str()))
      KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, font_name_kw.c_str());
    s.tt_font_name = font_name_kw;
    // Keeps the name from being looked up as a PostScript font as well.
    font_given = 0;
  }
  if (font_size != 0.0f && font_size != s.font_size) {
    n = s.font;
    s.font_size = font_size;
    // The character cell follows the font size: 12 points give 222 by 352 units, 6 points give 111
    // by 176.
    d.x_ch_size = static_cast<KWO_LONG>(std::trunc(font_size / 12.0 * 222.25));
    d.y_ch_size = static_cast<KWO_LONG>(std::trunc(font_size / 12.0 * 352.77777777777777));
    size_applied = true;
  }
  // A style without a family applies to Helvetica.
  if (family || style) n = font_from_style(family ? static_cast<int>(family) : 2, static_cast<int>(style));
  if (font_given && !font_name_kw.empty()) n = font_by_name(font_name_kw);
  if (font_index != 0) {
    if (font_index < 3 || font_index > 20) KWO_Message(KWO_M_PS_BADFONTIDX, MSG_LONGJMP);
    // With FONT_INDEX the chosen font goes into the "!n" mapping, or the current font if none was
    // named. It does not become the current font too, unless the same call changed the size.
    s.font_map[font_index - 3] = static_cast<short>(n >= 0 ? n : s.font);
    if (n >= 0 && !size_applied) n = -1;
  }
  if (iso_given && iso != s.isolatin1) {
    s.isolatin1 = static_cast<int>(iso);
    // The two encodings have different widths, so the cached table is dropped, and the font is
    // selected again to switch between its STD and ISO forms.
    s.metrics[0] = -1;
    if (n < 0) n = s.font;
  }
  if (n >= 0) select_font(n);
}

namespace {
// Glues an item into the open string. The channel breaks a line that
// reaches its longest width wherever it stands, which inside a string adds
// a line end to the text or splits an escape; so a string that would
// outgrow the line is continued after a backslash, which PostScript drops
// together with the line end.
void string_item(const char *item) {
  const KWO_POUT_CONTEXT &c = out().ctx;
  // The extra 1 keeps a column for the backslash. If the line holds 75, "\267" still fits at
  // column 70 (70 + 4 + 1 = 75), while at column 71 the string is continued on a new line.
  if (c.column + static_cast<int>(std::strlen(item)) + 1 > c.buf_len) {
    put(12, "\\");
    put(13, "%s", item);
  } else {
    put(12, "%s", item);
  }
}
}  // namespace

int draw_text(KWO_GR_PT *pt, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *str) {
  State &s = st();
  begin_page();
  const int entry_font = s.font;
  const float entry_size = s.font_size;
  load_metrics(entry_font);
  // Measuring pass.
  {
    // A stack of pen positions: !S pushes the current one and !R returns to it, while largest
    // keeps the farthest point reached. Unmatched !R, an eighth nested !S and missing metrics are
    // reported in this pass, before any of the string has been written.
    std::vector<float> widths{0.0f};
    float largest = 0.0f, factor = 1.0f;
    int one_char = 0;
    for (const char *t = str; *t || one_char == 2;) {
      const Piece p = parse_text(t, true, one_char);
      switch (p.kind) {
        case LEVEL: factor = static_cast<float>(kLevelSize[p.value]); break;
        case LEVEL2: factor = static_cast<float>(kLevel2Size[p.value]); break;
        case FONT: load_metrics(p.value); break;
        case SAVE:
          if (widths.size() >= 8) KWO_Message(KWO_M_PS_TOOMANYSAV, MSG_LONGJMP, str);
          widths.push_back(widths.back());
          break;
        case RESTORE:
          if (widths.size() < 2) KWO_Message(KWO_M_PS_RWITHOUTS, MSG_LONGJMP, t);
          largest = std::max(largest, widths.back());
          widths.pop_back();
          break;
        default: break;
      }
      const char *c = t + p.skip;
      // 183 is octal 267, the bullet character that the drawing pass writes.
      if (p.escape == 2) widths.back() += s.metrics[2 + 183] * factor;
      for (int i = 0; i < (p.escape == 1 ? 1 : p.nchars); ++i)
        widths.back() += s.metrics[2 + static_cast<unsigned char>(c[i])] * factor;
      t += piece_len(p);
    }
    // The drawing pass takes its digit height from the table, and that must be the height in the
    // starting font.
    load_metrics(entry_font);
    // Widths are thousandths of the font size; 2540 / 72 turns points into device units. A sum of
    // 556 at 12 points is about 235 units.
    const double width = std::max(widths.back(), largest) * s.font_size * 2540.0 / 72.0 / 1000.0;
    end_path();
    KWO_GR_PT at{};
    at.i.x = kwo_fd::text_x(pt);
    at.i.y = kwo_fd::text_y(pt);
    if (!s.pre_data.empty()) preview_line(&at, &at);
    // Must stand before the gsave: set_color remembers the colour as written, and a grestore would
    // undo it in the PostScript but not in the cache.
    set_color(attr->color);
    put(0, "gsave %d %d translate 0 0 M", at.i.x, at.i.y);
    if (text->orientation != 0.0f) put(0, "%g rotate", text->orientation);
    if (text->size != 1.0f) put(0, "%g dup scale", text->size);
    // Written after rotation and scaling, so the shift runs along the text and the unscaled width
    // is the right measure. Alignment 0.5 moves the start back by half the width.
    if (text->alignment != 0.0f) put(0, "%g 0 N", -(width * text->alignment));
    // Drawing pass.
    int first = kNormal, second = -1, last_first = kNormal, last_second = -1;
    std::vector<std::pair<int, int>> saves;
    int requested = entry_font;
    float size = entry_size;
    bool open = false;
    one_char = 0;
    const double digit = s.metrics[1];
    for (const char *t = str; *t || one_char == 2;) {
      const Piece p = parse_text(t, false, one_char);
      const char *c = t + p.skip;
      t += piece_len(p);
      switch (p.kind) {
        case LEVEL: first = p.value, second = -1; break;
        case LEVEL2: second = p.value; break;
        case FONT: requested = p.value; break;
        case REVERT: requested = entry_font; break;
        default: break;
      }
      // In the ISOLatin1 encoding the bullet is not a character of the string, so the string is
      // closed and a prolog routine draws it.
      if (p.escape == 2 && s.isolatin1) {
        if (open) string_item(") show");
        open = false;
        put(0, "%g ISOBULLET", s.font_size / kPtPerUnit);
        continue;
      }
      // Commands are carried out by operators, which have to stand outside the string.
      if (p.kind != NONE && open) {
        string_item(") show");
        open = false;
      }
      if (p.kind == SAVE) {
        // The position stays on the PostScript operand stack until the matching !R uses it; the
        // level is kept here beside it.
        put(0, "CP");
        saves.emplace_back(first, second);
      } else if (p.kind == RESTORE && !saves.empty()) {
        put(0, "M");
        first = saves.back().first;
        second = saves.back().second;
        saves.pop_back();
      }
      // Level, font and size are written just before visible text, so a run of commands leads to
      // one change.
      if (p.nchars > 0 || p.escape) {
        if (first != last_first || second != last_second) {
          // The second level's offset shrinks with the first level's size: !E after !U lies at
          // 0.788 * 0.62 + 0.8, about 1.29 digit heights. Its size replaces the first level's
          // instead of multiplying it, so 12 points become 5.28.
          const double off2 = second >= 0 ? kLevel2Offset[second] : 0.0;
          const double y = (off2 * kLevelSize[first] + kLevelOffset[first]) * digit * entry_size * kPtPerUnit;
          put(0, "X %g M", static_cast<float>(y));
          size = static_cast<float>(entry_size * (second >= 0 ? kLevel2Size[second] : kLevelSize[first]));
          last_first = first;
          last_second = second;
        }
        if (requested != s.font || size != s.font_size) {
          s.font_size = size;
          select_font(requested);
        }
        if (!open) {
          put(1, "(");
          open = true;
        }
        char item[8];
        if (p.escape == 1) {
          std::snprintf(item, sizeof item, "\\%c", *c);
          string_item(item);
        } else if (p.escape == 2) {
          string_item("\\267");
        } else {
          for (int i = 0; i < p.nchars; ++i) {
            const unsigned char ch = static_cast<unsigned char>(c[i]);
            // Everything outside printable ASCII is written in octal, which keeps the file 7-bit
            // as its header declares; character 233 becomes "\351".
            if (ch < 32 || ch > 126)
              std::snprintf(item, sizeof item, "\\%03o", ch);
            else
              std::snprintf(item, sizeof item, "%c", ch);
            string_item(item);
          }
        }
      }
    }
    if (open) string_item(") show");
    if (requested != s.font || size != s.font_size) {
      s.font_size = size;
      select_font(requested);
    }
    // Drops the coordinate pair of each !S that had no !R, leaving the operand stack as it was
    // found.
    for (size_t i = 0; i < saves.size(); ++i) put(0, "pop pop");
    put(0, "grestore");
    if (entry_font != s.font || entry_size != s.font_size) {
      // The size goes first because select_font reads it. The next caller then finds the font and
      // size that were current before the text.
      s.font_size = entry_size;
      select_font(entry_font);
    }
    s.page_has_output = true;
    return static_cast<int>(std::trunc(std::fabs(text->size) * width));
  }
}

}  // namespace kwo_ps
