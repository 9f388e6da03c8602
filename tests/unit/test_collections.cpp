// Hash keys of the collection stores: the reference hash values, the rules of
// key equality, and stored values (copy-in, move, release).
#include <cstring>

#include "kwo_test_env.h"
#include "objects/collection_int.h"

namespace {

class CollectionKeys : public kwo_test::TempSession {};

KWO_VARIABLE num(int type, double d) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  switch (type) {
    case TYP_BYTE: v.value.c = static_cast<UCHAR>(d); break;
    case TYP_INT: v.value.i = static_cast<KWO_INT>(d); break;
    case TYP_LONG: v.value.l = static_cast<KWO_LONG>(d); break;
    case TYP_FLOAT: v.value.f = static_cast<float>(d); break;
    case TYP_DOUBLE: v.value.d = d; break;
    case TYP_UINT: v.value.ui = static_cast<KWO_UINT>(d); break;
    case TYP_ULONG: v.value.ul = static_cast<KWO_ULONG>(d); break;
    case TYP_LONG64: v.value.l64 = static_cast<KWO_LONG64>(d); break;
    case TYP_ULONG64: v.value.ul64 = static_cast<KWO_ULONG64>(d); break;
  }
  return v;
}

KWO_VARIABLE str(const char *s) {
  KWO_VARIABLE v{};
  v.type = TYP_STRING;
  v.value.str.slen = static_cast<int32_t>(std::strlen(s));
  v.value.str.s = const_cast<char *>(s);
  return v;
}

KWO_VARIABLE cplx(int type, double r, double i) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  if (type == TYP_COMPLEX) {
    v.value.cmp.r = static_cast<float>(r);
    v.value.cmp.i = static_cast<float>(i);
  } else {
    v.value.dcmp.r = r;
    v.value.dcmp.i = i;
  }
  return v;
}

TEST_F(CollectionKeys, ReferenceHashValues) {
  using kwo_hash::hash_value;
  KWO_VARIABLE abc = str("abc"), ABC = str("ABC"), aBc = str("aBc"), empty = str("");
  EXPECT_EQ(hash_value(&abc, false), 0xED131F5Bu);
  for (KWO_VARIABLE *s : {&abc, &ABC, &aBc}) EXPECT_EQ(hash_value(s, true), 0xBF6856E1u);
  EXPECT_EQ(hash_value(&empty, false), 0u);
  for (int t : {TYP_BYTE, TYP_INT, TYP_LONG, TYP_FLOAT, TYP_DOUBLE, TYP_UINT, TYP_ULONG, TYP_LONG64, TYP_ULONG64}) {
    KWO_VARIABLE one = num(t, 1.0);
    EXPECT_EQ(hash_value(&one, false), 0x052E9D99u) << "type " << t;
  }
  KWO_VARIABLE zero = num(TYP_DOUBLE, 0.0), mzero = num(TYP_DOUBLE, -0.0);
  EXPECT_EQ(hash_value(&zero, false), 0u);
  EXPECT_EQ(hash_value(&mzero, false), 0xC31D4E27u);
  KWO_VARIABLE c10 = cplx(TYP_DCOMPLEX, 1, 0), c12 = cplx(TYP_DCOMPLEX, 1, 2);
  EXPECT_EQ(hash_value(&c10, false), 0x052E9D99u);
  EXPECT_EQ(hash_value(&c12, false), 0x3AE115B8u);
  KWO_VARIABLE undef{};
  EXPECT_EQ(hash_value(&undef, false), 0u);
  KWO_VARIABLE ptr{};
  ptr.type = TYP_POINTER;
  EXPECT_EQ(hash_value(&ptr, false), ~uint64_t{0});
}

