// Lights and material: light caches made once per light and destination,
// drawn into OpenGL's eight fixed-function lights at the start of each view,
// and lighting switched on or off per graphic.
#include <cmath>
#include <cstring>
#include <string>

#include "kwo/ds_services.h"
#include "kwo/runtime.h"
#include "swrender/swr.h"
#include "swrender/swr_light.h"

namespace {

constexpr int kMaxLights = 8;
constexpr const char *kFreeUse = "light cache";

// Zero-initialised, so the process starts with no lights drawn and lighting mode 0. draw_light,
// reset_lights and set_lighting all work on this one record, whichever context they are given.
SwrLightingState g_state{};

// The label is built on the first call and kept in a static string, so the returned pointer stays
// valid after the call.
const char *cache_use() {
  static const std::string use = std::string(swr_gl().label ? swr_gl().label : "Mesa") + " Light cache";
  return use.c_str();
}

// The record is zeroed first, so an ambient light, which sets nothing beyond kind, index and
// colour, carries zeros elsewhere. Returns null when the allocation fails.
SwrLight *new_light(int32_t kind, float intensity, uint32_t color, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *l = static_cast<SwrLight *>(KWO_MemAllocErrstate(sizeof(SwrLight), cache_use(), action, errstate));
  if (!l) return nullptr;
  std::memset(l, 0, sizeof *l);
  l->kind = kind;
  l->light_index = -1;
  // Red sits in the low byte: colour 0x0080FF at intensity 0.5 gives 0.5, about 0.251 and 0.
  // Nothing clamps here, so an intensity above 1 can give components above 1.
  for (int i = 0; i < 3; ++i)
    l->light_color[i] = static_cast<float>(((color >> (8 * i)) & 0xFF) / 255.0 * intensity);
  return l;
}

SwrLight *new_placed_light(int32_t kind, float intensity, const float *attenuation, uint32_t color,
                           const double *location, double w, int32_t index, int action, KWO_MSG_ERRSTATE *errstate) {
  SwrLight *l = new_light(kind, intensity, color, action, errstate);
  if (!l) return nullptr;
  l->light_index = index;
  for (int i = 0; i < 3; ++i) {
    // With no attenuation given the factors are 1, 0, 0, which means no fall-off with distance.
    l->attenuation[i] = attenuation ? attenuation[i] : (i == 0 ? 1.0f : 0.0f);
    l->position[i] = location ? location[i] : 0.0;
  }
  // OpenGL reads w 0 as a direction and w 1 as a point, so this value must agree with the kind
  // passed in.
  l->position[3] = w;
  return l;
}

void *create_ambient(KWO_DS_CONTEXT *, float intensity, uint32_t color, int action, KWO_MSG_ERRSTATE *errstate) {
  return new_light(0, intensity, color, action, errstate);
}

void *create_directed(KWO_DS_CONTEXT *, float intensity, const float *attenuation, uint32_t color,
                      const double *location, int32_t index, int action, KWO_MSG_ERRSTATE *errstate) {
  return new_placed_light(2, intensity, attenuation, color, location, 0.0, index, action, errstate);
}

void *create_point(KWO_DS_CONTEXT *, float intensity, const float *attenuation, uint32_t color,
                   const double *location, int32_t index, int action, KWO_MSG_ERRSTATE *errstate) {
  return new_placed_light(1, intensity, attenuation, color, location, 1.0, index, action, errstate);
}

void *create_spot(KWO_DS_CONTEXT *, float intensity, const float *attenuation, uint32_t color,
                  const double *location, const float *direction, float cone, float focus, int32_t index, int action,
                  KWO_MSG_ERRSTATE *errstate) {
  SwrLight *l = new_placed_light(3, intensity, attenuation, color, location, 1.0, index, action, errstate);
  if (!l) return nullptr;
  // The default direction is 0, 0, -1, the same as OpenGL's own default for a spot.
  for (int i = 0; i < 3; ++i) l->spot_direction[i] = direction ? direction[i] : (i == 2 ? -1.0f : 0.0f);
  l->spot_cone = cone;
  l->spot_focus = focus;
  return l;
}

void destroy_light(KWO_DS_CONTEXT *, void *light, int, KWO_MSG_ERRSTATE *) {
  if (light) KWO_MemFreeErrstate(light, kFreeUse);
}

// Doubles the user gave narrowed to GL floats: beyond the float range they
// saturate rather than convert out of range.
GLfloat to_float(double v) {
  // This is the largest finite float, so 1e300 becomes this value. NaN fails both comparisons and
  // passes through unchanged.
  constexpr double kMax = 3.4028234663852886e38;
  return static_cast<GLfloat>(v > kMax ? kMax : v < -kMax ? -kMax : v);
}

// The model-view matrix the renderer applies itself (bit 0x4000), or null.
const double *managed_model_view(const KWO_DS_CONTEXT *ctx) {
  // On null, apply_light hands over the stored coordinates as they are, and only OpenGL's current
  // model-view matrix acts on them.
  if (!(ctx->flags & KWO_DS_MMMODELVIEW) || !ctx->matrixManager || !ctx->matrixManager->modelView.top)
    return nullptr;
  return ctx->matrixManager->modelView.top->m;
}

// An ambient light changes only the model's ambient colour and returns early, so id is neither
// configured nor enabled for it.
void apply_light(const KwoGL &gl, KWO_DS_CONTEXT *ctx, const SwrLight *l, GLenum id) {
  const GLfloat c[4] = {l->light_color[0], l->light_color[1], l->light_color[2], 1.0f};
  if (l->kind == 0) {
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, c);  // the last ambient light drawn wins
    return;
  }
  gl.Lightfv(id, GL_DIFFUSE, c);
  gl.Lightfv(id, GL_SPECULAR, c);
  gl.Lightf(id, GL_CONSTANT_ATTENUATION, l->attenuation[0]);
  gl.Lightf(id, GL_LINEAR_ATTENUATION, l->attenuation[1]);
  gl.Lightf(id, GL_QUADRATIC_ATTENUATION, l->attenuation[2]);
  const double *m = managed_model_view(ctx);
  GLfloat pos[4];
  for (int c4 = 0; c4 < 4; ++c4) {
    double v = l->position[c4];
    if (m) {
      v = 0.0;
      // Row-vector product, with the translation in m[12] to m[14]. For an identity matrix with
      // m[12] = 10, the point (1, 2, 3, 1) moves to x = 11, while a directional light with w 0
      // ignores the translation.
      for (int k = 0; k < 4; ++k) v += l->position[k] * m[4 * k + c4];
    }
    pos[c4] = to_float(v);
  }
  gl.Lightfv(id, GL_POSITION, pos);
  if (l->kind == 3) {
    // OpenGL expects the half angle, so a full cone of 60 degrees is sent as 30.
    gl.Lightf(id, GL_SPOT_CUTOFF, l->spot_cone * 0.5f);
    gl.Lightf(id, GL_SPOT_EXPONENT, l->spot_focus);
    GLfloat dir[3] = {l->spot_direction[0], l->spot_direction[1], l->spot_direction[2]};
    double inv[16];
    // When the matrix cannot be inverted, the stored direction is sent untransformed.
    if (m && KWO_MMInvertMat_d(m, inv)) {
      // Directions go through the transpose of the inverse (upper 3x3).
      for (int c3 = 0; c3 < 3; ++c3) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k) v += l->spot_direction[k] * inv[4 * c3 + k];
        dir[c3] = to_float(v);
      }
    }
    gl.Lightfv(id, GL_SPOT_DIRECTION, dir);
  } else {
    // A cutoff of 180 turns the cone off. It must be sent because OpenGL lights keep their
    // parameters, and this id may have held a spot before.
    gl.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
  }
  gl.Enable(id);
}

