// libkwo_bml.so driving an in-process session (control context 1): cookies,
// statements, bit-exact scalar transfer, refused identifiers, per-thread last
// error, output callbacks and EXIT leaving the host process alive.
#include <gtest/gtest.h>
#include <kwo/bml.h>
#include <kwo/exec.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <vector>
#include <unistd.h>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <chrono>

namespace {

std::string g_output;
int g_output_cookie = 0;
void collect(int cookie, const char *text) {
  g_output += text;
  g_output_cookie = cookie;
}

bool out_of_process() {
  const char *ctx = std::getenv("BML_CONTROL_CONTEXT");
  return ctx && std::string(ctx) == "2";
}

int session() {
  static int cookie = [] {
    setenv("KWO_BRIDGE_DEBUG", "2", 1);  // statement traces, read once by the layer
    // BML_CONTROL_CONTEXT=2 runs the same table against kwo_opserver workers.
    KWO_BML_ProcessConfig cfg{1, out_of_process() ? 2 : 1};
    EXPECT_EQ(KWO_BML_Initialize(&cfg), 0);
    return KWO_BML_CreateKWOProcess(nullptr, &cfg);
  }();
  return cookie;
}

std::string last_error(int *code = nullptr) { return KWO_BML_GetLastError(code); }

// Runs first: the initial cookie and the first statements.
TEST(BmlInProc, A_CookiesAndStatements) {
  int c = session();
  ASSERT_EQ(c, KWO_BML_FIRST_COOKIE) << last_error();
  int d = KWO_BML_CreateKWOInstance(nullptr, nullptr);
  EXPECT_EQ(d, KWO_BML_FIRST_COOKIE + 1);
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(d), 0);
  EXPECT_EQ(KWO_BML_CreateKWOInstance(nullptr, nullptr), KWO_BML_FIRST_COOKIE + 2);  // never reused
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(KWO_BML_FIRST_COOKIE + 2), 0);
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(12345), 0);

  EXPECT_EQ(KWO_BML_ExecuteString(c, "a = 6*7"), 0) << last_error();
  KWO_VARIABLE *v = KWO_BML_GetKWOVariable(c, "a");
  ASSERT_NE(v, nullptr) << last_error();
  EXPECT_EQ(v->type, TYP_INT);
  EXPECT_EQ(v->value.i, 42);
  EXPECT_EQ(KWO_BML_ExecuteString(c, ""), 0);
  EXPECT_EQ(KWO_BML_ExecuteString(c, nullptr), -1);
  EXPECT_EQ(last_error(), "Arguments are invalid for this call.");
  EXPECT_EQ(KWO_BML_ExecuteString(99, "a = 1"), -1);
  EXPECT_EQ(last_error(), "Cookie does not map to any known wrapper objects.");
  std::string longest(32768, ' ');
  EXPECT_EQ(KWO_BML_ExecuteString(c, longest.c_str()), -1);
  EXPECT_NE(last_error().find("maximum bridge command length of 32768"), std::string::npos);

  // A failing statement gives the interpreter's code and text; the session stays usable.
  int code = 0;
  EXPECT_LT(KWO_BML_ExecuteString(c, "b = undef_zz + 1"), 0);
  EXPECT_NE(last_error(&code).find("UNDEF_ZZ"), std::string::npos) << last_error();
  EXPECT_LT(code, 0);
  EXPECT_EQ(KWO_BML_ExecuteString(c, "b = 1"), 0) << last_error();
  EXPECT_EQ(KWO_BML_GetKWOVariable(c, "!path"), nullptr);
  EXPECT_EQ(last_error(), "System variables are not allowed to be retrieved.");
  EXPECT_EQ(KWO_BML_GetKWOVariable(c, "nothing_here"), nullptr);
  EXPECT_EQ(last_error(), "Undefined variable: 'nothing_here'");
}

KWO_VARIABLE scalar(int type) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  return v;
}

// Every scalar type goes in and comes back with the same bits, including the
// patterns that have no literal of their own.
TEST(BmlInProc, B_BitExactScalars) {
  int c = session();
  std::vector<KWO_VARIABLE> table;
  auto add = [&](int type, auto set) {
    KWO_VARIABLE v = scalar(type);
    set(v.value);
    table.push_back(v);
  };
  add(TYP_BYTE, [](KWO_ALLTYPES &x) { x.c = 255; });
  add(TYP_INT, [](KWO_ALLTYPES &x) { x.i = -5; });
  add(TYP_INT, [](KWO_ALLTYPES &x) { x.i = SHRT_MIN; });
  add(TYP_LONG, [](KWO_ALLTYPES &x) { x.l = INT32_MIN; });
  add(TYP_LONG, [](KWO_ALLTYPES &x) { x.l = INT32_MAX; });
  add(TYP_FLOAT, [](KWO_ALLTYPES &x) { x.f = 1.0f; });
  add(TYP_FLOAT, [](KWO_ALLTYPES &x) { x.f = -0.0f; });
  add(TYP_FLOAT, [](KWO_ALLTYPES &x) { uint32_t b = 0x7fc12345u; std::memcpy(&x.f, &b, 4); });
  add(TYP_DOUBLE, [](KWO_ALLTYPES &x) { x.d = -0.0; });
  add(TYP_DOUBLE, [](KWO_ALLTYPES &x) { x.d = 0.1; });
  add(TYP_DOUBLE, [](KWO_ALLTYPES &x) { uint64_t b = 0x7ff0000000000001ull; std::memcpy(&x.d, &b, 8); });
  add(TYP_COMPLEX, [](KWO_ALLTYPES &x) { x.cmp.r = -0.0f; x.cmp.i = 3.5f; });
  add(TYP_DCOMPLEX, [](KWO_ALLTYPES &x) { x.dcmp.r = 1e300; x.dcmp.i = -0.0; });
  add(TYP_UINT, [](KWO_ALLTYPES &x) { x.ui = 65535; });
  add(TYP_ULONG, [](KWO_ALLTYPES &x) { x.ul = 4294967295u; });
  add(TYP_ULONG, [](KWO_ALLTYPES &x) { x.ul = 0x80000000u; });
  add(TYP_LONG64, [](KWO_ALLTYPES &x) { x.l64 = INT64_MIN; });
  add(TYP_ULONG64, [](KWO_ALLTYPES &x) { x.ul64 = UINT64_MAX; });
  for (size_t i = 0; i < table.size(); i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(KWO_BML_SetKWOVariable(c, "x", &table[i]), 0) << last_error();
    KWO_VARIABLE *back = KWO_BML_GetKWOVariable(c, "x");
    ASSERT_NE(back, nullptr) << last_error();
    EXPECT_EQ(back->type, table[i].type);
    EXPECT_EQ(back->flags & VAR_ARRAY, 0);
    size_t size = table[i].type == TYP_DCOMPLEX ? 16 : table[i].type == TYP_COMPLEX ? 8 : 8;
    if (table[i].type == TYP_BYTE) size = 1;
    if (table[i].type == TYP_INT || table[i].type == TYP_UINT) size = 2;
    if (table[i].type == TYP_LONG || table[i].type == TYP_ULONG || table[i].type == TYP_FLOAT) size = 4;
    EXPECT_EQ(std::memcmp(&back->value, &table[i].value, size), 0);
  }
  // Strings with quotes, and the empty string.
  const char *texts[] = {"it's", "''", ""};
  for (const char *t : texts) {
    KWO_VARIABLE v = scalar(TYP_STRING);
    v.value.str.s = const_cast<char *>(t);
    v.value.str.slen = static_cast<int32_t>(std::strlen(t));
    ASSERT_EQ(KWO_BML_SetKWOVariable(c, "s", &v), 0) << last_error();
    KWO_VARIABLE *back = KWO_BML_GetKWOVariable(c, "s");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->type, TYP_STRING);
    EXPECT_EQ(std::string(back->value.str.s ? back->value.str.s : "", back->value.str.slen), t);
  }
  KWO_VARIABLE st = scalar(TYP_STRUCT);
  EXPECT_EQ(KWO_BML_SetKWOVariable(c, "x", &st), -1);
  EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_STRUCT");
}

