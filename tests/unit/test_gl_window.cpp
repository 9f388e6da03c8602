// The WINDOW device as the GL plug-in and the core bind it: the table's
// window-system words, contexts refused past the largest viewport, the
// device queries' buffer sizes, rows written into the kept picture within
// its bounds, and the reading of version and extension strings.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddevices/plugin_path.h"
#include "devservices/ds_internal.h"
#include "kwo.h"
#include "kwo/ds_window.h"
#include "kwo/ds_window_gl.h"
#include "kwo/og_dest.h"
#include "kwo_test_env.h"

// The string readers are plain functions of the plug-in, compiled here too.
#include "../../plugins/gl_render/gl_strings.cpp"

namespace {

TEST(GlStrings, Versions) {
  EXPECT_FLOAT_EQ(gl_parse_version("2.1.2 NVIDIA 1.0"), 2.1f);
  EXPECT_FLOAT_EQ(gl_parse_version("1.4.0"), 1.4f);
  EXPECT_FLOAT_EQ(gl_parse_version("1.3"), 1.3f);
  EXPECT_FLOAT_EQ(gl_parse_version("1.10"), 1.1f);
  EXPECT_FLOAT_EQ(gl_parse_version("4.5 (Compatibility Profile) Mesa 22.3.6"), 4.5f);
  EXPECT_EQ(gl_parse_version("OpenGL ES 3.2"), 0.0f);
  EXPECT_EQ(gl_parse_version("4"), 0.0f);
  EXPECT_EQ(gl_parse_version(nullptr), 0.0f);
  EXPECT_EQ(gl_parse_version(""), 0.0f);
}

TEST(GlStrings, WholeExtensionNames) {
  const char *list = "GL_EXT_framebuffer_objectX GL_ARB_texture_float GL_EXT_framebuffer_object_more";
  EXPECT_TRUE(gl_has_extension(list, "GL_ARB_texture_float"));
  EXPECT_FALSE(gl_has_extension(list, "GL_EXT_framebuffer_object"));
  EXPECT_TRUE(gl_has_extension("A GL_EXT_framebuffer_objectX GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object"));
  EXPECT_FALSE(gl_has_extension("XGL_ARB_texture_float", "GL_ARB_texture_float"));
  EXPECT_FALSE(gl_has_extension(nullptr, "GL_ARB_texture_float"));
  EXPECT_FALSE(gl_has_extension(list, ""));
}

// Windows of the WINDOW device with no display (the plug-in over EGL).
class GlWindow : public kwo_test::TempSession {
 protected:
  DIST *t = nullptr;
  std::vector<KWO_DS_CONTEXT *> made;

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    t = KWO_GraphDeviceLookup("WINDOW");
    if (!t) GTEST_SKIP() << "no GL plug-in or no GL here";
  }
  void TearDown() override {
    for (KWO_DS_CONTEXT *c : made) t->DestroyContext(c, MSG_RET, nullptr);
    EXPECT_EQ(igSrcDestContextDepth(), 0);
    kwo_test::TempSession::TearDown();
  }
  KWO_DS_CONTEXT *window(int32_t w, int32_t h) {
    KWO_DS_CONTEXT *c = t->CreateContext(0, MSG_RET, nullptr);
    if (!c) return nullptr;
    c->dist = t;
    made.push_back(c);
    const int32_t r[4] = {0, 0, w, h};
    KWO_DS_WIN_DRAWABLE_ARGS args{"gl test", 0};
    if (!t->CreateDrawable(c, r, 0, 0, &args, MSG_RET, nullptr)) return nullptr;
    return c;
  }
};

