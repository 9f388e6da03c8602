// Remote sessions: the proxy client of a host process and the server client
// of the engine process, talking over two pipes; the engine's start and the
// watchers that end each side when the other has gone.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ips_internal.h"
#include "ips_pipe.h"
#include "kwo.h"

extern char **environ;

namespace ips {

namespace {

uint32_t self_pid() { return static_cast<uint32_t>(getpid()); }
uint32_t self_tid() { return static_cast<uint32_t>(current_tid()); }

// By default a write to a pipe without a reader kills the process with SIGPIPE. Ignored, the write
// fails with an error instead, and the loss of the other side can be handled as a failed send.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// The lock covers a whole message, so that messages from several threads do not interleave in the
// pipe. A negative descriptor answers false without a write.
bool send_locked(Client &c, PipeWriter &w) {
  std::lock_guard<std::mutex> g(c.send_lock);
  return c.write_fd >= 0 && w.send(c.write_fd);
}

// ---------------------------------------------------------------- proxy

// Sends a request that has a reply and waits for it; the reply (or the end
// of the connection) fills `p`.
bool proxy_round_trip(Client &c, Pending &p, const std::function<void(PipeWriter &, int64_t)> &build) {
  int64_t token;
  {
    // Registered before the request is sent, because the reader thread may receive the reply
    // before the send has even returned. The entry points at the caller's own Pending object, so
    // it must be out of the map before this function returns.
    std::lock_guard<std::mutex> g(c.pend_mutex);
    token = c.next_token++;
    c.pending[token] = &p;
  }
  PipeWriter w;
  build(w, token);
  bool ok = c.run_state.load() != RUN_ENDED && send_locked(c, w);
  // Ends on a reply or on wake_all_pending. In the second case p keeps the values the caller put
  // there, which is why callers preset their fallback. The result only says that the request was
  // sent and the wait is over, not that an answer came.
  if (ok) p.done.wait(false);
  std::lock_guard<std::mutex> g(c.pend_mutex);
  c.pending.erase(token);
  return ok;
}

// Finding and removing are one step under the mutex, so a token is answered at most once. A token
// nobody waits for gives null, and the reader then drops the reply and goes on with the stream.
Pending *take_pending(Client &c, int64_t token) {
  std::lock_guard<std::mutex> g(c.pend_mutex);
  auto it = c.pending.find(token);
  if (it == c.pending.end()) return nullptr;
  Pending *p = it->second;
  c.pending.erase(it);
  return p;
}

void wake_all_pending(Client &c) {
  std::lock_guard<std::mutex> g(c.pend_mutex);
  // Signalled with pend_mutex held: a woken caller needs that mutex before it can return, so its
  // Pending stays alive throughout this loop.
  for (auto &kv : c.pending) kv.second->done.set();
  c.pending.clear();
}

// Frees the three strings but not the struct, which the callers here keep on their stack. Null
// members are fine for free.
void free_bp(IPS_BREAKPOINT *bp) {
  std::free(bp->file);
  std::free(bp->routine);
  std::free(bp->condition);
}

// Keeps an absent string (null) apart from an empty one. The pointer is that of s, so it is valid
// only while s lives unchanged.
const char *opt(const std::string &s, bool present) { return present ? s.c_str() : nullptr; }

// One event from the engine; false ends the reader (a broken or corrupt
// stream, or the engine's last event).
bool proxy_dispatch(Client &c, PipeReader &r, int32_t type) {
  // The events carry no length that could be skipped here, so each case reads its fields even when
  // the host has set no callback. Otherwise the next read would take leftover fields for an event
  // type.
  Callbacks &cb = c.cb;
  int id = c.id;
  std::string a, b;
  bool pa = false, pb = false;
  int32_t x = 0, y = 0;
  switch (type) {
    case EVT_SERVER_READY:
      // On a thread of its own, as in a local session: a host that starts
      // its work here may wait for replies, which only this reader reads.
      if (IPS_CB_Void f = cb.serverReady) std::thread([f, id] { f(id); }).detach();
      return true;
    case EVT_SERVER_EXIT: if (cb.serverExit) cb.serverExit(id); return true;
    case EVT_COMMAND_STARTED: if (cb.commandStarted) cb.commandStarted(id); return true;
    case EVT_COMMAND_FINISHED: if (cb.commandFinished) cb.commandFinished(id); return true;
    case EVT_RESET_DONE: if (cb.resetSessionDone) cb.resetSessionDone(id); return true;
    case EVT_VARIABLES_CHANGED: if (cb.variablesChanged) cb.variablesChanged(id); return true;
    case EVT_DEBUG_SEND:
      // The engine's state lands in c.mirror before debugSend is called, so the mirror already
      // matches the reported stop when the host hears of it.
      if (!r.str(&a, &pa) || !r.i32(&x) || !r.str(&b, &pb) || !r.state(&c.mirror)) return false;
      if (cb.debugSend) cb.debugSend(id, opt(a, pa), x, opt(b, pb));
      return true;
    case EVT_INTERPRETER_STOPPED:
      if (!r.str(&a, &pa) || !r.str(&b, &pb) || !r.i32(&x) || !r.i32(&y)) return false;
      if (cb.interpreterStopped) cb.interpreterStopped(id, opt(a, pa), opt(b, pb), x, y);
      return true;
    case EVT_OUTPUT:
      if (!r.i32(&x) || !r.i32(&y) || !r.str(&a, &pa)) return false;
      if (cb.tout) cb.tout(id, x, a.c_str(), y);
      return true;
    case EVT_SHOW_BREAKPOINT:
    case EVT_BREAKPOINT_MOVED: {
      int32_t z = 0;
      IPS_BREAKPOINT bp{};
      if (!r.str(&a, &pa) || !r.i32(&x) || !r.i32(&z) || !r.breakpoint(&bp)) return false;
      if (type == EVT_SHOW_BREAKPOINT && cb.showBreakpoint) cb.showBreakpoint(id, opt(a, pa), x, z, &bp);
      if (type == EVT_BREAKPOINT_MOVED && cb.breakpointMoved) cb.breakpointMoved(id, opt(a, pa), x, z, &bp);
      free_bp(&bp);
      return true;
    }
    case EVT_NOTIFY: {
      KWO_VARIABLE *v1 = nullptr, *v2 = nullptr;
      if (!r.str(&a, &pa) || !r.variable(&v1) || !r.variable(&v2)) {
        // The second variable may fail after the first was built, and the first would then have no
        // owner.
        free_value(v1);
        return false;
      }
      int64_t res = cb.kwoNotify ? cb.kwoNotify(id, opt(a, pa), v1, v2) : 0;
      PipeWriter w;
      w.i32(ANS_NOTIFY);
      w.i64(res);
      // Both variables go back as the callback left them, so that s_notify on the engine's side
      // can carry the host's changes into the interpreter's own variables.
      w.variable(v1);
      w.variable(v2);
      free_value(v1);
      free_value(v2);
      send_locked(c, w);
      return true;
    }
    case EVT_COMPILER_OPEN_FILE: case EVT_RUNTIME_ERROR: case EVT_DELVAR: case EVT_PATH_CHANGE:
    case EVT_PROMPT_CHANGE: case EVT_WORKING_DIR_CHANGE: case EVT_HELP_TOPIC: {
      if (!r.str(&a, &pa)) return false;
      // These events share one layout, a single text, and one callback signature, so the type only
      // chooses the function. A type added to the case list above needs its own branch here, or it
      // would reach helpTopic.
      IPS_CB_Text f = type == EVT_COMPILER_OPEN_FILE ? cb.compilerOpenFile
                      : type == EVT_RUNTIME_ERROR    ? cb.runtimeError
                      : type == EVT_DELVAR           ? cb.delvar
                      : type == EVT_PATH_CHANGE      ? cb.pathChange
                      : type == EVT_PROMPT_CHANGE    ? cb.promptChange
                      : type == EVT_WORKING_DIR_CHANGE ? cb.workingDirChange
                                                       : cb.helpTopic;
      if (f) f(id, opt(a, pa));
      return true;
    }
    case EVT_GET_KBRD: {
      if (!r.i32(&x) || !r.i32(&y)) return false;
      char buf[128] = {0};
      // The result is dropped here so that a refusal from before this callback is not taken for
      // one made in it. The second call below then decides between text and no text.
      take_read_refusal();
      if (cb.getKbrd) cb.getKbrd(id, x, y, buf);
      // A callback may fill all 128 bytes, and the text is sent as a terminated string.
      buf[127] = '\0';
      PipeWriter w;
      w.i32(ANS_GET_KBRD);
      w.str(take_read_refusal().empty() ? buf : nullptr);  // no text: the host refused
      send_locked(c, w);
      return true;
    }
    case EVT_READ_PROGRAM_LINE:
    case EVT_READ_IO_LINE: {
      if (!r.str(&a, &pa) || !r.i32(&x)) return false;
      // The size comes from the stream, so it is bounded before it becomes an allocation. At least
      // 1 is needed because the last byte is set to the terminator: a size of 1 leaves room for an
      // empty line only.
      if (x < 1 || x > kMaxText) return false;
      std::string buf(static_cast<size_t>(x), '\0');
      IPS_CB_ReadLine f = type == EVT_READ_PROGRAM_LINE ? cb.readProgramLine : cb.readIOLine;
      take_read_refusal();
      if (f) f(id, opt(a, pa), &buf[0], x);
      buf[static_cast<size_t>(x) - 1] = '\0';
      PipeWriter w;
      w.i32(ANS_READ_LINE);
      w.str(take_read_refusal().empty() ? buf.c_str() : nullptr);
      send_locked(c, w);
      return true;
    }
    case EVT_MODAL_MSG:
      if (!r.str(&a, &pa) || !r.str(&b, &pb) || !r.i32(&x) || !r.i32(&y)) return false;
      if (cb.modalMsg) cb.modalMsg(id, opt(a, pa), opt(b, pb), x, y);
      return true;
    case EVT_RESET_CONFIRM: {
      PipeWriter w;
      w.i32(ANS_RESET_CONFIRM);
      // A host without this callback agrees to the reset. The engine's s_reset_confirm falls back
      // on the same 1 when no answer comes.
      w.i32(cb.resetSessionConfirm ? cb.resetSessionConfirm(id) : 1);
      send_locked(c, w);
      return true;
    }
    case EVT_OPEN_FILE:
      if (!r.str(&a, &pa) || !r.i32(&x)) return false;
      if (cb.openFile) cb.openFile(id, opt(a, pa), x);
      return true;
    case EVT_SHOW_COMPILE_ERR: {
      int32_t z = 0, q = 0;
      if (!r.str(&a, &pa) || !r.i32(&x) || !r.i32(&z) || !r.i32(&q)) return false;
      if (cb.showCompileErr) cb.showCompileErr(id, opt(a, pa), x, z, q);
      return true;
    }
    case EVT_EXIT_DONE:
      if (!r.i32(&x)) return false;
      c.connected = 0;  // the session has exited: the engine's end that follows is no failure
      if (cb.exitDone) cb.exitDone(id, x);
      return true;
    case EVT_DEATH_HINT:
      if (!r.i32(&x)) return false;
      if (cb.deathHint) cb.deathHint(id, x);
      c.connected = 0;  // the engine is going: its end is no failure
      return false;
    case EVT_SET_FOREGROUND_WINDOW: {
      int64_t h;
      if (!r.i64(&h)) return false;
      // Window handles travel as 64-bit integers and mean something only to the process that owns
      // the window.
      if (cb.setForegroundWindow) cb.setForegroundWindow(id, reinterpret_cast<void *>(h));
      return true;
    }
    case EVT_GET_APP_WINDOW: {
      PipeWriter w;
      w.i32(ANS_GET_APP_WINDOW);
      w.i64(reinterpret_cast<int64_t>(cb.getAppWindow ? cb.getAppWindow(id) : nullptr));
      send_locked(c, w);
      return true;
    }
    case EVT_PROFILER: {
      PipeWriter w;
      w.i32(ANS_PROFILER);
      w.str_list(cb.profiler ? cb.profiler(id) : nullptr, 0);
      send_locked(c, w);
      return true;
    }
    case RET_DONE: {
      int64_t token;
      if (!r.i64(&token)) return false;
      if (Pending *p = take_pending(c, token)) p->done.set();
      return true;
    }
    case RET_VARIABLE: {
      int64_t token;
      KWO_VARIABLE *v = nullptr;
      if (!r.i64(&token) || !r.variable(&v)) return false;
      Pending *p = take_pending(c, token);
      if (p) {
        // The variable now belongs to the waiting caller. The fields of p are filled before the
        // signal, since the caller may read them, return and give up p right after it.
        p->var = v;
        p->done.set();
      } else {
        free_value(v);
      }
      return true;
    }
    case RET_QUEUE_EMPTY: {
      int64_t token;
      if (!r.i64(&token) || !r.i32(&x)) return false;
      if (Pending *p = take_pending(c, token)) {
        p->value = x;
        p->done.set();
      }
      return true;
    }
    // The text is stored even when x is -1 for an unknown name, so proxy_describe_var has to test
    // the value and not just whether a text came.
    case RET_DESCRIPTION: {
      int64_t token;
      std::string text;
      bool present = false;
      if (!r.i64(&token) || !r.i32(&x) || !r.str(&text, &present)) return false;
      if (Pending *p = take_pending(c, token)) {
        p->value = x;
        p->texts.assign(1, text);
        p->done.set();
      }
      return true;
    }
    case RET_RECALL_HISTORY: {
      int64_t token;
      if (!r.i64(&token) || !r.i32(&x)) return false;
      // The count is checked before it sizes the vectors. With 3, for example, exactly three
      // strings must follow.
      if (x < 0 || x > kMaxListCount) return false;
      std::vector<std::string> texts(static_cast<size_t>(x));
      std::vector<bool> present(static_cast<size_t>(x));
      for (int32_t i = 0; i < x; i++) {
        bool p = false;
        if (!r.str(&texts[static_cast<size_t>(i)], &p)) return false;
        present[static_cast<size_t>(i)] = p;
      }
      // The pending entry is taken only after the last string has been read. If the stream breaks
      // halfway, the caller is still in the map and wake_all_pending releases it with an empty
      // list.
      if (Pending *p = take_pending(c, token)) {
        p->texts = std::move(texts);
        p->present = std::move(present);
        p->done.set();
      }
      return true;
    }
    default:
      report_error("Unhandled response type: %d", type);
      return false;  // its fields are unknown: the stream cannot be followed
  }
}

// The engine's stream ended while the engine was taken to be alive (no
// death hint, no stop): the host hears it once, before the calls that wait
// for the engine are woken without an answer.
void report_engine_lost(Client &c) {
  // Both the reader and watch_engine come here. The mutex is held during the callback, so the
  // second one waits until the host has finished with the error, which matters because
  // watch_engine ends the process next.
  std::lock_guard<std::mutex> once(c.lost_mutex);
  if (!c.connected.load() || c.lost_reported || !c.cb.error) return;
  c.lost_reported = true;
  c.cb.error(c.id, 1);
}

}  // namespace

void proxy_reader(ClientPtr c) {
  PipeReader r(c->read_fd);
  int32_t type;
  // The comma expression first waits for a message and then lets the type read decide. The loop
  // ends when no type can be read or when proxy_dispatch answers false.
  while ((r.await_message(), r.i32(&type)) && proxy_dispatch(*c, r, type)) {
  }
  report_engine_lost(*c);
  // Set before the waiting calls are woken. A call that registers after the wake-up finds
  // RUN_ENDED in proxy_round_trip and does not wait, and one that registered earlier is in the map
  // and gets woken.
  c->run_state = RUN_ENDED;
  wake_all_pending(*c);
}

// The engine answers by asking for a full refresh of its state and sending EVT_SERVER_READY, which
// becomes the host's serverReady callback. Nothing is waited for here.
void proxy_attach(ClientPtr c) {
  PipeWriter w;
  w.i32(REQ_ATTACH);
  w.caller(self_pid(), self_tid());
  send_locked(*c, w);
}

void proxy_execute(Client &c, const char *stmt, size_t len, int flags) {
  if (flags & IPS_CMDF_SYNC) {
    // The flags go out with the sync bit, but the engine strips it and sends RET_DONE when the
    // command is released. The waiting thus happens here and not on the engine's reader. The token
    // comes last in this request, after the text, while the other requests with a token send it
    // before their text.
    Pending p;
    proxy_round_trip(c, p, [&](PipeWriter &w, int64_t token) {
      w.i32(REQ_EXECUTE_WAIT);
      w.caller(self_pid(), self_tid());
      w.i32(flags);
      if (stmt) w.str(stmt, len);
      else w.str(nullptr);
      w.i64(token);
    });
    return;
  }
  PipeWriter w;
  w.i32(REQ_EXECUTE);
  // The engine's queue matches atomic locks by process and thread id. The calling thread therefore
  // sends its own ids, and a locked group has to be issued from one thread.
  w.caller(self_pid(), self_tid());
  w.i32(flags);
  if (stmt) w.str(stmt, len);
  else w.str(nullptr);
  send_locked(c, w);
}

// Null when the engine gave no variable or the connection ended. The variable is not freed here,
// so it passes to the caller.
KWO_VARIABLE *proxy_get_var(Client &c, const char *name) {
  Pending p;
  proxy_round_trip(c, p, [&](PipeWriter &w, int64_t token) {
    w.i32(REQ_GET_VAR);
    w.caller(self_pid(), self_tid());
    w.i64(token);
    w.str(name);
  });
  return p.var;
}

bool proxy_describe_var(Client &c, const char *name, int *type, std::string *text) {
  Pending p;
  // The engine also sends -1 for a name it does not find, so an unknown variable and a lost
  // connection both end in false, with type and text untouched.
  p.value = -1;
  proxy_round_trip(c, p, [&](PipeWriter &w, int64_t token) {
    w.i32(REQ_DESCRIBE_VAR);
    w.caller(self_pid(), self_tid());
    w.i64(token);
    w.str(name);
  });
  if (p.value < 0 || p.texts.empty()) return false;
  *type = p.value;
  *text = p.texts[0];
  return true;
}

// For requests that consist of their type alone, such as REQ_STOP. A request whose case in
// server_dispatch reads further fields must not be sent this way, as the reader would take the
// following message for them.
void proxy_simple(Client &c, int32_t type) {
  PipeWriter w;
  w.i32(type);
  send_locked(c, w);
}

// For requests whose case reads just the caller's ids, such as REQ_ATOMIC_UNLOCK and
// REQ_CLEAR_RECALL_HISTORY.
void proxy_caller_only(Client &c, int32_t type) {
  PipeWriter w;
  w.i32(type);
  w.caller(self_pid(), self_tid());
  send_locked(c, w);
}

// Field order is the protocol: server_dispatch reads caller, action and breakpoint in exactly this
// sequence, and both ends have to change together.
void proxy_update_breakpoint(Client &c, int action, const IPS_BREAKPOINT *bp) {
  PipeWriter w;
  w.i32(REQ_UPDATE_BREAKPOINT);
  w.caller(self_pid(), self_tid());
  w.i32(action);
  w.breakpoint(bp);
  send_locked(c, w);
}

// The wait flag precedes the caller here, unlike in the neighbouring requests, and the engine
// reads it in that order. The flag makes the engine wait on a thread of its own, while this call
// returns once the request is written.
void proxy_atomic_lock(Client &c, int wait) {
  PipeWriter w;
  w.i32(REQ_ATOMIC_LOCK);
  w.i32(wait);
  w.caller(self_pid(), self_tid());
  send_locked(c, w);
}

void proxy_set_tty(Client &c, int lines, int columns) {
  PipeWriter w;
  w.i32(REQ_SET_TTY_SIZE);
  w.caller(self_pid(), self_tid());
  w.i32(lines);
  w.i32(columns);
  send_locked(c, w);
}

// Builds a C list of separately allocated strings for the caller. A lost connection gives an empty
// list, not null.
char **proxy_recall_history(Client &c, int *count) {
  Pending p;
  proxy_round_trip(c, p, [&](PipeWriter &w, int64_t token) {
    w.i32(REQ_GET_RECALL_HISTORY);
    w.caller(self_pid(), self_tid());
    w.i64(token);
  });
  if (count) *count = static_cast<int>(p.texts.size());
  // One slot more than there are texts, zeroed by calloc: two texts give three slots, the last of
  // them null. An entry that was absent in the engine is null as well, so the count and not the
  // first null marks the end.
  auto **list = static_cast<char **>(std::calloc(p.texts.size() + 1, sizeof(char *)));
  for (size_t i = 0; list && i < p.texts.size(); i++) list[i] = p.present[i] ? strdup(p.texts[i].c_str()) : nullptr;
  return list;
}

int proxy_is_queue_empty(Client &c) {
  Pending p;
  // Without an answer the queue counts as empty, so a caller polling for an idle engine does not
  // wait on a lost one.
  p.value = 1;
  proxy_round_trip(c, p, [&](PipeWriter &w, int64_t token) {
    w.i32(REQ_IS_QUEUE_EMPTY);
    w.i64(token);
  });
  return p.value;
}

void proxy_update_var_value(Client &c, int64_t record, const char *text) {
  PipeWriter w;
  w.i32(REQ_UPDATE_VAR_VALUE);
  w.caller(self_pid(), self_tid());
  // The record is a plain number to this side. It comes back to the engine in the field its reader
  // uses for tokens, and no reply is sent for it.
  w.i64(record);
  w.str(text);
  send_locked(c, w);
}

void proxy_stop(Client &c) {
  // Cleared before the request goes out. The engine may end at once, and with the flag still set
  // its end would be reported as a loss and watch_engine would end this process.
  c.connected = 0;
  proxy_simple(c, REQ_STOP);
}

namespace {

std::string engine_path() {
  Dl_info info{};
  // dladdr finds the library or program that contains this very function, so the engine is looked
  // for next to the loaded file and not in the working directory.
  if (dladdr(reinterpret_cast<void *>(&engine_path), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) {
      // The slash is kept. With a library at /opt/k/lib/libk.so the candidates are
      // /opt/k/lib/kwo_engine and then /opt/k/lib/../bin/kwo_engine.
      std::string dir = p.substr(0, slash + 1);
      // Beside the library, or in the bin directory next to its lib directory.
      if (access((dir + "kwo_engine").c_str(), X_OK) == 0) return dir + "kwo_engine";
      if (access((dir + "../bin/kwo_engine").c_str(), X_OK) == 0) return dir + "../bin/kwo_engine";
      // Neither file can be run. The first path is returned all the same, so that the launch fails
      // with a path that can be shown.
      return dir + "kwo_engine";
    }
  }
  return "kwo_engine";
}

void watch_engine(int id, int pid) {
  int pfd = watch_process(pid);
  for (;;) {
    // Looked up anew in each round, and the poll is limited to 200 ms, so that a removed client or
    // a deliberate stop is noticed while the engine is still running.
    ClientPtr c = find_client(id);
    if (!c || !c->connected.load()) break;
    struct pollfd p = {pfd, POLLIN, 0};
    int r = pfd >= 0 ? poll(&p, 1, 200) : 1;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    // Collects the engine's exit status without blocking, in case it can be had already.
    waitpid(pid, nullptr, WNOHANG);
    // What the engine wrote before it ended is read first: a death hint
    // still in the pipe says the end was asked for, not a failure.
    for (int i = 0; i < 500 && c->run_state.load() != RUN_ENDED; i++) usleep(2000);
    // The reader has had up to 500 pauses of 2 ms, about one second, to reach the end of the
    // stream. If a death hint or exit event was among the rest, connected is now 0 and the host
    // process lives on.
    if (c->connected.load()) {
      report_engine_lost(*c);
      // _exit runs no exit handlers and flushes no streams, so buffered output has to be written
      // first.
      std::fflush(nullptr);
      _exit(0);
    }
    break;
  }
  if (pfd >= 0) close(pfd);
  // After a stop the engine may still be shutting down. This thread blocks until it has ended, so
  // no zombie process remains. If the status was collected above, the call fails at once.
  waitpid(pid, nullptr, 0);
}

}  // namespace

// Starts exe in dir with argv, its descriptors 3 and 4 being child_in and
// child_out (closed here); answers the process id or 0.
pid_t spawn_with_pipes(const std::string &exe, const std::string &dir, std::vector<std::string> av, int child_in,
                       int child_out) {
  // Away from 3 and 4, so that the child's dup2 always makes a new
  // descriptor without close-on-exec.
  int in = fcntl(child_in, F_DUPFD_CLOEXEC, 10);
  int out = fcntl(child_out, F_DUPFD_CLOEXEC, 10);
  // From here on the parent holds just the duplicates, which it closes after the spawn. An end
  // left open in this process would keep the pipe alive after the child's death, and the reader
  // would not see the end of the stream.
  close(child_in);
  close(child_out);
  std::vector<char *> argv;
  // The pointers refer to the strings in av, which this function owns as its by-value parameter,
  // so they stay valid until the spawn has returned.
  for (std::string &s : av) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 3);
  posix_spawn_file_actions_adddup2(&fa, out, 4);
  // The engine talks through 3 and 4 only: the host's standard input is the
  // host's (a JSON-RPC client's messages, a user's lines), never the engine's.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so rc itself goes to strerror
  // below.
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in);
  close(out);
  if (rc != 0) {
    if (debug_level() & 2) {
      char text[2200];
      // snprintf cuts the message at the buffer's size, so long paths shorten the text but do not
      // overrun it.
      std::snprintf(text, sizeof text, "Failed to launch remote client.\n\nExecutable:%s\n\nCurrent Directory:%s\n\n%s",
                    exe.c_str(), dir.c_str(), std::strerror(rc));
      debug_message_box("Error Launching Remote Client", text);
    }
    return 0;
  }
  return pid;
}

