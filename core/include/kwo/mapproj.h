/* Map projections: entry points of the cartographic library's glue that the
   point transforms of the map record use. */
#ifndef KWO_MAPPROJ_H
#define KWO_MAPPROJ_H

#include "kwo/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Body of the four GCTP init routines: forward 1 for the forward direction,
   report 1 to raise the library's reports as messages. Returns the status. */
KWO_EXPORT int KWO_MapGctpInit(int argc, KWO_VARIABLE *argv[], int forward, int report);
/* One point through the library: code 0 means the direction's current code.
   Returns 1 on success, 0 when the library refuses the point. */
KWO_EXPORT int KWO_MapGctpTransform(double x, double y, double *out_x, double *out_y, int code, int inverse);

#ifdef __cplusplus
}
#endif

#endif
