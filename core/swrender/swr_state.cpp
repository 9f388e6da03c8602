// Render state before a graphic draws: colour and colour mask, depth test,
// write and function, antialiasing, depth cueing, culling, shading, line
// style and thickness (points scaled to device pixels), fill patterns
// (polygon stipple or a stencil mask) and the user clip planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/og_palette.h"
#include "kwo/oprimitives.h"
#include "swrender/swr_table.h"

namespace {

void set_color(KWO_DS_CONTEXT *ctx, uint32_t color, int32_t indexed) {
  // The colour is kept byte by byte in memory order, with red in byte 0. For an indexed colour
  // byte 0 is the table index instead, and when the table has no entry for it OpenGL's current
  // colour stays.
  std::memcpy(ctx->color, &color, 4);
  const KwoGL &gl = swr_gl();
  if (indexed) {
    // No colour-index contexts here: an index draws with its table colour.
    UCHAR rgb[3];
    if (swr_index_color(ctx, ctx->color[0], rgb)) gl.Color3ub(rgb[0], rgb[1], rgb[2]);
    return;
  }
  // A direct colour is opaque whatever the top byte of the argument held.
  ctx->color[3] = 255;
  gl.Color3ub(ctx->color[0], ctx->color[1], ctx->color[2]);
}

void set_color_mask(KWO_DS_CONTEXT *ctx, uint32_t mask) {
  // For colour model 1 the mask is ignored. Otherwise one set bit in a byte is enough to open its
  // channel: 0x00FF00 leaves green writable and closes red and blue. Alpha stays writable.
  if (ctx->colorModel == 1) return;
  swr_gl().ColorMask((mask >> 16) & 0xff ? GL_TRUE : GL_FALSE, (mask >> 8) & 0xff ? GL_TRUE : GL_FALSE,
                     mask & 0xff ? GL_TRUE : GL_FALSE, GL_TRUE);
}

void set_flag(KWO_DS_CONTEXT *ctx, uint32_t bit, bool on) {
  if (on) ctx->flags |= bit;
  else ctx->flags &= ~bit;
}

void set_depth_test(KWO_DS_CONTEXT *ctx, int32_t on) {
  const KwoGL &gl = swr_gl();
  if (on) gl.Enable(GL_DEPTH_TEST);
  else gl.Disable(GL_DEPTH_TEST);
  // The flag mirrors the OpenGL state for code that looks at the context.
  set_flag(ctx, KWO_DS_DEPTHTEST, on != 0);
}

void set_depth_write(KWO_DS_CONTEXT *ctx, int32_t on) {
  // With the mask off, glClear leaves the depth buffer alone as well.
  swr_gl().DepthMask(on ? GL_TRUE : GL_FALSE);
  set_flag(ctx, KWO_DS_DEPTHWRITE, on != 0);
}

const GLenum kDepthFuncs[9] = {0, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

void set_depth_func(KWO_DS_CONTEXT *ctx, int32_t index) {
  ctx->depthFunc = index;
  // An index outside 0 to 8 is treated like 0, though the context still records it as given.
  // GL_NEVER is not zero, so 0 can stand for "no function"; the marker below then carries 0.
  const GLenum f = index >= 0 && index <= 8 ? kDepthFuncs[index] : 0;
  if (f) swr_gl().DepthFunc(f);  // 0 keeps OpenGL's current function
  const float v = static_cast<float>(f);
  swr_marker(ctx, kSwrMarkDepthFunc, &v, 1);
}

void set_antialias(KWO_DS_CONTEXT *ctx, int32_t level) {
  ctx->antialias = level;
  static const GLenum hints[4] = {0, GL_DONT_CARE, GL_FASTEST, GL_NICEST};
  // Level 0 and levels above 3 are stored without touching the hint. The stored level is also what
  // swr_stroke_draw consults for smoothing.
  if (level >= 1 && level <= 3) swr_gl().Hint(GL_LINE_SMOOTH_HINT, hints[level]);
}

void set_depth_cue(KWO_DS_CONTEXT *, float near_z, float far_z, uint32_t color) {
  const KwoGL &gl = swr_gl();
  // Equal distances mean no cueing. Linear fog divides by their difference, so they could not be
  // passed on anyway.
  if (near_z == far_z) {
    gl.Disable(GL_FOG);
    return;
  }
  // Red is the low byte here: 0xFF8000 gives red 0, green 128 / 255 and blue 1.
  const GLfloat rgba[4] = {(color & 0xff) / 255.0f, ((color >> 8) & 0xff) / 255.0f, ((color >> 16) & 0xff) / 255.0f,
                           1.0f};
  gl.Enable(GL_FOG);
  gl.Fogi(GL_FOG_MODE, GL_LINEAR);
  gl.Fogfv(GL_FOG_COLOR, rgba);
  gl.Fogf(GL_FOG_START, near_z);
  gl.Fogf(GL_FOG_END, far_z);
  gl.Hint(GL_FOG_HINT, GL_NICEST);
}

void set_culling(KWO_DS_CONTEXT *, int32_t mode) {
  const KwoGL &gl = swr_gl();
  if (mode == 0) {
    // Modes other than 0, 1 and 2 leave culling as it was.
    gl.Disable(GL_CULL_FACE);
  } else if (mode == 1 || mode == 2) {
    gl.CullFace(mode == 1 ? GL_BACK : GL_FRONT);
    gl.Enable(GL_CULL_FACE);
  }
}

void set_shading(KWO_DS_CONTEXT *ctx, int32_t mode) {
  // The stroker reads this too: with shading off, a segment takes one colour instead of a blend
  // between its ends.
  ctx->shading = mode;
  swr_gl().ShadeModel(mode ? GL_SMOOTH : GL_FLAT);
}

// Float to int through int64, so NaN and huge values cannot trap.
int32_t clamp_trunc(double v) {
  // The negated test sends NaN to 1 together with everything below 1, so 0.3 gives 1 and 2.7 gives
  // 2.
  if (!(v >= 1.0)) return 1;
  return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v);
}

void set_thickness(KWO_DS_CONTEXT *ctx, float points) {
  const double scaled = swr_pixels_per_point(ctx) * points;
  const int32_t t = clamp_trunc(scaled);
  // The comparison is made in whole pixels. At one pixel a point, going from 2.2 to 2.7 points
  // gives 2 both times, and neither OpenGL nor the marker stream hears of it.
  if (t == ctx->lineWidth) return;
  ctx->lineWidth = t;
  const KwoGL &gl = swr_gl();
  gl.LineWidth(static_cast<GLfloat>(t));
  gl.PointSize(static_cast<GLfloat>(t));
  // The marker carries the width before truncation, raised to at least 1.
  const float mark = static_cast<float>(scaled > 1.0 ? scaled : 1.0);
  swr_marker(ctx, kSwrMarkThickness, &mark, 1);
}

void set_line_style(KWO_DS_CONTEXT *ctx, uint32_t style) {
  // The low 16 bits are the dash pattern and the bits above them the repeat factor. All ones is
  // shorthand for a solid line with factor 1, and the context stores the expanded form, so both
  // spellings compare equal.
  const uint32_t s = style == 0xFFFFFFFFu ? 0x1FFFFu : style;
  const uint32_t factor = s >> 16;
  // Factor 2 at 1.5 pixels a point repeats each pattern bit 3 times. Factor 0 counts as one pixel
  // a bit, without scaling.
  const int32_t repeat = factor ? clamp_trunc(swr_pixels_per_point(ctx) * factor) : 1;
  if (s == ctx->lineStyle) return;
  ctx->lineStyle = s;
  const KwoGL &gl = swr_gl();
  const GLushort pattern = static_cast<GLushort>(s & 0xFFFF);
  if (pattern == 0xFFFF) {
    gl.Disable(GL_LINE_STIPPLE);
  } else {
    gl.LineStipple(std::min(repeat, 256), pattern);  // OpenGL clamps the factor to 256 anyway
    gl.Enable(GL_LINE_STIPPLE);
  }
  // The marker receives the repeat before the limit of 256 is applied.
  const float mark[2] = {static_cast<float>(pattern), static_cast<float>(repeat)};
  swr_marker(ctx, kSwrMarkLineStyle, mark, 2);
}

// ---- clip planes

void enable_clip_planes(KWO_DS_CONTEXT *ctx, int16_t first, int16_t count) {
  const KwoGL &gl = swr_gl();
  // A negative first starts at plane 0 without shortening count. With four planes set, first 2 and
  // count 3 reach planes 2 and 3 and stop there.
  for (int i = std::max<int>(first, 0), done = 0; done < count && i < ctx->clipPlaneCount; ++i, ++done)
    gl.Enable(GL_CLIP_PLANE0 + i);
}

void disable_clip_planes(KWO_DS_CONTEXT *ctx, int16_t first, int16_t count) {
  const KwoGL &gl = swr_gl();
  for (int i = std::max<int>(first, 0), done = 0; done < count && i < ctx->clipPlaneCount; ++i, ++done)
    gl.Disable(GL_CLIP_PLANE0 + i);
}

void reset_clip_planes(KWO_DS_CONTEXT *ctx, int16_t first, int16_t count) {
  if (count <= 0) return;
  const KwoGL &gl = swr_gl();
  int off = 0;
  // Here the range ends at first + count, so a negative first does shorten it.
  for (int i = std::max<int>(first, 0); i < first + count; ++i)
    if (i < ctx->clipPlaneCount) {
      gl.Disable(GL_CLIP_PLANE0 + i);
      ++off;
    }
  // The count falls by the planes really switched off. Undoing set_clip_planes with its return
  // value as first works out so: three planes, first 1 and count 2 leave one plane, and the next
  // one added takes slot 1.
  ctx->clipPlaneCount = static_cast<int16_t>(ctx->clipPlaneCount - off);
}

void get_clip_planes(KWO_DS_CONTEXT *ctx, int16_t first, int16_t count, double *out) {
  if (!out) return;
  const KwoGL &gl = swr_gl();
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    // The equation comes back in eye coordinates and with the sign set_clip_planes gave it. Slots
    // that hold no plane read as four zeros, so out is filled for the whole count.
    if (i >= 0 && i < ctx->clipPlaneCount) gl.GetClipPlane(GL_CLIP_PLANE0 + i, out + 4 * k);
    else std::fill(out + 4 * k, out + 4 * k + 4, 0.0);
  }
}