// Answers the client's id on each path, even when the pipes or the engine could not be made.
// Success therefore shows in the client's connected flag, which is set only where a connection
// exists.
int launch_engine(IPS_RegisterFn reg, const std::vector<std::string> &args, int read_fd, int write_fd) {
  ignore_sigpipe();
  ClientPtr c = add_client(IPS_MODE_PROXY, reg);
  // Two given descriptors mean that the other side is already running. Nothing is started or
  // watched here, and the attach request announces this proxy to it.
  if (read_fd >= 0 && write_fd >= 0) {
    c->read_fd = read_fd;
    c->write_fd = write_fd;
    c->connected = 1;
    proxy_attach(c);
    return c->id;
  }
  int to_engine[2], from_engine[2];
  // Close-on-exec keeps these pipe ends out of other programs the host starts. The engine gets its
  // two through the duplicates made in spawn_with_pipes.
  if (pipe2(to_engine, O_CLOEXEC) != 0) return c->id;
  if (pipe2(from_engine, O_CLOEXEC) != 0) {
    close(to_engine[0]);
    close(to_engine[1]);
    return c->id;
  }
  // The proxy keeps the writing end of one pipe and the reading end of the other. The opposite
  // ends go to spawn_with_pipes, which closes them in this process whether or not the start
  // succeeds.
  c->write_fd = to_engine[1];
  c->read_fd = from_engine[0];
  std::string exe = engine_path();
  // /opt/k/bin/kwo_engine gives /opt/k/bin as the start directory. A bare name gives an empty one,
  // and the directory is then left as it is.
  std::string dir = exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
  std::vector<std::string> av;
  // The first argument is the program's own name by convention. Given arguments must therefore
  // begin with it, as a name is added only when there are none.
  if (args.empty()) av.push_back("kwo_engine");
  av.insert(av.end(), args.begin(), args.end());
  // The numbers 3 and 4 have to agree with the descriptors that spawn_with_pipes sets up in the
  // child.
  for (const char *o : {"-runLocal", "-runServer", "-readFile=3", "-writeFile=4"}) av.push_back(o);
  pid_t pid = spawn_with_pipes(exe, dir, av, to_engine[0], from_engine[1]);
  if (!pid) return c->id;
  c->engine_pid = pid;
  // Set before the watcher starts, because watch_engine leaves its loop at once when it finds the
  // flag at 0.
  c->connected = 1;
  int id = c->id;
  std::thread([id, pid] { watch_engine(id, pid); }).detach();
  return id;
}

