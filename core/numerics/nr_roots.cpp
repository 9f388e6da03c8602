// Roots of polynomials with real or complex coefficients by Laguerre's method
// with deflation and polishing: FZ_ROOTS (alias NR_ZROOTS) and the older
// procedure ZROOTS.
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// Array data of complex variables is accessed directly as Cx, so the struct must stay exactly a
// real part followed by an imaginary part.
template <class T>
struct Cx {
  T r, i;
};

// Dividing by the larger part avoids squaring large values. For 3 + 4i, t = 0.75 and the result is
// 4 * 1.25 = 5. The zero tests prevent 0 / 0.
template <class T>
T cabs_(Cx<T> z) {
  const T x = std::fabs(z.r), y = std::fabs(z.i);
  if (x == 0) return y;
  if (y == 0) return x;
  if (x > y) {
    const T t = y / x;
    return x * static_cast<T>(std::sqrt(T(1) + t * t));
  }
  const T t = x / y;
  return y * static_cast<T>(std::sqrt(T(1) + t * t));
}
template <class T>
Cx<T> cadd(Cx<T> a, Cx<T> b) {
  return {a.r + b.r, a.i + b.i};
}
template <class T>
Cx<T> csub(Cx<T> a, Cx<T> b) {
  return {a.r - b.r, a.i - b.i};
}
template <class T>
Cx<T> cmul(Cx<T> a, Cx<T> b) {
  return {a.r * b.r - a.i * b.i, a.i * b.r + a.r * b.i};
}
// Scaling by the larger part of b keeps |r| <= 1 and avoids forming |b|^2, which could overflow. b
// must not be zero.
template <class T>
Cx<T> cdiv(Cx<T> a, Cx<T> b) {
  if (std::fabs(b.r) >= std::fabs(b.i)) {
    const T r = b.i / b.r, den = b.r + r * b.i;
    return {(a.r + r * a.i) / den, (a.i - r * a.r) / den};
  }
  const T r = b.r / b.i, den = b.i + r * b.r;
  return {(a.r * r + a.i) / den, (a.i * r - a.r) / den};
}
// Principal square root, with a real part >= 0. w is sqrt((|z| + |z.r|) / 2), a sum without
// cancellation; the other part follows by division. For -4, w = 2 and the result is 0 + 2i.
template <class T>
Cx<T> csqrt_(Cx<T> z) {
  if (z.r == 0 && z.i == 0) return {0, 0};
  const T x = std::fabs(z.r), y = std::fabs(z.i);
  T w;
  if (x >= y) {
    const T r = y / x;
    w = static_cast<T>(std::sqrt(x) * std::sqrt(T(0.5) * (T(1) + std::sqrt(T(1) + r * r))));
  } else {
    const T r = x / y;
    w = static_cast<T>(std::sqrt(y) * std::sqrt(T(0.5) * (r + std::sqrt(T(1) + r * r))));
  }
  if (z.r >= 0) return {w, z.i / (T(2) * w)};
  const T wi = z.i >= 0 ? w : -w;
  return {z.i / (T(2) * wi), wi};
}
template <class T>
Cx<T> cscale(T s, Cx<T> a) {
  return {s * a.r, s * a.i};
}

// Laguerre's method on a[0..m] (ascending powers) from x.
template <class T>
void laguer(const Cx<T> *a, int m, Cx<T> *x) {
  // Every tenth iteration takes a fraction of the step to break a cycle: 0.5 at iteration 10, up
  // to 1.0 at 80. Raising the limit of 80 needs a longer table.
  static const T frac[9] = {T(0.0), T(0.5), T(0.25), T(0.75), T(0.13), T(0.38), T(0.62), T(0.88), T(1.0)};
  const T epss = sizeof(T) == sizeof(float) ? T(1.0e-5) : T(1.0e-10);
  for (int iter = 1; iter <= 80; iter++) {
    Cx<T> b = a[m], d = {0, 0}, f = {0, 0};
    T err = cabs_(b);
    const T abx = cabs_(*x);
    for (int j = m - 1; j >= 0; j--) {
      // Horner's scheme for b = p(x), d = p'(x) and f = p''(x) / 2. The order matters, as f uses
      // the old d and d the old b.
      f = cadd(cmul(*x, f), d);
      d = cadd(cmul(*x, d), b);
      b = cadd(cmul(*x, b), a[j]);
      err = cabs_(b) + abx * err;
    }
    err *= epss;
    // Stops once |p(x)| is within the estimated rounding error. An exact root also returns here,
    // before the divisions by b.
    if (cabs_(b) <= err) return;
    const Cx<T> g = cdiv(d, b), g2 = cmul(g, g);
    const Cx<T> h = csub(g2, cscale(T(2), cdiv(f, b)));
    const Cx<T> sq = csqrt_(cscale(static_cast<T>(m - 1), csub(cscale(static_cast<T>(m), h), g2)));
    Cx<T> gp = cadd(g, sq);
    const Cx<T> gm = csub(g, sq);
    const T abp = cabs_(gp), abm = cabs_(gm);
    // The larger denominator gives the smaller step, towards the nearer root.
    if (abp < abm) gp = gm;
    const T mx = abp > abm ? abp : abm;
    // Both denominators vanish for x^3 - 1 at x = 0, for instance. The step then has length 1 +
    // |x| and an angle of iter radians, to leave that point.
    const Cx<T> dx = mx > 0 ? cdiv(Cx<T>{static_cast<T>(m), 0}, gp)
                            : cscale(T(1) + abx, Cx<T>{static_cast<T>(std::cos(static_cast<double>(iter))),
                                                      static_cast<T>(std::sin(static_cast<double>(iter)))});
    const Cx<T> x1 = csub(*x, dx);
    if (x->r == x1.r && x->i == x1.i) return;
    if (iter % 10)
      *x = x1;
    else
      *x = csub(*x, cscale(frac[iter / 10], dx));
  }
  nr_error("too many iterations in laguer");
}

