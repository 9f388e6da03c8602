// The object-graphics window model with no display, driven through
// KWO_GuiAction as the screen drives it: the picture's layout (BGRA rows
// bottom-up, pitch rounded to four pixels), a resize dropping the software
// context, the tool-window events each action makes (y from the bottom,
// buttons held, coalesced motion, keys, wheel, expose rectangles), timer
// clamping and the one queued timer event, cursor requests, and the close
// action destroying the window object.
#include <cstring>
#include <vector>

#include "kwo/ds_vector.h"
#include "kwo/ds_window.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"
#include "widgets/gui_present.h"
#include "ddevices/win_toolkit.h"
#include "wintoolkit/pump.h"

#include <unistd.h>

#include "kwo_test_env.h"

namespace {

// One event as the sink saw it. The arguments are copied, so tests can read them after the sink
// has returned; their number and order depend on the type.
struct Ev {
  int type;
  std::vector<int32_t> args;
};
// Global because the sink is a plain function without a pointer to the fixture. SetUp empties it,
// and tests clear it between steps so that indices start at 0 again.
std::vector<Ev> g_events;
void record(KWO_DS_WINCONTEXT *, int type, const int32_t *args, int n) {
  g_events.push_back({type, std::vector<int32_t>(args, args + n)});
}

// Fixture holding a live window object in the system variable !kwo_wtest and a view v to draw in
// it. Events go to record instead of the tool-window queue, and actions enter through act(),
// resize() and key(). The cached pointers follow the window made last and dangle once it is
// destroyed, so the close tests keep the heap id instead.
class DsWindow : public kwo_test::Session {
 protected:
  void SetUp() override {
    g_events.clear();
    saved_ = KWO_DsWinSetEventSink(record);
    // The view plane is the unit square, so coordinates from 0 to 1 span the window. The three
    // colour components differ, which makes a swapped byte order visible.
    ASSERT_EQ(KWO_ExecuteStr("v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1], COLOR=[10,20,30])"), 1);
    make(101, 50);
  }
  void TearDown() override {
    // The sink outlives the fixture; without putting the old one back, later windows would still
    // report to record.
    KWO_DsWinSetEventSink(saved_);
    // The close tests have already destroyed the object, hence the validity check.
    KWO_ExecuteStr("if obj_valid(!kwo_wtest) then obj_destroy, !kwo_wtest");
    KWO_ExecuteStr("obj_destroy, v");
  }
  // Replaces the test window by one of the given size and refreshes the cached pointers. The old
  // window goes first, which also frees its number.
  void make(int w, int h) {
    const std::string s = "defsysv, '!kwo_wtest', OBJ_NEW('KWOgrWindow', DIMENSIONS=[" + std::to_string(w) + "," +
                          std::to_string(h) + "])";
    ASSERT_EQ(KWO_ExecuteStr("defsysv, '!kwo_wtest', exists=e & if e then obj_destroy, !kwo_wtest"), 1);
    KWO_ExecuteStr(s.c_str());
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_WTEST");
    ASSERT_NE(sv, nullptr);
    // The variable holds a heap id, not a pointer. From it the chain runs from the heap variable
    // to the device context and on to the window context.
    obj_ = KWO_HeapVarHashFind(sv->variable.value.hvid);
    ASSERT_NE(obj_, nullptr);
    dev_ = igSrcDestDev(obj_);
    win_ = KWO_DsWinContextOf(dev_);
    ASSERT_NE(win_, nullptr);
  }
  // Sends one action with y counted from the top, as on screen. What index means depends on the
  // kind: the buttons already held for a press, the steps for the wheel, the character for a key.
  // The result is 0 when the window is unknown.
  int act(int kind, int x = 0, int y = 0, int button = 0, int index = 0, int mods = 0, int flag = 0) {
    KWO_GUI_ACTION a{};
    a.kind = kind;
    a.window = KWO_DsWinHandle(dev_);
    a.x = x;
    a.y = y;
    a.button = button;
    a.index = index;
    a.modifiers = mods;
    a.flag = flag;
    return KWO_GuiAction(&a);
  }
  int resize(int w, int h) {
    KWO_GUI_ACTION a{};
    a.kind = KWO_GA_RESIZE;
    a.window = KWO_DsWinHandle(dev_);
    a.width = w;
    a.height = h;
    return KWO_GuiAction(&a);
  }
  // A key as the presenter sends it: its GDK name.
  void key(const char *name, int mods, int press) {
    KWO_GUI_ACTION a{};
    a.kind = KWO_GA_KEY;
    a.window = KWO_DsWinHandle(dev_);
    a.text = name;
    a.modifiers = mods;
    a.flag = press;
    KWO_GuiAction(&a);
  }
  // The window functions such as SetEventMask, SetTimer and SetCursor are reached through the
  // extension of the destination's device table.
  KWO_DS_WINEXT *ext() { return static_cast<KWO_DS_WINEXT *>(igSrcDestDist(obj_)->extension); }
  KWO_HEAPVAR *obj_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
  KWO_DS_WINCONTEXT *win_ = nullptr;
  KWO_DS_WIN_EVENT_SINK saved_ = nullptr;  // the tool-window queue's
};

TEST_F(DsWindow, ThePictureIsBgraRowsBottomUpWithAPitchRoundedToFour) {
  EXPECT_EQ(KWO_DsWinRaster(win_->index, nullptr, nullptr, nullptr), nullptr) << "nothing presented yet";
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  int w = 0, h = 0, pitch = 0;
  const UCHAR *px = KWO_DsWinRaster(win_->index, &w, &h, &pitch);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 101);
  EXPECT_EQ(h, 50);
  // The pitch counts pixels, not bytes: 101 rounds up to 104, so a row takes 416 bytes. Stepping
  // by the width instead would slant the rows.
  EXPECT_EQ(pitch, 104);
  for (int y : {0, 49})
    for (int x : {0, 100}) {
      const UCHAR *p = px + (static_cast<size_t>(y) * pitch + x) * 4;
      EXPECT_EQ(p[0], 30) << x << "," << y;  // blue first
      EXPECT_EQ(p[1], 20);
      EXPECT_EQ(p[2], 10);
    }
}

