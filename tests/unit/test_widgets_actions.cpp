// User actions through KWO_GuiAction on realized widgets made in the
// session: tables of action sequences and the events the language then
// reads (radio pairs, PUSHBUTTON_EVENTS, slider drags, text editing, lists,
// droplists, comboboxes, bases, focus, tracking, accelerators, menus,
// context clicks, draw-widget events, drags), and actions on window device
// windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_present.h"
#include "widgets/wevents.h"
#include "widgets/widget.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_ogdraw.h"
#include "wincontrols/gview_grid.h"
#include "widgets/gui_view.h"
#include "kwo/ds_window.h"

namespace {

std::string g_dir;

// WA_DRAIN, ids: every event queued for ids[0]'s tree, one line each:
// structure name, B (the base) or Wn (ids[n]), then the own tags.
const char *kRoutines =
    "function wa_drain, ids\n"
    "  out = ''\n"
    "  if ~widget_info(ids[0], /valid) then return, 'GONE'\n"
    "  repeat begin\n"
    "    e = widget_event(ids[0], /nowait)\n"
    "    if e.id eq 0 then return, out\n"
    "    w = where(ids eq e.id)\n"
    "    line = tag_names(e, /structure_name) + ' ' + (w[0] eq 0 ? 'B' : 'W' + strtrim(w[0], 2))\n"
    "    t = tag_names(e)\n"
    "    for i = 3, n_tags(e) - 1 do begin\n"
    "      v = e.(i)\n"
    "      line = line + ' ' + t[i] + '=' + (size(v, /type) eq 7 ? v : strtrim(long(v), 2))\n"
    "    endfor\n"
    "    out = out eq '' ? line : out + '; ' + line\n"
    "    if ~widget_info(ids[0], /valid) then return, out\n"
    "  endrep until 0\n"
    "end\n"
    "function wa_uvalue_notify, dest, src, x, y, mods, def\n"
    "  widget_control, dest, get_uvalue = a\n"
    "  return, a\n"
    "end\n";

// Runs one line of the language in the session. The tests take 1 as success and compare against
// it, so a statement that fails shows up at the line that ran it.
int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

// Reads a string variable of the session. A missing variable or one of another type gives "?",
// which no expected event text equals, so it can't pass for an empty result. A zero length returns
// an empty string without touching the character pointer.
std::string string_var(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v || v->type != TYP_STRING) return "?";
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

// Maps a short name to a session variable, so "B" reads WA_B and "W1" reads WA_W1. A variable that
// doesn't exist gives 0, the same value SetUp stores for widgets that a test hasn't made.
KWO_ULONG id_of(const std::string &name) {
  const std::string var = name == "B" ? "WA_B" : "WA_" + name;
  KWO_VARIABLE *v = KWO_GetVarAddr(var.c_str());
  return v ? static_cast<KWO_ULONG>(KWO_LongScalar(v)) : 0;
}
// Looks the record up afresh on each call. Tests depend on this after a close: the variable still
// holds the old id, but the result is null once the widget has left the hash.
WIDGET_REC *rec_of(const std::string &name) { return KWO_WidgetHashFind(nullptr, id_of(name)); }

// One action of a sequence, on a widget named B or Wn.
struct Act {
  // Short name, not an id: act() resolves it when the action is sent, so a table can be written
  // before its widgets exist.
  const char *on;
  int kind;
  // All start at 0 so that an action needing no details can be written as Act{"B", KWO_GA_CLOSE}.
  // What index and flag mean depends on the kind: a list row, a thumb position or a menu command
  // for index; press, drag or iconify state for flag.
  int x = 0, y = 0, button = 0, modifiers = 0, index = 0, flag = 0, width = 0, height = 0;
  // Borrowed pointer. The tables pass string literals, which outlive the action; a temporary
  // string's c_str() would dangle by the time run_case sends it.
  const char *text = nullptr;
};

// Sends one action addressed by widget id, leaving g.window at 0. The result is KWO_GuiAction's
// own: tests see 1 for an action that was taken and 0 for one that was refused or changed nothing.
int act(const Act &a) {
  KWO_GUI_ACTION g{};
  g.kind = a.kind;
  g.widget = id_of(a.on);
  g.x = a.x, g.y = a.y, g.button = a.button, g.modifiers = a.modifiers, g.index = a.index, g.flag = a.flag;
  g.width = a.width, g.height = a.height, g.text = a.text;
  return KWO_GuiAction(&g);
}

// A press at (3, 9) and the key "z" on a window device window (a draw
// widget's picture), as the screen sends them.
void press_and_key(int index) {
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_PRESS;
  // Addresses the window rather than a widget, so g.widget stays 0. The events still arrive as the
  // widget's, which is what the callers check.
  g.window = KWO_GUI_WIN_WINDOW(index);
  g.x = 3;
  // Counted from the top. Both callers use a picture 80 high, so the widget reports 79 - 9 = 70.
  g.y = 9;
  g.button = 1;
  g.index = 1;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
  // Cleared between the two actions; otherwise the key would carry the press's position, button
  // and index.
  g = KWO_GUI_ACTION{};
  g.kind = KWO_GA_KEY;
  g.window = KWO_GUI_WIN_WINDOW(index);
  g.text = "z";
  g.flag = 1;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
}

// Reads and empties the queue of the current wa_b, so a second call returns only what was queued
// since. Unused names are 0 in the id list and can't be matched, because wa_drain returns on event
// id 0 before it searches. The result is "GONE" if the base no longer exists, and an empty string
// if nothing was queued.
std::string drain() {
  EXPECT_EQ(run("wa_out = wa_drain([wa_b, wa_w1, wa_w2, wa_w3, wa_w4])"), 1);
  return string_var("WA_OUT");
}

// One row of a table: the widgets to build, the actions to send and the exact text that wa_drain
// should then give.
struct Case {
  const char *name;
  const char *setup;  // defines wa_b and wa_w1 .. wa_w4, realizes
  // Sent in this order after the base is realized. Every widget named here must exist at that
  // point, even if an earlier action would destroy it.
  std::vector<Act> acts;
  // Expected events in reading order, joined by "; ". An empty string means that the actions must
  // queue nothing. The pointer isn't copied, so a built string must outlive run_case.
  const char *events;
  bool each = false;  // read the events after every action (no coalescing)
};

// Builds a key action with the key's name in text and the press state in flag. On draw widgets 1
// is reported as PRESS=1 and 0 as RELEASE=1; the caret keys of the text tables are sent with 0.
Act key(const char *on, const char *name, int press = 1, int mods = 0) {
  Act a{on, KWO_GA_KEY};
  a.text = name;
  a.flag = press;
  a.modifiers = mods;
  return a;
}
// Index picks the row when the target is a list or a property sheet. Buttons are clicked with the
// default 0.
Act click(const char *on, int index = 0) {
  Act a{on, KWO_GA_CLICK};
  a.index = index;
  return a;
}
// For kinds that carry a number and a state. A slider takes a thumb position with 1 while dragging
// and 0 on release; an iconify action takes only the flag, 1 for iconified and 0 for restored.
Act with_index(const char *on, int kind, int index, int flag = 0) {
  Act a{on, kind};
  a.index = index;
  a.flag = flag;
  return a;
}
// Pointer actions, with x and y counted from the widget's top left corner. Button 1 is the
// default, 4 is the right button, and plain motion in the draw tests passes 0.
Act at(const char *on, int kind, int x, int y, int button = 1) {
  Act a{on, kind};
  a.x = x, a.y = y, a.button = button;
  return a;
}
// Typed, pasted or chosen text. Index is extra: a property sheet reads it as the row to change,
// and the combobox table passes -1 for text that is no item of the list.
Act text(const char *on, int kind, const char *t, int index = 0) {
  Act a{on, kind};
  a.text = t;
  a.index = index;
  return a;
}
// Fills both width and height and x and y with the same size, so the action reads the same
// whichever pair is looked at.
Act size(const char *on, int kind, int w, int h) {
  Act a{on, kind};
  a.width = w, a.height = h;
  a.x = w, a.y = h;
  return a;
}

// Appended to a setup string, so it starts with the statement separator and needs a statement
// before it. It realizes whatever wa_b holds at that moment.
const char *kRealize = " & widget_control, wa_b, /realize";

// The session is started once for the suite, while widgets, pointer tracking and the wa_ variables
// are put back for each test. Tests share one interpreter, so anything else they change in it
// stays changed.
class WidgetActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // A writable array, since mkdtemp replaces the X characters in place. g_dir takes its copy
    // after that.
    char tmpl[] = "/tmp/kwo_wactions_unit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen((g_dir + "/wa_drain.pro").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRoutines, f);
    // Closing flushes the routines to disk, which must happen before the first SetUp compiles
    // them.
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    // A failed cleanup is only printed; it leaves a directory behind but says nothing about the
    // widgets, so no test fails for it.
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    // A global switch that one test turns off. Setting it here keeps each test independent of the
    // state an earlier one left.
    KWO_WinEventsEnabled = 1;
    // Forgets which widget the pointer was over. A leftover would make the first pointer action of
    // the next test report a leave that the test didn't cause.
    KWO_WinTrackPointer(nullptr);
    // Returns the interpreter to the main level after a test that stopped inside a routine, so
    // that the statements below create and set main-level variables.
    run("retall");
    ASSERT_EQ(run(".compile " + g_dir + "/wa_drain.pro"), 1);
    // Old ids would otherwise survive from the previous test. With 0 in every name, a setup that
    // fails to make a widget is caught by the record check in run_case.
    ASSERT_EQ(run("wa_b = 0L & wa_w1 = 0L & wa_w2 = 0L & wa_w3 = 0L & wa_w4 = 0L"), 1);
  }
  void TearDown() override {
    KWO_WidgetDestroyAll(1);
    KWO_WinTrackPointer(nullptr);
    // A drag lives in one global state rather than in a widget, so destroying the widgets alone
    // doesn't end it.
    KWO_WinDragReset();
  }
  // Builds and realizes the widgets, checks that every named one exists, sends the actions and
  // compares all events read. A failing ASSERT leaves only this function, so the caller's loop
  // goes on to the next row. Callers destroy the widgets between rows.
  void run_case(const Case &c) {
    // The rows share these lines, so a failure message needs the row's name to tell them apart.
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run(std::string(c.setup) + kRealize), 1) << c.setup;
    // The statements made every widget the actions name (an error would
    // leave a name 0).
    for (const Act &a : c.acts) {
      WIDGET_REC *w = rec_of(a.on);
      // Checked for all rows' actions before the first is sent, because an action such as a close
      // may remove a widget that a later one names.
      ASSERT_NE(w, nullptr) << a.on << " of " << c.setup;
      ASSERT_TRUE(w->state & KWO_WSTATE_REALIZED);
    }
    std::string got;
    // Joins non-empty parts with the separator that wa_drain itself uses. Expected text therefore
    // has one form whether the events were read once or after every action, and silent actions
    // leave no stray "; ".
    auto add = [&got](const std::string &s) {
      if (!s.empty()) got += (got.empty() ? "" : "; ") + s;
    };
    for (const Act &a : c.acts) {
      // The result is ignored on purpose of the tables: several rows send actions that must be
      // refused or do nothing, such as a click on row 7 of a three-row list, and only the events
      // count.
      act(a);
      // Reading at once keeps events apart that would otherwise merge in the queue, such as two
      // drag steps of a slider.
      if (c.each) add(drain());
    }
    add(drain());
    EXPECT_EQ(got, c.events);
  }
};

