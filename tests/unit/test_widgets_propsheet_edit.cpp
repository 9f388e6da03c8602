// A property sheet's editors as the screen drives them: each kind of cell
// commits a value through the sheet's text action, the program's handler
// stores it and the component answers it; a refused value queues nothing;
// a user-defined cell always tells the program; a right click is the
// context event; the cell last edited is the current one; a sheet given no
// size takes its natural one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kwo/wevents.h"
#include "kwo_test_widgets.h"
#include "wincontrols/gview_grid.h"
#include "widgets/gui_action.h"
#include "widgets/propsheet.h"
#include "widgets/widget.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/vwindows.h"

namespace {

using kwo_test::run;
using kwo_test::string_of;

KWO_LONG long_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? KWO_LongScalar(v) : -999;
}

WIDGET_REC *sheet_rec() { return KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(long_var("PE_S"))); }

int send_text(int row, const char *t) {
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_TEXT;
  g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
  g.index = row;
  g.flag = 0;
  g.text = t;
  return KWO_GuiAction(&g);
}

// The next event's structure name and identifier ("" when none); the
// handler's part: the sheet's value stored into the component.
std::string next_event() {
  EXPECT_EQ(run("pe_e = widget_event(pe_b, /nowait) & pe_n = pe_e.id eq 0 ? '' : tag_names(pe_e, /structure_name)"
                " & if pe_n eq 'WIDGET_PROPSHEET_CHANGE' then pe_e.component->SetPropertyByIdentifier, pe_e.identifier,"
                " widget_info(pe_s, property_value = pe_e.identifier)"
                " & if pe_n eq 'WIDGET_PROPSHEET_CHANGE' then pe_n += ' ' + pe_e.identifier"),
            1);
  return string_of("PE_N");
}

class PropSheetEdit : public kwo_test::WidgetSession {
 protected:
  void SetUp() override {
    WidgetSession::SetUp();
    ASSERT_EQ(run("pe_p = obj_new('KWOgrPolyline', [0,1], [0,1], name='line', color=[1,2,3], thick=2, linestyle=0,"
                  " alpha_channel=1.0, /register_properties)"
                  " & pe_b = widget_base() & pe_s = widget_propertysheet(pe_b, value=pe_p, /context_events)"
                  " & widget_control, pe_b, /realize"),
              1);
  }
  void TearDown() override {
    WidgetSession::TearDown();
    run("obj_destroy, pe_p");
  }
  int row_of(const char *id) {
    run(std::string("pe_row = (where(pe_p->QueryProperty() eq '") + id + "'))[0]");
    return static_cast<int>(long_var("PE_ROW"));
  }
};

// One case per editor kind: the text the editor sends and what the
// component then answers.
struct EditCase {
  const char *identifier;
  int kind;
  const char *sent;
  const char *answer;  // a language expression equal to the property after the edit
};

TEST_F(PropSheetEdit, EveryEditorKindCommitsWhatTheComponentThenAnswers) {
  const EditCase cases[] = {
      {"NAME", kwo_ps::kString, "renamed", "'renamed'"},
      {"ANTIALIAS", kwo_ps::kBoolean, "1", "1"},
      {"HIDE", kwo_ps::kEnumlist, "1", "1"},
      {"COLOR", kwo_ps::kColor, "200,100,50", "[200b, 100b, 50b]"},
      {"LINESTYLE", kwo_ps::kLinestyle, "2", "2"},
      {"THICK", kwo_ps::kThickness, "5", "5"},
      {"ALPHA_CHANNEL", kwo_ps::kNumberGivenStep, "0.5", "0.5"},
      {"SHADING", kwo_ps::kEnumlist, "1", "1"},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.identifier);
    const int row = row_of(c.identifier);
    ASSERT_GE(row, 0);
    KWO_PS_EDITOR info{};
    ASSERT_EQ(KWO_WinPropSheetEditorInfo(static_cast<KWO_ULONG>(long_var("PE_S")), 0, row, &info), 1);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.editable, 1);
    EXPECT_EQ(send_text(row, c.sent), 1);
    EXPECT_EQ(next_event(), std::string("WIDGET_PROPSHEET_CHANGE ") + c.identifier);
    EXPECT_EQ(next_event(), "") << "one event per commit";
    ASSERT_EQ(run(std::string("pe_ok = pe_p->GetPropertyByIdentifier('") + c.identifier + "', pe_v) && array_equal(pe_v, " +
                  c.answer + ")"),
              1);
    EXPECT_EQ(long_var("PE_OK"), 1) << "the component answers the committed value";
    long comp = -1, cur = -1;
    ASSERT_TRUE(kwo_ps::Current(sheet_rec(), &comp, &cur));
    EXPECT_EQ(comp, 0);
    EXPECT_EQ(cur, row) << "the edited cell is the current one";
  }
}

