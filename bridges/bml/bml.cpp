// Front of the bridge layer: the wrapper registry, the last-error convention,
// statement execution and the transfer of scalar values as generated
// statements that rebuild each value bit for bit.
#include <cctype>
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "loader.h"
#include "threads.h"

namespace kwo_bml {
namespace {

// The bound counts a terminating zero: execute() refuses a statement of 32768 characters or more,
// so the longest accepted one has 32767. fail() cuts error texts to the same 32767 characters.
constexpr size_t kMaxCommand = 32768;
const char kCookieText[] = "Cookie does not map to any known wrapper objects.";
const char kArgsText[] = "Arguments are invalid for this call.";
const char kLimitText[] =
    "Command exceeds the maximum bridge command length of 32768.  (Each occurrence of a single quote is "
    "replaced with two single quotes during command processing.  This may cause the expanded command "
    "length to exceed the allowed maximum.)";

// The last error is kept per thread so that concurrent callers never read
// each other's text.
struct LastError {
  int code = 0;
  std::string text = "BML in initialized state.";
};
// KWO_BML_GetLastError hands out a pointer into this record, so the text a caller holds changes as
// soon as the same thread makes another call that sets or clears the error.
thread_local LastError t_error;

// The code is handed back so that a caller can record and return an error in one statement.
// Functions that return pointers use the comma form, as in "return fail(...), nullptr".
int fail(int code, const std::string &text) {
  t_error.code = code;
  t_error.text = text.substr(0, kMaxCommand - 1);
  return code;
}

// One per interpreter process in use: all in-process wrappers share one. It
// holds the busy mark (owner cookie) and runs asynchronous commands on its
// worker thread.
struct Session {
  bool in_process = true;
  std::string process_name;
  std::shared_ptr<CKwoAccess> backend;  // back end of the first wrapper, kept while the worker needs it
  CKwoInteractiveAccess *interactive = nullptr;  // its second interface (interactive sessions)
  // Counts the wrappers bound to this session. Unlike the fields below it is guarded by the layer
  // lock, not by m, because it changes together with the layer's session list.
  int refs = 0;

  std::mutex m;  // guards everything below
  std::condition_variable cv;
  // Cookie of the wrapper that holds the session, 0 when it is free. A transaction or an
  // asynchronous command sets it, and front_output uses it to address the session's output.
  int owner = 0;
  // True from the moment the worker picks a command up until its result is stored. The time
  // between queuing and pick-up is covered by pending, so a busy test has to look at both.
  bool executing = false;
  // Identifies the most recently started command. Status queries and aborts that name another
  // command are refused as a mismatch, so the result of an older command can no longer be asked
  // for.
  int cmd_cookie = 0;
  // State of the command named by cmd_cookie: 0 queued, 1 running, 2 ended well, 3 failed, 4
  // aborted.
  int status = 0;
  int err_code = -1;
  std::string err_text;
  std::string command;
  bool pending = false;
  bool stop = false;
  // Tells the worker whether to clear owner when the command ends. KWO_BML_ACM_Abort sets it to
  // false so that the session stays held until the back end has been reset.
  bool release_owner = true;
  KWO_BML_CmdDoneCallback done_fn = nullptr;
  void *done_data = nullptr;
  CThreadObject worker;
};

struct Wrapper {
  int cookie = 0;
  SessionOptions options;  // the layer's, or those of the wrapper's own configuration
  std::string process_name;  // upper-cased; empty in process
  bool in_process = true;
  // Out of process, wrappers with one process name end up sharing the session's back end. In
  // process each wrapper keeps a back end of its own, although they all share one session.
  std::shared_ptr<CKwoAccess> backend;
  std::shared_ptr<Session> session;
  bool started = false;
  KWO_BML_CmdDoneCallback done_fn = nullptr;
  void *done_data = nullptr;
  KWO_BML_NotifyCallback notify_fn = nullptr;
  // Layer messages and the kinds (mask bits) the caller subscribed to.
  // Relays read them on the session's threads without the layer lock.
  std::atomic<KWO_BML_IMSCallback> ims_fn{nullptr};
  std::atomic<int> ims_mask{0};
  std::atomic<int> cursor{8};  // the cursor kind the object asked for last
  // Interactive sessions (control context 4): the back end's second
  // interface and the caller's callback for its events.
  CKwoInteractiveAccess *interactive = nullptr;
  KWO_BML_InteractiveCallback interactive_fn = nullptr;
  void *interactive_data = nullptr;
  std::string class_name;
  // Name of the session variable that holds the wrapper's object; empty while there is none.
  // Method and property statements are built on this name.
  std::string object_var;
  // Heap id of that object, 0 while there is none. front_notify finds the wrapper for a
  // notification by this value.
  KWO_HVID heap_id = 0;
  // Transaction: temporaries deleted and blocks freed at EndTransaction.
  struct Temp {
    std::string name;
    // The position is the argument's index in the caller's argv, which copy_back needs to find the
    // record to update. Type and flags are those at sending time, kept so that strict mode can see
    // whether the method changed them.
    int position, in_out, type, flags;
    bool shared = false;  // passed without copy: the session works on the caller's block
  };
  // The list grows over all calls of a transaction, so one call's arguments start at the size the
  // list had before they were sent.
  std::vector<Temp> temps;
  // Addresses from KWO_BML_AllocateMemory and the lists of interactive operations. They are
  // released with std::free, so nothing allocated in another way may be put here.
  std::vector<void *> blocks;
};

struct Layer {
  // Recursive because holders call functions that take it again: KWO_BML_RegisterWrapper holds it
  // around initialise(), and register_wrapper() holds it while drop_session() runs.
  std::recursive_mutex lock;
  bool initialised = false;
  SessionOptions options;
  int next_cookie = KWO_BML_FIRST_COOKIE;
  // next_var numbers arguments, results and property values alike, so TMP$ARG$1 may be followed by
  // BML$VAR$2. Objects count separately.
  int next_var = 1, next_obj = 1;
  std::map<int, std::shared_ptr<Wrapper>> wrappers;
  std::vector<std::shared_ptr<Session>> sessions;
};

// One counter serves all sessions, so a command cookie from one session does not match the current
// command of another.
std::atomic<int> g_next_command{704512};

// Never destroyed: session workers may still exist when the process ends.
Layer &layer() {
  static Layer *l = new Layer;
  return *l;
}

// The shared pointer keeps the wrapper alive for the caller even when another thread destroys it
// meanwhile; the layer lock is held for the lookup alone.
std::shared_ptr<Wrapper> find(int cookie) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  auto it = l.wrappers.find(cookie);
  return it == l.wrappers.end() ? nullptr : it->second;
}

// Trace level of the layer: KWO_BRIDGE_DEBUG when it is 1 or 2 (read when
// the layer's options are parsed), else 0.
std::atomic<int> g_debug_level{0};
int debug_level() { return g_debug_level; }

// Trace lines: each line of the text gets the prefix, on standard output.
void trace(const std::string &prefix, const std::string &text) {
  // Carriage returns and line feeds both end a line, and empty lines are dropped: "a\r\n\r\nb"
  // prints two lines, since the stretches between neighbouring break characters have length zero.
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = text.size();
    if (j > i) std::printf("%s%s\n", prefix.c_str(), text.substr(i, j - i).c_str());
    i = j + 1;
  }
  std::fflush(stdout);
}

// Returns 0, or -1 with the reason as last error. The trace decision reads the level just parsed
// into the options, because g_debug_level is not set until initialise() has accepted them.
int parse_config(const KWO_BML_ProcessConfig *config, SessionOptions &out) {
  std::string why = ParseProcessConfig(config, out);
  if (why.empty()) return 0;
  if (out.debug_level.Or(0) >= 1) trace("[BML] Error: ", why);
  return fail(-1, why);
}

}  // namespace
IKWOInteractive *interactive_interface();
namespace {

int initialise(KWO_BML_ProcessConfig *config) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  // A null configuration just makes sure that the layer is initialised, which is how most exports
  // call this. A given configuration is parsed even on an initialised layer and replaces its
  // options. Parsing goes into a local copy, so a rejected configuration leaves the current
  // options in force.
  if (l.initialised && !config) return 0;
  SessionOptions opts;
  if (parse_config(config, opts)) return t_error.code;
  l.options = opts;
  l.initialised = true;
  g_debug_level = static_cast<int>(opts.debug_level.Or(0));
  // Interactive callers reach the interactive operations through this.
  if (config && (config->mask & 1) && config->control_context == 4) config->interactive = interactive_interface();
  return 0;
}

