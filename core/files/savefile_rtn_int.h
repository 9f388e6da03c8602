// What SAVE's writer, RESTORE's reader, the storage they prepare and the
// driver that walks the record chain share: limits and flags of the
// records, the storage of the save-form parts SAVE writes and of the
// tables a restore keeps, the reader itself, and SAVE.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "objects/collection_save.h"
#include "runtime/huge_pages.h"

// Everything here is the library's own: never bound from outside it, so
// calls between these files stay direct and the reader's helpers inline.
namespace kwo_save {

constexpr int kMaxNesting = 64;
constexpr uint32_t kHeapKeptFlags = 0x2 | 0x4 | 0x100 | 0x200;

inline constexpr const char *kDefaultFile = "kwosave.dat";


// Storage for the reader's large tables (a slot per heap record of a file)
// mapped for them alone: from the allocator they come from its heap once
// large blocks have been mapped and freed, and freeing them there merges
// every small chunk freed before (the values of a collection just dropped).
template <class T>
struct MappedAlloc {
  using value_type = T;
  static constexpr size_t kLeast = (size_t)1 << 20;
  MappedAlloc() = default;
  template <class U>
  MappedAlloc(const MappedAlloc<U> &) {}
  T *allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLeast) return std::allocator<T>().allocate(n);
    void *m = kwo_mem::huge_map(bytes);
    if (!m) throw std::bad_alloc();
    return static_cast<T *>(m);
  }
  void deallocate(T *p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLeast) std::allocator<T>().deallocate(p, n);
    else kwo_mem::huge_unmap(p, bytes);
  }
  template <class U>
  bool operator==(const MappedAlloc<U> &) const {
    return true;
  }
  template <class U>
  bool operator!=(const MappedAlloc<U> &) const {
    return false;
  }
};

// Room in the allocator's heap for the many small values a RESTORE is about
// to make (strings and short arrays of the heap records, each an allocation
// of its own), with its pages made over the thread pool: page faults inside
// the allocator, one for every new page of the heap's top, were a fifth of
// the RESTORE of many small heap records. The heap is grown by blocks below
// the allocator's least mapping threshold, their pages are made side by
// side, and the blocks are freed again but for the last one, kept after
// them, so that they merge into one free chunk that the small allocations
// are carved from; kept off the heap's top, it is not handed back to the
// system by the frees. The kept block is freed when the RESTORE ends (what
// is left of the chunk then joins the top, where the usual trimming
// applies). An estimate too small only leaves the rest to fault as before,
// one too large leaves free memory in the heap. Only for glibc's allocator,
// and not under AddressSanitizer, whose allocator replaces it.
class [[gnu::visibility("hidden")]] ArenaRoom {
 public:
  ArenaRoom() = default;
  ArenaRoom(const ArenaRoom &) = delete;
  ArenaRoom &operator=(const ArenaRoom &) = delete;
  ~ArenaRoom() { std::free(fence_); }
  void make(uint64_t bytes);

 private:
  void *fence_ = nullptr;
};

