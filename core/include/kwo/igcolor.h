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

KWO_END_DECLS

#endif
