// Parametric survival models: the log-likelihood of a location-scale model
// with censoring, maximised by Newton steps on central-difference
// derivatives (with step halving), the covariance from the Hessian.
#include "survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gsl/gsl_cdf.h>

#include "exact_glm.h"
#include "multivar.h"

using imslx::Half;
using imslx::value_at;
using imslx::Word;

namespace {

// Written first in a model block by survival_glm and checked by survival_estimates before it reads
// anything else there.
constexpr int kMagic = 0x53555256;  // "SURV"
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum Family { EXTREME, NORMAL, LOGISTIC };

// What a model number stands for: the error distribution, whether the response is the log of time,
// and whether the scale is estimated or fixed at 1.
struct Kind {
  Family family;
  bool log_time, scale;
};

// Extreme-value errors on log time make the time Weibull, and exponential when the scale is fixed
// at 1 (model 0). Number 1 is not accepted. On false k is left as it was.
bool kind_of(int model, Kind &k) {
  switch (model) {
    case 0: k = {EXTREME, true, false}; return true;
    case 2: k = {NORMAL, true, true}; return true;
    case 3: k = {NORMAL, false, true}; return true;
    case 4: k = {EXTREME, true, true}; return true;
    case 5: k = {EXTREME, false, true}; return true;
    case 6: k = {LOGISTIC, true, true}; return true;
    case 7: k = {LOGISTIC, false, true}; return true;
    default: return false;
  }
}

// log S(w) and log f(w) of the standard member of the family.
double log_surv(Family f, double w) {
  // For the extreme-value family S(w) = exp(-exp(w)), for the logistic 1 / (1 + exp(w)); working
  // in logs keeps tiny survival probabilities from becoming 0 in these two.
  switch (f) {
    case EXTREME: return -std::exp(w);
    case NORMAL: return std::log(gsl_cdf_ugaussian_Q(w));
    default: return -std::log1p(std::exp(w));
  }
}
// Density in w, not in time: the callers divide by sigma, and by t for log-time models,
// themselves.
double log_dens(Family f, double w) {
  switch (f) {
    case EXTREME: return w - std::exp(w);
    case NORMAL: return -0.5 * w * w - 0.5 * std::log(2 * M_PI);
    default: return w - 2 * std::log1p(std::exp(w));
  }
}

// One observation that enters the likelihood, with its times already on the model's scale.
struct Row {
  std::vector<double> z;  // the design row, with the leading 1 of the intercept
  double y, yl;           // the (log) time, and the lower one of an interval
  // Censoring: 0 an exact time, 1 survival beyond y, 2 an event before y, 3 an event between yl
  // and y.
  int code;
  double f, off;          // frequency, and the fixed part of the linear predictor
};

// The likelihood as a function of the free parameters: nb coefficients, then the log of the scale
// when kind.scale is set. Using the log lets Newton steps move freely without making the scale
// negative.
struct Fit {
  Kind kind;
  std::vector<Row> rows;
  size_t nb;  // coefficients (the scale follows when the model has one)
  double loglik(const double *p) const {
    const double sigma = kind.scale ? std::exp(p[nb]) : 1.0;
    double ll = 0;
    for (const Row &r : rows) {
      double eta = r.off;
      for (size_t j = 0; j < nb; ++j) eta += p[j] * r.z[j];
      const double w = (r.y - eta) / sigma;
      double v;
      switch (r.code) {
        // The density of the time itself is f(w) / sigma, divided again by t for log-time models;
        // r.y is then log t, hence the last term.
        case 0: v = log_dens(kind.family, w) - std::log(sigma) - (kind.log_time ? r.y : 0.0); break;
        case 1: v = log_surv(kind.family, w); break;
        // log(1 - S) through expm1, which stays accurate when S is close to 1. With extreme-value
        // errors and w = 0, S is 0.368 and the term is log 0.632 = -0.459.
        case 2: v = std::log(-std::expm1(log_surv(kind.family, w))); break;
        default: {
          // The lower time gives the larger survival, so the difference is the probability of the
          // interval; prepare has checked that yl is below y.
          const double wl = (r.yl - eta) / sigma;
          v = std::log(std::exp(log_surv(kind.family, wl)) - std::exp(log_surv(kind.family, w)));
        }
      }
      ll += r.f * v;
    }
    // Minus infinity instead of NaN makes the step halving in survival_glm reject such a point, as
    // it compares below any finite value.
    return std::isnan(ll) ? -std::numeric_limits<double>::infinity() : ll;
  }
};

// Gradient and Hessian of the log-likelihood by central differences.
void derivatives(const Fit &f, const std::vector<double> &p, std::vector<double> &g, std::vector<double> &h) {
  // Costs 1 + 2k * k evaluations of the likelihood, for example 19 with k = 3. g and h are resized
  // here, so callers may pass empty vectors.
  const size_t k = p.size();
  g.assign(k, 0.0);
  h.assign(k * k, 0.0);
  std::vector<double> q(p), step(k);
  // Steps grow with the parameter but do not fall below 1e-4: a value of 50 is moved by 0.005, one
  // of 0.2 by 0.0001.
  for (size_t i = 0; i < k; ++i) step[i] = 1e-4 * std::max(1.0, std::abs(p[i]));
  const double f0 = f.loglik(p.data());
  auto at = [&](size_t i, double di, size_t j, double dj) {
    // Each evaluation starts again from p, so no shift is left over from the one before.
    q = p;
    q[i] += di;
    q[j] += dj;
    return f.loglik(q.data());
  };
  for (size_t i = 0; i < k; ++i) {
    const double fp = at(i, step[i], i, 0), fm = at(i, -step[i], i, 0);
    g[i] = (fp - fm) / (2 * step[i]);
    h[i * k + i] = (fp - 2 * f0 + fm) / (step[i] * step[i]);
    // Mixed derivatives come from the four corners around p; only pairs with j < i are computed,
    // and each is stored in both halves.
    for (size_t j = 0; j < i; ++j) {
      const double v = (at(i, step[i], j, step[j]) - at(i, step[i], j, -step[j]) - at(i, -step[i], j, step[j]) +
                        at(i, -step[i], j, -step[j])) / (4 * step[i] * step[j]);
      h[i * k + j] = h[j * k + i] = v;
    }
  }
}

// The inverse of the negative Hessian; false when it is not positive definite.
bool information_inverse(size_t k, const std::vector<double> &h, std::vector<double> &cov) {
  // The covariance is the sum over eigenpairs of v v' / value. Expects k of at least 1, which
  // prepare ensures.
  std::vector<double> neg(k * k), vals, vecs;
  for (size_t e = 0; e < k * k; ++e) neg[e] = -h[e];
  imslx::jacobi_eigen(static_cast<int>(k), neg, vals, vecs);
  // Relies on the eigenvalues coming in decreasing order: the smallest must be above 1e-12 of the
  // largest. The negation also refuses NaN, and cov is then left untouched.
  if (!(vals[k - 1] > 1e-12 * std::abs(vals[0]))) return false;
  cov.assign(k * k, 0.0);
  for (size_t e = 0; e < k; ++e)
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) cov[i * k + j] += vecs[i * k + e] * vecs[j * k + e] / vals[e];
  return true;
}

