// Nonsymmetric eigenproblems: LA_EIGENPROBLEM (one matrix or a pair, with
// eigenvectors, balancing data and condition numbers), LA_ELMHES (balance
// and reduce to Hessenberg form) and LA_HQR (eigenvalues and Schur form of
// a Hessenberg matrix).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

struct Kw {
  int kw_free;
  KWO_VARIABLE *alpha;
  int balance_given;
  KWO_LONG balance;
  KWO_VARIABLE *beta;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *eigenvectors;
  KWO_VARIABLE *left;
  KWO_VARIABLE *norm_balance;
  KWO_VARIABLE *permute_out;
  int permute_given;
  KWO_LONG64 permute_in[2];
  KWO_VARIABLE *rcond_value;
  KWO_VARIABLE *rcond_vector;
  KWO_VARIABLE *scale;
  KWO_VARIABLE *status;
};

enum : unsigned short { K_EP = 1, K_ELM = 2, K_HQR = 4 };

KWO_KWARRDESC permute_desc = {KWO_KW_OFFSETOF2(Kw, permute_in), 2, 2, 0};
#define OUT(name, mask, field) \
  { name, TYP_UNDEFINED, mask, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, field) }
KWO_KWDEF keywords[] = {
    OUT("ALPHA", K_EP, alpha),
    {"BALANCE", TYP_LONG, K_EP | K_ELM, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, balance_given), KWO_KW_OFFSETOF2(Kw, balance)},
    OUT("BETA", K_EP, beta),
    {"DOUBLE", TYP_LONG, 0xff, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, double_given), KWO_KW_OFFSETOF2(Kw, dbl)},
    OUT("EIGENVECTORS", K_EP, eigenvectors),
    OUT("LEFT_EIGENVECTORS", K_EP, left),
    OUT("NORM_BALANCE", K_EP | K_ELM, norm_balance),
    OUT("PERMUTE_RESULT", K_EP | K_ELM, permute_out),
    OUT("RCOND_VALUE", K_EP, rcond_value),
    OUT("RCOND_VECTOR", K_EP, rcond_vector),
    OUT("SCALE_RESULT", K_EP | K_ELM, scale),
    OUT("STATUS", K_EP | K_HQR, status),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OUT
// LA_HQR's PERMUTE_RESULT is an input: a table of its own.
KWO_KWDEF hqr_keywords[] = {
    {"DOUBLE", TYP_LONG, 0xff, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, double_given), KWO_KW_OFFSETOF2(Kw, dbl)},
    {"PERMUTE_RESULT", TYP_LONG64, K_HQR, KWO_KWF_ARRAY, KWO_KW_GIVEN2(Kw, permute_given),
     reinterpret_cast<char *>(&permute_desc)},
    {"STATUS", TYP_UNDEFINED, K_HQR, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, status)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct Call {
  Kw kw{};
  KWO_VARIABLE *a[2] = {};
  int np;
  Call(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, int mask) {
    np = KWO_KWProcessByOffset(argc, argv, argk, table, a, mask, &kw);
  }
};

char balance_letter(const Kw &kw) {
  if (!kw.balance_given) return 'B';
  switch (kw.balance) {
    case 0: return 'N';
    case 1: return 'B';
    case 2: return 'P';
    case 3: return 'S';
    default: KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "BALANCE");
  }
  return 'B';
}

int complex_of(int t) { return (t == TYP_DOUBLE || t == TYP_DCOMPLEX) ? TYP_DCOMPLEX : TYP_COMPLEX; }

// A temporary vector of n values of type c from real and imaginary parts.
template <typename R>
KWO_VARIABLE *complex_vector(Owned &own, int c, const R *re, const R *im, la_int n) {
  KWO_VARIABLE *v = own.vector(c, n);
  auto *d = data_of<std::complex<R>>(v);
  for (la_int i = 0; i < n; ++i) d[i] = {re[i], im ? im[i] : R(0)};
  return v;
}

// Hands out a copy of n values of the given type to an output keyword.
void give(Owned &own, KWO_VARIABLE *kw, int type, const void *data, KWO_MEMINT n) {
  if (!kw) return;
  KWO_VARIABLE *v = own.vector(type, n);
  std::memcpy(v->value.arr->data, data, static_cast<size_t>(n * KWO_TypeSizeFunc(type)));
  hand_over(own, v, kw);
}

