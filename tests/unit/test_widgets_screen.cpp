// The toolkit's screen facts without a display: the colour table and the
// dark colour file (good, odd and damaged lines, a damaged file), the
// schemes and SYSTEM_COLORS, placement on virtual monitors (clamp to a work
// area, centring on a leader), pixels per millimetre, the fixed system
// metrics, and the widget font's metrics and text extents against Pango and
// the font's own tables (read by fontTools) for the same face and size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kwo/compiler.h"
#include "kwo/structs.h"
#include "kwo_test_env.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/monitors.h"

namespace {

using kwo_wt::ColorEntry;
using kwo_wt::kColorCount;

constexpr uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

std::string temp_file(const std::string &content) {
  char tmpl[] = "/tmp/kwo_colors_XXXXXX";
  const int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  return tmpl;
}

// Sets an environment variable for one test, and puts it back.
struct EnvScope {
  std::string name, old;
  bool had;
  EnvScope(const char *n, const char *v) : name(n) {
    const char *o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (v)
      setenv(n, v, 1);
    else
      unsetenv(n);
  }
  ~EnvScope() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

class Screen : public kwo_test::TempSession {
 protected:
  void TearDown() override {
    KWO_WinDarkModeSet(0);
    KWO_DarkModeDesktopChanged(0);
    kwo_test::TempSession::TearDown();
  }
};

// ---- colour table and file

TEST_F(Screen, ColourListNamesTheTable) {
  ColorEntry t[kColorCount];
  kwo_wt::color_table_init(t, false);
  for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(t[i].index, i);
  EXPECT_STREQ(t[15].name, "COLOR_BTNFACE");  // the later of two names of 15
  EXPECT_STREQ(t[20].name, "COLOR_BTNHILIGHT");
  EXPECT_STREQ(t[0].name, "COLOR_SCROLLBAR");
  EXPECT_STREQ(t[36].name, "COLOR_BTNINACTIVE");
  EXPECT_STREQ(t[32].name, "COLOR_WIDGETTEXT_EDITABLE");
  for (int i : {12, 25, 27, 28}) EXPECT_EQ(t[i].name, nullptr) << i;
  int named = 0;
  for (const ColorEntry &e : t) named += e.name != nullptr;
  EXPECT_EQ(named, 33);
  // Light: the light colours; dark: placeholders but for five indices.
  for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(t[i].color, kwo_wt::light_color(i)) << i;
  kwo_wt::color_table_init(t, true);
  for (int i : {13, 14, 20, 29, 35}) EXPECT_EQ(t[i].color, kwo_wt::light_color(i)) << i;
  for (int i : {0, 5, 8, 15, 31, 36}) EXPECT_EQ(t[i].color, rgb(255, 255, 250)) << i;
}

TEST_F(Screen, ColourLines) {
  struct Case {
    const char *text;
    int index;
    uint32_t want;  // the colour of the index afterwards
  };
  const uint32_t ph = rgb(255, 255, 250);
  const Case cases[] = {
      {"COLOR_WINDOW=0x102030\n", 5, rgb(0x10, 0x20, 0x30)},
      {"COLOR_WINDOW=0X102030\n", 5, rgb(0x10, 0x20, 0x30)},        // upper-case prefix
      {"COLOR_WINDOW=   0xabcdef", 5, rgb(0xAB, 0xCD, 0xEF)},       // blanks after =, no final newline
      {"   \tCOLOR_WINDOW=0x0000FF # blue\n", 5, rgb(0, 0, 0xFF)},  // leading blanks, digits end at a blank
      {"COLOR_WINDOW=0xFF", 5, rgb(0, 0, 0xFF)},                    // short values are low bytes
      {"COLOR_WINDOW =0x102030\n", 5, ph},                           // blank before = : no such name
      {"COLOR_3DFACE=0x102030\n", 15, ph},                           // 15 is named COLOR_BTNFACE
      {"COLOR_BTNFACE=0x102030\n", 15, rgb(0x10, 0x20, 0x30)},
      {"COLOR_NOSUCH=0x102030\n", 5, ph},                            // unknown name
      {"COLOR_WINDOW=102030\n", 5, ph},                              // no 0x
      {"COLOR_WINDOW\n", 5, ph},                                     // no =
      {"# COLOR_WINDOW=0x102030\n", 5, ph},
      {"/ COLOR_WINDOW=0x102030\n", 5, ph},
      {"1COLOR_WINDOW=0x102030\n", 5, ph},                           // not a letter first
      {"WINDOW=0x102030\n", 5, ph},                                  // no COLOR_ prefix
      {"COLOR_WINDOW=0x010101\r\nCOLOR_MENU=0x020202\rCOLOR_WINDOW=0x030303\n", 5, rgb(3, 3, 3)},
      {"COLOR_WINDOW=0x010101\r\nCOLOR_MENU=0x020202\rCOLOR_WINDOW=0x030303\n", 4, rgb(2, 2, 2)},
      {"COLOR_HIGHLIGHT=0x102030\n", 13, rgb(0x10, 0x20, 0x30)},
      {"", 13, kwo_wt::light_color(13)},                              // kept from the light table
  };
  for (const Case &c : cases) {
    ColorEntry t[kColorCount];
    kwo_wt::color_table_init(t, true);
    int line = -1;
    std::string why;
    EXPECT_TRUE(kwo_wt::color_text_apply(c.text, t, &line, &why)) << c.text << ": " << why;
    EXPECT_EQ(t[c.index].color, c.want) << c.text;
  }
}

TEST_F(Screen, DamagedColourLines) {
  struct Case {
    std::string text;
    int line;
    const char *why;
  };
  const Case cases[] = {
      {"COLOR_WINDOW=0xGG0000\n", 1, "holds \"G\""},
      {"# ok\nCOLOR_MENU=0x\n", 2, "not 1 to 6 hexadecimal digits"},
      {"COLOR_MENU=0x1\r\nCOLOR_WINDOW=0x1234567\r\n", 2, "not 1 to 6 hexadecimal digits"},
      {"COLOR_WINDOW=0x12zz\n", 1, "holds \"z\""},
      {std::string("COLOR_WINDOW=0x1\nCOLOR_MENU=0x2\n\0\n", 33), 3, "NUL byte"},
  };
  for (const Case &c : cases) {
    ColorEntry t[kColorCount];
    kwo_wt::color_table_init(t, true);
    int line = 0;
    std::string why;
    EXPECT_FALSE(kwo_wt::color_text_apply(c.text, t, &line, &why)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

TEST_F(Screen, ColourFiles) {
  ColorEntry builtin[kColorCount];
  kwo_wt::color_table_init(builtin, true);
  int line;
  std::string why;
  ASSERT_TRUE(kwo_wt::color_text_apply(kwo_wt::builtin_dark_text(), builtin, &line, &why)) << why;
  // Every named entry has a dark colour of its own.
  for (const ColorEntry &e : builtin) {
    if (e.name) {
      EXPECT_NE(e.color, rgb(255, 255, 250)) << e.name;
    }
  }

  ColorEntry t[kColorCount];
  EXPECT_EQ(kwo_wt::dark_table_from_file("/nonexistent/darkmodecolors.txt", t), 0);

  const std::string good = temp_file("COLOR_WINDOW=0x101010\nCOLOR_NOSUCH=0x1\n");
  EXPECT_EQ(kwo_wt::dark_table_from_file(good.c_str(), t), 1);
  EXPECT_EQ(t[5].color, rgb(16, 16, 16));
  EXPECT_EQ(t[8].color, rgb(255, 255, 250));  // not in the file: placeholder
  std::remove(good.c_str());

  // A damaged file: one warning naming the file and line, the built-in colours.
  const std::string bad = temp_file("COLOR_WINDOW=0x101010\nCOLOR_MENU=0xXYZ\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kwo_wt::dark_table_from_file(bad.c_str(), t), 2);
  std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // Long messages are wrapped: one line, single blanks.
  std::string flat;
  for (char c : printed) {
    if (c == '\n') c = ' ';
    if (c != ' ' || flat.empty() || flat.back() != ' ') flat += c;
  }
  printed = flat;
  EXPECT_NE(printed.find("Warning: the colour file"), std::string::npos) << printed;
  EXPECT_NE(printed.find("is damaged (line 2"), std::string::npos) << printed;
  EXPECT_NE(printed.find("built-in dark colours are used"), std::string::npos) << printed;
  for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(t[i].color, builtin[i].color) << i;
  std::remove(bad.c_str());

  // The installed file is the built-in table.
  KWO_WinDarkModeSet(1);
  ASSERT_EQ(KWO_DarkModeReadColorFile(nullptr), 1);
  const ColorEntry *inst = KWO_WinSystemColorTable();
  ASSERT_NE(inst, nullptr);
  for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(inst[i].color, builtin[i].color) << i;
}

TEST_F(Screen, SchemesAndSystemColours) {
  KWO_WinDarkModeSet(0);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
  EXPECT_EQ(KWO_DarkModeSysColor(12), kwo_wt::light_color(12));
  EXPECT_EQ(KWO_DarkModeSysColor(5), kwo_wt::light_color(5));
  for (int bad : {-1, 37, 1000}) EXPECT_EQ(KWO_DarkModeSysColor(bad), 0xFFFFFFFFu) << bad;
  EXPECT_EQ(KWO_DarkModeGetBrush(37), 0xFFFFFFFFu);
  EXPECT_EQ(KWO_DarkModeTextColor(), kwo_wt::light_color(8));
  EXPECT_EQ(KWO_DarkModeWindowColor(), kwo_wt::light_color(5));

  KWO_WIN_SYSTEM_COLORS light{};
  KWO_WinWidgetSystemColors(nullptr, &light);
  const uint32_t dk = kwo_wt::light_color(21);
  EXPECT_EQ(light.rgb[0][0], static_cast<KWO_INT>(dk & 0xFF));  // DARK_SHADOW_3D, red from the low byte
  EXPECT_EQ(light.rgb[0][2], static_cast<KWO_INT>(dk >> 16));
  const uint32_t aw = kwo_wt::light_color(12);
  EXPECT_EQ(light.rgb[7][1], static_cast<KWO_INT>((aw >> 8) & 0xFF));  // APP_WORKSPACE

  KWO_WinDarkModeSet(1);
  ASSERT_EQ(KWO_DarkModeReadColorFile(nullptr), 1);
  EXPECT_EQ(KWO_DarkModeIsOn(), 1);
  for (int none : {12, 25, 27, 28}) EXPECT_EQ(KWO_DarkModeSysColor(none), 0xFFFFFFFFu) << none;
  const ColorEntry *t = KWO_WinSystemColorTable();
  EXPECT_EQ(KWO_DarkModeSysColor(5), t[5].color);
  EXPECT_EQ(KWO_DarkModeGetBrush(31), t[31].color);
  KWO_WIN_SYSTEM_COLORS dark{};
  KWO_WinWidgetSystemColors(nullptr, &dark);
  // Dark mode reads other indices for some tags.
  struct Tag {
    int tag, index;
  };
  for (Tag g : {Tag{0, 15}, Tag{2, 34}, Tag{3, 34}, Tag{4, 15}, Tag{7, 29}, Tag{22, 1}, Tag{24, 8}, Tag{21, 0}}) {
    const uint32_t c = t[g.index].color;
    EXPECT_EQ(dark.rgb[g.tag][0], static_cast<KWO_INT>(c & 0xFF)) << g.tag;
    EXPECT_EQ(dark.rgb[g.tag][1], static_cast<KWO_INT>((c >> 8) & 0xFF)) << g.tag;
    EXPECT_EQ(dark.rgb[g.tag][2], static_cast<KWO_INT>((c >> 16) & 0xFF)) << g.tag;
  }

  // Following the desktop: light until the presenter reports a dark one.
  KWO_WinDarkModeSet(99);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
  KWO_DarkModeDesktopChanged(1);
  EXPECT_EQ(KWO_DarkModeIsOn(), 1);
  EXPECT_EQ(KWO_DarkModeSysColor(5), t[5].color);
  KWO_DarkModeDesktopChanged(0);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
  // Only a scheme of 99 follows the desktop; other values change nothing.
  KWO_WinDarkModeSet(0);
  KWO_DarkModeDesktopChanged(1);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
  KWO_WinDarkModeSet(5);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
}

// The record is the data of a WIDGET_SYSTEM_COLORS structure.
TEST_F(Screen, SystemColoursRecordIsTheStructure) {
  KWO_STRUCTDEF *def = KWO_StructDefFind(KWO_IdentHash("WIDGET_SYSTEM_COLORS", 0, 0x4, MSG_LONGJMP, nullptr));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(static_cast<size_t>(def->length), sizeof(KWO_WIN_SYSTEM_COLORS));
  const char *const tags[] = {"DARK_SHADOW_3D", "APP_WORKSPACE", "WINDOW_BK", "WINDOW_TEXT"};
  const int at[] = {0, 7, 22, 24};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(KWO_StructTagInfoByName(def, tags[k], MSG_LONGJMP, nullptr),
              static_cast<KWO_MEMINT>(at[k] * 3 * sizeof(KWO_INT)))
        << tags[k];
}

TEST_F(Screen, StartUpSchemes) {
  const std::string good = temp_file("COLOR_WINDOW=0x101010\n");
  struct Case {
    int theme;
    const char *file;  // null: none there
    int on;
    uint32_t window;
  };
  const Case cases[] = {
      {0, good.c_str(), 0, kwo_wt::light_color(5)},
      {1, good.c_str(), 1, rgb(16, 16, 16)},
      {1, nullptr, 0, kwo_wt::light_color(5)},  // dark without the colour file ends light
      {99, good.c_str(), 0, kwo_wt::light_color(5)},  // the desktop's, light until reported dark
      {2, good.c_str(), 0, kwo_wt::light_color(5)},
  };
  for (const Case &c : cases) {
    kwo_wt::dark_mode_setup(c.theme, c.file ? c.file : "/nonexistent/darkmodecolors.txt");
    EXPECT_EQ(KWO_DarkModeIsOn(), c.on) << c.theme;
    EXPECT_EQ(KWO_DarkModeSysColor(5), c.window) << c.theme;
  }
  kwo_wt::dark_mode_setup(99, good.c_str());
  KWO_DarkModeDesktopChanged(1);
  EXPECT_EQ(KWO_DarkModeSysColor(5), rgb(16, 16, 16));
  // A dark desktop without a colour file stays light.
  KWO_DarkModeDesktopChanged(0);
  kwo_wt::dark_mode_setup(99, "/nonexistent/darkmodecolors.txt");
  KWO_DarkModeDesktopChanged(1);
  EXPECT_EQ(KWO_DarkModeIsOn(), 0);
  std::remove(good.c_str());
  kwo_wt::dark_mode_setup(0, nullptr);
}

// ---- monitors and placement

TEST_F(Screen, ClampToWorkAreas) {
  std::vector<kwo_wt::Monitor> mons;
  std::string why;
  ASSERT_TRUE(kwo_wt::parse_virtual_screens("1920x1080+0+0@96/1920x1040+0+0,1280x1024+1920+0@96/1280x984+1920+40",
                                            &mons, &why))
      << why;
  struct Case {
    int x, y, w, h, want_x, want_y;
  };
  const Case cases[] = {
      {100, 100, 300, 200, 100, 100},      // inside: unchanged
      {1800, 100, 300, 200, 1620, 100},    // past the primary's right edge
      {100, 1000, 300, 200, 100, 840},     // past the task bar
      {-500, -300, 300, 200, 0, 0},        // above left: nearest is the primary
      {2000, 10, 300, 200, 2000, 40},      // second monitor, above its work area: the nearest is its own
      {3500, 500, 300, 200, 2900, 500},    // right of everything: the second
      {100, 100, 2500, 1200, 0, 0},        // larger than the area: its left and top edges
      {1919, 1039, 10, 10, 1910, 1030},    // the last pixel of the primary
      {1920, 30, 10, 10, 1910, 30},        // on the primary's right edge: distance 0 to it
  };
  for (const Case &c : cases) {
    int x = c.x, y = c.y;
    kwo_wt::clamp_to_work_area(mons, &x, &y, c.w, c.h);
    EXPECT_EQ(x, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(y, c.want_y) << c.x << "," << c.y;
  }
  // A point between two areas at equal distance takes the first.
  ASSERT_TRUE(kwo_wt::parse_virtual_screens("100x100+0+0@96,100x100+200+0@96", &mons, &why));
  int x = 150, y = 0;
  kwo_wt::clamp_to_work_area(mons, &x, &y, 10, 10);
  EXPECT_EQ(x, 90);
  EXPECT_EQ(kwo_wt::monitor_at(mons, 250, 50), 1);
  EXPECT_EQ(kwo_wt::monitor_at(mons, 150, 50), 0);  // none holds it: the primary
}

TEST_F(Screen, CentreOnLeader) {
  struct Case {
    kwo_wt::Rect leader;
    int w, h, want_x, want_y;
  };
  const Case cases[] = {
      {{100, 50, 400, 300}, 200, 100, 200, 150},  // centred both ways
      {{100, 50, 400, 300}, 401, 100, 100, 150},  // wider than the leader: its left edge
      {{100, 50, 400, 300}, 200, 300, 200, 50},   // as high: its top edge
      {{-800, 10, 301, 201}, 100, 100, -700, 60}, // odd differences round toward zero
  };
  for (const Case &c : cases) {
    int x = 0, y = 0;
    kwo_wt::centre_on_leader(c.leader, c.w, c.h, &x, &y);
    EXPECT_EQ(x, c.want_x);
    EXPECT_EQ(y, c.want_y);
    KWO_WinCentreOnLeader(c.leader.x, c.leader.y, c.leader.w, c.leader.h, c.w, c.h, &x, &y);
    EXPECT_EQ(x, c.want_x);
  }
}

TEST_F(Screen, VirtualMonitorsFromTheEnvironment) {
  {
    EnvScope env("KWO_VIRTUAL_SCREENS", nullptr);
    float px = 0, py = 0;
    KWO_WinWidgetUnitsScale(nullptr, &px, &py);
    EXPECT_FLOAT_EQ(px, static_cast<float>(96 / 25.4));
    EXPECT_FLOAT_EQ(py, px);
    EXPECT_EQ(KWO_WinSystemMetric(KWO_SM_CXSCREEN), 1920);
    EXPECT_EQ(KWO_WinSystemMetric(KWO_SM_CYSCREEN), 1080);
    EXPECT_EQ(KWO_WinSystemMetric(KWO_SM_CMONITORS), 1);
    int x = 1900, y = 1070;
    KWO_WinClampToWorkArea(&x, &y, 100, 100);
    EXPECT_EQ(x, 1820);
    EXPECT_EQ(y, 980);
  }
  {
    EnvScope env("KWO_VIRTUAL_SCREENS", "1280x1024+0+0@120,800x600+1280+0@96");
    float px = 0;
    KWO_WinWidgetUnitsScale("ignored", &px, nullptr);
    EXPECT_FLOAT_EQ(px, static_cast<float>(120 / 25.4));
    EXPECT_EQ(KWO_WinSystemMetric(KWO_SM_CXSCREEN), 1280);
    EXPECT_EQ(KWO_WinSystemMetric(KWO_SM_CMONITORS), 2);
    KWO_MONITOR_INFO info{};
    ASSERT_EQ(KWO_MonitorInfoGet(nullptr, &info, MSG_LONGJMP, nullptr), 1);
    EXPECT_EQ(info.count, 2);
    EXPECT_EQ(info.primary, 0);
    EXPECT_EQ(info.extended, 1);
    ASSERT_NE(info.resolutions, nullptr);
    const auto *res = reinterpret_cast<const double *>(info.resolutions->value.arr->data);
    EXPECT_DOUBLE_EQ(res[0], 2.54 / 120);
    EXPECT_DOUBLE_EQ(res[3], 2.54 / 96);
    KWO_MonitorInfoFree(&info);
    EXPECT_EQ(info.names, nullptr);
    EXPECT_EQ(info.rectangles, nullptr);
  }
}

TEST_F(Screen, FixedSystemMetrics) {
  struct Case {
    int index, want;
  };
  const Case cases[] = {{KWO_SM_CXVSCROLL, 17},   {KWO_SM_CYHSCROLL, 17}, {KWO_SM_CYVSCROLL, 17},
                        {KWO_SM_CXHSCROLL, 17},   {KWO_SM_CXBORDER, 1},   {KWO_SM_CYBORDER, 1},
                        {KWO_SM_CXEDGE, 2},       {KWO_SM_CYEDGE, 2},     {KWO_SM_CXMENUCHECK, 15},
                        {KWO_SM_CYMENUCHECK, 15}, {KWO_SM_CYMENU, 20},    {KWO_SM_CXMENUSIZE, 20},
                        {KWO_SM_CYMENUSIZE, 20},  {KWO_SM_CXICON, 32},    {KWO_SM_CYICON, 32},
                        {KWO_SM_CXSMICON, 16},    {KWO_SM_CYSMICON, 16},  {KWO_SM_CXCURSOR, 32},
                        {KWO_SM_CYCURSOR, 32},    {KWO_SM_CYCAPTION, 0},  {KWO_SM_CXFRAME, 0},
                        {KWO_SM_CYFRAME, 0},      {KWO_SM_CXDLGFRAME, 0}, {-1, 0},
                        {9999, 0}};
  for (const Case &c : cases) EXPECT_EQ(KWO_WinSystemMetric(c.index), c.want) << c.index;
}

// ---- fonts

// The numbers of a reference script, one "key value..." line each.
std::vector<std::string> run_python(const std::string &script) {
  const std::string path = temp_file(script);
  std::vector<std::string> lines;
  FILE *p = popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
  if (p) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
      std::string l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    EXPECT_EQ(pclose(p), 0) << "the reference script failed";
  }
  std::remove(path.c_str());
  return lines;
}

const char *const kTexts[] = {"0",     "Hello, world", "AVAVAV To", "WIDGET_BUTTON", "Apply", "Quit",
                              "Tab 1", "hello world",  "The quick brown fox jumps over the lazy dog",
                              "\xc3\x84pfel \xc3\xbc" "ber Stra\xc3\x9f" "e"};

TEST_F(Screen, WidgetFontAgainstPango) {
  std::ostringstream s;
  s << "import gi, sys\n"
       "gi.require_version('Pango', '1.0'); gi.require_version('PangoCairo', '1.0')\n"
       "from gi.repository import Pango, PangoCairo\n"
       "import cairo\n"
       "ctx = PangoCairo.FontMap.get_default().create_context()\n"
       "fo = cairo.FontOptions(); fo.set_hint_metrics(cairo.HINT_METRICS_OFF); fo.set_hint_style(cairo.HINT_STYLE_NONE)\n"
       "PangoCairo.context_set_font_options(ctx, fo)\n"
       "ctx.set_round_glyph_positions(False)\n"
       "fd = Pango.FontDescription.from_string('DejaVu Sans')\n"
       "fd.set_absolute_size(12 * Pango.SCALE)\n"
       "m = ctx.get_metrics(fd, None)\n"
       "S = Pango.SCALE\n"
       "print('height', (m.get_ascent() + m.get_descent()) / S)\n"
       "print('ascent', m.get_ascent() / S)\n"
       "lay = Pango.Layout.new(ctx); lay.set_font_description(fd)\n"
       "for t in TEXTS:\n"
       "    lay.set_text(t, -1); ink, log = lay.get_extents(); print('width', log.width / S)\n";
  std::string script = s.str();
  std::string texts = "TEXTS = [";
  for (const char *t : kTexts) texts += "bytes.fromhex('" + [&] {
    std::string h;
    char b[3];
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(t); *p; ++p) {
      std::snprintf(b, sizeof b, "%02x", *p);
      h += b;
    }
    return h;
  }() + "').decode('utf-8'), ";
  texts += "]\n";
  script.insert(script.find("ctx = "), texts);
  const std::vector<std::string> lines = run_python(script);
  ASSERT_EQ(lines.size(), 2 + sizeof kTexts / sizeof kTexts[0]) << "no Pango numbers";
  auto value = [&](size_t i) { return std::stod(lines[i].substr(lines[i].find(' ') + 1)); };

  kwo_win::Font *f = KWO_WinDefaultGuiFont();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->face, "DEJAVU SANS");
  KWO_WIN_TEXTMETRIC m{};
  int w = -1, h = -1;
  KWO_WinTextExtent(&m, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, m.tmHeight);
  EXPECT_LE(std::fabs(m.tmHeight - value(0)), 1.0);
  EXPECT_LE(std::fabs(m.tmAscent - value(1)), 1.0);
  EXPECT_EQ(m.tmHeight, m.tmAscent + m.tmDescent);
  for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i) {
    KWO_WinTextExtent(&m, kTexts[i], f, &w, &h);
    EXPECT_LE(std::fabs(w - value(2 + i)), 1.0) << kTexts[i] << ": " << w << " against " << value(2 + i);
    EXPECT_EQ(h, m.tmHeight);
  }
  // The width of "0" is the character width.
  KWO_WinTextExtent(&m, "0", f, &w, nullptr);
  EXPECT_EQ(m.cw, w);
}

TEST_F(Screen, WidgetFontTables) {
  // The font's own tables, read by fontTools, at em 12.
  const std::vector<std::string> lines = run_python(
      "import subprocess\n"
      "from fontTools.ttLib import TTFont\n"
      "path = subprocess.run(['fc-match', '-f', '%{file}', 'DejaVu Sans'], capture_output=True, text=True, check=True).stdout\n"
      "f = TTFont(path)\n"
      "s = 12 / f['head'].unitsPerEm\n"
      "hh = f['hhea']\n"
      "print('ascent', round(hh.ascent * s))\n"
      "print('descent', round(-hh.descent * s))\n"
      "print('gap', max(0, round(hh.lineGap * s)))\n"
      "print('avg', round(f['OS/2'].xAvgCharWidth * s))\n"
      "print('zero', round(f['hmtx'][f.getBestCmap()[ord('0')]][0] * s))\n");
  ASSERT_EQ(lines.size(), 5u) << "no font-table numbers";
  auto value = [&](size_t i) { return std::stoi(lines[i].substr(lines[i].find(' ') + 1)); };
  KWO_WIN_TEXTMETRIC m{};
  KWO_WinTextExtent(&m, "", nullptr, nullptr, nullptr);
  EXPECT_EQ(m.tmAscent, value(0));
  EXPECT_EQ(m.tmDescent, value(1));
  EXPECT_EQ(m.tmExternalLeading, value(2));
  EXPECT_EQ(m.tmAveCharWidth, value(3));
  EXPECT_EQ(m.cw, value(4));
  EXPECT_EQ(m.tmInternalLeading, m.tmHeight - 12);
}

TEST_F(Screen, FontTable) {
  KWO_WinFontTable t{};
  kwo_win::Font *a = KWO_WinFontCacheGet(&t, "DejaVu Sans*BOLD*14");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(KWO_WinFontCacheGet(&t, "dejavu sans*bold*14"), a);  // the same font, one more reference
  EXPECT_EQ(t.used, 1);
  EXPECT_EQ(t.entries[0].count, 2);
  kwo_win::Font *b = KWO_WinFontCacheGet(&t, "DejaVu Sans*14");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(KWO_WinFontTableFind(&t, b), 1);
  KWO_WinFontCacheRelease(&t, a);
  EXPECT_EQ(t.used, 2);
  KWO_WinFontCacheRelease(&t, a);  // the last reference: the gap closes
  EXPECT_EQ(t.used, 1);
  EXPECT_EQ(t.entries[0].font, b);
  EXPECT_EQ(KWO_WinFontTableFind(&t, b), 0);
  // Font-string errors jump; nothing is added.
  EXPECT_EQ(kwo_test::jump_text([&] { KWO_WinFontCacheGet(&t, "DejaVu Sans*BOLDX"); }).find("invalid font modifier") !=
                std::string::npos,
            true);
  EXPECT_EQ(t.used, 1);
  // At most 99 fonts: the hundredth is refused and nothing lasting made.
  for (int h = 1; t.used < 99; ++h)
    ASSERT_NE(KWO_WinFontCacheGet(&t, ("DejaVu Sans*" + std::to_string(h)).c_str()), nullptr);
  EXPECT_EQ(KWO_WinFontCacheGet(&t, "DejaVu Sans*200"), nullptr);
  EXPECT_EQ(t.used, 99);
  // A font already there is still found when the table is full.
  EXPECT_EQ(KWO_WinFontCacheGet(&t, "DejaVu Sans*14"), b);
  KWO_WinFontListFree(&t);
  EXPECT_EQ(t.used, 0);
  EXPECT_EQ(t.entries[0].font, nullptr);
}

}  // namespace
