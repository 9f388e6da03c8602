// Tree input through KWO_GuiAction: tables of action sequences on a realized
// tree to the events they queue (TYPE 0 selections with their clicks, TYPE 1
// expansions, TYPE 2 check boxes) and the selection they leave; plain, Ctrl
// and Shift clicks, double clicks, check boxes, expand buttons, empty space,
// insensitive nodes and keys, for MULTIPLE and single-selection trees. The
// inheritance of the drag settings and the drop answers are read directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/tree.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"
#include "widgets/winfo.h"
#include "wintoolkit/wtk_headless.h"

namespace {

std::string g_dir;

// tt_events(): the queued events of base b as "uname:type:value" words;
// tt_sel(t): the unames of the tree's selection in tree order.
const char *kRoutines =
    "function tt_events, b\n"
    "  s = ''\n"
    "  repeat begin\n"
    "    ev = widget_event(b, /nowait)\n"
    "    if ev.id eq 0 then break\n"
    "    name = tag_names(ev, /structure_name)\n"
    "    v = name eq 'WIDGET_TREE_SEL' ? ev.clicks : (name eq 'WIDGET_TREE_EXPAND' ? ev.expand : ev.state)\n"
    "    w = widget_info(ev.id, /uname) + ':' + strtrim(ev.type, 2) + ':' + strtrim(v, 2)\n"
    "    s = s eq '' ? w : s + ' ' + w\n"
    "  endrep until 0\n"
    "  return, s\n"
    "end\n"
    "function tt_notify, dest, src, mods, def\n"
    "  return, def + 32 + 64\n"
    "end\n"
    "function tt_draw_notify, dest, src, x, y, mods, def\n"
    "  return, x eq 7 and y eq 9 ? 3 : 16\n"
    "end\n"
    "function tt_array_notify, dest, src, mods, def\n"
    "  return, [1, 2]\n"
    "end\n"
    "function tt_fail_notify, dest, src, mods, def\n"
    "  message, 'notify failed'\n"
    "end\n"
    "function tt_sel, t\n"
    "  ids = widget_info(t, /tree_select)\n"
    "  if ids[0] eq -1 then return, ''\n"
    "  s = ''\n"
    "  for i = 0, n_elements(ids) - 1 do s = (i eq 0 ? '' : s + ' ') + widget_info(ids[i], /uname)\n"
    "  return, s\n"
    "end\n";

// A MULTIPLE tree with check boxes: f (folder: a, b), c, d (insensitive), e;
// and a single-selection tree: sf (expanded folder: sa, sb), sc.
const char *kFixture =
    "b = widget_base(/column) & t = widget_tree(b, /multiple, /checkbox, uname = 'root') & "
    "f = widget_tree(t, value = 'f', /folder, uname = 'f') & a = widget_tree(f, value = 'a', uname = 'a') & "
    "x = widget_tree(f, value = 'b', uname = 'b') & x = widget_tree(t, value = 'c', uname = 'c') & "
    "x = widget_tree(t, value = 'd', uname = 'd', sensitive = 0) & x = widget_tree(t, value = 'e', uname = 'e') & "
    "s = widget_tree(b, uname = 'sroot') & sf = widget_tree(s, value = 'sf', /folder, /expanded, uname = 'sf') & "
    "x = widget_tree(sf, value = 'sa', uname = 'sa') & x = widget_tree(sf, value = 'sb', uname = 'sb') & "
    "x = widget_tree(s, value = 'sc', uname = 'sc') & widget_control, b, /realize";

class WidgetTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    char tmpl[] = "/tmp/kwo_widgets_tree_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *fp = std::fopen((g_dir + "/tt_events.pro").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(kRoutines, fp);
    std::fclose(fp);
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void SetUp() override {
    KWO_WidgetDestroyAll(1);
    ASSERT_EQ(KWO_ExecuteStr((".compile " + g_dir + "/tt_events.pro").c_str()), 1);
    ASSERT_EQ(KWO_ExecuteStr(kFixture), 1);
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

WIDGET_REC *named(const char *uname) { return KWO_WidgetFindByUname(&WIDGET_ROOT, uname); }

KWO_ULONG id_of(const char *uname) {
  WIDGET_REC *w = named(uname);
  EXPECT_NE(w, nullptr) << uname;
  return w ? w->id : 0;
}

// Whether a condition of the language holds: it travels as the user value
// of a base made for it.
bool holds(const std::string &cond) {
  if (KWO_ExecuteStr(("tt_okb = widget_base(uname = 'tt_ok', uvalue = long((" + cond + ")[0]))").c_str()) != 1)
    return false;
  WIDGET_REC *w = KWO_WidgetFindByUname(&WIDGET_ROOT, "tt_ok");
  const bool ok = w && w->uvalue.type == TYP_LONG && w->uvalue.value.l != 0;
  KWO_ExecuteStr("widget_control, tt_okb, /destroy");
  return ok;
}

// One action: a click ("click"), a double click ("double") or a key press
// ("key") on the named node (or root), with the hit part and modifiers.
struct Act {
  const char *what;
  const char *on;
  int hit;
  int mods;
  const char *key;
};

int act(const Act &s) {
  KWO_GUI_ACTION a{};
  a.widget = id_of(s.on);
  const std::string what = s.what;
  a.kind = what == "click" ? KWO_GA_CLICK : what == "double" ? KWO_GA_DOUBLE_CLICK : KWO_GA_KEY;
  a.button = 1;
  a.index = s.hit;
  a.modifiers = s.mods;
  a.text = s.key;
  a.flag = 1;
  return KWO_GuiAction(&a);
}

constexpr int L = kTreeHitLabel, CB = kTreeHitCheckbox, BTN = kTreeHitButton;
constexpr int CTRL = KWO_GA_MOD_CTRL, SHIFT = KWO_GA_MOD_SHIFT;

struct Case {
  const char *name;
  const char *before;  // a statement run first, or null
  std::vector<Act> acts;
  const char *events;     // of the base, in order
  const char *tree;       // "t" or "s"
  const char *selection;  // of that tree
};

TEST_F(WidgetTree, ActionsQueueTheEventsAndLeaveTheSelection) {
  const Case cases[] = {
      {"plain click", nullptr, {{"click", "c", L, 0, nullptr}}, "c:0:1", "t", "c"},
      {"Ctrl adds", nullptr, {{"click", "c", L, 0, nullptr}, {"click", "e", L, CTRL, nullptr}}, "c:0:1 e:0:1", "t", "c e"},
      {"Ctrl on a selected node removes it",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"click", "e", L, CTRL, nullptr}, {"click", "c", L, CTRL, nullptr}},
       "c:0:1 e:0:1 c:0:1",
       "t",
       "e"},
      {"plain click on a selected node keeps the selection, unreported",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"click", "e", L, CTRL, nullptr}, {"click", "c", L, 0, nullptr}},
       "c:0:1 e:0:1",
       "t",
       "c e"},
      {"plain click on another node starts again",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"click", "e", L, CTRL, nullptr}, {"click", "f", L, 0, nullptr}},
       "c:0:1 e:0:1 f:0:1",
       "t",
       "f"},
      {"Shift selects the visible range, skipping insensitive nodes",
       "widget_control, f, /set_tree_expanded",
       {{"click", "a", L, 0, nullptr}, {"click", "e", L, SHIFT, nullptr}},
       "a:0:1 e:0:1",
       "t",
       "a b c e"},
      {"Shift upwards, and a shorter range deselects",
       "widget_control, f, /set_tree_expanded",
       {{"click", "e", L, 0, nullptr}, {"click", "a", L, SHIFT, nullptr}, {"click", "c", L, SHIFT, nullptr}},
       "e:0:1 a:0:1 c:0:1",
       "t",
       "c e"},
      {"Shift skips the nodes of a collapsed folder",
       nullptr,
       {{"click", "f", L, 0, nullptr}, {"click", "e", L, SHIFT, nullptr}},
       "f:0:1 e:0:1",
       "t",
       "f c e"},
      {"insensitive node", nullptr, {{"click", "c", L, 0, nullptr}, {"click", "d", L, 0, nullptr}}, "c:0:1", "t", "c"},
      {"check box toggles once each",
       nullptr,
       {{"click", "a", CB, 0, nullptr}, {"click", "a", CB, 0, nullptr}},
       "a:2:1 a:2:0",
       "t",
       ""},
      {"expand button with a caret",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"click", "f", BTN, 0, nullptr}, {"click", "f", BTN, 0, nullptr}},
       "c:0:1 f:1:1 f:1:0",
       "t",
       "c"},
      {"expand button without a caret selects the folder",
       nullptr,
       {{"click", "f", BTN, 0, nullptr}},
       "f:0:1 f:1:1",
       "t",
       "f"},
      {"empty space clears", nullptr, {{"click", "c", L, 0, nullptr}, {"click", "root", L, 0, nullptr}}, "c:0:1 root:0:1", "t", ""},
      {"double click", nullptr, {{"click", "c", L, 0, nullptr}, {"double", "c", L, 0, nullptr}}, "c:0:1 c:0:2", "t", "c"},
      {"double click on a check box toggles it",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"double", "c", CB, 0, nullptr}},
       "c:0:1 c:2:1",
       "t",
       "c"},
      {"double click without a caret", nullptr, {{"double", "c", L, 0, nullptr}}, "", "t", ""},
      {"Return on the caret", nullptr, {{"click", "c", L, 0, nullptr}, {"key", "c", L, 0, "Return"}}, "c:0:1 c:0:2", "t", "c"},
      {"space toggles the caret's check box",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"key", "c", L, 0, "space"}},
       "c:0:1 c:2:1",
       "t",
       "c"},
      {"Down moves the selection", nullptr, {{"click", "f", L, 0, nullptr}, {"key", "root", L, 0, "Down"}}, "f:0:1 c:0:1", "t", "c"},
      {"Down onto an insensitive node selects nothing",
       nullptr,
       {{"click", "c", L, 0, nullptr}, {"key", "root", L, 0, "Down"}},
       "c:0:1",
       "t",
       ""},
      {"Shift+Down grows and Shift+Up shrinks",
       "widget_control, f, /set_tree_expanded",
       {{"click", "a", L, 0, nullptr},
        {"key", "root", L, SHIFT, "Down"},
        {"key", "root", L, SHIFT, "Down"},
        {"key", "root", L, SHIFT, "Up"}},
       "a:0:1 b:0:1 c:0:1 b:0:1",
       "t",
       "a b"},
      {"Shift+Up past the anchor",
       "widget_control, f, /set_tree_expanded",
       {{"click", "b", L, 0, nullptr}, {"key", "root", L, SHIFT, "Down"}, {"key", "root", L, SHIFT, "Up"},
        {"key", "root", L, SHIFT, "Up"}},
       "b:0:1 c:0:1 b:0:1 a:0:1",
       "t",
       "a b"},
      {"Right and Left open and close, never move",
       nullptr,
       {{"click", "f", L, 0, nullptr}, {"key", "root", L, 0, "Right"}, {"key", "root", L, 0, "Right"},
        {"key", "root", L, 0, "Left"}, {"key", "root", L, 0, "Left"}},
       "f:0:1 f:1:1 f:1:0",
       "t",
       "f"},
      {"single tree: a second click replaces",
       nullptr,
       {{"click", "sa", L, 0, nullptr}, {"click", "sb", L, CTRL, nullptr}},
       "sa:0:1 sb:0:1",
       "s",
       "sb"},
      {"single tree: Down and Up", nullptr,
       {{"click", "sa", L, 0, nullptr}, {"key", "sroot", L, 0, "Down"}, {"key", "sroot", L, 0, "Down"},
        {"key", "sroot", L, 0, "Down"}, {"key", "sroot", L, 0, "Up"}},
       "sa:0:1 sb:0:1 sc:0:1 sb:0:1",
       "s",
       "sb"},
      {"single tree: Left goes to the parent, then closes it",
       nullptr,
       {{"click", "sa", L, 0, nullptr}, {"key", "sroot", L, 0, "Left"}, {"key", "sroot", L, 0, "Left"},
        {"key", "sroot", L, 0, "Right"}, {"key", "sroot", L, 0, "Right"}},
       "sa:0:1 sf:0:1 sf:1:0 sf:1:1 sa:0:1",
       "s",
       "sa"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KWO_WidgetDestroyAll(1);
    ASSERT_EQ(KWO_ExecuteStr(kFixture), 1);
    if (c.before) {
      ASSERT_EQ(KWO_ExecuteStr(c.before), 1);
    }
    for (const Act &a : c.acts) act(a);
    EXPECT_TRUE(holds(std::string("tt_events(b) eq '") + c.events + "'"));
    EXPECT_TRUE(holds(std::string("tt_sel(") + c.tree + ") eq '" + c.selection + "'"));
  }
  EXPECT_FALSE(holds("0")) << "the condition helper can fail";
}

