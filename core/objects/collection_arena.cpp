// Large blocks of the native collection stores: a block of a huge page or
// more is mapped on its own, aligned to huge pages and marked for them, so
// that a store of millions of entries, whose look-ups land anywhere in it,
// costs few address-translation misses.
#include "objects/collection_arena.h"

#include <new>

#include "runtime/huge_pages.h"

namespace kwo_coll {

void *big_block_new(size_t bytes) {
  if (bytes < kwo_mem::kHugePage) return ::operator new(bytes);
  void *p = kwo_mem::huge_map(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

void big_block_delete(void *p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kwo_mem::kHugePage) {
    ::operator delete(p);
    return;
  }
  kwo_mem::huge_unmap(p, bytes);
}

}  // namespace kwo_coll
