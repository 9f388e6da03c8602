// The rules every control shares, the payload filling of events, pointer
// tracking, focus changes and the drag record.
#include <algorithm>
#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_present.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_rules.h"

namespace {
WIDGET_REC *g_under_pointer = nullptr;
}  // namespace

namespace kwo_rules {

namespace {

bool g_under_pointer_is(const WIDGET_REC *w) { return g_under_pointer == w; }

constexpr uint64_t kOptContextEvents = 0x10000000ULL;
constexpr KWO_ULONG kCfTestGui = 0x2000;

// Callers use the result without a null check, so both failures rely on KWO_Message with
// MSG_LONGJMP not coming back here.
const KWO_STRUCTDEF_TAG *tag_of(const char *sname, const char *tag) {
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr(sname);
  if (!def) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "widget event structure not defined");
  for (int i = 0; i < def->ntags; ++i)
    if (def->tags[i].id && std::strcmp(def->tags[i].id->name, tag) == 0) return &def->tags[i];
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "widget event tag not defined");
  return nullptr;
}

void clear_waiting() { __atomic_fetch_and(&KWO_WinGuiState, ~static_cast<uint32_t>(KWO_WIN_GUI_WAITING), __ATOMIC_ACQ_REL); }

}  // namespace

// Writes straight into the payload of the queued record, at the tag's offset and in the width of
// its type. The value is narrowed without a range check: 70000 put into a TYP_INT tag is stored as
// 4464.
Ev &Ev::put(const char *tag, KWO_LONG64 value) {
  const KWO_STRUCTDEF_TAG *t = tag_of(sname, tag);
  unsigned char *at = rec->payload.data + t->offset;
  switch (t->var.type) {
    case TYP_BYTE: {
      const UCHAR v = static_cast<UCHAR>(value);
      std::memcpy(at, &v, sizeof v);
      break;
    }
    case TYP_INT: {
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(at, &v, sizeof v);
      break;
    }
    // Other types are written as a KWO_LONG, so a string tag has to go through put_str() instead.
    default: {
      const KWO_LONG v = static_cast<KWO_LONG>(value);
      std::memcpy(at, &v, sizeof v);
    }
  }
  return *this;
}

// The text needs no terminating zero, since the std::string copy supplies one for KWO_StrStore.
// The string descriptor is then copied bytewise and not released here, so the stored string
// belongs to the payload from then on. Length 0 leaves an empty descriptor.
Ev &Ev::put_str(const char *tag, const char *text, size_t len) {
  const KWO_STRUCTDEF_TAG *t = tag_of(sname, tag);
  KWO_STRING s{};
  if (len) {
    std::string copy(text, len);
    KWO_StrStore(&s, copy.c_str());
  }
  std::memcpy(rec->payload.data + t->offset, &s, sizeof s);
  return *this;
}

// The record is made first and filled afterwards through the returned Ev, so callers chain their
// put() calls directly onto it.
Ev queue(WIDGET_REC *w, const char *sname, int kind) {
  clear_waiting();
  WIDGET_EVENT_REC *e = KWO_WidgetEventNew(w);
  e->kind = kind;
  return Ev{e, sname};
}

Ev queue_global(WIDGET_REC *top, const char *sname, int kind) {
  clear_waiting();
  WIDGET_EVENT_REC *e = KWO_WidgetEventNewGlobal(top);
  e->kind = kind | KWO_WEV_GLOBAL;
  return Ev{e, sname};
}

// Leaves the event's kind and the tags that are not put again as they were. resize() uses it so
// that one pending event ends up with the last size.
Ev refill(WIDGET_EVENT_REC *e, const char *sname) {
  clear_waiting();
  return Ev{e, sname};
}

// Created insensitive, or made so since (SENSITIVE=0), itself or a base above.
bool sensitive(const WIDGET_REC *w) {
  // One disabled widget on the way up is enough. Records without a native part are passed over,
  // and the root itself is not looked at.
  for (const WIDGET_REC *r = w; r && r != &WIDGET_ROOT; r = r->parent)
    if (r->native && ((r->native->style & WTK_WS_DISABLED) || (r->native->creation_flags & WTK_CF_INSENSITIVE)))
      return false;
  return true;
}

// Does not look at a->flag, so it matches releases too; callers that want presses only test the
// flag themselves.
bool key_is(const KWO_GUI_ACTION *a, const char *name) {
  return a->kind == KWO_GA_KEY && a->text && std::strcmp(a->text, name) == 0;
}

