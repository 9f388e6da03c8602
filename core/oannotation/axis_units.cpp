// Tick arithmetic shared by every axis: TICKUNITS names, the automatic time
// unit, rounded numeric ticks and calendar-friendly ticks over Julian dates.
#include <cctype>
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/axisunits.h"
#include "values/fp_to_int.h"

namespace {

// Counts and calendar fields from doubles: a NaN or a value out of range
// gives the most negative integer, as the hardware conversion does.
int to_int(double x) { return kwo_values::fp_to_i32(x); }

const double kFactor[4] = {1.0, 2.0, 5.0, 10.0};
// Geometric means of neighbouring factors, such as sqrt(1*2) and sqrt(2*5), so "nearest" is judged
// by ratio rather than by difference.
const double kBound[4] = {1.414214, 3.162278, 7.071068, 10.0};
// Minor intervals per major step for the same index; callers subtract one to get the minor tick
// count. A step of 20 has mantissa 2, so it gets 4 intervals of 5 and 3 minor ticks.
const int kSubdiv[4] = {10, 4, 5, 10};

// Index of a mantissa in the nice table: rounded up, or to the nearest factor.
int nice_index(double mant, bool nearest) {
  // A mantissa of 3 gives index 1 (factor 2) in nearest mode but index 2 (factor 5) when rounding
  // up. The 1e-7 slack keeps a 2 with rounding noise from jumping to 5.
  for (int i = 0; i < 4; ++i) {
    if (nearest ? kBound[i] > mant : kFactor[i] + 1e-7 >= mant) return i;
  }
  return 3;
}

// Splits a step into a value from 1 up to 10 and its power of ten: 0.25 gives 2.5 with decade 0.1.
// The step must be positive because of the logarithm.
double mantissa(double step, double *decade) {
  const double p = std::pow(10.0, std::floor(std::log10(step)));
  if (decade) *decade = p;
  return step / p;
}

// Noon on this date is Julian day 0, so fields advanced from it convert straight to a duration in
// days.
KWO_CALDATE epoch_date() {
  KWO_CALDATE c{};
  c.year = -4713;
  c.month = 1;
  c.day = 1;
  c.hour = 12;
  return c;
}

}  // namespace

