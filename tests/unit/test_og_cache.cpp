// Destinations driven through a test device: the graphics cache (buckets of
// keys above 2^31, chain order, growth, destroy-all by key, purge), the
// drawing colour, the 10-deep context stack, and the destination's life
// (nested make current, release, forged device fields, session reset,
// destroy).
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/og_palette.h"
#include "kwo/values.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"
#include "ograph/og_util.h"

namespace {

using kwo_test::jump_code;

// ---- the test device: the default table with a few slots that count

struct Calls {
  // Counters and last arguments of the device slots. SetUp assigns a fresh Calls before each test,
  // so the numbers are per test, but new_dest already adds one to create for each destination.
  int create = 0, destroy = 0, drawable = 0, make = 0, release = 0, begin = 0, end = 0, setcolor = 0, palette = 0;
  uint32_t color = 0;
  int32_t color_indexed = -1;
  int palette_n = 0;
  // Three planes of 256 bytes, in the order red, green, blue.
  UCHAR palette_planes[768] = {};
};
Calls g_calls;
// One table serves the whole suite and contexts keep a pointer to it, so it has to outlive them. A
// test that swaps a slot must put the old function back, or later tests run with it.
DIST g_dev_table;
KWO_DS_CreateContext_fn g_default_create;
KWO_DS_DestroyContext_fn g_default_destroy;

// Creation and destruction are counted and then passed on to the default functions, so the tests
// work with real contexts. The other recording slots replace the default behaviour altogether.
KWO_DS_CONTEXT *rec_create(int32_t model, int action, KWO_MSG_ERRSTATE *e) {
  g_calls.create++;
  return g_default_create(model, action, e);
}
void rec_destroy(KWO_DS_CONTEXT *c, int action, KWO_MSG_ERRSTATE *e) {
  g_calls.destroy++;
  g_default_destroy(c, action, e);
}
void rec_drawable(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { g_calls.drawable++; }
// The comma expression counts the call and then answers 1, which is success.
int rec_make(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g_calls.make, 1; }
void rec_release(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { g_calls.release++; }
int rec_begin(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g_calls.begin, 1; }
int rec_end(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g_calls.end, 1; }
// v is a palette index when indexed is 1 and a packed colour when it is 0; the tests check both
// values together.
void rec_color(KWO_DS_CONTEXT *, uint32_t v, int32_t indexed) {
  g_calls.setcolor++;
  g_calls.color = v;
  g_calls.color_indexed = indexed;
}
void rec_palette(KWO_DS_CONTEXT *, const UCHAR *planes, int32_t n) {
  g_calls.palette++;
  g_calls.palette_n = n;
  // The copy takes 768 bytes whatever n says, so the caller has to pass full planes even for a
  // palette of two entries.
  std::memcpy(g_calls.palette_planes, planes, 768);
}
const char *rec_ident() { return "[Recording device]"; }
float g_viewport[4];
void rec_viewport(KWO_DS_CONTEXT *, const float *vp) { std::memcpy(g_viewport, vp, sizeof g_viewport); }
int32_t g_request[5];
// Pixels of a 3x2 RGBA picture: byte 4i+c is 10i+c; the caller frees them.
void *rec_read(KWO_DS_CONTEXT *, const void *req, int32_t *must_free, int, KWO_MSG_ERRSTATE *) {
  // Copies the first five 32-bit words of the request, which therefore must be at least 20 bytes
  // long.
  std::memcpy(g_request, req, sizeof g_request);
  // 24 bytes are 6 pixels of 4 bytes. The block comes from KWO_MemAlloc because must_free, set
  // below, hands it to the caller for release.
  auto *px = static_cast<UCHAR *>(KWO_MemAlloc(24, "test pixels", MSG_LONGJMP));
  for (int i = 0; i < 6; i++)
    for (int c = 0; c < 4; c++) px[4 * i + c] = static_cast<UCHAR>(10 * i + c);
  *must_free = 1;
  return px;
}

// Every name but TESTDEV is unknown here, which the test with NO_SUCH_DEVICE relies on.
DIST *test_lookup(const char *name) { return std::strcmp(name, "TESTDEV") == 0 ? &g_dev_table : nullptr; }

// A two-entry palette for the colour tests: black and white.
UCHAR g_lut[6] = {0, 255, 0, 255, 0, 255};
// The one palette id that test_palettes answers. The hand-over test points it at a real palette
// object for a moment and then sets it back to 4242.
int32_t g_palette_id = 4242;
int test_palettes(int32_t id, int, KWO_DS_PALETTE_DATA *out) {
  if (id != g_palette_id) return 0;
  // The table is planar: two reds, two greens, two blues. Entry 1 is therefore made of bytes 1, 3
  // and 5, all 255, and entry 0 of bytes 0, 2 and 4.
  out->lut = g_lut;
  out->count = 2;
  out->invTable = nullptr;
  return 1;
}

// Binds destinations to the recording table. The suite prepares the table once; each test gets
// cleared counters and the test lookup, and TearDown destroys the objects in made_ before it gives
// the old lookup back.
class OgDest : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_dev_table, 0, sizeof g_dev_table);
    KWO_DS_CopyDefaultTable(&g_dev_table);
    g_dev_table.name = "TESTDEV";
    // The default functions must be saved before the slots are overwritten. Read afterwards, they
    // would be the recorders themselves, and rec_create would call itself without end.
    g_default_create = g_dev_table.CreateContext;
    g_default_destroy = g_dev_table.DestroyContext;
    g_dev_table.CreateContext = rec_create;
    g_dev_table.DestroyContext = rec_destroy;
    g_dev_table.DestroyDrawable = rec_drawable;
    g_dev_table.MakeCurrent = rec_make;
    g_dev_table.ReleaseCurrent = rec_release;
    g_dev_table.BeginUse = rec_begin;
    g_dev_table.EndUse = rec_end;
    g_dev_table.SetColor = rec_color;
    g_dev_table.SetPalette = rec_palette;
    g_dev_table.GetIdentification = rec_ident;
    g_dev_table.SetViewport = rec_viewport;
    g_dev_table.ReadImage = rec_read;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_calls = Calls{};
    old_lookup_ = igSrcDestSetDeviceLookup(test_lookup);
  }
  void TearDown() override {
    // Some tests destroy an object themselves and leave its id in made_, so destroy is also called
    // with ids that no longer name anything.
    for (KWO_HVID id : made_) destroy(id);
    igSrcDestSetDeviceLookup(old_lookup_);
    kwo_test::TempSession::TearDown();
  }

