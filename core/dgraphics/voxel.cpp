// VOXEL_PROJ: a BYTE volume rendered into an image by casting one ray per
// output pixel back through !P.T: the maximum or the average of the samples
// along each ray, or, with a colour and opacity table, the samples
// composited back to front over the image's initial contents.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kwo.h"
#include "kwo/mathfn.h"
#include "shade_int.h"

namespace {

// The array limits set by the descriptors below match these members: BACKGROUND takes exactly
// three values, CUTTING_PLANE up to six planes of four coefficients, STEP one to three values.
struct VpKw {
  int free_required;
  int background_given;
  KWO_LONG background[3];
  int cut_given;
  float cut[24];
  KWO_MEMINT cut_n;
  KWO_LONG interpolate;
  KWO_LONG maximum;
  int step_given;
  float step[3];
  KWO_MEMINT step_n;
  int xsize_given;
  KWO_LONG64 xsize;
  int ysize_given;
  KWO_LONG64 ysize;
  KWO_VARIABLE *zbuffer;
  KWO_VARIABLE *zpixels;
};

// Offsets within VpKw, stored as pointers and resolved against the structure that voxel_proj
// passes in.
#define VO(f) reinterpret_cast<char *>(offsetof(VpKw, f))
#define VG(f) reinterpret_cast<int *>(offsetof(VpKw, f))
KWO_KWARRDESC g_bg_desc = {VO(background), 3, 3, 0};
KWO_KWARRDESC g_cut_desc = {VO(cut), 1, 24, static_cast<KWO_MEMINT>(offsetof(VpKw, cut_n))};
KWO_KWARRDESC g_step_desc = {VO(step), 1, 3, static_cast<KWO_MEMINT>(offsetof(VpKw, step_n))};
KWO_KWDEF g_vp_kw[] = {
    {"BACKGROUND", TYP_LONG, 1, KWO_KWF_ARRAY, VG(background_given), reinterpret_cast<char *>(&g_bg_desc)},
    {"CUTTING_PLANE", TYP_FLOAT, 1, KWO_KWF_ARRAY, VG(cut_given), reinterpret_cast<char *>(&g_cut_desc)},
    {"INTERPOLATE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(interpolate)},
    {"MAXIMUM_INTENSITY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(maximum)},
    {"STEP", TYP_FLOAT, 1, KWO_KWF_ARRAY, VG(step_given), reinterpret_cast<char *>(&g_step_desc)},
    {"XSIZE", TYP_LONG64, 1, 0, VG(xsize_given), VO(xsize)},
    {"YSIZE", TYP_LONG64, 1, 0, VG(ysize_given), VO(ysize)},
    {"ZBUFFER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, VO(zbuffer)},
    {"ZPIXELS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, VO(zpixels)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef VO
#undef VG

// An image keyword of dimensions [XSIZE, YSIZE], converted to the type the
// projector reads.
KWO_VARIABLE *image_arg(KWO_VARIABLE *v, long long w, long long h, int type, kwo_dg::Temps &temps) {
  // The messages in this function long-jump, so code after a failed check is not reached. The size
  // must match exactly because the caller indexes the result with the output image's pixel
  // offsets.
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, v, MSG_LONGJMP);
  KWO_ARRAY *a = v->value.arr;
  if (a->n_dim != 2 || a->dim[0] != w || a->dim[1] != h)
    KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, static_cast<int>(w), static_cast<int>(h), KWO_VarName(v));
  // These types have no single numeric value per pixel, so they are refused before the conversion.
  if (v->type == TYP_STRING || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF ||
      v->type == TYP_COMPLEX || v->type == TYP_DCOMPLEX)
    KWO_MessageVarError(KWO_M_NOTARRAY, v, MSG_LONGJMP);
  // The converted array is held through temps, which must live as long as the returned data is
  // read.
  return temps.conv(v, type);
}

// The common exit when no rays can be cast: an empty screen extent, a matrix that is singular or
// not finite, a zero axis scale or an unusable ray direction.
[[noreturn]] void bad_perspective() {
  KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_LONGJMP);
  throw 0;  // not reached: the message long-jumps
}

// Screen positions are carried back through the inverted transform into volume index space. Each
// ray is cut to the stretch inside all planes and then sampled at intervals of STEP[2].
KWO_VARIABLE *voxel_proj(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_PLOT_COM *pc = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, pc);
  // The projection uses the 3-D transform whether or not it is switched on for ordinary plotting.
  attr.t = pc->t;
  VpKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[2] = {nullptr, nullptr};
  const int na = KWO_KWProcessByOffset(argc, argv, argk, g_vp_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  float step[3] = {1.0f, 1.0f, 1.0f};
  if (kw.step_given)
    for (KWO_MEMINT i = 0; i < kw.step_n && i < 3; ++i) step[i] = kw.step[i];
  // The first two steps count pixels, so fractions are dropped: 2.7 becomes 2, and 0.5 becomes 0,
  // which the later check on STEP refuses.
  step[0] = std::trunc(step[0]);
  step[1] = std::trunc(step[1]);
  const long long xsize = kw.xsize_given ? kw.xsize : dev->x_size, ysize = kw.ysize_given ? kw.ysize : dev->y_size;
  // The volume.
  KWO_VARIABLE *vol = args[0];
  if (!(vol->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, vol, MSG_LONGJMP);
  if (vol->type != TYP_BYTE) KWO_Message(KWO_M_GR2_VOL_BYTVOL, MSG_LONGJMP);
  KWO_ARRAY *va = vol->value.arr;
  if (va->n_dim != 3) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 3, KWO_VarName(vol));
  const long long nx = va->dim[0], ny = va->dim[1], nz = va->dim[2];
  const UCHAR *vd = reinterpret_cast<const UCHAR *>(va->data);
  kwo_dg::Temps temps;
  // The colour and opacity table.
  int columns = 0;
  // A null table also serves below as the sign that the maximum or average is wanted.
  const UCHAR *table = nullptr;
  if (na == 2) {
    KWO_VARIABLE *t = args[1];
    if (!(t->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, t, MSG_LONGJMP);
    KWO_ARRAY *ta = t->value.arr;
    // Two columns hold a value and an opacity, four hold three colour components and an opacity;
    // the opacity is in the last column either way.
    if (ta->n_dim != 2 || ta->dim[0] != 256 || (ta->dim[1] != 2 && ta->dim[1] != 4))
      KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, 256, ta->n_dim == 2 && ta->dim[1] < 3 ? 2 : 4, KWO_VarName(t));
    if (t->type == TYP_STRING || t->type == TYP_STRUCT || t->type == TYP_POINTER || t->type == TYP_OBJREF)
      KWO_MessageVarError(KWO_M_NOTARRAY, t, MSG_LONGJMP);
    columns = static_cast<int>(ta->dim[1]);
    table = reinterpret_cast<const UCHAR *>(temps.conv(t, TYP_BYTE)->value.arr->data);
  }
  const int planes = columns == 4 ? 3 : 1;
  // The share of what lies behind that a sample lets through: opacity 0 gives 1, 51 gives 0.8 and
  // 255 gives 0.
  float trans[256];
  if (table)
    for (int v = 0; v < 256; ++v) trans[v] = 1.0f - table[256 * (columns - 1) + v] / 255.0f;
  // The image and its initial contents.
  kwo_dg::TmpOwner out;
  // Colour planes are stored one after another, so component k of a pixel lies at k * npix + pix.
  UCHAR *img = kwo_dg::make_byte_image(out, "VOXEL_PROJ image", xsize, ysize, planes);
  const size_t npix = kwo_dg::checked_size("VOXEL_PROJ image", {xsize, ysize});
  // ZPIXELS takes precedence over BACKGROUND. For a three-plane image its bytes are colour indices
  // and are expanded through the current colour map.
  if (kw.zpixels) {
    const UCHAR *zp = reinterpret_cast<const UCHAR *>(image_arg(kw.zpixels, xsize, ysize, TYP_BYTE, temps)->value.arr->data);
    if (planes == 1) {
      std::memcpy(img, zp, npix);
    } else {
      KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
      const UCHAR *maps[3] = {cm->r, cm->g, cm->b};
      for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < npix; ++i) img[k * npix + i] = maps[k][zp[i]];
    }
  } else if (kw.background_given) {
    // A single-plane image uses only the first BACKGROUND value, and each value is reduced to its
    // low byte.
    for (int k = 0; k < planes; ++k) std::memset(img + k * npix, static_cast<int>(kw.background[k] & 0xFF), npix);
  }
  const int16_t *zbuf = nullptr;
  if (kw.zbuffer)
    zbuf = reinterpret_cast<const int16_t *>(image_arg(kw.zbuffer, xsize, ysize, TYP_INT, temps)->value.arr->data);
  // Clipping planes: the volume's faces and the cutting planes.
  if (kw.cut_given && kw.cut_n % 4 != 0) KWO_Message(KWO_M_BAD_DIM_MULT, MSG_LONGJMP, "Cut plane", 4);
  // A point is kept where a*x + b*y + c*z + d is positive. The faces are inset by 0.1, so for nx =
  // 10 the kept x runs from 0.1 to 9.9 and truncates to indices 0 to 9.
  std::vector<std::array<double, 4>> plane = {{1, 0, 0, -0.1},
                                              {0, 1, 0, -0.1},
                                              {0, 0, 1, -0.1},
                                              {-1, 0, 0, static_cast<double>(nx) - 0.1},
                                              {0, -1, 0, static_cast<double>(ny) - 0.1},
                                              {0, 0, -1, static_cast<double>(nz) - 0.1}};
  if (kw.cut_given)
    for (KWO_MEMINT i = 0; i + 3 < kw.cut_n; i += 4) plane.push_back({kw.cut[i], kw.cut[i + 1], kw.cut[i + 2], kw.cut[i + 3]});
  // The volume's extent on the screen.
  long long x0 = std::numeric_limits<long long>::max(), x1 = std::numeric_limits<long long>::min(), y0 = x0, y1 = x1;
  double z0 = 100, z1 = -100;
  // The bits of c choose the corner: c = 5 gives (nx, 0, nz).
  for (int c = 0; c < 8; ++c) {
    KWO_GR_PT s, d;
    s.d = {(c & 1) ? static_cast<double>(nx) : 0.0, (c & 2) ? static_cast<double>(ny) : 0.0,
           (c & 4) ? static_cast<double>(nz) : 0.0, 1.0};
    KWO_GraphConvertCoord(&s, KWO_COORD_DATA, &d, KWO_COORD_IDEVICE, 1, &attr);
    x0 = std::min<long long>(x0, d.i.x), x1 = std::max<long long>(x1, d.i.x);
    y0 = std::min<long long>(y0, d.i.y), y1 = std::max<long long>(y1, d.i.y);
    z0 = std::min<double>(z0, d.i.z), z1 = std::max<double>(z1, d.i.z);
  }
  // Rays are cast only where the volume's bounding rectangle overlaps the image. No overlap, or no
  // depth range, ends the call.
  x0 = std::max(0LL, x0), x1 = std::min(xsize - 1, x1);
  y0 = std::max(0LL, y0), y1 = std::min(ysize - 1, y1);
  if (x0 > x1 || y0 > y1 || !(z0 < z1)) bad_perspective();
  // The inverse transform: device normal coordinates to volume indices.
  float m[16], u[4], tt[4];
  KWO_LONG64 perm[4];
  // The inversion overwrites its input, so it works on a copy and the system transform stays
  // intact.
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(pc->t[i]);
  if (KWO_MatrixInvert(m, u, tt, perm, 4) == 1) bad_perspective();
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m[i])) bad_perspective();
  // Written as !(step > 0), the depth test also refuses a NaN, with which the sampling loop could
  // not work.
  if (step[0] < 1 || step[1] < 1 || !(step[2] > 0)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Step");
  const KWO_AXIS *axes[3] = {attr.ax, attr.ay, attr.az};
  double dir[3];
  for (int k = 0; k < 3; ++k) {
    if (axes[k]->s[1] == 0.0) bad_perspective();
    // Column 2 of the inverse is the change in position per unit of normal z; dividing by the axis
    // scale turns it into voxel units. One direction is computed for all pixels.
    dir[k] = m[4 * k + 2] / axes[k]->s[1];
  }
  const double dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (!(dl > 0) || !std::isfinite(dl)) bad_perspective();
  // With a unit direction, t and STEP[2] are distances measured in voxels.
  for (double &v : dir) v /= dl;
  std::vector<double> edot(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) {
    const double e = plane[i][0] * dir[0] + plane[i][1] * dir[1] + plane[i][2] * dir[2];
    // A ray nearly parallel to a plane is treated as exactly parallel, which avoids dividing by a
    // tiny number in the clipping below.
    edot[i] = std::fabs(e) <= 1e-6 ? 0.0 : e;
  }
  // Pixels are scaled by the device size, not by XSIZE and YSIZE, so those keywords change the
  // area covered and not the magnification. On a device 640 wide, pixel 320 is at 0.5 for any
  // XSIZE.
  const double xs = dev->x_size, ys = dev->y_size;
  const long long sx = static_cast<long long>(step[0]), sy = static_cast<long long>(step[1]);
  const double ds = step[2];
  const bool interp = kw.interpolate != 0, maximum = kw.maximum != 0;
  // The first dimension varies fastest: with nx = 4 and ny = 3, voxel (1, 2, 1) is at (1 * 3 + 2)
  // * 4 + 1 = 21. Indices are not checked here; sample clamps them first.
  auto voxel = [&](long long i, long long j, long long k) {
    return vd[(static_cast<size_t>(k) * static_cast<size_t>(ny) + static_cast<size_t>(j)) * static_cast<size_t>(nx) +
              static_cast<size_t>(i)];
  };
  auto sample = [&](const double p[3]) -> int {
    const long long n[3] = {nx, ny, nz};
    long long ix[3];
    double f[3];
    for (int k = 0; k < 3; ++k) {
      double c = std::trunc(p[k]);
      // The negated test sends NaN to 0 along with negative values, so the cast to an integer
      // below is defined.
      if (!(c >= 0)) c = 0;
      if (c > static_cast<double>(n[k] - 1)) c = static_cast<double>(n[k] - 1);
      ix[k] = static_cast<long long>(c);
      // The last voxel on an axis has no upper neighbour, so its fraction is forced to 0.
      f[k] = ix[k] == n[k] - 1 ? 0.0 : std::min(1.0, std::max(0.0, p[k] - c));
    }
    if (!interp) return voxel(ix[0], ix[1], ix[2]);
    double acc = 0;
    // Bit k of c picks the lower or upper neighbour on axis k, and the weight is the product of
    // the three shares. With a fraction of 0.25 on x alone, voxels 100 and 200 give 0.75 * 100 +
    // 0.25 * 200 = 125.
    for (int c = 0; c < 8; ++c) {
      double w = 1;
      long long q[3];
      for (int k = 0; k < 3; ++k) {
        const int hi = (c >> k) & 1;
        w *= hi ? f[k] : 1.0 - f[k];
        // The index moves up only when the fraction is positive, which keeps it inside the volume
        // at the last voxel.
        q[k] = ix[k] + (hi && f[k] > 0 ? 1 : 0);
      }
      if (w != 0) acc += w * voxel(q[0], q[1], q[2]);
    }
    return static_cast<int>(acc);
  };
  for (long long y = y0; y <= y1; y += sy) {
    // A nonzero result stops the casting, but the image still goes through the gap filling and is
    // returned; rows not reached keep their initial contents.
    if (KWO_BailOut(0)) break;
    for (long long x = x0; x <= x1; x += sx) {
      const size_t pix = static_cast<size_t>(y) * static_cast<size_t>(xsize) + static_cast<size_t>(x);
      // Maps stored depths from -32765..32765 to 0..1, so 0 becomes 0.5.
      const double nzd = zbuf ? (zbuf[pix] + 32765.0) / 65530.0 : 0.0;
      const double nv[4] = {x / xs, y / ys, nzd, 1.0};
      double o[4];
      for (int r = 0; r < 4; ++r) o[r] = m[4 * r] * nv[0] + m[4 * r + 1] * nv[1] + m[4 * r + 2] * nv[2] + m[4 * r + 3];
      // A zero homogeneous coordinate has no finite point, so the pixel keeps its initial
      // contents.
      if (o[3] == 0.0) continue;
      // Does the homogeneous division first, then undoes the axis scaling, normal = s[0] + s[1] *
      // data.
      for (int k = 0; k < 3; ++k) o[k] = (o[k] / o[3] - axes[k]->s[0]) / axes[k]->s[1];
      // With a depth buffer the ray starts at the stored depth, where t is 0. Otherwise the range
      // is practically unlimited and the planes alone bound it.
      double t0 = zbuf ? 0.0 : -3.4028235e38, t1 = 3.4028235e38;
      bool miss = false;
      // Each plane requires s + t * e > 0, so it raises t0, lowers t1 or, when parallel, rejects
      // the ray. For o.x = -2, direction +x and nx = 10, the two x faces give t from 2.1 to 11.9.
      for (size_t i = 0; i < plane.size() && !miss; ++i) {
        const double s = plane[i][0] * o[0] + plane[i][1] * o[1] + plane[i][2] * o[2] + plane[i][3];
        const double e = edot[i];
        if (e > 0)
          t0 = std::max(t0, -s / e);
        else if (e < 0)
          t1 = std::min(t1, -s / e);
        else if (s <= 0)
          miss = true;
      }
      if (miss || !(t0 < t1)) continue;
      long long count = 0, sum = 0;
      int best = 0;
      double wv[3];
      // Compositing starts from the pixel's initial contents, which act as the farthest layer.
      for (int k = 0; k < planes; ++k) wv[k] = img[k * npix + pix];
      for (double t = t0; t < t1; t += ds) {
        const double p[3] = {o[0] + t * dir[0], o[1] + t * dir[1], o[2] + t * dir[2]};
        const int v = sample(p);
        if (!table) {
          best = std::max(best, v);
          sum += v;
          ++count;
        } else if (table[256 * (columns - 1) + v] != 0) {
          // The table's colour is added in full, not multiplied by its opacity: 100 behind a
          // sample of colour 40 and opacity 51 gives 40 + 100 * 0.8 = 120. Samples of zero opacity
          // are skipped, colour included.
          for (int k = 0; k < planes; ++k) wv[k] = table[256 * k + v] + wv[k] * trans[v];
        }
        if (t + ds == t) break;  // a step too small to advance
      }
      if (!table) {
        if (maximum)
          img[pix] = static_cast<UCHAR>(best);
        else if (count)
          img[pix] = static_cast<UCHAR>(sum / count);
      } else {
        // Added colours can pass 255, so they are capped before the narrowing to a byte.
        for (int k = 0; k < planes; ++k) img[k * npix + pix] = static_cast<UCHAR>(std::min(wv[k], 255.0));
      }
    }
  }
  // Gaps between the computed pixels, along rows and then along columns.
  if (sx > 1 || sy > 1) {
    // The row pass must come first, because the column pass also interpolates between pixels that
    // the row pass has filled in.
    for (int k = 0; k < planes; ++k) {
      UCHAR *pl = img + k * npix;
      auto at = [&](long long x, long long y) -> UCHAR & {
        return pl[static_cast<size_t>(y) * static_cast<size_t>(xsize) + static_cast<size_t>(x)];
      };
      for (long long y = y0; y <= y1 && sx > 1; y += sy)
        for (long long x = x0; x + sx <= x1; x += sx) {
          const int a = at(x, y), b = at(x + sx, y);
          // The increment is a truncated integer: from 10 to 21 over 4 pixels it is 2, giving 12,
          // 14, 16 before the 21. A step of at least 2 keeps it within -127..127, so it fits a
          // signed char.
          const auto inc = static_cast<signed char>((b - a) / sx);
          for (long long i = 1; i < sx; ++i) at(x + i, y) = static_cast<UCHAR>(a + i * inc);
        }
      // Columns advance by one pixel, not by sx, to cover the pixels between the rays as well.
      for (long long x = x0; x <= x1 && sy > 1; ++x)
        for (long long y = y0; y + sy <= y1; y += sy) {
          const int a = at(x, y), b = at(x, y + sy);
          const auto inc = static_cast<signed char>((b - a) / sy);
          for (long long i = 1; i < sy; ++i) at(x, y + i) = static_cast<UCHAR>(a + i * inc);
        }
    }
  }
  // Ownership of the image passes to the caller; without the release, out would still hold it on
  // return.
  return out.release();
}

}  // namespace

namespace kwo_dg {
// One required argument, the volume, and an optional table; voxel_proj tells the cases apart by
// the argument count.
void register_voxel_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(voxel_proj), "VOXEL_PROJ", 1, 2, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
}  // namespace kwo_dg