extern "C" {

// Returns 1 for a known name and 0 otherwise. Code 0 alone does not signal failure, since an empty
// name and STANDARD yield it too.
int igAxisParseTickUnits(const char *name, UCHAR *code) {
  *code = 0;
  if (!name || !*name) return 1;
  char buf[81];
  size_t n = 0;
  // Input is cut at 80 characters, which cannot create a false match because the table names are
  // far shorter.
  for (; name[n] && n < 80; ++n) {
    const int ch = static_cast<unsigned char>(name[n]);
    buf[n] = static_cast<char>(std::islower(ch) ? std::toupper(ch) : ch);
  }
  buf[n] = '\0';
  static const struct {
    const char *name;
    UCHAR code;
  } kNames[] = {{"NUMERIC", 8}, {"STANDARD", 0}, {"SCIENTIFIC", 9}, {"EXPONENT", 9}, {"TIME", 1}, {"YEARS", 7},
                {"YEAR", 7},    {"MONTHS", 6},   {"MONTH", 6},      {"DAYS", 5},     {"DAY", 5},  {"HOURS", 4},
                {"HOUR", 4},    {"MINUTES", 3},  {"MINUTE", 3},     {"SECONDS", 2},  {"SECOND", 2}};
  for (const auto &e : kNames) {
    if (std::strcmp(buf, e.name) == 0) {
      *code = e.code;
      return 1;
    }
  }
  return 0;
}

// The span is in days. 0.05 days is 4320 seconds, which selects minutes (3). An empty, reversed or
// NaN span fails each test and gives 1, which igAxisTimeTicks treats as having no usable unit.
UCHAR igAxisChooseTimeUnit(const double range[2]) {
  const double span = range[1] - range[0];
  if (span > 730) return 7;
  if (span > 60) return 6;
  if (span > 2) return 5;
  const double s = span * 86400.0;
  if (s > 7200) return 4;
  if (s > 120) return 3;
  if (s > 0) return 2;
  return 1;
}

// For log axes, range is passed as plain values, while the limits, ticks and interval come back in
// log10 units. major, minor and interval are both inputs and outputs; an interval of zero asks for
// a computed step.
void igAxisNiceTicks(int log, int auto_count, int *major, int auto_minor, int *minor, int exact, const double range[2],
                     double range_out[2], double ticks_out[2], double *interval) {
  range_out[0] = range[0];
  range_out[1] = range[1];
  if (!std::isfinite(range_out[0])) {
    range_out[0] = 0.0;
    KWO_Message(KWO_M_PLOT_INFINITE, MSG_RET);
  }
  if (!std::isfinite(range_out[1])) {
    range_out[1] = 1.0;
    KWO_Message(KWO_M_PLOT_INFINITE, MSG_RET);
  }
  if (log && range_out[0] <= 0) {
    range_out[0] = range_out[1] * 1e-12;
    KWO_Message(KWO_M_PLOT_INFINITE, MSG_RET);
  }
  // With an automatic count this is only a target for the raw step; the real count follows from
  // the rounded step.
  int n = auto_count ? (exact ? 6 : 5) : *major;
  int m = *minor;
  double lo, hi, step;
  // A fixed count on an exact axis is taken literally: 5 ticks over 0 to 10 step by 2.5, with no
  // rounding to nice factors.
  if (exact && !auto_count) {
    lo = range_out[0];
    hi = range_out[1];
    if (log) {
      lo = std::log10(lo);
      hi = std::log10(hi);
    }
    step = *interval;
    if (step == 0.0) step = n == 1 ? 0.0 : (hi - lo) / (n - 1);
    if (auto_minor && step != 0.0) m = kSubdiv[nice_index(mantissa(std::fabs(step), nullptr), false)] - 1;
  } else {
    lo = range_out[0];
    hi = range_out[1];
    // An empty range is widened to one unit so that the step below is not zero.
    if (lo == hi) hi = lo + 1.0;
    bool decades = false;
    if (log) {
      if (hi <= 0) {
        lo = 0.0;
        hi = 2.0;
      } else {
        hi = std::log10(hi);
        lo = lo > 0 ? std::log10(lo) : hi - 6.0;
      }
      // Up to six decades get one tick per decade. A range of 3 to 5000 runs from 0.48 to 3.70 in
      // log10, so ticks go from 0 to 4 and n is 5. The 5e-6 slack avoids adding a decade for
      // rounding noise.
      if (auto_count) {
        const double p0 = std::floor(lo + 5e-6), p1 = std::ceil(hi - 5e-6);
        if (to_int(p1 - p0) <= 6) {
          n = to_int(p1 - p0) + 1;
          lo = p0;
          hi = p1;
          step = 1.0;
          if (auto_minor) m = 8;
          decades = true;
        }
      }
    }
    if (!decades) {
      double p;
      const double raw = (hi - lo) / (n - 1);
      const double mant = mantissa(raw, &p);
      // A fixed count rounds the step up, so that the given number of ticks can span the range; an
      // automatic count may round down and add ticks. For 0 to 97, the raw step 24.25 becomes 20.
      const int idx = nice_index(mant, auto_count != 0);
      double step_nice = kFactor[idx] * p;
      if (log && auto_count && step_nice < 1.0) step_nice = 1.0;
      if (auto_minor) m = kSubdiv[idx] - 1;
      if (*interval > 0) {
        step_nice = *interval;
        if (auto_minor) m = kSubdiv[nice_index(mantissa(step_nice, nullptr), true)] - 1;
      }
      step = step_nice;
      // Tick ends are counted in whole steps. A ratio such as 2.999999 counts as 3 at the low end,
      // and 5.000001 as 5 at the high end, so noise does not add an outer tick.
      double t0 = std::floor(lo / step);
      if (t0 + 1 - lo / step < 5e-6) t0 += 1;
      double t1 = std::ceil(hi / step);
      if (hi / step - (t1 - 1) < 5e-6) t1 -= 1;
      if (auto_count) {
        hi = std::fmax(t1 * step, hi);
        lo = std::fmin(t0 * step, lo);
        // The 0.1 protects the truncating conversion from a quotient just under a whole number.
        // For 0 to 97 by 20, hi is 100 and n becomes 6.
        n = to_int((hi - lo) / step + 0.1) + 1;
      } else {
        // If the nice ticks need more steps than the count allows, the step is stretched; if
        // fewer, the spare ticks are shared between both ends. Five ticks over 0 to 10 use step 5
        // and start at -5, ending at 15.
        const int k = to_int(t1 - t0 + 0.5);
        if (k > n - 1) step = (t1 - t0) * step / (n - 1);
        // In doubles: k may be the most negative count.
        lo = std::fmin(t0 * step_nice - std::trunc((static_cast<double>(n) - k - 1) / 2) * step, lo);
      }
    }
  }
  // A one-decade step takes 8 minor ticks, at 2 to 9 times the lower power of ten.
  if (log && auto_minor && step == 1.0) m = 8;
  // An exact axis keeps the given limits, so outer ticks beyond them are dropped. For 0 to 97, a
  // last tick at 100 is removed and 80 becomes the last. The test is relative to the range width,
  // so ticks on a limit survive rounding.
  if (exact && range[1] - range[0] != 0.0) {
    const double w = range[1] - range[0];
    if (auto_count && n >= 3) {
      const double first = log ? std::pow(10.0, lo) : lo;
      if ((first - range[0]) / w < -1e-7) {
        lo += step;
        --n;
      }
      const double last = log ? std::pow(10.0, hi) : hi;
      if ((last - range[1]) / w > 1e-7) {
        hi -= step;
        --n;
      }
    }
    if (log) {
      range_out[1] = std::log10(range[1]);
      range_out[0] = range[0] > 0 ? std::log10(range[0]) : lo;
    } else {
      range_out[0] = range[0];
      range_out[1] = range[1];
    }
    // Two ticks further apart than the axis is long cannot both lie on it, so none are reported.
    if (n == 2 && (hi - lo) - (range_out[1] - range_out[0]) > 1e-7) n = 0;
    ticks_out[0] = lo;
    ticks_out[1] = hi;
  } else {
    // Otherwise the axis limits grow to meet the first and last tick.
    range_out[0] = ticks_out[0] = lo;
    range_out[1] = ticks_out[1] = lo + (n - 1) * step;
  }
  *major = n;
  *minor = m;
  *interval = step;
}

// Rounds a duration in days to a calendar-friendly one. The largest calendar field with elapsed
// time selects the unit, so the tests must run from years down to seconds.
double igAxisNiceTimeStep(double x) {
  KWO_CALDATE c;
  // Half a day is subtracted because Julian days begin at noon: a zero duration then falls on
  // midnight, January 1, and the fields read as elapsed time.
  KWO_JulianToCalendar(x - 0.5, &c);
  KWO_CALDATE d = epoch_date();
  if (c.year > -4713) {
    // More than half a year rounds up, then the count goes up to 1, 2, 5 or 10 times a power of
    // ten. Three years and two months give 3, hence 5 years.
    double y = c.year + 4713 + (c.month > 6 ? 1 : 0);
    const double p = std::floor(std::log10(y));
    const double r = y / std::pow(10.0, p);
    const double step = r == 1 ? std::pow(10.0, p) : r <= 2 ? 2 * std::pow(10.0, p) : r <= 5 ? 5 * std::pow(10.0, p)
                                                                                        : std::pow(10.0, p + 1);
    d.year = static_cast<int32_t>(static_cast<uint32_t>(to_int(step)) - 4713u);
    return KWO_CalendarToJulian(&d);
  }
  if (c.month > 1) {
    const int k = c.month - 1 + (c.day > 15 ? 1 : 0);
    if (k <= 1) d.month = 2;
    else if (k <= 3) d.month = 4;
    else d.year = -4712;
    return KWO_CalendarToJulian(&d);
  }
  if (c.day > 1) {
    // Days snap to 1, 7 or 15, or else to a month. A duration of 4.6 days reads as day 5, hour 14,
    // so k is 5 and the result is 7 days.
    const int k = c.day - 1 + (c.hour > 11 ? 1 : 0);
    if (k <= 1) d.day = 2;
    else if (k <= 7) d.day = 8;
    else if (k <= 15) d.day = 16;
    else d.month = 2;
    return KWO_CalendarToJulian(&d);
  }
  if (c.hour > 0) {
    const int h = c.hour <= 3 ? c.hour : c.hour <= 6 ? 6 : 12;
    return h / 24.0;
  }
  if (c.minute > 0) {
    static const int kMin[] = {1, 2, 5, 10, 15, 20, 30};
    for (int v : kMin)
      if (c.minute <= v) return v / 1440.0;
    return 1.0 / 24.0;
  }
  if (c.second == 0) return x;
  static const double kSec[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 2, 5, 10, 15, 20, 30};
  for (double v : kSec)
    if (v >= c.second) return v / 86400.0;
  return 1.0 / 1440.0;
}

// For units 2 to 4 the results are in days on the Julian scale; for 5 to 7 they are in days,
// months or years, with origins set below. An automatic unit is resolved and written back through
// unit.
void igAxisTimeTicks(int auto_count, int *major, int auto_minor, int *minor, int exact, UCHAR *unit,
                     const double range[2], double range_out[2], double ticks_out[2], double *interval) {
  if (*unit == 1) *unit = igAxisChooseTimeUnit(range);
  const int u = *unit;
  if (u == 1) {
    range_out[0] = ticks_out[0] = range[0];
    range_out[1] = ticks_out[1] = range[1];
    *interval = 0.0;
    return;
  }
  const double span = range[1] - range[0];
  double g = span;
  KWO_CALDATE c, d;
  if (u == 2) g = span * 86400.0;
  else if (u == 3) g = span * 1440.0;
  else if (u == 4) g = span * 24.0;
  else if (u == 6 || u == 7) {
    KWO_JulianToCalendar(span - 0.5, &c);
    if (u == 6)
      g = 12.0 * (c.year + 4713) + (c.month - 1) + (c.day - 1) / 31.0;
    else
      g = (c.year + 4713) + (c.month - 1) / 12.0 + (c.day - 1) / 365.0;
  }
  // Takes about a fifth of the span and rounds it up to a multiple of mul. For 400 minutes, 80
  // becomes 120, a whole number of hours.
  auto ceil5 = [&](double add, double mul) { return std::floor((std::ceil(g / 5.0) + add) / mul) * mul; };
  double iv;
  switch (u) {
    case 2:
      iv = g <= 0.01 ? 0.005 : g <= 0.1 ? 0.01 : g <= 0.5 ? 0.1 : g <= 1 ? 0.2 : g <= 5 ? 1 : g <= 10 ? 2
         : g <= 30 ? 5 : g <= 60 ? 10 : g <= 90 ? 15 : g <= 120 ? 20 : ceil5(59, 60);
      break;
    case 3:
      iv = g <= 6 ? 1 : g <= 30 ? 5 : g <= 60 ? 10 : g <= 90 ? 15 : g <= 120 ? 20 : g <= 180 ? 30 : ceil5(59, 60);
      break;
    case 4: iv = g <= 6 ? 1 : g <= 12 ? 2 : g <= 36 ? 6 : ceil5(11, 12); break;
    case 5: iv = g <= 7 ? 1 : g <= 14 ? 2 : ceil5(6, 7); break;
    case 6: iv = g <= 6 ? 1 : ceil5(2, 3); break;
    default: iv = g <= 10 ? 1 : g <= 20 ? 2 : g <= 50 ? 5 : ceil5(9, 10); break;
  }
  // A caller's interval is in the selected unit, like the table values, and so must replace iv
  // before the conversion to days.
  if (*interval > 0) iv = *interval;
  double lo = range[0], hi = range[1];
  // Clock units turn iv into days by advancing the epoch date. Whole days are split off first:
  // 1500 minutes become one day and 60 minutes.
  if (u <= 4) {
    KWO_CALDATE e = epoch_date();
    double whole;
    if (u == 2) {
      whole = std::floor(iv / 86400.0);
    } else if (u == 3) {
      whole = std::floor(iv / 1440.0);
    } else {
      whole = std::floor(iv / 24.0);
    }
    if (whole > 2147483647.0) {
      KWO_Message(KWO_M_AXIS_BADTICKUNIT, MSG_RET);
      range_out[0] = ticks_out[0] = range[0];
      range_out[1] = ticks_out[1] = range[1];
      *interval = 0.0;
      return;
    }
    // Wrapping as 32-bit arithmetic does for the largest counts.
    e.day = static_cast<int32_t>(static_cast<uint32_t>(e.day) + static_cast<uint32_t>(to_int(whole)));
    if (u == 2) {
      e.second = iv - whole * 86400.0;
    } else if (u == 3) {
      const double rest = iv - whole * 1440.0;
      e.minute = to_int(rest);
      e.second = std::trunc((rest - e.minute) * 60.0);
    } else {
      const double rest = iv - whole * 24.0;
      // Added rather than assigned, because the epoch date already stands at hour 12.
      e.hour += to_int(rest);
      const double mins = (rest - std::floor(rest)) * 60.0;
      e.minute = to_int(mins);
      e.second = std::trunc((mins - e.minute) * 60.0);
    }
    iv = KWO_CalendarToJulian(&e);
  } else {
    // Days count from the first of the starting month, months from January of the starting year,
    // and years are calendar years. February 15 is therefore 1.5 in months.
    KWO_JulianToCalendar(range[0], &c);
    KWO_JulianToCalendar(range[1], &d);
    if (u == 5) {
      lo = (c.day - 1) + c.hour / 24.0 + c.minute / 1440.0 + c.second / 86400.0;
      hi = lo + g;
    } else if (u == 6) {
      lo = c.day >= 28 ? (c.month - 1) + 27.0 / 28.0 : (c.month - 1) + (c.day - 1) / 28.0;
      // Day 28 or later counts as the end of its month, so a range ending on March 31 of the
      // starting year reaches 3 whatever the month's length.
      hi = d.day >= 28 ? 12.0 * (d.year - c.year) + d.month : 12.0 * (d.year - c.year) + (d.month - 1) + (d.day - 1) / 28.0;
    } else {
      lo = c.year + (c.month - 1) / 12.0 + (c.day >= 28 ? 27.0 / 336.0 : (c.day - 1) / 336.0);
      hi = d.day >= 28 ? d.year + d.month / 12.0 : d.year + (d.month - 1) / 12.0 + (d.day - 1) / 336.0;
    }
  }
  // A fixed count replaces the interval chosen so far, even one from the caller. Unless the axis
  // is exact, it is then rounded to a friendly duration or to whole units.
  if (!auto_count) {
    iv = (hi - lo) / (*major - 1);
    if (!exact) iv = u <= 4 ? igAxisNiceTimeStep(iv) : to_int(iv + 0.5);
  }
  double base = 0.0;
  bool rebased = false;
  if (u <= 4 && iv < 1.0) {
    // Offsets from noon of range[0]'s day keep the tick arithmetic exact.
    const double n0 = std::floor(range[0] + 0.5), n1 = std::floor(range[1] + 0.5);
    base = n0;
    lo = range[0] - n0;
    // The day difference is added after the fraction is taken, so no large Julian date enters the
    // sum.
    hi = range[1] - n1 + (n1 - n0);
    rebased = true;
  }
  double r[2] = {lo, hi};
  // A positive iv makes igAxisNiceTicks use it as the step instead of its decimal factors, which
  // would not suit clock time.
  igAxisNiceTicks(0, auto_count, major, auto_minor, minor, exact, r, range_out, ticks_out, &iv);
  // Only positions are shifted back; the interval is a difference and needs no base.
  if (rebased) {
    range_out[0] += base;
    range_out[1] += base;
    ticks_out[0] += base;
    ticks_out[1] += base;
  }
  *interval = iv;
}

}  // extern "C"
