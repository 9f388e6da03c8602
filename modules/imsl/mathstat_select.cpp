// Model selection: MATHSTAT_100 ("ALLBEST", best subsets of candidate
// regressors), MATHSTAT_192 ("STEPWISE", stepwise regression) and
// MATHSTAT_184 ("REGRESSORS", the regressors of a general linear model,
// returned as a new R x N array).
#include <climits>
#include <cstring>
#include <vector>

#include "imslx/select.h"
#include "mathstat.h"
#include "mathstat_stat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
using stat_args::add_out;
using stat_args::bounded;
namespace sel = imslx::select;

// The INPUT_COV words: argument cnt_i the observations, mat_i the matrix.
template <typename T>
void input_cov(Args &a, std::vector<Word> &w, int cnt_i, int mat_i, KWO_LONG m) {
  if (!a.present(mat_i)) return;
  w.push_back(Word::integer(sel::INPUT_COV));
  w.push_back(Word::integer(a.count_of(cnt_i, "number of observations of the matrix")));
  w.push_back(Word::address(const_cast<T *>(a.in<T>(mat_i, "cross-products matrix", (m + 1) * (m + 1)))));
}

}  // namespace

// Arguments: 2 x (n x m), 3 y, 4 n, 5 m; 6 weights, 7 frequencies; 8 the
// largest subset size; 9 or 10 adjusted R-squared or Cp; 11 and 12 the
// best subsets reported and kept; 13 and 14 an input cross-products matrix;
// 15 and 16, 17 and 18, 19 and 20 receive the criteria, the variables and
// the coefficient statistics with their starting indices.
void mathstat_100(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_100", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = bounded(a, 4, "number of observations", 0, INT_MAX);
  const KWO_LONG m = bounded(a, 5, "number of candidates", 1, 20);
  const KWO_LONG maxsize = a.present(8) ? bounded(a, 8, "largest subset size", 1, m) : m;
  const KWO_LONG nbest = a.present(11) ? bounded(a, 11, "number of best subsets", 1, 100000) : 1;
  const KWO_LONG ngood = a.present(12) ? bounded(a, 12, "number of subsets kept", 1, 100000) : nbest;
  long ncrit = 0, nkept = 0, nvars = 0;
  sel::selection_sizes(static_cast<int>(m), static_cast<int>(maxsize), static_cast<int>(nbest), static_cast<int>(ngood),
                       &ncrit, &nkept, &nvars);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const KWO_MEMINT rows = a.present(14) ? 0 : n;
    const T *x = a.in<T>(2, "x", rows * m);
    const T *y = a.in<T>(3, "y", rows);
    std::vector<Word> w{Word::integer(sel::SILENT)};
    if (a.present(6)) w.push_back(Word::integer(sel::WEIGHTS)), w.push_back(Word::address(const_cast<T *>(a.in<T>(6, "weights", n))));
    if (a.present(7))
      w.push_back(Word::integer(sel::FREQUENCIES)), w.push_back(Word::address(const_cast<T *>(a.in<T>(7, "frequencies", n))));
    if (a.present(8)) w.push_back(Word::integer(sel::R_SQUARED)), w.push_back(Word::integer(maxsize));
    if (a.present(9)) w.push_back(Word::integer(sel::ADJ_R_SQUARED));
    if (a.present(10)) w.push_back(Word::integer(sel::MALLOWS_CP));
    if (a.present(11)) w.push_back(Word::integer(sel::MAX_N_BEST)), w.push_back(Word::integer(nbest));
    if (a.present(12)) w.push_back(Word::integer(sel::MAX_N_GOOD_SAVED)), w.push_back(Word::integer(ngood));
    input_cov<T>(a, w, 13, 14, m);
    const struct {
      int code, idx, val;
      KWO_MEMINT nidx, nval;
      const char *role;
    } pairs[] = {{sel::CRITERIONS, 15, 16, maxsize + 1, ncrit, "criteria"},
                 {sel::INDEPENDENT_VARIABLES, 17, 18, nkept + 1, nvars, "variables"},
                 {sel::COEF_STATISTICS, 19, 20, nkept + 1, 5 * nvars, "coefficient statistics"}};
    for (const auto &p : pairs)
      if (a.present(p.val)) {
        w.push_back(Word::integer(p.code));
        w.push_back(Word::address(a.out<KWO_LONG>(p.idx, "starting indices", p.nidx)));
        w.push_back(Word::address(a.out<T>(p.val, p.role, p.nval)));
      }
    if (mathstat_enter("ALLBEST")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_regression_selection(static_cast<int>(n), static_cast<int>(m), x, y, {w.data(), w.size()});
    else
      imsls_d_regression_selection(static_cast<int>(n), static_cast<int>(m), x, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 x (n x m), 3 y, 4 n, 5 m; 6 to 12 flags (all, first,
// intermediate, last step; forward, backward, stepwise); 13 the most steps;
// 14 the number forced; 15 and 22 an input cross-products matrix; 16 the
// levels; 17, 18 and 19 the p-values to enter and leave and the tolerance;
// 20 frequencies, 21 weights; 23 to 29 receive the history, the analysis of
// variance, the t tests, the variance inflation factors, the steps taken,
// the swept matrix and the end flag.
void mathstat_192(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_192", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = bounded(a, 4, "number of observations", 0, INT_MAX);
  const KWO_LONG m = bounded(a, 5, "number of candidates", 1, 10000);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const KWO_MEMINT rows = a.present(22) ? 0 : n;
    const T *x = a.in<T>(2, "x", rows * m);
    const T *y = a.in<T>(3, "y", rows);
    std::vector<Word> w;
    const std::pair<int, int> flags[] = {{6, sel::ALL_STEPS}, {7, sel::FIRST_STEP}, {8, sel::INTERMEDIATE_STEP},
                                         {9, sel::LAST_STEP}, {11, sel::BACKWARD},  {10, sel::FORWARD},
                                         {12, sel::STEPWISE}};
    for (const auto &f : flags)
      if (a.present(f.first)) w.push_back(Word::integer(f.second));
    if (a.present(21)) w.push_back(Word::integer(sel::WEIGHTS)), w.push_back(Word::address(const_cast<T *>(a.in<T>(21, "weights", n))));
    if (a.present(20))
      w.push_back(Word::integer(sel::FREQUENCIES)), w.push_back(Word::address(const_cast<T *>(a.in<T>(20, "frequencies", n))));
    input_cov<T>(a, w, 15, 22, m);
    if (a.present(14)) w.push_back(Word::integer(sel::FORCE)), w.push_back(Word::integer(bounded(a, 14, "number forced", 0, m)));
    if (a.present(16))
      w.push_back(Word::integer(sel::LEVELS)), w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(16, "levels", m))));
    if (a.present(13)) w.push_back(Word::integer(sel::N_STEPS)), w.push_back(Word::integer(bounded(a, 13, "number of steps", -1, INT_MAX)));
    const std::pair<int, int> values[] = {{17, sel::P_VALUE_IN}, {18, sel::P_VALUE_OUT}, {19, sel::TOLERANCE}};
    for (const auto &v : values)
      if (a.present(v.first))
        w.push_back(Word::integer(v.second)), w.push_back(Word::address(const_cast<T *>(a.in<T>(v.first, "value", 1))));
    add_out<T>(a, w, 24, sel::ANOVA_TABLE_USER, "analysis of variance", 15);
    add_out<T>(a, w, 25, sel::COEF_T_TESTS_USER, "t tests", 4 * m);
    add_out<T>(a, w, 26, sel::COEF_VIF_USER, "variance inflation factors", m);
    add_out<KWO_LONG>(a, w, 27, sel::N_STEPS_TAKEN, "steps taken", 1);
    add_out<T>(a, w, 28, sel::COV_SWEPT_USER, "swept matrix", (m + 1) * (m + 1));
    add_out<T>(a, w, 23, sel::HISTORY_USER, "history", m);
    add_out<KWO_LONG>(a, w, 29, sel::IEND, "end flag", 1);
    if (mathstat_enter("STEPWISE")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_regression_stepwise(static_cast<int>(n), static_cast<int>(m), x, y, {w.data(), w.size()});
    else
      imsls_d_regression_stepwise(static_cast<int>(n), static_cast<int>(m), x, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 x (n x (nclass + ncont)), 3 nclass, 4 ncont, 5 n; 6 the
// number of effects, 11 the variables in each and 9 their indices; 7 the
// class columns; 8 the dummy method (1 leave out the last level, 2 sum to
// zero, other values a dummy for every level); 10 the model order; 12
// receives the R x N regressors.
void mathstat_184(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_184", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nclass = bounded(a, 3, "number of classification variables", 0, 10000);
  const KWO_LONG ncont = bounded(a, 4, "number of continuous variables", 0, 10000);
  const KWO_LONG n = bounded(a, 5, "number of observations", 1, INT_MAX);
  if (static_cast<double>(n) * (nclass + ncont) > 4e18) a.refuse(5, "number of observations", "is too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n * (nclass + ncont));
    T *matrix = nullptr;
    std::vector<Word> w{Word::integer(sel::REGRESSORS), Word::address(&matrix)};
    if (a.present(7))
      w.push_back(Word::integer(sel::X_CLASS_COLUMNS)),
          w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(7, "class columns", nclass))));
    if (a.present(11)) {
      const KWO_LONG ne = bounded(a, 6, "number of effects", 1, 100000);
      const KWO_LONG *nve = a.in<KWO_LONG>(11, "variables per effect", ne);
      KWO_MEMINT total = 0;
      for (KWO_LONG e = 0; e < ne; ++e) total += nve[e] > 0 ? nve[e] : 0;
      w.push_back(Word::integer(sel::INDICES_EFFECTS));
      w.push_back(Word::integer(ne));
      w.push_back(Word::address(const_cast<KWO_LONG *>(nve)));
      w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(9, "effect indices", total))));
    }
    if (a.present(10)) w.push_back(Word::integer(sel::MODEL_ORDER)), w.push_back(Word::integer(a.integer(10, "model order")));
    if (a.present(8)) {
      const KWO_LONG d = a.integer(8, "dummy method");
      if (d == 1 || d == 2) w.push_back(Word::integer(sel::DUMMY)), w.push_back(Word::integer(d + 1));
    }
    if (mathstat_enter("REGRESSORS")) return;
    int r = 0;
    if constexpr (std::is_same_v<T, float>)
      r = imsls_f_regressors_for_glm(static_cast<int>(n), x, static_cast<int>(nclass), static_cast<int>(ncont),
                                     {w.data(), w.size()});
    else
      r = imsls_d_regressors_for_glm(static_cast<int>(n), x, static_cast<int>(nclass), static_cast<int>(ncont),
                                     {w.data(), w.size()});
    // The matrix is ours to free whatever happens next (leave may raise).
    struct Release {
      T *&p;
      ~Release() { imsl_free_allocated_memory(p); }
    } release{matrix};
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (r < 1) return;
    const KWO_MEMINT dims[2] = {r, n};
    KWO_VARIABLE *tmp = nullptr;
    char *data = KWO_MakeTempArray(kwo_type_of<T>(), 2, dims, KWO_ARR_INI_ZERO, &tmp);
    if (matrix) std::memcpy(data, matrix, sizeof(T) * static_cast<size_t>(r) * static_cast<size_t>(n));
    KWO_VarCopy(tmp, a.variable(12));
  });
}

}  // namespace kwo_imsl
