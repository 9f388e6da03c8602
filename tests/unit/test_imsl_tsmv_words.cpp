// The exact option words the time-series and multivariate procedures hand to
// their layer functions: options that count by presence, addresses of the
// procedure's own copies, partner words read from other arguments, reals
// widened after an option code, and the second call that only a given
// output runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"

namespace {

using imslx::Word;
using namespace kwo_imsl;

std::vector<imsl_unit::TracedCall> &calls = imsl_unit::traced();

class ImslTsmvWords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imsl_unit::start_kit(); }
  void TearDown() override {
    imslx::option_trace = nullptr;
    calls.clear();
    KWO_TempPoolReset();
  }
  // Runs a procedure and answers the traced calls (function and words).
  template <typename P>
  std::vector<imsl_unit::TracedCall> run(P procedure, std::vector<KWO_VARIABLE *> argv) {
    calls.clear();
    imslx::option_trace = imsl_unit::trace;
    try {
      procedure(static_cast<int>(argv.size()), argv.data(), nullptr);
    } catch (...) {
      // a layer refusal raised after the words were traced
    }
    imslx::option_trace = nullptr;
    // (the first call of the process also installs the error options)
    std::vector<imsl_unit::TracedCall> layer;
    // Filtering by name keeps the order of the remaining calls, so c[0] and c[1] are the
    // procedure's first and second layer call whether or not this test is the first in the
    // process.
    for (const auto &c : calls)
      if (c.function.find("error_options") == std::string::npos) layer.push_back(c);
    return layer;
  }
  // The index is the argument number and n the argument count the procedure receives, so a test
  // fills just the slots it gives and the rest count as not given.
  static std::vector<KWO_VARIABLE *> undefined(int n) {
    std::vector<KWO_VARIABLE *> v;
    for (int k = 0; k < n; ++k) {
      KWO_VARIABLE *u = KWO_Gettmp();
      u->type = TYP_UNDEFINED;
      v.push_back(u);
    }
    return v;
  }
  template <typename T>
  static KWO_VARIABLE *vec(int type, KWO_MEMINT n, T **data = nullptr) {
    KWO_VARIABLE *v = nullptr;
    T *d = reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v));
    if (data) *data = d;
    return v;
  }
};

// "i:14280", "r:0.5", "a" (any address) or "a=" with the address expected.
void expect_words(const std::vector<Word> &w, const std::vector<std::string> &want,
                  const std::vector<const void *> &addresses = {}) {
  ASSERT_EQ(w.size(), want.size());
  size_t next = 0;
  for (size_t k = 0; k < w.size(); ++k) {
    const std::string &s = want[k];
    if (s[0] == 'i') {
      EXPECT_EQ(w[k].kind, Word::Int) << k;
      EXPECT_EQ(w[k].i, std::stol(s.substr(2))) << k;
    } else if (s[0] == 'r') {
      EXPECT_EQ(w[k].kind, Word::Real) << k;
      EXPECT_EQ(w[k].r, std::stod(s.substr(2))) << k;
    } else {
      EXPECT_EQ(w[k].kind, Word::Addr) << k;
      if (s == "a=") {
        // An address is used up by an "a=" entry but not by a plain "a". If the list is too short,
        // at throws and the test fails.
        EXPECT_EQ(w[k].p, addresses.at(next++)) << k;
      }
    }
  }
}

// Arguments 10, 11 and 13 are 0 and the bare codes 10930, 13340 and 12700 are still expected, so
// presence counts. The mean is argument 18, and 16051 must carry an address other than its data.
// The single call shows that the count in argument 9 alone starts no forecast.
TEST_F(ImslTsmvWords, ArmaPassesPresenceOptionsAndALocalCopyOfTheMeanAndNoForecastWithoutItsOutput) {
  auto a = undefined(29);
  double *mean = nullptr;
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 40);
  a[3] = KWO_GettmpLong(1);
  a[4] = KWO_GettmpLong(0);
  a[5] = KWO_GettmpLong(40);
  a[9] = KWO_GettmpLong(6);  // a forecast count, unused without argument 24
  a[10] = KWO_GettmpLong(0);
  a[11] = KWO_GettmpLong(0);
  a[13] = KWO_GettmpLong(0);
  a[18] = vec<double>(TYP_DOUBLE, 1, &mean);
  a[28] = vec<double>(TYP_DOUBLE, 2);
  const auto c = run(mathstat_103, a);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].function, "imsls_d_arma");
  expect_words(c[0].words, {"i:14280", "a", "a", "a", "i:10930", "i:13340", "i:12700", "i:16051", "a"});
  EXPECT_NE(c[0].words.back().p, mean);  // the procedure's own copy
}

