// KWOgrBuffer's picture: rectangles cleared through the device table come
// back in IMAGE_DATA as RGB with row 0 at the bottom, the same bytes whether
// the conversion runs on the thread pool or on one thread.
#include <cstring>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo_test_env.h"
#include "kwo_test_objects.h"
#include "ograph/og_buffer.h"

namespace {

class BufferDest : public kwo_test::TempSession {};

struct Rect {
  int32_t x, y, w, h;
  uint32_t rgb;  // red in the low byte
};

TEST_F(BufferDest, ClearedRectanglesComeBackAsImageData) {
  const KWO_HVID id = kwo_test::new_object("KWOgrBuffer");
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  DIST *dist = igSrcDestDist(hv);
  KWO_DS_CONTEXT *dev = igSrcDestDev(hv);
  ASSERT_NE(dist, nullptr);
  ASSERT_NE(dev, nullptr);
  const int W = 640, H = 480;
  const Rect rects[] = {{0, 0, W, H, 0x00102030}, {0, 0, 7, 3, 0x000000ff}, {600, 470, 40, 10, 0x0000ff00},
                        {100, 200, 333, 77, 0x00ff0000}, {639, 0, 1, 480, 0x00abcdef}};
  ASSERT_EQ(igSrcDestSetCurrent(hv, 1, MSG_RET, nullptr), 1);
  const float vp[4] = {0, 0, W, H};
  dist->SetViewport(dev, vp);
  for (const Rect &r : rects) {
    dist->SetColor(dev, r.rgb, 0);
    const int32_t box[4] = {r.x, r.y, r.w, r.h};
    dist->Clear(dev, box, 1);
  }
  ASSERT_EQ(igSrcDestSetCurrent(hv, 0, MSG_RET, nullptr), 1);
  // The expected picture, painted the same way on the host.
  std::vector<UCHAR> want(static_cast<size_t>(3) * W * H);
  for (const Rect &r : rects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        for (int c = 0; c < 3; ++c) want[3 * (static_cast<size_t>(y) * W + x) + c] = (r.rgb >> (8 * c)) & 0xff;

  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  KWO_TPOOL_PARAMS pooled{};
  pooled.min_present = 1;
  pooled.min_elts = 1;
  KWO_TPOOL_PARAMS alone{};
  alone.nothread_present = 1;
  alone.nothread = 1;
  for (KWO_TPOOL_PARAMS *tp : {&pooled, &alone}) {
    KWO_VARIABLE *img = igBufferImageData(hv, tp);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->value.arr->n_dim, 3);
    EXPECT_EQ(img->value.arr->dim[0], 3);
    EXPECT_EQ(img->value.arr->dim[1], W);
    EXPECT_EQ(img->value.arr->dim[2], H);
    ASSERT_EQ(img->value.arr->n_elts, static_cast<KWO_MEMINT>(want.size()));
    EXPECT_EQ(std::memcmp(img->value.arr->data, want.data(), want.size()), 0) << (tp == &alone ? "one thread" : "pool");
    KWO_Deltmp(img);
  }
  EXPECT_GT(st.nthreads, 1) << "the pool case ran on one thread only";
  kwo_test::destroy(id);
  EXPECT_EQ(igSrcDestContextDepth(), 0);
}

}  // namespace
