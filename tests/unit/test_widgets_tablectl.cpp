// The table's input rules through KWO_GuiAction: clicks, typing, Enter, Tab
// and Down at the edges, Backspace over a selection, the wheel, paste and
// Escape. Events are read back with WIDGET_EVENT.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo_test_env.h"
#include "widgets/gui_action.h"

namespace {

void run(const std::string &s) { ASSERT_EQ(KWO_ExecuteStr(s.c_str()), 1) << s; }

// Main-level variables go by their upper-case names.
KWO_VARIABLE *var(std::string name) {
  for (char &ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  KWO_VARIABLE *v = KWO_GetVarAddr(name.c_str());
  EXPECT_NE(v, nullptr) << name;
  return v;
}

long lvar(const char *name) { return static_cast<long>(KWO_LongScalar(var(name))); }

KWO_ULONG table_id() { return static_cast<KWO_ULONG>(lvar("t")); }

int act(int kind, int col = 0, int row = 0, const char *text = nullptr, int flag = 1, int index = 0, int mods = 0) {
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.widget = table_id();
  a.column = col;
  a.row = row;
  a.button = 1;
  a.text = text;
  a.flag = flag;
  a.index = index;
  a.modifiers = mods;
  return KWO_GuiAction(&a);
}

int key(const char *name, int mods = 0) {
  act(KWO_GA_KEY, 0, 0, name, 1, 0, mods);
  return act(KWO_GA_KEY, 0, 0, name, 0, 0, mods);
}

// The next queued event as "NAME f1 f2 ...", its fields after TYPE.
std::string next_event() {
  run("e = widget_event(/nowait) & n = tag_names(e, /structure_name) & s = n");
  // BYTE fields (CH) as numbers, not characters.
  run("for i = 4, n_tags(e) - 1 do s = s + ' ' + strtrim(string(size(e.(i), /type) eq 1 ? fix(e.(i)) : e.(i)), 2)");
  return var("s")->value.str.slen ? var("s")->value.str.s : "";
}

void drain() { run("repeat e = widget_event(/nowait) until e.id eq 0"); }

class TableCtl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    run("b = widget_base(/column) & t = widget_table(b, value = findgen(3, 2), /editable, /all_events, "
        "/wheel_events, y_scroll_size = 1)");
    run("widget_control, b, /realize, /managed");
    drain();
  }
  void TearDown() override { run("widget_control, b, /destroy"); }
};

TEST_F(TableCtl, ClickQueuesSelectionAndClickEvents) {
  ASSERT_EQ(act(KWO_GA_PRESS, 1, 1), 1);
  ASSERT_EQ(act(KWO_GA_RELEASE, 1, 1), 1);
  std::string all;
  for (int i = 0; i < 4; ++i) all += next_event() + ";";
  EXPECT_NE(all.find("WIDGET_TABLE_CELL_SEL 1 1 1 1 0"), std::string::npos) << all;
  run("s = widget_info(t, /table_select)");
  run("ok = array_equal(s, [1, 1, 1, 1])");
  EXPECT_EQ(lvar("ok"), 1);
}

TEST_F(TableCtl, TypingEnterCommitsTheCell) {
  act(KWO_GA_PRESS, 2, 0);
  act(KWO_GA_RELEASE, 2, 0);
  drain();
  act(KWO_GA_TEXT, 0, 0, "7");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_DEL 0 7 2 0");  // the old text "2.00000" went
  act(KWO_GA_TEXT, 0, 0, "5");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_CH 1 53 2 0");
  key("Return");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_CH 1 13 2 0");
  run("widget_control, t, get_value = v & x = v[2, 0]");
  EXPECT_EQ(var("x")->value.f, 75.0f);
  run("c = widget_info(t, /table_edit_cell) & c0 = c[0]");
  EXPECT_EQ(lvar("c0"), -1);
}

TEST_F(TableCtl, InvalidEntryIsReportedAndDropped) {
  run("widget_control, t, edit_cell = [0, 0]");
  drain();
  act(KWO_GA_TEXT, 0, 0, "q");
  key("Return");
  std::string all;
  for (int i = 0; i < 3; ++i) all += next_event() + ";";
  EXPECT_NE(all.find("WIDGET_TABLE_INVALID_ENTRY"), std::string::npos) << all;
  run("widget_control, t, get_value = v & x = v[0, 0]");
  EXPECT_EQ(var("x")->value.f, 0.0f);
}

TEST_F(TableCtl, TabAndDownPastTheEndStayPut) {
  const struct {
    int col, row;
    const char *key;
    int want_col, want_row;
  } cases[] = {{2, 0, "Tab", 2, 0}, {1, 1, "Down", 1, 1}, {0, 0, "Tab", 1, 0}, {0, 0, "Down", 0, 1}};
  for (const auto &c : cases) {
    run("widget_control, t, edit_cell = [" + std::to_string(c.col) + ", " + std::to_string(c.row) + "]");
    key(c.key);
    drain();
    // The next cell typed into is where the current cell went.
    act(KWO_GA_TEXT, 0, 0, "9");
    run("c = widget_info(t, /table_edit_cell) & r = c[0] & k = c[1]");
    EXPECT_EQ(lvar("k"), c.want_col) << c.key << " from " << c.col << "," << c.row;
    EXPECT_EQ(lvar("r"), c.want_row) << c.key << " from " << c.col << "," << c.row;
    key("Escape");
    drain();
  }
}

