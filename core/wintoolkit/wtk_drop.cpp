// Drop targets: the DRAG_NOTIFY answer that an action asks for and the
// event loop computes (an action never runs the interpreter), the drag
// steps that follow it, the drop-target callback, and the drop provider
// that outside drags come through. The provider is built in: a presenter
// (or a test) injects outside drags as actions with their formats and
// data, which the provider copies when the drag enters a window.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/tree.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"

namespace {

// In flags, 0x1 means a drag is under way and 0x4 that its DRAG_NOTIFY answer is still awaited.
KWO_WIN_DRAG_STATE &D() { return *KWO_WinDragState; }

// ---- The awaited answer

struct Ask {
  bool active = false;
  // Widgets are kept as ids, not pointers, so that KWO_WinDragServe can find out that one was
  // destroyed between the question and its answer.
  KWO_ULONG target = 0, source = 0;
  int x = 0, y = 0;
  KWO_ULONG modifiers = 0;
  kwo_drag::Follow follow = kwo_drag::kFollowDraw;
};
Ask g_ask;
bool g_serving = false;
// Set by a release. If it came while an answer was awaited, KWO_WinDragServe makes the drop once
// the answer is in.
bool g_button_up = false;

WIDGET_REC *find(KWO_ULONG id) { return id ? KWO_WidgetHashFind(nullptr, id) : nullptr; }

// The clean-up of a routine that failed: the drag ends.
void failed() {
  g_ask.active = false;
  D().flags &= ~0x4u;
  KWO_WinDragEnd();
}

bool has_routine(WIDGET_REC *target) {
  WIDGET_CALLBACK_REC *cb = KWO_WidgetDragNotifyRoutine(target);
  return cb && cb->name;
}

WIDGET_REC *tree_root(WIDGET_REC *w) {
  KWO_TREE_REC *t = w && w->type == KWO_WIDGET_TREE ? KWO_WinTreeOf(w) : nullptr;
  return t ? t->root : nullptr;
}

// Delivery comes first, while the drag is still open; end() then closes it.
void drop_now() {
  KWO_WinDragDeliverDrop();
  D().end();
}

// ---- The built-in drop provider

struct Offer {
  std::vector<std::string> formats;
  // A format offered without data is listed in formats but has no entry here.
  std::map<std::string, std::string> data;
  std::vector<std::string> files;       // CF_HDROP, split
  // These point into the strings of files, so the two are rebuilt together. A copy of a filled
  // Offer would still point at the original's strings.
  std::vector<const char *> file_ptrs;  // null-terminated
  std::string text;
};
std::map<KWO_WINDOW, int> g_registered;  // registrations per window
std::map<KWO_WINDOW, Offer> g_offers;
KWO_WINDOW g_over = 0;  // the window an outside drag is over
// Bits: 1 Shift, 2 Ctrl, 8 Alt. outside_action sets them before it calls the callback, whose code
// 3 reads them.
KWO_ULONG g_outside_mods = 0;

// Merges an action into the stored copy: new formats are appended, data for a known format
// replaces the old, and nothing offered earlier is taken away. The file list and text are then
// derived again from the merged data.
void take_offer(Offer &o, const KWO_GUI_ACTION *a) {
  for (int i = 0; i < a->nformats; ++i) {
    const char *name = a->formats && a->formats[i] ? a->formats[i] : nullptr;
    if (!name) continue;
    bool known = false;
    for (const std::string &f : o.formats) known = known || f == name;
    if (!known) o.formats.emplace_back(name);
    if (!a->data || !a->data[i]) continue;
    // Without lengths the data ends at its first NUL, so binary blocks and lists of several files
    // need data_length. A negative length stores an empty string.
    const KWO_MEMINT n = a->data_length ? a->data_length[i] : static_cast<KWO_MEMINT>(std::strlen(a->data[i]));
    o.data[name] = std::string(a->data[i], static_cast<size_t>(n > 0 ? n : 0));
  }
  o.files.clear();
  o.file_ptrs.clear();
  auto hd = o.data.find("CF_HDROP");
  if (hd != o.data.end()) {
    // File names joined by NUL.
    const std::string &s = hd->second;
    // For "a.txt", NUL, "b.txt", NUL (12 bytes) the ends found are 5 and 11, which gives two
    // names, and start reaches 12 and stops. Empty names between adjacent NULs are skipped.
    size_t start = 0;
    while (start < s.size()) {
      size_t end = s.find('\0', start);
      if (end == std::string::npos) end = s.size();
      if (end > start) o.files.push_back(s.substr(start, end - start));
      start = end + 1;
    }
    // Pointers are taken only when files is complete, since a push_back can move the strings and
    // leave earlier pointers dangling.
    for (const std::string &f : o.files) o.file_ptrs.push_back(f.c_str());
    o.file_ptrs.push_back(nullptr);
  }
  auto tx = o.data.find("CF_TEXT");
  if (tx != o.data.end()) o.text = std::string(tx->second.c_str());  // up to its first NUL
}

// Strings handed out through this pointer last only until the window's offer is next merged into,
// replaced or erased.
const Offer *offer_of(KWO_WINDOW w) {
  auto it = g_offers.find(w);
  return it == g_offers.end() ? nullptr : &it->second;
}

// The callback argument is not kept, because outside_action calls KWO_WinDropTargetCallback
// directly. Window 0 is refused with 0, which KWO_WinRegisterDropTarget reports as an error.
int p_register(KWO_WINDOW window, KWO_WIN_DROP_CALLBACK) {
  if (!window) return 0;
  ++g_registered[window];
  return 1;
}
// Tree nodes share their root's window, so a window is let go only at its last revoke: with two
// registrations the first call leaves a count of 1 and the offer intact, the second erases both.
int p_revoke(KWO_WINDOW window) {
  auto it = g_registered.find(window);
  if (it != g_registered.end() && --it->second <= 0) {
    g_registered.erase(it);
    g_offers.erase(window);
    if (g_over == window) g_over = 0;
  }
  return 0;
}
int p_count(KWO_WINDOW window) {
  const Offer *o = offer_of(window);
  return o ? static_cast<int>(o->formats.size()) : 0;
}
const char *p_type_name(KWO_WINDOW window, int index) {
  const Offer *o = offer_of(window);
  if (!o || index < 0 || index >= static_cast<int>(o->formats.size())) return nullptr;
  return o->formats[static_cast<size_t>(index)].c_str();
}
// CF_HDROP data without a single name still gives a list, holding just the terminator, so callers
// must expect zero names as well as null.
const char *const *p_hdrop(KWO_WINDOW window) {
  const Offer *o = offer_of(window);
  return o && !o->file_ptrs.empty() ? o->file_ptrs.data() : nullptr;
}
const char *p_text(KWO_WINDOW window, const char *) {
  const Offer *o = offer_of(window);
  return o && o->data.count("CF_TEXT") ? o->text.c_str() : nullptr;
}
KWO_MEMINT bytes_of(KWO_WINDOW window, const char *format, const unsigned char **out) {
  *out = nullptr;
  const Offer *o = offer_of(window);
  // The empty iterator only fills the other branch; the test of o comes first on the next line, so
  // it is never compared.
  auto it = o ? o->data.find(format) : std::map<std::string, std::string>::const_iterator{};
  if (!o || it == o->data.end()) return 0;
  *out = reinterpret_cast<const unsigned char *>(it->second.data());
  return static_cast<KWO_MEMINT>(it->second.size());
}
KWO_MEMINT p_names(KWO_WINDOW w, const unsigned char **out) { return bytes_of(w, "ESRI Names", out); }
KWO_MEMINT p_layers(KWO_WINDOW w, const unsigned char **out) { return bytes_of(w, "ESRI Layers", out); }
KWO_MEMINT p_frames(KWO_WINDOW w, const unsigned char **out) { return bytes_of(w, "ESRI MapFrames", out); }

// The entries are positional and must stay in the order of the provider record's fields.
const KWO_WIN_DROP_PROVIDER kInjection = {p_register, p_revoke, p_count,  p_type_name, p_hdrop,
                                          p_text,     p_names,  p_layers, p_frames};
const KWO_WIN_DROP_PROVIDER *g_provider = nullptr;

// The window a widget takes drops in: a draw widget's own, a tree node's
// root's; none for others.
KWO_WINDOW drop_window(WIDGET_REC *w) {
  if (!w) return 0;
  if (w->type == KWO_WIDGET_DRAW) return w->main_window;
  WIDGET_REC *root = tree_root(w);
  return root ? root->main_window : 0;
}

}  // namespace

