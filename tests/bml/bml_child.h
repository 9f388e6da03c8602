// Runs one test of this program again in a child process, with extra
// environment and, optionally, inside a private mount namespace whose
// /dev/shm is a small tmpfs (unprivileged: a user namespace maps this user
// to root there). The child's test runs only when BML_CHILD names it.
#ifndef KWO_TESTS_BML_CHILD_H
#define KWO_TESTS_BML_CHILD_H
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bml_child {

// True in the child run for NAME.
inline bool is(const char *name) {
  const char *c = std::getenv("BML_CHILD");
  return c && std::string(c) == name;
}

// Whether this machine lets an unprivileged user mount a tmpfs in a
// namespace of its own.
inline bool small_shm_available() {
  return std::system("unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs /dev/shm' >/dev/null 2>&1") == 0;
}

// Runs the test FILTER of this program with BML_CHILD=NAME and ENV (words
// NAME=VALUE); with SMALL_SHM /dev/shm holds 256 KB. OUT receives standard
// output and error; the result is the exit status (-1: no normal exit).
inline int run(const std::string &name, const std::string &filter, const std::string &env, bool small_shm,
               std::string &out) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  std::string run = "env BML_CHILD=" + name + " " + env + " '" + self + "' --gtest_filter='" + filter + "'";
  if (small_shm)
    run = "unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs /dev/shm && exec \"$@\"' sh " + run;
  FILE *p = popen((run + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t got;
  out.clear();
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bml_child
#endif
