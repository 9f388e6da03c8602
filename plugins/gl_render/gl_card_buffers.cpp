// Buffer objects of the GL plug-in: a cache's vertices go into one array
// buffer (shared by caches of the same data object), its colours, normals
// and texture coordinates into another, and its connectivity into element
// buffers, one per colour and GL mode, drawn with a few glDrawElements calls.
#include <cstring>
#include <vector>

#include "gl_card.h"
#include "kwo.h"
#include "kwo/runtime.h"
#include "swrender/swr.h"

namespace {

// GL holds an error until it is read, so the flags are emptied before a fill or upload; the
// GetError at its end then speaks only for the calls in between. The bound of 64 ends the loop
// even if GetError keeps answering an error.
void drain_errors(const KwoGL &gl) {
  for (int guard = 0; guard < 64 && gl.GetError() != GL_NO_ERROR; ++guard) {
  }
}

// Clamps the context's alpha to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128,
// and 2.0 gives 255.
uint8_t alpha_byte(const KWO_DS_CONTEXT *ctx) {
  const float a = ctx->alpha < 0 ? 0.0f : (ctx->alpha > 1 ? 1.0f : ctx->alpha);
  return static_cast<uint8_t>(a * 255.0f + 0.5f);
}

// The position buffer of a cache: its own, or the shared one of its key.
// A key whose buffer holds another vertex array (the data object's graphics
// made different vertices) is dropped: the cache keeps its own then.
uint32_t position_buffer(KwoGLCard *card, uint32_t *key, const void *source, int32_t count, uint32_t *own,
                         KwoGLVertexBuffer **shared, int action, KWO_MSG_ERRSTATE *errstate) {
  *shared = nullptr;
  // With a key of 0 the list is not searched at all. Records are only ever made for nonzero keys,
  // so once a mismatch sets *key to 0 the rest of the walk matches nothing.
  for (KwoGLVertexBuffer *v = *key ? card->shared : nullptr; v; v = v->next)
    if (v->key == *key) {
      // Both the array's address and its count must agree. Equal addresses with different counts
      // would let indices checked against one count run past the buffer filled for the other.
      if (v->source == source && v->count == count) {
        *shared = v;
        // The reference count is not raised here: the draw does that once its fill has succeeded,
        // so a failed draw leaves no reference behind.
        return v->buffer;
      }
      *key = 0;
    }
  if (*key == 0) {
    // The cache's own buffer name is made once and kept, so later calls refill the same buffer.
    if (*own == 0) card->ext->GenBuffers(1, own);
    return *own;
  }
  // First cache to use this key: a new record is made for it with a reference count of 0, which
  // the draw raises after filling.
  auto *v = static_cast<KwoGLVertexBuffer *>(
      KWO_MemAllocErrstate(sizeof(KwoGLVertexBuffer), "GL Vertex buffer struct", action, errstate));
  // 0 is never a buffer name in GL, so both draws take it as failure and answer 0 for the
  // immediate path.
  if (!v) return 0;
  std::memset(v, 0, sizeof *v);
  v->key = *key;
  v->source = source;
  v->count = count;
  card->ext->GenBuffers(1, &v->buffer);
  v->next = card->shared;
  card->shared = v;
  *shared = v;
  return v->buffer;
}

// Gives back one cache's reference. With two caches on a key the first call takes the count from 2
// to 1 and keeps the buffer, and the second deletes buffer and record. A key without a record is
// ignored, which happens when gl_card_release has already emptied the list.
void release_shared(KwoGLCard *card, uint32_t key, bool gl_allowed) {
  KwoGLVertexBuffer **link = &card->shared;
  while (*link && (*link)->key != key) link = &(*link)->next;
  KwoGLVertexBuffer *v = *link;
  if (!v) return;
  if (v->refCount > 1) {
    --v->refCount;
    return;
  }
  // DeleteBuffers needs a current context, whereas the record is plain memory and is freed either
  // way.
  if (gl_allowed && v->buffer) card->ext->DeleteBuffers(1, &v->buffer);
  *link = v->next;
  gl_card_free(v);
}

// Writes count vertices (plus the first again when closed) as floats.
bool fill_positions(KwoGLCard *card, uint32_t buffer, const void *vertices, int32_t value_type, int32_t per,
                    int32_t count, bool closed) {
  const KwoGL &gl = swr_gl();
  drain_errors(gl);
  if (buffer == 0 || !vertices || count <= 0) return false;
  // A closed line needs room for one more vertex: 4 vertices of 3 values take 5 * 3 * 4 = 60 bytes
  // instead of 48.
  const int64_t n = count + (closed ? 1 : 0);
  const KwoGLExt &ext = *card->ext;
  ext.BindBuffer(GL_ARRAY_BUFFER, buffer);
  // Null data only allocates the storage; the values are written through the mapping below.
  // Calling this on a filled buffer replaces its storage, so a refill may have a different size.
  ext.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * per * sizeof(float)), nullptr, GL_STATIC_DRAW);
  auto *out = static_cast<float *>(ext.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  if (!out) return false;
  // Widened before multiplying, so a large count times the values per vertex does not overflow 32
  // bits.
  const int64_t values = int64_t{count} * per;
  // Value type 1 holds doubles. They are narrowed here because the draws declare the array as
  // GL_FLOAT; the other types are copied as floats unchanged.
  if (value_type == 1) {
    const auto *d = static_cast<const double *>(vertices);
    for (int64_t i = 0; i < values; ++i) out[i] = static_cast<float>(d[i]);
  } else {
    std::memcpy(out, vertices, static_cast<size_t>(values) * sizeof(float));
  }
  if (closed)
    for (int k = 0; k < per; ++k) out[values + k] = out[k];
  // GL must not draw from a buffer that is still mapped, so the mapping ends before the caller
  // goes on.
  ext.UnmapBuffer(GL_ARRAY_BUFFER);
  return gl.GetError() == GL_NO_ERROR;
}

