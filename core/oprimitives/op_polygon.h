// The polygon class's steps shared by its property and drawing files.
#pragma once

#include "kwo/oprimitives.h"

namespace op_poly {

KWO_LONG *flags_of(KWO_HEAPVAR *s);
// Builds the vertex array from the data arguments at the precision, checks
// the vertex count (-885) and stores it with its ranges: as the polygon's
// own data, or into the data object it may share. 0 after a refusal.
int store_vertices(KWO_HEAPVAR *s, int nargs, KWO_VARIABLE **args, KWO_LONG precision, KWO_OG_CALL *call,
                   bool own_data);
// KWOGRPOLYGON::DRAWSELF.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace op_poly