namespace kwo_drag {

// Needs a non-null target. Without a named routine the answer is worked out and applied at once;
// otherwise the question is stored and kDeferred returned, and KWO_WinDragServe later does the
// applying with the same follow.
KWO_LONG over(WIDGET_REC *target, int x, int y, KWO_ULONG modifiers, Follow follow) {
  KWO_WinDragSetTarget(target, x, y, modifiers);
  if (!has_routine(target)) {
    KWO_WIDGET_DRAG_QUERY q{D().source, target, x, y, static_cast<int>(modifiers), failed};
    return apply(target, follow, KWO_WidgetCallDragNotify(&q));
  }
  // The routine runs at the next wait point; until its answer the drag
  // counts as asking (moves are ignored, a button-up waits).
  g_ask.active = true;
  g_ask.target = target->id;
  // 0 records that there is no source widget, which KWO_WinDragServe must tell apart from a source
  // that has since been destroyed.
  g_ask.source = D().source ? D().source->id : 0;
  g_ask.x = x;
  g_ask.y = y;
  g_ask.modifiers = modifiers;
  g_ask.follow = follow;
  // This bit goes with g_ask.active: failed, forget and KWO_WinDragServe clear the two together.
  D().flags |= 0x4;
  return kDeferred;
}

KWO_LONG apply(WIDGET_REC *target, Follow follow, KWO_LONG answer) {
  // tree_place may change the answer, so bit 16, which ends the drag, is tested again on its
  // result. An ended drag gets no cursor update.
  if (follow == kFollowTree && !(answer & 16)) answer = tree_place(target, D().y, answer);
  if (answer & 16) {
    D().end();
    return answer;
  }
  KWO_WinDragUpdateCursor(answer);
  return answer;
}

void button_up() {
  g_button_up = true;
  if ((D().flags & 0x1) && !(D().flags & 0x4)) drop_now();
}

// Both callers here first make sure that 0x4 is clear, so a release that still waits for its
// answer is not lost.
void clear_button_up() { g_button_up = false; }

bool asking() { return g_ask.active; }

void realized(WIDGET_REC *w) {
  KWO_TREE_REC *t = KWO_WinTreeOf(w);
  if (t && (t->drag_flags & kDropOutside)) KWO_WinRegisterDropTarget(w);
}

// Returns 1 when the action was dealt with, 0 for a drag action while no drag is under way, and -1
// for other kinds of action.
int elsewhere(const KWO_GUI_ACTION *a) {
  const bool dragging = (D().flags & 0x1) != 0;
  switch (a->kind) {
    case KWO_GA_DRAG_MOVE:
      if (!dragging) return 0;
      if (D().flags & 0x4) return 1;  // ignored while DRAG_NOTIFY is asked
      clear_button_up();
      KWO_WinDragSetTarget(nullptr, -1, -1, 0);
      KWO_WinDragUpdateCursor(0);
      return 1;
    case KWO_GA_DROP:
      if (!dragging) return 0;
      button_up();
      return 1;
    case KWO_GA_DRAG_CANCEL:
      if (!dragging) return 0;
      D().end();
      return 1;
    default:
      return -1;
  }
}

// Drops the pending question and release but leaves 0x1 alone, so the drag itself is not ended
// here.
void forget() {
  g_ask.active = false;
  g_button_up = false;
  D().flags &= ~0x4u;
}

int outside_action(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  const KWO_WINDOW win = drop_window(w);
  // The provider hears only of registered windows.
  if (!win || !g_registered.count(win) || !KWO_WinLoadDragDropLibrary()) return 0;
  // Shift with Alt, for example, gives 1 + 8 = 9.
  g_outside_mods = static_cast<KWO_ULONG>(((a->modifiers & KWO_GA_MOD_SHIFT) ? 1 : 0) |
                                          ((a->modifiers & KWO_GA_MOD_CTRL) ? 2 : 0) |
                                          ((a->modifiers & KWO_GA_MOD_ALT) ? 8 : 0));
  if (a->kind == KWO_GA_OUTSIDE_DRAG && a->flag) {
    // Left: the copy goes.
    if (g_over == win) {
      g_over = 0;
      g_offers.erase(win);
      KWO_WinDropTargetCallback(win, 4, 0, 0);
    }
    return 1;
  }
  // Going straight from one window to another needs no leave action: the old window gets code 4
  // and loses its copy before the new one gets code 2.
  if (g_over != win) {
    if (g_over) {
      g_offers.erase(g_over);
      KWO_WinDropTargetCallback(g_over, 4, 0, 0);
    }
    // Entered: a fresh copy of what is offered.
    g_over = win;
    g_offers[win] = Offer{};
    take_offer(g_offers[win], a);
    KWO_WinDropTargetCallback(win, 2, a->x, a->y);
  } else {
    take_offer(g_offers[win], a);
  }
  // Sent on entry and before a drop too, so that the target and its answer belong to the final
  // position. If that answer is deferred, code 5 below only notes the release and the drop waits
  // for KWO_WinDragServe.
  KWO_WinDropTargetCallback(win, 3, a->x, a->y);
  if (a->kind == KWO_GA_OUTSIDE_DROP) {
    // The copy stays for DRAG_TYPES and DRAG_DATA until the next enter.
    g_over = 0;
    KWO_WinDropTargetCallback(win, 5, a->x, a->y);
  }
  return 1;
}

}  // namespace kwo_drag

