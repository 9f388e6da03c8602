// The option words the quadrature and derivative procedures hand to their
// layer functions: each method of MATHSTAT_150 with exactly its words in
// their order, the kinds its flags choose, and MATHSTAT_219's three
// options. The integrand names no compiled function, so each call ends at
// its first evaluation with the language's error, after the layer has seen
// its words.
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

using imslx::Word;
using imsl_unit::describe;
using imsl_unit::addr;
using imsl_unit::string_var;
using namespace kwo_imsl;

using imsl_unit::trace;
using imsl_unit::TracedCall;
// The tests fill argument slots with recognisable values, run a procedure with the option trace
// on, and compare the recorded words and function name with expected text. words150 serves the
// method tests: it builds all 38 arguments, saves them in args, and rebuilds tail, the run of
// words that several methods share. The other tests set imslx::option_trace themselves or pass a
// WordCase to check_words. This reference names the list that imsl_unit's trace hook fills, so a
// test that reads it directly has to make its call first and check the size before using element
// 0.
std::vector<imsl_unit::TracedCall> &traced = imsl_unit::traced();


class ImslQuad : public imsl_unit::KitTest {
 protected:
  // The 38 arguments of MATHSTAT_150 for a method, every one given, with
  // the flags listed set; answers the words its layer function received.
  std::vector<std::string> words150(long method, std::initializer_list<int> flags, std::string *function) {
    KWO_VARIABLE *v[38];
    // A slot starts as a double equal to a quarter of its index, so a real word reveals its slot:
    // v[19] is 4.75 and v[21] is 5.25. The lines below overwrite slots that need another type or
    // value, so this fill must come first.
    for (int i = 0; i < 38; ++i) v[i] = KWO_GettmpDouble(0.25 * i);
    v[0] = KWO_GettmpLong(5);
    v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[10] = string_var("IMSL_UNIT_NO_SUCH_G");
    v[11] = string_var("IMSL_UNIT_NO_SUCH_H");
    for (int i : {12, 13, 14, 15, 16, 18, 22, 23, 31}) v[i] = KWO_GettmpLong(0);
    // The zeros must already be in place. With {12}, slot 12 ends at 1 and the other flags stay 0.
    for (int i : flags) v[i] = KWO_GettmpLong(1);
    v[24] = KWO_GettmpLong(4);
    v[25] = KWO_GettmpLong(21);
    v[26] = KWO_GettmpLong(100);
    KWO_MakeTempVector(TYP_DOUBLE, 4, KWO_ARR_INI_ZERO, &v[27]);
    KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_ZERO, &v[28]);
    KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_ZERO, &v[29]);
    v[30] = KWO_GettmpLong(3);
    KWO_MakeTempVector(TYP_DOUBLE, 1, KWO_ARR_INI_ZERO, &v[32]);
    // The point 0.5 lies inside the interval from 0 to 1 that v[3] and v[4] receive below, and
    // v[33] = 1 matches the one element of v[32].
    reinterpret_cast<double *>(v[32]->value.arr->data)[0] = 0.5;
    v[33] = KWO_GettmpLong(1);
    v[36] = KWO_GettmpLong(method);
    KWO_MakeTempVector(TYP_DOUBLE, 1, KWO_ARR_INI_ZERO, &v[37]);
    KWO_MakeTempVector(TYP_DOUBLE, 1, KWO_ARR_INI_ZERO, &v[20]);
    v[3] = KWO_GettmpDouble(0);
    v[4] = KWO_GettmpDouble(1);
    // Built after the vectors exist, because v[20], v[28] and v[29] enter by address. Reals are
    // compared as std::to_string text with six decimals, so v[19] becomes r4.750000.
    tail = {"i10010", "r" + std::to_string(0.25 * 19), "i10011", "r" + std::to_string(0.25 * 21), "i10021", "i100",
            "i10022", addr(v[29]), "i10023", addr(v[28]), "i10020", addr(v[20])};
    // The array v is local, so its pointers are kept for tests that form addresses tail does not
    // hold.
    args.assign(v, v + 38);
    EXPECT_TRUE(imsl_unit::run_traced([&] { mathstat_150(38, v, nullptr); }));
    return imsl_unit::first_words(function);
  }
  std::vector<std::string> tail;
  std::vector<KWO_VARIABLE *> args;
};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ImslQuad, WordsOfEachMethod) {
  std::string fn;
  // words150 makes new vectors and resets tail on each call, so a result must be compared before
  // the next call; against a later tail the addresses would differ.
  std::vector<std::string> got = words150(0, {}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_sing");
  got = words150(1, {}, &fn);
  // The 3 is v[30]. The other methods receive the same argument but show no 10019.
  EXPECT_EQ(got, join({"i10019", "i3"}, tail));
  EXPECT_EQ(fn, "imsl_d_int_fcn");
  got = words150(2, {}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_sing_pts");
  // The flag set for methods 3 to 6 (12, 16, 18 and 31) does not show up as a word of its own.
  got = words150(3, {12}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_alg_log");
  got = words150(4, {16}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_inf");
  got = words150(5, {18}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_trig");
  got = words150(6, {31}, &fn);
  EXPECT_EQ(fn, "imsl_d_int_fcn_fourier");
  // The 4 after 10275 is v[24] and equals the length of v[27], whose address follows 10276. The 21
  // is v[25].
  const std::vector<std::string> want6 = {"i10276", addr(args[27]), "i10275", "i4", "i10271", "i21",
                                          "i10010", "r" + std::to_string(0.25 * 19), "i10021", "i100",
                                          "i10023", addr(args[28]), "i10020", addr(args[20])};
  EXPECT_EQ(got, want6) << "method 6 passes no 10011 and no 10022";
  got = words150(7, {}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_cauchy");
  got = words150(8, {}, &fn);
  EXPECT_EQ(fn, "imsl_d_int_fcn_smooth");
  // Method 8 keeps the two real words and the address of v[20], and drops 10021, 10022 and 10023
  // although v[26], v[29] and v[28] are given.
  EXPECT_EQ(got, (std::vector<std::string>{"i10010", "r" + std::to_string(0.25 * 19), "i10011",
                                          "r" + std::to_string(0.25 * 21), "i10020", addr(args[20])}));
  got = words150(9, {}, &fn);
  EXPECT_EQ(got, tail);
  EXPECT_EQ(fn, "imsl_d_int_fcn_2d");
}

// A method outside 0 to 9 calls nothing, leaves the output and still leaves
// the frame (status 0).
TEST_F(ImslQuad, MethodOutsideTheTable) {
  // 10 and -1 are the nearest values on either side of the table.
  for (long m : {10L, -1L}) {
    std::string fn;
    KWO_VARIABLE *v[38];
    KWO_VARIABLE *u = KWO_Gettmp();
    // All slots start on one shared undefined variable; the assignments below replace pointers and
    // leave the shared variable alone.
    for (auto &x : v) x = u;
    v[0] = KWO_GettmpLong(5);
    v[1] = KWO_GettmpLong(7);
    v[2] = string_var("IMSL_UNIT_NO_SUCH_FN");
    v[36] = KWO_GettmpLong(m);
    KWO_MakeTempVector(TYP_DOUBLE, 1, KWO_ARR_INI_ZERO, &v[37]);
    // 42 is a marker. The vector starts at zero, so without it a procedure that wrote 0 would go
    // unnoticed.
    reinterpret_cast<double *>(v[37]->value.arr->data)[0] = 42;
    imslx::option_trace = trace;
    mathstat_150(38, v, nullptr);
    imslx::option_trace = nullptr;
    EXPECT_TRUE(traced.empty());
    EXPECT_EQ(reinterpret_cast<double *>(v[37]->value.arr->data)[0], 42);
    // v[1] went in as 7, so the 0 was written by the procedure.
    EXPECT_EQ(v[1]->value.l, 0);
  }
}

TEST_F(ImslQuad, WordsOfDerivative) {
  KWO_VARIABLE *out = nullptr;
  KWO_MakeTempVector(TYP_FLOAT, 1, KWO_ARR_INI_ZERO, &out);
  KWO_VARIABLE *v[] = {KWO_GettmpLong(4),    KWO_GettmpLong(7),      string_var("IMSL_UNIT_NO_SUCH_FN"),
                       KWO_GettmpFloat(1.5), KWO_GettmpFloat(0.125), KWO_GettmpFloat(0.5),
                       KWO_GettmpLong(2),    out};
  imslx::option_trace = trace;
  // The hook is set before the call and cleared after it. EXPECT_THROW catches the LongJump, so
  // control still reaches the line that clears it.
  EXPECT_THROW(mathstat_219(8, v, nullptr), kwo::LongJump);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_f_fcn_derivative");
  std::vector<std::string> got;
  for (const Word &w : traced[0].words) got.push_back(describe(w));
  // v[6] = 2 comes first, ahead of v[4] and v[5]. Both 0.125 and 0.5 are exact in single
  // precision, so widening them does not change their text. The 1.5 in v[3] adds no option word.
  EXPECT_EQ(got, (std::vector<std::string>{"i10036", "i2", "i11137", "r" + std::to_string(0.125), "i11138",
                                           "r" + std::to_string(0.5)}));
}

// MATHSTAT_148: flag 7 alone passes 10243 (not 10242); selector 2 passes
// 11016 with two addresses; the fixed points come before the weight's
// exponents.
TEST_F(ImslQuad, WordsOfGaussRule) {
  KWO_VARIABLE *w = nullptr, *p = nullptr, *a10 = nullptr, *a11 = nullptr, *a12 = nullptr, *a13 = nullptr;
  for (KWO_VARIABLE **v : {&w, &p}) KWO_MakeTempVector(TYP_DOUBLE, 4, KWO_ARR_INI_ZERO, v);
  for (KWO_VARIABLE **v : {&a10, &a11, &a12, &a13}) KWO_MakeTempVector(TYP_DOUBLE, 1, KWO_ARR_INI_ZERO, v);
  // The fixed points get the values -1 and 1, but the words carry their addresses, so the final
  // check depends on which vector is passed and not on what it holds.
  reinterpret_cast<double *>(a12->value.arr->data)[0] = -1;
  reinterpret_cast<double *>(a13->value.arr->data)[0] = 1;
  KWO_VARIABLE *u = KWO_Gettmp();
  // Slots 5 to 8 are flags with just slot 7 set, and the 2 in slot 9 is the selector. The 4 in
  // slot 2 matches the lengths of w and p.
  KWO_VARIABLE *v[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(4), w, p, KWO_GettmpLong(0),
                       KWO_GettmpLong(0), KWO_GettmpLong(1), KWO_GettmpLong(0), KWO_GettmpLong(2), a10, a11, a12,
                       a13, u};
  imslx::option_trace = trace;
  // Two weights at once: the layer refuses them, after seeing the words.
  EXPECT_THROW(mathstat_148(15, v, nullptr), kwo::LongJump);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_gauss_quad_rule");
  std::vector<std::string> got;
  for (const Word &x : traced[0].words) got.push_back(describe(x));
  EXPECT_EQ(got, (std::vector<std::string>{"i10243", "i11013", addr(a12), addr(a13), "i11016", addr(a10), addr(a11)}));
}

// Integration over a hyper-rectangle, by the adaptive rule and by
// quasi-Monte Carlo: the two errors always, then the options given.
const imsl_unit::WordCase hyper_cases[] = {
    {"hyper-rectangle", mathstat_151, "l5 l0 s:IMSL_UNIT_NO_SUCH_FN D2 D2 l2 L=100 D1 D1 D1 D1",
     "imsl_d_int_fcn_hyper_rect", "i11035 a9 i11036 a7 i10277 a6 i10020 a8"},
    {"hyper-rectangle, errors only", mathstat_151, "l5 l0 s:IMSL_UNIT_NO_SUCH_FN D2 D2 l2 u D1 u D1 D1",
     "imsl_d_int_fcn_hyper_rect", "i11035 a9 i11036 a7"},
    {"quasi-Monte Carlo", mathstat_401, "l5 l0 s:IMSL_UNIT_NO_SUCH_FN D2 D2 l2 L=100 D1 D1 D1 L=3 L=10 D1",
     "imsl_d_int_fcn_qmc", "i11035 a9 i11036 a7 i10277 a6 i10020 a8 i12100 a10 i12101 a11"},
};

// In a case's argument text l is an integer, s: a string, D a double vector of the given length
// and u an undefined slot. In its expected words a9 is the address of argument 9, counted from 0.
// With slots 6 and 8 undefined, the second case loses 10277 and 10020 but keeps both error words.
TEST_F(ImslQuad, WordsOfHyperRectangles) {
  for (const imsl_unit::WordCase &c : hyper_cases) imsl_unit::check_words(c);
}

}  // namespace