// Needs w->native. The reference holds until KWO_WinActionStateFree deletes the state.
kwo_wtk::ActionState &state(WIDGET_REC *w) {
  if (!w->native->action) w->native->action = new kwo_wtk::ActionState();
  return *w->native->action;
}

// Negative positions wrap: -1 becomes 65535.
KWO_LONG low16(KWO_INT v) { return static_cast<KWO_LONG>(static_cast<uint16_t>(v)); }

void focus_event(WIDGET_REC *w, int enter) {
  if (!(w->state & KWO_WSTATE_KBRD_FOCUS)) return;
  queue(w, "WIDGET_KBRD_FOCUS", KWO_WEV_KBRD_FOCUS).put("ENTER", enter);
}

namespace {
bool has_kill_notify(const WIDGET_REC *w) {
  if (w->callbacks[KWO_WCB_KILL_NOTIFY]) return true;
  for (const WIDGET_REC *c = w->first_child; c; c = c->next_sibling)
    if (has_kill_notify(c)) return true;
  return false;
}
}  // namespace

void destroy_base(WIDGET_REC *top, bool pend) {
  // An action never runs the interpreter: a tree with KILL_NOTIFY routines
  // is destroyed by the event loop.
  if (pend || has_kill_notify(top)) {
    // On this path the records stay valid after the return. On the direct path below they are
    // destroyed at once, so callers must not touch the tree after destroy_base().
    top->state |= KWO_WSTATE_DESTROY_PENDING;
    WIDGET_TOOLKIT &t = kwo_widgets::toolkit();
    if (t.map) t.map(top, 0);
    else if (top->native) top->native->mapped = 0;
    return;
  }
  kwo_widgets::toolkit().destroy(top);
}

bool escape_test_gui(WIDGET_REC *w) {
  WIDGET_REC *top = w->top;
  // When this answers true the whole tree, w included, may be gone, so the caller should return
  // without using w again.
  if (!top || !top->native || !(top->native->creation_flags & kCfTestGui)) return false;
  destroy_base(top, false);
  return true;
}

bool context_events(const WIDGET_REC *w) { return (w->options & kOptContextEvents) != 0; }

int common(WIDGET_REC *w, const KWO_GUI_ACTION *a, bool escape) {
  switch (a->kind) {
    case KWO_GA_CONTEXT_CLICK:
      if (context_events(w)) KWO_WidgetQueueContextEvent(w, a->x, a->y, 0, 0);
      // Consumed even when the widget asked for no context events.
      return 1;
    case KWO_GA_POINTER_ENTER:
    case KWO_GA_POINTER_MOVE:
      KWO_WinTrackPointer(w);
      return 0;
    // The enter of the next widget may arrive before this leave. If B is already recorded when A's
    // leave comes, the leave is ignored and B stays the tracked widget.
    case KWO_GA_POINTER_LEAVE:
      // Left for no window of ours.
      if (g_under_pointer_is(w)) KWO_WinTrackPointer(nullptr);
      return 0;
    case KWO_GA_FOCUS_IN:
    case KWO_GA_FOCUS_OUT:
      KWO_WinFocusChange(w, a->window, a->kind == KWO_GA_FOCUS_IN ? KWO_ACCEL_FOCUS_IN : KWO_ACCEL_FOCUS_OUT);
      // A focus the user moved is the model's focus too (Tab goes on from it).
      KWO_WinFocusNoted(w, a->kind == KWO_GA_FOCUS_IN);
      return 1;
    case KWO_GA_KEY:
      if (!a->flag) return 0;
      if (key_is(a, "Tab") || key_is(a, "ISO_Left_Tab")) {
        // Tab mode on: the navigation step moves the focus.
        return KWO_WinTabNavigate(w, a->window, !(a->modifiers & KWO_GA_MOD_SHIFT) && !key_is(a, "ISO_Left_Tab"));
      }
      if (escape && key_is(a, "Escape")) return escape_test_gui(w) ? 1 : 0;
      return 0;
    default:
      // A negative answer would read as consumed to a caller testing for nonzero, so it is raised
      // to 0.
      return std::max(kwo_drag::elsewhere(a), 0);
  }
}

// Goes through button_rules() and so keeps its checks: an insensitive button answers 0 and queues
// nothing.
int button_click(WIDGET_REC *b) {
  KWO_GUI_ACTION click{};
  click.kind = KWO_GA_CLICK;
  click.widget = b->id;
  return button_rules(b, &click);
}

