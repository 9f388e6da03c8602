// The JVM manager: attaches to a hosting program's virtual machine or finds
// the JVM library, loads it and creates (or reuses) the process's one
// virtual machine with the options of the bridge configuration.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jb_core.h"

// Fills one configuration record, uses it to bring a virtual machine into the process, and keeps a
// single manager in s_instance. startJVM() runs readJvmConfig(), which locates the library, builds
// the class path and checks both, then createJVM() and registerNatives(). attachToHostJVM() is the
// shorter path: it joins a machine the host already runs and builds just the class path. Both end
// with the JNI helpers set up and g_bridgeThread recorded. The machine calls back through the
// hooks and nativePrint(), which find the manager and session by static lookups. stopJVM() drops
// the bridge's state and leaves the machine running.
cJBJVMManager *cJBJVMManager::s_instance = nullptr;

namespace {

// Global reference to com/orv/javab/ClassUtil, made by the first attachToHostJVM() and kept after
// stopJVM(), so a later attach skips the lookup.
jclass g_setClasspathClass = nullptr;
jmethodID g_setClasspathMethod = nullptr;

bool fileExists(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts and a folder does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of libjvm.so inside a Java home ("" when none): lib/server,
// then lib/client.
std::string findJvmKind(const std::string &home) {
  for (const char *kind : {"server", "client"}) {
    std::string dir = home + "/lib/" + kind;
    if (fileExists(dir + "/libjvm.so")) return dir;
  }
  return "";
}

// The Java home of the java command found along PATH ("" when none).
std::string javaHomeOnPath() {
  const char *path = std::getenv("PATH");
  if (!path) return "";
  std::string all(path);
  size_t start = 0;
  // After the last element start is set beyond the end, which stops the loop. For "/a:/b", of
  // length 5, start goes 0, 3, 6.
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? all.size() + 1 : colon + 1;
    if (dir.empty()) continue;
    std::string exe = dir + "/java";
    if (access(exe.c_str(), X_OK) != 0) continue;
    char real[PATH_MAX];
    // The java command on PATH is often a symbolic link. For a link /usr/bin/java the cut below
    // would give /usr, so the link is resolved first; /opt/jdk/bin/java then gives /opt/jdk.
    if (!realpath(exe.c_str(), real)) continue;
    std::string r(real);
    size_t s1 = r.rfind('/');
    if (s1 == std::string::npos) continue;
    size_t s2 = r.rfind('/', s1 - 1);
    if (s2 == std::string::npos) continue;
    return r.substr(0, s2);  // <home>/bin/java
  }
  return "";
}

// The installation folder of this library (<folder>/lib/libjvm_bridge_core.so).
std::string installationFolder() {
  Dl_info info;
  // dladdr maps the address of this function to the shared object that holds it, so the folder is
  // found without any setting.
  if (!dladdr(reinterpret_cast<void *>(&installationFolder), &info) || !info.dli_fname) return "";
  char real[PATH_MAX];
  if (!realpath(info.dli_fname, real)) return "";
  std::string p(real);
  // The first pass removes the file name and the second the lib folder:
  // /opt/kwo/lib/libjvm_bridge_core.so becomes /opt/kwo/lib, then /opt/kwo.
  for (int i = 0; i < 2; i++) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return "";
    p.erase(s);
  }
  return p;
}

// ---- hooks handed to the virtual machine ----

jint JNICALL vfprintfHook(FILE *, const char *fmt, va_list ap) {
  char buf[1024];
  // Longer messages are cut to 1023 characters, and the length returned at the end is that of the
  // cut text.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  // Passing null only looks the manager up. A message that arrives while there is none is logged
  // unfiltered.
  cJBJVMManager *m = cJBJVMManager::instance(nullptr);
  if (m) {
    // The line end of a filtered message can arrive in a call of its own. The flag set by the
    // filter loop drops one such lone newline, which would otherwise leave an empty line in the
    // log.
    if (m->swallowNewline && std::strcmp(buf, "\n") == 0) {
      m->swallowNewline = false;
      return 0;
    }
    for (const std::string &f : m->configuration().outputFilters) {
      // A filter matches as a prefix in any letter case. readJvmConfig() keeps empty filters out,
      // because one of length 0 would match every message.
      if (strncasecmp(buf, f.c_str(), f.size()) == 0) {
        m->swallowNewline = true;
        return 0;
      }
    }
  }
  jbLogSevere("%s", buf);
  return (jint)std::strlen(buf);
}

