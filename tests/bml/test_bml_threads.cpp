// Thread objects of the bridge layer: the counting event and the worker
// thread with its start handshake and bounded end wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "threads.h"

using kwo_bml::CThreadObject;
using kwo_bml::CThreadSyncObject;

TEST(BmlThreads, SignalsBeforeTheWaitAreKeptAndCoalesced) {
  CThreadSyncObject e;
  EXPECT_EQ(e.Signal(), 0);  // not created
  EXPECT_EQ(e.Wait(0), 0);
  ASSERT_EQ(e.Create(), 1);
  EXPECT_EQ(e.Create(), 1);
  EXPECT_EQ(e.Signal(), 1);
  EXPECT_EQ(e.Signal(), 1);
  EXPECT_TRUE(e.IsSignalled());
  EXPECT_EQ(e.Wait(0), 1);
  EXPECT_EQ(e.Wait(0), 2);
  EXPECT_FALSE(e.IsSignalled());
  e.Signal();
  EXPECT_EQ(e.Reset(), 1);
  EXPECT_EQ(e.Wait(10), 2);
  // A signal from another thread ends a waiting wait.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e.Signal();
  });
  EXPECT_EQ(e.Wait(5000), 1);
  t.join();
  e.Close();
  EXPECT_FALSE(e.IsCreated());
  EXPECT_EQ(e.Wait(0), 0);
  EXPECT_EQ(e.Create(), 1);
  EXPECT_EQ(e.Wait(0), 2);
}

namespace {
std::atomic<int> g_runs{0};
std::atomic<bool> g_release{false};
int counting(void *) {
  g_runs++;
  return 7;
}
int blocking(void *) {
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}
int throwing(void *) { throw std::runtime_error("thread function failed"); }
}  // namespace

TEST(BmlThreads, OneThreadPerObjectWithBoundedEnd) {
  CThreadObject t;
  EXPECT_EQ(t.Start(counting, nullptr, 1), 0);  // reserved must be 0
  EXPECT_EQ(t.Start(nullptr, nullptr, 0), 0);
  ASSERT_EQ(t.Start(counting, nullptr, 0), 1);
  EXPECT_TRUE(t.IsStarted());
  EXPECT_EQ(t.WaitForEnd(5000), 1);
  EXPECT_TRUE(t.IsFinished());
  EXPECT_EQ(t.Start(counting, nullptr, 0), 0);  // a second start starts nothing
  t.ReleaseHandle();
  EXPECT_EQ(g_runs, 1);

  CThreadObject b;
  g_release = false;
  ASSERT_EQ(b.Start(blocking, nullptr, 0), 1);
  EXPECT_EQ(b.WaitForEnd(50), 2);  // still running: time-out
  g_release = true;
  EXPECT_EQ(b.WaitForEnd(5000), 1);

  CThreadObject d;
  ASSERT_EQ(d.StartDetached(counting, nullptr, 0), 1);
  EXPECT_EQ(d.WaitForEnd(1000), 0);  // detached: nothing to wait for

  // A throwing function ends its thread without the finished mark.
  CThreadObject x;
  ASSERT_EQ(x.Start(throwing, nullptr, 0), 1);
  EXPECT_EQ(x.WaitForEnd(200), 2);
  EXPECT_FALSE(x.IsFinished());
}

TEST(BmlThreads, ObjectDestroyedWhileItsThreadRuns) {
  g_release = false;
  {
    CThreadObject t;
    ASSERT_EQ(t.Start(blocking, nullptr, 0), 1);
  }  // the thread keeps its own control record
  g_release = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
