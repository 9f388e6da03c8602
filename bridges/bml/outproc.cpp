// Out-of-process back end (control context 2): the session is a kwo_opserver
// worker started through the pipe client library. Statements travel over the
// command pipe; the worker's output comes back on its standard-output pipe
// and is handed to the output relay, line by line, before the statement's
// completion returns; variables travel through a shared-memory transfer
// segment. An interrupt byte aborts a running statement; a worker that ends
// makes every later operation fail with the server-exited code.
#include <kwo/exec.h>
#include <kwo/ops.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access.h"
#include "dbgviews.h"
#include "shmtransfer.h"

namespace kwo_bml {

namespace {

const char kExitedText[] = "The KWO session has exited.";

std::string ops_text(const KWO_OPSError &e) {
  std::string t = KWO_OPSGetErrorString(&e);
  char sys[512];
  if (KWO_OPSGetSyserrorString(&e, sys, sizeof sys)) t += std::string(", ") + sys;
  return t;
}

class CKwoOutProc : public CKwoAccess {
 public:
  CKwoOutProc() : transfer_([this](const std::string &s) { return RunQuiet(s); }) {}
  ~CKwoOutProc() override { Stop(); }

  int Start(const char *process_name, const SessionOptions &options) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A wrapper joining a session whose worker has ended fails like any call.
    if (client_) return dead_ ? (SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), 0) : 1;
    process_ = process_name ? process_name : "";
    KWO_OPSClientOptions opt{};
    // Output to the relay (capture 1, the default), into a file (2), or
    // nowhere (0).
    int capture = static_cast<int>(options.stdout_capture.Or(1));
    if (capture == 1) opt.flags = KWO_OPS_OPT_STDOUT_PIPE | KWO_OPS_OPT_STDERR_TO_STDOUT;
    if (capture == 2) {
      opt.flags = KWO_OPS_OPT_STDOUT_FILE | KWO_OPS_OPT_STDERR_TO_STDOUT;
      opt.stdout_file = options.capture_file.c_str();
    }
    std::vector<int32_t> events = EventCodes();
    if (!events.empty()) {
      opt.flags |= KWO_OPS_OPT_EVENTS | ClientFlags();
      opt.event_codes = events.data();
      opt.n_event_codes = static_cast<int32_t>(events.size());
    }
    // A server directory that holds no server leaves the library's own search.
    const std::string &dir = options.server_directory;
    if (!dir.empty() && access((dir + "/kwo_opserver").c_str(), X_OK) == 0) {
      opt.flags |= KWO_OPS_OPT_SERVER_DIR;
      opt.server_dir = dir.c_str();
    }
    KWO_OPSError e{};
    KWO_OPSInitBlock init{InitOptions() | static_cast<uint32_t>(options.init_options.Or(0)), 0, nullptr, 0};
    clear_after_failure_ = ClearsAfterFailure(init.options);
    std::vector<char *> argv;
    std::vector<std::string> args = options.arguments;
    if (options.has_command_line) {
      for (std::string &a : args) argv.push_back(a.data());
      init.options |= 0x20000;
      init.argc = static_cast<int32_t>(argv.size());
      init.argv = argv.data();
    }
    client_ = KWO_OPSInit(&opt, &init, &e);
    KWO_OPSBodyInitDone done{};
    if (!client_ || !WaitFor(KWO_OPS_RSP_INIT_DONE, &done, &e) || done.init_failed) {
      std::string why = client_ ? (done.init_failed ? "initialisation failed" : ops_text(e)) : ops_text(e);
      if (client_) KWO_OPSShutdown(client_, 1, nullptr, nullptr);
      client_ = nullptr;
      return SetError(-1, "Failed to start the KWO server process: " + why + "."), 0;
    }
    Flush();
    if (options.exit_routine.Is(0) && !RunQuiet(kDisableExit).empty()) {
      KWO_OPSShutdown(client_, dead_ ? 1 : 0, nullptr, nullptr);
      client_ = nullptr;
      dead_ = false;
      return SetError(-1, "Failed to initialize and configure KWO."), 0;
    }
    return 1;
  }