// Records made one by one and dropped together, at fixed addresses, taken
// from blocks of many (a deque gives a few records a block).
// Blocks double up to a limit; the pages of a large one are made over the
// thread pool at once (making fresh pages one by one as records fill them
// cost more than filling them).
template <class T>
class Arena {
 public:
  T &add() {
    if (used_ == size_ || blocks_.empty()) {
      size_ = blocks_.empty() ? 1024 : std::min<size_t>(size_ * 2, (size_t)1 << 17);
      blocks_.emplace_back(new T[size_]);
      if (size_ * sizeof(T) >= ((size_t)1 << 20)) prefault(blocks_.back().get(), size_ * sizeof(T));
      used_ = 0;
    }
    T &t = blocks_.back()[used_++];
    t = T{};
    return t;
  }
  bool empty() const { return blocks_.empty(); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = 0, size_ = 0;
};

// The parts of the collections' save forms (see collection_save.h): records
// of SAVE's own, never in the heap table, that hold their values without
// owning them (the stores' own cells, or vectors of ids kept here) and are
// written as the heap variables the hooks would have made.
class [[gnu::visibility("hidden")]] FormParts final : public kwo_coll::SaveFormSink {
 public:
  KWO_HVID value(const KWO_VARIABLE *v) override;
  KWO_HVID vector(const KWO_HVID *ids, size_t n) override;
  // The ids of a part holding a vector without a kept header (null for
  // any other record), their count in *n.
  static const KWO_HVID *ids_of(const KWO_HEAPVAR *hv, size_t *n) {
    if (hv->value.type != TYP_POINTER || !(hv->value.flags & VAR_ARRAY) || hv->value.value.arr) return nullptr;
    *n = (size_t)hv->refcount;
    return reinterpret_cast<const KWO_HVID *>(hv->next);
  }
  // The part of this id, or null.
  KWO_HEAPVAR *find(KWO_HVID id) const {
    if (!count_ || id < first_) return nullptr;
    const size_t at = id - first_;
    if (at >= end_) return nullptr;
    KWO_HEAPVAR *hv = &pages_[at >> kPageBits][at & (kPage - 1)];
    return hv->id == id ? hv : nullptr;
  }
  bool empty() const { return !count_; }
  // The parts marked reached, ids ascending, to f(id, record).
  template <class F>
  void each_reached(F f) const {
    for (size_t at = 0; at < end_; at++) {
      KWO_HEAPVAR *hv = &pages_[at >> kPageBits][at & (kPage - 1)];
      if (hv->id && (hv->flags & KWO_HV_REACHED)) f(hv->id, hv);
    }
  }