// A plane whose normal has no length is no plane: refused rather than
// divided by zero or clipping everything.
bool plane_has_normal(const double *p) {
  const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return std::isfinite(n) && n > 0.0 && std::isfinite(p[3]);
}

int32_t set_clip_planes(KWO_DS_CONTEXT *ctx, int16_t count, const double *planes) {
  // The return value is the index of the first plane added. The difference from clipPlaneCount
  // afterwards tells how many were accepted.
  const int32_t before = ctx->clipPlaneCount;
  if (count <= 0 || !planes) return before;
  const KwoGL &gl = swr_gl();
  GLint max = 0;
  gl.GetIntegerv(GL_MAX_CLIP_PLANES, &max);
  const bool managed = (ctx->flags & KWO_DS_MMMODELVIEW) != 0;
  double inv[16];
  if (managed) {
    const KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
    if (!mm || !KWO_MMInvertMat_d(mm->modelView.top->m, inv)) {
      // A singular model-view leaves no plane to carry into eye space.
      KWO_Message(KWO_M_BADARGVAL, MSG_RET, "the clipping planes' transform (singular)");
      return before;
    }
  }
  for (int p = 0; p < count; ++p) {
    // The slot is read again for each plane, so a refused plane leaves no gap: if the second of
    // three is refused, the third takes its slot.
    const int i = ctx->clipPlaneCount;
    if (i >= max) {
      KWO_Message(KWO_M_GR2_EXCEEDMAXCLIP, MSG_RET, static_cast<int>(max));
      break;
    }
    const double *in = planes + 4 * p;
    double eq[4];
    if (!managed) {
      if (!plane_has_normal(in)) {
        KWO_Message(KWO_M_BADARGVAL, MSG_RET, "a clipping plane's normal (zero length)");
        continue;
      }
      // OpenGL keeps the side where the equation is not negative, the caller's planes the opposite
      // one. Plane (1, 0, 0, -5) becomes (-1, 0, 0, 5), which keeps x up to 5.
      for (int k = 0; k < 4; ++k) eq[k] = -in[k];
    } else {
      double q[4];
      // A plane moves by the inverse of the matrix that moves points, here the manager's
      // model-view. The result is tested again below because the transform may spoil a normal that
      // was usable before.
      for (int k = 0; k < 4; ++k)
        q[k] = in[0] * inv[4 * k] + in[1] * inv[4 * k + 1] + in[2] * inv[4 * k + 2] + in[3] * inv[4 * k + 3];
      if (!plane_has_normal(in) || !plane_has_normal(q)) {
        KWO_Message(KWO_M_BADARGVAL, MSG_RET, "a clipping plane's normal (zero length)");
        continue;
      }
      // Dividing by a positive length leaves the kept side unchanged: (0, 0, 2, -6) becomes (0, 0,
      // -1, 3), that is z up to 3.
      const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      for (int k = 0; k < 4; ++k) eq[k] = -q[k] / len;
    }
    gl.ClipPlane(GL_CLIP_PLANE0 + i, eq);
    gl.Enable(GL_CLIP_PLANE0 + i);
    ctx->clipPlaneCount = static_cast<int16_t>(i + 1);
  }
  return before;
}

