// The exported entry points of the Java import runtime. Each one turns every
// exception into its failure result and a log line; none lets one out.
#include <cstdlib>
#include <cstring>
#include <string>

#include "jb_core.h"
#include "kwo_jni/cJBJNIArray.h"

namespace {

// Looked up on every call and not kept: the start entry can create a session, and the exit handler
// deletes it. Null means no session exists.
cJBSession *session() { return cJBSession::current(); }

// The common frame of the gated entry points: skip the work (answering
// notRunning) when a session exists that is neither running nor ended;
// flush the Java side's log around the work; catch everything.
template <typename R, typename Work>
R gated(const char *name, R notRunning, R failure, Work work, const char *failText = nullptr) {
  // R is the entry point's result type. The caller picks two values: notRunning for a session in
  // state 0 (not started) or 2 (failed), and failure for an exception out of work. With no session
  // at all the work still runs, so a lambda that needs one must test for null itself. The early
  // return writes the opening log line but no closing one.
  jbLogFine(">%s\n", name);
  cJBSession *s = session();
  if (s) {
    if (s->state() != JAVA_RUNNING && s->state() != JAVA_ENDED) return notRunning;
    if (s->javaLogging()) {
      // The runtime's own log is switched off only while the Java side's log is flushed, then on
      // again before the work, so the work's messages are still logged.
      jbSetLogActive(false);
      s->flushJavaLog();
      jbSetLogActive(true);
    }
  }
  R r = failure;
  try {
    r = work();
  } catch (cJBExcept &) {
    // The handler for cJBExcept has to stand before the catch-all, which must come last. Both give
    // the same failure value, so a caller cannot tell them apart; only the log line does.
    if (failText) jbLogSevere("ERR -%s caught cJBExcept\n", name);
    else jbLogSevere("ERR -%s caught cJBExcept\n", name);
    r = failure;
  } catch (...) {
    jbLogSevere("ERR -%s uncaught exception\n", name);
    r = failure;
  }
  // The second flush picks up what the Java side logged during the work, after failures too. It
  // uses the pointer taken at entry, so work must not delete the session.
  if (s && s->javaLogging()) {
    jbSetLogActive(false);
    s->flushJavaLog();
    jbSetLogActive(true);
  }
  jbLogFine("<%s\n", name);
  return r;
}

// Entry points hand out a derived proxy pointer as void*, and it is read back here as the base
// class. That relies on cJBProxy lying at the start of each proxy object, so a further base class
// placed before it would break every handle. The cast checks nothing: p must be a proxy from this
// runtime that is not yet destroyed.
cJBProxy *proxyOf(void *p) { return static_cast<cJBProxy *>(p); }

// Asked for at each use and never stored, because a JNIEnv pointer is valid only in the thread it
// belongs to.
JNIEnv *env() { return cJBJNI::env(nullptr); }

}  // namespace

