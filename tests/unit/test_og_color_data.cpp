// Data objects shared by graphics: stored, replaced and shared data, the
// users marked changed, the reference counts the sharing leaves alone, and
// the data object with its data deleted when its last user leaves.
#include <filesystem>
#include <string>
#include <vector>

#include "kwo/og_data.h"
#include "kwo/ograph.h"
#include "kwo/registry.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// The tests drive graphics and data objects through the igGraphic and igData functions and then
// read the object fields directly. A graphic names its data object in GRAPHIC_DATA_OBJECT, the
// data object counts its users in NLIST, and the value itself sits in a further heap variable
// whose id igDataGetDataId returns. Several tests compare KWO_HeapVarNum before and after, so what
// they create must be gone by the second reading. The values come from the main-level variable
// colrec_d, which is overwritten from test to test.
class OgData : public kwo_test::TempSession {};
using kwo_test::jump_code;

// The two bits expected in GRAPHICFLAGS of a user whose data changed. Together they are 0x14; the
// tests often compare the whole word, so a stray third bit fails them too.
constexpr KWO_LONG kDirty = 0x4, kDataDirty = 0x10;

using kwo_test::new_object;
using kwo_test::destroy;

KWO_HEAPVAR *hv(KWO_HVID id) { return KWO_HeapVarHashFind(id); }
// Returns a reference into the object's instance data, so the tests can both read the flags and
// preset them. It is good only while the graphic lives.
KWO_LONG &flags(KWO_HVID g) { return *static_cast<KWO_LONG *>(KWO_ogTag(hv(g), "GRAPHICFLAGS")); }
KWO_HVID data_of(KWO_HVID g) { return *static_cast<KWO_HVID *>(KWO_ogTag(hv(g), "GRAPHIC_DATA_OBJECT")); }
KWO_LONG users(KWO_HVID d) { return *static_cast<KWO_LONG *>(KWO_ogTag(hv(d), "NLIST")); }

// Assigns the expression to a main-level variable and returns that variable's address. A second
// call with the same name overwrites the first value.
KWO_VARIABLE *value(const std::string &expr, const char *name = "colrec_d") {
  EXPECT_EQ(KWO_ExecuteStr((std::string(name) + " = " + expr).c_str()), 1) << expr;
  return KWO_GetVarAddr(name);
}

// The data's first float, to tell stored values apart.
float first_float(KWO_HVID pdata) {
  // EXPECT_NE records a failure but does not leave the function, so the null case needs its own
  // return. No test expects -1 as a first value.
  KWO_HEAPVAR *p = hv(pdata);
  EXPECT_NE(p, nullptr);
  if (!p) return -1;
  EXPECT_EQ(p->value.type, TYP_FLOAT);
  // An array keeps its floats behind the array descriptor, a scalar such as 1.5 directly in the
  // value.
  return (p->value.flags & VAR_ARRAY) ? reinterpret_cast<float *>(p->value.value.arr->data)[0] : p->value.value.f;
}

// Three graphics addressed by id instead of pointer, so that one destroyed during a test is found
// missing by the lookup and skipped by the destructor.
struct Three {
  KWO_HVID g[3];
  Three() {
    for (KWO_HVID &x : g) x = new_object("KWOgrGraphic");
  }
  ~Three() {
    for (KWO_HVID x : g)
      if (hv(x)) destroy(x);
  }
};

