// Covariances: MATHSTAT_126 (the variance-covariance matrix of the
// observations and its relatives), MATHSTAT_267
// ("PARTIAL_COV"), MATHSTAT_271 ("POOLED_COV") and MATHSTAT_280
// ("ROBUST_COV").
#include <cstdint>
#include <utility>
#include <vector>

#include "imslx/covar.h"
#include "mathstat.h"
#include "mathstat_stat.h"

namespace kwo_imsl {

// Arguments: 2 the observations (argument 3 rows of argument 4 variables);
// 5, 11, 12 or 13 asks for the variance-covariance, corrected SSCP,
// correlation or standard deviation and correlation matrix; 6 and 14 the
// frequencies and weights; 9 the missing-value method; 7, 8, 10, 15 and 16
// receive the counts of each entry, the means, the number of observations,
// the sum of weights and the rows missing; 17 the matrix.
void mathstat_126(int argc, KWO_VARIABLE *argv[], char *) {
  using stat_args::add_in;
  using stat_args::add_out;
  Args a("MATHSTAT_126", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nobs = a.count_of(3, "number of observations");
  const KWO_LONG nvar = a.count_of(4, "number of variables");
  if (nobs > INT32_MAX || nvar > 46340 || static_cast<double>(nobs) * nvar > 4e18)
    a.refuse(3, "number of observations", "gives a problem too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using imslx::Word;
    const T *x = a.in<T>(2, "x", nobs * nvar);
    T *out = a.out<T>(17, "covariance matrix", nvar * nvar);
    std::vector<Word> w{Word::integer(IMSL_COV_RETURN_USER), Word::address(out)};
    add_out<T>(a, w, 15, IMSL_COV_SUM_WEIGHTS, "sum of weights", 1);
    add_out<KWO_LONG>(a, w, 16, IMSL_N_ROWS_MISSING, "rows missing", 1);
    add_in<T>(a, w, 14, IMSL_COV_WEIGHTS, "weights", nobs);
    add_in<T>(a, w, 6, IMSL_COV_FREQUENCIES, "frequencies", nobs);
    for (auto [i, c] : {std::pair{13, IMSL_STDEV_CORRELATION_MATRIX}, {11, IMSL_CORRECTED_SSCP_MATRIX},
                        {5, IMSL_VARIANCE_COVARIANCE_MATRIX}, {12, IMSL_CORRELATION_MATRIX}})
      if (a.present(i)) w.push_back(Word::integer(c));
    add_out<KWO_LONG>(a, w, 7, IMSL_INCIDENCE_MATRIX, "counts", nvar * nvar);
    add_out<T>(a, w, 8, IMSL_MEANS_USER, "means", nvar);
    if (a.present(9))
      w.push_back(Word::integer(IMSL_MISSING_VALUE_METHOD)), w.push_back(Word::integer(a.integer(9, "missing-value method")));
    add_out<KWO_LONG>(a, w, 10, IMSL_N_OBSERVATIONS, "number of observations used", 1);
    if (mathstat_enter("COVARIANCES")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_covariances(static_cast<int>(nobs), static_cast<int>(nvar), x, {w.data(), w.size()});
    else
      imsls_d_covariances(static_cast<int>(nobs), static_cast<int>(nvar), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

namespace {

using imslx::Word;
using stat_args::add_out;
using stat_args::bounded;

// The X_INDICES words of the pooled and robust procedures: argument cols_i
// holds the group, frequency and weight columns, ind_i the variables'.
template <typename T>
void layout_words(Args &a, std::vector<Word> &w, int ind_i, int cols_i, KWO_LONG nvar) {
  if (!a.present(cols_i)) return;
  const KWO_LONG *c = a.in<KWO_LONG>(cols_i, "group, frequency and weight columns", 3);
  w.push_back(Word::integer(IMSL_X_INDICES));
  w.push_back(Word::integer(c[0]));
  w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(ind_i, "variable columns", nvar))));
  w.push_back(Word::integer(c[1]));
  w.push_back(Word::integer(c[2]));
}

}  // namespace

// Arguments: 2 the matrix, 3 and 4 the numbers of independent and dependent
// variables, 6 which are independent, 7 or 8 asks for covariances or
// correlations, 9 the degrees of freedom (replaced by the partial ones) and
// 10 the p-values of the tests, 11 the result. 5 is not read.
void mathstat_267(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_267", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nind = bounded(a, 3, "number of independent variables", 0, 10000);
  const KWO_LONG ndep = bounded(a, 4, "number of dependent variables", 1, 10000);
  const KWO_LONG m = nind + ndep;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "matrix", m * m);
    T *out = a.out<T>(11, "partial matrix", ndep * ndep);
    std::vector<Word> w{Word::integer(IMSL_COV_RETURN_USER), Word::address(out)};
    if (a.present(9)) {
      KWO_LONG *df = a.out<KWO_LONG>(9, "degrees of freedom", 1);
      w.push_back(Word::integer(IMSL_COV_TEST));
      w.push_back(Word::integer(df[0]));
      w.push_back(Word::address(df));
      w.push_back(Word::address(a.out<T>(10, "p-values", ndep * ndep)));
    }
    if (a.present(7)) w.push_back(Word::integer(IMSL_PARTIAL_COV));
    if (a.present(8)) w.push_back(Word::integer(IMSL_PARTIAL_CORR));
    if (a.present(6))
      w.push_back(Word::integer(IMSL_PARTIAL_INDICES)),
          w.push_back(Word::address(const_cast<KWO_LONG *>(a.in<KWO_LONG>(6, "indices", m))));
    if (mathstat_enter("PARTIAL_COV")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_partial_covariances(static_cast<int>(nind), static_cast<int>(ndep), x, {w.data(), w.size()});
    else
      imsls_d_partial_covariances(static_cast<int>(nind), static_cast<int>(ndep), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the data (argument 4 rows of argument 3 columns), 5 variables, 6 groups; 12
// and 13 the variable columns and the group, frequency and weight columns;
// 7, 8, 9, 10 and 11 receive the group counts, sums of weights, rows
// missing, means and U; 14 the pooled matrix.
void mathstat_271(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_271", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG cols = bounded(a, 3, "number of columns", 1, 100000);
  const KWO_LONG nrow = bounded(a, 4, "number of rows", 1, INT32_MAX / cols);
  const KWO_LONG nvar = bounded(a, 5, "number of variables", 1, 10000);
  const KWO_LONG ngroups = bounded(a, 6, "number of groups", 1, 1000000);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", nrow * cols);
    std::vector<Word> w{Word::integer(IMSL_COV_RETURN_USER), Word::address(a.out<T>(14, "pooled matrix", nvar * nvar)),
                        Word::integer(IMSL_X_COL_DIM), Word::integer(cols)};
    layout_words<T>(a, w, 12, 13, nvar);
    add_out<KWO_LONG>(a, w, 7, IMSL_GROUP_COUNTS_USER, "group counts", ngroups);
    add_out<T>(a, w, 8, IMSL_SUM_WEIGHTS_USER, "sums of weights", ngroups);
    add_out<T>(a, w, 10, IMSL_MEANS_USER, "means", ngroups * nvar);
    add_out<T>(a, w, 11, IMSL_U_USER, "U", nvar * nvar);
    add_out<KWO_LONG>(a, w, 9, IMSL_N_ROWS_MISSING, "rows missing", 1);
    if (mathstat_enter("POOLED_COV")) return;
    const int r = static_cast<int>(nrow), v = static_cast<int>(nvar), k = static_cast<int>(ngroups);
    if constexpr (std::is_same_v<T, float>)
      imsls_f_pooled_covariances(r, v, x, k, {w.data(), w.size()});
    else
      imsls_d_pooled_covariances(r, v, x, k, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the data (argument 5 rows of argument 3 columns), 4 variables, 6 groups; 7
// the maximum of iterations; 8 and 9 the columns; 10 the method (always
// Huber's weights); 12 or 13 start from means or medians, 16 and 17 from
// given means and matrix; 14 the percentage and 15 the tolerance; 18 and
// 19 receive the iteration statistics and the consistency factor; 20 to 24
// the group outputs (sums of weights, means, U, counts, rows missing); 25
// the matrix. 11 is not read.
void mathstat_280(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_280", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG cols = bounded(a, 3, "number of columns", 1, 100000);
  const KWO_LONG nvar = bounded(a, 4, "number of variables", 1, 10000);
  const KWO_LONG nrow = bounded(a, 5, "number of rows", 1, INT32_MAX / cols);
  const KWO_LONG ngroups = bounded(a, 6, "number of groups", 1, 1000000);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", nrow * cols);
    std::vector<Word> w{Word::integer(IMSL_X_COL_DIM),
                        Word::integer(cols),
                        Word::integer(IMSL_COV_RETURN_USER),
                        Word::address(a.out<T>(25, "robust matrix", nvar * nvar)),
                        Word::integer(IMSL_PERCENTAGE),
                        Word::real(static_cast<double>(a.scalar<T>(14, "percentage"))),
                        Word::integer(IMSL_ROBUST_TOLERANCE),
                        Word::real(static_cast<double>(a.scalar<T>(15, "tolerance")))};
    layout_words<T>(a, w, 8, 9, nvar);
    if (a.present(18)) {
      T *st = a.out<T>(18, "iteration statistics", 3);
      w.push_back(Word::integer(IMSL_ROBUST_STATS));
      for (int k = 0; k < 3; ++k) w.push_back(Word::address(st + k));
    }
    if (a.present(12)) w.push_back(Word::integer(IMSL_INIT_EST_MEAN));
    if (a.present(13)) w.push_back(Word::integer(IMSL_INIT_EST_MEDIAN));
    if (a.present(10)) w.push_back(Word::integer(IMSL_METHOD)), w.push_back(Word::integer(1));
    if (a.present(7))
      w.push_back(Word::integer(IMSL_MAX_ITERATIONS)), w.push_back(Word::integer(a.integer(7, "maximum of iterations")));
    add_out<T>(a, w, 21, IMSL_MEANS_USER, "means", ngroups * nvar);
    add_out<T>(a, w, 22, IMSL_U_USER, "U", nvar * nvar);
    add_out<KWO_LONG>(a, w, 24, IMSL_N_ROWS_MISSING, "rows missing", 1);
    add_out<T>(a, w, 19, IMSL_BETA, "consistency factor", 1);
    add_out<T>(a, w, 20, IMSL_SUM_WEIGHTS_USER, "sums of weights", ngroups);
    add_out<KWO_LONG>(a, w, 23, IMSL_GROUP_COUNTS_USER, "group counts", ngroups);
    if (a.present(16)) {
      w.push_back(Word::integer(IMSL_INIT_EST_INPUT));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(16, "initial means", ngroups * nvar))));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(17, "initial matrix", nvar * nvar))));
    }
    if (mathstat_enter("ROBUST_COV")) return;
    const int r = static_cast<int>(nrow), v = static_cast<int>(nvar), k = static_cast<int>(ngroups);
    if constexpr (std::is_same_v<T, float>)
      imsls_f_robust_covariances(r, v, x, k, {w.data(), w.size()});
    else
      imsls_d_robust_covariances(r, v, x, k, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
