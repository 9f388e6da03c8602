// WIDGET_INFO: the answers about widgets, and the tree walks it shares with
// the rest of the layer (FIND_BY_UNAME, the reduction of a tree selection).
#pragma once

#include "widgets/widget.h"

extern "C" {

// GEOMETRY as the toolkit fills it (slot 18), in pixels, in the order of the
// WIDGET_GEOMETRY structure's tags.
struct WIDGET_GEOMETRY_REC_s {
  float xoffset, yoffset, xsize, ysize, scr_xsize, scr_ysize, draw_xsize, draw_ysize, margin, xpad, ypad, space;
};
typedef struct WIDGET_GEOMETRY_REC_s WIDGET_GEOMETRY_REC;

// The first widget of rec's subtree (rec included), depth first, whose UNAME
// is name (case sensitive); null when none.
KWO_EXPORT WIDGET_REC *KWO_WidgetFindByUname(WIDGET_REC *rec, const char *name);

// Drops from ids[0..count) every id that lies inside the subtree of an id
// listed before it; answers the count left (order kept).
KWO_EXPORT int KWO_WidgetTreeSelectReduce(KWO_LONG *ids, int count);

// The WIDGET_INFO function.
KWO_EXPORT KWO_VARIABLE *KWO_WidgetInfo(int argc, KWO_VARIABLE *argv[], char *argk);
}
