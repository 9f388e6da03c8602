// The menu model over buttons made in the session: command ids from 1274,
// 32-bit and never wrapping, labels with the accelerator text, separators,
// greyed items, check marks, submenus, bitmap items, the menu-bar test,
// a second append that adds nothing; destroyed entries leave their menu
// (with their separator) and SET_VALUE relabels a realized entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo_test_env.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"

namespace {

void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

WIDGET_REC *rec(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr1(name, 0);
  return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
}

class Menus : public kwo_test::Session {};

TEST_F(Menus, BarWithPulldownItems) {
  run("wmt_b = widget_base(mbar = wmt_m) & wmt_f = widget_button(wmt_m, value = 'File', /menu)");
  run("wmt_o = widget_button(wmt_f, value = 'Open', accelerator = 'Ctrl+O')");
  run("wmt_s = widget_button(wmt_f, value = 'Save', accelerator = 'Ctrl+Shift+S', /separator)");
  run("wmt_x = widget_button(wmt_f, value = 'Cut', accelerator = 'Delete', sensitive = 0)");
  run("wmt_c = widget_button(wmt_f, value = 'Check', /checked_menu)");
  run("wmt_e = widget_button(wmt_f, value = 'More', /menu) & wmt_e1 = widget_button(wmt_e, value = 'Deep')");
  run("wmt_n = widget_button(wmt_f, value = 'Go', accelerator = 'Alt+Return')");
  WIDGET_REC *m = rec("WMT_M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(KWO_WinTlbHasMenuBar(rec("WMT_B")), 1);
  EXPECT_EQ(KWO_WinTlbHasMenuBar(m), 0);

  // Realizing the base makes the bar and fills it from its entries.
  KWO_WinMenuSetLastId(0);
  run("widget_control, wmt_b, /realize");
  const KWO_WINDOW bar = m->main_window;
  const KWO_WIN_MENU *top = KWO_WinMenuGet(bar);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->items.size(), 1u);
  const KWO_WIN_MENU_ITEM &file = top->items[0];
  EXPECT_EQ(file.text, "File");
  EXPECT_EQ(file.command, 0u);
  ASSERT_NE(file.submenu, 0u);
  EXPECT_EQ(rec("WMT_F")->main_window, file.submenu);

  const KWO_WIN_MENU *pull = KWO_WinMenuGet(file.submenu);
  ASSERT_NE(pull, nullptr);
  EXPECT_TRUE(pull->popup);
  struct Want {
    bool separator;
    const char *text;
    KWO_ULONG command;
    bool greyed;
  } want[] = {
      {false, "Open\tCtrl+O", 1274, false}, {true, "", 0, false},
      {false, "Save\tCtrl+Shift+S", 1275, false}, {false, "Cut\tDel", 1276, true},
      {false, "Check", 1277, false},        {false, "More", 0, false},
      {false, "Go\tAlt+Return", 1279, false},
  };
  ASSERT_EQ(pull->items.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < pull->items.size(); ++i) {
    const KWO_WIN_MENU_ITEM &it = pull->items[i];
    EXPECT_EQ(it.separator, want[i].separator) << i;
    if (it.separator) continue;
    EXPECT_EQ(it.text, want[i].text) << i;
    EXPECT_EQ(it.command, want[i].command) << i;
    EXPECT_EQ(it.greyed, want[i].greyed) << i;
    EXPECT_FALSE(it.checked) << i;
    if (it.command) {
      EXPECT_EQ(it.button->main_window, it.command) << i;
      EXPECT_EQ(it.button->inner_window, it.command) << i;
    }
    EXPECT_TRUE(it.button->state & KWO_WSTATE_REALIZED) << i;
  }
  // The submenu's leaf took the id between.
  const KWO_WIN_MENU *deep = KWO_WinMenuGet(pull->items[5].submenu);
  ASSERT_NE(deep, nullptr);
  ASSERT_EQ(deep->items.size(), 1u);
  EXPECT_EQ(deep->items[0].command, 1278u);
  EXPECT_EQ(deep->items[0].text, "Deep");

  // The check mark shows once the button is set (and only with CHECKED_MENU).
  WIDGET_REC *c = rec("WMT_C");
  c->native->creation_flags |= WTK_CF_CHECKABLE;
  KWO_WinMenuItemUpdate(c);
  EXPECT_TRUE(KWO_WinMenuGet(file.submenu)->items[4].checked);
  WIDGET_REC *o = rec("WMT_O");
  o->native->creation_flags |= WTK_CF_CHECKABLE;
  KWO_WinMenuItemUpdate(o);
  EXPECT_FALSE(KWO_WinMenuGet(file.submenu)->items[0].checked);

  // Appending again adds nothing; a button made later in the realized menu
  // is appended by its creation, alone.
  EXPECT_EQ(KWO_WinMenuAppendItems(bar, m->first_child), 0);
  EXPECT_EQ(KWO_WinMenuGet(file.submenu)->items.size(), 7u);
  run("wmt_l = widget_button(wmt_f, value = 'Late')");
  EXPECT_EQ(KWO_WinMenuAppendItems(file.submenu, rec("WMT_F")->first_child), 0) << "the walk appended it";
  ASSERT_EQ(KWO_WinMenuGet(file.submenu)->items.size(), 8u);
  EXPECT_EQ(KWO_WinMenuGet(file.submenu)->items[7].command, 1280u);
  EXPECT_EQ(KWO_WinMenuGet(file.submenu)->items[7].text, "Late");

  // Destroying the pull-down's button takes its popup along and its item
  // leaves the bar.
  const KWO_WINDOW popup = file.submenu;
  run("widget_control, wmt_f, /destroy");
  EXPECT_EQ(KWO_WinMenuGet(popup), nullptr);
  ASSERT_NE(KWO_WinMenuGet(bar), nullptr);
  EXPECT_TRUE(KWO_WinMenuGet(bar)->items.empty());
  KWO_WinMenuDestroy(bar);
  EXPECT_EQ(KWO_WinMenuGet(bar), nullptr);
  EXPECT_EQ(KWO_WinMenuAppendItems(bar, m->first_child), 0);
  run("widget_control, wmt_b, /destroy");
}

TEST_F(Menus, ContextMenuBuiltOnFirstUse) {
  run("wmc_t = widget_base() & wmc_c = widget_base(wmc_t, /context_menu) & wmc_a = widget_button(wmc_c, value = 'A')");
  EXPECT_EQ(KWO_WinContextMenu(rec("WMC_T")), 0u);
  const KWO_WINDOW h = KWO_WinContextMenu(rec("WMC_C"));
  ASSERT_NE(KWO_WinMenuGet(h), nullptr);
  ASSERT_EQ(KWO_WinMenuGet(h)->items.size(), 1u);
  EXPECT_EQ(KWO_WinMenuGet(h)->items[0].text, "A");
  // The same popup again, with a button added since.
  run("wmc_b = widget_button(wmc_c, value = 'B')");
  EXPECT_EQ(KWO_WinContextMenu(rec("WMC_C")), h);
  ASSERT_EQ(KWO_WinMenuGet(h)->items.size(), 2u);
  EXPECT_EQ(KWO_WinMenuGet(h)->items[1].text, "B");
  EXPECT_EQ(KWO_WinMenuGet(h)->items[1].command, KWO_WinMenuGet(h)->items[0].command + 1);
  // Released with its base.
  run("widget_control, wmc_t, /destroy");
  EXPECT_EQ(KWO_WinMenuGet(h), nullptr);
}

// A menu entry's window fields hold its command id, which may equal the
// handle of some window: destroying the entry leaves that window alone.
TEST_F(Menus, DestroyedEntryLeavesTheWindowOfItsNumber) {
  // A window whose handle lies in the range of command ids.
  KWO_WINDOW other = KWO_WinVWindowMake(0, KWO_VW_TOP_BASE, 0, 0, 0, 10, 10, 0, nullptr);
  while (other < 1280) {
    KWO_WinVWindowDestroy(other);
    other = KWO_WinVWindowMake(0, KWO_VW_TOP_BASE, 0, 0, 0, 10, 10, 0, nullptr);
  }
  KWO_WinMenuSetLastId(static_cast<KWO_ULONG>(other) - 1);
  run("wmd_b = widget_base(mbar = wmd_m) & wmd_f = widget_button(wmd_m, value = 'F', /menu)");
  run("wmd_o = widget_button(wmd_f, value = 'O') & widget_control, wmd_b, /realize");
  ASSERT_NE(rec("WMD_O"), nullptr);
  ASSERT_EQ(rec("WMD_O")->main_window, other) << "the entry's command id is the window's handle";
  run("widget_control, wmd_o, /destroy");
  EXPECT_NE(KWO_WinVWindowGet(other), nullptr);
  run("widget_control, wmd_b, /destroy");
  EXPECT_NE(KWO_WinVWindowGet(other), nullptr);
  KWO_WinVWindowDestroy(other);
}

TEST_F(Menus, IdsAreThirtyTwoBitsAndNeverWrap) {
  KWO_WinMenuSetLastId(0);
  EXPECT_EQ(KWO_WinMenuNextId(), 1274u);
  EXPECT_EQ(KWO_WinMenuNextId(), 1275u);
  // Past 16 bits the ids go on.
  KWO_WinMenuSetLastId(0xFFFF);
  EXPECT_EQ(KWO_WinMenuNextId(), 0x10000u);
  // The last id of the range is handed out; the next is an error, not 0 or 1.
  KWO_WinMenuSetLastId(0xFFFFFFFEu);
  EXPECT_EQ(KWO_WinMenuNextId(), 0xFFFFFFFFu);
  const std::string msg = kwo_test::jump_text([] { KWO_WinMenuNextId(); });
  EXPECT_NE(msg.find("Unable to allocate memory"), std::string::npos) << msg;
  EXPECT_EQ(KWO_WinMenuLastId(), 0xFFFFFFFFu);
  KWO_WinMenuSetLastId(2000);
}

TEST_F(Menus, DarkModeDrawsItemsAndDropsSeparators) {
  run("wmd_t = widget_base() & wmd_b = widget_base(wmd_t, /context_menu)");
  run("wmd_x = widget_button(wmd_b, value = 'A', /separator)");
  run("wmd_y = widget_button(wmd_b, value = 'B', sensitive = 0)");
  KWO_WinDarkModeSet(1);
  ASSERT_NE(KWO_DarkModeIsOn(), 0);
  const KWO_WINDOW h = KWO_WinMenuCreate(1);
  KWO_WinMenuAppendItems(h, rec("WMD_B")->first_child);
  KWO_WinDarkModeSet(0);
  const KWO_WIN_MENU *m = KWO_WinMenuGet(h);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->items.size(), 2u);
  EXPECT_TRUE(m->dark_background);
  EXPECT_FALSE(m->items[0].separator);
  EXPECT_TRUE(m->items[0].owner_draw);
  EXPECT_TRUE(m->items[1].greyed && m->items[1].disabled);
  KWO_WinMenuDestroy(h);
  // Light: the separator is there, the items plain.
  run("wmd_b2 = widget_base(wmd_t, /context_menu) & wmd_z = widget_button(wmd_b2, value = 'C', /separator)");
  const KWO_WINDOW l = KWO_WinMenuCreate(1);
  KWO_WinMenuAppendItems(l, rec("WMD_B2")->first_child);
  ASSERT_EQ(KWO_WinMenuGet(l)->items.size(), 2u);
  EXPECT_TRUE(KWO_WinMenuGet(l)->items[0].separator);
  EXPECT_FALSE(KWO_WinMenuGet(l)->items[1].owner_draw);
  KWO_WinMenuDestroy(l);
  run("widget_control, wmd_t, /destroy");
}

