// Volume shading and the empty-space map: the scene's directional lights,
// the lighting table indexed by a quantised voxel gradient, the shading of
// one sample (light factor and depth cue), and the distance map that lets
// rays jump over voxels that are certainly transparent.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo/og_graphic.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "vol.h"

namespace vol {

namespace {

// igVolumeGradientSteps: codes 0..15 -> 0..15, 16 -> 16, 17..31 -> -15..-1.
float gradient_step(int code) { return code <= 16 ? static_cast<float>(code) : static_cast<float>(code - 32); }

}  // namespace

void collect_lights(KWO_HVID id, LightList &list, KWO_HEAPVAR *view, std::vector<KWO_HVID> &path) {
  KWO_HEAPVAR *o = KWO_ogObject(id);
  if (!o) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_HeapVarName(id, 0, 1));
    return;
  }
  if (!KWO_ogIsA(id, "KWOGRCOMPONENT") || *og::lng(o, "HIDE")) return;
  if (KWO_ogIsA(id, "KWOGRCONTAINER")) {
    for (KWO_HVID child : og_gr::container_members(id)) collect_lights(child, list, view, path);
    return;
  }
  if (!KWO_ogIsA(id, "KWOGRLIGHT") || *og::lng(o, "TYPE") != 2) return;
  // Stop at the list's room; the table reads nine of them.
  if (list.count >= kMaxLights) return;
  const float intensity = *static_cast<float *>(KWO_ogTag(o, "INTENSITY"));
  float rgb[3] = {255, 255, 255};
  if (KWO_VARIABLE *c = og_attr::held(*og::ref(o, "COLOR"))) {
    igColor rec{};
    KWO_igInitColorFromVPTR(&rec, c, 1);
    const UCHAR *b = rec.count ? rec.colors : rec.color;
    for (int k = 0; k < 3; ++k) rgb[k] = b[k];
  }
  double m[16];
  KWO_igGraphicGetCTM(o, view, 0, m, path.data(), static_cast<int>(path.size()));
  const float *d = static_cast<float *>(KWO_ogTag(o, "DIRECTION"));
  // m is in row-vector form: column r of m acts as row r on a column vector.
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = m[k] * d[0] + m[4 + k] * d[1] + m[8 + k] * d[2];
  float *dir = list.dir[list.count], *col = list.color[list.count];
  dir[0] = static_cast<float>(-r[0]);
  dir[1] = static_cast<float>(-r[1]);
  dir[2] = static_cast<float>(r[2]);
  for (int k = 0; k < 3; ++k) col[k] = rgb[k] * intensity;
  ++list.count;
}

int32_t *build_light_table(const double inv[16], int count, const float (*dirs)[3], const float (*colors)[3],
                           const float ambient[3], bool two_sided) {
  const int n = std::min(count, kTableLights);
  float l[kTableLights][3];
  for (int i = 0; i < n; ++i) {
    double v[3];
    for (int r = 0; r < 3; ++r) v[r] = inv[4 * r] * dirs[i][0] + inv[4 * r + 1] * dirs[i][1] + inv[4 * r + 2] * dirs[i][2];
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0) {
      l[i][0] = l[i][1] = 0;
      l[i][2] = 1;
    } else {
      for (int k = 0; k < 3; ++k) l[i][k] = static_cast<float>(v[k] / len);
    }
  }
  auto *t = static_cast<int32_t *>(
      KWO_MemAllocMSG_RET(sizeof(int32_t) * 3 * kLightEntries, "IgVolume_build_light_table"));
  if (!t) return nullptr;
  for (int e = 0; e < kLightEntries; ++e) {
    float ch[3] = {ambient[0] / 255.0f, ambient[1] / 255.0f, ambient[2] / 255.0f};
    float nv[3] = {4 * gradient_step((e >> 10) & 31), 4 * gradient_step((e >> 5) & 31), 4 * gradient_step(e & 31)};
    const float len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
    if (len > 0) {
      for (float &x : nv) x /= len;
      for (int i = 0; i < n; ++i) {
        float f = nv[0] * l[i][0] + nv[1] * l[i][1] + nv[2] * l[i][2];
        f = two_sided ? std::fabs(f) : std::max(f, 0.0f);
        for (int k = 0; k < 3; ++k) ch[k] += f * colors[i][k] / 255.0f;
      }
    }
    // A NaN (from a NaN AMBIENT or light) gives no light; the rest is clamped to 255.
    for (int k = 0; k < 3; ++k) {
      const float c = ch[k] == ch[k] ? std::max(-255.0f, std::min(ch[k], 255.0f)) : 0.0f;
      t[k * kLightEntries + e] = static_cast<int32_t>(c * 256.0f);
    }
  }
  return t;
}

