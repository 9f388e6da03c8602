// The tree control's model: root and node records, the selection list,
// tree order, expansion, check boxes and node images, and the tree slots.
#include <algorithm>
#include <cstring>
#include <new>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/tree.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/icons.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_values.h"

namespace {

// Node option bit that set_image hands to the gallery as the mask choice for an added image. It is
// turned on when the default icon is restored and when a node is created with both a bitmap and a
// mask.
constexpr uint64_t kOptMask = 0x20000000000ULL;

bool is_tree(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TREE; }

KWO_TREE_REC *T(WIDGET_REC *w) { return KWO_WinTreeOf(w); }

// Null also for a tree record whose root is not set yet, because T makes an empty record on first
// use.
WIDGET_REC *root_of(WIDGET_REC *w) {
  KWO_TREE_REC *t = T(w);
  return t ? t->root : nullptr;
}

bool realized(const WIDGET_REC *w) { return w->state & KWO_WSTATE_REALIZED; }

// Image indexes of the default icons of the 16 x 16 collection.
constexpr uint32_t kIconLeaf = 0, kIconFolder = 1, kIconOpen = 2;

// Null for a tree created without bitmaps, so callers must test it before touching images.
kwo_wtk::Gallery *gallery_of(WIDGET_REC *node) {
  WIDGET_REC *r = root_of(node);
  return r ? T(r)->gallery : nullptr;
}

bool default_icon(kwo_wtk::Gallery *g, uint64_t pair) {
  // The low 32 bits of pair select the collection and the high 32 bits the image in it:
  // 0x100000000 is image 1 of collection 0.
  const uint32_t c = static_cast<uint32_t>(pair), i = static_cast<uint32_t>(pair >> 32);
  return c < g->collections.size() && static_cast<int32_t>(i) < g->collections[c].default_count;
}

uint64_t default_pair(const KWO_TREE_REC *t) {
  // The expanded flag counts just for folders; a leaf that carries it still gets the leaf icon.
  const uint32_t i = !(t->tree_flags & kTreeFolder) ? kIconLeaf
                     : (t->tree_flags & kTreeExpanded) ? kIconOpen
                                                        : kIconFolder;
  return kwo_wtk::pack_pair(0, i);
}

// A [w, h, 3] or [w, h, 4] byte variable as an image.
kwo_wtk::ByteImage byte_image(const KWO_VARIABLE *v) {
  kwo_wtk::ByteImage img;
  // Anything but a three-dimensional byte array gives the empty image. Otherwise img points into
  // the variable's own data, so the variable must outlive it.
  if (!v || !(v->flags & VAR_ARRAY) || v->type != TYP_BYTE || v->value.arr->n_dim != 3) return img;
  img.ndims = 3;
  for (int i = 0; i < 3; ++i) img.dims[i] = static_cast<size_t>(v->value.arr->dim[i]);
  img.data = v->value.arr->data;
  return img;
}

void set_image(WIDGET_REC *node, const KWO_VARIABLE *image) {
  KWO_TREE_REC *t = T(node);
  kwo_wtk::Gallery *g = gallery_of(node);
  if (!g) return;
  // The old pair is released first, and both branches below then overwrite t->image, so the node
  // does not keep a released pair.
  kwo_wtk::gallery_release(g, t->image);
  if (image) {
    const kwo_wtk::ByteImage img = byte_image(image);
    t->image = kwo_wtk::gallery_add_image(g, &img, (node->options & kOptMask) != 0);
  } else {
    node->options |= kOptMask;
    t->image = default_pair(t);
  }
}

// The folder icon follows the expansion while the node shows a default icon.
void update_folder_image(WIDGET_REC *node) {
  kwo_wtk::Gallery *g = gallery_of(node);
  KWO_TREE_REC *t = T(node);
  // An image set by the program stays as it is. The tree flags must already hold the new state,
  // since default_pair reads them.
  if (g && default_icon(g, t->image)) t->image = default_pair(t);
}

// Counts earlier siblings of every widget type. The number serves to compare two children of one
// parent and is not a row number.
size_t position(WIDGET_REC *w) {
  size_t i = 0;
  for (WIDGET_REC *c = w->parent->first_child; c && c != w; c = c->next_sibling) ++i;
  return i;
}

// Walks parents before their children, which gives the top to bottom order of the rows. The flags
// of the starting widget are not tested, so a root's direct nodes are listed without it being an
// expanded folder.
void collect_visible(WIDGET_REC *w, std::vector<WIDGET_REC *> &out) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    // Skipping a child here also skips everything below it.
    if (!is_tree(c) || !kwo_widgets::live(c)) continue;
    out.push_back(c);
    if ((T(c)->tree_flags & (kTreeFolder | kTreeExpanded)) == (kTreeFolder | kTreeExpanded)) collect_visible(c, out);
  }
}