// The choices a list-like editor offers, and where the value is among them.
TEST_F(PropSheetEdit, ListEditorsOfferTheirItems) {
  KWO_PS_EDITOR info{};
  const KWO_ULONG s = static_cast<KWO_ULONG>(long_var("PE_S"));
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("LINESTYLE"), &info), 1);
  EXPECT_EQ(info.nchoices, 7);
  EXPECT_EQ(info.current, 0);
  EXPECT_EQ(std::string(info.choices).substr(0, 6), "Solid\n");
  EXPECT_STREQ(info.text, "Solid");
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("THICK"), &info), 1);
  EXPECT_EQ(info.nchoices, 10);
  EXPECT_EQ(info.choice_base, 1);
  EXPECT_EQ(info.current + info.choice_base, 2) << "thickness 2 is the second item";
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("COLOR"), &info), 1);
  EXPECT_STREQ(info.text, "(1,2,3)");
  EXPECT_EQ(info.red * 65536 + info.green * 256 + info.blue, 0x010203);
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("ALPHA_CHANNEL"), &info), 1);
  EXPECT_EQ(info.has_range, 1);
  EXPECT_DOUBLE_EQ(info.min, 0.0);
  EXPECT_DOUBLE_EQ(info.max, 1.0);
  EXPECT_GT(info.step, 0.0);
  EXPECT_EQ(KWO_WinPropSheetEditorInfo(s, 1, 0, &info), 0) << "no second component";
  EXPECT_EQ(KWO_WinPropSheetEditorInfo(s, 0, 9999, &info), 0) << "no such row";
}

// A user-defined cell shows the program's text; its editor's commit always
// tells the program (the program changes such a property itself) and leaves
// the text as it was.
TEST_F(PropSheetEdit, UserdefCommitAlwaysTellsTheProgram) {
  const int row = row_of("PALETTE");
  ASSERT_GE(row, 0);
  ASSERT_EQ(run("pe_p->SetPropertyAttribute, 'PALETTE', /sensitive, userdef='my palette'"
                " & widget_control, pe_s, refresh_property='PALETTE'"),
            1);
  KWO_PS_EDITOR before{}, after{};
  const KWO_ULONG s = static_cast<KWO_ULONG>(long_var("PE_S"));
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row, &before), 1);
  EXPECT_EQ(before.kind, kwo_ps::kUserdef);
  EXPECT_STREQ(before.text, "my palette");
  EXPECT_EQ(before.editable, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(send_text(row, "typed"), 1) << "commit " << i;
    ASSERT_EQ(run("pe_e = widget_event(pe_b, /nowait) & pe_n = tag_names(pe_e, /structure_name) + ' ' + pe_e.identifier"
                  " + ' ' + strtrim(pe_e.proptype, 2)"),
              1);
    EXPECT_EQ(string_of("PE_N"), "WIDGET_PROPSHEET_CHANGE PALETTE 0");
  }
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row, &after), 1);
  EXPECT_STREQ(after.text, before.text) << "the program's text stays";
}

// The symbol names of the symbol editor's list, by index.
TEST(PropSheetSymbols, NamesByIndex) {
  EXPECT_STREQ(kwo_ps::SymbolName(0), "No symbol");
  EXPECT_STREQ(kwo_ps::SymbolName(26), "Pushpin");
  EXPECT_STREQ(kwo_ps::SymbolName(27), "Error");
  EXPECT_STREQ(kwo_ps::SymbolName(-1), "Error");
  kwo_ps::Cell c;
  c.kind = kwo_ps::kSymbol;
  c.index = 24;
  int cur = -1;
  EXPECT_EQ(kwo_ps::CellChoices(c, &cur).size(), 27u);
  EXPECT_EQ(cur, 24);
  EXPECT_EQ(kwo_ps::CellText(c), "Circle");
}

// Values that are none of the kind's are refused: nothing is queued and the
// cell keeps its value.
TEST_F(PropSheetEdit, RefusedValuesQueueNothing) {
  struct Bad {
    const char *identifier, *sent;
  } const bad[] = {{"ALPHA_CHANNEL", "abc"}, {"ALPHA_CHANNEL", ""}, {"COLOR", "red"}, {"THICK", "x"}, {"HIDE", "1e"}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(std::string(b.identifier) + " <- '" + b.sent + "'");
    const int row = row_of(b.identifier);
    ASSERT_GE(row, 0);
    EXPECT_EQ(send_text(row, b.sent), 0);
    EXPECT_EQ(next_event(), "");
  }
  // The same value again is no change either.
  EXPECT_EQ(send_text(row_of("NAME"), "line"), 0);
  EXPECT_EQ(next_event(), "");
  // A read-only sheet takes nothing.
  ASSERT_EQ(run("widget_control, pe_s, editable=0"), 1);
  EXPECT_EQ(send_text(row_of("NAME"), "other"), 0);
  EXPECT_EQ(next_event(), "");
}

