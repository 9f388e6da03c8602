// Timers through their routine entries (the TIMER class methods cannot be
// called from the language until static method calls exist): callbacks run at
// statement boundaries, blocking, cancelling, firing, the table listing and
// errors inside callbacks. Signal handler registration.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "kwo.h"
#include "runtime/longjump.h"

namespace {

// The first lookup argument selects functions (1) or procedures (0), so the flag must agree with
// the pointer type the caller casts the address to.
KWO_SYSFUN_DEF2 *method(const char *name, bool fn) {
  KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(fn ? 1 : 0, name);
  EXPECT_NE(r, nullptr) << name;
  return r;
}

// Methods expect the class in slot 0, so the caller's arguments move up by one. The keyword string
// must count that slot too: it holds one zero-terminated name per argument, empty for a positional
// one.
KWO_VARIABLE *call_fn(const char *name, std::vector<KWO_VARIABLE *> args, const char *argk = nullptr) {
  args.insert(args.begin(), KWO_Gettmp());  // the class placeholder
  auto f = reinterpret_cast<KWO_SYSRTN_FUN>(method(name, true)->funct_addr);
  return f(static_cast<int>(args.size()), args.data(), const_cast<char *>(argk));
}

void call_pro(const char *name, std::vector<KWO_VARIABLE *> args = {}, const char *argk = nullptr) {
  args.insert(args.begin(), KWO_Gettmp());
  auto p = reinterpret_cast<KWO_SYSRTN_PRO>(method(name, false)->funct_addr);
  p(static_cast<int>(args.size()), args.data(), const_cast<char *>(argk));
}

// Calls the set routine directly, with a negative repeat meaning that the keyword is left out.
KWO_LONG64 set_timer(double delay, const char *cb, KWO_VARIABLE *data = nullptr, int repeat = -1) {
  std::vector<KWO_VARIABLE *> args = {KWO_Gettmp(), KWO_GettmpDouble(delay), KWO_StrToSTRING(cb)};
  std::string argk;
  if (data) args.push_back(data);
  if (repeat >= 0) {
    args.push_back(KWO_GettmpLong(repeat));
    // Every argument before REPEAT gets an empty name. Without data there are four arguments, so
    // three zero bytes come before the keyword's name.
    argk.assign(args.size() - 1, '\0');
    argk += "REPEAT";
    argk += '\0';
  }
  KWO_VARIABLE *r = KWO_AsyncTimerSet(static_cast<int>(args.size()), args.data(), argk.empty() ? nullptr : argk.data());
  return KWO_Long64Scalar(r);
}

KWO_LONG main_long(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  // -999 marks a missing variable, a value that none of the tests expects.
  return v ? KWO_LongScalar(v) : -999;
}

// Runs statements until HITS reaches n (at most limit statements).
void run_until(int n, long limit = 20000000L) {
  // Each pass of the loop offers a statement boundary where a pending callback can run. The upper
  // bound ends the loop when the callback never comes, so the test fails on its count instead of
  // hanging.
  std::string s = "for i = 0L, " + std::to_string(limit) + "L do if hits ge " + std::to_string(n) + " then break";
  KWO_ExecuteStr(s.c_str());
}

int last_code() {
  KWO_MSG_ERRSTATE *e = KWO_MessageLastError();
  return e ? e->code : 0;
}

class Timers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // Both callbacks report through the common block t_cbc. The failing one counts its call and
    // stores its id before it touches the undefined variable, so a test can tell that it ran.
    const char *units[] = {
        "pro t_cb, id, data & common t_cbc, hits, ids, last & hits = hits + 1 & ids = [ids, id] & if n_elements(data) then last = data & end",
        "pro t_bad, id, data & common t_cbc, hits, ids, last & hits = hits + 1 & ids = [ids, id] & x = t_undefined_q + 1 & end",
    };
    for (const char *u : units) {
      KWO_ScanSetText(u);
      ASSERT_EQ(KWO_CompileUnit(), 1) << u;
      KWO_ScanSetText(nullptr);
    }
  }
  void SetUp() override {
    // The timer table starts afresh, so the first timer of a test has id 1, which several tests
    // rely on.
    KWO_AsyncTimerReset(1);
    // The common block is declared before the assignments, so that they reach the variables the
    // callbacks change and not separate ones of the main level.
    KWO_ExecuteStr("common t_cbc, hits, ids, last");
    KWO_ExecuteStr("hits = 0L");
    KWO_ExecuteStr("ids = -1L");
    KWO_ExecuteStr("last = 0");
  }
  void TearDown() override {
    KWO_VARIABLE *all[] = {KWO_Gettmp(), KWO_GettmpLong(1)};
    KWO_AsyncTimerCancel(2, all, const_cast<char *>("\0ALL\0"));
    KWO_AsyncTimerReset(1);
  }
};

