// The option words the dense and banded linear-system procedures (152
// inverse, 221 constrained least squares, 202 and 203 positive definite
// band factor and solve) hand to their layer functions: with every option
// given, in the procedure's fixed order.
#include <gtest/gtest.h>

#include "imsl_unit.h"

namespace {

using namespace kwo_imsl;

class ImslLinearWords : public imsl_unit::KitTest {};

const imsl_unit::WordCase cases[] = {
    {"inverse, double", mathstat_152, "l5 l0 D4 l2 D4", "imsl_d_lin_sol_gen", "i10155 i10153 a4"},
    {"inverse, single", mathstat_152, "l4 l0 F4 l2 F4", "imsl_f_lin_sol_gen", "i10155 i10153 a4"},
    {"least squares under linear constraints", mathstat_221,
     "l5 l0 l2 l1 l1 D2 D2 D1 D1 D1 D1 D1 d0.01 d0.02 L1 D2 l50 D1", "imsl_d_lin_lsq_lin_constraints",
     "i10260 a17 i10173 a15 i10110 r0.02 i10290 r0.01 i10305 i50"},
    {"band factor with its condition number", mathstat_202, "l5 l0 D8 l2 l1 D1 D8",
     "imsl_d_lin_sol_posdef_band", "i10006 i10151 a6 i10270 a5"},
    {"band solve from a factor", mathstat_203, "l5 l0 D2 D8 l2 l1 l0 D8 D1 D2", "imsl_d_lin_sol_posdef_band",
     "i10260 a9 i10007 i10151 a7 i10270 a8"},
};

TEST_F(ImslLinearWords, EveryOptionInItsPlace) {
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c);
}

}  // namespace
