// Realize: one walk over a widget tree makes the virtual windows of every
// widget that has none yet and moves those of widgets that have them, so the
// same walk is the re-layout of a realized hierarchy. Top-level bases are
// placed on the monitors (centred on their leader, clamped to a work area).
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_ogdraw.h"
#include "wintoolkit/wtk_drag.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ddevices/win_widget.h"
#include "kwo.h"
#include "kwo/exec.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "runtime/longjump.h"
#include "widgets/gui_view.h"
#include "widgets/wevents.h"
#include "wincontrols/table_ctl.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/monitors.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_tabs.h"

namespace {

// Option bits of the widget record that realize reads.
constexpr uint64_t kOptMenuBar = 0x1;
constexpr uint64_t kOptToolWindow = 0x20;
constexpr uint64_t kOptModal = 0x400000;
constexpr uint64_t kOptFloating = 0x1000000;
constexpr uint64_t kOptContextNotRealized = 0x80000000ULL;
constexpr uint64_t kOptSecondPass = 0x400000000ULL;
// A slider's SUPPRESS_VALUE in its creation flags.
constexpr KWO_ULONG kCfSuppressValue = 0x4;
constexpr KWO_ULONG kTtsAlwaysTip = 0x1;
constexpr KWO_ULONG kWsExClientEdge = 0x200;
constexpr KWO_ULONG kEsReadOnly = 0x800;
constexpr uint64_t kOptEditable = 0x400;

KWO_WINDOW g_last_top = 0;
int g_depth = 0;  // walks running
int g_refused = 0;  // children destroyed by the walks because they could not be made
bool g_moves_only = false;  // a walk that moves what is made and makes nothing

struct Walking {
  Walking() { ++g_depth; }
  ~Walking() { --g_depth; }
};

bool realized(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_REALIZED) != 0; }
bool destroyed(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_DESTROYED) != 0; }
bool is_top(const WIDGET_REC *w) { return w->top == w; }

std::unordered_map<KWO_ULONG, KWO_WINDOW> &stub_areas() {
  static auto *areas = new std::unordered_map<KWO_ULONG, KWO_WINDOW>();
  return *areas;
}

WTK_REALIZE *rz(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return nullptr;
  if (!n->realize) {
    void *mem = KWO_MemAllocMSG_LONGJMP(sizeof(WTK_REALIZE), "widget realize record");
    n->realize = new (mem) WTK_REALIZE{};
  }
  return n->realize;
}

int clamp16(long long v) { return static_cast<int>(std::clamp<long long>(v, -32768, 32767)); }

// Negative sizes become 0 before a realized widget's windows move.
void clamp_sizes(WIDGET_REC *w) {
  w->xsize = std::max<KWO_INT>(w->xsize, 0);
  w->ysize = std::max<KWO_INT>(w->ysize, 0);
  w->req_scr_xsize = std::max(w->req_scr_xsize, 0);
  w->req_scr_ysize = std::max(w->req_scr_ysize, 0);
  if (WIDGET_NATIVE *n = w->native) {
    n->req_xsize = std::max(n->req_xsize, 0);
    n->req_ysize = std::max(n->req_ysize, 0);
  }
}

// The string a label, button or text shows: a scalar string value, else null.
const char *value_text(const WIDGET_REC *w) {
  const KWO_VARIABLE *v = w->native ? w->native->value : nullptr;
  if (!v || v->type != TYP_STRING || (v->flags & VAR_ARRAY)) return nullptr;
  return v->value.str.slen ? v->value.str.s : "";
}

const char *string_of(const KWO_STRING &s) { return s.slen ? s.s : nullptr; }

void text_size(const char *text, int *width, int *height) {
  KWO_WIN_TEXTMETRIC m;
  *width = *height = 0;
  KWO_WinTextExtent(&m, text ? text : "", nullptr, width, height);
}

int metric(int index) { return KWO_WinSystemMetric(index); }

KWO_WINDOW parent_inner(const WIDGET_REC *w) {
  return w->parent && w->parent != &WIDGET_ROOT ? w->parent->inner_window : 0;
}

// One window of the widget; the visible and disabled bits follow the style.
KWO_WINDOW make(WIDGET_REC *w, KWO_WINDOW parent, int kind, int x, int y, int width, int height, KWO_ULONG style,
                const char *title) {
  KWO_WINDOW h =
      KWO_WinVWindowMake(parent, kind, w->id, x, y, std::max(width, 0), std::max(height, 0), style, title);
  if (!h) KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
  KWO_ULONG state = 0;
  if (style & WTK_WS_VISIBLE) state |= KWO_VW_VISIBLE;
  if (style & WTK_WS_DISABLED) state |= KWO_VW_DISABLED;
  if (state) KWO_WinVWindowSetState(h, state, 0);
  return h;
}

void set_windows(WIDGET_REC *w, KWO_WINDOW main, KWO_WINDOW inner) {
  w->main_window = main;
  w->inner_window = inner;
  w->state |= KWO_WSTATE_REALIZED;
}

// Widgets that live in a menu have no window: the menu holds them.
void mark_menu_realized(WIDGET_REC *w) {
  w->state |= KWO_WSTATE_REALIZED;
  for (WIDGET_REC *k = w->first_child; k; k = k->next_sibling) mark_menu_realized(k);
}

bool is_menu_item(const WIDGET_REC *w) {
  return (w->state & KWO_WSTATE_MENU_ENTRY) && w->native && w->native->style == 0;
}

void move_main(WIDGET_REC *w, int width, int height) {
  KWO_WinVWindowMove(w->main_window, w->xoffset, w->yoffset, std::max(width, 0), std::max(height, 0));
}

int explicit_or(KWO_LONG given, int size) { return given > 0 ? static_cast<int>(given) : size; }

