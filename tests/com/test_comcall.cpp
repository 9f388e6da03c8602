// COM calls made from language values, on a started interpreter, against
// stand-in automation objects: argument counts with optional and SKIP'ed
// parameters, results as language values, property keywords, and the
// bridge's messages (one period at the end of a COM error text; a failing
// property set is reported).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_dispatch.h"
#include "kwo_test_env.h"
#include "objbridge/comcall.h"

using namespace kwo_com;
using namespace kwo_com_test;

namespace {

class ComCallTest : public kwo_test::TempSession, public DescribedObject {
 protected:
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    info.funcs.push_back({11, INVOKE_PROPERTYGET, {}, VT_I4});
  }
  static KWO_VARIABLE lng(int32_t v) {
    KWO_VARIABLE x{};
    x.type = TYP_LONG;
    x.value.l = v;
    return x;
  }
};

TEST_F(ComCallTest, ArgumentCountsAndSkip) {
  KWO_VARIABLE a = lng(1), b = lng(2), c = lng(3), d{}, e = lng(5);
  d.type = TYP_STRING;
  d.value.str.s = const_cast<char *>("four");
  d.value.str.slen = 4;
  struct Row {
    std::vector<KWO_VARIABLE *> args;
    std::vector<int> skip;
    int code;  // 0: the call succeeds
  } const rows[] = {
      {{&a, &b}, {}, 0},
      {{&a, &b, &c}, {}, 0},
      {{&a, &b, &c, &d}, {}, 0},
      {{&a, &b, &d}, {2}, 0},  // SKIP=2: the text goes to the fourth parameter
      {{&a}, {}, KWO_M_WRGNUMARGS},
      {{&a, &b, &c, &d, &e}, {}, KWO_M_WRGNUMARGS},
      {{&a, &b, &d}, {}, KWO_M_OBJ_BRIDGE_DISPATCHERR},  // a text for the third (a number)
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.args.size());
    KWO_VARIABLE *result = nullptr;
    int code = kwo_test::jump_code([&] { result = ComCall(w, "Add4", INVOKE_FUNC, r.args, r.skip, true); });
    EXPECT_EQ(code, r.code);
    if (r.code == 0) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->type, TYP_LONG);
      EXPECT_EQ(result->value.l, 42);
      ASSERT_EQ(obj.seen.size(), 4u);
      if (r.skip == std::vector<int>{2}) {
        EXPECT_EQ(obj.seen[1].lVal, 7);  // the default of the third parameter
        EXPECT_EQ(Utf8FromBstr(obj.seen[0].bstrVal), "four");
      } else if (r.args.size() == 2) {
        EXPECT_EQ(obj.seen[0].scode, DISP_E_PARAMNOTFOUND);
      }
    }
  }
}

TEST_F(ComCallTest, ErrorMessages) {
  // The COM text's own final period is not doubled by the message's.
  std::string text = kwo_test::jump_text([&] { ComCall(w, "Fail", INVOKE_FUNC, {}, {}, false); });
  EXPECT_NE(text.find("Unable to call method Fail"), std::string::npos) << text;
  EXPECT_NE(text.find("Source: Fake.Server"), std::string::npos) << text;
  EXPECT_NE(text.find("Description: It broke."), std::string::npos) << text;
  EXPECT_EQ(text.find("broke.."), std::string::npos) << text;
  // A type mismatch names the parameter.
  KWO_VARIABLE s{}, b = lng(2);
  s.type = TYP_DOUBLE;
  s.value.d = 1.5;
  info.funcs[0].params[0].vt = VT_R8;  // the object itself still wants VT_I4 first
  text = kwo_test::jump_text([&] { ComCall(w, "Add4", INVOKE_FUNC, {&s, &b}, {}, false); });
  EXPECT_NE(text.find("Error with parameter 1."), std::string::npos) << text;
  EXPECT_EQ(kwo_test::jump_code([&] { ComCall(w, "Nope", INVOKE_FUNC, {}, {}, false); }),
            KWO_M_OBJ_BRIDGE_CNTCALLMETHOD);
}

