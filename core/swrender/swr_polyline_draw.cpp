// The plain polyline drawers: one loop specialised by vertex type, width,
// colour mode and transform (24 instances picked once per draw), the
// thick-line drawer that sends solid wide lines as quadrilaterals, and the
// point transforms they use.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo/ds_services.h"
#include "swrender/swr_polyline.h"
#include "swrender/swr_table.h"

// Treats the point as (x, y, 0, 1) and writes three values, since the matrix can give a flat point
// a depth. With an identity matrix except m[12] = 5, the point (1, 2) becomes (6, 2, 0). out must
// not overlap p, because p[0] is read again after out[0] is written.
void mesaTransformPoint2D_d(const double *p, double *out, const double *m) {
  double w = p[0] * m[3] + p[1] * m[7] + m[15];
  if (w == 0) w = 1;
  out[0] = (p[0] * m[0] + p[1] * m[4] + m[12]) / w;
  out[1] = (p[0] * m[1] + p[1] * m[5] + m[13]) / w;
  out[2] = (p[0] * m[2] + p[1] * m[6] + m[14]) / w;
}
// As the flat form, but z takes part in w as well. With m[11] = -1 and m[15] = 0 a point at z = -2
// has w = 2 and is halved; one at z = 0 has w = 0 and keeps its undivided values. Here too out
// must not overlap p.
void mesaTransformPoint3D_d(const double *p, double *out, const double *m) {
  double w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
  if (w == 0) w = 1;
  out[0] = (p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]) / w;
  out[1] = (p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]) / w;
  out[2] = (p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]) / w;
}
// Taking an OpenGL-order matrix row by row multiplies by its transpose, so passing an inverse
// model-view gives the inverse transpose that normals need. The translation is ignored and the
// length is not normalised. The input is read completely first, so in and out may be the same
// array.
void mesaTransformDirection(const float *in, float *out, const double *m) {
  const double x = in[0], y = in[1], z = in[2];
  out[0] = static_cast<float>(x * m[0] + y * m[1] + z * m[2]);
  out[1] = static_cast<float>(x * m[4] + y * m[5] + z * m[6]);
  out[2] = static_cast<float>(x * m[8] + y * m[9] + z * m[10]);
}
// Widens, transforms in double and narrows only the result. out needs room for three floats
// although p has two.
void swrTransformPoint2D(const float *p, float *out, const double *m) {
  const double d[2] = {p[0], p[1]};
  double o[3];
  mesaTransformPoint2D_d(d, o, m);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(o[i]);
}
void swrTransformPoint3D(const float *p, float *out, const double *m) {
  const double d[3] = {p[0], p[1], p[2]};
  double o[3];
  mesaTransformPoint3D_d(d, o, m);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(o[i]);
}

namespace swr_pline {

VertexHook g_vertex_hook{};

namespace {

// The colour state of one draw.
struct Pen {
  const KwoGL *gl;
  KWO_DS_CONTEXT *ctx;
  const KWO_DS_POLYLINE_CACHE *c;
  KWO_DS_CRAYON list{};   // part or vertex colours
  KWO_DS_CRAYON extra{};  // colours of the extra vertices
  bool has_extra = false;
  bool indexed = false;
  UCHAR alpha = 255;  // the context alpha as a byte