TEST_F(DsWindow, CopyPutsTheUprightPictureOnTheClipboard) {
  // The polygon covers y from 0.5 to 1, the upper half of the view, so a picture copied upside
  // down would show at once.
  ASSERT_EQ(KWO_ExecuteStr("m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', "
                           "[0, 1, 1, 0], [0.5, 0.5, 1, 1], COLOR=[255, 0, 0])"),
            1);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  EXPECT_EQ(act(KWO_GA_COPY), 1);
  const kwo_win::ClipImage &c = kwo_win::clipboard();
  ASSERT_EQ(c.w, 101);
  ASSERT_EQ(c.h, 50);
  EXPECT_EQ(c.px[0], 0xFF0000u) << "the top row is the red upper half";
  // Clipboard pixels are packed without padding, so row 49 starts at 49 * 101. The value is 10,
  // 20, 30 with red in the high byte.
  EXPECT_EQ(c.px[static_cast<size_t>(49) * 101], 0x0A141Eu) << "the bottom row is the view's colour";
  // The typed entry is the BMP file: rows bottom-up, BGR, padded to four.
  int64_t n = 0;
  const UCHAR *bmp = KWO_ClipboardGetData("image/bmp", &n);
  ASSERT_NE(bmp, nullptr);
  // A row is 101 * 3 = 303 bytes, padded to 304. With 14 + 40 bytes of headers the file has 15254
  // bytes.
  ASSERT_EQ(n, 14 + 40 + 304 * 50);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const UCHAR *bottom = bmp + 54, *top = bmp + 54 + 304 * 49;
  // The file starts with the bottom row, in the view's colour with blue first; the red top row is
  // the last one, at 49 * 304 behind the headers.
  EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0, 0, 255}));
}