  void Stop() override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!client_) return;
    if (dead_) transfer_.WorkerGone();
    transfer_.Drop();
    KWO_OPSError e{};
    KWO_OPSShutdown(client_, dead_ ? 1 : 0, nullptr, &e);
    client_ = nullptr;
    dead_ = true;
  }

  void Reset() override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ClearErrorState();
    if (!usable()) return;
    KWO_OPSError e{};
    if (!KWO_OPSCmdClearErrorState(client_, &e) || !WaitFor(KWO_OPS_RSP_ERROR_STATE_CLEARED, nullptr, &e)) Lost(e);
  }

  const KWO_SYSV_ERROR_STATE *GetErrorState() override { return &error_; }

  void ClearErrorState() override { SetError(0, ""); }

  int ExecuteString(const char *statement, int save_flag) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!usable()) return error_.code;
    running_ = true;
    int r = Run(statement, save_flag != 0);
    running_ = false;
    if (abort_seen_.exchange(false) && r != KWO_BML_ERR_SERVER_EXITED) {
      SetError(KWO_BML_ERR_ABORTED, "Command aborted.");
      RunQuiet("RETALL");
      return KWO_BML_ERR_ABORTED;
    }
    return r;
  }

  KWO_VARIABLE *GetVariable(const char *name) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!usable()) return nullptr;
    std::string n = name;
    for (char &c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An undefined variable answers null with no error, as in process.
    // SIZE(/TYPE), not N_ELEMENTS: an empty LIST or HASH counts 0 elements.
    std::string err = RunQuiet("IF SIZE(" + n + ", /TYPE) EQ 0 THEN MESSAGE, '__BML_UNDEFINED__', /NONAME");
    if (err == "__BML_UNDEFINED__") return ClearErrorState(), nullptr;
    if (err.empty()) err = transfer_.Fetch(n, fetched_);
    if (!err.empty()) {
      if (!dead_) SetError(-1, err);
      return nullptr;
    }
    return &fetched_.var;
  }

  int ImportVariable(const char *name, const KWO_VARIABLE &value, int) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!usable()) return 0;
    if (!CheckImport(name, value)) return 0;
    // The worker always gets its own copy: the caller's memory is never shared across processes.
    std::string err = transfer_.Send(name, value);
    if (!err.empty()) return (dead_ ? 0 : (SetError(-1, err), 0));
    return 1;
  }

  void ReleaseTransfers() override {}

  // Sends the interrupt byte until the running statement has ended, at most 5 s.
  void Abort() override {
    if (!running_) return;
    abort_seen_ = true;
    InterruptUntilStopped(running_, [this] {
      if (KWO_OPSClient *c = client_) KWO_OPSSendInterrupt(c);
    });
    interrupt_requested_ = false;
  }

 protected:
  // Command-loop mode: each statement command runs one statement.
  virtual uint32_t InitOptions() { return KWO_INIT_HOST_EVENTLOOP | KWO_INIT_QUIET; }
  // Whether a failed statement is followed by clearing the worker's error
  // state (with these interpreter options).
  virtual bool ClearsAfterFailure(uint32_t) { return true; }
  virtual std::vector<int32_t> EventCodes() { return {KWO_OPS_RSP_EXIT_DONE, KWO_OPS_RSP_BML_NOTIFY}; }
  virtual uint32_t ClientFlags() { return 0; }
  // An event response whose body was read into BODY while a command runs:
  // notify messages of language code go to the notify relay.
  virtual void OnEvent(int code, const void *body) {
    if (code != KWO_OPS_RSP_BML_NOTIFY) return;
    const auto *b = static_cast<const KWO_OPSBodyBMLNotify *>(body);
    CKwoAccess::DispatchNotify(process_.c_str(), b->code, b->text1, b->text2);
  }

  // The worker has ended (EXIT, a crash, a broken pipe): later calls fail
  // with the server-exited code, and the first notice tells the wrappers of
  // this process through the notify relay.
  void Exited() {
    bool first = !dead_;
    dead_ = true;
    transfer_.WorkerGone();
    if (first) CKwoAccess::DispatchNotify(process_.c_str(), 0, "OPS_NOTIFY_EXIT", process_.c_str());
  }
  // After each statement's completion.
  virtual void OnCompleted() {}

  std::recursive_mutex lock_;
  std::atomic<KWO_OPSClient *> client_{nullptr};  // read by Abort without the lock
  std::string process_;
  bool dead_ = false;
  bool clear_after_failure_ = true;
  std::atomic<bool> running_{false};
  std::atomic<bool> abort_seen_{false};
  std::string pending_;  // output not yet ended by a newline
  ShmTransfer transfer_;
  OwnedVariable fetched_;

  bool usable() {
    if (dead_ || !client_) return SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), false;
    return true;
  }

  // The worker is gone: every later call fails with the server-exited code.
  int Lost(const KWO_OPSError &e) {
    if (KWO_OPSFatalError(&e) || e.code == KWO_OPS_E_AFTER_EXIT) {
      Exited();
      SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText);
      return KWO_BML_ERR_SERVER_EXITED;
    }
    SetError(-1, "KWO server communication failed: " + ops_text(e) + ".");
    return -1;
  }

  // Reads whatever output is waiting (wait_ms 0: without waiting).
  void ReadOutput() {
    int fd = KWO_OPSAccessPipeStdout(client_);
    if (fd < 0) return;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) != 1 || !(p.revents & (POLLIN | POLLHUP))) return;
      char buf[65536];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      pending_.append(buf, static_cast<size_t>(n));
    }
  }

  // Hands every complete output line to the relay.
  void Flush() {
    ReadOutput();
    size_t start = 0, nl;
    while ((nl = pending_.find('\n', start)) != std::string::npos) {
      std::string line = pending_.substr(start, nl - start);
      start = nl + 1;
      CKwoAccess::DispatchOutput(process_.c_str(), line.c_str());
    }
    pending_.erase(0, start);
  }

  // Waits for a completion, draining the output pipe meanwhile so that a
  // worker writing much output never blocks on a full pipe.
  bool WaitFor(int awaited, void *body, KWO_OPSError *e) {
    int rsp = KWO_OPSAccessPipeResponse(client_);
    int out = KWO_OPSAccessPipeStdout(client_);
    for (;;) {
      pollfd p[2] = {{rsp, POLLIN, 0}, {out, POLLIN, 0}};
      int n = poll(p, out >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        KWO_OPSCoreErrorSyscode(KWO_OPS_E_WAIT, e);
        return false;
      }
      if (out >= 0 && (p[1].revents & POLLIN)) ReadOutput();
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        int code = 0;
        if (!KWO_OPSGetResponseCode(client_, 0, &code, e)) return false;
        if (code == awaited) return KWO_OPSGetResponseBody(client_, code, body, e) != 0;
        if (code >= KWO_OPS_RSP_PROTOCOL_FAILURE && code <= KWO_OPS_RSP_BREAKPOINTS_UPDATED) {
          KWO_OPSCoreErrorBadprotocol(e);  // another completion than the awaited one
          return false;
        }
        // An event: its body, the output before it, then the handling.
        static thread_local std::vector<char> scratch(40000);
        if (!KWO_OPSGetResponseBody(client_, code, scratch.data(), e)) return false;
        Flush();
        OnEvent(code, scratch.data());
        continue;
      }
      if (out >= 0 && (p[1].revents & (POLLHUP | POLLERR)) && !(p[1].revents & POLLIN)) out = -1;
    }
  }

  // Runs a statement; 0, or the error code with the error state set.
  int Run(const std::string &statement, bool save) {
    KWO_OPSError e{};
    KWO_OPSBodyStmtDone done{};
    bool sent = save ? KWO_OPSCmdKWOStmt(client_, statement.c_str(), &e) : KWO_OPSCmdKWOStmtNoSave(client_, statement.c_str(), &e);
    bool ok = sent && WaitFor(KWO_OPS_RSP_STMT_DONE, &done, &e);
    Flush();
    if (ok) OnCompleted();
    if (!sent || (!ok && (KWO_OPSFatalError(&e) || e.code == KWO_OPS_E_AFTER_EXIT))) return Lost(e);
    if (done.value) {
      // EXIT ran in the worker: the session is over.
      Exited();
      SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText);
      return KWO_BML_ERR_SERVER_EXITED;
    }
    if (!done.error_reported) return 0;
    KWO_OPSBodyErrorState s{};
    if (!KWO_OPSCmdGetErrorState(client_, &e) || !WaitFor(KWO_OPS_RSP_ERROR_STATE, &s, &e)) return Lost(e);
    Flush();
    // A statement that failed inside a routine leaves the worker stopped
    // there; clearing its error state also returns it to the main level,
    // where the object and the wrappers' variables live.
    if (clear_after_failure_ &&
        (!KWO_OPSCmdClearErrorState(client_, &e) || !WaitFor(KWO_OPS_RSP_ERROR_STATE_CLEARED, nullptr, &e)))
      return Lost(e);
    int code = s.code ? s.code : -1;
    SetError(code, s.msg);
    return code;
  }

  // A statement of the back end's own: "" on success, else the error text.
  std::string RunQuiet(const std::string &statement) {
    if (!usable()) return error_msg_;
    if (Run(statement, false) == 0) return "";
    return error_msg_.empty() ? "Unknown error in the KWO server." : error_msg_;
  }
};