  // An indexed colour the table cannot resolve sends nothing, so the previous OpenGL colour stays
  // current.
  void send(KWO_DS_CRAYON *cr, const UCHAR *out) const {
    if (indexed) {
      // No colour-index contexts here: the index's colour-table colour.
      UCHAR rgb[3];
      if (swr_index_color(ctx, out[0], rgb)) gl->Color4ub(rgb[0], rgb[1], rgb[2], 255);
      return;
    }
    // A four-byte colour brings its own alpha and the context's is ignored; a three-byte one takes
    // the context's.
    gl->Color4ub(out[0], out[1], out[2], cr->elementSize == 4 ? out[3] : alpha);
  }
  // Looks a colour up by number, for walks that visit parts or vertices out of order. Entry i must
  // not be negative.
  void at(KWO_DS_CRAYON *cr, int64_t i) const {
    UCHAR out[4] = {0, 0, 0, 255};
    KWO_DSGetCrayonAt(cr, out, i, 0);
    send(cr, out);
  }
  // Steps through the list in order, so it must be called exactly once per vertex from vertex 0; a
  // skipped call would shift all later colours.
  void next() {
    UCHAR out[4] = {0, 0, 0, 255};
    KWO_DSNextCrayon(&list, out);
    send(&list, out);
  }
  // The colour of vertex v on a connectivity walk.
  void vertex(int32_t v) {
    // Extra vertices are numbered on from the real ones, the same split as in vertex_of: with 10
    // vertices, index 12 takes extra colour 2.
    if (has_extra && v >= c->vertex_count)
      at(&extra, int64_t{v} - c->vertex_count);
    else
      at(&list, v);
  }
  bool hidden(int32_t part) const {
    if (c->hide_count <= 0 || !c->hide) return false;
    // The last hide value stands for every part beyond the list, so a list of one value applies to
    // all parts.
    return c->hide[part < c->hide_count ? part : c->hide_count - 1] != 0;
  }
};

// Rounds to the nearest byte and clamps: 0.5 gives 128, 1.0 reaches 255.5 and is held at 255, and
// a negative alpha gives 0.
UCHAR alpha_byte(float a) {
  const double b = a * 255.0 + 0.5;
  return static_cast<UCHAR>(b < 0 ? 0 : b > 255 ? 255 : static_cast<int>(b));
}

// Colour set-up; false when a colour list cannot be walked (nothing drawn).
bool set_up(Pen &p, ColorMode mode) {
  KWO_DS_CONTEXT *ctx = p.ctx;
  const KWO_DS_POLYLINE_CACHE *c = p.c;
  p.indexed = ctx->colorModel == 1;
  p.alpha = alpha_byte(ctx->alpha);
  bool four = false;
  if (mode == kPerPolyline) {
    if (!KWO_DSPrepareCrayons(&p.list, ctx, &c->part_colors, MSG_SUPPRESS, nullptr)) return false;
    four = p.list.elementSize == 4;
  } else if (mode == kPerVertex) {
    if (!KWO_DSPrepareCrayons(&p.list, ctx, &c->vertex_colors, MSG_SUPPRESS, nullptr)) return false;
    four = p.list.elementSize == 4;
    if (c->extra_vertices) {
      if (!KWO_DSPrepareCrayons(&p.extra, ctx, &c->extra_vertex_colors, MSG_SUPPRESS, nullptr)) return false;
      p.has_extra = true;
      four = four || p.extra.elementSize == 4;
    }
  }
  // Blending is needed when the context is translucent or a list carries its own alpha; indexed
  // colours are sent opaque. In kNone mode a colour is sent only here, so with alpha 1 the current
  // OpenGL colour stands.
  if (!p.indexed && (ctx->alpha != 1.0f || four)) {
    p.gl->Enable(GL_BLEND);
    p.gl->BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (mode == kNone) p.gl->Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], p.alpha);
  }
  return true;
}

// Whether index v names a vertex the cache has (extra vertices are counted
// by their owner; indices past the real ones are trusted only with them).
bool known(const KWO_DS_POLYLINE_CACHE *c, int32_t v) { return v >= 0 && (v < c->vertex_count || c->extra_vertices); }

template <typename T, int K> const T *vertex_of(const KWO_DS_POLYLINE_CACHE *c, int32_t v) {
  // Callers check the index with known() first, or count below vertex_count. The 64-bit product
  // matters because v * 3 would overflow an int32 for large indices.
  if (v < c->vertex_count || !c->extra_vertices) return static_cast<const T *>(c->vertices) + int64_t{v} * K;
  return static_cast<const T *>(c->extra_vertices) + (int64_t{v} - c->vertex_count) * K;
}