// The texts of a menu's items, a separator as "-".
std::vector<std::string> texts(KWO_WINDOW h) {
  std::vector<std::string> out;
  if (const KWO_WIN_MENU *m = KWO_WinMenuGet(h))
    for (const auto &it : m->items) out.push_back(it.separator ? "-" : it.bitmap ? "[bitmap]" : it.text);
  return out;
}

using Texts = std::vector<std::string>;

// A realized menu: destroying entries takes out their items, a separator
// drawn before an entry goes with it, the others keep their places.
TEST_F(Menus, DestroyedEntriesLeaveTheirMenu) {
  const char *make =
      "wmx_t = widget_base(mbar = wmx_m) & wmx_f = widget_button(wmx_m, value = 'File', /menu) & "
      "wmx_a = widget_button(wmx_f, value = 'A') & wmx_b = widget_button(wmx_f, value = 'B', /separator) & "
      "wmx_c = widget_button(wmx_f, value = 'C') & wmx_d = widget_button(wmx_f, value = 'D', /separator) & "
      "wmx_e = widget_button(wmx_f, value = 'E') & widget_control, wmx_t, /realize";
  const struct {
    const char *destroy;
    Texts left;
  } cases[] = {
      {"wmx_a", {"-", "B", "C", "-", "D", "E"}},
      {"wmx_b", {"A", "C", "-", "D", "E"}},
      {"wmx_c", {"A", "-", "B", "-", "D", "E"}},
      {"wmx_d", {"A", "-", "B", "C", "E"}},
      {"wmx_e", {"A", "-", "B", "C", "-", "D"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.destroy);
    run(make);
    const KWO_WINDOW pull = rec("WMX_F")->main_window;
    ASSERT_EQ(texts(pull), (Texts{"A", "-", "B", "C", "-", "D", "E"}));
    run(std::string("widget_control, ") + c.destroy + ", /destroy");
    EXPECT_EQ(texts(pull), c.left);
    // The entries left still answer to their own command ids.
    for (const auto &it : KWO_WinMenuGet(pull)->items)
      if (!it.separator) {
        EXPECT_EQ(it.button->main_window, it.command);
      }
    run("widget_control, wmx_t, /destroy");
  }
  // Destroying entries one after another, then a whole pull-down.
  run(make);
  const KWO_WINDOW pull = rec("WMX_F")->main_window, bar = rec("WMX_M")->main_window;
  run("widget_control, wmx_d, /destroy & widget_control, wmx_b, /destroy");
  EXPECT_EQ(texts(pull), (Texts{"A", "C", "E"}));
  run("wmx_g = widget_button(wmx_f, value = 'G', /separator)");
  EXPECT_EQ(texts(pull), (Texts{"A", "C", "E", "-", "G"})) << "a new entry after the destroyed ones";
  ASSERT_EQ(texts(bar), (Texts{"File"}));
  run("widget_control, wmx_f, /destroy");
  EXPECT_EQ(KWO_WinMenuGet(pull), nullptr);
  EXPECT_EQ(texts(bar), Texts{});
  run("widget_control, wmx_t, /destroy");
}

// SET_VALUE of a realized menu entry shows in its item: the text with its
// accelerator, a bitmap, back to text; a pull-down's title too.
TEST_F(Menus, SetValueRelabelsARealizedEntry) {
  run("wmv_t = widget_base(mbar = wmv_m) & wmv_f = widget_button(wmv_m, value = 'File', /menu) & "
      "wmv_o = widget_button(wmv_f, value = 'Open', accelerator = 'Ctrl+O') & "
      "wmv_q = widget_button(wmv_f, value = 'Quit', /separator) & widget_control, wmv_t, /realize");
  const KWO_WINDOW pull = rec("WMV_F")->main_window, bar = rec("WMV_M")->main_window;
  ASSERT_EQ(texts(pull), (Texts{"Open\tCtrl+O", "-", "Quit"}));
  const KWO_ULONG open_id = KWO_WinMenuGet(pull)->items[0].command;
  run("widget_control, wmv_o, set_value = 'Load'");
  EXPECT_EQ(texts(pull), (Texts{"Load\tCtrl+O", "-", "Quit"}));
  EXPECT_EQ(KWO_WinMenuGet(pull)->items[0].command, open_id) << "the entry keeps its place and id";
  run("widget_control, wmv_q, set_value = bytarr(8, 8, 3)");
  EXPECT_EQ(texts(pull), (Texts{"Load\tCtrl+O", "-", "[bitmap]"}));
  run("widget_control, wmv_q, set_value = 'Exit'");
  EXPECT_EQ(texts(pull), (Texts{"Load\tCtrl+O", "-", "Exit"}));
  run("widget_control, wmv_f, set_value = 'Datei'");
  EXPECT_EQ(texts(bar), (Texts{"Datei"}));
  // A bitmap on the menu bar itself is refused and the item stays.
  KWO_ExecuteStr("widget_control, wmv_f, set_value = bytarr(8, 8, 3)");
  EXPECT_EQ(texts(bar), (Texts{"Datei"}));
  run("widget_control, wmv_t, /destroy");
}

// A realized menu left alive is released by the exit handlers, after the
// static objects: the process ends without a crash (ctest runs each test
// in its own process, so this one's exit is checked).
TEST_F(Menus, RealizedMenusLeftAtExitAreReleased) {
  run("wmz_t = widget_base(mbar = wmz_m) & wmz_f = widget_button(wmz_m, value = 'F', /menu) & "
      "wmz_a = widget_button(wmz_f, value = 'A', /separator) & widget_control, wmz_t, /realize");
  ASSERT_EQ(texts(rec("WMZ_F")->main_window), (Texts{"-", "A"}));
}

}  // namespace
