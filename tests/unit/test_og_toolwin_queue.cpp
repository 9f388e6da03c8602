// The tool-window event queue with a KWOitWindow subclass of the language:
// actions of the screen become queued events that the widget event loop
// hands to the window's methods, in order, coalesced (motion, expose,
// resize), at most 15 a call, one timer event at a time, and an event of
// an unknown type dropped with a message; events an embedding program
// posts (start, done, abort, progress, callback), from another thread too,
// with the wake-up that lets the prompt's wait give way to them.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "kwo/ds_window.h"
#include "kwo/heap.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"
#include "kwo/wevents.h"
#include "kwo/winloop.h"
#include "ograph/og_toolwin.h"
#include "widgets/gui_present.h"
#include "wintoolkit/pump.h"

#include "kwo_test_env.h"
#include "og_toolwin_standins.h"

namespace {

const char *kRoutines = R"(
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
  tw_note, 'wheel ' + strjoin(strtrim([x, y, d], 2), ' ') + ' ' + strtrim(m, 2) + ' ' + size(d, /tname) + ' ' + size(m, /tname)
end
pro tw_sub::oncallback, b, s
  tw_note, 'callback ' + strtrim(fix(b), 2) + ' ' + s + ' ' + size(b, /tname) + ' ' + size(s, /tname)
end
pro tw_sub::onstart
  tw_note, 'start'
end
pro tw_sub::ondone
  tw_note, 'done'
end
pro tw_sub::onabort
  tw_note, 'abort'
end
pro tw_sub::onprogress, f
  tw_note, 'progress ' + string(f, format='(F4.2)') + ' ' + size(f, /tname)
end
pro tw_sub__define
  s = {tw_sub, inherits KWOitWindow}
end
)";

class ToolWinQueue : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("tw_routines.pro", (std::string(kwo_test::kToolLibraryStandIns) + kRoutines).c_str());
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
  int act(int kind, int x = 0, int y = 0, int button = 0, int index = 0, int modifiers = 0) {
    KWO_GUI_ACTION a{};
    a.modifiers = modifiers;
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
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, /BUTTON_EVENTS, /MOTION_EVENTS"), 1);  // no timer ticks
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

TEST_F(ToolWinQueue, WheelActionsReachOnWheelAndOnlyTheLastOfARunIsDelivered) {
  auto wheel = [&](int x, int y, int notches, int mods) { act(KWO_GA_WHEEL, x, y, 0, notches, mods); };
  // No timer events: a tick of the window's timer while the loop runs
  // would join the log on a slow machine.
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, /BUTTON_EVENTS, /WHEEL_EVENTS"), 1);

  // A run of wheel events: the last alone, y from the bottom, the
  // modifiers as the window procedures name them (Shift 1, Alt 8).
  wheel(10, 10, 1, KWO_GA_MOD_CTRL);
  wheel(11, 10, 2, 0);
  wheel(12, 10, -3, KWO_GA_MOD_SHIFT | KWO_GA_MOD_ALT);
  ASSERT_EQ(KWO_ExecuteStr("widget_process_events"), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"wheel 12 39 -3 9 LONG ULONG"}));
  // A wheel event is dropped when the newest queued event is a wheel one,
  // even with a press between them; with none behind it, it stays.
  KWO_ExecuteStr("!tw_log = ''");
  wheel(1, 1, 1, 0);
  act(KWO_GA_PRESS, 5, 5, 1, 0);
  wheel(2, 2, 2, 0);
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"down 5 44 1 0 1 UINT", "wheel 2 47 2 0 LONG ULONG"}));
  KWO_ExecuteStr("!tw_log = ''");
  wheel(3, 3, 1, KWO_GA_MOD_CTRL);
  act(KWO_GA_PRESS, 5, 5, 1, 0);
  KWO_itEventProcessQueued();
  EXPECT_EQ(log(), (std::vector<std::string>{"wheel 3 46 1 2 LONG ULONG", "down 5 44 1 0 1 UINT"}));
  // Without WHEEL_EVENTS in the mask nothing is queued.
  KWO_ExecuteStr("!tw_log = '' & !kwo_tw->SetEventMask, /BUTTON_EVENTS");
  wheel(4, 4, 1, 0);
  EXPECT_EQ(KWO_itEventPending(), 0);
  KWO_itEventProcessQueued();
  EXPECT_TRUE(log().empty());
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
  EXPECT_EQ(KWO_itEventRegisterObject(0x7fffff00u, 1), nullptr) << "no such object";
  igToolEvent e{};
  e.type = 7;
  EXPECT_EQ(KWO_itWinQueueEvent(0x7fffff00u, &e), 0);
  // The fixture's window registered without a lock: asked again with one, the
  // first link stays, still without a lock.
  EXPECT_EQ(KWO_itEventRegisterObject(obj_->id, 1), nullptr) << "registered twice keeps the first link";
  EXPECT_EQ(KWO_itWinQueueEvent(obj_->id, &e), 1) << "the first link takes events";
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

