// Runs a NumPy reference script under Debian's /usr/bin/python3 (which has
// NumPy) for the unit tests' oracles: the script goes to a scratch file, its
// standard output comes back; a failing script fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace kwo_test {

inline std::string python(const std::string &script) {
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_numpy_refXXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  FILE *p = popen((std::string("/usr/bin/python3 ") + name.data()).c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = p ? pclose(p) : -1;
  unlink(name.data());
  EXPECT_EQ(status, 0) << "reference script failed";
  return out;
}

}  // namespace kwo_test