WIDGET_REC *menu_find(WIDGET_REC *w, KWO_ULONG id) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling)
    if (c->type == KWO_WIDGET_BASE && (c->options & 0x1))
      if (WIDGET_REC *r = KWO_WinMenuFindItem(c, id)) return r;
  // Reached when no menu bar has the id; this searches the whole subtree, so an entry in a menu
  // bar wins over one elsewhere.
  return KWO_WinMenuFindItem(w, id);
}

}  // namespace kwo_rules

using namespace kwo_rules;

namespace {
// Position 16 lies outside what allowed() can give (0 to 7), so the first answer of a drag with a
// source differs from it and sends a cursor request. Its low three bits are 0, so a drop before
// any answer is not delivered.
KWO_WIN_DRAG_STATE g_drag{0, nullptr, nullptr, 16, -1, -1, 0, KWO_WinDragEnd};
int g_no_cursor = 0;

// DROP_EVENTS, inherited along tree ancestors.
int default_drop_mode(WIDGET_REC *w) { return std::max(KWO_WidgetDropEventsMode(w, 1), 0); }
// The cursor request told outwards: kind 0 arrow, 4 the "no" cursor.
void cursor_request(int no) {
  g_no_cursor = no;
  KWO_GuiCursorRequest(no ? KWO_GUI_CURSOR_NO : KWO_GUI_CURSOR_ARROW);
}
}  // namespace

extern "C" {

KWO_EXPORT KWO_WIN_DRAG_STATE *KWO_WinDragState = &g_drag;
KWO_EXPORT KWO_WIN_DROP_MODE KWO_WinDropModeHook = default_drop_mode;

KWO_EXPORT void KWO_WinActionStateFree(WIDGET_NATIVE *n) {
  delete n->action;
  // Cleared so that state() can make a new one and a second call does no harm.
  n->action = nullptr;
}

KWO_EXPORT void KWO_WidgetQueueContextEvent(WIDGET_REC *w, int x, int y, int row, int column) {
  if (!w) return;
  queue(w, "WIDGET_CONTEXT", KWO_WEV_CONTEXT).put("X", low16(x)).put("Y", low16(y)).put("ROW", row).put("COL", column);
}

KWO_EXPORT WIDGET_REC *KWO_WinTrackPointer(WIDGET_REC *w) {
  WIDGET_REC *prev = g_under_pointer;
  // Repeated moves over one widget end here, so they queue nothing.
  if (w == prev) return prev;
  // A record that went away since is not told it was left.
  if (prev && (!kwo_widgets::live(prev) || KWO_WidgetHashFind(nullptr, prev->id) != prev)) prev = nullptr;
  if (prev && (prev->state & KWO_WSTATE_TRACKING)) queue(prev, "WIDGET_TRACKING", KWO_WEV_TRACKING).put("ENTER", 0);
  if (w && (w->state & KWO_WSTATE_TRACKING)) queue(w, "WIDGET_TRACKING", KWO_WEV_TRACKING).put("ENTER", 1);
  g_under_pointer = w;
  return prev;
}

KWO_EXPORT void KWO_WinFocusChange(WIDGET_REC *w, KWO_WINDOW window, int message) {
  if (!w) return;
  // A top-level base gets its focus event from base_rules() on KWO_GA_ACTIVATE, as a global event.
  if (w->top != w) focus_event(w, message == KWO_ACCEL_FOCUS_IN);
  KWO_WinAccelFocusChange(w, window, message);
}

KWO_EXPORT WIDGET_REC *KWO_WinMenuFindItem(WIDGET_REC *w, KWO_ULONG id) {
  if (!w) return nullptr;
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    // A menu entry carries its command id in the low 32 bits of main_window. The lower bound on id
    // keeps accelerator ids from matching a button here.
    if (kwo_widgets::live(c) && c->type == KWO_WIDGET_BUTTON && id >= KWO_MENU_FIRST_ID &&
        (c->main_window & 0xFFFFFFFFu) == id)
      return c;
    if (WIDGET_REC *r = KWO_WinMenuFindItem(c, id)) return r;
  }
  return nullptr;
}

KWO_EXPORT void KWO_WinWidgetTrackPopupMenu(WIDGET_REC *w, int x, int y, WIDGET_REC *menu) {
  if (!w || !menu) return;
  KWO_GUI_POPUP_REQUEST r{};
  r.owner = w->id;
  r.menu = menu->id;
  r.x = x;
  r.y = y;
  // A context menu's popup is made, or brought up to date, first. Without a
  // presenter nothing is shown and nothing is chosen.
  if (menu->options & KWO_WOPT_CONTEXT_MENU) KWO_WinContextMenu(menu);
  KWO_GuiPopupRequest(&r);
}

