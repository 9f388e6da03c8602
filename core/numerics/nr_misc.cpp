// Linear programming by the two-phase simplex method (SIMPLEX), the
// Lomb-Scargle periodogram of unevenly sampled data (LNP_TEST) and the
// Daubechies wavelet transform of arrays of any rank (WTN, alias NR_WTN).
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// ---- SIMPLEX ----

template <class T>
struct Tableau {
  // Row 1 holds the objective, rows 2..m+1 the constraints and row m+2 the auxiliary objective of
  // phase one. Column 1 holds the constants. Hence constraint i is at row i + 1 and nonbasic
  // column k at column k + 1 throughout.
  Mat1<T> a;
  KWO_MEMINT m, n;
  // Entries within eps of zero count as zero in the pivot tests.
  T eps;
  // Columns that may still enter the basis. Phase one removes the column of an equality
  // constraint's artificial variable once that variable has left.
  std::vector<KWO_LONG64> l1;  // 1-based entries in l1[1..nl1]
  KWO_MEMINT nl1 = 0;

  // Column of row r with the largest (absolute) entry among l1.
  void pick(KWO_MEMINT r, bool absolute, KWO_MEMINT *kp, T *bmax) const {
    // kp stays as it was here; callers must look at bmax first and treat a value up to eps as no
    // candidate.
    if (nl1 <= 0) {
      *bmax = 0;
      return;
    }
    *kp = l1[1];
    *bmax = a(r, *kp + 1);
    for (KWO_MEMINT k = 2; k <= nl1; k++) {
      const T v = a(r, l1[k] + 1);
      // The absolute form compares magnitudes, but bmax keeps its sign. The strict test below
      // leaves ties with the earlier entry of l1.
      const T test = absolute ? std::fabs(v) - std::fabs(*bmax) : v - *bmax;
      if (test > 0) {
        *bmax = v;
        *kp = l1[k];
      }
    }
  }

  // Answers the constraint that limits the growth of variable kp most, or 0 when none does.
  // Coefficients are stored negated, so just negative entries limit it: a constant 6 with entry -2
  // allows growth to 3, a constant 4 with entry -1 allows 4, and the first row wins.
  KWO_MEMINT ratio(KWO_MEMINT kp) const {
    KWO_MEMINT i = 1;
    for (; i <= m; i++)
      if (a(i + 1, kp + 1) < -eps) break;
    if (i > m) return 0;
    T q1 = -a(i + 1, 1) / a(i + 1, kp + 1);
    KWO_MEMINT ip = i;
    for (i = ip + 1; i <= m; i++) {
      if (!(a(i + 1, kp + 1) < -eps)) continue;
      const T q = -a(i + 1, 1) / a(i + 1, kp + 1);
      if (q < q1) {
        ip = i;
        q1 = q;
      } else if (q == q1) {
        // Equal ratios mean a degenerate step. The rows are then compared by their ratios in the
        // following columns until two differ, which keeps the method from cycling through the same
        // bases.
        T qp = 0, q0 = 0;
        for (KWO_MEMINT k = 1; k <= n; k++) {
          qp = -a(ip + 1, k + 1) / a(ip + 1, kp + 1);
          q0 = -a(i + 1, k + 1) / a(i + 1, kp + 1);
          if (q0 != qp) break;
        }
        if (q0 < qp) ip = i;
      }
    }
    return ip;
  }

  // Exchanges basic variable ip with nonbasic variable kp. i1 bounds the rows that are updated: m
  // + 1 in phase one, to carry the auxiliary row along, and m in phase two.
  void pivot(KWO_MEMINT i1, KWO_MEMINT ip, KWO_MEMINT kp) {
    const T piv = T(1) / a(ip + 1, kp + 1);
    for (KWO_MEMINT ii = 1; ii <= i1 + 1; ii++) {
      if (ii - 1 == ip) continue;
      // The pivot column is scaled first because the row update below uses the scaled value. With
      // pivot -2, pivot row constant 6 and objective coefficient 4, it becomes -2, and the
      // objective constant 0 rises by 12, which is 4 times the new value 3.
      a(ii, kp + 1) *= piv;
      for (KWO_MEMINT kk = 1; kk <= n + 1; kk++)
        if (kk - 1 != kp) a(ii, kk) -= a(ip + 1, kk) * a(ii, kp + 1);
    }
    // The pivot row comes last, since the other rows need its old values; the pivot element itself
    // ends as the reciprocal.
    for (KWO_MEMINT kk = 1; kk <= n + 1; kk++)
      if (kk - 1 != kp) a(ip + 1, kk) *= -piv;
    a(ip + 1, kp + 1) = piv;
  }
};

