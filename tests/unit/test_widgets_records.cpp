// Widget records: ids and the id hash, destroying subtrees with their
// KILL_NOTIFY routines (compiled in the session), kill groups, the clean-up
// after a KILL_NOTIFY that failed, the toolkit lock on unwinding and the
// toolkit table's first fill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "widgets/widget.h"
#include "wintoolkit/wtk_headless.h"

namespace {

// Set once by SetUpTestSuite and removed only by TearDownTestSuite. The directory has to outlive
// each test, because SetUp compiles the routines from path() again every time.
std::string g_dir;

// KILL_NOTIFY routines: procedures log their id, the function logs -id;
// wdg_kill_fail logs and then fails; wdg_kill_self destroys its own widget
// again before it logs; wdg_kill_target destroys the widget wdg_set_target
// named before it logs; wdg_kill_free asks for the main level's clean-up.
const char *kRoutines =
    "pro wdg_kill_log, id\n"
    "  common wdg_kill, log\n"
    "  log = n_elements(log) gt 0 ? [log, id] : [id]\n"
    "end\n"
    "function wdg_kill_fn, id\n"
    "  common wdg_kill, log\n"
    "  log = n_elements(log) gt 0 ? [log, -id] : [-id]\n"
    "  return, 0\n"
    "end\n"
    "pro wdg_kill_fail, id\n"
    "  common wdg_kill, log\n"
    "  log = n_elements(log) gt 0 ? [log, id] : [id]\n"
    "  message, 'kill routine failed'\n"
    "end\n"
    "pro wdg_kill_self, id\n"
    "  wdg_unit_destroy, id\n"
    "  wdg_kill_log, id\n"
    "end\n"
    "pro wdg_kill_target, id\n"
    "  common wdg_target, target\n"
    "  wdg_unit_destroy, target\n"
    "  wdg_kill_log, id\n"
    "end\n"
    "pro wdg_set_target, id\n"
    "  common wdg_target, target\n"
    "  target = id\n"
    "end\n"
    "pro wdg_kill_free, id\n"
    "  wdg_unit_free_destroyed\n"
    "  wdg_kill_log, id\n"
    "end\n"
    "pro wdg_kill_clear\n"
    "  common wdg_kill, log\n"
    "  log = 0\n"
    "  junk = temporary(log)\n"
    "end\n"
    "function wdg_kill_get\n"
    "  common wdg_kill, log\n"
    "  return, n_elements(log) gt 0 ? long(log) : [0L]\n"
    "end\n";

// Answers a snapshot by value: it does not follow later changes, so tests call it again after each
// step they want to measure.
KWO_WIDGET_HASH_STATS stats() {
  KWO_WIDGET_HASH_STATS s;
  KWO_WidgetHashStats(&s);
  return s;
}

// Both window handles are passed as 0, so the record has no window of its own. With &WIDGET_ROOT
// as the parent the record is a top-level base whose top is itself.
WIDGET_REC *make(WIDGET_REC *parent, int type = KWO_WIDGET_BASE) { return KWO_WidgetRecordNew(parent, 0, 0, type); }

// kind has to match how the routine is defined in kRoutines: wdg_kill_fn is a function and needs
// KWO_WCB_FUNCTION, the others are procedures and take the default.
void kill_notify(WIDGET_REC *w, const char *routine, int kind = KWO_WCB_PROCEDURE) {
  w->callbacks[KWO_WCB_KILL_NOTIFY] = KWO_WidgetCallbackNew(kind, routine);
}

// What the KILL_NOTIFY routines logged since the last clear (empty: none).
std::vector<KWO_LONG> kill_log() {
  // Stays null if the call yields no result; the log then reads as empty, and the EXPECT on the
  // status reports a failed call.
  KWO_VARIABLE *r = nullptr;
  EXPECT_EQ(KWO_CallRoutineByString("WDG_KILL_GET", &r, 0, nullptr, nullptr, 0), 0);
  std::vector<KWO_LONG> out;
  if (!r) return out;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &n, &data, 0);
  const auto *v = reinterpret_cast<const KWO_LONG *>(data);
  // The language side answers [0L] for an empty log. Ids start from 1 and are logged as id or -id,
  // so a lone 0 cannot be a real entry: [0] gives an empty vector, [-2, 4] gives both values.
  if (!(n == 1 && v[0] == 0)) out.assign(v, v + n);
  // The values are already copied into out, so the result can be given back here; data points into
  // r and must not be read after this.
  if (r->flags & VAR_TEMPORARY) KWO_Deltmp(r);
  return out;
}

