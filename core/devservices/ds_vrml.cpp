// The VRML device: its table, its context, and the routines that turn
// matrix, light, colour and scene calls of a draw into VRML 2.0 nodes. The
// geometry and text writers live in ds_vrml_geom.cpp and ds_vrml_text.cpp.
//
// One VRML draw runs at a time on the interpreter thread, so the nesting of
// transforms and the light count are module state shared by every context.
#include "devservices/ds_vrml.h"

#include <cmath>
#include <cstring>

#include "devservices/ds_internal.h"
#include "devservices/truetype.h"
#include "kwo/ds_services.h"

namespace {

const char *const kTableUse = "VRML DIST";
const char *const kCtxUse = "device context";
const char *const kLightUse = "vrml light";

constexpr int kMaxLevel = 255;

// Nesting of Transform nodes: per level, how many were opened there.
int g_level = -1;
// One entry per level from 0 to kMaxLevel, hence the extra slot. VRMLD_BeginUse starts at level 0
// and VRMLD_EndUse leaves g_level at -1, which means that no level is active and g_open must not
// be indexed with it.
int g_open[kMaxLevel + 1];
int g_light_count = 0;
// Set through VRMLD_SetMaterial and read by VRMLD_SetLighting, where the value 2 keeps lighting
// off whatever the caller asks for.
int g_lighting_mode = 0;

// Handed to callers as an opaque pointer by the four create routines and released by
// VRMLD_DestroyLight. Position and direction stay as the caller gave them; the model-view is
// applied only when the light is written, so one record can be drawn again under another matrix.
struct VrmlLight {
  int32_t kind;  // 0 ambient, 1 point, 2 directional, 3 spot
  float intensity;
  float location[4];
  float attenuation[3];
  float color[3];
  // Unit length, or all zero when no usable direction was given; the fourth element is not used
  // when the light is written.
  float direction[4];
  // In degrees; VRMLD_WriteLight converts it to radians.
  float cone;
  float focus;
};

void bytes_to_floats(uint32_t packed, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((packed >> (8 * i)) & 0xFF) / 255.0f;
}

// Each "] }" ends the children list and the body of one Transform that open_transform started. The
// count is cleared so that closing the same level twice writes nothing the second time.
void close_level(FILE *f, int level) {
  for (int i = 0; i < g_open[level]; ++i) std::fputs("] }\n", f);
  g_open[level] = 0;
}

// ---- table slots

const char *VRMLD_GetIdentification() { return "[VRML 2.0 Device][1.0][Orvane, Inc.][]"; }

// The returned pointer addresses the common part inside a larger KWO_VRML_CONTEXT, so it must be
// released through VRMLD_DestroyContext and not freed directly. The record starts zeroed, which
// lets set_texture_state run on it before any texture has been set.
KWO_DS_CONTEXT *VRMLD_CreateContext(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate) {
  kwo_ds::Errstate e(errstate);
  auto *v = kwo_vrml::new_record<KWO_VRML_CONTEXT>(kCtxUse, action, e.es);
  if (!v) return nullptr;
  KWO_DS_CONTEXT *ctx = &v->common;
  ctx->resolution[0] = ctx->resolution[1] = 1.0;
  ctx->colorModel = color_model;
  ctx->drawBuffer = 1;
  ctx->primitiveClass = 0;
  ctx->matrixManager = KWO_MMCreate(MSG_SUPPRESS, e.es);
  // The record is freed before the throw, since an action that does not return would otherwise
  // leak it.
  if (!ctx->matrixManager) {
    KWO_MemFreeErrstate(v, kCtxUse);
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  return ctx;
}

// The context lives inside the record v, so everything reached through ctx is released first and
// the record last. The output stream is not closed here; it stays with whoever set it.
void VRMLD_DestroyContext(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  if (!ctx) return;
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  kwo_vrml::set_texture_state(v, nullptr, 0, 0, 0, 0, 0);
  if (ctx->matrixManager) KWO_MMDestroy(ctx->matrixManager);
  ctx->matrixManager = nullptr;
  if (ctx->trueTypeFont) KWO_tt_ReleaseContext(ctx);
  ctx->trueTypeFont = nullptr;
  KWO_MemFreeErrstate(v, kCtxUse);
}

// Only the width and height of the rectangle are kept; the origin is forced to 0, 0. Without a
// rectangle the call fails and the context is unchanged.
int VRMLD_CreateDrawable(KWO_DS_CONTEXT *ctx, const int32_t *rect, int32_t, int32_t, void *, int, KWO_MSG_ERRSTATE *) {
  if (!rect) return 0;
  ctx->drawableRect[0] = ctx->drawableRect[1] = 0;
  ctx->drawableRect[2] = rect[2];
  ctx->drawableRect[3] = rect[3];
  return 1;
}

int VRMLD_SetDrawableSize(KWO_DS_CONTEXT *ctx, const int32_t *rect, int, KWO_MSG_ERRSTATE *) {
  if (!rect) return 0;
  if (rect[2] != ctx->drawableRect[2] || rect[3] != ctx->drawableRect[3]) {
    ctx->drawableRect[0] = ctx->drawableRect[1] = 0;
    ctx->drawableRect[2] = rect[2];
    ctx->drawableRect[3] = rect[3];
  }
  return 1;
}

void VRMLD_GetDrawableRect(KWO_DS_CONTEXT *ctx, int32_t *out) {
  if (out) std::memcpy(out, ctx->drawableRect, sizeof ctx->drawableRect);
}

// Must agree with the pair that VRMLD_GetDeviceInfo reports for kind 4.
void VRMLD_GetMaxDrawableSize(KWO_DS_CONTEXT *, int32_t *out) {
  if (!out) return;
  out[0] = out[1] = 0;
  out[2] = 1600;
  out[3] = 1200;
}

// Copies the whole text with its terminator or nothing at all; a short buffer gives 0 rather than
// a cut string. "1.0" needs 4 bytes, so a size of 3 fails.
int put_text_info(void *buffer, int32_t size, const char *text) {
  const size_t n = std::strlen(text) + 1;
  if (size < 0 || static_cast<size_t>(size) < n) return 0;
  std::memcpy(buffer, text, n);
  return 1;
}

// The copy goes through memcpy, so the caller's buffer needs no int32_t alignment.
int put_two_ints(void *buffer, int32_t size, int32_t a, int32_t b) {
  if (size < 8) return 0;
  const int32_t v[2] = {a, b};
  std::memcpy(buffer, v, sizeof v);
  return 1;
}

// Returns 1 when the answer was written and 0 for a null buffer, a kind outside 0 to 15 or a
// buffer that is too small. Kinds in range without a case of their own answer with a 4-byte zero.
int VRMLD_GetDeviceInfo(KWO_DS_CONTEXT *, int32_t kind, void *buffer, int32_t size) {
  if (!buffer || kind < 0 || kind > 15) return 0;
  switch (kind) {
    case 0: return put_text_info(buffer, size, "KWO VRML DEVICE");
    case 1: return put_text_info(buffer, size, "1.0");
    case 2: return put_text_info(buffer, size, "Orvane, Inc.");
    case 3:
    case 7: return put_two_ints(buffer, size, 1024, 1024);
    case 4: return put_two_ints(buffer, size, 1600, 1200);
    case 11: return put_text_info(buffer, size, "");
    default: {
      if (size < 4) return 0;
      const int32_t zero = 0;
      std::memcpy(buffer, &zero, sizeof zero);
      return 1;
    }
  }
}

void VRMLD_SetDeviceParameter(KWO_DS_CONTEXT *ctx, int32_t parameter, const void *value) {
  // Parameter 256 is the FILE that the writers print to; other parameters are ignored. The pointer
  // is only stored, so the stream must stay open until VRMLD_EndUse has written its closing
  // brackets.
  if (parameter == 256) kwo_vrml::vc(ctx)->out = static_cast<FILE *>(const_cast<void *>(value));
}

// Resets the shared nesting state, so a draw must be bracketed by this call and VRMLD_EndUse.
// Level 0 collects the Transform nodes opened before the first push.
int VRMLD_BeginUse(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  for (float &c : v->color) c = 1.0f;
  for (float &c : v->background) c = 1.0f;
  kwo_vrml::set_texture_state(v, nullptr, 0, 0, 0, 0, 0);
  ctx->shininess = 25.0f;
  g_level = 0;
  g_open[0] = 0;
  kwo_vrml::clear_glyph_cache();
  return 1;
}

int VRMLD_EndUse(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  // Runs from the innermost level outward and so closes whatever the draw left open, including
  // level 0, which keeps the brackets in the file balanced. Without a stream there is nothing to
  // close and the counts are just dropped.
  for (int level = g_level; level >= 0; --level)
    if (v->out)
      close_level(v->out, level);
    else
      g_open[level] = 0;
  g_level = -1;
  kwo_vrml::set_texture_state(v, nullptr, 0, 0, 0, 0, 0);
  kwo_vrml::clear_glyph_cache();
  return 1;
}

void nothing(KWO_DS_CONTEXT *) {}
void nothing6(KWO_DS_CONTEXT *, double, double, double, double, double, double) {}

// Installed as the BeginProjection slot, so light counting starts afresh with each projection.
// Ambient is set to full white here and stays so if no light is drawn; the first VRMLD_DrawLight
// replaces it with black.
void VRMLD_ResetLightCount(KWO_DS_CONTEXT *ctx) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  for (float &c : v->ambient) c = 1.0f;
  g_light_count = 0;
}

// ---- colour

void VRMLD_SetColor(KWO_DS_CONTEXT *ctx, uint32_t color, int32_t indexed) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  std::memcpy(ctx->color, &color, 4);
  // A direct colour is opaque: the fourth byte is forced to 255 whatever the packed value held.
  if (!indexed) {
    ctx->color[3] = 255;
    bytes_to_floats(color, v->color);
    v->color[3] = 1.0f;
    return;
  }
  UCHAR *lut = nullptr;
  int32_t count = 0, must_free = 0;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &count, &must_free, MSG_RET, nullptr);
  // Without a table the float colour keeps its previous value, although the raw index has already
  // been stored in ctx->color.
  if (!lut || count <= 0) return;
  int32_t i = static_cast<int32_t>(color & 0xFF);
  // The index is clamped twice, to the colours the context declares and to the entries the table
  // really has. With nColors 16 and index 20 it becomes 15.
  if (ctx->nColors > 0 && i > ctx->nColors - 1) i = ctx->nColors - 1;
  if (i > count - 1) i = count - 1;
  // The table is planar: all reds, then all greens, then all blues. With a count of 256, index 5
  // reads entries 5, 261 and 517.
  v->color[0] = lut[i] / 255.0f;
  v->color[1] = lut[count + i] / 255.0f;
  v->color[2] = lut[2 * count + i] / 255.0f;
  v->color[3] = 1.0f;
  if (must_free) KWO_MemFree(lut);
}

