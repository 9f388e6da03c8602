// Drag and drop through KWO_GuiAction: tree drags with the drop zones of
// each row, insert marks and drop highlights, DRAG_NOTIFY routines asked at
// the next wait point (positions, the copy bit, 16, a button-up while the
// answer is awaited, an error inside), autoscroll near the edges, Escape,
// the wheel, and outside drops of files and text through the drop provider
// with DRAG_TYPES and DRAG_DATA read afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "kwo/wevents.h"
#include "kwo/registry.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "wincontrols/tree.h"
#include "widgets/gui_action.h"
#include "widgets/gui_present.h"
#include "widgets/widget.h"
#include "widgets/winfo.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_rules.h"

namespace {

// dd_drops(b): the drop events queued for b's tree as
// "uname:position:drag_id:x:y:modifiers" words (the source as 'src').
// dd_notify: the tree's routine; its answer is the base's user value, and
// each call counts in !dd_calls. dd_fail_notify fails.
const char *kRoutines =
    "function dd_drops, b, src\n"
    "  s = ''\n"
    "  repeat begin\n"
    "    ev = widget_event(b, /nowait)\n"
    "    if ev.id eq 0 then break\n"
    "    if tag_names(ev, /structure_name) ne 'WIDGET_DROP' then continue\n"
    "    d = ev.drag_id eq src ? 'src' : strtrim(ev.drag_id, 2)\n"
    "    w = widget_info(ev.id, /uname) + ':' + strtrim(ev.position, 2) + ':' + d + ':' + strtrim(ev.x, 2) + ':' + "
    "strtrim(ev.y, 2) + ':' + strtrim(ev.modifiers, 2)\n"
    "    s = s eq '' ? w : s + ' ' + w\n"
    "  endrep until 0\n"
    "  return, s\n"
    "end\n"
    "function dd_notify, dest, src, mods, def\n"
    "  defsysv, '!dd_calls', exists = e\n"
    "  if ~e then defsysv, '!dd_calls', 0L\n"
    "  !dd_calls = !dd_calls + 1\n"
    "  widget_control, widget_info(dest, /tree_root), get_uvalue = a\n"
    "  return, a lt 0 ? def : a\n"
    "end\n"
    "function dd_wait_notify, dest, src, mods, def\n"
    "  x = widget_event(/nowait)\n"
    "  return, dd_notify(dest, src, mods, def)\n"
    "end\n"
    "function dd_nested_notify, dest, src, mods, def\n"
    "  dd_nested_ask, a\n"
    "  defsysv, '!dd_nested', a\n"
    "  return, def\n"
    "end\n"
    "function dd_fail_notify, dest, src, mods, def\n"
    "  message, 'notify failed'\n"
    "end\n";

// DD_NESTED_ASK, answer: a DRAG_NOTIFY request for the current drag made
// from inside a running routine.
void nested_ask(int, KWO_VARIABLE *argv[], char *) {
  KWO_WIDGET_DRAG_QUERY q{KWO_WinDragState->source, KWO_WinDragState->target, 0, 0, 0, nullptr};
  KWO_VARIABLE *t = KWO_GettmpLong(KWO_WidgetCallDragNotify(&q));
  KWO_VarCopy(t, argv[0]);
}
KWO_SYSFUN_DEF2 kTestProcedures[] = {{(KWO_SYSRTN_GENERIC)nested_ask, "DD_NESTED_ASK", 1, 1, 0, nullptr}};

// A tree (draggable, widget drops) with a collapsed folder f (a, b) and the
// leaves c and e; a draw widget taking both kinds of drops; a tree taking
// outside drops only; a draw widget taking widget drops only; a button.
const char *kFixture =
    "b = widget_base(/column) & t = widget_tree(b, uname = 'root', /multiple, /draggable, drop_events = 1, uvalue = -1) & "
    "f = widget_tree(t, value = 'f', /folder, uname = 'f') & x = widget_tree(f, value = 'a', uname = 'a') & "
    "x = widget_tree(f, value = 'b', uname = 'b') & c = widget_tree(t, value = 'c', uname = 'c') & "
    "x = widget_tree(t, value = 'e', uname = 'e') & "
    "dw = widget_draw(b, xsize = 100, ysize = 50, drop_events = 3, uname = 'dw') & "
    "ot = widget_tree(b, uname = 'oroot', drop_events = 2) & x = widget_tree(ot, value = 'o1', uname = 'o1') & "
    "wd = widget_draw(b, xsize = 20, ysize = 20, drop_events = 1, uname = 'wd') & "
    "bt = widget_button(b, value = 'x', uname = 'bt') & widget_control, b, /realize";

class WidgetDrag : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    ASSERT_EQ(KWO_SysRtnAdd(kTestProcedures, 0, 1), 1);
    write_routines("dd_drops.pro", kRoutines);
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    KWO_WinEventsEnabled = 1;
    KWO_WinDragReset();
    ASSERT_EQ(compile(), 1);
    ASSERT_EQ(KWO_ExecuteStr(kFixture), 1);
  }
  void TearDown() override {
    KWO_WidgetDestroyAll(1);
    KWO_WinDragReset();
  }
};

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