// A sheet made insensitive, or under a base made so, offers no editor and
// takes no value; made sensitive again it takes them as before.
TEST_F(PropSheetEdit, InsensitiveSheetTakesNothing) {
  const KWO_ULONG s = static_cast<KWO_ULONG>(long_var("PE_S"));
  const char *const values[] = {"first", "second"};
  int n = 0;
  for (const char *who : {"pe_s", "pe_b"}) {
    SCOPED_TRACE(who);
    KWO_PS_EDITOR info{};
    ASSERT_EQ(run(std::string("widget_control, ") + who + ", sensitive=0"), 1);
    ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("NAME"), &info), 1);
    EXPECT_EQ(info.editable, 0);
    EXPECT_EQ(send_text(row_of("NAME"), "refused"), 0);
    EXPECT_EQ(next_event(), "");
    ASSERT_EQ(run(std::string("widget_control, ") + who + ", sensitive=1"), 1);
    ASSERT_EQ(KWO_WinPropSheetEditorInfo(s, 0, row_of("NAME"), &info), 1);
    EXPECT_EQ(info.editable, 1);
    EXPECT_EQ(send_text(row_of("NAME"), values[n++]), 1);
    EXPECT_EQ(next_event(), "WIDGET_PROPSHEET_CHANGE NAME");
  }
}

// The names and the component's label paint grey while the sheet is
// insensitive; with one component, so does the name of a property that is
// not sensitive.
TEST_F(PropSheetEdit, NamesPaintGreyWhenInsensitive) {
  WIDGET_REC *w = sheet_rec();
  ASSERT_NE(w, nullptr);
  const KWO_ULONG text = 0x2E3436, grey = 0x929595;  // the light table's window and grey text
  auto fg_of = [&](KWO_LONG col, KWO_LONG row) -> KWO_LONG {
    const KWO_GRID_PAINT *p = KWO_GridPaintList(w->main_window, 0, 0, 1 << 20, 1 << 20);
    for (KWO_LONG i = 0; p && i < p->ncells; ++i)
      if (p->cells[i].col == col && p->cells[i].row == row) return static_cast<KWO_LONG>(p->cells[i].fg);
    return -1;
  };
  const KWO_LONG name = row_of("NAME"), thick = row_of("THICK");
  EXPECT_EQ(fg_of(-1, name), text);
  EXPECT_EQ(fg_of(0, -1), text);
  ASSERT_EQ(run("pe_p->SetPropertyAttribute, 'THICK', sensitive=0 & widget_control, pe_s, refresh_property='THICK'"), 1);
  EXPECT_EQ(fg_of(-1, thick), grey) << "a property that is not sensitive";
  EXPECT_EQ(fg_of(-1, name), text);
  for (const char *who : {"pe_s", "pe_b"}) {
    SCOPED_TRACE(who);
    ASSERT_EQ(run(std::string("widget_control, ") + who + ", sensitive=0"), 1);
    EXPECT_EQ(fg_of(-1, name), grey);
    EXPECT_EQ(fg_of(0, -1), grey);
    EXPECT_EQ(fg_of(0, name), grey);
    ASSERT_EQ(run(std::string("widget_control, ") + who + ", sensitive=1"), 1);
    EXPECT_EQ(fg_of(-1, name), text);
    EXPECT_EQ(fg_of(0, -1), text);
  }
}

// A colour cell's request for the program's picker is work for the
// prompt's wait, as a queued event is, until a wait point serves it.
TEST_F(PropSheetEdit, ColourPickRequestIsPendingUntilServed) {
  // A picker that counts its calls and cancels.
  const std::string dir = ::testing::TempDir() + "pe_picker";
  ASSERT_EQ(run("pe_path = !path & defsysv, '!pe_asked', 0L & file_mkdir, '" + dir + "' & openw, u, '" + dir +
                "/propsheet_colorpicker.pro', /get_lun & printf, u, 'function propsheet_colorpicker, x, y, base'"
                " & printf, u, '  !pe_asked = !pe_asked + 1' & printf, u, '  return, -1' & printf, u, 'end'"
                " & free_lun, u & !path = '" + dir + ":' + !path"),
            1);
  auto asked = [] {
    EXPECT_EQ(run("pe_asked = !pe_asked"), 1);
    return long_var("PE_ASKED");
  };
  ASSERT_EQ(run("widget_control, pe_b, /managed"), 1);
  EXPECT_EQ(KWO_WinPropSheetColorAsking(), 0);
  EXPECT_EQ(KWO_managed_events_pending(), 0);
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_PICK_COLOR;
  g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
  g.index = row_of("COLOR");
  g.x = g.y = 10;
  ASSERT_EQ(KWO_GuiAction(&g), 1);
  EXPECT_EQ(KWO_WinPropSheetColorAsking(), 1);
  EXPECT_EQ(KWO_managed_events_pending(), 1);
  EXPECT_EQ(next_event(), "") << "served at this wait point: the picker cancels";
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(KWO_WinPropSheetColorAsking(), 0);
  EXPECT_EQ(KWO_managed_events_pending(), 0);
  // A sheet made insensitive after the press does not ask the picker.
  ASSERT_EQ(KWO_GuiAction(&g), 1);
  ASSERT_EQ(run("widget_control, pe_s, sensitive = 0"), 1);
  EXPECT_EQ(next_event(), "");
  EXPECT_EQ(KWO_WinPropSheetColorAsking(), 0);
  EXPECT_EQ(asked(), 1);
  run("!path = pe_path & file_delete, '" + dir + "', /recursive");
}