// Names pasted into statements must be identifiers; anything else could
// change the meaning of the generated statement.
bool is_identifier(const char *name) {
  // The first character must be a letter or underscore; later ones may also be digits or '$'. An
  // empty name fails here because its first character is the terminator. The casts are required:
  // the character tests are undefined for negative char values.
  if (!name || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (const char *p = name + 1; *p; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '$') return false;
  return true;
}

int refuse_name(const char *name) { return fail(-1, std::string("Invalid identifier: '") + (name ? name : "") + "'"); }

std::string name_of(const Wrapper &w) { return w.in_process ? "-" : w.process_name; }

// Error details after a failed statement.
int error_details(Wrapper &w) {
  // A general text goes in first and is replaced by whatever the back end can tell, so the last
  // error is set even when it reports nothing. The message is copied by its stated length rather
  // than up to a terminator.
  fail(-1, "Could not get KWO error information.");
  if (const KWO_SYSV_ERROR_STATE *st = w.backend->GetErrorState()) {
    // With this code the function returns 0, so execute() and its callers go on as after a
    // successful statement.
    if (st->code == -933) {
      t_error.code = 0;
    } else if (st->msg.s && st->msg.slen > 0) {
      fail(st->code, std::string(st->msg.s, st->msg.slen));
      if (debug_level() >= 1) trace("[" + name_of(w) + "] Error: ", t_error.text);
    } else if (st->code != 0) {
      t_error.code = st->code;
    }
  }
  // In process the back end is reset after a failed statement, unless the interpreter has exited.
  // The error has already been copied into t_error, so the reset cannot take it away.
  if (w.in_process && t_error.code != KWO_BML_ERR_SERVER_EXITED) w.backend->Reset();
  return t_error.code;
}

// A statement never waits behind an asynchronous command of its session.
int busy_refusal(Wrapper &w) {
  // Just a queued or running asynchronous command counts as busy here. The owner is not tested,
  // because a wrapper that holds the session through its own transaction must still be able to run
  // statements.
  if (!w.session) return 0;
  std::lock_guard<std::mutex> g(w.session->m);
  if (w.session->executing || w.session->pending)
    return fail(KWO_BML_ERR_BUSY, "The object's associated KWO process is currently busy.");
  return 0;
}

// Common path for synchronous statements: checks the length, refuses a busy session, traces, runs,
// and turns a failure into the last error. An empty statement succeeds without reaching the back
// end. An abort gets its own code and skips error_details(), so no reset happens for it here.
int execute(Wrapper &w, const std::string &statement, int save_flag) {
  if (statement.empty()) return 0;
  if (statement.size() >= kMaxCommand) return fail(-1, kLimitText);
  if (busy_refusal(w)) return t_error.code;
  if (debug_level() >= 2) trace("[" + name_of(w) + "] ExecuteString: ", statement);
  int r = w.backend->ExecuteString(statement.c_str(), save_flag);
  if (r == 0) return 0;
  if (r == KWO_BML_ERR_ABORTED) return fail(KWO_BML_ERR_ABORTED, "Command aborted.");
  return error_details(w);
}

// Binds a wrapper to the session of its process, creating the record for
// the first wrapper. Called under the layer lock.
void bind_session(Layer &l, Wrapper &w) {
  // All in-process wrappers match the one in-process record; the others match by process name.
  // register_wrapper() has upper-cased that name, so "ops" and "OPS" lead to the same session.
  for (auto &s : l.sessions)
    if (s->in_process == w.in_process && (w.in_process || s->process_name == w.process_name)) {
      s->refs++;
      w.session = s;
      return;
    }
  auto s = std::make_shared<Session>();
  s->in_process = w.in_process;
  s->process_name = w.process_name;
  s->backend = w.backend;
  s->interactive = w.interactive;
  s->refs = 1;
  w.session = s;
  l.sessions.push_back(s);
}

// The session's worker thread; ARG is a heap copy of the session's
// reference, which the thread keeps while it runs.
int worker_loop(void *arg) {
  // Takes over the heap copy and deletes it when the thread ends. Together with the local pointer
  // this keeps the session alive even after the last wrapper has dropped it.
  std::unique_ptr<std::shared_ptr<Session>> keep(static_cast<std::shared_ptr<Session> *>(arg));
  std::shared_ptr<Session> s = *keep;
  std::unique_lock<std::mutex> lk(s->m);
  for (;;) {
    // The predicate guards against wake-ups without cause and against a command queued before the
    // wait began. Stop wins over pending: a command still queued when the session ends is not run.
    s->cv.wait(lk, [s] { return s->pending || s->stop; });
    if (s->stop) break;
    // pending is cleared and executing set under one hold of the lock, so no busy test can fall
    // into a gap between them. The notification below releases KWO_BML_ACM_ExecuteString, which
    // waits for pending to clear.
    s->pending = false;
    std::string cmd = s->command;
    s->status = 1;
    s->executing = true;
    s->cv.notify_all();
    // The lock is released while the statement runs. Otherwise a status query, an abort or the
    // output relay, all of which take it, would block until the statement had ended.
    lk.unlock();
    int r = s->backend->ExecuteString(cmd.c_str(), 1);
    bool aborted = r == KWO_BML_ERR_ABORTED;
    lk.lock();
    if (r != 0) {
      const KWO_SYSV_ERROR_STATE *st = s->backend->GetErrorState();
      if (st && st->msg.s && st->msg.slen > 0) {
        s->err_code = st->code;
        s->err_text.assign(st->msg.s, std::min<int32_t>(st->msg.slen, 1023));
      } else {
        s->err_code = r;
        // Without a message from the back end the result itself becomes the code, and the text
        // quotes the start of the command. Stored error texts are cut to 1023 characters in both
        // branches.
        s->err_text = ("Unknown error executing asynchronous command: '" + cmd.substr(0, 2047) + "'").substr(0, 1023);
      }
      s->status = aborted ? 4 : 3;
    } else {
      s->err_code = 0;
      s->err_text.clear();
      s->status = 2;
    }
    // The values for the callback are copied before the session is released below. Once owner and
    // executing are cleared and the lock is dropped, another command may start and overwrite the
    // fields.
    int owner = s->owner, cookie = s->cmd_cookie, code = s->err_code, status = s->status;
    std::string text = s->err_text;
    if (s->release_owner) s->owner = 0;
    KWO_BML_CmdDoneCallback fn = s->done_fn;
    void *data = s->done_data;
    // The callback is taken out of the session, so it runs at most once per command; the next
    // start stores it anew from its wrapper.
    s->done_fn = nullptr;
    s->done_data = nullptr;
    s->executing = false;
    s->cv.notify_all();
    if (fn) {
      // The callback runs without the session lock. If it were held, a callback asking for the
      // command's status or error text would lock the same non-recursive mutex again.
      lk.unlock();
      fn(owner, cookie, status, code, text.c_str(), data);
      lk.lock();
    }
  }
  return 0;
}

// Ends a session's worker: the running statement is interrupted, and the
// wait for the thread is bounded (5 s). A statement that ignores the
// interrupt keeps its thread, which holds the session record and the back
// end until it ends, and leaves then.
void stop_worker(Session &s) {
  {
    std::lock_guard<std::mutex> g(s.m);
    // The worker is started by the first asynchronous command, so a session that never ran one has
    // nothing to stop, and its back end is not interrupted.
    if (!s.worker.IsStarted()) return;
    s.stop = true;
  }
  s.cv.notify_all();
  // The interrupt comes after stop has been set: when the statement ends, the loop sees stop and
  // leaves instead of waiting for another command.
  s.backend->Abort();
  s.worker.WaitForEnd(5000);
  s.worker.ReleaseHandle();
}

// Drops a wrapper's session reference; the last one frees the session.
void drop_session(Wrapper &w) {
  // Moving the pointer out makes a second call on the same wrapper do nothing.
  std::shared_ptr<Session> s = std::move(w.session);
  if (!s) return;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // With two wrappers on a session the first drop takes the count from 2 to 1 and returns here.
    // The second reaches 0, removes the record from the list and goes on to end the worker.
    if (--s->refs > 0) return;
    l.sessions.erase(std::remove(l.sessions.begin(), l.sessions.end(), s), l.sessions.end());
  }
  // Called after this function has released the layer lock: the wait can last five seconds, and
  // relays raised by the running statement need that lock to find their session.
  stop_worker(*s);
}

// The member pointer selects which of the layer's counters to use, and the form must hold one %d.
// With next_var at 7, "TMP$ARG$%d" gives TMP$ARG$7 and leaves the counter at 8.
std::string next_name(const char *form, int Layer::*counter) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  char buf[64];
  std::snprintf(buf, sizeof buf, form, (l.*counter)++);
  return buf;
}

void release_transaction(Wrapper &w) {
  std::lock_guard<std::recursive_mutex> g(layer().lock);
  // Frees the memory but merely forgets the temporaries. Their variables still exist in the
  // session unless they were deleted first, as KWO_BML_EndTransaction does.
  for (void *b : w.blocks) std::free(b);
  w.blocks.clear();
  w.temps.clear();
}

const char *type_name(int type) {
  static const char *names[] = {"KWO_TYP_UNDEF",   "KWO_TYP_BYTE",   "KWO_TYP_INT",     "KWO_TYP_LONG",
                                "KWO_TYP_FLOAT",   "KWO_TYP_DOUBLE", "KWO_TYP_COMPLEX", "KWO_TYP_STRING",
                                "KWO_TYP_STRUCT",  "KWO_TYP_DCOMPLEX", "KWO_TYP_PTR",   "KWO_TYP_OBJREF",
                                "KWO_TYP_UINT",    "KWO_TYP_ULONG",  "KWO_TYP_LONG64",  "KWO_TYP_ULONG64"};
  return type >= 0 && type <= 15 ? names[type] : "KWO_TYP_UNDEF";
}

// A 32-bit pattern as a LONG constant. The most negative value has no
// literal of its own (2147483648L is out of range), so it is written as a sum.
std::string long_text(int32_t v) {
  return v == INT32_MIN ? "-2147483647L-1L" : std::to_string(v) + "L";
}
std::string long64_text(int64_t v) {
  return v == INT64_MIN ? "-9223372036854775807LL-1LL" : std::to_string(v) + "LL";
}
template <typename T, typename F>
T bits_of(F f) {
  // Copying bytes rereads the value's bits as another type without breaking aliasing rules. Source
  // and target must have the same size, as with float and int32_t or double and int64_t.
  T t;
  std::memcpy(&t, &f, sizeof t);
  return t;
}

// Output callbacks of the layer's callers, each with a reference count.
std::recursive_mutex g_callbacks_lock;
// A function registered twice is stored once with count 2: it gets each output once and stays
// until it has been unregistered twice.
std::vector<std::pair<KWO_BML_OutputCallback, int>> g_callbacks;

std::shared_ptr<Session> session_of(const char *process) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  // An absent or empty process name stands for the in-process session. Other names are compared
  // exactly, so they must come in the upper-case form stored in the session.
  bool in_process = !process || !*process;
  for (auto &s : l.sessions)
    if (s->in_process == in_process && (in_process || s->process_name == process)) return s;
  return nullptr;
}

// Relay target: output of a session goes to every callback with the cookie
// that holds the session; output of a free session reaches none.
void front_output(const char *process, const char *text) {
  // Traced before the session is looked up, so the trace also shows output that no callback will
  // receive.
  if (debug_level() >= 1) trace("[" + std::string(process && *process ? process : "-") + "] ", text);
  std::shared_ptr<Session> s = session_of(process);
  if (!s) return;
  int owner;
  {
    // The owner is read under the session lock, which is released before any callback runs. The
    // callbacks themselves run under g_callbacks_lock, so unregistering from another thread
    // returns only after calls in progress have ended.
    std::lock_guard<std::mutex> g(s->m);
    owner = s->owner;
  }
  if (!owner) return;
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto &cb : g_callbacks) cb.first(owner, text);
}

