// libkwo_pal_mscom.so driven the way a generated COM wrapper drives it: a
// small language class created in process and in a kwo_opserver worker,
// methods with scalar, string, currency and array arguments, in-out
// copy-back, properties, variables, busy and abort from another thread, and
// the output, notify and event paths.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kwo/pal_mscom.h"
#include "pal/convert.h"

using namespace kwo_com;

namespace {

std::string text_of(BSTR b) {
  std::string s = Utf8FromBstr(b);
  SysFreeString(b);
  return s;
}

std::string last_error(int cookie) {
  BSTR b = nullptr;
  EXPECT_EQ(KWO_MSCOMPAL_GetLastError(cookie, &b), S_OK);
  return b ? text_of(b) : std::string("<null>");
}

VARIANT v_i4(int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
VARIANT v_r8(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}
VARIANT v_str(const char *s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(s);
  return v;
}

struct Mode {
  const char *name;
  int flags;
  const OLECHAR *process;
};
const Mode kModes[] = {{"InProcess", 0, nullptr}, {"OutOfProcess", 1, u"com_pal_worker"}};

class Pal : public testing::TestWithParam<Mode> {
 protected:
  int make_wrapper() {
    int cookie = 0;
    EXPECT_EQ(KWO_MSCOMPAL_RegisterWrapper(u"com_probe", GetParam().flags, GetParam().process, &cookie), S_OK)
        << last_error(0);
    return cookie;  // the class is found through KWO_PATH (set by ctest)
  }
  int make_object() {
    int cookie = make_wrapper();
    VARIANT args[2] = {v_i4(3), v_r8(4.5)};
    uint32_t flags[2] = {PARMFLAG_CONST, PARMFLAG_CONST};
    EXPECT_EQ(KWO_MSCOMPAL_CreateObject(cookie, 2, args, flags, 0, 0, nullptr), S_OK) << last_error(cookie);
    return cookie;
  }
  std::string call_text(int cookie, const OLECHAR *method, VARIANT arg, uint32_t flag = PARMFLAG_CONST) {
    VARIANT result;
    VariantInit(&result);
    HRESULT h = KWO_MSCOMPAL_CallMethod(cookie, method, 1, &arg, &flag, &result);
    EXPECT_EQ(h, S_OK) << last_error(cookie);
    VariantClear(&arg);
    EXPECT_EQ(result.vt, VT_BSTR);
    std::string s = Utf8FromBstr(result.bstrVal);
    VariantClear(&result);
    return s;
  }
};

TEST(PalModule, GuidAndRefusals) {
  std::string g = KWO_MSCOMPAL_CreateGUID();
  ASSERT_EQ(g.size(), 36u);
  for (size_t i = 0; i < g.size(); i++) {
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(g[i], '-');
    else EXPECT_TRUE(std::isxdigit((unsigned char)g[i]) && !std::isupper((unsigned char)g[i])) << g;
  }
  EXPECT_EQ(g[14], '4');
  EXPECT_NE(std::string(KWO_MSCOMPAL_CreateGUID()), g);
  EXPECT_EQ(KWO_MSCOMPAL_Initialize(), S_OK) << last_error(0);
  EXPECT_EQ(KWO_MSCOMPAL_GetLastError(0, nullptr), E_POINTER);
  EXPECT_EQ(KWO_MSCOMPAL_RegisterWrapper(u"com_probe", 0, nullptr, nullptr), E_POINTER);
  // Unknown cookies, in every object operation.
  VARIANT v;
  VariantInit(&v);
  struct Row {
    const char *name;
    HRESULT h;
  } const rows[] = {
      {"ExecuteString", KWO_MSCOMPAL_ExecuteString(4242, u"a = 1")},
      {"CallMethod", KWO_MSCOMPAL_CallMethod(4242, u"add", 0, nullptr, nullptr, &v)},
      {"GetProperty", KWO_MSCOMPAL_GetProperty(4242, u"total", &v)},
      {"GetKWOVariable", KWO_MSCOMPAL_GetKWOVariable(4242, u"a", &v)},
      {"SetKWOVariable", KWO_MSCOMPAL_SetKWOVariable(4242, u"a", v_i4(1))},
      {"DestroyObject", KWO_MSCOMPAL_DestroyObject(4242)},
      {"ReleaseWrapper", KWO_MSCOMPAL_ReleaseWrapper(4242)},
      {"Abort", KWO_MSCOMPAL_Abort(4242)},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(r.h, E_INVALIDARG) << r.name;
  }
  EXPECT_EQ(last_error(0), "Invalid cookie.  Object has not been created.");
  EXPECT_EQ(KWO_MSCOMPAL_OnEvent(0, nullptr), E_UNEXPECTED);
  // Proxies: twice with one cookie keeps the first record; no layer call.
  EXPECT_EQ(KWO_MSCOMPAL_CreateProxyWrapper(900001), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_CreateProxyWrapper(900001), S_OK);
  BSTR name = nullptr;
  EXPECT_EQ(KWO_MSCOMPAL_GetObjClassName(900001, &name), S_OK);
  EXPECT_EQ(SysStringLen(name), 0u);
  SysFreeString(name);
  EXPECT_EQ(KWO_MSCOMPAL_DestroyProxyWrapper(900001), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_DestroyProxyWrapper(900001), E_INVALIDARG);
}

TEST_P(Pal, MethodsAndConversions) {
  int w = make_wrapper();
  // Before the object exists there is no variable name, and the wrapper is
  // not left busy.
  BSTR var = nullptr;
  EXPECT_EQ(KWO_MSCOMPAL_GetObjVariableName(w, &var), E_FAIL);
  EXPECT_EQ(var, nullptr);
  VARIANT args[2] = {v_i4(3), v_r8(4.5)};
  uint32_t flags[2] = {PARMFLAG_CONST, PARMFLAG_CONST};
  ASSERT_EQ(KWO_MSCOMPAL_CreateObject(w, 2, args, flags, 0, 0, nullptr), S_OK) << last_error(w);
  EXPECT_EQ(KWO_MSCOMPAL_GetObjVariableName(w, &var), S_OK);
  EXPECT_EQ(text_of(var).rfind("BML$OBJ$", 0), 0u);
  BSTR cls = nullptr, proc = nullptr;
  EXPECT_EQ(KWO_MSCOMPAL_GetObjClassName(w, &cls), S_OK);
  EXPECT_EQ(text_of(cls), "com_probe");
  EXPECT_EQ(KWO_MSCOMPAL_GetProcNameFromCookie(w, &proc), S_OK);
  EXPECT_EQ(proc ? text_of(proc) : std::string("<null>"), GetParam().process ? "com_pal_worker" : "<null>");

  // Scalars of each kind reach the language as its own types.
  struct Row {
    VARIANT v;
    const char *expect;
  } rows[] = {{v_i4(-7), "LONG=-7"}, {v_r8(0.5), "DOUBLE=0.50000000"}, {v_str("a'b"), "STRING=a'b"}};
  VARIANT b;
  VariantInit(&b);
  b.vt = VT_BOOL;
  b.boolVal = VARIANT_TRUE;
  VARIANT cy;
  VariantInit(&cy);
  cy.vt = VT_CY;
  cy.cyVal.int64 = 25000;  // 2.5
  EXPECT_EQ(call_text(w, u"kind", b), "BYTE=1");
  EXPECT_EQ(call_text(w, u"kind", cy), "DOUBLE=2.5000000");
  for (Row &r : rows) EXPECT_EQ(call_text(w, u"kind", r.v), r.expect);

  VARIANT result;
  VariantInit(&result);
  VARIANT two[2] = {v_i4(40), v_i4(2)};
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(w, u"add", 2, two, flags, &result), S_OK) << last_error(w);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);

