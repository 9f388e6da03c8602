// The option words the spline procedures hand to their layer functions:
// MATHSTAT_113 (B-spline interpolation) with and without its spline flag and
// with given knots, and its least-squares fit, MATHSTAT_114 with all its options in their order; and
// the spline record the layer builds (one block, its fields in order).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../modules/imsl/imslx/spline.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace {

using imsl_unit::string_var;
using namespace kwo_imsl;
using imsl_unit::trace;
std::vector<imsl_unit::TracedCall> &traced = imsl_unit::traced();

std::string addr(const KWO_VARIABLE *v) {
  return "a" + std::to_string(reinterpret_cast<uintptr_t>(v->value.arr->data));
}
KWO_VARIABLE *dvec(int n) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, n, KWO_ARR_INI_ZERO, &v));
  for (int i = 0; i < n; ++i) d[i] = i;
  return v;
}

class ImslSpline : public imsl_unit::KitTest {
 protected:
  // The words of the one layer call traced, which calls function.
  std::vector<std::string> words(const char *function) {
    EXPECT_EQ(traced.size(), 1u);
    std::string called = function;
    std::vector<std::string> out = imsl_unit::first_words(&called);
    EXPECT_EQ(called, function);
    return out;
  }
  // The 38 arguments for six data in double precision: the type code,
  // the status, x and y, the count in argument 5 and fresh outputs from
  // 31 on; every other one undefined.
  static void six_data(KWO_VARIABLE *(&v)[38]) {
    KWO_VARIABLE *u = KWO_Gettmp();
    for (auto &x : v) x = u;
    v[0] = KWO_GettmpLong(5);
    v[1] = KWO_GettmpLong(7);
    v[2] = dvec(6);
    v[3] = dvec(6);
    v[5] = KWO_GettmpLong(6);
    for (int i = 31; i <= 37; ++i) v[i] = KWO_Gettmp();
  }
};

// Six data; the order in argument 7, knots in 9 when given, the spline flag
// in 30 when asked; variant 3 the least-squares fit with five coefficients.
// The outputs are fresh variables.
TEST_F(ImslSpline, WordsOfInterpolation) {
  for (int variant = 0; variant < 4; ++variant) {
    KWO_VARIABLE *v[38];
    six_data(v);
    v[7] = KWO_GettmpLong(3);
    KWO_VARIABLE *knots = nullptr;
    auto *t = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 9, KWO_ARR_INI_ZERO, &knots));
    const double tv[] = {0, 0, 0, 1.5, 2.5, 3.5, 5, 5, 5};
    std::memcpy(t, tv, sizeof tv);
    if (variant == 2) v[9] = knots;
    v[26] = KWO_GettmpLong(1);
    v[28] = string_var("SPINTERP");
    v[29] = KWO_GettmpLong(variant == 3 ? 4 : 2);
    if (variant == 3) v[14] = KWO_GettmpLong(5);
    if (variant != 1) v[30] = KWO_GettmpLong(1);
    imslx::option_trace = trace;
    mathstat_113(38, v, nullptr);
    imslx::option_trace = nullptr;
    std::vector<std::string> want;
    if (variant != 1) want = {"i10036", "i3"};
    if (variant == 2) want.insert(want.end(), {"i10035", addr(knots)});
    EXPECT_EQ(words(variant == 3 ? "imsl_d_spline_least_squares" : "imsl_d_spline_interp"), want)
        << "variant " << variant;
    EXPECT_EQ(v[1]->value.l, 0);
    EXPECT_EQ(v[31]->value.l, 1);
    EXPECT_EQ(v[33]->value.arr->n_elts, 1);
    EXPECT_EQ(reinterpret_cast<KWO_LONG *>(v[33]->value.arr->data)[0], variant == 1 ? 4 : 3);
    EXPECT_EQ(v[37]->value.arr->n_elts, variant == 3 ? 5 : 6);
    traced.clear();
  }
}

