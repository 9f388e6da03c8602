// The bridge session and the proxies of Java classes and objects.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "jb_core.h"
#include "kwo.h"

// Holds the one bridge session and turns the language's requests into JNI calls on proxies.
// createSession() reads the settings and opens the log; start() then attaches to or starts the
// virtual machine and creates the Java side's jSession object. A proxy takes its class from the
// class cache or straight from JNI, resolve() looks a method up and remembers it, and dispatch()
// calls it. handleException() passes a Java throwable on to the Java session object. release()
// takes everything down again, with the manager last because the other steps still use JNI.
cJBSession *cJBSession::s_session = nullptr;

std::string jbLanguageRelease() {
  static std::string release;
  static bool done = false;
  if (done) return release;
  // Set before the lookup, so a failed one is remembered too: the release then stays empty and is
  // not asked for again.
  done = true;
  KWO_SYSVAR *rec = KWO_SysvarLookupStr("!VERSION");
  KWO_VARIABLE *v = rec ? KWO_SysvarGet(rec) : nullptr;
  if (!v) return release;
  if (v->type == TYP_STRUCT && v->value.s.sdef && v->value.s.arr) {
    KWO_VARIABLE *tag = nullptr;
    KWO_MEMINT off = KWO_StructTagInfoByName(v->value.s.sdef, "RELEASE", MSG_RET, &tag);
    if (off >= 0 && tag && tag->type == TYP_STRING) {
      // off is the byte offset of the RELEASE tag, counted from the start of the structure's data.
      auto *s = reinterpret_cast<KWO_STRING *>(v->value.s.arr->data + off);
      if (s->slen > 0 && s->s) release.assign(s->s, (size_t)s->slen);
    }
  }
  // A temporary has to be deleted here. Its text has already been copied into release, so nothing
  // points into it any more.
  if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
  return release;
}

namespace {

// Makes the log folder (and $HOME/.kwo) private when it has to be created.
void makeLogFolder(const std::string &dir) {
  if (dir.empty()) return;
  std::string part;
  size_t pos = 0;
  // Makes each parent in turn: for /home/u/.kwo/logs the calls are /home, /home/u, /home/u/.kwo
  // and, once find() gives npos, the whole path. mkdir fails on a folder that exists; that is
  // ignored and its mode stays as it was.
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (!part.empty()) mkdir(part.c_str(), 0700);
  }
}

std::string buildDate() {
  return __DATE__;
}

}  // namespace

// ---- session ----

cJBSession::cJBSession(const char *folder, KWO_JBOutputCB output) {
  cJBJNI::registerExceptionHandler(this);
  if (folder && *folder) {
    kwoFolder = folder;
    haveFolder = true;
  }
  // Set before loadProperties(), which may change it to JAVA_FAILED.
  javaState = JAVA_NOT_STARTED;
  kwoVersion = jbLanguageRelease();
  loadProperties();
  char *bl = properties ? properties->getProperty("Bridge Logging") : nullptr;
  int level = jbParseLogLevel(bl ? bl : "OFF");
  if (!logStarted) {
    char *loc = properties ? properties->getProperty("Log Location") : nullptr;
    std::string folderPart = loc ? loc : "";
    std::free(loc);
    // Level OFF makes no file at all.
    if (level != 0 && !folderPart.empty()) {
      makeLogFolder(folderPart);
      char path[512];
      std::snprintf(path, sizeof path, "%s%sjb_log%d.txt", folderPart.c_str(), "/", (int)getpid());
      // A negative level stands for an unknown setting. The log is then opened at warning level,
      // so that the message about the setting has a place to go.
      jbCreateLog(path, level > 0 ? level : JB_LOG_WARNING);
    } else {
      jbCreateLog(nullptr, 0);
    }
    if (level < 0) jbLogSevere("Unknown Bridge Logging setting (%s)\n", bl ? bl : "<null>");
    jbLogConfig("KWO-Java Bridge        : %s %s\n", __DATE__, __TIME__);
    jbLogConfig("Log Location           : %s\n", folderPart.c_str());
    logStarted = true;
  }
  std::free(bl);
  jbLogConfig("Bridge Logging         : %s\n", jbLogLevelName(level));
  jbLogConfig("Config file            : %s\n",
              properties && properties->getConfigFilePath() ? properties->getConfigFilePath() : "<null>");
  outputCallback = output;
  char *es = properties ? properties->getProperty("Exit Strategy") : nullptr;
  if (es) exitStrategy = es;
  std::free(es);
  jbLogConfigFine("Exit Strategy          : %s\n", exitStrategy.c_str());
  char *rb = properties ? properties->getProperty("Restart Bridge") : nullptr;
  // attachToHostJVM() reports a host's machine during start(), after this line has run, so reset()
  // tests m_isUsingExistingJVM again.
  restartBridge = rb && strcasecmp(rb, "true") == 0 && !cJBJNI::m_isUsingExistingJVM;
  std::free(rb);
  jbLogConfigFine("Restart Bridge         : %s\n", restartBridge ? "TRUE" : "FALSE");
}