TEST_F(OgData, SharersAreMarkedButNotTheStorer) {
  // Read before the graphics exist. The inner block makes the destructor of Three run before the
  // count is compared again.
  KWO_MEMINT before = KWO_HeapVarNum();
  {
    Three t;
    int32_t counts[3];
    // Taken before any data is stored, so a count that sharing added to a user would show.
    for (int i = 0; i < 3; i++) counts[i] = hv(t.g[i])->refcount;
    KWO_HVID p = igGraphicSetData(hv(t.g[0]), value("findgen(3, 4) + 1"), 0);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(first_float(p), 1.0f);
    KWO_HVID d = data_of(t.g[0]);
    ASSERT_TRUE(KWO_ogIsA(d, "KWOGRDATA"));
    EXPECT_EQ(igDataGetDataId(d), p);
    EXPECT_EQ(igGraphicShareData(hv(t.g[1]), hv(t.g[0])), p);
    // The third graphic shares from the second, which stored nothing itself, and still joins the
    // same data object.
    EXPECT_EQ(igGraphicShareData(hv(t.g[2]), hv(t.g[1])), p);
    EXPECT_EQ(users(d), 3);
    EXPECT_EQ(flags(t.g[1]) & (kDirty | kDataDirty), kDirty | kDataDirty) << "a new sharer is marked";
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(data_of(t.g[i]), d);
      EXPECT_EQ(hv(t.g[i])->refcount, counts[i]) << "the data object holds no count on its users";
      // 8 lies outside the two change bits. A later 8 | 0x14 = 0x1C shows that marking adds bits
      // and keeps those already set.
      flags(t.g[i]) = 8;
    }
    // New data stored through the second: the others are marked, not itself.
    EXPECT_EQ(igGraphicSetData(hv(t.g[1]), value("findgen(5) + 7"), 0), p) << "PDATA keeps its id";
    // findgen(5) + 7 starts at 7, so the new value is read through the old id: storing replaces
    // the contents for the sharers together.
    EXPECT_EQ(first_float(p), 7.0f);
    EXPECT_EQ(flags(t.g[0]), 8 | kDirty | kDataDirty);
    EXPECT_EQ(flags(t.g[1]), 8) << "the storer is not marked";
    EXPECT_EQ(flags(t.g[2]), 8 | kDirty | kDataDirty);
    for (int i = 0; i < 3; i++) flags(t.g[i]) = 0;
    // Notifying without storing follows the same rule: the graphic passed in is the one left
    // unmarked, here the third.
    igGraphicNotifyDataSharers(hv(t.g[2]));
    EXPECT_EQ(flags(t.g[0]), kDirty | kDataDirty);
    EXPECT_EQ(flags(t.g[1]), kDirty | kDataDirty);
    EXPECT_EQ(flags(t.g[2]), 0);
    // The storing copies: the variable keeps its value.
    EXPECT_EQ(KWO_GetVarAddr("colrec_d")->type, TYP_FLOAT);
  }
  KWO_ExecuteStr("colrec_d = 0");
  EXPECT_EQ(KWO_HeapVarNum(), before) << "graphics, data object and data all given back";
}

