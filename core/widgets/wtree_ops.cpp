// Drag settings of tree nodes and draw widgets (DRAGGABLE, DROP_EVENTS,
// DRAG_NOTIFY: own or inherited along tree ancestors), the default drop
// answer, and the small node operations WIDGET_CONTROL, WIDGET_INFO and the
// tree control share.
#include <strings.h>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/tree.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_drag.h"

namespace {

bool is_tree(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TREE; }
// The top tree widget is not a node, since its parent is not a tree; a null w or parent gives
// false.
bool is_node(const WIDGET_REC *w) { return is_tree(w) && is_tree(w->parent); }
bool takes_drops(const WIDGET_REC *w) { return is_tree(w) || (w && w->type == KWO_WIDGET_DRAW); }

uint32_t flags_of(WIDGET_REC *w) {
  KWO_TREE_REC *t = KWO_WinTreeOf(w);
  return t ? t->drag_flags : 0;
}

// The nearest of w and its tree ancestors whose flags have `set`.
WIDGET_REC *setter(WIDGET_REC *w, uint32_t set, bool walk) {
  // Stops at the first ancestor that is not a tree; without walk only w itself is tested.
  for (WIDGET_REC *p = w; is_tree(p); p = p->parent) {
    if (flags_of(p) & set) return p;
    if (!walk) break;
  }
  return nullptr;
}

bool folder(WIDGET_REC *w) {
  KWO_TREE_REC *t = KWO_WinTreeOf(w);
  return t && (t->tree_flags & kTreeFolder);
}

}  // namespace

