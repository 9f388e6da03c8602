// What the presenter reads of controls (wintoolkit/gview_controls.h): the
// kind of GTK widget each control window becomes, its state, the text and
// selection a text holds and the widget's font, for realized widgets made
// in the session.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/gui_view.h"
#include "widgets/widget.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/gview_controls.h"
#include "wintoolkit/vwindows.h"

namespace {

// The tests take a result of 1 to mean that every statement in the string ran.
int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

// The variable holds a widget id as a number, which is looked up to get the record. A variable
// that does not exist gives null, so callers check the result before using it.
WIDGET_REC *rec_of(const char *var) {
  KWO_VARIABLE *v = KWO_GetVarAddr(var);
  return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
}

// EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a value.
// After a failed read the test therefore goes on with whatever the call left in the view.
KWO_GUI_CONTROL_VIEW view_of(KWO_WINDOW window) {
  KWO_GUI_CONTROL_VIEW v;
  EXPECT_EQ(KWO_GuiViewControl(window, &v), 1) << "window " << window;
  return v;
}

class GuiViewControls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // The toolkit is initialised before any widget call. Leftover widgets are then destroyed, and
  // retall brings the interpreter back to its main level, so a test that stopped inside a routine
  // does not affect the next one.
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    run("retall");
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
  // The statements must store the top base in gv_b, which is realized here, and the widget under
  // test in gv_w, whose record is returned. Everything runs as one line joined by " & ". A failed
  // run is reported but does not stop the test, so callers still check for null.
  WIDGET_REC *realized(const std::string &statements) {
    EXPECT_EQ(run(statements + " & widget_control, gv_b, /realize"), 1) << statements;
    return rec_of("GV_W");
  }
};

TEST_F(GuiViewControls, ButtonKinds) {
  struct Case {
    const char *name, *statements;
    int kind, checked;
  };
  // The same widget_button call gives different kinds: an exclusive base makes a radio button, a
  // nonexclusive one a check box, and /menu a menu button.
  const Case cases[] = {
      {"push", "gv_b = widget_base() & gv_w = widget_button(gv_b, value = 'Push')", KWO_GVC_PUSH, 0},
      {"radio, set", "gv_b = widget_base(/exclusive) & gv_w = widget_button(gv_b, value = 'R') & "
                     "widget_control, gv_w, /set_button", KWO_GVC_RADIO, 1},
      {"check", "gv_b = widget_base(/nonexclusive) & gv_w = widget_button(gv_b, value = 'C')", KWO_GVC_CHECK, 0},
      {"menu button", "gv_b = widget_base() & gv_w = widget_button(gv_b, value = 'M', /menu) & "
                      "gv_i = widget_button(gv_w, value = 'item')", KWO_GVC_MENU, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WIDGET_REC *w = realized(c.statements);
    ASSERT_NE(w, nullptr);
    const KWO_GUI_CONTROL_VIEW v = view_of(w->main_window);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.checked, c.checked);
    EXPECT_EQ(v.bitmap, 0);
    // SetUp runs once per test, not per case, so each case clears its own widgets before the next
    // reuses gv_b and gv_w.
    KWO_WidgetDestroyAll(1);
  }
}

TEST_F(GuiViewControls, BitmapButtonGreyedWhileInsensitive) {
  // The array is 20 by 16 pixels with three colour planes. Adding 9b keeps it of byte type and
  // sets every sample to 9.
  WIDGET_REC *w = realized("gv_b = widget_base() & gv_w = widget_button(gv_b, value = bytarr(20, 16, 3) + 9b)");
  ASSERT_NE(w, nullptr);
  KWO_GUI_CONTROL_VIEW v = view_of(w->main_window);
  EXPECT_EQ(v.bitmap, 1);
  EXPECT_EQ(v.picture.width, 20);
  EXPECT_EQ(v.picture.height, 16);
  ASSERT_NE(v.picture.bits, nullptr);
  // The greyed picture is there even while the button is sensitive; greyed_now alone changes when
  // sensitivity does.
  ASSERT_NE(v.greyed.bits, nullptr);
  EXPECT_EQ(v.greyed_now, 0);
  ASSERT_EQ(run("widget_control, gv_w, sensitive = 0"), 1);
  // A view is a snapshot, so it is read again after each change of state.
  v = view_of(w->main_window);
  EXPECT_EQ(v.greyed_now, 1);
}