// First in the suite: no firing of an earlier test can still be on its way.
TEST_F(Timers, ErrorInCallbackStopsThePassAndTheRestRunLater) {
  // While blocked, firings only pile up as pending. Waiting for the first before setting the
  // second puts t_bad ahead of t_cb in the queue.
  call_pro("TIMER::BLOCK");
  // Firings arrive from another thread at no fixed moment, so this polls the count with busy
  // statements and gives up after 200 rounds.
  auto wait_pending = [](int n) {
    for (int i = 0; i < 200 && KWO_AsyncTimerPendingCount < n; i++) KWO_ExecuteStr("for j = 0L, 20000 do x = j");
  };
  int before = KWO_AsyncTimerPendingCount;
  set_timer(0.0, "t_bad");
  wait_pending(before + 1);
  set_timer(0.0, "t_cb", KWO_GettmpLong(9));
  wait_pending(before + 2);
  ASSERT_GE(KWO_AsyncTimerPendingCount, before + 2);
  call_pro("TIMER::UNBLOCK");
  // One statement is enough for one pass over the queue: t_bad counts its hit and fails, and t_cb
  // stays pending, so LAST is still 0.
  KWO_ExecuteStr("x = 1");
  EXPECT_EQ(last_code(), KWO_M_UNDEFVAR);
  EXPECT_EQ(main_long("HITS"), 1);
  EXPECT_EQ(main_long("LAST"), 0);
  // The session goes on; the other callback runs at the next safe point.
  KWO_ExecuteStr("common t_cbc, hits, ids, last");
  run_until(2);
  EXPECT_EQ(main_long("HITS"), 2);
  EXPECT_EQ(main_long("LAST"), 9);
}

TEST_F(Timers, ZeroDelayFiresAtNextStatementWithIdAndData) {
  KWO_LONG64 id = set_timer(0.0, "t_cb", KWO_GettmpLong(77));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(KWO_AsyncTimerIsValid(id), 1);
  run_until(1);
  EXPECT_EQ(main_long("HITS"), 1);
  EXPECT_EQ(main_long("LAST"), 77);
  // Element 0 is the -1 from the setup, so the first id handed to a callback is element 1.
  KWO_ExecuteStr("last_id = ids[1]");
  EXPECT_EQ(main_long("LAST_ID"), 1);
  // A one-shot timer is gone after its callback.
  EXPECT_EQ(KWO_AsyncTimerIsValid(id), 0);
  // With no timers left the listing is a scalar long 0, not an array of structures.
  KWO_VARIABLE *info = call_fn("TIMER::INFO", {});
  EXPECT_EQ(info->type, TYP_LONG);
  EXPECT_EQ(KWO_LongScalar(info), 0);
}

TEST_F(Timers, BadArgumentsAreRefused) {
  struct Case {
    KWO_VARIABLE *delay;
    KWO_VARIABLE *cb;
    int code;
  } cases[] = {
      {KWO_GettmpDouble(-1.0), KWO_StrToSTRING("t_cb"), KWO_M_CNTWAITNEG},
      {KWO_GettmpDouble(0.5), KWO_GettmpLong(3), KWO_M_EZ_TYPERR},
  };
  for (const auto &c : cases) {
    // The routine is called straight from C++, so its error arrives as a LongJump the test can
    // catch rather than being handled by the statement executor.
    KWO_VARIABLE *args[] = {KWO_Gettmp(), c.delay, c.cb};
    EXPECT_THROW(KWO_AsyncTimerSet(3, args, nullptr), kwo::LongJump);
    EXPECT_EQ(last_code(), c.code);
  }
  KWO_VARIABLE *none[] = {KWO_Gettmp()};
  EXPECT_THROW(KWO_AsyncTimerCancel(1, none, nullptr), kwo::LongJump);
  EXPECT_EQ(last_code(), KWO_M_WRGNUMARGS);
  // A refused call must leave no timer behind.
  KWO_VARIABLE *info = call_fn("TIMER::INFO", {});
  EXPECT_EQ(KWO_LongScalar(info), 0);
}

