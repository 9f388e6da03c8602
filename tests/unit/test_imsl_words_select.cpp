// The option words the model-selection procedures (100 all best subsets,
// 184 regressors for a linear model, 192 stepwise) hand to their layer
// functions: with every option given, in the procedure's fixed order.
#include <gtest/gtest.h>

#include "imsl_unit.h"

namespace {

using namespace kwo_imsl;

class ImslSelectWords : public imsl_unit::KitTest {};

const imsl_unit::WordCase cases[] = {
    {"all best subsets from a cross-products matrix", mathstat_100,
     "l5 l0 D1 D1 l4 l2 D4 D4 l2 l0 l0 l1 l1 l4 D9 L20 D100 L20 D100 L20 D100", "imsls_d_regression_selection",
     "i15660 i15400 a6 i11790 a7 i14370 i2 i10050 i12890 i13040 i1 i13050 i1 i15670 i4 a14 i16065 a15 a16 "
     "i16066 a17 a18 i16067 a19 a20"},
    {"regressors with dummies of the second kind", mathstat_184, "l5 l0 D4 l1 l1 l2 l1 L1 l1 L4 l1 L=1 l0",
     "imsls_d_regressors_for_glm", "i16000 a i16030 a7 i12300 i1 a11 a9 i13210 i1 i11270 i2"},
    {"regressors with a dummy method outside 1 and 2", mathstat_184, "l5 l0 D4 l1 l1 l2 u u l3 u u u l0",
     "imsls_d_regressors_for_glm", "i16000 a"},
    {"stepwise, backward before forward", mathstat_192,
     "l5 l0 D1 D1 l4 l2 l0 l0 l0 l0 l0 l0 l0 l1 l1 l4 L2 D1 D1 D1 D4 D4 D9 D2 D15 D8 D2 L1 D9 L1",
     "imsls_d_regression_stepwise",
     "i10060 i11630 i12410 i12680 i10200 i11770 i14860 i15400 a21 i11790 a20 i15670 i4 a22 i11760 i1 i15680 a16 "
     "i13490 i1 i20007 a17 i20008 a18 i15050 a19 i10090 a24 i10720 a25 i10740 a26 i15910 a27 i15900 a28 "
     "i15880 a23 i15890 a29"},
};

TEST_F(ImslSelectWords, EveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c);
}

}  // namespace