WIDGET_REC *named(const char *uname) { return KWO_WidgetFindByUname(&WIDGET_ROOT, uname); }

KWO_ULONG id_of(const char *uname) {
  WIDGET_REC *w = named(uname);
  EXPECT_NE(w, nullptr) << uname;
  return w ? w->id : 0;
}

std::string string_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v || v->type != TYP_STRING) return "?";
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

// The drops queued so far.
std::string drops() {
  EXPECT_EQ(run("dd_out = dd_drops(b, t)"), 1);
  return string_var("DD_OUT");
}

// A language condition, read back through a variable.
bool holds(const std::string &cond) {
  if (run("dd_ok = long((" + cond + ")[0])") != 1) return false;
  KWO_VARIABLE *v = KWO_GetVarAddr("DD_OK");
  return v && KWO_LongScalar(v) != 0;
}

int action(int kind, const char *on, int x = 0, int y = 0, int modifiers = 0) {
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.widget = id_of(on);
  a.x = x, a.y = y, a.modifiers = modifiers, a.button = 1;
  return KWO_GuiAction(&a);
}

int key(const char *on, const char *name, int press = 1) {
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_KEY;
  a.widget = id_of(on);
  a.text = name;
  a.flag = press;
  return KWO_GuiAction(&a);
}

// The row of a node: its top in the tree's client pixels.
int row_y(const char *uname) {
  for (const KWO_TREE_ROW &r : KWO_WinTreeRows(named("root")))
    if (r.node == named(uname)) return r.y;
  ADD_FAILURE() << uname << " has no row";
  return -1000;
}

KWO_WIN_DRAG_STATE &D() { return *KWO_WinDragState; }

struct MarkState {
  KWO_ULONG insert = 0, hilite = 0;
  int after = 0;
};
MarkState marks(const char *tree) {
  MarkState m;
  KWO_WinTreeDragMarks(named(tree), &m.insert, &m.after, &m.hilite);
  return m;
}

std::vector<int> g_cursor;
void record_cursor(int request) { g_cursor.push_back(request); }

// Starts a drag of c.
void start_drag() {
  ASSERT_EQ(action(KWO_GA_DRAG_START, "c"), 1);
  ASSERT_EQ(D().flags & 0x1, 0x1u);
  ASSERT_EQ(D().source, named("root"));
}

