// The Java bridge's internals that the language cannot reach: the settings
// file syntax and search, the log levels and the log, the exceptions, the
// signature functions, and (in a virtual machine made here) the JNI
// wrappers' exception protocol and the array conversion in both orders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "jb_props.h"
#include "kwo_jni/cJBExcept.h"
#include "kwo_jni/cJBJNI.h"
#include "kwo_jni/cJBJNIArray.h"
#include "kwo_jni/cJBJNIUtil.h"

namespace {

// The directory is made on the first call and shared by the tests of this process, so each test
// picks file names of its own below it. mkdtemp writes the final name into its argument, which is
// why the template is a local array and not a literal.
std::string scratch() {
  static std::string dir;
  if (dir.empty()) {
    char t[] = "/tmp/jbunitXXXXXX";
    dir = mkdtemp(t);
  }
  return dir;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::string &p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The unnamed stream closes at the end of its statement, so the text is on disk before the mode
// changes. The explicit chmod gives exactly the wanted mode, whatever the umask took away at
// creation.
void writeFile(const std::string &p, const std::string &text, mode_t mode) {
  std::ofstream(p) << text;
  chmod(p.c_str(), mode);
}

// getProperty hands over a malloc'd buffer, or null when there is neither a value nor a default.
// The text is copied before the buffer is freed, and null becomes a word the tables can compare
// with.
std::string prop(cJBProperties &p, const char *key) {
  char *v = p.getProperty(key);
  std::string s = v ? v : "<none>";
  std::free(v);
  return s;
}

// ---------------- settings ----------------

TEST(JavaBridgeSettings, LinesAndKeys) {
  cJBProperties p(nullptr);
  // The text mixes the separators a line may have: '=', a tab, or blanks. Its last line has no
  // newline and must still be found. Because a key matches as a prefix, "JVM Option1" meets the
  // line "JVM Option10=x" first and gets its remainder, "0=x", with the '=' kept.
  p.parse("JVM Option10=x\nJVM Option1=y\n  Bridge Logging = FINE\n# c\n;c\n1x\nbridge logging\tCONFIG  \r\n"
          "Log Location=/tmp/l\nJVM Classpath   /a.jar:/b.jar\nRestart Bridge\nExit Strategy \"HARD\"");
  struct {
    const char *key, *want;
  } rows[] = {{"JVM Option1", "0=x"},           // the first line beginning with the key
              {"JVM Option10", "x"},
              {"Bridge Logging", "CONFIG"},     // indented lines are comments; any case; trailing blanks go
              {"BRIDGE LOGGING", "CONFIG"},
              {"Log Location", "/tmp/l"},
              {"JVM Classpath", "/a.jar:/b.jar"},
              {"Restart Bridge", "<none>"},     // the key alone has no value and no default
              {"Exit Strategy", "\"HARD\""},    // quotes belong to the value
              {"JVM IgnoreUnrecognized", "True"},
              {"JVM LibName", "libjvm.so"},
              {"JVM OutputFilter1", "[Registering JNI"},
              {"jvm libname", "<none>"},        // defaults match with case
              {"JVM LibLocation", "<none>"}};
  for (auto &r : rows) EXPECT_EQ(prop(p, r.key), r.want) << r.key;
}

TEST(JavaBridgeSettings, AtMost200Lines) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "Key" + std::to_string(i) + "x = v\n";
  text += "Last = here\n";
  cJBProperties p(nullptr);
  p.parse(text);
  EXPECT_EQ(prop(p, "Key199x"), "v");
  EXPECT_EQ(prop(p, "Last"), "<none>");
}

TEST(JavaBridgeSettings, FileSearchAndTrust) {
  std::string d = scratch() + "/cfg";
  mkdir(d.c_str(), 0700);
  writeFile(d + "/kwojavabrc", "Bridge Logging SEVERE\n", 0600);
  // The variable names the file itself, not a folder to search.
  setenv("KWOJAVAB_CONFIG", (d + "/kwojavabrc").c_str(), 1);
  {
    cJBProperties p(nullptr);
    EXPECT_TRUE(p.isLoaded());
    EXPECT_EQ(prop(p, "Bridge Logging"), "SEVERE");
    EXPECT_STREQ(p.getConfigFilePath(), (d + "/kwojavabrc").c_str());
  }
  chmod((d + "/kwojavabrc").c_str(), 0620);  // writable by the group: refused
  {
    // A refused file leaves the object usable: keys answer their defaults, here OFF instead of the
    // file's SEVERE.
    cJBProperties p(nullptr);
    EXPECT_FALSE(p.isLoaded());
    EXPECT_EQ(prop(p, "Bridge Logging"), "OFF");
  }
  // Without the variable, the following cases depend only on HOME and the installation folder.
  unsetenv("KWOJAVAB_CONFIG");
  // $HOME, then the installation's Java folder; never ".".
  std::string home = scratch() + "/home", inst = scratch() + "/inst";
  std::string java = inst + "/resource/bridges/import/java";
  mkdir(home.c_str(), 0700);
  system(("mkdir -p " + java).c_str());
  writeFile(java + "/kwojavabrc", "Exit Strategy NOSHUTDOWN\n", 0600);
  // The value is copied into a string because a later setenv may invalidate the pointer getenv
  // returned.
  const char *oldHome = std::getenv("HOME");
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  {
    // HOME has no settings file yet, so the installation's file is found. The default log folder
    // is still built from HOME, wherever the settings came from.
    cJBProperties p(inst.c_str());
    EXPECT_EQ(prop(p, "Exit Strategy"), "NOSHUTDOWN");
    EXPECT_EQ(prop(p, "Log Location"), home + "/.kwo/logs");
  }
  // Both places now hold a file with different values, so HARD shows that HOME is searched first.
  writeFile(home + "/kwojavabrc", "Exit Strategy HARD\n", 0600);
  {
    cJBProperties p(inst.c_str());
    EXPECT_EQ(prop(p, "Exit Strategy"), "HARD");
  }
  setenv("HOME", saved.c_str(), 1);
}

TEST(JavaBridgeSettings, FindFileInPath) {
  std::string d = scratch() + "/ff";
  mkdir(d.c_str(), 0700);
  writeFile(d + "/x.cfg", "", 0600);
  char buf[512];
  // The first element does not exist and must be passed over. The second ends in a slash, which
  // must not be doubled in the result.
  std::string list = "/nonexistent:" + d + "/";
  ASSERT_GT(findFileInPath(list.c_str(), "x.cfg", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), d + "/x.cfg");
  list = d + "/x.cfg";  // an element that names the file itself
  ASSERT_GT(findFileInPath(list.c_str(), "x.cfg", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), d + "/x.cfg");
  // Not found and a null list both answer 0; a hit answers a positive number.
  EXPECT_EQ(findFileInPath("/nonexistent", "x.cfg", buf, sizeof buf), 0);
  EXPECT_EQ(findFileInPath(nullptr, "x.cfg", buf, sizeof buf), 0);
  FileWin f;
  f.setFullPath("/dir/sub/file.txt");
  EXPECT_STREQ(f.getFileName(), "file.txt");
  WinRegistry r("SOFTWARE\\JavaSoft\\Java Development Kit", true);
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(r.getValue("CurrentVersion"), nullptr);
}

// ---------------- log and exceptions ----------------

TEST(JavaBridgeLog, LevelNames) {
  // The numbers have gaps at 1 and 3. Names match with case, so "fine" gives -1 like any unknown
  // name, and such rows have no reverse lookup to check.
  struct {
    const char *name;
    int level;
  } rows[] = {{"OFF", 0},     {"FINEST", 2}, {"FINER", 4},   {"FINE", 5},    {"CONFIGFINE", 6}, {"CONFIG", 7},
              {"INFO", 8},    {"WARNING", 9}, {"SEVERE", 10}, {"ALL", 11},    {"fine", -1},      {"", -1}};
  for (auto &r : rows) {
    EXPECT_EQ(jbParseLogLevel(r.name), r.level) << r.name;
    if (r.level >= 0) {
      EXPECT_STREQ(jbLogLevelName(r.level), r.name);
    }
  }
  EXPECT_STREQ(jbLogLevelName(1), "<error>");
  EXPECT_STREQ(jbLogLevelName(3), "<error>");
  EXPECT_STREQ(jbLogLevelName(12), "<error>");
}

TEST(JavaBridgeLog, ThresholdZeroMakesNoFile) {
  std::string path = scratch() + "/off.txt";
  pid_t pid = fork();
  // _exit leaves the child without running the exit handlers or flushing the stdio buffers it
  // copied from the test process.
  if (pid == 0) {  // the log is made once per image: in a child of its own
    jbCreateLog(path.c_str(), 0);
    jbLogSevere("x\n");
    _exit(0);
  }
  int st = 0;
  // Waiting first makes the missing file conclusive: the child has already tried to log at the
  // highest named severity.
  waitpid(pid, &st, 0);
  struct stat sb;
  EXPECT_NE(stat(path.c_str(), &sb), 0);
}

TEST(JavaBridgeLog, LinkNotFollowed) {
  std::string path = scratch() + "/log.txt";
  std::string target = scratch() + "/target.txt";
  writeFile(target, "keep", 0600);
  symlink(target.c_str(), path.c_str());
  // A failed expectation in the child would not reach the parent's results, so the child reports
  // through its exit status: 0 when the log stayed inactive. The child holds only the forking
  // thread, while the virtual machine was started before the first test, so code here must keep
  // away from JNI.
  pid_t pid = fork();
  if (pid == 0) {  // the log is made once per image: in a child of its own
    BridgeLog *log = jbCreateLog(path.c_str(), JB_LOG_WARNING);
    jbLogSevere("planted\n");
    _exit(log->active ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The old content proves that the target was neither truncated nor appended to through the link.
  EXPECT_EQ(readFile(target), "keep");
}

TEST(JavaBridgeLog, LinesOfALog) {
  std::string path = scratch() + "/lines.txt";
  pid_t pid = fork();
  // Each check in the child has its own exit code, 2 to 5, so the status printed by the parent
  // tells which one failed.
  if (pid == 0) {
    jbCreateLog(path.c_str(), JB_LOG_WARNING);
    jbLogSevere("severe %d\n", 1);
    jbLogWarning("warning\n");
    // CONFIG (7) and FINE (5) rank below WARNING (9), so neither this line nor the next reaches
    // the file.
    jbLogConfig("config\n");
    jbLogFine("fine\n");
    // The percent sign arrives as data for %s and must come out unchanged, not be read as a
    // format.
    jbLogSevere("%s\n", "100% sure");
    try {
      // Making this exception with a message also writes the EXCEPTION line expected at the end of
      // the log. The copy and the plain exception below add none, since the file holds just one
      // such line.
      throw cJBExceptJNIFailure("%s", "GetObjectClass");
    } catch (cJBExcept &e) {
      if (std::strcmp(e.getErrorMessage(), "GetObjectClass") != 0) _exit(2);
      cJBExceptJNIFailure copy(dynamic_cast<cJBExceptJNIFailure &>(e));
      if (copy.getErrorMessage() == e.getErrorMessage()) _exit(3);  // an independent buffer
      if (std::strcmp(copy.getErrorMessage(), "GetObjectClass") != 0) _exit(4);
    }
    cJBExcept plain;
    if (plain.getErrorMessage() != nullptr) _exit(5);
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(path),
            "severe 1\nwarning\n100% sure\nEXCEPTION cJBExceptJNIFailure : GetObjectClass\n");
}

// ---------------- signatures ----------------

TEST(JavaBridgeSignatures, Tables) {
  // StringBuffer shares its beginning with String, so the whole class name has to decide between
  // object and string.
  EXPECT_EQ(JNISigToKWOType("Ljava/lang/StringBuffer;"), JB_KWO_OBJREF);
  EXPECT_EQ(JNISigToKWOType("Ljava/lang/String;"), JB_KWO_STRING);
  EXPECT_EQ(JNISigToKWOType("C"), JB_KWO_BYTE);
  EXPECT_EQ(JNISigToKWOType("Z"), JB_KWO_INT);
  EXPECT_EQ(JNISigToKWOType("J"), JB_KWO_LONG64);
  EXPECT_EQ(JNISigToKWOType("[I"), 0);
  int k, j;
  // The two sizes differ by side: Z takes 2 and 1, L takes 4 and 8. The second one agrees with
  // JNISigToJavaSize.
  JNISigTypeSize("Z", k, j);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(j, 1);
  JNISigTypeSize("L", k, j);
  EXPECT_EQ(k, 4);
  EXPECT_EQ(j, 8);
  EXPECT_EQ(JNISigToJavaSize("L"), 8);
  EXPECT_EQ(JNISigToNDims("[[D"), 2);
  int t, n;
  JNISigToArrayInfo("[[Ljava/lang/String;", t, k, j, n);
  EXPECT_EQ(t, JB_KWO_STRING);
  EXPECT_EQ(n, 2);
  char buf[200];
  cJBJNIUtil::JNISigToJavaSig(buf, sizeof buf, "ILjava/lang/String;[D");
  EXPECT_STREQ(buf, "int, java.lang.String, []double");
  cJBJNIUtil::JNISigToJavaSig(buf, sizeof buf, "[[I");
  EXPECT_STREQ(buf, "[][]int");
  cJBJNIUtil::JNISigToJavaSig(buf, sizeof buf, "Z");
  EXPECT_STREQ(buf, "boolean");
  // After X, the text up to the semicolon is taken literally, so "Xnull;I" reads as "null"
  // followed by an int.
  cJBJNIUtil::JNISigToJavaSig(buf, sizeof buf, "Xnull;I");
  EXPECT_STREQ(buf, "null, int");
  // Six bytes hold the five characters "int, " and the terminating zero.
  cJBJNIUtil::JNISigToJavaSig(buf, 6, "ILjava/lang/String;");
  EXPECT_STREQ(buf, "int, ");  // cut to the buffer
  const char *cur = "[[Ljava/lang/String;I";
  // The call moves cur past the element it copied, so repeated calls walk the signature until cur
  // stands on the final zero.
  getNextJNIString(cur, buf);
  EXPECT_STREQ(buf, "[[Ljava/lang/String;");
  getNextJNIString(cur, buf);
  EXPECT_STREQ(buf, "I");
  EXPECT_EQ(*cur, 0);
  cur = "Ljava/lang/Object;";
  // java.lang.Object does not fix an element type, so the type code chooses it. With -1, as in the
  // next case, the signature alone decides and cur is left behind the brackets. A plain "I" is
  // neither an array nor Object and gives 0.
  EXPECT_EQ(queryJNISigForArrayType(cur, JB_KWO_ULONG), 'I');
  cur = "[[D";
  EXPECT_EQ(queryJNISigForArrayType(cur, -1), 'D');
  EXPECT_STREQ(cur, "D");
  cur = "I";
  EXPECT_EQ(queryJNISigForArrayType(cur, JB_KWO_LONG), 0);
  // The name is converted in place, so it must be a writable array.
  char name[] = "java.util.List";
  JavaClassToKWOClass(name);
  EXPECT_STREQ(name, "java_util_List");
  EXPECT_EQ(KWOTypeSize(JB_KWO_UINT), 2);
  EXPECT_EQ(KWOTypeSize(JB_KWO_OBJREF), 8);
  EXPECT_STREQ(cJBJNIUtil::getKWOTypeName(JB_KWO_ULONG64), "KWO_TYP_ULONG64");
  EXPECT_STREQ(cJBJNIUtil::getKWOTypeName(6), "unknown");
  EXPECT_STREQ(cJBJNI::getTypeName(9), "*** unknown");
  EXPECT_STREQ(cJBJNI::getTypeName(3), "weakGlobal");
  char fpe[256];
  // The single bit 0x100 yields three names. Each name is followed by a blank, the last one
  // included.
  cJBFPE::getFPEInfo(0x1 | 0x100, fpe);
  EXPECT_STREQ(fpe, "EM_INEXACT MCW_RC RC_DOWN RC_CHOP ");
  // LONG can be copied to a four-byte 'I' as it stands. ULONG counts as a conversion although it
  // maps to 'I' above, and BYTE has to be widened.
  EXPECT_FALSE(cJBJNIArray::mustKWOValBeConverted(JB_KWO_LONG, 'I', 4));
  EXPECT_TRUE(cJBJNIArray::mustKWOValBeConverted(JB_KWO_ULONG, 'I', 4));
  EXPECT_TRUE(cJBJNIArray::mustKWOValBeConverted(JB_KWO_BYTE, 'I', 4));
}

// ---------------- JNI, in a virtual machine of this process ----------------

JNIEnv *g_env = nullptr;

// Google Test runs this SetUp before the first test, on the thread that runs the tests, which
// matters because a JNIEnv belongs to one thread. When the library or the machine cannot be had,
// g_env stays null and the JNI tests that use it stop at their first assertion.
class JavaVMEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    void *lib = dlopen("/usr/lib/jvm/default-java/lib/server/libjvm.so", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return;
    // Looking the function up at run time spares the test program from linking against libjvm. The
    // handle is not closed, as the machine goes on running from that library.
    auto create = reinterpret_cast<jint (*)(JavaVM **, void **, void *)>(dlsym(lib, "JNI_CreateJavaVM"));
    // -Xrs reduces the machine's use of operating system signals, which it would otherwise share
    // with the test process.
    JavaVMOption opts[] = {{const_cast<char *>("-Xrs"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_8, 1, opts, JNI_TRUE};
    JavaVM *vm = nullptr;
    if (create && create(&vm, reinterpret_cast<void **>(&g_env), &args) == 0) {
      // After these calls the tests can pass nullptr as the environment to the wrappers.
      cJBJNI::init(g_env);
      cJBJNIUtil::init(g_env);
    }
  }
};
::testing::Environment *const g_vm = ::testing::AddGlobalTestEnvironment(new JavaVMEnv);

// Counting the calls lets a test tell "not called" from "called once" and "called twice".
struct CountingHandler : cJBExceptionHandler {
  int calls = 0;
  void handleException(jthrowable) override { calls++; }
};

TEST(JavaBridgeJNI, ExceptionProtocol) {
  ASSERT_NE(g_env, nullptr);
  CountingHandler h;
  cJBJNI::registerExceptionHandler(&h);
  jclass cls = cJBJNI::FindClass(nullptr, "java.lang.Integer", cJBJNI::LOCAL_REF, "t");
  ASSERT_NE(cls, nullptr);
  // A missing member: JNIFailure "getMethodID", nothing pending, no handler.
  try {
    // The Java side raises an error of its own for a missing method. The wrapper must clear it and
    // throw its own exception instead, without telling the handler.
    cJBJNI::GetStaticMethodID(nullptr, cls, "noSuchMethod", "()V");
    FAIL() << "no exception";
  } catch (cJBExceptJNIFailure &e) {
    EXPECT_STREQ(e.getErrorMessage(), "getMethodID");
  }
  EXPECT_FALSE(g_env->ExceptionCheck());
  EXPECT_EQ(h.calls, 0);
  // A Java exception: the handler once, then JavaException with the name.
  jmethodID parse = cJBJNI::GetStaticMethodID(nullptr, cls, "parseInt", "(Ljava/lang/String;)I");
  // parseInt throws a NumberFormatException for "abc", which gives the test a genuine Java
  // exception.
  jstring bad = cJBJNI::NewStringUTF(nullptr, "abc", cJBJNI::LOCAL_REF);
  jvalue a[1];
  a[0].l = bad;
  try {
    cJBJNI::CallStaticIntMethodA(nullptr, cls, parse, "t", a);
    FAIL() << "no exception";
  } catch (cJBExceptJavaException &e) {
    EXPECT_STREQ(e.getErrorMessage(), "CallStaticIntMethodA");
  }
  EXPECT_EQ(h.calls, 1);
  EXPECT_FALSE(g_env->ExceptionCheck());
  // Suspended checking: the default value, nothing thrown; the caller clears.
  cJBJNI::suspendExceptionChecking();
  // While checking is suspended, the Java exception stays pending in the thread. It has to be
  // cleared before ordinary JNI calls go on, because JNI permits only a few functions while one is
  // pending.
  EXPECT_EQ(cJBJNI::CallStaticIntMethodA(nullptr, cls, parse, "t", a), 0);
  cJBJNI::resumeExceptionChecking();
  g_env->ExceptionClear();
  // The variadic form reports as V; a null object is refused before JNI.
  try {
    // parse is the ID of a static method, which does not matter here: the null object ends the
    // call before the ID is used.
    cJBJNI::CallIntMethod(nullptr, nullptr, parse, "t");
    FAIL() << "no exception";
  } catch (cJBExceptJNIFailure &e) {
    EXPECT_STREQ(e.getErrorMessage(), "CallIntMethodV");
  }
  EXPECT_EQ(cJBJNI::NewStringUTF(nullptr, nullptr, cJBJNI::LOCAL_REF), nullptr);
  // Global classes: the local reference is gone.
  jclass g = cJBJNI::FindClass(nullptr, "java/lang/String", cJBJNI::GLOBAL_REF, "t");
  EXPECT_EQ(g_env->GetObjectRefType(g), JNIGlobalRefType);
  cJBJNI::DeleteGlobalRef(nullptr, g, "t");
  // Text crosses as UTF-16: characters beyond the first plane survive.
  const char *text = "a\xC3\xA4\xF0\x9F\x98\x80";
  jstring js = cJBJNI::NewStringUTF(nullptr, text, cJBJNI::LOCAL_REF);
  EXPECT_EQ(g_env->GetStringLength(js), 4);
  char *back = cJBJNIUtil::GetStringNativeChars(nullptr, js);
  EXPECT_STREQ(back, text);
  cJBJNI::freeMemory(back);
  // By length: only the first n bytes; a text past the stack buffer whole;
  // a malformed byte is U+FFFD.
  js = cJBJNI::NewStringUTF(nullptr, text, 3, cJBJNI::LOCAL_REF);
  EXPECT_EQ(g_env->GetStringLength(js), 2);
  std::string longText;
  // 400 characters of two bytes each make 800 bytes but only 400 units.
  for (int i = 0; i < 400; i++) longText += "\xC3\xA4";
  js = cJBJNI::NewStringUTF(nullptr, longText.data(), longText.size(), cJBJNI::LOCAL_REF);
  EXPECT_EQ(g_env->GetStringLength(js), 400);
  back = cJBJNIUtil::GetStringNativeChars(nullptr, js);
  EXPECT_EQ(std::string(back), longText);
  cJBJNI::freeMemory(back);
  js = cJBJNI::NewStringUTF(nullptr, "x\xFFy", 3, cJBJNI::LOCAL_REF);
  jchar units[3] = {0, 0, 0};
  g_env->GetStringRegion(js, 0, 3, units);
  EXPECT_EQ(units[1], 0xFFFD);
  // The handler is a local variable of this test, so it must be unregistered before it goes out of
  // scope.
  cJBJNI::registerExceptionHandler(nullptr);
}

// Builds an int[][] with element k of row i set to 100 * i + k, so row 1, column 2 holds 102 and a
// value tells its place. A negative length leaves that row null.
jobject intArray2(int rows, const int *lens) {
  jclass ia = g_env->FindClass("[I");
  jobjectArray outer = g_env->NewObjectArray(rows, ia, nullptr);
  for (int i = 0; i < rows; i++) {
    if (lens[i] < 0) continue;
    jintArray r = g_env->NewIntArray(lens[i]);
    std::vector<jint> v((size_t)lens[i]);
    for (int k = 0; k < lens[i]; k++) v[(size_t)k] = 100 * i + k;
    g_env->SetIntArrayRegion(r, 0, lens[i], v.data());
    g_env->SetObjectArrayElement(outer, i, r);
  }
  return outer;
}

TEST(JavaBridgeJNI, ArraysBothOrders) {
  ASSERT_NE(g_env, nullptr);
  int32_t data[6] = {0, 1, 2, 3, 4, 5};
  int64_t dims[2] = {2, 3};
  // With order true, element (i, j) comes from source i + 2 * j, so row 0 is 0, 2, 4. With false
  // it comes from 3 * i + j, so row 0 is 0, 1, 2. Element (1, 2) is 5 either way; only (0, 1)
  // tells the orders apart.
  for (bool order : {cJBJNIArray::CONVOLVEMAJORITY, cJBJNIArray::DONOT_CONVOLVEMAJORITY}) {
    jobject a = cJBJNIArray::createJNIIntArray(nullptr, order, 6, 2, dims, data, JB_KWO_LONG, 0, 0, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    auto row = [&](int i) {
      jintArray r = static_cast<jintArray>(g_env->GetObjectArrayElement(static_cast<jobjectArray>(a), i));
      std::vector<jint> v(3);
      g_env->GetIntArrayRegion(r, 0, 3, v.data());
      return v;
    };
    if (order) {
      EXPECT_EQ(row(1)[2], 5);
      EXPECT_EQ(row(0)[1], 2);
    } else {
      EXPECT_EQ(row(0)[1], 1);
      EXPECT_EQ(row(1)[2], 5);
    }
    int64_t lens[2];
    EXPECT_EQ(cJBJNIArray::GetArrayLengths(nullptr, a, "[[I", lens), 6);
    EXPECT_EQ(lens[0], 2);
    EXPECT_EQ(lens[1], 3);
    // Reading back with the same order must undo the rearrangement and give 0 to 5 again. The
    // buffer belongs to the caller and goes back through freeMemory.
    auto *back = static_cast<int32_t *>(cJBJNIArray::GetArrayNatives(nullptr, order, nullptr, a, 6, 'I', 2, dims));
    for (int i = 0; i < 6; i++) EXPECT_EQ(back[i], i) << "order " << order;
    cJBJNI::freeMemory(reinterpret_cast<char *>(back));
    // The array makers return a global reference, which lives until it is deleted explicitly.
    cJBJNI::DeleteGlobalRef(nullptr, a, "t");
  }
  // Strings of two dimensions in Java order take source (b*d0 + i0)*d1 + j.
  const char *texts[6] = {"a", "b", "c", "d", "e", "f"};
  // Row 1, column 0 comes from source (0 * 2 + 1) * 3 + 0 = 3, which is "d".
  jobject s = cJBJNIArray::createJNIStringOrObjectArray(nullptr, false, 6, 2, dims, texts, JB_KWO_STRING, 0, 0, 1, 0, 0);
  jobjectArray r1 = static_cast<jobjectArray>(g_env->GetObjectArrayElement(static_cast<jobjectArray>(s), 1));
  char *t = cJBJNIUtil::GetStringNativeChars(nullptr, static_cast<jstring>(g_env->GetObjectArrayElement(r1, 0)));
  EXPECT_STREQ(t, "d");
  cJBJNI::freeMemory(t);
  // A type code this maker does not take gives null, not an exception.
  EXPECT_EQ(cJBJNIArray::createJNIStringOrObjectArray(nullptr, true, 6, 1, dims, texts, 5, 0, 0, 1, 0, 0), nullptr);
}

TEST(JavaBridgeJNI, ElementConversion) {
  ASSERT_NE(g_env, nullptr);
  int64_t one[1] = {1};
  // Wraps one value as a one-dimensional array of one element, so each case below tests only the
  // conversion from the given type to the maker's element type.
  auto single = [&](auto maker, const void *v, int type) { return maker(nullptr, true, 1, 1, one, v, type, 0, 0, 1, 0, 0); };
  uint8_t b200 = 200;
  jbyteArray jb = static_cast<jbyteArray>(single(&cJBJNIArray::createJNIByteArray, &b200, JB_KWO_BYTE));
  jbyte vb;
  g_env->GetByteArrayRegion(jb, 0, 1, &vb);
  // Java bytes are signed, so the unchanged bits of 200 read as 200 - 256 = -56. Widened to int
  // below, the source counts as unsigned and stays 200.
  EXPECT_EQ(vb, -56);
  jintArray ji = static_cast<jintArray>(single(&cJBJNIArray::createJNIIntArray, &b200, JB_KWO_BYTE));
  jint vi;
  g_env->GetIntArrayRegion(ji, 0, 1, &vi);
  EXPECT_EQ(vi, 200);
  // The fraction is cut toward zero; rounding down or to the nearest would both give -2.
  float fm = -1.7f;
  ji = static_cast<jintArray>(single(&cJBJNIArray::createJNIIntArray, &fm, JB_KWO_FLOAT));
  g_env->GetIntArrayRegion(ji, 0, 1, &vi);
  EXPECT_EQ(vi, -1);
  // The low byte of 256 is zero, so a conversion that looked at one byte only would wrongly give
  // false.
  int16_t i256 = 256;
  jbooleanArray jz = static_cast<jbooleanArray>(single(&cJBJNIArray::createJNIBooleanArray, &i256, JB_KWO_INT));
  jboolean vz;
  g_env->GetBooleanArrayRegion(jz, 0, 1, &vz);
  EXPECT_EQ(vz, 1);  // any non-zero value is true
  // 2^63 is just beyond the signed 64-bit range, so treating the source as signed would turn the
  // result negative. As a power of two it is exact in a double.
  uint64_t big = 1ull << 63;
  jdoubleArray jd = static_cast<jdoubleArray>(single(&cJBJNIArray::createJNIDoubleArray, &big, JB_KWO_ULONG64));
  jdouble vd;
  g_env->GetDoubleArrayRegion(jd, 0, 1, &vd);
  EXPECT_EQ(vd, 9.223372036854775808e18);
}

TEST(JavaBridgeJNI, RaggedAndEmpty) {
  ASSERT_NE(g_env, nullptr);
  int64_t lens[2];
  int nulls[3] = {-1, -1, -1};
  // With only null rows, or with no rows at all, the inner length cannot be found and the answer
  // is -1. A signature without brackets counts as one element, even for a null object.
  EXPECT_EQ(cJBJNIArray::GetArrayLengths(nullptr, intArray2(3, nulls), "[[I", lens), -1);
  EXPECT_EQ(cJBJNIArray::GetArrayLengths(nullptr, intArray2(0, nulls), "[[I", lens), -1);
  EXPECT_EQ(cJBJNIArray::GetArrayLengths(nullptr, nullptr, "I", lens), 1);
  // The first row sets the column count, so the total is 2 * 3 = 6 and the last two elements of
  // the longer row, 103 and 104, are left out.
  int ragged[2] = {3, 5};
  jobject r = intArray2(2, ragged);
  EXPECT_EQ(cJBJNIArray::GetArrayLengths(nullptr, r, "[[I", lens), 6);
  EXPECT_EQ(lens[1], 3);
  auto *v = static_cast<int32_t *>(cJBJNIArray::GetArrayNatives(nullptr, false, nullptr, r, 6, 'I', 2, lens));
  int32_t want[6] = {0, 1, 2, 100, 101, 102};
  for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], want[i]);
  cJBJNI::freeMemory(reinterpret_cast<char *>(v));
}

TEST(JavaBridgeJNI, MemoryHooks) {
  // The counter is static so that the lambda can use it without a capture; only a lambda without
  // captures converts to a plain function pointer.
  static int allocs = 0;
  cJBJNI::registerAllocateMemoryCB([](int n) -> char * {
    allocs++;
    return static_cast<char *>(std::malloc((size_t)n));
  });
  // The two hooks must match, since memory from one is released by the other: malloc here pairs
  // with free.
  cJBJNI::registerFreeMemoryCB([](char *p) { std::free(p); });
  cJBJNI::registerAllocateMemoryCB(nullptr);  // keeps the hook
  char *p = cJBJNI::allocateMemory(8);
  cJBJNI::freeMemory(p);
  // A count of one shows that registering null left the earlier hook in place.
  EXPECT_EQ(allocs, 1);
}

}  // namespace
