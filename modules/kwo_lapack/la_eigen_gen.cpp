// Nonsymmetric eigenproblems: LA_EIGENPROBLEM (one matrix or a pair, with
// eigenvectors, balancing data and condition numbers), LA_ELMHES (balance
// and reduce to Hessenberg form) and LA_HQR (eigenvalues and Schur form of
// a Hessenberg matrix).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

// Solves nonsymmetric eigenproblems, either in one call or in steps: la_elmhes balances and
// reduces a matrix, la_hqr takes its result to eigenvalues and Schur form, and la_eigenvec turns
// the Schur form into eigenvectors. The data PERMUTE_RESULT and SCALE_RESULT carry out of the
// first step go back in later ones, so they must come from the same matrix. The routines share a
// pattern: read keywords, check shapes, make work copies because LAPACK overwrites its input, then
// run a body chosen by dispatch for the element type. Temporaries belong to an Owned object, from
// which the result is released just before returning.
struct Kw {
  int kw_free;
  KWO_VARIABLE *alpha;
  // The *_given fields tell an absent keyword from one set to 0, which matters for BALANCE, where
  // 0 means no balancing and absence means both steps.
  int balance_given;
  KWO_LONG balance;
  KWO_VARIABLE *beta;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *eigenvectors;
  KWO_VARIABLE *left;
  KWO_VARIABLE *norm_balance;
  // PERMUTE_RESULT is an output of two routines and an input of la_hqr, hence this variable for
  // the one use and permute_in for the other.
  KWO_VARIABLE *permute_out;
  int permute_given;
  KWO_LONG64 permute_in[2];
  KWO_VARIABLE *rcond_value;
  KWO_VARIABLE *rcond_vector;
  KWO_VARIABLE *scale;
  KWO_VARIABLE *status;
};

// Bits, so that one table can serve several routines: an entry takes part when its mask shares a
// bit with the routine's. DOUBLE has 0xff and so fits all of them.
enum : unsigned short { K_EP = 1, K_ELM = 2, K_HQR = 4 };

// Takes two values, the 1-based first and last index of the block that balancing left to be
// reduced; la_hqr checks their range.
KWO_KWARRDESC permute_desc = {KWO_KW_OFFSETOF2(Kw, permute_in), 2, 2, 0};
// An output keyword yields the caller's variable, or null when absent. The routines test that
// pointer to decide what to compute at all.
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
  // Room for two positional arguments, which must cover the upper limits in the module's function
  // table. The second stays null when it is not passed.
  KWO_VARIABLE *a[2] = {};
  int np;
  Call(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, int mask) {
    np = KWO_KWProcessByOffset(argc, argv, argk, table, a, mask, &kw);
  }
};

// The result is LAPACK's job letter: N for none, P for permuting, S for scaling, B for both. An
// absent keyword means B, the same as BALANCE=1.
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
  // im may be null, which gives values with zero imaginary parts.
  for (la_int i = 0; i < n; ++i) d[i] = {re[i], im ? im[i] : R(0)};
  return v;
}