// OpenGL lights are handed out in drawing order. An ambient light takes a number too: drawn first,
// it leaves GL_LIGHT1 for the next light and counts towards the eight.
void draw_light(KWO_DS_CONTEXT *ctx, void *light, int, KWO_MSG_ERRSTATE *) {
  if (!light) return;
  const KwoGL &gl = swr_gl();
  // The first light replaces the white ambient left by reset_lights with black, so ambient comes
  // only from ambient lights drawn. This has to precede apply_light, which may set the ambient
  // colour itself.
  if (g_state.lights_in_use == 0) {
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  }
  if (g_state.lights_in_use >= kMaxLights) return;  // a ninth light is ignored
  apply_light(gl, ctx, static_cast<const SwrLight *>(light), GL_LIGHT0 + g_state.lights_in_use);
  ++g_state.lights_in_use;
}

// White model ambient lets a view without lights still show its material when set_lighting is told
// to light it anyway.
void reset_lights(KWO_DS_CONTEXT *) {
  const KwoGL &gl = swr_gl();
  for (int i = 0; i < kMaxLights; ++i) gl.Disable(GL_LIGHT0 + i);
  g_state.lights_in_use = 0;
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
}

void set_lighting(KWO_DS_CONTEXT *ctx, int32_t on, int32_t even_without_lights) {
  const KwoGL &gl = swr_gl();
  // Mode 2 overrides everything. Otherwise one drawn light is enough; with none,
  // even_without_lights works only for contexts that are not indexed.
  const bool lit = on && g_state.lighting_mode != 2 &&
                   (g_state.lights_in_use > 0 || (even_without_lights && ctx->colorModel != 1));
  if (lit) {
    gl.Enable(GL_LIGHTING);
    gl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, g_state.lighting_mode != 1);
    ctx->flags |= KWO_DS_LIGHTING;
    return;
  }
  // Without lighting OpenGL draws in the current colour, so it is sent again from the context. An
  // index that swr_index_rgb rejects leaves the current colour alone.
  gl.Disable(GL_LIGHTING);
  if (ctx->colorModel == 1) {
    UCHAR rgb[3];
    if (swr_index_rgb(ctx, ctx->color[0], rgb)) gl.Color3ub(rgb[0], rgb[1], rgb[2]);
  } else {
    // Adding 0.5 rounds to nearest, so alpha 0.5 becomes 128. NaN fails the a >= 0.0 test and ends
    // as 0.
    const double a = ctx->alpha * 255.0 + 0.5;  // NaN and out-of-range alpha clamp
    gl.Color4ub(ctx->color[0], ctx->color[1], ctx->color[2], static_cast<GLubyte>(a >= 0.0 ? (a < 255.0 ? a : 255.0) : 0.0));
  }
  ctx->flags &= ~KWO_DS_LIGHTING;
}

