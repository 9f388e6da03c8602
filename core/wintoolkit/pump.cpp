// The one event loop: the default GLib main context, shared with the
// presenter's toolkit, iterated by line input, WAIT, the toolkit's wait and
// poll slots and the pump. Its own sources: the read end of the timer pipe
// (fired timers), a wake pipe that the SIGINT handler writes, and, while a
// line is awaited, standard input. Sources only set flags; language code
// (timer callbacks) runs after an iteration returns, never inside one.
#include "wintoolkit/pump.h"
#include "wintoolkit/wtk_realize.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <new>

#include "kwo.h"
#include "kwo/wevents.h"
#include "runtime/optional_services.h"

extern "C" {
volatile uint32_t KWO_WinGuiState = 0;
int KWO_WinEventsEnabled = 0;
}

namespace {

struct Loop {
  bool ready = false;
  int wake[2] = {-1, -1};
  guint timer_src = 0;  // the timer pipe's source while armed
  bool timer_fired = false;
  bool classes = false;  // the start-up step ran (no classes exist to register)
  bool display = false;
  void *app_window = nullptr;
  void (*turn_hook)(void) = nullptr;
};
Loop g;
// Read by the signal handler.
std::atomic<int> g_wake_fd{-1};

void set_bits(uint32_t b) { __atomic_fetch_or(&KWO_WinGuiState, b, __ATOMIC_ACQ_REL); }
void clear_bits(uint32_t b) { __atomic_fetch_and(&KWO_WinGuiState, ~b, __ATOMIC_ACQ_REL); }
uint32_t bits() { return __atomic_load_n(&KWO_WinGuiState, __ATOMIC_ACQUIRE); }

gboolean on_wake(gint fd, GIOCondition, gpointer) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  return G_SOURCE_CONTINUE;
}

// The pipe stays readable until the interpreter reads the ids: the source
// removes itself and a later wait arms it again.
gboolean on_timer(gint, GIOCondition, gpointer) {
  g.timer_fired = true;
  g.timer_src = 0;
  return G_SOURCE_REMOVE;
}

void init() {
  if (g.ready) return;
  g.ready = true;
  if (pipe2(g.wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_unix_fd_add(g.wake[0], G_IO_IN, on_wake, nullptr);
    g_wake_fd.store(g.wake[1]);
  } else {
    g.wake[0] = g.wake[1] = -1;
  }
}

// Fired timers whose callbacks wait: a wait arms the timer source only when
// none wait, or when it is itself going to give way to them, so a pipe that
// stays readable (callbacks blocked) never makes a wait spin.
void arm_timers() {
  if (g.timer_src || KWO_AsyncTimerPendingCount > 0) return;
  const int fd = KWO_AsyncTimerEvent();
  if (fd >= 0) g.timer_src = g_unix_fd_add(fd, G_IO_IN, on_timer, nullptr);
}

// One iteration; marks activity when a source was dispatched. The toolkit's
// own floating-point work in the presenter's sources does not raise the
// interpreter's arithmetic-error flags.
bool iterate(bool block) {
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  const gboolean any = g_main_context_iteration(nullptr, block ? TRUE : FALSE);
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  if (any) {
    set_bits(KWO_WIN_GUI_ACTIVITY);
    return true;
  }
  return false;
}

void turn() {
  init();
  if (g.turn_hook) g.turn_hook();
}

// Runs fired timers' callbacks when any wait (their runner decides whether
// the interpreter is at a safe point).
void run_timers() {
  g.timer_fired = false;
  if (KWO_AsyncTimerPendingCount > 0) KWO_AsyncTimerInvokeCallbacks();
}

struct FdWait {
  bool ready = false;
  guint id = 0;
  static gboolean on_ready(gint, GIOCondition, gpointer self) {
    static_cast<FdWait *>(self)->ready = true;
    static_cast<FdWait *>(self)->id = 0;
    return G_SOURCE_REMOVE;
  }
  explicit FdWait(int fd) {
    id = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL), on_ready, this);
  }
  ~FdWait() {
    if (id) g_source_remove(id);
  }
  FdWait(const FdWait &) = delete;
  FdWait &operator=(const FdWait &) = delete;
};

struct TimeoutRec {
  KWO_LOOP_TIMEOUT_FN fn;
  void *data;
};

gboolean on_timeout(gpointer p) {
  auto *r = static_cast<TimeoutRec *>(p);
  r->fn(r->data);
  return G_SOURCE_REMOVE;
}

void free_timeout(gpointer p) { delete static_cast<TimeoutRec *>(p); }

}  // namespace

namespace kwo_loop {

void set_turn_hook(void (*hook)(void)) { g.turn_hook = hook; }
void set_display_open() { g.display = true; }
bool display_open() { return g.display; }

bool drain() {
  init();
  bool any = false;
  while (iterate(false)) any = true;
  return any;
}

void wait_once() {
  turn();
  iterate(true);
  drain();
}

void gui_init_forget() { g.classes = false; }
}  // namespace kwo_loop

