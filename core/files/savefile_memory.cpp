// The storage SAVE and RESTORE prepare for themselves: the records SAVE
// makes for the collections' save forms, the mapped buffer a save file is
// read into, and room in the allocator's heap for the values a RESTORE is
// about to make.
#include "runtime/sanitizer.h"
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "files/savefile_int.h"
#include "files/savefile_rtn_int.h"
#include "kwo/heap.h"
#include "objects/heap_int.h"
#include "runtime/huge_pages.h"

namespace kwo_save {

KWO_HVID FormParts::value(const KWO_VARIABLE *v) {
  KWO_HEAPVAR &hv = add();
  if (v->type == TYP_UNDEFINED) {
    hv.value.flags = VAR_NULL;
    return hv.id;
  }
  hv.value = *v;
  hv.value.flags2 = 0;
  hv.value.flags = (UCHAR)(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
  if (v->flags & VAR_NOT_SCALAR) {
    // A copy's array is made afresh: no array flags, no unit, trailing
    // dimensions of 1 dropped (a file variable's header is copied as is).
    KWO_ARRAY &a = arrays_.add();
    a = *v->value.arr;
    if (!(v->flags & VAR_FILE)) {
      a.flags = 0;
      a.file_unit = 0;
      while (a.n_dim > 1 && a.dim[a.n_dim - 1] == 1) --a.n_dim;
    }
    hv.value.value.arr = &a;
  }
  return hv.id;
}

KWO_HVID FormParts::vector(const KWO_HVID *ids, size_t n) {
  KWO_HEAPVAR &hv = add();
  KWO_HVID *d = store(ids, n);
  hv.value.type = TYP_POINTER;
  hv.value.flags = VAR_ARRAY | VAR_DYNAMIC;
  if (n <= (size_t)INT32_MAX) {
    // Most vectors are short: their array headers are made as they are
    // written (see ids_of), not kept.
    hv.next = reinterpret_cast<KWO_HEAPVAR *>(d);
    hv.refcount = (int32_t)n;
    return hv.id;
  }
  KWO_ARRAY &a = arrays_.add();
  a.elt_len = (KWO_MEMINT)sizeof(KWO_HVID);
  a.n_elts = (KWO_MEMINT)n;
  a.arr_len = a.n_elts * a.elt_len;
  a.data = reinterpret_cast<UCHAR *>(d);
  a.n_dim = 1;
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) a.dim[i] = i ? 1 : (KWO_MEMINT)n;
  hv.value.value.arr = &a;
  return hv.id;
}

// Records are kept by their distance from the first id, in pages of
// records (a slot whose id is 0 holds none: the ids of heap variables
// made meanwhile, by a hook, fall between the parts). Slots are filled
// in order, so only the ones passed over are cleared.
KWO_HEAPVAR &FormParts::add() {
  KWO_HVID id = kwo_heap::issue_unrecorded_id(MSG_LONGJMP);
  ++count_;
  // Ids are issued in order (the counter wraps only after 2^32 of them):
  // an index by distance from the first finds them.
  if (count_ == 1) first_ = id;
  if (id < first_ || (uint64_t)(id - first_) > (uint64_t)count_ * 4 + 4096)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Heap ids ran out while saving collections.");
  const size_t at = id - first_;
  while ((at >> kPageBits) >= pages_.size()) pages_.push_back(new_page());
  for (; end_ < at; end_++) pages_[end_ >> kPageBits][end_ & (kPage - 1)].id = 0;
  end_ = at + 1;
  KWO_HEAPVAR &hv = pages_[at >> kPageBits][at & (kPage - 1)];
  hv = KWO_HEAPVAR{};
  hv.id = id;
  hv.flags = KWO_HV_POINTER;
  hv.refcount = 1;
  return hv;
}

KWO_HVID *FormParts::store(const KWO_HVID *ids, size_t n) {
  if (chunks_.empty() || used_ + n > chunk_size_) {
    // Not cleared: every id is stored before it is read.
    chunk_size_ = std::max<size_t>(n, 1 << 16);
    chunks_.emplace_back(new KWO_HVID[chunk_size_]);
    used_ = 0;
  }
  KWO_HVID *d = chunks_.back().get() + used_;
  if (n == 2) {
    d[0] = ids[0];
    d[1] = ids[1];
  } else {
    std::memcpy(d, ids, n * sizeof(KWO_HVID));
  }
  used_ += n;
  return d;
}

KWO_HEAPVAR *FormParts::new_page() {
  if (pages_.size() >= 2) {
    if (block_used_ + kPageBytes > kBlock) {
      if (void *b = kwo_mem::huge_map(kBlock)) {
        blocks_.push_back(std::unique_ptr<Block>(new Block{b}));
        block_used_ = 0;
      }
    }
    if (block_used_ + kPageBytes <= kBlock) {
      auto *page = reinterpret_cast<KWO_HEAPVAR *>(static_cast<uint8_t *>(blocks_.back()->p) + block_used_);
      block_used_ += kPageBytes;
      return page;
    }
  }
  own_.emplace_back(new KWO_HEAPVAR[kPage]);
  return own_.back().get();
}

void ArenaRoom::make(uint64_t bytes) {
#if defined(__GLIBC__) && !defined(KWO_ASAN)
  // Below 128 KB, glibc's least threshold for mapping a block by itself.
  constexpr size_t kBlock = ((size_t)120 << 10) - 16;
  constexpr uint64_t kLeast = (uint64_t)16 << 20, kMost = (uint64_t)1 << 30;
  if (fence_ || bytes < kLeast) return;
  const size_t n = (size_t)(std::min(bytes, kMost) / kBlock);
  std::vector<void *> blocks;
  blocks.reserve(n);
  for (size_t i = 0; i < n; i++) {
    void *b = std::malloc(kBlock);
    if (!b) break;
    blocks.push_back(b);
  }
  if (blocks.size() < 2) {
    for (void *b : blocks) std::free(b);
    return;
  }
  // Split by bytes (the pool decides by element counts): a piece takes
  // the blocks that start in its range.
  auto touch = [&](int, uint64_t from, uint64_t count) {
    constexpr uintptr_t kPage = 4096;
    for (uint64_t i = (from + kBlock - 1) / kBlock; i < (from + count + kBlock - 1) / kBlock; i++) {
      auto a = reinterpret_cast<uintptr_t>(blocks[i]);
      for (uintptr_t at = (a + kPage) & ~(kPage - 1); at < a + kBlock; at += kPage)
        *reinterpret_cast<volatile uint8_t *>(at) = 0;
    }
  };
  // Without the pool the pages are left to come on first use.
  kwo_pool::over_pool((uint64_t)blocks.size() * kBlock, (uint64_t)1 << 20, touch);
  fence_ = blocks.back();
  blocks.pop_back();
  for (void *b : blocks) std::free(b);
#else
  (void)bytes;
#endif
}

bool FileBytes::reserve(size_t want) {
  if (want <= cap_) return true;
  const size_t page = (size_t)2 << 20;
  size_t cap = (want + page - 1) / page * page;
  void *m = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  madvise(m, cap, MADV_HUGEPAGE);
  if (n_) std::memcpy(m, p_, n_);
  if (p_) munmap(p_, cap_);
  p_ = static_cast<uint8_t *>(m);
  cap_ = cap;
  return true;
}

}  // namespace kwo_save
