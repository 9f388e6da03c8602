// Widget creation as the toolkit records it: the native record of each type
// (styles, options, per-type settings, stored values), the shared settings
// (user value, name, callbacks, kill groups), units, the release of a record
// whose creation failed, the lock after a refusal, KILL_NOTIFY order over
// created widgets, and the keyword records kept around calls into the language.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/table_model.h"
#include "widgets/wevents.h"
#include "widgets/widget.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/icons.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"

namespace {

// Filled by SetUpTestSuite with a fresh scratch directory. write_bmp puts its images there too,
// and TearDownTestSuite removes the whole tree.
std::string g_dir;

// The log lives in a common block, so it outlasts each call. wcu_get answers [0L] when nothing is
// logged, because a function has to return something. wcu_clear ends with temporary(log), which
// leaves the variable undefined; n_elements is then 0 and the next wcu_log starts a new list
// instead of appending to an old value.
const char *kRoutines =
    "pro wcu_log, id\n"
    "  common wcu_log, log\n"
    "  log = n_elements(log) gt 0 ? [log, id] : [id]\n"
    "end\n"
    "pro wcu_kill_creates, id\n"
    "  common wcu_made, made\n"
    "  made = widget_base(/row, xsize = 7, title = 'made in kill')\n"
    "  wcu_log, id\n"
    "end\n"
    "function wcu_get\n"
    "  common wcu_log, log\n"
    "  return, n_elements(log) gt 0 ? long(log) : [0L]\n"
    "end\n"
    "pro wcu_clear\n"
    "  common wcu_log, log\n"
    "  log = 0\n"
    "  junk = temporary(log)\n"
    "end\n";

// Returns a copy of the counters, so a count kept in a test stays as it was while later creations
// change the live one.
KWO_WIDGET_HASH_STATS stats() {
  KWO_WIDGET_HASH_STATS s;
  KWO_WidgetHashStats(&s);
  return s;
}

// The ASSERT returns from this helper only. A statement that fails is reported with its text, but
// the calling test goes on with its next line.
void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

// A missing id is reported and comes back as null. nat copes with that; a direct rec(n)->field
// does not, so such lines count on the creation before them having worked.
WIDGET_REC *rec(KWO_ULONG id) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  EXPECT_NE(w, nullptr) << "widget " << id;
  return w;
}
// Gives a reference to the live native record, or to a shared zeroed one when the widget is
// missing or has no native record. A check on a missing widget therefore fails on its value and
// does not dereference null.
const WIDGET_NATIVE &nat(KWO_ULONG id) {
  static WIDGET_NATIVE none{};
  WIDGET_REC *w = rec(id);
  return (w && w->native) ? *w->native : none;
}

// Reads the log through WCU_GET. A lone 0 is its mark for an empty log and becomes an empty
// vector, so a single logged id must not be 0 itself.
std::vector<KWO_LONG> kill_log() {
  KWO_VARIABLE *r = nullptr;
  EXPECT_EQ(KWO_CallRoutineByString("WCU_GET", &r, 0, nullptr, nullptr, 0), 0);
  std::vector<KWO_LONG> out;
  if (!r) return out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &n, &data, 0);
  const auto *v = reinterpret_cast<const KWO_LONG *>(data);
  // The numbers are copied out before the result is released, since data points into the variable
  // r.
  if (!(n == 1 && v[0] == 0)) out.assign(v, v + n);
  if (r->flags & VAR_TEMPORARY) KWO_Deltmp(r);
  return out;
}

