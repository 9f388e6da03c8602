// What the presenter reads to show menus, accelerators, the focus and
// tooltips.
#include "wintoolkit/gview_menus.h"

#include <algorithm>
#include <vector>

#include "kwo/widgets.h"
#include "widgets/gui_view.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_realize.h"

namespace {

constexpr uint64_t kOptMenuBar = 0x1;

WIDGET_REC *live_widget(KWO_ULONG id) {
  WIDGET_REC *w = id ? KWO_WidgetHashFind(nullptr, id) : nullptr;
  return w && kwo_widgets::live(w) ? w : nullptr;
}

WIDGET_REC *live_owner(KWO_WINDOW window) {
  WIDGET_REC *w = window ? KWO_WinWidgetFromHwnd(window) : nullptr;
  return w && kwo_widgets::live(w) ? w : nullptr;
}

// The live top-level base whose frame the window is.
WIDGET_REC *top_of_frame(KWO_WINDOW frame) {
  WIDGET_REC *w = live_owner(frame);
  return w && w->top == w && w->main_window == frame ? w : nullptr;
}

// The last image answered.
std::vector<unsigned char> &image_buffer() {
  static auto *v = new std::vector<unsigned char>;
  return *v;
}

// A toolkit bitmap (BGR, or premultiplied BGRA) as straight RGBA top-down.
bool rgba_of_bitmap(const kwo_wtk::Bitmap &b, std::vector<unsigned char> &out) {
  const int bytes = b.bpp / 8;
  if (b.width <= 0 || b.height <= 0 || (bytes != 3 && bytes != 4)) return false;
  const size_t w = static_cast<size_t>(b.width), h = static_cast<size_t>(b.height);
  const size_t stride = b.stride ? b.stride : w * static_cast<size_t>(bytes);
  if (b.bits.size() < stride * h) return false;
  out.assign(w * h * 4, 0);
  for (size_t y = 0; y < h; ++y) {
    const unsigned char *row = b.bits.data() + (b.top_down ? y : h - 1 - y) * stride;
    for (size_t x = 0; x < w; ++x) {
      const unsigned char *p = row + x * static_cast<size_t>(bytes);
      unsigned char *d = &out[(y * w + x) * 4];
      const unsigned a = bytes == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>(a ? std::min(255u, p[2 - c] * 255u / a) : 0);
      d[3] = static_cast<unsigned char>(a);
    }
  }
  return true;
}

// A planar [w, h, 3 or 4] byte image, row 0 at the bottom, as RGBA top-down.
bool rgba_of_planes(const KWO_VARIABLE *v, std::vector<unsigned char> &out) {
  if (!v || !(v->flags & VAR_ARRAY) || v->type != TYP_BYTE) return false;
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim != 3 || (a->dim[2] != 3 && a->dim[2] != 4)) return false;
  const size_t w = static_cast<size_t>(a->dim[0]), h = static_cast<size_t>(a->dim[1]), n = static_cast<size_t>(a->dim[2]);
  if (!w || !h || static_cast<size_t>(a->n_elts) < w * h * n) return false;
  const size_t plane = w * h;
  out.assign(plane * 4, 255);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < n; ++c) out[(y * w + x) * 4 + c] = a->data[c * plane + (h - 1 - y) * w + x];
  return true;
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_GuiViewMenuBarRows(KWO_WINDOW frame, int *row_of, int max, int *row_height) {
  if (row_height) *row_height = 0;
  WIDGET_REC *top = top_of_frame(frame);
  const KWO_VWINDOW *v = top ? KWO_WinVWindowGet(frame) : nullptr;
  if (!v) return 0;
  for (WIDGET_REC *k = top->first_child; k; k = k->next_sibling)
    if (k->type == KWO_WIDGET_BASE && (k->options & kOptMenuBar) && kwo_widgets::live(k) &&
        (k->state & KWO_WSTATE_REALIZED))
      return KWO_WinMenuBarRows(k, v->w, row_of, max, row_height);
  return 0;
}

KWO_EXPORT const char *KWO_GuiViewMenuItemAccel(const KWO_WIN_MENU_ITEM *item, int *modifiers) {
  *modifiers = 0;
  const WIDGET_REC *b = item ? item->button : nullptr;
  if (!b || !kwo_widgets::live(const_cast<WIDGET_REC *>(b)) || !b->accel.key) return nullptr;
  if (b->accel.modifiers & KWO_ACCEL_ALT) *modifiers |= KWO_GA_MOD_ALT;
  if (b->accel.modifiers & KWO_ACCEL_CTRL) *modifiers |= KWO_GA_MOD_CTRL;
  if (b->accel.modifiers & KWO_ACCEL_SHIFT) *modifiers |= KWO_GA_MOD_SHIFT;
  return KWO_WinAccelGdkName(b->accel.key);
}

