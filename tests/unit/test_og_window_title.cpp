// TITLE after a window exists: the window model takes the new caption (the
// numbered default for an empty one, at most 50 characters), without a
// display as on the screen.
#include <cstdlib>
#include <regex>
#include <string>

#include "kwo/ds_window.h"
#include "kwo/heap.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"

#include "kwo_test_env.h"

namespace {

class WindowTitle : public kwo_test::Session {
 protected:
  static void SetUpTestSuite() {
    // The windows live in memory only, whatever display the caller has.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    kwo_test::Session::SetUpTestSuite();
  }
  void TearDown() override { KWO_ExecuteStr("obj_destroy, kwo_wt_w"); }
  static KWO_DS_WINCONTEXT *model() {
    KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_WT_W", 0);
    if (!v || v->type != TYP_OBJREF) return nullptr;
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(v->value.hvid);
    return hv ? KWO_DsWinContextOf(igSrcDestDev(hv)) : nullptr;
  }
};

TEST_F(WindowTitle, SetPropertyReachesTheWindowModel) {
  ASSERT_EQ(KWO_ExecuteStr("kwo_wt_w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[40, 30], TITLE='first', RENDERER=1)"), 1);
  KWO_DS_WINCONTEXT *w = model();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->title, "first");
  const std::string long_title(60, 'x');
  struct Case {
    std::string set, shown;
  } cases[] = {
      {"second", "second"},
      {"", ""},  // the numbered default, below
      {long_title, long_title.substr(0, 50)},
      {"second", "second"},
  };
  for (Case &c : cases) {
    ASSERT_EQ(KWO_ExecuteStr(("kwo_wt_w->SetProperty, TITLE='" + c.set + "'").c_str()), 1);
    if (c.set.empty())
      EXPECT_TRUE(std::regex_match(w->title, std::regex("KWO Object Window (3[2-9]|[4-9][0-9])"))) << w->title;
    else
      EXPECT_EQ(std::string(w->title), c.shown) << c.set;
  }
}

}  // namespace
