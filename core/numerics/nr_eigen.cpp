// Symmetric eigenproblems (TRIRED, TRIQL, TRIQL_NOVEC and the older TRED2,
// TQLI), tridiagonal systems (TRISOL, TRIDAG) and the eigenvalues of general
// matrices through balancing, Hessenberg reduction and shifted QR (ELMHES, HQR).
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// Householder reduction of a symmetric matrix; a becomes Q, d and e the
// tridiagonal matrix (e[1] = 0).
template <class T>
void tred2(Mat1<T> a, KWO_MEMINT n, Vec1<T> d, Vec1<T> e) {
  // Rows are reduced from the last upwards, and only the lower triangle of the input is read. The
  // space above the diagonal is used to keep data for the second pass.
  for (KWO_MEMINT i = n; i >= 2; i--) {
    const KWO_MEMINT l = i - 1;
    T h = 0, scale = 0;
    if (l > 1) {
      // Scaling by the sum of magnitudes keeps the squares in h from overflowing or underflowing.
      // A zero sum means there is nothing to eliminate, so h stays 0 and the second pass skips
      // this row.
      for (KWO_MEMINT k = 1; k <= l; k++) scale += std::fabs(a(i, k));
      if (scale == 0) {
        e[i] = a(i, l);
      } else {
        for (KWO_MEMINT k = 1; k <= l; k++) {
          a(i, k) /= scale;
          h += a(i, k) * a(i, k);
        }
        T f = a(i, l);
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. For a row
        // starting (3, 4), scale is 7, h is 25/49 and g is -5/7, so e[i] becomes -5, the length of
        // the row part with its sign turned.
        T g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h -= f * g;
        a(i, l) = f - g;
        f = 0;
        for (KWO_MEMINT j = 1; j <= l; j++) {
          // Column i keeps the Householder vector divided by h, while row i keeps the vector
          // itself. The second pass needs both to build Q.
          a(j, i) = a(i, j) / h;
          g = 0;
          // Forms one element of the matrix times the vector. The second sum reads down column j
          // because the matching entries above the diagonal are not kept up to date.
          for (KWO_MEMINT k = 1; k <= j; k++) g += a(j, k) * a(i, k);
          for (KWO_MEMINT k = j + 1; k <= l; k++) g += a(k, j) * a(i, k);
          e[j] = g / h;
          f += e[j] * a(i, j);
        }
        // The correction hh turns the two-sided update into a symmetric one of rank two, so
        // updating the lower triangle is enough. Row j uses e[1] to e[j] only, and going upwards
        // in j means these have all been corrected already.
        const T hh = f / (h + h);
        for (KWO_MEMINT j = 1; j <= l; j++) {
          f = a(i, j);
          e[j] = g = e[j] - hh * f;
          for (KWO_MEMINT k = 1; k <= j; k++) a(j, k) -= (f * e[k] + g * a(i, k));
        }
      }
    } else {
      e[i] = a(i, l);
    }
    // d[i] holds h for now, not a diagonal element; the second pass tests it for zero and then
    // replaces it.
    d[i] = h;
  }
  d[1] = 0;
  e[1] = 0;
  // Builds Q in place from the top left. At step i the leading l by l block holds the product so
  // far, and row i and column i still hold the stored vector in its two forms.
  for (KWO_MEMINT i = 1; i <= n; i++) {
    const KWO_MEMINT l = i - 1;
    if (d[i] != 0) {
      for (KWO_MEMINT j = 1; j <= l; j++) {
        T g = 0;
        for (KWO_MEMINT k = 1; k <= l; k++) g += a(i, k) * a(k, j);
        for (KWO_MEMINT k = 1; k <= l; k++) a(k, j) -= g * a(k, i);
      }
    }
    // The diagonal can be taken over only after h has been tested. Setting row and column i to
    // those of the identity then prepares the larger leading block for the next step and discards
    // vectors that are no longer needed.
    d[i] = a(i, i);
    a(i, i) = 1;
    for (KWO_MEMINT j = 1; j <= l; j++) a(j, i) = a(i, j) = 0;
  }
}

