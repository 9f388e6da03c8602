// Plain buffer products used by other areas: R = P # Q over raw buffers.
#include <gtest/gtest.h>

#include <vector>

#include "kwo.h"

namespace {

TEST(MatrixMultBuffers, DoubleProductTable) {
  // P: 3 rows (inner) of 2 columns; Q: 2 rows of 3; R: 2 rows of 2.
  const std::vector<double> P = {1, 2, 3, 4, 5, 6};
  const std::vector<double> Q = {1, 0, -1, 2, 1, 0};
  std::vector<double> R(4, -99.0);
  KWO_MatrixMult_d(2, 3, 2, P.data(), Q.data(), R.data());
  // R[i*2 + j] = sum_k Q[i*3 + k] * P[k*2 + j]
  EXPECT_EQ(R, (std::vector<double>{1 - 5, 2 - 6, 2 + 3, 4 + 4}));
}

TEST(MatrixMultBuffers, AscendingSumOrder) {
  // (1e16 + 1) - 1e16 is 0 in double when summed in ascending k; in float,
  // 1e8 + 1 rounds to 1e8 the same way.
  const std::vector<double> Pd = {1e16, 1, -1e16};
  const std::vector<double> Qd = {1, 1, 1};
  double rd = -1;
  KWO_MatrixMult_d(1, 3, 1, Pd.data(), Qd.data(), &rd);
  EXPECT_EQ(rd, 0.0);
  const std::vector<float> Pf = {1e8f, 1, -1e8f};
  const std::vector<float> Qf = {1, 1, 1};
  float rf = -1;
  KWO_MatrixMult(1, 3, 1, Pf.data(), Qf.data(), &rf);
  EXPECT_EQ(rf, 0.0f);
}

TEST(MatrixMultBuffers, NoRowsWritesNothing) {
  const double P[2] = {1, 2};
  double R[2] = {7, 7};
  KWO_MatrixMult_d(2, 1, 0, P, P, R);
  EXPECT_EQ(R[0], 7);
  EXPECT_EQ(R[1], 7);
}

}  // namespace
