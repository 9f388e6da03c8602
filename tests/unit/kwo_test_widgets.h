// A widget session for unit tests: the interpreter once per suite, then for
// each test a fresh toolkit with no widgets and events enabled.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "kwo_test_lang.h"

namespace kwo_test {

class WidgetSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    KWO_WinEventsEnabled = 1;
    run("retall");
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

// A string variable's text ("" when empty, "?" when it is no string).
inline std::string string_of(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v || v->type != TYP_STRING) return "?";
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

}  // namespace kwo_test
