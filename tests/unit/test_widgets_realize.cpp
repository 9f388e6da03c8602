// The realize walk over virtual windows: the windows made and their order,
// placement of top-level bases on two virtual monitors (work-area clamp,
// centring on the leader, the leader's monitor), modal disabling, menu-bar
// height, scrolling bases, insensitive children, the default button,
// re-layout of a realized hierarchy, and destroy removing every window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/widget.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_realize.h"

namespace {

struct Made {
  int kind;
  KWO_ULONG widget;
  bool operator==(const Made &o) const { return kind == o.kind && widget == o.widget; }
};
std::vector<Made> g_made;
std::vector<KWO_ULONG> g_moved;
void sink(int change, const KWO_VWINDOW *w) {
  if (change == KWO_VW_MADE) g_made.push_back({w->kind, w->widget});
  if (change == KWO_VW_MOVED) g_moved.push_back(w->widget);
}

class WidgetRealize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    setenv("KWO_VIRTUAL_SCREENS", "1920x1080+0+0@96/1920x1040+0+40,1280x1024+1920+0@96/1280x984+1920+0", 1);
    KWO_WidgetDestroyAll(1);  // ids from 1
    g_made.clear();
    g_moved.clear();
    KWO_GuiWindowSink = sink;
  }
  void TearDown() override {
    KWO_GuiWindowSink = nullptr;
    KWO_WidgetDestroyAll(1);
    unsetenv("KWO_VIRTUAL_SCREENS");
  }
};

void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

WIDGET_REC *rec(KWO_ULONG id) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  EXPECT_NE(w, nullptr) << "widget " << id;
  return w;
}

const KWO_VWINDOW *win(KWO_ULONG id) {
  WIDGET_REC *w = rec(id);
  const KWO_VWINDOW *v = w ? KWO_WinVWindowGet(w->main_window) : nullptr;
  EXPECT_NE(v, nullptr) << "window of widget " << id;
  return v;
}

std::pair<int, int> place(KWO_ULONG id) {
  const KWO_VWINDOW *v = win(id);
  return v ? std::make_pair(static_cast<int>(v->x), static_cast<int>(v->y)) : std::make_pair(-1, -1);
}

// Windows are made parent first, children in sibling order, each widget's
// windows in the order its type makes them.
TEST_F(WidgetRealize, WindowsAreMadeInTreeOrder) {
  run("b = widget_base(/column, title = 'order')");                         // 1
  run("bt = widget_button(b, value = 'Apply')");                             // 2
  run("s = widget_slider(b, title = 'speed')");                              // 3
  run("l = widget_label(b, value = 'hello')");                               // 4
  run("d = widget_draw(b, xsize = 30, ysize = 20)");                         // 5
  run("c = widget_base(b, /row) & cb = widget_button(c, value = 'inner')");  // 6, 7
  run("dl = widget_droplist(b, value = ['a', 'b'], title = 'pick')");        // 8
  run("widget_control, b, /realize");
  const std::vector<Made> want = {
      {KWO_VW_TOP_BASE, 1}, {KWO_VW_POPUP, 1},                          // frame, tooltip
      {KWO_VW_CONTROL, 2},                                              // button
      {KWO_VW_CONTROL, 3}, {KWO_VW_CONTROL, 3}, {KWO_VW_CONTROL, 3},   // value label, title, bar
      {KWO_VW_CONTROL, 4},                                              // label
      {KWO_VW_DRAW, 5},                                                 // draw
      {KWO_VW_BASE, 6}, {KWO_VW_CONTROL, 7},                            // child base, its button
      {KWO_VW_CONTROL, 8}, {KWO_VW_CONTROL, 8}, {KWO_VW_CONTROL, 8},   // frame, title, box
  };
  ASSERT_EQ(g_made.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(g_made[i].kind, want[i].kind) << "window " << i;
    EXPECT_EQ(g_made[i].widget, want[i].widget) << "window " << i;
  }
  EXPECT_STREQ(win(1)->title, "order");
  EXPECT_STREQ(win(2)->title, "Apply");
  EXPECT_STREQ(win(4)->title, "hello");
  // Children are made in their parent's inner window; the slider's labels
  // are found from its bar.
  EXPECT_EQ(win(7)->parent, rec(6)->inner_window);
  EXPECT_EQ(win(2)->parent, rec(1)->inner_window);
  EXPECT_NE(KWO_WinPropGetSliderValueLabel(rec(3)->main_window), 0u);
  EXPECT_NE(KWO_WinPropGetSliderTitleLabel(rec(3)->main_window), 0u);
  EXPECT_EQ(KWO_WinWidgetFromHwnd(rec(2)->main_window), rec(2));
  EXPECT_EQ(KWO_WinLastTopWindow(), rec(1)->main_window);
  // The default font's "n" is narrower than 9 pixels: tips are 240 wide.
  ASSERT_NE(KWO_WinRealizeOf(rec(1)), nullptr);
  EXPECT_EQ(KWO_WinRealizeOf(rec(1))->tip_width, 240);
  EXPECT_TRUE(win(1)->state & KWO_VW_VISIBLE);
  // Texts are read-only unless editable.
  run("t = widget_text(b, value = 'ro') & e = widget_text(b, value = 'rw', /editable)");  // 9, 10
  EXPECT_TRUE(win(9)->style & 0x800u);
  EXPECT_FALSE(win(10)->style & 0x800u);
  EXPECT_STREQ(win(10)->title, "rw");
}