// The fitted model, one malloc'd block without outside pointers: this
// header, then doubles: the class columns, the continuous columns, irt,
// icen, ilt, the k estimates (the scale itself last), each class
// variable's number of values, the values, then the effects' words (each
// effect's number of variables, then the variables from 0).
struct alignas(double) ModelHead {  // the doubles after it stay aligned
  // These counts are what survival_estimates needs to find its way through the doubles behind the
  // header. nparam includes the scale, nb does not, and n_term_words counts the words of all
  // effects together.
  int magic, model, ldx, n_class, ncont, intercept, nparam, nb, ioff, n_levels, n_term_words;
};

// A fit's data as read: the layout of x, the rows used, the design.
struct Prepared {
  // Column numbers count from 0 and -1 means no such column; prepare replaces a negative irt by
  // its default.
  long ldx = 0, icen = -1, ilt = -1, irt = -1, ifrq = -1, ioff = -1;
  // status has one entry per row of x: 0 used, 1 left out for a missing value, 2 left out for a
  // zero frequency.
  std::vector<int> class_cols, cont_cols, effects, status;
  int n_class = 0, ncont = 0, missing = 0;
  bool intercept = true;
  Kind kind{};
  // glm.x points into this vector, and glm.effects into effects when effects are given, so neither
  // may grow once the design is set up, and a copied Prepared would still point at the original's
  // data.
  std::vector<double> compact;  // rows used: the class then the continuous values, and a 0
  imslx::catglm::Glm glm;
  imslx::catglm::Layout layout;
  std::vector<Row> rows;
  // Holds frequency-weighted sums while rows are read and is divided by total at the end of
  // prepare.
  std::vector<double> mean;
  double total = 0;  // the frequencies' sum
  // nb counts the coefficients, k all parameters: nb plus one when the scale is estimated.
  size_t nb = 0, k = 0;
};

