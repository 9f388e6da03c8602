// Heap variables: the records behind POINTER and OBJREF values, the hash
// table that finds them by identifier, identifier issue, names, counters and
// HELP listings, the session reset of the heap, and reference counting with
// destruction at zero.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <unordered_set>
#include <vector>

#include "kwo.h"
#include "objects/collection_save.h"
#include "objects/heap_fast.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"
#include "runtime/pool_slices.h"

namespace kwo_heap {

// The record found last: method calls look the same object up several times
// (heap_fast.h reads it inline).
KWO_HEAPVAR *g_last_found = nullptr;
// Set while reference counts stand still (heap_fast.h reads it inline).
int g_counting_off = 0;
// The open store holds, and whether a destruction waits for them (StoreHold).
int g_store_holds = 0;
bool g_store_waiting = false;
// Set while the interpreter recovers from an error (ErrorRecovery).
int g_recovering = 0;

namespace {

Table g_table{};
KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
int g_saved_setting = 0;
KWO_HVID g_debug_id = 0;
// A zeroed table of n address slots. A large one is mapped for itself
// (zero pages from the system, no clearing pass) and its pages are made
// over the thread pool side by side (a RESTORE asks for room for a million
// records at once); it goes back to the system when dropped.
class CellTable {
 public:
  CellTable() = default;
  explicit CellTable(size_t n) : n_(n) {
    const size_t bytes = n * sizeof(uintptr_t);
    if (bytes < kMapped) {
      p_ = new uintptr_t[n]();
      return;
    }
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    p_ = static_cast<uintptr_t *>(m);
    kwo_pool::prefault(p_, bytes);
  }
  CellTable(const CellTable &) = delete;
  CellTable &operator=(const CellTable &) = delete;
  CellTable(CellTable &&o) noexcept : p_(o.p_), n_(o.n_) {
    o.p_ = nullptr;
    o.n_ = 0;
  }
  CellTable &operator=(CellTable &&o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }
  ~CellTable() {
    if (!p_) return;
    if (n_ * sizeof(uintptr_t) < kMapped) delete[] p_;
    else munmap(p_, n_ * sizeof(uintptr_t));
  }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  uintptr_t &operator[](size_t i) { return p_[i]; }
  const uintptr_t &operator[](size_t i) const { return p_[i]; }

