// kwo_machine: drives one interpreter session through JSON-RPC 2.0 messages
// on standard input and standard output (pipes, a connected socket or a
// file). Requests map onto the session server's exports; the session's
// events come back as notifications, and the events that need an answer as
// questions that block the asking thread until the client answers.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <string_view>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include "jsonrpc_text.h"
#include "kwo.h"
#include "kwo/ips.h"
#include "launch.hpp"

namespace {

using rapidjson::Document;
using rapidjson::Value;
using Clock = std::chrono::steady_clock;

// Session states set by the callbacks; the last event wins.
enum { ST_READY = 4, ST_EXIT_DONE = 16, ST_DEATH = 32, ST_SERVER_EXIT = 64, ST_ENDED = 0x70 };
std::atomic<int> g_state{0};
int g_client = 0;
// The status the session's EXIT gave, once it has given one.
std::atomic<int> g_exit_status{0};
std::atomic<bool> g_exit_given{false};
// The client has asked for the exit.
bool g_exit_requested = false;
// How long the end of input waits for the exit the client asked for, after
// stopping a statement that it waits behind: an engine in its own process
// may take seconds to end on a busy machine (its exit handlers, a
// sanitizer's leak check), and the exit's status is the session's answer.
constexpr int kRequestedExitWaitMs = 30000;

// Exit status when the engine process ends without the session's exit
// (the request loop's results are 0, -1, -2 and -3).
constexpr int kExitEngineLost = -4;

// Wakes the request loop when the session ends on its own (an EXIT in a
// statement), which would otherwise wait for the client's next write.
int g_wake[2] = {-1, -1};
void wake_request_loop() {
  char c = 0;
  if (g_wake[1] >= 0)
    while (::write(g_wake[1], &c, 1) < 0 && errno == EINTR) {
    }
}

// An exec with the wait flag runs on a thread of its own while the request
// loop reads on: the statement may ask a question, and only that loop reads
// the answer. Other requests wait until the exec has returned, as if the
// loop itself had waited. The thread wakes the loop through this pipe.
// isQueueEmpty runs the same way: with the engine in its own process its
// reply is read by the thread that asks the questions, so it cannot come
// while a question waits for the answer that only this loop reads.
std::atomic<int> g_exec_waiting{0};
int g_exec_done[2] = {-1, -1};

// The channel to the client: private descriptors taken from standard input
// and output at start. The process's standard output then is a pipe whose
// data become tout notifications (what SPAWN children, Python or the core
// write there), and its standard input is /dev/null, so nothing but this
// program reads or writes the client's messages.
int g_in_fd = 0, g_out_fd = 1;

// ------------------------------------------------------------ output

std::mutex g_out;
bool g_ready_sent = false;
std::string g_early;
// Replies of the main thread wait here while more client input is already
// buffered (pipelined requests), and go out in one write before the reader
// would block; a message of any other thread takes them along at once.
std::string g_pending;
thread_local bool t_defer = false;


void write_all(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(g_out_fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // EPIPE and the like: the client is gone, the message is lost
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void flush_pending() {
  std::lock_guard<std::mutex> lock(g_out);
  if (!g_pending.empty()) write_all(g_pending.data(), g_pending.size());
  g_pending.clear();
}

// One message, built as lines (two spaces of indentation per level) and
// written in a single write under the output lock, so that messages from
// several threads never interleave.
class Msg {
 public:
  Msg() { line(0, "{"); line(1, "\"jsonrpc\": \"2.0\","); }
  Msg &line(int level, const std::string &text) {
    s_.append(static_cast<size_t>(2 * level), ' ');
    s_ += text;
    s_ += '\n';
    return *this;
  }
  // A member line `"key": value,` with the value written as given.
  Msg &member(int level, const char *key, std::string_view value, bool comma = true) {
    s_.append(static_cast<size_t>(2 * level), ' ');
    s_ += '"';
    s_ += key;
    s_ += "\": ";
    s_ += value;
    if (comma) s_ += ',';
    s_ += '\n';
    return *this;
  }
  Msg &member(int level, const char *key, long long value, bool comma = true) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, value);
    return member(level, key, std::string_view(b, static_cast<size_t>(r.ptr - b)), comma);
  }
  // A member with a text value, escaped.
  Msg &text(int level, const char *key, std::string_view value, bool comma = true) {
    s_.append(static_cast<size_t>(2 * level), ' ');
    s_ += '"';
    s_ += key;
    s_ += "\": \"";
    jrpc::escape_append(s_, value.data(), value.size());
    s_ += comma ? "\",\n" : "\"\n";
    return *this;
  }
  Msg &linef(int level, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char local[1024];
    int n = vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < sizeof local) {
      line(level, local);
    } else if (n >= 0) {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      vsnprintf(big.data(), big.size(), fmt, ap2);
      big.resize(static_cast<size_t>(n));
      line(level, big);
    }
    va_end(ap2);
    return *this;
  }
  // hold: the message waits with the pending replies for the next message
  // written (the stop reports that follow commandFinished go out together).
  void send(bool hold = false) {
    line(0, "}");
    std::lock_guard<std::mutex> lock(g_out);
    if (!g_ready_sent) {
      g_early += s_;
    } else if ((t_defer || hold) && g_pending.size() < 65536) {
      g_pending += s_;
    } else if (!g_pending.empty()) {
      g_pending += s_;
      write_all(g_pending.data(), g_pending.size());
      g_pending.clear();
    } else {
      write_all(s_.data(), s_.size());
    }
  }
  // serverReady is the first message the client sees: what the session
  // reported while starting follows it.
  void send_first() {
    line(0, "}");
    std::lock_guard<std::mutex> lock(g_out);
    s_ += g_early;
    g_early.clear();
    g_ready_sent = true;
    write_all(s_.data(), s_.size());
  }

 private:
  std::string s_;
};

std::string esc(const char *text) { return text ? jrpc::escape(text, std::strlen(text)) : std::string(); }
std::string esc(const std::string &text) { return jrpc::escape(text.data(), text.size()); }
const char *tf(bool b) { return b ? "true" : "false"; }

void error_object(int code, const std::string &message, const std::string &data_line, const std::string &id) {
  Msg m;
  m.line(1, "\"error\": {");
  m.linef(2, "\"code\": %d,", code);
  m.line(2, "\"message\": \"" + esc(message) + "\",");
  m.line(2, data_line);
  m.line(1, "},");
  m.line(1, "\"id\": " + id);
  m.send();
}

void error_internal(const std::string &text) { error_object(-32603, "Internal error.", "\"data\": \"" + esc(text) + "\"", "null"); }

// The id as written in error objects: the integer, else null.
std::string id_text(const Value &msg) {
  auto it = msg.FindMember("id");
  if (it != msg.MemberEnd() && it->value.IsInt()) return std::to_string(it->value.GetInt());
  return "null";
}

