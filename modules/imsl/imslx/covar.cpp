// Covariance matrices: the means first, then the cross products of the
// deviations, so large offsets cost no accuracy.
#include "covar.h"

#include <cstdlib>
#include <vector>

using imslx::Half;

namespace {

template <typename T>
T *covariances(const char *name, int nobs, int nvar, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_COV_RETURN_USER, "a"}};
  imslx::Options o(Half::Stat, name, table, 1, options);
  if (!o.ok()) return nullptr;
  if (nobs < 2 || nvar < 1 || !x) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "At least two observations (%d) of at least one variable (%d) are needed.", nobs, nvar);
    return nullptr;
  }
  const imslx::Word *wr = o.find(IMSL_COV_RETURN_USER);
  const std::size_t nv = static_cast<std::size_t>(nvar);
  T *out = wr ? static_cast<T *>(wr[0].p) : static_cast<T *>(std::malloc(sizeof(T) * nv * nv));
  if (!out) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  std::vector<double> mean(nv, 0.0), s(nv * nv, 0.0), dev(nv);
  for (long i = 0; i < nobs; ++i)
    for (std::size_t j = 0; j < nv; ++j) mean[j] += x[i * nv + j];
  for (double &m : mean) m /= nobs;
  for (long i = 0; i < nobs; ++i) {
    for (std::size_t j = 0; j < nv; ++j) dev[j] = x[i * nv + j] - mean[j];
    for (std::size_t j = 0; j < nv; ++j)
      for (std::size_t k = 0; k <= j; ++k) s[j * nv + k] += dev[j] * dev[k];
  }
  for (std::size_t j = 0; j < nv; ++j)
    for (std::size_t k = 0; k <= j; ++k) out[j * nv + k] = out[k * nv + j] = static_cast<T>(s[j * nv + k] / (nobs - 1));
  return out;
}

}  // namespace

float *imsls_f_covariances(int nobs, int nvar, const float *x, imslx::OptionList options) {
  return covariances<float>("imsls_f_covariances", nobs, nvar, x, options);
}
double *imsls_d_covariances(int nobs, int nvar, const double *x, imslx::OptionList options) {
  return covariances<double>("imsls_d_covariances", nobs, nvar, x, options);
}