void colour_at(KWO_DS_CRAYON *crayon, int64_t index, uint8_t fallback_alpha, uint8_t out[4]) {
  UCHAR c[4] = {0, 0, 0, 255};
  KWO_DSGetCrayonAt(crayon, c, index, 0);
  out[0] = c[0], out[1] = c[1], out[2] = c[2];
  // Only crayons of four elements carry their own alpha; the others take the context's, passed in
  // by the caller.
  out[3] = crayon->elementSize == 4 ? c[3] : fallback_alpha;
}

/* ---- groups ---- */

void free_groups(KwoGLCard *card, KwoGLPolygonGroup **head, bool gl_allowed) {
  for (KwoGLPolygonGroup *g = *head; g;) {
    // The link is read before the group is freed. The index and count arrays go even when no GL
    // call is allowed.
    KwoGLPolygonGroup *next = g->next;
    if (gl_allowed && g->buffer && card) card->ext->DeleteBuffers(1, &g->buffer);
    gl_card_free(g->indices);
    gl_card_free(g->counts);
    gl_card_free(g);
    g = next;
  }
  *head = nullptr;
}

// The alpha byte is compared too, so two colours that differ only in alpha get separate groups.
// Both walks of a build use this lookup, so they must compute the same colour and mode for a given
// polygon.
KwoGLPolygonGroup *find_group(KwoGLPolygonGroup *head, const uint8_t colour[4], uint32_t mode) {
  for (KwoGLPolygonGroup *g = head; g; g = g->next)
    if (g->mode == mode && std::memcmp(g->colour, colour, 4) == 0) return g;
  return nullptr;
}

KwoGLPolygonGroup *add_group(KwoGLPolygonGroup **head, const uint8_t colour[4], uint32_t mode, int action,
                             KWO_MSG_ERRSTATE *errstate) {
  if (KwoGLPolygonGroup *g = find_group(*head, colour, mode)) return g;
  auto *g = static_cast<KwoGLPolygonGroup *>(
      KWO_MemAllocErrstate(sizeof(KwoGLPolygonGroup), "Polygon Group", action, errstate));
  if (!g) return nullptr;
  // The zeroed pointers and counts matter: reserve takes null indices as not yet allocated, and
  // free_groups skips a buffer name of 0.
  std::memset(g, 0, sizeof *g);
  std::memcpy(g->colour, colour, 4);
  g->mode = mode;
  // Appended at the end, so groups are drawn in the order in which their colour and mode first
  // appear in the connectivity.
  KwoGLPolygonGroup **link = head;
  while (*link) link = &(*link)->next;
  *link = g;
  return g;
}

// One walk over a connectivity list: fn(polygon index, count, references,
// offset of the first reference), skipping hidden and empty entries. As in
// the immediate renderer, polygons are the non-empty entries: hide flags and
// colours are indexed by them.
template <typename Fn>
void walk(const int32_t *conn, int32_t length, int32_t hide_count, const UCHAR *hide, Fn fn) {
  // For the list 3,0,1,2, 0, 4,0,2,3,1 the callback runs as (0, 3, refs, 1) and then (1, 4, refs,
  // 6). The empty entry between them takes no polygon number.
  int32_t p = 0;
  for (int64_t at = 0; at < length;) {
    const int32_t n = conn[at];
    // A negative count or an entry that runs past the end stops the walk, and the entries before
    // it stay valid. The sum is done in 64 bits because of the type of at, so a huge count cannot
    // wrap around.
    if (n < 0 || at + 1 + n > length) break;
    if (n > 0) {
      // When there are fewer flags than polygons the last flag serves for the rest: with 2 flags,
      // polygon 5 uses flag 1.
      const bool hidden = hide && hide_count > 0 && hide[p < hide_count ? p : hide_count - 1] != 0;
      if (!hidden) fn(p, n, conn + at + 1, at + 1);
      // Hidden polygons are numbered as well, otherwise the colours and flags of those after them
      // would shift.
      ++p;
    }
    at += 1 + n;
  }
}

bool reserve(KwoGLPolygonGroup *g, int32_t capacity, int action, KWO_MSG_ERRSTATE *errstate) {
  // Only a group's first primitive allocates; later ones find the array in place. The capacity
  // must therefore be final by then, which is why the callers count everything in a walk of its
  // own first.
  if (g->indices || capacity <= 0) return capacity > 0 || g->indices;
  g->indices = static_cast<uint32_t *>(
      KWO_MemAllocErrstate(sizeof(uint32_t) * static_cast<size_t>(capacity), "GL Index array", action, errstate));
  if (!g->indices) return false;
  g->capacity = capacity;
  g->filled = 0;
  // GL_POLYGON groups are drawn one polygon at a time and need each polygon's length. The array is
  // sized by primitiveCount, so this too relies on the finished counting walk.
  if (g->mode == GL_POLYGON) {
    g->counts = static_cast<int32_t *>(KWO_MemAllocErrstate(sizeof(int32_t) * static_cast<size_t>(g->primitiveCount),
                                                            "GL Index count array", action, errstate));
    if (!g->counts) {
      // Indices without counts would look complete to upload, so they are given up together.
      gl_card_free(g->indices);
      g->indices = nullptr;
      return false;
    }
    g->countsFilled = 0;
  }
  return true;
}

