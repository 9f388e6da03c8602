// The card record of each window context, made from what its GL offers
// (KWO_GL_CAPS) the first time a routine asks, and the table slots that hold
// the card routines themselves (programs and the filtered read-back).
// Test switches turn a capability off: KWO_GL_TEST_NO_VBO, KWO_GL_TEST_NO_FBO,
// KWO_GL_TEST_NO_FLOAT_TEX, KWO_GL_TEST_NO_GLSL, KWO_GL_TEST_NO_POLYGON_OFFSET
// (any non-empty value but "0").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "gl_draw.h"
#include "kwo.h"
#include "swrender/swr_image.h"

namespace {

// Interpreter thread only, like every window context.
std::unordered_map<const KWO_DS_CONTEXT *, KwoGLCard *> &cards() {
  static auto *m = new std::unordered_map<const KWO_DS_CONTEXT *, KwoGLCard *>;
  return *m;
}

KWO_DS_DestroyContext_fn g_destroy = nullptr;

bool switched_off(const char *name) {
  const char *v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

KwoGLCard *card_lookup(KWO_DS_CONTEXT *ctx) {
  auto &m = cards();
  auto it = m.find(ctx);
  if (it != m.end()) return it->second;
  KWO_GL_CAPS *caps = ctx ? static_cast<KWO_GL_CAPS *>(ctx->glCaps) : nullptr;
  // Nothing is known before the first context has read its strings.
  if (!caps || !caps->extensionsLoaded || caps->version.empty()) return nullptr;
  auto *card = new (std::nothrow) KwoGLCard{};
  if (!card) return nullptr;
  gl_card_fill(card, caps);
  m.emplace(ctx, card);
  return card;
}

// The context's GL objects die with it: the card's records only are freed.
void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  auto &m = cards();
  auto it = m.find(ctx);
  if (it != m.end()) {
    gl_card_release(it->second, false);
    delete it->second;
    m.erase(it);
  }
  g_destroy(ctx, action, errstate);
}

// KWO_GL_TEST_REPORT=1 names the internal format of every texture upload
// on stderr (the pictures of float and 8-bit texels can be the same).
void report_texture(int32_t internal_format) {
  char what[32];
  std::snprintf(what, sizeof what, "texture 0x%04X", static_cast<unsigned>(internal_format));
  gl_test_report(what);
}

// The texture uploads of the common renderer, as this window's card holds
// texels and clamps them.
void card_texel_format(KWO_DS_CONTEXT *ctx, int32_t channels, int32_t precision, SwrTexelFormat *f) {
  const KwoGLCard *card = gl_card_of(ctx);
  if (!card) return;
  f->internal_format = gl_card_texture_format(card, channels, precision);
  const int32_t i = f->internal_format;
  const bool half = i == GL_LUMINANCE16F_ARB || i == GL_LUMINANCE_ALPHA16F_ARB || i == GL_RGB16F_ARB || i == GL_RGBA16F_ARB;
  const bool full = i == GL_LUMINANCE32F_ARB || i == GL_LUMINANCE_ALPHA32F_ARB || i == GL_RGB32F_ARB || i == GL_RGBA32F_ARB;
  f->texel_bytes = channels * (full ? 4 : half ? 2 : 1);
  report_texture(f->internal_format);
}

int32_t card_clamp_mode(KWO_DS_CONTEXT *ctx) {
  const KwoGLCard *card = gl_card_of(ctx);
  return card ? gl_card_clamp_mode(card) : GL_CLAMP_TO_EDGE;
}

// Tiles keep their data only for a shader that runs on the processor.
bool card_keeps_copy(KWO_DS_CONTEXT *ctx, const KWO_DS_TILE_LOAD *load) {
  return gl_card_tile_keeps_copy(gl_card_of(ctx), load->shader, load->force_filter != 0, load->shader_is_chain != 0);
}

}  // namespace

void gl_card_fill(KwoGLCard *card, KWO_GL_CAPS *caps) {
  *card = KwoGLCard{};
  card->ext = &caps->ext;
  const KwoGLExt &e = caps->ext;
  card->buffers = caps->hasBufferObjects && e.GenBuffers && e.BindBuffer && e.BufferData && e.MapBuffer &&
                  e.UnmapBuffer && e.DeleteBuffers && !switched_off("KWO_GL_TEST_NO_VBO");
  card->glsl = caps->hasShaders && e.CreateShader && e.LinkProgram && e.UseProgram && !switched_off("KWO_GL_TEST_NO_GLSL");
  card->fbo = caps->hasFramebufferObject && e.GenFramebuffersEXT && e.BindFramebufferEXT &&
              !switched_off("KWO_GL_TEST_NO_FBO");
  card->float_tex = caps->hasFloatTexture && !switched_off("KWO_GL_TEST_NO_FLOAT_TEX");
  card->gl12 = caps->hasGL12;
  card->multitexture = caps->hasMultitexture && e.ClientActiveTexture;
  card->polygon_offset = caps->glVersion >= 1.1f && !switched_off("KWO_GL_TEST_NO_POLYGON_OFFSET");
}

void gl_install_card(DIST *t) {
  gl_card_set_lookup(card_lookup);
  gl_card_reset_texture_state();
  g_destroy = t->DestroyContext;
  t->DestroyContext = destroy_context;
  t->CreateShader = gl_card_create_shader;
  t->DestroyShader = gl_card_destroy_shader;
  t->ActivateShader = gl_card_activate_shader;
  t->DeactivateShader = gl_card_deactivate_shader;
  t->SetShaderUniform = gl_card_set_uniform;
  t->SetShaderTexture = gl_card_set_sampler;
  t->ReadFilteredData = gl_card_read_filtered_data;
  gl_install_polygon_draws(t);
  SwrCardChoices choices{};
  choices.texel_format = card_texel_format;
  choices.clamp_mode = card_clamp_mode;
  choices.coarser_tile = gl_card_find_coarser_tile;
  choices.finer_tiles = gl_card_find_finer_tiles;
  choices.fallback_texture = gl_card_fallback_texture;
  choices.keeps_copy = card_keeps_copy;
  choices.read_tile = gl_card_read_pyramid_tile;
  gl_install_buffered_draws(t);
  gl_install_image_draws(t, &choices);
  swr_set_card_choices(&choices);
}
