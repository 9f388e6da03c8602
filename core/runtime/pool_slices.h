// Work split over the thread pool in one slice a thread, for the loops that
// touch much fresh memory (chaining a block of records, making the pages of
// a large table or buffer), so that its pages are made side by side.
#pragma once
#include <cstdint>
#include <cstring>

#include "kwo/runtime.h"

namespace kwo_pool {

// Splits [0, n) into up to 16 pieces that the thread pool's threads run as
// piece(index, from, count). False when the pool is not used for it (n
// below `least`, one thread, a failed pool): the caller then does it whole.
template <class Piece>
bool over_pool(uint64_t n, uint64_t least, Piece piece) {
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  const int nt = st.nthreads > 16 ? 16 : st.nthreads;
  if (nt <= 1 || st.failed || n < least || !KWO_TpoolUseThreads((KWO_LONG64)n, nullptr)) return false;
  struct Item {
    Piece *f;
    int index;
    uint64_t from, count;
  };
  const uint64_t chunk = (n + (uint64_t)nt - 1) / (uint64_t)nt;
  Item items[16];
  for (int j = 0; j < nt; j++) {
    uint64_t from = (uint64_t)j * chunk;
    items[j] = Item{&piece, j, from, from >= n ? 0 : (n - from < chunk ? n - from : chunk)};
  }
  auto run = [](void *arg) -> KWO_LONG64 {
    auto *it = static_cast<Item *>(arg);
    if (it && it->count) (*it->f)(it->index, it->from, it->count);
    return 0;
  };
  return KWO_TpoolDoWork(run, nt, items, sizeof(Item), nullptr, MSG_RET, nullptr) != 0;
}

// Makes the pages of n bytes at p over the pool (nothing when the pool is
// not used for it: the pages come on first use). Split by bytes (the pool
// decides by element counts), a zero written at each page boundary in a
// piece and at its start.
inline void prefault(void *p, size_t n) {
  auto *b = static_cast<volatile uint8_t *>(p);
  constexpr uint64_t kPage = 4096;
  over_pool(n, (uint64_t)1 << 20, [&](int, uint64_t from, uint64_t count) {
    b[from] = 0;
    for (uint64_t at = (from + kPage) & ~(kPage - 1); at < from + count; at += kPage) b[at] = 0;
  });
}

}  // namespace kwo_pool
