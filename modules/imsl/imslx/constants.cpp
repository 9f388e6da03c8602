// Dates (Julian day numbers with the 1582 calendar change), machine
// constants from <limits> and vector norms with scaling against overflow.
#include "constants.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

using imslx::Half;

// Julian day number of a date: Gregorian from 15 October 1582, Julian
// before; year -1 is 1 BC.
long julian_day(int day, int month, int year) {
  // With no year 0, years before Christ move up by one (-1 becomes 0, -5 becomes -4), so that leap
  // years fall on multiples of four throughout.
  const long y = year < 0 ? year + 1 : year;
  // Years are counted from March: a is 1 for January and February and 0 otherwise, and mm runs
  // from 0 (March) to 11 (February). The leap day then ends the counting year and needs no special
  // case. Adding 4800 keeps yy positive for the years accepted below, so integer division rounds
  // down.
  const long a = (14 - month) / 12, yy = y + 4800 - a, mm = month + 12 * a - 3;
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  // (153 * mm + 2) / 5 is the number of days before month mm: 31 for April, 61 for May. For 1
  // January 1900, yy is 6699 and mm is 10, which gives 2415021.
  if (gregorian) return day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  return day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
}

void from_julian_day(long j, int *day, int *month, int *year) {
  long c;
  // Below this day number the Julian branch applies, the same split julian_day makes by date; the
  // two must change together.
  if (j >= 2299161) {  // 15 October 1582
    // 146097 days make 400 Gregorian years: b counts centuries and c is the day within the
    // century.
    const long a = j + 32044, b = (4 * a + 3) / 146097;
    c = a - 146097 * b / 4;
    // 1461 days make four years: d is the year, e the day within the year from March, and m the
    // month with March as 0.
    const long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    *month = static_cast<int>(m + 3 - 12 * (m / 10));
    *year = static_cast<int>(100 * b + d - 4800 + m / 10);
  } else {
    // The Julian calendar has no century exception, so c runs straight on and no century term is
    // needed.
    c = j + 32082;
    const long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    *month = static_cast<int>(m + 3 - 12 * (m / 10));
    *year = static_cast<int>(d - 4800 + m / 10);
  }
  // Undoes the shift in julian_day: year 0 becomes -1.
  if (*year <= 0) --*year;
}

const long kDay0 = julian_day(1, 1, 1900);

template <typename T>
T norm(const char *name, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_ONE_NORM, ""}, {IMSL_INF_NORM, "a"}, {IMSL_SECOND_VECTOR, "a"}};
  imslx::Options o(Half::Math, name, table, 3, options);
  if (!o.ok()) return 0;
  const imslx::Word *inf = o.find(IMSL_INF_NORM), *yw = o.find(IMSL_SECOND_VECTOR);
  if (inf && o.find(IMSL_ONE_NORM)) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "IMSL_ONE_NORM and IMSL_INF_NORM exclude each other.");
    return 0;
  }
  if (n < 1 || !x) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The vector length %d must be positive.", n);
    return 0;
  }
  const T *y = yw ? static_cast<const T *>(yw->p) : nullptr;
  // Differences are taken in double, so two large floats of opposite sign do not overflow here.
  auto v = [&](int i) { return std::fabs(static_cast<double>(x[i]) - (y ? static_cast<double>(y[i]) : 0.0)); };
  double r = 0;
  if (inf) {
    // The strict comparison keeps the first index among equal magnitudes; a zero vector answers
    // index 0.
    int at = 0;
    for (int i = 0; i < n; ++i)
      if (v(i) > r) r = v(i), at = i;
    *static_cast<int *>(inf->p) = at;
  } else if (o.find(IMSL_ONE_NORM)) {
    for (int i = 0; i < n; ++i) r += v(i);
  } else {
    // Invariant: the sum so far equals scale^2 * ssq, so large elements are never squared
    // themselves. For (3, 4): scale 3, ssq 1; then ssq = 1 + 9/16 = 1.5625, scale 4, and the norm
    // is 4 * 1.25 = 5.
    double scale = 0, ssq = 1;  // sum of squares scaled by the largest magnitude so far
    for (int i = 0; i < n; ++i) {
      const double a = v(i);
      // Skipping zeros avoids 0 / 0 while scale is still 0.
      if (a == 0) continue;
      if (scale < a) {
        ssq = 1 + ssq * (scale / a) * (scale / a);
        scale = a;
      } else {
        ssq += (a / scale) * (a / scale);
      }
    }
    r = scale * std::sqrt(ssq);
  }
  // Can be true only for float, whose range the double sum may exceed.
  if (std::isfinite(r) && r > static_cast<double>(std::numeric_limits<T>::max()))
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_OVERFLOW, name, "The norm is too large to represent.");
  return static_cast<T>(r);
}

template <typename T>
T machine(const char *name, int n) {
  imslx::begin(Half::Math);
  using L = std::numeric_limits<T>;
  switch (n) {
    case 1: return L::min();
    case 2: return L::max();
    // The gap just below 1; case 4 gives the gap just above it, twice as wide.
    case 3: return L::epsilon() / 2;
    case 4: return L::epsilon();
    case 5: return static_cast<T>(std::log10(2.0));
    case 6: return L::quiet_NaN();
    case 7: return L::infinity();
    case 8: return -L::infinity();
    default:
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                    "The machine constant index %d must lie between 1 and 8.", n);
      return 0;
  }
}

}  // namespace

int imsl_date_to_days(int day, int month, int year) {
  imslx::begin(Half::Math);
  // The year bounds come first: they keep the shifted year positive and the day number within an
  // int.
  bool ok = year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && year > -4700 && year < 1000000;
  if (ok) {
    // The date must come back from its day number unchanged (no 30
    // February, no 10 October 1582).
    int d, m, y;
    // 30 February 1900 comes back as 2 March, and 10 October 1582 as 20 October, so both are
    // refused.
    from_julian_day(julian_day(day, month, year), &d, &m, &y);
    ok = d == day && m == month && y == year;
  }
  if (!ok) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, "imsl_date_to_days",
                  "The date %d/%d/%d (day/month/year) does not exist.", day, month, year);
    return 0;
  }
  return static_cast<int>(julian_day(day, month, year) - kDay0);
}

void imsl_days_to_date(int days, int *day, int *month, int *year) {
  imslx::begin(Half::Math);
  from_julian_day(kDay0 + days, day, month, year);
}

int imsl_i_machine(int n) {
  imslx::begin(Half::Math);
  switch (n) {
    case 0: return 12;
    case 1: return 32;
    case 2: return 4;
    case 3: return 2;
    case 4: return 31;
    case 5: return INT_MAX;
    case 6: return FLT_RADIX;
    case 7: return FLT_MANT_DIG;
    case 8: return FLT_MIN_EXP;
    case 9: return FLT_MAX_EXP;
    case 10: return DBL_MANT_DIG;
    case 11: return DBL_MIN_EXP;
    case 12: return DBL_MAX_EXP;
    default:
      imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, "imsl_i_machine",
                    "The machine constant index %d must lie between 0 and 12.", n);
      return 0;
  }
}

float imsl_f_machine(int n) { return machine<float>("imsl_f_machine", n); }
double imsl_d_machine(int n) { return machine<double>("imsl_d_machine", n); }

float imsl_f_vector_norm(int n, const float *x, imslx::OptionList options) {
  return norm<float>("imsl_f_vector_norm", n, x, options);
}
double imsl_d_vector_norm(int n, const double *x, imslx::OptionList options) {
  return norm<double>("imsl_d_vector_norm", n, x, options);
}
