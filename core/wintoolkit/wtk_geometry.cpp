// Native geometry per widget type: requested sizes and content (labels,
// items, fonts, frames, scroll bars) become each widget's offsets and sizes,
// measured with the widget fonts and the fixed system-metrics table.
#include "widgets/propsheet.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_realize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/winfo.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/metrics.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_tabs.h"

namespace {

constexpr uint64_t kOptMenuBar = 0x1, kOptInMenu = 0x20000000ULL;
constexpr KWO_ULONG kEvSuppressValue = 0x4;
constexpr KWO_ULONG kStyleSunken = 0x1000;

int sm(int index) { return KWO_WinSystemMetric(index); }

// Gives "" for an empty string, so callers can test the first character without a null check.
const char *txt(const KWO_STRING &s) { return s.slen && s.s ? s.s : ""; }

// Null only for a widget without a native record. The record is made on first use by placement new
// in memory from the KWO allocator, so KWO_WinGeomFree has to run the destructor and KWO_MemFree
// itself.
WTK_GEOM *geom_of(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return nullptr;
  if (!n->geom) {
    void *mem = KWO_MemAllocMSG_LONGJMP(sizeof(WTK_GEOM), "widget geometry record");
    n->geom = new (mem) WTK_GEOM{};
  }
  return n->geom;
}

// The widget's font, made on first need from FONT, else the default widget
// font. Every widget carries a font string, most of them the default one's:
// those share the default font, since making a font asks fontconfig and
// opens a face, far too slow to repeat for every widget.
kwo_win::Font *font_of(WIDGET_REC *w) {
  WTK_GEOM *g = geom_of(w);
  if (!g) return KWO_WinDefaultGuiFont();
  if (!g->font) {
    const char *name = txt(w->native->font_name);
    const bool own = *name && std::strcmp(name, KWO_WIN_DEFAULT_GUI_FONT) != 0;
    kwo_win::Font *f = own ? KWO_WinFontCreate(name) : nullptr;
    // Ownership is noted only for a font really created here. When creation fails the widget falls
    // back to the shared default font, which must not be freed with it.
    g->font_owned = f != nullptr;
    g->font = f ? f : KWO_WinDefaultGuiFont();
  }
  return g->font;
}

struct Measure {
  KWO_WIN_TEXTMETRIC tm{};
  int width = 0, height = 0;
};

// Empty or null text has width 0 but still gets the font's metrics and height, so a blank label
// keeps the height of a line.
Measure measure(WIDGET_REC *w, const char *text) {
  Measure m;
  KWO_WinTextExtent(&m.tm, text && *text ? text : nullptr, font_of(w), &m.width, &m.height);
  if (!text || !*text) m.width = 0;
  return m;
}

KWO_WIN_TEXTMETRIC metrics(WIDGET_REC *w) { return measure(w, "0").tm; }

// The character width: the advance of "0".
int char_width(WIDGET_REC *w) { return measure(w, "0").width; }

// Row height of a font: its height and the default font's, averaged down by
// the edges, never below 18.
int line_height(WIDGET_REC *w) {
  KWO_WIN_TEXTMETRIC t0{}, t{};
  int a = 0, b = 0;
  KWO_WinTextExtent(&t0, nullptr, KWO_WinDefaultGuiFont(), &a, &b);
  KWO_WinTextExtent(&t, nullptr, font_of(w), &a, &b);
  // With both heights 16 and an edge of 2 this gives 16 + 8 - 4 = 20. With both at 13 it gives 13
  // + 7 - 4 = 16, which is raised to 18.
  const int h0 = t0.tmHeight, h = t.tmHeight;
  return std::max(18, h + (std::min(h, h0) + 1) / 2 - 2 * sm(KWO_SM_CYEDGE));
}

// The widest of the value's strings (0 without a value).
int widest_value(WIDGET_REC *w) {
  KWO_VARIABLE *v = w->native ? w->native->value : nullptr;
  if (!v || v->type != TYP_STRING) return 0;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  const auto *s = reinterpret_cast<const KWO_STRING *>(data);
  int widest = 0;
  for (KWO_MEMINT i = 0; i < n; ++i) widest = std::max(widest, measure(w, txt(s[i])).width);
  return widest;
}

// The first string of the value, or null.
const char *first_value(WIDGET_REC *w) {
  // Null means no string value or an empty array, while an empty string comes back as "". Labels
  // treat the two differently; buttons do not.
  KWO_VARIABLE *v = w->native ? w->native->value : nullptr;
  if (!v || v->type != TYP_STRING) return nullptr;
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  return n ? txt(reinterpret_cast<const KWO_STRING *>(data)[0]) : nullptr;
}

bool realized(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_REALIZED) != 0; }
bool framed(const WIDGET_REC *w) { return w->native && w->native->frame_kind == 1; }

