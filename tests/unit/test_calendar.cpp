// Calendar services the language reaches only partly: the day of the week,
// the reduced Julian date of the system form and the missing year 0 (the date
// format reader refuses year 0 before converting).
#include <gtest/gtest.h>

#include <cmath>

#include "kwo.h"

namespace {

class Calendar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

TEST_F(Calendar, DayOfWeek) {
  struct Case {
    int year, month, day, hour, want;
  } cases[] = {
      {2000, 1, 1, 12, 6},   // Saturday
      {2000, 1, 1, 0, 6},    // the hour does not enter
      {1582, 10, 4, 12, 4},  // Thursday, last Julian-calendar day
      {1582, 10, 15, 12, 5}, // Friday, first Gregorian day
      {2026, 12, 17, 23, 4},
      {-4713, 1, 1, 12, 1},  // day 0 is a Monday
      {-1, 12, 31, 12, 5},
  };
  for (const Case &c : cases) {
    KWO_CALDATE d{c.year, c.month, c.day, c.hour, 59, 59.9};
    EXPECT_EQ(KWO_DayOfWeek(&d), c.want) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(Calendar, SystemFormSubtractsTheReducedEpoch) {
  KWO_CALDATE d{2000, 1, 1, 12, 0, 0.0};
  EXPECT_NEAR(KWO_CalendarToJulianSys(&d, 1), 51544.5, 1e-9);
  EXPECT_NEAR(KWO_CalendarToJulianSys(&d, 0), 2451545.0, 1e-6);
  EXPECT_NEAR(KWO_CalendarToJulian(&d), 2451545.0, 1e-6);
  KWO_CALDATE m{1858, 11, 17, 0, 0, 0.0};
  EXPECT_NEAR(KWO_CalendarToJulianSys(&m, 1), 0.0, 1e-9);
  // The small addition keeps an exact time from falling to the second before.
  KWO_CALDATE t{2000, 1, 1, 12, 30, 15.0};
  KWO_CALDATE back;
  KWO_JulianToCalendar(KWO_CalendarToJulian(&t), &back);
  EXPECT_EQ(back.hour, 12);
  EXPECT_EQ(back.minute, 30);
  EXPECT_NEAR(back.second, 15.0, 1e-4);
}

// There is no year 0: the conversion reports it and goes on with year 1.
TEST_F(Calendar, YearZeroCountsAsYearOne) {
  KWO_CALDATE zero{0, 3, 1, 12, 0, 0.0}, one{1, 3, 1, 12, 0, 0.0};
  EXPECT_NEAR(KWO_CalendarToJulian(&zero), 1721483.0, 1e-6);
  EXPECT_EQ(KWO_CalendarToJulian(&zero), KWO_CalendarToJulian(&one));
}

}  // namespace
