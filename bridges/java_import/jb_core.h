// Internal classes of the Java import runtime: the JVM manager, the bridge
// session and the proxies of Java classes and objects.
#ifndef KWO_JB_CORE_H
#define KWO_JB_CORE_H

#include <jni.h>

#include <string>
#include <vector>

#include "jb_props.h"
#include "kwo_jb.h"
#include "kwo_jni/cJBJNI.h"
#include "kwo_jni/cJBJNIUtil.h"
#include "kwo_jni/cJBReflUtil.h"

struct JvmConfig {
  std::vector<std::string> outputFilters;
  std::string libLocation, libName, classPath, bridgePath, libPath;
  bool haveLibLocation = false, haveLibPath = false, haveLibName = false, haveClassPath = false;
  bool destroyAllowed = false;
  std::string kwoFolder;  // the installation folder the session was started with
  cJBProperties *properties = nullptr;
};

// The one Java virtual machine of the process: attached (a hosting program's)
// or created from the JVM library found on disk.
class cJBJVMManager {
 public:
  static cJBJVMManager *instance(cJBProperties *properties);
  virtual ~cJBJVMManager();
  int attachToHostJVM();
  void startJVM();
  bool isJvmRunning() const { return javaVM != nullptr; }
  JavaVM *vm() const { return javaVM; }
  void stopJVM();

  // Steps of startJVM, public for the tests of the configuration.
  void readJvmConfig();
  void locateJvm();
  void buildClassPath();
  void reportJvmConfig();
  const JvmConfig &configuration() const { return config; }
  void setKwoFolder(const std::string &f) { config.kwoFolder = f; }

  // The virtual machine's output hook state.
  bool swallowNewline = false;

 private:
  explicit cJBJVMManager(cJBProperties *p) { config.properties = p; }
  std::string prop(const char *key, bool *set);
  void createJVM();
  void registerNatives(JNIEnv *env);

  jint (*createJavaVM)(JavaVM **, void **, void *) = nullptr;
  JvmConfig config;
  void *jvmLibrary = nullptr;
  JavaVM *javaVM = nullptr;
  bool attached = false;
  cJBReflUtil *reflUtil = nullptr;
  static cJBJVMManager *s_instance;
};

// The names of a Java class as given to the bridge (with "." or "/") and
// with "/": one record per given name for the life of the process, shared by
// every proxy of the class.
struct cJBClassName {
  std::string given, slashed;
  static const cJBClassName *intern(const char *name);
};

// A constructor of a class for one full signature, found once: the class
// cache's class reference and the method id are kept while the cache holds
// them (its generation) and found again after it forgets them.
struct cJBConstructor {
  const cJBClassName *names = nullptr;
  std::string sig;
  jclass javaClass = nullptr;
  jmethodID mid = nullptr;
  unsigned generation = 0;
};

class cJBProxy {
 public:
  virtual ~cJBProxy();
  virtual void SetProperty(const char *field, const char *type, jvalue value) = 0;
  virtual void GetProperty(const char *field, const char *type, jvalue *value) = 0;
  virtual int CallMethod(const char *name, const char *sig, int argc, jvalue *args, jvalue *result) = 0;
  void setClass(const char *className);
  int hasField(const char *name);
  int queryField(const char *name, const char *type, char *typeOut, char *nameOut);
  int hasMethod(const char *name);
  // The full signature of the overload chosen for the argument signature (a
  // new buffer), or null; answers are cached per class, name and signature.
  char *methodSignature(const char *name, const char *argSig);
  const std::string &className() const { return names ? names->given : noName(); }  // as given ("." or "/")
  const std::string &cacheName() const { return names ? names->slashed : noName(); }  // with "/"
  jclass javaClass = nullptr;
  bool ownsClass = true;  // false: the class cache's reference
  const cJBClassName *names = nullptr;

 protected:
  static const std::string &noName() {
    static const std::string none;
    return none;
  }
  // Resolves (and caches) the exact name, kind and method id for a full
  // signature; answers the entry (kind 0: none).
  const cJBMethodEntry &resolve(const char *name, const char *sig);
  int dispatch(jobject object, const char *name, const char *sig, jvalue *args, jvalue *result, const char *who);
};

class cJBProxyClass : public cJBProxy {
 public:
  void SetProperty(const char *field, const char *type, jvalue value) override;
  void GetProperty(const char *field, const char *type, jvalue *value) override;
  int CallMethod(const char *name, const char *sig, int argc, jvalue *args, jvalue *result) override;
};

class cJBProxyObject : public cJBProxy {
 public:
  ~cJBProxyObject() override;
  void SetProperty(const char *field, const char *type, jvalue value) override;
  void GetProperty(const char *field, const char *type, jvalue *value) override;
  int CallMethod(const char *name, const char *sig, int argc, jvalue *args, jvalue *result) override;
  void callVoid(const char *name);
  void setObject(jobject o);
  jobject object = nullptr;
};

enum JBState { JAVA_NOT_STARTED = 0, JAVA_RUNNING = 1, JAVA_FAILED = 2, JAVA_ENDED = 3 };

class cJBSession : public cJBExceptionHandler {
 public:
  static cJBSession *createSession(const char *kwoFolder, KWO_JBOutputCB output);
  static cJBSession *current() { return s_session; }
  ~cJBSession() override;
  int start();
  int end();
  void reset();
  void release();
  void flushJavaLog();
  void setLastError(const char *text) { lastError = text ? text : ""; }
  const char *getLastError() const { return lastError.c_str(); }
  const char *getExitStrategy() const { return exitStrategy.empty() ? nullptr : exitStrategy.c_str(); }
  bool hasOutputCallback() const { return outputCallback != nullptr; }
  void printOutput(const char *text);
  bool isJvmRunning() const { return jvmManager && jvmManager->isJvmRunning(); }
  jobject getJavaBridgeSessionObject();
  void handleException(jthrowable throwable) override;
  int state() const { return javaState; }
  bool javaLogging() const { return javaLogOn; }

  cJBProxyClass *createStaticProxy(const char *className);
  cJBProxyObject *createObjectProxy(const char *className, const char *sig, int argc, jvalue *args);
  // The constructor record of a class and full signature (one per pair for
  // the life of the process).
  static cJBConstructor *findConstructor(const char *className, const char *sig);
  // A new object by a constructor record.
  cJBProxyObject *createObjectProxy(cJBConstructor &ctor, jvalue *args);
  cJBProxyObject *importObjectProxy(const char *className, jobject object);

 private:
  cJBSession(const char *kwoFolder, KWO_JBOutputCB output);
  void loadProperties();
  void initJSession();

  std::string kwoFolder, kwoVersion, lastError, exitStrategy;
  bool haveFolder = false;
  KWO_JBOutputCB outputCallback = nullptr;
  bool logStarted = false;
  bool restartBridge = false;
  bool javaLogOn = false;
  cJBJVMManager *jvmManager = nullptr;
  int javaState = JAVA_NOT_STARTED;
  cJBProperties *properties = nullptr;
  cJBProxyObject *jSession = nullptr;
  jobject sessionClass = nullptr;
  static cJBSession *s_session;
};

// The release text of the running language (RELEASE of !VERSION).
std::string jbLanguageRelease();

#endif
