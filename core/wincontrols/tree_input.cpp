// The tree control's input rules: clicks and double clicks on nodes, their
// check boxes and expand buttons, Ctrl and Shift selection in MULTIPLE
// trees, and the keys. An action names the node it hit (the root for empty
// space); its index says where on the node (kTreeHit*).
#include <algorithm>
#include <cstring>

#include "kwo.h"
#include "wincontrols/tree.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_rules.h"

namespace {

int double_click(WIDGET_REC *rec, const KWO_GUI_ACTION *a);

KWO_TREE_REC *T(WIDGET_REC *w) { return KWO_WinTreeOf(w); }

bool multiple(WIDGET_REC *root) { return T(root)->tree_flags & kTreeMultiple; }

bool is_folder(WIDGET_REC *node) { return T(node)->tree_flags & kTreeFolder; }
bool is_expanded(WIDGET_REC *node) { return T(node)->tree_flags & kTreeExpanded; }

// Selects the node (when sensitive) and makes it the caret; a selection
// that changed is a TYPE 0 event of one click when `notify`.
void select_as_caret(WIDGET_REC *root, WIDGET_REC *node, bool notify) {
  T(root)->caret = node;
  if (!KWO_WinTreeNodeSensitive(node) || KWO_WinTreeNodeIsSelected(node)) return;
  KWO_WinTreeSelectNode(root, node);
  if (notify) KWO_WinTreeQueueEvent(node, 0, 1);
}

// A check box toggled by the user: unchecked becomes checked, checked and
// mixed unchecked; one TYPE 2 event with the new value.
bool toggle_check(WIDGET_REC *node) {
  KWO_TREE_REC *t = T(node);
  if (!KWO_WinTreeIsNode(node) || !KWO_WinTreeNodeSensitive(node) || !t->checkbox) return false;
  const int value = t->check_state == 1 ? 1 : 0;
  KWO_WinTreeSetCheckState(node, value);
  KWO_WinTreeQueueEvent(node, 2, value);
  return true;
}

// A folder opened or closed by the user: TYPE 1 with 1 expanded, 0 collapsed.
// A tree without a caret takes the first selected node, or this one.
void user_expand(WIDGET_REC *root, WIDGET_REC *node, int expand) {
  if (!KWO_WinTreeExpand(node, expand)) return;
  KWO_TREE_REC *rt = T(root);
  if (!rt->caret) {
    if (rt->first_sel)
      rt->caret = rt->first_sel;
    else
      select_as_caret(root, node, true);
  }
  KWO_WinTreeQueueEvent(node, 1, expand ? 1 : 0);
}

// Shift+click: exactly the sensitive visible nodes from the anchor to the
// clicked one, both included.
void range_select(WIDGET_REC *root, WIDGET_REC *node) {
  KWO_TREE_REC *rt = T(root);
  if (!rt->anchor) rt->anchor = rt->caret ? rt->caret : node;
  const std::vector<WIDGET_REC *> &rows = KWO_WinTreeVisibleNodes(root);
  bool inside = false;
  int ends = 0;
  for (WIDGET_REC *r : rows) {
    const bool end = r == rt->anchor || r == node;
    if (end && !inside) {
      inside = true;
      ends = (rt->anchor == node) ? 2 : 1;
    } else if (end) {
      ++ends;
    }
    const bool in = inside;
    if (in && KWO_WinTreeNodeSensitive(r))
      KWO_WinTreeSelectNode(root, r);
    else
      KWO_WinTreeDeselectNode(r);
    if (inside && ends >= 2) inside = false;
  }
  rt->caret = node;
}

int click(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  KWO_TREE_REC *t = T(rec);
  WIDGET_REC *root = t->root;
  KWO_TREE_REC *rt = T(root);
  if (rec == root) {
    // Empty space below the items.
    KWO_WinTreeClearSelection(root);
    rt->caret = nullptr;
    KWO_WinTreeQueueEvent(root, 0, 1);
    return 1;
  }
  if (!KWO_WinTreeNodeSensitive(rec)) return 0;
  if (a->index == kTreeHitButton) {
    user_expand(root, rec, !is_expanded(rec));
    return 1;
  }
  if (a->index == kTreeHitCheckbox) return toggle_check(rec) ? 1 : 0;
  if (a->index == kTreeHitRow) {
    // Beside the label: reported, but nothing is selected.
    if (multiple(root) && !a->modifiers && !KWO_WinTreeNodeIsSelected(rec)) {
      KWO_WinTreeClearSelection(root);
      rt->anchor = rec;
    }
    KWO_WinTreeQueueEvent(rec, 0, 1);
    return 1;
  }
  if (multiple(root) && (a->modifiers & KWO_GA_MOD_CTRL)) {
    if (KWO_WinTreeNodeIsSelected(rec)) {
      // Ctrl+click on a dragged node ends the drag.
      if (KWO_WinDragState->flags & 0x1) KWO_WinDragEnd();
      KWO_WinTreeDeselectNode(rec);
      if (rt->anchor == rec) rt->anchor = nullptr;
    } else {
      KWO_WinTreeSelectNode(root, rec);
      rt->anchor = rec;
    }
    rt->caret = rec;
  } else if (multiple(root) && (a->modifiers & KWO_GA_MOD_SHIFT)) {
    range_select(root, rec);
  } else if (multiple(root) && KWO_WinTreeNodeIsSelected(rec)) {
    // A press on a selected node keeps the selection (it may start a drag)
    // and the click is not reported.
    rt->caret = rec;
    return 1;
  } else {
    if (multiple(root)) {
      KWO_WinTreeClearSelection(root);
      rt->anchor = rec;
    }
    KWO_WinTreeSelectNode(root, rec);
    rt->caret = rec;
  }
  KWO_WinTreeQueueEvent(rec, 0, 1);
  return 1;
}

// The right button on a node that is not selected selects it alone.
int right_press(WIDGET_REC *root, WIDGET_REC *node) {
  if (!node || !KWO_WinTreeNodeSensitive(node)) return 0;
  if (KWO_WinTreeNodeIsSelected(node)) return 1;
  KWO_WinTreeClearSelection(root);
  T(root)->caret = nullptr;
  select_as_caret(root, node, true);
  return 1;
}

// A pointer press at (x, y) of the tree: the node and part under it.
int press(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  WIDGET_REC *root = T(rec)->root;
  KWO_GUI_ACTION hit = *a;
  WIDGET_REC *node = rec;
  if (rec == root) {
    int part = kTreeHitRow;
    node = KWO_WinTreeHitTest(root, a->x, a->y, &part);
    hit.index = static_cast<KWO_INT>(part);
    if (!node) node = root;
  }
  if (a->button == 4) return right_press(root, node == root ? nullptr : node);
  if (a->button != 1) return 0;
  return a->kind == KWO_GA_DOUBLE_CLICK ? double_click(node, &hit) : click(node, &hit);
}

int double_click(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  WIDGET_REC *root = T(rec)->root;
  if (rec == root || !T(root)->caret || !KWO_WinTreeNodeSensitive(rec)) return 0;
  if (a->index == kTreeHitCheckbox) return toggle_check(rec) ? 1 : 0;
  KWO_WinTreeQueueEvent(rec, 0, 2);
  return 1;
}

// The visible node before or after the caret (the first one without a caret).
WIDGET_REC *next_visible(WIDGET_REC *root, int step) {
  const std::vector<WIDGET_REC *> &rows = KWO_WinTreeVisibleNodes(root);
  if (rows.empty()) return nullptr;
  const long at = KWO_WinTreeVisibleIndex(root, T(root)->caret);
  if (at < 0) return rows.front();
  const auto i = static_cast<std::ptrdiff_t>(at) + step;
  return i >= 0 && i < static_cast<std::ptrdiff_t>(rows.size()) ? rows[static_cast<size_t>(i)] : nullptr;
}

// Moves the caret in a single-selection tree: the selection follows it.
void move_single(WIDGET_REC *root, WIDGET_REC *to) {
  WIDGET_REC *old = T(root)->first_sel;
  if (old && old != to) KWO_WinTreeDeselectNode(old);
  select_as_caret(root, to, true);
}

int arrow(WIDGET_REC *root, int step, int modifiers) {
  KWO_TREE_REC *rt = T(root);
  if (!multiple(root)) {
    if (WIDGET_REC *to = next_visible(root, step)) move_single(root, to);
    return 1;
  }
  if (modifiers & KWO_GA_MOD_SHIFT) {
    if (!rt->anchor) {
      KWO_WinTreeClearSelection(root);
      rt->anchor = rt->caret;
    }
    WIDGET_REC *caret = rt->caret;
    WIDGET_REC *next = next_visible(root, step);
    if (!next || !caret || !rt->anchor) {
      if (next && !caret) select_as_caret(root, next, true), rt->anchor = next;
      return 1;
    }
    std::vector<WIDGET_REC *> three = {rt->anchor, caret, next};
    KWO_WinTreeSortNodes(three);
    rt->caret = next;
    if (three[1] == caret && caret != rt->anchor) {
      // The range grows.
      if (KWO_WinTreeNodeSensitive(next) && !KWO_WinTreeNodeIsSelected(next)) {
        KWO_WinTreeSelectNode(root, next);
        KWO_WinTreeQueueEvent(next, 0, 1);
      }
    } else if (KWO_WinTreeNodeIsSelected(next) || next == rt->anchor) {
      // The range shrinks.
      KWO_WinTreeDeselectNode(caret);
      if (KWO_WinTreeNodeSensitive(next)) KWO_WinTreeQueueEvent(next, 0, 1);
    } else if (KWO_WinTreeNodeSensitive(next)) {
      // From the anchor itself the range grows too.
      KWO_WinTreeSelectNode(root, next);
      KWO_WinTreeQueueEvent(next, 0, 1);
    }
    return 1;
  }
  WIDGET_REC *next = next_visible(root, step);
  if (!next) return 1;
  KWO_WinTreeClearSelection(root);
  rt->anchor = next;
  select_as_caret(root, next, true);
  return 1;
}

// Left collapses and Right expands the caret's folder; a single-selection
// tree moves to the parent or the first child when there is nothing to do.
int left_right(WIDGET_REC *root, bool right) {
  WIDGET_REC *caret = T(root)->caret;
  if (!caret) return 1;
  if (is_folder(caret) && is_expanded(caret) != right) {
    user_expand(root, caret, right ? 1 : 0);
    return 1;
  }
  if (multiple(root)) return 1;
  WIDGET_REC *to = nullptr;
  if (!right && KWO_WinTreeIsNode(caret->parent)) to = caret->parent;
  if (right && is_folder(caret))
    for (WIDGET_REC *c = caret->first_child; c && !to; c = c->next_sibling)
      if (c->type == KWO_WIDGET_TREE && kwo_widgets::live(c)) to = c;
  if (to) move_single(root, to);
  return 1;
}

int key(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  if (!a->flag || !a->text) return 0;
  WIDGET_REC *root = T(rec)->root;
  WIDGET_REC *caret = T(root)->caret;
  const char *k = a->text;
  if (!std::strcmp(k, "Return") || !std::strcmp(k, "KP_Enter")) {
    if (!caret || !KWO_WinTreeNodeSensitive(caret)) return 0;
    KWO_WinTreeQueueEvent(caret, 0, 2);
    return 1;
  }
  if (!std::strcmp(k, "space")) {
    if (caret) toggle_check(caret);
    return 1;
  }
  if (!std::strcmp(k, "Up")) return arrow(root, -1, a->modifiers);
  if (!std::strcmp(k, "Down")) return arrow(root, 1, a->modifiers);
  if (!std::strcmp(k, "Left")) return left_right(root, false);
  if (!std::strcmp(k, "Right")) return left_right(root, true);
  return 0;
}

// Scrolls the tree so that the visible item at index `first` is at the
// top, no further than the last page allows.
int scroll_to(WIDGET_REC *root, int64_t first) {
  const std::vector<WIDGET_REC *> &nodes = KWO_WinTreeVisibleNodes(root);
  if (nodes.empty()) return 1;
  const int64_t page = std::max(1, root->ysize / KWO_WinTreeItemHeight());
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(nodes.size()) - page);
  T(root)->first_visible = nodes[static_cast<size_t>(std::clamp<int64_t>(first, 0, last))];
  return 1;
}

