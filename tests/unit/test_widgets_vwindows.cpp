// Property nodes and virtual windows: lookups that create nothing, the node
// reused for a second field, widget lookups of windows whose widget is gone,
// subtrees destroyed children first and every change told outwards.
#include <gtest/gtest.h>

#include <vector>

#include "kwo.h"
#include "wintoolkit/vwindows.h"

namespace {

std::vector<std::pair<int, KWO_WINDOW>> g_told;
void sink(int change, const KWO_VWINDOW *w) { g_told.emplace_back(change, w->handle); }

struct SinkScope {
  SinkScope() {
    g_told.clear();
    KWO_GuiWindowSink = sink;
  }
  ~SinkScope() { KWO_GuiWindowSink = nullptr; }
};

TEST(WidgetPropNodes, GettersCreateNothingAndSettersShareOneNode) {
  const KWO_WINDOW w = 0x7fff0001;
  EXPECT_EQ(KWO_WinPropGetFrame(w), 0u);
  EXPECT_EQ(KWO_WinPropFind(w, 0), nullptr);
  EXPECT_EQ(KWO_WinPropSetFrame(w, 42), 1);
  KWO_WIDGET_PROPNODE *n = KWO_WinPropFind(w, 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(KWO_WinPropSetButtonState(w, 1), 1);
  EXPECT_EQ(KWO_WinPropFind(w, 0), n);
  EXPECT_EQ(KWO_WinPropGetFrame(w), 42u);
  EXPECT_EQ(KWO_WinPropGetButtonState(w), 1);
  // No widget id: no widget, without asking the id hash.
  EXPECT_EQ(KWO_WinWidgetFromHwnd(w), nullptr);
  KWO_WinPropRemove(w);
  EXPECT_EQ(KWO_WinPropFind(w, 0), nullptr);
  EXPECT_EQ(KWO_WinPropGetFrame(w), 0u);
  // An id whose widget does not exist answers null.
  KWO_WinPropSetWidgetId(w, 999999);
  EXPECT_EQ(KWO_WinWidgetFromHwnd(w), nullptr);
  KWO_WinPropRemove(w);
}

TEST(WidgetVWindows, SubtreesGoChildrenFirstAndChangesAreTold) {
  SinkScope scope;
  const int before = KWO_WinVWindowCount();
  KWO_WINDOW top = KWO_WinVWindowMake(0, KWO_VW_TOP_BASE, 0, 10, 20, 300, 200, 0, "demo");
  KWO_WINDOW a = KWO_WinVWindowMake(top, KWO_VW_CONTROL, 0, 0, 0, 50, 20, 0, "Apply");
  KWO_WINDOW b = KWO_WinVWindowMake(top, KWO_VW_BASE, 0, 0, 20, 50, 20, 0, nullptr);
  KWO_WINDOW c = KWO_WinVWindowMake(b, KWO_VW_CONTROL, 0, 0, 0, 5, 5, 0, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(KWO_WinVWindowCount(), before + 4);
  KWO_WINDOW kids[4];
  ASSERT_EQ(KWO_WinVWindowChildren(top, kids, 4), 2);
  EXPECT_EQ(kids[0], a);
  EXPECT_EQ(kids[1], b);
  EXPECT_STREQ(KWO_WinVWindowGet(top)->title, "demo");
  EXPECT_EQ(KWO_WinVWindowGet(b)->title, nullptr);

  g_told.clear();
  KWO_WinVWindowMove(a, 0, 0, 50, 20);  // unchanged: nothing told
  KWO_WinVWindowMove(a, 1, 0, 50, 20);
  KWO_WinVWindowSetState(a, KWO_VW_VISIBLE, 0);
  KWO_WinVWindowSetState(a, KWO_VW_VISIBLE, 0);  // unchanged
  KWO_WinVWindowSetTitle(a, "Apply!");
  ASSERT_EQ(g_told.size(), 3u);
  EXPECT_EQ(g_told[0].first, KWO_VW_MOVED);
  EXPECT_EQ(g_told[1].first, KWO_VW_CHANGED);
  EXPECT_STREQ(KWO_WinVWindowGet(a)->title, "Apply!");
  EXPECT_EQ(KWO_WinVWindowGet(a)->x, 1);

  KWO_WinPropSetFrame(c, b);  // its node goes with it
  g_told.clear();
  KWO_WinVWindowDestroy(top);
  std::vector<KWO_WINDOW> order;
  for (auto &t : g_told) {
    EXPECT_EQ(t.first, KWO_VW_DESTROYED);
    order.push_back(t.second);
  }
  EXPECT_EQ(order, (std::vector<KWO_WINDOW>{a, c, b, top}));
  EXPECT_EQ(KWO_WinVWindowCount(), before);
  EXPECT_EQ(KWO_WinVWindowGet(c), nullptr);
  EXPECT_EQ(KWO_WinPropFind(c, 0), nullptr);
}

}  // namespace
