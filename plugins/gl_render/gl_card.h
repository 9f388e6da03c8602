// The GL plug-in's card routines: buffer objects for polygon and polyline
// caches, GLSL programs, filtering images through framebuffer objects and the
// texture formats a context can take. Everything a routine needs comes in
// explicitly (the card record below, the device context, the core's records),
// so the routines run on any context whose entry points are loaded, including
// an off-screen one in the unit tests.
//
// Installing them in the GL device table (the plug-in does it):
//   slots 113/109 (DestroyPolygonCache/DestroyPolylineCache): the plug-in's
//                  own routines free its cache records and call
//                  gl_card_release_polygon_buffers / _polyline_buffers
//                  between gl_card_gl_begin and gl_card_gl_end
//   slot 122 CreateShader          gl_card_create_shader           (glsl, else programs stay empty)
//   slot 123 DestroyShader         gl_card_destroy_shader
//   slot 124 ActivateShader        gl_card_activate_shader
//   slot 125 DeactivateShader      gl_card_deactivate_shader
//   slot 126 SetShaderUniform      gl_card_set_uniform
//   slot 127 SetShaderTexture      gl_card_set_sampler
//   slot 95  ReadFilteredData      gl_card_read_filtered_data      (fbo; pyramids go
//                                  through the common renderer's tile walk,
//                                  which reads each tile with
//                                  gl_card_read_pyramid_tile)
// and gl_card_set_lookup(<the plug-in's context -> card record>) once.
// The polygon and polyline draws ask gl_card_polygons_take_buffers /
// gl_card_lines_take_buffers, call gl_card_draw_polygons_buffered /
// gl_card_draw_lines_buffered (capability `buffers`) and draw in immediate
// mode when they answer 0 (their vertices send gl_card_send_vertex_attribs
// while a program with attributes is current); UpdatePolylineCache calls
// gl_card_polyline_updated. The image draw keeps a KwoGLFilterTile beside
// each tile and a KwoGLFilterImage beside each image cache and calls
// gl_card_bind_image_texture for every tile (capability `fbo` for filtering
// on the card); texture uploads take their internal format from
// gl_card_texture_format and their clamp from gl_card_clamp_mode; the tile
// upload keeps copies by gl_card_tile_keeps_copy and the pyramid draw finds
// substitutes with gl_card_find_coarser_tile / gl_card_find_finer_tiles.
// Building the GL device table calls gl_card_reset_texture_state.
#pragma once
#include <cstdint>

#include "gl_ext.h"
#include "kwo/devservices.h"
#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"
#include "kwo/runtime.h"

struct KwoGLShader;

// KWO_MemFree of a block that may not have been made.
inline void gl_card_free(void *p) {
  if (p) KWO_MemFree(p);
}

// A position buffer shared by the caches drawing one data object (the same
// vertex array: source and count).
struct KwoGLVertexBuffer {
  uint32_t key;
  uint32_t buffer;
  uint32_t refCount;
  const void *source;
  int32_t count;
  KwoGLVertexBuffer *next;
};

// What the card can do (from the version and extension strings, never from a
// non-null entry point) and the per-context state of these routines.
struct KwoGLCard {
  const KwoGLExt *ext;
  bool buffers;       // GL 1.5 buffer objects
  bool glsl;          // GL 2.0 with every program entry point
  bool fbo;           // EXT_framebuffer_object
  bool float_tex;     // ARB_texture_float
  bool gl12;          // GL 1.2 (GL_CLAMP_TO_EDGE)
  bool multitexture;  // GL 1.3
  bool polygon_offset;  // GL 1.1
  // state
  KwoGLVertexBuffer *shared;  // position buffers by data key
  KwoGLShader *current;       // the single shader in force, or null
  KwoGLShader **handles;      // a filter chain's programs by position
  int32_t handleCount;
};

// The plug-in answers the card record of a device context (null: none).
using KwoGLCardLookup = KwoGLCard *(*)(KWO_DS_CONTEXT *ctx);
void gl_card_set_lookup(KwoGLCardLookup lookup);
KwoGLCard *gl_card_of(KWO_DS_CONTEXT *ctx);
// Frees the card's state (shared buffers, chain handles); GL objects are
// deleted only when gl_allowed is set (the context is current).
void gl_card_release(KwoGLCard *card, bool gl_allowed);

