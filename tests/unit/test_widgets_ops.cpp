// Toolkit operations reached below the language: tab clicks through the one
// action entry (events read back with WIDGET_EVENT), Tab navigation over the
// model focus, the tab texts and display rectangle, tooltip titles, draw
// views and the list row height.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_tabs.h"

namespace {

// Shares one toolkit start for the whole suite and gives every test an empty widget tree. Widgets
// are destroyed both before and after a test, so a test that stops at a fatal assertion leaves
// none to the next one. Graphics windows and toolkit-wide settings are not covered by this: a test
// that opens or changes them puts them back itself.
class WidgetOps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override { KWO_WidgetDestroyAll(1); }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

// Runs language statements; the variables they set stay readable for later calls and for long_var.
// A failed ASSERT here only leaves this helper, so the test goes on and later expectations may
// fail as a consequence; the printed statement shows where it began.
void run(const std::string &s) { ASSERT_EQ(KWO_ExecuteStr(s.c_str()), 1) << s; }

// Reads a language variable as an integer. The callers give the name in upper case even where the
// statement spelled it in lower case. A variable that does not exist reads as -999, which differs
// from the -99 used below for "no event".
KWO_LONG long_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? KWO_LongScalar(v) : -999;
}

// Goes from a language variable holding a widget id to the widget's record. The lookup is made
// anew at each call, so the answer follows the variable's present value.
WIDGET_REC *rec(const char *name) {
  return KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(long_var(name)));
}

// Sends a click as the screen would and returns the action's answer: 1 when it was taken, 0 when
// refused. A taken click need not queue an event, so the tests check the two separately.
int click_tab(WIDGET_REC *tab, int index) {
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_CLICK;
  a.widget = tab->id;
  a.index = index;
  return KWO_GuiAction(&a);
}

// The next event of the widget: its id (0 for none) and its TAB tag.
std::pair<KWO_LONG, KWO_LONG> next_tab_event(const char *name) {
  // With /nowait an empty queue answers at once with id 0 instead of blocking the test. Each call
  // takes at most one event off the queue.
  run(std::string("e = widget_event(") + name + ", /nowait)");
  run("ev_id = e.id");
  // The TAB tag is read only when there is an event. -99 cannot be confused with a page index, nor
  // with the -1 that one case clicks.
  run("if ev_id ne 0 then ev_tab = e.tab else ev_tab = -99");
  return {long_var("EV_ID"), long_var("EV_TAB")};
}

TEST_F(WidgetOps, TabClicksQueueEventsWhenTheSelectionChanges) {
  run("top = widget_base() & k = widget_tab(top) & p0 = widget_base(k) & p1 = widget_base(k) & p2 = widget_base(k)");
  run("widget_control, top, /realize");
  WIDGET_REC *k = rec("K");
  ASSERT_NE(k, nullptr);
  struct Case {
    int index, taken;
    KWO_LONG event_tab;  // -99: no event
    int current;
  };
  // The rows build on each other and must keep their order. The click on 2 changes the page and
  // queues an event; the second click on 2 is taken but changes nothing, so it queues none. With
  // pages 0 to 2, both 3 and -1 are refused and page 0 stays. The last row leaves page 1 current,
  // which the checks after the loop rely on.
  const std::vector<Case> cases = {
      {2, 1, 2, 2}, {2, 1, -99, 2}, {0, 1, 0, 0}, {3, 0, -99, 0}, {-1, 0, -99, 0}, {1, 1, 1, 1},
  };
  // The queue is read after every click, also where no event is expected, so an event too many
  // shows up at the case that caused it or at the next one.
  for (const Case &c : cases) {
    EXPECT_EQ(click_tab(k, c.index), c.taken) << c.index;
    auto [id, tab] = next_tab_event("k");
    EXPECT_EQ(tab, c.event_tab) << c.index;
    if (c.event_tab != -99) {
      EXPECT_EQ(id, static_cast<KWO_LONG>(k->id));
    }
    EXPECT_EQ(KWO_WinWidgetGetTabCurrent(k), c.current) << c.index;
  }
  // The shown page follows the click.
  run("m = widget_info([p0, p1, p2], /map) & m1 = m[1] & m0 = m[0]");
  EXPECT_EQ(long_var("M1"), 1);
  EXPECT_EQ(long_var("M0"), 0);
  // A page added to the realized tab stays hidden; the current one is kept.
  run("p3 = widget_base(k)");
  KWO_WinTabAddPage(rec("P3"));
  run("m = widget_info([p1, p3], /map) & m1 = m[0] & m3 = m[1]");
  EXPECT_EQ(long_var("M1"), 1);
  EXPECT_EQ(long_var("M3"), 0);
  EXPECT_EQ(KWO_WinWidgetGetTabCurrent(k), 1);
  // Tab pressed in the tab control navigates only with tab mode.
  KWO_GUI_ACTION key{};
  key.kind = KWO_GA_KEY;
  key.widget = k->id;
  key.text = "Tab";
  key.flag = 1;
  EXPECT_EQ(KWO_GuiAction(&key), 0);
  // The same key action is sent again unchanged, so its answer turns from 0 to 1 through the tab
  // modes alone.
  run("widget_control, top, tab_mode = 1 & widget_control, k, tab_mode = 1");
  EXPECT_EQ(KWO_GuiAction(&key), 1);
  // An insensitive tab takes no click.
  run("widget_control, k, sensitive = 0");
  // Page 1 is current, so a click on 0 would change the page and queue an event if it were taken.
  EXPECT_EQ(click_tab(k, 0), 0);
  EXPECT_EQ(next_tab_event("k").second, -99);
  EXPECT_EQ(KWO_WinWidgetGetTabCurrent(k), 1);
}

