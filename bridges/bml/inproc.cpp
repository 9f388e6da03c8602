// In-process back end: the interpreter of this process. All in-process
// wrappers share the one interpreter; it is initialised by the first Start.
// EXIT in a statement cleans the interpreter up and returns to the caller
// instead of ending the host process; every later operation then fails with
// the server-exited code.
#include <kwo/exec.h>
#include <kwo/runtime.h>

#include <kwo/values.h>
#include <kwo/strings.h>
#include <kwo/structs.h>
#include <kwo/registry.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Arrays imported from a caller. A shared one uses the caller's memory; at
// the end of the transaction a shared block that the session still holds is
// swapped for a copy of its own, wherever the descriptor went meanwhile
// (another variable, a heap pointer), so the caller may free its memory.
struct Imported {
  KWO_ARRAY *desc;
  bool owned;  // data came from malloc and is freed with the descriptor
};
std::map<KWO_ULONG64, Imported> g_imported;
KWO_ULONG64 g_next_import = 1;

void on_array_free(UCHAR *data, KWO_ULONG64 id) {
  std::lock_guard<std::recursive_mutex> g(g_interp_lock);
  auto it = g_imported.find(id);
  if (it == g_imported.end()) return;
  if (it->second.owned) std::free(data);
  g_imported.erase(it);
}

std::string upper(const char *s) {
  std::string u(s);
  for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

class CKwoInProc : public CKwoAccess {
 public:
  int Start(const char *, const SessionOptions &options) override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    if (g_exited) return SetError(KWO_BML_ERR_SERVER_EXITED, kExitedText), 0;
    if (!g_initialised) {
      KWO_INIT_OPTIONS init{};
      // A full (compiling) interpreter that never changes the host's
      // current directory and leaves the host's interrupt handling alone.
      init.options = KWO_INIT_QUIET | KWO_INIT_NOINTERRUPT | KWO_INIT_KEEP_CWD | static_cast<uint32_t>(options.init_options.Or(0));
      if (!KWO_InitializeInternal(&init, 0, 1)) return SetError(-1, "Failed to load KWO."), 0;
      KWO_ToutPushEx(on_output, 0, 1);
      KWO_UicbRegBMLNotify(on_notify);
      g_initialised = true;
      // A session made from an in-process configuration keeps its
      // interpreter: EXIT fails in it instead of ending it.
      if (options.exit_routine.Is(0)) {
        ExecuteString(kDisableExit, 0);
        Reset();
      }
    }
    return 1;
  }

  void Stop() override {}

  // After a failed statement: the error state is cleared and a statement
  // that stopped inside a routine returns to the main level, where the
  // layer's variables live.
  void Reset() override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    ClearErrorState();
    if (!g_initialised || g_exited) return;
    KWO_ULONG self = KWO_ThreadSelfId();
    KWO_ULONG prev = KWO_ThreadAssertMain(&self);
    KWO_MessageResetSysvErrorState();
    KWO_ExecuteStr("RETALL");
    KWO_MessageResetSysvErrorState();
    KWO_ThreadAssertMain(&prev);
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
      CKwoAccess::DispatchNotify(nullptr, 0, "OPS_NOTIFY_EXIT", nullptr);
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
    abort_seen_ = true;
    InterruptUntilStopped(running_, [] { KWO_BailOut(1); });
  }

  int ImportVariable(const char *name, const KWO_VARIABLE &value, int copy) override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    if (!usable()) return 0;
    if (!CheckImport(name, value)) return 0;
    const KWO_ARRAY *src = value.value.arr;
    if (value.type == TYP_STRING) return ImportStrings(name, *src);
    UCHAR *data = src->data;
    if (copy) {
      data = static_cast<UCHAR *>(std::malloc(static_cast<size_t>(src->arr_len ? src->arr_len : 1)));
      if (!data) return SetError(-1, "Memory allocation failed."), 0;
      std::memcpy(data, src->data, static_cast<size_t>(src->arr_len));
    }
    KWO_ULONG self = KWO_ThreadSelfId();
    KWO_ULONG prev = KWO_ThreadAssertMain(&self);
    KWO_VARIABLE *v = nullptr;
    try {
      v = KWO_ImportNamedArray(upper(name).c_str(), src->n_dim, src->dim, value.type, data, nullptr, nullptr);
    } catch (...) {
      v = nullptr;
    }
    KWO_ThreadAssertMain(&prev);
    if (!v || !(v->flags & VAR_ARRAY)) {
      if (copy) std::free(data);
      return SetError(-1, "Could not create the array variable: '" + std::string(name) + "'."), 0;
    }
    KWO_ARRAY *a = v->value.arr;
    KWO_ULONG64 id = g_next_import++;
    a->free_cb = reinterpret_cast<void (*)(void)>(on_array_free);
    a->cb_arg = id;
    a->flags |= KWO_A_FREECB2;
    g_imported[id] = Imported{a, copy != 0};
    return 1;
  }

  void ReleaseTransfers() override {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    for (auto &[id, rec] : g_imported) {
      if (rec.owned) continue;
      KWO_ARRAY *a = rec.desc;
      auto *own = static_cast<UCHAR *>(std::malloc(static_cast<size_t>(a->arr_len ? a->arr_len : 1)));
      if (!own) continue;  // keeps sharing rather than losing the data
      std::memcpy(own, a->data, static_cast<size_t>(a->arr_len));
      a->data = own;
      rec.owned = true;
    }
  }

  // True while the session still uses the caller's block without a copy.
  static bool Shares(const UCHAR *data) {
    std::lock_guard<std::recursive_mutex> g(g_interp_lock);
    for (auto &[id, rec] : g_imported)
      if (!rec.owned && rec.desc->data == data) return true;
    return false;
  }

  // A STRING array always becomes the session's own: each element's text is
  // copied into the interpreter's string storage, so the caller's texts are
  // never referred to after the call.
  int ImportStrings(const char *name, const KWO_ARRAY &src) {
    KWO_MEMINT n = ElementCount(src);  // checked by CheckImport
    const auto *in = reinterpret_cast<const KWO_STRING *>(src.data);
    KWO_ULONG self = KWO_ThreadSelfId();
    KWO_ULONG prev = KWO_ThreadAssertMain(&self);
    bool ok = false;
    KWO_VARIABLE *tmp = nullptr;
    try {
      auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, src.n_dim, src.dim, 1, &tmp));
      for (KWO_MEMINT i = 0; i < n; i++)
        if (in[i].slen > 0) KWO_StrStore(&out[i], std::string(in[i].s, static_cast<size_t>(in[i].slen)).c_str());
      if (KWO_VARIABLE *dst = KWO_GetVarAddr1(upper(name).c_str(), 1)) {
        KWO_VarCopy(tmp, dst);  // the variable takes the temporary over
        tmp = nullptr;
        ok = true;
      }
    } catch (...) {
      ok = false;
    }
    if (tmp) {
      try {
        KWO_Deltmp(tmp);
      } catch (...) {
      }
    }
    KWO_ThreadAssertMain(&prev);
    if (!ok) return SetError(-1, "Could not create the array variable: '" + std::string(name) + "'."), 0;
    return 1;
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
bool InProcShares(const UCHAR *data) { return CKwoInProc::Shares(data); }

}  // namespace kwo_bml
