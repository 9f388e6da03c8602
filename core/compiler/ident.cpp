// Identifier table: every name becomes one permanent KWO_IDENT whose address
// is the name's identity. Chained hash table growing through fixed primes.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kwo/compiler.h"
#include "kwo/values.h"
#include "kwo.h"

namespace {

// Names are hashed by their bytes and looked up in sorted chains, and a name not yet there gets a
// permanent entry that is never freed here. KWO_IdentHash does lookup and insertion in one pass:
// chain_find returns the link that either holds the entry or is where a new one belongs. Growing
// relinks the same entries into a larger bucket array, so their addresses stay valid. The extern
// functions that need the buckets create them on first use.
KWO_IDENT **g_buckets = nullptr;
int g_nbuckets = 0;
int g_count = 0;
int g_threshold = 0;
// Filled once from toupper, so later folding doesn't follow a locale change.
unsigned char g_upper[256];
uint32_t g_hashval[256];

void ident_init() {
  for (int i = 0; i < 256; i++) g_upper[i] = (unsigned char)toupper(i);
  // Fixed pseudo-random hash values (xorshift sequence from a fixed seed).
  uint32_t x = 0x9E3779B9u;
  for (int i = 0; i < 256; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_hashval[i] = x;
  }
  g_nbuckets = 2137;
  g_buckets = (KWO_IDENT **)KWO_MemAllocErrstate(sizeof(KWO_IDENT *) * g_nbuckets,
                                                 "identifier hash table", MSG_EXIT, nullptr);
  memset(g_buckets, 0, sizeof(KWO_IDENT *) * g_nbuckets);
  // Growth starts when the average chain passes two entries: with 2137 buckets, at the 4275th
  // name.
  g_threshold = 2 * g_nbuckets;
}

// Each step doubles the sum modulo 2^32, so only the last 32 bytes count; longer names with the
// same ending collide and are told apart by chain_find.
uint32_t ident_hashval(const unsigned char *s, int n) {
  uint32_t h = 0;
  for (int i = 0; i < n; i++) h = g_hashval[s[i]] + 2u * h;
  return h;
}

// Place of a new or existing entry in a chain: ordered by length ascending,
// then by text descending.
KWO_IDENT **chain_find(KWO_IDENT **head, const char *s, int n, bool *found) {
  KWO_IDENT **pp = head;
  *found = false;
  while (*pp) {
    KWO_IDENT *e = *pp;
    // Looking for a 2-byte name in the chain B, A, CAT passes B and A and stops at CAT, the place
    // to insert.
    if (e->len < n) {
      pp = &e->next;
      continue;
    }
    if (e->len > n) break;
    int c = memcmp(e->name, s, (size_t)n);
    if (c == 0) {
      *found = true;
      break;
    }
    if (c < 0) break;  // entry text not greater than the name
    pp = &e->next;
  }
  return pp;
}

void ident_grow() {
  int next = KWO_HashTableNextSize(g_nbuckets);
  if (next == g_nbuckets) {
    // No larger size is left: the table stays as it is, chains lengthen, and growth is not tried
    // again.
    g_threshold = INT_MAX;
    return;
  }
  KWO_IDENT **nb = (KWO_IDENT **)KWO_MemAllocErrstate(sizeof(KWO_IDENT *) * (KWO_MEMINT)next,
                                                      "identifier hash table", MSG_RET, nullptr);
  // The threshold is unchanged, so the next new name tries again.
  if (!nb) return;  // keep the old array
  memset(nb, 0, sizeof(KWO_IDENT *) * (size_t)next);
  for (int b = 0; b < g_nbuckets; b++) {
    KWO_IDENT *e = g_buckets[b];
    while (e) {
      // Saved first, because relinking overwrites e->next.
      KWO_IDENT *nx = e->next;
      uint32_t h = ident_hashval((const unsigned char *)e->name, e->len) % (uint32_t)next;
      bool found;
      // Entries are unique, so found is ignored; the search only keeps the new chain in order.
      KWO_IDENT **pp = chain_find(&nb[h], e->name, e->len, &found);
      e->next = *pp;
      *pp = e;
      e = nx;
    }
  }
  KWO_MemFree(g_buckets);
  g_buckets = nb;
  g_nbuckets = next;
  g_threshold = KWO_HashTableNextSize(next) == next ? INT_MAX : 2 * next;
}

}  // namespace

extern "C" KWO_IDENT *KWO_IdentHash(const char *text, int len, int flags, int action,
                                    KWO_MSG_ERRSTATE *errstate) {
  if (!g_buckets) ident_init();
  if (!text) text = "";
  // A length of zero or less means text is NUL-terminated.
  if (len <= 0) len = (int)strlen(text);
  char work[1001];
  const char *s = text;
  if (flags & KWO_IDENT_UPCASE) {
    // Folded names are cut to 1000 bytes, so longer ones that agree up to there share an entry.
    if (len > 1000) len = 1000;
    for (int i = 0; i < len; i++) work[i] = (char)g_upper[(unsigned char)text[i]];
    work[len] = 0;
    s = work;
  }
  uint32_t h = ident_hashval((const unsigned char *)s, len) % (uint32_t)g_nbuckets;
  bool found;
  KWO_IDENT **pp = chain_find(&g_buckets[h], s, len, &found);
  if (found) return *pp;
  if (flags & KWO_IDENT_FIND) return nullptr;
  // A folded name lives in the local work buffer, so it must be copied even when BYREF is asked
  // for.
  bool byref = (flags & KWO_IDENT_BYREF) && !(flags & KWO_IDENT_UPCASE);
  KWO_MEMINT size = (KWO_MEMINT)offsetof(KWO_IDENT, text) + (byref ? 1 : len + 1);
  KWO_IDENT *e;
  if (errstate)
    e = (KWO_IDENT *)KWO_MemAllocPermErrstate(size, "adding identifier to hash table", action, errstate);
  else
    e = (KWO_IDENT *)KWO_MemAllocPerm(size, "adding identifier to hash table", action);
  if (!e) return nullptr;
  e->len = len;
  if (byref) {
    // The entry keeps the caller's pointer, so that text must stay unchanged as long as the entry
    // exists.
    e->name = (char *)text;
    e->text[0] = 0;
  } else {
    memcpy(e->text, s, (size_t)len);
    e->text[len] = 0;
    e->name = e->text;
  }
  e->next = *pp;
  *pp = e;
  // Growing after the insertion is fine for e: only its next link changes.
  if (++g_count > g_threshold) ident_grow();
  return e;
}

extern "C" char *KWO_IdentGetName(KWO_IDENT *id) { return id ? id->name : nullptr; }

extern "C" void KWO_IdentHashStats(int *buckets, int *entries, int *threshold) {
  if (!g_buckets) ident_init();
  if (buckets) *buckets = g_nbuckets;
  if (entries) *entries = g_count;
  if (threshold) *threshold = g_threshold;
}

namespace {

// HELP statistics of the table in the common layout of chained hash tables.
void ident_counts(int total) {
  (void)total;
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Maintained # identifiers: %d", g_count);
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Resize threshold: %d", g_threshold);
}

const char *ident_name(void *entry) { return static_cast<KWO_IDENT *>(entry)->name; }

void ident_table_report() {
  KWO_HashTableHelp(reinterpret_cast<void **>(g_buckets), g_nbuckets, "Identifier", ident_counts, ident_name);
}

}  // namespace

extern "C" void KWO_IdentHashHelp(void) {
  if (!g_buckets) ident_init();
  ident_table_report();
}
