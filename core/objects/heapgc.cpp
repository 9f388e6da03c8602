// Heap search, garbage collection (HEAP_GC) and HEAP_FREE.
#include <cstring>
#include <deque>
#include <vector>

#include "compiler/interp_int.h"
#include "kwo.h"
#include "kwo/widgets.h"
#include "objects/heap_int.h"
#include "objects/collection_int.h"

namespace {

using kwo_heap::class_bits;
using kwo_heap::table;

KWO_HVID id_at(const KWO_HVID *ids, KWO_MEMINT i) {
  KWO_HVID id;
  std::memcpy(&id, ids + i, sizeof id);
  return id;
}

// ---- marking (HEAP_GC)

// Records reached whose values are still to be searched. Marking works from
// this list instead of recursing, so that long chains of heap variables
// (a list whose nodes hold several references each) keep the native stack flat.
std::vector<KWO_HEAPVAR *> g_mark_work;
bool g_marking = false;

void gc_mark(int mask, KWO_MEMINT count, KWO_HVID *ids, KWO_VARIABLE **) {
  for (KWO_MEMINT i = 0; i < count; ++i) {
    KWO_HVID id = id_at(ids, i);
    if (!id) continue;
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    if (!hv || (hv->flags & KWO_HV_REACHED)) continue;
    hv->flags |= KWO_HV_REACHED;
    if (class_bits(hv->value.type) & mask) g_mark_work.push_back(hv);
  }
  if (g_marking) return;
  // The outermost call searches the values of everything reached; nothing
  // runs code meanwhile, so the records stay in place.
  struct Marking {
    Marking() { g_marking = true; }
    ~Marking() {
      g_marking = false;
      g_mark_work.clear();
    }
  } marking;
  while (!g_mark_work.empty()) {
    KWO_HEAPVAR *hv = g_mark_work.back();
    g_mark_work.pop_back();
    KWO_HeapVarSearch(mask, &hv->value, nullptr, gc_mark);
    // A collection's values live in its native store, outside its instance.
    if (hv->flags & KWO_HV_OBJECT) kwo_coll::search_native_store(hv, mask, gc_mark);
  }
}

struct RootScan {
  int mask;
};

int search_cell(KWO_VARIABLE *v, void *arg) {
  int mask = static_cast<RootScan *>(arg)->mask;
  if (v && (class_bits(v->type) & mask)) KWO_HeapVarSearch(mask, v, nullptr, gc_mark);
  return 1;
}

void mark_frames(int mask) {
  RootScan scan{mask};
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
    // Keyword values collected for _REF_EXTRA (the _EXTRA structure is a local cell).
    for (int k = 0; k < f->ref_n; ++k) search_cell(f->ref_vars[k], &scan);
    // The local cells; parameters passed by reference live in the caller.
    for (int i = 0; i < f->n_locals; ++i) search_cell(&f->locals[i], &scan);
    kwo_frame_alt_traverse(f, search_cell, &scan);
    if (f->held_return) search_cell(f->held_return, &scan);
  }
}

void mark_roots(int mask) {
  KWO_RBTREE *exclude = KWO_RBtreeHeapVarGCExclude;
  kwo_heap::Table &t = table();
  // 1. Exempt records are always kept, and so is what they refer to.
  {
    struct Empty {
      KWO_RBTREE *tree;
      ~Empty() { KWO_RBtreeClear(tree, nullptr, nullptr); }
    } empty{exclude};
    for (KWO_MEMINT b = 0; b < t.size; ++b)
      for (KWO_HEAPVAR *hv = t.buckets[b]; hv; hv = hv->next) {
        hv->flags &= ~static_cast<uint32_t>(KWO_HV_REACHED);
        if (hv->flags & KWO_HV_EXEMPT)
          KWO_RBtreeInsert_Int(exclude, static_cast<KWO_LONG>(hv->id), hv, nullptr, MSG_LONGJMP, nullptr);
      }
    static int s_mask;
    s_mask = mask;
    KWO_RBtreeTraverse_Int(exclude, nullptr, [](KWO_LONG, void *value, void *) -> int {
      auto *hv = static_cast<KWO_HEAPVAR *>(value);
      hv->flags |= KWO_HV_REACHED;
      if (class_bits(hv->value.type) & s_mask) KWO_HeapVarSearch(s_mask, &hv->value, nullptr, gc_mark);
      return 1;
    });
  }
  RootScan scan{mask};
  // 2. COMMON blocks.
  if (KWO_RBtreeCommonBlocks)
    KWO_RBtreeTraverse(KWO_RBtreeCommonBlocks, &scan, [](void *, void *value, void *arg) -> int {
      auto *c = static_cast<KWO_COMMON *>(value);
      if (c)
        for (int i = 0; i < c->count; ++i) search_cell(&c->vars[i], arg);
      return 1;
    });
  // 3. System variables defined by the program.
  if (KWO_RBtreeSystemVariables)
    KWO_RBtreeTraverse(KWO_RBtreeSystemVariables, &scan, [](void *, void *value, void *arg) -> int {
      if (value) KWO_HeapVarSearchSysv(static_cast<RootScan *>(arg)->mask, static_cast<KWO_SYSVAR *>(value), gc_mark);
      return 1;
    });
  // 4. Temporaries of every level.
  KWO_TempPoolTraverse(search_cell, &scan);
  // 5. Interpreter frames, from the current one out to the main program.
  mark_frames(mask);
  // 6. Old-style handles.
  KWO_HandleHeapSearch(mask, gc_mark);
  // 7. Widget values.
  KWO_WidgetHeapSearch(mask, gc_mark);
}