// QL with implicit shifts; with z non-null its columns are rotated along.
template <class T>
void tqli(Vec1<T> d, Vec1<T> e, KWO_MEMINT n, const Mat1<T> *z) {
  // e arrives with its first element unused, as tred2 leaves it. After the shift e[i] links d[i]
  // and d[i + 1], and e[n] = 0 ends the chain. The eigenvalues replace d without being sorted.
  for (KWO_MEMINT i = 2; i <= n; i++) e[i - 1] = e[i];
  e[n] = 0;
  for (KWO_MEMINT l = 1; l <= n; l++) {
    int iter = 0;
    KWO_MEMINT m;
    do {
      for (m = l; m <= n - 1; m++) {
        const T dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        // An off-diagonal element counts as zero when adding it to its diagonal neighbours changes
        // nothing in precision T. If none qualifies, m ends at n and the whole remaining block is
        // swept.
        if (static_cast<T>(std::fabs(e[m]) + dd) == dd) break;
      }
      if (m != l) {
        // Each l is allowed 30 sweeps; needing another one is an error.
        if (iter++ == 30) nr_error("Too many iterations in tqli");
        T g = (d[l + 1] - d[l]) / (T(2) * e[l]);
        T r = pythag(g, T(1));
        // g becomes d[m] minus the shift. Giving r the sign of g keeps the denominator from
        // cancelling. For d = (1, 4) and e = 2, g goes from 0.75 to 4 and r is 1.25, so the shift
        // is 0, itself an eigenvalue, and one sweep leaves d = (0, 5).
        g = d[m] - d[l] + e[l] / (g + sign_of(r, g));
        T s = 1, c = 1, p = 0;
        KWO_MEMINT i;
        for (i = m - 1; i >= l; i--) {
          T f = s * e[i];
          const T b = c * e[i];
          e[i + 1] = (r = pythag(f, g));
          // With r zero no rotation can be formed. The pending p is taken off, the chain is cut at
          // m, and the sweep is abandoned.
          if (r == 0) {
            d[i + 1] -= p;
            e[m] = 0;
            break;
          }
          s = f / r;
          c = g / r;
          g = d[i + 1] - p;
          r = (d[i] - g) * s + T(2) * c * b;
          d[i + 1] = g + (p = s * r);
          g = c * r - b;
          if (z) {
            const Mat1<T> &zz = *z;
            // Applies the same rotation to columns i and i + 1 of z, so column k of the result
            // belongs to d[k]. f saves the old element because the first assignment overwrites it.
            for (KWO_MEMINT k = 1; k <= n; k++) {
              f = zz(k, i + 1);
              zz(k, i + 1) = s * zz(k, i) + c * f;
              zz(k, i) = c * zz(k, i) - s * f;
            }
          }
        }
        // r is reused inside the sweep and may be zero after a complete one, so i >= l is what
        // shows an early exit. Here continue goes to the loop test, where m still differs from l,
        // and the search for a split starts again.
        if (r == 0 && i >= l) continue;
        d[l] -= p;
        e[l] = g;
        e[m] = 0;
      }
    } while (m != l);
  }
}

// Elimination down the diagonals and back substitution upwards. a[1] and c[n] are not read. Rows
// are not exchanged, so a zero pivot stops the solve even when the matrix is nonsingular. For b =
// (2, 2), a[2] = c[1] = 1 and r = (3, 3), the pivots are 2 and 1.5 and u is (1, 1).
template <class T>
void tridag(Vec1<T> a, Vec1<T> b, Vec1<T> c, Vec1<T> r, Vec1<T> u, KWO_MEMINT n) {
  Work<T> gam(n);
  if (b[1] == 0) nr_error("Error 1 in tridag");
  T bet = b[1];
  u[1] = r[1] / bet;
  for (KWO_MEMINT j = 2; j <= n; j++) {
    gam[j] = c[j - 1] / bet;
    bet = b[j] - a[j] * gam[j];
    if (bet == 0) nr_error("Error 2 in tridag");
    u[j] = (r[j] - a[j] * u[j - 1]) / bet;
  }
  for (KWO_MEMINT j = n - 1; j >= 1; j--) u[j] -= gam[j + 1] * u[j + 1];
}