TEST_F(Timers, BlocksNestAndUnblockLetsPendingCallbacksRun) {
  KWO_VARIABLE *count = KWO_GetVarAddr1("BLK_COUNT", 1);
  // An empty name for the class slot, then COUNT for the variable that receives the nesting depth.
  const char count_kw[] = "\0COUNT";
  call_pro("TIMER::BLOCK", {count}, count_kw);
  EXPECT_EQ(KWO_LongScalar(count), 1);
  call_pro("TIMER::BLOCK", {count}, count_kw);
  EXPECT_EQ(KWO_LongScalar(count), 2);
  set_timer(0.0, "t_cb");
  // Waits until the firing has really arrived; otherwise a count of 0 hits could just mean that
  // the timer was late.
  for (int i = 0; i < 200 && KWO_AsyncTimerPendingCount == 0; i++) KWO_ExecuteStr("for j = 0L, 20000 do x = j");
  ASSERT_GE(KWO_AsyncTimerPendingCount, 1);
  // No hit is expected here, so the loop runs to its limit, which is kept short. The same holds
  // after the first UNBLOCK, where the depth is still 1.
  run_until(1, 10000);
  EXPECT_EQ(main_long("HITS"), 0);
  call_pro("TIMER::UNBLOCK", {count}, count_kw);
  EXPECT_EQ(KWO_LongScalar(count), 1);
  run_until(1, 10000);
  EXPECT_EQ(main_long("HITS"), 0);
  call_pro("TIMER::UNBLOCK", {count}, count_kw);
  EXPECT_EQ(KWO_LongScalar(count), 0);
  run_until(1);
  EXPECT_EQ(main_long("HITS"), 1);
  // An UNBLOCK too many: the next BLOCK only brings the count back to 0.
  call_pro("TIMER::UNBLOCK", {count}, count_kw);
  call_pro("TIMER::BLOCK", {count}, count_kw);
  EXPECT_EQ(KWO_LongScalar(count), 0);
  set_timer(0.0, "t_cb");
  run_until(2);
  EXPECT_EQ(main_long("HITS"), 2);
}

TEST_F(Timers, FireRunsABlockedTimerAtOnceAndTakesNewData) {
  call_pro("TIMER::BLOCK");
  // A delay of 1000 seconds cannot run out during the test, so the hit comes from FIRE alone, and
  // the 5 passed there replaces the 1 stored with the timer.
  KWO_LONG64 id = set_timer(1000.0, "t_cb", KWO_GettmpLong(1));
  KWO_VARIABLE *r = call_fn("TIMER::FIRE", {KWO_GettmpLong64(id), KWO_GettmpLong(5)});
  EXPECT_EQ(KWO_LongScalar(r), 1);
  EXPECT_EQ(main_long("HITS"), 1);
  EXPECT_EQ(main_long("LAST"), 5);
  // One-shot: fired once, then gone.
  r = call_fn("TIMER::FIRE", {KWO_GettmpLong64(id)});
  EXPECT_EQ(KWO_LongScalar(r), 0);
  call_pro("TIMER::UNBLOCK");
}

TEST_F(Timers, RepeatingTimerFiresUntilCancelled) {
  KWO_LONG64 id = set_timer(0.001, "t_cb", nullptr, 1);
  run_until(3);
  EXPECT_GE(main_long("HITS"), 3);
  KWO_VARIABLE *args[] = {KWO_Gettmp(), KWO_GettmpLong64(id)};
  EXPECT_EQ(KWO_LongScalar(KWO_AsyncTimerCancel(2, args, nullptr)), 1);
  KWO_VARIABLE *again[] = {KWO_Gettmp(), KWO_GettmpLong64(id)};
  EXPECT_EQ(KWO_LongScalar(KWO_AsyncTimerCancel(2, again, nullptr)), 0);
  EXPECT_EQ(KWO_AsyncTimerIsValid(id), 0);
  // The thread of the cancelled timer wakes once more, finds no timer, posts
  // its last firing (which the runner skips) and ends.
  int hits = main_long("HITS");
  for (int i = 0; i < 200 && KWO_AsyncTimerPendingCount == 0; i++) KWO_ExecuteStr("for j = 0L, 20000 do x = j");
  KWO_ExecuteStr("x = 1");
  EXPECT_EQ(KWO_AsyncTimerPendingCount, 0);
  EXPECT_EQ(main_long("HITS"), hits);
}

