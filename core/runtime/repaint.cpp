// The ticker that lets windows on the screen repaint while statements run.
// It only sets a bit of the interpreter's attention word; the repaint itself
// runs on the interpreter's thread where fired timers' callbacks run, at most
// once per tick, and the ticker sleeps until the repaint arms it again.
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "kwo.h"

namespace {

// Never destroyed: the detached ticker may still wait on it at exit.
struct Ticker {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false;
  bool started = false;
};
Ticker &ticker() {
  static Ticker *t = new Ticker;
  return *t;
}

void (*g_repaint)(void) = nullptr;

void tick_loop() {
  Ticker &t = ticker();
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(t.mu);
      t.cv.wait(lk, [&] { return t.armed; });
      t.armed = false;
    }
    struct timespec ts = {0, KWO_ASYNC_REPAINT_MS * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
    __atomic_fetch_or(&KWO_AsyncTimerInterpPending, KWO_ASYNC_REPAINT, __ATOMIC_RELEASE);
  }
}

}  // namespace

extern "C" {

void KWO_AsyncSetRepaint(void (*repaint)(void)) { g_repaint = repaint; }

void KWO_AsyncRepaintArm(void) {
  Ticker &t = ticker();
  std::lock_guard<std::mutex> lk(t.mu);
  if (!t.started) {
    try {
      std::thread(tick_loop).detach();
    } catch (const std::system_error &) {
      return;  // no thread: windows repaint only while the session waits
    }
    t.started = true;
  }
  t.armed = true;
  t.cv.notify_one();
}

void KWO_AsyncRepaintRun(void) {
  __atomic_fetch_and(&KWO_AsyncTimerInterpPending, ~KWO_ASYNC_REPAINT, __ATOMIC_ACQ_REL);
  if (g_repaint && KWO_ThreadIsMain()) g_repaint();
}

}  // extern "C"
