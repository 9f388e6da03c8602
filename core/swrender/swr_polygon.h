// What the polygon parts of the renderer share: the cache slots, the per-call
// drawing record with its vertex routines, and the walk over connectivity
// lists.
#pragma once
#include "kwo/ds_polygon.h"
#include "kwo/ds_services.h"
#include "swrender/swr.h"

namespace swr_poly {

void *create_cache(KWO_DS_CONTEXT *ctx, const void *desc, int32_t owns, int action, KWO_MSG_ERRSTATE *errstate);
void destroy_cache(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate);
void draw_polygon(KWO_DS_CONTEXT *ctx, void *cache, int32_t action, KWO_MSG_ERRSTATE *errstate);

// The allocator of the arrays made after the record (tests make it fail);
// returns the previous one. NULL restores the memory system's own.
using Alloc = void *(*)(KWO_UMEMINT size, const char *use, int action, KWO_MSG_ERRSTATE *errstate);
Alloc set_allocator(Alloc a);

// One entry of a connectivity list: its count word's position, its vertex
// count and indices.
struct Entry {
  int32_t at;
  int32_t n;
  const int32_t *w;
};

// Walks a list from word 0: a count word below 0 or an entry running past the
// length ends it; empty entries are skipped. f(entry) is called for the
// others in order.
template <typename F> void each_entry(const int32_t *conn, int32_t len, F f) {
  if (!conn) return;
  for (int32_t p = 0; p < len;) {
    const int32_t n = conn[p];
    if (n < 0 || int64_t{p} + 1 + n > len) return;
    if (n > 0) f(Entry{p, n, conn + p + 1});
    p += 1 + n;
  }
}

enum ColorMode { kNoColors, kVertexColors, kPartColors };

struct Draw;
using VertexFn = void (*)(const Draw &, int32_t v);
using NormalFn = void (*)(const Draw &, const float *n);

struct Draw {
  const KwoGL *gl;
  KWO_DS_CONTEXT *ctx;
  const KWO_DS_POLYGON_CACHE *c;
  ColorMode mode;
  KWO_DS_CRAYON crayon;
  UCHAR alpha;  // the context alpha as a byte
  bool lighting, flat, texturing, indexed;
  const UCHAR *lut;  // planar, for colour indices
  int32_t lut_count;
  const double *mv;  // managed model-view (double precision), else NULL
  double inv[16];    // its inverse, for normals under lighting
  VertexFn vertex;   // the vertex call
  NormalFn normal;   // the normal call (an empty one when none is sent)
  VertexFn color;    // per-vertex colour (smooth vertex colours only)
  VertexFn texcoord; // texture coordinates (texturing only)
  VertexFn extra;    // what a card adds before each vertex (see DrawExtras)
  void *extra_arg;   // for extra
  bool program;      // a program is in force: materials and normals go unlit too
  bool no_offset;    // no polygon offset: hidden lines at quality 2 use the stencil

  bool hidden(int32_t ordinal) const {
    if (c->hide_count <= 0 || !c->hide) return false;
    return c->hide[ordinal < c->hide_count ? ordinal : c->hide_count - 1] != 0;
  }
  // Sends one vertex with what it carries.
  void send(int32_t v) const {
    color(*this, v);
    texcoord(*this, v);
    extra(*this, v);
    vertex(*this, v);
  }
  void send_normal_of(int32_t v) const {
    if (c->normals) normal(*this, c->normals + 3 * int64_t{v});
  }
  // The colour of a 4-byte colour (RGB, or the index in byte 0) with the
  // given alpha byte.
  void send_bytes(const UCHAR *rgba, UCHAR a) const;
  void send_crayon(int64_t i) const;
  void send_context_color() const { send_bytes(ctx->color, alpha); }
};

void send_vertex_color(const Draw &d, int32_t v);
void send_texcoord(const Draw &d, int32_t v);
void send_nothing(const Draw &, int32_t);
void send_no_normal(const Draw &, const float *);
void send_plain_normal(const Draw &d, const float *n);

// Outline, point and hidden-line styles, after the common set-up.
void draw_outlines(Draw &d);

// What a renderer over a card adds to the immediate draw; the software
// renderer has none. begin runs once per draw before the material set-up
// and may set d.program, d.no_offset, d.extra and d.extra_arg; large_fans
// sends a generic
// polygon of 256 vertices or more as a triangle fan.
struct DrawExtras {
  void (*begin)(Draw &d);
  bool large_fans;
};
void set_draw_extras(const DrawExtras *x);

}  // namespace swr_poly
