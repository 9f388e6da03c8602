// Thread objects of the bridge layer.
#include "threads.h"

#include <sched.h>

#include <chrono>

namespace kwo_bml {

int CThreadSyncObject::Create() {
  std::lock_guard<std::mutex> g(m_);
  if (!created_) {
    created_ = true;
    event_ = false;
    count_ = 0;
  }
  return 1;
}

// Waking the waiters lets a blocked Wait see created_ false and return 0 instead of sleeping on.
int CThreadSyncObject::Close() {
  std::lock_guard<std::mutex> g(m_);
  if (created_) {
    created_ = false;
    event_ = false;
    count_ = 0;
    cv_.notify_all();
  }
  return 1;
}

int CThreadSyncObject::IsCreated() {
  std::lock_guard<std::mutex> g(m_);
  return created_;
}

// Looks at the count without consuming it, so a later Wait still returns at once.
int CThreadSyncObject::IsSignalled() {
  std::lock_guard<std::mutex> g(m_);
  return count_ > 0;
}

int CThreadSyncObject::Reset() {
  std::lock_guard<std::mutex> g(m_);
  if (!created_) return 0;
  event_ = false;
  count_ = 0;
  return 1;
}

int CThreadSyncObject::Signal() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (!created_) return 0;
    count_++;
    event_ = true;
    cv_.notify_one();
  }
  // Lets a waiting thread run before the signalling one goes on.
  sched_yield();
  return 1;
}

int CThreadSyncObject::Wait(int ms) {
  std::unique_lock<std::mutex> lk(m_);
  // Signals given earlier are consumed together: after three Signal calls one Wait returns 1 and
  // the next one blocks. Both fields are cleared, otherwise the leftover event_ would satisfy that
  // next Wait.
  if (count_ > 0) {
    event_ = false;
    count_ = 0;
    return 1;
  }
  if (!created_) return 0;
  auto ready = [this] { return event_ || !created_; };
  bool got = ms < 0 ? (cv_.wait(lk, ready), true) : cv_.wait_for(lk, std::chrono::milliseconds(ms), ready);
  if (!created_) return 0;
  count_ = 0;
  if (got && event_) {
    event_ = false;
    return 1;
  }
  return 2;
}

namespace {

void trampoline(std::shared_ptr<CThreadObjectControl> c) {
  if (!c) return;
  bool self_closing = c->self_closing != 0;
  try {
    c->started = 1;
    c->start_event.Signal();
    c->fn(c->arg);
  } catch (...) {
    // An exception ends the thread with code 0, without the finished mark.
    return;
  }
  // The mark is set before the signal, so a waiter woken by the signal already finds finished set.
  if (!self_closing) {
    c->finished = 1;
    c->start_event.Signal();
  }
}

}  // namespace

int CThreadObject::Start(int (*fn)(void *), void *arg, int reserved) {
  // A call refused here leaves ever_started_ false and may be repeated; once past this line the
  // object is used up, even when creating the thread fails.
  if (reserved != 0 || !fn || ever_started_ || !control_->start_event.Create()) return 0;
  ever_started_ = true;
  control_->fn = fn;
  control_->arg = arg;
  control_->self_closing = detached_;
  try {
    thread_ = std::thread(trampoline, control_);
  } catch (...) {
    return 0;
  }
  launched_ = true;
  if (detached_) thread_.detach();
  // This wait consumes the start signal, which leaves the event free to announce the end to
  // WaitForEnd.
  return control_->start_event.Wait(4000) == 1 ? 1 : 0;
}

int CThreadObject::StartDetached(int (*fn)(void *), void *arg, int reserved) {
  detached_ = 1;
  return Start(fn, arg, reserved);
}

int CThreadObject::WaitForEnd(int ms) {
  if (!control_->start_event.IsCreated() || !control_->started || detached_) return 0;
  // The end signal satisfies one Wait, so later calls rely on the finished mark to answer 1 again.
  if (control_->finished) return 1;
  return control_->start_event.Wait(ms);
}

void CThreadObject::ReleaseHandle() {
  // A std::thread destroyed while joinable terminates the process, hence the join or detach before
  // the object goes.
  if (thread_.joinable()) {
    // A finished thread is joined; one still running goes on by itself
    // with its own reference to the control record.
    if (control_->finished)
      thread_.join();
    else
      thread_.detach();
  }
  detached_ = 0;
  control_->start_event.Close();
}

}  // namespace kwo_bml
