// Thread objects of the bridge layer: an event that remembers how often it
// was signalled, and one worker thread with a start handshake and a bounded
// wait for its end.
#ifndef KWO_BML_THREADS_H
#define KWO_BML_THREADS_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kwo_bml {

// An auto-reset event with a signal count: a signal given before the wait
// is not lost, and several signals given before one wait are consumed by it.
class CThreadSyncObject {
 public:
  virtual ~CThreadSyncObject() { Close(); }
  virtual int Create();
  virtual int Close();
  virtual int IsCreated();
  virtual int IsSignalled();
  virtual int Reset();
  virtual int Signal();
  // Milliseconds, -1 for no limit: 1 signalled, 2 time-out, 0 not created.
  virtual int Wait(int ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool created_ = false;
  bool event_ = false;
  int count_ = 0;
};

// What a thread object hands to its thread: shared with the thread, so an
// object destroyed while its thread still runs leaves the thread a valid
// record.
struct CThreadObjectControl {
  CThreadSyncObject start_event;  // signalled when the thread begins and when its function returned
  std::atomic<int> started{0}, finished{0};
  int self_closing = 0;
  int (*fn)(void *) = nullptr;
  void *arg = nullptr;
};

class CThreadObject {
 public:
  virtual ~CThreadObject() { ReleaseHandle(); }
  // 1 when the thread runs (its start confirmed within 4 s); a thread object
  // starts one thread in its life.
  virtual int Start(int (*fn)(void *), void *arg, int reserved);
  virtual int StartDetached(int (*fn)(void *), void *arg, int reserved);
  // 1 ended, 2 time-out; 0 when never started or detached.
  virtual int WaitForEnd(int ms);
  virtual void ReleaseHandle();
  virtual int IsStarted() { return control_->started; }
  virtual int IsFinished() { return control_->finished; }
  // A thread was created (it may still be starting when Start gave up waiting).
  bool Launched() const { return launched_; }

 private:
  std::shared_ptr<CThreadObjectControl> control_ = std::make_shared<CThreadObjectControl>();
  std::thread thread_;
  bool ever_started_ = false;
  bool launched_ = false;
  int detached_ = 0;
};

}  // namespace kwo_bml

#endif