// Hands out a copy of n values of the given type to an output keyword.
void give(Owned &own, KWO_VARIABLE *kw, int type, const void *data, KWO_MEMINT n) {
  // An absent keyword costs nothing, so callers need no test of their own. The data are copied
  // because they mostly live in local vectors that end with the call.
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
  // w needs only to be nonzero at the first column of a conjugate pair: the imaginary parts of the
  // eigenvalues serve, and so do the marks la_eigenvec makes. k is the number of columns in v.
  KWO_VARIABLE *out = nullptr;
  const KWO_MEMINT d[2] = {n, k};
  auto *o = reinterpret_cast<std::complex<R> *>(
      KWO_MakeTempArray(sizeof(R) == 8 ? TYP_DCOMPLEX : TYP_COMPLEX, 2, d, KWO_ARR_INI_ZERO, &out));
  own.add(out);
  for (la_int j = 0; j < k;) {
    // A pair shares two real columns, the real part and then the imaginary part. With k = 3 and w
    // = {0, 2, -2}, column 0 is a real vector, and columns 1 and 2 become v1 + i*v2 and v1 - i*v2.
    // The test on j + 1 keeps a mark in the last column from reading past v.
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

// Returns the eigenvalues of A, or with a second matrix those of A*x = lambda*B*x. The driver
// routines geevx and ggevx do all steps at once; the rest of the function shapes their output for
// the keywords.
KWO_VARIABLE *la_eigenproblem(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, keywords, K_EP);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(a);
  if (b) {
    argument_check(b);
    same_dims_check(b, a);
  }
  // cx is the complex type of the same precision: eigenvalues come back complex even for a real
  // matrix.
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl), r = real_type(t), cx = complex_of(t);
  Owned own;
  KWO_VARIABLE *bw = b ? own.work_copy(b, t) : nullptr;
  KWO_VARIABLE *aw = own.work_copy(a, t);
  const char bal = balance_letter(c.kw);
  char sense = 'N';
  // Condition numbers of eigenvalues (E), of eigenvectors (V) or of both (B).
  if (c.kw.rcond_value) sense = 'E';
  if (c.kw.rcond_vector) sense = c.kw.rcond_value ? 'B' : 'V';
  // LAPACK needs both the left and the right eigenvectors to compute eigenvalue condition numbers,
  // so RCOND_VALUE switches both on even if the caller asked for neither.
  const bool cond_e = sense == 'E' || sense == 'B';
  const char jobvr = (c.kw.eigenvectors || cond_e) ? 'V' : 'N';
  const char jobvl = (c.kw.left || cond_e) ? 'V' : 'N';
  KWO_VARIABLE *result = nullptr;
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    constexpr bool cplx = is_complex_v<T>;
    // A pair of matrices has two sets of scale factors: the left ones fill the first n places, the
    // right ones the next n. A single matrix uses only the first half.
    std::vector<R> norms(2), rconde(n), rcondv(n), scale(2 * n), wr(n), wi(n);
    // When eigenvectors are not wanted, LAPACK does not touch their array, and one element gives a
    // valid address.
    std::vector<T> w(n), betav(n), vl(jobvl == 'V' ? n * n : 1), vr(jobvr == 'V' ? n * n : 1);
    la_int ilo = 1, ihi = n;
    // The size covers both drivers: sgeevx needs 2n - 2 and sggevx n + 6. The two meet at n = 8,
    // where both are 14; above that 2n - 2 is the larger.
    std::vector<la_int> iwork(n > 8 ? 2 * n - 2 : 14), bwork(n);
    // Used by the complex drivers only: 2n reals for one matrix, up to 6n for a pair.
    std::vector<R> rwork(b ? 6 * n : 2 * n);
    T *A = data_of<T>(aw), *B = b ? data_of<T>(bw) : nullptr;
    // Runs twice with the same arguments apart from the workspace, so the size query and the real
    // call cannot drift apart.
    auto call = [&](T *work, la_int lw) {
      const LibraryFlags held;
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
    // A length of -1 is LAPACK's workspace query: it stores the best size in q and leaves the
    // matrices alone.
    call(&q, -1);
    const la_int lw = std::max<la_int>(workspace_size(q), 1);
    call(reinterpret_cast<T *>(own.scratch(lw, sizeof(T))), lw);
    report_status(info, c.kw.status, M_NO_CONVERGE);
    // The numerators (one matrix: the eigenvalues) in type c.
    KWO_VARIABLE *num = cplx ? own.vector(t, n) : complex_vector<R>(own, cx, wr.data(), wi.data(), n);
    if constexpr (cplx) std::copy(w.begin(), w.end(), data_of<T>(num));
    // For a pair, LAPACK returns each eigenvalue as a quotient: alpha 6 and beta 2 give 3. The
    // parts are also offered through ALPHA and BETA, because beta is zero where B is singular and
    // the quotient is then not finite.
    if (b) {
      KWO_VARIABLE *lam = own.vector(cx, n);
      auto *l = data_of<std::complex<R>>(lam);
      const auto *al = data_of<std::complex<R>>(num);
      for (la_int j = 0; j < n; ++j) {
        if constexpr (cplx) l[j] = al[j] / betav[j];
        else l[j] = {al[j].real() / betav[j], al[j].imag() / betav[j]};
      }
      // num is given away only here; otherwise it remains with own and goes when the call ends.
      if (c.kw.alpha) hand_over(own, num, c.kw.alpha);
      give(own, c.kw.beta, t, betav.data(), n);
      result = lam;
    } else {
      result = num;
    }
    // One norm per matrix: a two-element array for a pair, a scalar for a single matrix.
    if (c.kw.norm_balance) {
      if (b) give(own, c.kw.norm_balance, r, norms.data(), 2);
      else store_real(c.kw.norm_balance, r, static_cast<double>(norms[0]));
    }
    if (c.kw.permute_out) {
      // give copies raw bytes, so la_int has to be as wide as the TYP_LONG64 it is labelled with.
      const la_int pr[2] = {ilo, ihi};
      give(own, c.kw.permute_out, TYP_LONG64, pr, 2);
    }
    give(own, c.kw.rcond_value, r, rconde.data(), n);
    give(own, c.kw.rcond_vector, r, rcondv.data(), n);
    if (c.kw.scale) {
      if (b) {
        KWO_VARIABLE *v = nullptr;
        // Row 0 holds the left scale factors and row 1 the right ones, the order in which scale
        // was filled.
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
      // Complex matrices get LAPACK's columns unchanged. Real ones are unpacked with the signs of
      // wi, which are still those LAPACK wrote together with these columns.
      if constexpr (cplx) v = square_of(own, t, m.data(), n);
      else v = la_unpack_eigenvectors<R>(own, wi.data(), m.data(), n, n);
      hand_over(own, v, kw);
    };
    vectors(c.kw.eigenvectors, vr);
    vectors(c.kw.left, vl);
  });
  // Without this the result would be freed with the other temporaries when own ends.
  own.release(result);
  return result;
}

