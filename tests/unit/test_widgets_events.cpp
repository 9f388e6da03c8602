// Widget events over records made directly: user events and the structures
// they become, bases served in turn, handler walks with EVENT_FUNC results,
// coalescing, the modal rule, flushes, destroy pending, timers over the
// loop, the blocking wait of WIDGET_PROCESS_EVENTS,/WHILE_MANAGED and the
// lock after a failing handler. Handlers are compiled in the session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/wevents.h"
#include "kwo/winloop.h"
#include "widgets/wevents.h"
#include "widgets/widget.h"
#include "runtime/longjump.h"
#include "wintoolkit/wtk_headless.h"

namespace {

// SetUpTestSuite stores the mkdtemp path here, SetUp compiles wev_routines.pro from it before each
// test, and TearDownTestSuite removes the directory. The path therefore has to stay unchanged for
// the whole suite.
std::string g_dir;

// Every handler logs ID, TOP and HANDLER of the event it gets (draw
// handlers log ID, TYPE and X).
const char *kRoutines =
    "pro wev_log, v\n"
    "  common wev_c, log\n"
    "  log = n_elements(log) gt 0 ? [log, long(v)] : [long(v)]\n"
    "end\n"
    "pro wev_clear\n"
    "  common wev_c, log\n"
    "  log = 0\n"
    "  junk = temporary(log)\n"
    "end\n"
    "function wev_get\n"
    "  common wev_c, log\n"
    "  return, n_elements(log) gt 0 ? log : [0L]\n"
    "end\n"
    "pro wev_pro, ev\n"
    "  wev_log, [ev.id, ev.top, ev.handler]\n"
    "end\n"
    "function wev_pass, ev\n"
    "  wev_log, [ev.id, ev.top, ev.handler]\n"
    "  return, ev\n"
    "end\n"
    "function wev_swallow, ev\n"
    "  wev_log, [ev.id, ev.top, ev.handler]\n"
    "  return, 0\n"
    "end\n"
    "function wev_bad, ev\n"
    "  return, {a: 1L}\n"
    "end\n"
    "pro wev_fail, ev\n"
    "  message, 'handler failed'\n"
    "end\n"
    "pro wev_draw, ev\n"
    "  wev_log, [ev.id, ev.type, ev.x]\n"
    "end\n"
    "pro wev_again, ev\n"
    "  wev_log, ev.id\n"
    "  wev_unit_queue, ev.id\n"
    "end\n"
    "pro wev_kill, ev\n"
    "  wev_log, [ev.id, ev.top, ev.handler]\n"
    "  wev_unit_destroy, ev.top\n"
    "end\n"
    "function wev_err, stmt\n"
    "  catch, err\n"
    "  if err ne 0 then begin\n"
    "    catch, /cancel\n"
    "    return, !error_state.msg\n"
    "  endif\n"
    "  r = execute(stmt, 1, 1)\n"
    "  if r eq 0 then return, !error_state.msg\n"
    "  return, ''\n"
    "end\n"
    "pro wev_take, nowait = nowait\n"
    "  e = widget_event(nowait = keyword_set(nowait))\n"
    "  wev_log, [e.id, e.top, e.handler]\n"
    "end\n";

// An id that the hash does not find is ignored, so the procedure raises no error for a widget that
// is already gone. wev_kill calls it with ev.top, which means the destroy runs while the event of
// that same base is being dispatched.
void unit_destroy(int, KWO_VARIABLE *argv[], char *) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(argv[0])));
  if (w) KWO_WidgetToolkit.destroy(w);
}
// WEV_UNIT_QUEUE, id: queues an own event for the widget (a producer that
// keeps events coming).
void unit_queue(int, KWO_VARIABLE *argv[], char *) {
  // The new event carries no SELECT value of its own, which is enough because wev_again reads just
  // ev.id.
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(argv[0])));
  if (w) KWO_WidgetEventNew(w);
}
// SetUpTestSuite passes the number of rows as a literal 2 to KWO_SysRtnAdd, so a row added here
// needs that count raised too.
KWO_SYSFUN_DEF2 unit_procedures[] = {
    {(KWO_SYSRTN_GENERIC)unit_destroy, "WEV_UNIT_DESTROY", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)unit_queue, "WEV_UNIT_QUEUE", 1, 1, 0, nullptr},
};

// The tests take 1 as the status of a statement that ran through. A caller that expects the
// statement to be broken off ignores the result.
int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

// The message of the error that stmt raised ('' when none).
std::string error_of(const std::string &stmt) {
  // The statement becomes a string literal in the language, where a quote inside is written twice:
  // print, 'a' is sent as wev_err('print, ''a'''). Without the doubling the literal would end at
  // the first inner quote.
  std::string quoted;
  for (char c : stmt) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  // wev_err catches the error and returns its message, so this outer assignment gives 1 even when
  // stmt itself fails.
  EXPECT_EQ(run("wev_msg = wev_err('" + quoted + "')"), 1);
  KWO_VARIABLE *v = KWO_GetVarAddr("WEV_MSG");
  // The "?" keeps a broken lookup apart from the empty string, which means that stmt raised
  // nothing.
  if (!v || v->type != TYP_STRING) return "?";
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}
// The suffix makes the literal a long. A bare number has another type, as the refused {ID: 0, ...}
// case below shows.
std::string lid(const WIDGET_REC *w) { return std::to_string(w->id) + "L"; }

