// What the presenter reads of buttons, labels, sliders and texts: the kind
// of GTK widget each control window becomes, its state and the font the
// geometry was measured with.
#include "wintoolkit/gview_controls.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/gui_view.h"
#include "widgets/widget_int.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_values.h"

namespace {

constexpr uint64_t kOptDrag = 0x100, kOptEditable = 0x400, kOptBitmapButton = 0x40, kOptMaskedBitmap = 0x20000000000ULL,
                   kOptFlat = 0x80000000000ULL, kOptPushbuttonEvents = 0x8000000000ULL;
constexpr KWO_ULONG kLayoutExclusive = 0x4, kLayoutNonexclusive = 0x8;
// These bits belong to different words: kStyleMultiline is tested in the widget's native style,
// the other two in the style of the virtual window.
constexpr KWO_ULONG kSsSunken = 0x1000, kStyleMultiline = 0x4, kEsAutoHScroll = 0x80;

// Accepts the windows KWO_WinWidgetFromHwnd maps to a widget. KWO_GuiViewFont and
// KWO_GuiViewTextWidth repeat the same tests after a lookup that also tries the parent.
WIDGET_REC *live_owner(KWO_WINDOW window) {
  WIDGET_REC *w = KWO_WinWidgetFromHwnd(window);
  if (!w || !w->native || (w->state & KWO_WSTATE_DESTROYED)) return nullptr;
  return w;
}

// The font the geometry of this window was measured with: a slider's
// labels use the default widget font, everything else the widget's
// (made when its geometry was first measured, before realize).
kwo_win::Font *font_for(WIDGET_REC *w, KWO_WINDOW window) {
  if (w->type == KWO_WIDGET_SLIDER && window != w->main_window) return KWO_WinDefaultGuiFont();
  const WTK_GEOM *g = KWO_WinGeomOf(w);
  if (g && g->font) return g->font;
  return KWO_WinDefaultGuiFont();
}

// Defaults are written before anything can fail, so a null font or a face without a size still
// leaves an empty family, 12 pixels, and weight 400 or the font's own.
void font_view(kwo_win::Font *f, char *family, size_t family_size, double *em_px, int32_t *weight, int32_t *italic) {
  if (family_size) family[0] = 0;
  *em_px = 12;
  *weight = 400;
  *italic = 0;
  if (!f) return;
  *weight = f->weight > 0 ? f->weight : 400;
  *italic = f->italic ? 1 : 0;
  const auto face = static_cast<FT_Face>(f->ft);
  // The em below needs the scale of the face's active size. y_scale is 16.16 fixed point and the
  // product is in 1/64 pixel, hence the two divisions: 2048 units at y_scale 26624 give 832, then
  // 13 pixels.
  if (!face || !face->size) return;
  if (face->family_name && family_size) {
    // strncpy adds no terminator when it cuts a long name, so the last byte is set by hand.
    std::strncpy(family, face->family_name, family_size - 1);
    family[family_size - 1] = 0;
  }
  // The exact em FreeType scaled to (y_ppem is rounded).
  *em_px = static_cast<double>(face->units_per_EM) * static_cast<double>(face->size->metrics.y_scale) / 65536.0 / 64.0;
  // A bold face lifts the weight to at least 700 and never lowers it: 400 becomes 700, 900 stays.
  if (face->style_flags & FT_STYLE_FLAG_BOLD) *weight = std::max<int32_t>(*weight, 700);
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) *italic = 1;
}

// The pixels are borrowed, not copied: bits is valid just as long as the model keeps this bitmap
// unchanged.
void bitmap_view(const kwo_wtk::Bitmap &b, KWO_GUI_BITMAP_VIEW *out) {
  out->width = b.width;
  out->height = b.height;
  out->bpp = b.bpp;
  out->top_down = b.top_down ? 1 : 0;
  out->stride = b.stride;
  out->bits = b.bits.empty() ? nullptr : b.bits.data();
}