TEST_F(OgData, TheLastUserToLeaveDeletesTheDataObjectAndItsData) {
  KWO_MEMINT before = KWO_HeapVarNum();
  {
    Three t;
    KWO_HVID p = igGraphicSetData(hv(t.g[0]), value("findgen(10)"), 0);
    KWO_HVID d = data_of(t.g[0]);
    igGraphicShareData(hv(t.g[1]), hv(t.g[0]));
    // The first takes new data of its own; the old stays with the second.
    KWO_HVID p2 = igGraphicNewData(hv(t.g[0]), value("findgen(2) + 5"), 0);
    // Unlike igGraphicSetData, igGraphicNewData detaches the graphic from the shared object. Users
    // of the old one fall from 2 to 1, and its value still starts at 0.
    EXPECT_NE(p2, p);
    EXPECT_NE(data_of(t.g[0]), d);
    EXPECT_EQ(first_float(p2), 5.0f);
    ASSERT_NE(hv(d), nullptr);
    EXPECT_EQ(users(d), 1);
    EXPECT_EQ(first_float(p), 0.0f);
    // Leaving a data object one does not use changes nothing.
    int32_t c2 = hv(t.g[2])->refcount;
    // The third graphic never joined this data object, so there is no entry to take out and no
    // count to lower.
    igDataRemoveGraphic(d, t.g[2]);
    EXPECT_NE(hv(d), nullptr);
    EXPECT_EQ(hv(t.g[2])->refcount, c2);
    // The second leaves: the object and its data go.
    igGraphicNewData(hv(t.g[1]), value("1.5"), 0);
    // The remaining user moves on to its own data, the count goes from 1 to 0, and the object and
    // its value disappear together.
    EXPECT_EQ(hv(d), nullptr);
    EXPECT_EQ(hv(p), nullptr);
    EXPECT_EQ(first_float(igDataGetDataId(data_of(t.g[1]))), 1.5f);
    // The data objects of destroyed users stay behind only until they leave.
    KWO_HVID d0 = data_of(t.g[0]);
    igDataRemoveGraphic(d0, t.g[0]);
    EXPECT_EQ(hv(d0), nullptr);
    igDataRemoveGraphic(data_of(t.g[1]), t.g[1]);
  }
  KWO_ExecuteStr("colrec_d = 0");
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

TEST_F(OgData, SharingWhatHasNoDataIsRefusedAndKeepsOwnData) {
  Three t;
  KWO_HVID p = igGraphicSetData(hv(t.g[0]), value("findgen(4) + 3"), 0);
  KWO_HVID d = data_of(t.g[0]);
  EXPECT_EQ(jump_code([&] { igGraphicShareData(hv(t.g[0]), hv(t.g[1])); }), KWO_M_GR2_NOSHAREAVAIL);
  // The refusal has to come before the graphic leaves its present data object. It is the sole user
  // there, so leaving first would delete both the object and its value.
  EXPECT_EQ(data_of(t.g[0]), d) << "a refused share keeps the graphic's data";
  EXPECT_EQ(first_float(p), 3.0f);
  EXPECT_EQ(jump_code([&] { igGraphicShareData(hv(t.g[0]), nullptr); }), KWO_M_GR2_NOSHAREAVAIL);
  // Sharing one's own data (directly or again) keeps it.
  EXPECT_EQ(igGraphicShareData(hv(t.g[0]), hv(t.g[0])), p);
  igGraphicShareData(hv(t.g[1]), hv(t.g[0]));
  EXPECT_EQ(igGraphicShareData(hv(t.g[1]), hv(t.g[0])), p);
  // The repeated share must not enter the graphic twice. With a count of 3, the two removals below
  // would not delete the object.
  EXPECT_EQ(users(d), 2);
  EXPECT_EQ(first_float(p), 3.0f);
  igDataRemoveGraphic(d, t.g[0]);
  igDataRemoveGraphic(d, t.g[1]);
  EXPECT_EQ(hv(d), nullptr);
  KWO_ExecuteStr("colrec_d = 0");
}

TEST_F(OgData, MovedDataLeavesTheVariable) {
  Three t;
  KWO_VARIABLE *v = value("findgen(6) + 2");
  // The last argument 1 moves the value in place of copying it; the other tests pass 0, and the
  // variable keeps its array.
  KWO_HVID p = igGraphicSetData(hv(t.g[0]), v, 1);
  EXPECT_EQ(first_float(p), 2.0f);
  EXPECT_NE(KWO_GetVarAddr("colrec_d")->flags & VAR_ARRAY, VAR_ARRAY) << "the array moved into the data";
  igGraphicSetData(hv(t.g[0]), value("findgen(3) + 9"), 1);
  // A second move replaces the contents under the same id: the first float goes from 2 to 9.
  EXPECT_EQ(first_float(p), 9.0f);
  igDataRemoveGraphic(data_of(t.g[0]), t.g[0]);
  EXPECT_EQ(hv(p), nullptr);
}

TEST_F(OgData, DestroyingADataObjectDestroysItsUsersAndData) {
  // Three is not used here, because the graphics are expected to go with the data object.
  KWO_MEMINT before = KWO_HeapVarNum();
  KWO_HVID g0 = new_object("KWOgrGraphic");
  KWO_HVID g1 = new_object("KWOgrGraphic");
  KWO_HVID p = igGraphicSetData(hv(g0), value("findgen(3)"), 0);
  igGraphicShareData(hv(g1), hv(g0));
  KWO_HVID d = data_of(g0);
  // Destroying works in the other direction from leaving: a user that leaves stays alive, while
  // destroying the data object takes its users along.
  destroy(d);
  EXPECT_EQ(hv(d), nullptr);
  EXPECT_EQ(hv(p), nullptr);
  EXPECT_EQ(hv(g0), nullptr) << "the container's rule: its entries are destroyed";
  EXPECT_EQ(hv(g1), nullptr);
  KWO_ExecuteStr("colrec_d = 0");
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

TEST_F(OgData, DataObjectsMadeOneByOne) {
  KWO_MEMINT before = KWO_HeapVarNum();
  KWO_HVID g = new_object("KWOgrGraphic");
  KWO_HVID d = new_object("KWOgrData");
  // Builds the data object without a graphic, so it starts with a value and no user;
  // igDataAddGraphic enters one below.
  ASSERT_EQ(igDataInit(hv(d), value("[1.0, 2.0]"), 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(*static_cast<KWO_INT *>(KWO_ogTag(hv(d), "KWOGRDATAVERSION")), IG_Object_Version());
  KWO_HVID p = igDataGetDataId(d);
  EXPECT_EQ(first_float(p), 1.0f);
  EXPECT_EQ(igDataAddGraphic(d, g), p);
  EXPECT_EQ(users(d), 1);
  flags(g) = 0;
  // The second argument names the user to skip. With 0 the single user is marked; the notification
  // below passes that user and leaves its flags at 0.
  igDataStore(d, 0, value("[4.0]"), 0);
  EXPECT_EQ(first_float(p), 4.0f);
  EXPECT_EQ(flags(g), kDirty | kDataDirty) << "no user skipped";
  flags(g) = 0;
  igDataNotifyUsers(hv(d), g);
  EXPECT_EQ(flags(g), 0);
  EXPECT_EQ(igDataGetDataId(g), 0u) << "not a data object";
  // The sole user leaves, which deletes the object and its value but not the graphic, so the
  // graphic is destroyed separately.
  igDataRemoveGraphic(d, g);
  EXPECT_EQ(hv(d), nullptr);
  EXPECT_EQ(hv(p), nullptr);
  destroy(g);
  KWO_ExecuteStr("colrec_d = 0");
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

TEST_F(OgData, FilterChainsMadeAndStartedFromCode) {
  KWO_MEMINT before = KWO_HeapVarNum();
  KWO_HEAPVAR *c = igFilterChainCreate();
  ASSERT_NE(c, nullptr);
  // Kept because the pointer is no longer usable once the chain is destroyed.
  KWO_HVID id = c->id;
  EXPECT_TRUE(KWO_ogIsA(id, "KWOGRFILTERCHAIN"));
  *static_cast<KWO_LONG *>(KWO_ogTag(c, "FORCE_FILTER")) = 99;
  // The 99 planted above shows that initialising writes the field. The last two arguments are the
  // value and whether it was given: (0, 0) yields 0, (3, 1) yields 3.
  EXPECT_EQ(igFilterChainInit(c, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(c, "FORCE_FILTER")), 0) << "not given: 0";
  EXPECT_EQ(*static_cast<KWO_ULONG *>(KWO_ogTag(c, "_SERIALNUM")), 1u);
  EXPECT_EQ(*static_cast<KWO_INT *>(KWO_ogTag(c, "KWOGRFILTERCHAINVERSION")), IG_Object_Version());
  EXPECT_EQ(c->flags & KWO_HV_RESTORED, 0u) << "a new chain is no restored one";
  EXPECT_EQ(igFilterChainInit(c, nullptr, nullptr, 3, 1), 1);
  EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(c, "FORCE_FILTER")), 3);
  EXPECT_NE(jump_code([&] { igFilterChainInit(nullptr, nullptr, nullptr, 0, 0); }), 0) << "no chain";
  destroy(id);
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

}  // namespace

namespace {

// Main-level variable name = the object of heap id.
void bind(const char *name, KWO_HVID id) {
  // A failing ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(KWO_ExecuteStr((std::string(name) + " = obj_valid(" + std::to_string(id) + ", /cast)").c_str()), 1);
}
KWO_HVID bound(const char *name) { return KWO_GetVarAddr(name)->value.hvid; }

TEST_F(OgData, RestoredDataObjectsHoldNoCountOnTheirUsers) {
  char tmpl[] = "/tmp/kwo_og_data_save_XXXXXX";
  // mkdtemp rewrites the X characters in place, so tmpl afterwards holds the real directory name,
  // which the removal at the end relies on.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/d.sav";
  {
    KWO_HVID g0 = new_object("KWOgrGraphic"), g1 = new_object("KWOgrGraphic");
    bind("colrec_g0", g0);
    bind("colrec_g1", g1);
    hv(g0)->refcount--;  // the variables hold them now
    hv(g1)->refcount--;
    igGraphicSetData(hv(g0), value("findgen(4) + 1"), 0);
    igGraphicShareData(hv(g1), hv(g0));
    ASSERT_EQ(KWO_ExecuteStr(("save, colrec_g0, colrec_g1, filename='" + file + "'").c_str()), 1);
    // The saved objects are destroyed and the variables cleared, so whatever the variables hold
    // after the restore comes from the file.
    ASSERT_EQ(KWO_ExecuteStr("obj_destroy, [colrec_g0, colrec_g1] & colrec_g0 = 0 & colrec_g1 = 0"), 1);
  }
  ASSERT_EQ(KWO_ExecuteStr(("restore, '" + file + "'").c_str()), 1);
  KWO_HVID g0 = bound("colrec_g0"), g1 = bound("colrec_g1");
  ASSERT_TRUE(KWO_ogIsA(g0, "KWOGRGRAPHIC"));
  KWO_HVID d = data_of(g0);
  ASSERT_TRUE(KWO_ogIsA(d, "KWOGRDATA"));
  EXPECT_EQ(data_of(g1), d);
  EXPECT_EQ(hv(d)->refcount, 2) << "the users' fields hold the data object";
  // Read before the data object is first used, while the restored entries still hold a count on
  // each graphic.
  int32_t c0 = hv(g0)->refcount, c1 = hv(g1)->refcount;
  // The first use gives back what the restored entries hold.
  EXPECT_EQ(first_float(igDataGetDataId(d)), 1.0f);
  EXPECT_EQ(hv(g0)->refcount, c0 - 1);
  EXPECT_EQ(hv(g1)->refcount, c1 - 1);
  flags(g0) = 0;
  // Storing through the second graphic must still reach the first, which shows that giving back
  // the counts did not drop the entries.
  igGraphicSetData(hv(g1), value("[5.0]"), 0);
  EXPECT_EQ(flags(g0), kDirty | kDataDirty) << "the restored users are still entered";
  igGraphicNewData(hv(g0), value("[9.0]"), 0);
  igGraphicNewData(hv(g1), value("[9.0]"), 0);
  EXPECT_EQ(hv(d), nullptr) << "the last user to leave deletes it";
  // The entries gave up their counts on first use. Lowering them again on leaving would take away
  // the counts the variables hold.
  EXPECT_EQ(hv(g0)->refcount, c0 - 1) << "leaving keeps the counts";
  EXPECT_EQ(hv(g1)->refcount, c1 - 1);
  KWO_MEMINT before_drop = KWO_HeapVarNum();
  // Dropping the variables frees the graphics: nothing else holds them.
  ASSERT_EQ(KWO_ExecuteStr("colrec_g0 = 0 & colrec_g1 = 0"), 1);
  EXPECT_EQ(hv(g0), nullptr);
  EXPECT_EQ(hv(g1), nullptr);
  EXPECT_LT(KWO_HeapVarNum(), before_drop);
  KWO_ExecuteStr("colrec_d = 0");
  std::filesystem::remove_all(tmpl);
}

}  // namespace
