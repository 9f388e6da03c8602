/* Image processing services the core exports to modules and hosts. */
#ifndef KWO_IMAGE_H
#define KWO_IMAGE_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Sets the outer `width` index positions at both ends of every dimension of
 * the array to zero (all bits clear), in place. A dimension smaller than the
 * width is refused with KWO_M_MEDIAN_WIDBAD before anything changes; element
 * lengths other than 1, 2, 4 and 8 bytes are an internal error. A width of 0
 * or less changes nothing. */
KWO_EXPORT void KWO_zero_edges(KWO_ARRAY *arr, int width);

KWO_END_DECLS

#endif
