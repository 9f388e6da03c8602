// Multivariate analysis and survival models: MATHSTAT_137 (factor
// analysis), 153 (k-means clustering), 175 (principal components), 281
// (discriminant analysis) and 284 (parametric survival models, optionally
// followed by survival estimates from the fitted model).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imslx/multivar.h"
#include "imslx/survival.h"
#include "mathstat.h"
#include "mathstat_tseries_words.h"

namespace kwo_imsl {
using imslx::Word;
using namespace tsmv;

// Everything that doesn't depend on the precision is read first: the sizes, the optional whole
// numbers and the status address. The lambda then turns each given argument into words of an
// option list, and one layer call fills the caller's arrays directly, except argument 19, which is
// assembled after the call.
void mathstat_137(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_137", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nvar = size_of(a, 3, "number of variables", kMaxMatrix);
  const KWO_LONG nf = size_of(a, 4, "number of factors", kMaxMatrix);
  // The 0 chosen for an absent argument is only a placeholder. The list below repeats the same
  // presence test before it uses the number, so this 0 never reaches the layer as a
  // degrees-of-freedom value. The four reads that follow work alike.
  const KWO_LONG ml_df = a.present(5) ? a.integer(5, "degrees of freedom") : 0;
  const KWO_LONG gls_df = a.present(9) ? a.integer(9, "degrees of freedom") : 0;
  const KWO_LONG alpha_df = a.present(11) ? a.integer(11, "degrees of freedom") : 0;
  const KWO_LONG max_evals = a.present(14) ? a.integer(14, "evaluations") : 0;
  const KWO_LONG max_it = a.present(13) ? a.integer(13, "iterations") : 0;
  // Only the type of tag matters: T is taken from what it points to, and its value is never read.
  // The body is compiled for each precision that by_precision may choose.
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // A full square matrix is read, not a packed triangle. With 5 variables and 2 factors, 25
    // elements are read here and the loadings take 5 * 2 = 10.
    const T *cov = a.in<T>(2, "covariance matrix", nvar * nvar);
    T *out = a.out<T>(24, "loadings", nvar * nf);
    // The test's results: the degrees of freedom, the statistic and its
    // p-value, copied into argument 19 after a call without error.
    KWO_LONG test_df = 0;
    T test_chi2 = 0, test_p = 0;
    // The caller's array is obtained here, before mathstat_enter, like the other arguments. A null
    // pointer records that no test was asked for, and both the option and the final copy depend on
    // it.
    T *test = a.present(19) ? a.out<T>(19, "chi-squared test", 3) : nullptr;
    // The list holds addresses, not copies, so whatever it points to, the test locals above
    // included, must live until the layer call has returned. Each code must be followed directly
    // by its own operands.
    std::vector<Word> w{code(IMSL_MV_RETURN_USER), at(out)};
    // The extraction method is chosen by which argument is present. Arguments 5, 9 and 11 carry a
    // number that follows their code, while 6, 7, 8 and 10 add a bare code and their value isn't
    // read here. Nothing here makes them exclusive: if several are given, all their codes go into
    // the list in this order.
    if (a.present(5)) w.insert(w.end(), {code(IMSL_MV_MAXIMUM_LIKELIHOOD), Word::integer(ml_df)});
    if (a.present(6)) w.push_back(code(IMSL_MV_PRINCIPAL_COMPONENT));
    if (a.present(7)) w.push_back(code(IMSL_MV_PRINCIPAL_FACTOR));
    if (a.present(8)) w.push_back(code(IMSL_MV_UNWEIGHTED_LS));
    if (a.present(10)) w.push_back(code(IMSL_MV_IMAGE));
    if (a.present(9)) w.insert(w.end(), {code(IMSL_MV_GENERALIZED_LS), Word::integer(gls_df)});
    if (a.present(11)) w.insert(w.end(), {code(IMSL_MV_ALPHA), Word::integer(alpha_df)});
    if (a.present(12)) w.insert(w.end(), {code(IMSL_MV_UNIQUE_INPUT), at(a.in<T>(12, "unique variances", nvar))});
    if (a.present(13)) w.insert(w.end(), {code(IMSL_MV_FA_MAX_ITERATIONS), Word::integer(max_it)});
    if (a.present(14)) w.insert(w.end(), {code(IMSL_MV_MAX_EVALUATIONS), Word::integer(max_evals)});
    if (a.present(15)) w.insert(w.end(), {code(IMSL_MV_CONVERGENCE_EPS), at(a.in<T>(15, "tolerance", 1))});
    if (a.present(16)) w.insert(w.end(), {code(IMSL_MV_CRITERION_EPS), at(a.in<T>(16, "criterion tolerance", 1))});
    if (a.present(17))
      w.insert(w.end(), {code(IMSL_MV_UNIQUE_OUTPUT), at(a.out<T>(17, "unique variances", nvar))});
    if (a.present(18)) w.insert(w.end(), {code(IMSL_MV_FA_EIGENVALUES), at(a.out<T>(18, "eigenvalues", nvar))});
    // One code takes three addresses, in the order degrees of freedom, statistic, p-value. The
    // first is a KWO_LONG and the others are T, which is why the layer can't write straight into
    // the caller's array of three T.
    if (test) w.insert(w.end(), {code(IMSL_MV_CHI_SQUARED_TEST), at(&test_df), at(&test_chi2), at(&test_p)});
    if (a.present(20)) w.insert(w.end(), {code(IMSL_MV_TUCKER), at(a.out<T>(20, "reliability", 1))});
    if (a.present(21)) w.insert(w.end(), {code(IMSL_MV_N_ITERATIONS), at(a.out<KWO_LONG>(21, "iterations", 1))});
    if (a.present(22)) w.insert(w.end(), {code(IMSL_MV_FUNCTION_MIN), at(a.out<T>(22, "criterion", 1))});
    if (a.present(23)) w.insert(w.end(), {code(IMSL_MV_GRADIENT), at(a.out<T>(23, "gradient", nvar))});
    // A true result leaves the lambda, and with it the procedure, before the layer or
    // mathstat_leave is called. The arguments have all been read by now, so nothing is left to
    // check between entering and leaving.
    if (mathstat_enter("FACTOR_ANALYSIS")) return;
    layer<T>(imsls_f_factor_analysis, imsls_d_factor_analysis, static_cast<int>(nvar), cov, static_cast<int>(nf),
             list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (test) {
      // The whole number is converted to T so that the three results share one array: element 0
      // the degrees of freedom, 1 the statistic, 2 the p-value.
      test[0] = static_cast<T>(test_df);
      test[1] = test_chi2;
      test[2] = test_p;
    }
  });
}