// Giving argument 24 has two effects: the fit also gets 16056 with an address, and a forecast call
// follows it.
TEST_F(ImslTsmvWords, ArmaWithItsForecastOutputFitsWithAModelThenForecastsFromIt) {
  auto a = undefined(29);
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  double *z = nullptr;
  a[2] = vec<double>(TYP_DOUBLE, 40, &z);
  // Replaces the zeros from vec by a varying series, 0, 7, 3, 10, 6 and on with period 11. The
  // forecast needs the fit to return: a refusal there would be swallowed by run and leave c with
  // one entry.
  for (int t = 0; t < 40; ++t) z[t] = (t * 7) % 11;
  a[3] = KWO_GettmpLong(1);
  a[4] = KWO_GettmpLong(1);
  a[5] = KWO_GettmpLong(40);
  a[6] = KWO_GettmpLong(1);
  a[9] = KWO_GettmpLong(2);
  a[24] = vec<double>(TYP_DOUBLE, 8);
  a[28] = vec<double>(TYP_DOUBLE, 3);
  const auto c = run(mathstat_103, a);
  ASSERT_EQ(c.size(), 2u);
  expect_words(c[0].words, {"i:14280", "a", "a", "a", "i:16056", "a"});
  EXPECT_EQ(c[1].function, "imsls_d_arma_forecast");
  expect_words(c[1].words, {"i:14280", "a", "i:10210", "i:1"});
}

// The "a=" ties the word after 30004 to the data of argument 6 itself, so passing a copy would
// fail here. The value 2 of argument 7 follows it.
TEST_F(ImslTsmvWords, AutocorrelationStandardErrorsTakeTheirAddressAndMethod) {
  auto a = undefined(11);
  double *se = nullptr;
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 10);
  a[3] = KWO_GettmpLong(3);
  a[4] = KWO_GettmpLong(10);
  a[6] = vec<double>(TYP_DOUBLE, 3, &se);
  a[7] = KWO_GettmpLong(2);
  a[10] = vec<double>(TYP_DOUBLE, 4);
  const auto c = run(mathstat_255, a);
  ASSERT_EQ(c.size(), 1u);
  expect_words(c[0].words, {"i:14280", "a", "i:30004", "a=", "i:2"}, {se});
}

// The same arguments run twice with only argument 6 changed: 0 ends the list after the shift, 3
// adds 25000. The shift 1.25 is exact in float, so the widened word compares equal. Argument 4,
// the 0.5, is not among the option words.
TEST_F(ImslTsmvWords, BoxCoxEndsAfterTheShiftWhenNotInverse) {
  auto a = undefined(8);
  a[0] = KWO_GettmpLong(4);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<float>(TYP_FLOAT, 3);
  a[3] = KWO_GettmpLong(3);
  a[4] = KWO_GettmpFloat(0.5f);
  a[5] = KWO_GettmpFloat(1.25f);
  a[6] = KWO_GettmpLong(0);
  a[7] = vec<float>(TYP_FLOAT, 3);
  expect_words(run(mathstat_251, a).at(0).words, {"i:14280", "a", "i:14560", "r:1.25"});
  a[6] = KWO_GettmpLong(3);
  expect_words(run(mathstat_251, a).at(0).words, {"i:14280", "a", "i:14560", "r:1.25", "i:25000"});
}

// The float 0.5 of argument 14 arrives as a real word and goes first, ahead of the group that uses
// argument 8. That group, after 25920, is the value 1 and three addresses, the first being
// argument 8's own data.
TEST_F(ImslTsmvWords, KalmanWidensItsToleranceAndPassesTheUpdateGroup) {
  auto a = undefined(17);
  a[0] = KWO_GettmpLong(4);
  a[1] = KWO_GettmpLong(7);
  a[2] = KWO_GettmpLong(2);
  a[3] = vec<float>(TYP_FLOAT, 2);
  a[4] = vec<float>(TYP_FLOAT, 4);
  a[5] = vec<KWO_LONG>(TYP_LONG, 1);
  a[6] = vec<float>(TYP_FLOAT, 1);
  a[7] = vec<float>(TYP_FLOAT, 1);
  float *y = nullptr;
  a[8] = vec<float>(TYP_FLOAT, 1, &y);
  a[9] = vec<float>(TYP_FLOAT, 2);
  a[10] = vec<float>(TYP_FLOAT, 1);
  a[11] = KWO_GettmpLong(1);
  a[12] = vec<float>(TYP_FLOAT, 4);
  a[14] = KWO_GettmpFloat(0.5f);
  const auto c = run(mathstat_312, a);
  ASSERT_EQ(c.size(), 1u);
  expect_words(c[0].words, {"i:15040", "r:0.5", "i:25920", "i:1", "a=", "a", "a", "i:40015", "a"}, {y});
}

