// Heap table internals the language cannot reach: identifier wrap, growth,
// creation flags, deletion by chain slot, names, the scalar id and ordered traversal.
#include <string>
#include <vector>

#include "kwo_test_env.h"
#include "objects/heap_int.h"

namespace {

class Heap : public kwo_test::TempSession {};
using kwo_test::jump_code;
using kwo_test::jump_text;

// Makes a pointer heap variable from an undefined value. Tests that need the id after deletion
// copy it first, since the record is gone by then.
KWO_HEAPVAR *new_ptr(int flags = 0) {
  KWO_VARIABLE undef{};
  return KWO_HeapVarNew(TYP_POINTER, &undef, flags, MSG_LONGJMP);
}

TEST_F(Heap, CreationFlags) {
  KWO_HEAPVAR *hv = new_ptr(KWO_HVNEW_EXEMPT | KWO_HVNEW_REFCOUNT0);
  EXPECT_EQ(hv->refcount, 0);
  // The exempt flag is kept in the record, while the request for a zero count only sets refcount
  // and leaves no flag behind.
  EXPECT_EQ(hv->flags, uint32_t{KWO_HV_POINTER | KWO_HV_EXEMPT});
  EXPECT_EQ(hv->value.flags, VAR_NULL) << "an undefined source gives the null-value flag";
  KWO_HVID id = hv->id;
  KWO_HeapVarDelete(id, nullptr, 0);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);

  // Moving a named value leaves it undefined; copying keeps it.
  KWO_VARIABLE v{};
  KWO_VarCopy(KWO_GettmpLong(7), &v);
  KWO_HEAPVAR *copy = KWO_HeapVarNew(TYP_POINTER, &v, 0, MSG_LONGJMP);
  EXPECT_EQ(v.type, TYP_LONG);
  EXPECT_EQ(copy->value.value.l, 7);
  // The kind of the heap variable comes from the first argument, not from the value: the same long
  // 7 was a pointer's value above and is an object's here.
  KWO_HEAPVAR *moved = KWO_HeapVarNew(TYP_OBJREF, &v, KWO_HVNEW_MOVE, MSG_LONGJMP);
  EXPECT_EQ(v.type, TYP_UNDEFINED);
  EXPECT_EQ(moved->flags, uint32_t{KWO_HV_OBJECT});
  EXPECT_EQ(moved->value.value.l, 7);
  KWO_HeapVarDelete(copy->id, nullptr, 0);
  KWO_HeapVarDelete(moved->id, nullptr, 0);

  KWO_HEAPVAR *kindless = KWO_HeapVarNew(0, &v, 0, MSG_LONGJMP);
  EXPECT_EQ(kindless->flags, 0u);
  // Other records may exist, so the count is compared with its value just before the change.
  KWO_MEMINT ptrs = kwo_heap::table().pointers;
  // A record made with kind 0 has no kind flag. Once the flag is set by hand,
  // KWO_HeapVarUpdateCounts returns the kind and adds the record to the table's pointer count.
  kindless->flags |= KWO_HV_POINTER;
  EXPECT_EQ(KWO_HeapVarUpdateCounts(kindless), uint32_t{KWO_HV_POINTER});
  EXPECT_EQ(kwo_heap::table().pointers, ptrs + 1);
  KWO_HeapVarDelete(kindless->id, nullptr, 0);
}

TEST_F(Heap, DeleteByChainSlotAndMissingId) {
  KWO_HEAPVAR *hv = new_ptr();
  KWO_HVID id = hv->id;
  // find_link gives the address of the link that points at the record, so the deletion below can
  // work from that link with 0 passed as the id.
  KWO_HEAPVAR **slot = kwo_heap::find_link(id);
  ASSERT_NE(slot, nullptr);
  KWO_MEMINT total = KWO_HeapVarNum();
  KWO_HeapVarDelete(0, slot, 0);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
  EXPECT_EQ(KWO_HeapVarNum(), total - 1);
  EXPECT_NE(jump_text([&] { KWO_HeapVarDelete(id, nullptr, 0); }).find("attempt to delete nonexistent pointer"),
            std::string::npos);
}

TEST_F(Heap, IdentifiersWrapAndSkipThoseInUse) {
  KWO_HEAPVAR *held = new_ptr();
  KWO_HVID held_id = held->id;
  // The counter holds the last id issued, so the next record gets 0xFFFFFFFF, the highest there
  // is.
  kwo_heap::set_counter(0xFFFFFFFEu, false);
  KWO_HEAPVAR *last = new_ptr();
  EXPECT_EQ(last->id, 0xFFFFFFFFu);
  // The counter passes 0 (never issued) and from then on skips ids in use.
  kwo_heap::set_counter(held_id - 1, true);
  KWO_HEAPVAR *next = new_ptr();
  EXPECT_NE(next->id, held_id);
  EXPECT_GT(next->id, held_id);
  // One step on from the highest value overflows to 0, the null id, which has to be passed over as
  // well.
  kwo_heap::set_counter(0xFFFFFFFFu, true);
  KWO_HEAPVAR *after_zero = new_ptr();
  EXPECT_NE(after_zero->id, 0u);
  EXPECT_TRUE(kwo_heap::table().wrapped);
  for (KWO_HVID id : {held_id, last->id, next->id, after_zero->id}) KWO_HeapVarDelete(id, nullptr, 0);
  // Puts the counter well beyond the ids used here and turns the wrapped state off, so that later
  // tests get plain ascending ids again.
  kwo_heap::set_counter(held_id + 100000, false);
}

