// The workbench binding: a Java program loads this library, registers its
// workbench object with the natives of com/orv/kwodt/core/ips/IPS_Access,
// and runs a session on one of its threads. The session's events call
// methods of the workbench object (the WB_Handle callbacks); the three read
// requests wait for the answer that Java delivers through the answer natives.
#include <jni.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <vector>

#include "ips_internal.h"
#include "kwo/ips.h"

namespace {

// ------------------------------------------------------------ texts

// A text of the session as a Java string: UTF-8 is decoded, and a byte that
// starts no valid sequence stands for itself (ISO-8859-1), so any text
// arrives whole.
jstring jtext(JNIEnv *env, const char *text, size_t len) {
  std::u16string out;
  out.reserve(len);
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < len) {
    unsigned c = p[i];
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = n > 0 && i + n <= len;
    for (size_t k = 1; ok && k < n; k++) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const unsigned min_of[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < min_of[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(static_cast<char16_t>(c));
      i++;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return env->NewString(reinterpret_cast<const jchar *>(out.data()), static_cast<jsize>(out.size()));
}
jstring jtext(JNIEnv *env, const char *text) { return jtext(env, text ? text : "", text ? std::strlen(text) : 0); }
jstring jtext_or_null(JNIEnv *env, const char *text) { return text ? jtext(env, text) : nullptr; }

// A Java string as UTF-8 text, at most max bytes (never cutting a
// character); null gives the empty text.
std::string narrow(JNIEnv *env, jstring s, size_t max = 32767) {
  std::string out;
  if (!s) return out;
  const jchar *c = env->GetStringChars(s, nullptr);
  if (!c) return out;
  jsize n = env->GetStringLength(s);
  for (jsize i = 0; i < n; i++) {
    unsigned cp = c[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && c[i + 1] >= 0xDC00 && c[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (c[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char b[4];
    size_t k;
    if (cp < 0x80) { b[0] = static_cast<char>(cp); k = 1; }
    else if (cp < 0x800) { b[0] = static_cast<char>(0xC0 | (cp >> 6)); b[1] = static_cast<char>(0x80 | (cp & 0x3F)); k = 2; }
    else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12)); b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F)); k = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (cp >> 18)); b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); b[3] = static_cast<char>(0x80 | (cp & 0x3F)); k = 4;
    }
    if (out.size() + k > max) break;
    out.append(b, k);
  }
  env->ReleaseStringChars(s, c);
  return out;
}

// ------------------------------------------------------------ Java side

JavaVM *g_vm = nullptr;
jobject g_wb = nullptr;

struct Methods {
  jmethodID serverReady, sendMessageToWorkbench, createStackFramesDTO, createSystemVariableDTO, createHeapVariableDTO,
      createStackFrame, createVariable, commandStarted, commandFinished, interpreterStopped, suspendDebugModel,
      showBreakpoint, breakpointMoved, createDebugInfoDTO, compilerOpenFile, createCompileErrorContext,
      setKWOOutputContext, requestResetConfirm, resetDone, requestOpenFile, requestModalResponse, mainVariableDeleted,
      pathChanged, workingDirChanged, promptChanged, helpTopic, variablesChanged, exitDone, error, deathHint,
      requestGetKeyboard, requestProgramLine, requestIOLine, kwoNotify, getAppWindow;
} M;

jclass g_var_class = nullptr;
jmethodID g_var_create, g_set_byte, g_set_int, g_set_uint, g_set_long, g_set_ulong, g_set_long64, g_set_ulong64,
    g_set_float, g_set_double, g_set_string, g_set_unsupported;

void describe_pending(JNIEnv *env) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

// The JNIEnv of this thread. A thread the JVM does not know is attached as a
// daemon, so that it never holds up the JVM's end; a Java thread (the one
// inside the start native) is never detached under its own Java frames.
JNIEnv *java_env() {
  if (!g_vm) return nullptr;
  JNIEnv *env = nullptr;
  if (g_vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_2) == JNI_OK) return env;
  if (g_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) return nullptr;
  return env;
}

// One callback's stay in Java: pending exceptions cleared before, described
// and cleared after; a Java exception never reaches the session.
struct Call {
  JNIEnv *env;
  Call() : env(g_wb ? java_env() : nullptr) {
    if (env) env->ExceptionClear();
  }
  ~Call() {
    if (env) describe_pending(env);
  }
  explicit operator bool() const { return env != nullptr; }
};

void call_void(jmethodID m) {
  Call c;
  if (c && m) c.env->CallVoidMethod(g_wb, m);
}

void call_text(jmethodID m, const char *text) {
  Call c;
  if (!c || !m) return;
  jstring s = jtext(c.env, text);
  c.env->CallVoidMethod(g_wb, m, s);
  c.env->DeleteLocalRef(s);
}