// ---- fill patterns

UCHAR reverse_bits(UCHAR b) {
  // 0x01 becomes 0x80 and 0x06 becomes 0x60. The record holds the leftmost pixel in bit 0, while
  // glPolygonStipple by default takes it from the top bit.
  UCHAR r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<UCHAR>(r | (0x80u >> i));
  return r;
}

void fill_off() {
  const KwoGL &gl = swr_gl();
  gl.Disable(GL_POLYGON_STIPPLE);
  gl.Disable(GL_STENCIL_TEST);
}

// Hatch bands over the whole viewport (or printed page), rotated.
void stencil_hatch(KWO_DS_CONTEXT *ctx, const igFillPattern &f, double e) {
  const KwoGL &gl = swr_gl();
  double r;
  if (ctx->flags & KWO_DS_BANDED) {
    gl.Translatef(-ctx->bandRect[0], -ctx->bandRect[1], 0.0f);
    r = std::max(static_cast<double>(ctx->maxBandSize[0]) * ctx->bandSize[0],
                 static_cast<double>(ctx->maxBandSize[1]) * ctx->bandSize[1]);
  } else {
    r = std::max(ctx->viewport[2], ctx->viewport[3]);
  }
  gl.Rotated(f.orientation, 0.0, 0.0, 1.0);
  // A step below one pixel would make an endless or enormous band loop.
  const double step = std::max(1.0, std::fabs(e * f.spacing));
  // Half the band, because each quad reaches h to both sides of y. With e = 2, thickness 1 and
  // spacing 5, bands 2 pixels high start every 10 pixels.
  const double h = e * f.thickness * 0.5;
  gl.Begin(GL_QUADS);
  // The bands turn about the origin, and the far corner of the area is at most about 1.42 r away,
  // so a reach of 4 r covers it at any angle.
  for (double y = -4 * r; y < 4 * r; y += step) {
    gl.Vertex2d(-4 * r, y - h);
    gl.Vertex2d(-4 * r, y + h);
    gl.Vertex2d(4 * r, y + h);
    gl.Vertex2d(4 * r, y - h);
  }
  gl.End();
}