// Sends one vertex as the drawer's form says.
template <bool XF, typename T, int K> struct Send;
// The untransformed forms hand the cache's own memory to OpenGL and ignore the matrix, which may
// be null for them.
template <> struct Send<false, double, 2> {
  static void go(const KwoGL &gl, const double *p, const double *) { gl.Vertex2dv(p); }
};
template <> struct Send<false, double, 3> {
  static void go(const KwoGL &gl, const double *p, const double *) { gl.Vertex3dv(p); }
};
template <> struct Send<false, float, 2> {
  static void go(const KwoGL &gl, const float *p, const double *) { gl.Vertex2fv(p); }
};
template <> struct Send<false, float, 3> {
  static void go(const KwoGL &gl, const float *p, const double *) { gl.Vertex3fv(p); }
};
// The transformed forms send three coordinates even for flat input, because the matrix may have
// moved the point in depth.
template <> struct Send<true, double, 2> {
  static void go(const KwoGL &gl, const double *p, const double *m) {
    double o[3];
    mesaTransformPoint2D_d(p, o, m);
    gl.Vertex3dv(o);
  }
};
template <> struct Send<true, double, 3> {
  static void go(const KwoGL &gl, const double *p, const double *m) {
    double o[3];
    mesaTransformPoint3D_d(p, o, m);
    gl.Vertex3dv(o);
  }
};
template <> struct Send<true, float, 2> {
  static void go(const KwoGL &gl, const float *p, const double *m) {
    float o[3];
    swrTransformPoint2D(p, o, m);
    gl.Vertex3fv(o);
  }
};
template <> struct Send<true, float, 3> {
  static void go(const KwoGL &gl, const float *p, const double *m) {
    float o[3];
    swrTransformPoint3D(p, o, m);
    gl.Vertex3fv(o);
  }
};

// Returns a pointer into the matrix stack, not a copy, or null when there is no manager or its
// stack is empty.
const double *managed_model_view(const KWO_DS_CONTEXT *ctx) {
  const KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
  return mm && mm->modelView.top ? mm->modelView.top->m : nullptr;
}

// Calls f(entry number k, source polyline c, count n, indices) for every
// entry the walk draws: it stops at a negative count or an entry running
// past the list, skips empty entries without counting them, and hidden ones.
template <typename F> void each_part(const Pen &p, F f) {
  const KWO_DS_POLYLINE_CACHE *c = p.c;
  // k numbers the non-empty entries. In the list {3, 0, 1, 2, 0, 2, 5, 6} the first entry is
  // number 0, the zero count is skipped, and the entry with indices 5 and 6 is number 1.
  int32_t k = 0;
  for (int32_t i = 0; i < c->connectivity_length;) {
    const int32_t n = c->connectivity[i++];
    // The sum is made in 64 bits so that a huge count cannot wrap round and pass the length test.
    if (n < 0 || int64_t{i} + n > c->connectivity_length) return;
    if (n == 0) continue;
    // A negative number would index before the hide and colour lists.
    const int32_t src = std::max(c->part_index ? c->part_index[k] : k, 0);
    // Counted before the hide test, so a hidden entry still uses up its number and later entries
    // keep their own colours.
    ++k;
    if (!p.hidden(src)) f(src, n, c->connectivity + i);
    i += n;
  }
}