// One node answers as a scalar, more as a vector. The caller deals with an empty list beforehand.
KWO_VARIABLE *id_answer(const std::vector<WIDGET_REC *> &nodes) {
  if (nodes.size() == 1) return KWO_GettmpLong(static_cast<KWO_LONG>(nodes[0]->id));
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(nodes.size()), 0, &v));
  for (size_t i = 0; i < nodes.size(); ++i) d[i] = static_cast<KWO_LONG>(nodes[i]->id);
  return v;
}

// Lists the latest selected node first, because selecting pushes at the head of the list.
std::vector<WIDGET_REC *> selection(WIDGET_REC *root) {
  std::vector<WIDGET_REC *> out;
  for (WIDGET_REC *s = T(root)->first_sel; s; s = T(s)->next_sel) out.push_back(s);
  return out;
}

// The topmost tree widget above or at w.
WIDGET_REC *topmost_tree(WIDGET_REC *w) {
  while (is_tree(w->parent)) w = w->parent;
  return w;
}

}  // namespace

KWO_TREE_REC *KWO_WinTreeOf(WIDGET_REC *rec) {
  if (!rec || !rec->native || (rec->type != KWO_WIDGET_TREE && rec->type != KWO_WIDGET_DRAW)) return nullptr;
  // A reference to the slot, so the record allocated below is stored in the widget and later calls
  // find it.
  KWO_TREE_REC *&t = rec->native->tree;
  if (!t) {
    t = new (std::nothrow) KWO_TREE_REC{};
    if (!t) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "tree record");
  }
  return t;
}

bool KWO_WinTreeIsNode(const WIDGET_REC *rec) { return is_tree(rec) && is_tree(rec->parent); }
bool KWO_WinTreeIsRoot(const WIDGET_REC *rec) { return is_tree(rec) && !is_tree(rec->parent); }

// The first selected node has the root as its prev_sel, so even a lone selected node has one link
// set. Both links null therefore means not selected.
bool KWO_WinTreeNodeIsSelected(WIDGET_REC *node) {
  KWO_TREE_REC *t = T(node);
  return t && (t->next_sel || t->prev_sel);
}

// Looks at the node's own flag and not at its ancestors; a node without a native part counts as
// insensitive.
bool KWO_WinTreeNodeSensitive(WIDGET_REC *node) {
  return node->native && !(node->native->creation_flags & WTK_CF_INSENSITIVE);
}

void KWO_WinTreeSelectNode(WIDGET_REC *root, WIDGET_REC *node) {
  if (KWO_WinTreeNodeIsSelected(node)) return;
  KWO_TREE_REC *rt = T(root), *nt = T(node);
  // This must come before the linking below, since it changes first_sel. It keeps a
  // single-selection tree at one selected node.
  if (!(rt->tree_flags & kTreeMultiple) && rt->first_sel) KWO_WinTreeDeselectNode(rt->first_sel);
  nt->next_sel = rt->first_sel;
  // Selecting A and then B in a MULTIPLE tree gives root, B, A: B's prev_sel is the root and A's
  // is B.
  nt->prev_sel = root;
  if (rt->first_sel) T(rt->first_sel)->prev_sel = node;
  rt->first_sel = node;
  if (realized(node) && !rt->caret) rt->caret = node;
}

