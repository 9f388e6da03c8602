// Widget records: their pools, ids and the id hash, the tree under the root,
// destroying a subtree (children first, each KILL_NOTIFY with its own id),
// the clean-up after a KILL_NOTIFY that failed, kill groups, the heap
// collector's hook and the stub-widget exports.
#include <cstddef>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/accel.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_ogdraw.h"

using kwo_widgets::Lock;

KWO_EXPORT WIDGET_REC WIDGET_ROOT;
KWO_EXPORT volatile int KWO_WidgetKillNotifyRunning = 0;
KWO_EXPORT int KWO_WidgetKillNotifySuppressed = 0;
KWO_EXPORT WIDGET_REC *KWO_WidgetDispatchCursor = nullptr;

namespace {

constexpr KWO_ULONG kFirstBuckets = 421;

struct Hash {
  KWO_ULONG counter = 0;  // the first id is 1
  KWO_ULONG wrapped = 0;
  WIDGET_REC **buckets = nullptr;
  KWO_ULONG nbuckets = 0;
  KWO_ULONG count = 0;
  KWO_ULONG threshold = 0;
} g_hash;

KWO_LINK_POOL g_record_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_callback_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_group_pool = KWO_LINK_POOL_INIT;
KWO_LINK_POOL g_var_pool = KWO_LINK_POOL_INIT;

WIDGET_GROUP_ASSOC *g_groups = nullptr;

// A zero-filled record from a pool; an exhausted pool reports its text and jumps.
template <typename T> T *pool_take(KWO_LINK_POOL *pool, int per_refill, const char *use) {
  void *p = KWO_LinkNodeAlloc(pool, per_refill, sizeof(T), use, MSG_LONGJMP, nullptr);
  std::memset(p, 0, sizeof(T));
  return static_cast<T *>(p);
}

template <typename T> void pool_give(KWO_LINK_POOL *pool, T *rec) { KWO_LinkNodeFree(pool, rec, sizeof(T)); }

WIDGET_REC *chain_find(KWO_ULONG id) {
  if (!g_hash.buckets) return nullptr;
  WIDGET_REC *e = g_hash.buckets[id % g_hash.nbuckets];
  while (e && id < e->id) e = e->hash_next;
  return (e && e->id == id) ? e : nullptr;
}

// Chains descend by id, so that a lookup stops at the first smaller id.
void chain_insert(WIDGET_REC **buckets, KWO_ULONG nbuckets, WIDGET_REC *rec) {
  WIDGET_REC **link = &buckets[rec->id % nbuckets];
  while (*link && (*link)->id > rec->id) link = &(*link)->hash_next;
  rec->hash_next = *link;
  *link = rec;
}

KWO_ULONG next_id() {
  for (;;) {
    if (++g_hash.counter == 0) {
      g_hash.counter = 1;
      g_hash.wrapped = 1;
    }
    if (!g_hash.wrapped || !chain_find(g_hash.counter)) return g_hash.counter;
  }
}

bool destroyed(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_DESTROYED) != 0; }

void destroy_through_toolkit(WIDGET_REC *w) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  if (tk.destroy) tk.destroy(w);
  else KWO_WidgetDestroy(w, 0);
}

void unlink_from_parent(WIDGET_REC *w) {
  WIDGET_REC *p = w->parent;
  if (!p) return;
  WIDGET_REC *prev = nullptr;
  for (WIDGET_REC **link = &p->first_child; *link; prev = *link, link = &(*link)->next_sibling) {
    if (*link == w) {
      *link = w->next_sibling;
      if (p->last_child == w) p->last_child = prev;
      break;
    }
  }
  w->next_sibling = nullptr;
  w->parent = nullptr;
  ++kwo_widgets::g_shape_serial;
}