// Returns the whole log as one flat list, so a handler that logs three ids adds three numbers to
// it.
std::vector<KWO_LONG> log_values() {
  KWO_VARIABLE *r = nullptr;
  EXPECT_EQ(KWO_CallRoutineByString("WEV_GET", &r, 0, nullptr, nullptr, 0), 0);
  std::vector<KWO_LONG> out;
  if (!r) return out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &n, &data, 0);
  const auto *v = reinterpret_cast<const KWO_LONG *>(data);
  // wev_get answers [0L] for an empty log, and this turns that into an empty vector. A log that
  // holds a single 0 reads as empty too, so a test that wants to see a zero must log something
  // beside it.
  if (!(n == 1 && v[0] == 0)) out.assign(v, v + n);
  // The values were copied into out first because v points into the data of r, which is gone after
  // this call.
  if (r->flags & VAR_TEMPORARY) KWO_Deltmp(r);
  return out;
}

using V = std::vector<KWO_LONG>;
// The cast to the signed type lets ids stand in the brace lists of V, where a narrowing conversion
// does not compile.
KWO_LONG L(const WIDGET_REC *w) { return static_cast<KWO_LONG>(w->id); }

// By default the base counts for the managed-event functions. Passing KWO_WSTATE_REALIZED alone
// gives one whose events KWO_managed_events_pending leaves out. The bits are ORed in, so whatever
// the record was created with stays.
WIDGET_REC *base(uint64_t state = KWO_WSTATE_REALIZED | KWO_WSTATE_MANAGED) {
  WIDGET_REC *b = KWO_WidgetRecordNew(&WIDGET_ROOT, 0, 0, KWO_WIDGET_BASE);
  b->state |= state;
  return b;
}
// A child gets just the realized bit; in these tests being managed is a matter of its base.
WIDGET_REC *child(WIDGET_REC *p, int type) {
  WIDGET_REC *w = KWO_WidgetRecordNew(p, 0, 0, type);
  w->state |= KWO_WSTATE_REALIZED;
  return w;
}

// Fills the widget's event slot and replaces the handler that was there. An empty name clears the
// slot to null. The kind must fit the routine: the result of a function decides whether the walk
// goes on, while a procedure ends it.
void handler(WIDGET_REC *w, const char *name, int kind) {
  KWO_STRING s{};
  s.s = const_cast<char *>(name);
  s.slen = static_cast<decltype(s.slen)>(std::strlen(name));
  KWO_WidgetSetCallback(s.s, kind, &w->callbacks[KWO_WCB_EVENT]);
}

// A button event with SELECT = sel.
void button_event(WIDGET_REC *w, KWO_LONG sel) {
  // The record is already in the queue when SELECT is written. That works because nothing
  // dispatches between the two lines.
  WIDGET_EVENT_REC *e = KWO_WidgetEventNew(w);
  std::memcpy(e->payload.data + KWO_WEV_OWN_OFFSET, &sel, sizeof sel);
}

// Tags count from 0 and the first three are ID, TOP and HANDLER, so 3 is the first field of the
// event's own. For WIDGET_DRAW, 3 is TYPE and 4 is X. Asking the definition for the offset keeps
// the tests right if padding or field order changes the layout.
KWO_MEMINT tag_offset(const char *sname, int tag) { return KWO_StructGetNamedDefByStr(sname)->tags[tag].offset; }

// A draw-widget event of TYPE type at X = x.
void draw_event(WIDGET_REC *w, KWO_INT type, KWO_LONG x) {
  // TYPE is a KWO_INT and X a KWO_LONG, so each copy takes its size from the parameter. Changing a
  // parameter's type would write the wrong number of bytes into the payload.
  WIDGET_EVENT_REC *e = KWO_WidgetEventNew(w);
  std::memcpy(e->payload.data + tag_offset("WIDGET_DRAW", 3), &type, sizeof type);
  std::memcpy(e->payload.data + tag_offset("WIDGET_DRAW", 4), &x, sizeof x);
}

// Events of all widgets below a base hang in the queue of that base, so top has to be the base
// itself. Entries of the global queue at WIDGET_ROOT are not counted.
int queued(const WIDGET_REC *top) {
  int n = 0;
  for (WIDGET_EVENT_REC *e = top->queue_head; e; e = e->next) ++n;
  return n;
}

// Counts the blocking waits of slot 8.
int g_block_waits = 0;
// Must hold the toolkit's own function before counting_wait is put into the slot, since
// counting_wait calls through it without a test for null.
int (*g_real_wait)(int) = nullptr;
int counting_wait(int block) {
  // Calls with block 0 are passed on uncounted, so the counter shows real waiting and not polling.
  if (block) ++g_block_waits;
  return g_real_wait(block);
}

