// The JNI call wrappers of the Java bridge.
//
// Every wrapper follows one protocol: choose the JNIEnv (the given one, else
// the calling thread's), check the object or class argument where a null
// one cannot work, call the JNI function, turn a pending Java exception into
// cJBExceptJavaException (after the registered handler has seen the
// throwable once), turn a null result that cannot be into
// cJBExceptJNIFailure, and convert a returned local reference into the kind
// the caller asked for.
#include "kwo_jni/cJBJNI.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

// Holds the environment passed to init. A JNIEnv belongs to one thread, so env() doesn't fall back
// on this field but asks m_javaVM for the calling thread's own.
JNIEnv *cJBJNI::m_hJNI = nullptr;
// Source of every JNIEnv that a caller doesn't supply. cleanup leaves it set, so env() goes on
// working afterwards.
JavaVM *cJBJNI::m_javaVM = nullptr;
// When this is false, checkForException returns at once and a Java exception stays pending in the
// thread; the wrappers then notice a failure only where they test for a null result.
bool cJBJNI::m_bCheckExceptions = true;
// Called by checkForException while it holds g_handlerLock, so a slow handler holds up other
// threads that have an exception to report.
cJBExceptionHandler *cJBJNI::m_exceptionHandler = nullptr;
// This hook and m_pfFreeMemory form a pair: a buffer made by one allocator must go back to the
// same one. Change both together, and not while buffers or exception messages are still in use.
cJBJNI::AllocateMemoryFn cJBJNI::m_pfAllocateMemory = nullptr;
cJBJNI::FreeMemoryFn cJBJNI::m_pfFreeMemory = nullptr;
// Selects the route in FindClass: zero uses JNI's own lookup, any other value goes through the
// Java class ClassUtil.
int cJBJNI::m_isUsingExistingJVM = 0;
// Entries are made and removed by pointer plus kind, so a release must name the same kind as the
// call that recorded it.
cJBJNIRefTracker cJBJNI::g_referenceTracker;

namespace {
// Recursive because a handler may call these wrappers itself and run into another Java exception,
// which brings the same thread back to checkForException while it holds the lock.
std::recursive_mutex g_handlerLock;
// Number of handler sections now open, guarded by g_handlerLock. A value above 1 means the handler
// itself caused the exception, and it isn't called again for that one.
int g_handlerDepth = 0;
// A global reference, because a local one would die when the native call that made it returns and
// couldn't be used from another thread. It also keeps the class loaded, which g_classUtilFindClass
// depends on.
jclass g_classUtil = nullptr;
jmethodID g_classUtilFindClass = nullptr;
}  // namespace

// ---- floating-point hooks ----

void cJBFPE::getFPEInfo(unsigned int flags, char *buf) {
  static const struct {
    unsigned mask;
    const char *text;
  } rows[] = {{0x1, "EM_INEXACT "},
              {0x2, "EM_UNDERFLOW "},
              {0x4, "EM_OVERFLOW "},
              {0x8, "EM_ZERODIVIDE "},
              {0x10, "EM_INVALID "},
              {0x300, "MCW_RC "},
              {0x100, "RC_DOWN "},
              {0x200, "RC_UP "},
              {0x300, "RC_CHOP "},
              {0x30000, "MCW_PC "},
              {0x40000, "MCW_IC "},
              {0x80000, "SW_DENORMAL "},
              {0x3000000, "MCW_DN "},
              {0x1000000, "DN_FLUSH "},
              {0x2000000, "DN_FLUSH_OPERANDS_SAVE_RESULTS "},
              {0x3000000, "DN_SAVE_OPERANDS_FLUSH_RESULTS "},
              {0x40, "SW_UNEMULATED "},
              {0x80, "SW_SQRTNEG "},
              {0x200, "SW_STACKOVERFLOW "},
              {0x400, "SW_STACKUNDERFLOW "}};
  // strcat needs a terminator to start from, so no matching flag gives an empty string. Each name
  // brings a trailing space: flags 0x5 give "EM_INEXACT EM_OVERFLOW ". If every row matches, the
  // text is 254 characters long, so the caller needs 255 bytes for any input.
  buf[0] = 0;
  for (const auto &r : rows)
    if (flags & r.mask) std::strcat(buf, r.text);
}

// ---- control, memory, names ----

void cJBJNI::init(JNIEnv *env) {
  m_hJNI = env;
  // GetJavaVM returns 0 on success. After a failure the pointer is reset, so env() returns null
  // instead of using a doubtful value. A null env leaves an earlier m_javaVM untouched.
  if (env && env->GetJavaVM(&m_javaVM) != 0) m_javaVM = nullptr;
}

// The tracker reports first, while its entries are intact. No Java reference is deleted here;
// g_classUtil, for one, keeps its value.
void cJBJNI::cleanup() {
  g_referenceTracker.logHanging();
  m_hJNI = nullptr;
}

// Returns null rather than throwing when no environment can be had, which suits the delete
// functions; wrappers that can't go on without one use need() instead. A given env is taken as it
// is, so it must belong to the calling thread.
JNIEnv *cJBJNI::env(JNIEnv *given) {
  if (given) return given;
  JavaVM *vm = m_javaVM;
  if (!vm) return nullptr;
  JNIEnv *e = nullptr;
  // GetEnv answers for the calling thread: JNI_OK if it is attached, JNI_EDETACHED if not. Any
  // other code, such as an unsupported version, ends in null. A thread attached below isn't
  // detached here, so its next call takes the JNI_OK path.
  jint rc = vm->GetEnv(reinterpret_cast<void **>(&e), JNI_VERSION_1_2);
  if (rc == JNI_OK) return e;
  // A foreign thread attaches itself (as a daemon: it never holds the
  // virtual machine open).
  if (rc == JNI_EDETACHED && vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&e), nullptr) == JNI_OK)
    return e;
  return nullptr;
}

// Wraps env() so that the result is never null. The name of the wrapper goes into both the log
// line and the exception text, the one hint at which call failed.
JNIEnv *cJBJNI::need(JNIEnv *given, const char *name) {
  JNIEnv *e = env(given);
  if (!e) {
    jbLogSevere("%s Error: env=%p\n", name, (void *)e);
    throw cJBExceptJNIFailure("%s", name);
  }
  return e;
}

char *cJBJNI::allocateMemory(int n) {
  // The default allocator gets at least one byte, so a size of 0 still yields a distinct pointer
  // that can be deleted. An installed hook receives n unchanged.
  char *p = m_pfAllocateMemory ? m_pfAllocateMemory(n) : new char[n > 0 ? n : 1];
  g_referenceTracker.track(p, MEMORY_REF, "allocate");
  return p;
}