cJBSession *cJBSession::createSession(const char *kwoFolder, KWO_JBOutputCB output) {
  // The arguments count only for the call that creates the session; later calls return it with its
  // first folder and callback.
  if (!s_session) s_session = new cJBSession(kwoFolder, output);
  return s_session;
}

cJBSession::~cJBSession() {
  release();
  // The handler is removed only while it is still this session, so a handler registered later by
  // someone else stays in place.
  if (cJBJNI::m_exceptionHandler == this) cJBJNI::registerExceptionHandler(nullptr);
  if (s_session == this) s_session = nullptr;
}

void cJBSession::loadProperties() {
  // A loaded store is kept. After release() has deleted it, the next start() reads the file again
  // and so picks up changed settings.
  if (properties) return;
  try {
    properties = new cJBProperties(haveFolder ? kwoFolder.c_str() : nullptr);
  } catch (cJBExceptJBFatal &e) {
    javaState = JAVA_FAILED;
    setLastError(e.getErrorMessage());
  }
}

int cJBSession::start() {
  // JAVA_RUNNING and JAVA_FAILED are returned as they are. A failed start is not repeated until
  // end() has put the state back to JAVA_NOT_STARTED.
  if (javaState != JAVA_NOT_STARTED && javaState != JAVA_ENDED) return javaState;
  try {
    loadProperties();
    char *jl = properties ? properties->getProperty("Java Logging") : nullptr;
    javaLogOn = jl && strcasecmp(jl, "ON") == 0;
    std::free(jl);
    jvmManager = cJBJVMManager::instance(properties);
    // Must come before the next line, because buildClassPath() uses the folder both when attaching
    // and when starting.
    jvmManager->setKwoFolder(kwoFolder);
    // A host's machine has priority; the bridge starts or reuses one through startJVM() only when
    // the attach answers 0.
    if (!jvmManager->attachToHostJVM()) jvmManager->startJVM();
    initJSession();
    javaState = JAVA_RUNNING;
  } catch (cJBExceptJBFatal &) {
    javaState = JAVA_FAILED;
    throw;
  }
  return javaState;
}