// WDG_UNIT_DESTROY, id: destroys the widget through the toolkit, called from
// the language so that an error in a KILL_NOTIFY routine unwinds as it does
// from WIDGET_CONTROL.
void unit_destroy(int, KWO_VARIABLE *argv[], char *) {
  // The lookup goes by id, not by pointer, so a routine may name a widget that has already left
  // the hash: nothing is found and the statement still succeeds.
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(argv[0])));
  if (w) KWO_WidgetToolkit.destroy(w);
}
// WDG_UNIT_FREE_DESTROYED: the main level's clean-up, asked for from inside
// a KILL_NOTIFY routine.
void unit_free_destroyed(int, KWO_VARIABLE *[], char *) { KWO_WidgetFreeDestroyed(); }
// SetUpTestSuite passes the number of entries as a literal 2, which has to grow with this table.
// The two numbers after each name are the least and the most arguments: exactly one id for the
// first, none for the second.
KWO_SYSFUN_DEF2 unit_procedures[] = {
    {(KWO_SYSRTN_GENERIC)unit_destroy, "WDG_UNIT_DESTROY", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)unit_free_destroyed, "WDG_UNIT_FREE_DESTROYED", 0, 0, 0, nullptr},
};

// Answers the status of the statement (1: it ran to its end).
int run_destroy(WIDGET_REC *w) { return KWO_ExecuteStr(("wdg_unit_destroy, " + std::to_string(w->id)).c_str()); }

// For destroys that must succeed. A test whose KILL_NOTIFY routine fails calls run_destroy
// instead, since its status is not expected to be 1. The record is gone afterwards, so ids needed
// later are saved before the call.
void destroy(WIDGET_REC *w) { EXPECT_EQ(run_destroy(w), 1); }

// The session, the two unit procedures and the routine file are set up once for the suite.
// Records, compiled routines, the kill log and the toolkit table are renewed for each test, so a
// test may leave widgets behind or reset the session without disturbing the next one.
class WidgetRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    ASSERT_EQ(KWO_SysRtnAdd(unit_procedures, 0, 2), 1);
    // A writable array, because mkdtemp replaces the X's in place; g_dir may only be taken from it
    // after the call.
    char tmpl[] = "/tmp/kwo_widgets_unit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen(path().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRoutines, f);
    // Closing flushes the text to disk, which has to happen before the first SetUp compiles the
    // file.
    std::fclose(f);
  }
  static std::string path() { return g_dir + "/wdg_kill_log.pro"; }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    // A directory that cannot be removed is only reported; it does not fail the suite.
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void SetUp() override {
    // With 1 the records go without running their KILL_NOTIFY routines and the next id is 1 again,
    // which the tests with literal ids rely on.
    KWO_WidgetDestroyAll(1);
    ASSERT_EQ(stats().records, 0u);
    // Compiled for each test: a session reset drops them.
    ASSERT_EQ(KWO_ExecuteStr((".compile " + path()).c_str()), 1);
    // Has to follow the compile, since wdg_kill_clear is defined in that file. It leaves the log
    // variable undefined, so the first routine to log starts a new array.
    ASSERT_EQ(KWO_ExecuteStr("wdg_kill_clear"), 1);
    KWO_WidgetToolkitInit();
  }
  void TearDown() override {
    KWO_WidgetDestroyAll(1);
    // Checked after the leftovers are destroyed, so a lock taken and not released by either the
    // test or this last clean-up shows up here.
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  }
};

TEST_F(WidgetRecords, IdsStartFromOneAndAgainAfterDestroyAll) {
  WIDGET_REC *a = make(&WIDGET_ROOT);
  WIDGET_REC *b = make(a, KWO_WIDGET_BUTTON);
  WIDGET_REC *c = make(&WIDGET_ROOT);
  EXPECT_EQ(a->id, 1u);
  EXPECT_EQ(b->id, 2u);
  EXPECT_EQ(c->id, 3u);
  EXPECT_EQ(a->top, a);
  EXPECT_EQ(b->top, a);
  EXPECT_EQ(a->parent, &WIDGET_ROOT);
  EXPECT_EQ(b->main_window, 0u);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 2), b);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 0), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 99), nullptr);
  // Destroying without the reset keeps counting.
  destroy(c);
  // Id 3 was freed by destroying c, yet the next record gets 4: freed ids are not handed out again
  // while the counter is still climbing.
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 4u);
  KWO_WidgetDestroyAll(1);
  EXPECT_EQ(stats().records, 0u);
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 1u);
}