TEST_F(WidgetActions, Buttons) {
  // Clicking the button that is already set reports nothing. Clicking W2 first reports W1 going
  // off and then W2 going on, so three clicks give three events.
  const char *radio = "wa_b = widget_base(/column, /exclusive) & wa_w1 = widget_button(wa_b, value='a')"
                      " & wa_w2 = widget_button(wa_b, value='b')";
  // NO_RELEASE acts per button. Going from W1 to W2 omits W1's SELECT=0, but going back reports
  // W2's, because W2 was made without the keyword.
  const char *radio_nr = "wa_b = widget_base(/column, /exclusive) & wa_w1 = widget_button(wa_b, value='a', /no_release)"
                         " & wa_w2 = widget_button(wa_b, value='b')";
  const char *nonex = "wa_b = widget_base(/column, /nonexclusive) & wa_w1 = widget_button(wa_b, value='a')";
  // Three clicks turn the button on, off and on. The middle one is silent, so two SELECT=1 events
  // follow each other.
  const char *nonex_nr = "wa_b = widget_base(/column, /nonexclusive) & wa_w1 = widget_button(wa_b, value='a', /no_release)";
  // A plain push button reports on the click action only; the press and release around it add
  // nothing. A double click counts as one more selection.
  const char *push = "wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='Go')";
  // Here the roles are reversed: press gives SELECT=1, release gives SELECT=0, and the click that
  // follows is silent, so one use of the button isn't reported twice. Space stands for both
  // halves.
  const char *pbe = "wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='Go', /pushbutton_events)";
  const char *off = "wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='Go', sensitive=0)";
  const Case cases[] = {
      {"radio pair", radio, {click("W1"), click("W1"), click("W2")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=0; WIDGET_BUTTON W2 SELECT=1"},
      {"radio NO_RELEASE", radio_nr, {click("W1"), click("W2"), click("W1")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W2 SELECT=1; WIDGET_BUTTON W2 SELECT=0; WIDGET_BUTTON W1 SELECT=1"},
      {"nonexclusive toggles", nonex, {click("W1"), click("W1")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=0"},
      {"nonexclusive NO_RELEASE", nonex_nr, {click("W1"), click("W1"), click("W1")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=1"},
      {"push click", push, {at("W1", KWO_GA_PRESS, 1, 1), at("W1", KWO_GA_RELEASE, 1, 1), click("W1")},
       "WIDGET_BUTTON W1 SELECT=1"},
      {"push double click", push,
       {click("W1"), at("W1", KWO_GA_DOUBLE_CLICK, 1, 1), at("W1", KWO_GA_RELEASE, 1, 1)},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=1"},
      {"PUSHBUTTON_EVENTS press and release", pbe,
       {at("W1", KWO_GA_PRESS, 1, 1), at("W1", KWO_GA_RELEASE, 1, 1), click("W1")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=0"},
      {"PUSHBUTTON_EVENTS Space", pbe, {key("W1", "space")},
       "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=0"},
      {"PUSHBUTTON_EVENTS right button", pbe, {at("W1", KWO_GA_PRESS, 1, 1, 4)}, ""},
      {"insensitive", off, {click("W1"), key("W1", "space")}, ""},
  };
  for (const Case &c : cases) {
    run_case(c);
    // The next row makes new widgets under the same names. Without this the old base would stay
    // alive with no variable pointing to it.
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, ButtonsQueueNothingWhileEventsAreOff) {
  ASSERT_EQ(run("wa_b = widget_base(/column, /exclusive) & wa_w1 = widget_button(wa_b, value='a')"
                " & wa_w2 = widget_button(wa_b, value='b')" + std::string(kRealize)),
            1);
  // Only the queueing is switched off. The button's own state still has to change, which the
  // second click proves.
  KWO_WinEventsEnabled = 0;
  act(click("W1"));
  KWO_WinEventsEnabled = 1;
  EXPECT_EQ(drain(), "");
  // The check mark moved all the same: another click reports the release.
  act(click("W2"));
  // W1's SELECT=0 can appear only if the silent click really set W1.
  EXPECT_EQ(drain(), "WIDGET_BUTTON W1 SELECT=0; WIDGET_BUTTON W2 SELECT=1");
}

TEST_F(WidgetActions, Sliders) {
  // Thumb positions run from 0 to 10000 over the slider's range, so 7000 on 0 to 100 is the value
  // 70. Without DRAG the moves are silent and the release reports once. A release at 5000 gives
  // 50, the value it already had, and reports nothing.
  const char *plain = "wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=0, maximum=100, value=50)";
  // With DRAG a step reports only when the value changes: 2000 gives 20, and 2001 gives 20 again
  // and is dropped. The release at 7000 is still reported as DRAG=0, though 70 was already sent
  // with DRAG=1. Unread drag steps merge into the newest.
  const char *drag = "wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=0, maximum=100, value=50, /drag)";
  const char *vert = "wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=0, maximum=100, value=50, /vertical)";
  // Right adds the scroll step of 4, and 0 + 4 is cut to the maximum of 3. The second Right,
  // Page_Up and the end of the scroll then find the value unchanged, so one event is all that is
  // left.
  const char *odd = "wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=-7, maximum=3, value=0, scroll=4)";
  // Key events carry DRAG=0 and don't merge, unlike drag steps. Traced from 50, the keys row goes
  // to 51, to 61 by a page of 10, back to 60, then to 0 and 100.
  const Case cases[] = {
      {"drag without DRAG: once, on release", plain,
       {with_index("W1", KWO_GA_SLIDER, 2000, 1), with_index("W1", KWO_GA_SLIDER, 7000, 1),
        with_index("W1", KWO_GA_SLIDER, 7000, 0)},
       "WIDGET_SLIDER W1 VALUE=70 DRAG=0"},
      {"release at the same value", plain, {with_index("W1", KWO_GA_SLIDER, 5000, 0)}, ""},
      {"drag with DRAG", drag,
       {with_index("W1", KWO_GA_SLIDER, 2000, 1), with_index("W1", KWO_GA_SLIDER, 2001, 1),
        with_index("W1", KWO_GA_SLIDER, 7000, 1), with_index("W1", KWO_GA_SLIDER, 7000, 0)},
       "WIDGET_SLIDER W1 VALUE=20 DRAG=1; WIDGET_SLIDER W1 VALUE=70 DRAG=1; WIDGET_SLIDER W1 VALUE=70 DRAG=0", true},
      {"drag steps read late: the newest wins", drag,
       {with_index("W1", KWO_GA_SLIDER, 2000, 1), with_index("W1", KWO_GA_SLIDER, 7000, 1)},
       "WIDGET_SLIDER W1 VALUE=70 DRAG=1"},
      {"keys", plain, {key("W1", "Right"), key("W1", "Page_Up"), key("W1", "Left"), key("W1", "Home"),
                       key("W1", "End")},
       "WIDGET_SLIDER W1 VALUE=51 DRAG=0; WIDGET_SLIDER W1 VALUE=61 DRAG=0; WIDGET_SLIDER W1 VALUE=60 DRAG=0; "
       "WIDGET_SLIDER W1 VALUE=0 DRAG=0; WIDGET_SLIDER W1 VALUE=100 DRAG=0"},
      {"vertical Home and End", vert, {key("W1", "Home"), key("W1", "End"), key("W1", "Down")},
       "WIDGET_SLIDER W1 VALUE=0 DRAG=0; WIDGET_SLIDER W1 VALUE=100 DRAG=0; WIDGET_SLIDER W1 VALUE=99 DRAG=0"},
      {"steps stop at the ends, page at least 1", odd,
       {key("W1", "Right"), key("W1", "Right"), key("W1", "Page_Up"), with_index("W1", KWO_GA_SCROLL, 8)},
       "WIDGET_SLIDER W1 VALUE=3 DRAG=0"},
      {"line down then end-scroll", plain,
       {with_index("W1", KWO_GA_SCROLL, 1), with_index("W1", KWO_GA_SCROLL, 8)},
       "WIDGET_SLIDER W1 VALUE=51 DRAG=0"},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, SliderValueLabelFollows) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=0, maximum=100, value=50)" +
                std::string(kRealize)),
            1);
  WIDGET_REC *s = rec_of("W1");
  // The test makes these two windows by hand and links them through a window property, so the
  // label can be read back from its title. The label sits directly below the track.
  s->main_window = KWO_WinVWindowMake(0, KWO_VW_CONTROL, s->id, 0, 0, 100, 20, 0, nullptr);
  const KWO_WINDOW label = KWO_WinVWindowMake(0, KWO_VW_CONTROL, s->id, 0, 20, 100, 20, 0, "50");
  KWO_WinPropSetSliderValueLabel(s->main_window, label);
  act(with_index("W1", KWO_GA_SLIDER, 3300, 1));  // a drag step without DRAG: shown, not reported
  EXPECT_STREQ(KWO_WinVWindowGet(label)->title, "33");
  act(key("W1", "End"));
  EXPECT_STREQ(KWO_WinVWindowGet(label)->title, "100");
  // Position 3300 changed the label to 33 but queued nothing, so the End key's event is the only
  // one.
  EXPECT_EQ(drain(), "WIDGET_SLIDER W1 VALUE=100 DRAG=0");
}

TEST_F(WidgetActions, SliderPositionRoundsUp) {
  // Not realized: the position is computed from the record's range and value alone, and needs no
  // window.
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_slider(wa_b, minimum=0, maximum=3, value=1)"), 1);
  WIDGET_REC *s = rec_of("W1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KWO_WinSliderPosition(s, 1), 3334);  // 3333.33 up
  EXPECT_EQ(KWO_WinSliderPosition(s, 3), 10000);
}

TEST_F(WidgetActions, Texts) {
  // OFFSET is the caret after an insertion, so typing "ab" reports 1 and then 2. Backspace reports
  // the place where the character was. Delete at the end of the text and Backspace at its start
  // have nothing to remove and stay silent.
  const char *ed = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable, /all_events, value='')";
  // Pasting "xyz" at offset 2 reports one string event with the caret at 2 + 3 = 5. Pressing End a
  // second time moves nothing and reports nothing; Left then goes from 5 to 4.
  const char *hello = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable, /all_events, value='hello')";
  // With several lines Return inserts a line end that counts as one character, so the offsets run
  // 1, 2, 3. In the one-line field Return reports CH=10 but leaves the offset at 1.
  const char *lines = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable, /all_events, ysize=3, value='')";
  // The edits happen although they aren't reported: "ab" less one Backspace leaves the caret at 1,
  // and that is the offset Return reports.
  const char *quiet = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable, value='')";
  const char *ro = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, value='abc')";
  Act select_all = at("W1", KWO_GA_RELEASE, 0, 0);
  select_all.index = 0;
  // On a text widget a release describes the selection made with the mouse: index is its start and
  // width its length. These two cover all five characters of "hello".
  select_all.width = 5;
  Act caret2 = at("W1", KWO_GA_RELEASE, 0, 0);
  // Width stays 0, so this is a bare caret between "he" and "llo".
  caret2.index = 2;
  const Case cases[] = {
      {"typing", ed, {text("W1", KWO_GA_TEXT, "ab")},
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=97; WIDGET_TEXT_CH W1 TYPE=0 OFFSET=2 CH=98"},
      {"Backspace and Delete", ed,
       {text("W1", KWO_GA_TEXT, "ab"), key("W1", "BackSpace"), key("W1", "Delete"), key("W1", "Home", 0),
        key("W1", "Delete"), key("W1", "BackSpace")},
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=97; WIDGET_TEXT_CH W1 TYPE=0 OFFSET=2 CH=98; "
       "WIDGET_TEXT_DEL W1 TYPE=2 OFFSET=1 LENGTH=1; WIDGET_TEXT_SEL W1 TYPE=3 OFFSET=0 LENGTH=0; "
       "WIDGET_TEXT_DEL W1 TYPE=2 OFFSET=0 LENGTH=1"},
      {"typing over a selection deletes first", hello, {select_all, text("W1", KWO_GA_TEXT, "x")},
       "WIDGET_TEXT_SEL W1 TYPE=3 OFFSET=0 LENGTH=5; WIDGET_TEXT_DEL W1 TYPE=2 OFFSET=0 LENGTH=5; "
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=120"},
      {"paste", hello, {caret2, text("W1", KWO_GA_PASTE, "xyz")},
       "WIDGET_TEXT_SEL W1 TYPE=3 OFFSET=2 LENGTH=0; WIDGET_TEXT_STR W1 TYPE=1 OFFSET=5 STR=xyz"},
      {"Enter in one line", ed, {text("W1", KWO_GA_TEXT, "a"), key("W1", "Return")},
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=97; WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=10"},
      {"Enter in several lines: a line end is one character", lines,
       {text("W1", KWO_GA_TEXT, "a"), key("W1", "Return"), text("W1", KWO_GA_TEXT, "b")},
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=97; WIDGET_TEXT_CH W1 TYPE=0 OFFSET=2 CH=10; "
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=3 CH=98"},
      {"EDITABLE alone reports Enter only", quiet,
       {text("W1", KWO_GA_TEXT, "ab"), key("W1", "BackSpace"), key("W1", "Return")},
       "WIDGET_TEXT_CH W1 TYPE=0 OFFSET=1 CH=10"},
      {"caret keys report changes only", hello,
       {key("W1", "End", 0), key("W1", "End", 0), key("W1", "Left", 0)},
       "WIDGET_TEXT_SEL W1 TYPE=3 OFFSET=5 LENGTH=0; WIDGET_TEXT_SEL W1 TYPE=3 OFFSET=4 LENGTH=0"},
      {"neither EDITABLE nor ALL_EVENTS", ro, {text("W1", KWO_GA_TEXT, "x"), key("W1", "Return")}, ""},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, EditableTextKeepsTheEdits) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable, ysize=3, value='')" +
                std::string(kRealize)),
            1);
  // After "ab", Return, "cd" and one Backspace the text is two lines, "ab" and "c".
  for (const Act &a : {text("W1", KWO_GA_TEXT, "ab"), key("W1", "Return"), text("W1", KWO_GA_TEXT, "cd"),
                       key("W1", "BackSpace")})
    act(a);
  const WIDGET_NATIVE *n = rec_of("W1")->native;
  ASSERT_NE(n->value, nullptr);
  ASSERT_TRUE(n->value->flags & VAR_ARRAY);
  // The value is kept as one string per line, with the line end implied by the split and not
  // stored in either string.
  ASSERT_EQ(n->value->value.arr->n_elts, 2);
  const auto *s = reinterpret_cast<const KWO_STRING *>(n->value->value.arr->data);
  EXPECT_EQ(std::string(s[0].s, static_cast<size_t>(s[0].slen)), "ab");
  EXPECT_EQ(std::string(s[1].s, static_cast<size_t>(s[1].slen)), "c");
  // Counts across lines with the line end as one character: 2 for "ab", 1 for the line end and 1
  // for "c".
  EXPECT_EQ(n->sel_offset, 4);
}

TEST_F(WidgetActions, ListsDroplistsComboboxes) {
  // A double click on the chosen row reports CLICKS=2 for the same index. Row 7 is past the three
  // items and is ignored.
  const char *list = "wa_b = widget_base() & wa_w1 = widget_list(wa_b, value=['a', 'b', 'c'])";
  // Valid choices are 0 to 2, so the choice of 3 queues nothing.
  const char *drop = "wa_b = widget_base() & wa_w1 = widget_droplist(wa_b, value=['a', 'b', 'c'])";
  // Choosing the same item twice is reported once. Edited text is reported with INDEX=-1, on Enter
  // or when the focus leaves, and the second focus-out finds nothing new to report. In the row
  // with the list dropped, flag 1 on the click opens the list and flag 0 closes it.
  const char *combo = "wa_b = widget_base() & wa_w1 = widget_combobox(wa_b, value=['x', 'y'], /editable)";
  Act typed = text("W1", KWO_GA_ITEM_CHOSEN, "new text", -1);
  const Case cases[] = {
      {"list click and double click", list,
       {click("W1", 1), with_index("W1", KWO_GA_DOUBLE_CLICK, 1), click("W1", 7)},
       "WIDGET_LIST W1 INDEX=1 CLICKS=1; WIDGET_LIST W1 INDEX=1 CLICKS=2"},
      {"droplist choice", drop, {with_index("W1", KWO_GA_ITEM_CHOSEN, 2), with_index("W1", KWO_GA_ITEM_CHOSEN, 3)},
       "WIDGET_DROPLIST W1 INDEX=2"},
      {"combobox reports a choice once", combo,
       {with_index("W1", KWO_GA_ITEM_CHOSEN, 1), with_index("W1", KWO_GA_ITEM_CHOSEN, 1)},
       "WIDGET_COMBOBOX W1 INDEX=1 STR=y"},
      {"combobox edit and Enter", combo, {typed, key("W1", "Return")}, "WIDGET_COMBOBOX W1 INDEX=-1 STR=new text"},
      {"combobox edit reported when the focus leaves", combo,
       {text("W1", KWO_GA_TEXT, "ab"), Act{"W1", KWO_GA_FOCUS_OUT}, Act{"W1", KWO_GA_FOCUS_OUT}},
       "WIDGET_COMBOBOX W1 INDEX=-1 STR=ab"},
      {"combobox dropped list reports on closing", combo,
       {with_index("W1", KWO_GA_CLICK, 0, 1), with_index("W1", KWO_GA_ITEM_CHOSEN, 0),
        with_index("W1", KWO_GA_CLICK, 0, 0)},
       "WIDGET_COMBOBOX W1 INDEX=0 STR=x"},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, TopLevelBases) {
  const char *sized = "wa_b = widget_base(/tlb_size_events)";
  // While the base is iconified the move and the resize are silent, although it asked for both
  // kinds of event. A repeated iconify is reported again.
  const char *moved = "wa_b = widget_base(/tlb_move_events, /tlb_iconify_events, /tlb_size_events)";
  // The close becomes an event and the base stays, leaving the decision to the program. Had it
  // been destroyed, the drain would give "GONE".
  const char *kill = "wa_b = widget_base(/tlb_kill_request_events)";
  // This frame attribute turns off closing and moving, so the move is silent in spite of
  // TLB_MOVE_EVENTS, and the base survives the close.
  const char *fixed = "wa_b = widget_base(/tlb_move_events, tlb_frame_attr=24)";
  const Case cases[] = {
      {"resizes coalesce", sized,
       {size("B", KWO_GA_RESIZE, 300, 200), size("B", KWO_GA_RESIZE, 310, 210), size("B", KWO_GA_RESIZE, 320, 220)},
       "WIDGET_BASE B X=320 Y=220"},
      {"move", moved, {at("B", KWO_GA_MOVE, 10, 20)}, "WIDGET_TLB_MOVE B X=10 Y=20"},
      {"iconify and restore, no resize", moved,
       {with_index("B", KWO_GA_ICONIFY, 0, 1), at("B", KWO_GA_MOVE, 5, 5), size("B", KWO_GA_RESIZE, 50, 50),
        with_index("B", KWO_GA_ICONIFY, 0, 1), with_index("B", KWO_GA_ICONIFY, 0, 0)},
       "WIDGET_TLB_ICONIFY B ICONIFIED=1; WIDGET_TLB_ICONIFY B ICONIFIED=1; WIDGET_TLB_ICONIFY B ICONIFIED=0"},
      {"close as kill request", kill, {Act{"B", KWO_GA_CLOSE}}, "WIDGET_KILL_REQUEST B"},
      {"closing and moving disabled", fixed, {Act{"B", KWO_GA_CLOSE}, at("B", KWO_GA_MOVE, 10, 20)}, ""},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, CloseDestroysPendingOrAtOnce) {
  ASSERT_EQ(run("wa_b = widget_base()" + std::string(kRealize)), 1);
  act(Act{"B", KWO_GA_CLOSE});
  EXPECT_EQ(rec_of("B"), nullptr) << "an unmanaged base without KILL_NOTIFY goes at once";
  ASSERT_EQ(run("wa_b = widget_base()" + std::string(kRealize) + " & widget_control, wa_b, /managed"), 1);
  act(Act{"B", KWO_GA_CLOSE});
  WIDGET_REC *b = rec_of("B");
  // A managed base is only marked here. The record must stay valid until the event loop reaches
  // it, which the widget_event call below brings about even with NOWAIT.
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->state & KWO_WSTATE_DESTROY_PENDING);
  // The event loop destroys it.
  EXPECT_EQ(run("wa_e = widget_event(/nowait)"), 1);
  ASSERT_EQ(run("wa_valid = widget_info(wa_b, /valid)"), 1);
  // wa_b still holds the old id; validity is asked of the widget system and not judged by the
  // variable.
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr("WA_VALID")), 0);
  // A KILL_NOTIFY routine below the base: the action leaves it to the loop
  // (it never runs the interpreter).
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='a', kill_notify='wa_never')" +
                std::string(kRealize)),
            1);
  act(Act{"B", KWO_GA_CLOSE});
  ASSERT_NE(rec_of("B"), nullptr);
  EXPECT_TRUE(rec_of("B")->state & KWO_WSTATE_DESTROY_PENDING);
}

TEST_F(WidgetActions, FocusAndTracking) {
  const char *focus = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /kbrd_focus_events)";
  // W1 and W3 ask for tracking, W2 does not. Moving from W1 to W2 reports only W1's leave.
  // Entering W1 straight from W3 reports W3's leave first. The late leave of W2 is ignored because
  // the pointer is already on W1, and W1's second leave is silent.
  const char *track = "wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='a', /tracking_events)"
                      " & wa_w2 = widget_button(wa_b, value='b') & wa_w3 = widget_label(wa_b, value='c', /tracking_events)";
  // Context positions stay counted from the top, so y=34 is reported as 34. The list didn't ask
  // for context events and stays silent.
  const char *ctx = "wa_b = widget_base() & wa_w1 = widget_text(wa_b, /context_events) & wa_w2 = widget_list(wa_b)";
  const Case cases[] = {
      {"focus in and out", focus, {Act{"W1", KWO_GA_FOCUS_IN}, Act{"W1", KWO_GA_FOCUS_OUT}},
       "WIDGET_KBRD_FOCUS W1 ENTER=1; WIDGET_KBRD_FOCUS W1 ENTER=0"},
      {"tracking: leave before enter, once each", track,
       {at("W1", KWO_GA_POINTER_MOVE, 1, 1), at("W1", KWO_GA_POINTER_MOVE, 2, 2), at("W2", KWO_GA_POINTER_MOVE, 1, 1),
        at("W3", KWO_GA_POINTER_ENTER, 1, 1), at("W1", KWO_GA_POINTER_ENTER, 1, 1), Act{"W2", KWO_GA_POINTER_LEAVE},
        Act{"W1", KWO_GA_POINTER_LEAVE}, Act{"W1", KWO_GA_POINTER_LEAVE}},
       "WIDGET_TRACKING W1 ENTER=1; WIDGET_TRACKING W1 ENTER=0; WIDGET_TRACKING W3 ENTER=1; "
       "WIDGET_TRACKING W3 ENTER=0; WIDGET_TRACKING W1 ENTER=1; WIDGET_TRACKING W1 ENTER=0"},
      {"context clicks", ctx, {at("W1", KWO_GA_CONTEXT_CLICK, 12, 34), at("W2", KWO_GA_CONTEXT_CLICK, 1, 1)},
       "WIDGET_CONTEXT W1 X=12 Y=34 ROW=0 COL=0"},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, DefaultCancelAndTestGui) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='OK') & wa_w2 = widget_button(wa_b, "
                "value='Cancel')" + std::string(kRealize)),
            1);
  WIDGET_REC *b = rec_of("B");
  // Set directly in the record. The keys are then sent to the base itself, which passes Return to
  // the default button and Escape to the cancel button as ordinary selections.
  b->native->default_button = id_of("W1");
  b->native->cancel_button = id_of("W2");
  act(key("B", "Return"));
  act(key("B", "Escape"));
  EXPECT_EQ(drain(), "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W2 SELECT=1");
  // wa_b now names a second base while the first is still alive; TearDown removes that one. The
  // Escape goes to a slider inside the base, yet it is the whole top-level base that goes.
  ASSERT_EQ(run("wa_b = widget_base(/test_gui) & wa_w1 = widget_slider(wa_b)" + std::string(kRealize)), 1);
  act(key("W1", "Escape"));
  EXPECT_EQ(rec_of("B"), nullptr) << "Escape with TEST_GUI destroys the top-level base";
}