/* ---- buffer objects ---- */

// One element buffer: the primitives of one colour and one GL mode.
struct KwoGLPolygonGroup {
  uint8_t colour[4];
  int32_t indexCount;
  int32_t primitiveCount;
  uint32_t mode;  // GL_POINTS, GL_LINES, GL_TRIANGLES, GL_QUADS, GL_POLYGON
  uint32_t buffer;
  int32_t capacity;
  uint32_t *indices;
  int32_t filled;
  int32_t *counts;  // GL_POLYGON: vertices of each polygon
  int32_t countsFilled;
  KwoGLPolygonGroup *next;
};

// The buffer part of the plug-in's polygon cache (beside the core's cache).
struct KwoGLPolygonBuffers {
  uint32_t positionBuffer;
  uint32_t attribBuffer;
  uint32_t buffersFilled;
  uint32_t attribTextured;  // the attribute buffer carries texture coordinates
  intptr_t colourOffset, texCoordOffset, normalOffset;
  KwoGLPolygonGroup *pointLineGroups;
  KwoGLPolygonGroup *fillGroups;
  uint32_t groupStyle;
  uint32_t sharedVertexKey;
};

// The buffer part of the plug-in's polyline cache.
struct KwoGLPolylineBuffers {
  uint32_t vertexBuffer;
  uint32_t colourBuffer;
  uint32_t buffersFilled;
  uint32_t vertexDataChanged;  // set by UpdatePolylineCache
  uint32_t bufferVertexCount;
  KwoGLPolygonGroup *groups;
  uint32_t sharedVertexKey;
};

// What the draw knows beyond the cache: colours prepared by the caller
// (exactly one, or none), whether a texture is bound.
struct KwoGLPolyDraw {
  KWO_DS_CRAYON *vertexColours;   // prepared when the cache has vertex colours
  KWO_DS_CRAYON *polygonColours;  // prepared when it has per-polygon colours only
  bool textured;
};

// Whether a draw may take the buffered path at all (the callers' conditions):
// filled polygons at quality 2 with smooth shading or nothing per vertex to
// shade flat; outlines and points solid and without hidden lines; polylines
// solid without extra vertices; never with shader attributes, extra texture
// sets, CPU-transformed vertices (flag 0x4000) or in a selection pass (0x80).
bool gl_card_polygons_take_buffers(const KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_POLYGON_CACHE *cache,
                                   int32_t extra_texture_sets);
bool gl_card_lines_take_buffers(const KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_POLYLINE_CACHE *cache);

// 1 drawn (state reset done), 0 not drawn: the caller draws immediately.
int gl_card_draw_polygons_buffered(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KWO_DS_POLYGON_CACHE *cache,
                                   KwoGLPolygonBuffers *buf, const KwoGLPolyDraw *draw, int action,
                                   KWO_MSG_ERRSTATE *errstate);
int gl_card_draw_lines_buffered(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KWO_DS_POLYLINE_CACHE *cache,
                                KwoGLPolylineBuffers *buf, int action, KWO_MSG_ERRSTATE *errstate);
// The positions of an updated polyline are stale: refill them, and its groups
// and colours too when the update changed the vertex count or connectivity.
void gl_card_polyline_updated(KwoGLCard *card, KwoGLPolylineBuffers *buf, bool gl_allowed, bool shape_changed);
// Frees the GL side of a cache (groups, buffers, the shared record).
void gl_card_release_polygon_buffers(KwoGLCard *card, KwoGLPolygonBuffers *buf, bool gl_allowed);
void gl_card_release_polyline_buffers(KwoGLCard *card, KwoGLPolylineBuffers *buf, bool gl_allowed);
// Whether GL calls may be made on ctx now: at once when it is current, else
// after MakeCurrent (then *made is set and gl_card_gl_end releases it).
bool gl_card_gl_begin(KWO_DS_CONTEXT *ctx, bool *made);
void gl_card_gl_end(KWO_DS_CONTEXT *ctx, bool made);
// Stencil parity for concave fills: each covered pixel inverts its stencil.
void gl_card_stencil_parity_setup();

/* ---- shader programs ---- */

struct KwoGLShaderVar {
  char *name;
  uint32_t type;
  int32_t size;
  int32_t location;
  const void *data;          // attributes: the bound value's elements
  const KWO_VARIABLE *value; // attributes: the bound value
};