// A whole zoom makes the 32-pixel tile a whole number of pixels, so that copies meet without a
// seam: 4.17 becomes 4. Zooms up to 1 are kept, since rounding could take them to 0.
double nearest_if_above_one(double z) { return z > 1.0 ? std::nearbyint(z) : z; }

// The 32 x 32 mask zoomed into the stencil and tiled over the viewport.
// llvmpipe draws no GL_BITMAP stencil pixels, so the mask goes as one byte
// a pixel, read in the same bit order as the polygon stipple.
void stencil_bits(KWO_DS_CONTEXT *ctx, const igFillPattern &f) {
  const KwoGL &gl = swr_gl();
  GLfloat raster[4], zoom[2];
  GLint align = 4;
  gl.GetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  gl.GetFloatv(GL_ZOOM_X, &zoom[0]);
  gl.GetFloatv(GL_ZOOM_Y, &zoom[1]);
  gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  const GLboolean lit = gl.IsEnabled(GL_LIGHTING);
  gl.Disable(GL_LIGHTING);
  const double zx = nearest_if_above_one(kSwrPointRes / ctx->resolution[0]);
  const double zy = nearest_if_above_one(kSwrPointRes / ctx->resolution[1]);
  // The tile size is at least 1 because the loops below advance by it; a zoom of 2 gives 64.
  const int tw = std::max(1, static_cast<int>(zx * 32 + 0.5)), th = std::max(1, static_cast<int>(zy * 32 + 0.5));
  UCHAR bytes[32 * 32];
  for (int row = 0; row < 32; ++row)
    for (int x = 0; x < 32; ++x) bytes[row * 32 + x] = (f.mask[row * 4 + x / 8] >> (x % 8)) & 1;
  gl.PixelZoom(static_cast<GLfloat>(zx), static_cast<GLfloat>(zy));
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.RasterPos2i(0, 0);
  gl.DrawPixels(32, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytes);
  // glCopyPixels is scaled by the zoom too, so the old one must be back before the tiles are
  // copied.
  gl.PixelZoom(zoom[0], zoom[1]);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, align);
  const int vw = static_cast<int>(ctx->viewport[2]), vh = static_cast<int>(ctx->viewport[3]);
  const int vx = static_cast<int>(ctx->viewport[0]), vy = static_cast<int>(ctx->viewport[1]);
  // The first tile is copied over the rest, cut at the right and top edges: with a viewport 100
  // wide and tiles of 64, the second column is 36 wide.
  for (int y = 0; y < vh; y += th)
    for (int x = 0; x < vw; x += tw) {
      if (x == 0 && y == 0) continue;
      gl.RasterPos2i(x, y);
      gl.CopyPixels(vx, vy, x + tw >= vw ? vw - x : tw, y + th >= vh ? vh - y : th, GL_STENCIL);
    }
  gl.RasterPos4f(raster[0], raster[1], raster[2], raster[3]);
  if (lit) gl.Enable(GL_LIGHTING);
}