// Drop zones of a row: the upper fifth, the upper half, the lower half and
// the lower fifth, over a collapsed folder (default answer 7), a leaf (5)
// and the dragged node itself (0).
TEST_F(WidgetDrag, TreeDropZonesMarksAndDrops) {
  const int h = KWO_WinTreeItemHeight();
  struct Case {
    const char *node;
    int offset;        // within the row
    int position;      // the drop position shown, 0 none
    bool insert, after, hilite;
  };
  const Case cases[] = {
      {"f", 1, 1, true, false, false},      {"f", h / 2 - 1, 2, false, false, true},
      {"f", h / 2 + 1, 2, false, false, true}, {"f", h - 1, 4, true, true, false},
      {"e", 1, 1, true, false, false},      {"e", h / 2 - 1, 1, true, false, false},
      {"e", h / 2 + 1, 4, true, true, false}, {"e", h - 1, 4, true, true, false},
      {"c", h / 2, 0, false, false, false},
  };
  const std::string src = std::to_string(id_of("root"));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.node) + " at " + std::to_string(c.offset));
    start_drag();
    const int y = row_y(c.node) + c.offset;
    ASSERT_EQ(action(KWO_GA_DRAG_MOVE, "root", 30, y, KWO_GA_MOD_SHIFT), 1);
    EXPECT_EQ(D().position, c.position);
    const MarkState m = marks("root");
    EXPECT_EQ(m.insert, c.insert ? id_of(c.node) : 0u);
    EXPECT_EQ(m.after, c.after ? 1 : 0);
    EXPECT_EQ(m.hilite, c.hilite ? id_of(c.node) : 0u);
    EXPECT_EQ(KWO_WinTreeDragHilited(), id_of("root")) << "the selection is hidden during the drag";
    ASSERT_EQ(action(KWO_GA_RELEASE, "root", 30, y), 1);
    EXPECT_EQ(D().flags, 0u);
    EXPECT_EQ(marks("root").insert + marks("root").hilite, 0u) << "the end clears the marks";
    EXPECT_EQ(KWO_WinTreeDragHilited(), 0u);
    const std::string want = c.position ? std::string(c.node) + ":" + std::to_string(c.position) + ":src:30:" +
                                              std::to_string(y) + ":1"
                                        : "";
    EXPECT_EQ(drops(), want);
  }
  // Empty space below the last row drops onto the root.
  start_drag();
  const int below = row_y("e") + h + 5;
  action(KWO_GA_DRAG_MOVE, "root", 10, below);
  action(KWO_GA_DROP, "root", 10, below);
  EXPECT_EQ(drops(), "root:2:src:10:" + std::to_string(below) + ":0");
  // A node that is not draggable starts nothing.
  ASSERT_EQ(run("widget_control, c, set_draggable = 0"), 1);
  EXPECT_EQ(action(KWO_GA_DRAG_START, "c"), 0);
  EXPECT_EQ(D().flags, 0u);
}

// Over a draw widget and off every target: the "no" cursor, no drop; the
// draw widget counts Y from its bottom row.
TEST_F(WidgetDrag, TreeDragOverDrawWidgetsAndNowhere) {
  g_cursor.clear();
  KWO_GuiCursorSink = record_cursor;
  start_drag();
  action(KWO_GA_DRAG_MOVE, "bt", 1, 1);
  EXPECT_EQ(D().target, nullptr);
  action(KWO_GA_DRAG_MOVE, "root", 30, row_y("e") + 1);
  action(KWO_GA_DRAG_MOVE, "dw", 4, 10);
  EXPECT_EQ(marks("root").insert, 0u) << "the tree's insert mark goes when it stops being the target";
  action(KWO_GA_DROP, "dw", 4, 10);
  KWO_GuiCursorSink = nullptr;
  EXPECT_EQ(g_cursor, (std::vector<int>{KWO_GUI_CURSOR_NO, KWO_GUI_CURSOR_ARROW}));
  EXPECT_EQ(drops(), "dw:1:src:4:39:0");
  // Outside the tree's client area there is no target.
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", -3, 5);
  EXPECT_EQ(D().target, nullptr);
  EXPECT_EQ(D().x, -1);
  action(KWO_GA_DROP, "root", -3, 5);
  EXPECT_EQ(drops(), "");
}

