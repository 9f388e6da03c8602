// The renderer's view slots: projections against the matrix manager's own
// matrices, viewport and scissor, model-view slots, and the depth buffer.
#include <array>
#include <cmath>
#include <vector>

#include "swr_test_context.h"

using swr_test::Renderer;

namespace {

// OpenGL keeps its matrices in single precision.
void expect_matrix(const double *got, const double *want) {
  // The tolerance is absolute near zero and relative for large elements: 1e-6 for a wanted 0,
  // about 1e-4 for a wanted 100.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-6 * (1 + std::fabs(want[i]))) << i;
}

// Top comes before bottom, the order in which the renderer's slots take them; the matrix manager
// takes bottom first.
struct ProjCase {
  bool frustum;
  double l, r, t, b, n, f;
};

TEST_F(Renderer, ProjectionsSwapTopAndBottomLikeTheMatrixManager) {
  const ProjCase cases[] = {{true, -1, 1, 0.75, -0.75, 1, 10},
                            {true, -2, 3, 2, -1, 0.5, 100},
                            {false, 0, 640, 480, 0, -1, 1},
                            {false, -1.5, 2.5, 1, -3, 2, -7}};
  for (const ProjCase &c : cases) {
    // Each case has to start from the identity, as the manager's matrix does below; otherwise the
    // previous case's projection would be multiplied in.
    t->ResetProjection(ctx);
    GLint mode = 0;
    gl->GetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    if (c.frustum) t->SetFrustum(ctx, c.l, c.r, c.t, c.b, c.n, c.f);
    else t->SetOrtho(ctx, c.l, c.r, c.t, c.b, c.n, c.f);
    double got[16];
    gl->GetDoublev(GL_PROJECTION_MATRIX, got);
    KWO_MATRIX_MANAGER *mm = KWO_MMCreate(MSG_RET, nullptr);
    KWO_MMSetMode(mm, KWO_MM_PROJECTION);
    KWO_MMLoadIdentity(mm);
    if (c.frustum) KWO_MMFrustum(mm, c.l, c.r, c.b, c.t, c.n, c.f);
    else KWO_MMOrtho(mm, c.l, c.r, c.b, c.t, c.n, c.f);
    // Swapped arguments would show in the signs: in the second case element 5 is 2 x 0.5 / (2 -
    // -1) = 1/3, and exchanging top and bottom makes it -1/3.
    expect_matrix(got, mm->projection.top->m);
    KWO_MMDestroy(mm);
  }
}

TEST_F(Renderer, PickProjectionLoadsIdentity) {
  // Leaves a matrix that is not the identity, so the identity read back must come from
  // BeginProjection.
  t->SetOrtho(ctx, 0, 5, 5, 0, -1, 1);
  t->BeginProjection(ctx);
  double got[16], id[16];
  gl->GetDoublev(GL_PROJECTION_MATRIX, got);
  KWO_MMIdentity_d(id);
  expect_matrix(got, id);
}

TEST_F(Renderer, ModelViewSlotsActOnTheCurrentStack) {
  t->ResetModelView(ctx);
  const double m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  EXPECT_EQ(t->PushMatrix(ctx, MSG_RET, nullptr), 1);
  t->MultMatrix(ctx, m);
  t->MultMatrix(ctx, m);
  double got[16], want[16];
  gl->GetDoublev(GL_MODELVIEW_MATRIX, got);
  // The scales square to 4, 9 and 16, and the translation becomes 2 x 5 + 5 = 15, 3 x 6 + 6 = 24
  // and 4 x 7 + 7 = 35.
  KWO_MMMatMult_d(m, m, want);
  expect_matrix(got, want);
  EXPECT_EQ(t->PopMatrix(ctx, MSG_RET, nullptr), 1);
  gl->GetDoublev(GL_MODELVIEW_MATRIX, got);
  // The pop must bring back what ResetModelView loaded before the push.
  KWO_MMIdentity_d(want);
  expect_matrix(got, want);
  const float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  t->LoadMatrix(ctx, f, 0);
  gl->GetDoublev(GL_MODELVIEW_MATRIX, got);
  // 0.5 and 0.25 are exact in single precision, so no tolerance is needed here.
  EXPECT_DOUBLE_EQ(got[12], 0.5);
  EXPECT_DOUBLE_EQ(got[13], 0.25);
}

TEST_F(Renderer, ViewportRecordsInContextManagerAndOpenGL) {
  const float vp[4] = {3.9f, 2.2f, 20.7f, 10.1f};
  t->SetViewport(ctx, vp);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->viewport[i], vp[i]);
  // The context keeps the fractions, while the matrix manager and OpenGL get them cut off, not
  // rounded: 3.9 becomes 3 and 20.7 becomes 20.
  const int32_t want[4] = {3, 2, 20, 10};
  GLint gv[4], gs[4];
  gl->GetIntegerv(GL_VIEWPORT, gv);
  gl->GetIntegerv(GL_SCISSOR_BOX, gs);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ctx->matrixManager->viewport[i], want[i]);
    EXPECT_EQ(gv[i], want[i]);
    EXPECT_EQ(gs[i], want[i]);
  }
}

