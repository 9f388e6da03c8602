// Tick labels of the direct-graphics axes (the default numeric formatter in
// each font mode, format codes, TICKNAME, the output vector) and the shared
// tick-unit services (TICKUNITS names, time units, rounded and date ticks).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dgraphics/plot_int.h"
#include "kwo/axisunits.h"
#include "kwo_test_env.h"

namespace {

// Feeds tick values to the label formatters and compares the strings they leave in a
// KWO_TICKLABEL_REC, then checks the unit services, which need no session. A record ties together
// format strings, name strings and a label buffer of the plot state; the formatter reads the first
// two and leaves its results in the names. The font, the device's text-command flag, the tick unit
// and the log flag decide between plain digits and the exponent forms. Dates are Julian day
// numbers throughout.
class PlotLabels : public kwo_test::TempSession {
 protected:
  void SetUp() override {
    TempSession::SetUp();
    ASSERT_EQ(KWO_GraphSelectDevice("z", MSG_RET), 1);
    // No plot window is opened in this fixture, so the device pointer is put into the state by
    // hand.
    KWO_PlotStateAddr()->dev = KWO_GraphCurrentDevice();
  }
};

// Labels of a value set through a fresh mode-0 record; font and device
// text-command flag select the exponent form.
std::vector<std::string> labels(std::vector<double> v, int font, bool text_commands = false, int unit = 0,
                                bool log = false) {
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  s->p.font = font;
  KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
  // The device is shared by the cases, so its flags are saved here and put back after the
  // formatter has run.
  const KWO_LONG flags = dev->flags;
  if (text_commands)
    dev->flags |= KWO_GR_TEXT_COMMANDS;
  else
    dev->flags &= ~KWO_GR_TEXT_COMMANDS;
  static KWO_STRING names[60], formats[10];
  // The arrays are static and keep the labels of the previous call. A name that is not empty could
  // be taken for one given by the user, so each is cleared first.
  for (auto &n : names) n = KWO_STRING{};
  KWO_TICKLABEL_REC rec{formats, names, s->labels[0], 0, log ? 1 : 0};
  KWO_AxisFormatTickValue(static_cast<int>(v.size()), v.data(), 0, &rec, static_cast<UCHAR>(unit), nullptr);
  dev->flags = flags;
  std::vector<std::string> out;
  // An empty KWO_STRING is turned into "" without touching its pointer, which may be null when the
  // length is 0.
  for (size_t i = 0; i < v.size(); ++i) out.emplace_back(names[i].slen ? std::string(names[i].s, names[i].slen) : "");
  return out;
}

using L = std::vector<std::string>;

// The values of one axis share their number of decimals, so {0, 0.5, 1.0, 1.5} starts with "0.0"
// and {0.25, 0.5, 0.75} has "0.50". A value of 1e-17 among tenths counts as zero, and NaN prints
// as "Infinity". Plain zero stays "0" even where its neighbours take an exponent.
TEST_F(PlotLabels, DefaultFormatterTable) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> v;
    // Selects how a power of ten is written: 0 gives "2E4", while -1 and 1 give a raised exponent
    // with a different multiplication sign each.
    int font;
    // With font 0, the device's text-command flag replaces "E" by a sign and a raised exponent.
    bool cmds;
    // The numeric unit keeps 20000 as digits and the exponent unit forces "1E0" even for 1; 0
    // leaves the choice to the size of the values.
    int unit;
    // On a logarithmic axis with font -1 the decades lose their factor, so 1e-8 is "10!U-8" and
    // not "1.0" times a power.
    bool log;
    L want;
  } cases[] = {
      {{0, 2, 4, 6, 8, 10}, 0, false, 0, false, {"0", "2", "4", "6", "8", "10"}},
      {{0, 2, 4, 6, 8, 10}, -1, false, 0, false, {"0", "2", "4", "6", "8", "10"}},
      {{0, 0.5, 1.0, 1.5}, 0, false, 0, false, {"0.0", "0.5", "1.0", "1.5"}},
      {{0, 20000, 40000, 60000}, 0, false, 0, false, {"0", "2E4", "4E4", "6E4"}},
      {{0, 20000, 40000, 60000}, -1, false, 0, false, {"0", "2!MX10!U4", "4!MX10!U4", "6!MX10!U4"}},
      {{0, 20000, 40000, 60000}, 1, false, 0, false, {"0", "2!Z(d7)10!U4", "4!Z(d7)10!U4", "6!Z(d7)10!U4"}},
      {{0, 20000, 40000, 60000}, 0, true, 0, false, {"0", "2!M\xB4" "10!U4", "4!M\xB4" "10!U4", "6!M\xB4" "10!U4"}},
      {{0, 20000, 40000, 60000}, 0, false, KWO_TICKUNIT_NUMERIC, false, {"0", "20000", "40000", "60000"}},
      {{1, 2, 3}, 0, false, KWO_TICKUNIT_EXPONENT, false, {"1E0", "2E0", "3E0"}},
      {{1, 10, 100, 1000}, 0, false, 0, true, {"1", "10", "100", "1000"}},
      {{1e-8, 1e-7, 1e-6}, 0, false, 0, true, {"1.0E-8", "1.0E-7", "1.0E-6"}},
      {{1e-8, 1e-7, 1e-6}, -1, false, 0, true, {"10!U-8", "10!U-7", "10!U-6"}},
      {{-0.4, -0.2, 1e-17, 0.2, 0.4}, 0, false, 0, false, {"-0.4", "-0.2", "0.0", "0.2", "0.4"}},
      {{0, nan, 2}, 0, false, 0, false, {"0", "Infinity", "2"}},
      {{0.25, 0.5, 0.75}, 0, false, 0, false, {"0.25", "0.50", "0.75"}},
      // Twelve decimals with the longest exponent suffix.
      {{-2.000000000001e-20, -2.000000000002e-20}, 1, false, KWO_TICKUNIT_NUMERIC, false,
       {"-2.000000000001!Z(d7)10!U-20", "-2.000000000002!Z(d7)10!U-20"}},
      // Negative decades keep their sign.
      {{-1000, -100, -10}, 0, false, KWO_TICKUNIT_EXPONENT, false, {"-1.0E3", "-1.0E2", "-1.0E1"}},
  };
  for (const Case &c : cases) {
    const L got = labels(c.v, c.font, c.cmds, c.unit, c.log);
    EXPECT_EQ(got, c.want) << "first value " << c.v[0] << ", font " << c.font;
  }
}

