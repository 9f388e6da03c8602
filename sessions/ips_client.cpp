// Session clients: the process-wide client table, run modes, IPS_Create and
// IPS_Start, the exported session operations (handed to the local queue or
// the pipe by the client's mode) and the callback registrations.
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ips_internal.h"
#include "ips_pipe.h"

namespace ips {

namespace {
// Never destroyed: watcher and reader threads may still look clients up
// while the process exits.
std::mutex &g_table_mutex = *new std::mutex;
std::vector<ClientPtr> &g_table = *new std::vector<ClientPtr>;
// Guarded by g_table_mutex like the table itself. Numbering starts at 0, so 0 is a valid client id
// and cannot mean "none".
int g_next_id = 0;
std::once_flag g_debug_once;
int g_debug = 0;

uint32_t self_pid() { return static_cast<uint32_t>(getpid()); }
uint32_t self_tid() { return static_cast<uint32_t>(current_tid()); }

// Works on a snapshot, so the hooks run without g_table_mutex held: a hook may call exports that
// look a client up, which would deadlock under the lock. Longer messages are cut to 1023
// characters. Proxy clients are passed over.
void format_and_send(const char *fmt, va_list ap) {
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt, ap);
  for (const ClientPtr &c : clients_snapshot()) {
    if (c->mode == IPS_MODE_PROXY) continue;
    if (IPS_CB_Tout f = c->cb.tout) f(c->id, 0, line, 1024);
  }
}
}  // namespace

// Runs when the last ClientPtr goes, which may be well after remove_client. One descriptor may
// serve both directions; it is closed once, since by a second close its number could already
// belong to another file.
Client::~Client() {
  if (read_fd >= 0) close(read_fd);
  if (write_fd >= 0 && write_fd != read_fd) close(write_fd);
  free_state_mirror(&mirror);
}

// IPS_DEBUG is read once per process, so later changes to the environment have no effect. Bit 1
// turns on trace, bit 2 the messages on stderr; a value of 3 gives both.
int debug_level() {
  std::call_once(g_debug_once, [] {
    const char *e = std::getenv("IPS_DEBUG");
    g_debug = e ? std::atoi(e) : 0;
  });
  return g_debug;
}

void trace(const char *fmt, ...) {
  if (!(debug_level() & 1)) return;
  va_list ap;
  va_start(ap, fmt);
  format_and_send(fmt, ap);
  va_end(ap);
}

// Takes the same route as trace but does not depend on the debug level.
void report_error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  format_and_send(fmt, ap);
  va_end(ap);
}

namespace {
// One text per thread: a refusal reaches only the read that called the host on this thread, not
// one running for another thread.
thread_local std::string t_read_refusal;
}

// An empty reason is replaced, because empty text means "not refused" to whoever calls
// take_read_refusal.
void refuse_read(const std::string &why) { t_read_refusal = why.empty() ? "The read was refused." : why; }

std::string take_read_refusal() {
  std::string why;
  // The swap also clears the stored text, so one refusal cannot fail a later read as well.
  why.swap(t_read_refusal);
  return why;
}

void debug_message_box(const char *title, const char *text) {
  if (debug_level() & 2) std::fprintf(stderr, "%s: %s\n", title, text);
}

// The shared pointer keeps the client alive for the caller even if another thread removes it from
// the table meanwhile.
ClientPtr find_client(int id) {
  std::lock_guard<std::mutex> g(g_table_mutex);
  for (const ClientPtr &c : g_table)
    if (c->id == id) return c;
  return nullptr;
}

ClientPtr add_client(uint32_t mode, IPS_RegisterFn reg) {
  auto c = std::make_shared<Client>();
  c->mode = mode;
  {
    // The mode is set before the client enters the table, so no other thread can find it with the
    // default mode.
    std::lock_guard<std::mutex> g(g_table_mutex);
    c->id = g_next_id++;
    g_table.push_back(c);
  }
  // Called after the lock is released: the function is expected to register callbacks with the new
  // id, and each registration locks the table again.
  if (reg) reg(c->id);
  return c;
}