// Number of indices a group will hold. An open line of n points makes n - 1 segments of two
// indices, so lines of 4 and 3 points need 2 * (7 - 2) = 10. Outlines close on themselves and have
// n segments, so a quad and a triangle need 2 * 7 = 14. The other modes use one index per
// reference.
int32_t capacity_of(const KwoGLPolygonGroup *g, bool line_conn) {
  if (g->mode == GL_LINES) return line_conn ? 2 * (g->indexCount - g->primitiveCount) : 2 * g->indexCount;
  return g->indexCount;
}

// Appends one primitive's references to its group; closed adds (rn, r1).
bool add_indices(KwoGLPolygonGroup *g, int32_t n, const int32_t *r, const UCHAR *hints, bool closed,
                 int32_t vertex_count, int action, KWO_MSG_ERRSTATE *errstate) {
  // An open primitive stands for line connectivity, so capacity_of counts the same number of
  // segments as the GL_LINES case below writes.
  if (!reserve(g, capacity_of(g, !closed), action, errstate)) return false;
  auto put = [&](int32_t v) {
    // A reference past the vertices would make GL read outside the buffer.
    if (g->filled >= g->capacity || v < 0 || v >= vertex_count) return false;
    g->indices[g->filled++] = static_cast<uint32_t>(v);
    return true;
  };
  switch (g->mode) {
    case GL_POINTS:
      // Bit 0 of a hint hides the point. The counting walk applies the same test, and the two must
      // stay alike or the group ends up with filled different from capacity and upload rejects it.
      for (int32_t i = 0; i < n; ++i)
        if (!(hints && (hints[i] & 1)) && !put(r[i])) return false;
      return true;
    case GL_LINES:
      // A run a, b, c becomes the pairs (a, b) and (b, c), so many lines can share one GL_LINES
      // call without being joined to each other.
      for (int32_t i = 0; i + 1 < n; ++i)
        if (!put(r[i]) || !put(r[i + 1])) return false;
      if (closed && (!put(r[n - 1]) || !put(r[0]))) return false;
      return true;
    // References a, b, c, d are stored as b, c, d, a, which keeps the winding.
    case GL_QUADS:
      // Started at the second reference: the driver then splits the quad on
      // the diagonal, and with the vertices in the order, of the triangles
      // it makes of the immediate draw's GL_POLYGON (the other diagonal
      // moves texels and colours).
      for (int32_t i = 1; i <= n; ++i)
        if (!put(r[i % n])) return false;
      return true;
    default:
      for (int32_t i = 0; i < n; ++i)
        if (!put(r[i])) return false;
      // draw_groups steps through the index buffer by these lengths, so they must be recorded in
      // the order the indices are appended.
      if (g->mode == GL_POLYGON) g->counts[g->countsFilled++] = n;
      return true;
  }
}

// Uploads every group's indices; false (and no group kept) when one of them
// did not reach the card, so that no group is drawn from client memory.
bool upload(KwoGLCard *card, KwoGLPolygonGroup **head) {
  const KwoGL &gl = swr_gl();
  drain_errors(gl);
  for (KwoGLPolygonGroup *g = *head; g; g = g->next) {
    // The draw passes capacity as its index count, so a group filled only in part would have GL
    // read indices that were never written.
    if (!g->indices || g->filled != g->capacity) {
      free_groups(card, head, true);
      return false;
    }
    card->ext->GenBuffers(1, &g->buffer);
    card->ext->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->buffer);
    card->ext->BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g->capacity) * 4, g->indices,
                          GL_STATIC_DRAW);
    // BufferData has copied the indices, so the client copy can go. The capacity stays because the
    // draw still needs it as the count.
    gl_card_free(g->indices);
    g->indices = nullptr;
    g->filled = 0;
    if (gl.GetError() != GL_NO_ERROR || g->buffer == 0) {
      free_groups(card, head, true);
      return false;
    }
  }
  return true;
}

void group_colour(KWO_DS_CONTEXT *ctx, const KwoGLPolygonGroup *g, bool four, uint8_t alpha) {
  const KwoGL &gl = swr_gl();
  // In colour model 1 the group's first byte is an index, not red. Map entries hold red in the
  // lowest byte: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
  if (ctx->colorModel == 1) {
    const int32_t i = g->colour[0];
    if (!ctx->colorIndexMap) {
      gl.Color4ub(g->colour[0], 0, 0, 255);  // no index mode on these contexts: the index stands as red
    } else if (i < ctx->indexMapCount) {
      const uint32_t c = static_cast<uint32_t>(ctx->colorIndexMap[i]);
      gl.Color4ub(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255);
    }
    return;
  }
  // Without an alpha in the crayon, the alpha of the present draw is used instead of the one
  // stored when the group was built, since groups outlive a draw.
  gl.Color4ub(g->colour[0], g->colour[1], g->colour[2], four ? g->colour[3] : alpha);
}

void draw_groups(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KwoGLPolygonGroup *head, bool colours, bool four,
                 uint8_t alpha) {
  const KwoGL &gl = swr_gl();
  for (const KwoGLPolygonGroup *g = head; g; g = g->next) {
    card->ext->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->buffer);
    // Without per-polygon colours the groups hold only the placeholder 0,0,0,255, which must not
    // replace the plain colour or compete with the colour array.
    if (colours) group_colour(ctx, g, four, alpha);
    if (g->mode != GL_POLYGON) {
      // With an element buffer bound the pointer is a byte offset into it, so null means its
      // start.
      gl.DrawElements(g->mode, g->capacity, GL_UNSIGNED_INT, nullptr);
      continue;
    }
    // One GL_POLYGON call makes one polygon of all its indices, so polygons cannot be batched. The
    // offset is in bytes: lengths 5, 6 and 5 start at 0, 20 and 44.
    intptr_t offset = 0;
    for (int32_t i = 0; i < g->countsFilled; ++i) {
      gl.DrawElements(GL_POLYGON, g->counts[i], GL_UNSIGNED_INT, reinterpret_cast<const void *>(offset));
      offset += 4 * g->counts[i];
    }
  }
}

