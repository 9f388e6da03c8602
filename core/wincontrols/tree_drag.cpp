// Tree drags: a drag starts on a draggable node, the tree under the pointer
// turns the pointer into a target node, a drop position and an insert mark
// or drop highlight, the tree scrolls by itself near its edges (a loop
// timeout that fires after 1000 ms, then faster down to 25 ms), and the
// keys and the wheel during a drag. The marks are model state the
// presenter paints.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "wincontrols/tree.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_rules.h"

namespace {

KWO_WIN_DRAG_STATE &D() { return *KWO_WinDragState; }
KWO_TREE_REC *T(WIDGET_REC *w) { return KWO_WinTreeOf(w); }

bool is_tree(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TREE; }
WIDGET_REC *root_of(WIDGET_REC *w) {
  KWO_TREE_REC *t = is_tree(w) ? T(w) : nullptr;
  return t ? t->root : nullptr;
}

// What a tree shows during a drag, by root id.
struct Marks {
  KWO_ULONG insert = 0;  // the node the insert mark is at
  int after = 0;         // 1 after it, 0 before
  KWO_ULONG hilite = 0;  // the drop-highlighted node
  unsigned timer = 0;    // the autoscroll timeout
  int period = 0;        // ms; negative scrolls up
};
std::map<KWO_ULONG, Marks> g_marks;
KWO_ULONG g_hidden = 0;        // the tree whose selection is hidden
KWO_ULONG g_under = 0;         // the tree the pointer is in during a drag

Marks &marks(WIDGET_REC *root) { return g_marks[root->id]; }

void clear_marks(WIDGET_REC *root) {
  auto it = root ? g_marks.find(root->id) : g_marks.end();
  if (it == g_marks.end()) return;
  it->second.insert = it->second.hilite = 0;
  it->second.after = 0;
}

// Moves the hidden selection to tree (null: shows the last one's again).
void hilite(WIDGET_REC *tree) {
  const KWO_ULONG id = tree ? tree->id : 0;
  if (id == g_hidden) return;
  if (g_hidden) clear_marks(KWO_WidgetHashFind(nullptr, g_hidden));
  g_hidden = id;
  if (tree) clear_marks(tree);
}

void scroll_timer(WIDGET_REC *root, int period);

void on_timeout(void *data) {
  const auto id = static_cast<KWO_ULONG>(reinterpret_cast<uintptr_t>(data));
  auto it = g_marks.find(id);
  if (it == g_marks.end()) return;
  it->second.timer = 0;  // fired
  WIDGET_REC *root = KWO_WidgetHashFind(nullptr, id);
  if (!root || !kwo_widgets::live(root)) {
    g_marks.erase(it);
    return;
  }
  kwo_widgets::Lock held;
  KWO_WinTreeDragTimerProc(root);
}

void scroll_timer(WIDGET_REC *root, int period) {
  Marks &m = marks(root);
  if (period) {
    if (m.timer || m.period) return;  // a running timer keeps its period
    m.period = period;
    m.timer = KWO_LoopTimeoutAdd(std::abs(period) / 1000.0, on_timeout,
                                 reinterpret_cast<void *>(static_cast<uintptr_t>(root->id)));
    return;
  }
  if (m.timer) KWO_LoopTimeoutRemove(m.timer);
  m.timer = 0;
  m.period = 0;
}

int page_rows(WIDGET_REC *root) { return std::max(1, root->ysize / KWO_WinTreeItemHeight()); }

// Scrolls one item up (step -1) or down; false when it cannot.
bool scroll_one(WIDGET_REC *root, int step) {
  const std::vector<WIDGET_REC *> &nodes = KWO_WinTreeVisibleNodes(root);
  const int n = static_cast<int>(nodes.size());
  const int pos = static_cast<int>(std::max(0L, KWO_WinTreeVisibleIndex(root, T(root)->first_visible)));
  const int to = pos + step;
  if (step > 0 ? pos + page_rows(root) >= n : pos <= 0) return false;
  T(root)->first_visible = nodes[static_cast<size_t>(to)];
  return true;
}

KWO_ULONG key_modifier(const char *k) {
  if (!k) return 0;
  if (!std::strncmp(k, "Shift_", 6)) return 1;
  if (!std::strncmp(k, "Control_", 8)) return 2;
  if (!std::strcmp(k, "Caps_Lock")) return 4;
  if (!std::strncmp(k, "Alt_", 4)) return 8;
  return 0;
}

KWO_ULONG action_modifiers(const KWO_GUI_ACTION *a) {
  return static_cast<KWO_ULONG>(((a->modifiers & KWO_GA_MOD_SHIFT) ? 1 : 0) | ((a->modifiers & KWO_GA_MOD_CTRL) ? 2 : 0) |
                                ((a->modifiers & KWO_GA_MOD_ALT) ? 8 : 0));
}

// The target evaluated again where the pointer is (a modifier changed, the
// tree scrolled under it).
void nudge(KWO_ULONG modifiers) {
  WIDGET_REC *t = D().target;
  if (!t || (D().flags & 0x4)) return;
  if (is_tree(t))
    kwo_drag::tree_move(root_of(t), D().x, D().y, modifiers);
  else
    kwo_drag::over(t, D().x, D().y, modifiers, kwo_drag::kFollowDraw);
}

int start(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  WIDGET_REC *root = root_of(rec);
  WIDGET_REC *node = rec;
  if (rec == root) {
    int part = kTreeHitRow;
    node = KWO_WinTreeHitTest(root, a->x, a->y, &part);
  }
  if (!node || node == root || (D().flags & 0x1)) return 0;
  if (KWO_WidgetTreeIsDraggable(node, 1) != 1) return 0;
  if (!KWO_WinTreeNodeIsSelected(node)) {
    KWO_WinTreeClearSelection(root);
    KWO_WinTreeSelectNode(root, node);
    T(root)->caret = node;
    KWO_WinTreeQueueEvent(node, 0, 1);
  }
  KWO_WinDragReset();
  kwo_drag::forget();
  // Escape ends the drag rather than reaching the base's cancel button.
  KWO_WinAccelTableUpdate(root, KWO_ACCEL_FVIRTKEY, 27, 1);
  D().flags |= 0x1;
  D().source = root;
  return 1;
}

int key(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  if (!a->text) return 0;
  if (a->flag && !std::strcmp(a->text, "Escape")) {
    D().end();
    return 1;
  }
  const KWO_ULONG bit = key_modifier(a->text);
  if (!bit) return -1;
  const KWO_ULONG mods = a->flag ? (D().modifiers | bit) : (D().modifiers & ~bit);
  nudge(mods);
  (void)rec;
  return 1;
}

// The wheel during a drag scrolls the tree under the pointer and evaluates
// the target again; three items a notch, away from the user scrolls up.
int wheel(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  WIDGET_REC *root = root_of(rec);
  const int step = a->index > 0 ? -1 : 1;
  for (int i = 0; i < 3 * std::abs(a->index); ++i)
    if (!scroll_one(root, step)) break;
  clear_marks(root);
  nudge(D().modifiers);
  return 1;
}

}  // namespace

