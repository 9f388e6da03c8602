// Toolkit operations on existing widgets. The model keeps every setting in
// the widget's records (an unrealized widget keeps it for realize); a widget
// whose windows exist also has its virtual windows changed, which tells the
// presenter.
#include "wintoolkit/wtk_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ddevices/win_device.h"
#include "ddevices/win_widget.h"
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_action.h"
#include "widgets/gui_present.h"
#include "wintoolkit/gview_desktop.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_realize.h"


namespace {

constexpr uint64_t kOptMenuBar = 0x1, kOptButtonGroup = 0x10;
// Attribute bit 31 of a button: it is set.
constexpr KWO_ULONG kAttrButtonSet = WTK_CF_CHECKABLE;
constexpr KWO_ULONG kNavTabStop = 0x1, kNavTabMode = 0x2;

WIDGET_REC *g_focus = nullptr;  // the model focus
KWO_ULONG g_focus_id = 0;
int g_wait_cursor = 0, g_saved_cursor = 0;
KWO_ULONG g_raise_count = 0;

WIDGET_NATIVE *nat(WIDGET_REC *w) { return w ? w->native : nullptr; }

}  // namespace

WtkOpsState *KWO_WinWidgetOps(WIDGET_REC *w) {
  WIDGET_NATIVE *n = nat(w);
  if (!n) return nullptr;
  if (!n->ops) {
    void *mem = KWO_MemAlloc(sizeof(WtkOpsState), "widget operations state", MSG_LONGJMP);
    n->ops = new (mem) WtkOpsState{};
  }
  return n->ops;
}

namespace {

WtkOpsState *ops_of(WIDGET_REC *w) { return KWO_WinWidgetOps(w); }

bool realized(const WIDGET_REC *w) { return w && (w->state & KWO_WSTATE_REALIZED); }

// The state bits of a virtual window, when the window exists.
void vw_state(KWO_WINDOW win, KWO_ULONG bit, bool on) {
  if (!win || !KWO_WinVWindowGet(win)) return;
  KWO_WinVWindowSetState(win, on ? bit : 0, on ? 0 : bit);
}

void vw_damage(KWO_WINDOW win) {
  const KWO_VWINDOW *v = win ? KWO_WinVWindowGet(win) : nullptr;
  if (v) KWO_WinVWindowDamage(win, 0, 0, v->w, v->h);
}

bool insensitive_bit(const WIDGET_REC *w) {
  return w->native && (w->native->creation_flags & WTK_CF_INSENSITIVE);
}

bool insensitive_above(const WIDGET_REC *w) {
  for (const WIDGET_REC *p = w->parent; p && p != &WIDGET_ROOT; p = p->parent)
    if (insensitive_bit(p)) return true;
  return false;
}

bool unmapped_base_above(const WIDGET_REC *w) {
  for (const WIDGET_REC *p = w->parent; p && p != &WIDGET_ROOT; p = p->parent)
    if (p->type == KWO_WIDGET_BASE && !(p->options & kOptMenuBar) && !(p->state & KWO_WSTATE_MAPPED)) return true;
  return false;
}

bool is_context_base(const WIDGET_REC *w) {
  return w && w->type == KWO_WIDGET_BASE && (w->options & KWO_WOPT_CONTEXT_MENU);
}

// A radio group: EXCLUSIVE (the button-group option also marks NONEXCLUSIVE).
bool exclusive_base(const WIDGET_REC *b) {
  return b && b->type == KWO_WIDGET_BASE && (b->options & kOptButtonGroup) && b->native &&
         (b->native->layout_flags & 0x4);
}

bool in_exclusive_base(const WIDGET_REC *w) { return exclusive_base(w->parent); }

// A button that is a menu, or sits in one.
bool menu_button(const WIDGET_REC *w) {
  if (w->type != KWO_WIDGET_BUTTON) return false;
  const WIDGET_REC *p = w->parent;
  return (w->native && w->native->menu) || (w->state & KWO_WSTATE_MENU_ENTRY) ||
         (p && (p->type == KWO_WIDGET_BUTTON || (p->options & kOptMenuBar) || is_context_base(p)));
}

// The window that takes enabling: a tree node's inner window, else the main one.
KWO_WINDOW enable_window(const WIDGET_REC *w) {
  if (w->type == KWO_WIDGET_TREE && w->parent && w->parent->type == KWO_WIDGET_TREE) return w->inner_window;
  return w->main_window;
}

void enable(WIDGET_REC *w, bool on) {
  vw_state(enable_window(w), KWO_VW_DISABLED, !on);
  if (w->type == KWO_WIDGET_BASE && w->inner_window != w->main_window) vw_state(w->inner_window, KWO_VW_DISABLED, !on);
}

// Enables or disables the descendants of a base or tab that are not
// insensitive themselves; menus keep their own state.
void enable_children(WIDGET_REC *base, bool on) {
  for (WIDGET_REC *c = base->first_child; c; c = c->next_sibling) {
    if (c->type == KWO_WIDGET_BASE && (c->options & kOptMenuBar)) continue;
    if (menu_button(c) && !(c->native && c->native->menu)) continue;
    if (base->type == KWO_WIDGET_BUTTON || (base->options & kOptMenuBar) || is_context_base(base)) continue;
    if (insensitive_bit(c)) continue;
    if (c->type == KWO_WIDGET_BASE || c->type == KWO_WIDGET_TAB) enable_children(c, on);
    if (c->type == KWO_WIDGET_LABEL && !on) continue;
    enable(c, on);
    if (c->type == KWO_WIDGET_BUTTON) KWO_WinButtonUpdateAccel(c, on);
  }
}

void set_button_bit(WIDGET_REC *w, bool on) {
  if (!w->native) return;
  if (on) w->native->creation_flags |= kAttrButtonSet;
  else w->native->creation_flags &= ~kAttrButtonSet;
  KWO_WinPropSetButtonState(w->main_window, on ? 1 : 0);
}

// Un-sets every child of a base but keep.
void unset_children(WIDGET_REC *base, WIDGET_REC *keep) {
  for (WIDGET_REC *c = base->first_child; c; c = c->next_sibling)
    if (c != keep && c->type == KWO_WIDGET_BUTTON) set_button_bit(c, false);
}

WIDGET_REC *nearest_base(WIDGET_REC *w) {
  while (w && w != &WIDGET_ROOT && w->type != KWO_WIDGET_BASE) w = w->parent;
  return w == &WIDGET_ROOT ? nullptr : w;
}

void relayout(WIDGET_REC *w) {
  if (realized(w)) KWO_WinWidgetRelayout(w);
}

// Two numbers as a temporary LONG vector.
KWO_VARIABLE *pair(KWO_LONG a, KWO_LONG b) {
  KWO_VARIABLE *v;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &v));
  d[0] = a;
  d[1] = b;
  return v;
}