// A length of 0 gives an empty string without looking at the character pointer.
std::string str(const KWO_STRING &s) { return s.slen ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

// The language is started once for the suite, while widgets and log are reset for each test. The
// tests look widgets up by number, counting from 1 in order of creation, so an extra creation
// early in a test shifts the ids used below it.
class WidgetCreate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kwo_widgets_create_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen((g_dir + "/wcu_log.pro").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRoutines, f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  // The log is cleared last: destroying leftover widgets can run KILL_NOTIFY routines that write
  // to it. The count of 0 also catches a kill routine that left a new widget behind.
  void SetUp() override {
    KWO_WidgetDestroyAll(1);
    ASSERT_EQ(stats().records, 0u);
    run(".compile " + g_dir + "/wcu_log.pro");
    run("wcu_clear");
  }
  // The lock depth is looked at after the destruction, so a lock left held by either a creation or
  // a destroy is reported in the test that caused it.
  void TearDown() override {
    KWO_WidgetDestroyAll(1);
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  }
};

// Covers the base variants in one tree. MBAR makes a record of its own right after its base, which
// is why the next base is number 3.
TEST_F(WidgetCreate, BasesTheirStylesLayoutAndMenuBar) {
  run("b = widget_base(/column, title = 'top', mbar = mb, /tlb_size_events, /tlb_move_events)");  // 1, bar 2
  run("c = widget_base(b, /row, frame = 1, /base_align_right, /grid_layout)");                    // 3
  run("e = widget_base(b, /exclusive)");                                                           // 4
  run("f = widget_base(b)");                                                                       // 5
  run("p = widget_base(tlb_frame_attr = 4)");                                                      // 6
  run("m = widget_base(group_leader = b, /modal)");                                                // 7
  run("g = widget_base(group_leader = b, /floating)");                                             // 8
  run("h = widget_base(group_leader = m)");                                                        // 9: modal by its leader
  EXPECT_EQ(nat(1).frame_kind, 2);
  EXPECT_EQ(nat(1).style, 0x16CF0000u);
  // The layout bits as these cases show them: 0x2 for a column base, 0x1 for a row base, and 0x4
  // together with 0x2 for the exclusive one. count is the number of columns or rows.
  EXPECT_EQ(nat(1).layout_flags, 0x2u);
  EXPECT_EQ(nat(1).count, 1);
  EXPECT_EQ(str(nat(1).title), "top");
  // 0x1000 is set for the row and column bases of this test and clear for the bulletin board,
  // number 5.
  EXPECT_TRUE(rec(1)->options & 0x1000);
  EXPECT_TRUE(rec(1)->options & 0x200);
  EXPECT_TRUE(rec(1)->options & 0x200000000ULL);
  // Being mapped is recorded twice, in the state of the shared record and in the native one; the
  // two have to agree.
  EXPECT_TRUE(rec(1)->state & KWO_WSTATE_MAPPED);
  EXPECT_EQ(nat(1).mapped, 1);
  // The menu bar: a row base of one row inside the top-level base.
  EXPECT_EQ(rec(2)->parent, rec(1));
  EXPECT_EQ(rec(2)->options & 0x1, 0x1u);
  EXPECT_EQ(nat(2).layout_flags, 0x1u);
  EXPECT_EQ(nat(2).count, 1);
  // A framed row base: border, its base alignment and grid layout options.
  EXPECT_EQ(nat(3).style, 0x56800000u);
  EXPECT_EQ(nat(3).layout_flags, 0x1u);
  EXPECT_EQ(rec(3)->options & (0x1000 | 0x40000 | 0x80000), 0x1000u | 0x40000u | 0x80000u);
  // EXCLUSIVE alone lays out one column.
  EXPECT_EQ(nat(4).layout_flags, 0x4u | 0x2u);
  EXPECT_EQ(nat(4).count, 1);
  EXPECT_TRUE(rec(4)->options & 0x10);
  // A bulletin-board base: no pads, no space.
  EXPECT_EQ(nat(5).layout_flags, 0u);
  EXPECT_EQ(nat(5).xpad, -1);
  EXPECT_EQ(nat(5).ypad, -1);
  EXPECT_EQ(nat(5).space, -1);
  EXPECT_FALSE(rec(5)->options & 0x1000);
  // TLB_FRAME_ATTR 4: a popup without caption and system menu.
  EXPECT_TRUE(nat(6).style & WTK_WS_POPUP);
  EXPECT_EQ(nat(6).style & (WTK_WS_CAPTION | WTK_WS_SYSMENU), 0u);
  // Modal and floating, and modality passed on by the leader.
  EXPECT_EQ(nat(7).style, 0x96C80000u);
  EXPECT_EQ(nat(7).frame_restrictions, 0x4u);
  EXPECT_TRUE(rec(7)->options & 0x400000);
  // The floating base differs from the plain top-level 0x16CF0000 in the bit 0x80000000 alone. The
  // modal one, 0x96C80000, has that bit as well but lacks 0x00070000.
  EXPECT_EQ(nat(8).style, 0x96CF0000u);
  EXPECT_TRUE(rec(8)->options & 0x1000000);
  EXPECT_TRUE(rec(9)->options & 0x400000);
  // The native record names the leader by its id, not by a pointer.
  EXPECT_EQ(nat(9).group_leader, 7u);
  // Kill groups: the leader and its members.
  EXPECT_TRUE(rec(1)->state & KWO_WSTATE_GROUP_LEADER);
  EXPECT_TRUE(rec(8)->state & KWO_WSTATE_GROUP_MEMBER);
}

// The same routine makes different buttons depending on the parent: exclusive base, nonexclusive
// base, menu bar, another menu button or a plain column base.
TEST_F(WidgetCreate, ButtonsByParent) {
  run("b = widget_base(/column, mbar = mb)");                              // 1, 2
  run("e = widget_base(b, /exclusive) & n = widget_base(b, /nonexclusive)");  // 3, 4
  run("r = widget_button(e, value = 'radio', frame = 1)");                 // 5
  run("k = widget_button(n, value = 'check')");                            // 6
  run("i = widget_button(e, value = bytarr(4, 4, 3))");                    // 7
  run("m = widget_button(mb, value = 'File')");                            // 8: kind 2 in a menu bar
  run("s = widget_button(m, value = 'Save', /checked_menu)");              // 9
  run("t = widget_button(b, value = 'go', /align_right, /flat, /pushbutton_events, /no_release, tooltip = 'tip')");  // 10
  run("x = widget_button(b, value = bytarr(2, 5), x_bitmap_extra = 3)");  // 11
  EXPECT_EQ(nat(5).button_kind, 1);
  // FRAME = 1 was given, yet the button in the exclusive base records no frame.
  EXPECT_EQ(nat(5).frame_kind, 0);
  // The low four bits of the style hold the kind of button: 9 in the exclusive base, 3 in the
  // nonexclusive one.
  EXPECT_EQ(nat(5).style & 0xF, 9u);
  EXPECT_EQ(nat(6).style & 0xF, 3u);
  // A picture decides before the parent does: this button also sits in the exclusive base, but
  // gets 0xB and not the 9 of its text neighbour.
  EXPECT_EQ(nat(7).style & 0xF, 0xBu);
  EXPECT_EQ(nat(7).label_kind, 2);
  EXPECT_EQ(nat(7).bitmap_width, 4);
  EXPECT_EQ(nat(7).bitmap_height, 4);
  // 0x40 goes with the picture buttons; a button whose bitmap file could not be read does not have
  // it.
  EXPECT_TRUE(rec(7)->options & 0x40);
  EXPECT_EQ(nat(8).button_kind, 2);
  EXPECT_TRUE(rec(8)->state & KWO_WSTATE_MENU_ENTRY);
  // An entry of the menu bar carries no style bits at all, unlike the buttons placed in bases.
  EXPECT_EQ(nat(8).style, 0u);
  EXPECT_TRUE(rec(9)->state & KWO_WSTATE_MENU_ENTRY);
  EXPECT_EQ(nat(9).checked_menu, 1);
  // Both bits are taken by the mask, so 0x200 has to be set and 0x100 clear.
  EXPECT_EQ(nat(10).style & 0x300u, 0x200u);
  EXPECT_TRUE(nat(10).style & 0x8000u);
  // Compared with the full mask, because a plain truth test would pass with just one of the three
  // bits set.
  EXPECT_EQ(rec(10)->options & (0x80 | 0x8000000000ULL | 0x80000000000ULL), 0x80u | 0x8000000000ULL | 0x80000000000ULL);
  // Stops the test on null, since building a std::string from a null pointer is undefined.
  ASSERT_NE(rec(10)->tooltip, nullptr);
  EXPECT_EQ(std::string(rec(10)->tooltip), "tip");
  ASSERT_NE(nat(10).value, nullptr);
  EXPECT_EQ(nat(10).value->type, TYP_STRING);
  EXPECT_EQ(nat(10).label_kind, 1);
  EXPECT_EQ(nat(11).bitmap_width, 13);  // 8 x 2 - 3
  EXPECT_EQ(nat(11).bitmap_height, 5);
}

// One widget of each remaining type, mostly with keywords whose stored form differs from what was
// given: reversed limits, a scroll step of 0, sizes left out.
TEST_F(WidgetCreate, SliderTextDrawLabelListAndOthers) {
  run("b = widget_base(/column)");                                                         // 1
  run("s = widget_slider(b, minimum = 5, maximum = 1, scroll = 0, /vertical, /drag)");    // 2
  run("t = widget_text(b, value = ['a', 'b'], ysize = 3, /editable, /all_events)");      // 3
  run("d = widget_draw(b)");                                                               // 4
  run("v = widget_draw(b, /scroll, graphics_level = 2, retain = 1, /app_scroll)");        // 5
  run("l = widget_label(b, value = 'x', /sunken_frame)");                                  // 6
  run("w = widget_list(b, value = ['p', 'q'], /multiple)");                               // 7
  run("c = widget_combobox(b, value = ['p'], /editable, /list_events)");                  // 8
  run("a = widget_tab(b, location = 3, /multiline)");                                      // 9
  run("x = widget_activex(b, 'clsid', id_type = 1)");                                     // 10
  run("u = widget_text(b, value = 'plain')");                                              // 11
  // The limits are reversed on purpose, 5 down to 1. They are kept in that order, and the slider
  // starts at its minimum, 5, not at the smaller number.
  EXPECT_EQ(nat(2).slider_value, 5);
  EXPECT_EQ(nat(2).minimum, 5);
  EXPECT_EQ(nat(2).maximum, 1);
  // SCROLL = 0 is raised to a step of 1.
  EXPECT_EQ(nat(2).increment, 1);
  EXPECT_EQ(nat(2).style, 0x56000007u);
  EXPECT_TRUE(rec(2)->options & 0x100);
  // Lines are kept as given, the line-end form is the stored flag.
  ASSERT_NE(nat(3).value, nullptr);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(nat(3).value, &n, &data, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nat(3).no_newline, 0);
  EXPECT_EQ(nat(3).frame, 1);  // text widgets are framed by default
  EXPECT_EQ(nat(3).style, 0x540001C4u);
  // Both bits must be set. 0x400 is the one the editable combobox below gets as well.
  EXPECT_EQ(rec(3)->options & (0x400 | 0x800), 0xC00u);
  // A draw widget without sizes is 100 x 100; SCROLL gives the viewport that size.
  EXPECT_EQ(nat(4).req_xsize, 100);
  EXPECT_EQ(nat(4).req_ysize, 100);
  EXPECT_TRUE(rec(4)->options & 0x4000000);
  // RETAIN was not given, and -1 records just that; the draw widget after it shows a real 0.
  EXPECT_EQ(nat(4).retain, -1);
  EXPECT_EQ(nat(5).draw_xsize, 100);
  EXPECT_EQ(nat(5).draw_ysize, 100);
  // GRAPHICS_LEVEL = 2 turns direct graphics off, and with it the 0x4000000 option that the plain
  // draw widget has.
  EXPECT_EQ(nat(5).direct_graphics, 0);
  EXPECT_EQ(nat(5).retain, 0);  // object graphics with APP_SCROLL
  EXPECT_EQ(rec(5)->options & (0x8 | 0x200000), 0x8u | 0x200000u);
  EXPECT_FALSE(rec(5)->options & 0x4000000);
  EXPECT_EQ(nat(6).style, 0x5400108Cu);
  EXPECT_EQ(nat(7).style, 0x54B00901u);
  EXPECT_EQ(nat(8).list_events, 1);
  EXPECT_TRUE(rec(8)->options & 0x400);
  EXPECT_EQ(nat(9).location, 3);
  EXPECT_EQ(nat(9).multiline, 1);
  // ID_TYPE = 1 is stored as class kind 2, so the keyword and the field do not use the same
  // numbering.
  EXPECT_EQ(nat(10).class_kind, 2);
  EXPECT_EQ(str(nat(10).class_name), "clsid");
  // The plain text widget ends in 0x180 where the editable one above ends in 0x1C4; the two extra
  // bits are 0x40 and 0x4.
  EXPECT_EQ(nat(11).style, 0x54000180u);
  // Every type keeps the font it was made with: the default widget font.
  EXPECT_EQ(str(nat(11).font_name), KWO_WIN_DEFAULT_GUI_FONT);
}

// Table shape and flags, then a tree three levels deep: a root, a folder in it and two leaves in
// the folder.
TEST_F(WidgetCreate, TablesAndTrees) {
  run("b = widget_base(/column)");  // 1
  run("t = widget_table(b, value = findgen(4, 3), column_labels = ['a','b','c','d'], row_labels = '', /resizeable_columns, "
      "/disjoint_selection, /no_row_headers)");  // 2
  run("r = widget_tree(b)");                                                      // 3
  run("f = widget_tree(r, value = 'folder', /folder, /expanded)");                 // 4
  run("l = widget_tree(f, value = 'leaf', /top)");                                 // 5
  run("m = widget_tree(f, value = 'leaf2', index = 0, /checkbox, checked = 1)");  // 6
  ASSERT_NE(nat(2).table, nullptr);
  const kwo::widgets::TableModel &tm = *nat(2).table;
  // The first dimension of the value runs across the columns, so findgen(4, 3) gives 4 columns and
  // 3 rows.
  EXPECT_EQ(tm.columns, 4);
  EXPECT_EQ(tm.rows, 3);
  EXPECT_EQ(tm.table_flags & (0x1 | 0x8 | 0x800 | 0x100000), 0x1u | 0x8u | 0x800u | 0x100000u);
  EXPECT_TRUE(tm.options & kwo::widgets::kTableOptDisjoint);
  EXPECT_NE(tm.col_labels, nullptr);
  // The option bit of nodes that can hold others. The tree root has it without asking for /folder,
  // the folder node has it by keyword, and the leaf lacks it.
  constexpr uint64_t kFolder = 1ULL << 37;
  EXPECT_TRUE(rec(3)->options & kFolder);
  EXPECT_TRUE(rec(4)->options & kFolder);
  EXPECT_EQ(nat(4).folder_state, 3);
  EXPECT_FALSE(rec(5)->options & kFolder);
  // TOP and INDEX = 0 are stored alike as 0, while the folder, made without either, has -1 for no
  // position asked.
  EXPECT_EQ(nat(5).tree_index, 0);
  EXPECT_EQ(nat(4).tree_index, -1);
  EXPECT_EQ(nat(6).tree_index, 0);
  EXPECT_EQ(nat(6).checkbox, 1);
  EXPECT_EQ(nat(6).checked, 1);
}

TEST_F(WidgetCreate, SharedSettingsUnitsAndStubs) {
  run("wcu_v = {a: 5} & b = widget_base(uvalue = wcu_v, uname = 'top', event_pro = 'p1', event_func = 'f1', "
      "kill_notify = 'k1', func_get_value = 'g1', pro_set_value = 's1', notify_realize = 'n1')");  // 1
  run("wcu_w = [1, 2, 3] & c = widget_base(b, uvalue = wcu_w, /no_copy, xsize = 1, ysize = 2, units = 1)");  // 2
  run("d = widget_base(b, xsize = 1, units = 2, xoffset = 0.5)");  // 3
  run("s = widget_stub(b, xsize = 30, ysize = 20, xoffset = 4)");    // 4
  WIDGET_REC *b = rec(1);
  EXPECT_EQ(b->uvalue.flags & VAR_STRUCT, VAR_STRUCT);
  EXPECT_EQ(str(b->uname), "top");
  // EVENT_PRO and EVENT_FUNC share this one slot, so only one of the two can be held; the kind
  // tells which sort of routine it is.
  ASSERT_NE(b->callbacks[KWO_WCB_EVENT], nullptr);
  EXPECT_STREQ(b->callbacks[KWO_WCB_EVENT]->name->name, "F1");  // EVENT_FUNC wins
  EXPECT_EQ(b->callbacks[KWO_WCB_EVENT]->kind, KWO_WCB_FUNCTION);
  EXPECT_STREQ(b->callbacks[KWO_WCB_KILL_NOTIFY]->name->name, "K1");
  EXPECT_EQ(b->callbacks[KWO_WCB_FUNC_GET_VALUE]->kind, KWO_WCB_FUNCTION);
  EXPECT_EQ(b->callbacks[KWO_WCB_PRO_SET_VALUE]->kind, KWO_WCB_PROCEDURE);
  EXPECT_STREQ(b->callbacks[KWO_WCB_NOTIFY_REALIZE]->name->name, "N1");
  // The state bit repeats what the filled callback slot already says, and both have to be set
  // together.
  EXPECT_TRUE(b->state & KWO_WSTATE_HAS_NOTIFY_REALIZE);
  // NO_COPY: the variable gives its value up.
  EXPECT_EQ(rec(2)->uvalue.flags & VAR_ARRAY, VAR_ARRAY);
  // An emptied variable has 0 elements. The 100 is added because a lone 0 in the log would be read
  // by kill_log as nothing logged; without NO_COPY the entry would be 103.
  run("wcu_log, 100 + n_elements(wcu_w)");
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{100}));
  // Inches and centimetres through the display's pixels per millimetre.
  EXPECT_EQ(nat(2).req_xsize, 96);
  // Two inches at 96 pixels each, 2 x 96 = 192.
  EXPECT_EQ(nat(2).req_ysize, 192);
  // One centimetre is 96 / 2.54 = 37.8 pixels and the fraction is dropped, giving 37; the offset
  // of 0.5 is 18.9 and becomes 18.
  EXPECT_EQ(nat(3).req_xsize, 37);
  EXPECT_EQ(nat(3).req_xoffset, 18);
  EXPECT_EQ(nat(3).given & 0x1, 0x1u);
  // A stub has no native record and keeps its request.
  EXPECT_EQ(rec(4)->native, nullptr);
  // With no native record to hold them, the requested sizes and offsets of a stub sit in the
  // shared record.
  EXPECT_EQ(rec(4)->req_xsize, 30);
  EXPECT_EQ(rec(4)->req_xoffset, 4);
}