// Status 0 optimum, 1 unbounded, 2 infeasible, 3 pivot limit.
template <class T>
int simplx(Tableau<T> &t, KWO_MEMINT m1, KWO_MEMINT m2, KWO_MEMINT m3, KWO_LONG64 *izrov, KWO_LONG64 *iposv,
           int max_pivots) {
  const KWO_MEMINT m = t.m, n = t.n;
  const Mat1<T> &a = t.a;
  const T eps = t.eps;
  if (m != m1 + m2 + m3) nr_error("Number of Constraint equations does not agree with M1+M2+M3");
  t.l1.assign(static_cast<size_t>(n) + 2, 0);
  t.nl1 = n;
  // Variables 1..n are the caller's and start nonbasic at zero; n + i is the one added for
  // constraint i and starts basic. izrov and iposv keep these numbers through the exchanges.
  for (KWO_MEMINT k = 1; k <= n; k++) t.l1[k] = izrov[k - 1] = k;
  for (KWO_MEMINT i = 1; i <= m; i++) {
    // The starting basis takes its values from this column, so a negative entry would make it
    // invalid.
    if (a(i + 1, 1) < 0) nr_error("Constraint values (first column) must be nonnegative");
    iposv[i - 1] = n + i;
  }
  KWO_MEMINT kp = 0, ip = 0;
  T bmax = 0;
  // Phase one is needed just for >= and equality constraints; with m1 constraints alone the origin
  // is already feasible.
  if (m2 + m3) {
    // Set while the artificial variable of a >= constraint has not yet left the basis; element 0
    // is unused.
    std::vector<char> l3(static_cast<size_t>(m2) + 1, 1);
    for (KWO_MEMINT k = 1; k <= n + 1; k++) {
      T q1 = 0;
      // The auxiliary objective is minus the sum of the artificial variables. It reaches zero
      // exactly when a feasible point has been found.
      for (KWO_MEMINT i = m1 + 1; i <= m; i++) q1 += a(i + 1, k);
      a(m + 2, k) = -q1;
    }
    bool ended = false;
    for (int piv = 0; piv < max_pivots && !ended; piv++) {
      t.pick(m + 2, false, &kp, &bmax);
      bool found = false;
      // No column can raise the auxiliary objective and it is still negative, so the constraints
      // contradict each other.
      if (bmax <= eps && a(m + 2, 1) < -eps) return 2;
      if (bmax <= eps && a(m + 2, 1) <= eps) {
        // The auxiliary objective is zero, but an equality's artificial variable may still be
        // basic at value zero. Such a variable is exchanged out before phase one ends.
        for (ip = m1 + m2 + 1; ip <= m; ip++) {
          if (iposv[ip - 1] == ip + n) {
            t.pick(ip + 1, true, &kp, &bmax);
            if (bmax > eps) {
              found = true;
              break;
            }
          }
        }
        if (!found) {
          // Rows of >= constraints whose artificial variable stayed basic to the end change sign,
          // so that the row stands for the surplus variable in phase two.
          for (KWO_MEMINT i = m1 + 1; i <= m1 + m2; i++)
            if (l3[static_cast<size_t>(i - m1)] == 1)
              for (KWO_MEMINT k = 1; k <= n + 1; k++) a(i + 1, k) = -a(i + 1, k);
          ended = true;
          break;
        }
      } else {
        ip = t.ratio(kp);
        if (ip == 0) return 2;
      }
      t.pivot(m + 1, ip, kp);
      // Numbers above n + m1 + m2 belong to equality constraints. Once such a variable leaves, its
      // column is closed up out of l1 so that it cannot return.
      if (iposv[ip - 1] >= n + m1 + m2 + 1) {
        KWO_MEMINT k = 1;
        for (; k <= t.nl1; k++)
          if (t.l1[k] == kp) break;
        --t.nl1;
        for (KWO_MEMINT is = k; is <= t.nl1; is++) t.l1[is] = t.l1[is + 1];
      } else {
        // Position of the leaving variable among the >= constraints. With n = 2 and m1 = 1,
        // variable 4 gives 1; caller's variables and slacks give values below 1. On the first
        // departure the column is adjusted and negated, turning the artificial variable into the
        // surplus variable.
        const KWO_MEMINT kh = iposv[ip - 1] - m1 - n;
        if (kh >= 1 && l3[static_cast<size_t>(kh)]) {
          l3[static_cast<size_t>(kh)] = 0;
          a(m + 2, kp + 1) += 1;
          for (KWO_MEMINT i = 1; i <= m + 2; i++) a(i, kp + 1) = -a(i, kp + 1);
        }
      }
      std::swap(izrov[kp - 1], iposv[ip - 1]);
    }
    if (!ended) return 3;
  }
  // Phase two improves the real objective from the feasible basis. The pivot limit starts afresh,
  // so it applies to each phase separately.
  for (int piv = 0; piv < max_pivots; piv++) {
    t.pick(1, false, &kp, &bmax);
    if (bmax <= eps) return 0;
    ip = t.ratio(kp);
    // A column that improves the objective and is limited by no row means the objective has no
    // bound.
    if (ip == 0) return 1;
    t.pivot(m, ip, kp);
    std::swap(izrov[kp - 1], iposv[ip - 1]);
  }
  return 3;
}

