// Widget events: records queued on the top-level bases (and the global
// queue), taken off in a fair order with the modal rule and coalescing, made
// into the language's event structures and handed to the EVENT_PRO and
// EVENT_FUNC routines up the widget tree. Also callback records, the active
// modal list, NOTIFY_REALIZE and the checks of event structures.
#include "widgets/wevents.h"
#include "widgets/propsheet.h"

#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/wevents.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_drag.h"

using kwo_widgets::LanguageCall;
using kwo_widgets::Lock;
using kwo_widgets::live;

KWO_EXPORT int KWO_WidgetEventBreak = 0;
KWO_EXPORT int KWO_WidgetHourglassOn = 0;
KWO_EXPORT KWO_WIDGET_MODAL_LIST KWO_WidgetModalList = {nullptr, 0, 0};

namespace {

KWO_LINK_POOL g_event_pool = KWO_LINK_POOL_INIT;
// The rotating index into an id list (the base cursor is KWO_WidgetDispatchCursor).
int g_id_cursor = 0;

WIDGET_TOOLKIT &tk() { return kwo_widgets::toolkit(); }

void set_activity() { __atomic_fetch_or(&KWO_WinGuiState, KWO_WIN_GUI_EVENT, __ATOMIC_ACQ_REL); }
void clear_activity() { __atomic_fetch_and(&KWO_WinGuiState, ~static_cast<uint32_t>(KWO_WIN_GUI_EVENT), __ATOMIC_ACQ_REL); }
// A wait of the loop ends: an event is there.
void end_wait() {
  __atomic_fetch_and(&KWO_WinGuiState, ~static_cast<uint32_t>(KWO_WIN_GUI_WAITING), __ATOMIC_ACQ_REL);
}

bool is_top(const WIDGET_REC *w) { return w->top == w; }
// w lies in the subtree of r: same top-level base, and r is met walking up.
bool in_subtree(const WIDGET_REC *w, const WIDGET_REC *r) {
  if (!w || !r || w->top != r->top) return false;
  for (const WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent)
    if (p == r) return true;
  return false;
}

// Kind of a record whose payload went into a structure already.
constexpr KWO_LONG kEmptied = -1;

const char *struct_name(const WIDGET_EVENT_REC *e, int type);

// Strings in a payload that never became a structure are freed with it.
void release_payload(WIDGET_EVENT_REC *ev) {
  const int t = ev->widget ? ev->widget->type : -1;
  if (t != KWO_WIDGET_TEXT && t != KWO_WIDGET_TABLE && t != KWO_WIDGET_COMBOBOX && t != KWO_WIDGET_BROWSER &&
      t != KWO_WIDGET_PROPSHEET)
    return;
  const char *name = struct_name(ev, t);
  KWO_STRUCTDEF *def = name ? KWO_StructGetNamedDefByStr(name) : nullptr;
  if (!def || def->length > KWO_WEV_PAYLOAD_BYTES) return;
  KWO_StructDataFreeStrings(def, ev->payload.data, 1, MSG_RET, nullptr);
  // A property sheet's event holds its component.
  for (int32_t i = 0; i < def->ntags; ++i)
    if (def->tags[i].var.type == TYP_OBJREF) {
      KWO_HVID id = 0;
      std::memcpy(&id, ev->payload.data + def->tags[i].offset, sizeof id);
      if (id) KWO_HeapDecrRefCount(&id, 1);
    }
}

void free_event(WIDGET_EVENT_REC *ev) {
  if (ev->kind != kEmptied) {
    if ((ev->kind & 0xff) == KWO_WEV_USER_VALUE)
      KWO_Delvar(&ev->payload.value);
    else if ((ev->kind & 0xff) == KWO_WEV_OWN)
      release_payload(ev);
  }
  KWO_LinkNodeFree(&g_event_pool, ev, sizeof(WIDGET_EVENT_REC));
}

WIDGET_EVENT_REC *take_record() {
  void *p = KWO_LinkNodeAlloc(&g_event_pool, 25, sizeof(WIDGET_EVENT_REC), "widget event", MSG_LONGJMP, nullptr);
  std::memset(p, 0, sizeof(WIDGET_EVENT_REC));
  return static_cast<WIDGET_EVENT_REC *>(p);
}

void append(WIDGET_REC *q, WIDGET_EVENT_REC *ev) {
  if (q->queue_tail && q->queue_head)
    q->queue_tail->next = ev;
  else
    q->queue_head = ev;
  q->queue_tail = ev;
}

// After ev left its queue: a widget whose tail field named it gets the last
// event of it still queued (or none), so that the field never dangles.
void fix_widget_tail(WIDGET_REC *q, WIDGET_EVENT_REC *ev) {
  WIDGET_REC *w = ev->widget;
  if (q == &WIDGET_ROOT || !w || is_top(w) || w->queue_tail != ev) return;
  w->queue_tail = nullptr;
  for (WIDGET_EVENT_REC *e = q->queue_head; e; e = e->next)
    if (e->widget == w) w->queue_tail = e;
}

// Unlinks ev (whose predecessor is prev, or null at the head) from queue q.
void unlink(WIDGET_REC *q, WIDGET_EVENT_REC *prev, WIDGET_EVENT_REC *ev) {
  if (prev)
    prev->next = ev->next;
  else
    q->queue_head = ev->next;
  if (q->queue_tail == ev) q->queue_tail = prev;
  ev->next = nullptr;
  fix_widget_tail(q, ev);
}

// Removes and frees every event of q for which drop (event) holds.
template <typename F> void remove_if(WIDGET_REC *q, F drop) {
  WIDGET_EVENT_REC *prev = nullptr;
  for (WIDGET_EVENT_REC *e = q->queue_head; e;) {
    WIDGET_EVENT_REC *next = e->next;
    if (drop(e)) {
      unlink(q, prev, e);
      free_event(e);
    } else {
      prev = e;
    }
    e = next;
  }
}

WIDGET_REC *modal_widget() {
  return KWO_WidgetModalList.count > 0 ? KWO_WidgetModalList.list[KWO_WidgetModalList.count - 1] : nullptr;
}

// Every candidate meets the test the head meets: it lies in the waited-on
// widget's subtree, and no modal widget is active, the waited-on widget is
// the modal one, or the event belongs to a draw widget.
bool admitted(const WIDGET_EVENT_REC *e, const WIDGET_REC *w, const WIDGET_REC *modal) {
  if (!in_subtree(e->widget, w)) return false;
  return !modal || modal == w || e->widget->type == KWO_WIDGET_DRAW;
}

KWO_INT event_type(const WIDGET_EVENT_REC *e) {
  KWO_INT t;
  std::memcpy(&t, e->payload.data + KWO_WEV_OWN_OFFSET, sizeof t);
  return t;
}

// Motion, viewport and expose events, slider drags and base moves: the
// newest of a widget wins.
bool coalescing(const WIDGET_EVENT_REC *e) {
  const WIDGET_REC *w = e->widget;
  const int kind = e->kind & 0xff;
  if (kind == KWO_WEV_TLB_MOVE) return w->type == KWO_WIDGET_BASE;
  if (kind != KWO_WEV_OWN) return false;
  const uint64_t bits = 0x2ULL | 0x8ULL | 0x100ULL | 0x200000ULL | 0x200000000ULL;
  if (!(w->options & bits)) return false;
  if (w->type != KWO_WIDGET_DRAW) return true;
  const KWO_INT t = event_type(e);
  return t == 2 || t == 3 || t == 4;
}

// The newest event of w still queued in q, after the taken one.
WIDGET_EVENT_REC *newest_of(WIDGET_REC *q, WIDGET_REC *w) {
  if (!is_top(w)) return w->queue_tail;
  WIDGET_EVENT_REC *last = nullptr;
  for (WIDGET_EVENT_REC *e = q->queue_head; e; e = e->next)
    if (e->widget == w) last = e;
  return last;
}

// ---- event structures

const char *const kKindNames[10] = {nullptr,           nullptr,          "WIDGET_TIMER",      "WIDGET_TRACKING",
                                    "WIDGET_KILL_REQUEST", "WIDGET_KBRD_FOCUS", "WIDGET_CONTEXT", "WIDGET_TLB_MOVE",
                                    "WIDGET_TLB_ICONIFY", "WIDGET_DROP"};
const char *const kTypeNames[KWO_WIDGET_NTYPES] = {
    "WIDGET_BASE", "WIDGET_BUTTON", "WIDGET_SLIDER", nullptr,           "WIDGET_DRAW", nullptr, "WIDGET_LIST",
    "WIDGET_STUB", "WIDGET_DROPLIST", nullptr,       "WIDGET_TAB",      nullptr,       "WIDGET_COMBOBOX",
    "WIDGET_PROPERTYSHEET", nullptr, nullptr};
const char *const kTextNames[] = {"WIDGET_TEXT_CH", "WIDGET_TEXT_STR", "WIDGET_TEXT_DEL", "WIDGET_TEXT_SEL"};
const char *const kTableNames[] = {"WIDGET_TABLE_CH",        "WIDGET_TABLE_STR",       "WIDGET_TABLE_DEL",
                                   "WIDGET_TABLE_TEXT_SEL",  "WIDGET_TABLE_CELL_SEL",  "WIDGET_TABLE_PASTE",
                                   "WIDGET_TABLE_ROW_HEIGHT", "WIDGET_TABLE_COL_WIDTH", "WIDGET_TABLE_INVALID_ENTRY",
                                   "WIDGET_TABLE_CELL_DESEL", "WIDGET_TABLE_SCROLL",   "WIDGET_TABLE_CELL_CLICK"};
const char *const kTreeNames[] = {"WIDGET_TREE_SEL", "WIDGET_TREE_EXPAND", "WIDGET_TREE_CHECKED"};
const char *const kPropNames[] = {"WIDGET_PROPSHEET_CHANGE", "WIDGET_PROPSHEET_SELECT"};
const char *const kBrowserNames[] = {"WIDGET_BROWSER",         "WIDGET_BROWSER", "WIDGET_BROWSER",
                                     "WIDGET_BROWSER_ERROR",   "WIDGET_BROWSER", "WIDGET_BROWSER",
                                     "WIDGET_BROWSER",         "WIDGET_BROWSER", "WIDGET_BROWSER_CONSOLE",
                                     "WIDGET_BROWSER",         "WIDGET_BROWSER_DOWNLOAD", "WIDGET_BROWSER_DOWNLOAD"};

template <size_t N> const char *by_type(const char *const (&names)[N], KWO_INT t) {
  return (t >= 0 && static_cast<size_t>(t) < N) ? names[t] : nullptr;
}

const char *struct_name(const WIDGET_EVENT_REC *e, int type) {
  const int kind = e->kind & 0xff;
  if (kind >= 2 && kind <= 9) return kKindNames[kind];
  if (kind != KWO_WEV_OWN || type < 0 || type >= KWO_WIDGET_NTYPES) return nullptr;
  const KWO_INT t = event_type(e);
  switch (type) {
    case KWO_WIDGET_TEXT: return by_type(kTextNames, t);
    case KWO_WIDGET_TABLE: return by_type(kTableNames, t);
    case KWO_WIDGET_TREE: return by_type(kTreeNames, t);
    case KWO_WIDGET_PROPSHEET: return by_type(kPropNames, t);
    case KWO_WIDGET_BROWSER: {
      // A type the module does not know arrives as a plain browser event.
      const char *name = by_type(kBrowserNames, t);
      return name ? name : "WIDGET_BROWSER";
    }
    default: return kTypeNames[type];
  }
}

// Moves a value into a new temporary.
KWO_VARIABLE *to_temporary(KWO_VARIABLE *cell) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = cell->type;
  t->flags = static_cast<UCHAR>((cell->flags & ~VAR_CONSTANT) | VAR_TEMPORARY);
  t->value = cell->value;
  cell->type = TYP_UNDEFINED;
  cell->flags = 0;
  return t;
}

