// Base operations of the back-end interface: the error state and the
// process-wide output relay.
#include "access.h"

#include <cstring>

namespace kwo_bml {

namespace {
std::recursive_mutex g_relay_lock;
OutputRelay g_output_fn = nullptr;
int g_output_count = 0;
NotifyRelay g_notify_fn = nullptr;
int g_notify_count = 0;
}  // namespace

int CKwoAccess::RegisterNotifyCallback(NotifyRelay fn) {
  if (!fn) return 0;
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  if (!g_notify_fn) g_notify_fn = fn;
  g_notify_count++;
  return 1;
}

void CKwoAccess::UnregisterNotifyCallback() {
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  if (g_notify_count > 0 && --g_notify_count == 0) g_notify_fn = nullptr;
}

int64_t CKwoAccess::DispatchNotify(const char *process, int code, const char *name, const char *value) {
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  return g_notify_fn ? g_notify_fn(process, code, name, value) : 0;
}

void CKwoAccess::SetError(int code, const std::string &msg) {
  error_msg_ = msg;
  error_ = KWO_SYSV_ERROR_STATE{};
  error_.code = code;
  error_.msg.s = error_msg_.data();
  error_.msg.slen = static_cast<int32_t>(error_msg_.size());
}

// A second registration keeps the first function and only raises the count.
int CKwoAccess::RegisterOutputCallback(OutputRelay fn) {
  if (!fn) return 0;
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  if (!g_output_fn) g_output_fn = fn;
  g_output_count++;
  return 1;
}

void CKwoAccess::UnregisterOutputCallback() {
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  if (g_output_count > 0 && --g_output_count == 0) g_output_fn = nullptr;
}

void CKwoAccess::DispatchOutput(const char *process, const char *text) {
  if (!text || !*text) return;
  std::lock_guard<std::recursive_mutex> g(g_relay_lock);
  if (g_output_fn) g_output_fn(process, text);
}

}  // namespace kwo_bml