// Scales row i by 1/f and column i by f, which keeps the eigenvalues. Since f is a power of 2, the
// scaling adds no rounding error while values stay in the normal range. Passes repeat until one
// changes nothing.
template <class T>
void balanc(Mat1<T> a, KWO_MEMINT n) {
  const T radix = 2, sqrdx = radix * radix;
  bool last = false;
  while (!last) {
    last = true;
    for (KWO_MEMINT i = 1; i <= n; i++) {
      T r = 0, c = 0;
      for (KWO_MEMINT j = 1; j <= n; j++)
        if (j != i) {
          c += std::fabs(a(j, i));
          r += std::fabs(a(i, j));
        }
      // Rows with a non-finite sum are left alone: scaling could not settle.
      if (c != 0 && r != 0 && std::isfinite(c) && std::isfinite(r)) {
        T g = r / radix, f = 1;
        const T s = c + r;
        // c grows by f squared while r stays put, so (c + r) / f is the sum after scaling. With c
        // = 1 and r = 16, f reaches 4 and c reaches 16, giving 8 against the old 17. The loops
        // rely on c and r being nonzero: a zero c would stay below g forever.
        while (c < g) {
          f *= radix;
          c *= sqrdx;
        }
        g = r * radix;
        while (c > g) {
          f /= radix;
          c /= sqrdx;
        }
        // Demanding a gain of more than 5 percent keeps the passes from going on over tiny
        // improvements.
        if ((c + r) / f < static_cast<T>(0.95) * s) {
          last = false;
          g = T(1) / f;
          // The diagonal element is multiplied by g and then by f, so it comes out unchanged.
          for (KWO_MEMINT j = 1; j <= n; j++) a(i, j) *= g;
          for (KWO_MEMINT j = 1; j <= n; j++) a(j, i) *= f;
        }
      }
    }
  }
}

// Reduces the matrix to upper Hessenberg form by elimination. Each row operation is paired with
// the inverse column operation, without which the eigenvalues would change.
template <class T>
void elmhes(Mat1<T> a, KWO_MEMINT n) {
  for (KWO_MEMINT m = 2; m < n; m++) {
    T x = 0;
    KWO_MEMINT i = m;
    // Taking the largest element as pivot keeps every multiplier at magnitude 1 or below.
    for (KWO_MEMINT j = m; j <= n; j++) {
      if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
        x = a(j, m - 1);
        i = j;
      }
    }
    if (i != m) {
      for (KWO_MEMINT j = m - 1; j <= n; j++) std::swap(a(i, j), a(m, j));
      for (KWO_MEMINT j = 1; j <= n; j++) std::swap(a(j, i), a(j, m));
    }
    if (x != 0) {
      for (i = m + 1; i <= n; i++) {
        T y = a(i, m - 1);
        if (y != 0) {
          y /= x;
          // The multiplier is kept where the zero would stand, so entries below the subdiagonal of
          // the result are not part of the Hessenberg matrix.
          a(i, m - 1) = y;
          for (KWO_MEMINT j = m; j <= n; j++) a(i, j) -= y * a(m, j);
          for (KWO_MEMINT j = 1; j <= n; j++) a(j, m) += y * a(j, i);
        }
      }
    }
  }
}

