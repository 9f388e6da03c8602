// Widget fonts, metrics and the font table (fonts.h).
#include "wintoolkit/fonts.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

using kwo_win::Font;

namespace {

// A length in font units at the face's size, in pixels (not rounded).
double scaled(FT_Face face, FT_Long units, bool x) {
  // FT_MulFix applies the 16.16 scale and leaves 26.6 pixels, hence the division by 64. With 2048
  // units per em at 12 px the scale is 24576, so 2048 units give 768, which is 12.0 px.
  const FT_Fixed s = x ? face->size->metrics.x_scale : face->size->metrics.y_scale;
  return static_cast<double>(FT_MulFix(units, s)) / 64.0;
}

int round_px(double v) { return static_cast<int>(std::lround(v)); }

// What measuring has learnt of a face, kept on the face itself (its generic
// slot, freed with it): the metrics and the advances of the glyphs met so
// far, since loading a glyph is the bulk of every measurement.
struct FaceMemo {
  // Stays false while only advances have been gathered; KWO_WinTextExtent sets it once tm is
  // filled.
  bool have_metrics = false;
  KWO_WIN_TEXTMETRIC tm{};
  // Keyed by glyph index, not character. The values are pixels, so they hold only while the face
  // keeps the size it was measured at.
  std::unordered_map<FT_UInt, double> advances;
};

// FreeType calls this with the face itself when the face is destroyed. Its address also serves as
// the mark by which memo_of knows the slot is ours.
void memo_free(void *object) {
  auto face = static_cast<FT_Face>(object);
  delete static_cast<FaceMemo *>(face->generic.data);
  face->generic.data = nullptr;
}

// The face's memo, null when its generic slot belongs to someone else.
FaceMemo *memo_of(FT_Face face) {
  if (face->generic.finalizer == memo_free) return static_cast<FaceMemo *>(face->generic.data);
  if (face->generic.data || face->generic.finalizer) return nullptr;
  // Out of memory is no error here: callers take null to mean measuring without a memo.
  auto *m = new (std::nothrow) FaceMemo;
  if (!m) return nullptr;
  face->generic.data = m;
  face->generic.finalizer = memo_free;
  return m;
}

double load_advance(FT_Face face, FT_UInt glyph) {
  // A nonzero result is a FreeType error and counts as no width. linearHoriAdvance is in 16.16
  // pixels, so 498073 is about 7.6.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0.0;
  return static_cast<double>(face->glyph->linearHoriAdvance) / 65536.0;
}

// The advance of a character in pixels, unhinted; 0 when the face has no glyph.
double advance(FT_Face face, FT_UInt glyph) {
  FaceMemo *m = memo_of(face);
  if (!m) return load_advance(face, glyph);
  auto hit = m->advances.find(glyph);
  if (hit != m->advances.end()) return hit->second;
  const double a = load_advance(face, glyph);
  // A failed load is stored as 0 too, so that glyph is not tried again.
  m->advances.emplace(glyph, a);
  return a;
}

void metrics_of(FT_Face face, KWO_WIN_TEXTMETRIC *m) {
  // FreeType's descender is negative below the baseline; negating it makes tmDescent a positive
  // distance.
  const double asc = scaled(face, face->ascender, false), desc = scaled(face, -face->descender, false);
  m->tmAscent = round_px(asc);
  m->tmDescent = round_px(desc);
  // Summed from the rounded parts so that the three fields always agree: 10.5 and 2.5 give 11 + 3
  // = 14, where rounding the sum would give 13.
  m->tmHeight = m->tmAscent + m->tmDescent;
  const double em = scaled(face, face->units_per_EM, false);
  m->tmInternalLeading = std::max(0, m->tmHeight - round_px(em));
  // The descender is negative, so adding it subtracts its depth: height 2400, ascender 1900 and
  // descender -483 leave a gap of 17 units.
  const FT_Long gap = face->height - face->ascender + face->descender;
  m->tmExternalLeading = std::max(0, round_px(scaled(face, gap, false)));
  m->tmMaxCharWidth = round_px(scaled(face, face->max_advance_width, true));
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
    m->tmAveCharWidth = round_px(scaled(face, os2->xAvgCharWidth, true));
  else
    m->tmAveCharWidth = round_px(advance(face, FT_Get_Char_Index(face, 'x')));
  m->cw = round_px(advance(face, FT_Get_Char_Index(face, '0')));
}

// Sums in fractions of a pixel and leaves rounding to the caller, so errors do not build up over a
// long text.
double text_advance(FT_Face face, const char *text) {
  double w = 0.0;
  FT_UInt prev = 0;
  const bool kern = FT_HAS_KERNING(face);
  for (uint32_t c : kwo_win::code_points(text)) {
    const FT_UInt g = FT_Get_Char_Index(face, c);
    // Glyph 0 means the face lacks the character; no kerning is looked up on either side of it.
    if (kern && prev && g) {
      FT_Vector k{};
      if (!FT_Get_Kerning(face, prev, g, FT_KERNING_UNFITTED, &k)) w += static_cast<double>(k.x) / 64.0;
    }
    w += advance(face, g);
    prev = g;
  }
  return w;
}

// Compares descriptions, not pointers or FreeType faces, so a font just made from a string matches
// an equal one already in a table.
bool same_font(const Font *a, const Font *b) {
  return a->height == b->height && a->weight == b->weight && a->italic == b->italic && a->underline == b->underline &&
         a->strikeout == b->strikeout && a->quality == b->quality && a->pitch_family == b->pitch_family &&
         a->face == b->face;
}

void font_delete(Font *f) { kwo_win::font_free(f); }

}  // namespace