TEST_F(WidgetActions, AcceleratorsAndIgnoreAccelerators) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='Save', accelerator='Ctrl+S')"
                " & wa_w2 = widget_text(wa_b, /editable, ignore_accelerators='Ctrl+S')"
                " & wa_w3 = widget_text(wa_b, /editable)" +
                std::string(kRealize)),
            1);
  KWO_WinBaseMapAccelerators(rec_of("B"), 1);
  act(key("W3", "s", 1, KWO_GA_MOD_CTRL));
  // Without Ctrl the key is plain typing in W3. That text is editable but has no ALL_EVENTS, so
  // the letter isn't reported and only the button's event is left to read.
  act(key("W3", "s", 1, 0));
  EXPECT_EQ(drain(), "WIDGET_BUTTON W1 SELECT=1");
  // The text that ignores the key has the focus: the key stays with it.
  act(Act{"W2", KWO_GA_FOCUS_IN});
  act(key("W2", "s", 1, KWO_GA_MOD_CTRL));
  EXPECT_EQ(drain(), "");
  // The focus has to leave W2 first, because the check for ignored keys goes by the focused text.
  // After that the same key reaches the button again.
  act(Act{"W2", KWO_GA_FOCUS_OUT});
  act(key("W3", "s", 1, KWO_GA_MOD_CTRL));
  EXPECT_EQ(drain(), "WIDGET_BUTTON W1 SELECT=1");
}