// Sends no cursor requests and leaves g_no_cursor alone, so KWO_WinDragEnd has to put the cursor
// back before calling this.
KWO_EXPORT void KWO_WinDragReset(void) {
  g_drag.flags = 0;
  g_drag.source = g_drag.target = nullptr;
  g_drag.position = 16;
  g_drag.x = g_drag.y = -1;
  g_drag.end = KWO_WinDragEnd;
}

KWO_EXPORT void KWO_WinDragSetTarget(WIDGET_REC *w, int x, int y, KWO_ULONG modifiers) {
  // Must run before the assignment below, while g_drag.target still names the old target.
  kwo_drag::target_changed(g_drag.target, w);
  g_drag.target = w;
  g_drag.x = x;
  g_drag.y = y;
  g_drag.modifiers = modifiers;
}

namespace {
// Reduces the answer to the positions the target type can take; bit 8, the copy request, is
// handled apart. Answer 6 gives 6 over a tree but 0 over a draw widget.
KWO_LONG allowed(KWO_LONG answer) {
  if (!answer || !g_drag.target) return 0;
  if (g_drag.target->type == KWO_WIDGET_TREE) return answer & 7;
  if (g_drag.target->type == KWO_WIDGET_DRAW) return answer & 1;
  return 0;
}
}  // namespace

// Requests go out on changes only. Over a draw widget, answer 9 gives position 1 and turns the
// copy image on; a following 8 gives position 0, shows the "no" cursor if there is a source, turns
// the copy image off and drops the target.
KWO_EXPORT void KWO_WinDragUpdateCursor(KWO_LONG answer) {
  const KWO_LONG p = allowed(answer);
  if (g_drag.source && p != g_drag.position) cursor_request(p == 0);
  const bool copy = p != 0 && (answer & 8);
  if (copy != ((g_drag.flags & 0x2) != 0)) {
    if (copy) g_drag.flags |= 0x2;
    else g_drag.flags &= ~0x2u;
    KWO_GuiCursorRequest(copy ? KWO_GUI_CURSOR_COPY_ON : KWO_GUI_CURSOR_COPY_OFF);
  }
  if (p) {
    g_drag.position = p;
  } else {
    // With the target forgotten, a drop now delivers nothing until KWO_WinDragSetTarget names one
    // again. Source and flags stay, as the drag itself goes on.
    g_drag.target = nullptr;
    g_drag.position = 0;
    g_drag.x = g_drag.y = -1;
    g_drag.modifiers = 0;
  }
}

// Has to come before KWO_WinDragEnd, which resets the target and position read here.
KWO_EXPORT void KWO_WinDragDeliverDrop(void) {
  // Bit 1 of the drop mode accepts drags that have a source widget, bit 2 those without one; mode
  // 3 accepts both.
  const int mask = g_drag.source ? 1 : 2;
  WIDGET_REC *t = g_drag.target;
  if (!t) return;
  const KWO_LONG p = (t->type == KWO_WIDGET_TREE) ? (g_drag.position & 7)
                     : (t->type == KWO_WIDGET_DRAW) ? (g_drag.position & 1) : 0;
  const int mode = KWO_WinDropModeHook ? KWO_WinDropModeHook(t) : 0;
  if (!(mode & mask) || !p) return;
  queue(t, "WIDGET_DROP", KWO_WEV_DROP)
      .put("DRAG_ID", g_drag.source ? static_cast<KWO_LONG64>(g_drag.source->id) : 0)
      .put("POSITION", p)
      .put("X", g_drag.x)
      .put("Y", g_drag.y)
      .put("MODIFIERS", g_drag.modifiers & 0xffff);
}

// The reset comes last because the steps before it still need the source, the target and the copy
// flag.
KWO_EXPORT void KWO_WinDragEnd(void) {
  g_drag.flags &= ~0x1u;
  kwo_drag::forget();
  kwo_drag::tree_drag_ended(g_drag.source, g_drag.target);
  if (g_drag.source) {
    // The Escape accelerator the drag start took out comes back.
    KWO_WinAccelTableUpdate(g_drag.source, KWO_ACCEL_FVIRTKEY, 27, 0);
    if (g_no_cursor) cursor_request(0);
  }
  if (g_drag.flags & 0x2) KWO_GuiCursorRequest(KWO_GUI_CURSOR_COPY_OFF);
  KWO_WinDragReset();
}

KWO_EXPORT int KWO_WinDragCursor(void) { return g_no_cursor; }
}