extern "C" {

// The "set" bit keeps an explicit 0 apart from no setting: 1 stores both bits, 0 only the "set"
// bit, which ends the search along the ancestors, and -1 clears both so that the node inherits
// again.
KWO_EXPORT void KWO_WidgetSetDraggable(WIDGET_REC *w, int given, int value) {
  if (!given) return;
  if (value < -1 || value > 1) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DRAGGABLE");
  KWO_TREE_REC *t = is_tree(w) ? KWO_WinTreeOf(w) : nullptr;
  if (!t) return;
  t->drag_flags &= ~(kDragDraggable | kDragDraggableSet);
  if (value == 0) t->drag_flags |= kDragDraggableSet;
  if (value == 1) t->drag_flags |= kDragDraggableSet | kDragDraggable;
}

KWO_EXPORT void KWO_WidgetSetDropEvents(WIDGET_REC *w, int given, int mode) {
  if (!given) return;
  if (mode < -1 || mode > 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DROP_EVENTS");
  KWO_TREE_REC *t = takes_drops(w) ? KWO_WinTreeOf(w) : nullptr;
  if (!t) return;
  t->drag_flags &= ~(kDropSet | kDropWidgets | kDropOutside);
  // The mode takes two bits from bit 5 up: mode 3 is stored as 3 << 5 = 0x60, and
  // KWO_WidgetDropEventsMode shifts it back. Mode 0 still stores kDropSet, so a node can refuse
  // what its parent accepts; -1 stores nothing.
  if (mode >= 0) t->drag_flags |= kDropSet | (static_cast<uint32_t>(mode) << 5);
  // Outside drops need the widget registered as a drop target; a widget
  // without its window yet is registered when it is realized.
  if ((t->drag_flags & kDropOutside) && (w->state & KWO_WSTATE_REALIZED))
    KWO_WinRegisterDropTarget(w);
  else if (!(t->drag_flags & kDropOutside))
    KWO_WinRevokeDropTarget(w);
}

KWO_EXPORT void KWO_WidgetSetDragNotify(WIDGET_REC *w, int given, const char *name) {
  if (!given) return;
  const char *text = name ? name : "";
  if (!*text) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DRAG_NOTIFY");
  KWO_TREE_REC *t = takes_drops(w) ? KWO_WinTreeOf(w) : nullptr;
  if (!t) return;
  auto **slot = reinterpret_cast<WIDGET_CALLBACK_REC **>(&w->drag_notify);
  // Releases the old routine and nulls the slot first, so both special names below leave no
  // routine behind.
  KWO_WidgetCallbackFree(slot);
  if (strcasecmp(text, "<inherit>") == 0) {
    t->drag_flags &= ~kDragNotifySet;
    return;
  }
  // With "<default>" the flag is set while the slot stays null: the search for a routine ends at
  // this widget, finds none, and the built-in answer holds even when an ancestor has a routine.
  t->drag_flags |= kDragNotifySet;
  if (strcasecmp(text, "<default>") != 0) KWO_WidgetSetCallback(text, KWO_WCB_FUNCTION, slot);
}

KWO_EXPORT int KWO_WidgetTreeIsDraggable(WIDGET_REC *node, int walk) {
  if (!is_tree(node)) return 0;
  if (WIDGET_REC *s = setter(node, kDragDraggableSet, walk != 0)) return (flags_of(s) & kDragDraggable) ? 1 : 0;
  // Without walk, -1 reports that the node has no setting of its own; with walk, a chain without
  // any setting counts as 0.
  return walk ? 0 : -1;
}

KWO_EXPORT int KWO_WidgetDropEventsMode(WIDGET_REC *w, int walk) {
  // Draw widgets do not inherit, so walk has no effect and a mode never set reads as 0.
  if (w && w->type == KWO_WIDGET_DRAW) return static_cast<int>((flags_of(w) >> 5) & 3);
  if (!is_tree(w)) return 0;
  if (WIDGET_REC *s = setter(w, kDropSet, walk != 0)) return static_cast<int>((flags_of(s) >> 5) & 3);
  return walk ? 0 : -1;
}

KWO_EXPORT WIDGET_CALLBACK_REC *KWO_WidgetDragNotifyRoutine(WIDGET_REC *w) {
  if (w && w->type == KWO_WIDGET_DRAW) return static_cast<WIDGET_CALLBACK_REC *>(w->drag_notify);
  WIDGET_REC *s = is_tree(w) ? setter(w, kDragNotifySet, true) : nullptr;
  return s ? static_cast<WIDGET_CALLBACK_REC *>(s->drag_notify) : nullptr;
}

KWO_EXPORT int KWO_WidgetDragNotifyOwn(WIDGET_REC *w) { return takes_drops(w) && (flags_of(w) & kDragNotifySet) ? 1 : 0; }

KWO_EXPORT int KWO_WidgetDragNotifyDefault(WIDGET_REC *source, WIDGET_REC *dest) {
  const int mode = KWO_WidgetDropEventsMode(dest, 1);
  // Bit 1 of the mode admits drags from a widget, bit 2 those from outside, which have a null
  // source.
  if (!(mode & (source ? 1 : 2))) return 0;
  if (!is_node(dest)) return 2;
  if (source) {
    KWO_TREE_REC *st = KWO_WinTreeOf(source);
    WIDGET_REC *root = st ? st->root : nullptr;
    KWO_TREE_REC *rt = root ? KWO_WinTreeOf(root) : nullptr;
    // Tests the whole selection of the source's tree, not just source: when dest is a selected
    // node or lies below one, the drop is refused, as a node cannot move into its own subtree.
    for (WIDGET_REC *s = rt ? rt->first_sel : nullptr; s; s = KWO_WinTreeOf(s)->next_sel)
      for (WIDGET_REC *p = dest; is_tree(p); p = p->parent)
        if (p == s) return 0;
  }
  if (!folder(dest)) return 5;
  // The answers are sums of the position bits 1, 2 and 4: a node that is no folder gets 5 (no 2),
  // an expanded folder 3 (no 4), a collapsed one all three.
  return KWO_WinTreeGetExpanded(dest) ? 3 : 7;
}

KWO_EXPORT int KWO_WidgetPickDropPosition(int allowed, int zone) {
  // One row per zone, in order of preference; the first allowed position wins. With allowed 5,
  // zone 1 tries 2, then takes 1, while zone 2 tries 2, then takes 4.
  static const int kOrder[4][3] = {{1, 2, 4}, {2, 1, 4}, {2, 4, 1}, {4, 2, 1}};
  if (zone < 0 || zone > 3) return 0;
  for (int p : kOrder[zone])
    if (allowed & p) return p;
  // Reached only when allowed has none of the bits 1, 2 and 4, so 0 stays 0 and a lone 16 passes
  // through.
  return allowed;
}

KWO_EXPORT void KWO_WidgetTreeSetCheckState(WIDGET_REC *node, int value) {
  if (!is_node(node)) return;
  KWO_TREE_REC *t = KWO_WinTreeOf(node);
  if (!t) return;
  // State 0 is kept for nodes without a checkbox, so the states of a real checkbox start at 1.
  // Value 2 gives state 3 only on a folder; on other nodes it counts as value 1 and gives 2.
  if (!t->checkbox) {
    t->check_state = 0;
    return;
  }
  if (value <= 0)
    t->check_state = 1;
  else if (value == 2)
    t->check_state = folder(node) ? 3 : 2;
  else
    t->check_state = 2;
}

KWO_EXPORT WIDGET_REC *KWO_WidgetTreePrevSibling(WIDGET_REC *node) {
  if (!node || !node->parent) return nullptr;
  WIDGET_REC *prev = nullptr;
  for (WIDGET_REC *c = node->parent->first_child; c && c != node; c = c->next_sibling)
    if (is_tree(c)) prev = c;
  return prev;
}

// Answers the number of tree children now ahead of node, or 0xFFFFFFFF when its parent is not a
// tree. The index counts after node is taken out: moving A to 2 in A, B, C leaves B, C, A and
// answers 2.
KWO_EXPORT KWO_ULONG KWO_WidgetTreeMoveNode(WIDGET_REC *node, int index) {
  WIDGET_REC *parent = node ? node->parent : nullptr;
  if (!is_tree(parent)) return 0xFFFFFFFFu;
  kwo_widgets::Lock held;
  ++kwo_widgets::g_shape_serial;
  // Unlink.
  WIDGET_REC **link = &parent->first_child, *prev = nullptr;
  while (*link && *link != node) {
    prev = *link;
    link = &(*link)->next_sibling;
  }
  if (*link) *link = node->next_sibling;
  // prev is null when node was the only child; the empty list is then handled by the branch below.
  if (parent->last_child == node) parent->last_child = prev;
  node->next_sibling = nullptr;
  if (index == 0 || !parent->first_child) {
    node->next_sibling = parent->first_child;
    parent->first_child = node;
    if (!node->next_sibling) parent->last_child = node;
    return 0;
  }
  // After the index-th tree child (negative: after the last child).
  WIDGET_REC *after = nullptr;
  KWO_ULONG passed = 0;
  for (WIDGET_REC *c = parent->first_child; c; c = c->next_sibling) {
    after = c;
    if (is_tree(c)) ++passed;
    // A negative index, or one beyond the tree children, never breaks here and leaves after at the
    // last child. Children that are not trees are passed without being counted.
    if (index > 0 && passed == static_cast<KWO_ULONG>(index)) break;
  }
  node->next_sibling = after->next_sibling;
  after->next_sibling = node;
  if (!node->next_sibling) parent->last_child = node;
  return passed;
}
}

namespace {

// Set while a DRAG_NOTIFY routine runs: a nested request gets 16.
int g_notify_busy = 0;

KWO_VARIABLE constant_long(KWO_ULONG v) {
  KWO_VARIABLE a{};
  a.type = TYP_LONG;
  a.flags = VAR_CONSTANT;
  a.value.l = static_cast<KWO_LONG>(v);
  return a;
}

// The DRAG_NOTIFY answer of the routine's result.
int notify_answer(KWO_VARIABLE *result, bool draw) {
  if (result->flags & VAR_NOT_SCALAR) KWO_MessageVarError(KWO_M_NOTSCALAR, result, MSG_LONGJMP);
  // Only the low 16 bits of the routine's value count.
  int r = static_cast<int16_t>(KWO_LongScalar(result));
  if (!draw) return r & 0x1f;
  // For a draw widget, bit 2 is turned into bit 8, and then only 1, 8 and 16 are kept: 3 becomes
  // 9, and 4 becomes 0.
  if (r & 0x2) r = (r & 0xf5) | 0x8;
  return r & 0x19;
}

}  // namespace

extern "C" KWO_EXPORT int KWO_WidgetCallDragNotify(const KWO_WIDGET_DRAG_QUERY *q) {
  WIDGET_REC *d = q ? q->dest : nullptr;
  if (!d) return 0;
  const bool draw = d->type == KWO_WIDGET_DRAW;
  int answer = 0;
  if (is_tree(d))
    answer = KWO_WidgetDragNotifyDefault(q->source, d);
  else if (draw)
    answer = (flags_of(d) & (q->source ? kDropWidgets : kDropOutside)) ? 1 : 0;
  WIDGET_CALLBACK_REC *cb = KWO_WidgetDragNotifyRoutine(d);
  if (!cb || !cb->name) return answer;
  // Comes after the return above, so a widget without a routine still gets its default answer
  // while another's routine runs.
  if (g_notify_busy) return 16;
  g_notify_busy = 1;
  KWO_VARIABLE args[6] = {constant_long(d->id), constant_long(q->source ? q->source->id : 0), constant_long(0),
                          constant_long(0), constant_long(0), constant_long(0)};
  // A tree's routine gets four arguments (dest, source, modifiers, default answer); a draw
  // widget's gets six, with x and y ahead of the modifiers. A drag from outside passes source 0.
  int n = 2;
  if (draw) {
    args[n++] = constant_long(static_cast<KWO_ULONG>(q->x));
    args[n++] = constant_long(static_cast<KWO_ULONG>(q->y));
  }
  args[n++] = constant_long(static_cast<KWO_ULONG>(q->modifiers));
  args[n++] = constant_long(static_cast<KWO_ULONG>(answer));
  KWO_VARIABLE *argv[6] = {&args[0], &args[1], &args[2], &args[3], &args[4], &args[5]};
  KWO_VARIABLE *result = nullptr;
  try {
    {
      kwo_widgets::LanguageCall scope;
      KWO_CALL_RECORD call{};
      call.is_function = 1;
      call.argc = n;
      call.name = cb->name;
      call.argv = argv;
      KWO_InterpCallFromSysproc(&call);
      result = call.result;
    }
    answer = result ? notify_answer(result, draw) : 16;
  } catch (...) {
    // The routine's error, or a result that is not scalar, ends up here. The busy flag must be
    // cleared before the error goes on, or every later request that has a routine would get 16;
    // the caller's cleanup also runs first.
    if (result && (result->flags & VAR_TEMPORARY)) KWO_Deltmp(result);
    g_notify_busy = 0;
    if (q->cleanup) q->cleanup();
    throw;
  }
  if (result && (result->flags & VAR_TEMPORARY)) KWO_Deltmp(result);
  g_notify_busy = 0;
  return answer;
}
