// Internals of the runtime base that the language cannot reach: block
// headers and counters, link-node pools, red-black trees, the thread layer
// and pool, message formatting, and terminal output.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "runtime/longjump.h"
#include "kwo_test_env.h"

namespace {

// Permanent memory is never freed by design; keeping its blocks reachable
// tells the leak checker so.
struct {
  // The struct has static storage, so n starts at 0 and the pointers kept here stay reachable
  // until the process ends.
  void *p[16];
  int n;
  // Nothing is owned or freed here. Once 16 pointers are stored, further ones are dropped without
  // a sign, so a new test that needs more has to enlarge the array.
  void push_back(void *x) {
    if (n < 16) p[n++] = x;
  }
} g_permanent;

// ---------------------------------------------------------------- memory

TEST(Mem, HeaderAlignmentAndPadding) {
  for (KWO_UMEMINT size : {1u, 7u, 16u, 100u, 4096u}) {
    auto *p = static_cast<unsigned char *>(KWO_MemAlloc(size, "test", MSG_RET));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The byte just below the block tells how far the header was padded, which is how the size
    // word is found. With a pad of 8 the 8-byte total lies at p - 16.
    unsigned pad = p[-1];
    EXPECT_GE(pad, 1u);
    EXPECT_LE(pad, 16u);
    KWO_ULONG64 total;
    // Copied bytewise, because a pad between 1 and 16 does not promise an address aligned for an
    // 8-byte read.
    std::memcpy(&total, p - pad - 8, 8);
    EXPECT_EQ(total, size + KWO_MEM_OVERHEAD);
    EXPECT_EQ(KWO_MemBlockSize(p), size);
    KWO_MemFree(p);
  }
}

// The counters belong to the whole process and other tests move them as well, so differences
// between snapshots are compared here, not absolute values.
TEST(Mem, CountersTrackAllocAndFree) {
  KWO_MEM_COUNTERS a, b, c;
  KWO_MemGetCounters(&a);
  void *p = KWO_MemAlloc(1000, "test", MSG_RET);
  KWO_MemGetCounters(&b);
  EXPECT_EQ(b.in_use - a.in_use, 1000u + KWO_MEM_OVERHEAD);
  EXPECT_EQ(b.num_alloc - a.num_alloc, 1u);
  EXPECT_GE(b.highwater, b.in_use);
  KWO_MemFree(p);
  KWO_MemGetCounters(&c);
  EXPECT_EQ(c.in_use, a.in_use);
  EXPECT_EQ(c.num_free - a.num_free, 1u);
}

// One block goes through the whole range: a null pointer acts as a plain allocation, growing to
// 100 keeps the 8 old bytes, and shrinking to 3 keeps the first 3. Each result replaces the
// pointer passed in, which must not be used again.
TEST(Mem, ReallocCopiesKeepsAndFrees) {
  auto *p = static_cast<char *>(KWO_MemRealloc(nullptr, 8, "test", MSG_RET));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefgh", 8);
  auto *q = static_cast<char *>(KWO_MemRealloc(p, 100, "test", MSG_RET));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  auto *r = static_cast<char *>(KWO_MemRealloc(q, 3, "test", MSG_RET));
  EXPECT_EQ(std::memcmp(r, "abc", 3), 0);
  EXPECT_EQ(KWO_MemBlockSize(r), 3u);
  KWO_MEM_COUNTERS a, b;
  // The snapshot is taken after the shrink, so the difference is the release alone: 3 bytes plus
  // the overhead. For a size of 0 the null result means the block was freed, not that the call
  // failed.
  KWO_MemGetCounters(&a);
  EXPECT_EQ(KWO_MemRealloc(r, 0, "test", MSG_RET), nullptr);
  KWO_MemGetCounters(&b);
  EXPECT_EQ(a.in_use - b.in_use, 3u + KWO_MEM_OVERHEAD);
}

TEST(Mem, FailureIsSilentWithoutUseAndKeepsOldBlock) {
  // Eight below the largest value: the 8-byte total and a pad of at least 1 byte no longer fit on
  // top of it, since max - 8 + 9 wraps around to 0. The request has to be refused before such a
  // sum is used as a size.
  const KWO_UMEMINT huge = ~static_cast<KWO_UMEMINT>(0) - 8;
  EXPECT_EQ(KWO_MemAlloc(huge, nullptr, MSG_RET), nullptr);
  EXPECT_EQ(KWO_MemAllocQuiet(huge), nullptr);
  KWO_MSG_ERRSTATE es{};
  // The description passed in becomes part of the message text, and the system code is marked as
  // an errno value. With MSG_SUPPRESS the caller learns of the failure through es and the null
  // result.
  EXPECT_EQ(KWO_MemAllocErrstate(huge, "big table", MSG_SUPPRESS, &es), nullptr);
  EXPECT_EQ(es.global_code, KWO_M_CNTGETMEM);
  EXPECT_STREQ(es.msg, "Unable to allocate memory: big table.");
  EXPECT_EQ(es.sys_code_type, KWO_MSG_SYSCODE_ERRNO);
  auto *old = static_cast<char *>(KWO_MemAlloc(4, "test", MSG_RET));
  std::memcpy(old, "wxyz", 4);
  // A failed grow leaves the old block in the caller's hands with its contents, so it still has to
  // be freed below.
  EXPECT_EQ(KWO_MemReallocErrstate(old, huge, "grow", MSG_SUPPRESS, &es), nullptr);
  EXPECT_EQ(std::memcmp(old, "wxyz", 4), 0);
  KWO_MemFree(old);
}

// The probe asks for the room for real: a size no machine has is refused
// (an optimizer that drops the probe's unused block would answer yes).
TEST(Mem, RoomProbeRefusesWhatMemoryCannotGive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stops the process on a failed request";
#endif
  // 2^62 bytes is more than current processors can address, while the next line asks for 100 MiB.
  EXPECT_EQ(KWO_MemRoomFor(KWO_UMEMINT(1) << 62), 0);
  EXPECT_EQ(KWO_MemRoomFor(KWO_UMEMINT(100) << 20), 1);
  EXPECT_EQ(KWO_MemRoomFor(4096), 1);
}

TEST(Mem, LongjumpVariantThrows) {
  // The jump is a C++ exception of type kwo::LongJump, so this variant does not return null to its
  // caller on failure.
  const KWO_UMEMINT huge = ~static_cast<KWO_UMEMINT>(0) - 8;
  EXPECT_THROW(KWO_MemAllocMSG_LONGJMP(huge, "jump"), kwo::LongJump);
}

TEST(Mem, PermanentRoundsAndCarves) {
  KWO_MEM_COUNTERS a, b;
  auto *p1 = static_cast<char *>(KWO_MemAllocPerm(96, "perm", MSG_RET));
  auto *p2 = static_cast<char *>(KWO_MemAllocPerm(5, "perm", MSG_RET));
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p2) % 8, 0u);
  KWO_MemGetCounters(&a);
  auto *p3 = static_cast<char *>(KWO_MemAllocPerm(3, "perm", MSG_RET));
  KWO_MemGetCounters(&b);
  // Small blocks come from the current chunk without a counted allocation,
  // each rounded to 8 bytes.
  if (p3 == p2 + 8) {
    // Adjacent addresses show that both pieces were cut from the same chunk. If the chunk ran out
    // in between, p3 lies elsewhere and a new chunk may have been counted, so nothing is compared
    // in that case.
    EXPECT_EQ(a.num_alloc, b.num_alloc);
  }
  // 97 bytes round to 104 and are an ordinary counted block.
  KWO_MemGetCounters(&a);
  auto *big = KWO_MemAllocPerm(97, "perm", MSG_RET);
  g_permanent.push_back(big);
  KWO_MemGetCounters(&b);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(b.num_alloc - a.num_alloc, 1u);
  EXPECT_EQ(b.in_use - a.in_use, 104u + KWO_MEM_OVERHEAD);
}

