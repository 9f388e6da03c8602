// The readers the presenter shows lists, droplists, comboboxes, tabs and
// scroll bars from, on realized widgets without a display, and what the
// model makes of the actions the presenter sends for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"
#include "wintoolkit/gview_choice.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_tabs.h"

namespace {

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

// Gives null both when the variable does not exist and when its value is no live widget's id.
// Names are passed in capitals, GV_L for gv_l.
WIDGET_REC *rec(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
}

// Answers 0 when the name leads to no widget record, which the tests tell apart from a realized
// widget's window.
KWO_WINDOW main_of(const char *name) {
  WIDGET_REC *w = rec(name);
  return w ? w->main_window : 0;
}

// The expression goes through the variable gv_r. The result -999999 stands for a failed statement
// and lies far outside the sizes and positions compared here.
long long long_of(const char *expr) {
  if (run(std::string("gv_r = long(") + expr + ")") != 1) return -999999;
  KWO_VARIABLE *v = KWO_GetVarAddr("GV_R");
  return v ? KWO_LongScalar(v) : -999999;
}

// GET_DRAW_VIEW's y, from the canvas's bottom.
long long view_y() {
  // Works on whatever gv_d holds, so the test must have put a draw widget there. Element 1 of the
  // returned pair is y.
  if (run("widget_control, gv_d, get_draw_view = gv_v") != 1) return -999999;
  return long_of("gv_v[1]");
}

// The expression has to give a single string, which is why the list test joins its array with
// strjoin first. An empty string is returned without touching its pointer.
std::string string_of(const char *expr) {
  if (run(std::string("gv_s = string(") + expr + ")") != 1) return "?";
  const KWO_VARIABLE *v = KWO_GetVarAddr("GV_S");
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : "";
}

// The struct is cleared first, so fields without a parameter here reach the model as zero. The
// meaning of index and flag depends on the kind: an item, a tab, a scroll step, or the direction
// of the bar.
int act(KWO_WINDOW window, int kind, int index = 0, int modifiers = 0, const char *text = nullptr, int flag = 0,
        int x = 0, int y = 0) {
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.window = window;
  a.index = index;
  a.modifiers = modifiers;
  a.text = text;
  a.flag = flag;
  a.x = x;
  a.y = y;
  return KWO_GuiAction(&a);
}

std::vector<KWO_LONG> selection(KWO_WINDOW w) {
  std::vector<KWO_LONG> out(16);
  // The reader returns how many indices it wrote, and the vector is cut to that. There is room for
  // 16, more than the four items the list test has.
  out.resize(static_cast<size_t>(KWO_GuiViewListSelect(w, out.data(), 16)));
  return out;
}

// Drives realized widgets in both directions: actions go in through act, and the readers tell what
// the presenter would show. Each test starts from an empty widget tree and at the main level,
// since it finds its widgets through variables set there.
class GuiViewChoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    KWO_WinEventsEnabled = 1;
    run("retall");
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

TEST_F(GuiViewChoice, Lists) {
  ASSERT_EQ(run("gv_b = widget_base(/column) & gv_l = widget_list(gv_b, value = ['a', 'b', 'c', 'd'], /multiple,"
                " ysize = 2) & widget_control, gv_b, /realize"),
            1);
  const KWO_WINDOW l = main_of("GV_L");
  ASSERT_NE(l, 0u);
  ASSERT_EQ(KWO_GuiViewItemCount(l), 4);
  KWO_MEMINT len = 0;
  EXPECT_STREQ(KWO_GuiViewItem(l, 2, &len), "c");
  EXPECT_EQ(len, 1);
  // Item 4 is one past the end of four items, and the answer must be null, not an empty string.
  EXPECT_EQ(KWO_GuiViewItem(l, 4, &len), nullptr);
  EXPECT_EQ(KWO_GuiViewListMultiple(l), 1);
  EXPECT_TRUE(selection(l).empty());
  // A click selects the item alone; Ctrl+click turns items over, the last
  // one selected stays.
  struct Step {
    // The steps build on each other and cannot be reordered. From {1}, Ctrl on 3 gives {1, 3},
    // Ctrl on 0 gives {0, 1, 3}, and Ctrl on 1 takes it out again. A plain click on 2 drops the
    // rest, and Ctrl on 2 then changes nothing because it is the last one selected.
    int index, modifiers;
    std::vector<KWO_LONG> want;
  } steps[] = {{1, 0, {1}},
               {3, KWO_GA_MOD_CTRL, {1, 3}},
               {0, KWO_GA_MOD_CTRL, {0, 1, 3}},
               {1, KWO_GA_MOD_CTRL, {0, 3}},
               {2, 0, {2}},
               {2, KWO_GA_MOD_CTRL, {2}}};
  for (const Step &s : steps) {
    EXPECT_EQ(act(l, KWO_GA_CLICK, s.index, s.modifiers), 1);
    EXPECT_EQ(selection(l), s.want) << "after a click on " << s.index << " with modifiers " << s.modifiers;
  }
  EXPECT_EQ(string_of("strjoin(strtrim(widget_info(gv_l, /list_select), 2), ',')"), "2");
  // With two visible rows and four items, 2 is the highest top row that still fills the list.
  ASSERT_EQ(run("widget_control, gv_l, set_list_top = 2"), 1);
  EXPECT_EQ(KWO_GuiViewListTop(l), 2);
  EXPECT_EQ(KWO_GuiViewItemCount(main_of("GV_B")), 0) << "a base has no items";
}

// A list of YSIZE rows is that many rows of the reader's height tall, in
// its own font as in the default one, within a one-pixel border.
TEST_F(GuiViewChoice, ListRowHeight) {
  ASSERT_EQ(run("gv_b = widget_base(/column) & gv_l = widget_list(gv_b, value = ['a', 'b', 'c', 'd', 'e'], ysize = 3)"
                " & gv_f = widget_list(gv_b, value = ['a', 'b'], ysize = 2, font = 'Sans*30')"
                " & widget_control, gv_b, /realize"),
            1);
  const int row = KWO_GuiViewListRowHeight(main_of("GV_L")), big = KWO_GuiViewListRowHeight(main_of("GV_F"));
  EXPECT_GT(row, 0);
  // The 2 is the border, one pixel above and one below: rows of 17 pixels would give 3 * 17 + 2 =
  // 53.
  EXPECT_EQ(long_of("(widget_info(gv_l, /geometry)).scr_ysize"), 3 * row + 2);
  EXPECT_GT(big, row);
  EXPECT_EQ(long_of("(widget_info(gv_f, /geometry)).scr_ysize"), 2 * big + 2);
  EXPECT_EQ(KWO_GuiViewListRowHeight(main_of("GV_B")), 0) << "a base has no rows";
}

TEST_F(GuiViewChoice, DroplistsAndComboboxes) {
  ASSERT_EQ(run("gv_b = widget_base(/row) & gv_d = widget_droplist(gv_b, value = ['r', 'g'], title = 'T')"
                " & gv_c = widget_combobox(gv_b, value = ['apple', 'pear'], /editable)"
                " & widget_control, gv_b, /realize"),
            1);
  const KWO_WINDOW d = main_of("GV_D"), c = main_of("GV_C");
  EXPECT_EQ(KWO_GuiViewDropSelect(d), 0);
  EXPECT_EQ(act(d, KWO_GA_ITEM_CHOSEN, 1), 1);
  EXPECT_EQ(KWO_GuiViewDropSelect(d), 1);
  EXPECT_EQ(KWO_GuiViewComboEditable(c), 1);
  EXPECT_EQ(KWO_GuiViewComboEditable(d), 0);
  char text[64];
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, sizeof text), "apple");
  // Typed text is what the edit field and the language see.
  EXPECT_EQ(act(c, KWO_GA_ITEM_CHOSEN, -1, 0, "kiwi"), 1);
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, sizeof text), "kiwi");
  EXPECT_EQ(string_of("widget_info(gv_c, /combobox_gettext)"), "kiwi");
  // Pressing Return must keep the typed text, although it matches no item in the list.
  EXPECT_EQ(act(c, KWO_GA_KEY, 0, 0, "Return", 1), 1);
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, sizeof text), "kiwi");
  ASSERT_EQ(run("widget_control, gv_c, set_combobox_select = 1"), 1);
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, sizeof text), "pear");
  EXPECT_EQ(KWO_GuiViewDropSelect(c), 1);
  // A text cut to the buffer ends on a character boundary.
  EXPECT_EQ(act(c, KWO_GA_ITEM_CHOSEN, -1, 0, "a\xc3\xa9z"), 1);
  // The accented letter takes two bytes. A buffer of 3 has room for two bytes and the terminating
  // null, which would split it, so just "a" is returned; with 4 the letter fits and the z is
  // dropped.
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, 3), "a");
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, 4), "a\xc3\xa9");
  // Arrow clicks: a choice made while the list is open is reported once,
  // when it closes.
  EXPECT_EQ(act(c, KWO_GA_CLICK, 0, 0, nullptr, 1), 1);
  EXPECT_EQ(act(c, KWO_GA_ITEM_CHOSEN, 0), 1);
  EXPECT_EQ(act(c, KWO_GA_CLICK, 0, 0, nullptr, 0), 1);
  EXPECT_STREQ(KWO_GuiViewComboText(c, text, sizeof text), "apple");
}