// DRAG_NOTIFY is asked at the next wait point: until then the drag counts
// as asking, moves are ignored and a button-up waits; the answer's
// position bits meet the zone, 8 shows the copy image and 16 ends the drag.
TEST_F(WidgetDrag, NotifyRoutinesAnswerAtTheWaitPoint) {
  ASSERT_EQ(run("widget_control, t, set_drag_notify = 'dd_notify' & defsysv, '!dd_calls', 0L"), 1);
  const int h = KWO_WinTreeItemHeight();
  struct Case {
    int answer;
    int offset;
    int position;
    bool copy;
    bool ends;
  };
  const Case cases[] = {
      {1, h / 2, 1, false, false}, {4, 1, 4, false, false},  {2 | 8, 1, 2, true, false},
      {7, h - 1, 4, false, false}, {16 | 7, 1, 0, false, true}, {0, 1, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer));
    ASSERT_EQ(run("widget_control, t, set_uvalue = " + std::to_string(c.answer) + " & !dd_calls = 0"), 1);
    g_cursor.clear();
    KWO_GuiCursorSink = record_cursor;
    start_drag();
    const int y = row_y("e") + c.offset;
    action(KWO_GA_DRAG_MOVE, "root", 30, y);
    EXPECT_EQ(D().flags & 0x4, 0x4u) << "asking";
    EXPECT_EQ(KWO_WinDragAsking(), 1);
    EXPECT_TRUE(holds("!dd_calls eq 0")) << "an action never runs the routine";
    action(KWO_GA_DRAG_MOVE, "root", 30, row_y("f") + 1);
    EXPECT_EQ(D().y, y) << "a move while asking is ignored";
    // The wait point.
    ASSERT_EQ(run("x = widget_event(b, /nowait)"), 1);
    EXPECT_TRUE(holds("!dd_calls eq 1"));
    EXPECT_EQ(KWO_WinDragAsking(), 0);
    EXPECT_EQ(D().flags & 0x1, c.ends ? 0u : 0x1u);
    if (!c.ends) {
      EXPECT_EQ(D().position, c.position);
    }
    EXPECT_EQ(marks("root").hilite, c.position == 2 ? id_of("e") : 0u);
    bool copy_on = false;
    for (int r : g_cursor) copy_on = copy_on || r == KWO_GUI_CURSOR_COPY_ON;
    EXPECT_EQ(copy_on, c.copy);
    action(KWO_GA_DROP, "root", 30, y);
    KWO_GuiCursorSink = nullptr;
    const std::string want = c.position && !c.ends ? "e:" + std::to_string(c.position) + ":src:30:" + std::to_string(y) + ":0" : "";
    EXPECT_EQ(drops(), want);
    EXPECT_EQ(D().flags, 0u);
  }
  // A button-up while the answer is awaited drops once the answer is in,
  // exactly once.
  ASSERT_EQ(run("widget_control, t, set_uvalue = 5 & !dd_calls = 0"), 1);
  start_drag();
  const int y = row_y("e") + 1;
  action(KWO_GA_DRAG_MOVE, "root", 30, y);
  action(KWO_GA_RELEASE, "root", 30, y);
  EXPECT_EQ(D().flags & 0x1, 0x1u) << "no drop before the answer";
  EXPECT_EQ(drops(), "e:1:src:30:" + std::to_string(y) + ":0");
  EXPECT_EQ(D().flags, 0u);
  EXPECT_EQ(drops(), "");
  EXPECT_TRUE(holds("!dd_calls eq 1"));
  // A cancel while asking leaves nothing to ask.
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, y);
  key("root", "Escape");
  EXPECT_EQ(KWO_WinDragAsking(), 0);
  EXPECT_EQ(drops(), "");
  EXPECT_TRUE(holds("!dd_calls eq 1"));
}

