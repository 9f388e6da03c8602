// Polygon drawing: the set-up every style shares, the vertex routines chosen
// once per draw, the filled style with its strip hints and the stencil parity
// fill, and the clean-up.
#include <cstring>

#include "swrender/swr_polygon.h"

namespace swr_poly {

// ---- Vertex routines: picked once per draw, so the per-vertex path tests
// nothing.

void send_nothing(const Draw &, int32_t) {}
void send_no_normal(const Draw &, const float *) {}
void send_plain_normal(const Draw &d, const float *n) { d.gl->Normal3fv(n); }
void send_vertex_color(const Draw &d, int32_t v) { d.send_crayon(v); }
void send_texcoord(const Draw &d, int32_t v) { d.gl->TexCoord2fv(d.c->texture_coords + 2 * int64_t{v}); }

namespace {

const DrawExtras *g_extras = nullptr;

template <typename T> const T *vertex_at(const Draw &d, int32_t v) {
  return static_cast<const T *>(d.c->vertices) + int64_t{v} * d.c->values_per_vertex;
}
void vertex2f(const Draw &d, int32_t v) { d.gl->Vertex2fv(vertex_at<float>(d, v)); }
void vertex2d(const Draw &d, int32_t v) { d.gl->Vertex2dv(vertex_at<double>(d, v)); }
void vertex3f(const Draw &d, int32_t v) { d.gl->Vertex3fv(vertex_at<float>(d, v)); }
void vertex3d(const Draw &d, int32_t v) { d.gl->Vertex3dv(vertex_at<double>(d, v)); }

// Double precision: the managed model-view applied here, in double, so that
// OpenGL only sees coordinates already transformed.
template <typename T> void transformed(const Draw &d, int32_t v, double out[3]) {
  const T *p = vertex_at<T>(d, v);
  const double x = p[0], y = p[1], z = d.c->values_per_vertex > 2 ? double(p[2]) : 0.0;
  const double *m = d.mv;
  double w = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (w == 0) w = 1;  // a point at infinity is sent undivided
  out[0] = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
  out[1] = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
  out[2] = (m[2] * x + m[6] * y + m[10] * z + m[14]) / w;
}
void vertex_dp_f(const Draw &d, int32_t v) {
  double o[3];
  transformed<float>(d, v, o);
  const float f[3] = {float(o[0]), float(o[1]), float(o[2])};
  d.gl->Vertex3fv(f);
}
void vertex_dp_d(const Draw &d, int32_t v) {
  double o[3];
  transformed<double>(d, v, o);
  d.gl->Vertex3dv(o);
}
// Normals go through the transpose of the inverse model-view (upper 3 x 3).
void normal_dp(const Draw &d, const float *n) {
  const double *a = d.inv;
  float o[3];
  for (int r = 0; r < 3; ++r) o[r] = float(a[4 * r] * n[0] + a[4 * r + 1] * n[1] + a[4 * r + 2] * n[2]);
  d.gl->Normal3fv(o);
}

void unpack(uint32_t c, UCHAR out[4]) { std::memcpy(out, &c, 4); }

void material(const KwoGL &gl, GLenum face, GLenum what, const UCHAR *rgb, float alpha) {
  const float v[4] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, alpha};
  gl.Materialfv(face, what, v);
}

// Strip codes at the count words.
enum { kAlone, kQuadFirst, kQuadNext, kTriFirst, kTriNext, kFanFirst, kFanNext };

// The filled style: one pass, or two for the stencil parity fill.
void draw_filled(Draw &d) {
  const KwoGL &gl = *d.gl;
  KWO_DS_CONTEXT *ctx = d.ctx;
  const KWO_DS_POLYGON_CACHE *c = d.c;
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  d.texturing = ctx->currentTexture && ctx->quality != 0 && c->texture_coords;
  if (d.texturing) d.texcoord = send_texcoord;
  bool forced = false;
  if (ctx->quality == 0) {
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    gl.ShadeModel(GL_FLAT);
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_LIGHTING);
    gl.Disable(GL_ALPHA_TEST);
    gl.LineWidth(1.0f);
    d.send_context_color();
    forced = true;
  } else if (ctx->quality == 1) {
    gl.ShadeModel(GL_FLAT);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);
    forced = true;
  }
  d.flat = forced || ctx->shading == 0;
  if (ctx->flags & KWO_DS_FEEDBACK) {
    const uint32_t opts = ctx->vectorOptions;
    if ((opts & 0x8) && (opts & 0x201)) {
      if (!d.flat) ctx->vectorOptions |= 0x10;  // the vector writer meets smooth polygons
    } else {
      d.flat = true;
    }
  }
  // Flat faces get their colour and normal just before the vertex OpenGL
  // takes a flat face's from; smooth vertices carry their own.
  d.color = !d.flat && d.mode == kVertexColors ? send_vertex_color : send_nothing;
  const NormalFn facet_normal = d.normal;
  if (d.flat) d.normal = send_no_normal;
  auto face = [&](const Entry &e, int32_t ordinal) {
    if (!d.flat) return;
    if (d.mode == kVertexColors) d.send_crayon(e.w[0]);
    if (c->facet_normals) facet_normal(d, c->facet_normals + 3 * int64_t{ordinal});
  };
  // Flat faces send no per-vertex normal: d.normal is the empty routine then.
  auto vtx = [&](int32_t v) {
    d.send_normal_of(v);
    d.send(v);
  };

  const bool hints = c->hints && c->hide_count == 0 && !c->has_part_colors;
  const bool stencil = ctx->stencilFill == 1;
  for (int pass = 0; pass < (stencil ? 2 : 1); ++pass) {
    if (stencil && pass == 0) {
      gl.Enable(GL_STENCIL_TEST);
      gl.Disable(GL_DEPTH_TEST);
      gl.StencilFunc(GL_NEVER, 0, 1);
      gl.StencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
    } else if (stencil) {
      gl.Enable(GL_DEPTH_TEST);
      gl.StencilFunc(GL_EQUAL, 1, 1);
      gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    }
    bool open = false;  // an empty Begin/End pair would only cost OpenGL a primitive
    auto begin = [&](GLenum mode) {
      if (open) gl.End();
      gl.Begin(mode);
      open = true;
    };
    int strip = kAlone;  // the open primitive a continuing code may extend
    int32_t ordinal = 0;
    each_entry(c->connectivity, c->connectivity_length, [&](const Entry &e) {
      const int32_t ord = ordinal++;
      if (d.hidden(ord)) return;
      if (d.mode == kPartColors) d.send_crayon(ord);
      const int32_t *w = e.w;
      if (stencil) {
        begin(GL_TRIANGLE_FAN);
        face(e, ord);
        for (int32_t j = 0; j < e.n; ++j) vtx(w[j]);
        return;
      }
      int code = hints ? int(c->hints[e.at]) : int(kAlone);
      // A code that does not fit the entry, or continues no open strip of
      // its kind, draws the entry on its own.
      const bool quad = code == kQuadFirst || code == kQuadNext;
      const bool tri = code >= kTriFirst && code <= kFanNext;
      if ((quad && e.n != 4) || (tri && e.n != 3) || code > kFanNext) code = kAlone;
      if ((code == kQuadNext && strip != kQuadFirst) || (code == kTriNext && strip != kTriFirst) ||
          (code == kFanNext && strip != kFanFirst))
        code = code == kQuadNext ? int(kQuadFirst) : code - 1;
      switch (code) {
        case kQuadFirst:
          begin(GL_QUAD_STRIP);
          strip = kQuadFirst;
          vtx(w[3]), vtx(w[0]), vtx(w[2]), face(e, ord), vtx(w[1]);
          break;
        case kQuadNext:
          vtx(w[2]), face(e, ord), vtx(w[1]);
          break;
        case kTriFirst:
        case kFanFirst:
          begin(code == kTriFirst ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN);
          strip = code;
          vtx(w[0]), vtx(w[1]), face(e, ord), vtx(w[2]);
          break;
        case kTriNext:
        case kFanNext:
          face(e, ord), vtx(w[2]);
          break;
        default:
          begin(g_extras && g_extras->large_fans && e.n >= 256 ? GL_TRIANGLE_FAN : GL_POLYGON);
          strip = kAlone;
          face(e, ord);
          for (int32_t j = 0; j < e.n; ++j) vtx(w[j]);
      }
    });
    if (open) gl.End();
  }
  if (stencil) gl.Disable(GL_STENCIL_TEST);
}