struct SimplexKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  double eps;
  KWO_VARIABLE *status;
};
KWO_KWDEF g_simplex_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SimplexKw, double_given), KWO_NR_OFF(SimplexKw, dbl)},
    {"EPS", TYP_DOUBLE, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(SimplexKw, eps)},
    {"STATUS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(SimplexKw, status)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

template <class T>
int simplex_run(const Held &z, const Held &c, KWO_MEMINT n, KWO_MEMINT m, KWO_MEMINT m1, KWO_MEMINT m2, KWO_MEMINT m3,
                T eps, Held &tab, Held &izrov, Held &iposv, T *result) {
  Tableau<T> t{mat<T>(tab, n + 1), m, n, eps};
  const T *zd = z.data<T>(), *cd = c.data<T>();
  // Constraint rows are copied with the signs the caller gave. a(1, 1) is not set here, so the
  // tableau must arrive zeroed.
  for (KWO_MEMINT k = 1; k <= n; k++) t.a(1, k + 1) = zd[k - 1];
  for (KWO_MEMINT i = 1; i <= m; i++)
    for (KWO_MEMINT k = 0; k <= n; k++) t.a(i + 1, k + 1) = cd[(i - 1) * (n + 1) + k];
  KWO_LONG64 *iz = izrov.data<KWO_LONG64>(), *ip = iposv.data<KWO_LONG64>();
  const int status = simplx(t, m1, m2, m3, iz, ip, 100);
  if (status == 0) {
    result[0] = t.a(1, 1);
    // Basic variables take their value from column 1. Nonbasic ones are zero and are not written,
    // so result must come in zeroed. Slot 0 is the optimum, which lets the 1-based variable number
    // serve directly as subscript.
    for (KWO_MEMINT i = 1; i <= m; i++)
      if (ip[i - 1] <= n) result[ip[i - 1]] = t.a(i + 1, 1);
  }
  return status;
}

KWO_VARIABLE *simplex_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SimplexKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[8] = {nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_simplex_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  for (int i = 0; i < 2; i++) {
    if (!(p[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p[i], MSG_LONGJMP);
    KWO_VarEnsureSimple(p[i]);
  }
  const KWO_ARRAY *za = p[0]->value.arr, *ca = p[1]->value.arr;
  // A one-dimensional constraint array is taken as a single constraint.
  const KWO_MEMINT n = za->dim[0], m = ca->n_dim > 1 ? ca->dim[1] : 1;
  if (ca->dim[0] != n + 1) KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, "Zequation and Constraint");
  const KWO_LONG64 m1 = KWO_Long64Scalar(p[2]), m2 = KWO_Long64Scalar(p[3]), m3 = KWO_Long64Scalar(p[4]);
  if (kw.status) store_long(kw.status, 0);
  input_kept(p[0]);
  input_kept(p[1]);
  int type = (p[0]->type == TYP_DOUBLE || p[1]->type == TYP_DOUBLE) ? TYP_DOUBLE : TYP_FLOAT;
  // DOUBLE decides in both directions: given as 0 it forces single precision even for double
  // input.
  if (kw.double_given) type = kw.dbl ? TYP_DOUBLE : TYP_FLOAT;
  Held res = make_vector(type, n + 1, true);
  Held z = convert(p[0], type), c = convert(p[1], type);
  // The row beyond objective and constraints is the workspace of phase one.
  Held tab = make_array(type, {n + 1, m + 2}, true);
  Held izrov = make_vector(TYP_LONG64, n, true), iposv = make_vector(TYP_LONG64, m, true);
  const double eps = kw.eps > 0 ? kw.eps : 1e-6;
  int status;
  if (type == TYP_DOUBLE)
    status = simplex_run<double>(z, c, n, m, m1, m2, m3, eps, tab, izrov, iposv, res.data<double>());
  else
    status = simplex_run<float>(z, c, n, m, m1, m2, m3, static_cast<float>(eps), tab, izrov, iposv,
                                res.data<float>());
  if (np > 5) tab.store_into(p[5]);
  if (np > 6) izrov.store_into(p[6]);
  if (np > 7) iposv.store_into(p[7]);
  if (kw.status) store_long(kw.status, status);
  return result_of(res);
}

// ---- LNP_TEST ----

// Complex FFT of nn pairs in data[1..2nn] (0-based storage), unnormalised.
template <class T>
void four1(T *data, KWO_MEMINT nn, int isign) {
  const KWO_MEMINT n = nn << 1;
  Vec1<T> d{data};
  KWO_MEMINT j = 1;
  // Bit-reversal reordering; i and j step over real and imaginary pairs. For nn = 4, j runs 1, 5,
  // 3, 7, so just the second and third pairs change places. nn must be a power of two.
  for (KWO_MEMINT i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    KWO_MEMINT m = nn;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  KWO_MEMINT mmax = 2;
  while (n > mmax) {
    const KWO_MEMINT istep = mmax << 1;
    const double theta = isign * (6.28318530717959 / static_cast<double>(mmax));
    double wtemp = std::sin(0.5 * theta);
    // wpr is cos(theta) - 1 written through the half angle, which keeps its digits when theta is
    // small. The factors are advanced by recurrence in double precision, also for float data.
    const double wpr = -2.0 * wtemp * wtemp, wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (KWO_MEMINT m = 1; m < mmax; m += 2) {
      for (KWO_MEMINT i = m; i <= n; i += istep) {
        j = i + mmax;
        const T tempr = static_cast<T>(wr) * d[j] - static_cast<T>(wi) * d[j + 1];
        const T tempi = static_cast<T>(wr) * d[j + 1] + static_cast<T>(wi) * d[j];
        d[j] = d[i] - tempr;
        d[j + 1] = d[i + 1] - tempi;
        d[i] += tempr;
        d[i + 1] += tempi;
      }
      // wtemp saves the old wr, which the next line still needs.
      wr = (wtemp = wr) * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

// Forward transform of n real values (n a power of two).
template <class T>
void realft(T *data, KWO_MEMINT n) {
  Vec1<T> d{data};
  const T c1 = static_cast<T>(0.5), c2 = static_cast<T>(-0.5);
  double theta = 3.141592653589793 / static_cast<double>(n >> 1);
  // The n reals are transformed as n/2 complex pairs; the loop below then separates the spectra of
  // the even and odd elements.
  four1(data, n >> 1, 1);
  double wtemp = std::sin(0.5 * theta);
  const double wpr = -2.0 * wtemp * wtemp, wpi = std::sin(theta);
  double wr = 1.0 + wpr, wi = wpi;
  const KWO_MEMINT np3 = n + 3;
  // Treats a frequency together with its mirror image: for n = 8, elements 3 and 4 with 7 and 8.
  // The pair in the middle is its own mirror and comes out unchanged, so the loop stops short of
  // it.
  for (KWO_MEMINT i = 2; i <= (n >> 2); i++) {
    const KWO_MEMINT i1 = i + i - 1, i2 = 1 + i1, i3 = np3 - i2, i4 = 1 + i3;
    const T h1r = c1 * (d[i1] + d[i3]), h1i = c1 * (d[i2] - d[i4]);
    const T h2r = -c2 * (d[i2] + d[i4]), h2i = c2 * (d[i1] - d[i3]);
    const T wrt = static_cast<T>(wr), wit = static_cast<T>(wi);
    d[i1] = h1r + wrt * h2r - wit * h2i;
    d[i2] = h1i + wrt * h2i + wit * h2r;
    d[i3] = h1r - wrt * h2r + wit * h2i;
    d[i4] = -h1i + wrt * h2i + wit * h2r;
    wr = (wtemp = wr) * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  // The zero and the highest frequency are both purely real and share the first pair.
  const T h1r = d[1];
  d[1] = h1r + d[2];
  d[2] = h1r - d[2];
}

template <class T>
void spread(T y, T *grid, KWO_MEMINT n, T x, int m) {
  // nfac[m] is (m - 1)!, the denominator of the weight of the last cell.
  static const long nfac[11] = {0, 1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
  if (m > 10) nr_error("factorial table too small in spread");
  Vec1<T> g{grid};
  const KWO_MEMINT ix = static_cast<KWO_MEMINT>(x);
  // On a grid point the value goes whole into one cell; the general formula would divide by zero
  // there.
  if (x == static_cast<T>(ix)) {
    g[ix] += y;
    return;
  }
  // Centres m cells on x: for x = 5.3 and m = 4 they are 4 to 7. The two limits after it shift the
  // block inward at the ends of the grid.
  KWO_MEMINT ilo = static_cast<KWO_MEMINT>(x - static_cast<T>(0.5) * static_cast<T>(m) + T(1));
  if (ilo < 1) ilo = 1;
  if (ilo > n - m + 1) ilo = n - m + 1;
  const KWO_MEMINT ihi = ilo + m - 1;
  T nden = static_cast<T>(nfac[m]);
  T fac = x - static_cast<T>(ilo);
  // fac is the product of all distances x - j. Dividing by one of them leaves the Lagrange
  // numerator for that cell.
  for (KWO_MEMINT j = ilo + 1; j <= ihi; j++) fac *= (x - static_cast<T>(j));
  g[ihi] += y * fac / (nden * (x - static_cast<T>(ihi)));
  for (KWO_MEMINT j = ihi - 1; j >= ilo; j--) {
    // Steps the denominator to the next lower cell without a new product. For cells 4 to 7 it goes
    // from 6 at cell 7 to 6 / 3 * -1 = -2 at cell 6, equal to (6-4)(6-5)(6-7).
    nden = (nden / static_cast<T>(j + 1 - ilo)) * static_cast<T>(j - ihi);
    g[j] += y * fac / (nden * (x - static_cast<T>(j)));
  }
}

// Number of grid cells a sample is spread over, also used as the factor that sizes the grid.
constexpr int kMacc = 4;

// The periodogram; answers jmax (1-based, 0 when no value exceeds -1).
template <class T>
KWO_MEMINT fasper(const T *x, const T *y, KWO_MEMINT n, T ofac, T hifac, T *wk1, T *wk2, KWO_MEMINT nwk,
                  KWO_MEMINT nout, T *prob) {
  const T nfreqt = ofac * hifac * static_cast<T>(n) * static_cast<T>(kMacc);
  // Rounded up to a power of two for the transform. With n = 100, ofac = 4 and hifac = 1, nfreqt
  // is 1600, nfreq 2048 and ndim 4096.
  KWO_MEMINT nfreq = 64;
  while (static_cast<T>(nfreq) < nfreqt) nfreq <<= 1;
  const KWO_MEMINT ndim = nfreq << 1;
  if (ndim > nwk) nr_error("workspaces too small in fasper");
  T ave = 0;
  for (KWO_MEMINT j = 0; j < n; j++) ave += y[j];
  ave /= static_cast<T>(n);
  T var = 0, ep = 0;
  for (KWO_MEMINT j = 0; j < n; j++) {
    const T s = y[j] - ave;
    ep += s;
    var += s * s;
  }
  // ep would be zero in exact arithmetic; its term corrects the rounding error of the mean.
  var = (var - ep * ep / static_cast<T>(n)) / static_cast<T>(n - 1);
  T xmin = x[0], xmax = x[0];
  for (KWO_MEMINT j = 1; j < n; j++) {
    if (x[j] < xmin) xmin = x[j];
    if (x[j] > xmax) xmax = x[j];
  }
  const T xdif = xmax - xmin;
  for (KWO_MEMINT j = 0; j < ndim; j++) wk1[j] = wk2[j] = 0;
  // Maps times to cells so that the full span of x covers ndim / ofac of them; the remaining cells
  // supply the finer frequency steps.
  const T fac = static_cast<T>(ndim) / (xdif * ofac), fndim = static_cast<T>(ndim);
  for (KWO_MEMINT j = 0; j < n; j++) {
    // Remainders instead of repeated subtraction: the same values for
    // positions below 2 ndim, and no long loop for tiny OFAC.
    T ck = (x[j] - xmin) * fac;
    if (ck >= fndim) ck = std::fmod(ck, fndim);
    // The second grid holds unit weights at doubled positions, because the method needs the sums
    // of cos and sin of twice the angle.
    T ck2 = T(2) * ck;
    if (ck2 >= fndim) ck2 = std::fmod(ck2, fndim);
    // When all x are equal the scale is infinite and the position is not a number. It is set to
    // zero because spread converts it to an integer.
    if (!std::isfinite(ck)) ck = 0;
    if (!std::isfinite(ck2)) ck2 = 0;
    spread(y[j] - ave, wk1, ndim, ck + T(1), kMacc);
    spread(T(1), wk2, ndim, ck2 + T(1), kMacc);
  }
  realft(wk1, ndim);
  realft(wk2, ndim);
  Vec1<T> w1{wk1}, w2{wk2};
  const T df = T(1) / (xdif * ofac);
  T pmax = -1;
  KWO_MEMINT jmax = 0;
  // Pair k, k + 1 holds frequency j; the first pair, frequency zero, is skipped. Results go into
  // the same arrays, which works because j stays below k and so overwrites pairs already read.
  for (KWO_MEMINT j = 1, k = 3; j <= nout; j++, k += 2) {
    const T hypo = std::sqrt(w2[k] * w2[k] + w2[k + 1] * w2[k + 1]);
    const T hc2wt = static_cast<T>(0.5) * w2[k] / hypo, hs2wt = static_cast<T>(0.5) * w2[k + 1] / hypo;
    // Half-angle formulas give the cosine and sine of the time offset from those of the doubled
    // angle, without calling trigonometric functions.
    const T cwt = std::sqrt(static_cast<T>(0.5) + hc2wt);
    const T swt = sign_of(std::sqrt(static_cast<T>(0.5) - hc2wt), hs2wt);
    // den is the sum of squared cosines about that offset; n - den is the matching sum for the
    // sines.
    const T den = static_cast<T>(0.5) * static_cast<T>(n) + hc2wt * w2[k] + hs2wt * w2[k + 1];
    const T ct = cwt * w1[k] + swt * w1[k + 1], st = cwt * w1[k + 1] - swt * w1[k];
    const T cterm = ct * ct / den, sterm = st * st / (static_cast<T>(n) - den);
    w1[j] = static_cast<T>(j) * df;
    w2[j] = (cterm + sterm) / (T(2) * var);
    if (w2[j] > pmax) {
      pmax = w2[j];
      jmax = j;
    }
  }
  // No power compared greater than -1, as when they are all NaN because y is constant and var is
  // zero.
  if (jmax == 0) {
    *prob = static_cast<T>(NAN);
    return 0;
  }
  const T expy = std::exp(-pmax), effm = T(2) * static_cast<T>(nout) / ofac;
  *prob = effm * expy;
  // The product is a good approximation just for small values. With effm = 100 and a peak of 10 it
  // gives 0.0045 and stays; with a peak of 5 it would give 0.67, and the full formula gives about
  // 0.49.
  if (*prob > static_cast<T>(0.01)) *prob = T(1) - static_cast<T>(std::pow(T(1) - expy, effm));
  return jmax;
}

struct LnpKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  double hifac;
  KWO_VARIABLE *jmax;
  double ofac;
  KWO_VARIABLE *wk1, *wk2;
};
KWO_KWDEF g_lnp_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(LnpKw, double_given), KWO_NR_OFF(LnpKw, dbl)},
    {"HIFAC", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(LnpKw, hifac)},
    {"JMAX", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(LnpKw, jmax)},
    {"OFAC", TYP_DOUBLE, 1, 0, nullptr, KWO_NR_OFF(LnpKw, ofac)},
    {"WK1", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(LnpKw, wk1)},
    {"WK2", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(LnpKw, wk2)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

template <class T>
void lnp_run(const Held &x, const Held &y, KWO_MEMINT n, double ofac, double hifac, Held &res, Held *wk1, Held *wk2,
             KWO_LONG64 *jmax_out) {
  const T of = static_cast<T>(ofac), hf = static_cast<T>(hifac);
  const KWO_MEMINT nout = static_cast<KWO_MEMINT>(static_cast<T>(0.5) * of * hf * static_cast<T>(n));
  if (nout < 1) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
  // Repeats the grid size computation of fasper in the same type T, so that the workspace of 4 *
  // nfreq covers the 2 * nfreq it asks for. The two have to be changed together.
  const T nfreqt = of * hf * static_cast<T>(n) * static_cast<T>(kMacc);
  KWO_MEMINT nfreq = 64;
  while (static_cast<T>(nfreq) < nfreqt) nfreq <<= 1;
  std::vector<T> w1(static_cast<size_t>(4 * nfreq)), w2(static_cast<size_t>(4 * nfreq));
  T prob = 0;
  const KWO_MEMINT jmax = fasper<T>(x.data<T>(), y.data<T>(), n, of, hf, w1.data(), w2.data(), 4 * nfreq, nout, &prob);
  T *r = res.data<T>();
  // jmax is 1-based, with 0 for no peak. The caller's value is one less, so -1 then reports that
  // none was found.
  r[0] = jmax ? w2[static_cast<size_t>(jmax - 1)] : static_cast<T>(NAN);
  r[1] = prob;
  *jmax_out = jmax - 1;
  const int type = sizeof(T) == sizeof(float) ? TYP_FLOAT : TYP_DOUBLE;
  if (wk1) {
    *wk1 = make_vector(type, nout);
    // fasper leaves the frequencies in the first nout elements of w1 and the powers in those of
    // w2; the rest is leftover transform data.
    std::memcpy(wk1->v->value.arr->data, w1.data(), static_cast<size_t>(nout) * sizeof(T));
  }
  if (wk2) {
    *wk2 = make_vector(type, nout);
    std::memcpy(wk2->v->value.arr->data, w2.data(), static_cast<size_t>(nout) * sizeof(T));
  }
}

KWO_VARIABLE *lnp_test_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  LnpKw kw;
  std::memset(&kw, 0, sizeof kw);
  // Defaults are set after the clearing and before keyword processing, which replaces them when
  // HIFAC or OFAC is given.
  kw.hifac = 1;
  kw.ofac = 4;
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_lnp_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 0, "X", &n, nullptr);
  KWO_EzCheckMatrix(p[1], n, 0, 0, "Y", nullptr, nullptr);
  // Written as a negated conjunction so that NaN, infinity, zero and negative values all end in
  // the error.
  if (!(std::isfinite(kw.ofac) && kw.ofac > 0)) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "OFAC");
  if (!(std::isfinite(kw.hifac) && kw.hifac > 0)) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "HIFAC");
  // The grid holds about OFAC * HIFAC * 4n frequencies; beyond 2^40 it could
  // not be made.
  if (kw.ofac * kw.hifac * static_cast<double>(n) * kMacc > 1099511627776.0)
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "OFAC");
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0], p[1]});
  if (kw.jmax) {
    KWO_ALLTYPES v;
    v.l64 = 0;
    KWO_StoreScalar(kw.jmax, TYP_LONG64, &v);
  }
  if (kw.wk1) KWO_StoreScalarZero(kw.wk1, TYP_LONG);
  if (kw.wk2) KWO_StoreScalarZero(kw.wk2, TYP_LONG);
  input_kept(p[0]);
  input_kept(p[1]);
  Held res = make_vector(type, 2);
  Held x = convert(p[0], type), y = convert(p[1], type), w1, w2;
  KWO_LONG64 jmax = -1;
  if (type == TYP_DOUBLE)
    lnp_run<double>(x, y, n, kw.ofac, kw.hifac, res, kw.wk1 ? &w1 : nullptr, kw.wk2 ? &w2 : nullptr, &jmax);
  else
    lnp_run<float>(x, y, n, kw.ofac, kw.hifac, res, kw.wk1 ? &w1 : nullptr, kw.wk2 ? &w2 : nullptr, &jmax);
  if (kw.jmax) {
    KWO_ALLTYPES v;
    v.l64 = jmax;
    KWO_StoreScalar(kw.jmax, TYP_LONG64, &v);
  }
  if (kw.wk1) w1.store_into(kw.wk1);
  if (kw.wk2) w2.store_into(kw.wk2);
  return result_of(res);
}

