/* Geometry, gridding and meshes: the entry points other parts of the system
 * call directly (the polygon scan converter and its POLYFILLV span writers,
 * the planar triangulation). */
#ifndef KWO_GEOMETRY_H
#define KWO_GEOMETRY_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ---- polygon scan conversion ---- */

/* One span: pixels left x .. right x (inclusive, left <= right) of row y. */
typedef void (*KWO_POLYFILL_SPAN_CB)(int left_x, int right_x, int y, void *user_data);

/* Turns the closed polygon (x[i], y[i]), i < n, into spans handed to the
 * callback: rows ascending from the lowest vertex row up to, not including,
 * the highest; spans of a row from left to right; pixels whose centres lie
 * inside by the even-odd rule. Only rows that are multiples of step (values
 * below 1 mean 1) receive spans. Fewer than 3 vertices long-jumps with
 * KWO_M_POLYFILL_BADN. */
KWO_EXPORT void KWO_PolyfillScan(const KWO_LONG *x, const KWO_LONG *y, int n, int step,
                                 KWO_POLYFILL_SPAN_CB callback, void *user_data);

/* Record of the POLYFILLV span callbacks. */
typedef struct {
  KWO_LONG64 count;  /* counting pass: subscripts (or run-length words) so far */
  KWO_LONG sx, sy;   /* extents of the array */
  void *out;         /* filling pass: where the next subscript goes */
  KWO_LONG run_length;
} KWO_POLYFILLV_REC;

/* Counting pass: spans clipped to the array, count grows by the pixel count
 * (2 in run-length mode); overflow long-jumps with KWO_M_POLYFILLV_OVERFLOW. */
KWO_EXPORT void KWO_PolyfillvCountSpan(int left_x, int right_x, int y, void *rec);
/* Filling pass: writes the subscripts a + y*sx .. b + y*sx of the clipped span,
 * or the pair (b - a + 1, a + y*sx), and advances rec->out. */
KWO_EXPORT void KWO_PolyfillvFillSpanLong(int left_x, int right_x, int y, void *rec);
KWO_EXPORT void KWO_PolyfillvFillSpanLong64(int left_x, int right_x, int y, void *rec);

/* POLYFILLV(X, Y, Sx, Sy [, Run_length]). */
KWO_EXPORT KWO_VARIABLE *KWO_polyfillv(int argc, KWO_VARIABLE *argv[], char *argk);

/* ---- polygon connectivity lists ---- */

/* Three vertex indices of one fan triangle: the polygon's first vertex, then
 * two consecutive ones. Valid only during the callback. */
typedef struct {
  KWO_LONG v[3];
} KWO_CONN_TRIANGLE;
/* Answers non-zero to go on, zero to end the walk. */
typedef int (*KWO_CONN_TRIANGLE_CB)(const KWO_CONN_TRIANGLE *tri, void *user_data);

/* Breaks every polygon [n, i0 .. i(n-1)] of the list into the fan triangles
 * (i0, i1, i2), (i0, i2, i3), ... and hands them to the callback in order. A
 * count of -1 ends the list; counts 0 to 2 give no triangle; a count below -1
 * or one running past the end reports KWO_M_CLIP_BADCONN (return action) and
 * ends the walk. */
KWO_EXPORT void KWO_ConnTriangleWalk(const KWO_LONG *list, KWO_LONG count, KWO_CONN_TRIANGLE_CB callback,
                                     void *user_data);
/* Callback adding 1 to the int user_data points to. */
KWO_EXPORT int KWO_ConnTriangleCount(const KWO_CONN_TRIANGLE *tri, void *user_data);

