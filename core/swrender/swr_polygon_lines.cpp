// Polygon outlines and points, with the hidden-line pre-pass that fills the
// polygons in the background colour first so that lines behind them vanish.
#include <cstring>

#include "swrender/swr_polygon.h"

namespace swr_poly {
namespace {

// Bit 0 of the hint byte at a vertex word: the edge from that vertex to the
// next is not drawn (in the points style: the vertex is not drawn).
bool edge_hidden(const Draw &d, const Entry &e, int32_t j) {
  return d.c->hints && (d.c->hints[e.at + 1 + j] & 1);
}

// The background fans of the pre-pass: every visible polygon, no hints, no
// colours.
void background_fans(const Draw &d) {
  const KwoGL &gl = *d.gl;
  int32_t ordinal = 0;
  each_entry(d.c->connectivity, d.c->connectivity_length, [&](const Entry &e) {
    if (d.hidden(ordinal++)) return;
    gl.Begin(GL_TRIANGLE_FAN);
    for (int32_t j = 0; j < e.n; ++j) {
      d.texcoord(d, e.w[j]);
      d.extra(d, e.w[j]);
      d.vertex(d, e.w[j]);
    }
    gl.End();
  });
}

void hidden_line_pass(const Draw &d) {
  const KwoGL &gl = *d.gl;
  const int q = d.ctx->quality;
  if (q != 1 && q != 2) return;
  UCHAR bg[4];
  std::memcpy(bg, &d.ctx->clearColor, 4);
  if (q == 2) {
    gl.PolygonOffset(1.0f, 1.0f);
    gl.Enable(GL_POLYGON_OFFSET_FILL);
  } else {
    gl.DepthRange(0.01, 1.0);
  }
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  d.send_bytes(bg, d.alpha);
  if (d.texturing) gl.Disable(GL_TEXTURE_2D);
  background_fans(d);
  if (d.texturing) gl.Enable(GL_TEXTURE_2D);
  if (q == 2)
    gl.Disable(GL_POLYGON_OFFSET_FILL);
  else
    gl.DepthRange(0.0, 0.99);  // kept for the lines; the clean-up restores it
}

// The colour an entry starts with when vertices bring none.
void entry_color(const Draw &d, int32_t ordinal) {
  if (d.mode == kPartColors)
    d.send_crayon(ordinal);
  else if (d.mode == kNoColors)
    d.send_context_color();
}

void outline(const Draw &d, const Entry &e) {
  const KwoGL &gl = *d.gl;
  gl.Begin(GL_LINE_STRIP);
  bool prev = true, e_last = true;
  for (int32_t j = 0; j < e.n; ++j) {
    const bool h = edge_hidden(d, e, j);
    if (prev && h) {
      gl.End();
      gl.Begin(GL_LINE_STRIP);
    } else {
      d.send(e.w[j]);
      if (h) {
        gl.End();
        gl.Begin(GL_LINE_STRIP);
      }
    }
    prev = e_last = h;
  }
  if (!e_last) d.send(e.w[0]);
  gl.End();
}

// One polygon's edges (line strips broken at hidden edges) or points, in
// its colours.
void edges(const Draw &d, const Entry &e, int32_t ordinal, bool points) {
  const KwoGL &gl = *d.gl;
  entry_color(d, ordinal);
  if (!points) {
    outline(d, e);
    return;
  }
  gl.Begin(GL_POINTS);
  for (int32_t j = 0; j < e.n; ++j)
    if (!edge_hidden(d, e, j)) d.send(e.w[j]);
  gl.End();
}

// Hidden lines without polygon offset, polygon by polygon: its edges mark
// the stencil, its fill in the background colour covers what lies behind
// everywhere but on them, and its edges drawn again without colour clear
// the mark.
void stencil_hidden_lines(const Draw &d, bool points) {
  const KwoGL &gl = *d.gl;
  UCHAR bg[4];
  std::memcpy(bg, &d.ctx->clearColor, 4);
  gl.Enable(GL_STENCIL_TEST);
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  int32_t ordinal = 0;
  each_entry(d.c->connectivity, d.c->connectivity_length, [&](const Entry &e) {
    const int32_t ord = ordinal++;
    if (d.hidden(ord)) return;
    gl.StencilFunc(GL_ALWAYS, 1, 1);
    gl.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    edges(d, e, ord, points);
    gl.StencilFunc(GL_EQUAL, 0, 1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    d.send_bytes(bg, d.alpha);
    if (d.texturing) gl.Disable(GL_TEXTURE_2D);
    gl.Begin(GL_TRIANGLE_FAN);
    for (int32_t j = 0; j < e.n; ++j) {
      d.extra(d, e.w[j]);
      d.vertex(d, e.w[j]);
    }
    gl.End();
    if (d.texturing) gl.Enable(GL_TEXTURE_2D);
    gl.StencilFunc(GL_ALWAYS, 0, 1);
    gl.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    d.send_bytes(bg, d.alpha);
    edges(d, e, ord, points);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  });
  gl.Disable(GL_STENCIL_TEST);
}

}  // namespace

void draw_outlines(Draw &d) {
  const KwoGL &gl = *d.gl;
  KWO_DS_CONTEXT *ctx = d.ctx;
  const KWO_DS_POLYGON_CACHE *c = d.c;
  const int32_t style = ctx->primitiveClass;
  d.texturing = ctx->currentTexture && ctx->quality != 0 && c->texture_coords;
  if (d.texturing)
    d.texcoord = send_texcoord;
  else if (ctx->quality == 0)
    gl.ShadeModel(GL_FLAT);
  if (ctx->quality == 0 || ctx->quality == 1) {
    gl.Disable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);
  }
  gl.Disable(GL_LIGHTING);
  d.normal = send_no_normal;
  d.send_context_color();
  const bool hidden_lines = style == 16 || style == 17;
  const bool points = style == 0 || style == 16;
  if (hidden_lines && d.no_offset && ctx->quality == 2) {
    d.color = d.mode == kVertexColors ? send_vertex_color : send_nothing;
    stencil_hidden_lines(d, points);
    return;
  }
  if (hidden_lines) hidden_line_pass(d);
  d.color = d.mode == kVertexColors ? send_vertex_color : send_nothing;

  int32_t ordinal = 0;
  // Without polygon offset hidden edges always follow the polygons.
  if (!points && c->line_connectivity && !(hidden_lines && d.no_offset)) {
    each_entry(c->line_connectivity, c->line_connectivity_length, [&](const Entry &e) {
      const int32_t ord = ordinal++;
      if (d.hidden(ord)) return;
      entry_color(d, ord);
      gl.Begin(GL_LINE_STRIP);
      for (int32_t j = 0; j < e.n; ++j) d.send(e.w[j]);
      gl.End();
    });
    return;
  }
  each_entry(c->connectivity, c->connectivity_length, [&](const Entry &e) {
    const int32_t ord = ordinal++;
    if (!d.hidden(ord)) edges(d, e, ord, points);
  });
}

}  // namespace swr_poly