// The reset has to remove a parent with a child, where the parent names a KILL_NOTIFY routine that
// the reset itself drops.
TEST_F(WidgetRecords, ResetSessionStartsIdsAgain) {
  WIDGET_REC *a = make(&WIDGET_ROOT);
  kill_notify(a, "wdg_kill_log");
  make(a);
  ASSERT_EQ(stats().records, 2u);
  KWO_ExecuteStr(".reset_session");
  EXPECT_EQ(stats().records, 0u);
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 1u);
}

TEST_F(WidgetRecords, MainWindowDefaultsToInnerAndChildrenKeepOrder) {
  // The second argument is the main window and the third the inner one. A main window of 0 takes
  // the inner handle, so both become 77; the text widget below gives both and keeps 5 and 6 apart.
  WIDGET_REC *a = KWO_WidgetRecordNew(&WIDGET_ROOT, 0, 77, KWO_WIDGET_BASE);
  WIDGET_REC *b = KWO_WidgetRecordNew(a, 5, 6, KWO_WIDGET_TEXT);
  WIDGET_REC *c = make(a, KWO_WIDGET_LABEL);
  EXPECT_EQ(a->main_window, 77u);
  EXPECT_EQ(a->inner_window, 77u);
  EXPECT_EQ(b->main_window, 5u);
  EXPECT_EQ(b->inner_window, 6u);
  EXPECT_EQ(a->first_child, b);
  EXPECT_EQ(b->next_sibling, c);
  EXPECT_EQ(c->next_sibling, nullptr);
  EXPECT_EQ(c->type, KWO_WIDGET_LABEL);
}

TEST_F(WidgetRecords, HashGrowsPast842RecordsAndLookupsHold) {
  ASSERT_EQ(stats().buckets >= 421u, true);
  // Taken before any record is made, as the exact sizes below hold only for a table that starts at
  // 421 buckets. Its limit is then two records per bucket, 842, which 1201 records exceed; the
  // grown table has 1051 buckets and a limit of 2 * 1051 = 2102.
  KWO_ULONG start = stats().buckets;
  WIDGET_REC *base = make(&WIDGET_ROOT);
  std::vector<WIDGET_REC *> recs{base};
  for (int i = 0; i < 1200; ++i) recs.push_back(make(base, KWO_WIDGET_BUTTON));
  KWO_WIDGET_HASH_STATS s = stats();
  EXPECT_EQ(s.records, 1201u);
  if (start == 421) {
    EXPECT_EQ(s.buckets, 1051u);
    EXPECT_EQ(s.threshold, 2102u);
  }
  EXPECT_GT(s.buckets, start);
  // Every record is found after the rehash; removed ids are misses.
  for (size_t i = 1; i < recs.size(); i += 3) destroy(recs[i]);
  // The record at index i has id i + 1, and the loop above destroyed indices 1, 4, 7 and so on. So
  // id 2 must miss while ids 1 and 3 are found. Pointers to destroyed records stay in recs but are
  // not followed.
  for (size_t i = 0; i < recs.size(); ++i) {
    KWO_ULONG id = static_cast<KWO_ULONG>(i + 1);
    WIDGET_REC *want = (i % 3 == 1) ? nullptr : recs[i];
    ASSERT_EQ(KWO_WidgetHashFind(nullptr, id), want) << "id " << id;
  }
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 5000), nullptr);
}

TEST_F(WidgetRecords, CounterWrapSkipsIdsInUse) {
  WIDGET_REC *r1 = make(&WIDGET_ROOT);
  WIDGET_REC *r2 = make(&WIDGET_ROOT);
  make(&WIDGET_ROOT);  // 3
  ASSERT_EQ(r2->id, 2u);
  // Leaves a hole at id 2 between the held ids 1 and 3, for the wrapped counter to find.
  destroy(r2);
  // The counter holds the last id given out, so from 0xFFFFFFFD the next two records get the two
  // highest 32-bit ids and the third one has to wrap.
  KWO_WidgetHashSetCounter(0xFFFFFFFDu, 0);
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 0xFFFFFFFEu);
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 0xFFFFFFFFu);
  // Past the top: 1 and 3 are held, 2 is free, 4 is free.
  WIDGET_REC *w = make(&WIDGET_ROOT);
  EXPECT_EQ(w->id, 2u);
  EXPECT_EQ(stats().wrapped, 1u);
  // The search goes on from 2, finds 3 still held and takes 4.
  EXPECT_EQ(make(&WIDGET_ROOT)->id, 4u);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 1), r1);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, 2), w);
  // A reset with records left keeps the counter.
  KWO_WidgetIdCounterReset();
  EXPECT_EQ(stats().counter, 4u);
}