 private:
  static constexpr size_t kMapped = (size_t)4 << 20;
  uintptr_t *p_ = nullptr;
  size_t n_ = 0;
};

// Addresses of the value cells of the records in the table: an open
// addressing set (linear probing, deletion by shifting back), so that making
// and dropping a record allocates nothing and touches one slot or two.
class CellSet {
 public:
  void insert(uintptr_t a) {
    if ((n_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(a);
    while (slots_[i] && slots_[i] != a) i = (i + 1) & mask_;
    if (!slots_[i]) {
      slots_[i] = a;
      ++n_;
    }
  }
  // Room for n entries without growing.
  void reserve(size_t n) {
    size_t cap = slots_.empty() ? 1024 : slots_.size();
    while ((n + 1) * 2 > cap) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }
  bool count(uintptr_t a) const {
    if (slots_.empty()) return false;
    for (size_t i = home(a); slots_[i]; i = (i + 1) & mask_)
      if (slots_[i] == a) return true;
    return false;
  }
  void erase(uintptr_t a) {
    if (slots_.empty()) return;
    size_t i = home(a);
    while (slots_[i] && slots_[i] != a) i = (i + 1) & mask_;
    if (!slots_[i]) return;
    --n_;
    // Entries after the hole that could live in it move back into it.
    for (size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
      size_t h = home(slots_[j]);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = 0;
  }

 private:
  // Records come from pooled blocks, so neighbouring records get
  // neighbouring slots: making and dropping many of them stays in cache.
  size_t home(uintptr_t a) const { return static_cast<size_t>((a >> 4) ^ (a >> 24)) & mask_; }
  void grow() { rehash(slots_.empty() ? 1024 : slots_.size() * 2); }
  void rehash(size_t cap) {
    CellTable old(cap);
    std::swap(old, slots_);
    mask_ = slots_.size() - 1;
    n_ = 0;
    for (size_t i = 0; i < old.size(); i++)
      if (old[i]) insert(old[i]);
  }
  CellTable slots_;
  size_t mask_ = 0, n_ = 0;
};
CellSet g_value_cells;

// Heap variables whose count reached 0 while the value of another record was
// being released: they are destroyed by the outermost release, one after the
// other, so that a long chain of pointers or objects (each holding the next)
// does not deepen the native stack. Entries below g_base belong to an outer
// level of program code (a CLEANUP method running while a chain is drained).
std::vector<KWO_HVID> g_pending;
int g_free_depth = 0;
bool g_draining = false;
size_t g_base = 0;
// Where the records released under the open store holds begin in g_pending.
size_t g_store_mark = 0;

void chain_insert(KWO_HEAPVAR **buckets, KWO_MEMINT size, KWO_HEAPVAR *hv) {
  KWO_HEAPVAR **link = &buckets[hv->id % static_cast<KWO_ULONG64>(size)];
  while (*link && (*link)->id > hv->id) link = &(*link)->next;
  hv->next = *link;
  *link = hv;
}

// Issues the next identifier; 0 after reporting that none is left.
KWO_HVID issue_id(int action) {
  bool passed_zero = false;
  for (;;) {
    ++g_table.counter;
    if (g_table.counter == 0) {
      g_table.wrapped = true;
      if (passed_zero) {
        KWO_Message(KWO_M_HEAPVAR_NOMOREIDS, action);
        return 0;
      }
      passed_zero = true;
      continue;
    }
    if (g_table.wrapped && find_link(g_table.counter)) continue;
    return g_table.counter;
  }
}

const char *class_name_of(KWO_HEAPVAR *hv) {
  const KWO_VARIABLE &v = hv->value;
  if (v.type == TYP_STRUCT && v.value.s.sdef && v.value.s.sdef->id) return v.value.s.sdef->id->name;
  return "";
}

// A constant scalar cell naming one heap variable, as the routines of the
// language receive it.
KWO_VARIABLE id_cell(int type, KWO_HVID id) {
  KWO_VARIABLE cell{};
  cell.type = static_cast<UCHAR>(type);
  cell.flags = VAR_CONSTANT;
  cell.value.hvid = id;
  return cell;
}

void free_pointer(KWO_HVID id) {
  KWO_VARIABLE cell = id_cell(TYP_POINTER, id);
  KWO_VARIABLE *argv[1] = {&cell};
  KWO_PtrFree(1, argv, nullptr);
}

void destroy_now(KWO_HVID id, bool object) {
  if (object) {
    KWO_VARIABLE cell = id_cell(TYP_OBJREF, id);
    KWO_VARIABLE *argv[1] = {&cell};
    KWO_ObjDestroy(1, argv, nullptr);
  } else {
    free_pointer(id);
  }
}

// Whether another error is on its way: unwinding the native stack, or
// being recovered by the interpreter.
bool error_underway() { return std::uncaught_exceptions() > 0 || g_recovering > 0; }

// Destroys the pending records of the current level; the first error is
// passed on after all of them are done.
void drain() {
  if (g_draining || g_free_depth > 0 || g_store_holds > 0) return;
  struct Draining {
    Draining() { g_draining = true; }
    ~Draining() { g_draining = false; }
  } draining;
  std::exception_ptr first;
  while (g_pending.size() > g_base) {
    KWO_HVID next = g_pending.back();
    g_pending.pop_back();
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(next);
    if (!hv) continue;
    if (hv->refcount > 0) {
      // Referenced again in the meantime (by a CLEANUP method): it stays.
      hv->flags &= ~static_cast<uint32_t>(KWO_HV_EXEMPT);
      continue;
    }
    try {
      destroy_now(next, (hv->flags & KWO_HV_OBJECT) != 0);
    } catch (kwo::LongJump &) {
      if (!first) first = std::current_exception();
    }
  }
  // Called from a destructor while another error unwinds, the first error
  // of the CLEANUP methods is dropped: two at once would end the process.
  // It gives way to an error the interpreter is recovering from as well.
  if (first && !error_underway()) std::rethrow_exception(first);
}

void session_reset_callbacks(KWO_OBJDEF *cls, KWO_HEAPVAR *hv, int depth) {
  if (!cls || depth > 256) return;
  for (int i = 0; i < cls->n_super; ++i) {
    KWO_OBJDEF *sc = KWO_ObjSuperclass(cls, i);
    if (!sc) continue;
    if (sc->session_reset) sc->session_reset(hv);
    session_reset_callbacks(sc, hv, depth + 1);
  }
}

}  // namespace

Table &table() { return g_table; }

KWO_HEAPVAR **find_link(KWO_HVID id) {
  if (!g_table.buckets) return nullptr;
  // Bucket counts stay below 2^32, so a 32-bit remainder serves.
  KWO_HEAPVAR **link = &g_table.buckets[id % static_cast<uint32_t>(g_table.size)];
  while (*link && (*link)->id > id) link = &(*link)->next;
  return (*link && (*link)->id == id) ? link : nullptr;
}

// The record of id, tried first as the one found last (a method call takes
// and gives back its SELF reference to the object just looked up); the
// chain walk stays out of line.
__attribute__((noinline)) KWO_HEAPVAR *find_in_chain(KWO_HVID id) {
  KWO_HEAPVAR **link = find_link(id);
  return link ? (g_last_found = *link) : nullptr;
}
inline KWO_HEAPVAR *find_quick(KWO_HVID id) {
  KWO_HEAPVAR *hv = g_last_found;
  return hv && hv->id == id ? hv : find_in_chain(id);
}

KWO_HVID issue_unrecorded_id(int action) { return issue_id(action); }

KWO_HVID issue_unrecorded_run(KWO_HVID n) {
  if (g_table.wrapped || n == 0 || g_table.counter > ~KWO_HVID{0} - n) return 0;
  KWO_HVID first = g_table.counter + 1;
  g_table.counter += n;
  return first;
}

KWO_HEAPVAR *alloc_record(int type, int action) {
  auto *hv = static_cast<KWO_HEAPVAR *>(
      KWO_LinkNodeAlloc(&g_pool, 20, sizeof(KWO_HEAPVAR), "heap variable memory", action, nullptr));
  if (!hv) return nullptr;
  std::memset(hv, 0, sizeof *hv);
  hv->flags = type == 0 ? 0u : (type == TYP_POINTER ? uint32_t{KWO_HV_POINTER} : uint32_t{KWO_HV_OBJECT});
  if (g_table.sweeping) hv->flags |= KWO_HV_REACHED;
  return hv;
}

void link_record(KWO_HEAPVAR *hv) {
  chain_insert(g_table.buckets, g_table.size, hv);
  g_value_cells.insert(reinterpret_cast<uintptr_t>(&hv->value));
  if (hv->flags & KWO_HV_POINTER)
    ++g_table.pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    ++g_table.objects;
  ++g_table.total;
  ++g_table.changes;
}

void record_made(KWO_HEAPVAR *hv) {
  KWO_HVID id = hv->id;
  if (g_table.total > g_table.threshold) KWO_HeapVarHashResize();
  if (g_debug_id && id == g_debug_id) {
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_INFO,
                KWO_HeapVarName(id, (hv->flags & KWO_HV_POINTER) != 0, hv->value.type != TYP_UNDEFINED));
    KWO_Traceback("Allocated at", 0x1);
  }
}

KWO_HEAPVAR *new_record_as(KWO_HVID id, int action) {
  if (!g_table.buckets) KWO_HeapVarHashResize();
  KWO_HEAPVAR *hv = alloc_record(0, action);
  if (!hv) return nullptr;
  hv->id = id;
  hv->value.flags = VAR_NULL;
  link_record(hv);
  record_made(hv);
  return hv;
}

// Rebuilds the table with new_size buckets.
void table_resize(KWO_MEMINT new_size, int action) {
  auto *nb = static_cast<KWO_HEAPVAR **>(
      KWO_MemAlloc(static_cast<KWO_UMEMINT>(new_size) * sizeof(KWO_HEAPVAR *), "heap variable hash table", action));
  if (!nb) return;
  std::memset(nb, 0, static_cast<size_t>(new_size) * sizeof(KWO_HEAPVAR *));
  if (g_table.buckets) {
    for (KWO_MEMINT b = 0; b < g_table.size; ++b) {
      KWO_HEAPVAR *hv = g_table.buckets[b];
      while (hv) {
        KWO_HEAPVAR *next = hv->next;
        chain_insert(nb, new_size, hv);
        hv = next;
      }
    }
    KWO_MemFree(g_table.buckets);
  }
  g_table.buckets = nb;
  g_table.size = new_size;
  g_table.threshold = static_cast<int32_t>(2 * new_size);
  ++g_table.generation;
}

void reserve_records(KWO_MEMINT n) {
  if (!g_table.buckets) KWO_HeapVarHashResize();
  KWO_HeapVarPreAlloc(n, MSG_LONGJMP);
  const KWO_MEMINT want = g_table.total + n;
  // The size the table would reach growing record by record, reached at once.
  KWO_MEMINT size = g_table.size;
  while (want > 2 * size) {
    KWO_MEMINT next = KWO_HashTableNextSize(static_cast<int>(size));
    if (next == size) break;
    size = next;
  }
  if (size != g_table.size) table_resize(size, MSG_LONGJMP);
  g_value_cells.reserve(static_cast<size_t>(want));
}

KWO_HEAPVAR *unlink_at(KWO_HEAPVAR **link) {
  KWO_HEAPVAR *hv = *link;
  g_value_cells.erase(reinterpret_cast<uintptr_t>(&hv->value));
  if (g_last_found == hv) g_last_found = nullptr;
  *link = hv->next;
  hv->next = nullptr;
  if (hv->flags & KWO_HV_POINTER)
    --g_table.pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    --g_table.objects;
  --g_table.total;
  ++g_table.changes;
  return hv;
}

// Pointer records freed while their value was on the operand stack of a
// running statement (`(*p)[i] = f()` where f frees p): out of the table, so
// invisible to the program, but not given back for reuse until the statement
// lets go, so that a store or read through the stack lands in this dead
// record, never in a heap variable made since.
std::vector<KWO_HEAPVAR *> g_kept_records;
extern std::vector<KWO_HVID> g_deferred;

void pending_changed() {
  KWO_HeapPendingFreeCount = static_cast<int>(g_deferred.size() + g_kept_records.size());
}

void give_back(KWO_HEAPVAR *hv) {
  if ((hv->flags & KWO_HV_DEREFERENCED) && KWO_InterpStackHoldsCell(&hv->value)) {
    hv->id = 0;
    g_kept_records.push_back(hv);
    pending_changed();
    return;
  }
  KWO_LinkNodeFree(&g_pool, hv, sizeof(KWO_HEAPVAR));
}

// Gives back the kept records no statement holds any more (all of them when
// no statement runs). Whatever was stored into one since is released.
void release_kept(bool all) {
  if (g_kept_records.empty()) return;
  std::vector<KWO_HEAPVAR *> kept;
  kept.swap(g_kept_records);
  std::vector<KWO_HEAPVAR *> done;
  for (KWO_HEAPVAR *hv : kept) {
    if (!all && KWO_InterpStackHoldsCell(&hv->value))
      g_kept_records.push_back(hv);
    else
      done.push_back(hv);
  }
  pending_changed();
  // Every value goes before the objects it held are destroyed: a CLEANUP
  // that fails leaves no kept record unreleased.
  StoreHold hold;
  for (KWO_HEAPVAR *hv : done) {
    struct Back {
      KWO_HEAPVAR *hv;
      ~Back() { KWO_LinkNodeFree(&g_pool, hv, sizeof(KWO_HEAPVAR)); }
    } back{hv};
    KWO_Delvar(&hv->value);
  }
}

void release_record(KWO_HEAPVAR *hv) {
  // The records this value releases are destroyed last pushed first: their
  // order is turned round so that they go in the order the value holds them,
  // each with what it holds in turn before the next (as a nested release).
  struct Order {
    size_t mark = g_pending.size();
    ~Order() {
      if (g_pending.size() > mark) std::reverse(g_pending.begin() + static_cast<std::ptrdiff_t>(mark), g_pending.end());
    }
  };
  try {
    Order order;
    struct Back {
      KWO_HEAPVAR *hv;
      ~Back() { give_back(hv); }
    } back{hv};
    struct Depth {
      Depth() { ++g_free_depth; }
      ~Depth() { --g_free_depth; }
    } depth;
    if (hv->flags & KWO_HV_NATIVE_FORM) kwo_coll::drop_native_form(hv);
    KWO_Delvar(&hv->value);
  } catch (kwo::LongJump &) {
    try {
      drain();
    } catch (kwo::LongJump &) {
      // the first error is the one passed on
    }
    throw;
  }
  drain();
}

UserCodeScope::UserCodeScope()
    : depth(g_free_depth), draining(g_draining), base(g_base), holds(g_store_holds), waiting(g_store_waiting),
      mark(g_store_mark), recovering(g_recovering) {
  g_free_depth = 0;
  g_draining = false;
  g_base = g_pending.size();
  g_store_holds = 0;
  g_store_waiting = false;
  g_recovering = 0;
}

UserCodeScope::~UserCodeScope() {
  g_free_depth = depth;
  g_draining = draining;
  g_base = base;
  g_store_holds = holds;
  g_store_waiting = waiting;
  g_store_mark = mark;
  g_recovering = recovering;
}

void release_held() {
  g_store_waiting = false;
  // Within a release in progress, that release orders and destroys them.
  if (g_draining || g_free_depth > 0) return;
  // Destroyed last pushed first: turned round, they go in release order.
  if (g_pending.size() > g_store_mark)
    std::reverse(g_pending.begin() + static_cast<std::ptrdiff_t>(g_store_mark), g_pending.end());
  if (!error_underway()) {
    drain();
    return;
  }
  // The work failed: its releases still go, and what they raise gives way
  // to the error on its way.
  try {
    drain();
  } catch (...) {
  }
}

void unlink_and_free(KWO_HEAPVAR **link) { release_record(unlink_at(link)); }

void help_line(KWO_HEAPVAR *hv) {
  KWO_HelpVariableLine(0x0C, &hv->value, nullptr, nullptr,
                       KWO_HeapVarName(hv->id, (hv->flags & KWO_HV_POINTER) != 0, 1), nullptr);
}

void set_debug_id(KWO_HVID id) { g_debug_id = id; }
void set_counting(bool on) { g_counting_off = on ? 0 : 1; }

void set_counter(KWO_HVID counter, bool wrapped) {
  g_table.counter = counter;
  g_table.wrapped = wrapped;
}

// Pointers whose free waits (PTR_FREE or a count reaching 0 while a running
// routine has the value bound to a parameter).
std::vector<KWO_HVID> g_deferred;

void defer_free(KWO_HVID id) {
  for (KWO_HVID d : g_deferred)
    if (d == id) return;
  g_deferred.push_back(id);
  pending_changed();
}

}  // namespace kwo_heap

int KWO_HeapPendingFreeCount = 0;

KWO_EXPORT void KWO_HeapRunPendingFrees(void) {
  using kwo_heap::g_deferred;
  kwo_heap::release_kept(false);
  if (g_deferred.empty()) return;
  std::vector<KWO_HVID> ids;
  ids.swap(g_deferred);
  size_t i = 0;
  // An error from freeing (a CLEANUP reached through the value) leaves the
  // rest waiting and is passed on.
  struct Requeue {
    std::vector<KWO_HVID> &ids;
    size_t &next;
    ~Requeue() {
      for (size_t k = next; k < ids.size(); ++k) g_deferred.push_back(ids[k]);
      kwo_heap::pending_changed();
    }
  } requeue{ids, i};
  while (i < ids.size()) {
    KWO_HVID id = ids[i++];
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    if (!hv || !(hv->flags & KWO_HV_POINTER)) continue;
    if (KWO_FrameBindsCell(&hv->value)) {
      g_deferred.push_back(id);
      continue;
    }
    hv->value.flags2 = static_cast<UCHAR>(hv->value.flags2 & ~0x2);
    kwo_heap::free_pointer(id);
  }
}

using kwo_heap::g_table;

extern "C" {

KWO_EXPORT void KWO_HeapVarHashResize(void) {
  KWO_MEMINT new_size;
  int action;
  if (!g_table.buckets) {
    new_size = 1051;
    action = MSG_EXIT;
  } else {
    new_size = KWO_HashTableNextSize(static_cast<int>(g_table.size));
    action = MSG_RET;
    if (new_size == g_table.size) {
      g_table.threshold = 2147483647;
      return;
    }
  }
  kwo_heap::table_resize(new_size, action);
}

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarHashFind(KWO_HVID id) { return kwo_heap::find_quick(id); }

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarNew(int type, KWO_VARIABLE *value, int flags, int action) {
  if (!g_table.buckets) KWO_HeapVarHashResize();
  KWO_VARIABLE *src = value;
  KWO_VARIABLE *copy = nullptr;
  if (src && !(flags & KWO_HVNEW_MOVE) && (src->flags & VAR_DYNAMIC) && !(src->flags & VAR_TEMPORARY)) {
    copy = KWO_Gettmp();
    KWO_VarCopy(src, copy);
    src = copy;
  }
  struct TmpBack {
    KWO_VARIABLE *v;
    ~TmpBack() {
      if (v) KWO_Deltmp(v);
    }
  } tmp_back{copy};
  KWO_HEAPVAR *hv = kwo_heap::alloc_record(type, action);
  if (!hv) return nullptr;
  hv->refcount = (flags & KWO_HVNEW_REFCOUNT0) ? 0 : 1;
  if (flags & KWO_HVNEW_EXEMPT) hv->flags |= KWO_HV_EXEMPT;
  hv->id = kwo_heap::issue_id(action);
  if (!hv->id) {
    KWO_LinkNodeFree(&kwo_heap::g_pool, hv, sizeof(KWO_HEAPVAR));
    return nullptr;
  }
  kwo_heap::link_record(hv);
  if (src && src->type != TYP_UNDEFINED) {
    KWO_VarCopy_strip(src, &hv->value, ((flags & KWO_HVNEW_MOVE) || copy) ? 1 : 0);
  } else {
    hv->value.flags = VAR_NULL;
  }
  kwo_heap::record_made(hv);
  return hv;
}

KWO_EXPORT void KWO_HeapVarDelete(KWO_HVID id, KWO_HEAPVAR **link, int verbose) {
  KWO_HEAPVAR **at;
  if (id) {
    at = kwo_heap::find_link(id);
  } else {
    at = (link && *link) ? link : nullptr;
    if (at) id = (*at)->id;
  }
  if (!at) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "attempt to delete nonexistent pointer from hash table");
  if (verbose) {
    // The HELP line may run an object's _OVERLOADHELP, which may change the
    // chains: the record is found again afterwards.
    kwo_heap::help_line(*at);
    at = kwo_heap::find_link(id);
    if (!at) return;
  }
  kwo_heap::unlink_and_free(at);
}

KWO_EXPORT const char *KWO_HeapVarName(KWO_HVID id, int is_pointer, int look_up) {
  char *buf = KWO_NameBuffer();
  constexpr size_t kMax = 1128;  // 1127 characters and the terminator
  if (id == 0) {
    std::snprintf(buf, kMax, "%s", is_pointer ? "<NullPointer>" : "<NullObject>");
  } else if (is_pointer) {
    std::snprintf(buf, kMax, "<PtrHeapVar%u>", id);
  } else {
    KWO_HEAPVAR *hv = look_up ? KWO_HeapVarHashFind(id) : nullptr;
    if (hv && (hv->flags & KWO_HV_OBJECT)) {
      std::snprintf(buf, kMax, "<ObjHeapVar%u(%s)>", id, kwo_heap::class_name_of(hv));
    } else if (hv && (hv->flags & KWO_HV_POINTER)) {
      std::snprintf(buf, kMax, "<PtrHeapVar%u>", id);
    } else {
      if (hv) KWO_Message(KWO_M_INTERR, MSG_RET, "Object reference refers to non-object heap variable");
      std::snprintf(buf, kMax, "<ObjHeapVar%u>", id);
    }
  }
  return buf;
}

KWO_EXPORT KWO_MEMINT KWO_HeapVarNum(void) { return g_table.total; }

KWO_EXPORT KWO_MEMINT KWO_HeapVarPreAlloc(KWO_MEMINT n, int action) {
  KWO_MEMINT held = KWO_LinkNodeFreeLength(&kwo_heap::g_pool);
  if (held < n) {
    KWO_MEMINT add = n - held > 20 ? n - held : 20;
    KWO_LinkNodePreAlloc(&kwo_heap::g_pool, static_cast<int>(add), sizeof(KWO_HEAPVAR),
                         "preallocating pointer record memory", action, nullptr);
  }
  return kwo_heap::g_pool.total;
}

KWO_EXPORT int KWO_HeapVarOrderedTraverse(int (*callback)(KWO_HEAPVAR *hv, void *user), void *user) {
  KWO_RBTREE *tree = KWO_RBtreeHeapVarGCExclude;
  if (!tree) return 0;
  KWO_RBtreeClear(tree, nullptr, nullptr);
  struct Empty {
    KWO_RBTREE *t;
    ~Empty() { KWO_RBtreeClear(t, nullptr, nullptr); }
  } empty{tree};
  for (KWO_MEMINT b = 0; b < g_table.size; ++b)
    for (KWO_HEAPVAR *hv = g_table.buckets[b]; hv; hv = hv->next)
      if (!KWO_RBtreeInsert_Int(tree, static_cast<KWO_LONG>(hv->id), hv, nullptr, MSG_SUPPRESS, nullptr)) return 0;
  struct Walk {
    int (*cb)(KWO_HEAPVAR *, void *);
    void *user;
    int last;
  } walk{callback, user, 1};
  KWO_RBtreeTraverse_Int(tree, &walk, [](KWO_LONG, void *value, void *u) -> int {
    auto *w = static_cast<Walk *>(u);
    w->last = w->cb(static_cast<KWO_HEAPVAR *>(value), w->user);
    return w->last;
  });
  return walk.last;
}

KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarFromVar(KWO_VARIABLE *value_address) {
  // Every function return asks this of its result, so it is a set lookup
  // rather than a walk of the table.
  if (!kwo_heap::g_value_cells.count(reinterpret_cast<uintptr_t>(value_address))) return nullptr;
  return reinterpret_cast<KWO_HEAPVAR *>(reinterpret_cast<char *>(value_address) - offsetof(KWO_HEAPVAR, value));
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
    ++g_table.pointers;
  else if (hv->flags & KWO_HV_OBJECT)
    ++g_table.objects;
  return hv->flags;
}

KWO_EXPORT void KWO_HeapVarResetSession(void) {
  // Freeing the values must not destroy other records on the way; the
  // executive suspends counting around the reset, and so does this walk.
  int saved = kwo_heap::g_counting_off;
  kwo_heap::g_counting_off = 1;
  struct Restore {
    int saved;
    ~Restore() { kwo_heap::g_counting_off = saved; }
  } restore{saved};
  for (KWO_MEMINT b = 0; b < g_table.size; ++b) {
    while (KWO_HEAPVAR *hv = g_table.buckets[b]) {
      if (hv->flags & KWO_HV_OBJECT) {
        if (KWO_OBJDEF *cls = KWO_ObjClassOf(hv)) {
          if (cls->session_reset) cls->session_reset(hv);
          kwo_heap::session_reset_callbacks(cls, hv, 0);
        }
        // The callbacks may have changed the chain.
        if (g_table.buckets[b] != hv) continue;
      }
      kwo_heap::unlink_and_free(&g_table.buckets[b]);
    }
  }
  kwo_heap::g_pending.clear();
  kwo_heap::g_store_waiting = false;
  kwo_heap::g_deferred.clear();
  kwo_heap::release_kept(true);
  KWO_HeapPendingFreeCount = 0;
  kwo_heap::g_base = 0;
  g_table.counter = 0;
  kwo_heap::g_debug_id = 0;
}

KWO_EXPORT void KWO_HeapVarHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  KWO_ToutPrintf(0x0C, "Heap Variables:");
  KWO_ToutPrintf(0x0C, "    # Pointer: %lld", static_cast<long long>(g_table.pointers));
  KWO_ToutPrintf(0x0C, "    # Object : %lld", static_cast<long long>(g_table.objects));
  if (opts && opts->brief && argc == 0) {
    uint32_t bytes = 0;
    for (KWO_MEMINT b = 0; b < g_table.size; ++b)
      for (KWO_HEAPVAR *hv = g_table.buckets[b]; hv; hv = hv->next)
        bytes += static_cast<uint32_t>(KWO_VarDataSize(&hv->value));
    KWO_ToutPrintf(0x0C, "    # Bytes Heap Memory:  %d", static_cast<int32_t>(bytes));
    return;
  }
  if (g_table.total == 0) return;
  KWO_Tout(KWO_TOUT_F_NLPRE, "", 0);  // end the current output line
  // A value's _OVERLOADHELP may make or free heap variables and resize the
  // table: the ids are taken first and each record is looked up again.
  std::vector<KWO_HVID> ids;
  ids.reserve(static_cast<size_t>(g_table.total));
  for (KWO_MEMINT b = 0; b < g_table.size; ++b)
    for (KWO_HEAPVAR *hv = g_table.buckets[b]; hv; hv = hv->next) ids.push_back(hv->id);
  for (KWO_HVID id : ids) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    if (!hv) continue;
    if (KWO_ToutMoreStop()) return;
    char name[64];
    std::snprintf(name, sizeof name, "<%sHeapVar%u>  refcount=%d", (hv->flags & KWO_HV_POINTER) ? "Ptr" : "Obj",
                  hv->id, hv->refcount);
    KWO_HelpVariableLine(0x0C, &hv->value, nullptr, nullptr, name, nullptr);
  }
}