extern "C" {

KWO_EXPORT int KWO_WinDragAsking(void) { return g_ask.active && !g_serving ? 1 : 0; }

KWO_EXPORT void KWO_WinDragServe(void) {
  // A wait point inside the routine itself serves nothing.
  if (!g_ask.active || g_serving) return;
  // A copy, since the routine may start, cancel or replace the question in g_ask while it runs.
  const Ask q = g_ask;
  WIDGET_REC *target = find(q.target), *source = find(q.source);
  if (!(D().flags & 0x1) || !target || (q.source && !source)) {
    failed();
    return;
  }
  KWO_WIDGET_DRAG_QUERY query{source, target, q.x, q.y, static_cast<int>(q.modifiers), failed};
  KWO_LONG answer = 0;
  g_serving = true;
  // The serving mark must be cleared on the exception path as well, or later calls would return at
  // the top and no question would be answered again.
  try {
    answer = KWO_WidgetCallDragNotify(&query);
  } catch (...) {
    g_serving = false;
    throw;
  }
  g_serving = false;
  g_ask.active = false;
  D().flags &= ~0x4u;
  // The routine may have ended the drag or destroyed the target.
  if (!(D().flags & 0x1)) return;
  // The pointer from before the call may be stale, so the id is looked up again. An answer for a
  // widget that is no longer the current target ends the drag.
  target = find(q.target);
  if (!target || D().target != target) {
    D().end();
    return;
  }
  kwo_drag::apply(target, q.follow, answer);
  // Makes the drop for a release that came during the wait, unless applying the answer ended the
  // drag.
  if (g_button_up && (D().flags & 0x1) && !(D().flags & 0x4)) drop_now();
}

KWO_EXPORT KWO_LONG KWO_WinDrawDragOver(WIDGET_REC *w, int x, int y) {
  KWO_LONG vx = 0, vy = 0;
  KWO_WinScrollPosition(w, &vx, &vy);
  const KWO_LONG height = w->native ? w->native->req_ysize : w->ysize;
  // Window y runs down and the routine's y runs up. With a height of 200 and no scrolling, y = 0
  // becomes 199 and y = 199 becomes 0; scrolled by 50, y = 0 becomes 149.
  const KWO_LONG answer = kwo_drag::over(w, static_cast<int>(x + vx), static_cast<int>(height - 1 - (y + vy)),
                                         D().modifiers, kwo_drag::kFollowDraw);
  return answer == kwo_drag::kDeferred ? 0 : static_cast<int16_t>(answer);
}

// Codes: 2 enter, 3 over, 4 leave, 5 drop. Enter sets the bit that the others test, so they do
// nothing without it.
KWO_EXPORT KWO_LONG KWO_WinDropTargetCallback(KWO_WINDOW window, int code, int x, int y) {
  WIDGET_REC *w = window ? KWO_WinWidgetFromHwndOrParent(window) : nullptr;
  switch (code) {
    case 2:
      KWO_WinDragReset();
      D().flags |= 0x1;
      return 0;
    case 3: {
      if (!(D().flags & 0x1) || (D().flags & 0x4)) return 0;
      kwo_drag::clear_button_up();
      KWO_LONG answer = 0;
      if (w && w->type == KWO_WIDGET_TREE) {
        answer = kwo_drag::tree_move(tree_root(w), x, y, g_outside_mods);
      } else if (w && w->type == KWO_WIDGET_DRAW) {
        // KWO_WinDrawDragOver reads the modifiers from the drag state, so they are stored first;
        // tree_move takes them as an argument.
        D().modifiers = g_outside_mods;
        answer = KWO_WinDrawDragOver(w, x, y);
      } else {
        KWO_WinDragSetTarget(nullptr, -1, -1, 0);
        KWO_WinDragUpdateCursor(0);
      }
      return answer == kwo_drag::kDeferred ? 0 : answer;
    }
    case 4:
      if (D().flags & 0x1) D().end();
      return 0;
    case 5:
      if (D().flags & 0x1) kwo_drag::button_up();
      return 0;
    default:
      return 0;
  }
}

KWO_EXPORT int KWO_WinLoadDragDropLibrary(void) {
  // Built in: bound on first use, never loaded from a file.
  if (!g_provider) g_provider = &kInjection;
  return 1;
}

KWO_EXPORT const KWO_WIN_DROP_PROVIDER *KWO_WinDropProvider(void) {
  KWO_WinLoadDragDropLibrary();
  return g_provider;
}

KWO_EXPORT void KWO_WinRegisterDropTarget(WIDGET_REC *w) {
  // The state bit limits each widget to one registration, which keeps the per-window count matched
  // with the revokes.
  if (!w || (w->state & KWO_WSTATE_DROP_TARGET)) return;
  if (!KWO_WinLoadDragDropLibrary())
    KWO_Message(KWO_M_SYSERR, MSG_LONGJMP, "Unable to load OLE drag and drop library.");
  const int r = g_provider->register_target(drop_window(w), KWO_WinDropTargetCallback);
  // Tested before the general check, which would catch this code too, as it is negative as an int.
  if (r == static_cast<int>(0x8007000Eu))  // out of memory: COM is not set up on this thread
    KWO_Message(KWO_M_SYSERR, MSG_LONGJMP,
                "COM subsystem not initialized to support OLE drag-and-drop behavior.  Unable to register widget as "
                "external drop target.");
  if (r <= 0) KWO_Message(KWO_M_SYSERR, MSG_LONGJMP, "Unable to register widget as external drop target.");
  w->state |= KWO_WSTATE_DROP_TARGET;
}

KWO_EXPORT void KWO_WinRevokeDropTarget(WIDGET_REC *w) {
  if (!w || !(w->state & KWO_WSTATE_DROP_TARGET)) return;
  // The window is worked out anew here, so the widget must still lead to the one it was registered
  // with, or that window's count does not go down.
  if (KWO_WinLoadDragDropLibrary()) g_provider->revoke_target(drop_window(w));
  w->state &= ~KWO_WSTATE_DROP_TARGET;
}

KWO_EXPORT KWO_VARIABLE *KWO_WinGetDropTypes(WIDGET_REC *w) {
  const KWO_WINDOW win = drop_window(w);
  const int n = KWO_WinLoadDragDropLibrary() ? g_provider->number_of_types(win) : 0;
  // No offer gives a scalar empty string, not an array; otherwise the names come in the order
  // offered.
  if (n <= 0) return KWO_StrToSTRING("");
  KWO_VARIABLE *out = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, 1, &out));
  for (int i = 0; i < n; ++i) {
    const char *name = g_provider->type_name(win, i);
    KWO_StrStore(&s[i], name ? name : "");
  }
  return out;
}

