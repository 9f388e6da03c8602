// The automation value layer: BSTR lengths and text, array bounds and
// element types, copies and clears of nested arrays (run under ASan too).
#include <gtest/gtest.h>

#include <cstring>

#include "oleauto/oleauto.h"

using namespace kwo_com;

// Exercises the BSTR, SAFEARRAY and VARIANT functions directly, without the record conversion.
// Ownership ties the tests together: an array frees what its elements hold, a VARIANT frees its
// string or array and releases its interface, and a copy has to hold its own duplicates or
// references. To tell a shared pointer from a real copy, the tests clear the original and then
// read the copy, or count references on a stack object.
TEST(OleAuto, BstrLengthsAndText) {
  struct Row {
    const char *utf8;
    uint32_t chars;
  } const rows[] = {{"", 0}, {"a", 1}, {"hello", 5}, {"\xc3\xa9t\xc3\xa9", 3}, {"\xf0\x9f\x98\x80", 2}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.utf8);
    BSTR b = BstrFromUtf8(r.utf8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), r.chars);
    EXPECT_EQ(SysStringByteLen(b), r.chars * 2);
    EXPECT_EQ(b[r.chars], 0);
    // The byte count sits in the four bytes before the text, so hello stores 10 there.
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char *>(b) - 4, 4);
    EXPECT_EQ(prefix, r.chars * 2);
    EXPECT_EQ(Utf8FromBstr(b), r.utf8);
    SysFreeString(b);
  }
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrFromUtf8(nullptr), nullptr);
  SysFreeString(nullptr);
  BSTR z = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(SysStringLen(z), 4u);
  EXPECT_EQ(z[0], 0);
  SysFreeString(z);
  // Invalid bytes become U+FFFD rather than being dropped.
  BSTR bad = BstrFromUtf8("a\xff" "b");
  ASSERT_EQ(SysStringLen(bad), 3u);
  EXPECT_EQ(bad[1], 0xFFFD);
  SysFreeString(bad);
}

TEST(OleAuto, ArrayBoundsAndTypes) {
  struct Row {
    VARTYPE vt;
    uint32_t size;
    uint16_t feature;
  } const rows[] = {{VT_I1, 1, 0}, {VT_UI1, 1, 0}, {VT_I2, 2, 0}, {VT_BOOL, 2, 0}, {VT_I4, 4, 0},
                    {VT_R4, 4, 0}, {VT_R8, 8, 0}, {VT_CY, 8, 0}, {VT_I8, 8, 0}, {VT_BSTR, 8, FADF_BSTR},
                    {VT_VARIANT, 24, FADF_VARIANT}, {VT_DISPATCH, 8, FADF_DISPATCH}};
  // The counts multiply to 2 * 3 * 4 = 24 elements; the lower bounds 1 and -2 must be kept without
  // changing that.
  SAFEARRAYBOUND b[3] = {{2, 0}, {3, 1}, {4, -2}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.vt);
    SAFEARRAY *sa = SafeArrayCreateEx(r.vt, 3, b, nullptr);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->cDims, 3);
    EXPECT_EQ(sa->cbElements, r.size);
    EXPECT_EQ(sa->rgsabound[1].cElements, 3u);
    EXPECT_EQ(sa->rgsabound[2].lLbound, -2);
    EXPECT_EQ(SafeArrayElementCount(sa), 24u);
    EXPECT_TRUE(sa->fFeatures & FADF_HAVEVARTYPE);
    EXPECT_EQ(sa->fFeatures & r.feature, r.feature);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
    EXPECT_EQ(vt, r.vt);
    void *data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(sa, &data), S_OK);
    EXPECT_EQ(data, sa->pvData);
    // SafeArrayAccessData holds a lock, so the destroy has to fail and leave the array intact. One
    // unaccess drops the lock, a second finds none to drop, and only then does the destroy
    // succeed.
    EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  }
  EXPECT_EQ(SafeArrayCreate(VT_DECIMAL, 1, b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, b), nullptr);
  // The element count (2^32 - 1)^2 still fits in 64 bits, but multiplied by the 24 bytes of a
  // VARIANT it does not, so the size computation must notice the overflow.
  SAFEARRAYBOUND huge[2] = {{0xffffffffu, 0}, {0xffffffffu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
}

// A VARIANT array holding strings and a nested array: the copy is deep, and
// clearing either side frees only its own.
TEST(OleAuto, CopyAndClearNestedArrays) {
  SAFEARRAYBOUND b{3, 0};
  SAFEARRAY *inner = SafeArrayCreate(VT_BSTR, 1, &b);
  auto *names = static_cast<BSTR *>(inner->pvData);
  names[0] = BstrFromUtf8("x");
  names[2] = BstrFromUtf8("zz");
  SAFEARRAY *outer = SafeArrayCreate(VT_VARIANT, 1, &b);
  auto *e = static_cast<VARIANT *>(outer->pvData);
  e[0].vt = VT_BSTR;
  e[0].bstrVal = BstrFromUtf8("first");
  e[1].vt = VT_ARRAY | VT_BSTR;
  // The outer array owns inner from here on, so clearing v frees both and leaves e, inner and
  // names dangling.
  e[1].parray = inner;
  e[2].vt = VT_R8;
  e[2].dblVal = 2.5;
  VARIANT v, copy;
  VariantInit(&v);
  VariantInit(&copy);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = outer;
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  ASSERT_NE(copy.parray, outer);
  auto *ce = static_cast<VARIANT *>(copy.parray->pvData);
  EXPECT_EQ(Utf8FromBstr(ce[0].bstrVal), "first");
  EXPECT_NE(ce[0].bstrVal, e[0].bstrVal);
  ASSERT_NE(ce[1].parray, inner);
  auto *cn = static_cast<BSTR *>(ce[1].parray->pvData);
  EXPECT_EQ(Utf8FromBstr(cn[2]), "zz");
  EXPECT_EQ(cn[1], nullptr);
  EXPECT_EQ(ce[2].dblVal, 2.5);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(Utf8FromBstr(cn[0]), "x");
  // Copying over a value clears the old one first.
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = BstrFromUtf8("old");
  ASSERT_EQ(VariantCopy(&s, &copy), S_OK);
  EXPECT_EQ(s.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&s), S_OK);
  // A locked array is not cleared away.
  VARIANT l;
  VariantInit(&l);
  l.vt = VT_ARRAY | VT_I4;
  l.parray = SafeArrayCreate(VT_I4, 1, &b);
  SafeArrayLock(l.parray);
  // The refused clear must leave parray in place, because the unlock and the second clear still
  // use it.
  EXPECT_EQ(VariantClear(&l), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(l.parray);
  EXPECT_EQ(VariantClear(&l), S_OK);
}

namespace {
struct Counted : IUnknown {
  int refs = 1;
  HRESULT QueryInterface(const IID &, void **out) override { return *out = nullptr, E_NOINTERFACE; }
  uint32_t AddRef() override { return (uint32_t)++refs; }
  uint32_t Release() override { return (uint32_t)--refs; }
};
}  // namespace

TEST(OleAuto, InterfaceReferences) {
  Counted obj;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_UNKNOWN;
  a.punkVal = &obj;
  // Setting punkVal counts nothing, so a's reference is added by hand: 1 becomes 2, the copy makes
  // it 3, and the two clears bring it back to 1.
  obj.AddRef();
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(obj.refs, 3);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(obj.refs, 1);
  // By-reference values belong to someone else: clearing leaves them.
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_UNKNOWN;
  r.byref = &obj;
  VariantClear(&r);
  EXPECT_EQ(obj.refs, 1);
}