int64_t first_index(WIDGET_REC *root) {
  return std::max(0L, KWO_WinTreeVisibleIndex(root, T(root)->first_visible));
}

}  // namespace

extern "C" KWO_EXPORT int KWO_WinTreeRules(WIDGET_REC *rec, const KWO_GUI_ACTION *a) {
  KWO_TREE_REC *t = T(rec);
  if (!t || !t->root) return 0;
  const int drag = KWO_WinTreeDragRules(rec, a);
  if (drag >= 0) return drag;
  switch (a->kind) {
    case KWO_GA_CLICK: return click(rec, a);
    case KWO_GA_DOUBLE_CLICK: return a->button ? press(rec, a) : double_click(rec, a);
    case KWO_GA_PRESS: return press(rec, a);
    case KWO_GA_KEY: return key(rec, a);
    case KWO_GA_WHEEL:
      // Three items a notch, away from the user scrolls up.
      return scroll_to(t->root, first_index(t->root) - 3 * static_cast<int64_t>(a->index));
    case KWO_GA_SCROLL:
      return a->flag ? scroll_to(t->root, a->y) : 0;
    case KWO_GA_CONTEXT_CLICK: {
      // The right button's release over the tree, not on an insensitive node.
      WIDGET_REC *root = t->root;
      int part = kTreeHitRow;
      WIDGET_REC *node = rec == root ? KWO_WinTreeHitTest(root, a->x, a->y, &part) : rec;
      if (node && node != root && !KWO_WinTreeNodeSensitive(node)) return 0;
      if (root->options & 0x10000000ULL) KWO_WidgetQueueContextEvent(root, a->x, a->y, 0, 0);  // CONTEXT_EVENTS
      return 1;
    }
    default: return 0;
  }
}
