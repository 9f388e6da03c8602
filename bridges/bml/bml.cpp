// Front of the bridge layer: the wrapper registry, the last-error convention,
// statement execution and the transfer of scalar values as generated
// statements that rebuild each value bit for bit.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access.h"

namespace kwo_bml {
namespace {

constexpr size_t kMaxCommand = 32768;
const char kCookieText[] = "Cookie does not map to any known wrapper objects.";
const char kArgsText[] = "Arguments are invalid for this call.";
const char kLimitText[] =
    "Command exceeds the maximum bridge command length of 32768.  (Each occurrence of a single quote is "
    "replaced with two single quotes during command processing.  This may cause the expanded command "
    "length to exceed the allowed maximum.)";

// The last error is kept per thread so that concurrent callers never read
// each other's text.
struct LastError {
  int code = 0;
  std::string text = "BML in initialized state.";
};
thread_local LastError t_error;

int fail(int code, const std::string &text) {
  t_error.code = code;
  t_error.text = text.substr(0, kMaxCommand - 1);
  return code;
}

struct Wrapper {
  int cookie = 0;
  std::string process_name;  // upper-cased; empty in process
  bool in_process = true;
  std::unique_ptr<CKwoAccess> backend;
  bool started = false;
};

struct Layer {
  std::recursive_mutex lock;
  bool initialised = false;
  SessionOptions options;
  int next_cookie = KWO_BML_FIRST_COOKIE;
  std::map<int, std::shared_ptr<Wrapper>> wrappers;
};

Layer &layer() {
  static Layer l;
  return l;
}

std::shared_ptr<Wrapper> find(int cookie) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  auto it = l.wrappers.find(cookie);
  return it == l.wrappers.end() ? nullptr : it->second;
}

int parse_config(const KWO_BML_ProcessConfig *config, SessionOptions &out) {
  if (!config || !(config->mask & 1)) return 0;
  int c = config->control_context;
  if (c != 1 && c != 2 && c != 4) return fail(-1, "Invalid control context: " + std::to_string(c));
  out.control_context = c;
  return 0;
}

int initialise(const KWO_BML_ProcessConfig *config) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  if (l.initialised && !config) return 0;
  SessionOptions opts;
  if (parse_config(config, opts)) return t_error.code;
  l.options = opts;
  l.initialised = true;
  return 0;
}

// Names pasted into statements must be identifiers; anything else could
// change the meaning of the generated statement.
bool is_identifier(const char *name) {
  if (!name || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (const char *p = name + 1; *p; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '$') return false;
  return true;
}

int refuse_name(const char *name) { return fail(-1, std::string("Invalid identifier: '") + (name ? name : "") + "'"); }

// Error details after a failed statement.
int error_details(Wrapper &w) {
  fail(-1, "Could not get KWO error information.");
  if (const KWO_SYSV_ERROR_STATE *st = w.backend->GetErrorState()) {
    if (st->code == -933) {
      t_error.code = 0;
    } else if (st->msg.s && st->msg.slen > 0) {
      fail(st->code, std::string(st->msg.s, st->msg.slen));
    } else if (st->code != 0) {
      t_error.code = st->code;
    }
  }
  if (w.in_process && t_error.code != KWO_BML_ERR_SERVER_EXITED) w.backend->Reset();
  return t_error.code;
}

int execute(Wrapper &w, const std::string &statement, int save_flag) {
  if (statement.empty()) return 0;
  if (statement.size() >= kMaxCommand) return fail(-1, kLimitText);
  int r = w.backend->ExecuteString(statement.c_str(), save_flag);
  if (r == 0) return 0;
  if (r == KWO_BML_ERR_ABORTED) return fail(KWO_BML_ERR_ABORTED, "Command aborted.");
  return error_details(w);
}

const char *type_name(int type) {
  static const char *names[] = {"KWO_TYP_UNDEF",   "KWO_TYP_BYTE",   "KWO_TYP_INT",     "KWO_TYP_LONG",
                                "KWO_TYP_FLOAT",   "KWO_TYP_DOUBLE", "KWO_TYP_COMPLEX", "KWO_TYP_STRING",
                                "KWO_TYP_STRUCT",  "KWO_TYP_DCOMPLEX", "KWO_TYP_PTR",   "KWO_TYP_OBJREF",
                                "KWO_TYP_UINT",    "KWO_TYP_ULONG",  "KWO_TYP_LONG64",  "KWO_TYP_ULONG64"};
  return type >= 0 && type <= 15 ? names[type] : "KWO_TYP_UNDEF";
}

// A 32-bit pattern as a LONG constant. The most negative value has no
// literal of its own (2147483648L is out of range), so it is written as a sum.
std::string long_text(int32_t v) {
  return v == INT32_MIN ? "-2147483647L-1L" : std::to_string(v) + "L";
}
std::string long64_text(int64_t v) {
  return v == INT64_MIN ? "-9223372036854775807LL-1LL" : std::to_string(v) + "LL";
}
template <typename T, typename F>
T bits_of(F f) {
  T t;
  std::memcpy(&t, &f, sizeof t);
  return t;
}

// Output callbacks of the layer's callers, each with a reference count.
std::recursive_mutex g_callbacks_lock;
std::vector<std::pair<KWO_BML_OutputCallback, int>> g_callbacks;

// Relay target: every output line of every session goes to each callback.
void front_output(const char *process, const char *text) {
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto &cb : g_callbacks) cb.first(process, text);
}

}  // namespace

