// The option words the minimisation procedures hand to their layer
// functions: MATHSTAT_142 in each form (the options it always passes, in
// their order, widened to double in single precision) and MATHSTAT_143 with
// every option given. The user functions name no compiled function, so each
// call ends at its first evaluation with the language's error, after the
// layer has seen its words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace {

using imsl_unit::addr;
using imsl_unit::string_var;
using namespace kwo_imsl;

using imsl_unit::undefined;
using imsl_unit::vec;

class ImslMinimize : public imsl_unit::KitTest {
 protected:
  // Runs a procedure, which ends with the language's error, and answers the
  // words its one layer call received.
  template <typename P>
  std::vector<std::string> words(P proc, std::vector<KWO_VARIABLE *> v, std::string *function) {
    EXPECT_TRUE(imsl_unit::run_traced([&] { proc(static_cast<int>(v.size()), v.data(), nullptr); }));
    return imsl_unit::first_words(function);
  }
};

std::string r(double v) { return "r" + std::to_string(v); }

TEST_F(ImslMinimize, Fmin142BothFormsAndPrecisions) {
  for (long code : {4L, 5L, 6L}) {
    const bool single = code == 4;
    auto num = [&](double x) { return single ? KWO_GettmpFloat(static_cast<float>(x)) : KWO_GettmpDouble(x); };
    const int t = single ? TYP_FLOAT : TYP_DOUBLE;
    std::vector<KWO_VARIABLE *> v(15);
    v[0] = KWO_GettmpLong(code);
    v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[3] = num(-1), v[4] = num(2), v[5] = string_var("");
    v[6] = num(0.25), v[7] = num(0.125), v[8] = vec(t, 1), v[9] = vec(t, 1);
    v[10] = KWO_GettmpLong(77), v[11] = num(0.5), v[12] = num(0.0625), v[13] = num(1.5), v[14] = num(0);
    std::string fn;
    EXPECT_EQ(words(mathstat_142, v, &fn),
              (std::vector<std::string>{"i10100", r(1.5), "i10010", r(0.25), "i10101", r(0.5), "i10103", "i77"}));
    EXPECT_EQ(fn, single ? "imsl_f_min_uncon" : "imsl_d_min_uncon");
    v[5] = string_var("IMSL_UNIT_NO_SUCH_G");
    EXPECT_EQ(words(mathstat_142, v, &fn),
              (std::vector<std::string>{"i10100", r(1.5), "i10011", r(0.125), "i10108", r(0.0625), "i10103", "i77",
                                        "i10116", addr(v[8]), "i10117", addr(v[9])}));
    EXPECT_EQ(fn, single ? "imsl_f_min_uncon_deriv" : "imsl_d_min_uncon_deriv");
  }
}

TEST_F(ImslMinimize, Fminv143EveryOption) {
  for (long code : {5L, 6L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(19);
    v[0] = KWO_GettmpLong(code);
    v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[3] = KWO_GettmpLong(2);
    v[4] = string_var("IMSL_UNIT_NO_SUCH_G");
    for (int i : {5, 6, 7, 8, 10}) v[i] = KWO_GettmpLong(100 + i);
    for (int i : {9, 11, 12, 13, 14, 17}) v[i] = vec(t, 1);
    for (int i : {15, 16, 18}) v[i] = vec(t, 2);
    std::string fn;
    EXPECT_EQ(words(mathstat_143, v, &fn),
              (std::vector<std::string>{"i10260", addr(v[18]), "i10100", addr(v[15]), "i10106", addr(v[16]), "i11025",
                                        addr(v[9]), "i11026", addr(v[12]), "i11027", addr(v[14]), "i11028",
                                        addr(v[13]), "i11029", addr(v[11]), "i10112", "i108", "i10113", "i106",
                                        "i10114", "i107", "i10103", "i105", "i10115", "i110", "i10116",
                                        addr(v[17]), "i10105", "f"}));
    EXPECT_EQ(fn, code == 5 ? "imsl_d_min_uncon_multivar" : "imsl_f_min_uncon_multivar");
    // Nothing optional given: the result alone.
    for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) v[i] = undefined();
    EXPECT_EQ(words(mathstat_143, v, &fn), (std::vector<std::string>{"i10260", addr(v[18])}));
  }
}

}  // namespace