void KWO_WinTreeDeselectNode(WIDGET_REC *node) {
  if (!KWO_WinTreeNodeIsSelected(node)) return;
  KWO_TREE_REC *nt = T(node);
  WIDGET_REC *root = nt->root;
  KWO_TREE_REC *rt = T(root);
  // The caret passes to the next node in the list, else to the previous one, else to none. With C,
  // B, A listed, removing B moves its caret to A, and removing A moves its caret to B. The links
  // are read here before they are cleared below.
  if (rt->caret == node) rt->caret = nt->next_sel ? nt->next_sel : (nt->prev_sel != root ? nt->prev_sel : nullptr);
  if (nt->prev_sel == root)
    rt->first_sel = nt->next_sel;
  else
    T(nt->prev_sel)->next_sel = nt->next_sel;
  if (nt->next_sel) T(nt->next_sel)->prev_sel = nt->prev_sel;
  nt->next_sel = nt->prev_sel = nullptr;
}

// Each round removes the head, so the loop ends with an empty list. A caret on a selected node is
// handed along and ends null, while a caret on an unselected node stays; a caller that wants it
// gone must reset it.
void KWO_WinTreeClearSelection(WIDGET_REC *root) {
  KWO_TREE_REC *rt = T(root);
  while (rt->first_sel) KWO_WinTreeDeselectNode(rt->first_sel);
  rt->anchor = nullptr;
}

const char *KWO_WinTreeNodeText(WIDGET_REC *node) {
  KWO_VARIABLE *v = node && node->native ? node->native->value : nullptr;
  return v && v->type == TYP_STRING && !(v->flags & VAR_ARRAY) ? KWO_VarGetString(v) : "Tree";
}

// Orders two nodes as a fully expanded tree would show them, collapsed or not. Both need a common
// ancestor, or the climb runs past the top.
int KWO_WinTreeCompare(WIDGET_REC *a, WIDGET_REC *b) {
  if (a == b) return 0;
  auto depth = [](WIDGET_REC *w) {
    int d = 0;
    for (; is_tree(w->parent); w = w->parent) ++d;
    return d;
  };
  int da = depth(a), db = depth(b);
  WIDGET_REC *x = a, *y = b;
  while (da > db) x = x->parent, --da;
  while (db > da) y = y->parent, --db;
  // At equal depth, meeting here means one node lies above the other. If a was not lifted (a ==
  // x), a is that ancestor.
  if (x == y) return a == x ? -1 : 1;  // the ancestor first
  while (x->parent != y->parent) x = x->parent, y = y->parent;
  // x and y are now siblings, so their place under the shared parent decides for everything below
  // them.
  return position(x) < position(y) ? -1 : 1;
}

void KWO_WinTreeSortNodes(std::vector<WIDGET_REC *> &nodes) {
  // Equal nodes compare as 0 and yield false, as std::sort requires of its ordering.
  std::sort(nodes.begin(), nodes.end(), [](WIDGET_REC *a, WIDGET_REC *b) { return KWO_WinTreeCompare(a, b) < 0; });
}

const std::vector<WIDGET_REC *> &KWO_WinTreeVisibleNodes(WIDGET_REC *root) {
  KWO_TREE_REC *rt = T(root);
  // The list is reused until the shape serial moves, so code that changes expansion or node order
  // must have it raised. visible_made covers a new record, whose zero serial could match by
  // chance.
  if (rt->visible_made && rt->visible_serial == kwo_widgets::g_shape_serial) return rt->visible;
  rt->visible.clear();
  collect_visible(root, rt->visible);
  for (size_t i = 0; i < rt->visible.size(); ++i) T(rt->visible[i])->visible_at = i;
  rt->visible_serial = kwo_widgets::g_shape_serial;
  rt->visible_made = true;
  // The reference is to the cached vector, which a later call may refill in place; do not hold it
  // across an expansion or a move.
  return rt->visible;
}