// The cubic spline with both end conditions and periodicity given: 11009
// (arguments 19, 20) before 11010 (17, 18), 10030 by presence; and the
// two-dimensional interpolation with its orders and both knot sequences.
TEST_F(ImslSpline, WordsOfCubicAndTwoDimensions) {
  for (int variant = 0; variant < 2; ++variant) {
    KWO_VARIABLE *v[38];
    six_data(v);
    if (variant == 0) {
      v[17] = KWO_GettmpLong(1);
      v[18] = KWO_GettmpDouble(0.5);
      v[19] = KWO_GettmpLong(2);
      v[20] = KWO_GettmpDouble(-1);
      v[21] = KWO_GettmpLong(0);
    } else {
      v[3] = dvec(5);
      v[4] = dvec(30);
      v[6] = KWO_GettmpLong(5);
      v[7] = KWO_GettmpLong(2);
      v[8] = KWO_GettmpLong(3);
      v[9] = dvec(8);
      v[10] = dvec(8);
      v[30] = KWO_GettmpLong(1);
    }
    v[26] = KWO_GettmpLong(variant + 1);
    v[28] = string_var("SP");
    v[29] = KWO_GettmpLong(variant == 0 ? 0 : 3);
    imslx::option_trace = trace;
    if (variant == 0) {
      mathstat_113(38, v, nullptr);
    } else {
      // The knots given do not suit the grid: the layer refuses after
      // seeing the words.
      EXPECT_THROW(mathstat_113(38, v, nullptr), kwo::LongJump);
    }
    imslx::option_trace = nullptr;
    if (variant == 0) {
      EXPECT_EQ(words("imsl_d_cub_spline_interp_e_cnd"),
                (std::vector<std::string>{"i10030", "i11009", imsl_unit::addr(v[19]), imsl_unit::addr(v[20]), "i11010",
                                          imsl_unit::addr(v[17]), imsl_unit::addr(v[18])}));
      EXPECT_EQ(v[1]->value.l, 0);
      EXPECT_EQ(v[36]->value.arr->n_elts, 6);   // breakpoints
      EXPECT_EQ(v[37]->value.arr->n_elts, 24);  // four per breakpoint
    } else {
      EXPECT_EQ(words("imsl_d_spline_2d_interp"),
                (std::vector<std::string>{"i10036", "i2", "i3", "i10035", addr(v[9]), addr(v[10])}));
    }
    traced.clear();
  }
}

TEST_F(ImslSpline, WordsOfKnots) {
  KWO_VARIABLE *out = nullptr;
  KWO_MakeTempVector(TYP_DOUBLE, 10, KWO_ARR_INI_ZERO, &out);
  KWO_VARIABLE *v[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), dvec(6), KWO_GettmpLong(6),
                       KWO_GettmpLong(4), KWO_GettmpLong(1), KWO_GettmpLong(30), out};
  imslx::option_trace = trace;
  // Optimum knots are refused by the layer, after it has seen the words.
  EXPECT_THROW(mathstat_114(8, v, nullptr), kwo::LongJump);
  imslx::option_trace = nullptr;
  EXPECT_EQ(words("imsl_d_spline_knots"),
            (std::vector<std::string>{"i10260", addr(out), "i10036", "i4", "i10148", "i30", "i10037"}));
}

// The record: fields in their fixed order, the arrays inside one block.
TEST_F(ImslSpline, RecordLayout) {
  const double x[] = {0, 1, 2, 3, 4}, f[] = {1, 2, 0, 2, 1};
  Imsl_d_spline *r = imslx::imsl_d_spline_interp(5, x, f, {});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(offsetof(Imsl_d_spline, domain_dim), 0u);
  EXPECT_EQ(offsetof(Imsl_d_spline, target_dim), 4u);
  EXPECT_EQ(offsetof(Imsl_d_spline, order), 8u);
  EXPECT_EQ(offsetof(Imsl_d_spline, knots), 32u);
  EXPECT_EQ(offsetof(Imsl_d_spline, coef), 40u);
  EXPECT_EQ(r->domain_dim, 1);
  EXPECT_EQ(r->order[0], 4);
  EXPECT_EQ(r->num_coef[0], 5);
  EXPECT_EQ(r->num_knots[0], 9);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(imslx::spline_point(4, 5, r->knots[0], r->coef[0], x[i]), f[i], 1e-13);
  const auto *lo = reinterpret_cast<const unsigned char *>(r);
  const auto *hi = reinterpret_cast<const unsigned char *>(r->coef[0] + 5);
  EXPECT_LT(reinterpret_cast<const unsigned char *>(r->knots[0]), hi);
  EXPECT_GT(reinterpret_cast<const unsigned char *>(r->knots[0]), lo);
  imsl_free_allocated_memory(r);
}

