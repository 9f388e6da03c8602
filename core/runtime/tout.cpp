// Terminal output: a short stack of output functions that hosts push, the
// pending line of KWO_ToutPrintf, "more" paging, and column-wrapped output
// to logical units (KWO_Pout).
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "kwo/exec.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "runtime/runtime_int.h"

namespace {

// The output function used where none was given: the bottom stack entry, the pager's first
// function and a null passed to KWO_ToutPushEx. Callers can therefore call through the stack
// without a null test.
void discard_output(uint32_t, const char *, uint32_t) {}

struct StackEntry {
  KWO_TOUT_OUTF fn;
  unsigned char pop_on_error;
  unsigned char no_paging;
};

// depth stays between 1 and KWO_TOUT_STACK_MAX, so e[depth - 1] is always a valid entry. Pushes
// write at e[depth], which leaves entry 0 untouched.
struct {
  StackEntry e[KWO_TOUT_STACK_MAX] = {{discard_output, 0, 0}};
  int depth = 1;
} g_stack;

int g_lines = 0;      // lines since the last prompt; -1 = quit
// Zero or less turns paging off.
int g_page_len = 21;  // page length in lines
// KWO_ToutEmit sets these two just before it prompts, so that the prompt takes the same route as
// the text it interrupts.
uint32_t g_more_flags = 0;
KWO_TOUT_OUTF g_more_fn = discard_output;

// Text of KWO_ToutVPrintf that has no line end yet. KWO_Tout also shows it ahead of its own text,
// so the order of calls is kept.
char g_pending[KWO_TOUT_PENDING_MAX];
int g_pending_len = 0;

// Holds the global output mutex for a scope when it exists.
struct OutputLock {
  KWO_THREAD_MUTEX *m;
  OutputLock() : m(KWO_ThreadOutputMutex()) {
    if (m) KWO_ThreadMutexLock(m);
  }
  ~OutputLock() {
    if (m) KWO_ThreadMutexUnlock(m);
  }
};

void set_err(KWO_LONG v) {
  KWO_LONG *err = KWO_SysvErrAddr();
  if (err) *err = v;
}

// A missing variable counts as paging switched on.
int more_enabled() {
  KWO_INT *more = KWO_SysvMoreAddr();
  return more ? *more != 0 : 1;
}

KWO_TOUT_OUTF choose_fn(uint32_t flags) {
  if (flags & KWO_TOUT_F_AUXTHREAD) return KWO_ToutAuxThreadOutput;
  if (flags & KWO_TOUT_F_BOTTOM) return g_stack.e[0].fn;
  return g_stack.e[g_stack.depth - 1].fn;
}

// One key for the pager, read by the host's keyboard. No key (end of input,
// or an interrupt while waiting) quits the listing.
char read_key() {
  // The prompt may still sit in stdout's buffer, so it is pushed out before the wait for a key.
  KWO_ToutFlush();
  char buf[64] = {0};
  KWO_UicbGetKbrd(1, 0, buf);
  return buf[0] ? buf[0] : 'q';
}

// ---- The terminal's size: asked of the terminal once, and again after the
// window changed size (SIGWINCH).

std::atomic<bool> g_size_stale{true};  // the cached size must be asked again
// Kept apart from g_size_stale because each flag has its own reader: KWO_ToutTermSize clears that
// one, paging this one. With a single flag, whichever looked first would hide the resize from the
// other.
std::atomic<bool> g_resized{false};     // the window changed size since paging looked
int g_term_cols = 80, g_term_rows = 24;
struct sigaction g_prev_winch;

// Runs as a signal handler, so it only sets flags; the ioctl waits for the next KWO_ToutTermSize.
// A handler that was installed before is still called.
void on_winch(int sig) {
  g_size_stale.store(true, std::memory_order_relaxed);
  g_resized.store(true, std::memory_order_relaxed);
  if (g_prev_winch.sa_handler != SIG_DFL && g_prev_winch.sa_handler != SIG_IGN) {
    if (g_prev_winch.sa_flags & SA_SIGINFO) return;  // cannot forward without its arguments
    g_prev_winch.sa_handler(sig);
  }
}

void watch_window_size() {
  // A second sigaction would store on_winch as its own predecessor in g_prev_winch, and the
  // forwarding would then recurse without end.
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa{};
  sa.sa_handler = on_winch;
  // Lets restartable system calls resume after a resize instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, &g_prev_winch);
}

// ---- Buffered terminal output. Text for standard output collects in the C
// library's stdout buffer (full buffering), so that the places that already
// flush stdout before writing to a descriptor of their own (child processes,
// unformatted transfers, exit) keep their order. Text for the error stream
// is written at once, after what is queued for standard output. A helper
// thread flushes text that has waited a few milliseconds, so output that
// streams is seen while it streams and nothing stays queued while a long
// statement runs.

constexpr auto kFlushDelay = std::chrono::milliseconds(4);

struct Flusher {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> dirty{false};
};
// Made once and never destroyed: the thread may still wait on it while the
// process exits.
Flusher *g_flusher = nullptr;

void flusher_loop(Flusher *f) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(f->m);
      // The predicate covers a notify that came before this wait began.
      f->cv.wait(lk, [f] { return f->dirty.load(std::memory_order_acquire); });
    }
    std::this_thread::sleep_for(kFlushDelay);
    // Cleared before the flush: text added while the flush runs sets the flag again and gets
    // another round. Cleared afterwards, such text could stay in the buffer with nobody told.
    f->dirty.store(false, std::memory_order_release);
    std::fflush(stdout);
  }
}