// Drops only the table's reference; threads still holding the client go on using it. An unknown id
// is ignored.
void remove_client(int id) {
  std::lock_guard<std::mutex> g(g_table_mutex);
  for (size_t i = 0; i < g_table.size(); i++) {
    if (g_table[i]->id == id) {
      g_table.erase(g_table.begin() + static_cast<long>(i));
      return;
    }
  }
}

std::vector<ClientPtr> clients_snapshot() {
  std::lock_guard<std::mutex> g(g_table_mutex);
  return g_table;
}

ClientPtr first_local_client() {
  std::lock_guard<std::mutex> g(g_table_mutex);
  for (const ClientPtr &c : g_table)
    if (c->mode == IPS_MODE_LOCAL) return c;
  return nullptr;
}

// Polls every 10 ms and looks the client up afresh each time, so removal ends the wait too. A
// client not started yet counts as not running, and the call returns at once.
void wait_session_end(int id) {
  for (;;) {
    ClientPtr c = find_client(id);
    if (!c || c->run_state.load() != RUN_RUNNING) return;
    usleep(10000);
  }
}

namespace {

// Only the prefix is compared, without regard to case: "-RUNLOCALLY" also matches "-runLocal".
bool option_is(const std::string &arg, const char *opt) {
  size_t n = std::strlen(opt);
  return arg.size() >= n && strncasecmp(arg.c_str(), opt, n) == 0;
}

// Parses a descriptor number of -readFile= / -writeFile= (leading digits).
int parse_fd(const std::string &arg, size_t from) {
  long v = 0;
  // "-readFile=12x" read from index 10 gives 12; no digit at all gives -1. The bound on v stops
  // the loop after seven digits at the latest, long before an int could overflow.
  size_t i = from;
  while (i < arg.size() && arg[i] >= '0' && arg[i] <= '9' && v < 1000000) v = v * 10 + (arg[i++] - '0');
  return i == from ? -1 : static_cast<int>(v);
}

}  // namespace
}  // namespace ips

using namespace ips;

extern "C" {

int IPS_Create(IPS_RegisterFn reg, int argc, char **argv) {
  if (debug_level() & 2) g_queue_check_report = debug_message_box;
  // Local is the default, and the last of -runLocal and -runProxy wins. -runServer has an effect
  // only together with local mode and a descriptor pair.
  bool local = true, server = false;
  int rfd = -1, wfd = -1;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; i++) {
    if (!argv || !argv[i]) continue;
    std::string a = argv[i];
    if (option_is(a, "-runLocal")) local = true;
    else if (option_is(a, "-runServer")) server = true;
    else if (option_is(a, "-runProxy")) local = false;
    else if (option_is(a, "-readFile=")) rfd = parse_fd(a, 10);
    else if (option_is(a, "-writeFile=")) wfd = parse_fd(a, 11);
    else rest.push_back(a);
  }
  // Descriptors count only as a pair.
  if (rfd < 0 || wfd < 0) rfd = wfd = -1;
  if (local) {
    // The queue and the core callbacks come before add_client, because reg runs inside it and may
    // already use the new id.
    queue_create();
    register_core_callbacks();
    ClientPtr c = add_client(IPS_MODE_LOCAL, reg);
    // Stored only after reg has returned, so reg should not start the session itself: the
    // arguments would not be in place yet.
    c->args = rest;
    if (server && rfd >= 0) {
      // The server side is a second client beside the local one, in a new process ids 0 and 1. It
      // has no registration function, and the host is given only the local id.
      ClientPtr s = add_client(IPS_MODE_SERVER, nullptr);
      server_fill_senders(s->cb);
      s->read_fd = rfd;
      s->write_fd = wfd;
      s->connected = 1;
      s->ends_session = true;
      // Read here and not in the watcher thread: if the parent ended before that thread ran,
      // getppid would already name the process that adopted this one.
      int parent = static_cast<int>(getppid());
      int sid = s->id;
      // Both threads take the id by value and are detached, as nothing joins them; IPS_Start looks
      // the client up itself and does nothing if it is gone.
      std::thread([sid, parent] { watch_parent(sid, parent); }).detach();
      std::thread([sid] { IPS_Start(sid); }).detach();
    }
    return c->id;
  }
  return launch_engine(reg, rest, rfd, wfd);
}

