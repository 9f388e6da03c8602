/* The colour record in which a colour or a list of colours travels from a
 * graphic's property to the destination and the renderers. Filled in the
 * caller's own storage; the layout is shared with loadable renderers. */
#ifndef KWO_IGCOLOR_H
#define KWO_IGCOLOR_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

#define IG_COLOR_INDEX 0x1 /* colour index(es): one byte a colour */
#define IG_COLOR_ALPHA 0x2 /* four bytes a colour: red, green, blue, alpha */
#define IG_COLOR_OWNED 0x4 /* the colour array belongs to the record's maker */

typedef struct {
  uint32_t flags;
  int32_t count; /* 0: one colour held in `color`; else the colours at `colors` */
  union {
    UCHAR color[4]; /* red, green, blue, alpha; an index in the first byte */
    UCHAR *colors;  /* 1, 3 or 4 bytes a colour */
  };
} igColor;

#ifdef __cplusplus
static_assert(sizeof(igColor) == 8 + sizeof(void *), "igColor layout");
#endif

/* ---- Colour values and colour records ----
 * A colour value held by an object is BYTE: a scalar index, a 3- or
 * 4-element vector (RGB or RGBA), n indexes, or [1, n], [3, n] or [4, n].
 * An error flag and error state pair collects refusals: a refusal while the
 * flag is set first prints the pending one as information; a null flag or
 * state uses one of the callee's own. */

/* Fills rec from a BYTE colour value (single: a vector is one colour);
 * anything else is -558 with a long jump. */
KWO_EXPORT void KWO_igInitColorFromVPTR(igColor *rec, KWO_VARIABLE *color, int single);
/* A pointer heap variable holding one colour (no value or a negative scalar:
 * white, or black when default_black is set); 0 after a message with the
 * action. */
KWO_EXPORT KWO_HVID KWO_igMakeSingleColorPtr(KWO_VARIABLE *value, int default_black, int action,
                                             KWO_MSG_ERRSTATE *errstate);
/* A pointer heap variable holding a colour array; 0 after recording why. */
KWO_EXPORT KWO_HVID igMakeColorArrayPtr(KWO_VARIABLE *value, int *error_flag, KWO_MSG_ERRSTATE *errstate);
/* The same, the old heap variable deleted once the new value is accepted. */
KWO_EXPORT KWO_HVID igChangeColorArrayPtr(KWO_HVID old_id, KWO_VARIABLE *value, int *error_flag,
                                          KWO_MSG_ERRSTATE *errstate);
/* A pointer heap variable holding zeroed colours for n colours with the
 * channels of an existing colour; 0 when that colour has no usable shape. */
KWO_EXPORT KWO_HVID igMakeColorArrayLike(KWO_HVID color_id, int vector, KWO_MEMINT n);
/* Colour i (cycling) of a colour value, read into rec and stored from rec. */
KWO_EXPORT void igGetColorArrayElement(igColor *rec, KWO_VARIABLE *color, KWO_MEMINT i, int vector);
KWO_EXPORT void igSetColorArrayElement(const igColor *rec, KWO_VARIABLE *color, KWO_MEMINT i, int vector);
/* out = c0 + (c1 - c0) t per channel; indexes switch at t > 0.5. */
KWO_EXPORT void igInterpolateColor(const igColor *c0, double t, const igColor *c1, igColor *out);

KWO_END_DECLS

#endif