// ---- WTN ----

template <class T>
struct Filter {
  // Coefficients sit at 1..ncof, hence 21 elements for the longest filter of 20. The 4-coefficient
  // case runs through d4_step, which does not read this struct.
  int ncof = 4;
  T cc[21], cr[21];
  int ioff = 0, joff = 0;
};

const double kD4[4] = {0.4829629131445341, 0.8365163037378079, 0.2241438680420134, -0.1294095225512604};
const double kD12[12] = {0.111540743350, 0.494623890398,  0.751133908021,  0.315250351709,
                         -0.226264693965, -0.129766867567, 0.097501605587,  0.027522865530,
                         -0.031582039318, 0.000553842201,  0.004777257511,  -0.001077301085};
const double kD20[20] = {0.026670057901,  0.188176800078,  0.527201188932,  0.688459039454,  0.281172343661,
                         -0.249846424327, -0.195946274377, 0.127369340336,  0.093057364604,  -0.071394147166,
                         -0.029457536822, 0.033212674059,  0.003606553567,  -0.010733175483, 0.001395351747,
                         0.001992405295,  -0.000685856695, -0.000116466855, 0.000093588670,  -0.000013264203};

template <class T>
Filter<T> pwtset(int n) {
  Filter<T> f;
  const double *c = n == 12 ? kD12 : (n == 20 ? kD20 : nullptr);
  if (!c) nr_error(sizeof(T) == sizeof(float) ? "unimplemented value n in pwtset_f" : "unimplemented value n in pwtset_d");
  f.ncof = n;
  T sig = -1;
  // The detail filter is the smoothing filter reversed with alternating signs: for n = 12, cr[12]
  // is -c[0] and cr[11] is +c[1].
  for (int k = 1; k <= n; k++) {
    f.cc[k] = static_cast<T>(c[k - 1]);
    f.cr[n + 1 - k] = sig * static_cast<T>(c[k - 1]);
    sig = -sig;
  }
  // Shifts the filter back by half its length so that it is centred on the element being computed.
  f.ioff = f.joff = -(n >> 1);
  return f;
}

