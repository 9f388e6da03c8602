// SPHERE_HARM_FORWARD and SPHERE_HARM_INVERSE: spherical-harmonic analysis
// and synthesis on a longitude x colatitude grid, an FFT along longitude and
// sums over colatitude with fully normalised associated Legendre functions;
// the orders m >= 1 are split over the thread pool.
#include <cmath>
#include <cstring>
#include <vector>

#include "math/fft_int.h"

namespace kwo_math {

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

struct ShKw {
  int free_required;
  KWO_LONG lmax;
  KWO_LONG period;
  int nothread_given;
  KWO_LONG nothread;
};

KWO_KWDEF g_sh_kw[] = {
    {"LMAX", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(ShKw, lmax)},
    {"PERIOD", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(ShKw, period)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, KWO_KWF_ZERO, KWO_MT_GIVEN(ShKw, nothread_given), KWO_MT_OFF(ShKw, nothread)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Keywords read into plain values; the keyword storage is released at once so
// that the FFT call below may process keywords of its own.
ShKw process(int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *pargs[2]) {
  ShKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_sh_kw, pargs, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  kw.free_required = 0;
  if (kw.period == 0) kw.period = 1;
  return kw;
}

void check_period(const ShKw &kw) {
  if (kw.period < 0) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "PERIOD must be greater than zero.");
}

// Argument converted to the type; the caller frees the conversion. Both
// arguments are converted before any shape check, so an undefined or
// unconvertible argument is reported as such.
KWO_VARIABLE *matrix_arg(KWO_VARIABLE *v, int type, TmpGuard &g) {
  if ((v->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(v->type)) KWO_VarEnsureSimple(v);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  if (c != v) g.v = c;
  return c;
}

// The first argument must have two dimensions (named as the caller gave it).
void check_matrix(KWO_VARIABLE *given, KWO_VARIABLE *converted) {
  if (!(converted->flags & VAR_ARRAY) || converted->value.arr->n_dim != 2)
    KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(given));
}

// Cosines of the colatitudes as DOUBLE values (count in *n).
const double *costheta_arg(KWO_VARIABLE *v, TmpGuard &g, KWO_MEMINT *n) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_DOUBLE);
  if (c != v) g.v = c;
  char *data;
  KWO_VarGetData(c, n, &data, 1);
  return reinterpret_cast<const double *>(data);
}

// FFT along the first dimension through the routine's own entry.
KWO_VARIABLE *fft_dim1(KWO_VARIABLE *x, bool inverse) {
  KWO_VARIABLE *one = KWO_GettmpLong(1);
  TmpGuard og{one};
  KWO_VARIABLE *args[3] = {x, one, one};
  static char fwd[] = "\0DIMENSION";
  static char inv[] = "\0DIMENSION\0INVERSE";
  return fft_rtn(inverse ? 3 : 2, args, inverse ? inv : fwd);
}

// Shared tables: sectoral factors A[m], sines, and the order ranges of the threads.
struct Legendre {
  KWO_LONG lmax = 0, period = 1;
  KWO_MEMINT nth = 0;
  const double *x = nullptr;
  std::vector<double> A, s;
};

void make_tables(Legendre &lg) {
  lg.A.resize(static_cast<size_t>(lg.lmax) + 1);
  lg.A[0] = 1.0 / std::sqrt(4.0 * kPi);
  for (KWO_LONG m = 1; m <= lg.lmax; m++)
    lg.A[static_cast<size_t>(m)] = -lg.A[static_cast<size_t>(m - 1)] * std::sqrt(1.0 + 1.0 / (2.0 * m));
  lg.s.resize(static_cast<size_t>(lg.nth));
  for (KWO_MEMINT j = 0; j < lg.nth; j++) {
    const double v = 1.0 - lg.x[j] * lg.x[j];
    lg.s[static_cast<size_t>(j)] = v > 0 ? std::sqrt(v) : 0.0;
  }
}