TEST_F(PlotLabels, TicknameKeptAndOutputVector) {
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  s->p.font = 0;
  static KWO_STRING names[60], formats[10];
  for (auto &n : names) n = KWO_STRING{};
  char user[] = "first";
  // A name filled in beforehand stands for a TICKNAME entry. The formatter must leave this one and
  // fill the two empty names after it.
  names[0].slen = 5;
  names[0].s = user;
  KWO_TICKLABEL_REC rec{formats, names, s->labels[1], 1, 0};
  double v[3] = {0, 5, 10};
  KWO_VARIABLE *out = nullptr;
  // A non-null last argument asks for the labels as a STRING vector too. It holds the final texts,
  // the user's name included.
  KWO_AxisFormatTickValue(3, v, 0, &rec, 0, &out);
  EXPECT_EQ(std::string(names[0].s, names[0].slen), "first");
  EXPECT_EQ(std::string(names[2].s, names[2].slen), "10");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->type, TYP_STRING);
  auto *sv = reinterpret_cast<KWO_STRING *>(out->value.arr->data);
  EXPECT_EQ(std::string(sv[0].s), "first");
  EXPECT_EQ(std::string(sv[1].s), "5");
  // The output vector is a temporary that the caller has to release.
  KWO_Deltmp(out);
}

