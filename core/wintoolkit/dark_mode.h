// Colours of the widget toolkit, light or dark. The preference KWO_THEME
// picks the scheme at start-up: 0 light, 1 dark, 99 the desktop's while
// windows are shown (light without a display). Light colours come from a
// table of ours; dark ones from the colour file
// <dist>/resource/colors/darkmodecolors.txt (lines NAME=0xRRGGBB over the
// 37 colour indices: the 31 system ones and 31 to 36 of the toolkit). Every
// colour the toolkit uses is asked for by index through
// KWO_DarkModeSysColor; colours are 0x00BBGGRR words (red in the low byte).
#pragma once
#include <cstdint>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"

namespace kwo_wt {

constexpr int kColorCount = 37;
constexpr uint32_t kNoColor = 0xFFFFFFFFu;

struct ColorEntry {
  int index = 0;
  const char *name = nullptr;  // null when no name of the list has this index
  uint32_t color = 0;
};

// The light colour of an index (0..36).
uint32_t light_color(int index);

// Fills a table: every name of the colour list, the colours the light ones,
// or with dark set the placeholder RGB(255, 255, 250) for all but 13, 14,
// 20, 29 and 35.
void color_table_init(ColorEntry table[kColorCount], bool dark);

// Applies colour-file text to a table. Lines with unknown names or without
// a 0x value are passed over; a value that is not 1 to 6 hexadecimal digits
// on a line of a known name, or a NUL byte, is damage: false, with the line
// number and the reason (the table is then partly written).
bool color_text_apply(const std::string &text, ColorEntry table[kColorCount], int *line, std::string *why);

// The text of the dark colours built in (the same as the shipped file).
const char *builtin_dark_text();

// Builds the dark table from a file: 0 when the file cannot be opened; 1
// when read; 2 when damaged (a warning printed, the built-in colours used).
int dark_table_from_file(const char *path, ColorEntry table[kColorCount]);

// The start-up step for a scheme, with the colour file at path (the
// installation's when null): dark without a colour file stays light; any
// scheme but 0, 1 and 99 is light.
void dark_mode_setup(int theme, const char *path);

}  // namespace kwo_wt

extern "C" {

// The record of WIDGET_SYSTEM_COLORS: 25 (red, green, blue) INT triples.
typedef struct WIDGET_COLORS_REC_s {
  KWO_INT rgb[25][3];
} KWO_WIN_SYSTEM_COLORS;

// The start-up step: reads KWO_THEME and sets the scheme (runs once; the
// colour queries run it when start-up has not).
KWO_EXPORT void KWO_WinDarkModeStartup(void);
// Sets the scheme: 0 light, 1 dark, 99 the desktop's (light until a
// presenter reports a dark desktop); other values change nothing.
KWO_EXPORT void KWO_WinDarkModeSet(int mode);
// The presenter reports the desktop's scheme while windows are shown; it
// counts while the scheme asked for is 99.
KWO_EXPORT void KWO_DarkModeDesktopChanged(int dark);
KWO_EXPORT int KWO_DarkModeIsOn(void);
// The colour table for the scheme now, or null when dark colours were asked
// for and the colour file cannot be opened.
KWO_EXPORT const kwo_wt::ColorEntry *KWO_WinSystemColorTable(void);
// Reads the colour file (the installation's when path is null) into the
// dark table: 0 when it cannot be opened, else 1.
KWO_EXPORT int KWO_DarkModeReadColorFile(const char *path);
// 0xFFFFFFFF for an index outside 0..36, and in dark mode for an index
// without a name (12, 25, 27, 28).
KWO_EXPORT uint32_t KWO_DarkModeSysColor(int index);
KWO_EXPORT uint32_t KWO_DarkModeTextColor(void);
KWO_EXPORT uint32_t KWO_DarkModeWindowColor(void);
// The colour a brush of the index paints with (there are no brushes here).
KWO_EXPORT uint32_t KWO_DarkModeGetBrush(int index);
// SYSTEM_COLORS of WIDGET_INFO; the widget is not read.
KWO_EXPORT void KWO_WinWidgetSystemColors(WIDGET_REC *rec, KWO_WIN_SYSTEM_COLORS *out);
}
