// The plug-in's draw routines over the card: which context has which card
// record, and the slots that take buffer objects.
#pragma once
#include "gl_card.h"
#include "gl_int.h"

// The card record from a window's capabilities (test switches applied).
void gl_card_fill(KwoGLCard *card, KWO_GL_CAPS *caps);
// The card routines into the GL device table (after the context slots).
void gl_install_card(DIST *t);
// Polygon and polyline caches with buffer objects beside the common ones.
void gl_install_buffered_draws(DIST *t);
// KWO_GL_TEST_REPORT=1 names on stderr the draws that took a path of the
// card's own ("GL buffered polygons"): tests prove the path was taken, the
// pictures alone cannot.
void gl_test_report(const char *what);
// Polygon caches that keep the graphic's attribute and multitexture lists,
// and the immediate draw's additions (attributes, extra units, fans).
void gl_install_polygon_draws(DIST *t);
// The extra texture units of a polygon cache this draw sends (units 0 to
// kGlMaxExtraUnits - 1 below GL_MAX_TEXTURE_UNITS with enough coordinates).
constexpr int32_t kGlMaxExtraUnits = 64;
int32_t gl_polygon_extra_units(KWO_DS_CONTEXT *ctx, KwoGLCard *card, const void *cache);
// The key of the data object a polygon cache draws (0: none).
uint32_t gl_polygon_data_key(const void *cache);
// Images whose shader or filter chain runs on the card (the pyramid tile
// walk's entries go into choices).
struct SwrCardChoices;
void gl_install_image_draws(DIST *t, SwrCardChoices *choices);
// DrawPolyline without the common stroke rule, sending vertex attributes
// (before the card routines),
// and the plug-in's stroked lines in front of the buffered draw (after them).
void gl_install_plain_lines(DIST *t);
void gl_install_stroked_lines(DIST *t);
// Text that is never captured, its texture wrap by the context's GL
// version, and bit-mask fill patterns read least significant bit first.
void gl_install_text_and_patterns(DIST *t);
