// In-process back end: the interpreter of this process. All in-process
// wrappers share the one interpreter; it is initialised by the first Start.
// EXIT in a statement cleans the interpreter up and returns to the caller
// instead of ending the host process; every later operation then fails with
// the server-exited code.
#include <kwo/exec.h>
#include <kwo/runtime.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "access.h"

namespace kwo_bml {

namespace {

// Interpreter state shared by every in-process back end.
std::recursive_mutex g_interp_lock;
bool g_initialised = false;
bool g_exited = false;
const char kExitedText[] = "The KWO session has exited.";

void on_output(uint32_t, const char *text, uint32_t len) {
  std::string line(text ? text : "", text ? len : 0);
  CKwoAccess::DispatchOutput(nullptr, line.c_str());
}

// Language code notifying the wrapper of an object (heap id, name, value).
int64_t on_notify(int64_t objid, const char *name, const char *value) {
  return CKwoAccess::DispatchNotify(nullptr, static_cast<int>(objid), name, value);
}

std::string upper(const char *s) {
  std::string u(s);
  for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

class CKwoInProc : public CKwoAccess {
 public:
  int Start(const char *, const SessionOptions &) override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    if (g_exited) return SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), 0;
    if (!g_initialised) {
      KWO_INIT_OPTIONS init{};
      // A full (compiling) interpreter that never changes the host's
      // current directory and leaves the host's interrupt handling alone.
      init.options = KWO_INIT_QUIET | KWO_INIT_NOINTERRUPT | KWO_INIT_KEEP_CWD;
      if (!KWO_InitializeInternal(&init, 0, 1)) return SetError(-1, "Failed to load KWO."), 0;
      KWO_ToutPushEx(on_output, 0, 1);
      KWO_UicbRegBMLNotify(on_notify);
      g_initialised = true;
    }
    return 1;
  }

  void Stop() override {}

  void Reset() override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    ClearErrorState();
    if (g_initialised && !g_exited) KWO_MessageResetSysvErrorState();
  }

  const KWO_SYSV_ERROR_STATE *GetErrorState() override { return &error_; }

  void ClearErrorState() override { SetError(0, ""); }

  int ExecuteString(const char *statement, int) override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    if (!usable()) return error_.code;
    KWO_MessageResetSysvErrorState();
    int left = 0;
    // The interpreter reports errors only on its main thread: the thread that
    // runs the statement is its main thread meanwhile (one at a time, under
    // the interpreter lock).
    KWO_ULONG self = KWO_ThreadSelfId();
    KWO_ULONG prev = KWO_ThreadAssertMain(&self);
    running_ = true;
    KWO_ExecuteStr2(statement, &left);
    running_ = false;
    KWO_ThreadAssertMain(&prev);
    if (abort_seen_.exchange(false)) {
      SetError(KWO_BML_ERR_ABORTED, "Command aborted.");
      KWO_MessageResetSysvErrorState();
      KWO_ExecuteStr("RETALL");
      return KWO_BML_ERR_ABORTED;
    }
    if (left) {
      // The host process stays: clean the interpreter up and refuse from now on.
      KWO_Cleanup(1);
      g_exited = true;
      SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText);
      return KWO_BML_ERR_SERVER_EXITED;
    }
    int code = KWO_SysvErrorCodeValue();
    if (code == 0) return 0;
    const KWO_SYSV_ERROR_STATE *st = KWO_SysvErrorStateAddr();
    SetError(code, st->msg.s && st->msg.slen > 0 ? std::string(st->msg.s, st->msg.slen) : "");
    return code;
  }

  // Asks the interpreter to stop until the running statement has ended, at
  // most 5 s; a request given just before the statement began is repeated.
  void Abort() override {
    if (!running_) return;
    interrupt_requested_ = true;
    abort_seen_ = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running_ && std::chrono::steady_clock::now() < until) {
      KWO_BailOut(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    interrupt_requested_ = false;
  }

  KWO_VARIABLE *GetVariable(const char *name) override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    if (!usable()) return nullptr;
    KWO_VARIABLE *v = KWO_FindNamedVariable(upper(name).c_str(), 0);
    return v && v->type != TYP_UNDEFINED ? v : nullptr;
  }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> abort_seen_{false};

  bool usable() {
    if (g_exited) return SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), false;
    if (!g_initialised) return SetError(-1, "Failed to load KWO."), false;
    return true;
  }
};

}  // namespace

CKwoAccess *NewInProc() { return new CKwoInProc(); }

}  // namespace kwo_bml
