// The transfer segment client (GmemTransfer: the segment library bound at
// run time, segment names _GMEM$<pid>$1, $2, ..., its fixed error texts),
// and transfers to a worker when /dev/shm cannot hold a segment: refused
// with a clear error, the host, the worker and the session go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kwo/bml.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bml_child.h"
#include "gmemtransfer.h"

namespace {

using kwo_bml::GmemTransfer;

std::string seg_name(int n) { return "_GMEM$" + std::to_string(getpid()) + "$" + std::to_string(n); }
bool in_shm(const std::string &name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0;
}

KWO_VARIABLE long_scalar(int32_t v) {
  KWO_VARIABLE x{};
  x.type = TYP_LONG;
  x.value.l = v;
  return x;
}

struct ByteArray {
  std::vector<UCHAR> data;
  KWO_ARRAY desc{};
  KWO_VARIABLE var{};
  explicit ByteArray(size_t n) : data(n, 7) {
    desc.elt_len = 1;
    desc.arr_len = static_cast<KWO_MEMINT>(n);
    desc.n_elts = static_cast<KWO_MEMINT>(n);
    desc.data = data.data();
    desc.n_dim = 1;
    desc.dim[0] = static_cast<KWO_MEMINT>(n);
    var.type = TYP_BYTE;
    var.flags = VAR_ARRAY;
    var.value.arr = &desc;
  }
};

// Runs first in the process: the counter starts here.
TEST(GmemTransfer, NamesTextsAndValues) {
  GmemTransfer t;
  KWO_VARIABLE v = long_scalar(42);
  KWO_GMEM_ReadStatus st{};
  // Nothing is mapped yet: every segment operation says so.
  EXPECT_EQ(t.WriteSegmentVariable(&v, 0, 0, &st), 0);
  EXPECT_EQ(t.ErrorCode(), -1);
  EXPECT_STREQ(t.ErrorText(), "Global memory has not been mapped.");
  EXPECT_EQ(t.ReadSegmentVariable(1, &st), nullptr);
  EXPECT_STREQ(t.ErrorText(), "Global memory has not been mapped.");
  EXPECT_EQ(t.UnmapSegment(1), 0);
  EXPECT_STREQ(t.ErrorText(), "Global memory has not been mapped.");

  ASSERT_EQ(t.InitializeLibrary(""), 1) << t.ErrorText();
  EXPECT_EQ(t.ErrorCode(), 0);
  EXPECT_EQ(t.CreateSegment(0), 0);
  ASSERT_EQ(t.CreateSegment(100), 1) << t.ErrorText();
  EXPECT_EQ(t.SegmentName(), seg_name(1));
  EXPECT_EQ(t.SegmentSize(), 100);
  EXPECT_TRUE(in_shm(seg_name(1)));

  // A value goes in and comes back as a copy and as the segment's own cell.
  ASSERT_EQ(t.WriteSegmentVariable(&v, 0, KWO_GMEM_ORDER_NONE, &st), 1) << t.ErrorText();
  for (int flag : {0, 1}) {
    KWO_VARIABLE *r = t.ReadSegmentVariable(flag, &st);
    ASSERT_NE(r, nullptr) << t.ErrorText();
    EXPECT_EQ(r->type, TYP_LONG);
    EXPECT_EQ(r->value.l, 42);
  }
  t.CleanupTemporaries();
  // 101 bytes do not fit in 100: the status tells how much is needed.
  ByteArray big(101);
  EXPECT_EQ(t.WriteSegmentVariable(&big.var, 0, 0, &st), 0);
  EXPECT_EQ(st.status, KWO_GMEM_TOO_BIG);
  EXPECT_EQ(st.needed_size, 101);
  EXPECT_EQ(std::string(t.ErrorText()).rfind("Global memory size too small", 0), 0u) << t.ErrorText();
  ByteArray fits(100);
  EXPECT_EQ(t.WriteSegmentVariable(&fits.var, 0, 0, &st), 1) << t.ErrorText();
  EXPECT_EQ(t.ErrorCode(), 0);
  EXPECT_STREQ(t.ErrorText(), "");
  // No variable: a failure without a text.
  EXPECT_EQ(t.WriteSegmentVariable(nullptr, 0, 0, &st), 0);
  EXPECT_EQ(t.ErrorCode(), -1);
  EXPECT_STREQ(t.ErrorText(), "");

  // Unmapping with destroy removes the segment; the next one takes the next
  // number, also in another object.
  ASSERT_EQ(t.UnmapSegment(1), 1) << t.ErrorText();
  EXPECT_FALSE(t.IsMapped());
  EXPECT_FALSE(in_shm(seg_name(1)));
  GmemTransfer u;
  ASSERT_EQ(u.InitializeLibrary(""), 1) << u.ErrorText();
  ASSERT_EQ(u.CreateSegment(10), 1) << u.ErrorText();
  EXPECT_EQ(u.SegmentName(), seg_name(2));

  // Names held by somebody else are skipped, five tries in all.
  auto hold = [](int n) {
    int fd = shm_open(("/" + seg_name(n)).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  ASSERT_TRUE(hold(3));
  ASSERT_EQ(t.CreateSegment(10), 1) << t.ErrorText();
  EXPECT_EQ(t.SegmentName(), seg_name(4));
  ASSERT_EQ(t.UnmapSegment(1), 1);
  for (int n = 5; n <= 9; n++) ASSERT_TRUE(hold(n));
  EXPECT_EQ(t.CreateSegment(10), 0);
  EXPECT_EQ(t.ErrorCode(), -1);
  EXPECT_EQ(std::string(t.ErrorText()).rfind("Failed to create/map global memory.  ", 0), 0u) << t.ErrorText();
  EXPECT_FALSE(t.IsMapped());
  for (int n = 3; n <= 9; n++) shm_unlink(("/" + seg_name(n)).c_str());
  ASSERT_EQ(t.CreateSegment(10), 1) << t.ErrorText();
  EXPECT_EQ(t.SegmentName(), seg_name(10));
  EXPECT_EQ(t.UnmapSegment(1), 1);
  EXPECT_EQ(u.UnmapSegment(1), 1);
  t.ReleaseLibrary();
  EXPECT_FALSE(t.IsMapped());
}

// 1.6 MB to a worker while /dev/shm holds 256 KB (in a mount namespace of
// its own): the segment's space cannot be reserved, so the transfer is
// refused in both directions with a clear error; the host and the worker
// live on and small values still travel.
TEST(BmlSmallShm, BigTransfersRefusedSessionGoesOn) {
  if (!bml_child::is("small_shm")) {
    if (!bml_child::small_shm_available()) GTEST_SKIP() << "no unprivileged mount namespace here";
    std::string out;
    int status = bml_child::run("small_shm", "BmlSmallShm.*", "", true, out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    return;
  }
  const char *reserved = "bytes of shared memory (/dev/shm) could not be reserved";
  // The transfer client itself.
  GmemTransfer t;
  ASSERT_EQ(t.InitializeLibrary(""), 1) << t.ErrorText();
  EXPECT_EQ(t.CreateSegment(1600000), 0);
  std::string text = t.ErrorText();
  EXPECT_EQ(text.rfind("Failed to create/map global memory.  Failed to create/attach to global memory segment '_GMEM$", 0),
            0u) << text;
  EXPECT_NE(text.find(reserved), std::string::npos) << text;
  ASSERT_EQ(t.CreateSegment(1000), 1) << t.ErrorText();
  EXPECT_EQ(t.UnmapSegment(1), 1);

  // An out-of-process session.
  KWO_BML_ProcessConfig cfg{};
  cfg.mask = 0x1;
  cfg.control_context = 2;
  int c = KWO_BML_CreateKWOProcess("smallshm", &cfg);
  ASSERT_GE(c, KWO_BML_FIRST_COOKIE) << KWO_BML_GetLastError(nullptr);
  ByteArray big(1600000);
  EXPECT_EQ(KWO_BML_SetKWOVariable(c, "big", &big.var), -1);
  EXPECT_NE(std::string(KWO_BML_GetLastError(nullptr)).find(reserved), std::string::npos)
      << KWO_BML_GetLastError(nullptr);
  ASSERT_EQ(KWO_BML_ExecuteString(c, "big = bytarr(1600000) + 3b"), 0) << KWO_BML_GetLastError(nullptr);
  EXPECT_EQ(KWO_BML_GetKWOVariable(c, "big"), nullptr);
  EXPECT_NE(std::string(KWO_BML_GetLastError(nullptr)).find(reserved), std::string::npos)
      << KWO_BML_GetLastError(nullptr);
  // The worker is alive and keeps its variable; small values travel both ways.
  ASSERT_EQ(KWO_BML_ExecuteString(c, "n = long(total(big))"), 0) << KWO_BML_GetLastError(nullptr);
  KWO_VARIABLE *n = KWO_BML_GetKWOVariable(c, "n");
  ASSERT_NE(n, nullptr) << KWO_BML_GetLastError(nullptr);
  EXPECT_EQ(n->value.l, 4800000);
  ByteArray small(1000);
  ASSERT_EQ(KWO_BML_SetKWOVariable(c, "small", &small.var), 0) << KWO_BML_GetLastError(nullptr);
  ASSERT_EQ(KWO_BML_ExecuteString(c, "small = small * 2b"), 0) << KWO_BML_GetLastError(nullptr);
  KWO_VARIABLE *back = KWO_BML_GetKWOVariable(c, "small");
  ASSERT_NE(back, nullptr) << KWO_BML_GetLastError(nullptr);
  ASSERT_TRUE(back->flags & VAR_ARRAY);
  EXPECT_EQ(back->value.arr->n_elts, 1000);
  EXPECT_EQ(back->value.arr->data[999], 14);
  EXPECT_EQ(KWO_BML_DestroyKWOProcess(c), 0);
}

}  // namespace