template <class T>
void d4_step(T *a0, KWO_MEMINT n, int isign, std::vector<T> &wk) {
  if (n < 4) return;
  const T c0 = static_cast<T>(kD4[0]), c1 = static_cast<T>(kD4[1]), c2 = static_cast<T>(kD4[2]),
          c3 = static_cast<T>(kD4[3]);
  Vec1<T> a{a0};
  wk.assign(static_cast<size_t>(n), T(0));
  Vec1<T> w{wk.data()};
  const KWO_MEMINT nh = n >> 1;
  if (isign >= 0) {
    KWO_MEMINT i = 1;
    // Smooth values go to the first half of w and details to the second. For n = 8 the loop covers
    // j = 1, 3, 5; the last pair then wraps round to a[1] and a[2].
    for (KWO_MEMINT j = 1; j <= n - 3; j += 2, i++) {
      w[i] = c0 * a[j] + c1 * a[j + 1] + c2 * a[j + 2] + c3 * a[j + 3];
      w[i + nh] = c3 * a[j] - c2 * a[j + 1] + c1 * a[j + 2] - c0 * a[j + 3];
    }
    w[i] = c0 * a[n - 1] + c1 * a[n] + c2 * a[1] + c3 * a[2];
    w[i + nh] = c3 * a[n - 1] - c2 * a[n] + c1 * a[1] - c0 * a[2];
  } else {
    const KWO_MEMINT nh1 = nh + 1;
    // The inverse applies the transposed matrix. Its first two outputs take the wrapped terms from
    // the ends of both halves.
    w[1] = c2 * a[nh] + c1 * a[n] + c0 * a[1] + c3 * a[nh1];
    w[2] = c3 * a[nh] - c0 * a[n] + c1 * a[1] - c2 * a[nh1];
    KWO_MEMINT j = 3;
    for (KWO_MEMINT i = 1; i < nh; i++) {
      w[j++] = c2 * a[i] + c1 * a[i + nh] + c0 * a[i + 1] + c3 * a[i + nh1];
      w[j++] = c3 * a[i] - c0 * a[i + nh] + c1 * a[i + 1] - c2 * a[i + nh1];
    }
  }
  for (KWO_MEMINT i = 1; i <= n; i++) a[i] = w[i];
}

