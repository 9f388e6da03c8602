// The COM client helper and the call building of the object bridge against
// stand-in automation objects with type information: argument counts, flag
// words, defaults, SKIP'ed parameters, exceptions and the no-COM gate.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "kwo/mscomax.h"
#include "objbridge/callargs.h"
#include "fake_dispatch.h"

using namespace kwo_com;
using namespace kwo_com_test;

namespace {

// Tests the client helper at three levels. The fixture tests share one described object, which the
// base constructor wraps; SetUp extends its type information, and TearDown destroys the wrapper
// and then checks that references and descriptions are balanced. The CallArgs tests convert values
// and names without an object, and the ComGate test calls the exported functions. In the full call
// tests, parameter flags are read first, arguments are assigned to parameters, DISPPARAMS is built
// from both, and the call is made last.
class Client : public testing::Test, public DescribedObject {
 protected:
  void SetUp() override {
    // Add4's return value, and the members only these tests use.
    info.funcs[0].params.push_back({PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, VT_PTR, VT_I4});
    info.funcs[0].ret = VT_HRESULT;
    info.funcs.push_back({11, INVOKE_PROPERTYGET, {}, VT_BSTR});
    // Shares id 11 with the get above, so a lookup has to match the invocation kind as well as the
    // id.
    info.funcs.push_back({11, INVOKE_PROPERTYPUTREF, {{PARAMFLAG_FIN, VT_PTR, VT_SAFEARRAY, VT_BSTR}}, VT_VOID});
    info.funcs.push_back({14, INVOKE_FUNC, {{PARAMFLAG_FIN, VT_USERDEFINED}}, VT_VOID});
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override {
    DestroyWrapper(w);
    // Null keeps the base destructor from destroying the same wrapper again.
    w = nullptr;
    // Counted after the wrapper is destroyed, as it may hold references until then. A test that
    // leaves a reference behind fails here.
    EXPECT_EQ(obj.refs, 1);
    EXPECT_EQ(info.refs, 1);
    // Each type attribute or function description obtained must have been released, also on the
    // paths that fail.
    EXPECT_EQ(info.outstanding, 0);
  }
};

TEST_F(Client, ArgumentCountsAndFlagWords) {
  int r = -1, o = -1;
  EXPECT_EQ(GetArgumentCount(w, "Add4", INVOKE_FUNC, &r, &o), S_OK);
  EXPECT_EQ(r, 2);  // the return value counts for neither
  EXPECT_EQ(o, 2);
  // The name exists but has no property get, so the answer is S_FALSE with both counts set to
  // zero, not an error.
  EXPECT_EQ(GetArgumentCount(w, "Add4", INVOKE_PROPERTYGET, &r, &o), S_FALSE);
  EXPECT_EQ(r + o, 0);
  EXPECT_EQ(GetArgumentCount(w, "Add4", INVOKE_FUNC, nullptr, &o), E_POINTER);
  int words[8], n = 0;
  ASSERT_EQ(GetParmFlags(w, "Add4", INVOKE_FUNC, words, 8, &n), S_OK);
  ASSERT_EQ(n, 5);
  // The low half holds the PARAMFLAG bits and the VARTYPE starts at bit 16: PARAMFLAG_FIN is 1 and
  // VT_I4 is 3, which gives 0x30001.
  EXPECT_EQ((uint32_t)words[0], (uint32_t)PARAMFLAG_FIN | (VT_I4 << 16));
  EXPECT_EQ((uint32_t)words[3], (uint32_t)(PARAMFLAG_FIN | PARAMFLAG_FOPT) | (VT_BSTR << 16));
  // The pointer is folded away: VT_PTR to VT_I4 is reported as VT_I4 with the by-reference bit.
  EXPECT_EQ((uint32_t)words[4], (uint32_t)(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) | (VT_I4 << 16) | kFlagByRef);
  // With room for 2 of the 5 words the call still succeeds, and n is the number written, not the
  // number available.
  ASSERT_EQ(GetParmFlags(w, "Add4", INVOKE_FUNC, words, 2, &n), S_OK);
  EXPECT_EQ(n, 2);
  // A put finds a property only described as put by reference; a pointer to
  // a SAFEARRAY of BSTR has VT_BSTR, the array and the reference bits.
  ASSERT_EQ(GetParmFlags(w, "Names", INVOKE_PROPERTYPUT, words, 8, &n), S_OK);
  ASSERT_EQ(n, 1);
  EXPECT_EQ((uint32_t)words[0], (uint32_t)PARAMFLAG_FIN | (VT_BSTR << 16) | kFlagArray | kFlagByRef);
  // A user-defined type that is a dispatch interface is VT_DISPATCH.
  ASSERT_EQ(GetParmFlags(w, "Obj", INVOKE_FUNC, words, 8, &n), S_OK);
  EXPECT_EQ(FlagVarType((uint32_t)words[0]), VT_DISPATCH);
  // The referenced type information was given out with its own reference, which must be gone once
  // the flags are known.
  EXPECT_EQ(other.refs, 1);
  int word = -1;
  EXPECT_EQ(QueryMethod(w, "Names", &word), S_OK);
  // The type comes from the get's description, since the putref with the same id returns VT_VOID.
  EXPECT_EQ(word, VT_BSTR);
  // Unknown names give the lookup's failure everywhere.
  VARIANT v;
  VariantInit(&v);
  for (HRESULT h : {QueryMethod(w, "Nope", &word), GetArgumentCount(w, "Nope", 1, &r, &o),
                    GetParmFlags(w, "Nope", 1, words, 8, &n), GetDefaultValue(w, "Nope", 1, 0, &v),
                    CallMethod(w, "Nope", &v, nullptr, nullptr)})
    EXPECT_EQ(h, DISP_E_UNKNOWNNAME);
}

TEST_F(Client, DefaultsSkipAndCallParameters) {
  VARIANT d;
  VariantInit(&d);
  // Parameter numbers start at 0, so 2 is the third parameter, the one with the default 7.
  EXPECT_EQ(GetDefaultValue(w, "Add4", INVOKE_FUNC, 2, &d), S_OK);
  EXPECT_EQ(d.vt, VT_I4);
  EXPECT_EQ(d.lVal, 7);
  // An optional parameter without a default and a number past the end both give S_FALSE.
  EXPECT_EQ(GetDefaultValue(w, "Add4", INVOKE_FUNC, 3, &d), S_FALSE);
  EXPECT_EQ(GetDefaultValue(w, "Add4", INVOKE_FUNC, 9, &d), S_FALSE);
  // A null output is refused with E_FAIL here, where GetArgumentCount answers E_POINTER.
  EXPECT_EQ(GetDefaultValue(w, "Add4", INVOKE_FUNC, 0, nullptr), E_FAIL);

  struct Row {
    int n;
    std::vector<int> skip;
    // For each parameter, the index of the argument it takes, or -1 for none. Three arguments with
    // parameter 2 skipped give 0, 1, -1, 2: the third argument moves on to parameter 3.
    std::vector<int> taken;
  } const rows[] = {{2, {}, {0, 1, -1, -1}}, {3, {}, {0, 1, 2, -1}}, {4, {}, {0, 1, 2, 3}},
                    {3, {2}, {0, 1, -1, 2}}, {3, {3}, {0, 1, 2, -1}}, {4, {2, 3}, {0, 1, -1, -1}}};
  // The middle numbers are two required and two optional parameters, as in Add4. With four
  // arguments and both optional parameters skipped, arguments 2 and 3 go nowhere.
  for (const Row &r : rows) EXPECT_EQ(SuppliedArguments(r.n, 2, 2, r.skip), r.taken) << r.n;

  // Three arguments with SKIP=2: the third argument goes to the fourth
  // parameter, the third parameter gets its default.
  KWO_VARIABLE a{}, b{}, c{};
  a.type = TYP_LONG, a.value.l = 5;
  b.type = TYP_DOUBLE, b.value.d = 1.25;
  // The length counts UTF-8 bytes, not characters: one for x and two for the accented letter.
  c.type = TYP_STRING, c.value.str.s = const_cast<char *>("x\xc3\xa9"), c.value.str.slen = 3;
  for (int skip : {2, -1}) {  // -1: no SKIP
    SCOPED_TRACE(skip);
    // Lives to the end of the pass, so what the build stores in it is still there for the call and
    // the checks.
    CallMemory mem;
    int words[8], n = 0;
    ASSERT_EQ(GetParmFlags(w, "Add4", INVOKE_FUNC, words, 8, &n), S_OK);
    // Leaves out the fifth word, the return value, which takes no argument.
    std::vector<uint32_t> flags(words, words + 4);
    if (skip < 0) flags[3] = (uint32_t)(PARAMFLAG_FIN | PARAMFLAG_FOPT) | (VT_BSTR << 16);
    std::vector<int> taken = SuppliedArguments(3, 2, 2, skip < 0 ? std::vector<int>{} : std::vector<int>{skip});
    DISPPARAMS dp;
    std::string why;
    // The default lookup is passed in as a function, so the build can fill the skipped third
    // parameter from the type information.
    bool built = BuildDispParams(w, "Add4", INVOKE_FUNC, flags, taken, {&a, &b, &c}, &dp, mem, &why,
                                 &GetDefaultValue);
    if (skip < 0) {
      // Without SKIP the text lands on the third parameter, a number: refused.
      EXPECT_FALSE(built);
      break;
    }
    ASSERT_TRUE(built) << why;
    // Three arguments become four entries, because the skipped parameter also gets one.
    ASSERT_EQ(dp.cArgs, 4u);
    VARIANT result;
    VariantInit(&result);
    int err = 0;
    ASSERT_EQ(CallMethod(w, "Add4", &result, &dp, &err), S_OK);
    EXPECT_EQ(result.lVal, 42);
    // The helper sets this itself: err started at 0, and the object writes an argument index only
    // on a type mismatch.
    EXPECT_EQ(err, -1);
    ASSERT_EQ(obj.seen.size(), 4u);
    EXPECT_EQ(obj.seen[3].vt, VT_I4);  // entry 0 is the last parameter
    EXPECT_EQ(obj.seen[3].lVal, 5);
    EXPECT_EQ(obj.seen[2].dblVal, 1.25);
    // The third parameter holds its default, although the caller's third argument was the text.
    EXPECT_EQ(obj.seen[1].vt, VT_I4);
    EXPECT_EQ(obj.seen[1].lVal, 7);
    EXPECT_EQ(obj.seen[0].vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(obj.seen[0].bstrVal), "x\xc3\xa9");
    // The build marks the flag words in place. Only a parameter that took an argument is marked,
    // so one filled from its default stays unmarked.
    EXPECT_TRUE(flags[3] & kMarkSupplied);
    EXPECT_FALSE(flags[2] & kMarkSupplied);
  }
}

// With two arguments both optional parameters are missing: the one with a
// default gets it, the other the COM form of a missing argument.
TEST_F(Client, MissingOptionalParameters) {
  KWO_VARIABLE a{}, b{};
  a.type = TYP_LONG, a.value.l = 1;
  b.type = TYP_LONG, b.value.l = 2;
  CallMemory mem;
  int words[8], n = 0;
  ASSERT_EQ(GetParmFlags(w, "Add4", INVOKE_FUNC, words, 8, &n), S_OK);
  std::vector<uint32_t> flags(words, words + 4);
  DISPPARAMS dp;
  std::string why;
  // Two arguments map to 0, 1, -1, -1, so both optional parameters are left for the build to fill.
  ASSERT_TRUE(BuildDispParams(w, "Add4", INVOKE_FUNC, flags, SuppliedArguments(2, 2, 2, {}), {&a, &b}, &dp, mem,
                              &why, &GetDefaultValue));
  // Entries run backwards, so entry 0 is the fourth parameter, which is optional and has no
  // default.
  EXPECT_EQ(dp.rgvarg[0].vt, VT_ERROR);
  EXPECT_EQ(dp.rgvarg[0].scode, DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(dp.rgvarg[1].vt, VT_I4);
  EXPECT_EQ(dp.rgvarg[1].lVal, 7);
  EXPECT_EQ(dp.rgvarg[2].vt, VT_R8);  // a LONG given to a VT_R8 parameter
  EXPECT_EQ(dp.rgvarg[2].dblVal, 2.0);
}

TEST_F(Client, ExceptionsAndErrorTexts) {
  VARIANT r;
  VariantInit(&r);
  int err = 0;
  // The exception's own scode replaces the general DISP_E_EXCEPTION. Null parameters stand for a
  // call without arguments.
  EXPECT_EQ(CallMethod(w, "Fail", &r, nullptr, &err), (HRESULT)0x80041234u);
  char src[64], desc[8];
  GetErrorInfo(w, src, sizeof src, desc, sizeof desc);
  EXPECT_STREQ(src, "Fake.Server");
  // Eight bytes hold seven characters and the terminator, so the nine characters of "It broke."
  // lose their last two.
  EXPECT_STREQ(desc, "It brok");  // cut to the buffer
  // This exception has scode 0, which would read as success, so the general code is kept.
  EXPECT_EQ(CallMethod(w, "Fail0", &r, nullptr, &err), DISP_E_EXCEPTION);
  ClearErrorInfo(w);
  GetErrorInfo(w, src, sizeof src, desc, sizeof desc);
  // Checks the whole buffer and not just the first character: after clearing, no part of the old
  // text may remain.
  for (char ch : src) EXPECT_EQ(ch, 0);
  struct Row {
    // The expected texts drop the description's final period and leave out the label of an empty
    // part. The second line is indented by 11 spaces, the width of "COM Error: ".
    const char *source, *description, *text;
  } const rows[] = {
      {"Fake.Server", "It broke.", "Add4\nCOM Error: Source: Fake.Server\n           Description: It broke"},
      {"", "Bad index", "Add4\nCOM Error: Description: Bad index"},
      {"S", "", "Add4\nCOM Error: Source: S"},
      {"", "", "Add4\nUnable to get COM error information or there is no COM error information available"},
  };
  for (const Row &row : rows) EXPECT_EQ(ComErrorText("Add4", row.source, row.description), row.text);
  // A type mismatch names the argument.
  DISPPARAMS dp{nullptr, nullptr, 0, 0};
  VARIANT two[2];
  VariantInit(&two[0]);
  VariantInit(&two[1]);
  // Entry 1 of two is the first parameter, and the object insists on VT_I4 there.
  two[1].vt = VT_R8;
  two[0].vt = VT_R8;
  dp.rgvarg = two;
  dp.cArgs = 2;
  EXPECT_EQ(CallMethod(w, "Add4", &r, &dp, &err), DISP_E_TYPEMISMATCH);
  // This is the index within rgvarg, not a parameter number: with two arguments, index 1 means the
  // first parameter.
  EXPECT_EQ(err, 1);
  // Setting needs a value.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(SetProperty(w, "Names", &none), E_INVALIDARG);
  EXPECT_EQ(SetProperty(w, "Names", nullptr), E_INVALIDARG);
  VARIANT val;
  VariantInit(&val);
  val.vt = VT_DISPATCH;
  // Borrowed without AddRef, so val must not be cleared, or it would release a reference it never
  // took.
  val.pdispVal = &obj;
  DISPPARAMS one{&val, nullptr, 1, 0};
  EXPECT_EQ(SetProperty(w, "Names", &one), S_OK);
  // The value is an object and the setter is described as INVOKE_PROPERTYPUTREF, so the put goes
  // out by reference.
  EXPECT_EQ(obj.last_flags, DISPATCH_PROPERTYPUTREF);
  // SetProperty fills in the caller's own structure: COM wants the new value of a put named
  // DISPID_PROPERTYPUT.
  EXPECT_EQ(one.cNamedArgs, 1u);
  EXPECT_EQ(one.rgdispidNamedArgs[0], DISPID_PROPERTYPUT);
  // The recorded copy holds a reference to obj itself. Without this step TearDown would count 2
  // references, as it runs before the object's destructor clears them.
  for (auto &v : obj.seen) VariantClear(&v);
  obj.seen.clear();
}

TEST_F(Client, WithoutTypeInformation) {
  // Its info stays null, so GetTypeInfo fails with the code in none, and the lookups that need
  // descriptions must pass that code on unchanged.
  FakeObject bare;
  DispatchWrapper *b = WrapDispatch(&bare);
  int word, r, o, words[4], n;
  VARIANT v;
  VariantInit(&v);
  const HRESULT none = (HRESULT)0x8002802Bu;
  EXPECT_EQ(QueryMethod(b, "Add4", &word), none);
  EXPECT_EQ(GetArgumentCount(b, "Add4", 1, &r, &o), none);
  EXPECT_EQ(GetParmFlags(b, "Add4", 1, words, 4, &n), none);
  EXPECT_EQ(GetDefaultValue(b, "Add4", 1, 0, &v), none);
  // A call needs just the name's id and Invoke, so it works where the descriptions cannot be had.
  EXPECT_EQ(CallMethod(b, "Add4", &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(GetProperty(b, "Names", &v, nullptr, nullptr), S_OK);
  DestroyWrapper(b);
  EXPECT_EQ(bare.refs, 1);
}

TEST_F(Client, ClsidTextAndReferences) {
  // A CLSID in braces takes 38 characters, plus the terminator.
  char text[39] = "unchanged";
  ASSERT_TRUE(CopyClsidText(&obj, text));
  EXPECT_STREQ(text, "{12345678-9ABC-DEF0-1122-334455667788}");
  info.attr_fails = true;
  std::strcpy(text, "unchanged");
  EXPECT_FALSE(CopyClsidText(&obj, text));  // a failure is reported as one
  // On failure the buffer keeps its old content, so the result has to be tested before the text is
  // used.
  EXPECT_STREQ(text, "unchanged");
  info.attr_fails = false;
  int before = obj.refs;
  IDispatch *d = DispatchFromUnknown(&obj);
  ASSERT_EQ(d, &obj);
  EXPECT_EQ(obj.refs, before + 1);  // the caller holds a reference
  // Gives back the reference that DispatchFromUnknown returned, or TearDown's count would be off
  // by one.
  d->Release();
  EXPECT_EQ(DispatchFromUnknown(nullptr), nullptr);
}

TEST(CallArgs, ValuesAsVariants) {
  CallMemory mem;
  std::string why;
  struct Row {
    int type;
    double value;
    VARTYPE t;
    // Currency is counted in ten-thousandths, so 12.5 becomes 125000 and 1e15 would need 1e19,
    // beyond a signed 64-bit integer. For VT_I4, 2.75 is cut to 2; for VT_I2, 70000 wraps to 70000
    // - 65536 = 4464.
    int64_t expect;  // the VARIANT's bits
    bool ok;
  } const rows[] = {
      {TYP_DOUBLE, 12.5, VT_CY, 125000, true},
      {TYP_LONG, -3, VT_CY, -30000, true},
      {TYP_DOUBLE, 1e15, VT_CY, 0, false},  // 1e19 units: too large
      {TYP_DOUBLE, -1e300, VT_CY, 0, false},
      {TYP_BYTE, 1, VT_BOOL, (uint16_t)VARIANT_TRUE, true},
      {TYP_BYTE, 0, VT_BOOL, 0, true},
      {TYP_DOUBLE, 2.75, VT_I4, 2, true},
      {TYP_LONG, 70000, VT_I2, (uint16_t)(int16_t)4464, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.value));
    KWO_VARIABLE v{};
    v.type = (UCHAR)r.type;
    if (r.type == TYP_DOUBLE) v.value.d = r.value;
    else if (r.type == TYP_LONG) v.value.l = (int32_t)r.value;
    else v.value.c = (uint8_t)r.value;
    // Built anew for each row, since the conversion takes the word by address and may add marks to
    // it.
    uint32_t word = PARAMFLAG_FIN | ((uint32_t)r.t << 16);
    VARIANT out;
    // Emptied so that a message left by an earlier row cannot satisfy the check below.
    why.clear();
    bool ok = ValueToVariant(v, &word, &out, mem, &why);
    EXPECT_EQ(ok, r.ok);
    if (ok) {
      EXPECT_EQ(out.vt, r.t);
      int64_t bits = 0;
      // Copies just the bytes the type uses and leaves the rest of bits zero. That is why the
      // 2-byte rows expect unsigned values, such as 65535 for VARIANT_TRUE.
      std::memcpy(&bits, &out.llVal, r.t == VT_CY ? 8 : r.t == VT_I4 ? 4 : 2);
      EXPECT_EQ(bits, r.expect);
    } else {
      // One text is enough, because the rows expected to fail are all currency values.
      EXPECT_EQ(why, "Value out of range for a currency (VT_CY) parameter.");
    }
  }
}

// A 3 x 4 FLOAT array arrives with bounds 3 and 4 and the language's order;
// strings become BSTRs owned by the call.
TEST(CallArgs, ArraysAsSafeArrays) {
  float data[12];
  for (int i = 0; i < 12; i++) data[i] = (float)i;
  KWO_ARRAY arr{};
  arr.n_dim = 2;
  arr.dim[0] = 3;
  arr.dim[1] = 4;
  arr.n_elts = 12;
  arr.elt_len = 4;
  // 12 elements of 4 bytes, the 48 bytes compared further down.
  arr.arr_len = 48;
  arr.data = reinterpret_cast<UCHAR *>(data);
  KWO_VARIABLE v{};
  v.type = TYP_FLOAT;
  v.flags = VAR_ARRAY;
  v.value.arr = &arr;
  CallMemory mem;
  std::string why;
  // The same FLOAT data goes through unchanged, widened to double, and wrapped element by element.
  for (VARTYPE t : {VT_R4, VT_R8, VT_VARIANT}) {
    uint32_t word = PARAMFLAG_FIN | ((uint32_t)t << 16) | kFlagArray;
    VARIANT out;
    ASSERT_TRUE(ValueToVariant(v, &word, &out, mem, &why)) << t;
    EXPECT_EQ(out.vt, VT_ARRAY | t);
    SAFEARRAY *sa = out.parray;
    ASSERT_EQ(sa->cDims, 2);
    EXPECT_EQ(sa->rgsabound[0].cElements, 3u);
    EXPECT_EQ(sa->rgsabound[1].cElements, 4u);
    EXPECT_EQ(sa->cLocks, 1u);  // no callee's clear frees it
    // Compared with the mask itself, so that all of its bits must be set and not just one.
    EXPECT_EQ(sa->fFeatures & 0x92, 0x92);
    VARTYPE got;
    EXPECT_EQ(SafeArrayGetVartype(sa, &got), S_OK);
    EXPECT_EQ(got, t);
    if (t == VT_R4) {
      // Equal element types allow a byte comparison, which also proves that the element order was
      // kept.
      EXPECT_EQ(std::memcmp(sa->pvData, data, 48), 0);
    } else if (t == VT_R8) {
      EXPECT_EQ(static_cast<double *>(sa->pvData)[5], 5.0);
    }
    if (t == VT_VARIANT) {
      // Each element carries its own type, and it stays VT_R4 like the source instead of being
      // widened.
      EXPECT_EQ(static_cast<VARIANT *>(sa->pvData)[7].vt, VT_R4);
      EXPECT_EQ(static_cast<VARIANT *>(sa->pvData)[7].fltVal, 7.0f);
    }
    // The conversion records in the caller's word that it made an array, so the word is set up
    // again on each pass.
    EXPECT_TRUE(word & kMarkArray);
  }
  // The second string has a null pointer and length 0, and has to arrive as a BSTR of length zero.
  KWO_STRING texts[2] = {{1, 0, const_cast<char *>("a")}, {0, 0, nullptr}};
  KWO_ARRAY sarr{};
  sarr.n_dim = 1;
  sarr.dim[0] = 2;
  sarr.n_elts = 2;
  sarr.elt_len = sizeof(KWO_STRING);
  sarr.data = reinterpret_cast<UCHAR *>(texts);
  KWO_VARIABLE sv{};
  sv.type = TYP_STRING;
  sv.flags = VAR_ARRAY;
  sv.value.arr = &sarr;
  uint32_t word = PARAMFLAG_FIN | ((uint32_t)VT_BSTR << 16) | kFlagArray | kFlagByRef;
  VARIANT out;
  ASSERT_TRUE(ValueToVariant(sv, &word, &out, mem, &why));
  EXPECT_EQ(out.vt, VT_BYREF | VT_ARRAY | VT_BSTR);
  // By reference, the VARIANT holds the address of an array pointer, hence one more level to
  // follow.
  auto *b = static_cast<BSTR *>((*out.pparray)->pvData);
  EXPECT_EQ(Utf8FromBstr(b[0]), "a");
  EXPECT_EQ(SysStringLen(b[1]), 0u);
  // An out-only array parameter gets a one-element placeholder the callee
  // may replace.
  word = PARAMFLAG_FOUT | ((uint32_t)VT_I4 << 16) | kFlagArray | kFlagByRef;
  ASSERT_TRUE(ValueToVariant(v, &word, &out, mem, &why));
  // Unlike the input arrays above, this one is unlocked and neither static nor of fixed size, so
  // the callee can free or resize it.
  EXPECT_EQ((*out.pparray)->cLocks, 0u);
  EXPECT_EQ((*out.pparray)->fFeatures & (FADF_STATIC | FADF_FIXEDSIZE), 0);
  // Complex values have no COM form.
  KWO_VARIABLE cv{};
  cv.type = TYP_COMPLEX;
  cv.flags = VAR_ARRAY;
  cv.value.arr = &arr;
  word = PARAMFLAG_FIN | ((uint32_t)VT_R4 << 16) | kFlagArray;
  EXPECT_FALSE(ValueToVariant(cv, &word, &out, mem, &why));
}

TEST(CallArgs, ClassNames) {
  // Braces are dropped, letters are raised to upper case, and hyphens and periods become
  // underscores, so the two spellings of the CLSID lead to the same suffix.
  struct Row {
    const char *id;
    ComIdKind kind;
    bool activex;
    const char *name;
  } const rows[] = {
      {"{0002DF01-0000-0000-c000-000000000046}", kComClsid, false,
       "KWOCOMIDISPATCH$CLSID$0002DF01_0000_0000_C000_000000000046"},
      {"{0002DF01-0000-0000-C000-000000000046}", kComClsid, true,
       "KWOCOMACTIVEX$CLSID$0002DF01_0000_0000_C000_000000000046"},
      {"Some.Server.1", kComProgId, true, "KWOCOMACTIVEX$PROGID$SOME_SERVER_1"},
      {"", kComClsid, false, ""},
  };
  for (const Row &r : rows) EXPECT_EQ(ComClassName(r.id, r.kind, r.activex), r.name);
  // An id this long is refused with an empty name, not cut short, as a shortened name could stand
  // for another id.
  EXPECT_EQ(ComClassName(std::string(999, 'A'), kComClsid, false), "");
  // The way back cannot restore everything: each underscore of a ProgID becomes a period and the
  // letters stay in upper case. A name without a kind, or with nothing after it, is refused.
  struct Back {
    const char *name;
    bool ok;
    ComIdKind kind;
    const char *id;
  } const back[] = {
      {"KWOCOMIDISPATCH$PROGID$SOME_SERVER", true, kComProgId, "SOME.SERVER"},
      {"KWOCOMIDISPATCH$CLSID$0002DF01_0000_0000_C000_000000000046", true, kComClsid,
       "{0002DF01-0000-0000-C000-000000000046}"},
      {"KWOCOMACTIVEX$PROGID$X", true, kComProgId, "X"},
      {"KWOCOMIDISPATCH$NOTHING", false, kComClsid, ""},
      {"KWOCOMIDISPATCH$PROGID$", false, kComClsid, ""},
  };
  for (const Back &b : back) {
    ComIdKind kind = kComClsid;
    std::string id;
    EXPECT_EQ(ComIdFromClassName(b.name, &kind, &id), b.ok) << b.name;
    // On a refusal the outputs are not compared, so nothing here fixes what they hold.
    if (b.ok) {
      EXPECT_EQ(kind, b.kind);
      EXPECT_EQ(id, b.id);
    }
  }
}

TEST(CallArgs, ClsidText) {
  CLSID id{};
  ASSERT_TRUE(ParseClsid("{0002DF01-0000-0000-c000-000000000046}", &id));
  EXPECT_EQ(id.Data1, 0x0002DF01u);
  // Data4 keeps the order of the text, so the fourth group starts at byte 0 and the last digits
  // end at byte 7.
  EXPECT_EQ(id.Data4[0], 0xC0);
  EXPECT_EQ(id.Data4[7], 0x46);
  // The failures are missing braces, a letter that is no hex digit, a wrong separator, and one
  // digit too many.
  for (const char *bad : {"", "0002DF01-0000-0000-C000-000000000046", "{0002DF01-0000-0000-C000-00000000004G}",
                          "{0002DF01-0000-0000-C000_000000000046}", "{0002DF01-0000-0000-C000-0000000000461}"})
    EXPECT_FALSE(ParseClsid(bad, &id)) << bad;
}

// The exports run the COM gate first: there is no COM, so they fail.
TEST(ComGate, NoCom) {
  FakeObject obj;
  EXPECT_EQ(KWO_COMCreateIDispObjectFromIDispatch(&obj), nullptr);
  // The refusal must not leave a reference on the object that was passed in.
  EXPECT_EQ(obj.refs, 1);
  CLSID id{};
  EXPECT_EQ(KWO_COMCreateIDispObject(&id), nullptr);
  // Made by the helper itself, which has no gate, so the failures below cannot be blamed on a bad
  // wrapper.
  DispatchWrapper *w = WrapDispatch(&obj);
  VARIANT v;
  VariantInit(&v);
  int a, b, words[2];
  EXPECT_EQ(KWO_COMCallMethod(w, "Add4", &v, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(KWO_COMGetArgumentCount(w, "Add4", 1, &a, &b), E_FAIL);
  EXPECT_EQ(KWO_COMGetKWOParmFlags(w, "Add4", 1, words, 2, &a), E_FAIL);
  EXPECT_EQ(KWO_COMQueryMethod(w, "Add4", &a), E_FAIL);
  char text[39];
  EXPECT_EQ(KWO_COMCopyCLSIDFromIDispatch(&obj, text), 0);
  EXPECT_EQ(KWO_COMRegisterEventFunctions(nullptr, nullptr), 2);
  // Starts non-null so that the later check shows the export cleared it.
  void *window = &a;
  EXPECT_EQ(KWO_COMCreateAxControl(&id, nullptr, 1, &window), nullptr);
  EXPECT_EQ(window, nullptr);
  // Shutting down without COM has to be harmless, and registering gives the same answer
  // afterwards.
  KWO_COMShutdownCOM();
  EXPECT_EQ(KWO_COMRegisterEventFunctions(nullptr, nullptr), 2);
  // Destroying works without COM too: the wrapper's reference is returned, and a null wrapper is
  // accepted.
  KWO_COMDestroyIDispObject(w);
  KWO_COMDestroyIDispObject(nullptr);
  EXPECT_EQ(obj.refs, 1);
}

}  // namespace