// An [n, n] array of the language holding LAPACK's n x n matrix as it is
// (one column per row).
KWO_VARIABLE *square_of(Owned &own, int type, const void *data, la_int n) {
  KWO_VARIABLE *v = nullptr;
  const KWO_MEMINT d[2] = {n, n};
  std::memcpy(KWO_MakeTempArray(type, 2, d, KWO_ARR_INI_NOP, &v), data, static_cast<size_t>(n * n * KWO_TypeSizeFunc(type)));
  return own.add(v);
}

}  // namespace

// Complex eigenvectors from LAPACK's real storage of conjugate pairs.
template <typename R>
KWO_VARIABLE *la_unpack_eigenvectors(Owned &own, const R *w, const R *v, la_int n, la_int k) {
  KWO_VARIABLE *out = nullptr;
  const KWO_MEMINT d[2] = {n, k};
  auto *o = reinterpret_cast<std::complex<R> *>(
      KWO_MakeTempArray(sizeof(R) == 8 ? TYP_DCOMPLEX : TYP_COMPLEX, 2, d, KWO_ARR_INI_ZERO, &out));
  own.add(out);
  for (la_int j = 0; j < k;) {
    if (w[j] != 0 && j + 1 < k) {
      for (la_int i = 0; i < n; ++i) {
        o[j * n + i] = {v[j * n + i], v[(j + 1) * n + i]};
        o[(j + 1) * n + i] = {v[j * n + i], -v[(j + 1) * n + i]};
      }
      j += 2;
    } else {
      for (la_int i = 0; i < n; ++i) o[j * n + i] = {v[j * n + i], 0};
      j += 1;
    }
  }
  return out;
}

