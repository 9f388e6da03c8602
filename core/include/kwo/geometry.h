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

/* ---- spherical triangulation and interpolation ----
 * Nodes are unit vectors (x[k-1], y[k-1], z[k-1]), k = 1 .. n. The
 * triangulation is stored as neighbour lists: iadj holds the lists one after
 * another in node order (room for 6n entries), iend[k-1] the 1-based position
 * of the last entry of node k's list. A list runs counter-clockwise seen from
 * outside; a boundary node's list starts with the next boundary node, ends
 * with the previous one and is closed by a 0. */

/* Builds the triangulation of nodes 1 .. n. Status 0 success; 1 fewer than
 * three nodes, or a node that cannot be placed (the construction stops
 * there); 2 the first three nodes on one great circle. Inconsistent lists or
 * a full iadj long-jump with KWO_M_SPHERTRIANGFAIL, a locator that keeps
 * restarting with KWO_M_POINTS_COLINEAR. */
KWO_EXPORT void KWO_SphTriangulate(KWO_LONG n, const double *x, const double *y, const double *z, KWO_LONG *iadj,
                                   KWO_LONG *iend, KWO_LONG *status);
/* Inserts node k into the triangulation of nodes 1 .. k-1 (n: the node count
 * sizing iadj). Status 0, or 1 when all nodes so far lie on one great circle
 * (nothing changed). */
KWO_EXPORT void KWO_SphAddNode(KWO_LONG k, const double *x, const double *y, const double *z, KWO_LONG *iadj,
                               KWO_LONG *iend, KWO_LONG *status, KWO_LONG n);
/* Locates the unit vector p among nodes 1 .. n, starting at node nst:
 * (i1, i2, i3) the counter-clockwise triangle holding p with unnormalised
 * barycentric coordinates b1 .. b3; i3 = 0 when p is outside (i1 .. i2 the
 * boundary chain it sees; b1 .. b3 unchanged); all 0 when every node lies on
 * one great circle. */
KWO_EXPORT void KWO_SphLocate(KWO_LONG nst, const double *p, const double *x, const double *y, const double *z,
                              const KWO_LONG *iadj, const KWO_LONG *iend, double *b1, double *b2, double *b3,
                              KWO_LONG *i1, KWO_LONG *i2, KWO_LONG *i3, KWO_LONG n);
/* List surgery on the highest node k (its list is the last in iadj). */
KWO_EXPORT void KWO_SphAddInteriorNode(KWO_LONG k, KWO_LONG i1, KWO_LONG i2, KWO_LONG i3, KWO_LONG *iadj,
                                       KWO_LONG *iend);
/* Answers 0, or 1 when k's list would pass position 6n (nothing changed). */
KWO_EXPORT int KWO_SphAddBoundaryNode(KWO_LONG k, KWO_LONG i1, KWO_LONG i2, KWO_LONG *iadj, KWO_LONG *iend,
                                      KWO_LONG n);
/* Replaces the arc io1-io2 by in1-k. */
KWO_EXPORT void KWO_SphSwapArc(KWO_LONG in1, KWO_LONG k, KWO_LONG io1, KWO_LONG io2, KWO_LONG *iadj, KWO_LONG *iend);
/* Moves iadj entries first .. last (1-based) by inc positions. */
KWO_EXPORT void KWO_SphShiftBlock(KWO_LONG first, KWO_LONG last, KWO_LONG inc, KWO_LONG *iadj);

/* Gradient (3 doubles, tangent at node k) of the node values w from a fit
 * over k's nearest nodes. Status: the number of nodes looked at (>= 0); -1
 * n < 7 or k outside 1 .. n; -2 ill-conditioned. */
KWO_EXPORT void KWO_SphGradient(KWO_LONG n, KWO_LONG k, const double *x, const double *y, const double *z,
                                const double *w, const KWO_LONG *iadj, const KWO_LONG *iend, double *grad,
                                KWO_LONG *status);