// Explicit screen sizes (SCR_XSIZE, SCR_YSIZE); 0 when not given.
long scr_x(const WIDGET_REC *w) { return std::max<long>(w->req_scr_xsize, 0); }
long scr_y(const WIDGET_REC *w) { return std::max<long>(w->req_scr_ysize, 0); }

// Sizes pass through the 16-bit clamp, so an oversized request ends at 32767 instead of wrapping
// to a negative size.
void set_size(WIDGET_REC *w, long long x, long long y) {
  KWO_WinGeomSet16(&w->xsize, x);
  KWO_WinGeomSet16(&w->ysize, y);
}

// Offsets from the requests, a negative request giving 0.
void default_offsets(WIDGET_REC *w) {
  KWO_WinGeomSet16(&w->xoffset, std::max<long>(w->req_xoffset, 0));
  KWO_WinGeomSet16(&w->yoffset, std::max<long>(w->req_yoffset, 0));
}

// Does nothing unless frame_kind is 1. With a border of 1, 100 by 20 becomes 102 by 22. Most
// callers add it after the request has replaced the natural size, so a requested size grows by the
// frame as well.
void add_borders(WIDGET_REC *w, long &x, long &y) {
  if (!framed(w)) return;
  x += 2 * sm(KWO_SM_CXBORDER);
  y += 2 * sm(KWO_SM_CYBORDER);
}

// A base's client area for a window size and the inverse (the scroll bars
// and menu bar included): the realize code's, which also keeps the
// scroll-bar flags.
void base_client_size(WIDGET_REC *w, long wx, long wy, long &cx, long &cy) {
  int x = 0, y = 0;
  KWO_WinBaseClientSize(static_cast<int>(wx), static_cast<int>(wy), w, &x, &y);
  cx = x;
  cy = y;
}

void base_window_size(WIDGET_REC *w, long cx, long cy, long &wx, long &wy) {
  int x = 0, y = 0;
  KWO_WinBaseWindowSize(static_cast<int>(cx), static_cast<int>(cy), w, &x, &y);
  wx = x;
  wy = y;
}

// A negative value means unset and gives the default, 0 means no gap, and a positive value is
// added to the default: with a default of 3, -1 gives 3, 0 gives 0 and 5 gives 8.
int pad_of(KWO_LONG v, int unset) { return v < 0 ? unset : v == 0 ? 0 : static_cast<int>(v) + unset; }

// ActiveX controls: screen size, else size, else the window's when
// realized, else 200.
void fixed_default(WIDGET_REC *w) {
  constexpr long natural_x = 200, natural_y = 200;
  // The window's current size counts only once realized; before that it may hold nothing
  // meaningful, so the natural size is used.
  auto pick = [&](long scr, KWO_LONG req, int window, long natural) -> long {
    if (scr > 0) return scr;
    if (req > 0) return req;
    if (realized(w) && window > 0) return window;
    return natural;
  };
  const long x = pick(scr_x(w), w->req_xsize, w->xsize, natural_x);
  const long y = pick(scr_y(w), w->req_ysize, w->ysize, natural_y);
  default_offsets(w);
  set_size(w, x, y);
}

}  // namespace