void cJBSession::initJSession() {
  try {
    cJBProxyObject *p = createObjectProxy("com/orv/javab/jSession", "()V", 0, nullptr);
    // createObjectProxy() gives null while the machine is not running, and a proxy without an
    // object when construction returned none. delete accepts both.
    if (!p || !p->object) {
      delete p;
      jbLogSevere("initJSession could not create jSession object");
      throw cJBExceptJBFatal("Error creating jSession object");
    }
    JNIEnv *env = cJBJNI::env(nullptr);
    if (javaLogOn) {
      char *loc = properties->getProperty("Log Location");
      std::string folder = loc ? loc : "";
      std::free(loc);
      makeLogFolder(folder);
      char path[512];
      std::snprintf(path, sizeof path, "%s%sjb_javalog%d.txt", folder.c_str(), "/", (int)getpid());
      jbLogConfig("Java Log : '%s'\n", path);
      jvalue a[1];
      a[0].l = cJBJNI::NewStringUTF(env, path, cJBJNI::LOCAL_REF);
      jvalue r;
      try {
        p->CallMethod("setLogfile", "(Ljava/lang/String;)V", 1, a, &r);
      } catch (...) {
        // On a thread attached from native code local references live until it detaches, so this
        // one is given back on the failing path as well as on the normal one.
        cJBJNI::DeleteLocalRef(env, a[0].l, "setLogfile");
        throw;
      }
      cJBJNI::DeleteLocalRef(env, a[0].l, "setLogfile");
    }
    // Comes after setLogfile, so the Java side has its log path by then. With Java logging off it
    // is called without one.
    p->callVoid("startLogging");
    char jni[32];
    // Pads to eight hexadecimal digits: version 0x10008 is passed as "0x00010008".
    std::snprintf(jni, sizeof jni, "0x%08x", (unsigned)cJBJNI::GetVersion(env));
    std::string version = kwoVersion.substr(0, 127);
    const char *texts[5] = {jni, buildDate().c_str(), "Linux", "1.0.0.0", version.c_str()};
    std::string date = buildDate();
    texts[1] = date.c_str();
    jvalue a[5] = {};
    for (int i = 0; i < 5; i++) a[i].l = cJBJNI::NewStringUTF(env, texts[i], cJBJNI::LOCAL_REF);
    jvalue r;
    try {
      p->CallMethod("initVersionObject",
                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                    5, a, &r);
    } catch (...) {
      for (auto &v : a) cJBJNI::DeleteLocalRef(env, v.l, "initVersionObject");
      delete p;
      throw;
    }
    for (auto &v : a) cJBJNI::DeleteLocalRef(env, v.l, "initVersionObject");
    // Stored last. Until then handleException() finds no jSession and returns, so an exception
    // during the set-up is not sent to an unfinished session object.
    jSession = p;
  } catch (cJBExceptJBFatal &) {
    throw;
  } catch (cJBExcept &e) {
    // Fatal errors raised above pass through with their own message. Other bridge errors are
    // logged and turned into the fatal type here, because that is the one start() catches to set
    // JAVA_FAILED.
    jbLogSevere("initJSession could not create jSession object, JNIFailure:%s",
                e.getErrorMessage() ? e.getErrorMessage() : "<null>");
    throw cJBExceptJBFatal("Error creating jSession object");
  }
}

int cJBSession::end() {
  if (javaState == JAVA_RUNNING) {
    if (jSession) {
      try {
        // A bridge error from the Java side is dropped, so that it cannot keep the release below
        // from running.
        jSession->callVoid("endSession");
      } catch (cJBExcept &) {
      }
    }
    release();
    javaState = JAVA_ENDED;
  } else {
    // This also clears JAVA_FAILED, which lets start() try again. Nothing is released on this
    // branch, so properties already loaded stay in use.
    javaState = JAVA_NOT_STARTED;
  }
  cJBJNI::logHangingReferences();
  return javaState;
}

// The order counts. jSession goes before the cache is cleared, since its class reference may be
// the cache's, and the manager goes last, since its destructor runs stopJVM() and with it
// cJBJNI::cleanup(). Each pointer is set to null, so the destructor can run this again after
// end().
void cJBSession::release() {
  JNIEnv *env = cJBJNI::env(nullptr);
  if (sessionClass && env) cJBJNI::deleteGlobalReference(env, sessionClass, "com/orv/javab/KWOJavaBridgeSession");
  sessionClass = nullptr;
  delete properties;
  properties = nullptr;
  delete jSession;
  jSession = nullptr;
  if (cJBClassCache *c = cJBReflUtil::cache()) c->clear();
  delete jvmManager;
  jvmManager = nullptr;
}

void cJBSession::reset() {
  // Both conditions must hold: a host's machine, or a session without the Restart Bridge setting,
  // keeps running through a reset.
  if (!cJBJNI::m_isUsingExistingJVM && restartBridge) end();
}

void cJBSession::flushJavaLog() {
  if (!jSession || !javaLogOn) return;
  try {
    jSession->callVoid("flushLogging");
  } catch (cJBExcept &) {
  }
}