// Tab-mode refusal for widgets that never navigate, or null.
const char *tab_mode_refusal(const WIDGET_REC *w, int *code) {
  *code = KWO_M_KEYWORD_WRONGWID;
  if (is_context_base(w)) return "context menu bases";
  if (w->type == KWO_WIDGET_BUTTON) {
    if (w->native && w->native->menu) {
      *code = KWO_M_KEYWORD_EXCLUSIVE;
      return "MENU and TAB_MODE";
    }
    const WIDGET_REC *p = w->parent;
    if (p && (p->type == KWO_WIDGET_BUTTON || (p->options & kOptMenuBar) || is_context_base(p)))
      return "menus and menu items";
    if (in_exclusive_base(w)) return "radio buttons";
  }
  if (w->type == KWO_WIDGET_DRAW) return "draw widgets";
  if (w->type == KWO_WIDGET_LABEL) return "labels";
  if (w->type == KWO_WIDGET_PROPSHEET) return "property sheets";
  return nullptr;
}

// The draw widget's raster through its WIN window (the draw widget's value).
// The presenter's picture of the widget as [3, w, h], row 0 at the bottom;
// null when no screen shows it.
KWO_VARIABLE *screen_image(WIDGET_REC *w) {
  const KWO_GUI_DESKTOP *d = KWO_GuiDesktop();
  if (!w || !w->main_window || !d || !d->screenshot) return nullptr;
  unsigned char *rgb = nullptr;
  int iw = 0, ih = 0;
  if (!d->screenshot(w->main_window, &rgb, &iw, &ih) || !rgb) return nullptr;
  std::unique_ptr<unsigned char, void (*)(void *)> held(rgb, std::free);
  KWO_VARIABLE *out = nullptr;
  if (iw > 0 && ih > 0) {
    KWO_MEMINT dims[3] = {3, iw, ih};
    auto *o = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &out));
    const size_t row = static_cast<size_t>(iw) * 3;
    for (int y = 0; y < ih; ++y) std::memcpy(o + static_cast<size_t>(y) * row, rgb + static_cast<size_t>(ih - 1 - y) * row, row);
  }
  return out;
}