// The event loop's pending test sees an awaited answer, so the prompt
// serves it.
TEST_F(WidgetDrag, AnAwaitedAnswerIsPendingWork) {
  ASSERT_EQ(run("widget_control, t, set_drag_notify = 'dd_notify', set_uvalue = 5"), 1);
  EXPECT_EQ(KWO_managed_events_pending(), 0);
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, row_y("e") + 1);
  EXPECT_EQ(KWO_managed_events_pending(), 1);
  ASSERT_EQ(run("widget_process_events"), 1);
  EXPECT_EQ(KWO_managed_events_pending(), 0);
  EXPECT_EQ(D().position, 1) << "WIDGET_PROCESS_EVENTS served the answer";
  KWO_WinDragEnd();
  // A routine that waits for events itself is not asked again from there.
  ASSERT_EQ(run("widget_control, t, set_drag_notify = 'dd_wait_notify' & !dd_calls = 0"), 1);
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, row_y("e") + 1);
  ASSERT_EQ(run("x = widget_event(b, /nowait)"), 1);
  EXPECT_TRUE(holds("!dd_calls eq 1"));
  EXPECT_EQ(D().position, 1);
  KWO_WinDragEnd();
}

// A request made while the routine runs answers 16; the running one
// still answers.
TEST_F(WidgetDrag, ANestedRequestAnswers16) {
  ASSERT_EQ(run("widget_control, t, set_drag_notify = 'dd_nested_notify'"), 1);
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, row_y("e") + 1);
  ASSERT_EQ(run("x = widget_event(b, /nowait)"), 1);
  EXPECT_TRUE(holds("!dd_nested eq 16"));
  EXPECT_EQ(D().position, 1) << "the default answer 5 of the running call, above in the upper fifth";
  EXPECT_EQ(D().flags & 0x1, 0x1u);
  KWO_WinDragEnd();
}

// The drag takes the Escape accelerator out of the base and puts it back
// when it ends.
TEST_F(WidgetDrag, EscapeIsTheDragsWhileItRuns) {
  ASSERT_EQ(run("bq = widget_button(b, value = 'q', accelerator = 'Escape', uname = 'bq')"), 1);
  EXPECT_EQ(KWO_WinAccelTranslate(named("root"), "Escape", 0), named("bq"));
  start_drag();
  EXPECT_EQ(KWO_WinAccelTranslate(named("root"), "Escape", 0), nullptr);
  EXPECT_EQ(key("root", "Escape"), 1);
  EXPECT_EQ(D().flags, 0u);
  EXPECT_EQ(KWO_WinAccelTranslate(named("root"), "Escape", 0), named("bq"));
  EXPECT_EQ(drops(), "");
}

// A Ctrl+click on a dragged node of a MULTIPLE tree ends the drag.
TEST_F(WidgetDrag, CtrlClickOnADraggedNodeEndsTheDrag) {
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, row_y("e") + 1);
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_CLICK;
  a.widget = id_of("c");
  a.modifiers = KWO_GA_MOD_CTRL;
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_EQ(D().flags, 0u);
  action(KWO_GA_DROP, "root", 30, row_y("e") + 1);
  EXPECT_EQ(drops(), "");
}

// An error inside DRAG_NOTIFY ends the drag; the statement that waited
// fails and the session goes on.
TEST_F(WidgetDrag, AnErrorInsideNotifyEndsTheDrag) {
  ASSERT_EQ(run("widget_control, t, set_drag_notify = 'dd_fail_notify'"), 1);
  start_drag();
  const int y = row_y("e") + 1;
  action(KWO_GA_DRAG_MOVE, "root", 30, y);
  action(KWO_GA_RELEASE, "root", 30, y);
  run("dd_x = 0 & dd_x = widget_event(b, /nowait) & dd_x = 5");
  run("retall");
  EXPECT_TRUE(holds("dd_x eq 0")) << "the waiting statement failed";
  EXPECT_EQ(D().flags, 0u);
  EXPECT_EQ(D().target, nullptr);
  EXPECT_EQ(KWO_WinDragAsking(), 0);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  EXPECT_EQ(marks("root").insert, 0u);
  EXPECT_EQ(drops(), "") << "no drop after the failure";
  // The next drag works.
  ASSERT_EQ(run("widget_control, t, set_drag_notify = '<default>'"), 1);
  start_drag();
  action(KWO_GA_DRAG_MOVE, "root", 30, y);
  action(KWO_GA_DROP, "root", 30, y);
  EXPECT_EQ(drops(), "e:1:src:30:" + std::to_string(y) + ":0");
}