// ---- Geometry ----

// ---- Scrolling ----

// The scroll area of a base: its x and y sizes, the screen size when none.
void scroll_area(const WIDGET_REC *b, int *width, int *height) {
  const WIDGET_NATIVE *n = b->native;
  *width = n && n->req_xsize > 0 ? static_cast<int>(n->req_xsize) : b->xsize;
  *height = n && n->req_ysize > 0 ? static_cast<int>(n->req_ysize) : b->ysize;
}

// The client rectangle of a base: its screen size less the menu bar, a
// child base's frame and the scroll bars the area needs.
void client_size(WIDGET_REC *b, int *cw, int *ch) {
  WIDGET_NATIVE *n = b->native;
  WTK_REALIZE *r = rz(b);
  int w = b->xsize, h = b->ysize;
  if (is_top(b)) h -= r->menu_height;
  else if (n->frame > 0) w -= 2 * n->frame, h -= 2 * n->frame;
  KWO_ULONG &flags = KWO_WinGeomOf(b)->size_flags;
  flags &= ~0xC0u;
  if (n->scroll) {
    int aw, ah;
    scroll_area(b, &aw, &ah);
    if (w < aw) h -= metric(KWO_SM_CYHSCROLL), flags |= 0x40;
    if (h < ah) w -= metric(KWO_SM_CXVSCROLL), flags |= 0x80;
  }
  *cw = std::max(w, 0);
  *ch = std::max(h, 0);
}

// Ranges 0..size - 1 with the client size as page and the given positions.
void scroll_set_ranges(WIDGET_REC *w, int xpos, int ypos, int xsize, int ysize, int cw, int ch) {
  WTK_REALIZE *r = rz(w);
  r->hbar = WTK_SCROLLBAR{0, std::max(xsize - 1, 0), cw, xpos};
  r->vbar = WTK_SCROLLBAR{0, std::max(ysize - 1, 0), ch, ypos};
}

// Keeps the scroll client's origin while the area still covers the client
// rectangle, else pulls it back; then sizes it to the area.
void place_scroll_client(WIDGET_REC *b) {
  KWO_WINDOW client = b->inner_window;
  const KWO_VWINDOW *v = KWO_WinVWindowGet(client);
  if (!v) return;
  int aw, ah, cw, ch;
  scroll_area(b, &aw, &ah);
  client_size(b, &cw, &ch);
  int x = std::min<int>(v->x, 0), y = std::min<int>(v->y, 0);
  if (-x + cw > aw) x = std::min(cw - aw, 0);
  if (-y + ch > ah) y = std::min(ch - ah, 0);
  KWO_WinVWindowMove(client, x, y, aw, ah);
  scroll_set_ranges(b, -x, -y, aw, ah, cw, ch);
}

// ---- Bases ----

WIDGET_REC *leader_of(WIDGET_REC *b) {
  const KWO_ULONG id = b->native ? b->native->group_leader : 0;
  WIDGET_REC *l = id ? KWO_WidgetHashFind(nullptr, id) : nullptr;
  if (!l || destroyed(l)) return nullptr;
  return l->top && l->top != b ? l->top : nullptr;
}

WIDGET_REC *menu_bar_of(WIDGET_REC *b) {
  WIDGET_REC *k = b->first_child;
  return k && k->type == KWO_WIDGET_BASE && (k->options & kOptMenuBar) ? k : nullptr;
}

void disable(KWO_WINDOW w, bool off) {
  if (off) KWO_WinVWindowSetState(w, KWO_VW_DISABLED, 0);
  else KWO_WinVWindowSetState(w, 0, KWO_VW_DISABLED);
}

// Places a top-level base: centred on its leader (floating or modal at
// 0, 0), at the corner of its leader's monitor (neither offset given), and
// kept on a work area otherwise.
void place_top_base(WIDGET_REC *b, WIDGET_REC *leader, bool dialog) {
  WIDGET_NATIVE *n = b->native;
  int x = b->xoffset, y = b->yoffset;
  const KWO_VWINDOW *lv = leader ? KWO_WinVWindowGet(leader->main_window) : nullptr;
  bool clamp = true;
  if (dialog) {
    if (lv && x == 0 && y == 0)
      KWO_WinCentreOnLeader(lv->x, lv->y, lv->w, lv->h, b->xsize, b->ysize, &x, &y);
  } else if (!(n->given & 0x3) && lv) {
    const auto &mons = kwo_wt::virtual_monitors();
    if (!mons.empty()) {
      const int m = kwo_wt::monitor_at(mons, lv->x, lv->y);
      x = mons[static_cast<size_t>(m)].r.x;
      y = mons[static_cast<size_t>(m)].r.y;
    }
    clamp = false;
  }
  if (clamp) KWO_WinClampToWorkArea(&x, &y, b->xsize, b->ysize);
  n->given &= ~0x3u;
  b->xoffset = clamp16(x);
  b->yoffset = clamp16(y);
}

void create_base(WIDGET_REC *b);

void create_tooltip(WIDGET_REC *b) {
  WTK_REALIZE *r = rz(b);
  r->tooltip = make(b, b->main_window, KWO_VW_POPUP, 0, 0, 10, 10, WTK_WS_POPUP | kTtsAlwaysTip, nullptr);
  int nw, nh;
  text_size("n", &nw, &nh);
  r->tip_width = nw < 9 ? 240 : 20 * nw;
}

