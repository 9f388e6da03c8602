// Nonlinear equations and minimisation with user functions: NEWTON and
// BROYDEN (globally convergent solvers sharing a backtracking line search),
// DFPMIN (BFGS quasi-Newton), POWELL (direction sets with Brent line
// minimisation) and MRQMIN (Levenberg-Marquardt fitting). Every solve keeps
// its state in its own frame, so user functions may start nested solves.
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

template <class T>
T tmax(T a, T b) {
  return a > b ? a : b;
}

// The user function of one vector argument with m results.
template <class T>
void vec_call(UserFn &fn, const T *x, KWO_MEMINT n, T *out, KWO_MEMINT m) {
  fn.call(type_of<T>(), out, m, {arg_vector(type_of<T>(), x, n)});
}

// The same over the kernel's own vector x: the function sees (and may
// change) the kernel's values.
template <class T>
void wrap_call(UserFn &fn, T *x, KWO_MEMINT n, T *out, KWO_MEMINT m) {
  fn.call(type_of<T>(), out, m, {arg_wrap(type_of<T>(), x, n)});
}

// Backtracking line search with quadratic, then cubic interpolation;
// merit(x) answers f at x.
template <class T, class Merit>
void lnsrch(KWO_MEMINT n, const T *xold, T fold, const T *g, T *p, T *x, T *f, T stpmax, int *check, Merit &&merit) {
  const T alf = static_cast<T>(1.0e-4), tolx = sizeof(T) == sizeof(float) ? T(1.0e-7) : T(1.0e-14);
  *check = 0;
  T sum = 0;
  for (KWO_MEMINT i = 0; i < n; i++) sum += p[i] * p[i];
  sum = std::sqrt(sum);
  if (sum > stpmax)
    for (KWO_MEMINT i = 0; i < n; i++) p[i] *= stpmax / sum;
  T slope = 0;
  for (KWO_MEMINT i = 0; i < n; i++) slope += g[i] * p[i];
  if (slope >= 0) nr_error(sizeof(T) == sizeof(float) ? "Roundoff problem in lnsrch_f" : "Roundoff problem in lnsrch_d");
  T test = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const T temp = std::fabs(p[i]) / tmax(std::fabs(xold[i]), T(1));
    if (temp > test) test = temp;
  }
  const T alamin = tolx / test;
  T alam = 1, alam2 = 0, f2 = 0, tmplam;
  for (;;) {
    for (KWO_MEMINT i = 0; i < n; i++) x[i] = xold[i] + alam * p[i];
    *f = merit(x);
    // (A NaN bound, from a NaN direction or point, ends the search at once:
    // the step would otherwise shrink to 0 and never stop.)
    if (!(alam >= alamin)) {
      for (KWO_MEMINT i = 0; i < n; i++) x[i] = xold[i];
      *check = 1;
      return;
    }
    if (*f <= fold + alf * alam * slope) return;
    if (alam == 1) {
      tmplam = -slope / (T(2) * (*f - fold - slope));
    } else {
      const T rhs1 = *f - fold - alam * slope, rhs2 = f2 - fold - alam2 * slope;
      const T a = (rhs1 / (alam * alam) - rhs2 / (alam2 * alam2)) / (alam - alam2);
      const T b = (-alam2 * rhs1 / (alam * alam) + alam * rhs2 / (alam2 * alam2)) / (alam - alam2);
      if (a == 0) {
        tmplam = -slope / (T(2) * b);
      } else {
        const T disc = b * b - T(3) * a * slope;
        if (disc < 0)
          tmplam = static_cast<T>(0.5) * alam;
        else if (b <= 0)
          tmplam = (-b + std::sqrt(disc)) / (T(3) * a);
        else
          tmplam = -slope / (b + std::sqrt(disc));
      }
      if (tmplam > static_cast<T>(0.5) * alam) tmplam = static_cast<T>(0.5) * alam;
    }
    alam2 = alam;
    f2 = *f;
    alam = tmax(tmplam, static_cast<T>(0.1) * alam);
  }
}

// State of one NEWTON or BROYDEN solve.
template <class T>
struct System {
  UserFn &fn;
  KWO_MEMINT n;
  std::vector<T> fvec;
  System(UserFn &f, KWO_MEMINT nn) : fn(f), n(nn), fvec(static_cast<size_t>(nn)) {}
  T merit(T *x) {
    wrap_call(fn, x, n, fvec.data(), n);
    T sum = 0;
    for (const T v : fvec) sum += v * v;
    return static_cast<T>(0.5) * sum;
  }
  T maxabs_f() const {
    T t = 0;
    for (const T v : fvec)
      if (std::fabs(v) > t) t = std::fabs(v);
    return t;
  }
  // Forward-difference Jacobian at x (row-major n x n).
  void fdjac(T *x, std::vector<T> &df) {
    std::vector<T> f(static_cast<size_t>(n));
    for (KWO_MEMINT j = 0; j < n; j++) {
      const T temp = x[j];
      T h = static_cast<T>(1.0e-4) * std::fabs(temp);
      if (h == 0) h = static_cast<T>(1.0e-4);
      x[j] = temp + h;
      h = x[j] - temp;
      wrap_call(fn, x, n, f.data(), n);
      x[j] = temp;
      for (KWO_MEMINT i = 0; i < n; i++) df[static_cast<size_t>(i * n + j)] = (f[i] - fvec[i]) / h;
    }
  }
};

template <class T>
T xtest(const T *x, const T *xold, KWO_MEMINT n) {
  T test = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const T t = std::fabs(x[i] - xold[i]) / tmax(std::fabs(x[i]), T(1));
    if (t > test) test = t;
  }
  return test;
}

template <class T>
T gtest(const T *g, const T *x, KWO_MEMINT n, T den) {
  T test = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const T t = std::fabs(g[i]) * tmax(std::fabs(x[i]), T(1)) / den;
    if (t > test) test = t;
  }
  return test;
}

template <class T>
T stepmax_of(const T *x, KWO_MEMINT n, T stpmx) {
  T sum = 0;
  for (KWO_MEMINT i = 0; i < n; i++) sum += x[i] * x[i];
  return stpmx * tmax(std::sqrt(sum), static_cast<T>(n));
}

struct SolveParams {
  double eps, tolf, tolmin, tolx, stepmax;
  KWO_LONG itmax;
};