// ---- the sweep shared by HEAP_GC and HEAP_FREE

template <typename Pred> void sweep(int kinds, bool verbose, Pred collect) {
  kwo_heap::Table &t = table();
  for (KWO_MEMINT b = 0; b < t.size; ++b) {
  restart_bucket:
    KWO_HEAPVAR **link = &t.buckets[b];
    while (*link) {
      KWO_HEAPVAR *hv = *link;
      if (!kwo_heap::kind_selected(hv, kinds) ||
          (hv->flags & (KWO_HV_CLEANUP_DONE | KWO_HV_EXEMPT | KWO_HV_IN_INIT)) || !collect(hv)) {
        link = &hv->next;
        continue;
      }
      uint64_t gen = t.generation;
      if (hv->flags & KWO_HV_POINTER) {
        // Bound to a parameter of a running routine: freed when that returns,
        // as PTR_FREE does, so that a store through the parameter never lands
        // in a heap variable made meanwhile in the record given back.
        if (KWO_FrameBindsCell(&hv->value)) {
          hv->value.flags2 |= 0x2;
          kwo_heap::defer_free(hv->id);
          link = &hv->next;
          continue;
        }
        uint64_t changes = t.changes;
        if (verbose) {
          kwo_heap::help_line(hv);
          if (t.generation != gen) {
            b = -1;
            goto next_bucket;
          }
          if (t.changes != changes) goto restart_bucket;
        }
        kwo_heap::unlink_at(link);
        changes = t.changes;
        kwo_heap::release_record(hv);
        // Freeing the value may have destroyed further records.
        if (t.generation != gen) {
          b = -1;
          goto next_bucket;
        }
        if (t.changes != changes) goto restart_bucket;
      } else {
        hv->flags |= KWO_HV_EXEMPT;
        KWO_ObjCallMethod(KWO_OBJ_CALL_CLEANUP, nullptr, hv, nullptr, 0, nullptr, nullptr, link, verbose ? 1 : 0);
        if (t.generation != gen) {
          b = -1;
          goto next_bucket;
        }
        goto restart_bucket;
      }
    }
  next_bucket:;
  }
}

// ---- keywords of HEAP_GC and HEAP_FREE

struct GcKw {
  int free_required;
  KWO_LONG obj, ptr, verbose;
};

