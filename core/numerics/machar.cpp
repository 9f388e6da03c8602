// Machine constants: the MACHAR algorithm (ACM 665) run once at start-up in
// single and double precision, and the MACHAR routine that returns a copy.
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "runtime/areas.h"

extern "C" {
// Both records have static storage and so start as zeros. machar_rtn relies on this: an ibeta of 0
// means KWO_MacharInit has not run yet.
KWO_MACHAR_F KWO_MacharFloat;
KWO_MACHAR_D KWO_MacharDouble;
}

namespace {

// Every intermediate goes through a volatile store so that comparisons see
// values rounded to the working precision T.
template <class T>
inline T st(T v) {
  volatile T s = v;
  return s;
}

// Finds every constant by experiment, so the order matters: the radix and digit count feed the
// rounding tests, those feed the epsilons, and the exponent range needs all of them. In IEEE
// single precision the steps give radix 2, 24 digits, irnd 5, eps 2^-23, epsneg 2^-24, minexp -126
// and maxexp 128.
template <class T>
void machar(KWO_LONG *ibeta, KWO_LONG *it, KWO_LONG *irnd, KWO_LONG *ngrd, KWO_LONG *machep, KWO_LONG *negep,
            KWO_LONG *iexp, KWO_LONG *minexp, KWO_LONG *maxexp, T *eps, T *epsneg, T *xmin, T *xmax) {
  const T one = 1, zero = 0, two = one + one;
  T a = one, b, beta, betain, betah, t, y, z, temp, temp1, tempa;
  // Radix: grow a until adding 1 is lost, then find the step that shows.
  do {
    // In single precision a stops at 2^24, where a + 1 rounds back to a and temp1 becomes 0.
    a = st<T>(a + a);
    temp = st<T>(a + one);
    temp1 = st<T>(temp - a);
  } while (st<T>(temp1 - one) == zero);
  b = one;
  int itemp;
  do {
    // The smallest power of two that changes a reveals the spacing of numbers there, which is the
    // radix. With a = 2^24, b = 2 already gives 2^24 + 2, so itemp is 2.
    b = st<T>(b + b);
    temp = st<T>(a + b);
    itemp = static_cast<int>(st<T>(temp - a));
  } while (itemp == 0);
  *ibeta = itemp;
  beta = static_cast<T>(*ibeta);
  // Digits of the significand.
  *it = 0;
  b = one;
  do {
    ++*it;
    b = st<T>(b * beta);
    temp = st<T>(b + one);
    temp1 = st<T>(temp - b);
  } while (st<T>(temp1 - one) == zero);
  // Rounding.
  *irnd = 0;
  // Half a radix step is added to a and then to its neighbour a + beta. Under round-to-even the
  // first sum falls back to a, but the second, 2^24 + 2 + 1, goes up to 2^24 + 4, so irnd becomes
  // 2.
  betah = st<T>(beta / two);
  temp = st<T>(a + betah);
  if (st<T>(temp - a) != zero) *irnd = 1;
  tempa = st<T>(a + beta);
  temp = st<T>(tempa + betah);
  if (*irnd == 0 && st<T>(temp - tempa) != zero) *irnd = 2;
  // NEGEP and EPSNEG.
  *negep = *it + 3;
  betain = st<T>(one / beta);
  a = one;
  // Starts three digits below the expected answer and climbs by the radix until 1 - a differs from
  // 1. For 24 digits a goes from 2^-27 up to 2^-24.
  for (int i = 1; i <= *negep; i++) a = st<T>(a * betain);
  b = a;
  for (;;) {
    temp = st<T>(one - a);
    if (st<T>(temp - one) != zero) break;
    a = st<T>(a * beta);
    --*negep;
  }
  *negep = -*negep;
  *epsneg = a;
  // MACHEP and EPS.
  *machep = -*it - 3;
  // b still holds the small starting power, so the search above 1 begins afresh. The spacing above
  // 1 is wider than below it, so this search ends one step later, at 2^-23.
  a = b;
  for (;;) {
    temp = st<T>(one + a);
    if (st<T>(temp - one) != zero) break;
    a = st<T>(a * beta);
    ++*machep;
  }
  *eps = a;
  // Guard digits.
  *ngrd = 0;
  temp = st<T>(one + *eps);
  if (*irnd == 0 && st<T>(st<T>(temp * one) - one) != zero) *ngrd = 1;
  // Smallest power of the radix by repeated squaring.
  int i = 0, k = 1;
  z = betain;
  t = st<T>(one + *eps);
  int nxres = 0;
  for (;;) {
    // y trails z by one squaring and keeps the last value before trouble, with y equal to beta^-k.
    // The loop ends when z vanishes, stops shrinking or can no longer carry the factor 1 + eps. In
    // single precision z = 2^-128 fails, leaving y = 2^-64, k = 64 and i = 6.
    y = z;
    z = st<T>(y * y);
    a = st<T>(z * one);
    temp = st<T>(z * t);
    if (st<T>(a + a) == zero || std::fabs(z) >= y) break;
    temp1 = st<T>(temp * betain);
    if (st<T>(temp1 * beta) == z) break;
    i++;
    k += k;
  }
  int mx;
  if (*ibeta != 10) {
    *iexp = i + 1;
    mx = k + k;
  } else {
    *iexp = 2;
    int iz = *ibeta;
    while (k >= iz) {
      iz *= *ibeta;
      ++*iexp;
    }
    mx = iz + iz - 1;
  }
  // Walk down to the smallest number, noting gradual underflow.
  for (;;) {
    *xmin = y;
    // Continues from y one radix step at a time, with k counting the exponent. At 2^-126 halving
    // and doubling temp loses its last digit although temp itself still differs from y. That marks
    // gradual underflow, so nxres becomes 3 and the walk stops at the smallest normal number.
    y = st<T>(y * betain);
    a = st<T>(y * one);
    temp = st<T>(y * t);
    if (st<T>(a + a) != zero && std::fabs(y) < *xmin) {
      k++;
      temp1 = st<T>(temp * betain);
      if (st<T>(temp1 * beta) == y && temp != y) {
        nxres = 3;
        *xmin = y;
        break;
      }
    } else {
      break;
    }
  }
  *minexp = -k;
  // The exponent range seen so far is too small when k has nearly reached mx, so one more exponent
  // bit is counted. With mx = 128 and k = 126 the test is 128 <= 249, giving mx = 256 and iexp =
  // 8.
  if (mx <= k + k - 3 && *ibeta != 10) {
    mx += mx;
    ++*iexp;
  }
  *maxexp = mx + *minexp;
  *irnd += nxres;
  // These corrections run in sequence, each on the result of the last. In single precision 256 -
  // 126 = 130 drops by 2 to 128 because irnd is 5, and the later tests leave it there.
  if (*irnd >= 2) *maxexp -= 2;
  i = *maxexp + *minexp;
  if (*ibeta == 2 && i == 0) --*maxexp;
  if (i > 20) --*maxexp;
  if (st<T>(y * one) != y) *maxexp -= 2;
  // Largest number.
  *xmax = st<T>(one - *epsneg);
  if (st<T>(*xmax * one) != *xmax) *xmax = st<T>(one - st<T>(beta * *epsneg));
  *xmax = st<T>(*xmax / st<T>(st<T>(st<T>(*xmin * beta) * beta) * beta));
  // xmax starts as the largest fraction below 1 divided by xmin * beta^3, which cannot overflow,
  // and is then scaled up. In single precision that is (1 - 2^-24) * 2^123, doubled 5 times to
  // reach (1 - 2^-24) * 2^128.
  i = *maxexp + *minexp + 3;
  for (int j = 1; j <= i; j++) {
    if (*ibeta == 2)
      *xmax = st<T>(*xmax + *xmax);
    else
      *xmax = st<T>(*xmax * beta);
  }
}

// Copies a record into a one-element structure of the given definition, tag
// by tag at the offsets the definition assigns.
template <class R, class F>
void fill_struct(KWO_STRUCTDEF *def, char *data, const R &rec) {
  // The order of both arrays must match the tag order of the definition: integer tags 0 to 8
  // first, then the four reals at 9 to 12. F must also have the size of the definition's real
  // tags, since the bytes are copied without conversion.
  const KWO_LONG longs[9] = {rec.ibeta, rec.it, rec.irnd, rec.ngrd, rec.machep,
                             rec.negep, rec.iexp, rec.minexp, rec.maxexp};
  const F reals[4] = {rec.eps, rec.epsneg, rec.xmin, rec.xmax};
  for (int i = 0; i < 9; i++)
    std::memcpy(data + KWO_StructTagInfoByIndex(def, i, MSG_LONGJMP, nullptr), &longs[i], sizeof(KWO_LONG));
  for (int i = 0; i < 4; i++)
    std::memcpy(data + KWO_StructTagInfoByIndex(def, 9 + i, MSG_LONGJMP, nullptr), &reals[i], sizeof(F));
}

KWO_VARIABLE *machar_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  // One check serves both records, because KWO_MacharInit fills the single-precision one last.
  if (KWO_MacharFloat.ibeta == 0)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "nr_driv - Machar structs not inited.");
  int dbl_given = 0, dbl = 0;
  KWO_EzProcessKeywords(argc, argv, argk, nullptr, &dbl_given, &dbl);
  KWO_VARIABLE *res = nullptr;
  if (dbl) {
    KWO_STRUCTDEF *def = KWO_StructDefDmachar();
    char *data = KWO_MakeTempStructVector(def, 1, &res, 1);
    fill_struct<KWO_MACHAR_D, double>(def, data, KWO_MacharDouble);
  } else {
    KWO_STRUCTDEF *def = KWO_StructDefMachar();
    char *data = KWO_MakeTempStructVector(def, 1, &res, 1);
    fill_struct<KWO_MACHAR_F, float>(def, data, KWO_MacharFloat);
  }
  return res;
}

}  // namespace