// Expects an upper Hessenberg matrix, overwrites it, and finds the roots from the bottom up. nn is
// the last row still active, and t is the total of the shifts already subtracted from the
// diagonal, which must be added back to each root.
template <class T>
void hqr(Mat1<T> a, KWO_MEMINT n, Vec1<T> wr, Vec1<T> wi) {
  T anorm = 0;
  for (KWO_MEMINT i = 1; i <= n; i++)
    for (KWO_MEMINT j = (i - 1 > 1 ? i - 1 : 1); j <= n; j++) anorm += std::fabs(a(i, j));
  KWO_MEMINT nn = n, l = 1, m = 1;
  T t = 0, p = 0, q = 0, r = 0, s, w, x, y, z;
  while (nn >= 1) {
    // The count restarts for each root or pair. When one is split off, nn falls to l - 1, so the
    // inner loop's test fails and the outer loop takes up the smaller block.
    int its = 0;
    do {
      // Looks upwards for a negligible subdiagonal element; l is then the first row of the block
      // that ends at nn, or 1 if nothing splits. anorm stands in when both diagonal neighbours are
      // zero, as there would be nothing to compare with.
      for (l = nn; l >= 2; l--) {
        s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
        if (s == 0) s = anorm;
        if (static_cast<T>(std::fabs(a(l, l - 1)) + s) == s) {
          a(l, l - 1) = 0;
          break;
        }
      }
      if (l < 1) l = 1;
      x = a(nn, nn);
      if (l == nn) {
        wr[nn] = x + t;
        wi[nn--] = 0;
      } else {
        y = a(nn - 1, nn - 1);
        w = a(nn, nn - 1) * a(nn - 1, nn);
        if (l == nn - 1) {
          // Solves the last 2 by 2 block directly. For rows (1, 2) and (2, 4), x is 4, w is 4, p
          // is -1.5 and q is 6.25, so z is 2.5.
          p = static_cast<T>(0.5) * (y - x);
          q = p * p + w;
          z = std::sqrt(std::fabs(q));
          x += t;
          if (q >= 0) {
            // Adding magnitudes avoids cancellation, and the other root follows from w / z. In the
            // example z becomes -4, giving the roots 0 and 4 + 1 = 5. A zero z means both roots
            // equal x, so the division is skipped.
            z = p + sign_of(z, p);
            wr[nn - 1] = wr[nn] = x + z;
            if (z != 0) wr[nn] = x - w / z;
            wi[nn - 1] = wi[nn] = 0;
          } else {
            wr[nn - 1] = wr[nn] = x + p;
            // A complex pair is stored with the negative imaginary part first.
            wi[nn - 1] = -(wi[nn] = z);
          }
          nn -= 2;
        } else {
          if (its == 30) nr_error("Too many iterations in hqr");
          if (its == 10 || its == 20) {
            // After 10 and 20 sweeps without a split, an unusual shift breaks a possible cycle.
            // The diagonal loses x and t gains it, so the roots still come out right.
            t += x;
            for (KWO_MEMINT i = 1; i <= nn; i++) a(i, i) -= x;
            s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
            y = x = static_cast<T>(0.75) * s;
            w = static_cast<T>(-0.4375) * s * s;
          }
          ++its;
          // Looks for two small subdiagonal elements in a row, so that the sweep can start at m
          // rather than l. p, q and r are the first column of the double-shift product; they are
          // scaled because only their ratios matter.
          for (m = nn - 2; m >= l; m--) {
            z = a(m, m);
            r = x - z;
            s = y - z;
            p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
            q = a(m + 1, m + 1) - z - r - s;
            r = a(m + 2, m + 1);
            s = std::fabs(p) + std::fabs(q) + std::fabs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            const T u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
            const T v = std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) + std::fabs(a(m + 1, m + 1)));
            if (static_cast<T>(u + v) == v) break;
          }
          // Clears what lies below the subdiagonal, including multipliers left by elmhes, before
          // the sweep reads those places.
          for (KWO_MEMINT i = m + 2; i <= nn; i++) {
            a(i, i - 2) = 0;
            if (i != m + 2) a(i, i - 3) = 0;
          }
          // Chases the bulge down with reflections of three rows and columns. The last step, k =
          // nn - 1, has only two left, hence the tests that leave out r and row k + 2.
          for (KWO_MEMINT k = m; k <= nn - 1; k++) {
            if (k != m) {
              p = a(k, k - 1);
              q = a(k + 1, k - 1);
              r = 0;
              if (k != nn - 1) r = a(k + 2, k - 1);
              if ((x = std::fabs(p) + std::fabs(q) + std::fabs(r)) != 0) {
                p /= x;
                q /= x;
                r /= x;
              }
            }
            if ((s = sign_of(std::sqrt(p * p + q * q + r * r), p)) != 0) {
              if (k == m) {
                // When the sweep starts inside the block, the element left of it only changes
                // sign, since the small entries that the full reflection would create were judged
                // negligible.
                if (l != m) a(k, k - 1) = -a(k, k - 1);
              } else {
                a(k, k - 1) = -s * x;
              }
              // From here x, y, z and 1, q, r are the two factors of the reflection. The old x had
              // to be used for the subdiagonal element first.
              p += s;
              x = p / s;
              y = q / s;
              z = r / s;
              q /= p;
              r /= p;
              // Columns stop at nn and the rows below start at l, because only eigenvalues are
              // wanted and the rest of the matrix no longer affects them.
              for (KWO_MEMINT j = k; j <= nn; j++) {
                p = a(k, j) + q * a(k + 1, j);
                if (k != nn - 1) {
                  p += r * a(k + 2, j);
                  a(k + 2, j) -= p * z;
                }
                a(k + 1, j) -= p * y;
                a(k, j) -= p * x;
              }
              const KWO_MEMINT mmin = nn < k + 3 ? nn : k + 3;
              for (KWO_MEMINT i = l; i <= mmin; i++) {
                p = x * a(i, k) + y * a(i, k + 1);
                if (k != nn - 1) {
                  p += z * a(i, k + 2);
                  a(i, k + 2) -= p * r;
                }
                a(i, k + 1) -= p * q;
                a(i, k) -= p;
              }
            }
          }
        }
      }
    } while (l < nn - 1);
  }
}