TEST_F(WidgetOps, TabTextsAndDisplayRectangle) {
  run("top = widget_base() & k = widget_tab(top) & a = widget_base(k) & b = widget_base(k, title = 'Bee')");
  run("c = widget_base(k, title = '') & d = widget_base(k)");
  char buf[64];
  const char *names[] = {"A", "B", "C", "D"};
  // A page without a title shows "Tab " and its position counted from 0, whereas a title given as
  // an empty string is kept empty and not replaced by that default.
  const char *want[] = {"Tab 0", "Bee", "", "Tab 3"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(KWO_WinTabItemText(rec(names[i]), buf, sizeof buf), want[i]) << i;
  run("widget_control, d, base_set_title = 'Dee'");
  EXPECT_STREQ(KWO_WinTabItemText(rec("D"), buf, sizeof buf), "Dee");
  run("widget_control, a, /destroy");
  EXPECT_STREQ(KWO_WinTabItemText(rec("B"), buf, sizeof buf), "Bee");
  // A page without title counts its position after removals.
  run("e = widget_base(k)");
  // With A gone, B, C and D hold positions 0 to 2, so E is at 3. Counting the pages ever created
  // would have given "Tab 4".
  EXPECT_STREQ(KWO_WinTabItemText(rec("E"), buf, sizeof buf), "Tab 3");

  WIDGET_REC *k = rec("K");
  const int row = KWO_WinTabRowHeight(k);
  EXPECT_GT(row, 0);
  for (int location = 0; location < 4; ++location) {
    // The location is set straight in the native record, so only the rectangle arithmetic is
    // exercised: 0 is top, 1 bottom, 2 left, 3 right. The strip takes one row height on its own
    // side and a border of 2 goes all round; location 0 turns {0, 0, 400, 300} into {2, 2 + row,
    // 398, 298}.
    k->native->location = location;
    KWO_LONG r[4] = {0, 0, 400, 300};
    KWO_WinTabAdjustRect(k, 0, r);
    const KWO_LONG strip_top = location == 0 ? row : 0, strip_bottom = location == 1 ? row : 0;
    const KWO_LONG strip_left = location == 2 ? row : 0, strip_right = location == 3 ? row : 0;
    // Side tabs fit in one row here: four short titles in 300 pixels.
    EXPECT_EQ(r[0], 2 + strip_left) << location;
    EXPECT_EQ(r[1], 2 + strip_top) << location;
    EXPECT_EQ(r[2], 398 - strip_right) << location;
    EXPECT_EQ(r[3], 298 - strip_bottom) << location;
    // A second argument of 1 is the reverse, from display area back to the whole tab control.
    // Feeding it the rectangle just computed must restore the starting one exactly.
    KWO_WinTabAdjustRect(k, 1, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 400);
    EXPECT_EQ(r[3], 300);
  }
  // Multiline tabs wrap into rows when the strip is narrow.
  k->native->location = 0;
  k->native->multiline = 1;
  // At 4000 pixels all titles fit in one row; at 10 no two fit side by side, so there are as many
  // rows as pages. Without multiline the same 10 pixels still give one row.
  EXPECT_EQ(KWO_WinTabRowCount(k, 4000), 1);
  EXPECT_EQ(KWO_WinTabRowCount(k, 10), KWO_WinTabPageCount(k));
  k->native->multiline = 0;
  EXPECT_EQ(KWO_WinTabRowCount(k, 10), 1);
}

TEST_F(WidgetOps, TabNavigationOrder) {
  // Only the top base is given a tab mode, yet all the buttons below take part in the navigation.
  // The tree order is B1, B2, B3 inside the inner base, then B4.
  run("top = widget_base(/column, tab_mode = 1) & b1 = widget_button(top, value = '1')");
  run("b2 = widget_button(top, value = '2') & inner = widget_base(top, /column)");
  run("b3 = widget_button(inner, value = '3') & b4 = widget_button(top, value = '4')");
  run("widget_control, top, /realize");
  WIDGET_REC *b[] = {rec("B1"), rec("B2"), rec("B3"), rec("B4")};
  // Sets the focus itself before navigating, so each check is independent of where the one before
  // it ended.
  auto focus_after = [&](WIDGET_REC *from, int forward) {
    KWO_WinWidgetSetFocus(from);
    NavWidget(from, 0, forward, 0);
    return KWO_WinFocusWidget();
  };
  // Forward through the tree (into the inner base), wrapping at the end.
  EXPECT_EQ(focus_after(b[0], 1), b[1]);
  EXPECT_EQ(focus_after(b[1], 1), b[2]);
  EXPECT_EQ(focus_after(b[2], 1), b[3]);
  EXPECT_EQ(focus_after(b[3], 1), b[0]);
  // Backward, wrapping at the start.
  EXPECT_EQ(focus_after(b[0], 0), b[3]);
  EXPECT_EQ(focus_after(b[3], 0), b[2]);
  EXPECT_EQ(focus_after(b[2], 0), b[1]);
  // Insensitive and hidden widgets are skipped.
  run("widget_control, b2, sensitive = 0");
  EXPECT_EQ(focus_after(b[0], 1), b[2]);
  // B3 is not hidden itself but lies in the unmapped inner base. With B2 still insensitive, the
  // next stop after B1 is therefore B4.
  run("widget_control, inner, map = 0");
  EXPECT_EQ(focus_after(b[0], 1), b[3]);
  // Both widgets must be usable again here, as the later step from B2 expects to reach B3.
  run("widget_control, inner, /map & widget_control, b2, /sensitive");
  // No visited bit is left behind.
  for (WIDGET_REC *w : b) EXPECT_EQ(w->native->tab_nav & 0x4u, 0u);
  EXPECT_EQ(rec("TOP")->native->tab_nav & 0x4u, 0u);
  // Tab pressed in a widget without tab mode does not navigate.
  run("widget_control, b1, tab_mode = 0");
  KWO_WinWidgetSetFocus(b[0]);
  EXPECT_EQ(KWO_WinTabNavigate(b[0], 0, 1), 0);
  EXPECT_EQ(KWO_WinFocusWidget(), b[0]);
  // The focus is still on B1, but the move starts from the widget passed in: from B2 the next one
  // is B3.
  EXPECT_EQ(KWO_WinTabNavigate(b[1], 0, 1), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), b[2]);
  // A null widget is reported, nothing moves.
  NavWidget(nullptr, 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), b[2]);
}

