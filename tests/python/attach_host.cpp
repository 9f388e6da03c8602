// A program running an interpreter session through the session server (as
// an application embedding the interpreter does): it runs each argument as a
// statement, waiting for it, and prints the session's output lines. Python
// started in that session by the language and importing the extension
// module attaches to this session instead of starting a second interpreter.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kwo/ips.h"

namespace {
std::atomic<int> g_ready{0};
std::string g_line;

void on_ready(int) { g_ready = 1; }
void on_tout(int, int flags, const char *text, int len) {
  g_line.append(text ? text : "", text && len > 0 ? static_cast<size_t>(len) : 0);
  if (flags & 4) {
    std::printf("%s\n", g_line.c_str());
    std::fflush(stdout);
    g_line.clear();
  }
}
void reg(int id) {
  IPS_RegServerReady(id, on_ready);
  IPS_ToutPush(id, on_tout);
}
}  // namespace

int main(int argc, char **argv) {
  int n = 0;
  char **args = nullptr;
  IPS_AddArg(&n, &args, "%s", "-quiet");
  int id = IPS_Create(reg, n, args);
  IPS_FreeArgs(n, args);
  IPS_StartThreaded(id);
  for (int i = 0; i < 3000 && !g_ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!g_ready) {
    std::fprintf(stderr, "session did not start\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) IPS_ExecuteString(id, argv[i], IPS_CMDF_SYNC);
  std::printf("clients %d\n", IPS_GetClientID() == id ? 1 : 0);
  IPS_Stop(id);
  return 0;
}
