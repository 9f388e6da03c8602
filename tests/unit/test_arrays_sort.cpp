// The value comparison offered to the value methods (KWO_VarCompare) and the
// index-sort entry's modes that SORT itself does not expose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo_test_env.h"

namespace {

using ArraysSort = kwo_test::TempSession;

// The element bytes are copied unconverted, so T must have the size and layout of the given type
// code.
template <class T> KWO_VARIABLE *vector_of(int type, const std::vector<T> &vals) {
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempVector(type, static_cast<KWO_MEMINT>(vals.size()), KWO_ARR_INI_NOP, &v);
  std::memcpy(d, vals.data(), vals.size() * sizeof(T));
  return v;
}

// A comparison of two scalars yields a scalar and one with an array yields an array; VAR_ARRAY
// tells which member of the value union is valid. Both come back as a vector, so one form of check
// serves all cases.
std::vector<KWO_INT> ints_of(KWO_VARIABLE *r) {
  EXPECT_EQ(r->type, TYP_INT);
  if (!(r->flags & VAR_ARRAY)) return {r->value.i};
  const KWO_INT *p = reinterpret_cast<const KWO_INT *>(r->value.arr->data);
  return std::vector<KWO_INT>(p, p + r->value.arr->n_elts);
}

TEST_F(ArraysSort, VarCompareThreeWay) {
  KWO_VARIABLE *argv[2] = {vector_of<KWO_INT>(TYP_INT, {1, 5, 3}), KWO_GettmpInt(3)};
  EXPECT_EQ(ints_of(KWO_VarCompare(2, argv, nullptr)), (std::vector<KWO_INT>{-1, 1, 0}));
  // NaN is neither below nor above 1, and the three-way result is then 0, the same as for equal
  // values.
  KWO_VARIABLE *nanv[2] = {KWO_GettmpFloat(NAN), KWO_GettmpFloat(1.0f)};
  EXPECT_EQ(ints_of(KWO_VarCompare(2, nanv, nullptr)), (std::vector<KWO_INT>{0}));
  KWO_VARIABLE *strs[2] = {KWO_StrToSTRING("B"), KWO_StrToSTRING("a")};
  EXPECT_EQ(ints_of(KWO_VarCompare(2, strs, nullptr)), (std::vector<KWO_INT>{-1}));
}

TEST_F(ArraysSort, SortIndicesModesAndLimit) {
  KWO_VARIABLE *v = vector_of<double>(TYP_DOUBLE, {4.0, 3.0, 2.0, 1.0});
  // The limit cuts the input, not the sorted result: only 4 and 3 are sorted, giving indices 1, 0.
  // The two smallest of all four values would be 3, 2.
  KWO_LONG64 limit = 2;
  KWO_VARIABLE *r = KWO_SortIndices(v, 1, nullptr, &limit, 0);
  ASSERT_EQ(r->type, TYP_LONG);
  ASSERT_EQ(r->value.arr->n_elts, 2);
  const KWO_LONG *p = reinterpret_cast<const KWO_LONG *>(r->value.arr->data);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 0);
  KWO_VARIABLE *r64 = KWO_SortIndices(v, 2, nullptr, nullptr, 0);
  ASSERT_EQ(r64->type, TYP_LONG64);
  const KWO_LONG64 *q = reinterpret_cast<const KWO_LONG64 *>(r64->value.arr->data);
  EXPECT_EQ((std::vector<KWO_LONG64>(q, q + 4)), (std::vector<KWO_LONG64>{3, 2, 1, 0}));
}

}  // namespace