// Calls w's KILL_NOTIFY routine with w's id, with the lock released. An error
// in the routine goes on to the caller's recovery point and leaves the
// running flag set, so that the interpreter later frees what it abandoned.
void call_kill_notify(WIDGET_REC *w) {
  WIDGET_CALLBACK_REC *cb = w->callbacks[KWO_WCB_KILL_NOTIFY];
  int saved = KWO_WidgetKillNotifyRunning;
  KWO_WidgetKillNotifyRunning = 1;
  {
    kwo_widgets::LanguageCall scope;
    KWO_VARIABLE arg{};
    arg.type = TYP_LONG;
    arg.flags = VAR_CONSTANT;
    arg.value.l = static_cast<KWO_LONG>(w->id);
    KWO_VARIABLE *argv[1] = {&arg};
    KWO_CALL_RECORD call{};
    call.is_function = cb->kind == KWO_WCB_FUNCTION ? 1 : 0;
    call.argc = 1;
    call.name = cb->name;
    call.argv = argv;
    KWO_InterpCallFromSysproc(&call);
    if (call.result && (call.result->flags & VAR_TEMPORARY)) KWO_Deltmp(call.result);
  }
  KWO_WidgetKillNotifyRunning = saved;
}

// Tops of the destroys now running (nested through KILL_NOTIFY routines),
// and the ids of destroys put off until those end.
std::vector<WIDGET_REC *> g_active;
std::vector<KWO_ULONG> g_deferred;

struct Active {
  explicit Active(WIDGET_REC *w) { g_active.push_back(w); }
  ~Active() { g_active.pop_back(); }
};

// True when a running destroy's top lies in w's subtree.
bool holds_active_destroy(const WIDGET_REC *w) {
  for (const WIDGET_REC *t : g_active)
    for (const WIDGET_REC *r = t; r && r != &WIDGET_ROOT; r = r->parent)
      if (r == w) return true;
  return false;
}

// Post-order: the children (next sibling taken first), then w's KILL_NOTIFY,
// then its record and its kill group.
void destroy_body(WIDGET_REC *w, int nested) {
  w->state &= ~(KWO_WSTATE_MANAGED | KWO_WSTATE_MANAGED_NOBLOCK);
  KWO_WidgetDispatchCursor = nullptr;
  for (WIDGET_REC *c = w->first_child; c;) {
    WIDGET_REC *next = c->next_sibling;
    KWO_WidgetDestroy(c, 1);
    c = next;
  }
  if (!KWO_WidgetKillNotifySuppressed && w->callbacks[KWO_WCB_KILL_NOTIFY]) call_kill_notify(w);
  KWO_ULONG id = w->id;
  uint64_t group_bits = w->state & (KWO_WSTATE_GROUP_LEADER | KWO_WSTATE_GROUP_MEMBER);
  KWO_WidgetRecordFree(w, nested);
  if (group_bits) KWO_WidgetGroupOnDestroy(id, group_bits);
}

// Runs the put-off destroys that no running destroy holds any more.
void run_deferred() {
  for (size_t i = 0; i < g_deferred.size();) {
    WIDGET_REC *w = chain_find(g_deferred[i]);
    if (w && destroyed(w) && holds_active_destroy(w)) {
      ++i;
      continue;
    }
    g_deferred.erase(g_deferred.begin() + static_cast<std::ptrdiff_t>(i));
    if (w && destroyed(w)) {
      {
        Active active(w);
        destroy_body(w, 0);
      }
      i = 0;  // the list may have changed
    }
  }
}

void grow_to(KWO_ULONG n) {
  auto **fresh = static_cast<WIDGET_REC **>(KWO_MemAlloc(n * sizeof(WIDGET_REC *), "widget hash table", MSG_RET));
  if (!fresh) return;  // the old table stays; the next insertion tries again
  std::memset(fresh, 0, n * sizeof(WIDGET_REC *));
  for (KWO_ULONG b = 0; b < g_hash.nbuckets; ++b) {
    WIDGET_REC *e = g_hash.buckets[b];
    while (e) {
      WIDGET_REC *next = e->hash_next;
      chain_insert(fresh, n, e);
      e = next;
    }
  }
  WIDGET_REC **old = g_hash.buckets;
  g_hash.buckets = fresh;
  g_hash.nbuckets = n;
  g_hash.threshold = 2 * n;
  if (old) KWO_MemFreeErrstate(old, "old widget hash table");
}

}  // namespace