TEST_F(Renderer, ScissorIsAFractionOfTheViewport) {
  const float vp[4] = {8, 4, 16, 8};
  t->SetViewport(ctx, vp);
  const float box[4] = {0.5f, 0.25f, 0.5f, 0.5f};
  t->SetScissor(ctx, box);
  EXPECT_TRUE(gl->IsEnabled(GL_SCISSOR_TEST));
  GLint gs[4];
  gl->GetIntegerv(GL_SCISSOR_BOX, gs);
  // Origin 8 + 0.5 x 16 = 16 and 4 + 0.25 x 8 = 6; size 0.5 x 16 = 8 by 0.5 x 8 = 4.
  EXPECT_EQ(gs[0], 16);
  EXPECT_EQ(gs[1], 6);
  EXPECT_EQ(gs[2], 8);
  EXPECT_EQ(gs[3], 4);
  // A box of zero width or zero height switches the scissor test off instead of clipping
  // everything away.
  const std::array<float, 4> offs[2] = {{0, 0, 0, 1}, {0, 0, 1, 0}};
  for (const auto &off : offs) {
    t->SetScissor(ctx, off.data());
    EXPECT_FALSE(gl->IsEnabled(GL_SCISSOR_TEST));
    // Switches the test on again, so the next pass has something to switch off.
    t->SetScissor(ctx, box);
  }
}

TEST_F(Renderer, DepthWrittenReadsBackAndLeavesColour) {
  clear_to(0x00102030);
  // OpenGL does not update the depth buffer while the depth test is disabled.
  t->SetDepthTest(ctx, 1);
  const float rect[4] = {2, 3, 5, 4};
  std::vector<float> z(20);
  // The 20 values for 5 x 4 pixels run from 0 to 19/32, all distinct and inside the depth range 0
  // to 1, so clamping cannot hide a misplaced pixel.
  for (size_t i = 0; i < z.size(); ++i) z[i] = static_cast<float>(i) / 32.0f;
  int32_t ok = 0;
  t->WriteDepthBuffer(ctx, z.data(), rect, &ok);
  EXPECT_EQ(ok, 1);
  // This pixel is the corner of the written rectangle and must keep the clear colour, whose red is
  // the low byte 0x30.
  EXPECT_EQ(at(2, 3)[0], 0x30);
  int32_t flag = 0;
  auto *back = static_cast<float *>(t->ReadDepthBuffer(ctx, rect, &flag, MSG_RET, nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(flag, 1);
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(back[i], z[i], 1e-6) << i;
  KWO_MemFree(back);
  // The rectangle is relative to the viewport's origin.
  const float vp[4] = {1, 1, W - 1, H - 1};
  t->SetViewport(ctx, vp);
  // Viewport origin (1, 1) plus (1, 2) is (2, 3) again, so the same pixels must come back without
  // a second write.
  const float shifted[4] = {1, 2, 5, 4};
  back = static_cast<float *>(t->ReadDepthBuffer(ctx, shifted, &flag, MSG_RET, nullptr));
  ASSERT_NE(back, nullptr);
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(back[i], z[i], 1e-6) << i;
  KWO_MemFree(back);
  GLint mode = 0;
  // The depth calls must leave the model-view stack selected, since later matrix calls act on
  // whichever stack is current.
  gl->GetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(Renderer, EmptyDepthRectangleGivesNothing) {
  const float rect[4] = {0, 0, 0, 4};
  // Starts at a value that is neither success nor failure, so the 0 below proves that the call
  // wrote it.
  int32_t flag = 7;
  EXPECT_EQ(t->ReadDepthBuffer(ctx, rect, &flag, MSG_RET, nullptr), nullptr);
  EXPECT_EQ(flag, 0);
}

}  // namespace