/* ---- the polygon attribute buffer ---- */

bool fill_attribs(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KWO_DS_POLYGON_CACHE *c, KwoGLPolygonBuffers *b,
                  KWO_DS_CRAYON *vcol, bool textured) {
  const KwoGL &gl = swr_gl();
  const int64_t n = c->vertex_count;
  const bool colours = c->has_vertex_colors && vcol;
  const bool normals = c->normals != nullptr;
  const bool texc = textured && c->texture_coords;
  // Colours, normals and texture coordinates lie one after the other, not interleaved, at 16, 12
  // and 8 bytes per vertex. For 100 vertices with all three that is 3600 bytes, with the parts
  // starting at 0, 1600 and 2800.
  const int64_t bytes = (colours ? 16 * n : 0) + (normals ? 12 * n : 0) + (texc ? 8 * n : 0);
  // Until the fill succeeds no texture flag matches, so the next draw retries.
  b->attribTextured = 2;
  // Nothing to store is a success, and it must be recorded as untextured or the draw would come
  // back here each time. If no attribute buffer exists none is made, and the draw then sets up no
  // attribute arrays.
  if (bytes == 0) {
    b->attribTextured = 0;
    return true;
  }
  drain_errors(gl);
  const KwoGLExt &ext = *card->ext;
  // The name is reused when the texture flag changes and the buffer is written again; BufferData
  // gives it the new size.
  if (b->attribBuffer == 0) ext.GenBuffers(1, &b->attribBuffer);
  ext.BindBuffer(GL_ARRAY_BUFFER, b->attribBuffer);
  ext.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STATIC_DRAW);
  auto *out = static_cast<uint8_t *>(ext.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
  if (!out) return false;
  intptr_t at = 0;
  b->colourOffset = 0;
  if (colours) {
    const uint8_t a = alpha_byte(ctx);
    // As floats, the value the immediate draw's glColor4ub becomes: the
    // driver's own byte conversion in an array fetch rounds otherwise.
    auto *f = reinterpret_cast<float *>(out);
    for (int64_t i = 0; i < n; ++i) {
      uint8_t q[4];
      colour_at(vcol, i, a, q);
      for (int k = 0; k < 4; ++k) f[4 * i + k] = q[k] / 255.0f;
    }
    at += 16 * n;
  }
  b->normalOffset = at;
  if (normals) {
    // Copied as they are, so the cache's normals must be three packed floats per vertex, and its
    // texture coordinates below two.
    std::memcpy(out + at, c->normals, static_cast<size_t>(12 * n));
    at += 12 * n;
  }
  b->texCoordOffset = at;
  if (texc) std::memcpy(out + at, c->texture_coords, static_cast<size_t>(8 * n));
  ext.UnmapBuffer(GL_ARRAY_BUFFER);
  if (gl.GetError() != GL_NO_ERROR) return false;
  // Set only after the error check, so that a failed fill keeps the value 2 and is tried again by
  // the next draw.
  b->attribTextured = texc ? 1 : 0;
  return true;
}

// The closing state of a polygon draw.
void polygon_teardown(KWO_DS_CONTEXT *ctx, bool stencil, bool colours, bool normals, bool texc) {
  // Sets fixed values instead of restoring saved ones, so state that a caller enabled before the
  // draw, such as fog, blending or normalising, is off afterwards.
  const KwoGL &gl = swr_gl();
  if (stencil) gl.Disable(GL_STENCIL_TEST);
  if (ctx->flags & 0x10) gl.Enable(GL_LIGHTING);
  // Client arrays left enabled would be fetched by the next array draw, with pointers that
  // belonged to this cache's buffers.
  gl.DisableClientState(GL_VERTEX_ARRAY);
  if (colours) gl.DisableClientState(GL_COLOR_ARRAY);
  if (texc) gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (normals) gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.Disable(GL_NORMALIZE);
  gl.Disable(GL_COLOR_MATERIAL);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_FOG);
  if (ctx->depthOffset != 0) gl.Disable(GL_POLYGON_OFFSET_FILL);
  // GL rejects a width of zero or less, so such a context width becomes 1.
  gl.LineWidth(static_cast<float>(ctx->lineWidth > 0 ? ctx->lineWidth : 1));
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (ctx->currentTexture) gl.Disable(GL_TEXTURE_2D);
  gl.DepthRange(0, 1);
}