TEST_F(PlotLabels, FormatCodesAndUnitDefaults) {
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  // Clearing the three flags says that the user gave no texts of their own, so the month names
  // come from the defaults.
  s->am_pm_given = s->days_of_week_given = s->months_given = 0;
  static KWO_STRING names[60], formats[10];
  for (auto &n : names) n = KWO_STRING{};
  for (auto &f : formats) f = KWO_STRING{};
  KWO_TICKLABEL_REC rec{formats, names, s->labels[0], 0, 0};
  // 2000-01-01, 2000-02-01 and 2000-03-01 at midnight (Python's datetime).
  double v[3] = {2451544.5, 2451575.5, 2451604.5};
  KWO_AxisFormatTickLabel(3, v, 0, 0, 0, KWO_TICKUNIT_MONTHS, &rec);
  EXPECT_EQ(std::string(names[0].s, names[0].slen), "Jan");
  EXPECT_EQ(std::string(names[2].s, names[2].slen), "Mar");
  KWO_AxisFormatTickLabel(3, v, 0, 0, 0, KWO_TICKUNIT_YEARS, &rec);
  EXPECT_EQ(std::string(names[1].s, names[1].slen), "2000");
  // Years before -999 take a five-wide year; later values switch back.
  KWO_CALDATE old{};
  old.year = -1500;
  old.month = old.day = 1;
  double y[2] = {KWO_CalendarToJulian(&old), 2451544.5};
  // The field width is chosen for each value, so a wide first year must not affect the second
  // label.
  KWO_AxisFormatTickLabel(2, y, 0, 0, 0, KWO_TICKUNIT_YEARS, &rec);
  EXPECT_EQ(std::string(names[0].s, names[0].slen), "-1500");
  EXPECT_EQ(std::string(names[1].s, names[1].slen), "2000");
  double d[2] = {1.5, 2.25};
  // The format makes six characters, "  1.50"; the expected label shows that the leading blanks
  // are removed.
  KWO_StrStore(&formats[0], "(F6.2)");
  KWO_AxisFormatTickLabel(2, d, 0, 0, 0, 0, &rec);
  EXPECT_EQ(std::string(names[0].s, names[0].slen), "1.50");
  EXPECT_EQ(std::string(names[1].s, names[1].slen), "2.25");
  // The format array is static, so its string is released before another test can find it there.
  KWO_StrDelete(&formats[0], 1);
}

