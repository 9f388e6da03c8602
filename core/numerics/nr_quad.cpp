// Integrals of functions written in the language (QROMB, QROMO, QSIMP), the
// Gauss-Legendre abscissas and weights (GAUSS_QUAD_LEGENDRE) and one
// fourth-order Runge-Kutta step (RK4).
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {


// The user function of one scalar.
template <class T>
T eval(UserFn &fn, T x) {
  // x is this call's own copy, so a user function that writes to its argument cannot shift the
  // abscissa that trapzd or midrule is stepping.
  T out = 0;
  fn.call(type_of<T>(), &out, 1, {arg_scalar(type_of<T>(), &x)});
  return out;
}

// Stage n of the trapezoid rule, refined from stage n - 1. Calls must run n = 1, 2, 3 and so on
// with prev holding the previous result, because from n = 2 only the new points are evaluated.
template <class T>
T trapzd(UserFn &fn, T a, T b, int n, T prev) {
  if (n == 1) {
    const T fa = eval(fn, a);
    return static_cast<T>(0.5) * (b - a) * (fa + eval(fn, b));
  }
  KWO_LONG64 it = 1;
  // Stage n adds 2^(n-2) points, one in the middle of each old interval. For n = 3 on [0, 1], it =
  // 2 and del = 0.5, so the new points are 0.25 and 0.75.
  for (int j = 1; j < n - 1; j++) it <<= 1;
  const T tnm = static_cast<T>(it), del = (b - a) / tnm;
  T x = a + static_cast<T>(0.5) * del, sum = 0;
  for (KWO_LONG64 j = 1; j <= it; j++, x += del) sum += eval(fn, x);
  // Averaging the old estimate with the midpoint sum gives the trapezoid rule on intervals of half
  // the width.
  return static_cast<T>(0.5) * (prev + (b - a) * sum / tnm);
}

// The midpoint rules: the mapped interval [p, q] and the integrand g.
enum Rule { MIDPNT = 0, MIDEXP = 1, MIDINF = 2, MIDSQL = 3, MIDSQU = 4 };

// The integrand after the change of variable, including the factor dx/dt: x = -log(t) for MIDEXP,
// 1/t for MIDINF, a + t^2 for MIDSQL and b - t^2 for MIDSQU. The substitution here and the limits
// p and q in midrule must be changed together.
template <class T>
T rule_g(UserFn &fn, Rule r, T a, T b, T t) {
  switch (r) {
    case MIDEXP: return eval(fn, static_cast<T>(-std::log(t))) / t;
    case MIDINF: return eval(fn, T(1) / t) / (t * t);
    case MIDSQL: return T(2) * t * eval(fn, a + t * t);
    case MIDSQU: return T(2) * t * eval(fn, b - t * t);
    default: return eval(fn, t);
  }
}

// Stage n of the open midpoint rule in the mapped variable t. As with trapzd, stages must be run
// in order with the previous result in prev. The end points are not sampled, so the integrand may
// be singular there or, under MIDEXP, the range may be infinite.
template <class T>
T midrule(UserFn &fn, Rule r, T a, T b, int n, T prev) {
  T p = a, q = b;
  switch (r) {
    // MIDEXP maps [a, infinity) to [0, exp(-a)], so b is not used.
    case MIDEXP: p = 0, q = static_cast<T>(std::exp(-a)); break;
    // 1/x reverses the order of the limits, hence p comes from b. Both limits must be nonzero and
    // of the same sign for the map to hold.
    case MIDINF: p = T(1) / b, q = T(1) / a; break;
    case MIDSQL:
    // Both square-root rules need b >= a, otherwise the square root is not a number. MIDSQL
    // handles a singularity at the lower limit and MIDSQU one at the upper.
    case MIDSQU: p = 0, q = static_cast<T>(std::sqrt(b - a)); break;
    default: break;
  }
  if (n == 1) return (q - p) * rule_g(fn, r, a, b, static_cast<T>(0.5) * (p + q));
  KWO_LONG64 it = 1;
  // Tripling keeps the old midpoints usable: each old interval gets two new points around its
  // centre. For n = 2 on [0, 1], del = 1/3, the new points are 1/6 and 5/6, and 1/2 is already in
  // prev.
  for (int j = 1; j < n - 1; j++) it *= 3;
  const T tnm = static_cast<T>(it), del = (q - p) / (T(3) * tnm), ddel = del + del;
  T x = p + static_cast<T>(0.5) * del, sum = 0;
  for (KWO_LONG64 j = 1; j <= it; j++) {
    sum += rule_g(fn, r, a, b, x);
    // The double step jumps over the old midpoint, which prev already counts.
    x += ddel;
    sum += rule_g(fn, r, a, b, x);
    x += del;
  }
  return (prev + (q - p) * sum / tnm) / T(3);
}

// Neville's polynomial extrapolation of (xa[1..k], ya[1..k]) to x.
template <class T>
void polint(const T *xa, const T *ya, int k, T x, T *y, T *dy) {
  // ns tracks the tabulated point nearest to x, whose ordinate is the starting value. The later
  // terms are corrections to it.
  int ns = 1;
  T dif = std::fabs(x - xa[0]);
  std::vector<T> c(ya, ya + k), d(ya, ya + k);
  for (int i = 1; i <= k; i++) {
    const T dift = std::fabs(x - xa[i - 1]);
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
  }
  *y = ya[ns - 1];
  ns--;
  for (int m = 1; m < k; m++) {
    for (int i = 1; i <= k - m; i++) {
      const T ho = xa[i - 1] - x, hp = xa[i + m - 1] - x;
      // The ascending loop matters: c[i] still holds the previous column's value here, while c[i -
      // 1] and d[i - 1] are overwritten below.
      const T w = c[i] - d[i - 1];
      T den = ho - hp;
      // den is the difference of two abscissas, so equal ones stop the routine before the
      // division.
      if (den == 0) nr_error("Error in routine polint");
      den = w / den;
      d[i - 1] = hp * den;
      c[i - 1] = ho * den;
    }
    *dy = (2 * ns < k - m) ? c[ns] : d[ns-- - 1];
    *y += *dy;
  }
}

// Romberg: trapezoid stages (qromb) or a midpoint rule (qromo).
template <class T>
T romberg(UserFn &fn, T a, T b, T eps, KWO_LONG jmax, KWO_LONG k, bool open, Rule r) {
  // h holds the squared relative step, as the error of both rules is a series in even powers of
  // the step. Extrapolating to h = 0 estimates the integral with an infinitely fine step.
  std::vector<T> s, h{T(1)};
  T prev = 0;
  for (KWO_LONG j = 1; j <= jmax; j++) {
    prev = open ? midrule(fn, r, a, b, static_cast<int>(j), prev) : trapzd(fn, a, b, static_cast<int>(j), prev);
    s.push_back(prev);
    // The fit needs k stages, and at this point s and h both hold j entries. With k = 5 the first
    // test comes at stage 5, after 17 function calls for the trapezoid rule or 81 for a midpoint
    // rule. A k below 1 skips the test at every stage and ends in the error below.
    if (j >= k && k >= 1) {
      // dss must start at 0, since polint leaves it untouched when k is 1.
      T ss = 0, dss = 0;
      polint(&h[static_cast<size_t>(j - k)], &s[static_cast<size_t>(j - k)], static_cast<int>(k), T(0), &ss, &dss);
      // The last correction serves as the error estimate. The test uses <= so that an integral of
      // exactly zero with no correction is accepted.
      if (std::fabs(dss) <= eps * std::fabs(ss)) return ss;
    }
    // Halving the step divides its square by 4; the tripling in midrule divides it by 9.
    h.push_back(h.back() / (open ? T(9) : T(4)));
  }
  if (!open) nr_error("Too many steps in routine qromb");
  nr_error(sizeof(T) == sizeof(float) ? "Too many steps in routine qromo_f" : "Too many steps in routine qromo_d");
}

// Simpson's rule from successive trapezoid stages: (4 * new - old) / 3 cancels the leading error
// term.
template <class T>
T qsimp(UserFn &fn, T a, T b, T eps, KWO_LONG jmax) {
  // The starting values are placeholders. They distort only the first s, and no s is tested for
  // convergence before stage 6.
  T ost = static_cast<T>(-1.0e30), os = static_cast<T>(-1.0e30), st = 0;
  for (KWO_LONG j = 1; j <= jmax; j++) {
    st = trapzd(fn, a, b, static_cast<int>(j), st);
    const T s = (T(4) * st - ost) / T(3);
    // Waiting until stage 6 avoids accepting a chance agreement between coarse stages. The second
    // condition is needed because the strict relative test cannot succeed when both estimates are
    // zero.
    if (j > 5)
      if (std::fabs(s - os) < eps * std::fabs(os) || (s == 0 && os == 0)) return s;
    os = s;
    ost = st;
  }
  nr_error("Too many steps in routine qsimp");
}

// Keyword values for all three integrators, filled through the offsets in the tables below. Fields
// without an entry in the routine's table keep what quad_common put there.
struct QuadKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  // Tells an explicit EPS from an absent one, because the default depends on the working type,
  // which is known only after the arguments are examined.
  int eps_given;
  double eps;
  KWO_LONG jmax;
  KWO_LONG k;
  KWO_LONG midexp, midinf, midpnt, midsql, midsqu;
};
#define QK_DBL {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(QuadKw, double_given), KWO_NR_OFF(QuadKw, dbl)}
#define QK_EPS {"EPS", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(QuadKw, eps_given), KWO_NR_OFF(QuadKw, eps)}
#define QK_JMAX {"JMAX", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(QuadKw, jmax)}
#define QK_K {"K", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(QuadKw, k)}
#define QK_FLAG(name, f) {name, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(QuadKw, f)}
KWO_KWDEF g_qromb_kw[] = {QK_DBL, QK_EPS, QK_JMAX, QK_K, {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_qsimp_kw[] = {QK_DBL, QK_EPS, QK_JMAX, {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_qromo_kw[] = {QK_DBL,
                          QK_EPS,
                          QK_JMAX,
                          QK_K,
                          QK_FLAG("MIDEXP", midexp),
                          QK_FLAG("MIDINF", midinf),
                          QK_FLAG("MIDPNT", midpnt),
                          QK_FLAG("MIDSQL", midsql),
                          QK_FLAG("MIDSQU", midsqu),
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

enum Kind { QROMB, QROMO, QSIMP };

template <class T>
T integrate(Kind kind, UserFn &fn, T a, T b, T eps, const QuadKw &kw, Rule r) {
  switch (kind) {
    case QROMB: return romberg<T>(fn, a, b, eps, kw.jmax, kw.k, false, r);
    case QROMO: return romberg<T>(fn, a, b, eps, kw.jmax, kw.k, true, r);
    default: return qsimp<T>(fn, a, b, eps, kw.jmax);
  }
}

// Reads limit i: an absent limit gives 0 and a scalar gives the same value for every i, which lets
// a scalar limit pair with an array.
template <class T>
T element(const Held &h, KWO_MEMINT i) {
  if (!h.v) return 0;
  if (h.v->flags & VAR_ARRAY) return h.data<T>()[i];
  return *reinterpret_cast<const T *>(&h.v->value);
}

KWO_VARIABLE *quad_common(int argc, KWO_VARIABLE *argv[], char *argk, Kind kind) {
  QuadKw kw;
  std::memset(&kw, 0, sizeof kw);
  // JMAX and K get their defaults before keyword processing; their table entries do not carry
  // KWO_KWF_ZERO.
  kw.jmax = kind == QROMO ? 14 : 20;
  kw.k = 5;
  KWO_VARIABLE *p[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk,
                                       kind == QROMB ? g_qromb_kw : (kind == QROMO ? g_qromo_kw : g_qsimp_kw), p, 1,
                                       &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  Rule rule = MIDPNT;
  if (kind == QROMO) {
    int code = 0;
    if (kw.midexp) code |= 1;
    if (kw.midinf) code |= 2;
    if (kw.midsql) code |= 3;
    if (kw.midsqu) code |= 4;
    // A single keyword yields its own Rule value, and MIDPNT needs no bit because it is 0. MIDEXP
    // with MIDSQU gives 1 | 4 = 5, which falls back to MIDPNT so that the cast stays within the
    // enum.
    if (code > 4) code = 0;
    rule = static_cast<Rule>(code);
    // Two arguments are required with MIDEXP, whose upper limit is infinite, and refused with the
    // other rules.
    if ((np == 2) != (rule == MIDEXP)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  }
  UserFn fn(p[0], 1);
  KWO_VARIABLE *b_arg = np > 2 ? p[2] : nullptr;
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[1], b_arg});
  Held a = convert(p[1], type), b;
  if (b_arg) b = convert(b_arg, type);
  // The result is shaped like the shorter array limit; a scalar when both are scalars.
  const Held *shape = nullptr;
  // The strict comparison keeps the first limit's shape when the counts are equal. With 3 lower
  // and 5 upper limits, 3 integrals are computed.
  for (const Held *h : {&a, &b})
    if (h->v && (h->v->flags & VAR_ARRAY) && (!shape || h->n() < shape->n())) shape = h;
  Held res;
  KWO_MEMINT count = 1;
  if (shape) {
    const KWO_ARRAY *arr = shape->v->value.arr;
    KWO_VARIABLE *out = nullptr;
    // The array is created without initial values, so the loop below has to fill every element.
    KWO_MakeTempArray(type, arr->n_dim, arr->dim, KWO_ARR_INI_NOP, &out);
    res = Held(out, nullptr);
    count = arr->n_elts;
  } else {
    res = Held(KWO_Gettmp(), nullptr);
    res.v->type = static_cast<UCHAR>(type);
  }
  const double eps = kw.eps_given ? kw.eps : (type == TYP_DOUBLE ? 1e-12 : 1e-6);
  // All limits are read before the first integral: the user function may
  // change or free the caller's limit arrays while it runs.
  std::vector<double> lo(static_cast<size_t>(count)), hi(static_cast<size_t>(count));
  for (KWO_MEMINT i = 0; i < count; i++) {
    // Single precision limits pass through double and back without change.
    lo[i] = type == TYP_DOUBLE ? element<double>(a, i) : element<float>(a, i);
    hi[i] = type == TYP_DOUBLE ? element<double>(b, i) : element<float>(b, i);
  }
  for (KWO_MEMINT i = 0; i < count; i++) {
    if (type == TYP_DOUBLE) {
      const double v = integrate<double>(kind, fn, lo[i], hi[i], eps, kw, rule);
      if (shape)
        res.data<double>()[i] = v;
      else
        res.v->value.d = v;
    } else {
      const float v = integrate<float>(kind, fn, static_cast<float>(lo[i]), static_cast<float>(hi[i]),
                                       static_cast<float>(eps), kw, rule);
      if (shape)
        res.data<float>()[i] = v;
      else
        res.v->value.f = v;
    }
  }
  return result_of(res);
}

KWO_VARIABLE *qromb_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return quad_common(argc, argv, argk, QROMB); }
KWO_VARIABLE *qromo_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return quad_common(argc, argv, argk, QROMO); }
KWO_VARIABLE *qsimp_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return quad_common(argc, argv, argk, QSIMP); }

// Abscissas and weights of the n-point rule on [x1, x2]. Newton's iteration
// for each root also ends when its correction stops shrinking, so an EPS
// below the spacing of doubles near the root still ends.
void gauleg(double x1, double x2, double *x, double *w, KWO_MEMINT n, double eps) {
  const double pi = 3.141592653589793;
  const double xm = 0.5 * (x2 + x1), xl = 0.5 * (x2 - x1);
  // The roots are symmetric about zero, so only half are computed. For odd n the middle root
  // writes the same slot twice: with n = 5 and i = 3, both indices are 2.
  const KWO_MEMINT half = (n + 1) / 2;
  for (KWO_MEMINT i = 1; i <= half; i++) {
    // A close first guess leads Newton to the i-th largest root. For n = 2 and i = 1 it is 0.588,
    // against the root 0.577.
    double z = std::cos(pi * (static_cast<double>(i) - 0.25) / (static_cast<double>(n) + 0.5)), z1, pp;
    double last = HUGE_VAL;
    for (;;) {
      double p1 = 1, p2 = 0;
      // The recurrence leaves the Legendre polynomial of degree n in p1 and that of degree n - 1
      // in p2; the derivative pp needs both.
      for (KWO_MEMINT j = 1; j <= n; j++) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * static_cast<double>(j) - 1.0) * z * p2 - (static_cast<double>(j) - 1.0) * p3) /
             static_cast<double>(j);
      }
      pp = static_cast<double>(n) * (z * p1 - p2) / (z * z - 1.0);
      z1 = z;
      z = z1 - p1 / pp;
      const double step = std::fabs(z - z1);
      // Written as a negated comparison so that a step that is not a number also ends the loop.
      if (step <= eps || !(step < last)) break;
      last = step;
    }
    // The largest root is found first and is subtracted here, so for x1 < x2 the abscissas come
    // out ascending.
    x[i - 1] = xm - xl * z;
    x[n - i] = xm + xl * z;
    w[i - 1] = 2.0 * xl / ((1.0 - z * z) * pp * pp);
    w[n - i] = w[i - 1];
  }
}