  static KWO_HVID new_object(const char *cls) { return kwo_test::new_object(cls); }
  static void destroy(KWO_HVID id) { kwo_test::destroy(id); }
  // A destination bound to the test device.
  KWO_HEAPVAR *new_dest() {
    // The id is noted before the device is bound, so that TearDown still gets the object if the
    // binding fails.
    KWO_HVID id = new_object("KWOgrSrcDest");
    made_.push_back(id);
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    EXPECT_EQ(igSrcDestCreateDevice(hv, "TESTDEV", MSG_LONGJMP, nullptr), 1);
    return hv;
  }
  // Answers a reference into the instance data, so a test can both read a handle and overwrite it
  // in place.
  static KWO_LONG64 &tag64(KWO_HEAPVAR *hv, const char *tag) { return *static_cast<KWO_LONG64 *>(KWO_ogTag(hv, tag)); }
  static bool listed(KWO_HVID id) {
    // Looks at no more than 256 ids; a destination beyond that would be taken for unlisted.
    KWO_HVID ids[256];
    int n = igSrcDestListIds(ids, 256);
    for (int i = 0; i < n; i++)
      if (ids[i] == id) return true;
    return false;
  }

  std::vector<KWO_HVID> made_;
  igDeviceLookupFn old_lookup_ = nullptr;
};

// Device data of the cache tests: freed by the callback, which counts.
int g_freed = 0;
KWO_DS_CONTEXT *g_freed_dev = nullptr;
// The data pointer is ignored because it is a number made by tag_of and not memory. The context is
// kept so that tests can check which device the data was released for.
void free_data(KWO_DS_CONTEXT *dev, void *, int, KWO_MSG_ERRSTATE *) {
  g_freed++;
  g_freed_dev = dev;
}
// As a pre-free callback, an answer of 0 refuses the release, and the entry then stays with
// whoever set the callback.
int keep_entry(igCacheEntry *, int, KWO_MSG_ERRSTATE *) { return 0; }
// Small numbers travel in the data pointer and are read back by tag_back. They identify an entry
// without any allocation and must never be dereferenced.
void *tag_of(int n) { return reinterpret_cast<void *>(static_cast<uintptr_t>(n)); }
int tag_back(const igCacheEntry *e) { return static_cast<int>(reinterpret_cast<uintptr_t>(e->data)); }

igCacheEntry *insert(KWO_HEAPVAR *d, uint32_t key, int tag) {
  return KWO_igSrcDestCacheInsert(d, key, tag_of(tag), free_data, nullptr, MSG_LONGJMP, nullptr);
}

// ---- graphics cache

TEST_F(OgDest, EqualKeysLieTogetherInInsertionOrder) {
  KWO_HEAPVAR *d = new_dest();
  insert(d, 7, 1);
  insert(d, 3, 2);
  insert(d, 7, 3);
  insert(d, 1058, 4);  // 1058 = 1051 + 7: the bucket of 7
  igGraphicsCache *t = igSrcDestCacheOf(d);
  ASSERT_NE(t, nullptr);
  // A new table starts with 1051 buckets, a number the tests use to build keys that collide: key +
  // 1051 falls into the same bucket.
  EXPECT_EQ(t->nBuckets, 1051);
  EXPECT_EQ(t->count, 4);
  std::vector<int> chain;
  for (igCacheEntry *e = t->buckets[7]; e; e = e->next) chain.push_back(tag_back(e));
  // Tags 1 and 3 share key 7 and stay side by side although key 3 was inserted between them. Tag
  // 4, with the larger key 1058, follows them in the same bucket.
  EXPECT_EQ(chain, (std::vector<int>{1, 3, 4}));
  // The predecessor starts out as a non-null address, so the null found after the seek proves that
  // the seek wrote it. Null means that the entry is the first of its chain.
  igCacheEntry junk{};
  igCacheEntry *pred = &junk;  // overwritten by every seek
  igCacheEntry *e = KWO_igSrcDestCacheSeek(d, 7, nullptr, &pred);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(tag_back(e), 1);
  EXPECT_EQ(pred, nullptr);
  igCacheEntry *second = igSrcDestCacheNext(7, e);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(tag_back(second), 3);
  EXPECT_EQ(igSrcDestCacheNext(7, second), nullptr);
  // The table can be passed directly, with no destination. The predecessor of key 1058 is the
  // second entry of key 7, the last one before it in the chain.
  igCacheEntry *far = KWO_igSrcDestCacheSeek(nullptr, 1058, t, &pred);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(pred, second);
  EXPECT_EQ(KWO_igSrcDestCacheSeek(d, 8, nullptr, &pred), nullptr);
  EXPECT_EQ(pred, nullptr);
}

// Taken as a signed number, 0x80000000 has the remainder -572 for 1051 and would index in front of
// the bucket array. The unsigned remainder is 572. 0xFFFFFFFF gives 92.
TEST_F(OgDest, KeysAboveTwoToThe31IndexTheirUnsignedRemainder) {
  const uint32_t keys[] = {0x80000000u, 0x80000005u, 0xFFFFFFFFu, 2147483647u};
  for (uint32_t k : keys) {
    int32_t b = igSrcDestCacheBucket(k, 1051);
    EXPECT_GE(b, 0);
    EXPECT_EQ(static_cast<uint32_t>(b), k % 1051u);
  }
  KWO_HEAPVAR *d = new_dest();
  // The tags are the low 16 bits: 0, 5, 65535 and 65535 again. Since two of them are equal, the
  // loop below compares the stored key and not the tag.
  for (uint32_t k : keys) insert(d, k, static_cast<int>(k & 0xffff));
  for (uint32_t k : keys) {
    igCacheEntry *e = KWO_igSrcDestCacheSeek(d, k, nullptr, nullptr);
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(e->key, k);
  }
}

