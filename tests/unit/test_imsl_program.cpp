// The option words the programming and least-squares procedures hand to
// their layer functions, with every option given and with none: MATHSTAT_154,
// 178, 218, 501 and 163 (both forms), and the data sets' 191, in each precision the type code
// chooses. The user functions name no compiled routine, so a call with a
// callback ends at its first evaluation with the language's error, after the
// layer has seen its words.
#include <gtest/gtest.h>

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

// Each test builds the argument vector of one procedure, runs it through words() and compares the
// option words of the traced layer call with a written-out list, then checks the layer function's
// name. In the lists "i" prefixes an integer word, addr() gives the text for a variable's data
// address and "f" marks a callback word. Each loop runs a double and a single form: type code 5
// expects a _d_ function, and the 4 or 6 beside it expects the _f_ one. Some tests blank slots in
// the same vector and run the procedure again.
class ImslProgram : public imsl_unit::KitTest {
 protected:
  // Runs a procedure (which may end with an error) and answers the words its
  // one layer call received, and the layer function's name.
  template <typename P>
  std::vector<std::string> words(P proc, std::vector<KWO_VARIABLE *> v, std::string *function) {
    // The argument count is the vector's size, so a test must size v to the procedure's whole
    // list. The traced run has to come before first_words, which reports the call recorded here.
    imsl_unit::run_traced([&] { proc(static_cast<int>(v.size()), v.data(), nullptr); });
    return imsl_unit::first_words(function);
  }
};

using Strings = std::vector<std::string>;

TEST_F(ImslProgram, LinProg154) {
  for (long code : {5L, 6L}) {
    // Codes 4 and 6 are treated alike in this file: whatever is not 5 gets TYP_FLOAT vectors.
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(15);
    v[0] = KWO_GettmpLong(code), v[1] = KWO_GettmpLong(7);
    v[2] = vec(t, 2), v[3] = vec(t, 1), v[4] = vec(t, 2);
    v[5] = KWO_GettmpLong(1), v[6] = KWO_GettmpLong(2);
    // Each vector is a separate temporary, so an address in the expected words identifies the slot
    // it came from. That matters because the words do not follow slot order: v[10], the 33, comes
    // right after the result, and v[8] comes after v[12] and v[13].
    v[7] = vec(TYP_LONG, 1), v[8] = vec(t, 1), v[9] = vec(t, 1), v[10] = KWO_GettmpLong(33);
    v[11] = vec(t, 1), v[12] = vec(t, 2), v[13] = vec(t, 2), v[14] = vec(t, 2);
    std::string fn;
    EXPECT_EQ(words(mathstat_154, v, &fn),
              (Strings{"i10260", addr(v[14]), "i10113", "i33", "i10121", addr(v[7]), "i10122", addr(v[9]), "i10123",
                       addr(v[12]), "i10124", addr(v[13]), "i10126", addr(v[8]), "i10125", addr(v[11])}));
    EXPECT_EQ(fn, code == 5 ? "imsl_d_lin_prog" : "imsl_f_lin_prog");
    // v[7] to v[13] hold the options. With these blank, the words shrink to 10260 and the address
    // of v[14], so an undefined slot leaves neither its code nor a placeholder.
    for (int i = 7; i <= 13; ++i) v[i] = undefined();
    EXPECT_EQ(words(mathstat_154, v, &fn), (Strings{"i10260", addr(v[14])}));
  }
}

