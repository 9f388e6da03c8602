// The option words the analysis-of-variance procedures (101, 102, 160, 275,
// 276) hand to their layer functions with every option given: in the
// procedure's fixed order, values and addresses as listed.
#include <gtest/gtest.h>

#include "imsl_unit.h"

namespace {

using namespace kwo_imsl;

class ImslAnovaWords : public imsl_unit::KitTest {};

const imsl_unit::WordCase cases[] = {
    {"one-way", mathstat_101, "l5 l0 L=1,1 D2 l2 D1 D15 D5 D5 L2 D2 D2 D5 D5 D5 D1", "imsls_d_anova_oneway",
     "i18000 a5 i10090 a6 i16059 a7 i16058 a8 i12100 a9 i12120 a10 i12140 a11 i16061 a12 i14440 a13 i16057 a14"},
    {"factorial, pure error and pooled interactions", mathstat_102, "l5 l0 L=2,2 D4 l2 l1 l0 l0 D15 D3 D4 D1",
     "imsls_d_anova_factorial", "i13210 i1 i10090 a8 i13130 a9 i14980 a10 i15620 i13980"},
    {"multiple comparisons with a level", mathstat_160, "l5 l0 D3 l3 l10 d0.5 d0.05 D2",
     "imsls_d_multiple_comparisons", "i14280 a7 i10070 r0.05"},
    {"nested", mathstat_275, "l5 l0 l1 l1 L=2,2 D100 d95 D15 D18 D3 D100 D1", "imsls_d_anova_nested",
     "i10860 r95 i10090 a7 i15320 a8 i11360 a9 i30034 a10"},
    {"balanced with a model", mathstat_276, "l5 l0 L=2,2 l0 L1 l1 L=1 L=1 l2 L=1 D4 d95 D15 D9 D4 D9 D1",
     "imsls_d_anova_balanced", "i10860 r95 i20100 i1 i10090 a12 i15320 a13 i11360 a14 i30034 a15"},
};

TEST_F(ImslAnovaWords, EveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c);
}

}  // namespace
