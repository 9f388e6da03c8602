// The desktop services' binding and the model readers the presenter uses
// for top-level windows.
#include "wintoolkit/gview_desktop.h"

#include "wintoolkit/icons.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ops.h"

namespace {
const KWO_GUI_DESKTOP *g_desktop = nullptr;

// The live top-level base whose frame the window is.
WIDGET_REC *top_of(KWO_WINDOW frame) {
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(frame);
  return w && w->top == w ? w : nullptr;
}

// type_extra is an untyped pointer, so the cast holds just for a base; the type test must come
// before it.
const kwo_wtk::IconList *icons_of(KWO_WINDOW frame) {
  WIDGET_REC *w = top_of(frame);
  return w && w->type == KWO_WIDGET_BASE ? static_cast<const kwo_wtk::IconList *>(w->type_extra) : nullptr;
}
}  // namespace

extern "C" {

// Keeps the pointer, not a copy: the table must stay alive until another one or null is bound.
void KWO_GuiDesktopBind(const KWO_GUI_DESKTOP *desktop) { g_desktop = desktop; }

const KWO_GUI_DESKTOP *KWO_GuiDesktop(void) { return g_desktop; }

int KWO_GuiViewWaitCursor(void) { return KWO_WinWaitCursor(); }

int KWO_GuiViewUpdateOff(KWO_WINDOW frame) {
  WIDGET_REC *w = top_of(frame);
  return w && (w->state & KWO_WSTATE_UPDATE_OFF) ? 1 : 0;
}

KWO_ULONG KWO_GuiViewRaiseOrder(KWO_WINDOW frame) { return KWO_WinWidgetRaiseOrder(top_of(frame)); }

KWO_ULONG KWO_GuiViewLowerCount(KWO_WINDOW frame) {
  WIDGET_REC *w = top_of(frame);
  return w && w->native && w->native->ops ? w->native->ops->lower_count : 0;
}

int KWO_GuiViewIconCount(KWO_WINDOW frame) {
  const kwo_wtk::IconList *l = icons_of(frame);
  return l ? static_cast<int>(l->icons.size()) : 0;
}

int KWO_GuiViewIcon(KWO_WINDOW frame, int i, unsigned char *out, size_t n, int *w, int *h) {
  const kwo_wtk::IconList *l = icons_of(frame);
  *w = *h = 0;
  if (!l || i < 0 || static_cast<size_t>(i) >= l->icons.size()) return 0;
  const kwo_wtk::Icon &ic = l->icons[static_cast<size_t>(i)];
  const int iw = ic.color.width, ih = ic.color.height;
  *w = iw, *h = ih;
  // The size is already stored by now, so a caller can pass a null out to learn it, then allocate.
  // A 16 x 16 icon needs 1024 bytes.
  if (iw < 1 || ih < 1 || !out || n < static_cast<size_t>(iw) * static_cast<size_t>(ih) * 4) return 0;
  // A mask too small for the picture is ignored and each pixel becomes opaque.
  const bool masked = ic.mask.size() >= static_cast<size_t>(iw) * static_cast<size_t>(ih);
  for (int y = 0; y < ih; ++y) {
    // The model's rows are counted from the bottom.
    const int from = ih - 1 - y;
    // Colour and mask are both read at the flipped row: with a height of 16, output row 0 takes
    // model row 15.
    for (int x = 0; x < iw; ++x) {
      const uint32_t c = kwo_wtk::bitmap_get_pixel(ic.color, x, from);
      unsigned char *p = out + (static_cast<size_t>(y) * iw + x) * 4;
      // The lowest byte of the pixel value is written first, as red.
      p[0] = static_cast<unsigned char>(c & 0xFF);
      p[1] = static_cast<unsigned char>((c >> 8) & 0xFF);
      p[2] = static_cast<unsigned char>((c >> 16) & 0xFF);
      // A nonzero mask entry makes the pixel transparent.
      p[3] = masked && ic.mask[static_cast<size_t>(from) * iw + x] ? 0 : 255;
    }
  }
  return 1;
}
}