// Names are checked before they are pasted into a statement.
TEST(BmlInProc, C_BadIdentifiersRefused) {
  int c = session();
  KWO_VARIABLE v = scalar(TYP_LONG);
  v.value.l = 1;
  ASSERT_EQ(KWO_BML_ExecuteString(c, "victim = 5"), 0);
  const char *bad[] = {"x = 1 & victim", "1abc", "", "a b", "a;b", "a'"};
  for (const char *name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KWO_BML_SetKWOVariable(c, name, &v), -1);
    EXPECT_NE(last_error().find(name), std::string::npos);
    EXPECT_EQ(KWO_BML_GetKWOVariable(c, name), nullptr);
  }
  KWO_VARIABLE *victim = KWO_BML_GetKWOVariable(c, "victim");
  ASSERT_NE(victim, nullptr);
  EXPECT_EQ(victim->value.i, 5);
}

// Each thread reads its own last error.
TEST(BmlInProc, D_LastErrorPerThread) {
  int c = session();
  EXPECT_EQ(KWO_BML_ExecuteString(0, "a = 1"), -1);
  std::string other;
  std::thread t([&] {
    KWO_BML_ExecuteString(c, nullptr);
    other = last_error();
  });
  t.join();
  EXPECT_EQ(other, "Arguments are invalid for this call.");
  EXPECT_EQ(last_error(), "Cookie does not map to any known wrapper objects.");
}

TEST(BmlInProc, E_OutputCallback) {
  int c = session();
  ASSERT_EQ(KWO_BML_RegisterOutputCallback(collect), 0);
  ASSERT_EQ(KWO_BML_RegisterOutputCallback(collect), 0);
  g_output.clear();
  // Output reaches the callbacks only while a cookie holds the session.
  EXPECT_EQ(KWO_BML_ExecuteString(c, "print, 'unheld'"), 0);
  EXPECT_EQ(g_output, "");
  ASSERT_EQ(KWO_BML_BeginTransaction(c), 0);
  EXPECT_EQ(KWO_BML_ExecuteString(c, "print, 'hello bridge'"), 0);
  EXPECT_EQ(KWO_BML_EndTransaction(c), 0);
  EXPECT_NE(g_output.find("hello bridge"), std::string::npos) << g_output;
  EXPECT_EQ(g_output_cookie, c);
  EXPECT_EQ(KWO_BML_UnregisterOutputCallback(collect), 0);
  EXPECT_EQ(KWO_BML_UnregisterOutputCallback(collect), 0);
  g_output.clear();
  ASSERT_EQ(KWO_BML_BeginTransaction(c), 0);
  EXPECT_EQ(KWO_BML_ExecuteString(c, "print, 'unheard'"), 0);
  EXPECT_EQ(KWO_BML_EndTransaction(c), 0);
  EXPECT_EQ(g_output, "");
}


}  // namespace

