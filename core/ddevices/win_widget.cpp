// Draw-widget windows of the window device (see win_widget.h).
#include "win_widget.h"

#include "win_device.h"
#include "widgets/gui_present.h"

using namespace kwo_win;

extern "C" {

// Ties draw widgets to numbered windows of the device: a window record is made with its raster and
// bound to the widget's input, later calls find it by index, and two hooks carry destroy and show
// requests back to the toolkit.
KWO_EXPORT void (*KWO_GrWinWidgetDestroyHook)(KWO_ULONG widget) = nullptr;
KWO_EXPORT void (*KWO_GrWinWidgetShowHook)(KWO_ULONG widget, int code) = nullptr;

KWO_EXPORT int KWO_GrWinSizeOk(int64_t width, int64_t height, int shown) {
  if (width < 1 || height < 1 || width > 30000 || height > 30000) return 0;
  // Four bytes a pixel: a shown square may be 23170 on a side (2147395600 bytes), not 23171.
  return !shown || width * height * static_cast<int64_t>(sizeof(uint32_t)) < (int64_t{1} << 31);
}

KWO_EXPORT void KWO_GrWinCheckSize(int64_t width, int64_t height, int shown) {
  if (!KWO_GrWinSizeOk(width, height, shown)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "window size");
}

KWO_EXPORT int KWO_GrWinWidgetWindowNew(KWO_ULONG widget, int width, int height, int retain) {
  flush_lines();
  WinRec *rec = lookup(-1, true);
  if (!rec) return -1;
  const int index = rec->index;
  if (!rec->r.make(width, height)) {
    // The record already exists here, so a failed raster must take it away again.
    delete_window(index, false);
    return -1;
  }
  rec->flags = 1 | 4;
  rec->widget = widget;
  // Negative takes the device's default; values above 2 become 2.
  rec->retain = retain < 0 ? st().default_retain : std::min(retain, 2);
  rec->shown = true;
  rec->presented = false;
  // Pointer and keys on the window reach the widget.
  KWO_GuiWinBindWidget(index, widget);
  set_current(index);
  return index;
}

KWO_EXPORT KWO_ULONG KWO_GrWinWidgetOf(int index) {
  WinRec *w = index >= 0 ? find(index) : nullptr;
  return w && (w->flags & 4) ? w->widget : 0;
}

KWO_EXPORT int KWO_GrWinWidgetResize(int index, int width, int height) {
  WinRec *w = index >= 0 ? find(index) : nullptr;
  return w && resize_raster(w, width, height) ? 1 : 0;
}
}