jobject make_holder(JNIEnv *env, const KWO_VARIABLE *v) {
  if (!g_var_class || !g_var_create) return nullptr;
  jobject h = env->CallStaticObjectMethod(g_var_class, g_var_create);
  if (!h || env->ExceptionCheck()) return h;
  int type = (v->flags & (VAR_ARRAY | VAR_STRUCT)) ? -1 : v->type;
  switch (type) {
    case TYP_BYTE: env->CallVoidMethod(h, g_set_byte, static_cast<jbyte>(v->value.c)); break;
    case TYP_INT: env->CallVoidMethod(h, g_set_int, static_cast<jshort>(v->value.i)); break;
    case TYP_UINT: env->CallVoidMethod(h, g_set_uint, static_cast<jshort>(v->value.ui)); break;
    case TYP_LONG: env->CallVoidMethod(h, g_set_long, static_cast<jint>(v->value.l)); break;
    case TYP_ULONG: env->CallVoidMethod(h, g_set_ulong, static_cast<jint>(v->value.ul)); break;
    case TYP_LONG64: env->CallVoidMethod(h, g_set_long64, static_cast<jlong>(v->value.l64)); break;
    case TYP_ULONG64: env->CallVoidMethod(h, g_set_ulong64, static_cast<jlong>(v->value.ul64)); break;
    case TYP_FLOAT: env->CallVoidMethod(h, g_set_float, static_cast<jfloat>(v->value.f)); break;
    case TYP_DOUBLE: env->CallVoidMethod(h, g_set_double, static_cast<jdouble>(v->value.d)); break;
    case TYP_STRING: {
      jstring s = v->value.str.slen > 0 && v->value.str.s
                      ? jtext(env, v->value.str.s, static_cast<size_t>(v->value.str.slen))
                      : jtext(env, "");
      env->CallVoidMethod(h, g_set_string, s);
      env->DeleteLocalRef(s);
      break;
    }
    default: env->CallVoidMethod(h, g_set_unsupported, static_cast<jint>(v->type)); break;
  }
  return h;
}

// ------------------------------------------------------------ read requests

// One answer slot: the interpreter waits in it until Java answers.
std::mutex g_answer_mutex;
std::condition_variable g_answer_cv;
bool g_waiting = false, g_answered = false;
std::string g_answer;

// Calls the workbench's request method `name` (call(env) makes the call)
// and waits for the answer native. A request that cannot reach Java (no
// registered workbench, a thread the JVM does not take, no such method) is
// refused at once instead of waiting for an answer that cannot come.
template <class F>
bool ask_workbench(const char *name, jmethodID method, F &&call, std::string *answer) {
  {
    std::lock_guard<std::mutex> lock(g_answer_mutex);
    g_waiting = true;
    g_answered = false;
    g_answer.clear();
  }
  std::string why;
  {
    Call c;
    if (!g_vm || !g_wb) why = "No Java VM: the workbench has not registered.";
    else if (!c) why = "This thread cannot be attached to the Java VM.";
    else if (!method) why = std::string("The workbench has no method ") + name + ".";
    else call(c.env);
  }
  std::unique_lock<std::mutex> lock(g_answer_mutex);
  if (!why.empty()) {
    g_waiting = false;
    lock.unlock();
    ips::refuse_read(why);
    return false;
  }
  g_answer_cv.wait(lock, [] { return g_answered; });
  g_waiting = false;
  *answer = g_answer;
  return true;
}

void answer(const std::string &text) {
  std::lock_guard<std::mutex> lock(g_answer_mutex);
  if (!g_waiting) return;  // nobody asked: dropped
  g_answer = text;
  g_answered = true;
  g_answer_cv.notify_all();
}

// ------------------------------------------------------------ callbacks

void wb_server_ready(int) {
  ips::trace("WB_HandleServerReady()");
  call_void(M.serverReady);
}
void wb_tout(int, int flags, const char *text, int count) {
  Call c;
  if (!c || !M.sendMessageToWorkbench) return;
  jstring s = (text && count > 0) ? jtext(c.env, text, strnlen(text, static_cast<size_t>(count))) : jtext(c.env, "");
  c.env->CallVoidMethod(g_wb, M.sendMessageToWorkbench, s, static_cast<jint>(flags));
  c.env->DeleteLocalRef(s);
}
void wb_command_started(int) {
  ips::trace("WB_HandleCommandStarted()");
  call_void(M.commandStarted);
}
void wb_command_finished(int) {
  ips::trace("WB_HandleCommandFinished()");
  Call c;
  if (!c || !M.commandFinished) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  double now = static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec / 1000) / 1000.0;
  jstring empty = jtext(c.env, "");
  c.env->CallVoidMethod(g_wb, M.commandFinished, 0, empty, now);
  c.env->DeleteLocalRef(empty);
}
void wb_interpreter_stopped(int, const char *file, const char *routine, int line, int code) {
  ips::trace("WB_HandleInterpreterStopped()");
  Call c;
  if (!c || !M.interpreterStopped) return;
  jstring f = jtext_or_null(c.env, file), r = jtext_or_null(c.env, routine);
  c.env->CallVoidMethod(g_wb, M.interpreterStopped, f, r, line, code);
  if (f) c.env->DeleteLocalRef(f);
  if (r) c.env->DeleteLocalRef(r);
}

void send_variable(JNIEnv *env, jobject container, const IPS_VAR_INFO *r, bool heap_name) {
  if (!r->changed) return;
  char name[2001];
  if (heap_name) {
    if (r->containerName) snprintf(name, sizeof name, "<ObjHeapVar%u(%s)>", r->heapId, r->containerName);
    else snprintf(name, sizeof name, "<PtrHeapVar%u>", r->heapId);
  } else {
    snprintf(name, sizeof name, "%s", r->name ? r->name : "");
  }
  int flags = 0;
  if (r->changed & 0x01) flags |= 0x10;
  if (r->changed & 0x02) flags |= 0x20;
  if (r->changed & 0x04) flags |= 0x40;
  if (r->attr & 0x01) flags |= 0x01;
  if (r->attr & 0x02) flags |= 0x02;
  if (r->attr & 0x04) flags |= 0x08;
  if (r->attr & 0x10) flags |= 0x04;
  bool several = r->attr & 0x10;
  jstring jname = jtext(env, name);
  jstring jvalue = jtext(env, r->valueText, strnlen(r->valueText, sizeof r->valueText));
  jstring nyi = several ? jtext(env, "NYI") : nullptr;
  jstring display = several ? jtext_or_null(env, r->displayValue) : nullptr;
  jstring common = (r->attr & 0x04) ? jtext_or_null(env, r->containerName) : nullptr;
  jobject var = env->CallObjectMethod(g_wb, M.createVariable, container, static_cast<jint>(r->type), jname, jvalue,
                                      flags, static_cast<jlong>(r->id), several ? static_cast<jint>(r->ndims) : 0, nyi,
                                      display, common);
  describe_pending(env);
  if (var && r->childCount > 0 && (r->changed & 0x02)) {
    bool child_heap = r->type == TYP_POINTER || r->type == TYP_OBJREF;
    for (const IPS_VAR_INFO *ch = r->firstChild; ch; ch = ch->next) send_variable(env, var, ch, child_heap);
  }
  for (jobject o : {static_cast<jobject>(jname), static_cast<jobject>(jvalue), static_cast<jobject>(nyi),
                    static_cast<jobject>(display), static_cast<jobject>(common), var})
    if (o) env->DeleteLocalRef(o);
}

