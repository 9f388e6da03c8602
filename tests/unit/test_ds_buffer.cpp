// The BUFFER device: off-screen contexts and drawables through its table,
// nested make-current through the context stack, resizing, reading pixels
// back and the kept instance.
#include <cstring>
#include <vector>

#include "kwo/og_dest.h"
#include "swr_test_context.h"

using swr_test::fresh_default;

namespace {

// Draws into off-screen contexts through the BUFFER device table and checks the resulting pixels,
// either directly in frameBuffer or through ReadImage. Each test gets its own table, built in
// SetUp on a fresh default one, and the contexts listed in made are destroyed through that table
// before it is freed. A test that makes a context current has to release it again, because
// TearDown expects the context stack empty and no OSMesa context bound.
class Buffer : public kwo_test::TempSession {
 protected:
  DIST *t = nullptr;
  const KwoGL *gl = nullptr;
  std::vector<KWO_DS_CONTEXT *> made;

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    gl = kwo_gl_mesa();
    ASSERT_NE(gl, nullptr);
    t = KWO_DS_BufferInit(fresh_default());
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    for (KWO_DS_CONTEXT *c : made) t->DestroyContext(c, MSG_RET, nullptr);
    EXPECT_EQ(igSrcDestContextDepth(), 0);
    EXPECT_EQ(gl->OSMesaGetCurrentContext(), nullptr);
    KWO_MemFree(t);
    kwo_test::TempSession::TearDown();
  }
  // Gives a context with a drawable of w x h pixels that is not yet current, or nullptr if either
  // step is refused.
  KWO_DS_CONTEXT *context(int32_t w, int32_t h, int32_t model = 0) {
    KWO_DS_CONTEXT *c = t->CreateContext(model, MSG_RET, nullptr);
    if (!c) return nullptr;
    c->dist = t;
    // Recorded before the drawable is made, so that a context whose CreateDrawable fails is still
    // destroyed in TearDown.
    made.push_back(c);
    const int32_t r[4] = {0, 0, w, h};
    if (!t->CreateDrawable(c, r, 0, 0, nullptr, MSG_RET, nullptr)) return nullptr;
    return c;
  }
  // Make current, set the viewport to the drawable and clear to rgb.
  void clear(KWO_DS_CONTEXT *c, uint32_t rgb, int32_t indexed = 0) {
    int32_t r[4];
    t->GetDrawableRect(c, r);
    const float vp[4] = {0, 0, static_cast<float>(r[2]), static_cast<float>(r[3])};
    t->SetViewport(c, vp);
    t->SetColor(c, rgb, indexed);
    // An all-zero rectangle stands for the whole drawable: after it on an 8 x 6 buffer, the tests
    // find the colour in pixel 47, the last one, as well as in pixel 0.
    const int32_t all[4] = {0, 0, 0, 0};
    t->Clear(c, all, 1);
    // Tests look into frameBuffer straight after this, so the drawing has to be completed first.
    gl->Finish();
  }
  std::vector<UCHAR> read(KWO_DS_CONTEXT *c, int32_t channels, int32_t indexed = 0) {
    // Rows are asked for without padding: 8 pixels of 3 channels give a stride of 24, and 6 such
    // rows make 144 bytes.
    KWO_DS_READ_REQUEST rq{c->drawableRect[2], c->drawableRect[3], channels, indexed, c->drawableRect[2] * channels};
    int32_t allocated = 0;
    auto *p = static_cast<UCHAR *>(t->ReadImage(c, &rq, &allocated, MSG_RET, nullptr));
    std::vector<UCHAR> out;
    if (!p) return out;
    // The flag set to 1 marks the pixels as a block the caller has to free, which is done once
    // they are copied.
    EXPECT_EQ(allocated, 1);
    out.assign(p, p + static_cast<size_t>(rq.stride) * rq.height);
    KWO_MemFree(p);
    return out;
  }
};

TEST_F(Buffer, RegistryAnswersBuffer) {
  DIST *b = KWO_GraphDeviceLookup("BUFFER");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->name, "BUFFER");
  EXPECT_STREQ(b->GetIdentification(), "[Buffer Mesa Device][1.0][Orvane, Inc.][]");
}

