// TrueType text for direct graphics: font selection and the text drawer
// that fills glyph triangles through the device's Polyfill.
#pragma once
#include "kwo/dgraphics.h"

extern "C" {
// Draws one line of text (with "!" commands) at pos in normal coordinates;
// answers its width in normal x units.
KWO_EXPORT double tt_gr1Text(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s);
}
