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
// Images whose shader or filter chain runs on the card (the pyramid tile
// walk's entries go into choices).
struct SwrCardChoices;
void gl_install_image_draws(DIST *t, SwrCardChoices *choices);
