// Routine registry rules that only C callers (modules, external images,
// bridges) reach, the path rule of the search-path system variables, and the
// names given to unnamed values in messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwo_test_env.h"

namespace {

// These tests register routine records through the C interface, look them up again by name, and
// check which record and which entry address are in force. The stub procedures serve as distinct
// addresses to compare; the tests do not call them. Records are added to a shared registry, so
// each test uses routine names of its own and undoes any disabling it did. The last tests cover
// search-path composition, the text that stands for unnamed values, and lookup of main-level
// variables.
int calls_a = 0, calls_b = 0, calls_dis = 0;

void pro_a(int, KWO_VARIABLE *[], char *) { ++calls_a; }
void pro_b(int, KWO_VARIABLE *[], char *) { ++calls_b; }
void pro_dis(int, KWO_VARIABLE *[], char *) { ++calls_dis; }

// Casts a stub to the generic entry type of the records, so addresses can be stored and compared
// in one type.
KWO_SYSRTN_GENERIC G(void (*f)(int, KWO_VARIABLE *[], char *)) { return reinterpret_cast<KWO_SYSRTN_GENERIC>(f); }

class Registry : public kwo_test::Session {};

// Borrows the characters instead of copying them, so the literal must outlive the descriptor and
// the result must not be passed to KWO_StrDelete.
KWO_STRING str(const char *s) {
  KWO_STRING k{};
  k.slen = static_cast<int32_t>(std::strlen(s));
  k.s = const_cast<char *>(s);
  return k;
}

TEST_F(Registry, SameArrayTwiceChangesNothing) {
  // Static because the registry keeps pointers to the records themselves, as the lookups below
  // show. Records on the stack would dangle once the test returns.
  static KWO_SYSFUN_DEF2 recs[] = {{G(pro_a), "UT_TWICE_A", 0, 1, 0, nullptr},
                                   {G(pro_b), "UT_TWICE_B", 1, 2, 0x2, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(recs, 0, 2), 1);
  ASSERT_EQ(KWO_SysRtnAdd(recs, 0, 2), 1);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "ut_twice_a"), &recs[0]);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "UT_TWICE_B"), &recs[1]);
  EXPECT_EQ(KWO_SysRtnLookupStr(1, "UT_TWICE_A"), nullptr) << "procedures and functions are separate";
}

TEST_F(Registry, CompatibleRedefinitionKeepsFirstRecord) {
  static KWO_SYSFUN_DEF2 first[] = {{G(pro_a), "UT_REDEF", 0, 3, 0x2, nullptr}};
  static KWO_SYSFUN_DEF2 second[] = {{G(pro_b), "UT_REDEF", 0, 3, 0x2, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(first, 0, 1), 1);
  ASSERT_EQ(KWO_SysRtnAdd(second, 0, 1), 1);
  // The new definition is written into the first record: same address, new funct_addr.
  KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(0, "UT_REDEF");
  EXPECT_EQ(r, &first[0]) << "the record compiled code holds keeps its address";
  EXPECT_EQ(r->funct_addr, G(pro_b));
  EXPECT_EQ(KWO_SysRtnGetRealPtr(0, "UT_REDEF"), G(pro_b));
}

TEST_F(Registry, IncompatibleRedefinitionFailsAndStops) {
  static KWO_SYSFUN_DEF2 first[] = {{G(pro_a), "UT_MISMATCH", 1, 2, 0, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(first, 0, 1), 1);
  // Each case differs from the original 1, 2, 0 in one respect: the maximum, the minimum or the
  // flags.
  struct Case { KWO_UINT min, max; uint32_t flags; } cases[] = {{1, 3, 0}, {0, 2, 0}, {1, 2, 0x2}};
  for (const Case &c : cases) {
    // A local array will do here, since the call stops at the first record and so keeps neither.
    KWO_SYSFUN_DEF2 again[] = {{G(pro_b), "UT_MISMATCH", c.min, c.max, c.flags, nullptr},
                               {G(pro_b), "UT_AFTER_MISMATCH", 0, 0, 0, nullptr}};
    EXPECT_EQ(KWO_SysRtnAdd(again, 0, 2), 0);
    // The message pointer may be null, and building a std::string from null is undefined.
    EXPECT_EQ(std::string(KWO_SysvErrorStateAddr()->msg.s ? KWO_SysvErrorStateAddr()->msg.s : ""),
              "Re-definition of routine UT_MISMATCH is incompatible with original.");
    KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(0, "UT_MISMATCH");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->funct_addr, G(pro_a)) << "the earlier definition stays in force";
    EXPECT_EQ(r->arg_max, 2);
    EXPECT_EQ(KWO_SysRtnLookupStr(0, "UT_AFTER_MISMATCH"), nullptr) << "later records are not registered";
  }
}

TEST_F(Registry, ModuleCannotRedefineCoreRoutineWithoutBuiltinFlag) {
  KWO_SYSFUN_DEF2 *help = KWO_SysRtnLookupStr(0, "HELP");
  ASSERT_NE(help, nullptr);
  // Copied before the attempt, because a redefinition changes the record in place and help would
  // then show the new address.
  KWO_SYSRTN_GENERIC before = help->funct_addr;
  static KWO_SYSFUN_DEF2 mod[] = {{G(pro_a), "HELP", 0, 65535, 0x2, nullptr}};
  EXPECT_EQ(KWO_SysRtnAdd(mod, 0, 1), 0);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "HELP")->funct_addr, before);
}

