// Internals shared by the parts of the session server.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ips_queue.h"
#include "kwo/ips.h"

namespace ips {

enum RunState : uint32_t { RUN_CREATED = 0, RUN_RUNNING = 1, RUN_ENDED = 2 };

struct Callbacks {
  IPS_CB_Void serverReady, serverExit, commandStarted, commandFinished;
  IPS_CB_InterpreterStopped interpreterStopped;
  IPS_CB_Tout tout;
  IPS_CB_DebugSend debugSend;
  IPS_CB_ShowBreakpoint showBreakpoint;
  IPS_CB_BreakpointMoved breakpointMoved;
  IPS_CB_KWONotify kwoNotify;
  IPS_CB_Text compilerOpenFile;
  IPS_CB_ShowCompileErr showCompileErr;
  IPS_CB_Text runtimeError;
  IPS_CB_GetKbrd getKbrd;
  IPS_CB_ReadLine readProgramLine, readIOLine;
  IPS_CB_ModalMsg modalMsg;
  IPS_CB_ResetConfirm resetSessionConfirm;
  IPS_CB_Void resetSessionDone;
  IPS_CB_OpenFile openFile;
  IPS_CB_Text delvar, pathChange, promptChange, workingDirChange;
  IPS_CB_Int exitDone, error, deathHint;
  IPS_CB_Text helpTopic;
  IPS_CB_Void variablesChanged;
  IPS_CB_SetForegroundWindow setForegroundWindow;
  IPS_CB_GetAppWindow getAppWindow;
  IPS_CB_Int clientDisconnect;
  IPS_CB_Profiler profiler;
};

// A waiting request of a proxy: the reader stores the answer and wakes it.
struct Pending {
  Event done;
  KWO_VARIABLE *var = nullptr;
  int32_t value = 0;
  std::vector<std::string> texts;
  std::vector<bool> present;
};

struct Client {
  int id = 0;
  uint32_t mode = IPS_MODE_LOCAL;
  std::atomic<uint32_t> run_state{RUN_CREATED};
  std::vector<std::string> args;
  int read_fd = -1, write_fd = -1;
  std::mutex send_lock;
  std::atomic<int> connected{0};
  int compile_session = 0;
  Callbacks cb{};
  IPS_INTERPRETER_STATE mirror{};
  int engine_pid = 0;
  // Proxy: the loss of the engine has been reported to the host. The
  // lock holds back a second reporter (the engine's watcher and the pipe's
  // reader both see the end) until the host has heard it: a host that ends
  // the process in its handler must not see the waiting calls woken first.
  std::mutex lost_mutex;
  bool lost_reported = false;
  // Server: the session ends when this connection ends (an engine's).
  bool ends_session = false;
  // Server: its reader has ended; questions are no longer put to it.
  std::atomic<bool> serving_ended{false};
  // Proxy: waiting requests by token.
  std::mutex pend_mutex;
  std::map<int64_t, Pending *> pending;
  int64_t next_token = 1;
  ~Client();
};

using ClientPtr = std::shared_ptr<Client>;

// Client table (locked; ids come from a counter and are never reused).
ClientPtr find_client(int id);
ClientPtr add_client(uint32_t mode, IPS_RegisterFn reg);
void remove_client(int id);
std::vector<ClientPtr> clients_snapshot();
ClientPtr first_local_client();

int debug_level();
void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void report_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void debug_message_box(const char *title, const char *text);

// A host callback that cannot ask for a line or a key says why on the
// thread that called it; the read then fails with that text instead of
// taking an empty answer.
void refuse_read(const std::string &why);
// The text left by refuse_read on this thread (empty when none), cleared.
std::string take_read_refusal();

// The process's command queue (made by the first local client).
Queue *queue();
void queue_create();

// Local operations (local and server clients).
// A statement of len bytes (it may hold any byte); none (null) is a command
// that only waits for its turn.
void local_execute(const char *stmt, size_t len, int flags, uint32_t pid, uint32_t tid, Event *put_lock,
                   std::function<void(Command *)> on_done = nullptr);
KWO_VARIABLE *local_get_var(const char *name, uint32_t pid, uint32_t tid, Event *put_lock, bool copy);
void local_deltmp(KWO_VARIABLE *v);
// The type and one-line description of a named variable, made on the
// interpreter thread; false when no variable has that name.
bool local_describe_var(const char *name, uint32_t pid, uint32_t tid, Event *put_lock, int *type, std::string *text);
void local_update_breakpoint(int action, const IPS_BREAKPOINT *bp, uint32_t pid, uint32_t tid);
void local_set_tty(int lines, int columns, uint32_t pid, uint32_t tid);
char **local_recall_history(int *count, uint32_t pid, uint32_t tid, Event *put_lock);
void local_clear_recall(uint32_t pid, uint32_t tid);
void local_atomic_lock(int id, int wait, uint32_t pid, uint32_t tid, Event *put_lock = nullptr);
void local_atomic_unlock(uint32_t pid, uint32_t tid);
void local_update_var_value(int64_t record, const char *text, uint32_t pid, uint32_t tid);
void local_request_abort();
void shutdown_session(int id);
void run_session(int id);
void register_core_callbacks();
IPS_INTERPRETER_STATE *process_state();
void free_value(KWO_VARIABLE *v);
KWO_VARIABLE *copy_value(const KWO_VARIABLE *v);
void wait_session_end(int id);

// Remote sessions.
int launch_engine(IPS_RegisterFn reg, const std::vector<std::string> &args, int read_fd, int write_fd);
void proxy_reader(ClientPtr c);
void server_reader(ClientPtr c);
void server_fill_senders(Callbacks &cb);
void proxy_attach(ClientPtr c);
void proxy_execute(Client &c, const char *stmt, size_t len, int flags);
KWO_VARIABLE *proxy_get_var(Client &c, const char *name);
bool proxy_describe_var(Client &c, const char *name, int *type, std::string *text);
void proxy_simple(Client &c, int32_t type);
void proxy_caller_only(Client &c, int32_t type);
void proxy_update_breakpoint(Client &c, int action, const IPS_BREAKPOINT *bp);
void proxy_atomic_lock(Client &c, int wait);
void proxy_set_tty(Client &c, int lines, int columns);
char **proxy_recall_history(Client &c, int *count);
int proxy_is_queue_empty(Client &c);
void proxy_update_var_value(Client &c, int64_t record, const char *text);
void proxy_stop(Client &c);
void watch_parent(int server_id, int parent_pid);
// The debugger view (frame scopes and system variables) of the process.
// Frames on the call stack, the main program level included.
int stack_depth();
void varinfo_update_stack(bool reset, bool lines);
void varinfo_update_sysvars(bool reset);
// One-line description of a cell (the core's HELP line), output captured.
std::string varinfo_describe(KWO_VARIABLE *cell);
void varinfo_apply_edit(int64_t id, const char *text);

// Records the Java virtual machine the library was loaded into.
void record_jvm(void *vm);

}  // namespace ips
