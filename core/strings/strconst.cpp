// The string-constant table: permanent shared KWO_STRING constants, one per
// distinct text, compared by address. A chained hash table whose chains are
// kept sorted (shorter first, then descending byte order), grown along the
// shared list of prime table sizes.
#include <cstdint>
#include <cstring>

#include "kwo/strings.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/values.h"

namespace {

struct ConstEntry {
  ConstEntry *next;
  KWO_STRING str;
};

ConstEntry **g_buckets = nullptr;
uint32_t g_size = 0;
int32_t g_count = 0;
int32_t g_threshold = 0;
KWO_STRING g_empty = {0, 0, nullptr};

// The constant table grows along the system's prime list of bucket counts.
uint32_t next_size(uint32_t size) { return static_cast<uint32_t>(KWO_HashTableNextSize(static_cast<int>(size))); }

// Fixed pseudo-random values per byte (a 32-bit xorshift sequence).
struct HashTable {
  uint32_t t[256];
  constexpr HashTable() : t() {
    uint32_t x = 0x9E3779B9u;
    for (int i = 0; i < 256; i++) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      t[i] = x;
    }
  }
};
constexpr HashTable g_T;

uint32_t hash_text(const char *text, KWO_MEMINT len) {
  uint32_t h = 0;
  for (KWO_MEMINT i = 0; i < len; i++) h = 2u * h + g_T.t[(unsigned char)text[i]];
  return h;
}

// Order of a chain: by length, then descending strncmp order. Answers <0 when
// the entry sorts before the key (keep walking), 0 equal, >0 past the key.
int entry_vs_key(const ConstEntry *e, const char *text, KWO_MEMINT len) {
  if (e->str.slen < len) return -1;
  if (e->str.slen > len) return 1;
  int c = strncmp(e->str.s, text, (size_t)len);
  if (c == 0) return 0;
  return c > 0 ? -1 : 1;  // an entry above the key is passed
}

ConstEntry **find_slot(ConstEntry **head, const char *text, KWO_MEMINT len, bool *found) {
  *found = false;
  ConstEntry **pp = head;
  while (*pp) {
    int c = entry_vs_key(*pp, text, len);
    if (c < 0) {
      pp = &(*pp)->next;
      continue;
    }
    if (c == 0) *found = true;
    break;
  }
  return pp;
}

}  // namespace

extern "C" {

void KWO_StrConstResize(void) {
  uint32_t new_size;
  bool first = g_buckets == nullptr;
  if (first) {
    new_size = 1051;
  } else {
    new_size = next_size(g_size);
    if (new_size <= g_size) {
      g_threshold = INT32_MAX;
      return;
    }
  }
  auto **nb = static_cast<ConstEntry **>(KWO_MemAllocErrstate((KWO_MEMINT)new_size * (KWO_MEMINT)sizeof(ConstEntry *),
                                                              "string constant hash table",
                                                              first ? MSG_EXIT : MSG_RET, nullptr));
  if (!nb) return;
  memset(nb, 0, sizeof(ConstEntry *) * new_size);
  for (uint32_t b = 0; b < g_size; b++) {
    ConstEntry *e = g_buckets[b];
    while (e) {
      ConstEntry *next = e->next;
      bool found;
      ConstEntry **pp = find_slot(&nb[hash_text(e->str.s, e->str.slen) % new_size], e->str.s, e->str.slen, &found);
      e->next = *pp;
      *pp = e;
      e = next;
    }
  }
  if (g_buckets) KWO_MemFree(g_buckets);
  g_buckets = nb;
  g_size = new_size;
  g_threshold = (int32_t)((int64_t)new_size * 2 > INT32_MAX ? INT32_MAX : new_size * 2);
}

KWO_STRING *KWO_StrConstIntern(const char *text, KWO_MEMINT len, int flags, int action,
                               KWO_MSG_ERRSTATE *errstate) {
  if (len == 0 || !text) return &g_empty;
  if (!g_buckets) KWO_StrConstResize();
  if (!g_buckets) return nullptr;
  bool found;
  ConstEntry **pp = find_slot(&g_buckets[hash_text(text, len) % g_size], text, len, &found);
  if (found) return &(*pp)->str;
  if (flags & KWO_STRCONST_FIND_ONLY) return nullptr;
  bool keep = (flags & KWO_STRCONST_KEEP_TEXT) != 0;
  KWO_MEMINT sz = (KWO_MEMINT)sizeof(ConstEntry) + (keep ? 0 : len + 1);
  ConstEntry *e;
  if (flags & KWO_STRCONST_COMPILE_ERR) {
    e = static_cast<ConstEntry *>(KWO_MemAllocPermErrstate(sz, "adding string to constant table", MSG_SUPPRESS,
                                                            errstate));
    if (!e) {
      KWO_MessageCompileError(-137, action, "adding string to constant table");
      return nullptr;
    }
  } else {
    e = static_cast<ConstEntry *>(KWO_MemAllocPermErrstate(sz, "adding string to constant table", action, errstate));
    if (!e) return nullptr;
  }
  e->str.slen = (int32_t)len;
  e->str.stype = 0;
  if (keep) {
    e->str.s = const_cast<char *>(text);
  } else {
    char *t = reinterpret_cast<char *>(e + 1);
    memcpy(t, text, (size_t)len);
    t[len] = 0;
    e->str.s = t;
  }
  e->next = *pp;
  *pp = e;
  if (++g_count > g_threshold) KWO_StrConstResize();
  return &e->str;
}

void KWO_StrConstStats(int32_t *count, uint32_t *size, int32_t *threshold) {
  if (count) *count = g_count;
  if (size) *size = g_size;
  if (threshold) *threshold = g_threshold;
}

void KWO_StrConstHelp(int contents) {
  // The shared chained-table report; the entries' texts only when asked for.
  KWO_HashTableHelp(reinterpret_cast<void **>(g_buckets), static_cast<int>(g_size), "String Constant",
                    [](int) {
                      KWO_ToutPrintf(12, "    Maintained # string constants: %d", g_count);
                      KWO_ToutPrintf(12, "    Resize threshold: %d", g_threshold);
                    },
                    contents ? [](void *e) -> const char * {
                      const KWO_STRING &str = static_cast<ConstEntry *>(e)->str;
                      return str.slen ? str.s : "";
                    } : static_cast<KWO_HASH_NAME_FN>(nullptr));
}

}  // extern "C"