TEST(AxisUnits, ParseTickUnits) {
  struct {
    const char *name;
    int code, result;
  } cases[] = {{"hours", 4, 1}, {"Hour", 4, 1}, {"HRS", 0, 0},   {"", 0, 1},        {"numeric", 8, 1},
               {"Scientific", 9, 1}, {"exponent", 9, 1}, {"time", 1, 1}, {"Years", 7, 1}, {"month", 6, 1},
               {"DAY", 5, 1}, {"minutes", 3, 1}, {"second", 2, 1}, {"standard", 0, 1}, {"yea", 0, 0}};
  for (const auto &c : cases) {
    // Starting at 99 shows that the code is stored even on failure: "HRS" returns 0 and leaves 0.
    // An empty name also gives code 0, but as a success.
    UCHAR code = 99;
    EXPECT_EQ(igAxisParseTickUnits(c.name, &code), c.result) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  // Blanks after the keyword are not trimmed: this name of 100 characters is refused though it
  // starts with "HOURS".
  std::string longname = "HOURS" + std::string(95, ' ');
  UCHAR code = 0;
  EXPECT_EQ(igAxisParseTickUnits(longname.c_str(), &code), 0);
  // The keyword sits at offset 75 of an 82 character text; it must not be found there.
  std::string cut = std::string(75, 'X') + "HOURS" + "YY";
  EXPECT_EQ(igAxisParseTickUnits(cut.c_str(), &code), 0);
}

// Spans are in days and the codes are those of the parser above. More than 730 days gives years,
// more than 60 months, more than 2 days, and about 7200 seconds separates hours from minutes. A
// span of zero or less gives code 1.
TEST(AxisUnits, ChooseTimeUnit) {
  struct {
    double span;
    int unit;
  } cases[] = {{730, 6}, {731, 7}, {2, 4}, {2.5, 5}, {7199.0 / 86400, 3}, {7201.0 / 86400, 4}, {100.0 / 86400, 2},
               {0, 1}, {-1, 1}, {61, 6}, {60, 5}};
  for (const auto &c : cases) {
    const double r[2] = {2451545.0, 2451545.0 + c.span};
    EXPECT_EQ(igAxisChooseTimeUnit(r), c.unit) << c.span;
  }
}

TEST(AxisUnits, NiceTicks) {
  int major = 0, minor = 0;
  double r[2] = {0, 9.3}, ro[2], to[2], iv = 0;
  // The range 0 to 9.3 is widened to 0 to 10 with ticks 2 apart, which makes six major ticks.
  igAxisNiceTicks(0, 1, &major, 1, &minor, 0, r, ro, to, &iv);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 3);
  EXPECT_DOUBLE_EQ(iv, 2);
  EXPECT_DOUBLE_EQ(to[0], 0);
  EXPECT_DOUBLE_EQ(to[1], 10);
  double rl[2] = {1, 1000};
  // The interval is passed by address and overwritten, so it is cleared before the next call lest
  // the last result be carried in.
  iv = 0;
  // In logarithmic mode the tick range is in exponents: 1 to 1000 gives 0 to 3, so four major
  // ticks, with eight minor ones for the factors 2 to 9.
  igAxisNiceTicks(1, 1, &major, 1, &minor, 0, rl, ro, to, &iv);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 8);
  EXPECT_DOUBLE_EQ(iv, 1);
  EXPECT_DOUBLE_EQ(to[1], 3);
  double re[2] = {0.5, 9.5};
  iv = 0;
  // With the exact flag set, the range stays as given and the ticks must lie inside it instead of
  // widening it.
  igAxisNiceTicks(0, 1, &major, 1, &minor, 1, re, ro, to, &iv);
  EXPECT_DOUBLE_EQ(ro[0], 0.5);
  EXPECT_DOUBLE_EQ(ro[1], 9.5);
  EXPECT_GE(to[0], 0.5);
  EXPECT_LE(to[1], 9.5);
}

// Both columns are in days, so 0.0625 is an hour and a half and becomes one hour. The step is not
// simply rounded up: 45 goes down to 31, while 50 goes up to 91.
TEST(AxisUnits, NiceTimeStep) {
  struct {
    double in, out;
  } cases[] = {{1, 1}, {3, 7}, {10, 15}, {20, 31}, {45, 31}, {50, 91}, {400, 366}, {0.0625, 1.0 / 24},
               {0.3 / 86400, 0.5 / 86400}};
  for (const auto &c : cases) EXPECT_NEAR(igAxisNiceTimeStep(c.in), c.out, 1e-9) << c.in;
}

TEST(AxisUnits, TimeTicks) {
  // Fifteen years from 2000-01-01 with the automatic unit: years, 2 apart.
  int major = 0, minor = 0;
  // The unit is read and written: 1 asks for an automatic choice and is replaced by 7, as the span
  // of 5478.75 days lies above the limit for years.
  UCHAR unit = 1;
  double r[2] = {2451544.5, 2451544.5 + 15 * 365.25}, ro[2], to[2], iv = 0;
  igAxisTimeTicks(1, &major, 1, &minor, 0, &unit, r, ro, to, &iv);
  EXPECT_EQ(unit, 7);
  EXPECT_DOUBLE_EQ(iv, 2);
  // Seconds with a given interval of two days step exactly two days.
  unit = 2;
  // The interval goes in as seconds and comes back in days: 172800 / 86400 = 2.
  iv = 172800;
  double r2[2] = {2451544.5, 2451544.5 + 10};
  igAxisTimeTicks(1, &major, 1, &minor, 0, &unit, r2, ro, to, &iv);
  EXPECT_DOUBLE_EQ(iv, 2);
}

}  // namespace