void shade_sample(int c[3], const ShadeArgs &a, const float pos[3], float depth) {
  if ((a.options & 1) && a.light && a.grad) {
    const KWO_LONG *n = a.limits;
    const int64_t sy = n[0], sz = int64_t{n[0]} * n[1];
    int64_t b[3];
    for (int k = 0; k < 3; ++k) {
      const int64_t v = static_cast<int64_t>(pos[k]);
      b[k] = v < 0 ? 0 : (v >= n[k] ? n[k] - 1 : v);
    }
    const int64_t base = b[0] + b[1] * sy + b[2] * sz;
    const int64_t stride[3] = {1, sy, sz};
    int code[3];
    for (int k = 0; k < 3; ++k) {
      int g = 0;
      if (b[k] > 0 && b[k] < n[k] - 1) g = int{a.grad[base + stride[k]]} - int{a.grad[base - stride[k]]};
      code[k] = (g & 255) >> 3;
    }
    const int e = code[0] * 1024 + code[1] * 32 + code[2];
    for (int k = 0; k < 3; ++k)
      c[k] = static_cast<int>((static_cast<uint32_t>(c[k]) * static_cast<uint32_t>(a.light[k * kLightEntries + e])) >> 8);
  }
  if ((a.options & 2) && a.cue) {
    const float o = a.cue[0], r = a.cue[1];
    int w = 1;
    if (o > r) w = depth > o ? 256 : (depth < r ? 0 : static_cast<int>((r - depth) / (r - o) * 256));
    else if (o < r) w = depth < o ? 256 : (depth > r ? 0 : static_cast<int>((r - depth) / (r - o) * 256));
    for (int k = 0; k < 3; ++k) c[k] = (c[k] * w + a.background[k] * (256 - w)) / 256;
  }
  for (int k = 0; k < 3; ++k) c[k] = std::min(c[k], 255);
}

void distance_sweep(UCHAR *m, const KWO_LONG n[3]) {
  const int64_t nx = n[0], ny = n[1], nz = n[2], sy = nx, sz = nx * ny;
  auto clear_faces = [&] {
    for (int64_t z = 0; z < nz; ++z)
      for (int64_t y = 0; y < ny; ++y)
        for (int64_t x = 0; x < nx; ++x)
          if (x == 0 || y == 0 || z == 0 || x == nx - 1 || y == ny - 1 || z == nz - 1) m[x + y * sy + z * sz] = 0;
  };
  // The faces count as sampled during the sweeps too: the map then grows
  // from the box faces as well as from the opaque voxels, and a ray never
  // jumps further than its way back out of the box.
  clear_faces();
  auto relax = [&](int64_t x, int64_t y, int64_t z) {
    UCHAR &v = m[x + y * sy + z * sz];
    if (!v) return;
    int best = 255;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy || dz) best = std::min(best, int{m[(x + dx) + (y + dy) * sy + (z + dz) * sz]});
    v = static_cast<UCHAR>(std::min(254, best) + 1);
  };
  for (int64_t z = 1; z < nz - 1; ++z)
    for (int64_t y = 1; y < ny - 1; ++y)
      for (int64_t x = 1; x < nx - 1; ++x) relax(x, y, z);
  for (int64_t z = nz - 2; z >= 1; --z)
    for (int64_t y = ny - 2; y >= 1; --y)
      for (int64_t x = nx - 2; x >= 1; --x) relax(x, y, z);
}

void fill_edm(UCHAR *m, const Record &r, const UCHAR *const data[4]) {
  const int64_t total = int64_t{r.limits[0]} * r.limits[1] * r.limits[2];
  std::memset(m, 0, static_cast<size_t>(total));
  const UCHAR *o0 = r.opacity, *o1 = r.opacity + 256;
  const int sel = select_of(r.flags);
  const UCHAR *d = nullptr, *tab = o0;
  if (sel == 2) {
    d = data[3];
  } else if (sel == 1 && data[1]) {
    d = data[1];
    tab = o1;
  } else {
    d = data[0];
  }
  if (d)
    for (int64_t i = 0; i < total; ++i)
      if (tab[d[i]] == 0) m[i] = 255;
  distance_sweep(m, r.limits);
}

}  // namespace vol