TEST_F(Buffer, ContextStartsSingleBufferedWithNoClass) {
  KWO_DS_CONTEXT *c = t->CreateContext(1, MSG_RET, nullptr);
  ASSERT_NE(c, nullptr);
  made.push_back(c);
  c->dist = t;
  EXPECT_EQ(c->primitiveClass, 0);
  EXPECT_EQ(c->drawBuffer, 1);
  EXPECT_EQ(c->colorModel, 1);
  EXPECT_EQ(c->resolution[0], 1.0);
  EXPECT_NE(c->matrixManager, nullptr);
  // Nothing to draw into yet.
  EXPECT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 0);
}

TEST_F(Buffer, DrawableSizesOutsideTheRendererAreRefused) {
  KWO_DS_CONTEXT *c = t->CreateContext(0, MSG_RET, nullptr);
  made.push_back(c);
  c->dist = t;
  int32_t max[4];
  t->GetMaxDrawableSize(c, max);
  EXPECT_EQ(max[0], 0);
  EXPECT_GT(max[2], 0);
  // Each rectangle breaks one limit: zero width, negative height, one pixel too wide, one pixel
  // too high.
  const int32_t bad[][4] = {{0, 0, 0, 5}, {0, 0, 5, -1}, {0, 0, max[2] + 1, 4}, {0, 0, 4, max[3] + 1}};
  for (const auto &r : bad) {
    EXPECT_EQ(t->CreateDrawable(c, r, 0, 0, nullptr, MSG_RET, nullptr), 0);
    EXPECT_EQ(c->frameBuffer, nullptr);
  }
}

TEST_F(Buffer, ClearReachesTheFrameBufferAndReadsBack) {
  KWO_DS_CONTEXT *c = context(8, 6);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  EXPECT_EQ(igSrcDestContextDepth(), 1);
  clear(c, 0x00302010);
  // Red is the low byte of the colour, so 0x00302010 is stored as 0x10, 0x20, 0x30 from the first
  // byte of the pixel on.
  EXPECT_EQ(c->frameBuffer[0], 0x10);
  // The buffer has 4 bytes a pixel; pixel 47 is the last of the 48, and offset 2 in it is blue.
  EXPECT_EQ(c->frameBuffer[4 * 47 + 2], 0x30);
  const std::vector<UCHAR> rgb = read(c, 3);
  ASSERT_EQ(rgb.size(), 8u * 6 * 3);
  EXPECT_EQ(rgb[0], 0x10);
  EXPECT_EQ(rgb[1], 0x20);
  EXPECT_EQ(rgb[rgb.size() - 1], 0x30);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
  EXPECT_EQ(gl->OSMesaGetCurrentContext(), nullptr);
}