TEST_F(GuiViewChoice, Tabs) {
  ASSERT_EQ(run("gv_b = widget_base() & gv_t = widget_tab(gv_b, location = 3, /multiline)"
                " & gv_p1 = widget_base(gv_t, title = 'One') & gv_p2 = widget_base(gv_t)"
                " & widget_control, gv_b, /realize"),
            1);
  const KWO_WINDOW t = main_of("GV_T");
  char text[32];
  EXPECT_EQ(KWO_GuiViewTabCount(t), 2);
  EXPECT_STREQ(KWO_GuiViewTabText(t, 0, text, sizeof text), "One");
  // A page without a title gets one made from its index, which counts from 0. An index past the
  // last tab gives an empty text.
  EXPECT_STREQ(KWO_GuiViewTabText(t, 1, text, sizeof text), "Tab 1");
  EXPECT_STREQ(KWO_GuiViewTabText(t, 2, text, sizeof text), "");
  EXPECT_EQ(KWO_GuiViewTabLocation(t), 3);
  EXPECT_EQ(KWO_GuiViewTabMultiline(t), 1);
  EXPECT_EQ(KWO_GuiViewTabCurrent(t), 0);
  EXPECT_EQ(act(t, KWO_GA_CLICK, 1), 1);
  EXPECT_EQ(KWO_GuiViewTabCurrent(t), 1);
  // The tab control fills the frame and the page container lies on its
  // display rectangle, beside the tabs, after a resize too.
  for (const char *resize : {"", "widget_control, gv_t, scr_xsize = 200, scr_ysize = 150"}) {
    if (*resize) ASSERT_EQ(run(resize), 1);
    const KWO_VWINDOW *frame = KWO_WinVWindowGet(t);
    KWO_WINDOW kids[2];
    // The children come in a fixed order that the lines below rely on: the tab control first, then
    // the page container.
    ASSERT_EQ(KWO_WinVWindowChildren(t, kids, 2), 2);
    const KWO_VWINDOW *ctl = KWO_WinVWindowGet(kids[0]), *pages = KWO_WinVWindowGet(kids[1]);
    EXPECT_EQ(std::vector<int>({ctl->x, ctl->y, ctl->w, ctl->h}), std::vector<int>({0, 0, frame->w, frame->h}));
    // The rectangle holds left, top, right and bottom, not a width and height, hence the
    // differences below. KWO_WinTabAdjustRect changes it in place from the whole frame to the area
    // left for the pages.
    KWO_LONG r[4] = {0, 0, frame->w, frame->h};
    KWO_WinTabAdjustRect(rec("GV_T"), 0, r);
    EXPECT_EQ(std::vector<int>({pages->x, pages->y, pages->w, pages->h}),
              std::vector<int>({r[0], r[1], r[2] - r[0], r[3] - r[1]}));
    EXPECT_EQ(r[0], KWO_WinTabStripEdge()) << "tabs at the right: the pages start at the left edge";
    EXPECT_LT(r[2], frame->w - KWO_WinTabStripEdge() - KWO_WinTabRowHeight(rec("GV_T")) + 1) << "beside the tabs";
  }
}