long KWO_WinTreeVisibleIndex(WIDGET_REC *root, WIDGET_REC *node) {
  // Fetched before visible_at is read, because a rebuild renews those indexes.
  const std::vector<WIDGET_REC *> &nodes = KWO_WinTreeVisibleNodes(root);
  KWO_TREE_REC *t = node ? T(node) : nullptr;
  if (!t) return -1;
  // visible_at may be left over from an older list, so it counts only if that slot really holds
  // this node. A node inside a collapsed folder ends up as -1.
  if (t->visible_at < nodes.size() && nodes[t->visible_at] == node) return static_cast<long>(t->visible_at);
  // A node also listed under another root's list since (a subtree asked for).
  const auto it = std::find(nodes.begin(), nodes.end(), node);
  return it == nodes.end() ? -1 : static_cast<long>(it - nodes.begin());
}

int KWO_WinTreeItemHeight(void) {
  KWO_WIN_TEXTMETRIC tm{};
  int w = 0, h = 0;
  KWO_WinTextExtent(&tm, nullptr, nullptr, &w, &h);
  // A text height of 13 gives 18 and one of 20 gives 22. The minimum also keeps the result above
  // zero for the callers that divide by it.
  return std::max(18, tm.tmHeight + 2);
}

std::vector<KWO_TREE_ROW> KWO_WinTreeRows(WIDGET_REC *root, int limit_y) {
  std::vector<KWO_TREE_ROW> rows;
  KWO_TREE_REC *rt = T(root);
  const std::vector<WIDGET_REC *> &nodes = KWO_WinTreeVisibleNodes(root);
  // A first_visible that is null or hidden has index -1, which becomes 0, so the rows start at the
  // top.
  const auto first = nodes.begin() + std::max(0L, KWO_WinTreeVisibleIndex(root, rt->first_visible));
  const int item = KWO_WinTreeItemHeight();
  int y = 0;
  // A row is included if it starts above limit_y, so the last one may reach past it.
  for (auto it = first; it != nodes.end() && y < limit_y; ++it) {
    WIDGET_REC *n = *it;
    KWO_TREE_REC *t = T(n);
    KWO_TREE_ROW r{};
    r.node = n;
    // Direct children of the root are at level 0. The walk needs root to be an ancestor of each
    // listed node.
    for (WIDGET_REC *p = n->parent; p != root; p = p->parent) ++r.level;
    r.button_x = r.level * kTreeIndent;
    r.check_x = r.button_x + kTreeIndent;
    r.image_x = r.check_x + (t->checkbox ? kTreeCheckWidth : 0);
    int image_h = 0;
    if (kwo_wtk::Gallery *g = rt->gallery) {
      const uint32_t c = static_cast<uint32_t>(t->image);
      // An image pair naming no existing collection still reserves 16 x 16. Without a gallery the
      // width stays 0 and the label starts where the image would.
      r.image_w = c < g->collections.size() ? g->collections[c].width : 16;
      image_h = c < g->collections.size() ? g->collections[c].height : 16;
    }
    r.label_x = r.image_x + (r.image_w ? r.image_w + kTreeImageGap : 0);
    KWO_WIN_TEXTMETRIC tm{};
    int tw = 0, th = 0;
    KWO_WinTextExtent(&tm, KWO_WinTreeNodeText(n), nullptr, &tw, &th);
    r.label_w = tw + kTreeLabelPad;
    // An image taller than one item makes the row as high as the image.
    r.height = std::max(item, image_h);
    r.y = y;
    y += r.height;
    rows.push_back(r);
  }
  return rows;
}

WIDGET_REC *KWO_WinTreeHitTest(WIDGET_REC *root, int x, int y, int *part) {
  *part = kTreeHitRow;
  if (y < 0) return nullptr;
  // The limit y + 1 includes a row that starts exactly at y. With rows 18 high and y = 18, rows at
  // 0 and 18 are made; the first is skipped and the second is hit.
  for (const KWO_TREE_ROW &r : KWO_WinTreeRows(root, y + 1)) {
    if (y >= r.y + r.height) continue;
    const bool folder = T(r.node)->tree_flags & kTreeFolder;
    // A leaf's button column stays kTreeHitRow, as does the space right of the label: x picks the
    // part and does not decide whether the row is hit.
    if (folder && x >= r.button_x && x < r.check_x)
      *part = kTreeHitButton;
    else if (T(r.node)->checkbox && x >= r.check_x && x < r.image_x)
      *part = kTreeHitCheckbox;
    else if (x >= r.image_x && x < r.label_x + r.label_w)
      *part = kTreeHitLabel;
    return r.node;
  }
  return nullptr;
}

