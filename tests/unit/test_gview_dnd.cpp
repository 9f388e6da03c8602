// What the presenter reads of outside drags (the status to show: awaited,
// refused, accepted) and the desktop clipboard's hooks: CLIPBOARD_SET and
// CLIPBOARD_GET go through them while they are set and fall back to the
// process's own clipboard when they cannot serve; a copied picture is
// handed to them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kwo.h"
#include "kwo/ds_vector.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "kwo_test_env.h"
#include "ddevices/win_toolkit.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"
#include "widgets/winfo.h"
#include "wintoolkit/gview_dnd.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_rules.h"

namespace {

// The routine answers the base's user value.
const char *kRoutines =
    "function gd_notify, dest, src, x, y, mods, def\n"
    "  widget_control, widget_info(dest, /parent), get_uvalue = a\n"
    "  return, a\n"
    "end\n";

// The three draw widgets differ in how they take drops: 'd' and 'n' have drop_events = 2, 'n' also
// names a routine to ask, and 'w' has drop_events = 1. The base's user value starts at 1, which is
// what gd_notify will answer for 'n'.
const char *kFixture =
    "b = widget_base(/column, uvalue = 1) & d = widget_draw(b, xsize = 30, ysize = 20, drop_events = 2, uname = 'd') & "
    "n = widget_draw(b, xsize = 30, ysize = 20, drop_events = 2, drag_notify = 'gd_notify', uname = 'n') & "
    "w = widget_draw(b, xsize = 30, ysize = 20, drop_events = 1, uname = 'w') & widget_control, b, /realize";

// The routine file is written once for the suite, while the routine is compiled and the widgets
// are built again for each test, so a changed user value or a half-finished drag does not carry
// over.
class GviewDnd : public kwo_test::RoutineSession {
 protected:
  // This hides the base class's static function of the same name, so the session has to be started
  // by an explicit call before the routine file is written.
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    write_routines("gd_notify.pro", kRoutines);
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    // Widgets and drag state go before the fixture is realized, so that the lookup by uname finds
    // this test's widgets.
    KWO_WidgetDestroyAll(1);
    KWO_WinEventsEnabled = 1;
    KWO_WinDragReset();
    ASSERT_EQ(compile(), 1);
    ASSERT_EQ(KWO_ExecuteStr(kFixture), 1);
  }
  void TearDown() override {
    KWO_WidgetDestroyAll(1);
    KWO_WinDragReset();
    // The hooks are global to the process. Clearing them here also covers a test that an ASSERT
    // ends before its own reset.
    KWO_GuiClipboardSet(nullptr);
  }
};

// A function that returns a value cannot use ASSERT, so a missing widget is recorded as a failure
// and 0 is returned in place of its window.
KWO_WINDOW window_of(const char *uname) {
  WIDGET_REC *w = KWO_WidgetFindByUname(&WIDGET_ROOT, uname);
  EXPECT_NE(w, nullptr) << uname;
  return w ? w->main_window : 0;
}

// Sends one outside drag over the named widget, or its leaving when leave is 1. The result is 1
// when the action was taken and 0 when the widget is no drop target, as with 'w'.
int drag(const char *uname, int leave = 0) {
  static const char *const formats[] = {"CF_TEXT"};
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_OUTSIDE_DRAG;
  a.window = window_of(uname);
  a.x = 3, a.y = 4;
  a.flag = leave;
  a.formats = formats;
  a.nformats = 1;
  return KWO_GuiAction(&a);
}

TEST_F(GviewDnd, StatusOfAnOutsideDrag) {
  EXPECT_EQ(KWO_GvDropStatus(window_of("d")), 0) << "no drag";
  ASSERT_EQ(drag("d"), 1);
  EXPECT_EQ(KWO_GvDropStatus(window_of("d")), 1) << "the default answer takes outside drops";
  ASSERT_EQ(drag("d", 1), 1);
  EXPECT_EQ(KWO_GvDropStatus(window_of("d")), 0) << "left";
  EXPECT_EQ(drag("w"), 0) << "widget drops only: no drop target";
  EXPECT_EQ(KWO_GvDropStatus(window_of("w")), 0);
  EXPECT_EQ(KWO_GvDropStatus(0), 0);
}

