// Kept scene instances of the off-screen devices on a real OSMesa context:
// colour and depth come back exactly, the depth only when asked, and an
// instance is never put back when none was kept or it has another size.
#include "devservices/ds_instance.h"
#include "swr_test_context.h"

namespace {

namespace inst = kwo_ds::instance;

class DsInstance : public swr_test::Renderer {
 protected:
  std::vector<uint32_t> depth() {
    std::vector<uint32_t> z(static_cast<size_t>(W) * H);
    gl->PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->ReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, z.data());
    return z;
  }
  std::vector<unsigned char> colour() {
    gl->Finish();
    return px;
  }
  // A red square in front (z 0.5 towards the eye) on blue.
  void scene() {
    clear_to(0xFF0000);  // blue in the renderer's 0xBBGGRR
    pixel_view();
    gl->Enable(GL_DEPTH_TEST);
    gl->Color3ub(255, 0, 0);
    quad(4, 4, 20, 16, 0.5f);
  }
};

TEST_F(DsInstance, ColourAndDepthComeBackExactly) {
  scene();
  const std::vector<unsigned char> c = colour();
  const std::vector<uint32_t> z = depth();
  ASSERT_EQ(inst::create(ctx, W, H, MSG_RET, nullptr), 1);
  clear_to(0xFFFFFF);
  ASSERT_NE(colour(), c);
  ASSERT_NE(depth(), z);
  EXPECT_EQ(inst::draw(ctx, W, H, 1), 1);
  EXPECT_EQ(colour(), c);
  EXPECT_EQ(depth(), z);
  // The red square is really there: pixel (10, 10) from the bottom.
  EXPECT_EQ(at(10, 10)[0], 255);
  EXPECT_EQ(at(10, 10)[2], 0);
}

TEST_F(DsInstance, ColoursOnlyLeaveTheDepth) {
  scene();
  const std::vector<unsigned char> c = colour();
  ASSERT_EQ(inst::create(ctx, W, H, MSG_RET, nullptr), 1);
  clear_to(0xFFFFFF);
  const std::vector<uint32_t> cleared = depth();
  EXPECT_EQ(inst::draw(ctx, W, H, 0), 1);
  EXPECT_EQ(colour(), c);
  EXPECT_EQ(depth(), cleared);
}

TEST_F(DsInstance, NoneOrAnotherSizeIsNeverPutBack) {
  clear_to(0xFFFFFF);
  const std::vector<unsigned char> white = colour();
  EXPECT_EQ(inst::draw(ctx, W, H, 1), inst::kNone);
  scene();
  ASSERT_EQ(inst::create(ctx, W, H, MSG_RET, nullptr), 1);
  clear_to(0xFFFFFF);
  EXPECT_EQ(inst::draw(ctx, W - 1, H, 1), inst::kOtherSize);
  EXPECT_EQ(inst::draw(ctx, W, H + 1, 0), inst::kOtherSize);
  EXPECT_EQ(colour(), white);
  EXPECT_EQ(inst::create(ctx, 0, H, MSG_RET, nullptr), 0);
}

TEST_F(DsInstance, ANewSizeRemakesTheInstance) {
  scene();
  ASSERT_EQ(inst::create(ctx, W, H, MSG_RET, nullptr), 1);
  ASSERT_EQ(inst::create(ctx, W / 2, H / 2, MSG_RET, nullptr), 1);
  EXPECT_EQ(inst::draw(ctx, W, H, 1), inst::kOtherSize);
  EXPECT_EQ(inst::draw(ctx, W / 2, H / 2, 1), 1);
}

}  // namespace
