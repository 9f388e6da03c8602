// What the presenter reads for menus, keys and tooltips, without a display:
// a wrapped menu bar's rows add up to the model's menu height, entry images
// and bitmaps come as straight RGBA rows top-down, accelerators and the key
// target, the popup a request shows, the tooltip's title and body, and the
// change notice a menu entry's SET_BUTTON, SENSITIVE and SET_VALUE send to
// its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo_test_env.h"
#include "widgets/gui_view.h"
#include "wintoolkit/gview_menus.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"

namespace {

// ASSERT_EQ returns only from the function it stands in, so a failing statement is recorded here
// and the calling test still goes on to its next line.
void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

// Names are passed in upper case although the statements spell them in lower case. The variable
// holds a widget id, which the hash turns into the record. An unknown variable gives null, and the
// tests mostly dereference the result at once, so the statement that sets the variable has to run
// first.
WIDGET_REC *rec(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr1(name, 0);
  return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
}

// The entry of a button in the menu it was appended to.
const KWO_WIN_MENU_ITEM *entry_of(KWO_WINDOW menu, const WIDGET_REC *button) {
  // The result points into the menu's own item list, so look the entry up again after a statement
  // that may change the menu.
  const KWO_WIN_MENU *m = KWO_WinMenuGet(menu);
  if (!m) return nullptr;
  for (const auto &it : m->items)
    if (it.button == button) return &it;
  return nullptr;
}

// The sink has no context argument, so the handles it sees are gathered in a global. Clear it
// before each statement whose notices are checked, or older ones would satisfy the test.
std::vector<KWO_WINDOW> g_changed;
void sink(int change, const KWO_VWINDOW *w) {
  if (change == KWO_VW_CHANGED) g_changed.push_back(w->handle);
}

class GviewMenus : public kwo_test::Session {
 protected:
  // The sink is a global hook that outlives the test. Resetting it here also covers a test that an
  // ASSERT ended early.
  void TearDown() override { KWO_GuiWindowSink = nullptr; }
};

TEST_F(GviewMenus, WrappedRowsMakeTheMenuHeight) {
  run("gvm_w = widget_base(mbar = gvm_m, xsize = 130)");
  // Each title gets a one-entry submenu. gvm_v is overwritten on every pass and once more by the
  // next statement, so in the end it names the File button of the second bar.
  run("foreach n, ['Alpha', 'Beta', 'Gamma', 'Delta', 'Epsilon'] do "
      "gvm_v = widget_button(widget_button(gvm_m, value = n, /menu), value = n)");
  run("gvm_x = widget_base(mbar = gvm_xm, xsize = 600) & gvm_v = widget_button(gvm_xm, value = 'File', /menu)");
  run("widget_control, gvm_w, /realize & widget_control, gvm_x, /realize");
  const KWO_WINDOW frame = rec("GVM_W")->main_window;
  // Eight slots for five titles, all preset to -1, so a write past the bar's entries would show.
  int row_of[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, row_h = 0;
  const int rows = KWO_GuiViewMenuBarRows(frame, row_of, 8, &row_h);
  EXPECT_GT(rows, 1);
  EXPECT_EQ(rows * row_h, KWO_GuiViewMenuHeight(frame));
  EXPECT_EQ(row_of[0], 0);
  // Titles fill the rows in order, so a row number can repeat or grow but never drop. With the
  // first title in row 0 and the last in row rows - 1, both ends are fixed without knowing where
  // the text breaks.
  for (int i = 1; i < 5; ++i) EXPECT_GE(row_of[i], row_of[i - 1]) << i;
  EXPECT_EQ(row_of[4], rows - 1);
  EXPECT_EQ(row_of[5], -1) << "only the bar's entries are written";

  const KWO_WINDOW wide = rec("GVM_X")->main_window;
  // A null array with size 0 asks for the row count and row height alone.
  EXPECT_EQ(KWO_GuiViewMenuBarRows(wide, nullptr, 0, &row_h), 1);
  EXPECT_EQ(row_h, KWO_GuiViewMenuHeight(wide));
  // A window that is no frame with a bar has no rows.
  EXPECT_EQ(KWO_GuiViewMenuBarRows(rec("GVM_V")->main_window, nullptr, 0, &row_h), 0);
  EXPECT_EQ(KWO_GuiViewMenuBarRows(0, nullptr, 0, &row_h), 0);
}

TEST_F(GviewMenus, ImagesAreRgbaTopDown) {
  // A 2 x 2 image: row 0 (the bottom) red, green; row 1 blue, white.
  run("gvm_i = bytarr(2, 2, 3) & gvm_i[0, 0, 0] = 255 & gvm_i[1, 0, 1] = 255 & gvm_i[0, 1, 2] = 255 & "
      "gvm_i[1, 1, *] = 255");
  run("gvm_b = widget_base(mbar = gvm_m) & gvm_f = widget_button(gvm_m, value = 'File', /menu)");
  // gvm_e has its picture beside a text value, gvm_p has the array as its value; both must give
  // the same pixels.
  run("gvm_e = widget_button(gvm_f, value = 'Pic', image = gvm_i) & gvm_p = widget_button(gvm_f, value = gvm_i)");
  run("gvm_t = widget_button(gvm_f, value = 'Text')");
  run("widget_control, gvm_b, /realize");
  const KWO_WINDOW pull = rec("GVM_F")->main_window;
  // Top-down order puts row 1 first: blue, white, then red, green. The array has three planes and
  // no alpha, so each fourth byte is 255.
  const unsigned char want[16] = {0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255};
  for (const char *name : {"GVM_E", "GVM_P"}) {
    const KWO_WIN_MENU_ITEM *it = entry_of(pull, rec(name));
    ASSERT_NE(it, nullptr) << name;
    int w = 0, h = 0;
    const unsigned char *px = KWO_GuiViewMenuItemImage(it, &w, &h);
    ASSERT_NE(px, nullptr) << name;
    ASSERT_EQ(w, 2) << name;
    ASSERT_EQ(h, 2) << name;
    EXPECT_EQ(std::vector<unsigned char>(px, px + 16), std::vector<unsigned char>(want, want + 16)) << name;
  }
  // Presetting 7 shows that an entry without a picture has its width written as 0, not left alone.
  int w = 7, h = 7;
  EXPECT_EQ(KWO_GuiViewMenuItemImage(entry_of(pull, rec("GVM_T")), &w, &h), nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(KWO_GuiViewMenuItemImage(nullptr, &w, &h), nullptr);
}

TEST_F(GviewMenus, AcceleratorsAndKeyTarget) {
  run("gvm_b = widget_base(mbar = gvm_m, /column) & gvm_f = widget_button(gvm_m, value = 'File', /menu)");
  run("gvm_o = widget_button(gvm_f, value = 'Open', accelerator = 'Ctrl+Shift+O')");
  run("gvm_c = widget_button(gvm_f, value = 'Check', /checked_menu)");
  run("gvm_s = widget_button(gvm_b, value = 'Save', accelerator = 'F5') & gvm_t = widget_text(gvm_b)");
  run("widget_control, gvm_b, /realize");
  const KWO_WINDOW pull = rec("GVM_F")->main_window;
  int mods = -1;
  const KWO_WIN_MENU_ITEM *open = entry_of(pull, rec("GVM_O"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(KWO_GuiViewMenuItemAccel(open, &mods), nullptr);
  EXPECT_STREQ(KWO_GuiViewMenuItemAccel(open, &mods), "o");
  EXPECT_EQ(mods, KWO_GA_MOD_CTRL | KWO_GA_MOD_SHIFT);
  // mods still holds Ctrl and Shift from the call before, so the 0 below shows that an entry
  // without an accelerator clears it.
  EXPECT_EQ(KWO_GuiViewMenuItemAccel(entry_of(pull, rec("GVM_C")), &mods), nullptr);
  EXPECT_EQ(mods, 0);
  EXPECT_EQ(KWO_GuiViewMenuItemCheckable(entry_of(pull, rec("GVM_C"))), 1);
  EXPECT_EQ(KWO_GuiViewMenuItemCheckable(open), 0);

  const KWO_ULONG text = rec("GVM_T")->id;
  // The question is put for the text widget, yet the keys belong to a menu entry and to a sibling
  // button. The letter matches in either case, but the modifiers must match exactly: Ctrl without
  // Shift is refused.
  EXPECT_EQ(KWO_GuiViewIsAccelerator(text, "O", KWO_GA_MOD_CTRL | KWO_GA_MOD_SHIFT), 1);
  EXPECT_EQ(KWO_GuiViewIsAccelerator(text, "o", KWO_GA_MOD_CTRL), 0);
  EXPECT_EQ(KWO_GuiViewIsAccelerator(text, "F5", 0), 1);
  run("widget_control, gvm_s, sensitive = 0");
  EXPECT_EQ(KWO_GuiViewIsAccelerator(text, "F5", 0), 0) << "an insensitive button takes no key";

  const KWO_WINDOW frame = rec("GVM_B")->main_window;
  // With no focus set inside the frame, keys go to the base itself; after /input_focus they go to
  // the text widget.
  EXPECT_EQ(KWO_GuiViewKeyTarget(frame), rec("GVM_B")->id);
  run("widget_control, gvm_t, /input_focus");
  EXPECT_EQ(KWO_GuiViewKeyTarget(frame), text);
  EXPECT_EQ(KWO_GuiViewFocusWindow(), rec("GVM_T")->main_window);
  EXPECT_EQ(KWO_GuiViewKeyTarget(rec("GVM_T")->main_window), 0u) << "only a frame has a key target";
}

TEST_F(GviewMenus, PopupsAndTooltips) {
  // The line feed, string(10b), splits the tooltip into title and body; gvm_p below has none, so
  // its whole text is the body.
  run("gvm_b = widget_base(/column) & gvm_d = widget_draw(gvm_b, tooltip = 'Title' + string(10b) + 'Body text')");
  run("gvm_c = widget_base(gvm_b, /context_menu) & gvm_x = widget_button(gvm_c, value = 'Cut')");
  run("gvm_m = widget_button(gvm_b, value = 'Tools', /menu) & gvm_h = widget_button(gvm_m, value = 'Hammer')");
  run("gvm_p = widget_button(gvm_b, value = 'Plain', tooltip = 'One line')");
  run("widget_control, gvm_b, /realize");
  KWO_GUI_POPUP_REQUEST r{};
  r.owner = rec("GVM_D")->id;
  r.menu = rec("GVM_M")->id;
  KWO_WINDOW owner = 0;
  const KWO_WINDOW tools = KWO_GuiViewPopupMenu(&r, &owner);
  // For a menu button inside a base, main_window is the button and inner_window its popup. For a
  // pull-down of a menu bar, as in the other tests, main_window is itself the menu that holds the
  // entries.
  EXPECT_EQ(tools, rec("GVM_M")->inner_window);
  EXPECT_EQ(owner, rec("GVM_D")->main_window);
  ASSERT_NE(KWO_WinMenuGet(tools), nullptr);
  EXPECT_EQ(KWO_WinMenuGet(tools)->items.size(), 1u);
  EXPECT_EQ(KWO_GuiViewIsMenuButton(rec("GVM_M")->main_window), 1);
  EXPECT_EQ(KWO_GuiViewIsMenuButton(rec("GVM_P")->main_window), 0);
  // A context menu's popup is made when first shown.
  run("widget_displaycontextmenu, gvm_d, 1, 1, gvm_c");
  r.menu = rec("GVM_C")->id;
  ASSERT_NE(KWO_GuiViewPopupMenu(&r, &owner), 0u);
  EXPECT_EQ(KWO_WinMenuGet(KWO_GuiViewPopupMenu(&r, &owner))->items[0].text, "Cut");
  r.menu = rec("GVM_P")->id;
  EXPECT_EQ(KWO_GuiViewPopupMenu(&r, &owner), 0u) << "a plain button has no menu";

  char title[100];
  int wrap = 0;
  const char *body = KWO_GuiViewTooltip(rec("GVM_D")->main_window, title, sizeof title, &wrap);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(title, "Title");
  EXPECT_STREQ(body, "Body text");
  EXPECT_GE(wrap, 180);
  // The buffer still holds "Title", so the empty string expected below shows that a tooltip
  // without a title clears it.
  body = KWO_GuiViewTooltip(rec("GVM_P")->main_window, title, sizeof title, &wrap);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(title, "");
  EXPECT_STREQ(body, "One line");
  EXPECT_EQ(KWO_GuiViewTooltip(rec("GVM_M")->main_window, title, sizeof title, &wrap), nullptr);
}

TEST_F(GviewMenus, EntryChangesTellTheFrame) {
  run("gvm_b = widget_base(mbar = gvm_m) & gvm_f = widget_button(gvm_m, value = 'File', /menu)");
  run("gvm_c = widget_button(gvm_f, value = 'Check', /checked_menu)");
  run("widget_control, gvm_b, /realize");
  const KWO_WINDOW frame = rec("GVM_B")->main_window;
  const KWO_WINDOW pull = rec("GVM_F")->main_window;
  // Installed after the realize, so the notices from building the window are not recorded.
  KWO_GuiWindowSink = sink;
  // The rows run in order on one entry, and each expects the state the earlier ones left: greying
  // in the second row keeps the check mark set in the first.
  struct Case {
    const char *stmt;
    bool checked, greyed;
    const char *text;
  } cases[] = {
      {"widget_control, gvm_c, set_button = 1", true, false, "Check"},
      {"widget_control, gvm_c, sensitive = 0", true, true, "Check"},
      {"widget_control, gvm_c, sensitive = 1", true, false, "Check"},
      {"widget_control, gvm_c, set_button = 0", false, false, "Check"},
      {"widget_control, gvm_c, set_value = 'Marked'", false, false, "Marked"},
  };
  for (const Case &c : cases) {
    g_changed.clear();
    run(c.stmt);
    // Other windows may report a change too, so the frame is searched for among the handles
    // instead of being expected alone.
    EXPECT_NE(std::find(g_changed.begin(), g_changed.end(), frame), g_changed.end()) << c.stmt;
    const KWO_WIN_MENU_ITEM *it = entry_of(pull, rec("GVM_C"));
    ASSERT_NE(it, nullptr) << c.stmt;
    EXPECT_EQ(it->checked, c.checked) << c.stmt;
    EXPECT_EQ(it->greyed, c.greyed) << c.stmt;
    EXPECT_EQ(it->text, c.text) << c.stmt;
  }
  g_changed.clear();
  run("gvm_n = widget_button(gvm_f, value = 'New')");
  EXPECT_NE(std::find(g_changed.begin(), g_changed.end(), frame), g_changed.end()) << "an entry added";
  g_changed.clear();
  run("widget_control, gvm_n, /destroy");
  EXPECT_NE(std::find(g_changed.begin(), g_changed.end(), frame), g_changed.end()) << "an entry destroyed";
}

}  // namespace