// A refused creation must undo whatever it had done by then. The refused statements go straight to
// KWO_ExecuteStr, because run would report their failure as an error.
TEST_F(WidgetCreate, RefusalsLeaveNoRecordAndNoLock) {
  run("b = widget_base(/column) & s = widget_slider(b)");
  const KWO_ULONG before = stats().records;
  // After the lock is taken (the parent check) and after the record is made
  // (the tooltip of a menu item).
  KWO_ExecuteStr("x = widget_text(s)");  // refused
  EXPECT_EQ(stats().records, before);
  // The parent is checked with the lock already taken, so the refusal has to give the lock back on
  // its way out.
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  run("mb_base = widget_base(mbar = mb) & m = widget_button(mb, value = 'F', /menu)");
  const KWO_ULONG with_menu = stats().records;
  // Three more records: the base, its menu bar and the menu button.
  EXPECT_EQ(with_menu, before + 3);
  KWO_ExecuteStr("x = widget_button(m, value = 'i', tooltip = 't')");  // refused
  EXPECT_EQ(stats().records, with_menu);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  // A third refusal, for an accelerator on a button that opens a menu; here too the count stays as
  // it was.
  KWO_ExecuteStr("x = widget_button(b, value = 'i', /menu, accelerator = 'Ctrl+Q')");  // refused
  EXPECT_EQ(stats().records, with_menu);
}

