// Shared by the renderer's texture and image-cache parts: the OpenGL
// format of a texel kind, channel masks and the maximum texture size.
#pragma once
#include <cstdint>
#include <vector>

#include "kwo/ds_image.h"

struct SwrTexelFormat {
  int32_t format;
  int32_t internal_format;
  int32_t data_type;
  int32_t texel_bytes;
};
// From the KWO_TYPE, channel count, format code (1: colour indices) and
// precision (2 and 3: float texels).
SwrTexelFormat swr_texel_format(int32_t type, int32_t channels, int32_t indexed, int32_t precision);

// What a build of this renderer for a graphics card chooses differently:
// the GL plug-in fills the table, libkwo's copy leaves every entry null.
struct SwrCardChoices {
  // Corrects the internal format (and texel bytes) of texels the card holds.
  void (*texel_format)(KWO_DS_CONTEXT *ctx, int32_t channels, int32_t precision, SwrTexelFormat *f);
  // The wrap mode of clamped textures (GL_CLAMP before GL 1.2).
  int32_t (*clamp_mode)(KWO_DS_CONTEXT *ctx);
  // A loaded coarser tile standing in for the tile at (x, y) of level, with
  // its texture coordinates; then the loaded finer tiles (count 0, 4 or 16).
  const KWO_DS_TILE *(*coarser_tile)(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y,
                                     float st[4][2]);
  int32_t (*finer_tiles)(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y, const KWO_DS_TILE *out[16],
                         int32_t *out_level);
  // Last before the tile colour: the context's fallback texture bound for a
  // tile of a level above 0, its coordinates in st; false when none.
  bool (*fallback_texture)(KWO_DS_CONTEXT *ctx, const KWO_DS_IMAGE_CACHE *c, int32_t level, const KWO_DS_TILE *t,
                           float st[4][2]);
  // Binds what draws a pyramid tile through the draw's shader on the card
  // (its filtered texture, or its own under the program made current);
  // false: the renderer filters it on the processor.
  // may_evict: other tiles may be freed to make room for its filtered
  // texture (never while the caller holds pointers to tiles).
  bool (*bind_shaded_tile)(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *t, const KWO_DS_DRAW_IMAGE_ARGS *a,
                           bool may_evict);
  // Whether a loaded pyramid tile keeps a copy of its data for the FILTER
  // method (the renderer's own rule: whenever there is a shader).
  bool (*keeps_copy)(KWO_DS_CONTEXT *ctx, const KWO_DS_TILE_LOAD *load);
  // One loaded pyramid tile read back for ReadFilteredData ([4, w, h]).
  KWO_VARIABLE *(*read_tile)(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *t,
                             const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *es);
  // A pyramid tile is freed; gl_allowed: its context is current.
  void (*tile_freed)(KWO_DS_TILE *t, bool gl_allowed);
};
void swr_set_card_choices(const SwrCardChoices *choices);
// The process-wide account of resident pyramid tiles (swr_tiles.cpp): bytes
// in it, the use ring's head (most recently used; its predecessor is the
// least recently used), and freeing one tile out of it. A card's filtered
// textures of pyramid tiles are counted here too.
uint64_t swr_tile_account_bytes();
void swr_tile_account_change(int64_t delta);
KWO_DS_TILE *swr_tile_ring_head();
void swr_tile_ring_set_head(KWO_DS_TILE *head);
int swr_tile_evict(KWO_DS_TILE *t);
const SwrCardChoices &swr_card_choices();
// swr_texel_format as the card of ctx holds the texels.
SwrTexelFormat swr_texel_format_for(KWO_DS_CONTEXT *ctx, int32_t type, int32_t channels, int32_t indexed,
                                    int32_t precision);
// GL_CLAMP_TO_EDGE, or what the card of ctx clamps with.
int32_t swr_clamp_mode(KWO_DS_CONTEXT *ctx);
// Zeroes the red, green or blue value of n pixels where the mask byte is 0.
void swr_mask_channels(unsigned char *px, int64_t n, int32_t channels, int32_t type, int32_t mask);
// GL_MAX_TEXTURE_SIZE of the current context, unless a test set its own
// (swr_set_max_texture_size answers the previous setting; 0 clears it).
int32_t swr_max_texture_size();
int32_t swr_set_max_texture_size(int32_t m);

// Bytes of one value of a KWO_TYPE (1 for an unknown one).
int swr_type_size(int32_t type);
// The smallest power of two at least v (at most 2^30).
int32_t swr_pow2_at_least(int64_t v);

void swr_install_textures(DIST *t);

// Loads a tile's texture from the image at source pixel (sx, sy) of the
// image; with keep, the stored region (pixel interleaved) comes back too.
bool swr_tile_upload(KWO_DS_CONTEXT *ctx, KWO_DS_TILE *t, KWO_DS_IMAGE_CACHE *c, KWO_DS_IMAGE *im, int32_t sx,
                     int32_t sy, int32_t interpolate, int action, KWO_MSG_ERRSTATE *es,
                     std::vector<unsigned char> *keep);
// Image pixel coordinates onto the corners r (row-vector form).
void swr_image_matrix(const KWO_DS_IMAGE_CACHE *c, const double r[6], double m[16]);

// Tiled pyramids (swr_tiles.cpp).
void *swr_pyramid_create(KWO_DS_CONTEXT *ctx, const KWO_DS_IMAGE *image, const void *world,
                         const KWO_DS_IMAGE_CACHE_ARGS *a, int action, KWO_MSG_ERRSTATE *es);
void swr_pyramid_free_all(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c);
// Draws the visible tiles of the chosen level; host: the image transform
// composed on the host (vertices multiplied by it), else NULL.
void swr_pyramid_draw(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_DRAW_IMAGE_ARGS *a, const double *host);
void swr_install_tiles(DIST *t);

// Pixel caches (swr_pixel.cpp).
void *swr_pixel_create(KWO_DS_CONTEXT *ctx, const KWO_DS_IMAGE *image, const KWO_DS_IMAGE_CACHE_ARGS *a, int action,
                       KWO_MSG_ERRSTATE *es);
void swr_pixel_draw(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_DRAW_IMAGE_ARGS *a);

// The shader filter of one tile (pyramids) or of the whole cache: FILTER of
// each shader on FLOAT RGBA pixels, loaded back as 8-bit RGBA textures, when
// serial differs from the one applied. Answers the serial applied.
uint32_t swr_image_filter(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *tile, int32_t shader,
                          int32_t is_chain, uint32_t serial, int32_t interpolate, int action, KWO_MSG_ERRSTATE *es);

// Read-back (ReadFilteredData): the output-type index as a KWO_TYPE and the
// GL type textures are read as; a tile's content as [4, w, h]; a pyramid
// region; a tile (or the whole image) through the shader filter.
int swr_output_type(int32_t index);
int32_t swr_output_gl_type(int32_t index);
KWO_VARIABLE *swr_read_tile(const KWO_DS_TILE *t, int type, int32_t gl_type, int action, KWO_MSG_ERRSTATE *es);
void *swr_pyramid_read(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_READ_FILTERED_ARGS *a, int action,
                       KWO_MSG_ERRSTATE *es);
KWO_VARIABLE *swr_image_filter_read(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *tile,
                                    const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *es);
// The OpenGL factor of a BLEND_FUNCTION code 1 to 8 (0 otherwise).
uint32_t swr_blend_factor(int code);