// Starts the session once for the suite and gives each test an empty widget tree, freshly compiled
// handlers and an empty log. The checks in TearDown apply to every test here: the widget lock must
// be free and the global queue empty, however the test ended.
class WidgetEvents : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // The two procedures are registered before SetUp compiles the handlers that call them.
    ASSERT_EQ(KWO_SysRtnAdd(unit_procedures, 0, 2), 1);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kwo_wevents_unit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen((g_dir + "/wev_routines.pro").c_str(), "w");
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
    KWO_WidgetDestroyAll(1);
    // Leaves any routine in which an earlier test stopped on an error. Otherwise the statements
    // and variable lookups of this test would work in that routine's scope and not at the main
    // level.
    run("retall");
    ASSERT_EQ(run(".compile " + g_dir + "/wev_routines.pro"), 1);
    ASSERT_EQ(run("wev_clear"), 1);
  }
  void TearDown() override {
    // Widgets go first, then what is left in the modal list. Each removal moves the next entry to
    // list[0], so the loop ends when the count reaches 0.
    KWO_WidgetDestroyAll(1);
    while (KWO_WidgetModalList.count) KWO_WidgetModalListRemove(KWO_WidgetModalList.list[0]);
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
    EXPECT_EQ(WIDGET_ROOT.queue_head, nullptr);
  }
};

TEST_F(WidgetEvents, UserEventBecomesItsStructureWithIdsFilled) {
  WIDGET_REC *b = base();
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  // HANDLER is set to 7 to show that the value given by the sender does not survive: it comes back
  // as 0, while ID and TOP come back as the button and its base.
  ASSERT_EQ(run("widget_control_send = {ID: 0L, TOP: 0L, HANDLER: 7L, SELECT: 5L}"), 1);
  KWO_VARIABLE *v = KWO_GetVarAddr("WIDGET_CONTROL_SEND");
  ASSERT_NE(v, nullptr);
  KWO_WidgetSendUserEvent(btn, v);
  EXPECT_EQ(v->type, TYP_UNDEFINED) << "a variable gives its value up";
  EXPECT_EQ(KWO_managed_events_pending(), 1);
  ASSERT_EQ(run("e = widget_event() & wev_log, [e.id, e.top, e.handler, e.select]"), 1);
  EXPECT_EQ(log_values(), (V{L(btn), L(b), 0, 5}));
  EXPECT_EQ(KWO_managed_events_pending(), 0);
}

TEST_F(WidgetEvents, BadSendEventValuesAreRefused) {
  WIDGET_REC *b = base();
  // The three values fail for different reasons: wrong tag names, an ID that is not a long, and no
  // HANDLER tag. None of them may leave an entry in the queue.
  const char *cases[] = {"{A: 1L, B: 2L, C: 3L}", "{ID: 0, TOP: 0L, HANDLER: 0L}", "{ID: 0L, TOP: 0L}"};
  for (const char *c : cases) {
    ASSERT_EQ(run(std::string("wev_bad_value = ") + c), 1);
    KWO_VARIABLE *v = KWO_GetVarAddr("WEV_BAD_VALUE");
    ASSERT_NE(v, nullptr);
    EXPECT_THROW(KWO_WidgetSendUserEvent(b, v), kwo::LongJump) << c;
  }
  EXPECT_EQ(b->queue_head, nullptr);
}

TEST_F(WidgetEvents, TwoBasesAreServedInTurn) {
  WIDGET_REC *a = base();
  WIDGET_REC *b = base();
  WIDGET_REC *ba = child(a, KWO_WIDGET_BUTTON);
  WIDGET_REC *bb = child(b, KWO_WIDGET_BUTTON);
  handler(a, "wev_pro", KWO_WCB_PROCEDURE);
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  for (int i = 0; i < 2; ++i) button_event(ba, 1);
  for (int i = 0; i < 2; ++i) button_event(bb, 1);
  // One call serves them all, one base after the other.
  ASSERT_EQ(run("wev_take, /nowait"), 1);
  // Both events of the first base were queued before those of the second, yet the order is ba, bb,
  // ba, bb: one event per base and turn. Each group of three is ID, TOP, HANDLER. The last three
  // zeros are logged by wev_take itself, for the empty event it gets once nothing is left.
  EXPECT_EQ(log_values(), (V{L(ba), L(a), L(a), L(bb), L(b), L(b), L(ba), L(a), L(a), L(bb), L(b), L(b), 0, 0, 0}));
}