void JNICALL exitHook(jint code) { jbLogSevere("JVM_EXIT code=%p\n", (void *)(intptr_t)code); }

void JNICALL abortHook() {
  jbLogSevere("JVM_ABORT\n");
  // _exit skips atexit handlers and static destructors, which could still call into the machine.
  _exit(255);  // the virtual machine is dying
}

// The thread that last attached to or started the machine. Until it is set it equals no running
// thread's id, so nativePrint() sends text to standard output.
std::thread::id g_bridgeThread;

// Called from Java through outputTrap. Bridge exceptions are caught in here because a C++
// exception must not unwind through Java frames.
void JNICALL nativePrint(JNIEnv *env, jobject, jstring text) {
  cJBSession *s = cJBSession::current();
  if (!s || !s->hasOutputCallback() || !text) return;
  try {
    char *chars = cJBJNIUtil::GetStringNativeChars(env, text);
    if (!chars) return;
    // An empty text or a lone line end is dropped on both routes.
    if (*chars && std::strcmp(chars, "\n") != 0 && std::strcmp(chars, "\r\n") != 0) {
      // Only the interpreter's thread may talk to the session; text printed
      // by other Java threads goes to the process's standard output.
      if (std::this_thread::get_id() == g_bridgeThread) {
        s->printOutput(chars);
      } else {
        std::fputs(chars, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      }
    }
    cJBJNI::freeMemory(chars);
  } catch (cJBExcept &) {
    jbLogSevere("ERR -nativePrint caught cJBExcept\n");
  }
}

}  // namespace

cJBJVMManager *cJBJVMManager::instance(cJBProperties *properties) {
  // The properties count only for the call that creates the manager; later calls get the existing
  // one whatever they pass. Once the destructor has cleared s_instance, the next call with
  // properties builds a new manager.
  if (!s_instance && properties) s_instance = new cJBJVMManager(properties);
  return s_instance;
}

cJBJVMManager::~cJBJVMManager() {
  stopJVM();
  if (s_instance == this) s_instance = nullptr;
}

// Copies the value and frees the buffer that getProperty() allocated. set tells a key with an
// empty value from a key without one, since both return an empty string. A built-in default counts
// as set.
std::string cJBJVMManager::prop(const char *key, bool *set) {
  char *v = config.properties ? config.properties->getProperty(key) : nullptr;
  *set = v != nullptr;
  std::string s = v ? v : "";
  std::free(v);
  return s;
}

void cJBJVMManager::readJvmConfig() {
  config.outputFilters.clear();
  bool set;
  for (int n = 1; n <= 20; n++) {
    std::string key = "JVM OutputFilter" + std::to_string(n);
    std::string v = prop(key.c_str(), &set);
    // Numbers may have gaps. Filters 1 and 2 have built-in defaults, so an empty value in the
    // settings file is the way to switch one of them off.
    if (!v.empty()) config.outputFilters.push_back(v);
  }
  // The virtual machine is never destroyed: HotSpot cannot make a second one
  // in the same process. The setting is read only to be reported.
  config.destroyAllowed = strcasecmp(prop("JVM DestroyAllowed", &set).c_str(), "true") == 0;
  // The order matters: the first two calls fill the fields that reportJvmConfig() logs and checks.
  // An exception from any of the three ends the start before createJVM() loads a library.
  locateJvm();
  buildClassPath();
  reportJvmConfig();
}

