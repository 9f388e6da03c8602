// Process-configuration records: every field the layer reads is checked with
// its message, and a worker session takes its output capture file, its
// command-line arguments, its server name and its interpreter options from
// the record. The options the control context sets act: EXIT disabled
// (ExitRoutine), object references refused (ObjectTransfer); the
// interpreter options of KWO_BML_CreateObject reach the worker it starts;
// KWO_BRIDGE_DEBUG 1 and 2 give their traces, other values none.
#include <gtest/gtest.h>
#include <kwo/bml.h>
#include <kwo/exec.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bml_child.h"

namespace {

std::string last_error() { return KWO_BML_GetLastError(nullptr); }

KWO_BML_ProcessConfig control(int context) {
  KWO_BML_ProcessConfig c{};
  c.mask = 0x1;
  c.control_context = context;
  return c;
}

// A scalar of the session as a LONG, or -999 with the failure recorded.
int32_t long_of(int cookie, const char *name) {
  KWO_VARIABLE *v = KWO_BML_GetKWOVariable(cookie, name);
  EXPECT_NE(v, nullptr) << name << ": " << last_error();
  return v ? v->value.l : -999;
}

TEST(BmlOptions, BadRecordsAreRefusedWithTheirMessages) {
  char empty[] = "";
  char arch32[] = "32 bit";
  struct Case {
    KWO_BML_ProcessConfig cfg;
    const char *text;
  };
  KWO_BML_ProcessConfig c{};
  Case cases[] = {
      {[&] { c = {}; c.mask = 0x2; c.stdout_capture = 3; return c; }(), "Unsupported capture stdout value."},
      {[&] { c = {}; c.mask = 0x2; c.stdout_capture = 2; return c; }(), "Filename to capture stdout is NULL."},
      {[&] { c = {}; c.mask = 0x4; return c; }(), "The specified KWO client directory is NULL."},
      {[&] { c = {}; c.mask = 0x8; c.server_directory = empty; return c; }(), "The specified OPS server directory is NULL."},
      {[&] { c = {}; c.mask = 0x80 | 0x1; c.control_context = 2; c.architecture = arch32; return c; }(),
       "Could not located KWO bin directory for requested architecture."},
      {[&] { c = {}; c.mask = 0x20; return c; }(), "Invalid or NULL command line arguments."},
      {[&] { c = {}; c.mask = 0x1; return c; }(), "Control not set."},
      {[&] { c = {}; c.mask = 0x1; c.control_context = 3; return c; }(), "Unsupported control context."},
  };
  for (Case &k : cases) {
    int code = 0;
    EXPECT_EQ(KWO_BML_CreateKWOInstance("opt", &k.cfg), -1) << k.text;
    EXPECT_EQ(std::string(KWO_BML_GetLastError(&code)), k.text);
    EXPECT_EQ(code, -1);
  }
  // An architecture word that is not one of the six is ignored.
  char x64[] = "x64";
  KWO_BML_ProcessConfig ok{};
  ok.mask = 0x80 | 0x1;
  ok.control_context = 2;
  ok.architecture = x64;
  int cookie = KWO_BML_CreateKWOInstance("opt", &ok);
  EXPECT_GE(cookie, KWO_BML_FIRST_COOKIE) << last_error();
  EXPECT_EQ(KWO_BML_DestroyKWOInstance(cookie), 0);
}

TEST(BmlOptions, WorkerTakesCaptureFileArgumentsAndName) {
  char dir[] = "/tmp/bml_optionsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/out.txt";
  char a0[] = "-args", a1[] = "alpha", a2[] = "b c";
  char *args[] = {a0, a1, a2};
  char name[] = "optworker";
  KWO_BML_ProcessConfig cfg{};
  cfg.mask = 0x1 | 0x2 | 0x20 | 0x100;
  cfg.control_context = 2;
  cfg.stdout_capture = 2;
  cfg.capture_file = file.data();
  cfg.argc = 3;
  cfg.argv = args;
  cfg.process_name = name;
  int cookie = KWO_BML_CreateKWOProcess(nullptr, &cfg);
  ASSERT_GE(cookie, KWO_BML_FIRST_COOKIE) << last_error();
  EXPECT_EQ(KWO_BML_ExecuteString(cookie, "print, strjoin(command_line_args(), '|')"), 0) << last_error();
  EXPECT_EQ(KWO_BML_DestroyKWOProcess(cookie), 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("alpha|b c"), std::string::npos) << text.str();
  std::system((std::string("rm -rf ") + dir).c_str());
}

// A worker made with control context 1 (a named process) has EXIT disabled
// once it has started: the statement fails and the session goes on. With
// control context 2 EXIT ends the worker.
TEST(BmlOptions, ExitRoutineOfTheControlContext) {
  KWO_BML_ProcessConfig one = control(1), two = control(2);
  int c1 = KWO_BML_CreateKWOProcess("exit_one", &one);
  ASSERT_GE(c1, KWO_BML_FIRST_COOKIE) << last_error();
  int code = 0;
  EXPECT_LT(KWO_BML_ExecuteString(c1, "exit"), 0);
  EXPECT_EQ(std::string(KWO_BML_GetLastError(&code)), "EXIT: Unable to execute disabled routine.");
  EXPECT_NE(code, KWO_BML_ERR_SERVER_EXITED);
  EXPECT_EQ(KWO_BML_ExecuteString(c1, "still = 3L"), 0) << last_error();
  EXPECT_EQ(long_of(c1, "still"), 3);
  EXPECT_EQ(KWO_BML_DestroyKWOProcess(c1), 0);

  int c2 = KWO_BML_CreateKWOProcess("exit_two", &two);
  ASSERT_GE(c2, KWO_BML_FIRST_COOKIE) << last_error();
  EXPECT_EQ(KWO_BML_ExecuteString(c2, "exit"), KWO_BML_ERR_SERVER_EXITED);
  EXPECT_EQ(KWO_BML_DestroyKWOProcess(c2), 0);
}

// Object references travel with control context 1 (as heap ids of the
// worker), not with control context 2: setting one, or reading a variable
// that holds one, is refused with the type's name.
TEST(BmlOptions, ObjectTransferOfTheControlContext) {
  struct Row {
    int context;
    bool transfers;
  } rows[] = {{1, true}, {2, false}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.context);
    KWO_BML_ProcessConfig cfg = control(r.context);
    int c = KWO_BML_CreateKWOProcess(("objects" + std::to_string(r.context)).c_str(), &cfg);
    ASSERT_GE(c, KWO_BML_FIRST_COOKIE) << last_error();
    ASSERT_EQ(KWO_BML_ExecuteString(c, "h = HASH('k', 5) & id = obj_valid(h, /get_heap_identifier)"), 0) << last_error();
    KWO_VARIABLE ref{};
    ref.type = TYP_OBJREF;
    ref.value.hvid = static_cast<KWO_HVID>(long_of(c, "id"));
    KWO_VARIABLE *h = KWO_BML_GetKWOVariable(c, "h");
    if (r.transfers) {
      ASSERT_NE(h, nullptr) << last_error();
      EXPECT_EQ(h->type, TYP_OBJREF);
      EXPECT_EQ(h->value.hvid, ref.value.hvid);
      ASSERT_EQ(KWO_BML_SetKWOVariable(c, "h2", &ref), 0) << last_error();
      ASSERT_EQ(KWO_BML_ExecuteString(c, "k = h2['k']"), 0) << last_error();
      EXPECT_EQ(long_of(c, "k"), 5);
    } else {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_OBJREF");
      EXPECT_EQ(KWO_BML_SetKWOVariable(c, "h2", &ref), -1);
      EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_OBJREF");
      KWO_VARIABLE ptr{};
      ptr.type = TYP_POINTER;
      EXPECT_EQ(KWO_BML_SetKWOVariable(c, "p", &ptr), -1);
      EXPECT_EQ(last_error(), "Unsupported parameter type: KWO_TYP_PTR");
    }
    EXPECT_EQ(KWO_BML_DestroyKWOProcess(c), 0);
  }
}