TEST_F(WidgetEvents, HandlerWalkWithFunctionResults) {
  WIDGET_REC *b = base();
  WIDGET_REC *row = child(b, KWO_WIDGET_BASE);
  WIDGET_REC *btn = child(row, KWO_WIDGET_BUTTON);
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  handler(btn, "wev_pass", KWO_WCB_FUNCTION);
  // The button's function passes the event on; the row has no handler; the
  // base's procedure gets it with its own id as HANDLER.
  button_event(btn, 1);
  ASSERT_EQ(run("wev_take, /nowait"), 1);
  // The first group comes from wev_pass with the button as HANDLER, the second from wev_pro with
  // the base as HANDLER. The zeros say that the procedure ended the walk, so nothing was returned
  // to the caller.
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(btn), L(btn), L(b), L(b), 0, 0, 0}));
  // A function answering 0 swallows it.
  ASSERT_EQ(run("wev_clear"), 1);
  handler(btn, "wev_swallow", KWO_WCB_FUNCTION);
  button_event(btn, 1);
  ASSERT_EQ(run("wev_take, /nowait"), 1);
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(btn), 0, 0, 0}));
  // Without handlers the event comes back from WIDGET_EVENT.
  ASSERT_EQ(run("wev_clear"), 1);
  handler(btn, "", KWO_WCB_FUNCTION);
  handler(b, "", KWO_WCB_PROCEDURE);
  EXPECT_EQ(btn->callbacks[KWO_WCB_EVENT], nullptr);
  button_event(btn, 1);
  ASSERT_EQ(run("wev_take, /nowait"), 1);
  // Here the group is logged by wev_take alone. HANDLER is 0 because no handler took the event.
  EXPECT_EQ(log_values(), (V{L(btn), L(b), 0}));
}

TEST_F(WidgetEvents, IdWaitStopsTheWalkAtTheListedWidget) {
  WIDGET_REC *b = base();
  WIDGET_REC *row = child(b, KWO_WIDGET_BASE);
  WIDGET_REC *btn = child(row, KWO_WIDGET_BUTTON);
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  handler(btn, "wev_pass", KWO_WCB_FUNCTION);
  button_event(btn, 1);
  // The walk starts at the button, whose function passes the event on, and then reaches the row
  // that is being waited for. There it ends and the event is returned, so wev_pro of the base does
  // not run. The returned HANDLER is 0, although wev_pass handed the event back with the button's
  // id in it.
  ASSERT_EQ(run("e = widget_event(" + lid(row) + ") & wev_log, [e.id, e.top, e.handler]"), 1);
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(btn), L(btn), L(b), 0}));
}

// The error leaves the dispatch by a long jump, from the check of the function result in the first
// half and from inside the handler in the second. Both ways have to give the widget lock back, or
// the next wait would start at the wrong depth.
TEST_F(WidgetEvents, BadFunctionResultAndFailingHandlerLeaveTheLockFree) {
  WIDGET_REC *b = base();
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  handler(btn, "wev_bad", KWO_WCB_FUNCTION);
  button_event(btn, 1);
  EXPECT_EQ(error_of("e = widget_event(/nowait)"), "Invalid event returned by user event routine: WEV_BAD.");
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  handler(btn, "wev_fail", KWO_WCB_PROCEDURE);
  button_event(btn, 1);
  EXPECT_EQ(error_of("e = widget_event(/nowait)"), "WEV_FAIL: handler failed");
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  // The session goes on and the queue still works.
  handler(btn, "", KWO_WCB_PROCEDURE);
  // SELECT is 3 where the failed events had 1, so the value read back proves that neither of those
  // was left in the queue.
  button_event(btn, 3);
  ASSERT_EQ(run("wev_clear & e = widget_event(/nowait) & wev_log, e.select"), 1);
  EXPECT_EQ(log_values(), (V{3}));
}

TEST_F(WidgetEvents, MethodNamesAreRefusedAsCallbacks) {
  WIDGET_REC *b = base();
  KWO_STRING s{};
  s.s = const_cast<char *>("obj::method");
  // The length is written by hand and must match the literal: 3 + 2 + 6 = 11 characters. The
  // refusal has to leave the slot null and the lock at depth 0.
  s.slen = 11;
  EXPECT_THROW(KWO_WidgetSetCallback(s.s, 0, &b->callbacks[KWO_WCB_EVENT]), kwo::LongJump);
  EXPECT_EQ(b->callbacks[KWO_WCB_EVENT], nullptr);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
}

TEST_F(WidgetEvents, MotionEventsCoalesceToTheLast) {
  WIDGET_REC *b = base();
  WIDGET_REC *d = child(b, KWO_WIDGET_DRAW);
  d->options |= 0x2;  // motion events
  handler(d, "wev_draw", KWO_WCB_PROCEDURE);
  draw_event(d, 0, 99);  // a press is no motion
  // Ten motion events, TYPE 2, follow the press in the same queue. They come out as one event with
  // X = 10, while the press keeps its own entry with X = 99.
  for (KWO_LONG x = 1; x <= 10; ++x) draw_event(d, 2, x);
  ASSERT_EQ(run("widget_process_events"), 1);
  EXPECT_EQ(log_values(), (V{L(d), 0, 99, L(d), 2, 10}));
  // The widget keeps a pointer to its last queued event. It must be null once that event is taken
  // out, or it would point at a record that has left the queue.
  EXPECT_EQ(d->queue_tail, nullptr);
}