template <class T>
void newt(T *x, KWO_MEMINT n, int *check, UserFn &fn, const SolveParams &sp) {
  System<T> sys(fn, n);
  const T tolf = static_cast<T>(sp.tolf), tolmin = static_cast<T>(sp.tolmin), tolx = static_cast<T>(sp.tolx);
  std::vector<T> fjac = square_work<T>(n), g(n), p(n), xold(n);
  std::vector<KWO_LONG64> indx(n);
  auto merit = [&](T *xx) { return sys.merit(xx); };
  T f = sys.merit(x);
  if (sys.maxabs_f() < static_cast<T>(0.01) * tolf) {
    *check = 0;
    return;
  }
  const T stpmax = stepmax_of(x, n, static_cast<T>(sp.stepmax));
  for (KWO_LONG its = 1; its <= sp.itmax; its++) {
    sys.fdjac(x, fjac);
    for (KWO_MEMINT i = 0; i < n; i++) {
      T sum = 0;
      for (KWO_MEMINT j = 0; j < n; j++) sum += fjac[static_cast<size_t>(j * n + i)] * sys.fvec[j];
      g[i] = sum;
    }
    for (KWO_MEMINT i = 0; i < n; i++) xold[i] = x[i];
    const T fold = f;
    for (KWO_MEMINT i = 0; i < n; i++) p[i] = -sys.fvec[i];
    T d;
    ludcmp<T>({fjac.data(), n}, n, {indx.data()}, &d);
    lubksb<T>({fjac.data(), n}, n, {indx.data()}, {p.data()});
    lnsrch(n, xold.data(), fold, g.data(), p.data(), x, &f, stpmax, check, merit);
    if (sys.maxabs_f() < tolf) {
      *check = 0;
      return;
    }
    if (*check) {
      const T den = tmax(f, static_cast<T>(0.5) * static_cast<T>(n));
      *check = gtest(g.data(), x, n, den) < tolmin ? 1 : 0;
      return;
    }
    if (xtest(x, xold.data(), n) < tolx) return;
  }
  nr_error("MAXITS exceeded in newt");
}

// Applies the Householder reflection held in column k of v (rows k..n, with
// its scalar ck) to columns j0..n of a: for each column j, s = sum over
// i = k..n of v(i, k) a(i, j) (in that order), then a(i, j) -= (s / ck) v(i, k).
// The sums run over all columns at once, row after row, so the row-major
// data are read in order; every value is formed exactly as column by column.
template <class T>
void householder_apply(Mat1<T> v, Mat1<T> a, KWO_MEMINT n, KWO_MEMINT k, KWO_MEMINT j0, T ck) {
  std::vector<T> s(static_cast<size_t>(n - j0 + 1), T(0));
  for (KWO_MEMINT i = k; i <= n; i++) {
    const T vik = v(i, k);
    const T *row = a.row(i) + (j0 - 1);
    for (KWO_MEMINT j = 0; j <= n - j0; j++) s[j] += vik * row[j];
  }
  for (T &x : s) x /= ck;
  for (KWO_MEMINT i = k; i <= n; i++) {
    const T vik = v(i, k);
    T *row = a.row(i) + (j0 - 1);
    for (KWO_MEMINT j = 0; j <= n - j0; j++) row[j] -= s[j] * vik;
  }
}

// Householder QR of the n x n row-major a; c, d and the singular flag.
template <class T>
bool qrdcmp(Mat1<T> a, KWO_MEMINT n, Vec1<T> c, Vec1<T> d) {
  bool sing = false;
  for (KWO_MEMINT k = 1; k < n; k++) {
    T scale = 0;
    for (KWO_MEMINT i = k; i <= n; i++) scale = tmax(scale, std::fabs(a(i, k)));
    if (scale == 0) {
      sing = true;
      c[k] = d[k] = 0;
    } else {
      for (KWO_MEMINT i = k; i <= n; i++) a(i, k) /= scale;
      T sum = 0;
      for (KWO_MEMINT i = k; i <= n; i++) sum += a(i, k) * a(i, k);
      const T sigma = sign_of(std::sqrt(sum), a(k, k));
      a(k, k) += sigma;
      c[k] = sigma * a(k, k);
      d[k] = -scale * sigma;
      householder_apply(a, a, n, k, k + 1, c[k]);
    }
  }
  d[n] = a(n, n);
  if (d[n] == 0) sing = true;
  return sing;
}

template <class T>
void rotate(Mat1<T> r, Mat1<T> qt, KWO_MEMINT n, KWO_MEMINT i, T a, T b) {
  T c, s;
  if (a == 0) {
    c = 0;
    s = b >= 0 ? T(1) : T(-1);
  } else if (std::fabs(a) > std::fabs(b)) {
    const T fact = b / a;
    c = sign_of(T(1) / std::sqrt(T(1) + fact * fact), a);
    s = fact * c;
  } else {
    const T fact = a / b;
    s = sign_of(T(1) / std::sqrt(T(1) + fact * fact), b);
    c = fact * s;
  }
  for (KWO_MEMINT j = i; j <= n; j++) {
    const T y = r(i, j), w = r(i + 1, j);
    r(i, j) = c * y - s * w;
    r(i + 1, j) = s * y + c * w;
  }
  for (KWO_MEMINT j = 1; j <= n; j++) {
    const T y = qt(i, j), w = qt(i + 1, j);
    qt(i, j) = c * y - s * w;
    qt(i + 1, j) = s * y + c * w;
  }
}

template <class T>
void qrupdt(Mat1<T> r, Mat1<T> qt, KWO_MEMINT n, Vec1<T> u, Vec1<T> v) {
  KWO_MEMINT k;
  for (k = n; k >= 1; k--)
    if (u[k] != 0) break;
  if (k < 1) k = 1;
  for (KWO_MEMINT i = k - 1; i >= 1; i--) {
    rotate(r, qt, n, i, u[i], -u[i + 1]);
    if (u[i] == 0)
      u[i] = std::fabs(u[i + 1]);
    else if (std::fabs(u[i]) > std::fabs(u[i + 1]))
      u[i] = std::fabs(u[i]) * std::sqrt(T(1) + (u[i + 1] / u[i]) * (u[i + 1] / u[i]));
    else
      u[i] = std::fabs(u[i + 1]) * std::sqrt(T(1) + (u[i] / u[i + 1]) * (u[i] / u[i + 1]));
  }
  for (KWO_MEMINT j = 1; j <= n; j++) r(1, j) += u[1] * v[j];
  for (KWO_MEMINT i = 1; i < k; i++) rotate(r, qt, n, i, r(i, i), -r(i + 1, i));
}