namespace {

struct Done {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0, cookie = 0, command = 0, status = -1, code = 0;
  std::string text;
};
void on_done(int cookie, int command, int status, int code, const char *text, void *data) {
  Done *d = static_cast<Done *>(data);
  std::lock_guard<std::mutex> g(d->m);
  d->calls++;
  d->cookie = cookie;
  d->command = command;
  d->status = status;
  d->code = code;
  d->text = text ? text : "";
  d->cv.notify_all();
}
bool wait_done(Done &d, int calls) {
  std::unique_lock<std::mutex> lk(d.m);
  return d.cv.wait_for(lk, std::chrono::seconds(10), [&] { return d.calls >= calls; });
}

// Asynchronous statements: command cookies, status sequence, busy refusal
// that leaves the running command alone, completion callback and abort.
TEST(BmlInProc, F_AsynchronousCommands) {
  int c = session();
  int other = KWO_BML_CreateKWOInstance(nullptr, nullptr);
  ASSERT_GT(other, 0);
  int status = -1, cmd = 0;
  EXPECT_EQ(KWO_BML_Abort(c), KWO_BML_ERR_NOTHING_TO_ABORT);
  EXPECT_EQ(KWO_BML_ACM_ExecuteString(c, nullptr, &cmd), -1);
  EXPECT_EQ(cmd, 0);

  Done d;
  KWO_BML_ACM_RegisterCmdDoneCallback(c, on_done, &d);
  ASSERT_EQ(KWO_BML_ACM_ExecuteString(c, "wait, 0.3 & q = 7", &cmd), 0) << last_error();
  EXPECT_EQ(cmd, KWO_BML_FIRST_COMMAND_COOKIE);
  ASSERT_EQ(KWO_BML_ACM_GetStatus(c, cmd, &status), 0);
  EXPECT_EQ(status, KWO_BML_ACM_EXECUTING);
  int refused = 0;
  EXPECT_EQ(KWO_BML_ACM_ExecuteString(other, "q = 8", &refused), KWO_BML_ERR_BUSY);
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(KWO_BML_Abort(other), KWO_BML_ERR_ABORT_REFUSED);
  EXPECT_EQ(KWO_BML_ExecuteString(other, "z = 1"), KWO_BML_ERR_BUSY);  // refused at once, no wait
  EXPECT_EQ(KWO_BML_ACM_GetStatus(c, cmd - 1, &status), -1);
  ASSERT_EQ(KWO_BML_ACM_GetStatus(c, cmd, &status), 0);
  EXPECT_EQ(status, KWO_BML_ACM_EXECUTING);  // the refusal left it alone
  ASSERT_TRUE(wait_done(d, 1));
  EXPECT_EQ(d.status, KWO_BML_ACM_COMPLETED);
  EXPECT_EQ(d.cookie, c);
  EXPECT_EQ(d.command, cmd);
  ASSERT_EQ(KWO_BML_ACM_GetStatus(c, cmd, &status), 0);
  EXPECT_EQ(status, KWO_BML_ACM_COMPLETED);
  KWO_VARIABLE *q = KWO_BML_GetKWOVariable(c, "q");
  ASSERT_NE(q, nullptr) << last_error();
  EXPECT_EQ(q->value.i, 7);

  // A failing statement: status 3 with the interpreter's text.
  KWO_BML_ACM_RegisterCmdDoneCallback(c, on_done, &d);
  ASSERT_EQ(KWO_BML_ACM_ExecuteString(c, "r = undef_async + 1", &cmd), 0);
  EXPECT_EQ(cmd, KWO_BML_FIRST_COMMAND_COOKIE + 1);
  ASSERT_TRUE(wait_done(d, 2));
  EXPECT_EQ(d.status, KWO_BML_ACM_TERMINATEDWITHERROR);
  int code = 0;
  std::string text = KWO_BML_ACM_GetLastError(c, cmd, &code);
  EXPECT_NE(text.find("UNDEF_ASYNC"), std::string::npos) << text;
  EXPECT_LT(code, 0);

  // Abort of an endless statement: status 4, the session usable afterwards.
  ASSERT_EQ(KWO_BML_ACM_ExecuteString(c, "while 1 do k = 1", &cmd), 0);
  EXPECT_EQ(KWO_BML_ACM_Abort(other, cmd), KWO_BML_ERR_ABORT_REFUSED);
  EXPECT_EQ(KWO_BML_ACM_Abort(c, cmd), 0) << last_error();
  EXPECT_EQ(last_error(), "Command aborted.");
  ASSERT_EQ(KWO_BML_ACM_GetStatus(c, cmd, &status), 0);
  EXPECT_EQ(status, KWO_BML_ACM_ABORTED);
  EXPECT_EQ(KWO_BML_Abort(c), KWO_BML_ERR_NOTHING_TO_ABORT);
  EXPECT_EQ(KWO_BML_ExecuteString(c, "after = 3"), 0) << last_error();
  EXPECT_NE(KWO_BML_GetKWOVariable(c, "after"), nullptr);
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(other), 0);
}

}  // namespace

namespace {

std::string g_notified;
int on_notify(int, const char *name, const char *value) {
  g_notified = std::string(name) + "=" + value;
  return 17;
}

KWO_VARIABLE long_var(int32_t v) {
  KWO_VARIABLE x{};
  x.type = TYP_LONG;
  x.value.l = v;
  return x;
}

// Wrapper objects of a language class: creation with arguments, function and
// procedure methods, in-out copy-back with strict parameter types, properties
// and transaction clean-up of the temporaries.
TEST(BmlInProc, G_WrapperObjects) {
  int c = session();
  std::string dir = BML_TEST_DIR;
  ASSERT_EQ(KWO_BML_ExecuteString(c, ("!PATH = '" + dir + ":' + !PATH").c_str()), 0) << last_error();
  int o = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  ASSERT_GT(o, c);
  EXPECT_EQ(KWO_BML_RegisterWrapper("bml_probe'); spawn, ('x", 0, nullptr), -1);
  ASSERT_EQ(KWO_BML_BeginTransaction(o), 0);
  EXPECT_EQ(KWO_BML_BeginTransaction(o), KWO_BML_ERR_BUSY);
  KWO_VARIABLE a = long_var(3), b = long_var(4);
  KWO_VARIABLE *args[2] = {&a, &b};
  int flags[2] = {1, 1};
  ASSERT_EQ(KWO_BML_CreateObject(o, 2, args, flags, 0, 0, nullptr), 0) << last_error();
  const char *objvar = KWO_BML_GetObjVariableName(o);
  ASSERT_NE(objvar, nullptr);
  EXPECT_EQ(std::string(objvar).rfind("BML$OBJ$", 0), 0u);
  KWO_VARIABLE *total = KWO_BML_GetProperty(o, "total");
  ASSERT_NE(total, nullptr) << last_error();
  EXPECT_EQ(total->value.l, 7);

  KWO_VARIABLE *sum = nullptr;
  testing::internal::CaptureStdout();
  int add_result = KWO_BML_CallMethod(o, "add", 2, args, flags, &sum);
  std::string add_error = last_error();
  int bump_result = KWO_BML_CallMethod(o, "bump", 2, args, flags, nullptr);
  std::string bump_error = last_error();
  KWO_BML_Event mouse{1, {10, 20, 1, 0, 2, 0, 0, 0}};
  int event_result = KWO_BML_OnEvent(o, &mouse);
  std::string traced = testing::internal::GetCapturedStdout();
  ASSERT_EQ(add_result, 0) << add_error;
  EXPECT_EQ(bump_result, 0) << bump_error;
  EXPECT_EQ(event_result, 0);
  // Generated statements: result name first, then the argument names.
  int r = 0, ta = 0;
  std::string obj = KWO_BML_GetObjVariableName(o);
  // Traces name the session: "-" in process, the worker's process name out of process.
  const std::string who = out_of_process() ? "[KWO]" : "[-]";
  size_t at = traced.find(who + " ExecuteString: BML$VAR$");
  ASSERT_NE(at, std::string::npos) << traced;
  ASSERT_EQ(std::sscanf(traced.c_str() + at + who.size(), " ExecuteString: BML$VAR$%d = %*[^-]->add(TMP$ARG$%d", &r, &ta), 2) << traced;
  EXPECT_EQ(ta, r + 1);
  EXPECT_NE(traced.find("BML$VAR$" + std::to_string(r) + " = " + obj + "->add(TMP$ARG$" + std::to_string(r + 1) +
                        ", TMP$ARG$" + std::to_string(r + 2) + ")\n"),
            std::string::npos) << traced;
  EXPECT_NE(traced.find("] ExecuteString: " + obj + "->bump, TMP$ARG$" + std::to_string(r + 3) + ", TMP$ARG$" +
                        std::to_string(r + 4) + "\n"),
            std::string::npos) << traced;
  EXPECT_NE(traced.find("TMP$ARG$" + std::to_string(r + 1) + " = LONG(3L)\n"), std::string::npos) << traced;
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->type, TYP_LONG);
  EXPECT_EQ(sum->value.l, 7);