/* npts[l-1] = the node nearest to npts[0] among the neighbours of
 * npts[0 .. l-2] not yet in npts, *d = -(npts[0] . that node); 0 and 1 when
 * none qualifies. Status 1 when l < 2, else 0. */
KWO_EXPORT void KWO_SphNextNearest(const double *x, const double *y, const double *z, const KWO_LONG *iadj,
                                   const KWO_LONG *iend, KWO_LONG l, KWO_LONG *npts, double *d, KWO_LONG *status,
                                   KWO_LONG n);
/* Rotation zeroing b against a: a becomes the norm, b the value the rotation
 * is rebuilt from; c, s its cosine and sine. */
KWO_EXPORT void KWO_Givens_d(double *a, double *b, double *c, double *s);
/* Value at (lat, lon) in radians. gradient_flag 1: node gradients from grad
 * (3 per node); 0: estimated on demand (n >= 7). *ist, the start node, is
 * set to a node of the triangle found. Status 0 inside, 1 extrapolated, -1
 * bad n, flag or ist, -2 all nodes on one great circle or a failed gradient
 * estimate, -3 no boundary arc or node found; value unchanged when < 0. */
KWO_EXPORT void KWO_SphInterpolate(KWO_LONG n, double lat, double lon, const double *x, const double *y,
                                   const double *z, const double *w, const KWO_LONG *iadj, const KWO_LONG *iend,
                                   KWO_LONG gradient_flag, const double *grad, KWO_LONG *ist, double *value,
                                   KWO_LONG *status);
/* C1 value at normalised barycentric coordinates (b1, b2, b3) of the
 * triangle v1 v2 v3 with values w and gradients g; at a vertex, with
 * gradient_flag 1, also the gradient (left unchanged elsewhere). */
KWO_EXPORT void KWO_SphTriangleBlend(double b1, double b2, double b3, const double *v1, const double *v2,
                                     const double *v3, double w1, double w2, double w3, const double *g1,
                                     const double *g2, const double *g3, KWO_LONG gradient_flag, double *value,
                                     double *grad);
/* Hermite value f, gradient g and normal derivative gn at p on the arc p1 ->
 * p2 (values f1, f2, gradients g1, g2). A degenerate arc long-jumps with
 * KWO_M_POINTS_COLINEAR. */
KWO_EXPORT void KWO_SphArcHermite(const double *p, const double *p1, const double *p2, double f1, double f2,
                                  const double *g1, const double *g2, double *f, double *g, double *gn);
/* Arc length in radians between unit vectors p and q. */
KWO_EXPORT double KWO_SphArcLength(const double *p, const double *q);

/* ---- the decimation engine of MESH_DECIMATE, step by step ----
 * One mesh at a time, built by KWO_DecimBuildMesh and released by
 * KWO_DecimFree. Elements are named by number: vertices 0 .. n-1 (their
 * input order), half-edges 2p and 2p+1 of pair p (pairs in order of
 * creation), faces and edges (one per live pair, made by the cost set-up) in
 * order of creation, heap positions from 0. A number outside the mesh, or a
 * call without a mesh, long-jumps with KWO_M_ILLGL_SUBS. A quadric is 10
 * doubles aa ab ac ad bb bc bd cc cd dd; a plane 4 doubles a b c d. */

/* Builds the mesh from n vertices (3n floats) and the triangle list [3, a,
 * b, c]... of len entries (ended by -1 or its end; other counts stepped
 * over), then sets up quadrics, edges and costs. new_vertices: non-zero
 * places collapse targets freely, zero keeps them at input vertices. */
KWO_EXPORT void KWO_DecimBuildMesh(const float *verts, const KWO_LONG *tris, KWO_LONG n, KWO_LONG len,
                                   int new_vertices);