// The id of replies: the integer, or 0 without one.
int reply_id(const Value &msg) {
  auto it = msg.FindMember("id");
  return it != msg.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

const Value *member(const Value &obj, const char *name) {
  if (!obj.IsObject()) return nullptr;
  auto it = obj.FindMember(name);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

std::string str_member(const Value &obj, const char *name) {
  const Value *v = member(obj, name);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

int int_member(const Value &obj, const char *name, int fallback) {
  const Value *v = member(obj, name);
  return v && v->IsInt() ? v->GetInt() : fallback;
}

bool true_member(const Value &obj, const char *name) {
  const Value *v = member(obj, name);
  return v && v->IsTrue();
}

// ------------------------------------------------------------ questions

// One answer slot per kind of question; each has its own answered flag, so
// every value (an empty text, -9876) is a valid answer.
struct Slot {
  bool answered = false;
  long long number = 0;
  std::string text;
};

std::mutex g_q;
std::condition_variable g_q_cv;
int g_question_counter = 0;
int g_pending_id = 0;
std::string g_pending_name;
Slot g_slot;

// Writes a question, then waits until the client has answered it.
std::mutex g_one_question;
Slot ask(const char *method, Msg &m) {
  std::lock_guard<std::mutex> one_at_a_time(g_one_question);
  std::unique_lock<std::mutex> lock(g_q);
  g_slot = Slot();
  int id = ++g_question_counter;
  g_pending_id = id;
  g_pending_name = method;
  m.linef(1, "\"id\": %d", id);
  m.send();
  g_q_cv.wait(lock, [] { return g_slot.answered; });
  g_pending_id = 0;
  g_pending_name.clear();
  Slot got = g_slot;
  g_slot = Slot();
  return got;
}

Msg question_head(const char *method) {
  Msg m;
  m.line(1, std::string("\"method\": \"") + method + "\",");
  return m;
}

int take_answer(const Value &msg) {
  int id = reply_id(msg);
  {
    std::lock_guard<std::mutex> lock(g_q);
    if (g_pending_id != 0 && g_pending_id == id) {
      const Value &r = msg["result"];
      const std::string &name = g_pending_name;
      if (name == "kwoNotify") {
        g_slot.number = r.IsInt64() ? r.GetInt64() : 0;
      } else if (name == "setForegroundWindowConfirm" || name == "resetSessionConfirm") {
        g_slot.number = r.IsTrue() ? 1 : 0;
      } else {  // the text questions
        g_slot.text = r.IsString() ? std::string(r.GetString(), r.GetStringLength()) : std::string();
        if (name == "getKeyboard" && g_slot.text.size() > 127) g_slot.text.resize(127);
      }
      g_slot.answered = true;
      g_q_cv.notify_all();
      return 0;
    }
  }
  error_object(-32601, "Response does not match any requests.", "\"data\": \"\"", id_text(msg));
  return -1;
}

// ------------------------------------------------------------ waiting requests

// The ids of the requests whose reply waits for the session, so that the
// loss of the engine answers each of them.
std::mutex g_waiting_m;
std::multiset<int> g_waiting;

struct Waiting {
  int id;
  explicit Waiting(int i) : id(i) {
    std::lock_guard<std::mutex> lock(g_waiting_m);
    g_waiting.insert(id);
  }
  ~Waiting() {
    std::lock_guard<std::mutex> lock(g_waiting_m);
    g_waiting.erase(g_waiting.find(id));
  }
  Waiting(const Waiting &) = delete;
  Waiting &operator=(const Waiting &) = delete;
};

void drain_stdout();

// The engine process ended while the session still needed it (killed, or
// crashed): each waiting request gets an error, or the client one with the
// id null when none waits; a line on standard error says it, and the
// process ends at once (the calls waiting for the engine get no answer).
void on_engine_lost(int, int) {
  flush_pending();
  {
    std::lock_guard<std::mutex> lock(g_out);
    g_ready_sent = true;
  }
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(g_waiting_m);
    for (int id : g_waiting) ids.push_back(std::to_string(id));
  }
  if (ids.empty()) ids.push_back("null");
  const char *why = "The engine process ended unexpectedly.";
  for (const std::string &id : ids) error_object(-32603, "Internal error.", "\"data\": \"" + esc(why) + "\"", id);
  std::fprintf(stderr, "kwo_machine: %s\n", why);
  std::fflush(stderr);
  drain_stdout();
  flush_pending();
  _exit(kExitEngineLost & 0xFF);
}

// ------------------------------------------------------------ callbacks

void notify_plain(const char *method) {
  Msg m;
  m.line(1, std::string("\"method\": \"") + method + "\"");
  m.send();
}

void notify_text(const char *method, const char *text) {
  Msg m;
  m.line(1, std::string("\"method\": \"") + method + "\",");
  m.line(1, "\"params\": \"" + esc(text) + "\"");
  m.send();
}

const char *routine_or_main(const char *r) { return r && *r ? r : "$MAIN$"; }

void breakpoint_members(Msg &m, IPS_BREAKPOINT *bp) {
  IPS_BREAKPOINT none{};
  if (!bp) bp = &none;
  m.line(2, "\"routine\": \"" + esc(routine_or_main(bp->routine)) + "\",");
  m.linef(2, "\"enabled\": %s,", tf(bp->enabled));
  m.line(2, "\"condition\": \"" + esc(bp->condition) + "\",");
  m.linef(2, "\"once\": %s,", tf(bp->once));
  m.linef(2, "\"after\": %d,", static_cast<int>(bp->after));
  m.linef(2, "\"onRecompile\": %s", tf(bp->onRecompile));
}

void on_server_ready(int) {
  g_state = ST_READY;
  Msg m;
  m.line(1, "\"method\": \"serverReady\"");
  m.send_first();
}
void on_server_exit(int) {
  notify_plain("serverExit");
  g_state = ST_SERVER_EXIT;
  wake_request_loop();
}
void send_tout(int flags, std::string_view s) {
  Msg m;
  m.line(1, "\"method\": \"tout\",");
  m.line(1, "\"params\": {");
  m.text(2, "s", s);
  m.linef(2, "\"f\": %d", flags);
  m.line(1, "}");
  m.send();
}
void on_tout(int, int flags, const char *text, int count) {
  send_tout(flags, (text && count > 0) ? std::string_view(text, strnlen(text, static_cast<size_t>(count)))
                                       : std::string_view());
}
void on_command_started(int) { notify_plain("commandStarted"); }
// A command with NOTIFY finishes with commandFinished, debugSend and
// interpreterStopped from the same thread in a row: the first two are held
// and leave with interpreterStopped in one write, so a client reading the
// reports wakes once per command instead of three times.
void on_command_finished(int) {
  Msg m;
  m.line(1, "\"method\": \"commandFinished\"");
  m.send(true);
}
void on_interpreter_stopped(int, const char *file, const char *routine, int line, int code) {
  Msg m;
  m.line(1, "\"method\": \"interpreterStopped\",");
  m.line(1, "\"params\": {");
  m.line(2, "\"file\": \"" + esc(file) + "\",");
  m.line(2, "\"routine\": \"" + esc(routine_or_main(routine)) + "\",");
  m.linef(2, "\"line\": %d,", line);
  m.linef(2, "\"errorCode\": %d", code);
  m.line(1, "}");
  m.send();
}

std::string change_list(uint8_t bits, std::initializer_list<std::pair<int, const char *>> names) {
  std::string out;
  for (auto &[bit, name] : names)
    if (bits & bit) out += (out.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  return out;
}

void write_variable(Msg &m, int L, const IPS_VAR_INFO *r, bool heap, bool more) {
  std::string name;
  if (heap) {
    char buf[2001];
    if (r->containerName) snprintf(buf, sizeof buf, "%s (id=%u)", r->containerName, r->heapId);
    else snprintf(buf, sizeof buf, "<PtrHeapVar%u>", r->heapId);
    name = buf;
  } else {
    name = r->name ? r->name : "";
  }
  const char *common = (r->attr & 0x04) && r->containerName ? r->containerName : "";
  m.line(L, "{");
  m.member(L + 1, "level", r->level);
  m.text(L + 1, "name", name);
  m.member(L + 1, "type", r->type);
  m.member(L + 1, "scalar", tf(!(r->attr & 0x10)));
  m.member(L + 1, "dims", r->ndims);
  m.text(L + 1, "index", r->displayValue ? r->displayValue : "");
  m.member(L + 1, "param", tf(r->attr & 0x01));
  m.member(L + 1, "heap", tf(heap));
  m.text(L + 1, "common", common);
  // Peers read these two the other way round from the attribute bits:
  // false when the bit (constant, editable) is set.
  m.member(L + 1, "readOnly", tf(!(r->attr & 0x02)));
  m.member(L + 1, "settable", tf(!(r->attr & 0x08)));
  m.member(L + 1, "changes", "[" + change_list(r->changed, {{0x01, "self"}, {0x02, "child"}, {0x04, "redo child"}}) + "]");
  m.text(L + 1, "value", std::string_view(r->valueText, strnlen(r->valueText, sizeof r->valueText)));
  if (r->childCount > 0 && (r->changed & 0x02) && r->firstChild) {
    m.line(L + 1, "\"children\": [");
    bool child_heap = r->type == TYP_POINTER || r->type == TYP_OBJREF;
    for (const IPS_VAR_INFO *c = r->firstChild; c; c = c->next) write_variable(m, L + 2, c, child_heap, c->next != nullptr);
    m.line(L + 1, "]");
  } else {
    m.line(L + 1, "\"children\": []");
  }
  m.line(L, more ? "}," : "}");
}

void write_frame(Msg &m, int L, const IPS_SCOPE_INFO &s, bool more) {
  m.line(L, "{");
  m.linef(L + 1, "\"level\": %d,", s.level);
  m.line(L + 1, "\"file\": \"" + esc(s.file) + "\",");
  m.line(L + 1, "\"name\": \"" + esc(s.routine) + "\",");
  m.linef(L + 1, "\"line\": %d,", s.line);
  m.line(L + 1, "\"changes\": [" +
                    change_list(s.changed, {{0x01, "routine"}, {0x08, "file"}, {0x10, "line"}, {0x04, "variables"}}) + "],");
  if (s.count > 0 && s.records) {
    m.line(L + 1, "\"variables\": [");
    for (const IPS_VAR_INFO *r = s.records; r; r = r->next) write_variable(m, L + 2, r, false, r->next != nullptr);
    m.line(L + 1, "]");
  } else {
    m.line(L + 1, "\"variables\": []");
  }
  m.line(L, more ? "}," : "}");
}

void write_stack(Msg &m, int L, const IPS_INTERPRETER_STATE &st) {
  m.line(L, "\"stack\": {");
  m.linef(L + 1, "\"changed\": %s", st.framesChanged ? "true," : "false");
  if (st.framesChanged) {
    m.line(L + 1, "\"frames\": [");
    for (int i = 0; i < st.frameCount; i++) write_frame(m, L + 2, st.frames[i], i + 1 < st.frameCount);
    m.line(L + 1, "]");
  }
  m.line(L, "},");
  m.line(L, "\"system\": [");
  if (st.sysvarScope.count > 0)
    for (const IPS_VAR_INFO *r = st.sysvarScope.records; r; r = r->next) write_variable(m, L + 1, r, false, r->next != nullptr);
  m.line(L, "]");
}

void on_debug_send(int id, const char *, int, const char *) {
  IPS_INTERPRETER_STATE *st = IPS_ClientGetInterpreterState(id);
  Msg m;
  m.line(1, "\"method\": \"debugSend\",");
  m.line(1, "\"params\": {");
  if (st) write_stack(m, 2, *st);
  m.line(1, "}");
  m.send(true);
}

void bp_notification(const char *method, const char *file, const char *first, int a, const char *second, int b,
                     IPS_BREAKPOINT *bp) {
  Msg m;
  m.line(1, std::string("\"method\": \"") + method + "\",");
  m.line(1, "\"params\": {");
  m.line(2, "\"file\": \"" + esc(file) + "\",");
  m.linef(2, "\"%s\": %d,", first, a);
  m.linef(2, "\"%s\": %d,", second, b);
  breakpoint_members(m, bp);
  m.line(1, "}");
  m.send();
}
void on_show_breakpoint(int, const char *file, int line, int state, IPS_BREAKPOINT *bp) {
  bp_notification("showBreakpoint", file, "line", line, "state", state, bp);
}
void on_breakpoint_moved(int, const char *file, int old_line, int new_line, IPS_BREAKPOINT *bp) {
  bp_notification("breakpointMoved", file, "oldLine", old_line, "newLine", new_line, bp);
}

std::string value_text(const KWO_VARIABLE *v) {
  if (!v) return "";
  if (v->flags & VAR_ARRAY) return "<unsupported-variable-type>";
  char b[64];
  switch (v->type) {
    case TYP_UNDEFINED: return "";
    case TYP_BYTE: snprintf(b, sizeof b, "%d", v->value.c); break;
    case TYP_INT: snprintf(b, sizeof b, "%d", v->value.i); break;
    case TYP_LONG: snprintf(b, sizeof b, "%d", v->value.l); break;
    case TYP_UINT: snprintf(b, sizeof b, "%u", v->value.ui); break;
    case TYP_ULONG: snprintf(b, sizeof b, "%u", v->value.ul); break;
    case TYP_LONG64: snprintf(b, sizeof b, "%lld", static_cast<long long>(v->value.l64)); break;
    case TYP_ULONG64: snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(v->value.ul64)); break;
    case TYP_FLOAT: snprintf(b, sizeof b, "%g", v->value.f); break;
    case TYP_DOUBLE: snprintf(b, sizeof b, "%g", v->value.d); break;
    case TYP_COMPLEX: snprintf(b, sizeof b, "(%g, %g)", v->value.cmp.r, v->value.cmp.i); break;
    case TYP_DCOMPLEX: snprintf(b, sizeof b, "(%g, %g)", v->value.dcmp.r, v->value.dcmp.i); break;
    case TYP_STRING:
      return v->value.str.slen > 0 && v->value.str.s ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : "";
    case TYP_POINTER:
    case TYP_OBJREF: snprintf(b, sizeof b, "%u", v->value.hvid); break;
    default: return "<unsupported-variable-type>";
  }
  return b;
}

int64_t on_kwo_notify(int, const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  Msg m = question_head("kwoNotify");
  m.line(1, "\"params\": {");
  m.line(2, "\"id\": \"" + esc(name) + "\",");
  m.line(2, "\"param1\": \"" + esc(value_text(v1)) + "\",");
  m.line(2, "\"param2\": \"" + esc(value_text(v2)) + "\"");
  m.line(1, "},");
  return ask("kwoNotify", m).number;
}
void on_open_file(int, const char *path, int compiled) {
  Msg m;
  m.line(1, "\"method\": \"openFile\",");
  m.line(1, "\"params\": {");
  m.line(2, "\"file\": \"" + esc(path) + "\",");
  m.linef(2, "\"isCompiled\": %s", tf(compiled != 0));
  m.line(1, "}");
  m.send();
}
void on_compiler_open_file(int, const char *file) { notify_text("compilerOpenFile", file); }
void on_show_compile_err(int, const char *file, int line, int ch, int start) {
  Msg m;
  m.line(1, "\"method\": \"showCompileError\",");
  m.line(1, "\"params\": {");
  m.line(2, "\"file\": \"" + esc(file) + "\",");
  m.linef(2, "\"line\": %d,", line);
  m.linef(2, "\"char\": %d,", ch);
  m.linef(2, "\"start\": %d", start);
  m.line(1, "}");
  m.send();
}
void on_runtime_error(int, const char *text) { notify_text("runtimeError", text); }
void on_modal_msg(int, const char *title, const char *text, int info, int will_exit) {
  Msg m;
  m.line(1, "\"method\": \"modalMessage\",");
  m.line(1, "\"params\": {");
  m.line(2, "\"title\": \"" + esc(title) + "\",");
  m.line(2, "\"text\": \"" + esc(text) + "\",");
  m.linef(2, "\"isInfo\": %s,", tf(info != 0));
  m.linef(2, "\"willExit\": %s", tf(will_exit != 0));
  m.line(1, "}");
  m.send();
}
// There are no windows on this platform: the answer is taken and nothing
// is brought to the front.
void on_set_foreground(int, void *) {
  Msg m = question_head("setForegroundWindowConfirm");
  ask("setForegroundWindowConfirm", m);
}
int on_reset_confirm(int) {
  Msg m = question_head("resetSessionConfirm");
  return static_cast<int>(ask("resetSessionConfirm", m).number);
}
void on_reset_done(int) { notify_plain("resetSessionDone"); }
void on_variables_changed(int) { notify_plain("variablesChanged"); }
void on_delvar(int, const char *name) {
  if (name && strcasecmp(name, "IPSUniqueGetPrefVariable") == 0) return;
  notify_text("delVar", name);
}
void on_path_change(int, const char *t) { notify_text("pathChange", t); }
void on_prompt_change(int, const char *t) { notify_text("promptChange", t); }
void on_workdir_change(int, const char *t) { notify_text("workingDirChange", t); }
void on_get_kbrd(int, int wait, int kind, char *buf128) {
  Msg m = question_head("getKeyboard");
  m.line(1, "\"params\": {");
  m.linef(2, "\"wait\": %s,", tf(wait != 0));
  m.linef(2, "\"type\": %d", kind);
  m.line(1, "},");
  Slot a = ask("getKeyboard", m);
  if (buf128) KWO_StrBase_strlcpy(buf128, a.text.c_str(), 128);
}
void read_line(const char *method, const char *prompt, char *buf, int size) {
  Msg m = question_head(method);
  m.line(1, "\"params\": {");
  m.line(2, "\"prompt\": \"" + esc(prompt) + "\",");
  m.linef(2, "\"size\": %d", size);
  m.line(1, "},");
  Slot a = ask(method, m);
  if (buf && size > 0) KWO_StrBase_strlcpy(buf, a.text.c_str(), static_cast<size_t>(size));
}
void on_read_program_line(int, const char *prompt, char *buf, int size) { read_line("readProgramLine", prompt, buf, size); }
void on_read_io_line(int, const char *prompt, char *buf, int size) { read_line("readIOLine", prompt, buf, size); }
void on_help_topic(int, const char *t) { notify_text("helpTopic", t); }
void on_death_hint(int, int) {
  notify_plain("deathHint");
  g_state = ST_DEATH;
  wake_request_loop();
}
void on_exit_done(int, int status) {
  Msg m;
  m.line(1, "\"method\": \"exitDone\",");
  m.linef(1, "\"params\": %d", status);
  m.send();
  g_exit_status = status;
  g_exit_given = true;
  g_state = ST_EXIT_DONE;
  wake_request_loop();
}

void register_callbacks(int id) {
  IPS_RegServerReady(id, on_server_ready);
  IPS_RegServerExit(id, on_server_exit);
  IPS_ToutPush(id, on_tout);
  IPS_RegCommandStarted(id, on_command_started);
  IPS_RegCommandFinished(id, on_command_finished);
  IPS_RegInterpreterStopped(id, on_interpreter_stopped);
  IPS_RegDebugSend(id, on_debug_send);
  IPS_RegShowBreakpoint(id, on_show_breakpoint);
  IPS_RegBreakpointMoved(id, on_breakpoint_moved);
  IPS_RegKWONotify(id, on_kwo_notify);
  IPS_RegOpenFile(id, on_open_file);
  IPS_RegCompilerOpenFile(id, on_compiler_open_file);
  IPS_RegShowCompileErr(id, on_show_compile_err);
  IPS_RegRuntimeError(id, on_runtime_error);
  IPS_RegModalMsg(id, on_modal_msg);
  IPS_RegSetForegroundWindow(id, on_set_foreground);
  IPS_RegResetSessionConfirm(id, on_reset_confirm);
  IPS_RegResetSessionDone(id, on_reset_done);
  IPS_RegVariablesChanged(id, on_variables_changed);
  IPS_RegDelvar(id, on_delvar);
  IPS_RegPathChange(id, on_path_change);
  IPS_RegPromptChange(id, on_prompt_change);
  IPS_RegWorkingDirChange(id, on_workdir_change);
  IPS_RegGetKbrd(id, on_get_kbrd);
  IPS_RegReadProgramLine(id, on_read_program_line);
  IPS_RegReadIOLine(id, on_read_io_line);
  IPS_RegHelpTopic(id, on_help_topic);
  IPS_RegDeathHint(id, on_death_hint);
  IPS_RegExitDone(id, on_exit_done);
  IPS_RegError(id, on_engine_lost);
}

// ------------------------------------------------------------ requests

void reply_bool(int id, bool value) {
  Msg m;
  m.linef(1, "\"result\": %s,", tf(value));
  m.linef(1, "\"id\": %d", id);
  m.send();
}

// Starts a worker for a request that waits on the interpreter; the worker
// owns copies of what it needs (its entry among the waiting requests too),
// so the request loop goes on at once.
template <class F>
void run_on_worker(F &&f) {
  std::thread(std::forward<F>(f)).detach();
}

void handle_history(int id, int limit) {
  int count = 0;
  char **list = IPS_GetRecallHistory(g_client, &count);
  int first = (limit > 0 && count > limit) ? count - limit : 0;
  Msg m;
  m.line(1, "\"result\": [");
  for (int i = first; i < count; i++) {
    jrpc::HistoryEntry e = jrpc::parse_history_entry(list[i] ? list[i] : "");
    m.line(2, "{");
    m.line(3, "\"command\": \"" + esc(e.command) + "\",");
    m.line(3, "\"date\": \"" + esc(e.date) + "\",");
    m.line(3, "\"time\": \"" + esc(e.time) + "\"");
    m.line(2, i + 1 < count ? "}," : "}");
  }
  m.line(1, "],");
  m.linef(1, "\"id\": %d", id);
  m.send();
  for (int i = 0; i < count; i++) free(list[i]);
  free(list);
}

// getVar: the session describes the variable on the interpreter thread, in
// the engine process when the interpreter runs there (pointers and objects
// are described from the heap that holds them).
void handle_get_var(int id, std::string name) {
  int type = 0;
  char buf[128];
  bool found = IPS_DescribeVar(g_client, name.c_str(), &type, buf, sizeof buf) != 0;
  std::string text = found ? buf : "";
  Msg m;
  if (!found) {
    m.line(1, "\"result\": null,");  // no such variable: the client is not left waiting
  } else {
    m.line(1, "\"result\": {");
    m.line(2, "\"name\": \"" + esc(name) + "\",");
    m.linef(2, "\"type\": %d,", type);
    m.line(2, "\"value\": \"" + esc(text) + "\"");
    m.line(1, "},");
  }
  m.linef(1, "\"id\": %d", id);
  m.send();
}

void handle_get_prefs(int id) {
  int count = 0;
  char **list = IPS_GetKWOPreferences(g_client, &count);
  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 0; i < count; i++) {
    if (!list || !list[i] || !*list[i]) continue;
    std::string t = list[i];
    size_t sp = t.find(' ');
    if (sp == std::string::npos) items.emplace_back(t, "");
    else items.emplace_back(t.substr(0, sp), t.substr(sp + 1));
  }
  Msg m;
  m.line(1, "\"result\": [");
  for (size_t i = 0; i < items.size(); i++) {
    m.line(2, "{");
    m.line(3, "\"name\": \"" + esc(items[i].first) + "\",");
    m.line(3, "\"value\": \"" + esc(items[i].second) + "\"");
    m.line(2, i + 1 < items.size() ? "}," : "}");
  }
  m.line(1, "],");
  m.linef(1, "\"id\": %d", id);
  m.send();
  IPS_GetKWOPreferencesFree();
}

int handle_set_prefs(int id, const Value *params) {
  std::vector<std::string> texts;
  if (params && params->IsArray())
    for (auto &e : params->GetArray()) {
      if (texts.size() >= 1024) break;
      texts.push_back(str_member(e, "name") + " " + str_member(e, "value"));
    }
  std::vector<char *> ptrs;
  for (auto &t : texts) ptrs.push_back(t.data());
  IPS_SetKWOPreferences(g_client, static_cast<int>(ptrs.size()), ptrs.data());
  Msg m;
  m.linef(1, "\"result\": %d,", static_cast<int>(ptrs.size()));
  m.linef(1, "\"id\": %d", id);
  m.send();
  return 0;
}

int handle_breakpoint(int id, const Value *params) {
  static const Value empty(rapidjson::kObjectType);
  const Value &p = params && params->IsObject() ? *params : empty;
  std::string file = str_member(p, "file");
  std::string cond = str_member(p, "condition");
  IPS_BREAKPOINT bp{};
  bp.file = member(p, "file") ? file.data() : nullptr;
  bp.line = static_cast<uint32_t>(int_member(p, "line", 0));
  bp.condition = member(p, "condition") ? cond.data() : nullptr;
  bp.once = true_member(p, "once");
  bp.onRecompile = true_member(p, "onRecompile");
  bp.after = static_cast<uint32_t>(int_member(p, "after", 1));
  bool set = true_member(p, "set"), clear = true_member(p, "clear");
  bool enable = true_member(p, "enable"), disable = true_member(p, "disable");
  int action = (set && !clear) ? IPS_BP_SET : (clear && !set) ? IPS_BP_CLEAR : 0;
  if (!clear) {
    if (enable && !disable) { action |= IPS_BP_ENABLE; bp.enabled = 1; }
    else if (disable && !enable) { action |= IPS_BP_DISABLE; bp.enabled = 0; }
  }
  IPS_UpdateBreakpoint(g_client, action, &bp);
  Msg m;
  m.line(1, "\"result\": true,");
  m.linef(1, "\"id\": %d", id);
  m.send();
  return 0;
}

// Runs f on a thread of its own, the requests behind it held until it
// returns (see g_exec_waiting).
template <class F>
void run_holding(F &&f) {
  g_exec_waiting++;
  std::thread([f = std::forward<F>(f)] {
    f();
    g_exec_waiting--;
    char c = 0;
    while (::write(g_exec_done[1], &c, 1) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The exec with the wait flag, on its thread, with the flags as given.
void run_waiting_exec(std::string stmt, int flags) {
  run_holding([stmt = std::move(stmt), flags] { IPS_ExecuteText(g_client, stmt.data(), stmt.size(), flags); });
}

int validate(const Value &msg) {
  std::vector<const char *> fails;
  const Value *j = member(msg, "jsonrpc");
  if (!j) fails.push_back("The \"jsonrpc\" key is missing.");
  else if (!j->IsString() || std::strcmp(j->GetString(), "2.0") != 0 || j->GetStringLength() != 3)
    fails.push_back("The \"jsonrpc\" key must equal the string \"2.0\".");
  const Value *method = member(msg, "method");
  if (!method && !member(msg, "result")) fails.push_back("The JSON needs either the \"method\" or \"result\" key.");
  if (method && !method->IsString()) fails.push_back("The \"method\" key must be a string.");
  const Value *id = member(msg, "id");
  if (id && !id->IsInt()) fails.push_back("The \"id\" is not an integer.");
  if (fails.empty()) return 0;
  Msg m;
  m.line(1, "\"error\": {");
  m.linef(2, "\"code\": %d,", -32600);
  m.line(2, "\"message\": \"JSON fails JSON-RPC 2.0 specification.\",");
  m.line(2, "\"data\": [");
  for (size_t i = 0; i < fails.size(); i++) m.line(3, "\"" + esc(fails[i]) + "\"" + (i + 1 < fails.size() ? "," : ""));
  m.line(2, "]");
  m.line(1, "},");
  m.line(1, "\"id\": " + id_text(msg));
  m.send();
  return -1;
}

// Nesting allowed in a client message: requests use a few levels, and the
// parser recurses once per level.
constexpr int kMaxNesting = 512;

// The document's own handler with the nesting counted: parsing stops at the
// first level beyond the bound.
struct BoundedHandler {
  Document &doc;
  int depth = 0;
  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int(i); }
  bool Uint(unsigned i) { return doc.Uint(i); }
  bool Int64(int64_t i) { return doc.Int64(i); }
  bool Uint64(uint64_t i) { return doc.Uint64(i); }
  bool Double(double d) { return doc.Double(d); }
  bool RawNumber(const char *s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
  bool String(const char *s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
  bool Key(const char *s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
  bool StartObject() { return ++depth <= kMaxNesting && doc.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { depth--; return doc.EndObject(n); }
  bool StartArray() { return ++depth <= kMaxNesting && doc.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { depth--; return doc.EndArray(n); }
};

struct BoundedParse {
  const char *text;
  size_t len;
  rapidjson::ParseResult result;
  bool too_deep = false;
  bool operator()(Document &doc) {
    BoundedHandler h{doc};
    rapidjson::MemoryStream ms(text, len);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
    rapidjson::Reader reader;
    result = reader.Parse<rapidjson::kParseDefaultFlags>(is, h);
    too_deep = h.depth > kMaxNesting;
    return !result.IsError();
  }
};

// What is dispatched at once while a waiting exec runs: answers, which the
// statement's question may wait for, and abort, which stops the statement.
bool passes_waiting_exec(const std::string &text) {
  Document doc;
  BoundedParse parse{text.data(), text.size(), {}};
  doc.Populate(parse);
  if (parse.result.IsError() || !doc.IsObject()) return false;
  const Value *method = member(doc, "method");
  return !method || (method->IsString() && std::strcmp(method->GetString(), "abort") == 0);
}

int dispatch(const char *text, size_t len, size_t lead) {
  Document doc;
  BoundedParse parse{text, len, {}};
  doc.Populate(parse);
  if (parse.result.IsError()) {
    std::string message = parse.too_deep ? "The message nests deeper than " + std::to_string(kMaxNesting) + " levels."
                                         : rapidjson::GetParseError_En(parse.result.Code());
    error_object(-32700, message, "\"data\": " + std::to_string(lead + parse.result.Offset()), "null");
    return -1;
  }
  if (!doc.IsObject()) {  // a bare value is no message: report what it lacks
    Document obj(rapidjson::kObjectType);
    return validate(obj);
  }
  if (validate(doc) != 0) return -1;
  const Value *method = member(doc, "method");
  if (!method) return take_answer(doc);
  std::string name(method->GetString(), method->GetStringLength());
  int id = reply_id(doc);
  const Value *params = member(doc, "params");
  if (name == "exec") {
    if (!params) return -1;
    // The statement with its length: a NUL byte in it (\u0000) is refused
    // by the interpreter instead of cutting it short.
    if (params->IsString()) {
      IPS_ExecuteText(g_client, params->GetString(), params->GetStringLength(), 0);
    } else if (params->IsObject()) {
      std::string stmt = str_member(*params, "string");
      int flags = int_member(*params, "flags", 0);
      if ((flags & IPS_CMDF_SYNC) && g_exec_done[1] >= 0) run_waiting_exec(std::move(stmt), flags);
      else IPS_ExecuteText(g_client, stmt.data(), stmt.size(), flags);
    } else {
      return -1;
    }
  } else if (name == "setTTYSize") {
    static const Value empty(rapidjson::kObjectType);
    const Value &p = params && params->IsObject() ? *params : empty;
    IPS_SetTTYSize(g_client, int_member(p, "lines", 0), int_member(p, "columns", 0));
  } else if (name == "history") {
    int limit = params && params->IsInt() && params->GetInt() > 0 ? params->GetInt() : 0;
    run_on_worker([id, limit, w = std::make_shared<Waiting>(id)] { handle_history(id, limit); });
  } else if (name == "getVar") {
    std::string var = params && params->IsString() ? std::string(params->GetString()).substr(0, 1023) : std::string();
    run_on_worker([id, var, w = std::make_shared<Waiting>(id)] { handle_get_var(id, var); });
  } else if (name == "setPrefs") {
    return handle_set_prefs(id, params);
  } else if (name == "getPrefs") {
    run_on_worker([id, w = std::make_shared<Waiting>(id)] { handle_get_prefs(id); });
  } else if (name == "breakpoint") {
    return handle_breakpoint(id, params);
  } else if (name == "abort") {
    IPS_RequestAbort(g_client);
  } else if (name == "isQueueEmpty") {
    auto waiting = std::make_shared<Waiting>(id);
    if (g_exec_done[1] >= 0) run_holding([id, waiting] { reply_bool(id, IPS_IsQueueEmpty(g_client) != 0); });
    else reply_bool(id, IPS_IsQueueEmpty(g_client) != 0);
  } else if (name == "exit") {
    // Queued without waiting for it, so that the loop goes on reading:
    // abort and the end of input still reach a statement that the exit
    // waits behind. The session's end ends the loop.
    static std::unique_ptr<Waiting> waiting;
    if (!waiting) waiting = std::make_unique<Waiting>(id);
    g_exit_requested = true;
    IPS_ExecuteString(g_client, "exit", 0);
  } else {
    error_object(-32601, "Unknown method.", "\"data\": \"" + esc(name) + "\"", id_text(doc));
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------ input

// Buffered standard input: a pipe or socket is polled (the wait inside a
// message is bounded), and so is the pipe that wakes the request loop.
// Bytes given back (unread) come before the rest.
class Input {
 public:
  enum { kData = 1, kTimeout = 0, kEnd = -1, kWoken = -2, kExecDone = -3 };
  bool buffered() const { return back_pos_ < back_.size() || pos_ < len_; }
  // Makes the next byte available, waiting at most timeout_ms (-1: no
  // limit; 0: only what has come already).
  // exec_done: the end of a waiting exec also ends the wait (kExecDone).
  int fill(int timeout_ms, bool exec_done = false) {
    if (buffered()) return kData;
    flush_pending();
    // Negative descriptors are left out by poll.
    struct pollfd p[3] = {{g_in_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}, {exec_done ? g_exec_done[0] : -1, POLLIN, 0}};
    int r;
    do r = poll(p, 3, timeout_ms);
    while (r < 0 && errno == EINTR);
    if (r == 0) return kTimeout;
    if (r > 0 && (p[1].revents & POLLIN)) return kWoken;
    if (r > 0 && (p[2].revents & POLLIN)) {
      char drain[64];
      while (::read(g_exec_done[0], drain, sizeof drain) > 0) {
      }
      return kExecDone;
    }
    ssize_t n;
    do n = ::read(g_in_fd, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return kEnd;
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return kData;
  }
  unsigned char peek() const {
    return back_pos_ < back_.size() ? static_cast<unsigned char>(back_[back_pos_]) : buf_[pos_];
  }
  void skip() {
    if (back_pos_ < back_.size()) {
      if (++back_pos_ == back_.size()) {
        back_.clear();
        back_pos_ = 0;
      }
    } else {
      pos_++;
    }
  }
  // Gives bytes taken back: they are read again before the next byte.
  void unread(const std::string &bytes) {
    back_ = bytes + back_.substr(back_pos_);
    back_pos_ = 0;
  }

 private:
  unsigned char buf_[65536];
  size_t pos_ = 0, len_ = 0;
  std::string back_;
  size_t back_pos_ = 0;
};

// The longest client message: requests take a few kilobytes, and what is
// read is held whole before it is parsed.
constexpr size_t kMaxMessage = size_t{16} << 20;

enum ReadResult {
  READ_MESSAGE = 0,       // text holds a message (or the broken text of one)
  READ_STRAY = 1,         // bytes that begin no message
  READ_TOO_LONG = 2,      // a message beyond kMaxMessage, read to its end unkept
  READ_TIMEOUT = -2,      // 60 s of silence inside a message
  READ_END = -3,          // end of input or a read error
  READ_SESSION_ENDED = -4,
  READ_EXEC_DONE = -5,    // a waiting exec returned before a message began
};

bool json_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads what the client sends next. A message is an object: from its `{`
// to the `}` outside a string that closes it; it may span lines. Its bytes
// are checked as they come: once they can no longer begin a valid message
// the text ends there, to be answered with the parser's error, and a later
// line that showed it (say the next request after a message cut off) is read
// again as the start of what follows. Text broken on its first line ends at
// the `}` that closes it, at the line's end or when no more input has come.
// A message beyond kMaxMessage is read to its end the same way, keeping only
// its current line. Anything else between messages is stray text, which
// ends at a line feed, before the next `{` or when no more input has come:
// it is answered on its own. `lead` counts the white space before the
// message or stray text (not kept in text).
int read_message(Input &in, std::string &text, size_t *lead) {
  static jrpc::JsonPrefix check;
  // White space read before the end of a waiting exec woke the loop.
  static size_t carried_lead = 0;
  text.clear();
  *lead = carried_lead;
  carried_lead = 0;
  bool escape = false, in_string = false, stray = false;
  bool broken = false;      // the text can begin no valid message any more
  bool too_long = false;    // beyond kMaxMessage: text holds only the current line
  bool line_lost = false;   // the current line itself is beyond kMaxMessage
  bool later_line = false;  // a line of the message has ended
  size_t line_start = 0;    // where the current line begins in text
  long depth = 0;
  auto done = [&] { return too_long ? READ_TOO_LONG : READ_MESSAGE; };
  for (;;) {
    int r = in.fill(depth > 0 ? (broken ? 0 : 60000) : stray ? 0 : -1, depth == 0 && !stray);
    if (r == Input::kWoken) return READ_SESSION_ENDED;
    if (r == Input::kExecDone) {
      carried_lead = *lead;
      return READ_EXEC_DONE;
    }
    if ((stray || broken) && r != Input::kData) return stray ? READ_STRAY : done();
    if (r == Input::kTimeout) return READ_TIMEOUT;
    if (r == Input::kEnd) return READ_END;
    unsigned char c = in.peek();
    if (depth == 0) {
      if (c == '{') {
        if (stray) return READ_STRAY;
        depth = 1;
        check.reset();
        check.feed(c);
        text.push_back('{');
      } else if (!stray && json_space(c)) {
        ++*lead;
      } else {
        stray = true;
        in.skip();
        if (c == '\n') return READ_STRAY;
        continue;
      }
      in.skip();
      continue;
    }
    if (!broken && check.feed(c) == jrpc::JsonPrefix::kBroken) {
      if (later_line && c != '\n') {
        // The line that showed it is the start of what follows.
        if (!line_lost) in.unread(text.substr(line_start));
        text.resize(line_start);
        return done();
      }
      broken = true;
    }
    in.skip();
    if (!too_long && text.size() >= kMaxMessage) {
      too_long = true;
      text.erase(0, line_start);
      line_start = 0;
    }
    if (too_long && text.size() >= kMaxMessage) line_lost = true;
    else text.push_back(static_cast<char>(c));
    if (c == '\n') {
      if (broken) return done();
      later_line = true;
      line_lost = false;
      if (too_long) text.clear();
      line_start = text.size();
    }
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string && c == '{') {
      depth++;
    } else if (!in_string && c == '}') {
      if (--depth == 0) return done();
    }
  }
}

// ------------------------------------------------------------ standard output

// The read end of the pipe that is the process's standard output, and a
// pipe that tells its reader to take what is left and end.
int g_stdout_pipe = -1;
int g_stdout_stop[2] = {-1, -1};
// Detached: an exit of the process from elsewhere must not wait for it.
std::atomic<bool> g_stdout_done{false};

// Turns what reaches standard output into tout notifications: each line as
// a finished line, a line without its end once nothing more comes for a
// moment (or when it grows long).
void stdout_reader() {
  std::string held;
  char buf[65536];
  bool stopping = false;
  // At the end only what is there already is taken (a child may go on
  // writing for ever).
  for (int reads_left = 64;;) {
    struct pollfd p[2] = {{g_stdout_pipe, POLLIN, 0}, {g_stdout_stop[0], POLLIN, 0}};
    int r = poll(p, stopping ? 1 : 2, stopping ? 0 : held.empty() ? -1 : 50);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!stopping && (p[1].revents & POLLIN)) stopping = true;
    if (p[0].revents & POLLNVAL) break;
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (r == 0 && !held.empty()) {
        send_tout(0, held);
        held.clear();
      }
      if (r == 0 && stopping) break;
      continue;
    }
    if (stopping && --reads_left < 0) break;
    ssize_t n = ::read(g_stdout_pipe, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = held.find('\n', start)) != std::string::npos; start = nl + 1)
      send_tout(KWO_TOUT_F_NLPOST, std::string_view(held).substr(start, nl - start));
    held.erase(0, start);
    if (held.size() >= sizeof buf) {
      send_tout(0, held);
      held.clear();
    }
  }
  if (!held.empty()) send_tout(0, held);
  g_stdout_done = true;
  g_stdout_done.notify_all();
}

// Takes the client's channel for the protocol: private copies of standard
// input and output, standard input then /dev/null and standard output a
// pipe read by stdout_reader. Without them the channel stays shared.
void take_channel() {
  int in = fcntl(0, F_DUPFD_CLOEXEC, 3), out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  int p[2] = {-1, -1};
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || null < 0 || pipe2(p, O_CLOEXEC) != 0 || pipe2(g_stdout_stop, O_CLOEXEC) != 0) {
    for (int fd : {in, out, null, p[0], p[1], g_stdout_stop[0], g_stdout_stop[1]})
      if (fd >= 0) close(fd);
    g_stdout_stop[0] = g_stdout_stop[1] = -1;
    return;
  }
  g_in_fd = in;
  g_out_fd = out;
  dup2(null, 0);
  close(null);
  fflush(stdout);
  dup2(p[1], 1);  // inherited by children: the copy made by dup2 is not close-on-exec
  close(p[1]);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  g_stdout_pipe = p[0];
  std::thread(stdout_reader).detach();
}

// What was written to standard output up to now goes out before the end.
void drain_stdout() {
  if (g_stdout_pipe < 0) return;
  fflush(stdout);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    close(null);
  }
  char c = 0;
  while (::write(g_stdout_stop[1], &c, 1) < 0 && errno == EINTR) {
  }
  g_stdout_done.wait(false);
}

// A question waits for the client's answer.
bool asking() {
  std::lock_guard<std::mutex> lock(g_q);
  return g_pending_id != 0;
}

// The end of input while a waiting exec runs: the exec is still waited for,
// as the requests behind it are, unless it waits for an answer, which can
// no longer come.
void wait_exec_at_end() {
  flush_pending();
  while (g_exec_waiting > 0 && !(g_state & ST_ENDED) && !asking())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Whether the queue is empty, once the input has ended: 1 or 0, or -1 while
// a question waits, whose answer can no longer come. Asked on a thread of
// its own: with the engine in its own process the reply is read by the
// thread that asks the questions, and would never come.
int queue_empty_at_end() {
  auto result = std::make_shared<std::atomic<int>>(-1);
  std::thread([result] { *result = IPS_IsQueueEmpty(g_client) != 0; }).detach();
  while (*result < 0) {
    if (asking()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return *result;
}

void wait_state(int deadline_ms, bool (*done)(int)) {
  auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!done(g_state) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The end of input after the exit request. While the exit still waits in
// the queue, a statement may run ahead of it, which is stopped. An abort
// that comes while the interpreter has not yet taken the exit (a busy
// machine) is kept for the next statement, the exit itself, which it
// interrupts: so once the exit has left the queue it is queued once more.
// A second exit behind one that runs is never taken.
// A question that waits then ends the wait: abort does not stop it, and
// its answer can no longer come.
void finish_requested_exit() {
  const auto end = Clock::now() + std::chrono::milliseconds(kRequestedExitWaitMs);
  const auto ended = [] { return (g_state & ST_ENDED) != 0; };
  // Most exits are taken at once: no abort then.
  const auto grace = Clock::now() + std::chrono::milliseconds(100);
  int empty = 1;
  while (!ended() && (empty = queue_empty_at_end()) == 0 && Clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!ended() && (empty = queue_empty_at_end()) < 0) return;
  bool again = false;
  if (!ended() && empty == 0) {
    IPS_RequestAbort(g_client);
    again = true;
  }
  while (!ended() && Clock::now() < end && !asking()) {
    if (again && (empty = queue_empty_at_end()) != 0) {
      if (empty < 0) return;
      again = false;
      IPS_ExecuteString(g_client, "exit", 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(again ? 10 : 2));
  }
}

}  // namespace

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);
  kwo_launch::open_missing_std_streams();
  take_channel();
  if (pipe2(g_wake, O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  if (pipe2(g_exec_done, O_CLOEXEC | O_NONBLOCK) != 0) g_exec_done[0] = g_exec_done[1] = -1;
  if (argc > 63) {
    g_ready_sent = true;  // no session: the error is the only message
    error_internal("Error parsing the command line: too many arguments");
    drain_stdout();
    _exit(255);
  }
  std::vector<char *> args;
  args.push_back(const_cast<char *>("kwo_machine"));
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  if (args.size() < 64) args.push_back(const_cast<char *>("-compile"));
  g_client = IPS_Create(register_callbacks, static_cast<int>(args.size()), args.data());
  // The session runs on a thread of its own; its end also ends the wait
  // for serverReady (an engine that cannot be started reports nothing).
  static std::atomic<bool> session_returned{false};
  std::thread([] {
    IPS_Start(g_client);
    session_returned = true;
  }).detach();
  while (g_state != ST_READY && !(g_state & ST_ENDED) && !session_returned)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (g_state == 0) {
    g_ready_sent = true;
    error_internal("The session ended before it was ready.");
    drain_stdout();
    _exit(255);
  }

  int result = 0;
  bool input_ended = false;
  if (g_state == ST_READY) {
    Input in;
    std::string text;
    text.reserve(1024);
    // What was read while a waiting exec ran, in its order.
    struct Held {
      int r;
      std::string text;
      size_t lead;
    };
    std::deque<Held> held;
    int ending = 0;  // the end of input (or its time-out) once it has come
    while (!(g_state & ST_ENDED)) {
      size_t lead = 0;
      int r;
      if (ending) wait_exec_at_end();
      if (!held.empty() && (g_exec_waiting == 0 || ending)) {
        r = held.front().r;
        text.swap(held.front().text);
        lead = held.front().lead;
        held.pop_front();
        t_defer = !held.empty() || in.buffered();
      } else if (ending) {
        r = ending;
      } else {
        r = read_message(in, text, &lead);
        if (r == READ_EXEC_DONE) continue;
        if (r != READ_SESSION_ENDED && r < 0 && (g_exec_waiting > 0 || !held.empty())) {
          ending = r;
          continue;
        }
        if (r >= 0 && (g_exec_waiting > 0 || !held.empty()) && !(r == READ_MESSAGE && passes_waiting_exec(text))) {
          held.push_back({r, text, lead});
          continue;
        }
        t_defer = in.buffered();
      }
      if (r == READ_MESSAGE) {
        result = dispatch(text.data(), text.size(), lead);
      } else if (r == READ_STRAY) {
        error_object(-32700, rapidjson::GetParseError_En(rapidjson::kParseErrorValueInvalid),
                     "\"data\": " + std::to_string(lead), "null");
        result = -1;
      } else if (r == READ_TOO_LONG) {
        error_object(-32700, "The message is longer than " + std::to_string(kMaxMessage) + " bytes.",
                     "\"data\": " + std::to_string(lead + kMaxMessage), "null");
        result = -1;
      }
      t_defer = false;
      if (r >= 0) continue;
      if (r == READ_SESSION_ENDED) break;
      result = r;
      if (g_exit_requested) {
        // The client asked to exit and closed its end: a statement that
        // the exit waits behind is stopped, and that exit ends the session.
        finish_requested_exit();
      } else {
        input_ended = true;
        IPS_ExecuteString(g_client, "exit", 0);
        wait_state(250, [](int s) { return s == ST_SERVER_EXIT; });
      }
      break;
    }
  }
  // A session that the client's EXIT ended gives its exit status.
  if (!input_ended && g_exit_given) result = g_exit_status;
  flush_pending();
  if (g_state == ST_EXIT_DONE || g_state == ST_DEATH) wait_state(100, [](int s) { return s == ST_SERVER_EXIT; });
  drain_stdout();
  flush_pending();
  _exit(result & 0xFF);
}
