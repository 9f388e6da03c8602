/* The polygon description a primitive hands to a renderer's
 * CreatePolygonCache slot, and the cache the renderer answers with. Both
 * layouts are shared with loadable renderers. */
#ifndef KWO_DS_POLYGON_H
#define KWO_DS_POLYGON_H

#include "kwo/devservices.h"
#include "kwo/igcolor.h"

KWO_BEGIN_DECLS

/* Owned by the caller, only read by the renderer. */
typedef struct {
  const void *vertices;   /* vertex_count x values_per_vertex, float or double */
  int32_t value_type;     /* 0 float, 1 double */
  const float *normals;   /* one float triple per vertex, or NULL */
  int32_t values_per_vertex; /* 2 or 3 */
  int32_t vertex_count;
  const int32_t *connectivity; /* NULL: the vertices in order are one polygon */
  int32_t connectivity_length;
  const int32_t *line_connectivity; /* polylines drawn instead of outlines, or NULL */
  int32_t line_connectivity_length;
  int32_t hide_count;
  const UCHAR *hide; /* one byte per polygon, the last one repeating */
  const igColor *part_colors;
  const igColor *vertex_colors;
  const float *texture_coords; /* one (s, t) per vertex, or NULL */
  UCHAR *hints;                /* one byte per connectivity word, or NULL */
  float bounding_box[8][3];
  /* behind the renderer's fields: what renderers that want them may read */
  KWO_HVID vert_attr_list;
  KWO_HVID multi_texture_list;
  KWO_HVID data_id;
} KWO_DS_POLYGON;

/* Ownership bits: a set bit means the cache frees that array. */
#define KWO_DS_POLY_OWNS_VERTS 0x01
#define KWO_DS_POLY_OWNS_NORMALS 0x02
#define KWO_DS_POLY_OWNS_CONN 0x04
#define KWO_DS_POLY_OWNS_TEXCOORDS 0x10
#define KWO_DS_POLY_OWNS_HINTS 0x20
#define KWO_DS_POLY_OWNS_LINECONN 0x40
#define KWO_DS_POLY_OWNS_FACETS 0x80

/* Made once by CreatePolygonCache and never changed; drawn by DrawPolygon. */
typedef struct {
  int32_t vertex_count;
  int32_t values_per_vertex;
  const void *vertices;
  int32_t value_type;
  const int32_t *connectivity;
  int32_t connectivity_length;
  const int32_t *line_connectivity;
  int32_t line_connectivity_length;
  int32_t hide_count;
  const UCHAR *hide;
  int32_t has_part_colors;
  igColor part_colors;
  int32_t has_vertex_colors;
  igColor vertex_colors;
  const float *normals;       /* NULL for 2-D vertices */
  const float *facet_normals; /* one triple per non-empty polygon; NULL for 2-D */
  const float *texture_coords;
  int32_t owns_arrays;
  const UCHAR *hints;
  float bounding_box[8][3];
} KWO_DS_POLYGON_CACHE;

KWO_END_DECLS

#endif