// Cursor kinds in table order: value and name.
struct CursorKind {
  int value;
  const char *name;
};
constexpr CursorKind kCursors[] = {{8, "CROSSHAIR"},   {4, "ORIGINAL"},     {128, "ARROW"},     {256, "IBEAM"},
                                   {2048, "ICON"},     {1024, "MOVE"},      {512, "UP_ARROW"},  {4096, "SIZE_NW"},
                                   {8192, "SIZE_SE"},  {16384, "SIZE_NE"},  {32768, "SIZE_SW"}, {65536, "SIZE_EW"},
                                   {131072, "SIZE_NS"}, {32, "USER"},       {16, "STANDARD"}};

// Returns null for a value outside the table, such as the -1 that front_notify stores for an
// unknown cursor name.
const char *cursor_name(int value) {
  for (const CursorKind &c : kCursors)
    if (c.value == value) return c.name;
  return nullptr;
}

// Calls a layer-message callback with its one STRING record.
void send_layer_message(KWO_BML_IMSCallback fn, int cookie, int message, const char *text) {
  // The record starts zeroed, so an empty or null text arrives as length 0 with a null pointer.
  // Otherwise it points at the caller's text without copying it, which makes it valid for the
  // duration of the callback only.
  KWO_VARIABLE rec{};
  rec.type = TYP_STRING;
  if (text && *text) {
    rec.value.str.slen = static_cast<int32_t>(std::strlen(text));
    rec.value.str.s = const_cast<char *>(text);
  }
  KWO_VARIABLE *argv[1] = {&rec};
  fn(cookie, message, 1, argv);
}

// Applies the wrapper's cursor: a caller subscribed to cursor changes is
// told the cursor's name. Without one the cursor stays recorded in the
// wrapper only: there is no system cursor to set without a window of ours.
void apply_cursor(const Wrapper &w) {
  const char *name = cursor_name(w.cursor);
  if (!name) return;
  // The pointer is read once into a local, so the test and the call use the same value even when
  // another thread unregisters the callback in between.
  KWO_BML_IMSCallback fn = w.ims_fn;
  if (fn && (w.ims_mask & KWO_BML_IMS_CURSOR_CHANGE)) send_layer_message(fn, w.cookie, KWO_BML_IMS_CURSOR_CHANGE, name);
}

// The interpreter of a session has exited: every wrapper of it subscribed
// to exit messages is told, in cookie order, with the notice's text.
void notify_exit(const char *process, const char *value) {
  // The exited process is identified by value, and wrappers are compared with that. In-process
  // wrappers are meant only when both texts are absent or empty.
  bool in_process = (!process || !*process) && (!value || !*value);
  // Recipients are collected under the layer lock and called after it is released, so a callback
  // may take its time or call the layer without holding up other threads. The map's order gives
  // ascending cookies.
  std::vector<std::pair<int, KWO_BML_IMSCallback>> told;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (auto &[c, w] : l.wrappers) {
      bool mine = in_process ? w->in_process : (!w->in_process && value && w->process_name == value);
      KWO_BML_IMSCallback fn = w->ims_fn;
      if (mine && fn && (w->ims_mask & KWO_BML_IMS_OPS_EXIT)) told.emplace_back(c, fn);
    }
  }
  for (auto &[c, fn] : told) send_layer_message(fn, c, KWO_BML_IMS_OPS_EXIT, value);
}

// Relay target of notify messages: code 0 with OPS_NOTIFY_EXIT tells of an
// exited interpreter; any other code is the heap id of the object whose
// wrapper is told. Cursor requests are the layer's own business.
int64_t front_notify(const char *process, int code, const char *name, const char *value) {
  if (!name) return 0;
  if (code == 0) {
    if (strcasecmp(name, "OPS_NOTIFY_EXIT") == 0) notify_exit(process, value);
    return 0;
  }
  bool in_process = !process || !*process;
  std::shared_ptr<Wrapper> w;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // A matching heap id is not enough: the wrapper must also belong to the interpreter that sent
    // the message. The first match in cookie order is taken.
    for (auto &[c, x] : l.wrappers)
      if (x->heap_id == static_cast<KWO_HVID>(code) && x->in_process == in_process &&
          (in_process || x->process_name == process)) {
        w = x;
        break;
      }
  }
  if (!w) return 0;
  if (strcasecmp(name, "SetCurrentCursor") == 0) {
    if (!value || !*value) return 0;
    if (std::strcmp(value, "USER:") == 0) {
      // The two names with a colon are recorded without a message to the caller. A subscriber
      // hears of them when the next enter event applies the cursor.
      w->cursor = 32;
    } else if (std::strcmp(value, "STANDARD:") == 0) {
      w->cursor = 16;
    } else {
      // An unknown name stores -1, which KWO_BML_GetCursor then reports, and sends no message.
      // Names compare without regard to case: "arrow" gives 128.
      int kind = -1;
      for (const CursorKind &c : kCursors)
        if (strcasecmp(c.name, value) == 0) kind = c.value;
      w->cursor = kind;
      if (kind != -1) apply_cursor(*w);
    }
    return 0;
  }
  KWO_BML_NotifyCallback fn = w->notify_fn;
  // The callback's result travels back to the sender; without a callback the answer is 0. A null
  // value is passed on as an empty text.
  return fn && w->cookie > 0 ? fn(w->cookie, name, value ? value : "") : 0;
}

// Relay target of interactive events: the first wrapper of that session
// with an interactive callback is told.
void front_interactive(const char *process, int code, const void *body) {
  // Function, data and cookie are copied together under the layer lock, so they belong to one
  // registration, and the call is made after the lock is released.
  KWO_BML_InteractiveCallback fn = nullptr;
  void *data = nullptr;
  int cookie = 0;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (auto &[c, w] : l.wrappers)
      if (w->interactive && w->interactive_fn && process && w->process_name == process) {
        fn = w->interactive_fn;
        data = w->interactive_data;
        cookie = c;
        break;
      }
  }
  if (fn) fn(cookie, code, body, data);
}

}  // namespace

// Statement that assigns a scalar record to a variable, or empty with the
// last error set.
std::string ScalarStatement(const char *name, const KWO_VARIABLE &v) {
  // Floating values are written as the integer with the same bits, followed by offset 0, so no
  // decimal rounding takes place: a float 1.0 stored in A becomes "A = FLOAT(1065353216L,0)".
  // Integers are written as plain decimal text inside a conversion to their type.
  std::string n(name), value;
  const KWO_ALLTYPES &x = v.value;
  switch (v.type) {
    case TYP_BYTE: value = "BYTE(" + std::to_string(x.c) + ")"; break;
    case TYP_INT: value = "FIX(" + std::to_string(x.i) + ")"; break;
    case TYP_LONG: value = "LONG(" + long_text(x.l) + ")"; break;
    case TYP_FLOAT: value = "FLOAT(" + long_text(bits_of<int32_t>(x.f)) + ",0)"; break;
    case TYP_DOUBLE: value = "DOUBLE(" + long64_text(bits_of<int64_t>(x.d)) + ",0)"; break;
    case TYP_OBJREF: value = "OBJ_VALID(" + std::to_string(x.hvid) + ", /CAST)"; break;
    case TYP_UINT: value = "UINT(" + std::to_string(x.ui) + ")"; break;
    // The unsigned value goes through its signed twin, so that the LONG constant stays in range:
    // 4294967295 is written as "ULONG(-1L)", which has the same 32 bits.
    case TYP_ULONG: value = "ULONG(" + long_text(static_cast<int32_t>(x.ul)) + ")"; break;
    case TYP_LONG64: value = "LONG64(" + long64_text(x.l64) + ")"; break;
    case TYP_ULONG64: value = "ULONG64(" + std::to_string(x.ul64) + "ULL)"; break;
    case TYP_COMPLEX:
      value = "COMPLEX(FLOAT(" + long_text(bits_of<int32_t>(x.cmp.r)) + ",0),FLOAT(" +
              long_text(bits_of<int32_t>(x.cmp.i)) + ",0))";
      break;
    case TYP_DCOMPLEX:
      value = "DCOMPLEX(DOUBLE(" + long64_text(bits_of<int64_t>(x.dcmp.r)) + ",0),DOUBLE(" +
              long64_text(bits_of<int64_t>(x.dcmp.i)) + ",0))";
      break;
    case TYP_STRING: {
      // The length decides, so an empty string is accepted even with a null pointer; a null
      // pointer with a positive length is an error.
      if (x.str.slen <= 0) return n + " = ''";
      if (!x.str.s) {
        fail(-1, "String error.  Internal KWO string pointer is NULL for string variable: '" + n + "'.");
        return "";
      }
      value = "'";
      for (int32_t i = 0; i < x.str.slen; i++) {
        // A quote inside the text is doubled to keep it from ending the literal: it's becomes
        // 'it''s'. The added characters count towards the length limit below.
        if (x.str.s[i] == '\'') value += '\'';
        value += x.str.s[i];
      }
      value += "'";
      break;
    }
    default:
      fail(-1, std::string("Unsupported parameter type: ") + type_name(v.type));
      return "";
  }
  // The 4 covers the three characters of " = " and one terminator. The longest statement built
  // here therefore has 32767 characters, which is also the longest that execute() accepts.
  if (n.size() + value.size() + 4 > kMaxCommand) {
    fail(-1, kLimitText);
    return "";
  }
  return n + " = " + value;
}

}  // namespace kwo_bml

using namespace kwo_bml;

extern "C" {

int KWO_BML_Initialize(KWO_BML_ProcessConfig *config) { return initialise(config); }

void KWO_BML_Release(void) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  // Existing wrappers and sessions are left as they are; just the options and the trace level go
  // back to their defaults. The next call that needs the layer initialises it again.
  l.initialised = false;
  l.options = SessionOptions{};
  g_debug_level = 0;
}

