// Object-graphics internals the language cannot reach: the keyword
// machinery (tables, masks, order, ALL, the collected error), the text
// convention and value conversion of the property-sheet accessors, the
// descriptor export's enum lists, the drawing-order walk of containers and
// the full-identifier walk over a forged _PARENT loop.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ograph.h"
#include "kwo/registry.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// Calls the keyword machinery, the property-sheet accessors and the container walk straight from
// C++, on objects made and destroyed by the shared test helpers. The keyword tests share one
// invented class: Args packs the arguments, KWO_ogKwProcess matches them against test_table, and
// KWO_ogApply runs setters that log into g_applied, which a test must clear before relying on it.
// The value tests store a variable in a holder object and read it back through a descriptor
// registered on another component. The remaining tests build small object trees, some of them with
// fields or heap flags overwritten by hand, and check what the walks and the restore steps make of
// them.
class Ograph : public kwo_test::TempSession {};
using kwo_test::jump_code;

using kwo_test::new_object;
using kwo_test::destroy;

// Wraps an object id in a stack variable without touching the reference count, so the cell does
// not keep the object alive and is not released with KWO_Deltmp.
KWO_VARIABLE ref_cell(KWO_HVID id) {
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  return v;
}

// ---- a class of our own for the machinery: it records what its setters see

std::vector<std::string> g_applied;
// The entry holds the value but not the keyword, so a test has to give its keywords different
// values to tell them apart: ZETA=7 logs ok:7.
int set_ok(KWO_HEAPVAR *, KWO_VARIABLE *v, KWO_OG_CALL *) {
  g_applied.push_back("ok:" + std::to_string(KWO_LongScalar(v)));
  return 1;
}
// Refusing notes the error in the call and returns 0 instead of raising, which lets KWO_ogApply go
// on to the remaining rows.
int set_refused(KWO_HEAPVAR *, KWO_VARIABLE *, KWO_OG_CALL *call) {
  g_applied.push_back("refused");
  KWO_ogRefuse(call, KWO_M_IT_IDENTBADCHAR, nullptr);
  return 0;
}
// Uses another message code than set_refused, so that a test can see which of two refusals the
// call kept.
int set_refused2(KWO_HEAPVAR *, KWO_VARIABLE *, KWO_OG_CALL *call) {
  g_applied.push_back("refused2");
  KWO_ogRefuse(call, KWO_M_IT_SELFPARENT, "x");
  return 0;
}
// The two getters answer different numbers, so a value found in the ALL structure tells which
// getter filled that tag.
KWO_VARIABLE *get_one(KWO_HEAPVAR *, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(1); }
KWO_VARIABLE *get_two(KWO_HEAPVAR *, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(2); }

// Application order is list order, not name order.
const KWO_OG_PROP g_test_props[] = {
    {"ZETA", KWO_OG_INIT | KWO_OG_SET, set_ok, nullptr},
    {"BAD", KWO_OG_INIT | KWO_OG_SET, set_refused, nullptr},
    {"ALPHA", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET, set_ok, get_one},
    {"WORSE", KWO_OG_SET, set_refused2, nullptr},
    {"ONLYINIT", KWO_OG_INIT, set_ok, nullptr},
    {"BETA", KWO_OG_GET, nullptr, get_two},
    {nullptr, 0, nullptr, nullptr}};

// An argument block as KWO_ogKwProcess reads it: argk holds one NUL-terminated name for each argv
// entry, laid end to end, and an empty name marks a positional argument. For ALP=5 and ZETA=7,
// argv holds 0, 5, 7 and argk holds an empty name, ALP and ZETA in 1 + 4 + 5 = 10 bytes.
struct Args {
  std::vector<KWO_VARIABLE *> argv;
  std::string argk;
  explicit Args(std::vector<std::pair<std::string, KWO_LONG>> kws) {
    argv.push_back(KWO_GettmpLong(0));  // stands for self
    argk.push_back('\0');
    for (auto &k : kws) {
      argv.push_back(KWO_GettmpLong(k.second));
      argk += k.first;
      argk.push_back('\0');
    }
  }
  // The temporaries belong to this block, so it must outlive every use of a call that was
  // processed from it.
  ~Args() {
    for (KWO_VARIABLE *v : argv) KWO_Deltmp(v);
  }
};