void create_base(WIDGET_REC *b) {
  WIDGET_NATIVE *n = b->native;
  WTK_REALIZE *r = rz(b);
  KWO_ULONG style = n->style;
  if (!n->mapped) style &= ~WTK_WS_VISIBLE;
  const bool top = is_top(b);
  const bool modal = (b->options & kOptModal) != 0, floating = (b->options & kOptFloating) != 0;
  WIDGET_REC *bar = top ? menu_bar_of(b) : nullptr;
  if (bar && b->req_scr_ysize <= 0) {
    r->menu_height = KWO_WinMenuBarHeight(bar, b->xsize);
    b->ysize = clamp16(b->ysize + r->menu_height);
  }
  r->ex_style = 0;
  if (modal || (floating && (n->frame_restrictions & 0x4))) r->ex_style |= WTK_WS_EX_DLGMODALFRAME;
  if (b->options & kOptToolWindow) r->ex_style |= WTK_WS_EX_TOOLWINDOW;
  WIDGET_REC *leader = nullptr;
  if (top) {
    leader = leader_of(b);
    if ((floating || modal) && leader && !realized(leader)) {
      KWO_WidgetUpdateGeometry(leader);
      create_base(leader);
      KWO_WinWidgetRelayout(leader);
    }
    if (leader && !realized(leader)) leader = nullptr;
    place_top_base(b, leader, floating || modal);
  }
  const char *title = string_of(n->title);
  // The first top-level base shown brings up the screen, when there is one.
  if (top) KWO_GuiPresenterEnsure();
  KWO_WINDOW main = make(b, top ? 0 : parent_inner(b), top ? KWO_VW_TOP_BASE : KWO_VW_BASE, b->xoffset,
                         b->yoffset, b->xsize, b->ysize, style, title ? title : "KWO");
  set_windows(b, main, main);
  b->state &= ~KWO_WSTATE_REALIZED;  // realized once the whole base is made
  if (top) g_last_top = main;
  if (modal) KWO_WinVWindowSetState(main, KWO_VW_MODAL, 0);
  if (bar) {
    // The menu bar is a menu of the menu model, filled from its entries.
    KWO_WINDOW menu = KWO_WinMenuCreate(0);
    set_windows(bar, menu, menu);
    KWO_WinMenuAppendItems(menu, bar->first_child);
  }
  if (modal) {
    if (leader && (leader->options & kOptModal)) {
      disable(leader->inner_window, true);
    } else {
      for (WIDGET_REC *t = WIDGET_ROOT.first_child; t; t = t->next_sibling)
        if (t != b && !destroyed(t) && t->inner_window) disable(t->inner_window, true);
    }
  }
  if (n->scroll) {
    int aw, ah, cw, ch;
    scroll_area(b, &aw, &ah);
    KWO_WINDOW client =
        make(b, main, KWO_VW_BASE, 0, 0, aw, ah, WTK_WS_CHILD | WTK_WS_VISIBLE | WTK_WS_CLIPCHILDREN, nullptr);
    if (!KWO_WinPropSetFrame(main, client) || !KWO_WinPropSetFrame(client, main))
      KWO_Message(KWO_M_WIDGET_SETPROPERTY, MSG_LONGJMP);
    b->inner_window = client;
    client_size(b, &cw, &ch);
    scroll_set_ranges(b, 0, 0, aw, ah, cw, ch);
    n->scroll_needed = 1;
  }
  if (top) create_tooltip(b);
  b->state |= KWO_WSTATE_REALIZED;
  if (top) {
    // The host raises the new window; a tool window or menu bar repaints.
    KWO_UicbSetForegroundWindow(reinterpret_cast<void *>(static_cast<uintptr_t>(main)));
    if (bar || (b->options & kOptToolWindow)) KWO_WinVWindowDamage(main, 0, 0, b->xsize, b->ysize);
  }
}

void move_base(WIDGET_REC *b) {
  clamp_sizes(b);
  if (b->options & kOptMenuBar) return;
  move_main(b, b->xsize, b->ysize);
  if (b->native && b->native->scroll) place_scroll_client(b);
}

// ---- Controls ----

void create_button(WIDGET_REC *c, const char *fallback) {
  WIDGET_NATIVE *n = c->native;
  const char *text = n->label_kind == 2 ? "BITMAP" : n->label_kind == 1 && value_text(c) ? value_text(c) : fallback;
  KWO_WINDOW h = make(c, parent_inner(c), KWO_VW_CONTROL, c->xoffset, c->yoffset, c->xsize, c->ysize, n->style, text);
  set_windows(c, h, h);
  if (c->tooltip_len > 0 && KWO_WidgetToolkit.set_tooltip) KWO_WidgetToolkit.set_tooltip(c);
  if (c->accel.key) KWO_WinAccelTableAdd(c, c->accel.modifiers, c->accel.key, 0);
}

void create_menu_button(WIDGET_REC *c) {
  if (realized(c)) return;
  if (is_menu_item(c)) {
    mark_menu_realized(c);
    return;
  }
  create_button(c, "Menu");
  KWO_WINDOW popup = KWO_WinMenuCreate(1);
  c->inner_window = popup;
  KWO_WinMenuAppendItems(popup, c->first_child);
}

struct SliderRects {
  kwo_wt::Rect bar, label, title;
  bool has_label = false, has_title = false;
  std::string value;
};

