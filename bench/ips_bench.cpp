// Round trip of one synchronous statement through the session server:
// IPS_ExecuteString(id, "x = 1", IPS_CMDF_SYNC) from a host thread, on a
// local session or through the engine process. Prints microseconds per call.
//   ips_bench local|proxy [N]
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwo/ips.h"

namespace {
std::atomic<int> g_ready{0};
void on_ready(int) { g_ready = 1; }
void reg(int id) { IPS_RegServerReady(id, on_ready); }
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
}  // namespace

int main(int argc, char **argv) {
  bool proxy = argc > 1 && std::strcmp(argv[1], "proxy") == 0;
  int n = argc > 2 ? std::atoi(argv[2]) : 20000;
  char *args[] = {const_cast<char *>("bench"), const_cast<char *>("-quiet"), const_cast<char *>("-runProxy")};
  int id = IPS_Create(reg, proxy ? 3 : 2, args);
  IPS_StartThreaded(id);
  while (!g_ready) usleep(1000);
  for (int i = 0; i < n / 10; i++) IPS_ExecuteString(id, "x = 1", IPS_CMDF_SYNC);  // warm up
  double best = 1e9;
  for (int round = 0; round < 5; round++) {
    double t0 = now();
    for (int i = 0; i < n; i++) IPS_ExecuteString(id, "x = 1", IPS_CMDF_SYNC);
    double us = (now() - t0) / n * 1e6;
    if (us < best) best = us;
  }
  std::printf("%.2f\n", best);
  IPS_Stop(id);
  return 0;
}