// The tree is b(c1, c2(g), c3) with ids b 1, c1 2, c2 3, g 4 and c3 5. Children go before their
// parent and siblings in order, so the log reads -2, 4, 3, 1. The minus sign shows that c1's
// routine was called as a function, and c3 has no routine and adds nothing.
TEST_F(WidgetRecords, DestroyRunsKillNotifyChildrenFirstEachWithItsId) {
  WIDGET_REC *b = make(&WIDGET_ROOT);
  WIDGET_REC *c1 = make(b, KWO_WIDGET_BUTTON);
  WIDGET_REC *c2 = make(b);
  WIDGET_REC *g = make(c2, KWO_WIDGET_SLIDER);
  WIDGET_REC *c3 = make(b, KWO_WIDGET_LABEL);  // no routine
  WIDGET_REC *other = make(&WIDGET_ROOT);
  kill_notify(b, "wdg_kill_log");
  kill_notify(c1, "wdg_kill_fn", KWO_WCB_FUNCTION);
  // Upper case on purpose: the routine is found whichever case the callback was registered in.
  kill_notify(c2, "WDG_KILL_LOG");
  kill_notify(g, "wdg_kill_log");
  (void)c3;
  KWO_LONG ib = b->id, i1 = c1->id, i2 = c2->id, ig = g->id;
  destroy(b);
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{-i1, ig, i2, ib}));
  EXPECT_EQ(stats().records, 1u);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, other->id), other);
  EXPECT_EQ(WIDGET_ROOT.first_child, other);
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 0);
}

TEST_F(WidgetRecords, DestroyOfDestroyedRecordAndSuppressedKillNotify) {
  WIDGET_REC *a = make(&WIDGET_ROOT);
  kill_notify(a, "wdg_kill_log");
  // Marked by hand to look like a record whose destroy is already under way. KWO_WidgetDestroy
  // must then return without calling the routine or taking the record out of the hash.
  a->state |= KWO_WSTATE_DESTROYED;
  KWO_WidgetDestroy(a, 0);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, a->id), a);
  EXPECT_TRUE(kill_log().empty());
  // Without clearing the mark, the destroy-all below would not treat a as a live widget and its id
  // would be missing from the log.
  a->state &= ~KWO_WSTATE_DESTROYED;
  WIDGET_REC *b = make(&WIDGET_ROOT);
  kill_notify(b, "wdg_kill_log");
  KWO_LONG ia = a->id, ib = b->id;
  KWO_WidgetDestroyAll(0);  // with the routines
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{ia, ib}));
  WIDGET_REC *c = make(&WIDGET_ROOT);
  kill_notify(c, "wdg_kill_log");
  KWO_WidgetDestroyAll(1);  // without
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{ia, ib}));
  // A KILL_NOTIFY that destroys its own widget again changes nothing.
  WIDGET_REC *d = make(&WIDGET_ROOT);
  WIDGET_REC *e = make(d);
  kill_notify(e, "wdg_kill_self");
  KWO_LONG ie = e->id;
  destroy(d);
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{ia, ib, ie}));
  EXPECT_EQ(stats().records, 0u);
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 0);
  EXPECT_EQ(KWO_WidgetKillNotifySuppressed, 0);
}

