// Faure low-discrepancy sequences (statistics half). The state record's
// layout is fixed: callers keep a sequence in their own storage and hand a
// record rebuilt over it to imsls_*_faure_next_point.
#ifndef KWO_IMSLX_FAURE_H
#define KWO_IMSLX_FAURE_H

#include <cstddef>
#include <cstdint>

#include "imslx.h"

struct Imsls_faure {
  int32_t count;          // 0: the index of the next point
  int32_t unused0;        // 4
  int32_t *point_digits;  // 8: c * d digits of the last point, coordinate i at [i * c], lowest weight first
  int32_t dim;            // 16: values per point (d)
  int32_t ndigits;        // 20: c, the base's digits that fit 31 bits
  int32_t base;           // 24: the base, a prime not below d (2 for d <= 2)
  int32_t unused1;        // 28
  int32_t *count_digits;  // 32: c digits of count, lowest first
  int32_t *pascal;        // 40: c * c binomial coefficients mod base, C(j, k) at [j * c + k]
  int32_t *work;          // 48: 2 * d * c digits: the next point's digits before and after the carry
  double weight;          // 56: 1 / base
};
static_assert(offsetof(Imsls_faure, point_digits) == 8 && offsetof(Imsls_faure, dim) == 16 &&
                  offsetof(Imsls_faure, ndigits) == 20 && offsetof(Imsls_faure, base) == 24 &&
                  offsetof(Imsls_faure, count_digits) == 32 && offsetof(Imsls_faure, pascal) == 40 &&
                  offsetof(Imsls_faure, work) == 48 && offsetof(Imsls_faure, weight) == 56 &&
                  sizeof(Imsls_faure) == 64,
              "the Faure record layout is fixed");

// A new sequence of dim values per point (free with
// imsls_faure_sequence_free). Options: IMSLS_BASE 40016 (int: a prime not
// below dim), IMSLS_SKIP 40017 (int: points skipped, default base^4 - 1).
Imsls_faure *imsls_faure_sequence_init(int dim, imslx::OptionList options);
void imsls_faure_sequence_free(Imsls_faure *state);

// The next point (dim values). Options: IMSLS_RETURN_USER 14280 (address:
// the point), IMSLS_RETURN_SKIP 40018 (address of an int: receives the
// index of the point after it).
float *imsls_f_faure_next_point(Imsls_faure *state, imslx::OptionList options);
double *imsls_d_faure_next_point(Imsls_faure *state, imslx::OptionList options);

// The default base for dim values per point, and the base's digit count.
int imslx_faure_base(int dim);
int imslx_faure_digits(int base);

enum : int { IMSLS_RETURN_USER = 14280, IMSLS_BASE = 40016, IMSLS_SKIP = 40017, IMSLS_RETURN_SKIP = 40018 };

#endif