Flusher *start_flusher() {
  // Static because stdio keeps using the buffer until the process ends.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  auto *f = new Flusher;
  try {
    std::thread(flusher_loop, f).detach();
  } catch (...) {
    // No thread: keep standard output unbuffered beyond a line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
  }
  return f;
}

void mark_dirty() {
  Flusher *f = g_flusher;
  if (f->dirty.load(std::memory_order_relaxed)) return;
  // Only the writer that turns the flag from false to true wakes the helper; the others find a
  // flush already due.
  if (!f->dirty.exchange(true, std::memory_order_acq_rel)) {
    // The flag is set outside the mutex. Taking the mutex here means the helper is either not yet
    // at its check or already waiting, so the notify cannot fall between the two.
    std::lock_guard<std::mutex> lk(f->m);
    f->cv.notify_one();
  }
}

// Writes up to three pieces, carrying on after short writes. With pieces of 1, 5 and 1 bytes and a
// writev of 4, the first is used up, 3 bytes come off the second, and the next call starts at its
// fourth byte. An error other than EINTR drops the rest.
void write_fd(int fd, const struct iovec *iov, int n) {
  struct iovec v[3];
  std::memcpy(v, iov, sizeof(struct iovec) * static_cast<size_t>(n));
  int i = 0;
  while (i < n) {
    ssize_t w = writev(fd, v + i, n - i);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    size_t done = static_cast<size_t>(w);
    while (i < n && done >= v[i].iov_len) done -= v[i++].iov_len;
    if (i < n) {
      v[i].iov_base = static_cast<char *>(v[i].iov_base) + done;
      v[i].iov_len -= done;
    }
  }
}

// Unit back ends of KWO_Pout: standard output and error by default; the file
// layer may install its own.
int64_t fd_write(int unit, const char *data, int64_t len) {
  // Unit -1 is standard output and -2 the error stream; other units have no descriptor here and
  // write nothing.
  int fd = unit == -2 ? 2 : (unit == -1 ? 1 : -1);
  if (fd < 0) return 0;
  std::fflush(stdout);  // terminal output queued before goes first
  int64_t done = 0;
  while (done < len) {
    ssize_t w = write(fd, data + done, static_cast<size_t>(len - done));
    if (w <= 0) break;
    done += w;
  }
  return done;
}
void fd_flush(int) {}
int64_t fd_tell(int unit) {
  int fd = unit == -2 ? 2 : (unit == -1 ? 1 : -1);
  return fd < 0 ? 0 : lseek(fd, 0, SEEK_CUR);
}
void fd_seek(int unit, int64_t pos) {
  int fd = unit == -2 ? 2 : (unit == -1 ? 1 : -1);
  if (fd >= 0) lseek(fd, pos, SEEK_SET);
}

// Every write, flush, tell and seek of KWO_Pout goes through this table; KWO_PoutSetUnitIO
// replaces it as a whole.
KWO_POUT_UNIT_IO g_unit_io = {fd_write, fd_flush, fd_tell, fd_seek};

void pout_write(int unit, const char *data, int64_t len) {
  if (len > 0) g_unit_io.write(unit, data, len);
}

// Ends the line and, if asked, starts the next with the leading text. That text counts towards the
// column, so it narrows the room left on the line.
void pout_break(KWO_POUT_CONTEXT *c, int flags) {
  pout_write(c->unit, "\n", 1);
  c->column = 0;
  if (c->leading_len && (flags & KWO_POUT_F_LEADING)) {
    pout_write(c->unit, c->leading, c->leading_len);
    c->column = c->leading_len;
  }
}

}  // namespace