TEST_F(WidgetTree, UnrealizedAndGoneWidgetsTakeNoAction) {
  ASSERT_EQ(KWO_ExecuteStr("u = widget_base() & ut = widget_tree(u) & un = widget_tree(ut, value = 'n', uname = 'un')"), 1);
  EXPECT_EQ(act({"click", "un", L, 0, nullptr}), 0);
  EXPECT_TRUE(holds("tt_events(u) eq ''"));
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_CLICK;
  a.widget = 999999;
  EXPECT_EQ(KWO_GuiAction(&a), 0);
  // A node destroyed after it was clicked leaves no caret behind.
  EXPECT_EQ(act({"click", "c", L, 0, nullptr}), 1);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, widget_info(b, find_by_uname = 'c'), /destroy"), 1);
  EXPECT_EQ(act({"key", "root", L, 0, "Return"}), 0);
  EXPECT_EQ(act({"key", "root", L, 0, "Down"}), 1);
  // The destroyed node's event went with it; Down starts at the first row.
  EXPECT_TRUE(holds("tt_events(b) eq 'f:0:1'"));
  EXPECT_TRUE(holds("tt_sel(t) eq 'f'"));
}

TEST_F(WidgetTree, DragSettingsInheritAlongTheTree) {
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, /set_draggable, set_drop_events = 1 & "
                           "widget_control, widget_info(b, find_by_uname = 'b'), set_draggable = 0, set_drop_events = 0"),
            1);
  WIDGET_REC *root = named("root"), *fo = named("f"), *na = named("a"), *nb = named("b"), *nc = named("c");
  ASSERT_TRUE(root && fo && na && nb && nc);
  EXPECT_EQ(KWO_WidgetTreeIsDraggable(na, 1), 1);
  EXPECT_EQ(KWO_WidgetTreeIsDraggable(na, 0), -1);
  EXPECT_EQ(KWO_WidgetTreeIsDraggable(nb, 1), 0);
  EXPECT_EQ(KWO_WidgetTreeIsDraggable(named("sa"), 1), 0);
  EXPECT_EQ(KWO_WidgetDropEventsMode(na, 1), 1);
  EXPECT_EQ(KWO_WidgetDropEventsMode(nb, 1), 0);
  EXPECT_EQ(KWO_WidgetDropEventsMode(na, 0), -1);
  // Default answers: outside drops need mode bit 2; the root 2; a node
  // onto itself or inside its own selected folder 0; leaves 5; folders 3 or 7.
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nullptr, na), 0);
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nc, root), 2);
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nc, nb), 0) << "a node that refuses drops";
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nc, na), 5);
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nc, fo), 7);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, f, /set_tree_expanded"), 1);
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(nc, fo), 3);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, set_tree_select = [f]"), 1);
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(fo, fo), 0) << "onto itself";
  EXPECT_EQ(KWO_WidgetDragNotifyDefault(fo, na), 0) << "onto its own descendant";
  // A node setting DRAG_NOTIFY to '<default>' answers for itself.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, set_drag_notify = 'tt_notify'"), 1);
  EXPECT_NE(KWO_WidgetDragNotifyRoutine(na), nullptr);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, f, set_drag_notify = '<default>'"), 1);
  EXPECT_EQ(KWO_WidgetDragNotifyRoutine(na), nullptr);
}