TEST_F(DsWindow, AResizeDropsTheSoftwareContextAndTheNextDrawIsAtTheNewSize) {
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  // The software context (MESA) or the GL plug-in's (WINDOW) draws.
  ASSERT_TRUE(win_->osmesa || dev_->glRC);
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_RESIZE, 0, 0);
  // Contexts and pixels of the old size must go at once, and the picture counts as invalid until
  // the next Draw.
  EXPECT_EQ(resize(60, 40), 1);
  EXPECT_EQ(win_->osmesa, nullptr);
  EXPECT_EQ(dev_->glRC, nullptr);
  EXPECT_EQ(win_->pixels, nullptr);
  EXPECT_EQ(win_->pictureValid, 0);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].type, 6);
  EXPECT_EQ(g_events[0].args, (std::vector<int32_t>{60, 40}));
  EXPECT_EQ(resize(60, 40), 1);
  EXPECT_EQ(g_events.size(), 1u) << "the same size is no change";
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->GetProperty, DIMENSIONS=d & defsysv, '!kwo_wdims', d"), 1);
  // Reads the property as floats, which holds as long as DIMENSIONS comes back as a float array.
  const auto *d = reinterpret_cast<const float *>(KWO_SysvarLookupStr("!KWO_WDIMS")->variable.value.arr->data);
  EXPECT_FLOAT_EQ(d[0], 60);
  EXPECT_FLOAT_EQ(d[1], 40);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  int w = 0, h = 0, pitch = 0;
  ASSERT_NE(KWO_DsWinRaster(win_->index, &w, &h, &pitch), nullptr);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(pitch, 60);
}

