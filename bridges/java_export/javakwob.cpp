// libjavakwob.so: the natives of com.kwo.javakwo.JKWOPAL, a thin translation
// between the Java wrapper classes and the bridge layer kwo_bml, and of
// JKWOJAWT, the X11 window of an AWT canvas. Unexpected failures inside a
// native go to JKWOPAL.setLastError and give -999 (null for the natives that
// return objects); Java exceptions are raised by the Java side through
// nativeThrowJKWOException.
#include <dlfcn.h>
#include <jawt.h>
#include <jawt_md.h>
#include <jni.h>
#include <kwo/bml.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "convert.h"
#include "kwo_jni/cJBJNI.h"
#include "kwo_jni/cJBJNIUtil.h"
#include "kwo_jni/cJBReflUtil.h"

using namespace javakwob;

namespace {

constexpr int kUnexpected = -999;
const char kUnknownText[] = "Unknown JavaPAL error occurred";

JavaVM *g_vm = nullptr;

enum { cLong, cAborted, cBusy, cException, cReturnObject, cProcessInitializer, cPAL, kClasses };
const char *const kClassNames[kClasses] = {
    "com/kwo/javakwo/JKWOLong",         "com/kwo/javakwo/JKWOAbortedException",
    "com/kwo/javakwo/JKWOBusyException", "com/kwo/javakwo/JKWOException",
    "com/kwo/javakwo/JKWOReturnObject",  "com/kwo/javakwo/JKWOProcessInitializer",
    "com/kwo/javakwo/JKWOPAL"};
jclass g_class[kClasses];
jmethodID g_route_output, g_route_notify, g_route_cursor, g_set_last_error, g_return_ctor, g_long_set;
jmethodID g_exception_ctor[3];  // busy, aborted, other

// The transaction cookie of the calling thread: error texts of unexpected
// failures go to it. One per thread, as the layer's last error is.
thread_local int t_cookie = 0;

// Values of nativeComputeGCData; this build keeps no collector statistics.
int g_gc_data[4] = {-1, -1, -1, -1};

// The JNIEnv of a thread that calls back into Java from the bridge layer
// (an interpreter or pipe reader thread): attached for the call when it was
// not attached, detached again afterwards. A failure leaves a null env.
class JKWOVMThreadManager {
 public:
  JKWOVMThreadManager() {
    if (!g_vm) return;
    jint r = g_vm->GetEnv(reinterpret_cast<void **>(&env_), JNI_VERSION_1_2);
    if (r == JNI_EDETACHED) {
      if (g_vm->AttachCurrentThread(reinterpret_cast<void **>(&env_), nullptr) == JNI_OK) attached_ = true;
      else env_ = nullptr;
    } else if (r != JNI_OK) {
      env_ = nullptr;
    }
  }
  ~JKWOVMThreadManager() {
    if (attached_) g_vm->DetachCurrentThread();
  }
  JKWOVMThreadManager(const JKWOVMThreadManager &) = delete;
  JKWOVMThreadManager &operator=(const JKWOVMThreadManager &) = delete;
  JNIEnv *env() const { return env_; }

