// Axis ranges and tick values: rounded ranges, explicit and requested tick
// counts, logarithmic axes and date/time axes with several TICKUNITS levels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo/axisunits.h"
#include "plot_int.h"

namespace {

// The first three limits are the geometric means of neighbouring steps 1, 2, 5 and 10, for example
// 7.071 squared is 50. free_index thus picks the step nearest by ratio.
const double kThreshold[4] = {1.414214, 3.162278, 7.071068, 10.0};
const double kSteps[5] = {1, 2, 5, 10, 20};
// Minor intervals for the step at the same index of kSteps; the two tables must stay in step.
const int kMinors[5] = {10, 4, 5, 10, 4};

// Relies on the time units being consecutive codes from TIME to YEARS. KWO_AxisComputeTicks also
// relies on their order when it compares with HOURS.
bool is_time(int unit) { return unit >= KWO_TICKUNIT_TIME && unit <= KWO_TICKUNIT_YEARS; }

// Expects a mantissa from 1 up to 10: 2.5 gives index 1, which is step 2.
int free_index(double m) {
  for (int i = 0; i < 3; ++i)
    if (m < kThreshold[i]) return i;
  return 3;
}

// Julian date of a calendar position counted from a base year: months or
// years (with their fraction as day or month), at midnight.
double calendar_tick(int unit, int base_year, double v, double threshold, bool frac_used) {
  KWO_CALDATE d{};
  if (unit == KWO_TICKUNIT_MONTHS) {
    // Month 14.5 from base year 2000 gives 14 whole months, so March 2001, and with frac_used day
    // 1 + 14 = 15. The factor 28 keeps the day valid in every month.
    const double mi = std::floor(v);
    const double frac = v - mi;
    long long months = static_cast<long long>(mi);
    long long year = base_year;
    // The remainder of a negative number would be negative in C++. Month -1 becomes 11 of the year
    // before, which is December.
    while (months < 0) {
      months += 12;
      --year;
    }
    year += months / 12;
    d.year = static_cast<int32_t>(year);
    d.month = static_cast<int32_t>(months % 12) + 1;
    d.day = frac_used ? 1 + static_cast<int32_t>(28.0 * frac) : 1;
  } else {
    // For years v is the year itself and base_year plays no part: 2001.5 gives July 2001.
    const double yi = std::floor(v);
    const double frac = v - yi;
    d.year = static_cast<int32_t>(yi);
    d.month = frac_used && frac > threshold ? 1 + static_cast<int32_t>(12.0 * frac) : 1;
    d.day = 1;
  }
  if (d.year == 0) d.year = -1;  // the calendar has no year 0
  return KWO_CalendarToJulian(&d);
}

// Julian date at midnight of the first of the month of jd.
double month_start(double jd) {
  KWO_CALDATE c;
  KWO_JulianToCalendar(jd, &c);
  KWO_CALDATE d{};
  d.year = c.year;
  d.month = c.month;
  d.day = 1;
  return KWO_CalendarToJulian(&d);
}

// Counts upward from the floor, so -0.25 gives 0.75, not -0.25.
double frac_part(double v) { return v - std::floor(v); }

}  // namespace

// Counts the unit levels up to the first empty slot. Without units it still returns 1, since an
// axis has at least one level; *given tells the two cases apart.
int KWO_AxisTickUnitLevels(KWO_PLOT_AXIS *axis, int index, int replicate, int *given) {
  KWO_AXIS &a = axis->a;
  int levels = 0;
  while (levels < 10 && a.tickunits[levels].slen > 0) ++levels;
  if (given) *given = levels > 0;
  if (levels == 0) levels = 1;
  const KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  // A single TICKFORMAT serves all levels; when several were given, each level keeps its own slot.
  if (replicate && levels > 1 && s->counts.tickformat[index] == 1)
    for (int j = 1; j < levels; ++j) a.tickformat[j] = a.tickformat[0];
  return levels;
}

int KWO_AxisParseUnit(KWO_PLOT_AXIS *axis, int, int level) {
  UCHAR code = 0;
  const KWO_STRING &t = axis->a.tickunits[level];
  // An unknown unit is reported but does not stop the plot; the axis goes on with code 0.
  if (!igAxisParseTickUnits(t.slen > 0 ? t.s : "", &code)) {
    // One text names the keyword of every axis.
    KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "[XYZ]TICKUNITS");
    code = 0;
  }
  return code;
}