// The order of the tests decides. A menu button is recognised first, then whatever is not
// button_kind 1 is a push button. label_kind 2 is tested before the parent's layout, so such a
// toggle inside an exclusive base stays a TOGGLE and does not become a RADIO. A parent that is not
// a base counts as having no layout flags, which also gives TOGGLE.
int button_kind(const WIDGET_REC *w) {
  const WIDGET_NATIVE *n = w->native;
  const WIDGET_REC *p = w->parent;
  if (n->menu && p && p->type == KWO_WIDGET_BASE && !(p->options & (0x1 | KWO_WOPT_CONTEXT_MENU))) return KWO_GVC_MENU;
  if (n->button_kind != 1) return KWO_GVC_PUSH;
  const KWO_ULONG group = (p && p->type == KWO_WIDGET_BASE && p->native) ? p->native->layout_flags : 0;
  if (n->label_kind == 2) return KWO_GVC_TOGGLE;
  if (group & kLayoutExclusive) return KWO_GVC_RADIO;
  if (group & kLayoutNonexclusive) return KWO_GVC_CHECK;
  return KWO_GVC_TOGGLE;
}

}  // namespace

extern "C" {

// Each return of 0 comes before any field is set, so the caller then sees the zeroed struct. A new
// case should test the role first to keep this. The text and bitmap pointers stored in out refer
// to the model's memory and outlive the lock taken here, which ends with the call.
KWO_EXPORT int KWO_GuiViewControl(KWO_WINDOW window, KWO_GUI_CONTROL_VIEW *out) {
  std::memset(out, 0, sizeof *out);
  kwo_widgets::Lock held;
  WIDGET_REC *w = live_owner(window);
  const KWO_VWINDOW *v = KWO_WinVWindowGet(window);
  if (!w || !v) return 0;
  WIDGET_NATIVE *n = w->native;
  const int role = KWO_GuiViewRole(window);
  const KWO_ULONG style = v->style;
  switch (w->type) {
    case KWO_WIDGET_BUTTON: {
      if (role != KWO_GV_MAIN) return 0;
      out->kind = button_kind(w);
      out->flat = (w->options & kOptFlat) ? 1 : 0;
      out->framed = (style & WTK_WS_BORDER) ? 1 : 0;
      out->press_events = (w->options & kOptPushbuttonEvents) ? 1 : 0;
      // Check boxes and radio buttons put their text at the left unless
      // told otherwise; other buttons centre it.
      const KWO_ULONG a = style & 0x300;
      // Reads out->kind, so the kind has to be set before the alignment.
      const bool boxed = out->kind == KWO_GVC_RADIO || out->kind == KWO_GVC_CHECK;
      // 0x100 is left and 0x200 is right. With neither or both bits the kind decides: a radio
      // button gets 1 (left), a push button 0 (centre).
      out->align = a == 0x100 ? 1 : a == 0x200 ? 2 : boxed ? 1 : 0;
      if (n->label_kind == 2 || (w->options & kOptBitmapButton)) {
        out->checked = KWO_WinPropGetButtonState(window) ? 1 : 0;
        if (n->picture && n->picture->bitmap) {
          out->bitmap = 1;
          out->masked = (w->options & kOptMaskedBitmap) ? 1 : 0;
          out->greyed_now = KWO_WinWidgetIsSensitive(w) ? 0 : 1;
          bitmap_view(*n->picture->bitmap, &out->picture);
          // Without a greyed copy out->greyed stays zeroed, so its bits are null even when
          // greyed_now is 1.
          if (n->picture->greyed) bitmap_view(*n->picture->greyed, &out->greyed);
        }
      } else {
        out->checked = (n->creation_flags & WTK_CF_CHECKABLE) ? 1 : 0;
      }
      break;
    }
    case KWO_WIDGET_LABEL:
      out->kind = KWO_GVC_LABEL;
      out->sunken = (style & kSsSunken) ? 1 : 0;
      out->framed = (style & WTK_WS_BORDER) ? 1 : 0;
      // Of the low two bits 0 means left, 2 right, and 1 or 3 centre.
      out->align = (style & 0x3) == 0 ? 1 : (style & 0x3) == 2 ? 2 : 0;
      break;
    case KWO_WIDGET_SLIDER:
      // One slider owns several windows, and the role tells them apart: title and value are shown
      // as labels, the main window as the bar, and others are refused.
      if (role == KWO_GV_SLIDER_TITLE || role == KWO_GV_SLIDER_VALUE) {
        out->kind = KWO_GVC_LABEL;
        out->align = role == KWO_GV_SLIDER_TITLE ? 1 : 0;
      } else if (role == KWO_GV_MAIN) {
        out->kind = KWO_GVC_SLIDER;
        out->vertical = n->vertical ? 1 : 0;
        out->thumb = static_cast<int32_t>(std::clamp<KWO_LONG>(KWO_WinSliderThumb(w), 0, 10000));
        out->press_events = (w->options & kOptDrag) ? 1 : 0;
      } else {
        return 0;
      }
      break;
    case KWO_WIDGET_TEXT: {
      if (role != KWO_GV_MAIN) return 0;
      out->kind = KWO_GVC_TEXT;
      out->editable = (w->options & kOptEditable) ? 1 : 0;
      out->multi_line = (n->style & kStyleMultiline) ? 1 : 0;
      out->sunken = n->frame > 0 ? 1 : 0;
      // Wrapping is the absence of horizontal auto-scrolling, so the test is inverted.
      out->wrap = (style & kEsAutoHScroll) ? 0 : 1;
      // Unlike for labels, 3 falls back to left here; 1 alone centres.
      out->align = (style & 0x3) == 1 ? 0 : (style & 0x3) == 2 ? 2 : 1;
      // Without a text state the pointer stays null and the length and selection 0.
      if (WtkValueState *s = KWO_WinTextControl(w)) {
        out->text = s->text.c_str();
        out->text_length = s->text.size();
        out->sel_start = s->sel_start;
        out->sel_end = s->sel_end;
      }
      break;
    }
    default:
      return 0;
  }
  // Needs the window as well as the widget, because font_for gives a slider's labels another font
  // than its bar.
  font_view(font_for(w, window), out->family, sizeof out->family, &out->em_px, &out->weight, &out->italic);
  return 1;
}

KWO_EXPORT int KWO_GuiViewFont(KWO_WINDOW window, char *family, size_t family_size, double *em_px, int32_t *weight,
                               int32_t *italic) {
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WinWidgetFromHwndOrParent(window);
  if (!w || !w->native || (w->state & KWO_WSTATE_DESTROYED)) return 0;
  font_view(font_for(w, window), family, family_size, em_px, weight, italic);
  return 1;
}

KWO_EXPORT int KWO_GuiViewColors(KWO_WINDOW window, int32_t *fg_given, uint8_t fg[3], int32_t *bg_given,
                                 uint8_t bg[3]) {
  *fg_given = *bg_given = 0;
  kwo_widgets::Lock held;
  WIDGET_REC *w = live_owner(window);
  // The flags are cleared above, but fg and bg are left untouched on this path.
  if (!w || window != w->main_window || (w->type != KWO_WIDGET_TEXT && w->type != KWO_WIDGET_LABEL)) return 0;
  const WIDGET_KW_COLORS &c = w->native->colors;
  *fg_given = c.fg_given ? 1 : 0;
  *bg_given = c.bg_given ? 1 : 0;
  // Both colours are copied whether given or not; a caller must look at the flags before using
  // them.
  std::memcpy(fg, c.fg, 3);
  std::memcpy(bg, c.bg, 3);
  return (*fg_given || *bg_given) ? 1 : 0;
}

KWO_EXPORT int KWO_GuiViewTextWidth(KWO_WINDOW window, const char *text) {
  kwo_widgets::Lock held;
  WIDGET_REC *w = KWO_WinWidgetFromHwndOrParent(window);
  if (!w || !w->native || (w->state & KWO_WSTATE_DESTROYED)) return -1;
  KWO_WIN_TEXTMETRIC m;
  int width = 0, height = 0;
  // Null and empty text both reach the measuring call as null. The height is dropped.
  KWO_WinTextExtent(&m, text && *text ? text : nullptr, font_for(w, window), &width, &height);
  return width;
}

}  // extern "C"
