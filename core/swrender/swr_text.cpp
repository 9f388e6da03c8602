// Text drawing of the renderer: the DrawText slot. A laid-out text (the
// device text layer's runs) is drawn as vector-font strokes, as TrueType
// glyph triangles from the engine, or as the FreeType image on its quad;
// during vector output outline text is only recorded for the writer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "devservices/truetype.h"
#include "kwo.h"
#include "kwo/ds_image.h"
#include "kwo/ds_text.h"
#include "kwo/hershey.h"
#include "kwo/ds_vector.h"
#include "swrender/swr.h"
#include "swrender/swr_feedback.h"

namespace {

// Where glyph points go: either inside a pushed, translated and scaled GL
// matrix, or (double precision) through the matrix manager's model-view.
struct GlyphPlacer {
  KWO_DS_CONTEXT *ctx;
  // Fixed at construction; begin, point and end all branch on it, so the push and pop of the GL
  // matrix stay paired.
  bool dbl;
  // Used on the double path alone; on the GL path the pushed matrix holds the same three values.
  double pen = 0, base = 0, s = 1;
  // Points into the manager's top matrix rather than at a copy, so that matrix has to stay in
  // place while the placer is in use.
  const double *mv = nullptr;

  GlyphPlacer(KWO_DS_CONTEXT *c) : ctx(c), dbl((c->flags & KWO_DS_MMMODELVIEW) && c->matrixManager) {
    if (dbl) mv = c->matrixManager->modelView.top->m;
  }
  // Sets the place and size of one glyph. On the GL path this pushes a matrix, so it has to come
  // before gl.Begin, and end() after gl.End, because matrix calls are not allowed in between.
  void begin(double x, double y, double scale) {
    pen = x;
    base = y;
    s = scale;
    if (dbl) return;
    const KwoGL &gl = swr_gl();
    gl.PushMatrix();
    gl.Translatef(static_cast<float>(x), static_cast<float>(y), 0.0f);
    gl.Scaled(static_cast<double>(static_cast<float>(scale)), static_cast<double>(static_cast<float>(scale)), 1.0);
  }
  void end() {
    if (!dbl) swr_gl().PopMatrix();
  }
  void point(double x, double y) {
    const KwoGL &gl = swr_gl();
    if (!dbl) {
      gl.Vertex2f(static_cast<float>(x), static_cast<float>(y));
      return;
    }
    // Scale, offset and model-view are applied in double and only the result is narrowed. With pen
    // at 20,000,000 a glyph offset of 0.5 would vanish in a float, whose steps are 2 at that size.
    const double in[4] = {x * s + pen, y * s + base, 0.0, 1.0};
    double out[4];
    KWO_MMPointMatMult_d(in, out, 1, mv, 0);
    const float v[3] = {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
    gl.Vertex3fv(v);
  }
};

// The baseline of a run: the lowest line sits at 0.
int32_t top_line(const KWO_DS_TEXT_CACHE *t) {
  int32_t top = 0;
  for (const KWO_DS_TEXT_SUBSTRING *r = t->substrings; r; r = r->next) top = r->line > top ? r->line : top;
  return top;
}

// Draws run by run. The glyph reader is stateful: a call with a code opens the glyph and returns
// its point count, and the calls with 0 then hand out its points in order, so no other glyph may
// be opened in between.
void draw_vector(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *t) {
  const KwoGL &gl = swr_gl();
  const double h = 1.0 / 24.0;  // nominal height of font set 1
  const int32_t top = top_line(t);
  GlyphPlacer place(ctx);
  for (const KWO_DS_TEXT_SUBSTRING *r = t->substrings; r; r = r->next) {
    // The same code page the layout measured the run with.
    const bool codes = (r->flags & KWO_DS_TEXT_CODES) != 0;
    KWO_hersh_SetCodePage(codes ? 1 : -1);
    KWO_hersh_LoadFont(static_cast<int>(r->font));
    double pen = r->xOffset;
    const double base = (top - r->line) + r->yOffset;
    KWO_LONG pos = 0;
    for (;;) {
      // The end of the run is signalled by pos turning negative, so code is used only after that
      // test.
      const KWO_LONG code = KWO_hersh_WalkString(r->text, r->length, &pos);
      if (pos < 0) break;
      int w = 0, unused = 0;
      float sc = 1.0f;
      const int count = KWO_hersh_GetGlyph(static_cast<int>(code), &w, &unused, &sc);
      // Font units to text units: with both scales at 1, a glyph 24 units wide moves the pen by 24
      // / 24 = 1.
      const double s = h * r->scale * sc;
      // A glyph without points, such as a blank, draws nothing but still advances the pen below.
      if (count > 0) {
        place.begin(pen, base, s);
        gl.Begin(GL_LINE_STRIP);
        for (int i = 0; i < count; ++i) {
          int x = 0, y = 0;
          const int move = KWO_hersh_GetGlyph(0, &x, &y, nullptr);
          if (move < 0) break;
          // A move starts a new strip. At the first point the strip has just been opened, so the
          // flag is ignored there: five points with moves at 0 and 3 give strips of three and two
          // points.
          if (move && i > 0) {
            gl.End();
            gl.Begin(GL_LINE_STRIP);
          }
          place.point(x, y);
        }
        gl.End();
        place.end();
      }
      pen += w * s;
    }
    // The code page is shared state of the font module, so it is put back after each run.
    KWO_hersh_SetCodePage(0);
  }
}

// The pass-2 state of smoothed TrueType text, undone however the text ends.
struct OutlinePass {
  bool on = false;
  void begin(const KWO_DS_CONTEXT *ctx) {
    const KwoGL &gl = swr_gl();
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.Enable(GL_BLEND);
    // This saves the depth mask only; blending and polygon mode are outside the group and are
    // reset by hand in end().
    gl.PushAttrib(GL_DEPTH_BUFFER_BIT);
    gl.DepthMask(GL_FALSE);
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], 100);
    on = true;
  }
  // Harmless when begin() was not called or end() has already run, so the destructor can call it
  // on any path.
  void end() {
    if (!on) return;
    const KwoGL &gl = swr_gl();
    gl.PopAttrib();
    gl.Disable(GL_BLEND);
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    on = false;
  }
  ~OutlinePass() { end(); }
};