// Writes nothing to the stream. It takes the current colour as the background, which
// VRMLD_WriteScene prints later, so the colour must be set before this call and the clear must
// come before the scene is written.
void VRMLD_Clear(KWO_DS_CONTEXT *ctx, const int32_t *, int32_t) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  std::memcpy(&ctx->clearColor, ctx->color, 4);
  std::memcpy(v->background, v->color, sizeof v->background);
}

// Equal near and far distances mean no fog: VRMLD_WriteScene then leaves out both the Fog node and
// its ROUTE.
void VRMLD_SetDepthCue(KWO_DS_CONTEXT *ctx, float near_d, float far_d, uint32_t color) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  v->fogNear = near_d;
  v->fogFar = far_d;
  bytes_to_floats(color, v->fogColor);
  v->fogColor[3] = 1.0f;
}

void VRMLD_SetPrimitiveClass(KWO_DS_CONTEXT *ctx, int32_t c) { ctx->primitiveClass = c; }
void VRMLD_SetShading(KWO_DS_CONTEXT *ctx, int32_t s) { ctx->shading = s; }
void VRMLD_SetCulling(KWO_DS_CONTEXT *ctx, int32_t c) { kwo_vrml::vc(ctx)->culling = c; }

void VRMLD_SetMaterial(KWO_DS_CONTEXT *, const int32_t *m) {
  // Only a record whose first element is 0 carries the lighting mode. The new mode takes effect at
  // the next VRMLD_SetLighting call, not at once.
  if (m && m[0] == 0) g_lighting_mode = m[1];
}