TEST_F(WidgetOps, BaseWithoutTabModeKeepsTabInside) {
  run("top = widget_base(/column, tab_mode = 1) & a = widget_button(top, value = 'a')");
  // C1 and C2 have a tab mode of their own while the box around them has none. Tab then circles
  // between the two in both directions, and from A it goes straight to Z although C1 comes before
  // Z in the tree.
  run("box = widget_base(top, /column, tab_mode = 0) & c1 = widget_button(box, value = 'c1', tab_mode = 1)");
  run("c2 = widget_button(box, value = 'c2', tab_mode = 1) & z = widget_button(top, value = 'z')");
  run("widget_control, top, /realize");
  KWO_WinWidgetSetFocus(rec("C2"));
  NavWidget(rec("C2"), 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("C1"));
  NavWidget(rec("C1"), 0, 0, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("C2"));
  // From outside, Tab passes the base by.
  KWO_WinWidgetSetFocus(rec("A"));
  NavWidget(rec("A"), 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("Z"));
}

TEST_F(WidgetOps, RadioGroupNavigatesToTheSetButtonOnly) {
  run("top = widget_base(/column, tab_mode = 1) & a = widget_button(top, value = 'a')");
  run("ex = widget_base(top, /exclusive, tab_mode = 1) & r1 = widget_button(ex, value = 'r1')");
  run("r2 = widget_button(ex, value = 'r2') & z = widget_button(top, value = 'z')");
  // R1 comes first in the tree, so landing on R2 shows that the set button decides where the group
  // is entered. The next Tab leaves the group instead of going on to R1.
  run("widget_control, top, /realize & widget_control, r2, /set_button");
  KWO_WinWidgetSetFocus(rec("A"));
  NavWidget(rec("A"), 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("R2"));
  NavWidget(rec("R2"), 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("Z"));
}

