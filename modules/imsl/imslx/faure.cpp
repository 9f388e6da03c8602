// Faure sequences: coordinate i of point n has the digits P^i a(n) (mod b),
// a(n) the base-b digits of n and P the Pascal matrix, read as a fraction.
#include "faure.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using imslx::Half;

// Trial division by odd numbers only, so b must already be known odd: 4 would pass. 1 passes too.
// For 9 the bound is 4, so k = 3 is tried and rejects it.
bool odd_prime(int b) {
  for (int k = 3; k < static_cast<int>(std::sqrt(static_cast<double>(b))) + 1; k += 2)
    if (b % k == 0) return false;
  return true;
}

// The size tests come first, so 1 and negative values never reach the square root, and even values
// other than 2 never reach odd_prime.
bool valid_base(int b, int dim) { return b >= dim && b >= 2 && (b == 2 || (b % 2 == 1 && odd_prime(b))); }

void fail(int type, int code, const char *text) { imslx::report(Half::Stat, type, code, "imsls_faure", "%s", text); }

// Checks a record a caller rebuilt: the sizes every loop uses.
bool sane(const Imsls_faure *s) {
  // The order matters: base >= 2 is settled before the logarithm in imslx_faure_digits.
  return s && s->dim >= 1 && s->ndigits >= 1 && s->ndigits <= 31 && s->base >= 2 && s->point_digits &&
         s->count_digits && s->pascal && s->work && s->count >= 0 &&
         s->ndigits == imslx_faure_digits(s->base) && valid_base(s->base, s->dim);
}

// The point depends on count, the base and the Pascal matrix; the digit arrays are rewritten on
// each call.
template <typename T>
T *next_point(const char *name, Imsls_faure *s, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSLS_RETURN_USER, "a"}, {IMSLS_RETURN_SKIP, "a"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return nullptr;
  if (!sane(s)) {
    fail(imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "The Faure state is not valid.");
    return nullptr;
  }
  // Stopping at b^c - 1 leaves room for the increment below: the new count still fits in c digits.
  const int c = s->ndigits, d = s->dim, b = s->base;
  // count_digits must hold count in base b.
  if (static_cast<double>(s->count) >= std::pow(static_cast<double>(b), c) - 1) {
    fail(imslx::TERMINAL, imslx::code::STAT_OVERFLOW, "The Faure sequence has no more points.");
    return nullptr;
  }
  T *x;
  if (const imslx::Word *w = o.find(IMSLS_RETURN_USER))
    x = static_cast<T *>(w->p);
  else if (!(x = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(d)))))
    return nullptr;
  int32_t *before = s->work, *after = s->work + static_cast<size_t>(d) * c;
  for (int k = 0, n = s->count; k < c; ++k, n /= b) s->count_digits[k] = n % b;
  std::memcpy(before, s->count_digits, sizeof(int32_t) * static_cast<size_t>(c));
  for (int i = 0; i < d; ++i) {
    int32_t *y = s->point_digits + static_cast<size_t>(i) * c;
    // Each coordinate applies the matrix once to the digits of the one before, which yields P^i
    // without forming powers; i must therefore ascend.
    const int32_t *prev = i == 0 ? s->count_digits : s->point_digits + static_cast<size_t>(i - 1) * c;
    for (int k = 0; k < c; ++k) {
      long long acc = 0;
      if (i == 0) {
        acc = prev[k];
      } else {
        // Terms with j < k are zero binomials and are skipped. In base 3, n = 5 has digits 2, 1
        // (7/9); the next coordinate gets (2 + 1) mod 3 = 0 and 1, hence 1/9.
        for (int j = k; j < c; ++j) acc += static_cast<long long>(s->pascal[static_cast<size_t>(j) * c + k]) * prev[j];
      }
      y[k] = static_cast<int32_t>(acc % b);
    }
    // The lowest digit takes the largest weight, 1/b, the next 1/b^2, and so on.
    double v = 0, w = s->weight;
    for (int k = 0; k < c; ++k, w *= s->weight) v += y[k] * w;
    x[i] = static_cast<T>(v);
    if (i > 0) std::memcpy(before + static_cast<size_t>(i) * c, y, sizeof(int32_t) * static_cast<size_t>(c));
  }
  // Advanced only once the point is complete, so a call that fails earlier leaves the sequence
  // where it was.
  ++s->count;
  for (int k = 0, n = s->count; k < c; ++k, n /= b) s->count_digits[k] = n % b;
  std::memcpy(after, s->count_digits, sizeof(int32_t) * static_cast<size_t>(c));
  // Given as IMSLS_SKIP to a new sequence of the same dimension and base, this value resumes here,
  // unless the last point was just taken.
  if (const imslx::Word *w = o.find(IMSLS_RETURN_SKIP)) *static_cast<int *>(w->p) = s->count;
  return x;
}

}  // namespace