// A seek must not create a table as a side effect: CACHES stays 0 afterwards. The predecessor is
// preset to a non-null address to show that it is cleared even on this early way out.
TEST_F(OgDest, SeekWithoutATableFindsNothing) {
  KWO_HEAPVAR *d = new_dest();
  igCacheEntry *pred = reinterpret_cast<igCacheEntry *>(d);
  EXPECT_EQ(KWO_igSrcDestCacheSeek(d, 5, nullptr, &pred), nullptr);
  EXPECT_EQ(pred, nullptr);
  EXPECT_EQ(igSrcDestCacheOf(d), nullptr);
  EXPECT_EQ(tag64(d, "CACHES"), 0);
}

TEST_F(OgDest, GrowthKeepsEveryEntryAndItsOrder) {
  KWO_HEAPVAR *d = new_dest();
  // 2103 is 3 times 701 and also one more than 2 times 1051. A table's threshold is twice its
  // number of buckets, so the last insertion pushes the first table over its limit and makes it
  // grow to 2137.
  const int n = 2103;
  // Keys 0..700 three times each, interleaved, so equal keys cross the growth.
  for (int i = 0; i < n; i++) insert(d, static_cast<uint32_t>(i % 701) + 0x90000000u, i);
  igGraphicsCache *t = igSrcDestCacheOf(d);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->nBuckets, KWO_HashTableNextSize(1051));
  EXPECT_EQ(t->nBuckets, 2137);
  EXPECT_EQ(t->threshold, 2 * 2137);
  EXPECT_EQ(t->count, n);
  for (int k = 0; k < 701; k++) {
    const uint32_t key = static_cast<uint32_t>(k) + 0x90000000u;
    std::vector<int> got;
    for (igCacheEntry *e = KWO_igSrcDestCacheSeek(d, key, nullptr, nullptr); e; e = igSrcDestCacheNext(key, e))
      got.push_back(tag_back(e));
    std::vector<int> want;
    // Key number k was inserted at i = k, k + 701 and k + 1402. For k = 5 the expected tags are 5,
    // 706 and 1407, in that order.
    for (int i = k; i < n; i += 701) want.push_back(i);
    ASSERT_EQ(got, want) << "key " << k;
  }
  // Every chain is sorted by key.
  for (int32_t b = 0; b < t->nBuckets; b++)
    for (igCacheEntry *e = t->buckets[b]; e && e->next; e = e->next) ASSERT_LE(e->key, e->next->key);
}

