// The device record of the window device. Its drawing engine is not part of
// this build: the record gives the device its name, page size and flags in
// the device table, and every drawing slot stops with a clear message naming
// the device.
#include <string>

#include "dgraphics/dgraphics_int.h"
#include "kwo.h"

namespace {

[[noreturn]] void unavailable() {
  KWO_GR_DEVICE *d = KWO_GraphCurrentDevice();
  const std::string what = std::string("Drawing on the ") + (d && d->name.s ? d->name.s : "") + " device is";
  KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, what.c_str());
  for (;;) {
  }
}
int draw(KWO_GR_PT *, KWO_GR_PT *, KWO_GR_ATTR *) { unavailable(); }
void erase(KWO_GR_ATTR *) { unavailable(); }

KWO_GR_DEVICE pending(const char *name, int xs, int ys, int xch, int ych, float pxcm, int ncol, int tsize, int fill,
                      int flags, float aspect) {
  KWO_GR_DEVICE d = kwo_dg::device_record(name, xs, ys, xch, ych, pxcm, ncol, tsize, fill, flags, aspect);
  d.ops.draw_lines = draw;
  d.ops.erase = erase;
  return d;
}

// The screen is always true colour: 2^24 colours over a 256-entry table.
KWO_GR_DEVICE g_win = pending("WIN", 640, 512, 6, 9, 40.0f, 16777216, 256, 1, 0x501bc, 0.0f);

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *z_device();
KWO_GR_DEVICE *ps_device();
KWO_GR_DEVICE *hp_device();
KWO_GR_DEVICE *pcl_device();
KWO_GR_DEVICE *cgm_device();
KWO_GR_DEVICE *metafile_device();

KWO_GR_DEVICE **builtin_devices() {
  static KWO_GR_DEVICE *list[] = {&g_win, metafile_device(), hp_device(), ps_device(), z_device(), pcl_device(), cgm_device(), nullptr};
  return list;
}
}  // namespace kwo_dg
