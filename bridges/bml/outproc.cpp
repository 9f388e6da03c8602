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
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "access.h"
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

  int Start(const char *process_name, const SessionOptions &) override {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A wrapper joining a session whose worker has ended fails like any call.
    if (client_) return dead_ ? (SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), 0) : 1;
    process_ = process_name ? process_name : "";
    KWO_OPSClientOptions opt{};
    opt.flags = KWO_OPS_OPT_STDOUT_PIPE | KWO_OPS_OPT_STDERR_TO_STDOUT;
    KWO_OPSError e{};
    // Command-loop mode: each statement command runs one statement.
    KWO_OPSInitBlock init{KWO_INIT_HOST_EVENTLOOP | KWO_INIT_QUIET, 0, nullptr, 0};
    client_ = KWO_OPSInit(&opt, &init, &e);
    KWO_OPSBodyInitDone done{};
    if (!client_ || !WaitFor(KWO_OPS_RSP_INIT_DONE, &done, &e) || done.init_failed) {
      std::string why = client_ ? (done.init_failed ? "initialisation failed" : ops_text(e)) : ops_text(e);
      if (client_) KWO_OPSShutdown(client_, 1, nullptr, nullptr);
      client_ = nullptr;
      return SetError(-1, "Failed to start the KWO server process: " + why + "."), 0;
    }
    Flush();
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
    std::string err = RunQuiet("IF N_ELEMENTS(" + n + ") EQ 0 THEN MESSAGE, '__BML_UNDEFINED__', /NONAME");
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

 private:
  std::recursive_mutex lock_;
  std::atomic<KWO_OPSClient *> client_{nullptr};  // read by Abort without the lock
  std::string process_;
  bool dead_ = false;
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
      dead_ = true;
      transfer_.WorkerGone();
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
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) return KWO_OPSProcessResponseUntil(client_, awaited, body, e) != 0;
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
    if (!sent || (!ok && (KWO_OPSFatalError(&e) || e.code == KWO_OPS_E_AFTER_EXIT))) return Lost(e);
    if (done.value) {
      // EXIT ran in the worker: the session is over.
      dead_ = true;
      transfer_.WorkerGone();
      SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText);
      return KWO_BML_ERR_SERVER_EXITED;
    }
    if (!done.error_reported) return 0;
    KWO_OPSBodyErrorState s{};
    if (!KWO_OPSCmdGetErrorState(client_, &e) || !WaitFor(KWO_OPS_RSP_ERROR_STATE, &s, &e)) return Lost(e);
    Flush();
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

}  // namespace

CKwoAccess *NewOutProc() { return new CKwoOutProc(); }

}  // namespace kwo_bml