// The entry is removed before the memory is given back. In the other order, another thread could
// receive the same address and record it, and this call would then remove the wrong entry.
void cJBJNI::freeMemory(char *buf) {
  g_referenceTracker.untrack(buf, MEMORY_REF, "free");
  if (m_pfFreeMemory) m_pfFreeMemory(buf);
  else delete[] buf;
}

// The caller owns the copy and returns it through freeMemory, not delete or free, since a hook may
// have supplied it. A null text gives null.
char *cJBJNI::copyText(const char *text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char *p = allocateMemory((int)n + 1);
  // The terminator is copied along: "abc" has n = 3 and takes 4 bytes.
  std::memcpy(p, text, n + 1);
  return p;
}

void cJBJNI::showHangingReferences() {
  std::fputs("showHangingRefs\n", stdout);
  // A null argument flushes every open output stream of the process, not just stdout.
  std::fflush(nullptr);
}

const char *cJBJNI::getTypeName(int kind) {
  switch (kind) {
    case LOCAL_REF: return "local";
    case GLOBAL_REF: return "global";
    case WEAKGLOBAL_REF: return "weakGlobal";
    case STRING_REF: return "string";
    case ARRAY_REF: return "array";
    case MEMORY_REF: return "memory";
    case CLIENT_REF: return "client";
    default: return "*** unknown";
  }
}

// Both texts have the same length, so buf needs strlen(name) + 1 bytes. "java.lang.String" becomes
// "java/lang/String", the form that JNI expects. Neither pointer may be null.
void cJBJNI::createFullyQualifiedClassname(const char *name, char *buf) {
  size_t i = 0;
  for (; name[i]; i++) buf[i] = name[i] == '.' ? '/' : name[i];
  buf[i] = 0;
}

// ---- exceptions ----

void cJBJNI::checkForException(JNIEnv *env, const char *expectedClass, const char *context) {
  // Returns normally in three cases: nothing is pending, checks are off, or the exception is of
  // expectedClass. Otherwise it throws, so code after a call to it can't assume that it is
  // reached.
  if (!m_bCheckExceptions || !env || !env->ExceptionCheck()) return;
  // Only a confirmed match with expectedClass changes this to EXCEPTION_OK. Every doubt on the way
  // leaves a status that ends in a throw.
  int status = EXCEPTION_INVALID;
  jthrowable throwable = nullptr;
  try {
    throwable = env->ExceptionOccurred();
    if (throwable) {
      // The pending state must go before FindClass and IsInstanceOf, which may not be called with
      // an exception pending. The local reference in throwable keeps the exception object itself
      // available.
      env->ExceptionClear();
      if (expectedClass) {
        jclass cls = env->FindClass(expectedClass);
        if (env->ExceptionCheck()) {
          env->ExceptionClear();
          // The lookup raised an exception of its own. That one is dropped; the original throwable
          // is still the one that gets reported.
          status = EXCEPTION_PROCESSING_ERROR;
        } else if (!cls) {
          jbLogSevere("    ERR: %s: Can't find class '%s'\n", "checkForException", expectedClass);
          status = EXCEPTION_PROCESSING_ERROR;
        } else {
          // Subclasses of expectedClass count as expected too.
          jboolean is = env->IsInstanceOf(throwable, cls);
          if (env->ExceptionCheck()) {
            env->ExceptionClear();
            status = EXCEPTION_PROCESSING_ERROR;
          } else if (is) {
            status = EXCEPTION_OK;
            // An expected exception is used up here and the caller carries on without a throw. It
            // must therefore look at its own result: getMethodID, for instance, tests mid for null
            // afterwards.
            env->DeleteLocalRef(throwable);
            throwable = nullptr;
          }
        }
        if (cls) env->DeleteLocalRef(cls);
      }
    }
  } catch (...) {
    jbLogSevere("ERR    -%s: caught a C++ exception\n", "checkForException");
    status = EXCEPTION_PROCESSING_ERROR;
  }
  // Clears whatever the checks above may have left pending, so that the handler starts with a
  // clean thread state and none of it reaches Java later.
  env->ExceptionClear();
  if (status == EXCEPTION_OK) return;
  if (throwable) {
    {
      // One handler call at a time across all threads. The inner scope releases the lock before
      // the C++ exception is thrown.
      std::lock_guard<std::recursive_mutex> guard(g_handlerLock);
      g_handlerDepth++;
      if (g_handlerDepth == 1 && m_exceptionHandler) {
        try {
          // The throwable is a local reference that is deleted just below, so a handler that wants
          // to keep it needs its own global reference. Whatever the handler throws is swallowed,
          // so the depth is counted down again and the caller still gets cJBExceptJavaException.
          m_exceptionHandler->handleException(throwable);
        } catch (...) {
        }
      }
      g_handlerDepth--;
    }
    env->DeleteLocalRef(throwable);
    // Only the name of the failed call travels in the C++ exception. The Java class, message and
    // stack trace can be read by the handler alone, while it has the throwable.
    throw cJBExceptJavaException("%s", context);
  }
  // Reached when JNI reported an exception but handed out no throwable for it, so there is nothing
  // to show the handler.
  throw cJBExceptJNIFailure("%s", context);
}

// ---- references ----

jobject cJBJNI::convertReference(JNIEnv *env, jobject &out, jobject ref, int kind, const char *hint,
                                 const char *context) {
  // Takes over ref: for the two global kinds the local reference is deleted, so the caller must
  // use the result and not ref. A null ref gives null without an error, because many Java calls
  // return null legitimately.
  out = nullptr;
  if (!ref) return nullptr;
  if (kind == GLOBAL_REF) {
    // The new reference is made before the local one is deleted; otherwise the object could be
    // collected in between. If making it fails, the local one is gone as well, and the caller gets
    // null and a log line rather than an exception.
    setGlobalReference(env, out, ref, hint);
    env->DeleteLocalRef(ref);
    if (!out) jbLogSevere("ERR %s: error creating GlobalRef\n", context ? context : "<null>");
    return out;
  }
  if (kind == WEAKGLOBAL_REF) {
    setWeakGlobalReference(env, out, ref, hint);
    env->DeleteLocalRef(ref);
    if (!out) jbLogSevere("ERR %s: error creating WeakGlobalRef\n", context ? context : "<null>");
    return out;
  }
  // Every other kind passes through unchanged and isn't recorded by the tracker. Such a local
  // reference ends with the native call or with DeleteLocalRef.
  out = ref;
  return ref;
}

