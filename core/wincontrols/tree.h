// The tree control's model: the tree part of a root's and a node's record,
// the selection list, expansion and check boxes, and the drag settings that
// tree nodes and draw widgets keep.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "widgets/gui_action.h"
#include "widgets/widget.h"

namespace kwo_wtk {
struct Gallery;
}

// Tree flags: node FOLDER and EXPANDED, root MULTIPLE.
constexpr uint32_t kTreeFolder = 0x1, kTreeExpanded = 0x2, kTreeMultiple = 0x4;
// Drag flags of tree nodes and draw widgets.
constexpr uint32_t kDragDraggable = 0x10, kDragDraggableSet = 0x100, kDropWidgets = 0x20, kDropOutside = 0x40,
                   kDropSet = 0x200, kDragNotifySet = 0x400;
// Where a tree action hit a node (the action's index): its image or label,
// its check box, its expand button, or the rest of its row.
constexpr int kTreeHitLabel = 0, kTreeHitCheckbox = 1, kTreeHitButton = 2, kTreeHitRow = 3;
// The row layout: the indent of one level (the expand-button column), the
// check-box and default image sizes, and the gap before the label.
constexpr int kTreeIndent = 19, kTreeCheckWidth = 16, kTreeImageGap = 3, kTreeLabelPad = 6;

// One row of a tree as the model lays it out, in the tree's client pixels
// (the first visible row at the top).
struct KWO_TREE_ROW {
  WIDGET_REC *node;
  int level;
  int y, height;
  int button_x, check_x, image_x, image_w, label_x, label_w;
};

struct KWO_TREE_REC {
  uint32_t drag_flags = 0;
  uint32_t tree_flags = 0;
  int checkbox = 0;
  int check_state = 0;     // 0 none, 1 unchecked, 2 checked, 3 mixed
  uint64_t image = 0;      // gallery pair (collection, image)
  WIDGET_REC *next_sel = nullptr, *prev_sel = nullptr;  // the first selected's prev is the root
  WIDGET_REC *root = nullptr;
  // Root only.
  kwo_wtk::Gallery *gallery = nullptr;
  WIDGET_REC *first_sel = nullptr, *anchor = nullptr, *caret = nullptr;
  WIDGET_REC *first_visible = nullptr;  // SET_TREE_VISIBLE: the item scrolled to the top
  // Root only: the visible nodes, kept while the record tree keeps its shape.
  std::vector<WIDGET_REC *> visible;
  uint64_t visible_serial = 0;
  bool visible_made = false;
  size_t visible_at = 0;  // a node's place in its root's list when last made
};

// The tree part of a tree widget or draw widget, made when first asked for;
// null for other widgets and records without a toolkit record.
KWO_TREE_REC *KWO_WinTreeOf(WIDGET_REC *rec);
bool KWO_WinTreeIsNode(const WIDGET_REC *rec);
bool KWO_WinTreeIsRoot(const WIDGET_REC *rec);
bool KWO_WinTreeNodeIsSelected(WIDGET_REC *node);
bool KWO_WinTreeNodeSensitive(WIDGET_REC *node);
void KWO_WinTreeSelectNode(WIDGET_REC *root, WIDGET_REC *node);
void KWO_WinTreeDeselectNode(WIDGET_REC *node);
void KWO_WinTreeClearSelection(WIDGET_REC *root);
// A node's text as its row shows it: its VALUE, "Tree" when it has none.
const char *KWO_WinTreeNodeText(WIDGET_REC *node);
// Tree order of two nodes of one tree: negative when a comes first.
int KWO_WinTreeCompare(WIDGET_REC *a, WIDGET_REC *b);
void KWO_WinTreeSortNodes(std::vector<WIDGET_REC *> &nodes);
// The nodes shown when every expanded folder is open, in tree order; made
// again only after the record tree changed its shape.
const std::vector<WIDGET_REC *> &KWO_WinTreeVisibleNodes(WIDGET_REC *root);
// A node's place in that list, -1 when it is not in it.
long KWO_WinTreeVisibleIndex(WIDGET_REC *root, WIDGET_REC *node);
// The visible rows from the first visible one, laid out; with a limit,
// only the rows that begin above it.
std::vector<KWO_TREE_ROW> KWO_WinTreeRows(WIDGET_REC *root, int limit_y = INT_MAX);
// The item height: the default font's line with 2 pixels, at least 18.
int KWO_WinTreeItemHeight(void);
// The node under (x, y) of the tree's client area and the part hit; null
// below the rows (empty space).
WIDGET_REC *KWO_WinTreeHitTest(WIDGET_REC *root, int x, int y, int *part);
// Expands or collapses a folder; answers whether it changed.
bool KWO_WinTreeExpand(WIDGET_REC *node, int expand);
// Queues a tree event of TYPE type with its 32-bit value.
void KWO_WinTreeQueueEvent(WIDGET_REC *rec, int type, KWO_LONG value);

extern "C" {
// Slot 154: a root's or node's record.
KWO_EXPORT WIDGET_REC *KWO_WinTreeNew(WIDGET_REC *parent);
// Releases the tree part (from the toolkit record's release).
KWO_EXPORT void KWO_WinTreeRecFree(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinTreeGetSelect(WIDGET_REC *rec, int ordered, KWO_VARIABLE **out);
KWO_EXPORT void KWO_WinTreeSetSelect(WIDGET_REC *rec, KWO_VARIABLE *value);
KWO_EXPORT void KWO_WinTreeSetExpanded(WIDGET_REC *rec, int expand);
KWO_EXPORT int KWO_WinTreeGetExpanded(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinTreeSetBitmap(WIDGET_REC *rec, KWO_VARIABLE *image);
KWO_EXPORT KWO_VARIABLE *KWO_WinTreeGetBitmap(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinTreeSetVisible(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinTreeSetIndex(WIDGET_REC *rec, int index);
KWO_EXPORT int KWO_WinTreeGetChecked(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinTreeSetCheckState(WIDGET_REC *rec, int value);
// Get value: a node answers its text, a root the empty string.
KWO_EXPORT KWO_VARIABLE *KWO_WinTreeGetValue(WIDGET_REC *rec);
// Set value: a node's text becomes the new VALUE, which must be a string.
KWO_EXPORT void KWO_WinTreeSetValue(WIDGET_REC *rec);
// The input rules of trees (clicks, double clicks, keys) on a root or node.
KWO_EXPORT int KWO_WinTreeRules(WIDGET_REC *rec, const KWO_GUI_ACTION *action);
// The drag rules of trees; -1 for an action they do not take.
KWO_EXPORT int KWO_WinTreeDragRules(WIDGET_REC *rec, const KWO_GUI_ACTION *action);
}
