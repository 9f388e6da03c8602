// Lights and material of the software renderer: the light cache record and
// the process-wide lighting state that every context shares.
#pragma once
#include <cstdint>

#include "kwo/devservices.h"
#include "swrender/swr.h"

struct SwrLight {
  int32_t kind;         // 0 ambient, 1 positional, 2 directional, 3 spot
  double position[4];   // w 0 for directional lights (x, y, z towards the light)
  float attenuation[3]; // constant, linear, quadratic
  float light_color[3]; // colour bytes / 255 times the intensity
  float spot_direction[3];
  float spot_cone;      // full cone angle in degrees
  float spot_focus;     // spot exponent
  int32_t light_index;  // OpenGL light asked for: -1 any (always for ambient), 0 to 7 that one
};

struct SwrLightingState {
  int32_t lights_in_use;  // lights drawn since the last ResetLights, at most 8
  int32_t lighting_mode;  // 0 two-sided, 1 one-sided, 2 disabled
  int32_t index_ambient;
  int32_t index_diffuse;
};

// One state per process, interpreter thread only.
SwrLightingState &swr_lighting_state();

// Sets up OpenGL light id from the record (for an ambient light: the model's
// ambient colour) and enables it.
void swr_apply_light(KWO_DS_CONTEXT *ctx, const SwrLight *l, GLenum id);

// The colour an indexed context shows for a colour index: its colour-table
// entry when the index map lets the index through. False when nothing is to
// be sent (index at or past the map's count, or past the table).
bool swr_index_rgb(KWO_DS_CONTEXT *ctx, int32_t index, UCHAR rgb[3]);