bool KWO_WinTreeExpand(WIDGET_REC *node, int expand) {
  KWO_TREE_REC *t = T(node);
  if (!KWO_WinTreeIsNode(node) || !(t->tree_flags & kTreeFolder)) return false;
  const uint32_t before = t->tree_flags;
  if (expand)
    t->tree_flags |= kTreeExpanded;
  else
    t->tree_flags &= ~kTreeExpanded;
  // Runs after the flags change, as the default icon is chosen from them.
  update_folder_image(node);
  if (before == t->tree_flags) return false;
  // Makes the cached visible lists stale. An unchanged state returned above, so callers queue no
  // event for it.
  ++kwo_widgets::g_shape_serial;
  return true;
}

// The input rules send type 0 with a click count of 1 or 2, type 1 with the new expansion and type
// 2 with the check value.
void KWO_WinTreeQueueEvent(WIDGET_REC *rec, int type, KWO_LONG value) {
  WIDGET_EVENT_REC *ev = KWO_WidgetEventNew(rec);
  ev->kind = KWO_WEV_OWN;
  const KWO_INT t = static_cast<KWO_INT>(type);
  // TYPE (INT) after ID, TOP and HANDLER; the LONG after it on its 4-byte boundary.
  std::memcpy(ev->payload.data + KWO_WEV_OWN_OFFSET, &t, sizeof t);
  // Copied as bytes, so the value need not meet its own alignment inside the payload.
  std::memcpy(ev->payload.data + KWO_WEV_OWN_OFFSET + 4, &value, sizeof value);
}

extern "C" {

KWO_EXPORT WIDGET_REC *KWO_WinTreeNew(WIDGET_REC *parent) {
  WIDGET_REC *w = KWO_WinWidgetNewTree(parent);
  const WIDGET_CREATE_KW &C = KWO_WidgetCreateKw;
  WIDGET_NATIVE *n = w->native;
  KWO_TREE_REC *t = T(w);
  if (is_tree(parent)) {
    t->tree_flags = static_cast<uint32_t>(n->folder_state) & (kTreeFolder | kTreeExpanded);
    // Must be set before gallery_of and set_image below, which reach the gallery through the root.
    t->root = root_of(parent);
    // Without an explicit keyword a node takes the setting of its direct parent, which need not be
    // that of the root.
    t->checkbox = C.checkbox_given ? (C.checkbox != 0) : T(parent)->checkbox;
    KWO_WidgetTreeSetCheckState(w, t->checkbox ? C.checked : 0);
    if (n->tree_index >= 0) KWO_WidgetTreeMoveNode(w, n->tree_index);
    if (gallery_of(w)) {
      if (n->tree_bitmap && n->tree_mask) w->options |= kOptMask;
      // A null bitmap gives the default icon, chosen from the folder flags set above.
      set_image(w, n->tree_bitmap);
    }
  } else {
    t->root = w;
    if (n->multiple) t->tree_flags |= kTreeMultiple;
    t->checkbox = C.checkbox != 0;
    if (!n->no_bitmaps) {
      t->gallery = new (std::nothrow) kwo_wtk::Gallery(kwo_wtk::gallery_create());
      if (!t->gallery) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "image gallery");
    }
  }
  ++kwo_widgets::g_shape_serial;  // its folder flags are known now
  return w;
}