// Unlike convertReference, this leaves ref with the caller. An old value in out is overwritten
// without being deleted, so release it with deleteGlobalReference first.
void cJBJNI::setGlobalReference(JNIEnv *env, jobject &out, jobject ref, const char *hint) {
  out = nullptr;
  if (!ref) return;
  // The qualified name is needed because the parameter env hides the static method of the same
  // name.
  out = cJBJNI::env(env)->NewGlobalRef(ref);
  if (!out) jbLogSevere("ERR -cJBJNI::%s error creating GlobalRef\n", "setGlobalReference");
  else g_referenceTracker.track(out, GLOBAL_REF, hint);
}

// A weak reference doesn't keep its object alive. Before using it, turn it into a local or global
// reference and test that for null, as the object may have been collected.
void cJBJNI::setWeakGlobalReference(JNIEnv *env, jobject &out, jobject ref, const char *hint) {
  out = nullptr;
  if (!ref) return;
  out = cJBJNI::env(env)->NewWeakGlobalRef(ref);
  if (!out) jbLogSevere("ERR -cJBJNI::%s error creating WeakGlobalRef\n", "setWeakGlobalReference");
  else g_referenceTracker.track(out, WEAKGLOBAL_REF, hint);
}

// Sets the caller's variable to null, so a second call with the same variable does nothing.
// DeleteGlobalRef, which takes its argument by value, leaves the old value behind.
void cJBJNI::deleteGlobalReference(JNIEnv *env, jobject &ref, const char *hint) {
  if (ref) {
    g_referenceTracker.untrack(ref, GLOBAL_REF, hint);
    if (JNIEnv *e = cJBJNI::env(env)) e->DeleteGlobalRef(ref);
  }
  ref = nullptr;
}

void cJBJNI::deleteWeakGlobalReference(JNIEnv *env, jobject &ref, const char *hint) {
  if (ref) {
    g_referenceTracker.untrack(ref, WEAKGLOBAL_REF, hint);
    if (JNIEnv *e = cJBJNI::env(env)) e->DeleteWeakGlobalRef(ref);
  }
  ref = nullptr;
}

// The source reference stays valid and remains the caller's to release; only the new weak one is
// handed over. Failure gives null, not an exception.
jobject cJBJNI::copyReferenceToWeakReference(JNIEnv *env, jobject ref, const char *hint) {
  jobject out = nullptr;
  setWeakGlobalReference(env, out, ref, hint);
  if (ref && !out) jbLogSevere("ERR %s: error creating WeakGlobalRef\n", hint ? hint : "<null>");
  return out;
}

// The null test comes first, so a null reference gives null even on a thread that can't get an
// environment. With a real reference, a missing environment throws.
jobject cJBJNI::NewGlobalRef(JNIEnv *env, jobject ref, const char *hint) {
  if (!ref) return nullptr;
  jobject g = need(env, "NewGlobalRef")->NewGlobalRef(ref);
  g_referenceTracker.track(g, GLOBAL_REF, hint);
  return g;
}

jweak cJBJNI::NewWeakGlobalRef(JNIEnv *env, jobject ref, const char *hint) {
  if (!ref) return nullptr;
  jweak g = need(env, "NewWeakGlobalRef")->NewWeakGlobalRef(ref);
  g_referenceTracker.track(g, WEAKGLOBAL_REF, hint);
  return g;
}

void cJBJNI::DeleteLocalRef(JNIEnv *env, jobject ref, const char *hint) {
  if (!ref) return;
  g_referenceTracker.untrack(ref, LOCAL_REF, hint);
  // Uses env() and not need(), so a release doesn't throw for want of an environment and can be
  // used in clean-up code.
  if (JNIEnv *e = cJBJNI::env(env)) e->DeleteLocalRef(ref);
}

// The caller's copy of ref keeps its value but is no longer valid; it must not be used or deleted
// again.
void cJBJNI::DeleteGlobalRef(JNIEnv *env, jobject ref, const char *hint) {
  if (!ref) return;
  g_referenceTracker.untrack(ref, GLOBAL_REF, hint);
  if (JNIEnv *e = cJBJNI::env(env)) e->DeleteGlobalRef(ref);
}

void cJBJNI::DeleteWeakGlobalRef(JNIEnv *env, jweak ref, const char *hint) {
  if (!ref) return;
  g_referenceTracker.untrack(ref, WEAKGLOBAL_REF, hint);
  if (JNIEnv *e = cJBJNI::env(env)) e->DeleteWeakGlobalRef(ref);
}

// ---- classes and members ----

jclass cJBJNI::FindClass(JNIEnv *env, const char *name, int kind, const char *hint) {
  // Accepts names with dots or with slashes, since each route below rewrites them to the form it
  // needs. A class that can't be found leads to an exception, not to a null result.
  JNIEnv *e = need(env, "FindClass");
  if (!name) throw cJBExceptJNIFailure("%s", "FindClass");
  jclass cls = nullptr;
  if (!m_isUsingExistingJVM) {
    std::string slashed(name);
    for (char &c : slashed)
      if (c == '.') c = '/';
    cls = e->FindClass(slashed.c_str());
  } else {
    // The hosting program's class loader knows its classes; JNI FindClass
    // on an attached thread would only see the system loader.
    if (!g_classUtil) {
      // Looked up on first use and kept for later calls. If it fails, its Java exception stays
      // pending and the check after both branches turns it into a C++ one.
      jclass local = e->FindClass("com/orv/javab/ClassUtil");
      if (local) {
        g_classUtil = static_cast<jclass>(e->NewGlobalRef(local));
        e->DeleteLocalRef(local);
        g_classUtilFindClass =
            e->GetStaticMethodID(g_classUtil, "findClass", "(Ljava/lang/String;)Ljava/lang/Class;");
      }
    }
    // Without both the class and the method id, cls stays null and the test further down throws.
    if (g_classUtil && g_classUtilFindClass) {
      std::string dotted(name);
      // The Java method gets the name with dots, the reverse of the other branch:
      // "java/lang/String" becomes "java.lang.String".
      for (char &c : dotted)
        if (c == '/') c = '.';
      jstring s = e->NewStringUTF(dotted.c_str());
      if (s) {
        cls = static_cast<jclass>(e->CallStaticObjectMethod(g_classUtil, g_classUtilFindClass, s));
        // DeleteLocalRef is among the few JNI functions allowed while an exception is pending, so
        // it may come before the check.
        e->DeleteLocalRef(s);
      }
    }
  }
  // No class is named as expected, so a failed lookup also reaches the registered handler and ends
  // in cJBExceptJavaException.
  checkForException(e, nullptr, "FindClass");
  if (!cls) throw cJBExceptJNIFailure("%s", "FindClass");
  jobject out;
  return static_cast<jclass>(convertReference(e, out, cls, kind, hint, "FindClass"));
}