// Visits P-bar(l, m)(x_j) for l = m..lmax at every colatitude j, orders m in
// [m_lo, m_hi] that are multiples of PERIOD: visit(m, j, l, value). pmm holds
// P-bar(m, m) per colatitude and is advanced from order 1 up to m_lo first.
// work: nth + 2 (lmax + 1) doubles of the calling thread.
template <class Visit>
void legendre_orders(const Legendre &lg, KWO_LONG m_lo, KWO_LONG m_hi, double *work, Visit &&visit) {
  const KWO_MEMINT n = lg.nth;
  const KWO_LONG L = lg.lmax;
  double *pmm = work, *a = work + n, *b = a + L + 1;
  for (KWO_MEMINT j = 0; j < n; j++) pmm[j] = lg.A[0];
  for (KWO_LONG m = 1; m <= m_hi; m++) {
    const double ratio = lg.A[static_cast<size_t>(m)] / lg.A[static_cast<size_t>(m - 1)];
    // Values that would fall into the subnormal range are flushed to zero
    // (they contribute nothing and would raise the underflow flag).
    for (KWO_MEMINT j = 0; j < n; j++) {
      double &v = pmm[j];
      v = std::fabs(v) < 1e-250 ? 0.0 : v * lg.s[static_cast<size_t>(j)] * ratio;
    }
    if (m < m_lo || m % lg.period) continue;
    const double dm = m;
    for (KWO_LONG l = m + 2; l <= L; l++) {
      const double dl = l, l2 = dl * dl - dm * dm;
      a[l] = std::sqrt((4.0 * dl * dl - 1.0) / l2);
      b[l] =
          std::sqrt(((dl - 1.0) * (dl - 1.0) - dm * dm) * (2.0 * dl + 1.0) / ((2.0 * dl - 3.0) * l2));
    }
    const double c1 = std::sqrt(2.0 * dm + 3.0);
    for (KWO_MEMINT j = 0; j < n; j++) {
      const double xj = lg.x[j];
      double p2 = pmm[j];
      visit(m, j, m, p2);
      if (m + 1 > L) continue;
      double p1 = c1 * xj * p2;
      visit(m, j, m + 1, p1);
      for (KWO_LONG l = m + 2; l <= L; l++) {
        const double p = a[l] * xj * p1 - b[l] * p2;
        visit(m, j, l, p);
        p2 = p1;
        p1 = p;
      }
    }
  }
}

// Order 0 (on the calling thread): P-bar(l, 0)(x_j) for every j and l.
template <class Visit>
void legendre_order0(const Legendre &lg, Visit &&visit) {
  const double p00 = 1.0 / std::sqrt(4.0 * kPi);
  for (KWO_MEMINT j = 0; j < lg.nth; j++) {
    const double xj = lg.x[j];
    double p2 = p00, p1 = std::sqrt(3.0) * xj * p00;
    visit(j, 0, p2);
    if (lg.lmax < 1) continue;
    visit(j, 1, p1);
    for (KWO_LONG l = 2; l <= lg.lmax; l++) {
      const double dl = l;
      const double p = std::sqrt(4.0 - 1.0 / (dl * dl)) * xj * p1 -
                       std::sqrt((2.0 * dl + 1.0) / (2.0 * dl - 3.0)) * (1.0 - 1.0 / dl) * p2;
      visit(j, l, p);
      p2 = p1;
      p1 = p;
    }
  }
}

// Order ranges of the threads, balanced by the work (lmax + 1 - m) per order.
std::vector<KWO_LONG> order_ranges(KWO_LONG lmax, KWO_LONG period, bool nothread) {
  const KWO_LONG64 W = period == 1 ? KWO_LONG64{lmax} * (lmax + 1) / 2 : KWO_LONG64{lmax} * (lmax / period - 1) / 2;
  int T = pool_threads();
  if (nothread || T < 1 || W / T < 200) T = 1;
  std::vector<KWO_LONG> start{1};
  if (T > 1) {
    const KWO_LONG64 H = W / T;
    KWO_LONG64 sum = 0;
    for (KWO_LONG m = 1; m <= lmax && static_cast<int>(start.size()) < T; m++) {
      if (m % period == 0) sum += lmax + 1 - m;
      if (sum >= H) {
        start.push_back(m + 1);
        sum = 0;
      }
    }
  }
  start.push_back(lmax + 1);
  return start;
}

