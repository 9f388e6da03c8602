/* Views, view groups and scenes: the pixel viewport of a view on a
 * destination, its view volume and projection, the view set-up of a draw,
 * and the viewport union of a view group. Rectangles are x, y, width,
 * height with y up from the bottom of the drawable. */
#ifndef KWO_OG_VIEW_H
#define KWO_OG_VIEW_H

#include "kwo/devservices.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* The view's pixel viewport on the destination; full asks for the view's
 * own viewport while the draw is banded (else the current band). */
KWO_EXPORT void KWO_igViewGetViewport(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, float out[4], int full);
/* The projection matrix (row-vector form); unclipped 1 for the whole view
 * volume, 0 for the part inside the clipped viewport of a draw. */
KWO_EXPORT void KWO_igViewGetProjMat(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, double m[16], int unclipped);
/* left, right, bottom, top, near, far of the view volume. */
KWO_EXPORT void igViewGetVolume(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, double vol[6], int unclipped);
/* ZCLIP [a, a] becomes [1, -1]; EYE x and y follow the VIEW centre unless
 * CENTER set them. */
KWO_EXPORT void igViewUpdateEye(KWO_HEAPVAR *view);
KWO_EXPORT int igViewIsVisible(KWO_HEAPVAR *view, KWO_HEAPVAR *dest);
/* The device set-up of a view draw; clipped gets the clipped viewport.
 * Answers 1 when it switched the device table to the double-precision
 * model-view (PRECISION 1): the caller puts it back with
 * KWO_DS_EndManagedModelView, also when an error unwinds. */
KWO_EXPORT int igViewSetup(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, float clipped[4]);
KWO_EXPORT void igViewGroupGetViewportUnion(KWO_HEAPVAR *group, KWO_HEAPVAR *dest, float out[4]);
/* (erase, clear depth) of a scene about to be drawn on the destination. */
KWO_EXPORT void igSceneEraseNeeded(KWO_HEAPVAR *scene, KWO_HEAPVAR *dest, int *erase, int *clear_depth);

KWO_END_DECLS

#endif
