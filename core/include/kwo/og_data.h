/* Data objects and filter chains: vertex data that several graphics share
 * through one KWOgrData object, and the ordered shaders of a
 * KWOgrFilterChain. */
#ifndef KWO_OG_DATA_H
#define KWO_OG_DATA_H

#include "kwo/types.h"
#include "kwo/heap.h"

KWO_BEGIN_DECLS

/* ---- Graphic side: the data object of GRAPHIC_DATA_OBJECT ---- */

/* Stores value as the graphic's data (moved when move is set): into the data
 * object it has, its other users marked changed, or into a new one. Answers
 * the heap id of the data (PDATA). */
KWO_EXPORT KWO_HVID igGraphicSetData(KWO_HEAPVAR *graphic, KWO_VARIABLE *value, int move);
/* Always a new data object, the graphic first leaving its previous one. */
KWO_EXPORT KWO_HVID igGraphicNewData(KWO_HEAPVAR *graphic, KWO_VARIABLE *value, int move);
/* The graphic uses the data of other (-808 when other has none). */
KWO_EXPORT KWO_HVID igGraphicShareData(KWO_HEAPVAR *graphic, KWO_HEAPVAR *other);
/* Every other user of the graphic's data is marked changed. */
KWO_EXPORT void igGraphicNotifyDataSharers(KWO_HEAPVAR *graphic);
/* Marks a user changed: dirty (its device caches are dropped at its next
 * draw) and data-dirty. The one place where this subsystem marks caches. */
KWO_EXPORT void igDataMarkUserDirty(KWO_HEAPVAR *graphic);

/* ---- Data-object side ---- */

/* The graphic leaves the data object; the last one to leave deletes it. */
KWO_EXPORT void igDataRemoveGraphic(KWO_HVID data, KWO_HVID graphic);
KWO_EXPORT int igDataInit(KWO_HEAPVAR *data, KWO_VARIABLE *value, int move, int action,
                          KWO_MSG_ERRSTATE *errstate);
/* Enters a user without a counted reference; answers PDATA. */
KWO_EXPORT KWO_HVID igDataAddGraphic(KWO_HVID data, KWO_HVID graphic);
/* Replaces the data (PDATA keeps its id); users other than skip are marked. */
KWO_EXPORT void igDataStore(KWO_HVID data, KWO_HVID skip, KWO_VARIABLE *value, int move);
KWO_EXPORT void igDataNotifyUsers(KWO_HEAPVAR *data, KWO_HVID skip);
KWO_EXPORT KWO_HVID igDataGetDataId(KWO_HVID data);
KWO_EXPORT int igDataCleanup(KWO_HEAPVAR *data, int action, KWO_MSG_ERRSTATE *errstate);

/* ---- Filter chains ---- */

/* A new KWOgrFilterChain object, not yet initialised. */
KWO_EXPORT KWO_HEAPVAR *igFilterChainCreate(void);
/* The chain's INIT; FORCE_FILTER applied when given. 1, or a long jump. */
KWO_EXPORT int igFilterChainInit(KWO_HEAPVAR *chain, void *unused1, void *unused2, KWO_LONG force_filter,
                                 int force_given);

KWO_END_DECLS

#endif
