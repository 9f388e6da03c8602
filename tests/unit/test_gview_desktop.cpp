// What the presenter reads of top-level frames (icons with their rows and
// mask, raise and lower counts, frozen drawing, the wait cursor and the
// cursor requests it sends) and the monitor table answered from a bound
// screen instead of the virtual one, all without a display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/gui_present.h"
#include "widgets/widget.h"
#include "wintoolkit/gview_desktop.h"
#include "wintoolkit/monitors.h"
#include "wintoolkit/vwindows.h"

namespace {

// Runs statements of the language that build and change widgets, then reads the resulting state
// back through the KWO_GuiView calls, with frame() turning a widget id into the window those calls
// take. Cursor requests travel the other way, from the library through KWO_GuiCursorSink into a
// global list. The monitor test builds no widgets: it binds a table of callbacks and queries
// before and after unbinding. The sink, the bound desktop and the widgets are process-wide, so the
// fixture resets them around each test.
std::string text(const KWO_STRING &s) { return s.slen && s.s ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

// The sink is a plain function pointer with no user argument, so what it records has to live in a
// global; SetUp empties it.
std::vector<int> g_cursor_requests;
void cursor_sink(int request) { g_cursor_requests.push_back(request); }

class GviewDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    // The widget tests look their bases up as ids 1, 2 and 3 in order of creation, so they count
    // on numbering starting afresh here.
    KWO_WidgetDestroyAll(1);
    g_cursor_requests.clear();
    KWO_GuiCursorSink = cursor_sink;
  }
  void TearDown() override {
    KWO_GuiCursorSink = nullptr;
    // A failed ASSERT in the monitor test returns before that test's own unbind, and the bound
    // record is a local of its body, so the binding is undone here as well.
    KWO_GuiDesktopBind(nullptr);
    KWO_WidgetDestroyAll(1);
  }
};

// ASSERT needs a function returning void and leaves only this helper: after a failed statement the
// test itself carries on with its next line.
void run(const std::string &stmt) { ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1) << stmt; }

// Answers 0 for an id with no widget, the same value the tests pass on purpose as a window of no
// top-level base.
KWO_WINDOW frame(KWO_ULONG id) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  return w ? w->main_window : 0;
}

