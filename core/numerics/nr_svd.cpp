// Singular value decomposition (SVDC, SVD), back substitution with it
// (SVSOL, SVBKSB) and the linear least-squares fit NR__SVDFIT, whose basis
// functions are a function written in the language.
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

// Householder bidiagonalisation and implicitly shifted QR; a (m x n) becomes
// U, w the singular values (unsorted, not negative), v (n x n) V.
template <class T>
void svdcmp(Mat1<T> a, KWO_MEMINT m, KWO_MEMINT n, Vec1<T> w, Mat1<T> v, KWO_LONG itmax) {
  // All indices start at 1. rv1[i] is the element above the diagonal in column i, beside w[i], so
  // rv1[1] is 0 and stays so; the split search below relies on that.
  Work<T> rv1(n);
  KWO_MEMINT l = 1, nm = 1;
  T g = 0, scale = 0, anorm = 0, s, f, h, c, x, y, z;
  for (KWO_MEMINT i = 1; i <= n; i++) {
    l = i + 1;
    // Stores the result of the previous pass's row step, so it must come before g and scale are
    // cleared.
    rv1[i] = scale * g;
    g = s = scale = 0;
    if (i <= m) {
      // Dividing by the column's absolute sum keeps the squares from overflowing or vanishing. A
      // column of zeros skips the reflection and leaves w[i] = 0.
      for (KWO_MEMINT k = i; k <= m; k++) scale += std::fabs(a(k, i));
      if (scale != 0) {
        for (KWO_MEMINT k = i; k <= m; k++) {
          a(k, i) /= scale;
          s += a(k, i) * a(k, i);
        }
        f = a(i, i);
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A column
        // (3, 4) has scale 7, s = 25/49 and g = -5/7, so w[i] becomes -5; signs are put right
        // after convergence.
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        // The column now holds the reflection vector, not matrix data. It stays in a until U is
        // built from it.
        a(i, i) = f - g;
        for (KWO_MEMINT j = l; j <= n; j++) {
          s = 0;
          for (KWO_MEMINT k = i; k <= m; k++) s += a(k, i) * a(k, j);
          f = s / h;
          for (KWO_MEMINT k = i; k <= m; k++) a(k, j) += f * a(k, i);
        }
        for (KWO_MEMINT k = i; k <= m; k++) a(k, i) *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0;
    // The same reflection for the row to the right of the diagonal. The last column has nothing to
    // its right, and rows past m do not exist.
    if (i <= m && i != n) {
      for (KWO_MEMINT k = l; k <= n; k++) scale += std::fabs(a(i, k));
      if (scale != 0) {
        for (KWO_MEMINT k = l; k <= n; k++) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        // rv1[l..n] is only scratch space here; later passes overwrite each entry with its real
        // value.
        for (KWO_MEMINT k = l; k <= n; k++) rv1[k] = a(i, k) / h;
        for (KWO_MEMINT j = l; j <= m; j++) {
          s = 0;
          for (KWO_MEMINT k = l; k <= n; k++) s += a(j, k) * a(i, k);
          for (KWO_MEMINT k = l; k <= n; k++) a(j, k) += s * rv1[k];
        }
        for (KWO_MEMINT k = l; k <= n; k++) a(i, k) *= scale;
      }
    }
    // anorm, the largest such sum, is the yardstick for calling an element negligible later.
    const T t = std::fabs(w[i]) + std::fabs(rv1[i]);
    if (t > anorm) anorm = t;
  }
  // Builds V from the stored row vectors, last to first. g and l are carried over from the
  // previous pass, as rv1[i + 1] and i + 1, which is why they are set at the end of the body.
  for (KWO_MEMINT i = n; i >= 1; i--) {
    if (i < n) {
      if (g != 0) {
        // Two divisions instead of one by the product, which could underflow.
        for (KWO_MEMINT j = l; j <= n; j++) v(j, i) = (a(i, j) / a(i, l)) / g;
        for (KWO_MEMINT j = l; j <= n; j++) {
          s = 0;
          for (KWO_MEMINT k = l; k <= n; k++) s += a(i, k) * v(k, j);
          for (KWO_MEMINT k = l; k <= n; k++) v(k, j) += s * v(k, i);
        }
      }
      for (KWO_MEMINT j = l; j <= n; j++) v(i, j) = v(j, i) = 0;
    }
    v(i, i) = 1;
    g = rv1[i];
    l = i;
  }
  // Builds U over the column vectors still stored in a, again backwards, so each reflection is
  // applied to columns that are already finished.
  for (KWO_MEMINT i = m < n ? m : n; i >= 1; i--) {
    l = i + 1;
    g = w[i];
    for (KWO_MEMINT j = l; j <= n; j++) a(i, j) = 0;
    if (g != 0) {
      g = T(1) / g;
      for (KWO_MEMINT j = l; j <= n; j++) {
        s = 0;
        for (KWO_MEMINT k = l; k <= m; k++) s += a(k, i) * a(k, j);
        f = (s / a(i, i)) * g;
        for (KWO_MEMINT k = i; k <= m; k++) a(k, j) += f * a(k, i);
      }
      for (KWO_MEMINT j = i; j <= m; j++) a(j, i) *= g;
    } else {
      // No reflection was made for this column, so it is cleared and the line after the branch
      // puts 1 on the diagonal.
      for (KWO_MEMINT j = i; j <= m; j++) a(j, i) = 0;
    }
    a(i, i) += 1;
  }
  // Finds the singular values from last to first. Each k repeats sweeps until its off-diagonal
  // element is negligible.
  for (KWO_MEMINT k = n; k >= 1; k--) {
    for (KWO_LONG sweeps = 0;; sweeps++) {
      bool flag = true;
      // Looks upwards from k for the start of an independent block. A value is negligible when
      // adding it to anorm changes nothing in type T. At l = 1 the zero rv1[1] ends the loop
      // before w[0] could be read.
      for (l = k; l >= 1; l--) {
        nm = l - 1;
        if (static_cast<T>(std::fabs(rv1[l]) + anorm) == anorm) {
          flag = false;
          break;
        }
        if (static_cast<T>(std::fabs(w[nm]) + anorm) == anorm) break;
      }
      // Here w[l - 1] is negligible but rv1[l] is not. Rotations of column l - 1 of U against
      // columns l to k remove rv1[l], so the block separates.
      if (flag) {
        c = 0;
        s = 1;
        for (KWO_MEMINT i = l; i <= k; i++) {
          f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (static_cast<T>(std::fabs(f) + anorm) == anorm) break;
          g = w[i];
          h = pythag(f, g);
          w[i] = h;
          h = T(1) / h;
          c = g * h;
          s = -f * h;
          for (KWO_MEMINT j = 1; j <= m; j++) {
            y = a(j, nm);
            z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = z * c - y * s;
          }
        }
      }
      z = w[k];
      if (l == k) {
        // Singular values are made non-negative; negating the matching column of V keeps the
        // product unchanged.
        if (z < 0) {
          w[k] = -z;
          for (KWO_MEMINT j = 1; j <= n; j++) v(j, k) = -v(j, k);
        }
        break;
      }
      // Tested after the convergence check, so each singular value may use itmax full sweeps. The
      // count starts again for every k.
      if (sweeps >= itmax)
        nr_error(sizeof(T) == sizeof(float) ? "svdcmp_f did not converge" : "svdcmp_d did not converge");
      // The shift comes from the lower end of the block, which speeds up convergence of w[k]. l <
      // k holds here, so k - 1 is inside the block.
      x = w[l];
      nm = k - 1;
      y = w[nm];
      g = rv1[nm];
      h = rv1[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (T(2) * h * y);
      g = pythag(f, T(1));
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;
      c = s = 1;
      // Each step makes two rotations: the first acts on columns j and j + 1 of V, the second on
      // the same columns of U. Together they push the unwanted element down and out of the block.
      for (KWO_MEMINT j = l; j <= nm; j++) {
        const KWO_MEMINT i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (KWO_MEMINT jj = 1; jj <= n; jj++) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * c + z * s;
          v(jj, i) = z * c - x * s;
        }
        z = pythag(f, h);
        w[j] = z;
        // For z = 0 there is nothing to normalise, so c and s from the first rotation are kept and
        // a division by zero is avoided.
        if (z != 0) {
          z = T(1) / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (KWO_MEMINT jj = 1; jj <= m; jj++) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * c + z * s;
          a(jj, i) = z * c - y * s;
        }
      }
      // The top of the block is now separated, and what is left of the off-diagonal goes to
      // rv1[k], where the next search tests it.
      rv1[l] = 0;
      rv1[k] = f;
      w[k] = x;
    }
  }
}

template <class T>
void svbksb(Mat1<T> u, Vec1<T> w, Mat1<T> v, KWO_MEMINT m, KWO_MEMINT n, Vec1<T> b, Vec1<T> x) {
  // Computes V * diag(1/w) * transpose(U) * b from right to left. b is read completely before x is
  // written.
  Work<T> tmp(n);
  for (KWO_MEMINT j = 1; j <= n; j++) {
    T s = 0;
    // A zero singular value drops its direction instead of dividing by zero: with w = (2, 0) the
    // second entry of tmp is 0. A NaN still goes through the division and so shows in the result.
    if (w[j] != 0 || std::isnan(w[j])) {
      for (KWO_MEMINT i = 1; i <= m; i++) s += u(i, j) * b[i];
      s /= w[j];
    }
    tmp[j] = s;
  }
  for (KWO_MEMINT j = 1; j <= n; j++) {
    T s = 0;
    for (KWO_MEMINT jj = 1; jj <= n; jj++) s += v(j, jj) * tmp[jj];
    x[j] = s;
  }
}

// The template body is in this file, so these lines provide the versions that code elsewhere can
// link to.
template void svdcmp<float>(Mat1<float>, KWO_MEMINT, KWO_MEMINT, Vec1<float>, Mat1<float>, KWO_LONG);
template void svdcmp<double>(Mat1<double>, KWO_MEMINT, KWO_MEMINT, Vec1<double>, Mat1<double>, KWO_LONG);

namespace {

// Covariance of the fitted coefficients, V * diag(1/w²) * transpose(V). A w of 2 weighs 0.25,
// while a zero w adds nothing, matching the directions svbksb dropped. The result is symmetric, so
// half is computed and stored twice.
template <class T>
void svdvar(Mat1<T> v, KWO_MEMINT ma, Vec1<T> w, Mat1<T> cvm) {
  Work<T> wti(ma);
  for (KWO_MEMINT i = 1; i <= ma; i++) {
    wti[i] = 0;
    if (w[i] != 0) wti[i] = T(1) / (w[i] * w[i]);
  }
  for (KWO_MEMINT i = 1; i <= ma; i++) {
    for (KWO_MEMINT j = 1; j <= i; j++) {
      T sum = 0;
      for (KWO_MEMINT k = 1; k <= ma; k++) sum += v(i, k) * v(j, k) * wti[k];
      cvm(j, i) = cvm(i, j) = sum;
    }
  }
}

// Basis values f_1..f_ma at x from the user function Func(x, ma).
template <class T>
void basis(UserFn &fn, T x, KWO_MEMINT ma, T *out) {
  // The size of T picks the type code, so only float and double fit here.
  const int type = sizeof(T) == sizeof(float) ? TYP_FLOAT : TYP_DOUBLE;
  const KWO_LONG64 m64 = ma;
  fn.call(type, out, ma, {arg_scalar(type, &x), arg_scalar(TYP_LONG64, &m64)});
}

template <class T>
void svdfit(UserFn &fn, Vec1<T> x, Vec1<T> y, Vec1<T> sig, KWO_MEMINT ndata, Vec1<T> a, KWO_MEMINT ma, Mat1<T> u,
            Mat1<T> v, Vec1<T> w, T *chisq, T tol) {
  // Each row of u is the basis at one point divided by its sigma, and b is y scaled alike, so
  // least squares on them minimises chi-square. A zero sigma is not screened out before the
  // division.
  Work<T> b(ndata), afunc(ma);
  for (KWO_MEMINT i = 1; i <= ndata; i++) {
    basis<T>(fn, x[i], ma, afunc.buf.data());
    const T tmp = T(1) / sig[i];
    for (KWO_MEMINT j = 1; j <= ma; j++) u(i, j) = afunc[j] * tmp;
    b[i] = y[i] * tmp;
  }
  svdcmp(u, ndata, ma, w, v, 30);
  T wmax = 0;
  for (KWO_MEMINT j = 1; j <= ma; j++)
    if (w[j] > wmax) wmax = w[j];
  // Singular values small against the largest are zeroed before the back substitution, or noise
  // would be magnified by 1/w. With tol = 1e-5 and wmax = 100, anything below 0.001 goes. The
  // caller's w is edited, so svdvar sees the same zeros.
  const T thresh = tol * wmax;
  for (KWO_MEMINT j = 1; j <= ma; j++)
    if (w[j] < thresh) w[j] = 0;
  svbksb(u, w, v, ndata, ma, b.v(), a);
  *chisq = 0;
  for (KWO_MEMINT i = 1; i <= ndata; i++) {
    // The basis is evaluated again because svdcmp has replaced the rows in u with U. The user
    // function thus runs twice per point and must return the same values both times.
    basis<T>(fn, x[i], ma, afunc.buf.data());
    T sum = 0;
    for (KWO_MEMINT j = 1; j <= ma; j++) sum += a[j] * afunc[j];
    const T t = (y[i] - sum) / sig[i];
    *chisq += t * t;
  }
}

struct SvdcKw {
  int free_required;
  KWO_LONG column;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG itmax;
};
KWO_KWDEF g_svdc_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(SvdcKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SvdcKw, double_given), KWO_NR_OFF(SvdcKw, dbl)},
    {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(SvdcKw, itmax)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void svdc_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SvdcKw kw;
  std::memset(&kw, 0, sizeof kw);
  // Set before the keywords are processed, so it holds when ITMAX is absent.
  kw.itmax = 30;
  KWO_VARIABLE *p[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_svdc_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT m = 0, n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 2, "A", &m, &n);
  // The kernel wants m rows of n elements. With COLUMN the array is laid out the other way, so the
  // sizes are swapped here and the data transposed at conversion.
  if (kw.column) std::swap(m, n);
  for (int i = 1; i < np; i++) prepare_output(p[i]);
  input_kept(p[0]);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  Held w = make_vector(type, n), v = make_array(type, {n, n});
  // A copy is needed because svdcmp overwrites its input with U.
  Held u = convert_copy(p[0], type, kw.column != 0);
  if (type == TYP_DOUBLE)
    svdcmp<double>(mat<double>(u, n), m, n, vec<double>(w), mat<double>(v, n), kw.itmax);
  else
    svdcmp<float>(mat<float>(u, n), m, n, vec<float>(w), mat<float>(v, n), kw.itmax);
  // Puts U and V back into the layout in which the caller gave A.
  if (kw.column) {
    transpose_held(v);
    transpose_held(u);
  }
  if (np > 3) v.store_into(p[3]);
  if (np > 2) u.store_into(p[2]);
  if (np > 1) w.store_into(p[1]);
}

KWO_VARIABLE *svsol_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ColDblKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[4];
  KWO_KWProcessByOffset(argc, argv, argk, g_coldbl_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT m = 0, n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 2, "U", &m, &n);
  if (kw.column) std::swap(m, n);
  // These checks use m and n after the swap. svbksb takes the sizes on trust, so a mismatch has to
  // stop here.
  KWO_EzCheckMatrix(p[1], n, 0, 0, "W", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 1, "V", nullptr, nullptr);
  KWO_EzCheckMatrix(p[3], m, 0, 0, "B", nullptr, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0], p[1], p[2], p[3]});
  Held x = make_vector(type, n);
  const bool col = kw.column != 0;
  // Only the two matrices depend on COLUMN; W and B are plain vectors.
  Held u = convert(p[0], type, col), w = convert(p[1], type), v = convert(p[2], type, col), b = convert(p[3], type);
  if (type == TYP_DOUBLE)
    svbksb<double>(mat<double>(u, n), vec<double>(w), mat<double>(v, n), m, n, vec<double>(b), vec<double>(x));
  else
    svbksb<float>(mat<float>(u, n), vec<float>(w), mat<float>(v, n), m, n, vec<float>(b), vec<float>(x));
  return result_of(x);
}