int imslx_faure_base(int dim) {
  if (dim <= 2) return 2;
  // Rounds an even dim up to odd, then steps over odd numbers: 8 gives 9, which is composite, then
  // 11.
  int b = dim | 1;
  while (!odd_prime(b)) b += 2;
  return b;
}

// The largest c with base^c within 31 bits: 30 for base 2, 19 for base 3.
int imslx_faure_digits(int base) {
  return static_cast<int>(std::log(2147483647.0) / std::log(static_cast<double>(base)));
}

Imsls_faure *imsls_faure_sequence_init(int dim, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSLS_BASE, "i"}, {IMSLS_SKIP, "i"}};
  imslx::Options o(Half::Stat, "imsls_faure_sequence_init", table, 2, options);
  if (!o.ok()) return nullptr;
  if (dim < 1 || dim > (1 << 20)) {
    fail(imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "The dimension must lie between 1 and 2^20.");
    return nullptr;
  }
  const imslx::Word *bw = o.find(IMSLS_BASE), *sw = o.find(IMSLS_SKIP);
  const long base = bw ? bw->i : imslx_faure_base(dim);
  if (base > 2147483647L || !valid_base(static_cast<int>(base), dim)) {
    fail(imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "The base must be a prime not below the dimension.");
    return nullptr;
  }
  const int b = static_cast<int>(base), c = imslx_faure_digits(b);
  const double dflt = std::pow(static_cast<double>(b), 4) - 1;
  // The default skip applies only when c exceeds 4 (80 for base 3); larger bases, from 79 on,
  // start at 0.
  const long skip = sw ? sw->i : (dflt < std::pow(static_cast<double>(b), c) - 1 ? static_cast<long>(dflt) : 0);
  if (skip < 0 || static_cast<double>(skip) >= std::pow(static_cast<double>(b), c) - 1) {
    fail(imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "The skip must lie between 0 and base^digits - 2.");
    return nullptr;
  }
  // Zeroed memory keeps the array pointers null, so the cleanup after a partial allocation can
  // free them all.
  auto *s = static_cast<Imsls_faure *>(std::calloc(1, sizeof(Imsls_faure)));
  if (!s) return nullptr;
  const size_t cd = static_cast<size_t>(c) * static_cast<size_t>(dim);
  s->count = static_cast<int32_t>(skip);
  s->dim = dim;
  s->ndigits = c;
  s->base = b;
  s->weight = 1.0 / b;
  s->point_digits = static_cast<int32_t *>(std::calloc(cd, sizeof(int32_t)));
  s->count_digits = static_cast<int32_t *>(std::calloc(static_cast<size_t>(c), sizeof(int32_t)));
  s->pascal = static_cast<int32_t *>(std::calloc(static_cast<size_t>(c) * c, sizeof(int32_t)));
  s->work = static_cast<int32_t *>(std::calloc(2 * cd, sizeof(int32_t)));
  if (!s->point_digits || !s->count_digits || !s->pascal || !s->work) {
    imsls_faure_sequence_free(s);
    return nullptr;
  }
  // Pascal's rule reduced mod b at each step; row 3 in base 3 is 1, 0, 0, 1. Row 0 skips the inner
  // loop, so no row before it is read.
  for (int j = 0; j < c; ++j) {
    s->pascal[static_cast<size_t>(j) * c] = 1;
    for (int k = 1; k <= j; ++k)
      s->pascal[static_cast<size_t>(j) * c + k] =
          (s->pascal[static_cast<size_t>(j - 1) * c + k - 1] + (k < j ? s->pascal[static_cast<size_t>(j - 1) * c + k] : 0)) % b;
  }
  for (int k = 0, n = s->count; k < c; ++k, n /= b) s->count_digits[k] = n % b;
  return s;
}

// Frees the arrays and the record itself, so it suits only records from imsls_faure_sequence_init,
// not ones laid over a caller's storage.
void imsls_faure_sequence_free(Imsls_faure *s) {
  if (!s) return;
  std::free(s->point_digits);
  std::free(s->count_digits);
  std::free(s->pascal);
  std::free(s->work);
  std::free(s);
}

// The record holds nothing specific to float or double, so both variants can draw from one
// sequence in turn.
float *imsls_f_faure_next_point(Imsls_faure *s, imslx::OptionList options) {
  return next_point<float>("imsls_f_faure_next_point", s, options);
}
double *imsls_d_faure_next_point(Imsls_faure *s, imslx::OptionList options) {
  return next_point<double>("imsls_d_faure_next_point", s, options);
}