TEST_F(GlWindow, TableHasTheWindowSystemWords) {
  EXPECT_STREQ(t->name, "WINDOW");
  EXPECT_STREQ(t->GetIdentification(), "[Window OpenGL Device][1.0][Orvane, Inc.][]");
  auto *wt = reinterpret_cast<KWO_DS_WINDOW_DIST *>(t);
  EXPECT_NE(wt->rendererDestroyContext, nullptr);
  EXPECT_NE(wt->rendererDestroyContext, t->DestroyContext);
  const KWO_DS_WGL_OPS &o = *KWO_DS_WGL_OPS_OF(t);
  EXPECT_NE(o.MakeWindowCurrent, nullptr);
  EXPECT_NE(o.GetCurrentWindowContext, nullptr);
  EXPECT_NE(o.GetCurrentWindowDC, nullptr);
  EXPECT_NE(o.DestroyWindowContext, nullptr);
  EXPECT_NE(o.SetDrawBuffer, nullptr);
  EXPECT_NE(o.CreateWindowContext, nullptr);
  EXPECT_NE(o.ResizeWindowContext, nullptr);
  EXPECT_NE(o.BlitToWindow, nullptr);
  EXPECT_NE(o.SetWindowPixelFormat, nullptr);
  EXPECT_NE(o.RealizeContextPalette, nullptr);
  EXPECT_NE(o.WritePixelRows, nullptr);
  EXPECT_NE(o.SetWindowSwapInterval, nullptr);
  // Vector output stays the software renderer's: the defaults here.
  DIST defaults{};
  KWO_DS_CopyDefaultTable(&defaults);
  EXPECT_EQ(t->BeginFeedback, defaults.BeginFeedback);
  EXPECT_EQ(t->OpenVectorFile, defaults.OpenVectorFile);
}

TEST_F(GlWindow, QueriesNeedRoomForTheAnswer) {
  KWO_DS_CONTEXT *c = window(40, 30);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  int32_t v[2] = {0, 0};
  EXPECT_EQ(t->GetDeviceInfo(c, 4, v, 4), 0);
  EXPECT_EQ(t->GetDeviceInfo(c, 4, v, 8), 1);
  EXPECT_GT(v[0], 0);
  char name[256] = {};
  ASSERT_EQ(t->GetDeviceInfo(c, 0, name, sizeof name), 1);
  EXPECT_EQ(t->GetDeviceInfo(c, 0, name, static_cast<int32_t>(std::strlen(name))), 0);
  EXPECT_EQ(t->GetDeviceInfo(c, 16, v, 8), 0);
  EXPECT_EQ(t->GetDeviceInfo(c, 6, v, 4), 1);
  EXPECT_EQ(v[0], 0);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

TEST_F(GlWindow, LargerThanTheLargestViewportIsRefused) {
  KWO_DS_CONTEXT *small = window(40, 30);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(t->MakeCurrent(small, MSG_RET, nullptr), 1);
  int32_t max[2] = {0, 0};
  ASSERT_EQ(t->GetDeviceInfo(small, 4, max, 8), 1);
  t->ReleaseCurrent(small, MSG_RET, nullptr);
  ASSERT_LT(max[0], 32000);
  KWO_DS_CONTEXT *c = window(max[0] + 10, 20);
  ASSERT_NE(c, nullptr);
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(t->MakeCurrent(c, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_GR2_BADACQUIRESIZE);
  const std::string want = "Rendering context too large.  Maximum size " + std::to_string(max[0]) + "x" +
                           std::to_string(max[1]) + ".";
  EXPECT_NE(std::string(es.msg).find(want), std::string::npos) << es.msg;
  EXPECT_EQ(c->glRC, nullptr);
  EXPECT_EQ(igSrcDestContextDepth(), 0);
  // The small window still draws.
  EXPECT_EQ(t->MakeCurrent(small, MSG_RET, nullptr), 1);
  t->ReleaseCurrent(small, MSG_RET, nullptr);
}

TEST_F(GlWindow, RowsStayInsideThePicture) {
  KWO_DS_CONTEXT *c = window(3, 2);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  KWO_DS_WINCONTEXT *w = KWO_DsWinContextOf(c);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->pixels, nullptr);
  const KWO_DS_WGL_OPS &o = *KWO_DS_WGL_OPS_OF(t);
  // 3 pixels of 3 bytes: rows of 12 bytes in the source.
  std::vector<UCHAR> src(24, 0);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 9; ++i) src[r * 12 + i] = static_cast<UCHAR>(10 * r + i + 1);
  EXPECT_EQ(o.WritePixelRows(c, 3, 2, 3, 3, src.data()), 1);
  EXPECT_EQ(w->pixels[0], 1);
  EXPECT_EQ(w->pixels[4], 4);
  EXPECT_EQ(w->pixels[3], 255);
  EXPECT_EQ(w->pixels[w->pitch * 4 + 8], 17);
  // Wider and taller than the picture: clipped to it (the sanitizer run
  // would see a write past its end).
  std::vector<UCHAR> big(static_cast<size_t>(64) * 64 * 4, 7);
  EXPECT_EQ(o.WritePixelRows(c, 64, 64, 4, 64, big.data()), 1);
  EXPECT_EQ(w->pixels[0], 7);
  EXPECT_EQ(o.WritePixelRows(c, 0, 0, 3, 3, src.data()), 1);
  EXPECT_EQ(o.WritePixelRows(c, 3, -1, 3, 3, src.data()), 0);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
}