// The piecewise-polynomial record has the spline record's layout; a cubic
// through five data holds four derivatives per breakpoint in one block; a
// two-dimensional spline keeps its two knot sequences one after another.
TEST_F(ImslSpline, PiecewisePolynomialAndTwoDimensionalLayout) {
  EXPECT_EQ(offsetof(Imsl_d_ppoly, order), offsetof(Imsl_d_spline, order));
  EXPECT_EQ(offsetof(Imsl_d_ppoly, num_breakpoints), offsetof(Imsl_d_spline, num_knots));
  EXPECT_EQ(offsetof(Imsl_d_ppoly, breakpoints), offsetof(Imsl_d_spline, knots));
  EXPECT_EQ(offsetof(Imsl_d_ppoly, coef), offsetof(Imsl_d_spline, coef));
  const double x[] = {0, 1, 2, 3, 4}, f[] = {1, 2, 0, 2, 1};
  Imsl_d_ppoly *p = imslx::imsl_d_cub_spline_interp_e_cnd(5, x, f, {});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->order[0], 4);
  EXPECT_EQ(p->num_breakpoints[0], 5);
  EXPECT_EQ(p->num_coef[0], 20);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p->breakpoints[0][i], x[i]);
    EXPECT_NEAR(p->coef[0][4 * i], f[i], 1e-14);
  }
  EXPECT_EQ(p->coef[0], p->breakpoints[0] + 5);
  imsl_free_allocated_memory(p);
  const double y[] = {0, 1, 2, 3, 4, 5}, g[30] = {};
  Imsl_d_spline *r = imslx::imsl_d_spline_2d_interp(5, x, 6, y, g, {});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->domain_dim, 2);
  EXPECT_EQ(r->num_knots[0], 9);
  EXPECT_EQ(r->num_knots[1], 10);
  EXPECT_EQ(r->knots[1], r->knots[0] + 9);
  EXPECT_EQ(r->coef[0], r->knots[1] + 10);
  imsl_free_allocated_memory(r);
}

// A spline structure of d dimensions, each of order 2 with two
// coefficients and four knots (0, 0, 1, 1), or a piecewise polynomial of
// order 2 on the two breakpoints 0 and 1.
KWO_VARIABLE *spline_struct(int d, bool ppoly) {
  KWO_MEMINT per_dim[] = {1, d}, seq[] = {1, (ppoly ? 2 : 4) * d}, coef[] = {1, ppoly ? 4 : (d == 1 ? 2 : 4)};
  auto type = [](int t) { return reinterpret_cast<void *>(static_cast<intptr_t>(t)); };
  KWO_TAGDEF tags[] = {{const_cast<char *>("ORDER"), per_dim, type(TYP_LONG), 0},
                       {const_cast<char *>("NUM_COEF"), per_dim, type(TYP_LONG), 0},
                       {const_cast<char *>(ppoly ? "NUM_BREAKPOINTS" : "NUM_KNOTS"), per_dim, type(TYP_LONG), 0},
                       {const_cast<char *>(ppoly ? "BREAKPOINTS" : "KNOTS"), seq, type(TYP_DOUBLE), 0},
                       {const_cast<char *>("COEF"), coef, type(TYP_DOUBLE), 0},
                       {}};
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, tags);
  KWO_VARIABLE *v = nullptr;
  char *base = KWO_MakeTempStructVector(def, 1, &v, 1);
  for (int j = 0; j < d; ++j) {
    reinterpret_cast<KWO_LONG *>(base + def->tags[0].offset)[j] = 2;
    reinterpret_cast<KWO_LONG *>(base + def->tags[1].offset)[j] = ppoly ? 4 : 2;
    reinterpret_cast<KWO_LONG *>(base + def->tags[2].offset)[j] = ppoly ? 2 : 4;
    auto *t = reinterpret_cast<double *>(base + def->tags[3].offset);
    if (ppoly) t[0] = 0, t[1] = 1;
    else t[4 * j] = t[4 * j + 1] = 0, t[4 * j + 2] = t[4 * j + 3] = 1;
  }
  return v;
}

// Values of a spline, a piecewise polynomial and a spline of two
// dimensions: the grid, then the derivative orders.
TEST_F(ImslSpline, WordsOfSplineValues) {
  const std::vector<KWO_VARIABLE *> given{spline_struct(1, false), spline_struct(1, true), spline_struct(2, false)};
  const imsl_unit::WordCase cases[] = {
      {"spline", mathstat_190, "l5 l0 D3 v0 u l3 u l1 u l1 l0 D3", "imsl_d_spline_value",
       "i11051 i3 a2 a11 i10028 i1"},
      {"piecewise polynomial", mathstat_190, "l5 l0 D3 v1 u l3 u l0 u l1 l1 D3", "imsl_d_cub_spline_value",
       "i11051 i3 a2 a11 i10028 i0"},
      {"two dimensions", mathstat_190, "l5 l0 D3 D2 v2 l3 l2 l1 l0 l2 l0 D6", "imsl_d_spline_2d_value",
       "i11051 i3 a2 i2 a3 a11 i10028 i1 i0"},
  };
  for (const imsl_unit::WordCase &c : cases) imsl_unit::check_words(c, given);
}

}  // namespace