// Set-up steps every style shares; false when a colour list cannot be walked
// (nothing has been drawn or changed then).
bool set_up(Draw &d, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *ctx = d.ctx;
  const KWO_DS_POLYGON_CACHE *c = d.c;
  d.indexed = ctx->colorModel == 1;
  d.mode = c->has_vertex_colors ? kVertexColors : c->has_part_colors ? kPartColors : kNoColors;
  if (d.mode != kNoColors) {
    const igColor *list = d.mode == kVertexColors ? &c->vertex_colors : &c->part_colors;
    if (!KWO_DSPrepareCrayons(&d.crayon, ctx, list, action, errstate)) return false;
  }
  if (d.indexed) {
    UCHAR *lut = nullptr;
    int32_t n = 0;
    KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, nullptr, action, errstate);
    if (!lut) return false;
    d.lut = lut;
    d.lut_count = n;
  }
  const KwoGL &gl = *d.gl;
  const double a = ctx->alpha * 255.0 + 0.5;
  d.alpha = static_cast<UCHAR>(a < 0 ? 0 : a > 255 ? 255 : int(a));
  d.lighting = (ctx->flags & KWO_DS_LIGHTING) != 0;
  d.extra = send_nothing;
  if (g_extras && g_extras->begin) g_extras->begin(d);
  // A program may read the material and normals whether or not it is lit.
  const bool shaded = d.lighting || d.program;
  UCHAR rgb[4];
  // 1. Colour mode and the material the colour feeds. Materials only count
  // under lighting, and every lit draw sets its own here: an unlit one skips
  // them, since each change of lighting state costs OpenGL a flush.
  if (shaded && d.mode != kNoColors) {
    gl.ColorMaterial((ctx->flags & KWO_DS_BOTTOMCOLOR) ? GL_FRONT : GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    if (!d.indexed) gl.Enable(GL_COLOR_MATERIAL);
  } else if (shaded) {
    gl.Disable(GL_COLOR_MATERIAL);
    if (!d.indexed) material(gl, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ctx->color, ctx->alpha);
  }
  // 2. Bottom colour.
  if (ctx->flags & KWO_DS_BOTTOMCOLOR) {
    unpack(ctx->bottomColor, rgb);
    material(gl, GL_BACK, GL_AMBIENT_AND_DIFFUSE, rgb, ctx->alpha);
  }
  // 3. Materials.
  if (shaded) {
    static const UCHAR kWhite[3] = {255, 255, 255}, kBlack[3] = {0, 0, 0};
    struct {
      uint32_t flag, color;
      GLenum what;
      const UCHAR *fallback;
    } const mats[4] = {{KWO_DS_AMBIENT, ctx->ambient, GL_AMBIENT, nullptr},
                       {KWO_DS_DIFFUSE, ctx->diffuse, GL_DIFFUSE, nullptr},
                       {KWO_DS_SPECULAR, ctx->specular, GL_SPECULAR, kWhite},
                       {KWO_DS_EMISSION, ctx->emission, GL_EMISSION, kBlack}};
    for (const auto &m : mats) {
      unpack(m.color, rgb);
      const bool set = (ctx->flags & m.flag) != 0;
      if (set && (m.fallback || rgb[0] || rgb[1] || rgb[2]))
        material(gl, GL_FRONT_AND_BACK, m.what, rgb, ctx->alpha);
      else if (m.fallback)
        material(gl, GL_FRONT_AND_BACK, m.what, m.fallback, ctx->alpha);
    }
    gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, ctx->shininess);
  }
  // 4. and 5. Vertex and normal calls.
  const bool dp = (ctx->flags & KWO_DS_MMMODELVIEW) && ctx->matrixManager && ctx->matrixManager->modelView.top;
  const bool dbl = c->value_type == 1;
  d.mv = nullptr;
  d.normal = send_no_normal;
  if (dp) {
    d.mv = ctx->matrixManager->modelView.top->m;
    d.vertex = dbl ? vertex_dp_d : vertex_dp_f;
    if (shaded) {
      if (!KWO_MMInvertMat_d(d.mv, d.inv)) KWO_MMIdentity_d(d.inv);
      d.normal = normal_dp;
    }
  } else if (c->values_per_vertex == 2) {
    d.vertex = dbl ? vertex2d : vertex2f;
  } else {
    d.vertex = dbl ? vertex3d : vertex3f;
    if (shaded) d.normal = send_plain_normal;
  }
  // A lit mesh without normals (2-D) faces +z, the normal a fresh context
  // starts with: otherwise it would shade with whatever normal the graphic
  // drawn before it, in this frame or the last, sent last.
  if (shaded && !c->normals && !c->facet_normals) {
    static const float kFacing[3] = {0.0f, 0.0f, 1.0f};
    if (dp) normal_dp(d, kFacing);
    else gl.Normal3fv(kFacing);
  }
  d.color = send_nothing;
  d.texcoord = send_nothing;
  d.texturing = false;
  // 6. to 8. (normals only count under lighting or a program)
  if (shaded) gl.Enable(GL_NORMALIZE);
  if (ctx->depthOffset != 0) {
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(1.0f, static_cast<float>(ctx->depthOffset));
  }
  if (!d.indexed && (ctx->alpha != 1.0f || (d.mode != kNoColors && d.crayon.elementSize == 4))) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  if (d.mode == kNoColors && ctx->alpha != 1.0f) d.send_context_color();
  return true;
}

