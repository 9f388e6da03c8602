// Internals shared by the colour quantiser, the polygon shading engine, the
// voxel projector and the surface routines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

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
// Device colour of a shade for the z-buffer fill: clamp to 0..255, grey.
KWO_LONG shade_colour(KWO_LONG s);

}  // namespace kwo_dg
