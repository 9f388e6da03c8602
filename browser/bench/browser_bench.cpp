// Times libkwo_browser.so the way the widget layer drives it: create to the
// first LOAD_END of a local page, a Notify echoed by the page through
// cefQuery back to event 9, and GetPageSource of a large page.
// Usage: browser_bench PAGE_DIR MODE ROUNDS (MODE: create, echo, source)
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo/browser.h"

static int g_load_end = 0, g_messages = 0;

extern "C" void KWO_WidgetBrowser_Message(void *, int type, ...) {
  if (type == KWO_BROWSER_EVENT_LOAD_END) ++g_load_end;
  if (type == KWO_BROWSER_EVENT_MESSAGE) ++g_messages;
}

static double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static bool PumpUntil(int *counter, int target) {
  double end = Now() + 60;
  while (*counter < target) {
    if (Now() > end) return false;
    KWO_BrowserDoMessageLoopWork();
  }
  return true;
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  std::string dir = argv[1], mode = argv[2];
  int rounds = atoi(argv[3]);
  KWO_BrowserRect r{0, 0, 800, 600};
  std::string page = dir + (mode == "source" ? "/big.html" : mode == "echo" ? "/echo.html" : "/small.html");
  double t0 = Now();
  int id = KWO_BrowserCreate(nullptr, &r, page.c_str(), 0xffffffff, (dir + "/CefBrowser").c_str(), nullptr);
  if (!id || !PumpUntil(&g_load_end, 1)) return 1;
  double best = Now() - t0;
  if (mode == "echo") {
    best = 1e9;
    for (int i = 0; i < rounds; ++i) {
      double t = Now();
      KWO_BrowserNotify(id, "ping");
      if (!PumpUntil(&g_messages, i + 1)) return 1;
      best = std::min(best, Now() - t);
    }
  } else if (mode == "source") {
    best = 1e9;
    for (int i = 0; i < rounds; ++i) {
      char *src = nullptr;
      double t = Now();
      int n = KWO_BrowserGetPageSource(id, &src);
      best = std::min(best, Now() - t);
      KWO_BrowserDeleteBuffer(&src);
      if (n < 1000000) return 1;
    }
  }
  printf("%.6f\n", best);
  KWO_BrowserShutdown();
  return 0;
}
