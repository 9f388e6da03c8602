// What the OPS probes share: the server's output collected on a thread,
// printed by the "output" step, and the failure line.
#ifndef KWO_TESTS_OPS_PROBE_OUTPUT_H
#define KWO_TESTS_OPS_PROBE_OUTPUT_H

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "kwo/ops.h"

namespace probe {

inline std::mutex out_lock;
inline std::string output;

// Collects everything the server writes on FD until the pipe ends.
inline void drain(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    std::lock_guard<std::mutex> g(out_lock);
    output.append(buf, static_cast<size_t>(n));
  }
}

// Prints "output [<text>]" with what came so far and forgets it.
inline void print_output() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> g(out_lock);
  printf("output [%s]\n", output.c_str());
  output.clear();
}

// Ends the session (abort: gives it up) and the output collector; with
// REPORT prints "exit <code>" and whether the end succeeded.
inline int end_session(KWO_OPSClient *c, std::thread &reader, bool abort, bool report) {
  uint32_t code = 0;
  KWO_OPSError e{};
  int ok = KWO_OPSShutdown(c, abort, &code, &e);
  reader.join();
  if (report) printf("exit %u%s\n", code, ok ? "" : " (failed)");
  return 0;
}

inline int fail(const char *what, const KWO_OPSError &e) {
  printf("fail %s: %d %s\n", what, e.code, KWO_OPSGetErrorString(&e));
  return 1;
}

}  // namespace probe

#endif