KWO_VARIABLE *draw_raster_image(WIDGET_REC *w) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  WIDGET_TK_GETVALUE get = tk.get_value[KWO_WIDGET_DRAW];
  if (!get) return nullptr;
  KWO_VARIABLE *v = get(w);
  if (!v) return nullptr;
  KWO_LONG index = -1;
  if (!(v->flags & VAR_ARRAY) && (v->type == TYP_LONG || v->type == TYP_INT || v->type == TYP_LONG64)) {
    index = v->type == TYP_LONG ? v->value.l : v->type == TYP_INT ? v->value.i : static_cast<KWO_LONG>(v->value.l64);
  }
  if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
  kwo_win::WinRec *win = index >= 0 ? kwo_win::find(static_cast<int>(index)) : nullptr;
  if (!win || win->r.w < 1 || win->r.h < 1) return nullptr;
  const kwo_win::Raster &r = win->r;
  KWO_MEMINT dims[3] = {3, r.w, r.h};
  KWO_VARIABLE *out;
  auto *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &out));
  // Rows bottom first, as the language reads the window.
  for (int y = 0; y < r.h; ++y) {
    const uint32_t *row = r.px.data() + static_cast<size_t>(r.h - 1 - y) * static_cast<size_t>(r.w);
    UCHAR *o = d + static_cast<size_t>(y) * static_cast<size_t>(r.w) * 3;
    for (int x = 0; x < r.w; ++x) {
      o[3 * x] = static_cast<UCHAR>((row[x] >> 16) & 0xFF);
      o[3 * x + 1] = static_cast<UCHAR>((row[x] >> 8) & 0xFF);
      o[3 * x + 2] = static_cast<UCHAR>(row[x] & 0xFF);
    }
  }
  return out;
}

void focus_action(int kind, WIDGET_REC *w) {
  if (!w || !kwo_widgets::live(w) || !realized(w)) return;
  KWO_GUI_ACTION a{};
  a.kind = kind;
  a.widget = w->id;
  KWO_GuiAction(&a);
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_WinWidgetOpsFree(WIDGET_NATIVE *n) {
  if (!n || !n->ops) return;
  n->ops->~WtkOpsState();
  KWO_MemFree(n->ops);
  n->ops = nullptr;
}

KWO_EXPORT int KWO_WinWidgetInsensitiveBit(WIDGET_REC *w) { return w && insensitive_bit(w) ? 1 : 0; }


// ---- sensitivity (slots 4 and 22)

KWO_EXPORT void KWO_WinWidgetSetSensitive(WIDGET_REC *w, int sensitive) {
  if (!w || !w->native) return;
  if (sensitive) w->native->creation_flags &= ~WTK_CF_INSENSITIVE;
  else w->native->creation_flags |= WTK_CF_INSENSITIVE;
  // A radio button loses its check when it is disabled (realized or not,
  // the model's check is the button's set state).
  if (!sensitive && w->type == KWO_WIDGET_BUTTON && realized(w) && in_exclusive_base(w) && !menu_button(w))
    set_button_bit(w, false);
  if (!w->main_window && !enable_window(w)) return;
  const bool on = sensitive && !insensitive_above(w);
  switch (w->type) {
    case KWO_WIDGET_BASE:
      enable_children(w, on);
      enable(w, on);
      vw_damage(w->main_window);
      break;
    case KWO_WIDGET_BUTTON:
      if (w->native->picture) vw_damage(w->main_window);  // a bitmap is drawn grey
      else enable(w, on);
      KWO_WinButtonUpdateAccel(w, on);
      if (menu_button(w)) KWO_WinMenuItemUpdate(w);  // its entry greyed or not
      break;
    case KWO_WIDGET_DRAW:
      // The widget's own graphics level decides: a direct-graphics window
      // keeps taking its pointer input as it was made, an object-graphics
      // one is disabled with the widget.
      if (!w->native->direct_graphics) enable(w, on);
      break;
    case KWO_WIDGET_LABEL: break;
    case KWO_WIDGET_TAB:
      enable(w, on);
      enable_children(w, on);
      break;
    case KWO_WIDGET_TREE: vw_state(w->inner_window, KWO_VW_DISABLED, !on); break;
    default:
      enable(w, on);
      if (!unmapped_base_above(w)) vw_damage(w->main_window);
      break;
  }
}

KWO_EXPORT int KWO_WinWidgetIsSensitive(WIDGET_REC *w) {
  if (!w) return 0;
  for (const WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent)
    if (insensitive_bit(p)) return 0;
  return 1;
}

// ---- mapping, drawing, raising (slots 5, 6, 7, 10, 11)

KWO_EXPORT void KWO_WinWidgetMap(WIDGET_REC *w, int map) {
  WIDGET_REC *b = nearest_base(w);
  if (!b || !b->native) return;
  const bool was = (b->state & KWO_WSTATE_MAPPED) != 0;
  b->native->mapped = map ? 1 : 0;
  if (map) b->state |= KWO_WSTATE_MAPPED;
  else b->state &= ~KWO_WSTATE_MAPPED;
  if (!realized(b)) return;
  KWO_WINDOW frame = KWO_WinPropGetFrame(b->main_window);
  if (frame) vw_state(frame, KWO_VW_VISIBLE, map != 0);
  vw_state(b->main_window, KWO_VW_VISIBLE, map != 0);
  if (!(b->options & kOptMenuBar)) KWO_WinBaseMapAccelerators(b, map != 0);
  if (!map && was && b->parent != &WIDGET_ROOT && b->top && !(b->top->state & KWO_WSTATE_UPDATE_OFF))
    vw_damage(b->top->main_window);
}

KWO_EXPORT void KWO_WinWidgetSetUpdate(WIDGET_REC *w, int on) {
  if (!w) return;
  WIDGET_REC *top = w->top ? w->top : w;
  if (on) {
    top->state &= ~KWO_WSTATE_UPDATE_OFF;
    relayout(top);
    vw_damage(top->main_window);
  } else {
    top->state |= KWO_WSTATE_UPDATE_OFF;
  }
  // The screen freezes or thaws the window's drawing with the bit.
  if (const KWO_VWINDOW *v = top->main_window ? KWO_WinVWindowGet(top->main_window) : nullptr)
    KWO_GuiNotifyWindow(KWO_VW_CHANGED, v);
}

KWO_EXPORT void KWO_WinWidgetSetRedraw(WIDGET_REC *w, int on) {
  if (!w || !w->main_window || unmapped_base_above(w)) return;
  if (on) vw_damage(w->main_window);
}

KWO_EXPORT void KWO_WinWidgetRaise(WIDGET_REC *w, int front) {
  if (!w || !w->top) return;
  WIDGET_REC *top = w->top;
  if (WtkOpsState *s = ops_of(top)) {
    s->raise_order = front ? ++g_raise_count : 0;
    if (!front) ++s->lower_count;
  }
  if (front) vw_state(top->main_window, KWO_VW_ICONIFIED, false);
  if (const KWO_VWINDOW *v = top->main_window ? KWO_WinVWindowGet(top->main_window) : nullptr)
    KWO_GuiNotifyWindow(KWO_VW_CHANGED, v);
}

namespace {
// WSHOW of a draw widget's window.
void show_by_id(KWO_ULONG id, int code) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  if (w && !(w->state & KWO_WSTATE_DESTROYED)) KWO_WinWidgetRaise(w, code);
}
[[maybe_unused]] const bool g_show_hooked = (KWO_GrWinWidgetShowHook = show_by_id, true);
}  // namespace