extern "C" {

// The argument is wider than the field so that the clamp sees the full value: 40000 is stored as
// 32767.
KWO_EXPORT void KWO_WinGeomSet16(KWO_INT *field, long long v) {
  *field = static_cast<KWO_INT>(std::clamp<long long>(v, -32768, 32767));
}

KWO_EXPORT WTK_GEOM *KWO_WinGeomOf(WIDGET_REC *w) { return geom_of(w); }

// The viewport is left, top, right, bottom. Its distance from the drawing's origin is the scroll
// position, and the page height of the vertical bar is returned.
KWO_EXPORT int KWO_WinDrawSetScrollRanges(KWO_WINDOW window, WIDGET_REC *w, const KWO_LONG viewport[4], int xorigin,
                                          int yorigin) {
  (void)window;  // the bars are the model's; the presenter shows them
  WTK_GEOM *g = geom_of(w);
  if (!g) return 0;
  const bool app = w->native->app_scroll != 0;
  auto set = [&](decltype(g->hbar) &bar, long extent, long page, long pos) {
    // The range runs from 0 to extent - 1. An extent of 500 with a page of 300 has max 499 and
    // needs a bar; with a page of 499 it does not, since 499 < 499 is false.
    bar.max = static_cast<KWO_LONG>(extent - 1);
    bar.page = static_cast<KWO_LONG>(page);
    // When the application does the scrolling, the position is its own and is left as it stands;
    // only range and page follow the viewport.
    if (!app) bar.pos = static_cast<KWO_LONG>(pos);
    bar.needed = bar.page < bar.max ? 1 : 0;
  };
  set(g->hbar, w->req_xsize, viewport[2] - viewport[0], viewport[0] - xorigin);
  set(g->vbar, w->req_ysize, viewport[3] - viewport[1], viewport[1] - yorigin);
  w->native->scroll_needed = (g->hbar.needed || g->vbar.needed) ? 1 : 0;
  return g->vbar.page;
}

KWO_EXPORT void KWO_WinGeomFree(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n || !n->geom) return;
  WTK_GEOM *g = n->geom;
  // Unhooked before it is torn down, so that the native record never points at a dying one. A
  // later KWO_WinGeomOf would make a fresh record.
  n->geom = nullptr;
  if (g->font && g->font_owned) kwo_win::font_free(g->font);
  g->~WTK_GEOM();
  KWO_MemFree(g);
}

// Frees the fonts of w and of everything below it but keeps the geometry records. With font back
// at null, font_of makes or shares a font again at the next measurement.
KWO_EXPORT void KWO_WinFreeFonts(WIDGET_REC *w) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    // A base or any widget with children handles its own font at the end of its recursive call;
    // only leaves are dealt with in place.
    if (c->type == KWO_WIDGET_BASE || c->first_child) KWO_WinFreeFonts(c);
    else if (c->native && c->native->geom) {
      WTK_GEOM *g = c->native->geom;
      if (g->font && g->font_owned) kwo_win::font_free(g->font);
      g->font = nullptr;
      g->font_owned = 0;
    }
  }
  if (w->native && w->native->geom) {
    WTK_GEOM *g = w->native->geom;
    if (g->font && g->font_owned) kwo_win::font_free(g->font);
    g->font = nullptr;
    g->font_owned = 0;
  }
}

// The results go out through the record; the return value is 0 on every path. fixed_extent stays 0
// when the base is neither row nor column or no size limits its cross axis.
KWO_EXPORT int KWO_WinWidgetLayoutParams(WIDGET_REC *w, WIDGET_LAYOUT_REC *out) {
  const WIDGET_NATIVE *n = w->native;
  *out = WIDGET_LAYOUT_REC{};
  if (!n) return 0;
  out->flags = static_cast<KWO_LONG>(n->layout_flags);
  out->count = n->count;
  out->xpad = pad_of(n->xpad, 3);
  out->ypad = pad_of(n->ypad, 3);
  out->space = pad_of(n->space, 2);
  const bool row = (n->layout_flags & 0x1) != 0, column = (n->layout_flags & 0x2) != 0;
  if (!row && !column) return 0;
  // The cross axis: y for a row base, x for a column base.
  const bool y = row;
  // A row base of YSIZE 100 with YPAD unset has 3 on each side, so its fixed extent is 100 - 6 =
  // 94.
  const long pad2 = 2L * (y ? out->ypad : out->xpad);
  const long size = y ? w->req_ysize : w->req_xsize;
  const bool size_given = (n->given & (y ? 0x8 : 0x4)) != 0;
  const bool scroll_given = (n->given & (y ? 0x20 : 0x10)) != 0;
  const long scroll_size = y ? n->draw_ysize : n->draw_xsize;
  const long scr = y ? w->req_scr_ysize : w->req_scr_xsize;
  // The first rule that fits wins: the explicit size, then the visible size, then the screen size.
  // The last two count only without scroll bars, since a scrolling base can hold content larger
  // than its window.
  if (size_given && size - pad2 > 0) {
    out->fixed_extent = static_cast<KWO_LONG>(size - pad2);
  } else if (scroll_given && !n->scroll && (y ? scroll_size - pad2 != 0 : scroll_size - pad2 > 0)) {
    out->fixed_extent = static_cast<KWO_LONG>(scroll_size - pad2);
  } else if (scr > 0 && !n->scroll) {
    long cx = 0, cy = 0;
    // The conversion wants both dimensions, so an axis without a request takes the screen size
    // stored by the last KWO_WinWidgetGeomBase.
    base_client_size(w, w->req_scr_xsize > 0 ? w->req_scr_xsize : n->scr_xsize,
                     w->req_scr_ysize > 0 ? w->req_scr_ysize : n->scr_ysize, cx, cy);
    out->fixed_extent = static_cast<KWO_LONG>((y ? cy : cx) - pad2);
  }
  return 0;
}