void svd_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_EZ_ARG d[4] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT), ez_out(), ez_out(), ez_out()};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  // Read before the transpose below, while the first dimension is still the row count m.
  // Afterwards the data are m rows of n contiguous elements, as mat(u, n) needs.
  const KWO_MEMINT m = d[0].uargv->value.arr->dim[0], n = d[0].uargv->value.arr->dim[1];
  Held w = make_vector(TYP_FLOAT, n, true), v = make_array(TYP_FLOAT, {n, n}, true);
  Held u(d[0].uargv, nullptr);
  u.orig = d[0].uargv;  // the converted argument belongs to the descriptor
  transpose_held(u);
  u.orig = nullptr;
  svdcmp<float>(mat<float>(u, n), m, n, vec<float>(w), mat<float>(v, n), 30);
  // V and U are turned back to the caller's layout only when their arguments are present; W is
  // always stored.
  if (argc == 4) {
    transpose_held(v);
    v.store_into(argv[3]);
  }
  if (argc >= 3) {
    transpose_held(u);
    u.store_into(argv[2]);
  }
  w.store_into(argv[1]);
  cl.finish();
}

void svbksb_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_EZ_ARG d[5] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_TRANSPOSE), ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT),
                     ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_SQMATRIX | KWO_EZ_PRE_TRANSPOSE),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT), ez_out()};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  // The descriptor asks for U transposed, so the first dimension here is n and the second m, the
  // reverse of svd_rtn.
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0], m = d[0].uargv->value.arr->dim[1];
  if (nelts(d[1]) != n) wrong_len(n, argv[1]);
  if (d[2].uargv->value.arr->dim[0] != n)
    KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, static_cast<int>(n), static_cast<int>(n),
                KWO_VarName(argv[2]));
  if (nelts(d[3]) != m) wrong_len(m, argv[3]);
  Held x = make_vector(TYP_FLOAT, n);
  // The braces build the kernel's views: a pointer with row length n for a matrix, a pointer alone
  // for a vector.
  svbksb<float>({fdata(d[0]), n}, {fdata(d[1])}, {fdata(d[2]), n}, m, n, {fdata(d[3])}, vec<float>(x));
  x.store_into(argv[4]);
  cl.finish();
}

