// Object-graphics draw widgets: the window object a draw widget holds (made
// at realize, destroyed with the widget), its picture shown as the widget's
// on screen, and the actions on that picture turned into the widget's own.
#include "wintoolkit/wtk_ogdraw.h"

#include <algorithm>
#include <map>
#include <string>

#include "kwo.h"
#include "kwo/dgraphics.h"
#include "kwo/objects.h"
#include "kwo/ograph.h"
#include "kwo/og_dest.h"
#include "kwo/prefs.h"
#include "ograph/og_window.h"
#include "widgets/gui_present.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"

namespace {

// Screen index of a widget's window to the widget.
std::map<int, KWO_ULONG> g_og_widgets;

void destroy_object(KWO_HVID id) {
  if (!id || !KWO_HeapVarHashFind(id)) return;
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  KWO_VARIABLE *argv[1] = {&v};
  KWO_ObjDestroy(1, argv, nullptr);
}

// A CLASSNAME's own INIT, with the widget id: false when it fails or answers 0.
bool class_init(KWO_HEAPVAR *obj, KWO_ULONG widget) {
  KWO_VARIABLE *arg = KWO_GettmpLong(static_cast<KWO_LONG>(widget));
  KWO_VARIABLE *argv[1] = {arg};
  KWO_VARIABLE *result = nullptr;
  bool ok = false;
  try {
    ok = KWO_ObjCallMethodByString("INIT", obj->id, &result, 1, argv, nullptr) != 0;
  } catch (...) {
    if (result && (result->flags & VAR_TEMPORARY)) KWO_Deltmp(result);
    KWO_Deltmp(arg);
    throw;
  }
  if (ok && result) ok = KWO_VarIsTrue(result, 0) != 0;
  if (result && (result->flags & VAR_TEMPORARY)) KWO_Deltmp(result);
  KWO_Deltmp(arg);
  return ok;
}

// Pixels to the window object's units, per axis.
void pixel_factors(KWO_HEAPVAR *obj, double f[2]) {
  const float *sd = static_cast<float *>(KWO_ogTag(obj, "SCREENDIMENSIONS"));
  const auto *res = static_cast<double *>(KWO_ogTag(obj, "RESOLUTION"));
  const auto *units = static_cast<KWO_LONG *>(KWO_ogTag(obj, "UNITS"));
  f[0] = f[1] = 1.0;
  if (sd && res && units) KWO_GraphUnitScale(0, static_cast<int>(*units), res, sd[0], sd[1], &f[0], &f[1]);
}

void store_pair(KWO_HEAPVAR *obj, const char *tag, double a, double b) {
  if (auto *v = static_cast<float *>(KWO_ogTag(obj, tag))) {
    v[0] = static_cast<float>(a);
    v[1] = static_cast<float>(b);
  }
}

// A scrolling widget's window object knows which part of the canvas shows
// (its visible location), the view starting at the top. With application
// scrolling the program draws the view itself: the object is as large as
// the canvas (its virtual dimensions); the toolkit scrolls a window object
// that is the whole canvas.
void scroll_dims(WIDGET_REC *c, KWO_HEAPVAR *obj) {
  const WIDGET_NATIVE *n = c->native;
  if (!(n->app_scroll || n->scroll) || !obj) return;
  double f[2];
  pixel_factors(obj, f);
  const long cw = std::max<long>(n->req_xsize, 1), ch = std::max<long>(n->req_ysize, 1);
  const long vh = std::min<long>(std::max<long>(n->draw_ysize, 0), ch);
  if (n->app_scroll) store_pair(obj, "VIRTUAL_DIMENSIONS", cw * f[0], ch * f[1]);
  store_pair(obj, "VISIBLE_LOCATION", 0.0, (ch - vh) * f[1]);
}

}  // namespace

namespace kwo_wtk {

void og_draw_create(WIDGET_REC *c, int width, int height) {
  WIDGET_NATIVE *n = c->native;
  WTK_REALIZE *r = KWO_WinRealizeOf(c);
  if (r->window_object && KWO_HeapVarHashFind(r->window_object)) return;
  const std::string cls = n->classname.slen > 0 && n->classname.s ? std::string(n->classname.s, n->classname.slen) : "";
  KWO_HEAPVAR *obj = igWindowNewObject(cls.c_str());
  if (!obj) KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
  const KWO_HVID id = obj->id;
  KWO_LONG retain = n->retain < 0 ? KWO_PrefValueKWO_GR_WIN_RETAIN() : n->retain;
  igWindowWidgetParams p{static_cast<int>(n->renderer), retain < 2 ? 0 : 2, n->color_model ? 1 : 0, width, height};
  KWO_MSG_ERRSTATE es{};
  if (!igWindowInitWidget(obj, &p, MSG_SUPPRESS, &es)) {
    KWO_HeapVarDelete(id, nullptr, 0);
    KWO_MessageThrowErrstate(MSG_LONGJMP, &es);
  }
  if (!cls.empty()) {
    bool ok = false;
    try {
      ok = class_init(obj, c->id);
    } catch (...) {
      destroy_object(id);
      throw;
    }
    if (!ok) {
      destroy_object(id);
      KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
    }
  }
  r->window_object = id;
  scroll_dims(c, obj);
  r->og_index = igWindowScreenIndex(KWO_HeapVarHashFind(id));
  if (r->og_index >= 0) g_og_widgets[r->og_index] = c->id;
}

void og_draw_destroy(WIDGET_REC *c) {
  WTK_REALIZE *r = KWO_WinRealizeOf(c);
  if (!r) return;
  if (r->og_index >= 0) g_og_widgets.erase(r->og_index);
  r->og_index = -1;
  const KWO_HVID id = r->window_object;
  r->window_object = 0;
  destroy_object(id);
}

void og_draw_resize(WIDGET_REC *c, int width, int height) {
  WTK_REALIZE *r = KWO_WinRealizeOf(c);
  if (r && r->window_object) igWindowWidgetResize(KWO_HeapVarHashFind(r->window_object), width, height);
}

KWO_HEAPVAR *og_draw_object(WIDGET_REC *c) {
  WTK_REALIZE *r = c ? KWO_WinRealizeOf(c) : nullptr;
  return r && r->window_object ? KWO_HeapVarHashFind(r->window_object) : nullptr;
}

void og_draw_scrolled(WIDGET_REC *c, long x, long y) {
  KWO_HEAPVAR *obj = og_draw_object(c);
  if (!obj) return;
  double f[2];
  pixel_factors(obj, f);
  store_pair(obj, "VISIBLE_LOCATION", x * f[0], y * f[1]);
}

int og_draw_copy(WIDGET_REC *c) {
  KWO_HEAPVAR *obj = og_draw_object(c);
  if (!obj) return 0;
  igWindowCopyToClipboard(obj);
  return 1;
}

}  // namespace kwo_wtk

extern "C" KWO_EXPORT KWO_ULONG KWO_GuiOgWidget(int screen_index) {
  auto it = g_og_widgets.find(screen_index);
  return it == g_og_widgets.end() ? 0 : it->second;
}