// On entry xsize and ysize must hold the laid-out content size, because an axis without a given
// size copies it into the request. On return they hold the window size, so the layout has to set
// them again before another call.
KWO_EXPORT void KWO_WinWidgetGeomBase(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (w->options & kOptInMenu) {
    set_size(w, 1, 1);
    return;
  }
  if (!n) return;
  WTK_GEOM *g = geom_of(w);
  if (n->given & 0x1) KWO_WinGeomSet16(&w->xoffset, w->req_xoffset);
  if (n->given & 0x2) KWO_WinGeomSet16(&w->yoffset, w->req_yoffset);
  if (!(n->given & 0x4)) w->req_xsize = w->xsize;
  if (!(n->given & 0x8)) w->req_ysize = w->ysize;
  const long content_x = w->req_xsize > 0 ? w->req_xsize : w->xsize;
  const long content_y = w->req_ysize > 0 ? w->req_ysize : w->ysize;
  // The window is built around the visible part when one was given, while the scroll-bar tests
  // below still compare with the full content.
  const long want_x = (n->given & 0x10) ? n->draw_xsize : content_x;
  const long want_y = (n->given & 0x20) ? n->draw_ysize : content_y;
  long wx = 0, wy = 0;
  base_window_size(w, want_x, want_y, wx, wy);
  const bool xset = w->req_scr_xsize > 0, yset = w->req_scr_ysize > 0;
  if (!xset) n->scr_xsize = static_cast<KWO_LONG>(wx);
  else n->scr_xsize = w->req_scr_xsize;
  if (!yset) n->scr_ysize = static_cast<KWO_LONG>(wy);
  else n->scr_ysize = w->req_scr_ysize;
  long cx = 0, cy = 0;
  base_client_size(w, n->scr_xsize, n->scr_ysize, cx, cy);
  // In size_flags 0x40 stands for the horizontal bar and 0x80 for the vertical one, as the metrics
  // below show. They are decided here only for an axis whose screen size was requested.
  if (xset) {
    if (cx < content_x) g->size_flags |= 0x40;
    else g->size_flags &= ~0x40ul;
  }
  if (yset) {
    // Each bar takes room from the other axis. With 17-pixel bars, content of 300 by 200 and a
    // client area of 310 by 190, the height falls short and sets 0x80; then 310 < 317 sets 0x40
    // too, though the width alone was enough.
    if (cy < content_y + ((g->size_flags & 0x40) ? sm(KWO_SM_CYHSCROLL) : 0)) {
      g->size_flags |= 0x80;
      if (cx < content_x + sm(KWO_SM_CXVSCROLL)) g->size_flags |= 0x40;
    } else {
      g->size_flags &= ~0x80ul;
    }
  }
  set_size(w, n->scr_xsize, n->scr_ysize);
}