void wb_debug_send(int id, const char *file, int line, const char *routine) {
  ips::trace("WB_HandleDebugSend(%s, %s:%d)", routine ? routine : "null", file ? file : "null", line);
  Call c;
  if (!c || !M.suspendDebugModel) return;
  JNIEnv *env = c.env;
  IPS_INTERPRETER_STATE *st = IPS_ClientGetInterpreterState(id);
  jobject frames = nullptr, vars = nullptr;
  if (st && st->framesChanged && M.createStackFramesDTO) {
    frames = env->CallObjectMethod(g_wb, M.createStackFramesDTO);
    if (frames) {
      jclass cls = env->GetObjectClass(frames);
      jmethodID set_sizes = env->GetMethodID(cls, "setSizes", "(III)V");
      if (set_sizes) env->CallVoidMethod(frames, set_sizes, st->frameCount, static_cast<jint>(st->framesChanged), 0);
      describe_pending(env);
      env->DeleteLocalRef(cls);
      for (int i = 0; i < st->frameCount; i++) {
        const IPS_SCOPE_INFO &s = st->frames[i];
        int fl = 0;
        if (s.changed & 0x01) fl |= 0x01;
        if (s.changed & 0x08) fl |= 0x02;
        if (s.changed & 0x10) fl |= 0x04;
        if (s.changed & 0x04) fl |= 0x08;
        jstring rname = jtext(env, s.routine), fname = jtext(env, s.file);
        jobject frame = env->CallObjectMethod(g_wb, M.createStackFrame, frames, rname, fname, s.line, s.level, fl);
        describe_pending(env);
        if (frame)
          for (const IPS_VAR_INFO *r = s.records; r; r = r->next) send_variable(env, frame, r, false);
        env->DeleteLocalRef(rname);
        env->DeleteLocalRef(fname);
        if (frame) env->DeleteLocalRef(frame);
      }
    }
  }
  if (M.createSystemVariableDTO) {
    vars = env->CallObjectMethod(g_wb, M.createSystemVariableDTO);
    describe_pending(env);
    if (vars && st)
      for (const IPS_VAR_INFO *r = st->sysvarScope.records; r; r = r->next) send_variable(env, vars, r, false);
    if (vars && !(st && st->sysvarsChanged)) {
      env->DeleteLocalRef(vars);
      vars = nullptr;
    }
  }
  env->CallVoidMethod(g_wb, M.suspendDebugModel, frames, vars, nullptr);
  if (frames) env->DeleteLocalRef(frames);
  if (vars) env->DeleteLocalRef(vars);
}