// ---------------------------------------------------------------- pools

TEST(Pool, BatchRecycleAndLink) {
  // The first request on an empty pool obtains a batch of 25 nodes of 32 bytes and hands one out,
  // which leaves 24 on the free list.
  KWO_LINK_POOL pool = KWO_LINK_POOL_INIT;
  void *r = KWO_LinkNodeAlloc(&pool, 25, 32, "test pool", MSG_RET, nullptr);
  ASSERT_NE(r, nullptr);
  // The pool is a local variable, so its free list is lost when the test returns. The recorded
  // node points into the batch and keeps the batch reachable.
  g_permanent.push_back(r);
  EXPECT_EQ(pool.total, 25);
  EXPECT_EQ(KWO_LinkNodeFreeLength(&pool), 24);
  EXPECT_EQ(*static_cast<void **>(r), nullptr);
  // The first 8 bytes of a node are its link, so the pattern starts after them and covers bytes 8
  // to 31.
  std::memset(static_cast<char *>(r) + 8, 0x5a, 24);
  KWO_LinkNodeFree(&pool, r, 32);
  EXPECT_EQ(KWO_LinkNodeFreeLength(&pool), 25);
  void *again = KWO_LinkNodeAlloc(&pool, 25, 32, "test pool", MSG_RET, nullptr);
  // A freed node goes to the front of the list and is the next one handed out. That is why the
  // total stays at 25 and no second batch is made.
  EXPECT_EQ(again, r);
  EXPECT_EQ(*static_cast<void **>(again), nullptr);
  EXPECT_EQ(static_cast<unsigned char *>(again)[8], 0x5a);  // contents beyond the link are kept
  EXPECT_EQ(pool.total, 25);
}

TEST(Pool, PreAllocAddsInFront) {
  // The numbers run as follows: a batch of 2 with one node taken leaves 1 free, and 4 more make a
  // total of 6 with 5 free.
  KWO_LINK_POOL pool = KWO_LINK_POOL_INIT;
  void *a = KWO_LinkNodeAlloc(&pool, 2, 16, "test pool", MSG_RET, nullptr);
  ASSERT_NE(a, nullptr);
  g_permanent.push_back(a);
  EXPECT_EQ(KWO_LinkNodeFreeLength(&pool), 1);
  EXPECT_EQ(KWO_LinkNodePreAlloc(&pool, 4, 16, "test pool", MSG_RET, nullptr), 1);
  // The new nodes stand in front of the old ones, so the list head now points into the second
  // batch, which needs a reachable pointer of its own.
  g_permanent.push_back(pool.free_head);
  EXPECT_EQ(pool.total, 6);
  EXPECT_EQ(KWO_LinkNodeFreeLength(&pool), 5);
  // Asking for no nodes answers 0, which here means that nothing was added.
  EXPECT_EQ(KWO_LinkNodePreAlloc(&pool, 0, 16, "test pool", MSG_RET, nullptr), 0);
}

// ---------------------------------------------------------------- trees

struct Collected {
  std::vector<long long> keys;
  // A negative value lets the traversal run to its end.
  int stop_after = -1;
};

// A nonzero result continues the traversal and 0 ends it. With stop_after at 3, the first two keys
// return 1 and the third returns 0, so exactly three keys are collected.
int collect_int(KWO_LONG key, void *, void *user) {
  auto *c = static_cast<Collected *>(user);
  c->keys.push_back(key);
  return c->stop_after < 0 || static_cast<int>(c->keys.size()) < c->stop_after;
}

// For trees that are not keyed by integers, the callback gets the address of the key, so the
// double is copied out of it. The fraction is cut off: -1.5 is recorded as -1.
int collect_generic(void *key, void *, void *user) {
  auto *c = static_cast<Collected *>(user);
  double d;
  std::memcpy(&d, key, sizeof d);
  c->keys.push_back(std::isnan(d) ? LLONG_MIN : static_cast<long long>(d));  // a NaN key has no integer
  return 1;
}

// Values are numbers dressed as pointers and must not be dereferenced. val(0) is a null pointer,
// which the tree treats as having no value, so tests that count entries have to use nonzero
// numbers.
void *val(intptr_t v) { return reinterpret_cast<void *>(v); }