void cJBJVMManager::locateJvm() {
  bool set;
  config.libName = "libjvm.so";
  config.haveLibName = true;
  auto setLocation = [&](const std::string &loc) {
    config.libLocation = loc;
    config.haveLibLocation = true;
    // JVM LibPath, when set, replaces the found folder as the list that reportJvmConfig() searches
    // and as java.library.path. createJVM() still loads the library from libLocation.
    std::string lp = prop("JVM LibPath", &set);
    config.libPath = set ? lp : loc;
    config.haveLibPath = true;
  };
  std::string loc = prop("JVM LibLocation", &set);
  if (set && fileExists(loc + "/libjvm.so")) {
    setLocation(loc);
    // JVM LibName is read on this branch alone; the other sources keep libjvm.so.
    std::string name = prop("JVM LibName", &set);
    if (set && !name.empty()) config.libName = name;
    jbLogConfigFine("'JVM LibLocation' set by config file.\n");
    return;
  }
  const char *env = std::getenv("KWOJAVAB_LIB_LOCATION");
  if (env && *env) {
    if (!fileExists(std::string(env) + "/libjvm.so"))
      throw cJBExceptJBFatal(
          "No valid JVM shared library exists at location pointed to by '$KWOJAVAB_LIB_LOCATION'.");
    setLocation(env);
    jbLogConfigFine("'JVM LibLocation' set by $KWOJAVAB_LIB_LOCATION.\n");
    return;
  }
  const char *javaHome = std::getenv("JAVA_HOME");
  if (javaHome && *javaHome) {
    std::string dir = findJvmKind(javaHome);
    if (dir.empty()) dir = findJvmKind(std::string(javaHome) + "/jre");
    if (!dir.empty()) {
      setLocation(dir);
      jbLogConfigFine("'JVM LibLocation' set by $JAVA_HOME.\n");
      return;
    }
  }
  // The system's default Java, then the JDK of the java command on PATH.
  // Other JDKs beside the default are never looked for.
  std::string dir = findJvmKind("/usr/lib/jvm/default-java");
  if (!dir.empty()) {
    setLocation(dir);
    jbLogConfigFine("'JVM LibLocation' set by /usr/lib/jvm/default-java.\n");
    return;
  }
  std::string home = javaHomeOnPath();
  dir = home.empty() ? "" : findJvmKind(home);
  if (!dir.empty()) {
    setLocation(dir);
    jbLogConfigFine("'JVM LibLocation' set by the java command on PATH.\n");
    return;
  }
  throw cJBExceptJBFatal(
      "Bridge cannot determine which JVM to run. For more information, check the configuration file");
}

void cJBJVMManager::buildClassPath() {
  std::string d = jbJavaFolder(config.kwoFolder.c_str());
  if (d.empty()) d = jbJavaFolder(installationFolder().c_str());
  config.bridgePath = d;
  // The bridge's own entries come first, so its classes are found before user classes of the same
  // name.
  std::string cp = d + "/kwojavab.jar:" + d + "/javaext/geospatialpdf.jar:" + d;
  bool set;
  std::string extra = prop("JVM Classpath", &set);
  const char *envCp = std::getenv("CLASSPATH");
  // With JVM Classpath set, the CLASSPATH variable counts just where the setting names $CLASSPATH.
  // Without the setting the whole variable is appended.
  if (set) {
    size_t at = extra.find("$CLASSPATH");
    if (at != std::string::npos) {
      if (envCp) {
        // 10 is the length of "$CLASSPATH". With CLASSPATH=/x.jar the setting "/a:$CLASSPATH"
        // becomes "/a:/x.jar"; the first occurrence alone is replaced.
        extra.replace(at, 10, envCp);
      } else {
        extra.erase(at, 10);
        jbLogWarning("Warning: 'JVM ClassPath' contains $CLASSPATH but environment variable 'CLASSPATH' is not set\n");
      }
    }
    cp += ":" + extra;
  } else if (envCp) {
    cp += std::string(":") + envCp;
  }
  config.classPath = cp;
  config.haveClassPath = true;
}