KWO_EXPORT void KWO_WinTreeRecFree(WIDGET_REC *rec) {
  KWO_WidgetCallbackFree(reinterpret_cast<WIDGET_CALLBACK_REC **>(&rec->drag_notify));
  // Read directly and not through T, which would allocate a record just to free it.
  KWO_TREE_REC *t = rec->native ? rec->native->tree : nullptr;
  if (!t) return;
  if (rec->type == KWO_WIDGET_TREE && t->root == rec) {
    // Nodes freed after their root keep no links into it.
    for (WIDGET_REC *s = t->first_sel; s;) {
      KWO_TREE_REC *st = T(s);
      // Steps on before the links are cleared; the other order would end the walk after one node.
      s = st->next_sel;
      st->next_sel = st->prev_sel = nullptr;
    }
    delete t->gallery;
  } else if (rec->type == KWO_WIDGET_TREE && t->root) {
    // Done while the root's list is intact, so the neighbours are joined and a caret on this node
    // moves to one of them. The checks below then catch a caret or anchor on a node that was not
    // selected.
    KWO_WinTreeDeselectNode(rec);
    KWO_TREE_REC *rt = T(t->root);
    if (rt->anchor == rec) rt->anchor = nullptr;
    if (rt->caret == rec) rt->caret = nullptr;
    if (rt->first_visible == rec) rt->first_visible = nullptr;
    // Uses t->image, so it has to precede the delete.
    if (kwo_wtk::Gallery *g = rt->gallery) kwo_wtk::gallery_release(g, t->image);
  }
  rec->native->tree = nullptr;
  delete t;
}

// A node answers 0 or 1. A root answers null with nothing selected, one id as a scalar and several
// as a vector, latest selected first unless ordered.
KWO_EXPORT void KWO_WinTreeGetSelect(WIDGET_REC *rec, int ordered, KWO_VARIABLE **out) {
  *out = nullptr;
  if (!is_tree(rec)) return;
  if (KWO_WinTreeIsNode(rec)) {
    *out = KWO_GettmpLong(KWO_WinTreeNodeIsSelected(rec) ? 1 : 0);
    return;
  }
  std::vector<WIDGET_REC *> sel = selection(rec);
  if (sel.empty()) return;
  if (ordered && sel.size() > 1) {
    KWO_WinTreeSortNodes(sel);
    // Relinked in tree order.
    KWO_TREE_REC *rt = T(rec);
    // The sorted order replaces the stored one, so later unordered queries return it too.
    rt->first_sel = sel[0];
    for (size_t i = 0; i < sel.size(); ++i) {
      // The first node points back to the root, which is how selected nodes and the list head are
      // recognized.
      T(sel[i])->prev_sel = i ? sel[i - 1] : rec;
      T(sel[i])->next_sel = i + 1 < sel.size() ? sel[i + 1] : nullptr;
    }
  }
  *out = id_answer(sel);
}

KWO_EXPORT void KWO_WinTreeSetSelect(WIDGET_REC *rec, KWO_VARIABLE *value) {
  if (!is_tree(rec) || !value) return;
  if (KWO_WinTreeIsNode(rec)) {
    if (KWO_LongScalar(value) == 0) {
      KWO_WinTreeDeselectNode(rec);
    } else {
      WIDGET_REC *root = root_of(rec);
      // A record made before its root was filled in has none, so the root is found by climbing the
      // parents.
      if (!root) root = topmost_tree(rec);
      KWO_WinTreeSelectNode(root, rec);
    }
    return;
  }
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(value, &n, &data, 0);
  const auto *ids = reinterpret_cast<const KWO_LONG *>(data);
  // Just a lone 0 clears the selection; a 0 among other ids is skipped below.
  if (n == 1 && ids[0] == 0) {
    KWO_WinTreeClearSelection(rec);
    return;
  }
  // Every id is checked before the selection changes.
  std::vector<WIDGET_REC *> nodes;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    WIDGET_REC *w = ids[i] > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(ids[i])) : nullptr;
    if (!w || !KWO_WinTreeIsNode(w)) continue;
    // A node of another tree ends the call here with nothing selected yet, while unknown ids and
    // ids of other widgets are passed over.
    if (root_of(w) != rec) KWO_Message(KWO_M_WIDGET_TREE_BAD_CHILD, MSG_LONGJMP);
    nodes.push_back(w);
  }
  // Adds to what is selected. In a single-selection tree each call replaces the one before, so of
  // ids 5 and 9 only 9 remains.
  for (WIDGET_REC *w : nodes) KWO_WinTreeSelectNode(rec, w);
}

