// ReadFilteredData of the GL plug-in for images of one level: every tile is
// drawn into a framebuffer object (through the shader or the first programs
// of the filter chain when they run on the card) and read back; the parts of
// a tiled image are put together into one array.
#include <cstring>

#include "gl_card.h"
#include "kwo.h"
#include "kwo/msgcodes.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

// A tile's filtering state for one read-back.
KwoGLFilterTile filter_tile(const KWO_DS_TILE *t) {
  KwoGLFilterTile f{};
  f.texture = t->texture;
  f.dataWidth = t->content_width;
  f.dataHeight = t->content_height;
  f.textureWidth = t->texture_width;
  f.textureHeight = t->texture_height;
  std::memcpy(f.texCoords, t->tex_coords, sizeof f.texCoords);
  return f;
}

KWO_VARIABLE *read_tile(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, const KWO_DS_TILE *t,
                        const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *es) {
  KwoGLFilterTile f = filter_tile(t);
  KWO_VARIABLE *out = nullptr;
  if (a->shader) {
    gl_card_apply_image_shaders(ctx, card, img, &f, a->shader_is_chain != 0, 0, nullptr,
                                a->shader_is_chain ? a->filter_limit : (a->filter_limit == 0 ? 0 : 1), a->output_type,
                                &out, action, es);
  } else {
    out = gl_card_read_filtered(ctx, card, img, &f, f.texture, nullptr, a->output_type, action, es);
  }
  if (f.filtered) swr_gl().DeleteTextures(1, &f.filtered);
  return out;
}

// The read-back's GL state: lighting off, texels replace the colour.
struct ReadState {
  ReadState() {
    const KwoGL &gl = swr_gl();
    gl.PushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_LIGHTING_BIT);
    gl.Disable(GL_LIGHTING);
  }
  ~ReadState() { swr_gl().PopAttrib(); }
};

}  // namespace

KWO_VARIABLE *gl_card_read_pyramid_tile(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *t,
                                        const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *es) {
  KwoGLCard *card = gl_card_of(ctx);
  // Shading on the processor: the FILTER method over the tile's copy.
  if (a->shader && (a->force_filter || !card || !card->glsl)) return swr_image_filter_read(ctx, c, t, a, action, es);
  if (!card) return nullptr;
  KwoGLFilterImage img{};
  img.format = static_cast<uint32_t>(c->format);
  img.type = static_cast<uint32_t>(c->data_type);
  img.tiled = 1;
  const ReadState state;
  KWO_VARIABLE *out = read_tile(ctx, card, &img, t, a, action, es);
  gl_card_release_filter_image(card, &img);
  return out;
}

void *gl_card_read_filtered_data(KWO_DS_CONTEXT *ctx, void *cache, const void *argp, int action,
                                 KWO_MSG_ERRSTATE *es) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  const auto *a = static_cast<const KWO_DS_READ_FILTERED_ARGS *>(argp);
  if (!ctx || !c || !a || ctx->colorModel == 1 || (ctx->flags & 0x1000) || c->kind != 0 || !c->levels) return nullptr;
  if (a->output_type < 0 || a->output_type > 3) return nullptr;
  KwoGLCard *card = gl_card_of(ctx);
  if (!card) return nullptr;
  // Pyramids: the common tile walk, each tile read by gl_card_read_pyramid_tile.
  if (c->tiling == 1) return swr_pyramid_read(ctx, c, a, action, es);
  // Shading on the processor: the FILTER method path needs no framebuffer.
  if (a->shader && (a->force_filter || !card->glsl)) return swr_image_filter_read(ctx, c, nullptr, a, action, es);
  const int type = swr_output_type(a->output_type);
  const int esz = swr_type_size(type);
  KwoGLFilterImage img{};
  img.format = static_cast<uint32_t>(c->format);
  img.type = static_cast<uint32_t>(c->data_type);
  const ReadState state;
  struct Restore {
    KwoGLCard *card;
    KwoGLFilterImage *img;
    ~Restore() { gl_card_release_filter_image(card, img); }
  } restore{card, &img};
  const KWO_DS_TILE_LEVEL &lv = c->levels[0];
  const int32_t n = lv.across * lv.down;
  if (n == 1) return lv.head ? read_tile(ctx, card, &img, lv.head, a, action, es) : nullptr;
  const KWO_MEMINT dims[3] = {4, c->width, c->height};
  KWO_VARIABLE *result = nullptr;
  char *out = KWO_MakeTempArrayErrstate(type, 3, dims, KWO_ARR_INI_ZERO, &result, action, es);
  if (!out) return nullptr;
  const KWO_DS_TILE *t = lv.head;
  for (int32_t i = 0; i < n; ++i, t = t->ring_next) {
    if (!t) {
      KWO_Deltmp(result);
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "NULL tile pointer in ReadFilteredData");
      return nullptr;
    }
    if (!t->texture) continue;
    KWO_VARIABLE *part = read_tile(ctx, card, &img, t, a, action, es);
    if (!part) {
      KWO_Deltmp(result);
      return nullptr;
    }
    const size_t row = static_cast<size_t>(4) * t->content_width * esz;
    const char *src = reinterpret_cast<const char *>(part->value.arr->data);
    for (int32_t y = 0; y < t->content_height && t->y + y < c->height; ++y)
      std::memcpy(out + ((static_cast<size_t>(t->y) + y) * c->width + t->x) * 4 * esz, src + y * row, row);
    KWO_Deltmp(part);
  }
  return result;
}