extern "C" {

int KWO_SetWait(int type, int wait) {
  uint32_t bit;
  switch (type) {
    case 1: bit = KWO_WIN_GUI_HOLD; break;
    case 2: bit = KWO_WIN_GUI_WAITING; break;
    case 3: bit = KWO_WIN_GUI_BIT4; break;
    default: return -1;
  }
  const uint32_t old = bits() & bit;
  if (wait)
    set_bits(bit);
  else
    clear_bits(bit);
  return type == 2 ? (old ? 1 : 0) : static_cast<int>(old);
}

void KWO_WinYield(int mode) {
  if (mode < 0 || (bits() & KWO_WIN_GUI_OWNLOOP)) return;
  for (;;) {
    turn();
    kwo_loop::drain();
    if (KWO_AsyncTimerPendingCount > 0) run_timers();
    if (!(bits() & (KWO_WIN_GUI_HOLD | KWO_WIN_GUI_HOLD2))) return;
    // A held pump still ends for an interrupt.
    if (KWO_BailOut(0)) return;
    arm_timers();
    iterate(true);
  }
}

int KWO_Win32MessageLoop(int drain) {
  // While it runs the pump stays out of the way (bit 0x20); bit 0x02 is a
  // stop request, seen after each dispatch and cleared.
  set_bits(KWO_WIN_GUI_OWNLOOP);
  turn();
  if (drain) {
    while (iterate(false))
      if (bits() & KWO_WIN_GUI_STOP) {
        clear_bits(KWO_WIN_GUI_STOP);
        break;
      }
  } else {
    // Until the event layer queues or dispatches (bit 0x40). An interrupt
    // also ends it: a host waiting here would have no other way out.
    while (!(bits() & KWO_WIN_GUI_EVENT) && !KWO_BailOut(0)) {
      if (!(bits() & KWO_WIN_GUI_BIT4)) arm_timers();
      iterate(!(bits() & KWO_WIN_GUI_BIT4));
      clear_bits(KWO_WIN_GUI_STOP);
      if (KWO_AsyncTimerPendingCount > 0) run_timers();
    }
  }
  clear_bits(KWO_WIN_GUI_OWNLOOP);
  return static_cast<int>(bits());
}

int KWO_WinWidgetWaitEvent(int block) {
  turn();
  clear_bits(KWO_WIN_GUI_ACTIVITY);
  if (block) {
    // What the program drew is shown before it waits: a draw widget that
    // the toolkit painted early would otherwise keep its old picture.
    if (KWO_GraphicsFlushPending) KWO_GraphicsFlushPending(0);
    set_bits(KWO_WIN_GUI_WAITING);
    arm_timers();
    // Fired timers and an interrupt are the caller's to handle first.
    if (KWO_AsyncTimerPendingCount <= 0 && !KWO_BailOut(0)) iterate(true);
  }
  KWO_WinYield(0);
  return static_cast<int>(bits() & KWO_WIN_GUI_ACTIVITY);
}

int KWO_WinWidgetPollEvents(void) {
  set_bits(KWO_WIN_GUI_WAITING);
  KWO_WinYield(0);
  if (!isatty(STDIN_FILENO)) return 0;
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) ? 1 : 0;
}

void KWO_WinEarlyInit(void *app_window) {
  g.app_window = app_window;
  if (g.classes) return;
  init();
}

void KWO_WinGuiInit(void) {
  if (g.classes) return;
  // GUI hosts (front ends, runtime mode) get the pump as their yield.
  if (KWO_STARTUP_FLAGS & (KWO_SF_FRONTEND1 | KWO_SF_FRONTEND2 | KWO_SF_RUNTIME)) KWO_UicbRegYield(KWO_WinYield);
  init();
  g.classes = true;
  KWO_WinEventsEnabled = 1;
  KWO_ExitRegister(KWO_WinExitCleanup);  // widgets' windows and values go at exit
}

void *KWO_WinGetMainWindow(void) { return g.app_window; }

void KWO_LoopWake(void) {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const int saved = errno;
  const char c = 1;
  (void)!write(fd, &c, 1);  // a full pipe wakes the loop already
  errno = saved;
}

unsigned KWO_LoopTimeoutAdd(double seconds, KWO_LOOP_TIMEOUT_FN fn, void *data) {
  if (!fn || std::isnan(seconds)) return 0;
  init();
  auto *r = new (std::nothrow) TimeoutRec{fn, data};
  if (!r) return 0;
  const double ms = seconds > 0 ? std::ceil(seconds * 1000.0) : 10.0;
  if (ms <= static_cast<double>(G_MAXUINT)) return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), on_timeout, r, free_timeout);
  // Past 49 days a whole-second timeout serves (at most about 136 years).
  const double s = std::ceil(seconds);
  return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, s < G_MAXUINT ? static_cast<guint>(s) : G_MAXUINT, on_timeout, r,
                                    free_timeout);
}

int KWO_LoopTimeoutRemove(unsigned handle) {
  if (!handle) return 0;
  GSource *s = g_main_context_find_source_by_id(nullptr, handle);
  if (!s || g_source_is_destroyed(s)) return 0;
  g_source_destroy(s);
  return 1;
}

int KWO_LoopWaitInput(int fd, int events) {
  turn();
  if (events) set_bits(KWO_WIN_GUI_WAITING);
  FdWait w(fd);
  for (;;) {
    if (w.ready) return 1;
    // Queued events of managed bases are served before the line is read on.
    if (events && (KWO_AsyncTimerCallbacksDue() || !(bits() & KWO_WIN_GUI_WAITING) || KWO_managed_events_pending()))
      return 2;
    arm_timers();
    iterate(true);
    turn();
  }
}

void KWO_LoopWaitSeconds(double secs) {
  if (!(secs > 0)) secs = 0;
  turn();
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(std::fmin(secs, 9.2e12) * 1e6);
  for (;;) {
    if (KWO_BailOut(0)) return;
    const gint64 left = end - g_get_monotonic_time();
    if (left <= 0) return;
    // Hosts that request an interrupt without waking the loop are seen
    // within a second.
    const gint64 slice = left < 1000000 ? left : 1000000;
    GSource *t = g_timeout_source_new(static_cast<guint>((slice + 999) / 1000));
    g_source_set_callback(t, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(t, nullptr);
    iterate(true);
    g_source_destroy(t);
    g_source_unref(t);
    turn();
  }
}

}  // extern "C"