extern "C" {

void KWO_ToutTermSize(int *columns, int *lines) {
  watch_window_size();
  // The flag is cleared before the terminal is asked, so a resize during the ioctl marks the size
  // stale again for the next call.
  if (g_size_stale.exchange(false, std::memory_order_relaxed)) {
    struct winsize ws;
    int cols = 80, rows = 24;
    // Any of the three descriptors will do, so the size is still found when some are redirected.
    // If none answers, or a dimension is 0, the 80 by 24 default stands.
    if (ioctl(2, TIOCGWINSZ, &ws) == 0 || ioctl(1, TIOCGWINSZ, &ws) == 0 || ioctl(0, TIOCGWINSZ, &ws) == 0) {
      if (ws.ws_col > 0) cols = ws.ws_col;
      if (ws.ws_row > 0) rows = ws.ws_row;
    }
    g_term_cols = cols;
    g_term_rows = rows;
  }
  *columns = g_term_cols;
  *lines = g_term_rows;
}

// The lower bounds keep the callers' arithmetic valid: KWO_ToutEmit divides by the columns, and a
// page gets at least 10 - 3 = 7 lines.
void kwo_tout_term_size(int *columns, int *lines) {
  int cols, rows;
  KWO_ToutTermSize(&cols, &rows);
  *columns = std::max(cols, 20);
  *lines = std::max(rows, 10);
}

int kwo_tout_std_units_open(void) { return g_stack.depth > 1; }

// Standard input, output and error do not change what they are during a
// session: asked once.
int kwo_tout_is_tty(int err_stream) {
  static const bool in = isatty(0), out = isatty(1), err = isatty(2);
  return in && (err_stream ? err : out);
}

void KWO_ToutTerminalOutput(uint32_t flags, const char *text, uint32_t len) {
  if (flags & KWO_TOUT_F_STDERR) {
    // The error stream skips the buffer, so earlier standard output must leave first to keep the
    // order on screen.
    if (g_flusher) std::fflush(stdout);
    struct iovec v[3];
    int n = 0;
    if (flags & KWO_TOUT_F_NLPRE) v[n++] = {const_cast<char *>("\n"), 1};
    if (len) v[n++] = {const_cast<char *>(text), len};
    if (flags & KWO_TOUT_F_NLPOST) v[n++] = {const_cast<char *>("\n"), 1};
    write_fd(2, v, n);
    return;
  }
  // The static runs start_flusher once, even with several threads arriving, and before this
  // function puts its first text into stdout.
  static Flusher *const f = g_flusher = start_flusher();
  (void)f;
  // One lock over all three writes keeps the newlines and their text together; the unlocked calls
  // depend on it.
  flockfile(stdout);
  if (flags & KWO_TOUT_F_NLPRE) putc_unlocked('\n', stdout);
  if (len) fwrite_unlocked(text, 1, len, stdout);
  if (flags & KWO_TOUT_F_NLPOST) putc_unlocked('\n', stdout);
  funlockfile(stdout);
  // Marked only once the text is in the buffer. Marked earlier, the helper could flush and clear
  // the flag before the text arrived.
  mark_dirty();
}

void KWO_ToutFlush(void) { std::fflush(stdout); }

void KWO_ToutMoreNewInput(void) {
  int cols, lines;
  g_resized.store(false, std::memory_order_relaxed);
  kwo_tout_term_size(&cols, &lines);
  g_lines = 0;
  // A 24-line terminal gives a page of 21 lines.
  g_page_len = lines > 3 ? lines - 3 : lines - 1;
}

void KWO_PoutSetUnitIO(const KWO_POUT_UNIT_IO *io) {
  // The table is copied, so the caller's need not outlive the call; null brings back the
  // descriptor functions.
  g_unit_io = io ? *io : KWO_POUT_UNIT_IO{fd_write, fd_flush, fd_tell, fd_seek};
}

void KWO_ToutAuxThreadOutput(uint32_t, const char *text, uint32_t len) {
  static char buf[32767];
  uint32_t n = std::min<uint32_t>(len, 32766);
  std::memcpy(buf, text, n);
  buf[n] = 0;
  KWO_UicbModalMsg("KWO auxiliary thread output", buf, 0, 1);
}

// Answers 0 to quit, 1 for another page and 2 for another line; other keys bring the prompt again.
// Output goes straight to g_more_fn, not through KWO_ToutEmit, so prompt and help are not counted
// as lines and cannot cause a prompt themselves.
int KWO_ToutMorePrompt(void) {
  int cols, lines;
  kwo_tout_term_size(&cols, &lines);
  // The prompt is 42 characters wide: on 80 columns it is indented by (80 - 42) / 2 = 19.
  int indent = cols >= 42 ? std::min((cols - 42) / 2, 64) : (42 - cols + 1) / 2;
  uint32_t f = g_more_flags & 0x01;
  for (;;) {
    char buf[106];
    int n = std::snprintf(buf, sizeof buf, "%*s%s", indent, "", "< Press Spacebar to continue, ? for help >");
    g_more_fn(f, buf, static_cast<uint32_t>(std::min<int>(n, sizeof buf - 1)));
    char key = read_key();
    char erase[140];
    // Blanks out the prompt, 19 + 42 = 61 columns on an 80-column terminal, and returns to the
    // line start so that the next text overwrites it.
    n = std::snprintf(erase, sizeof erase, "\r%*s\r", indent + 42, "");
    g_more_fn(f, erase, static_cast<uint32_t>(std::min<int>(n, sizeof erase - 1)));
    if (key == '\r' || key == '\n') return 2;
    if (key == ' ') return 1;
    if (key == 'q' || key == 'Q') return 0;
    if (key == '?' || key == 'h' || key == 'H') {
      static const char *help[] = {"---------------------------------------------------",
                                   "<space>\t\tDisplay next page of text.",
                                   "<return>\tDisplay next line of text.", "q or Q\t\tQuit",
                                   "h, H, or ?\tDisplay this message.",
                                   "---------------------------------------------------"};
      for (const char *h : help) g_more_fn(f | 0x04, h, static_cast<uint32_t>(std::strlen(h)));
    }
  }
}

void KWO_ToutEmit(uint32_t flags, const char *text, uint32_t len) {
  KWO_TOUT_OUTF fn = choose_fn(flags);
  const StackEntry &top = g_stack.e[g_stack.depth - 1];
  bool tty = kwo_tout_is_tty(flags & 0x01);
  if (!more_enabled() || !(flags & KWO_TOUT_F_MORE) || (!tty && !KWO_UicbHaveToutMoreQuery()) ||
      top.no_paging) {
    fn(flags, text, len);
    return;
  }
  int cols, lines;
  bool resized = g_resized.exchange(false, std::memory_order_relaxed);
  kwo_tout_term_size(&cols, &lines);
  // A page length of 0 means paging was turned off, and a resize must not turn it on again.
  if (resized && g_page_len > 0) g_page_len = lines > 3 ? lines - 3 : lines - 1;
  uint32_t pos = 0;
  // Makes an empty text pass once through the loop, since an empty line is also shown and counted.
  bool first = true;
  while (first || pos < len) {
    first = false;
    if (g_page_len > 0 && g_lines >= g_page_len) {
      g_more_flags = flags;
      g_more_fn = fn;
      int ans = KWO_UicbHaveToutMoreQuery() ? KWO_UicbToutMoreQuery() : KWO_ToutMorePrompt();
      // After a quit the count stays at -1, so later paged output is dropped too until
      // KWO_ToutMoreNewInput. For one more line the count falls from 21 to 20 on a 21-line page,
      // and the next short line brings the prompt back.
      if (ans == 0)
        g_lines = -1;
      else if (ans == 1)
        g_lines = 0;
      else if (ans == 2)
        g_lines--;
    }
    if (g_lines == -1) {
      set_err(1);
      return;
    }
    uint32_t end = len;
    bool ff = false;
    // A form feed splits the text: "ab\fcd" shows "ab", then "^L", and the full line count makes
    // the prompt appear before "cd". After a trailing form feed the prompt waits for the next
    // call.
    if (flags & KWO_TOUT_F_FORMFEED) {
      const void *p = std::memchr(text + pos, '\f', len - pos);
      if (p) {
        end = static_cast<uint32_t>(static_cast<const char *>(p) - text);
        ff = true;
      }
    }
    uint32_t piece = end - pos;
    fn(flags, text + pos, piece);
    // Counts the terminal rows a wrapped line takes: 200 characters on 80 columns add 1 + 200 / 80
    // = 3.
    g_lines += 1 + static_cast<int>(piece / static_cast<uint32_t>(cols));
    pos = end;
    if (ff) {
      pos++;  // the form feed itself is not shown
      g_lines = g_page_len;
      fn((flags & 0x01) | 0x04, "^L", 2);
    }
  }
}

void KWO_Tout(uint32_t flags, const char *text, uint32_t len) {
  OutputLock lock;
  if ((flags & KWO_TOUT_F_MORE) && !(flags & KWO_TOUT_F_AUXTHREAD)) set_err(0);
  bool nlpre = flags & KWO_TOUT_F_NLPRE;
  flags &= ~static_cast<uint32_t>(KWO_TOUT_F_NLPRE);
  if (g_pending_len || nlpre) {
    // With a leading newline asked for, the pending text is ended as a line of its own; without
    // one, the new text continues it.
    uint32_t pf = (flags & ~static_cast<uint32_t>(KWO_TOUT_F_NLPOST)) | (nlpre ? KWO_TOUT_F_NLPOST : 0);
    int n = g_pending_len;
    // Reset before the emit, so that the pending text is not shown again if the output function
    // does not return normally.
    g_pending_len = 0;
    KWO_ToutEmit(pf, g_pending, static_cast<uint32_t>(n));
  }
  if (len || (flags & (KWO_TOUT_F_NLPRE | KWO_TOUT_F_NLPOST))) KWO_ToutEmit(flags, text, len);
}

// Collects formatted text in g_pending and emits it only on a line end or a flush request. Answers
// the number of characters added, which is less than the formatted length when the buffer is full.
int KWO_ToutVPrintf(uint32_t flags, const char *fmt, va_list args) {
  OutputLock lock;
  if ((flags & KWO_TOUT_F_MORE) && !(flags & KWO_TOUT_F_AUXTHREAD)) set_err(0);
  if (flags & KWO_TOUT_F_NLPRE) {
    uint32_t pf = (flags & ~static_cast<uint32_t>(KWO_TOUT_F_NLPRE | KWO_TOUT_F_NLPOST)) | KWO_TOUT_F_NLPOST;
    int n = g_pending_len;
    g_pending_len = 0;
    KWO_ToutEmit(pf, g_pending, static_cast<uint32_t>(n));
    flags &= ~static_cast<uint32_t>(KWO_TOUT_F_NLPRE);
  }
  int room = KWO_TOUT_PENDING_MAX - g_pending_len;
  int added = 0;
  if (room > 0) {
    int n = std::vsnprintf(g_pending + g_pending_len, static_cast<size_t>(room), fmt, args);
    if (n < 0) n = 0;
    // vsnprintf answers the length it wanted, not what it stored: with room for 10 and a text of
    // 25, 9 characters and the terminator were kept.
    added = std::min(n, room - 1);
    g_pending_len += added;
  }
  if (flags & (KWO_TOUT_F_NLPOST | KWO_TOUT_F_FLUSH)) {
    int n = g_pending_len;
    g_pending_len = 0;
    KWO_ToutEmit(flags, g_pending, static_cast<uint32_t>(n));
  }
  return added;
}

int KWO_ToutPrintf(uint32_t flags, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = KWO_ToutVPrintf(flags, fmt, ap);
  va_end(ap);
  return n;
}

void KWO_ToutPushEx(KWO_TOUT_OUTF fn, int pop_on_error, int no_paging) {
  // On a full stack nothing is pushed and the old top stays in force.
  if (g_stack.depth >= KWO_TOUT_STACK_MAX) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "attempt to push too many output functions in tout");
    return;
  }
  g_stack.e[g_stack.depth].fn = fn ? fn : discard_output;
  g_stack.e[g_stack.depth].pop_on_error = static_cast<unsigned char>(pop_on_error != 0);
  g_stack.e[g_stack.depth].no_paging = static_cast<unsigned char>(no_paging != 0);
  g_stack.depth++;
}

