// What the plug-in's texture uploads choose differently from the software
// renderer: 8-bit formats on a card without float textures, GL_CLAMP before
// GL 1.2, and the colour-index work-around decision of one card.
#include <string>

#include "gl_card.h"
#include "swrender/swr.h"

int32_t gl_card_texture_format(const KwoGLCard *card, int32_t channels, int32_t precision) {
  static const int32_t k8[4] = {GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_RGB8, GL_RGBA8};
  static const int32_t k16[4] = {GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_RGB16F_ARB, GL_RGBA16F_ARB};
  static const int32_t k32[4] = {GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_RGB32F_ARB, GL_RGBA32F_ARB};
  const int i = channels < 1 ? 0 : (channels > 4 ? 3 : channels - 1);
  if (!card || !card->float_tex) return k8[i];
  return precision == 2 ? k16[i] : precision == 3 ? k32[i] : k8[i];
}

int32_t gl_card_clamp_mode(const KwoGLCard *card) { return card && card->gl12 ? GL_CLAMP_TO_EDGE : GL_CLAMP; }

namespace {
int g_ci_state = 0;  // 0 unread, 1 work-around, 2 pixel maps
}

bool gl_card_ci_rgb_workaround(const char *vendor, const char *renderer) {
  // The strings are compared as copies: GL's pointers die with their context.
  const std::string v = vendor ? vendor : "", r = renderer ? renderer : "";
  // An empty string is no card at all, never a match.
  if (v.empty() || r.empty()) return false;
  return std::string("Compaq").compare(0, v.size(), v) == 0 && v.size() <= 6 &&
         std::string("PBXGD-AE").compare(0, r.size(), r) == 0 && r.size() <= 8;
}

bool gl_card_ci_rgb_texels() {
  if (g_ci_state == 0) {
    const KwoGL &gl = swr_gl();
    const auto *v = reinterpret_cast<const char *>(gl.GetString ? gl.GetString(GL_VENDOR) : nullptr);
    const auto *r = reinterpret_cast<const char *>(gl.GetString ? gl.GetString(GL_RENDERER) : nullptr);
    g_ci_state = gl_card_ci_rgb_workaround(v, r) ? 1 : 2;
  }
  return g_ci_state == 1;
}

void gl_card_reset_texture_state() { g_ci_state = 0; }
