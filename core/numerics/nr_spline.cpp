// Cubic splines (SPL_INIT, SPL_INTERP with the older names NR_SPLINE and
// NR_SPLINT), associated Legendre functions (LEGENDRE) and the beta function
// (NR_BETA).
#include <cstring>

#include "kwo.h"
#include "math/fft_int.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// Element-wise work over count elements, split over the thread pool when
// the count is large (each element is computed alone, so the results do not
// depend on the split).
template <class F>
void for_elements(KWO_MEMINT count, F &&f) {
  const int pool = kwo_math::pool_threads();
  // Small counts, or a pool with one thread, run with nt = 1. When nt is larger, f runs at the
  // same time for different i, so it may write only element i and must treat everything else as
  // read-only.
  const int nt = (pool > 1 && KWO_TpoolUseThreads(count, nullptr)) ? pool : 1;
  kwo_math::parallel_for(nt, count, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
    for (KWO_MEMINT i = lo; i < hi; i++) f(i);
  });
}

// Solves the tridiagonal system for the second derivatives in two passes: the first leaves
// elimination factors in y2 and right-hand sides in u, the second turns y2 into the answer. Needs
// n >= 2 and neighbouring x values that differ. The end slopes come twice: the double copies
// decide whether an end is natural, the T copies enter the arithmetic.
template <class T>
void spline(const T *x, const T *y, KWO_MEMINT n, T yp1, T ypn, double yp1_d, double ypn_d, T *y2) {
  std::vector<T> u(static_cast<size_t>(n));
  // 0-based: element i is point i + 1.
  if (yp1_d > 0.99e30) {
    // A slope above 0.99e30 means a natural end, with zero second derivative there.
    y2[0] = u[0] = 0;
  } else {
    // With a given slope, the first equation is stored as y2[0] = -0.5 * y2[1] + u[0], the form
    // the backward pass expects.
    y2[0] = static_cast<T>(-0.5);
    u[0] = (T(3) / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
  }
  // Each step reads y2 and u of the step before, so the loop must run in order; for n = 2 it does
  // nothing. Natural ends with x = 0, 1, 2 and y = 0, 1, 0 give sig = 0.5, p = 2, y2[1] = -0.25
  // and u[1] = -3.
  for (KWO_MEMINT i = 1; i < n - 1; i++) {
    const T sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const T p = sig * y2[i - 1] + T(2);
    y2[i] = (sig - T(1)) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (T(6) * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  T qn, un;
  if (ypn_d > 0.99e30) {
    qn = un = 0;
  } else {
    // These are the last equation's terms for a given slope; zeros in the other branch make y2[n -
    // 1] zero.
    qn = static_cast<T>(0.5);
    un = (T(3) / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + T(1));
  // Runs downwards because y2[k] still holds its factor while y2[k + 1] is already final. In the
  // example above this gives second derivatives 0, -3, 0.
  for (KWO_MEMINT k = n - 2; k >= 0; k--) y2[k] = y2[k] * y2[k + 1] + u[k];
}

template <class T>
T splint(const T *xa, const T *ya, const T *y2a, KWO_MEMINT n, T x) {
  // klo and khi are 1-based positions that close in on neighbours around x, given ascending xa. An
  // x outside the table ends in the first or last interval and is extrapolated by that cubic. For
  // xa = 0, 1, 2, 3, 4 and x = 2.5 the pair goes (1, 5), (3, 5), (3, 4).
  KWO_MEMINT klo = 1, khi = n;
  while (khi - klo > 1) {
    const KWO_MEMINT k = (khi + klo) >> 1;
    if (x < xa[k - 1])
      khi = k;
    else
      klo = k;
  }
  const T h = xa[khi - 1] - xa[klo - 1];
  // h divides both weights below, so equal abscissas must stop here.
  if (h == 0) nr_error("Bad xa input to routine splint");
  // a and b add up to 1. At a table point one is 1 and the other 0, so both cubic terms vanish and
  // the table value is left.
  const T a = (xa[khi - 1] - x) / h, b = (x - xa[klo - 1]) / h;
  return a * ya[klo - 1] + b * ya[khi - 1] +
         ((a * a * a - a) * y2a[klo - 1] + (b * b * b - b) * y2a[khi - 1]) * (h * h) / T(6);
}

struct SplInitKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  double yp0;
  double ypn;
};
// YP0 and YP1 are two spellings for the same field, the slope at the first point.
KWO_KWDEF g_splinit_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SplInitKw, double_given), KWO_NR_OFF(SplInitKw, dbl)},
    {"YP0", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SplInitKw, yp0)},
    {"YP1", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SplInitKw, yp0)},
    {"YPN_1", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(SplInitKw, ypn)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Result of the element count and shape of a template argument.
Held result_like(const Held &h, int type) {
  // A scalar argument gets a scalar temporary with only its type set; the value is written later
  // through values(). In the array case too, the callers fill every element before returning the
  // result.
  if (!(h.v->flags & VAR_ARRAY)) {
    Held r(KWO_Gettmp(), nullptr);
    r.v->type = static_cast<UCHAR>(type);
    return r;
  }
  const KWO_ARRAY *a = h.v->value.arr;
  KWO_VARIABLE *out = nullptr;
  KWO_MakeTempArray(type, a->n_dim, a->dim, KWO_ARR_INI_NOP, &out);
  return Held(out, nullptr);
}

// Gives kernels one pointer for both cases; for a scalar only index 0 is valid. The variable must
// already have type T, since the pointer is cast and nothing is converted.
template <class T>
T *values(const Held &h) {
  return (h.v->flags & VAR_ARRAY) ? h.data<T>() : reinterpret_cast<T *>(&h.v->value);
}

KWO_VARIABLE *spl_init_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SplInitKw kw;
  std::memset(&kw, 0, sizeof kw);
  // Set before the keywords are read, so an end without its keyword keeps 2e30, passes the 0.99e30
  // test and becomes natural. An explicit 0 is a real slope of zero.
  kw.yp0 = kw.ypn = 2e30;
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_splinit_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0], p[1]});
  Held x = convert(p[0], type), y = convert(p[1], type);
  if (x.n() < 2) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(p[0]));
  if (y.n() < 2) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(p[1]));
  // The kernel reads one Y per X.
  if (y.n() < x.n()) KWO_Message(KWO_M_NR_WRONGNUM, MSG_LONGJMP, KWO_VarName(p[1]));
  // X sets the count, so surplus Y elements are ignored.
  const KWO_MEMINT n = x.n();
  Held y2 = result_like(x, type);
  if (type == TYP_DOUBLE)
    spline<double>(values<double>(x), values<double>(y), n, kw.yp0, kw.ypn, kw.yp0, kw.ypn, values<double>(y2));
  else
    spline<float>(values<float>(x), values<float>(y), n, static_cast<float>(kw.yp0), static_cast<float>(kw.ypn),
                  kw.yp0, kw.ypn, values<float>(y2));
  return result_of(y2);
}

