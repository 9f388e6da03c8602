// Virtual windows and their property nodes (see vwindows.h). Both are kept
// in hash maps keyed by the handle; the property lookup also keeps the node
// found last, since a window's rules look up the same window many times in
// a row.
#include "wintoolkit/vwindows.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wintoolkit/wtk_headless.h"

namespace {

// Elements of an unordered_map stay at their address while others are inserted or erased, so
// g_cache and the node pointers given out by KWO_WinPropFind hold until that very node is erased.
std::unordered_map<KWO_WINDOW, KWO_WIDGET_PROPNODE> g_nodes;
KWO_WIDGET_PROPNODE *g_cache = nullptr;

struct VWindow {
  // rec.title is filled in by published() just before the record leaves the module; until then
  // title and has_title hold the real text. has_title keeps a null title distinct from an empty
  // one.
  KWO_VWINDOW rec{};
  std::string title;
  bool has_title = false;
  std::vector<KWO_WINDOW> children;
};
std::unordered_map<KWO_WINDOW, VWindow> g_windows;

// The pointer stays good until this window is erased; making or erasing other windows does not
// move it.
VWindow *find_window(KWO_WINDOW w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? nullptr : &it->second;
}

// The record as told outwards: its title points into the window's string.
const KWO_VWINDOW *published(VWindow &v) {
  // Set afresh each time, because assigning to the string can move its characters.
  v.rec.title = v.has_title ? v.title.c_str() : nullptr;
  return &v.rec;
}

void notify(int change, VWindow &v) { KWO_GuiNotifyWindow(change, published(v)); }

// Does not unlink w from its parent's list; KWO_WinVWindowDestroy does that for the topmost
// window, and below it the lists have been moved away already.
void destroy_tree(KWO_WINDOW w) {
  VWindow *v = find_window(w);
  if (!v) return;
  // The list is taken out first, so the recursion walks a vector that nothing else changes, and a
  // listener that asks for the children meanwhile gets none.
  std::vector<KWO_WINDOW> kids = std::move(v->children);
  for (KWO_WINDOW c : kids) destroy_tree(c);  // erasing others leaves v in place
  // Told before erasing, since the record handed out lives inside the map entry. The property node
  // is also still there, so a listener can find the widget from the handle.
  notify(KWO_VW_DESTROYED, *v);
  g_windows.erase(w);
  KWO_WinPropRemove(w);
}

}  // namespace

extern "C" {

// A miss without create leaves the cache as it was.
KWO_EXPORT KWO_WIDGET_PROPNODE *KWO_WinPropFind(KWO_WINDOW window, int create) {
  if (g_cache && g_cache->window == window) return g_cache;
  auto it = g_nodes.find(window);
  if (it != g_nodes.end()) return g_cache = &it->second;
  if (!create) return nullptr;
  KWO_WIDGET_PROPNODE &n = g_nodes[window];
  n = KWO_WIDGET_PROPNODE{};
  n.window = window;
  return g_cache = &n;
}

KWO_EXPORT void KWO_WinPropRemove(KWO_WINDOW window) {
  // The cache may point at the node about to go, so it is dropped first, whichever window is
  // removed.
  g_cache = nullptr;
  g_nodes.erase(window);
}

// Generates a getter and a setter per field. Reading a window without a node gives zero and makes
// no node; writing makes the node, with its other fields zero.
#define KWO_PROP_FIELD(Name, field, Type)                                                    \
  KWO_EXPORT Type KWO_WinPropGet##Name(KWO_WINDOW window) {                                  \
    KWO_WIDGET_PROPNODE *n = KWO_WinPropFind(window, 0);                                     \
    return n ? n->field : static_cast<Type>(0);                                              \
  }                                                                                          \
  KWO_EXPORT int KWO_WinPropSet##Name(KWO_WINDOW window, Type value) {                       \
    KWO_WIDGET_PROPNODE *n = KWO_WinPropFind(window, 1);                                     \
    if (!n) return 0;                                                                        \
    n->field = value;                                                                        \
    return 1;                                                                                \
  }
KWO_PROP_FIELD(WidgetId, widget_id, KWO_LONG)
KWO_PROP_FIELD(SliderValueLabel, slider_value_label, KWO_WINDOW)
KWO_PROP_FIELD(SliderTitleLabel, slider_title_label, KWO_WINDOW)
KWO_PROP_FIELD(Frame, frame, KWO_WINDOW)
KWO_PROP_FIELD(ButtonState, button_state, KWO_LONG)
KWO_PROP_FIELD(SelectedButton, selected_button, KWO_WINDOW)
KWO_PROP_FIELD(GrContext, gr_context, void *)
#undef KWO_PROP_FIELD

KWO_EXPORT WIDGET_REC *KWO_WinWidgetFromHwnd(KWO_WINDOW window) {
  KWO_LONG id = KWO_WinPropGetWidgetId(window);
  // An id of 0 stands for no widget, so label or frame windows without one end here without a hash
  // lookup.
  if (!id) return nullptr;
  return KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(id));
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetFromHwndOrParent(KWO_WINDOW window) {
  // Climbs until a live widget turns up. The walk ends at parent 0 or at a handle that has no
  // virtual window.
  while (window) {
    if (WIDGET_REC *w = KWO_WinWidgetFromHwnd(window)) return w;
    VWindow *v = find_window(window);
    window = v ? v->rec.parent : 0;
  }
  return nullptr;
}