// Requests the popup sink received, shared by the menu tests, each of which clears the list before
// it installs the sink.
std::vector<KWO_GUI_POPUP_REQUEST> g_popups;
// Stores a copy, so the tests can look at the request after the call that made it has returned.
void record_popup(const KWO_GUI_POPUP_REQUEST *r) { g_popups.push_back(*r); }

TEST_F(WidgetActions, MenuButtonAsksForItsPopup) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='Tools', /menu)"
                " & wa_w2 = widget_button(wa_w1, value='Sort')" + std::string(kRealize)),
            1);
  // Set by hand to give the popup a known place: it should open at the button's lower edge, y =
  // 24, not at the pointer's y = 2.
  rec_of("W1")->ysize = 24;
  g_popups.clear();
  KWO_GuiPopupSink = record_popup;
  act(at("W1", KWO_GA_PRESS, 2, 2));
  act(at("W1", KWO_GA_PRESS, 2, 2, 4));  // the right button opens nothing
  // Taken off before the assertions, since a failing ASSERT returns at once and would leave the
  // sink installed for later tests.
  KWO_GuiPopupSink = nullptr;
  ASSERT_EQ(g_popups.size(), 1u);
  EXPECT_EQ(g_popups[0].owner, id_of("W1"));
  EXPECT_EQ(g_popups[0].menu, id_of("W1"));
  EXPECT_EQ(g_popups[0].y, 24);
  // The presenter's answer: the chosen entry.
  rec_of("W2")->main_window = 1280;
  // A choice is matched by the number in the entry's main_window, here 1280. It is sent to the
  // menu button, but the event belongs to the entry, W2.
  act(with_index("W1", KWO_GA_MENU_COMMAND, 1280));
  EXPECT_EQ(drain(), "WIDGET_BUTTON W2 SELECT=1");
}

