// The option words the fit, differential-equation, inverse-Laplace,
// constrained-spline and smoothing procedures hand to their layer
// functions, each in the order its procedure lists them. The user
// functions name no compiled routine, so a call that calls back ends at the
// first evaluation with the language's error, after the layer has seen its
// words.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "../../modules/imsl/imslx/fit.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace {

using imslx::Word;
using imsl_unit::addr;
using imsl_unit::describe;
using imsl_unit::string_var;
using namespace kwo_imsl;
// The same list the tracing helpers fill. It holds the calls of the latest run, not of the whole
// test: after two runs in WordsOfOde its first entry belongs to the second.
std::vector<imsl_unit::TracedCall> &traced = imsl_unit::traced();

// Makes a temporary DOUBLE vector whose elements rise by one from first: dvec(3, 0) holds 0, 1, 2
// and dvec(2) holds 0.5, 1.5.
KWO_VARIABLE *dvec(int n, double first = 0.5) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, n, KWO_ARR_INI_ZERO, &v));
  for (int i = 0; i < n; ++i) d[i] = first + i;
  return v;
}
KWO_VARIABLE *lvec(int n) { return imsl_unit::vec(TYP_LONG, n); }

class ImslFitOde : public imsl_unit::KitTest {
 protected:
  // n arguments, all undefined but the type code (DOUBLE) and the status.
  std::vector<KWO_VARIABLE *> args(int n) {
    std::vector<KWO_VARIABLE *> v(static_cast<size_t>(n));
    // Every slot gets a temporary of its own, so a test gives an argument by replacing its pointer
    // and leaves the others undefined.
    for (auto &x : v) x = KWO_Gettmp();
    // Type code 5 asks for double precision, which is why the layer functions expected below have
    // names starting with imsl_d_.
    v[0] = KWO_GettmpLong(5);
    v[1] = KWO_GettmpLong(7);
    return v;
  }
  // The 25 arguments of MATHSTAT_171 for two equations from 0 to 1 and 2,
  // the right-hand side naming no routine, three output times, no options.
  std::vector<KWO_VARIABLE *> ode_args() {
    auto v = args(25);
    v[2] = dvec(3, 0);
    v[3] = dvec(2);
    v[4] = string_var("IMSL_UNIT_NO_SUCH_RHS");
    v[5] = KWO_GettmpLong(3);
    v[6] = KWO_GettmpLong(2);
    v[20] = lvec(3);
    // Room for two equations at three times, 2 * 3 = 6 values.
    v[24] = dvec(6);
    return v;
  }
  // Runs a procedure with tracing; answers the words of the first layer
  // call (named in *function).
  template <typename F>
  std::vector<std::string> run(F &&call, bool throws, std::string *function) {
    // The throws flag must match the outcome exactly: a call that should fail but returns is a
    // test failure too, as is the reverse.
    EXPECT_EQ(imsl_unit::run_traced(call), throws);
    EXPECT_FALSE(traced.empty());
    return imsl_unit::first_words(function, false);
  }
};

// Every option of MATHSTAT_171 given: the reals 23, 8, 10, 9, 22, 7, the
// integers 14, 17, 15, 13, 12, 16, the three counts and the Jacobian.
TEST_F(ImslFitOde, WordsOfOde) {
  auto v = ode_args();
  // Here the words carry addresses, so two swapped arguments show up even though all six are
  // one-element vectors.
  for (int i : {7, 8, 9, 10, 22, 23}) v[static_cast<size_t>(i)] = dvec(1, i);
  v[11] = string_var("IMSL_UNIT_NO_SUCH_JAC");
  // Each integer is 100 plus its argument index, so a word names its source: i114 after i10077
  // means that argument 14 was passed under that option.
  for (int i : {12, 13, 14, 15, 16, 17}) v[static_cast<size_t>(i)] = KWO_GettmpLong(100 + i);
  v[18] = lvec(5);
  v[19] = KWO_GettmpLong(1);
  std::string fn;
  std::vector<std::string> got = run([&] { mathstat_171(25, v.data(), nullptr); }, true, &fn);
  EXPECT_EQ(fn, "imsl_d_ode_adams_gear_mgr");
  // Six reals, six integers, three counts and the Jacobian make 16 options of two words each,
  // hence 32. The assertion is fatal because the code below indexes up to word 30.
  ASSERT_EQ(got.size(), 32u);
  const std::vector<std::string> head = {"i11017", addr(v[23]), "i11018", addr(v[8]),  "i11019", addr(v[10]),
                                         "i11020", addr(v[9]),  "i11021", addr(v[22]), "i11022", addr(v[7]),
                                         "i10077", "i114",      "i10071", "i117",      "i10309", "i115",
                                         "i10310", "i113",      "i10078", "i112",      "i10311", "i116"};
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 24), head);
  // From here on just the option codes at even positions are compared; the value word after each
  // is left unchecked.
  EXPECT_EQ(got[24], "i10081");
  EXPECT_EQ(got[26], "i10082");
  EXPECT_EQ(got[28], "i10312");
  EXPECT_EQ(got[30], "i10118");
  // The Runge-Kutta pair with argument 21 and no options but the counts.
  auto w = ode_args();
  w[18] = lvec(3);
  // Argument 21 was left undefined in the first call. Giving it, even as zero, goes with the other
  // pair of layer functions.
  w[21] = KWO_GettmpLong(0);
  got = run([&] { mathstat_171(25, w.data(), nullptr); }, true, &fn);
  EXPECT_EQ(fn, "imsl_d_ode_runge_kutta_mgr");
  // Two counts of two words each. Option 10312, which the first call passed as a third count, must
  // not appear here.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "i10081");
  EXPECT_EQ(got[2], "i10082");
  // The state was released after the error.
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[1].function, "imsl_d_ode_runge_kutta_mgr");
}