TEST_F(WidgetEvents, ModalRuleTestsEveryCandidateLikeTheHead) {
  WIDGET_REC *app = base();
  WIDGET_REC *btn = child(app, KWO_WIDGET_BUTTON);
  WIDGET_REC *d = child(app, KWO_WIDGET_DRAW);
  WIDGET_REC *dialog = base();
  KWO_WidgetModalListAdd(dialog);
  // Adding the same dialog again must not make a second entry; otherwise a single removal would
  // leave the application held.
  KWO_WidgetModalListAdd(dialog);
  EXPECT_EQ(KWO_WidgetModalList.count, 1);
  // The button's event at the head is held while the dialog is modal; the
  // draw widget's event behind it is delivered although its predecessor in
  // the queue is neither modal nor a draw widget.
  button_event(btn, 1);
  draw_event(d, 0, 7);
  ASSERT_EQ(run("e = widget_event(" + lid(app) + ", /nowait) & wev_log, [e.id, e.x]"), 1);
  EXPECT_EQ(log_values(), (V{L(d), 7}));
  EXPECT_EQ(queued(app), 1);
  // A button of the dialog behind a held event of the application: waiting
  // on the dialog serves it; waiting on the application serves nothing.
  WIDGET_REC *ok = child(dialog, KWO_WIDGET_BUTTON);
  button_event(ok, 2);
  // The application's only event is still held, so this call finds nothing and logs an ID of 0.
  // The next call waits on the dialog and gets its button.
  ASSERT_EQ(run("wev_clear & e = widget_event(" + lid(app) + ", /nowait) & wev_log, e.id"), 1);
  ASSERT_EQ(run("e = widget_event(" + lid(dialog) + ", /nowait) & wev_log, e.id"), 1);
  EXPECT_EQ(log_values(), (V{0, L(ok)}));
  // Once the dialog is gone the held event comes.
  ASSERT_EQ(run("wev_unit_destroy, " + std::to_string(dialog->id)), 1);
  EXPECT_EQ(KWO_WidgetModalList.count, 0);
  ASSERT_EQ(run("wev_clear & e = widget_event(/nowait) & wev_log, e.id"), 1);
  EXPECT_EQ(log_values(), (V{L(btn)}));
}

TEST_F(WidgetEvents, DestroyFlushesTheSubtreesEvents) {
  WIDGET_REC *b = base();
  WIDGET_REC *row = child(b, KWO_WIDGET_BASE);
  WIDGET_REC *inner = child(row, KWO_WIDGET_BUTTON);
  WIDGET_REC *other = child(b, KWO_WIDGET_BUTTON);
  button_event(inner, 1);
  button_event(other, 2);
  // The queue of b is now inner, other, inner, with one more entry for b in the global queue.
  // Destroying the row must cut out the first and the last entry, so both ends of the list have to
  // be repaired.
  button_event(inner, 3);
  KWO_WidgetEventNewGlobal(b);
  ASSERT_EQ(run("wev_unit_destroy, " + std::to_string(row->id)), 1);
  EXPECT_EQ(queued(b), 1);
  EXPECT_EQ(b->queue_tail, b->queue_head);
  EXPECT_EQ(b->queue_head->widget, other);
  // The one event left is head and tail of the base's queue and also the tail kept by its own
  // widget.
  EXPECT_EQ(other->queue_tail, b->queue_head);
  ASSERT_EQ(run("wev_unit_destroy, " + std::to_string(b->id)), 1);
  EXPECT_EQ(WIDGET_ROOT.queue_head, nullptr) << "the global entry of the base goes with it";
}

TEST_F(WidgetEvents, PendingDestroyIsDoneByTheNextWait) {
  WIDGET_REC *b = base();
  const KWO_ULONG id = b->id;
  b->state |= KWO_WSTATE_DESTROY_PENDING;
  ASSERT_EQ(run("wev_log, widget_peek_event()"), 1);
  // This call has no /nowait and still returns: the wait carries out the pending destroy, finds no
  // widget left to wait for and gives an empty event. The log is the 1 from widget_peek_event and
  // then three zeros.
  ASSERT_EQ(run("wev_take"), 1);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, id), nullptr);
  EXPECT_EQ(log_values(), (V{1, 0, 0, 0}));
}

TEST_F(WidgetEvents, TimerGivesOneEventAndWaitBlocksForIt) {
  WIDGET_REC *b = base();
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  KWO_WidgetToolkit.set_timer(b, 0);
  // The event manager's loop: the handler ends it by destroying the base.
  handler(b, "wev_kill", KWO_WCB_PROCEDURE);
  g_real_wait = KWO_WidgetToolkit.wait_event;
  g_block_waits = 0;
  KWO_WidgetToolkit.wait_event = counting_wait;
  const int status = run("widget_process_events, /while_managed");
  // The slot is restored before the status is checked. A failing ASSERT returns at once and would
  // otherwise leave counting_wait in place for the following tests.
  KWO_WidgetToolkit.wait_event = g_real_wait;
  ASSERT_EQ(status, 1);
  EXPECT_EQ(log_values(), (V{L(b), L(b), L(b)}));
  EXPECT_GE(g_block_waits, 1) << "the loop waits when nothing is there";
  EXPECT_EQ(WIDGET_ROOT.first_child, nullptr);
}