// Returns the Hessenberg form of A and, if a second argument is given, stores in it the orthogonal
// or unitary matrix of the reduction. A itself is only read through a copy.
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
    {
      const LibraryFlags held;
      // Balances A in place and fills ilo, ihi and scale. The reduction below depends on that
      // range, so this must come first.
      if constexpr (std::is_same_v<T, float>) sgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
      else if constexpr (std::is_same_v<T, double>) dgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
      else if constexpr (std::is_same_v<T, la_c>) cgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
      else zgebal_(&bal, &n, A, &n, &ilo, &ihi, scale.data(), &info, 1);
    }
    if (c.kw.permute_out) {
      const la_int pr[2] = {ilo, ihi};
      give(own, c.kw.permute_out, TYP_LONG64, pr, 2);
    }
    // Has to stand between balancing and reduction: it is the norm of the balanced matrix, which
    // gehrd then overwrites. The 1-norm needs no workspace, hence the null pointer.
    if (c.kw.norm_balance) {
      R norm;
      {
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, float>) norm = slange_("1", &n, &n, A, &n, nullptr, 1);
        else if constexpr (std::is_same_v<T, double>) norm = dlange_("1", &n, &n, A, &n, nullptr, 1);
        else if constexpr (std::is_same_v<T, la_c>) norm = clange_("1", &n, &n, A, &n, nullptr, 1);
        else norm = zlange_("1", &n, &n, A, &n, nullptr, 1);
      }
      store_real(c.kw.norm_balance, r, static_cast<double>(norm));
    }
    // The factors of the Householder reflectors: the first run writes them and the second reads
    // them, so they must outlive both.
    T *tau = data_of<T>(own.vector(t, n - 1));
    // One lambda for two steps, each with its own size query: false reduces A to Hessenberg form,
    // true builds the transformation from the reflectors that the first step left in A.
    auto run = [&](bool orghr) {
      auto call = [&](T *work, la_int lw) {
        {
          const LibraryFlags held;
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
        }
        report_info(info);
      };
      T qq{};
      call(&qq, -1);
      const la_int lw = std::max<la_int>(workspace_size(qq), 1);
      call(reinterpret_cast<T *>(own.scratch(lw, sizeof(T))), lw);
    };
    // The order matters: the result is taken from aw while it still holds the Hessenberg form,
    // since run(true) below overwrites the same storage with the transformation.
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