TEST_F(ImslFitOde, WordsOfMethodOfLines) {
  for (bool deriv : {false, true}) {
    auto v = args(15);
    v[2] = KWO_GettmpLong(1);
    v[3] = dvec(3);
    v[4] = dvec(2, 0);
    v[5] = dvec(3, 0);
    v[6] = KWO_GettmpLong(3);
    v[7] = string_var("IMSL_UNIT_NO_SUCH_PDE");
    v[8] = string_var("IMSL_UNIT_NO_SUCH_BC");
    v[9] = KWO_GettmpLong(2);
    v[10] = KWO_GettmpDouble(0.25);
    v[11] = KWO_GettmpDouble(0.125);
    // Both arguments are set together, but just argument 12 adds a pair of words; argument 13 must
    // leave the option list unchanged.
    if (deriv) {
      v[12] = dvec(3);
      v[13] = dvec(6);
    }
    v[14] = dvec(6);
    std::string fn;
    std::vector<std::string> got = run([&] { mathstat_224(15, v.data(), nullptr); }, true, &fn);
    EXPECT_EQ(fn, "imsl_d_pde_method_of_lines_mgr");
    // Argument 11 comes before argument 10. Their different values, 0.125 and 0.25, would reveal a
    // swap.
    std::vector<std::string> want = {"i10072", describe(Word::real(0.125)), "i10073", describe(Word::real(0.25))};
    if (deriv) want.insert(want.end(), {"i11151", addr(v[12])});
    EXPECT_EQ(got, want);
  }
}

TEST_F(ImslFitOde, WordsOfInverseLaplace) {
  auto v = args(20);
  v[2] = string_var("IMSL_UNIT_NO_SUCH_F");
  v[3] = KWO_GettmpDouble(0);
  v[4] = KWO_GettmpLong(2);
  v[5] = dvec(2);
  v[6] = KWO_GettmpDouble(1e-6);
  v[7] = KWO_GettmpDouble(0.5);
  v[8] = KWO_GettmpDouble(2);
  v[9] = KWO_GettmpLong(15);
  // Argument 10 stays undefined; the nine vectors start at 11 and end with the result in 19.
  for (int i = 11; i <= 19; ++i) v[static_cast<size_t>(i)] = dvec(2);
  std::string fn;
  std::vector<std::string> got = run([&] { mathstat_223(20, v.data(), nullptr); }, true, &fn);
  EXPECT_EQ(fn, "imsl_d_inverse_laplace");
  // Fourteen options of two words each. The comparison below stops after 27, so the value
  // following i11136 is not checked.
  ASSERT_EQ(got.size(), 28u);
  // The vectors do not follow argument order: argument 14 is passed between 11 and 12.
  const std::vector<std::string> want = {
      "i10260", addr(v[19]), "i11124", describe(Word::real(1e-6)), "i11125", describe(Word::real(0.5)),
      "i11126", describe(Word::real(2)), "i11127", "i15", "i11128", addr(v[11]), "i11129", addr(v[14]),
      "i11130", addr(v[12]), "i11131", addr(v[13]), "i11132", addr(v[15]), "i11133", addr(v[16]),
      "i11134", addr(v[17]), "i11135", addr(v[18]), "i11136"};
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 27), want);
}