TEST_F(TableCtl, BackspaceOverSelectionReportsItsStart) {
  run("widget_control, t, edit_cell = [1, 0]");  // "1.00000"
  run("widget_control, t, set_text_select = [2, 3]");
  drain();
  act(KWO_GA_KEY, 0, 0, "BackSpace");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_DEL 2 3 1 0");
  act(KWO_GA_KEY, 0, 0, "BackSpace");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_DEL 1 1 1 0");
  run("widget_control, t, set_text_select = [0, 0]");
  act(KWO_GA_KEY, 0, 0, "BackSpace");
  EXPECT_EQ(next_event(), "WIDGET_NOEVENT");
}

TEST_F(TableCtl, PasteAndCancel) {
  run("widget_control, t, edit_cell = [0, 1]");  // "3.00000"
  run("widget_control, t, set_text_select = [0, 1]");
  drain();
  act(KWO_GA_PASTE, 0, 0, "42");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_DEL 0 1 0 1");
  EXPECT_EQ(next_event(), "WIDGET_TABLE_STR 2 42 0 1");
  key("Escape");
  run("widget_control, t, get_value = v & x = v[0, 1]");
  EXPECT_EQ(var("x")->value.f, 3.0f);
}

// The wheel moves the top row one row at a time and stops where the last
// row shows; a turn past that end is still reported, one row beyond.
TEST_F(TableCtl, WheelScrollsWithinTheRows) {
  run("widget_control, b, /destroy");
  run("b = widget_base(/column) & t = widget_table(b, value = findgen(3, 10), /wheel_events, y_scroll_size = 3)");
  run("widget_control, b, /realize, /managed");
  act(KWO_GA_WHEEL, 0, 0, nullptr, 0, -1);  // towards the user: down a row
  EXPECT_EQ(next_event(), "WIDGET_TABLE_SCROLL 1 1 0");
  run("v = widget_info(t, /table_view) & r = v[1]");
  EXPECT_EQ(lvar("r"), 1);
  for (int i = 0; i < 20; ++i) act(KWO_GA_WHEEL, 0, 0, nullptr, 0, -1);
  drain();
  run("v = widget_info(t, /table_view) & r = v[1]");
  const long last = lvar("r");
  EXPECT_GT(last, 1);
  EXPECT_LT(last, 10);
  act(KWO_GA_WHEEL, 0, 0, nullptr, 0, -1);  // past the end: reported, not moved
  EXPECT_EQ(next_event(), "WIDGET_TABLE_SCROLL " + std::to_string(last + 1) + " 1 0");
  run("v = widget_info(t, /table_view) & r = v[1]");
  EXPECT_EQ(lvar("r"), last);
  act(KWO_GA_WHEEL, 0, 0, nullptr, 0, 1);  // away from the user: up a row
  EXPECT_EQ(next_event(), "WIDGET_TABLE_SCROLL " + std::to_string(last - 1) + " -1 0");
}

// A click on a cell of the last column or the last row keeps the view
// where every column and row fits: headers, labels, frames and row heights
// leave the grid room for them all.
TEST_F(TableCtl, ClickOnTheLastCellKeepsAViewThatFits) {
  const char *tables[] = {"value = findgen(3, 2)",
                          "value = findgen(4, 3), /no_row_headers",
                          "value = findgen(5, 2), column_widths = [40, 50, 60, 70, 80]",
                          "value = findgen(3, 2), /frame",
                          "value = findgen(3, 3), row_heights = 12",
                          "value = findgen(3, 3), row_heights = 40",
                          "xsize = 4, ysize = 2, row_labels = ['a', 'bbbbbbbbbbbbbbbb']"};
  for (const char *kw : tables) {
    run("widget_control, b, /destroy");
    run(std::string("b = widget_base(/column) & t = widget_table(b, ") + kw + ")");
    run("widget_control, b, /realize, /managed");
    run("nc = n_elements(widget_info(t, /column_widths)) & nr = n_elements(widget_info(t, /row_heights))");
    const int col = static_cast<int>(lvar("nc")) - 1, row = static_cast<int>(lvar("nr")) - 1;
    for (const auto &[c, r] : {std::pair{col, 0}, std::pair{0, row}, std::pair{col, row}}) {
      act(KWO_GA_PRESS, c, r);
      act(KWO_GA_RELEASE, c, r);
      run("v = widget_info(t, /table_view) & c = v[0] & r = v[1]");
      EXPECT_EQ(lvar("c"), 0) << kw << " at " << c << "," << r;
      EXPECT_EQ(lvar("r"), 0) << kw << " at " << c << "," << r;
    }
  }
}

}  // namespace
