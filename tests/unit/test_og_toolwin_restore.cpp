// A tool window restored from a save file gets its event mask back on its
// device whichever method it first meets, the property methods and RESTORE
// included, and GETSCENE realises it instead of answering nothing.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kwo/ds_window.h"
#include "kwo/heap.h"
#include "kwo/og_dest.h"
#include "kwo/registry.h"

#include "kwo_test_env.h"
#include "og_toolwin_standins.h"

namespace {

class ToolWinRestore : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("twr_routines.pro", kwo_test::kToolLibraryStandIns);
  }
  void SetUp() override {
    ASSERT_EQ(compile(), 1);
    save_ = dir() + "/tw.sav";
    ASSERT_EQ(KWO_ExecuteStr("kwo_twr = OBJ_NEW('KWOitWindow', DIMENSIONS=[40, 30])"), 1);
    ASSERT_EQ(KWO_ExecuteStr("kwo_twr->SetEventMask, /BUTTON_EVENTS, /KEYBOARD_EVENTS"), 1);
    ASSERT_EQ(KWO_ExecuteStr(("save, kwo_twr, filename='" + save_ + "'").c_str()), 1);
    ASSERT_EQ(KWO_ExecuteStr("obj_destroy, kwo_twr"), 1);
    ASSERT_EQ(KWO_ExecuteStr(("restore, '" + save_ + "'").c_str()), 1);
    KWO_HEAPVAR *hv = window();
    ASSERT_NE(hv, nullptr);
    ASSERT_TRUE(hv->flags & KWO_HV_RESTORED);
  }
  void TearDown() override {
    KWO_ExecuteStr("obj_destroy, kwo_twr");
    unlink(save_.c_str());
  }
  static KWO_HEAPVAR *window() {
    KWO_VARIABLE *v = KWO_FindNamedVariable("KWO_TWR", 0);
    return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  }
  // What the device was told: the saved mask with the fixed high bits.
  static void expect_mask_on_device(const char *first_call) {
    KWO_HEAPVAR *hv = window();
    ASSERT_NE(hv, nullptr);
    EXPECT_FALSE(hv->flags & KWO_HV_RESTORED) << first_call;
    KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(igSrcDestDev(hv));
    ASSERT_NE(w, nullptr) << first_call;
    EXPECT_EQ(w->eventMask & 0x3F, 0x5u) << first_call;
  }
  std::string save_;
};

TEST_F(ToolWinRestore, EveryFirstMethodHandsTheMaskToTheDevice) {
  // One restore per case: SetUp made this one.
  const char *first[] = {"kwo_twr->GetProperty, DIMENSIONS=d", "kwo_twr->SetProperty, TITLE='again'",
                         "kwo_twr_r = kwo_twr->Restore()", "kwo_twr_s = kwo_twr->GetScene()",
                         "kwo_twr_m = kwo_twr->GetEventMask()"};
  for (size_t i = 0; i < sizeof first / sizeof first[0]; ++i) {
    if (i > 0) SetUp();
    ASSERT_EQ(KWO_ExecuteStr(first[i]), 1) << first[i];
    expect_mask_on_device(first[i]);
    if (i + 1 < sizeof first / sizeof first[0]) TearDown();
  }
  KWO_VARIABLE *r = KWO_FindNamedVariable("KWO_TWR_R", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value.l, 1);
  KWO_VARIABLE *s = KWO_FindNamedVariable("KWO_TWR_S", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, TYP_OBJREF);
  EXPECT_NE(s->value.hvid, 0u) << "a restored window's scene, not a null reference";
}

}  // namespace
