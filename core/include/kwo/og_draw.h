/* The draw traversal: the guarded method call every level of a scene tree
 * uses for DRAW and DRAWSELF, the alias path kept while a tree is drawn, and
 * the draw set-up and band loop shared by DRAW, SELECT and region renders. */
#ifndef KWO_OG_DRAW_H
#define KWO_OG_DRAW_H

#include "kwo/devservices.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* Device-context flag bits of a draw. */
enum {
  IG_DRAW_LIGHTING_PASS = 0x20,
  IG_DRAW_DRAWING = 0x40,
  IG_DRAW_SELECTING = 0x80,
  IG_DRAW_BANDING = 0x100,
  IG_DRAW_COLOR_LOCKED = 0x200,
  IG_DRAW_ABORTED = 0x400,
  IG_DRAW_ERROR_PENDING = 0x800,
  IG_DRAW_FEEDBACK = 0x1000,
  IG_DRAW_INSTANCE = 0x2000
};

/* Calls a DRAW or DRAWSELF method (at most three positional arguments). A
 * failure inside it is caught here: bits 0x400 and 0x800 and the error code
 * are noted in the device context and the answer is 1; 0 when the method
 * returned. The draw raises the noted error once the device is released. */
KWO_EXPORT int igCallDrawMethod(KWO_DS_CONTEXT *dev, int action, KWO_IDENT *method, KWO_HEAPVAR *object,
                                KWO_VARIABLE **result, int argc, KWO_VARIABLE *argv[], char *argk, void *w1, int w2);
/* The same with the method named by a string. */
KWO_EXPORT int igCallDrawMethodByName(KWO_DS_CONTEXT *dev, int action, const char *method, KWO_HEAPVAR *object,
                                      KWO_VARIABLE **result, int argc, KWO_VARIABLE *argv[], char *argk);
/* Raises the error noted by igCallDrawMethod (bit 0x800), clearing it; does
 * nothing when none is pending. */
KWO_EXPORT void igDrawRaisePending(KWO_DS_CONTEXT *dev);

/* Pushes an id (id not 0), pops (id 0), or empties and frees the path (id 0
 * with reset). */
KWO_EXPORT void igDeviceAliasPath(KWO_DS_CONTEXT *dev, KWO_HVID id, int reset, int action, KWO_MSG_ERRSTATE *errstate);

/* Sets a draw up on a destination for a picture (scene, view or view
 * group): band arithmetic on a banding device, make current, feedback
 * capture. 1, or 0 after a message with the action. */
KWO_EXPORT int igSrcDestBeginDraw(KWO_HEAPVAR *dest, KWO_HEAPVAR *picture, int action, KWO_MSG_ERRSTATE *errstate);
/* Moves to the next band: 0 while another band must be drawn, 1 when the
 * draw is complete (the alias path is emptied then). */
KWO_EXPORT int igSrcDestNextBand(KWO_HEAPVAR *dest, KWO_HEAPVAR *picture, int action, KWO_MSG_ERRSTATE *errstate);
/* The Clear slot (rect: x, y, width, height) and the Present slot of a
 * destination; nothing when it has no device. */
KWO_EXPORT void igSrcDestClear(KWO_HEAPVAR *dest, const int32_t rect[4], int32_t flag);
KWO_EXPORT void KWO_igSrcDestCallDist(KWO_HEAPVAR *dest);

/* The guard DRAW, ERASE and SELECT of a destination run under: 1 when the
 * routine may go on (leave it with igSrcDestRecursionLeave), 0 after the
 * recursion message when one of them is already running. */
KWO_EXPORT int igSrcDestRecursionEnter(const char *routine);
KWO_EXPORT void igSrcDestRecursionLeave(void);

/* A printer's draw hook (on 1 before the bands, 0 after). */
typedef void (*igSrcDestPrinterHook)(KWO_HEAPVAR *printer, int on);
KWO_EXPORT igSrcDestPrinterHook igSrcDestSetPrinterHook(igSrcDestPrinterHook fn);

/* Draws the visible children of a container on the destination (args: the
 * destination first, then what follows it), lights only in the lighting
 * pass; alias nodes push the container on the alias path. */
/* KWOGRSRCDEST::DRAW, for the destinations that wrap it (files opened
 * around the draw). */
KWO_EXPORT void igSrcDestDrawMethod(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_EXPORT int igContainerDrawChildren(KWO_HEAPVAR *container, int argc, KWO_VARIABLE *argv[], char *argk);

KWO_END_DECLS

#endif
