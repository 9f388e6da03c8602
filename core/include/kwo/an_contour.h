/* Contour engine of object graphics: per-level records, the input view of
 * the values and geometry, level choice, grid line tracing and extraction on
 * triangles (lines on meshes, filled bands on meshes and grids). Used by
 * ISOCONTOUR and the contour object; internal to the core. */
#ifndef KWO_AN_CONTOUR_H
#define KWO_AN_CONTOUR_H

#include <cstdint>
#include <vector>

namespace kwo_contour_og {

// A point on the edge between input vertices first and second (first <=
// second), at fraction from first; an input vertex is (i, i, 0).
struct KWO_CONTOUR_VERTEX {
  int32_t first;
  int32_t second;
  double fraction;
};

struct Adjacency {
  int32_t slot[2];
  uint8_t count;
};

// One level (or one band between two levels). Owned by value in one vector.
struct KWO_CONTOUR_LEVEL {
  double low = 0.0;
  double high = 0.0;
  int built = 0;
  std::vector<KWO_CONTOUR_VERTEX> vertices;  // keys, in polyline order after tracing
  std::vector<double> coords;                // x, y, z per vertex
  std::vector<Adjacency> adjacency;          // mesh lines only
  std::vector<int32_t> conn;                 // [count, v0 .. v(count-1)] entries
  std::vector<int32_t> sorted;               // vertex numbers in key order
  std::vector<double> ticks;                 // downhill ticks: base and tip, x, y, z each
  int32_t currentEntry = 0;
  int32_t polyCount = 0;
  void clear();
};

// The values and geometry that are contoured. Formats: 1 vector [n], 2 grid
// [nx, ny], 3 geometry [3, n], 4 geometry grid [3, nx, ny].
struct KWO_CONTOUR_INPUT {
  const float *vf = nullptr;
  const double *vd = nullptr;
  int vformat = 0;
  const float *gf = nullptr;
  const double *gd = nullptr;
  int gformat = 0;
  const int32_t *poly = nullptr;
  int32_t npoly = 0;
  int32_t n = 0;  // vertex count, or nx
  int32_t m = 1;  // ny for grids
  double minval = 0.0, maxval = 0.0;
  const uint8_t *validity = nullptr;  // per vertex, when computed once for all levels
  const double *zv = nullptr;         // the values as doubles, likewise

  double value(int64_t i) const;
  double geom(int64_t i, int c) const { return gf ? gf[3 * i + c] : gd[3 * i + c]; }
  bool separate_geometry() const;
  bool valid(int64_t i) const;
};

// Grid position (column, row) of a vertex key on a grid of nx columns.
void igContourKeyGridPosition(const KWO_CONTOUR_VERTEX &k, int32_t nx, double &x, double &y);

// Key order of the vertex store: first, second, then fraction exactly.
int igContourKeyCompareExact(const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b);
// Key order of the grid crossing records: fractions within 0.001 are equal.
int igContourCompareVertexKeys(const KWO_CONTOUR_VERTEX &a, const KWO_CONTOUR_VERTEX &b);

// Level values: with levels_given, the given ones; else nice levels over
// [minval, maxval] (with nlevels_given, nlevels of them spread evenly).
std::vector<double> igContourLevelValues(bool levels_given, const std::vector<double> &given, bool nlevels_given,
                                         int nlevels, double minval, double maxval);

// Line contours of one grid level, oriented with higher values on the left.
bool igContourTraceGrid(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, double L);
// Line contours of a mesh level (segments per triangle joined into polylines).
bool igContourMeshLines(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, double L);
// Filled band [low, high] on a mesh or a grid, one polygon per triangle.
bool igContourBands(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in);
// Coordinates of the level's keys; false when the level has none.
bool igContourLevelCoords(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in);

// The validity of every input vertex (finite, within the value window, no
// NaN in its separate geometry), computed once for all levels.
std::vector<uint8_t> igContourValidity(const KWO_CONTOUR_INPUT &in);

// All passes: NLEVELS lines, or NLEVELS - 1 bands with fill.
void igContourComputeAll(std::vector<KWO_CONTOUR_LEVEL> &levels, const KWO_CONTOUR_INPUT &in,
                         const std::vector<double> &values, bool fill);

// Geometry range (min[3], max[3]) and the anisotropy factors f[3] that scale
// lengths for labels and ticks.
void igContourDataRange(const KWO_CONTOUR_INPUT &in, double mn[3], double mx[3]);
void igContourAnisotropy(const double mn[3], const double mx[3], const double aniso[3], double f[3]);

// The downhill direction at the segment from vertex a to vertex b of a level:
// start (a's coordinates), the unit direction in scaled coordinates, and the
// unit vector toward lower values, divided back by the factors.
void igContourDownhillDirection(const KWO_CONTOUR_INPUT &in, const KWO_CONTOUR_LEVEL &lv, int32_t a, int32_t b,
                                const double f[3], double start[3], double dir[3], double down[3]);
// The same for map-projected levels, whose keys no longer name data points:
// the direction turned to the right of the walk (downhill on grid lines).
void igContourDownhillDirectionMap(const KWO_CONTOUR_LEVEL &lv, int32_t a, int32_t b, const double f[3],
                                   double start[3], double dir[3], double down[3]);
// The level's downhill ticks: one at the start of every polyline, then one
// every interval along it, each len long; none inside the label gaps given
// per polyline (pairs of fractions of its length).
void igContourLevelTicks(KWO_CONTOUR_LEVEL &lv, const KWO_CONTOUR_INPUT &in, const double f[3], double interval,
                         double len, bool projected = false, const std::vector<std::vector<double>> *gaps = nullptr);

// Non-empty entries of a connectivity list (stops at -1 or a short entry).
int32_t igContourCountEntries(const std::vector<int32_t> &conn);

}  // namespace kwo_contour_og

#endif
