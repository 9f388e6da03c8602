// The exact option words the descriptive-statistics procedures (144, 183,
// 187) hand to their layer functions: values against addresses, the
// partner addresses of multi-address options, switches counted by value or
// by presence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"

namespace {

using imslx::Word;
using namespace kwo_imsl;

using imsl_unit::trace;
using imsl_unit::undefined;
std::vector<imsl_unit::TracedCall> &calls = imsl_unit::traced();

class ImslStatWords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    imsl_unit::start_kit();
  }
  void TearDown() override {
    // Unhooks the trace first, so that a test that ends early leaves no hook for the next one.
    // Variables made by vec and KWO_Gettmp belong to the temporary pool, so no test may keep them
    // past this point.
    imslx::option_trace = nullptr;
    calls.clear();
    KWO_TempPoolReset();
  }
  // Runs a procedure and answers the option words of its one layer call.
  template <typename P>
  std::vector<Word> words_of(P procedure, std::vector<KWO_VARIABLE *> argv, const char *function) {
    // A test may call this twice, as the ranks test does; without the clear the second run would
    // count the first one's call too and n would be 2.
    calls.clear();
    imslx::option_trace = trace;
    try {
      procedure(static_cast<int>(argv.size()), argv.data(), nullptr);
    } catch (...) {
      // a layer refusal raised after the words were traced
    }
    imslx::option_trace = nullptr;
    // (the first enter of the process also installs the error options)
    std::vector<Word> found;
    int n = 0;
    // Matching by name passes over the calls of other functions. With no match the answer is an
    // empty list, with several it is the last one's words, and both fail the count.
    for (const imsl_unit::TracedCall &c : calls)
      if (c.function == function) found = c.words, ++n;
    EXPECT_EQ(n, 1) << function;
    return found;
  }
  template <typename T>
  static T *vec(int type, KWO_MEMINT n, KWO_VARIABLE **v) {
    return reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, v));
  }
};

// A word list in the form "i:14280 a r:2.5 ..." (a: any address).
void expect_words(const std::vector<Word> &w, const std::vector<std::string> &want) {
  // ASSERT leaves only this helper, not the calling test, so a caller that indexes w afterwards
  // must check its size itself.
  ASSERT_EQ(w.size(), want.size());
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
    }
  }
}

// Marks and cutpoints are given in arguments 7 and 8 yet add no words: only the bounds, arguments
// 9 and 10, follow 12620, as reals and not as addresses.
TEST_F(ImslStatWords, OneWayTableWithBoundsPassesValuesAndIgnoresMarksAndCutpoints) {
  KWO_VARIABLE *x, *marks, *cuts, *out;
  float *xd = vec<float>(TYP_FLOAT, 4, &x);
  for (int i = 0; i < 4; ++i) xd[i] = static_cast<float>(i);
  vec<float>(TYP_FLOAT, 3, &marks);
  vec<float>(TYP_FLOAT, 2, &cuts);
  vec<float>(TYP_FLOAT, 3, &out);
  auto w = words_of(mathstat_144,
                    {KWO_GettmpLong(4), KWO_GettmpLong(7), x, KWO_GettmpLong(3), undefined(), undefined(),
                     KWO_GettmpLong(4), marks, cuts, KWO_GettmpFloat(0.5f), KWO_GettmpFloat(2.5f), out},
                    "imsls_f_table_oneway");
  expect_words(w, {"i:14280", "a", "i:12620", "r:0.5", "r:2.5"});
}

