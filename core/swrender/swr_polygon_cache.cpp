// Polygon caches: a connectivity list where the caller has none, vertex
// normals where none are given and one normal per polygon, made once; the
// rest is taken over by pointer or by value.
#include <cstdint>
#include <cstring>
#include <string>

#include "kwo/runtime.h"
#include "swrender/swr_polygon.h"

namespace swr_poly {
namespace {

Alloc g_alloc = KWO_MemAllocErrstate;

// Memory labels name the back end ("Mesa Polygon cache", "GL Polygon cache").
struct Labels {
  std::string cache, connect, normals, facets, scratch;
};
const Labels &labels() {
  static const Labels l = [] {
    const char *b = swr_gl().label ? swr_gl().label : "Mesa";
    const std::string s(b);
    return Labels{s + " Polygon cache", s + " Polygon connect", s + " Polygon normals",
                  s + " Polygon facet normals", s + " Polygon normal scratch"};
  }();
  return l;
}

// Polygons with a non-zero count word, as the drawing counts them.
int32_t count_polygons(const KWO_DS_POLYGON &d) {
  if (!d.connectivity) return 1;
  int32_t n = 0;
  for (int64_t p = 0; p < d.connectivity_length;) {
    const int64_t k = d.connectivity[p];
    if (k < 0) break;
    if (k != 0) ++n;
    p += 1 + k;
  }
  return n;
}

void free_owned(KWO_DS_POLYGON_CACHE *c, int32_t bit, const void *p, const char *use) {
  if ((c->owns_arrays & bit) && p) KWO_MemFreeErrstate(const_cast<void *>(p), use);
}

// Vertex normals (when vn) and facet normals (when fn) of the description.
// Double vertices are summed in double and narrowed; false when the scratch
// for that could not be had (the message is in errstate).
bool compute_normals(const KWO_DS_POLYGON &d, int32_t polygons, float *vn, float *fn, KWO_MSG_ERRSTATE *es) {
  const int64_t n = d.vertex_count;
  if (d.value_type != 1) {
    KWO_DSComputePolyNormals(static_cast<const float *>(d.vertices), n, d.connectivity, d.connectivity_length, vn,
                             fn);
    return true;
  }
  const int64_t nv = vn ? 3 * n : 0, nf = fn ? 3 * int64_t{polygons} : 0;
  auto *tmp = static_cast<double *>(
      g_alloc(static_cast<KWO_UMEMINT>(nv + nf + 1) * sizeof(double), labels().scratch.c_str(), MSG_SUPPRESS, es));
  if (!tmp) return false;
  std::memset(tmp, 0, static_cast<size_t>(nv + nf) * sizeof(double));
  KWO_DSComputePolyNormals_d(static_cast<const double *>(d.vertices), n, d.connectivity, d.connectivity_length,
                             vn ? tmp : nullptr, fn ? tmp + nv : nullptr);
  for (int64_t i = 0; i < nv; ++i) vn[i] = static_cast<float>(tmp[i]);
  for (int64_t i = 0; i < nf; ++i) fn[i] = static_cast<float>(tmp[nv + i]);
  KWO_MemFreeErrstate(tmp, labels().scratch.c_str());
  return true;
}

}  // namespace

Alloc set_allocator(Alloc a) {
  Alloc old = g_alloc;
  g_alloc = a ? a : KWO_MemAllocErrstate;
  return old;
}

void *create_cache(KWO_DS_CONTEXT *, const void *desc_in, int32_t owns, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!desc_in) return nullptr;
  const auto &d = *static_cast<const KWO_DS_POLYGON *>(desc_in);
  const int32_t polygons = count_polygons(d);
  auto *c = static_cast<KWO_DS_POLYGON_CACHE *>(
      KWO_MemAllocErrstate(sizeof(KWO_DS_POLYGON_CACHE), labels().cache.c_str(), action, errstate));
  if (!c) return nullptr;
  std::memset(c, 0, sizeof *c);
  c->vertex_count = d.vertex_count;
  c->values_per_vertex = d.values_per_vertex;
  c->vertices = d.vertices;
  c->value_type = d.value_type;
  c->connectivity = d.connectivity;
  c->connectivity_length = d.connectivity_length;
  c->line_connectivity = d.line_connectivity;
  c->line_connectivity_length = d.line_connectivity_length;
  c->hide_count = d.hide_count;
  c->hide = d.hide;
  if (d.part_colors) c->has_part_colors = 1, c->part_colors = *d.part_colors;
  if (d.vertex_colors) c->has_vertex_colors = 1, c->vertex_colors = *d.vertex_colors;
  c->normals = d.normals;
  c->texture_coords = d.texture_coords;
  c->owns_arrays = owns;
  c->hints = d.hints;
  std::memcpy(c->bounding_box, d.bounding_box, sizeof c->bounding_box);

