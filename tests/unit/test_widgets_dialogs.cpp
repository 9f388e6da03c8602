// The dialogs as requests: what a presenter is asked to show (titles,
// buttons, file types, folder, options) and how its answers, given as
// KWO_GA_DIALOG_ANSWER actions, become the routines' results: several
// chosen files as a list (a name may hold a line feed), GET_PATH,
// INDEX_OUT, closed boxes, refused answers. Also the context-menu popup and
// the blending of RGBA images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo_test_env.h"
#include "widgets/gui_action.h"
#include "widgets/wdialogs.h"
#include "ddevices/printer.h"
#include "widgets/table_model.h"
#include "wintoolkit/wtk_dialogs.h"
#include "wintoolkit/wtk_native.h"

namespace {

// The test's presenter: records the request and answers it with the
// actions the test sets.
KWO_WIN_DIALOG_PENDING g_seen;
// Tells a new request from an old one, since g_seen keeps the last request until it is
// overwritten.
bool g_seen_any = false;
// Called by sink while the request is still open. Left empty, the request gets no answer from the
// test.
std::function<void()> g_answer;

// The request is copied first and answered second, all inside the call, so the dialog routine has
// its answer by the time the presenter returns and needs no event loop.
int sink(const KWO_GUI_DIALOG_REQUEST *request) {
  g_seen = *request->pending;
  g_seen_any = true;
  if (g_answer) g_answer();
  return 1;
}

// Looked up from the ids in the request; the pointers hold only as long as those widgets exist.
WIDGET_REC *g_popup_parent = nullptr;
WIDGET_REC *g_popup_menu = nullptr;
int g_popup_x = -1, g_popup_y = -1;
void popup_sink(const KWO_GUI_POPUP_REQUEST *r) {
  g_popup_parent = KWO_WidgetHashFind(nullptr, r->owner);
  g_popup_menu = KWO_WidgetHashFind(nullptr, r->menu);
  g_popup_x = r->x;
  g_popup_y = r->y;
}

// Sends one answer. The defaults mean accepted, with row 0 and no names. The result is 1 when the
// answer was taken and 0 when it was refused or nothing was waiting. The names are lent for this
// call only, as the vector ends with it.
int answer(const char *text, int flag = 1, int index = 0, std::vector<const char *> names = {}) {
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_DIALOG_ANSWER;
  a.text = text;
  a.flag = flag;
  a.index = index;
  a.data = names.empty() ? nullptr : names.data();
  a.nformats = static_cast<KWO_INT>(names.size());
  return KWO_GuiAction(&a);
}

void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

KWO_VARIABLE *var(const char *name) { return KWO_GetVarAddr1(name, 0); }

// Scalars and arrays come back alike, a scalar as one element, and a missing or non-string
// variable as an empty list. Lengths come from slen, so a line feed within a name is kept.
std::vector<std::string> strings(const char *name) {
  std::vector<std::string> out;
  KWO_VARIABLE *v = var(name);
  if (!v || v->type != TYP_STRING) return out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i) out.emplace_back(s[i].slen ? std::string(s[i].s, (size_t)s[i].slen) : "");
  return out;
}

KWO_LONG long_of(const char *name) { return KWO_LongScalar(var(name)); }

