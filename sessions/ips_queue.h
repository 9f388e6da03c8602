// Commands and the process's command queue. Host threads (and server
// readers acting for a remote proxy) put commands; the interpreter thread
// takes them when it asks for its next input line. Plain first-in
// first-out, except that a REPLACE command nullifies a queued command of its
// type, and an atomic lock held by one caller (process id, thread id) keeps
// every other caller's commands behind it while the owner's commands are
// inserted in front of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/ips_platform.h"

namespace ips {

enum CommandType : uint32_t {
  CMD_NULL = 0,
  CMD_EXECUTE = 1,
  CMD_UPDATE_BREAKPOINT = 2,
  CMD_GET_VAR = 3,
  CMD_DELTMP = 4,
  CMD_SET_TTY_SIZE = 5,
  CMD_GET_RECALL_HISTORY = 6,
  CMD_CLEAR_RECALL_HISTORY = 7,
  CMD_UPDATE_VAR_VALUE = 8,
  CMD_ATOMIC_LOCK = 9,
  CMD_ATOMIC_UNLOCK = 10,
};

enum : uint32_t { CMDF_NOTIFY = 1, CMDF_HIDDEN = 2, CMDF_SYNC = 4, CMDF_REPLACE = 8 };

struct Command {
  explicit Command(uint32_t type_, uint32_t flags_);
  uint32_t type;
  uint32_t flags;
  // Payloads by type: text (statement, variable name, value text), two
  // pointers and two integers; `release` frees what the pointers own.
  std::string text;
  void *ptr_a = nullptr;
  void *ptr_b = nullptr;
  int64_t int_a = 0;
  int64_t int_b = 0;
  std::function<void(Command *)> release;
  std::mutex mutex;           // held by the creator until it has read the results
  Event *sync = nullptr;      // synchronous commands only
  Event *put_lock = nullptr;  // signalled once the command is queued
  uint32_t pid = 0, tid = 0;  // owner of atomic groups
  std::function<void(Command *)> execute;
  // Run when the command is released (after it ran): a remote caller's
  // reply is sent from here instead of from a waiting thread.
  std::function<void(Command *)> on_done;
  Command *next = nullptr;
  // Atomic lock: the entry in front of it and its nesting count; atomic
  // unlock: its lock.
  Command *lock_link = nullptr;
  int32_t lock_count = 0;
  bool queued = false;  // set by a put that accepted it
  ~Command();
};

class Queue {
 public:
  enum : uint32_t { ACCEPT_PUT = 1, ACCEPT_TAKE = 2 };
  // Puts a command. Returns false when the queue refused it (put bit clear):
  // a synchronous creator is then released at once and nothing is queued.
  bool put(Command *c);
  // The head command, or null; an atomic lock with a count of at least 1
  // stays at the head. The taken command becomes the current command.
  Command *take();
  bool empty();
  // Runs `fn` on every queued command of `type` and nullifies it.
  void apply_now(uint32_t type, const std::function<void(Command *)> &fn);
  // Frees every queued command (waiting creators wake).
  void clear();
  // Clears both state bits and empties the queue.
  void close();
  // Empties the queue, queues `last` commands and then refuses further puts.
  void shutdown(Command *const *last, int n);
  // The interpreter thread's wait for commands (and for timer_fd when not
  // -1): spins on the ready flag, then sleeps in poll. Answers a mask: 1
  // commands may wait, 2 timer_fd is readable.
  int wait(int timer_fd);
  int wake_fd() const { return event_.fd(); }
  const std::atomic<bool> *ready() const { return &ready_; }
  uint32_t state();

 private:
  void clear_locked();
  void check(const char *title);
  std::mutex m_;
  uint32_t state_ = ACCEPT_PUT | ACCEPT_TAKE;
  Command *head_ = nullptr;
  Command *tail_ = nullptr;
  FdEvent event_;
  std::atomic<bool> ready_{false};
  std::atomic<int> sleepers_{0};  // the descriptor is written only while someone sleeps on it
};

// Makes a command; the creator then holds its mutex.
Command *command_create(uint32_t type, uint32_t flags, uint32_t pid, uint32_t tid);
// Releases a command: clears the current command when it is this one, wakes
// a synchronous creator, waits for the creator to let go of the record, frees.
void command_free(Command *c);
// Execute function of atomic locks, run on the interpreter thread.
void command_wait(Command *c);
// Puts c (creator already holds its mutex); for a synchronous command other
// than an atomic lock waits until it has run. The caller reads the results
// and then calls command_done, which also frees a command the queue
// refused (nobody else will).
void command_submit(Queue &q, Command *c);
void command_done(Command *c);

extern std::atomic<Command *> g_current;

// Consistency checks of the queue after each change (IPS_DEBUG bit 2): a
// command of an unknown type and an unlock without its lock are reported.
extern void (*g_queue_check_report)(const char *title, const char *text);

}  // namespace ips