// The leader's group holds m2 and m1, and m3 is reached only through m2, which leads a group of
// its own. Destroying the leader must take all three and leave the bystander.
TEST_F(WidgetRecords, KillGroups) {
  WIDGET_REC *leader = make(&WIDGET_ROOT);
  WIDGET_REC *m1 = make(&WIDGET_ROOT);
  WIDGET_REC *m2 = make(&WIDGET_ROOT);
  WIDGET_REC *m3 = make(&WIDGET_ROOT);
  WIDGET_REC *bystander = make(&WIDGET_ROOT);
  // Making a widget its own member is ignored: it does not even become a leader.
  KWO_WidgetGroupAdd(leader, leader);
  EXPECT_EQ(leader->state & KWO_WSTATE_GROUP_LEADER, 0u);
  KWO_WidgetGroupAdd(leader, m2);
  KWO_WidgetGroupAdd(leader, m1);
  KWO_WidgetGroupAdd(leader, m1);  // once only
  KWO_WidgetGroupAdd(m2, m3);      // a member leads its own group
  EXPECT_NE(leader->state & KWO_WSTATE_GROUP_LEADER, 0u);
  EXPECT_NE(m1->state & KWO_WSTATE_GROUP_MEMBER, 0u);
  // m2 gets no routine, so the expected log holds only m1 and m3. The second add of m1 must not
  // make it log twice.
  kill_notify(m1, "wdg_kill_log");
  kill_notify(m3, "wdg_kill_log");
  KWO_LONG i1 = m1->id, i3 = m3->id;
  KWO_ULONG ileader = leader->id, i2 = m2->id;
  destroy(leader);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, ileader), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, i1), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, i2), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, i3), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, bystander->id), bystander);
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{i1, i3}));
  // Destroying a member keeps its leader and drops only its associations.
  WIDGET_REC *l2 = make(&WIDGET_ROOT);
  WIDGET_REC *n1 = make(&WIDGET_ROOT);
  WIDGET_REC *n2 = make(&WIDGET_ROOT);
  KWO_WidgetGroupAdd(l2, n1);
  KWO_WidgetGroupAdd(l2, n2);
  destroy(n1);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, l2->id), l2);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, n2->id), n2);
  KWO_ULONG in2 = n2->id;
  destroy(l2);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, in2), nullptr);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, bystander->id), bystander);
}

// Ids are b 1, c1 2, c2 3, c3 4 and g 5. c1 logs and is freed, then c2 logs and raises its error,
// which abandons the destroy before g and b get their turn. The log is therefore 2, 3 and must
// still have two entries after the clean-up.
TEST_F(WidgetRecords, ErrorInKillNotifyLeavesNoLiveRecordsAtMainLevel) {
  WIDGET_REC *b = make(&WIDGET_ROOT);
  WIDGET_REC *c1 = make(b, KWO_WIDGET_BUTTON);
  WIDGET_REC *c2 = make(b, KWO_WIDGET_BUTTON);
  WIDGET_REC *c3 = make(b);
  WIDGET_REC *g = make(c3, KWO_WIDGET_TEXT);
  WIDGET_REC *other = make(&WIDGET_ROOT);
  kill_notify(b, "wdg_kill_log");
  kill_notify(c1, "wdg_kill_log");
  kill_notify(c2, "wdg_kill_fail");
  kill_notify(g, "wdg_kill_log");
  KWO_ULONG ids[] = {b->id, c1->id, c2->id, c3->id, g->id};
  KWO_ULONG keep = other->id;
  run_destroy(b);
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  // The error jumped past the code that would have counted the running routine down again, so the
  // count stays at 1 until the main level's clean-up resets it.
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 1);
  EXPECT_EQ(kill_log(), (std::vector<KWO_LONG>{(KWO_LONG)ids[1], (KWO_LONG)ids[2]}));
  // The abandoned subtree is still there, marked destroyed.
  ASSERT_EQ(KWO_WidgetHashFind(nullptr, ids[0]), b);
  EXPECT_NE(b->state & KWO_WSTATE_DESTROYED, 0u);
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, ids[1]), nullptr);
  // The next statement at the main level frees it, calling no routine.
  ASSERT_EQ(KWO_ExecuteStr("wdg_unit_x = 1"), 1);
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 0);
  for (KWO_ULONG id : ids) EXPECT_EQ(KWO_WidgetHashFind(nullptr, id), nullptr) << id;
  EXPECT_EQ(KWO_WidgetHashFind(nullptr, keep), other);
  EXPECT_EQ(stats().records, 1u);
  EXPECT_EQ(WIDGET_ROOT.first_child, other);
  EXPECT_EQ(other->next_sibling, nullptr);
  EXPECT_EQ(kill_log().size(), 2u);
}

// Counts of the toolkit's lock hooks as the layer takes and releases them.
int g_locks = 0;
// Both counters are running totals, not a depth: they only grow, and equal totals at the end mean
// that takes and releases balance.
int g_unlocks = 0;
int count_lock() { return ++g_locks; }
int count_unlock() { return ++g_unlocks; }