KWO_VARIABLE *la_eigenproblem(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, keywords, K_EP);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(a);
  if (b) {
    argument_check(b);
    same_dims_check(b, a);
  }
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl), r = real_type(t), cx = complex_of(t);
  Owned own;
  KWO_VARIABLE *bw = b ? own.work_copy(b, t) : nullptr;
  KWO_VARIABLE *aw = own.work_copy(a, t);
  const char bal = balance_letter(c.kw);
  char sense = 'N';
  if (c.kw.rcond_value) sense = 'E';
  if (c.kw.rcond_vector) sense = c.kw.rcond_value ? 'B' : 'V';
  const bool cond_e = sense == 'E' || sense == 'B';
  const char jobvr = (c.kw.eigenvectors || cond_e) ? 'V' : 'N';
  const char jobvl = (c.kw.left || cond_e) ? 'V' : 'N';
  KWO_VARIABLE *result = nullptr;
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    constexpr bool cplx = is_complex_v<T>;
    std::vector<R> norms(2), rconde(n), rcondv(n), scale(2 * n), wr(n), wi(n);
    std::vector<T> w(n), betav(n), vl(jobvl == 'V' ? n * n : 1), vr(jobvr == 'V' ? n * n : 1);
    la_int ilo = 1, ihi = n;
    std::vector<la_int> iwork(n > 8 ? 2 * n - 2 : 14), bwork(n);
    std::vector<R> rwork(b ? 6 * n : 2 * n);
    T *A = data_of<T>(aw), *B = b ? data_of<T>(bw) : nullptr;
    auto call = [&](T *work, la_int lw) {
      const char *s = &sense;
      if (!b) {
        if constexpr (std::is_same_v<T, float>) sgeevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, wr.data(), wi.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(), &norms[0], rconde.data(), rcondv.data(), work, &lw, iwork.data(), &info, 1, 1, 1, 1);
        else if constexpr (std::is_same_v<T, double>) dgeevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, wr.data(), wi.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(), &norms[0], rconde.data(), rcondv.data(), work, &lw, iwork.data(), &info, 1, 1, 1, 1);
        else if constexpr (std::is_same_v<T, la_c>) cgeevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, w.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(), &norms[0], rconde.data(), rcondv.data(), work, &lw, rwork.data(), &info, 1, 1, 1, 1);
        else zgeevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, w.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(), &norms[0], rconde.data(), rcondv.data(), work, &lw, rwork.data(), &info, 1, 1, 1, 1);
      } else {
        R *ls = scale.data(), *rs = scale.data() + n;
        if constexpr (std::is_same_v<T, float>) sggevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, B, &n, wr.data(), wi.data(), betav.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, ls, rs, &norms[0], &norms[1], rconde.data(), rcondv.data(), work, &lw, iwork.data(), bwork.data(), &info, 1, 1, 1, 1);
        else if constexpr (std::is_same_v<T, double>) dggevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, B, &n, wr.data(), wi.data(), betav.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, ls, rs, &norms[0], &norms[1], rconde.data(), rcondv.data(), work, &lw, iwork.data(), bwork.data(), &info, 1, 1, 1, 1);
        else if constexpr (std::is_same_v<T, la_c>) cggevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, B, &n, w.data(), betav.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, ls, rs, &norms[0], &norms[1], rconde.data(), rcondv.data(), work, &lw, rwork.data(), iwork.data(), bwork.data(), &info, 1, 1, 1, 1);
        else zggevx_(&bal, &jobvl, &jobvr, s, &n, A, &n, B, &n, w.data(), betav.data(), vl.data(), &n, vr.data(), &n, &ilo, &ihi, ls, rs, &norms[0], &norms[1], rconde.data(), rcondv.data(), work, &lw, rwork.data(), iwork.data(), bwork.data(), &info, 1, 1, 1, 1);
      }
    };
    T q{};
    call(&q, -1);
    const la_int lw = std::max<la_int>(workspace_size(q), 1);
    call(reinterpret_cast<T *>(own.scratch(lw, sizeof(T))), lw);
    report_status(info, c.kw.status, M_NO_CONVERGE);
    // The numerators (one matrix: the eigenvalues) in type c.
    KWO_VARIABLE *num = cplx ? own.vector(t, n) : complex_vector<R>(own, cx, wr.data(), wi.data(), n);
    if constexpr (cplx) std::copy(w.begin(), w.end(), data_of<T>(num));
    if (b) {
      KWO_VARIABLE *lam = own.vector(cx, n);
      auto *l = data_of<std::complex<R>>(lam);
      const auto *al = data_of<std::complex<R>>(num);
      for (la_int j = 0; j < n; ++j) {
        if constexpr (cplx) l[j] = al[j] / betav[j];
        else l[j] = {al[j].real() / betav[j], al[j].imag() / betav[j]};
      }
      if (c.kw.alpha) hand_over(own, num, c.kw.alpha);
      give(own, c.kw.beta, t, betav.data(), n);
      result = lam;
    } else {
      result = num;
    }
    if (c.kw.norm_balance) {
      if (b) give(own, c.kw.norm_balance, r, norms.data(), 2);
      else store_real(c.kw.norm_balance, r, static_cast<double>(norms[0]));
    }
    if (c.kw.permute_out) {
      const la_int pr[2] = {ilo, ihi};
      give(own, c.kw.permute_out, TYP_LONG64, pr, 2);
    }
    give(own, c.kw.rcond_value, r, rconde.data(), n);
    give(own, c.kw.rcond_vector, r, rcondv.data(), n);
    if (c.kw.scale) {
      if (b) {
        KWO_VARIABLE *v = nullptr;
        const KWO_MEMINT d[2] = {n, 2};
        std::memcpy(KWO_MakeTempArray(r, 2, d, KWO_ARR_INI_NOP, &v), scale.data(), static_cast<size_t>(2 * n * sizeof(R)));
        own.add(v);
        hand_over(own, v, c.kw.scale);
      } else {
        give(own, c.kw.scale, r, scale.data(), n);
      }
    }
    auto vectors = [&](KWO_VARIABLE *kw, std::vector<T> &m) {
      if (!kw) return;
      KWO_VARIABLE *v;
      if constexpr (cplx) v = square_of(own, t, m.data(), n);
      else v = la_unpack_eigenvectors<R>(own, wi.data(), m.data(), n, n);
      hand_over(own, v, kw);
    };
    vectors(c.kw.eigenvectors, vr);
    vectors(c.kw.left, vl);
  });
  own.release(result);
  return result;
}