  // Non-ASCII text both ways (the language counts bytes).
  EXPECT_EQ(call_text(w, u"echo", v_str("gr\xc3\xbc\xc3\x9f")), "gr\xc3\xbc\xc3\x9f|6");

  // In-out scalar.
  VARIANT n = v_i4(9);
  uint32_t inout = PARMFLAG_IN_OUT;
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(w, u"bump", 1, &n, &inout, nullptr), S_OK) << last_error(w);
  EXPECT_EQ(n.vt, VT_I4);
  EXPECT_EQ(n.lVal, 10);

  // A 2 x 3 array stored with bounds (2, 3): with the majority flag the
  // language sees dims 2 x 3 with the buffer's rows as its columns.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
  for (uint32_t flag : {PARMFLAG_CONST | PARMFLAG_CONVMAJORITY, (uint32_t)PARMFLAG_CONST}) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_ARRAY | VT_I4;
    a.parray = SafeArrayCreate(VT_I4, 2, bounds);
    for (int i = 0; i < 6; i++) static_cast<int32_t *>(a.parray->pvData)[i] = i;
    EXPECT_EQ(call_text(w, u"shape", a, flag), flag & PARMFLAG_CONVMAJORITY ? "2x3:0,3" : "2x3:0,1");
  }

  // In-out arrays: a resizable one is replaced, a fixed one written in place
  // or refused when the size changes.
  VARIANT a;
  VariantInit(&a);
  SAFEARRAYBOUND four{4, 0};
  a.vt = VT_ARRAY | VT_R8;
  a.parray = SafeArrayCreate(VT_R8, 1, &four);
  for (int i = 0; i < 4; i++) static_cast<double *>(a.parray->pvData)[i] = i + 0.5;
  uint32_t io = PARMFLAG_IN_OUT | PARMFLAG_CONVMAJORITY;
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(w, u"grow", 1, &a, &io, nullptr), S_OK) << last_error(w);
  ASSERT_EQ(a.parray->rgsabound[0].cElements, 8u);
  EXPECT_EQ(static_cast<double *>(a.parray->pvData)[5], 1.5);
  a.parray->fFeatures |= FADF_FIXEDSIZE;
  SAFEARRAY *fixed = a.parray;
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(w, u"double", 1, &a, &io, nullptr), S_OK) << last_error(w);
  EXPECT_EQ(a.parray, fixed);
  EXPECT_EQ(static_cast<double *>(a.parray->pvData)[7], 7.0);
  EXPECT_EQ(KWO_MSCOMPAL_CallMethod(w, u"grow", 1, &a, &io, nullptr), E_FAIL);
  EXPECT_EQ(last_error(w), "Can't return modified (resized) safearray; client safearray is FIXED/STATIC/locked.");
  a.parray->fFeatures &= (uint16_t)~FADF_FIXEDSIZE;
  VariantClear(&a);

  // Unsupported results and refused arguments.
  EXPECT_EQ(KWO_MSCOMPAL_CallMethod(w, u"cplx", 0, nullptr, nullptr, &result), E_FAIL);
  EXPECT_EQ(last_error(w), "Unsupported data type: KWO_TYP_COMPLEX");
  VARIANT empty;
  VariantInit(&empty);
  uint32_t c1 = PARMFLAG_CONST;
  EXPECT_EQ(KWO_MSCOMPAL_CallMethod(w, u"kind", 1, &empty, &c1, &result), E_FAIL);
  EXPECT_EQ(last_error(w), "Unexpected error.");
  // A failing method: the layer's text, the session still usable.
  EXPECT_EQ(KWO_MSCOMPAL_CallMethod(w, u"no_such_method", 0, nullptr, nullptr, &result), E_FAIL);
  EXPECT_NE(last_error(w).find("NO_SUCH_METHOD"), std::string::npos) << last_error(w);

  // Properties and variables.
  VARIANT total;
  VariantInit(&total);
  ASSERT_EQ(KWO_MSCOMPAL_GetProperty(w, u"total", &total), S_OK) << last_error(w);
  EXPECT_EQ(total.vt, VT_I4);
  EXPECT_EQ(total.lVal, 7);
  VARIANT nv = v_i4(123);
  uint32_t nf = PARMFLAG_CONST;
  ASSERT_EQ(KWO_MSCOMPAL_SetProperty(w, u"total", 1, &nv, &nf), S_OK) << last_error(w);
  ASSERT_EQ(KWO_MSCOMPAL_GetProperty(w, u"total", &total), S_OK);
  EXPECT_EQ(total.lVal, 123);
  VARIANT euro = v_str("\xe2\x82\xac" "5");
  ASSERT_EQ(KWO_MSCOMPAL_SetKWOVariable(w, u"pal_v", euro), S_OK) << last_error(w);
  VariantClear(&euro);
  VARIANT back = v_i4(1);
  ASSERT_EQ(KWO_MSCOMPAL_GetKWOVariable(w, u"pal_v", &back), S_OK) << last_error(w);
  EXPECT_EQ(back.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(back.bstrVal), "\xe2\x82\xac" "5");
  VariantClear(&back);
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(w, u"pal_m = indgen(3, 2)"), S_OK);
  ASSERT_EQ(KWO_MSCOMPAL_GetKWOVariable(w, u"pal_m", &back), S_OK) << last_error(w);
  ASSERT_EQ(back.vt, VT_ARRAY | VT_I2);
  EXPECT_EQ(back.parray->rgsabound[0].cElements, 3u);
  EXPECT_EQ(static_cast<int16_t *>(back.parray->pvData)[1], 3);  // buffer row 0: 0 3
  VariantClear(&back);
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(w, u"pal_x = undefined_thing + 1"), E_FAIL);
  EXPECT_NE(last_error(w).find("UNDEFINED_THING"), std::string::npos);

  EXPECT_EQ(KWO_MSCOMPAL_DestroyObject(w), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(w), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(w), E_INVALIDARG);
}