template <bool XF, int CM, typename T, int K> void draw_lines(KWO_DS_CONTEXT *ctx, const KWO_DS_POLYLINE_CACHE *c) {
  const KwoGL &gl = swr_gl();
  Pen p{&gl, ctx, c};
  if (!set_up(p, static_cast<ColorMode>(CM))) return;
  // The matrix is null in the untransformed instances. select_drawer picks a transforming one only
  // when a managed matrix exists; other users of plain_drawer must ensure the same.
  const double *m = XF ? managed_model_view(ctx) : nullptr;
  // Without strip the vertices are taken in pairs, and OpenGL ignores an odd last one.
  const GLenum prim = ctx->primitiveClass == 0 ? GL_POINTS : c->strip == 1 ? GL_LINE_STRIP : GL_LINES;
  using S = Send<XF, T, K>;
  if (c->connectivity) {
    each_part(p, [&](int32_t src, int32_t n, const int32_t *w) {
      // Looked up by source number rather than by position in the list, so several entries that
      // part_index maps to one polyline share its colour.
      if (CM == kPerPolyline) p.at(&p.list, src);
      gl.Begin(prim);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t v = w[j];
        // Only the unknown vertex is dropped and the strip goes on: with 10 vertices and no extra
        // ones, indices 4, 99, 5 join 4 to 5.
        if (!known(c, v)) continue;
        if (CM == kPerVertex) p.vertex(v);
        // Colour and attributes must precede the vertex call, which is the moment OpenGL attaches
        // the current values to the vertex.
        if (g_vertex_hook.send) g_vertex_hook.send(g_vertex_hook.data, v);
        S::go(gl, vertex_of<T, K>(c, v), m);
      }
      gl.End();
    });
  } else {
    gl.Begin(prim);
    for (int32_t v = 0; v < c->vertex_count; ++v) {
      if (CM == kPerVertex) p.next();
      if (g_vertex_hook.send) g_vertex_hook.send(g_vertex_hook.data, v);
      S::go(gl, vertex_of<T, K>(c, v), m);
    }
    // Without a list, a connectivity length of 1 marks a strip as closed, so vertex 0 is sent
    // again: four vertices go out as 0, 1, 2, 3, 0.
    if (c->strip == 1 && c->connectivity_length == 1 && c->vertex_count > 0) {
      if (CM == kPerVertex) p.next();
      if (g_vertex_hook.send) g_vertex_hook.send(g_vertex_hook.data, 0);
      S::go(gl, vertex_of<T, K>(c, 0), m);
    }
    gl.End();
  }
  // This also ends the blending swr_polyline_draw_lines switched on for antialiasing; the state
  // found on entry is not restored.
  gl.Disable(GL_BLEND);
}

// ---- thick solid lines as quadrilaterals

template <typename T, int K> void point_of(const KWO_DS_POLYLINE_CACHE *c, int32_t v, double out[3]) {
  const T *q = vertex_of<T, K>(c, v);
  // Flat points get z = 0, and their third value is never read, since it would belong to the next
  // vertex.
  out[0] = q[0], out[1] = q[1], out[2] = K == 3 ? double(q[2]) : 0.0;
}
using PointFn = void (*)(const KWO_DS_POLYLINE_CACHE *, int32_t, double[3]);
// Picks the vertex layout once per draw, so draw_thick needs no instance for each layout. A value
// count other than 2 is read as 3.
PointFn point_fn(const KWO_DS_POLYLINE_CACHE *c) {
  const bool two = c->values_per_vertex == 2;
  if (c->value_type == 1) return two ? point_of<double, 2> : point_of<double, 3>;
  return two ? point_of<float, 2> : point_of<float, 3>;
}