// Sets up a wrapper in a fixed order: options, process name, back end, relays, then cookie and
// session. The cookie enters the map after the relays are registered, so failures up to then leave
// no entry behind. The options begin as a copy of the layer's, with the given configuration parsed
// into them.
static int register_wrapper(const char *class_name, int flags, const char *process_name,
                            const KWO_BML_ProcessConfig *config) {
  SessionOptions opts = layer().options;
  if (parse_config(config, opts)) return -1;
  bool in_process = !(flags & 1) || !process_name || !*process_name;
  // Control contexts 2 and 4 run every session out of process; a process
  // name with context 1 names an out-of-process session too.
  if (opts.control_context == 2 || opts.control_context == 4) in_process = false;
  bool interactive = opts.control_context == 4;
  auto w = std::make_shared<Wrapper>();
  w->options = opts;
  if (class_name) w->class_name = class_name;
  w->in_process = in_process;
  if (!in_process) {
    // The caller's name comes first, then the one from the options, then "KWO". Upper-casing
    // matters because sessions are later found by exact comparison with this name.
    w->process_name = process_name && *process_name ? process_name
                      : !opts.process_name.empty()  ? opts.process_name
                                                    : "KWO";
    for (char &c : w->process_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  w->backend.reset(in_process ? NewInProc() : interactive ? NewOutProcInteractive(&w->interactive) : NewOutProc());
  if (interactive && !CKwoAccess::RegisterInteractiveCallback(front_interactive))
    return fail(-1, "Could not connect with KWO.");
  // The relays are registered once per wrapper and unregistered once when it is destroyed, so
  // these calls must stay paired. The interactive relay is taken and given back for interactive
  // wrappers only.
  if (!CKwoAccess::RegisterOutputCallback(front_output) || !CKwoAccess::RegisterNotifyCallback(front_notify)) {
    CKwoAccess::UnregisterOutputCallback();
    if (interactive) CKwoAccess::UnregisterInteractiveCallback();
    return fail(-1, "Could not connect with KWO.");
  }
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  w->cookie = l.next_cookie++;
  l.wrappers[w->cookie] = w;
  bind_session(l, *w);
  // Out of process, every wrapper of one process name talks to its one worker.
  if (!in_process && w->session->backend != w->backend) {
    // Interactive and plain wrappers cannot share a process. All steps so far are undone: map
    // entry, session reference and relays. The drop cannot end the session, because the wrapper
    // that created it still holds a reference.
    if (interactive != (w->session->interactive != nullptr)) {
      l.wrappers.erase(w->cookie);
      drop_session(*w);
      if (interactive) CKwoAccess::UnregisterInteractiveCallback();
      CKwoAccess::UnregisterOutputCallback();
      CKwoAccess::UnregisterNotifyCallback();
      return fail(-1, "The KWO process " + w->process_name + " runs in another control context.");
    }
    w->backend = w->session->backend;
    w->interactive = w->session->interactive;
  }
  return w->cookie;
}

int KWO_BML_CreateKWOInstance(const char *process_name, KWO_BML_ProcessConfig *config) {
  // The configuration is used twice: here it becomes the layer's options, and in
  // register_wrapper() it is parsed again for the wrapper's own.
  if (initialise(config)) return -1;
  return register_wrapper(nullptr, process_name && *process_name ? 1 : 0, process_name, config);
}

int KWO_BML_RegisterWrapper(const char *class_name, int flags, const char *process_name) {
  {
    // A layer first used through a wrapper is an in-process one.
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    // The layer lock is held over both the test and the initialisation, so no other thread can
    // initialise the layer in between and have its options replaced by these.
    KWO_BML_ProcessConfig in_process{};
    in_process.mask = 0x1;
    in_process.control_context = 1;
    if (initialise(layer().initialised ? nullptr : &in_process)) return -1;
  }
  if (class_name && !is_identifier(class_name)) return refuse_name(class_name);
  return register_wrapper(class_name, flags, process_name, nullptr);
}

int KWO_BML_ReleaseWrapper(int cookie) { return KWO_BML_DestroyKWOInstance(cookie); }

const char *KWO_BML_GetObjVariableName(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  // The pointer leads into the wrapper, so it is good until the object is created anew or
  // destroyed, or the wrapper is released. A wrapper without an object gives null and leaves the
  // last error untouched.
  return w->object_var.empty() ? nullptr : w->object_var.c_str();
}

int KWO_BML_StartKWOInstance(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (w->backend->Start(w->in_process ? nullptr : w->process_name.c_str(), w->options)) {
    w->started = true;
    return 0;
  }
  // The back end's own message is preferred, and its code is then what this function returns;
  // otherwise the result is -1 with a general text.
  const KWO_SYSV_ERROR_STATE *st = w->backend->GetErrorState();
  if (st && st->msg.s && st->msg.slen > 0)
    fail(st->code, std::string(st->msg.s, st->msg.slen));
  else
    fail(-1, "Failed to load KWO.");
  if (debug_level() >= 1) trace("[" + name_of(*w) + "] ", t_error.text);
  return t_error.code;
}

int KWO_BML_DestroyKWOInstance(int cookie) {
  std::shared_ptr<Wrapper> w;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.wrappers.find(cookie);
    // An unknown cookie counts as already destroyed: the result is 0 and the last error stays as
    // it was.
    if (it == l.wrappers.end()) return 0;
    w = it->second;
    // The wrapper leaves the map before anything is torn down, so other threads can no longer find
    // it. Calls that already hold it keep it alive through their shared pointer.
    l.wrappers.erase(it);
  }
  if (w->interactive) CKwoAccess::UnregisterInteractiveCallback();
  CKwoAccess::UnregisterOutputCallback();
  CKwoAccess::UnregisterNotifyCallback();
  release_transaction(*w);
  // This must precede the use count test below, because the session holds a reference to the back
  // end as well. With the session gone and no other wrapper left the count is 1 and the process is
  // stopped. A worker thread that is still running keeps the count higher.
  drop_session(*w);
  // A worker ends with the last wrapper that uses it.
  if (w->in_process || w->backend.use_count() == 1) w->backend->Stop();
  return 0;
}

int KWO_BML_DestroyKWOProcess(int cookie) { return KWO_BML_DestroyKWOInstance(cookie); }

int KWO_BML_CreateKWOProcess(const char *process_name, KWO_BML_ProcessConfig *config) {
  int cookie = KWO_BML_CreateKWOInstance(process_name, config);
  if (cookie < 0) return -1;
  if (KWO_BML_StartKWOInstance(cookie) != 0) {
    // Destroying the instance can set a new last error, so the reason for the failed start is put
    // aside and restored for the caller.
    LastError keep = t_error;
    KWO_BML_DestroyKWOInstance(cookie);
    t_error = keep;
    return -1;
  }
  return cookie;
}

const char *KWO_BML_GetLastError(int *code) {
  if (code) *code = t_error.code;
  return t_error.text.c_str();
}

// Sets a session variable from a caller's scalar record.
static int set_variable(Wrapper &w, const char *name, const KWO_VARIABLE &value, int flag = KWO_BML_ARG_COPY) {
  // Three ways lead into the session: arrays of object references go as ids and are converted
  // there, other arrays are imported as blocks, and scalars become an assignment statement.
  if ((value.flags & VAR_ARRAY) && value.type == TYP_OBJREF && value.value.arr) {
    // Object references travel as their heap ids (a copy: the ids must not
    // change under the session), which the session turns back into
    // references of its own.
    KWO_ARRAY ids = *value.value.arr;
    // Just the array header is copied, so that element size and type can be changed without
    // touching the caller's record; the data pointer is still the caller's. For a variable A the
    // second step runs "A = OBJ_VALID(A, /CAST)".
    ids.elt_len = sizeof(KWO_HVID);
    KWO_VARIABLE v = value;
    v.type = TYP_ULONG;
    v.value.arr = &ids;
    if (!w.backend->ImportVariable(name, v, 1)) return error_details(w);
    return execute(w, std::string(name) + " = OBJ_VALID(" + name + ", /CAST)", 1);
  }
  if (value.flags & VAR_ARRAY) {
    // Without the copy flag the session is given the caller's block itself, so the caller must
    // keep it alive as long as the session may use it.
    if (w.backend->ImportVariable(name, value, (flag & KWO_BML_ARG_COPY) ? 1 : 0)) return 0;
    return error_details(w);
  }
  std::string statement = ScalarStatement(name, value);
  if (statement.empty()) return t_error.code;
  return execute(w, statement, 1);
}

static int execute_export(int cookie, const char *statement, int save_flag) {
  if (initialise(nullptr)) return -1;
  // The statement is checked before the cookie, so an empty statement gives 0 even for an unknown
  // cookie.
  if (!statement) return fail(-1, kArgsText);
  if (!*statement) return 0;
  if (std::strlen(statement) >= kMaxCommand) return fail(-1, kLimitText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  return execute(*w, statement, save_flag);
}

int KWO_BML_ExecuteString(int cookie, const char *statement) { return execute_export(cookie, statement, 1); }

int KWO_BML_SilentExecuteString(int cookie, const char *statement) {
  return execute_export(cookie, statement, 0);
}

KWO_VARIABLE *KWO_BML_GetKWOVariable(int cookie, const char *name) {
  if (initialise(nullptr)) return nullptr;
  if (cookie <= 0 || !name) return fail(-1, kArgsText), nullptr;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  // Leading blanks are skipped for this test alone, so that " !X" gets the message about system
  // variables. The name check below takes the name as given and would refuse it with the general
  // text.
  const char *p = name;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '!') return fail(-1, "System variables are not allowed to be retrieved."), nullptr;
  if (!is_identifier(name)) return refuse_name(name), nullptr;
  // RETALL runs before the lookup, without the save flag. If it fails or the session is busy, that
  // error is the result and the variable is not read.
  if (execute(*w, "RETALL", 0)) return nullptr;
  KWO_VARIABLE *v = w->backend->GetVariable(name);
  // Without object transfer (control context 2) a reference means nothing to the caller.
  if (v && v->type == TYP_OBJREF && w->options.object_transfer.Is(0))
    return fail(-1, std::string("Unsupported parameter type: ") + type_name(TYP_OBJREF)), nullptr;
  if (v) return v;
  const KWO_SYSV_ERROR_STATE *st = w->backend->GetErrorState();
  // A negative code with a text explains the miss better than "Undefined variable". It is reported
  // as -1, except for an exited interpreter, whose code the caller must be able to recognise.
  if (st && st->code < 0 && st->msg.s && st->msg.slen > 0)
    return fail(st->code == KWO_BML_ERR_SERVER_EXITED ? st->code : -1, std::string(st->msg.s, st->msg.slen)), nullptr;
  return fail(-1, std::string("Undefined variable: '") + name + "'"), nullptr;
}

int KWO_BML_SetKWOVariable(int cookie, const char *name, KWO_VARIABLE *value) {
  if (initialise(nullptr)) return -1;
  if (cookie <= 0 || !name || !value) return fail(-1, kArgsText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!is_identifier(name)) return refuse_name(name);
  // Types that carry references, structures or no value are refused before the session is touched
  // when object transfer is switched off.
  if (w->options.object_transfer.Is(0) && (value->type == TYP_UNDEFINED || value->type == TYP_STRUCT ||
                                           value->type == TYP_POINTER || value->type == TYP_OBJREF))
    return fail(-1, std::string("Unsupported parameter type: ") + type_name(value->type));
  if (int r = execute(*w, "RETALL", 0)) return r;
  return set_variable(*w, name, *value);
}

static const char *param_type_name(int t) {
  static const char *names[] = {"unknown", "byte",   "integer",          "long",          "float",
                                "double",  "complex", "string",          "KWO structure", "double complex",
                                "unknown", "object reference", "unsigned short", "unsigned long", "long64",
                                "unsigned long64"};
  return t >= 0 && t <= 15 ? names[t] : "unknown";
}

// True for the types that copy_back treats as one family. Left out are undefined (0), string (7),
// structure (8), pointer (10) and object reference (11).
static bool numeric(int t) { return (t >= 1 && t <= 6) || t == 9 || (t >= 12 && t <= 15); }

// Sends each argument as a temporary session variable and appends its name.
static int send_arguments(Wrapper &w, int argc, KWO_VARIABLE **argv, int *argf, std::string &stmt, bool first_plain) {
  if (argc > 0 && (!argv || !argf)) return fail(-1, kArgsText);
  for (int i = 0; i < argc; i++) {
    // An argument's flags must not be 0: it needs at least one flag, or the call is refused.
    if (!argv[i] || argv[i]->type == TYP_UNDEFINED || !argf[i]) return fail(-1, kArgsText);
    std::string name = next_name("TMP$ARG$%d", &Layer::next_var);
    // When one argument fails, those sent before it are already listed in temps, so EndTransaction
    // still deletes their variables.
    if (set_variable(w, name.c_str(), *argv[i], argf[i])) return t_error.code;
    {
      std::lock_guard<std::recursive_mutex> g(layer().lock);
      // Shared is noted just for arrays sent without the copy flag. Strings and object references
      // are left out, so copy_into() does not treat their blocks as worked on in place.
      w.temps.push_back({name, i, (argf[i] & KWO_BML_ARG_INOUT) ? 1 : 0, argv[i]->type, argv[i]->flags,
                         (argv[i]->flags & VAR_ARRAY) && !(argf[i] & KWO_BML_ARG_COPY) &&
                             argv[i]->type != TYP_STRING && argv[i]->type != TYP_OBJREF});
    }
    // In function form the statement ends in "(", so the first name takes no comma: "BML$VAR$1 =
    // BML$OBJ$1->Add(TMP$ARG$2, TMP$ARG$3". In procedure form, and after the class name in
    // OBJ_NEW, each name needs one.
    if (!(first_plain && i == 0)) stmt += ", ";
    stmt += name;
  }
  if (stmt.size() >= kMaxCommand) return fail(-1, kLimitText);
  return 0;
}

// Copies a new scalar value into the caller's record of an in-out argument.
static int copy_into(Wrapper &w, KWO_VARIABLE &dst, const KWO_VARIABLE &src, int position, bool shared) {
  // An array result is written back only into a record that already holds an array with data. For
  // any other record this reports success and leaves the record unchanged.
  if (src.flags & VAR_ARRAY) {
    // A block the session still shares was changed in place.
    if (!(dst.flags & VAR_ARRAY) || !dst.value.arr || !dst.value.arr->data) return 0;
    if (w.in_process && InProcShares(dst.value.arr->data)) return 0;
    // Out of process the worker changed its copy of a block passed without
    // copy: the new values go back into the caller's block while the array
    // kept its type and shape, as if the session had worked on it in place.
    const KWO_ARRAY *s = src.value.arr, *d = dst.value.arr;
    bool same = shared && !w.in_process && src.type == dst.type && src.type != TYP_STRING && s->n_dim == d->n_dim &&
                s->arr_len == d->arr_len;
    // Equal byte length alone is not enough: an array turned from 2 by 3 into 3 by 2 has the same
    // length but fails here, and then goes the long way with a new block and header.
    for (int i = 0; same && i < s->n_dim; i++) same = s->dim[i] == d->dim[i];
    if (same) {
      std::memcpy(d->data, s->data, static_cast<size_t>(s->arr_len));
      return 0;
    }
    const KWO_ARRAY *a = src.value.arr;
    // The allocator takes an int, so a larger array is refused before the cast. It also returns
    // null for size 0, so an empty array gets one byte to tell it from a failed allocation.
    if (a->arr_len < 0 || a->arr_len > INT32_MAX) return fail(-1, "Memory allocation failed.");
    auto *block = static_cast<UCHAR *>(KWO_BML_AllocateMemory(w.cookie, static_cast<int>(a->arr_len ? a->arr_len : 1)));
    if (!block) return fail(-1, "Memory allocation failed.");
    // For strings this copies the descriptors too, so the elements first point at the session's
    // texts; the loop below replaces them one by one.
    std::memcpy(block, a->data, static_cast<size_t>(a->arr_len));
    if (src.type == TYP_STRING) {
      // Each element's text gets a block of its own, owned by the transaction.
      auto *elts = reinterpret_cast<KWO_STRING *>(block);
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        int32_t len = elts[i].slen > 0 && elts[i].s ? elts[i].slen : 0;
        // One byte more than the length is requested, and the allocator zeroes its blocks, so the
        // copied text ends in a terminator.
        char *text = len > 0 ? static_cast<char *>(KWO_BML_AllocateMemory(w.cookie, len + 1)) : nullptr;
        if (len > 0 && !text) {
          // Only elements before i own their texts at this point. Those from i onwards still point
          // at the session's memory and must not be released.
          for (KWO_MEMINT j = 0; j < i; j++) KWO_BML_ReleaseMemory(w.cookie, elts[j].s);
          KWO_BML_ReleaseMemory(w.cookie, block);
          return fail(-1, "Memory allocation failed.");
        }
        if (len > 0) std::memcpy(text, elts[i].s, static_cast<size_t>(len));
        elts[i].s = text;
        elts[i].slen = len;
      }
    }
    // The caller's old element texts and block go back to the transaction
    // (blocks it does not own are left alone).
    if (dst.type == TYP_STRING) {
      // The old data is released only after the new block is complete, so a failed allocation
      // leaves the caller's array as it was.
      auto *old = reinterpret_cast<KWO_STRING *>(dst.value.arr->data);
      for (KWO_MEMINT i = 0; i < dst.value.arr->n_elts; i++) KWO_BML_ReleaseMemory(w.cookie, old[i].s);
    }
    KWO_BML_ReleaseMemory(w.cookie, dst.value.arr->data);
    *dst.value.arr = *a;
    // The header was copied whole from the session's array. The data pointer, release callback and
    // flags are replaced at once, since they would otherwise refer to the session's memory instead
    // of the new block.
    dst.value.arr->data = block;
    dst.value.arr->free_cb = nullptr;
    dst.value.arr->flags = 0;
    dst.type = src.type;
    dst.flags = VAR_ARRAY | VAR_DYNAMIC;
    return 0;
  }
  // A scalar replaces the whole cell: a caller's array record (without
  // strict parameter types) becomes a scalar one.
  switch (src.type) {
    case TYP_STRING:
      // A string record that already holds text must be marked dynamic, or the argument is
      // refused. The number in the message counts from 1.
      if (!(dst.flags & VAR_ARRAY) && dst.value.str.s && !(dst.flags & VAR_DYNAMIC) && dst.type == TYP_STRING)
        return fail(-1, "Expecting parameter " + std::to_string(position + 1) + " to be marked as dynamic.");
      dst.type = src.type;
      // The record takes over the fetched string's pointer without copying the text. Clearing the
      // dynamic flag marks it as text that does not belong to the record.
      dst.value = src.value;
      dst.flags &= static_cast<UCHAR>(~(VAR_DYNAMIC | VAR_ARRAY));
      return 0;
    case TYP_OBJREF: return fail(-1, "Output OBJ Refs not supported yet...");
    case TYP_STRUCT:
    case TYP_POINTER:
    case TYP_UNDEFINED: return fail(-1, std::string("Unsupported parameter type: ") + type_name(src.type));
    default:
      if (dst.flags & VAR_DYNAMIC) return fail(-1, "Scalar variable is marked Dynamic.");
      dst.type = src.type;
      dst.value = src.value;
      dst.flags &= static_cast<UCHAR>(~VAR_ARRAY);
      return 0;
  }
}

