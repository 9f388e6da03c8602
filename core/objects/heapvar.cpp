// Heap variables: the records behind POINTER and OBJREF values, the hash
// table that finds them by identifier, identifier issue, and reference
// counting with destruction at zero.
#include <cstdio>
#include <cstring>

#include "kwo.h"

namespace {

KWO_HEAPVAR **g_buckets = nullptr;
KWO_MEMINT g_size = 0;
int32_t g_threshold = 0;
KWO_MEMINT g_total = 0, g_pointers = 0, g_objects = 0;
KWO_HVID g_counter = 0;
bool g_wrapped = false;
KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
int g_counting_off = 0;
int g_saved_setting = 0;

KWO_MEMINT next_size(KWO_MEMINT size) { return KWO_HashTableNextSize(static_cast<int>(size)); }

void chain_insert(KWO_HEAPVAR **buckets, KWO_MEMINT size, KWO_HEAPVAR *hv) {
  KWO_HEAPVAR **link = &buckets[hv->id % static_cast<KWO_ULONG64>(size)];
  while (*link && (*link)->id > hv->id) link = &(*link)->next;
  hv->next = *link;
  *link = hv;
}

KWO_HEAPVAR **find_link(KWO_HVID id) {
  if (!g_buckets) return nullptr;
  KWO_HEAPVAR **link = &g_buckets[id % static_cast<KWO_ULONG64>(g_size)];
  while (*link && (*link)->id > id) link = &(*link)->next;
  return (*link && (*link)->id == id) ? link : nullptr;
}

void count_out(KWO_HEAPVAR *hv) {
  if (hv->flags & KWO_HV_POINTER)
    --g_pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    --g_objects;
  --g_total;
}

// Unlinks the record at link, frees its value and returns it to the pool.
void delete_at(KWO_HEAPVAR **link) {
  KWO_HEAPVAR *hv = *link;
  *link = hv->next;
  count_out(hv);
  KWO_Delvar(&hv->value);
  KWO_LinkNodeFree(&g_pool, hv, sizeof(KWO_HEAPVAR));
}

// Issues the next identifier; 0 after reporting that none is left.
KWO_HVID issue_id(int action) {
  bool passed_zero = false;
  for (;;) {
    ++g_counter;
    if (g_counter == 0) {
      g_wrapped = true;
      if (passed_zero) {
        KWO_Message(KWO_M_HEAPVAR_NOMOREIDS, action);
        return 0;
      }
      passed_zero = true;
      continue;
    }
    if (g_wrapped && find_link(g_counter)) continue;
    return g_counter;
  }
}

void search_value(int kind_mask, KWO_VARIABLE *v, KWO_HEAPVAR_SEARCH_CB fn, void *arg);

void search_struct(int kind_mask, KWO_STRUCTDEF *sdef, UCHAR *data, KWO_MEMINT n, KWO_HEAPVAR_SEARCH_CB fn, void *arg) {
  for (KWO_MEMINT e = 0; e < n; ++e) {
    UCHAR *elt = data + e * sdef->length;
    for (int t = 0; t < sdef->ntags; ++t) {
      KWO_STRUCTDEF_TAG *tag = &sdef->tags[t];
      int type = tag->var.type;
      KWO_MEMINT count = (tag->var.flags & VAR_ARRAY) ? tag->var.value.arr->n_elts : 1;
      if ((type == TYP_POINTER && (kind_mask & 2)) || (type == TYP_OBJREF && (kind_mask & 4))) {
        fn(reinterpret_cast<KWO_HVID *>(elt + tag->offset), count, arg);
      } else if (type == TYP_STRUCT) {
        search_struct(kind_mask, tag->var.value.s.sdef, elt + tag->offset, count, fn, arg);
      }
    }
  }
}

void search_value(int kind_mask, KWO_VARIABLE *v, KWO_HEAPVAR_SEARCH_CB fn, void *arg) {
  if (v->flags & VAR_FILE) return;
  int type = v->type;
  if ((type == TYP_POINTER && (kind_mask & 2)) || (type == TYP_OBJREF && (kind_mask & 4))) {
    if (v->flags & VAR_ARRAY)
      fn(reinterpret_cast<KWO_HVID *>(v->value.arr->data), v->value.arr->n_elts, arg);
    else
      fn(&v->value.hvid, 1, arg);
  } else if (type == TYP_STRUCT && v->value.s.sdef) {
    search_struct(kind_mask, v->value.s.sdef, v->value.arr->data, v->value.arr->n_elts, fn, arg);
  }
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_HeapVarHashResize(void) {
  KWO_MEMINT new_size;
  int action;
  if (!g_buckets) {
    new_size = 1051;
    action = MSG_EXIT;
  } else {
    new_size = next_size(g_size);
    action = MSG_RET;
    if (new_size == g_size) {
      g_threshold = 2147483647;
      return;
    }
  }
  auto *nb = static_cast<KWO_HEAPVAR **>(
      KWO_MemAlloc(static_cast<KWO_UMEMINT>(new_size) * sizeof(KWO_HEAPVAR *), "heap variable hash table", action));
  if (!nb) return;
  std::memset(nb, 0, static_cast<size_t>(new_size) * sizeof(KWO_HEAPVAR *));
  if (g_buckets) {
    for (KWO_MEMINT b = 0; b < g_size; ++b) {
      KWO_HEAPVAR *hv = g_buckets[b];
      while (hv) {
        KWO_HEAPVAR *next = hv->next;
        chain_insert(nb, new_size, hv);
        hv = next;
      }
    }
    KWO_MemFree(g_buckets);
  }
  g_buckets = nb;
  g_size = new_size;
  g_threshold = static_cast<int32_t>(2 * new_size);
}

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarHashFind(KWO_HVID id) {
  KWO_HEAPVAR **link = find_link(id);
  return link ? *link : nullptr;
}

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarNew(int type, KWO_VARIABLE *value, int flags, int action) {
  if (!g_buckets) KWO_HeapVarHashResize();
  KWO_VARIABLE *src = value;
  KWO_VARIABLE *copy = nullptr;
  if (src && !(flags & KWO_HVNEW_MOVE) && (src->flags & VAR_DYNAMIC) && !(src->flags & VAR_TEMPORARY)) {
    copy = KWO_Gettmp();
    KWO_VarCopy(src, copy);
    src = copy;
  }
  auto *hv = static_cast<KWO_HEAPVAR *>(
      KWO_LinkNodeAlloc(&g_pool, 20, sizeof(KWO_HEAPVAR), "heap variable memory", action, nullptr));
  if (!hv) {
    if (copy) KWO_Deltmp(copy);
    return nullptr;
  }
  std::memset(hv, 0, sizeof *hv);
  hv->flags = type == 0 ? 0u : (type == TYP_POINTER ? uint32_t{KWO_HV_POINTER} : uint32_t{KWO_HV_OBJECT});
  hv->refcount = (flags & KWO_HVNEW_REFCOUNT0) ? 0 : 1;
  if (flags & KWO_HVNEW_EXEMPT) hv->flags |= KWO_HV_EXEMPT;
  hv->id = issue_id(action);
  if (!hv->id) {
    KWO_LinkNodeFree(&g_pool, hv, sizeof(KWO_HEAPVAR));
    if (copy) KWO_Deltmp(copy);
    return nullptr;
  }
  chain_insert(g_buckets, g_size, hv);
  if (hv->flags & KWO_HV_POINTER)
    ++g_pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    ++g_objects;
  ++g_total;
  if (src && src->type != TYP_UNDEFINED) {
    KWO_VarCopy_strip(src, &hv->value, (flags & KWO_HVNEW_MOVE) || copy ? 1 : 0);
    if (copy) KWO_Deltmp(copy);
  } else {
    hv->value.flags = VAR_NULL;
    if (copy) KWO_Deltmp(copy);
  }
  if (g_total > g_threshold) KWO_HeapVarHashResize();
  return hv;
}

KWO_EXPORT void KWO_HeapVarDelete(KWO_HVID id, KWO_HEAPVAR **link, int verbose) {
  KWO_HEAPVAR **at;
  if (id) {
    at = find_link(id);
    if (!at) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "attempt to delete nonexistent pointer from hash table");
  } else {
    at = &(*link)->next;
  }
  if (verbose) {
    KWO_HEAPVAR *hv = *at;
    KWO_HelpVariableLine(0x0C, &hv->value, nullptr, nullptr,
                         KWO_HeapVarName(hv->id, (hv->flags & KWO_HV_POINTER) != 0, 1), nullptr);
  }
  delete_at(at);
}

KWO_EXPORT const char *KWO_HeapVarName(KWO_HVID id, int is_pointer, int look_up) {
  static char bufs[4][1128];
  static int next = 0;
  char *buf = bufs[next];
  next = (next + 1) % 4;
  if (id == 0) {
    std::snprintf(buf, sizeof bufs[0], "%s", is_pointer ? "<NullPointer>" : "<NullObject>");
  } else if (is_pointer) {
    std::snprintf(buf, sizeof bufs[0], "<PtrHeapVar%u>", id);
  } else {
    KWO_HEAPVAR *hv = look_up ? KWO_HeapVarHashFind(id) : nullptr;
    if (hv && (hv->flags & KWO_HV_OBJECT)) {
      const char *cls = "";
      if (hv->value.type == TYP_STRUCT && hv->value.value.s.sdef && hv->value.value.s.sdef->id)
        cls = hv->value.value.s.sdef->id->name;
      std::snprintf(buf, sizeof bufs[0], "<ObjHeapVar%u(%s)>", id, cls);
    } else if (hv && (hv->flags & KWO_HV_POINTER)) {
      std::snprintf(buf, sizeof bufs[0], "<PtrHeapVar%u>", id);
    } else {
      if (hv) KWO_Message(KWO_M_INTERR, MSG_RET, "Object reference refers to non-object heap variable");
      std::snprintf(buf, sizeof bufs[0], "<ObjHeapVar%u>", id);
    }
  }
  return buf;
}

KWO_EXPORT KWO_MEMINT KWO_HeapVarNum(void) { return g_total; }

KWO_EXPORT KWO_MEMINT KWO_HeapVarPreAlloc(KWO_MEMINT n, int action) {
  KWO_MEMINT held = KWO_LinkNodeFreeLength(&g_pool);
  if (held < n) {
    KWO_MEMINT add = n - held > 20 ? n - held : 20;
    KWO_LinkNodePreAlloc(&g_pool, static_cast<int>(add), sizeof(KWO_HEAPVAR), "preallocating pointer record memory",
                         action, nullptr);
  }
  return g_pool.total;
}

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarFromVar(KWO_VARIABLE *value_address) {
  for (KWO_MEMINT b = 0; b < g_size; ++b)
    for (KWO_HEAPVAR *hv = g_buckets[b]; hv; hv = hv->next)
      if (&hv->value == value_address) return hv;
  return nullptr;
}

KWO_EXPORT KWO_HVID KWO_HeapVarScalar(int type, KWO_VARIABLE *var) {
  if (type != TYP_POINTER && type != TYP_OBJREF)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in KWO_HeapVarScalar()");
  if (var->type != type) KWO_MessageVarError(type == TYP_POINTER ? KWO_M_REQPTR : KWO_M_REQOBJREF, var, MSG_LONGJMP);
  if (!(var->flags & VAR_NOT_SCALAR)) return var->value.hvid;
  if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
  if (var->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
  KWO_HVID id;
  std::memcpy(&id, var->value.arr->data, sizeof id);
  return id;
}

KWO_EXPORT uint32_t KWO_HeapVarUpdateCounts(KWO_HEAPVAR *hv) {
  if (hv->flags & KWO_HV_POINTER)
    ++g_pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    ++g_objects;
  return hv->flags;
}

KWO_EXPORT void KWO_HeapVarResetSession(void) {
  for (KWO_MEMINT b = 0; b < g_size; ++b)
    while (g_buckets[b]) delete_at(&g_buckets[b]);
  g_counter = 0;
}

KWO_EXPORT void KWO_HeapVarHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  KWO_ToutPrintf(0x0C, "Heap Variables:");
  KWO_ToutPrintf(0x0C, "    # Pointer: %lld", static_cast<long long>(g_pointers));
  KWO_ToutPrintf(0x0C, "    # Object : %lld", static_cast<long long>(g_objects));
  if (opts && opts->brief && argc == 0) {
    int32_t bytes = 0;
    for (KWO_MEMINT b = 0; b < g_size; ++b)
      for (KWO_HEAPVAR *hv = g_buckets[b]; hv; hv = hv->next)
        bytes = static_cast<int32_t>(static_cast<uint32_t>(bytes) + static_cast<uint32_t>(KWO_VarDataSize(&hv->value)));
    KWO_ToutPrintf(0x0C, "    # Bytes Heap Memory:  %d", bytes);
    return;
  }
  if (g_total == 0) return;
  KWO_Tout(0x04, "", 0);  // end the current output line
  for (KWO_MEMINT b = 0; b < g_size; ++b)
    for (KWO_HEAPVAR *hv = g_buckets[b]; hv; hv = hv->next) {
      if (!KWO_ToutMoreContinue()) return;
      char name[64];
      std::snprintf(name, sizeof name, "<%sHeapVar%u>  refcount=%d", (hv->flags & KWO_HV_POINTER) ? "Ptr" : "Obj",
                    hv->id, hv->refcount);
      KWO_HelpVariableLine(0x0C, &hv->value, nullptr, nullptr, name, nullptr);
    }
}

KWO_EXPORT void KWO_HeapVarSearch(int kind_mask, KWO_VARIABLE *value, KWO_HEAPVAR_SEARCH_CB fn, void *arg) {
  search_value(kind_mask, value, fn, arg);
}

KWO_EXPORT void KWO_HeapIncrRefCount(const KWO_HVID *ids, KWO_MEMINT n) {
  if (g_counting_off || !g_buckets) return;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_HVID id;
    std::memcpy(&id, ids + i, sizeof id);
    if (!id) continue;
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->refcount++;
  }
}