// The connectivity is a list of groups, a 3 followed by three point indices: {3,0,1,2, 3,2,1,3} is
// two triangles. The loop stops at the first group with another count or a missing index.
void glyph_triangles(GlyphPlacer &place, const KWO_TT_GLYPH *g) {
  if (!g->triangles || !g->outline) return;
  const KwoGL &gl = swr_gl();
  const std::vector<int32_t> &c = g->triangles->conn;
  const float *xyz = g->outline->xyz.data();
  const size_t npts = g->outline->xyz.size() / 3;
  for (size_t i = 0; i + 3 < c.size() && c[i] == 3; i += 4) {
    gl.Begin(GL_TRIANGLES);
    for (int k = 1; k <= 3; ++k) {
      const size_t p = static_cast<size_t>(c[i + static_cast<size_t>(k)]);
      // Each triangle has its own Begin and End, so one that loses a vertex here is dropped by GL
      // and does not shift the vertices of the next.
      if (p < npts) place.point(xyz[3 * p], xyz[3 * p + 1]);
    }
    gl.End();
  }
}

// The outline edges of each contour, for the translucent smoothing pass.
void glyph_edges(GlyphPlacer &place, const KWO_TT_GLYPH *g) {
  if (!g->outline) return;
  const KwoGL &gl = swr_gl();
  const float *xyz = g->outline->xyz.data();
  size_t first = 0;
  gl.Begin(GL_LINES);
  for (int32_t n : g->outline->counts) {
    for (int32_t k = 0; k < n; ++k) {
      // The modulo closes the contour. With counts {3, 4} the first contour ends with edge 2-0;
      // the second starts at point 3 and ends with edge 6-3. The counts may not add up to more
      // than the points in xyz.
      const size_t a = first + static_cast<size_t>(k), b = first + static_cast<size_t>((k + 1) % n);
      place.point(xyz[3 * a], xyz[3 * a + 1]);
      place.point(xyz[3 * b], xyz[3 * b + 1]);
    }
    first += static_cast<size_t>(n);
  }
  gl.End();
}

