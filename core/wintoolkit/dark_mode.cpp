// Light and dark colours of the toolkit (dark_mode.h).
#include "wintoolkit/dark_mode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kwo/files.h"
#include "kwo/prefs.h"

namespace kwo_wt {

namespace {

// Keeps the toolkit's colour scheme: one shared state says which mode was asked for, whether dark
// colours are in use, and holds the dark table. Light colours come from a constant array. Dark
// ones are parsed from a text file when first needed, with a built-in text as the fallback for a
// damaged file. Colour queries first run the startup step, which applies the theme preference
// unless a mode has already been set, and then read whichever table is active.
constexpr uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// Light colours by index, in the spirit of the desktop's light theme.
const uint32_t kLight[kColorCount] = {
    rgb(206, 206, 206),  // 0 scroll bar
    rgb(60, 110, 180),   // 1 desktop
    rgb(235, 235, 235),  // 2 active caption
    rgb(246, 245, 244),  // 3 inactive caption
    rgb(255, 255, 255),  // 4 menu
    rgb(255, 255, 255),  // 5 window
    rgb(100, 100, 100),  // 6 window frame
    rgb(46, 52, 54),     // 7 menu text
    rgb(46, 52, 54),     // 8 window text
    rgb(46, 52, 54),     // 9 caption text
    rgb(205, 199, 194),  // 10 active border
    rgb(222, 218, 214),  // 11 inactive border
    rgb(171, 171, 171),  // 12 application workspace
    rgb(53, 132, 228),   // 13 highlight
    rgb(255, 255, 255),  // 14 highlight text
    rgb(246, 245, 244),  // 15 button face
    rgb(205, 199, 194),  // 16 button shadow
    rgb(146, 149, 149),  // 17 grey text
    rgb(46, 52, 54),     // 18 button text
    rgb(146, 149, 149),  // 19 inactive caption text
    rgb(255, 255, 255),  // 20 button highlight
    rgb(105, 105, 105),  // 21 3-D dark shadow
    rgb(227, 227, 227),  // 22 3-D light
    rgb(255, 255, 255),  // 23 tooltip text
    rgb(53, 53, 53),     // 24 tooltip background
    0,                   // 25 (no colour)
    rgb(27, 106, 203),   // 26 hot light
    rgb(235, 235, 235),  // 27 active caption gradient
    rgb(246, 245, 244),  // 28 inactive caption gradient
    rgb(53, 132, 228),   // 29 menu highlight
    rgb(246, 245, 244),  // 30 menu bar
    rgb(255, 255, 255),  // 31 list background
    rgb(255, 255, 255),  // 32 editable text background
    rgb(246, 245, 244),  // 33 tool bars
    rgb(205, 199, 194),  // 34 button border
    rgb(53, 132, 228),   // 35 button border, highlighted
    rgb(222, 221, 218),  // 36 inactive button
};

// Ties a name used in colour files to its index. Indices 12, 25, 27 and 28 have no name in the
// list below, so no file can set them.
struct ListName {
  const char *name;
  int index;
};
// The colour list in its order; a later name of a shared index names the entry.
const ListName kList[] = {
    {"COLOR_3DDKSHADOW", 21},        {"COLOR_3DFACE", 15},          {"COLOR_3DHIGHLIGHT", 20},
    {"COLOR_3DHILIGHT", 20},         {"COLOR_3DLIGHT", 22},         {"COLOR_3DSHADOW", 16},
    {"COLOR_ACTIVECAPTION", 2},      {"COLOR_BACKGROUND", 1},       {"COLOR_BTNFACE", 15},
    {"COLOR_BTNHILIGHT", 20},        {"COLOR_BTNTEXT", 18},         {"COLOR_CAPTIONTEXT", 9},
    {"COLOR_INFOBK", 24},            {"COLOR_GRAYTEXT", 17},        {"COLOR_HIGHLIGHT", 13},
    {"COLOR_HIGHLIGHTTEXT", 14},     {"COLOR_HOTLIGHT", 26},        {"COLOR_INACTIVECAPTION", 3},
    {"COLOR_INFOTEXT", 23},          {"COLOR_MENU", 4},             {"COLOR_MENUHILIGHT", 29},
    {"COLOR_MENUBAR", 30},           {"COLOR_MENUTEXT", 7},         {"COLOR_SCROLLBAR", 0},
    {"COLOR_WINDOW", 5},             {"COLOR_WINDOWFRAME", 6},      {"COLOR_WINDOWTEXT", 8},
    {"COLOR_BTNINACTIVE", 36},       {"COLOR_WIDGETLIST", 31},      {"COLOR_WIDGETTEXT_EDITABLE", 32},
    {"COLOR_TOOLBAR", 33},           {"COLOR_BTNBORDER", 34},       {"COLOR_BTNBORDERHIGHLIGHT", 35},
    {"COLOR_ACTIVEBORDER", 10},      {"COLOR_INACTIVEBORDER", 11},  {"COLOR_INACTIVECAPTIONTEXT", 19},
};

// The file is a few dozen lines; anything much larger is not a colour file.
constexpr long kMaxFileBytes = 1 << 20;

// Parsed by the same code as a colour file, so its names must be the ones that survive in the
// table: COLOR_BTNFACE, not COLOR_3DFACE. It sets each named entry, leaving no placeholder colour
// behind.
const char kBuiltinDark[] =
    "# Dark colours of the widget toolkit: NAME=0xRRGGBB, one a line.\n"
    "# Lines starting with # or / are comments.\n"
    "COLOR_3DDKSHADOW=0x1E1E1E\n"
    "COLOR_3DLIGHT=0x404040\n"
    "COLOR_3DSHADOW=0x282828\n"
    "COLOR_ACTIVECAPTION=0x303030\n"
    "COLOR_BACKGROUND=0x242424\n"
    "COLOR_BTNFACE=0x353535\n"
    "COLOR_BTNHILIGHT=0x454545\n"
    "COLOR_BTNTEXT=0xEEEEEC\n"
    "COLOR_CAPTIONTEXT=0xEEEEEC\n"
    "COLOR_INFOBK=0x1E1E1E\n"
    "COLOR_GRAYTEXT=0x919190\n"
    "COLOR_HIGHLIGHT=0x15539E\n"
    "COLOR_HIGHLIGHTTEXT=0xFFFFFF\n"
    "COLOR_HOTLIGHT=0x78AEED\n"
    "COLOR_INACTIVECAPTION=0x2A2A2A\n"
    "COLOR_INFOTEXT=0xEEEEEC\n"
    "COLOR_MENU=0x2B2B2B\n"
    "COLOR_MENUHILIGHT=0x3D3D3D\n"
    "COLOR_MENUBAR=0x2B2B2B\n"
    "COLOR_MENUTEXT=0xEEEEEC\n"
    "COLOR_SCROLLBAR=0x2E2E2E\n"
    "COLOR_WINDOW=0x2D2D2D\n"
    "COLOR_WINDOWFRAME=0x1B1B1B\n"
    "COLOR_WINDOWTEXT=0xEEEEEC\n"
    "COLOR_BTNINACTIVE=0x2A2A2A\n"
    "COLOR_WIDGETLIST=0x262626\n"
    "COLOR_WIDGETTEXT_EDITABLE=0x1F1F1F\n"
    "COLOR_TOOLBAR=0x303030\n"
    "COLOR_BTNBORDER=0x1B1B1B\n"
    "COLOR_BTNBORDERHIGHLIGHT=0x15539E\n"
    "COLOR_ACTIVEBORDER=0x5A5A5A\n"
    "COLOR_INACTIVEBORDER=0x3A3A3A\n"
    "COLOR_INACTIVECAPTIONTEXT=0x919190\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One colour line; false on damage.
bool apply_line(const std::string &l, ColorEntry table[kColorCount], std::string *why) {
  size_t p = 0;
  while (p < l.size() && is_blank(l[p])) ++p;
  // Blank lines, comments and lines that do not look like a colour setting count as success and
  // change nothing; only a bad value after a known name and 0x is damage.
  if (p == l.size() || l[p] == '#' || l[p] == '/') return true;
  if (!std::isalpha(static_cast<unsigned char>(l[p]))) return true;
  const size_t eq = l.find('=', p);
  if (eq == std::string::npos) return true;
  // The name runs right up to the equals sign and is not trimmed, so a blank before the sign makes
  // it unknown and the line is skipped.
  const std::string name = l.substr(p, eq - p);
  if (name.compare(0, 6, "COLOR_") != 0) return true;
  ColorEntry *entry = nullptr;
  for (int i = 0; i < kColorCount && !entry; ++i)
    if (table[i].name && name == table[i].name) entry = &table[i];
  if (!entry) return true;
  size_t v = eq + 1;
  while (v < l.size() && is_blank(l[v])) ++v;
  // When the line ends after the equals sign, `v` equals the size, which compare accepts, and the
  // line is skipped.
  if (l.compare(v, 2, "0x") != 0 && l.compare(v, 2, "0X") != 0) return true;
  v += 2;
  size_t e = v;
  while (e < l.size() && std::isalnum(static_cast<unsigned char>(l[e]))) ++e;
  const std::string digits = l.substr(v, e - v);
  if (digits.empty() || digits.size() > 6) {
    *why = "the value of " + name + " is not 1 to 6 hexadecimal digits";
    return false;
  }
  uint32_t value = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      *why = "the value of " + name + " holds \"" + c + "\", not a hexadecimal digit";
      return false;
    }
    value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                         : std::toupper(c) - 'A' + 10);
  }
  // The file writes red first, the table stores red lowest: 0x15539E becomes 0x9E5315. Fewer
  // digits fill from the right, so 0xFF is pure blue.
  entry->color = rgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