template <class T>
void rsolv(Mat1<T> a, KWO_MEMINT n, Vec1<T> d, Vec1<T> b) {
  b[n] /= d[n];
  for (KWO_MEMINT i = n - 1; i >= 1; i--) {
    T sum = 0;
    for (KWO_MEMINT j = i + 1; j <= n; j++) sum += a(i, j) * b[j];
    b[i] = (b[i] - sum) / d[i];
  }
}

template <class T>
void broydn(T *xx, KWO_MEMINT n, int *check, UserFn &fn, const SolveParams &sp) {
  System<T> sys(fn, n);
  const T eps = static_cast<T>(sp.eps), tolf = static_cast<T>(sp.tolf), tolmin = static_cast<T>(sp.tolmin),
          tolx = static_cast<T>(sp.tolx);
  std::vector<T> rb = square_work<T>(n), qb = square_work<T>(n);
  Work<T> c(n), d(n), fvcold(n), g(n), p(n), s(n), t(n), w(n), xold(n);
  const Mat1<T> r{rb.data(), n}, qt{qb.data(), n};
  const Vec1<T> x{xx};
  auto merit = [&](T *v) { return sys.merit(v); };
  T f = sys.merit(xx);
  if (sys.maxabs_f() < static_cast<T>(0.01) * tolf) {
    *check = 0;
    return;
  }
  const T stpmax = stepmax_of(xx, n, static_cast<T>(sp.stepmax));
  bool restrt = true;
  for (KWO_LONG its = 1; its <= sp.itmax; its++) {
    if (restrt) {
      sys.fdjac(xx, rb);
      if (qrdcmp(r, n, c.v(), d.v())) nr_error("singular Jacobian in broydn");
      for (KWO_MEMINT i = 1; i <= n; i++)
        for (KWO_MEMINT j = 1; j <= n; j++) qt(i, j) = i == j ? T(1) : T(0);
      for (KWO_MEMINT k = 1; k < n; k++)
        if (c[k] != 0) householder_apply(r, qt, n, k, 1, c[k]);
      for (KWO_MEMINT i = 1; i <= n; i++) {
        r(i, i) = d[i];
        for (KWO_MEMINT j = 1; j < i; j++) r(i, j) = 0;
      }
    } else {
      for (KWO_MEMINT i = 1; i <= n; i++) s[i] = x[i] - xold[i];
      for (KWO_MEMINT i = 1; i <= n; i++) {
        T sum = 0;
        for (KWO_MEMINT j = i; j <= n; j++) sum += r(i, j) * s[j];
        t[i] = sum;
      }
      bool skip = true;
      for (KWO_MEMINT i = 1; i <= n; i++) {
        T sum = 0;
        for (KWO_MEMINT j = 1; j <= n; j++) sum += qt(j, i) * t[j];
        w[i] = sys.fvec[i - 1] - fvcold[i] - sum;
        if (std::fabs(w[i]) >= eps * (std::fabs(sys.fvec[i - 1]) + std::fabs(fvcold[i])))
          skip = false;
        else
          w[i] = 0;
      }
      if (!skip) {
        for (KWO_MEMINT i = 1; i <= n; i++) {
          T sum = 0;
          for (KWO_MEMINT j = 1; j <= n; j++) sum += qt(i, j) * w[j];
          t[i] = sum;
        }
        T den = 0;
        for (KWO_MEMINT i = 1; i <= n; i++) den += s[i] * s[i];
        for (KWO_MEMINT i = 1; i <= n; i++) s[i] /= den;
        qrupdt(r, qt, n, t.v(), s.v());
        for (KWO_MEMINT i = 1; i <= n; i++) {
          if (r(i, i) == 0) nr_error("r singular in broydn");
          d[i] = r(i, i);
        }
      }
    }
    for (KWO_MEMINT i = 1; i <= n; i++) {
      T sum = 0;
      for (KWO_MEMINT j = 1; j <= n; j++) sum += qt(i, j) * sys.fvec[j - 1];
      p[i] = -sum;
    }
    for (KWO_MEMINT i = n; i >= 1; i--) {
      T sum = 0;
      for (KWO_MEMINT j = 1; j <= i; j++) sum -= r(j, i) * p[j];
      g[i] = sum;
    }
    for (KWO_MEMINT i = 1; i <= n; i++) {
      xold[i] = x[i];
      fvcold[i] = sys.fvec[i - 1];
    }
    const T fold = f;
    rsolv(r, n, d.v(), p.v());
    lnsrch(n, xold.buf.data(), fold, g.buf.data(), p.buf.data(), xx, &f, stpmax, check, merit);
    if (sys.maxabs_f() < tolf) {
      *check = 0;
      return;
    }
    if (*check) {
      if (restrt) return;
      const T den = tmax(f, static_cast<T>(0.5) * static_cast<T>(n));
      if (gtest(g.buf.data(), xx, n, den) < tolmin) return;
      restrt = true;
    } else {
      restrt = false;
      if (xtest(xx, xold.buf.data(), n) < tolx) return;
    }
  }
  nr_error("MAXITS exceeded in broydn");
}

