// READ of a destination through a stand-in device: the picture the device
// reads comes back as the image's RGB data; a device that cannot be made
// current, refuses its use or reads nothing gives an image of zeros after
// its message, and the device is released on every path.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_dest.h"

#include "kwo_test_env.h"
#include "kwo_test_lang.h"
#include "kwo_test_objects.h"

namespace {

// Each test sets g_fail, runs READ from a language statement and then compares the returned image,
// the last error message and two counters. The rec_ slots, put into g_table once for the suite,
// stand for the device and look at g_fail when their own step is reached. SetUp installs lookup
// before it creates the device, so that the name READTEST leads to g_table. The globals are shared
// between the slots and the tests, which is why SetUp puts them back to a known state before each
// test.
enum Fail { kNone, kMakeCurrent, kBeginUse, kNoPixels };
Fail g_fail = kNone;
int g_current = 0;  // MakeCurrent not yet matched by ReleaseCurrent
DIST g_table;

// A refusal leaves g_current alone, so a caller that released after a failed MakeCurrent would
// take the count to -1 and be noticed.
int rec_make(KWO_DS_CONTEXT *, int action, KWO_MSG_ERRSTATE *es) {
  if (g_fail == kMakeCurrent) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "test device cannot be made current");
    return 0;
  }
  ++g_current;
  return 1;
}
void rec_release(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { --g_current; }
int rec_begin(KWO_DS_CONTEXT *, int action, KWO_MSG_ERRSTATE *es) {
  if (g_fail == kBeginUse) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "test device refuses its use");
    return 0;
  }
  return 1;
}
// RGBA pixels whose channels name their position: red x, green y, blue 7.
void *rec_read(KWO_DS_CONTEXT *, const void *req, int32_t *allocated, int action, KWO_MSG_ERRSTATE *es) {
  const auto *rq = static_cast<const KWO_DS_READ_REQUEST *>(req);
  if (g_fail == kNoPixels) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "test device read nothing");
    return nullptr;
  }
  // The product is formed in KWO_UMEMINT, not int. The slot does not free the block: it returns it
  // and reports it as allocated through the flag.
  auto *p = static_cast<UCHAR *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(rq->stride) * rq->height, "test pixels",
                                              MSG_LONGJMP));
  for (int y = 0; y < rq->height; ++y)
    for (int x = 0; x < rq->width; ++x) {
      // Rows are found by stride, not by width times channels, so padded rows also work. With a
      // stride of 24 and 4 channels, x=2 and y=1 start at byte 24 + 8 = 32.
      UCHAR *q = p + y * rq->stride + x * rq->channels;
      q[0] = static_cast<UCHAR>(x);
      if (rq->channels > 1) {
        q[1] = static_cast<UCHAR>(y);
        q[2] = 7;
        q[3] = 255;
      }
    }
  *allocated = 1;
  return p;
}

DIST *lookup(const char *name) { return std::strcmp(name, "READTEST") == 0 ? &g_table : nullptr; }

class OgRead : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    // The defaults must go in before the test's own slots, because the copy would otherwise write
    // over them.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "READTEST";
    g_table.MakeCurrent = rec_make;
    g_table.ReleaseCurrent = rec_release;
    g_table.BeginUse = rec_begin;
    g_table.ReadImage = rec_read;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_fail = kNone;
    g_current = 0;
    old_ = igSrcDestSetDeviceLookup(lookup);
    id_ = kwo_test::new_object("KWOgrSrcDest");
    dest_ = KWO_HeapVarHashFind(id_);
    ASSERT_EQ(igSrcDestCreateDevice(dest_, "READTEST", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(dest_);
    // Width and height differ on purpose of the check: a READ that swapped them would give 4 by 6
    // and fail the size comparison.
    auto *cd = static_cast<float *>(KWO_ogTag(dest_, "CLIENTDIMENSIONS"));
    cd[0] = 6;
    cd[1] = 4;
    // /cast turns the numeric heap id into an object reference, which the statements of the tests
    // need for calling methods.
    ASSERT_EQ(run("ut_d = obj_valid(" + std::to_string(id_) + ", /cast)"), 1);
  }
  void TearDown() override {
    run("if obj_valid(ut_r) then obj_destroy, ut_r & ut_d = 0 & ut_r = 0");
    kwo_test::destroy(id_);
    // The earlier lookup comes back only after the destination made through this one has been
    // destroyed.
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return kwo_test::run(s); }
  static std::string text(const std::string &expr) { return kwo_test::text(expr); }

  igDeviceLookupFn old_ = nullptr;
  KWO_HVID id_ = 0;
  KWO_HEAPVAR *dest_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(OgRead, PixelsOfTheDeviceAsRgb) {
  ASSERT_EQ(run("ut_r = ut_d->Read() & ut_r->GetProperty, DATA=ut_x"), 1);
  EXPECT_EQ(text("obj_isa(ut_r, 'KWOgrImage')"), "   1");
  // Three channels remain of the four the device can deliver: the alpha value 255 is not part of
  // DATA.
  EXPECT_EQ(text("size(ut_x, /dimensions)"), "           3           6           4");
  // Every pixel keeps its place: row 0 is the device's first row.
  EXPECT_EQ(text("array_equal(reform(ut_x[0, *, *]), byte(indgen(6) # replicate(1, 4)))"), "   1");
  // Green holds the row number, so the last row must read 3. A picture flipped from top to bottom
  // would have 0 there.
  EXPECT_EQ(text("array_equal(reform(ut_x[1, *, *]), byte(replicate(1, 6) # indgen(4)))"), "   1");
  EXPECT_EQ(text("array_equal(ut_x[2, *, *], 7b)"), "   1");
  EXPECT_EQ(g_current, 0);
  EXPECT_EQ(dev_->useCount, 0);
}

TEST_F(OgRead, DeviceFailuresGiveZerosAfterTheMessage) {
  struct Case {
    Fail fail;
    const char *message;
  };
  const Case cases[] = {{kMakeCurrent, "cannot be made current"},
                        {kBeginUse, "refuses its use"},
                        {kNoPixels, "read nothing"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    g_fail = c.fail;
    // Clears the error state, so that the text found below comes from this READ.
    run("message, /reset");
    // The statement still returns 1: a device failure is reported as a message but does not stop
    // READ from giving an image.
    ASSERT_EQ(run("ut_r = ut_d->Read() & ut_r->GetProperty, DATA=ut_x"), 1);
    EXPECT_EQ(text("obj_isa(ut_r, 'KWOgrImage')"), "   1");
    EXPECT_EQ(text("size(ut_x, /dimensions)"), "           3           6           4");
    EXPECT_EQ(text("max(ut_x)"), "   0");
    EXPECT_NE(text("!error_state.msg").find(c.message), std::string::npos);
    // After a refused MakeCurrent this holds only if no release was made; in the other two cases
    // one release must match the one success.
    EXPECT_EQ(g_current, 0);
    EXPECT_EQ(dev_->useCount, 0);
    run("obj_destroy, ut_r");
    // The next READ reads again.
    g_fail = kNone;
    ASSERT_EQ(run("ut_r = ut_d->Read() & ut_r->GetProperty, DATA=ut_x"), 1);
    // Blue is 7 while red reaches 5 and green 3, so a maximum of 7 proves that device pixels
    // arrived and not the zeros of the failed READ.
    EXPECT_EQ(text("max(ut_x)"), "   7");
    run("obj_destroy, ut_r");
  }
}

}  // namespace
