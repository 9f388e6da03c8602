// Widget geometry internals the language cannot reach: the scroll bars of a
// scrolling draw widget, the clamp of the 16-bit fields, and the release of
// widget fonts over a subtree.
#include <gtest/gtest.h>

#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_native.h"

namespace {

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

WIDGET_REC *rec_of(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v) return nullptr;
  return KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v)));
}

class WidgetGeometry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override { KWO_WidgetDestroyAll(1); }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

TEST_F(WidgetGeometry, ScrollRangesFollowTheViewportAndOrigin) {
  ASSERT_EQ(run("b = widget_base() & d = widget_draw(b, xsize=400, ysize=300, x_scroll_size=100, y_scroll_size=80)"), 1);
  WIDGET_REC *d = rec_of("D");
  ASSERT_NE(d, nullptr);
  const KWO_LONG view[4] = {30, 10, 130, 90};
  EXPECT_EQ(KWO_WinDrawSetScrollRanges(0, d, view, 0, 0), 80);
  WTK_GEOM *g = KWO_WinGeomOf(d);
  EXPECT_EQ(g->hbar.max, 399);
  EXPECT_EQ(g->hbar.page, 100);
  EXPECT_EQ(g->hbar.pos, 30);
  EXPECT_EQ(g->vbar.pos, 10);
  EXPECT_EQ(g->hbar.needed, 1);
  EXPECT_EQ(d->native->scroll_needed, 1);
  // A viewport as large as the drawing area needs no bars.
  const KWO_LONG whole[4] = {0, 0, 400, 300};
  KWO_WinDrawSetScrollRanges(0, d, whole, 0, 0);
  EXPECT_EQ(g->hbar.needed, 0);
  EXPECT_EQ(g->vbar.needed, 0);
  EXPECT_EQ(d->native->scroll_needed, 0);
}

TEST_F(WidgetGeometry, SixteenBitFieldsClamp) {
  KWO_INT f = 0;
  KWO_WinGeomSet16(&f, 40000);
  EXPECT_EQ(f, 32767);
  KWO_WinGeomSet16(&f, -40000);
  EXPECT_EQ(f, -32768);
  KWO_WinGeomSet16(&f, 1234);
  EXPECT_EQ(f, 1234);
}

TEST_F(WidgetGeometry, FreeFontsClearsTheSubtreeFonts) {
  ASSERT_EQ(run("b = widget_base(/column) & c = widget_base(b, /column) & "
                "l = widget_label(c, value='x', font='DejaVu Sans*-20') & l2 = widget_label(c, value='x') & "
                "t = widget_button(b, value='y')"),
            1);
  ASSERT_EQ(run("g = widget_info(l, /geometry)"), 1);
  WIDGET_REC *l = rec_of("L"), *b = rec_of("B");
  ASSERT_NE(l, nullptr);
  ASSERT_NE(KWO_WinGeomOf(l)->font, nullptr);
  EXPECT_EQ(KWO_WinGeomOf(l)->font_owned, 1);
  // The larger font measures a taller label than the default one.
  WIDGET_REC *t = rec_of("T"), *l2 = rec_of("L2");
  EXPECT_GT(l->ysize, l2->ysize);
  KWO_WinFreeFonts(b);
  EXPECT_EQ(KWO_WinGeomOf(l)->font, nullptr);
  EXPECT_EQ(KWO_WinGeomOf(t)->font, nullptr);
}

}  // namespace
