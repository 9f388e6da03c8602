// The KWO_MemAlloc family: counted, 16-byte aligned blocks with a small header,
// and the permanent small-table allocator that carves large chunks.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <unistd.h>

#include "kwo/runtime.h"
#include "runtime/runtime_int.h"

namespace {

// Counters are statistics; relaxed atomics keep updates from pool workers
// well defined without ordering costs.
struct {
  std::atomic<KWO_ULONG64> in_use{0}, num_alloc{0}, num_free{0}, highwater{0};
} g_mem;

// Permanent small-table state: next free byte and bytes left in the chunk.
char *g_perm_next = nullptr;
KWO_UMEMINT g_perm_left = 0;

constexpr KWO_UMEMINT kPermChunk = 128000;

// Every chunk stays listed so that memory checkers see permanent tables
// (abandoned chunk tails included) as reachable, not as leaks.
void *g_perm_chunks[8192];
int g_perm_chunk_count = 0;
constexpr KWO_UMEMINT kPermSmallMax = 96;

// Header placement: size word at the malloc start, then p (1..16) padding
// bytes whose last byte holds p, then the user pointer.
void *place_block(unsigned char *raw, KWO_UMEMINT total) {
  std::memcpy(raw, &total, sizeof total);
  uintptr_t after = reinterpret_cast<uintptr_t>(raw) + 8;
  unsigned pad = 16 - static_cast<unsigned>(after % 16);
  unsigned char *user = raw + 8 + pad;
  user[-1] = static_cast<unsigned char>(pad);
  return user;
}

unsigned char *block_start(void *p, KWO_UMEMINT *total) {
  unsigned char *user = static_cast<unsigned char *>(p);
  unsigned pad = user[-1];
  unsigned char *raw = user - pad - 8;
  std::memcpy(total, raw, sizeof *total);
  return raw;
}

void count_alloc(KWO_UMEMINT total) {
  KWO_ULONG64 now = g_mem.in_use.fetch_add(total, std::memory_order_relaxed) + total;
  g_mem.num_alloc.fetch_add(1, std::memory_order_relaxed);
  KWO_ULONG64 peak = g_mem.highwater.load(std::memory_order_relaxed);
  while (now > peak && !g_mem.highwater.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Large blocks (array data) come straight from the system, and a fresh one
// costs a page fault per page on first touch, which dominates element-wise
// work such as `c = a * b` in a loop. Freed large blocks are therefore kept
// for reuse while code runs, a few at a time and within a bound, and handed
// back to the system when the interpreter waits for input.
struct BigBlockCache {
  static constexpr int kSlots = 4;
  static constexpr size_t kMin = size_t(32) << 20;
  std::mutex lock;
  unsigned char *raw[kSlots] = {};
  size_t cap[kSlots] = {};
  size_t held = 0;

  static size_t limit() {
    static const size_t lim = [] {
      long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
      size_t quarter = (pages > 0 && page > 0) ? size_t(pages) * size_t(page) / 4 : size_t(1) << 30;
      size_t two_gb = size_t(2) << 30;
      return quarter < two_gb ? quarter : two_gb;
    }();
    return lim;
  }
  // A kept block of at least total bytes and not much more, or null.
  unsigned char *take(size_t total) {
    if (total < kMin) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    for (int i = 0; i < kSlots; i++)
      if (raw[i] && cap[i] >= total && cap[i] - total <= total / 4) {
        unsigned char *r = raw[i];
        held -= cap[i];
        raw[i] = nullptr;
        return r;
      }
    return nullptr;
  }
  // Keeps a freed block; false when it does not qualify or there is no room.
  bool keep(unsigned char *r) {
    size_t c = malloc_usable_size(r);
    if (c < kMin) return false;
    std::lock_guard<std::mutex> g(lock);
    if (held + c > limit()) return false;
    for (int i = 0; i < kSlots; i++)
      if (!raw[i]) {
        raw[i] = r;
        cap[i] = c;
        held += c;
        return true;
      }
    return false;
  }
  void release() {
    unsigned char *drop[kSlots];
    int n = 0;
    {
      std::lock_guard<std::mutex> g(lock);
      for (int i = 0; i < kSlots; i++)
        if (raw[i]) {
          drop[n++] = raw[i];
          raw[i] = nullptr;
        }
      held = 0;
    }
    for (int i = 0; i < n; i++) std::free(drop[i]);
  }
};
BigBlockCache g_big;

void *raw_alloc(KWO_UMEMINT size) {
  if (size > ~static_cast<KWO_UMEMINT>(0) - KWO_MEM_OVERHEAD) {
    errno = ENOMEM;
    return nullptr;
  }
  KWO_UMEMINT total = size + KWO_MEM_OVERHEAD;
  unsigned char *raw = g_big.take(total);
  if (!raw) raw = static_cast<unsigned char *>(std::malloc(total));
  if (!raw) return nullptr;
  count_alloc(total);
  return place_block(raw, total);
}

void out_of_memory(const char *use, int action, KWO_MSG_ERRSTATE *errstate) {
  int err = errno ? errno : ENOMEM;
  KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, err, action, errstate,
                      use ? use : "");
}

}  // namespace

extern "C" {

void *KWO_MemAlloc(KWO_UMEMINT size, const char *use, int action) {
  void *p = raw_alloc(size);
  if (!p && use) out_of_memory(use, action, nullptr);
  return p;
}

void *KWO_MemAllocErrstate(KWO_UMEMINT size, const char *use, int action,
                           KWO_MSG_ERRSTATE *errstate) {
  void *p = raw_alloc(size);
  if (!p) out_of_memory(use, action, errstate);
  return p;
}

void *KWO_MemAllocMSG_RET(KWO_UMEMINT size, const char *use) {
  void *p = raw_alloc(size);
  if (!p) out_of_memory(use, MSG_RET, nullptr);
  return p;
}

void *KWO_MemAllocMSG_INFO(KWO_UMEMINT size, const char *use) {
  void *p = raw_alloc(size);
  if (!p) out_of_memory(use, MSG_INFO, nullptr);
  return p;
}

void *KWO_MemAllocMSG_LONGJMP(KWO_UMEMINT size, const char *use) {
  void *p = raw_alloc(size);
  // On the main thread the message jumps; a worker thread (where jumps are
  // downgraded to print-and-return) gets NULL back.
  if (!p) out_of_memory(use, MSG_LONGJMP, nullptr);
  return p;
}

void *KWO_MemAllocQuiet(KWO_UMEMINT size) { return raw_alloc(size); }

int KWO_MemRoomFor(KWO_UMEMINT size) {
  // Small totals are left to the allocations themselves; a large probe is a
  // fresh mapping that is returned without a page of it being touched.
  if (size < (KWO_UMEMINT(64) << 20)) return 1;
  void *p = std::malloc(size);
  // The pointer escapes, so the probe is made: a compiler may otherwise drop
  // an allocation that is freed unused and take it as having succeeded.
  asm volatile("" : : "r"(p) : "memory");
  if (!p) return 0;
  std::free(p);
  return 1;
}

KWO_UMEMINT KWO_MemFootprint(KWO_UMEMINT size) {
  if (size > ~static_cast<KWO_UMEMINT>(0) - 64) return ~static_cast<KWO_UMEMINT>(0);
  KWO_UMEMINT chunk = (size + KWO_MEM_OVERHEAD + 8 + 15) & ~static_cast<KWO_UMEMINT>(15);
  return chunk < 32 ? 32 : chunk;
}

void *KWO_MemAllocPermErrstate(KWO_UMEMINT size, const char *use, int action,
                               KWO_MSG_ERRSTATE *errstate) {
  size = (size + 7) & ~static_cast<KWO_UMEMINT>(7);
  if (size > kPermSmallMax) {
    return KWO_MemAllocErrstate(size, use ? use : "<unknown use>", use ? action : MSG_SUPPRESS,
                                errstate);
  }
  if (g_perm_next && g_perm_left >= size) {
    char *p = g_perm_next;
    g_perm_next += size;
    g_perm_left -= size;
    return p;
  }
  char *chunk = static_cast<char *>(KWO_MemAllocErrstate(
      kPermChunk, "Allocating small tables", use ? action : MSG_SUPPRESS, errstate));
  if (!chunk) {
    g_perm_next = nullptr;
    g_perm_left = 0;
    return nullptr;
  }
  if (g_perm_chunk_count < static_cast<int>(sizeof g_perm_chunks / sizeof g_perm_chunks[0]))
    g_perm_chunks[g_perm_chunk_count++] = chunk;
  g_perm_next = chunk + size;
  g_perm_left = kPermChunk - size;
  return chunk;
}

void *KWO_MemAllocPerm(KWO_UMEMINT size, const char *use, int action) {
  return KWO_MemAllocPermErrstate(size, use, action, nullptr);
}

void *KWO_MemReallocErrstate(void *old, KWO_UMEMINT size, const char *use, int action,
                             KWO_MSG_ERRSTATE *errstate) {
  void *nb = nullptr;
  if (size != 0) nb = KWO_MemAllocErrstate(size, use, action, errstate);
  if (!old) return nb;
  if (size != 0 && !nb) return nullptr;  // the old block stays intact
  if (nb) {
    KWO_UMEMINT total;
    block_start(old, &total);
    KWO_UMEMINT old_size = total - KWO_MEM_OVERHEAD;
    std::memcpy(nb, old, size < old_size ? size : old_size);
  }
  KWO_MemFree(old);
  return nb;
}

void *KWO_MemRealloc(void *old, KWO_UMEMINT size, const char *use, int action) {
  if (!use) return KWO_MemReallocErrstate(old, size, "<unknown use>", MSG_SUPPRESS, nullptr);
  return KWO_MemReallocErrstate(old, size, use, action, nullptr);
}

int KWO_MemFree(void *p) {
  KWO_UMEMINT total;
  unsigned char *raw = block_start(p, &total);
  g_mem.in_use.fetch_sub(total, std::memory_order_relaxed);
  // (A small block is not measured for the cache of large ones.)
  if (total < BigBlockCache::kMin || !g_big.keep(raw)) std::free(raw);
  g_mem.num_free.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int KWO_MemFreeErrstate(void *p, const char *) {
  KWO_MemFree(p);
  return 1;
}

int KWO_MemFreeQuiet(void *p) { return KWO_MemFree(p); }
int KWO_MemFreeMSG_INFO(void *p) { return KWO_MemFree(p); }
int KWO_MemFreeMSG_LONGJMP(void *p) { return KWO_MemFree(p); }
int KWO_MemFreeMSG_RET(void *p) { return KWO_MemFree(p); }

void KWO_MemReleaseCache(void) { g_big.release(); }

KWO_UMEMINT KWO_MemBlockSize(void *p) {
  KWO_UMEMINT total;
  block_start(p, &total);
  return total - KWO_MEM_OVERHEAD;
}

void KWO_MemGetCounters(KWO_MEM_COUNTERS *out) {
  out->in_use = g_mem.in_use.load(std::memory_order_relaxed);
  out->num_alloc = g_mem.num_alloc.load(std::memory_order_relaxed);
  out->num_free = g_mem.num_free.load(std::memory_order_relaxed);
  out->highwater = g_mem.highwater.load(std::memory_order_relaxed);
}

void KWO_MemPrintUsage(void) {
  KWO_MEM_COUNTERS c;
  KWO_MemGetCounters(&c);
  KWO_ToutPrintf(0x08, "heap memory used: %10llu", static_cast<unsigned long long>(c.in_use));
  KWO_ToutPrintf(0x08, ", max: %10llu", static_cast<unsigned long long>(c.highwater));
  KWO_ToutPrintf(0x08, ", gets: %8llu", static_cast<unsigned long long>(c.num_alloc));
  KWO_ToutPrintf(0x0C, ", frees: %8llu", static_cast<unsigned long long>(c.num_free));
  g_mem.highwater.store(g_mem.in_use.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // extern "C"