// With a drag_notify routine the status stays -1 until KWO_WinDragServe has run the routine; its
// answer then becomes the status, 1 or 0.
TEST_F(GviewDnd, StatusWaitsForDragNotify) {
  ASSERT_EQ(drag("n"), 1);
  EXPECT_EQ(KWO_GvDropStatus(window_of("n")), -1) << "asked at the next wait point";
  KWO_WinDragServe();
  EXPECT_EQ(KWO_GvDropStatus(window_of("n")), 1);
  // Leaving ends the answered drag, so the next one starts at -1 again and does not keep the
  // earlier 1.
  ASSERT_EQ(drag("n", 1), 1);
  // gd_notify reads the base's user value at each call, so 0 here turns its next answer into a
  // refusal without compiling again.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, b, set_uvalue = 0"), 1);
  ASSERT_EQ(drag("n"), 1);
  EXPECT_EQ(KWO_GvDropStatus(window_of("n")), -1);
  KWO_WinDragServe();
  EXPECT_EQ(KWO_GvDropStatus(window_of("n")), 0) << "the routine refused";
}

// A desktop clipboard of the test: what was set, and what a read answers.
struct Desk {
  // With serving false the hooks return 0, which sends the caller to the process's own clipboard.
  // That differs from has_answer false, where the read succeeds with a null text and no fallback
  // takes place.
  bool serving = true;
  std::string set, answer;
  bool has_answer = true;
  int pw = 0, ph = 0;
  std::vector<uint32_t> px;
} g_desk;

int desk_set_text(const char *text, KWO_MEMINT n) {
  if (!g_desk.serving) return 0;
  g_desk.set.assign(text, static_cast<size_t>(n));
  return 1;
}
// The caller gets a pointer into g_desk.answer, which stays owned by the test and is good until
// that string changes.
int desk_get_text(const char **text, KWO_MEMINT *n) {
  if (!g_desk.serving) return 0;
  *text = g_desk.has_answer ? g_desk.answer.c_str() : nullptr;
  *n = g_desk.has_answer ? static_cast<KWO_MEMINT>(g_desk.answer.size()) : 0;
  return 1;
}
int desk_set_picture(int w, int h, const uint32_t *px) {
  if (!g_desk.serving) return 0;
  g_desk.pw = w, g_desk.ph = h;
  g_desk.px.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h));
  return 1;
}
// The fourth hook is left out and is therefore null: this desktop takes text and pictures but no
// typed entries.
const KWO_GUI_CLIPBOARD kDesk = {desk_set_text, desk_get_text, desk_set_picture};

// The same desktop taking typed entries at once.
std::vector<std::pair<std::string, std::string>> g_entries;
// px may be null, for a copy without a picture. Size and pixels are then emptied, so a picture
// from an earlier copy cannot pass for part of this one. Entry data is copied by length because it
// may hold zero bytes.
int desk_set_entries(const KWO_GUI_CLIP_ENTRY *e, int n, int w, int h, const uint32_t *px) {
  g_entries.clear();
  for (int i = 0; i < n; ++i)
    g_entries.emplace_back(e[i].type, std::string(reinterpret_cast<const char *>(e[i].data), static_cast<size_t>(e[i].length)));
  g_desk.pw = px ? w : 0, g_desk.ph = px ? h : 0;
  g_desk.px.assign(px, px ? px + static_cast<size_t>(w) * static_cast<size_t>(h) : px);
  return 1;
}
const KWO_GUI_CLIPBOARD kTypedDesk = {desk_set_text, desk_get_text, desk_set_picture, desk_set_entries};

// The condition is reduced to its first element and stored as a long. A statement that fails to
// execute counts as false, so an error cannot look like a pass.
bool holds(const std::string &cond) {
  if (KWO_ExecuteStr(("gd_ok = long((" + cond + ")[0])").c_str()) != 1) return false;
  KWO_VARIABLE *v = KWO_GetVarAddr("GD_OK");
  return v && KWO_LongScalar(v) != 0;
}

