// The KWOgrContour object's side of the contour engine: its level records
// live in a table keyed by the object's heap id (never an address in the
// instance, which is saved with the object). Internal to the core.
#pragma once

#include "an_contour_rec.h"
#include "an_text.h"
#include "kwo/heap.h"

#include <memory>

struct igPolylineLabelInfo;
void igPolylineLabelInfoFree(igPolylineLabelInfo *info);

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
  kGapsStale = 0x80000,
  kAmPmCustom = 0x100000,
  kDaysCustom = 0x200000,
  kMonthsCustom = 0x400000,
  kLabelsUpsideDown = 0x800000,
};

// The labels of one level: the polyline label record (placement and gaps),
// the object of each label in label order (text copies owned here, or the
// user's symbol) and the polyline of each label within the level.
struct LabelInfoFree {
  void operator()(igPolylineLabelInfo *r) const { igPolylineLabelInfoFree(r); }
};
struct ContourLabels {
  std::unique_ptr<igPolylineLabelInfo, LabelInfoFree> info;
  std::vector<KWO_HVID> objects;
  std::vector<int32_t> polylines;
  int32_t poly_count = 0;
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
  std::vector<ContourLabels> labels;  // one per level record once labels are made
};

// What the label step reads: a contour object's settings, or those of
// ISOCONTOUR's record (owner 0, no instance).
struct LabelSettings {
  KWO_HVID owner = 0;
  KWO_VARIABLE *show = nullptr, *interval = nullptr, *use_color = nullptr, *use_orient = nullptr,
               *objects = nullptr;
  KWO_HVID *defaults = nullptr;  // the default label texts (an OBJREF vector)
  KWO_HVID font = 0;
  igLabelFormat format;  // how the level values are written into the defaults
  double threshold = 0;
  bool range_ok = false;
  double xrange[2] = {0, 0}, yrange[2] = {0, 0};
  bool use_text_alignments = false, upside_down = false, fill = false;
  double aniso[3] = {1, 1, 1};
};

// Labels of every level of lv (released first) by the settings.
void igContourComputeLabelsFor(const LabelSettings &set, ContourLevels &lv);
// Releases the labels of every level (own text copies destroyed).
void igContourReleaseLabels(ContourLevels &lv, KWO_HVID owner);
// A temporary OBJREF vector of the ids, holding a reference to each.
KWO_VARIABLE *igContourObjrefVector(const std::vector<KWO_HVID> &ids);
// Releases the default label texts held by the slot.
void igContourReleaseDefaults(KWO_HVID *defaults);
// The object's label step: labels remade when LabelsStale is set.
void igContourComputeLabels(KWO_HEAPVAR *s);
// Lays the label texts out for the destination and cuts the gaps when they
// are stale or a layout changed; true when anything was remade.
bool igContourPrepareLabels(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view);
// The label outputs of GETVERTEXDATA and ISOCONTOUR: polyline numbers among
// all polylines, fractions and texts; each null when not asked for.
void igContourLabelOutputs(ContourLevels &lv, KWO_VARIABLE **polylines, KWO_VARIABLE **offsets,
                           KWO_VARIABLE **strings);
// Orientation of a label on segment seg of the polyline at conn offset off:
// the baseline along the segment ((1, 0, 0) for a point), the up direction
// against the downhill one (map variant when projected); mode 2 turns a
// text's x and y to keep it readable (upside_down: the view turns it).
void igContourOrientLabel(const KWO_CONTOUR_INPUT &in, const KWO_CONTOUR_LEVEL &lv, bool projected, int64_t off,
                          int64_t seg, const double f[3], bool text, int mode, bool upside_down, float base[3],
                          float up[3]);
// KWOGRCONTOUR::ADJUSTLABELOFFSETS.
void igContourAdjustLabelOffsets(int argc, KWO_VARIABLE *argv[], char *argk);

// The object's level records brought up to date (null when none can be
// made: NoLevels is then set).
ContourLevels *igContourLevels(KWO_HEAPVAR *s);
// The object's level records as they are (null when none).
ContourLevels *igContourLevelsHeld(KWO_HEAPVAR *s);
// Rebuilds the downhill ticks when TicksStale is set.
void igContourComputeTicks(KWO_HEAPVAR *s);
// Frees the object's level records.
void igContourFreeLevels(KWO_HEAPVAR *s);
// The restore step of an object read from a save file; 0 on failure.
int igContourRestore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate);

// KWOGRCONTOUR::DRAWSELF.
void igContourDrawSelf(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_contour_og