void VRMLD_SetLighting(KWO_DS_CONTEXT *ctx, int32_t on, int32_t) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  // Lighting goes off on request, in lighting mode 2, or when no light has been drawn yet under
  // colour model 1. As the light count matters, the lights must be drawn before this call.
  const bool off = on == 0 || g_lighting_mode == 2 || (g_light_count == 0 && ctx->colorModel == 1);
  if (off) {
    ctx->flags &= ~static_cast<uint32_t>(KWO_DS_LIGHTING);
    v->lighting = 0;
  } else {
    ctx->flags |= KWO_DS_LIGHTING;
    v->lighting = 1;
  }
}

// ---- lights

VrmlLight *new_light(int32_t kind, float intensity, uint32_t color, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *l = kwo_vrml::new_record<VrmlLight>("VRML Light cache", action, errstate);
  if (!l) return nullptr;
  l->kind = kind;
  l->intensity = intensity;
  bytes_to_floats(color, l->color);
  // The rest of the record is zero, so a light created without a location sits at the origin with
  // w 1.
  l->location[3] = 1.0f;
  return l;
}

void set_location(VrmlLight *l, const double *loc) {
  if (!loc) return;
  for (int i = 0; i < 3; ++i) l->location[i] = static_cast<float>(loc[i]);
  l->location[3] = 1.0f;
}

void *VRMLD_CreateAmbientLight(KWO_DS_CONTEXT *, float intensity, uint32_t color, int action, KWO_MSG_ERRSTATE *es) {
  return new_light(0, intensity, color, action, es);
}