int IPS_CreateRemote(IPS_RegisterFn reg, int argc, char **argv) {
  std::vector<char *> v;
  v.push_back(const_cast<char *>("IPS"));
  for (int i = 0; i < argc; i++) v.push_back(argv[i]);
  // Appended last so that it overrides a -runLocal among the caller's arguments. The leading "IPS"
  // matches no option and is passed on with the rest.
  v.push_back(const_cast<char *>("-runProxy"));
  return IPS_Create(reg, static_cast<int>(v.size()), v.data());
}

// Blocks the calling thread until the session or the pipe reader has ended. The local ClientPtr
// keeps the client valid for the whole run, even if it is removed from the table.
void IPS_Start(int id) {
  ClientPtr c = find_client(id);
  if (!c) return;
  c->run_state = RUN_RUNNING;
  if (c->mode == IPS_MODE_LOCAL) run_session(id);
  else if (c->mode == IPS_MODE_SERVER) server_reader(c);
  else proxy_reader(c);
  // This is the state that releases wait_session_end.
  c->run_state = RUN_ENDED;
}

uint64_t IPS_StartThreaded(int id) {
  pthread_t t;
  // On the heap because this function may return before the thread reads it. The thread deletes
  // it; if no thread was started, it is deleted below.
  auto *arg = new int(id);
  // The interpreter runs on this thread: give it at least the stack a
  // console session's main thread has (a thread's default is smaller where
  // the stack limit is unlimited), so that nesting reaches the same depth.
  constexpr size_t kInterpreterStack = 8u << 20;
  pthread_attr_t attr;
  pthread_attr_t *attrp = nullptr;
  if (pthread_attr_init(&attr) == 0) {
    attrp = &attr;
    size_t size = 0;
    // The size is only ever raised; a larger default stays. Without usable attributes the thread
    // starts with the default stack.
    if (pthread_attr_getstacksize(&attr, &size) == 0 && size < kInterpreterStack)
      pthread_attr_setstacksize(&attr, kInterpreterStack);
  }
  int r = pthread_create(
      &t, attrp,
      [](void *p) -> void * {
        int i = *static_cast<int *>(p);
        delete static_cast<int *>(p);
        IPS_Start(i);
        return nullptr;
      },
      arg);
  if (attrp) pthread_attr_destroy(attrp);
  if (r != 0) {
    delete arg;
    return ~static_cast<uint64_t>(0);
  }
  // Detached, so the returned value only identifies the thread: it cannot be joined and may name
  // one that has already ended.
  pthread_detach(t);
  return static_cast<uint64_t>(t);
}

// Gives the oldest client still in the table, or -1 when there is none.
int IPS_GetClientID(void) {
  auto all = clients_snapshot();
  return all.empty() ? -1 : all.front()->id;
}

void IPS_ExecuteString(int id, const char *statement, int flags) {
  IPS_ExecuteText(id, statement, statement ? std::strlen(statement) : 0, flags);
}

void IPS_ExecuteText(int id, const char *statement, size_t length, int flags) {
  ClientPtr c = find_client(id);
  if (!c) return;
  // Here and in the operations below, only proxy clients go through the pipe; local and server
  // clients share this process's queue. The process and thread ids passed along are those of the
  // caller. A null statement is passed on and locally just waits for its turn.
  if (c->mode == IPS_MODE_PROXY) proxy_execute(*c, statement, length, flags);
  else local_execute(statement, length, flags, self_pid(), self_tid(), nullptr);
}

