// The option words the nonlinear and Lp-norm regression procedures (165
// nonlinear regression, 283 nonlinear optimization fitting, 279 Lp-norm
// regression) hand to their layer functions: with every option given, in
// the procedure's fixed order. The user functions named exist nowhere: the
// words are traced before the fit first calls one.
#include <gtest/gtest.h>

#include "imsl_unit.h"

namespace {

using namespace kwo_imsl;

class ImslNlregressWords : public imsl_unit::KitTest {};

const imsl_unit::WordCase cases[] = {
    {"nonlinear regression with a derivative", mathstat_165,
     "l5 l0 s:IMSL_UNIT_NO_SUCH_MODEL l2 D4 D4 l1 l4 l10 l5 l11 l12 s:IMSL_UNIT_NO_SUCH_JAC D1 D1 D1 D1 D1 D1 D1 "
     "D2 D2 D1 L1 D1 D4 D4 D4 D2",
     "imsls_d_nonlinear_regression",
     "i14280 a i20012 a16 i20011 a15 i20009 a13 i20010 a14 i15050 a19 i20014 a18 i13090 a17 i12970 i10 i13000 i11 "
     "i13060 i12 i12030 i5 i15000 a20 i15010 a21 i11185 a22 i16070 a23 i14640 a24 i16080 a25 i14220 a26 "
     "i16069 a27 i12520 f"},
    {"nonlinear optimization fit with constraints", mathstat_283,
     "l5 l0 s:IMSL_UNIT_NO_SUCH_MODEL s:IMSL_UNIT_NO_SUCH_JAC l1 l1 l4 l2 l0 l100 D4 D4 D2 D4 D4 D2 D2 D2 D1 D1 L1 "
     "L1 D1 D2 D4 D4 D1 D2",
     "imsls_d_nonlinear_optimization",
     "i14280 a27 i15000 a12 i20470 a15 i20480 a16 i11790 a14 i15400 a13 i20491 a19 i13060 i100 i14640 a26 "
     "i16080 a24 i14220 a25 i12520 f i20540 i1 i0 a17 a18 i20500 a23 i20520 a21 a20 a22"},
    {"least absolute values", mathstat_279, "l5 l0 l4 l1 l1 D4 D4 u u u u u u u u u u u u u u u u D2",
     "imsls_d_Lnorm_regression", "i30009 i14280 a23"},
    {"Lp norm with every option", mathstat_279,
     "l5 l0 l4 l1 l2 D4 D4 l0 d0.001 d1.5 d0.01 D4 D4 D1 D1 D1 D1 D4 D1 L1 L1 D1 L1 D1",
     "imsls_d_Lnorm_regression",
     "i30010 r1.5 i14280 a23 i15040 r0.01 i11370 r0.001 i15400 a11 i11790 a12 i13350 i14110 a19 i20681 a20 "
     "i20400 a22 i30012 a13 i30013 a14 i16069 a18 i11140 a21 i25580 a17 i14400 a16 i30014 a15"},
    {"least maximum value", mathstat_279, "l5 l0 l4 l1 l3 D4 D4 u u u u u u u u u u u u u u u u D2",
     "imsls_d_Lnorm_regression", "i30011 i14280 a23"},
};

TEST_F(ImslNlregressWords, EveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c);
}

}  // namespace