TEST_F(ImslFitOde, WordsOfFits) {
  std::string fn;
  // MATHSTAT_139 with weights, intercept and residual sum.
  auto v = args(11);
  v[2] = string_var("IMSL_UNIT_NO_SUCH_BASIS");
  v[3] = KWO_GettmpLong(2);
  v[4] = dvec(4);
  v[5] = dvec(4);
  v[6] = KWO_GettmpLong(4);
  v[7] = dvec(4);
  v[8] = dvec(1);
  v[9] = dvec(1);
  v[10] = dvec(2);
  EXPECT_EQ(run([&] { mathstat_139(11, v.data(), nullptr); }, true, &fn),
            (std::vector<std::string>{"i10260", addr(v[10]), "i10141", addr(v[7]), "i10144", addr(v[8]), "i10145",
                                      addr(v[9])}));
  EXPECT_EQ(fn, "imsl_d_user_fcn_least_squares");
  // MATHSTAT_180 with every option and a user radial function.
  auto r = args(15);
  // Four points in two dimensions take 4 * 2 = 8 values; likewise the two centers in argument 8
  // take 2 * 2 = 4.
  r[2] = dvec(8);
  r[3] = dvec(4);
  r[4] = KWO_GettmpLong(2);
  r[5] = KWO_GettmpLong(2);
  r[6] = KWO_GettmpLong(4);
  r[7] = dvec(1);
  r[8] = dvec(4);
  r[9] = KWO_GettmpLong(9);
  r[10] = string_var("IMSL_UNIT_NO_SUCH_PHI");
  r[11] = KWO_GettmpDouble(0.5);
  r[12] = dvec(4);
  r[13] = KWO_GettmpLong(0);
  // The scalar in argument 11 is expected as an address, not as a real word. Option 11081 has no
  // value word, so the list has an odd length of 13. A function word is described as a bare f.
  EXPECT_EQ(run([&] { mathstat_180(15, r.data(), nullptr); }, true, &fn),
            (std::vector<std::string>{"i11067", addr(r[8]), "i11064", addr(r[11]), "i11068", "i9", "i10141",
                                      addr(r[12]), "i11065", addr(r[7]), "i11081", "i11062", "f"}));
  EXPECT_EQ(fn, "imsl_d_radial_scattered_fit");
  // MATHSTAT_185: the output only (the rest are positional).
  auto s = args(10);
  s[2] = dvec(6, 0);
  // The values 0 to 5 would put the three points on one line. Changing the fourth to 7 makes them
  // a proper triangle, which this call needs because it is expected to finish without an error.
  reinterpret_cast<double *>(s[2]->value.arr->data)[3] = 7;
  s[3] = dvec(3);
  s[4] = dvec(2);
  s[5] = dvec(2);
  s[6] = KWO_GettmpLong(3);
  s[7] = KWO_GettmpLong(2);
  s[8] = KWO_GettmpLong(2);
  // The output grid is two by two, so it needs four values.
  s[9] = dvec(4);
  EXPECT_EQ(run([&] { mathstat_185(10, s.data(), nullptr); }, false, &fn),
            (std::vector<std::string>{"i10260", addr(s[9])}));
  EXPECT_EQ(fn, "imsl_d_scattered_2d_interp");
}

TEST_F(ImslFitOde, WordsOfConstrainedSplineAndSmoothing) {
  std::string fn;
  auto v = args(19);
  v[2] = dvec(8, 0);
  v[3] = dvec(8);
  v[4] = KWO_GettmpLong(8);
  v[5] = KWO_GettmpLong(5);
  v[6] = dvec(5, 0);
  reinterpret_cast<double *>(v[6]->value.arr->data)[2] = 7;  // type 7: refused by the layer after the words
  v[7] = KWO_GettmpLong(1);
  v[8] = KWO_GettmpLong(1);
  v[9] = dvec(8);
  v[10] = KWO_GettmpLong(4);
  // Nine knots, the five coefficients of argument 5 plus the order 4 of argument 10.
  v[11] = dvec(9, 0);
  EXPECT_EQ(run([&] { mathstat_123(19, v.data(), nullptr); }, true, &fn),
            (std::vector<std::string>{"i11080", "i1", "i10036", "i4", "i10035", addr(v[11]), "i10141", addr(v[9])}));
  EXPECT_EQ(fn, "imsl_d_spline_lsq_constrained");
  // Arguments 5 to 7 stay undefined, yet three option pairs follow the result. The values 500, 1.0
  // and 0.0 are therefore supplied by the procedure itself.
  auto s = args(9);
  s[2] = dvec(6, 0);
  s[3] = dvec(6);
  s[4] = KWO_GettmpLong(6);
  s[8] = dvec(6);
  EXPECT_EQ(run([&] { mathstat_214(9, s.data(), nullptr); }, false, &fn),
            (std::vector<std::string>{"i10260", addr(s[8]), "i10016", "i500", "i12001", describe(Word::real(1.0)),
                                      "i12002", describe(Word::real(0.0))}));
  EXPECT_EQ(fn, "imsl_d_smooth_1d_data");
}