int send_store(int row, const char *t) {
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_SLIDER;
  g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
  g.index = row;
  g.text = t;
  return KWO_GuiAction(&g);
}

// A popup's moves are stored in the cell with no event; the commit that
// ends them compares with the value before the first, and a reload of the
// cell begins anew from the reloaded value.
TEST_F(PropSheetEdit, PopupMovesAreStoredAndCommittedOnce) {
  const int row = row_of("ALPHA_CHANNEL");
  ASSERT_GE(row, 0);
  auto cell = [&] {
    run("pe_c = widget_info(pe_s, property_value = 'ALPHA_CHANNEL')");
    return KWO_GetVarAddr("PE_C")->value.d;
  };
  EXPECT_EQ(send_store(row, "0.25"), 1);
  EXPECT_EQ(send_store(row, "0.5"), 1);
  EXPECT_DOUBLE_EQ(cell(), 0.5) << "the last move is in the cell";
  EXPECT_EQ(next_event(), "") << "moves send nothing";
  EXPECT_EQ(send_text(row, "0.5"), 1) << "the end of the moves differs from the value before them";
  EXPECT_EQ(next_event(), "WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL");
  EXPECT_EQ(next_event(), "");
  // Moved away and back: no change.
  EXPECT_EQ(send_store(row, "0.75"), 1);
  EXPECT_EQ(send_store(row, "0.5"), 1);
  EXPECT_EQ(send_text(row, "0.5"), 0);
  EXPECT_EQ(next_event(), "");
  // The program reloads the cell under a move: the commit compares with
  // the reloaded value.
  EXPECT_EQ(send_store(row, "0.75"), 1);
  ASSERT_EQ(run("pe_p->SetPropertyByIdentifier, 'ALPHA_CHANNEL', 0.75"
                " & widget_control, pe_s, refresh_property = 'ALPHA_CHANNEL'"),
            1);
  EXPECT_EQ(send_text(row, "0.75"), 0);
  EXPECT_EQ(next_event(), "");
  // Another property reloaded leaves the move held.
  EXPECT_EQ(send_store(row, "0.25"), 1);
  ASSERT_EQ(run("widget_control, pe_s, refresh_property = 'NAME'"), 1);
  EXPECT_EQ(send_text(row, "0.25"), 1);
  EXPECT_EQ(next_event(), "WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL");
  // Refused: a text that is no number, a read-only sheet.
  EXPECT_EQ(send_store(row, "abc"), 0);
  ASSERT_EQ(run("widget_control, pe_s, editable=0"), 1);
  EXPECT_EQ(send_store(row, "0.1"), 0);
  EXPECT_DOUBLE_EQ(cell(), 0.25);
}

// The wheel scrolls the rows one a notch, whatever the notch's size, from
// the first row to the one that leaves the last row at the bottom; it
// queues no event.
TEST_F(PropSheetEdit, WheelMovesOneRowWithinTheRows) {
  WIDGET_REC *w = sheet_rec();
  ASSERT_NE(w, nullptr);
  const long r = kwo_ps::RowHeight();
  ASSERT_EQ(run("widget_control, pe_s, scr_ysize = " + std::to_string(4 * r)), 1);  // the header and three rows
  ASSERT_NE(KWO_WinVWindowGet(w->main_window), nullptr);
  const kwo_ps::View view = kwo_ps::WindowView(w);
  const long last = view.rows - view.vis_rows;
  long shown = 0;
  for (const kwo_ps::Cell &c : (*kwo_ps::Components(w))[0].cells) shown += c.row & 0x1;
  EXPECT_EQ(last, shown - 3) << "three rows in view";
  ASSERT_GT(last, 2);
  auto wheel = [&](int notches) {
    KWO_GUI_ACTION g{};
    g.kind = KWO_GA_WHEEL;
    g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
    g.index = static_cast<KWO_INT>(notches);
    EXPECT_EQ(KWO_GuiAction(&g), 1);
    return kwo_ps::WindowView(w).top;
  };
  EXPECT_EQ(kwo_ps::WindowView(w).top, 0);
  EXPECT_EQ(wheel(1), 0) << "up at the first row";
  EXPECT_EQ(wheel(-1), 1);
  EXPECT_EQ(wheel(-5), 2) << "one row for a bigger notch";
  for (long i = 0; i < last + 3; ++i) wheel(-1);
  EXPECT_EQ(kwo_ps::WindowView(w).top, last) << "down at the last row";
  EXPECT_EQ(wheel(3), last - 1);
  EXPECT_EQ(next_event(), "");
  // New components start at the first row.
  ASSERT_EQ(run("widget_control, pe_s, set_value = pe_p"), 1);
  EXPECT_EQ(kwo_ps::WindowView(w).top, 0);
}