// Statement that assigns a scalar record to a variable, or empty with the
// last error set.
std::string ScalarStatement(const char *name, const KWO_VARIABLE &v) {
  std::string n(name), value;
  const KWO_ALLTYPES &x = v.value;
  switch (v.type) {
    case TYP_BYTE: value = "BYTE(" + std::to_string(x.c) + ")"; break;
    case TYP_INT: value = "FIX(" + std::to_string(x.i) + ")"; break;
    case TYP_LONG: value = "LONG(" + long_text(x.l) + ")"; break;
    case TYP_FLOAT: value = "FLOAT(" + long_text(bits_of<int32_t>(x.f)) + ",0)"; break;
    case TYP_DOUBLE: value = "DOUBLE(" + long64_text(bits_of<int64_t>(x.d)) + ",0)"; break;
    case TYP_OBJREF: value = "OBJ_VALID(" + std::to_string(x.hvid) + ", /CAST)"; break;
    case TYP_UINT: value = "UINT(" + std::to_string(x.ui) + ")"; break;
    case TYP_ULONG: value = "ULONG(" + long_text(static_cast<int32_t>(x.ul)) + ")"; break;
    case TYP_LONG64: value = "LONG64(" + long64_text(x.l64) + ")"; break;
    case TYP_ULONG64: value = "ULONG64(" + std::to_string(x.ul64) + "ULL)"; break;
    case TYP_COMPLEX:
      value = "COMPLEX(FLOAT(" + long_text(bits_of<int32_t>(x.cmp.r)) + ",0),FLOAT(" +
              long_text(bits_of<int32_t>(x.cmp.i)) + ",0))";
      break;
    case TYP_DCOMPLEX:
      value = "DCOMPLEX(DOUBLE(" + long64_text(bits_of<int64_t>(x.dcmp.r)) + ",0),DOUBLE(" +
              long64_text(bits_of<int64_t>(x.dcmp.i)) + ",0))";
      break;
    case TYP_STRING: {
      if (x.str.slen <= 0) return n + " = ''";
      if (!x.str.s) {
        fail(-1, "String error.  Internal KWO string pointer is NULL for string variable: '" + n + "'.");
        return "";
      }
      value = "'";
      for (int32_t i = 0; i < x.str.slen; i++) {
        if (x.str.s[i] == '\'') value += '\'';
        value += x.str.s[i];
      }
      value += "'";
      break;
    }
    default:
      fail(-1, std::string("Unsupported parameter type: ") + type_name(v.type));
      return "";
  }
  if (n.size() + value.size() + 4 > kMaxCommand) {
    fail(-1, kLimitText);
    return "";
  }
  return n + " = " + value;
}

}  // namespace kwo_bml

using namespace kwo_bml;