void slider_rects(const WIDGET_REC *c, SliderRects *s) {
  const WIDGET_NATIVE *n = c->native;
  const int x = c->xoffset, y = c->yoffset, w = c->xsize, h = c->ysize;
  if (n->vertical) s->bar = {x + w - metric(KWO_SM_CXVSCROLL), y, metric(KWO_SM_CXVSCROLL), h};
  else s->bar = {x, y + h - metric(KWO_SM_CYHSCROLL), w, metric(KWO_SM_CYHSCROLL)};
  s->has_title = n->title.slen > 0;
  s->value = std::to_string(n->slider_value);
  if (!(n->creation_flags & kCfSuppressValue)) {
    s->has_label = true;
    int w1, w2, th;
    text_size(std::to_string(n->minimum).c_str(), &w1, &th);
    text_size(std::to_string(n->maximum).c_str(), &w2, &th);
    const int lw = std::max(w1, w2);
    if (n->vertical)
      s->label = {s->bar.x - lw, s->bar.y + static_cast<int>((s->bar.h - th) * 0.5), lw, th};
    else
      s->label = {s->bar.x + static_cast<int>((s->bar.w - lw) * 0.5), s->bar.y - (s->has_title ? 2 : 1) * th, lw, th};
  }
  if (s->has_title) {
    int tw, th;
    text_size(n->title.s, &tw, &th);
    if (n->vertical) {
      s->title = {x, y, tw, th};
    } else {
      s->bar.y -= th;
      s->title = {x, y + h - th, tw, th};
    }
  }
}

// The thumb of a slider's bar, on a 0..10000 range from the first stored
// end; rounded up, as the value slots and the input rules round.
void slider_thumb(WIDGET_REC *c) {
  const WIDGET_NATIVE *n = c->native;
  WTK_REALIZE *r = rz(c);
  const double lo = static_cast<double>(n->minimum), hi = static_cast<double>(n->maximum);
  const double span = hi == lo ? 1.0 : hi - lo;
  const double p = std::ceil((static_cast<double>(n->slider_value) - lo) * 10000.0 / span);
  r->hbar = WTK_SCROLLBAR{0, 10000, 1, static_cast<int>(std::clamp(p, 0.0, 10000.0))};
}

void create_slider(WIDGET_REC *c) {
  WIDGET_NATIVE *n = c->native;
  // The first stored end is the value at the top of a vertical slider.
  if (n->vertical) std::swap(n->minimum, n->maximum);
  SliderRects s;
  slider_rects(c, &s);
  const KWO_WINDOW parent = parent_inner(c);
  const KWO_ULONG label_style = WTK_CHILD_STYLE | 0x80 | 0x1;  // no prefix, centred
  KWO_WINDOW label = 0, title = 0;
  if (s.has_label)
    label = make(c, parent, KWO_VW_CONTROL, s.label.x, s.label.y, s.label.w, s.label.h, label_style, s.value.c_str());
  if (s.has_title)
    title = make(c, parent, KWO_VW_CONTROL, s.title.x, s.title.y, s.title.w, s.title.h, WTK_CHILD_STYLE | 0x80 | 0xC,
                 n->title.s);
  KWO_WINDOW bar = make(c, parent, KWO_VW_CONTROL, s.bar.x, s.bar.y, s.bar.w, s.bar.h, n->style & ~WTK_WS_DISABLED,
                        nullptr);
  if ((label && !KWO_WinPropSetSliderValueLabel(bar, label)) || (title && !KWO_WinPropSetSliderTitleLabel(bar, title)))
    KWO_Message(KWO_M_WIDGET_SETPROPERTY, MSG_LONGJMP);
  set_windows(c, bar, bar);
  slider_thumb(c);
}

void move_slider(WIDGET_REC *c) {
  clamp_sizes(c);
  SliderRects s;
  slider_rects(c, &s);
  const KWO_WINDOW bar = c->main_window;
  if (KWO_WINDOW l = KWO_WinPropGetSliderValueLabel(bar)) KWO_WinVWindowMove(l, s.label.x, s.label.y, s.label.w, s.label.h);
  if (KWO_WINDOW t = KWO_WinPropGetSliderTitleLabel(bar)) KWO_WinVWindowMove(t, s.title.x, s.title.y, s.title.w, s.title.h);
  KWO_WinVWindowMove(bar, s.bar.x, s.bar.y, s.bar.w, s.bar.h);
  if (c->top->native && c->top->native->mapped) slider_thumb(c);
}

void create_text(WIDGET_REC *c) {
  WIDGET_NATIVE *n = c->native;
  int width = explicit_or(c->req_scr_xsize, c->xsize), height = explicit_or(c->req_scr_ysize, c->ysize);
  if (c->req_scr_xsize > 0 && c->req_scr_xsize < c->xsize) width = c->xsize = clamp16(c->xsize - 2 * metric(KWO_SM_CXEDGE));
  if (c->req_scr_ysize > 0 && c->req_scr_ysize < c->ysize) height = c->ysize = clamp16(c->ysize - 2 * metric(KWO_SM_CYEDGE));
  const KWO_ULONG style = n->style | ((c->options & kOptEditable) ? 0 : kEsReadOnly);
  KWO_WINDOW h = make(c, parent_inner(c), KWO_VW_CONTROL, c->xoffset, c->yoffset + 1, width, height, style,
                      value_text(c));
  if (n->frame > 0) rz(c)->ex_style |= kWsExClientEdge;
  set_windows(c, h, h);
}

void move_explicit(WIDGET_REC *c) {
  clamp_sizes(c);
  move_main(c, explicit_or(c->req_scr_xsize, c->xsize), explicit_or(c->req_scr_ysize, c->ysize));
}

void create_simple(WIDGET_REC *c, int kind, const char *title) {
  KWO_WINDOW h = make(c, parent_inner(c), kind, c->xoffset, c->yoffset, c->xsize, c->ysize, c->native ? c->native->style : WTK_CHILD_STYLE, title);
  set_windows(c, h, h);
}

void move_simple(WIDGET_REC *c) {
  clamp_sizes(c);
  move_main(c, c->xsize, c->ysize);
}