KWO_EXPORT void KWO_WinTreeSetExpanded(WIDGET_REC *rec, int expand) { KWO_WinTreeExpand(rec, expand); }

KWO_EXPORT int KWO_WinTreeGetExpanded(WIDGET_REC *rec) {
  KWO_TREE_REC *t = KWO_WinTreeIsNode(rec) ? T(rec) : nullptr;
  return t && (t->tree_flags & kTreeExpanded) ? 1 : 0;
}

KWO_EXPORT void KWO_WinTreeSetBitmap(WIDGET_REC *rec, KWO_VARIABLE *image) {
  if (KWO_WinTreeIsNode(rec)) set_image(rec, image);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinTreeGetBitmap(WIDGET_REC *rec) {
  kwo_wtk::Gallery *g = KWO_WinTreeIsNode(rec) ? gallery_of(rec) : nullptr;
  const uint64_t pair = g ? T(rec)->image : 0;
  // A default icon is reported as LONG 0, like a tree without images, so a caller sees just images
  // that were set.
  if (!g || default_icon(g, pair)) return KWO_GettmpLong(0);
  std::vector<uint8_t> bits;
  const size_t n = kwo_wtk::gallery_get_bits(g, pair, &bits);
  if (!n) return KWO_GettmpLong(0);
  const kwo_wtk::ImageCollection &c = g->collections[static_cast<uint32_t>(pair)];
  const KWO_MEMINT dims[3] = {c.width, c.height, 3};
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &v);
  // Relies on n being no more than width * height * 3, the size of the array made above.
  std::memcpy(d, bits.data(), n);
  return v;
}

KWO_EXPORT void KWO_WinTreeSetVisible(WIDGET_REC *rec) {
  if (!KWO_WinTreeIsNode(rec) || !realized(rec)) return;
  // Only the pointer is stored. If the node lies in a collapsed folder, the rows start at the top
  // until it becomes visible.
  if (WIDGET_REC *root = root_of(rec)) T(root)->first_visible = rec;
}

KWO_EXPORT void KWO_WinTreeSetIndex(WIDGET_REC *rec, int index) {
  if (KWO_WinTreeIsNode(rec)) KWO_WidgetTreeMoveNode(rec, index);
}

KWO_EXPORT int KWO_WinTreeGetChecked(WIDGET_REC *rec) {
  KWO_TREE_REC *t = is_tree(rec) ? T(rec) : nullptr;
  // check_state is one above the value: 0 is no state, 1 answers 0 (unchecked) and 2 answers 1
  // (checked).
  return t && t->check_state ? t->check_state - 1 : 0;
}

KWO_EXPORT void KWO_WinTreeSetCheckState(WIDGET_REC *rec, int value) {
  if (KWO_WinTreeIsNode(rec)) KWO_WidgetTreeSetCheckState(rec, value);
}

KWO_EXPORT KWO_VARIABLE *KWO_WinTreeGetValue(WIDGET_REC *rec) {
  KWO_STRING str{};
  KWO_StrStore(&str, KWO_WinTreeIsNode(rec) ? KWO_WinTreeNodeText(rec) : "");
  KWO_VARIABLE *v = KWO_GettmpKWOString(&str);
  KWO_StrDelete(&str, 1);
  return v;
}

KWO_EXPORT void KWO_WinTreeSetValue(WIDGET_REC *rec) {
  KWO_VARIABLE *v = KWO_WidgetKw.value;
  if (!v) return;
  // The type is tested before the node, so a non-string is an error for a root as well.
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (!KWO_WinTreeIsNode(rec)) return;
  KWO_VARIABLE view = *v;
  // The flag is cleared on a local view, so KWO_VarCopy sees a source that is not temporary and
  // the keyword's own variable keeps its flags.
  view.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_VARIABLE *copy = KWO_Gettmp();
  KWO_VarCopy(&view, copy);
  KWO_WinStoreValue(rec, copy, "tree value");
}
}