// Reads the options that shape the design and the rows of x; answers false
// with the reason.
template <typename T>
bool prepare(int n, int n_class, int ncont, int model, const T *x, const imslx::Options &o, Prepared &d, std::string &why) {
  // The returns here use the comma operator: the reason is assigned first, then false is returned.
  if (!kind_of(model, d.kind)) return why = "The model must be 0, 2, 3, 4, 5, 6 or 7.", false;
  if (n < 1 || n_class < 0 || ncont < 0 || n_class > 10000 || ncont > 10000 || !x)
    return why = "There must be at least one observation.", false;
  const Word *wc = o.find(IMSL_SV_X_COL_DIM), *wr = o.find(IMSL_SV_RESPONSE_COLUMNS), *wi = o.find(IMSL_SV_X_INDICES);
  d.n_class = n_class, d.ncont = ncont;
  // Without options the columns are class variables, continuous variables, then the response. One
  // class and two continuous variables give ldx 4, class column 0, continuous columns 1 and 2, and
  // times in column 3.
  d.ldx = wc ? wc->i : n_class + ncont + 1;
  // The option lists the censoring column first, then the lower time, then the time.
  d.icen = wr ? wr[0].i : -1, d.ilt = wr ? wr[1].i : -1, d.irt = wr ? wr[2].i : -1;
  if (d.irt < 0) d.irt = n_class + ncont;
  if (const Word *w = o.find(IMSL_SV_FREQ_COLUMN)) d.ifrq = w[0].i;
  if (const Word *w = o.find(IMSL_SV_FIXED_COLUMN)) d.ioff = w[0].i;
  for (int j = 0; j < n_class; ++j) d.class_cols.push_back(wi ? static_cast<const int *>(wi[0].p)[j] : j);
  for (int j = 0; j < ncont; ++j) d.cont_cols.push_back(wi ? static_cast<const int *>(wi[1].p)[j] : n_class + j);
  // Checked before any row is read, since these numbers index straight into x.
  bool cols_ok = d.irt < d.ldx && d.icen >= -1 && d.icen < d.ldx && d.ilt >= -1 && d.ilt < d.ldx && d.ifrq >= -1 &&
                 d.ifrq < d.ldx && d.ioff >= -1 && d.ioff < d.ldx;
  for (int c : d.class_cols) cols_ok = cols_ok && c >= 0 && c < d.ldx;
  for (int c : d.cont_cols) cols_ok = cols_ok && c >= 0 && c < d.ldx;
  if (!cols_ok) return why = "A column index lies outside the rows of x.", false;
  d.intercept = o.find(IMSL_SV_NO_INTERCEPT) == nullptr;
  const Word *we = o.find(IMSL_SV_EFFECTS), *wl = o.find(IMSL_SV_EFFECTS_LENGTH);
  // The two options must come together: the list of effects does not carry its own length.
  if (we && !wl) return why = "The effects need the length of their list.", false;
  if (wl && !we) return why = "The length of the effects list needs the effects.", false;
  if (we) {
    if (we[0].i < 0 || wl[0].i < 0 || wl[0].i > 1000000) return why = "The numbers of effects and of their words must not be negative.", false;
    const int *e = static_cast<const int *>(we[1].p);
    d.effects.assign(e, e + wl[0].i);
  }
  const Word *wmc = o.find(IMSL_SV_MAX_CLASS);
  if (wmc && wmc->i < 1) return why = "The most values a class variable may have must be positive.", false;
  const int nv = n_class + ncont;
  char text[160];
  d.status.assign(static_cast<size_t>(n), 0);
  d.mean.assign(static_cast<size_t>(ncont), 0.0);
  for (long i = 0; i < n; ++i) {
    const T *row = x + i * d.ldx;
    Row r{{}, 0, 0, 0, 1.0, 0.0};
    const double code = d.icen >= 0 ? static_cast<double>(row[d.icen]) : 0.0;
    // A missing lower-time column reads as NaN, which matters only for code 3.
    const double t = row[d.irt], tl = d.ilt >= 0 ? static_cast<double>(row[d.ilt]) : kNaN;
    if (d.ifrq >= 0) r.f = row[d.ifrq];
    if (d.ioff >= 0) r.off = row[d.ioff];
    // Missing values are sorted out before the validity checks, so a NaN skips the row instead of
    // failing the fit. A NaN lower time counts only when the row is an interval.
    bool miss = std::isnan(code) || std::isnan(t) || (code == 3 && std::isnan(tl)) || std::isnan(r.f) || std::isnan(r.off);
    for (int c : d.class_cols) miss = miss || std::isnan(static_cast<double>(row[c]));
    for (int c : d.cont_cols) miss = miss || std::isnan(static_cast<double>(row[c]));
    if (miss) {
      ++d.missing, d.status[i] = 1;
      continue;
    }
    // The code is compared as a floating value before the cast, so 1.5 is refused and not cut to
    // 1.
    if (code != 0 && code != 1 && code != 2 && (code != 3 || d.ilt < 0))
      return std::snprintf(text, sizeof text, "Row %ld: the censoring code must be 0, 1, 2, or 3 with a lower-time column.", i),
             why = text, false;
    r.code = static_cast<int>(code);
    if (d.kind.log_time && (!(t > 0) || (r.code == 3 && !(tl > 0))))
      return std::snprintf(text, sizeof text, "Row %ld: the times of a model in log time must be positive.", i), why = text, false;
    // Equal times are refused too: the interval would have probability 0 and its log would be
    // minus infinity.
    if (r.code == 3 && !(tl < t))
      return std::snprintf(text, sizeof text, "Row %ld: an interval's lower time must be below its upper time.", i),
             why = text, false;
    if (!(r.f >= 0) || r.f != std::floor(r.f) || !std::isfinite(r.f) || !std::isfinite(r.off))
      return std::snprintf(text, sizeof text, "Row %ld: the frequency must be a whole number not below 0 and the fixed part finite.", i),
             why = text, false;
    // Rows of frequency 0 are dropped only after the checks above, so a faulty one still ends the
    // fit with its reason.
    if (r.f == 0) {
      d.status[i] = 2;
      continue;
    }
    r.y = d.kind.log_time ? std::log(t) : t;
    r.yl = r.code == 3 ? (d.kind.log_time ? std::log(tl) : tl) : 0.0;
    // The order written here, class values before continuous ones, is the one the design code is
    // told of below, whatever the columns were in x.
    for (int c : d.class_cols) d.compact.push_back(row[c]);
    for (size_t j = 0; j < d.cont_cols.size(); ++j) {
      d.compact.push_back(row[d.cont_cols[j]]);
      d.mean[j] += r.f * row[d.cont_cols[j]];
    }
    // Fills the response column that g.y_col names, as the likelihood takes its times from rows
    // instead.
    d.compact.push_back(0.0);
    d.total += r.f;
    d.rows.push_back(r);
  }
  // Also keeps the division of the means from meeting a total of 0, since every kept row has a
  // frequency of at least 1.
  if (d.rows.empty()) return why = "There must be more observations without missing values than parameters.", false;
  // The design: indicator columns of each class variable's values but the
  // last, products of them (and of continuous variables) for the effects.
  imslx::catglm::Glm &g = d.glm;
  g.n_obs = static_cast<int>(d.rows.size()), g.n_class = n_class, g.n_cont = ncont, g.model = 0, g.ncol = nv + 1;
  // The address is taken only now that compact has stopped growing; an earlier push_back could
  // have moved its storage.
  g.x = d.compact.data(), g.y_col = nv, g.intercept = d.intercept;
  if (wmc) g.max_class = static_cast<int>(wmc->i);
  if (we) g.n_effects = static_cast<int>(we[0].i), g.effects = d.effects.data(), g.effects_len = static_cast<int>(d.effects.size());
  std::string reason;
  // A model of the scale alone has no design at all.
  const bool bare = nv == 0 && !d.intercept;
  if (!bare && !imslx::catglm::layout(g, d.layout, reason)) return why = "The data " + reason + ".", false;
  d.nb = bare ? 0 : static_cast<size_t>(d.layout.n_coef);
  // Row i of compact and rows[i] are the same observation, because both were appended together.
  for (size_t i = 0; i < d.rows.size(); ++i) {
    d.rows[i].z.resize(d.nb);
    if (d.nb) imslx::catglm::design_row(g, d.layout, static_cast<int>(i), d.rows[i].z.data());
  }
  for (double &m : d.mean) m /= d.total;
  d.k = d.nb + (d.kind.scale ? 1 : 0);
  if (d.k == 0) return why = "The model has no parameter to estimate.", false;
  // Frequencies count, not rows: with two coefficients and a scale they must sum to at least 4.
  if (!(d.total > static_cast<double>(d.k)))
    return why = "There must be more observations without missing values than parameters.", false;
  return true;
}