TEST_F(WidgetEvents, TimerOfADestroyedWidgetGivesNothing) {
  WIDGET_REC *b = base();
  WIDGET_REC *t = child(b, KWO_WIDGET_BUTTON);
  KWO_WidgetToolkit.set_timer(t, 0);
  ASSERT_EQ(run("wev_unit_destroy, " + std::to_string(t->id)), 1);
  // A second timer on the base shows that the loop ran past the first.
  KWO_WidgetToolkit.set_timer(b, 0.02);
  ASSERT_EQ(run("wev_take"), 1);
  EXPECT_EQ(log_values(), (V{L(b), L(b), 0}));
  EXPECT_EQ(queued(b), 0);
}

TEST_F(WidgetEvents, ProcessEventsRunsTheHandlersAndTellsTheHost) {
  WIDGET_REC *b = base();
  WIDGET_REC *unmanaged = base(KWO_WSTATE_REALIZED);
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  button_event(child(unmanaged, KWO_WIDGET_BUTTON), 1);
  EXPECT_EQ(KWO_managed_events_pending(), 0) << "an unmanaged base's events do not count";
  button_event(btn, 1);
  EXPECT_EQ(KWO_managed_events_pending(), 1);
  ASSERT_EQ(run("widget_process_events"), 1);
  // The unmanaged base still has an event queued, but widget_process_events runs just the handler
  // for the managed one.
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(b)}));
  EXPECT_EQ(KWO_managed_events_pending(), 0);
}

TEST_F(WidgetEvents, InterruptInsideTheWaitEndsTheStatementOnly) {
  // The managed base gives widget_event something to wait for; without a widget the call would not
  // stay in the loop.
  base();
  // Ctrl+C arrives while the dispatch waits: the signal handler's request,
  // made from inside the loop.
  KWO_LoopTimeoutAdd(0, [](void *) { KWO_BailOut(1); }, nullptr);
  run("e = widget_event()");
  // The broken-off statement may leave the session inside a routine, so it is brought back to the
  // main level before the message is read.
  ASSERT_EQ(run("retall"), 1);
  ASSERT_EQ(run("wev_msg = !error_state.msg"), 1);
  KWO_VARIABLE *m = KWO_GetVarAddr("WEV_MSG");
  ASSERT_TRUE(m && m->type == TYP_STRING && m->value.str.slen);
  EXPECT_STREQ(m->value.str.s, "Interrupt encountered.");
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  // The session goes on.
  EXPECT_EQ(error_of("e = widget_event(/nowait)"), "");
}

}  // namespace