// Writes the ID, TOP or HANDLER tag (index 0, 1, 2) of an event structure.
void write_id_tag(KWO_VARIABLE *s, int index, KWO_ULONG value) {
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(s, &n, &data, 0);
  const KWO_LONG v = static_cast<KWO_LONG>(value);
  std::memcpy(data + s->value.s.sdef->tags[index].offset, &v, sizeof v);
}

void set_ids(KWO_VARIABLE *s, KWO_ULONG id, KWO_ULONG top) {
  write_id_tag(s, 0, id);
  write_id_tag(s, 1, top);
  write_id_tag(s, 2, 0);
}

// A temporary one-element structure of the named definition, all zero.
KWO_VARIABLE *named_struct(const char *name, char **data) {
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr(name);
  if (!def) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "widget event structure not defined");
  KWO_VARIABLE *v = nullptr;
  KWO_MEMINT dims[1] = {1};
  *data = KWO_MakeTempStruct(def, 1, dims, &v, 1);
  return v;
}

// Frees an event at the end of a scope, also on an error.
struct HeldEvent {
  WIDGET_EVENT_REC *ev;
  ~HeldEvent() {
    if (ev) free_event(ev);
  }
};

// A value cell owned by the dispatch: released at the end of its scope.
struct Cell {
  KWO_VARIABLE v{};
  ~Cell() { KWO_Delvar(&v); }
  void take(KWO_VARIABLE *tmp) {
    if (tmp == &v) return;  // a handler returned its own argument
    KWO_Delvar(&v);
    KWO_VarCopy(tmp, &v);
  }
};