// Near the top or bottom edge of a tree that can scroll the autoscroll
// timeout runs: one item after 1000 ms, then 500, 250, 125, 62, 31 and 25
// from then on; the middle stops it, and so does the end of the drag.
TEST_F(WidgetDrag, AutoscrollNearTheEdges) {
  ASSERT_EQ(run("for i = 0, 39 do x = widget_tree(t, value = 'n' + strtrim(i, 2), uname = 'n' + strtrim(i, 2))"), 1);
  WIDGET_REC *root = named("root");
  const int h = KWO_WinTreeItemHeight();
  start_drag();
  unsigned timeout = 0;
  action(KWO_GA_DRAG_MOVE, "root", 30, root->ysize / 2);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, &timeout), 0);
  EXPECT_EQ(timeout, 0u);
  action(KWO_GA_DRAG_MOVE, "root", 30, root->ysize - 1);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, &timeout), 1000);
  EXPECT_NE(timeout, 0u) << "a loop timeout";
  action(KWO_GA_DRAG_MOVE, "root", 31, root->ysize - 2);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, nullptr), 1000) << "a running timer keeps its period";
  const std::vector<int> periods = {500, 250, 125, 62, 31, 25, 25};
  for (size_t i = 0; i < periods.size(); ++i) {
    KWO_WinTreeDragTimerProc(root);
    EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, nullptr), periods[i]);
    EXPECT_EQ(KWO_WinTreeRows(root).front().node, KWO_WinTreeVisibleNodes(root)[i + 1]) << "one item a turn";
  }
  // Back up from the top edge.
  action(KWO_GA_DRAG_MOVE, "root", 30, root->ysize / 2);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, &timeout), 0);
  EXPECT_EQ(timeout, 0u);
  action(KWO_GA_DRAG_MOVE, "root", 30, h / 2);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, nullptr), -1000);
  KWO_WinTreeDragTimerProc(root);
  EXPECT_EQ(KWO_WinTreeRows(root).front().node, KWO_WinTreeVisibleNodes(root)[6]);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, nullptr), -500);
  // The pointer left the tree: the next turn stops the timer.
  action(KWO_GA_DRAG_MOVE, "bt", 1, 1);
  KWO_WinTreeDragTimerProc(root);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, &timeout), 0);
  EXPECT_EQ(timeout, 0u);
  // The end of the drag stops a running timer.
  action(KWO_GA_DRAG_MOVE, "root", 30, root->ysize - 1);
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, nullptr), 1000);
  key("root", "Escape");
  EXPECT_EQ(KWO_WinTreeDragScrollPeriod(root, &timeout), 0);
  EXPECT_EQ(timeout, 0u);
  EXPECT_EQ(D().flags, 0u);
}

// Keys and the wheel during a drag: a modifier evaluates the target again
// with the new modifiers, the wheel scrolls and evaluates it again, Escape
// ends the drag without a drop.
TEST_F(WidgetDrag, KeysAndWheelDuringADrag) {
  ASSERT_EQ(run("for i = 0, 39 do x = widget_tree(t, value = 'n' + strtrim(i, 2), uname = 'n' + strtrim(i, 2))"), 1);
  WIDGET_REC *root = named("root");
  start_drag();
  const int y = row_y("e") + 1;
  action(KWO_GA_DRAG_MOVE, "root", 30, y);
  EXPECT_EQ(D().modifiers, 0u);
  key("root", "Control_L");
  EXPECT_EQ(D().modifiers, 2u);
  key("root", "Control_L", 0);
  EXPECT_EQ(D().modifiers, 0u);
  // The wheel toward the user scrolls down three items a notch: the row
  // under the pointer is another node now.
  KWO_GUI_ACTION w{};
  w.kind = KWO_GA_WHEEL;
  w.widget = root->id;
  w.index = -1;
  ASSERT_EQ(KWO_GuiAction(&w), 1);
  EXPECT_EQ(KWO_WinTreeRows(root).front().node, KWO_WinTreeVisibleNodes(root)[3]);
  int part = 0;
  EXPECT_EQ(D().target, KWO_WinTreeHitTest(root, 30, y, &part));
  key("root", "Escape");
  EXPECT_EQ(D().flags, 0u);
  action(KWO_GA_DROP, "root", 30, y);
  EXPECT_EQ(drops(), "");
  // Without a drag the wheel is not the drag's: it scrolls the tree itself.
  const WIDGET_REC *before = KWO_WinTreeRows(root).front().node;
  EXPECT_EQ(KWO_GuiAction(&w), 1);
  EXPECT_EQ(D().flags, 0u);
  EXPECT_NE(KWO_WinTreeRows(root).front().node, before);
}