/* Releases the mesh (nothing when there is none). */
KWO_EXPORT void KWO_DecimFree(void);
/* The half-edge from u to v, made with its twin when there is none. */
KWO_EXPORT int KWO_DecimHalfEdgeFind(int u, int v);
/* A new face on the three half-edges (corner order), answering its number. */
KWO_EXPORT int KWO_DecimFaceCreate(int h1, int h2, int h3);
/* Plane of three points: normal (p2 - p1) x (p3 - p1), normalised unless its
 * squared length is 0 or 1; offset -(n . p1). */
KWO_EXPORT void KWO_DecimFacePlane(double *plane, const double *p1, const double *p2, const double *p3);
KWO_EXPORT void KWO_DecimFaceRemove(int f);
/* Removes face f from h's pair; a pair left without faces is removed. */
KWO_EXPORT void KWO_DecimHalfEdgeDropFace(int h, int f);
KWO_EXPORT void KWO_DecimHalfEdgeRemove(int h);
/* Moves the faces of h's pair onto g's pair and removes h's pair. */
KWO_EXPORT void KWO_DecimHalfEdgeMerge(int h, int g);
/* Removes h from v's half-edges; a vertex left with none is removed. */
KWO_EXPORT void KWO_DecimVertexDropHalfEdge(int v, int h);
/* Gives r's half-edges to q and removes r. */
KWO_EXPORT void KWO_DecimVertexMerge(int r, int q);
/* Each face around p or q once, in order: up to capacity numbers into list;
 * answers how many there are. */
KWO_EXPORT int KWO_DecimFacesAround(int p, int q, int *list, int capacity);
/* The live mesh: with new vertices, its vertices (3 floats each) and their
 * count; else no vertices and a count of 1; the connectivity [3, a, b, c]...
 * and its length (4 per face). Both blocks come from KWO_MemAlloc and belong
 * to the caller; with no face left both are null and the counts 0. */
KWO_EXPORT void KWO_DecimGetResult(float **verts, KWO_LONG **conn, KWO_LONG *n_verts, KWO_LONG *length);
/* The quadric's error at v. */
KWO_EXPORT double KWO_DecimQuadricEval(const double *q, const double *v);
/* Quadrics of the vertices, the edges and the heap, made anew. */
KWO_EXPORT void KWO_DecimInitCosts(void);
/* Target and cost of edge x, its heap entry made or moved. */
KWO_EXPORT void KWO_DecimEdgeCost(int x);
/* Collapse target of the edge v1-v2 under quadric q into target; answers
 * its error. */
KWO_EXPORT double KWO_DecimPlace(const double *q, int v1, int v2, double *target);
/* The endpoint of p1, p2 with the lower error (ties to p2) or, with
 * with_midpoint, their midpoint when that is lower still. */
KWO_EXPORT void KWO_DecimPlaceChoose(const double *q, const double *p1, const double *p2, int with_midpoint,
                                     double *target);
/* Inverse (row-major 4 x 4) by Gauss-Jordan with partial pivoting; answers
 * the determinant, 0 when a column has no pivot. */
KWO_EXPORT double KWO_DecimSolve4(const double *m, double *inv);
/* 1e9 when moving v1 and v2 to target turns a surviving face over, else 0. */
KWO_EXPORT double KWO_DecimFlipPenalty(int v1, int v2, const double *target);
/* The (unweighted) quadric of the planes through h's edge perpendicular to
 * its faces. */
KWO_EXPORT void KWO_DecimBoundaryQuadric(int h, double *q);
/* Divides v by its length unless its squared length is 0 or 1. */
KWO_EXPORT void KWO_DecimNormalize(double *v);
/* Collapses the cheapest edge between live vertices, if any. */
KWO_EXPORT void KWO_DecimCollapseNext(void);
/* Collapses edge x (nothing when one of its vertices is gone). */
KWO_EXPORT void KWO_DecimCollapse(int x);
/* Takes edge x out of its vertices' lists and out of the heap. */
KWO_EXPORT void KWO_DecimEdgeRemove(int x);
KWO_EXPORT void KWO_DecimHeapSiftDown(int i);

KWO_END_DECLS

#endif
