// VARIANT, SAFEARRAY and BSTR conversion against a stand-in of the bridge
// layer's transaction allocator that checks every block is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>
#include <vector>

#include "pal/convert.h"

using namespace kwo_com;

namespace {

// Drives the conversion between VARIANTs and KWO_VARIABLE records in both directions, with four
// fake functions standing in for the layer. A block handed out by the fakes enters g_blocks and
// leaves it on release, and teardown expects the set to be empty. Tests therefore hand records
// that own memory to the fixture, or release them themselves, and may read them until then. Many
// checks are tables of rows run through one ConvertCall, whose error text carries over from call
// to call unless the test clears it.
std::set<void *> g_blocks;
void *fake_alloc(int, int size) {
  void *b = std::calloc(1, (size_t)size);
  g_blocks.insert(b);
  return b;
}
// Frees a block only if erase finds it in the set, so a null pointer, a pointer from elsewhere or
// a second release of the same block is ignored here. A block that is not released stays in the
// set and shows up in TearDown.
void fake_release(int, void *b) {
  if (g_blocks.erase(b)) std::free(b);
}
// Gives heap ids the tests can predict: cookie 3 becomes 30 and 4 becomes 40. Cookie 77 plays an
// object the layer does not know, and its -1 leads to the text and code of fake_error.
int fake_hvid(int, int object_cookie) { return object_cookie == 77 ? -1 : object_cookie * 10; }
const char *fake_error(int *code) {
  if (code) *code = -5;
  return "No object behind that cookie.";
}
const BmlMemory kMem{fake_alloc, fake_release, fake_hvid, fake_error};

// A wrapper object of the bridge: answers IDispatch and its "Cookie".
struct FakeWrapper : IDispatch {
  int cookie;
  // Starts at 1 for the test's own reference. Release only counts down and deletes nothing,
  // because the wrappers live on the stack, so a test can read refs afterwards to see that
  // references taken during a conversion were given back.
  int refs = 1;
  explicit FakeWrapper(int c) : cookie(c) {}
  HRESULT QueryInterface(const IID &iid, void **out) override {
    if (IsEqualGUID(iid, IID_IDispatch) || IsEqualGUID(iid, IID_IUnknown)) return AddRef(), *out = this, S_OK;
    return *out = nullptr, E_NOINTERFACE;
  }
  uint32_t AddRef() override { return (uint32_t)++refs; }
  uint32_t Release() override { return (uint32_t)--refs; }
  HRESULT GetTypeInfoCount(uint32_t *n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID &, OLECHAR **names, uint32_t, LCID, DISPID *ids) override {
    if (std::u16string(names[0]) != u"Cookie") return DISP_E_UNKNOWNNAME;
    return ids[0] = 5, S_OK;
  }
  HRESULT Invoke(DISPID id, const IID &, LCID, uint16_t flags, DISPPARAMS *, VARIANT *r, EXCEPINFO *,
                 uint32_t *) override {
    if (id != 5 || flags != DISPATCH_PROPERTYGET) return E_FAIL;
    r->vt = VT_I4;
    r->lVal = cookie;
    return S_OK;
  }
};

// Fixture that holds converted records and releases their blocks after the test, also when an
// ASSERT ends the test early. A record not passed to keep must own no block or be released by the
// test itself.
class Convert : public testing::Test {
 protected:
  ConvertCall c{&kMem, 1};
  std::vector<KWO_VARIABLE> held;
  void TearDown() override {
    // Pointers are taken only now, when held no longer grows; a push_back may move the records and
    // would leave earlier pointers dangling.
    std::vector<KWO_VARIABLE *> ptrs;
    for (auto &r : held) ptrs.push_back(&r);
    ReleaseArguments(c, (int)ptrs.size(), ptrs.data());
    EXPECT_TRUE(g_blocks.empty()) << g_blocks.size() << " blocks not given back";
  }
  // Stores a copy of the record that shares its buffers with the caller's, so only the copy in
  // held is released and the caller may read its own until teardown. The returned reference is
  // good until the next keep, since push_back may reallocate held.
  KWO_VARIABLE &keep(const KWO_VARIABLE &r) {
    held.push_back(r);
    return held.back();
  }
};

VARIANT array_variant(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | vt;
  v.parray = SafeArrayCreate(vt, (uint32_t)bounds.size(), bounds.data());
  return v;
}

template <class T>
std::vector<T> values(const KWO_VARIABLE &r) {
  const T *p = reinterpret_cast<const T *>(r.value.arr->data);
  return std::vector<T>(p, p + r.value.arr->n_elts);
}

}  // namespace