template <class T>
void wavelet_step(const Filter<T> &f, T *a0, KWO_MEMINT n, int isign, std::vector<T> &wk) {
  if (n < 4) return;
  Vec1<T> a{a0};
  // The zero fill matters here: both directions add into w.
  wk.assign(static_cast<size_t>(n), T(0));
  Vec1<T> w{wk.data()};
  // nmod is a multiple of n that keeps subscripts positive, and masking with n - 1 replaces the
  // remainder, which requires n to be a power of two. For n = 8, ncof = 12, i = 1 and k = 1, the
  // sum is 1 + 96 - 6 + 1 = 92, masked to 4, so a[5] is read.
  const KWO_MEMINT nmod = f.ncof * n, n1 = n - 1, nh = n >> 1;
  if (isign >= 0) {
    for (KWO_MEMINT ii = 1, i = 1; i <= n; i += 2, ii++) {
      const KWO_MEMINT ni = i + nmod + f.ioff, nj = i + nmod + f.joff;
      for (int k = 1; k <= f.ncof; k++) {
        const KWO_MEMINT jf = n1 & (ni + k), jr = n1 & (nj + k);
        w[ii] += f.cc[k] * a[jf + 1];
        w[ii + nh] += f.cr[k] * a[jr + 1];
      }
    }
  } else {
    for (KWO_MEMINT ii = 1, i = 1; i <= n; i += 2, ii++) {
      // The transpose scatters one smooth and one detail value over the cells the forward step
      // gathered them from.
      const T ai = a[ii], ai1 = a[ii + nh];
      const KWO_MEMINT ni = i + nmod + f.ioff, nj = i + nmod + f.joff;
      for (int k = 1; k <= f.ncof; k++) {
        const KWO_MEMINT jf = (n1 & (ni + k)) + 1, jr = (n1 & (nj + k)) + 1;
        w[jf] += f.cc[k] * ai;
        w[jr] += f.cr[k] * ai1;
      }
    }
  }
  for (KWO_MEMINT j = 1; j <= n; j++) a[j] = w[j];
}

