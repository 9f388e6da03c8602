// The option words MATHSTAT_162, 161, 174 and 126 hand to the layer: in the
// listed order, only the options given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../modules/imsl/imslx/covar.h"
#include "../../modules/imsl/imslx/regress.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace {

using imslx::Word;
using namespace kwo_imsl;

using imsl_unit::trace;
// The tests fit small data sets with the regression procedures and check which option words
// reached the layer, which layer function was called, and the size of the byte record the fit
// returns. That record then feeds the prediction and hypothesis procedures, so a fit has to run
// before them and its record and length are passed on together. This reference names the list the
// shared trace hook appends to; a test that makes several traced calls clears it in between, so
// that seen[0] is the latest call's first entry.
std::vector<imsl_unit::TracedCall> &seen = imsl_unit::traced();

class ImslRegress : public imsl_unit::KitTest {};

// Makes a zero-filled temporary vector and, when vals is given, copies n doubles into it. The copy
// writes through a double pointer whatever the type, so vals must go with TYP_DOUBLE; four-byte
// TYP_FLOAT elements would be overrun.
KWO_VARIABLE *vec(int type, KWO_MEMINT n, const double *vals = nullptr) {
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
  if (vals)
    for (KWO_MEMINT i = 0; i < n; ++i) reinterpret_cast<double *>(d)[i] = vals[i];
  return v;
}
void *data_of(KWO_VARIABLE *v) { return v->value.arr->data; }