// A base outside every monitor is pulled onto the nearest work area; one
// overlapping the work area's far edges is moved in; explicit sizes make
// the numbers the same whatever the layout computes.
TEST_F(WidgetRealize, TopLevelBasesAreClampedToTheNearestWorkArea) {
  struct Case {
    int x, y;
    int wx, wy;
  };
  const Case cases[] = {
      {3000, 2000, 2900, 784},  // nearest is the second monitor's area: right and bottom edges
      {-50, 10, 0, 40},         // nearest is the first: left and top edges
      {100, 100, 100, 100},     // inside: unchanged
      {1900, 500, 1620, 500},   // on the first area, past its right edge
  };
  KWO_ULONG id = 0;
  for (const Case &c : cases) {
    run("b = widget_base(xoffset = " + std::to_string(c.x) + ", yoffset = " + std::to_string(c.y) +
        ", xsize = 300, ysize = 200, scr_xsize = 300, scr_ysize = 200)");
    run("widget_control, b, /realize");
    ++id;
    EXPECT_EQ(place(id), std::make_pair(c.wx, c.wy)) << c.x << "," << c.y;
    EXPECT_EQ(rec(id)->xoffset, c.wx);
    EXPECT_EQ(rec(id)->yoffset, c.wy);
  }
}

// A floating base at 0, 0 is centred on its leader; realizing it first
// makes its unrealized leader. A plain top-level base without offsets that
// has a realized leader opens at the corner of the leader's monitor.
TEST_F(WidgetRealize, FloatingBasesCentreOnTheirLeader) {
  run("lead = widget_base(xoffset = 100, yoffset = 100, xsize = 600, ysize = 400, scr_xsize = 600, scr_ysize = 400)");
  run("f = widget_base(group_leader = lead, /floating, xsize = 200, ysize = 100, scr_xsize = 200, scr_ysize = 100)");
  run("widget_control, f, /realize");
  ASSERT_TRUE(rec(1)->state & KWO_WSTATE_REALIZED) << "the leader is made first";
  ASSERT_GE(g_made.size(), 2u);
  EXPECT_EQ(g_made[0].widget, 1u);
  EXPECT_EQ(place(2), std::make_pair(300, 250));
  // A leader wider than its dialog only on one axis: the other keeps its edge.
  run("g = widget_base(group_leader = lead, /floating, xsize = 800, ysize = 100, scr_xsize = 800, scr_ysize = 100)");
  run("widget_control, g, /realize");
  EXPECT_EQ(place(3), std::make_pair(100, 250));
  // The leader on the second monitor.
  run("l2 = widget_base(xoffset = 2000, yoffset = 300, xsize = 100, ysize = 100, scr_xsize = 100, scr_ysize = 100)");
  run("widget_control, l2, /realize");
  run("m = widget_base(group_leader = l2, xsize = 50, ysize = 50, scr_xsize = 50, scr_ysize = 50)");
  run("widget_control, m, /realize");
  EXPECT_EQ(place(5), std::make_pair(1920, 0));
  // With offsets given it is clamped instead.
  run("o = widget_base(group_leader = l2, xoffset = -5, yoffset = 500, xsize = 50, ysize = 50, scr_xsize = 50, "
      "scr_ysize = 50)");
  run("widget_control, o, /realize");
  EXPECT_EQ(place(6), std::make_pair(0, 500));
}