KWO_EXPORT void KWO_HeapDecrRefCount(const KWO_HVID *ids, KWO_MEMINT n) {
  if (g_counting_off || !g_buckets) return;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_HVID id;
    std::memcpy(&id, ids + i, sizeof id);
    if (!id) continue;
    KWO_HEAPVAR **link = find_link(id);
    if (!link) continue;
    KWO_HEAPVAR *hv = *link;
    if (--hv->refcount > 0) continue;
    if (hv->flags & (KWO_HV_EXEMPT | KWO_HV_FREE_MARK)) continue;
    if (hv->refcount < 0)
      KWO_Message(KWO_M_HEAPVAR_NEGREFCOUNT, MSG_LONGJMP, KWO_HeapVarName(id, (hv->flags & KWO_HV_POINTER) != 0, 1),
                  hv->refcount);
    // Exempt while it is being destroyed, so that references reached from
    // its own value cannot destroy it a second time.
    hv->flags |= KWO_HV_EXEMPT;
    // Freeing the value may change the chains; look the record up again.
    KWO_HeapVarDelete(id, nullptr, 0);
  }
}

KWO_EXPORT void KWO_HeapRefCountSuspend(int resume, int full) {
  if (!resume) {
    g_saved_setting = full ? 0 : g_counting_off;
    g_counting_off = 1;
  } else {
    g_counting_off = g_saved_setting;
  }
}

KWO_EXPORT int KWO_HeapRefCount_IsEnabled(void) { return g_counting_off ? 0 : 1; }

}  // extern "C"
