// The graphics cache of a destination (device data of the graphics it drew,
// keyed by the graphic's heap id), the drawing-colour call and the stack of
// device contexts that nested devices give back on release.
#include <cstring>

#include "kwo/ds_services.h"
#include "kwo/og_dest.h"
#include "kwo/values.h"
#include "og_util.h"

// Kept by the destination base: the cache slot of a destination and the
// walk over the live destinations of the list.
void og_dest_set_cache(KWO_HEAPVAR *dest, igGraphicsCache *table);
int og_dest_each(int (*fn)(KWO_HEAPVAR *dest, void *user), void *user);
// Debug builds catch a call from another thread than the interpreter's.
void og_dest_check_thread();

namespace {

igCacheEntry **buckets_of(igGraphicsCache *t) { return reinterpret_cast<igCacheEntry **>(t + 1); }

igGraphicsCache *new_table(int32_t n, int action, KWO_MSG_ERRSTATE *errstate, const char *label) {
  const KWO_UMEMINT bytes = sizeof(igGraphicsCache) + sizeof(igCacheEntry *) * static_cast<KWO_UMEMINT>(n);
  auto *t = static_cast<igGraphicsCache *>(KWO_MemAllocErrstate(bytes, label, action, errstate));
  if (!t) return nullptr;
  std::memset(t, 0, bytes);
  t->buckets = buckets_of(t);
  t->nBuckets = n;
  t->threshold = n > 1073741823 ? 2147483647 : 2 * n;
  return t;
}

// Links e behind every entry of its chain whose key is not greater.
void link_sorted(igGraphicsCache *t, igCacheEntry *e) {
  igCacheEntry **cell = &t->buckets[igSrcDestCacheBucket(e->key, t->nBuckets)];
  while (*cell && (*cell)->key <= e->key) cell = &(*cell)->next;
  e->next = *cell;
  *cell = e;
}

void grow(KWO_HEAPVAR *dest, igGraphicsCache *t) {
  const int32_t size = KWO_HashTableNextSize(t->nBuckets);
  if (size <= t->nBuckets) {
    t->threshold = 2147483647;
    return;
  }
  igGraphicsCache *n = new_table(size, MSG_RET, nullptr, "Graphics Cache Hash Table Resize");
  if (!n) return;
  n->count = t->count;
  for (int32_t b = 0; b < t->nBuckets; b++) {
    igCacheEntry *e = t->buckets[b];
    while (e) {
      igCacheEntry *next = e->next;
      link_sorted(n, e);
      e = next;
    }
  }
  KWO_MemFreeErrstate(t, "old graphics cache hash table");
  og_dest_set_cache(dest, n);
}

// Unlinks the first entry of the key's chain that carries the key.
igCacheEntry *unlink_key(igGraphicsCache *t, uint32_t key) {
  igCacheEntry **cell = &t->buckets[igSrcDestCacheBucket(key, t->nBuckets)];
  while (*cell && (*cell)->key < key) cell = &(*cell)->next;
  igCacheEntry *e = *cell;
  if (!e || e->key != key) return nullptr;
  *cell = e->next;
  e->next = nullptr;
  t->count--;
  return e;
}

// The pre-free callback (0 keeps the entry), the device data, the entry.
int free_unlinked(KWO_DS_CONTEXT *dev, igCacheEntry *e, int action, KWO_MSG_ERRSTATE *errstate) {
  if (e->preFree && !e->preFree(e, action, errstate)) return 0;
  if (e->deviceFree) e->deviceFree(dev, e->data, action, errstate);
  return KWO_MemFreeErrstate(e, "SrcDest cache") ? 1 : -1;
}

struct DestroyArgs {
  uint32_t key;
  int action;
  KWO_MSG_ERRSTATE *errstate;
  int result;
};

int destroy_on(KWO_HEAPVAR *dest, void *user) {
  auto *a = static_cast<DestroyArgs *>(user);
  while (igGraphicsCache *t = igSrcDestCacheOf(dest)) {
    igCacheEntry *e = unlink_key(t, a->key);
    if (!e) break;
    int r = free_unlinked(igSrcDestDev(dest), e, a->action, a->errstate);
    if (r != 1) {
      a->result = 0;
      return 0;
    }
  }
  return 1;
}

struct UpdateArgs {
  KWO_HEAPVAR *graphic;
  void *arg;
  KWO_MSG_ERRSTATE *errstate;
};

int update_on(KWO_HEAPVAR *dest, void *user) {
  auto *a = static_cast<UpdateArgs *>(user);
  const uint32_t key = static_cast<uint32_t>(a->graphic->id);
  for (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, key, nullptr, nullptr); e; e = igSrcDestCacheNext(key, e))
    if (e->update) e->update(dest, e, a->graphic, a->arg, a->errstate);
  return 1;
}

