// Unit-test suites whose reference values are computed once per suite by a
// Python script of their own (Debian's /usr/bin/python3 with NumPy), which
// writes them into a scratch directory removed at the suite's end.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "kwo_test_env.h"

namespace kwo_test {

class PythonOracle : public TempSession {
 protected:
  // Runs the script with the scratch directory as its one argument; call
  // from the suite's SetUpTestSuite.
  static void run_oracle(const char *script) {
    TempSession::SetUpTestSuite();
    char tmpl[] = "/tmp/kwo_unit_oracle_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir() = tmpl;
    std::ofstream(dir() / "oracle.py") << script;
    const std::string cmd = "/usr/bin/python3 '" + (dir() / "oracle.py").string() + "' '" + dir().string() + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "oracle script failed: " << cmd;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!dir().empty()) std::filesystem::remove_all(dir(), ec);
  }
  static std::filesystem::path &dir() {
    static std::filesystem::path d;
    return d;
  }
  // The bytes of a file the script wrote.
  static std::vector<UCHAR> slurp(const std::string &name) {
    std::ifstream f(dir() / name, std::ios::binary);
    return std::vector<UCHAR>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

}  // namespace kwo_test