// Shared by survival_glm and parameters, so that both read the design options in the same form and
// arrive at the same parameter count.
#define IMSL_SV_DESIGN_OPTIONS                                                                              \
  {IMSL_SV_X_COL_DIM, "i"}, {IMSL_SV_RESPONSE_COLUMNS, "iii"}, {IMSL_SV_NO_INTERCEPT, ""},                  \
      {IMSL_SV_X_INDICES, "aa"}, {IMSL_SV_EFFECTS, "ia"}, {IMSL_SV_EFFECTS_LENGTH, "i"}, {IMSL_SV_MAX_CLASS, "i"}, \
      {IMSL_SV_FREQ_COLUMN, "i"}, {IMSL_SV_FIXED_COLUMN, "i"}

// Fits in four stages: prepare builds the design, starting values are set, Newton steps climb the
// likelihood, and the results go to the addresses given by the options. Returns the number of
// parameters, or 0 after an error; a fit that did not converge or has no covariance still returns
// its estimates with a warning.
template <typename T>
int survival_glm(const char *name, int n, int n_class, int ncont, int model, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      IMSL_SV_DESIGN_OPTIONS,
      {IMSL_SV_INFO, "a"},          {IMSL_SV_INITIAL_EST, "a"},  {IMSL_SV_MAX_ITERATIONS, "i"},
      {IMSL_SV_LOG_LIKELIHOOD, "a"}, {IMSL_SV_COV, "a"},          {IMSL_SV_MEANS, "a"},
      {IMSL_SV_COEF_STAT, "a"},     {IMSL_SV_N_ROWS_MISSING, "a"}, {IMSL_SV_CRITERION, "a"},
      {IMSL_SV_MAX_HALVINGS, "i"},  {IMSL_SV_OBS_STATUS, "a"},    {IMSL_SV_CLASS_INFO, "iaa"},
      {IMSL_SV_ITERATIONS, "a"},    {IMSL_SV_TOLERANCES, "aa"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return 0;
  auto domain = [&](const char *text) {
    imslx::domain_error(name, text);
    return 0;
  };
  Prepared d;
  std::string why;
  if (!prepare(n, n_class, ncont, model, x, o, d, why)) return domain(why.c_str());
  const Kind kind = d.kind;
  const bool intercept = d.intercept;
  const Word *wm = o.find(IMSL_SV_MAX_ITERATIONS), *wh = o.find(IMSL_SV_MAX_HALVINGS), *wt = o.find(IMSL_SV_TOLERANCES);
  const long max_it = wm ? wm->i : 30, max_halvings = wh ? wh->i : 40;
  if (max_it < 1) return domain("The number of iterations allowed must be positive.");
  if (max_halvings < 0 || max_halvings > 1000) return domain("The step halvings allowed must be from 0 to 1000.");
  // The tolerances come by address and in the precision of the data, unlike the integer limits.
  const double xtol = wt ? static_cast<double>(*static_cast<const T *>(wt[0].p)) : 1e-10;
  const double ftol = wt ? static_cast<double>(*static_cast<const T *>(wt[1].p)) : 1e-14;
  if (!(xtol >= 0) || !(ftol >= 0) || !std::isfinite(xtol) || !std::isfinite(ftol))
    return domain("The tolerances must be finite and not below 0.");
  // The room for the class values is checked before the fit, so that the copy at the end cannot
  // run past the caller's array.
  long n_levels = 0;
  for (const auto &lv : d.layout.levels) n_levels += static_cast<long>(lv.size());
  if (const Word *w = o.find(IMSL_SV_CLASS_INFO))
    if (w[0].i < n_levels) return domain("The room for the class values is less than their number.");
  // The rows are moved out of d here; from now on only fit.rows holds them.
  Fit fit{kind, std::move(d.rows), d.nb};
  const size_t k = d.k;
  const std::vector<double> &mean = d.mean;
  // Starting values: given, or least squares of y on the covariates with
  // the residuals' spread as the scale.
  std::vector<double> p(k, 0.0);
  // The caller gives k values with the scale itself last; it is turned into the log that loglik
  // expects.
  if (const T *p0 = value_at<const T>(o.find(IMSL_SV_INITIAL_EST))) {
    for (size_t j = 0; j < k; ++j) p[j] = p0[j];
    if (kind.scale) {
      if (!(p[fit.nb] > 0)) return domain("The starting scale must be positive.");
      p[fit.nb] = std::log(p[fit.nb]);
    }
  } else {
    // Normal equations weighted by frequency. Censored rows enter as if y were exact, and
    // intervals by their upper time, which is enough for a starting point.
    std::vector<double> xtx(fit.nb * fit.nb, 0.0), xty(fit.nb, 0.0), inv;
    for (const Row &r : fit.rows)
      for (size_t i = 0; i < fit.nb; ++i) {
        xty[i] += r.f * r.z[i] * (r.y - r.off);
        for (size_t j = 0; j < fit.nb; ++j) xtx[i * fit.nb + j] += r.f * r.z[i] * r.z[j];
      }
    std::vector<double> vals, vecs;
    if (fit.nb) imslx::jacobi_eigen(static_cast<int>(fit.nb), xtx, vals, vecs);
    for (size_t e = 0; e < fit.nb; ++e) {
      // Directions with a negligible eigenvalue are skipped instead of divided by, so collinear
      // columns still give finite starting coefficients.
      if (!(vals[e] > 1e-12 * vals[0])) continue;
      double c = 0;
      for (size_t i = 0; i < fit.nb; ++i) c += vecs[i * fit.nb + e] * xty[i];
      for (size_t i = 0; i < fit.nb; ++i) p[i] += vecs[i * fit.nb + e] * c / vals[e];
    }
    if (kind.scale) {
      double ss = 0;
      for (const Row &r : fit.rows) {
        double e = r.y - r.off;
        for (size_t j = 0; j < fit.nb; ++j) e -= p[j] * r.z[j];
        ss += r.f * e * e;
      }
      // The floor of 1e-3 keeps the log finite when the line fits the data exactly.
      p[fit.nb] = std::log(std::max(std::sqrt(ss / d.total), 1e-3));
    }
  }
  double ll = fit.loglik(p.data());
  // The loop below relies on ll being finite: it accepts a step by comparing with it.
  if (!std::isfinite(ll)) return domain("The log-likelihood is not finite at the starting values.");
  std::vector<double> g, h, dir(k), q;
  bool settled = false;
  long it = 0;
  while (!settled && it < max_it) {
    ++it;
    derivatives(fit, p, g, h);
    // Newton's direction on the negative Hessian, made positive definite
    // by a ridge when it is not.
    std::vector<double> neg(k * k);
    // Near a maximum the negative Hessian is positive definite and the plain Newton step goes
    // uphill; elsewhere the ridge restores that.
    for (size_t e = 0; e < k * k; ++e) neg[e] = -h[e];
    double ridge = 0;
    for (int tries = 0; tries < 40; ++tries) {
      std::vector<double> m(neg);
      for (size_t i = 0; i < k; ++i) m[i * k + i] += ridge;
      std::vector<double> vals, vecs;
      imslx::jacobi_eigen(static_cast<int>(k), m, vals, vecs);
      if (vals[k - 1] > 1e-12 * std::abs(vals[0])) {
        std::fill(dir.begin(), dir.end(), 0.0);
        for (size_t e = 0; e < k; ++e) {
          double c = 0;
          for (size_t i = 0; i < k; ++i) c += vecs[i * k + e] * g[i];
          for (size_t i = 0; i < k; ++i) dir[i] += vecs[i * k + e] * c / vals[e];
        }
        break;
      }
      // The first ridge is set from the largest eigenvalue, then grows tenfold: with an eigenvalue
      // of 99 it is 1e-4, then 1e-3, and so on.
      ridge = ridge ? ridge * 10 : 1e-6 * (1 + std::abs(vals[0]));
    }
    double scale = 1;
    bool better = false;
    // The full step is tried first, then up to max_halvings shorter ones: 1, 1/2, 1/4 and so on.
    for (long half = 0; half <= max_halvings && !better; ++half, scale /= 2) {
      q = p;
      for (size_t i = 0; i < k; ++i) q[i] += scale * dir[i];
      const double lq = fit.loglik(q.data());
      // The small allowance accepts a step whose likelihood is lower only by rounding, as happens
      // close to the maximum.
      if (lq >= ll - 1e-12 * std::abs(ll)) {
        double dx = 0;
        for (size_t i = 0; i < k; ++i) dx = std::max(dx, std::abs(q[i] - p[i]) / (1 + std::abs(p[i])));
        // Either test ends the search: parameters that hardly move, or a likelihood that hardly
        // changes. For the scale it is the change of its log that counts.
        settled = dx < xtol || std::abs(lq - ll) <= ftol * std::abs(ll);
        p = q;
        ll = lq;
        better = true;
      }
    }
    if (!better) settled = true;  // no step raises the likelihood: a maximum to working accuracy
  }
  if (!settled)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The likelihood did not converge within %ld iterations.", max_it);
  // The derivatives in hand belong to the point before the last step, so they are taken again at
  // the final estimates.
  derivatives(fit, p, g, h);
  std::vector<double> cov;
  const bool have_cov = information_inverse(k, h, cov);
  if (!have_cov)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The information matrix is singular at the estimates: no standard errors.");
  // Report the scale itself; its variance by the delta method.
  std::vector<double> est(p);
  if (kind.scale) {
    // The derivative of the scale by its log is the scale, so its row and column are multiplied by
    // s, and the diagonal element twice. With s = 2 a variance of 0.01 for the log becomes 0.04.
    const double s = std::exp(p[fit.nb]);
    est[fit.nb] = s;
    if (have_cov)
      for (size_t i = 0; i < k; ++i) {
        cov[i * k + fit.nb] *= s;
        cov[fit.nb * k + i] *= s;
      }
  }
  if (T *out = value_at<T>(o.find(IMSL_SV_COEF_STAT)))
    for (size_t i = 0; i < k; ++i) {
      // Four columns per parameter: estimate, standard error, z and two-sided normal p-value. The
      // scale gets NaN for the last two, and without a covariance all but the estimate are NaN.
      const double se = have_cov ? std::sqrt(cov[i * k + i]) : kNaN;
      const bool coef = i < fit.nb;
      const double z = coef ? est[i] / se : kNaN;
      out[i * 4] = static_cast<T>(est[i]);
      out[i * 4 + 1] = static_cast<T>(se);
      out[i * 4 + 2] = static_cast<T>(z);
      out[i * 4 + 3] = static_cast<T>(coef ? 2 * gsl_cdf_ugaussian_Q(std::abs(z)) : kNaN);
    }
  if (T *out = value_at<T>(o.find(IMSL_SV_COV)))
    for (size_t e = 0; e < k * k; ++e) out[e] = static_cast<T>(have_cov ? cov[e] : kNaN);
  if (T *out = value_at<T>(o.find(IMSL_SV_LOG_LIKELIHOOD))) *out = static_cast<T>(ll);
  if (T *out = value_at<T>(o.find(IMSL_SV_MEANS)))
    for (size_t j = 0; j < mean.size(); ++j) out[j] = static_cast<T>(mean[j]);
  if (int *out = value_at<int>(o.find(IMSL_SV_N_ROWS_MISSING))) *out = d.missing;
  if (T *out = value_at<T>(o.find(IMSL_SV_CRITERION))) *out = static_cast<T>(-2 * ll);
  if (int *out = value_at<int>(o.find(IMSL_SV_ITERATIONS))) *out = static_cast<int>(it);
  if (int *out = value_at<int>(o.find(IMSL_SV_OBS_STATUS))) std::copy(d.status.begin(), d.status.end(), out);
  // The values of all class variables follow one another without gaps; counts tells where each
  // variable's run ends.
  if (const Word *w = o.find(IMSL_SV_CLASS_INFO)) {
    T *values = static_cast<T *>(w[1].p);
    int *counts = static_cast<int *>(w[2].p);
    for (size_t v = 0; v < d.layout.levels.size(); ++v) {
      counts[v] = static_cast<int>(d.layout.levels[v].size());
      for (double e : d.layout.levels[v]) *values++ = static_cast<T>(e);
    }
  }
  if (const Word *w = o.find(IMSL_SV_INFO)) {
    // The order in which tail is filled must match the offsets survival_estimates computes; a
    // change here needs the same change there.
    std::vector<double> tail;
    for (int c : d.class_cols) tail.push_back(c);
    for (int c : d.cont_cols) tail.push_back(c);
    tail.insert(tail.end(), {static_cast<double>(d.irt), static_cast<double>(d.icen), static_cast<double>(d.ilt)});
    tail.insert(tail.end(), est.begin(), est.end());
    for (const auto &lv : d.layout.levels) tail.push_back(static_cast<double>(lv.size()));
    for (const auto &lv : d.layout.levels) tail.insert(tail.end(), lv.begin(), lv.end());
    int term_words = 0;
    for (const auto &t : d.layout.terms) {
      tail.push_back(static_cast<double>(t.size()));
      for (int v : t) tail.push_back(v);
      // An effect of variables 0 and 2 is stored as 2, 0, 2 and so adds three words.
      term_words += 1 + static_cast<int>(t.size());
    }
    // The caller receives this malloc'd block through the option's address and has to release it.
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(ModelHead) + sizeof(double) * tail.size()));
    if (!block) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
      return 0;
    }
    ModelHead head{kMagic, model, static_cast<int>(d.ldx), n_class, ncont, intercept ? 1 : 0, static_cast<int>(k),
                   static_cast<int>(d.nb), static_cast<int>(d.ioff), static_cast<int>(n_levels), term_words};
    std::memcpy(block, &head, sizeof head);
    std::memcpy(block + sizeof head, tail.data(), sizeof(double) * tail.size());
    *static_cast<void **>(w[0].p) = block;
  }
  return static_cast<int>(k);
}