TEST_F(ImslProgram, QuadProg178) {
  for (long code : {5L, 4L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(13);
    v[0] = KWO_GettmpLong(code), v[1] = KWO_GettmpLong(7);
    // The sizes agree with v[6] = 1 and v[7] = 2: v[2] has 1 * 2 elements and v[5] has 2 * 2.
    v[2] = vec(t, 2), v[3] = vec(t, 1), v[4] = vec(t, 2), v[5] = vec(t, 4);
    v[6] = KWO_GettmpLong(1), v[7] = KWO_GettmpLong(2);
    v[8] = vec(t, 1), v[9] = vec(t, 1), v[10] = vec(t, 1), v[11] = KWO_GettmpLong(0), v[12] = vec(t, 2);
    std::string fn;
    // The optional vectors come out in reverse slot order: v[10], v[9], v[8]. The zero in v[11]
    // adds no word.
    EXPECT_EQ(words(mathstat_178, v, &fn), (Strings{"i10260", addr(v[12]), "i10131", addr(v[10]), "i10126",
                                                    addr(v[9]), "i10125", addr(v[8])}));
    EXPECT_EQ(fn, code == 5 ? "imsl_d_quadratic_prog" : "imsl_f_quadratic_prog");
  }
}

TEST_F(ImslProgram, MinConGen218) {
  for (long code : {5L, 6L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(19);
    v[0] = KWO_GettmpLong(code), v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[3] = KWO_GettmpLong(2), v[4] = KWO_GettmpLong(1);
    v[5] = vec(t, 2), v[6] = vec(t, 1), v[7] = vec(t, 2), v[8] = vec(t, 2), v[9] = vec(t, 2), v[10] = vec(t, 1);
    v[11] = string_var("IMSL_UNIT_NO_SUCH_G");
    v[12] = KWO_GettmpLong(0), v[13] = vec(t, 1), v[14] = vec(TYP_LONG, 5), v[15] = vec(TYP_LONG, 1);
    v[16] = vec(t, 5), v[17] = KWO_GettmpLong(99), v[18] = vec(t, 2);
    std::string fn;
    // The 99 in v[17] goes by value after 10103, while the vectors go by address. The zero in
    // v[12] adds nothing, and the callback word closes the list although v[11] lies before several
    // slots already passed.
    EXPECT_EQ(words(mathstat_218, v, &fn),
              (Strings{"i10260", addr(v[18]), "i10100", addr(v[9]), "i10103", "i99", "i11003", addr(v[10]), "i11142",
                       addr(v[14]), "i11141", addr(v[15]), "i11144", addr(v[16]), "i10125", addr(v[13]), "i10250",
                       "f"}));
    EXPECT_EQ(fn, code == 5 ? "imsl_d_min_con_gen_lin" : "imsl_f_min_con_gen_lin");
    // An empty gradient name passes no gradient, whatever the slot holds.
    for (int i : {9, 10, 13, 14, 15, 16, 17}) v[i] = undefined();
    v[11] = string_var("");
    EXPECT_EQ(words(mathstat_218, v, &fn), (Strings{"i10260", addr(v[18])}));
  }
}

TEST_F(ImslProgram, ConstrainedNlp501) {
  for (long code : {5L, 4L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(24);
    v[0] = KWO_GettmpLong(code), v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    // No other argument holds 55, so i55 in the words can come from v[5] alone.
    v[3] = KWO_GettmpLong(1), v[4] = KWO_GettmpLong(2), v[5] = KWO_GettmpLong(55);
    v[6] = vec(t, 2), v[7] = vec(t, 2), v[8] = KWO_GettmpLong(2);
    for (int i = 9; i <= 16; ++i) v[i] = vec(t, 1);
    v[17] = string_var("IMSL_UNIT_NO_SUCH_G");
    v[18] = KWO_GettmpLong(0), v[19] = KWO_GettmpLong(1), v[20] = vec(t, 1);
    v[21] = vec(t, 2), v[22] = vec(t, 2), v[23] = vec(t, 2);
    std::string fn;
    Strings want{"i10260", addr(v[23]), "i10100", addr(v[6]), "i10106", addr(v[7]), "i13009", "i2"};
    // These eight vectors take consecutive codes: v[9] gives 13010 + 9 - 9 = 13010 and v[16] gives
    // 13017.
    for (int i = 9; i <= 16; ++i) {
      want.push_back("i" + std::to_string(13010 + i - 9));
      want.push_back(addr(v[i]));
    }
    // v[5] is handed on after the eight vectors in spite of its early slot. Nothing in the list
    // comes from v[21] or v[22], although both hold vectors.
    want.insert(want.end(), {"i10016", "i55", "i10125", addr(v[20]), "i10250", "f"});
    EXPECT_EQ(words(mathstat_501, v, &fn), want);
    EXPECT_EQ(fn, code == 5 ? "imsl_d_constrained_nlp" : "imsl_f_constrained_nlp");
  }
}

TEST_F(ImslProgram, NonlinLeastSquares163) {
  for (long code : {5L, 6L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    std::vector<KWO_VARIABLE *> v(28);
    v[0] = KWO_GettmpLong(code), v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[3] = KWO_GettmpLong(3), v[4] = KWO_GettmpLong(2);
    v[5] = string_var("IMSL_UNIT_NO_SUCH_J");
    v[6] = KWO_GettmpLong(0);
    // Adding the slot number to 100 makes each integer traceable: v[9] is 109, so i109 after 10112
    // shows that slot 9 was passed and not a neighbour.
    for (int i : {7, 8, 9, 10}) v[i] = KWO_GettmpLong(100 + i);
    for (int i : {11, 12, 13, 14, 15, 17, 18}) v[i] = vec(t, 1);
    // With v[3] = 3 and v[4] = 2, v[21] has 3 * 2 = 6 elements, v[23] has 2 * 2 = 4, and v[19] and
    // v[22] have 3 each.
    v[16] = vec(t, 2), v[19] = vec(t, 3), v[20] = vec(t, 2), v[21] = vec(t, 6), v[22] = vec(t, 3);
    v[23] = vec(t, 4), v[24] = vec(TYP_LONG, 1), v[25] = undefined(), v[26] = undefined(), v[27] = vec(t, 2);
    std::string fn;
    // The integers come out as slots 9, 8, 10 and 7. 10292 has no operand, so 10294 follows it
    // directly.
    const Strings tail{"i10112", "i109", "i10113", "i108", "i10291", "i110", "i10103", "i107", "i10292",
                       "i10294", addr(v[23]), "i10296", addr(v[22]), "i10299", addr(v[24]), "i10049", addr(v[21]),
                       "i10118", "f"};
    Strings want{"i10260", addr(v[27]), "i10100", addr(v[16]), "i10106", addr(v[20]), "i10107", addr(v[19]),
                 "i11026", addr(v[13]), "i11027", addr(v[15]), "i11033", addr(v[12]), "i11028", addr(v[14]),
                 "i11029", addr(v[11]), "i11034", addr(v[18]), "i11003", addr(v[17])};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(words(mathstat_163, v, &fn), want);
    EXPECT_EQ(fn, code == 5 ? "imsl_d_nonlin_least_squares" : "imsl_f_nonlin_least_squares");
    // The bounds select the bounded form; no options: the result alone.
    for (int i = 6; i <= 24; ++i) v[i] = undefined();
    v[5] = string_var("");
    v[25] = vec(t, 2), v[26] = vec(t, 2);
    // v[25] and v[26] change which function is called but do not appear among its option words.
    EXPECT_EQ(words(mathstat_163, v, &fn), (Strings{"i10260", addr(v[27])}));
    EXPECT_EQ(fn, code == 5 ? "imsl_d_bounded_least_squares" : "imsl_f_bounded_least_squares");
  }
}

TEST_F(ImslProgram, DataSets191) {
  for (long code : {5L, 4L}) {
    const int t = code == 5 ? TYP_DOUBLE : TYP_FLOAT;
    // The 65-element result is passed under 14280, the code this imsls_ function takes where the
    // imsl_ functions above take 10260.
    std::vector<KWO_VARIABLE *> v{KWO_GettmpLong(code), KWO_GettmpLong(7), KWO_GettmpLong(1), vec(t, 65)};
    std::string fn;
    EXPECT_EQ(words(mathstat_191, v, &fn), (Strings{"i14280", addr(v[3])}));
    EXPECT_EQ(fn, code == 5 ? "imsls_d_data_sets" : "imsls_f_data_sets");
  }
}

}  // namespace