KWO_EXPORT KWO_ULONG KWO_WinWidgetRaiseOrder(WIDGET_REC *w) {
  return w && w->top && w->top->native && w->top->native->ops ? w->top->native->ops->raise_order : 0;
}

namespace {
// The options under mask become bits; a null widget is ignored.
void set_option_bits(WIDGET_REC *w, uint64_t mask, uint64_t bits) {
  if (w) w->options = (w->options & ~mask) | (bits & mask);
}
}  // namespace

KWO_EXPORT void KWO_WinWidgetSetTlbEvents(WIDGET_REC *w, uint64_t bits) {
  set_option_bits(w, 0x200 | 0x100000000ULL | 0x200000000ULL, bits);
}

KWO_EXPORT void KWO_WinWidgetSetPushbuttonEvents(WIDGET_REC *w, uint64_t bits) {
  set_option_bits(w, 0x8000000000ULL, bits);
}

// Motion, buttons, viewport, expose, the two keyboard levels and the wheel.
KWO_EXPORT void KWO_WinWidgetSetDrawEvents(WIDGET_REC *w, uint64_t bits) {
  set_option_bits(w, 0x2 | 0x4 | 0x8 | 0x200000 | 0x800000000ULL | 0x1000000000ULL | 0x10000000000ULL, bits);
}

KWO_EXPORT void KWO_WinWidgetIconify(WIDGET_REC *w, int iconify) {
  if (!w || !w->top || !w->top->native) return;
  WIDGET_REC *top = w->top;
  top->native->iconified = iconify ? 1 : 0;
  vw_state(top->main_window, KWO_VW_ICONIFIED, iconify != 0);
}

// ---- wait cursor and focus (slots 13, 14, 27)

KWO_EXPORT int KWO_WinSetWaitCursor(int on) {
  const int had_saved = g_saved_cursor;
  if (on) {
    if (KWO_WinMainWindow()) g_saved_cursor = 1;
    g_wait_cursor = 1;
  } else {
    g_saved_cursor = 0;
    g_wait_cursor = 0;
  }
  KWO_GuiCursorRequest(on ? KWO_GUI_CURSOR_WAIT : KWO_GUI_CURSOR_WAIT_OFF);
  return had_saved;
}
KWO_EXPORT int KWO_WinWaitCursor(void) { return g_wait_cursor; }

