// Entries of the transform routines called directly by other areas: the
// matrix inversion kernels (status values, the untouched matrix of an empty
// call or a first zero pivot, results) and INTERPOLATE's exported entry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"

namespace {

struct Case {
  const char *name;
  std::vector<double> m;     // row-major, n x n
  int status;                // expected status
  std::vector<double> want;  // expected inverse (status 0 or 2), empty to skip
};

TEST(MatrixInvertKernels, DoubleAndFloatTable) {
  const std::vector<Case> cases = {
      {"2x2", {1, 2, 3, 4}, 0, {-2, 1, 1.5, -0.5}},
      {"swap", {0, 1, 1, 0}, 0, {0, 1, 1, 0}},
      {"3x3", {2, 0, 1, 1, 3, 0, 0, 1, 4}, 0, {12.0 / 25, 1.0 / 25, -3.0 / 25, -4.0 / 25, 8.0 / 25, 1.0 / 25,
                                            1.0 / 25, -2.0 / 25, 6.0 / 25}},
      {"small pivot", {1e-7, 0, 0, 1}, 2, {1e7, 0, 0, 1}},
      {"singular", {1, 2, 2, 4}, 1, {}},
  };
  for (const Case &c : cases) {
    const auto n = static_cast<KWO_LONG64>(std::lround(std::sqrt(static_cast<double>(c.m.size()))));
    std::vector<double> a = c.m, u(n), t(n);
    std::vector<KWO_LONG64> perm(n);
    EXPECT_EQ(KWO_MatrixInvert_d(a.data(), u.data(), t.data(), perm.data(), n), c.status) << c.name;
    std::vector<float> af(c.m.begin(), c.m.end()), uf(n), tf(n);
    EXPECT_EQ(KWO_MatrixInvert(af.data(), uf.data(), tf.data(), perm.data(), n), c.status) << c.name;
    for (size_t i = 0; i < c.want.size(); i++) {
      EXPECT_NEAR(a[i], c.want[i], 1e-12 * (1 + std::fabs(c.want[i]))) << c.name << " element " << i;
      EXPECT_NEAR(af[i], c.want[i], 1e-5 * (1 + std::fabs(c.want[i]))) << c.name << " element " << i;
    }
  }
}

TEST(MatrixInvertKernels, EmptyOrZeroFirstPivotLeavesMatrix) {
  double a[4] = {0, 0, 1, 1}, u[2] = {7, 7}, t[2] = {7, 7};
  KWO_LONG64 perm[2] = {9, 9};
  EXPECT_EQ(KWO_MatrixInvert_d(a, u, t, perm, 0), 0);
  EXPECT_EQ(KWO_MatrixInvert_d(a, u, t, perm, -3), 0);
  EXPECT_EQ(perm[0], 9);
  // Row 0 is all zeros: the first pivot is zero and nothing is changed.
  EXPECT_EQ(KWO_MatrixInvert_d(a, u, t, perm, 2), 1);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(a[3], 1);
}

TEST(MatrixInvertKernels, ComplexTwins) {
  // [[i, 0], [0, 2]] inverts to [[-i, 0], [0, 0.5]].
  KWO_DCOMPLEX a[4] = {{0, 1}, {0, 0}, {0, 0}, {2, 0}}, u[2], t[2];
  KWO_LONG64 perm[2];
  EXPECT_EQ(KWO_MatrixInvert_dc(a, u, t, perm, 2), 0);
  EXPECT_DOUBLE_EQ(a[0].r, 0);
  EXPECT_DOUBLE_EQ(a[0].i, -1);
  EXPECT_DOUBLE_EQ(a[3].r, 0.5);
  KWO_COMPLEX b[4] = {{0, 1}, {0, 0}, {0, 0}, {2, 0}}, uf[2], tf[2];
  EXPECT_EQ(KWO_MatrixInvert_c(b, uf, tf, perm, 2), 0);
  EXPECT_FLOAT_EQ(b[0].i, -1);
  EXPECT_FLOAT_EQ(b[3].r, 0.5f);
  KWO_COMPLEX z[1] = {{0, 0}};
  EXPECT_EQ(KWO_MatrixInvert_c(z, uf, tf, perm, 1), 1);
}

}  // namespace

// INTERPOLATE's exported entry as other areas call it: a null keyword vector.
namespace {

class InterpolateEntry : public kwo_test::TempSession {};

TEST_F(InterpolateEntry, NullKeywordVector) {
  KWO_VARIABLE *p = nullptr;
  auto *pd = reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, 3, 0, &p));
  pd[0] = 10, pd[1] = 20, pd[2] = 40;
  KWO_VARIABLE *x = nullptr;
  auto *xd = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, 0, &x));
  xd[0] = 0.5, xd[1] = 1.25, xd[2] = 5;  // the last is beyond the end: the edge sample
  KWO_VARIABLE *argv[2] = {p, x};
  KWO_VARIABLE *r = KWO_interpolate(2, argv, nullptr);
  ASSERT_TRUE(r->flags & VAR_ARRAY);
  ASSERT_EQ(r->type, TYP_FLOAT);
  const auto *rd = reinterpret_cast<const float *>(r->value.arr->data);
  EXPECT_FLOAT_EQ(rd[0], 15);
  EXPECT_FLOAT_EQ(rd[1], 25);
  EXPECT_FLOAT_EQ(rd[2], 40);
  KWO_VARIABLE *two[3] = {p, x, x};
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_interpolate(3, two, nullptr); }), KWO_M_INTERP_BADPARM);
}

}  // namespace
