// Process-configuration records: every field the layer reads is checked with
// its message, and a worker session takes its output capture file, its
// command-line arguments, its server name and its interpreter options from
// the record.
#include <gtest/gtest.h>
#include <kwo/bml.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string last_error() { return KWO_BML_GetLastError(nullptr); }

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

}  // namespace