extern "C" {

// ---- session control ----

int KWO_JBStartJavaBridge(const char *kwoDir, KWO_JBOutputCB output) {
  // Answers a JBState value, not one of the result codes: 1 is a running bridge, 2 a failed one, 0
  // also stands for no session. Exceptions are not reported through the result; their text is kept
  // for KWO_JBgetLastSessionError.
  jbLogConfig("-KWO_JBStartJavaBridge sKWODir=%s\n", kwoDir ? kwoDir : "<null>");
  cJBSession *s = nullptr;
  try {
    s = cJBSession::createSession(kwoDir, output);
    s->start();
  } catch (cJBExcept &e) {
    jbLogSevere("-KWO_JBStartJavaBridge caught exception '%s'\n", e.getErrorMessage() ? e.getErrorMessage() : "<null>");
    // s is still null when createSession itself threw. Then there is no session to hold the text,
    // and it appears only in the log.
    if (s) s->setLastError(e.getErrorMessage() ? e.getErrorMessage() : "");
  } catch (...) {
    jbLogSevere("-KWO_JBStartJavaBridge caught exception '%s'\n", "<null>");
  }
  // Read again because s may be null after an exception while an earlier session is still current;
  // its state is then the one answered.
  s = session();
  int state = s ? s->state() : JAVA_NOT_STARTED;
  jbLogFine("-KWO_JBStartJavaBridge javaState=%d\n", state);
  jbLogFine("-KWO_JBStartJavaBridge KWODir=%s\n", kwoDir ? kwoDir : "<null>");
  return state;
}

// Answers a JBState too. Without a session the bridge counts as ended (3), so repeated calls do no
// harm; if end() throws, the answer is the state it had reached.
int KWO_JBShutdownJavaBridge(void) {
  cJBSession *s = session();
  if (!s) return JAVA_ENDED;
  jbLogFine("KWO_JBShutdown.\n");
  s->flushJavaLog();
  try {
    return s->end();
  } catch (...) {
    return s->state();
  }
}

void KWO_JBResetJavaBridge(void) {
  cJBSession *s = session();
  if (!s) return;
  jbLogFine("KWO_JBResetJavaBridge.\n");
  s->flushJavaLog();
  try {
    s->reset();
  } catch (...) {
  }
}

// Does nothing when the bridge was attached to a virtual machine that already existed, since that
// machine belongs to the hosting program.
void KWO_JBExitHandler(void) {
  cJBSession *s = session();
  if (!s || cJBJNI::m_isUsingExistingJVM) return;
  s->flushJavaLog();
  // Any strategy ("NOSHUTDOWN", "HARD") leaves the bridge and the virtual
  // machine as they are. The library never ends its host: "HARD" does not
  // cut the process's own exit short either.
  const char *strategy = s->getExitStrategy();
  if (strategy) {
    jbLogConfigFine("Exit Strategy : %s\n", strategy);
    return;
  }
  // The bridge is ended before the session is deleted, because KWO_JBShutdownJavaBridge looks the
  // session up again and works on it.
  KWO_JBShutdownJavaBridge();
  delete s;
}

// Three answers: 1 running, 3 ended or no session, 0 not started or failed. Callers have to
// compare with 1, as 3 is non-zero as well.
int KWO_JBIsBridgeRunning(void) {
  cJBSession *s = session();
  if (!s || s->state() == JAVA_ENDED) return 3;
  return s->state() == JAVA_RUNNING ? 1 : 0;
}

// The text belongs to the session: the caller must not free it, and it is good only until the next
// error is set or the session is deleted.
const char *KWO_JBgetLastSessionError(void) {
  cJBSession *s = session();
  return s ? s->getLastError() : "";
}

void *KWO_JBGetSessionObject(void) {
  cJBSession *s = session();
  if (!s) return nullptr;
  return gated<void *>("KWO_JBGetSessionObject", nullptr, nullptr, [&]() -> void * {
    // gated also lets an ended session through, so the running state is tested again before the
    // Java session object is fetched.
    if (s->state() != JAVA_RUNNING) return nullptr;
    jobject o = s->getJavaBridgeSessionObject();
    if (!o) return nullptr;
    // The answer is a proxy around the session object, not the Java reference itself, so it goes
    // to the proxy functions and to KWO_JBDestroyJavaObject.
    return s->importObjectProxy("com/orv/javab/KWOJavaBridgeSession", o);
  });
}

// ---- proxies and members ----

int KWO_JBCreateJavaObject(const char *className, const char *ctorSig, int argc, jvalue *args, void **proxy) {
  // Cleared before the state check, so the caller finds null after every failure, including the -2
  // that gated answers without running the work.
  if (proxy) *proxy = nullptr;
  return gated<int>("KWO_JBCreateJavaObject", -2, -4, [&]() -> int {
    cJBSession *s = session();
    // A null p gives -3 and an exception gives -4. Having no session also ends in -3, since gated
    // runs the work in that case.
    cJBProxyObject *p = s ? s->createObjectProxy(className, ctorSig, argc, args) : nullptr;
    if (!p) {
      jbLogSevere("ERR <KWO_JBCreateJavaObject return=%p\n", (void *)p);
      return -3;
    }
    if (proxy) *proxy = p;
    return 0;
  });
}

// Not gated, so it can be called in any bridge state. The record stays with the runtime: callers
// keep the handle as long as they like and never free it.
void *KWO_JBFindConstructor(const char *className, const char *ctorSig) {
  if (!className || !ctorSig) return nullptr;
  try {
    return cJBSession::findConstructor(className, ctorSig);
  } catch (...) {
    jbLogSevere("ERR -KWO_JBFindConstructor uncaught exception\n");
    return nullptr;
  }
}

int KWO_JBNewJavaObject(void *ctor, jvalue *args, void **proxy) {
  if (proxy) *proxy = nullptr;
  return gated<int>("KWO_JBNewJavaObject", -2, -4, [&]() -> int {
    cJBSession *s = session();
    // The cast cannot check the handle, so ctor must come from KWO_JBFindConstructor. No argument
    // count is passed; args must hold as many values as the constructor's signature has
    // parameters.
    cJBProxyObject *p = s && ctor ? s->createObjectProxy(*static_cast<cJBConstructor *>(ctor), args) : nullptr;
    if (!p) {
      jbLogSevere("ERR <KWO_JBNewJavaObject return=%p\n", (void *)p);
      return -3;
    }
    if (proxy) *proxy = p;
    return 0;
  });
}

// The proxy stands for the class itself, for static members. KWO_JBGetJavaID answers null for it,
// because it holds no object.
int KWO_JBCreateJavaStatic(const char *className, void **proxy) {
  if (proxy) *proxy = nullptr;
  return gated<int>("KWO_JBCreateJavaStatic", -2, -4, [&]() -> int {
    cJBSession *s = session();
    cJBProxyClass *p = s ? s->createStaticProxy(className) : nullptr;
    if (!p) {
      jbLogSevere("ERR <KWO_JBCreateJavaStatic return=%p\n", (void *)p);
      return -3;
    }
    if (proxy) *proxy = p;
    return 0;
  });
}

void *KWO_JBImportJavaObject(const char *className, jobject globalRef) {
  return gated<void *>("KWO_JBImportJavaObject", nullptr, nullptr, [&]() -> void * {
    cJBSession *s = session();
    cJBProxyObject *p = s ? s->importObjectProxy(className, globalRef) : nullptr;
    if (!p) jbLogSevere("ERR <KWO_JBImportJavaObject return=%p\n", (void *)p);
    return p;
  });
}

void KWO_JBDestroyJavaObject(void *proxy) {
  cJBSession *s = session();
  if (!proxy) return;
  // An ended bridge is let through, so that proxies can still be destroyed after shutdown. The
  // same goes for having no session.
  if (s && s->state() != JAVA_RUNNING && s->state() != JAVA_ENDED) return;
  try {
    // The virtual destructor runs the one of the actual proxy kind, so object proxies also go
    // through their own cleanup.
    delete proxyOf(proxy);
  } catch (...) {
    jbLogSevere("ERR -KWO_JBDestroyJavaObject uncaught exception\n");
  }
}

// Has its own frame in place of gated, which knows a single failure value: callers here need a
// Java exception (-4), a JNI failure (-3) and anything else (-1) kept apart. The bridge state is
// tested first, so a null proxy gives -2 and not -1 while the bridge is not started or has failed.
int KWO_JBCallMethod(void *proxy, const char *method, const char *sig, int argc, jvalue *args, jvalue *result) {
  jbLogFine(">KWO_JBCallMethod %s\n", method ? method : "<null>");
  cJBSession *s = session();
  if (s && s->state() != JAVA_RUNNING && s->state() != JAVA_ENDED) return -2;
  if (s && s->javaLogging()) s->flushJavaLog();
  if (!proxy || !method) return -1;
  int r;
  try {
    // The proxy's kind decides the call: a class proxy and an object proxy each have their own
    // CallMethod. The particular exception types must be caught before the catch-all, or their
    // codes would be lost.
    r = proxyOf(proxy)->CallMethod(method, sig, argc, args, result);
  } catch (cJBExceptJavaException &) {
    r = -4;
  } catch (cJBExceptJNIFailure &) {
    r = -3;
  } catch (...) {
    jbLogSevere("ERR -KWO_JBCallMethod uncaught exception (%s)\n", method);
    r = -1;
  }
  if (s && s->javaLogging()) s->flushJavaLog();
  jbLogFine("<KWO_JBCallMethod %d\n", r);
  return r;
}

// Every failure is -1 here, also a bridge that is not running; the cause is found only in the log.
int KWO_JBGetProperty(void *proxy, const char *field, const char *type, jvalue *value) {
  return gated<int>("KWO_JBGetProperty", -1, -1, [&]() -> int {
    if (!proxy) return -1;
    proxyOf(proxy)->GetProperty(field, type, value);
    return 0;
  });
}

int KWO_JBSetProperty(void *proxy, const char *field, const char *type, jvalue value) {
  return gated<int>("KWO_JBSetProperty", -1, -1, [&]() -> int {
    if (!proxy) return -1;
    proxyOf(proxy)->SetProperty(field, type, value);
    return 0;
  });
}

// The sense is turned round: hasMethod answers 1 for a method that exists, and this function
// answers 0 for it, the code for done.
int KWO_JBQueryMethod(void *proxy, const char *method) {
  return gated<int>("KWO_JBQueryMethod", -1, -1, [&]() -> int {
    if (!proxy || !method) return -1;
    return proxyOf(proxy)->hasMethod(method) == 1 ? 0 : -1;
  });
}

char *KWO_JBQueryMethodForSignature(void *proxy, const char *method, const char *argSig, char **returnType) {
  if (returnType) *returnType = nullptr;
  return gated<char *>("KWO_JBQueryMethodForSignature", nullptr, nullptr, [&]() -> char * {
    if (!proxy) {
      jbLogSevere("(ERR) KWO_JBQueryMethodForSignature bad object ID\n");
      return nullptr;
    }
    if (!method) {
      jbLogSevere("(ERR) KWO_JBQueryMethodForSignature bad method name ID\n");
      return nullptr;
    }
    char *sig = proxyOf(proxy)->methodSignature(method, argSig);
    // The return type is not a buffer of its own but points into the signature, just after the
    // last closing bracket: "(I)Ljava/lang/String;" gives "Ljava/lang/String;". It must not be
    // freed, and it dies with the signature buffer.
    if (sig && returnType) {
      char *close = std::strrchr(sig, ')');
      *returnType = close ? close + 1 : nullptr;
    }
    return sig;
  });
}

char *KWO_JBQueryCtorsForSignature(const char *className, const char *argSig) {
  return gated<char *>("KWO_JBQueryCtorsForSignature", nullptr, nullptr, [&]() -> char * {
    if (!className) {
      jbLogSevere("(ERR) KWO_JBQueryCtorsForSignature bad Class name ID\n");
      return nullptr;
    }
    // Answers are kept per class and argument signature.
    cJBClassCache *cache = cJBReflUtil::cache();
    // Without a class cache each query asks Java directly, and the buffer found is handed to the
    // caller as it is.
    if (!cache) return cJBReflUtil::getCtorSignature(env(), className, argSig);
    std::string cls(className);
    // Dots become slashes for the key only, so "java.util.List" and "java/util/List" share one
    // cache entry. The lookup itself gets the name as given.
    for (char &c : cls)
      if (c == '.') c = '/';
    std::string key = std::string("\x07") + (argSig ? argSig : "");
    bool fresh;
    // Constructors share the method cache under the name "<ctor>", which no Java method can have,
    // so the entry cannot clash with a real one. e refers to the entry inside the cache and is
    // filled after the lookup, so the entry has to stay in place meanwhile.
    cJBMethodEntry &e = cache->method(cls, "<ctor>", key.c_str(), &fresh);
    if (fresh) {
      char *sig = nullptr;
      try {
        sig = cJBReflUtil::getCtorSignature(env(), className, argSig);
      } catch (...) {
        // The entry already exists when the lookup fails. Left in the cache it would no longer be
        // fresh, and later queries would take its unfilled contents for an answer instead of
        // trying again.
        cache->erase(cls, "<ctor>", key.c_str());
        throw;
      }
      // A missing constructor is remembered as kind 0, so asking again costs no further search
      // through Java.
      e.kind = sig ? 1 : 0;
      e.fullSignature = sig ? sig : "";
      cJBJNI::freeMemory(sig);
    }
    // The caller gets a copy because it will free the buffer, while the cache keeps its text for
    // the next query.
    return e.kind ? cJBJNI::copyText(e.fullSignature.c_str()) : nullptr;
  });
}

// Shared body of the two field queries; want is null when the field's type does not matter. Not
// found, bad arguments and failures are all 0. No buffer sizes are passed, so typeOut and nameOut
// must have room for the longest type and name expected.
static int queryField(const char *name, void *proxy, const char *field, const char *want, char *typeOut,
                      char *nameOut) {
  return gated<int>(name, 0, 0, [&]() -> int {
    if (!proxy) {
      jbLogSevere("(ERR) %s bad object ID\n", name);
      return 0;
    }
    if (!field) {
      jbLogSevere("(ERR) %s bad field name ID\n", name);
      return 0;
    }
    return proxyOf(proxy)->queryField(field, want, typeOut, nameOut);
  });
}

int KWO_JBQueryField(void *proxy, const char *field, char *typeOut, char *nameOut) {
  return queryField("KWO_JBQueryField", proxy, field, nullptr, typeOut, nameOut);
}

int KWO_JBQueryFieldForType(void *proxy, const char *field, const char *wantType, char *typeOut, char *nameOut) {
  return queryField("KWO_JBQueryFieldForType", proxy, field, wantType, typeOut, nameOut);
}

int KWO_JBDoesClassHaveField(void *proxy, const char *field) {
  return gated<int>("KWO_JBDoesClassHaveField", 0, 0, [&]() -> int {
    if (!proxy) {
      jbLogSevere("(ERR) KWO_JBDoesClassHaveField bad object ID\n");
      return 0;
    }
    if (!field) {
      jbLogSevere("(ERR) KWO_JBDoesClassHaveField bad field name ID\n");
      return 0;
    }
    return proxyOf(proxy)->hasField(field) ? 1 : 0;
  });
}

int KWO_JBDoesClassExist(const char *className) {
  cJBSession *s = session();
  // Stricter than gated: the bridge must be running, and an ended one answers 0 as well.
  if (!s || s->state() != JAVA_RUNNING || !className) return 0;
  try {
    cJBClassCache *cache = cJBReflUtil::cache();
    if (!cache) return cJBReflUtil::doesClassExist(env(), className);
    std::string cls(className);
    for (char &c : cls)
      if (c == '.') c = '/';
    bool fresh;
    // The answer is kept under "<exists>", again no possible method name. A 0 is kept too, so a
    // class that becomes reachable later is still reported missing while the cache holds the
    // entry.
    cJBMethodEntry &e = cache->method(cls, "<exists>", "", &fresh);
    if (fresh) {
      try {
        e.kind = cJBReflUtil::doesClassExist(env(), className);
      } catch (...) {
        // As with constructors, a lookup that threw leaves no entry behind, so the next call tries
        // again.
        cache->erase(cls, "<exists>", "");
        throw;
      }
    }
    return e.kind;
  } catch (...) {
    return 0;
  }
}

char *KWO_JBGetClassFromJavaObj(jobject obj) {
  return gated<char *>("KWO_JBGetClassFromJavaObj", nullptr, nullptr, [&]() -> char * {
    if (!obj) {
      jbLogSevere("(ERR) KWO_JBGetClassFromJavaObj bad object ID\n");
      return nullptr;
    }
    char *name = cJBReflUtil::getObjectClassName(env(), obj);
    // Rewritten in place, as both forms have the same length: "java.lang.String" becomes
    // "java/lang/String". The loop also copes with a null name, which is passed on. The buffer
    // goes to the caller.
    for (char *p = name; p && *p; p++)
      if (*p == '.') *p = '/';
    return name;
  });
}

const char *KWO_JBGetClassFromProxyObj(void *proxy) {
  if (!proxy) {
    jbLogSevere("(ERR) KWO_JBGetClassFromProxyObj bad object ID\n");
    return nullptr;
  }
  // The text lies in the class-name record, which lasts for the life of the process, so it stays
  // valid after the proxy is destroyed and must not be freed. It is the name as first given, with
  // dots or slashes.
  return proxyOf(proxy)->className().c_str();
}

jobject KWO_JBGetJavaID(void *proxy) {
  // The dynamic cast sorts out class proxies, and a null proxy stays null. The answer is the
  // proxy's own reference, not a new one: callers must not delete it.
  auto *p = dynamic_cast<cJBProxyObject *>(proxyOf(proxy));
  return p ? p->object : nullptr;
}

// ---- Java values ----

jstring KWO_JBCreateJNIString(const char *text) {
  // A global reference outlives the current native call and may be used from other threads. It
  // keeps the string alive until KWO_JBDeleteGlobalJNIRef is called on it.
  return gated<jstring>("KWO_JBCreateJNIString", nullptr, nullptr,
                        [&]() { return cJBJNI::NewStringUTF(env(), text, cJBJNI::GLOBAL_REF); });
}

jstring KWO_JBCreateLocalJNIString(const char *text, size_t n) {
  return gated<jstring>("KWO_JBCreateLocalJNIString", nullptr, nullptr,
                        [&]() { return cJBJNI::NewStringUTF(env(), text, n, cJBJNI::LOCAL_REF); });
}

// The functions that delete references are not gated: they look at no session state, so clean-up
// is attempted whatever state the bridge is in.
void KWO_JBDeleteLocalJNIRef(jobject ref) {
  try {
    cJBJNI::DeleteLocalRef(env(), ref, "local");
  } catch (...) {
    jbLogSevere("ERR - KWO_JBDeleteLocalJNIRef uncaught exception\n");
  }
}

char *KWO_JBJNIStringToChars(jstring s) {
  return gated<char *>("KWO_JBJNIStringToChars", nullptr, nullptr,
                       [&]() { return cJBJNIUtil::GetStringNativeChars(env(), s); });
}

void KWO_JBDeleteCharBuffer(char *buf) {
  // Buffers have to go back through the runtime's own release function, the counterpart of the
  // allocation behind them, and not through the caller's free or delete.
  if (buf) cJBJNI::freeMemory(buf);
}

void KWO_JBDeleteGlobalJNIRef(jobject ref, const char *hint) {
  try {
    cJBJNI::DeleteGlobalRef(env(), ref, hint);
  } catch (cJBExcept &) {
    jbLogSevere("ERR - KWO_JBDeleteGlobalJNIRef caught cJBExcept\n");
  } catch (...) {
    jbLogSevere("ERR - KWO_JBDeleteGlobalJNIRef uncaught exception\n");
  }
}

void KWO_JBDeleteWeakGlobalJNIRef(jobject ref, const char *hint) {
  try {
    cJBJNI::DeleteWeakGlobalRef(env(), ref, hint);
  } catch (cJBExcept &) {
    jbLogSevere("ERR - KWO_JBDeleteWeakGlobalJNIRef caught cJBExcept\n");
  } catch (...) {
    jbLogSevere("ERR - KWO_JBDeleteWeakGlobalJNIRef uncaught exception\n");
  }
}

int KWO_JBIsObjectAnArray(jobject obj) {
  return gated<int>("KWO_JBIsObjectAnArray", 0, 0,
                    [&]() { return obj ? cJBReflUtil::isObjectAnArray(env(), obj) : 0; });
}

char *KWO_JBIsObjectPrimitiveArray(jobject obj) {
  return gated<char *>("KWO_JBIsObjectPrimitiveArray", nullptr, nullptr,
                       [&]() { return obj ? cJBReflUtil::isObjectPrimitiveArray(env(), obj) : nullptr; });
}

int KWO_JBGetObjectArrayDepth(jobject obj) {
  return gated<int>("KWO_JBGetObjectArrayDepth", 0, 0,
                    [&]() { return obj ? cJBReflUtil::getObjectArrayDepth(env(), obj) : 0; });
}

// 0 stands for a null array and for a failure alike. dims is filled by the callee and needs one
// place per array dimension.
int64_t KWO_JBGetArrayLengths(jobject array, const char *sig, int64_t *dims) {
  try {
    if (!array) return 0;
    return cJBJNIArray::GetArrayLengths(env(), array, sig, dims);
  } catch (cJBExcept &) {
    jbLogSevere("ERR -KWO_JBGetArrayLengths caught cJBExcept\n");
  } catch (...) {
    jbLogSevere("ERR -KWO_JBGetArrayLengths uncaught exception\n");
  }
  return 0;
}

// Shared body of both array readers. A null dest asks for a new buffer; otherwise the elements go
// into dest.
static void *arrayToKWO(const char *name, jobject array, int nDims, const char *sig, int64_t count,
                        const int64_t *dims, void *dest) {
  return gated<void *>(name, nullptr, nullptr, [&]() -> void * {
    int n = JNISigToNDims(sig);
    // The character after the leading brackets is the element type: "[[I" has 2 dimensions, so
    // sig[2] is 'I'.
    char letter = sig ? sig[n] : 0;
    // Objects, strings included, arrive as an array of global references. Each one has to be
    // deleted by the receiver; freeing the buffer alone would keep the Java objects alive.
    if (letter == 'L')
      return cJBJNIArray::GetArrayObjects(env(), cJBJNIArray::CONVOLVEMAJORITY, static_cast<jobject *>(dest), array,
                                          count, nDims, dims, cJBJNI::GLOBAL_REF);
    return cJBJNIArray::GetArrayNatives(env(), cJBJNIArray::CONVOLVEMAJORITY, dest, array, count, letter, nDims, dims);
  });
}

void *KWO_JBJNIArrayToKWOArray(jobject array, int nDims, const char *sig, int64_t count, const int64_t *dims) {
  return arrayToKWO("KWO_JBJNIArrayToKWOArray", array, nDims, sig, count, dims, nullptr);
}

void *KWO_JBJNIArrayToKWOArrayAt(jobject array, int nDims, const char *sig, int64_t count, const int64_t *dims,
                                 void *dest) {
  // Null is refused here because arrayToKWO would take it as a request to allocate, and the caller
  // would not expect a buffer to free.
  if (!dest) return nullptr;
  return arrayToKWO("KWO_JBJNIArrayToKWOArrayAt", array, nDims, sig, count, dims, dest);
}

// ---- the array makers ----

namespace {
using Maker = jobject (*)(JNIEnv *, bool, int, int, const int64_t *, const void *, int, int, int, int, int, int);

// Common path of the array makers. The Maker type fixes one parameter list, so a single function
// can serve them all through a pointer. severeNull chooses the log level for a null result, and
// typed adds the name of the element type to the log line.
jobject makeArray(const char *name, Maker maker, bool severeNull, bool typed, int count, unsigned char nDims,
                  const int64_t *dims, const void *data, int type, int elemSize) {
  if (typed)
    jbLogFine(">%s elms=%d dims=%d size=%d idltype=%s\n", name, count, (int)nDims, elemSize,
              cJBJNIUtil::getKWOTypeName(type));
  else
    jbLogFine(">%s elms=%d dims=%d size=%d\n", name, count, (int)nDims, elemSize);
  return gated<jobject>(name, nullptr, nullptr, [&]() -> jobject {
    jobject r = maker(env(), cJBJNIArray::CONVOLVEMAJORITY, count, nDims, dims, data, type, 1, 0, 1, 0, 2);
    if (!r) {
      if (severeNull) jbLogSevere("ERR <%s return=%p\n", name, (void *)r);
      else jbLogFine("ERR <%s return=%p\n", name, (void *)r);
    }
    return r;
  });
}
}  // namespace

jobject KWO_JBCreateJNIBooleanArray(int count, unsigned char nDims, const int64_t *dims, const void *data, int type,
                                    int elemSize) {
  // One byte per element: any non-zero element is true.
  std::string bytes((size_t)(count > 0 ? count : 0), '\0');
  // Floating-point elements are compared by value, not by bytes: -0.0 has its sign bit set, so a
  // byte test would make it true. For other types any non-zero byte counts: a 4-byte 256 is true
  // although its lowest byte is 0. A count of zero or less converts nothing.
  const auto *src = static_cast<const unsigned char *>(data);
  for (int i = 0; i < count; i++) {
    bool nz = false;
    if (type == JB_KWO_FLOAT) nz = static_cast<const float *>(data)[i] != 0;
    else if (type == JB_KWO_DOUBLE) nz = static_cast<const double *>(data)[i] != 0;
    else
      for (int k = 0; k < elemSize; k++) nz = nz || src[(size_t)i * (size_t)elemSize + (size_t)k] != 0;
    bytes[(size_t)i] = nz ? 1 : 0;
  }
  // The data is now one byte per element, so the byte type and size 1 are passed in place of the
  // caller's type and elemSize. The temporary bytes live until makeArray returns.
  return makeArray("KWO_JBCreateJNIBooleanArray", &cJBJNIArray::createJNIBooleanArray, false, true, count, nDims, dims,
                   bytes.data(), JB_KWO_BYTE, 1);
}

// T forms both the function name and the name in the log, so Byte defines
// KWO_JBCreateJNIByteArray. SEVERE and TYPED become the two flags of makeArray.
#define KWO_JB_MAKER_DEF(T, SEVERE, TYPED, MAKER)                                                              \
  jobject KWO_JBCreateJNI##T##Array(int count, unsigned char nDims, const int64_t *dims, const void *data,     \
                                    int type, int elemSize) {                                                 \
    return makeArray("KWO_JBCreateJNI" #T "Array", &cJBJNIArray::MAKER, SEVERE, TYPED, count, nDims, dims, data, \
                     type, elemSize);                                                                         \
  }