 private:
  KWO_HEAPVAR &add();
  KWO_HVID *store(const KWO_HVID *ids, size_t n);
  Arena<KWO_ARRAY> arrays_;
  size_t count_ = 0;
  std::vector<std::unique_ptr<KWO_HVID[]>> chunks_;
  size_t used_ = 0, chunk_size_ = 0;
  KWO_HVID first_ = 0;
  size_t end_ = 0;  // slots in use: distances below this
  static constexpr int kPageBits = 12;
  static constexpr size_t kPage = (size_t)1 << kPageBits;
  std::vector<KWO_HEAPVAR *> pages_;
  // The first pages are allocated alone (a small save stays small), the
  // others carved from blocks of huge pages, a few pages a block.
  static constexpr size_t kPageBytes = kPage * sizeof(KWO_HEAPVAR), kBlock = (size_t)2 << 20;
  static_assert(kPageBytes <= kBlock, "a page fits a block");
  std::vector<std::unique_ptr<KWO_HEAPVAR[]>> own_;
  struct Block {
    void *p;
    ~Block() { kwo_mem::huge_unmap(p, kBlock); }
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  size_t block_used_ = kBlock;
  KWO_HEAPVAR *new_page();
};

// The reader of the records of one RESTORE (or of single items of a
// KWO_SAVEFILE object). Its methods are defined in savefile_read.cpp; those
// declared inline are called there alone (the driver calls the others).
struct [[gnu::visibility("hidden")]] Reader {
  ItemContext *item = nullptr;  // restoring single items of a KWO_SAVEFILE object
  std::vector<KWO_HVID> *item_objects = nullptr;
  std::set<std::string> resolving;
  std::string file;
  int version = 0;
  RoutineKey key;
  int verbose = 0;
  bool no_compile = false;
  // Saved heap id -> the heap variable made for it, ids ascending. A
  // RESTORE of a whole file numbers the heap variables at once (nid) and
  // makes each only when it must: a pointer record holding a plain value is
  // kept as a cell until the end, when the records of the collections'
  // save forms that no one else names go into their stores (never made)
  // and the others are made.
  // A slot's new id is the header's first plus its place (lazy only).
  // A vector of ids (the commonest form record) is kept in ids rather
  // than as an array of its own: most are never made.
  enum SlotState : uint8_t { kMade, kCell, kIds, kTaken };
  struct HeapSlot {
    uint32_t id;
    uint32_t refs = 0;  // references read while not made
    KWO_HEAPVAR *hv = nullptr;
    uint32_t cell = 0;  // of cells (kCell) or vecs (kIds)
    uint16_t hflags = 0;  // of a cell
    SlotState state = kMade;
    bool filled = false;
  };
  struct HeapMap {
    std::vector<HeapSlot, MappedAlloc<HeapSlot>> slots;  // ids ascending
    // Where the ids of the heap header are dense enough, a direct index
    // from id to slot (built at the first look-up, dropped for good once a
    // slot is inserted, as single-item restores do).
    std::vector<int32_t, MappedAlloc<int32_t>> index;
    uint32_t lo = 0;
    bool indexed = false, direct_ok = true;
    [[gnu::noinline]] void build() {
      indexed = true;
      index.clear();
      if (!direct_ok || slots.size() < 64 || slots.size() > (size_t)INT32_MAX) return;
      uint64_t span = (uint64_t)slots.back().id - slots.front().id + 1;
      if (span > (uint64_t)slots.size() * 4) return;
      lo = slots.front().id;
      index.assign((size_t)span, -1);
      for (size_t i = 0; i < slots.size(); i++) index[slots[i].id - lo] = (int32_t)i;
    }
    // Called for every heap record and every heap id read: the direct
    // index inline, the rest out of line.
    HeapSlot *find(uint32_t id) {
      if (indexed && !index.empty()) {
        if (id < lo || id - lo >= index.size()) return nullptr;
        int32_t k = index[id - lo];
        return k < 0 ? nullptr : &slots[(size_t)k];
      }
      return find_slow(id);
    }
    [[gnu::noinline]] HeapSlot *find_slow(uint32_t id) {
      if (!indexed) {
        build();
        if (!index.empty()) return find(id);
      }
      auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                 [](const HeapSlot &s, uint32_t v) { return s.id < v; });
      return it != slots.end() && it->id == id ? &*it : nullptr;
    }
    void put(uint32_t id, KWO_HEAPVAR *hv) {
      auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                 [](const HeapSlot &s, uint32_t v) { return s.id < v; });
      if (it != slots.end() && it->id == id) {
        it->hv = hv;
        return;
      }
      HeapSlot s;
      s.id = id;
      s.hv = hv;
      slots.insert(it, s);
      direct_ok = false;
      index.clear();
    }
  } heap;
  int restored_objects = 0;
  int routines = 0;
  std::map<std::string, KWO_STRUCTDEF *> described;  // named definitions met in this file
  std::set<std::string> opening;                      // named definitions being read
  bool relaxed = false;
  std::map<KWO_STRUCTDEF *, KWO_STRUCTDEF *> substitutes;  // substitute -> this session's definition
  uint64_t small_heap_bytes = 0;  // of the small heap records the reading met
  ArenaRoom arena_room;
  // Heap variables made only when they must (see HeapSlot), and the slots
  // not made whose references the record being read counted: a record that
  // fails takes its references back.
  bool lazy = false;
  KWO_HVID nid0 = 0;
  std::vector<KWO_VARIABLE, MappedAlloc<KWO_VARIABLE>> cells;
  struct IdRun {
    size_t at, n;
  };
  std::vector<IdRun, MappedAlloc<IdRun>> vecs;
  std::vector<KWO_HVID, MappedAlloc<KWO_HVID>> ids;
  std::vector<HeapSlot *> objects;  // made from object records (lazy)
  struct Counted {
    std::vector<HeapSlot *> at;
    size_t n = 0;
    void add(HeapSlot *h) {
      if (n == at.size()) at.resize(at.empty() ? 64 : at.size() * 2);
      at[n++] = h;
    }
  } counted;

  ~Reader() {
    for (HeapSlot &h : heap.slots) {
      if (h.state == kCell) KWO_Delvar(&cells[h.cell]);
      if (h.state == kIds) KWO_HeapDecrRefCount(&ids[vecs[h.cell].at], (KWO_MEMINT)vecs[h.cell].n);
    }
  }
  void record_failed() {
    for (size_t i = 0; i < counted.n; i++)
      if (!counted.at[i]->hv) --counted.at[i]->refs;
    counted.n = 0;
  }
  KWO_HVID nid_of(const HeapSlot *h) const { return nid0 + (KWO_HVID)(h - heap.slots.data()); }

