// The software renderer's parts and what they share. Each part installs its
// slots into a device table made by KWO_DS_MesaInit; every slot reaches
// OpenGL through the back end's entry-point table.
#pragma once
#include "kwo/devservices.h"
#include "swrender/kwo_gl.h"

// The entry points of the back end this renderer was built for (libkwo:
// OSMesa). Only valid once KWO_DS_MesaInit has succeeded.
const KwoGL &swr_gl();

// Slot installers, one per part of the renderer.
void swr_install_polygons(DIST *t);  // polygon caches, filled polygons, outlines
void swr_install_lights(DIST *t);    // lights and material
void swr_install_select(DIST *t);    // selection mode, pick matrix, name stack
void swr_install_polylines(DIST *t); // polyline caches and plain line drawing
void swr_install_images(DIST *t);    // textures, image caches and image drawing
void swr_install_text(DIST *t);      // text drawing
// The texture wrap of text drawn as a texture, asked per draw (a context
// without OpenGL 1.2 has no GL_CLAMP_TO_EDGE); null restores the edge clamp.
using SwrTextWrapFn = GLint (*)(const KWO_DS_CONTEXT *ctx);
void swr_text_set_wrap(SwrTextWrapFn wrap);

// Grows the vector-output handle table by 10 when full; the index of the new
// entry, or -1 (nothing changed) when no room could be had.
void swr_install_instances(DIST *t); // kept instances from the table's own slots
void swr_install_images(DIST *t);
void swr_install_feedback(DIST *t);  // vector capture: feedback mode and the vector-file slots    // textures, image caches and image drawing