TEST_F(GuiViewControls, LabelsAndSliderPieces) {
  WIDGET_REC *l = realized("gv_b = widget_base(/column) & gv_w = widget_label(gv_b, value = 'L', /sunken_frame) & "
                           "gv_s = widget_slider(gv_b, minimum = 0, maximum = 100, value = 25, title = 'T', /drag)");
  ASSERT_NE(l, nullptr);
  KWO_GUI_CONTROL_VIEW v = view_of(l->main_window);
  EXPECT_EQ(v.kind, KWO_GVC_LABEL);
  EXPECT_EQ(v.sunken, 1);
  WIDGET_REC *s = rec_of("GV_S");
  ASSERT_NE(s, nullptr);
  v = view_of(s->main_window);
  EXPECT_EQ(v.kind, KWO_GVC_SLIDER);
  // The thumb is a scaled position, not the value: 25 on the range 0 to 100 reads 2500, and 40
  // reads 4000 further down.
  EXPECT_EQ(v.thumb, 2500);
  EXPECT_EQ(v.press_events, 1);  // DRAG
  // The title and the value are label windows of their own, reached through the slider's window; a
  // handle of 0 would mean there is none.
  for (KWO_WINDOW piece : {KWO_WinPropGetSliderTitleLabel(s->main_window), KWO_WinPropGetSliderValueLabel(s->main_window)}) {
    ASSERT_NE(piece, 0u);
    EXPECT_EQ(view_of(piece).kind, KWO_GVC_LABEL);
  }
  // Values set after realize are the windows' texts.
  ASSERT_EQ(run("widget_control, gv_w, set_value = 'New' & widget_control, gv_s, set_value = 40"), 1);
  EXPECT_STREQ(KWO_WinVWindowGet(l->main_window)->title, "New");
  EXPECT_STREQ(KWO_WinVWindowGet(KWO_WinPropGetSliderValueLabel(s->main_window))->title, "40");
  EXPECT_EQ(view_of(s->main_window).thumb, 4000);
  // The slider's labels were measured in the default widget font.
  double em = 0;
  int32_t weight = 0, italic = 0;
  char family[64];
  ASSERT_EQ(KWO_GuiViewFont(KWO_WinPropGetSliderTitleLabel(s->main_window), family, sizeof family, &em, &weight, &italic), 1);
  EXPECT_STREQ(family, "DejaVu Sans");
  EXPECT_NEAR(em, 12.0, 0.01);
  EXPECT_EQ(weight, 400);
}

TEST_F(GuiViewControls, TextHoldsItsEditsAndSelection) {
  WIDGET_REC *w = realized("gv_b = widget_base() & gv_w = widget_text(gv_b, value = ['ab', 'cd'], ysize = 3, /editable)");
  ASSERT_NE(w, nullptr);
  KWO_GUI_CONTROL_VIEW v = view_of(w->main_window);
  EXPECT_EQ(v.kind, KWO_GVC_TEXT);
  EXPECT_EQ(v.multi_line, 1);
  EXPECT_EQ(v.editable, 1);
  // Every line ends in a newline, the last included, so two lines of two characters make six. The
  // string is built from the stated length, not from a terminator.
  EXPECT_EQ(std::string(v.text, v.text_length), "ab\ncd\n");
  // An edit by the rules reaches what the control holds.
  KWO_GUI_ACTION a{};
  // The other fields stay zero from the initialiser. The caret starts at offset 0, so "x" goes
  // before "ab", and the empty selection at 1 is the caret just after it.
  a.kind = KWO_GA_TEXT;
  a.widget = w->id;
  a.text = "x";
  ASSERT_EQ(KWO_GuiAction(&a), 1);
  v = view_of(w->main_window);
  EXPECT_EQ(std::string(v.text, v.text_length), "xab\ncd\n");
  EXPECT_EQ(v.sel_start, 1u);
  EXPECT_EQ(v.sel_end, 1u);
  // Joining the lines with '|' shows their number as well: the final newline adds no empty third
  // element, which would have given "xab|cd|".
  ASSERT_EQ(run("widget_control, gv_w, get_value = gv_v & gv_s = strjoin(gv_v, '|')"), 1);
  KWO_VARIABLE *got = KWO_GetVarAddr("GV_S");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got->value.str.s, static_cast<size_t>(got->value.str.slen)), "xab|cd");
}