// Scheme state.
struct State {
  // Stays false until a mode is set, which lets startup tell "never chosen" from "light chosen".
  bool set_up = false;     // KWO_WinDarkModeSet has run
  // The mode last asked for: 0 light, 1 dark, 99 follow the desktop. It can differ from `active`,
  // for instance while the desktop is light.
  int requested = 0;
  bool active = false;     // dark colours in use
  // Last reported desktop setting, kept up to date in any mode so that a later switch to 99 can
  // use it.
  bool desktop_dark = false;
  // True once `dark` has been filled; it spares rereading the file on each query.
  bool table_ready = false;
  std::string file;        // the colour file; empty: the installation's
  ColorEntry dark[kColorCount];
};
State &state() {
  static State s;
  return s;
}

}  // namespace

uint32_t light_color(int index) { return index >= 0 && index < kColorCount ? kLight[index] : kNoColor; }

// Resets the whole table, names included. In dark mode a named entry starts as the near-white
// (255, 255, 250), which remains if the file does not mention it; indices 13, 14, 20, 29 and 35
// start from their light colour instead.
void color_table_init(ColorEntry table[kColorCount], bool dark) {
  for (int i = 0; i < kColorCount; ++i) table[i] = ColorEntry{i, nullptr, kLight[i]};
  for (const ListName &n : kList) {
    ColorEntry &e = table[n.index];
    // Overwrites an earlier name of the same index, so index 20 ends up as COLOR_BTNHILIGHT and a
    // file line using COLOR_3DHIGHLIGHT matches nothing.
    e.name = n.name;
    const int k = n.index;
    e.color = dark && k != 13 && k != 14 && k != 20 && k != 29 && k != 35 ? rgb(255, 255, 250) : kLight[k];
  }
}