TEST_F(WidgetActions, MenuAndContextChoices) {
  ASSERT_EQ(run("wa_b = widget_base(mbar=bar) & wa_w1 = widget_button(bar, value='File', /menu)"
                " & wa_w2 = widget_button(wa_w1, value='Open')"
                " & wa_w3 = widget_base(wa_b, /context_menu) & wa_w4 = widget_button(wa_w3, value='Cut')" +
                std::string(kRealize)),
            1);
  // The menu model numbers the entries from 1274; a context menu's entries
  // get theirs when it is first shown.
  KWO_WinContextMenu(rec_of("W3"));
  // For menu entries main_window holds a command number instead of a window. Both must be read
  // after the context menu was built above, because the Cut entry has no number before that.
  const int open_id = static_cast<int>(rec_of("W2")->main_window), cut_id = static_cast<int>(rec_of("W4")->main_window);
  ASSERT_GE(open_id, 1274);
  ASSERT_GT(cut_id, open_id);
  // A menu bar's entry shows its own menu: no popup request.
  g_popups.clear();
  KWO_GuiPopupSink = record_popup;
  act(at("W1", KWO_GA_PRESS, 2, 2));
  KWO_GuiPopupSink = nullptr;
  EXPECT_EQ(g_popups.size(), 0u);
  // Four commands give three events. Open is found through the base and again through its menu
  // button, Cut through its context menu, and the number 100 past Cut matches no entry and is
  // dropped.
  act(with_index("B", KWO_GA_MENU_COMMAND, open_id));
  act(with_index("B", KWO_GA_MENU_COMMAND, cut_id + 100));  // no such entry
  act(with_index("W1", KWO_GA_MENU_COMMAND, open_id));  // the menu button's own popup
  act(with_index("W3", KWO_GA_MENU_COMMAND, cut_id));  // a context menu's choice
  EXPECT_EQ(drain(), "WIDGET_BUTTON W2 SELECT=1; WIDGET_BUTTON W2 SELECT=1; WIDGET_BUTTON W4 SELECT=1");
  // Slot 34 asks the presenter to show the menu; headless nothing is shown
  // and nothing chosen.
  WIDGET_TOOLKIT &tk = KWO_WidgetToolkit;
  ASSERT_NE(tk.track_popup_menu, nullptr);
  tk.track_popup_menu(rec_of("B"), 10, 20, rec_of("W3"));
  EXPECT_EQ(drain(), "");
  g_popups.clear();
  KWO_GuiPopupSink = record_popup;
  // The second round has a sink installed. The call with a menu base makes one request with the
  // position unchanged, and the call with a null menu makes none.
  tk.track_popup_menu(rec_of("B"), 10, 20, rec_of("W3"));
  tk.track_popup_menu(rec_of("B"), 10, 20, nullptr);  // no menu base: nothing
  KWO_GuiPopupSink = nullptr;
  ASSERT_EQ(g_popups.size(), 1u);
  EXPECT_EQ(g_popups[0].owner, id_of("B"));
  EXPECT_EQ(g_popups[0].menu, id_of("W3"));
  EXPECT_EQ(g_popups[0].x, 10);
  EXPECT_EQ(g_popups[0].y, 20);
}

TEST_F(WidgetActions, DrawWidgetEvents) {
  // Draw widgets report y from the bottom: in a height of 50, y=5 from the top becomes 49 - 5 =
  // 44, and y=49 becomes 0. The double click arrives as a press with CLICKS=2.
  const char *buttons = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, /button_events)";
  const char *motion = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, /motion_events)";
  // Characters are TYPE=5 with the code in CH; named keys such as Left are TYPE=6 with a number in
  // KEY. Shift_L and F1 report nothing at this level. Key actions carry no position, so they show
  // X=0 and Y=49.
  const char *keys = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, keyboard_events=1)";
  const char *keys2 = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, keyboard_events=2)";
  const char *wheel = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, /wheel_events)";
  const char *none = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50)";
  std::vector<Act> ten;
  // The events are read only after all ten moves, so one is left, the newest: (9, 18) from the
  // top, reported as X=9 and Y=49 - 18 = 31.
  for (int i = 0; i < 10; ++i) ten.push_back(at("W1", KWO_GA_POINTER_MOVE, i, 2 * i, 0));
  Act shift_press = at("W1", KWO_GA_PRESS, 10, 5, 4);
  shift_press.modifiers = KWO_GA_MOD_SHIFT;
  Act notch = at("W1", KWO_GA_WHEEL, 3, 4);
  // The signed wheel count goes through unchanged and comes out in CLICKS as -2.
  notch.index = -2;
  const Case cases[] = {
      {"press and release, y from the bottom", buttons,
       {shift_press, at("W1", KWO_GA_RELEASE, 10, 5, 4), at("W1", KWO_GA_DOUBLE_CLICK, 0, 49)},
       "WIDGET_DRAW W1 TYPE=0 X=10 Y=44 PRESS=4 RELEASE=0 CLICKS=1 MODIFIERS=1 CH=0 KEY=0; "
       "WIDGET_DRAW W1 TYPE=1 X=10 Y=44 PRESS=0 RELEASE=4 CLICKS=0 MODIFIERS=0 CH=0 KEY=0; "
       "WIDGET_DRAW W1 TYPE=0 X=0 Y=0 PRESS=1 RELEASE=0 CLICKS=2 MODIFIERS=0 CH=0 KEY=0"},
      {"ten motion events read as one", motion, ten,
       "WIDGET_DRAW W1 TYPE=2 X=9 Y=31 PRESS=0 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=0 KEY=0"},
      {"keys", keys,
       {key("W1", "a"), key("W1", "a", 0), key("W1", "Left"), key("W1", "Shift_L"), key("W1", "F1")},
       "WIDGET_DRAW W1 TYPE=5 X=0 Y=49 PRESS=1 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=97 KEY=0; "
       "WIDGET_DRAW W1 TYPE=5 X=0 Y=49 PRESS=0 RELEASE=1 CLICKS=0 MODIFIERS=0 CH=97 KEY=0; "
       "WIDGET_DRAW W1 TYPE=6 X=0 Y=49 PRESS=1 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=0 KEY=5"},
      {"modifier keys at level 2", keys2, {key("W1", "Shift_L", 1, KWO_GA_MOD_SHIFT)},
       "WIDGET_DRAW W1 TYPE=6 X=0 Y=49 PRESS=1 RELEASE=0 CLICKS=0 MODIFIERS=1 CH=0 KEY=1"},
      {"wheel", wheel, {notch},
       "WIDGET_DRAW W1 TYPE=7 X=3 Y=45 PRESS=0 RELEASE=0 CLICKS=-2 MODIFIERS=0 CH=0 KEY=0"},
      {"no events asked for", none, {at("W1", KWO_GA_PRESS, 1, 1), key("W1", "a"), at("W1", KWO_GA_POINTER_MOVE, 1, 1)},
       ""},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, DrawWidgetViewport) {
  // The canvas is 200 high and the view shows 50, so the view's top can scroll from 0 to 150. Y
  // reports the view's lower edge from the canvas bottom: 150 less the scroll position.
  const char *view = "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=300, ysize=200, x_scroll_size=100,"
                     " y_scroll_size=50, /scroll, /viewport_events)";
  // Flag chooses the vertical bar, index the scroll code. The position goes into both x and y, so
  // one helper serves both bars.
  auto bar = [](int vertical, int code, int pos) {
    Act a{"W1", KWO_GA_SCROLL};
    a.flag = vertical;
    a.index = code;
    a.x = a.y = pos;
    return a;
  };
  const char *rest = " PRESS=0 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=0 KEY=0";
  // Thumb at 30 gives Y = 150 - 30 = 120. Tracking to 40 moves the view silently, which shows in
  // the next event: a horizontal line step of 12 reports X=12 with Y=110. Position 190 is cut to
  // 150 and gives Y=0. The string must stay in scope, as Case keeps only its pointer.
  const std::string want = std::string("WIDGET_DRAW W1 TYPE=3 X=0 Y=120") + rest + "; WIDGET_DRAW W1 TYPE=3 X=12 Y=110" +
                           rest + "; WIDGET_DRAW W1 TYPE=3 X=12 Y=0" + rest;
  Case c{"thumb, track (moves, unreported), line; the bottom reports 0", view,
         {bar(1, 4, 30), bar(1, 5, 40), bar(0, 1, 0), bar(1, 4, 190)}, want.c_str(), true};
  run_case(c);
  // A press on the scrolled view is in canvas coordinates.
  act(at("W1", KWO_GA_PRESS, 0, 0));
  EXPECT_EQ(drain(), "") << "no button events asked for";
}