// While a buffer is bound GL takes array and index pointers as offsets into it, so code that draws
// from client memory needs both bindings back at 0.
void unbind(KwoGLCard *card) {
  card->ext->BindBuffer(GL_ARRAY_BUFFER, 0);
  card->ext->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace

bool gl_card_gl_begin(KWO_DS_CONTEXT *ctx, bool *made) {
  *made = false;
  if (!ctx) return false;
  // Already current: *made stays false, so gl_card_gl_end does not release a context that someone
  // else made current.
  if (ctx->useCount > 0) return true;
  if (!ctx->dist || !ctx->dist->MakeCurrent) return false;
  KWO_MSG_ERRSTATE st{};
  *made = ctx->dist->MakeCurrent(ctx, 7, &st) != 0;
  return *made;
}

void gl_card_gl_end(KWO_DS_CONTEXT *ctx, bool made) {
  // Releases only what gl_card_gl_begin made current, so the two must be paired with the same made
  // value.
  if (made && ctx->dist && ctx->dist->ReleaseCurrent) {
    KWO_MSG_ERRSTATE st{};
    ctx->dist->ReleaseCurrent(ctx, 7, &st);
  }
}

bool gl_card_polygons_take_buffers(const KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_POLYGON_CACHE *c,
                                   int32_t extra_texture_sets) {
  // The mask 0x4080 joins the two excluded flags, 0x4000 and 0x80, in one test.
  if (!ctx || !card || !card->buffers || !c || extra_texture_sets > 0 || (ctx->flags & 0x4080)) return false;
  // Shader attributes are sent vertex by vertex in immediate mode, and the buffered draws set up
  // no arrays for them.
  if (gl_card_has_attribs(card)) return false;
  if (ctx->primitiveClass == 2)
    return ctx->quality == 2 && (ctx->shading != 0 || (!c->has_vertex_colors && !c->facet_normals));
  // Only the low 16 bits hold the line pattern, and all ones means solid.
  return (ctx->lineStyle & 0xFFFF) == 0xFFFF && ctx->primitiveClass != 16 && ctx->primitiveClass != 17;
}

bool gl_card_lines_take_buffers(const KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_POLYLINE_CACHE *c) {
  if (!ctx || !card || !card->buffers || !c || c->extra_vertices || (ctx->flags & 0x4080)) return false;
  if (gl_card_has_attribs(card)) return false;
  // Unlike the polygon test, a style of 0 also passes as solid here.
  return ctx->lineStyle == 0 || (ctx->lineStyle & 0xFFFF) == 0xFFFF;
}

void gl_card_stencil_parity_setup() {
  const KwoGL &gl = swr_gl();
  gl.Enable(GL_STENCIL_TEST);
  gl.Disable(GL_DEPTH_TEST);
  // GL_NEVER fails every fragment, so this pass writes no colour and only the stencil changes.
  // With the depth test off, hidden parts count too. A pixel covered twice goes 0, 1, 0 in the
  // lowest bit and counts as outside; one covered three times ends at 1 and counts as inside.
  gl.StencilFunc(GL_NEVER, 0, 1);
  gl.StencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
}

int gl_card_draw_polygons_buffered(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KWO_DS_POLYGON_CACHE *c,
                                   KwoGLPolygonBuffers *b, const KwoGLPolyDraw *draw, int action,
                                   KWO_MSG_ERRSTATE *errstate) {
  if (!ctx || !card || !card->buffers || !card->ext || !c || !b || !draw || c->vertex_count <= 0) return 0;
  const int32_t cls = ctx->primitiveClass;
  if (cls != 0 && cls != 1 && cls != 2) return 0;
  const uint8_t alpha = alpha_byte(ctx);
  // Vertex colours win over polygon colours, so at most one of the two crayons is set from here
  // on.
  KWO_DS_CRAYON *vcol = c->has_vertex_colors ? draw->vertexColours : nullptr;
  KWO_DS_CRAYON *pcol = !c->has_vertex_colors && c->has_part_colors ? draw->polygonColours : nullptr;
  // The cache has colours but the caller prepared none: the immediate path must handle it, or the
  // polygons would come out in the plain colour.
  if ((c->has_vertex_colors && !vcol) || (!c->has_vertex_colors && c->has_part_colors && !pcol)) return 0;
  const bool textured = draw->textured && c->texture_coords;
  KwoGLVertexBuffer *shared = nullptr;
  const uint32_t pos = position_buffer(card, &b->sharedVertexKey, c->vertices, c->vertex_count, &b->positionBuffer,
                                       &shared, action, errstate);
  if (pos == 0) return 0;
  if (!b->buffersFilled) {
    if (!fill_positions(card, pos, c->vertices, c->value_type, c->values_per_vertex, c->vertex_count, false)) return 0;
    // Counted after the fill succeeded and only while buffersFilled is still 0, so a cache holds
    // exactly one reference. The release routines take buffersFilled as the sign that it does.
    if (shared) ++shared->refCount;
    // Set before the attributes are written: if those fail, the next draw keeps the positions and
    // retries the attributes alone, through attribTextured.
    b->buffersFilled = 1;
    if (!fill_attribs(ctx, card, c, b, vcol, textured)) return 0;
  } else if (b->attribTextured != (textured ? 1u : 0u) && !fill_attribs(ctx, card, c, b, vcol, textured)) {
    return 0;  // the texture flag changed since the attributes were written
  }
  // Groups: the fill groups stay; point and line groups follow the class.
  KwoGLPolygonGroup **head = cls == 2 ? &b->fillGroups : &b->pointLineGroups;
  // Points and outlines share one list, so going from one class to the other discards it and
  // builds it anew. Fill groups have their own list and survive such a switch.
  if (cls != 2 && *head && b->groupStyle != static_cast<uint32_t>(cls)) free_groups(card, head, true);
  // The groups stay between draws, so connectivity, hide flags and polygon colours are read only
  // when the list is empty.
  if (!*head) {
    const bool use_lines = cls == 1 && c->line_connectivity;
    const int32_t *conn = use_lines ? c->line_connectivity : c->connectivity;
    const int32_t length = use_lines ? c->line_connectivity_length : c->connectivity_length;
    std::vector<int32_t> all;
    if (!conn) {  // the vertices in order form one polygon
      // For 5 vertices the list becomes 5,0,1,2,3,4. It must outlive both walks, because conn
      // points into it.
      all.push_back(c->vertex_count);
      for (int32_t i = 0; i < c->vertex_count; ++i) all.push_back(i);
      conn = all.data();
    }
    const int32_t len = all.empty() ? length : static_cast<int32_t>(all.size());
    // Hide flags are numbered by polygon and hints by position in the polygon connectivity, so
    // neither fits the entries of a separate line list.
    const int32_t hide_count = use_lines ? 0 : c->hide_count;
    const UCHAR *hints = use_lines ? nullptr : c->hints;
    auto mode_of = [&](int32_t n) -> uint32_t {
      if (cls == 0) return GL_POINTS;
      if (cls == 1) return GL_LINES;
      // Stencil filling counts how often a polygon covers a pixel, so all sizes go through
      // GL_POLYGON and none is split by this code.
      if (ctx->stencilFill == 1) return GL_POLYGON;
      return n == 3 ? GL_TRIANGLES : n == 4 ? GL_QUADS : GL_POLYGON;
    };
    auto colour_of = [&](int32_t p, uint8_t out[4]) {
      if (pcol) {
        colour_at(pcol, p, alpha, out);
      } else {
        // Without polygon colours all entries get the same key, so the groups divide by GL mode
        // alone.
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
      }
    };
    bool ok = true;
    // The first walk only makes the groups and adds up their sizes; the second writes the indices.
    // The sizes must be complete first because a group's array is allocated once, at its first
    // primitive.
    walk(conn, len, hide_count, c->hide, [&](int32_t p, int32_t n, const int32_t *r, int64_t off) {
      if (!ok) return;
      uint8_t col[4];
      colour_of(p, col);
      KwoGLPolygonGroup *g = add_group(head, col, mode_of(n), action, errstate);
      if (!g) {
        ok = false;
        return;
      }
      int32_t refs = n;
      if (cls == 0 && hints) {
        refs = 0;
        for (int32_t i = 0; i < n; ++i) refs += (hints[off + i] & 1) ? 0 : 1;
      }
      (void)r;
      g->indexCount += refs;
      g->primitiveCount += 1;
    });
    walk(conn, len, hide_count, c->hide, [&](int32_t p, int32_t n, const int32_t *r, int64_t off) {
      if (!ok) return;
      uint8_t col[4];
      colour_of(p, col);
      KwoGLPolygonGroup *g = find_group(*head, col, mode_of(n));
      // Outlines taken from the polygon connectivity get a closing segment; a separate line list
      // already spells out its segments.
      ok = g && add_indices(g, n, r, cls == 0 && hints ? hints + off : nullptr, cls == 1 && !use_lines,
                            c->vertex_count, action, errstate);
    });
    // Entries that hold only hidden points leave empty groups behind.
    for (KwoGLPolygonGroup **link = head; *link;) {
      if ((*link)->indexCount == 0 || capacity_of(*link, use_lines) == 0) {
        KwoGLPolygonGroup *dead = *link;
        *link = dead->next;
        // free_groups frees a whole chain, so the group is cut off from the ones behind it first.
        dead->next = nullptr;
        free_groups(card, &dead, true);
      } else {
        link = &(*link)->next;
      }
    }
    if (!ok || !upload(card, head)) {
      free_groups(card, head, true);
      unbind(card);
      return 0;
    }
    // When every polygon is hidden the list stays empty: the draw below then shows nothing, still
    // answers 1, and the next draw walks the connectivity again.
    b->groupStyle = static_cast<uint32_t>(cls);
  }
  const KwoGL &gl = swr_gl();
  const KwoGLExt &ext = *card->ext;
  // VertexPointer remembers the array buffer bound at the time of the call, so this binding must
  // come first; the attribute buffer can be bound afterwards without disturbing the positions.
  ext.BindBuffer(GL_ARRAY_BUFFER, pos);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(c->values_per_vertex, GL_FLOAT, 0, nullptr);
  const bool colours = vcol != nullptr;
  const bool normals = c->normals != nullptr;
  // Taken from what the buffer really holds, which the fill above has matched to this draw's
  // texture flag.
  const bool texc = b->attribTextured == 1;
  if (b->attribBuffer) {
    ext.BindBuffer(GL_ARRAY_BUFFER, b->attribBuffer);
    if (colours) {
      gl.EnableClientState(GL_COLOR_ARRAY);
      gl.ColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void *>(b->colourOffset));
    }
    if (normals) {
      gl.EnableClientState(GL_NORMAL_ARRAY);
      gl.NormalPointer(GL_FLOAT, 0, reinterpret_cast<const void *>(b->normalOffset));
    }
    if (texc) {
      // Texture coordinate arrays belong to the active client unit, so unit 0 is chosen before
      // enabling one.
      ext.ClientActiveTexture(GL_TEXTURE0);
      gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.TexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void *>(b->texCoordOffset));
    }
  }
  if (!colours && !pcol) {
    // the plain colour of the graphic, as the immediate path sets it
    if (ctx->colorModel != 1 && alpha != 255) {
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], alpha);
  } else {
    // Blending is needed when the context is not opaque or when the crayon brings its own alpha.
    // One of the two crayons is set in this branch, so the pointer is not null.
    if (ctx->colorModel != 1 && (alpha != 255 || (vcol ? vcol : pcol)->elementSize == 4)) {
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
  }
  const bool stencil = cls == 2 && ctx->stencilFill == 1;
  const int passes = stencil ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (stencil && pass == 0) gl_card_stencil_parity_setup();
    // The second pass draws the same groups again, now with the depth test, and only where the
    // lowest stencil bit is 1. All three outcomes write 0, so the covered pixels are clean for the
    // next parity fill.
    if (stencil && pass == 1) {
      gl.Enable(GL_DEPTH_TEST);
      gl.StencilFunc(GL_EQUAL, 1, 1);
      gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    }
    draw_groups(ctx, card, *head, pcol != nullptr, pcol && pcol->elementSize == 4, alpha);
  }
  unbind(card);
  polygon_teardown(ctx, stencil, colours, normals, texc);
  return 1;
}