  // In-out: an INT that comes back as LONG is accepted and copied back.
  KWO_VARIABLE n{};
  n.type = TYP_INT;
  n.value.i = 41;
  KWO_VARIABLE *inout[1] = {&n};
  int inout_flag[1] = {KWO_BML_ARG_INOUT};
  ASSERT_EQ(KWO_BML_CallMethod(o, "bump", 1, inout, inout_flag, nullptr), 0) << last_error();
  EXPECT_EQ(n.type, TYP_LONG);
  EXPECT_EQ(n.value.l, 42);
  // One that comes back as a STRING is refused under strict parameter types
  // (control context 1); without them (control context 2) it is copied back.
  n.type = TYP_INT;
  n.value.i = 1;
  if (!out_of_process()) {
    EXPECT_EQ(KWO_BML_CallMethod(o, "totext", 1, inout, inout_flag, nullptr), -1);
    EXPECT_EQ(last_error(), "Parameter 1 on method totext() changed type from 'integer' to 'string'.");
    EXPECT_EQ(n.type, TYP_INT);
  } else {
    ASSERT_EQ(KWO_BML_CallMethod(o, "totext", 1, inout, inout_flag, nullptr), 0) << last_error();
    ASSERT_EQ(n.type, TYP_STRING);
    EXPECT_EQ(std::string(n.value.str.s, n.value.str.slen), "text");
    EXPECT_EQ(n.flags, 0);
  }
  // A non-dynamic STRING with text cannot take a new text.
  KWO_VARIABLE m = long_var(1), s{};
  s.type = TYP_STRING;
  s.value.str.s = const_cast<char *>("hi");
  s.value.str.slen = 2;
  KWO_VARIABLE *two[2] = {&m, &s};
  int two_flags[2] = {KWO_BML_ARG_INOUT, KWO_BML_ARG_INOUT};
  EXPECT_EQ(KWO_BML_CallMethod(o, "bump", 2, two, two_flags, nullptr), -1);
  EXPECT_EQ(last_error(), "Expecting parameter 2 to be marked as dynamic.");
  s.flags = VAR_DYNAMIC;
  s.value.str.s = static_cast<char *>(KWO_BML_AllocateMemory(o, 3));
  std::memcpy(s.value.str.s, "hi", 3);
  ASSERT_EQ(KWO_BML_CallMethod(o, "bump", 2, two, two_flags, nullptr), 0) << last_error();
  EXPECT_EQ(std::string(s.value.str.s, s.value.str.slen), "hi!");
  EXPECT_EQ(s.flags & VAR_DYNAMIC, 0);

  KWO_VARIABLE t = long_var(100);
  KWO_VARIABLE *one[1] = {&t};
  int one_flag[1] = {1};
  EXPECT_EQ(KWO_BML_SetProperty(o, "total", 2, one, one_flag), -1);
  ASSERT_EQ(KWO_BML_SetProperty(o, "total", 1, one, one_flag), 0) << last_error();
  total = KWO_BML_GetProperty(o, "total");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->value.l, 100);
  EXPECT_EQ(KWO_BML_GetProperty(o, "no_such"), nullptr);
  EXPECT_EQ(KWO_BML_CallMethod(o, "add(1,2) & spawn", 0, nullptr, nullptr, nullptr), -1);

  // Window events call the event methods with the types of their fields.
  KWO_BML_Event ev{1, {10, 20, 1, 0, 2, 0, 0, 0}};
  ASSERT_EQ(KWO_BML_OnEvent(o, &ev), 0) << last_error();
  KWO_VARIABLE *seen = KWO_BML_GetProperty(o, "last");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen->value.str.s, seen->value.str.slen), "10 20 1 0 2 LONG,LONG,UINT,UINT,INT");
  KWO_BML_Event other{11, {}};
  EXPECT_EQ(KWO_BML_OnEvent(o, &other), 0);
  KWO_BML_Event resize{6, {1, 2}};
  EXPECT_LT(KWO_BML_OnEvent(o, &resize), 0);  // the class has no OnResize
  EXPECT_NE(last_error().find("ONRESIZE"), std::string::npos) << last_error();

  // Notify messages sent for the object reach the wrapper's callback. They
  // are raised here through this process's interpreter: in process only.
  // Out of process (no object transfer) a reference is not handed out.
  KWO_VARIABLE *ref = KWO_BML_GetKWOVariable(c, objvar);
  KWO_HVID ref_id = 0;
  if (out_of_process()) {
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_OBJREF");
    ASSERT_EQ(KWO_BML_ExecuteString(c, (std::string("ref_id = obj_valid(") + objvar + ", /get_heap_identifier)").c_str()), 0);
    KWO_VARIABLE *id = KWO_BML_GetKWOVariable(c, "ref_id");
    ASSERT_NE(id, nullptr) << last_error();
    ref_id = id->value.ul;
  } else {
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->type, TYP_OBJREF);
    ref_id = ref->value.hvid;
  }
  if (!out_of_process()) {
    KWO_BML_RegisterNotifyCallback(o, on_notify);
    EXPECT_EQ(KWO_UicbBMLNotify(ref->value.hvid, "Changed", "yes"), 17);
    EXPECT_EQ(g_notified, "Changed=yes");
    EXPECT_EQ(KWO_UicbBMLNotify(ref->value.hvid, "SetCurrentCursor", "ARROW"), 0);
    EXPECT_EQ(KWO_UicbBMLNotify(ref->value.hvid + 1000, "Changed", "no"), 0);
    EXPECT_EQ(g_notified, "Changed=yes");
    KWO_BML_UnregisterNotifyCallback(o);
    EXPECT_EQ(KWO_UicbBMLNotify(ref->value.hvid, "Changed", "again"), 0);
  }

  // Another wrapper attaches to the same object by its heap id.
  int hv = KWO_BML_ObjRefCookie2Hvid(c, o);
  EXPECT_EQ(hv, static_cast<int>(ref_id));
  EXPECT_EQ(KWO_BML_AttachObject(c, "same_obj", hv), 0) << last_error();
  EXPECT_EQ(KWO_BML_AttachObject(c, "same_obj", hv + 1000), -1);
  EXPECT_EQ(KWO_BML_AttachObject(c, "x & spawn", hv), -1);
  EXPECT_EQ(KWO_BML_AttachObject(c, "same_obj", 0), -1);
  EXPECT_EQ(last_error(), "Hvid is invalid.");

  // The temporaries live until the transaction ends; then they are gone and
  // the session is free again.
  ASSERT_NE(KWO_BML_GetKWOVariable(c, "TMP$ARG$1"), nullptr);
  EXPECT_EQ(KWO_BML_EndTransaction(o), 0);
  EXPECT_EQ(KWO_BML_GetKWOVariable(c, "TMP$ARG$1"), nullptr);
  EXPECT_EQ(KWO_BML_ExecuteString(c, "h = n_elements(TMP$ARG$2) + n_elements(BML$VAR$5)"), 0);
  KWO_VARIABLE *h = KWO_BML_GetKWOVariable(c, "h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->value.l, 0);
  EXPECT_EQ(KWO_BML_BeginTransaction(o), 0);
  EXPECT_EQ(KWO_BML_EndTransaction(o), 0);
  KWO_BML_DestroyObject(o);
  EXPECT_EQ(KWO_BML_GetObjVariableName(o), nullptr);
  EXPECT_EQ(KWO_BML_ReleaseWrapper(o), 0);
}

}  // namespace