template <class T>
void wtn(T *a, const KWO_MEMINT *nn, int ndim, int isign, int ncof) {
  KWO_MEMINT ntot = 1;
  for (int i = 0; i < ndim; i++) ntot *= nn[i];
  Filter<T> filt;
  if (ncof != 4) filt = pwtset<T>(ncof);
  std::vector<T> line, wk;
  auto step = [&](T *v, KWO_MEMINT len) {
    if (ncof == 4)
      d4_step(v, len, isign, wk);
    else
      wavelet_step(filt, v, len, isign, wk);
  };
  // Distance in memory between neighbours along the current dimension, the product of the
  // dimensions before it.
  KWO_MEMINT nprev = 1;
  for (int idim = 0; idim < ndim; idim++) {
    const KWO_MEMINT n = nn[idim], nnew = n * nprev;
    // Dimensions of length 4 or less are passed over and keep their values.
    if (n > 4) {
      line.resize(static_cast<size_t>(n));
      for (KWO_MEMINT i2 = 0; i2 < ntot; i2 += nnew) {
        for (KWO_MEMINT i1 = 0; i1 < nprev; i1++) {
          const KWO_MEMINT start = i1 + i2;
          for (KWO_MEMINT k = 0; k < n; k++) line[k] = a[start + k * nprev];
          // Forward works on the full length and then on the smooth half, down to 4: for n = 16 on
          // 16, 8 and 4. The inverse has to undo these steps in the opposite order.
          if (isign >= 0)
            for (KWO_MEMINT nt = n; nt >= 4; nt >>= 1) step(line.data(), nt);
          else
            for (KWO_MEMINT nt = 4; nt <= n; nt <<= 1) step(line.data(), nt);
          for (KWO_MEMINT k = 0; k < n; k++) a[start + k * nprev] = line[k];
        }
      }
    }
    nprev = nnew;
  }
}

