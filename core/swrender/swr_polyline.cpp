// Polyline caches: made from a primitive's line description without copying
// its vertices, refreshed when the primitive keeps the cache across a data
// change, destroyed with the graphics-cache entry; and DrawPolyline, which
// draws them as OpenGL lines through the drawer chosen for each draw.
#include <cstring>

#include "kwo.h"
#include "swrender/swr_polyline.h"
#include "swrender/swr_stroke.h"

namespace {

void free_owned(const void *p, const char *use) {
  if (p) KWO_MemFreeErrstate(const_cast<void *>(p), use);
}

// Arrays are taken over by pointer, so they must outlive the cache unless owns hands them over. A
// null description returns before anything is allocated.
void *create_cache(KWO_DS_CONTEXT *, const void *desc, int32_t owns, int action, KWO_MSG_ERRSTATE *errstate) {
  const auto *d = static_cast<const igPolylineCacheDesc *>(desc);
  if (!d) return nullptr;
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(
      KWO_MemAllocErrstate(sizeof(KWO_DS_POLYLINE_CACHE), "Mesa PolyLine cache", action, errstate));
  if (!c) return nullptr;
  // The zeroing leaves the stroke mesh, stroke texture and stroke colour flags empty, so
  // destroy_cache finds nothing to release on a cache that was never stroked.
  std::memset(c, 0, sizeof *c);
  // One flag covers the vertices, extra vertices and connectivity together; destroy_cache and
  // update_cache free all three or none by it.
  c->owns_arrays = owns ? 1 : 0;
  c->vertex_count = d->vertex_count;
  c->values_per_vertex = d->values_per_vertex;
  c->vertices = d->vertices;
  c->extra_vertices = d->extra_vertices;
  c->value_type = d->value_type;
  c->connectivity = d->connectivity;
  c->connectivity_length = d->connectivity_length;
  c->part_index = d->part_index;
  if (d->part_colors) {
    c->has_part_colors = 1;
    c->part_colors = *d->part_colors;
  }
  if (d->vertex_colors) {
    c->has_vertex_colors = 1;
    c->vertex_colors = *d->vertex_colors;
  }
  if (d->extra_vertex_colors) c->extra_vertex_colors = *d->extra_vertex_colors;
  c->hide_count = d->hide_count;
  c->hide = d->hide;
  c->strip = d->strip;
  return c;
}

// Stores a new array pointer, freeing the old one the cache owns.
template <typename T> void replace(int32_t owns, const T *&field, const T *now, const char *use) {
  // The same pointer may come back after an in-place data change. Freeing it first would leave the
  // cache holding released memory.
  if (field == now) return;
  if (owns) free_owned(field, use);
  field = now;
}

// owns_arrays stays as it was at creation, so an owning cache also takes over the new arrays and
// later frees them.
void update_cache(KWO_DS_CONTEXT *, void *cache, const void *desc) {
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(cache);
  const auto *d = static_cast<const igPolylineCacheDesc *>(desc);
  if (!c || !d) return;
  replace(c->owns_arrays, c->vertices, d->vertices, "Mesa line verts");
  replace(c->owns_arrays, c->extra_vertices, d->extra_vertices, "Mesa extra verts");
  replace(c->owns_arrays, c->connectivity, d->connectivity, "Mesa conn");
  c->values_per_vertex = d->values_per_vertex;
  c->vertex_count = d->vertex_count;
  c->connectivity_length = d->connectivity_length;
  c->value_type = d->value_type;
  c->has_vertex_colors = d->vertex_colors ? 1 : 0;
  if (d->vertex_colors) c->vertex_colors = *d->vertex_colors;
  if (d->extra_vertex_colors) c->extra_vertex_colors = *d->extra_vertex_colors;
  c->strip = d->strip;
  // Set even when no pointer changed, because the values behind the same pointers may have.
  c->stroke_dirty = 1;
}

// What was derived for stroking goes first, through the context's function table, and the record
// itself last, since every pointer is read from it.
void destroy_cache(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(cache);
  if (!c) return;
  DIST *dist = ctx ? ctx->dist : nullptr;
  if (c->stroke_mesh && dist && dist->DestroyPolygonCache) dist->DestroyPolygonCache(ctx, c->stroke_mesh, action, errstate);
  c->stroke_mesh = nullptr;
  // Bit 0x4 marks the colour array as the cache's own; it is cleared with the free so that the
  // array cannot be released twice.
  if (c->stroke_colors.flags & 0x4) {
    free_owned(c->stroke_colors.colors, "vertex colors");
    c->stroke_colors.flags &= ~0x4u;
  }
  if (c->stroke_texture && dist && dist->DestroyTexture)
    dist->DestroyTexture(ctx, static_cast<KWO_DS_TEXTURE *>(c->stroke_texture), action, errstate);
  c->stroke_texture = nullptr;
  if (c->owns_arrays) {
    free_owned(c->vertices, "line verts");
    free_owned(c->extra_vertices, "line extra verts");
    free_owned(c->connectivity, "line connect");
  }
  KWO_MemFreeErrstate(c, "line cache");
}

void draw_polyline(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *c = static_cast<KWO_DS_POLYLINE_CACHE *>(cache);
  const KwoGL &gl = swr_gl();
  if (!ctx || !c || !gl.Begin) return;
  // Stroking counts only when it reports success; otherwise the same call goes on to plain lines.
  if (swr_stroke_wanted(ctx, c) && swr_stroke_draw(ctx, c, action, errstate)) return;
  swr_polyline_draw_lines(ctx, c);
}

}  // namespace

void swr_polyline_draw_lines(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, const swr_pline::VertexHook *hook) {
  const KwoGL &gl = swr_gl();
  if (!ctx || !c || !gl.Begin) return;
  // The hook travels in a global because drawers take only the context and the cache. A null hook
  // stores an empty one, which the drawers test for.
  swr_pline::g_vertex_hook = hook ? *hook : swr_pline::VertexHook{};
  if (ctx->antialias) {
    gl.Enable(GL_LINE_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // Chosen anew each time, since flags, width, style and colours may have changed since the last
  // draw.
  swr_pline::select_drawer(ctx, c);
  if (c->draw) c->draw(ctx, c);
  swr_pline::g_vertex_hook = {};
  if (ctx->antialias) {
    gl.Disable(GL_LINE_SMOOTH);
    gl.Disable(GL_BLEND);
  }
}

void swr_install_polylines(DIST *t) {
  t->CreatePolylineCache = create_cache;
  t->DestroyPolylineCache = destroy_cache;
  t->UpdatePolylineCache = update_cache;
  t->DrawPolyline = draw_polyline;
}