TEST_F(Registry, DisabledRoutineStaysDisabledAcrossRedefinition) {
  static KWO_SYSFUN_DEF2 first[] = {{G(pro_a), "UT_DIS", 0, 0, 0, nullptr}};
  static KWO_SYSFUN_DEF2 second[] = {{G(pro_b), "UT_DIS", 0, 0, 0, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(first, 0, 1), 1);
  KWO_STRING names[] = {str("ut_dis")};
  // Disabling puts pro_dis into funct_addr, while the real entry remains available through
  // KWO_SysRtnGetRealPtr.
  KWO_SysRtnEnable(0, names, 1, KWO_SYSRTN_ENABLE_DISABLE, G(pro_dis));
  KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(0, "UT_DIS");
  EXPECT_EQ(r->funct_addr, G(pro_dis));
  EXPECT_EQ(KWO_SysRtnGetRealPtr(0, "UT_DIS"), G(pro_a)) << "real entry, not the disabling one";
  // With 0 as second argument the disabled procedures are counted, so this holds only if no other
  // test leaves one disabled.
  EXPECT_EQ(KWO_SysRtnNumEnabled(0, 0), 1);
  // Redefining a disabled routine replaces the saved real entry and leaves funct_addr alone. The
  // new address shows up only after enabling.
  ASSERT_EQ(KWO_SysRtnAdd(second, 0, 1), 1);
  EXPECT_EQ(r->funct_addr, G(pro_dis)) << "still disabled";
  KWO_SysRtnEnable(0, names, 1, 0, nullptr);
  EXPECT_EQ(r->funct_addr, G(pro_b)) << "enabling calls the new entry";
  EXPECT_EQ(r->extra, nullptr);
  EXPECT_EQ(KWO_SysRtnNumEnabled(0, 0), 0);
}

TEST_F(Registry, OldRecordsConvertKeywordBit) {
  // The old layout packs the keyword bit into the minimum count: 0x82 splits into a minimum of 2
  // and flag 0x2. The second record has no such bit, and its own flag 0x1 is carried over.
  static KWO_SYSFUN_DEF old[] = {{G(pro_a), "UT_OLD_KW", 0x82, 3, 0},
                                 {G(pro_b), "UT_OLD_PLAIN", 0x01, 1, 0x1}};
  ASSERT_EQ(KWO_AddSystemRoutine(old, 1, 2), 1);
  KWO_SYSFUN_DEF2 *a = KWO_SysRtnLookupStr(1, "UT_OLD_KW");
  KWO_SYSFUN_DEF2 *b = KWO_SysRtnLookupStr(1, "UT_OLD_PLAIN");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->arg_min, 2);
  EXPECT_EQ(a->arg_max, 3);
  EXPECT_EQ(a->flags, 0x2u);
  EXPECT_EQ(b->arg_min, 1);
  EXPECT_EQ(b->flags, 0x1u);
}

TEST_F(Registry, MethodFlagAndEnabledNames) {
  static KWO_SYSFUN_DEF2 recs[] = {{G(pro_a), "UT_CLASS::UT_METHOD", 1, 1, 0, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(recs, 0, 1), 1);
  // The record was declared with flags 0, so the registry set this bit in the caller's array.
  EXPECT_TRUE(recs[0].flags & KWO_SYSFUN_DEF_F_METHOD);
  KWO_MEMINT n = KWO_SysRtnNumEnabled(0, 1);
  ASSERT_GT(n, 0);
  // Sized from the count just taken, so no routine may be added or enabled before the names are
  // fetched.
  std::vector<KWO_STRING> names(static_cast<size_t>(n));
  KWO_SysRtnGetEnabledNames(0, names.data(), 1);
  bool found = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) {
      EXPECT_LT(std::strcmp(names[i - 1].s, names[i].s), 0) << "name order";
    }
    if (names[i].s && std::strcmp(names[i].s, "UT_CLASS::UT_METHOD") == 0) found = true;
  }
  EXPECT_TRUE(found);
  // The strings in the list belong to the caller and are released here.
  KWO_StrDelete(names.data(), n);
}