// The first half checks that unwinding restores the depth held outside the failing call, and not
// simply 0. The second half swaps in counting hooks and sends a failing KILL_NOTIFY through them.
TEST_F(WidgetRecords, LockIsReleasedWhenAnErrorUnwinds) {
  // An error under the lock, with the lock already taken twice outside.
  EXPECT_EQ(KWO_WidgetStubLock(1), 1);
  EXPECT_EQ(KWO_WidgetStubLock(1), 2);
  int code = kwo_test::jump_code([] { KWO_WidgetHashRemove(123456); });
  EXPECT_EQ(code, KWO_M_INTERR);
  EXPECT_NE(std::string(KWO_MessageGlobalErrstate()->msg).find("attempt to delete nonexistent widget from hash table"),
            std::string::npos);
  // The two locks taken above belong to the caller, so the error may give back only what was taken
  // inside the failing call: the depth is 2 again, and the two releases below bring it to 0.
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 2);
  EXPECT_EQ(KWO_WidgetStubLock(0), 1);
  EXPECT_EQ(KWO_WidgetStubLock(0), 0);
  // Every take is matched by a release, also through a failing KILL_NOTIFY.
  WIDGET_TOOLKIT saved = KWO_WidgetToolkit;
  KWO_WidgetToolkit.lock = count_lock;
  KWO_WidgetToolkit.unlock = count_unlock;
  g_locks = g_unlocks = 0;
  WIDGET_REC *b = make(&WIDGET_ROOT);
  kill_notify(make(b), "wdg_kill_fail");
  run_destroy(b);
  // This statement triggers the clean-up of the abandoned records. It has to run before the saved
  // table is put back, so that its locks are counted too.
  KWO_ExecuteStr("wdg_unit_x = 2");
  KWO_WidgetToolkit = saved;
  EXPECT_GT(g_locks, 0);
  EXPECT_EQ(g_locks, g_unlocks);
  EXPECT_EQ(stats().records, 0u);
}

TEST_F(WidgetRecords, TableIsFilledFromTheTemplateOnFirstUse) {
  std::memset(&KWO_WidgetToolkit, 0, sizeof KWO_WidgetToolkit);
  // The zeroed table and this flag together stand for a process that has not used the toolkit yet;
  // the next toolkit call has to notice and fill the table itself.
  KWO_WidgetToolkitReady = 0;
  EXPECT_EQ(KWO_WidgetStubLock(1), 1);
  EXPECT_EQ(KWO_WidgetToolkitReady, 1u);
  EXPECT_EQ(std::memcmp(&KWO_WidgetToolkit, &KWO_WidgetToolkitTemplate, sizeof KWO_WidgetToolkit), 0);
  EXPECT_EQ(KWO_WidgetStubLock(0), 0);
  ASSERT_NE(KWO_WidgetToolkit.always_one, nullptr);
  EXPECT_EQ(KWO_WidgetToolkit.always_one(), 1);
  WIDGET_VERSION_REC v{};
  KWO_WidgetToolkit.version(&v);
  EXPECT_STREQ(v.style.s, "Linux");
  EXPECT_STREQ(v.toolkit.s, "headless");
  EXPECT_EQ(v.release.slen, 0);
  // Frees three strings in a row starting at style, so it depends on the record's strings lying
  // next to each other.
  KWO_StrDelete(&v.style, 3);
  // Record creation is a first use too.
  std::memset(&KWO_WidgetToolkit, 0, sizeof KWO_WidgetToolkit);
  KWO_WidgetToolkitReady = 0;
  make(&WIDGET_ROOT);
  EXPECT_EQ(KWO_WidgetToolkitReady, 1u);
  EXPECT_NE(KWO_WidgetToolkit.destroy, nullptr);
}

TEST_F(WidgetRecords, StubExports) {
  // The main window is left 0 and so takes the new model window's handle, which the parent lookup
  // further down compares against.
  WIDGET_REC *base = KWO_WidgetRecordNew(&WIDGET_ROOT, 0, KWO_WinModelWindowNew(), KWO_WIDGET_BASE);
  WIDGET_REC *stub = make(base, KWO_WIDGET_STUB);
  EXPECT_EQ(KWO_WidgetStubLookup(stub->id), stub);
  EXPECT_EQ(KWO_WidgetStubLookup(999999), nullptr);
  // The first value needs more than 32 bits, so reading it back unchanged shows that window
  // handles are not cut short.
  EXPECT_EQ(KWO_WidgetSetStubIds(stub, 0x1234567890ull, 42), 42u);
  KWO_WINDOW a = 0, b = 0;
  EXPECT_EQ(KWO_WidgetGetStubIds(stub, &a, &b), 42u);
  EXPECT_EQ(a, 0x1234567890ull);
  EXPECT_EQ(b, 42u);
  // Id 0: the main hidden window; unknown: none; else the widget's window.
  KWO_WINDOW main = KWO_WidgetStubGetParent(0, "");
  EXPECT_NE(main, 0u);
  EXPECT_EQ(main, KWO_WinMainWindow());
  EXPECT_EQ(KWO_WidgetStubGetParent(999999, ""), 0u);
  EXPECT_EQ(KWO_WidgetStubGetParent(base->id, nullptr), base->main_window);
  EXPECT_NE(base->main_window, main);  // handles are never reused
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
}

