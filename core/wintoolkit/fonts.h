// Fonts of widgets: the default widget font (DejaVu Sans, em 12 px), text
// metrics and extents measured by FreeType without hinting (so that the
// numbers do not depend on rasteriser settings), and the reference-counted
// font table each table widget keeps. Fonts are the WIN device's font
// records, made from font strings by KWO_WinFontCreate.
#pragma once
#include <cstdint>

#include "ddevices/win_toolkit.h"

extern "C" {

// Text metrics of a font, in pixels.
typedef struct {
  int32_t tmHeight;            // ascent + descent
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;   // height - em
  int32_t tmExternalLeading;   // the font's line gap
  int32_t tmAveCharWidth;      // from the OS/2 table (advance of "x" without one)
  int32_t tmMaxCharWidth;
  int32_t cw;                  // advance of "0"
} KWO_WIN_TEXTMETRIC;

// The font string of the default widget font.
#define KWO_WIN_DEFAULT_GUI_FONT "DejaVu Sans*-12"

// The default widget font, made once; null when it cannot be made.
KWO_EXPORT kwo_win::Font *KWO_WinDefaultGuiFont(void);

// Metrics of the font (the default widget font when null) and the extent of
// the text: width the sum of its advances with kerning, height tmHeight;
// without text width 0. Answers metrics (zeroed, width and height left
// unchanged, when there is no font).
KWO_EXPORT KWO_WIN_TEXTMETRIC *KWO_WinTextExtent(KWO_WIN_TEXTMETRIC *metrics, const char *text, kwo_win::Font *font,
                                                 int *width, int *height);

// A table widget's fonts: at most 99 in use, each with its reference count.
typedef struct {
  struct {
    kwo_win::Font *font;
    int32_t count;
  } entries[100];
  int16_t used;
} KWO_WinFontTable;

// The font of a font string from the table (one more reference), or made
// and added; null when it cannot be made or the table is full. Font-string
// errors jump.
KWO_EXPORT kwo_win::Font *KWO_WinFontCacheGet(KWO_WinFontTable *table, const char *font_string);
// Drops one reference of the entry equal to the font; the last one frees it.
KWO_EXPORT void KWO_WinFontCacheRelease(KWO_WinFontTable *table, kwo_win::Font *font);
// Index of the first entry equal to the font (same face and attributes), -1.
KWO_EXPORT int16_t KWO_WinFontTableFind(KWO_WinFontTable *table, kwo_win::Font *font);
// Frees every font of the table and empties it.
KWO_EXPORT void KWO_WinFontListFree(KWO_WinFontTable *table);
// Empties the table without freeing its fonts (they were handed on).
KWO_EXPORT void KWO_WinFontListReset(KWO_WinFontTable *table);
}