KWO_KWDEF g_gc_kw[] = {
    {"OBJ", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(GcKw, obj)},
    {"PTR", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(GcKw, ptr)},
    {"VERBOSE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(GcKw, verbose)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

int mask_of(const GcKw &kw) {
  int mask = (kw.obj ? 4 : 0) | (kw.ptr ? 2 : 0);
  return mask ? mask : 6;
}

// ---- HEAP_FREE search

struct Entry {
  int type;
  KWO_STRUCTDEF *sdef;
  UCHAR *data;
  KWO_MEMINT n;
};

void free_search(KWO_VARIABLE *var, int kinds, std::vector<KWO_HVID> &marked) {
  std::deque<Entry> work;
  auto add = [&](const KWO_VARIABLE *v, UCHAR *data) {
    if (v->flags & VAR_FILE) return;
    if (v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF)
      work.push_back(Entry{v->type, v->type == TYP_STRUCT ? v->value.s.sdef : nullptr, data, KWO_VarNElts(v)});
  };
  add(var, (var->flags & VAR_NOT_SCALAR) ? var->value.arr->data : reinterpret_cast<UCHAR *>(&var->value));
  while (!work.empty()) {
    Entry e = work.front();
    work.pop_front();
    if (e.type == TYP_STRUCT) {
      for (KWO_MEMINT k = 0; k < e.n; ++k) {
        UCHAR *elt = e.data + k * e.sdef->length;
        for (int i = 0; i < e.sdef->ntags; ++i) {
          KWO_STRUCTDEF_TAG *tag = &e.sdef->tags[i];
          add(&tag->var, elt + tag->offset);
        }
      }
    } else if (e.type == TYP_POINTER || (kinds & 4)) {
      // Pointers have their values searched once each; objects are only marked.
      bool pointers = e.type == TYP_POINTER;
      auto *ids = reinterpret_cast<KWO_HVID *>(e.data);
      for (KWO_MEMINT k = 0; k < e.n; ++k) {
        KWO_HVID id = id_at(ids, k);
        KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
        if (!hv || (hv->flags & KWO_HV_FREE_MARK)) continue;
        hv->flags |= KWO_HV_FREE_MARK;
        marked.push_back(id);
        if (pointers && hv->value.type != TYP_UNDEFINED)
          add(&hv->value, (hv->value.flags & VAR_NOT_SCALAR) ? hv->value.value.arr->data
                                                            : reinterpret_cast<UCHAR *>(&hv->value.value));
      }
    }
  }
}

void heap_free(int argc, KWO_VARIABLE *argv[], char *argk) {
  GcKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_gc_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  int kinds = mask_of(kw);
  bool verbose = kw.verbose != 0;
  if (verbose) KWO_ToutMoreReset();
  std::vector<KWO_HVID> marked;
  // Marks left on records that survive (exempt, in INIT, CLEANUP started, or
  // of a kind not selected) are removed again, so that they neither escape
  // reference counting nor get freed by a later HEAP_FREE of another value.
  struct Unmark {
    std::vector<KWO_HVID> *ids;
    ~Unmark() {
      for (KWO_HVID id : *ids)
        if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags &= ~static_cast<uint32_t>(KWO_HV_FREE_MARK);
    }
  } unmark{&marked};
  free_search(plain[0], kinds, marked);
  sweep(kinds, verbose, [](KWO_HEAPVAR *hv) { return (hv->flags & KWO_HV_FREE_MARK) != 0; });
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_HeapVarSearch(int mask, KWO_VARIABLE *var, UCHAR *data, KWO_HEAPVAR_SEARCH_CB callback) {
  for (;;) {
    if (!var || (var->flags & VAR_FILE) || !(class_bits(var->type) & mask)) return;
    if (!data) data = (var->flags & VAR_NOT_SCALAR) ? var->value.arr->data : reinterpret_cast<UCHAR *>(&var->value);
    if (var->type == TYP_STRUCT) {
      KWO_STRUCTDEF *sdef = var->value.s.sdef;
      KWO_MEMINT n = KWO_VarNElts(var);
      KWO_VARIABLE *deferred = nullptr;
      UCHAR *deferred_data = nullptr;
      for (KWO_MEMINT e = 0; e < n; ++e) {
        UCHAR *elt = data + e * sdef->length;
        for (int i = 0; i < sdef->ntags; ++i) {
          KWO_STRUCTDEF_TAG *tag = &sdef->tags[i];
          if (!(class_bits(tag->var.type) & mask)) continue;
          UCHAR *tdata = elt + tag->offset;
          if (!deferred) {
            deferred = &tag->var;
            deferred_data = tdata;
          } else if (deferred->type == TYP_POINTER) {
            KWO_HeapVarSearch(mask, &tag->var, tdata, callback);
          } else {
            KWO_HeapVarSearch(mask, deferred, deferred_data, callback);
            deferred = &tag->var;
            deferred_data = tdata;
          }
        }
      }
      if (!deferred) return;
      var = deferred;
      data = deferred_data;
      continue;
    }
    KWO_MEMINT n = KWO_VarNElts(var);
    auto *ids = reinterpret_cast<KWO_HVID *>(data);
    if (n != 1) {
      callback(mask, n, ids, nullptr);
      return;
    }
    KWO_VARIABLE *next = nullptr;
    callback(mask, 1, ids, &next);
    if (!next) return;
    var = next;
    data = nullptr;
  }
}

KWO_EXPORT void KWO_HeapVarSearchSysv(int mask, KWO_SYSVAR *sysvar, KWO_HEAPVAR_SEARCH_CB callback) {
  if ((sysvar->flags & KWO_SYSV_F_BUILTIN) || !sysvar->data) return;
  if ((sysvar->variable.flags & VAR_FILE) || !(class_bits(sysvar->variable.type) & mask)) return;
  struct Tmp {
    KWO_VARIABLE *v;
    ~Tmp() {
      if (v) KWO_Deltmp(v);
    }
  } tmp{KWO_SysvarGet(sysvar)};
  KWO_HeapVarSearch(mask, tmp.v, nullptr, callback);
}

KWO_EXPORT void KWO_HeapVarGC(int argc, KWO_VARIABLE *argv[], char *argk) {
  GcKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_gc_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  int kinds = mask_of(kw);
  bool verbose = kw.verbose != 0;
  if (verbose) KWO_ToutMoreReset();
  // Every reference is followed whatever is collected: a pointer held only by
  // a live object, or an object held only by a live pointer, is reachable.
  mark_roots(6);
  struct Sweeping {
    bool saved = table().sweeping;
    Sweeping() { table().sweeping = true; }
    ~Sweeping() { table().sweeping = saved; }
  } sweeping;
  sweep(kinds, verbose, [](KWO_HEAPVAR *hv) { return !(hv->flags & KWO_HV_REACHED); });
}

}  // extern "C"

void kwo_heap_free_routine(int argc, KWO_VARIABLE *argv[], char *argk) { heap_free(argc, argv, argk); }