KWO_EXPORT void KWO_WinWidgetSetHourglass(int on) { KWO_WinSetWaitCursor(on); }

KWO_EXPORT WIDGET_REC *KWO_WinFocusWidget(void) {
  if (!g_focus) return nullptr;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, g_focus_id);
  if (w != g_focus || !kwo_widgets::live(w)) g_focus = nullptr, g_focus_id = 0;
  return g_focus;
}

KWO_EXPORT void KWO_WinWidgetSetFocus(WIDGET_REC *w) {
  if (!w || !realized(w)) return;
  WIDGET_REC *old = KWO_WinFocusWidget();
  if (old == w) return;
  if (old) vw_state(old->inner_window ? old->inner_window : old->main_window, KWO_VW_FOCUSED, false);
  g_focus = w;
  g_focus_id = w->id;
  vw_state(w->inner_window ? w->inner_window : w->main_window, KWO_VW_FOCUSED, true);
  // The change is what the screen would report: focus out, then in.
  focus_action(KWO_GA_FOCUS_OUT, old);
  focus_action(KWO_GA_FOCUS_IN, w);
}

KWO_EXPORT void KWO_WinFocusNoted(WIDGET_REC *w, int in) {
  if (!w || !realized(w) || w->top == w) return;
  WIDGET_REC *old = KWO_WinFocusWidget();
  if (in) {
    if (old == w) return;
    if (old) vw_state(old->inner_window ? old->inner_window : old->main_window, KWO_VW_FOCUSED, false);
    g_focus = w;
    g_focus_id = w->id;
    vw_state(w->inner_window ? w->inner_window : w->main_window, KWO_VW_FOCUSED, true);
  } else if (old == w) {
    vw_state(w->inner_window ? w->inner_window : w->main_window, KWO_VW_FOCUSED, false);
    g_focus = nullptr;
    g_focus_id = 0;
  }
}

KWO_EXPORT int KWO_WinWidgetHasFocus(WIDGET_REC *w) {
  WIDGET_REC *f = KWO_WinFocusWidget();
  if (!w || !f) return 0;
  for (WIDGET_REC *p = f; p && p != &WIDGET_ROOT; p = p->parent) {
    if (p == w) return 1;
    if (p == p->top) break;
  }
  return 0;
}

KWO_EXPORT void KWO_WinWidgetSetFocusEvents(WIDGET_REC *w, int on) {
  if (!w) return;
  if (on) w->state |= KWO_WSTATE_KBRD_FOCUS;
  else w->state &= ~KWO_WSTATE_KBRD_FOCUS;
}

// ---- tab modes (slots 15 and 16)

KWO_EXPORT void KWO_WinWidgetSetTabMode(WIDGET_REC *w, int set, int mode) {
  if (!w || !w->native) return;
  int code;
  const char *refusal = tab_mode_refusal(w, &code);
  if (set) {
    static const KWO_ULONG kStored[4] = {0, 3, 1, 2};
    if (mode < 0 || mode > 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "TAB_MODE");
    if (refusal) {
      if (code == KWO_M_KEYWORD_EXCLUSIVE) KWO_Message(code, MSG_LONGJMP, refusal);
      KWO_Message(code, MSG_LONGJMP, "TAB_MODE", refusal);
    }
    w->native->tab_nav = (w->native->tab_nav & ~(kNavTabStop | kNavTabMode)) | kStored[mode];
    return;
  }
  const WIDGET_REC *p = w->parent;
  KWO_ULONG inherited = (p && p != &WIDGET_ROOT && p->native) ? p->native->tab_nav & (kNavTabStop | kNavTabMode) : 0;
  if (refusal) inherited = 0;
  w->native->tab_nav = (w->native->tab_nav & ~(kNavTabStop | kNavTabMode)) | inherited;
}

KWO_EXPORT int KWO_WinWidgetGetTabMode(WIDGET_REC *w) {
  if (!w || !w->native) return 0;
  switch (w->native->tab_nav & (kNavTabStop | kNavTabMode)) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
  }
}

// ---- offsets and sizes (slots 23, 24, 25, 53)