// The destination context stack: main-thread state.
struct StackPair {
  KWO_DS_CONTEXT *dev;
  igContextActivate fn;
};
StackPair g_stack[IG_CONTEXT_STACK_DEPTH];
int g_depth = 0;

// Nearest entry of a planar n-entry table; the lower index wins a tie.
int nearest_index(const UCHAR *lut, int32_t n, const UCHAR *rgb) {
  int best = 0;
  long best_d = -1;
  for (int32_t i = 0; i < n; i++) {
    const long dr = lut[i] - rgb[0], dg = lut[n + i] - rgb[1], db = lut[2 * n + i] - rgb[2];
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Frees a LUT block the colour services told us to free.
struct Lut {
  UCHAR *lut = nullptr;
  int32_t n = 0;
  int32_t must_free = 0;
  explicit Lut(KWO_DS_CONTEXT *dev) { KWO_DSGetCurrentLUT(dev, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_RET, nullptr); }
  ~Lut() {
    if (lut && must_free) KWO_MemFree(lut);
  }
};

}  // namespace

// Frees every entry (a pre-free callback that says no keeps its entry,
// unlinked) and the table. Quietly: a device that can no longer be made
// current (its display gone) still lets go of what it held, and nobody
// waits for those failures.
void og_cache_free_table(igGraphicsCache *t, KWO_DS_CONTEXT *dev) {
  for (int32_t b = 0; b < t->nBuckets; b++) {
    while (igCacheEntry *e = t->buckets[b]) {
      t->buckets[b] = e->next;
      e->next = nullptr;
      t->count--;
      KWO_MSG_ERRSTATE quiet{};
      free_unlinked(dev, e, MSG_SUPPRESS, &quiet);
    }
  }
  KWO_MemFree(t);
}

extern "C" {

int32_t igSrcDestCacheBucket(uint32_t key, int32_t nBuckets) {
  return static_cast<int32_t>(key % static_cast<uint32_t>(nBuckets));
}

igCacheEntry *KWO_igSrcDestCacheInsert(KWO_HEAPVAR *dest, uint32_t key, void *data, igCacheDeviceFree fn,
                                       igCacheEntry *entry, int action, KWO_MSG_ERRSTATE *errstate) {
  igGraphicsCache *t = igSrcDestCacheOf(dest);
  if (!t) {
    t = new_table(IG_CACHE_FIRST_SIZE, action, errstate, "Graphics Cache Hash Table");
    if (!t) return nullptr;
    og_dest_set_cache(dest, t);
    if (igSrcDestCacheOf(dest) != t) {  // a destination that cannot own a table
      KWO_MemFree(t);
      return nullptr;
    }
  }
  igCacheEntry *e = entry;
  if (!e) {
    e = static_cast<igCacheEntry *>(KWO_MemAllocErrstate(sizeof(igCacheEntry), "Graphics Cache", action, errstate));
    if (!e) return nullptr;
    std::memset(e, 0, sizeof *e);
  }
  e->key = key;
  e->data = data;
  e->deviceFree = fn;
  e->preFree = nullptr;
  e->update = nullptr;
  link_sorted(t, e);
  t->count++;
  if (t->count > t->threshold) grow(dest, t);
  return e;
}

igCacheEntry *KWO_igSrcDestCacheSeek(KWO_HEAPVAR *dest, uint32_t key, igGraphicsCache *table, igCacheEntry **pred) {
  if (pred) *pred = nullptr;
  igGraphicsCache *t = table ? table : igSrcDestCacheOf(dest);
  if (!t) return nullptr;
  igCacheEntry *before = nullptr;
  igCacheEntry *e = t->buckets[igSrcDestCacheBucket(key, t->nBuckets)];
  while (e && e->key < key) {
    before = e;
    e = e->next;
  }
  if (!e || e->key != key) return nullptr;
  if (pred) *pred = before;
  return e;
}

igCacheEntry *igSrcDestCacheNext(uint32_t key, igCacheEntry *entry) {
  igCacheEntry *n = entry ? entry->next : nullptr;
  return n && n->key == key ? n : nullptr;
}

void igSrcDestCacheRemove(KWO_HEAPVAR *dest, igCacheEntry *entry, igCacheEntry *pred) {
  igGraphicsCache *t = igSrcDestCacheOf(dest);
  if (!t || !entry) return;
  igCacheEntry **cell = pred ? &pred->next : &t->buckets[igSrcDestCacheBucket(entry->key, t->nBuckets)];
  if (!pred)
    while (*cell && *cell != entry) cell = &(*cell)->next;
  if (*cell != entry) return;
  *cell = entry->next;
  entry->next = nullptr;
  t->count--;
}

int igSrcDestCacheFreeEntry(KWO_HEAPVAR *dest, igCacheEntry *entry, int action, KWO_MSG_ERRSTATE *errstate) {
  return free_unlinked(igSrcDestDev(dest), entry, action, errstate) == 1 ? 1 : 0;
}

void igSrcDestCachePurge(KWO_HEAPVAR *dest) {
  igGraphicsCache *t = igSrcDestCacheOf(dest);
  if (!t) return;
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  og_dest_set_cache(dest, nullptr);
  og_cache_free_table(t, dev);
}

int KWO_igSrcDestDestroyAll(uint32_t key, int action, KWO_MSG_ERRSTATE *errstate) {
  DestroyArgs a{key, action, errstate, 1};
  og_dest_each(destroy_on, &a);
  return a.result;
}

void KWO_igSrcDestUpdateAll(KWO_HEAPVAR *graphic, void *arg, KWO_MSG_ERRSTATE *errstate) {
  if (!graphic) return;
  KWO_MSG_ERRSTATE local{};
  UpdateArgs a{graphic, arg, errstate ? errstate : &local};
  og_dest_each(update_on, &a);
}

void KWO_igSrcDestSetColor(KWO_HEAPVAR *dest, const igColor *color) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev || !dist->SetColor || (dev->flags & KWO_DS_COLORLOCK)) return;
  const KWO_LONG model = *og::lng(dest, OG_TAG("COLORMODEL"));
  igColor white{};
  if (!color) {
    white.flags = model == 1 ? IG_COLOR_INDEX : 0;
    std::memset(white.color, 255, 3);
    color = &white;
  }
  const UCHAR *c = color->count ? color->colors : color->color;
  if (!c) return;
  const bool indexed = (color->flags & IG_COLOR_INDEX) != 0;
  if (model == 1) {
    if (indexed) {
      dist->SetColor(dev, c[0], 1);
      return;
    }
    Lut lut(dev);
    if (!lut.lut || lut.n <= 0) return;
    dist->SetColor(dev, static_cast<uint32_t>(nearest_index(lut.lut, lut.n, c)), 1);
  } else if (model == 0) {
    UCHAR rgba[4] = {c[0], 0, 0, 0};
    if (indexed) {
      Lut lut(dev);
      if (!lut.lut || lut.n <= 0) return;
      const int i = c[0] < lut.n ? c[0] : lut.n - 1;
      rgba[0] = lut.lut[i];
      rgba[1] = lut.lut[lut.n + i];
      rgba[2] = lut.lut[2 * lut.n + i];
    } else {
      std::memcpy(rgba, c, (color->flags & IG_COLOR_ALPHA) || !color->count ? 4 : 3);
    }
    uint32_t value;
    std::memcpy(&value, rgba, 4);
    dist->SetColor(dev, value, 0);
  }
}

int KWO_igSrcDestPushContext(KWO_DS_CONTEXT *dev, igContextActivate fn) {
  og_dest_check_thread();
  if (g_depth >= IG_CONTEXT_STACK_DEPTH) return 0;
  g_stack[g_depth++] = {dev, fn};
  return 1;
}

int KWO_igSrcDestPopContext(void) {
  og_dest_check_thread();
  if (g_depth <= 0) return 0;
  g_depth--;
  if (g_depth == 0) return 0;
  const StackPair &below = g_stack[g_depth - 1];
  return below.fn ? below.fn(below.dev) : 0;
}

int igSrcDestContextDepth(void) { return g_depth; }

}  // extern "C"
