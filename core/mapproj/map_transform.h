// Point transforms of the map record: the numeric fields of a "!MAP" record
// copied into a plain record (so pool threads read it without touching the
// interpreter's data), and the forward and inverse transform of one point.
#pragma once

namespace kwo::mapproj {

struct MapParams {
  int projection = 0, simple = 0;
  double p0lat = 0, u0 = 0, v0 = 0, sino = 0, coso = 1, rotation = 0, sinr = 0, cosr = 1, a = 1, e2 = 0;
  double pole[7] = {};
  double ll_box[4] = {};
  double p[16] = {};
};

// One point, degrees in and out (radians inside); false with a NaN pair when
// the point does not project or invert. Projections 20 and 21 (the library
// and the user's function) belong to the calling thread.
bool MapForward(const MapParams &m, double lon, double lat, double *x, double *y);
bool MapInverse(const MapParams &m, double x, double y, double *lon, double *lat);

}  // namespace kwo::mapproj