// Rows come top first; the language's row 0 is the bottom one.
TEST_F(GviewDesktop, IconRowsAndMask) {
  // Rows 8 to 15 are red (255 in channel 0) and rows 0 to 7 blue (200 in channel 2). With row 0 at
  // the bottom, the red half is the upper one.
  run("img = bytarr(16, 16, 3) & img[*, 8:*, 0] = 255 & img[*, 0:7, 2] = 200");
  run("b = widget_base(bitmap = img) & widget_control, b, /realize");         // 1
  run("m = widget_base(bitmap = img, /mask) & widget_control, m, /realize");  // 2
  run("p = widget_base() & widget_control, p, /realize");                      // 3
  ASSERT_EQ(KWO_GuiViewIconCount(frame(1)), 1);
  int w = 0, h = 0;
  // With no buffer the call answers 0 yet still fills in the size, which is how a caller learns to
  // allocate 16 x 16 x 4 = 1024 bytes.
  EXPECT_EQ(KWO_GuiViewIcon(frame(1), 0, nullptr, 0, &w, &h), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  std::vector<unsigned char> px(16 * 16 * 4);
  ASSERT_EQ(KWO_GuiViewIcon(frame(1), 0, px.data(), px.size(), &w, &h), 1);
  const unsigned char top[4] = {255, 0, 0, 255}, bottom[4] = {0, 0, 200, 255};
  EXPECT_EQ(std::memcmp(px.data(), top, 4), 0);
  EXPECT_EQ(std::memcmp(px.data() + 15 * 16 * 4, bottom, 4), 0);
  // Too small a buffer is not written.
  EXPECT_EQ(KWO_GuiViewIcon(frame(1), 0, px.data(), px.size() - 1, &w, &h), 0);
  ASSERT_EQ(KWO_GuiViewIcon(frame(2), 0, px.data(), px.size(), &w, &h), 1);
  EXPECT_EQ(px[3], 255) << "the top row is not the mask colour";
  // The last row starts at byte 15 x 16 x 4 = 960, and its first pixel's alpha is byte 963.
  EXPECT_EQ(px[15 * 16 * 4 + 3], 0) << "the bottom-left colour is transparent";
  EXPECT_EQ(KWO_GuiViewIconCount(frame(3)), 0);
  EXPECT_EQ(KWO_GuiViewIcon(frame(1), 1, px.data(), px.size(), &w, &h), 0);
}

TEST_F(GviewDesktop, RaiseLowerUpdateAndWait) {
  run("a = widget_base() & widget_control, a, /realize");  // 1
  run("b = widget_base() & widget_control, b, /realize");  // 2
  // Realizing a base does not count as a raise; the order stays 0 until the first /show.
  EXPECT_EQ(KWO_GuiViewRaiseOrder(frame(1)), 0u);
  run("widget_control, a, /show");
  const KWO_ULONG first = KWO_GuiViewRaiseOrder(frame(1));
  EXPECT_GT(first, 0u);
  run("widget_control, b, /show");
  // The order is comparable across windows: the one raised later has the larger number.
  EXPECT_GT(KWO_GuiViewRaiseOrder(frame(2)), first);
  // Lowering takes back the raise order but adds to the lower count, so two requests in a row
  // count as 2 although the second changes no state.
  run("widget_control, b, show = 0 & widget_control, b, show = 0");
  EXPECT_EQ(KWO_GuiViewRaiseOrder(frame(2)), 0u);
  EXPECT_EQ(KWO_GuiViewLowerCount(frame(2)), 2u);
  EXPECT_EQ(KWO_GuiViewLowerCount(frame(1)), 0u);

  EXPECT_EQ(KWO_GuiViewUpdateOff(frame(1)), 0);
  run("widget_control, a, update = 0");
  EXPECT_EQ(KWO_GuiViewUpdateOff(frame(1)), 1);
  EXPECT_EQ(KWO_GuiViewUpdateOff(frame(2)), 0);
  run("widget_control, a, update = 1");
  EXPECT_EQ(KWO_GuiViewUpdateOff(frame(1)), 0);

  run("widget_control, /hourglass");
  EXPECT_EQ(KWO_GuiViewWaitCursor(), 1);
  // Asking for events ends the wait cursor; /nowait lets the call return although no event is
  // pending.
  run("ev = widget_event(/nowait)");
  EXPECT_EQ(KWO_GuiViewWaitCursor(), 0);
  // The whole list is compared, so the raises, lowers and update changes above must have sent no
  // cursor request.
  EXPECT_EQ(g_cursor_requests, (std::vector<int>{KWO_GUI_CURSOR_WAIT, KWO_GUI_CURSOR_WAIT_OFF}));
  // Windows of no top-level base answer nothing.
  EXPECT_EQ(KWO_GuiViewRaiseOrder(0), 0u);
  EXPECT_EQ(KWO_GuiViewUpdateOff(0), 0);
}

// Fills at most max entries but answers 2 in any case, so a caller with a short array still learns
// the full count.
int two_monitors(KWO_GUI_MONITOR *out, int max) {
  // The first work area leaves out a strip of 30 pixels at the top (30 + 770 = 800). The second
  // resolution, 2.54 / 96, is centimetres per pixel at 96 dots per inch.
  const KWO_GUI_MONITOR m[2] = {{0, 0, 1000, 800, 0, 30, 1000, 770, 0.05, 0.04, 0, "left one"},
                                {1000, 0, 500, 400, 1000, 0, 500, 400, 2.54 / 96, 2.54 / 96, 1, "right"}};
  for (int i = 0; i < 2 && i < max; ++i) out[i] = m[i];
  return 2;
}

// A bound screen answers the monitor table: its rectangles, work areas,
// resolutions, names and primary one; unbound, the virtual screen again.
TEST_F(GviewDesktop, MonitorsFromTheScreen) {
  const KWO_GUI_DESKTOP d = {two_monitors, nullptr, nullptr};
  KWO_GuiDesktopBind(&d);
  KWO_MONITOR_INFO info;
  ASSERT_EQ(KWO_MonitorInfoGet("", &info, MSG_RET, nullptr), 1);
  EXPECT_EQ(info.count, 2);
  // The primary monitor is given as an index: the second record carries the flag, hence 1.
  EXPECT_EQ(info.primary, 1);
  EXPECT_EQ(info.extended, 1);
  const auto *r = reinterpret_cast<const KWO_LONG *>(info.rectangles->value.arr->data);
  const auto *wa = reinterpret_cast<const KWO_LONG *>(info.work_areas->value.arr->data);
  const auto *res = reinterpret_cast<const double *>(info.resolutions->value.arr->data);
  const auto *names = reinterpret_cast<const KWO_STRING *>(info.names->value.arr->data);
  // The arrays are flat, monitor after monitor: four numbers each for rectangles and two for
  // resolutions, so res[2] is the second monitor's horizontal one.
  EXPECT_EQ(std::vector<KWO_LONG>(r, r + 8), (std::vector<KWO_LONG>{0, 0, 1000, 800, 1000, 0, 500, 400}));
  EXPECT_EQ(std::vector<KWO_LONG>(wa, wa + 4), (std::vector<KWO_LONG>{0, 30, 1000, 770}));
  EXPECT_NEAR(res[0], 0.05, 1e-9);
  EXPECT_NEAR(res[2], 2.54 / 96, 1e-9);
  EXPECT_EQ(text(names[0]), "left one");
  EXPECT_EQ(text(names[1]), "right");
  // The pointers above lead into arrays held by info, so they are read before it is freed and
  // filled again.
  KWO_MonitorInfoFree(&info);

  KWO_GuiDesktopBind(nullptr);
  ASSERT_EQ(KWO_MonitorInfoGet("", &info, MSG_RET, nullptr), 1);
  EXPECT_EQ(info.primary, 0);
  EXPECT_EQ(text(reinterpret_cast<const KWO_STRING *>(info.names->value.arr->data)[0]), "virtual-1");
  KWO_MonitorInfoFree(&info);
}

}  // namespace