TEST_F(WidgetActions, ActivationGoesToTheGlobalQueue) {
  ASSERT_EQ(run("wa_b = widget_base(/kbrd_focus_events)" + std::string(kRealize) + " & widget_control, wa_b, /managed"),
            1);
  Act on = with_index("B", KWO_GA_ACTIVATE, 0, 1);
  act(on);
  // Called without a widget id, widget_event reads the queue for managed bases, while drain()
  // would ask for one tree. The text checks the structure name, that the id is wa_b, and ENTER=1.
  ASSERT_EQ(run("wa_e = widget_event(/nowait) & wa_s = tag_names(wa_e, /structure_name) + ' ' +"
                " strtrim(fix(wa_e.id eq wa_b), 2) + ' ' + strtrim(wa_e.enter, 2)"),
            1);
  EXPECT_EQ(string_var("WA_S"), "WIDGET_KBRD_FOCUS 1 1");
}

TEST_F(WidgetActions, DrawWidgetExpose) {
  const Case cases[] = {
      {"expose events coalesce", "wa_b = widget_base() & wa_w1 = widget_draw(wa_b, /expose_events)",
       {Act{"W1", KWO_GA_EXPOSE}, Act{"W1", KWO_GA_EXPOSE}},
       "WIDGET_DRAW W1 TYPE=4 X=0 Y=0 PRESS=0 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=0 KEY=0"},
      {"without EXPOSE_EVENTS", "wa_b = widget_base() & wa_w1 = widget_draw(wa_b)", {Act{"W1", KWO_GA_EXPOSE}}, ""},
  };
  for (const Case &c : cases) {
    run_case(c);
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(WidgetActions, BitmapToggleButtonsAreDrawnDownInTurn) {
  ASSERT_EQ(run("wa_b = widget_base(/exclusive) & wa_w1 = widget_button(wa_b, value=bytarr(16, 16, 3))"
                " & wa_w2 = widget_button(wa_b, value=bytarr(16, 16, 3))" + std::string(kRealize)),
            1);
  WIDGET_REC *b = rec_of("B"), *w1 = rec_of("W1"), *w2 = rec_of("W2");
  // A byte array as the value makes a picture button, and this label kind marks it. The pressed
  // look is then kept as a property of its window, which the checks below read.
  ASSERT_EQ(w1->native->label_kind, 2);
  // The windows the realize walk makes.
  b->main_window = KWO_WinVWindowMake(0, KWO_VW_TOP_BASE, b->id, 0, 0, 100, 100, 0, "b");
  // Both buttons are children of the base's window, since the base records which of its button
  // windows is the selected one.
  w1->main_window = KWO_WinVWindowMake(b->main_window, KWO_VW_CONTROL, w1->id, 0, 0, 20, 20, 0, nullptr);
  w2->main_window = KWO_WinVWindowMake(b->main_window, KWO_VW_CONTROL, w2->id, 0, 20, 20, 20, 0, nullptr);
  act(at("W1", KWO_GA_PRESS, 1, 1));
  act(click("W1"));
  EXPECT_EQ(KWO_WinPropGetButtonState(w1->main_window), 1);
  act(at("W2", KWO_GA_PRESS, 1, 1));
  act(click("W2"));
  // Selecting W2 must also raise W1's picture; otherwise both would look pressed while the events
  // say that only one is.
  EXPECT_EQ(KWO_WinPropGetButtonState(w1->main_window), 0);
  EXPECT_EQ(KWO_WinPropGetButtonState(w2->main_window), 1);
  EXPECT_EQ(KWO_WinPropGetSelectedButton(b->main_window), w2->main_window);
  EXPECT_EQ(drain(), "WIDGET_BUTTON W1 SELECT=1; WIDGET_BUTTON W1 SELECT=0; WIDGET_BUTTON W2 SELECT=1");
}

// Cursor changes asked for during a drag, in order. The drag test clears the list before each of
// its two recorded parts.
std::vector<int> g_cursor_requests;
void record_cursor(int request) { g_cursor_requests.push_back(request); }

TEST_F(WidgetActions, DragsOverADrawWidget) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=50, drop_events=1)"
                " & wa_w2 = widget_button(wa_b, value='source') & wa_w3 = widget_draw(wa_b, xsize=10, ysize=10)" +
                std::string(kRealize)),
            1);
  g_cursor_requests.clear();
  KWO_GuiCursorSink = record_cursor;
  KWO_WIN_DRAG_STATE *d = KWO_WinDragState;
  KWO_WinDragReset();
  EXPECT_EQ(d->position, 16);
  // Starts a drag by hand: this bit marks one in progress, and the source below becomes the
  // DRAG_ID of the drop event.
  d->flags |= 0x1;
  d->source = rec_of("W2");
  // Over a widget that takes no drops, then over the target.
  act(at("W3", KWO_GA_DRAG_MOVE, 1, 1));
  act(at("W1", KWO_GA_DRAG_MOVE, 10, 5));
  EXPECT_EQ(d->target, rec_of("W1"));
  // The drag state keeps y from the bottom, as the drop event reports it: 49 - 5 = 44.
  EXPECT_EQ(d->y, 44);
  act(at("W1", KWO_GA_DROP, 10, 5));
  EXPECT_EQ(d->flags, 0u);
  EXPECT_EQ(d->position, 16) << "an ended drag is back in its reset state";
  KWO_GuiCursorSink = nullptr;
  // The refusing cursor comes from W3, which takes no drops, and the arrow from W1.
  EXPECT_EQ(g_cursor_requests, (std::vector<int>{KWO_GUI_CURSOR_NO, KWO_GUI_CURSOR_ARROW}));
  const std::string src = std::to_string(id_of("W2"));
  EXPECT_EQ(drain(), "WIDGET_DROP W1 DRAG_ID=" + src + " POSITION=1 X=10 Y=44 MODIFIERS=0");
  // An outside drop: refused with DROP_EVENTS=1 (widgets only), taken with 3.
  act(at("W1", KWO_GA_OUTSIDE_DROP, 3, 4));
  // A drop from outside has no source widget. Once it is allowed it is reported with DRAG_ID=0,
  // which is how a program tells the two apart.
  EXPECT_EQ(drain(), "");
  ASSERT_EQ(run("widget_control, wa_w1, set_drop_events = 3"), 1);
  act(at("W1", KWO_GA_OUTSIDE_DROP, 3, 4));
  EXPECT_EQ(drain(), "WIDGET_DROP W1 DRAG_ID=0 POSITION=1 X=3 Y=45 MODIFIERS=0");
  // An answer with copy shows the copy image, a plain one takes it off; 16
  // ends the drag; moves while DRAG_NOTIFY runs are ignored.
  // The answers come from W1's DRAG_NOTIFY routine (its UVALUE), asked at
  // the next wait point.
  ASSERT_EQ(run("widget_control, wa_w1, set_drag_notify = 'wa_uvalue_notify'"), 1);
  // The routine returns its widget's UVALUE, so setting that value decides the next answer. It has
  // no effect until KWO_WinDragServe runs the routine.
  auto answer = [](int v) { ASSERT_EQ(run("widget_control, wa_w1, set_uvalue = " + std::to_string(v)), 1); };
  g_cursor_requests.clear();
  KWO_GuiCursorSink = record_cursor;
  KWO_WinDragReset();
  d->flags |= 0x1;
  d->source = rec_of("W2");
  answer(9 | 2);  // 2 is the copy bit of a draw widget's routine
  act(at("W1", KWO_GA_DRAG_MOVE, 10, 5));
  // A move only notes that an answer is wanted; the interpreter runs here. Each move therefore
  // needs its own serve before the cursor can change.
  KWO_WinDragServe();
  answer(1);
  act(at("W1", KWO_GA_DRAG_MOVE, 11, 5));
  KWO_WinDragServe();
  // Pretends that the routine is running. The move to 12 must leave the state at 11, or the
  // position would change under the routine's feet.
  d->flags |= 0x4;
  answer(0);
  act(at("W1", KWO_GA_DRAG_MOVE, 12, 5));
  EXPECT_EQ(d->x, 11) << "ignored while DRAG_NOTIFY runs";
  d->flags &= ~0x4u;
  answer(16);
  act(at("W1", KWO_GA_DRAG_MOVE, 12, 5));
  EXPECT_EQ(d->flags & 0x1, 0x1u) << "the answer is not known before the wait point";
  KWO_WinDragServe();
  EXPECT_EQ(d->flags, 0u) << "16 ends the drag";
  KWO_GuiCursorSink = nullptr;
  // Back to the default handling, so the cancelled drag below doesn't depend on the last answer,
  // which would end it by itself.
  ASSERT_EQ(run("widget_control, wa_w1, set_drag_notify = '<default>'"), 1);
  EXPECT_EQ(g_cursor_requests, (std::vector<int>{KWO_GUI_CURSOR_ARROW, KWO_GUI_CURSOR_COPY_ON, KWO_GUI_CURSOR_COPY_OFF}));
  EXPECT_EQ(drain(), "");
  // A cancelled drag drops nothing.
  KWO_WinDragReset();
  d->flags |= 0x1;
  act(at("W1", KWO_GA_DRAG_MOVE, 10, 5));
  act(Act{"W1", KWO_GA_DRAG_CANCEL});
  // The cancel has already ended the drag, so this drop finds none in progress and queues nothing.
  act(at("W1", KWO_GA_DROP, 10, 5));
  EXPECT_EQ(drain(), "");
}

