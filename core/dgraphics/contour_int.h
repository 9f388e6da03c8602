// CONTOUR internals: the working state of one call, the grid or point set it
// contours, the stored paths, and the engines (grid and irregular tracing,
// path store and fill, cell fill, path output, line and label drawing).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/dgraphics.h"
#include "plot_int.h"

namespace kwo_contour {

// Contour option word bits (those of the plot record).
enum {
  OPT_FOLLOW = KWO_CONTOUR_FOLLOW,
  OPT_OVERPLOT = KWO_CONTOUR_OVERPLOT,
  OPT_FILL = KWO_CONTOUR_FILL,
  OPT_CLOSED = KWO_CONTOUR_CLOSED,
  OPT_DOWNHILL = KWO_CONTOUR_DOWNHILL,
  OPT_CELL_FILL = KWO_CONTOUR_CELL_FILL,
  OPT_IRREGULAR = KWO_CONTOUR_IRREGULAR,
  OPT_DATA_COORDS = KWO_CONTOUR_PATH_DATA_COORDS
};

// Path end codes handed with each point.
enum { PT_APPEND = 0, PT_START = 1, PT_CLOSE = 2, PT_END = 3 };

// The data being contoured: a grid of nx by ny values, or np irregular
// points (ny 1) with their X and Y; float or double as the tracing.
struct Grid {
  int irregular = 0;
  int nx = 0, ny = 0;
  KWO_MEMINT np = 0;
  int dbl = 0;
  const void *z = nullptr, *x = nullptr, *y = nullptr;
  int xkind = 0, ykind = 0;  // 0 none (indices), 1 vector, 2 array of Z's shape
};

// One per-level list: the converted data and its element count.
struct LevelList {
  const void *data = nullptr;
  int64_t n = 0;
};

// Header of a path written to the path file.
struct PathHeader {
  uint8_t type, high_low;
  int16_t level;
  int32_t n;
  double value;
};

// One stored path: points in data coordinates, float or double as traced.
struct StoredPath {
  int32_t n;
  int16_t level;
  int16_t code;  // PT_CLOSE or PT_END
  double area;
  void *pts;     // n x values then n y values
};

struct State {
  int option = 0;
  int dbl = 0;
  Grid *grid = nullptr;
  // Current path (data coordinates).
  int n = 0;
  std::vector<float> xf, yf;
  std::vector<double> xd, yd;
  std::vector<float> arc;
  int level = 0;
  uint8_t reversed = 0, map = 0, labelled = 0, zbuf3d = 0;
  KWO_GR_TEXT text{};
  KWO_GR_ATTR attr{};
  KWO_GR_FILL fill{};
  KWO_GR_POLYFILL polyfill = nullptr;
  KWO_GR_DEVICE *dev = nullptr;
  // Adjacency list of irregular points (null for grids).
  const KWO_LONG *conn = nullptr;
  KWO_MEMINT conn_n = 0;
  // Labels.
  float margin = 0.0f, charsize = 0.0f, charthick = 0.0f;
  std::vector<std::string> labels;
  std::vector<float> widths;
  std::vector<short> clabels;
  // Path file.
  int unit = 0;
  PathHeader hdr{};
  // Path height: data z and normal z.
  double zdata = 0.0;
  float znorm = 0.0f;
  int zvalue_given = 0;
  // Levels.
  std::vector<double> levels;
  // Per-level cycling lists.
  LevelList colors, thick, linestyle, spacing, orientation;
  KWO_ULONG linestyle_default = 0;
  KWO_ULONG color_default = 0;
  float thick_default = 0.0f;
  int orientation_given = 0, spacing_given = 0;
  KWO_LONG background = 0;
  int noerase = 0;
  // Missing-data bounds.
  int max_given = 0, min_given = 0;
  double max_value = 0.0, min_value = 0.0;
  // Path outputs wanted.
  int paths_out = 0;
  // Interrupt poll counter and flag.
  int64_t poll = 0;
  int interrupted = 0;
  // Stored paths, in creation order.
  std::vector<StoredPath> paths;
};

// The state of the running call.
State &state();
// Empties the state after a call (normal end or unwind).
void state_release();

// Interrupt poll: every 4096 counts (cell fill: 2048); answers 1 once an
// interrupt has been seen.
int poll_interrupt(int every);

// Level list accessors (lists cycle).
KWO_ULONG level_color(int j);
float level_thick(int j);
KWO_ULONG level_linestyle(int j);

// The current path's x and y of the tracing precision.
template <class T> std::vector<T> &path_xs();
template <class T> std::vector<T> &path_ys();
template <> inline std::vector<float> &path_xs<float>() { return state().xf; }
template <> inline std::vector<float> &path_ys<float>() { return state().yf; }
template <> inline std::vector<double> &path_xs<double>() { return state().xd; }
template <> inline std::vector<double> &path_ys<double>() { return state().yd; }

// ---- tracing (contour_trace.cpp)
int valid_mask(const Grid &g, std::vector<uint8_t> &valid);
template <class T> void point_location(KWO_MEMINT p, double &x, double &y);
template <class T> void interp(KWO_MEMINT a, KWO_MEMINT b, int g, double &x, double &y);
template <class T> void path_start(int g, KWO_MEMINT a, KWO_MEMINT b);
template <class T> void path_add(double x, double y, int code);
// Appends the crossing of level g on edge L-H, or point p's own location.
template <class T> void add_crossing(KWO_MEMINT L, KWO_MEMINT H, int g, int code);
template <class T> void add_location(KWO_MEMINT p, int code);
template <class T> void trace_grid();
uint8_t orientation();
double value_at(KWO_MEMINT p);

// A path that reached the boundary on edge L-H follows the boundary (next
// gives the following boundary point) through the points at or above level
// v, appending each. Answers 1 with the new edge in L and H when it meets a
// valid point below v; else ends the path open at the last point and
// answers 0.
template <class T, class Next, class Ok>
int walk_boundary(KWO_MEMINT &L, KWO_MEMINT &H, double v, KWO_MEMINT limit, Next next, Ok ok) {
  KWO_MEMINT cur = H, last = H;
  for (KWO_MEMINT w = 0; w <= limit && ok(cur) && value_at(cur) >= v; ++w) {
    add_location<T>(cur, PT_APPEND);
    last = cur;
    cur = next(cur);
  }
  if (ok(cur) && value_at(cur) < v) {
    L = cur;
    H = last;
    return 1;
  }
  add_location<T>(last, PT_END);
  return 0;
}

// With FILL, the closed path around the whole boundary from the background
// point bg (the lowest valid boundary point), at the highest level not
// above its value: it gives the region outside every contour its colour.
template <class T, class Next> void background_path(KWO_MEMINT bg, KWO_MEMINT limit, Next next) {
  State &s = state();
  const int nlev = static_cast<int>(s.levels.size());
  if (!(s.option & OPT_FILL) || bg < 0 || nlev == 0) return;
  const double zb = value_at(bg);
  if (!(s.levels[0] <= zb)) return;
  int k = 0;
  while (k + 1 < nlev && s.levels[static_cast<size_t>(k + 1)] <= zb) ++k;
  path_start<T>(k, bg, bg);
  KWO_MEMINT cur = next(bg);
  for (KWO_MEMINT w = 0; cur != bg && w <= limit; ++w) {
    add_location<T>(cur, PT_APPEND);
    cur = next(cur);
  }
  s.hdr.type = 1;
  add_location<T>(bg, PT_CLOSE);
}

// ---- irregular data (contour_irregular.cpp)
template <class T> void trace_irregular();

// ---- paths (contour_paths.cpp)
template <class T> void path_store(int code);
template <class T> void path_write(int code);
void paths_free();
void paths_sort();
double path_area(const double *x, const double *y, int n);
// The signed area in square degrees of a polygon of longitudes and latitudes.
double path_area_sphere(const double *lon, const double *lat, int n);
void fill_paths();
template <class T> void cell_fill();
void paths_to_variables(KWO_VARIABLE *info, KWO_VARIABLE *xy, int path_double);

// ---- lines and labels (contour_label.cpp)
void label_setup(KWO_PLOT_AXIS *zaxis, const std::vector<std::string> &annotation, int font);
void label_reset();
template <class T> void draw_path();

}  // namespace kwo_contour
