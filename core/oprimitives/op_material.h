// Keyword steps of the lit primitives (polygon and surface): single colours,
// materials and their defaults, shading range, shininess, thickness and
// counted object references, and the colour word a draw sends.
#pragma once

#include "kwo/oprimitives.h"

namespace op_mat {

// A single colour (BOTTOM, AMBIENT, ...) replacing the field of the tag.
int set_single_color(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call);
// A material colour: UNDEFINED leaves it alone.
int set_material(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call);
// BOTTOM: an array sets BTMCOLOR, a scalar removes it.
int set_bottom(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call);
// SHADE_RANGE (exactly 2 values into SHADERANGE), SHININESS (0..128, the
// stored value again passes untested), THICK (clamped to 0..10).
int set_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call);
KWO_VARIABLE *get_shade_range(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);
int set_shininess(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call);
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *call);
// A counted object reference: an object, or a null reference or 0 for none.
int set_objref(KWO_HVID *field, const char *kw, KWO_VARIABLE *v, KWO_OG_CALL *call);
// Black AMBIENT, DIFFUSE and EMISSION and a white SPECULAR where unset;
// 0 (recorded in the call when there is one) when a colour cannot be made.
int default_materials(KWO_HEAPVAR *s, KWO_OG_CALL *call);
// The property descriptors of the materials and SHININESS.
void register_materials(KWO_HEAPVAR *s, int advanced);
// The colour word of a single-colour field, or of the value it holds.
uint32_t color_word(KWO_HVID id);
uint32_t color_word_of(KWO_VARIABLE *held);

}  // namespace op_mat
