// Floating-point to integer conversions with the results of the x86
// conversion instructions (truncation toward zero; NaN and values out of range
// give the most negative integer), computed without undefined behaviour and
// without raising a floating-point exception.
//
// The value converted is always in range, and the compiler is kept from
// converting the original value: a vectorised or if-converted loop would
// convert every value unconditionally and select afterwards, and converting a
// NaN or huge value raises the invalid-operation flag (CHECK_MATH would report
// an error the program never made, at some optimisation levels only). So the
// replacement of an out-of-range value by 0 passes through an empty asm
// statement that the optimiser cannot see through. The comparisons are the
// quiet forms, which raise nothing for a NaN either.
#pragma once
#include <cmath>
#include <cstdint>

namespace kwo_values {

// The value itself, opaque to the optimiser.
inline double fp_opaque(double v) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm("" : "+x"(v));
#elif defined(__GNUC__)
  asm("" : "+m"(v));
#endif
  return v;
}

inline int32_t fp_to_i32(double v) {
  const bool ok = std::isgreater(v, -2147483649.0) && std::isless(v, 2147483648.0);
  const int32_t r = static_cast<int32_t>(fp_opaque(ok ? v : 0.0));
  return ok ? r : INT32_MIN;
}

inline int64_t fp_to_i64(double v) {
  const bool ok = std::isgreaterequal(v, -9223372036854775808.0) && std::isless(v, 9223372036854775808.0);
  const int64_t r = static_cast<int64_t>(fp_opaque(ok ? v : 0.0));
  return ok ? r : INT64_MIN;
}

// Unsigned 64 bits: from 2^63 up the result is 2^63 plus the conversion of
// the rest; 2^64 and beyond give 2^63.
inline uint64_t fp_to_u64(double v) {
  const double two63 = 9223372036854775808.0;
  if (std::isgreaterequal(v, 18446744073709551616.0)) return 1ULL << 63;
  if (std::isgreaterequal(v, two63)) return (1ULL << 63) + static_cast<uint64_t>(fp_to_i64(v - two63));
  return static_cast<uint64_t>(fp_to_i64(v));
}

}  // namespace kwo_values