void clean_up(const Draw &d) {
  const KwoGL &gl = *d.gl;
  const KWO_DS_CONTEXT *ctx = d.ctx;
  if (d.lighting) gl.Enable(GL_LIGHTING);
  if (d.lighting || d.program) {
    gl.Disable(GL_NORMALIZE);
    gl.Disable(GL_COLOR_MATERIAL);
  }
  gl.Disable(GL_BLEND);
  gl.Disable(GL_ALPHA_TEST);
  if (ctx->depthOffset != 0) gl.Disable(GL_POLYGON_OFFSET_FILL);
  // A width of 0 would only raise an OpenGL error and keep the old width.
  gl.LineWidth(static_cast<float>(ctx->lineWidth > 0 ? ctx->lineWidth : 1));
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (ctx->currentTexture) gl.Disable(GL_TEXTURE_2D);
  gl.DepthRange(0.0, 1.0);
}

}  // namespace

void set_draw_extras(const DrawExtras *x) { g_extras = x; }

void Draw::send_bytes(const UCHAR *rgba, UCHAR a) const {
  if (!indexed) {
    gl->Color4ub(rgba[0], rgba[1], rgba[2], a);
    return;
  }
  // No colour-index contexts here: an index draws its colour-table colour,
  // through the destination's index map when it has one.
  int64_t i = rgba[0];
  if (ctx->colorIndexMap) {
    if (i >= ctx->nColors) return;  // outside the map: the previous colour stays
    i = ctx->colorIndexMap[i];
  }
  if (i < 0 || i >= lut_count) return;
  gl->Color4ub(lut[i], lut[lut_count + i], lut[2 * lut_count + i], a);
}

void Draw::send_crayon(int64_t i) const {
  UCHAR out[4] = {0, 0, 0, 255};
  KWO_DSGetCrayonAt(const_cast<KWO_DS_CRAYON *>(&crayon), out, i, 0);
  send_bytes(out, !indexed && crayon.elementSize == 4 ? out[3] : alpha);
}

void draw_polygon(KWO_DS_CONTEXT *ctx, void *cache, int32_t action, KWO_MSG_ERRSTATE *errstate) {
  const KwoGL &gl = swr_gl();
  if (!ctx || !cache || !gl.Begin) return;
  Draw d{};
  d.gl = &gl;
  d.ctx = ctx;
  d.c = static_cast<const KWO_DS_POLYGON_CACHE *>(cache);
  if (!set_up(d, action, errstate)) return;
  if (ctx->primitiveClass == 2)
    draw_filled(d);
  else
    draw_outlines(d);
  clean_up(d);
}

}  // namespace swr_poly

void swr_install_polygons(DIST *t) {
  t->CreatePolygonCache = swr_poly::create_cache;
  t->DestroyPolygonCache = swr_poly::destroy_cache;
  t->DrawPolygon = swr_poly::draw_polygon;
}