// A tab is at least as long as its tabs along the strip, whatever its
// pages; several rows need only the longest tab, and the pages lie below
// the rows. A given screen size stays.
TEST_F(GuiViewChoice, TabsHoldTheirTabs) {
  // Builds a new tab widget with pages of 40 by 10 and returns its screen width and height. The
  // keyword text is placed right after gv_b and so has to bring its own comma, as in ",
  // /multiline".
  auto width = [](const char *kw, const char *titles) {
    std::string s = std::string("gv_b = widget_base() & gv_t = widget_tab(gv_b") + kw + ")";
    s += std::string(" & foreach gv_x, ") + titles + " do gv_p = widget_base(gv_t, title = gv_x, xsize = 40, ysize = 10)";
    s += " & gv_g = widget_info(gv_t, /geometry) & gv_w = long(gv_g.scr_xsize) & gv_h = long(gv_g.scr_ysize)";
    EXPECT_EQ(run(s), 1) << s;
    return std::make_pair(KWO_LongScalar(KWO_GetVarAddr("GV_W")), KWO_LongScalar(KWO_GetVarAddr("GV_H")));
  };
  const auto small = width("", "['a', 'b']");
  EXPECT_EQ(small.first, 40 + 8) << "short tabs: the page and the pad";
  const auto one = width("", "['page one long title', 'b']");
  // This pair of long titles is used again for several rows and for tabs at the left, so the later
  // comparisons differ in the layout alone.
  const auto two = width("", "['page one long title', 'page two long title']");
  EXPECT_GT(one.first, small.first);
  EXPECT_GT(two.first, one.first) << "one row holds every tab";
  const auto rows = width(", /multiline", "['page one long title', 'page two long title']");
  EXPECT_LT(rows.first, two.first) << "several rows hold the longest one";
  EXPECT_GE(rows.first, one.first - 2 * 12);
  EXPECT_GT(rows.second, two.second) << "two rows are taller than one";
  const auto side = width(", location = 2", "['page one long title', 'page two long title']");
  EXPECT_GT(side.second, small.second + 80) << "tabs at the left: as tall as the longest tab";
  const auto given = width(", scr_xsize = 40", "['page one long title', 'b']");
  // The given 40 stays even though the long title needs more, and it is less than the 48 that the
  // short tabs get.
  EXPECT_EQ(given.first, 40);
  // The rows' height leaves the page its room below them.
  ASSERT_EQ(run("gv_b = widget_base() & gv_t = widget_tab(gv_b, /multiline) & gv_p = widget_base(gv_t, title = "
                "'page one long title', xsize = 20, ysize = 30) & gv_q = widget_base(gv_t, title = 'page two long title')"
                " & widget_control, gv_b, /realize"),
            1);
  KWO_WINDOW kids[2];
  ASSERT_EQ(KWO_WinVWindowChildren(main_of("GV_T"), kids, 2), 2);
  // The first page asks for a height of 30. The container must keep at least that and start below
  // two tab rows, so the rows add to the widget's height and do not eat into the page.
  EXPECT_GE(KWO_WinVWindowGet(kids[1])->h, 30);
  EXPECT_GE(KWO_WinVWindowGet(kids[1])->y, 2 * KWO_WinTabRowHeight(rec("GV_T")));
}