// The static local builds the table on the first call and hands the same one to later tests.
const KWO_OG_TABLE *test_table() {
  static const KWO_OG_TABLE *t = [] {
    const KWO_OG_PROP *lists[] = {g_test_props};
    return KWO_ogTableMake("TESTCLASS", lists, 1);
  }();
  return t;
}

// ALPHA is passed first, but ZETA stands earlier in g_test_props, so the log reads ok:7 and then
// ok:5. ALP is enough for ALPHA because no other name in the table begins that way.
TEST_F(Ograph, KeywordsApplyInListOrderWithAbbreviations) {
  g_applied.clear();
  Args a({{"ALP", 5}, {"ZETA", 7}});
  KWO_OG_CALL call{};
  // Declared after the arguments and the call, so it is destroyed first and its cleanup still
  // finds both alive.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  EXPECT_EQ(KWO_ogKwProcess(&call, test_table(), static_cast<int>(a.argv.size()), a.argv.data(), a.argk.data(),
                            KWO_OG_SET, plain),
            1);
  ASSERT_NE(KWO_ogKw(&call, "ALPHA"), nullptr);
  // A keyword the table knows but the caller did not pass answers null, so a lookup result has to
  // be tested before use.
  EXPECT_EQ(KWO_ogKw(&call, "BAD"), nullptr);
  EXPECT_EQ(KWO_ogKwSet(&call, "ZETA"), 1);
  // No object is needed here, since the setters of the test table ignore their first parameter.
  KWO_ogApply(&call, nullptr, g_test_props);
  EXPECT_EQ(g_applied, (std::vector<std::string>{"ok:7", "ok:5"}));
  EXPECT_EQ(call.error, 0);
}

TEST_F(Ograph, EnableMasksSeparateInitFromSetProperty) {
  Args a({{"ONLYINIT", 1}});
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  EXPECT_NE(jump_code([&] {
              KWO_ogKwProcess(&call, test_table(), 2, a.argv.data(), a.argk.data(), KWO_OG_SET, plain);
            }),
            0)
      << "an INIT-only keyword is refused by SETPROPERTY";
  // The refused attempt left its call by a jump, so the second attempt starts from a fresh, zeroed
  // record with its own guard. The arguments are the same, and only the mask differs.
  KWO_OG_CALL init{};
  KWO_OG_CallGuard guard2{&init};
  EXPECT_EQ(jump_code([&] {
              KWO_ogKwProcess(&init, test_table(), 2, a.argv.data(), a.argk.data(), KWO_OG_INIT, plain);
            }),
            0);
  EXPECT_NE(KWO_ogKw(&init, "ONLYINIT"), nullptr);
}

TEST_F(Ograph, RefusedKeywordsAreCollectedAndTheLastRaised) {
  g_applied.clear();
  Args a({{"BAD", 1}, {"WORSE", 1}, {"ZETA", 3}});
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, test_table(), static_cast<int>(a.argv.size()), a.argv.data(), a.argk.data(), KWO_OG_SET,
                  plain);
  // The rows run as ZETA, BAD, WORSE. Each refusal overwrites the error noted before it, so BAD's
  // code is gone by the time WORSE has run.
  KWO_ogApply(&call, nullptr, g_test_props);
  EXPECT_EQ(g_applied, (std::vector<std::string>{"ok:3", "refused", "refused2"})) << "valid ones applied too";
  ASSERT_EQ(call.error, 1);
  EXPECT_EQ(call.errstate.code, KWO_M_IT_SELFPARENT) << "the last refusal is the one kept";
  KWO_ogRaise(&call, MSG_SUPPRESS);
  EXPECT_EQ(call.error, 1) << "action 7 leaves the error to the caller";
  bool jumped = false;
  // MSG_LONGJMP arrives as the C++ exception kwo::LongJump. It is only noted here, and the checks
  // of !ERR and of the call record follow once the jump is over.
  try {
    KWO_ogRaise(&call, MSG_LONGJMP);
  } catch (const kwo::LongJump &) {
    jumped = true;
  }
  EXPECT_TRUE(jumped);
  EXPECT_EQ(*KWO_SysvErrAddr(), KWO_M_IT_SELFPARENT) << "!ERR names the raised message";
  EXPECT_EQ(call.error, 0);
  // Raising cleared the error in the call, so a second raise finds nothing to report and returns
  // normally.
  EXPECT_EQ(jump_code([&] { KWO_ogRaise(&call, MSG_LONGJMP); }), 0) << "raised once";
}

