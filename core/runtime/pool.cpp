// Link-node pools: fixed-size records carved in batches from permanent memory
// and recycled through a free list threaded through each record's first word.
#include <cstring>

#include "kwo/runtime.h"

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
  constexpr int kLeast = 1 << 16;
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  if (n >= kLeast) KWO_TpoolGetState(&st);
  const int nt = st.nthreads > 16 ? 16 : st.nthreads;
  if (n < kLeast || nt <= 1 || st.failed || !KWO_TpoolUseThreads(n, nullptr)) {
    chain(block, n, size, tail);
    return;
  }
  struct Slice {
    char *block;
    KWO_MEMINT size;
    int from, count, n;
    void *tail;
  };
  Slice slices[16];
  const int per = (n + nt - 1) / nt;
  for (int j = 0; j < nt; j++) {
    const int from = j * per < n ? j * per : n;
    slices[j] = Slice{block, size, from, n - from < per ? n - from : per, n, tail};
  }
  auto work = [](void *arg) -> KWO_LONG64 {
    const auto *s = static_cast<const Slice *>(arg);
    for (int i = s->from; i < s->from + s->count; i++) {
      void *next = (i + 1 < s->n) ? s->block + (i + 1) * s->size : s->tail;
      std::memcpy(s->block + i * s->size, &next, sizeof next);
    }
    return 0;
  };
  if (!KWO_TpoolDoWork(work, nt, slices, sizeof(Slice), nullptr, MSG_RET, nullptr)) chain(block, n, size, tail);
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