// Returns the eigenvalues of the Hessenberg matrix H. With a second argument, H is replaced by its
// Schur form and Q by Q times the Schur vectors.
KWO_VARIABLE *la_hqr(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, hqr_keywords, K_HQR);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *h = c.a[0], *q = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(h);
  // Without PERMUTE_RESULT the whole matrix is treated as the active block.
  la_int ilo = 1, ihi = n;
  if (c.kw.permute_given) {
    ilo = c.kw.permute_in[0];
    ihi = c.kw.permute_in[1];
    // Requires 1 <= ilo <= ihi <= n, because LAPACK uses both as indices into H. For n = 5, [2, 4]
    // passes and [0, 5] is refused.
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
  // S computes the full Schur form and V multiplies the transformations onto the matrix passed in
  // Z, so Z must already hold Q. E finds only the eigenvalues, which is cheaper.
  const char job = q ? 'S' : 'E', compz = q ? 'V' : 'N';
  KWO_VARIABLE *result = nullptr;
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    T *H = data_of<T>(hw), dummy{};
    // Without Q, LAPACK does not use Z, but the argument still needs an address.
    T *Z = zw ? data_of<T>(zw) : &dummy;
    // n elements are the least hseqr accepts, so no workspace query is made here.
    T *work = reinterpret_cast<T *>(own.scratch(n, sizeof(T)));
    if constexpr (is_complex_v<T>) {
      KWO_VARIABLE *w = own.vector(t, n);
      {
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, la_c>) chseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, data_of<T>(w), Z, &n, work, &n, &info, 1, 1);
        else zhseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, data_of<T>(w), Z, &n, work, &n, &info, 1, 1);
      }
      result = w;
    } else {
      std::vector<R> wr(n), wi(n);
      {
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, float>) shseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, wr.data(), wi.data(), Z, &n, work, &n, &info, 1, 1);
        else dhseqr_(&job, &compz, &n, &ilo, &ihi, H, &n, wr.data(), wi.data(), Z, &n, work, &n, &info, 1, 1);
      }
      result = complex_vector<R>(own, cx, wr.data(), wi.data(), n);
    }
  });
  // Stands before the two deliver calls, so an error raised here leaves H and Q as the caller
  // passed them.
  report_status(info, c.kw.status, M_NO_CONVERGE);
  // Without Q the work copy of H is dropped, and the caller's H keeps its contents.
  if (q) {
    deliver(own, hw, h);
    deliver(own, zw, q);
  }
  own.release(result);
  return result;
}

}  // namespace kwo_lapack

