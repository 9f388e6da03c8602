// Parametric survival models: the log-likelihood of a location-scale model
// with censoring, maximised by Newton steps on central-difference
// derivatives (with step halving), the covariance from the Hessian.
#include "survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>

#include "multivar.h"

using imslx::Half;
using imslx::value_at;
using imslx::Word;

namespace {

constexpr int kMagic = 0x53555256;  // "SURV"
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum Family { EXTREME, NORMAL, LOGISTIC };

struct Kind {
  Family family;
  bool log_time, scale;
};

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
  switch (f) {
    case EXTREME: return -std::exp(w);
    case NORMAL: return std::log(gsl_cdf_ugaussian_Q(w));
    default: return -std::log1p(std::exp(w));
  }
}
double log_dens(Family f, double w) {
  switch (f) {
    case EXTREME: return w - std::exp(w);
    case NORMAL: return -0.5 * w * w - 0.5 * std::log(2 * M_PI);
    default: return w - 2 * std::log1p(std::exp(w));
  }
}

struct Row {
  std::vector<double> z;  // covariates, with the leading 1 of the intercept
  double y, yl;           // the (log) time, and the lower one of an interval
  int code;
};

struct Fit {
  Kind kind;
  std::vector<Row> rows;
  size_t nb;  // coefficients (the scale follows when the model has one)
  double loglik(const double *p) const {
    const double sigma = kind.scale ? std::exp(p[nb]) : 1.0;
    double ll = 0;
    for (const Row &r : rows) {
      double eta = 0;
      for (size_t j = 0; j < nb; ++j) eta += p[j] * r.z[j];
      const double w = (r.y - eta) / sigma;
      switch (r.code) {
        case 0: ll += log_dens(kind.family, w) - std::log(sigma) - (kind.log_time ? r.y : 0.0); break;
        case 1: ll += log_surv(kind.family, w); break;
        case 2: ll += std::log(-std::expm1(log_surv(kind.family, w))); break;
        default: {
          const double wl = (r.yl - eta) / sigma;
          ll += std::log(std::exp(log_surv(kind.family, wl)) - std::exp(log_surv(kind.family, w)));
        }
      }
    }
    return std::isnan(ll) ? -std::numeric_limits<double>::infinity() : ll;
  }
};

// Gradient and Hessian of the log-likelihood by central differences.
void derivatives(const Fit &f, const std::vector<double> &p, std::vector<double> &g, std::vector<double> &h) {
  const size_t k = p.size();
  g.assign(k, 0.0);
  h.assign(k * k, 0.0);
  std::vector<double> q(p), step(k);
  for (size_t i = 0; i < k; ++i) step[i] = 1e-4 * std::max(1.0, std::abs(p[i]));
  const double f0 = f.loglik(p.data());
  auto at = [&](size_t i, double di, size_t j, double dj) {
    q = p;
    q[i] += di;
    q[j] += dj;
    return f.loglik(q.data());
  };
  for (size_t i = 0; i < k; ++i) {
    const double fp = at(i, step[i], i, 0), fm = at(i, -step[i], i, 0);
    g[i] = (fp - fm) / (2 * step[i]);
    h[i * k + i] = (fp - 2 * f0 + fm) / (step[i] * step[i]);
    for (size_t j = 0; j < i; ++j) {
      const double v = (at(i, step[i], j, step[j]) - at(i, step[i], j, -step[j]) - at(i, -step[i], j, step[j]) +
                        at(i, -step[i], j, -step[j])) / (4 * step[i] * step[j]);
      h[i * k + j] = h[j * k + i] = v;
    }
  }
}

// The inverse of the negative Hessian; false when it is not positive definite.
bool information_inverse(size_t k, const std::vector<double> &h, std::vector<double> &cov) {
  std::vector<double> neg(k * k), vals, vecs;
  for (size_t e = 0; e < k * k; ++e) neg[e] = -h[e];
  imslx::jacobi_eigen(static_cast<int>(k), neg, vals, vecs);
  if (!(vals[k - 1] > 1e-12 * std::abs(vals[0]))) return false;
  cov.assign(k * k, 0.0);
  for (size_t e = 0; e < k; ++e)
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) cov[i * k + j] += vecs[i * k + e] * vecs[j * k + e] / vals[e];
  return true;
}