void cJBJVMManager::reportJvmConfig() {
  auto t = [](bool have, const std::string &s) { return have ? s.c_str() : "<null>"; };
  const char *envLoc = std::getenv("KWOJAVAB_LIB_LOCATION");
  // All values are logged before the checks, so they can be read in the log when a check throws.
  jbLogConfig("JVM Library Location   : %s\n", t(config.haveLibLocation, config.libLocation));
  jbLogConfig("JVM Library Path       : %s\n", t(config.haveLibPath, config.libPath));
  jbLogConfig("JVM Library Name       : %s\n", t(config.haveLibName, config.libName));
  jbLogConfig("KWOJAVAB_LIB_LOCATION  : %s\n", envLoc ? envLoc : "<null>");
  jbLogConfig("JVM Class Path         : %s\n", t(config.haveClassPath, config.classPath));
  jbLogConfig("Java Bridge Path       : %s\n", config.bridgePath.c_str());
  jbLogConfigFine("JVM DestroyAllowed     : %s\n", config.destroyAllowed ? "TRUE" : "FALSE");
  if (!config.haveLibLocation) throw cJBExceptJBFatal("Null 'JVM LibLocation' value.");
  if (!config.haveLibPath) throw cJBExceptJBFatal("Null 'JVM LibPath' value.");
  if (!config.haveLibName) throw cJBExceptJBFatal("Null 'JVM Name' value.");
  if (!config.haveClassPath) throw cJBExceptJBFatal("Null 'JVM Classpath' value.");
  char buf[4096];
  // A result above 0 is enough: findFileInPath() returns the length even when the path does not
  // fit buf, and the text is not used here.
  if (findFileInPath(config.libPath.c_str(), config.libName.c_str(), buf, sizeof buf) <= 0)
    throw cJBExceptJBFatal("%s not found in path '%s'", config.libName.c_str(), config.libPath.c_str());
  if (findFileInPath(config.classPath.c_str(), "kwojavab.jar", buf, sizeof buf) <= 0)
    throw cJBExceptJBFatal("%s not found in path '%s'", "kwojavab.jar", config.classPath.c_str());
}

// Answers 1 when joined to a host's machine and 0 when there is none or the thread cannot be
// attached, which sends cJBSession::start() on to startJVM(). readJvmConfig() is not run on this
// path, so no library is located and no output filters are read.
int cJBJVMManager::attachToHostJVM() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this detects a
  // host without loading anything.
  void *ips = dlopen("libkwo_ips.so", RTLD_NOW | RTLD_NOLOAD);
  if (!ips) return 0;
  auto getJVM = reinterpret_cast<void *(*)(void)>(dlsym(ips, "IPS_GetJVM"));
  JavaVM *vm = getJVM ? static_cast<JavaVM *>(getJVM()) : nullptr;
  dlclose(ips);  // drops only the reference taken above
  if (!vm) return 0;
  JNIEnv *env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK || !env) return 0;
  javaVM = vm;
  attached = true;
  cJBJNI::setIsUsingExistingJVM(1);
  // The machine already runs, so the class path cannot be given as a start option; it is passed to
  // setUserClasspath below instead.
  buildClassPath();
  if (!g_setClasspathClass) {
    jclass local = env->FindClass("com/orv/javab/ClassUtil");
    if (!local) {
      // A pending Java exception has to be cleared before other JNI calls. Resetting javaVM makes
      // stopJVM() do nothing after this failed attach.
      env->ExceptionClear();
      javaVM = nullptr;
      throw cJBExceptJBFatal("%s", "com/orv/javab/ClassUtil not found: kwojavab.jar must be on the host's class path");
    }
    g_setClasspathClass = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    g_setClasspathMethod = env->GetStaticMethodID(g_setClasspathClass, "setUserClasspath", "(Ljava/lang/String;)V");
    // A ClassUtil without this method is tolerated: the pending error is cleared, the method id
    // stays null and the class path is not passed on.
    env->ExceptionClear();
  }
  if (g_setClasspathMethod) {
    jstring s = env->NewStringUTF(config.classPath.c_str());
    env->CallStaticVoidMethod(g_setClasspathClass, g_setClasspathMethod, s);
    env->ExceptionClear();
    env->DeleteLocalRef(s);
  }
  cJBJNI::init(env);
  cJBJNIUtil::init(env);
  reflUtil = cJBReflUtil::Instance(env);
  registerNatives(env);
  g_bridgeThread = std::this_thread::get_id();
  return 1;
}