// The layout of a sheet window: which scroll bars show, what of the value
// grid is visible, the column width, and a view kept in range by scroll-bar
// moves and by size changes; the paint list starts at the view's first
// column and row.
TEST_F(PropSheetEdit, RelayoutShowsBarsAndKeepsTheViewInRange) {
  WIDGET_REC *w = sheet_rec();
  ASSERT_NE(w, nullptr);
  const int r = kwo_ps::RowHeight(), bar = 17;
  auto resize = [&](int x, int y) {
    ASSERT_EQ(run("widget_control, pe_s, scr_xsize = " + std::to_string(x) + ", scr_ysize = " + std::to_string(y)), 1);
  };
  // The vertical thumb on a track as long as the rows that can scroll off:
  // its position is the top row.
  auto scroll = [&](bool vertical, int first) {
    KWO_GUI_ACTION g{};
    g.kind = KWO_GA_SCROLL;
    g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
    g.flag = vertical ? 1 : 0;
    (vertical ? g.y : g.x) = first;
    const kwo_ps::View now = kwo_ps::WindowView(w);
    if (vertical) g.index = static_cast<KWO_INT>(now.rows - now.vis_rows);
    EXPECT_EQ(KWO_GuiAction(&g), 1);
    return kwo_ps::WindowView(w);
  };
  auto first_painted = [&](KWO_LONG *col, KWO_LONG *row) {
    const KWO_GRID_PAINT *p = KWO_GridPaintList(w->main_window, 0, 0, 1 << 20, 1 << 20);
    *col = *row = 1 << 20;
    for (KWO_LONG i = 0; p && i < p->ncells; ++i)
      if (p->cells[i].col >= 0 && p->cells[i].row >= 0) *col = std::min(*col, p->cells[i].col);
    const std::vector<kwo_ps::Cell> &cells = (*kwo_ps::Components(w))[0].cells;
    for (KWO_LONG i = 0; p && i < p->ncells; ++i)
      if (p->cells[i].col < 0 && p->cells[i].row >= 0) {
        long shown_before = 0;
        for (KWO_LONG k = 0; k < p->cells[i].row; ++k) shown_before += cells[static_cast<size_t>(k)].row & 0x1;
        *row = std::min<KWO_LONG>(*row, shown_before);
      }
  };

  // One component in a low window: a vertical bar only; its column fills
  // the grid's client width.
  resize(360, 4 * r + r / 2);
  kwo_ps::View v = kwo_ps::WindowView(w);
  EXPECT_TRUE(v.vbar);
  EXPECT_FALSE(v.hbar) << "one component never scrolls sideways";
  EXPECT_EQ(v.cw, v.grid_w - bar);
  EXPECT_EQ(v.col_w, v.cw);
  EXPECT_EQ(v.grid_y, v.header_h);
  EXPECT_EQ(v.vis_rows, v.grid_h / r);
  EXPECT_EQ(v.vis_rows, 3);
  const struct {
    int first;
    long top;
  } rows[] = {{2, 2}, {1000, v.rows - v.vis_rows}, {-5, 0}};
  for (const auto &c : rows) {
    SCOPED_TRACE(c.first);
    v = scroll(true, c.first);
    EXPECT_EQ(v.top, c.top);
    KWO_LONG col = 0, row = 0;
    first_painted(&col, &row);
    EXPECT_EQ(row, c.top) << "the names painted start at the top row";
  }
  EXPECT_EQ(scroll(false, 3).left, 0) << "one column: nothing to scroll";
  // Taller than its rows: the top row comes back into range, the bar goes.
  scroll(true, 1000);
  resize(360, 60 * r);
  v = kwo_ps::WindowView(w);
  EXPECT_EQ(v.top, 0);
  EXPECT_FALSE(v.vbar);

  // Five components, narrower than five value columns: a horizontal bar,
  // each column the narrowest value column or a fifth of the width.
  ASSERT_EQ(run("pe_q = objarr(5) & for i = 0, 4 do pe_q[i] = pe_p & widget_control, pe_s, set_value = pe_q"), 1);
  const int colw = kwo_ps::ScrollOf(w)->min_value_w;
  resize(v.name_w + 3 * colw, 60 * r);
  v = kwo_ps::WindowView(w);
  EXPECT_EQ(v.cols, 5);
  EXPECT_TRUE(v.hbar);
  EXPECT_FALSE(v.vbar);
  EXPECT_EQ(v.col_w, std::max(colw, v.cw / 5));
  EXPECT_EQ(v.vis_cols, v.cw / colw);
  EXPECT_EQ(v.ch, v.grid_h - bar);
  v = scroll(false, 99);
  EXPECT_EQ(v.left, v.cols - v.vis_cols);
  KWO_LONG col = 0, row = 0;
  first_painted(&col, &row);
  EXPECT_EQ(col, v.left) << "the value cells painted start at the left column";
  // Wide enough for all five: the left column comes back, the bar goes and
  // the columns share the width.
  resize(v.name_w + 6 * colw + 50, 60 * r);
  v = kwo_ps::WindowView(w);
  EXPECT_EQ(v.left, 0);
  EXPECT_FALSE(v.hbar);
  EXPECT_EQ(v.col_w, v.cw / 5);
  EXPECT_EQ(next_event(), "") << "scrolling queues no event";
}

