/* Images and textures between the primitives and a renderer: the image
 * description, the argument records of the texture and image-cache slots,
 * and the renderer's texture and image-cache records. */
#ifndef KWO_DS_IMAGE_H
#define KWO_DS_IMAGE_H

#include "kwo/devservices.h"

KWO_BEGIN_DECLS

/* An image as the image class hands it to CreateImageCache and SetImageData. */
typedef struct {
  void *data;         /* the pixels; NULL for a tiled image */
  int32_t width;      /* pixels per row */
  int32_t height;     /* rows */
  int32_t channels;   /* 1 to 4 */
  int32_t stride;     /* bytes from one row to the next */
  int32_t interleave; /* 0 pixel, 1 line, 2 plane */
  int32_t indexed;    /* 1: one channel of colour indices through the palette */
  int32_t tile_width;
  int32_t tile_height;
  int32_t border;
  int32_t type;      /* KWO_TYPE of the values: BYTE, INT, FLOAT or UINT */
  int32_t precision; /* 0/1 8-bit, 2 16-bit float, 3 32-bit float texels */
} KWO_DS_IMAGE;

/* CreateTexture's arguments after the ownership flag. The description it
 * takes is a KWO_DS_TEXTURE whose pixelFormat carries the colour format code
 * (1: colour indices) and dataType the texel precision. */
typedef struct {
  int32_t flip;         /* mirror the rows */
  int32_t tiling;       /* 0 one piece, 1 pieces with levels, else pieces */
  int32_t channel_mask; /* 0xRRGGBB: a zero byte drops that component */
  int32_t dimensions;   /* 1: a one-dimensional texture */
} KWO_DS_TEXTURE_ARGS;

/* SetTexture's arguments after the texture (NULL: piece 0, 0, nearest). */
typedef struct {
  const void *polygon_cache; /* the cache about to be drawn, or NULL */
  int32_t interpolate;
  int32_t alpha_test;
  int16_t piece_x;
  int16_t piece_y;
  int32_t overlap;
  int32_t texture_unit; /* GL_TEXTURE0 + i, or 0 */
} KWO_DS_BIND_ARGS;

/* The renderer's texture. Callers hold &image, the KWO_DS_TEXTURE the slot
 * answers; the rest is the renderer's. */
typedef struct {
  KWO_DS_TEXTURE image; /* pixel interleaved; data possibly owned */
  uint32_t *tags;       /* levels x pieces_x x pieces_y names, 0 = not built */
  int32_t dimensions;
  int32_t format;
  int32_t internal_format;
  int32_t data_type;
  int32_t piece_width;
  int32_t piece_height;
  int16_t levels;
  int16_t pieces_x;
  int16_t pieces_y;
  int16_t owns_data;
  int32_t channel_mask;
} KWO_DS_RTEXTURE;

/* CreateImageCache's arguments after the description and the corners. */
typedef struct {
  int32_t blend; /* source code in bits 4 to 7, destination in 8 to 11 */
  int32_t channel_mask;
  int32_t tiled;
  int32_t flip;      /* ORDER */
  int32_t free_data; /* the description's data is a copy the cache may take */
  int32_t interpolate;
  int32_t render_method;
  int32_t shader; /* heap id of the image's SHADER, 0 for none */
} KWO_DS_IMAGE_CACHE_ARGS;

/* DrawImage's arguments after the cache. */
typedef struct {
  float window_rect[6];     /* pixel path: window corners */
  const double *world_rect; /* texture path: corners after the model transform, or NULL */
  const double *base_rect;  /* corners before the model transform */
  int32_t transform_mode;   /* 0: drawn without the model transform */
  int32_t level;
  int32_t level_limit;
  int32_t show_boundaries;
  int32_t interpolate;
  int32_t cache_megabytes;
  int32_t shader;
  int32_t shader_is_chain;
  int32_t force_filter;
  uint32_t shader_serial;
  int action;
  KWO_MSG_ERRSTATE *errstate;
} KWO_DS_DRAW_IMAGE_ARGS;

/* ReadFilteredData's arguments after the cache. output_type: 0 BYTE,
 * 1 INT, 2 FLOAT, 3 UINT. The region (level pixels with borders) serves
 * tiled pyramids; other caches answer their whole image. */
typedef struct {
  int32_t x, y, width, height;
  int32_t level;
  int32_t cache_megabytes;
  int32_t shader;
  int32_t shader_is_chain;
  int32_t force_filter;
  int32_t filter_limit;
  int32_t output_type;
} KWO_DS_READ_FILTERED_ARGS;