std::mutex g_lock;
std::vector<std::string> g_lines;
void on_output(BSTR line, void *data) {
  std::lock_guard<std::mutex> g(g_lock);
  g_lines.push_back(*static_cast<std::string *>(data) + Utf8FromBstr(line));
}
void on_notify(BSTR name, BSTR value, void *data) {
  std::lock_guard<std::mutex> g(g_lock);
  g_lines.push_back(*static_cast<std::string *>(data) + Utf8FromBstr(name) + "=" + Utf8FromBstr(value) +
                    (value ? "" : "<null>"));
}

TEST_P(Pal, OutputNotifyAndEvents) {
  int a = make_object(), b = make_object();
  std::string ta = "a:", tb = "b:";
  g_lines.clear();
  EXPECT_EQ(KWO_MSCOMPAL_RegisterOutputCallback(a, on_output, &ta), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_RegisterOutputCallback(b, on_output, &tb), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_RegisterNotifyCallback(a, on_notify, &ta), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_RegisterNotifyCallback(a, nullptr, &tb), S_OK);  // keeps the first
  EXPECT_EQ(KWO_MSCOMPAL_RegisterOutputCallback(999999, on_output, &ta), S_OK);
  VARIANT s = v_str("hello \xc3\xa9");
  uint32_t f = PARMFLAG_CONST;
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(a, u"say", 1, &s, &f, nullptr), S_OK) << last_error(a);
  VariantClear(&s);
  VARIANT two[2] = {v_str("status"), v_str("")};
  uint32_t ff[2] = {PARMFLAG_CONST, PARMFLAG_CONST};
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(a, u"tell", 2, two, ff, nullptr), S_OK) << last_error(a);
  for (auto &v : two) VariantClear(&v);
  // Unregistering one wrapper's output leaves the other's flowing; an empty
  // line reaches nobody.
  EXPECT_EQ(KWO_MSCOMPAL_UnregisterOutputCallback(a), S_OK);
  s = v_str("second");
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(b, u"say", 1, &s, &f, nullptr), S_OK);
  VariantClear(&s);
  s = v_str("");
  ASSERT_EQ(KWO_MSCOMPAL_CallMethod(b, u"say", 1, &s, &f, nullptr), S_OK);
  VariantClear(&s);
  {
    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"a:hello \xc3\xa9", "a:status=", "b:second"}));
  }
  EXPECT_EQ(KWO_MSCOMPAL_UnregisterOutputCallback(b), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_UnregisterNotifyCallback(a), S_OK);

  // Events: a handler that exists, then one that fails.
  KWO_BML_Event enter{7, {0}};
  EXPECT_EQ(KWO_MSCOMPAL_OnEvent(a, &enter), S_OK);
  KWO_BML_Event mouse{1, {10, 20, 1, 0, 1, 0, 0, 0}};
  testing::internal::CaptureStdout();
  HRESULT h = KWO_MSCOMPAL_OnEvent(a, &mouse);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(h, E_UNEXPECTED);
  std::string msg = last_error(a);
  EXPECT_EQ(msg.rfind("ERROR: Event 'OnMouseDown' : Export Bridge wrapper object 'com_probe'.\n", 0), 0u) << msg;
  EXPECT_NE(msg.find("mouse handler failed"), std::string::npos) << msg;
  EXPECT_EQ(msg.back(), '\n');
  EXPECT_NE(printed.find(msg), std::string::npos);
  EXPECT_EQ(last_error(0), "<null>");  // the module text is emptied
  KWO_BML_Event wheel{10, {5, 6, 120, 0, 0, 0, 0, 0}};
  testing::internal::CaptureStdout();
  h = KWO_MSCOMPAL_OnEvent(a, &wheel);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(h, E_UNEXPECTED);
  EXPECT_EQ(last_error(a).rfind("ERROR: Event 'OnWheel' : Export Bridge wrapper object 'com_probe'", 0), 0u)
      << last_error(a);
  // A wrapper whose own text is empty answers null, not the module's text.
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(4242, u"x = 1"), E_INVALIDARG);
  EXPECT_EQ(last_error(b), "<null>");
  EXPECT_EQ(last_error(0), "Invalid cookie.  Object has not been created.");
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(a), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(b), S_OK);
}