// A 2 x 3 VT_I4 array stored with bounds (2, 3): dims (2, 3) either way, the
// elements reordered only with the majority flag; one dimension never.
TEST_F(Convert, MajorityTable) {
  // With the majority flag, element (i0, i1) moves from buffer place i0 * 3 + i1 to i0 + 2 * i1.
  // Place 1 is (1, 0) and so takes source value 3, which gives 0, 3, 1, 4, 2, 5. Bounds (1, 2, 3)
  // give the same list because a leading dimension of one element adds nothing to either offset.
  struct Row {
    std::vector<SAFEARRAYBOUND> bounds;
    uint32_t flag;
    std::vector<int32_t> expect;
  } const rows[] = {
      {{{2, 0}, {3, 0}}, PARMFLAG_CONVMAJORITY, {0, 3, 1, 4, 2, 5}},
      {{{2, 0}, {3, 0}}, PARMFLAG_CONST, {0, 1, 2, 3, 4, 5}},
      {{{6, 0}}, PARMFLAG_CONVMAJORITY, {0, 1, 2, 3, 4, 5}},
      {{{6, 0}}, 0, {0, 1, 2, 3, 4, 5}},
      {{{1, 0}, {2, 0}, {3, 0}}, PARMFLAG_CONVMAJORITY, {0, 3, 1, 4, 2, 5}},
  };
  for (const Row &r : rows) {
    VARIANT v = array_variant(VT_I4, r.bounds);
    std::iota(static_cast<int32_t *>(v.parray->pvData), static_cast<int32_t *>(v.parray->pvData) + 6, 0);
    // The conversion takes the flag by pointer and may rewrite it, so it gets a copy of the row's
    // value.
    uint32_t flag = r.flag;
    KWO_VARIABLE rec{};
    ASSERT_TRUE(SafeArrayToVariable(c, &v, &rec, &flag)) << c.text;
    keep(rec);
    EXPECT_EQ(rec.type, TYP_LONG);
    EXPECT_EQ(rec.flags, VAR_ARRAY | VAR_DYNAMIC);
    ASSERT_EQ(rec.value.arr->n_dim, r.bounds.size());
    for (size_t i = 0; i < r.bounds.size(); i++) EXPECT_EQ(rec.value.arr->dim[i], r.bounds[i].cElements);
    EXPECT_EQ(values<int32_t>(rec), r.expect);
    // And back: a new array of the same bounds with the buffer as it was.
    VARIANT back;
    VariantInit(&back);
    ASSERT_TRUE(VariableToVariant(c, &rec, &back, &flag)) << c.text;
    EXPECT_EQ(back.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(back.parray->cDims, r.bounds.size());
    auto *p = static_cast<int32_t *>(back.parray->pvData);
    EXPECT_EQ(std::vector<int32_t>(p, p + 6), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    VariantClear(&back);
    VariantClear(&v);
  }
}

// The threaded, blocked path gives the same order as element by element.
TEST_F(Convert, LargeMajorityRoundTrip) {
  // The sides differ so that a swap of the two strides shows up, and the 1,100,000 values stay
  // below 2^24, where a float holds each whole number exactly. For (517, 3) the target place is
  // 517 + 1100 * 3 = 3817 and the source place is 517 * 1000 + 3 = 517003.
  const uint32_t d0 = 1100, d1 = 1000;
  VARIANT v = array_variant(VT_R4, {{d0, 0}, {d1, 0}});
  auto *buf = static_cast<float *>(v.parray->pvData);
  for (uint32_t i = 0; i < d0 * d1; i++) buf[i] = (float)i;
  uint32_t flag = PARMFLAG_CONVMAJORITY;
  KWO_VARIABLE rec{};
  ASSERT_TRUE(VariantToVariable(c, &v, &rec, &flag)) << c.text;
  keep(rec);
  const float *a = reinterpret_cast<const float *>(rec.value.arr->data);
  for (uint32_t i0 : {0u, 1u, 517u, d0 - 1})
    for (uint32_t i1 : {0u, 3u, 999u})
      ASSERT_EQ(a[i0 + d0 * i1], buf[i0 * d1 + i1]) << i0 << "," << i1;
  VARIANT back;
  VariantInit(&back);
  ASSERT_TRUE(VariableToVariant(c, &rec, &back, &flag));
  EXPECT_EQ(std::memcmp(back.parray->pvData, buf, sizeof(float) * d0 * d1), 0);
  VariantClear(&back);
  VariantClear(&v);
}

TEST_F(Convert, ScalarTable) {
  // bits is written through llVal while the conversion reads the member that vt names, so on a
  // little-endian machine a narrow type sees the low bytes. Currency counts ten-thousandths:
  // 123456789 becomes 12345.6789 and -15000 becomes -1.5.
  struct Row {
    VARTYPE vt;
    int64_t bits;
    int type;
    double expect;
  } const rows[] = {
      {VT_I2, -7, TYP_INT, -7},
      {VT_I4, 123456, TYP_LONG, 123456},
      {VT_ERROR, 5, TYP_LONG, 5},
      {VT_BOOL, (uint16_t)VARIANT_TRUE, TYP_BYTE, 1},
      {VT_BOOL, 0, TYP_BYTE, 0},
      {VT_BOOL, 1, TYP_BYTE, 0},  // only VARIANT_TRUE is true
      {VT_CY, 123456789, TYP_DOUBLE, 12345.6789},
      {VT_CY, -15000, TYP_DOUBLE, -1.5},
      {VT_UI1, 200, TYP_BYTE, 200},
      {VT_UI2, 65535, TYP_UINT, 65535},
      {VT_UI4, 4000000000ll, TYP_ULONG, 4000000000.0},
      {VT_I8, -9000000000ll, TYP_LONG64, -9000000000.0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.vt);
    VARIANT v;
    VariantInit(&v);
    v.vt = r.vt;
    v.llVal = r.bits;
    KWO_VARIABLE rec{};
    uint32_t flag = PARMFLAG_CONST;
    ASSERT_TRUE(VariantToVariable(c, &v, &rec, &flag));
    EXPECT_EQ(rec.type, r.type);
    double got = r.type == TYP_INT ? rec.value.i : r.type == TYP_LONG ? rec.value.l : r.type == TYP_BYTE ? rec.value.c
               : r.type == TYP_UINT ? rec.value.ui : r.type == TYP_ULONG ? rec.value.ul
               : r.type == TYP_LONG64 ? (double)rec.value.l64 : rec.value.d;
    EXPECT_DOUBLE_EQ(got, r.expect);
  }
  // Refused: empty, null, decimal and a VARIANT that is not by reference.
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_DECIMAL, VT_VARIANT, VT_RECORD}) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    KWO_VARIABLE rec{};
    EXPECT_FALSE(VariantToVariable(c, &v, &rec, nullptr)) << vt;
    EXPECT_EQ(c.text, "");
  }
  // References to VARIANTs are followed.
  VARIANT inner, mid, outer;
  // Neither reference owns what it points at and a VT_R8 holds no memory, so none of the three is
  // cleared.
  VariantInit(&inner);
  inner.vt = VT_R8;
  inner.dblVal = 0.25;
  mid.vt = VT_BYREF | VT_VARIANT;
  mid.pvarVal = &inner;
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &mid;
  KWO_VARIABLE rec{};
  ASSERT_TRUE(VariantToVariable(c, &outer, &rec, nullptr));
  EXPECT_EQ(rec.value.d, 0.25);
}