// Presses at pixel positions: the rows laid out from the first visible one,
// each with its expand button, check box, image and label.
TEST_F(WidgetTree, PressesHitTheRowsLaidOut) {
  WIDGET_REC *root = named("root");
  ASSERT_NE(root, nullptr);
  const int h = KWO_WinTreeItemHeight();
  std::vector<KWO_TREE_ROW> rows = KWO_WinTreeRows(root);
  ASSERT_EQ(rows.size(), 4u) << "f collapsed: f, c, d, e";
  EXPECT_EQ(rows[1].node, named("c"));
  EXPECT_EQ(rows[1].y, h);
  EXPECT_EQ(rows[0].check_x, kTreeIndent);
  EXPECT_EQ(rows[0].image_x, kTreeIndent + kTreeCheckWidth);
  EXPECT_EQ(rows[0].label_x, rows[0].image_x + 16 + kTreeImageGap);
  EXPECT_GT(rows[0].label_w, kTreeLabelPad);
  auto press = [&](int x, int y, int button) {
    KWO_GUI_ACTION a{};
    a.kind = KWO_GA_PRESS;
    a.widget = root->id;
    a.x = x;
    a.y = y;
    a.button = button;
    return KWO_GuiAction(&a);
  };
  const int mid = h / 2;
  EXPECT_EQ(press(5, mid, 1), 1);  // f's expand button
  rows = KWO_WinTreeRows(root);
  ASSERT_EQ(rows.size(), 6u) << "f open: f, a, b, c, d, e";
  EXPECT_EQ(rows[1].level, 1);
  EXPECT_EQ(rows[1].button_x, kTreeIndent);
  press(rows[3].check_x + 2, rows[3].y + mid, 1);     // c's check box
  press(rows[1].label_x + 2, rows[1].y + mid, 1);     // a's label
  press(rows[2].label_x + 2, rows[2].y + mid, 1);     // b's label
  press(rows[2].label_x + rows[2].label_w + 50, rows[2].y + mid, 1);  // beside b
  press(rows[4].label_x + 2, rows[4].y + mid, 1);     // d is insensitive
  EXPECT_TRUE(holds("tt_events(b) eq 'f:0:1 f:1:1 c:2:1 a:0:1 b:0:1 b:0:1'"));
  EXPECT_TRUE(holds("tt_sel(t) eq 'b'"));
  press(rows[5].label_x + 2, rows[5].y + mid, 4);     // the right button selects e
  EXPECT_TRUE(holds("tt_sel(t) eq 'e'"));
  press(5, rows[5].y + rows[5].height + 1, 1);        // empty space
  EXPECT_TRUE(holds("tt_events(b) eq 'e:0:1 root:0:1'"));
  EXPECT_TRUE(holds("tt_sel(t) eq ''"));
  // A taller image makes a taller row; SET_TREE_VISIBLE scrolls to a node.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, widget_info(b, find_by_uname = 'c'), set_tree_bitmap = bytarr(32, 32, 3)"), 1);
  rows = KWO_WinTreeRows(root);
  EXPECT_EQ(rows[3].height, std::max(32, h)) << "as high as the image, not a whole number of items";
  EXPECT_EQ(rows[4].y, rows[3].y + rows[3].height);
  EXPECT_EQ(rows[3].image_w, 32);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, widget_info(b, find_by_uname = 'b'), /set_tree_visible"), 1);
  rows = KWO_WinTreeRows(root);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].node, named("b"));
  EXPECT_EQ(rows[0].y, 0);
}