namespace {

struct FloatArray {
  KWO_ARRAY desc{};
  KWO_VARIABLE var{};
  explicit FloatArray(float *data, int n) {
    desc.elt_len = 4;
    desc.arr_len = 4 * n;
    desc.n_elts = n;
    desc.data = reinterpret_cast<UCHAR *>(data);
    desc.n_dim = 1;
    desc.dim[0] = n;
    var.type = TYP_FLOAT;
    var.flags = VAR_ARRAY;
    var.value.arr = &desc;
  }
};

// Arrays: copied by SetKWOVariable; shared with the session during a call
// without the copy flag (changes in place reach the caller); a shared block
// the session still holds gets its own copy when the transaction ends, even
// when PTR_NEW(/NO_COPY) moved it; a grown in-out array is copied back.
TEST(BmlInProc, H_Arrays) {
  int c = session();
  float data[4] = {1, 2, 3, 4};
  FloatArray arr(data, 4);
  ASSERT_EQ(KWO_BML_SetKWOVariable(c, "copied", &arr.var), 0) << last_error();
  data[0] = -1;
  KWO_VARIABLE *copied = KWO_BML_GetKWOVariable(c, "copied");
  ASSERT_NE(copied, nullptr);
  ASSERT_TRUE(copied->flags & VAR_ARRAY);
  EXPECT_EQ(copied->value.arr->n_elts, 4);
  EXPECT_EQ(reinterpret_cast<float *>(copied->value.arr->data)[0], 1.0f);

  int o = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  ASSERT_GT(o, 0);
  ASSERT_EQ(KWO_BML_BeginTransaction(o), 0);
  KWO_VARIABLE a = long_var(1), b = long_var(2);
  KWO_VARIABLE *ab[2] = {&a, &b};
  int abf[2] = {1, 1};
  ASSERT_EQ(KWO_BML_CreateObject(o, 2, ab, abf, 0, 0, nullptr), 0) << last_error();
  KWO_VARIABLE *args[1] = {&arr.var};
  int shared_inout[1] = {KWO_BML_ARG_INOUT};
  ASSERT_EQ(KWO_BML_CallMethod(o, "poke", 1, args, shared_inout, nullptr), 0) << last_error();
  EXPECT_EQ(data[0], 99.0f);
  EXPECT_EQ(arr.desc.data, reinterpret_cast<UCHAR *>(data));
  int shared[1] = {1};
  ASSERT_EQ(KWO_BML_CallMethod(o, "keep", 1, args, shared, nullptr), 0) << last_error();
  EXPECT_EQ(KWO_BML_EndTransaction(o), 0);
  data[1] = -5;  // the caller's memory is its own again
  ASSERT_EQ(KWO_BML_BeginTransaction(o), 0);
  KWO_VARIABLE *kept = nullptr;
  ASSERT_EQ(KWO_BML_CallMethod(o, "kept", 0, nullptr, nullptr, &kept), 0) << last_error();
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->flags & VAR_ARRAY);
  float *k = reinterpret_cast<float *>(kept->value.arr->data);
  EXPECT_EQ(k[0], 99.0f);
  EXPECT_EQ(k[1], 2.0f);

  // Copied in, grown by the method, copied back into a block of the transaction.
  int copy_inout[1] = {KWO_BML_ARG_INOUT | KWO_BML_ARG_COPY};
  ASSERT_EQ(KWO_BML_CallMethod(o, "grow", 1, args, copy_inout, nullptr), 0) << last_error();
  EXPECT_EQ(arr.desc.n_elts, 8);
  EXPECT_NE(arr.desc.data, reinterpret_cast<UCHAR *>(data));
  EXPECT_EQ(reinterpret_cast<float *>(arr.desc.data)[4], 99.0f);
  EXPECT_EQ(KWO_BML_EndTransaction(o), 0);
  KWO_BML_DestroyObject(o);
  KWO_BML_ReleaseWrapper(o);
}

}  // namespace