TEST_F(CollectionKeys, Equality) {
  using kwo_hash::keys_equal;
  struct Case {
    KWO_VARIABLE a, b;
    bool equal, equal_folded;
    const char *what;
  };
  double two53 = 9007199254740992.0;
  KWO_VARIABLE big = num(TYP_LONG64, 0);
  big.value.l64 = (KWO_LONG64{1} << 53) + 1;
  KWO_VARIABLE l64m1 = num(TYP_LONG64, 0), u64m1 = num(TYP_ULONG64, 0);
  l64m1.value.l64 = -1;
  u64m1.value.ul64 = ~KWO_ULONG64{0};
  const Case cases[] = {
      {num(TYP_INT, 1), num(TYP_DOUBLE, 1), true, true, "INT 1 and DOUBLE 1"},
      {num(TYP_BYTE, 1), num(TYP_FLOAT, 1), true, true, "BYTE 1 and FLOAT 1"},
      {num(TYP_FLOAT, 0.1), num(TYP_DOUBLE, 0.1), false, false, "FLOAT 0.1 and DOUBLE 0.1"},
      {num(TYP_DOUBLE, 0.0), num(TYP_DOUBLE, -0.0), false, false, "0.0 and -0.0"},
      {big, num(TYP_DOUBLE, two53), false, false, "LONG64 2^53+1 and DOUBLE 2^53"},
      {l64m1, num(TYP_INT, -1), false, false, "LONG64 -1 and INT -1"},
      {num(TYP_LONG64, 1), num(TYP_INT, 1), true, true, "LONG64 1 and INT 1"},
      {num(TYP_LONG64, 7), num(TYP_ULONG64, 7), true, true, "LONG64 7 and ULONG64 7"},
      {l64m1, u64m1, false, false, "LONG64 -1 and ULONG64 all ones"},
      {str("1"), num(TYP_INT, 1), false, false, "STRING 1 and INT 1"},
      {cplx(TYP_COMPLEX, 1, 0), num(TYP_DOUBLE, 1), false, false, "COMPLEX(1,0) and 1.0"},
      {cplx(TYP_COMPLEX, 1, 2), cplx(TYP_DCOMPLEX, 1, 2), true, true, "COMPLEX and DCOMPLEX (1,2)"},
      {str("abc"), str("ABC"), false, true, "abc and ABC"},
      {str("ab"), str("abc"), false, false, "ab and abc"},
      {KWO_VARIABLE{}, KWO_VARIABLE{}, false, false, "UNDEFINED never equal"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(keys_equal(&c.a, &c.b, false), c.equal) << c.what;
    EXPECT_EQ(keys_equal(&c.b, &c.a, false), c.equal) << c.what << " (reversed)";
    EXPECT_EQ(keys_equal(&c.a, &c.b, true), c.equal_folded) << c.what << " (folded)";
    if (c.equal) EXPECT_EQ(kwo_hash::hash_value(&c.a, false), kwo_hash::hash_value(&c.b, false)) << c.what;
  }
}

TEST_F(CollectionKeys, StoredValues) {
  // Copy-in of a temporary leaves the temporary intact; an undefined value
  // is stored as !NULL; a move onto itself changes nothing.
  KWO_VARIABLE *t = KWO_StrToSTRING("text");
  {
    kwo_coll::StoredVar s(t);
    EXPECT_EQ(t->type, TYP_STRING);
    EXPECT_STREQ(t->value.str.s, "text");
    EXPECT_NE(s.var()->value.str.s, t->value.str.s);
    EXPECT_TRUE(s.var()->flags & VAR_DYNAMIC);
    EXPECT_FALSE(s.var()->flags & VAR_TEMPORARY);
    KWO_VarMove(s.var(), s.var());
    EXPECT_STREQ(s.var()->value.str.s, "text");
  }
  KWO_Deltmp(t);
  KWO_VARIABLE undef{};
  kwo_coll::StoredVar n(&undef);
  EXPECT_EQ(n.var()->type, TYP_UNDEFINED);
  EXPECT_EQ(n.var()->flags, VAR_NULL);
  kwo_coll::StoredVar copy(n);
  EXPECT_EQ(copy.var()->flags, VAR_NULL);
}

}  // namespace