KWO_EXPORT int KWO_HeapVarStatus(void) {
  static int counted;
  counted = 0;
  KWO_HashTableHelp(reinterpret_cast<void **>(g_table.buckets), static_cast<int>(g_table.size), "Heap Variable",
                    [](int total) { counted = total; }, nullptr);
  KWO_ToutPrintf(0x0C, "    Unused Heap Variable Structs:  %d/%d",
                 static_cast<int>(KWO_LinkNodeFreeLength(&kwo_heap::g_pool)), static_cast<int>(kwo_heap::g_pool.total));
  KWO_LINK_POOL *mp = KWO_ObjMethodEntryPool();
  KWO_ToutPrintf(0x0C, "    Unused Method Entry Structs:  %d/%d", mp ? static_cast<int>(KWO_LinkNodeFreeLength(mp)) : 0,
                 mp ? static_cast<int>(mp->total) : 0);
  KWO_ToutPrintf(0x0C, "    Maintained # heap variables: (%d, %d ptr, %d obj)", static_cast<int>(g_table.total),
                 static_cast<int>(g_table.pointers), static_cast<int>(g_table.objects));
  if (counted != g_table.pointers + g_table.objects || counted != g_table.total)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "error in pointer hash table count");
  KWO_ToutPrintf(0x0C, "    Resize threshold: %d", g_table.threshold);
  return 1;
}

