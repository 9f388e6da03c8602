// Lights in the plug-in: a light may ask for one of OpenGL's eight lights
// (LIGHT_INDEX); the others take the lowest one not yet taken in the view.
// The records and the OpenGL set-up are the common renderer's.
#include <cstring>

#include "gl_int.h"
#include "swrender/swr.h"
#include "swrender/swr_light.h"

namespace {

constexpr int kMaxLights = 8;
// Which OpenGL lights the view has given out; with the common lighting
// state's count of lights drawn. Interpreter thread only.
bool g_in_use[kMaxLights] = {};

void draw_light(KWO_DS_CONTEXT *ctx, void *light, int, KWO_MSG_ERRSTATE *) {
  const auto *l = static_cast<const SwrLight *>(light);
  if (!l) return;
  SwrLightingState &state = swr_lighting_state();
  if (state.lights_in_use == 0) {
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    swr_gl().LightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  }
  if (state.lights_in_use >= kMaxLights) return;  // a ninth light is skipped
  int index = l->light_index;
  if (index < -1 || index >= kMaxLights) index = -1;  // the record came from elsewhere: any light
  if (index == -1) {
    while (++index < kMaxLights && g_in_use[index]) {
    }
    if (index == kMaxLights) return;  // all eight taken
  }
  if (l->kind != 0) g_in_use[index] = true;
  swr_apply_light(ctx, l, GL_LIGHT0 + index);
  ++state.lights_in_use;
}

void reset_lights(KWO_DS_CONTEXT *) {
  const KwoGL &gl = swr_gl();
  for (int i = 0; i < kMaxLights; ++i) gl.Disable(GL_LIGHT0 + i);
  std::memset(g_in_use, 0, sizeof g_in_use);
  swr_lighting_state().lights_in_use = 0;
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
}

}  // namespace

void gl_install_lights(DIST *t) {
  t->DrawLight = draw_light;
  t->ResetLights = reset_lights;
}
