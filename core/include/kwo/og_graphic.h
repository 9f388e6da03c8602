/* KWOgrGraphic: the common part of every drawable atom (lights, the data
 * primitives, text, axes and the rest). Each atom class runs these steps as
 * part of its own INIT, SETPROPERTY, GETPROPERTY, RESTORE and CLEANUP, and
 * draws through KWO_GrGraphicDraw, which calls its DRAWSELF. */
#ifndef KWO_OG_GRAPHIC_H
#define KWO_OG_GRAPHIC_H

#include "kwo/devservices.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* GRAPHICFLAGS bits. */
enum { IG_GRAPHIC_DIRTY = 0x4, IG_GRAPHIC_READY = 0x8, IG_GRAPHIC_DATA_DIRTY = 0x10 };

/* The common keywords (ALPHA_CHANNEL, CLIP_PLANES, COLOR, DEPTH_TEST_*,
 * PALETTE, SHADER, [XYZ]COORD_CONV, [XYZ]RANGE) for the tables of the atom
 * classes; the component's keywords come from igComponentProps. */
KWO_EXPORT const KWO_OG_PROP *KWO_igGraphicProps(void);
/* The common INIT: 1 on success; on failure the graphic is cleaned up, the
 * error raised with the action and 0 answered. */
KWO_EXPORT int KWO_igGraphicInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate);
/* The common SETPROPERTY; init 1 during INIT (marks the graphic dirty and
 * skips the component's step). Refusals are collected in the call. */
KWO_EXPORT void KWO_igGraphicSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action,
                                         KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_igGraphicGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action,
                                         KWO_MSG_ERRSTATE *errstate);
/* The ALL tags of the common part, in their order (ends with null). */
KWO_EXPORT const char *const *KWO_igGraphicAllTags(void);
/* The common RESTORE upgrade of a graphic read from a save file; answers 1. */
KWO_EXPORT int KWO_igGraphicRestore(KWO_HEAPVAR *self, int cleaning_up, int action, KWO_MSG_ERRSTATE *errstate);
/* The common CLEANUP (COLOR and CLIP_PLANES data, the data object, the
 * vertex-attribute and multi-texture lists, then the component); 1 or 0. */
KWO_EXPORT int KWO_igGraphicCleanup(KWO_HEAPVAR *self, int action, KWO_MSG_ERRSTATE *errstate);
/* The CLEANUP method: the graphic's caches on every destination, then the
 * common CLEANUP with a long jump. */
KWO_EXPORT void KWO_GrGraphicCleanup(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_EXPORT void KWO_igGraphicSetDirty(KWO_HEAPVAR *self, int on);
KWO_EXPORT int igGraphicGetDirty(KWO_HEAPVAR *self);
KWO_EXPORT void igGraphicSetDataDirty(KWO_HEAPVAR *self, int on);
KWO_EXPORT int igGraphicGetDataDirty(KWO_HEAPVAR *self);
KWO_EXPORT void igGraphicSetReady(KWO_HEAPVAR *self, int on);
KWO_EXPORT int igGraphicGetReady(KWO_HEAPVAR *self);
KWO_EXPORT void igGraphicSetXYZRange(KWO_HEAPVAR *self, double xmin, double xmax, double ymin, double ymax,
                                     double zmin, double zmax);
KWO_EXPORT void igGraphicCopyXYZRange(KWO_HEAPVAR *self, KWO_HEAPVAR *from);
/* The variable the COLOR heap pointer holds, or null. */
KWO_EXPORT KWO_VARIABLE *igGraphicGetColorVar(KWO_HEAPVAR *self);

/* Drawing: the generic DRAW of an atom (device state from the common
 * properties, then the class's DRAWSELF through the guarded call). */
KWO_EXPORT void KWO_GrGraphicDraw(KWO_HEAPVAR *self, KWO_HEAPVAR *dest, KWO_HEAPVAR *view);
/* The composite transform of an object (4x4, rows are points): a model's
 * own TRANSFORM, or a graphic's coordinate conversion once it is ready,
 * times every model TRANSFORM up the tree, stopping below top (0: to the
 * root), then the eye translation of view when one is given. path/path_len:
 * the alias path of a draw (the last entry nearest the object), followed
 * where it holds the object; entries left over are -915. Answers 1. */
KWO_EXPORT int KWO_igGraphicGetCTM(KWO_HEAPVAR *self, KWO_HEAPVAR *view, KWO_HVID top, double ctm[16],
                                   const KWO_HVID *path, int path_len);
/* The first KWOgrView above an object (path first, else PARENT), or null. */
KWO_EXPORT KWO_HEAPVAR *igFindParentView(KWO_HEAPVAR *object, const KWO_HVID *path, int path_len);
/* The projection of a view on a destination (row-vector form), which
 * GETCTM with DESTINATION applies: the view's own unless a test installs
 * another (null puts the view's back). Answers the previous one. */
typedef void (*igViewProjMatFn)(KWO_HEAPVAR *view, KWO_HEAPVAR *dest, int unclipped, double out[16]);
KWO_EXPORT igViewProjMatFn igGraphicSetViewProjMat(igViewProjMatFn fn);

/* The data range of a model's children (recursively; DATA: through their
 * GetDataXYZRange; unless no_transform, through the model's TRANSFORM):
 * 1 when a child contributed, else 0 with zero ranges. */
KWO_EXPORT int igModelGetXYZRange(KWO_HEAPVAR *model, double xrange[2], double yrange[2], double zrange[2], int data,
                                  int no_transform);

/* Shaders around a draw: ACTIVATE of a shader or of each shader of a filter
 * chain; *handled is 1 when the drawing was taken over (then deactivate). */
KWO_EXPORT void igShaderActivate(KWO_HVID shader, KWO_VARIABLE *dest, int *handled);
KWO_EXPORT void igShaderDeactivate(KWO_HVID shader, KWO_VARIABLE *dest);

/* Lists of named values (KWOGRSHADER_VARIABLE nodes, newest first): the
 * node of a name (exact bytes) or 0; freeing a whole list; marking it
 * exempt from collection again after a restore. */
KWO_EXPORT KWO_HVID igVariableListFind(KWO_HVID head, const char *name);
KWO_EXPORT void igVariableListFree(KWO_HVID head);
KWO_EXPORT void igVariableListExempt(KWO_HVID head);
/* Stores a copy of value under name (replacing the value of an existing
 * node); copies a name's value into out (undefined when absent). */
KWO_EXPORT void igVariableListStore(KWO_HVID *head, const char *name, KWO_VARIABLE *value);
KWO_EXPORT void igVariableListFetch(KWO_HVID head, const char *name, KWO_VARIABLE *out);

KWO_END_DECLS

#endif