// The off-screen devices release the window's GL context through the hook
// before binding their own; the window's next bind takes it back.
TEST_F(GlWindow, OffscreenDevicesReleaseTheWindowContext) {
  KWO_DS_CONTEXT *c = window(20, 10);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(kwo_ds::release_window_gl, nullptr);
  const KWO_DS_WGL_OPS &o = *KWO_DS_WGL_OPS_OF(t);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  EXPECT_EQ(o.GetCurrentWindowContext(), c->glRC);
  EXPECT_EQ(o.GetCurrentWindowDC(), c->glDC);
  kwo_ds::release_window_gl();
  EXPECT_EQ(o.GetCurrentWindowContext(), nullptr);
  EXPECT_EQ(o.GetCurrentWindowDC(), nullptr);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
  ASSERT_EQ(t->MakeCurrent(c, MSG_RET, nullptr), 1);
  EXPECT_EQ(o.GetCurrentWindowContext(), c->glRC);
  t->ReleaseCurrent(c, MSG_RET, nullptr);
  EXPECT_EQ(o.GetCurrentWindowContext(), nullptr);
}

// The plug-in's entry on a fresh default table of the window form: the GL
// device table keeps the name, the core's defaults for vector output and
// present (mode 1), keeps the default CreateTexture and SetViewport in words
// 140 and 141, leaves word 139 empty, and copies the window extension.
TEST_F(GlWindow, InitBuildsTheDeviceTableFromTheDefaults) {
  const std::string path = kwo_win::plugin_path_beside_core("gl_render.so");
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "the WINDOW device came from " << path;
  auto init = reinterpret_cast<KWO_WGL_INIT_FN>(dlsym(lib, "KWO_WGL_Init"));
  ASSERT_NE(init, nullptr);
  DIST defaults{};
  KWO_DS_CopyDefaultTable(&defaults);
  KWO_DS_WINEXT ext_defaults{};
  KWO_DS_WinInit(&ext_defaults);
  for (int mode : {0, 1}) {
    auto *given = static_cast<DIST *>(KWO_MemAlloc(sizeof(DIST), "device table", MSG_RET));
    std::memcpy(given, &defaults, sizeof defaults);
    given->name = "GIVEN";
    given->flags = KWO_DS_FLAG_WINEXT;
    DIST *g = init(given, mode);  // consumes given
    ASSERT_NE(g, nullptr);
    auto *wt = reinterpret_cast<KWO_DS_WINDOW_DIST *>(g);
    EXPECT_STREQ(g->name, "GIVEN");
    EXPECT_EQ(g->flags, static_cast<uintptr_t>(KWO_DS_FLAG_WINEXT));
    EXPECT_EQ(wt->renderer.maxViewport[0], 0);
    EXPECT_EQ(wt->renderer.maxViewport[1], 0);
    EXPECT_EQ(wt->renderer.savedCreateTexture, defaults.CreateTexture);
    EXPECT_EQ(wt->renderer.savedSetViewport, defaults.SetViewport);
    EXPECT_NE(g->CreateTexture, defaults.CreateTexture);
    EXPECT_EQ(wt->rendererDestroyContext, nullptr) << "word 142 is the core's to fill";
    EXPECT_EQ(g->BeginFeedback, defaults.BeginFeedback);
    EXPECT_EQ(g->EndFeedback, defaults.EndFeedback);
    EXPECT_EQ(g->WriteVectorText, defaults.WriteVectorText);
    if (mode == 1) EXPECT_EQ(g->Present, defaults.Present);
    else EXPECT_NE(g->Present, defaults.Present);
    ASSERT_EQ(g->extension, static_cast<void *>(wt + 1));
    EXPECT_EQ(std::memcmp(g->extension, &ext_defaults, sizeof ext_defaults), 0);
    EXPECT_NE(KWO_DS_WGL_OPS_OF(g)->CreateWindowContext, nullptr);
    KWO_MemFree(g);
  }
}

}  // namespace