jobject debug_info(JNIEnv *env, IPS_BREAKPOINT *bp, const char *file, int a, int b, int code) {
  if (!M.createDebugInfoDTO) return nullptr;
  IPS_BREAKPOINT none{};
  if (!bp) bp = &none;
  if (code == 2) bp->line = static_cast<uint32_t>(a);
  jstring f = jtext(env, file), cond = jtext(env, bp->condition);
  jobject dto = env->CallObjectMethod(g_wb, M.createDebugInfoDTO, static_cast<jint>(bp->line), a, b, code,
                                      static_cast<jint>(bp->after), static_cast<jboolean>(bp->onRecompile != 0),
                                      static_cast<jboolean>(bp->once != 0), f, cond);
  env->DeleteLocalRef(f);
  env->DeleteLocalRef(cond);
  return dto;
}
void wb_show_breakpoint(int, const char *file, int line, int code, IPS_BREAKPOINT *bp) {
  ips::trace("WB_HandleShowBreakpoint called");
  Call c;
  if (!c || !M.showBreakpoint) return;
  jobject dto = debug_info(c.env, bp, file, line, line, code);
  c.env->CallVoidMethod(g_wb, M.showBreakpoint, dto);
  if (dto) c.env->DeleteLocalRef(dto);
}
void wb_breakpoint_moved(int, const char *file, int old_line, int new_line, IPS_BREAKPOINT *bp) {
  ips::trace("Breakpoint moved: %s, from %d to %d", file ? file : "null", old_line, new_line);
  Call c;
  if (!c || !M.breakpointMoved) return;
  jobject dto = debug_info(c.env, bp, file, old_line, new_line, 0);
  c.env->CallVoidMethod(g_wb, M.breakpointMoved, dto);
  if (dto) c.env->DeleteLocalRef(dto);
}
void wb_show_compile_err(int, const char *file, int line, int column, int flag) {
  ips::trace("WB_HandleShowCompileErr called");
  Call c;
  if (!c || !M.createCompileErrorContext || !M.setKWOOutputContext) return;
  jstring f = jtext(c.env, file);
  jobject ctx = c.env->CallObjectMethod(g_wb, M.createCompileErrorContext, line, column, f);
  describe_pending(c.env);
  c.env->CallVoidMethod(g_wb, M.setKWOOutputContext, flag ? 1 : 0, ctx);
  c.env->DeleteLocalRef(f);
  if (ctx) c.env->DeleteLocalRef(ctx);
}
void wb_compiler_open_file(int, const char *file) { call_text(M.compilerOpenFile, file); }
int64_t wb_kwo_notify(int, const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  if (name && strcasecmp(name, "wb_ping") == 0) return 2;
  Call c;
  if (!c || !M.kwoNotify) return 0;
  jstring n = jtext(c.env, name);
  jobject h1 = v1 ? make_holder(c.env, v1) : nullptr;
  describe_pending(c.env);
  jobject h2 = v2 ? make_holder(c.env, v2) : nullptr;
  describe_pending(c.env);
  jlong r = c.env->CallLongMethod(g_wb, M.kwoNotify, n, h1, h2);
  c.env->DeleteLocalRef(n);
  if (h1) c.env->DeleteLocalRef(h1);
  if (h2) c.env->DeleteLocalRef(h2);
  return r;
}
void wb_ignore_text(int, const char *) {}
void wb_ignore_window(int, void *) {}
void wb_get_kbrd(int, int wait, int, char *buf) {
  ips::trace("WB_HandleGetKbrd called");
  std::string a;
  ask_workbench("requestGetKeyboard", M.requestGetKeyboard,
                [&](JNIEnv *env) { env->CallVoidMethod(g_wb, M.requestGetKeyboard, wait); }, &a);
  if (buf) {
    buf[0] = a.empty() ? '\0' : a[0];
    buf[1] = '\0';
  }
}
void copy_line(const std::string &a, char *buf, int size) {
  if (!buf || size < 1) return;
  size_t n = std::min(a.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, a.data(), n);
  buf[n] = '\0';
}
void wb_read_program_line(int, const char *, char *buf, int size) {
  std::string a;
  ask_workbench("requestProgramLine", M.requestProgramLine,
                [](JNIEnv *env) { env->CallVoidMethod(g_wb, M.requestProgramLine); }, &a);
  copy_line(a, buf, size);
}
void wb_read_io_line(int, const char *prompt, char *buf, int size) {
  std::string a;
  ask_workbench("requestIOLine", M.requestIOLine, [&](JNIEnv *env) {
    jstring p = jtext(env, prompt);
    env->CallVoidMethod(g_wb, M.requestIOLine, p);
    env->DeleteLocalRef(p);
  }, &a);
  copy_line(a, buf, size);
}
void wb_modal_msg(int, const char *title, const char *text, int kind, int) {
  Call c;
  if (!c || !M.requestModalResponse) return;
  jstring t = jtext_or_null(c.env, title), x = jtext_or_null(c.env, text);
  c.env->CallVoidMethod(g_wb, M.requestModalResponse, static_cast<jboolean>(kind != 0), t, x);
  if (t) c.env->DeleteLocalRef(t);
  if (x) c.env->DeleteLocalRef(x);
}
void wb_reset_done(int) { call_void(M.resetDone); }
int wb_reset_confirm(int) {
  Call c;
  if (!c || !M.requestResetConfirm) return 0;
  jboolean r = c.env->CallBooleanMethod(g_wb, M.requestResetConfirm);
  return !c.env->ExceptionCheck() && r ? 1 : 0;
}
void wb_open_file(int, const char *path, int) {
  if (path && *path) call_text(M.requestOpenFile, path);
}
void wb_delvar(int, const char *name) {
  ips::trace("WB_HandleDelvar called");
  call_text(M.mainVariableDeleted, name);
}
void wb_path_change(int, const char *t) { call_text(M.pathChanged, t); }
void wb_prompt_change(int, const char *t) { call_text(M.promptChanged, t); }
void wb_workdir_change(int, const char *t) { call_text(M.workingDirChanged, t); }
void wb_help_topic(int, const char *t) { call_text(M.helpTopic, t); }
void wb_variables_changed(int) { call_void(M.variablesChanged); }
void call_int(jmethodID m, int v) {
  Call c;
  if (c && m) c.env->CallVoidMethod(g_wb, m, v);
}
void wb_exit_done(int, int status) { call_int(M.exitDone, status); }
void wb_error(int, int code) { call_int(M.error, code); }
void wb_death_hint(int, int) { call_void(M.deathHint); }
void *wb_get_app_window(int) {
  Call c;
  if (!c || !M.getAppWindow) return nullptr;
  jlong w = c.env->CallLongMethod(g_wb, M.getAppWindow);
  return reinterpret_cast<void *>(static_cast<intptr_t>(w));
}

void wb_register_callbacks(int id) {
  IPS_RegServerReady(id, wb_server_ready);
  IPS_ToutPush(id, wb_tout);
  IPS_RegCommandStarted(id, wb_command_started);
  IPS_RegCommandFinished(id, wb_command_finished);
  IPS_RegInterpreterStopped(id, wb_interpreter_stopped);
  IPS_RegDebugSend(id, wb_debug_send);
  IPS_RegShowBreakpoint(id, wb_show_breakpoint);
  IPS_RegBreakpointMoved(id, wb_breakpoint_moved);
  IPS_RegShowCompileErr(id, wb_show_compile_err);
  IPS_RegCompilerOpenFile(id, wb_compiler_open_file);
  IPS_RegKWONotify(id, wb_kwo_notify);
  IPS_RegRuntimeError(id, wb_ignore_text);
  IPS_RegGetKbrd(id, wb_get_kbrd);
  IPS_RegReadProgramLine(id, wb_read_program_line);
  IPS_RegReadIOLine(id, wb_read_io_line);
  IPS_RegModalMsg(id, wb_modal_msg);
  IPS_RegResetSessionDone(id, wb_reset_done);
  IPS_RegResetSessionConfirm(id, wb_reset_confirm);
  IPS_RegOpenFile(id, wb_open_file);
  IPS_RegDelvar(id, wb_delvar);
  IPS_RegPathChange(id, wb_path_change);
  IPS_RegPromptChange(id, wb_prompt_change);
  IPS_RegWorkingDirChange(id, wb_workdir_change);
  IPS_RegExitDone(id, wb_exit_done);
  IPS_RegError(id, wb_error);
  IPS_RegDeathHint(id, wb_death_hint);
  IPS_RegHelpTopic(id, wb_help_topic);
  IPS_RegVariablesChanged(id, wb_variables_changed);
  IPS_RegSetForegroundWindow(id, wb_ignore_window);
  IPS_RegGetAppWindow(id, wb_get_app_window);
}

