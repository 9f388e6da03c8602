// What a KWOgrWindow hands its device context: the retain mode asked for
// (a negative RETAIN takes the preference) and the swap interval of VSYNC
// (-1 leaves it alone), at creation and when VSYNC is set later; and the
// RETAIN the window answers once its device settled it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kwo.h"
#include "kwo/ds_window.h"
#include "kwo/og_dest.h"
#include "kwo/prefs.h"
#include "kwo_test_env.h"

namespace {

class OgWindowRequests : public kwo_test::Session {
 protected:
  void TearDown() override { KWO_ExecuteStr("defsysv, '!kwo_wreq', exists=e & if e then obj_destroy, !kwo_wreq"); }
  KWO_DS_CONTEXT *make(const std::string &keywords) {
    KWO_ExecuteStr("defsysv, '!kwo_wreq', exists=e & if e then obj_destroy, !kwo_wreq");
    const std::string s = "defsysv, '!kwo_wreq', OBJ_NEW('KWOgrWindow', DIMENSIONS=[40, 30]" + keywords + ")";
    if (KWO_ExecuteStr(s.c_str()) != 1) return nullptr;
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_WREQ");
    KWO_HEAPVAR *obj = sv ? KWO_HeapVarHashFind(sv->variable.value.hvid) : nullptr;
    return obj ? igSrcDestDev(obj) : nullptr;
  }
  bool software(KWO_DS_CONTEXT *dev) {
    KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(dev);
    return !w || w->software;
  }
};

TEST_F(OgWindowRequests, RetainReachesTheDeviceContext) {
  struct Case {
    const char *kw;
    int32_t requested;
  } cases[] = {{", RETAIN=0", 0}, {", RETAIN=1", 1}, {", RETAIN=2", 2}, {", RETAIN=7", 2}};
  for (const Case &c : cases) {
    KWO_DS_CONTEXT *dev = make(c.kw);
    ASSERT_NE(dev, nullptr) << c.kw;
    EXPECT_EQ(dev->glRetain, c.requested) << c.kw;
    // The software device keeps no system backing: 1 answers 0 there.
    const long settled = c.requested == 1 && software(dev) ? 0 : c.requested;
    ASSERT_EQ(KWO_ExecuteStr("!kwo_wreq->GetProperty, RETAIN=r & defsysv, '!kwo_wr', exists=e & "
                             "if e then !kwo_wr = long(r) else defsysv, '!kwo_wr', long(r)"),
              1);
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_WR");
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->variable.value.l, settled) << c.kw;
  }
}

TEST_F(OgWindowRequests, NegativeRetainTakesThePreference) {
  KWO_DS_CONTEXT *dev = make("");
  ASSERT_NE(dev, nullptr);
  const int32_t pref = std::min(std::max(KWO_PrefValueKWO_GR_WIN_RETAIN(), 0), 2);
  EXPECT_EQ(dev->glRetain, pref);
}

TEST_F(OgWindowRequests, VsyncBecomesTheRequestedSwapInterval) {
  KWO_DS_CONTEXT *dev = make("");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->swapRequested, -1) << "without VSYNC the interval is left alone";
  dev = make(", VSYNC=1");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->swapRequested, 1);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wreq->SetProperty, VSYNC=0"), 1);
  EXPECT_EQ(dev->swapRequested, 0);
  ASSERT_EQ(KWO_ExecuteStr("!kwo_wreq->SetProperty, VSYNC=5"), 1);
  EXPECT_EQ(dev->swapRequested, 1);
}

}  // namespace