struct WtnKw {
  int free_required;
  KWO_LONG column;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG inverse;
  KWO_LONG overwrite;
};
KWO_KWDEF g_wtn_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(WtnKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(WtnKw, double_given), KWO_NR_OFF(WtnKw, dbl)},
    {"INVERSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(WtnKw, inverse)},
    {"OVERWRITE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(WtnKw, overwrite)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *wtn_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  WtnKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_wtn_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_VarEnsureSimple(p[0]);
  if (!(p[0]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p[0], MSG_LONGJMP);
  const KWO_LONG coef = KWO_LongScalar(p[1]);
  // These are the lengths wtn can serve: 4 by d4_step, 12 and 20 by the tables in pwtset.
  if (coef != 4 && coef != 12 && coef != 20) KWO_Message(KWO_M_NR_WTNCOEF, MSG_LONGJMP, static_cast<int>(coef));
  const KWO_ARRAY *arr = p[0]->value.arr;
  for (int i = 0; i < arr->n_dim; i++)
    if (arr->dim[i] & (arr->dim[i] - 1)) KWO_MessageVarError(KWO_M_ARR_DIMPOW2, p[0], MSG_LONGJMP);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  Held a = convert(p[0], type, kw.column != 0);
  // Transformed in place when the working array is a temporary or OVERWRITE
  // is set; otherwise in a copy, leaving A unchanged.
  if (!a.own() && !(p[0]->flags & VAR_TEMPORARY) && !kw.overwrite) a = convert_copy(p[0], type);
  const KWO_ARRAY *t = a.v->value.arr;
  const int isign = kw.inverse ? -1 : 1;
  if (type == TYP_DOUBLE)
    wtn<double>(a.data<double>(), t->dim, t->n_dim, isign, static_cast<int>(coef));
  else
    wtn<float>(a.data<float>(), t->dim, t->n_dim, isign, static_cast<int>(coef));
  // Not owning the data means the transform ran in p[0] itself. A temporary can be answered
  // directly; a named variable keeps the transformed values and the answer is a copy of it.
  if (!a.own()) {
    // The caller's array itself (OVERWRITE) or an expression: answered as it is.
    if (p[0]->flags & VAR_TEMPORARY) return p[0];
    KWO_VARIABLE *r = KWO_Gettmp();
    KWO_VarCopy(p[0], r);
    return r;
  }
  return result_of(a);
}

}  // namespace

void register_misc(void) {
  // The argument limits match the handlers' arrays: simplex_rtn has room for 8 positional
  // arguments and treats those after the fifth as optional outputs.
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(lnp_test_rtn, "LNP_TEST", 2, 2, 0),
      NR_FUN(wtn_rtn, "NR_WTN", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(simplex_rtn, "SIMPLEX", 5, 8, 0),
      NR_FUN(wtn_rtn, "WTN", 2, 2, 0),
  };
  NR_ADD(functions, 1);
}

}  // namespace kwo_nr