struct KwoGLShader {
  uint32_t program, vertexShader, fragmentShader;
  int32_t uniformCount;
  KwoGLShaderVar *uniforms;
  int32_t attribCount;
  KwoGLShaderVar *attribs;
  uint32_t nextTextureUnit;
  uint32_t outputType;
  uint32_t framebufferFilter;
};

void *gl_card_create_shader(KWO_DS_CONTEXT *ctx, const void *program, int action, KWO_MSG_ERRSTATE *errstate);
void gl_card_destroy_shader(KWO_DS_CONTEXT *ctx, void *shader, int action, KWO_MSG_ERRSTATE *errstate);
int gl_card_activate_shader(KWO_DS_CONTEXT *ctx, void *shader, const void *activate, KWO_MSG_ERRSTATE *errstate);
void gl_card_deactivate_shader(KWO_DS_CONTEXT *ctx, void *shader);
void gl_card_set_uniform(KWO_DS_CONTEXT *ctx, void *shader, const KWO_STRING *name, const void *value);
void gl_card_set_sampler(KWO_DS_CONTEXT *ctx, void *shader, const KWO_STRING *name, KWO_DS_TEXTURE *texture,
                         int32_t interpolate);
KwoGLShaderVar *gl_card_find_uniform(const KwoGLShader *shader, const char *name);
// "_KWO_ImageStep" = (1/width, 1/height) of the texture as allocated.
void gl_card_set_image_step(KwoGLCard *card, int32_t tex_width, int32_t tex_height, const KwoGLShader *shader);
// Vertex attributes of the current program: bind the graphic's list once per
// draw, then send the attributes before each immediate-mode vertex.
void gl_card_bind_attrib_data(KwoGLCard *card, KWO_HVID first_node);
void gl_card_send_vertex_attribs(KwoGLCard *card, int64_t vertex);
bool gl_card_has_attribs(const KwoGLCard *card);

/* ---- framebuffer filtering ---- */

// An image's filtering objects, shared by its tiles.
struct KwoGLFilterImage {
  uint32_t format, type;  // the pixel format and type its texels were given in
  int32_t tiled;          // textures count against the texture-memory limit
  uint32_t scratch;
  uint32_t fbo;
};

// One tile's filtering state.
struct KwoGLFilterTile {
  uint32_t texture;  // the unfiltered texels
  uint32_t filtered;
  uint32_t filteredFormat;
  uint32_t stamp;
  int32_t dataWidth, dataHeight;
  int32_t textureWidth, textureHeight;
  float texCoords[4][2];  // lower left, lower right, upper right, upper left
  uint64_t filteredBytes;
  KWO_DS_TILE *ring;  // the tile in the texture use ring, or null
};

// The process-wide texture-memory account: bytes resident and the use ring
// (head = most recently used). free_tile evicts one tile and takes its bytes
// out of the total; 0 when it cannot.
struct KwoGLTexAccount {
  uint64_t total;
  KWO_DS_TILE *head;
  int (*free_tile)(KWO_DS_TILE *tile, KwoGLTexAccount *account);
};

// The software FILTER path of the caller (refreshes tile->texture); may be null.
using KwoGLSoftFilter = void (*)(void *arg, KwoGLFilterTile *tile);

struct KwoGLFilterArgs {
  KwoGLTexAccount *account;
  int64_t limitMegabytes;
  KwoGLSoftFilter softFilter;
  void *softArg;
};

// Leaves GL_TEXTURE_2D bound to the texture to draw.
void gl_card_bind_image_texture(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                                uint32_t stamp, bool software, bool chain, const KwoGLFilterArgs *fa, int action,
                                KWO_MSG_ERRSTATE *errstate);
// Read-back when result is given (type index 0 BYTE, 1 INT, 2 FLOAT, 3 UINT).
int gl_card_apply_image_shaders(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                                bool chain, uint32_t stamp, const KwoGLFilterArgs *fa, int32_t position,
                                int32_t read_type, KWO_VARIABLE **result, int action, KWO_MSG_ERRSTATE *errstate);
int gl_card_pass_to_texture(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img, KwoGLFilterTile *tile,
                            uint32_t source, const KwoGLShader *shader, const KwoGLFilterArgs *fa, bool last,
                            int action, KWO_MSG_ERRSTATE *errstate);