// Colour-index material: with no colour-index contexts it becomes the RGB
// material of the two table entries (ambient, and diffuse with no specular
// range); an index the map does not let through falls back to black ambient
// and white diffuse, the first and last entries of a grey table.
void apply_index_material(KWO_DS_CONTEXT *ctx, int32_t ambient, int32_t diffuse) {
  // The fallbacks are filled in beforehand because swr_index_rgb writes its output only on
  // success, which is why its result can be ignored here.
  UCHAR a[3] = {0, 0, 0}, d[3] = {255, 255, 255};
  swr_index_rgb(ctx, ambient, a);
  swr_index_rgb(ctx, diffuse, d);
  const GLfloat fa[4] = {a[0] / 255.0f, a[1] / 255.0f, a[2] / 255.0f, 1.0f};
  const GLfloat fd[4] = {d[0] / 255.0f, d[1] / 255.0f, d[2] / 255.0f, 1.0f};
  const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const KwoGL &gl = swr_gl();
  gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, fa);
  gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, fd);
  gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
}

// The first element selects what follows: 0 takes one value, 1 takes two, and others are ignored.
// A new lighting mode reaches OpenGL at the next set_lighting call, whereas index material is sent
// at once, but only for an indexed context.
void set_material(KWO_DS_CONTEXT *ctx, const int32_t *setting) {
  if (!setting) return;
  if (setting[0] == 0) {
    g_state.lighting_mode = setting[1];
  } else if (setting[0] == 1) {
    g_state.index_ambient = setting[1];
    g_state.index_diffuse = setting[2];
    if (ctx->colorModel == 1) apply_index_material(ctx, setting[1], setting[2]);
  }
}

// The caller must set the first element before the call. It selects the same layout as in
// set_material, and the values are written after it.
void get_lighting_state(KWO_DS_CONTEXT *, int32_t *setting) {
  if (!setting) return;
  if (setting[0] == 0) {
    setting[1] = g_state.lighting_mode;
  } else if (setting[0] == 1) {
    setting[1] = g_state.index_ambient;
    setting[2] = g_state.index_diffuse;
  }
}

}  // namespace

SwrLightingState &swr_lighting_state() { return g_state; }

// Unlike draw_light, this leaves lights_in_use alone, so the caller chooses the id and
// set_lighting does not count the light.
void swr_apply_light(KWO_DS_CONTEXT *ctx, const SwrLight *l, GLenum id) { apply_light(swr_gl(), ctx, l, id); }

bool swr_index_rgb(KWO_DS_CONTEXT *ctx, int32_t index, UCHAR rgb[3]) {
  if (index < 0) return false;
  if (ctx->colorIndexMap && index >= ctx->nColors) return false;
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_SUPPRESS, &es);
  const bool ok = lut && index < n;
  // The table is planar, all reds, then greens, then blues: with n = 256, index 10 reads bytes 10,
  // 266 and 522. The copy must finish before the table is freed.
  if (ok)
    for (int i = 0; i < 3; ++i) rgb[i] = lut[i * n + index];
  if (lut && must_free) KWO_MemFree(lut);
  return ok;
}

void swr_install_lights(DIST *t) {
  t->CreateAmbientLight = create_ambient;
  t->CreateDirectedLight = create_directed;
  t->CreatePointLight = create_point;
  t->CreateSpotLight = create_spot;
  t->DestroyLight = destroy_light;
  t->DrawLight = draw_light;
  t->SetLighting = set_lighting;
  t->SetMaterial = set_material;
  t->GetLightingState = get_lighting_state;
  t->ResetLights = reset_lights;
}
