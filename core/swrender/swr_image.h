// Shared by the renderer's texture and image-cache parts: the OpenGL
// format of a texel kind, channel masks and the maximum texture size.
#pragma once
#include <cstdint>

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