KWO_EXPORT int KWO_GuiViewMenuItemCheckable(const KWO_WIN_MENU_ITEM *item) {
  WIDGET_REC *b = item ? item->button : nullptr;
  return b && kwo_widgets::live(b) && b->native && b->native->checked_menu ? 1 : 0;
}

KWO_EXPORT KWO_WINDOW KWO_GuiViewPopupMenu(const KWO_GUI_POPUP_REQUEST *request, KWO_WINDOW *owner_window) {
  *owner_window = 0;
  WIDGET_REC *w = request ? live_widget(request->menu) : nullptr;
  if (!w || !(w->state & KWO_WSTATE_REALIZED)) return 0;
  const bool context = w->type == KWO_WIDGET_BASE && (w->options & KWO_WOPT_CONTEXT_MENU);
  const bool button = w->type == KWO_WIDGET_BUTTON && w->native && w->native->menu;
  if (!context && !button) return 0;
  if (WIDGET_REC *o = live_widget(request->owner)) *owner_window = o->main_window;
  // Both keep their popup in the inner window field.
  return KWO_WinMenuGet(w->inner_window) ? w->inner_window : 0;
}

KWO_EXPORT int KWO_GuiViewIsMenuButton(KWO_WINDOW window) {
  WIDGET_REC *w = live_owner(window);
  return w && w->type == KWO_WIDGET_BUTTON && w->main_window == window && w->native && w->native->menu &&
                 KWO_WinMenuGet(w->inner_window)
             ? 1
             : 0;
}

KWO_EXPORT KWO_ULONG KWO_GuiViewKeyTarget(KWO_WINDOW frame) {
  WIDGET_REC *top = top_of_frame(frame);
  if (!top) return 0;
  WIDGET_REC *f = KWO_WinFocusWidget();
  return f && f->top == top && (f->state & KWO_WSTATE_REALIZED) ? f->id : top->id;
}

KWO_EXPORT int KWO_GuiViewIsAccelerator(KWO_ULONG widget, const char *gdk_key, int modifiers) {
  WIDGET_REC *w = live_widget(widget);
  if (!w || !gdk_key) return 0;
  KWO_ULONG m = 0;
  if (modifiers & KWO_GA_MOD_ALT) m |= KWO_ACCEL_ALT;
  if (modifiers & KWO_GA_MOD_CTRL) m |= KWO_ACCEL_CTRL;
  if (modifiers & KWO_GA_MOD_SHIFT) m |= KWO_ACCEL_SHIFT;
  return KWO_WinAccelTranslate(w, gdk_key, m) ? 1 : 0;
}

KWO_EXPORT KWO_WINDOW KWO_GuiViewFocusWindow(void) {
  WIDGET_REC *f = KWO_WinFocusWidget();
  if (!f) return 0;
  return f->inner_window ? f->inner_window : f->main_window;
}

KWO_EXPORT const char *KWO_GuiViewTooltip(KWO_WINDOW window, char *title, int title_size, int *wrap_width) {
  if (title && title_size > 0) title[0] = '\0';
  *wrap_width = 0;
  WIDGET_REC *w = live_owner(window);
  if (!w || !w->tooltip || w->tooltip_len <= 0) return nullptr;
  if (const WTK_REALIZE *r = w->top ? KWO_WinRealizeOf(w->top) : nullptr) *wrap_width = r->tip_width;
  // No tooltip window named: the split only reads.
  return KWO_WinTooltipSplitTitle(0, w->tooltip, title, title_size);
}
}

extern "C" {

KWO_EXPORT const unsigned char *KWO_GuiViewMenuItemImage(const KWO_WIN_MENU_ITEM *item, int *width, int *height) {
  *width = *height = 0;
  WIDGET_REC *b = item ? item->button : nullptr;
  if (!b || !kwo_widgets::live(b) || !b->native) return nullptr;
  std::vector<unsigned char> &out = image_buffer();
  bool ok = false;
  int w = 0, h = 0;
  if (item->bitmap && b->native->picture) {
    const kwo_wtk::ButtonImage &p = *b->native->picture;
    const auto &bm = item->insensitive_bitmap && p.greyed ? p.greyed : p.bitmap;
    if (bm && rgba_of_bitmap(*bm, out)) ok = true, w = bm->width, h = bm->height;
  } else if (item->has_image && rgba_of_planes(b->native->image, out)) {
    ok = true;
    w = static_cast<int>(b->native->image->value.arr->dim[0]);
    h = static_cast<int>(b->native->image->value.arr->dim[1]);
  }
  if (!ok) {
    out.clear();
    return nullptr;
  }
  *width = w;
  *height = h;
  return out.data();
}
}