// The test climbs from the widget to the nearest base and answers from that base alone. sub passes
// two buttons and reaches the context menu: 1. in_inner meets the plain base inner first: 0,
// although the context menu lies above it.
TEST_F(WidgetRecords, MenuTestStopsAtTheFirstBase) {
  WIDGET_REC *menu = make(&WIDGET_ROOT);
  menu->options |= KWO_WOPT_CONTEXT_MENU;
  WIDGET_REC *button = make(menu, KWO_WIDGET_BUTTON);
  WIDGET_REC *sub = make(button, KWO_WIDGET_BUTTON);
  WIDGET_REC *inner = make(menu);
  WIDGET_REC *in_inner = make(inner, KWO_WIDGET_BUTTON);
  EXPECT_EQ(KWO_WidgetIsInMenu(sub), 1);
  EXPECT_EQ(KWO_WidgetIsInMenu(menu), 1);
  EXPECT_EQ(KWO_WidgetIsInMenu(in_inner), 0);
  EXPECT_EQ(KWO_WidgetIsInMenu(make(&WIDGET_ROOT)), 0);
}

TEST_F(WidgetRecords, VarRecordsAndTooltips) {
  WIDGET_VAR_REC *v = KWO_WidgetVarNew();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->var.type, TYP_UNDEFINED);
  KWO_VARIABLE *s = KWO_StrToSTRING("a label");
  KWO_VarCopy(s, &v->var);
  // Takes the pointer's address so that it can set it to null, which is what makes the second call
  // harmless.
  KWO_WidgetVarFree(&v);
  EXPECT_EQ(v, nullptr);
  KWO_WidgetVarFree(&v);  // nothing to free
  WIDGET_REC *w = make(&WIDGET_ROOT, KWO_WIDGET_BASE);
  // Six bytes for five letters and the terminator; tooltip_len counts the letters only.
  w->tooltip = static_cast<char *>(KWO_MemAlloc(6, "tooltip text", MSG_LONGJMP));
  std::memcpy(w->tooltip, "hello", 6);
  w->tooltip_len = 5;
  KWO_WidgetTooltipFree(w);
  EXPECT_EQ(w->tooltip, nullptr);
  EXPECT_EQ(w->tooltip_len, 0);
}

TEST_F(WidgetRecords, UserValuesKeepTheirHeapVariablesThroughCollection) {
  ASSERT_EQ(KWO_ExecuteStr("wdg_unit_p = ptr_new(42L)"), 1);
  KWO_VARIABLE *p = KWO_GetVarAddr("WDG_UNIT_P");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->type, TYP_POINTER);
  // Kept as a plain number because the statements below overwrite the variable p points to, and
  // the heap variable has to be looked up after that.
  KWO_HVID id = p->value.hvid;
  WIDGET_REC *w = make(&WIDGET_ROOT);
  KWO_VarCopy(p, &w->uvalue);
  // The program's own reference goes; only the widget's user value is left,
  // and a collection keeps it.
  ASSERT_EQ(KWO_ExecuteStr("wdg_unit_q = wdg_unit_p & wdg_unit_p = 0 & wdg_unit_q = 0 & heap_gc"), 1);
  EXPECT_NE(KWO_HeapVarHashFind(id), nullptr);
  // The user value was the last reference, so once the widget is gone the next collection must
  // remove the heap variable.
  destroy(w);
  ASSERT_EQ(KWO_ExecuteStr("heap_gc"), 1);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
}


std::vector<std::pair<KWO_ULONG, int>> g_iconified;
void record_iconify(WIDGET_REC *rec, int iconify) { g_iconified.emplace_back(rec->id, iconify); }

