// The VRML device: a device-services table whose slots write VRML 2.0 nodes
// to a stream instead of drawing. Shared between the table, transform, light
// and scene routines (ds_vrml.cpp) and the geometry writers (ds_vrml_geom.cpp).
#pragma once
#include <cstdio>

#include "kwo.h"
#include "kwo/devservices.h"
#include "kwo/igcolor.h"

// The device context of a VRML draw: the common context, then the stream
// and the state the nodes are written from.
struct KWO_VRML_CONTEXT {
  KWO_DS_CONTEXT common;
  FILE *out;
  int32_t culling;
  float color[4];    // current colour, 0..1
  float ambient[4];  // last ambient light times its intensity, and the intensity
  int32_t lighting;
  UCHAR *texture;  // pixels of the texture of the next polygons, or NULL
  int32_t textureWidth, textureHeight, textureChannels;
  int32_t textureOwned;
  int32_t texturePadded;
  float fogNear, fogFar;
  float fogColor[4];
  float background[4];
};

struct KWO_VRML_LINECACHE {
  int32_t vertexCount;
  int32_t valuesPerVertex;
  const void *vertices;
  const void *extraVertices;
  int32_t precision;  // 0 float, 1 double
  const int32_t *connectivity;
  int32_t connectivityLength;  // without a list: 1 asks for a closed line
  const int32_t *partIndex;
  int32_t hideCount;
  const UCHAR *hide;
  int32_t hasPartColors;
  igColor partColors;
  int32_t hasVertexColors;
  igColor vertexColors;
  igColor extraVertexColors;
  int32_t strip;
  int32_t owns;
};

struct KWO_VRML_POLYCACHE {
  int32_t polygonCount;
  int32_t vertexCount;
  int32_t valuesPerVertex;
  const void *vertices;
  int32_t precision;
  const int32_t *connectivity;
  int32_t connectivityLength;
  const int32_t *outline;
  int32_t outlineLength;
  int32_t hideCount;
  const UCHAR *hide;
  int32_t hasPartColors;
  igColor partColors;
  int32_t hasVertexColors;
  igColor vertexColors;
  const float *normals;
  const float *texCoords;
  int32_t owns;
  const UCHAR *edgeFlags;
};

struct KWO_VRML_IMAGECACHE {
  UCHAR *pixels;
  int32_t width, height, channels;
  int32_t palette;
  int32_t owns;
};

namespace kwo_vrml {

inline KWO_VRML_CONTEXT *vc(KWO_DS_CONTEXT *ctx) { return reinterpret_cast<KWO_VRML_CONTEXT *>(ctx); }
inline bool soft_transform(const KWO_DS_CONTEXT *ctx) { return (ctx->flags & KWO_DS_MMMODELVIEW) != 0; }
// The matrix manager's current model-view matrix (column order).
const double *model_view(KWO_DS_CONTEXT *ctx);

// "\t\t\t%.4f %.4f %.4f,\n" of a colour's bytes r, g, b.
void put_color_bytes(FILE *f, const UCHAR *rgb);
// The plain appearance of the current colour (diffuse and emissive).
void put_plain_appearance(KWO_VRML_CONTEXT *v);
// The PixelTexture field of the context's current texture (nothing without one).
void VRMLD_WritePixelTexture(KWO_VRML_CONTEXT *v);
// Sets the texture of the following polygons; NULL clears it.
void set_texture_state(KWO_VRML_CONTEXT *v, UCHAR *pixels, int32_t w, int32_t h, int32_t channels, int32_t owned,
                       int32_t padded);
// The RGB copy of palette indices through the colour table (NULL after the
// message went out through action and errstate).
UCHAR *palette_to_rgb(KWO_DS_CONTEXT *ctx, const UCHAR *indices, int64_t n, const char *use, int action,
                      KWO_MSG_ERRSTATE *errstate);

// A zeroed block of the device's own records (caches, lights, the
// context); NULL after the allocation message went out through action.
void *new_record(KWO_UMEMINT bytes, const char *use, int action, KWO_MSG_ERRSTATE *errstate);
template <class T>
T *new_record(const char *use, int action, KWO_MSG_ERRSTATE *errstate) {
  return static_cast<T *>(new_record(sizeof(T), use, action, errstate));
}

// The geometry slots (ds_vrml_geom.cpp).
void install_geometry(DIST *t);
// The text slot (ds_vrml_text.cpp).
void VRMLD_DrawText(KWO_DS_CONTEXT *ctx, void *cache, int32_t action, KWO_MSG_ERRSTATE *errstate);
// Forgets the glyph definitions of a draw.
void clear_glyph_cache();

}  // namespace kwo_vrml

extern "C" {
// Translation, row scales and rotation (axis, angle in radians) of a 4x4
// matrix in column order; nonzero when it was projective or had a zero row.
KWO_EXPORT int VRMLD_DecomposeMatrix(const float *m, float translation[3], float scale[3], float axis[3],
                                     float *angle);
}