jclass cJBJNI::GetObjectClass(JNIEnv *env, jobject obj, int kind, const char *hint) {
  JNIEnv *e = need(env, "GetObjectClass");
  // JNI requires a real object here; a null one could bring down the virtual machine instead of
  // raising a Java exception.
  if (!obj) throw cJBExceptJNIFailure("%s", "GetObjectClass");
  jclass cls = e->GetObjectClass(obj);
  checkForException(e, nullptr, "GetObjectClass");
  if (!cls) throw cJBExceptJNIFailure("%s", "GetObjectClass");
  jobject out;
  return static_cast<jclass>(convertReference(e, out, cls, kind, hint, "GetObjectClass"));
}

// Common body of GetMethodID and GetStaticMethodID. The two lookups aren't interchangeable: a
// static method isn't found by the instance one, nor the other way round.
jmethodID cJBJNI::getMethodID(JNIEnv *env, bool isStatic, jclass cls, const char *name, const char *sig) {
  JNIEnv *e = need(env, "getMethodID");
  if (!cls || !name || !sig) throw cJBExceptJNIFailure("%s", "getMethodID");
  jmethodID mid = isStatic ? e->GetStaticMethodID(cls, name, sig) : e->GetMethodID(cls, name, sig);
  // A method that doesn't exist is an expected outcome: the handler isn't called, and the null
  // test below reports it as cJBExceptJNIFailure. Other exceptions, such as one from the static
  // initialiser that the lookup may run, go to the handler and become cJBExceptJavaException.
  checkForException(e, "java/lang/NoSuchMethodError", "getMethodID");
  // Matters when m_bCheckExceptions is off: the check then clears nothing, and the Java error
  // would stay pending behind the C++ exception thrown next.
  e->ExceptionClear();
  if (!mid) throw cJBExceptJNIFailure("%s", "getMethodID");
  return mid;
}

jfieldID cJBJNI::getFieldID(JNIEnv *env, bool isStatic, jclass cls, const char *name, const char *sig) {
  JNIEnv *e = need(env, "getFieldID");
  if (!cls || !name || !sig) throw cJBExceptJNIFailure("%s objectID=s NULL", "getFieldID");
  jfieldID fid = isStatic ? e->GetStaticFieldID(cls, name, sig) : e->GetFieldID(cls, name, sig);
  // Same split as in getMethodID: a missing field skips the handler and fails at the null test,
  // while any other exception is reported in full.
  checkForException(e, "java/lang/NoSuchFieldError", "getFieldID");
  e->ExceptionClear();
  if (!fid) throw cJBExceptJNIFailure("%s objectID=s NULL", "getFieldID");
  return fid;
}

// The signature is in JNI form: "(Ljava/lang/String;)Ljava/lang/Class;" takes a String and returns
// a Class. The id stays valid only as long as the class is loaded.
jmethodID cJBJNI::GetMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  return getMethodID(env, false, cls, name, sig);
}
jmethodID cJBJNI::GetStaticMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  return getMethodID(env, true, cls, name, sig);
}
// Field signatures are a bare type, such as "I" for int or "Ljava/lang/String;" for a String.
jfieldID cJBJNI::GetFieldID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  return getFieldID(env, false, cls, name, sig);
}
jfieldID cJBJNI::GetStaticFieldID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  return getFieldID(env, true, cls, name, sig);
}

// JNI counts a null object as an instance of every class, so test obj separately where null
// matters.
bool cJBJNI::IsInstanceOf(JNIEnv *env, jobject obj, jclass cls) {
  return need(env, "IsInstanceOf")->IsInstanceOf(obj, cls) == JNI_TRUE;
}

// On a match the caller receives the class as a local reference and has to delete it. Otherwise it
// is deleted here and the result is null. An unknown class name doesn't give null but throws from
// FindClass.
jclass cJBJNI::IsInstanceOf(JNIEnv *env, jobject obj, const char *className) {
  JNIEnv *e = need(env, "IsInstanceOf");
  jclass cls = FindClass(e, className, LOCAL_REF, "IsInstanceOf");
  if (e->IsInstanceOf(obj, cls)) return cls;
  e->DeleteLocalRef(cls);
  return nullptr;
}

void cJBJNI::Throw(JNIEnv *env, jthrowable t) {
  // On success the Java exception is meant to stay pending until the native method returns, so
  // checkForException isn't called; it would clear the exception and throw a C++ one instead.
  if (need(env, "Throw")->Throw(t) != 0) throw cJBExceptJNIFailure("%s", "Throw");
}

void cJBJNI::RegisterNative(JNIEnv *env, jclass cls, const JNINativeMethod *method) {
  JNIEnv *e = need(env, "RegisterNatives");
  // The count of 1 means that method points to a single entry, not to a table. A failure is
  // noticed through the Java exception, for example when the class has no such native method.
  e->RegisterNatives(cls, method, 1);
  checkForException(e, nullptr, "RegisterNatives");
}

jint cJBJNI::GetVersion(JNIEnv *env) {
  JNIEnv *e = need(env, "GetVersion");
  jint v = e->GetVersion();
  checkForException(e, nullptr, "GetVersion");
  return v;
}

jint cJBJNI::EnsureLocalCapacity(JNIEnv *env, jint n) {
  JNIEnv *e = need(env, "EnsureLocalCapacity");
  // JNI returns 0 on success. A failure raises a Java OutOfMemoryError, which the check turns into
  // a C++ exception.
  jint v = e->EnsureLocalCapacity(n);
  checkForException(e, nullptr, "EnsureLocalCapacity");
  return v;
}

// ---- calls, fields and primitive arrays, one family per element type ----