TEST_F(WidgetOps, TabWidgetNavigationEntersTheCurrentPage) {
  run("top = widget_base(/column, tab_mode = 1) & k = widget_tab(top) & p0 = widget_base(k, /column)");
  run("x0 = widget_button(p0, value = 'x0') & p1 = widget_base(k, /column) & x1 = widget_button(p1, value = 'x1')");
  // Page 1 is made current so that X0, the first button in the tree, lies on a page not shown;
  // reaching X1 shows that the current page is the one entered.
  run("widget_control, top, /realize & widget_control, k, set_tab_current = 1");
  WIDGET_REC *k = rec("K");
  // Tab in the tab control goes into the current page.
  KWO_WinWidgetSetFocus(k);
  NavWidget(k, 0, 1, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), rec("X1"));
  // Shift+Tab from the page's first widget gives the focus back to the tab.
  NavWidget(rec("X1"), 0, 0, 0);
  EXPECT_EQ(KWO_WinFocusWidget(), k);
}

TEST_F(WidgetOps, TooltipTitleSplit) {
  struct Case {
    // A null title stands for the cut one: 99 times 'a' out of a line of 120. The buffer holds
    // 128, so it is not the buffer that sets this limit.
    const char *text, *title, *body;
  };
  const std::string long_line(120, 'a');
  // Must outlive the table below, which keeps only a pointer into this string.
  const std::string long_text = long_line + "\nbody";
  const Case cases[] = {
      {"", "", ""},
      {"plain", "", "plain"},
      {"only line\n", "", "only line\n"},
      {"Title\nbody text", "Title", "body text"},
      {"T\nline 1\nline 2", "T", "line 1\nline 2"},
      {long_text.c_str(), nullptr, "body"},
  };
  // The window starts with the title "old", so a text without a title line must also be seen to
  // clear it. The first newline splits title from body only if something follows it; "only line\n"
  // stays whole as body.
  const KWO_WINDOW tip = KWO_WinVWindowMake(0, KWO_VW_POPUP, 0, 0, 0, 10, 10, 0, "old");
  for (const Case &c : cases) {
    char title[128];
    const char *body = KWO_WinTooltipSplitTitle(tip, c.text, title, sizeof title);
    EXPECT_STREQ(body, c.body) << c.text;
    const std::string want = c.title ? c.title : std::string(99, 'a');
    EXPECT_EQ(std::string(title), want) << c.text;
    // For an empty text only the returned parts are checked, not the window's title.
    if (*c.text) {
      const char *shown = KWO_WinVWindowGet(tip)->title;
      EXPECT_EQ(std::string(shown ? shown : ""), want);
    }
  }
  // Characters, not bytes, are counted.
  std::string wide;
  // Each of the 120 characters takes two bytes in UTF-8, so the cut after 99 characters leaves 198
  // bytes. The buffer of 400 is again large enough not to matter.
  for (int i = 0; i < 120; ++i) wide += "\xC3\xA9";
  char title[400];
  KWO_WinTooltipSplitTitle(0, (wide + "\nx").c_str(), title, sizeof title);
  EXPECT_EQ(std::string(title).size(), 198u);
  KWO_WinVWindowDestroy(tip);
}