struct GaussKw {
  int free_required;
  double eps;
  KWO_VARIABLE *weights;
};
KWO_KWDEF g_gauss_kw[] = {
    {"EPS", TYP_DOUBLE, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(GaussKw, eps)},
    {"WEIGHTS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(GaussKw, weights)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *gauss_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  GaussKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[3];
  KWO_KWProcessByOffset(argc, argv, argk, g_gauss_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  // An absent, zero or negative EPS selects 1e-12.
  const double eps = kw.eps > 0 ? kw.eps : 1e-12;
  const double x1 = KWO_DoubleScalar(p[0]), x2 = KWO_DoubleScalar(p[1]);
  const KWO_LONG n = KWO_LongScalar(p[2]);
  Held x = make_vector(TYP_DOUBLE, n, true), w = make_vector(TYP_DOUBLE, n, true);
  gauleg(x1, x2, x.data<double>(), w.data<double>(), n, eps);
  if (kw.weights) w.store_into(kw.weights);
  return result_of(x);
}

// ---- RK4 ----

template <class T>
void derivs(UserFn &fn, T x, T *y, T *dydx, KWO_MEMINT n) {
  fn.call(type_of<T>(), dydx, n, {arg_scalar(type_of<T>(), &x), arg_wrap(type_of<T>(), y, n)});
}

// The caller supplies the first slope in dydxin, so one step makes three user calls. For y' = y
// with y = 1 and h = 1 the slopes are 1, 1.5, 1.75 and 2.75, giving 2.7083.
template <class T>
void rk4(const T *yin, const T *dydxin, KWO_MEMINT n, T x, T h, T *yout, UserFn &fn) {
  // Y and Dydx are read after the user function has run, which may reassign
  // the caller's variables: the kernel works from copies of its own.
  const std::vector<T> y(yin, yin + n), dydx(dydxin, dydxin + n);
  std::vector<T> dym(n), dyt(n), yt(n);
  const T hh = h * static_cast<T>(0.5), h6 = h / T(6), xh = x + hh;
  // yt is rebuilt in full before each user call, so nothing the function might do to its argument
  // carries into the next stage.
  for (KWO_MEMINT i = 0; i < n; i++) yt[i] = y[i] + hh * dydx[i];
  derivs(fn, xh, yt.data(), dyt.data(), n);
  for (KWO_MEMINT i = 0; i < n; i++) yt[i] = y[i] + hh * dyt[i];
  derivs(fn, xh, yt.data(), dym.data(), n);
  for (KWO_MEMINT i = 0; i < n; i++) {
    yt[i] = y[i] + h * dym[i];
    // dym now holds the sum of the second and third slopes, which frees dyt to receive the fourth.
    dym[i] += dyt[i];
  }
  derivs(fn, x + h, yt.data(), dyt.data(), n);
  for (KWO_MEMINT i = 0; i < n; i++) yout[i] = ((dyt[i] + dydx[i]) + T(2) * dym[i]) * h6 + y[i];
}

KWO_VARIABLE *rk4_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[5];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  const double x = KWO_DoubleScalar(p[2]), h = KWO_DoubleScalar(p[3]);
  UserFn fn(p[4], 2);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1]});
  Held y = convert(p[0], type), dydx = convert(p[1], type);
  // A scalar Y or Dydx is handled as a one-element array; answer_like is told below whether Y was
  // scalar.
  ensure_array(y);
  ensure_array(dydx);
  if (y.n() != dydx.n()) KWO_Message(KWO_M_NR_RK4VECELTS, MSG_LONGJMP);
  const KWO_MEMINT n = y.n();
  // Taken now: the user function may reassign the caller's Y.
  const bool scalar = !(p[0]->flags & VAR_ARRAY);
  // A temporary Y receives the answer; a named Y is only read.
  Held out;
  if (y.v->flags & VAR_TEMPORARY) {
    if (y.own()) {
      out = std::move(y);
      // y now refers to the variable out holds, so input and output share storage. That works
      // because rk4 copies y before it writes yout.
      y = Held(out.v, out.v);
    } else {
      out = convert_copy(y.v, type);
    }
  } else {
    out = convert_copy(y.v, type);
  }
  if (type == TYP_DOUBLE)
    rk4<double>(y.data<double>(), dydx.data<double>(), n, x, h, out.data<double>(), fn);
  else
    rk4<float>(y.data<float>(), dydx.data<float>(), n, static_cast<float>(x), static_cast<float>(h),
               out.data<float>(), fn);
  return answer_like(scalar, out);
}

}  // namespace

// QROMO accepts two or three arguments here; quad_common then checks the count against the chosen
// rule.
void register_quad(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(gauss_rtn, "GAUSS_QUAD_LEGENDRE", 3, 3, 0),
      NR_FUN(qromb_rtn, "NR_QROMB", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(qromo_rtn, "NR_QROMO", 2, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(qsimp_rtn, "NR_QSIMP", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(rk4_rtn, "NR_RK4", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(qromb_rtn, "QROMB", 3, 3, 0),
      NR_FUN(qromo_rtn, "QROMO", 2, 3, 0),
      NR_FUN(qsimp_rtn, "QSIMP", 3, 3, 0),
      NR_FUN(rk4_rtn, "RK4", 5, 5, 0),
  };
  NR_ADD(functions, 1);
}

}  // namespace kwo_nr