TEST_F(Registry, SessionResetDropsAddedRoutinesKeepsBuiltinState) {
  static KWO_SYSFUN_DEF2 added[] = {{G(pro_a), "UT_RESET_GONE", 0, 0, 0, nullptr}};
  ASSERT_EQ(KWO_SysRtnAdd(added, 0, 1), 1);
  // A pooled record comes from the registry rather than from static storage, and carries only the
  // pool flag until the caller fills in the entry and name.
  KWO_SYSFUN_DEF2 *pooled = KWO_SysRtnRecordAlloc(MSG_RET);
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(pooled->flags, static_cast<uint32_t>(KWO_SYSFUN_DEF_F_POOLED));
  pooled->funct_addr = G(pro_b);
  pooled->name = "UT_RESET_POOLED";
  ASSERT_EQ(KWO_SysRtnAdd(pooled, 0, 1), 1);
  KWO_STRING names[] = {str("DEFSYSV")};
  KWO_SysRtnEnable(0, names, 1, KWO_SYSRTN_ENABLE_DISABLE, nullptr);
  KWO_SysRtnResetSession();
  // Looked up by name, not through pooled, which should not be relied on after the reset.
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "UT_RESET_GONE"), nullptr);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "UT_RESET_POOLED"), nullptr);
  KWO_SYSFUN_DEF2 *d = KWO_SysRtnLookupStr(0, "DEFSYSV");
  ASSERT_NE(d, nullptr);
  // A non-null extra marks the routine as disabled.
  EXPECT_NE(d->extra, nullptr) << "a disabled built-in stays disabled";
  // Enabled again so that later tests find DEFSYSV working and the count of disabled procedures
  // back at zero.
  KWO_SysRtnEnable(0, names, 1, 0, nullptr);
  EXPECT_EQ(d->extra, nullptr);
}

TEST(SysvarPath, DefaultTokenAndEmptyPreference) {
  // The package path goes in right after the default token, which is matched in either case and
  // kept as written. Without a token it is appended: /a:/b becomes /a:/b:+/p. A token at the very
  // end also leaves a trailing colon.
  struct Case { const char *pref, *pkg, *want; } cases[] = {
      {"", "/p", "+/p"},
      {"<KWO_DEFAULT>", "/p", "<KWO_DEFAULT>:+/p:"},
      {"/a:/b", "/p", "/a:/b:+/p"},
      {"/x:<kwo_default>:/more/dirs", "/p", "/x:<kwo_default>:+/p:/more/dirs"},
      {"<KWO_DEFAULT>:/ab", "/p", "<KWO_DEFAULT>:+/p:/ab"},
  };
  for (const Case &c : cases) {
    char *t = KWO_SysvPathCompose(c.pref, c.pkg);
    EXPECT_STREQ(t, c.want) << "preference '" << c.pref << "'";
    // The composed string is allocated for the caller, who has to free it.
    KWO_MemFree(t);
  }
}

TEST_F(Registry, NamesOfUnnamedValues) {
  // Scalars show their value in a fixed width, 12 columns for LONG and 4 for BYTE. Strings are cut
  // after 20 characters and marked with dots.
  struct Case { KWO_VARIABLE *v; const char *want; } cases[] = {
      {KWO_GettmpLong(5), "<LONG     (           5)>"},
      {KWO_GettmpByte(7), "<BYTE     (   7)>"},
      {KWO_Gettmp(), "<UNDEFINED>"},
      {KWO_StrToSTRING("012345678901234567890123456789"), "<STRING   ('01234567890123456789...')>"},
      {KWO_StrToSTRING("short"), "<STRING   ('short')>"},
  };
  for (const Case &c : cases) {
    // EXPECT rather than ASSERT, so that a mismatch does not skip the release of this and the
    // remaining temporaries.
    EXPECT_STREQ(KWO_VarName(c.v), c.want);
    KWO_Deltmp(c.v);
  }
  KWO_VARIABLE *arr = nullptr;
  KWO_MEMINT dims[2] = {3, 4};
  KWO_MakeTempArray(TYP_INT, 2, dims, 1, &arr);
  // An array is described by type and dimensions, without its values.
  EXPECT_STREQ(KWO_VarName(arr), "<INT       Array[3, 4]>");
  KWO_Deltmp(arr);
}

TEST_F(Registry, NamedVariablesOfTheMainLevel) {
  EXPECT_EQ(KWO_FindNamedVariable("ut_no_such_var_q", 0), nullptr);
  EXPECT_EQ(KWO_IdentHash("UT_NO_SUCH_VAR_Q", 0, 0x2, MSG_RET, nullptr), nullptr)
      << "a failed lookup adds nothing to the identifier table";
  // The 1 asks for the variable to be created when it is not found; the same call with 0 above
  // returned null. Later lookups find it in upper or lower case.
  KWO_VARIABLE *v = KWO_FindNamedVariable("ut_made_var", 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(KWO_GetVarAddr("UT_MADE_VAR"), v);
  EXPECT_EQ(KWO_GetVarAddr1("ut_made_var", 0), v);
  EXPECT_STREQ(KWO_VarName(v), "UT_MADE_VAR");
  // KWO_GetVarAddr only looks up, so an unknown name gives null.
  EXPECT_EQ(KWO_GetVarAddr("ut_other_unknown_q"), nullptr);
}

}  // namespace
