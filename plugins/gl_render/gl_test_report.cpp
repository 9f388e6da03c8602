// The plug-in's test report (KWO_GL_TEST_REPORT=1): one line on stderr per
// draw or upload that took a path of the card's own.
#include <cstdio>
#include <cstdlib>

#include "gl_draw.h"

void gl_test_report(const char *what) {
  static const bool on = [] {
    const char *v = std::getenv("KWO_GL_TEST_REPORT");
    return v && *v == '1';
  }();
  if (!on) return;
  // The session's own output is fully buffered: what it printed before the
  // draw goes first, so that tests can tell which statement drew what.
  std::fflush(stdout);
  std::fprintf(stderr, "GL %s\n", what);
}