// The interpreter options given to KWO_BML_CreateObject are those of the
// worker that its start makes: a runtime session answers LMGR(/RUNTIME) 1.
TEST(BmlOptions, CreateObjectOptionsReachTheWorker) {
  KWO_BML_ProcessConfig two = control(2);
  ASSERT_EQ(KWO_BML_Initialize(&two), 0) << last_error();
  struct Row {
    const char *process;
    int options;
    int runtime;
  } rows[] = {{"rt_worker", KWO_INIT_RUNTIME, 1}, {"plain_worker", 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.process);
    int o = KWO_BML_RegisterWrapper("HASH", 1, r.process);
    ASSERT_GE(o, KWO_BML_FIRST_COOKIE) << last_error();
    ASSERT_EQ(KWO_BML_CreateObject(o, 0, nullptr, nullptr, r.options, 0, nullptr), 0) << last_error();
    ASSERT_EQ(KWO_BML_ExecuteString(o, "rt = long(lmgr(/runtime))"), 0) << last_error();
    EXPECT_EQ(long_of(o, "rt"), r.runtime);
    KWO_BML_DestroyObject(o);
    EXPECT_EQ(KWO_BML_ReleaseWrapper(o), 0);
  }
}

// The child of DebugLevels: failures, output, statements and object
// creation of an in-process session, and a worker that cannot start.
TEST(BmlOptionsChild, Traced) {
  if (!bml_child::is("debug")) GTEST_SKIP() << "run by DebugLevels";
  KWO_BML_ProcessConfig bad = control(3), one = control(1);
  EXPECT_EQ(KWO_BML_Initialize(&bad), -1);
  int c = KWO_BML_CreateKWOProcess(nullptr, &one);
  ASSERT_GE(c, KWO_BML_FIRST_COOKIE) << last_error();
  EXPECT_EQ(KWO_BML_ExecuteString(c, "print, 'hello'"), 0) << last_error();
  EXPECT_LT(KWO_BML_ExecuteString(c, "a = undefined_q + 1"), 0);
  ASSERT_EQ(KWO_BML_ExecuteString(c, "!PATH = '" BML_TEST_DIR ":' + !PATH"), 0) << last_error();
  int o = KWO_BML_RegisterWrapper("bml_probe", 0, nullptr);
  KWO_VARIABLE a{}, b{};
  a.type = b.type = TYP_LONG;
  KWO_VARIABLE *ab[2] = {&a, &b};
  int flags[2] = {1, 1};
  ASSERT_EQ(KWO_BML_CreateObject(o, 2, ab, flags, 0, 0, nullptr), 0) << last_error();
  KWO_BML_ProcessConfig nostart = control(2);
  nostart.mask |= 0x2;
  nostart.stdout_capture = 2;
  char file[] = "/nonexistent_dir_of_bml_tests/out.txt";
  nostart.capture_file = file;
  EXPECT_EQ(KWO_BML_CreateKWOProcess("nostart", &nostart), -1);
  std::printf("child done\n");
}