 private:
  JNIEnv *env_ = nullptr;
  bool attached_ = false;
};

// Calls a static void method of JKWOPAL with (cookie, texts...); a Java
// exception of the callee is dropped (a relay has nobody to report to).
void call_pal(JNIEnv *env, jmethodID mid, int cookie, const char *a, const char *b, bool two) {
  if (!env || !mid || !g_class[cPAL]) return;
  jstring sa = nullptr, sb = nullptr;
  try {
    sa = cJBJNI::NewStringUTF(env, a ? a : "", cJBJNI::LOCAL_REF);
    if (two) sb = cJBJNI::NewStringUTF(env, b ? b : "", cJBJNI::LOCAL_REF);
    jvalue args[3];
    args[0].j = cookie;
    args[1].l = sa;
    args[2].l = sb;
    cJBJNI::CallStaticVoidMethodA(env, g_class[cPAL], mid, "JKWOPAL relay", args);
  } catch (...) {
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
  cJBJNI::DeleteLocalRef(env, sa, "JKWOPAL relay");
  cJBJNI::DeleteLocalRef(env, sb, "JKWOPAL relay");
}

void output_relay(int cookie, const char *text) {
  JKWOVMThreadManager vm;
  call_pal(vm.env(), g_route_output, cookie, text, nullptr, false);
}

int notify_relay(int cookie, const char *name, const char *value) {
  JKWOVMThreadManager vm;
  call_pal(vm.env(), g_route_notify, cookie, name, value, true);
  return 0;
}

// Layer messages: only cursor changes that name a cursor reach Java.
void ims_relay(int cookie, int message, int argc, KWO_VARIABLE **argv) {
  if (message != KWO_BML_IMS_CURSOR_CHANGE || argc < 1 || !argv || !argv[0]) return;
  const KWO_VARIABLE *v = argv[0];
  if (v->type != TYP_STRING || (v->flags & VAR_ARRAY) || v->value.str.slen <= 0 || !v->value.str.s) return;
  std::string name(v->value.str.s, static_cast<size_t>(v->value.str.slen));
  JKWOVMThreadManager vm;
  call_pal(vm.env(), g_route_cursor, cookie, name.c_str(), nullptr, false);
}

// Buffers of the JNI layer: untracked blocks of the bridge layer, zeroed.
char *allocate_untracked(int n) { return static_cast<char *>(KWO_BML_AllocateMemory(-1, n)); }
void free_untracked(char *p) { KWO_BML_ReleaseMemory(-1, p); }

// A Java string's text for the duration of a native (empty for null).
class Utf {
 public:
  Utf(JNIEnv *env, jstring s) : env_(env), s_(s) {
    if (s) text_ = cJBJNI::GetStringUTFChars(env, s, nullptr, "JKWOPAL");
  }
  ~Utf() {
    if (text_) cJBJNI::ReleaseStringUTFChars(env_, s_, text_, "JKWOPAL");
  }
  Utf(const Utf &) = delete;
  Utf &operator=(const Utf &) = delete;
  const char *get() const { return text_; }
  const char *or_empty() const { return text_ ? text_ : ""; }

 private:
  JNIEnv *env_;
  jstring s_;
  const char *text_ = nullptr;
};

// An argument list of one call: the flags in a block of the cookie, the
// records and their array signatures; freed when the native returns.
struct ArgList {
  int cookie, argc;
  int *flags = nullptr;
  KWO_VARIABLE **records = nullptr;
  char **sigs = nullptr;

  ArgList(int c, int n) : cookie(c), argc(n < 0 ? 0 : n) {}
  ~ArgList() {
    FreeRecords(cookie, records, records ? argc : 0, sigs);
    KWO_BML_ReleaseMemory(cookie, flags);
  }
  ArgList(const ArgList &) = delete;
  ArgList &operator=(const ArgList &) = delete;

  // Reads the flags and converts the arguments; false after a failure whose
  // text went to ReportError.
  bool Convert(JNIEnv *env, jobjectArray args, jintArray argf, bool with_sigs) {
    if (argc == 0) return true;
    if (!argf || cJBJNI::GetArrayLength(env, argf) < argc) {
      ReportError(env, "Arguments are invalid for this call.");
      return false;
    }
    flags = static_cast<int *>(KWO_BML_AllocateMemory(cookie, argc * static_cast<int>(sizeof(int))));
    if (!flags) {
      ReportError(env, "Memory allocation failed.");
      return false;
    }
    cJBJNI::GetIntArrayRegion(env, argf, 0, argc, reinterpret_cast<jint *>(flags));
    return ArgsToRecords(env, cookie, args, argc, flags, &records, with_sigs ? &sigs : nullptr);
  }
};

// Runs the body of a native; an unexpected failure is reported to the
// thread's transaction cookie and gives `failed`.
template <typename R, typename F>
R guarded(JNIEnv *env, R failed, F body) {
  try {
    return body();
  } catch (...) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    ReportError(env, kUnknownText);
    return failed;
  }
}

jobject return_object(JNIEnv *env, jlong code, jobject value) {
  jvalue args[2];
  args[0].j = code;
  args[1].l = value;
  jobject r = cJBJNI::NewObjectA(env, g_class[cReturnObject], g_return_ctor, cJBJNI::LOCAL_REF, "JKWOReturnObject", args);
  cJBJNI::DeleteLocalRef(env, value, "JKWOReturnObject");
  return r;
}

// Sets every JKWOConst field; a field that cannot be set is reported and
// the others are still set.
void write_constants(JNIEnv *env) {
  static const struct {
    const char *name;
    int value;
  } table[] = {{"CONTROL_INPROC", 0},
               {"CONTROL_OUTPROC", 1},
               {"PARMFLAG_CONST", 1},
               {"PARMFLAG_IN_OUT", 2},
               {"PARMFLAG_RETVAL", 4},
               {"PARMFLAG_CONVMAJORITY", kConvMajority},
               {"PARMFLAG_MASK", 0xffff},
               {"KWO_BUSY", KWO_BML_ERR_BUSY},
               {"KWO_ABORTED", KWO_BML_ERR_ABORTED},
               {"KWO_NOTHING_TO_ABORT", KWO_BML_ERR_NOTHING_TO_ABORT},
               {"OPS_NOTICE_PROCESS_ABORTED", KWO_BML_ERR_SERVER_EXITED},
               {"ACM_READY", KWO_BML_ACM_READY},
               {"ACM_EXECUTING", KWO_BML_ACM_EXECUTING},
               {"ACM_COMPLETED", KWO_BML_ACM_COMPLETED},
               {"ACM_TERMINATEDWITHERROR", KWO_BML_ACM_TERMINATEDWITHERROR},
               {"ACM_ABORTED", KWO_BML_ACM_ABORTED},
               {"IMS_NULL", 0},
               {"IMS_OPS_EXIT", 1},
               {"IMS_CURSOR_CHANGE", 2},
               {"IMS_SUBSCRIBE_ALL", -1}};
  jclass c = cJBJNI::FindClass(env, "com/kwo/javakwo/JKWOConst", cJBJNI::LOCAL_REF, "JKWOPAL::InitializeConstants()");
  for (const auto &e : table) {
    try {
      jfieldID f = cJBJNI::GetStaticFieldID(env, c, e.name, "I");
      cJBJNI::SetStaticIntField(env, c, f, e.value);
    } catch (cJBExcept &) {
      std::printf("Warning: error setting JKWOConst::%s\n", e.name);
    }
  }
  cJBJNI::DeleteLocalRef(env, c, "JKWOPAL::InitializeConstants()");
}

void release_classes(JNIEnv *env) {
  for (jclass &c : g_class) {
    if (c) cJBJNI::DeleteGlobalRef(env, c, "JKWOPAL");
    c = nullptr;
  }
}

// Raises JKWOException (code -1) with the text in the calling Java thread.
void throw_init_failure(JNIEnv *env, const std::string &text) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  jclass c = env->FindClass("com/kwo/javakwo/JKWOException");
  jmethodID ctor = c ? env->GetMethodID(c, "<init>", "(JLjava/lang/String;)V") : nullptr;
  jstring msg = env->NewStringUTF(text.c_str());
  jobject e = ctor && msg ? env->NewObject(c, ctor, static_cast<jlong>(-1), msg) : nullptr;
  if (e) {
    env->Throw(static_cast<jthrowable>(e));
    return;
  }
  env->ExceptionClear();
  jclass fallback = env->FindClass("java/lang/IllegalStateException");
  if (fallback) env->ThrowNew(fallback, text.c_str());
}

