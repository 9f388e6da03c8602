// Text orientation: the default up direction of a baseline, and the
// rotation that takes the default frame (+X along the baseline, +Y up) onto
// the orthonormal frame of BASELINE and UPDIR.
#include <gtest/gtest.h>

#include <cmath>

#include "kwo/oannotation.h"
#include "kwo_test_env.h"

namespace {

class TextOrient : public kwo_test::TempSession {};

TEST_F(TextOrient, DefaultUpdir) {
  struct Case {
    float b[3], u[3];
  } cases[] = {{{1, 0, 0}, {0, 1, 0}},  {{-2, 1, 0}, {0, -1, 0}}, {{0, 0, 0}, {0, -1, 0}}, {{1, 1, 0}, {0, 1, 0}},
               {{0.1f, 3, 0}, {-1, 0, 0}}, {{0, -3, 1}, {1, 0, 0}}, {{0, 1, 5}, {0, 1, 0}}};
  for (const Case &c : cases) {
    float u[3];
    igTextDefaultUpdir(c.b, u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], c.u[i]) << c.b[0] << "," << c.b[1] << "," << c.b[2];
  }
}

// Row vector p times m.
void apply(const double m[16], const double p[3], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j];
}

TEST_F(TextOrient, MatrixTurnsDefaultFrameOntoBaselineAndUp) {
  struct Case {
    double b[3], u[3];
  } cases[] = {{{0, 1, 0}, {-1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{1, 1, 0}, {-1, 1, 0}},
               {{0, 0, 1}, {0, 1, 0}},  {{1, 2, 3}, {0, 0, 1}},  {{1, 0, 0}, {0, 0, 1}},   {{2, 0, 0}, {1, 3, 0}}};
  for (const Case &c : cases) {
    double m[16], b[3], u[3];
    ASSERT_EQ(igTextOrthoFrame(c.b, c.u, 1, 0, b, u), 1);
    igTextOrientationMatrix(c.b, c.u, 1, 0, m);
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    double mx[3], my[3];
    apply(m, x, mx);
    apply(m, y, my);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mx[i], b[i], 1e-6) << "baseline " << c.b[0] << "," << c.b[1] << "," << c.b[2];
      EXPECT_NEAR(my[i], u[i], 1e-6) << "up " << c.u[0] << "," << c.u[1] << "," << c.u[2];
    }
    EXPECT_NEAR(b[0] * u[0] + b[1] * u[1] + b[2] * u[2], 0.0, 1e-12);
  }
  // The default frame gives the identity; floats are read as floats.
  const float fb[3] = {1, 0, 0}, fu[3] = {0, 1, 0};
  double m[16];
  igTextOrientationMatrix(fb, fu, 0, 0, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0 : 0.0);
}

TEST_F(TextOrient, ParallelVectorsGiveTheDefaultFrame) {
  const double b[3] = {1, 1, 0}, u[3] = {2, 2, 0};
  double ob[3], ou[3];
  EXPECT_EQ(igTextOrthoFrame(b, u, 1, 0, ob, ou), 0);
  EXPECT_EQ(ob[0], 1.0);
  EXPECT_EQ(ou[1], 1.0);
  // On glass the z components are dropped.
  const double gb[3] = {0, 0, 1}, gu[3] = {0, 1, 0};
  EXPECT_EQ(igTextOrthoFrame(gb, gu, 1, 1, ob, ou), 1);
  EXPECT_EQ(ob[0], 1.0);
  EXPECT_EQ(ob[2], 0.0);
}

}  // namespace