extern "C" {

int KWO_BML_Initialize(KWO_BML_ProcessConfig *config) { return initialise(config); }

void KWO_BML_Release(void) {
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  l.initialised = false;
  l.options = SessionOptions{};
}

int KWO_BML_CreateKWOInstance(const char *process_name, KWO_BML_ProcessConfig *config) {
  if (initialise(config)) return -1;
  SessionOptions opts = layer().options;
  if (parse_config(config, opts)) return -1;
  bool in_process = !process_name || !*process_name;
  if (!in_process || opts.control_context != 1)
    return fail(-1, "Out-of-process sessions are not available in this build.");
  auto w = std::make_shared<Wrapper>();
  w->backend.reset(NewInProc());
  if (!CKwoAccess::RegisterOutputCallback(front_output)) return fail(-1, "Could not connect with KWO.");
  Layer &l = layer();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  w->cookie = l.next_cookie++;
  l.wrappers[w->cookie] = w;
  return w->cookie;
}

int KWO_BML_StartKWOInstance(int cookie) {
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (w->backend->Start(w->in_process ? nullptr : w->process_name.c_str(), layer().options)) {
    w->started = true;
    return 0;
  }
  const KWO_SYSV_ERROR_STATE *st = w->backend->GetErrorState();
  if (st && st->msg.s && st->msg.slen > 0) return fail(st->code, std::string(st->msg.s, st->msg.slen));
  return fail(-1, "Failed to load KWO.");
}

int KWO_BML_DestroyKWOInstance(int cookie) {
  std::shared_ptr<Wrapper> w;
  {
    Layer &l = layer();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.wrappers.find(cookie);
    if (it == l.wrappers.end()) return 0;
    w = it->second;
    l.wrappers.erase(it);
  }
  w->backend->Stop();
  CKwoAccess::UnregisterOutputCallback();
  return 0;
}

int KWO_BML_DestroyKWOProcess(int cookie) { return KWO_BML_DestroyKWOInstance(cookie); }

int KWO_BML_CreateKWOProcess(const char *process_name, KWO_BML_ProcessConfig *config) {
  int cookie = KWO_BML_CreateKWOInstance(process_name, config);
  if (cookie < 0) return -1;
  if (KWO_BML_StartKWOInstance(cookie) != 0) {
    LastError keep = t_error;
    KWO_BML_DestroyKWOInstance(cookie);
    t_error = keep;
    return -1;
  }
  return cookie;
}

const char *KWO_BML_GetLastError(int *code) {
  if (code) *code = t_error.code;
  return t_error.text.c_str();
}

static int execute_export(int cookie, const char *statement, int save_flag) {
  if (initialise(nullptr)) return -1;
  if (!statement) return fail(-1, kArgsText);
  if (!*statement) return 0;
  if (std::strlen(statement) >= kMaxCommand) return fail(-1, kLimitText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  return execute(*w, statement, save_flag);
}

int KWO_BML_ExecuteString(int cookie, const char *statement) { return execute_export(cookie, statement, 1); }

int KWO_BML_SilentExecuteString(int cookie, const char *statement) {
  return execute_export(cookie, statement, 0);
}

KWO_VARIABLE *KWO_BML_GetKWOVariable(int cookie, const char *name) {
  if (initialise(nullptr)) return nullptr;
  if (cookie <= 0 || !name) return fail(-1, kArgsText), nullptr;
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText), nullptr;
  const char *p = name;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '!') return fail(-1, "System variables are not allowed to be retrieved."), nullptr;
  if (!is_identifier(name)) return refuse_name(name), nullptr;
  if (execute(*w, "RETALL", 0)) return nullptr;
  KWO_VARIABLE *v = w->backend->GetVariable(name);
  if (v) return v;
  const KWO_SYSV_ERROR_STATE *st = w->backend->GetErrorState();
  if (st && st->code < 0 && st->msg.s && st->msg.slen > 0)
    return fail(st->code == KWO_BML_ERR_SERVER_EXITED ? st->code : -1, std::string(st->msg.s, st->msg.slen)), nullptr;
  return fail(-1, std::string("Undefined variable: '") + name + "'"), nullptr;
}

int KWO_BML_SetKWOVariable(int cookie, const char *name, KWO_VARIABLE *value) {
  if (initialise(nullptr)) return -1;
  if (cookie <= 0 || !name || !value) return fail(-1, kArgsText);
  std::shared_ptr<Wrapper> w = find(cookie);
  if (!w) return fail(-1, kCookieText);
  if (!is_identifier(name)) return refuse_name(name);
  if (value->flags & VAR_ARRAY) return fail(-1, "Array transfer is not available in this build.");
  std::string statement = ScalarStatement(name, *value);
  if (statement.empty()) return t_error.code;
  if (int r = execute(*w, "RETALL", 0)) return r;
  return execute(*w, statement, 1);
}

int KWO_BML_RegisterOutputCallback(KWO_BML_OutputCallback fn) {
  if (!fn) return fail(-1, kArgsText);
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto &cb : g_callbacks)
    if (cb.first == fn) return ++cb.second, 0;
  g_callbacks.emplace_back(fn, 1);
  return 0;
}

int KWO_BML_UnregisterOutputCallback(KWO_BML_OutputCallback fn) {
  std::lock_guard<std::recursive_mutex> g(g_callbacks_lock);
  for (auto it = g_callbacks.begin(); it != g_callbacks.end(); ++it)
    if (it->first == fn) {
      if (--it->second <= 0) g_callbacks.erase(it);
      return 0;
    }
  return fail(-1, "Output callback is not registered.");
}

}  // extern "C"