// Two counts are told apart. n_nodes includes the head and is 1 for an empty tree, while n_entries
// counts the nodes that hold a non-null value.
TEST(RBtree, CountsAndReplacement) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit long tree", KWO_RBTREE_KEY_LONG, MSG_RET, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->n_nodes, 1);
  EXPECT_EQ(t->n_entries, 0);
  // Preset to something other than null, so that the check below shows the insert really wrote to
  // it.
  void *old = val(99);
  // Inserting a null value still creates the node for key 5, hence 2 nodes but 0 entries.
  EXPECT_EQ(KWO_RBtreeInsert_Int(t, 5, nullptr, &old, MSG_RET, nullptr), 1);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(t->n_nodes, 2);
  EXPECT_EQ(t->n_entries, 0);
  KWO_RBtreeInsert_Int(t, 5, val(1), &old, MSG_RET, nullptr);
  EXPECT_EQ(t->n_nodes, 2);
  EXPECT_EQ(t->n_entries, 1);
  KWO_RBtreeInsert_Int(t, 5, val(2), &old, MSG_RET, nullptr);
  EXPECT_EQ(old, val(1));
  EXPECT_EQ(KWO_RBtreeSearch_Int(t, 5), val(2));
  // Storing null takes the value away but leaves the node in place. The traversal below passes
  // over such nodes, so no key is collected.
  KWO_RBtreeInsert_Int(t, 5, nullptr, &old, MSG_RET, nullptr);
  EXPECT_EQ(old, val(2));
  EXPECT_EQ(t->n_entries, 0);
  EXPECT_EQ(t->n_nodes, 2);
  Collected c;
  KWO_RBtreeTraverse_Int(t, &c, collect_int);
  EXPECT_TRUE(c.keys.empty());
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, ZeroKeyInHeadAndOrder) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit order", KWO_RBTREE_KEY_LONG, MSG_RET, nullptr);
  const KWO_LONG keys[] = {7, INT32_MIN, 0, -3, INT32_MAX, 42, -100, 1};
  // Key 0 gets 1000 as its value, since val(0) would be null and would not count as an entry.
  for (KWO_LONG k : keys) KWO_RBtreeInsert_Int(t, k, val(k == 0 ? 1000 : k), nullptr, MSG_RET, nullptr);
  EXPECT_EQ(t->n_nodes, 8);  // key 0 lives in the head
  EXPECT_EQ(t->n_entries, 8);
  EXPECT_EQ(KWO_RBtreeSearch_Int(t, 0), val(1000));
  EXPECT_EQ(KWO_RBtreeSearch_Int(t, INT32_MIN), val(INT32_MIN));
  EXPECT_EQ(KWO_RBtreeSearch_Int(t, 8), nullptr);
  Collected c;
  EXPECT_EQ(KWO_RBtreeTraverse_Int(t, &c, collect_int), 1);
  std::vector<long long> want = {INT32_MIN, -100, -3, 0, 1, 7, 42, INT32_MAX};
  EXPECT_EQ(c.keys, want);
  Collected s;
  s.stop_after = 3;
  EXPECT_EQ(KWO_RBtreeTraverse_Int(t, &s, collect_int), 0);
  EXPECT_EQ(s.keys.size(), 3u);
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, ManyKeysStayBalancedAndSearchable) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit many", KWO_RBTREE_KEY_LONG, MSG_RET, nullptr);
  const int n = 5000;
  for (int i = 1; i <= n; i++) {
    // 10007 is prime and i stays below it, so the 5000 keys are all different, in a scattered
    // order: i = 1 gives 2919 and i = 2 gives 831. The keys lie between -4999 and 5006, so k +
    // 100000 is never a null value.
    KWO_LONG k = (i * 7919) % 10007 - 5000;
    KWO_RBtreeInsert_Int(t, k, val(k + 100000), nullptr, MSG_RET, nullptr);
  }
  for (int i = 1; i <= n; i++) {
    KWO_LONG k = (i * 7919) % 10007 - 5000;
    ASSERT_EQ(KWO_RBtreeSearch_Int(t, k), val(k + 100000));
  }
  Collected c;
  KWO_RBtreeTraverse_Int(t, &c, collect_int);
  ASSERT_EQ(c.keys.size(), static_cast<size_t>(t->n_entries));
  // Strictly ascending order also rules out that a key is visited twice.
  for (size_t i = 1; i < c.keys.size(); i++) ASSERT_LT(c.keys[i - 1], c.keys[i]);
  // Black height of the right subtree is the same on every path and no red
  // node has a red child.
  std::function<int(KWO_RBTREE_NODE *)> check = [&](KWO_RBTREE_NODE *x) -> int {
    // The end marker is a node inside the tree structure, recognized by its address, and counts as
    // 1. Black nodes add 1 and red nodes add 0, so a black node with two end markers below it
    // returns 2.
    if (x == &t->nil) return 1;
    if (x->red) {
      EXPECT_FALSE(x->left->red);
      EXPECT_FALSE(x->right->red);
    }
    int l = check(x->left), r = check(x->right);
    EXPECT_EQ(l, r);
    return l + (x->red ? 0 : 1);
  };
  // The head carries the zero key and stands outside the balance rules, so the check starts at its
  // right child.
  check(t->head->right);
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, NanKeysAreNeverFound) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit double", KWO_RBTREE_KEY_DOUBLE, MSG_RET, nullptr);
  double nan = std::nan("");
  KWO_RBtreeInsert(t, &nan, val(1), nullptr, MSG_RET, nullptr);
  KWO_RBtreeInsert(t, &nan, val(2), nullptr, MSG_RET, nullptr);
  // A NaN is not equal to itself, so the second insert finds no match and adds a node of its own:
  // the head plus two makes 3.
  EXPECT_EQ(t->n_nodes, 3);
  EXPECT_EQ(KWO_RBtreeSearch(t, &nan), nullptr);
  double keys[] = {2.5, -1.5};
  for (double &k : keys) KWO_RBtreeInsert(t, &k, val(3), nullptr, MSG_RET, nullptr);
  EXPECT_EQ(KWO_RBtreeSearch(t, &keys[1]), val(3));
  Collected c;
  KWO_RBtreeTraverse(t, &c, collect_generic);
  ASSERT_GE(c.keys.size(), 2u);
  EXPECT_EQ(c.keys[0], -1);  // -1.5 first, NaN keys last
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

int count_free_cb_calls = 0;
// The user pointer is the calling test's own int, so each test can count its calls from zero.
void free_cb(void *, void *user) {
  count_free_cb_calls++;
  (*static_cast<int *>(user))++;
}

// The two fives below have different origins. The callback gets five values, those of keys -2 to
// 2, and is not called for key 9, whose value is null. The pool gets back five nodes, those of
// keys -2, -1, 1, 2 and 9, because key 0 lives in the head, which stays with the tree.
TEST(RBtree, ClearHandsEveryValueIncludingHead) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit clear", KWO_RBTREE_KEY_LONG, MSG_RET, nullptr);
  for (KWO_LONG k = -2; k <= 2; k++) KWO_RBtreeInsert_Int(t, k, val(10 + k), nullptr, MSG_RET, nullptr);
  KWO_RBtreeInsert_Int(t, 9, nullptr, nullptr, MSG_RET, nullptr);
  int calls = 0;
  // All trees draw on this one node pool, so its length is compared before and after the clear.
  KWO_LONG64 node_free_before = KWO_LinkNodeFreeLength(KWO_RBtreeNodePool());
  KWO_RBtreeClear(t, free_cb, &calls);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(t->n_nodes, 1);
  EXPECT_EQ(t->n_entries, 0);
  EXPECT_EQ(KWO_LinkNodeFreeLength(KWO_RBtreeNodePool()) - node_free_before, 5);
  EXPECT_EQ(KWO_RBtreeSearch_Int(t, 0), nullptr);
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, NameCutAndGlobalList) {
  KWO_RBTREE *t = KWO_RBtreeInit("0123456789012345678901234567890123456789", KWO_RBTREE_KEY_STRING,
                                 MSG_RET, nullptr);
  // The 40 characters given are cut to 30.
  EXPECT_STREQ(t->name, "012345678901234567890123456789");
  // A new tree is put at the front of the global list. Destroying u below takes it out again and
  // makes t the head once more.
  EXPECT_EQ(KWO_RBtreeListHead(), t);
  KWO_RBTREE *u = KWO_RBtreeInit(nullptr, KWO_RBTREE_KEY_STRING, MSG_RET, nullptr);
  EXPECT_STREQ(u->name, "<UNKNOWN RBtree>");
  KWO_RBtreeDestroy(u, nullptr, nullptr);
  EXPECT_EQ(KWO_RBtreeListHead(), t);
  // String trees take the address of a char pointer as the key. Case matters in this kind, so "b"
  // and "B" are two nodes; with "a" and the head that makes 4.
  const char *keys[] = {"b", "", "a", "B"};
  for (const char *k : keys) KWO_RBtreeInsert(t, &k, val(1), nullptr, MSG_RET, nullptr);
  EXPECT_EQ(t->n_nodes, 4);  // the empty string is the head's key
  const char *probe = "B";
  EXPECT_EQ(KWO_RBtreeSearch(t, &probe), val(1));
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, CaseInsensitiveStrings) {
  KWO_RBTREE *t = KWO_RBtreeInit("unit nocase", KWO_RBTREE_KEY_STRING_NOCASE, MSG_RET, nullptr);
  const char *k1 = "Alpha";
  const char *k2 = "ALPHA";
  KWO_RBtreeInsert(t, &k1, val(1), nullptr, MSG_RET, nullptr);
  void *old = nullptr;
  // Both spellings are the same key here, so the second insert replaces the value and hands back
  // the first one.
  KWO_RBtreeInsert(t, &k2, val(2), &old, MSG_RET, nullptr);
  EXPECT_EQ(old, val(1));
  EXPECT_EQ(t->n_entries, 1);
  KWO_RBtreeDestroy(t, nullptr, nullptr);
}