// Each member but one fails a single condition: unmapped is not mapped, child is mapped but not
// top-level, and gone is mapped and top-level but marked destroyed. Only mapped may reach the
// hook, once for each call on the leader.
TEST_F(WidgetRecords, GroupIconifyReachesMappedTopLevelMembersOnly) {
  WIDGET_REC *leader = make(&WIDGET_ROOT);
  WIDGET_REC *mapped = make(&WIDGET_ROOT);
  WIDGET_REC *unmapped = make(&WIDGET_ROOT);
  WIDGET_REC *child = make(mapped);
  WIDGET_REC *gone = make(&WIDGET_ROOT);
  for (WIDGET_REC *w : {mapped, child, gone}) w->state |= KWO_WSTATE_MAPPED;
  for (WIDGET_REC *w : {mapped, unmapped, child, gone}) KWO_WidgetGroupAdd(leader, w);
  gone->state |= KWO_WSTATE_DESTROYED;
  WIDGET_TOOLKIT saved = KWO_WidgetToolkit;
  KWO_WidgetToolkit.iconify = record_iconify;
  g_iconified.clear();
  KWO_WidgetGroupIconify(leader, 1);
  KWO_WidgetGroupIconify(leader, 0);
  // mapped belongs to the group but leads none, so this call must add nothing to the list.
  KWO_WidgetGroupIconify(mapped, 1);  // not a leader
  KWO_WidgetToolkit = saved;
  // The mark was set by hand; it is cleared so that TearDown destroys this record like any live
  // one.
  gone->state &= ~KWO_WSTATE_DESTROYED;
  using P = std::pair<KWO_ULONG, int>;
  EXPECT_EQ(g_iconified, (std::vector<P>{P{mapped->id, 1}, P{mapped->id, 0}}));
}

TEST_F(WidgetRecords, KillNotifyDestroyingAnAncestorWaitsForTheRunningDestroy) {
  // top > mid > x > c: c's routine destroys top while x's subtree goes.
  WIDGET_REC *top = make(&WIDGET_ROOT);
  WIDGET_REC *mid = make(top);
  WIDGET_REC *x = make(mid);
  WIDGET_REC *c = make(x, KWO_WIDGET_BUTTON);
  WIDGET_REC *sibling = make(mid, KWO_WIDGET_LABEL);
  WIDGET_REC *other = make(&WIDGET_ROOT);
  kill_notify(c, "wdg_kill_target");
  for (WIDGET_REC *w : {top, mid, x, sibling}) kill_notify(w, "wdg_kill_log");
  // With ids top 1, mid 2, x 3, c 4 and sibling 5 the log reads 4, 3, 5, 2, 1. The destroy of x
  // finishes first, then the postponed destroy of top takes what is left, children first. x and c
  // lie in top's subtree too but must log only once.
  std::vector<KWO_LONG> want{(KWO_LONG)c->id, (KWO_LONG)x->id, (KWO_LONG)sibling->id, (KWO_LONG)mid->id,
                             (KWO_LONG)top->id};
  ASSERT_EQ(KWO_ExecuteStr(("wdg_set_target, " + std::to_string(top->id)).c_str()), 1);
  destroy(x);
  EXPECT_EQ(kill_log(), want);
  EXPECT_EQ(stats().records, 1u);
  EXPECT_EQ(WIDGET_ROOT.first_child, other);
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 0);
}

// While c's routine runs, b is already marked destroyed. If the clean-up freed it now, the
// routines of d and b would never be called, since the clean-up calls none, and the running
// destroy would go on over freed records. So the request must do nothing, and the log is still c,
// d, b.
TEST_F(WidgetRecords, CleanUpWhileADestroyRunsFreesNothing) {
  WIDGET_REC *b = make(&WIDGET_ROOT);
  WIDGET_REC *c = make(b, KWO_WIDGET_BUTTON);
  WIDGET_REC *d = make(b, KWO_WIDGET_BUTTON);
  kill_notify(c, "wdg_kill_free");
  kill_notify(d, "wdg_kill_log");
  kill_notify(b, "wdg_kill_log");
  std::vector<KWO_LONG> want{(KWO_LONG)c->id, (KWO_LONG)d->id, (KWO_LONG)b->id};
  destroy(b);
  EXPECT_EQ(kill_log(), want);
  EXPECT_EQ(stats().records, 0u);
  EXPECT_EQ(KWO_WidgetKillNotifyRunning, 0);
}

}  // namespace
