// The polyline class's steps shared by its property and drawing files.
#pragma once

#include "kwo/oprimitives.h"

namespace op_pline {

// igPolylineFlags bits of POLYLINEFLAGS.
enum : KWO_LONG {
  kUseTextAlignments = 0x1, kRelabel = 0x2, kLabelColors = 0x4, kRecutGaps = 0x8, kLabelUseVertexColor = 0x10
};

// The restore step of an object read from a save file (nothing when it is
// settled); 0 when it failed.
int restore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate);
// Repairs POLYLINES against the vertex count of DATA (entries naming
// vertices that are gone are neutralised).
void validate_connectivity(KWO_HEAPVAR *s);
// KWOGRPOLYLINE::DRAWSELF.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace op_pline
