// The transfer engine's view of the logical units: unit records of the unit
// table seen through the attributes the engines test.
#include "kwo.h"
#include "strings/io_internal.h"

namespace kwo_io {

namespace {
Unit g_views[KWO_LUN_MAX - KWO_LUN_MIN + 1];
}

Unit *unit_find(int unit) {
  KWO_FILE_UNIT *r = KWO_FileUnit(unit);
  if (!r) return nullptr;
  Unit &u = g_views[unit - KWO_LUN_MIN];
  u.number = unit;
  u.rec = r;
  u.stream = r->stream;
  u.flags = r->flags;
  u.tty = (r->flags & KWO_UF_TTY) != 0;
  u.more = (r->flags & KWO_UF_MORE) != 0;
  u.gui = (r->flags & KWO_UF_GUI) != 0;
  u.xdr = (r->flags & KWO_UF_XDR) != 0;
  u.f77 = (r->flags & KWO_UF_F77) != 0;
  u.save_restore = (r->flags & KWO_UF_SAVRES) != 0;
  u.readable = (r->access & KWO_FA_READ) != 0;
  u.writable = (r->access & KWO_FA_WRITE) != 0;
  u.width = r->width;
  u.name = r->name ? r->name : "";
  return &u;
}

int terminal_columns() {
  int cols = KWO_FileTermColumns();
  return cols < 20 ? 20 : cols;
}

}  // namespace kwo_io