KWO_VARIABLE *la_elmhes(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, keywords, K_ELM);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *q = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(a);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl), r = real_type(t);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t);
  const char bal = balance_letter(c.kw);
  KWO_VARIABLE *result = nullptr;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    T *A = data_of<T>(aw);
    la_int ilo = 1, ihi = n, info = 0;
    std::vector<R> scale(n);
    if constexpr (std::is_same_v<T, float>) sgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
    else if constexpr (std::is_same_v<T, double>) dgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
    else if constexpr (std::is_same_v<T, la_c>) cgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
    else zgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
    if (c.kw.permute_out) {
      const la_int pr[2] = {ilo, ihi};
      give(own, c.kw.permute_out, TYP_LONG64, pr, 2);
    }
    if (c.kw.norm_balance) {
      R norm;
      if constexpr (std::is_same_v<T, float>) norm = slange_("1", &n, &n, A, &n, nullptr, 1);
      else if constexpr (std::is_same_v<T, double>) norm = dlange_("1", &n, &n, A, &n, nullptr, 1);
      else if constexpr (std::is_same_v<T, la_c>) norm = clange_("1", &n, &n, A, &n, nullptr, 1);
      else norm = zlange_("1", &n, &n, A, &n, nullptr, 1);
      store_real(c.kw.norm_balance, r, static_cast<double>(norm));
    }
    T *tau = data_of<T>(own.vector(t, n - 1));
    auto run = [&](bool orghr) {
      auto call = [&](T *work, la_int lw) {
        if (orghr) {
          if constexpr (std::is_same_v<T, float>) sorghr_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else if constexpr (std::is_same_v<T, double>) dorghr_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else if constexpr (std::is_same_v<T, la_c>) cunghr_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else zunghr_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
        } else {
          if constexpr (std::is_same_v<T, float>) sgehrd_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else if constexpr (std::is_same_v<T, double>) dgehrd_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else if constexpr (std::is_same_v<T, la_c>) cgehrd_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
          else zgehrd_(&n, &ilo, &ihi, A, &n, tau, work, &lw, &info);
        }
        report_info(info);
      };
      T qq{};
      call(&qq, -1);
      const la_int lw = std::max<la_int>(workspace_size(qq), 1);
      call(reinterpret_cast<T *>(own.scratch(lw, sizeof(T))), lw);
    };
    run(false);
    give(own, c.kw.scale, r, scale.data(), n);
    result = own.add(result_of(aw));
    if (q) {
      run(true);
      deliver(own, aw, q);
    }
  });
  own.release(result);
  return result;
}

KWO_VARIABLE *la_hqr(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, hqr_keywords, K_HQR);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *h = c.a[0], *q = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(h);
  la_int ilo = 1, ihi = n;
  if (c.kw.permute_given) {
    ilo = c.kw.permute_in[0];
    ihi = c.kw.permute_in[1];
    if (ilo < 1 || ihi > n || ihi < ilo) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "PERMUTE_RESULT");
  }
  const int t = computation_type(h, c.kw.double_given, c.kw.dbl), cx = complex_of(t);
  Owned own;
  KWO_VARIABLE *hw = own.work_copy(h, t), *zw = nullptr;
  if (q) {
    argument_check(q);
    same_dims_check(q, h);
    zw = own.work_copy(q, t);
  }
  const char job = q ? 'S' : 'E', compz = q ? 'V' : 'N';
  KWO_VARIABLE *result = nullptr;
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    T *H = data_of<T>(hw), dummy{};
    T *Z = zw ? data_of<T>(zw) : &dummy;
    T *work = reinterpret_cast<T *>(own.scratch(n, sizeof(T)));
    if constexpr (is_complex_v<T>) {
      KWO_VARIABLE *w = own.vector(t, n);
      if constexpr (std::is_same_v<T, la_c>) chseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, data_of<T>(w), Z, &n, work, &n, &info, 1, 1);
      else zhseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, data_of<T>(w), Z, &n, work, &n, &info, 1, 1);
      result = w;
    } else {
      std::vector<R> wr(n), wi(n);
      if constexpr (std::is_same_v<T, float>) shseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, wr.data(), wi.data(), Z, &n, work, &n, &info, 1, 1);
      else dhseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, wr.data(), wi.data(), Z, &n, work, &n, &info, 1, 1);
      result = complex_vector<R>(own, cx, wr.data(), wi.data(), n);
    }
  });
  report_status(info, c.kw.status, M_NO_CONVERGE);
  if (q) {
    deliver(own, hw, h);
    deliver(own, zw, q);
  }
  own.release(result);
  return result;
}

}  // namespace kwo_lapack
