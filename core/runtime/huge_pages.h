// Large tables filled once (a SAVE's or RESTORE's tables, the blocks of a
// collection store of millions of entries) mapped on their own, aligned to
// 2 MB and marked for huge pages where the system gives them: one page fault
// and one translation entry per 2 MB rather than per 4 KB page.
#pragma once
#include <cstddef>

namespace kwo_mem {

constexpr size_t kHugePage = size_t{2} << 20;

// n rounded up to whole huge pages (0 when that overflows).
inline size_t huge_length(size_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// Fresh zeroed memory of at least n bytes, or null when no mapping can be
// made; given back by huge_unmap with the same n.
void *huge_map(size_t n);
void huge_unmap(void *p, size_t n) noexcept;

}  // namespace kwo_mem