struct SolveKw {
  int free_required;
  KWO_VARIABLE *check;
  int double_given;
  KWO_LONG dbl;
  int eps_given;
  double eps;
  KWO_LONG itmax;
  double stepmax, tolf, tolmin, tolx;
};
KWO_KWDEF g_solve_kw[] = {
    {"CHECK", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(SolveKw, check)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SolveKw, double_given), KWO_NR_OFF(SolveKw, dbl)},
    {"EPS", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(SolveKw, eps_given), KWO_NR_OFF(SolveKw, eps)},
    {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(SolveKw, itmax)},
    {"STEPMAX", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SolveKw, stepmax)},
    {"TOLF", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SolveKw, tolf)},
    {"TOLMIN", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SolveKw, tolmin)},
    {"TOLX", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SolveKw, tolx)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The working copy of a point: a temporary of the working type (the caller's
// variable is never changed); a scalar becomes one element.
Held working_point(KWO_VARIABLE *x, int type) {
  Held h = convert(x, type);
  if (!(h.v->flags & VAR_ARRAY)) {
    Held c = make_vector(type, 1);
    std::memcpy(c.v->value.arr->data, &h.v->value, static_cast<size_t>(KWO_TypeSizeFunc(type)));
    return c;
  }
  if (!h.own()) return convert_copy(x, type);
  return h;
}

KWO_VARIABLE *solve_common(int argc, KWO_VARIABLE *argv[], char *argk, bool broyden) {
  SolveKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.itmax = 200;
  kw.stepmax = 100;
  kw.tolf = 1e-4;
  kw.tolmin = 1e-6;
  kw.tolx = 1e-7;
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_solve_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  if (kw.check) store_long(kw.check, 0);
  UserFn fn(p[1], 1);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  Held x = working_point(p[0], type);
  const KWO_MEMINT n = x.n();
  SolveParams sp{kw.eps_given ? kw.eps : (type == TYP_DOUBLE ? 1e-14 : 1e-7), kw.tolf, kw.tolmin, kw.tolx,
                 kw.stepmax, kw.itmax};
  int check = 0;
  if (type == TYP_DOUBLE) {
    if (broyden)
      broydn<double>(x.data<double>(), n, &check, fn, sp);
    else
      newt<double>(x.data<double>(), n, &check, fn, sp);
  } else {
    if (broyden)
      broydn<float>(x.data<float>(), n, &check, fn, sp);
    else
      newt<float>(x.data<float>(), n, &check, fn, sp);
  }
  if (kw.check) store_long(kw.check, check);
  return answer_like(!(p[0]->flags & VAR_ARRAY), x);
}

KWO_VARIABLE *newton_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return solve_common(argc, argv, argk, false); }
KWO_VARIABLE *broyden_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return solve_common(argc, argv, argk, true); }

// ---- DFPMIN ----

template <class T>
void dfpmin(T *p, KWO_MEMINT n, T gtol, KWO_LONG *iter, T *fret, UserFn &func, UserFn &dfunc, KWO_LONG itmax, T eps,
            T tolx, T stepmx) {
  std::vector<T> hb = square_work<T>(n), dg(n), g(n), hdg(n), pnew(n), xi(n);
  const Mat1<T> hessin{hb.data(), n};
  auto f = [&](const T *x) {
    T v;
    vec_call(func, x, n, &v, 1);
    return v;
  };
  auto df = [&](const T *x, T *out) { vec_call(dfunc, x, n, out, n); };
  T fp = f(p);
  df(p, g.data());
  for (KWO_MEMINT i = 1; i <= n; i++) {
    for (KWO_MEMINT j = 1; j <= n; j++) hessin(i, j) = 0;
    hessin(i, i) = 1;
    xi[i - 1] = -g[i - 1];
  }
  const T stpmax = stepmax_of(p, n, stepmx);
  for (KWO_LONG its = 1; its <= itmax; its++) {
    *iter = its;
    int check = 0;
    lnsrch(n, p, fp, g.data(), xi.data(), pnew.data(), fret, stpmax, &check, f);
    fp = *fret;
    for (KWO_MEMINT i = 0; i < n; i++) {
      xi[i] = pnew[i] - p[i];
      p[i] = pnew[i];
    }
    T test = 0;
    for (KWO_MEMINT i = 0; i < n; i++) {
      const T temp = std::fabs(xi[i]) / tmax(std::fabs(p[i]), T(1));
      if (temp > test) test = temp;
    }
    if (test < tolx) return;
    dg = g;
    df(p, g.data());
    const T den = tmax(*fret, T(1));
    if (gtest(g.data(), p, n, den) < gtol) return;
    for (KWO_MEMINT i = 0; i < n; i++) dg[i] = g[i] - dg[i];
    for (KWO_MEMINT i = 1; i <= n; i++) {
      T s = 0;
      for (KWO_MEMINT j = 1; j <= n; j++) s += hessin(i, j) * dg[j - 1];
      hdg[i - 1] = s;
    }
    T fac = 0, fae = 0, sumdg = 0, sumxi = 0;
    for (KWO_MEMINT i = 0; i < n; i++) {
      fac += dg[i] * xi[i];
      fae += dg[i] * hdg[i];
      sumdg += dg[i] * dg[i];
      sumxi += xi[i] * xi[i];
    }
    if (fac > std::sqrt(eps * sumdg * sumxi)) {
      fac = T(1) / fac;
      const T fad = T(1) / fae;
      for (KWO_MEMINT i = 0; i < n; i++) dg[i] = fac * xi[i] - fad * hdg[i];
      for (KWO_MEMINT i = 1; i <= n; i++)
        for (KWO_MEMINT j = i; j <= n; j++) {
          hessin(i, j) += fac * xi[i - 1] * xi[j - 1] - fad * hdg[i - 1] * hdg[j - 1] + fae * dg[i - 1] * dg[j - 1];
          hessin(j, i) = hessin(i, j);
        }
    }
    for (KWO_MEMINT i = 1; i <= n; i++) {
      xi[i - 1] = 0;
      for (KWO_MEMINT j = 1; j <= n; j++) xi[i - 1] -= hessin(i, j) * g[j - 1];
    }
  }
  nr_error("too many iterations in dfpmin");
}