/* One texture tile of an image cache. */
typedef struct KWO_DS_TILE_s {
  KWO_DS_CONTEXT *context;
  void *cache;
  uint32_t texture;
  int32_t x, y;
  int32_t content_width, content_height;
  int32_t texture_width, texture_height;
  int32_t border_left, border_right, border_bottom, border_top;
  int32_t level;
  float corners[4][3];
  float tex_coords[4][2];
  struct KWO_DS_TILE_s *ring_next;
  /* Pyramid tiles only. */
  struct KWO_DS_TILE_s *ring_prev;
  int32_t stale;          /* visible when the pyramid was pruned: load again */
  int32_t loaded;         /* data marked as delivered */
  int32_t pinned;         /* never evicted by the byte budget */
  uint32_t filter_serial; /* serial of the shader last applied */
  void *copy;             /* source pixels with borders for the shader filter */
  int32_t texture_bytes, copy_bytes;
  struct KWO_DS_TILE_s *lru_next, *lru_prev; /* the process-wide ring of resident textures */
} KWO_DS_TILE;

/* A region of a pyramid level in level pixels including tile borders, as
 * QueryRequiredTiles answers it and the region slots take it. */
typedef struct {
  int32_t x, y, width, height, level;
} KWO_DS_TILE_REQUEST;

/* QueryRequiredTiles' and GetVisibleTiles' view: matrices in row-vector
 * form (rows are points), the viewport in pixels, the image rectangle
 * (x0, y0, z0, x1, y1) before the model transform. */
typedef struct {
  const double *model_matrix;
  const double *projection_matrix;
  float viewport[4];
  double world_rect[5];
  int32_t transform_mode;
} KWO_DS_TILE_VIEW;

/* QueryRequiredTiles' and GetVisibleTiles' choices. */
typedef struct {
  int32_t level;       /* -1: chosen for the view */
  int32_t level_limit; /* > 0 bounds the automatic choice */
  int32_t all_visible; /* every visible tile, loaded or not */
  int32_t mark;        /* create the records of the answered tiles and mark them loaded */
} KWO_DS_TILE_QUERY;

/* DrawTiles (the tile load): the pixels of exactly the region. */
typedef struct {
  KWO_DS_IMAGE *image;
  KWO_DS_TILE_REQUEST region;
  int32_t no_free;         /* pin the tiles against eviction */
  int32_t cache_megabytes; /* 0: no budget */
  int32_t interpolate;
  int32_t shader; /* non-zero keeps tile copies for the shader filter */
  int32_t shader_is_chain;
  int32_t force_filter;
} KWO_DS_TILE_LOAD;

typedef struct {
  KWO_DS_TILE *head; /* tiles in creation order */
  int32_t across, down;
} KWO_DS_TILE_LEVEL;

/* The renderer's image cache. */
typedef struct {
  int32_t kind; /* 0 texture cache */
  int32_t width, height, channels;
  int32_t format, internal_format, data_type;
  int32_t blend, channel_mask, flip;
  int32_t filter;
  int32_t tiling; /* 0 one tile, 2 a grid */
  int32_t tile_width, tile_height, border;
  int32_t level_count;
  KWO_DS_TILE_LEVEL *levels;
  int32_t texel_bytes;
  double world_rect[6];
  KWO_DS_IMAGE source;
  void *kept_data; /* a handed-over copy kept while a shader may read it */
  int32_t shader;
  /* Pixel caches (kind 1): pixel-interleaved bytes, rows bottom first. */
  void *pixels;
  int32_t owns_pixels;
  int32_t origin_x, origin_y;
  uint32_t filter_serial; /* serial of the shader last applied (not pyramids) */
  int32_t busy;           /* a draw is running a shader filter on it */
  int32_t doomed;         /* destroyed meanwhile: freed when the draw ends */
  /* Pixel caches: the pixels resampled (INTERPOLATE) to the size last drawn. */
  void *interp_pixels;
  int32_t interp_width, interp_height;
} KWO_DS_IMAGE_CACHE;

/* CreateShader's programs; a device that cannot build them leaves why in
 * log (allocated with KWO_MemAlloc; the caller frees it). */
typedef struct {
  const char *vertex_program;
  const char *fragment_program;
  int32_t output_type;
  int32_t cache_result;
  int32_t force_filter;
  char *log;
} KWO_DS_SHADER_PROGRAM;

/* ActivateShader's uniforms and place in a filter chain. */
typedef struct {
  uint32_t uniforms; /* heap id of the first uniform node */
  int32_t position, count;
} KWO_DS_SHADER_ACTIVATE;

KWO_END_DECLS

#endif