namespace kwo_lapack {
namespace {

// Unlike in Kw, SCALE_RESULT and PERMUTE_RESULT are inputs here: they carry the balancing that has
// to be undone. left and the rcond fields also decide which vectors get computed.
struct VecKw {
  int kw_free;
  int balance_given;
  KWO_LONG balance;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *eigenindex;
  KWO_VARIABLE *left;
  int permute_given;
  KWO_LONG64 permute[2];
  KWO_VARIABLE *rcond_value;
  KWO_VARIABLE *rcond_vector;
  KWO_VARIABLE *scale;
  KWO_VARIABLE *select;
};

KWO_KWARRDESC vec_permute_desc = {KWO_KW_OFFSETOF2(VecKw, permute), 2, 2, 0};
KWO_KWDEF vec_keywords[] = {
    {"BALANCE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(VecKw, balance_given), KWO_KW_OFFSETOF2(VecKw, balance)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(VecKw, double_given), KWO_KW_OFFSETOF2(VecKw, dbl)},
    {"EIGENINDEX", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, eigenindex)},
    {"LEFT_EIGENVECTORS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, left)},
    {"PERMUTE_RESULT", TYP_LONG64, 1, KWO_KWF_ARRAY, KWO_KW_GIVEN2(VecKw, permute_given),
     reinterpret_cast<char *>(&vec_permute_desc)},
    {"RCOND_VALUE", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, rcond_value)},
    {"RCOND_VECTOR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, rcond_vector)},
    {"SCALE_RESULT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, scale)},
    {"SELECT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(VecKw, select)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Negated zero-based places in the module's message table, as in the BLAS source.
enum { M_KWREQ_BALANCE = -6, M_NOEIGENSELECT = -16 };

// SCALE_RESULT or SELECT when defined: a one-dimensional array of n values.
KWO_VARIABLE *defined_vector(KWO_VARIABLE *v, const char *name, la_int n) {
  // A variable that is named but undefined counts as absent, so callers test only for null.
  if (!v || v->type == TYP_UNDEFINED) return nullptr;
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->value.arr->n_dim != 1 || v->value.arr->n_elts != n)
    KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, name, static_cast<int>(n));
  return v;
}

}  // namespace

// Computes eigenvectors of the original matrix from its Schur form T and the transformation Q. The
// path is fixed: vectors of T, multiplication by Q, condition numbers, undoing the balance, then
// unit length.
KWO_VARIABLE *la_eigenvec(int argc, KWO_VARIABLE *argv[], char *argk) {
  VecKw kw{};
  KWO_VARIABLE *pos[2] = {};
  KWO_KWProcessByOffset(argc, argv, argk, vec_keywords, pos, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *tv = pos[0], *qv = pos[1];
  const la_int n = matrix_check(tv);
  argument_check(qv);
  same_dims_check(qv, tv);
  const int t = computation_type(tv, kw.double_given, kw.dbl), r = real_type(t);
  Owned own;
  KWO_VARIABLE *tw = own.work_copy(tv, t), *qw = own.work_copy(qv, t);
  // An absent BALANCE counts as 1, so a call without it must supply both PERMUTE_RESULT and
  // SCALE_RESULT; BALANCE=0 needs neither.
  const KWO_LONG bal_value = kw.balance_given ? kw.balance : 1;
  if (bal_value < 0 || bal_value > 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "BALANCE");
  // The same letters as in balance_letter, chosen by position: 2 gives 'P'. The range check above
  // keeps the index inside the string.
  const char bal = "NBPS"[bal_value];
  la_int ilo = 1, ihi = n;
  if (kw.permute_given) {
    ilo = kw.permute[0];
    ihi = kw.permute[1];
    if (ilo < 1 || ihi > n || ihi < ilo) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "PERMUTE_RESULT");
  } else if (bal_value == 1 || bal_value == 2) {
    KWO_MessageFromBlock(g_block, M_KWREQ_BALANCE, MSG_LONGJMP, "PERMUTE_RESULT", static_cast<int>(bal_value));
  }
  KWO_VARIABLE *sc = defined_vector(kw.scale, "SCALE_RESULT", n);
  // Needed for permuting as well as for scaling, since LAPACK records the row exchanges in the
  // same array as the scale factors.
  if (!sc && bal_value != 0)
    KWO_MessageFromBlock(g_block, M_KWREQ_BALANCE, MSG_LONGJMP, "SCALE_RESULT", static_cast<int>(bal_value));
  // A copy of the call's own: the condition numbers are stored before the
  // balancing is undone, and RCOND_VALUE or RCOND_VECTOR may name this
  // variable.
  if (sc) sc = own.private_copy(sc, r);
  KWO_VARIABLE *selv = defined_vector(kw.select, "SELECT", n);
  la_int *sel = nullptr;
  char howmny = 'A';
  if (selv) {
    // A private copy, because the selection is changed further down when one half of a conjugate
    // pair is chosen.
    KWO_VARIABLE *copy = own.private_copy(selv, TYP_LONG64);
    sel = data_of<la_int>(copy);
    howmny = 'S';
  }
  // Stands in when SELECT is absent. LAPACK ignores it under 'A', but the loops over sel near the
  // end read it.
  std::vector<la_int> all(static_cast<size_t>(n), 1);
  if (!sel) sel = all.data();
  // RCOND_VALUE needs the left vectors too, as each number relates a left vector to its right one.
  // Then they are computed but not handed out.
  const bool want_left = kw.left || kw.rcond_value;
  const char side = want_left ? 'B' : 'R';
  KWO_VARIABLE *result = nullptr;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    constexpr bool cplx = is_complex_v<T>;
    T *Tm = data_of<T>(tw), *Q = data_of<T>(qw);
    // n columns are room for the largest selection; m tells how many were filled.
    std::vector<T> vr(static_cast<size_t>(n * n)), vl(want_left ? static_cast<size_t>(n * n) : 1);
    la_int m = 0, info = 0;
    {
      // trevc asks for 3n elements in the real case and 2n in the complex one, which also uses
      // rwork.
      std::vector<T> work(static_cast<size_t>((cplx ? 2 : 3) * n));
      std::vector<R> rwork(static_cast<size_t>(n));
      const LibraryFlags held;
      if constexpr (std::is_same_v<T, float>) strevc_(&side, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, &n, &m, work.data(), &info, 1, 1);
      else if constexpr (std::is_same_v<T, double>) dtrevc_(&side, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, &n, &m, work.data(), &info, 1, 1);
      else if constexpr (std::is_same_v<T, la_c>) ctrevc_(&side, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, &n, &m, work.data(), rwork.data(), &info, 1, 1);
      else ztrevc_(&side, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, &n, &m, work.data(), rwork.data(), &info, 1, 1);
    }
    report_info(info);
    // m counts columns, not selected entries: in a real matrix a selected conjugate pair fills
    // two. Zero would mean empty result arrays, so it ends the call.
    if (m == 0) KWO_MessageFromBlock(g_block, M_NOEIGENSELECT, MSG_LONGJMP);
    // Back-transformation: every column x becomes Q.x.
    // The library's vector kernels load whole blocks and may read a little
    // past the last element of a short vector or matrix: both operands are
    // copied into buffers with room to spare, so the reads stay in memory
    // of ours (a small one at the end of a page ended the session).
    constexpr size_t kSlack = 16;
    std::vector<T> qpad(static_cast<size_t>(n * n) + kSlack);
    std::copy(Q, Q + n * n, qpad.begin());
    auto back = [&](std::vector<T> &v) {
      // The column needs a copy of its own because gemv writes y over the place x came from, and
      // the two must not overlap.
      std::vector<T> x(static_cast<size_t>(n) + kSlack);
      const T one(1), zero(0);
      const la_int inc = 1;
      const T *A = qpad.data();
      const LibraryFlags held;
      // Only the m filled columns are multiplied.
      for (la_int j = 0; j < m; ++j) {
        std::copy(v.begin() + j * n, v.begin() + (j + 1) * n, x.begin());
        T *y = v.data() + j * n;
        if constexpr (std::is_same_v<T, float>) sgemv_("N", &n, &n, &one, A, &n, x.data(), &inc, &zero, y, &inc, 1);
        else if constexpr (std::is_same_v<T, double>) dgemv_("N", &n, &n, &one, A, &n, x.data(), &inc, &zero, y, &inc, 1);
        else if constexpr (std::is_same_v<T, la_c>) cgemv_("N", &n, &n, &one, A, &n, x.data(), &inc, &zero, y, &inc, 1);
        else zgemv_("N", &n, &n, &one, A, &n, x.data(), &inc, &zero, y, &inc, 1);
      }
    };
    if (want_left) back(vl);
    back(vr);
    // Condition numbers.
    char job = 'N';
    if (kw.rcond_value) job = 'E';
    if (kw.rcond_vector) job = kw.rcond_value ? 'B' : 'V';
    // Done after the multiplication by Q and before the balancing is undone. trsna accepts vectors
    // of T or of Q*T*Q^H with a unitary Q, but scaling is not unitary and would spoil the numbers.
    if (job != 'N') {
      // An infinity or NaN in T ends the call with the singular-matrix message before trsna sees
      // it.
      for (la_int i = 0; i < n * n; ++i)
        if (!std::isfinite(std::real(Tm[i])) || !std::isfinite(std::imag(std::complex<R>(Tm[i]))))
          KWO_MessageFromBlock(g_block, M_SINGULAR, MSG_LONGJMP, -1);
      std::vector<R> s(static_cast<size_t>(m)), sep(static_cast<size_t>(m));
      // trsna wants an n-row work array with n + 6 columns for real types and n + 1 for complex
      // ones.
      std::vector<T> work(static_cast<size_t>(n * (n + (cplx ? 1 : 6))));
      la_int mo = 0;
      if constexpr (cplx) {
        std::vector<R> rwork(static_cast<size_t>(n));
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, la_c>) ctrsna_(&job, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, s.data(), sep.data(), &m, &mo, work.data(), &n, rwork.data(), &info, 1, 1);
        else ztrsna_(&job, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, s.data(), sep.data(), &m, &mo, work.data(), &n, rwork.data(), &info, 1, 1);
      } else {
        if (kw.rcond_vector && 2 * n - 2 <= 0) own.vector(TYP_LONG64, 2 * n - 2);  // the core refuses an empty array
        // 2n - 2 is 0 for n = 1; one element keeps the pointer valid.
        std::vector<la_int> iwork(static_cast<size_t>(std::max<la_int>(2 * n - 2, 1)));
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, float>) strsna_(&job, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, s.data(), sep.data(), &m, &mo, work.data(), &n, iwork.data(), &info, 1, 1);
        else dtrsna_(&job, &howmny, sel, &n, Tm, &n, vl.data(), &n, vr.data(), &n, s.data(), sep.data(), &m, &mo, work.data(), &n, iwork.data(), &info, 1, 1);
      }
      report_info(info);
      // s and sep hold one value per computed column, so a selection shortens these outputs to m.
      if (kw.rcond_value) give(own, kw.rcond_value, r, s.data(), m);
      if (kw.rcond_vector) give(own, kw.rcond_vector, r, sep.data(), m);
    }
    // Undo the balancing.
    const R *scale = sc ? data_of<R>(sc) : nullptr;
    // Reached only with BALANCE=0, where gebak changes nothing; the ones give it a valid array.
    std::vector<R> ones(static_cast<size_t>(n), R(1));
    if (!scale) scale = ones.data();
    la_int binfo = 0;
    auto gebak = [&](const char *sd, std::vector<T> &v) {
      const LibraryFlags held;
      if constexpr (std::is_same_v<T, float>) sgebak_(&bal, sd, &n, &ilo, &ihi, scale, &m, v.data(), &n, &binfo, 1, 1);
      else if constexpr (std::is_same_v<T, double>) dgebak_(&bal, sd, &n, &ilo, &ihi, scale, &m, v.data(), &n, &binfo, 1, 1);
      else if constexpr (std::is_same_v<T, la_c>) cgebak_(&bal, sd, &n, &ilo, &ihi, scale, &m, v.data(), &n, &binfo, 1, 1);
      else zgebak_(&bal, sd, &n, &ilo, &ihi, scale, &m, v.data(), &n, &binfo, 1, 1);
    };
    // vl may exist only for RCOND_VALUE. It has served its purpose by now and need not be
    // transformed back.
    if (kw.left) gebak("L", vl);
    gebak("R", vr);
    report_info(binfo);
    // Complex eigenvectors of unit norm.
    auto finish = [&](std::vector<T> &v, const std::vector<R> &ind) {
      KWO_VARIABLE *out;
      if constexpr (cplx) {
        out = nullptr;
        const KWO_MEMINT d[2] = {n, m};
        std::memcpy(KWO_MakeTempArray(t, 2, d, KWO_ARR_INI_NOP, &out), v.data(), static_cast<size_t>(n * m) * sizeof(T));
        own.add(out);
      } else {
        out = la_unpack_eigenvectors<R>(own, ind.data(), v.data(), n, m);
      }
      auto *z = reinterpret_cast<std::complex<R> *>(out->value.arr->data);
      for (la_int j = 0; j < m; ++j) {
        // Each column is divided by its length, as undoing the scaling changes it: (3, 4i) has the
        // sum 9 + 16 = 25, so f = 0.2 and the column becomes (0.6, 0.8i).
        R sum = 0;
        for (la_int i = 0; i < n; ++i) sum += std::norm(z[j * n + i]);
        const R f = R(1) / std::sqrt(sum);
        for (la_int i = 0; i < n; ++i) z[j * n + i] *= f;
      }
      return out;
    };
    // Marks the first column of each conjugate pair for la_unpack_eigenvectors, indexed by output
    // column rather than by eigenvalue.
    std::vector<R> ind(static_cast<size_t>(m), R(0));
    if constexpr (!cplx) {
      la_int pos = 0;
      for (la_int j = 0; j < n;) {
        // In a real Schur form, a nonzero element just below the diagonal marks a 2 x 2 block,
        // which holds a conjugate pair. T is stored by columns: with n = 4 and j = 1 the index is
        // 6, column 1 and row 2.
        const bool pair = j < n - 1 && Tm[j * n + j + 1] != 0;  // T(j+1, j), NaN included
        if (pair) {
          // Either half selects the pair, as in trevc, and both marks are then set so that
          // EIGENINDEX lists both. With n = 4, a block at 1 and 2 and SELECT = [0, 1, 0, 1], sel
          // becomes [0, 1, 1, 1] and ind is {1, 0, 0} for the three columns.
          if (sel[j] || sel[j + 1]) {
            if (pos < m) ind[pos] = 1;
            sel[j] = sel[j + 1] = 1;
            pos += 2;
          }
          j += 2;
        } else {
          // A real eigenvector takes one column, and its mark in ind stays 0.
          if (sel[j]) pos += 1;
          j += 1;
        }
      }
    }
    result = finish(vr, ind);
    if (kw.left) hand_over(own, finish(vl, ind), kw.left);
    if (kw.eigenindex) {
      std::vector<la_int> idx;
      // The indices count from zero and follow the order of the output columns. This must run
      // after the loop above, which completes the pairs in sel.
      for (la_int i = 0; i < n; ++i)
        if (m == n || sel[i]) idx.push_back(i);
      give(own, kw.eigenindex, TYP_LONG64, idx.data(), static_cast<KWO_MEMINT>(idx.size()));
    }
  });
  own.release(result);
  return result;
}

}  // namespace kwo_lapack