void cJBJVMManager::createJVM() {
  std::string lib = config.libLocation + "/" + config.libName;
  jbLogConfigFine("Loading shared library : %s\n", lib.c_str());
  // libjsig chains signal handlers installed after the virtual machine's
  // with its own; it must be in the process before libjvm.
  std::string jsig = config.libLocation + "/libjsig.so";
  if (fileExists(jsig)) dlopen(jsig.c_str(), RTLD_NOW | RTLD_GLOBAL);
  jvmLibrary = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!jvmLibrary) throw cJBExceptJBFatal("Failure loading JVM: %s", lib.c_str());
  jbLogFine(">getJNIProcAddress: %s\n", "JNI_CreateJavaVM");
  createJavaVM = reinterpret_cast<jint (*)(JavaVM **, void **, void *)>(dlsym(jvmLibrary, "JNI_CreateJavaVM"));
  jbLogFine("<getJNIProcAddress: %s:%p\n", "JNI_CreateJavaVM", reinterpret_cast<void *>(createJavaVM));
  if (!createJavaVM) throw cJBExceptJBFatal("Failure finding JNI entry point '%s'", "JNI_CreateJavaVM");
  JNIEnv *env = nullptr;
  // A process has one virtual machine at most: a later start uses it again.
  auto created = reinterpret_cast<jint (*)(JavaVM **, jsize, jsize *)>(dlsym(jvmLibrary, "JNI_GetCreatedJavaVMs"));
  JavaVM *existing = nullptr;
  jsize nvm = 0;
  // A running machine keeps the options it was created with. This branch attaches the thread and
  // applies none of the configured options or paths.
  if (created && created(&existing, 1, &nvm) == JNI_OK && nvm > 0 && existing) {
    if (existing->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK || !env)
      throw cJBExceptJBFatal("Java virtual machine failed to start");
    javaVM = existing;
    jbLogConfigFine("Reusing the running virtual machine\n");
  } else {
    std::vector<std::string> texts;
    std::vector<std::string> extras;
    std::vector<JavaVMOption> options;
    // JavaVMOption holds bare pointers and owns no text. The strings must stay in place until
    // createJavaVM() returns, so texts and extras are complete before the loop below takes their
    // addresses.
    auto add = [&](const char *text, void *extra) {
      JavaVMOption o;
      o.optionString = const_cast<char *>(text);
      o.extraInfo = extra;
      options.push_back(o);
    };
    jbLogConfigFine("JVM Version            : %x\n", 0x10002);
    add("vfprintf", reinterpret_cast<void *>(&vfprintfHook));
    add("exit", reinterpret_cast<void *>(&exitHook));
    add("abort", reinterpret_cast<void *>(&abortHook));
    for (int i = 0; i < 3; i++)
      jbLogConfigFine("JVM Option%d            : %s (%p)\n", i + 1, options[(size_t)i].optionString,
                      options[(size_t)i].extraInfo);
    // Ctrl+C stays the interpreter's; texts are UTF-8.
    texts.reserve(32);
    extras.reserve(32);
    texts.push_back("-Xrs");
    texts.push_back("-Dfile.encoding=UTF-8");
    bool haveCp = false, haveLp = false;
    bool set;
    for (int n = 1; n <= 20 && texts.size() < 24; n++) {
      std::string v = prop(("JVM Option" + std::to_string(n)).c_str(), &set);
      if (v.empty()) continue;
      const char *cpKey = "-Djava.class.path=", *lpKey = "-Djava.library.path=";
      size_t at;
      // A user's class path is kept behind the bridge's: "-Djava.class.path=/u.jar" becomes the
      // same option with config.classPath, a colon and /u.jar. haveCp then keeps the option from
      // being added a second time.
      if ((at = v.find(cpKey)) != std::string::npos && v.size() > at + std::strlen(cpKey)) {
        v = cpKey + config.classPath + ":" + v.substr(at + std::strlen(cpKey));
        haveCp = true;
      } else if ((at = v.find(lpKey)) != std::string::npos && v.size() > at + std::strlen(lpKey)) {
        v = lpKey + config.libPath + ":" + v.substr(at + std::strlen(lpKey));
        haveLp = true;
      }
      texts.push_back(v);
      // Pushed even when empty, so that extras[k] belongs to texts[k + 2]. With options 1 and 4
      // set, texts[2] and texts[3] pair with extras[0] and extras[1].
      extras.push_back(prop(("JVM Extra" + std::to_string(n)).c_str(), &set));
    }
    if (!haveCp) texts.push_back("-Djava.class.path=" + config.classPath);
    if (!haveLp) texts.push_back("-Djava.library.path=" + config.libPath);
    size_t userStart = 2;
    for (size_t i = 0; i < texts.size(); i++) {
      void *extra = nullptr;
      // The two fixed texts and the path options added at the end have no extra. With two user
      // options, i = 4 gives index 2, which is not below extras.size(), and extra stays null.
      if (i >= userStart && i - userStart < extras.size() && !extras[i - userStart].empty())
        extra = const_cast<char *>(extras[i - userStart].c_str());
      add(texts[i].c_str(), extra);
      jbLogConfigFine("JVM Option%d            : %s\n", (int)options.size(), texts[i].c_str());
      if (extra) jbLogConfigFine("JVM  Extra%d            : %s\n", (int)options.size(), static_cast<char *>(extra));
    }
    std::string ign = prop("JVM IgnoreUnrecognized", &set);
    // Anything that does not start with "false", in any letter case, counts as true, an empty
    // value included.
    bool ignore = strncasecmp(ign.c_str(), "false", 5) != 0;
    jbLogConfigFine("JVM IgnoreUnrecognized : %s\n", ignore ? "TRUE" : "FALSE");
    JavaVMInitArgs args;
    args.version = 0x10002;
    args.nOptions = (jint)options.size();
    args.options = options.data();
    args.ignoreUnrecognized = ignore ? JNI_TRUE : JNI_FALSE;
    JavaVM *vm = nullptr;
    jbLogFine("-call JNI_CreateJavaVM\n");
    jint rc = createJavaVM(&vm, reinterpret_cast<void **>(&env), &args);
    jbLogFine("-call JNI_CreateJavaVM result=%d\n", rc);
    if (rc < 0 || !vm || !env) {
      jbLogSevere("JNI_CreateJavaVM failed result=%d hJVM=%p hJNIEnv=%p", rc, (void *)vm, (void *)env);
      throw cJBExceptJBFatal("Java virtual machine failed to start");
    }
    javaVM = vm;
  }
  cJBJNI::init(env);
  cJBJNIUtil::init(env);
  reflUtil = cJBReflUtil::Instance(env);
}