TEST_F(Timers, InfoListsTimersAndCancelAllKeepsRepeatAboveOne) {
  call_pro("TIMER::BLOCK");
  set_timer(1000.0, "t_cb");
  // No routine other_cb is compiled; the name is only listed, since the long delay and the block
  // keep it from being called.
  set_timer(2000.0, "other_cb", nullptr, 2);
  KWO_ExecuteStr("common t_cbc, hits, ids, last");
  KWO_VARIABLE *info = call_fn("TIMER::INFO", {});
  // The listing is copied into a named variable so that statements can index it and read its
  // fields.
  KWO_VarCopy(info, KWO_GetVarAddr1("TINFO", 1));
  KWO_ExecuteStr("n_info = n_elements(tinfo)");
  KWO_ExecuteStr("second = tinfo[1].id");
  KWO_ExecuteStr("t2 = long(tinfo[1].time)");
  KWO_ExecuteStr("same = tinfo[1].callback eq 'other_cb'");
  EXPECT_EQ(main_long("N_INFO"), 2);
  EXPECT_EQ(main_long("SECOND"), 2);
  EXPECT_EQ(main_long("T2"), 2000);
  EXPECT_EQ(main_long("SAME"), 1);
  KWO_VARIABLE *all[] = {KWO_Gettmp(), KWO_GettmpLong(1)};
  // ALL set to 1 removes the one-shot timer and spares the one with REPEAT 2.
  EXPECT_EQ(KWO_LongScalar(KWO_AsyncTimerCancel(2, all, const_cast<char *>("\0ALL\0"))), 1);
  EXPECT_EQ(KWO_AsyncTimerIsValid(1), 0);
  EXPECT_EQ(KWO_AsyncTimerIsValid(2), 1);
  call_pro("TIMER::UNBLOCK");
}

// ---- signals

int g_hits = 0;
void on_usr1(int) { g_hits++; }

TEST(Signals, RegistrationDispatchAndRefusals) {
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  ASSERT_TRUE(KWO_Initialize(&opts));
  // Floating-point exceptions and uncatchable signals are refused.
  for (int s : {SIGFPE, SIGKILL, 0, 40}) {
    EXPECT_EQ(KWO_SignalRegister(s, on_usr1, MSG_RET | KWO_MSG_ATTR_NOPRINT, "t"), 0) << s;
    EXPECT_EQ(last_code(), KWO_M_SIGNAL_DISALLOW) << s;
  }
  // SIGUSR1 carries the "allowed" marker; twice is once, and the dispatcher
  // calls it.
  ASSERT_EQ(KWO_SignalRegister(SIGUSR1, on_usr1, MSG_RET, "t"), 1);
  ASSERT_EQ(KWO_SignalRegister(SIGUSR1, on_usr1, MSG_RET, "t"), 1);
  g_hits = 0;
  // raise returns only after the handler has run in this thread, so the counter can be read at
  // once. A value of 1 also shows that registering twice did not add a second call.
  raise(SIGUSR1);
  EXPECT_EQ(g_hits, 1);
  // The listing counts the handler and shows the installed dispatcher.
  KWO_ExecuteStr("help, /signal, /undocumented, output = sig_lines");
  KWO_VARIABLE *lines = KWO_GetVarAddr("SIG_LINES");
  ASSERT_NE(lines, nullptr);
  ASSERT_TRUE(lines->flags & VAR_ARRAY);
  ASSERT_EQ(lines->value.arr->n_elts, 30);
  auto *text = reinterpret_cast<KWO_STRING *>(lines->value.arr->data);
  // Nine of ten nodes are free although the handler was registered twice: the repeat took no node.
  EXPECT_STREQ(text[2].s, "    Free Registration Nodes: 9/10");
  EXPECT_STREQ(text[6 + SIGUSR1].s, "      <unknown>  10                1      DISPATCH_DEFAULT      HANDLER      ");
  struct sigaction cur;
  sigaction(SIGUSR1, nullptr, &cur);
  EXPECT_NE(cur.sa_handler, SIG_DFL);
  // A single call undoes both registrations, and with no handler left the signal returns to its
  // default action.
  EXPECT_EQ(KWO_SignalUnregister(SIGUSR1, on_usr1, MSG_RET), 1);
  sigaction(SIGUSR1, nullptr, &cur);
  EXPECT_EQ(cur.sa_handler, SIG_DFL);
  // Unregistering what is not registered succeeds and changes nothing.
  EXPECT_EQ(KWO_SignalUnregister(SIGUSR1, on_usr1, MSG_RET), 1);
  sigaction(SIGUSR1, nullptr, &cur);
  EXPECT_EQ(cur.sa_handler, SIG_DFL);
}

}  // namespace