int gl_card_draw_lines_buffered(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const KWO_DS_POLYLINE_CACHE *c,
                                KwoGLPolylineBuffers *b, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx || !card || !card->buffers || !card->ext || !c || !b || c->vertex_count <= 0) return 0;
  if (c->extra_vertices) return 0;
  const KwoGL &gl = swr_gl();
  const uint8_t alpha = alpha_byte(ctx);
  KWO_DS_CRAYON vcol{}, pcol{};
  bool have_v = false, have_p = false;
  // These crayons are prepared here, whereas the polygon draw gets its own from the caller. Only
  // one kind is prepared, with vertex colours first.
  if (c->has_vertex_colors) {
    if (!KWO_DSPrepareCrayons(&vcol, ctx, &c->vertex_colors, action, errstate)) return 0;
    have_v = true;
  } else if (c->has_part_colors) {
    if (!KWO_DSPrepareCrayons(&pcol, ctx, &c->part_colors, action, errstate)) return 0;
    have_p = true;
  }
  const int32_t cls = ctx->primitiveClass;
  // A strip without connectivity whose connectivity_length is 1 is a closed line. It is closed by
  // storing the first vertex again at the end, so 4 vertices are drawn as a strip of 5.
  const bool closed = !c->connectivity && c->strip == 1 && c->connectivity_length == 1;
  // An update that changed the vertex count leaves indices and colours of the
  // old shape: rebuild them with the positions.
  if (b->buffersFilled && b->vertexDataChanged &&
      b->bufferVertexCount != static_cast<uint32_t>(c->vertex_count + (closed ? 1 : 0)))
    gl_card_polyline_updated(card, b, true, true);
  // Looked up only after the update above, which may have deleted this cache's shared record; a
  // pointer taken earlier could be stale.
  KwoGLVertexBuffer *shared = nullptr;
  const uint32_t pos = position_buffer(card, &b->sharedVertexKey, c->vertices, c->vertex_count, &b->vertexBuffer,
                                       &shared, action, errstate);
  if (pos == 0) return 0;
  if (!b->buffersFilled || b->vertexDataChanged) {
    if (!fill_positions(card, pos, c->vertices, c->value_type, c->values_per_vertex, c->vertex_count, closed))
      return 0;
    // Cleared only after a successful fill, so failed positions are written again by the next
    // draw.
    b->vertexDataChanged = 0;
    b->bufferVertexCount = static_cast<uint32_t>(c->vertex_count + (closed ? 1 : 0));
    if (!b->buffersFilled) {
      if (shared) ++shared->refCount;
      if (have_v) {
        drain_errors(gl);
        card->ext->GenBuffers(1, &b->colourBuffer);
        card->ext->BindBuffer(GL_ARRAY_BUFFER, b->colourBuffer);
        card->ext->BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4) * b->bufferVertexCount, nullptr,
                              GL_STATIC_DRAW);
        auto *out = static_cast<uint8_t *>(card->ext->MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
        if (!out) return 0;
        for (uint32_t i = 0; i < b->bufferVertexCount; ++i) colour_at(&vcol, i, alpha, out + 4 * i);
        card->ext->UnmapBuffer(GL_ARRAY_BUFFER);
        if (gl.GetError() != GL_NO_ERROR) return 0;
      }
      b->buffersFilled = 1;
    }
  }
  if (c->connectivity && !b->groups) {
    if (cls != 0 && cls != 1 && cls != 7) return 0;
    const uint32_t mode = cls == 1 ? GL_LINES : GL_POINTS;
    bool ok = true;
    auto colour_of = [&](int32_t p, uint8_t out[4]) {
      if (have_p) {
        // One source polyline may appear as several entries; part_index leads from the entry back
        // to the polyline whose colour it takes.
        colour_at(&pcol, c->part_index ? c->part_index[p] : p, alpha, out);
      } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
      }
    };
    // Hide flags belong to source polylines (part_index), not to entries.
    std::vector<UCHAR> hidden;
    const UCHAR *hide = c->hide;
    int32_t hide_count = c->hide_count;
    if (c->part_index && c->hide && c->hide_count > 0) {
      int32_t entries = 0;
      // Counts the non-empty entries, since walk numbers only those and the flags must follow the
      // same numbering.
      for (int64_t at = 0; at < c->connectivity_length && c->connectivity[at] >= 0; at += 1 + c->connectivity[at])
        entries += c->connectivity[at] > 0 ? 1 : 0;
      hidden.resize(static_cast<size_t>(entries));
      for (int32_t e = 0; e < entries; ++e) {
        const int32_t src = c->part_index[e] < 0 ? 0 : c->part_index[e];
        // Spreads the flags over the entries: with part_index 0,0,1 and flags 0,1 the entries get
        // 0,0,1, so only the third is hidden. A polyline past the flags uses the last one.
        hidden[static_cast<size_t>(e)] = c->hide[src < c->hide_count ? src : c->hide_count - 1];
      }
      hide = hidden.data();
      hide_count = entries;
    }
    walk(c->connectivity, c->connectivity_length, hide_count, hide, [&](int32_t p, int32_t n, const int32_t *, int64_t) {
      if (!ok) return;
      uint8_t col[4];
      colour_of(p, col);
      KwoGLPolygonGroup *g = add_group(&b->groups, col, mode, action, errstate);
      if (!g) {
        ok = false;
        return;
      }
      g->indexCount += n;
      g->primitiveCount += 1;
    });
    walk(c->connectivity, c->connectivity_length, hide_count, hide, [&](int32_t p, int32_t n, const int32_t *r, int64_t) {
      if (!ok) return;
      uint8_t col[4];
      colour_of(p, col);
      KwoGLPolygonGroup *g = find_group(b->groups, col, mode);
      ok = g && add_indices(g, n, r, nullptr, false, c->vertex_count, action, errstate);
    });
    for (KwoGLPolygonGroup **link = &b->groups; *link;) {
      if (capacity_of(*link, true) == 0) {
        KwoGLPolygonGroup *dead = *link;
        *link = dead->next;
        dead->next = nullptr;
        free_groups(card, &dead, true);
      } else {
        link = &(*link)->next;
      }
    }
    if (!ok || !upload(card, &b->groups)) {
      free_groups(card, &b->groups, true);
      unbind(card);
      return 0;
    }
    if (!b->groups) {  // nothing visible
      unbind(card);
      return 1;
    }
  }
  if (have_v || have_p) {
    if (ctx->colorModel != 1 && (alpha != 255 || (have_v ? vcol : pcol).elementSize == 4)) {
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
  } else if (alpha != 255 && ctx->colorModel != 1) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The colour is set here only for a translucent line; an opaque one is drawn in the colour
    // already current.
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], alpha);
  }
  card->ext->BindBuffer(GL_ARRAY_BUFFER, pos);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  // fill_positions packs values_per_vertex floats per vertex, and the size given here has to agree
  // with that spacing.
  gl.VertexPointer(c->values_per_vertex == 2 ? 2 : 3, GL_FLOAT, 0, nullptr);
  if (b->colourBuffer && have_v) {
    card->ext->BindBuffer(GL_ARRAY_BUFFER, b->colourBuffer);
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
  }
  if (!c->connectivity) {
    // Without connectivity the vertices are used in stored order: a strip joins them all,
    // otherwise each pair is a segment of its own. The count includes the repeated vertex of a
    // closed line.
    gl.DrawArrays(c->strip ? GL_LINE_STRIP : GL_LINES, 0, static_cast<GLsizei>(b->bufferVertexCount));
  } else {
    if (cls == 7) {
      // Class 7 draws points as textured squares: GL_COORD_REPLACE makes the texture run across
      // each point. The filter settings belong to the bound texture and stay with it after the
      // draw.
      gl.Enable(GL_POINT_SPRITE);
      gl.TexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 1.0f);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    draw_groups(ctx, card, b->groups, have_p, have_p && pcol.elementSize == 4, alpha);
  }
  gl.DisableClientState(GL_VERTEX_ARRAY);
  if (have_v) gl.DisableClientState(GL_COLOR_ARRAY);
  if (cls == 7) {
    gl.Disable(GL_POINT_SPRITE);
    gl.Disable(GL_TEXTURE_2D);
  }
  gl.Disable(GL_BLEND);
  unbind(card);
  return 1;
}