// The visible nodes kept on the root follow every change of the tree's
// shape: each statement's list is a fresh walk of the records, every listed
// node knows its place, and nodes not shown have none.
void visible_walk(WIDGET_REC *w, std::vector<WIDGET_REC *> &out) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    if (c->type != KWO_WIDGET_TREE || (c->state & KWO_WSTATE_DESTROYED)) continue;
    out.push_back(c);
    const KWO_TREE_REC *t = KWO_WinTreeOf(c);
    if ((t->tree_flags & (kTreeFolder | kTreeExpanded)) == (kTreeFolder | kTreeExpanded)) visible_walk(c, out);
  }
}

TEST_F(WidgetTree, VisibleNodesFollowEveryChange) {
  WIDGET_REC *root = named("root");
  ASSERT_NE(root, nullptr);
  const char *steps[] = {
      "widget_control, f, /set_tree_expanded",
      "n1 = widget_tree(f, value = 'n1', uname = 'n1')",
      "n2 = widget_tree(t, value = 'n2', /folder, /expanded, uname = 'n2', tree_index = 1)",
      "n3 = widget_tree(n2, value = 'n3', uname = 'n3')",
      "widget_control, n2, set_tree_index = 4",
      "widget_control, a, set_tree_index = 2",
      "widget_control, widget_info(b, find_by_uname = 'c'), /destroy",
      "widget_control, f, set_tree_expanded = 0",
      "widget_control, n2, /destroy",
      "widget_control, f, /set_tree_expanded",
      "widget_control, a, /destroy",
  };
  for (const char *st : steps) {
    ASSERT_EQ(KWO_ExecuteStr(st), 1) << st;
    std::vector<WIDGET_REC *> want;
    visible_walk(root, want);
    const std::vector<WIDGET_REC *> &got = KWO_WinTreeVisibleNodes(root);
    EXPECT_EQ(got, want) << st;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(KWO_WinTreeVisibleIndex(root, want[i]), static_cast<long>(i)) << st;
    EXPECT_EQ(KWO_WinTreeVisibleIndex(root, root), -1) << st;
  }
  // A node inside a closed folder is not shown.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, f, set_tree_expanded = 0"), 1);
  EXPECT_EQ(KWO_WinTreeVisibleIndex(root, named("n1")), -1);
}