// A fill pattern is three values (kind 1) or an index (kind 2); the cell
// shows it as a picture, so its text is empty.
TEST(PropSheetFill, PatternKindsAndText) {
  kwo_ps::Cell c;
  c.kind = kwo_ps::kFillpattern;
  int a = -1, b = -1, k = -1;
  kwo_ps::CellSetFillPattern(c, 2, 7, 8, 9);
  EXPECT_EQ(kwo_ps::CellFillPattern(c, &a, &b, &k), 2);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0) << "an index has no second value";
  EXPECT_EQ(k, 0);
  kwo_ps::CellSetFillPattern(c, 1, 1, 2, 3);
  EXPECT_EQ(kwo_ps::CellFillPattern(c, &a, &b, &k), 1);
  EXPECT_EQ(a * 100 + b * 10 + k, 123);
  EXPECT_EQ(kwo_ps::CellText(c), "");
  EXPECT_EQ(kwo_ps::CellWidth(c), -1) << "no width measure for a fill cell";
}

// A right click on the sheet is the context event at the pointer, when
// the sheet asks for those.
TEST_F(PropSheetEdit, RightClickIsTheContextEvent) {
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_CONTEXT_CLICK;
  g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
  g.x = 12, g.y = 34, g.button = 4;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
  ASSERT_EQ(run("pe_e = widget_event(pe_b, /nowait) & pe_n = tag_names(pe_e, /structure_name)"
                " & pe_x = pe_e.x & pe_y = pe_e.y & pe_id = pe_e.id"),
            1);
  EXPECT_EQ(string_of("PE_N"), "WIDGET_CONTEXT");
  EXPECT_EQ(next_event(), "");
  EXPECT_EQ(long_var("PE_X"), 12);
  EXPECT_EQ(long_var("PE_Y"), 34);
  EXPECT_EQ(long_var("PE_ID"), long_var("PE_S"));
  // Without context events the click is left to the editor under it.
  ASSERT_EQ(run("widget_control, pe_s, context_events = 0"), 1);
  EXPECT_EQ(KWO_GuiAction(&g), 0);
  EXPECT_EQ(next_event(), "");
  ASSERT_EQ(run("widget_control, pe_s, /context_events"), 1);
}

// Without a size the sheet is as wide as its names and widest value and as
// high as its header and ten rows (fewer when it has fewer).
TEST_F(PropSheetEdit, NaturalSizeFitsNamesValuesAndRows) {
  ASSERT_EQ(run("pe_g = widget_info(pe_s, /geometry) & pe_w = long(pe_g.scr_xsize) & pe_h = long(pe_g.scr_ysize)"
),
            1);
  const long r = kwo_ps::RowHeight();
  WIDGET_REC *w = sheet_rec();
  ASSERT_NE(w, nullptr);
  long shown = 0;
  for (const kwo_ps::Cell &c : (*kwo_ps::Components(w))[0].cells) shown += c.row & 0x1;
  EXPECT_EQ(long_var("PE_H"), r + std::min(shown, 10L) * r) << "header and the shown rows, ten at most";
  const long names = kwo_ps::MaxNameWidth(w);
  EXPECT_GT(long_var("PE_W"), names + 4 * r - 1) << "names plus at least four rows' width of value";
  EXPECT_NE(long_var("PE_W"), 200);
  // Three rows only: the height follows.
  ASSERT_EQ(run("pe_q = obj_new('KWOgrPolyline', [0,1], [0,1], name='x')"
                " & pe_q->RegisterProperty, 'NAME', 4, name='Name'"
                " & pe_b2 = widget_base() & pe_s2 = widget_propertysheet(pe_b2, value=pe_q)"
                " & pe_g = widget_info(pe_s2, /geometry) & pe_h = long(pe_g.scr_ysize)"
                " & pe_n = n_elements(pe_q->QueryProperty()) & widget_control, pe_b2, /destroy & obj_destroy, pe_q"),
            1);
  EXPECT_EQ(long_var("PE_H"), r + std::min<long>(long_var("PE_N"), 10) * r);
}

}  // namespace

// What a number editor lets through: digits, signs, the point and exponent
// letters and backspace; anything with Control held.
TEST(PropSheetNumberEditor, TypedCharacters) {
  for (char ch : std::string("0123456789+-.dDeE\b"))
    EXPECT_TRUE(kwo_ps::NumberCharPasses(static_cast<unsigned char>(ch), false)) << int(ch);
  for (char ch : std::string("ax ,/:fF"))
    EXPECT_FALSE(kwo_ps::NumberCharPasses(static_cast<unsigned char>(ch), false)) << ch;
  EXPECT_FALSE(kwo_ps::NumberCharPasses(0x00E9, false)) << "a letter outside ASCII";
  EXPECT_TRUE(kwo_ps::NumberCharPasses('a', true)) << "Control held: the editing keys";
}