// Runs body(first order, last order, work vector) for every thread's range;
// the work vectors come from one temporary made on the calling thread.
template <class Body>
void run_orders(const Legendre &lg, bool nothread, Body &&body) {
  const std::vector<KWO_LONG> st = order_ranges(lg.lmax, lg.period, nothread);
  const auto T = static_cast<KWO_MEMINT>(st.size() - 1);
  const KWO_MEMINT per = lg.nth + 2 * (KWO_MEMINT{lg.lmax} + 1);
  KWO_VARIABLE *wv = nullptr;
  auto *work = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, per * T, 1, &wv));
  TmpGuard wg{wv};
  parallel_for(static_cast<int>(T), T, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
    for (KWO_MEMINT t = lo; t < hi; t++)
      if (st[static_cast<size_t>(t)] <= st[static_cast<size_t>(t) + 1] - 1)
        body(st[static_cast<size_t>(t)], st[static_cast<size_t>(t) + 1] - 1, work + per * t);
  });
}

}  // namespace

KWO_VARIABLE *sphere_harm_forward_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  const ShKw kw = process(argc, argv, argk, pargs);
  TmpGuard dg, cg;
  KWO_VARIABLE *data = matrix_arg(pargs[0], TYP_DOUBLE, dg);
  KWO_MEMINT nth = 0;
  const double *x = costheta_arg(pargs[1], cg, &nth);
  check_matrix(pargs[0], data);
  const KWO_ARRAY *da = data->value.arr;
  const KWO_MEMINT nphi = da->dim[0];
  if (da->dim[1] != nth)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                "Array must have dimensions [nPhi, nTheta], where nTheta is length of Costheta.");
  const KWO_LONG64 lmax = kw.lmax ? kw.lmax : (2 * nth - 1) / 3;
  if (lmax < 2 || lmax > nth - 1)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                "LMAX must be between 2 and nTheta-1, where nTheta is the number of colatitudes.");
  check_period(kw);
  const KWO_LONG period = kw.period;
  if (lmax / period >= nphi)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "LMAX/PERIOD must be less than nPhi, the first dimension of Data.");

  KWO_VARIABLE *F = fft_dim1(data, false);
  TmpGuard fg{F != data ? F : nullptr};
  const auto *Fd = reinterpret_cast<const KWO_DCOMPLEX *>(F->value.arr->data);

  Legendre lg;
  lg.lmax = static_cast<KWO_LONG>(lmax);
  lg.period = period;
  lg.nth = nth;
  lg.x = x;
  make_tables(lg);
  // Gauss-Legendre weights times 2 pi: 4 pi (1 - x^2) / (n P(n-1)(x))^2.
  std::vector<double> wt(static_cast<size_t>(nth));
  for (KWO_MEMINT j = 0; j < nth; j++) {
    double p0 = 1.0, p1 = x[j];
    if (nth - 1 == 0) p1 = 1.0;
    for (KWO_MEMINT i = 2; i <= nth - 1; i++) {
      const double di = static_cast<double>(i);
      const double p = (2.0 - 1.0 / di) * x[j] * p1 - (1.0 - 1.0 / di) * p0;
      p0 = p1;
      p1 = p;
    }
    const double d = static_cast<double>(nth) * p1;
    wt[static_cast<size_t>(j)] = 4.0 * kPi * (1.0 - x[j] * x[j]) / (d * d);
  }
  const KWO_MEMINT L1 = lmax + 1;
  const KWO_MEMINT dims[2] = {L1, lmax / period + 1};
  KWO_VARIABLE *res = nullptr;
  auto *C = reinterpret_cast<KWO_DCOMPLEX *>(KWO_MakeTempArray(TYP_DCOMPLEX, 2, dims, 0, &res));
  TmpGuard rg{res};
  legendre_order0(lg, [&](KWO_MEMINT j, KWO_LONG l, double p) {
    const KWO_DCOMPLEX f = Fd[nphi * j];
    const double w = wt[static_cast<size_t>(j)] * p;
    C[l].r += w * f.r;
    C[l].i += w * f.i;
  });
  run_orders(lg, kw.nothread != 0, [&](KWO_LONG lo, KWO_LONG hi, double *work) {
    legendre_orders(lg, lo, hi, work, [&](KWO_LONG m, KWO_MEMINT j, KWO_LONG l, double p) {
      const KWO_MEMINT col = m / period;
      const KWO_DCOMPLEX f = Fd[col + nphi * j];
      const double w = 2.0 * wt[static_cast<size_t>(j)] * p;
      KWO_DCOMPLEX &c = C[l + L1 * col];
      c.r += w * f.r;
      c.i += w * f.i;
    });
  });
  rg.v = nullptr;
  return res;
}

