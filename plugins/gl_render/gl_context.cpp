// Rendering contexts of windows, what each window's GL offers (read once,
// from its first context) and the device queries.
#include <cstdio>
#include <cstring>
#include <new>

#include "gl_int.h"
#include "kwo.h"
#include "swrender/swr.h"

namespace {

// The largest viewport, read from the first context of the process.
int32_t g_max_viewport[2] = {-1, -1};
// The table's earlier DestroyContext, saved by gl_install_context; destroy_context calls it
// without a null test, so the install must come first.
KWO_DS_DestroyContext_fn g_common_destroy = nullptr;

// A null from GL becomes an empty string, which callers test with empty(). The result is a copy,
// so it outlives the context it was read from.
std::string gl_string(GLenum which) {
  const GLubyte *s = swr_gl().GetString(which);
  return s ? reinterpret_cast<const char *>(s) : "";
}

// Fills the record from the current context: versions and extension names
// decide every flag (a looked-up entry point proves nothing).
void load_extensions(KWO_GL_CAPS *caps) {
  if (caps->extensionsLoaded) return;
  caps->renderer = gl_string(GL_RENDERER);
  caps->version = gl_string(GL_VERSION);
  caps->vendor = gl_string(GL_VENDOR);
  caps->glVersion = gl_parse_version(caps->version.c_str());
  const GLubyte *ext = swr_gl().GetString(GL_EXTENSIONS);
  const char *list = ext ? reinterpret_cast<const char *>(ext) : nullptr;
  caps->hasFloatTexture = gl_has_extension(list, "GL_ARB_texture_float");
  caps->hasFramebufferObject = gl_has_extension(list, "GL_EXT_framebuffer_object");
  caps->hasGL12 = caps->glVersion >= 1.2f;
  caps->hasMultitexture = caps->glVersion >= 1.3f;
  caps->hasBufferObjects = caps->glVersion >= 1.5f;
  caps->hasShaders = caps->glVersion >= 2.0f;
  // GL knows the shading language query from 2.0 on; asking an older context would raise a GL
  // error.
  if (caps->glVersion >= 2.0f) {
    caps->glsl = gl_string(GL_SHADING_LANGUAGE_VERSION);
    caps->glslVersion = gl_parse_version(caps->glsl.c_str());
  }
  // Swap control is asked of the current drawable's back end, so the window must be current here,
  // as it must be for the strings above.
  GlDC *dc = gl_current_dc();
  caps->hasSwapControl = dc && dc->be->has_swap_control(dc) ? 1 : 0;
#ifdef KWO_GL_HAVE_EXT
  kwo_glext_load(&caps->ext, gl_backend()->get_proc);
  gl_guard_ext(&caps->ext);
#endif
  caps->extensionsLoaded = 1;
}

// Writes all n values or nothing: two values need size >= 8, and a shorter buffer is left
// untouched with 0 returned.
int put_ints(void *buf, int32_t size, const GLint *v, int n) {
  if (size < 4 * n) return 0;
  std::memcpy(buf, v, 4 * static_cast<size_t>(n));
  return 1;
}

// The terminator counts: "2.1" needs a size of 4. The signed 64-bit comparison also refuses a
// negative size.
int put_string(void *buf, int32_t size, const std::string &s) {
  if (static_cast<int64_t>(s.size()) + 1 > size) return 0;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return 1;
}

// Returns 1 when buf was filled, else 0. No context is made current here, so the GetIntegerv codes
// answer for whichever one the caller has current.
int get_device_info(KWO_DS_CONTEXT *ctx, int32_t code, void *buf, int32_t size) {
  if (code < 0 || code > 15 || !buf) return 0;
  KWO_GL_CAPS *caps = gl_caps_of(ctx);
  if (!caps || !caps->extensionsLoaded) return 0;
  const KwoGL &gl = swr_gl();
  // These zeros are the answer for the shader codes when the window has no shaders: the call still
  // succeeds.
  GLint v[2] = {0, 0};
  auto one = [&](GLenum e) {
    gl.GetIntegerv(e, v);
    return put_ints(buf, size, v, 1);
  };
  auto shader_int = [&](GLenum e) {
    if (!caps->hasShaders) return put_ints(buf, size, v, 1);
    return one(e);
  };
  switch (code) {
    case 0: return caps->renderer.empty() ? 0 : put_string(buf, size, caps->renderer);
    case 1: return caps->version.empty() ? 0 : put_string(buf, size, caps->version);
    case 2: return caps->vendor.empty() ? 0 : put_string(buf, size, caps->vendor);
    case 3:
    case 7:
      gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, v);
      // GL reports one limit for both sides, so 8192 is handed out as the pair 8192, 8192.
      v[1] = v[0];
      return put_ints(buf, size, v, 2);
    case 4: gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, v); return put_ints(buf, size, v, 2);
    case 5: return one(GL_MAX_CLIP_PLANES);
    case 6: v[0] = caps->unset; return put_ints(buf, size, v, 1);
    case 8: return shader_int(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    case 9: return shader_int(GL_MAX_TEXTURE_IMAGE_UNITS);
    case 10: return shader_int(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    case 11:
      // No shaders is a valid answer, an empty string with 1 returned; shaders without a version
      // string return 0.
      if (!caps->hasShaders) return put_string(buf, size, "");
      return caps->glsl.empty() ? 0 : put_string(buf, size, caps->glsl);
    case 12:
      if (caps->hasShaders) {
        gl.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, v);
        // One less than GL's count and never negative: 16 gives 15, while 1 or 0 gives 0.
        v[0] = v[0] > 1 ? v[0] - 1 : 0;
      }
      return put_ints(buf, size, v, 1);
    case 13: return shader_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    case 14: v[0] = caps->hasFramebufferObject; return put_ints(buf, size, v, 1);
    // Only code 15 gets here, because the range test above refuses everything else.
    default: v[0] = caps->hasSwapControl; return put_ints(buf, size, v, 1);
  }
}

