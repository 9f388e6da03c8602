// What the language cannot see of the widget values: a slider's thumb
// position (one rounding, up, for every value) and the growth of a list's
// position array.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_values.h"

namespace {

// Runs widget statements in the interpreter, then reads the resulting native state straight from
// the widget records. The fixture starts the library once for the suite, and its lookup turns an
// interpreter variable holding a widget id into the record the checks read. The tests share that
// one session and reuse the variable wvb, so each builds its own base and destroys it at the end.
class WidgetValues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // The name is given in upper case although the statements spell the variables in lower case. A
  // missing variable is reported with EXPECT, since ASSERT cannot be used in a function that
  // returns a value; callers therefore assert on the returned pointer before using it.
  static WIDGET_REC *record(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    EXPECT_NE(v, nullptr);
    return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
  }
};

TEST_F(WidgetValues, SliderThumbRoundsUp) {
  ASSERT_EQ(KWO_ExecuteStr("wvb = widget_base() & wvs = widget_slider(wvb, minimum = 0, maximum = 3)"), 1);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, wvb, /realize"), 1);
  WIDGET_REC *s = record("WVS");
  ASSERT_NE(s, nullptr);
  struct {
    int min, max, value;
  } cases[] = {{0, 3, 1}, {0, 3, 2}, {0, 7, 3}, {-5, 5, 0}, {10, -10, 3}, {4, 4, 4}, {0, 100, 100}};
  for (const auto &c : cases) {
    const std::string stmt = "widget_control, wvs, set_slider_min = " + std::to_string(c.min) +
                             ", set_slider_max = " + std::to_string(c.max) + ", set_value = " + std::to_string(c.value);
    ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt;
    // An empty range would divide by zero, so its span counts as 1: {4, 4, 4} gives 0. A reversed
    // range keeps its negative span, and the signs cancel: {10, -10, 3} gives -7 * 10000 / -20 =
    // 3500.
    const double span = c.max == c.min ? 1.0 : static_cast<double>(c.max) - c.min;
    // For {0, 3, 1} the quotient 3333.33 becomes 3334; rounding to nearest would give 3333 and
    // fail here.
    const auto want = static_cast<KWO_LONG>(std::ceil((c.value - c.min) * 10000.0 / span));
    EXPECT_EQ(KWO_WinSliderThumb(s), want) << stmt;
    ASSERT_NE(s->native->values, nullptr);
    EXPECT_EQ(s->native->values->thumb, want) << stmt;
  }
  ASSERT_EQ(KWO_ExecuteStr("widget_control, wvb, /destroy"), 1);
}

TEST_F(WidgetValues, ListPositionsGrowByAtLeastTen) {
  ASSERT_EQ(KWO_ExecuteStr("wvb = widget_base() & wvl = widget_list(wvb, value = ['a', 'b'])"), 1);
  WIDGET_REC *l = record("WVL");
  ASSERT_NE(l, nullptr);
  const KWO_LONG nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  KWO_WinListPositionsAppend(l, nine, 9);
  WtkValueState *s = l->native->values;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 10);
  EXPECT_EQ(s->npositions, 9);
  const KWO_LONG three[3] = {10, 11, 12};
  KWO_WinListPositionsAppend(l, three, 3);
  // Nine used plus three is 12, over the capacity of 10, so one step of ten is added.
  EXPECT_EQ(s->capacity, 20);
  ASSERT_EQ(s->npositions, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s->positions[i], i + 1);
  const KWO_LONG many[25] = {};
  KWO_WinListPositionsAppend(l, many, 25);
  EXPECT_EQ(s->capacity, 45);  // grows by the count when that is larger than ten
  EXPECT_EQ(s->npositions, 37);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, wvb, /destroy"), 1);
}

// A combobox opens at most 20 items (at least 10 rows), a droplist all of
// its items up to the screen's height.
TEST_F(WidgetValues, DropListHeights) {
  ASSERT_EQ(KWO_ExecuteStr("wvb = widget_base() & wvc = widget_combobox(wvb) & wvd = widget_droplist(wvb)"), 1);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, wvb, /realize"), 1);
  WIDGET_REC *c = record("WVC"), *d = record("WVD");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  auto fill = [&](const char *name, int n) {
    const std::string stmt =
        std::string("widget_control, ") + name + ", set_value = 'i' + strtrim(indgen(" + std::to_string(n) + "), 2)";
    EXPECT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt;
  };
  fill("wvd", 10);
  const int d10 = d->native->list_height;
  fill("wvd", 11);
  // One row's height is measured rather than assumed, and the combobox checks below reuse it.
  const int row = d->native->list_height - d10;
  ASSERT_GT(row, 0);
  fill("wvd", 50);
  EXPECT_EQ(d->native->list_height, d10 + 40 * row);
  fill("wvd", 500);
  const int screen = d->native->list_height;
  fill("wvd", 600);
  EXPECT_EQ(d->native->list_height, screen) << "at most the screen";
  // Equal heights for 500 and 600 items show a limit; this shows that 500 rows uncapped, d10 + 490
  // * row, would have exceeded it.
  EXPECT_LT(screen, d10 + 490 * row);
  fill("wvc", 5);
  const int c5 = c->native->list_height;
  fill("wvc", 10);
  EXPECT_EQ(c->native->list_height, c5) << "at least ten rows";
  EXPECT_EQ(c5, d10) << "ten rows are the same control";
  fill("wvc", 20);
  EXPECT_EQ(c->native->list_height, c5 + 10 * row);
  fill("wvc", 50);
  EXPECT_EQ(c->native->list_height, c5 + 10 * row) << "at most twenty rows";
  ASSERT_EQ(KWO_ExecuteStr("widget_control, wvb, /destroy"), 1);
}

}  // namespace
