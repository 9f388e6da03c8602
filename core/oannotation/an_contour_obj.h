// The KWOgrContour object's side of the contour engine: its level records
// live in a table keyed by the object's heap id (never an address in the
// instance, which is saved with the object). Internal to the core.
#pragma once

#include "an_contour_rec.h"
#include "kwo/heap.h"

namespace kwo_contour_og {

// CONTOURFLAGS bits kept in the instance (saved with it).
enum : KWO_LONG {
  kDownhill = 0x1,
  kFill = 0x2,
  kPlanar = 0x4,
  kLevelsGiven = 0x8,
  kMaxGiven = 0x10,
  kMinGiven = 0x20,
  kPlaneGeom = 0x100,
  kNLevelsGiven = 0x200,
  kTickLenGiven = 0x400,
  kTickIntervalGiven = 0x800,
  kNoLevels = 0x1000,
  kLevelsStale = 0x2000,
  kLabelsStale = 0x4000,
  kTicksStale = 0x10000,
  kUseTextAlignments = 0x40000,
  kAmPmCustom = 0x100000,
  kDaysCustom = 0x200000,
  kMonthsCustom = 0x400000,
};

// What the level builder made for one object: the input it read (owning
// the values and geometry the input view points into) and the levels.
struct ContourLevels {
  ContourRecord rec;
  KWO_CONTOUR_INPUT in;
  int precision = 0;  // PRECISIONGRAPH
  bool projected = false;
  int L = 0;          // level records that carry contours
  uint64_t generation = 0;  // changes whenever coordinates or ticks are remade
};

// The object's level records brought up to date (null when none can be
// made: NoLevels is then set).
ContourLevels *igContourLevels(KWO_HEAPVAR *s);
// Rebuilds the downhill ticks when TicksStale is set.
void igContourComputeTicks(KWO_HEAPVAR *s);
// Frees the object's level records.
void igContourFreeLevels(KWO_HEAPVAR *s);
// The restore step of an object read from a save file; 0 on failure.
int igContourRestore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate);

// KWOGRCONTOUR::DRAWSELF.
void igContourDrawSelf(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_contour_og
