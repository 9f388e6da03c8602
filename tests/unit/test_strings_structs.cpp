// String storage and the string-constant table, and structure definitions
// built from C tag tables: behaviour only C callers (modules, hosts) reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo_test_env.h"

namespace {

class StringsStructs : public kwo_test::Session {};

// The returned descriptor borrows s instead of copying it, so the text must outlive the
// descriptor. The callers here pass literals, which last for the whole run.
KWO_STRING stat(const char *s) {
  KWO_STRING k{};
  KWO_StrStoreStatic(&k, 0, s, -1);
  return k;
}

TEST_F(StringsStructs, StoreAndEnsureLength) {
  KWO_STRING s{};
  KWO_StrStore(&s, "");
  EXPECT_EQ(s.slen, 0);
  // Empty text is kept as a null pointer with length 0, so code reading s must check slen or the
  // pointer first.
  EXPECT_EQ(s.s, nullptr);
  KWO_StrStore(&s, "abc");
  EXPECT_EQ(s.slen, 3);
  EXPECT_TRUE(s.stype & KWO_STRING_DYNAMIC);
  char *buf = s.s;
  KWO_StrEnsureLength(&s, 2);  // shorter: same buffer, new length
  EXPECT_EQ(s.s, buf);
  EXPECT_EQ(s.slen, 2);
  KWO_StrEnsureLength(&s, 50);  // longer: a new buffer
  // From here buf serves only as an address to compare; the block it pointed to may already be
  // gone.
  EXPECT_NE(s.s, buf);
  EXPECT_EQ(s.slen, 50);
  KWO_StrDelete(&s, 1);
  EXPECT_EQ(s.slen, 0);
  const char *lit = "static text";
  KWO_STRING st = stat(lit);
  KWO_StrEnsureLength(&st, 4);  // static: gets its own buffer, the text is untouched
  EXPECT_NE(st.s, lit);
  EXPECT_TRUE(st.stype & KWO_STRING_DYNAMIC);
  EXPECT_STREQ(lit, "static text");
  KWO_StrDelete(&st, 1);
}

TEST_F(StringsStructs, DupAndDeleteKeepStaticShared) {
  KWO_STRING a[3];
  a[0] = stat("fixed");
  a[1] = KWO_STRING{};
  KWO_StrStore(&a[1], "owned");
  a[2] = KWO_STRING{};
  KWO_STRING copy[3];
  // The bytewise copy leaves copy[1].s and a[1].s naming one dynamic block. KWO_StrDup must run
  // before either array is deleted, or that block would be released twice.
  std::memcpy(copy, a, sizeof a);
  KWO_StrDup(copy, 3);
  EXPECT_EQ(copy[0].s, a[0].s);
  EXPECT_NE(copy[1].s, a[1].s);
  EXPECT_STREQ(copy[1].s, "owned");
  KWO_StrDelete(copy, 3);
  EXPECT_EQ(copy[0].s, a[0].s);  // static elements are left alone
  EXPECT_EQ(copy[1].slen, 0);
  KWO_StrDelete(a, 3);
}

TEST_F(StringsStructs, CompareAndCase) {
  KWO_STRING e = stat(""), z = stat("z"), e9 = stat("\xe9"), ab = stat("ab"), abc = stat("abc");
  EXPECT_EQ(KWO_StrCmp(&e, &z), -1);
  EXPECT_EQ(KWO_StrCmp(&ab, &abc), -1);
  // 0xE9 is 233 and 'z' is 122. Read as signed char, 0xE9 would be -23 and sort first.
  EXPECT_EQ(KWO_StrCmp(&e9, &z), 1);  // bytes compare unsigned
  EXPECT_EQ(KWO_StrCmp(&abc, &abc), 0);
  char buf[16];
  // The hex escape ends after e9 because 'z' is not a hex digit. That byte lies outside ASCII and
  // passes through unchanged.
  KWO_StrUpCase(buf, "a\xe9z");
  EXPECT_STREQ(buf, "A\xe9Z");
  std::strcpy(buf, "MiXeD");
  // Source and destination are the same buffer, so the conversion has to work in place.
  KWO_StrDownCase(buf, buf);
  EXPECT_STREQ(buf, "mixed");
}

TEST_F(StringsStructs, ConstantTableInterns) {
  // The counts are checked against this starting value because the table may already hold entries
  // when the test begins.
  int32_t before = 0;
  KWO_StrConstStats(&before, nullptr, nullptr);
  KWO_STRING *e1 = KWO_StrConstIntern("", 0, 0, MSG_RET, nullptr);
  KWO_STRING *e2 = KWO_StrConstIntern("", 0, 0, MSG_RET, nullptr);
  EXPECT_EQ(e1, e2);
  int32_t count = 0;
  KWO_StrConstStats(&count, nullptr, nullptr);
  EXPECT_EQ(count, before);
  // A find-only lookup that misses returns null and adds nothing, which the unchanged count below
  // confirms.
  EXPECT_EQ(KWO_StrConstIntern("ut-absent", 9, KWO_STRCONST_FIND_ONLY, MSG_RET, nullptr), nullptr);
  KWO_StrConstStats(&count, nullptr, nullptr);
  EXPECT_EQ(count, before);
  // Many texts of one length differing in their last byte, through resizes.
  std::vector<std::string> texts;
  std::vector<KWO_STRING *> got;
  for (int i = 0; i < 5000; i++) {
    // Starting at 100000 keeps the number at six digits, so each text is 9 + 6 = 15 bytes long.
    texts.push_back("ut-const-" + std::to_string(100000 + i));
    got.push_back(KWO_StrConstIntern(texts.back().c_str(), (KWO_MEMINT)texts.back().size(), 0, MSG_RET, nullptr));
    ASSERT_NE(got.back(), nullptr);
  }
  uint32_t size = 0;
  KWO_StrConstStats(&count, &size, nullptr);
  EXPECT_EQ(count, before + 5000);
  EXPECT_GT(size, 1051u);
  // The pointers in got were handed out while the table was still growing. Finding the same ones
  // now shows that a resize does not move strings callers already hold.
  for (size_t i = 0; i < texts.size(); i++) {
    KWO_STRING *again =
        KWO_StrConstIntern(texts[i].c_str(), (KWO_MEMINT)texts[i].size(), KWO_STRCONST_FIND_ONLY, MSG_RET, nullptr);
    ASSERT_EQ(again, got[i]) << texts[i];
    EXPECT_STREQ(again->s, texts[i].c_str());
  }
}

TEST_F(StringsStructs, MakeStructLayoutAndLookups) {
  // The first number is the count of dimensions and the sizes follow: one dimension of 3 elements.
  static KWO_MEMINT dims3[] = {1, 3};
  // The third field holds either a type code cast to a pointer or a pointer to another structure
  // definition. A row with a null name ends the table.
  static KWO_TAGDEF tags[] = {{(char *)"A", nullptr, (void *)TYP_BYTE, 0},
                              {(char *)"B", dims3, (void *)TYP_LONG, 0},
                              {(char *)"C", nullptr, (void *)TYP_DOUBLE, 0},
                              {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *d = KWO_MakeStruct("UT_LAYOUT", tags);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ntags, 3);
  // A fills byte 0, then 3 bytes of padding align B to 4. B takes 3 * 4 = 12 bytes and ends at 16,
  // where C adds 8 for a length of 24. data_length leaves out the padding and gives 21.
  EXPECT_EQ(d->tags[1].offset, 4);
  EXPECT_EQ(d->tags[2].offset, 16);
  EXPECT_EQ(d->length, 24);
  EXPECT_EQ(d->data_length, 1 + 12 + 8);
  // A second definition under the same name returns the first unchanged.
  static KWO_TAGDEF other[] = {{(char *)"X", nullptr, (void *)TYP_INT, 0}, {nullptr, nullptr, nullptr, 0}};
  EXPECT_EQ(KWO_MakeStruct("UT_LAYOUT", other), d);
  KWO_VARIABLE *tv = nullptr;
  // The lookup returns the tag's byte offset, not its index. Offset 0 is valid for a first tag, so
  // failure is reported as -1.
  EXPECT_EQ(KWO_StructTagInfoByName(d, "C", MSG_SUPPRESS, &tv), 16);
  EXPECT_EQ(tv->type, TYP_DOUBLE);
  EXPECT_EQ(KWO_StructTagInfoByName(d, "c", MSG_SUPPRESS, nullptr), -1);  // no case folding
  EXPECT_EQ(KWO_StructTagInfoByIndex(d, 3, MSG_SUPPRESS, nullptr), -1);
  char *sname = nullptr;
  EXPECT_STREQ(KWO_StructTagNameByIndex(d, 1, MSG_SUPPRESS, &sname), "B");
  EXPECT_STREQ(sname, "UT_LAYOUT");
  // Same layout under another name matches; one element count differing does not.
  static KWO_TAGDEF same[] = {{(char *)"P", nullptr, (void *)TYP_BYTE, 0},
                              {(char *)"Q", dims3, (void *)TYP_LONG, 0},
                              {(char *)"R", nullptr, (void *)TYP_DOUBLE, 0},
                              {nullptr, nullptr, nullptr, 0}};
  static KWO_MEMINT dims4[] = {1, 4};
  static KWO_TAGDEF longer[] = {{(char *)"A", nullptr, (void *)TYP_BYTE, 0},
                                {(char *)"B", dims4, (void *)TYP_LONG, 0},
                                {(char *)"C", nullptr, (void *)TYP_DOUBLE, 0},
                                {nullptr, nullptr, nullptr, 0}};
  EXPECT_TRUE(KWO_StructDefsMatch(d, KWO_MakeStruct("UT_SAME", same)));
  EXPECT_FALSE(KWO_StructDefsMatch(d, KWO_MakeStruct("UT_LONGER", longer)));
}

TEST_F(StringsStructs, NestedTagsAndRelease) {
  static KWO_TAGDEF inner[] = {{(char *)"S", nullptr, (void *)TYP_STRING, 0}, {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *anon = KWO_MakeStruct(nullptr, inner);
  ASSERT_NE(anon, nullptr);
  EXPECT_EQ(anon->rcount, 0);
  // This table is not static because it holds anon, a pointer obtained afresh on each run of the
  // test.
  KWO_TAGDEF outer[] = {{(char *)"IN", nullptr, anon, 0}, {(char *)"BOOL", nullptr, (void *)KWO_TAGDEF_BOOLEAN, 0},
                        {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *o = KWO_MakeStruct(nullptr, outer);
  EXPECT_EQ(anon->rcount, 1);  // the outer definition's tag uses it
  // A nested structure tag given without dimensions is still stored as an array of one element.
  EXPECT_EQ(o->tags[0].var.flags, VAR_STRUCT | VAR_ARRAY);
  EXPECT_EQ(o->tags[0].var.value.s.arr->n_elts, 1);
  EXPECT_EQ(o->tags[1].var.flags, VAR_BOOLEAN);
  // The outer table has no string tag of its own; the flag comes from the string inside IN.
  EXPECT_TRUE(o->contains_dynamic);
  KWO_STRUCTDEF *o2 = KWO_MakeStruct(nullptr, outer);
  EXPECT_EQ(anon->rcount, 2);
  // New definitions start with a count of 0, so the test sets one reference by hand for the
  // release to drop. Destroying o then gives up its use of anon, taking that count from 2 to 1.
  o->rcount = 1;
  EXPECT_EQ(KWO_StructDefRelease(o, MSG_RET, nullptr), 1);
  EXPECT_EQ(anon->rcount, 1);  // still used by o2
  o2->rcount = 1;
  EXPECT_EQ(KWO_StructDefRelease(o2, MSG_RET, nullptr), 1);
}

TEST_F(StringsStructs, TempArraysAndTestMode) {
  KWO_VARIABLE *v = nullptr;
  // The return value points at the data and v receives the variable owning it, so d must not be
  // used after KWO_Deltmp.
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 4, KWO_ARR_INI_INDEX, &v));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(d[3], 3);
  KWO_Deltmp(v);
  KWO_MEMINT dims[2] = {2, 3};
  auto *f = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &v));
  EXPECT_EQ(v->value.arr->n_elts, 6);
  EXPECT_EQ(f[5], 0.0f);
  KWO_Deltmp(v);
  KWO_MSG_ERRSTATE es{};
  KWO_MEMINT huge[2] = {-5, 2};
  EXPECT_EQ(KWO_MakeTempArrayErrstate(TYP_BYTE, 2, huge, 0, &v, MSG_SUPPRESS, &es), nullptr);
  // v still held the deleted array's address before the call, so null here proves that the failing
  // call clears it.
  EXPECT_EQ(v, nullptr);
  EXPECT_NE(es.code, 0);
}

TEST_F(StringsStructs, IOBufferGrowth) {
  KWO_IOBUF b{};
  ASSERT_EQ(KWO_IOBufGrow(&b, 100, 0, nullptr, "ut buffer", MSG_RET, nullptr), 1);
  EXPECT_GE(b.capacity, 100);
  b.start[0] = 'k';
  b.len = 1;
  char *mark = b.start + 1;
  KWO_MEMINT cap = b.capacity;
  ASSERT_EQ(KWO_IOBufGrow(&b, cap + 1, 1, &mark, "ut buffer", MSG_RET, nullptr), 1);
  EXPECT_EQ(b.capacity, cap * 2);  // doubles until it covers the size
  EXPECT_EQ(b.start[0], 'k');      // contents kept
  EXPECT_EQ(mark, b.start + 1);    // the outside pointer moved with the block
  KWO_MSG_ERRSTATE es{};
  // This size is 2^31, one more than a signed 32-bit integer can hold. The refusal returns 0 and
  // the block remains for the caller to free.
  EXPECT_EQ(KWO_IOBufGrow(&b, 2147483648LL, 1, nullptr, "ut buffer", MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_IO_BUFTOOBIG);
  KWO_MemFree(b.start);
}

TEST_F(StringsStructs, NonFiniteTexts) {
  struct Row {
    const char *text;
    int want;     // 1 recognised
    // For rows with want 0, sign and nan are placeholders that the loop never reads.
    int sign;     // -1 negative, 1 positive
    bool nan;
  } rows[] = {{"  inf", 1, 1, false},     {"-Infinity", 1, -1, false}, {"NaN", 1, 1, true},
              {"1.#INF", 1, 1, false},    {"1.#IND", 1, -1, true},     {"+1.#IND", 1, 1, true},
              {"1.#QNAN", 1, 1, true},    {"?.0", 1, 1, true},         {"--.", 1, -1, false},
              {"++.", 1, 1, false},       {"1.5", 0, 0, false},        {"in", 0, 0, false}};
  for (const Row &r : rows) {
    // A recognisable starting value reveals any write to d when the text is rejected.
    double d = 42.0;
    ASSERT_EQ(KWO_StrToNonFinite(r.text, &d, 0), r.want) << r.text;
    if (!r.want) {
      EXPECT_EQ(d, 42.0) << r.text;  // left alone
      continue;
    }
    EXPECT_EQ(std::isnan(d), r.nan) << r.text;
    // signbit is used because a NaN compares false with 0 whatever its sign, and the table has
    // NaNs of both signs.
    EXPECT_EQ(std::signbit(d), r.sign < 0) << r.text;
  }
  float f = 0;
  // The last argument selects the target type: 1 writes a float, 0 a double as in the loop above.
  ASSERT_EQ(KWO_StrToNonFinite("-inf", &f, 1), 1);
  EXPECT_TRUE(std::isinf(f) && f < 0);
}

}  // namespace