// Evaluates a stored fit at npt equally spaced times for every row of x, which must have the
// column layout of the fitted data.
template <typename T>
void survival_estimates(const char *name, const void *model, int n_predict, const T *x, double time, int npt,
                        double delta, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_SV_RETURN_USER, "a"}, {IMSL_SV_XBETA, "a"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return;
  ModelHead head{};
  // The header is copied out first, so the magic number and the model are checked before any count
  // from the block is used.
  if (model) std::memcpy(&head, model, sizeof head);
  Kind kind{};
  if (!model || head.magic != kMagic || !kind_of(head.model, kind))
    return imslx::domain_error(name, "The model is not one a fit returned.");
  // The times are evenly spaced, so checking the first and last covers those between. With time 1,
  // delta -0.5 and three points the last is 0, which a log-time model refuses.
  if (n_predict < 1 || npt < 1 || !x || !std::isfinite(time) || !std::isfinite(delta) ||
      (kind.log_time && !(time > 0 && time + (npt - 1) * delta > 0)))
    return imslx::domain_error(name, "Estimates need at least one row and one time, and times the model allows.");
  const auto *d = reinterpret_cast<const double *>(static_cast<const unsigned char *>(model) + sizeof head);
  const int nc = head.n_class, ncont = head.ncont, nb = head.nb;
  // The 3 skips the response, censoring and lower-time columns, which prediction does not need.
  // With one class and two continuous variables the estimates start at d[6].
  const double *var_cols = d, *est = d + nc + ncont + 3, *counts = est + head.nparam, *values = counts + nc;
  // Taken before the loop below moves values forward.
  const double *terms = values + head.n_levels;
  // The stored estimate is the scale itself, not its log, so no exp is needed here.
  const double sigma = kind.scale ? est[nb] : 1.0;
  // The fit's design, rebuilt for one row at a time.
  imslx::catglm::Layout lay;
  lay.n_coef = nb;
  for (int v = 0; v < nc; ++v) {
    lay.levels.emplace_back(values, values + static_cast<long>(counts[v]));
    values += static_cast<long>(counts[v]);
  }
  for (int e = 0; e < head.n_term_words;) {
    // Each effect starts with its number of variables; e moves past that word and the variables,
    // which is why the for has no step.
    const int size = static_cast<int>(terms[e++]);
    std::vector<int> t;
    for (int m = 0; m < size; ++m) t.push_back(static_cast<int>(terms[e++]));
    lay.terms.push_back(t);
  }
  // One row in the same order as compact; its last cell stands for the response and stays 0.
  std::vector<double> one(static_cast<size_t>(nc + ncont + 1), 0.0), z(static_cast<size_t>(nb));
  imslx::catglm::Glm g;
  g.n_obs = 1, g.n_class = nc, g.n_cont = ncont, g.ncol = nc + ncont + 1, g.x = one.data(), g.y_col = nc + ncont;
  g.intercept = head.intercept != 0;
  std::vector<double> eta(static_cast<size_t>(n_predict));
  for (long i = 0; i < n_predict; ++i) {
    // Overwrites the row that g.x points to, so design_row can be asked for row 0 each time.
    for (int c = 0; c < nc + ncont; ++c) one[c] = x[i * head.ldx + static_cast<long>(var_cols[c])];
    if (nb) imslx::catglm::design_row(g, lay, 0, z.data());
    double v = head.ioff >= 0 ? static_cast<double>(x[i * head.ldx + head.ioff]) : 0.0;
    for (int j = 0; j < nb; ++j) v += est[j] * z[j];
    eta[i] = v;
  }
  if (T *xb = value_at<T>(o.find(IMSL_SV_XBETA)))
    for (long i = 0; i < n_predict; ++i) xb[i] = static_cast<T>(eta[i]);
  T *out = value_at<T>(o.find(IMSL_SV_RETURN_USER));
  // Without an array for the results only the linear predictors above are delivered.
  if (!out) return;
  // Each time fills one row: the time, then survival and hazard for each observation. Two
  // observations give 5 columns.
  const long cols = 1 + 2L * n_predict;
  for (long p = 0; p < npt; ++p) {
    const double t = time + p * delta;
    out[p * cols] = static_cast<T>(t);
    const double y = kind.log_time ? std::log(t) : t;
    for (long i = 0; i < n_predict; ++i) {
      const double w = (y - eta[i]) / sigma;
      const double ls = log_surv(kind.family, w);
      out[p * cols + 1 + 2 * i] = static_cast<T>(std::exp(ls));
      // The hazard is density over survival, divided in logs before exp so that two tiny numbers
      // need not be divided. For model 0 it comes to exp(-eta) at every time, the constant hazard
      // of an exponential.
      out[p * cols + 2 + 2 * i] =
          static_cast<T>(std::exp(log_dens(kind.family, w) - ls) / sigma / (kind.log_time ? t : 1.0));
    }
  }
}

}  // namespace