namespace {

TEST_F(WidgetEvents, ReaderGivesWayWhileManagedEventsWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WIDGET_REC *b = base();
  button_event(child(b, KWO_WIDGET_BUTTON), 1);
  // Sets the waiting bit by hand and leaves the other bits of the shared state word as they are.
  // The reader is then asked with an empty pipe, so its answer cannot come from input.
  __atomic_fetch_or(&KWO_WinGuiState, KWO_WIN_GUI_WAITING, __ATOMIC_ACQ_REL);  // the queueing is past
  EXPECT_EQ(KWO_LoopWaitInput(fds[0], 1), 2) << "events of a managed base: the reader answers 2";
  ASSERT_EQ(run("widget_process_events"), 1);
  EXPECT_EQ(KWO_managed_events_pending(), 0);
  // A typed line is read once nothing waits.
  ASSERT_EQ(write(fds[1], "x\n", 2), 2);
  EXPECT_EQ(KWO_LoopWaitInput(fds[0], 1), 1);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(WidgetEvents, QueuedUserValuesKeepTheirHeapVariables) {
  WIDGET_REC *b = base();
  ASSERT_EQ(run("wev_sent = {ID: 0L, TOP: 0L, HANDLER: 0L, P: ptr_new(42L)}"), 1);
  // Sending takes the value out of WEV_SENT, so from here the queued event holds the one reference
  // to the heap variable. heap_gc must count the queue as a user of it, or *e.p would no longer be
  // valid after the collection.
  KWO_WidgetSendUserEvent(b, KWO_GetVarAddr("WEV_SENT"));
  ASSERT_EQ(run("heap_gc"), 1);
  ASSERT_EQ(run("e = widget_event(/nowait) & wev_log, *e.p & ptr_free, e.p"), 1);
  EXPECT_EQ(log_values(), (V{42}));
}

}  // namespace

namespace {

// Which structure each kind of event becomes.
TEST_F(WidgetEvents, EventsBecomeTheStructureOfTheirKindTypeAndTYPE) {
  // type_word is written to the first own field, where several widget types keep TYPE. The same
  // text widget gives WIDGET_TEXT_STR for 1 and WIDGET_TEXT_SEL for 3, while a browser event of
  // type 9 takes the plain WIDGET_BROWSER.
  struct Case {
    int widget_type;
    int kind;
    KWO_INT type_word;
    const char *name;
  } cases[] = {
      {KWO_WIDGET_BUTTON, KWO_WEV_OWN, 0, "WIDGET_BUTTON"},
      {KWO_WIDGET_SLIDER, KWO_WEV_OWN, 0, "WIDGET_SLIDER"},
      {KWO_WIDGET_STUB, KWO_WEV_OWN, 0, "WIDGET_STUB"},
      {KWO_WIDGET_TEXT, KWO_WEV_OWN, 1, "WIDGET_TEXT_STR"},
      {KWO_WIDGET_TEXT, KWO_WEV_OWN, 3, "WIDGET_TEXT_SEL"},
      {KWO_WIDGET_TABLE, KWO_WEV_OWN, 4, "WIDGET_TABLE_CELL_SEL"},
      {KWO_WIDGET_TABLE, KWO_WEV_OWN, 11, "WIDGET_TABLE_CELL_CLICK"},
      {KWO_WIDGET_TREE, KWO_WEV_OWN, 2, "WIDGET_TREE_CHECKED"},
      {KWO_WIDGET_BROWSER, KWO_WEV_OWN, 3, "WIDGET_BROWSER_ERROR"},
      {KWO_WIDGET_BROWSER, KWO_WEV_OWN, 10, "WIDGET_BROWSER_DOWNLOAD"},
      {KWO_WIDGET_BROWSER, KWO_WEV_OWN, 9, "WIDGET_BROWSER"},
      {KWO_WIDGET_BUTTON, KWO_WEV_TIMER, 0, "WIDGET_TIMER"},
      {KWO_WIDGET_DRAW, KWO_WEV_TRACKING, 0, "WIDGET_TRACKING"},
      {KWO_WIDGET_BASE, KWO_WEV_KILL_REQUEST, 0, "WIDGET_KILL_REQUEST"},
      {KWO_WIDGET_TEXT, KWO_WEV_KBRD_FOCUS, 0, "WIDGET_KBRD_FOCUS"},
      {KWO_WIDGET_LIST, KWO_WEV_CONTEXT, 0, "WIDGET_CONTEXT"},
      {KWO_WIDGET_BASE, KWO_WEV_TLB_MOVE, 0, "WIDGET_TLB_MOVE"},
      {KWO_WIDGET_BASE, KWO_WEV_TLB_ICONIFY, 0, "WIDGET_TLB_ICONIFY"},
      {KWO_WIDGET_DRAW, KWO_WEV_DROP, 0, "WIDGET_DROP"},
  };
  WIDGET_REC *b = base();
  for (const Case &c : cases) {
    // The kinds for a base use b itself, so ID and TOP are the same there. Other types get a new
    // child of b in each round.
    WIDGET_REC *w = c.widget_type == KWO_WIDGET_BASE ? b : child(b, c.widget_type);
    WIDGET_EVENT_REC *e = KWO_WidgetEventNew(w);
    // KWO_WidgetEventNew queues the record first and the kind is set afterwards, which is early
    // enough because the structure is chosen at conversion.
    e->kind = c.kind;
    std::memcpy(e->payload.data + KWO_WEV_OWN_OFFSET, &c.type_word, sizeof c.type_word);
    int gone = 0;
    WIDGET_EVENT_REC *got = KWO_WidgetEventDequeue(w, &gone);
    // Each round takes out the event it queued, so the record returned must be the very one just
    // made.
    ASSERT_EQ(got, e) << c.name;
    KWO_VARIABLE *s = KWO_WidgetEventToStruct(got, w->type);
    EXPECT_STREQ(KWO_StructDefName(s->value.s.sdef), c.name);
    // ID, TOP and HANDLER are the first three longs of every event structure, so they can be read
    // as an array without asking for tag offsets.
    const KWO_LONG *ids = reinterpret_cast<const KWO_LONG *>(s->value.arr->data);
    EXPECT_EQ(ids[0], L(w)) << c.name;
    EXPECT_EQ(ids[1], L(b)) << c.name;
    EXPECT_EQ(ids[2], 0) << c.name;
    KWO_Deltmp(s);
  }
  EXPECT_EQ(b->queue_head, nullptr);
}

// A text event's string goes into the structure, and one flushed unread is
// freed with its record.
TEST_F(WidgetEvents, PayloadStringsBelongToTheStructureOrGoWithTheRecord) {
  WIDGET_REC *b = base();
  WIDGET_REC *t = child(b, KWO_WIDGET_TEXT);
  for (int i = 0; i < 2; ++i) {
    WIDGET_EVENT_REC *e = KWO_WidgetEventNew(t);
    const KWO_INT type = 1;
    std::memcpy(e->payload.data + tag_offset("WIDGET_TEXT_STR", 3), &type, sizeof type);
    // The string is stored inside the payload at the STR tag, so the record owns it until the
    // event is converted or flushed.
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(e->payload.data + tag_offset("WIDGET_TEXT_STR", 5)),
                 "typed text that is longer than a short string");
  }
  ASSERT_EQ(run("e = widget_event(/nowait) & wev_log, strlen(e.str)"), 1);
  // The text has 45 characters. The first event is read by the script, and the second stays queued
  // for the flush below.
  EXPECT_EQ(log_values(), (V{45}));
  KWO_WidgetFlushEvents(t);
  EXPECT_EQ(b->queue_head, nullptr);
}

TEST_F(WidgetEvents, NotifyRealizeRunsChildrenFirstOnce) {
  ASSERT_EQ(run(".compile " + g_dir + "/wev_routines.pro"), 1);
  WIDGET_REC *b = base();
  WIDGET_REC *c = child(b, KWO_WIDGET_BUTTON);
  for (WIDGET_REC *w : {b, c}) {
    KWO_STRING s{};
    // wev_log serves as the callback directly. It is called with the widget's id as its one
    // argument, so the log is the order of the calls.
    s.s = const_cast<char *>("wev_log");
    s.slen = 7;
    KWO_WidgetSetCallback(s.s, KWO_WCB_PROCEDURE, &w->callbacks[KWO_WCB_NOTIFY_REALIZE]);
  }
  KWO_WidgetCallNotifyRealize(b);
  // The first call marks each widget as done, so this one adds nothing and the log keeps two
  // entries, child before base.
  KWO_WidgetCallNotifyRealize(b);
  EXPECT_EQ(log_values(), (V{L(c), L(b)}));
  EXPECT_NE(c->state & KWO_WSTATE_NOTIFY_REALIZE_DONE, 0u);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
}

}  // namespace