void init_java(JNIEnv *env, jobject wb) {
  jclass cls = env->GetObjectClass(wb);
  if (env->GetJavaVM(&g_vm) != 0) {
    g_vm = nullptr;
    std::printf("!!! Fatal exception initializing the JVM pointer !!!\n");
    std::fflush(stdout);
  }
  ips::record_jvm(g_vm);
  g_wb = env->NewGlobalRef(wb);
  struct { jmethodID *id; const char *name, *sig; } table[] = {
      {&M.serverReady, "serverReady", "()V"},
      {&M.sendMessageToWorkbench, "sendMessageToWorkbench", "(Ljava/lang/String;I)V"},
      {&M.createStackFramesDTO, "createStackFramesDTO", "()Lcom/orv/didi/ips/StackFramesDTO;"},
      {&M.createSystemVariableDTO, "createSystemVariableDTO", "()Lcom/orv/didi/ips/SystemVariableDTO;"},
      {&M.createHeapVariableDTO, "createHeapVariableDTO", "()Lcom/orv/didi/ips/HeapVariableDTO;"},
      {&M.createStackFrame, "createStackFrame",
       "(Lcom/orv/didi/ips/IKWOStackFrameContainer;Ljava/lang/String;Ljava/lang/String;III)"
       "Lcom/orv/kwodt/core/ips/debugmodel/KWOStackFrame;"},
      {&M.createVariable, "createVariable",
       "(Lcom/orv/didi/ips/IKWOVariableContainer;ILjava/lang/String;Ljava/lang/String;IJILjava/lang/String;"
       "Ljava/lang/String;Ljava/lang/String;)Lcom/orv/kwodt/core/ips/debugmodel/KWOVariable;"},
      {&M.commandStarted, "commandStarted", "()V"},
      {&M.commandFinished, "commandFinished", "(ILjava/lang/String;D)V"},
      {&M.interpreterStopped, "interpreterStopped", "(Ljava/lang/String;Ljava/lang/String;II)V"},
      {&M.suspendDebugModel, "suspendDebugModel",
       "(Lcom/orv/didi/ips/StackFramesDTO;Lcom/orv/didi/ips/SystemVariableDTO;Lcom/orv/didi/ips/HeapVariableDTO;)V"},
      {&M.showBreakpoint, "showBreakpoint", "(Lcom/orv/didi/ips/DebugInfoDTO;)V"},
      {&M.breakpointMoved, "breakpointMoved", "(Lcom/orv/didi/ips/DebugInfoDTO;)V"},
      {&M.createDebugInfoDTO, "createDebugInfoDTO",
       "(IIIIIZZLjava/lang/String;Ljava/lang/String;)Lcom/orv/didi/ips/DebugInfoDTO;"},
      {&M.compilerOpenFile, "compilerOpenFile", "(Ljava/lang/String;)V"},
      {&M.createCompileErrorContext, "createCompileErrorContext",
       "(IILjava/lang/String;)Lcom/orv/didi/ips/CompileErrorContext;"},
      {&M.setKWOOutputContext, "setKWOOutputContext", "(ILcom/orv/didi/ips/CompileErrorContext;)V"},
      {&M.requestResetConfirm, "requestResetConfirm", "()Z"},
      {&M.resetDone, "resetDone", "()V"},
      {&M.requestOpenFile, "requestOpenFile", "(Ljava/lang/String;)V"},
      {&M.requestModalResponse, "requestModalResponse", "(ZLjava/lang/String;Ljava/lang/String;)V"},
      {&M.mainVariableDeleted, "mainVariableDeleted", "(Ljava/lang/String;)V"},
      {&M.pathChanged, "pathChanged", "(Ljava/lang/String;)V"},
      {&M.workingDirChanged, "workingDirChanged", "(Ljava/lang/String;)V"},
      {&M.promptChanged, "promptChanged", "(Ljava/lang/String;)V"},
      {&M.helpTopic, "helpTopic", "(Ljava/lang/String;)V"},
      {&M.variablesChanged, "variablesChanged", "()V"},
      {&M.exitDone, "exitDone", "(I)V"},
      {&M.error, "error", "(I)V"},
      {&M.deathHint, "deathHint", "()V"},
      {&M.requestGetKeyboard, "requestGetKeyboard", "(I)V"},
      {&M.requestProgramLine, "requestProgramLine", "()V"},
      {&M.requestIOLine, "requestIOLine", "(Ljava/lang/String;)V"},
      {&M.kwoNotify, "kwoNotify",
       "(Ljava/lang/String;Lcom/orv/didi/ips/KWOVariable;Lcom/orv/didi/ips/KWOVariable;)J"},
      {&M.getAppWindow, "getAppWindow", "()J"},
  };
  for (auto &t : table) {
    *t.id = env->GetMethodID(cls, t.name, t.sig);
    describe_pending(env);  // a missing method leaves its identifier null
  }
  jclass var = env->FindClass("com/orv/didi/ips/KWOVariable");
  if (var) {
    g_var_class = static_cast<jclass>(env->NewGlobalRef(var));
    g_var_create = env->GetStaticMethodID(var, "createKWOVariable", "()Lcom/orv/didi/ips/KWOVariable;");
    struct { jmethodID *id; const char *name, *sig; } setters[] = {
        {&g_set_byte, "setByte", "(B)V"},       {&g_set_int, "setInt", "(S)V"},
        {&g_set_uint, "setUint", "(S)V"},       {&g_set_long, "setLong", "(I)V"},
        {&g_set_ulong, "setUlong", "(I)V"},     {&g_set_long64, "setLong64", "(J)V"},
        {&g_set_ulong64, "setUlong64", "(J)V"}, {&g_set_float, "setFloat", "(F)V"},
        {&g_set_double, "setDouble", "(D)V"},   {&g_set_string, "setString", "(Ljava/lang/String;)V"},
        {&g_set_unsupported, "setUnsupportedType", "(I)V"}};
    for (auto &s : setters) {
      *s.id = env->GetMethodID(var, s.name, s.sig);
      describe_pending(env);
    }
    env->DeleteLocalRef(var);
  }
  describe_pending(env);
  env->DeleteLocalRef(cls);
}

