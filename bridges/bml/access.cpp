// Base operations of the back-end interface: the error state and the
// process-wide relays through which back ends hand events to the front.
#include "access.h"

#include <cstdint>
#include <cstring>

#include "loader.h"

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
  // Held while the registered function runs, so Unregister on another thread waits for a call in
  // progress. It is recursive so that the function may itself register, unregister or dispatch on
  // the same thread without deadlock.
  std::recursive_mutex lock;
  Fn fn = nullptr;
  int count = 0;

  // Returns 0 for null and counts nothing, so such a call needs no Unregister. After Register(A)
  // and Register(B) the count is 2 and A gets the events; two Unregister calls are needed to clear
  // it.
  int Register(Fn f) {
    if (!f) return 0;
    std::lock_guard<std::recursive_mutex> g(lock);
    if (!fn) fn = f;
    count++;
    return 1;
  }
  void Unregister() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // The test for a positive count makes a surplus Unregister do nothing, instead of driving the
    // count negative and upsetting later registrations.
    if (count > 0 && --count == 0) fn = nullptr;
  }
};

Relay<OutputRelay> g_output;
Relay<NotifyRelay> g_notify;
Relay<InteractiveRelay> g_interactive;

}  // namespace

// The mask bits decide which fields of the record are read. Parsing stops at the first error and
// leaves in OUT what was set before it, so OUT is complete only when the result is "".
std::string ParseProcessConfig(const KWO_BML_ProcessConfig *config, SessionOptions &out) {
  // Taken before the null test, so a call without a configuration still gets the debug level.
  int level = GetBridgeDebugLevel();
  if (level == 1 || level == 2) out.debug_level.Set(level);
  if (!config) return "";
  // strnlen bounds the read as well as the copy; longer text is cut without an error.
  auto keep = [](const char *text, size_t most) { return std::string(text, strnlen(text, most)); };
  if (config->mask & 0x2) {
    int c = config->stdout_capture;
    if (c == 2) {
      if (!config->capture_file || !*config->capture_file) return "Filename to capture stdout is NULL.";
      out.capture_file = keep(config->capture_file, 1023);
    } else if (c != 0 && c != 1) {
      return "Unsupported capture stdout value.";
    }
    out.stdout_capture.Set(c);
  }
  if (config->mask & 0x4) {
    if (!config->client_directory || !*config->client_directory) return "The specified KWO client directory is NULL.";
    out.client_directory = keep(config->client_directory, 1023);
  }
  if (config->mask & 0x8) {
    if (!config->server_directory || !*config->server_directory) return "The specified OPS server directory is NULL.";
    // An explicit server directory wins: the architecture is looked at only when bit 0x8 is clear.
    out.server_directory = keep(config->server_directory, 1023);
  } else if ((config->mask & 0x80) && config->architecture && *config->architecture) {
    // The first blank-separated word counts.
    std::string word(config->architecture);
    // "-64 x" gives "-64" and so 2. Without a blank, find returns npos and the whole text is kept.
    // An unknown word, or a leading blank that leaves an empty one, gives 0 and is ignored without
    // an error.
    word = word.substr(0, word.find(' '));
    int arch = (word == "32" || word == "-32" || word == "/32") ? 1 : (word == "64" || word == "-64" || word == "/64") ? 2 : 0;
    if (arch) {
      std::string dir, why;
      if (!LocateBinDirectoryForArchitecture(arch, dir, 1024, &why))
        return "Could not located KWO bin directory for requested architecture.";
      out.server_directory = dir;
    }
  }
  if (config->mask & 0x100) out.process_name = config->process_name ? keep(config->process_name, 127) : "";
  if (config->mask & 0x10) out.init_options.Set(static_cast<int64_t>(config->init_options));
  if (config->mask & 0x20) {
    if (config->argc <= 0 || !config->argv) return "Invalid or NULL command line arguments.";
    // Replaces the whole list. Null entries are skipped, so three entries "-a", null, "b" become
    // "kwo", "-a", "b".
    out.arguments = {"kwo"};
    for (int i = 0; i < config->argc; i++)
      if (config->argv[i]) out.arguments.push_back(config->argv[i]);
    out.has_command_line = true;
  }
  // Handled last because contexts 2 and 4 fall back on the directories parsed above.
  if (config->mask & 0x1) {
    int c = config->control_context;
    if (c == 0) return "Control not set.";
    if (c == 1) {
      out.exit_routine.Set(0);
      out.strict_parameter_types.Set(1);
      out.object_transfer.Set(1);
    } else if (c == 2) {
      out.object_transfer.Set(0);
    } else if (c == 4) {
      out.interactive_mode.Set(1);
    } else {
      return "Unsupported control context.";
    }
    // The directory found by searching for kwo_opserver comes first, then the client directory; if
    // neither exists the field stays empty.
    if ((c == 2 || c == 4) && out.server_directory.empty()) {
      std::string dir;
      if (LocateBinDirectory(dir, 1024, "kwo_opserver"))
        out.server_directory = dir;
      else if (!out.client_directory.empty())
        out.server_directory = out.client_directory;
    }
    out.control_context = c;
  }
  return "";
}

// The record's message points into error_msg_, not to a copy, so it holds only until the next
// change of that string.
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
  // Object references travel as heap ids (the front sends them as ULONG);
  // structures and pointers have no caller form.
  if (value.type == TYP_STRUCT || value.type == TYP_POINTER || value.type == TYP_OBJREF ||
      value.type == TYP_UNDEFINED || value.type > TYP_ULONG64)
    return SetError(-1, std::string("Array transfer of this type is not supported for variable: '") + name + "'."), 0;
  if (value.type == TYP_STRING) {
    // Every element descriptor must lie inside the block the caller describes.
    KWO_MEMINT n = ElementCount(*src);
    // A count of -1 is caught before the unsigned cast could make it huge. Dividing the block
    // length, rather than multiplying the count, avoids overflow.
    if (n < 1 || static_cast<KWO_UMEMINT>(n) > static_cast<KWO_UMEMINT>(src->arr_len) / sizeof(KWO_STRING))
      return SetError(-1, "Invalid array descriptor for variable: '" + std::string(name) + "'."), 0;
    const auto *elts = reinterpret_cast<const KWO_STRING *>(src->data);
    // A null pointer is accepted for a string of length 0.
    for (KWO_MEMINT i = 0; i < n; i++)
      if (elts[i].slen < 0 || (elts[i].slen > 0 && !elts[i].s))
        return SetError(-1, "String error.  Internal KWO string pointer is NULL for string variable: '" +
                                std::string(name) + "'."), 0;
  }
  return 1;
}

KWO_MEMINT CKwoAccess::ElementCount(const KWO_ARRAY &a) {
  KWO_MEMINT n = 1;
  for (int i = 0; i < a.n_dim; i++) {
    // The overflow test comes before the multiplication: for 2000000000, 2000000000 and 3, n is
    // 4e18 at the last step, above INT64_MAX / 3 (about 3.07e18), so the result is -1.
    if (a.dim[i] < 1 || n > INT64_MAX / a.dim[i]) return -1;
    n *= a.dim[i];
  }
  return n;
}

// Returns nothing about the outcome: after the time limit RUNNING may still be set, and the
// request flag is cleared either way. If RUNNING is already clear, POKE is not called.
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
  // The lock spans both the test and the call, so the function cannot be cleared between them, and
  // output from several threads is passed on one call at a time.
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
  // Without a relay the answer is 0, which a caller cannot tell from a relay that returned 0.
  return g_notify.fn ? g_notify.fn(process, code, name, value) : 0;
}

}  // namespace kwo_bml