void *VRMLD_CreatePointLight(KWO_DS_CONTEXT *, float intensity, const float *atten, uint32_t color, const double *loc, int32_t,
                   int action, KWO_MSG_ERRSTATE *es) {
  VrmlLight *l = new_light(1, intensity, color, action, es);
  if (!l) return nullptr;
  if (atten) std::memcpy(l->attenuation, atten, sizeof l->attenuation);
  set_location(l, loc);
  return l;
}

// The direction points from the location toward the origin.
void *VRMLD_CreateDirectedLight(KWO_DS_CONTEXT *, float intensity, const float *atten, uint32_t color, const double *loc,
                      int32_t, int action, KWO_MSG_ERRSTATE *es) {
  VrmlLight *l = new_light(2, intensity, color, action, es);
  if (!l) return nullptr;
  if (atten) std::memcpy(l->attenuation, atten, sizeof l->attenuation);
  set_location(l, loc);
  if (loc) {
    const double len = std::sqrt(loc[0] * loc[0] + loc[1] * loc[1] + loc[2] * loc[2]);
    // Dividing by the negative length normalises and reverses in one step: a location of (0, 0, 5)
    // gives a z direction of -1. A light at the origin has no direction and gets zeros, which
    // avoids dividing by zero.
    for (int i = 0; i < 3; ++i) l->direction[i] = len > 0 ? static_cast<float>(loc[i] / -len) : 0.0f;
  }
  return l;
}

void *VRMLD_CreateSpotLight(KWO_DS_CONTEXT *, float intensity, const float *atten, uint32_t color, const double *loc,
                  const float *dir, float cone, float focus, int32_t, int action, KWO_MSG_ERRSTATE *es) {
  VrmlLight *l = new_light(3, intensity, color, action, es);
  if (!l) return nullptr;
  if (atten) std::memcpy(l->attenuation, atten, sizeof l->attenuation);
  set_location(l, loc);
  if (dir) {
    // Unlike the directed light, the caller gives the direction itself, so it is normalised
    // without being reversed.
    const double len = std::sqrt(static_cast<double>(dir[0]) * dir[0] + static_cast<double>(dir[1]) * dir[1] +
                                 static_cast<double>(dir[2]) * dir[2]);
    for (int i = 0; i < 3; ++i) l->direction[i] = len > 0 ? static_cast<float>(dir[i] / len) : 0.0f;
  }
  l->cone = cone;
  l->focus = focus;
  return l;
}

void VRMLD_DestroyLight(KWO_DS_CONTEXT *, void *light, int, KWO_MSG_ERRSTATE *) {
  if (light) KWO_MemFreeErrstate(light, kLightUse);
}

// Position (w 1) or direction (w 0) through the kept model-view, undivided.
void light_vector(KWO_DS_CONTEXT *ctx, const float in[4], double out[3]) {
  if (!kwo_vrml::soft_transform(ctx)) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    return;
  }
  const double *m = kwo_vrml::model_view(ctx);
  for (int r = 0; r < 3; ++r)
    out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

void VRMLD_WriteLight(KWO_DS_CONTEXT *ctx, const VrmlLight *l) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  FILE *f = v->out;
  // VRML has no ambient light node, so this kind only updates the context's ambient colour and
  // needs no stream. The components are scaled by intensity: colour 0.5 at intensity 0.4 gives
  // 0.2.
  if (l->kind == 0) {
    for (int i = 0; i < 3; ++i) v->ambient[i] = l->color[i] * l->intensity;
    v->ambient[3] = l->intensity;
    return;
  }
  if (!f) return;
  double loc[3], dir[3];
  light_vector(ctx, l->location, loc);
  const float d4[4] = {l->direction[0], l->direction[1], l->direction[2], 0.0f};
  light_vector(ctx, d4, dir);
  auto color_line = [&] { std::fprintf(f, "\tcolor %.4f %.4f %.4f\n", l->color[0], l->color[1], l->color[2]); };
  auto location_line = [&] { std::fprintf(f, "\tlocation %f %f %f\n", loc[0], loc[1], loc[2]); };
  auto direction_line = [&] { std::fprintf(f, "\tdirection %f %f %f\n", dir[0], dir[1], dir[2]); };
  auto attenuation_line = [&] {
    std::fprintf(f, "\tattenuation %f %f %f\n", l->attenuation[0], l->attenuation[1], l->attenuation[2]);
  };
  auto intensity_line = [&] { std::fprintf(f, "\tintensity %f\n", l->intensity); };
  switch (l->kind) {
    case 1:
      std::fputs("PointLight {\n", f);
      color_line();
      location_line();
      // VRML point and spot lights stop at their radius, 100 by default, so a huge one is written
      // to keep distant geometry lit.
      std::fputs("\tradius 1e+37\n", f);
      attenuation_line();
      intensity_line();
      break;
    case 3:
      std::fputs("SpotLight {\n", f);
      color_line();
      location_line();
      direction_line();
      std::fputs("\tradius 1e+37\n", f);
      // VRML angles are in radians: a cone of 30 degrees is written as 0.523599.
      std::fprintf(f, "\tcutOffAngle %f\n", l->cone * 0.0174532925199433);
      std::fprintf(f, "\tbeamWidth %f\n", 0.0);
      attenuation_line();
      intensity_line();
      break;
    case 2:
      std::fputs("DirectionalLight {\n", f);
      color_line();
      direction_line();
      intensity_line();
      break;
    // Returning here instead of breaking avoids printing a closing brace for a node that was never
    // opened.
    default: return;
  }
  std::fputs("}\n", f);
}