TEST_F(Convert, Strings) {
  // Empty: length 0, null text, no block.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(u"", 0);
  // The record goes to the fixture before the conversion, so whatever the call allocates is
  // released even if the ASSERT after it fails.
  KWO_VARIABLE &e = keep(KWO_VARIABLE{});
  ASSERT_TRUE(VariantToVariable(c, &v, &e, nullptr));
  EXPECT_EQ(e.type, TYP_STRING);
  EXPECT_EQ(e.value.str.slen, 0);
  EXPECT_EQ(e.value.str.s, nullptr);
  EXPECT_TRUE(g_blocks.empty());
  VariantClear(&v);
  // Non-ASCII text keeps every byte (five characters, eleven UTF-8 bytes).
  const char *text = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xf0\x9f\x98\x80";
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(text);
  KWO_VARIABLE &s = keep(KWO_VARIABLE{});
  ASSERT_TRUE(VariantToVariable(c, &v, &s, nullptr));
  EXPECT_EQ(s.flags, VAR_DYNAMIC);
  EXPECT_EQ(std::string(s.value.str.s, (size_t)s.value.str.slen), text);
  EXPECT_EQ(s.value.str.stype, KWO_STRING_DYNAMIC);
  VARIANT back;
  VariantInit(&back);
  ASSERT_TRUE(VariableToVariant(c, &s, &back, nullptr));
  EXPECT_EQ(back.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(back.bstrVal), SysStringLen(v.bstrVal));
  EXPECT_EQ(std::memcmp(back.bstrVal, v.bstrVal, SysStringByteLen(v.bstrVal)), 0);
  VariantClear(&back);
  VariantClear(&v);
  // An empty string result is VT_BSTR with a null BSTR.
  KWO_VARIABLE none{};
  none.type = TYP_STRING;
  ASSERT_TRUE(VariableToVariant(c, &none, &back, nullptr));
  EXPECT_EQ(back.vt, VT_BSTR);
  EXPECT_EQ(back.bstrVal, nullptr);
  // A BSTR array of 2 x 2 with majority: the strings move with their places.
  VARIANT a = array_variant(VT_BSTR, {{2, 0}, {2, 0}});
  // Target place 1 takes source place 2 and target place 2 takes source place 1, while the first
  // and last stay. The empty word goes in as a null BSTR, becomes a record with null text, and
  // reads as an empty string again after the way back.
  const char *words[] = {"a", "b\xc3\xa9", "", "dd"};
  for (int i = 0; i < 4; i++) static_cast<BSTR *>(a.parray->pvData)[i] = i == 2 ? nullptr : BstrFromUtf8(words[i]);
  uint32_t flag = PARMFLAG_CONVMAJORITY;
  KWO_VARIABLE &arr = keep(KWO_VARIABLE{});
  ASSERT_TRUE(VariantToVariable(c, &a, &arr, &flag));
  auto *el = reinterpret_cast<KWO_STRING *>(arr.value.arr->data);
  EXPECT_EQ(std::string(el[0].s), "a");
  EXPECT_EQ(el[1].s, nullptr);
  EXPECT_EQ(std::string(el[2].s), "b\xc3\xa9");
  EXPECT_EQ(el[2].slen, 3);
  EXPECT_EQ(std::string(el[3].s), "dd");
  VARIANT sb;
  VariantInit(&sb);
  ASSERT_TRUE(VariableToVariant(c, &arr, &sb, &flag));
  EXPECT_EQ(sb.vt, VT_ARRAY | VT_BSTR);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(Utf8FromBstr(static_cast<BSTR *>(sb.parray->pvData)[i]), words[i]);
  VariantClear(&sb);
  VariantClear(&a);
}

