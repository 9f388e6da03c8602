// The terminal units 0, -1 and -2 behind the small interface the transfer
// engine uses until the logical-unit table takes over.
#include <sys/ioctl.h>
#include <unistd.h>

#include "kwo.h"
#include "strings/io_internal.h"

namespace kwo_io {

namespace {
Unit g_units[3] = {
    {0, false, false, false, false, false, false, true, false, 80, "<stdin>"},
    {-1, false, false, false, false, false, false, false, true, 80, "<stdout>"},
    {-2, false, false, false, false, false, false, false, true, 80, "<stderr>"},
};
bool g_init = false;

void init_units() {
  if (g_init) return;
  g_init = true;
  g_units[0].tty = isatty(0) != 0;
  g_units[1].tty = isatty(1) != 0;
  g_units[2].tty = isatty(2) != 0;
  g_units[1].more = g_units[1].tty;
}
}  // namespace

Unit *unit_find(int unit) {
  init_units();
  if (unit > 0 || unit < -2) return nullptr;
  return &g_units[-unit];
}

int terminal_columns() {
  struct winsize ws;
  int cols = 80;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) cols = ws.ws_col;
  return cols < 20 ? 20 : cols;
}

}  // namespace kwo_io

// Status checks of a unit before an operation. Only the terminal units exist
// until the logical-unit table arrives, so every user unit (1 to 128) is
// closed here: the range, user-unit, open, closed and access checks are the
// ones that can fail.
extern "C" int KWO_FileEnsureStatus(int action, int unit, int checks) {
  if (unit < -2 || unit > 128) {
    KWO_Message(KWO_M_FILE_BADUNIT, action, unit);
    return 0;
  }
  kwo_io::Unit *u = kwo_io::unit_find(unit);
  const char *name = u ? u->name : "<unknown>";
  if ((checks & 0x1) && unit < 1) {
    KWO_MessageFileError(KWO_M_FILE_RESERVED, unit, name, action);
    return 0;
  }
  if (checks & 0x2) {
    if (!u) {
      KWO_Message(KWO_M_FILE_NOTOPEN, action, unit);
      return 0;
    }
    if ((checks & 0x8) && !u->readable) {
      KWO_MessageFileError(KWO_M_FILE_NOREAD, unit, name, action);
      return 0;
    }
    if ((checks & 0x10) && !u->writable) {
      KWO_MessageFileError(KWO_M_FILE_NOWRITE, unit, name, action);
      return 0;
    }
  }
  if ((checks & 0x4) && u) {
    KWO_MessageFileError(KWO_M_FILE_ALRDYOPN, unit, name, action);
    return 0;
  }
  return 1;
}