KWO_EXPORT KWO_VARIABLE *KWO_WinGetDropData(WIDGET_REC *w, const char *format) {
  const char *f = format ? format : "";
  if (!KWO_WinLoadDragDropLibrary()) return KWO_GettmpLong(-1);
  const KWO_WINDOW win = drop_window(w);
  if (!std::strcmp(f, "CF_HDROP")) {
    const char *const *names = g_provider->data_hdrop(win);
    KWO_MEMINT n = 0;
    while (names && names[n]) ++n;
    if (!names || n == 0) return KWO_GettmpLong(-1);
    KWO_VARIABLE *out = nullptr;
    auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, 1, &out));
    for (KWO_MEMINT i = 0; i < n; ++i) KWO_StrStore(&s[i], names[i]);
    return out;
  }
  if (!std::strcmp(f, "CF_TEXT")) {
    const char *text = g_provider->data_text(win, "CF_TEXT");
    return text ? KWO_StrToSTRING(text) : KWO_GettmpLong(-1);
  }
  // Only these three formats are fetched as bytes. Another format may well be listed by
  // KWO_WinGetDropTypes, yet asking for its data gives -1.
  KWO_MEMINT (*bytes)(KWO_WINDOW, const unsigned char **) = nullptr;
  if (!std::strcmp(f, "ESRI Names")) bytes = g_provider->names_bytes;
  if (!std::strcmp(f, "ESRI Layers")) bytes = g_provider->layer_bytes;
  if (!std::strcmp(f, "ESRI MapFrames")) bytes = g_provider->map_frame_bytes;
  if (!bytes) return KWO_GettmpLong(-1);
  const unsigned char *block = nullptr;
  const KWO_MEMINT n = bytes(win, &block);
  if (n <= 0 || !block) return KWO_GettmpLong(-1);
  KWO_VARIABLE *out = nullptr;
  char *data = KWO_MakeTempVector(TYP_BYTE, n, 0, &out);
  // The block belongs to the provider and goes with its offer, so the caller gets a copy.
  std::memcpy(data, block, static_cast<size_t>(n));
  return out;
}
}
