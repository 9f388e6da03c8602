// The min-max search offered to other routines (KWO_VarMinMax): addresses of
// the first minimum and maximum, NaN handling, strings, thread-pool splits
// and the refusal of non-simple types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "runtime/longjump.h"

namespace {

class Arrays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // The vectors under test are temporaries that no test frees, so the pool is emptied before and
  // after each test.
  void SetUp() override { KWO_TempPoolReset(); }
  void TearDown() override { KWO_TempPoolReset(); }
};

// KWO_ARR_INI_NOP leaves the elements unset and the copy fills them as raw bytes, so T must be the
// plain C type that matches the type code.
template <class T> KWO_VARIABLE *vector_of(int type, const std::vector<T> &vals) {
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempVector(type, static_cast<KWO_MEMINT>(vals.size()), KWO_ARR_INI_NOP, &v);
  std::memcpy(d, vals.data(), vals.size() * sizeof(T));
  return v;
}

// Positions (in elements) of the minimum and maximum found.
template <class T> std::pair<KWO_MEMINT, KWO_MEMINT> minmax_pos(KWO_VARIABLE *v, int nan, KWO_TPOOL_PARAMS *tp) {
  char *mn = nullptr, *mx = nullptr;
  KWO_VarMinMax(v, &mn, &mx, nan, tp);
  const char *data = reinterpret_cast<const char *>(v->value.arr->data);
  // The search returns addresses inside the array's own data, so the byte distance divided by the
  // element size is the index: a float found 12 bytes in is element 3.
  return {(mn - data) / static_cast<KWO_MEMINT>(sizeof(T)), (mx - data) / static_cast<KWO_MEMINT>(sizeof(T))};
}

// With flag 0 NaNs are passed over but infinities count: {1, inf, -inf} gives positions 2 and 1.
// With flag 1 infinities are passed over too, which leaves the 1 at position 0 as both. When no
// value qualifies, both positions are 0.
TEST_F(Arrays, VarMinMaxFindsFirstOccurrences) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    std::vector<float> vals;
    int nan;
    KWO_MEMINT want_min, want_max;
  } cases[] = {
      {{3, 7, 7, 1, 1}, 0, 3, 1},
      {{nan, 2, nan, 5}, 0, 1, 3},
      {{1, inf, -inf}, 0, 2, 1},
      {{1, inf, -inf}, 1, 0, 0},
      {{nan, nan}, 0, 0, 0},
      {{inf, nan}, 1, 0, 0},
  };
  for (const Case &c : cases) {
    auto got = minmax_pos<float>(vector_of<float>(TYP_FLOAT, c.vals), c.nan, nullptr);
    EXPECT_EQ(got.first, c.want_min);
    EXPECT_EQ(got.second, c.want_max);
  }
}

TEST_F(Arrays, VarMinMaxSplitMatchesDirect) {
  KWO_TPOOL_STATE st;
  // The pool settings outlive the test, so the thread count is kept here and put back at the end.
  KWO_TpoolGetState(&st);
  KWO_TPOOL_SETTINGS s{};
  s.nthreads_present = 1;
  for (int threads : {3, 10}) {
    s.nthreads = threads;
    KWO_TpoolConfigure(&s);
    std::vector<KWO_LONG> vals(1001, 5);
    // The repeated extremes lie far apart, so several parts of a split can each find one, and
    // joining the parts must keep the earliest: 3 for the maximum, 600 for the minimum.
    vals[3] = vals[500] = vals[900] = 9;
    vals[600] = vals[1000] = -2;
    KWO_VARIABLE *v = vector_of<KWO_LONG>(TYP_LONG, vals);
    KWO_TPOOL_PARAMS split{0, 1, 0, 0, 1, 0};   // minimum of 1, raised to the thread count
    KWO_TPOOL_PARAMS direct{1, 0, 0, 1, 0, 0};  // TPOOL_NOTHREAD
    auto a = minmax_pos<KWO_LONG>(v, 0, &split);
    auto b = minmax_pos<KWO_LONG>(v, 0, &direct);
    EXPECT_EQ(a.first, 600);
    EXPECT_EQ(a.second, 3);
    EXPECT_EQ(a, b);
  }
  s.nthreads = st.nthreads;
  KWO_TpoolConfigure(&s);
}

TEST_F(Arrays, VarMinMaxStringsAndRefusals) {
  KWO_VARIABLE *v = nullptr;
  KWO_STRING *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, 4, KWO_ARR_INI_ZERO, &v));
  const char *texts[4] = {"b", "Z", "c", "c"};  // byte order: "Z" sorts before "b"
  for (int i = 0; i < 4; i++) KWO_StrStore(&s[i], texts[i]);
  auto p = minmax_pos<KWO_STRING>(v, 0, nullptr);
  EXPECT_EQ(p.first, 1);
  EXPECT_EQ(p.second, 2);

  KWO_VARIABLE undef{};
  char *mn, *mx;
  // Stays 0 if nothing is thrown, so the check below fails for a missing refusal as well as for a
  // wrong code.
  int code = 0;
  try {
    KWO_VarMinMax(&undef, &mn, &mx, 0, nullptr);
  } catch (const kwo::LongJump &) {
    code = KWO_MessageGlobalErrstate()->code;
  }
  EXPECT_EQ(code, KWO_M_UNDEFVAR);
}

}  // namespace