TEST_F(ComCallTest, PropertyKeywords) {
  KWO_VARIABLE self{}, one{}, two{}, idx = lng(1);
  self.type = TYP_OBJREF;
  // GETPROPERTY, names=a, names=b: both read.
  KWO_VARIABLE *argv[4] = {&self, &one, &two, &idx};
  char argk[] = "\0NAMES\0NAMES\0";
  PropertyChecks(3, argv, argk, true);
  GetProperties(w, 3, argv, argk);
  EXPECT_EQ(one.type, TYP_LONG);
  EXPECT_EQ(one.value.l, 42);
  EXPECT_EQ(two.value.l, 42);
  // With an index argument and two keywords: refused.
  char argk2[] = "\0NAMES\0NAMES\0\0";
  EXPECT_EQ(kwo_test::jump_code([&] { PropertyChecks(4, argv, argk2, true); }), KWO_M_OBJ_BRIDGE_PROPPARAMS);
  char none[] = "\0\0";
  EXPECT_EQ(kwo_test::jump_code([&] { PropertyChecks(2, argv, none, true); }), KWO_M_OBJ_BRIDGE_KEYWORD);
  // A failing set stops with its message instead of being passed over.
  KWO_VARIABLE value = lng(3);
  KWO_VARIABLE *sargv[2] = {&self, &value};
  char sargk[] = "\0FAIL\0";
  std::string text = kwo_test::jump_text([&] { SetProperties(w, 2, sargv, sargk); });
  EXPECT_NE(text.find("Unable to access property FAIL"), std::string::npos) << text;
  char okk[] = "\0NAMES\0";
  EXPECT_EQ(kwo_test::jump_code([&] { SetProperties(w, 2, sargv, okk); }), 0);
  EXPECT_EQ(obj.last_flags, DISPATCH_PROPERTYPUT);
  KWO_VarCopy(KWO_GettmpLong(0), &one);
  KWO_VarCopy(KWO_GettmpLong(0), &two);
}

TEST_F(ComCallTest, ResultsAsValues) {
  SAFEARRAYBOUND b[2] = {{3, 0}, {4, 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R4;
  v.parray = SafeArrayCreate(VT_R4, 2, b);
  for (int i = 0; i < 12; i++) static_cast<float *>(v.parray->pvData)[i] = (float)i;
  KWO_VARIABLE *r = VariantToValue(v);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, TYP_FLOAT);
  ASSERT_EQ(r->value.arr->n_dim, 2);
  EXPECT_EQ(r->value.arr->dim[0], 3);
  EXPECT_EQ(r->value.arr->dim[1], 4);
  EXPECT_EQ(reinterpret_cast<float *>(r->value.arr->data)[5], 5.0f);
  KWO_Deltmp(r);
  VariantClear(&v);
  // A VARIANT array whose first element is a BSTR gives a STRING array.
  SAFEARRAYBOUND two{2, 0};
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreate(VT_VARIANT, 1, &two);
  auto *e = static_cast<VARIANT *>(v.parray->pvData);
  e[0].vt = e[1].vt = VT_BSTR;
  e[0].bstrVal = BstrFromUtf8("p\xc3\xa9");
  e[1].bstrVal = BstrFromUtf8("q");
  r = VariantToValue(v);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, TYP_STRING);
  EXPECT_STREQ(reinterpret_cast<KWO_STRING *>(r->value.arr->data)[0].s, "p\xc3\xa9");
  KWO_Deltmp(r);
  VariantClear(&v);
  struct Row {
    VARTYPE vt;
    int64_t bits;
    int type;
  } const rows[] = {{VT_CY, 25000, TYP_DOUBLE}, {VT_BOOL, (uint16_t)VARIANT_TRUE, TYP_BYTE}, {VT_I2, 5, TYP_INT},
                    {VT_EMPTY, 0, -1}, {VT_NULL, 0, -1}};
  for (const Row &row : rows) {
    VariantInit(&v);
    v.vt = row.vt;
    v.llVal = row.bits;
    r = VariantToValue(v);
    if (row.type < 0) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, row.type);
    if (row.vt == VT_CY) {
      EXPECT_EQ(r->value.d, 2.5);
    } else if (row.vt == VT_BOOL) {
      EXPECT_EQ(r->value.c, 1);
    }
    KWO_Deltmp(r);
  }
}

}  // namespace
