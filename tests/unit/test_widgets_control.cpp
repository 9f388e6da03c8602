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
#include "wintoolkit/wtk_headless.h"

namespace {

std::string g_dir;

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
    "end\n";

class WidgetControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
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
    KWO_WidgetDestroyAll(1);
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
  const int before = KWO_WinWidgetLockDepth();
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
  EXPECT_EQ(KWO_WinWidgetLockDepth(), before);
}

}  // namespace