// The three values in argument 8 do not stay together: 3 comes first, then the address of argument
// 7's indices, then -1 and 0. Argument 10 is 0 and 20460 is still expected.
TEST_F(ImslTsmvWords, DiscriminantIndicesInterleaveTheVariableColumns) {
  auto a = undefined(24);
  KWO_LONG *ind = nullptr, *three = nullptr;
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 12);
  a[3] = KWO_GettmpLong(4);
  a[4] = KWO_GettmpLong(2);
  a[5] = KWO_GettmpLong(3);
  a[6] = KWO_GettmpLong(2);
  a[7] = vec<KWO_LONG>(TYP_LONG, 2, &ind);
  a[8] = vec<KWO_LONG>(TYP_LONG, 3, &three);
  three[0] = 3, three[1] = -1, three[2] = 0;
  a[10] = KWO_GettmpLong(0);
  const auto c = run(mathstat_281, a);
  ASSERT_EQ(c.size(), 1u);
  expect_words(c[0].words, {"i:15470", "i:4", "i:20443", "i:3", "a=", "i:-1", "i:0", "i:20460"}, {ind});
}

// Argument 4 is 0 and 15820 is still expected. It must stand after the output's pair, so a list
// with the flag first fails.
TEST_F(ImslTsmvWords, PrincipalComponentsCorrelationFlagFollowsTheOutput) {
  auto a = undefined(12);
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 4);
  a[3] = KWO_GettmpLong(2);
  a[4] = KWO_GettmpLong(0);
  a[11] = vec<double>(TYP_DOUBLE, 2);
  expect_words(run(mathstat_175, a).at(0).words, {"i:14280", "a", "i:15820"});
}

// No other argument is 99, so a word made from argument 11 would lengthen the list of four and
// fail the size check.
TEST_F(ImslTsmvWords, KMeansIgnoresArgumentEleven) {
  auto a = undefined(16);
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 8);
  a[3] = KWO_GettmpLong(2);
  a[4] = KWO_GettmpLong(4);
  a[5] = KWO_GettmpLong(2);
  a[6] = vec<double>(TYP_DOUBLE, 4);
  a[7] = KWO_GettmpLong(2);
  a[11] = KWO_GettmpLong(99);
  a[15] = vec<KWO_LONG>(TYP_LONG, 4);
  expect_words(run(mathstat_153, a).at(0).words, {"i:15470", "i:2", "i:14280", "a"});
}

// The words after 20680 come from arguments 31 to 33. Only 32 is given, as 0, so they read -1, 0,
// -1. Arguments 37 and 39 are given without 41, so the calls end with the fit, and 20684 is not
// among its words.
TEST_F(ImslTsmvWords, SurvivalFillsAbsentResponseColumnsAndMakesNoEstimatesWithoutTheirOutput) {
  auto a = undefined(44);
  double *x = nullptr;
  a[0] = KWO_GettmpLong(5);
  a[1] = KWO_GettmpLong(7);
  a[2] = vec<double>(TYP_DOUBLE, 8, &x);
  for (int i = 0; i < 8; ++i) x[i] = 1 + i % 3;
  a[19] = KWO_GettmpLong(4);
  a[20] = KWO_GettmpLong(0);
  a[22] = KWO_GettmpLong(0);
  a[27] = KWO_GettmpLong(4);
  a[30] = KWO_GettmpLong(2);
  a[32] = KWO_GettmpLong(0);
  a[37] = KWO_GettmpLong(2);  // estimate arguments, unused without argument 41
  a[39] = KWO_GettmpLong(3);
  a[43] = vec<KWO_LONG>(TYP_LONG, 1);
  // The design's options alone first count the parameters, then the fit gets them.
  const auto c = run(mathstat_284, a);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].function, "survival_parameters");
  expect_words(c[0].words, {"i:15470", "i:2", "i:20680", "i:-1", "i:0", "i:-1"});
  EXPECT_EQ(c[1].function, "imsls_d_survival_glm");
  expect_words(c[1].words, {"i:15470", "i:2", "i:20680", "i:-1", "i:0", "i:-1"});
}