TEST_F(Heap, TableGrowsPastTwoRecordsPerBucket) {
  kwo_heap::Table &t = kwo_heap::table();
  // The figures below hold only for a table still at its first size. It does not shrink, so an
  // earlier growth in the same process makes them meaningless.
  if (t.size != 1051) GTEST_SKIP() << "the table has grown already";
  // Records are added until the total is 2103, one more than twice the 1051 buckets. Those already
  // present count too, so fewer than 2103 may be made here.
  std::vector<KWO_HVID> ids;
  while (t.total <= 2102) ids.push_back(new_ptr()->id);
  EXPECT_EQ(t.size, 2137) << "record 2103 grows the table";
  EXPECT_EQ(t.threshold, 4274);
  // Growth spreads the records over new buckets, so each id is looked up again to show that none
  // was lost.
  for (KWO_HVID id : ids) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->id, id);
  }
  // Chains stay in descending id order.
  for (KWO_MEMINT b = 0; b < t.size; ++b)
    for (KWO_HEAPVAR *hv = t.buckets[b]; hv && hv->next; hv = hv->next) EXPECT_GT(hv->id, hv->next->id);
  // Ordered traversal visits ascending ids and stops when asked.
  std::vector<KWO_HVID> seen;
  // The callback returns 1 to go on and 0 to stop, and the traversal returns 1 after a full pass
  // or 0 when stopped. The second call below stops at once and so counts a single visit.
  EXPECT_EQ(KWO_HeapVarOrderedTraverse(
                [](KWO_HEAPVAR *hv, void *u) {
                  static_cast<std::vector<KWO_HVID> *>(u)->push_back(hv->id);
                  return 1;
                },
                &seen),
            1);
  ASSERT_EQ(seen.size(), static_cast<size_t>(t.total));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  int calls = 0;
  EXPECT_EQ(KWO_HeapVarOrderedTraverse(
                [](KWO_HEAPVAR *, void *u) {
                  ++*static_cast<int *>(u);
                  return 0;
                },
                &calls),
            0);
  EXPECT_EQ(calls, 1);
  for (KWO_HVID id : ids) KWO_HeapVarDelete(id, nullptr, 0);
  EXPECT_EQ(t.size, 2137) << "the table never shrinks";
}

TEST_F(Heap, NamesAndScalarIds) {
  KWO_HEAPVAR *hv = new_ptr();
  std::string n = std::to_string(hv->id);
  EXPECT_EQ(std::string(KWO_HeapVarName(hv->id, 1, 0)), "<PtrHeapVar" + n + ">");
  // With the last argument 1 the record's own kind decides the name; with 0 the kind asked for is
  // used even when it is wrong. Id 0 has no record, so there the second argument decides.
  EXPECT_EQ(std::string(KWO_HeapVarName(hv->id, 0, 1)), "<PtrHeapVar" + n + ">") << "a pointer asked as object";
  EXPECT_EQ(std::string(KWO_HeapVarName(hv->id, 0, 0)), "<ObjHeapVar" + n + ">");
  EXPECT_STREQ(KWO_HeapVarName(0, 1, 1), "<NullPointer>");
  EXPECT_STREQ(KWO_HeapVarName(0, 0, 1), "<NullObject>");

  KWO_VARIABLE *two;
  auto *ids = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_POINTER, 2, KWO_ARR_INI_ZERO, &two));
  EXPECT_EQ(jump_code([&] { KWO_HeapVarScalar(TYP_POINTER, two); }), KWO_M_NOT1ELT);
  // The type is checked before the number of elements: this vector also has two elements, but the
  // error is about the type.
  EXPECT_EQ(jump_code([&] { KWO_HeapVarScalar(TYP_OBJREF, two); }), KWO_M_REQOBJREF);
  EXPECT_EQ(jump_code([&] { KWO_HeapVarScalar(TYP_LONG, two); }), KWO_M_INTERR);
  KWO_VARIABLE *one;
  ids = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_POINTER, 1, KWO_ARR_INI_ZERO, &one));
  ids[0] = hv->id;
  EXPECT_EQ(KWO_HeapVarScalar(TYP_POINTER, one), hv->id);
  // The id was written straight into the vector. It is zeroed again so that the temporary no
  // longer refers to the record when that is deleted.
  ids[0] = 0;
  KWO_HeapVarDelete(hv->id, nullptr, 0);
}

TEST_F(Heap, NegativeCountIsReported) {
  KWO_HEAPVAR *hv = new_ptr(KWO_HVNEW_REFCOUNT0);
  KWO_HVID id = hv->id;
  // The count goes from 0 to -1 before the error is raised, and the record is not removed, so the
  // test has to delete it.
  EXPECT_EQ(jump_code([&] { KWO_HeapDecrRefCount(&id, 1); }), KWO_M_HEAPVAR_NEGREFCOUNT);
  EXPECT_EQ(KWO_HeapVarHashFind(id), hv) << "the record stays with its negative count";
  EXPECT_EQ(hv->refcount, -1);
  KWO_HeapVarDelete(id, nullptr, 0);
}

TEST_F(Heap, PreAllocation) {
  // Asking for a single record returns the present capacity. That plus 50 must then make it grow,
  // whatever earlier tests left.
  KWO_MEMINT total = KWO_HeapVarPreAlloc(1, MSG_LONGJMP);
  KWO_MEMINT grown = KWO_HeapVarPreAlloc(total + 50, MSG_LONGJMP);
  EXPECT_GE(grown, total + 50);
  EXPECT_EQ(KWO_HeapVarPreAlloc(1, MSG_LONGJMP), grown) << "enough records: unchanged";
}

}  // namespace