KWO_VARIABLE *gl_card_read_filtered(KWO_DS_CONTEXT *ctx, KwoGLCard *card, KwoGLFilterImage *img,
                                    KwoGLFilterTile *tile, uint32_t source, const KwoGLShader *shader,
                                    int32_t read_type, int action, KWO_MSG_ERRSTATE *errstate);
// 1 when the bytes fit under the limit (evicting the least recently used
// unkept tiles), 0 when they cannot: every other tile is kept.
int gl_card_reserve_texture_memory(KwoGLTexAccount *account, KwoGLFilterTile *tile, uint64_t bytes,
                                   int64_t limitMegabytes);
// ReadFilteredData (slot 95, capability `fbo` unless the shading runs on the
// processor): the image's tiles read back through the shader or chain in
// force, put together into one [4, width, height] array.
void *gl_card_read_filtered_data(KWO_DS_CONTEXT *ctx, void *cache, const void *args, int action,
                                 KWO_MSG_ERRSTATE *errstate);
// One loaded tile of a pyramid read back (through the card, or the FILTER
// method when the shading runs on the processor); the common tile walk of
// ReadFilteredData calls it for each tile.
KWO_VARIABLE *gl_card_read_pyramid_tile(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *t,
                                        const KWO_DS_READ_FILTERED_ARGS *a, int action, KWO_MSG_ERRSTATE *errstate);
// Deletes an image's framebuffer and scratch texture (context current).
void gl_card_release_filter_image(KwoGLCard *card, KwoGLFilterImage *img);

/* ---- pyramid tiles ---- */

// A loaded tile keeps a copy of its data only when its shader runs on the
// processor (FORCE_FILTER, no GLSL, or a chain without framebuffers).
bool gl_card_tile_keeps_copy(const KwoGLCard *card, int32_t shader, bool force_filter, bool chain);
// The nearest coarser loaded tile over the tile at (x, y) of level, with the
// texture coordinates of the part it covers (corner order); null for none.
const KWO_DS_TILE *gl_card_find_coarser_tile(const KWO_DS_IMAGE_CACHE *cache, int32_t level, int32_t x, int32_t y,
                                             float st[4][2]);
// The tiles one (4) or two (16) levels finer that cover it, lower-left block
// first, when that block's first tile is loaded; 0 when neither level helps.
// The coordinates a tile is drawn with under the context's fallback
// texture: its own, the right corners' s divided by the whole number of
// texture widths in the image's tile width when the two differ, the upper
// corners' t likewise.
void gl_card_fallback_coords(const KWO_DS_IMAGE_CACHE *cache, const KWO_DS_TILE *t, float st[4][2]);
// For a tile of a level above 0 that nothing loaded covers: the texture the
// core keeps in the context (word 56, none by default) applied through
// SetTexture, and the coordinates above; false when there is none.
bool gl_card_fallback_texture(KWO_DS_CONTEXT *ctx, const KWO_DS_IMAGE_CACHE *cache, int32_t level,
                              const KWO_DS_TILE *t, float st[4][2]);
int32_t gl_card_find_finer_tiles(const KWO_DS_IMAGE_CACHE *cache, int32_t level, int32_t x, int32_t y,
                                 const KWO_DS_TILE *out[16], int32_t *out_level);

/* ---- texture formats ---- */

// Internal format for channels 1..4 at precision 1 (8 bits), 2 (16-bit
// float) or 3 (32-bit float); 8-bit formats without float textures.
int32_t gl_card_texture_format(const KwoGLCard *card, int32_t channels, int32_t precision);
// GL_CLAMP_TO_EDGE on GL 1.2 and later, GL_CLAMP before.
int32_t gl_card_clamp_mode(const KwoGLCard *card);
// The one card whose colour-index textures GL does not translate: vendor and
// renderer (each non-empty) are prefixes of "Compaq" and "PBXGD-AE".
bool gl_card_ci_rgb_workaround(const char *vendor, const char *renderer);
// The decision for this process, read from the current context once.
bool gl_card_ci_rgb_texels();
// Back to "unread" (building the GL device table does it).
void gl_card_reset_texture_state();
// Internal format of filtered textures by the program's output type.
uint32_t gl_card_filter_format(const KwoGLCard *card, uint32_t output_type, uint32_t *bytes_per_texel);