// The radial-fit record's fields in their fixed order, in one block.
TEST_F(ImslFitOde, RadialFitLayout) {
  EXPECT_EQ(offsetof(Imsl_d_radial, dimension), 0u);
  EXPECT_EQ(offsetof(Imsl_d_radial, num_centers), 4u);
  EXPECT_EQ(offsetof(Imsl_d_radial, extra_terms), 8u);
  // The three ints end at byte 12; four bytes of padding bring the first pointer to an 8-byte
  // boundary.
  EXPECT_EQ(offsetof(Imsl_d_radial, centers), 16u);
  EXPECT_EQ(offsetof(Imsl_d_radial, coefficients), 24u);
  EXPECT_EQ(offsetof(Imsl_d_radial, radial_function), 32u);
  EXPECT_EQ(offsetof(Imsl_d_radial, delta), 40u);
  const double x[] = {0, 1, 2, 3}, f[] = {1, 3, 2, 5}, centers[] = {0, 1.5, 3};
  const double delta = 0.5;
  // A lambda without captures converts to a plain function pointer. Keeping it in phi lets the
  // record's pointer be compared with it later.
  double (*phi)(double) = [](double r) { return r * r * r + r; };
  const Word w[] = {Word::integer(IMSL_CENTERS), Word::address(const_cast<double *>(centers)),
                    Word::integer(IMSL_SUPPLY_DELTA), Word::address(const_cast<double *>(&delta)),
                    Word::integer(IMSL_SUPPLY_BASIS), Word::function(phi)};
  // The 6 is the number of words, three options with one value each, and must change along with
  // the array.
  Imsl_d_radial *r = imsl_d_radial_scattered_fit(1, 4, x, f, 3, {w, 6});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dimension, 1);
  EXPECT_EQ(r->num_centers, 3);
  EXPECT_EQ(r->extra_terms, 0);
  EXPECT_EQ(r->delta, 0.5);
  EXPECT_EQ(r->radial_function, phi);
  // One dimension times three centers is three doubles, so the coefficients start right behind
  // them.
  EXPECT_EQ(r->coefficients, r->centers + 3);
  EXPECT_GT(reinterpret_cast<const unsigned char *>(r->centers), reinterpret_cast<const unsigned char *>(r));
  // One call releases the record together with its centers and coefficients, so those pointers
  // must not be freed separately.
  imsl_free_allocated_memory(r);
}

TEST_F(ImslFitOde, PoissonPassesItsOrderThenItsOutput) {
  // The argument string is counted from zero: l2 is argument 11 and becomes the order word i2,
  // while D16, the four by four output, is argument 13 and gives a13.
  imsl_unit::check_words({"fast Poisson", mathstat_220,
                          "l5 l0 s:IMSL_UNIT_NO_SUCH_RHS s:IMSL_UNIT_NO_SUCH_BC d0 d0 d1 d0 d1 l4 l4 l2 L=1,2,3,7 D16",
                          "imsl_d_fast_poisson_2d", "i10036 i2 i10260 a13"});
}

// A fit with the built-in radial function, then its evaluation: the
// output only.
TEST_F(ImslFitOde, RadialEvaluationPassesItsOutput) {
  auto r = args(15);
  r[2] = imsl_unit::argument("D=0,1,2,3");
  r[3] = imsl_unit::argument("D=1,3,2,5");
  r[4] = KWO_GettmpLong(2);
  r[5] = KWO_GettmpLong(1);
  r[6] = KWO_GettmpLong(4);
  r[8] = imsl_unit::argument("D=0,3");
  r[9] = KWO_GettmpLong(9);
  r[11] = KWO_GettmpDouble(0.5);
  // Argument 10 is left undefined, so nothing calls back to a user function and the fit can finish
  // and store its record here.
  r[14] = KWO_Gettmp();
  mathstat_180(15, r.data(), nullptr);
  // Fatal on purpose, because the evaluation below takes this variable as its input record.
  ASSERT_EQ(r[14]->type, TYP_STRUCT);
  // v0 stands for the first variable of the list at the end, the fitted record. The final D3 is
  // argument 7, hence a7.
  imsl_unit::check_words({"radial evaluation", mathstat_179, "l5 l0 D3 v0 u l3 u D3", "imsl_d_radial_evaluate",
                          "i10260 a7"},
                         {r[14]});
}

}  // namespace