KWO_EXPORT KWO_WINDOW KWO_WinVWindowMake(KWO_WINDOW parent, int kind, KWO_ULONG widget, int x, int y, int w,
                                         int h, KWO_ULONG style, const char *title) {
  KWO_WINDOW handle = KWO_WinModelWindowNew();
  VWindow &v = g_windows[handle];
  v.rec.handle = handle;
  v.rec.parent = parent;
  v.rec.widget = widget;
  v.rec.kind = kind;
  v.rec.x = x;
  v.rec.y = y;
  v.rec.w = w;
  v.rec.h = h;
  v.rec.style = style;
  v.has_title = title != nullptr;
  if (title) v.title = title;
  // A parent handle without a window is still recorded in rec.parent, but no child list names the
  // new window.
  if (VWindow *p = parent ? find_window(parent) : nullptr) p->children.push_back(handle);
  if (widget) KWO_WinPropSetWidgetId(handle, static_cast<KWO_LONG>(widget));
  // Told last, when the parent link and the widget id are in place for a listener to look up.
  notify(KWO_VW_MADE, v);
  return handle;
}

KWO_EXPORT const KWO_VWINDOW *KWO_WinVWindowGet(KWO_WINDOW window) {
  VWindow *v = find_window(window);
  return v ? published(*v) : nullptr;
}

KWO_EXPORT void KWO_WinVWindowMove(KWO_WINDOW window, int x, int y, int w, int h) {
  VWindow *v = find_window(window);
  if (!v) return;
  // An unchanged rectangle is not announced, which spares the presenter needless work.
  if (v->rec.x == x && v->rec.y == y && v->rec.w == w && v->rec.h == h) return;
  v->rec.x = x;
  v->rec.y = y;
  v->rec.w = w;
  v->rec.h = h;
  notify(KWO_VW_MOVED, *v);
}

KWO_EXPORT void KWO_WinVWindowSetState(KWO_WINDOW window, KWO_ULONG set, KWO_ULONG clear) {
  VWindow *v = find_window(window);
  if (!v) return;
  // Bits in both masks end up set, as clear is applied first: state 6, clear 2, set 3 gives 4,
  // then 7.
  KWO_ULONG s = (v->rec.state & ~clear) | set;
  if (s == v->rec.state) return;
  v->rec.state = s;
  notify(KWO_VW_CHANGED, *v);
}

KWO_EXPORT void KWO_WinVWindowSetStyle(KWO_WINDOW window, KWO_ULONG style) {
  VWindow *v = find_window(window);
  if (!v || v->rec.style == style) return;
  v->rec.style = style;
  notify(KWO_VW_CHANGED, *v);
}

KWO_EXPORT void KWO_WinVWindowSetTitle(KWO_WINDOW window, const char *title) {
  VWindow *v = find_window(window);
  if (!v) return;
  // Unlike the other setters this one does not compare, so setting the same text is announced
  // again.
  v->has_title = title != nullptr;
  v->title = title ? title : "";
  notify(KWO_VW_CHANGED, *v);
}

KWO_EXPORT void KWO_WinVWindowDamage(KWO_WINDOW window, int x, int y, int w, int h) {
  VWindow *v = find_window(window);
  if (!v || !KWO_GuiWindowSink) return;
  // A copy carries the damaged rectangle in place of the window's own, so the stored geometry
  // stays untouched.
  KWO_VWINDOW r = *published(*v);
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  KWO_GuiNotifyWindow(KWO_VW_DAMAGED, &r);
}

KWO_EXPORT void KWO_WinVWindowDestroy(KWO_WINDOW window) {
  VWindow *v = find_window(window);
  if (!v) {
    // A handle without a virtual window can still own a property node, so that is removed anyway.
    KWO_WinPropRemove(window);
    return;
  }
  // Only the surviving parent needs unlinking; without it the parent would go on listing a dead
  // handle.
  if (VWindow *p = v->rec.parent ? find_window(v->rec.parent) : nullptr) {
    auto &k = p->children;
    k.erase(std::remove(k.begin(), k.end(), window), k.end());
  }
  destroy_tree(window);
}

KWO_EXPORT int KWO_WinVWindowChildren(KWO_WINDOW parent, KWO_WINDOW *out, int max) {
  VWindow *v = find_window(parent);
  if (!v) return 0;
  // The full count is answered even when max is smaller: with 5 children and max 3, three handles
  // are written and 5 is returned. A max of 0 just asks for the count.
  int n = static_cast<int>(v->children.size());
  for (int i = 0; i < n && i < max; ++i) out[i] = v->children[i];
  return n;
}

KWO_EXPORT int KWO_WinVWindowCount(void) { return static_cast<int>(g_windows.size()); }
}