// ---- dispatch

struct Options {
  int process = 0;
  int nowait = 0;
  int ops_nowait = 0;
  int save_hourglass = 0;
  int xmanager_block = 0;
  int yield_to_tty = 0;
  int break_on_expose = 0;
  KWO_VARIABLE *bad_id = nullptr;
  int action = MSG_LONGJMP;
};

struct Scratch {
  WIDGET_REC **recs = nullptr;
  int count = 0;
  ~Scratch() {
    if (recs) KWO_MemFreeErrstate(recs, "widget id list");
  }
};

// Frames of XMANAGER on the call stack.
int xmanager_frames() {
  static KWO_IDENT *name = KWO_IdentHash("XMANAGER", 0, 0, MSG_LONGJMP, nullptr);
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f->routine && f->routine->name == name) ++n;
  return n;
}

void hourglass_off() {
  if (!KWO_WidgetHourglassOn) return;
  KWO_WidgetHourglassOn = 0;
  if (tk().set_hourglass) tk().set_hourglass(0);
}

// One non-blocking turn of the loop; fired timers' callbacks may run in it.
int yield_once() {
  LanguageCall scope;
  return tk().wait_event ? tk().wait_event(0) : 0;
}

// Events dispatched by the last dispatch (the process-events loop blocks
// when a pass found none).
int g_last_dispatched = 0;

// The handler of w, called with the event structure in cell; the result
// says whether the walk goes on (with cell replaced by the returned event).
bool call_handler(WIDGET_REC *w, Cell &cell, int *issued) {
  WIDGET_CALLBACK_REC *cb = w->callbacks[KWO_WCB_EVENT];
  const KWO_ULONG id = w->id;
  write_id_tag(&cell.v, 2, id);
  KWO_CALL_RECORD call{};
  {
    LanguageCall scope;
    KWO_VARIABLE *argv[1] = {&cell.v};
    call.is_function = cb->kind == KWO_WCB_FUNCTION ? 1 : 0;
    call.argc = 1;
    call.name = cb->name;
    call.argv = argv;
    KWO_InterpCallFromSysproc(&call);
  }
  *issued = 1;
  if (!call.is_function) return false;
  KWO_VARIABLE *r = call.result;
  struct DropResult {
    KWO_VARIABLE *r;
    ~DropResult() {
      if (r && (r->flags & VAR_TEMPORARY)) KWO_Deltmp(r);
    }
  } drop{r};
  if (!r || !KWO_WidgetEventStructCheck(r, cb->name->name)) return false;
  WIDGET_REC *still = KWO_WidgetHashFind(nullptr, id);
  if (!still || !live(still)) return false;
  if (r != &cell.v) drop.r = nullptr;
  cell.take(r);
  return true;
}

// Runs the handlers from the event's widget up to limit (the served widget
// of an id wait, or the top-level base). Answers true when the event came
// out unconsumed, in cell.
bool walk_handlers(KWO_ULONG from_id, KWO_ULONG limit_id, Cell &cell, int *issued) {
  KWO_ULONG id = from_id;
  while (id) {
    WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
    if (!w || !live(w)) return false;
    if (w->callbacks[KWO_WCB_EVENT] && !call_handler(w, cell, issued)) return false;
    if (id == limit_id || is_top(w)) return true;
    w = KWO_WidgetHashFind(nullptr, id);  // the handler may have destroyed it
    if (!w || !live(w) || !w->parent || w->parent == &WIDGET_ROOT) return true;
    id = w->parent->id;
  }
  return true;
}

