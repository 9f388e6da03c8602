/* A region of a window object's picture produced into a host's device
 * context (the draw widget's host paints a part of it). */
#ifndef KWO_OG_HOSTREGION_H
#define KWO_OG_HOSTREGION_H

#include "kwo/ds_emf.h"

KWO_BEGIN_DECLS

/* rect = {x, y, width, height}. The window's GRAPHICS_TREE (a live, shown
 * view, scene or view group) is drawn as vector output into a temporary
 * buffer of the rectangle's size, and the host record receives the page as
 * an enhanced metafile meant for that rectangle. 1 when drawn, 0 when there
 * is nothing to draw; failures are raised. */
KWO_EXPORT int KWO_igSrcDestImageRegion(KWO_HEAPVAR *window, KWO_DS_HOST_DC *host, const int32_t rect[4]);

KWO_END_DECLS

#endif