TEST_F(WidgetOps, DrawViewsAndLineHeight) {
  run("top = widget_base() & d = widget_draw(top, xsize = 300, ysize = 200, x_scroll_size = 100, y_scroll_size = 50)");
  run("s = widget_draw(top, xsize = 30, ysize = 20)");
  run("widget_control, d, get_draw_view = v");  // unrealized: [0, 0]
  run("v0 = v[0] & v1 = v[1]");
  EXPECT_EQ(long_var("V0"), 0);
  EXPECT_EQ(long_var("V1"), 0);
  run("widget_control, top, /realize");
  struct Case {
    int x, y, vx, vy;
  };
  // Canvas 300 x 200, viewport 100 x 50: x up to 200, y up to 150 (from the bottom).
  const Case cases[] = {{10, 20, 10, 20}, {500, 500, 200, 150}, {-5, -5, 200, 0}, {0, 0, 0, 0}};
  for (const Case &c : cases) {
    run("widget_control, d, set_draw_view = [" + std::to_string(c.x) + ", " + std::to_string(c.y) + "]");
    run("widget_control, d, get_draw_view = v & v0 = v[0] & v1 = v[1]");
    EXPECT_EQ(long_var("V0"), c.vx) << c.x;
    EXPECT_EQ(long_var("V1"), c.vy) << c.y;
  }
  // This draw widget has no scroll size, so there is nothing to move over and the view stays at
  // the origin.
  run("widget_control, s, set_draw_view = [5, 5] & widget_control, s, get_draw_view = v & v0 = v[0] & v1 = v[1]");
  EXPECT_EQ(long_var("V0"), 0);
  EXPECT_EQ(long_var("V1"), 0);

  KWO_WIN_TEXTMETRIC m{};
  KWO_WinTextExtent(&m, nullptr, nullptr, nullptr, nullptr);
  const int h = m.tmHeight;
  // Half the text height, rounded up, is added and 4 taken off, with 18 as the least. A height of
  // 17 gives 17 + 9 - 4 = 22; a height of 10 gives 11, which is raised to 18.
  EXPECT_EQ(KWO_WinFontLineHeight(nullptr), std::max(h + (h + 1) / 2 - 4, 18));
  kwo_win::Font *tiny = KWO_WinFontCreate("DejaVu Sans*4");
  // The font may not be available where the test runs, so a null result skips the check. A font
  // that was created is freed here.
  if (tiny) {
    EXPECT_EQ(KWO_WinFontLineHeight(tiny), 18);
    kwo_win::font_free(tiny);
  }
}

