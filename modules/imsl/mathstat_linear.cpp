// Dense linear systems: MATHSTAT_152 ("INV"), the inverse of a matrix, and
// 193 ("SVDCOMP"), the singular value decomposition. The factor/solve and
// least-squares procedures of this family (157, 158, 176, 177, 221) are
// still to come.
#include <complex>
#include <vector>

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

namespace {

// Runs f with null pointers of the element type of type code 4, 5, 6 or 9
// and of its real type; answers false for another code.
template <typename F>
bool by_type_code(KWO_LONG code, F &&f) {
  using cf = std::complex<float>;
  using cd = std::complex<double>;
  switch (code) {
    case TYP_FLOAT: return f(static_cast<float *>(nullptr), static_cast<float *>(nullptr));
    case TYP_DOUBLE: return f(static_cast<double *>(nullptr), static_cast<double *>(nullptr));
    case TYP_COMPLEX: return f(static_cast<cf *>(nullptr), static_cast<float *>(nullptr));
    case TYP_DCOMPLEX: return f(static_cast<cd *>(nullptr), static_cast<double *>(nullptr));
    default: return false;
  }
}

}  // namespace

void mathstat_193(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_193", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG m = a.count_of(3, "rows"), n = a.count_of(4, "columns");
  const KWO_MEMINT mn = static_cast<KWO_MEMINT>(m) * n, k = m < n ? m : n;
  const bool entered = by_type_code(code, [&](auto *tag, auto *rtag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    using R = std::remove_pointer_t<decltype(rtag)>;
    using imslx::Word;
    const T *mat = a.in<T>(2, "matrix", mn);
    T *values = a.out<T>(10, "singular values", k);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER), Word::address(values), Word::integer(IMSL_RANK_ADR),
                        Word::address(const_cast<R *>(a.in<R>(6, "tolerance", 1))),
                        Word::address(a.out<KWO_LONG>(7, "rank", 1))};
    if (a.present(8)) {
      w.push_back(Word::integer(IMSL_U_USER));
      w.push_back(Word::address(a.out<T>(8, "left vectors", m * k)));
    }
    if (a.present(9)) {
      w.push_back(Word::integer(IMSL_V_USER));
      w.push_back(Word::address(a.out<T>(9, "right vectors", static_cast<KWO_MEMINT>(n) * n)));
    }
    if (a.present(5)) {
      w.push_back(Word::integer(IMSL_INVERSE_USER));
      w.push_back(Word::address(a.out<T>(5, "inverse", mn)));
    }
    if (mathstat_enter("SVDCOMP")) return false;
    const imslx::OptionList list{w.data(), w.size()};
    const int mm = static_cast<int>(m), nn = static_cast<int>(n);
    if constexpr (std::is_same_v<T, float>) imsl_f_lin_svd_gen(mm, nn, mat, list);
    else if constexpr (std::is_same_v<T, double>) imsl_d_lin_svd_gen(mm, nn, mat, list);
    else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_lin_svd_gen(mm, nn, mat, list);
    else imsl_z_lin_svd_gen(mm, nn, mat, list);
    return true;
  });
  if (!entered && mathstat_enter("SVDCOMP")) return;
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

}  // namespace kwo_imsl