// ---------------------------------------------------------------- server

namespace {

// One outstanding question of each kind: the interpreter thread waits on
// it until the proxy's answer arrives or the connection ends.
struct Question {
  // Held by the asking function from before the question until it has copied the answer out, so
  // that two threads cannot mix up their answers in the shared fields.
  std::mutex busy;
  Event answered;
  int64_t result = 0;
  std::string text;
  bool text_present = true;  // a line or key answer without text: refused
  std::vector<std::string> list;
  std::atomic<int> asker{-1};  // the server client asked now, -1 when none
  // The notify answer's two variables (made by the pipe reader).
  KWO_VARIABLE *vars[2] = {nullptr, nullptr};
  void take_vars(KWO_VARIABLE *a, KWO_VARIABLE *b) {
    // An earlier answer may have arrived without anyone picking it up. Freeing what is still here
    // keeps it from leaking. s_notify nulls the slots it takes, so nothing is freed twice.
    free_value(vars[0]);
    free_value(vars[1]);
    vars[0] = a;
    vars[1] = b;
  }
};
// Never destroyed: the interpreter thread may still wait on one at exit.
Question &q_notify = *new Question, &q_kbrd = *new Question, &q_line = *new Question,
         &q_window = *new Question, &q_reset = *new Question, &q_profiler = *new Question;

// Serving of one client has ended: its proxy answers nothing more. Only the
// questions put to that client are woken; other remote clients of this
// process, and those launched later, are still asked.
void wake_questions(Client &c) {
  // Set before the askers are looked at, while ask names its asker before it tests this flag.
  // Whichever side comes second sees the other, so a question cannot slip through and wait for an
  // answer that will not come.
  c.serving_ended = true;
  for (Question *q : {&q_notify, &q_kbrd, &q_line, &q_window, &q_reset, &q_profiler})
    if (q->asker.load() == c.id) q->answered.set();
}

bool send_event(int id, PipeWriter &w) {
  // The client is looked up by id on each send. Once it has been removed, the event is dropped and
  // false is returned, which the plain event senders ignore.
  ClientPtr c = find_client(id);
  return c && send_locked(*c, w);
}

// Writes a question and waits for its answer; false when there is none.
bool ask(int id, Question &q, PipeWriter &w) {
  ClientPtr c = find_client(id);
  if (!c || c->serving_ended) return false;
  // The caller must hold q.busy. A signal left over from an earlier question is cleared before the
  // new one is written, as this wait would otherwise end at once with the old answer.
  q.answered.reset();
  q.asker = id;
  // Checked again after naming the asker: an end of serving from now on
  // wakes this wait.
  bool sent = !c->serving_ended && send_locked(*c, w);
  if (sent) q.answered.wait(true);
  q.asker = -1;
  // The wait also ends when serving ends, so the flag is tested once more to tell an answer from a
  // mere wake-up.
  return sent && !c->serving_ended;
}

void s_void(int id, int32_t type) {
  PipeWriter w;
  w.i32(type);
  send_event(id, w);
}
void s_text(int id, int32_t type, const char *t) {
  PipeWriter w;
  w.i32(type);
  w.str(t);
  send_event(id, w);
}
void s_int(int id, int32_t type, int v) {
  PipeWriter w;
  w.i32(type);
  w.i32(v);
  send_event(id, w);
}

void s_server_ready(int id) { s_void(id, EVT_SERVER_READY); }
void s_server_exit(int id) { s_void(id, EVT_SERVER_EXIT); }
void s_command_started(int id) { s_void(id, EVT_COMMAND_STARTED); }
void s_command_finished(int id) { s_void(id, EVT_COMMAND_FINISHED); }
void s_reset_done(int id) { s_void(id, EVT_RESET_DONE); }
void s_variables_changed(int id) { s_void(id, EVT_VARIABLES_CHANGED); }
void s_interpreter_stopped(int id, const char *file, const char *routine, int line, int code) {
  PipeWriter w;
  w.i32(EVT_INTERPRETER_STOPPED);
  w.str(file);
  w.str(routine);
  w.i32(line);
  w.i32(code);
  send_event(id, w);
}
void s_tout(int id, int flags, const char *text, int count) {
  PipeWriter w;
  w.i32(EVT_OUTPUT);
  w.i32(flags);
  // Output without text still produces an event, with count 0 and an empty string, so the host's
  // callback gets a valid pointer.
  if (!text || count <= 0) {
    w.i32(0);
    w.str("", 0);
  } else {
    // The text need not be terminated: strnlen looks at no more than count bytes. For count 5 and
    // the bytes of hello without a terminator, exactly five are sent.
    size_t n = strnlen(text, static_cast<size_t>(count));
    w.i32(count);
    w.str(text, n);
  }
  send_event(id, w);
}
void s_debug_send(int id, const char *file, int line, const char *routine) {
  PipeWriter w;
  w.i32(EVT_DEBUG_SEND);
  w.str(file);
  w.i32(line);
  w.str(routine);
  // The whole state travels with each of these events, and the proxy reads it into its mirror
  // before telling the host.
  w.state(process_state());
  send_event(id, w);
}
void s_show_breakpoint(int id, const char *file, int line, int code, IPS_BREAKPOINT *bp) {
  PipeWriter w;
  w.i32(EVT_SHOW_BREAKPOINT);
  w.str(file);
  w.i32(line);
  w.i32(code);
  w.breakpoint(bp);
  send_event(id, w);
}
void s_breakpoint_moved(int id, const char *file, int a, int b, IPS_BREAKPOINT *bp) {
  PipeWriter w;
  w.i32(EVT_BREAKPOINT_MOVED);
  w.str(file);
  w.i32(a);
  w.i32(b);
  w.breakpoint(bp);
  send_event(id, w);
}
// Writes a notify answer's variable back into the variable the interpreter
// passed (runs on the interpreter thread). Arrays that agree in element
// size, byte size, element count and dimension count get the answer's data
// in place; otherwise a change of type replaces the passed value by a copy
// of the answer's, and an unchanged type leaves it as it was. Heap
// references and structures from another process mean nothing here, and
// strings hold addresses of the reader's memory, so neither is copied byte
// for byte; constants are never written.
void write_back(KWO_VARIABLE *passed, KWO_VARIABLE *answer, bool arrays_in_place) {
  if (!passed || !answer || (passed->flags & VAR_CONSTANT)) return;
  auto copyable = [](int t) {
    return t != TYP_UNDEFINED && t != TYP_STRUCT && t != TYP_POINTER && t != TYP_OBJREF;
  };
  if (!copyable(answer->type)) return;
  bool both_arrays = (passed->flags & VAR_ARRAY) && (answer->flags & VAR_ARRAY) && passed->value.arr &&
                     answer->value.arr;
  if (arrays_in_place && both_arrays) {
    const KWO_ARRAY *a = answer->value.arr;
    KWO_ARRAY *p = passed->value.arr;
    // All four measures have to agree before anything is copied, for example 12 bytes in three
    // elements of 4 in one dimension on both sides. The copy then fits the passed array's memory
    // exactly, and its shape stays as it is.
    if (a->elt_len == p->elt_len && a->arr_len == p->arr_len && a->n_elts == p->n_elts && a->n_dim == p->n_dim) {
      if (passed->type != TYP_STRING && answer->type != TYP_STRING) {
        std::memcpy(p->data, a->data, static_cast<size_t>(a->arr_len));
        return;
      }
      if (passed->type == TYP_STRING && answer->type == TYP_STRING) {
        // Same layout of texts: the passed array takes copies of them.
        auto *dst = reinterpret_cast<KWO_STRING *>(p->data);
        auto *src = reinterpret_cast<KWO_STRING *>(a->data);
        for (KWO_MEMINT i = 0; i < a->n_elts; i++)
          KWO_StrStoreErrstate(&dst[i], 1, src[i].s, "notify answer", MSG_LONGJMP, nullptr);
        return;
      }
    }
  }
  // For a passed scalar of value 5, an answer of 7 in the same type changes nothing, while an
  // answer in another type replaces it.
  if (passed->type == answer->type) return;
  // The core copies a non-temporary source into memory of its own.
  UCHAR keep = answer->flags;
  answer->flags = static_cast<UCHAR>(answer->flags & ~VAR_TEMPORARY);
  try {
    KWO_VarCopy(answer, passed);
  } catch (...) {
    // The flag has to be back even when the copy throws, because s_notify still frees the answer
    // with free_value after catching the exception.
    answer->flags = keep;
    throw;
  }
  answer->flags = keep;
}

int64_t s_notify(int id, const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  // Held until the results are written back, and released by the guard when write_back throws.
  std::lock_guard<std::mutex> g(q_notify.busy);
  PipeWriter w;
  w.i32(EVT_NOTIFY);
  w.str(name);
  w.variable(v1);
  w.variable(v2);
  // 0 stands for no answer, which is also what a proxy without a notify callback replies.
  if (!ask(id, q_notify, w)) return 0;
  int64_t result = q_notify.result;
  // Ownership moves from the question to this call. With the slots nulled, the next take_vars does
  // not free variables that are in use or already freed here.
  KWO_VARIABLE *a1 = q_notify.vars[0], *a2 = q_notify.vars[1];
  q_notify.vars[0] = q_notify.vars[1] = nullptr;
  try {
    // The first variable may have array contents replaced in place. The second takes the answer
    // only when its type has changed.
    write_back(v1, a1, true);
    write_back(v2, a2, false);
  } catch (...) {
    // Copying can raise an error out of the interpreter's core. The answers belong to this call,
    // so they are freed before the error travels on.
    free_value(a1);
    free_value(a2);
    throw;
  }
  free_value(a1);
  free_value(a2);
  return result;
}
void s_compiler_open_file(int id, const char *t) { s_text(id, EVT_COMPILER_OPEN_FILE, t); }
void s_runtime_error(int id, const char *t) { s_text(id, EVT_RUNTIME_ERROR, t); }
void s_delvar(int id, const char *t) { s_text(id, EVT_DELVAR, t); }
void s_path_change(int id, const char *t) { s_text(id, EVT_PATH_CHANGE, t); }
void s_prompt_change(int id, const char *t) { s_text(id, EVT_PROMPT_CHANGE, t); }
void s_workdir_change(int id, const char *t) { s_text(id, EVT_WORKING_DIR_CHANGE, t); }
void s_help_topic(int id, const char *t) { s_text(id, EVT_HELP_TOPIC, t); }
void s_exit_done(int id, int v) { s_int(id, EVT_EXIT_DONE, v); }
void s_death_hint(int id, int v) { s_int(id, EVT_DEATH_HINT, v); }
const char kHostRefused[] = "The session's host cannot answer.";
void s_get_kbrd(int id, int wait, int kind, char *buf) {
  std::lock_guard<std::mutex> g(q_kbrd.busy);
  PipeWriter w;
  w.i32(EVT_GET_KBRD);
  w.i32(wait);
  w.i32(kind);
  // Without an answer the buffer is left as the caller prepared it, and no refusal is raised. A
  // reply without text is the different case of a host that cannot read keys.
  if (!ask(id, q_kbrd, w)) return;
  if (!q_kbrd.text_present) refuse_read(kHostRefused);
  else std::snprintf(buf, 128, "%s", q_kbrd.text.c_str());
}
void s_read_line(int id, int32_t type, const char *prompt, char *buf, int size) {
  std::lock_guard<std::mutex> g(q_line.busy);
  PipeWriter w;
  w.i32(type);
  w.str(prompt);
  // The proxy allocates a buffer of this size for its host, and proxy_dispatch treats a size below
  // 1 as a corrupt stream.
  w.i32(size);
  if (!ask(id, q_line, w)) return;
  if (!q_line.text_present) refuse_read(kHostRefused);
  else if (size > 0) {
    // Leaves room for the terminator: with a size of 5, the answer abcdefg arrives as abcd and a
    // null byte.
    size_t n = q_line.text.size() < static_cast<size_t>(size) - 1 ? q_line.text.size() : static_cast<size_t>(size) - 1;
    std::memcpy(buf, q_line.text.data(), n);
    buf[n] = '\0';
  }
}
void s_read_program_line(int id, const char *p, char *b, int n) { s_read_line(id, EVT_READ_PROGRAM_LINE, p, b, n); }
void s_read_io_line(int id, const char *p, char *b, int n) { s_read_line(id, EVT_READ_IO_LINE, p, b, n); }
void s_modal_msg(int id, const char *title, const char *text, int info, int will_exit) {
  // Sent as a plain event. The interpreter goes on without waiting for the host to close the
  // message.
  PipeWriter w;
  w.i32(EVT_MODAL_MSG);
  w.str(title);
  w.str(text);
  w.i32(info);
  w.i32(will_exit);
  send_event(id, w);
}
int s_reset_confirm(int id) {
  std::lock_guard<std::mutex> g(q_reset.busy);
  PipeWriter w;
  w.i32(EVT_RESET_CONFIRM);
  // Continues with the reset when nobody can be asked any more.
  return ask(id, q_reset, w) ? static_cast<int>(q_reset.result) : 1;
}
void s_open_file(int id, const char *path, int compiled) {
  PipeWriter w;
  w.i32(EVT_OPEN_FILE);
  w.str(path);
  w.i32(compiled);
  send_event(id, w);
}
void s_show_compile_err(int id, const char *file, int line, int pos, int start) {
  PipeWriter w;
  w.i32(EVT_SHOW_COMPILE_ERR);
  w.str(file);
  w.i32(line);
  w.i32(pos);
  w.i32(start);
  send_event(id, w);
}
void s_set_foreground_window(int id, void *win) {
  PipeWriter w;
  w.i32(EVT_SET_FOREGROUND_WINDOW);
  w.i64(reinterpret_cast<int64_t>(win));
  send_event(id, w);
}
void *s_get_app_window(int id) {
  std::lock_guard<std::mutex> g(q_window.busy);
  PipeWriter w;
  w.i32(EVT_GET_APP_WINDOW);
  return ask(id, q_window, w) ? reinterpret_cast<void *>(q_window.result) : nullptr;
}
char **s_profiler(int id) {
  // Only a proxy answers profiler requests; the interpreter never raises one.
  (void)id;
  return nullptr;
}

// Runs on the client's reader thread, which also delivers the answers that ask waits for. A case
// that blocked until the interpreter had worked could therefore deadlock with an interpreter
// waiting for its host. Work of that kind gets its own thread, or a callback that sends the reply.
// False ends the serving of this client.
bool server_dispatch(ClientPtr c, PipeReader &r, int32_t type) {
  int id = c->id;
  uint32_t pid = 0, tid = 0;
  int32_t x = 0, y = 0;
  int64_t token = 0;
  std::string s;
  bool present = false;
  switch (type) {
    case REQ_EXECUTE:
      if (!r.caller(&pid, &tid) || !r.i32(&x) || !r.str(&s, &present)) return false;
      // The sync bit is removed because a wait here would hold up this reader. An absent statement
      // is passed on as null, not as an empty text.
      local_execute(present ? s.data() : nullptr, s.size(), x & ~IPS_CMDF_SYNC, pid, tid, nullptr);
      return true;
    case REQ_EXECUTE_WAIT: {
      if (!r.caller(&pid, &tid) || !r.i32(&x) || !r.str(&s, &present) || !r.i64(&token)) return false;
      // Queued without waiting: the reply goes out when the command is
      // released on the interpreter thread.
      local_execute(present ? s.data() : nullptr, s.size(), x & ~IPS_CMDF_SYNC, pid, tid, nullptr, [id, token](Command *) {
        // The id and token are captured by value, since the command may be released long after
        // this request was handled. If the client has gone by then, send_event finds nobody and
        // drops the reply.
        PipeWriter w;
        w.i32(RET_DONE);
        w.i64(token);
        send_event(id, w);
      });
      return true;
    }
    case REQ_GET_VAR: {
      if (!r.caller(&pid, &tid) || !r.i64(&token) || !r.str(&s, &present)) return false;
      std::string name = s;
      // The new thread waits for the value while the reader only waits for this event to be
      // signalled, which keeps the requests in their order of arrival. The event lives on the
      // reader's stack and is captured by reference, so the thread must not use it once it has
      // been signalled.
      Event put;
      std::thread([=, &put] {
        KWO_VARIABLE *v = local_get_var(name.c_str(), pid, tid, &put, true);
        PipeWriter w;
        w.i32(RET_VARIABLE);
        w.i64(token);
        // The writer takes in the variable's contents here, so the variable can be freed before
        // the message is sent.
        w.variable(v);
        free_value(v);
        send_event(id, w);
      }).detach();
      put.wait(false);
      return true;
    }
    case REQ_UPDATE_VAR_VALUE:
      if (!r.caller(&pid, &tid) || !r.i64(&token) || !r.str(&s, &present)) return false;
      // The field read into token is not a reply token here but the record number that
      // proxy_update_var_value was given.
      local_update_var_value(token, s.c_str(), pid, tid);
      return true;
    case REQ_ABORT:
      local_request_abort();
      return true;
    case REQ_UPDATE_BREAKPOINT: {
      IPS_BREAKPOINT bp{};
      if (!r.caller(&pid, &tid) || !r.i32(&x) || !r.breakpoint(&bp)) return false;
      local_update_breakpoint(x, &bp, pid, tid);
      free_bp(&bp);
      return true;
    }
    case REQ_ATOMIC_LOCK: {
      if (!r.i32(&x) || !r.caller(&pid, &tid)) return false;
      // Without the wait flag the lock is requested directly on the reader thread. With it, a
      // separate thread does the waiting, and the reader goes on as soon as the put event is
      // signalled.
      if (!x) {
        local_atomic_lock(id, 0, pid, tid);
        return true;
      }
      Event put;
      std::thread([=, &put] { local_atomic_lock(id, 1, pid, tid, &put); }).detach();
      put.wait(false);
      return true;
    }
    case REQ_ATOMIC_UNLOCK:
      if (!r.caller(&pid, &tid)) return false;
      local_atomic_unlock(pid, tid);
      return true;
    case REQ_SET_TTY_SIZE:
      if (!r.caller(&pid, &tid) || !r.i32(&x) || !r.i32(&y)) return false;
      local_set_tty(x, y, pid, tid);
      return true;
    case REQ_UNUSED_10:
    // Neither request has fields or a reply. Accepting them keeps the stream going, where an
    // unknown type would end it.
    case REQ_PING:
      return true;
    case REQ_DESCRIBE_VAR: {
      if (!r.caller(&pid, &tid) || !r.i64(&token) || !r.str(&s, &present)) return false;
      std::string name = s;
      Event put;
      std::thread([=, &put] {
        int type = 0;
        std::string text;
        bool found = local_describe_var(name.c_str(), pid, tid, &put, &type, &text);
        PipeWriter w;
        w.i32(RET_DESCRIPTION);
        w.i64(token);
        w.i32(found ? type : -1);  // -1: no variable of that name
        w.str(text.c_str());
        send_event(id, w);
      }).detach();
      put.wait(false);
      return true;
    }
    case REQ_GET_RECALL_HISTORY: {
      if (!r.caller(&pid, &tid) || !r.i64(&token)) return false;
      Event put;
      std::thread([=, &put] {
        int n = 0;
        char **list = local_recall_history(&n, pid, tid, &put);
        PipeWriter w;
        w.i32(RET_RECALL_HISTORY);
        w.i64(token);
        // The count has to match the number of strings that follow, because the proxy reads
        // exactly that many. A missing list is sent as 0.
        w.i32(list ? n : 0);
        for (int i = 0; list && i < n; i++) w.str(list[i]);
        IPS_FreeArgs(n, list);
        send_event(id, w);
      }).detach();
      put.wait(false);
      return true;
    }
    case REQ_CLEAR_RECALL_HISTORY:
      if (!r.caller(&pid, &tid)) return false;
      local_clear_recall(pid, tid);
      return true;
    case REQ_IS_QUEUE_EMPTY: {
      if (!r.i64(&token)) return false;
      PipeWriter w;
      w.i32(RET_QUEUE_EMPTY);
      w.i64(token);
      // A process without a queue counts as empty. The answer comes straight from the reader
      // thread, so it also works while the interpreter is busy.
      w.i32(queue() && !queue()->empty() ? 0 : 1);
      send_event(id, w);
      return true;
    }
    case REQ_ATTACH:
      if (!r.caller(&pid, &tid)) return false;
      // Set before the ready event goes out, so the request for a full refresh is in place when
      // the host starts its work.
      process_state()->fullRefresh = 1;
      s_server_ready(id);
      return true;
    case REQ_DETACH:
      if (!r.caller(&pid, &tid)) return false;
      // The other clients are told which process has left before this one is removed. The false at
      // the end stops the reader, since nothing more is expected from a detached proxy.
      c->connected = 0;
      for (const ClientPtr &o : clients_snapshot())
        if (o->id != id && o->cb.clientDisconnect) o->cb.clientDisconnect(o->id, static_cast<int>(pid));
      remove_client(id);
      return false;
    case REQ_STOP:
      // Ends the reading loop. Whether the session ends as well is decided in server_reader by the
      // client's ends_session flag.
      c->connected = 0;
      return false;
    case ANS_NOTIFY: {
      KWO_VARIABLE *v1 = nullptr, *v2 = nullptr;
      // The value read into token is the callback's result, the first field of this answer. As in
      // the proxy, the first variable is freed when the second cannot be read.
      if (!r.i64(&token) || !r.variable(&v1) || !r.variable(&v2)) {
        free_value(v1);
        return false;
      }
      // Variables and result are stored before the signal, because the interpreter thread reads
      // them as soon as it wakes.
      q_notify.take_vars(v1, v2);
      q_notify.result = token;
      q_notify.answered.set();
      return true;
    }
    case ANS_GET_KBRD:
      // Written without taking the busy lock, which the asking thread holds while it waits. That
      // thread looks at the fields after the signal, so the signal has to come last.
      if (!r.str(&q_kbrd.text, &q_kbrd.text_present)) return false;
      q_kbrd.answered.set();
      return true;
    case ANS_READ_LINE:
      if (!r.str(&q_line.text, &q_line.text_present)) return false;
      q_line.answered.set();
      return true;
    case ANS_GET_APP_WINDOW:
      if (!r.i64(&q_window.result)) return false;
      q_window.answered.set();
      return true;
    case ANS_RESET_CONFIRM:
      if (!r.i32(&x)) return false;
      q_reset.result = x;
      q_reset.answered.set();
      return true;
    case ANS_PROFILER: {
      std::vector<bool> p;
      if (!r.str_list(&q_profiler.list, &p)) return false;
      q_profiler.answered.set();
      return true;
    }
    default:
      // The fields of an unknown request are unknown: the stream cannot be
      // followed any further, so serving ends like on a broken pipe.
      std::fprintf(stderr, "Unknown command type: %d\n", type);
      return false;
  }
}

}  // namespace

