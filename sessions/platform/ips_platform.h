// Thread signalling and process watching for the session server: one-shot
// and manual-reset events (mutex + condition variable + flag), the command
// queue's wake-up descriptor (an eventfd) and process watching (pidfd).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ips {

// Manual-reset event: set wakes every waiter until reset. wait() spins a
// little first, because the other side usually answers within microseconds.
class Event {
 public:
  void set();
  void reset();
  // Waits until set; with reset_after the event is cleared again.
  void wait(bool reset_after);
  bool is_set() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> flag_{false};
};

// Event readable as a file descriptor (poll), so that the interpreter thread
// waits on the queue and on the core's timer pipe alike: set makes it
// readable, reset drains it.
class FdEvent {
 public:
  FdEvent();
  ~FdEvent();
  FdEvent(const FdEvent &) = delete;
  FdEvent &operator=(const FdEvent &) = delete;
  void set();
  void reset();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until fd_a or fd_b (-1: none) is readable; spins briefly on
// `ready` first. Returns a bit mask: 1 fd_a, 2 fd_b.
int wait_readable(int fd_a, int fd_b, const std::atomic<bool> *ready);

// Spins briefly until `ready` is true; false when it stayed false.
bool spin_for(const std::atomic<bool> &ready);

int current_tid();

// A descriptor that becomes readable when process pid ends (-1 when the
// process does not exist or cannot be watched).
int watch_process(int pid);

}  // namespace ips