  [[noreturn]] void bad() { throw Bad{KWO_M_SR_BADMAGIC}; }

  struct ArrDesc {
    KWO_MEMINT elt_len = 0, arr_len = 0, n_elts = 0;
    int n_dim = 0, flags = 0;
    KWO_MEMINT dims[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int file_unit = 0;        // file variables: the unit
    KWO_LONG64 offset = 0;    // and the byte offset of the first record
  };

  inline ArrDesc array_desc(In &in);

  // Fewest file bytes one element of a type takes: a bound that keeps a
  // descriptor from claiming more elements than the body holds.
  static uint64_t min_bytes(int type) {
    switch (type) {
      case TYP_BYTE:
        return 1;
      case TYP_DOUBLE:
      case TYP_LONG64:
      case TYP_ULONG64:
      case TYP_COMPLEX:
        return 8;
      case TYP_DCOMPLEX:
        return 16;
      default:
        return 4;
    }
  }

  inline void check_type(uint32_t type, uint32_t flags, bool tag);

  // The last descriptor that named a definition described before, as its
  // bytes stand in the file, and what it named: every object of a class
  // after the first carries the same one.
  std::vector<uint8_t> last_ref;
  KWO_STRUCTDEF *last_ref_def = nullptr;

  inline KWO_STRUCTDEF *struct_desc(In &in, int depth);
  inline void define_class(KWO_STRUCTDEF *def, const std::vector<KWO_IDENT *> &supers);

  // The tags of a named structure definition, with how their data travel:
  // worked out once a definition rather than once a tag of every element
  // (every object of a collection's save form is one such element). Named
  // definitions outlive the restore; an anonymous one may be freed and its
  // address taken again, so its tags are looked at each time.
  struct TagStep {
    KWO_MEMINT offset, cnt;
    int type;
    WordPlan plan;
    KWO_STRUCTDEF *sub;
  };
  std::map<KWO_STRUCTDEF *, std::vector<TagStep>> tag_steps;

  KWO_STRUCTDEF *last_steps_def = nullptr;
  const std::vector<TagStep> *last_steps = nullptr;
  inline const std::vector<TagStep> &steps_of(KWO_STRUCTDEF *sdef);
  inline void few_words(In &in, int type, WordPlan plan, UCHAR *p, KWO_MEMINT n);
  inline void data(In &in, int type, KWO_STRUCTDEF *sdef, UCHAR *p, KWO_MEMINT n);
  inline KWO_HVID item_heap(uint32_t saved);
  inline void map_ids(KWO_HVID *ids, KWO_MEMINT n);
  inline bool plain_value(In &in, KWO_VARIABLE *out);
  inline void check_array(uint32_t type, uint32_t flags, const ArrDesc &ad, KWO_STRUCTDEF *sdef, const In &in);
  inline KWO_VARIABLE *value(In &in);
  inline KWO_VARIABLE *file_value(uint32_t type, KWO_STRUCTDEF *sdef, const ArrDesc &ad);
  void variable(In &in);
  inline void store_var(const std::string &name, KWO_VARIABLE *v);
  void common(In &in);
  void sysvar(In &in);
  In item_body(const ItemRecord &rec, std::vector<uint8_t> &store, BodyStream &stream, bool *streamed);
  inline void item_record_check(const ItemRecord &rec);
  void descriptors_of(const ItemRecord &rec);
  void heap_header(In &in);
  inline KWO_HEAPVAR *make(HeapSlot *slot);
  inline HeapSlot *slot_of(KWO_HVID nid);
  inline HeapSlot *part(KWO_HVID nid);
  KWO_VARIABLE &cell(const HeapSlot *h) { return cells[h->cell]; }
  inline const KWO_HVID *ids_of(const HeapSlot *h, size_t *n);
  inline bool empty_form(const HeapSlot *h);
  inline void drop_taken(HeapSlot *h, SlotState was);
  inline bool id_run(In &in, HeapSlot *slot);
  void finish_heap();
  void heap_data(In &in);
};

[[gnu::visibility("hidden")]] void save_rtn(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_save