void VRMLD_DrawLight(KWO_DS_CONTEXT *ctx, void *light, int, KWO_MSG_ERRSTATE *) {
  if (!light) return;
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  // The first light after a reset drops the white ambient default, so from then on ambient comes
  // only from ambient lights that are drawn.
  if (g_light_count == 0) {
    v->ambient[0] = v->ambient[1] = v->ambient[2] = 0.0f;
    v->ambient[3] = 1.0f;
  }
  ++g_light_count;
  // At most seven lights are written per count. An ambient light takes one of these places too,
  // and later lights still raise the count that VRMLD_SetLighting reads.
  if (g_light_count <= 7) VRMLD_WriteLight(ctx, static_cast<const VrmlLight *>(light));
}

// ---- transforms

void push_matrix_level() {
  if (g_level < kMaxLevel) {
    ++g_level;
    g_open[g_level] = 0;
  }
}

int VRMLD_PushMatrix(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {
  push_matrix_level();
  return 1;
}

int VRMLD_PopMatrix(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  // Outside a draw the level is -1, and returning early keeps it from being used as an index.
  if (g_level < 0) return 1;
  FILE *f = kwo_vrml::vc(ctx)->out;
  if (f)
    close_level(f, g_level);
  else
    g_open[g_level] = 0;
  --g_level;
  return 1;
}

// Leaves the node open on purpose: whatever is written next becomes its child until close_level
// runs for this level. field_line must be a complete line with its own newline.
void open_transform(FILE *f, const char *field_line) {
  std::fputs("Transform {\n", f);
  std::fputs(field_line, f);
  std::fputs("\tchildren [ \n", f);
  if (g_level >= 0) ++g_open[g_level];
}

// One matrix becomes up to three nested Transform nodes, and parts that are neutral are skipped,
// so an identity matrix writes nothing. The order matters: translation outermost, then scale, then
// rotation, matching a decomposition in which the scale is applied after the rotation.
void VRMLD_MultMatrix(KWO_DS_CONTEXT *ctx, const double *m) {
  FILE *f = kwo_vrml::vc(ctx)->out;
  if (!m || !f) return;
  float mf[16];
  for (int i = 0; i < 16; ++i) mf[i] = static_cast<float>(m[i]);
  float t[3], s[3], axis[3], angle;
  VRMLD_DecomposeMatrix(mf, t, s, axis, &angle);
  // Three float values at their widest take 47 characters each in %f form; with the field name,
  // blanks, newline and terminator the translation line needs 158 bytes.
  char line[160];
  if (t[0] != 0 || t[1] != 0 || t[2] != 0) {
    std::snprintf(line, sizeof line, "\ttranslation %f %f %f\n", t[0], t[1], t[2]);
    open_transform(f, line);
  }
  if (s[0] != 1 || s[1] != 1 || s[2] != 1) {
    std::snprintf(line, sizeof line, "\tscale %f %f %f\n", s[0], s[1], s[2]);
    open_transform(f, line);
  }
  if (angle != 0) {
    std::snprintf(line, sizeof line, "\trotation %f %f %f %f\n", axis[0], axis[1], axis[2], angle);
    open_transform(f, line);
  }
}

// ---- scene nodes

void VRMLD_WriteScene(KWO_DS_CONTEXT *ctx) {
  KWO_VRML_CONTEXT *v = kwo_vrml::vc(ctx);
  FILE *f = v->out;
  if (!f) return;
  const float *b = v->background;
  std::fputs("DEF KWO_BACKGROUND Background {\n", f);
  std::fprintf(f, "\tgroundColor [ %.4f %.4f %.4f ] \n", b[0], b[1], b[2]);
  std::fprintf(f, "\tskyColor [ %.4f %.4f %.4f ] \n", b[0], b[1], b[2]);
  std::fputs("}\n", f);
  const bool fog = v->fogNear != v->fogFar;
  if (fog) {
    std::fputs("DEF KWO_FOG Fog {\n", f);
    std::fputs("\tfogType \"LINEAR\"\n", f);
    std::fputs("\tvisibilityRange 1e+37\n", f);
    std::fprintf(f, "\tcolor [ %.4f %.4f %.4f ] \n", v->fogColor[0], v->fogColor[1], v->fogColor[2]);
    std::fputs("}\n", f);
  }
  std::fputs("DEF KWO_VIEW Viewpoint {\n", f);
  std::fprintf(f, "\tfieldOfView %f\n", ctx->viewAngle);
  std::fputs("\tposition 0 0 0\n", f);
  std::fputs("\torientation 0 0 1 0\n", f);
  std::fputs("\tdescription \"Default View\"\n", f);
  std::fputs("}\n", f);
  std::fputs("DEF KWO_NAVIGATION NavigationInfo {\n", f);
  // VRML viewers add a headlight by default, which would light the scene on top of the lights
  // written by this device.
  std::fputs("\theadlight FALSE\n", f);
  std::fputs("}\n", f);
  // These routes bind the background and navigation settings together with the viewpoint. The fog
  // route is written only with its node, as a ROUTE may not name an undefined node.
  std::fputs("ROUTE KWO_VIEW.isBound TO KWO_BACKGROUND.set_bind\n", f);
  std::fputs("ROUTE KWO_VIEW.isBound TO KWO_NAVIGATION.set_bind\n", f);
  if (fog) std::fputs("ROUTE KWO_VIEW.isBound TO KWO_FOG.set_bind\n", f);
}

// Always writes three floats, with z taken as 0 for 2D input. The input is read completely before
// out is written, so both may be the same array. The result is divided by w, except when w is 0,
// where the undivided values are given.
template <typename T> void transform_point(const T *p, int dims, float *out, const double *m) {
  const double x = p[0], y = p[1], z = dims == 3 ? static_cast<double>(p[2]) : 0.0;
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
  const double w = r[3];
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(w != 0 ? r[i] / w : r[i]);
}

}  // namespace