// Droplist: a frame holding the title and the box; combobox: the box alone.
void drop_rects(WIDGET_REC *c, kwo_wt::Rect *title, kwo_wt::Rect *box) {
  const WIDGET_NATIVE *n = c->native;
  int lw = 0, lh = 0;
  if (c->type == KWO_WIDGET_DROPLIST && n->title.slen) text_size(n->title.s, &lw, &lh);
  // The title is centred on the closed box, which stays at the top when a
  // layout stretches the widget.
  const WTK_GEOM *g = KWO_WinGeomOf(c);
  const int closed = g && g->box_height > 0 ? std::min<int>(static_cast<int>(g->box_height), c->ysize) : c->ysize;
  *title = {0, (closed - lh - 1) / 2 + 1, lw, lh};
  const int list_height = n->list_height > 0 ? static_cast<int>(n->list_height) : c->ysize;
  *box = {lw, 0, std::max(c->xsize - lw, 0), list_height};
}

void create_drop(WIDGET_REC *c) {
  WIDGET_NATIVE *n = c->native;
  WTK_REALIZE *r = rz(c);
  KWO_ULONG frame_style = WTK_CHILD_STYLE | (n->frame > 0 ? WTK_WS_BORDER : 0) | (n->style & WTK_WS_DISABLED);
  KWO_WINDOW frame = make(c, parent_inner(c), KWO_VW_CONTROL, c->xoffset, c->yoffset, c->xsize, c->ysize, frame_style, nullptr);
  set_windows(c, frame, frame);
  kwo_wt::Rect t, b;
  drop_rects(c, &t, &b);
  if (c->type == KWO_WIDGET_DROPLIST)
    r->title_label = make(c, frame, KWO_VW_CONTROL, t.x, t.y, t.w, t.h, WTK_CHILD_STYLE | 0x1, string_of(n->title));
  r->control = make(c, frame, KWO_VW_CONTROL, b.x, b.y, b.w, b.h, WTK_CHILD_STYLE | WTK_WS_VSCROLL, nullptr);
}

void move_drop(WIDGET_REC *c) {
  clamp_sizes(c);
  move_main(c, c->xsize, c->ysize);
  WTK_REALIZE *r = rz(c);
  kwo_wt::Rect t, b;
  drop_rects(c, &t, &b);
  if (r->title_label) KWO_WinVWindowMove(r->title_label, t.x, t.y, t.w, t.h);
  KWO_WinVWindowMove(r->control, b.x, b.y, b.w, b.h);
  c->native->list_height = b.h;
}

// ---- Draw widgets ----

// The graphics window's size: the screen size without scrolling (inside
// a border), the drawing area when scrolling, the visible part of it with
// application scrolling.
void draw_window_size(const WIDGET_REC *c, int *width, int *height) {
  const WIDGET_NATIVE *n = c->native;
  if (n->app_scroll) {
    *width = n->req_xsize > 0 && n->req_xsize < n->draw_xsize ? static_cast<int>(n->req_xsize) : static_cast<int>(n->draw_xsize);
    *height = n->req_ysize > 0 && n->req_ysize < n->draw_ysize ? static_cast<int>(n->req_ysize) : static_cast<int>(n->draw_ysize);
  } else if (n->scroll) {
    *width = static_cast<int>(n->req_xsize);
    *height = static_cast<int>(n->req_ysize);
  } else {
    const int border = (n->style & WTK_WS_BORDER) ? 2 : 0;
    *width = c->xsize - border;
    *height = c->ysize - border;
  }
  *width = std::max(*width, 1);
  *height = std::max(*height, 1);
}

// Makes the draw widget's windows; false when its picture cannot be made.
bool create_draw(WIDGET_REC *c) {
  WIDGET_NATIVE *n = c->native;
  WTK_REALIZE *r = rz(c);
  if (WTK_REALIZE *tr = rz(c->top)) tr->graphics_level = n->direct_graphics ? 1 : 2;
  int width, height;
  draw_window_size(c, &width, &height);
  const bool scrolls = n->scroll || n->app_scroll;
  KWO_ULONG style = n->style;
  if (scrolls) style &= ~WTK_WS_BORDER;
  if (n->direct_graphics) {
    r->draw_index = KWO_GrWinWidgetWindowNew(c->id, width, height, static_cast<int>(n->retain));
    if (r->draw_index < 0) return false;
  } else {
    kwo_wtk::og_draw_create(c, width, height);
  }
  KWO_WINDOW parent = parent_inner(c);
  int x = c->xoffset, y = c->yoffset;
  if (scrolls) {
    r->scroll_frame = make(c, parent, KWO_VW_CONTROL, x, y, c->xsize, c->ysize,
                           WTK_CHILD_STYLE | (n->style & WTK_WS_BORDER), nullptr);
    parent = r->scroll_frame;
    x = y = 0;
  }
  KWO_WINDOW h = make(c, parent, n->direct_graphics ? KWO_VW_DRAW : KWO_VW_OG_RASTER, x, y, width, height, style,
                      nullptr);
  if (scrolls) {
    if (!KWO_WinPropSetFrame(h, r->scroll_frame) || !KWO_WinPropSetFrame(r->scroll_frame, h))
      KWO_Message(KWO_M_WIDGET_SETPROPERTY, MSG_LONGJMP);
    const int vw = static_cast<int>(n->draw_xsize), vh = static_cast<int>(n->draw_ysize);
    r->hbar = WTK_SCROLLBAR{0, std::max(static_cast<int>(n->req_xsize) - 1, 0), vw, 0};
    r->vbar = WTK_SCROLLBAR{0, std::max(static_cast<int>(n->req_ysize) - 1, 0), vh, 0};
  }
  set_windows(c, h, h);
  if (c->tooltip_len > 0 && KWO_WidgetToolkit.set_tooltip) KWO_WidgetToolkit.set_tooltip(c);
  return true;
}