// Dropping an entry takes two calls in this order: Remove takes it out of the chain, then
// FreeEntry runs the callbacks and releases it. Freeing it first would leave the chain pointing at
// released memory.
TEST_F(OgDest, RemoveAndFreeLeaveTheRestOfTheChain) {
  KWO_HEAPVAR *d = new_dest();
  insert(d, 7, 1);
  igCacheEntry *mid = insert(d, 7, 2);
  insert(d, 1058, 3);
  igSrcDestCacheRemove(d, mid, nullptr);
  g_freed = 0;
  // The answer 1 means that the entry is gone and mid must not be used again. The callback has
  // received the destination's own context.
  EXPECT_EQ(igSrcDestCacheFreeEntry(d, mid, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(g_freed_dev, igSrcDestDev(d));
  std::vector<int> chain;
  for (igCacheEntry *e = igSrcDestCacheOf(d)->buckets[7]; e; e = e->next) chain.push_back(tag_back(e));
  EXPECT_EQ(chain, (std::vector<int>{1, 3}));
  EXPECT_EQ(igSrcDestCacheOf(d)->count, 2);
  // A pre-free callback that says no keeps the entry (the caller still owns it).
  igCacheEntry *kept = insert(d, 9, 4);
  kept->preFree = keep_entry;
  igSrcDestCacheRemove(d, kept, nullptr);
  EXPECT_EQ(igSrcDestCacheFreeEntry(d, kept, MSG_LONGJMP, nullptr), 0);
  // Clearing the callback lets the second attempt succeed. Without it the entry, which is no
  // longer in the table, would be leaked.
  kept->preFree = nullptr;
  EXPECT_EQ(igSrcDestCacheFreeEntry(d, kept, MSG_LONGJMP, nullptr), 1);
}

// The key lies above 2^31 and is held twice by one destination and once by another, so three
// releases are expected. The entry with key + 1051 shares the bucket in a and must survive, which
// is why its count ends at 1.
TEST_F(OgDest, DestroyAllDropsAKeyOnEveryDestination) {
  KWO_HEAPVAR *a = new_dest();
  KWO_HEAPVAR *b = new_dest();
  const uint32_t key = 0xC0000001u;
  insert(a, key, 1);
  insert(a, key, 2);
  insert(a, key + 1051, 3);  // same bucket, other key
  insert(b, key, 4);
  insert(b, 5, 5);
  g_freed = 0;
  EXPECT_EQ(KWO_igSrcDestDestroyAll(key, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(g_freed, 3);
  EXPECT_EQ(KWO_igSrcDestCacheSeek(a, key, nullptr, nullptr), nullptr);
  EXPECT_EQ(KWO_igSrcDestCacheSeek(b, key, nullptr, nullptr), nullptr);
  EXPECT_NE(KWO_igSrcDestCacheSeek(a, key + 1051, nullptr, nullptr), nullptr);
  EXPECT_NE(KWO_igSrcDestCacheSeek(b, 5, nullptr, nullptr), nullptr);
  EXPECT_EQ(igSrcDestCacheOf(a)->count, 1);
  // A pre-free callback that keeps its entry stops the call with 0.
  igCacheEntry *e = insert(b, 77, 6);
  // The refused entry is freed below without a Remove before it. The test thus relies on the call
  // having unlinked the entry before it asked the pre-free callback.
  e->preFree = keep_entry;
  EXPECT_EQ(KWO_igSrcDestDestroyAll(77, MSG_LONGJMP, nullptr), 0);
  e->preFree = nullptr;
  EXPECT_EQ(igSrcDestCacheFreeEntry(b, e, MSG_LONGJMP, nullptr), 1);
}

// The list of destinations can outlive an object that was deleted without its CLEANUP. A
// destroy-all has to notice such a node, release what it still owns and drop it, without touching
// the freed object.
TEST_F(OgDest, DestroyAllDropsTheNodeOfADestinationGoneWithoutCleanup) {
  KWO_HEAPVAR *a = new_dest();
  KWO_HEAPVAR *gone = new_dest();
  // The id is copied now because gone points to released memory after the delete.
  const KWO_HVID gone_id = gone->id;
  insert(a, 40, 1);
  insert(gone, 40, 2);
  insert(gone, 41, 3);
  KWO_HeapVarDelete(gone_id, nullptr, 0);  // freed without its CLEANUP
  ASSERT_TRUE(listed(gone_id));
  g_freed = 0;
  EXPECT_EQ(KWO_igSrcDestDestroyAll(40, MSG_LONGJMP, nullptr), 1);
  EXPECT_FALSE(listed(gone_id));
  EXPECT_TRUE(listed(a->id));
  // Its entries and context were let go with the node; the live one lost its key.
  EXPECT_EQ(g_freed, 3);
  EXPECT_EQ(g_calls.destroy, 1);
  EXPECT_EQ(KWO_igSrcDestCacheSeek(a, 40, nullptr, nullptr), nullptr);
}

std::vector<int> g_updates;
// Packs what arrived into one number: tag times 10, plus the argument, plus 1000 if no error state
// was passed. Tag 1 with argument 5 gives 15.
void record_update(KWO_HEAPVAR *, igCacheEntry *e, KWO_HEAPVAR *, void *arg, KWO_MSG_ERRSTATE *es) {
  g_updates.push_back(tag_back(e) * 10 + *static_cast<int *>(arg) + (es ? 0 : 1000));
}

// The graphics object's id is the cache key. Of four entries, the second has no callback and the
// fourth has another key, so tags 1 and 3 remain, giving 15 and 35. Neither has the extra 1000, so
// the callback receives an error state even though the caller passes null.
TEST_F(OgDest, UpdateAllCallsTheGraphicsEntriesInChainOrder) {
  KWO_HEAPVAR *d = new_dest();
  KWO_HVID gid = new_object("KWOgrComponent");
  made_.push_back(gid);
  KWO_HEAPVAR *g = KWO_HeapVarHashFind(gid);
  insert(d, static_cast<uint32_t>(gid), 1)->update = record_update;
  insert(d, static_cast<uint32_t>(gid), 2);  // no callback
  insert(d, static_cast<uint32_t>(gid), 3)->update = record_update;
  insert(d, static_cast<uint32_t>(gid) + 1, 4)->update = record_update;
  g_updates.clear();
  int arg = 5;
  KWO_igSrcDestUpdateAll(g, &arg, nullptr);
  EXPECT_EQ(g_updates, (std::vector<int>{15, 35}));
}

// The 50 keys are multiples of 37, spread over many buckets, and none of them is 5, the key of the
// refusing entry. The purge frees those 50 and drops the table even though one entry was refused.
TEST_F(OgDest, PurgeFreesEveryEntryWithTheDestinationsContext) {
  KWO_HEAPVAR *d = new_dest();
  for (int i = 0; i < 50; i++) insert(d, static_cast<uint32_t>(i * 37), i);
  igCacheEntry *kept = insert(d, 5, 99);
  kept->preFree = keep_entry;
  g_freed = 0;
  igSrcDestCachePurge(d);
  EXPECT_EQ(g_freed, 50);
  EXPECT_EQ(g_freed_dev, igSrcDestDev(d));
  EXPECT_EQ(igSrcDestCacheOf(d), nullptr);
  EXPECT_EQ(tag64(d, "CACHES"), 0);
  kept->preFree = nullptr;
  KWO_MemFree(kept);  // purge left it to its keeper
}

// ---- drawing colour

TEST_F(OgDest, SetColorPicksTheNearestEntryOnAnIndexedDestination) {
  // The palette source is shared state, so the old one is kept and set again at the end of the
  // test.
  KWO_DS_PALETTE_SOURCE old = KWO_DSSetPaletteSource(test_palettes);
  KWO_HEAPVAR *d = new_dest();
  *static_cast<KWO_LONG *>(KWO_ogTag(d, "COLORMODEL")) = 1;
  // This must equal g_palette_id; for another id test_palettes answers 0 and there is no table to
  // search.
  igSrcDestDev(d)->paletteId = 4242;
  struct Case {
    UCHAR r, g, b;
    uint32_t index;
  } cases[] = {{200, 200, 200, 1}, {127, 127, 127, 0}, {128, 128, 128, 1}, {0, 0, 0, 0}, {255, 0, 0, 0}};
  // 127 is 127 away from black and 128 from white, so it takes index 0; 128 is the other way round
  // and takes 1. Pure red differs from black in one channel and from white in two, so it takes 0.
  for (const Case &c : cases) {
    igColor col{};
    col.color[0] = c.r;
    col.color[1] = c.g;
    col.color[2] = c.b;
    KWO_igSrcDestSetColor(d, &col);
    EXPECT_EQ(g_calls.color, c.index) << int(c.r);
    EXPECT_EQ(g_calls.color_indexed, 1);
  }
  igColor idx{};
  // With this flag color[0] is itself the index. It reaches the device unchanged, even though 17
  // lies beyond the two entries of the table.
  idx.flags = IG_COLOR_INDEX;
  idx.color[0] = 17;
  KWO_igSrcDestSetColor(d, &idx);
  EXPECT_EQ(g_calls.color, 17u);
  KWO_igSrcDestSetColor(d, nullptr);  // the default: index 255
  EXPECT_EQ(g_calls.color, 255u);
  // An RGB destination looks an index up in the table.
  *static_cast<KWO_LONG *>(KWO_ogTag(d, "COLORMODEL")) = 0;
  idx.color[0] = 1;
  // Entry 1 is white, so the device gets a packed colour with all three channels at 255, and the
  // indexed flag drops to 0.
  KWO_igSrcDestSetColor(d, &idx);
  EXPECT_EQ(g_calls.color, 0x00ffffffu);
  EXPECT_EQ(g_calls.color_indexed, 0);
  KWO_DSSetPaletteSource(old);
}

// Channels are packed with red in the lowest byte, so 1, 2, 3 and alpha 4 become 0x04030201. With
// the colour lock set, the call must end before it reaches the device slot.
TEST_F(OgDest, SetColorOnAnRgbDestinationAndTheColourLock) {
  KWO_HEAPVAR *d = new_dest();
  igColor col{};
  col.flags = IG_COLOR_ALPHA;
  col.color[0] = 1;
  col.color[1] = 2;
  col.color[2] = 3;
  col.color[3] = 4;
  KWO_igSrcDestSetColor(d, &col);
  EXPECT_EQ(g_calls.color, 0x04030201u);
  EXPECT_EQ(g_calls.color_indexed, 0);
  KWO_igSrcDestSetColor(d, nullptr);
  // The mask leaves out the alpha byte: the test fixes just that the default colour is white.
  EXPECT_EQ(g_calls.color & 0xffffffu, 0xffffffu);
  const int before = g_calls.setcolor;
  igSrcDestDev(d)->flags |= KWO_DS_COLORLOCK;
  KWO_igSrcDestSetColor(d, &col);
  EXPECT_EQ(g_calls.setcolor, before);
  igSrcDestDev(d)->flags &= ~KWO_DS_COLORLOCK;
}

// ---- context stack

std::vector<KWO_DS_CONTEXT *> g_activated;
// The odd answer 7 shows whether KWO_igSrcDestPopContext passes on the callback's result or its
// own 0.
int activate(KWO_DS_CONTEXT *c) {
  g_activated.push_back(c);
  return 7;
}

TEST_F(OgDest, ContextStackHoldsTenPairs) {
  ASSERT_EQ(igSrcDestContextDepth(), 0);
  // The contexts are never made current on a device; the test compares their addresses and
  // activate does not look inside them.
  KWO_DS_CONTEXT ctx[11];
  for (int i = 0; i < 10; i++) EXPECT_EQ(KWO_igSrcDestPushContext(&ctx[i], activate), 1) << i;
  // A push onto the full stack answers 0 and leaves the depth at 10, so its caller must not pop
  // for it.
  EXPECT_EQ(KWO_igSrcDestPushContext(&ctx[10], activate), 0);  // full
  EXPECT_EQ(igSrcDestContextDepth(), 10);
  g_activated.clear();
  // A pop drops the top pair and activates the one below. The first of these drops ctx[9] and
  // reactivates ctx[8], the ninth drops ctx[1] and reactivates ctx[0].
  for (int i = 9; i >= 1; i--) EXPECT_EQ(KWO_igSrcDestPopContext(), 7);
  // Each pop gave the pair below it back, newest first.
  ASSERT_EQ(g_activated.size(), 9u);
  for (int i = 0; i < 9; i++) EXPECT_EQ(g_activated[static_cast<size_t>(i)], &ctx[8 - i]);
  g_activated.clear();
  EXPECT_EQ(KWO_igSrcDestPopContext(), 0);  // the last pop calls nothing
  EXPECT_TRUE(g_activated.empty());
  EXPECT_EQ(KWO_igSrcDestPopContext(), 0);  // empty
  EXPECT_EQ(igSrcDestContextDepth(), 0);
}

TEST_F(OgDest, TwoPushesAndAPopReactivateTheFirst) {
  KWO_DS_CONTEXT a, b;
  g_activated.clear();
  ASSERT_EQ(KWO_igSrcDestPushContext(&a, activate), 1);
  ASSERT_EQ(KWO_igSrcDestPushContext(&b, activate), 1);
  EXPECT_EQ(KWO_igSrcDestPopContext(), 7);
  ASSERT_EQ(g_activated.size(), 1u);
  EXPECT_EQ(g_activated[0], &a);
  EXPECT_EQ(KWO_igSrcDestPopContext(), 0);
}

// ---- the destination's life

TEST_F(OgDest, CreateDeviceBindsTheContextAndLists) {
  KWO_HEAPVAR *d = new_dest();
  EXPECT_EQ(g_calls.create, 1);
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(igSrcDestDist(d), &g_dev_table);
  EXPECT_EQ(dev->dist, &g_dev_table);
  // The owner is stored in the context as a 32-bit number, so the device can be traced back to its
  // object, as the lookup by device below does.
  EXPECT_EQ(dev->ownerId, static_cast<int32_t>(d->id));
  EXPECT_EQ(dev->nColors, 256);
  EXPECT_EQ(dev->useCount, 0);
  EXPECT_TRUE(listed(d->id));
  EXPECT_EQ(igSrcDestFindByDevice(dev), d);
  // The fields hold a handle, never the addresses.
  EXPECT_NE(tag64(d, "DIST"), 0);
  EXPECT_NE(tag64(d, "DIST"), static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(&g_dev_table)));
  EXPECT_NE(tag64(d, "DEV"), static_cast<KWO_LONG64>(reinterpret_cast<uintptr_t>(dev)));
}

// Making current is counted. Just the first call reaches MakeCurrent and BeginUse, and just the
// last release reaches EndUse and ReleaseCurrent. One release too many raises KWO_M_GR2_BADACQUIRE
// and leaves the device alone, so calls have to be paired.
TEST_F(OgDest, NestedMakeCurrentSharesOnePair) {
  KWO_HEAPVAR *d = new_dest();
  EXPECT_EQ(igSrcDestSetCurrent(d, 1, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(igSrcDestSetCurrent(d, 1, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 2);
  EXPECT_EQ(g_calls.make, 1);
  EXPECT_EQ(g_calls.begin, 1);
  EXPECT_EQ(igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(g_calls.release, 0);
  EXPECT_EQ(igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(g_calls.end, 1);
  EXPECT_EQ(g_calls.release, 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
  EXPECT_EQ(jump_code([&] { igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr); }), KWO_M_GR2_BADACQUIRE);
  EXPECT_EQ(g_calls.release, 1);
}

TEST_F(OgDest, ABandingDeviceStartsWithTwoByTwoBands) {
  KWO_HEAPVAR *d = new_dest();
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  // The flag has to be set before the destination is made current, because the band fields are
  // prepared at that moment. A band index of -1 means that no band has been reached yet, and the
  // release sets the fields back to 0.
  dev->flags |= KWO_DS_BANDED;
  ASSERT_EQ(igSrcDestSetCurrent(d, 1, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(dev->bandSize[0], 2);
  EXPECT_EQ(dev->bandSize[1], 2);
  EXPECT_EQ(dev->bandIndex, -1);
  ASSERT_EQ(igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(dev->bandSize[0], 0);
  EXPECT_EQ(dev->bandIndex, 0);
}

// The handles in the instance data are checked against the recorded destination before they are
// used. A mismatch makes every accessor answer null and stops an acquire before MakeCurrent.
TEST_F(OgDest, ForgedDeviceFieldsNameNoDeviceButTeardownReleasesIt) {
  KWO_HEAPVAR *d = new_dest();
  insert(d, 11, 1);
  const KWO_LONG64 handle = tag64(d, "DIST");
  tag64(d, "DIST") = handle + 1;  // what instance access could write
  EXPECT_EQ(igSrcDestDist(d), nullptr);
  EXPECT_EQ(igSrcDestDev(d), nullptr);
  EXPECT_EQ(igSrcDestCacheOf(d), nullptr);
  EXPECT_EQ(jump_code([&] { igSrcDestSetCurrent(d, 1, MSG_LONGJMP, nullptr); }), KWO_M_GR2_BADACQUIRE);
  EXPECT_EQ(g_calls.make, 0);
  // A field copied from another destination does not match either.
  KWO_HEAPVAR *other = new_dest();
  // Both fields now form a pair that is valid for another object. It is still refused here, so a
  // handle counts only together with the destination it was made for.
  tag64(d, "DIST") = tag64(other, "DIST");
  tag64(d, "DEV") = tag64(other, "DEV");
  EXPECT_EQ(igSrcDestDev(d), nullptr);
  g_freed = 0;
  const KWO_HVID id = d->id;
  // Teardown cannot go by the forged fields, yet it must release this destination's own context
  // and cache entry, one of each. The other destination, whose handles were copied, keeps its
  // device.
  destroy(id);
  EXPECT_EQ(g_calls.destroy, 1);
  EXPECT_EQ(g_freed, 1);
  EXPECT_FALSE(listed(id));
  EXPECT_NE(igSrcDestDev(other), nullptr);
}

TEST_F(OgDest, DestroyReleasesTheDeviceTheCacheAndThePicture) {
  KWO_HEAPVAR *d = new_dest();
  const KWO_HVID id = d->id;
  insert(d, 3, 1);
  insert(d, 0xF0000000u, 2);
  // The container is not added to made_: as GRAPHICS_TREE it goes with the destination, which the
  // last check confirms.
  KWO_HVID tree = new_object("KWOgrContainer");
  KWO_ogSetRef(static_cast<KWO_HVID *>(KWO_ogTag(d, "GRAPHICS_TREE")), tree);
  g_freed = 0;
  destroy(id);
  EXPECT_EQ(g_calls.destroy, 1);
  EXPECT_EQ(g_freed, 2);
  EXPECT_FALSE(listed(id));
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
  EXPECT_EQ(KWO_HeapVarHashFind(tree), nullptr);
}

// A session reset releases the drawable, the cache and the context but leaves the object alive.
// The three fields have to be cleared as well, otherwise the later destroy would find handles to a
// context that is gone.
TEST_F(OgDest, SessionResetReleasesTheDeviceAndKeepsTheObject) {
  KWO_HEAPVAR *d = new_dest();
  insert(d, 21, 1);
  KWO_OBJDEF *cls = KWO_ObjClassOf(d);
  ASSERT_NE(cls, nullptr);
  ASSERT_NE(cls->session_reset, nullptr);
  g_freed = 0;
  cls->session_reset(d);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(g_calls.drawable, 1);
  EXPECT_EQ(g_calls.destroy, 1);
  EXPECT_EQ(igSrcDestDev(d), nullptr);
  EXPECT_EQ(tag64(d, "DIST"), 0);
  EXPECT_EQ(tag64(d, "DEV"), 0);
  EXPECT_EQ(tag64(d, "CACHES"), 0);
  EXPECT_FALSE(listed(d->id));
  // The object lives on; destroying it later releases nothing twice.
  destroy(d->id);
  EXPECT_EQ(g_calls.destroy, 1);
}

TEST_F(OgDest, ARestoredObjectDropsItsStaleFields) {
  KWO_HEAPVAR *d = new_dest();
  insert(d, 31, 1);
  // What a save file brings back: a handle without a record behind it.
  const KWO_LONG64 stale = tag64(d, "DEV");
  // The flag stands in for a real restore. The next access notices it, answers null and clears the
  // fields, whatever handle they held; stale was read beforehand to show that the handle was not 0
  // to begin with.
  d->flags |= KWO_HV_RESTORED;
  EXPECT_EQ(igSrcDestCacheOf(d), nullptr);
  EXPECT_EQ(igSrcDestDev(d), nullptr);
  EXPECT_EQ(tag64(d, "DEV"), 0);
  EXPECT_NE(stale, 0);
  // Rebinding makes a new context and lets the old one go.
  g_freed = 0;
  // Binding again finds the old context, which the fields no longer name, and releases it together
  // with its cache entry. It also clears the restored flag, without which the new handles would be
  // taken for stale too.
  ASSERT_EQ(igSrcDestCreateDevice(d, "TESTDEV", MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(g_freed, 1);  // the old cache went with the old context
  EXPECT_EQ(igSrcDestCacheOf(d), nullptr);
  EXPECT_EQ(d->flags & KWO_HV_RESTORED, 0u);
  EXPECT_EQ(g_calls.create, 2);
  EXPECT_EQ(g_calls.destroy, 1);
  EXPECT_NE(igSrcDestDev(d), nullptr);
}

TEST_F(OgDest, UnknownDeviceIsANoticeAndNoListNode) {
  KWO_HVID id = new_object("KWOgrSrcDest");
  made_.push_back(id);
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  // Although MSG_LONGJMP is passed, the call returns 0 here and does not jump. Callers therefore
  // have to check the result.
  EXPECT_EQ(igSrcDestCreateDevice(hv, "NO_SUCH_DEVICE", MSG_LONGJMP, nullptr), 0);
  EXPECT_EQ(igSrcDestDev(hv), nullptr);
  EXPECT_FALSE(listed(id));
  EXPECT_EQ(g_calls.create, 0);
}

TEST_F(OgDest, PropertiesReachTheDevice) {
  KWO_HEAPVAR *d = new_dest();
  const KWO_OG_PROP *props = igSrcDestProps();
  const KWO_OG_PROP *ver = nullptr;
  // The property table ends with an entry whose keyword is null.
  for (const KWO_OG_PROP *p = props; p->keyword; p++)
    if (std::strcmp(p->keyword, "GET_VER_STR") == 0) ver = p;
  ASSERT_NE(ver, nullptr);
  KWO_VARIABLE *v = ver->get(d, nullptr, nullptr);
  EXPECT_STREQ(KWO_ogText(&v->value.str), "[Recording device]");
  KWO_Deltmp(v);
}

KWO_DS_CONTEXT *no_context(int32_t, int, KWO_MSG_ERRSTATE *) { return nullptr; }

TEST_F(OgDest, AFailedContextIsANoticeAndNoListNode) {
  KWO_HVID id = new_object("KWOgrSrcDest");
  made_.push_back(id);
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  // The slot is put back before the checks below, so that a failing check cannot leave the shared
  // table without a working constructor.
  g_dev_table.CreateContext = no_context;
  int code = 0;
  {
    int r = igSrcDestCreateDevice(hv, "TESTDEV", MSG_LONGJMP, nullptr);
    // The code is read right after the call, before another message can replace it in the global
    // error state.
    code = KWO_MessageGlobalErrstate()->code;
    EXPECT_EQ(r, 0);
  }
  g_dev_table.CreateContext = rec_create;
  EXPECT_EQ(code, KWO_M_GR2_BADSRCDEST);
  EXPECT_EQ(igSrcDestDev(hv), nullptr);
  EXPECT_FALSE(listed(id));
}

TEST_F(OgDest, InitWithRegisterPropertiesMakesTheSevenDescriptors) {
  KWO_HVID id = new_object("KWOgrSrcDest");
  made_.push_back(id);
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.value.hvid = id;
  KWO_VARIABLE one{};
  one.type = TYP_LONG;
  one.value.l = 1;
  // The arguments are laid out as for a method call: the object itself first, then the keyword's
  // value. The key string made by argk_of runs parallel to them, with an empty name for the
  // positional argument.
  KWO_VARIABLE *argv[2] = {&self, &one};
  std::string argk = og::argk_of({"", "REGISTER_PROPERTIES"});
  KWO_OG_CALL call{};
  // Declared after call, so that its destructor runs first, while call still exists.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, og::table_of(hv), 2, argv, argk.data(), KWO_OG_INIT, plain);
  ASSERT_EQ(igSrcDestInit(hv, &call, "TESTDEV", MSG_LONGJMP, nullptr), 1);
  EXPECT_NE(igSrcDestDev(hv), nullptr);
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString("QueryProperty", id, &res, 0, nullptr, nullptr);
  ASSERT_NE(res, nullptr);
  ASSERT_TRUE(res->flags & VAR_ARRAY);
  std::vector<std::string> got;
  auto *strs = reinterpret_cast<KWO_STRING *>(res->value.arr->data);
  // The names are copied out here because KWO_Deltmp releases the array right after the loop.
  for (KWO_MEMINT i = 0; i < res->value.arr->n_elts; i++) got.push_back(KWO_ogText(&strs[i]));
  KWO_Deltmp(res);
  const std::vector<std::string> mine = {"COLOR_MODEL", "FONT_SCALE", "LINE_QUALITY", "N_COLORS",
                                         "PALETTE",     "QUALITY",    "RESOLUTION"};
  ASSERT_GE(got.size(), mine.size());
  // Only the last seven names are compared, in order; the list may begin with descriptors from
  // elsewhere.
  EXPECT_EQ(std::vector<std::string>(got.end() - 7, got.end()), mine);
}

TEST_F(OgDest, PaletteHandOverGivesTheDeviceItsPlanes) {
  KWO_HEAPVAR *d = new_dest();
  KWO_HVID pid = new_object("KWOgrPalette");
  made_.push_back(pid);
  KWO_HEAPVAR *pal = KWO_HeapVarHashFind(pid);
  *static_cast<double *>(KWO_ogTag(pal, "KWOGRPALETTE_SERIALNUM")) = 5;
  *static_cast<KWO_LONG *>(KWO_ogTag(d, "COLORMODEL")) = 1;
  KWO_ogSetRef(static_cast<KWO_HVID *>(KWO_ogTag(d, "PALETTE")), pid);
  // Without a current table only the id and serial number reach the device.
  igSrcDestLoadPalette(d);
  EXPECT_EQ(igSrcDestDev(d)->paletteId, static_cast<int32_t>(pid));
  EXPECT_EQ(igSrcDestDev(d)->paletteSerial, 5.0);
  EXPECT_EQ(g_calls.palette, 0);
  // With one: three zero-padded 256-byte planes.
  KWO_DS_PALETTE_SOURCE old = KWO_DSSetPaletteSource(test_palettes);
  // The source must answer for this palette object, so its id takes the place of 4242. All three
  // changes are undone before the first ASSERT, which would leave the test at once if it failed.
  g_palette_id = static_cast<int32_t>(pid);
  KWO_HVID *curr = static_cast<KWO_HVID *>(KWO_ogTag(pal, "CURRLUT"));
  *curr = 1;  // marks a current table; the source above answers it
  igSrcDestLoadPalette(d);
  *curr = 0;
  g_palette_id = 4242;
  KWO_DSSetPaletteSource(old);
  ASSERT_EQ(g_calls.palette, 1);
  EXPECT_EQ(g_calls.palette_n, 2);
  // Each colour has a plane of 256 bytes: entry 1 is at 1 for red, 257 for green and 513 for blue.
  // Bytes 2 and 514 belong to entry 2, which the palette does not have, and must be 0.
  const UCHAR *p = g_calls.palette_planes;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[256], 0);
  EXPECT_EQ(p[257], 255);
  EXPECT_EQ(p[513], 255);
  EXPECT_EQ(p[514], 0);
  // A user's palette survives the destination.
  destroy(d->id);
  EXPECT_NE(KWO_HeapVarHashFind(pid), nullptr);
}

TEST_F(OgDest, APaletteRecomputedReachesTheDestinationsDrawingWithIt) {
  KWO_HEAPVAR *d = new_dest();
  KWO_HEAPVAR *other = new_dest();
  KWO_HEAPVAR *pal = igPaletteCreateRamp(4);
  ASSERT_NE(pal, nullptr);
  made_.push_back(pal->id);
  *static_cast<KWO_LONG *>(KWO_ogTag(d, "COLORMODEL")) = 1;
  KWO_ogSetRef(static_cast<KWO_HVID *>(KWO_ogTag(d, "PALETTE")), pal->id);
  // Clears what the set-up has counted, so that the palette count below comes from the update
  // alone.
  g_calls = Calls{};
  igPaletteUpdate(pal);
  // Only the destination holding the palette loads it, with its four entries.
  EXPECT_EQ(g_calls.palette, 1);
  EXPECT_EQ(g_calls.palette_n, 4);
  EXPECT_EQ(igSrcDestDev(d)->paletteId, static_cast<int32_t>(pal->id));
  EXPECT_EQ(igSrcDestDev(other)->paletteId, 0);
}

// Looks a property up by keyword and runs its getter. The answer is a temporary that the caller
// frees; an unknown keyword gives nullptr.
KWO_VARIABLE *get_prop(KWO_HEAPVAR *d, const char *kw) {
  for (const KWO_OG_PROP *p = igSrcDestProps(); p->keyword; p++)
    if (std::strcmp(p->keyword, kw) == 0) return p->get(d, nullptr, nullptr);
  return nullptr;
}

TEST_F(OgDest, ImageDataReadsThePixelsBetweenMakeCurrentAndRelease) {
  KWO_HEAPVAR *d = new_dest();
  float *cd = static_cast<float *>(KWO_ogTag(d, "CLIENTDIMENSIONS"));
  // The size has to match the 3 x 2 picture of rec_read, which ignores the size asked for and
  // always returns 24 bytes.
  cd[0] = 3;
  cd[1] = 2;
  KWO_VARIABLE *img = get_prop(d, "IMAGE_DATA");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(g_viewport[2], 3.0f);
  EXPECT_EQ(g_viewport[3], 2.0f);
  EXPECT_EQ(g_request[0], 3);
  EXPECT_EQ(g_request[2], 4);
  EXPECT_EQ(g_request[3], 5);
  EXPECT_EQ(g_request[4], 12);
  // The result is [3, width, height], with the channel running fastest.
  ASSERT_EQ(img->value.arr->n_dim, 3);
  EXPECT_EQ(img->value.arr->dim[0], 3);
  EXPECT_EQ(img->value.arr->dim[1], 3);
  EXPECT_EQ(img->value.arr->dim[2], 2);
  const UCHAR *px = reinterpret_cast<const UCHAR *>(img->value.arr->data);
  // The fourth byte of every pixel must be dropped. Pixel 4 sits at bytes 16 to 19 of the source,
  // with the values 40 to 43, and arrives at bytes 12 to 14 as 40, 41 and 42.
  for (int i = 0; i < 6; i++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(px[3 * i + c], 10 * i + c);
  KWO_Deltmp(img);
  EXPECT_EQ(g_calls.make, 1);
  EXPECT_EQ(g_calls.release, 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
}

// The message jumps out with MSG_LONGJMP, so the return is there for the compiler and the caller
// never sees a null picture.
void *failing_read(KWO_DS_CONTEXT *, const void *, int32_t *, int, KWO_MSG_ERRSTATE *) {
  KWO_Message(KWO_M_GR2_BADACQUIRESIZE, MSG_LONGJMP, 1, 1);
  return nullptr;
}

// The jump leaves from inside the read, after the destination was made current. The getter has to
// catch it, end the use, release the device and pass the error on; otherwise useCount would stay
// at 1 and the device would never be let go.
TEST_F(OgDest, AReadThatLongJumpsReleasesTheDevice) {
  KWO_HEAPVAR *d = new_dest();
  float *cd = static_cast<float *>(KWO_ogTag(d, "CLIENTDIMENSIONS"));
  cd[0] = cd[1] = 4;
  g_dev_table.ReadImage = failing_read;
  int code = jump_code([&] { get_prop(d, "IMAGE_DATA"); });
  g_dev_table.ReadImage = rec_read;
  EXPECT_EQ(code, KWO_M_GR2_BADACQUIRESIZE);
  EXPECT_EQ(g_calls.make, 1);
  EXPECT_EQ(g_calls.end, 1);
  EXPECT_EQ(g_calls.release, 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
}

TEST_F(OgDest, BandingPropertiesFollowTheContext) {
  KWO_HEAPVAR *d = new_dest();
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  // Reads a property as a number and frees the temporary before answering.
  auto lng = [&](const char *kw) {
    KWO_VARIABLE *v = get_prop(d, kw);
    KWO_LONG64 x = KWO_LongScalar(v);
    KWO_Deltmp(v);
    return x;
  };
  // Being able to band is not the same as banding: until KWO_DS_DRAWING is set as well, the
  // properties answer 0 although bandIndex already holds 3. N_BANDS is the product of the two
  // counts, 2 x 3 = 6.
  dev->flags |= KWO_DS_BANDED;  // banding device, but not drawing
  dev->bandIndex = 3;
  dev->bandCount[0] = 2;
  dev->bandCount[1] = 3;
  EXPECT_EQ(lng("IS_BANDING"), 0);
  EXPECT_EQ(lng("CURRENT_BAND"), 0);
  dev->flags |= KWO_DS_DRAWING | KWO_DS_LIGHTPASS;
  EXPECT_EQ(lng("IS_BANDING"), 1);
  EXPECT_EQ(lng("CURRENT_BAND"), 3);
  EXPECT_EQ(lng("N_BANDS"), 6);
  EXPECT_EQ(lng("IS_LIGHTING"), 1);
  EXPECT_EQ(lng("IS_SELECTING"), 0);
  // Clears the made-up state, so that teardown does not meet a device that seems to be drawing.
  dev->flags = 0;
}

}  // namespace