// Outside drops come through the drop provider: files and text, the drop
// event with DRAG_ID 0, and DRAG_TYPES and DRAG_DATA read from the copy the
// provider made when the drag entered.
KWO_GUI_ACTION outside(int kind, const char *on, int x, int y, const std::vector<const char *> &formats,
                       const std::vector<std::string> &data) {
  static std::vector<const char *> f, d;
  static std::vector<KWO_MEMINT> n;
  static std::vector<std::string> kept;
  f = formats;
  kept = data;
  d.clear();
  n.clear();
  for (const std::string &s : kept) {
    d.push_back(s.data());
    n.push_back(static_cast<KWO_MEMINT>(s.size()));
  }
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.widget = id_of(on);
  a.x = x, a.y = y;
  a.formats = f.data();
  a.data = data.empty() ? nullptr : d.data();
  a.data_length = data.empty() ? nullptr : n.data();
  a.nformats = static_cast<KWO_INT>(f.size());
  return a;
}

TEST_F(WidgetDrag, OutsideDropsOfFilesAndText) {
  EXPECT_TRUE(named("dw")->state & KWO_WSTATE_DROP_TARGET) << "registered at realization";
  EXPECT_TRUE(named("oroot")->state & KWO_WSTATE_DROP_TARGET);
  EXPECT_FALSE(named("wd")->state & KWO_WSTATE_DROP_TARGET) << "widget drops only";
  EXPECT_TRUE(holds("size(widget_info(dw, /drag_types), /n_dimensions) eq 0 and widget_info(dw, /drag_types) eq ''"))
      << "nothing offered yet";
  static const char kFiles[] = "/tmp/a b.txt\0/tmp/c.dat\0/tmp/d\0";
  const std::string files(kFiles, sizeof kFiles - 1);
  const std::string files_data[] = {files, std::string("hello\0junk", 10)};
  // Enter, move, drop.
  KWO_GUI_ACTION a = outside(KWO_GA_OUTSIDE_DRAG, "dw", 5, 5, {"CF_HDROP", "CF_TEXT"}, {});
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_TRUE(holds("array_equal(widget_info(dw, /drag_types), ['CF_HDROP', 'CF_TEXT'])"));
  EXPECT_TRUE(holds("widget_info(dw, drag_data = 'CF_TEXT') eq -1")) << "no data offered with the enter";
  a = outside(KWO_GA_OUTSIDE_DROP, "dw", 6, 10, {"CF_HDROP", "CF_TEXT"}, {files_data[0], files_data[1]});
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_EQ(drops(), "dw:1:0:6:39:0");
  EXPECT_TRUE(holds("array_equal(widget_info(dw, drag_data = 'CF_HDROP'), ['/tmp/a b.txt', '/tmp/c.dat', '/tmp/d'])"));
  EXPECT_TRUE(holds("widget_info(dw, drag_data = 'CF_TEXT') eq 'hello'"));
  EXPECT_TRUE(holds("widget_info(dw, drag_data = 'cf_text') eq -1")) << "names compare exactly";
  EXPECT_TRUE(holds("widget_info(dw, drag_data = 'ESRI Names') eq -1"));
  EXPECT_TRUE(holds("widget_info(bt, drag_data = 'CF_TEXT') eq -1")) << "a button has no drop window";
  EXPECT_TRUE(holds("widget_info(bt, /drag_types) eq ''"));
  // The next enter replaces the copy; leaving discards it.
  a = outside(KWO_GA_OUTSIDE_DRAG, "dw", 5, 5, {"ESRI Names"}, {std::string("\x01\x02\x00\x03", 4)});
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_TRUE(holds("widget_info(dw, /drag_types) eq 'ESRI Names' and n_elements(widget_info(dw, /drag_types)) eq 1"));
  EXPECT_TRUE(holds("array_equal(widget_info(dw, drag_data = 'ESRI Names'), byte([1, 2, 0, 3]))"));
  EXPECT_TRUE(holds("widget_info(dw, drag_data = 'CF_HDROP') eq -1"));
  a.flag = 1;
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_EQ(D().flags, 0u) << "leaving ends the drag";
  EXPECT_TRUE(holds("widget_info(dw, /drag_types) eq ''"));
  EXPECT_EQ(drops(), "");
  // A widget that is no drop target hears nothing of outside drags.
  a = outside(KWO_GA_OUTSIDE_DROP, "wd", 1, 1, {"CF_TEXT"}, {"x"});
  EXPECT_EQ(KWO_GuiAction(&a), 0);
  EXPECT_EQ(drops(), "");
  // A tree taking outside drops: the node under the pointer, by its zone.
  const int y = [] {
    for (const KWO_TREE_ROW &r : KWO_WinTreeRows(named("oroot")))
      if (r.node == named("o1")) return r.y + 1;
    return -1;
  }();
  a = outside(KWO_GA_OUTSIDE_DROP, "oroot", 20, y, {"CF_TEXT"}, {"t"});
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_TRUE(holds("widget_info(oroot, drag_data = 'CF_TEXT') eq 't'"));
  EXPECT_TRUE(holds("widget_info(o1, drag_data = 'CF_TEXT') eq 't'")) << "a node reads its root's window";
}