// The step buttons: an integer cell steps from the value shown, a floating
// cell from its value when the press began by whole increments; both
// through the cell's range rule.
TEST(PropSheetNumberEditor, StepsThroughTheRangeRule) {
  kwo_ps::Cell i;
  i.kind = kwo_ps::kNumberDefaultStep, i.type = itPropInteger;
  i.imin = 0, i.imax = 10, i.iinc = 3;
  kwo_ps::Cell f;
  f.kind = kwo_ps::kNumberDefaultStep, f.type = itPropFloat;
  f.fmin = 0, f.fmax = 1, f.finc = 0.1;
  kwo_ps::Cell g = f;  // a given step snaps to its multiples
  g.kind = kwo_ps::kNumberGivenStep, g.finc = 0.25;
  kwo_ps::Cell big = i;
  big.imin = INT64_MIN, big.imax = INT64_MAX, big.iinc = 1;
  struct Case {
    const kwo_ps::Cell *cell;
    const char *base, *current;
    int count;
    const char *shown;
  } cases[] = {
      {&i, "4", "4", 1, "7"},           {&i, "4", "9", 2, "10"},    {&i, "4", "1", -1, "0"},
      {&f, "0.25", "0.35", 3, "0.55"},  {&f, "0.25", "0", -5, "0"}, {&f, "0.95", "1", 2, "1"},
      {&g, "0.3", "0.3", 1, "0.5"},     {&big, "", "9223372036854775807", 1, "9223372036854775807"},
      {&big, "", "-9223372036854775808", -1, "-9223372036854775808"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.current + " " + std::to_string(c.count));
    std::string out;
    ASSERT_TRUE(kwo_ps::StepText(*c.cell, c.base, c.current, c.count, &out));
    EXPECT_EQ(out, c.shown);
  }
  std::string out;
  EXPECT_FALSE(kwo_ps::StepText(i, "", "x", 1, &out)) << "no number shown";
  EXPECT_FALSE(kwo_ps::StepText(f, "", "0.5", 1, &out)) << "no base";
  kwo_ps::Cell s;
  s.kind = kwo_ps::kString;
  EXPECT_FALSE(kwo_ps::StepText(s, "1", "1", 1, &out)) << "not a number cell";
}

// A value typed into the alpha cell snaps to its step of 0.1, and the
// editor shows it so; a step through the sheet follows the cell's own range.
TEST_F(PropSheetEdit, NumberEditorTextAndSteps) {
  const int row = row_of("ALPHA_CHANNEL");
  ASSERT_GE(row, 0);
  const auto sheet = static_cast<KWO_ULONG>(long_var("PE_S"));
  ASSERT_EQ(send_text(row, "0.123456789"), 1);
  next_event();
  KWO_PS_EDITOR info{};
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(sheet, 0, row, &info), 1);
  EXPECT_STREQ(info.text, "0.1");
  char buf[64];
  ASSERT_EQ(KWO_WinPropSheetStepText(sheet, 0, row, "1", "1", 5, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "1") << "the top of the range";
  EXPECT_EQ(KWO_WinPropSheetStepText(sheet, 0, row_of("NAME"), "a", "a", 1, buf, sizeof buf), 0);
  EXPECT_EQ(KWO_WinPropSheetStepText(sheet, 0, 9999, "1", "1", 1, buf, sizeof buf), 0);
}

// A long string reaches its editor whole, so that editing it (in place or
// in the text popup) keeps what it does not change.
TEST_F(PropSheetEdit, ALongStringReachesItsEditorWhole) {
  ASSERT_EQ(run("pe_long = string(replicate(65b, 5000)) + '|end' & pe_p->SetProperty, name = pe_long"
                " & widget_control, pe_s, refresh_property = 'NAME'"),
            1);
  KWO_PS_EDITOR info{};
  ASSERT_EQ(KWO_WinPropSheetEditorInfo(static_cast<KWO_ULONG>(long_var("PE_S")), 0, row_of("NAME"), &info), 1);
  EXPECT_EQ(std::string(info.text).size(), 5004u);
  EXPECT_EQ(std::string(info.text), string_of("PE_LONG"));
}

