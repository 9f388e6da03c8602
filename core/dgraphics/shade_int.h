// Internals shared by the colour quantiser, the polygon shading engine, the
// voxel projector and the surface routines.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>
#include <cmath>

#include "dgraphics_int.h"

namespace kwo_dg {

// Colour strides of an image with a colour dimension (defined with TV).
void color_stride(const KWO_MEMINT *dim, int n_dim, KWO_MEMINT n_elts, KWO_TV_REC *rec, KWO_MEMINT *w,
                  KWO_MEMINT *h, KWO_VARIABLE *image);

// A temporary variable made during a call: deleted at scope exit unless it
// was handed out.
struct TmpOwner {
  KWO_VARIABLE *v = nullptr;
  TmpOwner() = default;
  TmpOwner(const TmpOwner &) = delete;
  TmpOwner &operator=(const TmpOwner &) = delete;
  ~TmpOwner() {
    if (v) KWO_Deltmp(v);
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *r = v;
    v = nullptr;
    return r;
  }
};

// The product of image dimensions (and channels) as a byte count; a product
// that overflows size_t, or any dimension below 1, is refused with a clear
// message naming what was being sized.
size_t checked_size(const char *what, std::initializer_list<long long> dims);

// A BYTE array of the given dimensions owned by out, its data returned.
UCHAR *make_byte_image(TmpOwner &out, const char *what, long long w, long long h, long long planes);

// Shading parameters: the lasting record set by SET_SHADING and the active
// copy of one POLYSHADE or SHADE_SURF call.
struct ShadeParams {
  int method = 1;  // 0 flat, 1 Gouraud, 2 shades per vertex, 3 shades per polygon
  int reject = 1;
  int mesh = 0;
  int values[2] = {0, 0};
  int top = 0;
  int offset = 0;
  float scale = 0.0f;
  float light[3] = {0.0f, 0.0f, 1.0f};
  float sight[3] = {0.0f, 0.0f, 1.0f};
};

// The active copy, taken from the record SET_SHADING keeps.
ShadeParams shade_activate();
// Fills top, offset and scale from the device and the VALUES pair.
void shade_scale(ShadeParams &p, const KWO_GR_DEVICE *dev);
// The unit normal of the plane through p0, p1, p2 (x, y, depth); false when
// it is degenerate (zero length).
bool shade_normal3(const float p0[3], const float p1[3], const float p2[3], float n[3]);
// The method-1 shade of a vertex with unit normal n at normal depth z.
int shade_vertex(const ShadeParams &p, const float n[3], double z);
// A device coordinate held well inside the int32 range (NaN gives 0) before
// it is converted for a fill.
inline KWO_LONG clamp_long(double v) {
  if (!(v == v)) return 0;
  return static_cast<KWO_LONG>(std::trunc(std::max(-1073741824.0, std::min(1073741824.0, v))));
}
// Device colour of a shade for the z-buffer fill: clamped to 0..255, as a
// grey on devices of more than 256 colours, else as the colour index.
KWO_LONG shade_colour(KWO_LONG s, const KWO_GR_DEVICE *dev);
// Hands a polygon with depths to the device's fill: Gouraud with one colour
// per vertex when colours is given, else solid in the colour solid.
void shade_fill_z(KWO_GR_DEVICE *dev, const KWO_GR_ATTR *attr, KWO_LONG *x, KWO_LONG *y, float *z, int n,
                  KWO_LONG *colours, KWO_LONG solid);
// The normal of a polygon of k points (x, y, depth) from its leftmost point
// (below x 1000000; of equal ones the latest) and that point's neighbours;
// 0 when no point qualifies, -1 when degenerate, 1 with a unit normal.
int shade_polygon_normal(const float (*pts)[3], int k, float n[3]);

// A surface grid as the surface routines see it.
struct SurfaceGrid {
  long long nx = 0, ny = 0;
  const double *z = nullptr;  // nx * ny values, x fastest
  bool has_xy = false;        // X and Y given: grid-index boxes stop one short
  bool x_decreasing = false, y_decreasing = false;
  double xcr[2] = {0, 1}, ycr[2] = {0, 1}, zcr[2] = {0, 1};  // working CRANGE
  int zlog = 0;
  double m[16] = {0};  // data (log units for log axes) to device, row by row
  bool max_given = false, min_given = false;
  double max_value = 0, min_value = 0;
  // Grid indices and a data z to device x, y and depth.
  std::function<void(double i, double j, double z, double out[3])> to_device;
  bool valid(double v) const {
    return std::isfinite(v) && !(max_given && v > max_value) && !(min_given && v < min_value);
  }
};

// The order in which rows are visited, nearest first.
struct SurfaceView {
  int major;        // 0: rows run along x; 1: along y
  long long start;  // first row's index along the other dimension
  int dx, dy;       // steps along x and y away from the viewer
};
SurfaceView surface_view_order(const SurfaceGrid &g);

// Options of the wire mesh.
struct SurfaceMesh {
  int flags = 0;  // LOWER_ONLY 1, UPPER_ONLY 2, HORIZONTAL 8, LEGO 16
  KWO_LONG colour[2] = {0, 0};  // upper, lower pass
  bool skirt_given = false;
  double skirt = 0;
  const UCHAR *shades = nullptr;  // one colour per point
};
// Draws the wire mesh with hidden lines removed by floating horizons.
void surface_draw_mesh(const SurfaceGrid &g, const SurfaceMesh &o, KWO_GR_ATTR *attr);

// The default 3-D view: rotations AX and AZ (degrees) fitted so that the
// unit data cube fills the plot region given by the three REGION pairs.
void surface_default_transform(float ax, float az, const float xr[2], const float yr[2], const float zr[2],
                               double t[16]);

// SHADE_SURF's light-shaded rendering: into an image shown on the device
// (and copied into image_out when given), or into the z-buffer device.
void shade_surf_render(const SurfaceGrid &g, KWO_VARIABLE *shades, KWO_LONG pixels, KWO_VARIABLE *image_out,
                       KWO_GR_ATTR *attr);

}  // namespace kwo_dg
