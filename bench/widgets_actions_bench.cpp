// Click actions through the one action entry: N KWO_GuiAction clicks on a
// realized button (no display), then one WIDGET_EVENT dispatching each
// event to a counting EVENT_PRO that destroys the base at the last one.
// Prints the seconds of the best of R rounds.
//   widgets_actions_bench [N [R]]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kwo.h"
#include "widgets/gui_action.h"

namespace {
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

bool run(const std::string &s) { return KWO_ExecuteStr(s.c_str()) == 1; }

long long_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? static_cast<long>(KWO_LongScalar(v)) : -1;
}
}  // namespace

int main(int argc, char **argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  if (!KWO_Initialize(&opts)) return 2;
  const std::string pro =
      "pro wab_count, ev\n common wab, n, last\n n++\n"
      " if n eq last then widget_control, ev.top, /destroy\nend\n"
      "pro wab_reset, count\n common wab, n, last\n n = 0L\n last = count\nend\n"
      "function wab_n\n common wab, n, last\n return, n\nend\n";
  // The handler, compiled from a scratch file in the working directory.
  FILE *f = std::fopen("wab_count.pro", "w");
  if (!f) return 2;
  std::fputs(pro.c_str(), f);
  std::fclose(f);
  if (!run(".compile wab_count.pro")) return 2;
  double best = 1e9;
  for (int r = 0; r < rounds; r++) {
    if (!run("wab_reset, " + std::to_string(n) + "L") ||
        !run("b = widget_base(event_pro = 'wab_count') & k = widget_button(b, value = 'b')") ||
        !run("widget_control, b, /realize, /managed"))
      return 2;
    KWO_GUI_ACTION a{};
    a.kind = KWO_GA_CLICK;
    a.widget = static_cast<KWO_ULONG>(long_var("K"));
    const double t0 = now();
    for (long i = 0; i < n; i++)
      if (!KWO_GuiAction(&a)) return 3;
    if (!run("x = widget_event()")) return 2;
    const double s = now() - t0;
    run("counted = wab_n()");
    if (long_var("COUNTED") != n) {
      std::fprintf(stderr, "handler counted %ld of %ld\n", long_var("COUNTED"), n);
      return 4;
    }
    if (s < best) best = s;
  }
  std::printf("%.6f\n", best);
  return 0;
}