int imsls_f_survival_glm(int n, int n_class, int ncont, int model, const float *x, imslx::OptionList options) {
  return survival_glm<float>("imsls_f_survival_glm", n, n_class, ncont, model, x, options);
}
int imsls_d_survival_glm(int n, int n_class, int ncont, int model, const double *x, imslx::OptionList options) {
  return survival_glm<double>("imsls_d_survival_glm", n, n_class, ncont, model, x, options);
}
void imsls_f_survival_estimates(const void *model, int n_predict, const float *x, float time, int npt, float delta,
                                imslx::OptionList options) {
  survival_estimates<float>("imsls_f_survival_estimates", model, n_predict, x, time, npt, delta, options);
}
void imsls_d_survival_estimates(const void *model, int n_predict, const double *x, double time, int npt,
                                double delta, imslx::OptionList options) {
  survival_estimates<double>("imsls_d_survival_estimates", model, n_predict, x, time, npt, delta, options);
}

namespace {
// Runs the same prepare as a fit but stops before the likelihood, so the count equals what
// survival_glm returns on success. Answers -1 on failure, dropping the reason and leaving n_levels
// unset.
template <typename T>
int parameters(int n, int n_class, int ncont, int model, const T *x, imslx::OptionList options, long *n_levels) {
  static const imslx::OptionSpec table[] = {IMSL_SV_DESIGN_OPTIONS};
  imslx::Options o(Half::Stat, "survival_parameters", table, sizeof table / sizeof *table, options);
  Prepared d;
  std::string why;
  if (!o.ok() || !prepare(n, n_class, ncont, model, x, o, d, why)) return -1;
  *n_levels = 0;
  // The sum over all class variables, the least room IMSL_SV_CLASS_INFO accepts in survival_glm.
  for (const auto &lv : d.layout.levels) *n_levels += static_cast<long>(lv.size());
  return static_cast<int>(d.k);
}
}  // namespace

namespace imslx {
int survival_parameters(int n, int n_class, int ncont, int model, const float *x, OptionList options, long *n_levels) {
  return parameters(n, n_class, ncont, model, x, options, n_levels);
}
int survival_parameters(int n, int n_class, int ncont, int model, const double *x, OptionList options, long *n_levels) {
  return parameters(n, n_class, ncont, model, x, options, n_levels);
}
}  // namespace imslx