// Re-checks the listed ids; false (no event) when one is gone.
bool ids_ok(KWO_VARIABLE *ids, Scratch &s, const Options &o) {
  if (s.recs) KWO_MemFreeErrstate(s.recs, "widget id list");
  s.recs = nullptr;
  s.count = 0;
  const int code = o.bad_id ? 0 : KWO_M_WIDGET_BADID;
  return KWO_WidgetIdsToRecords(ids, &s.recs, &s.count, code, o.bad_id) != 0;
}

KWO_VARIABLE *noevent() { return KWO_WidgetEventToStruct(nullptr, 0); }

}  // namespace

extern "C" {

// ---- queues

KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventNew(WIDGET_REC *rec) {
  Lock lk;
  set_activity();
  WIDGET_EVENT_REC *ev = take_record();
  ev->widget = rec;
  append(rec->top, ev);
  if (!is_top(rec)) rec->queue_tail = ev;
  end_wait();
  return ev;
}

KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventNewGlobal(WIDGET_REC *top) {
  Lock lk;
  set_activity();
  WIDGET_EVENT_REC *ev = take_record();
  ev->widget = top;
  ev->kind = KWO_WEV_GLOBAL;
  append(&WIDGET_ROOT, ev);
  end_wait();
  return ev;
}

KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventFindOrNew(WIDGET_REC *rec, int kind) {
  {
    Lock lk;
    for (WIDGET_EVENT_REC *e = rec->top->queue_head; e; e = e->next) {
      if (e->widget == rec && e->kind == kind) {
        set_activity();
        end_wait();
        return e;
      }
    }
  }
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(rec);
  ev->kind = kind;
  return ev;
}

KWO_EXPORT void KWO_WidgetEventFreeChain(WIDGET_EVENT_REC *first, WIDGET_EVENT_REC *last) {
  while (first) {
    WIDGET_EVENT_REC *next = first->next;
    const bool end = first == last;
    free_event(first);
    if (end) break;
    first = next;
  }
}

KWO_EXPORT void KWO_WidgetFlushEvents(WIDGET_REC *w) {
  Lock lk;
  if (is_top(w)) {
    WIDGET_EVENT_REC *first = w->queue_head;
    w->queue_head = w->queue_tail = nullptr;
    // Widgets of the base keep no tail into the freed chain.
    for (WIDGET_EVENT_REC *e = first; e; e = e->next)
      if (e->widget && !is_top(e->widget)) e->widget->queue_tail = nullptr;
    KWO_WidgetEventFreeChain(first, nullptr);
    remove_if(&WIDGET_ROOT, [w](WIDGET_EVENT_REC *e) { return e->widget == w; });
    return;
  }
  w->queue_tail = nullptr;
  remove_if(w->top, [w](WIDGET_EVENT_REC *e) { return in_subtree(e->widget, w); });
}

KWO_EXPORT WIDGET_EVENT_REC *KWO_WidgetEventDequeue(WIDGET_REC *w, int *gone) {
  Lock lk;
  *gone = 0;
  for (;;) {
    WIDGET_REC *q = w->top;
    WIDGET_REC *modal = modal_widget();
    WIDGET_EVENT_REC *prev = nullptr, *e = q->queue_head;
    while (e && !admitted(e, w, modal)) {
      prev = e;
      e = e->next;
    }
    if (!e) return nullptr;
    unlink(q, prev, e);
    if (!coalescing(e)) return e;
    WIDGET_REC *ew = e->widget;
    const KWO_ULONG wid = ew->id;
    WIDGET_EVENT_REC *newer = newest_of(q, ew);
    if (!newer) {
      // The latest of its widget: what is ready may bring a newer one, or
      // run a timer's callback that destroys the widget.
      yield_once();
      if (KWO_WidgetHashFind(nullptr, wid) != ew) {
        free_event(e);
        *gone = 1;
        return nullptr;
      }
      newer = newest_of(q, ew);
      if (!newer) return e;
    }
    const bool same = newer->widget == ew &&
                      (ew->type == KWO_WIDGET_DRAW ? event_type(newer) == event_type(e) : newer->kind == e->kind);
    if (!same) return e;
    free_event(e);
  }
}

// ---- structures

KWO_EXPORT KWO_VARIABLE *KWO_WidgetEventToStruct(WIDGET_EVENT_REC *ev, int type) {
  char *data = nullptr;
  if (!ev) return named_struct("WIDGET_NOEVENT", &data);
  HeldEvent held{ev};
  WIDGET_REC *w = ev->widget;
  if ((ev->kind & 0xff) == KWO_WEV_USER_VALUE) {
    KWO_VARIABLE *t = to_temporary(&ev->payload.value);
    ev->kind = kEmptied;
    set_ids(t, w->id, w->top->id);
    return t;
  }
  const char *name = struct_name(ev, type);
  if (!name) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "widget event of no known structure");
  KWO_VARIABLE *s = named_struct(name, &data);
  KWO_STRUCTDEF *def = s->value.s.sdef;
  if (def->length > KWO_WEV_PAYLOAD_BYTES) {
    KWO_Deltmp(s);
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "widget event structure larger than its record");
  }
  std::memcpy(data, ev->payload.data, static_cast<size_t>(def->length));
  ev->kind = kEmptied;  // its strings belong to the structure now
  if (def->contains_heap) KWO_StructDataIncrRef(def, reinterpret_cast<UCHAR *>(data), 1);
  set_ids(s, w->id, w->top->id);
  return s;
}