TEST_F(GuiViewChoice, ScrollBars) {
  ASSERT_EQ(run("gv_b = widget_base(/row) & gv_s = widget_base(gv_b, xsize = 300, ysize = 300, x_scroll_size = 120,"
                " y_scroll_size = 80) & gv_d = widget_draw(gv_b, xsize = 300, ysize = 300, x_scroll_size = 100,"
                " y_scroll_size = 100) & gv_p = widget_base(gv_b) & widget_control, gv_b, /realize"),
            1);
  // Both structs are reused by all the calls below, so the readers have to be asked again after
  // each action before a position is compared.
  KWO_GUI_SCROLLBAR h{}, v{};
  EXPECT_EQ(KWO_GuiViewScrollBars(main_of("GV_P"), &h, &v), 0) << "a plain base does not scroll";
  // A scrolling base: a page down moves its client up by a page.
  WIDGET_REC *s = rec("GV_S");
  ASSERT_EQ(KWO_GuiViewScrollBars(s->main_window, &h, &v), 1);
  EXPECT_EQ(h.shown + v.shown, 2);
  // The range ends at the last row, so a client 300 pixels high gives 299.
  EXPECT_EQ(v.max, 299);
  // Index 3 is the page step forward and flag 1 picks the vertical bar. Starting from 0, the
  // position ends up exactly one page down.
  EXPECT_EQ(act(s->main_window, KWO_GA_SCROLL, 3, 0, nullptr, 1), 1);
  ASSERT_EQ(KWO_GuiViewScrollBars(s->main_window, &h, &v), 1);
  EXPECT_EQ(v.pos, v.page);
  EXPECT_EQ(KWO_WinVWindowGet(s->inner_window)->y, -v.page);
  // The horizontal position must stay where it was, since the action named the vertical bar alone.
  EXPECT_EQ(KWO_WinVWindowGet(s->inner_window)->x, 0);
  // A scrolling draw widget: the thumb put at 150 shows rows 150 to 249
  // from the top, which GET_DRAW_VIEW names from the bottom.
  WIDGET_REC *d = rec("GV_D");
  ASSERT_EQ(KWO_GuiViewScrollBars(d->main_window, &h, &v), 1);
  EXPECT_EQ(v.pos, 0);
  // The view is 100 high on a canvas of 300, so at the top its lower edge lies 300 - 100 - 0 = 200
  // above the bottom.
  EXPECT_EQ(view_y(), 200);
  // Index 4 puts the thumb at the position given in y. Row 150 from the top is 300 - 100 - 150 =
  // 50 when counted from the bottom.
  EXPECT_EQ(act(d->main_window, KWO_GA_SCROLL, 4, 0, nullptr, 1, 0, 150), 1);
  EXPECT_EQ(KWO_WinVWindowGet(d->main_window)->y, -150);
  EXPECT_EQ(view_y(), 50);
  ASSERT_EQ(run("widget_control, gv_d, set_draw_view = [40, 120]"), 1);
  ASSERT_EQ(KWO_GuiViewScrollBars(d->main_window, &h, &v), 1);
  EXPECT_EQ(h.pos, 40);
  // SET_DRAW_VIEW counts y from the bottom as well: 120 there is 300 - 100 - 120 = 80 from the
  // top, while x needs no conversion.
  EXPECT_EQ(v.pos, 80);
  // For a draw widget the main window itself is moved, where the scrolling base above moves its
  // inner window.
  EXPECT_EQ(KWO_WinVWindowGet(d->main_window)->x, -40);
  EXPECT_EQ(KWO_WinVWindowGet(d->main_window)->y, -80);
  EXPECT_EQ(view_y(), 120);
}

}  // namespace