TEST_F(WidgetOps, VirtualWindowsFollowTheModel) {
  run("top = widget_base(/column) & b = widget_button(top, value = 'b') & t = widget_text(top)");
  run("widget_control, top, /realize");
  WIDGET_REC *top = rec("TOP"), *b = rec("B"), *t = rec("T");
  run("widget_control, top, sensitive = 0");
  EXPECT_TRUE(KWO_WinVWindowGet(b->main_window)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(KWO_WinVWindowGet(t->main_window)->state & KWO_VW_DISABLED);
  // T gets its own insensitive state while its base is insensitive too. Making the base sensitive
  // again frees B, but T stays disabled.
  run("widget_control, t, sensitive = 0 & widget_control, top, /sensitive");
  EXPECT_FALSE(KWO_WinVWindowGet(b->main_window)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(KWO_WinVWindowGet(t->main_window)->state & KWO_VW_DISABLED) << "its own bit holds";

  run("widget_control, top, tlb_set_title = 'renamed'");
  EXPECT_STREQ(KWO_WinVWindowGet(top->main_window)->title, "renamed");
  run("widget_control, top, tlb_set_xoffset = 70, tlb_set_yoffset = 80");
  EXPECT_EQ(KWO_WinVWindowGet(top->main_window)->x, 70);
  EXPECT_EQ(KWO_WinVWindowGet(top->main_window)->y, 80);
  run("widget_control, top, tlb_get_size = s & s0 = s[0] & s1 = s[1]");
  EXPECT_EQ(long_var("S0"), KWO_WinVWindowGet(top->main_window)->w);
  EXPECT_EQ(long_var("S1"), KWO_WinVWindowGet(top->main_window)->h);
  EXPECT_GT(long_var("S0"), 0);
  run("widget_control, top, /iconify");
  EXPECT_TRUE(KWO_WinVWindowGet(top->main_window)->state & KWO_VW_ICONIFIED);
  run("widget_control, top, iconify = 0");
  EXPECT_FALSE(KWO_WinVWindowGet(top->main_window)->state & KWO_VW_ICONIFIED);
  run("widget_control, top, map = 0");
  EXPECT_FALSE(KWO_WinVWindowGet(top->main_window)->state & KWO_VW_VISIBLE);
  run("widget_control, top, /map");
  EXPECT_TRUE(KWO_WinVWindowGet(top->main_window)->state & KWO_VW_VISIBLE);
  run("widget_control, b, /input_focus");
  EXPECT_EQ(KWO_WinFocusWidget(), b);
  EXPECT_TRUE(KWO_WinVWindowGet(b->main_window)->state & KWO_VW_FOCUSED);
  // The focus is on B; the top base counts as having it because B lies in its tree.
  EXPECT_EQ(KWO_WinWidgetHasFocus(top), 1);
  run("widget_control, top, /show");
  const KWO_ULONG first = KWO_WinWidgetRaiseOrder(top);
  EXPECT_GT(first, 0u);
  run("widget_control, top, show = 0");
  EXPECT_EQ(KWO_WinWidgetRaiseOrder(top), 0u);
  run("widget_control, /hourglass");
  EXPECT_EQ(KWO_WinWaitCursor(), 1);

  // A draw widget's own graphics level decides its window's enabling: the
  // object-graphics one is disabled, the direct-graphics one keeps its input.
  run("d1 = widget_draw(top, xsize = 5, ysize = 5) & d2 = widget_draw(top, xsize = 5, ysize = 5, graphics_level = 2)");
  run("widget_control, top, /realize");
  WIDGET_REC *d1 = rec("D1"), *d2 = rec("D2");
  // Windows of both kinds, whatever realize made for them.
  const KWO_WINDOW real_d1 = d1->main_window, real_d2 = d2->main_window;
  d1->main_window = KWO_WinVWindowMake(top->main_window, KWO_VW_DRAW, d1->id, 0, 40, 5, 5, 0, nullptr);
  d2->main_window = KWO_WinVWindowMake(top->main_window, KWO_VW_OG_RASTER, d2->id, 0, 45, 5, 5, 0, nullptr);
  // The keyword record's level is whatever the last creation left (2 here).
  run("widget_control, d1, sensitive = 0 & widget_control, d2, sensitive = 0");
  EXPECT_FALSE(KWO_WinVWindowGet(d1->main_window)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(KWO_WinVWindowGet(d2->main_window)->state & KWO_VW_DISABLED);
  // The language sees both widgets as insensitive although D1's window still takes input: the
  // model's state and the window's state are kept apart.
  run("s = widget_info([d1, d2], /sensitive) & s0 = s[0] & s1 = s[1]");
  EXPECT_EQ(long_var("S0"), 0);
  EXPECT_EQ(long_var("S1"), 0);
  run("widget_control, d2, /sensitive");
  EXPECT_FALSE(KWO_WinVWindowGet(d2->main_window)->state & KWO_VW_DISABLED);
  KWO_WinVWindowDestroy(d1->main_window);
  KWO_WinVWindowDestroy(d2->main_window);
  d1->main_window = real_d1;
  d2->main_window = real_d2;
}

TEST_F(WidgetOps, BitPlaneCentring) {
  // A 3 x 2 plane (bits 101 / 011) into 8 x 4 of ones: offsets 2 and 1.
  const uint8_t src[1] = {0xAC};  // 101 011 00
  // The destination starts as all ones, so copied zeros can be seen and every bit outside the 3 x
  // 2 area must stay 1.
  uint8_t dst[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  int64_t xo = -1, yo = -1;
  // Source rows follow each other bit by bit without padding to a byte, so the second row starts
  // at bit 3. The offsets are half the spare room, rounded down: (8 - 3) / 2 = 2 and (4 - 2) / 2 =
  // 1.
  KWO_BitmapCenter(src, 3, 2, dst, 8, 4, &xo, &yo);
  EXPECT_EQ(xo, 2);
  EXPECT_EQ(yo, 1);
  // Row 1 takes 101 at bits 2..4 (11 101 111), row 2 takes 011 (11 011 111).
  const uint8_t want[4] = {0xFF, 0xEF, 0xDF, 0xFF};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], want[i]) << i;
  // A source as large as the destination: offsets 0, a plain copy.
  uint8_t same[1] = {0};
  KWO_BitmapCenter(src, 8, 1, same, 8, 1, &xo, &yo);
  EXPECT_EQ(xo, 0);
  EXPECT_EQ(same[0], 0xAC);
}

TEST_F(WidgetOps, OneClipboardForTextAndPictures) {
  KWO_WinClipboardSetText("hello\nworld", 11);
  KWO_MEMINT n = 0;
  ASSERT_NE(KWO_WinClipboardGetText(&n), nullptr);
  // The call in the line above has already set n, so the length is right whichever argument is
  // evaluated first.
  EXPECT_EQ(std::string(KWO_WinClipboardGetText(&n), static_cast<size_t>(n)), "hello\nworld");
  EXPECT_EQ(KWO_WinClipboardHasPicture(), 0);
  // A picture copied from a window replaces the text.
  run("set_plot, 'WIN'");
  run("window, 6, xsize = 4, ysize = 3");
  KWO_GrWinCopyToClipboard(6, 0);
  EXPECT_EQ(KWO_WinClipboardHasPicture(), 1);
  EXPECT_EQ(KWO_WinClipboardGetText(&n), nullptr);
  // The length is reset along with the null answer; it held 11 before.
  EXPECT_EQ(n, 0);
  // And text the picture.
  KWO_WinClipboardSetText("x", 1);
  EXPECT_EQ(KWO_WinClipboardHasPicture(), 0);
  // The teardown destroys widgets only, so the graphics window is removed here.
  run("wdelete, 6");
}

TEST_F(WidgetOps, CentringWaitCursorAndTextWidth) {
  // Odd sizes show how the centre is rounded: the window's half is truncated by itself, 301 / 2 =
  // 150. On a display 1000 wide x is 500 - 150 = 350, not (1000 - 301) / 2 = 349.
  const KWO_WINDOW w = KWO_WinVWindowMake(0, KWO_VW_TOP_BASE, 0, 5, 5, 301, 201, 0, "c");
  KWO_WinCenterWindow(w);
  const kwo_win::Display &d = kwo_win::display();
  EXPECT_EQ(KWO_WinVWindowGet(w)->x, d.width / 2 - 150);
  EXPECT_EQ(KWO_WinVWindowGet(w)->y, d.height / 2 - 100);
  EXPECT_EQ(KWO_WinVWindowGet(w)->w, 301);
  KWO_WinVWindowDestroy(w);

  // Another test may have left the wait cursor on, so it is switched off first. Each call returns
  // the state before it, which the next lines follow through 0, 1 and 1.
  KWO_WinSetWaitCursor(0);
  EXPECT_EQ(KWO_WinSetWaitCursor(1), 0);
  EXPECT_EQ(KWO_WinWaitCursor(), 1);
  EXPECT_EQ(KWO_WinSetWaitCursor(1), 1);
  EXPECT_EQ(KWO_WinSetWaitCursor(0), 1);
  EXPECT_EQ(KWO_WinWaitCursor(), 0);

  // HOURGLASS shows the wait cursor until the next wait for events.
  run("top = widget_base() & widget_control, top, /realize & widget_control, /hourglass");
  EXPECT_EQ(KWO_WinWaitCursor(), 1);
  run("e = widget_event(top, /nowait)");
  EXPECT_EQ(KWO_WinWaitCursor(), 0);

  EXPECT_EQ(KWO_WinTextWidth(nullptr, nullptr, 0), 0);
  // Starts at 7 so that the zeros below must have been written by the call. With a null text the
  // given length of 3 is ignored.
  int size[2] = {7, 7};
  KWO_WinTextExtentSize(nullptr, nullptr, 3, size);
  EXPECT_EQ(size[0], 0);
  EXPECT_EQ(size[1], 0);
  // Only the given length is measured.
  EXPECT_EQ(KWO_WinTextWidth(nullptr, "0000xyz", 4), KWO_WinTextWidth(nullptr, "0000", 4));
  EXPECT_LT(KWO_WinTextWidth(nullptr, "00", 2), KWO_WinTextWidth(nullptr, "0000", 4));
  KWO_WinTextExtentSize(nullptr, "0", 1, size);
  KWO_WIN_TEXTMETRIC m{};
  KWO_WinTextExtent(&m, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(size[0], m.cw);
  EXPECT_EQ(size[1], m.tmHeight);
}

// Stands in for the draw widget's value (its WIN window index) where the
// realize walk is not linked in.
KWO_VARIABLE *fake_draw_value(WIDGET_REC *) { return KWO_GettmpLong(7); }

TEST_F(WidgetOps, ScreenshotOfADrawWidgetIsItsRaster) {
  run("set_plot, 'WIN' & window, 7, xsize = 8, ysize = 6");
  // One marked pixel in the second channel at (2, 1) and one in the third at the far corner (7, 5)
  // make a flipped picture or swapped channels show in the comparison.
  run("img = bytarr(3, 8, 6) & img[0, *, *] = 20B & img[1, 2, 1] = 200B & img[2, 7, 5] = 99B & tv, img, true = 1");
  run("top = widget_base() & d = widget_draw(top, xsize = 8, ysize = 6) & widget_control, top, /realize");
  // The table of toolkit functions is shared by all draw widgets, so the entry is replaced only
  // around the screenshot. The expectations come after it is restored, and a failure inside run
  // leaves only run, so the restore is reached.
  WIDGET_TK_GETVALUE saved = KWO_WidgetToolkit.get_value[KWO_WIDGET_DRAW];
  KWO_WidgetToolkit.get_value[KWO_WIDGET_DRAW] = fake_draw_value;
  run("wset, 7 & want = tvrd(true = 1) & shot = widget_info(d, /screenshot)");
  run("same = array_equal(shot, want) & sz = size(shot) & ok_dims = array_equal(sz[0:3], [3, 3, 8, 6])");
  run("t1 = shot[1, 2, 1] & t2 = shot[2, 7, 5]");
  KWO_WidgetToolkit.get_value[KWO_WIDGET_DRAW] = saved;
  EXPECT_EQ(long_var("OK_DIMS"), 1);
  EXPECT_EQ(long_var("SAME"), 1);
  EXPECT_EQ(long_var("T1"), 200);
  EXPECT_EQ(long_var("T2"), 99);
  run("wdelete, 7");
}

TEST_F(WidgetOps, FirstObjectGraphicsDrawWidget) {
  run("top = widget_base(/column) & a = widget_draw(top) & inner = widget_base(top)");
  run("inner2 = widget_base(inner) & og = widget_draw(inner2, graphics_level = 2)");
  run("og2 = widget_draw(top, graphics_level = 2)");
  // OG lies two bases down and OG2 directly under the top base. Finding OG shows that a branch is
  // searched to its depth before the next sibling.
  EXPECT_EQ(KWO_WinFindObjectDraw(rec("TOP")), rec("OG"));
  // A is a draw widget itself, but without graphics level 2 it does not count.
  EXPECT_EQ(KWO_WinFindObjectDraw(rec("A")), nullptr);
  run("widget_control, og, /destroy");
  EXPECT_EQ(KWO_WinFindObjectDraw(rec("TOP")), rec("OG2"));
}

TEST_F(WidgetOps, ImageOfAMenuEntry) {
  run("top = widget_base(mbar = mb) & f = widget_button(mb, value = 'File', /menu)");
  run("it = widget_button(f, value = 'Open') & pb = widget_button(top, value = 'plain')");
  run("img = bytarr(4, 4, 3) & img[*, *, 0] = 9B & widget_control, it, image = img");
  WIDGET_REC *it = rec("IT");
  ASSERT_NE(it->native->image, nullptr);
  ASSERT_TRUE(it->native->image->flags & VAR_ARRAY);
  // 4 x 4 pixels in 3 planes are 48 bytes; the replacement below has 2 x 2 x 3 = 12, which tells
  // the two images apart.
  EXPECT_EQ(it->native->image->value.arr->n_elts, 48);
  EXPECT_EQ(reinterpret_cast<UCHAR *>(it->native->image->value.arr->data)[0], 9);
  // Replacing it frees the old copy (the sanitizer build would see a leak).
  run("widget_control, it, image = bytarr(2, 2, 3)");
  EXPECT_EQ(it->native->image->value.arr->n_elts, 12);
  // A button outside a menu keeps none.
  run("widget_control, pb, image = img");
  EXPECT_EQ(rec("PB")->native->image, nullptr);
}

}  // namespace