KWO_EXPORT void KWO_WinWidgetSetOffset(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  if (!w) return;
  WIDGET_NATIVE *n = w->native;
  if (xgiven) {
    w->req_xoffset = x;
    if (n) n->req_xoffset = x, n->given |= 0x1;
  }
  if (ygiven) {
    w->req_yoffset = y;
    if (n) n->req_yoffset = y, n->given |= 0x2;
  }
  if (!n) {
    // A stub has no native record and its geometry leaves the offsets alone:
    // the ones asked for are its offsets.
    if (xgiven) KWO_WinGeomSet16(&w->xoffset, std::max(x, 0));
    if (ygiven) KWO_WinGeomSet16(&w->yoffset, std::max(y, 0));
  }
  if (!realized(w)) return;
  if (w->parent == &WIDGET_ROOT) {
    w->xoffset = static_cast<KWO_INT>(std::min<KWO_LONG>(w->req_xoffset, 32767));
    w->yoffset = static_cast<KWO_INT>(std::min<KWO_LONG>(w->req_yoffset, 32767));
    if (const KWO_VWINDOW *v = w->main_window ? KWO_WinVWindowGet(w->main_window) : nullptr)
      KWO_WinVWindowMove(w->main_window, w->xoffset, w->yoffset, v->w, v->h);
  } else {
    relayout(w);
  }
}

// Types whose screen size is their own (base, text, draw, list, table, tab,
// property sheet); the others take SCR_XSIZE as XSIZE.
constexpr unsigned kScreenSizeTypes = 0x2659;

namespace {
void apply_screen_size(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  WIDGET_NATIVE *n = w->native;
  if (xgiven) w->req_scr_xsize = n->scr_xsize = x;
  if (ygiven) w->req_scr_ysize = n->scr_ysize = y;
}

// A given size becomes the x (y) size; without scrolling also the viewport
// size of a draw widget, and the explicit screen size goes.
void apply_size(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  WIDGET_NATIVE *n = w->native;
  const bool view = !n->scroll && w->type == KWO_WIDGET_DRAW;
  if (xgiven) {
    w->req_xsize = n->req_xsize = x;
    n->given |= 0x4;
    if (view) n->draw_xsize = x;
    if (!n->scroll) w->req_scr_xsize = n->scr_xsize = 0;
  }
  if (ygiven) {
    w->req_ysize = n->req_ysize = y;
    n->given |= 0x8;
    if (view) n->draw_ysize = y;
    if (!n->scroll) w->req_scr_ysize = n->scr_ysize = 0;
  }
}

void apply_draw_size(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  WIDGET_NATIVE *n = w->native;
  if (xgiven) {
    w->req_xsize = n->req_xsize = x;
    if (!n->scroll) n->draw_xsize = x, n->scr_xsize = 0;
  }
  if (ygiven) {
    w->req_ysize = n->req_ysize = y;
    if (!n->scroll) n->draw_ysize = y, n->scr_ysize = 0;
  }
}

// New sizes of a draw widget are tried on copies of its records first: a
// picture the screen cannot show is refused before anything changes.
void refuse_unshowable(const WIDGET_REC *w, void (*apply)(WIDGET_REC *, int, int, int, int), int xgiven, int x,
                       int ygiven, int y) {
  if (w->type != KWO_WIDGET_DRAW) return;
  WIDGET_REC trial = *w;
  WIDGET_NATIVE trial_native = *w->native;
  trial.native = &trial_native;
  apply(&trial, xgiven, x, ygiven, y);
  KWO_WinWidgetGeomDraw(&trial);
  KWO_WinDrawCheckPicture(&trial);
}
}  // namespace

KWO_EXPORT void KWO_WinWidgetSetScreenSize(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  if (!w || !w->native) return;
  if (!((kScreenSizeTypes >> w->type) & 1)) {
    KWO_WinWidgetSetSize(w, xgiven, x, ygiven, y);
    return;
  }
  if (realized(w)) refuse_unshowable(w, apply_screen_size, xgiven, x, ygiven, y);
  apply_screen_size(w, xgiven, x, ygiven, y);
  relayout(w->top ? w->top : w);
}

KWO_EXPORT void KWO_WinWidgetSetSize(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  if (!w || !w->native) return;
  // A table's size is its grid's affair.
  if (w->type == KWO_WIDGET_TABLE) {
    w->state |= KWO_WSTATE_GEOMETRY_SET;
    return;
  }
  if (realized(w)) refuse_unshowable(w, apply_size, xgiven, x, ygiven, y);
  w->state |= KWO_WSTATE_GEOMETRY_SET;
  apply_size(w, xgiven, x, ygiven, y);
  relayout(w->top ? w->top : w);
}

KWO_EXPORT void KWO_WinWidgetSetDrawSize(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  if (!w || !w->native || w->type != KWO_WIDGET_DRAW) return;
  refuse_unshowable(w, apply_draw_size, xgiven, x, ygiven, y);
  apply_draw_size(w, xgiven, x, ygiven, y);
  relayout(w->top ? w->top : w);
}

// ---- tooltips and screenshots (slots 35, 37)