namespace {

// Layer messages seen by the test's callback: "cookie:message:text" each.
std::vector<std::string> g_messages;
std::mutex g_messages_lock;
void on_layer_message(int cookie, int message, int argc, KWO_VARIABLE **argv) {
  std::string text = "?";
  if (argc == 1 && argv && argv[0] && argv[0]->type == TYP_STRING && !(argv[0]->flags & VAR_ARRAY))
    text = argv[0]->value.str.slen > 0 ? std::string(argv[0]->value.str.s, argv[0]->value.str.slen)
           : argv[0]->value.str.s       ? "<text without length>"
                                        : "";
  std::lock_guard<std::mutex> g(g_messages_lock);
  g_messages.push_back(std::to_string(cookie) + ":" + std::to_string(message) + ":" + text);
}
std::vector<std::string> take_messages() {
  std::lock_guard<std::mutex> g(g_messages_lock);
  std::vector<std::string> m;
  m.swap(g_messages);
  return m;
}

// A probe object of its own wrapper, in the test session's interpreter.
int new_probe() {
  std::string dir = BML_TEST_DIR;
  EXPECT_EQ(KWO_BML_ExecuteString(session(), ("!PATH = '" + dir + ":' + !PATH").c_str()), 0) << last_error();
  int o = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  EXPECT_GT(o, 0) << last_error();
  KWO_VARIABLE a = long_var(1), b = long_var(2);
  KWO_VARIABLE *ab[2] = {&a, &b};
  int abf[2] = {1, 1};
  EXPECT_EQ(KWO_BML_CreateObject(o, 2, ab, abf, 0, 0, nullptr), 0) << last_error();
  return o;
}

// Language code of the object sends notify messages (NotifyBridge): cursor
// requests go through the cursor table to the layer-message callback
// subscribed to cursor changes, other names to the notify callback.
TEST(BmlInProc, I_NotifyAndLayerMessages) {
  int o = new_probe();
  ASSERT_GT(o, 0);
  std::string obj = KWO_BML_GetObjVariableName(o);
  auto tell = [&](const std::string &name, const std::string &value) {
    return KWO_BML_ExecuteString(o, (obj + "->tell, '" + name + "', '" + value + "'").c_str());
  };
  const std::string me = std::to_string(o) + ":";
  EXPECT_EQ(KWO_BML_GetCursor(o), 8);
  KWO_BML_RegisterIMSCallback(o, on_layer_message, KWO_BML_IMS_CURSOR_CHANGE);
  take_messages();
  struct Row {
    const char *value;
    int cursor;
    const char *message;  // null: none
  } rows[] = {{"arrow", 128, "ARROW"},       {"Size_NW", 4096, "SIZE_NW"}, {"STANDARD:", 16, nullptr},
              {"USER:", 32, nullptr},        {"no_such", -1, nullptr},     {"CROSSHAIR", 8, "CROSSHAIR"},
              {"ARROWS", -1, nullptr},       {"user", 32, "USER"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    ASSERT_EQ(tell("SetCurrentCursor", r.value), 0) << last_error();
    EXPECT_EQ(KWO_BML_GetCursor(o), r.cursor);
    std::vector<std::string> m = take_messages();
    if (r.message) {
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0], me + "2:" + r.message);
    } else {
      EXPECT_TRUE(m.empty()) << m[0];
    }
  }
  // An empty cursor name changes nothing.
  ASSERT_EQ(tell("SetCurrentCursor", ""), 0);
  EXPECT_EQ(KWO_BML_GetCursor(o), 32);
  // Entering the window applies the cursor again.
  ASSERT_EQ(tell("setcurrentcursor", "IBEAM"), 0);
  take_messages();
  KWO_BML_Event enter{7, {}};
  ASSERT_EQ(KWO_BML_OnEvent(o, &enter), 0) << last_error();
  EXPECT_EQ(take_messages(), std::vector<std::string>{me + "2:IBEAM"});

  // Other names reach the notify callback, which cursor requests never do.
  g_notified.clear();
  KWO_BML_RegisterNotifyCallback(o, on_notify);
  ASSERT_EQ(tell("Changed", "it''s here"), 0) << last_error();
  EXPECT_EQ(g_notified, "Changed=it's here");
  ASSERT_EQ(tell("SetCurrentCursor", "MOVE"), 0);
  EXPECT_EQ(g_notified, "Changed=it's here");
  KWO_BML_UnregisterNotifyCallback(o);
  ASSERT_EQ(tell("Changed", "again"), 0);
  EXPECT_EQ(g_notified, "Changed=it's here");
  EXPECT_LT(KWO_BML_ExecuteString(o, (obj + "->tell, 1, 'x'").c_str()), 0);
  EXPECT_NE(last_error().find("String expression required"), std::string::npos) << last_error();
  // A worker stays where the error stopped it (in process the layer returns to the main level).
  ASSERT_EQ(KWO_BML_ExecuteString(o, "RETALL"), 0);

  // Subscribed to exit messages only, or not at all: the cursor is only recorded.
  take_messages();
  KWO_BML_RegisterIMSCallback(o, on_layer_message, KWO_BML_IMS_OPS_EXIT);
  ASSERT_EQ(tell("SetCurrentCursor", "SIZE_EW"), 0) << last_error();
  EXPECT_EQ(KWO_BML_GetCursor(o), 65536);
  KWO_BML_UnregisterIMSCallback(o);
  ASSERT_EQ(tell("SetCurrentCursor", "UP_ARROW"), 0);
  EXPECT_EQ(KWO_BML_GetCursor(o), 512);
  EXPECT_TRUE(take_messages().empty());
  KWO_BML_RegisterIMSCallback(99, on_layer_message, 3);
  EXPECT_EQ(last_error(), "Cookie does not map to any known wrapper objects.");
  EXPECT_EQ(KWO_BML_GetCursor(99), -1);
  KWO_BML_DestroyObject(o);
  KWO_BML_ReleaseWrapper(o);
}

// A STRING array record; the texts stay the caller's.
struct StringArray {
  KWO_ARRAY desc{};
  KWO_VARIABLE var{};
  std::vector<KWO_STRING> elts;
  StringArray(std::vector<const char *> texts, std::vector<int> dims) : elts(texts.size()) {
    for (size_t i = 0; i < texts.size(); i++) {
      elts[i].s = const_cast<char *>(texts[i]);
      elts[i].slen = texts[i] ? static_cast<int32_t>(std::strlen(texts[i])) : 0;
    }
    desc.elt_len = sizeof(KWO_STRING);
    desc.n_elts = static_cast<KWO_MEMINT>(texts.size());
    desc.arr_len = desc.n_elts * desc.elt_len;
    desc.data = reinterpret_cast<UCHAR *>(elts.data());
    desc.n_dim = static_cast<UCHAR>(dims.size());
    for (int i = 0; i < 8; i++) desc.dim[i] = i < static_cast<int>(dims.size()) ? dims[i] : 1;
    var.type = TYP_STRING;
    var.flags = VAR_ARRAY;
    var.value.arr = &desc;
  }
};