TEST_F(ImslRegress, OptionWordsOfMultiregressAndMultipredict) {
  // Both arrays hold ten values for five observations of two variables, matching the 5, 2 and 2 in
  // argv[4] to argv[6].
  const double x[] = {1, 2, 2, 1, 3, 5, 4, 3, 5, 8}, y[] = {3, 4, 9, 8, 14, 1, 2, 3, 4, 6};
  KWO_VARIABLE *u = KWO_Gettmp();  // UNDEFINED
  // info goes in as a plain integer. The procedure replaces its contents with the record, so the
  // same pointer is used for the later checks and for the prediction call.
  KWO_VARIABLE *coef = vec(TYP_DOUBLE, 4), *info = KWO_GettmpLong(0);
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), vec(TYP_DOUBLE, 10, x), vec(TYP_DOUBLE, 10, y),
                          KWO_GettmpLong(5),  KWO_GettmpLong(2), KWO_GettmpLong(2), u, u, u,
                          KWO_GettmpLong(1), u, u, info, u, u, u, u, u, coef};
  imslx::option_trace = trace;
  mathstat_162(20, argv, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, "imsls_d_regression");
  const std::vector<Word> &w = seen[0].words;
  // Seven words come from the result and three options: two for 14280, 13350 alone, two for 20900
  // with its count of 2, and two for 14140.
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[0].i, 14280);
  EXPECT_EQ(w[1].p, data_of(coef));
  EXPECT_EQ(w[2].i, 13350);
  EXPECT_EQ(w[3].i, 20900);
  EXPECT_EQ(w[4].i, 2);
  EXPECT_EQ(w[5].i, 14140);
  // Just the kind is checked here, since the test has no variable of its own whose address it
  // could expect.
  EXPECT_EQ(w[6].kind, Word::Addr);
  EXPECT_EQ(argv[1]->value.l, 0);
  // No intercept, two dependent variables: D = 2, B = 2, C = 2, so
  // L = 16 + 120 + (E + 1) * 8 with E = 2 * 7 + 2 * 5 + 6.
  EXPECT_EQ(info->type, TYP_BYTE);
  // E = 14 + 10 + 6 = 30, so the record takes 16 + 120 + 31 * 8 = 384 bytes.
  EXPECT_EQ(info->value.arr->n_elts, 16 + 120 + 31 * 8);

  // Without 6, 10 and 13 only the coefficients are asked for.
  seen.clear();
  // Three coefficients: with argv2[10] undefined the intercept stays in, and it joins the two
  // independent variables. The first fit needed 2 * 2 = 4.
  KWO_VARIABLE *coef3 = vec(TYP_FLOAT, 3);
  KWO_VARIABLE *xf = KWO_VarTypeConvert(argv[2], TYP_FLOAT), *yf = KWO_VarTypeConvert(argv[3], TYP_FLOAT);
  KWO_VARIABLE *argv2[] = {KWO_GettmpLong(4), KWO_GettmpLong(7), xf, yf, KWO_GettmpLong(5), KWO_GettmpLong(2), u,
                           u, u, u, u, u, u, u, u, u, u, u, u, coef3};
  mathstat_162(20, argv2, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, "imsls_f_regression");
  ASSERT_EQ(seen[0].words.size(), 2u);
  EXPECT_EQ(seen[0].words[1].p, data_of(coef3));

  // A record of the other precision is refused before the layer is called.
  seen.clear();
  KWO_VARIABLE *pred = vec(TYP_FLOAT, 1);
  // The length passed is the record's true 384 bytes, so what is wrong with this call is type code
  // 4 against a record from a double fit.
  KWO_VARIABLE *argv3[] = {KWO_GettmpLong(4), KWO_GettmpLong(7), info, KWO_GettmpLong(16 + 120 + 31 * 8),
                           vec(TYP_FLOAT, 2), KWO_GettmpLong(2), KWO_GettmpLong(1), u, u, u, u, u, u, u, u, u,
                           u, u, u, pred};
  EXPECT_THROW(mathstat_161(20, argv3, nullptr), kwo::LongJump);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ImslRegress, OptionWordsOfPolyregressAndCovariances) {
  const double x[] = {0, 1, 2, 3, 4, 5}, y[] = {1, 2.2, 4.8, 10.1, 17.2, 25.9};
  KWO_VARIABLE *u = KWO_Gettmp();
  // Degree 2 gives three coefficients, the constant included.
  KWO_VARIABLE *coef = vec(TYP_DOUBLE, 3), *info = KWO_GettmpLong(0);
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), vec(TYP_DOUBLE, 6, x), vec(TYP_DOUBLE, 6, y),
                          KWO_GettmpLong(2), KWO_GettmpLong(6), u, u, u, u, info, u, u, u, u, u, coef};
  imslx::option_trace = trace;
  mathstat_174(17, argv, nullptr);
  // At least one call is required, not exactly one, and the checks below read the first.
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, "imsls_d_poly_regression");
  ASSERT_EQ(seen[0].words.size(), 4u);
  EXPECT_EQ(seen[0].words[0].i, 14280);
  EXPECT_EQ(seen[0].words[1].p, data_of(coef));
  EXPECT_EQ(seen[0].words[2].i, 13840);
  EXPECT_EQ(argv[1]->value.l, 0);
  EXPECT_EQ(info->type, TYP_BYTE);
  // With three coefficients the record takes 32 * 3 + 140 = 236 bytes.
  EXPECT_EQ(info->value.arr->n_elts, 32 * 3 + 140);

  // The list still holds the polynomial fit's entries, and the size check after the next call
  // expects 1.
  seen.clear();
  KWO_VARIABLE *cov = vec(TYP_DOUBLE, 1);
  KWO_VARIABLE *argc126[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), vec(TYP_DOUBLE, 6, x), KWO_GettmpLong(6),
                             KWO_GettmpLong(1), u, u, u, u, u, u, u, u, u, u, u, u, cov};
  mathstat_126(18, argc126, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, "imsls_d_covariances");
  ASSERT_EQ(seen[0].words.size(), 2u);
  EXPECT_EQ(seen[0].words[0].i, 14280);
  EXPECT_EQ(seen[0].words[1].p, data_of(cov));
  // The mean of 0 to 5 is 2.5 and the squared deviations sum to 17.5; divided by 6 - 1 this gives
  // 3.5.
  EXPECT_DOUBLE_EQ(static_cast<double *>(data_of(cov))[0], 3.5);
}