void cJBSession::printOutput(const char *text) {
  if (outputCallback && text) outputCallback(text);
}

// Gives null without a jSession. The caller owns the reference and has to give it back with
// deleteGlobalReference(), as handleException() does.
jobject cJBSession::getJavaBridgeSessionObject() {
  jvalue r;
  r.l = nullptr;
  if (jSession)
    jSession->CallMethod("getJavaBridgeSessionObject", "()Lcom/orv/javab/KWOJavaBridgeSession;", 0, nullptr, &r);
  return r.l;
}

// Gives the throwable to the Java session object through setException(). Errors in here are logged
// and dropped, because a new exception raised while one is being handled would hide the first.
void cJBSession::handleException(jthrowable throwable) {
  if (!jSession) return;
  try {
    JNIEnv *env = cJBJNI::env(nullptr);
    jobject so = getJavaBridgeSessionObject();
    if (!so) return;
    // Looked up for the first exception and then kept; release() deletes the reference.
    if (!sessionClass)
      sessionClass = cJBJNI::FindClass(env, "com/orv/javab/KWOJavaBridgeSession", cJBJNI::GLOBAL_REF,
                                       "com/orv/javab/KWOJavaBridgeSession");
    jmethodID m = cJBJNI::GetMethodID(env, static_cast<jclass>(sessionClass), "setException", "(Ljava/lang/Throwable;)V");
    jvalue a[1];
    a[0].l = throwable;
    try {
      cJBJNI::CallVoidMethodA(env, so, m, "setException", a);
    } catch (...) {
      cJBJNI::deleteGlobalReference(env, so, "getJavaBridgeSessionObject");
      throw;
    }
    cJBJNI::deleteGlobalReference(env, so, "getJavaBridgeSessionObject");
  } catch (...) {
    jbLogSevere("-cJBSession::setExc caught exception\n");
  }
}