TEST_F(DsWindow, AResizeWhileDrawingWaitsForTheDrawToEnd) {
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  // Making the destination current stands for a draw in progress. From here until the matching
  // call with 0, the window must keep its buffer.
  ASSERT_EQ(igSrcDestSetCurrent(obj_, 1, MSG_LONGJMP, nullptr), 1);
  const UCHAR *before = win_->pixels;
  // The action is accepted but its effect put off: the old size 101 stays in clientRect, since
  // freeing the pixels now would take them from under the draw.
  EXPECT_EQ(resize(70, 30), 1);
  EXPECT_EQ(win_->pixels, before) << "the picture stays while its context draws";
  EXPECT_EQ(win_->clientRect[2], 101);
  // Ending the draw applies the waiting size and drops the old picture; the next Draw allocates
  // for 70 by 30, with a pitch of 72.
  ASSERT_EQ(igSrcDestSetCurrent(obj_, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(win_->clientRect[2], 70);
  EXPECT_EQ(win_->clientRect[3], 30);
  EXPECT_EQ(win_->pixels, nullptr);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  int w = 0, h = 0, pitch = 0;
  ASSERT_NE(KWO_DsWinRaster(win_->index, &w, &h, &pitch), nullptr);
  EXPECT_EQ(w, 70);
  EXPECT_EQ(pitch, 72);
}

TEST_F(DsWindow, PointerAndKeyEventsCountYFromTheBottom) {
  // With a height of 50, y turns into 49 - y: 0 gives 49, 10 gives 39 and 5 gives 44.
  make(100, 50);
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_BUTTON | KWO_DSWIN_EV_MOTION | KWO_DSWIN_EV_KEYBOARD | KWO_DSWIN_EV_WHEEL |
                                KWO_DSWIN_EV_TRACKING, 0, 0);
  act(KWO_GA_PRESS, 0, 0, 1, 1);
  act(KWO_GA_PRESS, 0, 49, 1, 4, KWO_GA_MOD_SHIFT);  // right held: buttons 5
  act(KWO_GA_RELEASE, 3, 10, 1);
  act(KWO_GA_DOUBLE_CLICK, 5, 5, 2);
  ASSERT_EQ(g_events.size(), 4u);
  EXPECT_EQ(g_events[0].args, (std::vector<int32_t>{0, 49, 1, 0, 1}));
  // Button 1 joins the held 4, giving 5. After the position come buttons, modifiers and the number
  // of clicks, which is 2 for the double click below.
  EXPECT_EQ(g_events[1].args, (std::vector<int32_t>{0, 0, 5, 1, 1}));
  EXPECT_EQ(g_events[2].type, 2);
  EXPECT_EQ(g_events[2].args, (std::vector<int32_t>{3, 39, 1}));
  EXPECT_EQ(g_events[3].args, (std::vector<int32_t>{5, 44, 2, 0, 2}));
  g_events.clear();
  act(KWO_GA_POINTER_MOVE, 7, 8);
  act(KWO_GA_POINTER_MOVE, 7, 8);  // the same position queues nothing
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].type, 7) << "an enter event first";
  EXPECT_EQ(g_events[1].type, 3);
  EXPECT_EQ(g_events[1].args, (std::vector<int32_t>{7, 41, 0}));
  act(KWO_GA_POINTER_LEAVE);
  EXPECT_EQ(g_events.back().type, 8);
  g_events.clear();
  act(KWO_GA_KEY, 0, 0, 0, 'a', 0, 1);
  key("Left", KWO_GA_MOD_CTRL, 0);  // released with Ctrl
  key("F1", 0, 1);                   // neither a character nor a special key
  ASSERT_EQ(g_events.size(), 2u);
  // The action gave no position, so the key event carries that of the last motion, 7 and 41, even
  // after the pointer has left. The three values at the end are press, release and modifiers.
  EXPECT_EQ(g_events[0].args, (std::vector<int32_t>{1, 'a', 0, 7, 41, 1, 0, 0}));
  // A special key has no character: its code stands in the third place and the first value is 0.
  // F1 made nothing, so the count above is 2.
  EXPECT_EQ(g_events[1].args, (std::vector<int32_t>{0, 0, 5, 7, 41, 0, 1, 2}));
  g_events.clear();
  KWO_GUI_ACTION t{};
  t.kind = KWO_GA_TEXT;
  t.window = KWO_DsWinHandle(dev_);
  t.text = "xyz";
  KWO_GuiAction(&t);
  ASSERT_EQ(g_events.size(), 3u) << "one key event per character";
  EXPECT_EQ(g_events[2].args, (std::vector<int32_t>{2, 0, 'z', 7, 41, 1, 0, 0}));
  g_events.clear();
  act(KWO_GA_WHEEL, 10, 10, 0, -2, KWO_GA_MOD_ALT);
  ASSERT_EQ(g_events.size(), 1u);
  // Wheel events use their own position, then the steps with their sign, then the modifiers, where
  // Alt is 8.
  EXPECT_EQ(g_events[0].args, (std::vector<int32_t>{10, 39, -2, 8}));
}

TEST_F(DsWindow, ModifierBitsOfEventsIncludeCapsLockAsFour) {
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_MOTION | KWO_DSWIN_EV_KEYBOARD | KWO_DSWIN_EV_WHEEL | KWO_DSWIN_EV_BUTTON, 0,
                      0);
  // Pairs the modifier bits of an action with those expected in the event; combinations must add
  // up, such as 1 + 4 = 5.
  struct {
    int ga;
    int32_t bits;
  } const cases[] = {{KWO_GA_MOD_SHIFT, 1},
                     {KWO_GA_MOD_CTRL, 2},
                     {KWO_GA_MOD_LOCK, 4},
                     {KWO_GA_MOD_ALT, 8},
                     {KWO_GA_MOD_LOCK | KWO_GA_MOD_SHIFT, 5},
                     {KWO_GA_MOD_SHIFT | KWO_GA_MOD_CTRL | KWO_GA_MOD_LOCK | KWO_GA_MOD_ALT, 15}};
  int x = 1;
  for (const auto &c : cases) {
    g_events.clear();
    act(KWO_GA_WHEEL, 3, 3, 0, 1, c.ga);
    // x grows with each round because a motion to an unchanged position makes no event.
    act(KWO_GA_POINTER_MOVE, ++x, 4, 0, 0, c.ga);
    act(KWO_GA_PRESS, x, 4, 1, 1, c.ga);
    key("Left", c.ga, 1);
    ASSERT_GE(g_events.size(), 4u) << c.ga;
    // The wheel event is the first, and the other three are counted from the end, so an extra
    // event in between would not shift them.
    const Ev &wheel = g_events[0], &motion = g_events[g_events.size() - 3], &press = g_events[g_events.size() - 2],
             &k = g_events.back();
    EXPECT_EQ(wheel.args.back(), c.bits) << "wheel " << c.ga;
    EXPECT_EQ(motion.args.back(), c.bits) << "motion " << c.ga;
    // Here the modifiers are not the last value, as the click count follows them.
    EXPECT_EQ(press.args[3], c.bits) << "button " << c.ga;
    EXPECT_EQ(k.args.back(), c.bits) << "key " << c.ga;
  }
}