int g_cleanups = 0;
void count_cleanup() { ++g_cleanups; }

// DRAG_NOTIFY routines: four arguments for trees with the answer's low
// five bits kept, six for draw widgets with bit 2 moved to 8, and a routine
// that fails or answers an array ends the drag through its clean-up.
TEST_F(WidgetTree, DragNotifyRoutinesAnswer) {
  WIDGET_REC *na = named("a"), *nc = named("c");
  ASSERT_TRUE(na && nc);
  KWO_WIDGET_DRAG_QUERY q{nc, na, 0, 0, 0, count_cleanup};
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, set_drop_events = 1"), 1);
  EXPECT_EQ(KWO_WidgetCallDragNotify(&q), 5) << "the default answer without a routine";
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, set_drag_notify = 'tt_notify'"), 1);
  EXPECT_EQ(KWO_WidgetCallDragNotify(&q), 5) << "5 + 96 keeps its low five bits";
  ASSERT_EQ(KWO_ExecuteStr("dw = widget_draw(b, drop_events = 1, drag_notify = 'tt_draw_notify', uname = 'dw')"), 1);
  KWO_WIDGET_DRAG_QUERY qd{nc, named("dw"), 7, 9, 0, count_cleanup};
  EXPECT_EQ(KWO_WidgetCallDragNotify(&qd), 9) << "3 becomes 1 | 8";
  qd.x = 1;
  EXPECT_EQ(KWO_WidgetCallDragNotify(&qd), 16);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, dw, set_drag_notify = '<default>'"), 1);
  EXPECT_EQ(KWO_WidgetCallDragNotify(&qd), 1) << "a draw widget that takes widget drops";
  qd.source = nullptr;
  EXPECT_EQ(KWO_WidgetCallDragNotify(&qd), 0) << "but not outside drops";
  for (const char *routine : {"tt_fail_notify", "tt_array_notify"}) {
    SCOPED_TRACE(routine);
    ASSERT_EQ(KWO_ExecuteStr((std::string("widget_control, t, set_drag_notify = '") + routine + "'").c_str()), 1);
    g_cleanups = 0;
    bool thrown = false;
    try {
      KWO_WidgetCallDragNotify(&q);
    } catch (...) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  }
  // The next call is not taken for a nested one.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, set_drag_notify = 'tt_notify'"), 1);
  EXPECT_EQ(KWO_WidgetCallDragNotify(&q), 5);
}

TEST(WidgetTreeOps, DropPositionsByZone) {
  struct {
    int mask, zone, want;
  } cases[] = {{7, 0, 1}, {7, 1, 2}, {7, 2, 2}, {7, 3, 4}, {6, 0, 2}, {5, 1, 1}, {5, 2, 4}, {3, 3, 2},
               {1, 3, 1}, {0, 0, 0}, {8, 1, 8}, {7, 4, 0}, {7, -1, 0}};
  for (auto &c : cases) EXPECT_EQ(KWO_WidgetPickDropPosition(c.mask, c.zone), c.want) << c.mask << " " << c.zone;
}

}  // namespace