// Installs both presenters before each test and takes them out afterwards. They are process-wide
// pointers, so a test that changes one itself relies on TearDown and the next SetUp.
class Dialogs : public kwo_test::Session {
 protected:
  void SetUp() override {
    KWO_GuiDialogSink = sink;
    KWO_GuiPopupSink = popup_sink;
    g_seen = KWO_WIN_DIALOG_PENDING{};
    g_seen_any = false;
    g_answer = nullptr;
  }
  void TearDown() override {
    KWO_GuiDialogSink = nullptr;
    KWO_GuiPopupSink = nullptr;
    g_answer = nullptr;
  }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each row is a pair of label and pattern, and the shape of the FILTER value decides how the rows
// are built.
TEST_F(Dialogs, FilterListsByShape) {
  EXPECT_EQ(KWO_WinPickFileFilterList(nullptr), (Pairs{{"*.*", "*.*"}}));
  // A vector of several patterns gives a joined row first, then one row each; *.* is added at the
  // end unless it is already there. A two-column array supplies its own labels and gets nothing
  // added, and a value that is not a string gives no rows.
  struct Case {
    const char *value;
    Pairs want;
  } cases[] = {
      {"'*.txt'", {{"*.txt", "*.txt"}, {"*.*", "*.*"}}},
      {"['*.a', '*.b']", {{"*.a;*.b", "*.a;*.b"}, {"*.a", "*.a"}, {"*.b", "*.b"}, {"*.*", "*.*"}}},
      {"['*.a', '*.*']", {{"*.a;*.*", "*.a;*.*"}, {"*.a", "*.a"}, {"*.*", "*.*"}}},
      {"['*.*']", {{"*.*", "*.*"}}},
      {"[['*.a', '*.b'], ['A files', 'B files']]", {{"A files", "*.a"}, {"B files", "*.b"}}},
      {"5", {}},
  };
  for (const Case &c : cases) {
    run(std::string("wdt_f = ") + c.value);
    EXPECT_EQ(KWO_WinPickFileFilterList(var("WDT_F")), c.want) << c.value;
  }
}

TEST_F(Dialogs, FileRequestTitlesOptionsAndFolder) {
  // Each dialog is cancelled at once; this test looks at what was asked, not at the results.
  g_answer = [] { EXPECT_EQ(answer(nullptr, 0), 1); };
  // READ and WRITE each add their own ending to the title, and an empty TITLE counts as none.
  // DIRECTORY keeps save off even with WRITE, and OVERWRITE_PROMPT has an effect only together
  // with WRITE.
  struct Case {
    const char *kw;
    const char *title;
    bool save, folders, multiple, overwrite;
  } cases[] = {
      {"", "Please Select a File", false, false, false, false},
      {"/read", "Please Select a File for Reading", false, false, false, false},
      {"/write", "Please Select a File for Writing", true, false, false, false},
      {"/read, /write", "Please Select a File for Reading for Writing", true, false, false, false},
      {"/directory", "Please Select a Directory", false, true, false, false},
      {"/directory, /write", "Please Select a Directory for Writing", false, true, false, false},
      {"title = 'Mine', /multiple_files", "Mine", false, false, true, false},
      {"title = '', /multiple_files, /write", "Please Select a File for Writing", true, false, false, false},
      {"/overwrite_prompt", "Please Select a File", false, false, false, false},
      {"/overwrite_prompt, /write", "Please Select a File for Writing", true, false, false, true},
  };
  for (const Case &c : cases) {
    // Reset for each case, or a call that showed nothing would be checked against the request
    // before it.
    g_seen_any = false;
    run(std::string("wdt_r = dialog_pickfile(") + c.kw + ")");
    ASSERT_TRUE(g_seen_any) << c.kw;
    EXPECT_EQ(g_seen.file.title, c.title) << c.kw;
    EXPECT_EQ(g_seen.file.save, c.save) << c.kw;
    EXPECT_EQ(g_seen.file.pick_folders, c.folders) << c.kw;
    EXPECT_EQ(g_seen.file.multiple, c.multiple) << c.kw;
    EXPECT_EQ(g_seen.file.overwrite_prompt, c.overwrite) << c.kw;
    // File types are sent for files only: the list is empty exactly when folders are picked.
    EXPECT_EQ(g_seen.file.filters.empty(), c.folders) << c.kw;
  }
  const std::string cwd = std::filesystem::current_path().string();
  run("wdt_r = dialog_pickfile(path = 'sub/dir', file = 'x.dat', default_extension = 'dat', /must_exist, /fix_filter)");
  // A relative PATH is placed under the current directory; an absolute one, below, is passed on
  // unchanged with its final slash.
  EXPECT_EQ(g_seen.file.folder, cwd + "/sub/dir");
  EXPECT_EQ(g_seen.file.file, "x.dat");
  EXPECT_EQ(g_seen.file.default_extension, "dat");
  EXPECT_TRUE(g_seen.file.must_exist);
  EXPECT_TRUE(g_seen.file.strict_types);
  run("wdt_r = dialog_pickfile(path = '/abs/x/')");
  EXPECT_EQ(g_seen.file.folder, "/abs/x/");
  run("wdt_r = dialog_pickfile()");
  EXPECT_EQ(g_seen.file.folder, cwd);
  run("wdt_r = dialog_pickfile(filter = ['*.a', '*.b'], index_in = 9)");
  // The two patterns make four rows: the joined one, *.a, *.b and *.*. INDEX_IN = 9 lies past
  // them, so the request falls back to 1.
  EXPECT_EQ(g_seen.file.filter_index, 1);
}

TEST_F(Dialogs, SeveralFilesTravelAsAList) {
  g_answer = [] { EXPECT_EQ(answer(nullptr, 1, 2, {"/data/a\nb.txt", "/data/c.txt"}), 1); };
  run("wdt_r = dialog_pickfile(/multiple_files, get_path = wdt_g, filter = ['*.a', '*.b'], index_out = wdt_i)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{"/data/a\nb.txt", "/data/c.txt"}));
  // GET_PATH is the folder of the chosen files and ends in a slash.
  EXPECT_EQ(strings("WDT_G"), (std::vector<std::string>{"/data/"}));
  EXPECT_EQ(long_of("WDT_I"), 2);
  // Without MULTIPLE_FILES one name comes back, as a scalar.
  run("wdt_r = dialog_pickfile(get_path = wdt_g)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{"/data/a\nb.txt"}));
  // Checked on the flag, because strings() gives the same result for a scalar and for an array of
  // one.
  EXPECT_FALSE(var("WDT_R")->flags & VAR_ARRAY);
  // A filter row past the list is not taken.
  g_answer = [] { EXPECT_EQ(answer("/d/x.a", 1, 7), 1); };
  run("wdt_r = dialog_pickfile(filter = '*.a', index_in = 0, index_out = wdt_i)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{"/d/x.a"}));
  // The filter makes only two rows, so row 7 is dropped and INDEX_OUT stays at the 0 given as
  // INDEX_IN. The file name from the same answer is still used.
  EXPECT_EQ(long_of("WDT_I"), 0);
}

// A chosen directory gets a final slash if the answer lacks one, in the result as well as in
// GET_PATH.
TEST_F(Dialogs, DirectoriesAndCancel) {
  g_answer = [] { EXPECT_EQ(answer("/data/sub", 1), 1); };
  run("wdt_r = dialog_pickfile(/directory, get_path = wdt_g)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{"/data/sub/"}));
  EXPECT_EQ(strings("WDT_G"), (std::vector<std::string>{"/data/sub/"}));
  g_answer = [] { EXPECT_EQ(answer("/ignored", 0), 1); };
  // The old value shows that a cancel overwrites GET_PATH with an empty string and does not leave
  // it alone. The text sent with the cancel is ignored.
  run("wdt_g = 'old' & wdt_r = dialog_pickfile(get_path = wdt_g)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{""}));
  EXPECT_EQ(strings("WDT_G"), (std::vector<std::string>{""}));
  // No request shown: an answer finds nothing to take.
  EXPECT_EQ(answer("/x", 1), 0);
}

TEST_F(Dialogs, MessageBoxRequestAndAnswers) {
  // def counts the buttons from 0, so DEFAULT_CANCEL gives 2 among Yes, No, Cancel and 1 among OK,
  // Cancel. Closing the box yields Cancel where there is one, and OK where that is the only
  // button.
  struct Case {
    const char *stmt;
    const char *title, *text;
    std::vector<std::string> buttons;
    int def;
    const char *reply;  // null: closed by the window manager
    const char *want;
  } cases[] = {
      {"dialog_message(['one', 'two'])", "Warning", "one\ntwo", {"OK"}, 0, nullptr, "OK"},
      {"dialog_message('q', /question, /cancel, /default_cancel)", "Question", "q", {"Yes", "No", "Cancel"}, 2,
       nullptr, "Cancel"},
      {"dialog_message('q', /question, /default_no)", "Question", "q", {"Yes", "No"}, 1, "Yes", "Yes"},
      {"dialog_message('e', /error, /cancel, /default_cancel, title = 'Oops')", "Oops", "e", {"OK", "Cancel"}, 1,
       "OK", "OK"},
      {"dialog_message('i', /information, /cancel)", "Information", "i", {"OK", "Cancel"}, 0, "Cancel", "Cancel"},
  };
  for (const Case &c : cases) {
    const char *reply = c.reply;
    // Three answers for each box: an unknown button is refused and leaves the request open, the
    // real reply is taken, and anything after that finds nothing waiting.
    g_answer = [reply] {
      EXPECT_EQ(answer("Maybe"), 0);  // no such button: the box stays
      EXPECT_EQ(answer(reply), 1);
      EXPECT_EQ(answer("OK"), 0);     // answered already
    };
    run(std::string("wdt_r = ") + c.stmt);
    EXPECT_EQ(g_seen.message.title, c.title) << c.stmt;
    EXPECT_EQ(g_seen.message.text, c.text) << c.stmt;
    EXPECT_EQ(g_seen.message.buttons, c.buttons) << c.stmt;
    EXPECT_EQ(g_seen.message.default_button, c.def) << c.stmt;
    EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{c.want})) << c.stmt;
  }
  // A question without Cancel cannot be closed.
  g_answer = [] {
    // Closing has no meaning for a box with only Yes and No; it is refused and the box stays open
    // for the answer that follows.
    EXPECT_EQ(answer(nullptr), 0);
    EXPECT_EQ(answer("No"), 1);
  };
  run("wdt_r = dialog_message('q', /question)");
  EXPECT_EQ(strings("WDT_R"), (std::vector<std::string>{"No"}));
}

// Counts on no printer being open yet. The routine must return 0 by itself, without reaching the
// presenter.
TEST_F(Dialogs, PrintJobNeedsAnOpenPrinter) {
  g_answer = [] { ADD_FAILURE() << "no dialog without a printer"; };
  run("wdt_p = dialog_printjob()");
  EXPECT_EQ(long_of("WDT_P"), 0);
  EXPECT_FALSE(g_seen_any);
}

TEST_F(Dialogs, PrinterSetupCancelledOrRefused) {
  // Flag 0 is a cancel. The second answer below is taken as an action too, but with neither name
  // nor file it leads to the same result of 0.
  g_answer = [] { EXPECT_EQ(answer(nullptr, 0), 1); };
  run("wdt_p = dialog_printersetup(title = 'P')");
  EXPECT_TRUE(g_seen_any);
  EXPECT_EQ(long_of("WDT_P"), 0);
  // Neither a destination nor a file: nothing to open.
  g_answer = [] { EXPECT_EQ(answer("", 1), 1); };
  run("wdt_p = dialog_printersetup()");
  EXPECT_EQ(long_of("WDT_P"), 0);
}

// Printer answers through the PRINTER device: a set-up printing to a file
// opens the printer on that file (nothing is drawn, so nothing is written);
// a print job then asks for copies. Scratch directory only; no lp runs.
TEST_F(Dialogs, PrinterAnswersReachThePrinter) {
  char tmpl[] = "/tmp/kwo_wdt_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Static, so that the answer lambda can use it without a capture and the text behind c_str()
  // lasts as long as the lambda may run.
  static std::string file;
  file = std::string(tmpl) + "/out.pdf";
  g_answer = [] { EXPECT_EQ(answer(nullptr, 1, 0, {file.c_str()}), 1); };
  run("wdt_p = dialog_printersetup()");
  EXPECT_EQ(long_of("WDT_P"), 1);
  const KWO_PRINTER_SETTINGS *s = KWO_PrinterGetDevMode();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->output_file, file.c_str());
  // A print job needs one copy at least; accepted, the settings are applied again.
  g_answer = [] {
    // The index field carries the number of copies here. 0 is refused and the request stays open,
    // so the 2 that follows can still be taken.
    EXPECT_EQ(answer(nullptr, 1, 0), 0);
    EXPECT_EQ(answer(nullptr, 1, 2), 1);
  };
  g_seen_any = false;
  run("wdt_p = dialog_printjob(title = 'Job')");
  EXPECT_TRUE(g_seen_any);
  EXPECT_EQ(long_of("WDT_P"), 1);
  EXPECT_STREQ(KWO_PrinterGetDevMode()->output_file, file.c_str());
  EXPECT_EQ(KWO_PrinterGetDevMode()->copies, 2) << "the copies answered";
  g_answer = [] { EXPECT_EQ(answer(nullptr, 0), 1); };
  run("wdt_p = dialog_printjob()");
  EXPECT_EQ(long_of("WDT_P"), 0);
  EXPECT_EQ(KWO_PrinterGetDevMode()->copies, 2) << "a cancelled job keeps the copies";
  std::filesystem::remove_all(tmpl);
}

TEST_F(Dialogs, ContextMenuPopup) {
  run("wdt_b = widget_base() & wdt_c = widget_base(wdt_b, /context_menu) & wdt_x = widget_button(wdt_c, value = 'x')");
  run("wdt_d = widget_draw(wdt_b, xsize = 60, ysize = 40)");
  run("widget_displaycontextmenu, wdt_b, 7, 9, wdt_c");
  ASSERT_NE(g_popup_menu, nullptr);
  // Widget ids are signed longs in the language and unsigned in the records, hence the cast.
  EXPECT_EQ(g_popup_menu->id, static_cast<KWO_ULONG>(long_of("WDT_C")));
  EXPECT_EQ(g_popup_parent->id, static_cast<KWO_ULONG>(long_of("WDT_B")));
  EXPECT_EQ(g_popup_x, 7);
  EXPECT_EQ(g_popup_y, 9);
  // A draw widget counts y from its bottom row.
  run("widget_displaycontextmenu, wdt_d, 7, 9, wdt_c");
  // The widget is 40 rows high, so row 9 from the bottom is row 40 - 9 - 1 = 30 from the top.
  EXPECT_EQ(g_popup_y, 40 - 9 - 1);
  // A base that is no context menu shows nothing.
  g_popup_menu = nullptr;
  run("widget_displaycontextmenu, wdt_b, 1, 1, wdt_b");
  EXPECT_EQ(g_popup_menu, nullptr);
  // This fixture does not destroy widgets itself in SetUp or TearDown, so the test removes its own
  // tree.
  run("widget_control, wdt_b, /destroy");
}

// The caller's structure is both question and answer: sources and a proposed user id go in; the
// chosen index, id and password come out.
TEST_F(Dialogs, ConnectionDialog) {
  const char *sources[] = {"first", "second"};
  KWO_WIDGET_CONNECT_DIALOG c{};
  c.sources = sources;
  c.nsources = 2;
  c.chosen = 0;
  std::snprintf(c.user_id, sizeof c.user_id, "given");
  // No source chosen is no answer; then the second source, a typed id and password.
  g_answer = [] {
    // With two sources the valid indices are 0 and 1, so 2 is refused and the dialog stays open
    // for the next answer. The password travels as the single entry of the name list.
    EXPECT_EQ(answer("me", 1, 2, {"pw"}), 0);
    EXPECT_EQ(answer("me", 1, 1, {"s3cret"}), 1);
  };
  EXPECT_EQ(KWO_WidgetConnectDialog(&c), 1);
  EXPECT_EQ(c.chosen, 1);
  EXPECT_STREQ(c.user_id, "me");
  EXPECT_STREQ(c.password, "s3cret");
  // Cancelled: 0, and no password is left behind.
  g_answer = [] { EXPECT_EQ(answer(nullptr, 0), 1); };
  EXPECT_EQ(KWO_WidgetConnectDialog(&c), 0);
  EXPECT_EQ(c.password[0], 0);
  // Without a presenter: cancelled at once.
  KWO_GuiDialogSink = nullptr;
  // Puts something in the buffer to see it wiped, even though no dialog can be shown.
  std::snprintf(c.password, sizeof c.password, "left");
  EXPECT_EQ(KWO_WidgetConnectDialog(&c), 0);
  // All four bytes of "left" are compared, since a zero in the first byte alone would still leave
  // the rest readable.
  EXPECT_EQ(std::string(c.password, 4), std::string(4, '\0'));
}

// The events a table's corner queues, and its repaints.
std::vector<kwo::widgets::TableEventPayload> g_table_events;
int g_repaints = 0;
// Stores the payload by value, so the test can look at the events after the click has returned.
void fake_queue(void *, const kwo::widgets::TableEventPayload *ev) { g_table_events.push_back(*ev); }
void fake_invalidate(void *) { ++g_repaints; }

// Runs the corner click against a table whose outgoing calls are replaced by the two functions
// above, so events and repaints can be counted.
TEST_F(Dialogs, TableCornerClicks) {
  run("wdt_tb = widget_base() & wdt_t = widget_table(wdt_tb, value = findgen(3, 3))");
  // Gives the click a selection to remove; with nothing selected, the change to -1 could not be
  // seen.
  run("widget_control, wdt_t, set_table_select = [1, 1, 2, 2]");
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(long_of("WDT_T")));
  ASSERT_NE(w, nullptr);
  kwo::widgets::TableModel *t = w->native->table;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->sel.left, 1);
  // Only two entries are filled and the others stay null, so this works as long as the corner
  // click calls nothing else in the table.
  kwo::widgets::TableToolkitOps ops{};
  ops.queue_event = fake_queue;
  ops.invalidate = fake_invalidate;
  const kwo::widgets::TableToolkitOps *old_ops = t->ops;
  const uint64_t old_options = t->options;
  t->ops = &ops;
  // Both kinds of events have to be switched on, one for the change of selection and one for the
  // click.
  t->options |= kwo::widgets::kTableOptAllEvents | kwo::widgets::kTableOptClickEvents;
  g_table_events.clear();
  g_repaints = 0;
  // A press with modifiers 2 | 8; the click event reports 2, so the 8 is not passed on. The
  // selection event is queued before the click event.
  EXPECT_EQ(KWO_WinTableCornerClick(w, 1, 2 | 8), 1);
  ASSERT_EQ(g_table_events.size(), 2u);
  EXPECT_EQ(g_table_events[0].type, kwo::widgets::kTableEventCellSel);
  EXPECT_EQ(g_table_events[0].sel_left, -1);
  EXPECT_EQ(g_table_events[0].sel_bottom, -1);
  EXPECT_EQ(g_table_events[1].type, kwo::widgets::kTableEventCellClick);
  EXPECT_EQ(g_table_events[1].col, -1);
  EXPECT_EQ(g_table_events[1].row, -1);
  EXPECT_EQ(g_table_events[1].press, 1);
  EXPECT_EQ(g_table_events[1].click_modifiers, 2);
  EXPECT_EQ(t->sel.left, -1);
  EXPECT_EQ(g_repaints, 1);
  // The release queues the click alone.
  EXPECT_EQ(KWO_WinTableCornerClick(w, 0, 1), 1);
  ASSERT_EQ(g_table_events.size(), 3u);
  EXPECT_EQ(g_table_events[2].release, 1);
  EXPECT_EQ(g_table_events[2].click_modifiers, 1);
  // Still 1: the press had already removed the selection, and the release repaints nothing.
  EXPECT_EQ(g_repaints, 1);
  // Not a table: nothing.
  EXPECT_EQ(KWO_WinTableCornerClick(w->parent, 1, 0), 0);
  // ops is a local variable, so the table must have its own pointer back before it is destroyed
  // and before this function ends.
  t->ops = old_ops;
  t->options = old_options;
  run("widget_control, wdt_tb, /destroy");
}

// Blends an image with an alpha plane onto one background colour, given as the three numbers after
// the image.
TEST_F(Dialogs, BitmapBlend) {
  // Two pixels: opaque (10, 20, 30) and transparent (200, 100, 50).
  run("wdt_img = bytarr(2, 1, 4) & wdt_img[*, 0, 0] = [10, 200] & wdt_img[*, 0, 1] = [20, 100] & "
      "wdt_img[*, 0, 2] = [30, 50] & wdt_img[*, 0, 3] = [255, 0]");
  KWO_VARIABLE *out = KWO_WidgetBitmapBlend(var("WDT_IMG"), 240, 241, 242, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->value.arr->n_dim, 3);
  // The result keeps width and height but has three planes; the alpha plane is used up.
  EXPECT_EQ(out->value.arr->dim[2], 3);
  const UCHAR *p = out->value.arr->data;
  EXPECT_EQ(std::vector<int>({p[0], p[2], p[4]}), std::vector<int>({10, 20, 30}));
  // The first dimension varies fastest, so with two pixels the even bytes belong to pixel 0 and
  // the odd ones to pixel 1. Alpha 0 leaves pure background.
  EXPECT_EQ(std::vector<int>({p[1], p[3], p[5]}), std::vector<int>({240, 241, 242}));
  // The blended image is a temporary that the caller has to release, once the pointer p into it is
  // no longer needed.
  KWO_Deltmp(out);
  // Grey: L = int(0.11 * 30 + 0.59 * 20 + 0.3 * 10) = 18, (18 + 255) >> 1 = 136.
  out = KWO_WidgetBitmapBlend(var("WDT_IMG"), 240, 241, 242, 1);
  ASSERT_NE(out, nullptr);
  p = out->value.arr->data;
  EXPECT_EQ(std::vector<int>({p[0], p[2], p[4]}), std::vector<int>({136, 136, 136}));
  // Greying works on the image colours only; the background of the transparent pixel stays 240,
  // 241, 242.
  EXPECT_EQ(std::vector<int>({p[1], p[3], p[5]}), std::vector<int>({240, 241, 242}));
  KWO_Deltmp(out);
  // Half alpha: each term divided on its own.
  run("wdt_img = reform(byte([100, 0, 50, 128]), 1, 1, 4)");
  out = KWO_WidgetBitmapBlend(var("WDT_IMG"), 255, 255, 255, 0);
  ASSERT_NE(out, nullptr);
  p = out->value.arr->data;
  // In numbers: 50 + 127 = 177, 0 + 127 = 127 and 25 + 127 = 152, with 100 x 128 / 255 cut to 50
  // and 50 x 128 / 255 cut to 25.
  EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>({100 * 128 / 255 + 255 * 127 / 255,
                                                                      255 * 127 / 255, 50 * 128 / 255 + 127}));
  KWO_Deltmp(out);
  // Three planes instead of four, a missing dimension, a type other than byte and a scalar. Each
  // gives null, so there is nothing to release.
  for (const char *bad : {"bytarr(2, 2, 3)", "bytarr(2, 4)", "intarr(2, 2, 4)", "5b"}) {
    run(std::string("wdt_img = ") + bad);
    EXPECT_EQ(KWO_WidgetBitmapBlend(var("WDT_IMG"), 0, 0, 0, 0), nullptr) << bad;
  }
}

}  // namespace