KWO_EXPORT int KWO_WidgetEventStructCheck(KWO_VARIABLE *v, const char *routine) {
  if (v->type != TYP_STRUCT) {
    if (routine) return 0;
    KWO_MessageVarError(KWO_M_STRUC_REQ, v, MSG_LONGJMP);
  }
  KWO_STRUCTDEF *def = v->value.s.sdef;
  bool good = !(v->flags & VAR_FILE) && def->ntags >= 3;
  static const char *const names[3] = {"ID", "TOP", "HANDLER"};
  for (int i = 0; good && i < 3; ++i) {
    const KWO_STRUCTDEF_TAG &t = def->tags[i];
    good = std::strcmp(t.id->name, names[i]) == 0 && t.var.type == TYP_LONG && !(t.var.flags & VAR_NOT_SCALAR);
  }
  if (!good) {
    if (routine)
      KWO_Message(KWO_M_WIDGET_BADEVSTRUC, MSG_LONGJMP, routine);
    else
      KWO_Message(KWO_M_WIDGET_BADSENDEV, MSG_LONGJMP);
  }
  write_id_tag(v, 2, 0);
  return 1;
}

KWO_EXPORT void KWO_WidgetSendEvent(WIDGET_REC *rec, KWO_VARIABLE *value, int no_copy) {
  if (!value) return;
  KWO_WidgetEventStructCheck(value, nullptr);
  KWO_VARIABLE held{};
  if (no_copy && !(value->flags & (VAR_CONSTANT | VAR_TEMPORARY | VAR_FILE))) {
    held = *value;  // the caller's variable gives its value up
    held.flags2 = 0;
    value->type = TYP_UNDEFINED;
    value->flags = 0;
  } else {
    KWO_VarCopy(value, &held);
  }
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(rec);
  ev->kind = KWO_WEV_USER_VALUE;
  ev->payload.value = held;
  set_activity();
}

KWO_EXPORT void KWO_WidgetSendUserEvent(WIDGET_REC *rec, KWO_VARIABLE *value) {
  KWO_WidgetSendEvent(rec, value, value && !(value->flags & VAR_CONSTANT));
}

KWO_EXPORT void KWO_WidgetIssueStubEvent(WIDGET_REC *rec, KWO_LONG value) {
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(rec);
  ev->kind = KWO_WEV_OWN;
  std::memcpy(ev->payload.data + KWO_WEV_OWN_OFFSET, &value, sizeof value);
}

// ---- callbacks, modal list, NOTIFY_REALIZE

KWO_EXPORT void KWO_WidgetSetCallback(const char *name, int kind, WIDGET_CALLBACK_REC **slot) {
  const char *text = name ? name : "";
  if (*text && std::strstr(text, "::")) KWO_Message(KWO_M_OBJ_METHODNOTALLOWED, MSG_LONGJMP);
  Lock lk;
  if (!*text) {
    KWO_WidgetCallbackFree(slot);
    return;
  }
  KWO_IDENT *id = KWO_IdentHash(text, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  if (!*slot) *slot = KWO_WidgetCallbackNew(kind, text);
  (*slot)->kind = kind ? KWO_WCB_FUNCTION : KWO_WCB_PROCEDURE;
  (*slot)->name = id;
}

KWO_EXPORT void KWO_WidgetCallNotifyRealize(WIDGET_REC *w) {
  const KWO_ULONG id = w->id;
  // Children first; each may be destroyed by a routine, so ids are followed.
  std::vector<KWO_ULONG> kids;
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) kids.push_back(c->id);
  for (KWO_ULONG k : kids)
    if (WIDGET_REC *c = KWO_WidgetHashFind(nullptr, k); c && live(c)) KWO_WidgetCallNotifyRealize(c);
  w = KWO_WidgetHashFind(nullptr, id);
  if (!w || !live(w)) return;
  WIDGET_CALLBACK_REC *cb = w->callbacks[KWO_WCB_NOTIFY_REALIZE];
  if (!cb || (w->state & KWO_WSTATE_NOTIFY_REALIZE_DONE)) return;
  // Marked before the call: a routine that adds a widget to this tree walks
  // it again, and must not be called a second time from there.
  w->state |= KWO_WSTATE_NOTIFY_REALIZE_DONE;
  {
    LanguageCall scope;
    KWO_VARIABLE arg{};
    arg.type = TYP_LONG;
    arg.flags = VAR_CONSTANT;
    arg.value.l = static_cast<KWO_LONG>(id);
    KWO_VARIABLE *argv[1] = {&arg};
    KWO_CALL_RECORD call{};
    call.is_function = cb->kind == KWO_WCB_FUNCTION ? 1 : 0;
    call.argc = 1;
    call.name = cb->name;
    call.argv = argv;
    KWO_InterpCallFromSysproc(&call);
    if (call.result && (call.result->flags & VAR_TEMPORARY)) KWO_Deltmp(call.result);
  }
}

KWO_EXPORT void KWO_WidgetModalListAdd(WIDGET_REC *w) {
  Lock lk;
  KWO_WIDGET_MODAL_LIST &m = KWO_WidgetModalList;
  for (int i = 0; i < m.count; ++i)
    if (m.list[i] == w) return;
  if (m.count == m.capacity) {
    const int cap = m.capacity + 20;
    auto **fresh = static_cast<WIDGET_REC **>(
        KWO_MemAlloc(static_cast<KWO_UMEMINT>(cap) * sizeof(WIDGET_REC *), "active modal list", MSG_LONGJMP));
    if (m.count) std::memcpy(fresh, m.list, static_cast<size_t>(m.count) * sizeof(WIDGET_REC *));
    if (m.list) KWO_MemFreeErrstate(m.list, "active modal list");
    m.list = fresh;
    m.capacity = cap;
  }
  m.list[m.count++] = w;
}

