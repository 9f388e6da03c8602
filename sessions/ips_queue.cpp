/*
 * Passes commands from putting threads to a taking thread through a linked list guarded by m_.
 * command_create returns a record whose mutex its creator holds, command_submit puts it, take
 * hands it out, and command_free waits for that mutex before deleting, so results stay readable
 * until command_done. ready_ lets wait look for work without m_, while put writes the descriptor
 * only when a sleeper is counted. An atomic lock stays linked while its count is at least 1, and
 * its owner's later commands go in front of it.
 */
#include "ips_queue.h"

namespace ips {

std::atomic<Command *> g_current{nullptr};
void (*g_queue_check_report)(const char *title, const char *text) = nullptr;

void Queue::check(const char *title) {
  if (!g_queue_check_report) return;
  for (Command *p = head_; p; p = p->next) {
    if (p->type > CMD_ATOMIC_UNLOCK) g_queue_check_report(title, "Queue has invalid command.");
    if (p->type == CMD_ATOMIC_UNLOCK && !p->lock_link) g_queue_check_report(title, "Atomic unlock: NULL lock.");
  }
}

Command::Command(uint32_t type_, uint32_t flags_) : type(type_), flags(flags_) {
  if (flags & CMDF_SYNC) sync = new Event;
}

Command::~Command() {
  if (release) release(this);
  delete sync;
}

Command *command_create(uint32_t type, uint32_t flags, uint32_t pid, uint32_t tid) {
  Command *c = new Command(type, flags);
  c->pid = pid;
  c->tid = tid;
  if (type == CMD_ATOMIC_LOCK) c->lock_count = 1;
  // std::mutex belongs to a thread, so command_done must run on the thread that created the
  // command.
  c->mutex.lock();
  return c;
}

void command_free(Command *c) {
  if (!c) return;
  Command *cur = c;
  g_current.compare_exchange_strong(cur, nullptr);
  // Wake the creator before taking its mutex: it unlocks only after reading the results, so the
  // opposite order would deadlock.
  if (c->sync) c->sync->set();
  if (c->on_done) c->on_done(c);
  // The creator usually lets go within microseconds: spin before sleeping.
  bool got = false;
  for (int i = 0; i < 4000 && !(got = c->mutex.try_lock()); i++) __builtin_ia32_pause();
  if (!got) c->mutex.lock();
  c->mutex.unlock();
  delete c;
}

void command_wait(Command *c) {
  if (c->lock_count < 1) {
    command_free(c);
    return;
  }
  // Needs a command created with CMDF_SYNC. A wake-up with the count still positive returns
  // without freeing, as the lock is still queued.
  c->sync->wait(true);
  // A queue emptied while this thread waited here left the lock to it.
  if (c->lock_count < 1) command_free(c);
}

void command_submit(Queue &q, Command *c) {
  bool queued = q.put(c);
  if (queued && c->sync && c->type != CMD_ATOMIC_LOCK) c->sync->wait(false);
}

void command_done(Command *c) {
  // Read before unlocking, since command_free may delete c as soon as the mutex is free.
  bool queued = c->queued;
  c->mutex.unlock();
  // A refused command was never queued and still belongs to its creator.
  if (!queued) delete c;
}

uint32_t Queue::state() {
  std::lock_guard<std::mutex> g(m_);
  return state_;
}

bool Queue::put(Command *c) {
  std::unique_lock<std::mutex> l(m_);
  if (!(state_ & ACCEPT_PUT)) {
    l.unlock();
    if (c->sync) c->sync->set();
    if (c->put_lock) c->put_lock->set();
    return false;
  }
  check("IPS_QueuePut(): Entry");
  if (c->flags & CMDF_REPLACE) {
    for (Command *p = head_; p; p = p->next) {
      if (p->type == c->type) {
        p->type = CMD_NULL;
        p->execute = nullptr;
        break;
      }
    }
    check("IPS_QueuePut(): Nullified duplicate");
  }
  c->queued = true;
  bool placed = false;
  if (state_ == (ACCEPT_PUT | ACCEPT_TAKE)) {
    for (Command *L = head_; L; L = L->next) {
      if (L->type != CMD_ATOMIC_LOCK || L->pid != c->pid || L->tid != c->tid || L->lock_count < 1) continue;
      if (c->type == CMD_ATOMIC_LOCK) {
        L->lock_count++;
        c->type = CMD_NULL;
        c->execute = nullptr;
      } else if (c->type == CMD_ATOMIC_UNLOCK) {
        c->lock_link = L;
      }
      // Inserts directly before the lock, which keeps the owner's order: with A, L queued, putting
      // X and then Y gives A, X, Y, L.
      Command *front = L->lock_link;
      c->next = L;
      if (front) front->next = c; else head_ = c;
      L->lock_link = c;
      if (c->type == CMD_ATOMIC_LOCK) c->lock_link = front;
      check("IPS_QueuePut(): Atomic put");
      L->sync->set();
      placed = true;
      break;
    }
  }
  if (!placed) {
    if (c->type == CMD_ATOMIC_LOCK) c->lock_link = tail_;
    c->next = nullptr;
    if (tail_) tail_->next = c; else head_ = c;
    tail_ = c;
    check("IPS_QueuePut(): Normal put");
  }
  ready_.store(true);
  // ready_ is stored before sleepers_ is read, and wait does the reverse, so either this put sees
  // the sleeper or the sleeper sees the flag.
  if (sleepers_.load()) event_.set();
  // Copied under the lock, because c may be taken and freed once m_ is released.
  Event *pl = c->put_lock;
  l.unlock();
  if (pl) pl->set();
  return true;
}

int Queue::wait(int timer_fd) {
  if (ready_.load()) return 1;
  // Spin before counting as a sleeper: a put that finds no sleeper writes
  // no eventfd, and then there is nothing to read back either.
  if (spin_for(ready_)) return 1;
  sleepers_.fetch_add(1);
  int r = ready_.load() ? 1 : 0;
  if (!r) r = wait_readable(event_.fd(), timer_fd, nullptr);
  sleepers_.fetch_sub(1);
  event_.reset();
  // The reset may swallow the signal of a put that came in between, so the flag is read again.
  return r | (ready_.load() ? 1 : 0);
}

Command *Queue::take() {
  std::lock_guard<std::mutex> g(m_);
  if (!(state_ & ACCEPT_TAKE)) return nullptr;
  check("IPS_QueueTake(): Entry");
  if (!head_) return nullptr;
  Command *h = head_;
  if (!(h->type == CMD_ATOMIC_LOCK && h->lock_count >= 1)) {
    Command *n = h->next;
    // The next lock becomes the head. Its link would otherwise point at the departing command, and
    // put would write through it.
    if (n && n->type == CMD_ATOMIC_LOCK) n->lock_link = nullptr;
    head_ = n;
    if (tail_ == h) tail_ = nullptr;
    h->next = nullptr;
    if (!head_) ready_.store(false);
    check("IPS_QueueTake(): Dequeued head");
  }
  g_current.store(h);
  return h;
}

bool Queue::empty() {
  std::lock_guard<std::mutex> g(m_);
  return head_ == nullptr;
}

void Queue::apply_now(uint32_t type, const std::function<void(Command *)> &fn) {
  // m_ is held while fn runs, so fn must not call back into this queue's locking methods.
  std::lock_guard<std::mutex> g(m_);
  if (!(state_ & ACCEPT_TAKE)) return;
  for (Command *p = head_; p; p = p->next) {
    if (p->type != type) continue;
    fn(p);
    p->type = CMD_NULL;
    p->execute = nullptr;
  }
}

void Queue::clear_locked() {
  Command *p = head_;
  head_ = tail_ = nullptr;
  ready_.store(false, std::memory_order_release);
  event_.reset();
  while (p) {
    Command *n = p->next;
    if (p->type == CMD_ATOMIC_LOCK && p == g_current.load()) {
      // The interpreter thread waits inside this lock: freeing it here would
      // pull the record from under that wait. Ended and woken, the waiter
      // frees it itself.
      p->next = nullptr;
      p->lock_count = 0;
      p->sync->set();
    } else {
      command_free(p);
    }
    p = n;
  }
}

void Queue::clear() {
  std::lock_guard<std::mutex> g(m_);
  clear_locked();
}

void Queue::close() {
  std::lock_guard<std::mutex> g(m_);
  state_ = 0;
  clear_locked();
}

void Queue::shutdown(Command *const *last, int n) {
  std::lock_guard<std::mutex> g(m_);
  clear_locked();
  for (int i = 0; i < n; i++) {
    Command *c = last[i];
    // Keeps command_done from deleting a record that the list now holds.
    c->queued = true;
    c->next = nullptr;
    if (tail_) tail_->next = c; else head_ = c;
    tail_ = c;
  }
  if (n > 0) {
    ready_.store(true);
    event_.set();
  }
  // The take bit stays set, so the last commands can still be fetched.
  state_ &= ~ACCEPT_PUT;
}

}  // namespace ips