KWO_VARIABLE *IPS_GetVar(int id, const char *name) {
  ClientPtr c = find_client(id);
  if (!c) return nullptr;
  if (c->mode == IPS_MODE_PROXY) return proxy_get_var(*c, name);
  return local_get_var(name, self_pid(), self_tid(), nullptr, false);
}

int IPS_DescribeVar(int id, const char *name, int *type, char *text, int size) {
  ClientPtr c = find_client(id);
  if (!c || !name) return 0;
  int t = 0;
  std::string d;
  bool found = c->mode == IPS_MODE_PROXY ? proxy_describe_var(*c, name, &t, &d)
                                         : local_describe_var(name, self_pid(), self_tid(), nullptr, &t, &d);
  if (!found) return 0;
  if (type) *type = t;
  // Goes through "%s" because the description may itself contain percent signs. With size 5,
  // "ABCDEFG" arrives as "ABCD" and its terminator.
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", d.c_str());
  return 1;
}

// The client's mode decides how the value is released, so pass the same id that IPS_GetVar was
// called with.
void IPS_Deltmp(int id, KWO_VARIABLE *var) {
  ClientPtr c = find_client(id);
  if (!c || !var) return;
  if (c->mode == IPS_MODE_PROXY) free_value(var);
  else local_deltmp(var);
}

void IPS_VarUpdateValue(int id, int64_t record, const char *value) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_update_var_value(*c, record, value);
  else local_update_var_value(record, value, self_pid(), self_tid());
}

char **IPS_GetRecallHistory(int id, int *count) {
  ClientPtr c = find_client(id);
  // Cleared before the lookup, so an unknown id yields a null array with a count of 0.
  if (count) *count = 0;
  if (!c) return nullptr;
  if (c->mode == IPS_MODE_PROXY) return proxy_recall_history(*c, count);
  return local_recall_history(count, self_pid(), self_tid(), nullptr);
}

void IPS_ClearRecallHistory(int id) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_caller_only(*c, REQ_CLEAR_RECALL_HISTORY);
  else local_clear_recall(self_pid(), self_tid());
}

void IPS_SetTTYSize(int id, int lines, int columns) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_set_tty(*c, lines, columns);
  else local_set_tty(lines, columns, self_pid(), self_tid());
}

void IPS_UpdateBreakpoint(int id, int action, IPS_BREAKPOINT *bp) {
  ClientPtr c = find_client(id);
  if (!c || !bp) return;
  if (c->mode == IPS_MODE_PROXY) proxy_update_breakpoint(*c, action, bp);
  else local_update_breakpoint(action, bp, self_pid(), self_tid());
}

void IPS_AtomicLock(int id, int wait) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_atomic_lock(*c, wait);
  else local_atomic_lock(id, wait, self_pid(), self_tid());
}

void IPS_AtomicUnlock(int id) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_caller_only(*c, REQ_ATOMIC_UNLOCK);
  else local_atomic_unlock(self_pid(), self_tid());
}

int IPS_RequestAbort(int id) {
  ClientPtr c = find_client(id);
  if (!c) return 0;
  if (c->mode == IPS_MODE_PROXY) proxy_simple(*c, REQ_ABORT);
  else local_request_abort();
  // The answer is 0 on every path and does not tell whether anything was aborted.
  return 0;
}

int IPS_IsQueueEmpty(int id) {
  ClientPtr c = find_client(id);
  if (!c) return 1;
  if (c->mode == IPS_MODE_PROXY) return proxy_is_queue_empty(*c);
  // No queue counts as empty, as does an unknown id. The queue belongs to the process, so local
  // and server clients get the same answer.
  return queue() ? queue()->empty() : 1;
}

void IPS_DetachRemoteClient(int id) {
  ClientPtr c = find_client(id);
  if (c && c->mode == IPS_MODE_PROXY) proxy_caller_only(*c, REQ_DETACH);
}