extern "C" {

// ---- the id hash

KWO_EXPORT void KWO_WidgetHashGrow(void) {
  if (!g_hash.buckets) {
    auto **b = static_cast<WIDGET_REC **>(
        KWO_MemAlloc(kFirstBuckets * sizeof(WIDGET_REC *), "widget hash table", MSG_LONGJMP));
    std::memset(b, 0, kFirstBuckets * sizeof(WIDGET_REC *));
    g_hash.buckets = b;
    g_hash.nbuckets = kFirstBuckets;
    g_hash.threshold = 2 * kFirstBuckets;
    return;
  }
  KWO_ULONG n = static_cast<KWO_ULONG>(KWO_HashTableNextSize(static_cast<int>(g_hash.nbuckets)));
  if (n == g_hash.nbuckets) {
    g_hash.threshold = 2147483647u;  // the largest size: no more growth
    return;
  }
  grow_to(n);
}

KWO_EXPORT WIDGET_REC *KWO_WidgetHashFind(WIDGET_REC *rec, KWO_ULONG id) {
  Lock lk;
  if (id) return chain_find(id);
  if (!rec) return nullptr;
  if (!g_hash.buckets) KWO_WidgetHashGrow();
  rec->id = next_id();
  chain_insert(g_hash.buckets, g_hash.nbuckets, rec);
  if (++g_hash.count > g_hash.threshold) KWO_WidgetHashGrow();
  return rec;
}

KWO_EXPORT void KWO_WidgetHashRemove(KWO_ULONG id) {
  Lock lk;
  if (g_hash.buckets) {
    for (WIDGET_REC **link = &g_hash.buckets[id % g_hash.nbuckets]; *link; link = &(*link)->hash_next) {
      if ((*link)->id == id) {
        WIDGET_REC *e = *link;
        *link = e->hash_next;
        e->hash_next = nullptr;
        --g_hash.count;
        return;
      }
      if ((*link)->id < id) break;
    }
  }
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "attempt to delete nonexistent widget from hash table");
}

KWO_EXPORT void KWO_WidgetHashStats(KWO_WIDGET_HASH_STATS *out) {
  out->counter = g_hash.counter;
  out->wrapped = g_hash.wrapped;
  out->buckets = g_hash.nbuckets;
  out->records = g_hash.count;
  out->threshold = g_hash.threshold;
}

KWO_EXPORT void KWO_WidgetHashSetCounter(KWO_ULONG counter, KWO_ULONG wrapped) {
  g_hash.counter = counter;
  g_hash.wrapped = wrapped;
}

KWO_EXPORT void KWO_WidgetIdCounterReset(void) {
  if (g_hash.count == 0) {
    g_hash.counter = 0;
    g_hash.wrapped = 0;
  }
}

// ---- records

KWO_EXPORT WIDGET_REC *KWO_WidgetRecordNew(WIDGET_REC *parent, KWO_WINDOW main_window, KWO_WINDOW inner_window,
                                           int type) {
  Lock lk;
  auto *w = pool_take<WIDGET_REC>(&g_record_pool, 20, "widget record");
  w->type = static_cast<KWO_INT>(type);
  w->inner_window = inner_window;
  w->main_window = main_window ? main_window : inner_window;
  w->parent = parent;
  if (parent->last_child) parent->last_child->next_sibling = w;
  else parent->first_child = w;
  parent->last_child = w;
  ++kwo_widgets::g_shape_serial;
  w->top = (parent == &WIDGET_ROOT) ? w : parent->top;
  KWO_WidgetHashFind(w, 0);
  KWO_WidgetDispatchCursor = nullptr;
  return w;
}

KWO_EXPORT void KWO_WidgetMarkDestroyed(WIDGET_REC *w) {
  // Iterative over the subtree: deep trees do not deepen the stack here.
  w->state |= KWO_WSTATE_DESTROYED;
  ++kwo_widgets::g_shape_serial;
  WIDGET_REC *c = w->first_child;
  while (c) {
    c->state |= KWO_WSTATE_DESTROYED;
    if (c->first_child) {
      c = c->first_child;
      continue;
    }
    while (c != w && !c->next_sibling) c = c->parent;
    if (c == w) break;
    c = c->next_sibling;
  }
}