KWO_EXPORT void KWO_WidgetModalListRemove(WIDGET_REC *w) {
  Lock lk;
  KWO_WIDGET_MODAL_LIST &m = KWO_WidgetModalList;
  if (!m.list || m.count == 0) return;
  for (int i = 0; i < m.count; ++i) {
    if (m.list[i] != w) continue;
    std::memmove(m.list + i, m.list + i + 1, static_cast<size_t>(m.count - i - 1) * sizeof(WIDGET_REC *));
    --m.count;
    return;
  }
}

KWO_EXPORT void KWO_WidgetEventsForget(WIDGET_REC *w) {
  KWO_WidgetModalListRemove(w);
  KWO_WinWidgetTimerCancel(w);
}

// Values sent as events keep their heap variables alive while queued.
KWO_EXPORT void KWO_WidgetEventsHeapSearch(int flags, KWO_HEAPVAR_SEARCH_CB callback) {
  Lock lk;
  auto search = [&](WIDGET_REC *q) {
    for (WIDGET_EVENT_REC *e = q->queue_head; e; e = e->next)
      if ((e->kind & 0xff) == KWO_WEV_USER_VALUE && (KWO_TYPE_CLASS(KWO_TC_HEAPREF_BITS, e->payload.value.type) & flags))
        KWO_HeapVarSearch(flags, &e->payload.value, nullptr, callback);
  };
  for (WIDGET_REC *t = WIDGET_ROOT.first_child; t; t = t->next_sibling) search(t);
}

// ---- tests over the bases

KWO_EXPORT int KWO_WidgetAnyManaged(int row) {
  static const uint64_t rows[3][2] = {{0x49, 0x1}, {0xc9, 0x81}, {0x1c9, 0x81}};
  if (row < 0 || row > 2) row = 1;
  Lock lk;
  bool any = false;
  for (WIDGET_REC *t = WIDGET_ROOT.first_child; t && !any; t = t->next_sibling)
    any = (t->state & rows[row][0]) == rows[row][1];
  if (!any || row != 2) return any ? 1 : 0;
  // XMANAGER's blocking loop: the outermost one serves; a nested call does not block.
  return xmanager_frames() < 2 ? 1 : 0;
}

extern "C" int KWO_itEventPending(void);

KWO_EXPORT int KWO_managed_events_pending(void) {
  int pending = 0;
  {
    Lock lk;
    for (WIDGET_REC *t = WIDGET_ROOT.first_child; t && !pending; t = t->next_sibling) {
      if ((t->state & (KWO_WSTATE_DESTROY_PENDING | KWO_WSTATE_DESTROYED)) == KWO_WSTATE_DESTROY_PENDING) pending = 1;
      else if ((t->state & 0x81) == 0x81 && t->queue_head) pending = 1;
    }
    if (!pending) pending = KWO_WinDragAsking();
    if (!pending) pending = KWO_WinPropSheetColorAsking();
    if (!pending)
      for (WIDGET_EVENT_REC *e = WIDGET_ROOT.queue_head; e && !pending; e = e->next)
        pending = (e->widget->state & 0xc9) == 0x81;
  }
  // Tool windows' events are served by the same loop.
  if (!pending) pending = KWO_itEventPending();
  if (!pending) hourglass_off();
  return pending;
}

KWO_EXPORT int KWO_WidgetExposePending(void) {
  Lock lk;
  for (WIDGET_REC *t = WIDGET_ROOT.first_child; t; t = t->next_sibling) {
    if ((t->state & 0xc9) != 0x81) continue;
    for (WIDGET_EVENT_REC *e = t->queue_head; e; e = e->next)
      if (e->widget->type == KWO_WIDGET_DRAW && (e->kind & 0xff) == KWO_WEV_OWN && event_type(e) == 4) return 1;
  }
  return 0;
}

KWO_EXPORT KWO_ULONG KWO_WidgetDestroyPending(WIDGET_REC **recs, int count, KWO_VARIABLE *bad_id) {
  auto pending = [](const WIDGET_REC *w) {
    return (w->state & (KWO_WSTATE_DESTROY_PENDING | KWO_WSTATE_DESTROYED)) == KWO_WSTATE_DESTROY_PENDING;
  };
  KWO_ULONG last = 0;
  if (recs) {
    std::vector<KWO_ULONG> ids;
    for (int i = 0; i < count; ++i) ids.push_back(recs[i]->id);
    for (KWO_ULONG id : ids) {
      WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
      if (w && pending(w)) {
        tk().destroy(w);
        last = id;
      }
    }
  } else {
    for (;;) {
      WIDGET_REC *w = WIDGET_ROOT.first_child;
      while (w && !pending(w)) w = w->next_sibling;
      if (!w) break;
      last = w->id;
      tk().destroy(w);
    }
  }
  if (!last) return 0;
  yield_once();
  if (bad_id) {
    KWO_ALLTYPES v;
    v.l = static_cast<KWO_LONG>(last);
    KWO_StoreScalar(bad_id, TYP_LONG, &v);
  } else if (recs) {
    KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, static_cast<KWO_LONG>(last));
  }
  return last;
}

KWO_EXPORT int KWO_WidgetIdsToRecords(KWO_VARIABLE *ids, WIDGET_REC ***out, int *count, int msg_code,
                                      KWO_VARIABLE *bad_id) {
  return kwo_widgets::ids_to_records(ids, out, count, msg_code, bad_id, false);
}
}  // extern "C"