extern "C" {

Font *KWO_WinDefaultGuiFont(void) {
  static Font *f = nullptr;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed creation is not repeated and later calls answer null.
    tried = true;
    f = KWO_WinFontCreate(KWO_WIN_DEFAULT_GUI_FONT);
  }
  return f;
}

KWO_WIN_TEXTMETRIC *KWO_WinTextExtent(KWO_WIN_TEXTMETRIC *metrics, const char *text, Font *font, int *width,
                                      int *height) {
  std::memset(metrics, 0, sizeof *metrics);
  if (!font) font = KWO_WinDefaultGuiFont();
  if (!font || !font->ft) return metrics;
  auto face = static_cast<FT_Face>(font->ft);
  FaceMemo *memo = memo_of(face);
  if (memo && memo->have_metrics) {
    *metrics = memo->tm;
  } else {
    metrics_of(face, metrics);
    if (memo) {
      memo->tm = *metrics;
      memo->have_metrics = true;
    }
  }
  const double w = text && *text ? text_advance(face, text) : 0.0;
  // The cap of 2^30 keeps the width within an int.
  if (width) *width = static_cast<int>(std::min(std::lround(w), 1L << 30));
  if (height) *height = metrics->tmHeight;
  return metrics;
}

Font *KWO_WinFontCacheGet(KWO_WinFontTable *table, const char *font_string) {
  // The lookup needs a Font to compare with, so one is made first; on a hit it is freed and the
  // table's own font is returned.
  Font *f = KWO_WinFontCreate(font_string);
  if (!f) return nullptr;
  const int16_t at = KWO_WinFontTableFind(table, f);
  if (at >= 0) {
    font_delete(f);
    table->entries[at].count++;
    return table->entries[at].font;
  }
  // used stops at 99, one short of the 100 slots.
  if (table->used >= 99) {
    font_delete(f);
    return nullptr;
  }
  table->entries[table->used].font = f;
  table->entries[table->used].count = 1;
  table->used++;
  return f;
}

void KWO_WinFontCacheRelease(KWO_WinFontTable *table, Font *font) {
  const int16_t at = font ? KWO_WinFontTableFind(table, font) : -1;
  if (at < 0) return;
  // The font may be an equal one rather than the table's own pointer. While references remain, the
  // entry stays as it is.
  if (--table->entries[at].count > 0) return;
  font_delete(table->entries[at].font);
  // Closes the hole, so indices found earlier may no longer hold. With used 3 and entry 0 freed,
  // entries 1 and 2 move to 0 and 1, and slot 2 is cleared without freeing, since its font now
  // lives in slot 1.
  for (int i = at; i + 1 < table->used; ++i) table->entries[i] = table->entries[i + 1];
  table->used--;
  table->entries[table->used].font = nullptr;
  table->entries[table->used].count = 0;
}

int16_t KWO_WinFontTableFind(KWO_WinFontTable *table, Font *font) {
  if (!table || !font) return -1;
  for (int16_t i = 0; i < table->used; ++i)
    if (table->entries[i].font && same_font(table->entries[i].font, font)) return i;
  return -1;
}

void KWO_WinFontListFree(KWO_WinFontTable *table) {
  // Reference counts are ignored: pointers still held to these fonts are invalid afterwards.
  for (int i = 0; i < table->used; ++i) {
    font_delete(table->entries[i].font);
    table->entries[i].font = nullptr;
    table->entries[i].count = 0;
  }
  table->used = 0;
}

void KWO_WinFontListReset(KWO_WinFontTable *table) {
  for (int i = 0; i < table->used; ++i) {
    table->entries[i].font = nullptr;
    table->entries[i].count = 0;
  }
  table->used = 0;
}

}  // extern "C"