// Set by the session thread, read by every other native.
std::atomic<int> g_client{0};

jmethodID method_of(JNIEnv *env, jobject obj, const char *name, const char *sig) {
  jclass cls = env->GetObjectClass(obj);
  jmethodID m = env->GetMethodID(cls, name, sig);
  env->DeleteLocalRef(cls);
  return m;
}

// Toolkit forwarders: one static method of a toolkit class, looked up when
// called (the toolkit is not there on every system).
jmethodID toolkit(JNIEnv *env, const char *cls_name, const char *name, const char *sig, jclass *cls) {
  *cls = env->FindClass(cls_name);
  if (!*cls) return nullptr;
  return env->GetStaticMethodID(*cls, name, sig);
}

}  // namespace

#define NATIVE(ret, suffix) extern "C" JNIEXPORT ret JNICALL Java_com_orv_kwodt_core_ips_IPS_1Access_##suffix

NATIVE(void, IPS_1RegisterJava)(JNIEnv *env, jobject, jobject wb) {
  if (wb) init_java(env, wb);
  describe_pending(env);
}

NATIVE(void, IPS_1Start)(JNIEnv *env, jobject, jobjectArray args) {
  int argc = 0;
  char **argv = nullptr;
  jsize n = args ? env->GetArrayLength(args) : 0;
  for (jsize i = 0; i < n; i++) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(args, i));
    if (!s) continue;
    std::string t = narrow(env, s);
    env->DeleteLocalRef(s);
    if (!t.empty()) IPS_AddArg(&argc, &argv, "%s", t.c_str());
  }
  IPS_AddArg(&argc, &argv, "%s", "-compile");
  g_client = IPS_Create(wb_register_callbacks, argc, argv);
  IPS_Start(g_client);
  IPS_FreeArgs(argc, argv);
}

NATIVE(jint, IPS_1Stop)(JNIEnv *, jobject) {
  IPS_Stop(g_client);
  return 0;
}

NATIVE(void, IPS_1ExecuteString)(JNIEnv *env, jobject, jstring stmt, jboolean hidden, jboolean notify, jboolean wait) {
  std::string text = narrow(env, stmt);
  int flags = (hidden ? IPS_CMDF_HIDDEN : 0) | (notify ? IPS_CMDF_NOTIFY : 0) | (wait ? IPS_CMDF_SYNC : 0);
  IPS_ExecuteString(g_client, text.c_str(), flags);
}

NATIVE(jint, IPS_1AtomicLock)(JNIEnv *, jobject) {
  IPS_AtomicLock(g_client, 0);
  return 0;
}
NATIVE(jint, IPS_1AtomicUnlock)(JNIEnv *, jobject) {
  IPS_AtomicUnlock(g_client);
  return 0;
}
NATIVE(jint, IPS_1ClearRecallHistory)(JNIEnv *, jobject) {
  IPS_ClearRecallHistory(g_client);
  return 0;
}
NATIVE(jint, IPS_1DetachRemoteClient)(JNIEnv *, jobject) {
  IPS_DetachRemoteClient(g_client);
  return 0;
}
NATIVE(jboolean, IPS_1IsQueueEmpty)(JNIEnv *, jobject) { return IPS_IsQueueEmpty(g_client) ? JNI_TRUE : JNI_FALSE; }
NATIVE(jint, IPS_1RequestAbort)(JNIEnv *, jobject) { return IPS_RequestAbort(g_client); }
NATIVE(jint, IPS_1SetTTYSize)(JNIEnv *, jobject, jint lines, jint columns) {
  IPS_SetTTYSize(g_client, lines, columns);
  return 0;
}

NATIVE(jobject, IPS_1GetVar)(JNIEnv *env, jobject, jstring name) {
  if (!name) return nullptr;
  std::string n = narrow(env, name);
  IPS_AtomicLock(g_client, 0);
  KWO_VARIABLE *v = IPS_GetVar(g_client, n.c_str());
  jobject holder = nullptr;
  if (v) {
    holder = make_holder(env, v);
    describe_pending(env);
    if (v->flags & VAR_TEMPORARY) IPS_Deltmp(g_client, v);
  }
  IPS_AtomicUnlock(g_client);
  return holder;
}

NATIVE(void, IPS_1UpdateVariableValue)(JNIEnv *env, jobject, jlong record, jstring value) {
  std::string v = narrow(env, value);
  IPS_VarUpdateValue(g_client, record, v.c_str());
}