KWO_EXPORT WIDGET_CALLBACK_REC *KWO_WidgetCallbackNew(int kind, const char *routine) {
  KWO_IDENT *name = KWO_IdentHash(routine, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  Lock lk;
  auto *cb = pool_take<WIDGET_CALLBACK_REC>(&g_callback_pool, 20, "widget callback structure");
  cb->kind = kind ? KWO_WCB_FUNCTION : KWO_WCB_PROCEDURE;
  cb->name = name;
  return cb;
}

KWO_EXPORT void KWO_WidgetCallbackFree(WIDGET_CALLBACK_REC **slot) {
  Lock lk;
  if (!*slot) return;
  pool_give(&g_callback_pool, *slot);
  *slot = nullptr;
}

KWO_EXPORT void KWO_WidgetTooltipFree(WIDGET_REC *w) {
  if (w->tooltip) KWO_MemFreeErrstate(w->tooltip, "tooltip text");
  w->tooltip = nullptr;
  w->tooltip_len = 0;
}

KWO_EXPORT void KWO_WidgetRecordFree(WIDGET_REC *w, int nested) {
  Lock lk;
  KWO_WidgetAccelRelease(w);  // while w is still in its tree
  for (auto &cb : w->callbacks) KWO_WidgetCallbackFree(&cb);
  KWO_WidgetHashRemove(w->id);
  unlink_from_parent(w);
  if (!nested) KWO_WidgetFlushEvents(w);
  KWO_WidgetEventsForget(w);
  KWO_Delvar(&w->uvalue);
  if (w->uname.slen) KWO_StrDelete(&w->uname, 1);
  // Tree images and icon lists, tree node texts and
  // DRAG_NOTIFY records are released here once the steps that make them exist.
  KWO_WidgetTooltipFree(w);
  KWO_WinWidgetNativeFree(w);
  KWO_WidgetDispatchCursor = nullptr;
  pool_give(&g_record_pool, w);
}

KWO_EXPORT void KWO_WidgetFreeSubtree(WIDGET_REC *w, int nested) {
  Lock lk;
  // Children of children first; the next sibling is taken before each release.
  for (WIDGET_REC *c = w->first_child; c;) {
    WIDGET_REC *next = c->next_sibling;
    KWO_WidgetFreeSubtree(c, 1);
    c = next;
  }
  KWO_WidgetRecordFree(w, nested);
}

KWO_EXPORT void KWO_WidgetDestroy(WIDGET_REC *w, int nested) {
  Lock lk;
  if (nested) {
    destroy_body(w, 1);
    return;
  }
  if (destroyed(w)) return;
  KWO_WidgetMarkDestroyed(w);
  KWO_WidgetFlushEvents(w);
  if (holds_active_destroy(w)) {
    // A KILL_NOTIFY routine destroys an ancestor of the subtree being
    // destroyed: releasing it now would free records that the running destroy
    // still walks. It is destroyed when that destroy ends.
    g_deferred.push_back(w->id);
    return;
  }
  {
    Active active(w);
    destroy_body(w, 0);
  }
  run_deferred();
}

KWO_EXPORT void KWO_WidgetDestroyAll(int flag) {
  struct Suppress {
    int saved = KWO_WidgetKillNotifySuppressed;
    ~Suppress() { KWO_WidgetKillNotifySuppressed = saved; }
  } suppress;
  if (flag) KWO_WidgetKillNotifySuppressed = 1;
  for (;;) {
    WIDGET_REC *w;
    {
      Lock lk;
      w = WIDGET_ROOT.first_child;
      while (w && destroyed(w)) w = w->next_sibling;
    }
    if (!w) break;
    destroy_through_toolkit(w);
  }
  if (flag) KWO_WidgetIdCounterReset();
}

// True while a destroy that holds w runs (w's own KILL_NOTIFY routine, or
// one of an ancestor's): WIDGET_CONTROL still reaches such a record.
KWO_EXPORT int KWO_WidgetDestroyRunning(const WIDGET_REC *w) {
  for (const WIDGET_REC *t : g_active)
    for (const WIDGET_REC *r = w; r && r != &WIDGET_ROOT; r = r->parent)
      if (r == t) return 1;
  return 0;
}

KWO_EXPORT void KWO_WidgetFreeDestroyed(void) {
  // Never while a destroy runs: its records are in use, not abandoned.
  if (!KWO_WidgetKillNotifyRunning || !g_active.empty()) return;
  KWO_WidgetKillNotifyRunning = 0;
  Lock lk;
  g_deferred.clear();  // their records are among the abandoned ones
  for (KWO_ULONG b = 0; b < g_hash.nbuckets; ++b) {
  rescan:
    for (WIDGET_REC *e = g_hash.buckets[b]; e; e = e->hash_next) {
      if (!destroyed(e) || (e->parent && destroyed(e->parent))) continue;
      // The top of an abandoned subtree.
      for (WIDGET_REC *c = e->first_child; c;) {
        WIDGET_REC *next = c->next_sibling;
        KWO_WidgetFreeSubtree(c, 1);
        c = next;
      }
      KWO_WidgetRecordFree(e, 0);
      goto rescan;
    }
  }
  KWO_WidgetGroupPrune();
}

// ---- kill groups

KWO_EXPORT void KWO_WidgetGroupAdd(WIDGET_REC *leader, WIDGET_REC *member) {
  Lock lk;
  if (leader == member) return;
  for (WIDGET_GROUP_ASSOC *a = g_groups; a; a = a->next)
    if (a->leader == leader->id && a->member == member->id) return;
  auto *n = pool_take<WIDGET_GROUP_ASSOC>(&g_group_pool, 20, "getting widget group association memory");
  n->leader = leader->id;
  n->member = member->id;
  WIDGET_GROUP_ASSOC **link = &g_groups;
  while (*link && (*link)->member <= member->id) link = &(*link)->next;
  n->next = *link;
  *link = n;
  leader->state |= KWO_WSTATE_GROUP_LEADER;
  member->state |= KWO_WSTATE_GROUP_MEMBER;
}

KWO_EXPORT void KWO_WidgetGroupOnDestroy(KWO_ULONG id, uint64_t state) {
  Lock lk;
  if (state & KWO_WSTATE_GROUP_MEMBER) {
    for (WIDGET_GROUP_ASSOC **link = &g_groups; *link;) {
      WIDGET_GROUP_ASSOC *a = *link;
      if (a->member == id) {
        *link = a->next;
        pool_give(&g_group_pool, a);
      } else {
        link = &a->next;
      }
    }
  }
  if (!(state & KWO_WSTATE_GROUP_LEADER)) return;
restart:
  for (WIDGET_GROUP_ASSOC **link = &g_groups; *link;) {
    WIDGET_GROUP_ASSOC *a = *link;
    if (a->leader != id) {
      link = &a->next;
      continue;
    }
    *link = a->next;
    KWO_ULONG member = a->member;
    pool_give(&g_group_pool, a);
    WIDGET_REC *m = chain_find(member);
    if (m && !destroyed(m)) {
      // The member's own destroy may change the list: walk it again.
      destroy_through_toolkit(m);
      goto restart;
    }
  }
}

KWO_EXPORT void KWO_WidgetGroupPrune(void) {
  Lock lk;
  auto gone = [](KWO_ULONG id) {
    WIDGET_REC *w = chain_find(id);
    return !w || destroyed(w);
  };
  for (WIDGET_GROUP_ASSOC **link = &g_groups; *link;) {
    WIDGET_GROUP_ASSOC *a = *link;
    if (gone(a->leader) && gone(a->member)) {
      *link = a->next;
      pool_give(&g_group_pool, a);
    } else {
      link = &a->next;
    }
  }
}

KWO_EXPORT void KWO_WidgetGroupIconify(WIDGET_REC *leader, int iconify) {
  Lock lk;
  if (!(leader->state & KWO_WSTATE_GROUP_LEADER)) return;
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  for (WIDGET_GROUP_ASSOC *a = g_groups; a; a = a->next) {
    if (a->leader != leader->id) continue;
    WIDGET_REC *m = chain_find(a->member);
    if (m && m->parent == &WIDGET_ROOT && (m->state & KWO_WSTATE_MAPPED) && !destroyed(m) && tk.iconify)
      tk.iconify(m, iconify);
  }
}

// ---- heap collection: user values keep their heap variables alive

KWO_EXPORT void KWO_WidgetHeapSearch(int flags, KWO_HEAPVAR_SEARCH_CB callback) {
  Lock lk;
  for (KWO_ULONG b = 0; b < g_hash.nbuckets; ++b) {
    for (WIDGET_REC *e = g_hash.buckets[b]; e; e = e->hash_next) {
      // The window object of an object-graphics draw widget.
      if ((flags & 0x4) && e->type == KWO_WIDGET_DRAW)
        if (KWO_HEAPVAR *obj = kwo_wtk::og_draw_object(e)) {
          KWO_VARIABLE cell{};
          cell.type = TYP_OBJREF;
          cell.value.hvid = obj->id;
          KWO_HeapVarSearch(flags, &cell, nullptr, callback);
        }
      if (KWO_TYPE_CLASS(KWO_TC_HEAPREF_BITS, e->uvalue.type) & flags)
        KWO_HeapVarSearch(flags, &e->uvalue, nullptr, callback);
      // The value a widget keeps (a property sheet's object) holds its heap variables too.
      KWO_VARIABLE *value = e->native ? e->native->value : nullptr;
      if (value && (KWO_TYPE_CLASS(KWO_TC_HEAPREF_BITS, value->type) & flags))
        KWO_HeapVarSearch(flags, value, nullptr, callback);
    }
  }
  KWO_WidgetEventsHeapSearch(flags, callback);
}

// ---- small records

KWO_EXPORT WIDGET_VAR_REC *KWO_WidgetVarNew(void) {
  Lock lk;
  return pool_take<WIDGET_VAR_REC>(&g_var_pool, 20, "widget variable record");
}

KWO_EXPORT void KWO_WidgetVarFree(WIDGET_VAR_REC **owner) {
  Lock lk;
  if (!*owner) return;
  KWO_Delvar(&(*owner)->var);
  pool_give(&g_var_pool, *owner);
  *owner = nullptr;
}

KWO_EXPORT int KWO_WidgetIsInMenu(WIDGET_REC *w) {
  for (WIDGET_REC *r = w; r && r != &WIDGET_ROOT; r = r->parent) {
    if (r->options & KWO_WOPT_CONTEXT_MENU) return 1;
    if (r->type == KWO_WIDGET_BASE) break;
  }
  return 0;
}

// ---- stub widgets

KWO_EXPORT WIDGET_REC *KWO_WidgetStubLookup(KWO_ULONG id) { return KWO_WidgetHashFind(nullptr, id); }

KWO_EXPORT int KWO_WidgetStubLock(int set) { return set ? kwo_widgets::lock() : kwo_widgets::unlock(); }

KWO_EXPORT KWO_WINDOW KWO_WidgetStubGetParent(KWO_ULONG id, const char *display) {
  (void)display;  // one display: the model's
  WIDGET_REC *rec = nullptr;
  if (id) {
    rec = KWO_WidgetHashFind(nullptr, id);
    if (!rec) return 0;
  }
  Lock lk;
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  return tk.native_window ? tk.native_window(rec) : 0;
}

KWO_EXPORT KWO_WINDOW KWO_WidgetSetStubIds(WIDGET_REC *rec, KWO_WINDOW a, KWO_WINDOW b) {
  rec->main_window = a;
  rec->inner_window = b;
  return b;
}

KWO_EXPORT KWO_WINDOW KWO_WidgetGetStubIds(WIDGET_REC *rec, KWO_WINDOW *a, KWO_WINDOW *b) {
  if (a) *a = rec->main_window;
  if (b) *b = rec->inner_window;
  return rec->inner_window;
}

}  // extern "C"

// ---- what HELP reports of the pools, the kill groups and the id hash

extern "C" {
KWO_EXPORT void KWO_WidgetPoolCounts(int which, int *free_count, int *total) {
  KWO_LINK_POOL *p = which == 0 ? &g_record_pool : which == 1 ? &g_callback_pool : &g_group_pool;
  *free_count = static_cast<int>(KWO_LinkNodeFreeLength(p));
  *total = static_cast<int>(p->total);
}

KWO_EXPORT const WIDGET_GROUP_ASSOC *KWO_WidgetGroupList(void) { return g_groups; }

KWO_EXPORT WIDGET_REC **KWO_WidgetHashBuckets(int *n) {
  *n = static_cast<int>(g_hash.nbuckets);
  return g_hash.buckets;
}
}
