// The COM parameter layer against a libkwo_bml.so that lacks one of its
// thirty names: every binding export fails, the module's text names the
// missing export, and the library is unloaded again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kwo/pal_mscom.h"

using namespace kwo_com;

TEST(PalMissingName, EveryBindingExportFails) {
  struct Row {
    const char *name;
    HRESULT h;
  } const rows[] = {
      {"Initialize", KWO_MSCOMPAL_Initialize()},
      {"ExecuteString", KWO_MSCOMPAL_ExecuteString(1, u"a = 1")},
      {"Abort", KWO_MSCOMPAL_Abort(1)},
      {"DestroyObject", KWO_MSCOMPAL_DestroyObject(1)},
  };
  for (const Row &r : rows) EXPECT_EQ(r.h, E_FAIL) << r.name;
  int cookie = 7;
  EXPECT_EQ(KWO_MSCOMPAL_RegisterWrapper(u"x", 0, nullptr, &cookie), E_FAIL);
  EXPECT_EQ(cookie, 7);  // nothing registered
  BSTR text = nullptr;
  ASSERT_EQ(KWO_MSCOMPAL_GetLastError(0, &text), S_OK);
  EXPECT_EQ(Utf8FromBstr(text), "GetProcAddress(libkwo_bml.so) failed for: KWO_BML_GetObjVariableName");
  SysFreeString(text);
  std::string beside = std::string(FAKE_BML_DIR) + "/libkwo_bml.so";
  EXPECT_EQ(dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the layer stayed loaded";
}