  KWO_MSG_ERRSTATE local;
  std::memset(&local, 0, sizeof local);
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
  int32_t *conn = nullptr;
  float *normals = nullptr, *facets = nullptr;
  // Frees only what this creation made, then reports through the caller's
  // action: the caller's arrays stay the caller's after a NULL result.
  auto fail = [&]() -> void * {
    if (conn) KWO_MemFreeErrstate(conn, labels().connect.c_str());
    if (normals) KWO_MemFreeErrstate(normals, labels().normals.c_str());
    if (facets) KWO_MemFreeErrstate(facets, labels().facets.c_str());
    KWO_MemFreeErrstate(c, labels().cache.c_str());
    KWO_MessageThrowErrstate(action, es);
    return nullptr;
  };

  if (!d.connectivity) {
    // The list's length is an int32 word, one more than the vertices.
    const int32_t n = d.vertex_count <= 0 ? 0 : d.vertex_count < INT32_MAX ? d.vertex_count : INT32_MAX - 1;
    conn = static_cast<int32_t *>(g_alloc((static_cast<KWO_UMEMINT>(n) + 1) * sizeof(int32_t),
                                          labels().connect.c_str(), MSG_SUPPRESS, es));
    if (!conn) return fail();
    conn[0] = n;
    for (int32_t i = 0; i < n; ++i) conn[i + 1] = i;
    c->connectivity = conn;
    c->connectivity_length = n + 1;
    c->owns_arrays |= KWO_DS_POLY_OWNS_CONN;
  }
  if (d.values_per_vertex == 3 && d.vertices) {
    const KWO_UMEMINT nv = static_cast<KWO_UMEMINT>(d.vertex_count > 0 ? d.vertex_count : 0);
    if (!d.normals) {
      normals = static_cast<float *>(g_alloc(nv * 12, labels().normals.c_str(), MSG_SUPPRESS, es));
      if (!normals) return fail();
    }
    facets = static_cast<float *>(
        g_alloc(static_cast<KWO_UMEMINT>(polygons) * 12, labels().facets.c_str(), MSG_SUPPRESS, es));
    if (!facets) return fail();
    // Polygons the normal routine does not reach keep a zero normal.
    std::memset(facets, 0, static_cast<size_t>(polygons) * 12);
    if (!compute_normals(d, polygons, normals, facets, es)) return fail();
    if (normals) {
      c->normals = normals;
      c->owns_arrays |= KWO_DS_POLY_OWNS_NORMALS;
    }
    c->facet_normals = facets;
    c->owns_arrays |= KWO_DS_POLY_OWNS_FACETS;
  } else {
    c->normals = d.values_per_vertex == 3 ? d.normals : nullptr;
  }
  return c;
}

void destroy_cache(KWO_DS_CONTEXT *, void *cache, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_DS_POLYGON_CACHE *>(cache);
  if (!c) return;
  free_owned(c, KWO_DS_POLY_OWNS_CONN, c->connectivity, "polygon connect");
  free_owned(c, KWO_DS_POLY_OWNS_VERTS, c->vertices, "polygon verts");
  free_owned(c, KWO_DS_POLY_OWNS_NORMALS, c->normals, "polygon normals");
  free_owned(c, KWO_DS_POLY_OWNS_FACETS, c->facet_normals, "polygon facet normals");
  free_owned(c, KWO_DS_POLY_OWNS_TEXCOORDS, c->texture_coords, "polygon texture coords");
  free_owned(c, KWO_DS_POLY_OWNS_HINTS, c->hints, "polygon hints");
  free_owned(c, KWO_DS_POLY_OWNS_LINECONN, c->line_connectivity, "polygon line connect");
  KWO_MemFreeErrstate(c, "polygon cache");
}

}  // namespace swr_poly