template <class T>
void zroots(const Cx<T> *a, int m, Cx<T> *roots, bool polish, T eps) {
  // Deflation overwrites this copy; the original coefficients are needed for polishing.
  std::vector<Cx<T>> ad(a, a + m + 1);
  for (int j = m; j >= 1; j--) {
    Cx<T> x = {0, 0};
    laguer(ad.data(), j, &x);
    // With eps = 2e-6, 1 + 3e-6i becomes real because 3e-6 <= 4e-6.
    if (std::fabs(x.i) <= T(2) * eps * std::fabs(x.r)) x.i = 0;
    roots[j - 1] = x;
    Cx<T> b = ad[j];
    // Synthetic division by (z - x), dropping the remainder. For 2 - 3z + z^2 and root 1, ad
    // becomes -2, 1, that is z - 2.
    for (int jj = j - 1; jj >= 0; jj--) {
      const Cx<T> c = ad[jj];
      ad[jj] = b;
      b = cadd(cmul(x, b), c);
    }
  }
  // Polishing against the full polynomial removes error built up by successive deflations.
  if (polish)
    for (int j = 0; j < m; j++) laguer(a, m, &roots[j]);
  // Insertion sort by ascending real part, done last because polishing can move the roots.
  for (int j = 1; j < m; j++) {
    const Cx<T> x = roots[j];
    int i = j - 1;
    for (; i >= 0; i--) {
      if (roots[i].r <= x.r) break;
      roots[i + 1] = roots[i];
    }
    roots[i + 1] = x;
  }
}

// Degrees above this are refused (the roots are stored with int indices).
constexpr KWO_MEMINT kMaxDegree = 1 << 30;

struct FzKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  double eps;
  KWO_LONG no_polish;
};
KWO_KWDEF g_fz_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(FzKw, double_given), KWO_NR_OFF(FzKw, dbl)},
    {"EPS", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(FzKw, eps)},
    {"NO_POLISH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(FzKw, no_polish)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *fz_roots_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  FzKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.eps = 2e-6;
  KWO_VARIABLE *p[1];
  KWO_KWProcessByOffset(argc, argv, argk, g_fz_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 0, "C", &n, nullptr);
  if (n < 2) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(p[0]));
  if (n - 1 > kMaxDegree) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "C");
  int type = (p[0]->type == TYP_DOUBLE || p[0]->type == TYP_DCOMPLEX) ? TYP_DCOMPLEX : TYP_COMPLEX;
  // An explicit DOUBLE overrides the input type both ways: DOUBLE=0 gives single precision even
  // for double coefficients.
  if (kw.double_given) type = kw.dbl ? TYP_DCOMPLEX : TYP_COMPLEX;
  Held c = convert(p[0], type);
  const int m = static_cast<int>(n - 1);
  Held roots = make_vector(type, m);
  if (type == TYP_DCOMPLEX)
    zroots<double>(c.data<Cx<double>>(), m, roots.data<Cx<double>>(), !kw.no_polish, kw.eps);
  else
    zroots<float>(c.data<Cx<float>>(), m, roots.data<Cx<float>>(), !kw.no_polish, static_cast<float>(kw.eps));
  return result_of(roots);
}

void zroots_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_EZ_ARG d[3] = {ez_in(KWO_EZ_DIM_MASK(1), TYP_COMPLEX), ez_out(), ez_in(KWO_EZ_DIM_MASK(0), TYP_LONG)};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0];
  if (n < 2) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(argv[0]));
  if (n - 1 > kMaxDegree) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "A");
  // Polishing is the default; the argc test also keeps d[2] from being read when the third
  // argument is absent.
  const bool polish = argc < 3 || d[2].uargv->value.l != 0;
  const int m = static_cast<int>(n - 1);
  Held roots = make_vector(TYP_COMPLEX, m);
  zroots<float>(reinterpret_cast<Cx<float> *>(d[0].uargv->value.arr->data), m, roots.data<Cx<float>>(), polish,
                2e-6f);
  roots.store_into(argv[1]);
  cl.finish();
}

}  // namespace

void register_roots(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(fz_roots_rtn, "FZ_ROOTS", 1, 1, 0),
      NR_FUN(fz_roots_rtn, "NR_ZROOTS", 1, 1, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_PLAIN(zroots_rtn, "ZROOTS", 2, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