// Puts pipe senders in the place of host callbacks, so code that calls them by client id need not
// know whether the host is local or remote. Senders that need a result wait in ask, the others
// return after writing.
void server_fill_senders(Callbacks &cb) {
  cb.serverReady = s_server_ready;
  cb.serverExit = s_server_exit;
  cb.commandStarted = s_command_started;
  cb.commandFinished = s_command_finished;
  cb.interpreterStopped = s_interpreter_stopped;
  cb.tout = s_tout;
  cb.debugSend = s_debug_send;
  cb.showBreakpoint = s_show_breakpoint;
  cb.breakpointMoved = s_breakpoint_moved;
  cb.kwoNotify = s_notify;
  cb.compilerOpenFile = s_compiler_open_file;
  cb.showCompileErr = s_show_compile_err;
  cb.runtimeError = s_runtime_error;
  cb.getKbrd = s_get_kbrd;
  cb.readProgramLine = s_read_program_line;
  cb.readIOLine = s_read_io_line;
  cb.modalMsg = s_modal_msg;
  cb.resetSessionConfirm = s_reset_confirm;
  cb.resetSessionDone = s_reset_done;
  cb.openFile = s_open_file;
  cb.delvar = s_delvar;
  cb.pathChange = s_path_change;
  cb.promptChange = s_prompt_change;
  cb.workingDirChange = s_workdir_change;
  cb.exitDone = s_exit_done;
  cb.deathHint = s_death_hint;
  cb.helpTopic = s_help_topic;
  cb.variablesChanged = s_variables_changed;
  cb.setForegroundWindow = s_set_foreground_window;
  cb.getAppWindow = s_get_app_window;
  cb.profiler = s_profiler;
}

