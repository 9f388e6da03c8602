// What the card-routine tests share: an OSMesa context with the renderer's
// table (the immediate-mode reference), the card's entry points loaded from
// OSMesa's own lookup, and a card record whose capabilities follow the
// context's version and extension strings (tests switch them off).
#pragma once
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gl_card.h"
#include "kwo.h"
#include "kwo/devservices.h"
#include "kwo_test_env.h"
#include "swr_test_context.h"
#include "swrender/kwo_gl.h"

namespace gl_card_test {

// The slot is a static inside an inline function, so all files that include this header share one
// pointer. It holds a card only between the end of SetUp and TearDown, and null otherwise.
inline KwoGLCard *&the_card() {
  static KwoGLCard *c = nullptr;
  return c;
}
// The context argument is ignored: whichever context asks gets the current test's card.
inline KwoGLCard *lookup(KWO_DS_CONTEXT *) { return the_card(); }

inline void *osmesa_proc(const char *name) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process. Both statics are
  // set once, on the first call, so a null found then would stay; SetUp calls kwo_gl_mesa() first.
  static void *lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  using GetProc = void *(*)(const char *);
  static auto get = lib ? reinterpret_cast<GetProc>(dlsym(lib, "OSMesaGetProcAddress")) : nullptr;
  return get ? get(name) : nullptr;
}

// NumPy judges: out must be (255 - in) with red and blue swapped, alpha kept.
inline void expect_numpy_chain(const std::vector<unsigned char> &in, const std::vector<unsigned char> &out) {
  ASSERT_EQ(in.size(), out.size());
  char dir[] = "/tmp/gl_card_filter_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string a = std::string(dir) + "/in.bin", b = std::string(dir) + "/out.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Python reads it.
  std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char *>(in.data()), std::streamsize(in.size()));
  std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
  // The script must contain no single quote, because the shell command wraps it in them. For
  // example, the input pixel (10, 20, 30, 40) must come out as (225, 235, 245, 40).
  const std::string script =
      "import numpy as np, sys\n"
      "x = np.fromfile(sys.argv[1], np.uint8).reshape(-1, 4).astype(np.int32)\n"
      "y = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 4).astype(np.int32)\n"
      "w = x.copy(); w[:, :3] = 255 - x[:, :3]; w = w[:, [2, 1, 0, 3]]\n"
      "sys.exit(0 if np.array_equal(w, y) else 1)\n";
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' " + a + " " + b;
  const int rc = std::system(cmd.c_str());
  // The directory is removed before the exit status is checked, so a mismatch leaves nothing
  // behind.
  std::system((std::string("rm -rf ") + dir).c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the filtered pixels differ from NumPy's";
}

class Card : public kwo_test::TempSession {
 public:
  static constexpr int W = 48, H = 40;

 protected:
  const KwoGL *gl = nullptr;
  DIST *t = nullptr;
  KWO_DS_CONTEXT *ctx = nullptr;
  OSMesaContext os = nullptr;
  // OSMesa draws straight into this vector, so it must not be resized while the context is
  // current.
  std::vector<unsigned char> px;
  KwoGLExt ext{};
  KwoGLCard card{};

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    gl = kwo_gl_mesa();
    ASSERT_NE(gl, nullptr);
    t = KWO_DS_MesaInit(swr_test::fresh_default());
    ASSERT_NE(t, nullptr);
    ctx = t->CreateContext(0, MSG_RET, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->dist = t;
    ctx->resolution[0] = ctx->resolution[1] = 35.27777777777778;
    ctx->alpha = 1.0f;
    ctx->useCount = 1;
    os = gl->OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    ASSERT_NE(os, nullptr);
    px.assign(W * H * 4, 0);
    ASSERT_TRUE(gl->OSMesaMakeCurrent(os, px.data(), GL_UNSIGNED_BYTE, W, H));
    kwo_glext_load(&ext, osmesa_proc);
    const std::string version = reinterpret_cast<const char *>(gl->GetString(GL_VERSION));
    const std::string exts = reinterpret_cast<const char *>(gl->GetString(GL_EXTENSIONS));
    // atof stops at the first character that can't belong to a number, so only the leading
    // major.minor counts.
    const double v = std::atof(version.c_str());
    card.ext = &ext;
    card.buffers = v >= 1.5 && ext.GenBuffers && ext.MapBuffer;
    card.glsl = v >= 2.0 && ext.CreateShader && ext.UseProgram;
    card.fbo = exts.find("GL_EXT_framebuffer_object") != std::string::npos && ext.GenFramebuffersEXT;
    card.float_tex = exts.find("GL_ARB_texture_float") != std::string::npos;
    card.gl12 = v >= 1.2;
    card.multitexture = v >= 1.3;
    // These three are required; float_tex, gl12 and multitexture may stay false.
    ASSERT_TRUE(card.buffers && card.glsl && card.fbo) << version;
    the_card() = &card;
    gl_card_set_lookup(lookup);
    const float vp[4] = {0, 0, W, H};
    t->SetViewport(ctx, vp);
    pixel_view();
    clear();
  }
  // GoogleTest runs this even when an ASSERT ended SetUp early, hence the null checks. The card is
  // released first, while the context is still current.
  void TearDown() override {
    gl_card_release(&card, true);
    gl_card_set_lookup(nullptr);
    the_card() = nullptr;
    if (gl) gl->OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    if (os) gl->OSMesaDestroyContext(os);
    if (ctx) t->DestroyContext(ctx, MSG_RET, nullptr);
    if (t) KWO_MemFree(t);
    kwo_test::TempSession::TearDown();
  }
  // One unit equals one pixel, with the origin at the lower left, so pixel (x, y) has its centre
  // at (x + 0.5, y + 0.5).
  void pixel_view() {
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadIdentity();
    gl->Ortho(0, W, 0, H, -10, 10);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadIdentity();
  }
  void clear() {
    gl->ClearColor(0, 0, 0, 1);
    gl->ClearStencil(0);
    gl->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  std::vector<unsigned char> snapshot() {
    gl->Finish();
    return px;
  }
  // Row 0 is the bottom row: at(2, 1) points to byte (1 * 48 + 2) * 4 = 200. The pointer is into
  // the live buffer, so later drawing changes what it shows; snapshot() returns a copy.
  const unsigned char *at(int x, int y) {
    gl->Finish();
    return &px[(static_cast<size_t>(y) * W + x) * 4];
  }
  int lit_count() {
    gl->Finish();
    int n = 0;
    // Alpha is left out because clear() sets it to 1, which would make every background pixel
    // count.
    for (int i = 0; i < W * H; ++i) n += (px[i * 4] || px[i * 4 + 1] || px[i * 4 + 2]) ? 1 : 0;
    return n;
  }
};

}  // namespace gl_card_test