// The table lists ALPHA before BETA while the tag list asks for BETA first, so the structure can
// only match if it follows the tag list.
TEST_F(Ograph, AllStructureFollowsTheGivenTagOrder) {
  Args a({});
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, test_table(), 1, a.argv.data(), a.argk.data(), KWO_OG_GET, plain);
  const char *const tags[] = {"BETA", "ALPHA", nullptr};
  KWO_VARIABLE *all = KWO_ogAll(&call, nullptr, tags);
  ASSERT_EQ(all->type, TYP_STRUCT);
  KWO_STRUCTDEF *def = all->value.s.sdef;
  ASSERT_EQ(KWO_StructNumTags(def), 2);
  EXPECT_STREQ(KWO_StructTagNameByIndex(def, 0, MSG_LONGJMP, nullptr), "BETA");
  EXPECT_STREQ(KWO_StructTagNameByIndex(def, 1, MSG_LONGJMP, nullptr), "ALPHA");
  KWO_LONG first;
  // Structure data is raw bytes, so the field is copied out from its offset. The value 2 comes
  // from get_two, which shows that BETA's value sits under BETA's name and not only that the names
  // are in order.
  std::memcpy(&first, all->value.s.arr->data + KWO_StructTagInfoByIndex(def, 0, MSG_LONGJMP, nullptr), sizeof first);
  EXPECT_EQ(first, 2);
  KWO_Deltmp(all);
}