// Applies the lines in order, a repeated name taking its last value, and stops at the first
// damaged one. Lines before it have already changed the table, so a caller that wants all or
// nothing must reset it.
bool color_text_apply(const std::string &text, ColorEntry table[kColorCount], int *line, std::string *why) {
  *line = 0;
  // Checked before any line is applied, so this failure leaves the table as it was.
  if (text.find('\0') != std::string::npos) {
    *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(text.find('\0')), '\n'));
    *why = "it holds a NUL byte";
    return false;
  }
  size_t at = 0;
  int n = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    ++n;
    if (!apply_line(text.substr(at, end - at), table, why)) {
      *line = n;
      return false;
    }
    // LF, CR LF and a lone CR each end one line.
    at = end;
    // Steps over one CR and then one LF, so CR LF counts once while an empty line between two LFs
    // still counts, keeping `n` right for messages.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return true;
}

const char *builtin_dark_text() { return kBuiltinDark; }

// Answers 0 when the file cannot be opened, with the table untouched, 1 when its colours were
// applied, and 2 when it was damaged and the built-in colours took their place.
int dark_table_from_file(const char *path, ColorEntry table[kColorCount]) {
  FILE *fp = std::fopen(path, "rb");
  if (!fp) return 0;
  std::string text;
  char buf[4096];
  size_t got;
  bool too_long = false;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) {
    text.append(buf, got);
    // Tested after each block, so reading stops at most one buffer past the limit; a file of
    // exactly 1 MB is still accepted.
    if (static_cast<long>(text.size()) > kMaxFileBytes) {
      too_long = true;
      break;
    }
  }
  const bool read_error = std::ferror(fp) != 0;
  std::fclose(fp);
  color_table_init(table, true);
  int line = 0;
  std::string why;
  bool ok;
  if (read_error) {
    ok = false;
    why = "it could not be read";
  } else if (too_long) {
    ok = false;
    why = "it is larger than 1 MB";
  } else {
    ok = color_text_apply(text, table, &line, &why);
  }
  if (ok) return 1;
  // A line number of 0 means the trouble was with the file as a whole, so none is printed.
  const std::string where = line ? " (line " + std::to_string(line) + ": " + why + ")" : " (" + why + ")";
  const std::string msg = std::string("Warning: the colour file ") + path + " is damaged" + where +
                          "; the built-in dark colours are used.";
  KWO_Message(KWO_M_GENERIC, MSG_INFO, msg.c_str());
  // Clears the colours set by good lines before the damage, so that the result is not a mix of the
  // file and the built-in text.
  color_table_init(table, true);
  std::string unused;
  color_text_apply(kBuiltinDark, table, &line, &unused);
  return 2;
}