extern "C" {

void machar_d(KWO_LONG *ibeta, KWO_LONG *it, KWO_LONG *irnd, KWO_LONG *ngrd, KWO_LONG *machep, KWO_LONG *negep,
              KWO_LONG *iexp, KWO_LONG *minexp, KWO_LONG *maxexp, double *eps, double *epsneg, double *xmin,
              double *xmax) {
  machar<double>(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp, eps, epsneg, xmin, xmax);
}

void machar_f(KWO_LONG *ibeta, KWO_LONG *it, KWO_LONG *irnd, KWO_LONG *ngrd, KWO_LONG *machep, KWO_LONG *negep,
              KWO_LONG *iexp, KWO_LONG *minexp, KWO_LONG *maxexp, float *eps, float *epsneg, float *xmin,
              float *xmax) {
  machar<float>(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp, eps, epsneg, xmin, xmax);
}

void KWO_MacharInit(void) {
  const int all = ~0;
  // Exceptions already raised by the program are collected first so that they can be put back
  // after the probing arithmetic.
  int pending = KWO_ExceptCheckFPE(0, 0, 1, all);
  KWO_MACHAR_D &d = KWO_MacharDouble;
  machar_d(&d.ibeta, &d.it, &d.irnd, &d.ngrd, &d.machep, &d.negep, &d.iexp, &d.minexp, &d.maxexp, &d.eps,
           &d.epsneg, &d.xmin, &d.xmax);
  KWO_MACHAR_F &f = KWO_MacharFloat;
  machar_f(&f.ibeta, &f.it, &f.irnd, &f.ngrd, &f.machep, &f.negep, &f.iexp, &f.minexp, &f.maxexp, &f.eps,
           &f.epsneg, &f.xmin, &f.xmax);
  int raised = KWO_ExceptCheckFPE(0, 0, 1, all);
  // The underflow the search for XMIN raises is not the program's.
  int keep = pending | (raised & ~KWO_MATHERR_FLT_UNDERFLOW);
  if (keep) KWO_ExceptAddFPE(keep);
}

}  // extern "C"

void kwo_register_numerics_routines(void);

void kwo_register_machar_routines(void) {
  // Registering MACHAR also registers the other numerics routines, so a caller needs only this one
  // entry.
  kwo_register_numerics_routines();
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // Both names run the same entry; NR_MACHAR differs only in its obsolete flag.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(machar_rtn), "MACHAR", 0, 0, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(machar_rtn), "NR_MACHAR", 0, 0, F | KWO_SYSFUN_DEF_F_OBSOLETE, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