// A cell's text in the sheet is what its editor shows: numbers in full
// ("%.14g" for floating values, every digit of a 64-bit integer), and
// nothing at all while the value is undefined, whatever its kind.
TEST(PropSheetCellText, AsItsEditorShowsIt) {
  kwo_ps::Cell f;
  f.kind = kwo_ps::kNumber, f.type = itPropFloat;
  kwo_ps::Cell i;
  i.kind = kwo_ps::kNumberGivenStep, i.type = itPropInteger;
  struct Case {
    double fv;
    const char *shown;
  } floats[] = {{1.5, "1.5"}, {1e20, "1e+20"}, {1.2345678, "1.2345678"}, {0.1 + 0.2, "0.3"}, {-2.5e-7, "-2.5e-07"}};
  for (const Case &c : floats) {
    f.fvalue = c.fv;
    EXPECT_EQ(kwo_ps::CellText(f), c.shown);
  }
  i.ivalue = INT64_MIN;
  EXPECT_EQ(kwo_ps::CellText(i), "-9223372036854775808");
  kwo_ps::Cell s;
  s.kind = kwo_ps::kString, s.text = "shown";
  kwo_ps::Cell u = s;
  u.kind = kwo_ps::kUserdef;
  kwo_ps::Cell e;
  e.kind = kwo_ps::kEnumlist, e.items = {"a", "b"}, e.selected = 1;
  kwo_ps::Cell k;
  k.kind = kwo_ps::kSymbol, k.index = 4;
  kwo_ps::Cell col;
  col.kind = kwo_ps::kColor, col.index = 0x030201;
  for (kwo_ps::Cell *c : {&f, &i, &s, &u, &e, &k, &col}) {
    SCOPED_TRACE(c->kind);
    EXPECT_NE(kwo_ps::CellText(*c), "") << "a defined value is shown";
    c->flags |= itPropUndefined;
    EXPECT_EQ(kwo_ps::CellText(*c), "") << "an undefined one is not";
  }
}

namespace {

int click_row(int row, int modifiers, bool on_name) {
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_CLICK;
  g.widget = static_cast<KWO_ULONG>(long_var("PE_S"));
  g.index = row;
  g.modifiers = modifiers;
  g.column = on_name ? -1 : 0;
  return KWO_GuiAction(&g);
}

}  // namespace

// Clicks on the names with several properties allowed: Ctrl toggles a row,
// Shift marks the shown rows from the anchor (clearing the range marked
// from it before); each tells the marked rows (their count, the first) and
// leaves no current cell. A click on a value cell, or without MULTIPLE_
// PROPERTIES, chooses the row alone whatever the keys.
TEST_F(PropSheetEdit, NameClicksMarkRangesAndToggles) {
  ASSERT_EQ(run("pe_ids = pe_p->QueryProperty()"), 1);
  // Rows 0 to 4 and 9 are shown, 5 to 8 (hidden properties) are not.
  ASSERT_EQ(row_of("ANTIALIAS"), 9);
  struct Step {
    int row, mods;
    bool on_name;
    int multiple;
    const char *marked;
    long nselected;
  } steps[] = {
      {0, 0, true, 1, "0", 1},
      {3, KWO_GA_MOD_SHIFT, true, 1, "0,1,2,3", 4},
      {1, KWO_GA_MOD_SHIFT, true, 1, "0,1", 2},  // the anchor stays; the range marked before is cleared
      {4, KWO_GA_MOD_CTRL, true, 1, "0,1,4", 3},
      {0, KWO_GA_MOD_CTRL, true, 1, "1,4", 2},             // toggled off; the new anchor
      {9, KWO_GA_MOD_SHIFT, true, 1, "0,1,2,3,4,9", 6},    // shown rows only
      {2, KWO_GA_MOD_CTRL, false, 1, "2", 1},              // a value cell: alone
      {3, KWO_GA_MOD_SHIFT, true, 0, "3", 1},              // one property at a time
      {3, 0, true, 1, "3", 0},                             // the current row's name: no new event
      {1, KWO_GA_MOD_CTRL, true, 1, "1,3", 2},
      {3, 0, true, 1, "3", 1},                             // no current row after a toggle: chosen anew
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(std::to_string(st.row) + " " + std::to_string(st.mods) + (st.on_name ? " name" : " value"));
    ASSERT_EQ(run("widget_control, pe_s, multiple_properties = " + std::to_string(st.multiple)), 1);
    ASSERT_EQ(click_row(st.row, st.mods, st.on_name), 1);
    ASSERT_EQ(run(std::string("pe_want = strjoin(pe_ids[[") + st.marked + "]], ',')"
                  " & pe_sel = strjoin(widget_info(pe_s, propertysheet_selected = pe_p), ',')"
                  " & pe_e = widget_event(pe_b, /nowait) & pe_none = pe_e.id eq 0"
                  " & pe_n = pe_none ? 0L : pe_e.nselected & pe_i = pe_none ? '' : pe_e.identifier"),
              1);
    EXPECT_EQ(string_of("PE_SEL"), string_of("PE_WANT"));
    EXPECT_EQ(long_var("PE_N"), st.nselected) << "the marked rows told (0: no event)";
    ASSERT_EQ(run(std::string("pe_i2 = pe_ids[[") + st.marked + "]] & pe_i2 = pe_n eq 0 ? '' : pe_i2[0]"), 1);
    EXPECT_EQ(string_of("PE_I"), string_of("PE_I2")) << "the first marked row";
    EXPECT_EQ(next_event(), "") << "one event a click";
  }
}