// The result is 0 when the text fits, and otherwise the size it needs with its terminator: Opacity
// takes 7 + 1 = 8. A buffer of 4 still receives three characters and a NUL, while a null buffer or
// a size of 0 just asks for the length.
TEST_F(Ograph, TextConvention) {
  char buf[16];
  EXPECT_EQ(KWO_itTextOut("Opacity", buf, 4), 8);
  EXPECT_STREQ(buf, "Opa");
  EXPECT_EQ(KWO_itTextOut("Opacity", nullptr, 10), 8);
  EXPECT_EQ(KWO_itTextOut("Opacity", buf, 0), 8);
  EXPECT_EQ(KWO_itTextOut("Opacity", buf, 8), 0);
  EXPECT_STREQ(buf, "Opacity");
  EXPECT_EQ(KWO_itTextOut("", buf, 8), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(Ograph, NativeValuesBecomeLanguageValues) {
  struct Case {
    int type;
    int want_type;
  } cases[] = {{itPropBoolean, TYP_LONG}, {itPropLinestyle, TYP_LONG}, {itPropSymbol, TYP_LONG},
               {itPropThickness, TYP_LONG}, {itPropEnumlist, TYP_LONG}, {itPropFillpattern, TYP_LONG}};
  // A negative number shows that the sign survives the conversion.
  int32_t i32 = -7;
  for (const Case &c : cases) {
    KWO_VARIABLE *v = KWO_itPropValueToVar(c.type, &i32);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, c.want_type);
    EXPECT_EQ(v->value.l, -7);
    KWO_Deltmp(v);
  }
  // This value needs more than 32 bits, so a conversion that passed through a 32-bit integer would
  // lose it.
  int64_t i64 = int64_t{1} << 40;
  KWO_VARIABLE *v = KWO_itPropValueToVar(itPropInteger, &i64);
  EXPECT_EQ(v->type, TYP_LONG64);
  EXPECT_EQ(v->value.l64, i64);
  KWO_Deltmp(v);
  double d = 2.5;
  v = KWO_itPropValueToVar(itPropFloat, &d);
  EXPECT_EQ(v->type, TYP_DOUBLE);
  EXPECT_EQ(v->value.d, 2.5);
  KWO_Deltmp(v);
  const unsigned char rgb[3] = {10, 20, 30};
  v = KWO_itPropValueToVar(itPropColor, rgb);
  ASSERT_TRUE(v->flags & VAR_ARRAY);
  EXPECT_EQ(v->value.arr->n_elts, 3);
  EXPECT_EQ(std::memcmp(v->value.arr->data, rgb, 3), 0);
  KWO_Deltmp(v);
  v = KWO_itPropValueToVar(itPropString, "text");
  EXPECT_STREQ(KWO_VarGetString(v), "text");
  KWO_Deltmp(v);
  // A type code the converter does not handle gives null instead of a variable, so callers with a
  // code from elsewhere must check the result.
  EXPECT_EQ(KWO_itPropValueToVar(11, &i32), nullptr);
  EXPECT_EQ(KWO_itPropValueToVar(-1, &i32), nullptr);
}

TEST_F(Ograph, DescriptorExportSplitsEnumListsAndSkipsZeroRanges) {
  KWO_HVID c = new_object("KWOitComponent");
  KWO_VARIABLE cell = ref_cell(c);
  // Empty pieces of the enum list are dropped, so ",a,,b," yields two items, a at index 0 and b at
  // index 1. The arguments 1, 0, 1 come back below as the hide and advanced flags.
  KWO_itCreatePropertyDescriptor(&cell, "mode", "Mode", itPropEnumlist, 1, 0, 1, "the mode", ",a,,b,", 0, 0, 0);
  std::string long_list(300, 'x');
  // The comma sits at index 250 and the cut keeps indexes 0 to 253, which leaves 251, 252 and 253
  // for the second item. Uncut, that item would have 49 characters.
  long_list[250] = ',';
  KWO_itCreatePropertyDescriptor(&cell, "longlist", "L", itPropEnumlist, 0, 1, 0, "", long_list.c_str(), 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "w", "W", itPropFloat, 0, 1, 0, "", "", NAN, 0, 0);
  // Only the increment is nonzero here, and an increment alone does not make a range.
  KWO_itCreatePropertyDescriptor(&cell, "z", "Z", itPropFloat, 0, 1, 0, "", "", 0, 0, 5);
  KWO_HVID mode = KWO_itComponentFindProperty(c, "MODE");
  ASSERT_NE(mode, 0u);
  EXPECT_EQ(KWO_itComponentFindProperty(c, "mOdE"), mode) << "identifiers match without regard to case";
  EXPECT_EQ(KWO_itPropDescGetType(mode), itPropEnumlist);
  EXPECT_EQ(KWO_itPropDescGetFlags(mode), itPropHide | itPropAdvanced);
  EXPECT_EQ(KWO_itPropDescGetEnumCount(mode), 2);
  char buf[32];
  // The answers seen in this test are 0 for a copied item, -3 for an index outside the list and -2
  // for a descriptor that has no enum list. An id that names no descriptor answers -1 from the
  // type query.
  EXPECT_EQ(KWO_itPropDescGetEnumItem(mode, 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "b");
  EXPECT_EQ(KWO_itPropDescGetEnumItem(mode, 2, buf, sizeof buf), -3);
  EXPECT_EQ(KWO_itPropDescGetEnumItem(mode, -1, buf, sizeof buf), -3);
  EXPECT_EQ(KWO_itPropDescGetName(mode, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "Mode");
  EXPECT_EQ(KWO_itPropDescGetIdentifier(mode, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "MODE");
  KWO_HVID ll = KWO_itComponentFindProperty(c, "LONGLIST");
  EXPECT_EQ(KWO_itPropDescGetEnumCount(ll), 2) << "the list is cut to 254 characters before splitting";
  EXPECT_EQ(KWO_itPropDescGetEnumItem(ll, 1, nullptr, 0), 4) << "3 characters after the comma within 254";
  KWO_HVID w = KWO_itComponentFindProperty(c, "W");
  EXPECT_EQ(KWO_itPropDescGetFlags(w) & itPropRange, itPropRange) << "a NaN minimum counts as a range";
  KWO_HVID z = KWO_itComponentFindProperty(c, "Z");
  EXPECT_EQ(KWO_itPropDescGetFlags(z) & itPropRange, 0) << "zero minimum and maximum: no range";
  EXPECT_EQ(KWO_itPropDescGetEnumItem(z, 0, buf, sizeof buf), -2);
  EXPECT_EQ(KWO_itPropDescGetType(123456), -1);
  EXPECT_EQ(KWO_HeapVarHashFind(mode)->flags & KWO_HV_EXEMPT, static_cast<uint32_t>(KWO_HV_EXEMPT));
  destroy(c);
  EXPECT_EQ(KWO_HeapVarHashFind(mode), nullptr) << "descriptors die with their component";
}

// What the walk callback records, with an optional order to remove one child during the walk. A
// remove of 0 means just record.
struct Visit {
  std::vector<KWO_HVID> seen;
  KWO_HVID remove_from = 0, remove = 0;
};
int record(KWO_HEAPVAR *child, int, void *user) {
  auto *v = static_cast<Visit *>(user);
  v->seen.push_back(child->id);
  // The removal waits for a child other than the one to be removed, so the callback never takes
  // out the node it is being called for.
  if (v->remove && child->id != v->remove) {
    KWO_VARIABLE a = ref_cell(v->remove_from), b = ref_cell(v->remove);
    KWO_VARIABLE *argv[2] = {&a, &b};
    // The container goes in as the object itself, so only the second cell is passed as an
    // argument.
    KWO_ObjCallMethodByString("Remove", v->remove_from, nullptr, 1, &argv[1], nullptr);
    // Cleared so that the removal happens once, even if the walk were to call again.
    v->remove = 0;
  }
  // Answering 1 asks the walk to carry on, so a walk that stops early in these tests did so on its
  // own account.
  return 1;
}

// Goes through the object's own Add method, so the list nodes carry the flags that a program would
// get.
void add(KWO_HVID container, KWO_HVID child) {
  KWO_VARIABLE b = ref_cell(child);
  KWO_VARIABLE *argv[1] = {&b};
  KWO_ObjCallMethodByString("Add", container, nullptr, 1, argv, nullptr);
}

TEST_F(Ograph, DrawWalkVisitsChildrenInDrawingOrder) {
  KWO_HVID top = new_object("KWOgrContainer");
  KWO_HVID plain = new_object("KWOgrComponent");
  KWO_HVID hidden = new_object("KWOgrComponent");
  KWO_HVID light = new_object("KWOgrLight");
  KWO_HVID sub = new_object("KWOgrContainer");
  KWO_HVID other = new_object("KWOitComponent");
  for (KWO_HVID id : {plain, hidden, light, sub, other}) add(top, id);
  *static_cast<KWO_LONG *>(KWO_ogTag(KWO_HeapVarHashFind(hidden), "HIDE")) = 1;
  KWO_HEAPVAR *t = KWO_HeapVarHashFind(top);
  Visit outside, inside;
  EXPECT_EQ(igContainerDrawWalk(t, 0, record, &outside), 1);
  EXPECT_EQ(outside.seen, (std::vector<KWO_HVID>{plain, sub})) << "no light, nothing hidden, no non-component";
  EXPECT_EQ(igContainerDrawWalk(t, 1, record, &inside), 1);
  EXPECT_EQ(inside.seen, (std::vector<KWO_HVID>{light, sub})) << "lighting pass: lights and containers";
  // A visit that removes the next child: the walk reports the change and stops.
  Visit changing;
  // The hidden child comes right after plain, so it is removed while the walk stands on plain. The
  // walk then answers 0 instead of 1 after that single visit, and a caller has to treat 0 as an
  // unfinished pass.
  changing.remove_from = top;
  changing.remove = hidden;
  EXPECT_EQ(igContainerDrawWalk(t, 0, record, &changing), 0);
  EXPECT_EQ(changing.seen, (std::vector<KWO_HVID>{plain}));
  destroy(top);
  EXPECT_EQ(KWO_HeapVarHashFind(sub), nullptr);
  EXPECT_EQ(KWO_HeapVarHashFind(light), nullptr);
  EXPECT_EQ(KWO_HeapVarHashFind(other), nullptr) << "a container destroys any child it holds";
  // It was taken out of the container during the last walk, so destroying the container did not
  // reach it.
  destroy(hidden);
}

TEST_F(Ograph, FullIdentifierStopsOnAForgedParentLoop) {
  KWO_HVID a = new_object("KWOitComponent");
  KWO_HVID b = new_object("KWOitComponent");
  // A loop that SETPROPERTY would refuse, written straight into the fields
  // (as a forged save file could).
  *static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(a), "_PARENT")) = b;
  *static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(b), "_PARENT")) = a;
  // Following _PARENT from a leads to b and back to a, so a walk without a loop check would never
  // end. The KWO_Deltmp only runs if no jump happens.
  EXPECT_EQ(jump_code([&] { KWO_Deltmp(KWO_itComponentGetFullIdentifier(a, 0)); }), KWO_M_IT_SELFPARENT);
  *static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(a), "_PARENT")) = 0;
  *static_cast<KWO_HVID *>(KWO_ogTag(KWO_HeapVarHashFind(b), "_PARENT")) = 0;
  // Both _PARENT fields were zeroed first, so destruction does not meet the loop.
  destroy(a);
  destroy(b);
}