TEST_F(WidgetActions, UnknownAndUnrealizedTargetsAreRefused) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_button(wa_b, value='a')"), 1);
  // The setup leaves out the realize step, so the widget exists but can't take user actions yet.
  EXPECT_EQ(act(click("W1")), 0) << "not realized";
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_CLICK;
  g.widget = 999999;
  EXPECT_EQ(KWO_GuiAction(&g), 0);
  // With the widget at 0 the window number is what names the target, and this one belongs to no
  // window.
  g.widget = 0;
  g.window = 123456789;
  EXPECT_EQ(KWO_GuiAction(&g), 0);
  EXPECT_EQ(KWO_GuiAction(nullptr), 0);
}

TEST_F(WidgetActions, WindowDeviceWindowsTakeActions) {
  ASSERT_EQ(run("set_plot, 'WIN' & window, 5, xsize=100, ysize=80"), 1);
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_RESIZE;
  g.window = KWO_GUI_WIN_WINDOW(5);
  g.width = 120;
  g.height = 90;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
  // The resize must reach the device's own size fields, which plotting code reads, and not only
  // the window.
  ASSERT_EQ(run("wa_size = long([!d.x_size, !d.y_size])"), 1);
  KWO_VARIABLE *v = KWO_GetVarAddr("WA_SIZE");
  ASSERT_NE(v, nullptr);
  const auto *s = reinterpret_cast<const KWO_LONG *>(v->value.arr->data);
  EXPECT_EQ(s[0], 120);
  EXPECT_EQ(s[1], 90);
  // The same action is sent again with only the kind changed, so it still names window 5.
  g.kind = KWO_GA_CLOSE;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
  ASSERT_EQ(run("wa_win = !d.window"), 1);
  // With its only window closed, the device reports -1 as the current window.
  EXPECT_EQ(KWO_LongScalar(KWO_GetVarAddr("WA_WIN")), -1);
  g.window = KWO_GUI_WIN_WINDOW(31);  // no such window
  EXPECT_EQ(KWO_GuiAction(&g), 0);
}

TEST_F(WidgetActions, ADrawWidgetsWindowPassesActionsOn) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_draw(wa_b, xsize=100, ysize=80, /button_events,"
                " keyboard_events=1)" + std::string(kRealize) + " & set_plot, 'WIN' & window, 6, xsize=100, ysize=80"),
            1);
  // Ties the plain window 6 to W1. From here on actions on that window are answered with the
  // widget's events.
  KWO_GuiWinBindWidget(6, id_of("W1"));
  press_and_key(6);
  // The press at y=9 becomes 79 - 9 = 70. The key carries no position and shows Y=79; 122 is the
  // code of "z".
  EXPECT_EQ(drain(), "WIDGET_DRAW W1 TYPE=0 X=3 Y=70 PRESS=1 RELEASE=0 CLICKS=1 MODIFIERS=0 CH=0 KEY=0; "
                     "WIDGET_DRAW W1 TYPE=5 X=0 Y=79 PRESS=1 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=122 KEY=0");
  ASSERT_EQ(run("wdelete, 6"), 1);
  // The link has to go with the window, since a later window may reuse the number 6 and would
  // otherwise send its actions to W1.
  EXPECT_EQ(KWO_GuiWinWidget(6), 0u) << "a deleted window forgets its widget";
}


// The window object of a GRAPHICS_LEVEL=2 draw widget: the screen paints
// the window's picture as the widget (the same pixels as IMAGE_DATA), and
// actions on that picture are the widget's events.
TEST_F(WidgetActions, AnObjectGraphicsDrawWidgetsWindowIsTheWidget) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_draw(wa_b, graphics_level=2, xsize=100, ysize=80,"
                " /button_events, keyboard_events=1, /expose_events)" +
                std::string(kRealize) +
                " & widget_control, wa_w1, get_value=wa_o & wa_v = obj_new('KWOgrView', color=[0,0,80])"
                " & wa_m = obj_new('KWOgrModel') & wa_v->add, wa_m"
                " & wa_m->add, obj_new('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], color=[255,200,0])"
                " & wa_o->draw, wa_v & wa_o->getproperty, image_data=wa_img"),
            1);
  WIDGET_REC *w = rec_of("W1");
  ASSERT_NE(w, nullptr);
  const int index = KWO_GuiViewDrawIndex(w->main_window);
  ASSERT_GE(index, 0);
  // This bit in the index sets object-graphics pictures apart from the numbered windows of the
  // window device, so both can be addressed through the same window field.
  EXPECT_NE(static_cast<uint32_t>(index) & KWO_GUI_OG_BIT, 0u) << "an object-graphics picture";
  EXPECT_EQ(KWO_GuiOgWidget(index), id_of("W1"));

  // What the screen paints: BGRA rows bottom-up; IMAGE_DATA is RGB rows bottom-up.
  int pw = 0, ph = 0, pitch = 0;
  const unsigned char *px = KWO_DsWinScreenRaster(index, &pw, &ph, &pitch);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(pw, 100);
  ASSERT_EQ(ph, 80);
  KWO_VARIABLE *img = KWO_GetVarAddr("WA_IMG");
  ASSERT_NE(img, nullptr);
  ASSERT_TRUE(img->flags & VAR_ARRAY);
  const UCHAR *rgb = img->value.arr->data;
  int differ = 0;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      // Pitch counts pixels here, not bytes, and may differ from the width; hence the
      // multiplication by 4 after adding x. IMAGE_DATA has no padding and steps by the width and 3
      // bytes.
      const unsigned char *p = px + (static_cast<size_t>(y) * pitch + x) * 4;
      const UCHAR *q = rgb + (static_cast<size_t>(y) * pw + x) * 3;
      // The channel order is reversed between the two, so byte 2 is compared with byte 0. The
      // fourth screen byte has no partner and is left out. Each differing pixel counts once.
      differ += p[2] != q[0] || p[1] != q[1] || p[0] != q[2];
    }
  EXPECT_EQ(differ, 0) << "the widget shows the window object's picture";

  press_and_key(index);
  KWO_GUI_ACTION g{};
  g.kind = KWO_GA_EXPOSE;
  g.window = KWO_GUI_WIN_WINDOW(index);
  g.width = 10;
  g.height = 10;
  EXPECT_EQ(KWO_GuiAction(&g), 1);
  EXPECT_EQ(drain(), "WIDGET_DRAW W1 TYPE=0 X=3 Y=70 PRESS=1 RELEASE=0 CLICKS=1 MODIFIERS=0 CH=0 KEY=0; "
                     "WIDGET_DRAW W1 TYPE=5 X=0 Y=79 PRESS=1 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=122 KEY=0; "
                     "WIDGET_DRAW W1 TYPE=4 X=0 Y=0 PRESS=0 RELEASE=0 CLICKS=0 MODIFIERS=0 CH=0 KEY=0");

  // Despite its name, wa_gone holds what obj_valid returns, so 0 is the wanted result. The view
  // isn't part of the widget tree and is destroyed by its own statement.
  ASSERT_EQ(run("widget_control, wa_b, /destroy & wa_gone = obj_valid(wa_o) & obj_destroy, wa_v"), 1);
  EXPECT_EQ(KWO_GuiOgWidget(index), 0u) << "the destroyed widget's window forgets it";
  KWO_VARIABLE *gone = KWO_GetVarAddr("WA_GONE");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(KWO_LongScalar(gone), 0) << "the window object went with the widget";
}

// What the screen paints of a property sheet: the header cell of the
// component, then per shown property its name and value; the selected row
// in the highlight state.
TEST_F(WidgetActions, PropertySheetPaintList) {
  ASSERT_EQ(run("wa_p = obj_new('KWOgrPolygon', [0,1,0], [0,0,1], name='tri', /register_properties)"
                " & wa_b = widget_base() & wa_w1 = widget_propertysheet(wa_b, value=wa_p, scr_xsize=300, scr_ysize=400)"
                " & widget_control, wa_w1, propertysheet_setselected='NAME'" + std::string(kRealize)),
            1);
  WIDGET_REC *w = rec_of("W1");
  ASSERT_NE(w, nullptr);
  // Asks for what is shown in an area of 300 by 400, the size the sheet was made with.
  const KWO_GRID_PAINT *p = KWO_GridShownList(w->main_window, 0, 0, 300, 400);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->kind, KWO_GP_PROPSHEET) << p->width << "x" << p->height;
  EXPECT_GT(p->height, 100) << p->width << "x" << p->height;
  std::string got;
  // The first six cells are the header row and two property rows. Each is written as column, row
  // and text, with a star when selected; a null text becomes empty.
  for (KWO_LONG i = 0; i < p->ncells && i < 6; ++i)
    got += std::to_string(p->cells[i].col) + "," + std::to_string(p->cells[i].row) + "," +
           (p->cells[i].text ? p->cells[i].text : "") + ((p->cells[i].state & KWO_GP_SELECTED) ? "*" : "") + ";";
  // Column -1 holds the property names and row -1 the header, so the corner is -1,-1. Selecting
  // NAME marks both cells of its row, and Description has no value yet.
  EXPECT_EQ(got, "-1,-1,;0,-1,tri;-1,0,Name*;0,0,tri*;-1,1,Description;0,1,;");
  // A value read again is what is painted; a component without a name is
  // headed by its position.
  ASSERT_EQ(run("wa_p->SetProperty, name='' & widget_control, wa_w1, refresh_property='NAME'"), 1);
  // Fetched again after the refresh instead of reusing the earlier list, since the pointer may no
  // longer describe what is shown.
  p = KWO_GridShownList(w->main_window, 0, 0, 300, 400);
  got.clear();
  for (KWO_LONG i = 0; i < p->ncells && i < 4; ++i)
    got += std::to_string(p->cells[i].col) + "," + std::to_string(p->cells[i].row) + "," +
           (p->cells[i].text ? p->cells[i].text : "") + ((p->cells[i].state & KWO_GP_SELECTED) ? "*" : "") + ";";
  EXPECT_EQ(got, "-1,-1,;0,-1,Component 1;-1,0,Name*;0,0,*;");
  ASSERT_EQ(run("widget_control, wa_b, /destroy & obj_destroy, wa_p"), 1);
}