namespace {

// What an embedding program does: a record from the queue, filled and
// handed back.
int post(KWO_HVID id, int type, int32_t byte = 0, const char *text = nullptr, double value = 0) {
  igToolEvent *r = KWO_itEventNewEventRecord(id);
  if (!r) return -1;
  r->type = type;
  r->args[0] = byte;
  r->text = text;
  r->value = value;
  return KWO_itWinQueueRecord(id, r);
}

TEST_F(ToolWinQueue, EmbedderEventsReachTheirMethodsWithTheirValues) {
  const int32_t refs = obj_->refcount;
  struct Case {
    int type;
    int32_t byte;
    const char *text;
    double value;
    const char *want;
  } cases[] = {
      {13, 0, nullptr, 0, "start"},
      {16, 0, nullptr, 0.25, "progress 0.25 DOUBLE"},
      {11, 7, "all done", 0, "callback 7 all done BYTE STRING"},
      {14, 0, nullptr, 0, "done"},
      {15, 0, nullptr, 0, "abort"},
      {11, 255, nullptr, 0, "callback 255  BYTE STRING"},
  };
  std::vector<std::string> want;
  for (const Case &c : cases) {
    if (c.type == 11) KWO_HeapIncrRefCount(&obj_->id, 1);  // the producer's reference
    ASSERT_EQ(post(obj_->id, c.type, c.byte, c.text, c.value), 1) << c.want;
    want.push_back(c.want);
  }
  EXPECT_EQ(obj_->refcount, refs + 2);
  EXPECT_EQ(KWO_itEventProcessQueued(), 6);
  EXPECT_EQ(log(), want);
  EXPECT_EQ(obj_->refcount, refs) << "each callback event gave its reference up";
}

TEST_F(ToolWinQueue, ACallbackEventKeepsItsOwnCopyOfTheText) {
  std::string text = "first";
  KWO_HeapIncrRefCount(&obj_->id, 1);
  ASSERT_EQ(post(obj_->id, 11, 1, text.c_str()), 1);
  text.assign("changed after queueing");
  KWO_itWinFlushObject(obj_->id);
  EXPECT_EQ(log(), (std::vector<std::string>{"callback 1 first BYTE STRING"}));
}

TEST_F(ToolWinQueue, RecordsOnlyForRegisteredWindowsAndUndeliveredReferencesGoBack) {
  EXPECT_EQ(KWO_itEventNewEventRecord(0x7fffff00u), nullptr) << "never registered";
  // A record for a window that is no longer registered is taken and freed.
  igToolEvent *r = KWO_itEventNewEventRecord(obj_->id);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->object, obj_->id);
  r->type = 13;
  KWO_itEventUnregisterObject(obj_->id);
  EXPECT_EQ(KWO_itWinQueueRecord(obj_->id, r), 0);
  // Callback events freed with their registration give their references back.
  ASSERT_EQ(KWO_itEventRegisterObject(obj_->id, 0), nullptr) << "no lock asked for";
  const int32_t refs = obj_->refcount;
  for (int i = 0; i < 3; ++i) {
    KWO_HeapIncrRefCount(&obj_->id, 1);
    ASSERT_EQ(post(obj_->id, 11, i, "never delivered"), 1);
  }
  EXPECT_EQ(obj_->refcount, refs + 3);
  KWO_itEventUnregisterObject(obj_->id);
  EXPECT_EQ(obj_->refcount, refs);
  EXPECT_TRUE(log().empty());
}

// Another thread posts into a locked registration and wakes the loop: the
// prompt's wait gives way (2) instead of reading on, and the events arrive.
TEST_F(ToolWinQueue, ForceProcessEventWakesTheLoopForAnotherThreadsEvents) {
  ASSERT_EQ(KWO_ExecuteStr("!kwo_tw->SetEventMask, 0"), 1);  // no timer ticks while the loop waits
  KWO_itEventUnregisterObject(obj_->id);
  void *lock = KWO_itEventRegisterObject(obj_->id, 1);
  ASSERT_NE(lock, nullptr) << "a lock asked for comes back";
  EXPECT_EQ(KWO_itEventRegisterObject(obj_->id, 0), lock) << "the same link again";
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Only a guard against a hang: without the wake-up the wait ends here, with 1.
  struct Guard {
    int fd;
    static void fire(void *d) {
      const char c = 'x';
      if (write(static_cast<Guard *>(d)->fd, &c, 1) != 1) std::perror("write");
    }
  } guard{fds[1]};
  const unsigned timeout = KWO_LoopTimeoutAdd(60, Guard::fire, &guard);
  const KWO_HVID id = obj_->id;
  std::thread producer([id]() {
    usleep(50000);
    post(id, 13);
    post(id, 16, 0, nullptr, 0.5);
    KWO_ForceProcessEvent();
  });
  const int woke = KWO_LoopWaitInput(fds[0], 1);
  producer.join();
  KWO_LoopTimeoutRemove(timeout);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(woke, 2);
  EXPECT_EQ(KWO_managed_events_pending(), 1) << "queued tool-window events count as pending";
  ASSERT_EQ(KWO_ExecuteStr("widget_process_events"), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"start", "progress 0.50 DOUBLE"}));
  EXPECT_EQ(KWO_managed_events_pending(), 0);
}

}  // namespace
