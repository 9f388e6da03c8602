// WIDGET_CONTROL and the toolkit lock: every refusal, an error inside a
// FUNC_GET_VALUE, PRO_SET_VALUE or KILL_NOTIFY routine, and a BAD_ID
// look-up leave the lock as it was before the statement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"
#include "widgets/table_model.h"
#include "widgets/widget_kw.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"

namespace {

// Directory that holds the compiled routines. SetUpTestSuite fills it once, SetUp reads it before
// each test, and TearDownTestSuite removes it.
std::string g_dir;

// Callbacks that the tests attach by name. The three "fails" routines raise an error through
// MESSAGE while WIDGET_CONTROL is still running. The two "creates" routines call a widget function
// with an xsize keyword of their own, so a nested creation runs inside the outer statement.
const char *kRoutines =
    "function wct_get_fails, id\n"
    "  message, 'get fails'\n"
    "  return, 0\n"
    "end\n"
    "pro wct_set_fails, id, value\n"
    "  message, 'set fails'\n"
    "end\n"
    "pro wct_kill_fails, id\n"
    "  message, 'kill fails'\n"
    "end\n"
    "pro wct_set_creates, id, value\n"
    "  x = widget_button(id, value = 'made', xsize = 5)\n"
    "end\n"
    "function wct_get_creates, id\n"
    "  x = widget_label(id, value = 'made', xsize = 6)\n"
    "  return, 1\n"
    "end\n";

// Initializes the session and writes the routine file once for the suite; widgets are cleared
// around each test. Tests address widgets by number, counting from 1 in order of creation, so an
// added or reordered creation shifts the ids they expect.
class WidgetControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // Must be a writable array: mkdtemp replaces the trailing X characters in place, and the
    // result is copied to g_dir.
    char tmpl[] = "/tmp/kwo_widgets_control_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    FILE *f = std::fopen((g_dir + "/wct_get_fails.pro").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRoutines, f);
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  void SetUp() override {
    // Clears leftovers first, because the ids used below hold only if numbering starts at 1 in
    // each test.
    KWO_WidgetDestroyAll(1);
    // One compile of the file defines all five routines, though it is named after the first alone.
    ASSERT_EQ(KWO_ExecuteStr((".compile " + g_dir + "/wct_get_fails.pro").c_str()), 1);
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

TEST_F(WidgetControl, ErrorsLeaveTheLockAsItWas) {
  ASSERT_EQ(KWO_ExecuteStr("b = widget_base(/column) & x = widget_button(b, value = 'x')"), 1);
  ASSERT_EQ(KWO_ExecuteStr("g = widget_button(b, value = 'g', func_get_value = 'wct_get_fails')"), 1);
  ASSERT_EQ(KWO_ExecuteStr("s = widget_button(b, value = 's', pro_set_value = 'wct_set_fails')"), 1);
  ASSERT_EQ(KWO_ExecuteStr("k = widget_base(/column) & kc = widget_label(k, value = 'k')"), 1);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, kc, kill_notify = 'wct_kill_fails'"), 1);
  // Statements are compared with this depth, so the test asks for balance and not for a particular
  // number.
  const int before = KWO_WinWidgetLockDepth();
  // Covers refused keywords and an unknown id, then errors from inside callbacks: g fails while
  // getting, s while setting. Destroying k reaches the KILL_NOTIFY routine of its child kc.
  const char *failing[] = {
      "widget_control, x, xsize = -1",
      "widget_control, x, send_event = {id: 0L, top: 0L, handler: 0L}",
      "widget_control, 99999, /realize",
      "widget_control, x, /dynamic_resize",
      "widget_control, g, get_value = v",
      "widget_control, s, set_value = 1",
      "widget_control, x, get_value = v",
      "widget_control, k, /destroy",
  };
  for (const char *stmt : failing) {
    KWO_ExecuteStr(stmt);  // refused
    EXPECT_EQ(KWO_WinWidgetLockDepth(), before) << stmt;
  }
  // The session goes on: the widgets answer again.
  EXPECT_EQ(KWO_ExecuteStr("widget_control, x, set_uvalue = 1, bad_id = bad"), 1);
  // A successful statement with BAD_ID must balance the lock too.
  EXPECT_EQ(KWO_WinWidgetLockDepth(), before);
}

// Uses EXPECT because the ASSERT macros need a function returning void. Callers dereference the
// result at once, so the id must exist.
WIDGET_REC *rec(KWO_ULONG id) {
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id);
  EXPECT_NE(w, nullptr) << "widget " << id;
  return w;
}

// A FUNC_GET_VALUE or PRO_SET_VALUE routine that creates widgets leaves the
// keyword records of the statement as they were.
TEST_F(WidgetControl, ValueRoutinesKeepTheKeywordRecords) {
  ASSERT_EQ(KWO_ExecuteStr("b = widget_base(/column, pro_set_value = 'wct_set_creates', "
                           "func_get_value = 'wct_get_creates')"),
            1);
  // Marker values that differ from the 5 and 6 the routines pass as xsize, so a nested creation
  // that wrote through to the outer records would show.
  KWO_WidgetKw.xsize = 77;
  KWO_WidgetCreateKw.units = 3;
  ASSERT_EQ(KWO_ExecuteStr("widget_control, b, set_value = 1, get_value = v"), 1);
  EXPECT_EQ(KWO_WidgetKw.xsize, 77);
  EXPECT_EQ(KWO_WidgetCreateKw.units, 3);
  // The base is 1, so the widgets made by the two routines are 2 and 3; id 3 exists only if both
  // ran.
  EXPECT_NE(KWO_WidgetHashFind(nullptr, 3), nullptr) << "both routines made their widget";
  EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
}

// What WIDGET_CONTROL leaves in the records: state and option bits, the
// requested geometry with units, colours, realize.
TEST_F(WidgetControl, RecordsTakeTheKeywords) {
  ASSERT_EQ(KWO_ExecuteStr("b = widget_base(/column) & x = widget_button(b, value = 'x')"), 1);       // 1, 2
  ASSERT_EQ(KWO_ExecuteStr("t = widget_text(b) & d = widget_draw(b) & f = widget_base()"), 1);       // 3, 4, 5
  ASSERT_EQ(KWO_ExecuteStr("c = widget_label(f, value = 'c') & g = widget_table(b, value = findgen(3, 2))"), 1);  // 6, 7
  ASSERT_EQ(KWO_ExecuteStr("widget_control, x, /managed, update = 0, /delay_destroy, /dynamic_resize, "
                           "/context_events, /pushbutton_events"),
            1);
  // The statement names button x, yet these three bits belong in the record of its top-level base.
  // UPDATE_OFF is inverted: update = 0 sets it and update = 1 clears it.
  const uint64_t top_bits = KWO_WSTATE_MANAGED | KWO_WSTATE_UPDATE_OFF | KWO_WSTATE_DELAY_DESTROY;
  EXPECT_EQ(rec(1)->state & top_bits, top_bits) << "bits of the top-level base";
  EXPECT_EQ(rec(2)->state & top_bits, 0u) << "not of the widget";
  EXPECT_TRUE(rec(2)->state & KWO_WSTATE_DYNAMIC_RESIZE);
  EXPECT_TRUE(rec(2)->options & 0x10000000ULL) << "context events";
  EXPECT_TRUE(rec(2)->options & 0x8000000000ULL) << "push-button events";
  ASSERT_EQ(KWO_ExecuteStr("widget_control, x, update = 1, pushbutton_events = 0, managed = 0"), 1);
  EXPECT_EQ(rec(1)->state & (KWO_WSTATE_MANAGED | KWO_WSTATE_UPDATE_OFF), 0u);
  EXPECT_FALSE(rec(2)->options & 0x8000000000ULL);
  // Draw events: keyboard 2 sets the release bit and clears the key bit.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, d, /draw_motion_events, draw_keyboard_events = 1"), 1);
  // The mask joins three bits: 0x2 for motion, 0x800000000 for keys and 0x1000000000 for releases.
  // Here motion and keys are set.
  EXPECT_EQ(rec(4)->options & 0x1800000002ULL, 0x800000002ULL);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, d, draw_keyboard_events = 2, draw_motion_events = 0"), 1);
  // Only the release bit is left: value 2 swapped it for the key bit, and motion was switched off.
  EXPECT_EQ(rec(4)->options & 0x1800000002ULL, 0x1000000000ULL);
  // Text: editable and all events; colours.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, /editable, /all_text_events, background_color = [1, 2, 3]"), 1);
  EXPECT_EQ(rec(3)->options & 0xC00, 0xC00u);
  ASSERT_NE(rec(3)->native, nullptr);
  EXPECT_EQ(rec(3)->native->colors.bg_given, 1);
  EXPECT_EQ(rec(3)->native->colors.bg[2], 3);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, editable = 0"), 1);
  // Of the pair 0xC00, clearing editable drops 0x400 and leaves the all-events bit 0x800.
  EXPECT_EQ(rec(3)->options & 0xC00, 0x800u);
  // Geometry: units scale buttons, not texts; a top-level base takes a
  // negative offset, a child in a base without layout gets 0.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, x, xsize = 2, units = 1"), 1);
  // Units 1 means inches at 96 pixels each, so 2 becomes 192.
  EXPECT_EQ(rec(2)->req_xsize, 192);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, t, xsize = 2, units = 1"), 1);
  EXPECT_EQ(rec(3)->req_xsize, 2);
  ASSERT_EQ(KWO_ExecuteStr("widget_control, f, xoffset = -10 & widget_control, c, xoffset = -10, yoffset = 4"), 1);
  EXPECT_EQ(rec(5)->req_xoffset, -10);
  // The child's -10 becomes 0, while its positive yoffset of 4 is kept.
  EXPECT_EQ(rec(6)->req_xoffset, 0);
  EXPECT_EQ(rec(6)->req_yoffset, 4);
  // A table's column width in inches.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, g, column_widths = 1, units = 1, use_table_select = [0, 0, 0, 0]"), 1);
  ASSERT_NE(rec(7)->native, nullptr);
  // The selection covers only cell 0, 0, so column 0 takes the width: 1 inch gives 96 pixels.
  EXPECT_EQ(kwo::widgets::TableGetColumnWidth(rec(7)->native->table, 0), 96);
  // Realize marks the whole tree, from its top-level base.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, x, /realize"), 1);
  EXPECT_TRUE(rec(1)->state & KWO_WSTATE_REALIZED);
  EXPECT_TRUE(rec(7)->state & KWO_WSTATE_REALIZED);
  // Base f is a separate tree, so realizing through x leaves it alone.
  EXPECT_FALSE(rec(5)->state & KWO_WSTATE_REALIZED);
  // TLB_KILL_REQUEST_EVENTS on a top-level base.
  ASSERT_EQ(KWO_ExecuteStr("widget_control, f, /tlb_kill_request_events"), 1);
  EXPECT_TRUE(rec(5)->state & KWO_WSTATE_TLB_KILL_REQUEST);
}

}  // namespace
