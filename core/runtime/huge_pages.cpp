/*
 * Maps one huge page more than needed, trims both ends so the block starts on a 2 MB boundary, and
 * unmaps by recomputing the same rounded length from n.
 */
#include "runtime/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kwo_mem {

void *huge_map(size_t n) {
  const size_t len = huge_length(n);
  // huge_length gives 0 when rounding overflows, hence the first test; the second covers the extra
  // page.
  if (len < n || len + kHugePage < len) return nullptr;
  // Mapped a huge page longer, then cut to the aligned stretch.
  void *m = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t at = (start + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
  if (at > start) munmap(m, at - start);
  const uintptr_t end = start + len + kHugePage;
  if (end > at + len) munmap(reinterpret_cast<void *>(at + len), end - (at + len));
  madvise(reinterpret_cast<void *>(at), len, MADV_HUGEPAGE);
  return reinterpret_cast<void *>(at);
}

void huge_unmap(void *p, size_t n) noexcept {
  if (p) munmap(p, huge_length(n));
}

}  // namespace kwo_mem