// Gives null while the machine is not running. The caller owns the proxy; if the class cannot be
// set, the proxy is deleted and the exception passed on.
cJBProxyClass *cJBSession::createStaticProxy(const char *className) {
  if (!isJvmRunning()) return nullptr;
  auto *p = new cJBProxyClass;
  try {
    p->setClass(className);
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

cJBProxyObject *cJBSession::createObjectProxy(const char *className, const char *sig, int argc, jvalue *args) {
  (void)argc;
  if (!isJvmRunning()) return nullptr;
  // With the class cache the constructor is found once through its record.
  if (cJBReflUtil::cache()) return createObjectProxy(*findConstructor(className, sig), args);
  auto *p = new cJBProxyObject;
  try {
    p->setClass(className);
    JNIEnv *env = cJBJNI::env(nullptr);
    jmethodID ctor = cJBJNI::GetMethodID(env, p->javaClass, "<init>", sig);
    jobject o = cJBJNIUtil::CreateJavaObject(env, p->javaClass, ctor, 0, args);
    // Without an object the proxy is still returned, with object null, so callers have to test for
    // that as initJSession() does.
    if (o) p->setObject(o);
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

cJBConstructor *cJBSession::findConstructor(const char *className, const char *sig) {
  // (never destroyed: the records outlive every proxy, also at exit)
  static std::mutex lock;
  static auto *known = new std::unordered_map<std::string, std::unique_ptr<cJBConstructor>>;
  std::string key = className ? className : "";
  // The separator keeps pairs apart that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc".
  key += '\x01';
  key += sig ? sig : "";
  std::lock_guard<std::mutex> guard(lock);
  // The map holds pointers to the records, so an address handed out stays valid when the table
  // grows.
  std::unique_ptr<cJBConstructor> &c = (*known)[key];
  if (!c) {
    c = std::make_unique<cJBConstructor>();
    c->names = cJBClassName::intern(className ? className : "");
    c->sig = sig ? sig : "";
  }
  return c.get();
}

cJBProxyObject *cJBSession::createObjectProxy(cJBConstructor &c, jvalue *args) {
  if (!isJvmRunning()) return nullptr;
  cJBClassCache *cache = cJBReflUtil::cache();
  if (!cache) return createObjectProxy(c.names->given.c_str(), c.sig.c_str(), 0, args);  // (no cache: no record)
  JNIEnv *env = cJBJNI::env(nullptr);
  unsigned generation = cJBClassCache::generation();
  // A record is good for one generation of the class cache. A different number means its class
  // reference and constructor id may belong to a cleared cache, so both are fetched again.
  if (c.generation != generation || !c.mid) {
    // Cleared first and with generation written last: if either lookup throws, mid is still null
    // and the next call tries again.
    c.mid = nullptr;
    c.javaClass = cache->findClass(env, c.names->slashed);
    c.mid = cJBJNI::GetMethodID(env, c.javaClass, "<init>", c.sig.c_str());
    c.generation = generation;
  }
  auto *p = new cJBProxyObject;
  p->names = c.names;
  p->javaClass = c.javaClass;
  // The class reference belongs to the cache and is shared. With ownsClass true, ~cJBProxy() would
  // delete it while other proxies still use it.
  p->ownsClass = false;
  try {
    jobject o = cJBJNIUtil::CreateJavaObject(env, c.javaClass, c.mid, 0, args);
    if (o) p->setObject(o);
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

cJBProxyObject *cJBSession::importObjectProxy(const char *className, jobject object) {
  if (!isJvmRunning()) return nullptr;
  auto *p = new cJBProxyObject;
  try {
    p->setClass(className);
  } catch (...) {
    delete p;
    throw;
  }
  // From here the proxy owns the object and its destructor deletes it as a global reference, so
  // the caller must pass one and not delete it again. If the call gave null or threw before this
  // point, the reference is still the caller's.
  p->setObject(object);
  return p;
}

// ---- proxies ----

cJBProxy::~cJBProxy() {
  if (javaClass && ownsClass) {
    jobject r = javaClass;
    cJBJNI::deleteGlobalReference(nullptr, r, names ? names->given.c_str() : "");
  }
}

// Equal texts give the same record, so proxies can share it by pointer. "java.lang.String" is kept
// as given and as "java/lang/String", the form JNI expects. name must not be null, because it
// becomes a std::string key; findConstructor() passes an empty text instead.
const cJBClassName *cJBClassName::intern(const char *name) {
  // (never destroyed: the records outlive every proxy, also at exit)
  static std::mutex lock;
  static auto *known = new std::unordered_map<std::string, std::unique_ptr<cJBClassName>>;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<cJBClassName> &n = (*known)[name];
  if (!n) {
    n = std::make_unique<cJBClassName>();
    n->given = name;
    n->slashed = name;
    for (char &c : n->slashed)
      if (c == '.') c = '/';
  }
  return n.get();
}

void cJBProxy::setClass(const char *name) {
  const char *hint = "classID reference";
  names = cJBClassName::intern(name);
  // Classes are found once: the cache keeps their references until the
  // bridge ends, which comes after every proxy is gone (the language session
  // reset destroys them), so a proxy uses the cache's reference.
  cJBClassCache *cache = cJBReflUtil::cache();
  if (cache) {
    javaClass = cache->findClass(nullptr, names->slashed);
    ownsClass = false;
  } else {
    // Without a cache the proxy gets a global reference of its own, which ~cJBProxy() deletes when
    // ownsClass is set.
    javaClass = cJBJNI::FindClass(nullptr, name, cJBJNI::GLOBAL_REF, hint);
  }
}

int cJBProxy::hasField(const char *name) { return cJBReflUtil::doesClassHaveField(nullptr, javaClass, name); }

int cJBProxy::queryField(const char *name, const char *type, char *typeOut, char *nameOut) {
  // The name is first matched to one field of the class, and the type is then asked for under that
  // exact name. nameOut is filled as soon as the name matches, even when no type is found and the
  // answer is 0.
  char *exact = cJBReflUtil::getFieldNameUniqueMatch(nullptr, javaClass, name);
  if (!exact) return 0;
  int answer = 0;
  char *t = nullptr;
  try {
    t = cJBReflUtil::getFieldType(nullptr, javaClass, exact, type);
  } catch (...) {
    cJBJNI::freeMemory(exact);
    throw;
  }
  if (t) {
    if (typeOut) std::strcpy(typeOut, t);
    answer = 1;
    cJBJNI::freeMemory(t);
  }
  if (nameOut) std::strcpy(nameOut, exact);
  cJBJNI::freeMemory(exact);
  return answer;
}

int cJBProxy::hasMethod(const char *name) {
  bool fresh;
  cJBClassCache *cache = cJBReflUtil::cache();
  if (cache) {
    // The cache is shared by three kinds of question, told apart by the first character of the
    // key: \x03 here, \x04 in methodSignature() and \x05 in resolve(). Without it the same name
    // and signature would mix their entries.
    cJBMethodEntry &e = cache->method(cacheName(), name, "\x03has", &fresh);
    if (!fresh) return e.hasMethod ? 1 : 0;
    e.hasMethod = cJBReflUtil::doesClassHaveMethod(nullptr, javaClass, name, true) == 1;
    return e.hasMethod ? 1 : 0;
  }
  return cJBReflUtil::doesClassHaveMethod(nullptr, javaClass, name, true) == 1 ? 1 : 0;
}

char *cJBProxy::methodSignature(const char *name, const char *argSig) {
  cJBClassCache *cache = cJBReflUtil::cache();
  if (!cache) return cJBReflUtil::getMethodSignature(nullptr, javaClass, name, argSig);
  bool fresh;
  std::string key = std::string("\x04") + (argSig ? argSig : "");
  cJBMethodEntry &e = cache->method(cacheName(), name, key.c_str(), &fresh);
  if (fresh) {
    char *s = nullptr;
    try {
      s = cJBReflUtil::getMethodSignature(nullptr, javaClass, name, argSig);
    } catch (...) {
      cache->erase(cacheName(), name, key.c_str());  // a failed question is asked again next time
      throw;
    }
    e.fullSignature = s ? s : "";
    // kind serves as a found flag here, not as static or instance. A missing signature is stored
    // as 0, so later calls return null without another search.
    e.kind = s ? 1 : 0;
    if (s) cJBJNI::freeMemory(s);
  }
  return e.kind ? cJBJNI::copyText(e.fullSignature.c_str()) : nullptr;
}

const cJBMethodEntry &cJBProxy::resolve(const char *name, const char *sig) {
  static cJBMethodEntry none;
  cJBClassCache *cache = cJBReflUtil::cache();
  bool fresh = true;
  std::string key = std::string("\x05") + (sig ? sig : "");
  cJBMethodEntry local;
  // fresh starts out true, so without a cache the work is done on every call, in local.
  cJBMethodEntry &e = cache ? cache->method(cacheName(), name, key.c_str(), &fresh) : local;
  if (!fresh) return e;
  JNIEnv *env = cJBJNI::env(nullptr);
  char *exact = cJBReflUtil::getMethodNameUniqueMatch(env, javaClass, name);
  if (!exact) return none;
  try {
    int kind = cJBReflUtil::doesClassHaveMethodAndSig(env, javaClass, name, sig);
    e.exactName = exact;
    // JNI gets the exact name found in the class, not the caller's spelling. Kind 1 is an instance
    // method and kind 2 a static one; their ids come from different JNI calls and cannot be
    // exchanged.
    if (kind == 1) e.mid = cJBJNI::GetMethodID(env, javaClass, exact, sig);
    else if (kind == 2) e.mid = cJBJNI::GetStaticMethodID(env, javaClass, exact, sig);
    e.kind = kind;
    e.fullSignature = sig ? sig : "";
  } catch (...) {
    cJBJNI::freeMemory(exact);
    // The entry exists before the lookup has finished. Left in place, it would pass for a complete
    // answer on the next call.
    if (cache) cache->erase(cacheName(), name, key.c_str());
    throw;
  }
  cJBJNI::freeMemory(exact);
  if (!cache) {
    // local ends with this call, so the result is copied to storage of the thread. The reference
    // stays good until the next resolve() without a cache on the same thread overwrites it.
    static thread_local cJBMethodEntry held;
    held = e;
    return held;
  }
  return e;
}

// Returns 0 after a call and -1 when the name has no unique match in the class. A name that
// matches but not with this signature has its exactName set and ends in the exception at the
// bottom.
int cJBProxy::dispatch(jobject object, const char *name, const char *sig, jvalue *args, jvalue *result,
                       const char *who) {
  const cJBMethodEntry &e = resolve(name, sig);
  if (!e.kind && e.exactName.empty()) return -1;
  JNIEnv *env = cJBJNI::env(nullptr);
  if (e.kind == 2) {
    // A static method may also be called through an object proxy; the object is then not used.
    cJBJNIUtil::callStaticMethodID(env, javaClass, e.mid, sig, args, result);
    return 0;
  }
  if (e.kind == 1) {
    // Reached when a class proxy, which passes a null object, names an instance method.
    if (!object) throw cJBExceptJNIFailure("Attempt to call dynamic member of a static object");
    cJBJNIUtil::callMethodID(env, object, e.mid, sig, args, result);
    return 0;
  }
  throw cJBExceptJNIFailure("%s() bad method Type=%d", who, e.kind);
}

int cJBProxyClass::CallMethod(const char *name, const char *sig, int, jvalue *args, jvalue *result) {
  return dispatch(nullptr, name, sig, args, result, "cJBProxyClass::CallMethod");
}

void cJBProxyClass::SetProperty(const char *field, const char *type, jvalue value) {
  // A class proxy has no object, so it goes straight to the static field and needs no test of the
  // field's kind.
  cJBJNIUtil::setStaticField(cJBJNI::env(nullptr), javaClass, field, type, value);
}

void cJBProxyClass::GetProperty(const char *field, const char *type, jvalue *value) {
  cJBJNIUtil::getStaticField(cJBJNI::env(nullptr), javaClass, field, type, value);
}

cJBProxyObject::~cJBProxyObject() {
  if (object) cJBJNI::deleteGlobalReference(nullptr, object, "objectID");
}

// Takes over the reference: it is deleted with the proxy or when another object replaces it.
// Passing the object already held would leave the proxy with a deleted reference.
void cJBProxyObject::setObject(jobject o) {
  if (object) {
    jbLogSevere("ERR (potential).  cJBProxyObject::setObjectID is overwriting the old object\n");
    cJBJNI::deleteGlobalReference(nullptr, object, "objectID");
  }
  object = o;
}

int cJBProxyObject::CallMethod(const char *name, const char *sig, int, jvalue *args, jvalue *result) {
  if (!object) return -1;
  return dispatch(object, name, sig, args, result, "cJBProxyObject::CallMethod");
}

void cJBProxyObject::callVoid(const char *name) {
  jvalue r;
  // The result is ignored, including the -1 for a missing name, so a call to a method the class
  // lacks passes silently. Exceptions still reach the caller.
  CallMethod(name, "()V", 0, nullptr, &r);
}

void cJBProxyObject::SetProperty(const char *field, const char *type, jvalue value) {
  JNIEnv *env = cJBJNI::env(nullptr);
  // 2 means a static field, which is set for the whole class, and 1 a field of this object.
  // Another value means no field fits the name and type, and the call throws.
  int kind = cJBReflUtil::doesClassHaveFieldWithType(env, javaClass, field, type);
  if (kind == 2) cJBJNIUtil::setStaticField(env, javaClass, field, type, value);
  else if (kind == 1) cJBJNIUtil::setField(env, javaClass, object, field, type, value);
  else throw cJBExceptJNIFailure("cJBProxyObject::SetProperty() bad method Type=%d", kind);
}

void cJBProxyObject::GetProperty(const char *field, const char *type, jvalue *value) {
  JNIEnv *env = cJBJNI::env(nullptr);
  int kind = cJBReflUtil::doesClassHaveFieldWithType(env, javaClass, field, type);
  if (kind == 2) cJBJNIUtil::getStaticField(env, javaClass, field, type, value);
  else if (kind == 1) cJBJNIUtil::getField(env, javaClass, object, field, type, value);
  else throw cJBExceptJNIFailure("cJBProxyObject::GetProperty() bad method Type=%d", kind);
}