// The picture follows the graphics window's size, as a window's backing
// store follows its size: a direct-graphics raster keeps what it shows at
// its top left, a window object takes the new dimensions.
void picture_follows(WIDGET_REC *c) {
  int width, height;
  draw_window_size(c, &width, &height);
  if (!c->native->direct_graphics) {
    kwo_wtk::og_draw_resize(c, width, height);
    return;
  }
  // A raster that cannot be had leaves the old one.
  const int index = rz(c)->draw_index;
  if (index >= 0 && !KWO_GrWinWidgetResize(index, width, height))
    KWO_Message(KWO_M_CNTGETMEM, MSG_RET, "For backing store");
}

void move_draw(WIDGET_REC *c) {
  clamp_sizes(c);
  WTK_REALIZE *r = rz(c);
  if (!r->scroll_frame) {
    move_main(c, c->xsize, c->ysize);
    picture_follows(c);
    return;
  }
  KWO_WinVWindowMove(r->scroll_frame, c->xoffset, c->yoffset, c->xsize, c->ysize);
  const KWO_VWINDOW *v = KWO_WinVWindowGet(c->main_window);
  if (!v) return;
  int width, height;
  draw_window_size(c, &width, &height);
  int x = 0, y = 0;
  if (!c->native->app_scroll) {
    // Keep the origin unless the view would show beyond the picture.
    x = std::max(std::min<int>(v->x, 0), std::min(c->xsize - width, 0));
    y = std::max(std::min<int>(v->y, 0), std::min(c->ysize - height, 0));
  }
  KWO_WinVWindowMove(c->main_window, x, y, width, height);
  r->hbar.pos = -x;
  r->vbar.pos = -y;
  picture_follows(c);
}

// ---- The walk ----

void set_insensitive(WIDGET_REC *c) {
  if (KWO_WidgetToolkit.set_sensitive) KWO_WidgetToolkit.set_sensitive(c, 0);
  else if (c->main_window) KWO_WinVWindowSetState(c->main_window, KWO_VW_DISABLED, 0);
}

bool walk(WIDGET_REC *base);

// A tab's pages: each new one gets its tab item (shown only when it is the
// only page), then the current page is shown.
void walk_pages(WIDGET_REC *tab, bool *stopped) {
  for (WIDGET_REC *p = tab->first_child; p && !*stopped;) {
    WIDGET_REC *next = p->next_sibling;
    if (p->type == KWO_WIDGET_BASE && (realized(p) || !g_moves_only)) {
      if (!realized(p)) KWO_WinTabAddPage(p);
      if (!walk(p)) *stopped = true;
    }
    p = next;
  }
  KWO_WinWidgetSetTabCurrent(tab, KWO_WinWidgetGetTabCurrent(tab), 1);
}

// One child of a base; false when the walk must stop.
bool realize_child(WIDGET_REC *c) {
  const bool R = realized(c);
  if (!R && g_moves_only) return true;
  switch (c->type) {
    case KWO_WIDGET_BASE:
      if (c->options & KWO_WOPT_CONTEXT_MENU) {
        if (R) clamp_sizes(c);  // its popup is made when first shown
        return true;
      }
      return walk(c);
    case KWO_WIDGET_BUTTON:
      if (is_menu_item(c)) {
        if (!R) mark_menu_realized(c);
      } else if (R) {
        move_simple(c);
      } else if (c->native->button_kind == 2) {
        create_menu_button(c);
      } else {
        create_button(c, "Button");
      }
      // Entries added to a realized pull-down join its menu.
      if (R && c->first_child && KWO_WinMenuGet(c->inner_window)) KWO_WinMenuAppendItems(c->inner_window, c->first_child);
      return true;
    case KWO_WIDGET_SLIDER:
      R ? move_slider(c) : create_slider(c);
      return true;
    case KWO_WIDGET_TEXT:
      R ? move_explicit(c) : create_text(c);
      return true;
    case KWO_WIDGET_DRAW:
      if (R) {
        move_draw(c);
        return true;
      }
      {
        // A picture the screen cannot show is refused before anything of
        // it is made.
        int width, height;
        draw_window_size(c, &width, &height);
        const bool size_ok = KWO_GrWinSizeOk(width, height, 1);
        if (size_ok && create_draw(c)) {
          kwo_drag::realized(c);
          return true;
        }
        // The widget goes and the walk stops here: later siblings stay
        // unrealized, and the statement fails.
        ++g_refused;
        KWO_WinWidgetDestroy(c);
        if (!size_ok) KWO_GrWinCheckSize(width, height, 1);
        KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
        return false;
      }
    case KWO_WIDGET_LABEL:
      if (R) move_simple(c);
      else create_simple(c, KWO_VW_CONTROL, value_text(c) ? value_text(c) : "Label");
      return true;
    case KWO_WIDGET_LIST:
      R ? move_explicit(c) : create_simple(c, KWO_VW_CONTROL, nullptr);
      return true;
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
      R ? move_drop(c) : create_drop(c);
      return true;
    case KWO_WIDGET_TABLE:
      // The table control makes its frame, grid and headers, and lays
      // them out again.
      if (R) {
        KWO_WinTableLayout(c);
      } else {
        KWO_WinTableRealize(c);
        c->state |= KWO_WSTATE_REALIZED;
      }
      return true;
    case KWO_WIDGET_PROPSHEET:
      R ? move_simple(c) : create_simple(c, KWO_VW_GRID, nullptr);
      return true;
    case KWO_WIDGET_TREE:
      // Nodes live in their root's grid.
      if (c->parent && c->parent->type == KWO_WIDGET_TREE) mark_menu_realized(c);
      else if (R) move_simple(c);
      else create_simple(c, KWO_VW_GRID, nullptr), mark_menu_realized(c);
      if (!R) kwo_drag::realized(c);
      return true;
    case KWO_WIDGET_TAB: {
      // The tab control fills the frame; the page container lies on its
      // display rectangle, below (beside) the tabs.
      KWO_LONG page[4] = {0, 0, c->xsize, c->ysize};
      KWO_WinTabAdjustRect(c, 0, page);
      const int px = page[0], py = page[1], pw = page[2] - page[0], ph = page[3] - page[1];
      if (R) {
        move_simple(c);
        KWO_WINDOW kids[2];
        if (KWO_WinVWindowChildren(c->main_window, kids, 2) >= 1) KWO_WinVWindowMove(kids[0], 0, 0, c->xsize, c->ysize);
        if (c->inner_window) KWO_WinVWindowMove(c->inner_window, px, py, pw, ph);
      } else {
        // The frame, the tab control in it and the page container.
        const KWO_ULONG frame = WTK_CHILD_STYLE | WTK_WS_CLIPCHILDREN | (c->native->style & WTK_WS_DISABLED);
        KWO_WINDOW h = make(c, parent_inner(c), KWO_VW_CONTROL, c->xoffset, c->yoffset, c->xsize, c->ysize, frame, nullptr);
        set_windows(c, h, h);
        make(c, c->main_window, KWO_VW_CONTROL, 0, 0, c->xsize, c->ysize, WTK_CHILD_STYLE, nullptr);
        c->inner_window = make(c, c->main_window, KWO_VW_BASE, px, py, pw, ph, WTK_CHILD_STYLE, nullptr);
      }
      bool stopped = false;
      walk_pages(c, &stopped);
      return !stopped;
    }
    case KWO_WIDGET_BROWSER:
      if (R) {
        move_simple(c);
        KWO_WidgetBrowser_Move(c);
      } else {
        create_simple(c, KWO_VW_CONTROL, nullptr);
        KWO_WidgetBrowser_Realize(c);
      }
      return true;
    case KWO_WIDGET_ACTIVEX:
      if (R) {
        move_explicit(c);
        return true;
      }
      // No component objects exist here: the control goes, so that later
      // walks over its base do not fail again.
      ++g_refused;
      KWO_WinWidgetDestroy(c);
      KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
      return false;
    default:  // stubs
      if (c->type == KWO_WIDGET_STUB) {
        // An area of its own, in which the caller makes its windows, unless
        // it gave the stub windows of its own before.
        const KWO_WINDOW area = KWO_WinStubArea(c);
        if (R) {
          if (area && c->main_window == area) move_simple(c);
        } else if (!c->main_window) {
          create_simple(c, KWO_VW_STUB, nullptr);
          stub_areas()[c->id] = c->main_window;
        }
      }
      c->state |= KWO_WSTATE_REALIZED;
      return true;
  }
}

