// Kept instances of the renderer table on a real OSMesa context: the
// snapshot put back equals the scene it was taken of, the depth restored or
// not decides what later graphics hide behind, nothing happens before the
// first snapshot, and a resized drawable gets a buffer of its new size.
#include <vector>

#include "kwo/ds_image.h"
#include "swr_test_context.h"

namespace {

using swr_test::Renderer;

int32_t g_size[2] = {0, 0};
void drawable_rect(KWO_DS_CONTEXT *, int32_t *r) {
  r[0] = r[1] = 0;
  r[2] = g_size[0];
  r[3] = g_size[1];
}

class Instance : public Renderer {
 protected:
  void SetUp() override {
    Renderer::SetUp();
    g_size[0] = W;
    g_size[1] = H;
    t->GetDrawableRect = drawable_rect;
    ctx->drawBuffer = 1;  // OSMesa draws single-buffered
  }
  void clear_all(float r, float g, float b) {
    gl->ClearColor(r, g, b, 1);
    gl->ClearDepth(1.0);
    gl->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Pixel view with depth testing, as a destination's draw sets it up.
  void scene_view() {
    const float vp[4] = {0, 0, W, H};
    t->SetViewport(ctx, vp);
    pixel_view();
    gl->Enable(GL_DEPTH_TEST);
    gl->DepthFunc(GL_LESS);
  }
  void colour_quad(float r, float g, float b, float x0, float y0, float x1, float y1, float z) {
    gl->Color3f(r, g, b);
    quad(x0, y0, x1, y1, z);
  }
  // The colours of the picture (the alpha bytes of the frame are no part of it).
  std::vector<unsigned char> picture() {
    gl->Finish();
    std::vector<unsigned char> rgb;
    for (size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) rgb.push_back(px[i]);
    return rgb;
  }
  KWO_DS_IMAGE *buffer() { return static_cast<KWO_DS_IMAGE *>(ctx->instanceBuffer); }
};

TEST_F(Instance, DrawInstanceBeforeCreateAnswersZeroAndChangesNothing) {
  clear_all(0, 0, 1);
  const auto before = picture();
  EXPECT_EQ(t->DrawInstance(ctx, 1, 0, 0), 0);
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(ctx->instanceBuffer, nullptr);
  EXPECT_EQ(ctx->instanceImage, nullptr);
}

TEST_F(Instance, MovingPolygonOverTheInstanceEqualsTheWholeScene) {
  auto static_part = [&] {
    colour_quad(1, 0, 0, 2, 2, 20, 14, 0.5f);
    colour_quad(0, 1, 0, 10, 8, 30, 22, -0.5f);
  };
  clear_all(0, 0, 0.25f);
  scene_view();
  static_part();
  ASSERT_EQ(t->CreateInstance(ctx, MSG_RET, nullptr), 1);
  ASSERT_NE(buffer(), nullptr);
  EXPECT_EQ(buffer()->width, W);
  EXPECT_EQ(buffer()->height, H);
  for (int step = 0; step < 5; ++step) {
    const float x = 1.0f + 5.0f * step;
    clear_all(0, 0, 0.25f);
    scene_view();
    static_part();
    colour_quad(1, 1, 0, x, 4, x + 8, 18, 0.0f);
    const auto whole = picture();

    clear_all(1, 1, 1);  // whatever was there goes under the instance
    ASSERT_EQ(t->DrawInstance(ctx, 1, 0, 0), 1);
    scene_view();
    colour_quad(1, 1, 0, x, 4, x + 8, 18, 0.0f);
    EXPECT_EQ(picture(), whole) << "step " << step;
  }
}

TEST_F(Instance, RestoredDepthHidesLaterGraphicsAndColoursOnlyDoNot) {
  clear_all(0, 0, 0);
  scene_view();
  colour_quad(1, 0, 0, 0, 0, W / 2, H, 0.5f);  // near the eye, left half
  ASSERT_EQ(t->CreateInstance(ctx, MSG_RET, nullptr), 1);
  for (int restore : {1, 0}) {
    clear_all(0, 0, 0);
    ASSERT_EQ(t->DrawInstance(ctx, restore, 0, 0), 1);
    EXPECT_EQ(at(3, 3)[0], 255) << "instance colour, restore " << restore;
    scene_view();
    colour_quad(0, 1, 0, 0, 0, W, H, -0.5f);  // farther away, everywhere
    const unsigned char *left = at(3, 3), *right = at(W - 3, 3);
    EXPECT_EQ(right[1], 255) << "restore " << restore;
    if (restore) {
      EXPECT_EQ(left[0], 255) << "hidden behind the restored depth";
      EXPECT_EQ(left[1], 0);
    } else {
      EXPECT_EQ(left[0], 0) << "colours only: nothing hides the new quad";
      EXPECT_EQ(left[1], 255);
    }
  }
}

TEST_F(Instance, ResizeThenCreateAllocatesTheNewSize) {
  clear_all(1, 0, 0);
  ASSERT_EQ(t->CreateInstance(ctx, MSG_RET, nullptr), 1);
  const int W2 = 40, H2 = 30;
  std::vector<unsigned char> big(static_cast<size_t>(W2) * H2 * 4, 0);
  ASSERT_TRUE(gl->OSMesaMakeCurrent(os, big.data(), GL_UNSIGNED_BYTE, W2, H2));
  g_size[0] = W2;
  g_size[1] = H2;
  gl->ClearColor(0, 0, 1, 1);
  gl->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Until the next snapshot the old one is drawn at its own size.
  ASSERT_EQ(t->DrawInstance(ctx, 1, 0, 0), 1);
  gl->Finish();
  auto px_at = [&](int x, int y) { return &big[(static_cast<size_t>(y) * W2 + x) * 4]; };
  EXPECT_EQ(px_at(W - 2, H - 2)[0], 255);
  EXPECT_EQ(px_at(W2 - 2, H2 - 2)[2], 255);
  EXPECT_EQ(px_at(W2 - 2, H2 - 2)[0], 0);
  ASSERT_EQ(t->CreateInstance(ctx, MSG_RET, nullptr), 1);
  ASSERT_NE(buffer(), nullptr);
  EXPECT_EQ(buffer()->width, W2);
  EXPECT_EQ(buffer()->height, H2);
  gl->ClearColor(0, 1, 0, 1);
  gl->Clear(GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(t->DrawInstance(ctx, 0, 0, 0), 1);
  gl->Finish();
  EXPECT_EQ(px_at(W2 - 2, H2 - 2)[2], 255) << "the new snapshot covers the new size";
  EXPECT_EQ(px_at(W2 - 2, H2 - 2)[1], 0);
  ASSERT_TRUE(gl->OSMesaMakeCurrent(os, px.data(), GL_UNSIGNED_BYTE, W, H));
}

TEST_F(Instance, AnEmptyDrawableTakesNoSnapshot) {
  g_size[0] = 0;
  EXPECT_EQ(t->CreateInstance(ctx, MSG_RET, nullptr), 0);
  EXPECT_EQ(ctx->instanceBuffer, nullptr);
  EXPECT_EQ(t->DrawInstance(ctx, 1, 0, 0), 0);
}

}  // namespace