KWO_VARIABLE *spl_interp_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[4];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1], p[2], p[3]});
  Held xa = convert(p[0], type), ya = convert(p[1], type), y2a = convert(p[2], type), x = convert(p[3], type);
  // splint indexes all three tables with the same positions, so their counts must agree exactly.
  if (xa.n() != ya.n() || xa.n() != y2a.n()) KWO_Message(KWO_M_NR_SPLINTELTS, MSG_LONGJMP);
  const KWO_MEMINT n = xa.n(), m = x.n();
  Held out = result_like(x, type);
  // Equal neighbouring abscissas can stop the evaluation; the points are then
  // evaluated in order on this thread, so the stop comes where it belongs.
  auto run = [&](auto zero) {
    using T = decltype(zero);
    // The argument of run only supplies the type T; its value is not used.
    const T *a = values<T>(xa), *b = values<T>(ya), *c = values<T>(y2a), *xv = values<T>(x);
    T *o = values<T>(out);
    bool distinct = true;
    // With two or more abscissas the bisection ends on a neighbouring pair, so comparing
    // neighbours finds each pair that could make h zero.
    for (KWO_MEMINT i = 1; i < n && distinct; i++) distinct = a[i] != a[i - 1];
    if (!distinct) {
      for (KWO_MEMINT i = 0; i < m; i++) o[i] = splint<T>(a, b, c, n, xv[i]);
      return;
    }
    for_elements(m, [&](KWO_MEMINT i) { o[i] = splint<T>(a, b, c, n, xv[i]); });
  };
  if (type == TYP_DOUBLE)
    run(0.0);
  else
    run(0.0f);
  return result_of(out);
}