void bad_font_status() { KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType"); }

// Each run is drawn completely, fill pass then optional edge pass, before the next. A missing
// font, glyph or metric ends the whole text, leaving what was drawn so far.
void draw_truetype(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *t, int action, KWO_MSG_ERRSTATE *es) {
  auto *tt = static_cast<KWO_TT_CONTEXT *>(ctx->trueTypeFont);
  if (!tt) {
    bad_font_status();
    return;
  }
  // The edge pass needs quality 2 and a colour model other than 1, and is left out for banded and
  // feedback drawing.
  const int passes =
      (ctx->colorModel != 1 && ctx->quality == 2 && !(ctx->flags & (KWO_DS_BANDED | KWO_DS_FEEDBACK))) ? 2 : 1;
  const int32_t top = top_line(t);
  GlyphPlacer place(ctx);
  for (const KWO_DS_TEXT_SUBSTRING *r = t->substrings; r; r = r->next) {
    // A guard object, so that the early returns below also put the code page back. Character codes
    // win if both flags are set.
    struct CodePage {
      bool on;
      explicit CodePage(int32_t f) : on((f & 0x3) != 0) {
        if (f & KWO_DS_TEXT_CODES) KWO_tt_SetCodePage(nullptr, 1);
        else if (f & KWO_DS_TEXT_SYMBOL) KWO_tt_SetCodePage(nullptr, -1);
      }
      ~CodePage() {
        if (on) KWO_tt_SetCodePage(nullptr, 0);
      }
    } page(r->flags);
    // For TrueType runs the font field holds a pointer, whereas draw_vector reads a font number
    // from it.
    auto *font = reinterpret_cast<KWO_TT_FONT *>(r->font);
    if (!font) {
      bad_font_status();
      return;
    }
    tt->font = font;
    // The size has to be set before font->current is read, as the scales below come from that
    // group.
    KWO_tt_SetFontSize(tt, ctx->fontSize);
    const KWO_TT_SIZE_GROUP *group = font->current;
    if (!group || group->size <= 0) {
      bad_font_status();
      return;
    }
    const double u = font->hfactor > 0 ? font->hfactor : 1.0;
    const double a = group->scale * r->scale / u;
    // Two scales: a is for advances, s for outline points, which are in units of the group's size.
    // With a = 1 and size 12, an outline height of 12 becomes 1.
    const double s = a / group->size;
    const double base = (top - r->line) + r->yOffset;
    for (int pass = 1; pass <= passes; ++pass) {
      OutlinePass outline;
      if (pass == 2) outline.begin(ctx);
      // Pen and position restart for each pass, so the edges fall exactly on the filled glyphs.
      double pen = r->xOffset;
      int32_t pos = 0;
      for (;;) {
        const int32_t code = KWO_tt_WalkString(tt, r->text, r->length, &pos);
        if (pos < 0) break;
        KWO_TT_GLYPH *g = KWO_tt_GetGlyph(font, static_cast<uint32_t>(code), 1, action, es);
        if (!g) return;
        int32_t m[8];
        if (KWO_tt_GetGlyphMetrics(font, g->index, 0, m) != 0) {
          KWO_Message(KWO_M_NO_FONTMETRICS, MSG_RET, font->name.empty() ? "<unknown>" : font->name.c_str());
          return;
        }
        place.begin(pen, base, s);
        if (pass == 1) {
          glyph_triangles(place, g);
        } else {
          glyph_edges(place, g);
        }
        place.end();
        // The advance is 16.16 fixed point: 32768 with a = 1 moves the pen by 0.5.
        pen += m[2] / 65536.0 * a;
      }
    }
  }
}

// The wrap of texture-drawn text; null: clamped to the edge texels.
SwrTextWrapFn g_text_wrap = nullptr;

// FreeType image text: the rendered image on its quad, alpha-tested.
void draw_image_text(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *t, int action, KWO_MSG_ERRSTATE *es) {
  DIST *d = ctx->dist;
  if (!t->texture || !t->polygonCache || !d) return;
  const KwoGL &gl = swr_gl();
  auto *tex = static_cast<KWO_DS_TEXTURE *>(t->texture);
  const KWO_DS_BIND_ARGS bind = {t->polygonCache, 1, 1, 0, 0, 0, 0};
  // Binding comes first because set_texture itself sets the environment mode, blending and alpha
  // function that are overridden below.
  d->SetTexture(ctx, tex, &bind);
  UCHAR saved[4];
  std::memcpy(saved, ctx->color, 4);
  // Clamped to 0..1 before the byte conversion; a NaN fails the first comparison and gives 0. An
  // alpha of 0.5 becomes 128.
  const float a01 = ctx->alpha >= 0.0f ? (ctx->alpha <= 1.0f ? ctx->alpha : 1.0f) : 0.0f;
  const UCHAR alpha = static_cast<UCHAR>(a01 * 255.0f + 0.5f);
  if (t->backgroundFilled) {
    // In this mode a texel of 0 shows the vertex colour and a texel of 1 the environment colour,
    // so the text colour goes into the environment and the background into the vertex colour.
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    const float env[4] = {ctx->color[0] / 255.0f, ctx->color[1] / 255.0f, ctx->color[2] / 255.0f, 1.0f};
    gl.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
    const uint32_t bg = t->defaultBackgroundColor ? ctx->clearColor : t->backgroundColor;
    std::memcpy(ctx->color, &bg, 3);
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], alpha);
  } else {
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], alpha);
  }
  const GLint wrap = g_text_wrap ? g_text_wrap(ctx) : GL_CLAMP_TO_EDGE;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // The vertex alpha multiplies the texel alpha, so half the context alpha cuts at half coverage:
  // at alpha 0.8 the limit is 0.4, and a texel of 0.6 gives 0.48 and passes.
  gl.AlphaFunc(GL_GREATER, ctx->alpha * 0.5f);
  const int32_t quality = ctx->quality;
  ctx->quality = 2;
  d->DrawPolygon(ctx, t->polygonCache, action, es);
  if (t->backgroundFilled) {
    std::memcpy(ctx->color, saved, 4);
    gl.Color3ub(ctx->color[0], ctx->color[1], ctx->color[2]);
  } else {
    d->SetTexture(ctx, tex, &bind);
    // The complement of the first test: the fragments rejected there, the soft edges, are blended
    // now. Depth writes are off so that they do not hide what is drawn behind them later.
    gl.AlphaFunc(GL_LEQUAL, ctx->alpha * 0.5f);
    gl.PushAttrib(GL_DEPTH_BUFFER_BIT);
    gl.DepthMask(GL_FALSE);
    d->DrawPolygon(ctx, t->polygonCache, action, es);
    gl.PopAttrib();
  }
  // Unbinding turns off texturing only, so alpha test and blending are disabled separately.
  d->SetTexture(ctx, nullptr, nullptr);
  gl.Disable(GL_ALPHA_TEST);
  gl.Disable(GL_BLEND);
  ctx->quality = quality;
}