// Survival fits: every option given (12 the effects, one of one variable,
// 0; 26 counts by presence; 32 not given), the design's options alone
// first; then six rows of a covariate and a time, whose model the
// estimates for two rows at two times read.
const char *const survival_every_option =
    "l5 l7 D12 D64 L1 D1 D256 D1 D16 L1 l5 l2 L=1,0 l7 l9 L4 u l2 D1 l0 l1 l1 l1 l6 L1 L1 l0 l4 L1 D6 l3 l0 u "
    "l1 l2 D1 D1 l2 d0 l2 d1 D10 D2 L1";
// Argument 2 holds the pairs (0, 1), (0, 2), (1, 3), (1, 5), (0, 1.5) and (1, 4); 27 gives the six
// rows and 30 the two columns. The sixteen u after it hold the places of arguments 3 to 18:
// dropping one would shift every later argument.
const char *const survival_estimates =
    "l5 l7 D=0,1,0,2,1,3,1,5,0,1.5,1,4 u u u u u u u u u u u u u u u u l0 l0 u l1 u u u u l6 u u l2 u u u u u u "
    "l2 d1 l2 d1 D10 D2 L1";
// Each argument list leads to more than one layer call, and a case names the one whose words it
// checks. The parameter count gets part of the fit's options, in the same relative order; 20684,
// whose address is tied to no argument number, goes to the fit alone. In the full list argument 32
// is u, so 20680 reads 0, -1, 1.
const imsl_unit::WordCase survival_cases[] = {
    {"the design's options", mathstat_284, survival_every_option, "survival_parameters",
     "i15470 i3 i20680 i0 i-1 i1 i20170 i2 i20130 i2 i20150 i7 i13350 i20210 i1 a12 i20230 i2 i20240 a24 a4"},
    {"the fit's options", mathstat_284, survival_every_option, "imsls_d_survival_glm",
     "i15470 i3 i20680 i0 i-1 i1 i20684 a i20170 i2 i20130 i2 i20120 i5 i20150 i7 i11380 a8 i12970 i9 i13350 "
     "i20200 i6 a29 a9 i20210 i1 a12 i20230 i2 i20240 a24 a4 i20260 a5 i20290 a7 i20300 a6 i13130 a18 "
     "i20330 a3 i12690 a15 i20370 a28 i20400 a25 i20682 a35 a36"},
    {"a fit that makes a model", mathstat_284, survival_estimates, "imsls_d_survival_glm", "i15470 i2 i20684 a"},
    {"the estimates from it", mathstat_284, survival_estimates, "imsls_d_survival_estimates",
     "i14280 a41 i20686 a42"},
};

TEST_F(ImslTsmvWords, SurvivalWithEveryOptionAndItsEstimates) {
  for (const imsl_unit::WordCase &c : survival_cases) imsl_unit::check_words(c);
}

// The procedures of fixed lists, and those whose options are all given.
const imsl_unit::WordCase fixed_and_full[] = {
    {"differences with every option", mathstat_132, "l5 l0 D6 L=1 l6 l1 l0 l0 L=1 L1 D6", "imsls_d_difference",
     "i14280 a10 i11540 i14500 i12840 a8 i13620 a9"},
    {"partial autocorrelations", mathstat_262, "l5 l0 D4 l3 D3", "imsls_d_partial_autocorrelation", "i14280 a4"},
    {"lack of fit", mathstat_264, "l5 l0 D4 l10 l1 l3 l1 D2", "imsls_d_lack_of_fit", "i30008 i1 i14280 a7"},
    {"GARCH", mathstat_266, "l5 l0 l1 l1 l10 D10 D3 d2 D9 D1 D1 D3", "imsls_d_garch",
     "i30043 r2 i30041 a9 i30042 a10 i30039 a8 i14280 a11"},
    {"factor analysis with every option", mathstat_137,
     "l5 l0 D4 l2 l1 l3 l0 l0 l0 l4 l0 l5 D2 l30 l40 D1 D1 D2 D2 D3 D1 L1 D1 D2 D2", "imsls_d_factor_analysis",
     "i14280 a24 i12900 i3 i13890 i13880 i15240 i12280 i11940 i4 i10070 i5 i15210 a12 i12970 i30 i13080 i40 "
     "i20015 a15 i20016 a16 i15220 a17 i11310 a18 i10510 a a a i15080 a20 i13430 a21 i11860 a22 i12690 a23"},
};

// In each of these cases the last argument is the output and goes with 14280, wherever that code
// stands: first for differences, last for GARCH. In the factor analysis arguments 6, 7, 8 and 10
// are 0, and four bare codes stand ahead of 11940, which takes the 4 of argument 9. GARCH passes
// the real 2 of argument 7 by value, its arrays by address.
TEST_F(ImslTsmvWords, FixedListsAndEveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : fixed_and_full) imsl_unit::check_words(c);
}

}  // namespace