TEST(RBtree, SearchStrDoesNotAddIdentifiers) {
  // Sets up the system trees, which has to happen before one of them is searched.
  KWO_RBtreeInitCore();
  const char *name = "zz_never_seen_identifier_q";
  EXPECT_EQ(KWO_RBtreeSearch_Str(KWO_RBtreeSystemVariables, name), nullptr);
  // The search above must leave no trace: the identifier table still answers null for the same
  // name in upper case.
  EXPECT_EQ(KWO_IdentHash("ZZ_NEVER_SEEN_IDENTIFIER_Q", 0, KWO_IDENT_FIND, MSG_RET, nullptr), nullptr);
}

// ---------------------------------------------------------------- threads

KWO_LONG64 return_arg(KWO_ULONG64 arg) { return static_cast<KWO_LONG64>(arg) * 3; }

TEST(Thread, JoinReturnsExitCodeAndRecyclesRecord) {
  // The thread function triples its argument, so 14 comes back as exit code 42.
  KWO_THREAD *t = KWO_ThreadCreate(return_arg, 14, 0, MSG_RET, nullptr);
  ASSERT_NE(t, nullptr);
  KWO_LONG64 code = -1;
  EXPECT_EQ(KWO_ThreadJoin(t, &code, MSG_RET, nullptr), 1);
  EXPECT_EQ(code, 42);
  KWO_THREAD *d = KWO_ThreadCreate(return_arg, 1, KWO_THREAD_F_DETACH, MSG_RET, nullptr);
  ASSERT_NE(d, nullptr);
  // Reset so that the 0 below is seen to be written by the join. For a detached thread the join
  // succeeds but reports 0, not the 3 the function returned.
  code = -1;
  EXPECT_EQ(KWO_ThreadJoin(d, &code, MSG_RET, nullptr), 1);
  EXPECT_EQ(code, 0);
}