TEST_F(DsWindow, WithoutTheMaskBitsNoEventIsMade) {
  act(KWO_GA_PRESS, 1, 1, 1, 1);
  act(KWO_GA_POINTER_MOVE, 2, 2);
  act(KWO_GA_KEY, 0, 0, 0, 'a', 0, 1);
  EXPECT_TRUE(g_events.empty());
  // The second argument sets mask bits and the third clears them. Set and then cleared, the button
  // bit leaves the window as silent as at the start.
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_BUTTON, 0, 0);
  ext()->SetEventMask(dev_, 0, KWO_DSWIN_EV_BUTTON, 0);
  act(KWO_GA_PRESS, 1, 1, 1, 1);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(DsWindow, ExposeRepaintsAPresentedPictureElseAsksForANewOne) {
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_EXPOSE, 0, 0);
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_EXPOSE;
  a.window = KWO_DsWinHandle(dev_);
  a.x = 10;
  a.y = 5;
  a.width = 200;  // beyond the right edge: clamped
  a.height = 20;
  EXPECT_EQ(KWO_GuiAction(&a), 1);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].type, 5);
  // The rectangle's bottom row is 5 + 20 - 1 = 24 from the top, which is 25 from the bottom. The
  // width of 200 is cut to the window's 101.
  EXPECT_EQ(g_events[0].args, (std::vector<int32_t>{10, 50 - 1 - 24, 101, 20}));
  g_events.clear();
  // Once a picture has been presented, the same expose is answered from it and the program is not
  // asked to draw.
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  EXPECT_EQ(KWO_GuiAction(&a), 1);
  EXPECT_TRUE(g_events.empty()) << "the kept picture is shown again";
}

TEST_F(DsWindow, TimerIntervalsAreClampedAndOneTimerEventWaitsAtATime) {
  // Intervals are held between 0.005 and 1000; zero is raised to the lower limit rather than
  // stopping the timer.
  ext()->SetTimer(dev_, 0.0f);
  EXPECT_FLOAT_EQ(win_->timerInterval, 0.005f);
  ext()->SetTimer(dev_, 5000.0f);
  EXPECT_FLOAT_EQ(win_->timerInterval, 1000.0f);
  ext()->SetTimer(dev_, 0.25f);
  EXPECT_FLOAT_EQ(win_->timerInterval, 0.25f);
  EXPECT_EQ(win_->timerArmed, 0) << "no timer without the mask bit";
  // Setting the mask bit is what arms the timer, with the interval given earlier.
  ext()->SetEventMask(dev_, KWO_DSWIN_EV_TIMER, 0, 0);
  EXPECT_EQ(win_->timerArmed, 1);
  KWO_DsWinTimerTick(win_);
  // The second tick finds an event still waiting and adds none, so a slow program does not pile up
  // timer events.
  KWO_DsWinTimerTick(win_);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].type, 10);
  win_->timerQueued = 0;  // the queue took it
  KWO_DsWinTimerTick(win_);
  EXPECT_EQ(g_events.size(), 2u);
  ext()->SetEventMask(dev_, 0, KWO_DSWIN_EV_TIMER, 0);
  EXPECT_EQ(win_->timerArmed, 0);
  // Cleared by hand so that the missing mask bit, and not a waiting event, is the reason why the
  // last tick makes nothing.
  win_->timerQueued = 0;
  KWO_DsWinTimerTick(win_);
  EXPECT_EQ(g_events.size(), 2u) << "a tick after the bit was cleared makes nothing";
}

