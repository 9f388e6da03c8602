// The renderer's feedback slots on a real OSMesa context: a second
// BeginFeedback is refused, a capture too large for the first buffer asks
// for another draw with a larger buffer and then writes every item once,
// the growth stops at the cap, and the EPS of a capture reaches the
// clipboard text through the vector-file slots.
#include <string>

#include "kwo/ds_vector.h"
#include "kwo/osrtn.h"

#include "swr_test_context.h"

namespace {

class SwrFeedback : public swr_test::Renderer {
 protected:
  size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }
  void draw_quads(int n) {
    pixel_view();
    t->SetColor(ctx, 0x0000FF, 0);
    for (int i = 0; i < n; ++i) quad(1, 1, 2 + (i % 20), 2 + (i % 15));
  }
};

TEST_F(SwrFeedback, ASecondBeginIsRefusedAndTheCaptureReachesTheClipboard) {
  ctx->flags |= KWO_DS_FEEDBACK;
  ctx->vectorOptions = KWO_VEC_POSTSCRIPT | KWO_VEC_SORT;
  const int32_t rect[4] = {0, 0, W, H};
  ASSERT_EQ(t->OpenVectorFile(ctx, nullptr, rect, 0, MSG_RET, nullptr), 1);
  ASSERT_EQ(t->BeginFeedback(ctx, MSG_SUPPRESS, nullptr), 1);
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(t->BeginFeedback(ctx, MSG_SUPPRESS, &es), 0);
  EXPECT_NE(std::string(es.msg).find("OpenGL already in feedback mode"), std::string::npos) << es.msg;
  t->BeginProjection(ctx);
  draw_quads(3);
  t->ResetProjection(ctx);
  const int32_t size[4] = {0, 0, W, H};
  EXPECT_EQ(t->EndFeedback(ctx, size, MSG_RET, nullptr), 1);
  EXPECT_EQ(ctx->feedbackBuffer, nullptr);
  EXPECT_EQ(ctx->vectorHandles, nullptr);
  ASSERT_EQ(t->CloseVectorFile(ctx, MSG_RET, nullptr), 1);
  const std::string eps = KWO_ClipboardGetText();
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
  EXPECT_EQ(count(eps, " L CP F\r\n"), 6u);  // three quads, two triangles each
  EXPECT_NE(eps.find("%%BoundingBox: 0 0 32 24\r\n"), std::string::npos);
  ctx->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
}

TEST_F(SwrFeedback, AnOverflowingCaptureIsDrawnAgainWithALargerBuffer) {
  ctx->flags |= KWO_DS_FEEDBACK;
  ctx->vectorOptions = KWO_VEC_POSTSCRIPT;
  const int32_t rect[4] = {0, 0, W, H};
  ASSERT_EQ(t->OpenVectorFile(ctx, nullptr, rect, 0, MSG_RET, nullptr), 1);
  ASSERT_EQ(t->BeginFeedback(ctx, MSG_RET, nullptr), 1);
  const int quads = 2000;  // 4000 triangles of 23 floats: more than 65536
  const int32_t size[4] = {0, 0, W, H};
  int draws = 0, done = 0;
  int32_t expected = KWO_FB_FIRST_SIZE;
  while (!done && draws < 5) {
    draw_quads(quads);
    ++draws;
    done = t->EndFeedback(ctx, size, MSG_RET, nullptr);
    if (done) break;
    expected = KWO_VectorGrowFeedback(expected);
    EXPECT_EQ(ctx->feedbackSize, expected);
  }
  EXPECT_EQ(draws, 2);
  t->CloseVectorFile(ctx, MSG_RET, nullptr);
  EXPECT_EQ(count(KWO_ClipboardGetText(), " L CP F\r\n"), static_cast<size_t>(2 * quads));
  // The next capture of the context starts with the room the last one
  // needed: the same scene is drawn once.
  ASSERT_EQ(t->OpenVectorFile(ctx, nullptr, rect, 0, MSG_RET, nullptr), 1);
  ASSERT_EQ(t->BeginFeedback(ctx, MSG_RET, nullptr), 1);
  EXPECT_EQ(ctx->feedbackSize, expected);
  draw_quads(quads);
  EXPECT_EQ(t->EndFeedback(ctx, size, MSG_RET, nullptr), 1);
  t->CloseVectorFile(ctx, MSG_RET, nullptr);
  EXPECT_EQ(count(KWO_ClipboardGetText(), " L CP F\r\n"), static_cast<size_t>(2 * quads));
  ctx->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
}

TEST(SwrFeedbackSize, GrowthStopsAtTheCap) {
  // Small buffers grow by the step, larger ones double.
  EXPECT_EQ(KWO_VectorGrowFeedback(KWO_FB_FIRST_SIZE), KWO_FB_FIRST_SIZE + KWO_FB_GROW_STEP);
  EXPECT_EQ(KWO_VectorGrowFeedback(4 * KWO_FB_GROW_STEP), 8 * KWO_FB_GROW_STEP);
  // The last growth stops at the cap; a buffer at the cap grows no more.
  EXPECT_EQ(KWO_VectorGrowFeedback(KWO_FB_MAX_FLOATS / 2 + 1), KWO_FB_MAX_FLOATS);
  EXPECT_EQ(KWO_VectorGrowFeedback(KWO_FB_MAX_FLOATS), 0);
  EXPECT_EQ(KWO_VectorGrowFeedback(0x7fff0000), 0);  // no 32-bit wrap
  // From the first size to the cap takes a bounded number of redraws.
  int steps = 0;
  for (int32_t s = KWO_FB_FIRST_SIZE; s; s = KWO_VectorGrowFeedback(s)) ++steps;
  EXPECT_LE(steps, 16);
}

}  // namespace