void trired_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The outputs are optional, so np decides which of them are prepared and stored.
  KWO_VARIABLE *p[3] = {nullptr, nullptr, nullptr};
  DblKw kw;
  const int np = process_double(argc, argv, argk, p, &kw);
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  for (int i = 1; i < np; i++) prepare_output(p[i]);
  input_kept(p[0]);
  const int type = comp_type(kw.given, kw.value, {p[0]});
  Held d = make_vector(type, n), e = make_vector(type, n);
  Held a = convert(p[0], type);
  // Once the conversion has its own storage, the caller's variable is reset to a scalar until
  // give_back returns the result. Nothing after this line may read the old contents of p[0].
  if (a.own() && !(p[0]->flags & (VAR_TEMPORARY | VAR_CONSTANT))) KWO_StoreScalarZero(p[0], TYP_LONG);
  if (type == TYP_DOUBLE)
    tred2<double>(mat<double>(a, n), n, vec<double>(d), vec<double>(e));
  else
    tred2<float>(mat<float>(a, n), n, vec<float>(d), vec<float>(e));
  give_back(a, p[0]);
  if (np > 1) d.store_into(p[1]);
  if (np > 2) e.store_into(p[2]);
}

void triql_common(int argc, KWO_VARIABLE *argv[], char *argk, bool with_vectors) {
  KWO_VARIABLE *p[3] = {nullptr, nullptr, nullptr};
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  KWO_MEMINT n = 0;
  // With vectors the square Z fixes n and D must match it; without them D fixes n and p[2] stays
  // null.
  if (with_vectors) {
    KWO_EzCheckMatrix(p[2], 0, 0, 1, "Z", &n, nullptr);
    KWO_EzCheckMatrix(p[0], n, 0, 0, "D", nullptr, nullptr);
  } else {
    KWO_EzCheckMatrix(p[0], 0, 0, 0, "D", &n, nullptr);
  }
  KWO_EzCheckMatrix(p[1], n, 0, 0, "E", nullptr, nullptr);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1], p[2]});
  Held d = convert(p[0], type), e = convert(p[1], type), z;
  if (with_vectors) {
    z = convert(p[2], type);
    if (z.own() && !(p[2]->flags & (VAR_TEMPORARY | VAR_CONSTANT))) KWO_StoreScalarZero(p[2], TYP_LONG);
  }
  if (type == TYP_DOUBLE) {
    // zm is declared outside the call so that the pointer to it remains valid while tqli runs.
    const Mat1<double> zm = with_vectors ? mat<double>(z, n) : Mat1<double>{nullptr, 0};
    tqli<double>(vec<double>(d), vec<double>(e), n, with_vectors ? &zm : nullptr);
  } else {
    const Mat1<float> zm = with_vectors ? mat<float>(z, n) : Mat1<float>{nullptr, 0};
    tqli<float>(vec<float>(d), vec<float>(e), n, with_vectors ? &zm : nullptr);
  }
  // tqli leaves each eigenvector in a column of its row-ordered view; transposing makes each one
  // contiguous. This has to come after tqli and before give_back.
  if (with_vectors) transpose_held(z);
  give_back(d, p[0]);
  give_back(e, p[1]);
  if (with_vectors) give_back(z, p[2]);
}

