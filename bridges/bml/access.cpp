// Base operations of the back-end interface: the error state and the
// process-wide relays through which back ends hand events to the front.
#include "access.h"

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

}  // namespace

void CKwoAccess::SetError(int code, const std::string &msg) {
  error_msg_ = msg;
  error_ = KWO_SYSV_ERROR_STATE{};
  error_.code = code;
  error_.msg.s = error_msg_.data();
  error_.msg.slen = static_cast<int32_t>(error_msg_.size());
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

int64_t CKwoAccess::DispatchNotify(const char *process, int code, const char *name, const char *value) {
  std::lock_guard<std::recursive_mutex> g(g_notify.lock);
  return g_notify.fn ? g_notify.fn(process, code, name, value) : 0;
}

}  // namespace kwo_bml