void server_reader(ClientPtr c) {
  ignore_sigpipe();
  PipeReader r(c->read_fd);
  int32_t type;
  while ((r.await_message(), r.i32(&type)) && server_dispatch(c, r, type)) {
  }
  // Comes first, so that an interpreter thread waiting for this host gets going again and can take
  // part in the shutdown started below.
  wake_questions(*c);
  c->connected = 0;
  // Serving has ended: the session ends with it (on its own thread, since
  // the session may be waiting for this reader's last answer).
  if (!c->ends_session) return;
  ClientPtr local = first_local_client();
  if (local) std::thread([id = local->id] { shutdown_session(id); }).detach();
}

void watch_parent(int server_id, int parent_pid) {
  int pfd = parent_pid > 1 ? watch_process(parent_pid) : -1;
  // Process 1 adopts orphans on Unix, so a parent id of 1 or less means that the real parent has
  // ended already. A process that cannot be watched is treated the same way.
  bool gone = parent_pid <= 1 || pfd < 0;
  while (!gone) {
    ClientPtr c = find_client(server_id);
    // The client may end by itself first. Then gone stays false and this thread returns without
    // ending the process.
    if (!c || !c->connected.load()) break;
    struct pollfd p = {pfd, POLLIN, 0};
    // The limit of 200 ms makes the loop look at the client again, and an interrupted poll simply
    // starts another round.
    int r = poll(&p, 1, 200);
    if (r > 0) gone = true;
  }
  if (pfd >= 0) close(pfd);
  if (!gone) return;
  ClientPtr local = first_local_client();
  if (local) std::thread([id = local->id] { shutdown_session(id); }).detach();
  // The session gets a moment to end cleanly; the process ends regardless.
  for (int i = 0; i < 100; i++) {
    // At most 100 pauses of 10 ms, about one second. Without a local session there is nothing to
    // wait for.
    if (!local || local->run_state.load() == RUN_ENDED) break;
    usleep(10000);
  }
  std::fflush(nullptr);
  _exit(0);
}