// The tests on a fitted regression, each with every option given, on the
// PREDICT_INFO of a fit with two dependent variables (the record's
// precision chooses the layer function).
const imsl_unit::WordCase hypothesis_cases[] = {
    {"hypothesis test", mathstat_273, "l5 l0 v0 v1 u d1 D100 u l1 D100 D2 D2 D2 D2 D1", "imsls_d_hypothesis_test",
     "i15180 i1 a9 i20950 a10 a i20951 a11 a i20952 a12 a i20953 a13 a"},
    {"hypothesis sums of squares and crossproducts", mathstat_274, "l5 l0 v0 v1 u D1 D100 u l1 l1 u D100 D100 D100",
     "imsls_d_hypothesis_scph", "i14280 a13 i15180 i1 a12 i20943 a11"},
    {"partial hypothesis", mathstat_278, "l5 l0 v0 v1 u l1 D100 D100 D100 D100 D100 L1",
     "imsls_d_hypothesis_partial", "i20947 a9 i20944 a10 i20945 a7 i20946 a8"},
};

// In the case strings v0 and v1 stand for the two variables handed to check_words, here the record
// and its length. An expected a with a number is that argument's address, while a bare a is an
// address not tied to an argument, as in the second operand of 20950 to 20953.
TEST_F(ImslRegress, OptionWordsOfTheHypothesisTests) {
  const double x[] = {1, 2, 2, 1, 3, 5, 4, 3, 5, 8}, y[] = {3, 4, 9, 8, 14, 1, 2, 3, 4, 6};
  KWO_VARIABLE *u = KWO_Gettmp();  // UNDEFINED
  KWO_VARIABLE *info = KWO_GettmpLong(0);
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), vec(TYP_DOUBLE, 10, x), vec(TYP_DOUBLE, 10, y),
                          KWO_GettmpLong(5),  KWO_GettmpLong(2), KWO_GettmpLong(2), u, u, u,
                          KWO_GettmpLong(1), u, u, info, u, u, u, u, u, vec(TYP_DOUBLE, 4)};
  mathstat_162(20, argv, nullptr);
  // The type is asserted before value.arr is read, because a scalar info would not hold an array
  // pointer there.
  ASSERT_EQ(info->type, TYP_BYTE);
  KWO_VARIABLE *len = KWO_GettmpLong(static_cast<KWO_LONG>(info->value.arr->n_elts));
  // One fit serves all three cases, so they share the record and its length.
  for (const imsl_unit::WordCase &c : hypothesis_cases) imsl_unit::check_words(c, {info, len});
}

TEST_F(ImslRegress, OptionWordsOfPolypredictWithEveryOption) {
  const double x[] = {0, 1, 2, 3, 4, 5}, y[] = {1, 2.2, 4.8, 10.1, 17.2, 25.9};
  KWO_VARIABLE *u = KWO_Gettmp();
  KWO_VARIABLE *info = KWO_GettmpLong(0);
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), vec(TYP_DOUBLE, 6, x), vec(TYP_DOUBLE, 6, y),
                          KWO_GettmpLong(2), KWO_GettmpLong(6), u, u, u, u, info, u, u, u, u, u, vec(TYP_DOUBLE, 3)};
  mathstat_174(17, argv, nullptr);
  ASSERT_EQ(info->type, TYP_BYTE);
  // The record's length is taken from the array itself, so it follows the size the fit chose.
  KWO_VARIABLE *len = KWO_GettmpLong(static_cast<KWO_LONG>(info->value.arr->n_elts));
  // Predictions are asked for at three points. Arguments 9 to 11 have 6 = 2 * 3 elements, and
  // their codes 14425, 13830 and 13810 are each followed by a second, bare address. The result,
  // argument 18, comes first in the words although it is the last argument.
  imsl_unit::check_words({"polynomial prediction", mathstat_173,
                          "l5 l0 v0 v1 D3 l3 D3 D1 D3 D6 D6 D6 D3 D3 D3 D3 D3 D3 D3", "imsls_d_poly_prediction",
                          "i14280 a18 i15400 a6 i18000 a7 i15535 a8 i14425 a9 a i13830 a10 a i13810 a11 a i12750 a12 "
                          "i14220 a13 i14760 a14 i11160 a15 i11010 a16 i11200 a17"},
                         {info, len});
}

}  // namespace
