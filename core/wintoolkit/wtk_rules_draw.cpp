// Draw widgets: button, motion, wheel and keyboard events (Y counted from
// the bottom row of the canvas), viewport scrolling, and drags over a draw
// widget as drop target.
#include <cstring>
#include <map>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "widgets/gui_present.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_ogdraw.h"

extern "C" int KWO_GrWinTranslateActionKey(const KWO_GUI_ACTION *a, int *ch, int *modifiers);
extern "C" void KWO_GrWinCopyToClipboard(int window_index, int print);

namespace {
// Window device windows of draw widgets: index to widget id.
std::map<int, KWO_ULONG> g_win_widgets;
}  // namespace

extern "C" KWO_EXPORT void KWO_GuiWinBindWidget(int index, KWO_ULONG widget) {
  if (widget) g_win_widgets[index] = widget;
  else g_win_widgets.erase(index);
}

extern "C" KWO_EXPORT KWO_ULONG KWO_GuiWinWidget(int index) {
  auto it = g_win_widgets.find(index);
  return it == g_win_widgets.end() ? 0 : it->second;
}

namespace kwo_rules {

namespace {

constexpr uint64_t kOptExpose = 0x200000, kOptMotion = 0x2, kOptButtonEvents = 0x4, kOptKeyboard1 = 0x800000000ULL,
                   kOptKeyboard2 = 0x1000000000ULL, kOptWheel = 0x10000000000ULL;

int draw_modifiers(int modifiers) {
  return ((modifiers & KWO_GA_MOD_SHIFT) ? 1 : 0) | ((modifiers & KWO_GA_MOD_CTRL) ? 2 : 0) |
         ((modifiers & KWO_GA_MOD_ALT) ? 8 : 0);
}

// Canvas coordinates: x across, y up from the bottom row.
void canvas(WIDGET_REC *w, const KWO_GUI_ACTION *a, KWO_LONG *x, KWO_LONG *y) {
  WIDGET_NATIVE *n = w->native;
  kwo_wtk::ActionState &s = state(w);
  const KWO_LONG height = n->req_ysize;  // the canvas
  *x = a->x + s.view_x;
  *y = height - 1 - (a->y + s.view_y);
}

int pointer(WIDGET_REC *w, const KWO_GUI_ACTION *a, int type) {
  KWO_LONG x, y;
  canvas(w, a, &x, &y);
  Ev e = queue(w, "WIDGET_DRAW");
  e.put("TYPE", type).put("X", x).put("Y", y).put("MODIFIERS", draw_modifiers(a->modifiers));
  if (type == 0) e.put("PRESS", a->button).put("CLICKS", a->kind == KWO_GA_DOUBLE_CLICK ? 2 : 1);
  if (type == 1) e.put("RELEASE", a->button);
  return 1;
}

}  // namespace

int draw_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  if (!w->native) return 0;
  switch (a->kind) {
    case KWO_GA_PRESS:
    case KWO_GA_DOUBLE_CLICK:
      return (w->options & kOptButtonEvents) ? pointer(w, a, 0) : 0;
    case KWO_GA_RELEASE:
      return (w->options & kOptButtonEvents) ? pointer(w, a, 1) : 0;
    case KWO_GA_POINTER_MOVE:
      KWO_WinTrackPointer(w);
      return (w->options & kOptMotion) ? pointer(w, a, 2) : 0;
    case KWO_GA_WHEEL: {
      if (!(w->options & kOptWheel)) return 0;
      KWO_LONG x, y;
      canvas(w, a, &x, &y);
      queue(w, "WIDGET_DRAW").put("TYPE", 7).put("X", x).put("Y", y).put("CLICKS", a->index).put("MODIFIERS",
                                                                                              draw_modifiers(a->modifiers));
      return 1;
    }
    case KWO_GA_KEY:
      return KWO_GrWinQueueKeyEvent(w, a);
    case KWO_GA_EXPOSE:
      // The picture is the model's; the program repaints what it keeps itself.
      if (!(w->options & kOptExpose)) return 0;
      queue(w, "WIDGET_DRAW").put("TYPE", 4);
      return 1;
    case KWO_GA_SCROLL:
      return scroll_window(w, a, true);
    case KWO_GA_COPY:
      // Ctrl+C copies the picture of a direct-graphics draw widget.
      for (const auto &[index, id] : g_win_widgets)
        if (id == w->id) {
          KWO_GrWinCopyToClipboard(index, 0);
          return 1;
        }
      return kwo_wtk::og_draw_copy(w);
    case KWO_GA_DRAG_MOVE: {
      KWO_WIN_DRAG_STATE *d = KWO_WinDragState;
      if (!(d->flags & 0x1)) return 0;
      if (d->flags & 0x4) return 1;  // ignored while DRAG_NOTIFY is asked
      kwo_drag::clear_button_up();
      d->modifiers = static_cast<KWO_ULONG>(draw_modifiers(a->modifiers));
      KWO_WinDrawDragOver(w, a->x, a->y);
      return 1;
    }
    case KWO_GA_OUTSIDE_DRAG:
    case KWO_GA_OUTSIDE_DROP:
      return kwo_drag::outside_action(w, a);
    default:
      return common(w, a, false);
  }
}

}  // namespace kwo_rules

// A draw widget's keyboard event for a key action: a character (TYPE 5,
// CH) or a special key (TYPE 6, KEY; the modifier keys only at the second
// keyboard level) at the pointer, PRESS or RELEASE. 0 when the key gives
// nothing or the widget takes no keys.
extern "C" KWO_EXPORT int KWO_GrWinQueueKeyEvent(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  using namespace kwo_rules;
  const bool level2 = (w->options & kOptKeyboard2) != 0;
  if (!(w->options & (kOptKeyboard1 | kOptKeyboard2))) return 0;
  int ch = 0, mods = 0;
  const int is_char = KWO_GrWinTranslateActionKey(a, &ch, &mods);
  if (!is_char && (ch == 0 || (ch <= 4 && !level2))) return 0;  // modifier keys only at level 2
  if (is_char && ch > 255) return 0;                             // the CH tag is one byte
  KWO_LONG x, y;
  canvas(w, a, &x, &y);
  Ev e = queue(w, "WIDGET_DRAW");
  e.put("TYPE", is_char ? 5 : 6).put("X", x).put("Y", y).put("MODIFIERS", mods);
  e.put(a->flag ? "PRESS" : "RELEASE", 1);
  if (is_char) e.put("CH", ch);
  else e.put("KEY", ch);
  return 1;
}