void triql_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { triql_common(argc, argv, argk, true); }
void triql_novec_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { triql_common(argc, argv, argk, false); }

KWO_VARIABLE *trisol_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[4];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  KWO_MEMINT n = 0;
  // All four vectors need n elements, although tridag ignores the first of A and the last of C.
  KWO_EzCheckMatrix(p[0], 0, 0, 0, "A", &n, nullptr);
  KWO_EzCheckMatrix(p[1], n, 0, 0, "B", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 0, "C", nullptr, nullptr);
  KWO_EzCheckMatrix(p[3], n, 0, 0, "R", nullptr, nullptr);
  const int type = comp_type(kw.given, kw.value, {p[0], p[1], p[2], p[3]});
  Held u = make_vector(type, n);
  Held a = convert(p[0], type), b = convert(p[1], type), c = convert(p[2], type), r = convert(p[3], type);
  if (type == TYP_DOUBLE)
    tridag<double>(vec<double>(a), vec<double>(b), vec<double>(c), vec<double>(r), vec<double>(u), n);
  else
    tridag<float>(vec<float>(a), vec<float>(b), vec<float>(c), vec<float>(r), vec<float>(u), n);
  return result_of(u);
}

struct ElmhesKw {
  int free_required;
  KWO_LONG column;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG no_balance;
};
KWO_KWDEF g_elmhes_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(ElmhesKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(ElmhesKw, double_given), KWO_NR_OFF(ElmhesKw, dbl)},
    {"NO_BALANCE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(ElmhesKw, no_balance)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *elmhes_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ElmhesKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[1];
  KWO_KWProcessByOffset(argc, argv, argk, g_elmhes_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  // With COLUMN set the matrix is worked on in the other orientation, and transpose_held turns the
  // result back.
  Held a = convert_copy(p[0], type, kw.column != 0);
  if (type == TYP_DOUBLE) {
    // Balancing must come before the reduction, since it scales whole rows and columns and would
    // mix in the multipliers that elmhes stores.
    if (!kw.no_balance) balanc<double>(mat<double>(a, n), n);
    elmhes<double>(mat<double>(a, n), n);
  } else {
    if (!kw.no_balance) balanc<float>(mat<float>(a, n), n);
    elmhes<float>(mat<float>(a, n), n);
  }
  if (kw.column) transpose_held(a);
  return result_of(a);
}

KWO_VARIABLE *hqr_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ColDblKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[1];
  KWO_KWProcessByOffset(argc, argv, argk, g_coldbl_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  // The roots may be complex even for a real matrix, so the result is complex in the precision of
  // the computation.
  Held res = make_vector(type == TYP_DOUBLE ? TYP_DCOMPLEX : TYP_COMPLEX, n);
  Held h = convert(p[0], type, kw.column != 0);
  if (type == TYP_DOUBLE) {
    Work<double> wr(n), wi(n);
    hqr<double>(mat<double>(h, n), n, wr.v(), wi.v());
    auto *out = res.data<KWO_DCOMPLEX>();
    // Work vectors count from 1 and the output from 0, hence i + 1.
    for (KWO_MEMINT i = 0; i < n; i++) out[i] = {wr[i + 1], wi[i + 1]};
  } else {
    Work<float> wr(n), wi(n);
    hqr<float>(mat<float>(h, n), n, wr.v(), wi.v());
    auto *out = res.data<KWO_COMPLEX>();
    for (KWO_MEMINT i = 0; i < n; i++) out[i] = {wr[i + 1], wi[i + 1]};
  }
  return result_of(res);
}

// Works in single precision only, directly on the data of the first argument, which is written
// back. D and E are stored only if the caller passed them.
void tred2_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_EZ_ARG d[3] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_SQMATRIX, KWO_EZ_ACCESS_RW,
                           KWO_EZ_POST_WRITEBACK),
                     ez_out(), ez_out()};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0];
  Held dv = make_vector(TYP_FLOAT, n), ev = make_vector(TYP_FLOAT, n);
  tred2<float>({fdata(d[0]), n}, n, vec<float>(dv), vec<float>(ev));
  if (argc >= 2) dv.store_into(argv[1]);
  if (argc >= 3) ev.store_into(argv[2]);
  cl.finish();
}

