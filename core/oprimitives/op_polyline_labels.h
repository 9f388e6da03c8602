// Labels along polylines: the label record, the placement of the label
// objects along the lines and the gaps cut around them. Used by
// KWOgrPolyline; plain functions so that other line classes can label too.
#pragma once

#include <cstdint>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo/oprimitives.h"

#include "kwo/og_dest.h"

// The line geometry the label steps read (filled by the caller).
struct igPolylineGeom {
  const void *data = nullptr;  // dimension values per vertex
  int32_t precision = 0;       // 0 FLOAT, 1 DOUBLE
  int32_t dimension = 2;
  int32_t vertex_count = 0;
  const int32_t *conn = nullptr;  // null: one strip through every vertex
  int32_t conn_length = 0;
};

// What a label-object value holds.
struct igLabelObjectScan {
  int32_t is_array = 0;
  int64_t object_count = 0, text_count = 0, label_object_count = 0;
  std::vector<KWO_HVID> ids;
  int64_t label_count = 0, string_count = 0;
};

// One polyline that carries labels.
struct igLabeledPolyline {
  int64_t label_count = 0;
  int64_t conn_offset = 0;    // position of its entry in the connectivity list
  std::vector<double> lengths;  // normalized cumulative lengths, one per vertex
  double total = 0;
  std::vector<double> gaps;  // (start, end) fractions per cut
  int64_t first_slot = 0;
  int32_t number = 0;
};

struct igPolylineLabelInfo {
  int64_t label_count = 0, symbol_count = 0;
  std::vector<int32_t> is_text;
  std::vector<int64_t> index;
  std::vector<float> offset;
  std::vector<double> sym_pos;
  std::vector<float> sym_dir, sym_up;
  std::vector<igColor> colors;  // with LABEL_USE_VERTEX_COLOR: one per label
  std::vector<igLabeledPolyline> lines;
  int32_t precision = 0, dimension = 2;
  std::vector<double> ends_d;  // end points around the labels (DOUBLE data)
  std::vector<float> ends_f;   // the same for FLOAT data
  int32_t ends_used = 0;
  std::vector<int32_t> gapped;  // the connectivity drawn instead of the input one
  KWO_HVID end_colors = 0;      // colours of the end points, with vertex colours
  bool want_part_map = false;
  std::vector<int32_t> part_map;  // source polyline of each output strip
};

// The record of a polyline's LABEL_INFO, or null.
igPolylineLabelInfo *igPolylineLabelInfoOf(KWO_HEAPVAR *polyline);
igPolylineLabelInfo *igPolylineLabelInfoNew(const igPolylineGeom &g, int64_t labels, int64_t symbols,
                                            KWO_HVID vert_colors, bool part_map);
void igPolylineLabelInfoFree(igPolylineLabelInfo *info);
// Frees the polyline's record and clears LABEL_INFO.
void igPolylineDropLabelInfo(KWO_HEAPVAR *polyline);
// 1 with the scan filled, 0 when there is no value or it names nothing.
int igPolylineScanLabelObjects(KWO_VARIABLE *value, igLabelObjectScan *scan);
std::vector<double> igPolylineSegmentLengths(const igPolylineGeom &g, int64_t conn_offset, bool normalize,
                                             double *total);
void igPolylinePointAtFraction(const igPolylineGeom &g, int64_t conn_offset, const std::vector<double> &L, double t,
                               double *point, double *local, int64_t *segment);
int64_t igConnCountPolylines(const int32_t *conn, int64_t length);
// 1 with s when the segment a..b meets a face of the unit box.
int igLabelBoxCrossing(const double a[3], const double b[3], double *s);
// Places the label objects of a polyline (clears its relabel bit).
void igPolylinePlaceLabels(KWO_HEAPVAR *polyline);
// Text layouts of the label texts on a destination (null for symbols);
// changed set when a layout was rebuilt.
struct igLabelLayouts {
  std::vector<igCacheEntry *> entry;  // per label object
  std::vector<double> dims;           // two character dimensions per label object
};
void igPolylinePrepareLabelTexts(const igLabelObjectScan &scan, KWO_HEAPVAR *dest, KWO_HEAPVAR *view,
                                 igLabelLayouts *out, int *changed);
// Cuts the gaps around the labels into the record's gapped connectivity.
void igPolylineComputeLabels(const igPolylineGeom &g, igPolylineLabelInfo *info, const igLabelObjectScan &scan,
                             KWO_VARIABLE *vert_colors, const UCHAR *nogaps, int64_t nogap_count, int interpolate,
                             const igLabelLayouts &layouts, KWO_HEAPVAR *dest);
// Per-label colours from the vertex colours.
void igPolylineLabelColors(KWO_HEAPVAR *polyline);
// Draws one label object: a text through its DRAWSELF, a symbol at its
// placed position and directions. own: the label keeps its own colours (a
// text with COLOR sets it, *changed then set); else the destination's colour
// is locked for it, first set to lock_color when given (with its alpha when
// lock_alpha). 0 when the destination's device went away meanwhile.
int igLabelDrawOne(KWO_HEAPVAR *o, bool text, const double *sym_pos, const float *sym_dir, const float *sym_up,
                   bool own, const igColor *lock_color, bool lock_alpha, KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var,
                   DIST *dist, KWO_DS_CONTEXT *dev, bool *changed);
// Draws the label objects of a polyline.
void igPolylineDrawLabels(KWO_HEAPVAR *polyline, KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var, DIST *dist,
                          KWO_DS_CONTEXT *dev);
// The polyline's geometry from DATA, PRECISION and POLYLINES.
igPolylineGeom igPolylineGeomOf(KWO_HEAPVAR *polyline);