// A property value answering the given name.
KWO_HVID value_holder(const char *name) {
  KWO_VARIABLE *cls = KWO_StrToSTRING("KWOitPropertyValue");
  KWO_VARIABLE *nm = KWO_StrToSTRING(name);
  KWO_VARIABLE *argv[2] = {cls, nm};
  KWO_VARIABLE *r = KWO_ObjNew(2, argv, nullptr);
  KWO_Deltmp(cls);
  KWO_Deltmp(nm);
  KWO_HVID id = r->value.hvid;
  // Takes a reference of its own before the temporary one is released, so that the new object
  // outlives r.
  KWO_HeapVarHashFind(id)->refcount++;
  KWO_Deltmp(r);
  return id;
}

// Consumes the variable: it is released here, so callers pass a fresh temporary and must not use
// it afterwards.
void set_value(KWO_HVID holder, const char *name, KWO_VARIABLE *v) {
  KWO_itComponentSetPropByIdent(holder, name, v);
  KWO_Deltmp(v);
}

KWO_VARIABLE *long_vector(std::vector<KWO_LONG> xs) {
  KWO_VARIABLE *v = nullptr;
  // The call returns the data area to copy into and sets v through its last argument, which is why
  // v is read only after the whole statement.
  std::memcpy(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(xs.size()), KWO_ARR_INI_ZERO, &v), xs.data(),
              xs.size() * sizeof(KWO_LONG));
  return v;
}

