// The event loop: timeouts (once, removable, any length, 0 as 10 ms, order),
// the toolkit's wait and poll slots, the GUI state bits of KWO_SetWait, the
// pump held by bit 0x10, waits on a descriptor and WAIT ended by an
// interrupt. Every wait is for an event; a generous guard timeout ends a wait
// that would hang and fails the test.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kwo.h"
#include "kwo/winloop.h"
#include "kwo_test_env.h"

namespace {

double scale() {
  const char *s = std::getenv("KWO_TEST_TIME_SCALE");
  const double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Fired {
  std::vector<int> order;
  std::vector<double> at;
};
Fired g_fired;

struct Tag {
  int id;
};

void record(void *p) {
  g_fired.order.push_back(static_cast<Tag *>(p)->id);
  g_fired.at.push_back(now());
}

bool g_hung = false;
void on_guard(void *) {
  g_hung = true;
  KWO_BailOut(1);  // ends a WAIT or a held pump as well
}

// Ends a wait that would hang: the guard fires and the test fails.
struct Guard {
  unsigned h;
  Guard() {
    g_hung = false;
    h = KWO_LoopTimeoutAdd(60.0 * scale(), on_guard, nullptr);
  }
  ~Guard() { KWO_LoopTimeoutRemove(h); }
};

// Blocking iterations (slot 8 with 1) until the tag has fired.
bool wait_for(int id) {
  Guard g;
  for (;;) {
    for (int f : g_fired.order)
      if (f == id) return true;
    if (g_hung) return false;
    KWO_WinWidgetWaitEvent(1);
  }
}

class LoopTest : public kwo_test::Session {
 protected:
  void SetUp() override {
    g_fired = Fired{};
    KWO_ExecRequest = 0;  // no request
    KWO_InterpRunState = KWO_RUN_NORMAL;
    KWO_WinGuiState = 0;
  }
  void TearDown() override {
    KWO_ExecRequest = 0;  // no request
    KWO_InterpRunState = KWO_RUN_NORMAL;
    KWO_WinGuiState = 0;
  }
};

TEST_F(LoopTest, TimeoutFiresOnceAndCannotBeRemovedAfter) {
  Tag a{1}, end{2};
  const unsigned h = KWO_LoopTimeoutAdd(0.001, record, &a);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(wait_for(1));
  EXPECT_EQ(KWO_LoopTimeoutRemove(h), 0);
  KWO_LoopTimeoutAdd(0.05, record, &end);
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(g_fired.order, (std::vector<int>{1, 2}));
}

TEST_F(LoopTest, RemovedTimeoutNeverRuns) {
  Tag a{1}, end{2};
  const unsigned h = KWO_LoopTimeoutAdd(0.01, record, &a);
  EXPECT_EQ(KWO_LoopTimeoutRemove(h), 1);
  EXPECT_EQ(KWO_LoopTimeoutRemove(h), 0);
  EXPECT_EQ(KWO_LoopTimeoutRemove(0), 0);
  KWO_LoopTimeoutAdd(0.1, record, &end);
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(g_fired.order, (std::vector<int>{2}));
}

TEST_F(LoopTest, LongTimeoutsDoNotWrap) {
  // 2^32 ms and 5 ms more would come round to 5 ms in 32-bit milliseconds;
  // two hundred years exceed 32-bit seconds.
  Tag wrap{1}, century{2}, end{3};
  const unsigned h1 = KWO_LoopTimeoutAdd(4294967.301, record, &wrap);
  const unsigned h2 = KWO_LoopTimeoutAdd(200.0 * 365 * 86400, record, &century);
  ASSERT_NE(h1, 0u);
  ASSERT_NE(h2, 0u);
  KWO_LoopTimeoutAdd(0.3, record, &end);
  ASSERT_TRUE(wait_for(3));
  EXPECT_EQ(g_fired.order, (std::vector<int>{3}));
  EXPECT_EQ(KWO_LoopTimeoutRemove(h1), 1);
  EXPECT_EQ(KWO_LoopTimeoutRemove(h2), 1);
}

TEST_F(LoopTest, ZeroAndNegativeDelaysWaitTenMilliseconds) {
  struct Case {
    double delay;
  } cases[] = {{0.0}, {-5.0}};
  for (const Case &c : cases) {
    g_fired = Fired{};
    Tag t{7};
    const double t0 = now();
    ASSERT_NE(KWO_LoopTimeoutAdd(c.delay, record, &t), 0u);
    ASSERT_TRUE(wait_for(7));
    EXPECT_GE(g_fired.at[0] - t0, 0.0095) << c.delay;
  }
  Tag n{8};
  EXPECT_EQ(KWO_LoopTimeoutAdd(std::nan(""), record, &n), 0u);
  EXPECT_EQ(KWO_LoopTimeoutAdd(1.0, nullptr, &n), 0u);
}

TEST_F(LoopTest, TimeoutsRunInOrder) {
  Tag a{1}, b{2}, c{3}, late{4}, soon{5};
  // Equal delays: the order they were added in.
  KWO_LoopTimeoutAdd(0.02, record, &a);
  KWO_LoopTimeoutAdd(0.02, record, &b);
  KWO_LoopTimeoutAdd(0.02, record, &c);
  // A shorter one added later runs first.
  KWO_LoopTimeoutAdd(3.0 * scale(), record, &late);
  KWO_LoopTimeoutAdd(0.01, record, &soon);
  ASSERT_TRUE(wait_for(4));
  ASSERT_EQ(g_fired.order.size(), 5u);
  EXPECT_EQ(g_fired.order.back(), 4);
  std::vector<int> abc;
  for (int f : g_fired.order)
    if (f <= 3) abc.push_back(f);
  EXPECT_EQ(abc, (std::vector<int>{1, 2, 3}));
}

TEST_F(LoopTest, SetWaitBits) {
  struct Case {
    int type, wait, answer;
    uint32_t state;
  } cases[] = {
      {2, 1, 0, 0x01}, {2, 1, 1, 0x01}, {2, 0, 1, 0x00}, {2, 0, 0, 0x00},
      {1, 1, 0, 0x10}, {1, 1, 0x10, 0x10}, {3, 1, 0, 0x14}, {3, 0, 4, 0x10},
      {9, 1, -1, 0x10}, {0, 1, -1, 0x10}, {1, 0, 0x10, 0x00},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KWO_SetWait(c.type, c.wait), c.answer) << c.type << " " << c.wait;
    EXPECT_EQ(KWO_WinGuiState, c.state) << c.type << " " << c.wait;
  }
}

TEST_F(LoopTest, NonBlockingSlotsReturnWithNothingReady) {
  Tag far{1};
  const unsigned h = KWO_LoopTimeoutAdd(30.0 * scale(), record, &far);
  Guard g;
  // Nothing is ready: slot 8 with 0 and slot 9 return, reporting no
  // dispatch; slot 9 marks the wait bit.
  EXPECT_EQ(KWO_WinWidgetWaitEvent(0), 0);
  EXPECT_EQ(KWO_WinWidgetPollEvents(), 0);
  EXPECT_TRUE(KWO_WinGuiState & KWO_WIN_GUI_WAITING);
  EXPECT_FALSE(g_hung);
  EXPECT_TRUE(g_fired.order.empty());
  KWO_LoopTimeoutRemove(h);
}

TEST_F(LoopTest, BlockingSlotReportsTheDispatch) {
  Tag a{1};
  KWO_LoopTimeoutAdd(0.02, record, &a);
  Guard g;
  int answer = 0;
  while (g_fired.order.empty() && !g_hung) answer = KWO_WinWidgetWaitEvent(1);
  EXPECT_FALSE(g_hung);
  EXPECT_EQ(answer, KWO_WIN_GUI_ACTIVITY);
  EXPECT_TRUE(KWO_WinGuiState & KWO_WIN_GUI_WAITING);
}

TEST_F(LoopTest, BlockingSlotWakesForAnotherThreadAndSkipsOnInterrupt) {
  {
    Guard g;
    std::thread t([] { KWO_LoopWake(); });
    KWO_WinWidgetWaitEvent(1);  // ends for the wake-up (or at once, when it came first)
    t.join();
    EXPECT_FALSE(g_hung);
  }
  {
    Guard g;
    KWO_BailOut(1);
    KWO_WinWidgetWaitEvent(1);  // an interrupt waits for its caller: no block
    EXPECT_FALSE(g_hung);
  }
}

void release_hold(void *) { KWO_SetWait(1, 0); }

TEST_F(LoopTest, HeldPumpRunsUntilReleasedOrInterrupted) {
  {
    Guard g;
    KWO_SetWait(1, 1);
    KWO_LoopTimeoutAdd(0.02, release_hold, nullptr);
    KWO_WinYield(0);
    EXPECT_FALSE(g_hung);
    EXPECT_FALSE(KWO_WinGuiState & KWO_WIN_GUI_HOLD);
  }
  {
    // Another loop runs: the pump does nothing, though held.
    Guard g;
    KWO_WinGuiState = KWO_WIN_GUI_HOLD | KWO_WIN_GUI_OWNLOOP;
    KWO_WinYield(0);
    EXPECT_FALSE(g_hung);
    KWO_WinYield(-1);
    EXPECT_FALSE(g_hung);
  }
  {
    Guard g;
    KWO_WinGuiState = KWO_WIN_GUI_HOLD;
    KWO_LoopTimeoutAdd(0.02, [](void *) { KWO_BailOut(1); }, nullptr);
    KWO_WinYield(0);
    EXPECT_FALSE(g_hung);
    EXPECT_TRUE(KWO_BailOut(0));
  }
}

int g_pipe_w = -1;
void write_pipe(void *) { (void)!write(g_pipe_w, "x", 1); }
void queue_event(void *) { KWO_SetWait(2, 0); }

TEST_F(LoopTest, WaitOnDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  g_pipe_w = p[1];
  {
    Guard g;
    KWO_LoopTimeoutAdd(0.02, write_pipe, nullptr);
    EXPECT_EQ(KWO_LoopWaitInput(p[0], 0), 1);
    EXPECT_FALSE(g_hung);
  }
  {
    // Data already there: no wait.
    Guard g;
    EXPECT_EQ(KWO_LoopWaitInput(p[0], 1), 1);
  }
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  {
    // A queued event (bit 0x01 cleared) ends a wait that gives way to events.
    Guard g;
    KWO_LoopTimeoutAdd(0.02, queue_event, nullptr);
    EXPECT_EQ(KWO_LoopWaitInput(p[0], 1), 2);
    EXPECT_FALSE(g_hung);
  }
  close(p[0]);
  close(p[1]);
}

TEST_F(LoopTest, WaitEndsForAnInterrupt) {
  Guard g;
  KWO_LoopTimeoutAdd(0.02, [](void *) { KWO_BailOut(1); }, nullptr);
  Tag mid{1};
  KWO_LoopTimeoutAdd(0.01, record, &mid);
  KWO_LoopWaitSeconds(1e6);
  EXPECT_FALSE(g_hung);
  // Timeouts fire while WAIT waits.
  EXPECT_EQ(g_fired.order, (std::vector<int>{1}));
}

}  // namespace