struct ModelHead {
  int magic, model, ldx, ncont, intercept, nparam;
};

struct Layout {
  long ldx, icen, ilt, irt;
  std::vector<long> cols;
};

template <typename T>
int survival_glm(const char *name, int n, int n_class, int ncont, int model, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_SV_X_COL_DIM, "i"},       {IMSL_SV_RESPONSE_COLUMNS, "iii"}, {IMSL_SV_INFO, "a"},
      {IMSL_SV_INITIAL_EST, "a"},     {IMSL_SV_MAX_ITERATIONS, "i"},     {IMSL_SV_NO_INTERCEPT, ""},
      {IMSL_SV_X_INDICES, "aa"},      {IMSL_SV_LOG_LIKELIHOOD, "a"},     {IMSL_SV_COV, "a"},
      {IMSL_SV_MEANS, "a"},           {IMSL_SV_COEF_STAT, "a"},          {IMSL_SV_N_ROWS_MISSING, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return 0;
  auto domain = [&](const char *text) {
    imslx::domain_error(name, text);
    return 0;
  };
  Kind kind{};
  if (!kind_of(model, kind)) return domain("The model must be 0, 2, 3, 4, 5, 6 or 7.");
  if (n_class != 0) return domain("Class variables are not available: the number of them must be 0.");
  if (n < 1 || ncont < 0 || ncont > 10000 || !x) return domain("There must be at least one observation.");
  const Word *wc = o.find(IMSL_SV_X_COL_DIM), *wr = o.find(IMSL_SV_RESPONSE_COLUMNS), *wi = o.find(IMSL_SV_X_INDICES);
  Layout lay{wc ? wc->i : ncont + 1, wr ? wr[0].i : -1, wr ? wr[1].i : -1, wr ? wr[2].i : -1, {}};
  if (lay.irt < 0) lay.irt = ncont;
  for (int j = 0; j < ncont; ++j) lay.cols.push_back(wi ? static_cast<const int *>(wi[1].p)[j] : j);
  bool cols_ok = lay.irt < lay.ldx && lay.icen >= -1 && lay.icen < lay.ldx && lay.ilt >= -1 && lay.ilt < lay.ldx;
  for (long c : lay.cols) cols_ok = cols_ok && c >= 0 && c < lay.ldx;
  if (!cols_ok) return domain("A column index lies outside the rows of x.");
  const bool intercept = o.find(IMSL_SV_NO_INTERCEPT) == nullptr;
  const Word *wm = o.find(IMSL_SV_MAX_ITERATIONS);
  const long max_it = wm ? wm->i : 30;
  if (max_it < 1) return domain("The number of iterations allowed must be positive.");
  Fit fit{kind, {}, static_cast<size_t>(ncont) + (intercept ? 1 : 0)};
  const size_t k = fit.nb + (kind.scale ? 1 : 0);
  if (k == 0) return domain("The model has no parameter to estimate.");
  int missing = 0;
  std::vector<double> mean(static_cast<size_t>(ncont), 0.0);
  for (long i = 0; i < n; ++i) {
    const T *row = x + i * lay.ldx;
    Row r{{}, 0, 0, lay.icen >= 0 ? -1 : 0};
    const double code = lay.icen >= 0 ? static_cast<double>(row[lay.icen]) : 0.0;
    const double t = row[lay.irt], tl = lay.ilt >= 0 ? static_cast<double>(row[lay.ilt]) : kNaN;
    bool miss = std::isnan(code) || std::isnan(t) || (code == 3 && std::isnan(tl));
    for (long c : lay.cols) miss = miss || std::isnan(static_cast<double>(row[c]));
    if (miss) {
      ++missing;
      continue;
    }
    if (code != 0 && code != 1 && code != 2 && (code != 3 || lay.ilt < 0)) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    "Row %ld: the censoring code must be 0, 1, 2, or 3 with a lower-time column.", i);
      return 0;
    }
    r.code = static_cast<int>(code);
    if (kind.log_time && (!(t > 0) || (r.code == 3 && !(tl > 0)))) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    "Row %ld: the times of a model in log time must be positive.", i);
      return 0;
    }
    if (r.code == 3 && !(tl < t)) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    "Row %ld: an interval's lower time must be below its upper time.", i);
      return 0;
    }
    r.y = kind.log_time ? std::log(t) : t;
    r.yl = r.code == 3 ? (kind.log_time ? std::log(tl) : tl) : 0.0;
    if (intercept) r.z.push_back(1.0);
    for (size_t j = 0; j < lay.cols.size(); ++j) {
      r.z.push_back(row[lay.cols[j]]);
      mean[j] += row[lay.cols[j]];
    }
    fit.rows.push_back(r);
  }
  if (fit.rows.size() <= k) return domain("There must be more observations without missing values than parameters.");
  for (double &m : mean) m /= static_cast<double>(fit.rows.size());
  // Starting values: given, or least squares of y on the covariates with
  // the residuals' spread as the scale.
  std::vector<double> p(k, 0.0);
  if (const T *p0 = value_at<const T>(o.find(IMSL_SV_INITIAL_EST))) {
    for (size_t j = 0; j < k; ++j) p[j] = p0[j];
    if (kind.scale) {
      if (!(p[fit.nb] > 0)) return domain("The starting scale must be positive.");
      p[fit.nb] = std::log(p[fit.nb]);
    }
  } else {
    std::vector<double> xtx(fit.nb * fit.nb, 0.0), xty(fit.nb, 0.0), inv;
    for (const Row &r : fit.rows)
      for (size_t i = 0; i < fit.nb; ++i) {
        xty[i] += r.z[i] * r.y;
        for (size_t j = 0; j < fit.nb; ++j) xtx[i * fit.nb + j] += r.z[i] * r.z[j];
      }
    std::vector<double> vals, vecs;
    if (fit.nb) imslx::jacobi_eigen(static_cast<int>(fit.nb), xtx, vals, vecs);
    for (size_t e = 0; e < fit.nb; ++e) {
      if (!(vals[e] > 1e-12 * vals[0])) continue;
      double c = 0;
      for (size_t i = 0; i < fit.nb; ++i) c += vecs[i * fit.nb + e] * xty[i];
      for (size_t i = 0; i < fit.nb; ++i) p[i] += vecs[i * fit.nb + e] * c / vals[e];
    }
    if (kind.scale) {
      double ss = 0;
      for (const Row &r : fit.rows) {
        double e = r.y;
        for (size_t j = 0; j < fit.nb; ++j) e -= p[j] * r.z[j];
        ss += e * e;
      }
      p[fit.nb] = std::log(std::max(std::sqrt(ss / static_cast<double>(fit.rows.size())), 1e-3));
    }
  }
  double ll = fit.loglik(p.data());
  if (!std::isfinite(ll)) return domain("The log-likelihood is not finite at the starting values.");
  std::vector<double> g, h, d(k), q;
  bool settled = false;
  long it = 0;
  while (!settled && it < max_it) {
    ++it;
    derivatives(fit, p, g, h);
    // Newton's direction on the negative Hessian, made positive definite
    // by a ridge when it is not.
    std::vector<double> neg(k * k);
    for (size_t e = 0; e < k * k; ++e) neg[e] = -h[e];
    double ridge = 0;
    for (int tries = 0; tries < 40; ++tries) {
      std::vector<double> m(neg);
      for (size_t i = 0; i < k; ++i) m[i * k + i] += ridge;
      std::vector<double> vals, vecs;
      imslx::jacobi_eigen(static_cast<int>(k), m, vals, vecs);
      if (vals[k - 1] > 1e-12 * std::abs(vals[0])) {
        std::fill(d.begin(), d.end(), 0.0);
        for (size_t e = 0; e < k; ++e) {
          double c = 0;
          for (size_t i = 0; i < k; ++i) c += vecs[i * k + e] * g[i];
          for (size_t i = 0; i < k; ++i) d[i] += vecs[i * k + e] * c / vals[e];
        }
        break;
      }
      ridge = ridge ? ridge * 10 : 1e-6 * (1 + std::abs(vals[0]));
    }
    double scale = 1;
    bool better = false;
    for (int half = 0; half < 40 && !better; ++half, scale /= 2) {
      q = p;
      for (size_t i = 0; i < k; ++i) q[i] += scale * d[i];
      const double lq = fit.loglik(q.data());
      if (lq >= ll - 1e-12 * std::abs(ll)) {
        double dx = 0;
        for (size_t i = 0; i < k; ++i) dx = std::max(dx, std::abs(q[i] - p[i]) / (1 + std::abs(p[i])));
        settled = dx < 1e-10 || std::abs(lq - ll) <= 1e-14 * std::abs(ll);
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
  derivatives(fit, p, g, h);
  std::vector<double> cov;
  const bool have_cov = information_inverse(k, h, cov);
  if (!have_cov)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The information matrix is singular at the estimates: no standard errors.");
  // Report the scale itself; its variance by the delta method.
  std::vector<double> est(p);
  if (kind.scale) {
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
  if (int *out = value_at<int>(o.find(IMSL_SV_N_ROWS_MISSING))) *out = missing;
  if (const Word *w = o.find(IMSL_SV_INFO)) {
    const size_t bytes = sizeof(ModelHead) + sizeof(double) * (static_cast<size_t>(ncont) + 3 + k);
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    if (!block) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
      return 0;
    }
    ModelHead head{kMagic, model, static_cast<int>(lay.ldx), ncont, intercept ? 1 : 0, static_cast<int>(k)};
    std::memcpy(block, &head, sizeof head);
    auto *dd = reinterpret_cast<double *>(block + sizeof head);
    for (int j = 0; j < ncont; ++j) dd[j] = static_cast<double>(lay.cols[j]);
    dd[ncont] = static_cast<double>(lay.irt);
    dd[ncont + 1] = static_cast<double>(lay.icen);
    dd[ncont + 2] = static_cast<double>(lay.ilt);
    std::copy(est.begin(), est.end(), dd + ncont + 3);
    *static_cast<void **>(w[0].p) = block;
  }
  return static_cast<int>(k);
}

template <typename T>
void survival_estimates(const char *name, const void *model, int n_predict, const T *x, double time, int npt,
                        double delta, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_SV_RETURN_USER, "a"}, {IMSL_SV_XBETA, "a"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return;
  ModelHead head{};
  if (model) std::memcpy(&head, model, sizeof head);
  Kind kind{};
  if (!model || head.magic != kMagic || !kind_of(head.model, kind))
    return imslx::domain_error(name, "The model is not one a fit returned.");
  if (n_predict < 1 || npt < 1 || !x || !std::isfinite(time) || !std::isfinite(delta) ||
      (kind.log_time && !(time > 0 && time + (npt - 1) * delta > 0)))
    return imslx::domain_error(name, "Estimates need at least one row and one time, and times the model allows.");
  const auto *d = reinterpret_cast<const double *>(static_cast<const unsigned char *>(model) + sizeof head);
  const int ncont = head.ncont, nb = ncont + head.intercept;
  const double *est = d + ncont + 3;
  const double sigma = kind.scale ? est[nb] : 1.0;
  std::vector<double> eta(static_cast<size_t>(n_predict));
  for (long i = 0; i < n_predict; ++i) {
    double v = head.intercept ? est[0] : 0.0;
    for (int j = 0; j < ncont; ++j) v += est[head.intercept + j] * x[i * head.ldx + static_cast<long>(d[j])];
    eta[i] = v;
  }
  if (T *xb = value_at<T>(o.find(IMSL_SV_XBETA)))
    for (long i = 0; i < n_predict; ++i) xb[i] = static_cast<T>(eta[i]);
  T *out = value_at<T>(o.find(IMSL_SV_RETURN_USER));
  if (!out) return;
  const long cols = 1 + 2L * n_predict;
  for (long p = 0; p < npt; ++p) {
    const double t = time + p * delta;
    out[p * cols] = static_cast<T>(t);
    const double y = kind.log_time ? std::log(t) : t;
    for (long i = 0; i < n_predict; ++i) {
      const double w = (y - eta[i]) / sigma;
      const double ls = log_surv(kind.family, w);
      out[p * cols + 1 + 2 * i] = static_cast<T>(std::exp(ls));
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
