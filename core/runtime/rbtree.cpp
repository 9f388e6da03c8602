// Red-black trees: the ordered map behind every named registry. Top-down
// single-pass insertion under a head node that carries the kind's zero key.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kwo/runtime.h"
#include "kwo/compiler.h"
#include "kwo/registry.h"
#include "kwo/values.h"
#include "kwo/structs.h"
#include "kwo/strings.h"
#include <cctype>
#include "runtime/runtime_int.h"
#include "runtime/msg_int.h"

extern "C" {
// Null until KWO_RBtreeInitCore fills them. Searching, traversing or counting a null tree gives an
// empty result, whereas inserting dereferences the tree, so inserts must come after that call.
KWO_RBTREE *KWO_RBtreeCompilerConstants_BYTE, *KWO_RBtreeCompilerConstants_INT,
    *KWO_RBtreeCompilerConstants_LONG, *KWO_RBtreeCompilerConstants_FLOAT,
    *KWO_RBtreeCompilerConstants_DOUBLE, *KWO_RBtreeCompilerConstants_COMPLEX,
    *KWO_RBtreeCompilerConstants_DCOMPLEX, *KWO_RBtreeCompilerConstants_STRING,
    *KWO_RBtreeCompilerConstants_UINT, *KWO_RBtreeCompilerConstants_ULONG,
    *KWO_RBtreeCompilerConstants_LONG64, *KWO_RBtreeCompilerConstants_ULONG64,
    *KWO_RBtreeCommonBlocks, *KWO_RBtreeCompilerSymbolOffsets, *KWO_RBtreeSharableLibraries,
    *KWO_RBtreeCallExternalAutoGlue, *KWO_RBtreeLoadableModules, *KWO_RBtreeGlobalStruct,
    *KWO_RBtreeGR1GraphicsDevices, *KWO_RBtreeLoadableGR1GraphicsDevices,
    *KWO_RBtreeGR2GraphicsDevices, *KWO_RBtreeHeapVarGCExclude, *KWO_RBtreeMessageBlocks,
    *KWO_RBtreeObjects, *KWO_RBtreeObjectBridgeDefinitions, *KWO_RBtreePathSegmentFiles,
    *KWO_RBtreeProfilerModules, *KWO_RBtreeSystemFunctions, *KWO_RBtreeFakeSystemFunctions,
    *KWO_RBtreeSystemProcedures, *KWO_RBtreeFakeSystemProcedures, *KWO_RBtreeUserFunctions,
    *KWO_RBtreeUserProcedures, *KWO_RBtreeSharedMemorySegments, *KWO_RBtreeSystemVariables;
}