KWO_EXPORT void KWO_WinWidgetSetTooltip(WIDGET_REC *w) {
  // The text is asked for when the tip shows; the model tells the presenter
  // that the widget's window changed.
  if (!w || !w->main_window) return;
  if (const KWO_VWINDOW *v = KWO_WinVWindowGet(w->main_window)) KWO_GuiNotifyWindow(KWO_VW_CHANGED, v);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetScreenshot(WIDGET_REC *w) {
  // The screen draws the widget when it shows it; without a display only a
  // draw widget's own raster can be read.
  KWO_VARIABLE *img = screen_image(w);
  if (!img && w && w->type == KWO_WIDGET_DRAW) img = draw_raster_image(w);
  if (!img) KWO_Message(KWO_M_WIDGET_SCREENSHOT_FAIL, MSG_LONGJMP);
  return img;
}

// ---- top-level bases (slots 39 to 43)

namespace {
// The top-level base's window size (size) or place: the window's when it
// has one, else the layout's; null before realize.
KWO_VARIABLE *tlb_rect_pair(WIDGET_REC *w, bool size) {
  if (!w) return nullptr;
  WIDGET_REC *top = w->top ? w->top : w;
  if (const KWO_VWINDOW *v = top->main_window ? KWO_WinVWindowGet(top->main_window) : nullptr)
    return size ? pair(v->w, v->h) : pair(v->x, v->y);
  if (!realized(top)) return nullptr;
  return size ? pair(top->xsize, top->ysize) : pair(top->xoffset, top->yoffset);
}
}  // namespace

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetTlbGetSize(WIDGET_REC *w) { return tlb_rect_pair(w, true); }

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetTlbGetOffset(WIDGET_REC *w) { return tlb_rect_pair(w, false); }

KWO_EXPORT void KWO_WinWidgetTlbSetOffset(WIDGET_REC *w, int xgiven, int x, int ygiven, int y) {
  if (!w || !w->native) return;
  WIDGET_REC *top = w->top ? w->top : w;
  if (xgiven) top->xoffset = static_cast<KWO_INT>(std::min(x, 32767)), top->req_xoffset = x;
  if (ygiven) top->yoffset = static_cast<KWO_INT>(std::min(y, 32767)), top->req_yoffset = y;
  if (const KWO_VWINDOW *v = top->main_window ? KWO_WinVWindowGet(top->main_window) : nullptr)
    KWO_WinVWindowMove(top->main_window, top->xoffset, top->yoffset, v->w, v->h);
}

KWO_EXPORT WIDGET_REC *KWO_WinFindObjectDraw(WIDGET_REC *base) {
  if (!base) return nullptr;
  for (WIDGET_REC *c = base->first_child; c; c = c->next_sibling) {
    if (c->type == KWO_WIDGET_DRAW && c->native && !c->native->direct_graphics) return c;
    if (WIDGET_REC *d = KWO_WinFindObjectDraw(c)) return d;
  }
  return nullptr;
}

KWO_EXPORT void KWO_WinStoreTitle(WIDGET_REC *w, const char *title) {
  KWO_STRING &t = w->native->title;
  if (t.slen) KWO_StrDelete(&t, 1);
  std::memset(&t, 0, sizeof t);
  if (title && *title) KWO_StrStoreErrstate(&t, 0, title, "base title", MSG_LONGJMP, nullptr);
}

KWO_EXPORT void KWO_WinWidgetSetTitle(WIDGET_REC *w, const char *title) {
  if (!w || !w->native) return;
  KWO_WinStoreTitle(w, title);
  if (realized(w) && w->main_window && KWO_WinVWindowGet(w->main_window))
    KWO_WinVWindowSetTitle(w->main_window, title ? title : "");
}

KWO_EXPORT void KWO_WinWidgetSetDefaultButtons(WIDGET_REC *w, KWO_ULONG default_id, KWO_ULONG cancel_id) {
  if (!w || !w->native) return;
  if (default_id) w->native->default_button = default_id;
  if (cancel_id) w->native->cancel_button = cancel_id;
}

// ---- set buttons (slots 47, 48)

KWO_EXPORT void KWO_WinWidgetSetButton(WIDGET_REC *w, int set) {
  if (!w || !w->native) return;
  // What the change causes is not the user's doing: no events meanwhile.
  struct EventsOff {
    int was = KWO_WinEventsEnabled;
    EventsOff() { KWO_WinEventsEnabled = 0; }
    ~EventsOff() { KWO_WinEventsEnabled = was; }
  } events_off;
  if (w->type == KWO_WIDGET_BASE) {
    if (set && exclusive_base(w)) KWO_Message(KWO_M_WIDGET_EXCLUSIVE_BASE, MSG_LONGJMP);
    if (!set) unset_children(w, nullptr);
    return;
  }
  if (w->type != KWO_WIDGET_BUTTON) return;
  const bool radio = in_exclusive_base(w) && !w->native->checked_menu;
  if (radio && set) {
    // Only the set button of a radio group is a tab stop.
    for (WIDGET_REC *c = w->parent->first_child; c; c = c->next_sibling)
      if (c->native) c->native->tab_nav &= ~(kNavTabStop | kNavTabMode);
    w->native->tab_nav |= kNavTabStop | kNavTabMode;
  }
  set_button_bit(w, set != 0);
  if (radio && set) unset_children(w->parent, w);
  if (w->main_window && KWO_WinVWindowGet(w->main_window)) vw_damage(w->main_window);
  if (menu_button(w)) KWO_WinMenuItemUpdate(w);  // its entry's check mark
}

KWO_EXPORT void KWO_WinWidgetSetImage(WIDGET_REC *w, KWO_VARIABLE *image) {
  // Only a menu entry with a text label carries an entry image.
  if (!w || !w->native || w->type != KWO_WIDGET_BUTTON || !image) return;
  if (!(w->state & KWO_WSTATE_MENU_ENTRY) || w->native->label_kind == 2) return;
  KWO_VARIABLE *copy = KWO_WinOwnedCopy(image, "menu image");
  KWO_WinOwnedFree(&w->native->image);
  w->native->image = copy;
  KWO_WinMenuItemUpdate(w);
}

KWO_EXPORT int KWO_WinWidgetGetButtonSet(WIDGET_REC *w) {
  return w && w->native && (w->native->creation_flags & kAttrButtonSet) ? 1 : 0;
}
// ---- services of fonts, windows and the clipboard

KWO_EXPORT void KWO_WinCenterWindow(KWO_WINDOW window) {
  const KWO_VWINDOW *v = window ? KWO_WinVWindowGet(window) : nullptr;
  if (!v) return;
  const kwo_win::Display &d = kwo_win::display();
  const int w = v->w, h = v->h;
  KWO_WinVWindowMove(window, d.width / 2 - w / 2, d.height / 2 - h / 2, w, h);
  KWO_WinVWindowDamage(window, 0, 0, w, h);
}

KWO_EXPORT void KWO_BitmapCenter(const uint8_t *src, int64_t sw, int64_t sh, uint8_t *dst, int64_t dw, int64_t dh,
                                 int64_t *x_offset, int64_t *y_offset) {
  const int64_t xo = sw < dw ? (dw - sw) / 2 : 0, yo = sh < dh ? (dh - sh) / 2 : 0;
  if (x_offset) *x_offset = xo;
  if (y_offset) *y_offset = yo;
  if (!src || !dst || sw <= 0 || sh <= 0) return;
  // Only the part of the source that fits is copied.
  const int64_t cw = std::min(sw, dw - xo), ch = std::min(sh, dh - yo);
  for (int64_t y = 0; y < ch; ++y)
    for (int64_t x = 0; x < cw; ++x) {
      const int64_t s = y * sw + x, t = (y + yo) * dw + (x + xo);
      const bool bit = (src[s >> 3] >> (7 - (s & 7))) & 1;
      const auto mask = static_cast<uint8_t>(0x80u >> (t & 7));
      if (bit) dst[t >> 3] = static_cast<uint8_t>(dst[t >> 3] | mask);
      else dst[t >> 3] = static_cast<uint8_t>(dst[t >> 3] & ~mask);
    }
}

KWO_EXPORT void KWO_WinClipboardSetText(const char *text, KWO_MEMINT length) {
  kwo_win::ClipImage &c = kwo_win::clipboard();
  c.w = c.h = 0;
  c.px.clear();
  c.text.assign(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0);
  c.has_text = true;
}

KWO_EXPORT const char *KWO_WinClipboardGetText(KWO_MEMINT *length) {
  const kwo_win::ClipImage &c = kwo_win::clipboard();
  if (length) *length = c.has_text ? static_cast<KWO_MEMINT>(c.text.size()) : 0;
  return c.has_text ? c.text.c_str() : nullptr;
}

KWO_EXPORT int KWO_WinClipboardHasPicture(void) {
  const kwo_win::ClipImage &c = kwo_win::clipboard();
  return !c.has_text && c.w > 0 && c.h > 0;
}

KWO_EXPORT void KWO_WinTextExtentSize(kwo_win::Font *font, const char *text, KWO_MEMINT length, int size[2]) {
  size[0] = size[1] = 0;
  if (!text) return;
  const std::string s(text, length > 0 ? static_cast<size_t>(length) : 0);
  KWO_WIN_TEXTMETRIC m{};
  KWO_WinTextExtent(&m, s.c_str(), font, &size[0], &size[1]);
}

KWO_EXPORT int KWO_WinTextWidth(kwo_win::Font *font, const char *text, KWO_MEMINT length) {
  int size[2];
  KWO_WinTextExtentSize(font, text, length, size);
  return size[0];
}
}
