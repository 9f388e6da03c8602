// When DrawPolyline strokes and when it keeps the stroke mesh: a real OSMesa
// context with a counting stand-in for CreatePolygonCache, so that every
// rebuild of the mesh is seen.
#include <cstdlib>

#include "kwo/ds_polyline.h"
#include "swr_test_context.h"

namespace {

using swr_test::Renderer;

int g_meshes = 0;
KWO_DS_CreatePolygonCache_fn g_real = nullptr;
void *counting(KWO_DS_CONTEXT *ctx, const void *desc, int32_t owns, int action, KWO_MSG_ERRSTATE *es) {
  ++g_meshes;
  return g_real(ctx, desc, owns, action, es);
}

class StrokeDraw : public Renderer {
 protected:
  double xy[6] = {2, 4, 20, 4, 20, 18};
  KWO_DS_POLYLINE_CACHE *c = nullptr;

  void SetUp() override {
    Renderer::SetUp();
    g_meshes = 0;
    g_real = t->CreatePolygonCache;
    t->CreatePolygonCache = counting;
    ctx->drawableRect[2] = W;
    ctx->drawableRect[3] = H;
    ctx->lineQuality = 1;
    ctx->quality = 2;
    ctx->alpha = 1;
    ctx->lineWidth = 300;  // wider than OpenGL's widest aliased line
    igPolylineCacheDesc d{};
    d.vertices = xy;
    d.value_type = 1;
    d.values_per_vertex = 2;
    d.vertex_count = 3;
    d.strip = 1;
    c = static_cast<KWO_DS_POLYLINE_CACHE *>(t->CreatePolylineCache(ctx, &d, 0, MSG_RET, nullptr));
    ASSERT_NE(c, nullptr);
    view(0, 0, 1);
  }
  void TearDown() override {
    unsetenv("KWO_DISABLE_STROKED_LINES");
    if (c) t->DestroyPolylineCache(ctx, c, MSG_RET, nullptr);
    Renderer::TearDown();
  }
  // Pixel view panned by (dx, dy) and zoomed in by z.
  void view(double dx, double dy, double z) {
    t->ResetProjection(ctx);
    t->SetOrtho(ctx, dx, dx + W / z, dy + H / z, dy, -1, 1);
    t->ResetModelView(ctx);
  }
  void draw() { t->DrawPolyline(ctx, c, MSG_RET, nullptr); }
};

TEST_F(StrokeDraw, MeshIsKeptThroughPansAndSmallZoomsAndRebuiltAfterLargerOnes) {
  draw();
  ASSERT_EQ(g_meshes, 1);
  ASSERT_NE(c->stroke_mesh, nullptr);
  ASSERT_NE(c->stroke_texture, nullptr);
  draw();
  EXPECT_EQ(g_meshes, 1) << "same view";
  view(5, -3, 1);
  draw();
  EXPECT_EQ(g_meshes, 1) << "a pan moves no axis";
  view(5, -3, 1.05);
  draw();
  EXPECT_EQ(g_meshes, 1) << "5 per cent: 1 - old/new about 0.093";
  view(5, -3, 1.05 * 1.2);
  draw();
  EXPECT_EQ(g_meshes, 2) << "20 per cent more: about 0.306";
}

TEST_F(StrokeDraw, ThicknessRebuildsTheMeshAndStyleOnlyTheTexture) {
  draw();
  void *texture = c->stroke_texture;
  ctx->lineWidth = 280;
  draw();
  EXPECT_EQ(g_meshes, 2);
  EXPECT_EQ(c->stroke_texture, texture) << "the line-style texture survives a thickness change";
  ctx->lineStyle = 0x100FF;
  draw();
  EXPECT_EQ(g_meshes, 2) << "outside vector output the style lives in the texture";
  EXPECT_EQ(c->stroke_style, 0x100FFu);
  ASSERT_NE(c->stroke_texture, nullptr);
  EXPECT_FLOAT_EQ(c->stroke_thickness, 280.0f);
}

TEST_F(StrokeDraw, LinesAreNotStrokedWhenNotWanted) {
  setenv("KWO_DISABLE_STROKED_LINES", "", 1);
  draw();
  EXPECT_EQ(g_meshes, 0) << "switched off by the environment";
  EXPECT_NE(c->draw, nullptr);
  unsetenv("KWO_DISABLE_STROKED_LINES");
  ctx->lineQuality = 0;
  draw();
  EXPECT_EQ(g_meshes, 0) << "line quality 0";
  ctx->lineQuality = 1;
  ctx->lineWidth = 1;
  ctx->lineStyle = 0x100FF;  // styled, but 3 vertices are short against a 40-pixel diagonal
  draw();
  EXPECT_EQ(g_meshes, 0);
  EXPECT_EQ(c->stroke_mesh, nullptr);
}

TEST_F(StrokeDraw, AWideLineCoversItsRectangleWithCapsAndMitre) {
  ctx->lineWidth = 300;
  clear_to(0);
  t->SetColor(ctx, 0x0000FF, 0);
  draw();
  // 150 pixels each side of the line: the whole small drawable is covered.
  for (int y = 0; y < H; y += 5)
    for (int x = 0; x < W; x += 5) EXPECT_EQ(at(x, y)[0], 255) << x << "," << y;
}

}  // namespace
