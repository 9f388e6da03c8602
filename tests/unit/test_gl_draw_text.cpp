// The GL plug-in's text draw around the common one: the vector-capture flag
// plays no part in it (cleared for the draw, given back after), and text
// drawn as a texture clamps to its edge texels only with OpenGL 1.2.
#include <gtest/gtest.h>

// The routines are plain functions of the plug-in, compiled here too.
#include "../../plugins/gl_render/gl_draw_text.cpp"

namespace {

uint32_t g_flags_seen = 0;
void record_text(KWO_DS_CONTEXT *ctx, void *, int32_t, KWO_MSG_ERRSTATE *) { g_flags_seen = ctx->flags; }

TEST(GlText, CaptureFlagPlaysNoPart) {
  DIST table{};
  table.DrawText = record_text;
  gl_install_text_and_patterns(&table);
  swr_text_set_wrap(nullptr);  // the software renderer's own copy keeps its clamp
  ASSERT_NE(table.DrawText, record_text);
  KWO_DS_CONTEXT ctx{};
  ctx.flags = KWO_DS_FEEDBACK | KWO_DS_BANDED | 0x2;
  table.DrawText(&ctx, nullptr, MSG_RET, nullptr);
  EXPECT_EQ(g_flags_seen, static_cast<uint32_t>(KWO_DS_BANDED | 0x2));
  EXPECT_EQ(ctx.flags, static_cast<uint32_t>(KWO_DS_FEEDBACK | KWO_DS_BANDED | 0x2));
  ctx.flags = 0x2;
  table.DrawText(&ctx, nullptr, MSG_RET, nullptr);
  EXPECT_EQ(g_flags_seen, 0x2u);
  EXPECT_EQ(ctx.flags, 0x2u);
}

TEST(GlText, TextureWrapByVersion) {
  KWO_GL_CAPS caps{};
  KWO_DS_CONTEXT ctx{};
  ctx.glCaps = &caps;
  caps.hasGL12 = 1;
  EXPECT_EQ(text_wrap(&ctx), GL_CLAMP_TO_EDGE);
  caps.hasGL12 = 0;
  EXPECT_EQ(text_wrap(&ctx), GL_CLAMP);
}

}  // namespace
