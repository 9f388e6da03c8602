// Julian dates and broken-down calendar dates. Dates up to 4 October 1582
// are Julian-calendar dates, later ones Gregorian; there is no year 0.
#include <cfloat>
#include <cmath>

#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"

namespace {

// Truncation toward zero of a double, as every integer step here needs.
double tr(double x) { return std::trunc(x); }

void check_year(int32_t year) {
  if (year < -4716 || year > 5000000) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Julian date");
}

// Day number of the date at noon (steps shared by the conversions).
double day_number(const KWO_CALDATE *d) {
  double y = d->year;
  if (d->year == 0) {
    KWO_Message(KWO_M_CAL_NOJULYR0, MSG_RET);
    y = 1;
  }
  if (y < 0) y += 1;
  double m;
  if (d->month < 3) {
    y -= 1;
    m = d->month + 13;
  } else {
    m = d->month + 1;
  }
  double j = d->day + tr(std::floor(30.6001 * m)) + tr(std::floor(365.25 * y)) + 1720995.0;
  if (j > 2299170.0) {
    double a = tr(0.01 * y);
    j = j + 2 - a + tr(0.25 * a);
  }
  return j;
}

}  // namespace

extern "C" {

void KWO_JulianToCalendar(double jd, KWO_CALDATE *out) {
  if (!std::isfinite(jd) || jd < -1095.0 || jd > 1827933925.0)
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Julian date");
  double J = std::floor(jd + 0.5);
  double f = jd + 0.5 - J;
  int hour = 0, minute = 0;
  double second = 0;
  if (f != 0) {
    // The nudge lifts a time that should be exact but lies just below an
    // hour or minute boundary; it must point upwards for negative days too,
    // and day 0 gets the nudge of day 1, as its dates carry rounding as well.
    double e = std::fmax(std::fabs(J), 1.0) * 1e-12;
    hour = (int)tr(24 * f + e);
    if (hour > 23) hour = 23;
    minute = (int)tr((f - hour / 24.0) * 1440 + e);
    second = (f - hour / 24.0 - minute / 1440.0) * 86400;
    // Seconds below 0 by no more than the minute step's nudge are a boundary
    // reached by the nudge; further below, the hour's nudge overshot and the
    // minute before it is the true one. Seconds that reach 60 belong to the
    // next minute.
    if (second < -60 * e && (minute > 0 || hour > 0)) {
      second += 60;
      if (--minute < 0) {
        minute += 60;
        hour--;
      }
    } else if (!(second > 0)) {
      second = 0;
    }
    if (second >= 60) {
      second -= 60;
      minute++;
    }
    if (minute > 59) {
      minute -= 60;
      hour++;
    }
    if (hour > 23) {
      hour -= 24;
      J += 1;
    }
  }
  if (J > 2299160.0) {
    double a = tr((J - 1867216 - 0.25) / 36524.25);
    J = J + 1 + a - tr(0.25 * a);
  }
  double C = tr((J - 2438346 - 122.1) / 365.25 + 6680);
  double D = tr(0.25 * C) + 365 * C;
  double E = tr((J - D + 1524) / 30.6001);
  out->day = (int32_t)(J - tr(30.6001 * E) - D + 1524);
  out->month = (int32_t)(E - 1 > 12 ? E - 13 : E - 1);
  int32_t year = (int32_t)(out->month > 2 ? C - 4716 : C - 4715);
  if (year < 1) year -= 1;
  out->year = year;
  out->hour = hour;
  out->minute = minute;
  out->second = second;
}

double KWO_CalendarToJulianSys(KWO_CALDATE *d, int flags) {
  check_year(d->year);
  double J = day_number(d);
  double tpart = (d->hour - 12) / 24.0 + d->minute / 1440.0 + d->second / 86400.0;
  if (flags & 1) {
    J -= 2400000.0;
    tpart -= 0.5;
  }
  double eps = J == 0 ? DBL_EPSILON : DBL_EPSILON * std::fabs(J);
  return J + tpart + eps;
}

double KWO_CalendarToJulian(KWO_CALDATE *d) { return KWO_CalendarToJulianSys(d, 0); }

int KWO_DayOfWeek(KWO_CALDATE *d) {
  check_year(d->year);
  double J = day_number(d);
  // Rounded down, not toward zero: before day 0 the time terms would
  // otherwise lift the day to the next one.
  double v = std::floor(J + 1 + d->minute / 1440.0 + d->second / 86400.0 + DBL_EPSILON * std::fabs(J));
  double r = std::fmod(v, 7.0);
  if (r < 0) r += 7;
  return (int)r;
}

}  // extern "C"