TEST_F(GviewDnd, ClipboardThroughTheDesktop) {
  g_desk = Desk{};
  // No hooks are set yet, so this text stays in the process; the fallback reads further down must
  // find the later ['a', 'b'] instead.
  ASSERT_EQ(KWO_ExecuteStr("clipboard_set, 'in process'"), 1);
  KWO_GuiClipboardSet(&kDesk);
  EXPECT_EQ(KWO_GuiClipboard(), &kDesk);
  ASSERT_EQ(KWO_ExecuteStr("clipboard_set, ['a', 'b']"), 1);
  EXPECT_EQ(g_desk.set, "a\nb") << "lines end with LF on the desktop";
  // CR LF and LF both end a line, and the LF at the end leaves an empty last element: three
  // strings in all.
  g_desk.answer = "x\r\ny\n";
  EXPECT_TRUE(holds("array_equal(clipboard_get(), ['x', 'y', ''])"));
  g_desk.has_answer = false;
  EXPECT_TRUE(holds("clipboard_get() eq '' and n_elements(clipboard_get()) eq 1")) << "the desktop holds no text";
  // A desktop that cannot serve leaves the process's own clipboard, which
  // kept the last text set.
  g_desk.serving = false;
  EXPECT_TRUE(holds("array_equal(clipboard_get(), ['a', 'b'])"));
  KWO_GuiClipboardSet(nullptr);
  EXPECT_TRUE(holds("array_equal(clipboard_get(), ['a', 'b'])"));
}

TEST_F(GviewDnd, CopiedPictureGoesToTheDesktop) {
  g_desk = Desk{};
  KWO_GuiClipboardSet(&kDesk);
  // The colour word has red in its low byte: '123456'x is red 56, green 34, blue 12, which the
  // desktop receives as 0x563412.
  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'WIN' & window, 7, xsize = 4, ysize = 3 & erase, color = '123456'x"), 1);
  KWO_GrWinCopyToClipboard(7, 0);
  EXPECT_EQ(g_desk.pw, 4);
  EXPECT_EQ(g_desk.ph, 3);
  ASSERT_EQ(g_desk.px.size(), 12u);
  EXPECT_EQ(g_desk.px[0] & 0xFFFFFFu, 0x563412u) << "0x00RRGGBB of the colour BGR word";
  ASSERT_EQ(KWO_ExecuteStr("wdelete, 7"), 1);
}

TEST_F(GviewDnd, EachCopyOffersItsOwnTargets) {
  g_desk = Desk{};
  KWO_GuiClipboardSet(&kTypedDesk);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%EOF\r\n";
  KWO_ClipboardPutText(eps.c_str());
  EXPECT_EQ(g_entries, (Entries{{"text/plain", eps}, {"application/postscript", eps}})) << "EPS";
  EXPECT_TRUE(g_desk.px.empty()) << "no picture with EPS";
  // Plain text does not go through desk_set_entries, so the EPS entries would still be there if
  // they were not cleared.
  g_entries.clear();
  KWO_ClipboardPutText("plain words");
  EXPECT_TRUE(g_entries.empty()) << "other text goes as text";
  EXPECT_EQ(g_desk.set, "plain words");
  // A picture: its BMP file image, the process clipboard's entry, and the
  // pixels rows from the top.
  const UCHAR rgba[2 * 2 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  // The rows go in from the bottom: the first input row (1,2,3), (4,5,6) comes out as the last two
  // pixels expected below.
  KWO_ClipboardWriteImage(rgba, 2, 2, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  int64_t n = 0;
  const UCHAR *bmp = KWO_ClipboardGetData("image/bmp", &n);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(g_entries, (Entries{{"image/bmp", std::string(reinterpret_cast<const char *>(bmp), static_cast<size_t>(n))}}));
  EXPECT_EQ(g_desk.pw, 2);
  EXPECT_EQ(g_desk.px, (std::vector<uint32_t>{0x070809, 0x0A0B0C, 0x010203, 0x040506}));
  const UCHAR emf[8] = {1, 0, 0, 0, 8, 0, 0, 0};
  KWO_ClipboardPutMetafile(emf, 8);
  EXPECT_EQ(g_entries, (Entries{{"image/emf", std::string(reinterpret_cast<const char *>(emf), 8)}}));
  EXPECT_TRUE(g_desk.px.empty()) << "no picture with a metafile";
  KWO_GuiClipboardSet(nullptr);
}

}  // namespace