// A modal base disables the other top-level bases; destroying it gives
// them back their input, except an insensitive one.
TEST_F(WidgetRealize, ModalBasesDisableTheOthersUntilDestroyed) {
  run("a = widget_base() & widget_control, a, /realize");  // 1
  run("c = widget_base() & widget_control, c, /realize");  // 2
  run("m = widget_base(group_leader = a, /modal) & bt = widget_button(m, value = 'OK')");  // 3, 4
  run("widget_control, m, /realize");
  EXPECT_TRUE(win(1)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(win(2)->state & KWO_VW_DISABLED);
  EXPECT_FALSE(win(3)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(win(3)->state & KWO_VW_MODAL);
  EXPECT_TRUE(KWO_WinRealizeOf(rec(3))->ex_style & WTK_WS_EX_DLGMODALFRAME);
  EXPECT_FALSE(KWO_WinRealizeOf(rec(1))->ex_style & WTK_WS_EX_DLGMODALFRAME);
  run("widget_control, m, /destroy");
  EXPECT_FALSE(win(1)->state & KWO_VW_DISABLED);
  EXPECT_FALSE(win(2)->state & KWO_VW_DISABLED);
  // A modal leader: only it is disabled.
  run("m1 = widget_base(group_leader = a, /modal) & widget_control, m1, /realize");  // 5
  run("m2 = widget_base(group_leader = m1, /modal) & widget_control, m2, /realize");  // 6
  EXPECT_TRUE(win(5)->state & KWO_VW_DISABLED);
  run("widget_control, m1, /destroy");
  // An insensitive base stays disabled when the last modal base goes.
  run("i = widget_base(sensitive = 0) & widget_control, i, /realize");  // 7
  run("m3 = widget_base(group_leader = a, /modal) & widget_control, m3, /realize");  // 8
  EXPECT_TRUE(win(7)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(win(1)->state & KWO_VW_DISABLED);
  run("widget_control, m3, /destroy");
  EXPECT_FALSE(win(1)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(win(7)->state & KWO_VW_DISABLED);
}

// Closing a modal base brings back to the front the window the user returns
// to: the modal base before it in the modal list, else its group leader.
TEST_F(WidgetRealize, ClosingAModalBaseRaisesWhereTheUserReturns) {
  run("a = widget_base() & widget_control, a, /realize");                              // 1
  run("c = widget_base() & widget_control, c, /realize");                              // 2
  run("m = widget_base(group_leader = a, /modal) & widget_control, m, /realize");      // 3
  run("widget_control, c, /show");
  ASSERT_GT(KWO_WinWidgetRaiseOrder(rec(2)), KWO_WinWidgetRaiseOrder(rec(1)));
  run("widget_control, m, /destroy");
  EXPECT_GT(KWO_WinWidgetRaiseOrder(rec(1)), KWO_WinWidgetRaiseOrder(rec(2))) << "the leader comes to the front";
  // Two modal bases in the modal list: the first one comes back.
  run("m1 = widget_base(group_leader = a, /modal) & widget_control, m1, /realize, /modal");  // 4
  run("m2 = widget_base(group_leader = m1, /modal) & widget_control, m2, /realize, /modal");  // 5
  run("widget_control, a, /show");
  ASSERT_GT(KWO_WinWidgetRaiseOrder(rec(1)), KWO_WinWidgetRaiseOrder(rec(4)));
  run("widget_control, m2, /destroy");
  EXPECT_GT(KWO_WinWidgetRaiseOrder(rec(4)), KWO_WinWidgetRaiseOrder(rec(1))) << "the modal base before it";
  EXPECT_FALSE(win(4)->state & KWO_VW_DISABLED);
  run("widget_control, m1, /destroy");
  EXPECT_GT(KWO_WinWidgetRaiseOrder(rec(1)), KWO_WinWidgetRaiseOrder(rec(2)));
}

// The menu bar counts inside its base: one row when wide, several rows
// when narrow, nothing with an explicit screen height.
TEST_F(WidgetRealize, MenuBarsAddTheirWrappedHeight) {
  run("b = widget_base(mbar = bar, xsize = 400, ysize = 100)");  // 1, 2
  run("f = widget_button(bar, value = 'File', /menu) & e = widget_button(bar, value = 'Edit', /menu)");  // 3, 4
  run("widget_control, b, /realize");
  EXPECT_EQ(KWO_WinMenuBarHeight(rec(2), 400), 20);
  EXPECT_EQ(KWO_WinMenuBarHeight(rec(2), 30), 60) << "each item on a row of its own";
  EXPECT_EQ(win(1)->h, 120);
  const KWO_WIN_MENU *menu = KWO_WinMenuGet(rec(2)->main_window);
  ASSERT_NE(menu, nullptr) << "the menu bar is a menu of the menu model";
  EXPECT_FALSE(menu->popup);
  EXPECT_EQ(menu->items.size(), 2u);
  EXPECT_TRUE(rec(3)->state & KWO_WSTATE_REALIZED) << "menu entries live in the menu";
  ASSERT_NE(KWO_WinMenuGet(rec(3)->main_window), nullptr) << "a pull-down holds its own menu";
  // Entries added later live in the menu too.
  run("o = widget_button(f, value = 'Open') & q = widget_button(bar, value = 'Quit', /menu)");  // 5, 6
  EXPECT_TRUE(rec(5)->state & KWO_WSTATE_REALIZED);
  EXPECT_TRUE(rec(6)->state & KWO_WSTATE_REALIZED);
  EXPECT_EQ(KWO_WinMenuGet(rec(2)->main_window)->items.size(), 3u);
  EXPECT_EQ(KWO_WinMenuGet(rec(3)->main_window)->items.size(), 1u);
  // Made twice, the height stays: the walk moves without adding again.
  run("x = widget_label(b, value = 'x')");
  EXPECT_EQ(win(1)->h, 120);
  run("n = widget_base(mbar = nbar, xsize = 400, ysize = 100) & nf = widget_button(nbar, value = 'F', /menu)");
  run("widget_control, n, scr_ysize = 100");  // 8, 9, 10
  run("widget_control, n, /realize");
  EXPECT_EQ(KWO_WinMenuBarHeight(rec(9), 400), 20);
  EXPECT_EQ(win(8)->h, 100) << "an explicit screen height holds";
  run("e = widget_base(mbar = ebar, xsize = 400, ysize = 100) & widget_control, e, /realize");  // 11, 12
  EXPECT_EQ(KWO_WinMenuBarHeight(rec(12), 400), 0) << "an empty menu bar";
  EXPECT_EQ(win(11)->h, 100);
}

// A context-menu base is left out of the walk; it is made when first shown.
TEST_F(WidgetRealize, ContextMenusAreMadeWhenFirstShown) {
  run("b = widget_base(/context_events) & cm = widget_base(b, /context_menu) & i = widget_button(cm, value = 'i')");
  run("widget_control, b, /realize");
  EXPECT_FALSE(rec(2)->state & KWO_WSTATE_REALIZED);
  EXPECT_EQ(rec(2)->main_window, 0u);
  KWO_WinCreateContextMenu(rec(2));
  ASSERT_TRUE(rec(2)->state & KWO_WSTATE_REALIZED);
  const KWO_WIN_MENU *popup = KWO_WinMenuGet(rec(2)->inner_window);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->popup);
  EXPECT_EQ(popup->items.size(), 1u);
  EXPECT_TRUE(rec(3)->state & KWO_WSTATE_REALIZED);
  const size_t made = g_made.size();
  KWO_WinCreateContextMenu(rec(2));
  EXPECT_EQ(g_made.size(), made) << "made once";
}

// Client and window sizes of a base are each other's inverse; scroll bars
// count when the area is larger than the client.
TEST_F(WidgetRealize, BaseClientAndWindowSizes) {
  run("b = widget_base(mbar = bar, xsize = 400, ysize = 100) & f = widget_button(bar, value = 'File', /menu)");
  run("c = widget_base(b, /frame, xsize = 50, ysize = 50)");  // 4
  run("s = widget_base(b, /scroll, xsize = 500, ysize = 400, x_scroll_size = 100, y_scroll_size = 100)");  // 5
  run("widget_control, b, /realize");
  int cw, ch, w, h;
  KWO_WinBaseClientSize(400, 120, rec(1), &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(400, 100));
  KWO_WinBaseWindowSize(cw, ch, rec(1), &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(400, 120));
  KWO_WinBaseClientSize(52, 52, rec(4), &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(50, 50));
  KWO_WinBaseWindowSize(100, 100, rec(5), &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(117, 117));
  EXPECT_EQ(KWO_WinGeomOf(rec(5))->size_flags & 0xC0u, 0xC0u);
  KWO_WinBaseWindowSize(600, 600, rec(5), &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(600, 600));
  EXPECT_EQ(KWO_WinGeomOf(rec(5))->size_flags & 0xC0u, 0u);
}

// A scrolling base makes its scroll client as its inner window; children go
// into the client.
TEST_F(WidgetRealize, ScrollingBasesMakeAScrollClient) {
  run("b = widget_base(/scroll, xsize = 500, ysize = 400, x_scroll_size = 200, y_scroll_size = 100)");
  run("bt = widget_button(b, value = 'in')");
  run("widget_control, b, /realize");
  WIDGET_REC *b = rec(1);
  ASSERT_NE(b->inner_window, b->main_window);
  const KWO_VWINDOW *client = KWO_WinVWindowGet(b->inner_window);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->parent, b->main_window);
  EXPECT_EQ(client->w, 500);
  EXPECT_EQ(client->h, 400);
  EXPECT_EQ(KWO_WinPropGetFrame(b->inner_window), b->main_window);
  EXPECT_EQ(win(2)->parent, b->inner_window);
  WTK_REALIZE *r = KWO_WinRealizeOf(b);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->hbar.max, 499);
  EXPECT_EQ(r->vbar.max, 399);
  EXPECT_EQ(b->native->scroll_needed, 1);
}

// Insensitive children are disabled after they are made; the default
// button gets its style.
TEST_F(WidgetRealize, InsensitiveChildrenAndTheDefaultButton) {
  run("b = widget_base(/column) & x = widget_button(b, value = 'x', sensitive = 0)");  // 1, 2
  run("y = widget_button(b, value = 'y')");                                              // 3
  rec(1)->native->default_button = 3;
  run("widget_control, b, /realize");
  EXPECT_TRUE(win(2)->state & KWO_VW_DISABLED);
  EXPECT_FALSE(win(3)->state & KWO_VW_DISABLED);
  EXPECT_TRUE(win(3)->style & WTK_BS_DEFPUSHBUTTON);
  EXPECT_FALSE(win(2)->style & WTK_BS_DEFPUSHBUTTON);
}

// A realized button enters its accelerator into its base's table; a walk
// over widgets whose sizes went negative moves them with sizes of 0.
TEST_F(WidgetRealize, AcceleratorsAndNegativeSizes) {
  run("b = widget_base(/column) & s = widget_button(b, value = 'Save', accelerator = 'Ctrl+S')");  // 1, 2
  run("l = widget_label(b, value = 'l')");                                                          // 3
  EXPECT_FALSE(KWO_WinAccelTableHas(rec(2), 0));
  run("widget_control, b, /realize");
  EXPECT_TRUE(KWO_WinAccelTableHas(rec(2), 0));
  EXPECT_EQ(KWO_WinAccelLookupId(rec(1), KWO_WinAccelButtonCommand(rec(2))), rec(2)->inner_window);
  rec(3)->xsize = -5;
  rec(3)->ysize = -7;
  KWO_WinRealizeWalk(rec(1));
  EXPECT_EQ(rec(3)->xsize, 0);
  EXPECT_EQ(win(3)->w, 0);
  EXPECT_EQ(win(3)->h, 0);
}

// Sliders: a vertical one stores its ends top first; the thumb is rounded
// up on a 0..10000 range.
TEST_F(WidgetRealize, SliderEndsAndThumb) {
  run("b = widget_base(/column) & h = widget_slider(b, minimum = 0, maximum = 3, value = 1)");  // 1, 2
  run("v = widget_slider(b, minimum = 0, maximum = 3, value = 1, /vertical)");                // 3
  run("widget_control, b, /realize");
  EXPECT_EQ(rec(2)->native->minimum, 0);
  EXPECT_EQ(rec(2)->native->maximum, 3);
  EXPECT_EQ(KWO_WinRealizeOf(rec(2))->hbar.pos, 3334) << "ceil(10000 / 3)";
  EXPECT_EQ(rec(3)->native->minimum, 3);
  EXPECT_EQ(rec(3)->native->maximum, 0);
  EXPECT_EQ(KWO_WinRealizeOf(rec(3))->hbar.pos, 6667) << "ceil((1 - 3) * 10000 / -3)";
  const KWO_VWINDOW *bar = win(3);
  EXPECT_EQ(bar->x, rec(3)->xoffset + rec(3)->xsize - 17) << "the bar at the right edge";
  EXPECT_EQ(bar->w, 17);
}

// Realizing a realized hierarchy only lays it out again: the same windows
// move; a widget added later is made, the others are not made again.
TEST_F(WidgetRealize, RealizedHierarchiesAreLaidOutAgain) {
  run("b = widget_base(xsize = 300, ysize = 200) & bt = widget_button(b, value = 'b', xoffset = 5, yoffset = 6)");
  run("widget_control, b, /realize");
  const KWO_WINDOW before = rec(2)->main_window;
  const size_t made = g_made.size();
  run("widget_control, bt, xoffset = 40, yoffset = 50");
  KWO_WinWidgetRealize(rec(2));
  EXPECT_EQ(rec(2)->main_window, before);
  EXPECT_EQ(place(2), std::make_pair(40, 50));
  EXPECT_EQ(g_made.size(), made) << "nothing is made again";
  EXPECT_EQ(KWO_WinEventsEnabled, 1) << "events are back on after the re-layout";
  run("l = widget_label(b, value = 'late')");
  EXPECT_EQ(g_made.size(), made + 1);
  EXPECT_EQ(g_made.back().widget, 3u);
  EXPECT_EQ(rec(2)->main_window, before);
}

// Destroying a hierarchy removes every virtual window it made, its draw
// widget's window index included; destroying a child removes its windows
// only.
TEST_F(WidgetRealize, DestroyRemovesEveryWindow) {
  const int before = KWO_WinVWindowCount();
  run("b = widget_base(/column, mbar = bar) & f = widget_button(bar, value = 'File', /menu)");  // 1, 2, 3
  run("s = widget_slider(b, title = 't') & c = widget_base(b, /row, /frame)");                   // 4, 5
  run("t = widget_text(c, value = 'x') & d = widget_draw(c, xsize = 10, ysize = 10, /scroll)");   // 6, 7
  run("dl = widget_droplist(b, value = ['a'], title = 'z') & tab = widget_tab(b)");             // 8, 9
  run("p = widget_base(tab, title = 'page') & tr = widget_tree(b) & n = widget_tree(tr, value = 'n')");  // 10-12
  run("sc = widget_base(b, /scroll, x_scroll_size = 20, y_scroll_size = 20, xsize = 50, ysize = 50)");  // 13
  run("widget_control, b, /realize");
  const int during = KWO_WinVWindowCount();
  EXPECT_GT(during, before + 15);
  // A slider's labels go with it.
  run("widget_control, s, /destroy");
  EXPECT_EQ(KWO_WinVWindowCount(), during - 3);
  WIDGET_REC *d = rec(7);
  WTK_REALIZE *r = KWO_WinRealizeOf(d);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->scroll_frame, 0u);
  const int index = r->draw_index;
  EXPECT_GE(index, 32);
  run("widget_control, b, /destroy");
  EXPECT_EQ(KWO_WinVWindowCount(), before);
  run("b = widget_base() & d = widget_draw(b, xsize = 5, ysize = 5) & widget_control, b, /realize");
  EXPECT_EQ(KWO_WinRealizeOf(rec(15))->draw_index, index) << "the index is free again";
  // The session reset takes every window too.
  KWO_WidgetDestroyAll(1);
  EXPECT_EQ(KWO_WinVWindowCount(), before);
}