void tqli_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_EZ_ARG d[3] = {ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT, 0, KWO_EZ_ACCESS_RW, KWO_EZ_POST_WRITEBACK),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT),
                     ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_SQMATRIX, KWO_EZ_ACCESS_RW,
                           KWO_EZ_POST_WRITEBACK | KWO_EZ_POST_TRANSPOSE)};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[2].uargv->value.arr->dim[0];
  // The lengths can be compared only after ez_call has checked that Z is square, because n comes
  // from Z.
  if (nelts(d[1]) != n) wrong_len(n, argv[1]);
  if (nelts(d[0]) != n) wrong_len(n, argv[0]);
  const Mat1<float> z{fdata(d[2]), n};
  tqli<float>({fdata(d[0])}, {fdata(d[1])}, n, &z);
  cl.finish();
}

void tridag_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  const unsigned short any = KWO_EZ_DIM_ANY;
  KWO_EZ_ARG d[5] = {ez_in(any, TYP_FLOAT), ez_in(any, TYP_FLOAT), ez_in(any, TYP_FLOAT), ez_in(any, TYP_FLOAT),
                     ez_out()};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  // The first argument sets n, and the other three inputs must match it. A scalar counts as one
  // element, which is why fv also accepts non-arrays.
  const KWO_MEMINT n = nelts(d[0]);
  for (int i = 1; i < 4; i++)
    if (nelts(d[i]) != n) wrong_len(n, argv[i]);
  // Scalars are read through a one-element view of their value.
  auto fv = [&](int i) -> float * {
    return (d[i].uargv->flags & VAR_ARRAY) ? fdata(d[i]) : &d[i].uargv->value.f;
  };
  Held u = make_vector(TYP_FLOAT, n);
  tridag<float>({fv(0)}, {fv(1)}, {fv(2)}, {fv(3)}, vec<float>(u), n);
  u.store_into(argv[4]);
  cl.finish();
}

}  // namespace

void register_eigen(void) {
  // TRISOL and its obsolete name share one entry, which picks the precision from its arguments.
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(elmhes_rtn, "ELMHES", 1, 1, 0),
      NR_FUN(hqr_rtn, "HQR", 1, 1, 0),
      NR_FUN(trisol_rtn, "NR_TRIDAG", 4, 4, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(trisol_rtn, "TRISOL", 4, 4, 0),
  };
  // The NR_ names share entries with TRIRED and TRIQL, while TQLI, TRED2 and TRIDAG have their own
  // single-precision entries that ignore keywords.
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_FUN(trired_rtn, "NR_TRED2", 1, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(triql_rtn, "NR_TQLI", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(tqli_rtn, "TQLI", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(tred2_rtn, "TRED2", 1, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(tridag_rtn, "TRIDAG", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(triql_rtn, "TRIQL", 3, 3, 0),
      NR_FUN(triql_novec_rtn, "TRIQL_NOVEC", 2, 2, 0),
      NR_FUN(trired_rtn, "TRIRED", 1, 3, 0),
  };
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
