/* The line description a primitive hands to a renderer's
 * CreatePolylineCache and UpdatePolylineCache slots, and the cache the
 * renderer keeps. Both layouts are shared with loadable renderers. */
#ifndef KWO_DS_POLYLINE_H
#define KWO_DS_POLYLINE_H

#include "kwo/devservices.h"
#include "kwo/igcolor.h"

KWO_BEGIN_DECLS

/* Owned by the caller (unless the cache is made as owner), only read. */
typedef struct {
  const void *vertices;      /* vertex_count x values_per_vertex */
  int32_t value_type;        /* 1 double, else float */
  int32_t values_per_vertex; /* 2, anything else read as 3 */
  int32_t vertex_count;
  const void *extra_vertices; /* indices >= vertex_count read here, or NULL */
  const int32_t *connectivity; /* [n, i1..in, ...] ended by -1 or the end; NULL: all vertices */
  int32_t connectivity_length;
  int32_t strip; /* 1: each entry is one strip; else its vertices in pairs */
  const igColor *vertex_colors;
  const igColor *extra_vertex_colors;
  const int32_t *part_index; /* source polyline of each non-empty entry, or NULL */
  const igColor *part_colors;
  int32_t hide_count;
  const UCHAR *hide; /* one byte per source polyline, the last one repeating */
  int32_t vertex_attribute_list;
  int32_t data_id;
} igPolylineCacheDesc;

struct KWO_DS_POLYLINE_CACHE_s;
typedef void (*KWO_DS_POLYLINE_DRAWER)(KWO_DS_CONTEXT *ctx, const struct KWO_DS_POLYLINE_CACHE_s *cache);

typedef struct KWO_DS_POLYLINE_CACHE_s {
  int32_t vertex_count;
  int32_t values_per_vertex;
  const void *vertices;
  const void *extra_vertices;
  int32_t value_type;
  const int32_t *connectivity;
  int32_t connectivity_length;
  const int32_t *part_index;
  int32_t has_part_colors;
  igColor part_colors;
  int32_t has_vertex_colors;
  igColor vertex_colors;
  igColor extra_vertex_colors;
  int32_t hide_count;
  const UCHAR *hide;
  int32_t strip;
  int32_t owns_arrays; /* vertices, extra_vertices and connectivity freed with the cache */
  KWO_DS_POLYLINE_DRAWER draw; /* the plain drawer the last draw chose */
  /* the stroke mesh of wide or long styled lines */
  int32_t stroke_dirty;
  void *stroke_mesh;    /* polygon cache, owned */
  void *stroke_texture; /* line-style texture, owned */
  igColor stroke_colors; /* flags bit 0x4: its data belongs to the cache */
  float stroke_thickness;
  double stroke_matrix[4];
  double stroke_scale[2];
  uint32_t stroke_style;
  int32_t stroke_feedback;
} KWO_DS_POLYLINE_CACHE;

KWO_END_DECLS

#endif