namespace {
uint32_t g_state_seen = 0;
void note_state(void *) { g_state_seen = KWO_WinGuiState; }
void ask_stop(void *) { __atomic_fetch_or(&KWO_WinGuiState, KWO_WIN_GUI_STOP, __ATOMIC_ACQ_REL); }
void event_layer_busy(void *) { __atomic_fetch_or(&KWO_WinGuiState, KWO_WIN_GUI_EVENT, __ATOMIC_ACQ_REL); }
}  // namespace

// A host's message loop: its bit while it runs; drained, a stop request ends
// it and is cleared; waiting, it runs until the event
// layer works (bit 0x40) or an interrupt, and answers the state word.
TEST_F(LoopTest, OwnMessageLoop) {
  {
    Guard g;
    Tag first{1};
    KWO_LoopTimeoutAdd(0.0, note_state, nullptr);
    KWO_LoopTimeoutAdd(0.0, record, &first);
    ASSERT_TRUE(wait_for(1));
    KWO_LoopTimeoutAdd(0.0, ask_stop, nullptr);
    KWO_LoopTimeoutAdd(0.0, note_state, nullptr);
    usleep(static_cast<useconds_t>(30000 * scale()));  // both due before the drain
    g_state_seen = 0;
    const int after = KWO_Win32MessageLoop(1);
    EXPECT_TRUE(g_state_seen & KWO_WIN_GUI_OWNLOOP) << "its bit while it runs";
    EXPECT_EQ(after & (KWO_WIN_GUI_OWNLOOP | KWO_WIN_GUI_STOP), 0) << "the stop request is cleared";
  }
  {
    Guard g;
    KWO_LoopTimeoutAdd(0.02, event_layer_busy, nullptr);
    const int after = KWO_Win32MessageLoop(0);
    EXPECT_FALSE(g_hung);
    EXPECT_TRUE(after & KWO_WIN_GUI_EVENT);
    EXPECT_FALSE(after & KWO_WIN_GUI_OWNLOOP);
    KWO_WinGuiState = 0;
  }
  {
    Guard g;
    KWO_LoopTimeoutAdd(0.02, [](void *) { KWO_BailOut(1); }, nullptr);
    KWO_Win32MessageLoop(0);
    EXPECT_FALSE(g_hung) << "an interrupt ends the wait";
    EXPECT_EQ(KWO_WinGuiState & KWO_WIN_GUI_OWNLOOP, 0u);
  }
}
