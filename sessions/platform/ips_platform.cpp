#include "ips_platform.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace ips {

namespace {
// How long a waiter spins before it sleeps: the other side usually answers
// within a few microseconds, and waking a sleeping thread costs more.
constexpr auto kSpinTime = std::chrono::microseconds(40);
inline void cpu_relax() { __builtin_ia32_pause(); }

template <typename Pred>
bool spin_until(Pred ready) {
  auto end = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 64; i++) {
      if (ready()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}
}  // namespace

void Event::set() {
  std::lock_guard<std::mutex> g(m_);
  flag_.store(true, std::memory_order_release);
  cv_.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> g(m_);
  flag_.store(false, std::memory_order_release);
}

void Event::wait(bool reset_after) {
  spin_until([this] { return flag_.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> l(m_);
  cv_.wait(l, [this] { return flag_.load(std::memory_order_acquire); });
  if (reset_after) flag_.store(false, std::memory_order_release);
}

FdEvent::FdEvent() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

FdEvent::~FdEvent() {
  if (fd_ >= 0) close(fd_);
}

// The counter of the eventfd is the only state: a flag kept beside it could
// disagree with it when a set and a reset overlap, and lose a wake-up.
void FdEvent::set() {
  uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void FdEvent::reset() {
  uint64_t v;
  while (read(fd_, &v, sizeof v) < 0 && errno == EINTR) {
  }
}

bool spin_for(const std::atomic<bool> &ready) {
  return spin_until([&ready] { return ready.load(std::memory_order_acquire); });
}

int wait_readable(int fd_a, int fd_b, const std::atomic<bool> *ready) {
  if (ready && spin_for(*ready)) return 1;
  struct pollfd p[2];
  int n = 0;
  int ia = -1, ib = -1;
  if (fd_a >= 0) { p[n] = {fd_a, POLLIN, 0}; ia = n++; }
  if (fd_b >= 0) { p[n] = {fd_b, POLLIN, 0}; ib = n++; }
  for (;;) {
    int r = poll(p, static_cast<nfds_t>(n), -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 0;
    int mask = 0;
    if (ia >= 0 && p[ia].revents) mask |= 1;
    if (ib >= 0 && p[ib].revents) mask |= 2;
    return mask;
  }
}

int current_tid() {
  thread_local int tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}

int watch_process(int pid) {
  if (pid <= 1) return -1;
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace ips