void gl_card_polyline_updated(KwoGLCard *card, KwoGLPolylineBuffers *b, bool gl_allowed, bool shape_changed) {
  if (!b) return;
  // Enough when only coordinates moved: the next draw refills the positions and keeps groups and
  // colours.
  b->vertexDataChanged = 1;
  if (!shape_changed || !card) return;
  // Indices and colours of the old shape would point past the new vertices.
  free_groups(card, &b->groups, gl_allowed);
  if (gl_allowed && b->colourBuffer) card->ext->DeleteBuffers(1, &b->colourBuffer);
  b->colourBuffer = 0;
  // Must come before buffersFilled is cleared, because that flag tells whether this cache holds a
  // reference.
  if (b->buffersFilled && b->sharedVertexKey) release_shared(card, b->sharedVertexKey, gl_allowed);
  // Makes the next draw go through the complete first fill again, colours included. The cache's
  // own vertex buffer keeps its name and is only resized.
  b->buffersFilled = 0;
}

void gl_card_release_polygon_buffers(KwoGLCard *card, KwoGLPolygonBuffers *b, bool gl_allowed) {
  if (!b || !card) return;
  free_groups(card, &b->pointLineGroups, gl_allowed);
  free_groups(card, &b->fillGroups, gl_allowed);
  if (b->buffersFilled && b->sharedVertexKey) release_shared(card, b->sharedVertexKey, gl_allowed);
  if (gl_allowed) {
    if (b->attribBuffer) card->ext->DeleteBuffers(1, &b->attribBuffer);
    if (b->positionBuffer) card->ext->DeleteBuffers(1, &b->positionBuffer);
  }
  // Zeroing the names, lists and key makes a second release do nothing and lets a later draw build
  // the buffers from the start.
  std::memset(b, 0, sizeof *b);
}

void gl_card_release_polyline_buffers(KwoGLCard *card, KwoGLPolylineBuffers *b, bool gl_allowed) {
  if (!b || !card) return;
  free_groups(card, &b->groups, gl_allowed);
  if (b->buffersFilled && b->sharedVertexKey) release_shared(card, b->sharedVertexKey, gl_allowed);
  if (gl_allowed) {
    if (b->colourBuffer) card->ext->DeleteBuffers(1, &b->colourBuffer);
    if (b->vertexBuffer) card->ext->DeleteBuffers(1, &b->vertexBuffer);
  }
  std::memset(b, 0, sizeof *b);
}

void gl_card_release(KwoGLCard *card, bool gl_allowed) {
  if (!card) return;
  // Frees the shared records whatever their reference counts. Caches that still carry a key can be
  // released later: release_shared then finds no record and returns.
  while (KwoGLVertexBuffer *v = card->shared) {
    card->shared = v->next;
    if (gl_allowed && v->buffer && card->ext) card->ext->DeleteBuffers(1, &v->buffer);
    gl_card_free(v);
  }
  // Only the array is freed here, not the programs its entries point at.
  gl_card_free(card->handles);
  card->handles = nullptr;
  card->handleCount = 0;
  card->current = nullptr;
}