namespace {

TEST_F(WidgetEvents, ProcessEventsEndsAfterTenPassesWhileEventsKeepComing) {
  WIDGET_REC *b = base();
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  handler(btn, "wev_again", KWO_WCB_PROCEDURE);
  button_event(btn, 1);
  ASSERT_EQ(run("widget_process_events"), 1);
  // The parentheses matter: this is ten copies of the id, not a list of two numbers. Each run of
  // wev_again queues the next event, and the one queued by the tenth run is still there
  // afterwards.
  EXPECT_EQ(log_values(), V(10, L(btn)));
  EXPECT_EQ(queued(b), 1);
}

TEST_F(WidgetEvents, OpsNowaitCountsTheDispatchedEvents) {
  WIDGET_REC *b = base();
  WIDGET_REC *btn = child(b, KWO_WIDGET_BUTTON);
  handler(b, "wev_pro", KWO_WCB_PROCEDURE);
  for (int i = 0; i < 3; ++i) button_event(btn, 1);
  ASSERT_EQ(run("n = widget_event(ops_nowait = 2) & wev_log, [size(n, /type), n]"), 1);
  // Two of the three events are dispatched, three numbers each. The last two numbers are the type
  // code of n and n itself.
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(b), L(btn), L(b), L(b), 2, 2}));
  EXPECT_EQ(queued(b), 1);
  // Fewer than asked: the count of those there were.
  ASSERT_EQ(run("wev_clear & n = widget_event(ops_nowait = 5) & wev_log, n"), 1);
  EXPECT_EQ(log_values(), (V{L(btn), L(b), L(b), 1}));
}

TEST_F(WidgetEvents, GlobalQueueComesFirstAndReuseKeepsOneEvent) {
  WIDGET_REC *a = base();
  WIDGET_REC *b = base();
  button_event(child(a, KWO_WIDGET_BUTTON), 1);
  WIDGET_EVENT_REC *g = KWO_WidgetEventNewGlobal(b);
  const KWO_LONG x = 640;
  std::memcpy(g->payload.data + KWO_WEV_OWN_OFFSET, &x, sizeof x);
  // The button's event was queued earlier on another base, yet the global entry is returned first.
  ASSERT_EQ(run("e = widget_event(/nowait) & wev_log, [e.id, e.top, e.x]"), 1);
  EXPECT_EQ(log_values(), (V{L(b), L(b), 640}));
  // A resize reuses the base's pending event: the last size wins.
  WIDGET_EVENT_REC *first = KWO_WidgetEventFindOrNew(b, KWO_WEV_OWN);
  WIDGET_EVENT_REC *again = KWO_WidgetEventFindOrNew(b, KWO_WEV_OWN);
  EXPECT_EQ(first, again);
  EXPECT_EQ(queued(b), 1);
  // The search goes by widget and kind, so another kind for the same base makes a second record.
  EXPECT_NE(KWO_WidgetEventFindOrNew(b, KWO_WEV_TLB_MOVE), first);
  EXPECT_EQ(queued(b), 2);
}

}  // namespace
