// Library loader and bin-directory locator of the bridge layer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include <kwo/exec.h>

#include "loader.h"

using namespace kwo_bml;

TEST(BmlLoader, LoadsAndResolves) {
  ASSERT_NE(KWO_Version_String(), nullptr);  // libkwo.so is loaded
  DynamicLoadLibrary lib;
  EXPECT_EQ(lib.MakeLibraryFileName("kwo"), "libkwo.so");
  EXPECT_EQ(lib.GetRoutineAddress("KWO_ExecuteStr"), nullptr);
  EXPECT_EQ(lib.GetLastErrorText(), "Module handle is null.  Library has not been loaded");
  std::string bin;
  ASSERT_TRUE(LocateBinDirectory(bin, 4096, "libkwo.so"));
  EXPECT_EQ(bin, std::string(BML_LIB_DIR) + "/");
  std::string folder = bin.substr(0, bin.size() - 1);  // without the separator
  ASSERT_TRUE(lib.Load("libkwo.so", folder)) << lib.GetLastErrorText();
  EXPECT_EQ(lib.GetLibraryPath(), bin + "libkwo.so");
  EXPECT_EQ(lib.GetLibraryDirectory(), folder);
  EXPECT_NE(lib.GetRoutineAddress("KWO_ExecuteStr"), nullptr);
  EXPECT_EQ(lib.GetRoutineAddress("KWO_NoSuchExport"), nullptr);
  EXPECT_EQ(lib.GetLastErrorText(), "GetRoutineAddress(KWO_NoSuchExport) failed for library: " + folder);
  DynamicLoadLibrary missing;
  EXPECT_FALSE(missing.Load("libkwo_missing.so", folder));
  EXPECT_EQ(missing.GetLastErrorText().rfind("LoadLibrary(" + bin + "libkwo_missing.so) failed: ", 0), 0u)
      << missing.GetLastErrorText();
  lib.Release(true);
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.GetLibraryPath(), "");
}

TEST(BmlLoader, LocatorLimitsAndEnvironment) {
  std::string bin, out;
  ASSERT_TRUE(LocateBinDirectory(bin, 4096, "libkwo.so"));
  EXPECT_FALSE(FindModuleFolder(out, bin.size(), "libkwo.so", &bin));  // too long for the size
  // A file found nowhere: KWO_BIN_DIR answers, the file need not exist there.
  setenv("KWO_BIN_DIR", "/opt/kwo/bin", 1);
  ASSERT_TRUE(LocateBinDirectory(out, 4096, "no_such_file.so"));
  EXPECT_EQ(out, "/opt/kwo/bin/");
  EXPECT_FALSE(LocateBinDirectory(out, 10, "no_such_file.so"));
  unsetenv("KWO_BIN_DIR");
  EXPECT_FALSE(LocateBinDirectory(out, 4096, "no_such_file.so"));
  std::string error;
  EXPECT_FALSE(LocateBinDirectoryForArchitecture(1, out, 4096, &error));
  EXPECT_EQ(error, "There is no 32-bit build of KWO.");
  EXPECT_TRUE(LocateBinDirectoryForArchitecture(2, out, 4096, &error));
  EXPECT_EQ(out, bin);
  const struct { const char *value; int level; } levels[] = {{"2", 2}, {"1", 1}, {"x", 0}, {"2x", 0}, {"", 0}};
  for (auto &l : levels) {
    setenv("KWO_BRIDGE_DEBUG", l.value, 1);
    EXPECT_EQ(GetBridgeDebugLevel(), l.level) << l.value;
  }
  unsetenv("KWO_BRIDGE_DEBUG");
  EXPECT_EQ(GetBridgeDebugLevel(), 0);
}