bool walk(WIDGET_REC *base) {
  if (base->options & kOptContextNotRealized) return true;
  if (!realized(base) && g_moves_only) return true;
  if (realized(base)) move_base(base);
  else create_base(base);
  bool stopped = false;
  if (base->options & kOptMenuBar) {
    KWO_WinMenuAppendItems(base->inner_window, base->first_child);
  } else {
    for (WIDGET_REC *c = base->first_child; c;) {
      WIDGET_REC *next = c->next_sibling;
      if (destroyed(c)) {
        c = next;
        continue;
      }
      const bool insensitive = c->native && (c->native->creation_flags & WTK_CF_INSENSITIVE);
      if (!realize_child(c)) {
        stopped = true;
        break;
      }
      if (insensitive) set_insensitive(c);
      c = next;
    }
  }
  const KWO_ULONG def = base->native ? base->native->default_button : 0;
  if (WIDGET_REC *d = def ? KWO_WidgetHashFind(nullptr, def) : nullptr) {
    if (const KWO_VWINDOW *v = d->main_window && realized(d) ? KWO_WinVWindowGet(d->main_window) : nullptr)
      KWO_WinVWindowSetStyle(d->main_window, v->style | WTK_BS_DEFPUSHBUTTON);
  }
  return !stopped;
}

// Widget events are off while a re-layout moves windows, whatever ends it.
struct EventsOff {
  EventsOff() { KWO_WinEventsEnabled = 0; }
  ~EventsOff() { KWO_WinEventsEnabled = 1; }
};

// The geometry of a top-level base and one walk over it. A child that
// cannot be made is destroyed and ends the walk with its error; what is
// made is laid out again without it first, so that no window keeps the
// size the refused child asked for (what comes after it stays unmade).
void walk_top(WIDGET_REC *top) {
  const int refused = g_refused;
  const KWO_ULONG id = top->id;
  try {
    Walking walking;
    KWO_WidgetUpdateGeometry(top);
    walk(top);
  } catch (const kwo::LongJump &) {
    // Looked up again: a kill routine of the refused child may have taken
    // the whole hierarchy.
    top = g_refused != refused ? KWO_WidgetHashFind(nullptr, id) : nullptr;
    if (top && !destroyed(top) && realized(top)) {
      Walking walking;
      g_moves_only = true;
      struct Reset {
        ~Reset() { g_moves_only = false; }
      } reset;
      KWO_WidgetUpdateGeometry(top);
      walk(top);
    }
    throw;
  }
}

}  // namespace