struct DfpKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  int eps_given;
  double eps;
  KWO_VARIABLE *iter;
  KWO_LONG itmax;
  double stepmax;
  int tolx_given;
  double tolx;
};
KWO_KWDEF g_dfp_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(DfpKw, double_given), KWO_NR_OFF(DfpKw, dbl)},
    {"EPS", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(DfpKw, eps_given), KWO_NR_OFF(DfpKw, eps)},
    {"ITER", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(DfpKw, iter)},
    {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(DfpKw, itmax)},
    {"STEPMAX", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(DfpKw, stepmax)},
    {"TOLX", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(DfpKw, tolx_given), KWO_NR_OFF(DfpKw, tolx)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// A point worked on in a copy of its own (a one-element vector for a
// scalar), given back to the caller's variable at the end: the user
// functions may change or free the caller's variables while the kernel runs.
struct InOutPoint {
  Held h;
  bool scalar = false;
  KWO_VARIABLE *caller;
  InOutPoint(KWO_VARIABLE *x, int type) : caller(x) {
    h = convert(x, type);
    if (h.v->flags & VAR_ARRAY) {
      if (!h.own()) h = convert_copy(x, type);
    } else {
      scalar = true;
      Held c = make_vector(type, 1);
      std::memcpy(c.v->value.arr->data, &h.v->value, static_cast<size_t>(KWO_TypeSizeFunc(type)));
      h = std::move(c);
    }
  }
  void give_back_point() {
    if (scalar) {
      KWO_StoreScalarFromPtr(caller, h.v->type, h.v->value.arr->data);
      return;
    }
    kwo_nr::give_back(h, caller);
  }
};

void dfpmin_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  DfpKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.itmax = 200;
  kw.stepmax = 100;
  KWO_VARIABLE *p[5];
  KWO_KWProcessByOffset(argc, argv, argk, g_dfp_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  const double gtol = KWO_DoubleScalar(p[1]);
  UserFn func(p[3], 1), dfunc(p[4], 1);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  KWO_StoreScalarZero(p[2], type);
  if (kw.iter) store_long(kw.iter, 0);
  // X of the working type is the routine's own point: an error leaves the
  // last point reached in it (a converted X keeps its value).
  const bool in_place = (p[0]->flags & VAR_ARRAY) && p[0]->type == type;
  InOutPoint x(p[0], type);
  const double eps = kw.eps_given ? kw.eps : (type == TYP_DOUBLE ? 3e-16 : 3e-8);
  const double tolx = kw.tolx_given ? kw.tolx : 4 * eps;
  const KWO_MEMINT n = x.h.n();
  KWO_LONG iter = 0;
  double fmin = 0;
  float f = 0;
  try {
    if (type == TYP_DOUBLE) {
      dfpmin<double>(x.h.data<double>(), n, gtol, &iter, &fmin, func, dfunc, kw.itmax, eps, tolx, kw.stepmax);
    } else {
      dfpmin<float>(x.h.data<float>(), n, static_cast<float>(gtol), &iter, &f, func, dfunc, kw.itmax,
                    static_cast<float>(eps), static_cast<float>(tolx), static_cast<float>(kw.stepmax));
      fmin = f;
    }
  } catch (...) {
    // Fmin keeps the last value the line search reached.
    store_real(p[2], type, type == TYP_DOUBLE ? fmin : f);
    if (in_place) x.give_back_point();
    throw;
  }
  store_real(p[2], type, fmin);
  x.give_back_point();
  if (kw.iter) store_long(kw.iter, iter);
}

// ---- POWELL ----

template <class T>
struct LineFn {
  UserFn &fn;
  KWO_MEMINT n;
  const T *base, *dir;
  T operator()(T t) const {
    std::vector<T> x(static_cast<size_t>(n));
    for (KWO_MEMINT j = 0; j < n; j++) x[j] = base[j] + t * dir[j];
    T v;
    vec_call(fn, x.data(), n, &v, 1);
    return v;
  }
};

template <class T, class F>
void mnbrak(T *ax, T *bx, T *cx, T *fa, T *fb, T *fc, const F &f) {
  const T gold = static_cast<T>(1.618034), glimit = 100, tiny = static_cast<T>(1.0e-20);
  *fa = f(*ax);
  *fb = f(*bx);
  if (*fb > *fa) {
    std::swap(*ax, *bx);
    std::swap(*fa, *fb);
  }
  *cx = *bx + gold * (*bx - *ax);
  *fc = f(*cx);
  while (*fb > *fc) {
    const T r = (*bx - *ax) * (*fb - *fc), q = (*bx - *cx) * (*fb - *fa);
    T u = *bx - ((*bx - *cx) * q - (*bx - *ax) * r) / (T(2) * sign_of(tmax(std::fabs(q - r), tiny), q - r));
    const T ulim = *bx + glimit * (*cx - *bx);
    T fu;
    if ((*bx - u) * (u - *cx) > 0) {
      fu = f(u);
      if (fu < *fc) {
        *ax = *bx;
        *bx = u;
        *fa = *fb;
        *fb = fu;
        return;
      } else if (fu > *fb) {
        *cx = u;
        *fc = fu;
        return;
      }
      u = *cx + gold * (*cx - *bx);
      fu = f(u);
    } else if ((*cx - u) * (u - ulim) > 0) {
      fu = f(u);
      if (fu < *fc) {
        *bx = *cx;
        *cx = u;
        u = *cx + gold * (*cx - *bx);
        *fb = *fc;
        *fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - *cx) >= 0) {
      u = ulim;
      fu = f(u);
    } else {
      u = *cx + gold * (*cx - *bx);
      fu = f(u);
    }
    *ax = *bx;
    *bx = *cx;
    *cx = u;
    *fa = *fb;
    *fb = *fc;
    *fc = fu;
  }
}

template <class T, class F>
T brent(T ax, T bx, T cx, const F &f, T tol, T *xmin) {
  const T cgold = static_cast<T>(0.381966), zeps = static_cast<T>(1.0e-10);
  T a = ax < cx ? ax : cx, b = ax > cx ? ax : cx;
  T x = bx, w = bx, v = bx, d = 0, e = 0;
  T fx = f(x), fw = fx, fv = fx;
  for (int iter = 1; iter <= 100; iter++) {
    const T xm = static_cast<T>(0.5) * (a + b);
    const T tol1 = tol * std::fabs(x) + zeps, tol2 = T(2) * tol1;
    if (std::fabs(x - xm) <= (tol2 - static_cast<T>(0.5) * (b - a))) {
      *xmin = x;
      return fx;
    }
    if (std::fabs(e) > tol1) {
      const T r = (x - w) * (fx - fv);
      T q = (x - v) * (fx - fw);
      T p = (x - v) * q - (x - w) * r;
      q = T(2) * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const T etemp = e;
      e = d;
      if (std::fabs(p) >= std::fabs(static_cast<T>(0.5) * q * etemp) || p <= q * (a - x) || p >= q * (b - x)) {
        e = x >= xm ? a - x : b - x;
        d = cgold * e;
      } else {
        d = p / q;
        const T u = x + d;
        if (u - a < tol2 || b - u < tol2) d = sign_of(tol1, xm - x);
      }
    } else {
      e = x >= xm ? a - x : b - x;
      d = cgold * e;
    }
    const T u = std::fabs(d) >= tol1 ? x + d : x + sign_of(tol1, d);
    const T fu = f(u);
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      w = x;
      x = u;
      fv = fw;
      fw = fx;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        w = u;
        fv = fw;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  nr_error("Too many iterations in brent");
}

template <class T>
void linmin(T *p, T *xi, KWO_MEMINT n, T *fret, UserFn &fn) {
  const std::vector<T> pcom(p, p + n), xicom(xi, xi + n);
  const LineFn<T> f{fn, n, pcom.data(), xicom.data()};
  T ax = 0, xx = 1, bx = 0, fa, fx, fb, xmin = 0;
  mnbrak(&ax, &xx, &bx, &fa, &fx, &fb, f);
  *fret = brent(ax, xx, bx, f, sizeof(T) == sizeof(float) ? static_cast<T>(2.0e-4) : static_cast<T>(2.0e-8), &xmin);
  for (KWO_MEMINT j = 0; j < n; j++) {
    xi[j] *= xmin;
    p[j] += xi[j];
  }
}

template <class T>
void powell(T *p, Mat1<T> xi, KWO_MEMINT n, T ftol, KWO_LONG *iter, T *fret, UserFn &fn, KWO_LONG itmax) {
  std::vector<T> pt(p, p + n), ptt(n), xit(n);
  vec_call(fn, p, n, fret, 1);
  for (*iter = 1;; ++*iter) {
    const T fp = *fret;
    KWO_MEMINT ibig = 0;
    T del = 0;
    for (KWO_MEMINT i = 1; i <= n; i++) {
      for (KWO_MEMINT j = 1; j <= n; j++) xit[j - 1] = xi(j, i);
      const T fptt = *fret;
      linmin(p, xit.data(), n, fret, fn);
      if (fptt - *fret > del) {
        del = fptt - *fret;
        ibig = i;
      }
    }
    if (T(2) * (fp - *fret) <= ftol * (std::fabs(fp) + std::fabs(*fret)) + static_cast<T>(1.0e-25)) return;
    if (*iter == itmax)
      nr_error(sizeof(T) == sizeof(float) ? "powell_f exceeding maximum iterations"
                                          : "powell_d exceeding maximum iterations");
    for (KWO_MEMINT j = 0; j < n; j++) {
      ptt[j] = T(2) * p[j] - pt[j];
      xit[j] = p[j] - pt[j];
      pt[j] = p[j];
    }
    T fptt;
    vec_call(fn, ptt.data(), n, &fptt, 1);
    if (fptt < fp) {
      const T t = T(2) * (fp - T(2) * *fret + fptt) * (fp - *fret - del) * (fp - *fret - del) -
                  del * (fp - fptt) * (fp - fptt);
      if (t < 0) {
        linmin(p, xit.data(), n, fret, fn);
        for (KWO_MEMINT j = 1; j <= n; j++) {
          xi(j, ibig) = xi(j, n);
          xi(j, n) = xit[j - 1];
        }
      }
    }
  }
}

struct PowellKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *iter;
  KWO_LONG itmax;
};
KWO_KWDEF g_powell_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(PowellKw, double_given), KWO_NR_OFF(PowellKw, dbl)},
    {"ITER", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(PowellKw, iter)},
    {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(PowellKw, itmax)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void powell_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  PowellKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.itmax = 200;
  KWO_VARIABLE *p[5];
  KWO_KWProcessByOffset(argc, argv, argk, g_powell_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  const double ftol = KWO_DoubleScalar(p[2]);
  UserFn fn(p[4], 1);
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[1], 0, 0, 1, "XI", &n, nullptr);
  KWO_EzCheckMatrix(p[0], n, 0, 0, "P", nullptr, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  KWO_StoreScalarZero(p[3], type);
  if (kw.iter) store_long(kw.iter, 0);
  input_kept(p[0]);
  input_kept(p[1]);
  // P and Xi of the working type are the routine's own: an error leaves the
  // last values reached in them (converted ones keep their values). The
  // kernel works on copies, since the user function may change the caller's
  // variables while it runs.
  const bool pt_in_place = p[0]->type == type, xi_in_place = p[1]->type == type;
  Held pt = convert_copy(p[0], type), xi = convert_copy(p[1], type);
  // A limit of 0 or less would never be met: one sweep is the least.
  const KWO_LONG itmax = kw.itmax < 1 ? 1 : kw.itmax;
  KWO_LONG iter = 0;
  double fmin = 0;
  float f = 0;
  try {
    if (type == TYP_DOUBLE) {
      powell<double>(pt.data<double>(), mat<double>(xi, n), n, ftol, &iter, &fmin, fn, itmax);
    } else {
      powell<float>(pt.data<float>(), mat<float>(xi, n), n, static_cast<float>(ftol), &iter, &f, fn, itmax);
      fmin = f;
    }
  } catch (...) {
    // Fmin keeps the last line minimum stored.
    store_real(p[3], type, type == TYP_DOUBLE ? fmin : f);
    if (xi_in_place) give_back(xi, p[1]);
    if (pt_in_place) give_back(pt, p[0]);
    throw;
  }
  store_real(p[3], type, fmin);
  give_back(xi, p[1]);
  give_back(pt, p[0]);
  if (kw.iter) store_long(kw.iter, iter);
}

// ---- MRQMIN ----

template <class T>
struct Mrq {
  UserFn &fn;
  const T *x, *y, *sig;
  KWO_MEMINT ndata, ma;
  const KWO_LONG *ia;
  KWO_MEMINT mfit = 0;
  std::vector<T> atry, beta, da, oneda, dyda;
  T ochisq = 0;
  bool live = false;

  // Chi-square, alpha (mfit x mfit block of the ma-column matrix) and beta at a.
  void mrqcof(T *a, Mat1<T> alpha, T *bt, T *chisq) {
    for (KWO_MEMINT j = 1; j <= mfit; j++) {
      for (KWO_MEMINT k = 1; k <= j; k++) alpha(j, k) = 0;
      bt[j - 1] = 0;
    }
    *chisq = 0;
    std::vector<T> out(static_cast<size_t>(ma + 1));
    const int type = type_of<T>();
    for (KWO_MEMINT i = 0; i < ndata; i++) {
      T xi = x[i];
      fn.call(type, out.data(), ma + 1, {arg_scalar(type, &xi), arg_wrap(type, a, ma)});
      const T ymod = out[0];
      const T *dy_da = out.data() + 1;
      const T sig2i = T(1) / (sig[i] * sig[i]);
      const T dy = y[i] - ymod;
      KWO_MEMINT j = 0;
      for (KWO_MEMINT l = 0; l < ma; l++) {
        if (!ia[l]) continue;
        const T wt = dy_da[l] * sig2i;
        j++;
        KWO_MEMINT k = 0;
        for (KWO_MEMINT m = 0; m <= l; m++)
          if (ia[m]) alpha(j, ++k) += wt * dy_da[m];
        bt[j - 1] += dy * wt;
      }
      *chisq += dy * dy * sig2i;
    }
    for (KWO_MEMINT j = 2; j <= mfit; j++)
      for (KWO_MEMINT k = 1; k < j; k++) alpha(k, j) = alpha(j, k);
  }
};

// Gauss-Jordan with full pivoting on the n x n block of a (row length
// stride) and one right-hand column b; false for a singular matrix.
template <class T>
bool gaussj(Mat1<T> a, KWO_MEMINT n, T *b) {
  std::vector<KWO_MEMINT> indxc(n + 1), indxr(n + 1), ipiv(n + 1, 0);
  KWO_MEMINT irow = 0, icol = 0;
  for (KWO_MEMINT i = 1; i <= n; i++) {
    T big = 0;
    bool found = false;
    for (KWO_MEMINT j = 1; j <= n; j++)
      if (ipiv[j] != 1)
        for (KWO_MEMINT k = 1; k <= n; k++) {
          if (ipiv[k] == 0) {
            if (std::fabs(a(j, k)) >= big) {
              big = std::fabs(a(j, k));
              irow = j;
              icol = k;
              found = true;
            }
          } else if (ipiv[k] > 1) {
            return false;
          }
        }
    if (!found) return false;
    ++ipiv[icol];
    if (irow != icol) {
      for (KWO_MEMINT l = 1; l <= n; l++) std::swap(a(irow, l), a(icol, l));
      std::swap(b[irow - 1], b[icol - 1]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    if (a(icol, icol) == 0) return false;
    const T pivinv = T(1) / a(icol, icol);
    a(icol, icol) = 1;
    for (KWO_MEMINT l = 1; l <= n; l++) a(icol, l) *= pivinv;
    b[icol - 1] *= pivinv;
    for (KWO_MEMINT ll = 1; ll <= n; ll++)
      if (ll != icol) {
        const T dum = a(ll, icol);
        a(ll, icol) = 0;
        for (KWO_MEMINT l = 1; l <= n; l++) a(ll, l) -= a(icol, l) * dum;
        b[ll - 1] -= b[icol - 1] * dum;
      }
  }
  for (KWO_MEMINT l = n; l >= 1; l--)
    if (indxr[l] != indxc[l])
      for (KWO_MEMINT k = 1; k <= n; k++) std::swap(a(k, indxr[l]), a(k, indxc[l]));
  return true;
}

template <class T>
void covsrt(Mat1<T> covar, KWO_MEMINT ma, const KWO_LONG *ia, KWO_MEMINT mfit) {
  for (KWO_MEMINT i = mfit + 1; i <= ma; i++)
    for (KWO_MEMINT j = 1; j <= i; j++) covar(i, j) = covar(j, i) = 0;
  KWO_MEMINT k = mfit;
  for (KWO_MEMINT j = ma; j >= 1; j--) {
    if (ia[j - 1]) {
      for (KWO_MEMINT i = 1; i <= ma; i++) std::swap(covar(i, k), covar(i, j));
      for (KWO_MEMINT i = 1; i <= ma; i++) std::swap(covar(k, i), covar(j, i));
      k--;
    }
  }
}

// One Levenberg-Marquardt step; false for a singular system.
template <class T>
bool mrqmin(Mrq<T> &s, T *a, Mat1<T> covar, Mat1<T> alpha, T *chisq, T *alamda) {
  const KWO_MEMINT ma = s.ma;
  if (*alamda < 0) {
    s.atry.assign(ma, 0);
    s.beta.assign(ma, 0);
    s.da.assign(ma, 0);
    s.mfit = 0;
    for (KWO_MEMINT j = 0; j < ma; j++)
      if (s.ia[j]) s.mfit++;
    if (s.mfit < 1) nr_error("Illegal subscript range in KWO_nr_matrix()");
    s.oneda.assign(s.mfit, 0);
    s.live = true;
    *alamda = static_cast<T>(0.001);
    s.mrqcof(a, alpha, s.beta.data(), chisq);
    s.ochisq = *chisq;
    for (KWO_MEMINT j = 0; j < ma; j++) s.atry[j] = a[j];
  }
  const KWO_MEMINT mfit = s.mfit;
  for (KWO_MEMINT j = 1; j <= mfit; j++) {
    for (KWO_MEMINT k = 1; k <= mfit; k++) covar(j, k) = alpha(j, k);
    covar(j, j) = alpha(j, j) * (T(1) + *alamda);
    s.oneda[j - 1] = s.beta[j - 1];
  }
  const bool ok = gaussj(covar, mfit, s.oneda.data());
  if (!ok && *alamda != 0) {
    s.live = false;
    return false;
  }
  for (KWO_MEMINT j = 0; j < mfit; j++) s.da[j] = s.oneda[j];
  if (*alamda == 0) {
    covsrt(covar, ma, s.ia, mfit);
    covsrt(alpha, ma, s.ia, mfit);
    s.live = false;
    return ok;
  }
  KWO_MEMINT j = 0;
  for (KWO_MEMINT l = 0; l < ma; l++)
    if (s.ia[l]) s.atry[l] = a[l] + s.da[j++];
  s.mrqcof(s.atry.data(), covar, s.da.data(), chisq);
  if (*chisq < s.ochisq) {
    *alamda *= static_cast<T>(0.1);
    s.ochisq = *chisq;
    for (KWO_MEMINT jj = 1; jj <= mfit; jj++) {
      for (KWO_MEMINT k = 1; k <= mfit; k++) alpha(jj, k) = covar(jj, k);
      s.beta[jj - 1] = s.da[jj - 1];
    }
    for (KWO_MEMINT l = 0; l < ma; l++) a[l] = s.atry[l];
  } else {
    *alamda *= 10;
    *chisq = s.ochisq;
  }
  return true;
}

struct MrqKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG itmax;
  KWO_LONG itmin;
  KWO_VARIABLE *niter;
  double tolerance;
};
KWO_KWDEF g_mrq_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(MrqKw, double_given), KWO_NR_OFF(MrqKw, dbl)},
    {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(MrqKw, itmax)},
    {"ITMIN", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(MrqKw, itmin)},
    {"NITER", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(MrqKw, niter)},
    {"TOLERANCE", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(MrqKw, tolerance)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

enum { M_FUNCS, M_X, M_Y, M_SIG, M_NDATA, M_A, M_IA, M_MA, M_COVAR, M_ALPHA, M_CHISQ, M_ALAMDA };

template <class T>
KWO_LONG mrq_loop(UserFn &fn, const Held &x, const Held &y, const Held &sig, KWO_MEMINT ndata, T *a,
                  const KWO_LONG *ia, KWO_MEMINT ma, const MrqKw &kw, Mat1<T> covar, Mat1<T> alpha, T *chisq,
                  T *alamda) {
  Mrq<T> s{fn, x.data<T>(), y.data<T>(), sig.data<T>(), ndata, ma, ia};
  *alamda = static_cast<T>(-0.01);
  T h = 10000, iv = 20000;
  KWO_LONG k = 0;
  for (; k < kw.itmax; k++) {
    if (!mrqmin(s, a, covar, alpha, chisq, alamda)) {
      *alamda = -1;
      return k;
    }
    // With no more data than parameters the reduced chi-square is infinite.
    const T r = ndata > ma ? *chisq / static_cast<T>(ndata - ma) : static_cast<T>(HUGE_VAL);
    bool conv = r < static_cast<T>(1e-5);
    if (!conv && k > kw.itmin && r < 100 && std::fabs((iv - h) / iv) < kw.tolerance &&
        std::fabs((h - *chisq) / h) < kw.tolerance && (sizeof(T) != sizeof(float) || h > *chisq))
      conv = true;
    if (conv) break;
    iv = h;
    h = *chisq;
  }
  T zero = 0;
  if (!mrqmin(s, a, covar, alpha, chisq, &zero)) *alamda = -1;
  return k;
}

void mrqmin_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  MrqKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.itmax = 20;
  kw.itmin = 5;
  kw.tolerance = 1e-6;
  KWO_VARIABLE *p[12];
  KWO_KWProcessByOffset(argc, argv, argk, g_mrq_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  if (kw.itmax <= 0) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "ITMAX");
  UserFn fn(p[M_FUNCS], 2);
  const int type = comp_type(kw.double_given, kw.dbl != 0,
                             {p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
  Held x = convert(p[M_X], type), y = convert(p[M_Y], type), sig = convert(p[M_SIG], type);
  need_named(p[M_CHISQ]);
  need_named(p[M_ALAMDA]);
  KWO_StoreScalarZero(p[M_CHISQ], type);
  KWO_StoreScalarZero(p[M_ALAMDA], type);
  const KWO_LONG64 ma = KWO_Long64Scalar(p[M_MA]), ndata = KWO_Long64Scalar(p[M_NDATA]);
  need_named(p[M_A]);
  Held a = convert(p[M_A], type), ia = convert(p[M_IA], TYP_LONG);
  need_named(p[M_COVAR]);
  need_named(p[M_ALPHA]);
  // Counts are checked before the Ma x Ma matrices are made.
  if (a.n() != ma || ma < 1) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[M_A]));
  if (ia.n() < ma) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[M_IA]));
  if (y.n() != ndata || ndata < 1) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[M_Y]));
  if (x.n() != y.n()) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[M_X]));
  if (sig.n() != y.n()) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[M_SIG]));
  for (Held *h : {&x, &y, &sig, &a, &ia}) ensure_array(*h);
  // The previous values of Covar and Alpha are discarded at once.
  KWO_StoreScalarZero(p[M_COVAR], TYP_LONG);
  KWO_StoreScalarZero(p[M_ALPHA], TYP_LONG);
  for (Held *h : {&x, &y, &sig, &a, &ia}) held_kept(*h);
  // Everything the kernels write is the call's own until it is stored at the
  // end: the model function may change or free the caller's variables.
  // A of the working type is the routine's own (converted A keeps its value
  // after an error); Chisq, Alamda, Covar and Alpha hold what the fit reached.
  const bool a_in_place = !a.own();
  if (!a.own()) a = convert_copy(p[M_A], type);
  // The data and the flags are read after each model call, which may change
  // the caller's variables: the fit reads copies of its own.
  if (!x.own()) x = convert_copy(p[M_X], type);
  if (!y.own()) y = convert_copy(p[M_Y], type);
  if (!sig.own()) sig = convert_copy(p[M_SIG], type);
  if (!ia.own()) ia = convert_copy(p[M_IA], TYP_LONG);
  Held covar = make_array(type, {ma, ma}, true), alpha = make_array(type, {ma, ma}, true);
  KWO_LONG niter;
  double chisq = 0, alamda = 0;
  float c = 0, l = 0;
  try {
    if (type == TYP_DOUBLE) {
      niter = mrq_loop<double>(fn, x, y, sig, ndata, a.data<double>(), ia.data<KWO_LONG>(), ma, kw,
                               mat<double>(covar, ma), mat<double>(alpha, ma), &chisq, &alamda);
    } else {
      niter = mrq_loop<float>(fn, x, y, sig, ndata, a.data<float>(), ia.data<KWO_LONG>(), ma, kw,
                              mat<float>(covar, ma), mat<float>(alpha, ma), &c, &l);
      chisq = c;
      alamda = l;
    }
  } catch (...) {
    store_real(p[M_CHISQ], type, type == TYP_DOUBLE ? chisq : c);
    store_real(p[M_ALAMDA], type, type == TYP_DOUBLE ? alamda : l);
    covar.store_into(p[M_COVAR]);
    alpha.store_into(p[M_ALPHA]);
    if (a_in_place) give_back(a, p[M_A]);
    throw;
  }
  store_real(p[M_CHISQ], type, chisq);
  store_real(p[M_ALAMDA], type, alamda);
  covar.store_into(p[M_COVAR]);
  alpha.store_into(p[M_ALPHA]);
  give_back(a, p[M_A]);
  if (kw.niter) store_long(kw.niter, niter);
}

}  // namespace

void register_solve(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(broyden_rtn, "BROYDEN", 2, 2, 0),
      NR_FUN(newton_rtn, "NEWTON", 2, 2, 0),
      NR_FUN(broyden_rtn, "NR_BROYDN", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(newton_rtn, "NR_NEWT", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_FUN(dfpmin_rtn, "DFPMIN", 5, 5, 0),
      NR_FUN(mrqmin_rtn, "MRQMIN", 12, 12, 0),
      NR_FUN(dfpmin_rtn, "NR_DFPMIN", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(powell_rtn, "NR_POWELL", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(powell_rtn, "POWELL", 5, 5, 0),
  };
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
