// Shared set-up of the unit tests: fixtures that start the library once per
// test suite, and helpers that run code which may long-jump with a message.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kwo.h"
#include "runtime/longjump.h"

namespace kwo_test {

// Starts the library (quietly) once for the suite.
class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

// Also writes routines of the language into a scratch directory of the
// suite, removed at its end; compile() makes them known to each test.
class RoutineSession : public Session {
 protected:
  static void write_routines(const char *file, const char *text) {
    char tmpl[] = "/tmp/kwo_unit_routines_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir() = tmpl;
    path() = dir() + "/" + file;
    FILE *fp = std::fopen(path().c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(text, fp);
    std::fclose(fp);
  }
  static void TearDownTestSuite() {
    const std::string cmd = "rm -rf '" + dir() + "'";
    if (!dir().empty() && std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  static int compile() { return KWO_ExecuteStr((".compile " + path()).c_str()); }
  static std::string &dir() {
    static std::string d;
    return d;
  }
  static std::string &path() {
    static std::string p;
    return p;
  }
};

// Also empties the temporary pool around each test, so that every test
// starts with no temporaries and leaves none behind.
class TempSession : public Session {
 protected:
  void SetUp() override { KWO_TempPoolReset(); }
  void TearDown() override { KWO_TempPoolReset(); }
};

// Runs f and answers the code of the message it long-jumped with (0 when it returned).
template <typename F> int jump_code(F f) {
  try {
    f();
  } catch (const kwo::LongJump &) {
    return KWO_MessageGlobalErrstate()->code;
  }
  return 0;
}

// Runs f; answers "" when it returned, else the message text it long-jumped with.
template <typename F> std::string jump_text(F f) {
  try {
    f();
  } catch (const kwo::LongJump &) {
    const char *m = KWO_MessageGlobalErrstate()->msg;
    return m[0] ? m : "<jump without text>";
  }
  return "";
}

}  // namespace kwo_test
