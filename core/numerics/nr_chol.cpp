// Cholesky decomposition of a symmetric positive-definite matrix (CHOLDC) and
// the solution of a system with it (CHOLSOL); NR_CHOLDC and NR_CHOLSL are the
// older names of the same entries.
#include <cstring>

#include "kwo.h"
#include "math/fft_int.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// Reads the upper triangle; L's off-diagonal goes below the diagonal, its
// diagonal into p. For each row i the elements j > i are independent once
// p[i] is known; they are split over the thread pool when there are many.
template <class T>
void choldc(Mat1<T> a, KWO_MEMINT n, Vec1<T> p) {
  const int pool = kwo_math::pool_threads();
  for (KWO_MEMINT i = 1; i <= n; i++) {
    T sum = a(i, i);
    for (KWO_MEMINT k = i - 1; k >= 1; k--) sum -= a(i, k) * a(i, k);
    if (sum <= 0) nr_error("choldc failed");
    p[i] = std::sqrt(sum);
    const T pi = p[i];
    auto cols = [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
      const T *ri = a.row(i);
      for (KWO_MEMINT j = i + 1 + lo; j < i + 1 + hi; j++) {
        const T *rj = a.row(j);
        T s = ri[j - 1];
        for (KWO_MEMINT k = i - 1; k >= 1; k--) s -= ri[k - 1] * rj[k - 1];
        a(j, i) = s / pi;
      }
    };
    const KWO_MEMINT rest = n - i;
    const int nt = (pool > 1 && KWO_TpoolUseThreads(rest * i, nullptr)) ? pool : 1;
    kwo_math::parallel_for(nt, rest, cols);
  }
}

template <class T>
void cholsl(Mat1<T> a, KWO_MEMINT n, Vec1<T> p, Vec1<T> b, Vec1<T> x) {
  for (KWO_MEMINT i = 1; i <= n; i++) {
    T sum = b[i];
    for (KWO_MEMINT k = i - 1; k >= 1; k--) sum -= a(i, k) * x[k];
    x[i] = sum / p[i];
  }
  for (KWO_MEMINT i = n; i >= 1; i--) {
    T sum = x[i];
    for (KWO_MEMINT k = i + 1; k <= n; k++) sum -= a(k, i) * x[k];
    x[i] = sum / p[i];
  }
}

void choldc_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[2];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  const int type = comp_type(kw.given, kw.value, {p[0]});
  prepare_output(p[1]);
  input_kept(p[0]);
  Held pv = make_vector(type, n);
  Held a = convert(p[0], type);
  if (a.own() && !(p[0]->flags & (VAR_TEMPORARY | VAR_CONSTANT))) KWO_StoreScalarZero(p[0], TYP_LONG);
  if (type == TYP_DOUBLE)
    choldc<double>(mat<double>(a, n), n, vec<double>(pv));
  else
    choldc<float>(mat<float>(a, n), n, vec<float>(pv));
  pv.store_into(p[1]);
  give_back(a, p[0]);
}

KWO_VARIABLE *cholsol_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[3];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  KWO_EzCheckMatrix(p[1], n, 0, 0, "P", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 0, "B", nullptr, nullptr);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1], p[2]});
  Held x = make_vector(type, n);
  Held a = convert(p[0], type), pv = convert(p[1], type), b = convert(p[2], type);
  if (type == TYP_DOUBLE)
    cholsl<double>(mat<double>(a, n), n, vec<double>(pv), vec<double>(b), vec<double>(x));
  else
    cholsl<float>(mat<float>(a, n), n, vec<float>(pv), vec<float>(b), vec<float>(x));
  return result_of(x);
}

}  // namespace

void register_chol(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(cholsol_rtn, "CHOLSOL", 3, 3, 0),
      NR_FUN(cholsol_rtn, "NR_CHOLSL", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_FUN(choldc_rtn, "CHOLDC", 2, 2, 0),
      NR_FUN(choldc_rtn, "NR_CHOLDC", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