TEST_F(DsWindow, CursorRequests) {
  ext()->SetCursor(dev_, 0x100, nullptr);
  EXPECT_EQ(win_->cursorCode, 0x100);
  EXPECT_EQ(win_->cursorKind, 4) << "a theme cursor by name";
  EXPECT_EQ(win_->cursorId, KWO_GUI_NAMED_TEXT);
  ext()->SetCursor(dev_, 0x8, nullptr);
  EXPECT_EQ(win_->cursorKind, 1) << "the library crosshair";
  // Some requests switch a state bit instead of choosing a shape: 1 sets the lowest bit and 2
  // clears it, and 0x40 is undone by 0x40000.
  ext()->SetCursor(dev_, 1, nullptr);
  EXPECT_EQ(win_->cursorState & 0x1u, 0x1u);
  ext()->SetCursor(dev_, 2, nullptr);
  EXPECT_EQ(win_->cursorState & 0x1u, 0u);
  ext()->SetCursor(dev_, 0x40, nullptr);
  EXPECT_EQ(win_->cursorState & 0x40u, 0x40u);
  ext()->SetCursor(dev_, 0x40000, nullptr);
  EXPECT_EQ(win_->cursorState & 0x40u, 0u);
  uint16_t image[16] = {}, mask[16];
  for (uint16_t &m : mask) m = 0xffff;
  image[0] = 1;  // row 0, column 0 black
  KWO_DS_CURSOR_REQUEST rq{};
  rq.image = image;
  rq.mask = mask;
  rq.hasMask = 1;
  // Beyond the 16 columns of the image; the hot spot is limited to 15.
  rq.hot[0] = 20;
  rq.hot[1] = 3;
  ext()->SetCursor(dev_, 0x20, &rq);
  EXPECT_EQ(win_->cursorKind, 3);
  EXPECT_EQ(win_->cursorCode, 0);
  EXPECT_EQ(win_->cursorImage[0], 1);
  // A pixel in the mask but not in the image is stored as 2, one set in the image as 1.
  EXPECT_EQ(win_->cursorImage[1], 2);
  EXPECT_EQ(win_->cursorHot[0], 15);
  const uint32_t before = win_->cursorState;
  KWO_DS_CURSOR_REQUEST named{};
  named.name = 0x1234567;
  // The unknown name raises an error that leaves by a jump, which jump_code catches. The name
  // therefore has to be resolved before any cursor state is changed.
  EXPECT_NE(kwo_test::jump_code([&] { ext()->SetCursor(dev_, 0x80000, &named); }), 0);
  EXPECT_EQ(win_->cursorState, before) << "an unknown name keeps the cursor";
  ASSERT_EQ(KWO_CursorRegister(named.name, image, nullptr, 0, 0, 0), 1);
  ext()->SetCursor(dev_, 0x80000, &named);
  EXPECT_EQ(win_->cursorCode, named.name);
  EXPECT_EQ(win_->cursorImage[0], 1);
  // Pixels outside the image are then 0 instead of 2.
  EXPECT_EQ(win_->cursorImage[1], 0) << "without a mask the image is the mask";
  // Empties the table of registered cursors, so the name is unknown again for later tests.
  KWO_GrWindowFreeCursors();
  EXPECT_EQ(KWO_CursorKnown(named.name), 0);
}