// Vector output: the layout, filled with what the writers need, is kept in
// the handle table behind a marker put in the feedback stream where the
// text starts (a zero-size bitmap at its anchor).
void record_vector_text(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *t, int action, KWO_MSG_ERRSTATE *es) {
  // A longer name is cut to the buffer, and a null name is stored as empty text.
  std::snprintf(t->fontName, sizeof t->fontName, "%s", ctx->fontName ? ctx->fontName : "");
  t->fontSize = ctx->fontSize;
  const KwoGL &gl = swr_gl();
  const bool dbl = (ctx->flags & KWO_DS_MMMODELVIEW) && ctx->matrixManager;
  if (dbl) {
    const double *mv = ctx->matrixManager->modelView.top->m;
    for (int i = 0; i < 16; ++i) t->modelView[i] = static_cast<float>(mv[i]);
  } else {
    gl.GetFloatv(GL_MODELVIEW_MATRIX, t->modelView);
  }
  gl.GetFloatv(GL_PROJECTION_MATRIX, t->projection);
  std::memcpy(t->viewport, ctx->viewport, sizeof t->viewport);
  double origin[4] = {0, 0, 0, 1};
  if (dbl) {
    double out[4];
    KWO_MMPointMatMult_d(origin, out, 1, ctx->matrixManager->modelView.top->m, 0);
    std::memcpy(origin, out, sizeof origin);
  }
  // The raster position goes through GL's own model-view, so on the matrix manager's path the
  // origin has already been transformed above.
  gl.RasterPos3d(origin[0], origin[1], origin[2]);
  static const GLubyte kZero[1] = {0};
  gl.Bitmap(1, 1, 0, 0, 0, 0, kZero);
  swr_feedback_text(ctx, t, action, es);
}