extern "C" {

KWO_EXPORT WTK_REALIZE *KWO_WinRealizeOf(WIDGET_REC *rec) { return rec && rec->native ? rec->native->realize : nullptr; }

KWO_EXPORT KWO_WINDOW KWO_WinStubArea(const WIDGET_REC *rec) {
  auto it = rec ? stub_areas().find(rec->id) : stub_areas().end();
  return it == stub_areas().end() ? 0 : it->second;
}

KWO_EXPORT KWO_WINDOW KWO_WinStubAreaTake(const WIDGET_REC *rec) {
  const KWO_WINDOW area = KWO_WinStubArea(rec);
  if (area) stub_areas().erase(rec->id);
  return area;
}

KWO_EXPORT KWO_WINDOW KWO_WinLastTopWindow(void) { return g_last_top; }

KWO_EXPORT int KWO_WinRealizeDepth(void) { return g_depth; }

KWO_EXPORT void KWO_WinRealizeWalk(WIDGET_REC *base) {
  Walking walking;
  if (base) walk(base);
}

KWO_EXPORT void KWO_WinWidgetRelayout(WIDGET_REC *rec) {
  if (!rec) return;
  EventsOff off;
  WIDGET_REC *top = rec->top;
  if (!top || !realized(top)) return;
  walk_top(top);
}

KWO_EXPORT void KWO_WinWidgetRealize(WIDGET_REC *rec) {
  if (!rec) return;
  WIDGET_REC *top = rec->top;
  if (realized(top)) {
    KWO_WinWidgetRelayout(rec);
    return;
  }
  walk_top(top);
  if (top->options & kOptSecondPass) {
    KWO_WinWidgetRelayout(top);
    top->options &= ~kOptSecondPass;
  }
}

KWO_EXPORT void KWO_WinCreateContextMenu(WIDGET_REC *b) {
  if (!b || realized(b) || !(b->options & KWO_WOPT_CONTEXT_MENU) || !b->native) return;
  Walking walking;
  b->options &= ~kOptContextNotRealized;
  KWO_WidgetUpdateGeometry(b);
  create_base(b);
  b->inner_window = KWO_WinMenuCreate(1);
  KWO_WinMenuAppendItems(b->inner_window, b->first_child);
}

KWO_EXPORT void KWO_WinBaseClientSize(int width, int height, WIDGET_REC *b, int *cw, int *ch) {
  WIDGET_REC *bar = is_top(b) ? menu_bar_of(b) : nullptr;
  if (bar && realized(bar)) height -= KWO_WinMenuBarHeight(bar, width);
  if (!is_top(b) && b->native && b->native->frame > 0) width -= 2 * b->native->frame, height -= 2 * b->native->frame;
  *cw = std::max(width, 0);
  *ch = std::max(height, 0);
}

KWO_EXPORT void KWO_WinBaseWindowSize(int cw, int ch, WIDGET_REC *b, int *width, int *height) {
  int w = cw, h = ch, aw, ah;
  scroll_area(b, &aw, &ah);
  const bool scrolls = b->native && b->native->scroll;
  KWO_ULONG &flags = KWO_WinGeomOf(b)->size_flags;
  flags &= ~0xC0u;
  if (scrolls && cw < aw) h += metric(KWO_SM_CYHSCROLL), flags |= 0x40;
  if (scrolls && ch < ah) w += metric(KWO_SM_CXVSCROLL), flags |= 0x80;
  WIDGET_REC *bar = is_top(b) ? menu_bar_of(b) : nullptr;
  if (bar && realized(bar)) h += KWO_WinMenuBarHeight(bar, cw);
  if (!is_top(b) && b->native && b->native->frame > 0) w += 2 * b->native->frame, h += 2 * b->native->frame;
  *width = w;
  *height = h;
}

KWO_EXPORT int KWO_WinMenuBarRows(WIDGET_REC *bar, int width, int *row_of, int max, int *row_height) {
  if (row_height) *row_height = metric(KWO_SM_CYMENU);
  if (!bar || !bar->first_child) return 0;
  int space, h;
  text_size(" ", &space, &h);
  int rows = 1, x = 2 * space, i = 0;
  for (WIDGET_REC *k = bar->first_child; k; k = k->next_sibling, ++i) {
    std::string text = value_text(k) ? value_text(k) : "";
    if (text.size() > 260) text.resize(260);
    int w;
    text_size(text.c_str(), &w, &h);
    if (width < x + w + 5 * space) {
      ++rows;
      x = w + 6 * space;
    } else {
      x += w + 4 * space;
    }
    if (row_of && i < max) row_of[i] = rows - 1;
  }
  return rows;
}

KWO_EXPORT int KWO_WinMenuBarHeight(WIDGET_REC *bar, int width) {
  int row = 0;
  const int rows = KWO_WinMenuBarRows(bar, width, nullptr, 0, &row);
  return rows * row;
}

KWO_EXPORT int KWO_WinScrollNeeded(WIDGET_REC *rec) {
  WIDGET_NATIVE *n = rec ? rec->native : nullptr;
  if (!n) return 0;
  const KWO_LONG was = n->scroll_needed;
  const bool scrolls = n->scroll || n->app_scroll;
  n->scroll_needed = scrolls && (n->req_xsize > n->draw_xsize || n->req_ysize > n->draw_ysize) ? 1 : 0;
  return n->scroll_needed || was;
}

KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDrawValue(WIDGET_REC *rec) {
  static KWO_VARIABLE value;
  std::memset(&value, 0, sizeof value);
  WTK_REALIZE *r = KWO_WinRealizeOf(rec);
  if (rec->native && !rec->native->direct_graphics) {
    // The window object; a null reference before realize.
    value.type = TYP_OBJREF;
    if (KWO_HEAPVAR *obj = realized(rec) ? kwo_wtk::og_draw_object(rec) : nullptr) value.value.hvid = obj->id;
    return &value;
  }
  value.type = TYP_LONG;
  value.value.l = r && realized(rec) ? r->draw_index : -1;
  return &value;
}

KWO_EXPORT void KWO_WinDrawCheckPicture(const WIDGET_REC *rec) {
  int width, height;
  draw_window_size(rec, &width, &height);
  KWO_GrWinCheckSize(width, height, 1);
}
}