std::vector<std::string> texts_of(const KWO_VARIABLE &v) {
  std::vector<std::string> out;
  const auto *e = reinterpret_cast<const KWO_STRING *>(v.value.arr->data);
  for (KWO_MEMINT i = 0; i < v.value.arr->n_elts; i++) out.emplace_back(e[i].s ? e[i].s : "", e[i].slen);
  return out;
}

std::string text_of(const KWO_VARIABLE *v) {
  return v && v->type == TYP_STRING && !(v->flags & VAR_ARRAY) ? std::string(v->value.str.s ? v->value.str.s : "", v->value.str.slen) : "?";
}

// STRING and OBJREF arrays as arguments, in-out arguments and variables.
TEST(BmlInProc, J_StringAndObjectArrays) {
  int c = session();
  int o = new_probe();
  ASSERT_GT(o, 0);
  ASSERT_EQ(KWO_BML_BeginTransaction(o), 0);
  StringArray s({"a", "it's", "", "d'", "e", "f"}, {3, 2});
  KWO_VARIABLE *args[1] = {&s.var};
  int in[1] = {1}, inout[1] = {KWO_BML_ARG_INOUT}, copy_inout[1] = {KWO_BML_ARG_INOUT | KWO_BML_ARG_COPY};
  KWO_VARIABLE *res = nullptr;
  ASSERT_EQ(KWO_BML_CallMethod(o, "joined", 1, args, in, &res), 0) << last_error();
  EXPECT_EQ(text_of(res), "a,it's,,d',e,f 3x2");
  EXPECT_EQ(s.desc.data, reinterpret_cast<UCHAR *>(s.elts.data()));  // the caller's record is unchanged

  // In-out, with and without the copy flag: a new array of the transaction.
  for (int *flag : {inout, copy_inout}) {
    StringArray t({"x", "y'z"}, {2});
    KWO_VARIABLE *targs[1] = {&t.var};
    ASSERT_EQ(KWO_BML_CallMethod(o, "shout", 1, targs, flag, nullptr), 0) << last_error();
    EXPECT_EQ(t.var.type, TYP_STRING);
    EXPECT_EQ(t.var.flags, VAR_ARRAY | VAR_DYNAMIC);
    ASSERT_NE(t.desc.data, reinterpret_cast<UCHAR *>(t.elts.data()));
    EXPECT_EQ(t.desc.n_elts, 3);
    EXPECT_EQ(texts_of(t.var), (std::vector<std::string>{"X", "Y'Z", "tail"}));
    EXPECT_EQ(t.elts[0].s, std::string("x"));  // the caller's own texts are left alone
  }

  // Variables of the session.
  ASSERT_EQ(KWO_BML_SetKWOVariable(c, "sarr", &s.var), 0) << last_error();
  ASSERT_EQ(KWO_BML_ExecuteString(c, "sinfo = strjoin(strtrim(size(sarr, /dimensions), 2), 'x') + ':' + sarr[1, 1]"), 0);
  EXPECT_EQ(text_of(KWO_BML_GetKWOVariable(c, "sinfo")), "3x2:e");
  KWO_VARIABLE *back = KWO_BML_GetKWOVariable(c, "sarr");
  ASSERT_NE(back, nullptr) << last_error();
  ASSERT_TRUE(back->flags & VAR_ARRAY);
  EXPECT_EQ(back->type, TYP_STRING);
  EXPECT_EQ(texts_of(*back), (std::vector<std::string>{"a", "it's", "", "d'", "e", "f"}));

  // Broken records are refused with a text, nothing is read past them.
  StringArray bad({"a", "b"}, {2});
  bad.elts[1].s = nullptr;
  bad.elts[1].slen = 4;
  EXPECT_EQ(KWO_BML_SetKWOVariable(c, "sbad", &bad.var), -1);
  EXPECT_NE(last_error().find("string pointer is NULL"), std::string::npos) << last_error();
  StringArray short_block({"a", "b"}, {2});
  short_block.desc.dim[0] = 3;
  EXPECT_EQ(KWO_BML_SetKWOVariable(c, "sbad", &short_block.var), -1);
  EXPECT_NE(last_error().find("Invalid array descriptor"), std::string::npos) << last_error();

  // Object references travel as heap ids and stay references.
  // The variables hand them out only with object transfer (control context 1).
  ASSERT_EQ(KWO_BML_ExecuteString(c, "ol = LIST() & oh = HASH()"), 0) << last_error();
  ASSERT_EQ(KWO_BML_ExecuteString(c, "oids = ulong(obj_valid([ol, oh], /get_heap_identifier))"), 0) << last_error();
  KWO_VARIABLE *oids = KWO_BML_GetKWOVariable(c, "oids");
  ASSERT_NE(oids, nullptr) << last_error();
  KWO_HVID ids[2] = {reinterpret_cast<const KWO_HVID *>(oids->value.arr->data)[0],
                     reinterpret_cast<const KWO_HVID *>(oids->value.arr->data)[1]};
  KWO_VARIABLE *ol = KWO_BML_GetKWOVariable(c, "ol");
  if (out_of_process()) {
    EXPECT_EQ(ol, nullptr);
    EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_OBJREF");
  } else {
    ASSERT_NE(ol, nullptr) << last_error();
    EXPECT_EQ(ol->value.hvid, ids[0]);
  }
  KWO_ARRAY od{};
  od.elt_len = 4;
  od.n_elts = 2;
  od.arr_len = 8;
  od.n_dim = 1;
  od.dim[0] = 2;
  od.data = reinterpret_cast<UCHAR *>(ids);
  KWO_VARIABLE objs{};
  objs.type = TYP_OBJREF;
  objs.flags = VAR_ARRAY;
  objs.value.arr = &od;
  KWO_VARIABLE *oargs[1] = {&objs};
  ASSERT_EQ(KWO_BML_CallMethod(o, "classes", 1, oargs, in, &res), 0) << last_error();
  EXPECT_EQ(text_of(res), "LIST,HASH");
  KWO_HVID first = ids[0], second = ids[1];
  ASSERT_EQ(KWO_BML_CallMethod(o, "swap", 1, oargs, inout, nullptr), 0) << last_error();
  EXPECT_EQ(objs.type, TYP_OBJREF);
  ASSERT_TRUE(objs.flags & VAR_ARRAY);
  const auto *swapped = reinterpret_cast<const KWO_HVID *>(objs.value.arr->data);
  EXPECT_EQ(swapped[0], second);
  EXPECT_EQ(swapped[1], first);
  EXPECT_EQ(KWO_BML_EndTransaction(o), 0);
  // The session's references outlive the call's temporaries.
  ASSERT_EQ(KWO_BML_ExecuteString(c, "ovalid = long(total(obj_valid([ol, oh])))"), 0) << last_error();
  KWO_VARIABLE *valid = KWO_BML_GetKWOVariable(c, "ovalid");
  ASSERT_NE(valid, nullptr);
  EXPECT_EQ(valid->value.l, 2);
  KWO_BML_DestroyObject(o);
  KWO_BML_ReleaseWrapper(o);
}

}  // namespace