void IPS_Stop(int id) {
  ClientPtr c = find_client(id);
  if (!c) return;
  if (c->mode == IPS_MODE_PROXY) proxy_stop(*c);
  else shutdown_session(id);
}

void IPS_ToutPush(int id, IPS_CB_Tout hook) {
  // Replaces the current hook; no earlier one is kept for restoring. Null turns the output off.
  if (ClientPtr c = find_client(id)) c->cb.tout = hook;
}

IPS_INTERPRETER_STATE *IPS_ClientGetInterpreterState(int id) {
  ClientPtr c = find_client(id);
  if (!c) return nullptr;
  // Points into the client, not to a copy: it is valid only while the client exists, whose
  // destructor frees the contents. Other modes share one state for the whole process.
  if (c->mode == IPS_MODE_PROXY) return &c->mirror;
  return process_state();
}

// Each use defines one exported setter that stores fn in a field of Callbacks. Type must agree
// with the declaration in ips.h, or the definition does not compile. An unknown id is ignored. The
// tout slot has no entry here, as IPS_ToutPush sets it.
#define IPS_REG(Name, Slot, Type)              \
  void IPS_Reg##Name(int id, Type fn) {        \
    if (ClientPtr c = find_client(id)) c->cb.Slot = fn; \
  }
IPS_REG(ServerReady, serverReady, IPS_CB_Void)
IPS_REG(ServerExit, serverExit, IPS_CB_Void)
IPS_REG(CommandStarted, commandStarted, IPS_CB_Void)
IPS_REG(CommandFinished, commandFinished, IPS_CB_Void)
IPS_REG(InterpreterStopped, interpreterStopped, IPS_CB_InterpreterStopped)
IPS_REG(DebugSend, debugSend, IPS_CB_DebugSend)
IPS_REG(ShowBreakpoint, showBreakpoint, IPS_CB_ShowBreakpoint)
IPS_REG(BreakpointMoved, breakpointMoved, IPS_CB_BreakpointMoved)
IPS_REG(KWONotify, kwoNotify, IPS_CB_KWONotify)
IPS_REG(CompilerOpenFile, compilerOpenFile, IPS_CB_Text)
IPS_REG(ShowCompileErr, showCompileErr, IPS_CB_ShowCompileErr)
IPS_REG(RuntimeError, runtimeError, IPS_CB_Text)
IPS_REG(GetKbrd, getKbrd, IPS_CB_GetKbrd)
IPS_REG(ReadProgramLine, readProgramLine, IPS_CB_ReadLine)
IPS_REG(ReadIOLine, readIOLine, IPS_CB_ReadLine)
IPS_REG(ModalMsg, modalMsg, IPS_CB_ModalMsg)
IPS_REG(ResetSessionConfirm, resetSessionConfirm, IPS_CB_ResetConfirm)
IPS_REG(ResetSessionDone, resetSessionDone, IPS_CB_Void)
IPS_REG(OpenFile, openFile, IPS_CB_OpenFile)
IPS_REG(Delvar, delvar, IPS_CB_Text)
IPS_REG(PathChange, pathChange, IPS_CB_Text)
IPS_REG(PromptChange, promptChange, IPS_CB_Text)
IPS_REG(WorkingDirChange, workingDirChange, IPS_CB_Text)
IPS_REG(ExitDone, exitDone, IPS_CB_Int)
IPS_REG(Error, error, IPS_CB_Int)
IPS_REG(DeathHint, deathHint, IPS_CB_Int)
IPS_REG(HelpTopic, helpTopic, IPS_CB_Text)
IPS_REG(VariablesChanged, variablesChanged, IPS_CB_Void)
IPS_REG(SetForegroundWindow, setForegroundWindow, IPS_CB_SetForegroundWindow)
IPS_REG(GetAppWindow, getAppWindow, IPS_CB_GetAppWindow)
IPS_REG(ClientDisconnect, clientDisconnect, IPS_CB_Int)
IPS_REG(Profiler, profiler, IPS_CB_Profiler)
#undef IPS_REG

}  // extern "C"
