// Dense linear systems: MATHSTAT_152 ("INV"), the inverse of a matrix. The
// factor/solve, least-squares and singular-value procedures of this family
// (157, 158, 176, 177, 193, 221) are still to come.
#include <complex>

#include "imslx/linear.h"
#include "mathstat.h"

namespace kwo_imsl {

void mathstat_152(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_152", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order");
  auto run = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const KWO_MEMINT nn = static_cast<KWO_MEMINT>(n) * n;
    const T *m = a.in<T>(2, "matrix", nn);
    T *inv = a.out<T>(4, "inverse", nn);
    if (mathstat_enter("INV")) return false;
    const imslx::Word w[] = {imslx::Word::integer(IMSL_INVERSE_ONLY), imslx::Word::integer(IMSL_INVERSE_USER),
                             imslx::Word::address(inv)};
    const int order = static_cast<int>(n);
    if constexpr (std::is_same_v<T, float>) imsl_f_lin_sol_gen(order, m, nullptr, {w, 3});
    else if constexpr (std::is_same_v<T, double>) imsl_d_lin_sol_gen(order, m, nullptr, {w, 3});
    else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_lin_sol_gen(order, m, nullptr, {w, 3});
    else imsl_z_lin_sol_gen(order, m, nullptr, {w, 3});
    return true;
  };
  bool entered = false;
  switch (code) {
    case TYP_FLOAT: entered = run(static_cast<float *>(nullptr)); break;
    case TYP_DOUBLE: entered = run(static_cast<double *>(nullptr)); break;
    case TYP_COMPLEX: entered = run(static_cast<std::complex<float> *>(nullptr)); break;
    case TYP_DCOMPLEX: entered = run(static_cast<std::complex<double> *>(nullptr)); break;
    default: break;
  }
  if (!entered && mathstat_enter("INV")) return;
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

}  // namespace kwo_imsl