// Moves each end point to eye space, widens the segment there into a quadrilateral and sends the
// corners already transformed.
void draw_thick(KWO_DS_CONTEXT *ctx, const KWO_DS_POLYLINE_CACHE *c) {
  const KwoGL &gl = swr_gl();
  Pen p{&gl, ctx, c};
  // Cleared first so that set_up alone decides whether this draw blends.
  gl.Disable(GL_BLEND);
  const ColorMode mode = c->has_vertex_colors ? kPerVertex : c->has_part_colors ? kPerPolyline : kNone;
  // Must stay ahead of the matrix push below: a return between the push and the pop would leave
  // the model-view stack one level deeper.
  if (!set_up(p, mode)) return;
  const double *managed = (ctx->flags & KWO_DS_MMMODELVIEW) ? managed_model_view(ctx) : nullptr;
  double mv[16];
  if (managed) {
    std::memcpy(mv, managed, sizeof mv);
  } else {
    // The corners are sent in eye space, so OpenGL's own model-view has to be the identity
    // meanwhile or it would be applied twice.
    gl.GetDoublev(GL_MODELVIEW_MATRIX, mv);
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
    gl.LoadIdentity();
  }
  // The quadrilaterals stand for solid lines, so they must be filled, visible from both sides, and
  // free of texture and lighting.
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_LIGHTING);
  // Half the thickness in eye space along x and y.
  double vp[4], proj[16], inv[16];
  gl.GetDoublev(GL_VIEWPORT, vp);
  gl.GetDoublev(GL_PROJECTION_MATRIX, proj);
  // A projection that cannot be inverted is replaced by the identity, which leaves the offsets in
  // device units.
  if (!KWO_MMInvertMat_d(proj, inv)) KWO_MMIdentity_d(inv);
  // Device coordinates span 2 across the viewport, so width divided by viewport size is half the
  // line width. A width of 4 in 800 pixels gives 0.005, which is 2 pixels to each side. An empty
  // viewport gives no offset instead of a division by zero.
  const double ends[6] = {0, 0, 0, vp[2] > 0 ? ctx->lineWidth / vp[2] : 0, vp[3] > 0 ? ctx->lineWidth / vp[3] : 0, 0};
  double eye[6];
  KWO_MMPointMatMult_d(ends, eye, 2, inv, 0);
  // Subtracting the transformed origin removes any translation in the inverse projection. The
  // result is measured once and used for all segments.
  const double dx = eye[3] - eye[0], dy = eye[4] - eye[1];
  const PointFn fetch = point_fn(c);

  auto segment = [&](int32_t a, int32_t b) {
    if (!known(c, a) || !known(c, b)) return;
    double pa[3], pb[3], q0[3], q1[3];
    fetch(c, a, pa);
    fetch(c, b, pb);
    KWO_MMPointMatMult_d(pa, q0, 1, mv, 0);
    KWO_MMPointMatMult_d(pb, q1, 1, mv, 0);
    // The length counts x and y only, so a segment pointing straight along the eye's z axis has
    // length 0 and is dropped, as is one with coinciding ends.
    const double len = std::sqrt((q1[0] - q0[0]) * (q1[0] - q0[0]) + (q0[1] - q1[1]) * (q0[1] - q1[1]));
    if (len == 0) return;
    // The offset is the segment's direction turned by a quarter and scaled per axis. From (0, 0)
    // to (3, 4) with dx = dy = 1 the length is 5 and the offset (-0.8, 0.6), giving corners (0.8,
    // -0.6), (3.8, 3.4), (2.2, 4.6) and (-0.8, 0.6).
    const double ox = (q0[1] - q1[1]) * dx / len, oy = (q1[0] - q0[0]) * dy / len;
    const double corner[4][3] = {{q0[0] - ox, q0[1] - oy, q0[2]},
                                 {q1[0] - ox, q1[1] - oy, q1[2]},
                                 {q1[0] + ox, q1[1] + oy, q1[2]},
                                 {q0[0] + ox, q0[1] + oy, q0[2]}};
    for (int i = 0; i < 4; ++i) {
      // Corners 0 and 3 lie at end a, 1 and 2 at end b, so the colour runs along the line and not
      // across it.
      if (mode == kPerVertex) p.vertex(i == 0 || i == 3 ? a : b);
      gl.Vertex3dv(corner[i]);
    }
  };
  // Strips take consecutive pairs, otherwise disjoint pairs.
  auto run = [&](int32_t n, auto index) {
    // index maps a position to a vertex number, which lets listed and unlisted vertices share this
    // loop. Three positions give two segments as a strip, but one as pairs.
    if (c->strip == 1) {
      for (int32_t j = 0; j + 1 < n; ++j) segment(index(j), index(j + 1));
    } else {
      for (int32_t j = 0; j + 1 < n; j += 2) segment(index(j), index(j + 1));
    }
  };
  // One Begin serves all parts, as colour changes are allowed between the vertices of a primitive.
  gl.Begin(GL_QUADS);
  if (c->connectivity) {
    each_part(p, [&](int32_t src, int32_t n, const int32_t *w) {
      if (mode == kPerPolyline) p.at(&p.list, src);
      run(n, [w](int32_t j) { return w[j]; });
    });
  } else {
    run(c->vertex_count, [](int32_t j) { return j; });
    // Closes the strip like draw_lines does: four vertices give 0-1, 1-2, 2-3 and then 0-3.
    if (c->strip == 1 && c->connectivity_length == 1 && c->vertex_count > 1) segment(0, c->vertex_count - 1);
  }
  gl.End();
  if (!managed) {
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopMatrix();
  }
}

