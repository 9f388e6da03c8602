// The browser widget's host side without a browser: the events the module
// queues through KWO_WidgetBrowser_Message become the documented structures,
// the stored value answers before realize, and the operations of a browser
// that has no page do nothing.
#include <gtest/gtest.h>

#include <string>

#include "kwo.h"
#include "kwo/registry.h"
#include "kwo/widgets.h"
#include "kwo_test_env.h"
#include "wintoolkit/wtk_native.h"

namespace {

class WidgetBrowser : public kwo_test::Session {
 protected:
  void SetUp() override {
    ASSERT_EQ(KWO_ExecuteStr("wb_base = widget_base() & wb_w = widget_browser(wb_base)"), 1);
    KWO_VARIABLE *v = KWO_GetVarAddr("WB_W");
    ASSERT_NE(v, nullptr);
    w = KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v)));
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override { KWO_ExecuteStr("widget_control, wb_base, /destroy"); }
  // Runs the statements, then answers what the variable WB_OUT prints as.
  std::string eval(const std::string &statements) {
    EXPECT_EQ(KWO_ExecuteStr(statements.c_str()), 1) << statements;
    KWO_VARIABLE *v = KWO_GetVarAddr("WB_OUT");
    if (!v || v->type != TYP_STRING) return "<not a string>";
    return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : "";
  }
  WIDGET_REC *w = nullptr;
};

TEST_F(WidgetBrowser, EventsOfEveryKind) {
  KWO_WidgetBrowser_Message(w, 2, "http://x/");
  KWO_WidgetBrowser_Message(w, 3, "http://bad/", -105, "net::ERR_NAME_NOT_RESOLVED");
  KWO_WidgetBrowser_Message(w, 8, "hello", "http://x/a.js", 42);
  KWO_WidgetBrowser_Message(w, 10, "f.zip", "http://x/f.zip", 7);
  KWO_WidgetBrowser_Message(w, 12, "ignored");
  const char *fetch = "ev = widget_event(wb_w, /nowait) & wb_out = tag_names(ev, /structure_name) + ' ' + strtrim(ev.type, 2) + ' ' + ev.value";
  EXPECT_EQ(eval(fetch), "WIDGET_BROWSER 2 http://x/");
  EXPECT_EQ(eval(std::string(fetch) + " + ' ' + strtrim(ev.code, 2) + ' ' + ev.text"),
            "WIDGET_BROWSER_ERROR 3 http://bad/ -105 net::ERR_NAME_NOT_RESOLVED");
  EXPECT_EQ(eval(std::string(fetch) + " + ' ' + ev.source + ' ' + strtrim(ev.line, 2)"),
            "WIDGET_BROWSER_CONSOLE 8 hello http://x/a.js 42");
  EXPECT_EQ(eval(std::string(fetch) + " + ' ' + ev.url + ' ' + strtrim(ev.identifier, 2)"),
            "WIDGET_BROWSER_DOWNLOAD 10 f.zip http://x/f.zip 7");
  EXPECT_EQ(eval(fetch), "WIDGET_BROWSER 12 Internal error: unknown event type.");
  EXPECT_EQ(eval("ev = widget_event(wb_w, /nowait) & wb_out = tag_names(ev, /structure_name)"), "WIDGET_NOEVENT");
  KWO_WidgetBrowser_Message(nullptr, 2, "nobody");  // no widget: nothing happens
}

TEST_F(WidgetBrowser, ValueAndOperationsBeforeRealize) {
  EXPECT_EQ(eval("widget_control, wb_w, get_value=wb_out"), "");
  EXPECT_EQ(eval("widget_control, wb_w, set_value='http://later/' & widget_control, wb_w, get_value=wb_out"),
            "http://later/");
  // No browser exists yet: the operations answer no and change nothing.
  EXPECT_EQ(eval("widget_control, wb_w, /browser_go_back, /browser_reload, browser_notify='x' & "
                 "wb_out = strtrim(widget_info(wb_w, /browser_can_go_back), 2) + widget_info(wb_w, /browser_get_page_source)"),
            "0");
  EXPECT_EQ(eval("g = widget_info(wb_w, /geometry) & wb_out = strtrim(fix(g.xsize), 2) + 'x' + strtrim(fix(g.ysize), 2)"),
            "640x400");
}

}  // namespace