namespace {

// Tree headers and nodes come from separate pools. A tree's head node is drawn from the node pool
// like the rest, which is why node counts start at 1.
KWO_LINK_POOL g_header_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_node_pool = KWO_LINK_POOL_INIT;
// Live trees linked through next, newest first. KWO_RBtreeInit pushes at the front,
// KWO_RBtreeDestroy unlinks, and HELP walks the list.
KWO_RBTREE *g_trees = nullptr;
bool g_core_done = false;

// Zero keys of the head nodes of pointer-keyed trees.
struct {
  KWO_IDENT id;
  char pad[8];
} g_empty_ident_rec;
KWO_IDENT *g_empty_ident = nullptr;
KWO_STRING g_empty_string = {0, 0, nullptr};
char g_empty_text[1] = {0};

struct KindInfo {
  const char *name;
  const char *fmt;
  int width;  // 0: the text's length
};
// Indexed by key kind, so the order must match the KWO_RBTREE_KEY_ values and the vtype table in
// KWO_RBtreeKeyVector. Each nonzero width equals the field width in its format; the longest 32-bit
// value, -2147483648, takes 11 characters and still fits the 12 reserved, so columns stay aligned.
const KindInfo kKinds[KWO_RBTREE_KEY_COUNT] = {
    {"identifier", "%s", 0},       {"KWO_HVID", "%12u", 12},
    {"UCHAR", "%4d", 4},           {"KWO_INT", "%8d", 8},
    {"KWO_LONG", "%12d", 12},      {"float", "%#13.6g", 13},
    {"double", "%#16.8g", 16},     {"string", "%s", 0},
    {"case insensitive string", "%s", 0}, {"KWO_UINT", "%8u", 8},
    {"KWO_ULONG", "%12u", 12},     {"KWO_LONG64", "%22lld", 22},
    {"KWO_ULONG64", "%22llu", 22}, {"KWO_PRO_OFFSET", "%12u", 12},
    {"KWO_STRING *", "%s", 0}};

// A null text sorts as an empty one, so callers need no check of their own.
int ustrcmp(const char *a, const char *b) {
  return std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned char
}

// slen only decides whether the string counts as empty; the comparison itself runs to the
// terminating zero byte.
int kstrcmp(const KWO_STRING *a, const KWO_STRING *b) {
  const char *ta = (a && a->slen > 0 && a->s) ? a->s : "";
  const char *tb = (b && b->slen > 0 && b->s) ? b->s : "";
  return std::strcmp(ta, tb);
}

const char *ident_name(const KWO_IDENT *id) { return id && id->name ? id->name : ""; }

// Compares instead of subtracting, because a difference such as 2147483647 - (-1) would overflow
// and give the wrong sign.
template <typename T>
int cmp3(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares identifier key a (the sought key) with b (a node's key). One
// identifier per name: the same entry is the same key. Most other pairs
// differ in their first byte.
struct IdentCompare {
  int operator()(const KWO_RBTREE_KEYWORD &a, const KWO_RBTREE_KEYWORD &b) const {
    // A shortcut only: two different entries with the same name still compare equal through strcmp
    // below.
    if (a.p == b.p) return 0;
    const auto *x = reinterpret_cast<const unsigned char *>(ident_name(static_cast<KWO_IDENT *>(a.p)));
    const auto *y = reinterpret_cast<const unsigned char *>(ident_name(static_cast<KWO_IDENT *>(b.p)));
    // The bytes are read as unsigned, the way strcmp orders them, so this early exit gives the
    // same order as the full comparison.
    if (*x != *y) return *x < *y ? -1 : 1;
    return std::strcmp(reinterpret_cast<const char *>(x), reinterpret_cast<const char *>(y));
  }
};

// Compares key a (the sought key) with b (a node's key).
int compare(int kind, const KWO_RBTREE_KEYWORD &a, const KWO_RBTREE_KEYWORD &b) {
  switch (kind) {
    case KWO_RBTREE_KEY_IDENT: return IdentCompare{}(a, b);
    case KWO_RBTREE_KEY_HVID:
    case KWO_RBTREE_KEY_ULONG:
    case KWO_RBTREE_KEY_PRO_OFFSET: return cmp3(a.ul, b.ul);
    case KWO_RBTREE_KEY_UCHAR: return cmp3(a.c, b.c);
    case KWO_RBTREE_KEY_INT: return cmp3(a.i, b.i);
    case KWO_RBTREE_KEY_LONG: return cmp3(a.l, b.l);
    // A NaN on either side yields 1 and never 0, so it steers the walk to the right. The tree
    // walks therefore recognise their end by the address of nil, not by an equal key.
    case KWO_RBTREE_KEY_FLOAT: return a.f < b.f ? -1 : (a.f == b.f ? 0 : 1);
    case KWO_RBTREE_KEY_DOUBLE: return a.d < b.d ? -1 : (a.d == b.d ? 0 : 1);
    case KWO_RBTREE_KEY_STRING:
      return ustrcmp(static_cast<const char *>(a.p), static_cast<const char *>(b.p));
    case KWO_RBTREE_KEY_STRING_NOCASE:
      return strcasecmp(a.p ? static_cast<const char *>(a.p) : "",
                        b.p ? static_cast<const char *>(b.p) : "");
    case KWO_RBTREE_KEY_UINT: return cmp3(a.ui, b.ui);
    case KWO_RBTREE_KEY_LONG64: return cmp3(a.l64, b.l64);
    case KWO_RBTREE_KEY_ULONG64: return cmp3(a.ul64, b.ul64);
    case KWO_RBTREE_KEY_KWO_STRING:
      return kstrcmp(static_cast<const KWO_STRING *>(a.p), static_cast<const KWO_STRING *>(b.p));
    default: return 0;
  }
}

// The comparison of one tree as a function object: the identifier trees
// (routines, system variables, structures) have theirs inlined into the
// walks, the others go through the switch on their kind.
struct KindCompare {
  int kind;
  int operator()(const KWO_RBTREE_KEYWORD &a, const KWO_RBTREE_KEYWORD &b) const { return compare(kind, a, b); }
};

// Runs f with the comparison of tree t.
template <typename F>
decltype(auto) with_compare(const KWO_RBTREE *t, F &&f) {
  if (t->key_kind == KWO_RBTREE_KEY_IDENT) return f(IdentCompare{});
  return f(KindCompare{t->key_kind});
}

// Reads the caller's key (pointer to a value of the kind's type).
KWO_RBTREE_KEYWORD read_key(int kind, const void *key) {
  KWO_RBTREE_KEYWORD k;
  // Clears the whole key first, so the bytes a short kind leaves unwritten are defined.
  k.ul64 = 0;
  switch (kind) {
    case KWO_RBTREE_KEY_IDENT:
    case KWO_RBTREE_KEY_STRING:
    case KWO_RBTREE_KEY_STRING_NOCASE:
    case KWO_RBTREE_KEY_KWO_STRING: std::memcpy(&k.p, key, sizeof(void *)); break;
    case KWO_RBTREE_KEY_UCHAR: std::memcpy(&k.c, key, 1); break;
    case KWO_RBTREE_KEY_INT:
    case KWO_RBTREE_KEY_UINT: std::memcpy(&k.i, key, 2); break;
    case KWO_RBTREE_KEY_HVID:
    case KWO_RBTREE_KEY_LONG:
    case KWO_RBTREE_KEY_ULONG:
    case KWO_RBTREE_KEY_PRO_OFFSET:
    case KWO_RBTREE_KEY_FLOAT: std::memcpy(&k.l, key, 4); break;
    // The 8-byte kinds end up here: double, KWO_LONG64 and KWO_ULONG64.
    default: std::memcpy(&k.ul64, key, 8); break;
  }
  return k;
}

// Key for the head node, the starting point of the walks. With integer keys, 5 goes to the head's
// right side, -3 to its left, and 0 is stored in the head itself.
KWO_RBTREE_KEYWORD zero_key(int kind) {
  KWO_RBTREE_KEYWORD k;
  k.ul64 = 0;
  switch (kind) {
    case KWO_RBTREE_KEY_IDENT: k.p = g_empty_ident; break;
    case KWO_RBTREE_KEY_STRING:
    case KWO_RBTREE_KEY_STRING_NOCASE: k.p = g_empty_text; break;
    case KWO_RBTREE_KEY_KWO_STRING: k.p = &g_empty_string; break;
    default: break;
  }
  return k;
}

// Runs its setup once. It must come before zero_key is used for an identifier tree, or the head
// would get a null key pointer.
void make_empty_ident() {
  if (g_empty_ident) return;
  std::memset(&g_empty_ident_rec, 0, sizeof g_empty_ident_rec);
  g_empty_ident = &g_empty_ident_rec.id;
  g_empty_ident->name = g_empty_ident->text;
  g_empty_ident->len = 0;
}

// For the pointer kinds only the pointer is stored, so the identifier or text behind the key must
// outlive the node. Returns null when the pool gives nothing; the caller links the node in.
KWO_RBTREE_NODE *new_node(KWO_RBTREE *t, const KWO_RBTREE_KEYWORD &key, void *value, int action,
                          KWO_MSG_ERRSTATE *es) {
  auto *n = static_cast<KWO_RBTREE_NODE *>(
      KWO_LinkNodeAlloc(&g_node_pool, 250, sizeof(KWO_RBTREE_NODE), "RB tree node alloc", action, es));
  if (!n) return nullptr;
  // Leaves point at the tree's own nil rather than null, so the colour of a missing child can be
  // read without a check.
  n->left = n->right = &t->nil;
  n->key = key;
  n->value = value;
  // A new node is red so that the number of black nodes on its path stays the same; split then
  // repairs a red parent.
  n->red = 1;
  return n;
}

// Rotation at y's child on the key's side (Sedgewick's top-down scheme).
template <typename Cmp>
KWO_RBTREE_NODE *rotate(const Cmp &compare, const KWO_RBTREE_KEYWORD &key, KWO_RBTREE_NODE *y) {
  // y stays where it is. Its child c on the key's side sinks, the grandchild gc on the key's side
  // rises into c's place, and gc's inner subtree passes to c, which keeps the key order. Colours
  // are left to split.
  KWO_RBTREE_NODE *c, *gc;
  c = (compare(key, y->key) < 0) ? y->left : y->right;
  if (compare(key, c->key) < 0) {
    gc = c->left;
    c->left = gc->right;
    gc->right = c;
  } else {
    gc = c->right;
    c->right = gc->left;
    gc->left = c;
  }
  // The side is worked out again because y's link must be the one that led to c. gc is returned as
  // the new top of the subtree.
  if (compare(key, y->key) < 0)
    y->left = gc;
  else
    y->right = gc;
  return gc;
}

template <typename Cmp>
void split(KWO_RBTREE *t, const Cmp &compare, const KWO_RBTREE_KEYWORD &key, KWO_RBTREE_NODE *&x,
           KWO_RBTREE_NODE *p, KWO_RBTREE_NODE *g, KWO_RBTREE_NODE *gg) {
  x->red = 1;
  x->left->red = 0;
  x->right->red = 0;
  // A red p cannot be a root below the head, since those are kept black. So g is a real node below
  // the head, and gg, at worst the head itself, is there to rotate under.
  if (p->red) {
    g->red = 1;
    // If the key turns one way at g and the other way at p, x is an inner grandchild. A first
    // rotation under g brings it to the outside, so that the one under gg can lift it; if both
    // turns agree, the second rotation alone is enough.
    if ((compare(key, g->key) < 0) != (compare(key, p->key) < 0)) p = rotate(compare, key, g);
    x = rotate(compare, key, gg);
    x->red = 0;
  }
  // Both sides of the head are trees of their own: keep each root black.
  t->head->right->red = 0;
  t->head->left->red = 0;
  t->head->red = 0;
  t->nil.red = 0;
}

template <typename F>
int walk(KWO_RBTREE_NODE *n, KWO_RBTREE_NODE *nil, F &f, int *last) {
  if (n == nil) return 1;
  if (!walk(n->left, nil, f, last)) return 0;
  // A null value marks a key without an entry: its node stays in the tree but is passed over, just
  // as a search reports it as not found.
  if (n->value) {
    *last = f(n);
    if (!*last) return 0;
  }
  return walk(n->right, nil, f, last);
}

template <typename F>
int traverse(KWO_RBTREE *t, F f) {
  int last = 1;
  if (!t) return 1;
  walk(t->head, &t->nil, f, &last);
  return last;
}

void free_nodes(KWO_RBTREE_NODE *n, KWO_RBTREE_NODE *nil, KWO_RBTREE_NODE *head,
                KWO_RBTREE_FREE_CB cb, void *user) {
  // Children go before their parent, since n->left and n->right must be read before n returns to
  // the pool. The head is spared because its callers reuse or free it themselves.
  if (n == nil) return;
  free_nodes(n->left, nil, head, cb, user);
  free_nodes(n->right, nil, head, cb, user);
  if (n == head) return;
  if (cb && n->value) cb(n->value, user);
  KWO_LinkNodeFree(&g_node_pool, n, sizeof *n);
}

// Key of a node formatted for HELP into buf; returns the text.
const char *key_text(int kind, const KWO_RBTREE_NODE *n, char *buf, size_t len) {
  const KindInfo &ki = kKinds[kind];
  switch (kind) {
    case KWO_RBTREE_KEY_IDENT: return ident_name(static_cast<KWO_IDENT *>(n->key.p));
    case KWO_RBTREE_KEY_STRING:
    case KWO_RBTREE_KEY_STRING_NOCASE: return n->key.p ? static_cast<const char *>(n->key.p) : "";
    case KWO_RBTREE_KEY_KWO_STRING: {
      auto *s = static_cast<const KWO_STRING *>(n->key.p);
      return (s && s->slen > 0 && s->s) ? s->s : "";
    }
    case KWO_RBTREE_KEY_HVID:
    case KWO_RBTREE_KEY_ULONG:
    case KWO_RBTREE_KEY_PRO_OFFSET: std::snprintf(buf, len, ki.fmt, n->key.ul); break;
    case KWO_RBTREE_KEY_UCHAR: std::snprintf(buf, len, ki.fmt, n->key.c); break;
    case KWO_RBTREE_KEY_INT: std::snprintf(buf, len, ki.fmt, n->key.i); break;
    case KWO_RBTREE_KEY_UINT: std::snprintf(buf, len, ki.fmt, n->key.ui); break;
    case KWO_RBTREE_KEY_LONG: std::snprintf(buf, len, ki.fmt, n->key.l); break;
    case KWO_RBTREE_KEY_FLOAT: KWO_RealSnprintf(buf, len, ki.fmt, static_cast<double>(n->key.f)); break;
    case KWO_RBTREE_KEY_DOUBLE: KWO_RealSnprintf(buf, len, ki.fmt, n->key.d); break;
    case KWO_RBTREE_KEY_LONG64: std::snprintf(buf, len, ki.fmt, static_cast<long long>(n->key.l64)); break;
    case KWO_RBTREE_KEY_ULONG64:
      std::snprintf(buf, len, ki.fmt, static_cast<unsigned long long>(n->key.ul64));
      break;
    default: buf[0] = 0;
  }
  return buf;
}

}  // namespace

// Name filter of the listings: the shared wildcard matcher, case ignored.
bool kwo_wild_match(const char *p, const char *s) { return KWO_StrFnMatch(p, s, KWO_FNM_CASEFOLD) != 0; }

namespace {

int term_columns() {
  int cols, lines;
  kwo_tout_term_size(&cols, &lines);
  return cols;
}

template <typename Cmp>
int insert(KWO_RBTREE *t, const Cmp &compare, const KWO_RBTREE_KEYWORD &key, void *value, void **old, int action,
           KWO_MSG_ERRSTATE *errstate) {
  KWO_RBTREE_NODE *x = t->head, *p = x, *g = x, *gg = x;
  t->nil.key = key;
  for (;;) {
    int c = compare(key, x->key);
    // The key exists: only the value changes and the stored key stays. The previous value goes
    // back through old and is not released here.
    if (x != &t->nil && c == 0) {
      if (old) *old = x->value;
      // Counts entries, not nodes: null to a value adds 1, a value to null subtracts 1, and value
      // to value changes nothing.
      t->n_entries += (value != nullptr) - (x->value != nullptr);
      x->value = value;
      return 1;
    }
    if (x == &t->nil) break;
    // Moves the three ancestors down with x. After a rotation in split they lag behind, but the
    // next two nodes on the path cannot have two red children, so they have caught up before
    // another rotation needs them.
    gg = g;
    g = p;
    p = x;
    x = (c < 0) ? x->left : x->right;
    if (x != &t->nil && x->left->red && x->right->red) split(t, compare, key, x, p, g, gg);
  }
  KWO_RBTREE_NODE *n = new_node(t, key, value, action, errstate);
  // On failure the entries and counters are unchanged, though the way down may have recoloured or
  // rotated nodes; *old is not written.
  if (!n) return 0;
  if (compare(key, p->key) < 0)
    p->left = n;
  else
    p->right = n;
  x = n;
  // Reuses the split step for the leaf: it is coloured red, its nil children are set black, and a
  // red parent is resolved by rotation.
  split(t, compare, key, x, p, g, gg);
  t->n_nodes++;
  if (value) t->n_entries++;
  if (old) *old = nullptr;
  return 1;
}

template <typename Cmp>
void *search(KWO_RBTREE *t, const Cmp &compare, const KWO_RBTREE_KEYWORD &key) {
  // Puts the sought key into nil so that the loop ends there with an equal comparison. A lookup
  // therefore writes to the tree, and lookups on one tree must not run at the same time.
  t->nil.key = key;
  KWO_RBTREE_NODE *x = t->head;
  for (;;) {
    int c = compare(key, x->key);
    if (c == 0 || x == &t->nil) break;
    x = (c < 0) ? x->left : x->right;
  }
  // Null means that the key is absent or that it is stored with a null value; the two cannot be
  // told apart here.
  return x == &t->nil ? nullptr : x->value;
}

}  // namespace

extern "C" {

KWO_IDENT *KWO_RBtreeEmptyIdent(void) {
  make_empty_ident();
  return g_empty_ident;
}
KWO_LINK_POOL *KWO_RBtreeHeaderPool(void) { return &g_header_pool; }
KWO_LINK_POOL *KWO_RBtreeNodePool(void) { return &g_node_pool; }
KWO_RBTREE *KWO_RBtreeListHead(void) { return g_trees; }

// Makes the tree empty but frees nothing, so remaining nodes must already be back in the pool.
// Needs key_kind and head to be set, since the head's key is derived from the kind.
void KWO_RBtreeReset(KWO_RBTREE *t) {
  t->n_nodes = 1;
  t->n_entries = 0;
  t->nil.left = t->nil.right = &t->nil;
  t->nil.red = 0;
  t->nil.value = nullptr;
  t->nil.key = zero_key(t->key_kind);
  t->head->key = zero_key(t->key_kind);
  t->head->value = nullptr;
  t->head->red = 0;
  t->head->left = t->head->right = &t->nil;
}

KWO_RBTREE *KWO_RBtreeInit(const char *name, int key_kind, int action, KWO_MSG_ERRSTATE *errstate) {
  make_empty_ident();
  auto *t = static_cast<KWO_RBTREE *>(KWO_LinkNodeAlloc(&g_header_pool, 25, sizeof(KWO_RBTREE),
                                                        "RB tree initialization", action, errstate));
  if (!t) return nullptr;
  auto *h = static_cast<KWO_RBTREE_NODE *>(KWO_LinkNodeAlloc(
      &g_node_pool, 250, sizeof(KWO_RBTREE_NODE), "RB tree node alloc", action, errstate));
  if (!h) {
    // Gives the header back so that a failed second allocation leaves nothing behind; the tree is
    // not yet on the list at this point.
    KWO_LinkNodeFree(&g_header_pool, t, sizeof *t);
    return nullptr;
  }
  std::memset(t, 0, sizeof *t);
  // Names are cut to 30 characters plus the terminator. HELP compares with this stored form, so a
  // longer name is found only by its first 30 characters.
  std::snprintf(t->name, 31, "%s", name ? name : "<UNKNOWN RBtree>");
  t->name[30] = 0;
  t->key_kind = key_kind;
  t->head = h;
  KWO_RBtreeReset(t);
  t->next = g_trees;
  g_trees = t;
  return t;
}

// Later calls return at once, so existing trees are not replaced. The kinds in the table are plain
// indexes into kKinds, for example 8 for case-insensitive strings, and the COMPLEX tables reuse
// the float and double kinds.
void KWO_RBtreeInitCore(void) {
  if (g_core_done) return;
  g_core_done = true;
  make_empty_ident();
  static const struct {
    KWO_RBTREE **var;
    int kind;
    const char *name;
  } table[] = {
      {&KWO_RBtreeCompilerConstants_BYTE, 2, "CompilerConstants_BYTE"},
      {&KWO_RBtreeCompilerConstants_INT, 3, "CompilerConstants_INT"},
      {&KWO_RBtreeCompilerConstants_LONG, 4, "CompilerConstants_LONG"},
      {&KWO_RBtreeCompilerConstants_FLOAT, 5, "CompilerConstants_FLOAT"},
      {&KWO_RBtreeCompilerConstants_DOUBLE, 6, "CompilerConstants_DOUBLE"},
      {&KWO_RBtreeCompilerConstants_COMPLEX, 5, "CompilerConstants_COMPLEX"},
      {&KWO_RBtreeCompilerConstants_DCOMPLEX, 6, "CompilerConstants_DCOMPLEX"},
      {&KWO_RBtreeCompilerConstants_STRING, 7, "CompilerConstants_STRING"},
      {&KWO_RBtreeCompilerConstants_UINT, 9, "CompilerConstants_UINT"},
      {&KWO_RBtreeCompilerConstants_ULONG, 10, "CompilerConstants_ULONG"},
      {&KWO_RBtreeCompilerConstants_LONG64, 11, "CompilerConstants_LONG64"},
      {&KWO_RBtreeCompilerConstants_ULONG64, 12, "CompilerConstants_ULONG64"},
      {&KWO_RBtreeCommonBlocks, 0, "CommonBlocks"},
      {&KWO_RBtreeCompilerSymbolOffsets, 0, "CompilerSymbolOffsets"},
      {&KWO_RBtreeSharableLibraries, 0, "SharableLibraries"},
      {&KWO_RBtreeCallExternalAutoGlue, 0, "CallExternalAutoGlue"},
      {&KWO_RBtreeLoadableModules, 0, "LoadableModules"},
      {&KWO_RBtreeGlobalStruct, 0, "GlobalStruct"},
      {&KWO_RBtreeGR1GraphicsDevices, 0, "GR1GraphicsDevices"},
      {&KWO_RBtreeLoadableGR1GraphicsDevices, 0, "Loadable GR1GraphicsDevices"},
      {&KWO_RBtreeGR2GraphicsDevices, 0, "GR2GraphicsDevices"},
      {&KWO_RBtreeHeapVarGCExclude, 1, "HeapVarGCExclude"},
      {&KWO_RBtreeMessageBlocks, 0, "MessageBlocks"},
      {&KWO_RBtreeObjects, 0, "Objects"},
      {&KWO_RBtreeObjectBridgeDefinitions, 0, "Object Bridge Definitions"},
      {&KWO_RBtreePathSegmentFiles, 8, "!PATH segment files"},
      {&KWO_RBtreeProfilerModules, 0, "Profiler Modules"},
      {&KWO_RBtreeSystemFunctions, 0, "SystemFunctions"},
      {&KWO_RBtreeFakeSystemFunctions, 0, "FakeSystemFunctions"},
      {&KWO_RBtreeSystemProcedures, 0, "SystemProcedures"},
      {&KWO_RBtreeFakeSystemProcedures, 0, "FakeSystemProcedures"},
      {&KWO_RBtreeUserFunctions, 0, "UserFunctions"},
      {&KWO_RBtreeUserProcedures, 0, "UserProcedures"},
      {&KWO_RBtreeSharedMemorySegments, 0, "Shared Memory Segments"},
      {&KWO_RBtreeSystemVariables, 0, "SystemVariables"},
  };
  // As new trees go to the front of the list, the last row, SystemVariables, is listed before the
  // others created here.
  for (const auto &e : table) *e.var = KWO_RBtreeInit(e.name, e.kind, MSG_EXIT, nullptr);
}

// keyp points to a value of the tree's key type, so a pointer kind needs the address of the
// pointer. t must not be null, unlike in KWO_RBtreeSearch.
int KWO_RBtreeInsert(KWO_RBTREE *t, const void *keyp, void *value, void **old, int action,
                     KWO_MSG_ERRSTATE *errstate) {
  const KWO_RBTREE_KEYWORD key = read_key(t->key_kind, keyp);
  return with_compare(t, [&](const auto &compare) { return insert(t, compare, key, value, old, action, errstate); });
}

int KWO_RBtreeInsert_ID(KWO_RBTREE *t, KWO_IDENT *key, void *value, void **old, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  return KWO_RBtreeInsert(t, &key, value, old, action, errstate);
}

// For trees with 4-byte integer keys: the address of a KWO_LONG is handed on, and a kind that
// reads 8 bytes would run past it.
int KWO_RBtreeInsert_Int(KWO_RBTREE *t, KWO_LONG key, void *value, void **old, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  return KWO_RBtreeInsert(t, &key, value, old, action, errstate);
}

void *KWO_RBtreeSearch(KWO_RBTREE *t, const void *keyp) {
  if (!t) return nullptr;
  const KWO_RBTREE_KEYWORD key = read_key(t->key_kind, keyp);
  return with_compare(t, [&](const auto &compare) { return search(t, compare, key); });
}

void *KWO_RBtreeSearch_ID(KWO_RBTREE *t, KWO_IDENT *key) { return KWO_RBtreeSearch(t, &key); }
void *KWO_RBtreeSearch_Int(KWO_RBTREE *t, KWO_LONG key) { return KWO_RBtreeSearch(t, &key); }

// For identifier trees. The text is upper-cased in a local buffer, so up to 1023 characters can be
// looked up and longer text counts as not found. An identifier that does not exist yet is not
// created by the search.
void *KWO_RBtreeSearch_Str(KWO_RBTREE *t, const char *text) {
  if (!t || !text) return nullptr;
  char buf[1024];
  size_t n = std::strlen(text);
  if (n >= sizeof buf) return nullptr;
  for (size_t i = 0; i <= n; i++) buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  KWO_IDENT *id = KWO_IdentHash(buf, static_cast<int>(n), KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  if (!id) return nullptr;
  return KWO_RBtreeSearch(t, &id);
}

int KWO_RBtreeTraverse(KWO_RBTREE *t, void *user, KWO_RBTREE_TRAVERSE_CB cb) {
  return traverse(t, [&](KWO_RBTREE_NODE *n) {
    // Kinds 0, 7, 8 and 14 store pointers, which the callback receives directly. For the others it
    // gets the address of the key inside the node, which must not be changed, as the tree's order
    // depends on it.
    void *k = (t->key_kind == 0 || t->key_kind == 7 || t->key_kind == 8 || t->key_kind == 14)
                  ? n->key.p
                  : static_cast<void *>(&n->key);
    return cb(k, n->value, user);
  });
}

int KWO_RBtreeTraverse_ID(KWO_RBTREE *t, void *user, KWO_RBTREE_TRAVERSE_ID_CB cb) {
  return traverse(t, [&](KWO_RBTREE_NODE *n) {
    return cb(static_cast<KWO_IDENT *>(n->key.p), n->value, user);
  });
}

// Reads the 4-byte member of the key whatever the tree's kind is, so the caller must pick the
// variant that fits the tree.
int KWO_RBtreeTraverse_Int(KWO_RBTREE *t, void *user, KWO_RBTREE_TRAVERSE_INT_CB cb) {
  return traverse(t, [&](KWO_RBTREE_NODE *n) { return cb(n->key.l, n->value, user); });
}

int KWO_RBtreeTraverse_Short(KWO_RBTREE *t, void *user, KWO_RBTREE_TRAVERSE_SHORT_CB cb) {
  return traverse(t, [&](KWO_RBTREE_NODE *n) { return cb(n->key.i, n->value, user); });
}

KWO_LONG64 KWO_RBtreeNumEntries(KWO_RBTREE *t) { return t ? t->n_entries : 0; }

KWO_VARIABLE *KWO_RBtreeKeyVector(KWO_RBTREE *t) {
  static const int vtype[KWO_RBTREE_KEY_COUNT] = {
      TYP_STRING, TYP_ULONG, TYP_BYTE,   TYP_INT,    TYP_LONG,    TYP_FLOAT, TYP_DOUBLE, TYP_STRING,
      TYP_STRING, TYP_UINT,  TYP_ULONG,  TYP_LONG64, TYP_ULONG64, TYP_ULONG, TYP_STRING};
  const int kind = t->key_kind;
  if (kind < 0 || kind >= KWO_RBTREE_KEY_COUNT) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unknown RBtree type in KWO_RBtreeKeyVector()");
    return nullptr;
  }
  const int type = vtype[kind];
  KWO_VARIABLE *v;
  KWO_MEMINT n = t->n_entries;
  char *data;
  // With no entries the result is a zeroed scalar of the key's type instead of a vector.
  if (n == 0) {
    v = KWO_Gettmp();
    v->type = static_cast<UCHAR>(type);
    std::memset(&v->value, 0, sizeof v->value);
    return v;
  }
  // The vector has n_entries elements and traverse visits just the nodes with a value, so the two
  // must agree or the writes below would leave the vector.
  data = KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
  int esz = KWO_TypeSizeFunc(type);
  KWO_MEMINT i = 0;
  traverse(t, [&](KWO_RBTREE_NODE *node) {
    char *dst = data + i * esz;
    switch (kind) {
      case KWO_RBTREE_KEY_IDENT:
        KWO_StrStore(reinterpret_cast<KWO_STRING *>(dst), ident_name(static_cast<KWO_IDENT *>(node->key.p)));
        break;
      case KWO_RBTREE_KEY_STRING:
      case KWO_RBTREE_KEY_STRING_NOCASE:
        KWO_StrStore(reinterpret_cast<KWO_STRING *>(dst),
                     node->key.p ? static_cast<const char *>(node->key.p) : "");
        break;
      case KWO_RBTREE_KEY_KWO_STRING: {
        auto *s = static_cast<const KWO_STRING *>(node->key.p);
        KWO_StrStore(reinterpret_cast<KWO_STRING *>(dst), (s && s->slen > 0 && s->s) ? s->s : "");
        break;
      }
      // The members of the key share one start address, so the first esz bytes are the number
      // itself.
      default: std::memcpy(dst, &node->key, static_cast<size_t>(esz)); break;
    }
    i++;
    return 1;
  });
  return v;
}

// Empties the tree but keeps it on the list with its head node. cb receives the non-null values
// only, without their keys.
void KWO_RBtreeClear(KWO_RBTREE *t, KWO_RBTREE_FREE_CB cb, void *user) {
  if (!t) return;
  if (cb && t->head->value) cb(t->head->value, user);
  free_nodes(t->head->left, &t->nil, t->head, cb, user);
  free_nodes(t->head->right, &t->nil, t->head, cb, user);
  KWO_RBtreeReset(t);
}

void KWO_RBtreeDestroy(KWO_RBTREE *t, KWO_RBTREE_FREE_CB cb, void *user) {
  if (!t) return;
  // Unlinks the tree before its nodes are freed, so a HELP listing run from cb does not meet a
  // half-freed tree. Walking by pointer to the link spares a special case for the first tree.
  for (KWO_RBTREE **pp = &g_trees; *pp; pp = &(*pp)->next) {
    if (*pp == t) {
      *pp = t->next;
      break;
    }
  }
  free_nodes(t->head->left, &t->nil, t->head, cb, user);
  free_nodes(t->head->right, &t->nil, t->head, cb, user);
  if (cb && t->head->value) cb(t->head->value, user);
  // The header goes last, because it contains nil, which free_nodes compares against as its end
  // marker.
  KWO_LinkNodeFree(&g_node_pool, t->head, sizeof(KWO_RBTREE_NODE));
  KWO_LinkNodeFree(&g_header_pool, t, sizeof *t);
}

// ---- HELP column layout ----

void KWO_HelpColumnAdvance(int *column, int width) {
  int limit = term_columns() - 10;
  if (*column == 0) {
    KWO_ToutPrintf(0x08, "    ");
    *column = 4;
    return;
  }
  int next = (*column / 12 + 1) * 12;
  // With 80 columns the limit is 70: from column 50 the next stop is 60, and a 13-wide item would
  // reach 73, so it starts over at the indent of 4.
  if (next + width > limit) {
    KWO_ToutPrintf(0x0C, "%s", "");
    KWO_ToutPrintf(0x08, "    ");
    *column = 4;
    return;
  }
  KWO_ToutPrintf(0x08, "%*s", next - *column, "");
  *column = next;
}

int KWO_HelpPrintText(const char *text, void *state) {
  int *col = static_cast<int *>(state);
  int w = static_cast<int>(std::strlen(text));
  KWO_HelpColumnAdvance(col, w);
  KWO_ToutPrintf(0x08, "%s", text);
  *col += w;
  return KWO_ToutMoreContinue();
}

// Takes its arguments in the order KWO_RBtreeTraverse_ID passes them, with the column counter as
// the user pointer, so a zero result from paging ends the traversal.
int KWO_HelpPrintIdent(KWO_IDENT *id, void *, void *state) {
  return KWO_HelpPrintText(ident_name(id), state);
}

int KWO_RBtreeHelpInternal(KWO_RBTREE *t, KWO_HELP_OPTIONS *opts) {
  if (t->key_kind < 0 || t->key_kind >= KWO_RBTREE_KEY_COUNT) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unknown RBtree type in KWO_RBtreeHelpInternal()");
    return 0;
  }
  // The node count includes the head and the keys without a value, so an empty tree shows 1 node
  // and 0 entries.
  KWO_ToutPrintf(0x0C, "  %s (%s keys, %lld nodes, %lld entries)", t->name,
                 kKinds[t->key_kind].name, static_cast<long long>(t->n_nodes),
                 static_cast<long long>(t->n_entries));
  if (opts && opts->brief) return KWO_ToutMoreContinue();
  int col = 0;
  char buf[64];
  traverse(t, [&](KWO_RBTREE_NODE *n) {
    const char *txt = key_text(t->key_kind, n, buf, sizeof buf);
    // Fixed-width kinds reserve their format's width; the text kinds are measured one by one.
    int w = kKinds[t->key_kind].width ? kKinds[t->key_kind].width : static_cast<int>(std::strlen(txt));
    KWO_HelpColumnAdvance(&col, w);
    KWO_ToutPrintf(0x08, "%s", txt);
    col += w;
    return KWO_ToutMoreContinue();
  });
  if (col) KWO_ToutPrintf(0x0C, "%s", "");
  KWO_ToutPrintf(0x0C, "%s", "");
  return KWO_ToutMoreContinue();
}

void KWO_RBtreeHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  KWO_LONG64 ntrees = 0, nodes = 0;
  for (KWO_RBTREE *t = g_trees; t; t = t->next) {
    ntrees++;
    nodes += t->n_nodes;
  }
  KWO_ToutPrintf(0x0C, "Red/Black Trees:");
  // Free counts are the pool's total less what the listed trees hold. This works for nodes because
  // n_nodes includes the head, which comes from the same pool.
  KWO_ToutPrintf(0x0C, "    # Trees Free     : %lld", static_cast<long long>(g_header_pool.total - ntrees));
  KWO_ToutPrintf(0x0C, "    # Trees Allocated: %lld", static_cast<long long>(ntrees));
  KWO_ToutPrintf(0x0C, "    # Nodes Free     : %lld", static_cast<long long>(g_node_pool.total - nodes));
  KWO_ToutPrintf(0x0C, "    # Nodes Allocated: %lld", static_cast<long long>(nodes));
  KWO_ToutPrintf(0x0C, "%s", "");
  if (argc > 0) {
    // Works on a copy, so naming a tree switches its full listing on without changing the caller's
    // options.
    KWO_HELP_OPTIONS o = opts ? *opts : KWO_HELP_OPTIONS{};
    o.brief = 0;
    for (int i = 0; i < argc; i++) {
      if (!argv[i] || argv[i]->type != TYP_STRING || (argv[i]->flags & VAR_ARRAY)) continue;
      const KWO_STRING &s = argv[i]->value.str;
      const char *name = (s.slen > 0 && s.s) ? s.s : "";
      for (KWO_RBTREE *t = g_trees; t; t = t->next) {
        // Names must match exactly, including case. Trees sharing a name are all shown, and a zero
        // result from the listing ends the whole command.
        if (std::strcmp(t->name, name) == 0 && !KWO_RBtreeHelpInternal(t, &o)) return;
      }
    }
    return;
  }
  for (KWO_RBTREE *t = g_trees; t; t = t->next) {
    // The pattern filters named trees only; a tree with an empty name is listed regardless.
    if (opts && opts->names && t->name[0] && !kwo_wild_match(opts->names, t->name)) continue;
    if (!KWO_RBtreeHelpInternal(t, opts)) return;
  }
}

}  // extern "C"
