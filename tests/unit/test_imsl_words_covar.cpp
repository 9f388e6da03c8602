// The option words the covariance procedures (267 partial, 271 pooled, 280
// robust) hand to their layer functions: with every option given, in the
// procedure's fixed order; the group-layout option takes one array in 267
// and four values in 271 and 280.
#include <gtest/gtest.h>

#include "imsl_unit.h"

namespace {

using namespace kwo_imsl;

class ImslCovarWords : public imsl_unit::KitTest {};

const imsl_unit::WordCase cases[] = {
    {"partial", mathstat_267, "l5 l0 D9 l1 l2 l0 L3 l0 l0 L=7 D4 D4", "imsls_d_partial_covariances",
     "i14280 a11 i20693 i7 a9 a10 i20690 i20691 i20443 a6"},
    {"pooled, bare", mathstat_271, "l5 l0 D8 l2 l4 l1 l2 u u u u u u u D1", "imsls_d_pooled_covariances",
     "i14280 a14 i15470 i2"},
    {"pooled", mathstat_271, "l5 l0 D8 l2 l4 l1 l2 L2 D2 L1 D2 D1 L1 L=1,0,-1 D1", "imsls_d_pooled_covariances",
     "i14280 a14 i15470 i2 i20443 i1 a12 i0 i-1 i12100 a7 i20820 a8 i13130 a10 i15280 a11 i20400 a9"},
    {"robust", mathstat_280,
     "l5 l0 D8 l2 l1 l4 l2 l20 L1 L=1,-1,-1 l7 u l0 l0 d5 d0.001 D2 D1 D3 D1 D2 D2 D1 L2 L1 D1",
     "imsls_d_robust_covariances",
     "i15470 i2 i14280 a25 i13720 r5 i15040 r0.001 i20443 i1 a8 i-1 i-1 i20850 a18 a a i20830 i20840 i25450 i1 "
     "i12970 i20 i13130 a21 i15280 a22 i20400 a24 i20870 a19 i20820 a20 i12100 a23 i20210 a16 a17"},
};

TEST_F(ImslCovarWords, EveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c);
}

}  // namespace
