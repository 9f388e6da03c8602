// Base operations of the back-end interface: the error state and the
// process-wide relays through which back ends hand events to the front.
#include "access.h"

#include <chrono>
#include <thread>

#include <cstring>

namespace kwo_bml {

namespace {

// One relay: a function, a registration count and a lock. A second
// registration keeps the first function and only raises the count; the
// function is cleared when the count falls to zero.
template <typename Fn>
struct Relay {
  std::recursive_mutex lock;
  Fn fn = nullptr;
  int count = 0;

  int Register(Fn f) {
    if (!f) return 0;
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!fn) fn = f;
    count++;
    return 1;
  }
  void Unregister() {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (count > 0 && --count == 0) fn = nullptr;
  }
};

Relay<OutputRelay> g_output;
Relay<NotifyRelay> g_notify;
Relay<InteractiveRelay> g_interactive;

}  // namespace

void CKwoAccess::SetError(int code, const std::string &msg) {
  error_msg_ = msg;
  error_ = KWO_SYSV_ERROR_STATE{};
  error_.code = code;
  error_.msg.s = error_msg_.data();
  error_.msg.slen = static_cast<int32_t>(error_msg_.size());
}

int CKwoAccess::CheckImport(const char *name, const KWO_VARIABLE &value) {
  const KWO_ARRAY *src = value.value.arr;
  if (!(value.flags & VAR_ARRAY) || !src || !src->data || src->n_dim < 1 || src->n_dim > KWO_MAX_ARRAY_DIM)
    return SetError(-1, "Invalid array descriptor for variable: '" + std::string(name) + "'."), 0;
  if (value.type == TYP_STRING || value.type == TYP_STRUCT || value.type == TYP_POINTER ||
      value.type == TYP_OBJREF || value.type == TYP_UNDEFINED || value.type > TYP_ULONG64)
    return SetError(-1, std::string("Array transfer of this type is not supported for variable: '") + name + "'."), 0;
  return 1;
}

void CKwoAccess::InterruptUntilStopped(const std::atomic<bool> &running, const std::function<void()> &poke) {
  interrupt_requested_ = true;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running && std::chrono::steady_clock::now() < until) {
    poke();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  interrupt_requested_ = false;
}

int CKwoAccess::RegisterOutputCallback(OutputRelay fn) { return g_output.Register(fn); }
void CKwoAccess::UnregisterOutputCallback() { g_output.Unregister(); }
int CKwoAccess::RegisterNotifyCallback(NotifyRelay fn) { return g_notify.Register(fn); }
void CKwoAccess::UnregisterNotifyCallback() { g_notify.Unregister(); }

void CKwoAccess::DispatchOutput(const char *process, const char *text) {
  if (!text || !*text) return;
  std::lock_guard<std::recursive_mutex> g(g_output.lock);
  if (g_output.fn) g_output.fn(process, text);
}

int CKwoAccess::RegisterInteractiveCallback(InteractiveRelay fn) { return g_interactive.Register(fn); }
void CKwoAccess::UnregisterInteractiveCallback() { g_interactive.Unregister(); }
void CKwoAccess::DispatchInteractive(const char *process, int code, const void *body) {
  std::lock_guard<std::recursive_mutex> g(g_interactive.lock);
  if (g_interactive.fn) g_interactive.fn(process, code, body);
}

int64_t CKwoAccess::DispatchNotify(const char *process, int code, const char *name, const char *value) {
  std::lock_guard<std::recursive_mutex> g(g_notify.lock);
  return g_notify.fn ? g_notify.fn(process, code, name, value) : 0;
}

}  // namespace kwo_bml