// Byte, like Boolean, logs a null result only at the fine level; the others log it as severe.
// Object and String use the same maker and differ here just in their names.
KWO_JB_MAKER_DEF(Byte, false, true, createJNIByteArray)
KWO_JB_MAKER_DEF(Char, true, true, createJNICharArray)
KWO_JB_MAKER_DEF(Short, true, true, createJNIShortArray)
KWO_JB_MAKER_DEF(Int, true, true, createJNIIntArray)
KWO_JB_MAKER_DEF(Long, true, true, createJNILongArray)
KWO_JB_MAKER_DEF(Float, true, true, createJNIFloatArray)
KWO_JB_MAKER_DEF(Double, true, true, createJNIDoubleArray)
KWO_JB_MAKER_DEF(Object, true, false, createJNIStringOrObjectArray)
KWO_JB_MAKER_DEF(String, true, false, createJNIStringOrObjectArray)
#undef KWO_JB_MAKER_DEF

// ---- signature helpers ----

void KWO_JBJNISigToArrayInfo(const char *sig, int *type, int *kwoSize, int *javaSize, int *nDims) {
  // Starting from zeros gives a null signature defined results: every output becomes 0. Each
  // output pointer may be null when the caller does not need that value.
  int t = 0, k = 0, j = 0, n = 0;
  if (sig) JNISigToArrayInfo(sig, t, k, j, n);
  if (type) *type = t;
  if (kwoSize) *kwoSize = k;
  if (javaSize) *javaSize = j;
  if (nDims) *nDims = n;
}

// The signature helpers consult no session and can be used before the bridge is started.
int KWO_JBJNISigToJavaSize(const char *sig) { return JNISigToJavaSize(sig); }
int KWO_JBJNISigToNDims(const char *sig) { return JNISigToNDims(sig); }
void KWO_JBJNISig_to_JavaSig(char *out, int size, const char *sig) { cJBJNIUtil::JNISigToJavaSig(out, size, sig); }
// cursor is followed without a test here and in the next function, so it must point to a valid
// text pointer.
const char *KWO_JBgetNextJNIString(const char **cursor, char *out) { return getNextJNIString(*cursor, out); }
char KWO_JBqueryJNISigForArrayType(const char **cursor, int type) { return queryJNISigForArrayType(*cursor, type); }
int KWO_JBKWOTypeSize(int type) { return KWOTypeSize(type); }

}  // extern "C"
