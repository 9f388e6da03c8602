// The software back end's entry-point table: filled from OSMesa, a context
// made through it draws, and every entry stands behind the floating-point
// guard (the driver's flags never reach the program's).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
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

TEST(KwoGL, EveryMesaEntryIsGuarded) {
  const KwoGL *gl = kwo_gl_mesa();
  ASSERT_NE(gl, nullptr);
  // The library is open already; its own entries, as the driver answers them.
  void *lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  using GetProc = OSMESAproc (*)(const char *);
  auto get_proc = reinterpret_cast<GetProc>(dlsym(lib, "OSMesaGetProcAddress"));
  ASSERT_NE(get_proc, nullptr);
  int checked = 0;
#define KWO_CHECK_GL(n)                                                            \
  EXPECT_NE(reinterpret_cast<void *>(gl->n), reinterpret_cast<void *>(get_proc("gl" #n))) << "gl" #n; \
  ++checked;
  KWO_GL_FUNCTIONS(KWO_CHECK_GL)
#undef KWO_CHECK_GL
#define KWO_CHECK_OSMESA(n)                                                        \
  EXPECT_NE(reinterpret_cast<void *>(gl->n), dlsym(lib, #n)) << #n;               \
  ++checked;
  KWO_OSMESA_FUNCTIONS(KWO_CHECK_OSMESA)
#undef KWO_CHECK_OSMESA
  EXPECT_GT(checked, 100);
  dlclose(lib);
}

// Context set-up, a draw, a read and the end of a context: whatever the
// driver raises stays inside; the program's pending flags stay pending.
TEST(KwoGL, MesaCallsKeepTheProgramsFlags) {
  const KwoGL *gl = kwo_gl_mesa();
  ASSERT_NE(gl, nullptr);
  constexpr int kReported = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
  for (int pending : {0, FE_UNDERFLOW, FE_OVERFLOW | FE_DIVBYZERO}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    if (pending) std::feraiseexcept(pending);
    OSMesaContext ctx = gl->OSMesaCreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
    ASSERT_NE(ctx, nullptr);
    std::vector<unsigned char> px(16 * 16 * 4, 0);
    ASSERT_TRUE(gl->OSMesaMakeCurrent(ctx, px.data(), GL_UNSIGNED_BYTE, 16, 16));
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    gl->Frustum(-1, 1, -1, 1, 1, 10);
    // A raster position behind the eye divides by zero inside the driver.
    gl->RasterPos3f(0.0f, 0.0f, 0.0f);
    gl->Begin(GL_TRIANGLES);
    gl->Vertex3f(-1e-30f, -1e-30f, -2.0f);
    gl->Vertex3f(1.0f, -1.0f, -2.0f);
    gl->Vertex3f(0.0f, 1e-38f, -2.0f);
    gl->End();
    gl->Finish();
    unsigned char one[4];
    gl->ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, one);
    gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    gl->OSMesaDestroyContext(ctx);
    EXPECT_EQ(std::fetestexcept(kReported), pending) << pending;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}