NATIVE(void, IPS_1UpdateBreakpoint)(JNIEnv *env, jobject, jint action, jobject bpo) {
  env->ExceptionClear();
  if (!bpo) return;
  jmethodID get_file = method_of(env, bpo, "getFilePath", "()Ljava/lang/String;");
  jmethodID get_line = method_of(env, bpo, "getLine", "()I");
  jmethodID get_once = method_of(env, bpo, "getBreakOnce", "()Z");
  jmethodID get_after = method_of(env, bpo, "getBreakAfter", "()I");
  jmethodID get_cond = method_of(env, bpo, "getBreakCondition", "()Ljava/lang/String;");
  jmethodID get_recompile = method_of(env, bpo, "getOnRecompile", "()Z");
  if (env->ExceptionCheck() || !get_file || !get_line || !get_once || !get_after || !get_cond || !get_recompile) {
    describe_pending(env);
    return;
  }
  auto file_s = static_cast<jstring>(env->CallObjectMethod(bpo, get_file));
  auto cond_s = static_cast<jstring>(env->CallObjectMethod(bpo, get_cond));
  std::string file = narrow(env, file_s), cond = narrow(env, cond_s);
  IPS_BREAKPOINT bp{};
  bp.file = file.data();
  bp.line = static_cast<uint32_t>(env->CallIntMethod(bpo, get_line));
  bp.once = env->CallBooleanMethod(bpo, get_once);
  bp.enabled = action != IPS_BP_DISABLE;
  bp.onRecompile = env->CallBooleanMethod(bpo, get_recompile);
  bp.after = static_cast<uint32_t>(env->CallIntMethod(bpo, get_after));
  bp.condition = cond_s ? cond.data() : nullptr;
  if (!env->ExceptionCheck()) IPS_UpdateBreakpoint(g_client, action, &bp);
  if (file_s) env->DeleteLocalRef(file_s);
  if (cond_s) env->DeleteLocalRef(cond_s);
  describe_pending(env);
}

NATIVE(void, IPS_1GetPreferences)(JNIEnv *env, jobject, jobject receiver) {
  if (!receiver) return;
  jmethodID add = method_of(env, receiver, "addPref", "(Ljava/lang/String;)V");
  if (!add) return;
  int count = 0;
  char **list = IPS_GetKWOPreferences(g_client, &count);
  for (int i = 0; list && i < count && !env->ExceptionCheck(); i++) {
    if (!list[i] || !*list[i]) continue;
    jstring s = jtext(env, list[i]);
    env->CallVoidMethod(receiver, add, s);
    env->DeleteLocalRef(s);
  }
}

NATIVE(void, IPS_1SetPreferences)(JNIEnv *env, jobject, jobject source) {
  if (!source) return;
  jmethodID num = method_of(env, source, "getNumPrefs", "()I");
  jmethodID get = method_of(env, source, "getPref", "(I)Ljava/lang/String;");
  if (!num || !get) return;
  jint n = env->CallIntMethod(source, num);
  if (n < 1 || env->ExceptionCheck()) return;
  std::vector<std::string> texts;
  for (jint i = 0; i < n; i++) {
    auto s = static_cast<jstring>(env->CallObjectMethod(source, get, i));
    if (!s || env->ExceptionCheck()) return;  // nothing set
    texts.push_back(narrow(env, s));
    env->DeleteLocalRef(s);
  }
  std::vector<char *> ptrs;
  for (auto &t : texts) ptrs.push_back(t.data());
  IPS_SetKWOPreferences(g_client, static_cast<int>(ptrs.size()), ptrs.data());
}

NATIVE(void, IPS_1GetRecallHistory)(JNIEnv *env, jobject, jobject receiver) {
  int count = 0;
  char **list = IPS_GetRecallHistory(g_client, &count);
  jmethodID add = receiver ? method_of(env, receiver, "addRBuf", "(Ljava/lang/String;)V") : nullptr;
  for (int i = 0; list && i < count; i++) {
    if (add && list[i] && *list[i] && !env->ExceptionCheck()) {
      jstring s = jtext(env, list[i]);
      env->CallVoidMethod(receiver, add, s);
      env->DeleteLocalRef(s);
    }
    free(list[i]);
  }
  free(list);
}

NATIVE(jint, IPS_1AnswerGetKeyboard)(JNIEnv *env, jobject, jobject event) {
  env->ExceptionClear();
  jchar ch = 0;
  if (event) {
    jclass cls = env->FindClass("com/orv/didi/ips/KeyboardEvent");
    jfieldID f = cls ? env->GetFieldID(cls, "m_character", "C") : nullptr;
    if (f) ch = env->GetCharField(event, f);
    if (cls) env->DeleteLocalRef(cls);
  }
  describe_pending(env);
  answer(std::string(1, static_cast<char>(ch & 0xFF)));
  return 1;
}

NATIVE(jint, IPS_1AnswerReadIOLine)(JNIEnv *env, jobject, jstring line) {
  env->ExceptionClear();
  answer(narrow(env, line));
  describe_pending(env);
  return 1;
}

NATIVE(void, IPS_1AnswerReadProgramLine)(JNIEnv *env, jobject, jstring line) {
  env->ExceptionClear();
  answer(narrow(env, line));
  describe_pending(env);
}

NATIVE(jint, IPS_1AnswerModalMessage)(JNIEnv *, jobject) { return 0; }
NATIVE(jint, IPS_1GetHandle)(JNIEnv *, jobject) { return 0; }
NATIVE(jint, IPS_1GetRenderMode)(JNIEnv *, jobject) { return 0; }
NATIVE(jint, IPS_1GetVisualInfo)(JNIEnv *, jobject) { return 0; }

NATIVE(jint, IPS_1GetWindowHandle)(JNIEnv *env, jobject, jobject control) {
  env->ExceptionClear();
  jint r = 0;
  jclass cls = env->FindClass("org/eclipse/swt/widgets/Control");
  jfieldID f = cls ? env->GetFieldID(cls, "handle", "J") : nullptr;
  if (f && control) r = static_cast<jint>(env->GetLongField(control, f) & 0xFFFFFFFF);
  if (cls) env->DeleteLocalRef(cls);
  describe_pending(env);
  return r;
}