JAWT *g_awt = nullptr;
std::mutex g_awt_lock;

JAWT_DrawingSurface *surface_of(jlong handle) { return reinterpret_cast<JAWT_DrawingSurface *>(handle); }

}  // namespace

void javakwob::ReportError(JNIEnv *env, const char *text) { call_pal(env, g_set_last_error, t_cookie, text, nullptr, false); }

extern "C" {

// ---- JKWOPAL ----

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeInitJPAL(JNIEnv *env, jclass) {
  std::string stage = "Failure initializing pointer to JVM";
  try {
    if (!g_vm && env->GetJavaVM(&g_vm) != JNI_OK) {
      g_vm = nullptr;
      throw cJBExceptJBFatal("Fatal exception initializing the JVM pointer");
    }
    InitConversion(env);
    stage = "Failure initializing JNI Utility classes.  Ensure javakwob.jar is specified in the classpath.";
    cJBJNI::init(env);
    if (!cJBReflUtil::Instance(env)) throw cJBExceptJBFatal("JNI error initializing native IDs");
    cJBJNIUtil::init(env);
    cJBJNI::registerAllocateMemoryCB(allocate_untracked);
    cJBJNI::registerFreeMemoryCB(free_untracked);
    for (int i = 0; i < kClasses; i++)
      g_class[i] = cJBJNI::FindClass(env, kClassNames[i], cJBJNI::GLOBAL_REF, kClassNames[i]);
    jclass pal = g_class[cPAL];
    g_route_output = cJBJNI::GetStaticMethodID(env, pal, "routeKWOOutputToObject", "(JLjava/lang/String;)V");
    g_route_notify =
        cJBJNI::GetStaticMethodID(env, pal, "routeNotifyToObject", "(JLjava/lang/String;Ljava/lang/String;)V");
    g_route_cursor = cJBJNI::GetStaticMethodID(env, pal, "routeCursorChangeToObject", "(JLjava/lang/String;)V");
    g_set_last_error = cJBJNI::GetStaticMethodID(env, pal, "setLastError", "(JLjava/lang/String;)V");
    g_return_ctor = cJBJNI::GetMethodID(env, g_class[cReturnObject], "<init>", "(JLjava/lang/Object;)V");
    g_long_set = cJBJNI::GetMethodID(env, g_class[cLong], "setValue", "(J)V");
    const int by_kind[3] = {cBusy, cAborted, cException};
    for (int i = 0; i < 3; i++)
      g_exception_ctor[i] = cJBJNI::GetMethodID(env, g_class[by_kind[i]], "<init>", "(JLjava/lang/String;)V");
    write_constants(env);
    return 0;
  } catch (...) {
    // The Java program learns of the failure and goes on: the bridge is unusable.
    if (env->ExceptionCheck()) env->ExceptionClear();
    try {
      ReleaseConversion(env);
      cJBReflUtil::Cleanup(env);
    } catch (...) {
      if (env->ExceptionCheck()) env->ExceptionClear();
    }
    release_classes(env);
    throw_init_failure(env, stage);
    return -1;
  }
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeShutdownJPAL(JNIEnv *env, jclass) {
  return guarded(env, kUnexpected, [&] {
    cJBReflUtil::Cleanup(env);
    cJBJNIUtil::cleanup(env);
    ReleaseConversion(env);
    release_classes(env);
    return 0;
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeRegisterWrapper(JNIEnv *env, jclass, jstring cls, jint flags,
                                                                         jstring process) {
  t_cookie = 0;
  return guarded(env, kUnexpected, [&] {
    Utf c(env, cls), p(env, process);
    cJBJNI::resumeExceptionChecking();
    KWO_BML_BeginTransaction(0);
    int cookie = KWO_BML_RegisterWrapper(c.get(), flags, p.get());
    // The end of the transaction clears the layer's last error: a refusal
    // hands its text over first.
    if (cookie < 0) ReportError(env, KWO_BML_GetLastError(nullptr));
    // The object's cursor requests reach the Java wrapper; exit notices do not.
    if (cookie > 0) KWO_BML_RegisterIMSCallback(cookie, ims_relay, KWO_BML_IMS_CURSOR_CHANGE);
    KWO_BML_EndTransaction(0);
    t_cookie = 0;
    return cookie;
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeReleaseWrapper(JNIEnv *, jclass, jint cookie) {
  return KWO_BML_ReleaseWrapper(cookie);
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeCreateObject(JNIEnv *env, jclass, jint cookie, jint argc,
                                                                      jobjectArray args, jintArray argf, jobject,
                                                                      jlong window, jstring extra) {
  return guarded(env, kUnexpected, [&] {
    ArgList list(cookie, argc);
    if (!list.Convert(env, args, argf, false)) return kUnexpected;
    Utf x(env, extra);
    return KWO_BML_CreateObject(cookie, list.argc, list.records, list.flags, 0,
                                static_cast<int>(static_cast<uint32_t>(window)), x.get());
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeDestroyObject(JNIEnv *, jclass, jint cookie) {
  KWO_BML_UnregisterIMSCallback(cookie);
  KWO_BML_DestroyObject(cookie);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeAttachObject(JNIEnv *env, jclass, jint cookie, jint hvid,
                                                                      jstring name) {
  return guarded(env, kUnexpected, [&] {
    Utf n(env, name);
    return KWO_BML_AttachObject(cookie, n.get(), hvid);
  });
}

}  // extern "C"

namespace {

// The shared body of nativeCallFunction and nativeCallProcedure: the call's
// code, the function's converted result in *value, the in-out arguments
// stored back into args.
jint call_method(JNIEnv *env, jint cookie, jstring method, jint argc, jobjectArray args, jintArray argf,
                 jint result_flags, jobject *value) {
  Utf m(env, method);
  ArgList list(cookie, argc);
  if (!list.Convert(env, args, argf, true)) return kUnexpected;
  KWO_VARIABLE *result = nullptr;
  int r = KWO_BML_CallMethod(cookie, m.get(), list.argc, list.records, list.flags, value ? &result : nullptr);
  if (r < 0) return r;
  if (value) *value = RecordToJava(env, result, result_flags, nullptr);
  for (int i = 0; i < list.argc; i++) {
    if (!(list.flags[i] & KWO_BML_ARG_INOUT)) continue;
    jobject v = RecordToJava(env, list.records[i], list.flags[i], list.sigs ? list.sigs[i] : nullptr);
    cJBJNI::SetObjectArrayElement(env, args, i, v, "in-out argument");
    cJBJNI::DeleteLocalRef(env, v, "in-out argument");
  }
  return r;
}

jobject variable_result(JNIEnv *env, const KWO_VARIABLE *v, int flags) {
  if (!v || v->type == TYP_UNDEFINED) return return_object(env, -1, nullptr);
  return return_object(env, 0, RecordToJava(env, v, flags, nullptr));
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeCallFunction(JNIEnv *env, jclass, jint cookie,
                                                                         jstring method, jint argc,
                                                                         jobjectArray args, jintArray argf,
                                                                         jint result_flags) {
  return guarded(env, static_cast<jobject>(nullptr), [&] {
    jobject value = nullptr;
    jint r = call_method(env, cookie, method, argc, args, argf, result_flags, &value);
    if (r == kUnexpected) return static_cast<jobject>(nullptr);
    return return_object(env, r, value);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeCallProcedure(JNIEnv *env, jclass, jint cookie,
                                                                       jstring method, jint argc, jobjectArray args,
                                                                       jintArray argf) {
  return guarded(env, kUnexpected, [&] { return call_method(env, cookie, method, argc, args, argf, 0, nullptr); });
}

JNIEXPORT jobject JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetProperty(JNIEnv *env, jclass, jint cookie,
                                                                        jstring name, jint flags) {
  return guarded(env, static_cast<jobject>(nullptr), [&] {
    Utf n(env, name);
    return variable_result(env, KWO_BML_GetProperty(cookie, n.get()), flags);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeSetProperty(JNIEnv *env, jclass, jint cookie, jstring name,
                                                                     jobject value, jint flag) {
  return guarded(env, kUnexpected, [&] {
    Utf n(env, name);
    auto *flags = static_cast<int *>(KWO_BML_AllocateMemory(cookie, static_cast<int>(sizeof(int))));
    if (!flags) return kUnexpected;
    *flags = flag;
    KWO_VARIABLE *rec = nullptr;
    int r = kUnexpected;
    if (JavaToRecord(env, cookie, value, flag, &rec, nullptr)) r = KWO_BML_SetProperty(cookie, n.get(), 1, &rec, flags);
    FreeRecord(cookie, rec);
    KWO_BML_ReleaseMemory(cookie, flags);
    return r;
  });
}

JNIEXPORT jobject JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetKWOVariable(JNIEnv *env, jclass, jint cookie,
                                                                           jstring name) {
  return guarded(env, static_cast<jobject>(nullptr), [&] {
    Utf n(env, name);
    return variable_result(env, KWO_BML_GetKWOVariable(cookie, n.get()), kConvMajority);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeSetKWOVariable(JNIEnv *env, jclass, jint cookie,
                                                                        jstring name, jobject value) {
  return guarded(env, kUnexpected, [&] {
    Utf n(env, name);
    KWO_VARIABLE *rec = nullptr;
    if (!JavaToRecord(env, cookie, value, kConvMajority, &rec, nullptr)) return kUnexpected;
    int r = KWO_BML_SetKWOVariable(cookie, n.get(), rec);
    FreeRecord(cookie, rec);
    return r;
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeExecuteString(JNIEnv *env, jclass, jint cookie,
                                                                       jstring statement) {
  return guarded(env, kUnexpected, [&] {
    Utf s(env, statement);
    if (!s.get() || !*s.get()) return 0;
    return KWO_BML_ExecuteString(cookie, s.get());
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeAbort(JNIEnv *, jclass, jint cookie) {
  return KWO_BML_Abort(cookie);
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeBMLBeginTransaction(JNIEnv *, jclass, jint cookie) {
  t_cookie = cookie;
  cJBJNI::resumeExceptionChecking();
  return KWO_BML_BeginTransaction(cookie);
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeBMLEndTransaction(JNIEnv *, jclass, jint cookie) {
  int r = KWO_BML_EndTransaction(cookie);
  t_cookie = 0;
  return r;
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeOnEvent(JNIEnv *env, jclass, jint cookie, jobject event,
                                                                 jobject extra) {
  return guarded(env, kUnexpected, [&] {
    KWO_BML_Event e;
    if (!EventToBML(env, event, extra, &e)) return 0;
    return KWO_BML_OnEvent(cookie, &e);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeOnExpose(JNIEnv *env, jclass, jint cookie,
                                                                  jobject component) {
  return guarded(env, kUnexpected, [&] {
    KWO_BML_Event e{};
    e.kind = 5;
    if (component) ComponentSize(env, component, &e.f[2], &e.f[3]);
    return KWO_BML_OnEvent(cookie, &e);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeRegisterNotifyCallback(JNIEnv *, jclass, jint cookie) {
  KWO_BML_RegisterNotifyCallback(cookie, notify_relay);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeUnregisterNotifyCallback(JNIEnv *, jclass, jint cookie) {
  KWO_BML_UnregisterNotifyCallback(cookie);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeRegisterOutputCallback(JNIEnv *, jclass) {
  return KWO_BML_RegisterOutputCallback(output_relay);
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeUnregisterOutputCallback(JNIEnv *, jclass) {
  return KWO_BML_UnregisterOutputCallback(output_relay);
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeObjRefCookie2HVID(JNIEnv *, jclass, jint client,
                                                                           jint object) {
  return KWO_BML_ObjRefCookie2Hvid(client, object);
}

JNIEXPORT jstring JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetObjVariableName(JNIEnv *env, jclass, jint cookie) {
  return guarded(env, static_cast<jstring>(nullptr), [&] {
    const char *name = KWO_BML_GetObjVariableName(cookie);
    return name ? cJBJNI::NewStringUTF(env, name, cJBJNI::LOCAL_REF) : nullptr;
  });
}

JNIEXPORT jstring JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetLastBMLError(JNIEnv *env, jclass, jobject holder) {
  return guarded(env, static_cast<jstring>(nullptr), [&] {
    int code = 0;
    std::string text = KWO_BML_GetLastError(&code);
    if (holder) {
      jvalue arg;
      arg.j = code;
      cJBJNI::CallVoidMethodA(env, holder, g_long_set, "JKWOLong.setValue", &arg);
    }
    return cJBJNI::NewStringUTF(env, text.c_str(), cJBJNI::LOCAL_REF);
  });
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeIsRetValBad(JNIEnv *, jclass, jlong value) {
  return value < 0 ? 1 : 0;
}

// Leaves the exception pending for the Java caller; nothing runs in this
// native after the throw, so the exception checks of other threads stay on.
JNIEXPORT void JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeThrowJKWOException(JNIEnv *env, jclass, jlong code,
                                                                            jstring message) {
  try {
    int k = code == KWO_BML_ERR_BUSY ? 0 : code == KWO_BML_ERR_ABORTED ? 1 : 2;
    const int by_kind[3] = {cBusy, cAborted, cException};
    jvalue args[2];
    args[0].j = code;
    args[1].l = message;
    jobject e = cJBJNI::NewObjectA(env, g_class[by_kind[k]], g_exception_ctor[k], cJBJNI::LOCAL_REF,
                                   "nativeThrowJKWOException", args);
    cJBJNI::Throw(env, static_cast<jthrowable>(e));
  } catch (...) {
    if (!env->ExceptionCheck()) throw_init_failure(env, kUnknownText);
  }
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetDebugLevel(JNIEnv *, jclass) { return 0; }

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeComputeGCData(JNIEnv *, jclass) {
  for (int &v : g_gc_data) v = -1;
  return -1;
}

JNIEXPORT jint JNICALL Java_com_kwo_javakwo_JKWOPAL_nativeGetGCData(JNIEnv *, jclass, jint kind) {
  return kind >= 1 && kind <= 4 ? g_gc_data[kind - 1] : -1;
}

JNIEXPORT void JNICALL Java_com_kwo_javakwo_JKWOPAL_dumpMemoryMap(JNIEnv *, jclass) {}

// ---- JKWOJAWT ----

// The AWT native interface, obtained once; a second call keeps it.
JNIEXPORT jlong JNICALL Java_com_kwo_javakwo_JKWOJAWT_native_1initAWT(JNIEnv *env, jclass) {
  std::lock_guard<std::mutex> g(g_awt_lock);
  if (g_awt) return reinterpret_cast<jlong>(g_awt);
  // libjawt.so is loaded by the Java side (System.loadLibrary("jawt")).
  void *lib = dlopen("libjawt.so", RTLD_LAZY | RTLD_NOLOAD);
  auto get = lib ? reinterpret_cast<jboolean(JNICALL *)(JNIEnv *, JAWT *)>(dlsym(lib, "JAWT_GetAWT")) : nullptr;
  if (!get) {
    std::fprintf(stderr, "JKWOJAWT: the AWT native interface (libjawt.so) is not loaded\n");
    return 0;
  }
  auto *awt = new JAWT{};
  awt->version = JAWT_VERSION_1_3;
  if (get(env, awt) == JNI_FALSE) {
    delete awt;
    return 0;
  }
  g_awt = awt;
  return reinterpret_cast<jlong>(g_awt);
}

JNIEXPORT jlong JNICALL Java_com_kwo_javakwo_JKWOJAWT_native_1lock(JNIEnv *env, jclass, jobject canvas) {
  if (!g_awt || !canvas) return 0;
  JAWT_DrawingSurface *ds = g_awt->GetDrawingSurface(env, canvas);
  if (!ds) return 0;
  if (ds->Lock(ds) & JAWT_LOCK_ERROR) {
    g_awt->FreeDrawingSurface(ds);
    return 0;
  }
  return reinterpret_cast<jlong>(ds);
}

JNIEXPORT jlong JNICALL Java_com_kwo_javakwo_JKWOJAWT_native_1getWindowHandle(JNIEnv *, jclass, jlong handle) {
  JAWT_DrawingSurface *ds = surface_of(handle);
  if (!ds) return 0;
  JAWT_DrawingSurfaceInfo *info = ds->GetDrawingSurfaceInfo(ds);
  if (!info) return 0;
  jlong window = 0;
  if (info->platformInfo) window = static_cast<jlong>(static_cast<JAWT_X11DrawingSurfaceInfo *>(info->platformInfo)->drawable);
  ds->FreeDrawingSurfaceInfo(info);
  return window;
}

// Unlocks the surface and gives it back: each native_lock obtains its own.
JNIEXPORT void JNICALL Java_com_kwo_javakwo_JKWOJAWT_native_1unlock(JNIEnv *, jclass, jlong handle) {
  JAWT_DrawingSurface *ds = surface_of(handle);
  if (!ds) return;
  ds->Unlock(ds);
  if (g_awt) g_awt->FreeDrawingSurface(ds);
}

JNIEXPORT void JNICALL Java_com_kwo_javakwo_JKWOJAWT_native_1printDSInfo(JNIEnv *, jclass, jlong handle) {
  JAWT_DrawingSurface *ds = surface_of(handle);
  std::printf("JAWT drawing surface %p\n", static_cast<void *>(ds));
  if (!ds) return;
  JAWT_DrawingSurfaceInfo *info = ds->GetDrawingSurfaceInfo(ds);
  std::printf("  info %p\n", static_cast<void *>(info));
  if (info) {
    std::printf("  bounds x %d y %d width %d height %d\n", info->bounds.x, info->bounds.y, info->bounds.width,
                info->bounds.height);
    for (jint i = 0; i < info->clipSize; i++)
      std::printf("  clip %d: x %d y %d width %d height %d\n", i, info->clip[i].x, info->clip[i].y,
                  info->clip[i].width, info->clip[i].height);
    if (auto *x = static_cast<JAWT_X11DrawingSurfaceInfo *>(info->platformInfo))
      std::printf("  X11 drawable 0x%lx visual %lu depth %d\n", static_cast<unsigned long>(x->drawable),
                  static_cast<unsigned long>(x->visualID), x->depth);
    ds->FreeDrawingSurfaceInfo(info);
  }
  std::fflush(stdout);
}

}  // extern "C"
