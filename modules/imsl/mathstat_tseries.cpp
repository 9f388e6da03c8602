// Time series: MATHSTAT_103 (ARMA fit, optionally followed by forecasts from
// the fitted model), 132 (differencing), 251 (Box-Cox transformation),
// 255 (autocorrelations), 262 (partial autocorrelations), 264 (lack-of-fit
// test), 266 (GARCH fit) and 312 (one Kalman filter step, whose state lives
// in the caller's arguments 3 to 7 between steps).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "imslx/arma.h"
#include "imslx/tseries.h"
#include "mathstat.h"
#include "mathstat_tseries_words.h"

namespace kwo_imsl {
using imslx::Word;
using namespace tsmv;

// Arguments are checked and turned into an option list first, then the fit runs, then, if argument
// 24 is present, a second layer call forecasts from the model the fit left behind. The estimates
// pass through local buffers and are packed into argument 28 as the constant, then the p
// autoregressive values, then the q moving-average values: p = 2 and q = 1 fill four elements,
// with the moving-average value at index 3.
void mathstat_103(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_103", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG p = size_of(a, 3, "autoregressive order", kMaxOrder);
  const KWO_LONG q = size_of(a, 4, "moving-average order", kMaxOrder);
  const KWO_LONG n = size_of(a, 5, "number of observations");
  // 21 and 22 are unused.
  const KWO_LONG backcasts = a.present(8) ? a.integer(8, "number of backcasts") : 0;
  const bool forecast = a.present(24);
  const KWO_LONG n_predict = forecast ? size_of(a, 9, "number of forecasts", 100000000) : 0;
  // The backward origin counts only when forecasts are asked for. Without argument 24 it stays 0
  // and argument 6 is not even read, just as argument 9 is not.
  const KWO_LONG bo = forecast && a.present(6) ? size_of(a, 6, "backward origin", 1000000) : 0;
  const KWO_LONG max_it = a.present(7) ? a.integer(7, "iterations") : 0;
  const KWO_LONG *ar_lags = a.present(17) ? a.in<KWO_LONG>(17, "autoregressive lags", p) : nullptr;
  const KWO_LONG *ma_lags = a.present(20) ? a.in<KWO_LONG>(20, "moving-average lags", q) : nullptr;
  KWO_LONG maxlag = p;
  // The largest autoregressive lag sets how many residuals there are. Without a lag list it is p
  // itself, and p = 0 must not reach max_element, whose result for an empty range cannot be
  // dereferenced.
  if (ar_lags) maxlag = p ? *std::max_element(ar_lags, ar_lags + p) : 0;
  // The tag pointer carries nothing but its type: T is the type it points to, and the rest of the
  // body is compiled once for each precision.
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *z = a.in<T>(2, "z", n);
    T *out = a.out<T>(28, "estimates", 1 + p + q);
    // The option list takes the address of this local, so it has to stay in scope until the layer
    // call below has returned.
    const T mean = a.present(18) ? a.scalar<T>(18, "mean") : T(0);
    // The three coefficient buffers and the model: released on every path.
    std::vector<T> constant(1), ar(std::max<KWO_LONG>(p, 1)), ma(std::max<KWO_LONG>(q, 1));
    struct Release {
      void *p = nullptr;
      ~Release() { imsl_free_allocated_memory(p); }
    } model;
    // The words after a code are its operands, so their order matters: here the constant, the
    // autoregressive and the moving-average buffer. The last two hold at least one element, so
    // that an order of 0 still passes a real address.
    std::vector<Word> w{code(IMSL_ARMA_RETURN_USER), at(constant.data()), at(ar.data()), at(ma.data())};
    if (a.present(14)) w.insert(w.end(), {code(IMSL_ARMA_INITIAL_AR), at(a.in<T>(14, "starting AR values", p))});
    if (a.present(15)) w.insert(w.end(), {code(IMSL_ARMA_INITIAL_MA), at(a.in<T>(15, "starting MA values", q))});
    if (a.present(10)) w.push_back(code(IMSL_ARMA_LEAST_SQUARES));
    // Argument 8 brings in argument 19 as well: the option takes the number of backcasts and then
    // the address of the tolerance.
    if (a.present(8))
      w.insert(w.end(), {code(IMSL_ARMA_BACKCASTING), Word::integer(backcasts), at(a.in<T>(19, "backcasting tolerance", 1))});
    if (a.present(12)) w.push_back(code(IMSL_ARMA_CONSTANT));
    if (a.present(13)) w.push_back(code(IMSL_ARMA_NO_CONSTANT));
    if (ar_lags) w.insert(w.end(), {code(IMSL_ARMA_AR_LAGS), at(ar_lags)});
    if (a.present(7)) w.insert(w.end(), {code(IMSL_ARMA_MAX_ITERATIONS), Word::integer(max_it)});
    if (a.present(11)) w.push_back(code(IMSL_ARMA_METHOD_OF_MOMENTS));
    if (ma_lags) w.insert(w.end(), {code(IMSL_ARMA_MA_LAGS), at(ma_lags)});
    // Residuals start after the largest lag. With n = 100 and lags 1 and 12, maxlag is 12 and 88
    // elements are asked for; a series shorter than the lag asks for 0 instead of a negative
    // length.
    if (a.present(23))
      w.insert(w.end(), {code(IMSL_ARMA_RESIDUAL), at(a.out<T>(23, "residuals", std::max<KWO_LONG>(n - maxlag, 0)))});
    // The covariance matrix has a row for each estimated parameter, and the constant counts unless
    // argument 13 leaves it out. For p = 2 and q = 1 that is 4 by 4, or 3 by 3 without the
    // constant.
    const KWO_LONG k = (a.present(13) ? 0 : 1) + p + q;
    if (a.present(25)) w.insert(w.end(), {code(IMSL_ARMA_PARAM_EST_COV), at(a.out<T>(25, "covariance matrix", k * k))});
    if (a.present(26)) w.insert(w.end(), {code(IMSL_ARMA_AUTOCOV), at(a.out<T>(26, "autocovariances", p + q + 1))});
    if (a.present(27)) w.insert(w.end(), {code(IMSL_ARMA_SS_RESIDUAL), at(a.out<T>(27, "residual sum of squares", 1))});
    // The forecast arguments are fetched before the fit although they are used after it, so a bad
    // one is found before any fitting is done.
    T *table = forecast ? a.out<T>(24, "forecasts", n_predict * (bo + 3)) : nullptr;
    const T *confidence = forecast && a.present(16) ? a.in<T>(16, "confidence", 1) : nullptr;
    // The model is requested only when a forecast will use it. Otherwise model.p stays null, which
    // the test after the fit relies on too.
    if (forecast) w.insert(w.end(), {code(IMSL_ARMA_INFO), at(&model.p)});
    if (a.present(18)) w.insert(w.end(), {code(IMSL_ARMA_MEAN), at(&mean)});
    if (mathstat_enter("ARMA")) return;
    layer<T>(imsls_f_arma, imsls_d_arma, static_cast<int>(n), z, static_cast<int>(p), static_cast<int>(q), list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    // The results are copied out only once mathstat_leave has returned. Only p and q elements are
    // taken, so the spare element of an order 0 buffer never reaches the caller.
    out[0] = constant[0];
    std::copy(ar.begin(), ar.begin() + p, out + 1);
    std::copy(ma.begin(), ma.begin() + q, out + 1 + p);
    // A fit that reported only a warning may still have made no model:
    // no forecast is made from nothing.
    if (!forecast || !model.p) return;
    // The forecast is a second layer call within the same procedure, so the name is pushed here
    // directly instead of going through mathstat_enter again. It ends with its own mathstat_leave,
    // which is given the same last and status as the fit.
    mathstat_push_name("ARMA");
    std::vector<Word> f{code(IMSL_ARMA_RETURN_USER), at(table)};
    if (confidence) f.insert(f.end(), {code(IMSL_ARMA_CONFIDENCE), at(confidence)});
    if (a.present(6)) f.insert(f.end(), {code(IMSL_ARMA_BACKWARD_ORIGIN), Word::integer(bo)});
    layer<T>(imsls_f_arma_forecast, imsls_d_arma_forecast, model.p, static_cast<int>(n_predict), list(f));
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Differences a series once for each period in argument 3, with optional orders in argument 8. The
// output length must be known before the output array is requested, so the number of lost values
// is worked out ahead of the layer call.
void mathstat_132(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_132", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = size_of(a, 4, "number of observations");
  const KWO_LONG nd = size_of(a, 5, "number of differences", 1000000);
  const KWO_LONG *periods = a.in<KWO_LONG>(3, "periods", nd);
  const KWO_LONG *orders = a.present(8) ? a.in<KWO_LONG>(8, "orders", nd) : nullptr;
  KWO_LONG *n_lost = a.present(9) ? a.out<KWO_LONG>(9, "number lost", 1) : nullptr;
  // The result's length depends on the values lost, which bad periods or
  // orders leave undefined: the layer reports those, and the full length
  // is asked for then.
  const long lost = imslx::difference_lost(static_cast<int>(nd), periods, orders, n);
  // Only argument 6 shortens the result. With n = 100 and lost = 13 the caller gets 87 elements;
  // without argument 6, or with a negative lost, it gets all 100.
  const KWO_LONG len = a.present(6) && lost >= 0 ? n - lost : n;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *z = a.in<T>(2, "z", n);
    T *out = a.out<T>(10, "differenced series", len);
    std::vector<Word> w{code(IMSL_TS_RETURN_USER), at(out)};
    if (a.present(6)) w.push_back(code(IMSL_TS_EXCLUDE_FIRST));
    if (a.present(7)) w.push_back(code(IMSL_TS_FIRST_TO_NAN));
    if (orders) w.insert(w.end(), {code(IMSL_TS_ORDERS), at(orders)});
    if (n_lost) w.insert(w.end(), {code(IMSL_TS_N_LOST), at(n_lost)});
    if (mathstat_enter("DIFFERENCE")) return;
    layer<T>(imsls_f_difference, imsls_d_difference, static_cast<int>(n), z, static_cast<int>(nd), periods, list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// The same layer function serves both directions: a nonzero argument 6 adds the inverse option,
// and the series, power and shift are passed alike either way.
void mathstat_251(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_251", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = size_of(a, 3, "number of observations");
  const bool inverse = a.integer(6, "inverse flag") != 0;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *z = a.in<T>(2, "z", n);
    const T power = a.scalar<T>(4, "power");
    const T shift = a.scalar<T>(5, "shift");
    T *out = a.out<T>(7, "transformed series", n);
    // The shift is sent on every call, even when it is zero, and travels by value in the word,
    // while the output travels as an address.
    std::vector<Word> w{code(IMSL_TS_RETURN_USER), at(out), code(IMSL_TS_SHIFT), Word::real(shift)};
    if (inverse) w.push_back(code(IMSL_TS_INVERSE));
    if (mathstat_enter("BOXCOXTRANS")) return;
    layer<T>(imsls_f_box_cox_transform, imsls_d_box_cox_transform, static_cast<int>(n), z, power, list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Lag 0 is part of the autocorrelations and autocovariances, so a largest lag of 20 gives 21
// elements in each. The standard errors have no entry for lag 0 and take 20.
void mathstat_255(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_255", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  // The limit is one below the largest int because lagmax + 1 is computed below and must not
  // overflow.
  const KWO_LONG lagmax = size_of(a, 3, "largest lag", INT32_MAX - 1);
  const KWO_LONG n = size_of(a, 4, "number of observations");
  // Argument 7 is read only together with argument 6, since the method has no use unless standard
  // errors are returned.
  const KWO_LONG se_method = a.present(6) ? a.integer(7, "standard-error method") : 0;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n);
    T *out = a.out<T>(10, "autocorrelations", lagmax + 1);
    std::vector<Word> w{code(IMSL_TS_RETURN_USER), at(out)};
    if (a.present(8)) w.insert(w.end(), {code(IMSL_TS_ACV), at(a.out<T>(8, "autocovariances", lagmax + 1))});
    // The mean going out (argument 9) and the mean coming in (argument 5) are separate options,
    // and a call may use both.
    if (a.present(9)) w.insert(w.end(), {code(IMSL_TS_X_MEAN_OUT), at(a.out<T>(9, "mean", 1))});
    if (a.present(5)) w.insert(w.end(), {code(IMSL_TS_X_MEAN_IN), at(a.in<T>(5, "mean", 1))});
    if (a.present(6))
      w.insert(w.end(), {code(IMSL_TS_SEAC), at(a.out<T>(6, "standard errors", lagmax)), Word::integer(se_method)});
    if (mathstat_enter("AUTOCORRELATION")) return;
    layer<T>(imsls_f_autocorrelation, imsls_d_autocorrelation, static_cast<int>(n), x, static_cast<int>(lagmax),
             list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Works from autocorrelations, not from the series. The input starts at lag 0 and the output at
// lag 1, so lagmax = 20 reads 21 values and writes 20.
void mathstat_262(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_262", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG lagmax = size_of(a, 3, "largest lag", INT32_MAX - 1);
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *cf = a.in<T>(2, "autocorrelations", lagmax + 1);
    T *out = a.out<T>(4, "partial autocorrelations", lagmax);
    std::vector<Word> w{code(IMSL_TS_RETURN_USER), at(out)};
    if (mathstat_enter("PARTIAL_AC")) return;
    layer<T>(imsls_f_partial_autocorrelation, imsls_d_partial_autocorrelation, static_cast<int>(lagmax), cf, list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// The autocorrelations start at lag 0, hence lagmax + 1 of them, in the layout mathstat_255
// returns in its argument 10. The output is a pair: the statistic, then its p-value.
void mathstat_264(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_264", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = size_of(a, 3, "number of observations");
  const KWO_LONG npfree = a.integer(4, "free parameters");
  const KWO_LONG lagmax = size_of(a, 5, "largest lag", INT32_MAX - 1);
  // The smallest lag and the number of free parameters are read as plain integers. Their ranges
  // are not tested here, so they reach the layer as given.
  const KWO_LONG lagmin = a.integer(6, "smallest lag");
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *cf = a.in<T>(2, "autocorrelations", lagmax + 1);
    T *out = a.out<T>(7, "statistic and p-value", 2);
    std::vector<Word> w{code(IMSL_TS_LAGMIN), Word::integer(lagmin), code(IMSL_TS_RETURN_USER), at(out)};
    if (mathstat_enter("LACK_OF_FIT")) return;
    layer<T>(imsls_f_lack_of_fit, imsls_d_lack_of_fit, static_cast<int>(n), cf, static_cast<int>(npfree),
             static_cast<int>(lagmax), list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Nothing is optional here: the bound on the constant, the covariance matrix, the log-likelihood
// and the AIC are fetched and passed on every call.
void mathstat_266(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_266", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG p = size_of(a, 2, "GARCH order", kMaxGarchOrder);
  const KWO_LONG q = size_of(a, 3, "ARCH order", kMaxGarchOrder);
  const KWO_LONG m = size_of(a, 4, "number of observations");
  // One constant plus p and q coefficients. For p = q = 1 that is 3 starting values, 3 estimates
  // and a 3 by 3 covariance matrix; at the largest orders, 20 and 20, it is 41 and 1681 matrix
  // elements.
  const KWO_LONG np = p + q + 1;
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y = a.in<T>(5, "y", m);
    const T *xguess = a.in<T>(6, "starting values", np);
    const T max_sigma = a.scalar<T>(7, "largest constant");
    T *var = a.out<T>(8, "covariance matrix", np * np);
    T *ll = a.out<T>(9, "log-likelihood", 1);
    T *aic = a.out<T>(10, "AIC", 1);
    T *out = a.out<T>(11, "estimates", np);
    std::vector<Word> w{code(IMSL_TS_MAX_SIGMA), Word::real(max_sigma), code(IMSL_TS_A), at(ll),
                        code(IMSL_TS_AIC),       at(aic),                code(IMSL_TS_VAR), at(var),
                        code(IMSL_TS_RETURN_USER), at(out)};
    if (mathstat_enter("GARCH")) return;
    layer<T>(imsls_f_garch, imsls_d_garch, static_cast<int>(p), static_cast<int>(q), static_cast<int>(m), y, xguess,
             list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// One call makes one step. The state, its covariance, the rank, the sum of squares and the log
// determinant are handed to the layer in place, so a caller that steps through a series must pass
// the same variables back unchanged.
void mathstat_312(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_312", argc, argv);
  const KWO_LONG type = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nb = size_of(a, 2, "state length", kMaxMatrix);
  const bool update = a.present(8);
  // Without an observation ny stays 0 and argument 11 is not read. The limit of 1000 on both
  // lengths keeps the products nb * nb, ny * nb and ny * ny within an int.
  const KWO_LONG ny = update ? size_of(a, 11, "observation length", kMaxMatrix) : 0;
  KWO_LONG *n = a.out<KWO_LONG>(5, "rank", 1);
  by_precision(type, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *b = a.out<T>(3, "state", nb);
    T *covb = a.out<T>(4, "state covariance", nb * nb);
    T *ss = a.out<T>(6, "sum of squares", 1);
    T *alndet = a.out<T>(7, "log determinant", 1);
    const T tol = a.scalar<T>(14, "tolerance");
    std::vector<Word> w{code(IMSL_TS_TOLERANCE), Word::real(tol)};
    // The update code is followed by four operands in fixed order: the length, the observation,
    // its matrix and its covariance. With ny = 2 and nb = 3 the arrays hold 2, 6 and 4 elements.
    if (update)
      w.insert(w.end(), {code(IMSL_TS_UPDATE), Word::integer(ny), at(a.in<T>(8, "observation", ny)),
                         at(a.in<T>(9, "observation matrix", ny * nb)),
                         at(a.in<T>(10, "observation covariance", ny * ny))});
    if (a.present(12)) w.insert(w.end(), {code(IMSL_TS_T), at(a.in<T>(12, "transition matrix", nb * nb))});
    if (a.present(13)) w.insert(w.end(), {code(IMSL_TS_Q), at(a.in<T>(13, "state noise covariance", nb * nb))});
    if (a.present(15)) {
      // Prediction errors have ny elements, and ny is 0 without an observation, so the request is
      // refused instead of being given an empty result.
      if (!update) a.refuse(15, "prediction errors", "needs an observation (argument 8)");
      w.insert(w.end(), {code(IMSL_TS_V), at(a.out<T>(15, "prediction errors", ny))});
    }
    if (a.present(16)) {
      if (!update) a.refuse(16, "prediction error covariance", "needs an observation (argument 8)");
      w.insert(w.end(), {code(IMSL_TS_COVV), at(a.out<T>(16, "prediction error covariance", ny * ny))});
    }
    if (mathstat_enter("KALMAN")) return;
    // The rank is a KWO_LONG that the layer sees as an int; the static_assert in the words header
    // guarantees that the two have the same size.
    layer<T>(imsls_f_kalman, imsls_d_kalman, static_cast<int>(nb), b, covb, reinterpret_cast<int *>(n), ss, alndet,
             list(w));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
