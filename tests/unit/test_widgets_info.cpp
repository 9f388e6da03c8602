// WIDGET_INFO over records made directly: the managed list and the state
// bits that only a display sets, and the answers through toolkit slots
// filled here by stand-ins (geometry in units, per-id answers of an id
// array, list and tree selections, screenshots and their refusals).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "widgets/winfo.h"
#include "wintoolkit/wtk_headless.h"

namespace {

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

KWO_VARIABLE *var(const char *name) { return KWO_GetVarAddr(name); }

// Gives an empty vector for a missing variable and also for one that is not TYP_LONG, so a wrong
// result type shows up as a mismatch. A scalar comes back as one element, just like a one-element
// array; is_scalar tells the two apart.
std::vector<KWO_LONG> longs(const char *name) {
  KWO_VARIABLE *v = var(name);
  std::vector<KWO_LONG> out;
  if (!v || v->type != TYP_LONG) return out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  const auto *l = reinterpret_cast<const KWO_LONG *>(data);
  out.assign(l, l + n);
  return out;
}

bool is_scalar(const char *name) {
  KWO_VARIABLE *v = var(name);
  return v && !(v->flags & VAR_ARRAY);
}

// The message of the error that stmt raised ('' when none), through a
// function compiled into the session.
std::string g_dir;
// Errors reach the caller by two paths: one raised in the function lands in the CATCH block, which
// cancels itself first so that it cannot be entered again, and one that EXECUTE reports by
// answering 0 is read from !error_state.
const char *kRoutines =
    "function wi_err, stmt\n"
    "  catch, e\n"
    "  if e ne 0 then begin\n"
    "    catch, /cancel\n"
    "    return, !error_state.msg\n"
    "  endif\n"
    "  if execute(stmt, 1, 1) eq 0 then return, !error_state.msg\n"
    "  return, ''\n"
    "end\n";

// The statement travels inside a single-quoted literal, so each quote in it is doubled: x = 'a' is
// sent as x = ''a''. The answer "?" means that WI_MSG was no string, which keeps that case apart
// from the empty string of a statement without error.
std::string error_of(const std::string &stmt) {
  std::string quoted;
  for (char c : stmt) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  EXPECT_EQ(run("wi_msg = wi_err('" + quoted + "')"), 1);
  KWO_VARIABLE *v = var("WI_MSG");
  if (!v || v->type != TYP_STRING) return "?";
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

std::string id(const WIDGET_REC *w) { return std::to_string(w->id) + "L"; }

// Makes a base directly under WIDGET_ROOT. The bits are ORed in, so whatever state
// KWO_WidgetRecordNew set stays in place.
WIDGET_REC *base(uint64_t state = 0) {
  WIDGET_REC *b = KWO_WidgetRecordNew(&WIDGET_ROOT, 0, 0, KWO_WIDGET_BASE);
  b->state |= state;
  return b;
}
WIDGET_REC *child(WIDGET_REC *p, int type, uint64_t state = 0) {
  WIDGET_REC *w = KWO_WidgetRecordNew(p, 0, 0, type);
  w->state |= state;
  return w;
}

// Stand-ins of toolkit slots.
void fake_geometry(WIDGET_REC *, WIDGET_GEOMETRY_REC *g) {
  *g = WIDGET_GEOMETRY_REC{96, 192, 10, 5, 96, 48, 384, 192, 9.6f, 19.2f, 38.4f, 96};
}
// The answer depends on the id, so a test can tell which record the slot was called with.
int fake_tab_current(WIDGET_REC *rec) { return static_cast<int>(rec->id % 7); }
std::vector<KWO_LONG> g_list_sel;
// An empty selection is a null pointer with a count of 0. Otherwise each call hands out a new
// KWO_MemAlloc block and keeps no pointer to it.
KWO_LONG *fake_list_select(WIDGET_REC *, int *count) {
  *count = static_cast<int>(g_list_sel.size());
  if (g_list_sel.empty()) return nullptr;
  auto *p = static_cast<KWO_LONG *>(KWO_MemAlloc(g_list_sel.size() * sizeof(KWO_LONG), "list selection", MSG_LONGJMP));
  std::copy(g_list_sel.begin(), g_list_sel.end(), p);
  return p;
}
std::vector<KWO_LONG> g_tree_sel;
// Ignores its int argument and returns the list as it stands, so any reduction seen in a result
// was done outside the slot.
void fake_tree_select(WIDGET_REC *, int, KWO_VARIABLE **out) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(g_tree_sel.size()), 0, &v));
  std::copy(g_tree_sel.begin(), g_tree_sel.end(), d);
  *out = v;
}
// Counts the calls that reach the slot, which shows whether a refusal came before the toolkit was
// asked.
int g_shots = 0;
KWO_VARIABLE *fake_screenshot(WIDGET_REC *) {
  ++g_shots;
  KWO_VARIABLE *v = nullptr;
  KWO_MEMINT dims[3] = {3, 2, 2};
  KWO_MakeTempArray(TYP_BYTE, 3, dims, 1, &v);
  return v;
}
void fake_units(const char *, float *x, float *y) {
  *x = 4.0f;  // pixels per millimetre
  *y = 2.0f;
}

class WidgetInfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kwo_winfo_unit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen((g_dir + "/wi_err.pro").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRoutines, f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    // The whole slot table is copied after the init and before a test replaces any slot, so
    // TearDown undoes every replacement with one assignment.
    saved_ = KWO_WidgetToolkit;
    KWO_WidgetDestroyAll(1);
    run("retall");
    ASSERT_EQ(run(".compile " + g_dir + "/wi_err.pro"), 1);
  }
  void TearDown() override {
    // The widgets go while the test's own slots are still installed; the saved table comes back
    // only afterwards.
    KWO_WidgetDestroyAll(1);
    KWO_WidgetToolkit = saved_;
    // Each test has to leave the window lock balanced, also when its statements ended in an error.
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  }
  WIDGET_TOOLKIT saved_{};
};

TEST_F(WidgetInfo, ManagedWithoutIdListsTheLiveManagedRealizedBases) {
  // With nothing to list the answer is a single long 0, not an empty or undefined result.
  ASSERT_EQ(run("r = widget_info(/managed)"), 1);
  EXPECT_EQ(longs("R"), std::vector<KWO_LONG>{0});
  const uint64_t live = KWO_WSTATE_MANAGED | KWO_WSTATE_REALIZED;
  WIDGET_REC *a = base(live);
  base(KWO_WSTATE_MANAGED);  // not realized
  base(KWO_WSTATE_REALIZED);  // not managed
  ASSERT_EQ(run("r = widget_info(/managed)"), 1);
  EXPECT_TRUE(is_scalar("R"));
  EXPECT_EQ(longs("R"), std::vector<KWO_LONG>{static_cast<KWO_LONG>(a->id)});
  WIDGET_REC *b = base(live);
  // Managed and realized like the other two, but marked as destroyed, which alone keeps it off the
  // list.
  WIDGET_REC *gone = base(live | KWO_WSTATE_DESTROYED);
  ASSERT_EQ(run("r = widget_info(/managed)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{static_cast<KWO_LONG>(a->id), static_cast<KWO_LONG>(b->id)}));
  // With ids the answer is one flag for each id, in their order. A destroyed widget and an id
  // without a record give 0 and raise no error.
  ASSERT_EQ(run("r = widget_info([" + id(a) + ", " + id(gone) + ", 99999L], /managed)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{1, 0, 0}));
  // Two bases are live here, yet the answer is 1: a flag, not a count.
  ASSERT_EQ(run("r = widget_info(/active)"), 1);
  EXPECT_EQ(longs("R"), std::vector<KWO_LONG>{1});
}

TEST_F(WidgetInfo, UpdateVisibleAndMapFollowTheStateBits) {
  WIDGET_REC *top = base(KWO_WSTATE_REALIZED | KWO_WSTATE_MAPPED | KWO_WSTATE_UPDATE_OFF);
  WIDGET_REC *inner = child(top, KWO_WIDGET_BASE, KWO_WSTATE_REALIZED);  // not mapped
  WIDGET_REC *btn = child(inner, KWO_WIDGET_BUTTON, KWO_WSTATE_REALIZED);
  WIDGET_REC *lbl = child(top, KWO_WIDGET_LABEL, KWO_WSTATE_REALIZED);
  const std::string ids = "[" + id(top) + ", " + id(inner) + ", " + id(btn) + ", " + id(lbl) + "]";
  // Only top carries UPDATE_OFF, but the three widgets below it answer 0 as well, so the bit is
  // looked up through the ancestors.
  ASSERT_EQ(run("r = widget_info(" + ids + ", /update)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{0, 0, 0, 0}));
  // The button answers 0 because its parent inner is not mapped. The label answers 1 without a
  // MAPPED bit of its own, since its parent top is mapped.
  ASSERT_EQ(run("r = widget_info(" + ids + ", /visible)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{1, 0, 0, 1}));
  inner->options |= 0x1;  // part of a menu: its mapping does not count
  ASSERT_EQ(run("r = widget_info(" + ids + ", /map)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{1, 1, 1, 1}));
  top->state &= ~KWO_WSTATE_UPDATE_OFF;
  // Clearing the bit on top is enough; nothing in the button's own record changed.
  ASSERT_EQ(run("r = widget_info(" + id(btn) + ", /update)"), 1);
  EXPECT_EQ(longs("R"), std::vector<KWO_LONG>{1});
}

TEST_F(WidgetInfo, GeometryInUnitsKeepsCharactersOfTexts) {
  KWO_WidgetToolkit.geometry = fake_geometry;
  KWO_WidgetToolkit.units_scale = fake_units;
  WIDGET_REC *b = base();
  WIDGET_REC *t = child(b, KWO_WIDGET_TEXT);
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  // The text keeps xsize 10 and ysize 5 as characters, while the button's are converted as pixels:
  // 10 / 40 = 0.25 and 5 / 20 = 0.25. Offsets and screen sizes are converted for both, so xoffset
  // is 96 / 40 = 2.4.
  ASSERT_EQ(run("g = widget_info([" + id(t) + ", " + id(btn) + "], /geometry, units=2)"), 1);
  // Each field yields a pair, text first and button second. Scaling by 1000 and rounding gives
  // longs that compare exactly: the margin 9.6 / 30 = 0.32 becomes 320.
  ASSERT_EQ(run("r = long(round(1000 * [g.xoffset, g.yoffset, g.xsize, g.ysize, g.scr_xsize, g.margin, g.space]))"), 1);
  // 40 pixels per centimetre across, 20 down, 30 for the mean.
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{2400, 2400, 9600, 9600, 10000, 250, 5000, 250, 2400, 2400, 320, 320,
                                               3200, 3200}));
  ASSERT_EQ(run("g = widget_info(" + id(t) + ", /geometry)"), 1);
  ASSERT_EQ(run("r = long([n_elements(g), g.xsize, g.scr_xsize, g.draw_ysize])"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{1, 10, 96, 192}));
  ASSERT_EQ(run("r = size(g, /n_dimensions) eq 1 and tag_names(g, /structure_name) eq 'WIDGET_GEOMETRY'"), 1);
}

TEST_F(WidgetInfo, EachIdIsAnsweredFromItsOwnWidget) {
  KWO_WidgetToolkit.get_tab_current = fake_tab_current;
  WIDGET_REC *b = base();
  WIDGET_REC *l = child(b, KWO_WIDGET_LIST);
  WIDGET_REC *k = child(b, KWO_WIDGET_TAB);
  // The list is no tab widget and gets -1, without spoiling the answer for the tab beside it.
  ASSERT_EQ(run("r = widget_info([" + id(l) + ", " + id(k) + "], /tab_current)"), 1);
  EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{-1, static_cast<KWO_LONG>(k->id % 7)}));
}

TEST_F(WidgetInfo, ListSelectIsMinusOneOneScalarOrAVector) {
  KWO_WidgetToolkit.get_list_select = fake_list_select;
  WIDGET_REC *l = child(base(), KWO_WIDGET_LIST);
  const std::vector<std::vector<KWO_LONG>> cases = {{}, {4}, {1, 3, 5}};
  for (const auto &c : cases) {
    g_list_sel = c;
    ASSERT_EQ(run("r = widget_info(" + id(l) + ", /list_select)"), 1);
    EXPECT_EQ(longs("R"), c.empty() ? std::vector<KWO_LONG>{-1} : c);
    // None and one selected item both give a scalar, so the -1 of an empty selection is no
    // one-element array; three items give a vector.
    EXPECT_EQ(is_scalar("R"), c.size() <= 1);
  }
}

// The selection comes in tree order, a folder before its nodes: a node
// inside the subtree of an id listed before it is dragged with that one.
TEST_F(WidgetInfo, TreeDragSelectDropsIdsInsideAnEarlierListedSubtree) {
  WIDGET_REC *b = base();
  WIDGET_REC *t = child(b, KWO_WIDGET_TREE);
  WIDGET_REC *a = child(t, KWO_WIDGET_TREE);
  WIDGET_REC *a1 = child(a, KWO_WIDGET_TREE);
  WIDGET_REC *a11 = child(a1, KWO_WIDGET_TREE);
  WIDGET_REC *c = child(t, KWO_WIDGET_TREE);
  auto L = [](WIDGET_REC *w) { return static_cast<KWO_LONG>(w->id); };
  struct Case {
    std::vector<KWO_LONG> in, out;
  } cases[] = {
      {{L(a), L(a1), L(c)}, {L(a), L(c)}},
      {{L(a1), L(a)}, {L(a1), L(a)}},  // only an earlier id's subtree drops
      {{L(a1), L(c), L(a11)}, {L(a1), L(c)}},
      {{L(t), L(a11)}, {L(t)}},
      {{L(a), L(a1), L(a11), L(c)}, {L(a), L(c)}},
      {{L(c)}, {L(c)}},
  };
  KWO_WidgetToolkit.tree_get_select = fake_tree_select;
  // Each listed id is held against all the ids before it, not just its neighbour: in a1, c, a11
  // the last one drops because of a1, although c stands between them.
  for (const Case &k : cases) {
    std::vector<KWO_LONG> v = k.in;
    // The reduction works in place: the ids kept move to the front and their count is returned, so
    // the vector is cut to that length.
    v.resize(static_cast<size_t>(KWO_WidgetTreeSelectReduce(v.data(), static_cast<int>(v.size()))));
    EXPECT_EQ(v, k.out);
    g_tree_sel = k.in;
    ASSERT_EQ(run("r = widget_info(" + id(t) + ", /tree_drag_select)"), 1);
    EXPECT_EQ(longs("R"), k.out);
    // The plain selection keeps the nodes that the drag selection drops, from the same slot
    // answer.
    ASSERT_EQ(run("r = widget_info(" + id(t) + ", /tree_select)"), 1);
    EXPECT_EQ(longs("R"), k.in);
  }
}

TEST_F(WidgetInfo, ScreenshotsOfMenusAndNodesAreRefused) {
  KWO_WidgetToolkit.screenshot = fake_screenshot;
  const uint64_t R = KWO_WSTATE_REALIZED;
  WIDGET_REC *b = base(R);
  WIDGET_REC *bar = child(b, KWO_WIDGET_BASE, R);
  bar->options |= 0x1;
  WIDGET_REC *ctx = child(b, KWO_WIDGET_BASE, R);
  ctx->options |= KWO_WOPT_CONTEXT_MENU;
  WIDGET_REC *pull = child(bar, KWO_WIDGET_BUTTON, R | KWO_WSTATE_MENU_ENTRY);
  // Carries no menu mark itself; it is refused for its place under the menu button pull, as in_ctx
  // is for its parent ctx.
  WIDGET_REC *entry = child(pull, KWO_WIDGET_BUTTON, R);
  WIDGET_REC *in_ctx = child(ctx, KWO_WIDGET_BUTTON, R);
  WIDGET_REC *tree = child(b, KWO_WIDGET_TREE, R);
  // A tree whose parent is a tree is a node and is refused, while the outer tree, whose parent is
  // a base, may be captured.
  WIDGET_REC *node = child(tree, KWO_WIDGET_TREE, R);
  WIDGET_REC *unreal = child(b, KWO_WIDGET_LABEL);
  const std::string nope = "WIDGET_INFO: Screenshot not permitted on this widget type.";
  for (WIDGET_REC *w : {bar, ctx, pull, entry, in_ctx, node})
    EXPECT_EQ(error_of("r = widget_info(" + id(w) + ", /screenshot)"), nope) << w->id;
  EXPECT_EQ(error_of("r = widget_info(" + id(unreal) + ", /screenshot)"),
            "WIDGET_INFO: Request not allowed on unrealized widget.");
  // None of the refused requests got as far as the slot. SetUp does not reset this counter, so
  // another test using fake_screenshot would shift the counts here.
  EXPECT_EQ(g_shots, 0);
  for (WIDGET_REC *w : {b, tree}) {
    ASSERT_EQ(run("r = widget_info(" + id(w) + ", /screenshot)"), 1);
    // The conversion to long is needed because the helper longs reads TYP_LONG only.
    ASSERT_EQ(run("r = long(size(r, /dimensions))"), 1);
    EXPECT_EQ(longs("R"), (std::vector<KWO_LONG>{3, 2, 2}));
  }
  EXPECT_EQ(g_shots, 2);
}

TEST_F(WidgetInfo, FindByUnameSkipsWidgetsBeingDestroyed) {
  WIDGET_REC *b = base();
  WIDGET_REC *x = child(b, KWO_WIDGET_BUTTON);
  WIDGET_REC *y = child(b, KWO_WIDGET_BUTTON);
  KWO_StrStore(&x->uname, "same");
  KWO_StrStore(&y->uname, "same");
  // Both buttons match; the one that comes first among the children wins.
  EXPECT_EQ(KWO_WidgetFindByUname(b, "same"), x);
  x->state |= KWO_WSTATE_DESTROYED;
  EXPECT_EQ(KWO_WidgetFindByUname(b, "same"), y);
  x->state &= ~KWO_WSTATE_DESTROYED;
  // The search covers the starting widget itself but not its siblings: x is live again and has the
  // same name, yet y is found.
  EXPECT_EQ(KWO_WidgetFindByUname(y, "same"), y);
  EXPECT_EQ(KWO_WidgetFindByUname(b, "other"), nullptr);
}

}  // namespace