// Argument positions of NR__SVDFIT.
enum { F_FUNC, F_X, F_Y, F_SIG, F_NDATA, F_COEF, F_NTERMS, F_COVAR, F_CHISQ, F_W, F_TOL };

void wrongnum(KWO_VARIABLE *v) { KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(v)); }

// Accepts a count given as a scalar or as an array, of which only the first element is used.
KWO_MEMINT first_count(KWO_VARIABLE *v) {
  Held h = convert(v, TYP_LONG64);
  return (h.v->flags & VAR_ARRAY) ? h.data<KWO_LONG64>()[0] : h.v->value.l64;
}

// Reads the storage as T without converting, so h must already have the working type.
template <class T>
T first_value(const Held &h) {
  return (h.v->flags & VAR_ARRAY) ? h.data<T>()[0] : *reinterpret_cast<const T *>(&h.v->value);
}

template <class T>
void svdfit_run(UserFn &fn, KWO_VARIABLE **p, Held &x, Held &y, Held &sig, KWO_MEMINT ndata, Held &coef,
                KWO_MEMINT ma, const Held &tol, int type) {
  // One row of ma basis terms for each of ndata points, hence row length ma in mat(u, ma).
  Held u = make_array(type, {ma, ndata}), v = make_array(type, {ma, ma});
  // Covar and W are fresh zeros from the start (an error in the basis
  // function leaves them so); the results are made in the call's own arrays
  // and stored at the end, so that outputs named by one variable free
  // nothing the kernels still read.
  {
    Held c0 = make_array(type, {ma, ma}, true), w0 = make_vector(type, ma, true);
    c0.store_into(p[F_COVAR]);
    w0.store_into(p[F_W]);
  }
  Held covar = make_array(type, {ma, ma}, true), w = make_vector(type, ma, true);
  T chisq = 0;
  svdfit<T>(fn, vec<T>(x), vec<T>(y), vec<T>(sig), ndata, vec<T>(coef), ma, mat<T>(u, ma), mat<T>(v, ma),
            vec<T>(w), &chisq, first_value<T>(tol));
  // Must follow svdfit, which leaves V and the thresholded w that the covariance is made from.
  svdvar<T>(mat<T>(v, ma), ma, vec<T>(w), mat<T>(covar, ma));
  store_real(p[F_CHISQ], type, chisq);
  covar.store_into(p[F_COVAR]);
  w.store_into(p[F_W]);
}