// The seeds fix the starting centres, so k and the seeds are required and go to the layer as plain
// arguments. The membership of each observation is the main result, and the means, sums of squares
// and counts are added to the list only on request.
void mathstat_153(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_153", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG ldx = size_of(a, 3, "columns of x", 1000000);
  const KWO_LONG nobs = size_of(a, 4, "number of observations", INT32_MAX);
  const KWO_LONG nvar = size_of(a, 5, "number of variables", 1000000);
  const KWO_LONG k = size_of(a, 7, "number of clusters", 1000000);
  // The products are formed in double so that the test itself can't overflow. The limit 4e18 lies
  // below 2^63, about 9.22e18. For example, 2147483647 rows of 1000000 columns make about 2.1e15
  // elements, which passes.
  if (static_cast<double>(nobs) * ldx > 4e18 || static_cast<double>(k) * nvar > 4e18)
    a.refuse(4, "number of observations", "gives a problem too large");
  // Argument 11 is accepted and not used.
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // x is sized by its full row length ldx, not by nvar, because its rows may hold more columns
    // than the analysis uses. X_COL_DIM below tells the layer the same row length, and the two
    // must agree.
    const T *x = a.in<T>(2, "x", nobs * ldx);
    const T *seeds = a.in<T>(6, "cluster seeds", k * nvar);
    // Membership is a KWO_LONG array in both precisions, as are the cluster variables and the
    // counts. Only the data, seeds, weights, frequencies, means and sums of squares follow T.
    KWO_LONG *out = a.out<KWO_LONG>(15, "cluster membership", nobs);
    std::vector<Word> w{code(IMSL_MV_X_COL_DIM), Word::integer(ldx), code(IMSL_MV_RETURN_USER), at(out)};
    if (a.present(8)) w.insert(w.end(), {code(IMSL_MV_WEIGHTS), at(a.in<T>(8, "weights", nobs))});
    if (a.present(9)) w.insert(w.end(), {code(IMSL_MV_FREQUENCIES), at(a.in<T>(9, "frequencies", nobs))});
    if (a.present(10))
      w.insert(w.end(), {code(IMSL_MV_CLUSTER_VARIABLES), at(a.in<KWO_LONG>(10, "cluster variables", nvar))});
    // The means have the same shape as the seeds: 3 clusters of 4 variables read 12 seeds and
    // write 12 means.
    if (a.present(12)) w.insert(w.end(), {code(IMSL_MV_CLUSTER_MEANS), at(a.out<T>(12, "cluster means", k * nvar))});
    if (a.present(13)) w.insert(w.end(), {code(IMSL_MV_CLUSTER_SSQ), at(a.out<T>(13, "sums of squares", k))});
    if (a.present(14))
      w.insert(w.end(), {code(IMSL_MV_CLUSTER_COUNTS), at(a.out<KWO_LONG>(14, "cluster counts", k))});
    if (mathstat_enter("K_MEANS")) return;
    layer<T>(imsls_f_cluster_k_means, imsls_d_cluster_k_means, static_cast<int>(nobs), static_cast<int>(nvar), x,
             static_cast<int>(k), seeds, list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// The eigenvalues are the main result, written to argument 11. The other outputs are whole
// matrices or vectors sized from nvar alone: with 4 variables, the eigenvectors and the
// correlations take 16 elements each, the eigenvalues and the cumulative percentages 4.
void mathstat_175(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_175", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nvar = size_of(a, 3, "number of variables", kMaxMatrix);
  const KWO_LONG df = a.present(9) ? a.integer(9, "degrees of freedom") : 0;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *cov = a.in<T>(2, "covariance matrix", nvar * nvar);
    T *out = a.out<T>(11, "eigenvalues", nvar);
    std::vector<Word> w{code(IMSL_MV_RETURN_USER), at(out)};
    if (a.present(4)) w.push_back(code(IMSL_MV_CORRELATION_MATRIX));
    if (a.present(5)) w.push_back(code(IMSL_MV_COVARIANCE_MATRIX));
    if (a.present(6)) w.insert(w.end(), {code(IMSL_MV_EIGENVECTORS), at(a.out<T>(6, "eigenvectors", nvar * nvar))});
    if (a.present(7)) w.insert(w.end(), {code(IMSL_MV_CORRELATIONS), at(a.out<T>(7, "correlations", nvar * nvar))});
    if (a.present(8)) w.insert(w.end(), {code(IMSL_MV_CUM_PERCENT), at(a.out<T>(8, "cumulative percent", nvar))});
    // Argument 9 governs a pair: its code takes the degrees of freedom and then the address for
    // the standard errors. Argument 10 is therefore looked at only when 9 is given, and is ignored
    // on its own.
    if (a.present(9))
      w.insert(w.end(), {code(IMSL_MV_DF), Word::integer(df), at(a.out<T>(10, "standard errors", nvar))});
    if (mathstat_enter("PRINC_COMP")) return;
    layer<T>(imsls_f_principal_components, imsls_d_principal_components, static_cast<int>(nvar), cov, list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// This list has no RETURN_USER code: the results leave through the optional output arguments, each
// of which adds its own code and address. A call that gives none of them still runs the analysis
// but gets back only its status.
void mathstat_281(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_281", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG ldx = size_of(a, 3, "columns of x", 1000000);
  const KWO_LONG nvar = size_of(a, 4, "number of variables", kMaxMatrix);
  const KWO_LONG n_rows = size_of(a, 5, "number of rows", INT32_MAX);
  const KWO_LONG ng = size_of(a, 6, "number of groups", 100000);
  // Both products size an array below: rows by columns for x, rows by groups for the
  // probabilities. They are compared in double, before any integer product is formed.
  if (static_cast<double>(n_rows) * ldx > 4e18 || static_cast<double>(n_rows) * ng > 4e18)
    a.refuse(5, "number of rows", "gives a problem too large");
  // Argument 8 decides whether columns are chosen at all. Without it argument 7 isn't read, and
  // ind stays null, which is harmless because ind is used only where cols is set.
  const KWO_LONG *cols = a.present(8) ? a.in<KWO_LONG>(8, "group, frequency and weight columns", 3) : nullptr;
  const KWO_LONG *ind = cols ? a.in<KWO_LONG>(7, "variable columns", nvar) : nullptr;
  const KWO_LONG method = a.present(9) ? a.integer(9, "method") : 0;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n_rows * ldx);
    std::vector<Word> w{code(IMSL_MV_X_COL_DIM), Word::integer(ldx)};
    // The operands aren't in the order of argument 8: the group column comes first, then the
    // address of the variable columns, then the frequency and weight columns. Moving ind to the
    // end would give the layer an address where it expects a number.
    if (cols)
      w.insert(w.end(), {code(IMSL_MV_X_INDICES), Word::integer(cols[0]), at(ind), Word::integer(cols[1]),
                         Word::integer(cols[2])});
    if (a.present(9)) w.insert(w.end(), {code(IMSL_MV_METHOD), Word::integer(method)});
    if (a.present(10)) w.push_back(code(IMSL_MV_PRIOR_EQUAL));
    if (a.present(11)) w.push_back(code(IMSL_MV_PRIOR_PROPORTIONAL));
    if (a.present(12)) w.insert(w.end(), {code(IMSL_MV_PRIOR_INPUT), at(a.in<T>(12, "priors", ng))});
    if (a.present(13)) w.insert(w.end(), {code(IMSL_MV_PRIOR_OUTPUT), at(a.out<T>(13, "priors used", ng))});
    if (a.present(14)) w.insert(w.end(), {code(IMSL_MV_GROUP_COUNTS), at(a.out<KWO_LONG>(14, "group counts", ng))});
    if (a.present(15)) w.insert(w.end(), {code(IMSL_MV_MEANS), at(a.out<T>(15, "means", ng * nvar))});
    // Room for one matrix more than there are groups: 3 groups and 4 variables need (3 + 1) * 4 *
    // 4 = 64 elements.
    if (a.present(16))
      w.insert(w.end(), {code(IMSL_MV_COV), at(a.out<T>(16, "covariances", (ng + 1) * nvar * nvar))});
    // Each group has one coefficient more than there are variables, so 3 groups and 4 variables
    // take 3 * 5 = 15 elements.
    if (a.present(17)) w.insert(w.end(), {code(IMSL_MV_COEF), at(a.out<T>(17, "coefficients", ng * (nvar + 1)))});
    if (a.present(18))
      w.insert(w.end(), {code(IMSL_MV_CLASS_MEMBERSHIP), at(a.out<KWO_LONG>(18, "class membership", n_rows))});
    // The table is of type T although the group counts and the class membership are KWO_LONG.
    if (a.present(19)) w.insert(w.end(), {code(IMSL_MV_CLASS_TABLE), at(a.out<T>(19, "class table", ng * ng))});
    if (a.present(20)) w.insert(w.end(), {code(IMSL_MV_PROB), at(a.out<T>(20, "probabilities", n_rows * ng))});
    if (a.present(21)) w.insert(w.end(), {code(IMSL_MV_MAHALANOBIS), at(a.out<T>(21, "Mahalanobis", ng * ng))});
    // The length depends on the groups only: with 3 groups it is 4 + 2 * 4 = 12.
    if (a.present(22)) w.insert(w.end(), {code(IMSL_MV_STATS), at(a.out<T>(22, "statistics", 4 + 2 * (ng + 1)))});
    if (a.present(23))
      w.insert(w.end(), {code(IMSL_MV_N_ROWS_MISSING), at(a.out<KWO_LONG>(23, "rows missing", 1))});
    if (mathstat_enter("DISCR_ANALYSIS")) return;
    layer<T>(imsls_f_discriminant_analysis, imsls_d_discriminant_analysis, static_cast<int>(n_rows),
             static_cast<int>(nvar), x, static_cast<int>(ng), list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Works in up to three layer steps: count the parameters of the design, fit the model with outputs
// sized by that count, then, if argument 41 is given, compute survival estimates from the fitted
// model. The same x serves all three.
void mathstat_284(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_284", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = size_of(a, 27, "number of observations");
  const KWO_LONG n_class = size_of(a, 20, "number of class variables", 10000);
  const KWO_LONG ncont = size_of(a, 22, "number of continuous variables", kMaxOrder);
  const KWO_LONG model = a.integer(19, "model");
  const KWO_LONG ldx = size_of(a, 30, "columns of x", 1000000);
  if (static_cast<double>(n) * ldx > 4e18) a.refuse(27, "number of observations", "gives a problem too large");
  // Argument 16 is accepted and not used.
  const bool estimates = a.present(41);
  // The arguments for the estimates, 37 to 40 and 42, are read only when 41 asks for them, so a
  // plain fit may omit them.
  const KWO_LONG n_predict = estimates ? size_of(a, 37, "rows to estimate", 100000000) : 0;
  const KWO_LONG npt = estimates ? size_of(a, 39, "number of times", 100000000) : 0;
  // The estimates reuse the first n_predict rows of x, so asking for more rows than the fit has
  // would read past its end.
  if (n_predict > n) a.refuse(37, "rows to estimate", "must not exceed the number of observations");
  // One option carries all three columns, so any one of them brings in the group, and -1 stands in
  // for those not given.
  const bool response = a.present(31) || a.present(32) || a.present(33);
  const KWO_LONG icen = a.present(31) ? a.integer(31, "censoring column") : -1;
  const KWO_LONG ilt = a.present(32) ? a.integer(32, "lower time column") : -1;
  const KWO_LONG irt = a.present(33) ? a.integer(33, "time column") : -1;
  const KWO_LONG n_effects = a.present(12) ? a.integer(21, "number of effects") : 0;
  // Argument 17 has two uses: it sizes the effects array read on the next line, and it is passed
  // to the layer as an option of its own.
  const KWO_LONG effects_len = a.present(17) ? size_of(a, 17, "length of the effects", 1000000) : 0;
  const KWO_LONG *effects = a.present(12) ? a.in<KWO_LONG>(12, "effects", effects_len) : nullptr;
  const KWO_LONG room = a.present(23) ? size_of(a, 23, "room for the class values", 100000000) : 0;
  KWO_LONG *result = a.out<KWO_LONG>(43, "number of parameters", 1);
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n * ldx);
    // Owns the fitted model the layer hands back through INFO. The destructor frees it when the
    // lambda returns, after the estimates have used it. It also runs on the early return after
    // mathstat_enter, with p still null.
    struct Release {
      void *p = nullptr;
      ~Release() { imsl_free_allocated_memory(p); }
    } fitted;
    // The words every list starts with, then the group of each argument
    // that shapes the design (and so the number of parameters).
    std::vector<Word> head{code(IMSL_SV_X_COL_DIM), Word::integer(ldx)};
    if (response)
      head.insert(head.end(),
                  {code(IMSL_SV_RESPONSE_COLUMNS), Word::integer(icen), Word::integer(ilt), Word::integer(irt)});
    // Appends the words of one design argument to the given list, or nothing if it is absent.
    // Counting and fitting both go through it, so the two lists describe the same design. An
    // option that changes the number of parameters needs a case here, a place in the counting loop
    // and a call in the fit's list.
    auto design = [&](std::vector<Word> &w, int arg) {
      if (!a.present(arg)) return;
      switch (arg) {
        case 34:
          w.insert(w.end(), {code(IMSL_SV_FIXED_COLUMN), Word::integer(a.integer(34, "fixed part column"))});
          break;
        case 11:
          w.insert(w.end(), {code(IMSL_SV_FREQ_COLUMN), Word::integer(a.integer(11, "frequency column"))});
          break;
        case 13:
          w.insert(w.end(), {code(IMSL_SV_MAX_CLASS), Word::integer(a.integer(13, "largest number of class values"))});
          break;
        case 26: w.push_back(code(IMSL_SV_NO_INTERCEPT)); break;
        case 12: w.insert(w.end(), {code(IMSL_SV_EFFECTS), Word::integer(n_effects), at(effects)}); break;
        case 17: w.insert(w.end(), {code(IMSL_SV_EFFECTS_LENGTH), Word::integer(effects_len)}); break;
        case 4:
          // Argument 4 brings in argument 24 as well: the class columns come first, then the
          // continuous ones. Argument 24 alone has no effect.
          w.insert(w.end(), {code(IMSL_SV_X_INDICES), at(a.in<KWO_LONG>(24, "class columns", n_class)),
                             at(a.in<KWO_LONG>(4, "continuous columns", ncont))});
          break;
      }
    };
    // The number of parameters sizes arguments 3, 6 and 8: the layer counts
    // it from the design's options alone, before the fit's list is built.
    // Data the fit will refuse give none, and the fit then reports why
    // before it writes anything.
    std::vector<Word> shape = head;
    for (int arg : {34, 11, 13, 26, 12, 17, 4}) design(shape, arg);
    long n_levels = 0;
    // A negative answer is turned into 0, so the sizes computed from k can't become negative. With
    // k = 5, the starting values take 5 elements, the covariance matrix 25 and the coefficient
    // statistics 5 * 4 = 20.
    const KWO_LONG k = std::max(0, imslx::survival_parameters(static_cast<int>(n), static_cast<int>(n_class),
                                                              static_cast<int>(ncont), static_cast<int>(model), x,
                                                              list(shape), &n_levels));
    // The fit's list: the same head, then every group in its fixed place.
    std::vector<Word> w = head;
    // The model is requested only when estimates will follow. Otherwise fitted.p stays null.
    if (estimates) w.insert(w.end(), {code(IMSL_SV_INFO), at(&fitted.p)});
    design(w, 34);
    design(w, 11);
    if (a.present(10))
      w.insert(w.end(), {code(IMSL_SV_MAX_HALVINGS), Word::integer(a.integer(10, "step halvings"))});
    design(w, 13);
    if (a.present(8)) w.insert(w.end(), {code(IMSL_SV_INITIAL_EST), at(a.in<T>(8, "starting values", k))});
    if (a.present(14))
      w.insert(w.end(), {code(IMSL_SV_MAX_ITERATIONS), Word::integer(a.integer(14, "iterations"))});
    design(w, 26);
    // Argument 23 governs two outputs: it gives the capacity of argument 29, passed along so the
    // layer knows the room, and causes argument 9 to receive one count per class variable.
    if (a.present(23))
      w.insert(w.end(), {code(IMSL_SV_CLASS_INFO), Word::integer(room), at(a.out<T>(29, "class values", room)),
                         at(a.out<KWO_LONG>(9, "class value counts", n_class))});
    design(w, 12);
    design(w, 17);
    design(w, 4);
    if (a.present(5)) w.insert(w.end(), {code(IMSL_SV_LOG_LIKELIHOOD), at(a.out<T>(5, "log-likelihood", 1))});
    if (a.present(7)) w.insert(w.end(), {code(IMSL_SV_CRITERION), at(a.out<T>(7, "criterion", 1))});
    if (a.present(6)) w.insert(w.end(), {code(IMSL_SV_COV), at(a.out<T>(6, "covariance matrix", k * k))});
    if (a.present(18)) w.insert(w.end(), {code(IMSL_SV_MEANS), at(a.out<T>(18, "means", ncont))});
    if (a.present(3)) w.insert(w.end(), {code(IMSL_SV_COEF_STAT), at(a.out<T>(3, "coefficient statistics", k * 4))});
    if (a.present(15)) w.insert(w.end(), {code(IMSL_SV_OBS_STATUS), at(a.out<KWO_LONG>(15, "observation status", n))});
    if (a.present(28)) w.insert(w.end(), {code(IMSL_SV_ITERATIONS), at(a.out<KWO_LONG>(28, "iterations used", 1))});
    if (a.present(25))
      w.insert(w.end(), {code(IMSL_SV_N_ROWS_MISSING), at(a.out<KWO_LONG>(25, "rows missing", 1))});
    // The two tolerances form one option and travel together, parameter tolerance first. Argument
    // 36 is the one tested, so 35 without it is ignored.
    if (a.present(36))
      w.insert(w.end(), {code(IMSL_SV_TOLERANCES), at(a.in<T>(35, "parameter tolerance", 1)),
                         at(a.in<T>(36, "likelihood tolerance", 1))});
    // Each of the npt times has one element of its own and two for each estimated row: 10 times
    // and 3 rows take 10 * (1 + 2 * 3) = 70 elements.
    T *table = estimates ? a.out<T>(41, "survival estimates", npt * (1 + 2 * n_predict)) : nullptr;
    T *xbeta = estimates ? a.out<T>(42, "linear predictors", n_predict) : nullptr;
    // The times are given as a start, a step and a number: a first time of 10, a step of 5 and 3
    // times ask for 10, 15 and 20.
    const T time = estimates ? a.scalar<T>(38, "first time") : T(0);
    const T delta = estimates ? a.scalar<T>(40, "time step") : T(0);
    if (mathstat_enter("SURVIVAL_GLM")) return;
    int got = 0;
    // The fit's return value is needed here as the number of parameters. The test is made at
    // compile time, so the branch for the other precision, whose x would have the wrong type, is
    // never instantiated.
    if constexpr (std::is_same_v<T, float>)
      got = imsls_f_survival_glm(static_cast<int>(n), static_cast<int>(n_class), static_cast<int>(ncont),
                                 static_cast<int>(model), x, list(w));
    else
      got = imsls_d_survival_glm(static_cast<int>(n), static_cast<int>(n_class), static_cast<int>(ncont),
                                 static_cast<int>(model), x, list(w));
    *result = got;
    // Estimates from a model the fit made (never from none); one leave
    // judges both calls.
    if (estimates && fitted.p) {
      std::vector<Word> e{code(IMSL_SV_RETURN_USER), at(table), code(IMSL_SV_XBETA), at(xbeta)};
      // Passes the fitted model first, then x with only its first n_predict rows in use. The fit
      // must have finished by now, and the model must not be freed before this call returns.
      layer<T>(imsls_f_survival_estimates, imsls_d_survival_estimates, fitted.p, static_cast<int>(n_predict), x,
               time, static_cast<int>(npt), delta, list(e));
    }
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