// The path and the cleared `table_ready` must be in place before the mode is set, because the
// check for theme 1 loads the table at once from that path. Any theme other than 0, 1 or 99 ends
// up light.
void dark_mode_setup(int theme, const char *path) {
  State &s = state();
  s.file = path ? path : "";
  s.table_ready = false;
  s.active = false;
  KWO_WinDarkModeSet(theme);
  // Dark colours need the colour file; without it the scheme stays light.
  // A scheme that follows the desktop stays asked for while it is light.
  if (theme == 1 && !KWO_WinSystemColorTable()) KWO_WinDarkModeSet(0);
  if (theme != 0 && theme != 1 && theme != 99) KWO_WinDarkModeSet(0);
}

}  // namespace kwo_wt

using kwo_wt::kColorCount;
using kwo_wt::kNoColor;

extern "C" {

// Only switches flags and loads nothing. An unknown mode leaves `active` as it was.
void KWO_WinDarkModeSet(int mode) {
  kwo_wt::State &s = kwo_wt::state();
  s.requested = mode;
  if (mode == 0) s.active = false;
  else if (mode == 1) s.active = true;
  else if (mode == 99) s.active = s.desktop_dark;
  s.set_up = true;
}

void KWO_DarkModeDesktopChanged(int dark) {
  kwo_wt::State &s = kwo_wt::state();
  s.desktop_dark = dark != 0;
  // Before setup, or in a fixed mode, the change is only remembered.
  if (!s.set_up || s.requested != 99) return;
  s.active = s.desktop_dark;
  // Asking for the table forces the load while `active` is true. If that fails the scheme stays
  // light, but `requested` is still 99, so the next desktop change tries again.
  if (s.active && !KWO_WinSystemColorTable()) s.active = false;
}

// Looks at the given path first, then the one from setup, then darkmodecolors.txt in the
// installation. A path given here is not remembered. It reads again even when a table is loaded,
// and answers 1 for the built-in fallback too.
int KWO_DarkModeReadColorFile(const char *path) {
  kwo_wt::State &s = kwo_wt::state();
  std::string file;
  if (path) {
    file = path;
  } else if (!s.file.empty()) {
    file = s.file;
  } else {
    char buf[KWO_PATH_BUFSIZE];
    const char *subdirs[] = {"resource", "colors"};
    if (!KWO_FilePathFromDist(0, buf, "darkmodecolors", "txt", 2, subdirs)) return 0;
    file = buf;
  }
  // Filled on the side and copied only on success, so a file that cannot be opened leaves the
  // current dark colours in place.
  kwo_wt::ColorEntry table[kColorCount];
  if (kwo_wt::dark_table_from_file(file.c_str(), table) == 0) return 0;
  std::copy(table, table + kColorCount, s.dark);
  s.table_ready = true;
  return 1;
}

// The result points to static storage that the caller must not free. It is null only in dark mode
// when no colour file can be opened; the light table is rebuilt on each call.
const kwo_wt::ColorEntry *KWO_WinSystemColorTable(void) {
  kwo_wt::State &s = kwo_wt::state();
  if (!s.active) {
    static kwo_wt::ColorEntry light[kColorCount];
    kwo_wt::color_table_init(light, false);
    return light;
  }
  if (!s.table_ready && !KWO_DarkModeReadColorFile(nullptr)) return nullptr;
  return s.dark;
}

// Cheap to call before each query: setup marks the state as set up, so the preference is read at
// most once, and not at all if a mode was set earlier.
void KWO_WinDarkModeStartup(void) {
  if (!kwo_wt::state().set_up) kwo_wt::dark_mode_setup(KWO_PrefValueKWO_THEME(), nullptr);
}

int KWO_DarkModeIsOn(void) {
  const kwo_wt::State &s = kwo_wt::state();
  return s.set_up && s.active;
}

uint32_t KWO_DarkModeSysColor(int index) {
  if (index < 0 || index >= kColorCount) return kNoColor;
  KWO_WinDarkModeStartup();
  if (!KWO_DarkModeIsOn()) return kwo_wt::light_color(index);
  const kwo_wt::ColorEntry *t = KWO_WinSystemColorTable();
  // In dark mode an index without a name, such as 12, has no colour; in light mode the same index
  // is answered from the light array.
  if (!t || !t[index].name) return kNoColor;
  return t[index].color;
}

uint32_t KWO_DarkModeTextColor(void) { return KWO_DarkModeSysColor(8); }
uint32_t KWO_DarkModeWindowColor(void) { return KWO_DarkModeSysColor(5); }

uint32_t KWO_DarkModeGetBrush(int index) { return KWO_DarkModeSysColor(index); }

// Ignores the widget, so the answer is the same for each one. Each colour is split into red, green
// and blue, red being the lowest byte.
void KWO_WinWidgetSystemColors(WIDGET_REC *, KWO_WIN_SYSTEM_COLORS *out) {
  if (!out) return;
  struct Pick {
    // Some tags read another index in dark mode: the eighth takes 12 when light but 29 when dark,
    // as 12 has no dark colour.
    int light, dark;
  };
  // The tags of WIDGET_SYSTEM_COLORS in order, with the index each reads.
  static const Pick kPicks[25] = {{21, 15}, {15, 15}, {20, 34}, {22, 34}, {16, 15}, {10, 10}, {2, 2},
                                  {12, 29}, {1, 1},   {18, 18}, {9, 9},   {17, 17}, {13, 13}, {14, 14},
                                  {11, 11}, {3, 3},   {19, 19}, {24, 24}, {23, 23}, {4, 4},   {7, 7},
                                  {0, 0},   {5, 1},   {6, 6},   {8, 8}};
  KWO_WinDarkModeStartup();
  const bool dark = KWO_DarkModeIsOn() != 0;
  for (int t = 0; t < 25; ++t) {
    const uint32_t c = KWO_DarkModeSysColor(dark ? kPicks[t].dark : kPicks[t].light);
    out->rgb[t][0] = static_cast<KWO_INT>(c & 0xFF);
    out->rgb[t][1] = static_cast<KWO_INT>((c >> 8) & 0xFF);
    out->rgb[t][2] = static_cast<KWO_INT>((c >> 16) & 0xFF);
  }
}

}  // extern "C"
