// An object-graphics draw widget with application scrolling: its window
// object is as large as the canvas and follows the view the scroll bars
// move (the visible location, y from the canvas's bottom, as the viewport
// event reports it); a widget the toolkit scrolls keeps an object of the
// canvas's size that follows the view as well.
#include <gtest/gtest.h>

#include <string>

#include "kwo_test_widgets.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"

namespace {

using kwo_test::run;
using kwo_test::string_of;

int scroll(const char *var, int vertical, int x, int y) {
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_SCROLL;
  a.widget = static_cast<KWO_ULONG>(KWO_LongScalar(KWO_GetVarAddr(var)));
  a.flag = vertical;
  a.index = 4;  // the thumb dragged to x, y
  a.x = x, a.y = y;
  return KWO_GuiAction(&a);
}

// The window object's virtual dimensions and visible location, as text.
std::string dims(const char *var) {
  EXPECT_EQ(run(std::string("widget_control, ") + var + ", get_value=sc_o"
                " & sc_o->GetProperty, virtual_dimensions=sc_vd, visible_location=sc_vl"
                " & sc_t = strjoin(strtrim(long([sc_vd, sc_vl]), 2), ' ')"),
            1);
  return string_of("SC_T");
}

std::string viewport_events() {
  EXPECT_EQ(run("sc_e = '' & repeat begin & e = widget_event(sc_b, /nowait) & if e.id eq 0 then break"
                " & if e.type eq 3 then sc_e += strtrim(e.x, 2) + ',' + strtrim(e.y, 2) + ';' & endrep until 0"),
            1);
  return string_of("SC_E");
}

using OgDrawScroll = kwo_test::WidgetSession;

TEST_F(OgDrawScroll, TheWindowObjectIsTheCanvasAndFollowsTheView) {
  ASSERT_EQ(run("sc_b = widget_base() & sc_d = widget_draw(sc_b, graphics_level=2, xsize=500, ysize=400,"
                " x_scroll_size=100, y_scroll_size=80, /app_scroll) & widget_control, sc_b, /realize"),
            1);
  EXPECT_EQ(dims("sc_d"), "500 400 0 320") << "the canvas, the view at its top";
  EXPECT_EQ(scroll("SC_D", 1, 0, 50), 1);
  EXPECT_EQ(dims("sc_d"), "500 400 0 270");
  EXPECT_EQ(viewport_events(), "0,270;") << "the viewport event says the same";
  EXPECT_EQ(scroll("SC_D", 0, 30, 0), 1);
  EXPECT_EQ(dims("sc_d"), "500 400 30 270");
  EXPECT_EQ(viewport_events(), "30,270;");
  // Past the end: the view stops at the canvas's edge.
  EXPECT_EQ(scroll("SC_D", 1, 0, 1000), 1);
  EXPECT_EQ(dims("sc_d"), "500 400 30 0");
}

TEST_F(OgDrawScroll, AToolkitScrolledWidgetKeepsItsSizeAndTellsTheView) {
  ASSERT_EQ(run("sc_b = widget_base() & sc_d = widget_draw(sc_b, graphics_level=2, xsize=500, ysize=400,"
                " x_scroll_size=100, y_scroll_size=80, /scroll) & widget_control, sc_b, /realize"),
            1);
  EXPECT_EQ(dims("sc_d"), "0 0 0 320") << "no virtual canvas: the object is the canvas, the view at its top";
  EXPECT_EQ(scroll("SC_D", 1, 0, 50), 1);
  EXPECT_EQ(dims("sc_d"), "0 0 0 270");
  EXPECT_EQ(run("widget_control, sc_d, set_draw_view = [40, 100]"), 1);
  EXPECT_EQ(dims("sc_d"), "0 0 40 100") << "SET_DRAW_VIEW tells the object too";
}

}  // namespace