// An event wait never serves a record under destroy: no event can come for
// it. Queries may name one.
int kwo_widgets::ids_to_records(KWO_VARIABLE *ids, WIDGET_REC ***out, int *count, int msg_code, KWO_VARIABLE *bad_id,
                                bool dying_ok) {
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(ids, &n, &data, 0);
  const auto *v = reinterpret_cast<const KWO_LONG *>(data);
  auto **recs = static_cast<WIDGET_REC **>(
      KWO_MemAlloc(static_cast<KWO_UMEMINT>(n > 0 ? n : 1) * sizeof(WIDGET_REC *), "widget id list", MSG_LONGJMP));
  KWO_ALLTYPES bad;
  bad.l = 0;
  int ok = 1;
  {
    Lock lk;
    for (KWO_MEMINT i = 0; i < n; ++i) {
      WIDGET_REC *w = v[i] > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(v[i])) : nullptr;
      if (!w || !(dying_ok ? reachable(w) : live(w))) {
        bad.l = v[i];
        ok = 0;
        break;
      }
      recs[i] = w;
    }
  }
  if (!ok) {
    KWO_MemFreeErrstate(recs, "widget id list");
    *out = nullptr;
    *count = 0;
    if (bad_id) KWO_StoreScalar(bad_id, TYP_LONG, &bad);
    if (msg_code) KWO_Message(msg_code, MSG_LONGJMP, bad.l);
    return 0;
  }
  if (bad_id) KWO_StoreScalar(bad_id, TYP_LONG, &bad);
  *out = recs;
  *count = static_cast<int>(n);
  return 1;
}