// Destroying one base brings down its whole tree and its kill group, and the order of the
// notifications is part of what programs can rely on.
TEST_F(WidgetCreate, KillNotifyChildrenFirstThenTheKillGroup) {
  run("b = widget_base(/column, kill_notify = 'wcu_log')");             // 1
  run("c = widget_base(b, kill_notify = 'wcu_log')");                    // 2
  run("x = widget_button(c, value = 'x', kill_notify = 'wcu_log')");    // 3
  run("y = widget_label(b, value = 'y', kill_notify = 'wcu_log')");     // 4
  run("m = widget_base(group_leader = b, kill_notify = 'wcu_log')");   // 5: in b's kill group
  KWO_WidgetToolkit.destroy(rec(1));
  // The walk goes down first: x (3) inside c, then c (2), then y (4), then b itself (1). The group
  // member m (5) follows only after its leader.
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{3, 2, 4, 1, 5}));
  EXPECT_EQ(stats().records, 0u);
}

// The keyword records are globals, and a KILL_NOTIFY routine may create widgets in the middle of
// another creation. The inner call fills the same records, so they have to be put back before the
// outer one goes on.
TEST_F(WidgetCreate, KeywordRecordsAreKeptAroundCallsIntoTheLanguage) {
  run("b = widget_base(kill_notify = 'wcu_kill_creates')");  // 1
  // The records as a caller in the middle of a creation holds them.
  KWO_WidgetKw.event_flags = 0xABCDu;
  // A marker value. The kill routine creates its base with xsize = 7, so a record that was not put
  // back would no longer hold 1234.
  KWO_WidgetKw.xsize = 1234;
  KWO_WidgetCreateKw.units = 7;
  KWO_WidgetToolkit.destroy(rec(1));
  // wcu_kill_creates logs after its widget_base call, so this entry also shows that the routine
  // got past the creation.
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{1}));
  EXPECT_EQ(KWO_WidgetKw.event_flags, 0xABCDu);
  EXPECT_EQ(KWO_WidgetKw.xsize, 1234);
  EXPECT_EQ(KWO_WidgetCreateKw.units, 7);
  // The routine's own creation was whole.
  WIDGET_REC *made = rec(2);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->native->req_xsize, 7);
  EXPECT_EQ(str(made->native->title), "made in kill");
  // Takes the markers out again, so that they cannot reach the creations of later tests.
  std::memset(&KWO_WidgetKw, 0, sizeof KWO_WidgetKw);
  std::memset(&KWO_WidgetCreateKw, 0, sizeof KWO_WidgetCreateKw);
}

}  // namespace