// The window's GL objects go with its own context current; then its
// context, its drawable and its records.
void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx) return;
  auto *dc = static_cast<GlDC *>(ctx->glDC);
  auto *caps = static_cast<KWO_GL_CAPS *>(ctx->glCaps);
  void *rc = ctx->glRC;
  const GlBackEnd *be = gl_backend();
  const bool bound = be && dc && rc && gl_make_window_current(dc, rc);
  // The handles live on in the locals: ctx is cleared first because it no longer exists after the
  // next call.
  ctx->glDC = ctx->glRC = ctx->glCaps = nullptr;
  g_common_destroy(ctx, action, errstate);  // frees ctx itself
  // The context is released before it is destroyed, and dc is deleted last because drop_surface
  // still needs it.
  if (bound) gl_make_window_current(nullptr, nullptr);
  if (be && rc) be->destroy_context(rc);
  if (be && dc) be->drop_surface(dc);
  delete dc;
  delete caps;
}

}  // namespace

// Made on first request and owned by ctx until destroy_context deletes it; null when ctx is null
// or memory runs out.
GlDC *gl_dc_of(KWO_DS_CONTEXT *ctx) {
  if (!ctx) return nullptr;
  if (!ctx->glDC) {
    auto *dc = new (std::nothrow) GlDC{};
    if (dc) dc->be = gl_backend();
    ctx->glDC = dc;
  }
  return static_cast<GlDC *>(ctx->glDC);
}

KWO_GL_CAPS *gl_caps_of(KWO_DS_CONTEXT *ctx) {
  if (!ctx) return nullptr;
  if (!ctx->glCaps) ctx->glCaps = new (std::nothrow) KWO_GL_CAPS{};
  return static_cast<KWO_GL_CAPS *>(ctx->glCaps);
}

// The window's context, refused when the window is larger than the largest
// viewport. The messages take the caller's action: with a return action it
// gets 0 and can fall back.
extern "C" __attribute__((visibility("default"))) int KWO_WGLCreateGLContext(KWO_DS_CONTEXT *ctx, int action,
                                                                             KWO_MSG_ERRSTATE *errstate) {
  const GlBackEnd *be = gl_backend();
  GlDC *dc = ctx ? static_cast<GlDC *>(ctx->glDC) : nullptr;
  KWO_GL_CAPS *caps = gl_caps_of(ctx);
  // A missing back end, drawable record, config or capability record all end as a null rc, and so
  // in the same message.
  void *rc = be && dc && dc->config && caps ? be->create_context(dc) : nullptr;
  if (!rc) {
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, errstate);
    return 0;
  }
  ctx->glRC = rc;
  // If the context can't be made current the limit stays -1, which refuses a window of any size,
  // and the next call tries to read it again.
  if (g_max_viewport[0] == -1 && gl_make_window_current(dc, rc)) {
    GLint v[2] = {-1, -1};
    swr_gl().GetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
    g_max_viewport[0] = v[0];
    g_max_viewport[1] = v[1];
  }
  // A window exactly as large as the limit passes: with 16384 by 16384, a width of 16384 is
  // accepted and 16385 refused.
  if (g_max_viewport[0] < ctx->drawableRect[2] || g_max_viewport[1] < ctx->drawableRect[3]) {
    gl_make_window_current(nullptr, nullptr);
    be->destroy_context(rc);
    // Cleared so that destroy_context doesn't destroy the same context a second time; the drawable
    // and capability records stay with ctx.
    ctx->glRC = nullptr;
    KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRESIZE, 0, 0, action, errstate, g_max_viewport[0], g_max_viewport[1]);
    return 0;
  }
  if (!caps->extensionsLoaded && gl_make_window_current(dc, rc)) load_extensions(caps);
  // Set even if the context could not be made current. The strings are then empty, so device codes
  // 0 to 2 return 0 and card_lookup makes no card record.
  caps->extensionsLoaded = 1;
  return 1;
}

// The swap interval, when the back end can set one.
int KWO_WGLSetSwapInterval(KWO_DS_CONTEXT *ctx, int32_t interval) {
  // Read straight from ctx, not through gl_caps_of and gl_dc_of, so that a window without records
  // gets 0 and none are created.
  KWO_GL_CAPS *caps = ctx ? static_cast<KWO_GL_CAPS *>(ctx->glCaps) : nullptr;
  GlDC *dc = ctx ? static_cast<GlDC *>(ctx->glDC) : nullptr;
  if (!caps || !caps->hasSwapControl || !dc) return 0;
  return dc->be->swap_interval(dc, interval);
}

// Call once per table: a second call would save destroy_context as its own predecessor and recurse
// without end. gl_install_card wraps the slot after this, so a card's records are freed before the
// context goes.
void gl_install_context(DIST *t) {
  g_common_destroy = t->DestroyContext;
  t->DestroyContext = destroy_context;
  t->GetDeviceInfo = get_device_info;
}
