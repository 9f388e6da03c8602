// Covariances: MATHSTAT_126 (the variance-covariance matrix of the
// observations; the weighting, missing-value and other matrix-type options
// are not available in this build and are refused by name).
#include <cstdint>
#include <vector>

#include "imslx/covar.h"
#include "mathstat.h"

namespace kwo_imsl {

void mathstat_126(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_126", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nobs = a.count_of(3, "number of observations");
  const KWO_LONG nvar = a.count_of(4, "number of variables");
  if (nobs > INT32_MAX || nvar > 46340 || static_cast<double>(nobs) * nvar > 4e18)
    a.refuse(3, "number of observations", "gives a problem too large");
  for (int i : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
    if (a.present(i)) a.refuse(i, "option", "is not available in this build");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", nobs * nvar);
    T *out = a.out<T>(17, "covariance matrix", nvar * nvar);
    std::vector<imslx::Word> w{imslx::Word::integer(IMSL_COV_RETURN_USER), imslx::Word::address(out)};
    if (mathstat_enter("COVARIANCES")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_covariances(static_cast<int>(nobs), static_cast<int>(nvar), x, {w.data(), w.size()});
    else
      imsls_d_covariances(static_cast<int>(nobs), static_cast<int>(nvar), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
