// Link-node pools: fixed-size records carved in batches from permanent memory
// and recycled through a free list threaded through each record's first word.
#include <cstring>

#include "kwo/runtime.h"
#include "runtime/pool_slices.h"

namespace {

void **link_of(void *rec) { return static_cast<void **>(rec); }

// Chains n records of the block in address order; the last links to tail.
void chain(char *block, int n, KWO_MEMINT size, void *tail) {
  for (int i = 0; i < n; i++) {
    void *next = (i + 1 < n) ? block + (i + 1) * size : tail;
    std::memcpy(block + i * size, &next, sizeof next);
  }
}

// chain() for a block of many records: the slices go over the thread pool,
// so that the block's fresh pages are made by the threads side by side
// rather than one fault after another (a RESTORE asks for a million heap
// records at once). The links are the same.
void chain_wide(char *block, int n, KWO_MEMINT size, void *tail) {
  auto slice = [&](int, uint64_t from, uint64_t count) {
    for (uint64_t i = from; i < from + count; i++) {
      void *next = (i + 1 < (uint64_t)n) ? block + (KWO_MEMINT)(i + 1) * size : tail;
      std::memcpy(block + (KWO_MEMINT)i * size, &next, sizeof next);
    }
  };
  if (!kwo_pool::over_pool((uint64_t)n, (uint64_t)1 << 16, slice)) chain(block, n, size, tail);
}

}  // namespace

extern "C" {

void *KWO_LinkNodeAlloc(KWO_LINK_POOL *pool, int n, KWO_MEMINT size, const char *use, int action,
                        KWO_MSG_ERRSTATE *errstate) {
  if (!pool->free_head) {
    KWO_MSG_ERRSTATE local;
    KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
    std::memset(&local, 0, sizeof local);
    if (n < 1) n = 1;
    char *block = static_cast<char *>(
        KWO_MemAllocPermErrstate(static_cast<KWO_UMEMINT>(n) * size, use, MSG_SUPPRESS, es));
    if (!block && n != 1) {
      n = 1;
      block = static_cast<char *>(KWO_MemAllocPermErrstate(size, use, MSG_SUPPRESS, es));
    }
    if (!block) {
      KWO_MessageThrowErrstate(action, es);
      return nullptr;
    }
    pool->total += n;
    chain(block, n, size, nullptr);
    pool->free_head = block;
  }
  void *rec = pool->free_head;
  pool->free_head = *link_of(rec);
  *link_of(rec) = nullptr;
  return rec;
}

void KWO_LinkNodeFree(KWO_LINK_POOL *pool, void *rec, KWO_MEMINT) {
  *link_of(rec) = pool->free_head;
  pool->free_head = rec;
}

KWO_MEMINT KWO_LinkNodeFreeLength(KWO_LINK_POOL *pool) {
  KWO_MEMINT count = 0;
  for (void *r = pool->free_head; r; r = *link_of(r)) count++;
  return count;
}

int KWO_LinkNodePreAlloc(KWO_LINK_POOL *pool, int n, KWO_MEMINT size, const char *use, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  if (n < 1) return 0;
  char *block = static_cast<char *>(
      KWO_MemAllocPermErrstate(static_cast<KWO_UMEMINT>(n) * size, use, action, errstate));
  if (!block) return 0;
  chain_wide(block, n, size, pool->free_head);
  pool->free_head = block;
  pool->total += n;
  return 1;
}

}  // extern "C"