namespace kwo_drag {

void target_changed(WIDGET_REC *old, WIDGET_REC *target) {
  if (is_tree(old) && root_of(old) != root_of(target)) clear_marks(root_of(old));
  if (!is_tree(target)) g_under = 0;
}

KWO_LONG tree_move(WIDGET_REC *tree, int x, int y, KWO_ULONG modifiers) {
  WIDGET_REC *root = root_of(tree);
  if (!root) return 0;
  hilite(root);
  const int item = KWO_WinTreeItemHeight();
  const bool inside = x >= 0 && y >= 0 && x < root->xsize && y < root->ysize;
  // Autoscroll near the top and bottom edges when the tree can scroll.
  int period = 0;
  if (static_cast<int>(KWO_WinTreeVisibleNodes(root).size()) > page_rows(root)) {
    const int s = static_cast<int>(item * 0.75);
    const int bottom = root->ysize;
    if (y >= 0 && y < s) period = -1000;
    else if (y > bottom - s && y <= bottom) period = 1000;
  }
  scroll_timer(root, period);
  WIDGET_REC *target = nullptr;
  if (inside) {
    int part = kTreeHitRow;
    target = KWO_WinTreeHitTest(root, x, y, &part);
    if (!target) target = root;  // below the last item
  } else {
    x = y = -1;
  }
  if (!target) {
    KWO_WinDragSetTarget(nullptr, x, y, modifiers);
    KWO_WinDragUpdateCursor(0);
    return 0;
  }
  g_under = root->id;
  return over(target, x, y, modifiers, kFollowTree);
}

KWO_LONG tree_place(WIDGET_REC *target, int y, KWO_LONG answer) {
  if (answer & 16) return answer;
  WIDGET_REC *root = root_of(target);
  const int h = KWO_WinTreeItemHeight();
  const int r = y >= 0 ? y % h : 0;
  const int zone = r <= h / 5 ? 0 : r < h / 2 ? 1 : r >= h - h / 5 ? 3 : 2;
  const int position = KWO_WidgetPickDropPosition(static_cast<int>(answer & 7), zone);
  if (root && target != root) {
    Marks &m = marks(root);
    m.hilite = position == 2 ? target->id : 0;
    m.insert = (position == 1 || position == 4) ? target->id : 0;
    m.after = position == 4 ? 1 : 0;
  }
  return (answer & ~7) | position;
}

void tree_drag_ended(WIDGET_REC *source, WIDGET_REC *target) {
  for (WIDGET_REC *t : {root_of(source), root_of(target)})
    if (t) {
      scroll_timer(t, 0);
      clear_marks(t);
    }
  hilite(nullptr);
  g_under = 0;
}

}  // namespace kwo_drag