namespace kwo_vrml {

// Falls back to a static identity matrix when there is no manager or its stack is empty, so
// callers need no null check. Otherwise the pointer leads into the top stack entry and should not
// be kept across matrix calls.
const double *model_view(KWO_DS_CONTEXT *ctx) {
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
  if (!mm || !mm->modelView.top) return kIdentity;
  return mm->modelView.top->m;
}

void put_color_bytes(FILE *f, const UCHAR *rgb) {
  std::fprintf(f, "\t\t\t%.4f %.4f %.4f,\n", rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

void put_plain_appearance(KWO_VRML_CONTEXT *v) {
  FILE *f = v->out;
  const float *c = v->color;
  std::fputs("\tappearance Appearance {\n", f);
  std::fputs("\t\tmaterial Material {\n", f);
  std::fprintf(f, "\t\t\tdiffuseColor %.4f %.4f %.4f\n", c[0], c[1], c[2]);
  // Emissive repeats the diffuse colour so that the shape shows its colour even where no light
  // reaches it. The stream must be set, as this routine does not test it.
  std::fprintf(f, "\t\t\temissiveColor %.4f %.4f %.4f\n", c[0], c[1], c[2]);
  std::fputs("\t\t}\n", f);
  std::fputs("\t}\n", f);
}

void set_texture_state(KWO_VRML_CONTEXT *v, UCHAR *pixels, int32_t w, int32_t h, int32_t channels, int32_t owned,
                       int32_t padded) {
  // The old pixels are freed only when the context owns them and the new pointer differs, so
  // passing the same buffer again just updates its description. Passing null releases the texture
  // and clears the ownership flag.
  if (v->texture && v->textureOwned && v->texture != pixels) KWO_MemFreeErrstate(v->texture, "VRML texture");
  v->texture = pixels;
  v->textureWidth = w;
  v->textureHeight = h;
  v->textureChannels = channels;
  v->textureOwned = pixels ? owned : 0;
  v->texturePadded = padded;
}

void VRMLD_WritePixelTexture(KWO_VRML_CONTEXT *v) {
  if (!v->texture) return;
  FILE *f = v->out;
  const int32_t w = v->textureWidth, h = v->textureHeight, ch = v->textureChannels;
  std::fputs("\t\ttexture PixelTexture {\n", f);
  std::fprintf(f, "\t\t\timage %ld %ld %ld\n", static_cast<long>(w), static_cast<long>(h), static_cast<long>(ch));
  const float alpha = v->common.alpha;
  const int64_t n = static_cast<int64_t>(w) * h;
  int count = 0;
  for (int64_t p = 0; p < n; ++p) {
    const UCHAR *px = v->texture + p * ch;
    std::fputs(" 0x", f);
    for (int c = 0; c < ch; ++c) {
      UCHAR b = px[c];
      // With 2 or 4 channels the last one is alpha and is scaled by the context's alpha with
      // rounding: 255 at 0.5 gives 127.5 + 0.5 = 128, written as 80.
      if ((ch == 2 || ch == 4) && c == ch - 1) b = static_cast<UCHAR>(static_cast<int64_t>(b * alpha + 0.5) & 0xFF);
      std::fprintf(f, "%.2X", b);
    }
    // Counts the characters just written: three for the blank and 0x, two per channel. An RGB
    // pixel takes 9, so the line breaks after the eighth pixel, at 72.
    count += 2 * ch + 3;
    if (count > 70) {
      std::fputs("\n", f);
      count = 0;
    }
  }
  if (count != 0) std::fputs("\n", f);
  std::fputs("\t\t}\n", f);
}

// Returns a new buffer of 3 * n bytes that the caller must free, or null on failure. A missing
// table is thrown only if the lookup left an error code.
UCHAR *palette_to_rgb(KWO_DS_CONTEXT *ctx, const UCHAR *indices, int64_t n, const char *use, int action,
                      KWO_MSG_ERRSTATE *errstate) {
  kwo_ds::Errstate e(errstate);
  UCHAR *lut = nullptr;
  int32_t count = 0, must_free = 0;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &count, &must_free, MSG_SUPPRESS, e.es);
  if (!lut || count <= 0) {
    if (e.es->code) KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  auto *rgb = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(n) * 3, use, MSG_SUPPRESS, e.es));
  if (!rgb) {
    if (must_free) KWO_MemFree(lut);
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  for (int64_t i = 0; i < n; ++i) {
    // Indices past the end use the last entry. With a count of 16, index 200 becomes 15 and reads
    // entries 15, 31 and 47 for red, green and blue.
    const int32_t k = indices[i] < count ? indices[i] : count - 1;
    rgb[3 * i] = lut[k];
    rgb[3 * i + 1] = lut[count + k];
    rgb[3 * i + 2] = lut[2 * count + k];
  }
  if (must_free) KWO_MemFree(lut);
  return rgb;
}

// The record comes back zeroed without running a constructor, so it suits plain data only. Failure
// is thrown with the caller's action and gives null if the throw returns.
void *new_record(KWO_UMEMINT bytes, const char *use, int action, KWO_MSG_ERRSTATE *errstate) {
  kwo_ds::Errstate e(errstate);
  void *p = KWO_MemAllocErrstate(bytes, use, MSG_SUPPRESS, e.es);
  if (!p) {
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  std::memset(p, 0, bytes);
  return p;
}

}  // namespace kwo_vrml

extern "C" {

// Splits a column-stored matrix into translation, row lengths as scale, and one axis and angle.
// The result is nonzero if the matrix is projective or has a zero row; the outputs are filled in
// either way.
int VRMLD_DecomposeMatrix(const float *in, float translation[3], float scale[3], float axis[3], float *angle) {
  float m[16];
  std::memcpy(m, in, sizeof m);
  int projective = m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] == 0;
  // The divisor is a copy because the loop also divides m[15] itself; using the element directly
  // would change the divisor halfway.
  const float d = m[15] != 0 ? m[15] : 1.0f;
  for (float &e : m) e /= d;
  if (m[15] != 1.0f) projective = 1;
  translation[0] = m[12];
  translation[1] = m[13];
  translation[2] = m[14];
  // Rows of the upper 3x3 part, in column-order storage.
  float R[3][3];
  int zero_row = 0;
  for (int r = 0; r < 3; ++r) {
    const float row[3] = {m[r], m[4 + r], m[8 + r]};
    const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    scale[r] = len;
    if (len == 0) zero_row = 1;
    // A zero row is left as it is, since dividing by its length would give NaN.
    for (int c = 0; c < 3; ++c) R[r][c] = len != 0 ? row[c] / len : row[c];
  }
  // The trace of a rotation is 1 + 2 cos(angle). For a quarter turn about z it is 1, so the cosine
  // is 0 and the angle pi/2. Rounding can push the value slightly past 1 or -1, where acos gives
  // NaN, hence the clamps.
  double cosang = (static_cast<double>(R[0][0]) + R[1][1] + R[2][2] - 1.0) * 0.5;
  if (cosang > 1.0) cosang = 1.0;
  if (cosang < -1.0) cosang = -1.0;
  const double a = std::acos(cosang);
  *angle = static_cast<float>(a);
  axis[0] = 0;
  axis[1] = 0;
  axis[2] = 1;
  if (*angle != 0) {
    const double s = std::sin(a);
    if (s != 0) {
      // The axis comes from the antisymmetric part of the rotation. For the quarter turn about z,
      // R[1][0] is 1 and R[0][1] is -1, so z becomes 2 / 2 = 1. With no rotation the default z
      // axis stays.
      axis[0] = static_cast<float>((R[2][1] - R[1][2]) / (2 * s));
      axis[1] = static_cast<float>((R[0][2] - R[2][0]) / (2 * s));
      axis[2] = static_cast<float>((R[1][0] - R[0][1]) / (2 * s));
    }
  }
  return projective || zero_row;
}

void KWO_DSTransformPoint2D(const float *p, float *out, const double *m) { transform_point(p, 2, out, m); }
void KWO_DSTransformPoint3D(const float *p, float *out, const double *m) { transform_point(p, 3, out, m); }
void KWO_DSTransformPoint2D_d(const double *p, float *out, const double *m) { transform_point(p, 2, out, m); }
void KWO_DSTransformPoint3D_d(const double *p, float *out, const double *m) { transform_point(p, 3, out, m); }

// Takes ownership of the given table: it is freed on success and on allocation failure alike, so
// the caller must go on with the returned pointer only. Slots not replaced below keep the
// functions of the given table.
DIST *KWO_DS_VRMLInit(DIST *given) {
  if (!given) return nullptr;
  auto *r = static_cast<KWO_DS_VRML_DIST *>(
      KWO_MemAllocErrstate(sizeof(KWO_DS_VRML_DIST), kTableUse, MSG_SUPPRESS, nullptr));
  if (!r) {
    KWO_MemFreeErrstate(given, kTableUse);
    return nullptr;
  }
  std::memset(r, 0, sizeof *r);
  std::memcpy(&r->dist, given, sizeof(DIST));
  KWO_MemFreeErrstate(given, kTableUse);
  DIST *t = &r->dist;
  // The two texture functions are saved while the copied table still holds the given ones, before
  // install_geometry receives it.
  r->savedCreateTexture = t->CreateTexture;
  r->savedSetTexture = t->SetTexture;
  t->GetIdentification = VRMLD_GetIdentification;
  t->CreateContext = VRMLD_CreateContext;
  t->DestroyContext = VRMLD_DestroyContext;
  t->CreateDrawable = VRMLD_CreateDrawable;
  t->DestroyDrawable = [](KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {};
  // Matrix resets and projection setup write nothing to the file, so these slots get empty
  // functions instead of the inherited ones.
  t->ResetModelView = nothing;
  t->EndView = nothing;
  t->ResetProjection = nothing;
  t->SetFrustum = nothing6;
  t->SetOrtho = nothing6;
  t->Clear = VRMLD_Clear;
  t->Present = VRMLD_WriteScene;
  t->GetMaxDrawableSize = VRMLD_GetMaxDrawableSize;
  t->GetDrawableRect = VRMLD_GetDrawableRect;
  t->SetDrawableSize = VRMLD_SetDrawableSize;
  t->GetDeviceInfo = VRMLD_GetDeviceInfo;
  t->SetDeviceParameter = VRMLD_SetDeviceParameter;
  t->BeginUse = VRMLD_BeginUse;
  t->EndUse = VRMLD_EndUse;
  t->BeginProjection = VRMLD_ResetLightCount;
  t->CreateAmbientLight = VRMLD_CreateAmbientLight;
  t->CreateDirectedLight = VRMLD_CreateDirectedLight;
  t->CreatePointLight = VRMLD_CreatePointLight;
  t->CreateSpotLight = VRMLD_CreateSpotLight;
  t->DestroyLight = VRMLD_DestroyLight;
  t->DrawLight = VRMLD_DrawLight;
  t->SetLighting = VRMLD_SetLighting;
  t->SetMaterial = VRMLD_SetMaterial;
  t->SetColor = VRMLD_SetColor;
  t->SetPrimitiveClass = VRMLD_SetPrimitiveClass;
  t->SetShading = VRMLD_SetShading;
  t->SetCulling = VRMLD_SetCulling;
  t->SetDepthCue = VRMLD_SetDepthCue;
  t->MultMatrix = VRMLD_MultMatrix;
  t->PopMatrix = VRMLD_PopMatrix;
  t->PushMatrix = VRMLD_PushMatrix;
  t->DrawText = kwo_vrml::VRMLD_DrawText;
  kwo_vrml::install_geometry(t);
  return t;
}

}  // extern "C"
