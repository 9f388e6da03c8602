// An interrupt pending while HOUGH or RADON runs ends the kernel at its next
// poll: the transform holds what was accumulated so far and the interrupt
// stays pending for the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"

namespace {

class ImageInterrupt : public kwo_test::TempSession {
 protected:
  void TearDown() override {
    KWO_ExecRequest = 0;
    KWO_InterpRunState = KWO_RUN_NORMAL;
    kwo_test::TempSession::TearDown();
  }
};

typedef KWO_VARIABLE *(*Fn)(int, KWO_VARIABLE **, char *);

// The routine's result for a 40 x 30 FLOAT image of ones, and its first dimension.
std::vector<float> run(const char *name, KWO_MEMINT *n0 = nullptr) {
  KWO_SYSFUN_DEF2 *rec = KWO_SysRtnLookupStr(1, name);
  EXPECT_NE(rec, nullptr);
  const KWO_MEMINT dims[2] = {40, 30};
  KWO_VARIABLE *img;
  float *d = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &img));
  for (int i = 0; i < 40 * 30; i++) d[i] = 1;
  KWO_VARIABLE *argv[1] = {img};
  KWO_VARIABLE *res = reinterpret_cast<Fn>(rec->funct_addr)(1, argv, nullptr);
  const float *r = reinterpret_cast<const float *>(res->value.arr->data);
  std::vector<float> out(r, r + res->value.arr->n_elts);
  if (n0) *n0 = res->value.arr->dim[0];
  KWO_Deltmp(res);
  KWO_Deltmp(img);
  return out;
}

double total(const std::vector<float> &v) {
  double s = 0;
  for (float x : v) s += x;
  return s;
}

TEST_F(ImageInterrupt, HoughReturnsTheRowsFinished) {
  const double full = total(run("HOUGH"));
  KWO_BailOut(1);
  const double part = total(run("HOUGH"));
  EXPECT_NE(KWO_BailOut(0), 0) << "the interrupt stays pending";
  // One row of 40 pixels voted, one vote per angle each, before the poll.
  KWO_ExecRequest = 0;
  EXPECT_GT(part, 0);
  EXPECT_LT(part, full / 10);
  EXPECT_NEAR(full / part, 30.0, 0.5);
}

// Angles are done in order (in chunks when the pool shares them out): the
// first angle is complete, the last one untouched.
TEST_F(ImageInterrupt, RadonReturnsTheAnglesFinished) {
  KWO_MEMINT nt = 0;
  const std::vector<float> full = run("RADON", &nt);
  KWO_BailOut(1);
  const std::vector<float> part = run("RADON");
  EXPECT_NE(KWO_BailOut(0), 0);
  KWO_ExecRequest = 0;
  ASSERT_EQ(part.size(), full.size());
  double first = 0, last = 0, first_full = 0;
  for (size_t j = 0; j < part.size() / nt; j++) {
    first += part[j * nt];
    first_full += full[j * nt];
    last += part[j * nt + nt - 1];
  }
  EXPECT_GT(first, 0);
  EXPECT_EQ(first, first_full);
  EXPECT_EQ(last, 0);
  EXPECT_LT(total(part), total(full));
}

}  // namespace