// Finds a round interval and the range it covers. n must be positive: it is a target when
// requested is 0 and a fixed number of intervals otherwise. On log axes the results are in
// decades.
void KWO_AxisNiceTicks(double a, double b, int n, int requested, int log, double tickinterval, double *lo,
                       double *hi, double *interval, int *minor) {
  if (a == b) {
    b = a + 1.0;
    // At magnitudes such as 1e17 adding 1 changes nothing, and the range cannot be opened up.
    if (a == b) KWO_Message(KWO_M_AXIS_ZERORANGE, MSG_LONGJMP);
  }
  // The work is done on an ascending range; the ends and the sign of the interval are turned round
  // again before returning.
  const bool reversed = b < a;
  if (reversed) std::swap(a, b);
  if (log) {
    if (b <= 0) {
      a = 0.0;
      b = 2.0;
    } else {
      b = std::log10(b);
      // A start at or below zero has no logarithm and is placed six decades below the end.
      a = a > 0 ? std::log10(a) : b - 6.0;
    }
    if (!requested) {
      // The data range 3 to 4500 spans 0.48 to 3.65 decades and becomes 0 to 4. The tolerance
      // keeps an end lying on a decade from gaining another one. This early return leaves *minor
      // unset, so the caller must initialise it.
      const double f = std::floor(a + 5e-6), c = std::ceil(b - 5e-6);
      if (c - f <= 6) {
        *lo = f;
        *hi = c;
        *interval = 1.0;
        if (reversed) {
          std::swap(*lo, *hi);
          *interval = -1.0;
        }
        return;
      }
    }
  }
  // For 0 to 37 with n = 4, g is 9.25, p is 1 and m is 9.25; free_index gives 3, so the step is 10
  // and the range 0 to 40.
  const double g = (b - a) / n;
  const double p = std::pow(10.0, std::floor(std::log10(g)));
  const double m = g / p;
  int idx;
  if (requested) {
    // A requested count needs the first step not smaller than m, as rounding down could leave the
    // data uncovered by n intervals.
    idx = 4;
    for (int i = 0; i < 5; ++i)
      if (m <= kSteps[i] + 1e-7) {
        idx = i;
        break;
      }
  } else {
    idx = free_index(m);
  }
  *minor = kMinors[idx];
  double t;
  if (tickinterval > 0) {
    t = tickinterval;
    static const int kFree[4] = {10, 4, 5, 10};
    *minor = kFree[free_index(t / std::pow(10.0, std::floor(std::log10(t))))];
  } else {
    t = kSteps[idx] * p;
    // A free log axis over more than six decades does not go below one decade per tick.
    if (log && !requested && t < 1) t = 1.0;
  }
  double u = std::floor(a / t);
  // Rounding can put a / t at 2.9999999, whose floor would add an empty interval; the same is done
  // for the upper end below.
  if (std::fabs(u + 1 - a / t) < 5e-6) u += 1;
  double w = std::ceil(b / t);
  if (std::fabs(b / t + 1 - w) < 5e-6) w -= 1;
  double B = u * t, A = w * t;
  if (requested) {
    // Too many round intervals: the step is shrunk to fit. Otherwise, for 0 to 37 with n = 5 and
    // step 10, one interval is spare and the start moves from 0 to -5. The end follows in the
    // caller as lo + n * interval.
    if (w - u > n) {
      t = (A - B) / n;
    } else {
      // The spare intervals are split around the data, in floating point so
      // that a single spare interval puts half of it at each end.
      B -= (n - (w - u)) / 2.0 * t;
    }
  }
  *lo = std::min(a, B);
  *hi = std::max(b, A);
  *interval = t;
  if (reversed) {
    std::swap(*lo, *hi);
    *interval = -t;
  }
}

