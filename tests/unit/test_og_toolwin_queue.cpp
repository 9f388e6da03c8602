// The tool-window event queue with a KWOitWindow subclass of the language:
// actions of the screen become queued events that the widget event loop
// hands to the window's methods, in order, coalesced (motion, expose,
// resize), at most 15 a call, one timer event at a time, and an event of
// an unknown type dropped with a message.
#include <unistd.h>

#include <string>
#include <vector>

#include "kwo/ds_window.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"
#include "ograph/og_toolwin.h"
#include "widgets/gui_present.h"
#include "wintoolkit/pump.h"

#include "kwo_test_env.h"

namespace {

const char *kRoutines = R"(
function kwoitnotifier::init
  return, 1
end
pro kwoitnotifier::add, o
end
pro kwoitnotifier::remove, o
end
pro kwoitnotifier__define
  s = {kwoitnotifier, n: 0L}
end
function kwoitgrscene::init, win, _extra=e
  return, self->KWOgrScene::init(_extra=e)
end
pro kwoitgrscene__define
  s = {kwoitgrscene, inherits KWOgrScene}
end
pro tw_note, text
  defsysv, '!tw_log', exists=e
  if ~e then defsysv, '!tw_log', ''
  !tw_log = !tw_log + text + '|'
end
pro tw_sub::onmousedown, x, y, b, m, c
  tw_note, 'down ' + strjoin(strtrim([x, y, b, m, c], 2), ' ') + ' ' + size(b, /tname)
end
pro tw_sub::onmouseup, x, y, b
  tw_note, 'up ' + strjoin(strtrim([x, y, b], 2), ' ')
end
pro tw_sub::onmousemotion, x, y, m
  tw_note, 'motion ' + strjoin(strtrim([x, y, m], 2), ' ')
end
pro tw_sub::onkeyboard, a, c, k, x, y, p, r, m
  tw_note, 'key ' + strjoin(strtrim([a, c, k, x, y, p, r, m], 2), ' ') + ' ' + size(c, /tname)
end
pro tw_sub::onexpose, x, y, w, h
  tw_note, 'expose ' + strjoin(strtrim([x, y, w, h], 2), ' ')
end
pro tw_sub::onresize, w, h
  tw_note, 'resize ' + strjoin(strtrim([w, h], 2), ' ')
end
pro tw_sub::ontimer
  tw_note, 'timer'
end
pro tw_sub::onwheel, x, y, d, m
  tw_note, 'wheel ' + strjoin(strtrim([x, y, d, m], 2), ' ')
end
pro tw_sub__define
  s = {tw_sub, inherits KWOitWindow}
end
)";

class ToolWinQueue : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("tw_routines.pro", kRoutines);
  }
  void SetUp() override {
    ASSERT_EQ(compile(), 1);

    ASSERT_EQ(KWO_ExecuteStr("defsysv, '!kwo_tw', OBJ_NEW('tw_sub', DIMENSIONS=[100, 50])"), 1);
    KWO_ExecuteStr("defsysv, '!tw_log', exists=e & if ~e then defsysv, '!tw_log', '' & !tw_log = ''");
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_TW");
    ASSERT_NE(sv, nullptr);
    obj_ = KWO_HeapVarHashFind(sv->variable.value.hvid);
    ASSERT_NE(obj_, nullptr);
    dev_ = igSrcDestDev(obj_);
    ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, 63"), 1);
  }
  void TearDown() override { KWO_ExecuteStr("obj_destroy, !kwo_tw"); }
  int act(int kind, int x = 0, int y = 0, int button = 0, int index = 0) {
    KWO_GUI_ACTION a{};
    a.kind = kind;
    a.window = KWO_DsWinHandle(dev_);
    a.x = x;
    a.y = y;
    a.button = button;
    a.index = index;
    return KWO_GuiAction(&a);
  }
  void queue(int type, std::vector<int32_t> args) {
    igToolEvent e{};
    e.type = type;
    for (size_t i = 0; i < args.size(); ++i) e.args[i] = args[i];
    ASSERT_EQ(KWO_itWinQueueEvent(obj_->id, &e), 1);
  }
  static std::vector<std::string> log() {
    std::vector<std::string> out;
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!TW_LOG");
    if (!sv || sv->variable.type != TYP_STRING) return out;
    const std::string all = KWO_ogText(&sv->variable.value.str);
    size_t start = 0;
    for (size_t bar; (bar = all.find('|', start)) != std::string::npos; start = bar + 1)
      out.push_back(all.substr(start, bar - start));
    return out;
  }
  KWO_HEAPVAR *obj_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(ToolWinQueue, ActionsReachTheMethodsThroughTheWidgetLoopWithMotionCoalesced) {
  act(KWO_GA_POINTER_MOVE, 5, 5);
  act(KWO_GA_PRESS, 10, 10, 1, 0);
  act(KWO_GA_POINTER_MOVE, 6, 6);
  EXPECT_TRUE(log().empty()) << "nothing runs before the event loop";
  ASSERT_EQ(KWO_ExecuteStr("widget_process_events"), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"down 10 39 1 0 1 UINT", "motion 6 43 0"}));
}