KWO_EXPORT void KWO_WinWidgetGeomButton(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const bool dynamic = (w->state & KWO_WSTATE_DYNAMIC_RESIZE) != 0;
  // Once realized, a button is not measured again unless it resizes dynamically, so a new label
  // does not change its size. Menu entries, and buttons whose top base starts with a menu bar, are
  // left untouched altogether.
  if (realized(w) && !dynamic) {
    const WIDGET_REC *top = w->top;
    const bool menu_bar_top = top && top->first_child && (top->first_child->options & kOptMenuBar);
    if ((w->state & KWO_WSTATE_MENU_ENTRY) || menu_bar_top) return;
    // It keeps its size but follows XOFFSET and YOFFSET, so that a realized
    // button in a bulletin board can be moved.
    default_offsets(w);
    set_size(w, w->req_xsize > 0 ? w->req_xsize : w->xsize, w->req_ysize > 0 ? w->req_ysize : w->ysize);
    return;
  }
  long x = 0, y = 0;
  if (n->label_kind == 2) {
    // A bitmap file gives no size with the value: the loaded picture does.
    long bw = n->bitmap_width, bh = n->bitmap_height;
    // A negative width marks a size that is not known yet. If no picture is loaded either, it
    // counts as 0 and the button becomes 6 by 6.
    if (bw < 0 && n->picture && n->picture->bitmap) bw = n->picture->bitmap->width, bh = n->picture->bitmap->height;
    x = std::max(bw, 0L) + 6;
    y = std::max(bh, 0L) + 6;
  } else {
    const char *label = first_value(w);
    // A missing or empty label is measured as a default word, so the button does not shrink to its
    // padding.
    if (!label || !*label) label = (w->parent && w->parent->type == KWO_WIDGET_BUTTON) ? "Menu" : "Button";
    const Measure m = measure(w, label);
    // Text 60 wide and 13 high, with an average character of 6, gives 60 + 18 = 78 by 22, as 22.75
    // is cut down.
    x = m.width + 3 * m.tm.tmAveCharWidth;
    y = static_cast<long>(m.height * 1.75);
  }
  if (w->req_xsize > 0) x = w->req_xsize;
  if (w->req_ysize > 0) y = w->req_ysize;
  // The room for the check mark comes on top of a requested width too, because the request was
  // applied just above.
  if (n->button_kind == 1 && n->label_kind != 2) x += sm(KWO_SM_CXMENUCHECK);
  add_borders(w, x, y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomSlider(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  int value_w = 0, value_h = 0;
  if (!(n->creation_flags & kEvSuppressValue)) {
    char lo[32], hi[32];
    std::snprintf(lo, sizeof lo, "%d", static_cast<int>(n->minimum));
    std::snprintf(hi, sizeof hi, "%d", static_cast<int>(n->maximum));
    // Both ends are measured, as either can be the wider: 0 to 100 is ruled by the maximum, -100
    // to 5 by the minimum.
    const Measure a = measure(w, lo), b = measure(w, hi);
    value_w = std::max(a.width, b.width);
    value_h = a.height + 1;
  }
  const char *title = txt(n->title);
  Measure t = measure(w, title);
  // Measuring "" still returns the font's height, which would leave an empty line where there is
  // no title.
  if (!*title) t.width = t.height = 0;
  long x = 0, y = 0;
  // An upright slider has its title and value beside the bar, so their widths compete and the
  // height is at least 100. A level one stacks them, so the heights add up and the width is at
  // least 100. A request can go below 100.
  if (n->vertical) {
    y = std::max({value_h, t.height, 100});
    x = sm(KWO_SM_CXVSCROLL) + std::max(t.width, value_w) + 2;
  } else {
    x = std::max({value_w, t.width, 100});
    y = sm(KWO_SM_CYHSCROLL) + t.height + value_h;
  }
  if (w->req_xsize > 0) x = w->req_xsize;
  if (w->req_ysize > 0) y = w->req_ysize;
  add_borders(w, x, y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomText(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const KWO_WIN_TEXTMETRIC tm = metrics(w);
  const int cw = tm.cw, lh = line_height(w), edge = sm(KWO_SM_CXEDGE);
  const long sx = scr_x(w), sy = scr_y(w);
  // XSIZE counts characters, with one more added: 20 at a width of 8 gives 168, and without a
  // request it is 160. An explicit screen size replaces the result further down.
  long x = (!sx || realized(w)) ? (w->req_xsize > 0 ? (w->req_xsize + 1) * cw : 20L * cw) : sx - 2 * edge;
  long y = (!sy || realized(w)) ? (w->req_ysize > 0 ? w->req_ysize * (tm.tmHeight + tm.tmExternalLeading) : tm.tmHeight)
                                : sy - lh;
  x += 2 * edge;
  // Ten rows of 16 without leading make 160. A line height of 20 adds 20 - 12 = 8, and the
  // unframed case then takes off 6, leaving 162 before any scroll bar.
  y += lh - static_cast<int>(tm.tmHeight * 0.75);
  if (n->scroll) {
    x += sm(KWO_SM_CXVSCROLL);
    y += sm(KWO_SM_CYHSCROLL);
  }
  y -= framed(w) ? (KWO_DarkModeIsOn() ? 2 : 1) : 6;
  // The width is not kept as a screen width: a column stretches the text.
  if (sx) x = sx;
  if (sy) y = sy;
  else if (w->req_ysize > 0) n->scr_ysize = static_cast<KWO_LONG>(y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomDraw(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const long sx = w->req_scr_xsize > 0 ? w->req_scr_xsize : n->scr_xsize;
  const long sy = w->req_scr_ysize > 0 ? w->req_scr_ysize : n->scr_ysize;
  // vx and vy follow the visible part of the drawing, x and y the window around it. Frame and bars
  // are taken out of the first when a screen size is set and added to the second when it is not.
  long vx = sx > 0 ? sx : n->draw_xsize, vy = sy > 0 ? sy : n->draw_ysize;
  long x = vx, y = vy;
  if (framed(w)) {
    // The frame of a bordered child window: one border on each side.
    const long fx = 2 * sm(KWO_SM_CXBORDER), fy = 2 * sm(KWO_SM_CYBORDER);
    if (sx > 0 || sy > 0) {
      vx -= fx;
      vy -= fy;
    } else {
      x += fx;
      y += fy;
    }
  }
  if (n->scroll || n->app_scroll) {
    const long dx = w->req_xsize, dy = w->req_ysize;
    if (sx > 0 || sy > 0) {
      bool hbar = false, vbar = false;
      // One bar can make the other necessary, so the test repeats until nothing changes; each bar
      // is added at most once, so it ends. A 300 by 300 window over a 300 by 400 drawing with
      // 17-pixel bars first gets the vertical bar, leaving 283 wide, then the horizontal one,
      // leaving 283 by 283.
      for (bool changed = true; changed;) {
        changed = false;
        if (!hbar && vx < dx) {
          hbar = changed = true;
          vy -= sm(KWO_SM_CYHSCROLL);
        }
        if (!vbar && vy < dy) {
          vbar = changed = true;
          vx -= sm(KWO_SM_CXVSCROLL);
        }
      }
    } else {
      // With no screen size to keep to, the window grows for the bars and the visible part stays
      // as requested.
      if (vx < dx) y += sm(KWO_SM_CYHSCROLL);
      if (vy < dy) x += sm(KWO_SM_CXVSCROLL);
    }
    n->scroll_needed = (vx < dx || vy < dy) ? 1 : 0;
  }
  n->draw_xsize = static_cast<KWO_LONG>(vx);
  n->draw_ysize = static_cast<KWO_LONG>(vy);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomLabel(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const char *text = first_value(w);
  // Only a missing value gets the default word; an empty string is measured as it is and leaves a
  // label 2 wide.
  if (!text) text = "Label";
  const Measure m = measure(w, text);
  long x = m.width + 2, y = m.height;
  if (w->req_xsize > 0) x = w->req_xsize;
  if (w->req_ysize > 0) y = w->req_ysize;
  add_borders(w, x, y);
  // The sunken edge is added outside any requested size, like the frame.
  if (n->style & kStyleSunken) {
    x += 2 * sm(KWO_SM_CXEDGE);
    y += 2 * sm(KWO_SM_CYEDGE);
  }
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomList(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const int item = widest_value(w);
  const KWO_WIN_TEXTMETRIC tm = metrics(w);
  const int aw = tm.tmAveCharWidth;
  long x = scr_x(w), y = scr_y(w);
  if (!x) {
    // Requested widths are in average characters, item widths already in pixels. With a character
    // of 6, a request of 10 gives 60, and a 17-pixel bar, borders of 1 and the 4 extra make it 83.
    x = w->req_xsize > 0 ? w->req_xsize * aw : item ? item : 20L * aw;
    x += sm(KWO_SM_CXVSCROLL) + 2 * sm(KWO_SM_CXBORDER) + 4;
  }
  if (!y) y = (w->req_ysize > 0 ? w->req_ysize : 2) * static_cast<long>(tm.tmHeight) + 2 * sm(KWO_SM_CYBORDER);
  // The widest item sets the horizontal extent even when the list itself was given a narrower
  // width.
  geom_of(w)->h_extent = item + 4;
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomStub(WIDGET_REC *w) { set_size(w, 300, 300); }

// Extra width of a drop-down arrow in dark mode.
static int dark_extra(int cw) { return KWO_DarkModeIsOn() ? cw / 2 : 0; }

KWO_EXPORT void KWO_WinWidgetGeomDroplist(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  WTK_GEOM *g = geom_of(w);
  // A realized droplist keeps its size and its stored label and list widths unless it resizes
  // dynamically.
  if (realized(w) && !(w->state & KWO_WSTATE_DYNAMIC_RESIZE)) return;
  const int cw = char_width(w);
  const char *title = txt(n->title);
  const Measure t = measure(w, title);
  const long title_w = *title ? t.width + cw : 0;
  g->label_width = static_cast<KWO_LONG>(title_w);
  g->label_height = *title ? t.height : 0;
  long x = 0;
  if (w->req_xsize > 0) {
    x = w->req_xsize;
    // A requested width covers title and list together: 200 with a title part of 50 leaves 150 for
    // the list. Without a request the list is sized by its items and the title is added to it.
    g->list_width = static_cast<KWO_LONG>(x - title_w);
  } else {
    const int widest = n->value ? widest_value(w) : 10 * cw;
    g->list_width = 2 * sm(KWO_SM_CXBORDER) + sm(KWO_SM_CXVSCROLL) + widest + cw + dark_extra(cw);
    x = g->list_width + title_w;
  }
  long y = w->req_ysize > 0 ? w->req_ysize : line_height(w) + 2 * sm(KWO_SM_CYEDGE);
  // Stored before the frame is added, so it is the height of the box alone.
  g->box_height = static_cast<KWO_LONG>(y);
  if (n->frame & 1) add_borders(w, x, y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomTab(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  if (w->req_xoffset >= 0) KWO_WinGeomSet16(&w->xoffset, w->req_xoffset);
  if (w->req_yoffset >= 0) KWO_WinGeomSet16(&w->yoffset, w->req_yoffset);
  const KWO_WIN_TEXTMETRIC tm = metrics(w);
  const int edge = sm(KWO_SM_CYEDGE);
  // With a font height of 16 and an edge of 2, strip is 16 + 12 + 1 = 29 and pad is 8. A page of
  // 200 by 100 then makes 208 by 129, or 229 by 108 when the tabs are at a side.
  const long strip = tm.tmHeight + 6L * edge + 1, pad = 4L * edge;
  const bool side = n->location == 2 || n->location == 3;
  const long gx = scr_x(w), gy = scr_y(w);
  const long pw = w->req_xsize > 0 ? w->req_xsize : w->xsize, ph = w->req_ysize > 0 ? w->req_ysize : w->ysize;
  // Realized or not, the model's tab keeps its display rectangle as the
  // unrealized formula gives it, grown to show its tabs and the page below
  // their rows.
  long x = gx ? gx : pw + (side ? strip : pad);
  long y = gy ? gy : ph + (side ? pad : strip);
  KWO_WinTabFitWindow(w, pw, ph, gx != 0, gy != 0, &x, &y);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomCombobox(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  const int cw = char_width(w);
  // Screen size comes before the request, and the request before the content. There is no check
  // for a realized widget here, unlike the droplist, so a change of items can alter the width at
  // each call.
  long x = scr_x(w) > 0 ? scr_x(w) : w->req_xsize > 0 ? w->req_xsize : 0;
  if (!x) {
    const int widest = n->value ? widest_value(w) : 10 * cw;
    x = cw + 2 * sm(KWO_SM_CXBORDER) + sm(KWO_SM_CXVSCROLL) + widest + dark_extra(cw);
  }
  long y = scr_y(w) > 0 ? scr_y(w) : w->req_ysize > 0 ? w->req_ysize : line_height(w) + 2 * sm(KWO_SM_CYEDGE);
  geom_of(w)->box_height = static_cast<KWO_LONG>(y);
  if (n->frame & 1) add_borders(w, x, y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeomActiveX(WIDGET_REC *w) { fixed_default(w); }

KWO_EXPORT void KWO_WinWidgetGeomPropSheet(WIDGET_REC *w) {
  long x = 0, y = 0;
  kwo_ps::SheetSize(w, &x, &y);
  default_offsets(w);
  set_size(w, x, y);
}

KWO_EXPORT void KWO_WinWidgetGeometry(WIDGET_REC *w, WIDGET_GEOMETRY_REC *out) {
  // An unrealized widget may not have been laid out yet, so the whole hierarchy is brought up to
  // date before its sizes are read.
  if (!realized(w) && w->top) KWO_WidgetUpdateGeometry(w->top);
  WIDGET_NATIVE *n = w->native;
  *out = WIDGET_GEOMETRY_REC{};
  const long screen_x = n && w->type != KWO_WIDGET_STUB && n->scr_xsize > 0 ? n->scr_xsize : w->xsize;
  const long screen_y = n && w->type != KWO_WIDGET_STUB && n->scr_ysize > 0 ? n->scr_ysize : w->ysize;
  if (framed(w)) out->margin = static_cast<float>(sm(KWO_SM_CXBORDER));
  // The edge is added to the border margin, so a framed text widget reports both.
  if (n && (w->type == KWO_WIDGET_TEXT || (w->type == KWO_WIDGET_LABEL && (n->style & kStyleSunken))))
    out->margin += static_cast<float>(sm(KWO_SM_CXEDGE));
  out->xoffset = w->xoffset;
  out->yoffset = w->yoffset;
  out->xsize = static_cast<float>(w->xsize > 0 ? w->xsize : screen_x);
  out->ysize = static_cast<float>(w->ysize > 0 ? w->ysize : screen_y);
  out->scr_xsize = static_cast<float>(screen_x);
  out->scr_ysize = static_cast<float>(screen_y);
  if (!n) return;
  switch (w->type) {
    case KWO_WIDGET_BASE:
      if (n->layout_flags & 0xF) {
        // These are the requested pads, not the ones used for layout: an XPAD of 5 is reported as
        // 5, while KWO_WinWidgetLayoutParams works with 8.
        out->xpad = static_cast<float>(n->xpad < 0 ? 3 : n->xpad);
        out->ypad = static_cast<float>(n->ypad < 0 ? 3 : n->ypad);
        out->space = static_cast<float>(n->space < 0 ? 2 : n->space);
      }
      break;
    case KWO_WIDGET_DRAW:
      out->draw_xsize = static_cast<float>(w->req_xsize);
      out->draw_ysize = static_cast<float>(w->req_ysize);
      // With scroll bars the size reported is the visible part that KWO_WinWidgetGeomDraw stored;
      // draw_xsize and draw_ysize stay the full drawing.
      if (n->scroll) {
        out->xsize = static_cast<float>(n->draw_xsize);
        out->ysize = static_cast<float>(n->draw_ysize);
      }
      break;
    case KWO_WIDGET_TEXT: {
      const KWO_WIN_TEXTMETRIC tm = metrics(w);
      const long usable = n->scroll ? screen_x - 2 * sm(KWO_SM_CXBORDER) : screen_x - sm(KWO_SM_CXVSCROLL) - 1;
      // Pixels are turned back into whole characters and the remainder is dropped. The test avoids
      // a division by zero for a font without an average width.
      out->xsize = tm.tmAveCharWidth > 0 ? static_cast<float>(usable / tm.tmAveCharWidth) : 0;
      const int row = tm.tmHeight + tm.tmExternalLeading;
      out->ysize = row > 0 ? static_cast<float>(screen_y / row) : 0;
      break;
    }
    case KWO_WIDGET_LIST: {
      const KWO_WIN_TEXTMETRIC tm = metrics(w);
      // Undoes the extras of KWO_WinWidgetGeomList: 83 - 2 - 4 - 17 = 60, which at 6 per character
      // gives back the 10 requested.
      const long usable = screen_x - 2 * sm(KWO_SM_CXBORDER) - 4 - sm(KWO_SM_CXVSCROLL);
      out->xsize = tm.tmAveCharWidth > 0 ? static_cast<float>(usable / tm.tmAveCharWidth) : 0;
      const int row = tm.tmHeight + tm.tmExternalLeading;
      out->ysize = row > 0 ? static_cast<float>(screen_y / row) : 0;
      break;
    }
    case KWO_WIDGET_PROPSHEET:
      // Characters and rows of the sheet font.
      kwo_ps::PixelsToCells(w, static_cast<float>(screen_x), static_cast<float>(screen_y), &out->xsize, &out->ysize);
      break;
    default:
      break;
  }
}
}
