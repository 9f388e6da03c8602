// The plot class's steps shared by its property, data and drawing files.
#pragma once

#include <cstdint>
#include <vector>

#include "kwo/oprimitives.h"

namespace op_plot {

// igPlotFlags bits of PLOTFLAGS.
enum : KWO_LONG {
  kPolar = 0x1, kUseZ = 0x2, kStairs = 0x4, kCutX = 0x8, kCutY = 0x10, kMaxSet = 0x20, kMinSet = 0x40,
  kExtStairs = 0x80, kHistogram = 0x100,
  kSteps = kStairs | kExtStairs | kHistogram
};

// The line the plot draws, derived from its data and properties: the
// averaged points with their validity, and the line cut to the ranges as
// vertices with a polyline list. The renderer's cache points into it, so
// every rebuild drops the caches first. Arrays are FLOAT or DOUBLE triples
// as precision says.
struct LineData {
  int precision = 0;
  std::vector<float> pf, lf;
  std::vector<double> pd, ld;
  std::vector<int32_t> flags, conn;
  int32_t points = 0, line_count = 0, conn_len = 0;
  int64_t line_cap = 0, conn_cap = 0;
  double range[6] = {0, 0, 0, 0, 0, 0};  // x, y, z minimum and maximum of the valid points
  const void *point_data() const { return precision ? static_cast<const void *>(pd.data()) : pf.data(); }
  const void *line_data() const { return precision ? static_cast<const void *>(ld.data()) : lf.data(); }
  // Point g widened to doubles.
  void point(int32_t g, double out[3]) const {
    for (int k = 0; k < 3; ++k) out[k] = precision ? pd[3 * g + k] : pf[3 * g + k];
  }
};

// The record LINEDATA names, or null.
LineData *line_of(KWO_HEAPVAR *s);
// Builds (or rebuilds) LINEDATA from DATA; nothing without data.
void build_line(KWO_HEAPVAR *s);
// Frees LINEDATA and clears it.
void free_line(KWO_HEAPVAR *s);

// The vertex array [3, n] of the INIT data arguments (x null: the point
// index) at the precision, with z on every point: a new temporary, the
// point count and the ranges. Not arrays: -182 with a long jump.
KWO_VARIABLE *make_vertices(KWO_VARIABLE *x, KWO_VARIABLE *y, double z, int precision, int32_t *n, double mn[3],
                            double mx[3]);
// DATAY (made at the precision, which the plot takes on success) and
// DATAX: 1, or 0 after a refusal recorded in the call. datax_ok: the
// checks of DATAX alone.
int set_datay(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_LONG precision, KWO_OG_CALL *c);
bool datax_ok(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);
int set_datax(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);

// The restore step of an object read from a save file (nothing when it is
// settled); 0 when it failed.
int restore(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate);
// KWOGRPLOT::DRAWSELF.
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace op_plot