// Settles the range, tick values and labels of one unit level. Ticks are kept in data units, while
// crange ends up in decades on a log axis. Level 0 also sets the scale and returns the ticks.
void KWO_AxisComputeTicks(KWO_PLOT_AXIS *axis, int index, int from_axis, int level, int units_given, int unit) {
  KWO_AXIS &a = axis->a;
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  const double iv_req = a.tickinterval > 0 ? a.tickinterval : 0.0;
  // A given interval overrides a given count, so the count is then treated as free.
  int n = iv_req > 0 ? 0 : a.ticks;
  // n intervals make n + 1 ticks, which must fit the 60 label slots.
  if (n < 0 || n > 59) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "number of ticks");
  const bool requested = n > 0;
  UCHAR u = static_cast<UCHAR>(unit);
  double cr0 = a.crange[0], cr1 = a.crange[1];
  if (is_time(u) && level == 0) {
    // The self-comparisons catch NaN, which passes all the range tests before them.
    if (cr0 < -1095 || cr1 < -1095 || cr0 > 1827933925 || cr1 > 1827933925 || !(cr0 == cr0) || !(cr1 == cr1))
      KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Julian date");
    if (a.type == 1) {
      KWO_Message(KWO_M_GR1_AXISLOGTIME, MSG_RET);
      a.type = 0;
    }
  }
  const bool log = a.type == 1;
  axis->log_label = log;
  // True while cr0 and cr1 still need log10 at the end; cleared wherever they are taken from
  // values already in decades or Julian dates.
  bool convert_end = log;
  bool infinite = false;
  if (log && cr0 <= 0) {
    // Puts the start twelve decades below the end, so that a logarithm can be taken.
    cr0 = cr1 * 1e-12;
    infinite = true;
  }
  if (!std::isfinite(cr0)) cr0 = 1.0, infinite = true;
  if (!std::isfinite(cr1)) cr1 = 1.0, infinite = true;
  if (infinite) {
    KWO_GraphicsFlushPending(1);
    KWO_Message(KWO_M_PLOT_INFINITE, MSG_RET);
  }
  const bool exact = (a.style & KWO_AXIS_EXACT) != 0;
  const double cal0 = cr0;  // CR0 before the final range, for calendar ticks
  // Two different leading tick values mean the caller supplied them: they are kept, and the range
  // is only widened to include them unless from_axis is set.
  if (requested && a.tickv[0] != a.tickv[1]) {
    const double *tv = a.tickv;
    const double mn = *std::min_element(tv, tv + n + 1), mx = *std::max_element(tv, tv + n + 1);
    if (!from_axis) {
      if (cr1 < cr0) {
        cr0 = std::max(cr0, mx);
        cr1 = std::min(cr1, mn);
      } else {
        cr0 = std::min(cr0, mn);
        cr1 = std::max(cr1, mx);
      }
    }
  } else {
    if (!requested) n = exact ? 5 : 4;
    double lo = 0, hi = 0, interval = 0;
    int minor = 0;
    auto time_ticks = [&](int auto_count, int count, int ex) {
      int major = count;
      double range[2] = {cr0, cr1}, rout[2], tout[2];
      interval = iv_req;
      // major counts tick marks while n counts intervals, hence the + 1 in the calls and the - 1
      // below. The unit is passed by address, so u may differ afterwards.
      igAxisTimeTicks(auto_count, &major, 1, &minor, ex, &u, range, rout, tout, &interval);
      minor += 1;
      n = major - 1;
      lo = tout[0];
      hi = tout[1];
    };
    if (!exact || !requested) {
      if (!is_time(u)) {
        KWO_AxisNiceTicks(cr0, cr1, n, requested, log, iv_req, &lo, &hi, &interval, &minor);
      } else {
        time_ticks(!requested, n + 1, exact);
      }
      // The 0.1 lets a quotient such as 3.9999999 truncate to 4.
      if (!requested && interval != 0) n = static_cast<int>((hi - lo) / interval + 0.1);
    } else {
      // An exact range with a requested count is simply divided evenly, which needs two different
      // ends.
      if (cr0 == cr1) KWO_Message(KWO_M_AXIS_ZERORANGE, MSG_LONGJMP);
      lo = log ? std::log10(cr0) : cr0;
      hi = log ? std::log10(cr1) : cr1;
      if (!is_time(u)) {
        minor = 0;
        interval = (hi - lo) / n;
      } else {
        time_ticks(0, n + 1, 1);
      }
    }
    n = std::min(n, 59);
    if (a.minor == 0) {
      if (!log) {
        a.minor = minor;
      } else if (n < 7 && std::fabs(interval) == 1.0) {
        // A decade runs from 1 to 10, so ticks at each whole multiple make nine minor intervals.
        a.minor = 9;
      } else {
        a.minor = interval >= 0 ? static_cast<KWO_LONG>(interval + 0.5) : static_cast<KWO_LONG>(interval - 0.5);
        axis->log_label = 0;
      }
    }
    const bool numeric = !is_time(u);
    if (!exact || cr1 == cr0) {
      n = std::max(n, 1);
      if (u == KWO_TICKUNIT_TIME) {
        const double r[2] = {cr0, cr1};
        u = igAxisChooseTimeUnit(r);
      }
      if (numeric || u <= KWO_TICKUNIT_HOURS) {
        // lo is in decades on a log axis, so the ends need no further conversion.
        cr0 = lo;
        cr1 = lo + n * interval;
        convert_end = false;
      }
    } else if (numeric && !requested && n > 1) {
      const double w = cr1 - cr0;
      const double first = log ? std::pow(10.0, lo) : lo;
      // An exact range drops round ticks outside it: 0.5 to 9.5 with step 2 starts with 0 to 10
      // and keeps 2, 4, 6, 8. Dividing by the signed width makes the test hold for reversed axes
      // too.
      if ((first - cr0) / w < -1e-7) {
        --n;
        lo += interval;
      }
      const double last = log ? std::pow(10.0, lo + n * interval) : lo + n * interval;
      if ((last - cr1) / w > 1e-7) --n;
    }
    // Tick values. Calendar arithmetic belongs to date units only: a numeric
    // range need not be a valid Julian date.
    KWO_CALDATE c0{};
    if (!numeric && u > KWO_TICKUNIT_HOURS) KWO_JulianToCalendar(cal0, &c0);
    const bool frac_used = frac_part(lo) > 1.0 / 28 || frac_part(interval) > 1.0 / 28;
    for (int i = 0; i <= n; ++i) {
      // Each value is computed from lo rather than by repeated addition, so rounding errors do not
      // build up.
      const double v = lo + i * interval;
      double t;
      if (numeric || u <= KWO_TICKUNIT_HOURS) {
        t = log ? std::pow(10.0, v) : v;
      } else if (u == KWO_TICKUNIT_DAYS) {
        // Day ticks count from midnight on the first of the month in which the range starts.
        t = month_start(cal0) + v;
      } else {
        t = calendar_tick(u, c0.year, v, 1.0 / 28, u == KWO_TICKUNIT_MONTHS ? frac_used : true);
      }
      a.tickv[i] = t;
    }
    // a.crange still holds the incoming range here, since the new ends are written only further
    // down.
    if (!numeric && u > KWO_TICKUNIT_HOURS && (!exact || a.crange[1] == a.crange[0])) {
      if (u == KWO_TICKUNIT_YEARS) {
        cr0 = calendar_tick(u, c0.year, lo, 1.0 / 336, true);
        cr1 = calendar_tick(u, c0.year, lo + n * interval, 1.0 / 336, true);
      } else {
        cr0 = a.tickv[0];
        cr1 = a.tickv[n];
      }
      convert_end = false;
    }
    a.ticks = n;
  }
  if (convert_end) {
    cr0 = std::log10(cr0);
    cr1 = std::log10(cr1);
  }
  // The unit must be settled before labelling, as it selects the default date format.
  if (u == KWO_TICKUNIT_TIME) {
    const double r[2] = {cr0, cr1};
    u = igAxisChooseTimeUnit(r);
  }
  a.crange[0] = cr0;
  a.crange[1] = cr1;
  KWO_TICKLABEL_REC rec{a.tickformat, a.tickname, s->labels[index], index, a.type == 1};
  // The formatter writes through rec into the axis's names and label storage, and the default
  // numeric one may also set a tick value to exactly 0.
  KWO_AxisFormatTickLabel(a.ticks + 1, a.tickv, 0, static_cast<short>(level), units_given, u, &rec);
  if (level != 0) return;
  if (a.style & KWO_AXIS_EXTEND) {
    // Widens each end by 2.5 percent: 0 to 40 becomes -1 to 41. The ticks stay, but the scale
    // below must be computed afterwards.
    const double d = 0.025 * (a.crange[1] - a.crange[0]);
    a.crange[0] -= d;
    a.crange[1] += d;
  }
  // Gives window = s[0] + s[1] * value. A range of 0 to 40 on a window of 0.1 to 0.9 has slope
  // 0.02 and offset 0.1.
  a.s[1] = (a.window[1] - a.window[0]) / (a.crange[1] - a.crange[0]);
  a.s[0] = a.window[0] - a.crange[0] * a.s[1];
  if (axis->tick_get) {
    const KWO_MEMINT dims[1] = {static_cast<KWO_MEMINT>(a.ticks) + 1};
    KWO_VARIABLE *res = nullptr;
    char *d = KWO_MakeTempArray(TYP_DOUBLE, 1, dims, 0, &res);
    std::memcpy(d, a.tickv, sizeof(double) * static_cast<size_t>(dims[0]));
    KWO_VarCopy(res, axis->tick_get);
  }
}