// Destroying a tab's current page makes the page before it current (the
// first page when the first goes); a page after the current one leaves it.
TEST_F(WidgetRealize, DestroyingTheCurrentTabPage) {
  run("b = widget_base() & tab = widget_tab(b)");  // 1, 2
  run("p0 = widget_base(tab, title = 'a') & p1 = widget_base(tab, title = 'b') & p2 = widget_base(tab, title = 'c')");
  run("widget_control, b, /realize");  // pages 3, 4, 5
  auto current = [] {
    run("c = widget_info(tab, /tab_current)");
    return static_cast<int>(KWO_LongScalar(KWO_GetVarAddr("C")));
  };
  run("widget_control, tab, set_tab_current = 1");
  run("widget_control, p2, /destroy");
  EXPECT_EQ(current(), 1) << "a later page leaves the current one";
  run("widget_control, p1, /destroy");
  EXPECT_EQ(current(), 0);
  run("p3 = widget_base(tab, title = 'd')");  // 6
  run("widget_control, tab, set_tab_current = 0");
  run("widget_control, p0, /destroy");
  EXPECT_EQ(current(), 0) << "the first page going leaves the first current";
  EXPECT_NE(rec(6)->main_window, 0u);
}

// With drawing suspended, destroying a child lays nothing out again;
// destroying the top-level base itself resumes drawing first. In a row, the
// second button would take the first one's place.
TEST_F(WidgetRealize, DestroyWithDrawingSuspended) {
  run("b = widget_base(/row) & x = widget_button(b, value = 'x')");  // 1, 2
  run("y = widget_button(b, value = 'y') & widget_control, b, /realize");  // 3
  const int before = place(3).first;
  run("widget_control, b, update = 0");
  run("widget_control, x, /destroy");
  EXPECT_EQ(place(3).first, before) << "no re-layout while suspended";
  g_moved.clear();
  run("widget_control, b, /destroy");
  EXPECT_NE(std::find(g_moved.begin(), g_moved.end(), 3u), g_moved.end()) << "laid out once more before it went";
}

}  // namespace