// PostScript fonts are re-encoded to Latin-1 only: a run of character codes
// (formatting commands) beyond it is drawn as geometry, like such UTF-8.
bool codes_beyond_latin1(const KWO_DS_CONTEXT *ctx, const KWO_DS_TEXT_CACHE *t) {
  if (!(ctx->vectorOptions & KWO_VEC_POSTSCRIPT)) return false;
  for (const KWO_DS_TEXT_SUBSTRING *s = t->substrings; s; s = s->next) {
    if (!(s->flags & KWO_DS_TEXT_CODES) || !s->text) continue;
    // Codes are four bytes each, copied out because the text is a byte buffer; a tail shorter than
    // four is ignored. 0xE9 passes, while a single 0x20AC sends the whole text to geometry.
    for (int32_t i = 0; i + 4 <= s->length; i += 4) {
      uint32_t cp;
      std::memcpy(&cp, s->text + i, 4);
      if (cp > 0xFF) return true;
    }
  }
  return false;
}

// The feedback choice comes before the choice by font kind: a recorded text returns here and puts
// no glyph geometry into the stream.
void draw_text(KWO_DS_CONTEXT *ctx, void *layout, int32_t action, KWO_MSG_ERRSTATE *es) {
  auto *t = static_cast<KWO_DS_TEXT_CACHE *>(layout);
  if (!ctx || !t) return;
  // Vector-font strokes are geometry anyway; other fonts are recorded for
  // the writer unless this text must be drawn as glyph geometry.
  if ((ctx->flags & KWO_DS_FEEDBACK) && ctx->fontKind != KWO_DS_FONT_VECTOR &&
      !KWO_VectorTextAsGeometry(ctx, t->text) && !codes_beyond_latin1(ctx, t)) {
    record_vector_text(ctx, t, action, es);
    return;
  }
  if (ctx->fontKind == KWO_DS_FONT_VECTOR) draw_vector(ctx, t);
  else if (ctx->fontKind == KWO_DS_FONT_TRUETYPE) draw_truetype(ctx, t, action, es);
  else draw_image_text(ctx, t, action, es);
}

}  // namespace

void swr_install_text(DIST *t) { t->DrawText = draw_text; }

// One setting for all contexts; null brings back clamping to the edge.
void swr_text_set_wrap(SwrTextWrapFn wrap) { g_text_wrap = wrap; }
