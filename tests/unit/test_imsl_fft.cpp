// The option words the Fourier procedures hand to their layer functions:
// MATHSTAT_140's transform chosen by kind, type code and dimension, with
// 10260, then 10009 with the block, then 10008, in that order; no layer call
// for a sine or cosine kind of a complex code; MATHSTAT_141 copying exactly
// the elements asked for from a block of our own format.
#include <gtest/gtest.h>

#include <cmath>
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

namespace {

// The transforms on input that is not aligned as FFTW's plans want (the
// plans kept for aligned input must not be run on it) and in place (the
// output the same memory as the input) agree with the aligned call.
TEST(ImslFftLayout, UnalignedAndInPlaceInputAgree) {
  for (int n : {1, 2, 7, 64, 1000, 4096}) {
    std::vector<double> store(static_cast<size_t>(n) * 2 + 4);
    double *aligned = store.data(), *odd = store.data() + n + 3;
    if (reinterpret_cast<uintptr_t>(aligned) % 16) std::swap(aligned, odd);
    for (int i = 0; i < n; ++i) aligned[i] = odd[i] = std::sin(0.37 * i) + 0.1 * i;
    for (bool back : {false, true}) {
      std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(nullptr)};
      if (back) w.push_back(Word::integer(IMSL_FFT_BACKWARD));
      std::vector<double> want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
      w[1] = Word::address(want.data());
      ASSERT_NE(imsl_d_fft_real(n, aligned, {w.data(), w.size()}), nullptr);
      w[1] = Word::address(got.data());
      ASSERT_NE(imsl_d_fft_real(n, odd, {w.data(), w.size()}), nullptr);
      for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << "n " << n << " back " << back << " i " << i;
      std::vector<double> same(odd, odd + n);
      w[1] = Word::address(same.data());
      ASSERT_NE(imsl_d_fft_real(n, same.data(), {w.data(), w.size()}), nullptr);
      for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(same[i], want[i]) << "in place, n " << n << " i " << i;
    }
    std::vector<std::complex<double>> cstore(static_cast<size_t>(n) + 1);
    auto *cz = reinterpret_cast<std::complex<double> *>(reinterpret_cast<char *>(cstore.data()) + 8);
    std::vector<std::complex<double>> cal(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) cal[i] = {aligned[i], -0.5 * aligned[i]};
    std::memcpy(static_cast<void *>(cz), cal.data(), sizeof(cal[0]) * n);
    std::vector<std::complex<double>> cw(static_cast<size_t>(n)), cg(static_cast<size_t>(n));
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(cw.data())};
    ASSERT_NE(imsl_z_fft_complex(n, cal.data(), {w.data(), w.size()}), nullptr);
    w[1] = Word::address(cg.data());
    ASSERT_NE(imsl_z_fft_complex(n, cz, {w.data(), w.size()}), nullptr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(cg[i], cw[i]) << "complex n " << n << " i " << i;
  }
}

}  // namespace