KWO_VARIABLE *sphere_harm_inverse_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  const ShKw kw = process(argc, argv, argk, pargs);
  TmpGuard dg, cg;
  KWO_VARIABLE *coef = matrix_arg(pargs[0], TYP_DCOMPLEX, dg);
  KWO_MEMINT nth = 0;
  const double *x = costheta_arg(pargs[1], cg, &nth);
  check_matrix(pargs[0], coef);
  const KWO_ARRAY *ca = coef->value.arr;
  const KWO_MEMINT L = ca->dim[0], ncol = ca->dim[1];
  const KWO_LONG64 lmax = kw.lmax ? kw.lmax : L - 1;
  if (lmax < 2 || lmax > L - 1)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                "LMAX must be between 2 and L-1, where L is the first dimension of the input array.");
  check_period(kw);
  const KWO_LONG period = kw.period;
  const KWO_MEMINT nphi = 2 * nth / period;
  if (lmax / period >= ncol || lmax / period >= nphi)
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                "LMAX/PERIOD must be less than the second dimension of the input array and than 2*nTheta/PERIOD.");
  const auto *Cd = reinterpret_cast<const KWO_DCOMPLEX *>(ca->data);
  Legendre lg;
  lg.lmax = static_cast<KWO_LONG>(lmax);
  lg.period = period;
  lg.nth = nth;
  lg.x = x;
  make_tables(lg);
  const KWO_MEMINT dims[2] = {nphi, nth};
  KWO_VARIABLE *G = nullptr;
  auto *Gd = reinterpret_cast<KWO_DCOMPLEX *>(KWO_MakeTempArray(TYP_DCOMPLEX, 2, dims, 0, &G));
  TmpGuard gg{G};
  legendre_order0(lg, [&](KWO_MEMINT j, KWO_LONG l, double p) {
    KWO_DCOMPLEX &g = Gd[nphi * j];
    g.r += Cd[l].r * p;
    g.i += Cd[l].i * p;
  });
  run_orders(lg, kw.nothread != 0, [&](KWO_LONG lo, KWO_LONG hi, double *work) {
    legendre_orders(lg, lo, hi, work, [&](KWO_LONG m, KWO_MEMINT j, KWO_LONG l, double p) {
      const KWO_MEMINT col = m / period;
      KWO_DCOMPLEX &g = Gd[col + nphi * j];
      const KWO_DCOMPLEX c = Cd[l + L * col];
      g.r += c.r * p;
      g.i += c.i * p;
    });
  });
  KWO_VARIABLE *T = fft_dim1(G, true);
  if (T != G) {
    gg.v = T;
    KWO_Deltmp(G);
  }
  KWO_VARIABLE *res = KWO_VarTypeConvert(T, TYP_DOUBLE);
  return res;
}

}  // namespace kwo_math