extern "C" {

// The drag branch of the tree's rules; -1 for actions it does not take.
KWO_EXPORT int KWO_WinTreeDragRules(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  const bool dragging = (D().flags & 0x1) != 0;
  switch (a->kind) {
    case KWO_GA_DRAG_START:
      return start(rec, a);
    case KWO_GA_DRAG_MOVE:
      if (!dragging) return 0;
      if (D().flags & 0x4) return 1;  // ignored while DRAG_NOTIFY is asked
      kwo_drag::clear_button_up();
      kwo_drag::tree_move(rec, a->x, a->y, action_modifiers(a));
      return 1;
    case KWO_GA_RELEASE:
      if (!dragging || (a->button && a->button != 1)) return -1;
      kwo_drag::button_up();
      return 1;
    case KWO_GA_DROP:
    case KWO_GA_DRAG_CANCEL:
      return kwo_drag::elsewhere(a);
    case KWO_GA_KEY:
      return dragging ? key(rec, a) : -1;
    case KWO_GA_WHEEL:
      return dragging ? wheel(rec, a) : -1;
    case KWO_GA_OUTSIDE_DRAG:
    case KWO_GA_OUTSIDE_DROP:
      return kwo_drag::outside_action(rec, a);
    default:
      return -1;
  }
}

KWO_EXPORT void KWO_WinTreeDragMarks(WIDGET_REC *tree, KWO_ULONG *insert, int *after, KWO_ULONG *hilite_node) {
  WIDGET_REC *root = root_of(tree);
  auto it = root ? g_marks.find(root->id) : g_marks.end();
  const Marks m = it == g_marks.end() ? Marks{} : it->second;
  if (insert) *insert = m.insert;
  if (after) *after = m.after;
  if (hilite_node) *hilite_node = m.hilite;
}

KWO_EXPORT KWO_ULONG KWO_WinTreeDragHilited(void) { return g_hidden; }

KWO_EXPORT int KWO_WinTreeDragScrollPeriod(WIDGET_REC *tree, unsigned *timeout) {
  WIDGET_REC *root = root_of(tree);
  auto it = root ? g_marks.find(root->id) : g_marks.end();
  if (timeout) *timeout = it == g_marks.end() ? 0 : it->second.timer;
  return it == g_marks.end() ? 0 : it->second.period;
}

KWO_EXPORT void KWO_WinTreeDragTimerProc(WIDGET_REC *tree) {
  WIDGET_REC *root = root_of(tree);
  if (!root) return;
  const int period = marks(root).period;
  scroll_timer(root, 0);
  if (!period) return;
  if (D().flags & 0x4) {
    scroll_timer(root, period);  // no scrolling while DRAG_NOTIFY is asked
    return;
  }
  if (g_under != root->id) return;  // the pointer left the tree
  if (scroll_one(root, period < 0 ? -1 : 1)) clear_marks(root);
  int next = period / 2;
  if (std::abs(next) < 25) next = next < 0 ? -25 : 25;
  scroll_timer(root, next);
}
}
