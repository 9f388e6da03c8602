/* Device services shared by every renderer and vector writer: the colour
 * look-up table in force, crayons over a graphic's colour list, inverse
 * colour tables and dithering; normals, frustum planes and viewport tests;
 * image interleave conversion and nearest-sample scaling. */
#ifndef KWO_DS_SERVICES_H
#define KWO_DS_SERVICES_H

#include "kwo/devservices.h"
#include "kwo/igcolor.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Colour services
 * ====================================================================== */

/* Colour-list cursor a renderer keeps while it draws one graphic. It borrows
 * the colour record (a single colour lives inside the record) and the LUT. */
typedef struct {
  UCHAR *base;
  UCHAR *cursor;
  UCHAR *last;
  UCHAR elementSize; /* 1 indices, 3 RGB, 4 RGBA */
  int32_t count;     /* at least 1 */
  int32_t sourceIndexed;
  int32_t destIndexed;
  int32_t lutCount;
  UCHAR *lut; /* planar: red[lutCount], green[lutCount], blue[lutCount] */
  int32_t *colorIndexMap;
  int32_t nColors;
} KWO_DS_CRAYON;

/* What the colour services need of a palette object: its current planar LUT
 * and, when asked, its inverse table (built once by the palette with
 * KWO_DSBuildDitherTable). */
typedef struct {
  UCHAR *lut;       /* NULL when the palette has none */
  int32_t count;    /* entries of lut */
  UCHAR *invTable;  /* 8192 + L bytes, or NULL */
} KWO_DS_PALETTE_DATA;

/* Answers 1 and fills out when id is a live palette, else 0. The palette
 * class installs it; without one every palette id is invalid. */
typedef int (*KWO_DS_PALETTE_SOURCE)(int32_t paletteId, int wantInvTable, KWO_DS_PALETTE_DATA *out);
/* Installs the palette source (NULL removes it); returns the previous one. */
KWO_EXPORT KWO_DS_PALETTE_SOURCE KWO_DSSetPaletteSource(KWO_DS_PALETTE_SOURCE source);

#define KWO_DS_LUT_PLANAR 0
#define KWO_DS_LUT_INTERLEAVED 1
#define KWO_DS_INVTABLE_HEADER 8192 /* 4096 little-endian 16-bit list offsets */

/* The LUT in force (NULL after the message went out). Without a palette the
 * grey ramps are process-wide and never change once made, so a borrower may
 * keep them; with *mustFree set the caller frees the block (KWO_MemFree). */
KWO_EXPORT void KWO_DSGetCurrentLUT(KWO_DS_CONTEXT *ctx, int32_t form, UCHAR **lut, int32_t *count,
                                    int32_t *mustFree, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_DSGetCurrentInvTable(KWO_DS_CONTEXT *ctx, UCHAR **table, int action,
                                         KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_DSPrepareCrayons(KWO_DS_CRAYON *crayon, KWO_DS_CONTEXT *ctx, const igColor *color, int action,
                                    KWO_MSG_ERRSTATE *errstate);
/* out receives four bytes: red, green, blue, alpha, or the index in byte 0. */
KWO_EXPORT int KWO_DSGetCrayonAt(KWO_DS_CRAYON *crayon, UCHAR *out, int64_t index, int advance);
KWO_EXPORT int KWO_DSNextCrayon(KWO_DS_CRAYON *crayon, UCHAR *out);
/* A temporary BYTE vector holding the inverse table of an n-entry planar LUT,
 * or NULL (count 0) after the message went out. */
KWO_EXPORT KWO_VARIABLE *KWO_DSBuildDitherTable(const UCHAR *lut, int32_t n, int64_t *count, int action,
                                                KWO_MSG_ERRSTATE *errstate);
/* Dithers a pixel-interleaved byte image into the one-channel destination
 * through a table made by KWO_DSBuildDitherTable. 1, or 0 after the message. */
KWO_EXPORT int KWO_DSDitherImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, const UCHAR *lut, int32_t n,
                                 const UCHAR *invTable, int action, KWO_MSG_ERRSTATE *errstate);

/* ======================================================================
 * Geometry services (pure: no state, no allocation, no messages)
 * ====================================================================== */

/* conn: [k, i0 .. i(k-1), k', ...] ended by -1 or by connLength. Vertex
 * normals are sums of the polygon normals around them. */
KWO_EXPORT void KWO_DSComputePolyNormals(const float *vertices, int64_t n, const int32_t *conn, int64_t connLength,
                                         float *vertexNormals, float *polygonNormals);
KWO_EXPORT void KWO_DSComputePolyNormals_d(const double *vertices, int64_t n, const int32_t *conn,
                                           int64_t connLength, double *vertexNormals, double *polygonNormals);
KWO_EXPORT void KWO_DSComputeSurfaceNormals(const float *points, int32_t columns, int32_t rows, float *normals,
                                            int flat);
/* Six planes a, b, c, d: right, left, bottom, top, far, near. */
KWO_EXPORT int KWO_DSExtractFrustum(float *planes, const float *modelView, const float *projection);
KWO_EXPORT void KWO_DSExtractFrustum_d(double *planes, const double *modelView, const double *projection);
KWO_EXPORT int KWO_DSCheckVPBVIntersection(const float *corners, const int32_t *viewport);
KWO_EXPORT int KWO_DSCheckVPinBV(const float *quad, const int32_t *viewport);
KWO_EXPORT float KWO_DSLineLength(float x0, float y0, float x1, float y1);

/* ======================================================================
 * Image services
 * ====================================================================== */

KWO_EXPORT int KWO_DSPrepImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t srcInterleave,
                               int32_t dstInterleave, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_DSScaleImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t x, int32_t y,
                                int32_t width, int32_t height);
/* Resamples width_in x height_in pixels of format (6400 to 6410) and type_in
 * (5120 to 5126), rows tightly packed, into width_out x height_out pixels of
 * type_out: bilinear when both directions magnify, else the mean of the 2x2
 * input pixels at each sample point. Values are not normalised; results are
 * truncated keeping the low bits. Answers 0, 100900 (bad format), 1280 (bad
 * type), 100901 (size <= 0 or no data) or 100902 (no work buffer; reported
 * through action and errstate). */
KWO_EXPORT int32_t KWO_gluScaleImage(uint32_t format, int32_t width_in, int32_t height_in, uint32_t type_in,
                                     const void *data_in, int32_t width_out, int32_t height_out, uint32_t type_out,
                                     void *data_out, int action, KWO_MSG_ERRSTATE *errstate);

KWO_END_DECLS

#endif