KWO_HVID descriptor_for(KWO_HVID comp, const char *ident, int type) {
  KWO_VARIABLE cell = ref_cell(comp);
  // Each type gets the range 0.5 to 9.9 with step 0.1, while only an enum list gets items.
  KWO_itCreatePropertyDescriptor(&cell, ident, ident, type, 0, 1, 0, "", type == itPropEnumlist ? "a,b" : "", 0.5,
                                 9.9, 0.1);
  return KWO_itComponentFindProperty(comp, ident);
}

TEST_F(Ograph, ValueReadersConvertAndRefuse) {
  KWO_HVID reg = new_object("KWOitComponent");  // holds the descriptors
  KWO_HVID color = descriptor_for(reg, "COLOR", itPropColor);
  KWO_HVID ls = descriptor_for(reg, "LS", itPropLinestyle);
  KWO_HVID fl = descriptor_for(reg, "F", itPropFloat);
  KWO_HVID nm = KWO_itComponentFindProperty(reg, "NAME");
  ASSERT_NE(color, 0u);
  KWO_HVID hc = value_holder("color");
  set_value(hc, "COLOR", long_vector({10, 20}));
  unsigned char rgb[3] = {0, 0, 0};
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(KWO_itPropGetColor(hc, color, rgb, MSG_SUPPRESS, &es), 1);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255) << "fewer than 3 elements give white";
  // Four elements are accepted and the first three are used; five are refused below with a
  // conversion error.
  set_value(hc, "COLOR", long_vector({10, 20, 30, 40}));
  EXPECT_EQ(KWO_itPropGetColor(hc, color, rgb, MSG_SUPPRESS, &es), 1);
  EXPECT_EQ(rgb[2], 30);
  set_value(hc, "COLOR", long_vector({1, 2, 3, 4, 5}));
  EXPECT_EQ(KWO_itPropGetColor(hc, color, rgb, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_WIDGET_PSCONVERT);
  EXPECT_NE(std::strstr(es.msg, "Color"), nullptr) << es.msg;
  KWO_HVID hl = value_holder("ls");
  // A vector in place of a single number stands for a custom line pattern, which an integer style
  // cannot express, so the reader succeeds and answers -1.
  set_value(hl, "LS", long_vector({3, 4}));
  int style = 0;
  EXPECT_EQ(KWO_itPropGetLinestyle(hl, ls, &style, MSG_SUPPRESS, &es), 1);
  EXPECT_EQ(style, -1) << "a custom pattern";
  set_value(hl, "LS", KWO_GettmpLong(2));
  EXPECT_EQ(KWO_itPropGetLinestyle(hl, ls, &style, MSG_SUPPRESS, &es), 1);
  EXPECT_EQ(style, 2);
  // Zeroed so that the code checked next must come from this call and not from the colour refusal
  // above.
  es = KWO_MSG_ERRSTATE{};
  EXPECT_EQ(KWO_itPropGetLinestyle(hc, ls, &style, MSG_SUPPRESS, &es), 0) << "the holder has no LS property";
  EXPECT_EQ(es.code, KWO_M_WIDGET_PSNOVALUE);
  // The unknown descriptor is refused before the output is written, so the null output pointer
  // does no harm in this call.
  EXPECT_EQ(KWO_itPropGetFloat(hc, 999999, nullptr, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_WIDGET_PSNOID);
  // The descriptor's NAME property read from the registry's own component.
  KWO_VARIABLE *name = KWO_StrToSTRING("Opacity");
  KWO_itComponentSetPropByIdent(reg, "NAME", name);
  KWO_Deltmp(name);
  char buf[8];
  EXPECT_EQ(KWO_itPropGetString(reg, nm, buf, 4, MSG_SUPPRESS, &es), 8);
  EXPECT_STREQ(buf, "Opa");
  // Ranges: the integer one is the double one cut toward zero.
  double mn, mx, inc;
  EXPECT_EQ(KWO_itPropDescGetValidRange(fl, &mn, &mx, &inc, MSG_SUPPRESS, &es), 1);
  EXPECT_DOUBLE_EQ(mx, 9.9);
  int64_t imn, imx, iinc;
  // Cutting toward zero turns 0.5, 9.9 and 0.1 into 0, 9 and 0. A fractional step can thus become
  // 0, which a caller that counts by it must allow for.
  EXPECT_EQ(KWO_itPropDescGetIntRange(fl, &imn, &imx, &iinc, MSG_SUPPRESS, &es), 1);
  EXPECT_EQ(imn, 0);
  EXPECT_EQ(imx, 9);
  EXPECT_EQ(iinc, 0);
  es = KWO_MSG_ERRSTATE{};
  // NAME has no range, so the reader refuses and leaves all three outputs at zero.
  EXPECT_EQ(KWO_itPropDescGetValidRange(nm, &mn, &mx, &inc, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(mn + mx + inc, 0.0);
  EXPECT_EQ(es.code, KWO_M_WIDGET_PSCONVERT);
  EXPECT_EQ(KWO_itPropDescGetUserdef(999999, buf, 8, MSG_SUPPRESS, &es), -1);
  int64_t count = 0;
  KWO_VARIABLE *tmp = nullptr;
  KWO_HVID *ids = KWO_itComponentGetAllPropDescriptors(reg, &count, &tmp);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(count, 5) << "NAME, DESCRIPTION and the three registered";
  // The two built-in properties take indexes 0 and 1, and registered ones follow in the order they
  // were created. The ids are read before tmp is released.
  EXPECT_EQ(ids[2], color);
  KWO_Deltmp(tmp);
  destroy(hc);
  destroy(hl);
  destroy(reg);
}

TEST_F(Ograph, FirstUseAfterRestoreReExemptsHeldData) {
  KWO_HVID c = new_object("KWOitComponent");
  KWO_VARIABLE cell = ref_cell(c);
  KWO_itCreatePropertyDescriptor(&cell, "mode", "Mode", itPropEnumlist, 0, 1, 0, "", "a,b", 0, 0, 0);
  KWO_HVID d = KWO_itComponentFindProperty(c, "MODE");
  ASSERT_NE(d, 0u);
  KWO_HEAPVAR *dv = KWO_HeapVarHashFind(d);
  KWO_HEAPVAR *list = KWO_HeapVarHashFind(*static_cast<KWO_HVID *>(KWO_ogTag(dv, "ENUMLIST")));
  ASSERT_NE(list, nullptr);
  // As a save file leaves them: marked restored, nothing exempt.
  KWO_HEAPVAR *cv = KWO_HeapVarHashFind(c);
  cv->flags |= KWO_HV_RESTORED;
  // The descriptor is marked restored and loses its exemption, while the enum list it holds only
  // loses the exemption.
  dv->flags = (dv->flags | KWO_HV_RESTORED) & ~static_cast<uint32_t>(KWO_HV_EXEMPT);
  list->flags &= ~static_cast<uint32_t>(KWO_HV_EXEMPT);
  KWO_VARIABLE *res = nullptr;
  // Settling goes one level at a time: a method call on the component exempts its descriptors, and
  // the enum list waits for a method call on the descriptor.
  ASSERT_EQ(KWO_ObjCallMethodByString("QueryProperty", c, &res, 0, nullptr, nullptr), 1);
  KWO_Deltmp(res);
  EXPECT_EQ(cv->flags & KWO_HV_RESTORED, 0u) << "the component is settled by its first method call";
  EXPECT_NE(dv->flags & KWO_HV_EXEMPT, 0u) << "its descriptors are exempt again";
  ASSERT_EQ(KWO_ObjCallMethodByString("GetProperty", d, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(dv->flags & KWO_HV_RESTORED, 0u);
  EXPECT_NE(list->flags & KWO_HV_EXEMPT, 0u) << "the enum list is exempt again";
  destroy(c);
}

TEST_F(Ograph, RestoredContainerRecomputesNodeFlags) {
  KWO_HVID top = new_object("KWOgrContainer");
  KWO_HVID sub = new_object("KWOgrContainer");
  KWO_HVID light = new_object("KWOgrLight");
  add(top, sub);
  add(top, light);
  KWO_HEAPVAR *t = KWO_HeapVarHashFind(top);
  KWO_HVID first = *static_cast<KWO_HVID *>(KWO_ogTag(t, "PHEAD"));
  // The flags follow two KWO_HVID fields in the node's structure data, the first of which links to
  // the next node. A change to that layout breaks this offset.
  auto flags_of_node = [](KWO_HVID node) -> KWO_LONG * {
    return reinterpret_cast<KWO_LONG *>(KWO_HeapVarHashFind(node)->value.value.s.arr->data + 2 * sizeof(KWO_HVID));
  };
  EXPECT_EQ(*flags_of_node(first), IG_NODE_COMPONENT | IG_NODE_CONTAINER);
  KWO_HVID second = *reinterpret_cast<KWO_HVID *>(KWO_HeapVarHashFind(first)->value.value.s.arr->data);
  EXPECT_EQ(*flags_of_node(second), IG_NODE_COMPONENT | IG_NODE_LIGHT);
  // Flags from an older file: only the alias bit is trusted.
  *flags_of_node(first) = IG_NODE_ALIAS | IG_NODE_LIGHT;
  *flags_of_node(second) = 0;
  t->flags |= KWO_HV_RESTORED;
  // The first node goes in as alias plus light and comes out as alias plus component and
  // container: the alias bit is kept, the wrong light bit dropped, and the rest worked out again
  // from the child. The second shows that flags of 0 are filled in too.
  igContainerRestoreFlags(t);
  EXPECT_EQ(*flags_of_node(first), IG_NODE_ALIAS | IG_NODE_COMPONENT | IG_NODE_CONTAINER);
  EXPECT_EQ(*flags_of_node(second), IG_NODE_COMPONENT | IG_NODE_LIGHT);
  EXPECT_EQ(t->flags & KWO_HV_RESTORED, 0u);
  *flags_of_node(first) = IG_NODE_COMPONENT | IG_NODE_CONTAINER;
  // The first node got back the flags that Add had given it, so destruction runs on an ordinary
  // list and takes the children along.
  destroy(top);
  EXPECT_EQ(KWO_HeapVarHashFind(light), nullptr);
}

}  // namespace