// KWO_BRIDGE_DEBUG 1 traces failures, start failures, output lines and
// object creation; 2 also every statement; 0 and 3 trace nothing.
TEST(BmlOptions, DebugLevels) {
  struct Row {
    const char *level;
    bool traced, statements;
  } rows[] = {{"0", false, false}, {"1", true, false}, {"2", true, true}, {"3", false, false}};
  const char *traces[] = {"[BML] Error: Unsupported control context.",
                          "[-] hello\n",
                          "[-] Error: Variable is undefined: UNDEFINED_Q.",
                          "[-] Object <bml_probe> created using file:",
                          "[NOSTART] Failed to start the KWO server process"};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string("KWO_BRIDGE_DEBUG=") + r.level);
    std::string out;
    EXPECT_EQ(bml_child::run("debug", "BmlOptionsChild.Traced", std::string("KWO_BRIDGE_DEBUG=") + r.level, false, out),
              0) << out;
    EXPECT_NE(out.find("child done"), std::string::npos) << out;
    for (const char *t : traces) EXPECT_EQ(out.find(t) != std::string::npos, r.traced) << t << "\n" << out;
    EXPECT_EQ(out.find("[-] ExecuteString: print, 'hello'\n") != std::string::npos, r.statements) << out;
  }
}

}  // namespace