// A property sheet over a component: a click chooses a row (one event), a
// committed value changes the cell and queues the change event; the same
// value again is no change; a read-only sheet takes no value.
TEST_F(WidgetActions, PropertySheetSelectAndChange) {
  ASSERT_EQ(run("wa_p = obj_new('KWOgrPolygon', [0,1,0], [0,0,1], name='tri', shininess=40.0, /register_properties)"
                " & wa_b = widget_base() & wa_w1 = widget_propertysheet(wa_b, value=wa_p)" +
                std::string(kRealize) + " & wa_row = (where(wa_p->QueryProperty() eq 'SHININESS'))[0]"),
            1);
  // The row is found by name in the component's own property order, so the test doesn't depend on
  // how many properties come before SHININESS.
  const int row = static_cast<int>(KWO_LongScalar(KWO_GetVarAddr("WA_ROW")));
  ASSERT_GE(row, 0);
  Act pick = with_index("W1", KWO_GA_CLICK, row, 0);
  EXPECT_EQ(act(pick), 1);
  Act value = text("W1", KWO_GA_TEXT, "12.5", row);
  EXPECT_EQ(act(value), 1);
  // The property holds 13 after the first commit. Sending "12.5" again lands on the same step, so
  // it is refused and queues no second event.
  EXPECT_EQ(act(value), 0) << "the same value is no change";
  Act bad = text("W1", KWO_GA_TEXT, "abc", row);
  EXPECT_EQ(act(bad), 0) << "no number";
  const char *read = "wa_e = '' & repeat begin & e = widget_event(wa_b, /nowait) & if e.id eq 0 then break"
                     " & wa_e += tag_names(e, /structure_name) + ' ' + e.identifier + ' '"
                     " + strtrim(fix(obj_valid(e.component) && e.component eq wa_p), 2) + ';' & endrep until 0";
  ASSERT_EQ(run(read), 1);
  // Two events for five actions sent so far would be too many to expect: the click gives the
  // selection and the first commit the change, while the repeated and the unreadable value leave
  // nothing. The 1 confirms that each event names the right component.
  EXPECT_EQ(string_var("WA_E"), "WIDGET_PROPSHEET_SELECT SHININESS 1;WIDGET_PROPSHEET_CHANGE SHININESS 1;");
  ASSERT_EQ(run("wa_v = widget_info(wa_w1, property_value='SHININESS')"), 1);
  EXPECT_EQ(KWO_GetVarAddr("WA_V")->value.d, 13.0) << "the committed value on its step of 1 (a tie goes up)";
  ASSERT_EQ(run("widget_control, wa_w1, editable=0"), 1);
  Act other = text("W1", KWO_GA_TEXT, "3", row);
  EXPECT_EQ(act(other), 0) << "a read-only sheet";
  ASSERT_EQ(run("widget_control, wa_b, /destroy & obj_destroy, wa_p"), 1);
}
}  // namespace

namespace {

// Tab and Shift+Tab move the focus along the base when tab mode is on;
// without it Tab is a key like any other.
TEST_F(WidgetActions, TabNavigationWithTabMode) {
  ASSERT_EQ(run("wa_b = widget_base() & wa_w1 = widget_text(wa_b, /editable)" + std::string(kRealize)), 1);
  // The result 0 tells the screen that the key wasn't used for navigation.
  EXPECT_EQ(act(key("W1", "Tab")), 0) << "tab mode off: Tab is any key";
  ASSERT_EQ(run("widget_control, wa_b, /destroy"), 1);
  ASSERT_EQ(run("wa_b = widget_base(tab_mode = 1) & wa_w1 = widget_text(wa_b, /editable)"
                " & wa_w2 = widget_button(wa_b, value='x')" + std::string(kRealize)),
            1);
  KWO_WinWidgetSetFocus(rec_of("W1"));
  EXPECT_EQ(act(key("W1", "Tab")), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W2"));
  EXPECT_EQ(act(key("W2", "Tab", 1, KWO_GA_MOD_SHIFT)), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W1"));
  // X11 sends this key name for Shift+Tab, so it has to go backwards even with no modifier given.
  EXPECT_EQ(act(key("W1", "ISO_Left_Tab")), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W2")) << "backwards from the first wraps round";
  // Neither widget asked for focus events, so moving the focus about leaves the queue empty.
  EXPECT_EQ(drain(), "");
}

// A focus the user moved on the screen is the model's focus: Tab goes on
// from there, and the focus leaving it leaves no widget focused.
TEST_F(WidgetActions, ScreenFocusIsTheModelsFocus) {
  ASSERT_EQ(run("wa_b = widget_base(tab_mode = 1) & wa_w1 = widget_text(wa_b, /editable)"
                " & wa_w2 = widget_text(wa_b, /editable) & wa_w3 = widget_button(wa_b, value='x')" +
                std::string(kRealize)),
            1);
  KWO_WinWidgetSetFocus(rec_of("W1"));
  EXPECT_EQ(act(Act{"W1", KWO_GA_FOCUS_OUT}), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), nullptr);
  EXPECT_EQ(act(Act{"W2", KWO_GA_FOCUS_IN}), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W2"));
  EXPECT_EQ(act(key("W2", "Tab")), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W3")) << "Tab goes on from the widget the user focused";
  // Screens may deliver the old widget's focus-out after the new one has the focus. Only a
  // focus-out of the widget that is focused may clear it, or the focus would be lost here.
  EXPECT_EQ(act(Act{"W2", KWO_GA_FOCUS_OUT}), 1);
  EXPECT_EQ(KWO_WinFocusWidget(), rec_of("W3")) << "a late focus-out of another widget changes nothing";
  // Empties the queue; the events themselves aren't part of this test.
  drain();
}

TEST_F(WidgetActions, ScrollIntoView) {
  ASSERT_EQ(run("wa_b = widget_base(/scroll, x_scroll_size=100, y_scroll_size=100) & wa_w1 = widget_base(wa_b)"
                " & wa_w2 = widget_button(wa_w1, value='far')" +
                std::string(kRealize)),
            1);
  WIDGET_REC *b = rec_of("B"), *w = rec_of("W2");
  // Geometry is written into the record by hand, so the result doesn't depend on how a layout
  // would size the button.
  w->xoffset = 150, w->yoffset = 10, w->xsize = 50, w->ysize = 20;
  KWO_LONG x = -1, y = -1;
  KWO_WinScrollIntoView(w);
  // The button ends at 150 + 50 = 200 and the visible width is 100 - 17 = 83, so x becomes 200 -
  // 83 = 117. Vertically it spans 10 to 30, already inside 83, and y stays 0.
  KWO_WinScrollPosition(b, &x, &y);
  // The far edge comes to the visible area's edge (100 less the 17 of a bar).
  EXPECT_EQ(x, 117);
  EXPECT_EQ(y, 0);
  // A widget wider than the base: its left edge at the base's left edge.
  w->xsize = 200;
  KWO_WinScrollIntoView(w);
  KWO_WinScrollPosition(b, &x, &y);
  EXPECT_EQ(x, 150);
  // A widget in view leaves the view.
  w->xoffset = 160, w->xsize = 20;
  // The view now spans 150 to 233 and the button 160 to 180, so nothing may move.
  KWO_WinScrollIntoView(w);
  KWO_WinScrollPosition(b, &x, &y);
  EXPECT_EQ(x, 150);
  // Inside a framed scrolling child base the border counts on all sides.
  ASSERT_EQ(run("wa_w3 = widget_base(wa_b, /scroll, frame=1, x_scroll_size=60, y_scroll_size=60)"
                " & wa_w4 = widget_button(wa_w3, value='in')" + std::string(kRealize)),
            1);
  WIDGET_REC *inner = rec_of("W3"), *v = rec_of("W4");
  v->xoffset = 0, v->yoffset = 100, v->xsize = 10, v->ysize = 10;
  KWO_WinScrollIntoView(v);
  KWO_WinScrollPosition(inner, &x, &y);
  EXPECT_EQ(x, 0);
  // The button's lower edge is at 100 + 10 = 110, and the visible height is 60 less the bar of 17
  // and the border of 1, which is 42. That makes 68.
  EXPECT_EQ(y, 110 - (60 - 17 - 1));
  KWO_WinScrollPosition(b, &x, &y);
  EXPECT_EQ(x, 150) << "only the first scrolling base moves";
}

TEST_F(WidgetActions, SliderThumbUnderThePointer) {
  struct {
    // The pointer less the grab offset is scaled by the track length to 0 to 10000: 50 of 100 is
    // 5000. 10 - 20 is negative and stops at 0, and 250 stops at 10000. A track of length 0 gives
    // 0 instead of a division by zero. 65000 gives 0 and not 10000, so a coordinate that large
    // counts as lying before the track.
    int coordinate, track, grab, want;
  } cases[] = {{50, 100, 0, 5000}, {10, 100, 20, 0}, {250, 100, 0, 10000}, {30, 0, 0, 0}, {65000, 100, 0, 0}};
  for (const auto &c : cases) {
    int pos = -1;
    EXPECT_EQ(KWO_WinSliderThumbPos(c.coordinate, c.track, c.grab, &pos), c.want) << c.coordinate;
  }
}

}  // namespace