// ---- reference counting

namespace kwo_heap {

__attribute__((noinline)) void incr_all(const KWO_HVID *ids, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_HVID id;
    std::memcpy(&id, ids + i, sizeof id);
    if (!id) continue;
    if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->refcount++;
  }
}

__attribute__((noinline)) void decr_all(const KWO_HVID *ids, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_HVID id;
    std::memcpy(&id, ids + i, sizeof id);
    if (!id) continue;
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    if (!hv) continue;
    if (--hv->refcount > 0) continue;
    if (hv->flags & (KWO_HV_EXEMPT | KWO_HV_FREE_MARK)) continue;
    if (hv->refcount < 0)
      KWO_Message(KWO_M_HEAPVAR_NEGREFCOUNT, MSG_LONGJMP, KWO_HeapVarName(id, (hv->flags & KWO_HV_POINTER) != 0, 1),
                  hv->refcount);
    // Exempt while it is being destroyed, so that references reached from
    // its own value cannot destroy it a second time.
    // Destructions are queued and run one after another, so that releasing
    // a deeply nested value (a LIST of LISTs, a chain of objects whose
    // CLEANUP releases the next) never nests native calls.
    hv->flags |= KWO_HV_EXEMPT;
    if (g_store_holds > 0 && !g_store_waiting) {
      g_store_waiting = true;
      g_store_mark = g_pending.size();
    }
    g_pending.push_back(id);
    drain();
  }
}
}  // namespace kwo_heap