namespace {

// A value stored in a widget counts as a reference for heap_gc. The object has to live as long as
// the property sheet holds it and no longer.
TEST_F(WidgetCreate, StoredValuesKeepTheirHeapVariablesThroughCollection) {
  run("wcu_o = obj_new('KWOSYSMONITORINFO') & b = widget_base() & p = widget_propertysheet(b, value = wcu_o)");
  KWO_VARIABLE *o = KWO_GetVarAddr("WCU_O");
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->type, TYP_OBJREF);
  // The heap id is noted now, because the next statement overwrites the variable, the only other
  // holder of the reference.
  const KWO_HVID id = o->value.hvid;
  run("wcu_o = 0 & heap_gc");
  EXPECT_NE(KWO_HeapVarHashFind(id), nullptr);
  // Destroying the base takes the property sheet and its stored value along; the collection after
  // it then finds the object unreferenced.
  KWO_WidgetToolkit.destroy(rec(1));
  run("heap_gc");
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
}

}  // namespace

namespace {

// Slots of later steps as a test installs them: each call is logged.
std::vector<std::string> g_calls;
// Builds one line per call: slot name, widget id, then the arguments, all parted by single spaces,
// as in "map 1 0".
void log_call(const std::string &what, WIDGET_REC *w, std::initializer_list<int> args) {
  std::string s = what + " " + std::to_string(w->id);
  for (int a : args) s += " " + std::to_string(a);
  g_calls.push_back(s);
}
// Sets the state bit itself, since it takes the place of the real slot; the REALIZED check on the
// text widget rests on this line.
void slot_realize(WIDGET_REC *w) {
  w->state |= KWO_WSTATE_REALIZED;
  log_call("realize", w, {});
}
void slot_map(WIDGET_REC *w, int on) { log_call("map", w, {on}); }
void slot_tab_mode(WIDGET_REC *w, int given, int mode) { log_call("tab_mode", w, {given, mode}); }
// Each coordinate travels as a pair, a given flag and a value. "offset 2 1 3 0 4" says for widget
// 2 that x is given as 3 and y is not given, although a 4 comes with it.
void slot_offset(WIDGET_REC *w, int xg, int x, int yg, int y) { log_call("offset", w, {xg, x, yg, y}); }
void slot_size(WIDGET_REC *w, int xg, int x, int yg, int y) { log_call("size", w, {xg, x, yg, y}); }
void slot_screen(WIDGET_REC *w, int xg, int x, int yg, int y) { log_call("screen", w, {xg, x, yg, y}); }

TEST_F(WidgetCreate, SlotsOfLaterStepsAreCalledThroughTheTable) {
  // A copy of the whole table, taken before any entry is changed.
  const WIDGET_TOOLKIT saved = KWO_WidgetToolkit;
  // Puts the table back when the test body ends, which is before TearDown destroys the widgets
  // through it.
  struct Restore {
    const WIDGET_TOOLKIT &t;
    ~Restore() { KWO_WidgetToolkit = t; }
  } restore{saved};
  KWO_WidgetToolkit.realize = slot_realize;
  KWO_WidgetToolkit.map = slot_map;
  KWO_WidgetToolkit.set_tab_mode = slot_tab_mode;
  KWO_WidgetToolkit.set_offset = slot_offset;
  KWO_WidgetToolkit.set_size = slot_size;
  KWO_WidgetToolkit.set_screen_size = slot_screen;
  g_calls.clear();
  run("b = widget_base(/row, map = 0, tab_mode = 1)");                       // 1
  run("s = widget_stub(b, xoffset = 3, yoffset = 4, xsize = 20)");          // 2: no y offset in a row base
  // The height is 0 but was named, so it arrives flagged as given: "screen 3 1 50 1 0". The stub's
  // missing ysize arrives with flag 0.
  run("l = widget_label(b, value = 'x', scr_xsize = 50, scr_ysize = -0)");  // 3
  // Marks the base as realized by hand, without a call to the slot, so that the two creations
  // after it see a live parent and no extra line is logged.
  rec(1)->state |= KWO_WSTATE_REALIZED;
  run("c = widget_base(b, /context_menu)");                                  // 4: context menus wait
  run("t = widget_text(b)");                                                 // 5: realized at once
  // Without TAB_MODE the slot is asked for the inherited mode (given 0).
  const std::vector<std::string> want = {"tab_mode 1 1 1",    "map 1 0",        "offset 2 1 3 0 4",
                                         "size 2 1 20 0 0",   "tab_mode 2 0 0", "tab_mode 3 0 0",
                                         "screen 3 1 50 1 0", "tab_mode 4 0 0", "tab_mode 5 0 0",
                                         "realize 5"};
  EXPECT_EQ(g_calls, want);
  EXPECT_FALSE(rec(1)->state & KWO_WSTATE_MAPPED);
  EXPECT_TRUE(rec(5)->state & KWO_WSTATE_REALIZED);
  EXPECT_FALSE(rec(4)->state & KWO_WSTATE_REALIZED);
}

}  // namespace

