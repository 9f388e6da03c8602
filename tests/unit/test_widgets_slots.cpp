// Toolkit slots reached from the language. The event bits of the options
// word as WIDGET_CONTROL turns them on and off (top-level base, push button,
// draw widget, text editability): an action through KWO_GuiAction then
// queues an event or not; bits above 31 of the word must survive the slots.
// WSHOW of a draw widget's window raises or lowers its top-level base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddevices/win_widget.h"
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "kwo_test_env.h"
#include "widgets/gui_action.h"
#include "widgets/widget.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_ops.h"

namespace {

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

KWO_ULONG id_of(const char *var) {
  KWO_VARIABLE *v = KWO_GetVarAddr(var);
  return v ? static_cast<KWO_ULONG>(KWO_LongScalar(v)) : 0;
}

// The structure names of the events queued for EB_B's tree, joined by " ".
std::string drain() {
  EXPECT_EQ(run("eb_out = '' & for eb_i = 0, 20 do begin & eb_e = widget_event(eb_b, /nowait) & "
                "if eb_e.id ne 0 then eb_out = eb_out + ' ' + tag_names(eb_e, /structure_name) & endfor"),
            1);
  KWO_VARIABLE *v = KWO_GetVarAddr("EB_OUT");
  if (!v || v->type != TYP_STRING || !v->value.str.slen) return "";
  return std::string(v->value.str.s + 1, static_cast<size_t>(v->value.str.slen - 1));
}

struct Act {
  int kind, x = 0, y = 0;
  const char *text = nullptr;
  int flag = 1;  // 1: iconified, a key pressed
  int index = 0;
};

int act(const char *var, const Act &a) {
  KWO_GUI_ACTION g{};
  g.kind = a.kind;
  g.widget = id_of(var);
  g.x = a.x, g.y = a.y, g.width = a.x, g.height = a.y, g.button = 1, g.text = a.text, g.flag = a.flag;
  g.index = a.index;
  return KWO_GuiAction(&g);
}

class WidgetSlots : public kwo_test::Session {
 protected:
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    KWO_WinEventsEnabled = 1;
    run("retall");
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

TEST_F(WidgetSlots, SlotsAreFilled) {
  EXPECT_NE(KWO_WidgetToolkitTemplate.set_tlb_events, nullptr);
  EXPECT_NE(KWO_WidgetToolkitTemplate.set_pushbutton_events, nullptr);
  EXPECT_NE(KWO_WidgetToolkitTemplate.set_draw_events, nullptr);
}

// Each slot replaces only the bits under its mask, whatever their position.
TEST_F(WidgetSlots, SlotsKeepTheWholeWord) {
  struct {
    void (*slot)(WIDGET_REC *, uint64_t);
    uint64_t mask;
  } const cases[] = {
      {KWO_WinWidgetSetTlbEvents, 0x200 | 0x100000000ULL | 0x200000000ULL},
      {KWO_WinWidgetSetPushbuttonEvents, 0x8000000000ULL},
      {KWO_WinWidgetSetDrawEvents, 0x2 | 0x4 | 0x8 | 0x200000 | 0x800000000ULL | 0x1000000000ULL | 0x10000000000ULL},
  };
  for (const auto &c : cases) {
    WIDGET_REC w{};
    w.options = ~0ULL;
    c.slot(&w, 0);
    EXPECT_EQ(w.options, ~c.mask) << std::hex << c.mask << ": cleared under the mask only";
    c.slot(&w, ~0ULL);
    EXPECT_EQ(w.options, ~0ULL) << std::hex << c.mask << ": set under the mask";
    c.slot(nullptr, 1);  // a null widget is ignored
  }
}

// WIDGET_CONTROL turns each kind of event on and off on a realized widget
// (EB_W, or the base EB_B); the same actions then queue the events or none.
TEST_F(WidgetSlots, EventsFollowWidgetControl) {
  const char *base = "eb_b = widget_base() & eb_w = eb_b";
  const char *button = "eb_b = widget_base() & eb_w = widget_button(eb_b, value='Go')";
  const char *draw = "eb_b = widget_base() & eb_w = widget_draw(eb_b, xsize=50, ysize=40)";
  const char *text = "eb_b = widget_base() & eb_w = widget_text(eb_b, value='')";
  const Act press{KWO_GA_PRESS, 3, 3}, release{KWO_GA_RELEASE, 3, 3};
  const struct {
    const char *setup, *on, *off;
    std::vector<Act> acts;
    const char *events;
  } cases[] = {
      {base, "/tlb_size_events", "tlb_size_events=0", {{KWO_GA_RESIZE, 210, 110}}, "WIDGET_BASE"},
      {base, "/tlb_move_events", "tlb_move_events=0", {{KWO_GA_MOVE, 11, 21}}, "WIDGET_TLB_MOVE"},
      {base, "/tlb_iconify_events", "tlb_iconify_events=0",
       {{KWO_GA_ICONIFY}, {KWO_GA_ICONIFY, 0, 0, nullptr, 0}}, "WIDGET_TLB_ICONIFY WIDGET_TLB_ICONIFY"},
      // A push button reports its press and its release apart.
      {button, "/pushbutton_events", "pushbutton_events=0", {press, release}, "WIDGET_BUTTON WIDGET_BUTTON"},
      {draw, "/draw_button_events", "draw_button_events=0", {press, release}, "WIDGET_DRAW WIDGET_DRAW"},
      {draw, "/draw_motion_events", "draw_motion_events=0", {{KWO_GA_POINTER_MOVE, 4, 4}}, "WIDGET_DRAW"},
      // Keyboard events are bit 35 and wheel events bit 40 of the word.
      {draw, "draw_keyboard_events=1", "draw_keyboard_events=0", {{KWO_GA_KEY, 0, 0, "a"}}, "WIDGET_DRAW"},
      {draw, "/draw_wheel_events", "draw_wheel_events=0", {{KWO_GA_WHEEL, 3, 3, nullptr, 1, 1}}, "WIDGET_DRAW"},
      {text, "/editable, /all_text_events", "editable=0, all_text_events=0", {{KWO_GA_TEXT, 0, 0, "b"}},
       "WIDGET_TEXT_CH"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.on);
    ASSERT_EQ(run(std::string(c.setup) + " & widget_control, eb_b, /realize"), 1);
    const struct {
      const char *set;
      const char *want;
    } steps[] = {{nullptr, ""}, {c.on, c.events}, {c.off, ""}};
    for (const auto &step : steps) {
      if (step.set) {
        ASSERT_EQ(run(std::string("widget_control, eb_w, ") + step.set), 1);
      }
      for (const Act &a : c.acts) act("EB_W", a);
      EXPECT_EQ(drain(), step.want) << (step.set ? step.set : "at creation");
    }
    KWO_WidgetDestroyAll(1);
  }
}

// Typing reaches the text only while it is editable.
TEST_F(WidgetSlots, TextEditsOnlyWhileEditable) {
  ASSERT_EQ(run("eb_b = widget_base() & eb_w = widget_text(eb_b, value='') & widget_control, eb_b, /realize"), 1);
  const struct {
    const char *set, *typed;
  } steps[] = {{nullptr, "a"}, {"/editable", "b"}, {"editable=0", "c"}};
  for (const auto &step : steps) {
    if (step.set) {
      ASSERT_EQ(run(std::string("widget_control, eb_w, ") + step.set), 1);
    }
    act("EB_W", {KWO_GA_TEXT, 0, 0, step.typed});
  }
  ASSERT_EQ(run("widget_control, eb_w, get_value=eb_v & eb_v = eb_v[0]"), 1);
  KWO_VARIABLE *v = KWO_GetVarAddr("EB_V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->value.str.s ? v->value.str.s : "", static_cast<size_t>(v->value.str.slen)), "b")
      << "only the text typed while editable is kept";
}

// WSHOW on a draw widget's window goes to the toolkit: the widget's
// top-level base is raised or lowered, the window stays in its widget.
TEST_F(WidgetSlots, WshowOfADrawWidgetsWindowRaisesItsBase) {
  ASSERT_EQ(run("eb_b = widget_base() & eb_w = widget_draw(eb_b, xsize=50, ysize=40) & "
                "widget_control, eb_b, /realize & widget_control, eb_w, get_value=eb_win & set_plot, 'WIN'"),
            1);
  WIDGET_REC *top = KWO_WidgetHashFind(nullptr, id_of("EB_B"));
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(KWO_GrWinWidgetOf(static_cast<int>(id_of("EB_WIN"))), id_of("EB_W"));
  EXPECT_EQ(KWO_WinWidgetRaiseOrder(top), 0u);
  ASSERT_EQ(run("wshow, eb_win"), 1);
  const KWO_ULONG first = KWO_WinWidgetRaiseOrder(top);
  EXPECT_GT(first, 0u) << "WSHOW raises the base";
  ASSERT_EQ(run("wshow, eb_win, 0"), 1);
  EXPECT_EQ(KWO_WinWidgetRaiseOrder(top), 0u) << "WSHOW, w, 0 lowers it";
  ASSERT_EQ(run("wshow, eb_win, /iconic"), 1);
  EXPECT_GT(KWO_WinWidgetRaiseOrder(top), first) << "any other code raises";
  EXPECT_TRUE(KWO_WinVWindowGet(top->main_window)->state & KWO_VW_VISIBLE) << "the base stays shown";
  // The window is still the widget's and draws: WSET and a plot work.
  ASSERT_EQ(run("wset, eb_win & plot, [0, 1] & eb_ok = !d.window eq eb_win"), 1);
  EXPECT_EQ(id_of("EB_OK"), 1u);
  // Once the widget is gone its window is gone too.
  ASSERT_EQ(run("widget_control, eb_b, /destroy"), 1);
  EXPECT_EQ(KWO_GrWinWidgetOf(static_cast<int>(id_of("EB_WIN"))), 0u) << "no window left to show";
}

}  // namespace