// The single reference (a scalar pointer or object, SELF of a method call)
// takes the short way: the record found last, and a count that only moves;
// the rest, and a count reaching 0, go through the loops above (tail calls:
// the short way saves no registers).
KWO_EXPORT void KWO_HeapIncrRefCount(const KWO_HVID *ids, KWO_MEMINT n) {
  if (kwo_heap::g_counting_off || !g_table.buckets) return;
  if (n == 1) {
    KWO_HVID id;
    std::memcpy(&id, ids, sizeof id);
    if (!id) return;
    KWO_HEAPVAR *hv = kwo_heap::g_last_found;
    if (hv && hv->id == id) {
      hv->refcount++;
      return;
    }
  }
  kwo_heap::incr_all(ids, n);
}

KWO_EXPORT void KWO_HeapDecrRefCount(const KWO_HVID *ids, KWO_MEMINT n) {
  if (kwo_heap::g_counting_off || !g_table.buckets) return;
  if (n == 1) {
    KWO_HVID id;
    std::memcpy(&id, ids, sizeof id);
    if (!id) return;
    KWO_HEAPVAR *hv = kwo_heap::g_last_found;
    if (hv && hv->id == id && hv->refcount > 1) {
      hv->refcount--;
      return;
    }
  }
  kwo_heap::decr_all(ids, n);
}

KWO_EXPORT void KWO_HeapRefCountSuspend(int resume, int full) {
  if (!resume) {
    kwo_heap::g_saved_setting = full ? 0 : kwo_heap::g_counting_off;
    kwo_heap::g_counting_off = 1;
  } else {
    kwo_heap::g_counting_off = kwo_heap::g_saved_setting;
  }
}

KWO_EXPORT int KWO_HeapRefCount_IsEnabled(void) { return kwo_heap::g_counting_off ? 0 : 1; }

}  // extern "C"