// With nx = 5 and ny = 2 each array holds the parts of both variables end to end: marks 5 + 2 = 7,
// cutpoints 4 + 1 = 5, bounds 1 + 1. A partner address is thus an offset into the same array. The
// bounds alternate between the two arrays: low and high of x, then low and high of y.
TEST_F(ImslStatWords, TwoWayTablePassesPartnerAddressesFurtherAlong) {
  KWO_VARIABLE *x, *y, *marks, *cuts, *lo, *hi, *out;
  vec<float>(TYP_FLOAT, 4, &x);
  vec<float>(TYP_FLOAT, 4, &y);
  float *md = vec<float>(TYP_FLOAT, 7, &marks);
  float *cd = vec<float>(TYP_FLOAT, 5, &cuts);
  float *lod = vec<float>(TYP_FLOAT, 2, &lo);
  float *hid = vec<float>(TYP_FLOAT, 2, &hi);
  vec<float>(TYP_FLOAT, 10, &out);
  // The layer refuses three ways of cutting at once; the words are traced first.
  auto w = words_of(mathstat_144,
                    {KWO_GettmpLong(4), KWO_GettmpLong(7), x, KWO_GettmpLong(5), y, KWO_GettmpLong(2),
                     KWO_GettmpLong(4), marks, cuts, lo, hi, out},
                    "imsls_f_table_twoway");
  expect_words(w, {"i:14280", "a", "i:20954", "a", "a", "a", "a", "i:11090", "a", "a", "i:10630", "a", "a"});
  if (w.size() != 13) return;
  EXPECT_EQ(w[3].p, lod);
  EXPECT_EQ(w[4].p, hid);
  EXPECT_EQ(w[5].p, lod + 1);
  EXPECT_EQ(w[6].p, hid + 1);
  EXPECT_EQ(w[8].p, cd);
  EXPECT_EQ(static_cast<char *>(w[9].p) - static_cast<char *>(w[8].p), 16);  // nx - 1 = 4 floats on
  EXPECT_EQ(w[11].p, md);
  EXPECT_EQ(w[12].p, md + 5);
}

TEST_F(ImslStatWords, RanksPassSwitchesByValue) {
  KWO_VARIABLE *x, *out;
  vec<double>(TYP_DOUBLE, 3, &x);
  vec<double>(TYP_DOUBLE, 3, &out);
  // Arguments 4 to 13 are all present and 0, except that argument 5 takes the value under test. So
  // 0 must add no code, while 2 adds 10260 at the end.
  auto args = [&](long fifth) {
    std::vector<KWO_VARIABLE *> a{KWO_GettmpLong(5), KWO_GettmpLong(7), x, KWO_GettmpLong(3)};
    for (int k = 4; k <= 13; ++k) a.push_back(KWO_GettmpLong(k == 5 ? fifth : 0));
    a.push_back(KWO_GettmpDouble(0));
    a.push_back(out);
    return a;
  };
  expect_words(words_of(mathstat_183, args(0), "imsls_d_ranks"), {"i:14280", "a", "i:11880", "a"});
  expect_words(words_of(mathstat_183, args(2), "imsls_d_ranks"), {"i:14280", "a", "i:11880", "a", "i:10260"});
}

// Arguments 7, 9 and 10 are 0 and the list still ends with three bare codes. The doubles 95 and 90
// go by address, so no real word appears.
TEST_F(ImslStatWords, SimpleStatisticsCountSwitchesByPresence) {
  KWO_VARIABLE *x, *out;
  vec<double>(TYP_DOUBLE, 6, &x);
  vec<double>(TYP_DOUBLE, 32, &out);
  auto w = words_of(mathstat_187,
                    {KWO_GettmpLong(5), KWO_GettmpLong(7), x, KWO_GettmpLong(3), KWO_GettmpLong(2),
                     KWO_GettmpDouble(95), KWO_GettmpDouble(90), KWO_GettmpLong(0), undefined(), KWO_GettmpLong(0),
                     KWO_GettmpLong(0), undefined(), out},
                    "imsls_d_simple_statistics");
  expect_words(w, {"i:14280", "a", "i:10890", "a", "i:10920", "a", "i:18011", "i:13150", "i:13160"});
}

// Here aN is the address of argument N. Each argument from 8 to 18 occurs once, but not in
// argument order: 12310 takes 9 before 11790 takes 8, and 14960 takes 15, 16 and then 14.
TEST_F(ImslStatWords, SortDataPassesEveryOptionInItsPlace) {
  imsl_unit::check_words({"sort with every option", mathstat_188,
                          "l5 l0 D4 l1 l2 l2 l0 l0 D2 L=0 D4 L1 D4 L2 D4 L1 D4 D4 L1", "imsls_d_sort_data",
                          "i10120 i11180 i12310 a9 i11790 a8 i13760 a13 i13510 a18 a17 i14960 a15 a16 a14 "
                          "i12810 a11 a10 a12"});
}

}  // namespace