// The drop event of an outside drop on a tree, and the registration bit
// following SET_DROP_EVENTS.
TEST_F(WidgetDrag, OutsideDropOnATreeAndRegistration) {
  int y = 0;
  for (const KWO_TREE_ROW &r : KWO_WinTreeRows(named("oroot")))
    if (r.node == named("o1")) y = r.y + 1;
  ASSERT_EQ(run("xd = dd_drops(b, t)"), 1);
  KWO_GUI_ACTION a = outside(KWO_GA_OUTSIDE_DROP, "oroot", 20, y, {"CF_TEXT"}, {"t"});
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_EQ(drops(), "o1:1:0:20:" + std::to_string(y) + ":0") << "above a leaf in its upper fifth";
  ASSERT_EQ(run("widget_control, dw, set_drop_events = 1"), 1);
  EXPECT_FALSE(named("dw")->state & KWO_WSTATE_DROP_TARGET) << "revoked";
  a = outside(KWO_GA_OUTSIDE_DROP, "dw", 1, 1, {"CF_TEXT"}, {"x"});
  EXPECT_EQ(KWO_GuiAction(&a), 0);
  ASSERT_EQ(run("widget_control, dw, set_drop_events = 2"), 1);
  EXPECT_TRUE(named("dw")->state & KWO_WSTATE_DROP_TARGET);
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_EQ(drops(), "dw:1:0:1:48:0");
  // An unrealized draw widget is registered when it is realized.
  ASSERT_EQ(run("b2 = widget_base() & d2 = widget_draw(b2, drop_events = 2, uname = 'd2')"), 1);
  EXPECT_FALSE(named("d2")->state & KWO_WSTATE_DROP_TARGET);
  ASSERT_EQ(run("widget_control, b2, /realize"), 1);
  EXPECT_TRUE(named("d2")->state & KWO_WSTATE_DROP_TARGET);
  EXPECT_EQ(KWO_WinLoadDragDropLibrary(), 1) << "the provider is built in";
}

}  // namespace
