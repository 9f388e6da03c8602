/* KWOgrSymbol: the marker plots, polylines and contours draw at their
 * vertices, one of the built-in shapes or any graphic or model. */
#ifndef KWO_OG_SYMBOL_H
#define KWO_OG_SYMBOL_H

#include "kwo/ograph.h"

KWO_BEGIN_DECLS

#define IG_SYMBOL_SHAPES 27     /* entry 0 draws nothing */
#define IG_SYMBOL_VERTICES 32   /* three floats each */
#define IG_SYMBOL_CONN 35       /* polyline form: count, indices, ..., -1 */
#define IG_SYMBOL_OBJECT 255    /* shape byte of a symbol that draws DATA */

/* FLAGS bits above the shape byte. */
enum { IG_SYMBOL_CHANGED = 0x1000, IG_SYMBOL_DRAWING = 0x2000, IG_SYMBOL_FILLED = 0x4000 };

/* A built-in shape's tables: vertices (x, y, z), its outline connectivity
 * and the connectivity it is filled with; null for an index out of range. */
typedef struct {
  float vertices[IG_SYMBOL_VERTICES][3];
  int32_t outline[IG_SYMBOL_CONN];
  int32_t fill[IG_SYMBOL_CONN];
} igSymbolShape;
KWO_EXPORT const igSymbolShape *igSymbolGetShape(int index);

/* Draws the symbol at one position (pos_dim 2 or 3 doubles) on a
 * destination; baseline and updir (three floats) may be null for x and y.
 * With own_colors the symbol's COLOR and FILL_COLOR are used, otherwise
 * the caller's colour stays locked. Nothing happens for a non-symbol. */
KWO_EXPORT void KWO_igSymbolDrawSelf(KWO_HEAPVAR *symbol, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, const float *baseline,
                                     const float *updir, const double *pos, int pos_dim, int own_colors);
/* Checks a SYMBOL property value (a null reference, a KWOgrSymbol or an
 * array of them) and keeps a copy in a new pointer heap variable: its id,
 * or 0 for a null reference or after a message with a long jump. */
KWO_EXPORT KWO_HVID igMakeSymbolArrayPtr(KWO_VARIABLE *value);
/* The eight corners of the symbol's box at a position: its extent scaled
 * by SIZE, every side pushed out by margin times the largest span, turned
 * by the baseline and up direction and moved to pos. */
KWO_EXPORT void igSymbolGetBounds(KWO_HEAPVAR *symbol, const double pos[3], const float *baseline, const float *updir,
                                  double margin, double corners[8][3]);

KWO_END_DECLS

#endif
