// KWOgrAxis tick levels: the step range, interval and counts of each level,
// its tick values, and the text objects that carry its labels.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "an_axis.h"
#include "an_text.h"
#include "kwo/axislabels.h"
#include "kwo/axisunits.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_util.h"
#include "values/fp_to_int.h"

namespace an_axis {

namespace {

// The definition is looked up by name on each call, so the byte offsets used below come from the
// structure itself and no C++ struct has to mirror its layout.
KWO_STRUCTDEF *level_def() { return KWO_StructGetNamedDefByStr("KWOGRAXISLEVELDATA"); }
// Answers a pointer straight into the record. Nothing checks T against the tag's type, so the
// caller must name the matching one.
template <typename T>
T *level_tag(UCHAR *rec, const char *tag) {
  return reinterpret_cast<T *>(rec + KWO_StructTagInfoByName(level_def(), tag, MSG_LONGJMP, nullptr));
}

// Truncation goes toward zero, so the result keeps the sign of x: 2.75 gives 0.75 and -1.25 gives
// -0.25.
double frac(double x) { return x - std::trunc(x); }

// Calendar fields from doubles as the hardware converts (NaN and values out
// of range give the most negative integer) and added as 32-bit sums wrap.
int to_int(double x) { return kwo_values::fp_to_i32(x); }
int plus(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

void infinite_warning() { KWO_Message(KWO_M_PLOT_INFINITE, MSG_RET); }

KWO_VARIABLE *held_array(KWO_HVID id) {
  KWO_VARIABLE *v = og_attr::held(id);
  return v && (v->flags & VAR_ARRAY) ? v : nullptr;
}

// A Julian date from a calendar date whose fields may run past their ranges.
double julian(int year, int month, int day, double seconds) {
  KWO_CALDATE c{};
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = 0;
  c.minute = 0;
  c.second = seconds;
  return KWO_CalendarToJulian(&c);
}

// The Julian date of a step-range end counted in a calendar unit (days,
// months or years) from the calendar date of RANGE[0].
double unit_to_julian(UCHAR unit, double v, bool fractional, const KWO_CALDATE &base) {
  switch (unit) {
    case kUnitDays:
      // Days count from the first of the base month. With a base in March 2020, v = 2.5 gives day
      // 3 and 43200 seconds, noon on 3 March.
      return julian(base.year, base.month, plus(1, to_int(v)), frac(v) * 86400.0);
    case kUnitMonths: {
      // Months count from January of the base year. With base year 2020, v = 14.5 gives m = 14,
      // year 2021, month 3 and, when fractional, day 1 + 14 = 15. Flooring, not truncating, keeps
      // negative counts right: v = -1 gives month 12 of 2019.
      const double m = std::floor(v);
      const int year = plus(base.year, to_int(std::floor(m / 12)));
      const int month = plus(1, to_int(m - 12 * std::floor(m / 12)));
      const int day = fractional ? plus(1, to_int((v - m) * 28)) : 1;
      return julian(year, month, day, 0);
    }
    default: {  // years
      // Unlike the other units this is an absolute year, not an offset from the base. A fractional
      // 2020.5 gives month 1 + 6 = 7 and day 1, so 1 July 2020.
      const int year = to_int(v);
      if (!fractional) return julian(year, 1, 1, 0);
      const double f = frac(v);
      const int month = plus(1, to_int(f * 12));
      const int day = plus(1, to_int((f - (month - 1) / 12.0) * 336));
      return julian(year, month, day, 0);
    }
  }
}

// The most major ticks a computed level holds: more cannot be told apart on
// any device, and every label costs a layout and a rendering per draw.
constexpr int kMaxTicks = 10000;

// Turns the general time code into the concrete unit that suits RANGE, without changing the stored
// code. Tick values and label formatting both ask here, so they agree on the unit.
UCHAR chosen_unit(KWO_HEAPVAR *s, int k) {
  UCHAR u = unit_of(s, k);
  if (u == kUnitTime) u = igAxisChooseTimeUnit(dbl(s, "RANGE"));
  return u;
}

// Step range, interval and counts of the current level; answers the interval.
double compute_step_range(KWO_HEAPVAR *s, int k, const Level &L, KWO_VARIABLE *given) {
  // Level 0 shares its flag word with the rest of the axis settings (AXISFLAGS), so just the two
  // result bits are cleared. A higher level has a word of its own and starts from zero.
  if (k == 0) *L.flags &= ~(kOutOfRange | kDecades);
  else *L.flags = 0;
  const bool log = (aflags(s) & kLog) != 0;
  double *outrange = dbl(s, "OUTRANGE");
  // Given tick values fix the count and the ends, so nothing is computed for the spacing. The
  // range covered is RANGE widened to take them in: RANGE 0 to 10 with ticks at -5 and 12 covers
  // -5 to 12. The array is read as doubles and must hold them.
  if (given && k == 0) {
    const auto *v = reinterpret_cast<const double *>(given->value.arr->data);
    const KWO_MEMINT n = given->value.arr->n_elts;
    if (n >= 1) aflags(s) &= ~kNoMajor;
    double lo = dbl(s, "RANGE")[0], hi = dbl(s, "RANGE")[1];
    // A NaN among the values fails both comparisons and leaves the limits alone; a NaN limit in
    // RANGE stays and is replaced below.
    for (KWO_MEMINT i = 0; i < n; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
    if (!std::isfinite(lo)) lo = 0, infinite_warning();
    if (!std::isfinite(hi)) hi = 1, infinite_warning();
    auto logged = [&](double x) {
      // A logarithm needs a positive number, so zero and below become 1e-12, which is -12 on the
      // log scale, with a warning.
      if (x <= 0) x = 1e-12, infinite_warning();
      return std::log10(x);
    };
    if (log) {
      lo = logged(lo);
      hi = std::log10(hi);
      aflags(s) |= kDecades;
    }
    outrange[0] = lo, outrange[1] = hi;
    // The step range takes the first and last values in the order given, not the least and
    // greatest: 5, 1, 3 stores 5 to 3.
    const double first = n > 0 ? v[0] : 0, last = n > 0 ? v[n - 1] : 0;
    L.steprange[0] = log ? logged(first) : first;
    L.steprange[1] = log ? logged(last) : last;
    *L.ticks = static_cast<KWO_LONG>(n);
    // There is no even spacing to answer. make_tick_values leaves a matching given array as it is
    // and does not use the interval.
    return 0;
  }
  const bool time = *lng(s, "AXIS_TYPE") == 1;
  bool count_auto, minor_auto, exact;
  int count, minor = static_cast<int>(*lng(s, "MINOR"));
  double interval = 0, input[2], scratch[2];
  // OUTRANGE belongs to the whole axis, so only level 0 may write it; the range covered by a
  // higher level goes to scratch space.
  double *covered = k == 0 ? outrange : scratch;
  if (time && k >= 1) {
    // Higher time levels divide the range that level 0 ended up covering, so level 0 must be
    // computed first, as compute_ticks does. They ignore the axis's count, interval and minor
    // settings.
    input[0] = outrange[0], input[1] = outrange[1];
    count = 2;
    count_auto = minor_auto = exact = true;
  } else {
    count_auto = (cflags(s) & kAutoMajor) != 0;
    if (!(cflags(s) & kAutoInterval)) {
      // A given interval decides how many ticks fit, so the count becomes a result rather than a
      // request, and major ticks are switched back on.
      count_auto = true;
      interval = *dbl(s, "TICKINTERVAL");
      aflags(s) &= ~kNoMajor;
    }
    minor_auto = (cflags(s) & kAutoMinor) != 0;
    exact = (aflags(s) & kExact) != 0;
    // The calculation needs at least two ticks to have a spacing. A request for 0 or 1 is still in
    // *L.ticks and is honoured after the calculation.
    count = static_cast<int>(std::clamp<KWO_LONG>(*L.ticks, 2, kMaxTicks));
    input[0] = dbl(s, "RANGE")[0], input[1] = dbl(s, "RANGE")[1];
  }
  double julian_len = 0;
  if (!time) {
    // igAxisNiceTicks takes count and minor by pointer and may overwrite them, so the requests are
    // kept for the retries.
    const int count_in = count, minor_in = minor;
    igAxisNiceTicks(log, count_auto, &count, minor_auto, &minor, exact, input, covered, L.steprange, &interval);
    // A given interval too fine for the range: every f-th of its ticks.
    double span = std::fabs(input[1] - input[0]);
    if (log) span = input[0] > 0 && input[1] > 0 ? std::fabs(std::log10(input[1]) - std::log10(input[0])) : 0;
    if (!(span > 0) || !std::isfinite(span)) span = std::fabs(covered[1] - covered[0]);
    for (int tries = 0; tries < 8 && count_auto && interval > 0 && (count > kMaxTicks || count < 0); ++tries) {
      // Example: a span of 1000000 at interval 1 gives 1000000 / 9997 = 100.03, so f is 101 and
      // the new interval 101 leaves about 9900 ticks. The least factor of 2 makes each retry
      // coarser even when the ratio is small or not finite.
      const double ratio = span / interval / (kMaxTicks - 3);
      const double f = std::isfinite(ratio) ? std::max(2.0, std::ceil(ratio)) : 2.0;
      interval *= f;
      count = count_in, minor = minor_in;
      igAxisNiceTicks(log, count_auto, &count, minor_auto, &minor, exact, input, covered, L.steprange, &interval);
    }
    // If eight retries were not enough, or the count was not automatic, an unusable count ends as
    // no ticks rather than a huge allocation.
    if (count > kMaxTicks || count < 0) count = 0;
    // An exact range may not be widened to round steps, so ticks outside it are dropped from both
    // ends. With 3 to 17 covered and steps 0 to 20 by 5, the ends become 5 and 15 and the count
    // falls from 5 to 3. The tolerance of 1e-7 keeps a tick that misses the limit by rounding
    // alone.
    if (exact && count_auto) {
      while (count > 0 && covered[0] - L.steprange[0] > 1e-7) L.steprange[0] += interval, --count;
      while (count > 0 && L.steprange[1] - covered[1] > 1e-7) L.steprange[1] -= interval, --count;
      if (count < 1) {
        count = 0;
        // The flag makes level_tick_count answer 1 although the count is 0, so one value and one
        // label are still made. It is not raised on level 0 when major ticks are switched off,
        // since having none is then intended.
        if (k > 0 || !(aflags(s) & kNoMajor)) *L.flags |= kOutOfRange;
      }
      // Trimming can carry the ends past each other: steps 0 to 10 by 10 inside 3 to 7 become 10
      // and 0, and are put back in ascending order.
      if (L.steprange[0] > L.steprange[1]) std::swap(L.steprange[0], L.steprange[1]);
    }
    if (log) {
      if (!minor_auto || std::fabs(interval) == 1) {
        *L.flags |= kDecades;
      } else {
        // When ticks are several decades apart, the automatic minor ticks mark the decades between
        // them: an interval of 3 gives 2 minor ticks, and one that rounds to 1 or less gives none.
        const int decades = to_int(interval + 0.5);
        minor = decades > 1 ? decades - 1 : 0;
        *L.flags &= ~kDecades;
      }
    } else {
      *L.flags &= ~kDecades;
    }
  } else {
    // A level without a unit code is computed as general time, for which igAxisTimeTicks may put
    // another unit in place through the pointer.
    const UCHAR unit_in = unit_of(s, k) == 0 ? kUnitTime : unit_of(s, k);
    UCHAR unit = unit_in;
    const int count_in = count, minor_in = minor;
    // This local hides the parameter of the same name. It is 0 when no interval was set, which
    // keeps the retry loop from running.
    double given = interval;
    igAxisTimeTicks(count_auto, &count, minor_auto, &minor, exact, &unit, input, covered, L.steprange, &interval);
    // A given interval too fine for the range, as for numbers: the count
    // says how much coarser (2^31 and more come back as a negative count).
    for (int tries = 0; tries < 8 && count_auto && given > 0 && (count > kMaxTicks || count < 0); ++tries) {
      // A count of 25000 multiplies the interval by ceil(25000 / 9997) = 3. A negative count says
      // only that it overflowed, so the factor assumes 2^31 ticks, about 214813.
      given *= count > 0 ? std::ceil(static_cast<double>(count) / (kMaxTicks - 3)) : 2147483648.0 / (kMaxTicks - 3);
      // The call overwrites all four of these, so each retry must start again from the original
      // requests, with only the interval made coarser.
      count = count_in, minor = minor_in, unit = unit_in, interval = given;
      igAxisTimeTicks(count_auto, &count, minor_auto, &minor, exact, &unit, input, covered, L.steprange, &interval);
    }
    if (count > kMaxTicks || count < 0) count = 0;
    // The ends are saved in the level's own unit before they are turned into Julian dates below.
    // make_tick_values counts days, months and years from these.
    L.stepunits[0] = L.steprange[0], L.stepunits[1] = L.steprange[1];
    julian_len = interval;
    const bool calendar = unit >= kUnitDays && unit <= kUnitYears;
    KWO_CALDATE base{};
    KWO_JulianToCalendar(dbl(s, "RANGE")[0], &base);
    // One day as a fraction of the unit, in the same 28-day months that unit_to_julian uses (12 of
    // them make 336 days). A smaller fraction is taken as rounding, so the ends fall on the first
    // of a month or year. Days need no such test, as their fraction becomes seconds.
    const double per = unit == kUnitMonths ? 1.0 / 28 : 1.0 / 336;
    const bool fractional = unit != kUnitDays && (frac(L.stepunits[0]) > per || frac(interval) > per);
    if (calendar) {
      // Months and years have no fixed length, so this is an estimate in days: 3 months count as
      // 84.
      julian_len = unit == kUnitDays ? interval : unit == kUnitMonths ? interval * 28 : interval * 365;
      for (int e = 0; e < 2; ++e) L.steprange[e] = unit_to_julian(unit, L.stepunits[e], fractional, base);
      if (k == 0) {
        // Replaces the covered range with Julian dates: RANGE itself when exact, otherwise the
        // step ends, so that the axis reaches its outer ticks.
        if (exact) covered[0] = dbl(s, "RANGE")[0], covered[1] = dbl(s, "RANGE")[1];
        else covered[0] = L.steprange[0], covered[1] = L.steprange[1];
      }
    }
    const double *lim = k == 0 ? outrange : input;
    if (exact && count_auto) {
      // Both forms of the end must move together. For months and years the Julian end moves by the
      // estimated length, while the unit end moves by the true interval and is the one the tick
      // values start from.
      while (count > 0 && lim[0] - L.steprange[0] > 1e-7)
        L.steprange[0] += julian_len, L.stepunits[0] += interval, --count;
      while (count > 0 && L.steprange[1] - lim[1] > 1e-7)
        L.steprange[1] -= julian_len, L.stepunits[1] -= interval, --count;
      if (count < 1) {
        count = 0;
        minor = 0;
        if (k > 0 || !(aflags(s) & kNoMajor)) *L.flags |= kOutOfRange;
      }
      if (L.steprange[0] > L.steprange[1]) {
        std::swap(L.steprange[0], L.steprange[1]);
        std::swap(L.stepunits[0], L.stepunits[1]);
      }
    } else if (exact) {
      // With an exact range and a fixed count, the steps run from one end of the range to the
      // other.
      L.steprange[0] = input[0], L.steprange[1] = input[1];
    }
  }
  if (!count_auto) {
    // Restores a request for 0 or 1 that was raised to 2 above. It must come before *L.ticks is
    // overwritten with the result.
    if (*L.ticks == 0) count = 0;
    else if (*L.ticks == 1) count = 1, L.steprange[1] = L.steprange[0];
  }
  if (count == 1) {
    // A single tick has no neighbour to step to, so the answer is 0. An automatic interval is
    // still recorded, in days on a time axis.
    if (cflags(s) & kAutoInterval) *L.interval = time ? julian_len : interval;
    interval = 0;
  }
  // MINOR is one field for the whole axis, so higher levels must not replace what level 0 found.
  if (k == 0) *lng(s, "MINOR") = minor;
  *L.ticks = count;
  return interval;
}

// The number of values to make, which differs from the stored count when no tick fell in range:
// that level still gets one.
KWO_MEMINT level_tick_count(KWO_HEAPVAR *s, int k, const Level &L) {
  if (k == 0) {
    if (aflags(s) & kNoMajor) return 0;
    if (aflags(s) & kOutOfRange) return 1;
    return *L.ticks;
  }
  return (*L.flags & kOutOfRange) ? 1 : *L.ticks;
}

// Fills the level's value array from the step range left by compute_step_range and the interval d
// it answered, so it must run after it for the same level.
void make_tick_values(KWO_HEAPVAR *s, int k, const Level &L, double d) {
  const KWO_MEMINT n = level_tick_count(s, k, L);
  if (n <= 0) return;
  const UCHAR unit = chosen_unit(s, k);
  KWO_VARIABLE *cur = held_array(*L.values);
  // An array of the right size and type is refilled in place. Any other is dropped for a new one,
  // and on level 0 the values then count as automatic, even if the old ones were given.
  if (!cur || cur->value.arr->n_elts != n || cur->type != TYP_DOUBLE) {
    og_attr::drop(L.values);
    if (k == 0) cflags(s) |= kAutoValues;
    KWO_VARIABLE *t = nullptr;
    KWO_MakeTempVector(TYP_DOUBLE, n, KWO_ARR_INI_ZERO, &t);
    *L.values = og_attr::keep(t);
    // The old pointer may refer to the array just dropped, so it is fetched again through the
    // handle.
    cur = held_array(*L.values);
  }
  // Given values that fit are kept untouched. The test comes after the replacement above, which
  // may have turned automatic values on.
  if (k == 0 && !(cflags(s) & kAutoValues)) return;
  auto *v = reinterpret_cast<double *>(cur->value.arr->data);
  const double f = L.steprange[0], u = L.stepunits[0];
  const double *range = dbl(s, "RANGE"), *outrange = dbl(s, "OUTRANGE");
  const bool time = *lng(s, "AXIS_TYPE") == 1;
  KWO_CALDATE base{};
  if (time) KWO_JulianToCalendar(range[0], &base);
  // A fixed count over an exact range need not match whole months or years, so those units then
  // spread their ticks evenly.
  const bool even = (aflags(s) & kExact) && !(cflags(s) & kAutoMajor);
  auto evenly = [&] {
    // Five ticks over 0 to 10 give 0, 2.5, 5, 7.5 and 10. A single tick sits at the start, which
    // also avoids dividing by n - 1 = 0.
    for (KWO_MEMINT i = 0; i < n; ++i) v[i] = n == 1 ? range[0] : range[0] + (range[1] - range[0]) * i / (n - 1);
  };
  if (time && unit == kUnitDays) {
    // Whole days go into the day field and fractions into seconds. With u = 2 and d = 1.5, tick 1
    // is day 1 + 2 + 1 = 4 plus 43200 seconds, noon on the 4th. The seconds may exceed one day,
    // which julian accepts.
    for (KWO_MEMINT i = 0; i < n; ++i)
      v[i] = julian(base.year, base.month, plus(plus(1, to_int(u)), to_int(static_cast<double>(i) * std::trunc(d))),
                    frac(u) * 86400.0 + static_cast<double>(i) * frac(d) * 86400.0);
  } else if (time && unit == kUnitMonths) {
    if (even) {
      evenly();
    } else {
      for (KWO_MEMINT i = 0; i < n; ++i) {
        // Each tick is counted from the start rather than from the tick before, so rounding does
        // not build up. With u = 10 and d = 3, tick 1 is 13 months on: February of the year after
        // the base year.
        const double h = u + static_cast<double>(i) * d;
        const double m = std::floor(h);
        const int year = plus(base.year, to_int(std::floor(m / 12)));
        const int month = plus(1, to_int(m - 12 * std::floor(m / 12)));
        const double r = (h - m) * 28;  // days into the 28-day month
        // If start and step are both whole to within a day, ticks fall on the first of the month;
        // otherwise the fraction becomes a day and time in a 28-day month.
        const bool whole = frac(u) <= 1.0 / 28 && frac(d) <= 1.0 / 28;
        v[i] = whole ? julian(year, month, 1, 0)
                     : julian(year, month, plus(1, to_int(r)), frac(r) * 86400.0);
      }
      // With fractional steps the last tick can land beyond the covered range, so it is pulled
      // back to the end.
      if (!(frac(u) <= 1.0 / 28 && frac(d) <= 1.0 / 28) && v[n - 1] > outrange[1]) v[n - 1] = outrange[1];
    }
  } else if (time && unit == kUnitYears) {
    if (even) {
      evenly();
    } else {
      const bool whole = frac(u) <= 1.0 / 336 && frac(d) <= 1.0 / 336;
      for (KWO_MEMINT i = 0; i < n; ++i) {
        const double y = u + static_cast<double>(i) * d;
        if (whole) {
          v[i] = julian(to_int(y), 1, 1, 0);
          continue;
        }
        // Example: 2020.375 gives mf = 4.5, so month 5, and r = 0.5 * 28 = 14, so 15 May 2020.
        const int year = to_int(y);
        const double mf = frac(y) * 12;
        const int month = plus(1, to_int(mf));
        const double r = frac(mf) * 28;
        v[i] = julian(year, month, plus(1, to_int(r)), frac(r) * 86400.0);
      }
      // For fractional years the last tick is set to the end of the covered range whatever the sum
      // gave, a single tick included.
      if (!whole) v[n - 1] = outrange[1];
    }
  } else {
    // On a log axis the start and interval are exponents: start 0 and interval 1 give 1, 10 and
    // 100. A time axis ignores the log flag and steps evenly through Julian dates.
    const bool log = (aflags(s) & kLog) != 0 && !time;
    for (KWO_MEMINT i = 0; i < n; ++i) {
      const double x = f + static_cast<double>(i) * d;
      v[i] = log ? std::pow(10.0, x) : x;
    }
  }
}

void format_labels(KWO_HEAPVAR *s, int k, const Level &L, KWO_MEMINT n) {
  KWO_VARIABLE *vals = held_array(*L.values);
  KWO_VARIABLE *text = og_attr::held(*L.text);
  if (!vals || !text || n <= 0) return;
  // The formatter takes the values by move, so it gets a copy and TICKVALUES stays as it is. The
  // copy never reads past the array, even if n is larger.
  std::vector<double> v(reinterpret_cast<double *>(vals->value.arr->data),
                        reinterpret_cast<double *>(vals->value.arr->data) + std::min(n, vals->value.arr->n_elts));
  const KWO_STRING *format = nullptr;
  if (KWO_VARIABLE *af = og_attr::held(*ref(s, "ARRAY_TICKFORMAT"))) {
    const KWO_MEMINT nf = op::count_of(af);
    const auto *fs = (af->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(af->value.arr->data) : &af->value.str;
    // Each level uses its own format entry, and a single entry serves every level. With two
    // entries, level 2 gets no format.
    if (k < nf) format = fs + k;
    else if (nf == 1) format = fs;
  }
  igLabelFormat f;
  f.format = format;
  f.data = *ref(s, "TICKFRMTDATA");
  f.axis = *lng(s, "DIRECTION");
  f.log = (aflags(s) & kLog) ? 1 : 0;
  f.level = static_cast<short>(k);
  f.level_arg = og_attr::held(*ref(s, "TICKUNITS")) != nullptr ? 1 : 0;
  f.unit = chosen_unit(s, k);
  f.names_of = s;
  f.am_pm = (aflags(s) & kAmPm) != 0;
  f.days = (aflags(s) & kDaysOfWeek) != 0;
  f.months = (aflags(s) & kMonths) != 0;
  igTextFormatLabels(text, std::move(v), f);
}

void count_mismatch() {
  KWO_Message(KWO_M_COUNT_MISMATCH, MSG_INFO, "KWOgrAxis TICKTEXT elements", "KWOgrAxis MAJOR tick marks");
}

KWO_VARIABLE *empty_strings(KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_STRING, n, KWO_ARR_INI_ZERO, &v);
  return v;
}

// Gives the level label text objects that match its tick count, reusing level 0's where it can,
// then fills in the strings. It reads the count, flags and values already stored, so those must be
// up to date.
void make_tick_text(KWO_HEAPVAR *s, int k, const Level &L) {
  const KWO_LONG bits = k == 0 ? aflags(s) : *L.flags;
  if (bits & kNoMajor && k == 0) return;
  const KWO_MEMINT n = (bits & kOutOfRange) ? 1 : *L.ticks;
  if (n <= 0) return;
  const Orientation o = label_orientation(s, (bits & kOutOfRange) != 0, true);
  bool usable = false;
  // Only level 0 can hold text given by the user, so only there is existing text looked at; higher
  // levels get new text each time.
  if (k == 0 && *L.text) {
    const std::vector<KWO_HVID> ids = text_ids(*L.text);
    if (ids.size() >= 2) {
      // Several text objects mean one per tick, so their number must match. A single object must
      // instead hold n strings.
      if (static_cast<KWO_MEMINT>(ids.size()) != n) {
        count_mismatch();
        release_tick_text(s, true);
        cflags(s) |= kAutoText;
      } else {
        usable = true;
      }
    } else if (ids.size() == 1) {
      KWO_HEAPVAR *t = KWO_ogObject(ids[0]);
      if (t && igTextGetStringCount(t) == n) {
        usable = true;
      } else if (!(cflags(s) & kAutoText)) {
        // The user's text does not fit the ticks, so it is let go with a message and generated
        // labels take over.
        count_mismatch();
        release_tick_text(s, true);
        cflags(s) |= kAutoText;
      } else if (t) {
        // The axis's own text with the wrong number of strings is no error. This call only sets
        // kKeepText, and the branch below then resizes the strings.
        release_tick_text(s, false);  // kept for refilling
        usable = true;
      }
    }
    if (usable) {
      if (cflags(s) & kKeepText) {
        // Old strings and locations are cleared and n empty strings put in, so that format_labels
        // finds one slot per tick.
        og::Tmp strings(empty_strings(n)), zero(KWO_GettmpLong(0));
        for (KWO_HVID id : text_ids(*L.text)) {
          set_text_properties(id, {"LOCATIONS", "STRINGS"}, {zero.v, strings.v});
          orient_text(id, o);
        }
        cflags(s) &= ~kKeepText;
      } else {
        for (KWO_HVID id : text_ids(*L.text)) orient_text(id, o);
      }
    }
  }
  if (!usable) {
    if (k >= 1) {
      // The label objects are dropped before the field that names them, since their ids could not
      // be found afterwards.
      for (KWO_HVID id : text_ids(*L.text)) igTextDropLabel(id, true);
      og_attr::drop(L.text);
    }
    const KWO_HVID id = make_label_text(s, n, o);
    *L.text = og_attr::keep(KWO_GettmpObjRef(id));
    if (k == 0) cflags(s) |= kAutoText;
  }
  // Text given by the user keeps its own strings. This comes last because it writes into the text
  // object chosen above.
  if (k >= 1 || (cflags(s) & kAutoText)) format_labels(s, k, L, n);
}

}  // namespace

int level_count(KWO_HEAPVAR *s) {
  KWO_VARIABLE *ld = held_array(*ref(s, "LEVEL_DATA"));
  return ld && ld->type == TYP_STRUCT ? 1 + static_cast<int>(ld->value.arr->n_elts) : 1;
}

// Gathers pointers to one level's fields so that the same code serves them all. They point into
// the object or its LEVEL_DATA record and must not be used after reset_levels. k must be below
// level_count, as the record is not checked.
Level level(KWO_HEAPVAR *s, int k) {
  Level L;
  L.index = k;
  if (k == 0) {
    L.ticks = lng(s, "MAJOR");
    L.flags = lng(s, "AXISFLAGS");
    L.steprange = dbl(s, "STEPRANGE");
    L.stepunits = dbl(s, "STEPRANGEUNITS");
    L.interval = dbl(s, "TICKINTERVAL");
    L.values = ref(s, "TICKVALUES");
    L.text = ref(s, "TICKTEXT");
    return L;
  }
  KWO_VARIABLE *ld = held_array(*ref(s, "LEVEL_DATA"));
  // Level 0 lives in the object itself, so level 1 is record 0.
  UCHAR *rec = ld->value.arr->data + (k - 1) * ld->value.arr->elt_len;
  L.ticks = level_tag<KWO_LONG>(rec, "TICKS");
  L.flags = level_tag<KWO_LONG>(rec, "AXISMAJORFLAGS");
  L.steprange = level_tag<double>(rec, "MAJORSTEPRANGE");
  L.stepunits = level_tag<double>(rec, "MAJORSTEPRANGEUNITS");
  L.interval = level_tag<double>(rec, "TICKINTERVAL");
  L.values = level_tag<KWO_HVID>(rec, "TICKVALUES");
  L.text = level_tag<KWO_HVID>(rec, "TICKTEXT");
  return L;
}

// Drops the levels above 0 and makes n - 1 zeroed records. With n of 1 or less none are left.
// Level 0 is not touched.
void reset_levels(KWO_HEAPVAR *s, int n) {
  const int old = level_count(s);
  for (int k = 1; k < old; ++k) {
    // The records hold handles to values and text, which must be released before the array that
    // holds them goes.
    const Level L = level(s, k);
    og_attr::drop(L.values);
    for (KWO_HVID id : text_ids(*L.text)) igTextDropLabel(id, true);
    og_attr::drop(L.text);
  }
  og_attr::drop(ref(s, "LEVEL_DATA"));
  if (n > 1) {
    KWO_VARIABLE *v = nullptr;
    KWO_MakeTempStructVector(level_def(), n - 1, &v, 1);
    *ref(s, "LEVEL_DATA") = og_attr::keep(v);
  }
}

// Answers 0, meaning no unit, when there are no codes or fewer than k + 1 of them.
UCHAR unit_of(KWO_HEAPVAR *s, int k) {
  KWO_VARIABLE *c = og_attr::held(*ref(s, "TICKUNITCODES"));
  if (!c || k >= op::count_of(c)) return 0;
  return static_cast<UCHAR *>(op::data_of(c))[k];
}

std::vector<KWO_HVID> text_ids(KWO_HVID field) {
  KWO_VARIABLE *v = og_attr::held(field);
  if (!v || v->type != TYP_OBJREF) return {};
  std::vector<KWO_HVID> ids = og::objrefs(v);
  // A lone null reference counts as no text; nulls in a longer list are kept, so the list length
  // still equals the number of entries.
  if (ids.size() == 1 && ids[0] == 0) ids.clear();
  return ids;
}

bool julian_ok(const UCHAR *codes, KWO_MEMINT ncodes, const double *values, KWO_MEMINT n) {
  bool time = false;
  for (KWO_MEMINT i = 0; i < ncodes; ++i) time = time || (codes[i] >= 1 && codes[i] <= 7);
  if (!time) return true;
  // The limits matter only if some level has a time code from 1 to 7. Written as a negated range
  // test, it also refuses NaN.
  for (KWO_MEMINT i = 0; i < n; ++i)
    if (!(values[i] >= -1095 && values[i] <= 1827933925)) return false;
  return true;
}

// Works out defaults from the axis direction, the side the text is on and the layout, then lets
// the user's settings replace them.
Orientation label_orientation(KWO_HEAPVAR *s, bool single_out_of_range, bool with_user) {
  const KWO_LONG dir = *lng(s, "DIRECTION"), layout = *lng(s, "TICKLAYOUT");
  const bool pos = (aflags(s) & kTextPos) != 0, box = layout == 2;
  Orientation o{0.5f, 0, {1, 0, 0}, {0, 1, 0}};
  if (dir == 0) {
    o.align = box && !single_out_of_range ? 0.0f : 0.5f;
    o.valign = pos ? 0.0f : 1.0f;
  } else {
    o.align = box ? 0.0f : (pos ? 0.0f : 1.0f);
    o.valign = box ? (pos ? 1.0f : 0.0f) : 0.5f;
    if (box) {
      // In this layout, text on the second and third axes runs along the axis: for direction 2 the
      // baseline is (0, 0, 1) and the up direction (-1, 0, 0).
      o.baseline[0] = 0, o.baseline[dir] = 1;
      o.updir[0] = -1, o.updir[1] = 0;
    } else if (dir == 2) {
      o.updir[1] = 0, o.updir[2] = 1;
    }
  }
  if (with_user) {
    // Each setting has its own flag, so one can be overridden while the others keep their computed
    // values.
    const KWO_LONG f = aflags(s);
    if (f & kUserAlign) o.align = flt(s, "TEXTALIGNMENTS")[0], o.valign = flt(s, "TEXTALIGNMENTS")[1];
    if (f & kUserBaseline) std::copy(flt(s, "TEXTBASELINE"), flt(s, "TEXTBASELINE") + 3, o.baseline);
    if (f & kUserUpdir) std::copy(flt(s, "TEXTUPDIR"), flt(s, "TEXTUPDIR") + 3, o.updir);
  }
  return o;
}

namespace {
// Titles of the second and third axes run along the axis whatever the tick layout, and no user
// orientation is applied.
Orientation title_orientation(KWO_HEAPVAR *s) {
  const KWO_LONG dir = *lng(s, "DIRECTION");
  const bool pos = (aflags(s) & kTextPos) != 0;
  Orientation o{0.5f, pos ? 0.0f : 1.0f, {1, 0, 0}, {0, 1, 0}};
  if (dir != 0) {
    o.valign = pos ? 1.0f : 0.0f;
    o.baseline[0] = 0, o.baseline[dir] = 1;
    o.updir[0] = -1, o.updir[1] = 0;
  }
  return o;
}

}  // namespace

KWO_VARIABLE *custom_names(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, int n) {
  return (aflags(s) & bit) ? igLabelNames(s, tag, n) : nullptr;
}

// The names are in alphabetical order, as keyword processing takes them.
void set_text_properties(KWO_HVID text, std::vector<std::string> names, std::vector<KWO_VARIABLE *> values) {
  names.insert(names.begin(), "");  // self goes ahead of the arguments
  // The call takes a pointer into this string, so it must stay alive until the call returns. The
  // values must be in the same order as the names.
  const std::string argk = og::argk_of(names);
  KWO_ObjCallMethodByStringEx("SETPROPERTY", text, nullptr, static_cast<int>(values.size()), values.data(),
                              const_cast<char *>(argk.data()), 1);
}

void orient_text(KWO_HVID text, const Orientation &o) {
  // The object may be of another class, as with a title, and is then left alone.
  if (!KWO_ogIsA(text, "KWOGRTEXT")) return;
  og::Tmp a(KWO_GettmpFloat(o.align)), va(KWO_GettmpFloat(o.valign)), b(float_vector(o.baseline, 3)),
      u(float_vector(o.updir, 3));
  set_text_properties(text, {"ALIGNMENT", "BASELINE", "UPDIR", "VERTICAL_ALIGNMENT"}, {a.v, b.v, u.v, va.v});
}

KWO_HVID make_label_text(KWO_HEAPVAR *s, KWO_MEMINT n, const Orientation &o) {
  og::Tmp strings(empty_strings(n)), fmt(KWO_GettmpLong(1)), a(KWO_GettmpFloat(o.align)),
      va(KWO_GettmpFloat(o.valign)), b(float_vector(o.baseline, 3)), u(float_vector(o.updir, 3));
  return igTextMakeLabel(s->id, strings.v, {"ALIGNMENT", "BASELINE", "ENABLE_FORMATTING", "UPDIR", "VERTICAL_ALIGNMENT"},
                         {a.v, b.v, fmt.v, u.v, va.v});
}

// With destroy_owned false, text the axis made itself stays in place and is only marked for
// refilling. Otherwise the field is emptied, and owned tells igTextDropLabel whether the axis made
// the objects.
void release_tick_text(KWO_HEAPVAR *s, bool destroy_owned) {
  const bool owned = (cflags(s) & kAutoText) != 0;
  KWO_HVID *field = ref(s, "TICKTEXT");
  if (owned && !destroy_owned && *field) {
    cflags(s) |= kKeepText;
    return;
  }
  for (KWO_HVID id : text_ids(*field)) igTextDropLabel(id, owned);
  og_attr::drop(field);
  cflags(s) &= ~kKeepText;
}

// Runs the levels upward, since higher time levels read the OUTRANGE that level 0 writes. Within a
// level, values come before text, because the labels are formatted from them.
void compute_ticks(KWO_HEAPVAR *s, bool values, bool texts, bool title) {
  const int n = level_count(s);
  for (int k = 0; k < n; ++k) {
    *lng(s, "CURRENT_LEVEL") = k;
    const Level L = level(s, k);
    if (values) {
      // Only level 0 can have given values; null makes compute_step_range work the ticks out.
      KWO_VARIABLE *given = k == 0 && !(cflags(s) & kAutoValues) ? held_array(*L.values) : nullptr;
      const double interval = compute_step_range(s, k, L, given);
      make_tick_values(s, k, L, interval);
    }
    if (texts) make_tick_text(s, k, L);
  }
  *lng(s, "CURRENT_LEVEL") = 0;
  if (title && KWO_ogObject(*ref(s, "TITLE"))) orient_text(*ref(s, "TITLE"), title_orientation(s));
}

void crange(KWO_HEAPVAR *s, double out[2]) {
  const double *r = dbl(s, "OUTRANGE");
  // Extending adds 2.5 percent of the length at each end, so 0 to 100 becomes -2.5 to 102.5.
  const double x = (aflags(s) & kExtend) ? 0.025 * (r[1] - r[0]) : 0.0;
  out[0] = r[0] - x;
  out[1] = r[1] + x;
}

void update_range(KWO_HEAPVAR *s) {
  double along[2];
  crange(s, along);
  const double *loc = dbl(s, "LOCATION");
  const double len = *dbl(s, "TICKLEN");
  const KWO_LONG dir = *lng(s, "DIRECTION"), td = *lng(s, "TICKDIR");
  // Ticks reach forward, backward or half each way. At location 5 with length 2, the spans are 5
  // to 7, 3 to 5 and 4 to 6.
  const double a = td == 0 ? len : td == 1 ? -len : -len / 2, b = td == 0 ? len : td == 1 ? -len : len / 2;
  auto span = [&](double L, double out[2]) {
    out[0] = std::min(L, L + a);
    out[1] = std::max(L, L + b);
  };
  double r[3][2];
  r[dir][0] = along[0], r[dir][1] = along[1];
  // Ticks on the first axis reach along the second, and those on the other two along the first.
  // The remaining direction has no extent and stays at LOCATION.
  const int across = dir == 0 ? 1 : 0, third = dir == 2 ? 1 : 2;
  span(loc[across], r[across]);
  r[third][0] = r[third][1] = loc[third];
  igGraphicSetXYZRange(s, r[0][0], r[0][1], r[1][0], r[1][1], r[2][0], r[2][1]);
}

}  // namespace an_axis