// The default caption carries the window's number: the smallest from 32
// that no other window uses.
TEST_F(DsWindow, WindowNumbersStartAt32AndAreReused) {
  auto title_of = [](const char *sysvar) {
    KWO_HEAPVAR *o = KWO_HeapVarHashFind(KWO_SysvarLookupStr(sysvar)->variable.value.hvid);
    return std::string(KWO_DsWinContextOf(igSrcDestDev(o))->title);
  };
  // Holds as long as no other object window is open, so tests must destroy the windows they make.
  EXPECT_EQ(std::string(win_->title), "KWO Object Window 32");
  ASSERT_EQ(KWO_ExecuteStr("defsysv, '!kwo_w2', OBJ_NEW('KWOgrWindow', DIMENSIONS=[10, 10])"), 1);
  EXPECT_EQ(title_of("!KWO_W2"), "KWO Object Window 33");
  // Frees 32 while 33 is still in use; the next window takes the gap instead of 34.
  ASSERT_EQ(KWO_ExecuteStr("obj_destroy, !kwo_wtest"), 1);
  ASSERT_EQ(KWO_ExecuteStr("defsysv, '!kwo_w3', OBJ_NEW('KWOgrWindow', DIMENSIONS=[10, 10])"), 1);
  EXPECT_EQ(title_of("!KWO_W3"), "KWO Object Window 32");
  KWO_ExecuteStr("obj_destroy, [!kwo_w2, !kwo_w3]");
}

TEST_F(DsWindow, ACloseDuringADrawDestroysTheObjectWhenTheDrawEnds) {
  // Taken before the close, since obj_ must not be read once the object is gone.
  const KWO_HVID id = obj_->id;
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wtest->Draw, v"), 1);
  ASSERT_EQ(igSrcDestSetCurrent(obj_, 1, MSG_LONGJMP, nullptr), 1);
  // The close is accepted during the draw but has to wait, because destroying the object now would
  // free what the draw is using.
  EXPECT_EQ(act(KWO_GA_CLOSE), 1);
  EXPECT_NE(KWO_HeapVarHashFind(id), nullptr) << "not from under the draw";
  ASSERT_EQ(igSrcDestSetCurrent(obj_, 0, MSG_LONGJMP, nullptr), 1);
  // A guard against a hang only: the check runs every 10 ms.
  for (int i = 0; i < 2000 && KWO_HeapVarHashFind(id); ++i) {
    // Ending the draw does not destroy the object by itself; the event loop has to run for the
    // check to happen. The sleeps allow at least 2 seconds in all.
    kwo_loop::drain();
    usleep(1000);
  }
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr) << "a turn of the loop after the draw destroys it";
}

TEST_F(DsWindow, CloseDestroysTheWindowObject) {
  const KWO_HVID id = obj_->id;
  // With no draw in progress the object is gone by the time the action returns, without a turn of
  // the loop.
  EXPECT_EQ(act(KWO_GA_CLOSE), 1);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
  KWO_GUI_ACTION a{};
  a.kind = KWO_GA_PRESS;
  // A well-formed handle with a number no window has: the action is refused with 0.
  a.window = KWO_GUI_OG_WINDOW(12345);
  EXPECT_EQ(KWO_GuiAction(&a), 0) << "no such window";
}

}  // namespace

// The stock font's width is measured without the hinter (at start-up); a
// font of the same face and size from a font string is measured through it.
TEST(StockFont, WidthIsTheHintedWidthOfItsFace) {
  // The stock font is shared and is not freed here, unlike the one created from the font string.
  kwo_win::Font *stock = kwo_win::stock_font();
  ASSERT_NE(stock, nullptr);
  kwo_win::Font *hinted = KWO_WinFontCreate("DejaVu Sans Mono*-12");
  ASSERT_NE(hinted, nullptr);
  // Equal widths and heights mean that text laid out with either font takes the same space,
  // although the widths are obtained in different ways.
  EXPECT_EQ(stock->avg_width, hinted->avg_width);
  EXPECT_EQ(stock->ascent, hinted->ascent);
  EXPECT_EQ(stock->internal_leading, hinted->internal_leading);
  kwo_win::font_free(hinted);
}