void svdfit_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[11];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  // The 2 matches the two arguments that basis passes: x and the number of terms.
  UserFn fn(p[F_FUNC], 2);
  const int type = comp_type(kw.given, kw.value, {p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10]});
  Held x = convert(p[F_X], type), y = convert(p[F_Y], type), sig = convert(p[F_SIG], type);
  const KWO_MEMINT ndata = first_count(p[F_NDATA]), ma = first_count(p[F_NTERMS]);
  need_named(p[F_COEF]);
  Held coef = convert(p[F_COEF], type);
  need_named(p[F_CHISQ]);
  prepare_output(p[F_CHISQ], type);
  Held tol = convert(p[F_TOL], type);
  need_named(p[F_COVAR]);
  need_named(p[F_W]);
  // Sizes are checked before anything is made from them.
  if (coef.n() != ma || ma < 1) wrongnum(p[F_COEF]);
  // The kernels loop to ndata and ma without further checks, so the given counts must match the
  // arrays exactly and be at least 1.
  if (x.n() != ndata || ndata < 1) wrongnum(p[F_X]);
  if (y.n() != x.n()) wrongnum(p[F_Y]);
  if (sig.n() != x.n()) wrongnum(p[F_SIG]);
  // A single value passes the size checks as a scalar, but the kernels need element storage.
  for (Held *h : {&x, &y, &sig, &coef}) ensure_array(*h);
  // The fit reads and writes copies of its own: the basis function, and the
  // outputs stored on the way, may change or free the caller's variables.
  // A Coef of the working type still gets the values reached when the fit
  // stops.
  const bool coef_in_place = !coef.own();
  if (!coef.own()) coef = convert_copy(p[F_COEF], type);
  if (!x.own()) x = convert_copy(p[F_X], type);
  if (!y.own()) y = convert_copy(p[F_Y], type);
  if (!sig.own()) sig = convert_copy(p[F_SIG], type);
  try {
    if (type == TYP_DOUBLE)
      svdfit_run<double>(fn, p, x, y, sig, ndata, coef, ma, tol, type);
    else
      svdfit_run<float>(fn, p, x, y, sig, ndata, coef, ma, tol, type);
  } catch (...) {
    // The error goes on to the caller after the coefficients reached so far are handed back. If
    // Coef had to be converted, the caller's variable is not updated here.
    if (coef_in_place) give_back(coef, p[F_COEF]);
    throw;
  }
  give_back(coef, p[F_COEF]);
}

}  // namespace

template void svbksb<float>(Mat1<float>, Vec1<float>, Mat1<float>, KWO_MEMINT, KWO_MEMINT, Vec1<float>, Vec1<float>);
template void svbksb<double>(Mat1<double>, Vec1<double>, Mat1<double>, KWO_MEMINT, KWO_MEMINT, Vec1<double>,
                             Vec1<double>);

void register_svd(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(svsol_rtn, "SVSOL", 4, 4, 0),
  };
  // The two NR_PLAIN routines ignore the keyword argument; the NR_FUN ones process it. Procedures
  // are added with 0, functions with 1.
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_PLAIN(svbksb_rtn, "SVBKSB", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(svd_rtn, "SVD", 2, 4, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(svdc_rtn, "SVDC", 2, 4, 0),
      NR_FUN(svdfit_rtn, "NR__SVDFIT", 11, 11, 0),
  };
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