TEST_F(ToolWinQueue, KeysAreBatchedFifteenACall) {
  for (int i = 0; i < 20; ++i) act(KWO_GA_KEY, 0, 0, 0, 'a' + i);
  EXPECT_EQ(KWO_itEventProcessQueued(), 15);
  EXPECT_EQ(KWO_itEventPending(), 1);
  EXPECT_EQ(log().size(), 15u);
  EXPECT_EQ(log()[0].substr(0, 10), "key 1 97 0");
  KWO_itWinFlushObject(obj_->id);
  EXPECT_EQ(KWO_itEventPending(), 0);
  ASSERT_EQ(log().size(), 20u);
  EXPECT_EQ(log()[19], "key 1 116 0 0 49 0 1 0 BYTE");
}

TEST_F(ToolWinQueue, ExposesMergeAndOnlyTheLastResizeIsDelivered) {
  queue(5, {10, 10, 20, 20});
  queue(5, {25, 5, 10, 10});
  queue(6, {1, 1});
  queue(6, {2, 2});
  queue(6, {3, 3});
  queue(4, {1, 'x', 0, 0, 0, 1, 0, 0});
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"expose 10 5 25 25", "resize 3 3", "key 1 120 0 0 0 1 0 0 BYTE"}));
}

TEST_F(ToolWinQueue, OneTimerEventWaitsAtATime) {
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev_);
  ASSERT_NE(w, nullptr);
  KWO_DsWinTimerTick(w);
  KWO_DsWinTimerTick(w);
  EXPECT_EQ(KWO_itEventIsQueued(obj_->id, 10), 1);
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"timer"}));
  KWO_DsWinTimerTick(w);
  KWO_itEventProcessQueued();
  EXPECT_EQ(log().size(), 2u) << "a tick after the event was taken queues again";
}

TEST_F(ToolWinQueue, AnUnknownTypeIsDroppedAndTheNextStillArrives) {
  queue(0, {});
  queue(17, {});
  queue(2, {1, 2, 4});
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"up 1 2 4"}));
}

TEST_F(ToolWinQueue, RegistrationRules) {
  EXPECT_EQ(KWO_itEventRegisterObject(0x7fffff00u, 0), 0) << "no such object";
  igToolEvent e{};
  e.type = 7;
  EXPECT_EQ(KWO_itWinQueueEvent(0x7fffff00u, &e), 0);
  EXPECT_EQ(KWO_itEventRegisterObject(obj_->id, 1), 1) << "registered twice keeps the first link";
  KWO_itEventUnregisterObject(obj_->id);
  EXPECT_EQ(KWO_itWinQueueEvent(obj_->id, &e), 0) << "unregistered once: gone";
}

}  // namespace

namespace {

// Real ticks: main-loop timeouts queue one timer event however many pass
// before the event loop takes it.
TEST_F(ToolWinQueue, TimerTicksFromTheMainLoopQueueOneEvent) {
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetTimerInterval, 0.001"), 1);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, /TIMER_EVENTS"), 1);
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev_);
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->timerInterval, 0.005f) << "raised to the shortest interval";
  EXPECT_NE(w->timerSource, 0u);
  // A generous guard against a hang only: ticks come every 5 ms.
  for (int i = 0; i < 4000 && !KWO_itEventIsQueued(obj_->id, 10); ++i) {
    kwo_loop::drain();
    usleep(1000);
  }
  ASSERT_EQ(KWO_itEventIsQueued(obj_->id, 10), 1);
  for (int i = 0; i < 30; ++i) {
    kwo_loop::drain();
    usleep(1000);
  }
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"timer"})) << "one event waited however many ticks came";
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, 0"), 1);
  EXPECT_EQ(w->timerSource, 0u) << "clearing the bit stops the timer";
}

}  // namespace
