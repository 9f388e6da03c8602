// A renderer table and a device context drawing into a small OSMesa RGBA
// buffer, for the renderer's unit tests: every slot is called through the
// table as the destinations call it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/devservices.h"
#include "kwo_test_env.h"
#include "swrender/kwo_gl.h"

namespace swr_test {

// A fresh default table for KWO_DS_MesaInit, as the registry hands one over.
inline DIST *fresh_default(uintptr_t flags = 0) {
  auto *t = static_cast<DIST *>(KWO_MemAlloc(sizeof(DIST), "device table", MSG_RET));
  std::memset(t, 0, sizeof *t);
  KWO_DS_CopyDefaultTable(t);
  t->flags = flags;
  return t;
}

class Renderer : public kwo_test::TempSession {
 protected:
  static constexpr int W = 32, H = 24;
  const KwoGL *gl = nullptr;
  DIST *t = nullptr;
  KWO_DS_CONTEXT *ctx = nullptr;
  OSMesaContext os = nullptr;
  std::vector<unsigned char> px;

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    gl = kwo_gl_mesa();
    ASSERT_NE(gl, nullptr);
    t = KWO_DS_MesaInit(fresh_default());
    ASSERT_NE(t, nullptr);
    ctx = t->CreateContext(0, MSG_RET, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->dist = t;
    ctx->resolution[0] = ctx->resolution[1] = 35.27777777777778;  // 72 dots per inch
    os = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
    ASSERT_NE(os, nullptr);
    px.assign(W * H * 4, 0);
    ASSERT_TRUE(gl->OSMesaMakeCurrent(os, px.data(), GL_UNSIGNED_BYTE, W, H));
    const float vp[4] = {0, 0, W, H};
    t->SetViewport(ctx, vp);
  }
  void TearDown() override {
    if (gl) gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    if (os) gl->OSMesaDestroyContext(os);
    if (ctx) t->DestroyContext(ctx, MSG_RET, nullptr);
    if (t) KWO_MemFree(t);
    kwo_test::TempSession::TearDown();
  }
  const unsigned char *at(int x, int y) {
    gl->Finish();
    return &px[(static_cast<size_t>(y) * W + x) * 4];
  }
  void clear_to(uint32_t rgb) {
    t->SetColor(ctx, rgb, 0);
    const int32_t all[4] = {0, 0, 0, 0};
    t->Clear(ctx, all, 1);
  }
  // Pixel coordinates, depth 0.5 (z = 0).
  void pixel_view() {
    t->ResetProjection(ctx);
    t->SetOrtho(ctx, 0, W, H, 0, -1, 1);
    t->ResetModelView(ctx);
  }
  void quad(float x0, float y0, float x1, float y1, float z = 0.0f) {
    gl->Begin(GL_QUADS);
    gl->Vertex3f(x0, y0, z);
    gl->Vertex3f(x1, y0, z);
    gl->Vertex3f(x1, y1, z);
    gl->Vertex3f(x0, y1, z);
    gl->End();
  }
};

}  // namespace swr_test