// The interactive back end: the worker runs the interpreter's own read
// loop; its questions and notices go to the interactive relay, and the
// recall buffer, identifier lists, breakpoints and debugger views are
// served through the second interface.
class CKwoOpsInteractive : public CKwoOutProc, public CKwoInteractiveAccess {
 public:
  int Start(const char *process_name, const SessionOptions &options) override {
    if (options.interactive_mode.set && options.interactive_mode.value != 1)
      return SetError(-1, "Bad execution mode for OPS Interactive class."), 0;
    return CKwoOutProc::Start(process_name, options);
  }

  ~CKwoOpsInteractive() override {
    stack_.Clear();
    heap_.Clear();
    sysvars_.Clear();
  }

  // The interactive session keeps the interpreter's own error state: only
  // the back end's record is cleared.
  void Reset() override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ClearErrorState();
  }

  int SetTTYDims(int lines, int columns) override {
    return Command("SetTTYDims", KWO_OPS_RSP_TTY_DIMS_SET, nullptr,
                   [&](KWO_OPSError *e) { return KWO_OPSCmdSetTTYDims(client_, lines, columns, e); });
  }

  char **GetChromoIDs(int kind, int *count) override {
    static const uint32_t map[6] = {0, 1, 2, 4, 3, 5};
    if (count) *count = -1;
    if (kind < 0 || kind > 5) return SetError(-1, "Unknown requested chromo ID type."), nullptr;
    KWO_OPSBodyGetids body{};
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (Command("GetChromoIDs", KWO_OPS_RSP_GETIDS, &body,
                [&](KWO_OPSError *e) { return KWO_OPSCmdGetids(client_, map[kind], e); }))
      return nullptr;
    return Extra(body.count, count, "Call to KWO_OPSGetXDataCmdGetids failed.", "GetChromoIDs",
                 "Failed to allocate memory needed for chromo IDs.", false);
  }

  char **GetRecallHistory(uint8_t timestamps, int *count) override {
    if (count) *count = -1;
    KWO_OPSBodyRbufHistory body{};
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (Command("GetRecallHistory", KWO_OPS_RSP_RBUF_HISTORY, &body,
                [&](KWO_OPSError *e) { return KWO_OPSCmdRbufHistory(client_, timestamps, e); }))
      return nullptr;
    return Extra(body.count, count, "Call to KWO_OPSGetXDataCmdRbufHistory failed.", "GetRecallHistory",
                 "Failed to allocate memory for recalled command when getting recall history.", true);
  }

  const char *GetRecallBuffer(uint8_t older, uint8_t timestamp) override {
    auto body = std::make_unique<KWO_OPSBodyRbufEntry>();
    if (Command("GetRecallBuffer", KWO_OPS_RSP_RBUF_ENTRY, body.get(),
                [&](KWO_OPSError *e) { return KWO_OPSCmdRbuf(client_, older, timestamp, e); }))
      return nullptr;
    recall_ = body->line;
    return recall_.c_str();
  }

  int ClearRecallHistory() override {
    return Command("ClearRecallHistory", KWO_OPS_RSP_RBUF_CLEARED, nullptr,
                   [&](KWO_OPSError *e) { return KWO_OPSCmdRbufClear(client_, e); });
  }

  int AnswerResetSessionConfirm(int answer) override {
    return Answer("AnswerResetSessionConfirm", [&](KWO_OPSError *e) {
      return KWO_OPSAnswerResetSessionConfirm(client_, answer, e);
    });
  }
  int AnswerMoreQuery(int answer) override {
    return Answer("AnswerMoreQuery", [&](KWO_OPSError *e) { return KWO_OPSAnswerMoreQuery(client_, answer, e); });
  }
  int AnswerGetKeyboard(const char *key) override {
    uint32_t k = key ? static_cast<unsigned char>(key[0]) : 0;
    return Answer("AnswerGetKeyboard", [&](KWO_OPSError *e) { return KWO_OPSAnswerGetKbrd(client_, k, e); });
  }
  int AnswerReadIOLine(const char *line) override {
    return Answer("AnswerReadIOLine", [&](KWO_OPSError *e) { return KWO_OPSAnswerReadIOLine(client_, line, e); });
  }
  int AnswerReadProgramLine(const char *line) override {
    return Answer("AnswerReadProgramLine",
                  [&](KWO_OPSError *e) { return KWO_OPSAnswerReadProgLine(client_, line, e); });
  }
  int AnswerModalMessage(int) override {
    return Answer("AnswerModalMessage", [&](KWO_OPSError *e) { return KWO_OPSAnswerModalMsg(client_, e); });
  }

  int UpdateBreakpoints(const char *file, const KWO_BML_Breakpoint *records, int count, int clear) override {
    if (count < 0 || (count > 0 && !records)) return SetError(-1, "Invalid or NULL breakpoint parameters."), -1;
    std::vector<KWO_OPSBreakpoint> wire(static_cast<size_t>(count));
    bool named = file && *file;
    for (int i = 0; i < count; i++) {
      const KWO_BML_Breakpoint &r = records[i];
      size_t flen = r.file ? strlen(r.file) : 0;
      size_t clen = r.condition ? strlen(r.condition) : 0;
      if ((r.kind != 1 && r.kind != 2 && r.kind != 4) || flen > 1023 || (flen == 0 && !named) || clen >= 1024)
        return SetError(-1, "Invalid breakpoint record " + std::to_string(i) + "."), -1;
      KWO_OPSBreakpoint &w = wire[static_cast<size_t>(i)];
      w = KWO_OPSBreakpoint{};
      if (flen) memcpy(w.file, r.file, flen);
      w.line = r.line;
      w.kind = r.kind;
      w.once = r.once;
      w.after = r.after;
      w.keep_line = r.keep_line;
      if (clen) memcpy(w.condition, r.condition, clen);
    }
    return Command("DbgUpdateBreakpoints", KWO_OPS_RSP_BREAKPOINTS_UPDATED, nullptr, [&](KWO_OPSError *e) {
      return KWO_OPSCmdUpdateBreakpoints(client_, file, wire.data(), count, clear, e);
    });
  }

  int DbgGetStackInfo(IBmlDbgStack **out, int max_frames, int all) override {
    if (!out) return SetError(-1, "Invalid or NULL parameters while processing debug stack information."), -1;
    if (max_frames != -1 && max_frames < 2)
      return SetError(-1, "Invalid value for max frames.  Must be the value -1, or a positive value >= 2."), -1;
    std::lock_guard<std::recursive_mutex> g(lock_);
    stack_.Clear();
    *out = &stack_;
    KWO_OPSBodyStack body{};
    if (Command("DbgGetStackInfo", KWO_OPS_RSP_VARINFO_STACK, &body,
                [&](KWO_OPSError *e) { return KWO_OPSCmdGetVarInfoStack(client_, max_frames, e); }))
      return -1;
    if (body.failed) {
      stack_.SetFailed(body.total);
      return SetError(-1, "Internal OPS memory error while collecting stack frame information."), -1;
    }
    if (body.frames <= 0 || !(all || body.changed)) return 0;
    if (!body.frame) return SetError(-1, "Internal pointer to frames data is NULL."), -1;
    try {
      stack_.Build(body, all != 0);
    } catch (...) {
      stack_.Clear();
      SetError(-1, "Internal error while processing debug stack information.");
    }
    return 0;
  }

  int DbgGetSysvarInfo(IBmlDbgHeapSysvars **out, int all) override { return List(sysvars_, out, all); }
  int DbgGetHeapInfo(IBmlDbgHeapSysvars **out, int all) override { return List(heap_, out, all); }

  int DbgSetDisplayIndex(const void *node, const char *text) override {
    if (!node || !text || !*text) return SetError(-1, "Invalid parameters for setting the display index."), -1;
    return SetNode("DbgSetDisplayIndex", KWO_OPS_RSP_VAR_DISP_IDX_SET, "Error setting the display index.",
                   [&](KWO_OPSError *e) {
                     return KWO_OPSCmdVarSetDispIdx(client_, static_cast<const KWO_OPSVarNode *>(node)->handle, text, e);
                   });
  }

  int DbgSetValue(const void *node, const char *text) override {
    if (!text) return SetError(-1, "Invalid parameters for setting the data value."), -1;
    uint64_t handle = node ? static_cast<const KWO_OPSVarNode *>(node)->handle : 0;
    return SetNode("DbgSetValue", KWO_OPS_RSP_VAR_VALUE_SET, "Error setting data value.",
                   [&](KWO_OPSError *e) { return KWO_OPSCmdVarSetValue(client_, handle, text, e); });
  }

  int DefaultAnswer(int code) override {
    switch (code) {
      case KWO_OPS_RSP_READ_IO_LINE: AnswerReadIOLine(""); return 0;
      case KWO_OPS_RSP_READ_PROG_LINE: AnswerReadProgramLine("end"); return 0;
      case KWO_OPS_RSP_GET_KBRD: AnswerGetKeyboard(nullptr); return 0;
      case KWO_OPS_RSP_RESET_SESSION_CONFIRM: AnswerResetSessionConfirm(1); return 0;
      case KWO_OPS_RSP_MODAL_MSG: AnswerModalMessage(8); return 0;
      case KWO_OPS_RSP_MORE_QUERY: AnswerMoreQuery(0); return 0;
      default: return -1;
    }
  }

 protected:
  // Interactive mode: the worker runs the interpreter's own read loop.
  uint32_t InitOptions() override { return KWO_INIT_QUIET; }
  // The interactive session keeps a failure's state (the user sees where it
  // stopped), unless its options ask for the command-loop behaviour.
  bool ClearsAfterFailure(uint32_t options) override { return (options & 0x101040) == 0x101040; }
  std::vector<int32_t> EventCodes() override {
    return {2, 21, 29, 31, 24, 40, 27, 28, 25, 22, 23, 30, 38, 39, 34, 35, 36, 37, 41, 42, 43, 44, 45};
  }
  uint32_t ClientFlags() override { return KWO_OPS_OPT_COMPILE_ERR_ANSWER; }

  // Debug and compile-error notices held for the completion.
  void OnCompleted() override {
    if (debug_pending_) {
      debug_pending_ = false;
      CKwoAccess::DispatchInteractive(process_.c_str(), KWO_OPS_RSP_DEBUG_SEND, nullptr);
    }
    if (compile_pending_) {
      compile_pending_ = false;
      CKwoAccess::DispatchInteractive(process_.c_str(), KWO_OPS_RSP_COMPILE_ERROR, &compile_error_);
    }
  }

  void OnEvent(int code, const void *body) override {
    switch (code) {
      case KWO_OPS_RSP_READ_IO_LINE:
      case KWO_OPS_RSP_READ_PROG_LINE:
      case KWO_OPS_RSP_GET_KBRD:
      case KWO_OPS_RSP_RESET_SESSION_CONFIRM:
      case KWO_OPS_RSP_MODAL_MSG:
      case KWO_OPS_RSP_MORE_QUERY:
        // A question nobody answered gets its default answer: the worker
        // waits for one.
        answered_ = false;
        CKwoAccess::DispatchInteractive(process_.c_str(), code, body);
        if (!answered_) DefaultAnswer(code);
        return;
      case KWO_OPS_RSP_COMPILE_ERROR: {
        Answer("AnswerCompileErrConfirm", [&](KWO_OPSError *e) { return KWO_OPSAnswerCompileErrConfirm(client_, e); });
        // A report that comes before the compiler's own message waits for
        // the statement's completion; the others are told at once (the
        // output before them is already relayed).
        const auto *b = static_cast<const KWO_OPSBodyCompileError *>(body);
        if (b->value2) {
          CKwoAccess::DispatchInteractive(process_.c_str(), code, body);
        } else {
          compile_error_ = *b;
          compile_pending_ = true;
        }
        return;
      }
      case KWO_OPS_RSP_DEBUG_SEND: {
        const auto *b = static_cast<const KWO_OPSBodyDebugSend *>(body);
        if (b->text[0] || b->value || b->text2[0]) {
          CKwoAccess::DispatchInteractive(process_.c_str(), code, body);
          if (b->error_code) debug_pending_ = true;
        }
        return;
      }
      case KWO_OPS_RSP_DEATH_HINT:
        // The worker is ending: later calls fail with the server-exited code.
        Exited();
        CKwoAccess::DispatchInteractive(process_.c_str(), code, nullptr);
        return;
      case KWO_OPS_RSP_BML_NOTIFY:
        CKwoOutProc::OnEvent(code, body);
        CKwoAccess::DispatchInteractive(process_.c_str(), code, body);
        return;
      default:
        CKwoAccess::DispatchInteractive(process_.c_str(), code, body);
    }
  }

 private:
  CBmlDbgStack stack_;
  CBmlDbgHeapSysvars heap_{true}, sysvars_{false};
  std::string recall_;
  bool answered_ = true;
  bool debug_pending_ = false, compile_pending_ = false;
  KWO_OPSBodyCompileError compile_error_{};

  // A command and its completion: 0, or -1 with the error state set.
  int Command(const char *what, int awaited, void *body, const std::function<int(KWO_OPSError *)> &send) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!usable()) return -1;
    KWO_OPSError e{};
    if (!send(&e)) return Lost(e), SetError(-1, std::string(what) + ": " + ops_text(e)), -1;
    if (!WaitFor(awaited, body, &e)) {
      Lost(e);
      if (!dead_) SetError(-1, std::string(what) + ": " + ops_text(e));
      return -1;
    }
    Flush();
    return 0;
  }

  int Answer(const char *what, const std::function<int(KWO_OPSError *)> &send) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    answered_ = true;
    if (!client_) return SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), -1;
    KWO_OPSError e{};
    if (send(&e)) return 0;
    return SetError(-1, std::string(what) + ": " + ops_text(e)), -1;
  }

  // The extra names after a completion 8 or 16, each in its own block.
  char **Extra(int n, int *count, const char *fetch_text, const char *what, const char *copy_text, bool empty_is_error) {
    if (n <= 0) {
      if (count) *count = empty_is_error ? -1 : 0;
      return nullptr;
    }
    auto **list = static_cast<char **>(calloc(static_cast<size_t>(n) + 1, sizeof(char *)));
    char buf[1024];
    bool ok = list != nullptr;
    for (int i = 0; i < n; i++) {
      KWO_OPSError e{};
      // The names are read even when they cannot be kept, so the pipe stays in step.
      if (!KWO_OPSGetXDataCmdGetids(client_, buf, sizeof buf, &e)) {
        Lost(e);
        SetError(-1, std::string(fetch_text) + " " + what + ": " + ops_text(e));
        ok = false;
        break;
      }
      if (list && !(list[i] = strdup(buf))) {
        SetError(-1, copy_text);
        ok = false;
      }
    }
    if (!ok) {
      for (int i = 0; list && i < n; i++) free(list[i]);
      free(list);
      if (!list) SetError(-1, copy_text);
      return nullptr;
    }
    if (count) *count = n;
    return list;
  }

  int List(CBmlDbgHeapSysvars &view, IBmlDbgHeapSysvars **out, int all) {
    const char *bad = "Invalid or NULL parameters while processing debug heap/system variable information.";
    if (!out) return SetError(-1, bad), -1;
    std::lock_guard<std::recursive_mutex> g(lock_);
    view.Clear();
    *out = &view;
    KWO_OPSBodyVarList body{};
    bool heap = view.IsHeap();
    if (Command("DbgGetVarInfoHeapSysvars", heap ? KWO_OPS_RSP_VARINFO_HEAP : KWO_OPS_RSP_VARINFO_SYSV, &body,
                [&](KWO_OPSError *e) {
                  return heap ? KWO_OPSCmdGetVarInfoHeap(client_, e) : KWO_OPSCmdGetVarInfoSysv(client_, e);
                }))
      return -1;
    if (body.failed)
      return SetError(-1, "Internal OPS memory error while gathering heap/system variable information."), -1;
    if (body.count <= 0 || !(all || body.changed)) return 0;
    if (!body.first) return SetError(-1, "Pointer to debug variable information is NULL."), -1;
    try {
      view.Build(body, all != 0);
    } catch (...) {
      view.Clear();
      SetError(-1, "Internal error while processing debug heap/system variable information.");
    }
    return 0;
  }

  int SetNode(const char *what, int awaited, const char *refused, const std::function<int(KWO_OPSError *)> &send) {
    KWO_OPSBodyVarSet body{};
    if (Command(what, awaited, &body, send)) return -1;
    if (!body.success) return SetError(-1, refused), -1;
    return 0;
  }
};

}  // namespace

CKwoAccess *NewOutProc() { return new CKwoOutProc(); }

CKwoAccess *NewOutProcInteractive(CKwoInteractiveAccess **interactive) {
  if (!interactive) return nullptr;
  auto *b = new CKwoOpsInteractive();
  *interactive = b;
  return b;
}

}  // namespace kwo_bml
