// The software back end's entry-point table: filled from OSMesa, and a
// context made through it draws.
#include <gtest/gtest.h>

#include <vector>

#include "swrender/kwo_gl.h"

TEST(KwoGL, MesaTableDrawsIntoMemory) {
  const char *why = nullptr;
  const KwoGL *gl = kwo_gl_mesa(&why);
  ASSERT_NE(gl, nullptr) << (why ? why : "");
  EXPECT_STREQ(gl->label, "Mesa");
  OSMesaContext ctx = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
  ASSERT_NE(ctx, nullptr);
  std::vector<unsigned char> px(8 * 4 * 4, 0);
  ASSERT_TRUE(gl->OSMesaMakeCurrent(ctx, px.data(), GL_UNSIGNED_BYTE, 8, 4));
  gl->ClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  gl->Clear(GL_COLOR_BUFFER_BIT);
  gl->Finish();
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
  GLint depth = 0, stencil = 0;
  gl->GetIntegerv(GL_DEPTH_BITS, &depth);
  gl->GetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GE(depth, 16);
  EXPECT_EQ(stencil, 8);
  gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  gl->OSMesaDestroyContext(ctx);
}
