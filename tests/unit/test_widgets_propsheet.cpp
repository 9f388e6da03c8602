// Property-cell values: the range and step rules of number cells and the
// reading of typed numbers.
#include <gtest/gtest.h>

#include "widgets/propsheet.h"

namespace {

using kwo_ps::Cell;

Cell int_cell(int kind, int64_t mn, int64_t mx, int64_t inc) {
  Cell c;
  c.type = 2;
  c.kind = kind;
  c.imin = mn, c.imax = mx, c.iinc = inc;
  return c;
}

Cell float_cell(int kind, double mn, double mx, double inc) {
  Cell c;
  c.type = 3;
  c.kind = kind;
  c.fmin = mn, c.fmax = mx, c.finc = inc;
  return c;
}

TEST(PropertyCells, IntegerStepsRoundToTheNearestStepTiesDown) {
  struct Case {
    int64_t inc, value, want;
  } cases[] = {{3, 4, 3}, {3, 5, 6}, {3, 9, 9}, {3, 10, 10}, {3, 11, 10}, {3, -1, 0}, {2, 3, 2}, {2, 5, 4}};
  for (const Case &k : cases) {
    Cell c = int_cell(kwo_ps::kNumberGivenStep, 0, 10, k.inc);
    kwo_ps::CellSetInteger(c, k.value);
    EXPECT_EQ(c.ivalue, k.want) << "increment " << k.inc << ", value " << k.value;
  }
}

TEST(PropertyCells, FloatStepsTieUpAndDefaultStepsClamp) {
  Cell c = float_cell(kwo_ps::kNumberGivenStep, 0, 1, 0.5);
  kwo_ps::CellSetFloat(c, 0.25);
  EXPECT_DOUBLE_EQ(c.fvalue, 0.5) << "a tie goes up";
  kwo_ps::CellSetFloat(c, 0.7);
  EXPECT_DOUBLE_EQ(c.fvalue, 0.5);
  kwo_ps::CellSetFloat(c, 2);
  EXPECT_DOUBLE_EQ(c.fvalue, 1);
  Cell d = float_cell(kwo_ps::kNumberDefaultStep, 0, 1, 0.01);
  kwo_ps::CellSetFloat(d, 0.333);
  EXPECT_DOUBLE_EQ(d.fvalue, 0.333) << "no step: only clamped";
  kwo_ps::CellSetFloat(d, -4);
  EXPECT_DOUBLE_EQ(d.fvalue, 0);
  Cell n = int_cell(kwo_ps::kNumber, 0, 0, 0);
  kwo_ps::CellSetInteger(n, -77);
  EXPECT_EQ(n.ivalue, -77) << "no range: as given";
}

TEST(PropertyCells, TypedNumbers) {
  double f = 0;
  EXPECT_FALSE(kwo_ps::ParseFloat("", &f));
  EXPECT_FALSE(kwo_ps::ParseFloat("1e999", &f)) << "overflow to infinity";
  EXPECT_FALSE(kwo_ps::ParseFloat("1e-999", &f)) << "underflow to 0";
  EXPECT_FALSE(kwo_ps::ParseFloat("2.5abc", &f));
  ASSERT_TRUE(kwo_ps::ParseFloat("0.0", &f));
  EXPECT_EQ(f, 0.0);
  ASSERT_TRUE(kwo_ps::ParseFloat("-3.5", &f));
  EXPECT_EQ(f, -3.5);
  int64_t i = 0;
  ASSERT_TRUE(kwo_ps::ParseInteger("42abc", &i));
  EXPECT_EQ(i, 42) << "letters after the number are ignored";
  ASSERT_TRUE(kwo_ps::ParseInteger("2e3", &i));
  EXPECT_EQ(i, 2000);
  ASSERT_TRUE(kwo_ps::ParseInteger("-17", &i));
  EXPECT_EQ(i, -17);
  EXPECT_FALSE(kwo_ps::ParseInteger("", &i));
  EXPECT_FALSE(kwo_ps::ParseInteger("x1", &i));
}

}  // namespace

// The name column: best fit (half of a narrow sheet) until dragged, then
// where the divider was left, kept within the sheet; the divider is caught
// within 5 pixels of N in the header row only, and never without a header.
TEST(PropSheetNameColumn, FitDragAndDivider) {
  struct Case { int width, fit, dragged, want; };
  const Case cases[] = {{400, 80, -1, 80}, {150, 80, -1, 75}, {400, 80, 200, 200},
                        {400, 80, 0, 0},   {400, 80, 900, 400}, {150, 80, 30, 30}};
  for (const Case &c : cases)
    EXPECT_EQ(kwo_ps::NameColumnWidth(c.width, c.fit, c.dragged), c.want) << c.width << " " << c.fit << " " << c.dragged;
  EXPECT_EQ(kwo_ps::DividerDragWidth(-20, 300), 0);
  EXPECT_EQ(kwo_ps::DividerDragWidth(120, 300), 120);
  EXPECT_EQ(kwo_ps::DividerDragWidth(301, 300), 300);
  struct Over { int x, y; bool header, want; };
  const Over over[] = {{100, 5, true, true},  {95, 5, true, true},   {105, 5, true, true}, {94, 5, true, false},
                       {106, 5, true, false}, {100, 20, true, false}, {100, 5, false, false}};
  for (const Over &o : over)
    EXPECT_EQ(kwo_ps::OverDivider(o.x, o.y, 100, 20, o.header), o.want) << o.x << "," << o.y << " " << o.header;
}

TEST(PropSheetCellClick, StatesIdleCurrentEditing) {
  using kwo_ps::kCellCurrent;
  using kwo_ps::kCellEditing;
  using kwo_ps::kCellIdle;
  struct Case { int state; bool editable; int want; };
  const Case cases[] = {{kCellIdle, true, kCellCurrent},    {kCellIdle, false, kCellCurrent},
                        {kCellCurrent, true, kCellEditing}, {kCellCurrent, false, kCellCurrent},
                        {kCellEditing, true, kCellCurrent}, {kCellEditing, false, kCellCurrent}};
  for (const Case &c : cases)
    EXPECT_EQ(kwo_ps::ClickState(c.state, c.editable), c.want) << c.state << " " << c.editable;
}

TEST(PropSheetThumb, TopRowFollowsTheThumbsShareOfItsTrack) {
  struct Case { long pos, nmax, rows, visible, want; };
  const Case cases[] = {
      {0, 100, 30, 10, 0},     // the track's top: the first row
      {50, 100, 30, 10, 10},   // the middle: half of the rows that scroll off
      {33, 100, 30, 10, 6},    // truncated: 6.6
      {100, 100, 30, 10, 20},  // the end: the last rows, never past them
      {140, 100, 30, 10, 20},  // dragged past the end
      {-3, 100, 30, 10, 0},    // dragged above the top
      {20, 20, 7, 3, 4},       // a track as long as the rows that scroll off
      {50, 100, 8, 10, 0},     // fewer rows than fit: nothing scrolls
      {50, 100, 10, 10, 0},    // exactly as many
      {50, 0, 30, 10, 0},      // no track
  };
  for (const Case &c : cases)
    EXPECT_EQ(kwo_ps::ThumbTopRow(c.pos, c.nmax, c.rows, c.visible), c.want)
        << c.pos << "/" << c.nmax << " of " << c.rows << " rows, " << c.visible << " visible";
}