// A failure is turned into the fatal type, which cJBSession::start() catches to set JAVA_FAILED.
void cJBJVMManager::registerNatives(JNIEnv *env) {
  try {
    cJBJNIUtil::registerNativeFunction(env, "com/orv/javab/outputTrap", "nativePrint", "(Ljava/lang/String;)V",
                                       reinterpret_cast<void *>(&nativePrint));
  } catch (cJBExcept &e) {
    jbLogSevere("cJBJNIUtil::registerNatives JNI exception: %s", e.getErrorMessage() ? e.getErrorMessage() : "<null>");
    throw cJBExceptJBFatal("Error registering native functions");
  }
}

void cJBJVMManager::startJVM() {
  jbLogFine(">cJBJVMManager::startJVM\n");
  readJvmConfig();
  createJVM();
  jbLogFine("-cJBJVMManager::startJVM VM running.\n");
  jbLogFine("-cJBJVMManager::startJVM RefUtil=%p.\n", (void *)reflUtil);
  registerNatives(cJBJNI::env(nullptr));
  g_bridgeThread = std::this_thread::get_id();
  jbLogFine("<cJBJVMManager::startJVM \n");
}

void cJBJVMManager::stopJVM() {
  // Makes a second stop harmless, as when the destructor follows an explicit stopJVM(). The same
  // test covers a manager that never got a machine.
  if (!javaVM) return;
  JNIEnv *env = cJBJNI::env(nullptr);
  cJBReflUtil::Cleanup(env);
  reflUtil = nullptr;
  jbLogFine(">cJBJVMManager::stopJVM\n");
  cJBJNIUtil::cleanup(env);
  cJBJNI::cleanup();
  // The virtual machine stays: it cannot be created a second time in this
  // process, and a hosting program's belongs to the host.
  javaVM = nullptr;
}