namespace {

// A 2 x 2 24-bit BMP file.
std::string write_bmp(const std::string &name) {
  static const unsigned char kBmp[] = {
      66, 77, 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16,
      0,  0,  0,  19, 11, 0, 0, 19, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255,
      0,  0,  0};
  std::string path = g_dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  // An ASSERT cannot be used in a function that returns a value, so the failed open is reported
  // above and skipped here.
  if (f) {
    std::fwrite(kBmp, 1, sizeof kBmp, f);
    std::fclose(f);
  }
  return path;
}

// Pictures from files and from byte arrays, a file that does not exist, and an icon taken over
// from the group leader.
TEST_F(WidgetCreate, BitmapButtonsAndIconsAreLoaded) {
  const std::string bmp = write_bmp("wcu.bmp");
  run("b = widget_base(bitmap = '" + bmp + "')");                          // 1
  run("x = widget_button(b, value = '" + bmp + "', /bitmap)");             // 2
  run("y = widget_button(b, value = '" + g_dir + "/none.bmp', /bitmap)");  // 3: no such file
  run("z = widget_button(b, value = bytarr(2, 8))");                       // 4
  run("g = widget_base(group_leader = b)");                                // 5: the leader's icon
  ASSERT_NE(rec(1)->type_extra, nullptr);
  // type_extra is an untyped pointer; for a base with an icon it holds an IconList, which is what
  // makes this cast valid.
  EXPECT_EQ(static_cast<kwo_wtk::IconList *>(rec(1)->type_extra)->icons.size(), 1u);
  ASSERT_NE(nat(2).picture, nullptr);
  ASSERT_TRUE(nat(2).picture->bitmap.has_value());
  // A loaded picture brings a second, greyed form along with it.
  EXPECT_TRUE(nat(2).picture->greyed.has_value());
  EXPECT_EQ(nat(2).style & 0xF, 0xBu);
  EXPECT_TRUE(rec(2)->options & 0x40);
  EXPECT_EQ(nat(2).label_kind, 2);
  // A file that cannot be read: a text button.
  EXPECT_EQ(nat(3).label_kind, 1);
  EXPECT_NE(nat(3).style & 0xF, 0xBu);
  EXPECT_FALSE(rec(3)->options & 0x40);
  ASSERT_NE(nat(4).picture, nullptr);
  EXPECT_TRUE(nat(4).picture->bitmap.has_value());
  ASSERT_NE(rec(5)->type_extra, nullptr);
  EXPECT_EQ(static_cast<kwo_wtk::IconList *>(rec(5)->type_extra)->icons.size(), 1u);
}

}  // namespace

namespace {

// Follows one slot through its life: filled, replaced, left alone by a refused name, and emptied.
// Names are stored in upper case.
TEST_F(WidgetCreate, SetCallbackSetsReplacesAndClears) {
  WIDGET_CALLBACK_REC *slot = nullptr;
  KWO_WidgetSetCallback("my_handler", KWO_WCB_PROCEDURE, &slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->name->name, "MY_HANDLER");
  EXPECT_EQ(slot->kind, KWO_WCB_PROCEDURE);
  KWO_WidgetSetCallback("other", KWO_WCB_FUNCTION, &slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->name->name, "OTHER");
  EXPECT_EQ(slot->kind, KWO_WCB_FUNCTION);
  // An object method is refused and the slot keeps what it had.
  bool refused = false;
  // The refusal arrives as an exception, whose type does not matter here; what counts is the state
  // of the lock and the slot afterwards.
  try {
    KWO_WidgetSetCallback("obj::method", KWO_WCB_PROCEDURE, &slot);
  } catch (...) {
    refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->name->name, "OTHER");
  // An empty name clears the slot to null instead of storing a routine without a name.
  KWO_WidgetSetCallback("", KWO_WCB_PROCEDURE, &slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
