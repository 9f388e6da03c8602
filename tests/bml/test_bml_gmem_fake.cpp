// GmemTransfer against a stand-in segment library beside this program: a
// library that refuses to initialise is unloaded again, with the fixed text
// and the library's reason, and the next initialisation loads and binds it
// anew.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gmemtransfer.h"

namespace {

bool loaded(const std::string &path) {
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(GmemTransferFake, RefusedInitialisationUnloadsTheLibrary) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<size_t>(n));
  std::string lib = exe.substr(0, exe.rfind('/')) + "/libkwo_gmem.so";
  ASSERT_FALSE(loaded(lib));

  kwo_bml::GmemTransfer t;
  setenv("FAKE_GMEM_REFUSE", "1", 1);
  EXPECT_EQ(t.InitializeLibrary(""), 0);
  EXPECT_EQ(t.ErrorCode(), -1);
  EXPECT_STREQ(t.ErrorText(), "Failed to initialized global memory object.  the fake refuses");
  EXPECT_FALSE(loaded(lib));
  EXPECT_EQ(t.CreateSegment(10), 0);
  EXPECT_EQ(t.ErrorCode(), -1);

  unsetenv("FAKE_GMEM_REFUSE");
  ASSERT_EQ(t.InitializeLibrary(""), 1) << t.ErrorText();
  EXPECT_TRUE(loaded(lib));
  ASSERT_EQ(t.CreateSegment(10), 1) << t.ErrorText();
  EXPECT_EQ(t.SegmentName(), "_GMEM$" + std::to_string(getpid()) + "$1");
  // The stand-in has no values: its failure text comes through.
  KWO_GMEM_ReadStatus st{};
  EXPECT_EQ(t.ReadSegmentVariable(1, &st), nullptr);
  EXPECT_STREQ(t.ErrorText(), "the fake refuses");
  EXPECT_EQ(t.UnmapSegment(1), 1);
  EXPECT_FALSE(t.IsMapped());
}

}  // namespace