NATIVE(void, IPS_1SetGdkWindowAttrVisual)(JNIEnv *env, jobject, jobject attr, jint visual) {
  jclass cls = env->FindClass("org/eclipse/swt/internal/gtk/GdkWindowAttr");
  jfieldID f = cls ? env->GetFieldID(cls, "visual", "I") : nullptr;
  if (f && attr) env->SetIntField(attr, f, visual);
  if (cls) env->DeleteLocalRef(cls);
}

#define GTK_OS "org/eclipse/swt/internal/gtk/OS"
#define GLX "org/eclipse/swt/internal/opengl/glx/GLX"
#define FORWARD_INT(suffix, cls_name, name, sig, params, ...)        \
  NATIVE(jint, suffix) params {                                      \
    jclass cls;                                                      \
    jmethodID m = toolkit(env, cls_name, name, sig, &cls);           \
    jint r = m ? env->CallStaticIntMethod(cls, m __VA_OPT__(, ) __VA_ARGS__) : 0;  \
    if (cls) env->DeleteLocalRef(cls);                               \
    return r;                                                        \
  }
#define FORWARD_VOID(suffix, cls_name, name, sig, params, ...)  \
  NATIVE(void, suffix) params {                                 \
    jclass cls;                                                 \
    jmethodID m = toolkit(env, cls_name, name, sig, &cls);      \
    if (m) env->CallStaticVoidMethod(cls, m __VA_OPT__(, ) __VA_ARGS__);      \
    if (cls) env->DeleteLocalRef(cls);                          \
  }

FORWARD_INT(IPS_1OS_1GTK_1WIDGET_1WINDOW, GTK_OS, "GTK_WIDGET_WINDOW", "(I)I", (JNIEnv * env, jobject, jint a), a)
FORWARD_INT(IPS_1OS_1gdk_1screen_1get_1default, GTK_OS, "gdk_screen_get_default", "()I", (JNIEnv * env, jobject))
FORWARD_VOID(IPS_1OS_1gdk_1window_1destroy, GTK_OS, "gdk_window_destroy", "(I)V", (JNIEnv * env, jobject, jint a), a)
FORWARD_VOID(IPS_1OS_1gdk_1window_1move, GTK_OS, "gdk_window_move", "(III)V",
             (JNIEnv * env, jobject, jint a, jint b, jint c), a, b, c)
FORWARD_INT(IPS_1OS_1gdk_1window_1new, GTK_OS, "gdk_window_new", "(ILorg/eclipse/swt/internal/gtk/GdkWindowAttr;I)I",
            (JNIEnv * env, jobject, jint a, jobject b, jint c), a, b, c)
FORWARD_VOID(IPS_1OS_1gdk_1window_1resize, GTK_OS, "gdk_window_resize", "(III)V",
             (JNIEnv * env, jobject, jint a, jint b, jint c), a, b, c)
FORWARD_VOID(IPS_1OS_1gdk_1window_1set_1back_1pixmap, GTK_OS, "gdk_window_set_back_pixmap", "(IIZ)V",
             (JNIEnv * env, jobject, jint a, jint b, jboolean c), a, b, c)
FORWARD_VOID(IPS_1OS_1gdk_1window_1set_1user_1data, GTK_OS, "gdk_window_set_user_data", "(II)V",
             (JNIEnv * env, jobject, jint a, jint b), a, b)
FORWARD_VOID(IPS_1OS_1gdk_1window_1show, GTK_OS, "gdk_window_show", "(I)V", (JNIEnv * env, jobject, jint a), a)
FORWARD_INT(IPS_1OS_1gdk_1x11_1drawable_1get_1xdisplay, GTK_OS, "gdk_x11_drawable_get_xdisplay", "(I)I",
            (JNIEnv * env, jobject, jint a), a)
FORWARD_INT(IPS_1OS_1gdk_1x11_1drawable_1get_1xid, GTK_OS, "gdk_x11_drawable_get_xid", "(I)I",
            (JNIEnv * env, jobject, jint a), a)
FORWARD_INT(IPS_1OS_1gdk_1x11_1screen_1lookup_1visual, GTK_OS, "gdk_x11_screen_lookup_visual", "(II)I",
            (JNIEnv * env, jobject, jint a, jint b), a, b)
FORWARD_VOID(IPS_1OS_1gtk_1widget_1realize, GTK_OS, "gtk_widget_realize", "(I)V", (JNIEnv * env, jobject, jint a), a)
FORWARD_INT(IPS_1GLX_1glXCreateContext, GLX, "glXCreateContext",
            "(ILorg/eclipse/swt/internal/opengl/glx/XVisualInfo;IZ)I",
            (JNIEnv * env, jobject, jint a, jobject b, jint c, jboolean d), a, b, c, d)
FORWARD_VOID(IPS_1GLX_1glXDestroyContext, GLX, "glXDestroyContext", "(II)V", (JNIEnv * env, jobject, jint a, jint b),
             a, b)
FORWARD_INT(IPS_1GLX_1glXGetCurrentContext, GLX, "glXGetCurrentContext", "()I", (JNIEnv * env, jobject))
NATIVE(jboolean, IPS_1GLX_1glXMakeCurrent)(JNIEnv *env, jobject, jint a, jint b, jint c) {
  jclass cls;
  jmethodID m = toolkit(env, GLX, "glXMakeCurrent", "(III)I", &cls);
  jboolean r = m ? env->CallStaticBooleanMethod(cls, m, a, b, c) : JNI_FALSE;
  if (cls) env->DeleteLocalRef(cls);
  return r;
}
