/* Object graphics attribute objects: the palette (the colour table that
 * indexed destinations load and that graphics use to turn indices into
 * colours) and the fill pattern of polygons. */
#ifndef KWO_OG_PALETTE_H
#define KWO_OG_PALETTE_H

#include "kwo/types.h"
#include "kwo/heap.h"

KWO_BEGIN_DECLS

/* What a cache captured of a palette: its id and its serial number then. */
typedef struct {
  int32_t id;
  double serial;
} igPaletteRef;

/* A new reference (KWO_MemAlloc, long jump on failure; the caller frees it). */
KWO_EXPORT igPaletteRef *KWO_igCreatePaletteRef(KWO_HVID palette);
/* 1 while the reference still matches the palette, else 0. */
KWO_EXPORT int KWO_igComparePaletteRef(KWO_HVID palette, const igPaletteRef *ref);

/* The planar table (n reds, n greens, n blues): ORIGLUT when orig is non-zero,
 * the corrected CURRLUT otherwise; null and count 0 without one. */
KWO_EXPORT UCHAR *igPaletteGetLUT(KWO_HEAPVAR *palette, int32_t *count, int orig);
/* The inverse colour table, built on first request; null without a table. */
KWO_EXPORT UCHAR *igPaletteGetInvTable(KWO_HEAPVAR *palette);
/* out = entry index of the planar table with alpha 255; left unchanged when
 * the index names no entry. Palettes of up to 256 entries use the low 8 bits
 * of the index (colour indices are bytes); larger ones the whole index. */
KWO_EXPORT void igPaletteIndexToRGBA(const UCHAR *table, int32_t n, int64_t index, UCHAR out[4]);
/* A new palette object of max(n, 1) grey entries, exempt from reference
 * counting; null when it could not be made. */
KWO_EXPORT KWO_HEAPVAR *igPaletteCreateRamp(int32_t n);
/* Recomputes CURRLUT from ORIGLUT, GAMMA and the stretches (nothing without
 * a table), bumps the serial number and tells the destinations. */
KWO_EXPORT void igPaletteUpdate(KWO_HEAPVAR *palette);
/* The serial number of a palette object (0 for anything else). */
KWO_EXPORT double igPaletteSerial(KWO_HVID palette);

/* Called with the palette's id after every recomputation of its table, so
 * that the destinations using it reload it. Installed by the destination
 * class; returns the previous one. */
typedef void (*igPaletteReloadFn)(KWO_HVID palette);
KWO_EXPORT igPaletteReloadFn igPaletteSetReloadHook(igPaletteReloadFn fn);

/* What a drawing polygon hands to the device for its fill. */
typedef struct {
  int32_t style; /* 0 solid, 1 line fill, 2 bit pattern */
  float spacing;
  float orientation;
  float thick;
  UCHAR mask[128]; /* 32 rows of 32 bits */
} igPatternFill;

/* Fills out from a pattern object: 1, or 0 when id names no KWOgrPattern. */
KWO_EXPORT int igPatternGetFill(KWO_HVID pattern, igPatternFill *out);

KWO_END_DECLS

#endif