// Copies the in-out arguments of one call back. With strict parameter
// types (sessions made with control context 1) their kinds and type
// families must not have changed.
static int copy_back(Wrapper &w, size_t first, int argc, KWO_VARIABLE **argv, const char *method) {
  const bool strict = w.options.strict_parameter_types.Is(1);
  // Visits just the temporaries of this call. With 3 entries from earlier calls and argc 2 these
  // are entries 3 and 4; a result variable is appended after them and is not reached.
  for (size_t k = first; k < first + static_cast<size_t>(argc) && k < w.temps.size(); k++) {
    Wrapper::Temp t = w.temps[k];
    if (!t.in_out) continue;
    KWO_VARIABLE *v = w.backend->GetVariable(t.name.c_str());
    if (!v) return fail(-1, "Undefined variable: '" + t.name + "'");
    if (!strict) {
      if (copy_into(w, *argv[t.position], *v, t.position, t.shared)) return t_error.code;
      continue;
    }
    const int kinds = VAR_ARRAY | VAR_FILE | VAR_STRUCT;
    if ((v->flags & kinds) != (t.flags & kinds))
      return fail(-1, "Parameter " + std::to_string(t.position + 1) + " on method " + method +
                          "() changed from scalar type '" + param_type_name(t.type) +
                          "' to Array|File|Struct, or vice-versa.");
    // A string must stay a string and an object reference a reference, while a number may change
    // to any other numeric type: long to double passes, long to string does not. Other types are
    // refused.
    bool ok = (t.type == TYP_STRING || t.type == TYP_OBJREF) ? v->type == t.type
              : numeric(t.type)                          ? numeric(v->type)
                                                         : false;
    if (!ok)
      return fail(-1, "Parameter " + std::to_string(t.position + 1) + " on method " + method + "() changed type from '" +
                          param_type_name(t.type) + "' to '" + param_type_name(v->type) + "'.");
    // The first failure ends the loop, so arguments before it have already been updated in the
    // caller's records.
    if (copy_into(w, *argv[t.position], *v, t.position, t.shared)) return t_error.code;
  }
  return 0;
}

