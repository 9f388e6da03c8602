// The option words the Fourier procedures hand to their layer functions:
// MATHSTAT_140's transform chosen by kind, type code and dimension, with
// 10260, then 10009 with the block, then 10008, in that order; no layer call
// for a sine or cosine kind of a complex code; MATHSTAT_141 copying exactly
// the elements asked for from a block of our own format.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../modules/imsl/imslx/fft.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"

namespace {

using imslx::Word;
using namespace kwo_imsl;
using imsl_unit::undefined;
std::vector<imsl_unit::TracedCall> &calls = imsl_unit::traced();

class ImslFft : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imsl_unit::start_kit(); }
  void TearDown() override {
    imslx::option_trace = nullptr;
    calls.clear();
    KWO_TempPoolReset();
  }
  static void *vec(int type, KWO_MEMINT n, KWO_VARIABLE **v) {
    return KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, v);
  }
  // Runs MATHSTAT_140 with its ten arguments and keeps the traced calls of
  // transforms (the first enter of the process also sets error options).
  static void run140(std::vector<KWO_VARIABLE *> argv) {
    calls.clear();
    imslx::option_trace = imsl_unit::trace;
    try {
      mathstat_140(static_cast<int>(argv.size()), argv.data(), nullptr);
    } catch (...) {
      // a block refused by the layer after the words were traced
    }
    imslx::option_trace = nullptr;
    std::vector<imsl_unit::TracedCall> kept;
    for (const imsl_unit::TracedCall &c : calls)
      if (c.function.find("fft") != std::string::npos) kept.push_back(c);
    calls = kept;
  }
};

TEST_F(ImslFft, TwoDimensionalComplexPassesOnlyTheResult) {
  KWO_VARIABLE *x, *q, *status = KWO_GettmpLong(7);
  auto *xd = static_cast<std::complex<float> *>(vec(TYP_COMPLEX, 6, &x));
  for (int i = 0; i < 6; ++i) xd[i] = {static_cast<float>(i), 1.0f};
  auto *qd = static_cast<std::complex<float> *>(vec(TYP_COMPLEX, 6, &q));
  run140({KWO_GettmpLong(6), status, x, KWO_GettmpLong(2), KWO_GettmpLong(3), KWO_GettmpLong(2), undefined(),
          undefined(), KWO_GettmpLong(0), q});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "imsl_c_fft_2d_complex");
  ASSERT_EQ(calls[0].words.size(), 2u);
  EXPECT_EQ(calls[0].words[0].i, IMSL_RETURN_USER);
  EXPECT_EQ(calls[0].words[1].p, static_cast<void *>(qd));
  EXPECT_EQ(status->value.l, 0);
  EXPECT_FLOAT_EQ(qd[0].real(), 15.0f);  // the sum of the six values
  EXPECT_FLOAT_EQ(qd[0].imag(), 6.0f);
}

TEST_F(ImslFft, BlockBeforeDirection) {
  KWO_VARIABLE *x, *q, *b, *status = KWO_GettmpLong(7);
  vec(TYP_DOUBLE, 4, &x);
  vec(TYP_DOUBLE, 4, &q);
  void *bd = vec(TYP_BYTE, 16, &b);
  run140({KWO_GettmpLong(5), status, x, KWO_GettmpLong(4), undefined(), KWO_GettmpLong(1), b, KWO_GettmpLong(0),
          KWO_GettmpLong(2), q});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "imsl_d_fft_cosine");
  const std::vector<Word> &w = calls[0].words;
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].i, IMSL_RETURN_USER);
  EXPECT_EQ(w[2].i, IMSL_FFT_PARAMS);
  EXPECT_EQ(w[3].p, bd);
  EXPECT_EQ(w[4].kind, Word::Int);
  EXPECT_EQ(w[4].i, IMSL_FFT_BACKWARD);
}

TEST_F(ImslFft, SineOfAComplexCodeCallsNothing) {
  KWO_VARIABLE *x, *q, *status = KWO_GettmpLong(7);
  vec(TYP_DCOMPLEX, 4, &x);
  auto *qd = static_cast<std::complex<double> *>(vec(TYP_DCOMPLEX, 4, &q));
  qd[0] = 9.0;
  run140({KWO_GettmpLong(9), status, x, KWO_GettmpLong(4), undefined(), KWO_GettmpLong(1), undefined(), undefined(),
          KWO_GettmpLong(1), q});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(status->value.l, 0);
  EXPECT_EQ(qd[0], 9.0);
}

TEST_F(ImslFft, InitCopiesTheElementsAskedFor) {
  KWO_VARIABLE *b, *status = KWO_GettmpLong(7);
  auto *bd = static_cast<unsigned char *>(vec(TYP_BYTE, 600, &b));
  std::memset(bd, 0xee, 600);
  std::vector<KWO_VARIABLE *> argv{KWO_GettmpLong(9), status, KWO_GettmpLong(16), KWO_GettmpLong(70),
                                   KWO_GettmpLong(0), b};
  mathstat_141(6, argv.data(), nullptr);
  EXPECT_EQ(status->value.l, 0);
  uint32_t head[4];
  std::memcpy(head, bd, 16);
  EXPECT_EQ(head[0], 0x5446574bu);
  EXPECT_EQ(head[1], 4u);  // complex
  EXPECT_EQ(head[2], 8u);  // double elements
  EXPECT_EQ(head[3], 16u);
  for (int i = 16; i < 560; ++i) ASSERT_EQ(bd[i], 0) << i;
  for (int i = 560; i < 600; ++i) ASSERT_EQ(bd[i], 0xee) << i;
}

}  // namespace