TEST_F(Convert, RefusedArrays) {
  // A lower bound other than zero is refused in the second dimension as well as in the first. Nine
  // dimensions exceed the limit by one. VT_BOOL and VT_CY convert as scalars but not as array
  // elements, and they fail without a text.
  struct Row {
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;
    const char *text;
  } const rows[] = {
      {VT_I4, {{3, 1}}, "Safearray lLbound MUST be zero."},
      {VT_I4, {{2, 0}, {2, 5}}, "Safearray lLbound MUST be zero."},
      {VT_DISPATCH, {{2, 0}},
       "Array of object references must be an array of variants, with each variant containing an object reference."},
      {VT_I4, std::vector<SAFEARRAYBOUND>(9, {1, 0}),
       "Number of dimensions on client array exceeds maximum allowable KWO array dimensions of 8"},
      {VT_BOOL, {{2, 0}}, ""},
      {VT_CY, {{2, 0}}, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    // The text of a failed call stays in c, so without this the rows that expect no text would see
    // the previous row's.
    c.text.clear();
    VARIANT v = array_variant(r.vt, r.bounds);
    KWO_VARIABLE rec{};
    EXPECT_FALSE(VariantToVariable(c, &v, &rec, nullptr));
    EXPECT_EQ(c.text, r.text);
    // A refused conversion may already have put a block into the record; keeping it lets teardown
    // release it.
    keep(rec);
    VariantClear(&v);
  }
}

// A VARIANT array must hold one type throughout: the element that differs is
// named, never read as the first element's type.
TEST_F(Convert, MixedVariantArrayRefused) {
  VARIANT v = array_variant(VT_VARIANT, {{3, 0}});
  auto *e = static_cast<VARIANT *>(v.parray->pvData);
  e[0].vt = VT_I4;
  e[0].lVal = 1;
  e[1].vt = VT_I4;
  e[1].lVal = 2;
  e[2].vt = VT_BSTR;
  e[2].bstrVal = BstrFromUtf8("not a number");
  KWO_VARIABLE &rec = keep(KWO_VARIABLE{});
  EXPECT_FALSE(VariantToVariable(c, &v, &rec, nullptr));
  EXPECT_EQ(c.text, "Element 2 of the variant array is not of the type of the first element.");
  VariantClear(&v);
  // The same array of one type converts.
  v = array_variant(VT_VARIANT, {{2, 0}});
  e = static_cast<VARIANT *>(v.parray->pvData);
  e[0].vt = e[1].vt = VT_BSTR;
  e[0].bstrVal = BstrFromUtf8("p");
  e[1].bstrVal = BstrFromUtf8("q");
  KWO_VARIABLE &ok = keep(KWO_VARIABLE{});
  ASSERT_TRUE(VariantToVariable(c, &v, &ok, nullptr));
  EXPECT_EQ(ok.type, TYP_STRING);
  VariantClear(&v);
}

TEST_F(Convert, ObjectReferences) {
  FakeWrapper w3(3), w4(4), stranger(77);
  VARIANT v = array_variant(VT_VARIANT, {{2, 0}});
  auto *e = static_cast<VARIANT *>(v.parray->pvData);
  e[0].vt = e[1].vt = VT_DISPATCH;
  e[0].pdispVal = &w3;
  e[1].pdispVal = &w4;
  // Storing a pointer in the array counts no reference, so one is added by hand for each element
  // that VariantClear will release. After the clear, refs is back at 1 only if the conversion also
  // returned each reference it took.
  w3.AddRef(), w4.AddRef();
  uint32_t flag = PARMFLAG_IN_OUT;
  KWO_VARIABLE &rec = keep(KWO_VARIABLE{});
  ASSERT_TRUE(VariantToVariable(c, &v, &rec, &flag)) << c.text;
  EXPECT_EQ(rec.type, TYP_OBJREF);
  EXPECT_EQ(values<KWO_HVID>(rec), (std::vector<KWO_HVID>{30, 40}));
  EXPECT_EQ(flag, PARMFLAG_CONST);  // never copied back
  VariantClear(&v);
  EXPECT_EQ(w3.refs, 1);
  // A scalar: the heap id; an unknown object the layer's text and code.
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_DISPATCH;
  s.pdispVal = &w4;
  KWO_VARIABLE one{};
  ASSERT_TRUE(VariantToVariable(c, &s, &one, nullptr));
  EXPECT_EQ(one.value.hvid, 40u);
  // The texts are compared whole with no clear in between, so each failure has to replace the
  // earlier text and not add to it.
  s.pdispVal = &stranger;
  EXPECT_FALSE(VariantToVariable(c, &s, &one, nullptr));
  EXPECT_EQ(c.text, "No object behind that cookie.");
  EXPECT_EQ(c.code, -5);
  s.pdispVal = nullptr;
  EXPECT_FALSE(VariantToVariable(c, &s, &one, nullptr));
  EXPECT_EQ(c.text, "Object reference must be another KWO COM wrapper object.");
  EXPECT_EQ(w4.refs, 1);
  EXPECT_EQ(stranger.refs, 1);
  // Results of object type are refused.
  KWO_VARIABLE obj{};
  obj.type = TYP_OBJREF;
  EXPECT_FALSE(VariableToVariant(c, &obj, &s, nullptr));
  EXPECT_EQ(c.text, "Object references must be in-only (constant).  They cannot be returned.");
}

TEST_F(Convert, UnsupportedResults) {
  struct Row {
    int type;
    UCHAR flags;
    const char *text;
  } const rows[] = {{TYP_COMPLEX, 0, "Unsupported data type: KWO_TYP_COMPLEX"},
                    {TYP_DCOMPLEX, 0, "Unsupported data type: KWO_TYP_DCOMPLEX"},
                    {TYP_POINTER, 0, "Unsupported data type: KWO_TYP_PTR"},
                    {TYP_UNDEFINED, 0, "Unsupported data type: KWO_TYP_UNDEF"},
                    {TYP_STRUCT, VAR_STRUCT, "Unsupported data type: KWO_TYP_STRUCT"}};
  for (const Row &r : rows) {
    KWO_VARIABLE rec{};
    rec.type = (UCHAR)r.type;
    rec.flags = r.flags;
    VARIANT v;
    VariantInit(&v);
    EXPECT_FALSE(VariableToVariant(c, &rec, &v, nullptr));
    EXPECT_EQ(c.text, r.text);
  }
}

namespace {
// A language array record in test memory.
struct LangArray {
  KWO_ARRAY arr{};
  std::vector<unsigned char> data;
  KWO_VARIABLE rec{};
  // Builds the record over its own members: rec points at arr and arr at data, so a copied
  // LangArray would still point into the original. The flags lack VAR_DYNAMIC, as the vector owns
  // the buffer and not the layer's allocator.
  LangArray(int type, int esize, std::vector<KWO_MEMINT> dims) {
    KWO_MEMINT n = 1;
    for (size_t i = 0; i < dims.size(); i++) n *= dims[i], arr.dim[i] = dims[i];
    data.assign((size_t)(n * esize), 0);
    // Each byte of element k gets k + 1, so with four-byte elements the third reads 0x03030303 in
    // either byte order. The value would wrap at 256, far above the element counts used here.
    for (KWO_MEMINT i = 0; i < n * esize; i++) data[(size_t)i] = (unsigned char)(i / esize + 1);
    arr.n_dim = (UCHAR)dims.size();
    arr.n_elts = n;
    arr.elt_len = esize;
    arr.arr_len = n * esize;
    arr.data = data.data();
    rec.type = (UCHAR)type;
    rec.flags = VAR_ARRAY;
    rec.value.arr = &arr;
  }
};
}  // namespace

// In-out arrays: a fixed client array is written in place when the result
// fits it; a resizable one is replaced.
TEST_F(Convert, InOutClientArrays) {
  // Ten longs fit a fixed VT_I4 array of ten, eleven do not, and ten TYP_INT values fail on the
  // type although the count fits. Without the fixed bits, either difference leads to a new array.
  // A fixed VT_VARIANT array takes doubles, since each element carries its own type.
  struct Row {
    VARTYPE client_vt;
    uint32_t client_n;
    uint16_t features;
    int type, esize;
    KWO_MEMINT n;
    const char *text;  // null: succeeds
    bool replaced;
  } const rows[] = {
      {VT_I4, 10, FADF_FIXEDSIZE, TYP_LONG, 4, 10, nullptr, false},
      {VT_I4, 10, FADF_FIXEDSIZE, TYP_LONG, 4, 11,
       "Can't return modified (resized) safearray; client safearray is FIXED/STATIC/locked.", false},
      {VT_I4, 10, FADF_STATIC, TYP_INT, 2, 10, "Array element type change during call.", false},
      {VT_I4, 10, 0, TYP_LONG, 4, 11, nullptr, true},
      {VT_I4, 10, 0, TYP_DOUBLE, 8, 3, nullptr, true},
      {VT_I1, 4, FADF_FIXEDSIZE, TYP_BYTE, 1, 4, nullptr, false},
      {VT_I1, 4, FADF_FIXEDSIZE, TYP_LONG, 4, 4,
       "Failed to overwrite client array since it is marked as FIXED & STATIC.", false},
      {VT_VARIANT, 3, FADF_FIXEDSIZE, TYP_DOUBLE, 8, 3, nullptr, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.client_vt) + " " + std::to_string(r.n));
    c.text.clear();
    VARIANT v = array_variant(r.client_vt, {{r.client_n, 0}});
    v.parray->fFeatures |= r.features;
    SAFEARRAY *before = v.parray;
    LangArray la(r.type, r.esize, {r.n});
    uint32_t flag = PARMFLAG_IN_OUT;
    bool ok = VariableToVariant(c, &la.rec, &v, &flag);
    EXPECT_EQ(ok, r.text == nullptr) << c.text;
    if (r.text) {
      EXPECT_EQ(c.text, r.text);
    }
    if (ok) {
      EXPECT_EQ(v.parray != before, r.replaced);
      EXPECT_EQ(v.parray->rgsabound[0].cElements, (uint32_t)r.n);
      if (!r.replaced) {
        EXPECT_EQ(v.vt, VT_ARRAY | r.client_vt);  // a VT_I1 client stays VT_I1
      }
      if (r.client_vt == VT_VARIANT) {
        auto *e = static_cast<VARIANT *>(v.parray->pvData);
        EXPECT_EQ(e[2].vt, VT_R8);
        EXPECT_EQ(std::memcmp(&e[2].dblVal, la.data.data() + 16, 8), 0);
      } else {
        EXPECT_EQ(std::memcmp(v.parray->pvData, la.data.data(), la.data.size()), 0);
      }
    }
    // The bits were set by hand on an array from SafeArrayCreate, so they come off again to let
    // VariantClear treat it as an ordinary heap array.
    if (v.parray) v.parray->fFeatures &= (uint16_t)~(FADF_STATIC | FADF_FIXEDSIZE);
    VariantClear(&v);
  }
  // A by-reference target gets the new array where the reference points.
  SAFEARRAYBOUND b{2, 0};
  // Only slot is destroyed at the end: once the call succeeds, old is no longer the test's to
  // touch, and r owns nothing because of VT_BYREF.
  SAFEARRAY *old = SafeArrayCreate(VT_R8, 1, &b);
  SAFEARRAY *slot = old;
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_ARRAY | VT_R8;
  r.pparray = &slot;
  LangArray la(TYP_DOUBLE, 8, {5});
  ASSERT_TRUE(VariableToVariant(c, &la.rec, &r, nullptr));
  EXPECT_EQ(r.vt, VT_BYREF | VT_ARRAY | VT_R8);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->rgsabound[0].cElements, 5u);
  SafeArrayDestroy(slot);
}

