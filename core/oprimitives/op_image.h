// The image class's steps shared by its property and drawing files.
#pragma once

#include "kwo/ds_image.h"
#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"

namespace op_image {

// IMAGEFLAGS bits.
constexpr KWO_LONG kOrder = 0x1;
constexpr KWO_LONG kFixedDims = 0x2;
constexpr KWO_LONG kGreyscale = 0x8;

// Cache-entry flag word (kept in the entry's first user word): the mode the
// cache was made in, an identity palette, and new data waiting.
constexpr uintptr_t kModeVector = 2;
constexpr uintptr_t kIdentity = 0x100;
constexpr uintptr_t kDataChanged = 0x200;

inline uintptr_t entry_flags(const igCacheEntry *e) { return reinterpret_cast<uintptr_t>(e->user[0]); }
inline void set_entry_flags(igCacheEntry *e, uintptr_t w) { e->user[0] = reinterpret_cast<void *>(w); }

// Width, height and channels of the image's DATA by IMAGE_1D and
// INTERLEAVE; false when there is no data.
bool data_dims(KWO_HEAPVAR *s, int64_t *width, int64_t *height, int64_t *channels);
// KWOGRIMAGE::DRAWSELF.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);
// Runs the restore step of an object read from a save file; false when it failed.
bool settle(KWO_HEAPVAR *s, int action);

}  // namespace op_image

namespace op_image {
// A copy of the (x, y, w, h) rectangle of an image in its own interleave,
// clipped to the image; false when nothing of it lies inside (or the copy
// cannot be had: then the message is in es).
bool copy_sub_rect(const KWO_DS_IMAGE &whole, int64_t x, int64_t y, int64_t w, int64_t h, KWO_DS_IMAGE *out,
                   int action, KWO_MSG_ERRSTATE *es);
// Tiled images (op_image_tiles.cpp). The size the renderer's pyramid
// covers ([width, height, channels]); false after -834 when
// TILED_IMAGE_DIMENSIONS is not set.
bool tiled_dims(KWO_HEAPVAR *s, int64_t size[3], int action);
// The description of a tiled image: no pixels, the tile layout.
void fill_tiled_desc(KWO_DS_IMAGE *d, KWO_HEAPVAR *s, KWO_HEAPVAR *dest, const int64_t size[3], KWO_HVID palette,
                     int *identity, int action);
// Hands the image's TILE_COLOR to the device.
void set_tile_color(KWO_HEAPVAR *s, DIST *dist, KWO_DS_CONTEXT *dev);
// The image's SHADER as the renderer takes it: a filter chain or not, its
// force-filter flag and serial number (a chain's serial is raised here when
// one of its shaders changed).
void shader_info(int32_t shader, int32_t *is_chain, int32_t *force_filter, uint32_t *serial);
// The tile cache size for a preference (megabytes, 0 no limit) and the
// free physical memory (megabytes, negative when unknown): the preference,
// unless less than it plus 256 MB is free; then what is free less 256, but
// never under 256.
int64_t tile_cache_megabytes(int64_t preference, int64_t available_mb);
// Settles the process-wide tile cache size at the end of an INIT.
void settle_tile_cache_size();
}  // namespace op_image

extern "C" {
KWO_EXPORT int igImageGetTileCacheSize(void);
// The device texture of an image on a destination (kept in its graphics
// cache; never freed by the caller), or NULL.
KWO_EXPORT KWO_DS_TEXTURE *KWO_GrCreateTexFromImageObj(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, DIST *dist,
                                                      KWO_DS_CONTEXT *dev, int32_t tiling, int action,
                                                      KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int gImage_CalcNumLevels(const KWO_LONG tile[2], const KWO_LONG dims[2]);
KWO_EXPORT int igImageInit(KWO_HEAPVAR *image, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action);
KWO_EXPORT int igImageSetProperty(KWO_HEAPVAR *image, KWO_OG_CALL *call, int init, int action);
KWO_EXPORT int igImageRestore(KWO_HEAPVAR *image, int no_register, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int igImageCleanup(KWO_HEAPVAR *image, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int gImage_ChooseImageFormat(int channels, KWO_HEAPVAR *image, KWO_HEAPVAR *dest, KWO_HVID palette,
                                        int *identity, int action);
KWO_EXPORT void gImage_GetWorldCoords(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double out[6],
                                      double *copy);
KWO_EXPORT int igImageFillDesc(KWO_DS_IMAGE *desc, KWO_HEAPVAR *image, KWO_HEAPVAR *dest, const int64_t size[3],
                               KWO_HVID palette, int *identity, int *copied, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT igCacheEntry *igImageEnsureCache(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, KWO_HEAPVAR *view,
                                            KWO_HVID palette, int current, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_GrImageDrawSelf(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, KWO_HEAPVAR *view);
}