// ---- LEGENDRE ----

template <class T>
T plgndr(KWO_LONG l, KWO_LONG m, T x) {
  // The value starts at degree m, steps to m + 1, then climbs to l by a three-term recurrence.
  if (l < 0) nr_error("Argument L must be greater than or equal to zero");
  if (m > l) nr_error("Argument M must be in the range [-L, L]");
  if (std::fabs(x) > 1) nr_error("Argument X must be in the range [0.0, 1.0]");
  if (m < 0) {
    // A negative order is computed from the positive one, divided by (l - m)! / (l + m)! one
    // factor at a time so that no large factorial is formed. For l = 2, m = -1 the divisors are 3
    // and 2, and the odd order flips the sign. An m below -l is caught by the range test in the
    // inner call.
    T v = plgndr<T>(l, -m, x);
    for (KWO_LONG k = l - m; k >= l + m + 1; k--) v /= static_cast<T>(k);
    return ((-m) & 1) ? -v : v;
  }
  T pmm = 1;
  if (m > 0) {
    const T s = static_cast<T>(std::sqrt(static_cast<double>((T(1) - x) * (T(1) + x))));
    T f = 1;
    // Builds the starting value from odd factors with alternating sign: m = 2 gives (-s) * (-3s) =
    // 3s².
    for (KWO_LONG i = 1; i <= m; i++) {
      pmm *= -f * s;
      f += T(2);
    }
  }
  if (l == m) return pmm;
  T pmmp1 = x * static_cast<T>(2 * m + 1) * pmm;
  if (l == m + 1) return pmmp1;
  T pll = 0;
  // For l = 2, m = 0, x = 0.5 the single step gives (0.5 * 3 * 0.5 - 1 * 1) / 2 = -0.125.
  for (KWO_LONG ll = m + 2; ll <= l; ll++) {
    pll = (x * static_cast<T>(2 * ll - 1) * pmmp1 - static_cast<T>(ll + m - 1) * pmm) / static_cast<T>(ll - m);
    pmm = pmmp1;
    pmmp1 = pll;
  }
  return pll;
}

// Broadcasting: the result has the shape of the shortest array argument (the
// first of equal ones), or is a scalar when every argument is.
struct Broadcast {
  // Points at one of the caller's Held objects, which must outlive it; null means that all
  // arguments are scalars. Arrays of 5 and 3 elements with a scalar give count 3, and the longer
  // array's tail is not read.
  const Held *shape = nullptr;
  KWO_MEMINT count = 1;
  explicit Broadcast(std::initializer_list<const Held *> args) {
    for (const Held *h : args)
      if ((h->v->flags & VAR_ARRAY) && (!shape || h->n() < shape->n())) shape = h;
    if (shape) count = shape->n();
  }
};

// A scalar is repeated for every i; an array needs i below its own count, which Broadcast's
// minimum ensures.
template <class T>
T at(const Held &h, KWO_MEMINT i) {
  return (h.v->flags & VAR_ARRAY) ? h.data<T>()[i] : *reinterpret_cast<const T *>(&h.v->value);
}

