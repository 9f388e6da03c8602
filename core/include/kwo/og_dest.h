/* Object-graphics destinations: the KWOgrSrcDest base (device binding, the
 * destination list, make current and release), the per-destination graphics
 * cache, the drawing-colour call and the stack of device contexts. */
#ifndef KWO_OG_DEST_H
#define KWO_OG_DEST_H

#include "kwo/devservices.h"
#include "kwo/igcolor.h"
#include "kwo/ograph.h"

KWO_BEGIN_DECLS

/* ======================= Graphics cache ======================= */

struct igPaletteRef_s; /* owned by the palette class */
struct igCacheEntry_s;

typedef void (*igCacheDeviceFree)(KWO_DS_CONTEXT *dev, void *data, int action, KWO_MSG_ERRSTATE *errstate);
typedef int (*igCachePreFree)(struct igCacheEntry_s *entry, int action, KWO_MSG_ERRSTATE *errstate);
typedef void (*igCacheUpdate)(KWO_HEAPVAR *dest, struct igCacheEntry_s *entry, KWO_HEAPVAR *graphic, void *arg,
                              KWO_MSG_ERRSTATE *errstate);

typedef struct igCacheEntry_s {
  struct igCacheEntry_s *next;
  uint32_t key; /* heap id of the owning graphic */
  void *data;
  igCacheDeviceFree deviceFree;
  struct igPaletteRef_s *paletteRef;
  igCachePreFree preFree;
  igCacheUpdate update;
  void *user[2];
} igCacheEntry;

typedef struct {
  igCacheEntry **buckets; /* points just behind this header */
  int64_t count;
  int32_t nBuckets;
  int32_t threshold;
} igGraphicsCache;

#define IG_CACHE_FIRST_SIZE 1051

/* The bucket of a key: the unsigned remainder. */
KWO_EXPORT int32_t igSrcDestCacheBucket(uint32_t key, int32_t nBuckets);
/* The destination's table, or null (none yet, or a forged or stale handle). */
KWO_EXPORT igGraphicsCache *igSrcDestCacheOf(KWO_HEAPVAR *dest);
KWO_EXPORT igCacheEntry *KWO_igSrcDestCacheInsert(KWO_HEAPVAR *dest, uint32_t key, void *data, igCacheDeviceFree fn,
                                                  igCacheEntry *entry, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT igCacheEntry *KWO_igSrcDestCacheSeek(KWO_HEAPVAR *dest, uint32_t key, igGraphicsCache *table,
                                                igCacheEntry **pred);
KWO_EXPORT igCacheEntry *igSrcDestCacheNext(uint32_t key, igCacheEntry *entry);
KWO_EXPORT void igSrcDestCacheRemove(KWO_HEAPVAR *dest, igCacheEntry *entry, igCacheEntry *pred);
KWO_EXPORT int igSrcDestCacheFreeEntry(KWO_HEAPVAR *dest, igCacheEntry *entry, int action,
                                       KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void igSrcDestCachePurge(KWO_HEAPVAR *dest);
KWO_EXPORT int KWO_igSrcDestDestroyAll(uint32_t key, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_igSrcDestUpdateAll(KWO_HEAPVAR *graphic, void *arg, KWO_MSG_ERRSTATE *errstate);

/* ======================= Colour and context stack ======================= */

KWO_EXPORT void KWO_igSrcDestSetColor(KWO_HEAPVAR *dest, const igColor *color);

typedef int (*igContextActivate)(KWO_DS_CONTEXT *dev);
#define IG_CONTEXT_STACK_DEPTH 10
KWO_EXPORT int KWO_igSrcDestPushContext(KWO_DS_CONTEXT *dev, igContextActivate fn);
KWO_EXPORT int KWO_igSrcDestPopContext(void);
KWO_EXPORT int igSrcDestContextDepth(void);

/* ======================= Destination base ======================= */

/* The device table and context of a destination, or null when it has none
 * (or its instance fields do not match what the destination made). */
KWO_EXPORT DIST *igSrcDestDist(KWO_HEAPVAR *dest);
KWO_EXPORT KWO_DS_CONTEXT *igSrcDestDev(KWO_HEAPVAR *dest);

KWO_EXPORT int igSrcDestInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, const char *device, int action,
                             KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int igSrcDestCreateDevice(KWO_HEAPVAR *self, const char *device, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int igSrcDestDestroyDevice(KWO_HEAPVAR *self, int action);
KWO_EXPORT int igSrcDestSetCurrent(KWO_HEAPVAR *self, int on, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void igSrcDestSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action);
KWO_EXPORT void igSrcDestGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action);
KWO_EXPORT const KWO_OG_PROP *igSrcDestProps(void);
KWO_EXPORT void igSrcDestEnsurePalette(KWO_HEAPVAR *self);
KWO_EXPORT void igSrcDestReleasePalette(KWO_HEAPVAR *self);
KWO_EXPORT void igSrcDestLoadPalette(KWO_HEAPVAR *self);
KWO_EXPORT KWO_HEAPVAR *igSrcDestFindByDevice(KWO_DS_CONTEXT *dev);
/* The restore step: 1 when the object is usable (not restored, or rebuilt
 * by its RESTORE method), 0 when the rebuild failed. */
KWO_EXPORT int igSrcDestRestore(KWO_HEAPVAR *self);
/* The heap ids on the destination list, newest first (at most max). */
KWO_EXPORT int igSrcDestListIds(KWO_HVID *out, int max);

/* Host services of graphics windows. The window's picture onto the
 * clipboard as a bitmap (Ctrl+C): 1 when copied; a failure prints its
 * message and answers 0. */
KWO_EXPORT int igWindowCopyToClipboard(KWO_HEAPVAR *window);
/* A window's GRAPHICS_TREE drawn into the given buffer object (null: a
 * buffer of rect's width and height made for the call) as a
 * device-independent bitmap (KWO_ClipboardMakeDib; freed with KWO_MemFree,
 * its length in *dib_len). Null when the window shows no view, scene or
 * view group, or after the message of a failure. */
KWO_EXPORT UCHAR *KWO_igSrcDestImageObject(KWO_HEAPVAR *window, KWO_HEAPVAR *buffer, const int32_t rect[4],
                                           int64_t *dib_len);

/* The device lookup destinations use; tests install a table of their own
 * (null puts KWO_GraphDeviceLookup back). Answers the previous one. */
typedef DIST *(*igDeviceLookupFn)(const char *name);
KWO_EXPORT igDeviceLookupFn igSrcDestSetDeviceLookup(igDeviceLookupFn fn);

KWO_END_DECLS

#endif
