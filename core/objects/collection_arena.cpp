// Large blocks of the native collection stores: a block of a huge page or
// more is mapped on its own, aligned to huge pages and marked for them, so
// that a store of millions of entries, whose look-ups land anywhere in it,
// costs few address-translation misses.
#include "objects/collection_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace kwo_coll {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
size_t huge_rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
}  // namespace

void *big_block_new(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  size_t len = huge_rounded(bytes);
  if (len < bytes) throw std::bad_alloc();
  // Mapped with a huge page to spare, the ends beyond the aligned block
  // given back.
  void *m = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(m);
  uintptr_t at = (start + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
  if (at > start) munmap(m, at - start);
  uintptr_t end = start + len + kHugePage;
  if (end > at + len) munmap(reinterpret_cast<void *>(at + len), end - (at + len));
  madvise(reinterpret_cast<void *>(at), len, MADV_HUGEPAGE);
  return reinterpret_cast<void *>(at);
}

void big_block_delete(void *p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  munmap(p, huge_rounded(bytes));
}

}  // namespace kwo_coll