void set_fill_pattern(KWO_DS_CONTEXT *ctx, const void *record) {
  // In feedback mode no pixels are drawn, so there is nothing for a stipple or stencil to mask.
  if (ctx->flags & KWO_DS_FEEDBACK) return;
  const KwoGL &gl = swr_gl();
  const auto *f = static_cast<const igFillPattern *>(record);
  if (!f) {
    fill_off();
    return;
  }
  if (f->style == 0) {
    gl.Disable(GL_POLYGON_STIPPLE);
    return;
  }
  // A hatch without gaps, or without spacing at all, is a solid fill.
  if (f->style == 1 && (f->thickness > f->spacing || !(f->spacing > 0.0f))) {
    fill_off();
    return;
  }
  const double e = kSwrPointRes / std::max(ctx->resolution[0], ctx->resolution[1]);
  // The polygon stipple is fixed to window pixels and cannot be enlarged. From a scale of 2
  // upwards the mask is therefore zoomed into the stencil buffer.
  if (f->style == 2 && e < 2.0) {
    GLubyte mask[128];
    for (int i = 0; i < 128; ++i) mask[i] = reverse_bits(f->mask[i]);
    gl.PolygonStipple(mask);
    gl.Enable(GL_POLYGON_STIPPLE);
    return;
  }
  if (f->style != 1 && f->style != 2) return;
  gl.Enable(GL_STENCIL_TEST);
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  // The user's clip planes would cut holes into the mask, so they are off while it is drawn.
  disable_clip_planes(ctx, 0, ctx->clipPlaneCount);
  swr_pixel_view_begin(ctx);
  // Fragments of the hatch always fail this test, and failing writes 1 to the stencil, so the
  // bands mark it without touching colour or depth.
  gl.StencilFunc(GL_NEVER, 1, 1);
  gl.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  if (f->style == 1) stencil_hatch(ctx, *f, e);
  else stencil_bits(ctx, *f);
  enable_clip_planes(ctx, 0, ctx->clipPlaneCount);
  swr_pixel_view_end();
  // From here on drawing passes only where the mask is 1 and leaves the mask alone. This stays in
  // force after the return, until a null or solid pattern switches the test off.
  gl.StencilFunc(GL_EQUAL, 1, 1);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

}  // namespace

void swr_install_state(DIST *t) {
  t->SetColor = set_color;
  t->SetColorMask = set_color_mask;
  t->SetDepthTest = set_depth_test;
  t->SetDepthWrite = set_depth_write;
  t->SetDepthFunc = set_depth_func;
  t->SetAntialias = set_antialias;
  t->SetDepthCue = set_depth_cue;
  t->SetCulling = set_culling;
  t->SetShading = set_shading;
  t->SetThickness = set_thickness;
  t->SetLineStyle = set_line_style;
  t->SetFillPattern = set_fill_pattern;
  t->SetClipPlanes = set_clip_planes;
  t->EnableClipPlanes = enable_clip_planes;
  t->DisableClipPlanes = disable_clip_planes;
  t->GetClipPlanes = get_clip_planes;
  t->ResetClipPlanes = reset_clip_planes;
}
