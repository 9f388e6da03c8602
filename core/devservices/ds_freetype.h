// The FreeType text path: the library and its faces, shared by every font
// object; runs measured for the device text layout; a laid-out text
// rendered into a luminance-alpha image on a textured quad.
#pragma once
#include "kwo/ds_polygon.h"
#include "kwo/ds_text.h"

extern "C" {
// One more user of the library (made at the first); the last release frees
// every face and the library. Shutdown forgets all users (session reset).
KWO_EXPORT int KWO_FreeTypeAcquire(void);
KWO_EXPORT int KWO_ftRelease(void);
KWO_EXPORT void KWO_ftShutdown(void);
// Counts the libraries made in this process: a layout made under another
// one holds faces that are gone.
KWO_EXPORT uint32_t KWO_ftGeneration(void);
// Users of the library and faces open, for tests.
KWO_EXPORT int KWO_ftUsers(void);
KWO_EXPORT int KWO_ftFaceCount(void);
// The face of a font name (opened once, names compared ignoring case), or
// NULL after a message.
KWO_EXPORT void *KWO_ftFaceForName(const char *name);
KWO_EXPORT void KWO_ftStringExtent(void *face, const char *text, int32_t length, int kerning, KWO_TEXT_EXTENT *out);
// Renders the text into a texture and a quad in the text record; flags:
// 0x400 fill background, 0x800 kerning; fill: the background colour or NULL.
struct KWO_FT_RENDER_OPTIONS {
  int32_t flags;
  const unsigned char *fill; /* RGB, or NULL for the destination's background */
  int32_t selection_start, selection_length, draw_cursor;
};
// A polygon record of one quad (connectivity 4, 0, 1, 2, 3) over four
// vertices of vpv coordinates, with optional texture coordinates.
KWO_EXPORT void KWO_DSQuadPolygon(KWO_DS_POLYGON *poly, const float *verts, int32_t vpv, const int32_t conn[5],
                                  const float *tex);
KWO_EXPORT int ftRenderText(KWO_DS_CONTEXT *ctx, KWO_DS_TEXT_CACHE *text, const KWO_FT_RENDER_OPTIONS *opts,
                            float size, int action, KWO_MSG_ERRSTATE *errstate);
}