// One wrapper's endless method keeps the session busy for the other; an
// abort from another thread ends it with E_ABORT and the session goes on.
TEST_P(Pal, BusyAndAbortFromAnotherThread) {
  int a = make_object(), b = make_object();
  std::atomic<bool> done{false};
  HRESULT spin = S_OK;
  std::thread t([&] {
    // The probe below may hold the session for a moment: a refused start is
    // tried again, as a client would.
    do spin = KWO_MSCOMPAL_CallMethod(a, u"spin", 0, nullptr, nullptr, nullptr);
    while (spin == E_ACCESSDENIED);
    done = true;
  });
  HRESULT busy = S_OK;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // hang guard only
  while (!done && std::chrono::steady_clock::now() < until) {
    busy = KWO_MSCOMPAL_ExecuteString(b, u"pal_q = 1");
    if (busy == E_ACCESSDENIED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(busy, E_ACCESSDENIED);
  EXPECT_EQ(last_error(0), "The object's associated KWO process is currently busy.");
  EXPECT_EQ(KWO_MSCOMPAL_Abort(b), E_ACCESSDENIED);  // not b's activity
  KWO_BML_Event enter{7, {0}};
  EXPECT_EQ(KWO_MSCOMPAL_OnEvent(b, &enter), S_FALSE);  // dropped while busy
  while (!done && std::chrono::steady_clock::now() < until) {
    KWO_MSCOMPAL_Abort(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  t.join();
  EXPECT_EQ(spin, E_ABORT) << last_error(a);
  EXPECT_EQ(KWO_MSCOMPAL_Abort(a), E_FAIL);
  EXPECT_EQ(last_error(0), "There is no KWO activity to abort.");
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(b, u"pal_q = 2"), S_OK) << last_error(b);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(a), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(b), S_OK);
}

// Releasing a wrapper while other threads use it: the record stays alive
// for whoever found it.
TEST_P(Pal, ReleaseWhileInUse) {
  int w = make_object();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; i++)
    readers.emplace_back([&] {
      while (!stop) {
        BSTR t = nullptr;
        KWO_MSCOMPAL_GetLastError(w, &t);
        SysFreeString(t);
        BSTR n = nullptr;
        KWO_MSCOMPAL_GetObjClassName(w, &n);
        SysFreeString(n);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(w), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (auto &t : readers) t.join();
  BSTR n = nullptr;
  EXPECT_EQ(KWO_MSCOMPAL_GetObjClassName(w, &n), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Modes, Pal, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

// Release unloads the layer; the next export binds it again, and a second
// Release leaves it loaded. Runs in a process of its own (ctest), with
// workers: an in-process interpreter is not started twice in one process.
TEST(PalRelease, ReleaseAndRebind) {
  auto object = [] {
    int cookie = 0;
    EXPECT_EQ(KWO_MSCOMPAL_RegisterWrapper(u"com_probe", 1, u"com_pal_rebind", &cookie), S_OK) << last_error(0);
    VARIANT args[2] = {v_i4(1), v_i4(2)};
    uint32_t flags[2] = {PARMFLAG_CONST, PARMFLAG_CONST};
    EXPECT_EQ(KWO_MSCOMPAL_CreateObject(cookie, 2, args, flags, 0, 0, nullptr), S_OK) << last_error(cookie);
    return cookie;
  };
  int first = object();
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(first, u"pal_r = 1"), S_OK) << last_error(first);
  EXPECT_EQ(KWO_MSCOMPAL_Release(), S_OK);
  int cookie = object();
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(cookie, u"pal_r = 2"), S_OK) << last_error(cookie);
  EXPECT_EQ(KWO_MSCOMPAL_Release(), S_OK);
  EXPECT_EQ(KWO_MSCOMPAL_ExecuteString(cookie, u"pal_r = 3"), S_OK) << last_error(cookie);
  EXPECT_EQ(KWO_MSCOMPAL_ReleaseWrapper(cookie), S_OK);
}

}  // namespace
