// Identifier table: every name becomes one permanent KWO_IDENT whose address
// is the name's identity. Chained hash table growing through fixed primes.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kwo/compiler.h"
#include "compiler/pending_G.h"

namespace {

const int kPrimes[] = {421,    1051,   2137,    4397,    8831,    17729,   35521,   71089,
                       142183, 284521, 569047,  1138097, 2276201, 4552403, 9104807, 18209621};
const int kNumPrimes = sizeof kPrimes / sizeof kPrimes[0];

KWO_IDENT **g_buckets = nullptr;
int g_nbuckets = 0;
int g_count = 0;
int g_threshold = 0;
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
  g_threshold = 2 * g_nbuckets;
}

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
  int next = 0;
  for (int i = 0; i < kNumPrimes; i++)
    if (kPrimes[i] > g_nbuckets) {
      next = kPrimes[i];
      break;
    }
  if (next == 0) {
    g_threshold = INT_MAX;
    return;
  }
  KWO_IDENT **nb = (KWO_IDENT **)KWO_MemAllocErrstate(sizeof(KWO_IDENT *) * (KWO_MEMINT)next,
                                                      "identifier hash table", MSG_RET, nullptr);
  if (!nb) return;  // keep the old array
  memset(nb, 0, sizeof(KWO_IDENT *) * (size_t)next);
  for (int b = 0; b < g_nbuckets; b++) {
    KWO_IDENT *e = g_buckets[b];
    while (e) {
      KWO_IDENT *nx = e->next;
      uint32_t h = ident_hashval((const unsigned char *)e->name, e->len) % (uint32_t)next;
      bool found;
      KWO_IDENT **pp = chain_find(&nb[h], e->name, e->len, &found);
      e->next = *pp;
      *pp = e;
      e = nx;
    }
  }
  KWO_MemFree(g_buckets);
  g_buckets = nb;
  g_nbuckets = next;
  g_threshold = next == kPrimes[kNumPrimes - 1] ? INT_MAX : 2 * next;
}

}  // namespace

extern "C" KWO_IDENT *KWO_IdentHash(const char *text, int len, int flags, int action,
                                    KWO_MSG_ERRSTATE *errstate) {
  if (!g_buckets) ident_init();
  if (!text) text = "";
  if (len <= 0) len = (int)strlen(text);
  char work[1001];
  const char *s = text;
  if (flags & KWO_IDENT_UPCASE) {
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
    e->name = (char *)text;
    e->text[0] = 0;
  } else {
    memcpy(e->text, s, (size_t)len);
    e->text[len] = 0;
    e->name = e->text;
  }
  e->next = *pp;
  *pp = e;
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

// HELP statistics of the table in the common layout of chained hash tables:
// totals, chain lengths, then the buckets with the names they hold.
void ident_table_report() {
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "%s hash table:", "Identifier");
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Maintained # identifiers: %d", g_count);
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Resize threshold: %d", g_threshold);
  int total = 0, shortest = -1, longest = 0, empty = 0;
  for (int b = 0; b < g_nbuckets; b++) {
    int n = 0;
    for (KWO_IDENT *e = g_buckets[b]; e; e = e->next) n++;
    total += n;
    if (shortest < 0 || n < shortest) shortest = n;
    if (n > longest) longest = n;
    if (n == 0) empty++;
  }
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Total # entries:  %d", total);
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Shortest bucket chain:  %d", shortest < 0 ? 0 : shortest);
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Longest bucket chain:  %d", longest);
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    # of empty slots:  %d/%d  (%f%%)", empty, g_nbuckets,
                 (double)((float)empty / (float)g_nbuckets * 100.0f));
  if (total > 0)
    KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Average non-empty bucket chain length:  %f",
                   (double)((float)total / (float)(g_nbuckets - empty)));
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    %s hash table contents:", "Identifier");
  int run_start = -1;
  for (int b = 0; b < g_nbuckets; b++) {
    if (!KWO_ToutMoreContinue()) return;
    int n = 0;
    for (KWO_IDENT *e = g_buckets[b]; e; e = e->next) n++;
    if (n == 0) {
      if (run_start < 0) run_start = b;
      bool last = b == g_nbuckets - 1;
      bool next_full = !last && g_buckets[b + 1];
      if (last || next_full) {
        if (run_start == b)
          KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "        [%d] 0", b);
        else
          KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "        [%d - %d] 0", run_start, b);
        run_start = -1;
      }
      continue;
    }
    KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "        [%d] %d", b, n);
    for (KWO_IDENT *e = g_buckets[b]; e; e = e->next) KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "            >%s<", e->name);
  }
}

}  // namespace

extern "C" void KWO_IdentHashHelp(void) {
  if (!g_buckets) ident_init();
  ident_table_report();
}