#define KWO_JB_CALL_DEF(T, R)                                                                                 \
  R cJBJNI::Call##T##MethodV(JNIEnv *env, jobject obj, jmethodID mid, const char *, va_list ap) {             \
    JNIEnv *e = need(env, "Call" #T "MethodV");                                                               \
    if (!obj) throw cJBExceptJNIFailure("%s", "Call" #T "MethodV");                                           \
    R r = e->Call##T##MethodV(obj, mid, ap);                                                                  \
    checkForException(e, nullptr, "Call" #T "MethodV");                                                      \
    return r;                                                                                                 \
  }                                                                                                           \
  R cJBJNI::Call##T##Method(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, ...) {                 \
    va_list ap;                                                                                               \
    va_start(ap, hint);                                                                                       \
    struct End {                                                                                              \
      va_list &a;                                                                                             \
      ~End() { va_end(a); }                                                                                   \
    } end{ap};                                                                                                \
    return Call##T##MethodV(env, obj, mid, hint, ap);                                                         \
  }                                                                                                           \
  R cJBJNI::Call##T##MethodA(JNIEnv *env, jobject obj, jmethodID mid, const char *, const jvalue *args) {     \
    JNIEnv *e = need(env, "Call" #T "MethodA");                                                               \
    if (!obj) throw cJBExceptJNIFailure("%s", "Call" #T "MethodA");                                           \
    R r = e->Call##T##MethodA(obj, mid, args);                                                                \
    checkForException(e, nullptr, "Call" #T "MethodA");                                                      \
    return r;                                                                                                 \
  }                                                                                                           \
  R cJBJNI::CallStatic##T##MethodV(JNIEnv *env, jclass cls, jmethodID mid, const char *, va_list ap) {        \
    JNIEnv *e = need(env, "CallStatic" #T "MethodV");                                                         \
    if (!cls) throw cJBExceptJNIFailure("%s", "CallStatic" #T "MethodV");                                     \
    R r = e->CallStatic##T##MethodV(cls, mid, ap);                                                            \
    checkForException(e, nullptr, "CallStatic" #T "MethodV");                                                \
    return r;                                                                                                 \
  }                                                                                                           \
  R cJBJNI::CallStatic##T##Method(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, ...) {            \
    va_list ap;                                                                                               \
    va_start(ap, hint);                                                                                       \
    struct End {                                                                                              \
      va_list &a;                                                                                             \
      ~End() { va_end(a); }                                                                                   \
    } end{ap};                                                                                                \
    return CallStatic##T##MethodV(env, cls, mid, hint, ap);                                                   \
  }                                                                                                           \
  R cJBJNI::CallStatic##T##MethodA(JNIEnv *env, jclass cls, jmethodID mid, const char *, const jvalue *args) { \
    JNIEnv *e = need(env, "CallStatic" #T "MethodA");                                                         \
    if (!cls) throw cJBExceptJNIFailure("%s", "CallStatic" #T "MethodA");                                     \
    R r = e->CallStatic##T##MethodA(cls, mid, args);                                                          \
    checkForException(e, nullptr, "CallStatic" #T "MethodA");                                                \
    return r;                                                                                                 \
  }                                                                                                           \
  R cJBJNI::Get##T##Field(JNIEnv *env, jobject obj, jfieldID fid) {                                           \
    JNIEnv *e = need(env, "Get" #T "Field");                                                                  \
    R r = e->Get##T##Field(obj, fid);                                                                         \
    checkForException(e, nullptr, "Get" #T "Field");                                                         \
    return r;                                                                                                 \
  }                                                                                                           \
  R cJBJNI::GetStatic##T##Field(JNIEnv *env, jclass cls, jfieldID fid) {                                      \
    JNIEnv *e = need(env, "GetStatic" #T "Field");                                                            \
    R r = e->GetStatic##T##Field(cls, fid);                                                                   \
    checkForException(e, nullptr, "GetStatic" #T "Field");                                                   \
    return r;                                                                                                 \
  }                                                                                                           \
  void cJBJNI::Set##T##Field(JNIEnv *env, jobject obj, jfieldID fid, R v) {                                   \
    JNIEnv *e = need(env, "Set" #T "Field");                                                                  \
    e->Set##T##Field(obj, fid, v);                                                                            \
    checkForException(e, nullptr, "Set" #T "Field");                                                         \
  }                                                                                                           \
  void cJBJNI::SetStatic##T##Field(JNIEnv *env, jclass cls, jfieldID fid, R v) {                              \
    JNIEnv *e = need(env, "SetStatic" #T "Field");                                                            \
    e->SetStatic##T##Field(cls, fid, v);                                                                      \
    checkForException(e, nullptr, "SetStatic" #T "Field");                                                   \
  }                                                                                                           \
  R##Array cJBJNI::New##T##Array(JNIEnv *env, jsize n, int kind, const char *hint) {                          \
    JNIEnv *e = need(env, "New" #T "Array");                                                                  \
    R##Array a = e->New##T##Array(n);                                                                         \
    checkForException(e, nullptr, "New" #T "Array");                                                         \
    if (!a) throw cJBExceptJNIFailure("%s", "New" #T "Array");                                                \
    jobject out;                                                                                              \
    return static_cast<R##Array>(convertReference(e, out, a, kind, hint, "New" #T "Array"));                  \
  }                                                                                                           \
  R *cJBJNI::Get##T##ArrayElements(JNIEnv *env, R##Array a, const char *hint) {                               \
    JNIEnv *e = need(env, "Get" #T "ArrayElements");                                                          \
    R *p = e->Get##T##ArrayElements(a, nullptr);                                                              \
    checkForException(e, nullptr, "Get" #T "ArrayElements");                                                 \
    if (!p) throw cJBExceptJNIFailure("%s", "Get" #T "ArrayElements");                                       \
    g_referenceTracker.track(p, ARRAY_REF, hint);                                                             \
    return p;                                                                                                 \
  }                                                                                                           \
  void cJBJNI::Release##T##ArrayElements(JNIEnv *env, R##Array a, R *elems, const char *hint) {               \
    JNIEnv *e = need(env, "Release" #T "ArrayElements");                                                      \
    g_referenceTracker.untrack(elems, ARRAY_REF, hint);                                                       \
    e->Release##T##ArrayElements(a, elems, 0);                                                                \
    checkForException(e, nullptr, "Release" #T "ArrayElements");                                             \
  }                                                                                                           \
  void cJBJNI::Get##T##ArrayRegion(JNIEnv *env, R##Array a, jsize start, jsize n, R *buf) {                   \
    JNIEnv *e = need(env, "Get" #T "ArrayRegion");                                                            \
    if (buf && n > 0) buf[0] = 0;                                                                             \
    e->Get##T##ArrayRegion(a, start, n, buf);                                                                 \
    checkForException(e, nullptr, "Get" #T "ArrayRegion");                                                   \
  }                                                                                                           \
  void cJBJNI::Set##T##ArrayRegion(JNIEnv *env, R##Array a, jsize start, jsize n, const R *buf, const char *) { \
    JNIEnv *e = need(env, "New" #T "Array");                                                                  \
    e->Set##T##ArrayRegion(a, start, n, buf);                                                                 \
    checkForException(e, nullptr, "New" #T "Array");                                                         \
  }                                                                                                           \
  void cJBJNI::Get##T##Array(JNIEnv *env, R##Array a, R *buf) {                                               \
    JNIEnv *e = need(env, "Get" #T "Array");                                                                  \
    jsize n = GetArrayLength(e, a);                                                                           \
    e->Get##T##ArrayRegion(a, 0, n, buf);                                                                     \
    checkForException(e, nullptr, "Get" #T "Array");                                                         \
  }
// T completes the JNI function names and R is the C type: Int with jint gives CallIntMethodV and
// jintArray. In the variadic forms, the small End object runs va_end even when the inner call
// throws. Get...ArrayElements must be paired with Release...ArrayElements, whose mode 0 writes
// changes back and frees the elements. The region getters clear buf[0] first, so a failed read
// with checks off leaves a defined first value. Get...Array copies the whole array, so buf must
// hold its full length. Zero is a normal result and says nothing about failure.
KWO_JB_CALL_DEF(Boolean, jboolean)
KWO_JB_CALL_DEF(Byte, jbyte)
KWO_JB_CALL_DEF(Char, jchar)
KWO_JB_CALL_DEF(Short, jshort)
KWO_JB_CALL_DEF(Int, jint)
KWO_JB_CALL_DEF(Long, jlong)
KWO_JB_CALL_DEF(Float, jfloat)
KWO_JB_CALL_DEF(Double, jdouble)
#undef KWO_JB_CALL_DEF

void cJBJNI::CallVoidMethod(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, ...) {
  JNIEnv *e = need(env, "CallVoidMethodV");
  if (!obj) throw cJBExceptJNIFailure("%s", "CallVoidMethodV");
  va_list ap;
  va_start(ap, hint);
  e->CallVoidMethodV(obj, mid, ap);
  // va_end comes before the check, because the check may throw and would skip it.
  va_end(ap);
  checkForException(e, nullptr, "CallVoidMethodV");
}

// args needs one jvalue per parameter, in the order of the signature. JNI doesn't check this, and
// a mismatch is undefined behaviour.
void cJBJNI::CallVoidMethodA(JNIEnv *env, jobject obj, jmethodID mid, const char *, const jvalue *args) {
  JNIEnv *e = need(env, "CallVoidMethodA");
  if (!obj) throw cJBExceptJNIFailure("%s", "CallVoidMethodA");
  e->CallVoidMethodA(obj, mid, args);
  checkForException(e, nullptr, "CallVoidMethodA");
}

void cJBJNI::CallStaticVoidMethod(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, ...) {
  JNIEnv *e = need(env, "CallStaticVoidMethodV");
  // JNI needs a class even for a static call; the method id alone isn't enough.
  if (!cls) throw cJBExceptJNIFailure("%s", "CallStaticVoidMethodV");
  va_list ap;
  va_start(ap, hint);
  e->CallStaticVoidMethodV(cls, mid, ap);
  va_end(ap);
  checkForException(e, nullptr, "CallStaticVoidMethodV");
}

void cJBJNI::CallStaticVoidMethodA(JNIEnv *env, jclass cls, jmethodID mid, const char *, const jvalue *args) {
  JNIEnv *e = need(env, "CallStaticVoidMethodA");
  if (!cls) throw cJBExceptJNIFailure("%s", "CallStaticVoidMethodA");
  e->CallStaticVoidMethodA(cls, mid, args);
  checkForException(e, nullptr, "CallStaticVoidMethodA");
}

jobject cJBJNI::CallObjectMethod(JNIEnv *env, jobject obj, jmethodID mid, int kind, const char *hint, ...) {
  JNIEnv *e = need(env, "CallObjectMethodV");
  if (!obj) throw cJBExceptJNIFailure("%s", "CallObjectMethodV");
  va_list ap;
  va_start(ap, hint);
  jobject r = e->CallObjectMethodV(obj, mid, ap);
  va_end(ap);
  checkForException(e, nullptr, "CallObjectMethodV");
  jobject out;
  // A null result is passed on as null and not treated as a failure, since a Java method may
  // return it. The kind applies only to a result that isn't null.
  return convertReference(e, out, r, kind, hint, "CallObjectMethodV");
}

// Use this form when the arguments are already in an array. Ownership of the result is the same as
// in CallObjectMethod: a local reference unless a global kind was asked for.
jobject cJBJNI::CallObjectMethodA(JNIEnv *env, jobject obj, jmethodID mid, int kind, const char *hint,
                                  const jvalue *args) {
  JNIEnv *e = need(env, "CallObjectMethodA");
  if (!obj) throw cJBExceptJNIFailure("%s", "CallObjectMethodA");
  jobject r = e->CallObjectMethodA(obj, mid, args);
  checkForException(e, nullptr, "CallObjectMethodA");
  jobject out;
  return convertReference(e, out, r, kind, hint, "CallObjectMethodA");
}

// The caller keeps ownership of ap and must call va_end on it, also when this function throws.
// After the call ap is used up and can't be read again.
jobject cJBJNI::CallStaticObjectMethodV(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint,
                                        va_list ap) {
  JNIEnv *e = need(env, "CallStaticObjectMethodV");
  if (!cls) throw cJBExceptJNIFailure("%s", "CallStaticObjectMethodV");
  jobject r = e->CallStaticObjectMethodV(cls, mid, ap);
  checkForException(e, nullptr, "CallStaticObjectMethodV");
  jobject out;
  return convertReference(e, out, r, kind, hint, "CallStaticObjectMethodV");
}

jobject cJBJNI::CallStaticObjectMethod(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint, ...) {
  va_list ap;
  va_start(ap, hint);
  // The destructor calls va_end on both ways out, by return and by exception. A plain va_end after
  // the call would be skipped by a throw, and the result has to be returned directly.
  struct End {
    va_list &a;
    ~End() { va_end(a); }
  } end{ap};
  return CallStaticObjectMethodV(env, cls, mid, kind, hint, ap);
}

jobject cJBJNI::CallStaticObjectMethodA(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint,
                                        const jvalue *args) {
  JNIEnv *e = need(env, "CallStaticObjectMethodA");
  if (!cls) throw cJBExceptJNIFailure("%s", "CallStaticObjectMethodA");
  jobject r = e->CallStaticObjectMethodA(cls, mid, args);
  checkForException(e, nullptr, "CallStaticObjectMethodA");
  jobject out;
  return convertReference(e, out, r, kind, hint, "CallStaticObjectMethodA");
}

// mid must be a constructor id, looked up under the name "<init>" with a signature that returns
// void.
jobject cJBJNI::NewObjectA(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint,
                           const jvalue *args) {
  JNIEnv *e = need(env, "NewObjectA");
  jobject r = e->NewObjectA(cls, mid, args);
  checkForException(e, nullptr, "NewObjectA");
  // Unlike a method result, a new object can't be null, so null is a failure here even when no
  // exception was found.
  if (!r) throw cJBExceptJNIFailure("%s", "NewObjectA");
  jobject out;
  return convertReference(e, out, r, kind, hint, "NewObjectA");
}

jobject cJBJNI::GetObjectField(JNIEnv *env, jobject obj, jfieldID fid, int kind, const char *hint) {
  JNIEnv *e = need(env, "GetObjectField");
  jobject r = e->GetObjectField(obj, fid);
  checkForException(e, nullptr, "GetObjectField");
  jobject out;
  // A field that holds null gives null. With a global kind the result refers to the object held
  // now; later changes to the field don't affect it.
  return convertReference(e, out, r, kind, hint, "GetObjectField");
}

jobject cJBJNI::GetStaticObjectField(JNIEnv *env, jclass cls, jfieldID fid, int kind, const char *hint) {
  JNIEnv *e = need(env, "GetStaticObjectField");
  jobject r = e->GetStaticObjectField(cls, fid);
  checkForException(e, nullptr, "GetStaticObjectField");
  jobject out;
  return convertReference(e, out, r, kind, hint, "GetStaticObjectField");
}

// A null v is allowed and stores null in the field. JNI doesn't check that v fits the type of the
// field, so the caller has to.
void cJBJNI::SetObjectField(JNIEnv *env, jobject obj, jfieldID fid, jobject v) {
  JNIEnv *e = need(env, "SetObjectField");
  e->SetObjectField(obj, fid, v);
  checkForException(e, nullptr, "SetObjectField");
}

void cJBJNI::SetStaticObjectField(JNIEnv *env, jclass cls, jfieldID fid, jobject v) {
  JNIEnv *e = need(env, "SetStaticObjectField");
  e->SetStaticObjectField(cls, fid, v);
  checkForException(e, nullptr, "SetStaticObjectField");
}

// ---- strings ----

jstring cJBJNI::NewString(JNIEnv *env, const jchar *chars, jsize n, int kind) {
  if (!chars) return nullptr;
  JNIEnv *e = need(env, "NewString");
  // n counts UTF-16 units, not characters or bytes, and the text needs no terminator. Java copies
  // the units, so the caller's buffer may be freed afterwards.
  jstring s = e->NewString(chars, n);
  checkForException(e, nullptr, "NewString");
  if (!s) throw cJBExceptJNIFailure("%s", "NewString");
  jobject out;
  return static_cast<jstring>(convertReference(e, out, s, kind, "NewString", "NewString"));
}

jstring cJBJNI::NewStringUTF(JNIEnv *env, const char *text, size_t n, int kind) {
  if (!text) return nullptr;
  JNIEnv *e = need(env, "NewStringUTF");
  // The text goes straight into UTF-16 units (never more units than bytes):
  // on the stack when short, else in one buffer.
  jchar small[256];
  std::unique_ptr<jchar[]> big;
  jchar *units = small;
  // The test is strict, so 256 bytes still fit on the stack and 257 go to the heap. Sizing by
  // bytes is enough because jbUtf8ToUtf16 writes at most one unit per byte read.
  if (n > sizeof small / sizeof small[0]) {
    big.reset(new jchar[n]);
    units = big.get();
  }
  // JNI's own NewStringUTF expects modified UTF-8, which writes characters above U+FFFF
  // differently. Converting here accepts standard UTF-8, and malformed bytes become U+FFFD.
  jstring s = e->NewString(units, (jsize)jbUtf8ToUtf16(text, n, units));
  // (a string not made is the one case that leaves an exception pending)
  if (!s) {
    // Checking only on this path spares a JNI call for each string made. The throw after it covers
    // a null string with no exception pending, or with checks turned off.
    checkForException(e, nullptr, "NewStringUTF");
    throw cJBExceptJNIFailure("%s", "NewStringUTF");
  }
  jobject out;
  return static_cast<jstring>(convertReference(e, out, s, kind, "NewStringUTF", "NewStringUTF"));
}

// The length ends at the first zero byte. Text with zeros inside needs the form that takes n.
jstring cJBJNI::NewStringUTF(JNIEnv *env, const char *text, int kind) {
  return text ? NewStringUTF(env, text, std::strlen(text), kind) : nullptr;
}

// The units belong to Java and must go back through ReleaseStringChars with the same string. They
// need not end in a zero, so take the length from the string. A null string gives null.
const jchar *cJBJNI::GetStringChars(JNIEnv *env, jstring s, jboolean *isCopy, const char *hint) {
  if (!s) return nullptr;
  JNIEnv *e = need(env, "GetStringChars");
  const jchar *p = e->GetStringChars(s, isCopy);
  checkForException(e, nullptr, "GetStringChars");
  if (!p) throw cJBExceptJNIFailure("%s", "GetStringChars");
  g_referenceTracker.track(p, STRING_REF, hint);
  return p;
}

const char *cJBJNI::GetStringUTFChars(JNIEnv *env, jstring s, jboolean *isCopy, const char *hint) {
  if (!s) return nullptr;
  JNIEnv *e = need(env, "GetStringUTFChars");
  // The length is fetched first because ordinary JNI calls aren't allowed between
  // GetStringCritical and its release.
  jsize n = e->GetStringLength(s);
  const jchar *p = e->GetStringCritical(s, nullptr);
  checkForException(e, nullptr, "GetStringUTFChars");
  if (!p) throw cJBExceptJNIFailure("%s", "GetStringUTFChars");
  // Converted into a C++ string first, so the critical section ends before the result buffer is
  // allocated. The virtual machine may hold back garbage collection until then.
  std::string text = jbUtf16ToUtf8(p, (size_t)n);
  e->ReleaseStringCritical(s, p);
  // The result is a converted copy in every case, so changes to it don't reach the Java string.
  if (isCopy) *isCopy = JNI_TRUE;
  char *buf = copyText(text.c_str());
  // The buffer is now recorded twice: as MEMORY_REF by allocateMemory and as STRING_REF here.
  // ReleaseStringUTFChars removes both entries; a bare freeMemory would leave the second one.
  g_referenceTracker.track(buf, STRING_REF, hint);
  return buf;
}

void cJBJNI::ReleaseStringChars(JNIEnv *env, jstring s, const jchar *chars, const char *hint) {
  if (!chars) return;
  // Removed from the tracker while the pointer is still valid, the same order as in freeMemory.
  g_referenceTracker.untrack(chars, STRING_REF, hint);
  JNIEnv *e = need(env, "ReleaseStringChars");
  e->ReleaseStringChars(s, chars);
}

// The environment and the string aren't needed, because the text lies in the bridge's own memory.
// For the same reason it must not be handed to JNI's function of this name.
void cJBJNI::ReleaseStringUTFChars(JNIEnv *, jstring, const char *chars, const char *hint) {
  if (!chars) return;
  g_referenceTracker.untrack(chars, STRING_REF, hint);
  freeMemory(const_cast<char *>(chars));
}

// ---- arrays ----

jsize cJBJNI::GetArrayLength(JNIEnv *env, jarray a) {
  JNIEnv *e = need(env, "GetArrayLength");
  // Gives the number of elements, not bytes. The macro's Get...Array functions rely on it to size
  // their copy.
  jsize n = e->GetArrayLength(a);
  checkForException(e, nullptr, "GetArrayLength");
  return n;
}

jobjectArray cJBJNI::NewObjectArray(JNIEnv *env, jsize n, jclass elementClass, int kind, const char *hint) {
  JNIEnv *e = need(env, "NewObjectArray");
  // All elements start as null. A negative n raises a Java exception, which comes out as
  // cJBExceptJavaException.
  jobjectArray a = e->NewObjectArray(n, elementClass, nullptr);
  checkForException(e, nullptr, "NewObjectArray");
  if (!a) throw cJBExceptJNIFailure("%s", "NewObjectArray");
  jobject out;
  return static_cast<jobjectArray>(convertReference(e, out, a, kind, hint, "NewObjectArray"));
}

jobject cJBJNI::GetObjectArrayElement(JNIEnv *env, jobjectArray a, jsize i, int kind, const char *hint) {
  JNIEnv *e = need(env, "GetObjectArrayElement");
  // An index out of range raises a Java exception and so throws, while an element that is null
  // comes back as null. In long loops, delete the local reference each time round, or they pile up
  // until the native call returns.
  jobject r = e->GetObjectArrayElement(a, i);
  checkForException(e, nullptr, "GetObjectArrayElement");
  jobject out;
  return convertReference(e, out, r, kind, hint, "GetObjectArrayElement");
}

void cJBJNI::SetObjectArrayElement(JNIEnv *env, jobjectArray a, jsize i, jobject v, const char *) {
  JNIEnv *e = need(env, "SetObjectArrayElement");
  // Java checks both the index and the type of v; either error ends in cJBExceptJavaException. A
  // null v is accepted.
  e->SetObjectArrayElement(a, i, v);
  checkForException(e, nullptr, "SetObjectArrayElement");
}

// ---- UTF-8 <-> UTF-16 ----

size_t jbUtf8ToUtf16(const char *text, size_t n, jchar *out) {
  // Unsigned bytes make the comparisons below work where char is signed; 0xE2 would otherwise be
  // negative and pass as ASCII. The caller must give out room for n units: ASCII and bad bytes
  // yield one unit each, four-byte sequences two.
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0, w = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out[w++] = (jchar)c;
      i++;
      continue;
    }
    // Lead bytes 0xC2 to 0xDF start two bytes, 0xE0 to 0xEF three and 0xF0 to 0xF4 four. Length 0
    // marks a byte that can't start a sequence: a stray continuation byte, or 0xC0 and 0xC1, which
    // could only begin overlong forms.
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // Needed because 0xF5 and above also pass the 0xE0 test in the line before and would count as
    // three bytes.
    if (c >= 0xF5) len = 0;
    unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut off by the end of the text is malformed, and this test keeps the loop below
    // from reading past n.
    bool ok = len > 0 && i + (size_t)len <= n;
    // Each continuation byte adds six bits, and the loop stops at the first byte that isn't one.
    // E2 82 AC starts with 0x2, grows to 0x82 and ends as 0x20AC.
    for (int k = 1; ok && k < len; k++) {
      unsigned cc = s[i + (size_t)k];
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out[w++] = 0xFFFD;
      // Only one byte is skipped, so a valid character right after the damage survives: C3 41
      // gives U+FFFD and then "A".
      i++;
      continue;
    }
    if (cp >= 0x10000) {
      // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, whose
      // halves 0x3D and 0x200 give the pair D83D DE00.
      cp -= 0x10000;
      out[w++] = (jchar)(0xD800 + (cp >> 10));
      out[w++] = (jchar)(0xDC00 + (cp & 0x3FF));
    } else {
      out[w++] = (jchar)cp;
    }
    i += (size_t)len;
  }
  return w;
}

std::u16string jbUtf8ToUtf16(const char *text, size_t n) {
  // Starts at n units, the most that can be needed, and is cut to the number written. The cast
  // relies on jchar and char16_t both being 16-bit unsigned units.
  std::u16string out(n, u'\0');
  out.resize(jbUtf8ToUtf16(text, n, reinterpret_cast<jchar *>(out.data())));
  return out;
}

std::string jbUtf16ToUtf8(const jchar *chars, size_t n) {
  std::string out;
  // Exact for pure ASCII; other text makes the string grow as needed.
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    unsigned cp = chars[i];
    // The test i + 1 < n comes before the next unit is read, so a high surrogate at the very end
    // isn't paired with anything and becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
      // Reverses the split made in jbUtf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i skips the low half, which would otherwise count as a lone
      // surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00u);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      // A zero character becomes a single zero byte, not the two bytes of modified UTF-8. It ends
      // the text for a reader of C strings such as copyText.
      out.push_back((char)cp);
    } else if (cp < 0x800) {
      // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
      out.push_back((char)(0xC0 | (cp >> 6)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC. A replaced lone surrogate comes
      // through here as EF BF BD.
      out.push_back((char)(0xE0 | (cp >> 12)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    } else {
      // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80. Only joined surrogate
      // pairs reach this branch, since a single unit stays below 0x10000.
      out.push_back((char)(0xF0 | (cp >> 18)));
      out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