int KWO_BML_CreateObject(int cookie, int argc, KWO_VARIABLE **argv, int *argf, int init_options, int window,
                         const char *extra) {
  if (initialise(nullptr)) return -1;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  // Options for the interpreter this start makes (none when it runs already).
  if (init_options > 0) w->options.init_options.Set(init_options);
  if (KWO_BML_StartKWOInstance(cookie)) return -1;
  // Wrappers made through KWO_BML_CreateKWOInstance carry no class name, so no object can be
  // created with them.
  if (w->class_name.empty()) return fail(-1, "Unexpected error occurred.");
  // Without a window the finished statement looks like "BML$OBJ$1 = OBJ_NEW('MyClass',
  // TMP$ARG$1)". The extra text is pasted in unchanged and is used only together with a window
  // number.
  w->object_var = next_name("BML$OBJ$%d", &Layer::next_obj);
  std::string stmt = w->object_var + " = OBJ_NEW('" + w->class_name + "'";
  if (window > 0) {
    stmt += ", EXTERNAL_WINDOW=" + std::to_string(window);
    if (extra && *extra) stmt += std::string(", ") + extra;
  }
  if (send_arguments(*w, argc, argv, argf, stmt, false)) return t_error.code;
  stmt += ")";
  if (int r = execute(*w, stmt, 1)) return r;
  KWO_VARIABLE *v = w->backend->GetVariable(w->object_var.c_str());
  if (!v) return fail(-1, "Undefined variable: '" + w->object_var + "'");
  if (v->type != TYP_OBJREF || (v->flags & VAR_ARRAY))
    return fail(-1, "Error getting KWO obj variable.  Expecting obj type, but got '" + w->object_var + "'");
  w->heap_id = v->value.hvid;
  if (debug_level() >= 1) {
    // The session prints where the class came from; its failure is not the caller's.
    LastError keep = t_error;
    execute(*w,
            "print, 'Object <" + w->class_name + "> created using file: ',(routine_info('" + w->class_name +
                "::init',/source,/func)).path",
            0);
    t_error = keep;
  }
  return 0;
}

// Makes a session variable refer to an existing object; the session checks
// that the heap id names a valid object.
int KWO_BML_AttachObject(int cookie, const char *name, int heap_id) {
  if (initialise(nullptr)) return -1;
  std::shared_ptr<Wrapper> w = cookie > 0 ? find(cookie) : nullptr;
  if (!w) return fail(-1, kCookieText);
  if (!name || !*name) return fail(-1, "Object name is NULL.");
  if (heap_id == 0) return fail(-1, "Hvid is invalid.");
  if (!is_identifier(name)) return refuse_name(name);
  // The cast turns the number into a reference inside the session. A successful statement does not
  // yet prove that the object exists, which is why the variable is read back and a heap id of 0
  // counts as not found.
  if (int r = execute(*w, std::string(name) + " = OBJ_VALID(" + std::to_string(heap_id) + ", /CAST)", 0)) return r;
  KWO_VARIABLE *v = w->backend->GetVariable(name);
  if (!v || v->type != TYP_OBJREF || (v->flags & VAR_ARRAY) || v->value.hvid == 0)
    return fail(-1, "No valid object has the heap id " + std::to_string(heap_id) + ".");
  return 0;
}

int KWO_BML_ObjRefCookie2Hvid(int client_cookie, int object_cookie) {
  std::shared_ptr<Wrapper> c = find(client_cookie);
  if (!c) return fail(-1, "Client cookie does not map to any known wrapper objects.");
  std::shared_ptr<Wrapper> o = find(object_cookie);
  if (!o) return fail(-1, "Object referenced cookie does not map to any known wrapper objects.");
  // Heap ids have a meaning within one interpreter only, so both wrappers must belong to the same
  // one.
  if (c->in_process != o->in_process || (!c->in_process && c->process_name != o->process_name))
    return fail(-1, "Referenced object is not in the same process as client object.");
  return static_cast<int>(o->heap_id);
}

void KWO_BML_DestroyObject(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w || w->object_var.empty()) return;
  // The result is ignored and the wrapper forgets the object either way. A second call finds no
  // variable name and does nothing.
  execute(*w, "OBJ_DESTROY, " + w->object_var + " & DELVAR, " + w->object_var, 0);
  w->heap_id = 0;
  w->object_var.clear();
}

int KWO_BML_CallMethod(int cookie, const char *method, int argc, KWO_VARIABLE **argv, int *argf,
                       KWO_VARIABLE **result) {
  if (initialise(nullptr)) return -1;
  if (cookie <= 0 || !method || (argc > 0 && !argv)) return fail(-1, kArgsText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!is_identifier(method)) return refuse_name(method);
  std::string stmt, result_name;
  // With a result wanted the method is called as a function and its value assigned to a new
  // variable; otherwise it is called as a procedure. The two forms differ in brackets and in the
  // comma before the first argument.
  if (result) {
    result_name = next_name("BML$VAR$%d", &Layer::next_var);
    stmt = result_name + " = " + w->object_var + "->" + method + "(";
  } else {
    stmt = w->object_var + "->" + method;
  }
  // Must be read before the arguments are sent: copy_back() uses it to find where this call's
  // temporaries begin.
  size_t first = w->temps.size();
  if (send_arguments(*w, argc, argv, argf, stmt, result != nullptr)) return t_error.code;
  if (result) stmt += ")";
  if (int r = execute(*w, stmt, 0)) return r;
  if (result) {
    KWO_VARIABLE *v = w->backend->GetVariable(result_name.c_str());
    if (!v) return fail(-1, "Undefined variable: '" + result_name + "'");
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    // The result variable is listed as a temporary that is not in-out, so it is deleted at the end
    // of the transaction and not copied back. The caller's pointer is set before copy_back(), so
    // it is filled even when copying an argument fails.
    w->temps.push_back({result_name, 0, 0, v->type, v->flags});
    *result = v;
  }
  return copy_back(*w, first, argc, argv, method);
}

KWO_VARIABLE *KWO_BML_GetProperty(int cookie, const char *name) {
  if (initialise(nullptr)) return nullptr;
  if (cookie <= 0 || !name) return fail(-1, kArgsText), nullptr;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  if (!is_identifier(name)) return refuse_name(name), nullptr;
  std::string var = next_name("BML$VAR$%d", &Layer::next_var);
  KWO_VARIABLE *v = nullptr;
  // The object stores the value in a new variable passed by keyword, for example
  // "BML$OBJ$1->GetProperty, COLOR=BML$VAR$4". Whatever goes wrong, the message below replaces the
  // more exact error of execute().
  if (execute(*w, w->object_var + "->GetProperty, " + name + "=" + var, 1) == 0)
    v = w->backend->GetVariable(var.c_str());
  if (!v) return fail(-1, "Property does not exist or failure in retrieving property value."), nullptr;
  std::lock_guard<std::recursive_mutex> g(layer().lock);
  w->temps.push_back({var, 0, 0, v->type, v->flags});
  return v;
}

int KWO_BML_SetProperty(int cookie, const char *name, int argc, KWO_VARIABLE **argv, int *argf) {
  if (initialise(nullptr)) return -1;
  if (cookie <= 0 || !name || argc != 1 || !argv || !argf || !argv[0]) return fail(-1, kArgsText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!is_identifier(name)) return refuse_name(name);
  std::string var = next_name("BML$VAR$%d", &Layer::next_var);
  if (set_variable(*w, var.c_str(), *argv[0], argf[0])) return t_error.code;
  {
    // Recorded even before the property is set, so the variable is deleted at the end of the
    // transaction whether or not the statement works. Nothing is copied back for properties.
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    w->temps.push_back({var, 0, (argf[0] & KWO_BML_ARG_INOUT) ? 1 : 0, argv[0]->type, argv[0]->flags});
  }
  return execute(*w, w->object_var + "->SetProperty, " + name + "=" + var, 1);
}

int KWO_BML_BeginTransaction(int cookie) {
  t_error.code = 0;
  t_error.text.clear();
  if (cookie <= 0) return 0;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!w->session) return 0;
  std::lock_guard<std::mutex> g(w->session->m);
  // Transactions do not nest: a second begin is refused as busy even when the same cookie holds
  // the session.
  if (w->session->owner != 0 || w->session->executing)
    return fail(KWO_BML_ERR_BUSY, "The object's associated KWO process is currently busy.");
  w->session->owner = cookie;
  return 0;
}

