// The model half of the property-sheet popups: slider positions and values
// of integer and floating cells, the slider's range, start and page, the
// popups' sizes, when a string offers its text popup, and the placement
// that keeps a popup on its cell's monitor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kwo/ograph.h"
#include "widgets/propsheet_popup.h"

namespace {

using kwo_ps::Cell;
using kwo_wt::Monitor;
using kwo_wt::Rect;

// EXPECT_EQ compares doubles exactly, so a near-whole input has to come back as the whole number
// itself. The cases bracket the tolerance: -1.000001, off by 0.000001, snaps, while 0.99998, off
// by 0.00002, passes through unchanged.
TEST(PropsheetPopup, SnapTakesOnlyNearWholeNumbers) {
  struct Case {
    double in, out;
  } cases[] = {{3.0000000000000004, 3}, {2.9999999999999996, 3}, {2.5, 2.5}, {-1.000001, -1}, {0.99998, 0.99998},
               {7, 7}};
  for (const Case &c : cases) EXPECT_EQ(kwo_ps::TrackSnap(c.in), c.out) << c.in;
}

TEST(PropsheetPopup, IntegerTrack) {
  // Values: min + increment x step, within the range.
  EXPECT_EQ(kwo_ps::NumberTrackIntValue(0, 10, 3, 2), 6);
  // 0 + 3 x 4 = 12 is cut to the maximum 10, although 10 is no whole step above 0. SliderText
  // differs here: it limits the position first and shows 9 for the same cell and position.
  EXPECT_EQ(kwo_ps::NumberTrackIntValue(0, 10, 3, 4), 10);
  // 5 - 3 = 2 lies below the range and is raised to the minimum.
  EXPECT_EQ(kwo_ps::NumberTrackIntValue(5, 10, 3, -1), 5);
  EXPECT_EQ(kwo_ps::NumberTrackIntValue(-20, 20, 5, 3), -5);
  // Steps: whole increments above the minimum, by integer division.
  EXPECT_EQ(kwo_ps::NumberTrackIntSteps(0, 3, 10), 3);
  EXPECT_EQ(kwo_ps::NumberTrackIntSteps(0, 3, 8), 2);
  // The distance is taken from the minimum before dividing: (-5 + 20) / 5 = 3. This is the inverse
  // of the -20 to 20 case above, where step 3 gives -5.
  EXPECT_EQ(kwo_ps::NumberTrackIntSteps(-20, 5, -5), 3);
}

TEST(PropsheetPopup, FloatTrack) {
  EXPECT_EQ(kwo_ps::NumberTrackFloatValue(0, 10, 0.1, 30), 3.0);  // exactly 3, not 3.0000000000000004
  // 12 x 0.1 = 1.2 lies past the maximum 1.
  EXPECT_EQ(kwo_ps::NumberTrackFloatValue(0, 1, 0.1, 12), 1.0);   // clamped
  EXPECT_EQ(kwo_ps::NumberTrackFloatValue(0, 1, 0.1, -2), 0.0);
  EXPECT_EQ(kwo_ps::NumberTrackFloatSteps(0, 0.1, 0.3), 3);      // 2.9999999999999996 snapped first
  // The snap must not turn into rounding: 2.5 stays 2.5 and loses its fraction, giving 2 and not
  // 3.
  EXPECT_EQ(kwo_ps::NumberTrackFloatSteps(0, 1, 2.5), 2);        // not near a whole number: truncated
  EXPECT_EQ(kwo_ps::NumberTrackFloatSteps(0, 0.01, 1), 100);
}

// A number cell with a given step, of the property type: integer or float.
Cell number_cell(int type, double min, double max, double inc, double value, bool undefined) {
  Cell c;
  c.kind = kwo_ps::kNumberGivenStep;
  c.type = type;
  // Only the fields of the cell's own type are filled, since integer and floating cells keep their
  // range and value in separate members.
  if (type == itPropInteger)
    c.imin = static_cast<int64_t>(min), c.imax = static_cast<int64_t>(max), c.iinc = static_cast<int64_t>(inc),
    c.ivalue = static_cast<int64_t>(value);
  else c.fmin = min, c.fmax = max, c.finc = inc, c.fvalue = value;
  // The value stays stored beside the flag, so a test can tell whether the flag or the stored
  // value decides the result.
  if (undefined) c.flags |= itPropUndefined;
  return c;
}

// The arguments pass through double, which is exact for whole numbers up to 2^53. Larger values
// have to be set on the cell directly.
Cell int_cell(int64_t min, int64_t max, int64_t inc, int64_t value, bool undefined = false) {
  return number_cell(itPropInteger, static_cast<double>(min), static_cast<double>(max), static_cast<double>(inc),
                     static_cast<double>(value), undefined);
}

Cell float_cell(double min, double max, double inc, double value, bool undefined = false) {
  return number_cell(itPropFloat, min, max, inc, value, undefined);
}

// Slider positions count increments from the minimum, not values: 0 to 250 by 10 has positions 0
// to 25. An undefined cell ignores its stored 0 and starts in the middle, at 2 of 4 steps, or at
// the upper of the two middle ones, 2 of 3. The page is at least 1 and is not simply a tenth of
// the steps: 20 steps give 2, but 25 give 1. A range of one value is still a slider, with 0 as its
// only position.
TEST(PropsheetPopup, SliderOfACell) {
  struct Case {
    const char *what;
    Cell cell;
    kwo_ps::Slider want;
  } cases[] = {
      {"0 to 100 by 1", int_cell(0, 100, 1, 40), {0, 100, 40, 10}},
      {"0 to 1 by 0.01", float_cell(0, 1, 0.01, 0.25), {0, 100, 25, 10}},
      {"undefined 0 to 10 by 3 starts at 6", int_cell(0, 10, 3, 0, true), {0, 3, 2, 1}},
      {"undefined float 0 to 1 by 0.25 starts at 0.5", float_cell(0, 1, 0.25, 0, true), {0, 4, 2, 1}},
      {"0 to 250 by 10", int_cell(0, 250, 10, 250), {0, 25, 25, 1}},
      {"-50 to 50 by 5", int_cell(-50, 50, 5, 0), {0, 20, 10, 2}},
      {"one value", float_cell(2, 2, 0.5, 2), {0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    kwo_ps::Slider s;
    // ASSERT leaves the test at the first refusal, so the fields of a slider that was not filled
    // in are never compared.
    ASSERT_TRUE(kwo_ps::CellSlider(c.cell, &s)) << c.what;
    EXPECT_EQ(s.lo, c.want.lo) << c.what;
    EXPECT_EQ(s.hi, c.want.hi) << c.what;
    EXPECT_EQ(s.pos, c.want.pos) << c.what;
    EXPECT_EQ(s.page, c.want.page) << c.what;
  }
  Cell text;
  text.kind = kwo_ps::kString;
  kwo_ps::Slider s;
  EXPECT_FALSE(kwo_ps::CellSlider(text, &s));
  // The kind decides, not the type: this is an integer cell too, but without a given step. Its
  // increment of 0 could not divide a range into steps.
  Cell plain = int_cell(0, 0, 0, 7);
  plain.kind = kwo_ps::kNumber;
  EXPECT_FALSE(kwo_ps::CellSlider(plain, &s));
}

// The text follows from the position alone and not from the cell's stored value: the fourth cell
// holds 1, yet position 1 reads 0.05. Position 30 of 0.1 reads 3 without trailing digits, and
// position 99 of a 20-step slider is held at the last step, 1.
TEST(PropsheetPopup, SliderTexts) {
  struct Case {
    Cell cell;
    int64_t pos;
    const char *want;
  } cases[] = {
      {int_cell(0, 10, 3, 0), 2, "6"},
      {int_cell(0, 10, 3, 0), 4, "9"},    // past the last whole step: that step
      {int_cell(0, 10, 3, 0), -3, "0"},   // before the first: the minimum
      {float_cell(0, 1, 0.05, 1), 1, "0.05"},
      {float_cell(0, 10, 0.1, 0), 30, "3"},
      {float_cell(0, 1, 0.05, 0), 99, "1"},
  };
  for (const Case &c : cases) {
    std::string t;
    ASSERT_TRUE(kwo_ps::SliderText(c.cell, c.pos, &t)) << c.want;
    EXPECT_EQ(t, c.want);
  }
}

// The one text a number's editor, its step buttons and its slider show.
TEST(PropsheetPopup, EditorNumberText) {
  Cell plain = int_cell(0, 0, 0, 42);
  plain.kind = kwo_ps::kNumber;
  // Its text reads as a number, but a string cell still gives an empty result.
  Cell text;
  text.kind = kwo_ps::kString;
  text.text = "12";
  // Set whole: the extremes do not pass through a double.
  Cell lowest = plain, highest = plain;
  // INT64_MAX would round up to 2^63 as a double, which no longer fits an int64_t when cast back.
  lowest.ivalue = INT64_MIN, highest.ivalue = INT64_MAX;
  struct Case {
    const char *what;
    Cell cell;
    const char *want;
  } cases[] = {
      {"integer", int_cell(0, 100, 1, 40), "40"},
      {"integer without a range", plain, "42"},
      {"float", float_cell(0, 1, 0.05, 1.5), "1.5"},
      {"float, all 14 digits", float_cell(0, 1, 0.05, 1.0 / 3), "0.33333333333333"},
      {"large float", float_cell(0, 1, 0.05, 1e20), "1e+20"},
      {"largest float", float_cell(0, 1, 0.05, 1.7976931348623157e308), "1.7976931348623e+308"},
      {"smallest integer", lowest, "-9223372036854775808"},
      {"largest integer", highest, "9223372036854775807"},
      {"undefined integer", int_cell(0, 10, 3, 6, true), ""},
      {"undefined float", float_cell(0, 1, 0.25, 0.5, true), ""},
      {"no number", text, ""},
  };
  // The text is not limited to the cell's range: 1.5 is shown as it is in a 0 to 1 cell. An
  // undefined cell gives an empty text even when a value such as 6 is stored.
  for (const Case &c : cases) EXPECT_EQ(kwo_ps::EditorNumberText(c.cell), c.want) << c.what;
}

TEST(PropsheetPopup, Sizes) {
  // The cell's width counts only above a minimum that grows with the first argument: 72 at 96, and
  // 108 at 144, where a width of 100 is too small.
  EXPECT_EQ(kwo_ps::NumberPopupWidth(96, 40), 72);
  EXPECT_EQ(kwo_ps::NumberPopupWidth(96, 200), 200);
  EXPECT_EQ(kwo_ps::NumberPopupWidth(144, 100), 108);
  int w = 0, h = 0;
  kwo_ps::EditPopupSize(7, 15, 120, &w, &h);
  // 175 is 25 x 7 and 75 is 5 x 15, the minimum for these character sizes. A wider cell, as the
  // 300 below, replaces the width.
  EXPECT_EQ(w, 175);
  EXPECT_EQ(h, 75);
  kwo_ps::EditPopupSize(7, 15, 300, &w, &h);
  EXPECT_EQ(w, 300);
}

TEST(PropsheetPopup, TextPopupOffered) {
  EXPECT_FALSE(kwo_ps::TextWantsPopup("short", 30, 100));
  // Text that just fills the room needs no popup; one pixel more does.
  EXPECT_FALSE(kwo_ps::TextWantsPopup("exact", 100, 100));
  EXPECT_TRUE(kwo_ps::TextWantsPopup("long", 101, 100));
  // A line break is enough by itself, though the width of 30 would fit.
  EXPECT_TRUE(kwo_ps::TextWantsPopup("two\nlines", 30, 100));
  EXPECT_FALSE(kwo_ps::TextWantsPopup(nullptr, 0, 100));
}

// The whole monitor and its work area are given separately, so the cases can tell which of the two
// limits a popup.
Monitor mon(Rect r, Rect work) {
  Monitor m;
  m.r = r, m.work = work;
  return m;
}

TEST(PropsheetPopup, FitToTheMonitor) {
  // A primary screen with a panel at its bottom and a second one right of it.
  const std::vector<Monitor> mons = {mon({0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                                     mon({1920, 0, 1280, 1024}, {1920, 24, 1280, 1000})};
  struct Case {
    const char *what;
    Rect cell;
    int w, h;
    int x, y;
  } cases[] = {
      {"below the cell, right-aligned", {100, 100, 150, 18}, 200, 90, 50, 118},
      {"above near the work area's bottom", {100, 1000, 150, 18}, 200, 90, 50, 910},
      {"shifted right to the work area", {10, 100, 50, 18}, 200, 90, 0, 118},
      {"the second monitor's left edge", {1930, 100, 50, 18}, 200, 90, 1920, 118},
      {"the second monitor's shorter work area", {2000, 990, 150, 18}, 200, 90, 1950, 900},
      {"below when the room above is no more", {100, 5, 150, 1030}, 200, 90, 50, 1035},
      {"above when there is more room above, even if short", {100, 30, 150, 1000}, 200, 90, 50, -60},
      {"a cell off every monitor keeps to the primary", {-500, 100, 150, 18}, 200, 90, 0, 118},
  };
  // A popup's right edge meets the cell's: 100 + 150 - 200 = 50. It goes below at 100 + 18 = 118,
  // unless that overruns the work area and there is strictly more room above. With 5 free on both
  // sides it stays below, at 1035. With 30 above and 10 below it goes above, at 30 - 90 = -60:
  // only x is moved back into the work area, y is not.
  for (const Case &c : cases) {
    const Rect p = kwo_ps::PopupFitMonitor(mons, c.cell, c.w, c.h);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
    EXPECT_EQ(p.w, c.w) << c.what;
    EXPECT_EQ(p.h, c.h) << c.what;
  }
  // The bottom-right corner picks the monitor when the top-left is off all.
  const Rect p = kwo_ps::PopupFitMonitor(mons, {1900, -30, 100, 40}, 60, 2000);
  // The corner at 2000, 10 lies on the second monitor, so the right edge stays at 2000 and x is
  // 2000 - 60. Held to the primary, x could be 1860 at most.
  EXPECT_EQ(p.x, 1940);
}

}  // namespace

namespace {

// The counts end in a half so that a cut item hints at more below. A kind without a list gives 0
// items but still an item height.
TEST(PropsheetPopup, ListPopupsShowItemsByKind) {
  struct Case {
    int kind;
    double shown;
    int item_h;  // for text 13 high
  } cases[] = {{kwo_ps::kEnumlist, 25.5, 13}, {kwo_ps::kBoolean, 25.5, 13}, {kwo_ps::kLinestyle, 7.5, 16},
               {kwo_ps::kThickness, 5.5, 16}, {kwo_ps::kSymbol, 5.5, 16},   {kwo_ps::kString, 0, 13}};
  for (const Case &c : cases) {
    EXPECT_EQ(kwo_ps::ListPopupItems(c.kind), c.shown) << c.kind;
    EXPECT_EQ(kwo_ps::ListItemHeight(c.kind, 13), c.item_h) << c.kind;
  }
}

TEST(PropsheetPopup, ListPopupMeasure) {
  struct Case {
    int content_w, count;
    double n;
    int w, h, extent;  // extent 0: no horizontal bar
  } cases[] = {
      {60, 2, 25.5, 103, 2 * 16 + 2, 0},              // all items shown: the editor's width and one more
      {60, 27, 5.5, 103, 88 + 2, 0},                  // 5.5 of 27: half an item shows there is more
      {400, 3, 25.5, 30 * 7 + 2, 3 * 16 + 12 + 2, 400},  // wider than 30 characters: scrolls sideways
      {150, 3, 25.5, 152, 3 * 16 + 2, 0},             // content wider than the editor
      {95, 27, 5.5, 103, 88 + 12 + 2, 95},            // the vertical bar leaves too little room
      {95, 3, 25.5, 103, 3 * 16 + 2, 0},              // the same items all shown: no bar takes room
      {60, 0, 25.5, 103, 2, 0},                       // no items
  };
  for (const Case &c : cases) {
    // In order: editor width, character width, content width, item height, item count, the two
    // scroll bar thicknesses and the frame.
    const kwo_ps::ListGeom g{100, 7, c.content_w, 16, c.count, 12, 12, 2};
    // The width is the larger of editor plus one and content, held to 30 characters, plus the
    // frame: 101 + 2 = 103. Content of 95 fits 101, but once 27 items need a vertical bar only 89
    // remain, so a horizontal bar appears and adds 12 to the height.
    const kwo_ps::ListMeasure m = kwo_ps::ListPopupMeasure(g, c.n);
    EXPECT_EQ(m.w, c.w) << c.count << " " << c.content_w;
    EXPECT_EQ(m.h, c.h) << c.count << " " << c.content_w;
    EXPECT_EQ(m.hbar, c.extent > 0) << c.count << " " << c.content_w;
    EXPECT_EQ(m.extent, c.extent) << c.count << " " << c.content_w;
  }
}

TEST(PropsheetPopup, ListPopupPlace) {
  using kwo_wt::Monitor;
  using kwo_wt::Rect;
  // One monitor 800 wide whose work area is all of it, so only the height varies.
  auto one = [](int h) { return std::vector<Monitor>{Monitor{Rect{0, 0, 800, h}, Rect{0, 0, 800, h}, 96}}; };
  // 27 items of 16 show 5.5 (90 high with the frame), 4.5 (74) or 3.5 (58);
  // the editor is 100 x 19 at x 300, its bottom at "top"; rows are 20 high.
  struct Case {
    const char *what;
    std::vector<Monitor> mons;
    int editor_x, top, count, content_w;
    Rect want;
    double shown;
  } cases[] = {
      {"room below", one(600), 300, 119, 27, 60, {297, 119, 103, 90}, 5.5},
      {"more room above: above the cell, unchanged", one(200), 300, 125, 27, 60, {297, 15, 103, 90}, 5.5},
      {"short below, less above: shorter below", one(170), 300, 90, 27, 60, {297, 90, 103, 74}, 4.5},
      {"short above, less below: shorter above", one(170), 300, 100, 27, 60, {297, 6, 103, 74}, 4.5},
      {"short of room both ways: 3.5 items at least", one(120), 300, 65, 27, 60, {297, 65, 103, 58}, 3.5},
      {"few items above the cell", one(120), 300, 100, 2, 60, {297, 46, 103, 34}, 25.5},
      {"few items that fit nowhere stay below", one(40), 300, 25, 2, 60, {297, 25, 103, 34}, 3.5},
      {"the work area, not the monitor",
       {Monitor{Rect{0, 0, 800, 200}, Rect{0, 40, 800, 130}, 96}},
       300,
       90,
       27,
       60,
       {297, 90, 103, 74},
       4.5},
      {"never left of the work area", one(600), 0, 119, 27, 300, {0, 119, 212, 90 + 12}, 5.5},
      {"on no monitor: the primary's work area", one(200), 5000, 150, 27, 60, {4997, 40, 103, 90}, 5.5},
      {"the second monitor's bottom",
       {Monitor{Rect{0, 0, 800, 600}, Rect{0, 0, 800, 600}, 96},
        Monitor{Rect{800, 0, 800, 200}, Rect{800, 0, 800, 200}, 96}},
       1000,
       150,
       27,
       60,
       {997, 40, 103, 90},
       5.5},
  };
  // Above the cell, the list's bottom meets the row's top: 125 - 20 - 90 = 15. When neither side
  // has room, the roomier side is kept and whole items are dropped: with 80 below, 5.5 items (90)
  // become 4.5 (74). This stops at 3.5, even if 58 then overruns a room of 55.
  for (const Case &c : cases) {
    const kwo_ps::ListGeom g{100, 7, c.content_w, 16, c.count, 12, 12, 2};
    // The editor's y is worked back from its bottom edge, and the row height of 20 is one more
    // than the editor's. Short lists ask for 25.5 items, more than they have, so their height
    // comes from the count.
    const kwo_ps::ListPlace pl = kwo_ps::ListPopupPlace(c.mons, g, Rect{c.editor_x, c.top - 19, 100, 19}, 20,
                                                        c.count > 3 ? 5.5 : 25.5);
    EXPECT_EQ(pl.r, c.want) << c.what << ": " << pl.r.x << " " << pl.r.y << " " << pl.r.w << " " << pl.r.h;
    EXPECT_EQ(pl.shown, c.shown) << c.what;
  }
}

TEST(PropsheetPopup, ListKeysStayInTheList) {
  struct Case {
    int sel, count, dir, want;
  } cases[] = {{0, 3, 1, 1}, {2, 3, 1, 2}, {0, 3, -1, 0}, {2, 3, -1, 1}, {-1, 3, 1, 0}, {0, 0, 1, -1}};
  // Steps stop at both ends and do not wrap. With nothing selected (-1), a step down picks the
  // first item, and an empty list stays at -1.
  for (const Case &c : cases) EXPECT_EQ(kwo_ps::ListPopupStep(c.sel, c.count, c.dir), c.want) << c.sel << c.dir;
}

}  // namespace