TEST_F(GuiViewControls, TextAlignmentAndWrap) {
  WIDGET_REC *w = realized("gv_b = widget_base() & gv_w = widget_text(gv_b, value = 'r', alignment = 2) & "
                           "gv_t = widget_text(gv_b, value = 'w', ysize = 3, /wrap)");
  ASSERT_NE(w, nullptr);
  KWO_GUI_CONTROL_VIEW v = view_of(w->main_window);
  EXPECT_EQ(v.align, 2);
  EXPECT_EQ(v.wrap, 0);
  v = view_of(rec_of("GV_T")->main_window);
  // With no alignment keyword the view reports 1, not 0.
  EXPECT_EQ(v.align, 1);
  EXPECT_EQ(v.wrap, 1);
  EXPECT_EQ(v.editable, 0);
}

TEST_F(GuiViewControls, FontsAndWidthsAreTheModels) {
  WIDGET_REC *w = realized("gv_b = widget_base() & gv_w = widget_button(gv_b, value = 'Serif', "
                           "font = 'DejaVu Serif*Bold*-16')");
  ASSERT_NE(w, nullptr);
  const KWO_GUI_CONTROL_VIEW v = view_of(w->main_window);
  EXPECT_STREQ(v.family, "DejaVu Serif");
  EXPECT_NEAR(v.em_px, 16.0, 0.01);
  EXPECT_EQ(v.weight, 700);
  EXPECT_EQ(v.italic, 0);
  const int width = KWO_GuiViewTextWidth(w->main_window, "Serif");
  EXPECT_GT(width, 0);
  // The same text in the default font is narrower than in 16 pixels bold.
  KWO_WIN_TEXTMETRIC m;
  int plain = 0, height = 0;
  KWO_WinTextExtent(&m, "Serif", nullptr, &plain, &height);
  EXPECT_GT(width, plain);
  // Window 0 has no control: the width is -1, which cannot be mistaken for a real width, and the
  // view call returns 0 but still sets the kind.
  EXPECT_EQ(KWO_GuiViewTextWidth(0, "x"), -1);
  KWO_GUI_CONTROL_VIEW none;
  EXPECT_EQ(KWO_GuiViewControl(0, &none), 0);
  EXPECT_EQ(none.kind, KWO_GVC_NONE);
}

TEST_F(GuiViewControls, ColoursOfTextsAndLabels) {
  WIDGET_REC *w = realized("gv_b = widget_base() & gv_w = widget_label(gv_b, value = 'L', background_color = [1, 2, 3]) & "
                           "gv_t = widget_text(gv_b) & gv_u = widget_button(gv_b, value = 'B')");
  ASSERT_NE(w, nullptr);
  // Starting at -1 shows that a later 0 was written by the call.
  int32_t fg_given = -1, bg_given = -1;
  uint8_t fg[3], bg[3];
  ASSERT_EQ(KWO_GuiViewColors(w->main_window, &fg_given, fg, &bg_given, bg), 1);
  EXPECT_EQ(fg_given, 0);
  EXPECT_EQ(bg_given, 1);
  EXPECT_EQ(bg[0], 1);
  EXPECT_EQ(bg[2], 3);
  ASSERT_EQ(run("widget_control, gv_w, foreground_color = [9, 8, 7]"), 1);
  ASSERT_EQ(KWO_GuiViewColors(w->main_window, &fg_given, fg, &bg_given, bg), 1);
  EXPECT_EQ(fg_given, 1);
  EXPECT_EQ(fg[0], 9);
  // No colours given, or not a text or label: none.
  EXPECT_EQ(KWO_GuiViewColors(rec_of("GV_T")->main_window, &fg_given, fg, &bg_given, bg), 0);
  EXPECT_EQ(KWO_GuiViewColors(rec_of("GV_U")->main_window, &fg_given, fg, &bg_given, bg), 0);
  // The foreground flag was 1 before these two calls, so a call that returns 0 still clears the
  // flags.
  EXPECT_EQ(fg_given + bg_given, 0);
}

}  // namespace