TEST_F(Buffer, RowZeroIsTheBottom) {
  KWO_DS_CONTEXT *c = context(4, 4);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  clear(c, 0);
  t->SetColor(c, 0x000000ff, 0);
  const int32_t bottom[4] = {0, 0, 4, 1};
  t->Clear(c, bottom, 0);
  const std::vector<UCHAR> rgb = read(c, 3);
  EXPECT_EQ(rgb[0], 255);
  // Byte 12 is the red of the first pixel in the second row, which the one-row clear must leave
  // black.
  EXPECT_EQ(rgb[3 * 4], 0);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

TEST_F(Buffer, BadReadRequestsGiveNothing) {
  KWO_DS_CONTEXT *c = context(4, 4);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  // In turn: no channels, five channels, a stride of 13 where 4 pixels of 3 channels take 12, and
  // no width.
  const KWO_DS_READ_REQUEST bad[] = {{4, 4, 0, 0, 0}, {4, 4, 5, 0, 20}, {4, 4, 3, 0, 13}, {0, 4, 3, 0, 0}};
  for (const KWO_DS_READ_REQUEST &rq : bad) {
    // Starts at 7 so that finding 0 afterwards proves the refused call wrote the flag.
    int32_t allocated = 7;
    EXPECT_EQ(t->ReadImage(c, &rq, &allocated, MSG_RET, nullptr), nullptr);
    EXPECT_EQ(allocated, 0);
  }
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

TEST_F(Buffer, IndexedBufferReadsTheNearestIndex) {
  KWO_DS_CONTEXT *c = context(4, 3, 1);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  // With indexed set, 100 is a colour index and not a packed colour; reading one channel must give
  // that index back for all 4 x 3 pixels.
  clear(c, 100, 1);
  const std::vector<UCHAR> idx = read(c, 1, 1);
  ASSERT_EQ(idx.size(), 12u);
  for (UCHAR v : idx) EXPECT_EQ(v, 100);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

TEST_F(Buffer, NestedBuffersRebindOnRelease) {
  KWO_DS_CONTEXT *a = context(4, 4), *b = context(6, 2);
  ASSERT_EQ(t->MakeCurrent(a, MSG_RET, nullptr), 1);
  clear(a, 0x000000ff);
  ASSERT_EQ(t->MakeCurrent(b, MSG_RET, nullptr), 1);
  EXPECT_EQ(igSrcDestContextDepth(), 2);
  clear(b, 0x0000ff00);
  // Releasing b has to bind a again without another MakeCurrent. Otherwise the next clear would
  // land in b and turn its blue byte to 255.
  t->ReleaseCurrent(b, MSG_RET, nullptr);
  // a draws again, and b's picture stays.
  clear(a, 0x00ff0000);
  EXPECT_EQ(a->frameBuffer[2], 255);
  EXPECT_EQ(b->frameBuffer[1], 255);
  EXPECT_EQ(b->frameBuffer[2], 0);
  t->ReleaseCurrent(a, MSG_RET, nullptr);
}

TEST_F(Buffer, ResizeKeepsOrReplacesTheFrameBuffer) {
  KWO_DS_CONTEXT *c = context(5, 5);
  UCHAR *before = c->frameBuffer;
  const int32_t same[4] = {0, 0, 5, 5};
  EXPECT_EQ(t->SetDrawableSize(c, same, MSG_RET, nullptr), 1);
  // An unchanged size keeps the same block, so a pointer taken earlier still holds.
  EXPECT_EQ(c->frameBuffer, before);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  const int32_t bigger[4] = {0, 0, 9, 3};
  EXPECT_EQ(t->SetDrawableSize(c, bigger, MSG_RET, nullptr), 1);
  int32_t r[4];
  t->GetDrawableRect(c, r);
  EXPECT_EQ(r[2], 9);
  EXPECT_EQ(r[3], 3);
  // Still current: drawing goes into the new buffer.
  clear(c, 0x000000ff);
  // Pixel 26 is the last of 9 x 3 and lies beyond the 25 pixels of the old 5 x 5 buffer.
  EXPECT_EQ(c->frameBuffer[4 * 26], 255);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

TEST_F(Buffer, InstanceRestoresColourAndDepth) {
  KWO_DS_CONTEXT *c = context(6, 4);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  EXPECT_EQ(t->DrawInstance(c, 1, 0, 0), 0);  // none kept yet
  t->SetDepthWrite(c, 1);
  clear(c, 0x00000080);
  const float rect[4] = {0, 0, 6, 4};
  std::vector<float> z(24);
  // 24 different depths from 0 to 23/64, one a pixel, so that a shifted or swapped row would show.
  // Sixty-fourths are exact in a float.
  for (size_t i = 0; i < z.size(); ++i) z[i] = static_cast<float>(i) / 64.0f;
  int32_t ok = 0;
  t->WriteDepthBuffer(c, z.data(), rect, &ok);
  ASSERT_EQ(t->CreateInstance(c, MSG_RET, nullptr), 1);
  // Painted over in green, so the 0x80 red found below can only come from the kept instance.
  clear(c, 0x0000ff00);
  ASSERT_EQ(t->DrawInstance(c, 1, 0, 0), 1);
  gl->Finish();  // the picture reaches the frame buffer when drawing is done
  EXPECT_EQ(c->frameBuffer[0], 0x80);
  EXPECT_EQ(c->frameBuffer[1], 0);
  int32_t flag = 0;
  auto *back = static_cast<float *>(t->ReadDepthBuffer(c, rect, &flag, MSG_RET, nullptr));
  ASSERT_NE(back, nullptr);
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(back[i], z[i], 1e-6) << i;
  KWO_MemFree(back);
  // After a resize the kept picture no longer fits.
  const int32_t other[4] = {0, 0, 3, 3};
  ASSERT_EQ(t->SetDrawableSize(c, other, MSG_RET, nullptr), 1);
  EXPECT_EQ(t->DrawInstance(c, 0, 0, 0), 0);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

}  // namespace