// Kept as an opaque pointer and handed back unchanged by IPS_GetJVM, which answers null until
// record_jvm has been called.
void *g_jvm = nullptr;
void record_jvm(void *vm) { g_jvm = vm; }

}  // namespace ips

using namespace ips;

extern "C" {

void *IPS_GetJVM(void) { return g_jvm; }

// The reverse of launch_engine: this process serves as the engine side and starts the given
// program as its proxy. Answers the new process id, or 0 when nothing was started.
int IPS_LaunchRemoteClient(const char *workdir, const char *exe, int argc, char **argv) {
  if (!exe) return 0;
  ignore_sigpipe();
  int inbound[2], outbound[2];
  if (pipe2(inbound, O_CLOEXEC) != 0) return 0;
  if (pipe2(outbound, O_CLOEXEC) != 0) {
    close(inbound[0]);
    close(inbound[1]);
    return 0;
  }
  ClientPtr s = add_client(IPS_MODE_SERVER, nullptr);
  server_fill_senders(s->cb);
  // Named from this side: requests come in through inbound and events leave through outbound. The
  // child reads from outbound[0] and writes to inbound[1], which reach it as descriptors 3 and 4.
  s->read_fd = inbound[0];
  s->write_fd = outbound[1];
  std::vector<std::string> av = {exe, "-runProxy", "-readFile=3", "-writeFile=4"};
  // The caller's arguments follow the fixed ones, and null entries are skipped, so the program may
  // see fewer than argc.
  for (int i = 0; i < argc; i++)
    if (argv && argv[i]) av.push_back(argv[i]);
  pid_t pid = spawn_with_pipes(exe, workdir ? workdir : "", av, outbound[0], inbound[1]);
  if (!pid) {
    // No proxy will attach, so the client must not stay behind in the list.
    remove_client(s->id);
    return 0;
  }
  s->connected = 1;
  int sid = s->id;
  // Started on a thread of its own, so the caller gets the process id without waiting for the
  // session.
  std::thread([sid] { IPS_Start(sid); }).detach();
  return static_cast<int>(pid);
}

}  // extern "C"