void KWO_ToutPush(KWO_TOUT_OUTF fn) { KWO_ToutPushEx(fn, 0, 0); }

KWO_TOUT_OUTF KWO_ToutPop(void) {
  KWO_TOUT_OUTF fn = g_stack.e[g_stack.depth - 1].fn;
  g_stack.depth--;
  if (g_stack.depth <= 0) {
    // The depth is put right before the message, so that output caused by the message finds a
    // valid top entry.
    g_stack.depth = 1;
    KWO_Message(KWO_M_INTERR, MSG_RET, "attempt to pop too many output functions in tout");
  }
  return fn;
}

// Stops at the first entry not marked pop_on_error; marked entries below that one stay.
void KWO_ToutPopTransient(void) {
  while (g_stack.depth > 1 && g_stack.e[g_stack.depth - 1].pop_on_error) KWO_ToutPop();
}

// Pending text is dropped here, not shown.
void KWO_ToutMoreReset(void) {
  KWO_ToutMoreNewInput();
  g_pending_len = 0;
}

// The value holds until KWO_ToutMoreNewInput, or a resize while paging is on, derives it from the
// terminal again.
void KWO_ToutMoreSetPageLength(int lines) { g_page_len = lines; }
int KWO_ToutMoreLineCount(void) { return g_lines; }
int KWO_ToutStackDepth(void) { return g_stack.depth; }