KWO_VARIABLE *legendre_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[3] = {nullptr, nullptr, nullptr};
  DblKw kw;
  const int np = process_double(argc, argv, argk, p, &kw);
  // Only X decides the working type; L and M are converted to integers.
  const int type = comp_type(kw.given, kw.value, {p[0]});
  Held x = convert(p[0], type), l = convert(p[1], TYP_LONG), m;
  if (np > 2)
    m = convert(p[2], TYP_LONG);
  else
    m = Held(KWO_GettmpLong(0), nullptr);
  const Broadcast bc({&x, &l, &m});
  // With no array argument X is a scalar and so is the result.
  Held out = result_like(bc.shape ? *bc.shape : x, type);
  // The range checks run first, in element order, on this thread; the values
  // are then computed element by element, split over the pool.
  for (KWO_MEMINT i = 0; i < bc.count; i++) {
    // plgndr makes the same tests, but testing here reports the first bad element whatever the
    // split over threads.
    const KWO_LONG li = at<KWO_LONG>(l, i), mi = at<KWO_LONG>(m, i);
    const double xi = type == TYP_DOUBLE ? at<double>(x, i) : at<float>(x, i);
    if (li < 0) nr_error("Argument L must be greater than or equal to zero");
    if (mi > li || -mi > li) nr_error("Argument M must be in the range [-L, L]");
    if (std::fabs(xi) > 1) nr_error("Argument X must be in the range [0.0, 1.0]");
  }
  if (type == TYP_DOUBLE)
    for_elements(bc.count, [&](KWO_MEMINT i) {
      values<double>(out)[i] = plgndr<double>(at<KWO_LONG>(l, i), at<KWO_LONG>(m, i), at<double>(x, i));
    });
  else
    for_elements(bc.count, [&](KWO_MEMINT i) {
      values<float>(out)[i] = plgndr<float>(at<KWO_LONG>(l, i), at<KWO_LONG>(m, i), at<float>(x, i));
    });
  return result_of(out);
}

// ---- NR_BETA ----

double gammln(double xx) {
  // Log of the gamma function by a Lanczos series, meant for positive xx. The table is constant,
  // so pool threads can share it.
  static const double cof[6] = {76.18009172947146,     -86.50532032941678,    24.01409824083091,
                                -1.231739572450155,    0.001208650973866179, -5.395239384953e-06};
  double x = xx, y = xx, tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double ser = 1.000000000190015;
  // y is raised before each division, so the divisors are xx + 1 to xx + 6.
  for (int j = 0; j < 6; j++) ser += cof[j] / ++y;
  return -tmp + std::log(2.5066282746310007 * ser / x);
}

// Works with logarithms because the gamma values can overflow where their ratio is ordinary. For z
// = 2, w = 3 it is 1 * 2 / 24, about 0.0833.
double beta_d(double z, double w) { return std::exp(gammln(z) + gammln(w) - gammln(z + w)); }

float beta_f(float z, float w) {
  // The sum and each logarithm are rounded to float before they are combined, so results can
  // differ from beta_d in more than the last rounding.
  const float zw = z + w;
  const float g1 = static_cast<float>(gammln(z)), g2 = static_cast<float>(gammln(w)),
              g3 = static_cast<float>(gammln(zw));
  const float e = g1 + g2 - g3;
  return static_cast<float>(std::exp(static_cast<double>(e)));
}

KWO_VARIABLE *beta_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[2];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1]});
  Held z = convert(p[0], type), w = convert(p[1], type);
  const Broadcast bc({&z, &w});
  Held out = result_like(bc.shape ? *bc.shape : z, type);
  if (type == TYP_DOUBLE)
    for_elements(bc.count, [&](KWO_MEMINT i) { values<double>(out)[i] = beta_d(at<double>(z, i), at<double>(w, i)); });
  else
    for_elements(bc.count, [&](KWO_MEMINT i) { values<float>(out)[i] = beta_f(at<float>(z, i), at<float>(w, i)); });
  return result_of(out);
}

}  // namespace

void register_spline(void) {
  // Old and new spline names share one routine. The two numbers are the least and most plain
  // arguments, so LEGENDRE may be called without M.
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(legendre_rtn, "LEGENDRE", 2, 3, 0),
      NR_FUN(beta_rtn, "NR_BETA", 2, 2, 0),
      NR_FUN(spl_init_rtn, "NR_SPLINE", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(spl_interp_rtn, "NR_SPLINT", 4, 4, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(spl_init_rtn, "SPL_INIT", 2, 2, 0),
      NR_FUN(spl_interp_rtn, "SPL_INTERP", 4, 4, 0),
  };
  NR_ADD(functions, 1);
}

}  // namespace kwo_nr