namespace {

// The kwo_opserver children of this program.
std::set<int> worker_pids() {
  std::set<int> pids;
  std::string me = std::to_string(getpid());
  for (const auto &e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && line.find("(kwo_opserver)") != std::string::npos) pids.insert(std::atoi(line.c_str()));
  }
  return pids;
}

// A worker killed in the middle of a statement: the statement fails with the
// server-exited code at once, later calls too, and the wrapper is released.
TEST(BmlInProc, Y_WorkerKilledMidStatement) {
  if (!out_of_process()) GTEST_SKIP() << "out of process only";
  std::set<int> before = worker_pids();
  int k = KWO_BML_CreateKWOProcess("killme", nullptr);
  ASSERT_GT(k, 0) << last_error();
  std::set<int> after = worker_pids();
  std::vector<int> added;
  for (int p : after)
    if (!before.count(p)) added.push_back(p);
  ASSERT_EQ(added.size(), 1u);
  KWO_BML_RegisterIMSCallback(k, on_layer_message, KWO_BML_IMS_OPS_EXIT | KWO_BML_IMS_CURSOR_CHANGE);
  take_messages();
  EXPECT_EQ(KWO_BML_ExecuteString(k, "v = FINDGEN(10)"), 0) << last_error();
  ASSERT_NE(KWO_BML_GetKWOVariable(k, "v"), nullptr) << last_error();  // the transfer segment exists now
  std::thread killer([pid = added[0]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGKILL);
  });
  int code = 0;
  EXPECT_EQ(KWO_BML_ExecuteString(k, "wait, 30"), KWO_BML_ERR_SERVER_EXITED);
  killer.join();
  // The wrapper of the dead worker is told once, with the process name.
  EXPECT_EQ(take_messages(), std::vector<std::string>{std::to_string(k) + ":1:KILLME"});
  EXPECT_EQ(KWO_BML_ExecuteString(k, "a = 1"), KWO_BML_ERR_SERVER_EXITED);
  last_error(&code);
  EXPECT_EQ(code, KWO_BML_ERR_SERVER_EXITED);
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(k), 0);
  EXPECT_EQ(worker_pids(), before);
  // The other session goes on.
  EXPECT_EQ(KWO_BML_ExecuteString(session(), "still = 1"), 0) << last_error();
}

// Runs last. A session made with control context 1 has EXIT disabled: the
// statement fails and the session goes on. With EXIT enabled again, EXIT
// cleans the interpreter up, the host goes on, later calls fail.
TEST(BmlInProc, Z_ExitLeavesHostRunning) {
  int c = session();
  int code = 0;
  if (!out_of_process()) {
    EXPECT_LT(KWO_BML_ExecuteString(c, "exit"), 0);
    EXPECT_EQ(last_error(), "EXIT: Unable to execute disabled routine.");
    EXPECT_EQ(KWO_BML_ExecuteString(c, "after_exit = 5"), 0) << last_error();
    KWO_VARIABLE *after = KWO_BML_GetKWOVariable(c, "after_exit");
    ASSERT_NE(after, nullptr) << last_error();
    EXPECT_EQ(after->value.i, 5);
    ASSERT_EQ(KWO_BML_ExecuteString(c, "ENABLE_SYSRTN, 'EXIT'"), 0) << last_error();
  }
  // Wrappers of the session subscribed to exit messages are told, in cookie
  // order; one subscribed to cursor changes only is not.
  int cursor_only = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  int also = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  ASSERT_GT(also, cursor_only);
  KWO_BML_RegisterIMSCallback(also, on_layer_message, -1);
  KWO_BML_RegisterIMSCallback(cursor_only, on_layer_message, KWO_BML_IMS_CURSOR_CHANGE);
  KWO_BML_RegisterIMSCallback(c, on_layer_message, KWO_BML_IMS_OPS_EXIT);
  take_messages();
  EXPECT_EQ(KWO_BML_ExecuteString(c, "exit"), KWO_BML_ERR_SERVER_EXITED);
  // In process the notice has no text; a worker's names its process.
  const std::string text = out_of_process() ? "KWO" : "";
  EXPECT_EQ(take_messages(), (std::vector<std::string>{std::to_string(c) + ":1:" + text,
                                                        std::to_string(also) + ":1:" + text}));
  EXPECT_EQ(KWO_BML_ExecuteString(c, "a = 1"), KWO_BML_ERR_SERVER_EXITED);
  EXPECT_TRUE(take_messages().empty());
  last_error(&code);
  EXPECT_EQ(code, KWO_BML_ERR_SERVER_EXITED);
  EXPECT_EQ(KWO_BML_GetKWOVariable(c, "a"), nullptr);
  EXPECT_EQ(KWO_BML_CreateKWOProcess(nullptr, nullptr), -1);
  last_error(&code);
  EXPECT_EQ(code, KWO_BML_ERR_SERVER_EXITED);
}

// Runs after everything: with every wrapper released no worker process of
// this program and no transfer segment of it remain.
TEST(BmlInProc, Zz_NothingLeftBehind) {
  for (int c = KWO_BML_FIRST_COOKIE; c < KWO_BML_FIRST_COOKIE + 64; c++) EXPECT_EQ(KWO_BML_DestroyKWOInstance(c), 0);
  std::string me = std::to_string(getpid());
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator("/dev/shm"))
    if (e.path().filename().string().rfind("_GMEM$" + me + "$", 0) == 0) left.push_back(e.path());
  for (int p : worker_pids()) left.push_back("kwo_opserver " + std::to_string(p));
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