// A quit at the prompt wins over everything else; the interrupt check is left out when the top
// entry has no_paging.
int KWO_ToutMoreContinue(void) {
  if (g_lines == -1) return 0;
  if (g_stack.e[g_stack.depth - 1].no_paging) return 1;
  return KWO_BailOut(0) ? 0 : 1;
}

int KWO_ToutMoreStop(void) { return !KWO_ToutMoreContinue(); }

int KWO_ToutPendingLength(void) { return g_pending_len; }

// ---- KWO_Pout ----

void KWO_PoutVa(KWO_POUT_CONTEXT *c, int flags, const char *fmt, va_list args) {
  bool was_zero = c->column == 0;
  char local[4096];
  const char *text;
  int len;
  if (fmt) {
    int n = std::vsnprintf(local, sizeof local, fmt, args);
    len = std::clamp(n, 0, static_cast<int>(sizeof local) - 1);
    text = local;
  } else {
    // A null format means that the next argument is the text itself. It is used in place and may
    // reach 32767 characters, where formatted text ends at 4095.
    text = va_arg(args, const char *);
    if (!text) text = "";
    len = static_cast<int>(std::min<size_t>(std::strlen(text), 32767));
  }
  // At column 75 with a wrap of 80, a 10-character text moves to a new line. At column 0 no break
  // is made, as it would only leave an empty line.
  if (c->column != 0 && ((flags & KWO_POUT_F_NL_FIRST) ||
                         (c->column + len > c->wrap && !(flags & KWO_POUT_F_NOWRAP)))) {
    pout_break(c, flags);
  } else if (!was_zero && !(flags & KWO_POUT_F_NOBLANK)) {
    pout_write(c->unit, " ", 1);
    c->column++;
  }
  int pos = 0;
  while (pos < len) {
    // buf_len is the hard limit that splits even one long text: with 10 columns and no leading
    // text, 25 characters become 10, 10 and 5.
    int room = c->buf_len - c->column;
    if (room <= 0) {
      pout_break(c, flags);
      room = c->buf_len - c->column;
      if (room <= 0) room = 1;  // a leading text as wide as the line: still make progress
    }
    int n = std::min(len - pos, room);
    pout_write(c->unit, text + pos, n);
    c->column += n;
    pos += n;
    if (c->column >= c->buf_len) pout_break(c, flags);
  }
  // KWO_POUT_F_NL_AFTER adds no newline when the line is already empty; KWO_POUT_F_NL_ALWAYS does.
  if ((c->column != 0 && (flags & KWO_POUT_F_NL_AFTER)) || (flags & KWO_POUT_F_NL_ALWAYS)) {
    pout_write(c->unit, "\n", 1);
    c->column = 0;
  }
}

void KWO_Pout(KWO_POUT_CONTEXT *c, int flags, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  KWO_PoutVa(c, flags, fmt, ap);
  va_end(ap);
}

// Bypasses the context, so no column count learns of this text.
void KWO_PoutRaw(int unit, const char *data, int len) { pout_write(unit, data, len); }

// An open line is ended and flushed first, so the answered position is the start of a line and
// includes all text written so far.
KWO_LONG64 KWO_PoutTell(KWO_POUT_CONTEXT *c) {
  if (c->column != 0) pout_write(c->unit, "\n", 1);
  c->column = 0;
  g_unit_io.flush(c->unit);
  return g_unit_io.tell(c->unit);
}

void KWO_PoutSeek(KWO_POUT_CONTEXT *c, KWO_LONG64 pos) {
  if (c->column != 0) pout_write(c->unit, "\n", 1);
  // The column starts afresh, because the text before the new position is unknown to the context.
  c->column = 0;
  g_unit_io.flush(c->unit);
  g_unit_io.seek(c->unit, pos);
}

}  // extern "C"