TEST_F(Convert, ArgumentListAndCopyBack) {
  VARIANT args[3];
  for (auto &a : args) VariantInit(&a);
  args[0].vt = VT_I4;
  args[0].lVal = 3;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = BstrFromUtf8("caf\xc3\xa9");
  args[2] = array_variant(VT_R8, {{4, 0}});
  uint32_t flags[3] = {PARMFLAG_CONST, PARMFLAG_IN_OUT | 0x10000, PARMFLAG_IN_OUT};
  ArgumentList list;
  ASSERT_TRUE(ConvertArguments(c, 3, args, flags, list)) << c.text;
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.flags[1], PARMFLAG_IN_OUT);  // the layer sees the low 16 bits
  EXPECT_EQ(list.pointers[2], &list.records[2]);
  EXPECT_EQ(list.records[1].value.str.slen, 5);
  // The layer's answer for the string: a new text; copy-back writes it.
  list.records[1].value.str.s[0] = 'C';
  // Copy-back goes by the flags: the in-out string is rewritten from its record while the constant
  // args[0] keeps its 3. It has to run before the release, which gives up the buffers it reads.
  ASSERT_TRUE(CopyBackInOut(c, 3, list.pointers, args, flags));
  EXPECT_EQ(Utf8FromBstr(args[1].bstrVal), "Caf\xc3\xa9");
  EXPECT_EQ(args[0].lVal, 3);
  // The contents go first and the list after them, because the pointers passed here belong to the
  // list.
  ReleaseArguments(c, list.count, list.pointers);
  FreeArgumentList(c, list);
  EXPECT_TRUE(g_blocks.empty());
  for (auto &a : args) VariantClear(&a);
  // A count of 0 succeeds with null args and flags and leaves records null; a negative count is
  // refused.
  ArgumentList none;
  EXPECT_TRUE(ConvertArguments(c, 0, nullptr, nullptr, none));
  EXPECT_EQ(none.records, nullptr);
  EXPECT_FALSE(ConvertArguments(c, -1, nullptr, nullptr, none));
}