/* Mesh measures and checks. */
KWO_EXPORT KWO_VARIABLE *KWO_mesh_numtriangles(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_mesh_issolid(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_mesh_surfacearea(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_mesh_volume(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_tetra_volume(int argc, KWO_VARIABLE *argv[], char *argk);

/* ---- plane clipping ---- */

/* Keeps the part of the mesh on one side of the plane a*x + b*y + c*z + d
 * (side 1: where it is <= 0, else where it is > 0), cutting straddling
 * triangles; the output vertex array (x, y, z floats) and connectivity list
 * (3, i, j, k per triangle) come from KWO_MemAlloc and belong to the caller.
 * aux_in / aux_out carry per-vertex data, cut_verts receives the output
 * indices on the plane (each may be null). Answers the triangle count; with
 * none, the outputs are one vertex (0, 0, 0) and the list [-1]. */
KWO_EXPORT int KWO_MeshClipPlane(const float *plane, short side, const float *verts, KWO_LONG n_verts,
                                 const KWO_LONG *conn, KWO_LONG n_conn, float **out_verts, KWO_LONG *out_n_verts,
                                 KWO_LONG **out_conn, KWO_LONG *out_n_conn, KWO_VARIABLE *aux_in,
                                 KWO_VARIABLE *aux_out, KWO_VARIABLE *cut_verts);
KWO_EXPORT KWO_VARIABLE *KWO_mesh_clip(int argc, KWO_VARIABLE *argv[], char *argk);

/* MESH_VALIDATE (2 arguments) and MESH_MERGE (4); MESH_SMOOTH. */
KWO_EXPORT KWO_VARIABLE *KWO_mesh_merge_validate(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_mesh_smooth(int argc, KWO_VARIABLE *argv[], char *argk);

/* TETRA_CLIP and TETRA_SURFACE. */
KWO_EXPORT KWO_VARIABLE *KWO_tetra_clip(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_tetra_surface(int argc, KWO_VARIABLE *argv[], char *argk);

/* MESH_DECIMATE, Verts, Conn, Connout with its keywords. */
KWO_EXPORT KWO_VARIABLE *KWO_mesh_decimate(int argc, KWO_VARIABLE *argv[], char *argk);
/* Walks a connectivity list of count entries against n_verts vertices,
 * counting polygons into n_poly: a negative count or one running past the
 * end reports KWO_M_GR2_BADCONNECT (return action) and, unless stop is set,
 * becomes -1 ending the list; an entry naming a vertex outside 0..n_verts-1
 * is reported and, unless stop is set, overwritten with zeros. Answers 0 when
 * stop is set and something was wrong, else 1. */
KWO_EXPORT int KWO_GrPolyMakeConnArrValid(KWO_LONG *list, KWO_MEMINT count, KWO_MEMINT n_verts, KWO_MEMINT *n_poly,
                                          int stop);

/* ISOSURFACE, Data, Value, Outverts, Outconn with its keywords. */
KWO_EXPORT void KWO_isosurface(int argc, KWO_VARIABLE *argv[], char *argk);
/* INTERVAL_VOLUME, Data, Value0, Value1, Outverts, Outconn. */
KWO_EXPORT void KWO_interval_volume(int argc, KWO_VARIABLE *argv[], char *argk);

/* ---- gridding ---- */

/* A projected piece of a polygon: x, y (map coordinates), the values carried
 * along, n points. */
typedef void (*KWO_GRID_MAP_PIECE)(const double *x, const double *y, const double *v, int n);
/* Runs the polygon (longitude, latitude, value per point) through a map
 * projection's clipping, calling piece once per projected piece. */
typedef void (*KWO_GRID_MAP_CLIP)(const double *x, const double *y, const double *v, int n, KWO_GRID_MAP_PIECE piece,
                                  void *map_record);

/* TRIGRID: the routine's entry with the calling convention of functions. */
KWO_EXPORT KWO_VARIABLE *KWO_grid(int argc, KWO_VARIABLE *argv[], char *argk);
/* TRIGRID with MAP filled through the given clipper and projection record
 * (KWO_grid refuses MAP while no map projection is available). */
KWO_EXPORT KWO_VARIABLE *KWO_GridWithMapClipper(int argc, KWO_VARIABLE *argv[], char *argk, KWO_GRID_MAP_CLIP clip,
                                                void *map_record);

/* GRID3(X, Y, Z, F [, XT, YT, ZT]) with its keywords. */
KWO_EXPORT KWO_VARIABLE *KWO_grid3(int argc, KWO_VARIABLE *argv[], char *argk);

/* PARTICLE_TRACE, Field, Seeds, Verts, Conn [, Normals]. */
KWO_EXPORT void KWO_particle_trace(int argc, KWO_VARIABLE *argv[], char *argk);

/* SHADE_VOLUME, Volume, Value, Vertex, Poly with its keywords. */
KWO_EXPORT void KWO_shade_volume(int argc, KWO_VARIABLE *argv[], char *argk);

/* ---- triangulation ---- */

/* TRIANGULATE, X, Y [, Triangles [, Boundary]] with its keywords; callable
 * directly with an argument vector and keyword list of the caller's own. */
KWO_EXPORT void KWO_triangulate(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_END_DECLS

#endif