TEST(Thread, RecursiveMutexAndCpuCount) {
  KWO_THREAD_MUTEX *m = KWO_ThreadMutexAlloc(nullptr, MSG_RET, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(KWO_ThreadMutexLock(m), 1);
  // The second lock by the same thread would hang on a mutex that is not recursive. Each lock
  // needs an unlock of its own.
  EXPECT_EQ(KWO_ThreadMutexLock(m), 1);
  EXPECT_EQ(KWO_ThreadMutexUnlock(m), 1);
  EXPECT_EQ(KWO_ThreadMutexUnlock(m), 1);
  KWO_ThreadMutexFree(m);
  int n = KWO_ThreadCpuCount();
  EXPECT_GE(n, 1);
  EXPECT_EQ(KWO_ThreadCpuCount(), n);
}

// Shared by the test and the waiting thread. ev carries the broadcast and ack the waiter's answer.
// wakes is a plain int, which works because the waiter changes it before sending ack and the test
// reads it after waiting for ack.
struct BeventCtx {
  KWO_THREAD_BEVENT *ev;
  KWO_THREAD_SEVENT *ack;
  int wakes;
};

KWO_LONG64 bevent_waiter(KWO_ULONG64 arg) {
  auto *c = reinterpret_cast<BeventCtx *>(arg);
  // The waiter waits for the phase opposite to the current one: the event starts at 1, so the
  // first wait is for 0. The variable is passed by address and serves both waits.
  int phase = 1 - KWO_ThreadBEventPhase(c->ev);
  // The first answer goes out once the phase has been read. If the test sent its broadcast
  // earlier, the waiter could read the changed phase and miss that wake-up.
  KWO_ThreadSEventSend(c->ack, MSG_RET, nullptr);
  for (int i = 0; i < 2; i++) {
    KWO_ThreadBEventWait(c->ev, &phase, MSG_RET, nullptr);
    c->wakes++;
    KWO_ThreadSEventSend(c->ack, MSG_RET, nullptr);
  }
  return 0;
}

TEST(Thread, BroadcastEventWakesOncePerSend) {
  BeventCtx c{KWO_ThreadBEventAlloc(MSG_RET, nullptr), KWO_ThreadSEventAlloc(MSG_RET, nullptr), 0};
  ASSERT_NE(c.ev, nullptr);
  EXPECT_EQ(KWO_ThreadBEventPhase(c.ev), 1);
  KWO_THREAD *t = KWO_ThreadCreate(bevent_waiter, reinterpret_cast<KWO_ULONG64>(&c), 0, MSG_RET, nullptr);
  KWO_ThreadSEventWait(c.ack, MSG_RET, nullptr);  // waiter has its phase
  KWO_ThreadBEventSend(c.ev, MSG_RET, nullptr);
  KWO_ThreadSEventWait(c.ack, MSG_RET, nullptr);
  EXPECT_EQ(c.wakes, 1);
  KWO_ThreadBEventSend(c.ev, MSG_RET, nullptr);
  KWO_ThreadSEventWait(c.ack, MSG_RET, nullptr);
  EXPECT_EQ(c.wakes, 2);
  KWO_ThreadJoin(t, nullptr, MSG_RET, nullptr);
}

// ---------------------------------------------------------------- thread pool

TEST(Tpool, ChunkAligned) {
  // The share per thread, 1003 / 4 = 250, is rounded down until share times element size is a
  // multiple of 8 bytes. Size 1 needs a multiple of 8 and gives 248, size 2 needs a multiple of 4
  // and also gives 248, while sizes 4, 8 and 12 can keep 250. The last thread takes what is left,
  // 259 in the first case.
  EXPECT_EQ(KWO_TpoolChunkAligned(1003, 4, 1), 248);
  EXPECT_EQ(1003 - 3 * 248, 259);
  EXPECT_EQ(KWO_TpoolChunkAligned(1003, 4, 8), 250);
  EXPECT_EQ(KWO_TpoolChunkAligned(1003, 4, 4), 250);
  EXPECT_EQ(KWO_TpoolChunkAligned(1003, 4, 2), 248);
  EXPECT_EQ(KWO_TpoolChunkAligned(1003, 4, 12), 250);
  // A share of 1 rounds down to 0, so a caller has to be ready for an empty chunk.
  EXPECT_EQ(KWO_TpoolChunkAligned(7, 4, 1), 0);
}

TEST(Tpool, ChunkSizeKeepsRowsOnEightByteBoundaries) {
  int threads = 4;
  KWO_LONG64 rpt = 0;
  // With 3 bytes to a row, the rows per thread must be a multiple of 8. The checks below leave 32
  // as the one possible value: three threads take 96 rows and the last takes 4.
  KWO_TpoolChunkSize(1, 3, 100, &threads, &rpt);
  EXPECT_EQ(threads, 4);
  EXPECT_EQ(rpt * 3 % 8, 0);
  EXPECT_GE(rpt, 25);
  EXPECT_LT((threads - 1) * rpt, 100);
  // The thread count is both input and output: the limit goes in and the number put to use comes
  // out. It is therefore set again before each call.
  threads = 4;
  KWO_TpoolChunkSize(1, 1, 9, &threads, &rpt);
  EXPECT_EQ(threads, 2);  // 8 rows and the remainder of 1
  EXPECT_EQ(rpt, 8);
  threads = 4;
  KWO_TpoolChunkSize(1, 1, 8, &threads, &rpt);
  EXPECT_EQ(threads, 1);
  threads = 4;
  // Rows of 8-byte elements end on a boundary whatever their number, so no rounding is needed:
  // three threads take 2 rows each and the last takes 4.
  KWO_TpoolChunkSize(8, 5, 10, &threads, &rpt);
  EXPECT_EQ(threads, 4);
  EXPECT_EQ(rpt, 2);
}

TEST(Tpool, UseThreadsThresholds) {
  KWO_ThreadInit();
  KWO_TPOOL_SETTINGS s{1, 1, 1, 4, 100000, 0};
  KWO_TpoolConfigure(&s);
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  // Configuring asks for 4 threads, but the state tells how many there are. The cases below depend
  // on that number.
  if (st.nthreads != 4) GTEST_SKIP() << "pool could not start 4 threads";
  // The table shows how a call's own limits replace the pool's minimum of 100000. With a minimum
  // of 2 given, 4 elements are enough, but 3 are refused, being fewer than the 4 threads. With a
  // maximum of 5 given, 5 pass and 6 do not. A negative maximum sets no limit.
  struct Case {
    KWO_LONG64 n;
    KWO_TPOOL_PARAMS p;
    int want;
  } cases[] = {
      {99999, {0, 0, 0, 0, 0, 0}, 0},   {100000, {0, 0, 0, 0, 0, 0}, 1},
      {100000, {1, 0, 0, 1, 0, 0}, 0},  {4, {0, 1, 0, 0, 2, 0}, 1},
      {3, {0, 1, 0, 0, 2, 0}, 0},       {5, {0, 1, 1, 0, 2, 5}, 1},
      {6, {0, 1, 1, 0, 2, 5}, 0},       {100000, {0, 0, 1, 0, 0, -7}, 1},
  };
  for (auto &c : cases) EXPECT_EQ(KWO_TpoolUseThreads(c.n, &c.p), c.want) << "n=" << c.n;
  // With a single thread the answer is 0 even for a billion elements, and a null parameter block
  // is accepted. The setting also stays in force for the tests that follow.
  KWO_TPOOL_SETTINGS one{1, 0, 0, 1, 0, 0};
  KWO_TpoolConfigure(&one);
  EXPECT_EQ(KWO_TpoolUseThreads(1000000000, nullptr), 0);
}

struct Block {
  int index;
  double divisor;
  KWO_LONG64 seen;
};

// The volatile result keeps the division in the program, so the flag is raised at run time in the
// thread that runs the block. seen shows that the block was run, and the return value becomes that
// thread's result.
KWO_LONG64 work_fn(void *arg) {
  auto *b = static_cast<Block *>(arg);
  volatile double x = 1.0 / b->divisor;  // raises divide-by-zero when the divisor is 0
  (void)x;
  b->seen = b->index + 1;
  return b->index * 10;
}

TEST(Tpool, DoWorkSplitsMergesBitsAndRefusesTooManyBlocks) {
  KWO_ThreadInit();
  KWO_TPOOL_SETTINGS s{1, 1, 1, 3, 0, 0};
  KWO_TpoolConfigure(&s);
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  if (st.nthreads != 3) GTEST_SKIP() << "pool could not start 3 threads";
  // Flags left by earlier code would spoil the check below, so both the processor's flags and the
  // collected word are emptied first.
  KWO_ExceptClearFPE(0);
  KWO_ExceptCheckFPE(0, 0, 1, 0xFFFF);
  // The block with the zero divisor runs in a helper thread. Floating-point flags are kept per
  // thread, so the main thread sees this one because the pool merges the helpers' bits.
  Block blocks[3] = {{0, 1.0, 0}, {1, 1.0, 0}, {2, 0.0, 0}};
  // A block count of 0 stands for one block per thread, here 3. The size argument is the distance
  // from one block to the next.
  EXPECT_EQ(KWO_TpoolDoWork(work_fn, 0, blocks, sizeof(Block), nullptr, MSG_RET, nullptr), 1);
  for (auto &b : blocks) EXPECT_EQ(b.seen, b.index + 1);
  // The main thread (last entry) runs block 0, helper i the block 2 - i.
  EXPECT_EQ(KWO_TpoolThreadResult(2), 0);
  EXPECT_EQ(KWO_TpoolThreadResult(1), 10);
  EXPECT_EQ(KWO_TpoolThreadResult(0), 20);
  EXPECT_EQ(KWO_ExceptCheckFPE(0, 0, 1, 0xFFFF) & KWO_MATHERR_FLT_DIV0, KWO_MATHERR_FLT_DIV0);
  KWO_MSG_ERRSTATE es{};
  // Five blocks for three threads are refused with 0 and an error code. The array holds only
  // three, so the refusal has to come before the blocks are handed out.
  EXPECT_EQ(KWO_TpoolDoWork(work_fn, 5, blocks, sizeof(Block), nullptr, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.global_code, KWO_M_TPOOL_TOOMANYTHR);
  // Still usable after the refusal; two blocks leave helper 0 idle.
  Block two[2] = {{0, 1.0, 0}, {1, 1.0, 0}};
  EXPECT_EQ(KWO_TpoolDoWork(work_fn, 2, two, sizeof(Block), nullptr, MSG_RET, nullptr), 1);
  EXPECT_EQ(two[1].seen, 2);
  KWO_TPOOL_SETTINGS one{1, 0, 0, 1, 0, 0};
  KWO_TpoolConfigure(&one);
}

// ---------------------------------------------------------------- FPE

TEST(Fpe, ReportOrderBitsAndClearKeep) {
  KWO_ExceptClearFPE(0);
  KWO_ExceptCheckFPE(0, 0, 1, 0xFFFF);
  // This puts a bit into the collected word, while the division below raises a flag in the
  // processor. The clear call then reports both sources together.
  KWO_ExceptAddFPE(KWO_MATHERR_INT_DIV0);
  volatile double zero = 0.0;
  volatile double r = 1.0 / zero;
  (void)r;
  EXPECT_EQ(KWO_ExceptClearFPE(0), KWO_MATHERR_INT_DIV0 | KWO_MATHERR_FLT_DIV0);
  // keep 0 dropped the processor bits and left the word as it was
  EXPECT_EQ(KWO_ExceptCheckFPE(0, 0, 0, 0xFFFF), KWO_MATHERR_INT_DIV0);
  // The third argument decides whether reported bits are cleared. The call above passed 0 and left
  // the bit, this one passes 1 and removes it, so the next call finds nothing.
  EXPECT_EQ(KWO_ExceptCheckFPE(0, 0, 1, KWO_MATHERR_INT_DIV0), KWO_MATHERR_INT_DIV0);
  EXPECT_EQ(KWO_ExceptCheckFPE(0, 0, 1, 0xFFFF), 0);
  volatile double tiny = 1.0 / 3.0;  // inexact alone maps to nothing
  (void)tiny;
  EXPECT_EQ(KWO_ExceptReadFPE(), 0);
}

// ---------------------------------------------------------------- messages

// The message tests fill !ERROR_STATE, so the library must be started.
class Message : public kwo_test::Session {};

TEST_F(Message, InvalidCodesAndSuppressedFormatting) {
  KWO_MSG_ERRSTATE es{};
  KWO_MessageSyscode2(5, 0, 0, MSG_SUPPRESS, &es);
  EXPECT_EQ(es.global_code, KWO_M_INVALIDMSG);
  KWO_MessageSyscode2(-1052, 0, 0, MSG_SUPPRESS, &es);
  EXPECT_EQ(es.code, KWO_M_INVALIDMSG);
  EXPECT_STREQ(es.msg, "Message code is invalid.");
  KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, &es, "oops");
  EXPECT_STREQ(es.msg, "Internal error: oops.");
  // Names are matched with their case, and 0 is the answer for a name that is not known.
  EXPECT_EQ(KWO_MessageNameToCode(nullptr, "KWO_M_CNTGETMEM"), KWO_M_CNTGETMEM);
  EXPECT_EQ(KWO_MessageNameToCode(nullptr, "kwo_m_cntgetmem"), 0);
}

TEST_F(Message, NamedFormatsTakeTheNameArgument) {
  KWO_MSG_ERRSTATE es{};
  // With the NAMEARG attribute the first extra argument is taken as the routine's name and put
  // before the text with a colon; it is not used by the message format.
  KWO_MessageSyscode2(KWO_M_WRGNUMARGS, 0, 0, MSG_SUPPRESS | KWO_MSG_ATTR_NAMEARG, &es, "PLOT");
  EXPECT_STREQ(es.msg, "PLOT: Incorrect number of arguments.");
  KWO_MessageSyscode2(KWO_M_USER_ERR, 0, 0, MSG_SUPPRESS | KWO_MSG_ATTR_NONAME, &es, "plain");
  EXPECT_STREQ(es.msg, "plain");
}

TEST_F(Message, SystemTextsByKind) {
  KWO_MSG_ERRSTATE es{};
  // The kind decides which table explains the number. Socket codes follow the Winsock numbering on
  // every platform, while errno codes use the C library's text.
  KWO_MessageSyscode2(KWO_M_GENERIC, KWO_MSG_SYSCODE_SOCKET, 10061, MSG_SUPPRESS, &es, "x");
  EXPECT_STREQ(es.sys_msg, "Connection refused");
  KWO_MessageSyscode2(KWO_M_GENERIC, KWO_MSG_SYSCODE_SOCKET, 4242, MSG_SUPPRESS, &es, "x");
  EXPECT_STREQ(es.sys_msg, "<unknown Winsock error>");
  KWO_MessageSyscode2(KWO_M_GENERIC, KWO_MSG_SYSCODE_ERRNO, 2, MSG_SUPPRESS, &es, "x");
  EXPECT_STREQ(es.sys_msg, std::strerror(2));
  // es still holds the text of the call before, so this also shows that a message without a system
  // code empties the field.
  KWO_MessageSyscode2(KWO_M_GENERIC, 0, 0, MSG_SUPPRESS, &es, "x");
  EXPECT_STREQ(es.sys_msg, "");
}

TEST_F(Message, SixtyFourBitSizeLetters) {
  KWO_MSG_ERRSTATE es{};
  // %I64d and %Md take 64-bit arguments, but %ld takes a 32-bit one, which is why 7 is passed as a
  // plain int below. %Fs prints like %s. 2^40 gives 1099511627776.
  KWO_MSG_DEF defs[] = {{"T_ZERO", ""}, {"T_WIDE", "%I64d and %ld and %Md|%Fs"}};
  KWO_MSG_BLOCK *b = KWO_MessageDefineBlock("UNIT_FMT_BLOCK", 2, defs);
  ASSERT_NE(b, nullptr);
  // Within a block, code -1 selects entry 1 of the table, here T_WIDE.
  KWO_MessageSyscode2FromBlock(b, -1, 0, 0, MSG_SUPPRESS, &es, static_cast<long long>(1) << 40, 7,
                               static_cast<long long>(-5), "f");
  EXPECT_STREQ(es.msg, "1099511627776 and 7 and -5|f");
  // The global code is the local one moved down by the block's base: a base of 1000 would turn -1
  // into -1001.
  EXPECT_EQ(es.global_code, -1 - static_cast<int>(b->base));
  EXPECT_EQ(KWO_MessageDefineBlock("UNIT_FMT_BLOCK", 2, defs), nullptr);  // duplicate
}

TEST_F(Message, WrapsLongTextsUnderTheName) {
  KWO_MSG_ERRSTATE es{};
  std::string text;
  for (int i = 0; i < 30; i++) text += "word" + std::to_string(i) + " ";
  // "ROUTINE: " is 9 characters long, which is where the indent of 9 for the continuation lines
  // comes from.
  KWO_MessageSyscode2(KWO_M_USER_ERR, 0, 0, MSG_SUPPRESS | KWO_MSG_ATTR_NAMEARG | KWO_MSG_ATTR_NOPREFIX,
                      &es, "ROUTINE", text.c_str());
  std::string msg = es.msg;
  ASSERT_NE(msg.find('\n'), std::string::npos);
  size_t start = 0;
  int line = 0;
  while (start <= msg.size()) {
    size_t nl = msg.find('\n', start);
    std::string l = msg.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    EXPECT_LE(l.size(), 77u) << l;
    if (line > 0) {
      EXPECT_EQ(l.substr(0, 9), std::string(9, ' ')) << l;
    }
    line++;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Only spaces were inserted: removing the breaks gives the text back.
  std::string joined;
  for (size_t i = 0; i < msg.size(); i++) {
    if (msg[i] == '\n') {
      // Together with the loop's own step this skips 10 characters, the line break and its 9
      // spaces of indent.
      i += 9;
      continue;
    }
    joined += msg[i];
  }
  EXPECT_EQ(joined, "ROUTINE: " + text.substr(0, text.size()));
}

TEST_F(Message, FileDescription) {
  char buf[KWO_MSG_FILENAME_BUFLEN];
  EXPECT_STREQ(KWO_MessageFileName(KWO_M_CNTOPNFIL, 3, "/tmp/a.dat", buf), " Unit: 3, File: /tmp/a.dat");
  EXPECT_STREQ(KWO_MessageFileName(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, "x", buf), " File: x");
  std::string longpath(70, 'p');
  // On one line the unit, the labels and the path would take 16 + 70 = 86 characters, so the file
  // moves to a second line.
  EXPECT_STREQ(KWO_MessageFileName(KWO_M_CNTOPNFIL, 3, longpath.c_str(), buf),
               (" Unit: 3\nFile: " + longpath).c_str());
}

TEST_F(Message, LongjumpCarriesTheActionWord) {
  try {
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, "jump");
    // Reached only if the message call returns, which for this action is a failure.
    FAIL() << "no jump";
  } catch (kwo::LongJump &j) {
    // kind() gives the bare action, while code still carries the attribute bits passed along with
    // it.
    EXPECT_EQ(j.kind(), MSG_LONGJMP);
    EXPECT_NE(j.code & KWO_MSG_ATTR_NOPRINT, 0);
  }
  // NOPRINT silences the output, yet the message is still recorded as the last error.
  EXPECT_EQ(KWO_MessageLastError()->global_code, KWO_M_GENERIC);
}

// ---------------------------------------------------------------- terminal output

std::vector<std::pair<uint32_t, std::string>> g_out;
// The text is bounded by its length, not by a terminator, and is copied because the tests look at
// it after the call has returned.
void capture(uint32_t flags, const char *text, uint32_t len) { g_out.emplace_back(flags, std::string(text, len)); }

struct ToutFixture : ::testing::Test {
  int base_depth = 0;
  void SetUp() override {
    g_out.clear();
    // Noted before the push, so that the cleanup removes the capture entry together with whatever
    // a test has left above it.
    base_depth = KWO_ToutStackDepth();
    KWO_ToutPushEx(capture, 0, 1);
  }
  void TearDown() override {
    while (KWO_ToutStackDepth() > base_depth) KWO_ToutPop();
  }
};

TEST_F(ToutFixture, PendingLineThenEndedLine) {
  // Without the 0x04 line-end bit this piece is held back. The next call releases it first, still
  // without that bit, and then delivers its own text as a separate piece.
  KWO_ToutPrintf(0x08, "%s", "a");
  EXPECT_TRUE(g_out.empty());
  KWO_Tout(0x0C, "b", 1);
  ASSERT_EQ(g_out.size(), 2u);
  EXPECT_EQ(g_out[0].second, "a");
  EXPECT_EQ(g_out[0].first & 0x04, 0u);
  EXPECT_EQ(g_out[1].second, "b");
  EXPECT_EQ(g_out[1].first & 0x04, 0x04u);
  g_out.clear();
  KWO_Tout(0x02, "", 0);  // nothing pending: an empty line
  ASSERT_EQ(g_out.size(), 1u);
  EXPECT_EQ(g_out[0].second, "");
  EXPECT_EQ(g_out[0].first & 0x04, 0x04u);
  g_out.clear();
  // Empty text with no flag bits produces no output at all.
  KWO_Tout(0, "", 0);
  EXPECT_TRUE(g_out.empty());
}

TEST_F(ToutFixture, MessagesPrintWithPrefixAndIndent) {
  KWO_Message(KWO_M_USER_ERR, MSG_RET | KWO_MSG_ATTR_NONAME, "a\nb");
  // The embedded line break splits the message into two calls. The first line gets the "% "
  // prefix, the second two spaces so that the texts line up.
  ASSERT_EQ(g_out.size(), 2u);
  EXPECT_EQ(g_out[0].second, "% a");
  EXPECT_EQ(g_out[0].first & 0x205, 0x05u);  // error stream, line end, not informational
  EXPECT_EQ(g_out[1].second, "  b");
  g_out.clear();
  KWO_Message(KWO_M_USER_ERR, MSG_INFO | KWO_MSG_ATTR_NONAME | KWO_MSG_ATTR_NOPREFIX, "note");
  ASSERT_EQ(g_out.size(), 1u);
  EXPECT_EQ(g_out[0].second, "note");
  EXPECT_EQ(g_out[0].first & 0x200, 0x200u);
  g_out.clear();
  KWO_Message(KWO_M_USER_ERR, MSG_RET | KWO_MSG_ATTR_NOPRINT, "hidden");
  EXPECT_TRUE(g_out.empty());
  g_out.clear();
  KWO_MessageSyscode(KWO_M_GENERIC, KWO_MSG_SYSCODE_SOCKET, 10060, MSG_RET, "net");
  ASSERT_EQ(g_out.size(), 2u);
  EXPECT_EQ(g_out[0].second, "% net");
  EXPECT_EQ(g_out[1].second, "  Connection timed out");  // system text under the prefix
}

TEST_F(ToutFixture, PushOverflowAndPopUnderflow) {
  int depth = KWO_ToutStackDepth();
  while (KWO_ToutStackDepth() < KWO_TOUT_STACK_MAX) KWO_ToutPush(capture);
  // A push onto a full stack leaves the depth at its maximum.
  KWO_ToutPush(capture);
  EXPECT_EQ(KWO_ToutStackDepth(), KWO_TOUT_STACK_MAX);
  while (KWO_ToutStackDepth() > depth) KWO_ToutPop();
  EXPECT_EQ(KWO_ToutStackDepth(), depth);
}

TEST_F(ToutFixture, TransientEntriesPopOnError) {
  // The second argument marks an entry as transient. A single call removes both of them, while the
  // fixture's own entry, pushed with 0, stays.
  KWO_ToutPushEx(capture, 1, 1);
  KWO_ToutPushEx(capture, 1, 1);
  int depth = KWO_ToutStackDepth();
  KWO_ToutPopTransient();
  EXPECT_EQ(KWO_ToutStackDepth(), depth - 2);
}

// Paging through the host's query callback: answers are taken in order.
std::vector<int> g_answers;
int g_queries = 0;
// When the list is used up the answer is 0, which means quit, so a test cannot page on by
// accident. The marker goes into the same list as the text, which makes the place of the prompt
// among the lines visible.
int host_query() {
  int a = g_queries < static_cast<int>(g_answers.size()) ? g_answers[g_queries] : 0;
  g_queries++;
  g_out.emplace_back(0, "<query>");
  return a;
}

// Query callback, paging switch and page state are global, so the old callback and switch value
// are kept here and put back afterwards.
struct PagingFixture : ::testing::Test {
  int base_depth = 0;
  KWO_UICB_TOUTMOREQUERY old = nullptr;
  KWO_INT old_more = 0;
  void SetUp() override {
    g_out.clear();
    g_answers.clear();
    g_queries = 0;
    base_depth = KWO_ToutStackDepth();
    KWO_ToutPushEx(capture, 0, 0);
    old = KWO_UicbRegToutMoreQuery(host_query);
    old_more = *KWO_SysvMoreAddr();
    *KWO_SysvMoreAddr() = 1;
    KWO_ToutMoreReset();
    KWO_ToutMoreSetPageLength(20);
  }
  void TearDown() override {
    KWO_UicbRegToutMoreQuery(old);
    *KWO_SysvMoreAddr() = old_more;
    // A quit answer keeps paged output quiet until a reset, so without this call the silence would
    // carry over into later tests.
    KWO_ToutMoreReset();
    while (KWO_ToutStackDepth() > base_depth) KWO_ToutPop();
  }
};

TEST_F(PagingFixture, PromptAfterAPageThenOneLineThenQuit) {
  for (int i = 0; i < 20; i++) KWO_Tout(0x0C, "x", 1);
  EXPECT_EQ(g_queries, 0);
  // 2 allows one more line and 0 quits. The line "y" uses up the first answer, so "z" brings the
  // prompt again.
  g_answers = {2, 0};
  KWO_Tout(0x0C, "y", 1);  // the 21st line is preceded by the prompt
  EXPECT_EQ(g_queries, 1);
  ASSERT_GE(g_out.size(), 2u);
  EXPECT_EQ(g_out[g_out.size() - 2].second, "<query>");
  EXPECT_EQ(g_out.back().second, "y");
  size_t shown = g_out.size();
  KWO_Tout(0x0C, "z", 1);  // answered "quit": discarded
  EXPECT_EQ(g_queries, 2);
  EXPECT_EQ(g_out.size(), shown + 1);  // only the query marker
  // After the quit, the continue query says 0, the stop query says 1 and the error variable reads
  // 1.
  EXPECT_EQ(KWO_ToutMoreContinue(), 0);
  EXPECT_EQ(KWO_ToutMoreStop(), 1);
  EXPECT_EQ(*KWO_SysvErrAddr(), 1);
  KWO_Tout(0x0C, "w", 1);
  EXPECT_EQ(g_out.size(), shown + 1);  // stays quiet until the next reset
  KWO_ToutMoreReset();
  EXPECT_EQ(KWO_ToutMoreContinue(), 1);
}

TEST_F(PagingFixture, FormFeedForcesAPageBreak) {
  g_answers = {1};
  // Far fewer than 20 lines have been written, so the prompt comes from the form feed, not from a
  // full page. The form feed itself is shown as a line of its own, "^L".
  KWO_Tout(0x18, "a\fb", 3);
  ASSERT_EQ(g_out.size(), 4u);
  EXPECT_EQ(g_out[0].second, "a");
  EXPECT_EQ(g_out[1].second, "^L");
  EXPECT_EQ(g_out[1].first & 0x04, 0x04u);
  EXPECT_EQ(g_out[2].second, "<query>");
  EXPECT_EQ(g_out[3].second, "b");
}

TEST_F(PagingFixture, UnpagedTextIsNeverHeld) {
  // 50 lines are well over the page of 20. What differs from the paged calls is the missing 0x08
  // bit.
  for (int i = 0; i < 50; i++) KWO_Tout(0x04, "x", 1);
  EXPECT_EQ(g_queries, 0);
  EXPECT_EQ(g_out.size(), 50u);
}

TEST(Pout, WrapColumnAndBufferLength) {
  std::string written;
  // A static variable can be used in the lambdas below without a capture, which lets them convert
  // to plain function pointers.
  static std::string *sink;
  sink = &written;
  KWO_POUT_UNIT_IO io{[](int, const char *d, int64_t n) -> int64_t {
                        sink->append(d, static_cast<size_t>(n));
                        return n;
                      },
                      [](int) {}, [](int) -> int64_t { return static_cast<int64_t>(sink->size()); },
                      [](int, int64_t) {}};
  KWO_PoutSetUnitIO(&io);
  char lead[] = "% ";
  KWO_POUT_CONTEXT c{5, 70, 78, lead, 2, nullptr, 80};
  // From column 70 the ten characters would reach column 80, the width given last in the context,
  // so the text moves to a new line as a whole and ends at column 10.
  KWO_Pout(&c, 0, "%s", "0123456789");
  EXPECT_EQ(written, "\n0123456789");
  EXPECT_EQ(c.column, 10);
  written.clear();
  c.column = 70;
  // Without wrapping the text is cut at the width instead. A blank and nine digits fill columns 70
  // to 79, then the two-character lead and the last digit start a new line and leave the column at
  // 3.
  KWO_Pout(&c, KWO_POUT_F_NOWRAP | KWO_POUT_F_LEADING, "%s", "0123456789");
  EXPECT_EQ(written, " 012345678\n% 9");
  EXPECT_EQ(c.column, 3);
  written.clear();
  // With a null format the argument is written as it is. The line end after it sets the column
  // back to 0.
  KWO_Pout(&c, KWO_POUT_F_NOBLANK | KWO_POUT_F_NL_AFTER, nullptr, "xy");
  EXPECT_EQ(written, "xy\n");
  EXPECT_EQ(c.column, 0);
  // The callbacks write through sink to a local string, so they must be taken out before the test
  // returns.
  KWO_PoutSetUnitIO(nullptr);
}

}  // namespace