int KWO_BML_EndTransaction(int cookie) {
  t_error.code = 0;
  t_error.text.clear();
  std::shared_ptr<Wrapper> w = cookie > 0 ? find(cookie) : nullptr;
  if (!w) return 0;
  std::vector<Wrapper::Temp> temps;
  {
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    // The list is taken out under the layer lock and worked through without it, because relays
    // raised by these statements need that lock.
    temps.swap(w->temps);
  }
  // Goes straight to the back end, without the busy test, and ignores the result: a variable that
  // cannot be deleted must not stop the rest of the clean-up.
  for (auto &t : temps) w->backend->ExecuteString(("DELVAR, " + t.name).c_str(), 0);
  w->backend->ReleaseTransfers();
  // From here on, blocks allocated under this cookie during the transaction are gone, including
  // array data copied back to the caller and lists from interactive operations.
  release_transaction(*w);
  if (w->session) {
    std::lock_guard<std::mutex> g(w->session->m);
    // Only this cookie's own mark is removed; a session held by another wrapper stays held.
    if (w->session->owner == cookie) w->session->owner = 0;
  }
  t_error.code = 0;
  t_error.text.clear();
  return 0;
}

void *KWO_BML_AllocateMemory(int cookie, int size) {
  if (size <= 0) return nullptr;
  void *b = std::calloc(1, static_cast<size_t>(size));
  // A negative cookie asks for a block outside any transaction, which the caller must give back
  // through KWO_BML_ReleaseMemory with a negative cookie. Otherwise the block is entered in the
  // wrapper's list and freed at the end of its transaction.
  if (!b || cookie < 0) return b;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), b;
  std::lock_guard<std::recursive_mutex> g(layer().lock);
  w->blocks.push_back(b);
  return b;
}

void KWO_BML_ReleaseMemory(int cookie, void *block) {
  if (!block) return;
  if (cookie < 0) return std::free(block);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  std::lock_guard<std::recursive_mutex> g(layer().lock);
  auto it = std::find(w->blocks.begin(), w->blocks.end(), block);
  // A block not in the wrapper's list is left alone without an error. copy_into() relies on this
  // when it offers the caller's old array data, which may come from elsewhere.
  if (it == w->blocks.end()) return;
  std::free(block);
  w->blocks.erase(it);
}

int KWO_BML_RegisterOutputCallback(KWO_BML_OutputCallback fn) {
  if (!fn) return fail(-1, kArgsText);
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto &cb : g_callbacks)
    if (cb.first == fn) return ++cb.second, 0;
  g_callbacks.emplace_back(fn, 1);
  return 0;
}

int KWO_BML_UnregisterOutputCallback(KWO_BML_OutputCallback fn) {
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto it = g_callbacks.begin(); it != g_callbacks.end(); ++it)
    if (it->first == fn) {
      if (--it->second <= 0) g_callbacks.erase(it);
      return 0;
    }
  return fail(-1, "Output callback is not registered.");
}

static const char kAcmArgs[] = "Parameters are invalid or NULL for asynchronous command.";
static const char kAcmMismatch[] =
    "The specified asynchronous command cookie does not match the ACM cmd cookie tracked by the current KWO "
    "session.";

// A refused start (busy) leaves the running or finished command's status and
// error alone: only the caller's last error tells of the refusal.
int KWO_BML_ACM_ExecuteString(int cookie, const char *statement, int *out) {
  if (!statement || !*statement || !out) return fail(-1, kAcmArgs);
  *out = -1;
  if (initialise(nullptr)) return -1;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  std::shared_ptr<Session> s = w->session;
  if (!s) return fail(-1, "Could not map cookie to KWO session.");
  std::unique_lock<std::mutex> lk(s->m);
  // Any owner blocks the start, even the same cookie, so a command cannot be started inside the
  // caller's own open transaction.
  if (s->owner != 0 || s->executing || s->pending)
    return fail(KWO_BML_ERR_BUSY, "The object's associated KWO process is currently busy.");
  s->owner = cookie;
  w->backend->ClearErrorState();
  t_error.code = 0;
  t_error.text.clear();
  // The callback is taken from the wrapper at this moment, so one registered while the command
  // runs applies to the next command.
  s->done_fn = w->done_fn;
  s->done_data = w->done_data;
  if (!s->worker.IsStarted()) {
    s->stop = false;
    auto *keep = new std::shared_ptr<Session>(s);
    // The worker takes the session lock first thing: it waits until this
    // command is queued below.
    lk.unlock();
    // The owner mark is already set, so other threads are refused while the lock is open here. The
    // thread receives a heap copy of the session reference, which worker_loop() deletes.
    int started = s->worker.Start(worker_loop, keep, 0);
    lk.lock();
    if (!started) {
      if (!s->worker.Launched()) delete keep;  // else the thread owns it
      s->owner = 0;
      return fail(-1, "Error executing asynchronous command.");
    }
  }
  s->command = statement;
  s->status = 0;
  s->err_code = -1;
  s->err_text.clear();
  // Set again for each command, because an abort that succeeded leaves it false.
  s->release_owner = true;
  s->cmd_cookie = g_next_command++;
  s->pending = true;
  s->cv.notify_all();
  // The worker takes the command at once; it marks it executing first.
  s->cv.wait(lk, [&] { return !s->pending; });
  *out = s->cmd_cookie;
  return 0;
}

int KWO_BML_ACM_GetStatus(int cookie, int command, int *status) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!status) return fail(-1, kAcmArgs);
  if (!w->session) return fail(-1, "Could not map cookie to KWO session.");
  std::lock_guard<std::mutex> g(w->session->m);
  if (command != w->session->cmd_cookie) return fail(-1, kAcmMismatch);
  *status = w->session->status;
  return 0;
}

const char *KWO_BML_ACM_GetLastError(int cookie, int, int *code) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  if (!w->session) return fail(-1, "Could not map cookie to KWO session."), nullptr;
  std::lock_guard<std::mutex> g(w->session->m);
  // The code is that of the latest command, -1 with an empty text until it ends. The command
  // number passed in is not compared.
  if (code) *code = w->session->err_code;
  // Copied per thread: valid until this thread's next call of the layer.
  thread_local std::string text;
  text = w->session->err_text;
  return text.c_str();
}

void KWO_BML_ACM_RegisterCmdDoneCallback(int cookie, KWO_BML_CmdDoneCallback fn, void *data) {
  if (!fn) return;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  w->done_fn = fn;
  w->done_data = data;
}

void KWO_BML_ACM_UnregisterCmdDoneCallback(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  w->done_fn = nullptr;
  w->done_data = nullptr;
}

// Common checks of both aborts: 0 when this cookie holds its session.
static int abort_check(Wrapper *w) {
  // Reads the session's owner, so the caller must hold the session lock. A result of 0 also
  // guarantees that wrapper and session exist, and both aborts then use the session without
  // testing it again.
  if (!w) return fail(-1, kCookieText);
  Session *s = w->session.get();
  if (!s || s->owner == 0) return fail(KWO_BML_ERR_NOTHING_TO_ABORT, "There is no KWO activity to abort.");
  if (s->owner != w->cookie)
    return fail(KWO_BML_ERR_ABORT_REFUSED, "Current object not allowed to abort another object's KWO activity.");
  return 0;
}

int KWO_BML_ACM_Abort(int cookie, int command) {
  std::shared_ptr<Wrapper> w = find(cookie);
  std::shared_ptr<Session> s = w ? w->session : nullptr;
  {
    std::unique_lock<std::mutex> lk;
    if (s) lk = std::unique_lock<std::mutex>(s->m);
    if (int r = abort_check(w.get())) return r;
    if (command != s->cmd_cookie) return fail(-1, kAcmMismatch);
    // The mark is kept after the statement has ended, so nobody can start a new command before the
    // back end has been reset below.
    s->release_owner = false;
  }
  // The worker marks the command executing just before the statement
  // starts, so the interrupt is repeated until the statement has ended (at
  // most 5 s).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::unique_lock<std::mutex> lk(s->m);
  while (s->executing && std::chrono::steady_clock::now() < until) {
    lk.unlock();
    s->backend->Abort();
    lk.lock();
    // Waiting releases the lock, which the worker needs to store its result. Its notification ends
    // the wait early; otherwise the interrupt is sent again after 10 ms, up to about 500 times in
    // 5 seconds.
    s->cv.wait_for(lk, std::chrono::milliseconds(10), [&] { return !s->executing; });
  }
  bool stopped = !s->executing;
  // The reset runs without the session lock, which is then taken again to record the outcome. A
  // command that ended by itself after the first check is recorded as aborted too.
  lk.unlock();
  if (stopped) s->backend->Reset();
  lk.lock();
  if (stopped) {
    s->status = 4;
    s->err_code = -1;
    s->err_text = "Command aborted.";
    if (s->owner == cookie) s->owner = 0;
  } else {
    s->release_owner = true;  // the statement ignored the interrupt: it releases the mark when it ends
  }
  lk.unlock();
  if (!stopped) return fail(-1, "The command did not stop within 5 seconds.");
  // A successful abort returns 0 but still leaves "Command aborted." as the last error text.
  fail(-1, "Command aborted.");
  return 0;
}

int KWO_BML_Abort(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  std::shared_ptr<Session> s = w ? w->session : nullptr;
  {
    std::unique_lock<std::mutex> lk;
    if (s) lk = std::unique_lock<std::mutex>(s->m);
    if (int r = abort_check(w.get())) return r;
  }
  // Sends one interrupt and returns without waiting. The session mark stays, to be released by the
  // end of the transaction or command that set it.
  s->backend->Abort();
  return 0;
}

void KWO_BML_RegisterNotifyCallback(int cookie, KWO_BML_NotifyCallback fn) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  if (fn) w->notify_fn = fn;
}

void KWO_BML_UnregisterNotifyCallback(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  w->notify_fn = nullptr;
}

void KWO_BML_RegisterIMSCallback(int cookie, KWO_BML_IMSCallback fn, int mask) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  if (!fn) return;
  w->ims_fn = fn;
  w->ims_mask = mask;
}

void KWO_BML_UnregisterIMSCallback(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return (void)fail(-1, kCookieText);
  w->ims_fn = nullptr;
  w->ims_mask = 0;
}

int KWO_BML_GetCursor(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  // The result -1 has two meanings: an unknown cookie, with the last error set, or a cursor name
  // that was not recognised.
  return w->cursor;
}