// [transform][colours][doubles][two values]
const KWO_DS_POLYLINE_DRAWER kDrawers[2][3][2][2] = {
    {{{draw_lines<false, kNone, float, 3>, draw_lines<false, kNone, float, 2>},
      {draw_lines<false, kNone, double, 3>, draw_lines<false, kNone, double, 2>}},
     {{draw_lines<false, kPerPolyline, float, 3>, draw_lines<false, kPerPolyline, float, 2>},
      {draw_lines<false, kPerPolyline, double, 3>, draw_lines<false, kPerPolyline, double, 2>}},
     {{draw_lines<false, kPerVertex, float, 3>, draw_lines<false, kPerVertex, float, 2>},
      {draw_lines<false, kPerVertex, double, 3>, draw_lines<false, kPerVertex, double, 2>}}},
    {{{draw_lines<true, kNone, float, 3>, draw_lines<true, kNone, float, 2>},
      {draw_lines<true, kNone, double, 3>, draw_lines<true, kNone, double, 2>}},
     {{draw_lines<true, kPerPolyline, float, 3>, draw_lines<true, kPerPolyline, float, 2>},
      {draw_lines<true, kPerPolyline, double, 3>, draw_lines<true, kPerPolyline, double, 2>}},
     {{draw_lines<true, kPerVertex, float, 3>, draw_lines<true, kPerVertex, float, 2>},
      {draw_lines<true, kPerVertex, double, 3>, draw_lines<true, kPerVertex, double, 2>}}}};

}  // namespace

// colors indexes the table unchecked, so it must be one of the three modes, and the table's order
// must follow the enum's values.
KWO_DS_POLYLINE_DRAWER plain_drawer(bool transform, ColorMode colors, bool doubles, bool two_values) {
  return kDrawers[transform ? 1 : 0][colors][doubles ? 1 : 0][two_values ? 1 : 0];
}
KWO_DS_POLYLINE_DRAWER thick_drawer() { return draw_thick; }

void select_drawer(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c) {
  c->draw = nullptr;
  const uint32_t style = ctx->lineStyle;
  // Style 0 and any style whose low 16 bits are all set count as solid: 0x1FFFF does, 0x00FF does
  // not. Patterned lines stay with the plain drawers.
  const bool solid = style == 0 || (style & 0xFFFF) == 0xFFFF;
  if ((ctx->flags & KWO_DS_BANDED) && ctx->lineWidth > 1 && solid &&
      (ctx->primitiveClass == 1 || ctx->primitiveClass == 17)) {
    c->draw = draw_thick;
    return;
  }
  // The renderer transforms the vertices itself only when it has the matrix.
  const bool transform = (ctx->flags & KWO_DS_MMMODELVIEW) && managed_model_view(ctx);
  // Vertex colours win over part colours when the cache has both; draw_thick applies the same
  // order.
  const ColorMode colors = c->has_vertex_colors ? kPerVertex : c->has_part_colors ? kPerPolyline : kNone;
  c->draw = plain_drawer(transform, colors, c->value_type == 1, c->values_per_vertex == 2);
}

}  // namespace swr_pline