extern "C" {

// ---- the dispatch

// Tool windows' queued events (object graphics).
extern "C" int KWO_itEventProcessQueued(void);

KWO_EXPORT KWO_VARIABLE *KWO_WidgetEventDispatch(int argc, KWO_VARIABLE *argv[], char *argk, int process_events,
                                                 int *callback_issued) {
  struct KW_RESULT {
    int free_required;
    int bad_id_there;
    KWO_VARIABLE *bad_id;
    int break_on_expose;
    int nowait;
    int ops_there;
    KWO_LONG ops_nowait;
    int save_hourglass;
    int xmanager_block;
    int yield_to_tty;
  } kw{};
  static KWO_KWDEF table[] = {
      {"BAD_ID", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(bad_id_there), KWO_KW_OFFSETOF(bad_id)},
      {"BREAK_ON_EXPOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(break_on_expose)},
      {"NOWAIT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(nowait)},
      {"OPS_NOWAIT", TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(ops_there), KWO_KW_OFFSETOF(ops_nowait)},
      {"SAVE_HOURGLASS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(save_hourglass)},
      {"XMANAGER_BLOCK", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(xmanager_block)},
      {"YIELD_TO_TTY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(yield_to_tty)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int nplain = 0;
  if (!process_events) nplain = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  Options o;
  o.process = process_events;
  o.nowait = process_events ? 1 : kw.nowait;
  o.ops_nowait = kw.ops_there ? kw.ops_nowait : 0;
  o.save_hourglass = kw.save_hourglass;
  o.xmanager_block = kw.xmanager_block;
  o.yield_to_tty = kw.yield_to_tty;
  o.break_on_expose = kw.break_on_expose;
  o.bad_id = kw.bad_id_there ? kw.bad_id : nullptr;
  o.action = process_events ? MSG_RET : MSG_LONGJMP;
  int issued_local = 0;
  int *issued = callback_issued ? callback_issued : &issued_local;
  *issued = 0;

  KWO_WidgetToolkitInit();
  // Tool windows' events go first, in batches of at most 15.
  while (KWO_itEventPending()) KWO_itEventProcessQueued();
  KWO_WidgetEventBreak = 0;
  KWO_WidgetDispatchCursor = nullptr;
  g_id_cursor = 0;
  struct EndActivity {
    ~EndActivity() { clear_activity(); }
  } end_activity;

  KWO_VARIABLE *ids = nullptr;
  Scratch scratch;
  if (nplain > 0 && plain[0]) {
    ids = plain[0];
    if (ids->type != TYP_LONG) KWO_Message(KWO_M_EZ_TYPERR, o.action, "must", "LONG", KWO_VarName(ids));
    if (!ids_ok(ids, scratch, o)) return noevent();
  } else if (o.bad_id) {
    KWO_Message(KWO_M_WIDGET_NOEVENTBADID, o.action);
    return noevent();
  }
  const int managed_row = o.xmanager_block ? 2 : 1;
  int remaining = o.ops_nowait;
  int passes = 0;
  // Counted here and reported when this call ends: a handler's own
  // WIDGET_EVENT (a cancel button polled with /NOWAIT) reports its count
  // first, and must not hide what this call dispatched.
  int dispatched = 0;
  struct Report {
    int &n;
    ~Report() { g_last_dispatched = n; }
  } report{dispatched};
  auto ops_result = [&]() { return KWO_GettmpInt(static_cast<KWO_INT>(o.ops_nowait - remaining)); };

  for (;;) {
    // The global queue first.
    WIDGET_EVENT_REC *ev = nullptr;
    KWO_ULONG limit_id = 0;
    {
      Lock lk;
      while (WIDGET_ROOT.queue_head && !ev) {
        WIDGET_EVENT_REC *g = WIDGET_ROOT.queue_head;
        unlink(&WIDGET_ROOT, nullptr, g);
        if (g->widget->parent == &WIDGET_ROOT && live(g->widget))
          ev = g;
        else
          free_event(g);
      }
    }
    if (!ev) {
      if (o.ops_nowait > 0 && remaining <= 0) return ops_result();
      if (!o.save_hourglass) hourglass_off();
      if (KWO_WidgetEventBreak) return noevent();
      if (o.nowait) yield_once();
      // A drag waits for its DRAG_NOTIFY answer here, where the
      // interpreter may run.
      KWO_WinDragServe();
      KWO_WinPropSheetColorServe();
      if (ids && !ids_ok(ids, scratch, o)) return noevent();
      if (KWO_WidgetDestroyPending(scratch.recs, scratch.count, o.bad_id)) return noevent();
      if (!ids && !KWO_WidgetAnyManaged(managed_row)) return o.ops_nowait > 0 ? ops_result() : noevent();
      // The search.
      bool restart_global = false;
      while (!ev && !restart_global) {
        if (o.process && passes++ >= 10) return noevent();
        int gone = 0;
        if (ids) {
          for (int k = 0; k < scratch.count && !ev && !gone; ++k) {
            g_id_cursor = g_id_cursor >= scratch.count ? 1 : g_id_cursor + 1;
            WIDGET_REC *r = scratch.recs[g_id_cursor - 1];
            ev = KWO_WidgetEventDequeue(r, &gone);
            if (ev) limit_id = r->id;
          }
          if (gone && !ids_ok(ids, scratch, o)) return noevent();
        } else {
          Lock lk;
          WIDGET_REC *start = KWO_WidgetDispatchCursor ? KWO_WidgetDispatchCursor : WIDGET_ROOT.first_child;
          const bool from_cursor = KWO_WidgetDispatchCursor != nullptr;
          for (int round = 0; round < 2 && !ev && !gone && !restart_global; ++round) {
            for (WIDGET_REC *t = start; t && !ev; t = t->next_sibling) {
              if (!live(t)) continue;
              ev = KWO_WidgetEventDequeue(t, &gone);
              if (gone) break;
              if (ev) {
                KWO_WidgetDispatchCursor = t->next_sibling;
                limit_id = t->id;
              } else if (WIDGET_ROOT.queue_head) {
                restart_global = true;
                break;
              }
            }
            if (!from_cursor) break;
            start = WIDGET_ROOT.first_child;
          }
          if (!ev && !gone) KWO_WidgetDispatchCursor = nullptr;
          if (gone && !WIDGET_ROOT.first_child) return noevent();
        }
        if (ev || restart_global || gone) break;
        // Nothing found.
        if (o.nowait || o.ops_nowait > 0) return o.ops_nowait > 0 ? ops_result() : noevent();
        if (o.break_on_expose && KWO_WidgetExposePending()) return noevent();
        if (KWO_BailOut(0)) {
          KWO_Message(KWO_M_SIGINT, o.action);
          return noevent();
        }
        if (o.yield_to_tty && tk().poll_events && tk().poll_events()) return noevent();
        {
          LanguageCall scope;
          if (KWO_AsyncTimerPendingCount > 0) KWO_AsyncTimerInvokeCallbacks();
          KWO_UicbUpdateBreakpoints();
          if (tk().wait_event) tk().wait_event(1);
        }
        KWO_WinDragServe();
        KWO_WinPropSheetColorServe();
        if (KWO_WidgetEventBreak) return noevent();
        if (ids ? !ids_ok(ids, scratch, o) : !WIDGET_ROOT.first_child) return noevent();
        if (KWO_WidgetDestroyPending(scratch.recs, scratch.count, o.bad_id)) return noevent();
        if (!ids && !KWO_WidgetAnyManaged(managed_row)) return noevent();
        if (WIDGET_ROOT.queue_head) restart_global = true;
      }
      if (!ev) continue;
    } else {
      limit_id = ev->widget->id;
    }
    // Dispatch of ev.
    const KWO_ULONG from_id = ev->widget->id;
    const int type = ev->widget->type;
    Cell cell;
    cell.take(KWO_WidgetEventToStruct(ev, type));
    if (o.ops_nowait > 0) --remaining;
    ++dispatched;
    if (walk_handlers(from_id, limit_id, cell, issued)) {
      if (o.ops_nowait > 0) return ops_result();
      return to_temporary(&cell.v);
    }
  }
}

KWO_EXPORT KWO_VARIABLE *KWO_widget_event(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_WidgetEventDispatch(argc, argv, argk, 0, nullptr);
}

}  // extern "C"

namespace {

void drop(KWO_VARIABLE *v) {
  if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

// WIDGET_PROCESS_EVENTS [, /WHILE_MANAGED]
void widget_process_events(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int while_managed;
  } kw{};
  static KWO_KWDEF table[] = {
      {"WHILE_MANAGED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(while_managed)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_KWProcessByOffset(argc, argv, argk, table, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  int issued = 0;
  if (!kw.while_managed) {
    drop(KWO_WidgetEventDispatch(0, nullptr, nullptr, 1, &issued));
    if (issued) KWO_UicbWidgetProcEvCBIssued();
    return;
  }
  while (KWO_WidgetAnyManaged(1)) {
    drop(KWO_WidgetEventDispatch(0, nullptr, nullptr, 1, &issued));
    if (g_last_dispatched) continue;
    // Nothing was there: wait for the loop instead of asking again at once.
    if (KWO_BailOut(0)) return;
    if (!KWO_WidgetAnyManaged(1)) return;
    LanguageCall scope;
    if (KWO_AsyncTimerPendingCount > 0) KWO_AsyncTimerInvokeCallbacks();
    if (tk().wait_event) tk().wait_event(1);
  }
}

// WIDGET_PEEK_EVENT()
KWO_VARIABLE *widget_peek_event(int, KWO_VARIABLE *[], char *) {
  return KWO_GettmpLong(KWO_managed_events_pending() ? 1 : 0);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_widget_event, "WIDGET_EVENT", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)widget_peek_event, "WIDGET_PEEK_EVENT", 0, 0, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {(KWO_SYSRTN_GENERIC)widget_process_events, "WIDGET_PROCESS_EVENTS", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

extern "C" void kwo_register_wevents_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}

extern "C" KWO_EXPORT void KWO_WidgetEventPoolCounts(int *free_count, int *total) {
  *free_count = static_cast<int>(KWO_LinkNodeFreeLength(&g_event_pool));
  *total = static_cast<int>(g_event_pool.total);
}