// Window events become calls of the object's event methods.
int KWO_BML_OnEvent(int cookie, const KWO_BML_Event *e) {
  if (initialise(nullptr)) return -1;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!e || e->kind < 1 || e->kind > 10) return 0;
  // Indexed directly by the event kind, 1 to 10, so the order must not change and slot 0 stays
  // unused.
  static const char *forms[] = {
      nullptr,
      "%s->OnMouseDown, %dL, %dL, %dUS, %dUS, %dS",
      "%s->OnMouseUp, %dL, %dL, %dUS",
      "%s->OnMouseMotion, %dL, %dL, %dUS",
      "%s->OnKeyboard, %dB, %dB, %dUL, %dL, %dL, %dUS, %dUS, %dUS",
      "%s->OnExpose, %dL, %dL, %dL, %dL",
      "%s->OnResize, %dL, %dL",
      "%s->OnEnter",
      "%s->OnExit",
      "%s->OnScroll, %dL, %dL",
      "%s->OnWheel, %dL, %dL, %dL, %dUS"};
  char buf[1024];
  const int *f = e->f;
  // All eight values are passed whatever the kind; printf ignores those a form does not use. A
  // resize with 640 and 480 in front gives "BML$OBJ$1->OnResize, 640L, 480L".
  std::snprintf(buf, sizeof buf, forms[e->kind], w->object_var.c_str(), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  // Kind 7 is the enter event. The cursor is announced before the busy test, so the caller is told
  // even when the event itself is refused.
  if (e->kind == 7) apply_cursor(*w);
  if (busy_refusal(*w)) return t_error.code;
  int r = w->backend->ExecuteString(buf, 1);
  if (r == 0) return 0;
  if (r == KWO_BML_ERR_ABORTED) return fail(KWO_BML_ERR_ABORTED, "Command aborted.");
  return error_details(*w);
}

}  // extern "C"

namespace kwo_bml {
namespace {

const char kNotInteractive[] = "KWO Interactive mode only available with OPS processes.";

// The wrapper's interactive back end, or null with the last error set.
CKwoInteractiveAccess *interactive_of(int cookie, std::shared_ptr<Wrapper> *keep) {
  // The wrapper is handed out along with the interface, because the raw pointer is usable only
  // while the wrapper holds its back end.
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  if (!w->interactive) return fail(-1, kNotInteractive), nullptr;
  *keep = w;
  return w->interactive;
}

// A failed interactive operation: the back end's text becomes the last error.
int interactive_failed(Wrapper &w) {
  // The code comes from the error state and the text from the back end's own record, each with a
  // fallback, so the caller gets a non-zero code in any case.
  const std::string &text = w.backend->ErrorText();
  const KWO_SYSV_ERROR_STATE *st = w.backend->GetErrorState();
  return fail(st && st->code ? st->code : -1, text.empty() ? "Interactive operation failed." : text);
}

// The layer seen through its interactive interface: the exports, and the
// interactive operations forwarded to a wrapper's back end.
class CKwoBml final : public IKWOInteractive {
 public:
  int CreateKWOProcess(const char *p, KWO_BML_ProcessConfig *c) override { return KWO_BML_CreateKWOProcess(p, c); }
  int DestroyKWOProcess(int cookie) override { return KWO_BML_DestroyKWOProcess(cookie); }
  int CreateKWOInstance(const char *p, KWO_BML_ProcessConfig *c) override { return KWO_BML_CreateKWOInstance(p, c); }
  int StartKWOInstance(int cookie) override { return KWO_BML_StartKWOInstance(cookie); }
  int DestroyKWOInstance(int cookie) override { return KWO_BML_DestroyKWOInstance(cookie); }
  int BeginTransaction(int cookie) override { return KWO_BML_BeginTransaction(cookie); }
  int EndTransaction(int cookie) override { return KWO_BML_EndTransaction(cookie); }
  int SetKWOVariable(int cookie, const char *n, KWO_VARIABLE *v) override { return KWO_BML_SetKWOVariable(cookie, n, v); }
  KWO_VARIABLE *GetKWOVariable(int cookie, const char *n) override { return KWO_BML_GetKWOVariable(cookie, n); }
  // The third argument is not used; the call behaves like the plain export. The same holds for the
  // unnamed arguments of the answer operations below.
  int ExecuteString(int cookie, const char *s, void *) override { return KWO_BML_ExecuteString(cookie, s); }
  int SilentExecuteString(int cookie, const char *s, void *) override { return KWO_BML_SilentExecuteString(cookie, s); }
  int Abort(int cookie) override { return KWO_BML_Abort(cookie); }
  const char *GetLastError(int *code) override { return KWO_BML_GetLastError(code); }
  int RegisterOutputCallback(KWO_BML_OutputCallback fn) override { return KWO_BML_RegisterOutputCallback(fn); }
  int UnregisterOutputCallback(KWO_BML_OutputCallback fn) override { return KWO_BML_UnregisterOutputCallback(fn); }

  int SetInteractiveCallback(int cookie, KWO_BML_InteractiveCallback fn, void *data) override {
    std::shared_ptr<Wrapper> w = find(cookie);
    if (!w) return fail(-1, kCookieText);
    if (fn) {
      // Function and data change together under the layer lock, since front_interactive reads both
      // under it. A null function changes nothing; clearing has its own operation.
      std::lock_guard<std::recursive_mutex> g(layer().lock);
      w->interactive_fn = fn;
      w->interactive_data = data;
    }
    return 0;
  }
  int ClearInteractiveCallback(int cookie) override {
    std::shared_ptr<Wrapper> w = find(cookie);
    if (!w) return fail(-1, kCookieText);
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    w->interactive_fn = nullptr;
    w->interactive_data = nullptr;
    return 0;
  }

  int SetTTYDims(int cookie, int lines, int columns) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->SetTTYDims(lines, columns); });
  }
  char **GetChromoIDs(int cookie, int kind, int *count) override {
    return Texts(cookie, count, [&](CKwoInteractiveAccess *a, int *n) { return a->GetChromoIDs(kind, n); });
  }
  char **GetRecallHistory(int cookie, uint8_t timestamps, int *count) override {
    return Texts(cookie, count, [&](CKwoInteractiveAccess *a, int *n) { return a->GetRecallHistory(timestamps, n); });
  }
  const char *GetRecallBuffer(int cookie, uint8_t older, uint8_t timestamp) override {
    std::shared_ptr<Wrapper> w;
    CKwoInteractiveAccess *a = interactive_of(cookie, &w);
    if (!a) return nullptr;
    const char *t = a->GetRecallBuffer(older, timestamp);
    // A null text counts as a failure here, so the last error is set before null is returned.
    if (!t) interactive_failed(*w);
    return t;
  }
  int ClearRecallHistory(int cookie) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->ClearRecallHistory(); });
  }
  int AnswerResetSessionConfirm(int cookie, int answer, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerResetSessionConfirm(answer); });
  }
  int AnswerMoreQuery(int cookie, int answer, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerMoreQuery(answer); });
  }
  int AnswerGetKeyboard(int cookie, const char *key, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerGetKeyboard(key); });
  }
  int AnswerReadIOLine(int cookie, const char *line, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerReadIOLine(line); });
  }
  int AnswerReadProgramLine(int cookie, const char *line, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerReadProgramLine(line); });
  }
  int AnswerModalMessage(int cookie, int answer, int) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->AnswerModalMessage(answer); });
  }
  int UpdateBreakpoints(int cookie, const char *file, const KWO_BML_Breakpoint *r, int n, int clear) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->UpdateBreakpoints(file, r, n, clear); });
  }
  int DbgGetStackInfo(int cookie, IBmlDbgStack **out, int max_frames, int all) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->DbgGetStackInfo(out, max_frames, all); });
  }
  int DbgGetSysvarInfo(int cookie, IBmlDbgHeapSysvars **out, int all) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->DbgGetSysvarInfo(out, all); });
  }
  int DbgGetHeapInfo(int cookie, IBmlDbgHeapSysvars **out, int all) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->DbgGetHeapInfo(out, all); });
  }
  int DbgSetDisplayIndex(int cookie, const void *node, const char *text) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->DbgSetDisplayIndex(node, text); });
  }
  int DbgSetValue(int cookie, const void *node, const char *text) override {
    return Forward(cookie, [&](CKwoInteractiveAccess *a) { return a->DbgSetValue(node, text); });
  }

 private:
  template <typename F>
  int Forward(int cookie, F call) {
    // The local pointer keeps wrapper and back end alive during the call. Any non-zero result is
    // replaced by the code from interactive_failed(), so the back end's own number does not reach
    // the caller.
    std::shared_ptr<Wrapper> w;
    CKwoInteractiveAccess *a = interactive_of(cookie, &w);
    if (!a) return -1;
    try {
      return call(a) == 0 ? 0 : interactive_failed(*w);
    } catch (...) {
      return fail(-1, "Internal error in an interactive operation.");  // nothing is thrown to the caller
    }
  }

  // A list of texts: the array and each text become blocks of the
  // cookie's transaction, freed by EndTransaction.
  template <typename F>
  char **Texts(int cookie, int *count, F call) {
    // The start value -1 separates two kinds of null list: a count still negative means failure
    // and sets the last error, while a count of 0 is an empty list without an error.
    int n = -1;
    if (count) *count = -1;
    std::shared_ptr<Wrapper> w;
    CKwoInteractiveAccess *a = interactive_of(cookie, &w);
    if (!a) return nullptr;
    char **list = nullptr;
    try {
      list = call(a, &n);
    } catch (...) {
      fail(-1, "Internal error in an interactive operation.");
      return nullptr;
    }
    if (count) *count = n;
    if (!list) {
      if (n < 0) interactive_failed(*w);
      return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(layer().lock);
    // Ownership passes to the transaction, which releases with std::free, so the back end must
    // have allocated the array and its texts to match. Texts are entered up to the count or the
    // first null pointer.
    w->blocks.push_back(list);
    for (int i = 0; i < n && list[i]; i++) w->blocks.push_back(list[i]);
    return list;
  }
};

}  // namespace

IKWOInteractive *interactive_interface() {
  // The object holds no data of its own, so one instance serves all callers. It is not destroyed,
  // so pointers placed in a configuration stay usable until the process ends.
  static CKwoBml *front = new CKwoBml;
  return front;
}

}  // namespace kwo_bml
